#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CLRClasses.h"

namespace kestro {
namespace {

// Runs every builder test on both widths; S turns ASCII into the builder's text.
template <class B>
struct BuilderKind;
template <>
struct BuilderKind<AnsiStringBuilder> {
  using Char = char;
  static std::string S(const std::string& s) { return s; }
};
template <>
struct BuilderKind<WideStringBuilder> {
  using Char = char16_t;
  static std::u16string S(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

template <class B>
class StringBuilderTest : public ::testing::Test {
 protected:
  using K = BuilderKind<B>;
  using Char = typename K::Char;
  static auto S(const std::string& s) { return K::S(s); }
};

using BuilderTypes = ::testing::Types<AnsiStringBuilder, WideStringBuilder>;
TYPED_TEST_SUITE(StringBuilderTest, BuilderTypes);

TYPED_TEST(StringBuilderTest, GrowthFollowsTheRule) {
  using Char = typename TestFixture::Char;
  // AppendChar on a full buffer: capacity / 2 + length + 1.
  TypeParam b(0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 4; ++i) {
    b.AppendChar(Char('x'));
    capacities.push_back(b.Capacity());
  }
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 4}), capacities);
  EXPECT_EQ(this->S("xxxx"), b.ToString());

  // Appends of n: n + length + capacity / 2 when capacity - length < n.
  struct Case {
    int32_t capacity, length, added, newCapacity;
  };
  for (const Case& c : {Case{10, 8, 5, 18}, Case{10, 8, 2, 10}, Case{10, 0, 10, 10}, Case{0, 0, 3, 3},
                        Case{7, 7, 1, 11}}) {
    SCOPED_TRACE(testing::Message() << c.capacity << " " << c.length << " " << c.added);
    for (int form = 0; form < 4; ++form) {
      TypeParam g(c.capacity);
      g.AppendRepeated(Char('a'), c.length);
      ASSERT_EQ(c.capacity, g.Capacity());
      const auto text = this->S(std::string(static_cast<size_t>(c.added), 'b'));
      TypeParam other(0);
      other.Append(text);
      switch (form) {
        case 0: g.Append(text); break;
        case 1: g.AppendRepeated(Char('b'), c.added); break;
        case 2: g.AppendBuilder(&other); break;
        default: g.Insert(0, text); break;
      }
      EXPECT_EQ(c.newCapacity, g.Capacity());
      EXPECT_EQ(c.length + c.added, g.Length());
    }
  }
}

TYPED_TEST(StringBuilderTest, LengthKeepsCutCharactersAndCharsIsBoundedByCapacity) {
  using Char = typename TestFixture::Char;
  TypeParam b(this->S("abcde"), 0);
  EXPECT_EQ(5, b.Capacity());
  b.SetLength(5);  // capacity - length < 5: grows to 5 + 5 + 2
  EXPECT_EQ(12, b.Capacity());
  b.SetLength(2);
  EXPECT_EQ(this->S("ab"), b.ToString());
  b.SetLength(5);
  EXPECT_EQ(this->S("abcde"), b.ToString());
  b.SetLength(8);  // into fresh capacity
  EXPECT_EQ(this->S("abcde") + this->S(std::string(3, '\0')), b.ToString());

  EXPECT_EQ(Char('a'), b.Chars(0));
  b.SetLength(1);
  EXPECT_EQ(Char('e'), b.Chars(4));  // past the length, inside the capacity
  EXPECT_EQ(Char(0), b.Chars(-1));
  EXPECT_EQ(Char(0), b.Chars(b.Capacity()));
}

TYPED_TEST(StringBuilderTest, ReplaceSearchesOnlyTheRemainingText) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* expected;
  };
  for (const Case& c : {Case{"abab", "ab", "x", "xx"}, Case{"aa", "a", "aa", "aaaa"},
                        Case{"abc", "", "x", "abc"}, Case{"abcabc", "bc", "BC", "aBCaBC"},
                        Case{"xaax", "a", "", "xx"}, Case{"aaa", "aa", "b", "ba"},
                        Case{"select * from t", "*", "count(*)", "select count(*) from t"},
                        Case{"abc", "abcd", "x", "abc"}, Case{"abc", "c", "cde", "abcde"}}) {
    SCOPED_TRACE(c.text);
    for (int32_t capacity : {0, 64}) {
      TypeParam b(this->S(c.text), capacity);
      b.Replace(this->S(c.oldText), this->S(c.newText));
      EXPECT_EQ(this->S(c.expected), b.ToString());
    }
  }
  // The search stops at the length, not at the capacity.
  TypeParam b(this->S("abab"), 0);
  b.SetLength(2);
  b.Replace(this->S("ba"), this->S("X"));
  EXPECT_EQ(this->S("ab"), b.ToString());
}

TYPED_TEST(StringBuilderTest, AppendFormsAndInsert) {
  using Char = typename TestFixture::Char;
  TypeParam b(4);
  b.Append(this->S(""));
  b.AppendBuilder(nullptr);
  TypeParam empty(0);
  b.AppendBuilder(&empty);
  EXPECT_EQ(0, b.Length());
  EXPECT_EQ(4, b.Capacity());

  const auto source = this->S("0123456789");
  b.AppendRange(source, 2, 3);
  b.AppendRange(source, 9, 0);
  b.AppendChars(source.data(), 7, 2);
  b.AppendChar(Char('-'));
  b.AppendRepeated(Char('z'), 0);
  b.AppendRepeated(Char('z'), 2);
  EXPECT_EQ(this->S("23478-zz"), b.ToString());

  b.Insert(0, this->S("<"));
  b.Insert(b.Length(), this->S(">"));
  b.Insert(4, this->S("[gap]"));
  b.Insert(2, this->S(""));
  EXPECT_EQ(this->S("<234[gap]78-zz>"), b.ToString());

  // A builder appended to itself doubles its text.
  b.AppendBuilder(&b);
  EXPECT_EQ(this->S("<234[gap]78-zz><234[gap]78-zz>"), b.ToString());
}

TYPED_TEST(StringBuilderTest, CallerDutiesRaiseAssertions) {
  using Char = typename TestFixture::Char;
  TypeParam b(this->S("abc"), 0);
  EXPECT_THROW(b.Insert(4, this->S("x")), EAssertionFailed);
  EXPECT_THROW(b.Insert(-1, this->S("x")), EAssertionFailed);
  EXPECT_THROW(b.AppendRange(this->S("abc"), 2, 2), EAssertionFailed);
  EXPECT_THROW(b.AppendRepeated(Char('x'), -1), EAssertionFailed);
  EXPECT_THROW(b.SetLength(-1), EAssertionFailed);
  EXPECT_EQ(this->S("abc"), b.ToString());
}

TEST(MemoryStreamTest, GrowsReadsWritesAndSeeks) {
  MemoryStream s(4);
  EXPECT_EQ(4, s.Capacity());
  EXPECT_EQ(0, s.Length());
  s.Write(TBytes{9, 1, 2, 3, 9}, 1, 3);
  EXPECT_EQ(3, s.Length());
  EXPECT_EQ(3, s.Position());
  EXPECT_EQ(4, s.Capacity());
  s.WriteByte(4);
  s.WriteByte(5);  // capacity 4 < 5: max(4 + 2, 5)
  EXPECT_EQ(6, s.Capacity());
  EXPECT_EQ(5, s.Length());
  s.Write(TBytes{6, 7, 8}, 0, 3);  // max(6 + 3, 8)
  EXPECT_EQ(9, s.Capacity());
  EXPECT_EQ((TBytes{1, 2, 3, 4, 5, 6, 7, 8}), s.ToArray());

  EXPECT_EQ(0, s.Seek(-5, 0));
  TBytes dest(10, 0xEE);
  EXPECT_EQ(3, s.Read(dest, 1, 3));
  EXPECT_EQ((TBytes{0xEE, 1, 2, 3, 0xEE}), TBytes(dest.begin(), dest.begin() + 5));
  EXPECT_EQ(4, s.ReadByte());
  EXPECT_EQ(5, s.Seek(1, 1));
  EXPECT_EQ(6, s.ReadByte());
  EXPECT_EQ((TBytes{1, 2, 3, 4, 5, 6}), s.ToArray());  // the first Position bytes

  // Reads end at the length, never in the spare capacity.
  EXPECT_EQ(8, s.Seek(0, 2));
  EXPECT_EQ(0, s.Read(dest, 0, 5));
  EXPECT_EQ(5, s.Seek(3, 2));
  EXPECT_EQ(3, s.Read(dest, 0, 10));
  EXPECT_EQ(9, s.Seek(100, 1));  // clamped to the capacity
  EXPECT_EQ(0, s.Seek(100, 2));
  EXPECT_EQ(0, s.Seek(3, 7));    // other origins leave the position
  EXPECT_EQ(0, s.Read(dest, 0, 0));

  // Shortening keeps the bytes; they are not readable again.
  s.SetLength(2);
  EXPECT_EQ(9, s.Capacity());
  EXPECT_EQ(2, s.Read(dest, 0, 10));
  EXPECT_EQ(1, dest[0]);
  EXPECT_EQ(2, dest[1]);
  EXPECT_EQ(0, s.Read(dest, 0, 10));

  // Setting the position past the end lengthens the stream.
  s.SetPosition(20);
  EXPECT_EQ(20, s.Length());
  EXPECT_EQ(20, s.Capacity());  // max(9 + 4, 20)
  EXPECT_EQ(20u, s.GetBuffer().size());

  // A negative position reads and writes nothing.
  s.SetPosition(-1);
  EXPECT_EQ(0, s.Read(dest, 0, 1));
  s.Write(TBytes{1}, 0, 1);
  s.WriteByte(1);
  EXPECT_EQ(20, s.Length());
  EXPECT_EQ(-1, s.Position());
}

TEST(MemoryStreamTest, CloseEmptiesTheArrayButLaterUseStaysInBounds) {
  MemoryStream s(0);
  s.Write(TBytes{1, 2, 3, 4}, 0, 4);
  s.Close();
  EXPECT_EQ(0, s.Capacity());
  EXPECT_EQ(4, s.Length());
  EXPECT_EQ(4, s.Position());
  EXPECT_TRUE(s.ToArray().empty());
  EXPECT_EQ(0, s.Seek(0, 0));
  TBytes dest(4);
  EXPECT_EQ(0, s.Read(dest, 0, 4));
  EXPECT_THROW(s.ReadByte(), EAssertionFailed);
  s.Write(TBytes{7, 8}, 0, 2);
  EXPECT_EQ(4, s.Length());
  EXPECT_EQ(2, s.Position());
  EXPECT_EQ((TBytes{7, 8}), s.ToArray());
}

}  // namespace
}  // namespace kestro

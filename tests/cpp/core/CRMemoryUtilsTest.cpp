/*
 * Runs the buffer, text, hex, date, byte-order and Variant helpers on small literal inputs and
 * compares exact results. Many outputs are filled beforehand with a marker such as 0xEE, '#' or
 * 7.0, so a write past the end, or a write on failure, shows up as a changed marker. Within a test
 * the steps depend on their order, because a buffer is reused and later expectations include what
 * earlier calls left in it.
 */
#include "core/CRMemoryUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

struct NthWeekdayRow {
  int year, month, weekday, week, days;
};
struct EncodeDateRow {
  int year, month, day, days;
};
#include "core/DateTable.inc"

TEST(MemoryUtilsTest, CopiesAndFills) {
  uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  // The source comes first and the destination second. A plain forward byte loop would spread the
  // first byte and give 1, 1, 1, 1, 1, 6 instead.
  CopyBuffer(b, b + 1, 4);  // overlapping
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 2, 3, 4, 6}), std::vector<uint8_t>(b, b + 6));
  // A count of zero or below copies nothing; a real copy from b + 3 would change b[0] to 3.
  CopyBuffer(b + 3, b, 0);
  CopyBuffer(b + 3, b, -1);
  EXPECT_EQ(1, b[0]);
  CopyArrayToBuffer(TBytes{9, 8}, b, 2);
  EXPECT_EQ(9, b[0]);
  EXPECT_EQ(8, b[1]);
  CopyArrayToBuffer(TBytes(), nullptr, 0);
  FillBuffer(b, 3, 0xEE);
  // The 3 at index 3 is left from the overlapping copy above, so the fill stopped after three
  // bytes.
  EXPECT_EQ((std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 3, 4, 6}), std::vector<uint8_t>(b, b + 6));

  TBytes bytes;
  BytesFromBuffer(bytes, "abc", 2);
  EXPECT_EQ((TBytes{'a', 'b'}), bytes);
  BytesFromBufferWithZero(bytes, "abc", 2);
  EXPECT_EQ((TBytes{'a', 'b', 0}), bytes);
  // Five units go in, but conversion ends at the zero, so y and z are dropped; the accented letter
  // becomes two UTF-8 bytes.
  CharArrayToBytes(bytes, std::u16string_view(u"\u00e9x\0yz", 5));
  EXPECT_EQ((TBytes{0xC3, 0xA9, 'x'}), bytes);
  TBytes dest(4, 0);
  // The arguments are source, source index, destination, destination index and count.
  CopyBytes(TBytes{1, 2, 3}, 1, dest, 2, 2);
  EXPECT_EQ((TBytes{0, 0, 2, 3}), dest);
  uint8_t x[16] = {}, y[16] = {};
  EXPECT_TRUE(SameBytes16(x, y));
  y[15] = 1;
  EXPECT_FALSE(SameBytes16(x, y));
  EXPECT_EQ(dest.data(), GetBytesPtr(dest));
}

TEST(MemoryUtilsTest, TrimmingBlankPaddedValues) {
  // A length of -1 reads up to the terminating zero; otherwise the length bounds the text. Zeros
  // at the end are trimmed together with blanks.
  const struct {
    std::string_view buffer;
    int32_t length;
    std::string_view result;
  } cases[] = {
      {std::string_view("AB  \0", 5), -1, "AB"},
      {std::string_view("AB  \0", 5), 5, "AB"},
      {"    ", 4, ""},
      {std::string_view("A\0B \0 ", 6), 6, std::string_view("A\0B", 3)},  // only the end is trimmed
      {"ABC", 2, "AB"},
      {"ABC ", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.result, TrimRightBlanksToString(c.buffer.data(), c.length));
  }
  EXPECT_EQ("", TrimRightBlanksToString(nullptr, 3));
  EXPECT_EQ(u"AB", TrimRightBlanksToWideString(u"AB \0 ", 5));
  EXPECT_EQ(u"AB", TrimRightBlanksToWideString(u"AB  ", -1));
  EXPECT_EQ(u"", TrimRightBlanksToWideString(u"  ", 2));

  char buf[] = "AB  ##";
  // Trims in place: four characters are examined, two remain, and the zero goes to index 2.
  EXPECT_EQ(2, TrimRightBlanks(buf, 4));
  EXPECT_EQ(0, buf[2]);
  EXPECT_EQ('#', buf[4]);
  char blanks[] = "   #";
  EXPECT_EQ(0, TrimRightBlanks(blanks, 3));
  EXPECT_EQ(0, blanks[0]);
  char full[] = "ABC#";
  EXPECT_EQ(3, TrimRightBlanks(full, 3));
  EXPECT_EQ('#', full[3]);  // nothing is written beyond the length
  char16_t wide[] = u"X \0 #";
  EXPECT_EQ(1, TrimRightBlanksW(wide, 4));
  EXPECT_EQ(0, wide[1]);
  EXPECT_EQ(u'#', wide[4]);
}

TEST(MemoryUtilsTest, ZeroTerminatedWideText) {
  EXPECT_EQ(0, StrLenW(nullptr));
  EXPECT_EQ(3, StrLenW(u"abc"));
  char16_t dest[8];
  std::fill(std::begin(dest), std::end(dest), u'#');
  EXPECT_EQ(dest, StrCopyW(dest, u"hi"));
  EXPECT_EQ(u"hi", std::u16string_view(dest));
  EXPECT_EQ(u'#', dest[3]);
  // The count excludes the terminator: three letters and then a zero at dest[3], where the old '#'
  // would otherwise be read as part of the text.
  StrLCopyW(dest, u"hello", 3);
  EXPECT_EQ(u"hel", std::u16string_view(dest));
  StrLCopyW(dest, u"ab", 5);
  EXPECT_EQ(u"ab", std::u16string_view(dest));

  // Comparison ends at the count or at a shared zero, so the differing X and Y behind the zero are
  // not seen. The icmp column folds case outside ASCII too, as the accented pair shows.
  const struct {
    const char16_t* a;
    const char16_t* b;
    int32_t count;
    int cmp, icmp;
  } cases[] = {
      {u"AB", u"AC", 2, -1, -1}, {u"AB", u"AC", 1, 0, 0},     {u"ab", u"AB", 2, 1, 0},
      {u"A", u"AB", 2, -1, -1},  {u"AB\0X", u"AB\0Y", 4, 0, 0}, {u"\u00e9", u"\u00c9", 1, 1, 0},
      {u"b", u"a", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cmp, StrLCompW(c.a, c.b, c.count));
    EXPECT_EQ(c.icmp, StrLICompW(c.a, c.b, c.count));
  }
  EXPECT_LT(CompareWideStr(u"Ab", u"ab"), 0);
  EXPECT_EQ(0, CompareWideText(u"Ab", u"aB"));
}

TEST(MemoryUtilsTest, HexEncoding) {
  const uint8_t bytes[] = {0x00, 0xAF, 0x5c};
  char text[7] = {};
  BinToHexA(bytes, text, 3);
  EXPECT_EQ("00AF5C", AnsiString(text, 6));
  char16_t wide[7] = {};
  BinToHexW(bytes, wide, 2);
  EXPECT_EQ(u"00AF", std::u16string_view(wide, 4));

  // The count limits the bytes written, not the digits read. Conversion goes pair by pair and
  // stops at the first incomplete or non-hex pair, so "12 34" gives one byte and "0G12" none.
  const struct {
    const char* text;
    int32_t count;
    TBytes written;
  } cases[] = {
      {"00af", 4, {0x00, 0xAF}}, {"00AF", 2, {0x00, 0xAF}}, {"0G12", 4, {}},  {"00af", 1, {0x00}},
      {"1", 4, {}},              {"12 34", 4, {0x12}},      {"", 4, {}},      {"abcd", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof(out));
    int32_t n = HexToBinA(c.text, out, c.count);
    EXPECT_EQ(c.written, TBytes(out, out + n));
    EXPECT_EQ(0xEE, out[n]);  // nothing beyond what was counted
    std::u16string w(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(n, HexToBinW(w.c_str(), out, c.count));
  }
}

TEST(MemoryUtilsTest, TimeStampsAndEncodedDates) {
  // The first field is milliseconds and the second a day number, with day 693594 as date zero:
  // 43200000 / 86400000 = 0.5.
  EXPECT_EQ(0.5, TimeStampToDateTime(TTimeStamp{43200000, 693594}));
  // Before date zero the time part is subtracted: day -1 at 06:00 is -1 - 0.25, not -0.75.
  EXPECT_EQ(-1.25, TimeStampToDateTime(TTimeStamp{21600000, 693593}));
  try {
    TimeStampToDateTime(TTimeStamp{0, 0});
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'0.0' is not a valid timestamp", e.Message());
  }
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);

  for (const auto& r : kEncodeDateRows) {
    SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day));
    TDateTime d = -1e9;
    ASSERT_TRUE(TryEncodeDate(r.year, r.month, r.day, d));
    EXPECT_EQ(r.days, d);
  }
  const int invalid[][3] = {{2023, 2, 29}, {0, 1, 1}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31}, {10000, 1, 1},
                            {1900, 2, 29}};
  for (const auto& v : invalid) {
    // A failed call must leave the output as it was, so 7.0 has to survive.
    TDateTime d = 7.0;
    EXPECT_FALSE(TryEncodeDate(v[0], v[1], v[2], d)) << v[0] << "-" << v[1] << "-" << v[2];
    EXPECT_EQ(7.0, d);
  }

  TDateTime t = -1;
  EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, t));
  EXPECT_DOUBLE_EQ(86399999.0 / 86400000, t);
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));

  TDateTime dt = 0;
  EXPECT_TRUE(TryEncodeDateTime(2024, 2, 29, 12, 0, 0, 0, dt));
  EXPECT_EQ(45351.5, dt);
  EXPECT_TRUE(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, dt));
  EXPECT_EQ(-1.25, dt);  // subtracted from a negative date
  EXPECT_EQ(-1.25, EncodeDateTime(1899, 12, 29, 6, 0, 0, 0));
  EXPECT_FALSE(TryEncodeDateTime(2024, 2, 29, 24, 0, 0, 0, dt));
  EXPECT_FALSE(TryEncodeDateTime(-1, 2, 29, 0, 0, 0, 0, dt));
  // Cut to 16 bits this year would become 2024 and be accepted, so the range check has to see the
  // full int.
  EXPECT_FALSE(TryEncodeDateTime(65536 + 2024, 2, 29, 0, 0, 0, 0, dt));
  // The first entry fails in the date part and the second in the milliseconds; both give the same
  // message.
  for (auto bad : {std::array<int, 7>{2023, 2, 29, 0, 0, 0, 0}, std::array<int, 7>{2024, 1, 1, 0, 0, 0, 1000}}) {
    try {
      EncodeDateTime(bad[0], bad[1], bad[2], bad[3], bad[4], bad[5], bad[6]);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ("Invalid argument to date encode", e.Message());
    }
  }
}

TEST(MemoryUtilsTest, ByteSwaps) {
  EXPECT_EQ(0x3412u, Swap16(0x1234));
  EXPECT_EQ(0x78563412u, Swap32(0x12345678u));
  EXPECT_EQ(UINT64_C(0xEFCDAB8967452301), Swap64(UINT64_C(0x0123456789ABCDEF)));
}

Variant ByteArray(const TBytes& bytes) {
  // An empty array gets the upper bound -1, and the lock is skipped because there are no bytes to
  // copy.
  Variant v = VarArrayCreate({0, static_cast<int32_t>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) {
    std::memcpy(VarArrayLock(v), bytes.data(), bytes.size());
    VarArrayUnlock(v);
  }
  return v;
}

TEST(MemoryUtilsTest, VarEqualRules) {
  // Texts compare by content whatever their character width, and a number can equal text such as
  // "5". Null and an unset Variant each equal themselves but not each other.
  const struct {
    Variant a, b;
    bool equal;
  } cases[] = {
      {Variant(u"abc"), Variant("abc"), true},
      {Variant("abc"), Variant(u"abc"), true},
      {Variant(u"\u00e9"), Variant("\xc3\xa9"), true},
      {Variant(u"abc"), Variant(u"abd"), false},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(), false},
      {Variant(1), Variant::Null(), false},
      {Variant(""), Variant(""), true},
      {Variant(""), Variant(u""), true},
      {Variant(""), Variant(), false},      // an empty text equals only an empty text
      {Variant(), Variant(u""), false},
      {Variant(""), Variant(0), false},
      {ByteArray({}), ByteArray({}), true},
      {ByteArray({1, 2}), ByteArray({1, 2}), true},
      {ByteArray({1, 2}), ByteArray({1, 3}), false},
      {ByteArray({1, 2}), ByteArray({1}), false},
      {Variant(5), Variant(5.0), true},
      {Variant("5"), Variant(5), true},
      {Variant(5), Variant(6), false},
      {Variant(), Variant(), true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    EXPECT_EQ(c.equal, VarEqual(c.a, c.b));
  }
}

}  // namespace
}  // namespace kestro

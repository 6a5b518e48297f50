// Value objects and lists, the collection, stream windows and the small helpers.
#include <gtest/gtest.h>

#include <ctime>

#include "../../common/ExpectError.h"
#include "../../common/ScopedTimeZone.h"
#include "platform/Streams.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {
namespace {

// Checks the class rules of Assign, Add and SetItem with two small value classes and a list bound
// to one of them, then the event counting of a collection and the text, mask and clock helpers.
// Nearly all expectations are literals, error messages included, so a changed wording or class
// name fails here as a changed result does. Each test builds its own objects, so the tests can run
// in any order. Only the clock test touches state of the whole process, the HOME variable and the
// time zone.
class TTestValue : public TScPersistent {
  KESTRO_CLASS(TTestValue, TScPersistent)
 public:
  explicit TTestValue(int value = 0) : value_(value) {}
  // Answers a new object owned by the caller; value_ has to travel with it, or a copy would
  // silently hold 0.
  std::unique_ptr<TScPersistent> Clone() const override { return std::make_unique<TTestValue>(value_); }
  void Assign(const TScPersistent* source) override {
    // Must come first: it throws for a null source or one of another class, so the dereference and
    // the cast below see only a TTestValue.
    CheckAssignSource(source);
    value_ = dynamic_cast<const TTestValue&>(*source).value_;
  }
  int Value() const { return value_; }

 private:
  int value_;
};

// A sibling of TTestValue without data, so that a refusal can come only from its class.
class TOtherValue : public TScPersistent {
  KESTRO_CLASS(TOtherValue, TScPersistent)
 public:
  std::unique_ptr<TScPersistent> Clone() const override { return std::make_unique<TOtherValue>(); }
  void Assign(const TScPersistent* source) override { CheckAssignSource(source); }
};

class TTestValueList : public TScPersistentObjectList {
  // Binding TTestValue as the item class is what makes Add and SetItem refuse other objects.
  KESTRO_CLASS_META(TTestValueList, TScPersistentObjectList, TScItemClassMeta<TTestValue>)
};

int ValueAt(const TScPersistentObjectList& list, int index) {
  // The cast is unchecked: the list passed in may hold only TTestValue items.
  return static_cast<TTestValue*>(list.GetItem(index))->Value();
}

TEST(TScPersistent, AssignChecksTheSourceClass) {
  TTestValue a(1), b(2);
  a.Assign(&b);
  EXPECT_EQ(a.Value(), 2);
  TOtherValue other;
  ExpectError<EScError>([&] { a.Assign(&other); }, "Cannot assign a TOtherValue to a TTestValue");
  ExpectError<EScError>([&] { a.Assign(nullptr); }, "Cannot assign a nil to a TTestValue");
}

TEST(TScPersistentObjectList, ItemClassAddAssignAndOwnership) {
  TScPersistentObjectList any;
  // With TScPersistent itself as item class, the plain list takes a TOtherValue that the bound
  // list below refuses.
  EXPECT_EQ(any.GetItemClassType(), TScPersistent::StaticClass());
  any.Add(std::make_unique<TOtherValue>());

  TTestValueList list;
  EXPECT_EQ(list.Add(std::make_unique<TTestValue>(1)), 0);
  EXPECT_EQ(list.Add(std::make_unique<TTestValue>(2)), 1);
  ExpectError<EScError>([&] { list.Add(std::make_unique<TOtherValue>()); },
                        "Invalid object class: TTestValue expected instead of TOtherValue");
  ExpectError<EScError>([&] { list.SetItem(0, std::make_unique<TOtherValue>()); },
                        "Invalid object class: TTestValue expected instead of TOtherValue");
  // Neither refused call changed the list: nothing was appended, and slot 0 was not emptied.
  EXPECT_EQ(list.GetCount(), 2);

  TTestValueList copy;
  // One item beforehand shows that Assign replaces: appending would give 1 + 2 = 3 items, not 2.
  copy.Add(std::make_unique<TTestValue>(9));
  copy.Assign(&list);
  ASSERT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(ValueAt(copy, 1), 2);
  EXPECT_NE(copy.GetItem(0), list.GetItem(0));  // clones, not shared items
  // Assigning to itself must not clear the items before they are copied.
  copy.Assign(&copy);
  EXPECT_EQ(copy.GetCount(), 2);
  ExpectError<EScError>([&] { copy.Assign(nullptr); }, "Invalid input arguments");

  list.SetItem(0, std::make_unique<TTestValue>(5));
  EXPECT_EQ(ValueAt(list, 0), 5);
  // Remove answers the index the item had, and -1 for an item that belongs to another list.
  EXPECT_EQ(list.Remove(list.GetItem(1)), 1);
  EXPECT_EQ(list.Remove(copy.GetItem(0)), -1);
  list.Delete(0);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_THROW(list.GetItem(0), EListError);
}

class TTestItem : public TScCollectionItem {
  KESTRO_CLASS(TTestItem, TScCollectionItem)
};

TEST(TScCollection, ChangeEventAndItemText) {
  TScCollection collection(nullptr, TTestItem::StaticClass());
  int changes = 0;
  // The lambda captures nothing; the counter reaches it through the pointer given as the second
  // argument.
  collection.OnChanged = TNotifyEvent([](void* count, TObject* sender) {
    EXPECT_NE(sender, nullptr);
    ++*static_cast<int*>(count);
  }, &changes);
  collection.Add();
  collection.Add();
  EXPECT_EQ(changes, 2);
  // Changes between BeginUpdate and EndUpdate are gathered: the Delete and the Add raise one event
  // together, so the count goes from 2 to 3, not to 4.
  collection.BeginUpdate();
  collection.Delete(0);
  collection.Add();
  collection.EndUpdate();
  EXPECT_EQ(changes, 3);
  // Two items are left at this point, yet clearing them raises one event, not one for each.
  collection.Clear();
  EXPECT_EQ(changes, 4);

  TTestItem item;
  EXPECT_EQ(item.GetAsString(), "");
  ExpectError<Exception>([&] { item.SetAsString("x"); },
                         "The TScCollectionItem.SetAsString procedure must be overriden");
}

TEST(TScStreamInfo, WindowAndAssign) {
  TMemoryStream stream;
  TScStreamInfo info(&stream, 5, 10);
  TScStreamInfo other;
  // The stream is empty, so a window at 5 of length 10 also shows that the numbers are taken
  // without being checked against the stream's size.
  other.Assign(&info);
  EXPECT_EQ(other.Stream(), &stream);
  EXPECT_EQ(other.Position(), 5);
  EXPECT_EQ(other.Count(), 10);
  other.InitFromRecord({nullptr, 1, 2});
  EXPECT_EQ(other.Stream(), nullptr);
  EXPECT_EQ(other.Count(), 2);
  ExpectError<EScError>([&] { other.Assign(nullptr); }, "Invalid input arguments");
}

TEST(TStreamUtils, WriteLineEndsWithOneLineFeed) {
  TMemoryStream stream;
  TStreamUtils::WriteLine(stream, "ab\xc3\xa9");
  TStreamUtils::WriteLine(stream, "");
  // Four bytes of text (the accented letter takes two), its line feed, and the line feed of the
  // empty line: 4 + 1 + 1 = 6.
  EXPECT_EQ(stream.GetSize(), 6);
  char bytes[6];
  // Writing left the position at the end, so it has to go back before the bytes can be read.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes, 6);
  EXPECT_EQ(std::string(bytes, 6), "ab\xc3\xa9\n\n");
}

TEST(ScHelpers, SplitStringSkipsEmptyPieces) {
  TStringList list;
  // An entry from before, to show that SplitString empties the list first.
  list.Add("old");
  SplitString(",a,,bc,", ',', list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), "a");
  EXPECT_EQ(list.Strings(1), "bc");
  SplitString("", ',', list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ScHelpers, MatchesMask) {
  struct Case {
    const char* text;
    const char* mask;
    bool match;
  };
  // For "a*bcd" against "abcbcd" the star cannot settle for nothing: "bc" then fits but "d" meets
  // "b", so it has to widen to "bc" before the rest matches. The long run of "a" with many stars
  // ends in a mismatch, where trying each split would take very long. In a set, "]" directly after
  // the "[" and "-" directly before the closing "]" are plain characters.
  const Case cases[] = {
      // plain characters, compared without regard to ASCII case
      {"www", "www", true},
      {"WWW", "www", true},
      {"www", "ww", false},
      {"ww", "www", false},
      {"", "", true},
      {"a", "", false},
      {"\xc4", "\xe4", false},  // only ASCII letters fold
      // "*": any run, none too
      {"", "*", true},
      {"anything", "*", true},
      {"www", "w*", true},
      {"w", "w*", true},
      {"mail", "w*", false},
      {"www1", "*1", true},
      {"abcbcd", "a*bcd", true},  // the first "bc" is not the one that ends the match
      {"abcbce", "a*bcd", false},
      {"ab", "a**b", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
      // "?": exactly one character
      {"ab", "a?", true},
      {"a", "a?", false},
      {"abc", "a?", false},
      {"abc", "?*", true},
      {"", "?*", false},
      // sets, ranges and negation
      {"b", "[abc]", true},
      {"d", "[abc]", false},
      {"B", "[abc]", true},
      {"m", "[a-z]", true},
      {"M", "[a-z]", true},
      {"5", "[a-z]", false},
      {"5", "[0-9a-f]", true},
      {"g", "[0-9a-f]", false},
      {"d", "[!abc]", true},
      {"a", "[!abc]", false},
      {"]", "[]a]", true},
      {"-", "[a-]", true},
      {"host7", "host[0-9]", true},
      {"host", "host[0-9]", false},
      {"x1y", "x[0-9]*", true},
      // a "[" that is never closed stands for itself
      {"[ab", "[ab", true},
      {"a", "[ab", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

TEST(ScHelpers, HomePathAndClock) {
  const char* home = std::getenv("HOME");
  // Copied now, because setenv may invalidate the text that getenv pointed to.
  std::string saved = home ? home : "";
  setenv("HOME", "/tmp/kestro-home", 1);
  EXPECT_EQ(GetHomePath(), "/tmp/kestro-home");
  // A variable that was not set is removed again, since unset and empty are different states.
  if (home) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");

  ScopedTimeZone tz("EST5");  // five hours west, no daylight saving
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  // The clock is read after now, so it may be a second ahead; local time would be off by 5 * 3600
  // = 18000 seconds.
  EXPECT_LE(GetUnixTime() - now, 1u);      // true UTC, not the local clock
  EXPECT_LE(GetUnixTimeUTC() - now, 1u);
  // The bias is a fraction of a day and negative west of Greenwich.
  EXPECT_DOUBLE_EQ(GetTimeZoneBias(), -5.0 / 24);
}

TEST(TScZCompression, EveryOperationIsNotImplemented) {
  IntfPtr<TScZCompression> z(new TScZCompression());
  TBytes in(4), out(16);
  int32_t length = 16, pos = 0, count = 4, room = 16;
  ExpectError<Exception>([&] { z->Compress(in, 0, 4, out, 0, length, true); }, "Operation is not implemented");
  ExpectError<Exception>([&] { z->DecompressStep(in, pos, count, out, 0, room); }, "Operation is not implemented");
}

}  // namespace
}  // namespace kestro

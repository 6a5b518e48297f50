// Objects to JSON and back: property descriptions, nullables, the object serializer and
// the text and tree deserializers, over one set of fixture classes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <functional>
#include <sstream>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "secure/web/JsonTestUtils.h"
#include "secure/web/ScJsonSerializator.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

// JSON carries the ordinal, not the name: clBlue is written as 2, and a 2 in a text is read back
// as clBlue. ColorInfo lists the names in this same order.
enum TColor : uint8_t { clRed, clGreen, clBlue };
// A function-local static, built on the first call and kept until the program ends, so the address
// that TFoo's property list takes from it stays valid.
const TEnumTypeInfo& ColorInfo() {
  static const TEnumTypeInfo info("TColor", {"clRed", "clGreen", "clBlue"});
  return info;
}

// Number of TChild objects now alive, moved only by that class's constructor and destructor. Tests
// compare it with absolute numbers, so each test has to leave it at 0; a child left over in one
// test would upset the counts of those run after it.
int g_items_alive = 0;
class TFoo;
// Empty means no preset. Whoever sets it has to clear it again: each TFoo made afterwards would
// run it, and a preset may capture a local by reference, as the one in the Lists test does.
std::function<void(TFoo&)> g_foo_preset;  // run by the constructor: the state a text is read over

// The smallest serialized class, with one integer property. It serves as nested object and list
// item, and its count shows whether a reader frees what it made.
class TChild : public TSerializedObject {
  KESTRO_PUBLISHED_CLASS(TChild, TSerializedObject)
 public:
  TChild() { ++g_items_alive; }
  ~TChild() override { --g_items_alive; }
  int32_t A = 0;
  static std::vector<TPropInfo> PublishedProperties() { return {FieldProp<&TChild::A>("A")}; }
};

// Neither a serialized object, a list nor a nullable.
class TPlain : public TObject {
  KESTRO_CLASS(TPlain, TObject)
};

class TBase : public TSerializedObject {
  KESTRO_PUBLISHED_CLASS(TBase, TSerializedObject)
 public:
  int32_t Id = 0;
  AnsiString Name;
  // Lists the properties this class adds and no inherited ones. The full list of a class puts the
  // base first, so for TExample it runs Id, Name, Born, Score, Tags, which is also the order in
  // the written JSON.
  static std::vector<TPropInfo> PublishedProperties() {
    return {FieldProp<&TBase::Id>("Id"), FieldProp<&TBase::Name>("Name")};
  }
};

class TExample : public TBase {
  KESTRO_PUBLISHED_CLASS(TExample, TBase)
 public:
  TDateTime Born = 0;
  // Score starts as an existing nullable that holds null, while Tags starts as no object at all.
  // The expected text of SerializerExample has "Score":null because nothing sets a value.
  std::unique_ptr<DoubleNullable> Score = std::make_unique<DoubleNullable>();
  std::unique_ptr<TStringList> Tags;
  static std::vector<TPropInfo> PublishedProperties() {
    // DateTimeProp makes the value travel as ISO text such as "2001-02-03T04:05:06.000". A plain
    // double described with FieldProp, such as TFoo's Price, travels as a number.
    return {DateTimeProp<&TExample::Born>("Born"), FieldProp<&TExample::Score>("Score"),
            FieldProp<&TExample::Tags>("Tags")};
  }
};

// Values at the edges of what the mapping carries: unsigned 32-bit counts and times with
// their milliseconds.
class TCounter : public TSerializedObject {
  KESTRO_PUBLISHED_CLASS(TCounter, TSerializedObject)
 public:
  // Count and Signed sit side by side to tell the two 32-bit kinds apart: 2147483648 fits Count
  // but not Signed, and -1 fits Signed but not Count.
  uint32_t Count = 0;
  int32_t Signed = 0;
  TDateTime At = 0;
  static std::vector<TPropInfo> PublishedProperties() {
    return {FieldProp<&TCounter::Count>("Count"), FieldProp<&TCounter::Signed>("Signed"),
            DateTimeProp<&TCounter::At>("At")};
  }
};

// A class that adds no properties of its own.
class TSameAsBase : public TBase {
  // C++ lookup of PublishedProperties on this class finds the one inherited from TBase. The
  // properties must still be listed once, so PropertyDescriptions expects Id, Name and not Id,
  // Name, Id, Name.
  KESTRO_PUBLISHED_CLASS(TSameAsBase, TBase)
};

// Has a field for many kinds of property, including some that cannot be written. The owned objects
// start as null pointers, so a test can see whether reading created them, left them alone or freed
// them.
class TFoo : public TBase {
  KESTRO_PUBLISHED_CLASS(TFoo, TBase)
 public:
  double Price = 0;
  bool Flag = false;
  TColor Color = clRed;
  int64_t Big = 0;
  WideString Wide;
  TDateTime Born = 0;
  std::vector<int32_t> Values;
  std::vector<double> Doubles;
  std::vector<bool> Bools;
  std::vector<int64_t> Longs;
  std::vector<double> Dates;
  // The serializer refuses this string array even when it is empty, and its message names the type
  // given below, TStringArray, instead of the property. For that reason a whole TFoo cannot be
  // written, and the tests write its properties one at a time.
  std::vector<AnsiString> Texts;
  std::vector<std::unique_ptr<TNullable>> Counts;
  std::unique_ptr<IntegerNullable> Count;
  std::unique_ptr<StringNullable> Text;
  std::unique_ptr<DateTimeNullable> When;
  std::unique_ptr<BooleanNullable> Ok;
  std::unique_ptr<TIntArrNullable> Ints;
  std::unique_ptr<TChild> Child;
  std::unique_ptr<TSerializedList> Items;
  std::unique_ptr<TStringList> Tags;
  // Null is the one state of this field that has a JSON form. With an object in it, writing fails,
  // and reading "Bar":{} fails as well.
  std::unique_ptr<TPlain> Bar;
  // A char property has a description but no JSON form; writing it gives "Can not serialize
  // TFoo.Letter".
  char Letter = 'x';
  // The deserializers create the object themselves, so a test never holds it before the text is
  // read. This hook is how a test puts values into it first.
  TFoo() {
    if (g_foo_preset) g_foo_preset(*this);
  }
  // The order here is the order of writing: Texts stands before Bar and Letter, so writing a whole
  // object fails at Texts first. Color needs its enum description, and Counts needs the class of
  // its items because the vector's element type is just TNullable.
  static std::vector<TPropInfo> PublishedProperties() {
    return {FieldProp<&TFoo::Price>("Price"),
            FieldProp<&TFoo::Flag>("Flag"),
            FieldProp<&TFoo::Color>("Color", "TColor", &ColorInfo()),
            FieldProp<&TFoo::Big>("Big"),
            FieldProp<&TFoo::Wide>("Wide"),
            DateTimeProp<&TFoo::Born>("Born"),
            FieldProp<&TFoo::Values>("Values", "TIntegerArray"),
            FieldProp<&TFoo::Doubles>("Doubles", "TDoubleArray"),
            FieldProp<&TFoo::Bools>("Bools", "TBooleanArray"),
            FieldProp<&TFoo::Longs>("Longs", "TInt64Array"),
            DateTimeArrayProp<&TFoo::Dates>("Dates"),
            FieldProp<&TFoo::Texts>("Texts", "TStringArray"),
            NullableArrayProp<&TFoo::Counts>("Counts", IntegerNullable::StaticClass()),
            FieldProp<&TFoo::Count>("Count"),
            FieldProp<&TFoo::Text>("Text"),
            FieldProp<&TFoo::When>("When"),
            FieldProp<&TFoo::Ok>("Ok"),
            FieldProp<&TFoo::Ints>("Ints"),
            FieldProp<&TFoo::Child>("Child"),
            FieldProp<&TFoo::Items>("Items"),
            FieldProp<&TFoo::Tags>("Tags"),
            FieldProp<&TFoo::Bar>("Bar"),
            FieldProp<&TFoo::Letter>("Letter")};
  }
};

// Keeps the order in which GetPropList returns the descriptions, so that comparisons check the
// order as well as the names.
std::vector<std::string> Names(const TObject& obj) {
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(&obj)) names.push_back(p->Name);
  return names;
}

TEST(JsonObjectMapping, PropertyDescriptions) {
  TExample example;
  EXPECT_EQ(Names(example), (std::vector<std::string>{"Id", "Name", "Born", "Score", "Tags"}));
  TSameAsBase same;
  EXPECT_EQ(Names(same), (std::vector<std::string>{"Id", "Name"}));
  IntegerNullable n;
  EXPECT_EQ(Names(n), (std::vector<std::string>{"IsNull", "Value"}));
  TFoo foo;
  // The lookup ignores case, so "COLOR" finds Color and "child" finds Child. An unknown name gives
  // a null pointer, not an exception.
  const TPropInfo* color = FindPublishedProperty(&foo, "COLOR");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->Kind, tkEnumeration);
  EXPECT_EQ(std::string(color->TypeName), "TColor");
  EXPECT_EQ(FindPublishedProperty(&foo, "other"), nullptr);
  const TPropInfo* child = FindPublishedProperty(&foo, "child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->ObjClass, TChild::StaticClass());
  EXPECT_EQ(std::string(child->TypeName), "TChild");
  EXPECT_FALSE(FindPublishedProperty(&n, "IsNull")->FromField);

  // Objects come from the class-info factory.
  std::unique_ptr<TObject> made(TCustomObjectDeserializer::CreateInstance(TFoo::StaticClass()));
  EXPECT_TRUE(made->ClassNameIs("TFoo"));
  // Besides serialized objects, the factory also makes nullables. CreateInstance returns a raw
  // pointer that the caller has to free, hence the unique_ptr.
  std::unique_ptr<TObject> nullable(TCustomObjectDeserializer::CreateInstance(DoubleNullable::StaticClass()));
  EXPECT_TRUE(nullable->ClassNameIs("DoubleNullable"));
  // The two refusals differ in type: no class at all is an ArgumentException, while a class of a
  // kind that cannot be read, such as TPlain, is a JSONException.
  ExpectError<ArgumentException>([] { TCustomObjectDeserializer::CreateInstance(nullptr); },
                                 "Can not deserialize the nil class");
  ExpectError<JSONException>([] { TCustomObjectDeserializer::CreateInstance(TPlain::StaticClass()); },
                             "Can not deserialize the TPlain class");
}

TEST(JsonObjectMapping, Nullables) {
  IntegerNullable n;
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(n.Value(), 0);
  // The stored value is already 0, yet setting 0 must clear the null state. A setter that returned
  // early on an equal value alone would leave this nullable null.
  n.SetValue(0);
  EXPECT_FALSE(n.IsNull());
  n.SetValue(7);
  // Setting null keeps the old 7 in place. Leaving the null state through SetIsNull(false) then
  // starts from 0, so the old 7 does not come back as if it had been set.
  n.SetIsNull(true);
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(n.Value(), 7);  // kept, but reported null
  n.SetIsNull(false);
  EXPECT_EQ(n.Value(), 0);
  n.SetValue(3);
  n.SetValue(3);  // the same value again: nothing changes
  EXPECT_FALSE(n.IsNull());
  EXPECT_EQ(n.Value(), 3);

  DoubleNullable d;
  // NaN compares unequal to itself, so this covers a setter that compares old and new values: the
  // nullable must end up set and still hold NaN.
  d.SetValue(NAN);
  EXPECT_FALSE(d.IsNull());
  EXPECT_TRUE(std::isnan(d.Value()));

  TIntArrNullable a;
  a.SetIsNull(false);
  EXPECT_TRUE(a.IsNull());  // empty array: null whatever was set
  // Value() gives a reference to the array itself. Filling it is enough to make the nullable
  // report a value, with no call to SetValue.
  a.Value() = {1, 2};
  EXPECT_FALSE(a.IsNull());

  StringNullable s, copy;
  s.SetValue("abc");
  // Assign copies the value together with the null state. Assign(nullptr) sets null and keeps the
  // text, just as SetIsNull(true) does.
  copy.Assign(&s);
  EXPECT_FALSE(copy.IsNull());
  EXPECT_EQ(copy.Value(), "abc");
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(copy.Value(), "abc");
}

TEST(JsonObjectMapping, SerializedListOwnsItems) {
  // The counts below are absolute, so the test stops here if an earlier one left a child alive.
  ASSERT_EQ(g_items_alive, 0);
  {
    TSerializedList list(TChild::StaticClass());
    EXPECT_TRUE(list.OwnsObjects);
    EXPECT_EQ(list.ItemClass, TChild::StaticClass());
    for (int i = 0; i < 3; ++i) list.Add(new TChild());
    EXPECT_EQ(g_items_alive, 3);
    // Delete frees the item as well as taking it out, so the count drops from 3 to 2. The end of
    // the block then frees the other two.
    list.Delete(1);
    EXPECT_EQ(g_items_alive, 2);
  }
  EXPECT_EQ(g_items_alive, 0);
  TChild kept;
  {
    TSerializedList list(TChild::StaticClass());
    // The item is a local variable, so the list must not free it. With ownership left on, the
    // list's destructor would delete an object that was never allocated with new, and it would be
    // destroyed a second time at the end of the test.
    list.OwnsObjects = false;
    list.Add(&kept);
  }
  // Just the local child is left, neither freed nor counted twice.
  EXPECT_EQ(g_items_alive, 1);
}

TEST(JsonObjectMapping, IsoDates) {
  // Day 0 is 1899-12-30 and the fraction is the part of the day, so 0.5 is noon on that date. An
  // empty text reads as 0, the same value as midnight of day 0.
  EXPECT_EQ(DateTimeToISOText(0.5), "1899-12-30T12:00:00.000");
  EXPECT_EQ(ISOTextToDateTime("1899-12-30T12:00:00.000"), 0.5);
  EXPECT_EQ(ISOTextToDateTime(""), 0);
  // A trailing Z is accepted but shifts nothing, and it is not written back. Missing milliseconds
  // come back as .000.
  EXPECT_EQ(DateTimeToISOText(ISOTextToDateTime("2024-03-05T07:08:09Z")), "2024-03-05T07:08:09.000");
  // The milliseconds are written and read back.
  struct {
    const char* text;
    Word msec;
    const char* written;
  } fractions[] = {
      {"2024-03-05T07:08:09.123", 123, "2024-03-05T07:08:09.123"},
      {"2024-03-05T07:08:09.999Z", 999, "2024-03-05T07:08:09.999"},
      {"2024-03-05T07:08:09.5", 500, "2024-03-05T07:08:09.500"},
      {"2024-03-05T07:08:09.0071234", 7, "2024-03-05T07:08:09.007"},
  };
  for (const auto& f : fractions) {
    SCOPED_TRACE(f.text);
    const TDateTime value = ISOTextToDateTime(f.text);
    // An exact comparison of floating-point values: the parser has to arrive at the same number as
    // the sum of EncodeDate and EncodeTime, not just one close to it.
    EXPECT_EQ(value, EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, f.msec));
    EXPECT_EQ(DateTimeToISOText(value), f.written);
  }
  EXPECT_EQ(DateTimeToISOText(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 1)), "1999-12-31T23:59:59.001");
  // Before 1899-12-30 the time counts away from zero: 1899-12-29 06:00 is -1.25.
  EXPECT_EQ(ISOTextToDateTime("1899-12-29T06:00:00"), -1.25);
  // The whole part gives the day, -1 or 1899-12-29, and the fraction without its sign gives the
  // time: 0.25 of a day is 06:00. Adding a negative fraction to the day would give 18:00 on the
  // day before.
  EXPECT_EQ(DateTimeToISOText(-1.25), "1899-12-29T06:00:00.000");

  // Seconds are required: without them the field is an empty text, and the number conversion
  // reports that. Fields that are numbers but out of range fail later, in the date or time check,
  // whose message shows them without leading zeros.
  ExpectError<EConvertError>([] { ISOTextToDateTime("2024-03-05T07:08"); }, "\"\" is an invalid integer");
  ExpectError<EConvertError>([] { ISOTextToDateTime("2024-03-05Txx:08:09"); }, "\"xx\" is an invalid integer");
  ExpectError<EConvertError>([] { ISOTextToDateTime("2024-02-30T00:00:00"); },
                             "2024-2-30 is not a valid date specification");
  ExpectError<EConvertError>([] { ISOTextToDateTime("2024-02-03T25:61:00"); },
                             "25:61:0.0 is not a valid time specification");
}

// The serializer's text of one property.
class TPropertyText : public TObjectSerializer {
 public:
  // The name must be a published property, in any case, as the lookup result is dereferenced
  // unchecked. SetWriterClass comes first: the cast below relies on that writer class, and each
  // call starts with an empty text.
  AnsiString Of(const TObject& obj, std::string_view name) {
    SetWriterClass(TJSONTextWriter::StaticClass());
    WriteProperty(obj, *FindPublishedProperty(&obj, name));
    return static_cast<TJSONTextWriter*>(Writer())->GetText();
  }
};

TEST(JsonObjectMapping, SerializerExample) {
  TExample example;
  example.Id = 7;
  example.Name = "abc";
  example.Born = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
  example.Tags = std::make_unique<TStringList>();
  example.Tags->Add("x");
  example.Tags->Add("y");
  TObjectSerializer serializer;
  EXPECT_EQ(serializer.ObjectToJSON(&example),
            "{\"Id\":7,\"Name\":\"abc\",\"Born\":\"2001-02-03T04:05:06.000\",\"Score\":null,\"Tags\":[\"x\",\"y\"]}");
  // Taken after the first write, when the writer exists, to compare with the one in use after the
  // second.
  TCustomJSONWriter* writer = serializer.Writer();
  example.Name = "q\"\\\n";
  EXPECT_EQ(serializer.ObjectToJSON(&example),
            "{\"Id\":7,\"Name\":\"q\\\"\\\\\\n\",\"Born\":\"2001-02-03T04:05:06.000\",\"Score\":null,"
            "\"Tags\":[\"x\",\"y\"]}");
  EXPECT_EQ(serializer.Writer(), writer);  // the owned writer is reused, its text new

  TPlain plain;
  // An object without published properties and a null pointer both give an empty object; the null
  // pointer does not become the text null.
  EXPECT_EQ(serializer.ObjectToJSON(&plain), "{}");
  EXPECT_EQ(serializer.ObjectToJSON(nullptr), "{}");
  TList empty;
  EXPECT_EQ(serializer.ListToJSON(&empty), "[]");
  TSerializedList list(TChild::StaticClass());
  list.Add(new TChild());
  list.Add(new TChild());
  static_cast<TChild*>(list.Items(1))->A = 2;
  EXPECT_EQ(serializer.ListToJSON(&list), "[{\"A\":0},{\"A\":2}]");
}

TEST(JsonObjectMapping, SerializerProperties) {
  // One object serves all the cases in turn, so what a case sets stays for the next. The order
  // matters: one case creates Text and the next calls SetValue on it, and Ints and its value are
  // split in the same way.
  TFoo foo;
  TPropertyText text;
  struct Case {
    std::function<void(TFoo&)> set;
    const char* name;
    const char* json;
  };
  // Empty states differ by kind. An empty vector gives [], and so does a list that was never
  // created, whereas an empty TIntArrNullable, an unset nullable and a missing object give null. A
  // whole double keeps its point: -2 is written as -2.0.
  const Case cases[] = {
      {[](TFoo&) {}, "Values", "\"Values\":[]"},
      {[](TFoo& f) { f.Values = {1, 2, 3}; }, "Values", "\"Values\":[1,2,3]"},
      {[](TFoo& f) { f.Doubles = {1.5, -2}; }, "Doubles", "\"Doubles\":[1.5,-2.0]"},
      {[](TFoo& f) { f.Bools = {true, false}; }, "Bools", "\"Bools\":[true,false]"},
      {[](TFoo& f) { f.Longs = {5000000000}; }, "Longs", "\"Longs\":[5000000000]"},
      {[](TFoo& f) { f.Flag = true; }, "Flag", "\"Flag\":true"},
      {[](TFoo& f) { f.Flag = false; }, "Flag", "\"Flag\":false"},
      {[](TFoo& f) { f.Color = clBlue; }, "Color", "\"Color\":2"},
      {[](TFoo& f) { f.Big = -9000000000000; }, "Big", "\"Big\":-9000000000000"},
      {[](TFoo& f) { f.Price = 0.25; }, "Price", "\"Price\":0.25"},
      {[](TFoo& f) { f.Wide = u"\u00e9\""; }, "Wide", "\"Wide\":\"\u00e9\\\"\""},
      {[](TFoo&) {}, "Text", "\"Text\":null"},
      {[](TFoo& f) { f.Text = std::make_unique<StringNullable>(); }, "Text", "\"Text\":null"},
      {[](TFoo& f) { f.Text->SetValue(""); }, "Text", "\"Text\":\"\""},
      {[](TFoo& f) { f.Count = std::make_unique<IntegerNullable>(); f.Count->SetValue(5000000000); }, "Count",
       "\"Count\":5000000000"},
      {[](TFoo& f) { f.When = std::make_unique<DateTimeNullable>(); f.When->SetValue(0.5); }, "When",
       "\"When\":\"1899-12-30T12:00:00.000\""},
      {[](TFoo& f) { f.Ok = std::make_unique<BooleanNullable>(); f.Ok->SetValue(false); }, "Ok", "\"Ok\":false"},
      {[](TFoo& f) { f.Ints = std::make_unique<TIntArrNullable>(); }, "Ints", "\"Ints\":null"},
      {[](TFoo& f) { f.Ints->Value() = {1, 2}; }, "Ints", "\"Ints\":[1,2]"},
      {[](TFoo& f) { f.Child = std::make_unique<TChild>(); f.Child->A = 4; }, "Child", "\"Child\":{\"A\":4}"},
      {[](TFoo&) {}, "Items", "\"Items\":[]"},
      {[](TFoo&) {}, "Bar", "\"Bar\":null"},
  };
  std::vector<std::string> written;
  for (const Case& c : cases) {
    c.set(foo);
    EXPECT_EQ(text.Of(foo, c.name), c.json) << c.name;
    // The text of one property is no JSON document on its own. The braces make it one, so that
    // Python's parser can check it with the others.
    written.push_back("{" + text.Of(foo, c.name) + "}");
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(written), "");
  foo.Bar = std::make_unique<TPlain>();
  ExpectError<JSONException>([&] { text.Of(foo, "Bar"); }, "Can not serialize TFoo.Bar");
  ExpectError<JSONException>([&] { text.Of(foo, "Letter"); }, "Can not serialize TFoo.Letter");
  ExpectError<JSONException>([&] { text.Of(foo, "Texts"); }, "Can not serialize TFoo.TStringArray");
  TObjectSerializer serializer;
  // Bar holds an object by now and could not be written either, but Texts comes earlier in the
  // property list, so the error is about Texts.
  ExpectError<JSONException>([&] { serializer.ObjectToJSON(&foo); }, "Can not serialize TFoo.TStringArray");
}

TEST(JsonObjectMapping, UnsignedCountsAndMillisecondsRoundTrip) {
  // The counts sit at the edges of the signed and unsigned ranges: 2147483647, then 2147483648,
  // the first that does not fit a signed 32-bit integer, then 4294967295, the largest of all. The
  // smallest signed value is spelled as a subtraction because 2147483648 is not an int literal.
  struct {
    uint32_t count;
    int32_t value;
    TDateTime at;
    const char* json;
  } cases[] = {
      {0, 0, 0, "{\"Count\":0,\"Signed\":0,\"At\":\"1899-12-30T00:00:00.000\"}"},
      {2147483647u, -2147483647 - 1, EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10),
       "{\"Count\":2147483647,\"Signed\":-2147483648,\"At\":\"2024-03-05T07:08:09.010\"}"},
      {2147483648u, 2147483647, EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 999),
       "{\"Count\":2147483648,\"Signed\":2147483647,\"At\":\"2001-02-03T04:05:06.999\"}"},
      {4294967295u, -1, EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 1),
       "{\"Count\":4294967295,\"Signed\":-1,\"At\":\"1999-12-31T23:59:59.001\"}"},
  };
  TObjectSerializer serializer;
  TTextToObjectDeserializer text;
  TJSONToObjectDeserializer tree;
  TJSONDeserializer trees;
  std::vector<std::string> written;
  for (const auto& c : cases) {
    TCounter counter;
    counter.Count = c.count;
    counter.Signed = c.value;
    counter.At = c.at;
    written.push_back(serializer.ObjectToJSON(&counter));
    EXPECT_EQ(written.back(), c.json);
    // The same text goes through both readers: once directly, once parsed into a node tree first.
    // ToObject hands over a raw pointer, and the caller owns the object.
    std::unique_ptr<TObject> fromText(text.ToObject(written.back(), TCounter::StaticClass()));
    std::unique_ptr<TCRJSONValue> node = trees.FromText(written.back());
    std::unique_ptr<TObject> fromTree(tree.ToObject(node.get(), TCounter::StaticClass()));
    for (TObject* obj : {fromText.get(), fromTree.get()}) {
      auto* back = static_cast<TCounter*>(obj);
      EXPECT_EQ(back->Count, c.count) << c.json;
      EXPECT_EQ(back->Signed, c.value) << c.json;
      // Times are compared in written form, so they have to agree to the millisecond and not in
      // every bit of the floating-point value.
      EXPECT_EQ(DateTimeToISOText(back->At), DateTimeToISOText(c.at)) << c.json;
    }
  }
  // A Cardinal takes no value outside its range.
  for (const char* json : {"{\"Count\":4294967296}", "{\"Count\":-1}"}) {
    EXPECT_THROW(std::unique_ptr<TObject>(text.ToObject(json, TCounter::StaticClass())), EConvertError) << json;
  }
  // A variant of an unsigned 32-bit value is written and read as one.
  TJSONTextWriter writer;
  serializer.WriteValue(&writer, Variant(4294967295u));
  written.push_back(writer.GetText());
  EXPECT_EQ(written.back(), "4294967295");
  Variant v;
  std::unique_ptr<TCRJSONValue> node = trees.FromText("4294967295");
  // The kind asked for is kept here: the variant holds an unsigned 32-bit value. As a signed one,
  // 4294967295 would turn into -1.
  tree.ToVariant(v, node.get(), varLongWord);
  EXPECT_EQ(v.VType(), varLongWord);
  EXPECT_EQ(v.AsLongWord(), 4294967295u);
  EXPECT_EQ(jsontest::PythonJsonRefusals(written), "");
}

TEST(JsonObjectMapping, WriteValueByKind) {
  TChild child;
  child.A = 3;
  struct Case {
    Variant value;
    const char* json;
  };
  // A 64-bit integer in a variant is wrapped as {"$numberLong":"-5"}, while an int64 property such
  // as TFoo's Big is written as a plain number. Currency is held in ten-thousandths, so 12500
  // gives 1.25. A varByRef variant just points at the object, which stays with the test.
  const Case cases[] = {
      {Variant(), "null"},
      {Variant::Null(), "null"},
      {Variant(static_cast<short>(-2)), "-2"},
      {Variant(5), "5"},
      {Variant(static_cast<signed char>(-8)), "-8"},
      {Variant(static_cast<unsigned char>(200)), "200"},
      {Variant(static_cast<unsigned short>(60000)), "60000"},
      {Variant(2000000000u), "2000000000"},
      {Variant(1.5f), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant::FromCurrency(12500), "1.25"},
      {Variant::FromDate(0.5), "\"1899-12-30T12:00:00.000\""},
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant(int64_t{-5}), "{\"$numberLong\":\"-5\"}"},
      {Variant(uint64_t{7}), "{\"$numberLong\":\"7\"}"},
      {Variant::ByRef(varByRef, &child), "{\"A\":3}"},
      {Variant("a\"b\n"), "\"a\\\"b\\n\""},
      {Variant(u"w"), "\"w\""},
  };
  TObjectSerializer serializer;
  std::vector<std::string> written;
  for (const Case& c : cases) {
    TJSONTextWriter writer;
    serializer.WriteValue(&writer, c.value);
    written.push_back(writer.GetText());
    EXPECT_EQ(written.back(), c.json) << c.json;
    // The writer belongs to the test, and the serializer must not take it over: it is a local
    // variable of this loop, so freeing it would be an error.
    EXPECT_FALSE(serializer.OwnsWriter());
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(written), "");
  TJSONTextWriter writer;
  serializer.WriteObjectTo(&writer, &child);
  EXPECT_EQ(writer.GetText(), "{\"A\":3}");
  EXPECT_EQ(serializer.ObjectToJSON(&child), "{\"A\":3}");  // a writer of its own again
  EXPECT_TRUE(serializer.OwnsWriter());
}

// Both deserializers read the same texts the same way.
enum TReadForm { rfText, rfTree };

class JsonObjectRead : public ::testing::TestWithParam<TReadForm> {
 protected:
  // Needed when a read throws: Read then never reaches its own reset, and the preset would run for
  // each TFoo made by later tests.
  void TearDown() override { g_foo_preset = nullptr; }
  // Reads one TFoo in the form the test runs with. The preset has to be in place before ToObject,
  // because the object is constructed inside that call. Errors pass through to the caller.
  std::unique_ptr<TFoo> Read(std::string_view json, std::function<void(TFoo&)> preset = nullptr) {
    g_foo_preset = std::move(preset);
    std::unique_ptr<TObject> obj;
    if (GetParam() == rfText) {
      obj.reset(text_.ToObject(json, TFoo::StaticClass()));
    } else {
      // The node tree lives just to the end of this block, while the object is returned, so the
      // object must not keep pointers into the tree.
      TJSONDeserializer tree;
      std::unique_ptr<TCRJSONValue> value = tree.FromText(json);
      obj.reset(tree_.ToObject(value.get(), TFoo::StaticClass()));
    }
    g_foo_preset = nullptr;
    // The cast is valid because ToObject was asked for the TFoo class. Releasing first moves
    // ownership, so there is one owner at a time.
    return std::unique_ptr<TFoo>(static_cast<TFoo*>(obj.release()));
  }
  TTextToObjectDeserializer text_;
  TJSONToObjectDeserializer tree_;
};

TEST_P(JsonObjectRead, Members) {
  // Names match in any case, so "id" and "NAME" fill Id and Name. "other" belongs to no property;
  // its nested value has to be skipped whole for the members after it to be read.
  auto foo = Read(R"({"id":5,"NAME":"x","other":[1,{"a":2}],"Price":1.5,"Born":"2001-02-03T04:05:06",
                      "Flag":true,"Color":2,"Big":-9000000000000,"Wide":"\u00e9","When":"2001-02-03T04:05:06",
                      "Text":"t","Ok":true,"Doubles":[0.5,2],"Bools":[true,false],"Longs":[5000000000],
                      "Dates":["1899-12-30T12:00:00"],"Ints":[3,4],"Counts":[7,8],"Child":{"A":9}})");
  EXPECT_EQ(foo->Id, 5);
  EXPECT_EQ(foo->Name, "x");
  EXPECT_EQ(foo->Price, 1.5);
  const TDateTime born = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
  EXPECT_EQ(foo->Born, born);
  EXPECT_TRUE(foo->Flag);
  EXPECT_EQ(foo->Color, clBlue);
  EXPECT_EQ(foo->Big, -9000000000000);
  EXPECT_EQ(foo->Wide, u"\u00e9");
  // TFoo starts with these pointers null, so reading must have created the objects. The assert
  // stops the test before the lines below dereference them.
  ASSERT_TRUE(foo->When && foo->Text && foo->Ok && foo->Ints && foo->Child);
  EXPECT_EQ(foo->When->Value(), born);
  EXPECT_EQ(foo->Text->Value(), "t");
  EXPECT_TRUE(foo->Ok->Value());
  EXPECT_EQ(foo->Doubles, (std::vector<double>{0.5, 2}));
  EXPECT_EQ(foo->Bools, (std::vector<bool>{true, false}));
  EXPECT_EQ(foo->Longs, (std::vector<int64_t>{5000000000}));
  EXPECT_EQ(foo->Dates, (std::vector<double>{0.5}));
  EXPECT_EQ(foo->Ints->Value(), (TIntArr{3, 4}));
  ASSERT_EQ(foo->Counts.size(), 2u);
  // The cast holds because the description of Counts names IntegerNullable as the class of its
  // items.
  EXPECT_EQ(static_cast<IntegerNullable&>(*foo->Counts[1]).Value(), 8);
  EXPECT_EQ(foo->Child->A, 9);
}

TEST_P(JsonObjectRead, DecimalSeparatorOfItsOwn) {
  // These settings are shared by the whole process, so each path out of this test has to put the
  // saved separator back.
  TFormatSettings& fs = DefaultFormatSettings();
  const char saved = fs.DecimalSeparator;
  fs.DecimalSeparator = ',';
  TTextToObjectDeserializer text;  // its settings are taken when it is made
  TJSONToObjectDeserializer tree;
  fs.DecimalSeparator = saved;
  // Made while the shared separator was a comma, both readers still use a point, as JSON numbers
  // require.
  EXPECT_EQ(text.FormatSettings.DecimalSeparator, '.');
  EXPECT_EQ(tree.FormatSettings.DecimalSeparator, '.');
  fs.DecimalSeparator = ',';
  std::unique_ptr<TFoo> foo;
  // A read that throws must not leave the comma behind for the tests that follow, so the separator
  // is restored before the exception goes on.
  try {
    foo = Read(R"({"Price":1.5})");
  } catch (...) {
    fs.DecimalSeparator = saved;
    throw;
  }
  fs.DecimalSeparator = saved;
  EXPECT_EQ(foo->Price, 1.5);
}

TEST_P(JsonObjectRead, NullsAndArrays) {
  // The preset holds more than the text replaces: a child to be freed by null, and five values of
  // which three must remain.
  auto foo = Read(R"({"Count":null,"Child":null,"Values":[1,2,3],"Tags":["a","b"],"Text":null})", [](TFoo& f) {
    f.Child = std::make_unique<TChild>();
    f.Values = {9, 9, 9, 9, 9};
  });
  // A JSON null for a nullable property still creates the nullable, which then reports null. For
  // an ordinary object property such as Child, null leaves the pointer empty.
  ASSERT_TRUE(foo->Count && foo->Text);
  EXPECT_TRUE(foo->Count->IsNull());
  EXPECT_TRUE(foo->Text->IsNull());
  EXPECT_EQ(foo->Child, nullptr);
  EXPECT_EQ(g_items_alive, 0);  // the child was freed
  EXPECT_EQ(foo->Values, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_TRUE(foo->Tags);
  EXPECT_EQ(foo->Tags->Count(), 2);
  EXPECT_EQ(foo->Tags->Strings(1), "b");

  foo = Read(R"({"Values":[],"Tags":["c"],"Bar":null})", [](TFoo& f) {
    f.Values = {9, 9, 9, 9, 9};
    f.Tags = std::make_unique<TStringList>();
    f.Tags->Add("a");
  });
  // An empty JSON array leaves the old five values as they were, while a filled one replaces both
  // contents and length. Strings are added to an existing list: "a" was there, "c" joins it, which
  // makes two.
  EXPECT_EQ(foo->Values.size(), 5u);
  EXPECT_EQ(foo->Tags->Count(), 2);
  EXPECT_EQ(foo->Bar, nullptr);

  foo = Read(R"({"Values":null})", [](TFoo& f) { f.Values = {1}; });
  // Null is the way to empty a vector; as shown above, [] does not do it.
  EXPECT_TRUE(foo->Values.empty());
}

TEST_P(JsonObjectRead, Lists) {
  TSerializedList* list = nullptr;
  // The list has to exist before the read, since it carries the class of its items; without it the
  // same text fails with "is not initialized". The pointer is kept to show that the reader fills
  // this list and does not replace it.
  auto foo = Read(R"({"Items":[{"A":1},{"A":2}]})", [&list](TFoo& f) {
    f.Items = std::make_unique<TSerializedList>(TChild::StaticClass());
    list = f.Items.get();
  });
  EXPECT_EQ(foo->Items.get(), list);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(static_cast<TChild*>(list->Items(1))->A, 2);
  // The object owns the list and the list owns its items, so dropping the object must bring the
  // count back to 0.
  foo.reset();
  EXPECT_EQ(g_items_alive, 0);
}

TEST_P(JsonObjectRead, Errors) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Values are not converted between JSON kinds: the text "5" is no integer and the number 5 is no
  // string. Null is refused for a plain Boolean and inside an integer array.
  const Case json_errors[] = {
      {R"({"Id":"5"})", "Data mismatch for property TFoo.Id"},
      {R"({"Values":[1,null]})", "Data mismatch for property TFoo.Values"},
      {R"({"Name":5})", "Data mismatch for property TFoo.Name"},
      {R"({"Flag":null})", "Data mismatch for property TFoo.Flag"},
      {R"({"Id":{"A":1}})", "Data mismatch for property TFoo.Id"},
      {R"({"Items":[{"A":1}]})", "Property TFoo.Items is not initialized"},
      {R"({"Bar":{}})", "JSON deserializer internal error"},
      {R"({"Child":[{"A":1}]})", "JSON deserializer internal error"},
  };
  for (const Case& c : json_errors) {
    ExpectError<JSONException>([&] { Read(c.json); }, c.message);
    // The object was already created when the error came up. The reader has to free it, as the
    // caller never receives a pointer.
    EXPECT_EQ(g_items_alive, 0) << c.json;
  }
  // 5.5 is a number, so it passes the check of the JSON kind and fails in the conversion to an
  // integer. That makes it an EConvertError and not a data mismatch.
  ExpectError<EConvertError>([&] { Read(R"({"Id":5.5})"); }, "\"5.5\" is an invalid integer");
  ExpectError<EConvertError>([&] { Read(R"({"Born":"2024-02-30T00:00:00"})"); },
                             "2024-2-30 is not a valid date specification");
  // A failing object is freed with what it made (the leak check sees the rest).
  ExpectError<JSONException>([&] { Read(R"({"Child":{"A":1},"Id":"x"})"); }, "Data mismatch for property TFoo.Id");
  EXPECT_EQ(g_items_alive, 0);
}

// Runs each TEST_P twice, once for each form; the lambda makes the names end in Text or Tree.
INSTANTIATE_TEST_SUITE_P(Forms, JsonObjectRead, ::testing::Values(rfText, rfTree),
                         [](const auto& info) { return info.param == rfText ? "Text" : "Tree"; });

TEST(JsonObjectMapping, TextDeserializerErrors) {
  TTextToObjectDeserializer d;
  ExpectError<JSONException>([&] { d.ToObject("[1]", TFoo::StaticClass()); }, "JSON is not an object declaration");
  ExpectError<JSONException>([&] { d.ToObjectList("{}", TChild::StaticClass()); },
                             "JSON is not an object array declaration");
  // The first item is good and has been made when the number after it is refused, and the same
  // goes for the unclosed array below. The count after these calls shows that both items were
  // freed.
  ExpectError<JSONException>([&] { d.ToObjectList("[{\"A\":1},1]", TChild::StaticClass()); },
                             "JSON is not an object array declaration");
  ExpectError<JSONException>([&] { d.ToObjectList("[{\"A\":1}", TChild::StaticClass()); },
                             "JSON is not an object array declaration");
  EXPECT_EQ(g_items_alive, 0);
  ExpectError<ArgumentException>([&] { d.ToObject("{}", nullptr); }, "Can not deserialize the nil class");
  // The text reader does not accept the $numberLong wrapper as a value, not even under a name it
  // would otherwise skip, such as Other.
  ExpectError<JSONException>([&] { d.ToObject(R"({"Id":{"$numberLong":"5"}})", TFoo::StaticClass()); },
                             "JSON deserializer internal error");
  ExpectError<JSONException>([&] { d.ToObject(R"({"Other":{"$numberLong":"5"}})", TFoo::StaticClass()); },
                             "JSON deserializer internal error");

  std::unique_ptr<TSerializedList> list(d.ToObjectList(R"([{"A":1},{"A":2}])", TChild::StaticClass()));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(static_cast<TChild*>(list->Items(0))->A, 1);
  EXPECT_TRUE(list->OwnsObjects);
  // An empty array gives an empty list, not a null pointer.
  list.reset(d.ToObjectList("[]", TChild::StaticClass()));
  EXPECT_EQ(list->Count(), 0);
  // The reader is reused from call to call.
  std::unique_ptr<TObject> one(d.ToObject(R"({"A":1})", TChild::StaticClass()));
  std::unique_ptr<TObject> two(d.ToObject(R"({"A":2})", TChild::StaticClass()));
  EXPECT_EQ(static_cast<TChild*>(two.get())->A, 2);
}

TEST(JsonObjectMapping, TextDepth) {
  TTextToObjectDeserializer d;
  // Nesting this deep has to end in an ordinary JSON error; a reader that recursed without a limit
  // would exhaust the stack.
  const std::string arrays = "{\"Values\":" + std::string(100000, '[') + "}";
  ExpectError<JSONException>([&] { d.ToObject(arrays, TFoo::StaticClass()); }, "Invalid Array");
  std::string objects = "{";
  // The first level creates a TChild. That class has no property named Child, so the deeper levels
  // run through the skipping of unknown members. In the next text the outermost name is unknown
  // already.
  for (int i = 0; i < 100000; ++i) objects += "\"Child\":{";
  ExpectError<JSONException>([&] { d.ToObject(objects, TFoo::StaticClass()); }, "Invalid Object");
  std::string dropped = "{";
  for (int i = 0; i < 100000; ++i) dropped += "\"x\":{";
  ExpectError<JSONException>([&] { d.ToObject(dropped, TFoo::StaticClass()); }, "Invalid Object");
  // Within the limit the nesting is read.
  const std::string deep = "{\"Values\":" + std::string(500, '[') + "1" + std::string(500, ']') + "}";
  std::unique_ptr<TObject> foo(d.ToObject(deep, TFoo::StaticClass()));
  // Nested arrays are flattened into the property: 500 brackets around a single 1 give a vector
  // with one element.
  EXPECT_EQ(static_cast<TFoo*>(foo.get())->Values, (std::vector<int32_t>{1}));
  EXPECT_EQ(g_items_alive, 0);
}

TEST(JsonObjectMapping, TreeToObjectErrors) {
  TJSONToObjectDeserializer d;
  TCRJSONArray array(nullptr);
  // The same message comes as an ArgumentException here and as a JSONException from the text
  // reader, so callers cannot catch both under one of these types alone.
  ExpectError<ArgumentException>([&] { d.ToObject(&array, TFoo::StaticClass()); },
                                 "JSON is not an object declaration");
}

TEST(JsonObjectMapping, ToVariant) {
  TJSONToObjectDeserializer d;
  TJSONDeserializer tree;
  // The returned node is a temporary that lives until the end of the statement it is used in, long
  // enough for the call but not for anything kept afterwards.
  auto node = [&](std::string_view json) { return tree.FromText(json); };
  Variant v;

  d.ToVariant(v, node("5").get(), varDouble);
  EXPECT_EQ(v.VType(), varDouble);
  EXPECT_EQ(v.AsDouble(), 5);
  // A parsed number takes the kind asked for, but a small integer is widened: the variant reports
  // varInteger.
  d.ToVariant(v, node("5").get(), varSmallint);
  EXPECT_EQ(v.VType(), varInteger);
  d.ToVariant(v, node("-5000000000").get(), varInt64);
  EXPECT_EQ(v.VType(), varInt64);
  EXPECT_EQ(v.AsInt64(), -5000000000);
  d.ToVariant(v, node("true").get(), varBoolean);
  EXPECT_TRUE(v.AsBoolean());
  // An array asked for as a string gives its JSON text, written without the blank of the source.
  d.ToVariant(v, node("[1, 2]").get(), varString);
  EXPECT_EQ(v.VType(), varString);
  EXPECT_EQ(v.AsString(), "[1,2]");
  d.ToVariant(v, node("\"x\"").get(), varString);
  EXPECT_EQ(v.AsString(), "x");
  // With varEmpty no particular kind is asked for, and a string is expected: "x" gives a string,
  // while the number 1 is an error in the table below.
  d.ToVariant(v, node("\"x\"").get(), varEmpty);
  EXPECT_EQ(v.VType(), varString);
  d.ToVariant(v, node("\"2001-02-03T04:05:06\"").get(), varDate);
  EXPECT_EQ(v.VType(), varDate);
  EXPECT_EQ(v.AsDate(), EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));

  // A typed node decides the kind of the variant over the one asked for: this one gives varInteger
  // despite varInt64, the next gives varInt64 despite varUInt64, and the double gives varDouble
  // despite varCurrency.
  TCRJSONInt32 i32(nullptr);
  i32.Value = 7;
  d.ToVariant(v, &i32, varInt64);
  EXPECT_EQ(v.VType(), varInteger);
  EXPECT_EQ(v.AsInteger(), 7);
  TCRJSONInt64 i64(nullptr);
  i64.Value = 8;
  d.ToVariant(v, &i64, varUInt64);
  EXPECT_EQ(v.VType(), varInt64);
  TCRJSONDouble dbl(nullptr);
  dbl.Value = 0.5;
  d.ToVariant(v, &dbl, varCurrency);
  EXPECT_EQ(v.VType(), varDouble);
  TCRJSONDateTime dt(nullptr);
  dt.Value = 1.5;
  d.ToVariant(v, &dt, varDate);
  EXPECT_EQ(v.AsDate(), 1.5);

  // With varByRef a class is passed as well. A JSON null gives a null variant and creates no
  // object, as the count shows.
  d.ToVariant(v, node("null").get(), varByRef, TChild::StaticClass());
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(g_items_alive, 0);
  d.ToVariant(v, node("{\"a\":3}").get(), varByRef, TChild::StaticClass());
  EXPECT_EQ(v.VType(), varByRef);
  // The variant holds just the address of the new object, so the test takes it over here to have
  // it freed.
  std::unique_ptr<TChild> made(static_cast<TChild*>(v.RefPointer()));
  EXPECT_EQ(made->A, 3);

  struct Case {
    const char* json;
    TVarType kind;
    const char* message;
  };
  // Each message names the class of the node that was found and the class that the requested kind
  // needs. 1.5 is refused for an integer and not rounded, and 1 does not count as true.
  const Case errors[] = {
      {"\"x\"", varInteger, "Unexpected JSON token type 'TCRJSONString'. Expected a TCRJSONInt32 type"},
      {"1.5", varInteger, "Unexpected JSON token type 'TCRJSONNumber'. Expected a TCRJSONInt32 type"},
      {"\"x\"", varInt64, "Unexpected JSON token type 'TCRJSONString'. Expected a TCRJSONInt64 type"},
      {"true", varDouble, "Unexpected JSON token type 'TCRJSONBoolean'. Expected a TCRJSONDouble type"},
      {"1", varBoolean, "Unexpected JSON token type 'TCRJSONNumber'. Expected a TCRJSONBoolean type"},
      {"1", varNull, "Unexpected JSON token type 'TCRJSONNumber'. Expected a TCRJSONNull type"},
      {"\"soon\"", varDate, "Unexpected JSON token type 'TCRJSONString'. Expected a TCRJSONDateTime type"},
      {"[]", varByRef, "Unexpected JSON token type 'TCRJSONArray'. Expected a TCRJSONObject type"},
      {"1", varEmpty, "Unexpected JSON token type 'TCRJSONNumber'. Expected a TCRJSONString type"},
  };
  for (const Case& c : errors) {
    ExpectError<InvalidDataException>([&] { d.ToVariant(v, node(c.json).get(), c.kind, TChild::StaticClass()); },
                                      c.message);
  }
}

// A collection of items with published properties.
class TRow : public TCollectionItem {
  KESTRO_CLASS_META(TRow, TCollectionItem, TPublishedClassOf<TRow>)
 public:
  int32_t A = 0;
  static std::vector<TPropInfo> PublishedProperties() { return {FieldProp<&TRow::A>("A")}; }
};

class TTable : public TSerializedObject {
  KESTRO_PUBLISHED_CLASS(TTable, TSerializedObject)
 public:
  // The collection exists from the start and knows the class of its items, so rows can be read
  // into it with no preset. TFoo's Items, which starts as null, needs one.
  std::unique_ptr<TCollection> Rows = std::make_unique<TCollection>(TRow::StaticClass());
  static std::vector<TPropInfo> PublishedProperties() { return {FieldProp<&TTable::Rows>("Rows")}; }
};

TEST(JsonObjectMapping, CollectionItems) {
  TTextToObjectDeserializer d;
  std::unique_ptr<TObject> obj(d.ToObject(R"({"Rows":[{"A":1},{"A":2}]})", TTable::StaticClass()));
  const TCollection& rows = *static_cast<TTable*>(obj.get())->Rows;
  ASSERT_EQ(rows.Count(), 2);
  EXPECT_EQ(static_cast<TRow*>(rows.Items(1))->A, 2);
  // A row can also be made on its own, outside a table, and then belongs to no collection.
  std::unique_ptr<TObject> row(TCustomObjectDeserializer::CreateInstance(TRow::StaticClass()));
  EXPECT_EQ(static_cast<TRow*>(row.get())->Collection(), nullptr);
}

// What Python's json module writes is read into objects and written back; json.loads of
// our text must give the same values.
class TPyDoc : public TBase {
  KESTRO_PUBLISHED_CLASS(TPyDoc, TBase)
 public:
  double Price = 0;
  bool Flag = false;
  int64_t Big = 0;
  std::vector<int32_t> Values;
  std::vector<double> Doubles;
  std::unique_ptr<TStringList> Tags;
  std::unique_ptr<StringNullable> Note;
  std::unique_ptr<TChild> Child;
  static std::vector<TPropInfo> PublishedProperties() {
    return {FieldProp<&TPyDoc::Price>("Price"),  FieldProp<&TPyDoc::Flag>("Flag"),
            FieldProp<&TPyDoc::Big>("Big"),      FieldProp<&TPyDoc::Values>("Values"),
            FieldProp<&TPyDoc::Doubles>("Doubles"), FieldProp<&TPyDoc::Tags>("Tags"),
            FieldProp<&TPyDoc::Note>("Note"),    FieldProp<&TPyDoc::Child>("Child")};
  }
};

// Builds eight documents and writes them twice, one per line: once with non-ASCII characters
// escaped and once as UTF-8, 16 lines in all. For i = 0 that gives Id -3, the smallest 64-bit Big,
// empty Values and Tags, a null Note and a Child with A = 0.
constexpr char kPyDocs[] = R"PY(
import json, sys
texts = ["plain", "q\"uote", "back\\slash/", "tab\tnew\nline\r", "\x00\x01\x1f\x7f", "caf\u00e9 \u20ac",
         "\U0001F600", ""]
docs = []
for i, t in enumerate(texts):
    docs.append({"Id": i - 3, "Name": t, "Price": [0.1, 1e-7, 1.5e300, -2.5, 1/3, 123456789.125, 1e16, 0.0][i],
                 "Flag": i % 2 == 0, "Big": [-9223372036854775808, 9223372036854775807, 0, 5000000000][i % 4],
                 "Values": list(range(i)), "Doubles": [i / 7, -i * 1e20], "Tags": texts[:i],
                 "Note": None if i % 3 == 0 else t, "Child": None if i % 2 else {"A": -i}})
with open(sys.argv[1], "w", encoding="utf-8") as out:
    for ensure in (True, False):
        for d in docs:
            out.write(json.dumps(d, ensure_ascii=ensure) + "\n")
)PY";

// Compares parsed values, not text, so spacing and number format may differ. A null Child counts
// the same as a missing one; the default 0 in get keeps the two apart while deleting. zip stops at
// the shorter input, so the last line prints both counts.
constexpr char kPyCompare[] = R"PY(
import json, sys
src = [l for l in open(sys.argv[1], encoding="utf-8").read().split("\n") if l]
ours = [l for l in open(sys.argv[2], encoding="utf-8").read().split("\x1e") if l]
bad = 0
for a, b in zip(src, ours):
    expected = json.loads(a)
    if expected["Child"] is None:
        del expected["Child"]
    try:
        got = json.loads(b)
    except ValueError as e:
        got = None
    if got is not None and got.get("Child", 0) is None:
        del got["Child"]
    if got != expected:
        bad += 1
        print("DIFF", repr(a), repr(b))
print("compared", len(ours), "of", len(src), "bad", bad)
)PY";

TEST(JsonObjectMapping, RoundTripsThroughPythonJson) {
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("make.py"), sctest::Bytes(kPyDocs));
  sctest::WriteFile(dir.File("compare.py"), sctest::Bytes(kPyCompare));
  sctest::RunOk("/usr/bin/python3 " + dir.File("make.py") + " " + dir.File("src.txt"));
  const TBytes source = sctest::ReadFile(dir.File("src.txt"));
  std::istringstream lines(std::string(source.begin(), source.end()));
  TTextToObjectDeserializer text;
  TJSONDeserializer tree;
  TJSONToObjectDeserializer fromTree;
  TObjectSerializer serializer;
  std::string ours;
  int n = 0;
  // Each line is read in both forms, and the two objects must be written as the same text. That is
  // why just the first text needs to go on to Python.
  for (std::string line; std::getline(lines, line);) {
    std::unique_ptr<TObject> a(text.ToObject(line, TPyDoc::StaticClass()));
    std::unique_ptr<TCRJSONValue> node = tree.FromText(line);
    std::unique_ptr<TObject> b(fromTree.ToObject(node.get(), TPyDoc::StaticClass()));
    const AnsiString written = serializer.ObjectToJSON(a.get());
    EXPECT_EQ(serializer.ObjectToJSON(b.get()), written) << line;
    // The record separator keeps the documents apart for the second script, which splits our text
    // on it.
    ours += written + '\x1e';
    ++n;
  }
  sctest::WriteFile(dir.File("ours.txt"), sctest::Bytes(ours));
  const std::string result = sctest::RunOk("/usr/bin/python3 " + dir.File("compare.py") + " " + dir.File("src.txt") +
                                           " " + dir.File("ours.txt"));
  // Both counts matter: with n below 16 the script would still report no bad documents, but the
  // expected text would not be found.
  EXPECT_NE(result.find("compared " + std::to_string(n) + " of 16 bad 0"), std::string::npos) << result;
}

// Seeded mutations of a text that fills every kind of property, read by both
// deserializers and written again, in a child process: format and data errors are
// expected, faults are not.
int FuzzObjects(uint32_t seed, int rounds) {
  static const char kSeed[] =
      R"({"Id":5,"Name":"a\"b","Price":1.5,"Flag":true,"Color":1,"Big":-7,"Wide":"\u00e9","Born":"2001-02-03T04:05:06",)"
      R"("Values":[1,2],"Doubles":[0.5],"Bools":[true],"Longs":[3],"Dates":["2001-02-03T04:05:06"],"Counts":[1,2],)"
      R"("Count":4,"Text":null,"When":"2001-02-03T04:05:06","Ok":false,"Ints":[1,2],"Child":{"A":1},)"
      R"("Items":[{"A":2}],"Tags":["x"],"other":[{"z":[null]}]})";
  static const char* const kPieces[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "1.5", "\"x\"", "true",
                                        "{\"$numberLong\":\"1\"}", "-", "[[[["};
  std::mt19937 random(seed);
  TTextToObjectDeserializer text;
  TJSONDeserializer tree;
  TJSONToObjectDeserializer fromTree;
  TObjectSerializer serializer;
  int read = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts again from the whole seed, so changes do not pile up. The -1 leaves out
    // the terminating zero of the literal.
    TBytes data(kSeed, kSeed + sizeof kSeed - 1);
    sctest::Mutate(data, random);
    std::string json(data.begin(), data.end());
    // About half the rounds also insert a piece of JSON syntax at a random place. The check for an
    // empty text prevents a remainder by zero.
    if (random() % 2 == 0 && !json.empty()) json.insert(random() % json.size(), kPieces[random() % std::size(kPieces)]);
    // Without a list in place, the unchanged seed would already fail at Items, and the parts after
    // it would hardly be reached.
    g_foo_preset = [](TFoo& f) { f.Items = std::make_unique<TSerializedList>(TChild::StaticClass()); };
    try {
      std::unique_ptr<TObject> obj(text.ToObject(json, TFoo::StaticClass()));
      static_cast<TFoo*>(obj.get())->Texts.clear();
      serializer.ObjectToJSON(obj.get());
      ++read;
    } catch (const Exception&) {
    }
    // A try block of its own, so the tree form is read even when the text form has thrown. Just
    // the library's Exception is caught; any other type leaves the function and fails the test.
    try {
      std::unique_ptr<TCRJSONValue> node = tree.FromText(json);
      std::unique_ptr<TObject> obj(fromTree.ToObject(node.get(), TFoo::StaticClass()));
      ++read;
    } catch (const Exception&) {
    }
    g_foo_preset = nullptr;
  }
  return read;
}

// In the test's own process, which ends normally: the leak check at its exit covers the
// rounds too.
TEST(JsonObjectMapping, MutatedTextsNeverCrash) {
  // The fixed seed keeps the random generator's sequence the same from run to run. At least one
  // read has to succeed; otherwise the rounds would have tested nothing but early rejection.
  EXPECT_GE(FuzzObjects(20261227, 3000), 1);
  EXPECT_EQ(g_items_alive, 0);
}

}  // namespace
}  // namespace kestro
namespace kestro {
// Stands outside the unnamed namespace but in the same source file, so TFoo is still visible by
// its plain name.
TEST(JsonObjectMapping, EmptyObjectsAndBlanks) {
  TTextToObjectDeserializer d;
  // The members after {} and [] must still be read, so Id and Name are checked too. An empty array
  // for Items is accepted although no list exists; the "is not initialized" error comes when there
  // is an item to add.
  std::unique_ptr<TObject> o(d.ToObject(R"({"Child":{},"Id":5,"Items":[],"Name":"n"})", TFoo::StaticClass()));
  auto* f = static_cast<TFoo*>(o.get());
  EXPECT_EQ(f->Id, 5);
  EXPECT_EQ(f->Name, "n");
  EXPECT_NE(f->Child, nullptr);
  // Blanks before and after names, colons, commas and braces must not disturb the reading,
  // including the step from the nested object back to Id.
  std::unique_ptr<TObject> o2(d.ToObject(R"({ "Child" : { "A" : 1 } , "Id" : 6 })", TFoo::StaticClass()));
  EXPECT_EQ(static_cast<TFoo*>(o2.get())->Id, 6);
}
}

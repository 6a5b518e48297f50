// The JSON text writer: token sequences, escapes, numbers, the extended forms and CalcSize.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "platform/DateTime.h"
#include "platform/Numbers.h"
#include "secure/web/CRJson.h"
#include "secure/web/JsonTestUtils.h"

namespace kestro {
namespace {

// Checks the text TJSONTextWriter produces, call by call and through whole trees, and what it
// refuses to write. Written gives each sequence of calls a new writer and returns its text, so no
// state passes from one case to the next. Several tests collect their texts and hand them to
// Python in one go, expecting an empty list of refusals, which shows that the expected strings are
// themselves valid JSON. The remaining tests deal with reading doubles back, the stream beneath
// the writer, the size calculation and the abstract base.
std::string Written(const std::function<void(TJSONTextWriter&)>& calls) {
  TJSONTextWriter w;
  calls(w);
  return w.GetText();
}

// A comma comes out only between two values. One written after an opening bracket, before a
// closing one or directly after another comma leaves no trace, so callers can write a comma after
// each item without knowing whether more will follow.
TEST(JsonTextWriter, TokenSequences) {
  struct {
    const char* name;
    std::function<void(TJSONTextWriter&)> calls;
    const char* text;
  } cases[] = {
      {"object with trailing comma",
       [](TJSONTextWriter& w) {
         w.WriteObjectBegin(0);
         w.WriteComma();
         w.WriteAnsiString("a", false, false);
         w.WriteColon();
         w.WriteInt32(1);
         w.WriteComma();
         w.WriteObjectEnd();
       },
       "{\"a\":1}"},
      {"array with trailing comma",
       [](TJSONTextWriter& w) {
         w.WriteArrayBegin(0);
         w.WriteInt32(1);
         w.WriteComma();
         w.WriteArrayEnd();
       },
       "[1]"},
      {"empty array with a comma",
       [](TJSONTextWriter& w) {
         w.WriteArrayBegin(0);
         w.WriteComma();
         w.WriteArrayEnd();
       },
       "[]"},
      {"two members",
       [](TJSONTextWriter& w) {
         w.WriteObjectBegin(0);
         w.WriteString("a", false, false);
         w.WriteColon();
         w.WriteBoolean(true);
         w.WriteComma();
         w.WriteComma();
         w.WriteString("b", false, false);
         w.WriteColon();
         w.WriteNull();
         w.WriteObjectEnd();
       },
       "{\"a\":true,\"b\":null}"},
      {"int64", [](TJSONTextWriter& w) { w.WriteInt64(5, true); }, "{\"$numberLong\":\"5\"}"},
      {"int64 plain", [](TJSONTextWriter& w) { w.WriteInt64(5, false); }, "5"},
      {"int64 min", [](TJSONTextWriter& w) { w.WriteInt64(std::numeric_limits<int64_t>::min(), false); },
       "-9223372036854775808"},
      {"int32 negative", [](TJSONTextWriter& w) { w.WriteInt32(-42); }, "-42"},
      {"binary empty", [](TJSONTextWriter& w) { w.WriteBinary({}, 0); }, "{\"$binary\":\"\",\"$type\":\"0\"}"},
      {"binary 128", [](TJSONTextWriter& w) { w.WriteBinary({1, 2, 3}, 128); }, "{\"$binary\":\"AQID\",\"$type\":\"128\"}"},
      {"object id",
       [](TJSONTextWriter& w) { w.WriteObjectId({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); },
       "{\"$oid\":\"000102030405060708090A0B\"}"},
      {"date epoch", [](TJSONTextWriter& w) { w.WriteDateTime(EncodeDate(1970, 1, 1)); },
       "{\"$date\":\"1970-01-01 00:00:00.000\"}"},
      {"date", [](TJSONTextWriter& w) { w.WriteDateTime(EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10)); },
       "{\"$date\":\"2024-03-05 07:08:09.010\"}"},
      {"undefined", [](TJSONTextWriter& w) { w.WriteUndefined(); }, "{\"$undefined\":true}"},
      {"min key", [](TJSONTextWriter& w) { w.WriteMinKey(); }, "{\"$minKey\":1}"},
      {"max key", [](TJSONTextWriter& w) { w.WriteMaxKey(); }, "{\"$maxKey\":1}"},
      {"decimal", [](TJSONTextWriter& w) { w.WriteDecimal128("1.5"); }, "{\"$numberDecimal\":\"1.5\"}"},
      {"regex", [](TJSONTextWriter& w) { w.WriteRegex("a/b", "i"); }, "{\"$regex\":\"a\\/b\",\"$options\":\"i\"}"},
      {"timestamp",
       [](TJSONTextWriter& w) {
         // The parts are built with the timestamp as their parent and handed over, and the writer
         // receives the finished object. It has no separate calls for the two fields, unlike the
         // reader.
         TCRJSONTimestamp ts(nullptr);
         ts.SetTime(std::make_unique<TCRJSONInt32>(&ts, 1));
         ts.SetIncrement(std::make_unique<TCRJSONInt32>(&ts, 2));
         w.WriteTimestamp(ts);
       },
       "{\"$timestamp\":{\"t\":1,\"i\":2}}"},
      {"db pointer",
       [](TJSONTextWriter& w) {
         // This form is written in steps, and the order matters: the caller supplies the
         // collection name and the comma between the opening call and the id.
         w.WriteDBPointerBegin();
         w.WriteAnsiString("coll", true, false);
         w.WriteComma();
         w.WriteDBPointerIdBegin();
         w.WriteDBPointerId({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF});
         w.WriteDBPointerEnd();
       },
       "{\"$ref\":\"coll\",\"$id\":\"0000000000000000000000FF\"}"},
      {"number text", [](TJSONTextWriter& w) { w.WriteNumber("-3e+2", jtDouble); }, "-3e+2"},
      {"wide string", [](TJSONTextWriter& w) { w.WriteWideString(u"\u00e9\"", true, true); }, "\"\xC3\xA9\\\"\""},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    texts.push_back(Written(c.calls));
    EXPECT_EQ(texts.back(), c.text) << c.name;
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(texts), "");
}

TEST(JsonTextWriter, Escapes) {
  const std::string control = std::string("\x01\x1f\x7f", 3);
  struct {
    std::string value;
    bool escape;
    const char* text;
  } cases[] = {
      {"\b\t\n\f\r\"/\\", true, "\"\\b\\t\\n\\f\\r\\\"\\/\\\\\""},
      {control, true, "\"\\u0001\\u001F\x7f\""},
      {"a\"b/c", true, "\"a\\\"b\\/c\""},
      {"\xC3\xA9t\xC3\xA9", true, "\"\xC3\xA9t\xC3\xA9\""},
      // Names are written as given: escapes read from text stay, what would break the
      // string is escaped.
      {"a/b\\n\\u00e9", false, "\"a/b\\n\\u00e9\""},
      {"a\"b", false, "\"a\\\"b\""},
      {"a\\\"b", false, "\"a\\\"b\""},
      {"tab\there", false, "\"tab\\there\""},
      {"end\\", false, "\"end\\\\\""},
      {"odd\\q", false, "\"odd\\\\q\""},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    texts.push_back(Written([&](TJSONTextWriter& w) { w.WriteAnsiString(c.value, true, c.escape); }));
    EXPECT_EQ(texts.back(), c.text) << c.value;
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(texts), "");
}

TEST(JsonTextWriter, TextThatIsNotUtf8IsRefused) {
  // In order: bytes that UTF-8 never uses, an encoded surrogate, a slash in an overlong two-byte
  // form, a character cut off before its third byte, and a continuation byte with nothing in front
  // of it.
  const char* cases[] = {"ok\xff\xfe", "\xed\xa0\x80", "\xc0\xaf", "cut \xe2\x82", "\x80"};
  for (const char* text : cases) {
    for (bool escape : {true, false}) {
      ExpectError<JSONException>([&] { Written([&](TJSONTextWriter& w) { w.WriteAnsiString(text, true, escape); }); },
                                 "Invalid String");
    }
  }
  // A tree's string and name alike.
  TJSONSerializer serializer;
  // The bad byte is in the value here and in the name below, as the two are written with different
  // escape settings.
  auto value = jsontest::One("a", std::make_unique<TCRJSONAnsiString>(nullptr, "x\xff"));
  ExpectError<JSONException>([&] { serializer.ToText(value.get()); }, "Invalid String");
  auto name = jsontest::One("\xff", std::make_unique<TCRJSONNull>(nullptr));
  ExpectError<JSONException>([&] { serializer.ToText(name.get()); }, "Invalid String");
}

TEST(JsonTextWriter, NumberTextsThatAreNotJsonNumbersAreRefused) {
  const char* good[] = {"0", "-0", "12", "-3e+2", "1.5", "1E5", "0.25e-10", "12345678901234567890123"};
  std::vector<std::string> texts;
  for (const char* text : good) {
    // The kind given does not change the text: 1.5 passed as jtInt32 comes out as 1.5. What counts
    // is that the text follows the JSON grammar for numbers.
    texts.push_back(Written([&](TJSONTextWriter& w) { w.WriteNumber(text, jtInt32); }));
    EXPECT_EQ(texts.back(), text);
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(texts), "");
  // JSON allows no plus sign, no leading zero, and no point without digits on both sides. NaN and
  // Infinity are refused too, although the reader reports them as numbers, so such a token cannot
  // simply be passed on.
  const char* bad[] = {"", "+1", "01", "1e", "0x10", "NaN", "Infinity", "--1", "1.5x", "1 000", "1.", ".5", "-"};
  for (const char* text : bad) {
    ExpectError<JSONException>([&] { Written([&](TJSONTextWriter& w) { w.WriteNumber(text, jtDouble); }); },
                               "Invalid Number");
  }
}

// Whole values keep a point, as in 3.0, because the reader judges by spelling and would take 3 for
// an integer. The exponent form starts at 1E15 upwards and is used for 1E-6, while 0.00001 is
// still fixed. The text ending in 66E17 differs from the literal in its last digit, but doubles
// are 16 apart at that size, so both name the same one.
TEST(JsonTextWriter, Doubles) {
  struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1e15, "1E15"},
      {1e14, "100000000000000.0"},
      {1e-6, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {0.00001, "0.00001"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {3.0, "3.0"},
      {-7.0, "-7.0"},
      {1.0 / 3, "0.3333333333333333"},
      {100, "100.0"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {1e20, "1E20"},
      {1.2345678901234567e17, "1.2345678901234566E17"},
      {123456.789, "123456.789"},
      {5e-324, "5E-324"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
      {std::numeric_limits<double>::quiet_NaN(), "{\"$numberDouble\":\"NaN\"}"},
      {std::numeric_limits<double>::infinity(), "{\"$numberDouble\":\"Infinity\"}"},
      {-std::numeric_limits<double>::infinity(), "{\"$numberDouble\":\"-Infinity\"}"},
  };
  std::vector<std::string> texts;
  TJSONDeserializer reader;
  for (const auto& c : cases) {
    texts.push_back(Written([&](TJSONTextWriter& w) { w.WriteDouble(c.value); }));
    EXPECT_EQ(texts.back(), c.text) << c.text;
    // Each text reads back as a double of the same value and sign.
    std::unique_ptr<TCRJSONValue> back = reader.FromText(texts.back());
    double value = 0;
    // A finite double comes back as a number that keeps its text, which has to be converted with
    // JSON's own settings so that the point is the decimal separator. The three special values
    // come back as a TCRJSONDouble.
    if (auto* number = dynamic_cast<TCRJSONNumber*>(back.get())) {
      EXPECT_EQ(number->NumberType, jtDouble) << c.text;
      value = StrToFloat(number->GetAsAnsiString(), JSONFormatSettings());
    } else if (auto* d = dynamic_cast<TCRJSONDouble*>(back.get())) {
      value = d->Value;
    } else {
      ADD_FAILURE() << c.text;
    }
    // NaN is unequal even to itself, so it needs its own check. The sign is compared separately
    // below because -0.0 equals 0.0.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << c.text;
    } else {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    }
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(texts), "");
}

TEST(JsonTextWriter, ResetEmptiesAndTheStreamIsTheCallers) {
  TJSONTextWriter w;
  w.WriteInt32(12);
  EXPECT_EQ(w.GetText(), "12");
  w.Reset();
  EXPECT_EQ(w.GetText(), "");
  EXPECT_EQ(w.LastTag(), jtNone);

  TMemoryStream mine;
  {
    // A writer given a stream does not own it. The inner block ends the writer's life first, so
    // the size check afterwards, 4 for null, proves that the stream was left intact.
    TJSONTextWriter over(&mine);
    EXPECT_FALSE(over.OwnsStream());
    over.WriteNull();
  }
  EXPECT_EQ(mine.GetSize(), 4);  // still alive after the writer
}

// A stream that takes at most a few bytes per write.
class TShortStream : public TMemoryStream {
 public:
  // Reports the number of bytes really taken, as a stream may, so a caller asking for more than 2
  // has to notice the shortfall from the result.
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, count > 2 ? 2 : count);
  }
};

TEST(JsonTextWriter, AShortWriteRaises) {
  TShortStream stream;
  TJSONTextWriter w(&stream);
  // A single byte fits within the limit and passes; the longer string that follows does not, and
  // must raise an error instead of losing its end.
  w.WriteInt32(1);
  ExpectError<EWriteError>([&] { w.WriteAnsiString("long text", true, true); }, "Stream write error");
}

TEST(JsonTextWriter, CalcSize) {
  TCRJSONObject empty(nullptr);
  // Two bytes for the braces. The one-member object further down needs 7: two braces, three for
  // the quoted name, the colon and the digit.
  EXPECT_EQ(TJSONTextWriter::CalcSize(&empty), 2);

  TCRJSONObject object(nullptr);
  auto pair = std::make_unique<TCRJSONPair>(&object, "a");
  pair->SetValue(std::make_unique<TCRJSONNumber>(nullptr, "1", jtInt32));
  object.AddPair(std::move(pair));
  auto array = std::make_unique<TCRJSONArray>(nullptr);
  array->AddElement(std::make_unique<TCRJSONInt64>(nullptr, 5));
  array->AddElement(std::make_unique<TCRJSONDouble>(nullptr, 0.25));
  array->AddElement(std::make_unique<TCRJSONBoolean>(nullptr));
  // The first pair was moved into the object, so the variable is free to hold the second.
  pair = std::make_unique<TCRJSONPair>(&object, "b");
  pair->SetValue(std::move(array));
  object.AddPair(std::move(pair));
  TStringList paths;
  const int32_t size = TJSONTextWriter::CalcSize(&object, &paths);
  TJSONSerializer serializer;
  // The size calculated without writing must match the length really written, here over a number,
  // an extended int64, a double and a boolean. The five paths match the two members and the three
  // array elements.
  EXPECT_EQ(size, static_cast<int32_t>(serializer.ToText(&object).size()));
  EXPECT_EQ(paths.Count(), 5);

  TCRJSONObject one(nullptr);
  pair = std::make_unique<TCRJSONPair>(&one, "a");
  pair->SetValue(std::make_unique<TCRJSONNumber>(nullptr, "1", jtInt32));
  one.AddPair(std::move(pair));
  EXPECT_EQ(TJSONTextWriter::CalcSize(&one), 7);

  TCRJSONBytes bytes(nullptr);
  // A value with no place in the size calculation raises an error naming its tag, so no wrong size
  // is returned.
  ExpectError<Exception>([&] { TJSONTextWriter::CalcSize(&bytes); },
                         "Internal error in TJSONTextWriter.CalcSize.\r\nInvalid Value.Tag: 23");
}

TEST(JsonTextWriter, TheInterfaceIsAbstract) {
  TCustomJSONWriter base;
  // In the base class these two calls do nothing, even with a null value, so a writer need not
  // override them. WriteNull and Reset raise an error until a derived class supplies them.
  base.WriteTag(nullptr);
  base.WriteElementIndex(0);
  EXPECT_THROW(base.WriteNull(), EAbstractError);
  EXPECT_THROW(base.Reset(), EAbstractError);
}

}  // namespace
}  // namespace kestro

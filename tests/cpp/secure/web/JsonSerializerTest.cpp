// Trees to JSON text and back: the serializer's text and the deserializer's trees.
#include <gtest/gtest.h>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/web/CRJson.h"
#include "secure/web/JsonTestUtils.h"

namespace kestro {
namespace {

using jsontest::Member;

// Builds trees by hand and compares their text character by character, so no reader takes part. A
// failure here is therefore the writer's, not the deserializer's.
TEST(JsonSerializer, ToText) {
  TJSONSerializer serializer;
  TCRJSONObject object(nullptr);
  // The quote inside the value must come out escaped as \", while the number below is written
  // without quotes.
  object.AddPair(Member(&object, "a", std::make_unique<TCRJSONAnsiString>(nullptr, "x\"y")));
  object.AddPair(Member(&object, "b", std::make_unique<TCRJSONNumber>(nullptr, "1", jtInt32)));
  EXPECT_EQ(serializer.ToText(&object), "{\"a\":\"x\\\"y\",\"b\":1}");
  TCustomJSONWriter* writer = serializer.Writer();
  EXPECT_EQ(serializer.ToText(&object), "{\"a\":\"x\\\"y\",\"b\":1}");
  EXPECT_EQ(serializer.Writer(), writer);  // one writer for both calls

  // At the root, a pair, raw bytes or a null pointer gives an empty text and no exception. Further
  // down, the same pair and bytes raise an error once they sit inside an object or array.
  TCRJSONPair pair(nullptr, "p");
  TCRJSONBytes bytes(nullptr);
  EXPECT_EQ(serializer.ToText(&pair), "");
  EXPECT_EQ(serializer.ToText(&bytes), "");
  EXPECT_EQ(serializer.ToText(nullptr), "");
  // A 64-bit integer is written in a $numberLong wrapper with its digits as a string. The 32-bit 1
  // in the code scope below is written as a bare number.
  TCRJSONInt64 five(nullptr, 5);
  EXPECT_EQ(five.GetAsString(), "{\"$numberLong\":\"5\"}");

  TCRJSONDBPointer pointer(nullptr);
  pointer.SetRef(std::make_unique<TCRJSONAnsiString>(&pointer, "db/coll"));
  auto id = std::make_unique<TCRJSONObjectId>(&pointer);
  // Each of the twelve bytes becomes two upper-case hex digits, leading zero included: 0xAB gives
  // AB and 10 gives 0A.
  id->SetValue({0xAB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  pointer.SetId(std::move(id));
  EXPECT_EQ(pointer.GetAsString(), "{\"$ref\":\"db/coll\",\"$id\":\"AB0102030405060708090A0B\"}");

  TCRJSONJavaScopeCode code(nullptr);
  code.SetCode(std::make_unique<TCRJSONAnsiString>(&code, "f(\"x\")"));
  auto scope = std::make_unique<TCRJSONObject>(&code);
  scope->AddPair(Member(scope.get(), "x", std::make_unique<TCRJSONInt32>(nullptr, 1)));
  code.SetScope(std::move(scope));
  EXPECT_EQ(code.GetAsString(), "{\"$code\":\"f(\\\"x\\\")\",\"$scope\":{\"x\":1}}");

  TCRJSONRegex regex(nullptr);
  // The slash in the pattern is written as \/, an escape JSON permits, so a parser still gets
  // ^a/b$ back.
  regex.SetPattern(std::make_unique<TCRJSONAnsiString>(&regex, "^a/b$"));
  regex.SetOptions(std::make_unique<TCRJSONAnsiString>(&regex, "im"));
  EXPECT_EQ(regex.GetAsString(), "{\"$regex\":\"^a\\/b$\",\"$options\":\"im\"}");

  // A member or element without a text form is refused: a colon or comma with nothing after
  // it is no JSON.
  TCRJSONObject holder(nullptr);
  holder.AddPair(Member(&holder, "raw", std::make_unique<TCRJSONBytes>(nullptr)));
  ExpectError<Exception>([&] { holder.GetAsString(); },
                         "Internal error in TJSONSerializer.WriteValue.\r\nInvalid Value.Tag: 23");
  TCRJSONArray list(nullptr);
  list.AddElement(std::make_unique<TCRJSONPair>(nullptr, "p"));
  ExpectError<Exception>([&] { list.GetAsString(); },
                         "Internal error in TJSONSerializer.WriteValue.\r\nInvalid Value.Tag: " +
                             std::to_string(static_cast<int>(jtPair)));

  TMemoryStream stream;
  // Leaves old content in the stream with the position behind it. The text must take its place:
  // {"$numberLong":"5"} is 19 bytes, and appending it to the three old ones would give 22.
  stream.WriteBuffer("old", 3);
  serializer.ToTextStream(&five, &stream);
  EXPECT_EQ(stream.GetSize(), 19);
  // Has a second, independent JSON parser accept the same texts, which the comparisons with
  // literals above can't show. An empty answer means that none was refused.
  EXPECT_EQ(jsontest::PythonJsonRefusals({serializer.ToText(&object), five.GetAsString(), pointer.GetAsString(),
                                          code.GetAsString(), regex.GetAsString()}),
            "");
}

// Pins which node class and number type a piece of text becomes. Empty text gives a null tree, not
// an error, so callers have to test the result before using it.
TEST(JsonSerializer, FromTextShapes) {
  TJSONDeserializer d;
  EXPECT_EQ(d.FromText(""), nullptr);

  auto array = d.FromText("[1,2]");
  ASSERT_EQ(array->Tag(), jtArray);
  // This reference points into the array node, so the unique_ptr above must stay alive as long as
  // the elements are used.
  const auto& elements = static_cast<TCRJSONArray*>(array.get())->Elements();
  ASSERT_EQ(elements.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(elements.Items(i)->Tag(), jtNumber);
    EXPECT_EQ(static_cast<TCRJSONNumber*>(elements.Items(i))->NumberType, jtInt32);
    // An element's path is its index in the array, here "0" and then "1".
    EXPECT_EQ(elements.Items(i)->Path(), std::to_string(i));
  }
  // The raw pointer from get() is valid only because the temporary tree lives until the end of the
  // full expression. Keeping that pointer in a variable would leave it dangling on the next line.
  EXPECT_EQ(static_cast<TCRJSONNumber*>(d.FromText("1.5").get())->NumberType, jtDouble);
  // Empty slots between commas are dropped and not filled with nulls: [1,,2] has two elements and
  // [,] has none.
  EXPECT_EQ(static_cast<TCRJSONArray*>(d.FromText("[1,,2]").get())->Elements().Count(), 2);
  EXPECT_EQ(static_cast<TCRJSONArray*>(d.FromText("[,]").get())->Elements().Count(), 0);

  auto oid = d.FromText("{\"$oid\":\"000102030405060708090a0b\"}");
  ASSERT_EQ(oid->Tag(), jtObjectId);
  // The size equals the 24 hex digits, not the 12 bytes they stand for. The decimal below reports
  // 16, the byte width of a decimal128, although its text has three characters.
  EXPECT_EQ(oid->Size(), 24);
  auto dec = d.FromText("{\"$numberDecimal\":\"1.5\"}");
  ASSERT_EQ(dec->Tag(), jtDecimal128);
  EXPECT_EQ(static_cast<TCRJSONDecimal128*>(dec.get())->GetValue(), "1.5");
  EXPECT_EQ(dec->Size(), 16);

  // The requested string type decides the class of member names as well as string values. GetValue
  // on the common base class returns "v" for both.
  for (TJSONStringType type : {jsAnsiString, jsWideString}) {
    auto object = d.FromText("{\"k\":\"v\"}", nullptr, type);
    const TCRJSONPair* pair = static_cast<TCRJSONObject*>(object.get())->Pairs().Items(0);
    const bool wide = type == jsWideString;
    EXPECT_EQ(IsA<TCRJSONWideString>(pair->Name()), wide);
    EXPECT_EQ(IsA<TCRJSONWideString>(pair->Value()), wide);
    EXPECT_EQ(IsA<TCRJSONAnsiString>(pair->Value()), !wide);
    EXPECT_EQ(static_cast<TCRJSONString*>(pair->Value())->GetValue(), "v");
  }
}

// The output must equal the input byte for byte, so a text added here has to use the writer's own
// spelling: no spaces, upper-case hex digits in ids, and the binary $type as a quoted decimal
// number. The loop also looks up the members f and i, which every added text must therefore
// contain.
TEST(JsonSerializer, EveryKindRoundTripsThroughText) {
  const char* texts[] = {
      "{\"a\":{\"$oid\":\"000102030405060708090A0B\"},\"b\":{\"$numberLong\":\"-7\"},"
      "\"c\":{\"$date\":\"2024-03-05 07:08:09.010\"},\"d\":{\"$regex\":\"a\\\\.b\",\"$options\":\"i\"},"
      "\"e\":{\"$timestamp\":{\"t\":1,\"i\":2}},\"f\":{\"$binary\":\"AQID\",\"$type\":\"128\"},"
      "\"g\":{\"$undefined\":true},\"h\":{\"$code\":\"x()\"},\"i\":{\"$code\":\"y\",\"$scope\":{\"v\":[1]}},"
      "\"j\":{\"$minKey\":1},\"k\":{\"$maxKey\":1},\"l\":{\"$ref\":\"c\",\"$id\":\"0000000000000000000000FF\"},"
      "\"m\":{\"$numberDecimal\":\"-0.001\"},\"n\":[true,false,null,\"s\",1.25,-3]}",
  };
  TJSONDeserializer d;
  TJSONSerializer s;
  std::vector<std::string> written;
  for (const char* text : texts) {
    auto tree = d.FromText(text);
    ASSERT_TRUE(tree);
    written.push_back(s.ToText(tree.get()));
    EXPECT_EQ(written.back(), text);
    EXPECT_EQ(static_cast<TCRJSONBinary*>(FindByPath(tree.get(), "f"))->Subtype()->Value, 128);
    // Parts of a wrapper are reached by plain names such as binary and scope, without the dollar
    // sign of the text. The four base64 characters decode to three bytes.
    EXPECT_EQ(FindByPath(tree.get(), "f.binary")->Size(), 3);
    EXPECT_EQ(FindByPath(tree.get(), "i.scope.v.0")->Tag(), jtNumber);
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(written), "");
}

// The expected message names the innermost construct that could not be read. A short $oid inside
// an object gives "Invalid ObjectId", not "Invalid Object", and a $numberDecimal wrapper without
// its closing brace is reported as a Decimal128.
TEST(JsonSerializer, FromTextErrors) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"a\":}", "Invalid value"},
      {"{\"a\":", "Invalid value"},
      {"{\"a\":1", "Invalid Object"},
      {"{\"a\" 1}", "Invalid Object"},
      {"{\"a\":1]", "Invalid Object"},
      {"[1,", "Invalid Array"},
      {"[1}", "Invalid Array"},
      {"{\"a\":{\"$oid\":\"0001\"}}", "Invalid ObjectId"},
      {"{\"a\":{\"$numberLong\":5}}", "Invalid Int64"},
      {"{\"$binary\":\"AQID\",\"$type\":0}", "Invalid Binary"},
      {"{\"$timestamp\":{\"t\":-1,\"i\":2}}", "Invalid TimeStamp"},
      {"{\"$regex\":\"a\" \"$options\":\"i\"}", "Invalid Regex"},
      {"{\"$ref\":\"c\" \"$id\":\"0000000000000000000000FF\"}", "Invalid DBPointer"},
      {"{\"$numberDecimal\":\"1\"", "Invalid Decimal128"},
      {"{\"$undefined\" true}", "Invalid Undefined"},
      {"{\"$maxkey\" 1}", "Invalid Key"},
      {"{\"$code\":\"x\",\"$scope\":1}", "Invalid JavaScript"},
  };
  // One deserializer serves the whole table, so each case after the first also runs on an instance
  // that has just failed.
  TJSONDeserializer d;
  for (const auto& c : cases) {
    ExpectError<JSONException>([&] { d.FromText(c.text); }, c.message);
  }
  // The reader is usable again after a failure.
  EXPECT_EQ(d.FromText("[3]")->GetAsString(), "[3]");
}


// What the reader lets pass must come out as the same data, or be refused.
TEST(JsonSerializer, WholeTextsReadWithoutLoss) {
  // Three outcomes are encoded: a message means the text is refused, two null pointers mean a null
  // tree, and otherwise the tree must be written back as given. Accepted numbers keep their source
  // spelling, so 1E5 stays 1E5 and the 23-digit integer loses no digit.
  struct {
    std::string text;
    const char* written;  // the tree written back, or nullptr for an error
    const char* message;
  } cases[] = {
      // A byte order mark is no part of the document.
      {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}", nullptr},
      {"\xEF\xBB\xBF [true]", "[true]", nullptr},
      {"\xEF\xBB\xBF", nullptr, nullptr},
      // The leniencies that lose nothing.
      {"{a:1,}", "{\"a\":1}", nullptr},
      {"[1,2,]", "[1,2]", nullptr},
      {"[1] // note", "[1]", nullptr},
      {"[1] /* note */ ", "[1]", nullptr},
      // The empty name is a name.
      {"{\"\":0}", "{\"\":0}", nullptr},
      {"{\"x\":{\"\":\"\"},\"\":[]}", "{\"x\":{\"\":\"\"},\"\":[]}", nullptr},
      // Numbers as JSON has them.
      {"[-0,0.5,-3e+2,1E5,12345678901234567890123]", "[-0,0.5,-3e+2,1E5,12345678901234567890123]", nullptr},
      {"[+1]", nullptr, "Invalid Number"},
      {"[01]", nullptr, "Invalid Number"},
      {"[1e]", nullptr, "Invalid Number"},
      {"[0x10]", nullptr, "Invalid Number"},
      {"[NaN]", nullptr, "Invalid Number"},
      {"[-Infinity]", nullptr, "Invalid Number"},
      {"[--1]", nullptr, "Invalid Number"},
      {"[1.5x]", nullptr, "Invalid Number"},
      {"[1 000]", nullptr, "Invalid Number"},
      {"{\"a\":1.}", nullptr, "Invalid Number"},
      {"-", nullptr, "Invalid Number"},
      // One value per text.
      {"[1] [2]", nullptr, "Invalid text after the value"},
      {"{\"a\":1}x", nullptr, "Invalid text after the value"},
      {"[1]]", nullptr, "Invalid text after the value"},
      {"{\"a\":1}}", nullptr, "Invalid text after the value"},
      {"1 2", nullptr, "Invalid text after the value"},
      {"\"a\" \"b\"", nullptr, "Invalid text after the value"},
      {"]", nullptr, "Invalid value"},
      {",", nullptr, "Invalid value"},
      // Strings are UTF-8.
      {"[\"ok\xff\xfe\"]", nullptr, "Invalid String"},
      {"[\"\xed\xa0\x80\"]", nullptr, "Invalid String"},
      {"[\"\xc0\xaf\"]", nullptr, "Invalid String"},
      {"{\"n\xff\":1}", nullptr, "Invalid String"},
      {"[\"caf\xc3\xa9\"]", "[\"caf\xc3\xa9\"]", nullptr},
  };
  std::vector<std::string> written;
  // Both string types must give the same results, so text held in wide strings has to return to
  // the same UTF-8 bytes, as the accented letter in the last case checks.
  for (TJSONStringType type : {jsAnsiString, jsWideString}) {
    TJSONDeserializer d;
    TJSONSerializer s;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      // The message has to be tested first. Refused texts have a null written field too, and would
      // otherwise be taken for the case that yields a null tree.
      if (c.message != nullptr) {
        ExpectError<JSONException>([&] { d.FromText(c.text, nullptr, type); }, c.message);
        continue;
      }
      std::unique_ptr<TCRJSONValue> tree = d.FromText(c.text, nullptr, type);
      if (c.written == nullptr) {
        EXPECT_EQ(tree, nullptr);
        continue;
      }
      // A failed ASSERT leaves the test function, so the calls below never see a null tree.
      ASSERT_TRUE(tree);
      written.push_back(s.ToText(tree.get()));
      EXPECT_EQ(written.back(), c.written);
    }
  }
  EXPECT_EQ(jsontest::PythonJsonRefusals(written), "");

  // A stream is read as a whole text too, its byte order mark skipped and positions kept.
  TMemoryStream stream;
  const std::string text = "\xEF\xBB\xBF{\"a\":[1]}";
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Writing left the position at the end, and the reader would find nothing from there.
  stream.SetPosition(0);
  TJSONDeserializer d;
  std::unique_ptr<TCRJSONValue> tree = d.FromStream(&stream);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->GetAsString(), "{\"a\":[1]}");
  // Positions count from the start of the stream, not of the document: the mark takes bytes 0 to
  // 2, the brace is at 3, and the end is 12, the full size.
  EXPECT_EQ(tree->StartPos, 3);
  EXPECT_EQ(tree->EndPos, static_cast<int64_t>(text.size()));
  stream.SetPosition(0);
  stream.WriteBuffer("[1] 2", 5);
  // Cuts off the rest of the earlier 12 bytes. Without it, seven old bytes would follow the new
  // text and the test would no longer be about the lone 2.
  stream.SetSize(5);
  stream.SetPosition(0);
  ExpectError<JSONException>([&] { d.FromStream(&stream); }, "Invalid text after the value");
}

TEST(JsonSerializer, ReadingDetails) {
  int data = 0;
  TJSONDeserializer d;
  const std::string text =
      "{\"o\":{\"r\":{\"$regex\":\"a\",\"$options\":\"\"}},\"t\":{\"$timestamp\":{\"t\":1,\"i\":2}},"
      "\"a\":[{\"$ref\":\"c\",\"$id\":\"0000000000000000000000FF\"}],\"s\":\"x\"}";
  auto tree = d.FromText(text, &data);
  ASSERT_TRUE(tree);
  // The reader outlives the FromText call, which lets the stream recorded in the nodes be compared
  // with the reader's own.
  auto* reader = static_cast<TJSONStreamReader*>(d.Reader());
  EXPECT_TRUE(d.OwnsReader());
  // Objects, arrays and wrappers record their stream and a non-empty range. The plain string s
  // further down has no source stream.
  for (const char* path : {"o", "o.r", "t", "a", "a.0"}) {
    const TCRJSONValue* node = FindByPath(tree.get(), path);
    ASSERT_NE(node, nullptr) << path;
    EXPECT_EQ(node->SourceStream, reader->Stream()) << path;
    EXPECT_LT(node->StartPos, node->EndPos) << path;
  }
  EXPECT_EQ(tree->StartPos, 0);
  EXPECT_EQ(tree->EndPos, static_cast<int64_t>(text.size()));
  const TCRJSONPair* first = static_cast<TCRJSONObject*>(tree.get())->Pairs().Items(0);
  EXPECT_EQ(first->SourceStream, reader->Stream());
  // The pair begins at the opening quote of its name, one byte after the brace at 0.
  EXPECT_EQ(first->StartPos, 1);
  EXPECT_EQ(FindByPath(tree.get(), "s")->SourceStream, nullptr);
  EXPECT_EQ(tree->UserData, &data);
  EXPECT_EQ(FindByPath(tree.get(), "o")->UserData, &data);
  EXPECT_EQ(FindByPath(tree.get(), "s")->UserData, &data);  // from its parents

  // A caller's reader is read on from where it stands, neither started nor ended.
  TJSONTextReader own;
  // Holds three values in a row, which FromText would refuse. The first is skipped by hand,
  // FromReader takes the second, and the third must still be there to read.
  own.SetText("[10] {\"b\":2} [3]");
  own.BeginRead();
  ASSERT_EQ(own.ReadTag(), jtArray);
  own.SkipValue();
  auto second = d.FromReader(&own);
  // The reader is a local variable here, so the deserializer may use it but must not own it.
  EXPECT_FALSE(d.OwnsReader());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetAsString(), "{\"b\":2}");
  EXPECT_EQ(own.ReadTag(), jtArray);  // still open
  own.EndRead();
  // The next text gets a reader of the deserializer's own again.
  EXPECT_EQ(d.FromText("[4]")->GetAsString(), "[4]");
  EXPECT_TRUE(d.OwnsReader());
  // The caller's reader is still alive at this point, so a different address proves that another
  // reader is in use.
  EXPECT_NE(d.Reader(), &own);
}

TEST(JsonSerializer, DeepTextIsRefusedWithoutExhaustingTheStack) {
  TJSONDeserializer d;
  // These brackets are never closed, which is an error by itself. The exact limit is pinned by the
  // balanced texts at the end of the test.
  ExpectError<JSONException>([&] { d.FromText(std::string(100000, '[')); }, "Invalid Array");
  ExpectError<JSONException>(
      [&] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += "{\"a\":";
        d.FromText(text);
      },
      "Invalid Object");
  // 512 levels are read.
  std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_EQ(d.FromText(ok)->GetAsString(), ok);
  // One more pair makes 513 levels. The text is well formed, so only its depth can be the reason
  // for refusing it.
  ExpectError<JSONException>([&] { d.FromText("[" + ok + "]"); }, "Invalid Array");
}

}  // namespace
}  // namespace kestro

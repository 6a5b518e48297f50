// BSON: the bytes written for trees, the reader's tokens, damaged documents and round trips.
#include <gtest/gtest.h>

#include <cmath>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "platform/DateTime.h"
#include "secure/web/CRJson.h"
#include "secure/web/JsonTestUtils.h"

namespace kestro {
namespace {

using sctest::FromHex;
using sctest::Hex;

using namespace jsontest;

// Trees are compared as hex text, so an expected value can be read byte by byte against the BSON
// layout.
std::string Bson(TCRJSONValue* tree) { return ToBsonHex(tree); }

// Strings become ansi nodes unless a caller asks otherwise; RoundTrip passes jsWideString to read
// the same bytes into wide nodes.
std::unique_ptr<TCRJSONValue> FromBson(const std::string& hex, TJSONStringType type = jsAnsiString) {
  return FromBsonHex(hex, type);
}

// Expected bytes are spelled out for whole documents first, then for one element of each kind.
// CalcSize is checked beside them because a document starts with its own length, which must be
// known before its contents are written.
TEST(JsonBson, BytesOfTrees) {
  // The smallest document is five bytes: a little-endian length that counts itself (05 00 00 00)
  // and the closing 00.
  TCRJSONObject empty(nullptr);
  EXPECT_EQ(Bson(&empty), "0500000000");

  // The length 0c is 12: four length bytes, the type byte 10, the name "a" with its 00, four bytes
  // of int32 and the closing 00.
  auto number = One("a", std::make_unique<TCRJSONNumber>(nullptr, "1", jtInt32));
  EXPECT_EQ(Bson(number.get()), "0c0000001061000100000000");
  EXPECT_EQ(TJSONBinaryWriter::CalcSize(number.get()), 12);

  // The string's own length is 2 for the one character "x", because it counts the 00 after the
  // text.
  auto string = One("a", std::make_unique<TCRJSONAnsiString>(nullptr, "x"));
  EXPECT_EQ(Bson(string.get()), "0e00000002610002000000780000");

  // An array is written as a document whose names are the indexes, here 30 00 for "0". The inner
  // document takes 4 + 1 + 2 + 4 + 2 + 1 = 14 bytes (0e), the outer one 4 + 1 + 2 + 14 + 1 = 22
  // (16).
  auto array = std::make_unique<TCRJSONArray>(nullptr);
  array->AddElement(std::make_unique<TCRJSONWideString>(nullptr, "x"));
  // The array moves into the tree on the next line; this plain pointer stays usable because only
  // the ownership moves, not the node.
  TCRJSONArray* inner = array.get();
  auto nested = One("a", std::move(array));
  EXPECT_EQ(Bson(nested.get()), "16000000046100" "0e00000002300002000000780000" "00");
  EXPECT_EQ(inner->Size(), 14);

  struct {
    // Each row holds a function that makes the node, since the tree built in the loop takes
    // ownership of it.
    std::function<std::unique_ptr<TCRJSONValue>()> value;
    // The rows show where the written type departs from the declared one: 4294967296 and
    // -2147483649 do not fit 32 bits, so an Int32 number goes out as type 12, and a jtString
    // number "7" goes out as an int32. A date is milliseconds from 1970, so one second is e8 03
    // (1000). A timestamp puts its increment before its time, and of the binary subtype 0x180 only
    // the low byte 80 is written.
    const char* element;  // type byte, "61 00", value
  } cases[] = {
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "5", jtInt64); }, "1261000500000000000000"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "1.5", jtDouble); }, "016100000000000000f83f"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "4294967296", jtInt32); }, "1261000000000001000000"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "-2147483649", jtInt32); }, "126100ffffff7fffffffff"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "7", jtString); }, "10610007000000"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "7", jtInt64); }, "1261000700000000000000"},
      {[] { return std::make_unique<TCRJSONDateTime>(nullptr, EncodeDate(1970, 1, 1) + EncodeTime(0, 0, 1, 0)); },
       "096100e803000000000000"},
      {[] { return std::make_unique<TCRJSONDateTime>(nullptr, EncodeDate(1970, 1, 1)); }, "0961000000000000000000"},
      {[] { return Timestamp(1, 2); }, "1161000200000001000000"},
      {[] { return std::make_unique<TCRJSONBoolean>(nullptr, true); }, "08610001"},
      {[] { return std::make_unique<TCRJSONNull>(nullptr); }, "0a6100"},
      {[] { return std::make_unique<TCRJSONMinKey>(nullptr); }, "ff6100"},
      {[] { return std::make_unique<TCRJSONMaxKey>(nullptr); }, "7f6100"},
      {[] { return std::make_unique<TCRJSONUndefined>(nullptr); }, "066100"},
      {[] { return Decimal("1"); }, "136100" "0100000000000000" "0000000000004030"},
      {[] { return Binary(0x180, {1, 2}); }, "056100020000008001 02"},
      {[] { return Regex("a", "i"); }, "0b610061006900"},
      {[] { return Code("f"); }, "0d6100020000006600"},
      {[] { return DBPointer("c", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }, "0c6100020000006300" "0102030405060708090a0b0c"},
  };
  for (const auto& c : cases) {
    auto tree = One("a", c.value());
    // Decoding and encoding again brings the literal to the form Bson() returns, whatever spacing
    // it was typed with.
    const std::string element = Hex(FromHex(c.element));
    // Five is added for the document's length field and its closing 00. The null element 0a 61 00
    // gives 3 + 5 = 8. Just the lowest length byte is filled in, so a row must keep its document
    // below 256 bytes.
    const std::string size = Hex({static_cast<uint8_t>(element.size() / 2 + 5), 0, 0, 0});
    EXPECT_EQ(Bson(tree.get()), size + element + "00") << c.element;
    // The right side counts hex digits, two for each byte, hence the doubling. For null that is 8
    // + 6 + 2 = 16 digits against a CalcSize of 8.
    EXPECT_EQ(TJSONBinaryWriter::CalcSize(tree.get()) * 2, static_cast<int32_t>(size.size() + element.size() + 2));
  }
}

// One serializer and one stream serve all the failures in turn, so each size check also shows that
// an earlier failure left nothing behind.
TEST(JsonBson, WhatCannotBeWrittenRaisesBeforeAnyByte) {
  TMemoryStream stream;
  // The stream starts with four bytes in it, so the size of 0 after the first failure shows that
  // old contents are dropped even when nothing can be written.
  stream.WriteBuffer("junk", 4);
  TJSONSerializer serializer;
  // Bare bytes have no BSON type of their own; they are written as part of a binary value. The
  // error already comes from the size calculation.
  auto bytes = One("a", std::make_unique<TCRJSONBytes>(nullptr));
  ExpectError<Exception>([&] { serializer.ToBinary(bytes.get(), &stream); },
                         "Internal error in TJSONBinaryWriter.CalcSize.\r\nInvalid Value.Tag: 23");
  EXPECT_EQ(stream.GetSize(), 0);
  auto decimal = One("a", std::make_unique<TCRJSONDecimal128>(nullptr));
  // One() returns an object, so the decimal is reached as the value of its first pair. The node
  // itself accepts "abc"; the text is refused when it is converted for writing.
  static_cast<TCRJSONDecimal128*>(decimal->Pairs().Items(0)->Value())->SetValue("abc");
  ExpectError<JSONException>([&] { serializer.ToBinary(decimal.get(), &stream); }, "Invalid Decimal128");
  EXPECT_EQ(stream.GetSize(), 0);
  // The explicit length 3 keeps the 00 inside the name; built from the literal alone, the name
  // would stop at "a". In BSON a name ends at its first 00, so such a name cannot be stored.
  auto nul = One(std::string_view("a\0b", 3), std::make_unique<TCRJSONNull>(nullptr));
  ExpectError<JSONException>([&] { serializer.ToBinary(nul.get(), &stream); }, "Invalid value");
  // A number node keeps its text as given, so "1x" fails on conversion and with EConvertError, not
  // with JSONException. The size check that follows covers the refused name as well.
  auto text = One("a", std::make_unique<TCRJSONNumber>(nullptr, "1x", jtInt32));
  EXPECT_THROW(serializer.ToBinary(text.get(), &stream), EConvertError);
  EXPECT_EQ(stream.GetSize(), 0);

  // A stream holding bytes keeps only the new document, and is left at its end.
  stream.WriteBuffer("0123456789abcdef", 16);
  // Sixteen old bytes are more than the five of the empty document, so a writer that just
  // overwrote from the start would leave a size of 16.
  TCRJSONObject empty(nullptr);
  serializer.ToBinary(&empty, &stream);
  EXPECT_EQ(stream.GetSize(), 5);
  EXPECT_EQ(stream.GetPosition(), 5);
}

struct TBsonReader {
  // The bytes must be set before BeginRead, which starts the reading. They need not form a
  // document: several cases below hand over a lone value to try one read method.
  explicit TBsonReader(const std::string& hex) {
    reader.SetBytes(FromHex(hex));
    reader.BeginRead();
  }
  TJSONBinaryReader reader;
};

// The reader hands out BSON through the same sequence of calls that a JSON text needs, and the
// calls must come in the order of the tokens. Each block starts a fresh reader, as the position
// carries over from call to call.
TEST(JsonBson, ReaderTokens) {
  {
    TBsonReader r("0500000000");
    // The first tag is jtObject although the first byte is 05: a root document has no type byte,
    // so this call takes nothing from the input and ReadObjectBegin still finds the whole length.
    EXPECT_EQ(r.reader.ReadTag(), jtObject);
    EXPECT_EQ(r.reader.ReadObjectBegin(), 5);
    EXPECT_EQ(r.reader.ReadTag(), jtObjectEnd);
  }
  {
    TBsonReader r("0c0000001061000100000000");
    EXPECT_EQ(r.reader.ReadTag(), jtObject);
    EXPECT_EQ(r.reader.ReadObjectBegin(), 12);
    EXPECT_EQ(r.reader.ReadTag(), jtInt32);
    AnsiString name;
    int32_t size = 0;
    // With true as its second argument the call reads a name, which has no length in front and
    // ends at 00. The size it reports, 1, leaves that 00 out.
    r.reader.ReadAnsiString(name, true, false, size);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(size, 1);
    // The bytes 10, 61 00, 01 00 00 00 and 00 are all used by the other calls, so ReadColon
    // succeeds without reading anything.
    EXPECT_TRUE(r.reader.ReadColon());
    // In BSON the type stands before the name and has been read already; ReadValueTag is given
    // that tag and returns it.
    EXPECT_EQ(r.reader.ReadValueTag(jtInt32), jtInt32);
    EXPECT_EQ(r.reader.ReadInt32(), 1);
    EXPECT_EQ(r.reader.ReadTag(), jtObjectEnd);
  }
  // With false as the second argument the same method reads a string value, which has a length in
  // front. Length 2 gives "x" and size 1, length 1 gives an empty string and size 0, as the stored
  // length counts the closing 00.
  for (const auto& [hex, text] : {std::pair<std::string, std::string>{"020000007800", "x"}, {"0100000000", ""}}) {
    TBsonReader r(hex);
    AnsiString s;
    // Starting from -1 shows that the size is set for the empty string too.
    int32_t size = -1;
    r.reader.ReadAnsiString(s, false, false, size);
    EXPECT_EQ(s, text);
    EXPECT_EQ(size, static_cast<int32_t>(text.size()));
  }
  {
    TBsonReader r("0200000001000000ff");
    // The time is asked for first although the increment comes first in the bytes. After both
    // calls the position is 8, so the pair takes exactly its eight bytes and leaves the ff.
    EXPECT_EQ(r.reader.ReadTimestampTime(), 1);
    EXPECT_EQ(r.reader.ReadTimestampIncrement(), 2);
    EXPECT_EQ(r.reader.GetPosition(), 8);
  }
  {
    TBsonReader r("02");
    // The byte 02 reads as false, so being different from zero is not enough to make a value true.
    EXPECT_FALSE(r.reader.ReadBoolean());
  }
  {
    TBsonReader r("20");
    // The first call reports the root object without taking a byte, so the unknown type byte 0x20,
    // decimal 32 in the message, is met by the second call.
    r.reader.ReadTag();
    ExpectError<Exception>([&] { r.reader.ReadTag(); }, "Internal error in TJSONBinaryReader.ReadTag.\r\nInvalid Tag: 32");
  }
  // The index names of an array are consumed, not returned.
  auto tree = FromBson("1b000000" "046100" "13000000" "103000" "07000000" "103100" "08000000" "00" "00");
  EXPECT_EQ(tree->GetAsString(), "{\"a\":[7,8]}");
}

// Each row damages one place, and the message names the kind of value being read there, not always
// the document. In 12 61 00 01 02 03 00 just four bytes follow the name where an int64 needs
// eight, so the answer is "Invalid Int64".
TEST(JsonBson, DamagedDocuments) {
  struct {
    const char* hex;  // the document after its size, which is added; raw: the whole document
    const char* message;
    bool raw = false;
  } cases[] = {
      {"0c000000106100010000", "Invalid Object", true},  // ends early
      {"04000000", "Invalid Object", true},              // below the smallest size
      {"ffffff7f00", "Invalid Object", true},            // beyond the bytes there
      {"10610001000000" "00" "00", "Invalid Object"},    // 0x00 before the end
      {"02616161", "Invalid Object"},                    // a name without its 0x00
      {"026100ffffffff780000", "Invalid value"},         // negative string length
      {"02610004000000780000", "Invalid value"},         // string beyond the document
      {"02610002000000787800", "Invalid value"},         // string without its 0x00
      {"02610000000000780000", "Invalid value"},         // string length 0
      {"056100ffffffff00010200", "Invalid Binary"},      // negative binary length
      {"056100ff00000000010200", "Invalid Binary"},      // binary beyond the document
      {"0d6100ff000000780000", "Invalid JavaScript"},    // code length
      {"0361000400000000", "Invalid Object"},            // inner document too small
      {"036100ff000000000000", "Invalid Object"},        // inner document too large
      {"0461000700000000", "Invalid Array"},             // array beyond its parent
      {"07610001020304050600", "Invalid ObjectId"},
      {"12610001020300", "Invalid Int64"},
      {"10610000", "Invalid Integer"},
      {"01610001020300", "Invalid Double"},
      {"09610001020300", "Invalid DateTime"},
      {"096100000000000000008000", "Invalid DateTime"},  // before 0001-01-01
      {"11610001020300", "Invalid TimeStamp"},
      {"13610001020300", "Invalid Decimal128"},
      {"086100", "Invalid Boolean"},
      {"0b610061620063", "Invalid Regex"},               // options without 0x00
      {"0c6100020000006300010203", "Invalid DBPointer"},
      // A code-with-scope value longer than its code and scope.
      {"0f6100" "14000000" "020000007800" "0500000000" "0000000000" "00", "Invalid JavaScript"},
      {"0f6100" "0e000000" "020000007800" "0500000000" "00", "Invalid Object"},  // scope beyond the value
  };
  for (const auto& c : cases) {
    std::string hex = c.hex;
    if (!c.raw) {
      // The rows already end with whatever closes them, so four bytes for the length field are all
      // that is added. The boolean row has 3 bytes and gets length 7. With a correct outer length,
      // the damage inside is what the reader meets.
      const uint32_t size = static_cast<uint32_t>(hex.size() / 2 + 4);
      hex = Hex({static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0}) + hex;
    }
    ExpectError<JSONException>([&] { FromBson(hex); }, c.message);
  }
}

// The document is built correctly, with right lengths at every level, so the nesting itself is
// what gets refused.
TEST(JsonBson, DeepDocumentsAreRefused) {
  // 600 nested documents {"a":{"a":...}}.
  const int depth = 600;
  TBytes bytes;
  // Offsets are kept, not pointers, because the byte vector may move its storage as it grows.
  std::vector<size_t> starts;
  // On the way in, each level gets four placeholder bytes for its length and, except for the
  // innermost, the head of a document element named "a".
  for (int i = 0; i < depth; ++i) {
    starts.push_back(bytes.size());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    if (i + 1 < depth) bytes.insert(bytes.end(), {0x03, 'a', 0});
  }
  // Levels are closed from the inside out, since a length is known only once everything within it
  // is complete. The innermost document is 5 bytes, the next 4 + 3 + 5 + 1 = 13, and every further
  // level adds 8, up to 4797 for the outermost.
  for (int i = depth - 1; i >= 0; --i) {
    bytes.push_back(0);
    const uint32_t size = static_cast<uint32_t>(bytes.size() - starts[static_cast<size_t>(i)]);
    std::memcpy(bytes.data() + starts[static_cast<size_t>(i)], &size, 4);
  }
  ExpectError<JSONException>([&] { FromBson(Hex(bytes)); }, "Invalid Object");
}

// A tree of every kind BSON holds, without numbers held as text and without bare bytes.
std::unique_ptr<TCRJSONObject> EveryKind() {
  auto root = std::make_unique<TCRJSONObject>(nullptr);
  TCRJSONObject* r = root.get();
  r->AddPair(Member(r, "double", std::make_unique<TCRJSONDouble>(nullptr, -1.25)));
  // The last letter is one character in two UTF-8 bytes, so byte and character counts differ when
  // the string passes through the wide nodes.
  r->AddPair(Member(r, "string", std::make_unique<TCRJSONAnsiString>(nullptr, "caf\xC3\xA9")));
  auto inner = std::make_unique<TCRJSONObject>(nullptr);
  inner->AddPair(Member(inner.get(), "x", std::make_unique<TCRJSONInt32>(nullptr, 1)));
  r->AddPair(Member(r, "doc", std::move(inner)));
  auto array = std::make_unique<TCRJSONArray>(nullptr);
  array->AddElement(std::make_unique<TCRJSONBoolean>(nullptr, true));
  array->AddElement(std::make_unique<TCRJSONNull>(nullptr));
  r->AddPair(Member(r, "array", std::move(array)));
  // Subtype 128 needs the top bit of its byte, and the data holds 0 and 255, so neither may be
  // treated as text or as signed.
  for (int subtype : {0, 128}) r->AddPair(Member(r, "bin" + std::to_string(subtype), Binary(subtype, {0, 1, 255})));
  r->AddPair(Member(r, "undefined", std::make_unique<TCRJSONUndefined>(nullptr)));
  r->AddPair(Member(r, "oid", ObjectId(nullptr, {0x65, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
  r->AddPair(Member(r, "bool", std::make_unique<TCRJSONBoolean>(nullptr, false)));
  r->AddPair(Member(r, "date", std::make_unique<TCRJSONDateTime>(nullptr, EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10))));
  // A moment before 1970 is a negative count of milliseconds in BSON, and the single millisecond
  // would be lost by coarser rounding.
  r->AddPair(Member(r, "old", std::make_unique<TCRJSONDateTime>(nullptr, ComposeDateTime(EncodeDate(1899, 1, 2), EncodeTime(12, 0, 0, 1)))));
  r->AddPair(Member(r, "null", std::make_unique<TCRJSONNull>(nullptr)));
  r->AddPair(Member(r, "regex", Regex("^a.c$", "im")));
  r->AddPair(Member(r, "dbpointer", DBPointer("db.coll", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));
  r->AddPair(Member(r, "code", Code("function() { return 1; }")));
  r->AddPair(Member(r, "codews", ScopeCode("x + y", "x", 2)));
  // The lowest int32 is written as a subtraction because 2147483648 does not fit an int literal.
  r->AddPair(Member(r, "int32", std::make_unique<TCRJSONInt32>(nullptr, -2147483647 - 1)));
  r->AddPair(Member(r, "timestamp", Timestamp(1700000000, 7)));
  r->AddPair(Member(r, "int64", std::make_unique<TCRJSONInt64>(nullptr, 1LL << 40)));
  // The trailing zeros are part of a decimal128 value and must survive; RoundTrip checks this text
  // on its own.
  r->AddPair(Member(r, "decimal", Decimal("-123.4500")));
  r->AddPair(Member(r, "minkey", std::make_unique<TCRJSONMinKey>(nullptr)));
  r->AddPair(Member(r, "maxkey", std::make_unique<TCRJSONMaxKey>(nullptr)));
  return root;
}

TEST(JsonBson, RoundTrip) {
  for (TJSONStringType type : {jsAnsiString, jsWideString}) {
    auto tree = EveryKind();
    auto back = FromBson(Bson(tree.get()), type);
    ASSERT_TRUE(back);
    // IsEqual looks at the kinds and names but not at the values, so the comparison of the two
    // texts below is what would catch a changed value.
    EXPECT_TRUE(back->IsEqual(*tree));
    TJSONSerializer s;
    EXPECT_EQ(s.ToText(back.get()), s.ToText(tree.get()));
    EXPECT_EQ(static_cast<TCRJSONDecimal128*>(FindByPath(back.get(), "decimal"))->GetValue(), "-123.4500");
    // Through its text form every kind comes back as the same BSON.
    const AnsiString text = s.ToText(back.get());
    TJSONDeserializer d;
    auto fromText = d.FromText(text, nullptr, type);
    ASSERT_TRUE(fromText) << text;
    EXPECT_EQ(Bson(fromText.get()), Bson(tree.get())) << text;
    EXPECT_EQ(jsontest::PythonJsonRefusals({text}), "");
  }
  // Numbers held as text come back typed; a root array comes back as an object.
  auto array = std::make_unique<TCRJSONArray>(nullptr);
  array->AddElement(std::make_unique<TCRJSONNumber>(nullptr, "1", jtInt32));
  // Declared as int32 but too large for it, so it is written, and comes back, as an int64.
  array->AddElement(std::make_unique<TCRJSONNumber>(nullptr, "12345678901", jtInt32));
  array->AddElement(std::make_unique<TCRJSONNumber>(nullptr, "2.5", jtDouble));
  auto back = FromBson(Bson(array.get()));
  // A root document carries no type byte, so the reader cannot tell that it was an array; the
  // indexes return as the names "0", "1" and "2".
  ASSERT_EQ(back->Tag(), jtObject);
  const auto& pairs = static_cast<TCRJSONObject*>(back.get())->Pairs();
  ASSERT_EQ(pairs.Count(), 3);
  EXPECT_EQ(pairs.Items(0)->Name()->GetValue(), "0");
  EXPECT_EQ(pairs.Items(0)->Value()->Tag(), jtInt32);
  EXPECT_EQ(pairs.Items(1)->Value()->Tag(), jtInt64);
  EXPECT_EQ(static_cast<TCRJSONInt64*>(pairs.Items(1)->Value())->Value, 12345678901);
  EXPECT_EQ(pairs.Items(2)->Value()->Tag(), jtDouble);
  // Only the int64 needs the $numberLong wrapper; the int32 and the double are plain JSON numbers.
  EXPECT_EQ(back->GetAsString(), "{\"0\":1,\"1\":{\"$numberLong\":\"12345678901\"},\"2\":2.5}");
  EXPECT_EQ(jsontest::PythonJsonRefusals({back->GetAsString()}), "");
}

}  // namespace
}  // namespace kestro

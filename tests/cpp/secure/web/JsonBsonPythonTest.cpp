// BSON against python3-bson: documents written here decode to the expected Python values,
// and python3-bson's encodings read into the expected trees.
#include <gtest/gtest.h>

#include <sstream>

#include "core/CLRClasses.h"
#include "platform/DateTime.h"
#include "secure/web/CRJson.h"
#include "secure/web/JsonTestUtils.h"

namespace kestro {
namespace {

using namespace jsontest;

constexpr char kDecodeOurs[] = R"PY(
import sys, datetime
import bson
from bson import Binary, Code, Regex, Int64, MinKey, MaxKey, Timestamp, ObjectId, DBRef
from bson.decimal128 import Decimal128
bad = 0
count = 0
for line in open(sys.argv[1]).read().split("\n"):
    if not line: continue
    hexdoc, expected = line.split("\t")
    count += 1
    value = bson.decode(bytes.fromhex(hexdoc))
    want = eval(expected)
    if value != want or [type(v) for v in value.values()] != [type(v) for v in want.values()]:
        bad += 1
        print("DIFF", hexdoc, repr(value), repr(want))
print("checked", count, "bad", bad)
)PY";

TEST(JsonBsonPython, DocumentsWrittenHereDecodeInPythonBson) {
  struct TCase {
    std::function<std::unique_ptr<TCRJSONValue>()> value;
    const char* python;
  };
  const TCase cases[] = {
      {[] { return std::make_unique<TCRJSONDouble>(nullptr, -1.25); }, "-1.25"},
      {[] { return std::make_unique<TCRJSONAnsiString>(nullptr, "caf\xC3\xA9 \"q\""); }, "'caf\\u00e9 \"q\"'"},
      {[] { return std::make_unique<TCRJSONWideString>(nullptr, "\xF0\x9F\x98\x80"); }, "'\\U0001F600'"},
      {[] {
         auto o = std::make_unique<TCRJSONObject>(nullptr);
         o->AddPair(Member(o.get(), "x", std::make_unique<TCRJSONInt32>(nullptr, 1)));
         return o;
       },
       "{'x': 1}"},
      {[] {
         auto a = std::make_unique<TCRJSONArray>(nullptr);
         a->AddElement(std::make_unique<TCRJSONAnsiString>(nullptr, "x"));
         a->AddElement(std::make_unique<TCRJSONNull>(nullptr));
         return a;
       },
       "['x', None]"},
      {[] { return Binary(0, {0, 1, 255}); }, "b'\\x00\\x01\\xff'"},
      {[] { return Binary(128, {0, 1, 255}); }, "Binary(b'\\x00\\x01\\xff', 128)"},
      {[] { return std::make_unique<TCRJSONUndefined>(nullptr); }, "None"},
      {[] { return ObjectId(nullptr, {0x65, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }, "ObjectId('65f00102030405060708090a')"},
      {[] { return std::make_unique<TCRJSONBoolean>(nullptr, true); }, "True"},
      {[] { return std::make_unique<TCRJSONDateTime>(nullptr, EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10)); },
       "datetime.datetime(2024, 3, 5, 7, 8, 9, 10000)"},
      {[] { return std::make_unique<TCRJSONDateTime>(nullptr, ComposeDateTime(EncodeDate(1899, 1, 2), EncodeTime(12, 0, 0, 1))); },
       "datetime.datetime(1899, 1, 2, 12, 0, 0, 1000)"},
      {[] { return std::make_unique<TCRJSONNull>(nullptr); }, "None"},
      {[] { return Regex("^a.c$", "im"); }, "Regex('^a.c$', 'im')"},
      {[] { return DBPointer("coll", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }, "DBRef('coll', ObjectId('0102030405060708090a0b0c'))"},
      {[] { return Code("f()"); }, "Code('f()')"},
      {[] { return ScopeCode("x + y", "x", 2); }, "Code('x + y', {'x': 2})"},
      {[] { return std::make_unique<TCRJSONInt32>(nullptr, -2147483647 - 1); }, "-2147483648"},
      {[] { return Timestamp(1700000000, 7); }, "Timestamp(1700000000, 7)"},
      {[] { return std::make_unique<TCRJSONInt64>(nullptr, 1LL << 40); }, "Int64(1099511627776)"},
      {[] { return Decimal("-123.4500"); }, "Decimal128('-123.4500')"},
      {[] { return std::make_unique<TCRJSONMinKey>(nullptr); }, "MinKey()"},
      {[] { return std::make_unique<TCRJSONMaxKey>(nullptr); }, "MaxKey()"},
      // Numbers held as text: the type follows the value.
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "12345678901", jtInt32); }, "Int64(12345678901)"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "-5", jtInt32); }, "-5"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "1e5", jtDouble); }, "100000.0"},
      {[] { return std::make_unique<TCRJSONNumber>(nullptr, "7", jtInt64); }, "Int64(7)"},
  };
  std::string file;
  for (const TCase& c : cases) {
    TCRJSONObject doc(nullptr);
    doc.AddPair(Member(&doc, "v", c.value()));
    file += ToBsonHex(&doc) + "\t{'v': " + c.python + "}\n";
  }
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("decode.py"), sctest::Bytes(kDecodeOurs));
  sctest::WriteFile(dir.File("ours.txt"), sctest::Bytes(file));
  const std::string result = sctest::RunOk("/usr/bin/python3 " + dir.File("decode.py") + " " + dir.File("ours.txt"));
  EXPECT_NE(result.find("checked " + std::to_string(std::size(cases)) + " bad 0"), std::string::npos) << result;
}

constexpr char kEncode[] = R"PY(
import sys, datetime
import bson
from bson import Binary, Code, Regex, Int64, MinKey, MaxKey, Timestamp, ObjectId
from bson.decimal128 import Decimal128
docs = [
    {"d": 1.5, "s": "x\u00e9", "o": {"a": 1}, "l": [1, "a", None]},
    {"b0": b"\x00\x01", "b128": Binary(b"\xff", 128), "id": ObjectId("65f00102030405060708090a")},
    {"t": True, "f": False, "dt": datetime.datetime(2024, 3, 5, 7, 8, 9, 10000), "n": None},
    {"r": Regex("a.b", "i"), "c": Code("x()"), "cs": Code("y", {"v": 1})},
    {"i": 5, "big": 2**40, "ts": Timestamp(1, 2), "l64": Int64(7), "dec": Decimal128("1.5")},
    {"min": MinKey(), "max": MaxKey(), "neg": -2**31, "e": {}, "ea": []},
]
for doc in docs:
    print(bson.encode(doc).hex())
)PY";

TEST(JsonBsonPython, PythonBsonEncodingsReadIntoTheExpectedTrees) {
  const char* expected[] = {
      "{\"d\":1.5,\"s\":\"x\xC3\xA9\",\"o\":{\"a\":1},\"l\":[1,\"a\",null]}",
      "{\"b0\":{\"$binary\":\"AAE=\",\"$type\":\"0\"},\"b128\":{\"$binary\":\"/w==\",\"$type\":\"128\"},"
      "\"id\":{\"$oid\":\"65F00102030405060708090A\"}}",
      "{\"t\":true,\"f\":false,\"dt\":{\"$date\":\"2024-03-05 07:08:09.010\"},\"n\":null}",
      "{\"r\":{\"$regex\":\"a.b\",\"$options\":\"i\"},\"c\":{\"$code\":\"x()\"},\"cs\":{\"$code\":\"y\",\"$scope\":{\"v\":1}}}",
      "{\"i\":5,\"big\":{\"$numberLong\":\"1099511627776\"},\"ts\":{\"$timestamp\":{\"t\":1,\"i\":2}},"
      "\"l64\":{\"$numberLong\":\"7\"},\"dec\":{\"$numberDecimal\":\"1.5\"}}",
      "{\"min\":{\"$minKey\":1},\"max\":{\"$maxKey\":1},\"neg\":-2147483648,\"e\":{},\"ea\":[]}",
  };
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("encode.py"), sctest::Bytes(kEncode));
  const std::string output = sctest::RunOk("/usr/bin/python3 " + dir.File("encode.py"));
  std::istringstream lines(output);
  std::string hex;
  size_t i = 0;
  TJSONDeserializer d;
  TJSONSerializer s;
  while (std::getline(lines, hex) && i < std::size(expected)) {
    const TBytes bytes = sctest::FromHex(hex);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    for (TJSONStringType type : {jsAnsiString, jsWideString}) {
      stream.SetPosition(0);
      auto tree = d.FromBinaryStream(&stream, nullptr, type);
      ASSERT_TRUE(tree) << hex;
      EXPECT_EQ(s.ToText(tree.get()), expected[i]) << hex;
      EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(bytes.size()));
      // Written again, the bytes are python3-bson's.
      EXPECT_EQ(ToBsonHex(tree.get()), hex);
    }
    ++i;
  }
  EXPECT_EQ(i, std::size(expected));
}


// Documents python3-bson writes whose values the text form must carry exactly: unsigned
// timestamp parts, doubles with an integral value or the sign of zero, the doubles that are
// not numbers, a symbol, the empty name, the key values.
constexpr char kRoundTripDocs[] = R"PY(
import sys
import bson
from bson import Timestamp, MinKey, MaxKey, Int64
docs = [
    {"ts": Timestamp(2**32 - 1, 2**32 - 1), "ts2": Timestamp(2**31, 0)},
    {"z": -0.0, "pz": 0.0, "three": 3.0, "neg": -7.0, "big": 1e300, "tiny": 5e-324, "e15": 1e15},
    {"inf": float("inf"), "ninf": float("-inf"), "nan": float("nan")},
    {"": 1, "x": {"": "empty"}},
    {"min": MinKey(), "max": MaxKey(), "l": Int64(-1), "i": -1},
]
for doc in docs:
    print(bson.encode(doc).hex())
# A symbol element (0x0E), as older writers give one.
print((b"\x0e\x00\x00\x00\x0es\x00\x02\x00\x00\x00x\x00\x00").hex())
)PY";

constexpr char kCompareRoundTrip[] = R"PY(
import sys, math, json
import bson
def same(a, b):
    if type(a) != type(b):
        return False
    if isinstance(a, float):
        if math.isnan(a):
            return math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b
def constant(name):
    raise ValueError("not JSON: " + name)
bad = 0
lines = [l for l in open(sys.argv[1], encoding="utf-8").read().split("\n") if l]
for line in lines:
    theirs, ours, text = line.split("\t")
    try:
        json.loads(text, parse_constant=constant)
    except ValueError as e:
        bad += 1
        print("NOT JSON", text, e)
    a, b = bson.decode(bytes.fromhex(theirs)), bson.decode(bytes.fromhex(ours))
    if not same(a, b):
        bad += 1
        print("DIFF", text, repr(a), repr(b))
print("checked", len(lines), "bad", bad)
)PY";

TEST(JsonBsonPython, DocumentsRoundTripThroughText) {
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("docs.py"), sctest::Bytes(kRoundTripDocs));
  sctest::WriteFile(dir.File("compare.py"), sctest::Bytes(kCompareRoundTrip));
  std::istringstream lines(sctest::RunOk("/usr/bin/python3 " + dir.File("docs.py")));
  std::string hex;
  std::string file;
  size_t count = 0;
  TJSONDeserializer d;
  TJSONSerializer s;
  while (std::getline(lines, hex)) {
    auto tree = FromBsonHex(hex);
    ASSERT_TRUE(tree) << hex;
    const AnsiString text = s.ToText(tree.get());
    auto back = d.FromText(text);
    ASSERT_TRUE(back) << text;
    file += hex + "\t" + ToBsonHex(back.get()) + "\t" + text + "\n";
    ++count;
  }
  EXPECT_EQ(count, 6u);
  sctest::WriteFile(dir.File("ours.txt"), sctest::Bytes(file));
  const std::string result = sctest::RunOk("/usr/bin/python3 " + dir.File("compare.py") + " " + dir.File("ours.txt"));
  EXPECT_NE(result.find("checked " + std::to_string(count) + " bad 0"), std::string::npos) << result;
}

}  // namespace
}  // namespace kestro

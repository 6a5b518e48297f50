// JSON text against Python's json module: texts from json.dumps are read into trees and
// written back, and json.loads must give the same values; documents built here are
// written and json.loads must accept them with the values meant.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "core/CLRClasses.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/web/CRJson.h"
#include "secure/web/JsonTestUtils.h"

namespace kestro {
namespace {

// Checks JSON reading and writing with Python's json module as the judge, passing texts through
// files in a temporary directory. In the first test Python writes one document per line, Lines
// cuts the output apart, each line becomes a tree and then text again, and a second script
// compares the two texts pairwise. In the second test trees built in C++ are written beside a
// Python expression for the value meant. Records are matched by position, so their order must be
// kept, and the separators must not occur inside a text. Each script ends with a summary line that
// the test searches for.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Documents Python writes: escapes (ensure_ascii, also surrogate pairs), control
// characters, floats by repr, big integers, nesting, and names that need escapes.
constexpr char kMakeFixtures[] = R"PY(
import json, sys
docs = [
    {"a": [1, 2.5, -300.0], "b": "x\"y", "c": None, "d": True, "e": False},
    ["caf\u00e9", "\u20ac", "\U0001F600 smile", "tab\tnew\nline\r", "\x00\x01\x1f\x7f", "back\\slash/"],
    [0.1, 1e-7, 1.5e300, -2.2250738585072014e-308, 1/3, 123456789.125, 1e16, 5e-324],
    [12345678901234567890123, -9223372036854775809, 2147483648, -1, 0],
    {"n\u00e4me": {"q\"uote": {"back\\slash": [[], {}, [[[]]]]}}},
    {"deep": [[[[[[[[[[1]]]]]]]]]], "list": list(range(50))},
    "just a string",
    42,
]
with open(sys.argv[1], "w") as out:
    for ensure in (True, False):
        for doc in docs:
            out.write(json.dumps(doc, ensure_ascii=ensure) + "\n")
            out.write(json.dumps(doc, ensure_ascii=ensure, indent=2).replace("\n", " ") + "\n")
)PY";

// Pairs the two files by position. Both end with their separator, so each split leaves an empty
// last piece: the loop skips it and the printed count subtracts one. The count matters because zip
// stops at the shorter list, so a text missing from the end would not show up as bad.
constexpr char kCompare[] = R"PY(
import json, sys
src = open(sys.argv[1], encoding="utf-8").read().split("\n")
ours = open(sys.argv[2], encoding="utf-8").read().split("\x1e")
bad = 0
for a, b in zip(src, ours):
    if not a: continue
    try:
        same = json.loads(a) == json.loads(b)
    except ValueError as e:
        same = False
        print("REFUSED", e)
    if not same:
        bad += 1
        print("DIFF", repr(a), repr(b))
print("compared", min(len(src) - 1, len(ours) - 1), "bad", bad)
)PY";

TEST(JsonTextPython, TextsFromJsonDumpsReadBackToTheSameValues) {
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("make.py"), sctest::Bytes(kMakeFixtures));
  sctest::WriteFile(dir.File("compare.py"), sctest::Bytes(kCompare));
  // Eight documents, with ensure_ascii on and off, compact and indented, make 32 lines. The
  // indented form has its line breaks replaced by blanks; a newline inside a string is already
  // written as an escape, so a document never spans two lines.
  sctest::RunOk("/usr/bin/python3 " + dir.File("make.py") + " " + dir.File("src.txt"));
  const TBytes source = sctest::ReadFile(dir.File("src.txt"));
  const std::vector<std::string> lines = Lines(std::string(source.begin(), source.end()));
  // All 64 conversions, 32 lines in two string forms, go through this one pair of objects, so
  // state left over from one document could show in the next.
  TJSONDeserializer deserializer;
  TJSONSerializer serializer;
  // Trees of either string form, written back by the text writer.
  for (TJSONStringType type : {jsAnsiString, jsWideString}) {
    std::string ours;
    for (const std::string& line : lines) {
      std::unique_ptr<TCRJSONValue> tree = deserializer.FromText(line, nullptr, type);
      ASSERT_TRUE(tree) << line;
      // JSON demands that control characters inside strings be escaped, so a raw 0x1E cannot be
      // part of a valid text and can mark its end. A newline could not serve as clearly, being
      // legal blank space between tokens.
      ours += serializer.ToText(tree.get()) + '\x1e';
    }
    sctest::WriteFile(dir.File("ours.txt"), sctest::Bytes(ours));
    const std::string result = sctest::RunOk("/usr/bin/python3 " + dir.File("compare.py") + " " +
                                             dir.File("src.txt") + " " + dir.File("ours.txt"));
    EXPECT_NE(result.find("compared " + std::to_string(lines.size()) + " bad 0"), std::string::npos) << result;
  }
}

// Each line: our text, then the Python value it must load as.
constexpr char kCheckWritten[] = R"PY(
import json, math, sys
def same(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    num = (int, float)
    if isinstance(a, num) and isinstance(b, num) and not isinstance(a, bool) and not isinstance(b, bool):
        return a == b
    if type(a) != type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a.keys()) == list(b.keys()) and all(same(a[k], b[k]) for k in a)
    return a == b
bad = 0
count = 0
for entry in open(sys.argv[1], encoding="utf-8").read().split("\x1d"):
    if not entry: continue
    text, expected = entry.split("\x1e")
    count += 1
    try:
        value = json.loads(text, parse_constant=lambda name: float("x"))
    except Exception as e:
        bad += 1
        print("REFUSED", repr(text), e)
        continue
    if not same(value, eval(expected)):
        bad += 1
        print("DIFF", repr(text), repr(value), expected)
print("checked", count, "bad", bad)
)PY";

using jsontest::Member;

TEST(JsonTextPython, WhatTheWriterProducesIsValidJson) {
  struct TCase {
    // Runs only in the loop at the end of the test. The string beside it is a Python expression
    // for eval, not JSON, which is why it may say 1/3, True or None.
    std::function<std::unique_ptr<TCRJSONValue>()> build;
    const char* python;
  };
  // The second case captures this string by reference and reads it when build runs, so it has to
  // stay in scope until the loop is done.
  const std::string control(std::string("c\x01\x02\x1f\x7f\b\f", 7));
  TCase cases[] = {
      {[] { return std::make_unique<TCRJSONAnsiString>(nullptr, "a\"b/c\\d\te\nf\rg"); }, "'a\"b/c\\\\d\\te\\nf\\rg'"},
      {[&] { return std::make_unique<TCRJSONAnsiString>(nullptr, control); }, "'c\\x01\\x02\\x1f\\x7f\\x08\\x0c'"},
      {[] { return std::make_unique<TCRJSONWideString>(nullptr, "\xC3\xA9\xF0\x9F\x98\x80"); }, "'\\u00e9\\U0001F600'"},
      {[] {
         auto a = std::make_unique<TCRJSONArray>(nullptr);
         // 1e14 and 1e15 lie on either side of the writer's change from fixed to exponent form.
         // For -0.0 the expected value is 0.0, since Python compares the two as equal; the sign is
         // checked in the Doubles test of the writer.
         for (double d : {0.1, 1e15, 1e14, 1e-6, 1.5e-7, -0.0, 1.0 / 3, 1e300, 5e-324}) {
           a->AddElement(std::make_unique<TCRJSONDouble>(nullptr, d));
         }
         return a;
       },
       "[0.1, 1e15, 1e14, 1e-6, 1.5e-7, 0.0, 1/3, 1e300, 5e-324]"},
      {[] {
         auto a = std::make_unique<TCRJSONArray>(nullptr);
         // JSON has no literal for these three, so they are expected as $numberDouble objects
         // holding a string. The script's parse_constant handler raises on a bare NaN or Infinity,
         // which json.loads would otherwise accept.
         for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) a->AddElement(std::make_unique<TCRJSONDouble>(nullptr, d));
         return a;
       },
       "[{'$numberDouble': 'NaN'}, {'$numberDouble': 'Infinity'}, {'$numberDouble': '-Infinity'}]"},
      {[] {
         auto o = std::make_unique<TCRJSONObject>(nullptr);
         o->AddPair(Member(o.get(), "quo\"te", std::make_unique<TCRJSONInt32>(nullptr, -5)));
         o->AddPair(Member(o.get(), "tab\tname", std::make_unique<TCRJSONInt64>(nullptr, 1LL << 40)));
         o->AddPair(Member(o.get(), "end\\", std::make_unique<TCRJSONBoolean>(nullptr, true)));
         o->AddPair(Member(o.get(), "esc\\u0041", std::make_unique<TCRJSONNull>(nullptr)));
         o->AddPair(Member(o.get(), "empty", std::make_unique<TCRJSONArray>(nullptr)));
         return o;
       },
       "{'quo\"te': -5, 'tab\\tname': {'$numberLong': '1099511627776'}, 'end\\\\': True, 'escA': None, 'empty': []}"},
      {[] {
         auto o = std::make_unique<TCRJSONObject>(nullptr);
         auto id = std::make_unique<TCRJSONObjectId>(nullptr);
         id->SetValue({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
         o->AddPair(Member(o.get(), "id", std::move(id)));
         o->AddPair(Member(o.get(), "u", std::make_unique<TCRJSONUndefined>(nullptr)));
         o->AddPair(Member(o.get(), "min", std::make_unique<TCRJSONMinKey>(nullptr)));
         auto dec = std::make_unique<TCRJSONDecimal128>(nullptr);
         dec->SetValue("1.5");
         o->AddPair(Member(o.get(), "d", std::move(dec)));
         return o;
       },
       "{'id': {'$oid': '000102030405060708090A0B'}, 'u': {'$undefined': True}, 'min': {'$minKey': 1}, "
       "'d': {'$numberDecimal': '1.5'}}"},
  };
  std::string file;
  TJSONSerializer serializer;
  for (const TCase& c : cases) {
    std::unique_ptr<TCRJSONValue> tree = c.build();
    // A record is the text, 0x1E, the expression and 0x1D. The script splits on 0x1D first and
    // then expects exactly two parts, so neither byte may appear in an expression.
    file += serializer.ToText(tree.get()) + '\x1e' + c.python + '\x1d';
  }
  sctest::TTempDir dir;
  // The script's comparison lets an int equal a float but keeps booleans apart, because Python
  // would take True as equal to 1. It also compares the key lists, so members must come out in the
  // order they were added.
  sctest::WriteFile(dir.File("check.py"), sctest::Bytes(kCheckWritten));
  sctest::WriteFile(dir.File("ours.txt"), sctest::Bytes(file));
  const std::string result = sctest::RunOk("/usr/bin/python3 " + dir.File("check.py") + " " + dir.File("ours.txt"));
  EXPECT_NE(result.find("checked " + std::to_string(std::size(cases)) + " bad 0"), std::string::npos) << result;
}

}  // namespace
}  // namespace kestro

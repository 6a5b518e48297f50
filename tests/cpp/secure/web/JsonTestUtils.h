// What the JSON tests share: builders of the node kinds, and trees to BSON hex and back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/web/CRJson.h"

namespace kestro::jsontest {

// Only names the object as the pair's parent and does not insert the pair. The caller still has to
// hand the result to AddPair of that same object.
inline std::unique_ptr<TCRJSONPair> Member(TCRJSONValue* object, std::string_view name,
                                           std::unique_ptr<TCRJSONValue> value) {
  auto pair = std::make_unique<TCRJSONPair>(object, name);
  pair->SetValue(std::move(value));
  return pair;
}

// An object with one member.
inline std::unique_ptr<TCRJSONObject> One(std::string_view name, std::unique_ptr<TCRJSONValue> value) {
  auto object = std::make_unique<TCRJSONObject>(nullptr);
  object->AddPair(Member(object.get(), name, std::move(value)));
  return object;
}

// The parent is a plain back pointer and takes no ownership. The caller passes the id on to the
// parent's setter.
inline std::unique_ptr<TCRJSONObjectId> ObjectId(TCRJSONValue* parent, const TObjectIdBytes& bytes) {
  auto id = std::make_unique<TCRJSONObjectId>(parent);
  id->SetValue(bytes);
  return id;
}

// The parts are created with the new node as parent and then moved into it. Returning the
// unique_ptr does not move the node itself, so these parent pointers stay valid; the builders
// below rely on the same thing.
inline std::unique_ptr<TCRJSONBinary> Binary(int32_t subtype, TBytes data) {
  auto b = std::make_unique<TCRJSONBinary>(nullptr);
  b->SetSubtype(std::make_unique<TCRJSONInt32>(b.get(), subtype));
  auto bytes = std::make_unique<TCRJSONBytes>(b.get());
  bytes->SetValue(std::move(data));
  b->SetBytes(std::move(bytes));
  return b;
}

inline std::unique_ptr<TCRJSONRegex> Regex(std::string_view pattern, std::string_view options) {
  auto r = std::make_unique<TCRJSONRegex>(nullptr);
  r->SetPattern(std::make_unique<TCRJSONAnsiString>(r.get(), pattern));
  r->SetOptions(std::make_unique<TCRJSONAnsiString>(r.get(), options));
  return r;
}

inline std::unique_ptr<TCRJSONJavaCode> Code(std::string_view code) {
  auto c = std::make_unique<TCRJSONJavaCode>(nullptr);
  c->SetCode(std::make_unique<TCRJSONAnsiString>(c.get(), code));
  return c;
}

// Code with the scope {name: value}.
inline std::unique_ptr<TCRJSONJavaScopeCode> ScopeCode(std::string_view code, std::string_view name, int32_t value) {
  auto c = std::make_unique<TCRJSONJavaScopeCode>(nullptr);
  c->SetCode(std::make_unique<TCRJSONAnsiString>(c.get(), code));
  auto scope = std::make_unique<TCRJSONObject>(c.get());
  // The scope must be filled before it is moved into the code node, because the local pointer is
  // null after the move.
  scope->AddPair(Member(scope.get(), name, std::make_unique<TCRJSONInt32>(nullptr, value)));
  c->SetScope(std::move(scope));
  return c;
}

inline std::unique_ptr<TCRJSONTimestamp> Timestamp(int32_t time, int32_t increment) {
  auto ts = std::make_unique<TCRJSONTimestamp>(nullptr);
  ts->SetTime(std::make_unique<TCRJSONInt32>(ts.get(), time));
  ts->SetIncrement(std::make_unique<TCRJSONInt32>(ts.get(), increment));
  return ts;
}

inline std::unique_ptr<TCRJSONDBPointer> DBPointer(std::string_view ref, const TObjectIdBytes& id) {
  auto p = std::make_unique<TCRJSONDBPointer>(nullptr);
  p->SetRef(std::make_unique<TCRJSONAnsiString>(p.get(), ref));
  // Passes the raw pointer while p keeps ownership, so p can still be returned below.
  p->SetId(ObjectId(p.get(), id));
  return p;
}

inline std::unique_ptr<TCRJSONDecimal128> Decimal(std::string_view text) {
  auto d = std::make_unique<TCRJSONDecimal128>(nullptr);
  d->SetValue(text);
  return d;
}

// The BSON document of a tree, as lower-case hex.
inline std::string ToBsonHex(TCRJSONValue* tree) {
  TMemoryStream stream;
  TJSONSerializer serializer;
  serializer.ToBinary(tree, &stream);
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  // Writing and reading share one position, so the stream is rewound before the bytes are fetched.
  stream.SetPosition(0);
  // An empty vector may return a null data pointer, so nothing is read for an empty result.
  // FromBsonHex has the same guard for writing.
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), stream.GetSize());
  return sctest::Hex(bytes);
}

inline std::unique_ptr<TCRJSONValue> FromBsonHex(const std::string& hex, TJSONStringType type = jsAnsiString) {
  TMemoryStream stream;
  const TBytes bytes = sctest::FromHex(hex);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TJSONDeserializer d;
  // The caller owns the tree, which outlives both the stream and the deserializer of this
  // function.
  return d.FromBinaryStream(&stream, nullptr, type);
}


// Python's json on texts the writer produced: each must be one RFC 8259 JSON text of valid
// UTF-8 (no NaN or Infinity constants, nothing after the value). Answers "" when all are,
// else a line per text refused with Python's reason.
inline std::string PythonJsonRefusals(const std::vector<std::string>& texts) {
  // The script splits its input at byte 0x1D and drops the empty piece after the last separator.
  // Python's json accepts NaN and Infinity by default, so parse_constant is set to a function that
  // raises. A refusal is printed and the loop goes on, so one run reports every bad text.
  static constexpr char kCheck[] = R"PY(
import json, sys
def constant(name):
    raise ValueError("not JSON: " + name)
data = open(sys.argv[1], "rb").read()
entries = data.split(b"\x1d")[:-1]
for i, entry in enumerate(entries):
    try:
        json.loads(entry.decode("utf-8"), parse_constant=constant)
    except Exception as e:
        print("REFUSED", i, repr(entry[:200]), e)
print("checked", len(entries))
)PY";
  sctest::TTempDir dir;
  std::string file;
  // JSON does not allow a raw control character inside a string, so 0x1D can't occur in a valid
  // text. If one did slip through, the number of entries would no longer match the count expected
  // below.
  for (const std::string& text : texts) file += text + '\x1d';
  sctest::WriteFile(dir.File("check.py"), sctest::Bytes(kCheck));
  sctest::WriteFile(dir.File("texts"), TBytes(file.begin(), file.end()));
  const std::string out = sctest::RunOk("/usr/bin/python3 " + dir.File("check.py") + " " + dir.File("texts"));
  // For five texts the output has to end in "checked 5" and a newline. This keeps a script that
  // stopped early from passing as one that found nothing.
  const std::string done = "checked " + std::to_string(texts.size()) + "\n";
  // The length is compared first because the subtraction is unsigned and would wrap around on a
  // shorter output.
  if (out.size() >= done.size() && out.compare(out.size() - done.size(), done.size(), done) == 0) {
    // What precedes the final line is the list of refusals, which is empty when all the texts
    // passed.
    return out.substr(0, out.size() - done.size());
  }
  // This answer is never empty, so a caller that expects "" fails and shows the script's output.
  return "python3 did not check all the texts: " + out;
}

}  // namespace kestro::jsontest

/*
 * Gives the builders the module's own keys and turns the arguments of connect() into UTF-8
 * connection text. Keyword arguments are joined pair by pair, while a positional text is encoded
 * whole. Both routes encode through StrToUtf8 and refuse a lone surrogate or a NUL with a
 * ValueError that names a place, not the value. For positional text, DescribeConnectionTextPlace
 * finds that place by parsing the text again.
 */
#include "python/PythonConnectionString.h"

#include <memory>
#include <vector>

#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCConnectionString.h"
#include "platform/Format.h"
#include "platform/Narrow.h"
#include "platform/Secret.h"
#include "platform/Utf8.h"
#include "python/PythonConnectionPool.h"
#include "python/PythonTypes.h"

namespace kestro {

const TEnumTypeInfo& TimeKindTypeInfo() {
  // AddParam is handed the address of this object, so it must not be a temporary; as a static
  // local it is built on the first call and lasts until the program ends.
  static const TEnumTypeInfo info("TTimeKind", {"tkLocal", "tkUTC"});
  return info;
}

// The name counts only when the value is empty: "HOST=" is skipped, but "HOST=db" is not, nor is
// an empty pair with a name outside the list.
bool TPythonConnectionStringBuilderClass::SkipParam(std::string_view name, std::string_view value) const {
  return value.empty() && IsNameInList(name, {"DSN", "HOST", "PORT", "USER", "PASSWORD", "DATABASE"});
}

void TPythonConnectionStringBuilder::InitParams() {
  AddParam(ppLow, "DisablePooling", {"disable_pooling"}, prPyDisablePooling, cspBoolean,
           Variant(PoolDefaults.DisablePooling));
  AddParam(ppLow, "PoolId", {"pool_id"}, prPyPoolId, cspInteger, Variant(static_cast<int>(PoolDefaults.PoolId)));
  // The answer comes from the builder's metaclass, so a derived class can go without this key by
  // overriding AutocommitSupported.
  if (PythonBuilderClass()->AutocommitSupported()) {
    AddParam(ppNormal, "Autocommit", {}, prPyAutocommit, cspBoolean, Variant(true));
  }
  AddParam(ppNormal, "TimeKind", {}, prTimeKind, cspEnum, Variant(static_cast<int>(tkLocal)), &TimeKindTypeInfo(),
           "tk")
      ->RejectUnknownNames = true;
}

void TPythonInterBaseConnectionStringBuilder::Create(TGetConnectionStringParamMethod getPropValue,
                                                     TSetConnectionStringParamMethod setPropValue) {
  TPythonConnectionStringBuilder::Create(getPropValue, setPropValue);
  SetLinkedBuilderClass(TIBCConnectionStringBuilder::StaticClass());
}

// For example, a;b"c becomes "a;b""c", while a/b stays as it is because a slash alone does not
// call for quotes.
AnsiString SafeConnectionValue(std::string_view value) {
  const bool quote = value.find_first_of(";=\"") != std::string_view::npos || value.find("/*") != std::string_view::npos;
  if (!quote) return AnsiString(value);
  AnsiString result;
  result.reserve(2 * value.size() + 2);  // every quote doubled: the value is never copied twice
  result += '"';
  for (char c : value) {
    result += c;
    if (c == '"') result += '"';
  }
  result += '"';
  return result;
}

void StrToUtf8(PyObject* str, AnsiString& out, int32_t& badOffset) {
  SecureWipe(out);
  badOffset = 0;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const int kind = PyUnicode_KIND(str);
  const void* data = PyUnicode_DATA(str);
  // An upper bound on the UTF-8 size: code points up to U+00FF need at most 2 bytes, up to U+FFFF
  // 3, others 4. With the room reserved, appending does not move the buffer and leave an unwiped
  // piece of the text in freed memory.
  out.reserve(static_cast<size_t>(length) * (kind == PyUnicode_1BYTE_KIND ? 2 : kind == PyUnicode_2BYTE_KIND ? 3 : 4));
  for (Py_ssize_t i = 0; i < length; ++i) {
    // A lone surrogate has no UTF-8 form: '?' stands for it, and the first one's place is told.
    const size_t at = out.size();
    // The append stands first in the condition so that it runs for each character, even after a
    // bad one. Offsets count bytes, not characters: after "a" and a two-byte letter, at is 3 and
    // badOffset becomes 4.
    if (!AppendUtf8(out, PyUnicode_READ(kind, data, i), TUtfInvalid::Question) && badOffset == 0)
      badOffset = ClampNarrow<int32_t>(at + 1);
  }
}

AnsiString DescribeConnectionTextPlace(TConnectionStringBuilder& builder, std::string_view text, int32_t offset) {
  std::vector<TConnectionStringPair> pairs;
  std::unique_ptr<TStrValueStringList> list;
  try {
    list = builder.ParseConnectionString(text, true, &pairs);
  } catch (const std::exception&) {
    return Format("the connection string at position %d", {offset});
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    const TConnectionStringPair& pair = pairs[i];
    // Both ends belong to the pair. For a pair from 1 to 7 whose value starts at 6, offset 3 is in
    // the name and offset 6 in the value.
    if (offset < pair.Position || offset > pair.End) continue;
    if (pair.ValuePosition == 0 || offset < pair.ValuePosition) {
      return Format("the name of the pair at position %d", {pair.Position});
    }
    // The i-th key must belong to the i-th pair, so the list and pairs have to stay in step.
    const AnsiString& name = list->Keys(static_cast<int>(i));
    // A known key is reported by its main name even if the text used an alias. An unknown name is
    // shown only when the parser did not mark it as secret.
    if (const TConnectionStringParam* param = builder.FindParamByName(name)) return "the value of " + param->Name;
    if (pair.SecretName) return Format("the value of the pair at position %d", {pair.Position});
    return "the value of " + name;
  }
  return Format("the connection string at position %d", {offset});
}

namespace {

constexpr char SNotUtf8[] = " holds a character that cannot be encoded as UTF-8";
constexpr char SHoldsNul[] = " holds a NUL character";

// The UTF-8 text of str(object) into text; false with ValueError set (naming what, never
// showing the text) when a character cannot be encoded or a NUL stands in it.
bool TextOf(PyObject* object, AnsiString& text, const AnsiString& what) {
  TPyRef str(PyObject_Str(object));
  if (!str) return false;
  int32_t bad = 0;
  StrToUtf8(str.Get(), text, bad);
  if (bad != 0 || text.find('\0') != AnsiString::npos) {
    // The caller gets an empty text on this failure, not one with '?' standing in for the bad
    // character.
    SecureWipe(text);
    PyErr_SetString(PyExc_ValueError, ("connection string: " + what + (bad != 0 ? SNotUtf8 : SHoldsNul)).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool KeywordsToConnectionString(PyObject* kwargs, AnsiString& text) {
  SecureWipe(text);
  if (kwargs == nullptr || !PyDict_Check(kwargs)) return true;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  AnsiString name, valueText, written;
  // Covers every return below, so the name, value and quoted value are wiped on errors too.
  TWipeOnExit wipe{&name, &valueText, &written};
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    // A None value means no value: the pair is left out.
    if (value == Py_None) continue;
    if (!TextOf(key, name, "a parameter name")) return false;
    if (!TextOf(value, valueText, "the value of " + name)) return false;
    // A name cannot be quoted: one that would split into more pairs is refused.
    if (name.find_first_of(";=\"") != AnsiString::npos || name.find("/*") != AnsiString::npos) {
      // A secret-looking name is left out of the message, since it may itself carry part of a
      // password.
      RaiseModuleError("ProgrammingError",
                       IsSecretParamName(name) ? AnsiString("invalid param name") : "invalid param name: " + name);
      return false;
    }
    SecureAssign(written, SafeConnectionValue(valueText));
    // The separator depends on what is already written, so a skipped None leaves no stray ';':
    // host="db", port=None, password="x" gives host=db;password=x. If a later pair fails, the
    // earlier ones remain in text.
    if (!text.empty()) SecureAppend(text, ';');
    SecureAppend(text, name);
    SecureAppend(text, '=');
    SecureAppend(text, written);
  }
  return true;
}

bool ConnectionTextOf(TConnectionStringBuilder& builder, PyObject* object, AnsiString& text) {
  if (!PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "argument 1 must be str, not %.50s", Py_TYPE(object)->tp_name);
    return false;
  }
  int32_t bad = 0;
  StrToUtf8(object, text, bad);
  const size_t nul = text.find('\0');
  if (bad == 0 && nul == AnsiString::npos) return true;
  // A lone surrogate takes precedence over a NUL. The NUL index is 0-based, hence the + 1 to match
  // badOffset.
  const int32_t offset = bad != 0 ? bad : ClampNarrow<int32_t>(nul + 1);
  // The message has to be built before the wipe, because finding the place needs the text.
  AnsiString message = "connection string: " + DescribeConnectionTextPlace(builder, text, offset) +
                       (bad != 0 ? SNotUtf8 : SHoldsNul);
  SecureWipe(text);
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return false;
}

}  // namespace kestro

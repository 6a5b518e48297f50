/*
 * Picks a Python codec for a Firebird character set and converts text with it in both directions.
 * A name is normalized and looked up in a static table; ForCharset then fixes the kind of
 * conversion once, so that Decode and Encode need only a switch per value. FromUtf8 and ToUtf8 go
 * through a temporary str and build on those two. Text that cannot be encoded becomes a native
 * exception, while Decode and Encode leave other Python errors pending for the caller.
 */
#include "python/PythonCharsets.h"

#include <string>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace kestro {

namespace {

struct TCharsetCodec {
  const char* Name;   // upper case, without "_", "-" and blanks
  const char* Codec;  // "": UTF-8
};

// The Firebird character sets and the aliases the server knows them by. NEXT and CYRL
// have no Python codec.
constexpr TCharsetCodec CharsetCodecs[] = {
    {"NONE", ""},           {"OCTETS", ""},         {"BINARY", ""},           {"UTF8", ""},
    {"UNICODEFSS", ""},     {"UTFFSS", ""},         {"SQLTEXT", ""},          {"ASCII", "ascii"},
    {"ASCII7", "ascii"},    {"USASCII", "ascii"},   {"SJIS0208", "shift_jis"}, {"SJIS", "shift_jis"},
    {"EUCJ0208", "euc_jp"}, {"EUCJ", "euc_jp"},     {"DOS437", "cp437"},      {"DOS737", "cp737"},
    {"DOS775", "cp775"},    {"DOS850", "cp850"},    {"DOS852", "cp852"},      {"DOS857", "cp857"},
    {"DOS858", "cp858"},    {"DOS860", "cp860"},    {"DOS861", "cp861"},      {"DOS862", "cp862"},
    {"DOS863", "cp863"},    {"DOS864", "cp864"},    {"DOS865", "cp865"},      {"DOS866", "cp866"},
    {"DOS869", "cp869"},    {"ISO88591", "latin_1"}, {"LATIN1", "latin_1"},   {"ANSI", "latin_1"},
    {"ISO88592", "iso8859_2"}, {"LATIN2", "iso8859_2"}, {"ISO88593", "iso8859_3"}, {"LATIN3", "iso8859_3"},
    {"ISO88594", "iso8859_4"}, {"LATIN4", "iso8859_4"}, {"ISO88595", "iso8859_5"}, {"ISO88596", "iso8859_6"},
    {"ISO88597", "iso8859_7"}, {"ISO88598", "iso8859_8"}, {"ISO88599", "iso8859_9"}, {"LATIN5", "iso8859_9"},
    {"ISO885913", "iso8859_13"}, {"LATIN7", "iso8859_13"}, {"KSC5601", "cp949"}, {"WIN1250", "cp1250"},
    {"WIN1251", "cp1251"},  {"WIN1252", "cp1252"},  {"WIN1253", "cp1253"},    {"WIN1254", "cp1254"},
    {"WIN1255", "cp1255"},  {"WIN1256", "cp1256"},  {"WIN1257", "cp1257"},    {"WIN1258", "cp1258"},
    {"BIG5", "big5"},       {"GB2312", "gb2312"},   {"KOI8R", "koi8_r"},      {"KOI8U", "koi8_u"},
    {"TIS620", "tis_620"},  {"GBK", "gbk"},         {"CP943C", "cp932"},      {"GB18030", "gb18030"},
};

// The character sets the server defines, by id.
struct TCharsetId {
  int Id;
  const char* Name;
};
constexpr TCharsetId CharsetIds[] = {
    {0, "NONE"},        {1, "OCTETS"},      {2, "ASCII"},       {3, "UNICODE_FSS"}, {4, "UTF8"},
    {5, "SJIS_0208"},   {6, "EUCJ_0208"},   {9, "DOS737"},      {10, "DOS437"},     {11, "DOS850"},
    {12, "DOS865"},     {13, "DOS860"},     {14, "DOS863"},     {15, "DOS775"},     {16, "DOS858"},
    {17, "DOS862"},     {18, "DOS864"},     {19, "NEXT"},       {21, "ISO8859_1"},  {22, "ISO8859_2"},
    {23, "ISO8859_3"},  {34, "ISO8859_4"},  {35, "ISO8859_5"},  {36, "ISO8859_6"},  {37, "ISO8859_7"},
    {38, "ISO8859_8"},  {39, "ISO8859_9"},  {40, "ISO8859_13"}, {44, "KSC_5601"},   {45, "DOS852"},
    {46, "DOS857"},     {47, "DOS861"},     {48, "DOS866"},     {49, "DOS869"},     {50, "CYRL"},
    {51, "WIN1250"},    {52, "WIN1251"},    {53, "WIN1252"},    {54, "WIN1253"},    {55, "WIN1254"},
    {56, "BIG_5"},      {57, "GB_2312"},    {58, "WIN1255"},    {59, "WIN1256"},    {60, "WIN1257"},
    {63, "KOI8R"},      {64, "KOI8U"},      {65, "WIN1258"},    {66, "TIS620"},     {67, "GBK"},
    {68, "CP943C"},     {69, "GB18030"},
};

// Spellings that differ in case or separators meet in one key: iso-8859_1 and ISO8859_1 both give
// ISO88591. A name of separators alone gives an empty key.
std::string Normalized(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c == '_' || c == '-' || c == ' ') continue;
    key += AsciiUpper(c);
  }
  return key;
}

// The text of the pending Python error, which is cleared.
AnsiString TakePythonErrorText() {
  PyObject *type, *value, *traceback;
  // PyErr_Fetch clears the indicator and hands over three references, each possibly null, which
  // are dropped below.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  TPyRef text(value != nullptr ? PyObject_Str(value) : nullptr);
  AnsiString result;
  if (text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.Get(), &size);
    if (data != nullptr) result.assign(data, static_cast<size_t>(size));
  }
  // The str() call or its UTF-8 form may have failed in turn; that second error is cleared too,
  // and the result stays empty.
  PyErr_Clear();
  PyXDecRef(type);
  PyXDecRef(value);
  PyXDecRef(traceback);
  return result;
}

}  // namespace

const char* TTextCodec::PythonCodecName(std::string_view charset) {
  const std::string key = Normalized(charset);
  if (key.empty()) return "";
  for (const TCharsetCodec& entry : CharsetCodecs) {
    if (key == entry.Name) return entry.Codec;
  }
  return nullptr;
}

const char* TTextCodec::FirebirdCharsetName(int charsetId) {
  // The ids have gaps: 20 falls through to nullptr, while 19 has a name yet no codec.
  for (const TCharsetId& entry : CharsetIds) {
    if (entry.Id == charsetId) return entry.Name;
  }
  return nullptr;
}

bool TTextCodec::IsNoCharset(std::string_view charset) {
  const std::string key = Normalized(charset);
  // OCTETS and BINARY give false here, though they too convert as UTF-8.
  return key.empty() || key == "NONE";
}

const std::shared_ptr<const TTextCodec>& TTextCodec::Utf8() {
  static const std::shared_ptr<const TTextCodec> utf8 = std::make_shared<TTextCodec>();
  return utf8;
}

std::shared_ptr<const TTextCodec> TTextCodec::ForCharset(std::string_view charset) {
  // ISO8859_1 leads to latin_1 and tkLatin1, WIN1252 to cp1252 and its tables, NEXT to nullptr and
  // the exception.
  const char* codec = PythonCodecName(charset);
  if (codec == nullptr) throw Exception(Format(SNoTextConversion, {AnsiString(charset)}));
  // The shared codec keeps an empty CharsetName, whichever UTF-8 alias was asked for.
  if (*codec == '\0') return Utf8();
  auto result = std::make_shared<TTextCodec>();
  result->charset_ = AnsiString(charset);
  result->codec_ = codec;
  const std::string_view name(codec);
  if (name == "ascii") {
    result->kind_ = tkAscii;
  } else if (name == "latin_1") {
    result->kind_ = tkLatin1;
  } else {
    result->kind_ = tkNamed;
    // A byte-table codec module carries its two tables.
    TPyRef module(PyImport_ImportModule(("encodings." + std::string(name)).c_str()));
    TPyRef decoding(module ? PyObject_GetAttrString(module.Get(), "decoding_table") : nullptr);
    TPyRef encoding(decoding ? PyObject_GetAttrString(module.Get(), "encoding_table") : nullptr);
    // A failed import or a missing table is an expected outcome here; its Python error must not
    // stay pending for the next call.
    PyErr_Clear();
    // A str of 256 characters has an entry for each byte value. A module that imports without such
    // tables, as shift_jis does, stays tkNamed and converts through its codec by name.
    if (decoding && encoding && PyUnicode_Check(decoding.Get()) && PyUnicode_GET_LENGTH(decoding.Get()) == 256) {
      result->kind_ = tkTable;
      result->decoding_table_ = std::move(decoding);
      result->encoding_table_ = std::move(encoding);
    } else if (!module) {
      throw Exception(Format(SNoTextConversion, {AnsiString(charset)}));
    }
  }
  return result;
}

TTextCodec::~TTextCodec() = default;

PyObject* TTextCodec::Decode(const char* data, Py_ssize_t size) const {
  switch (kind_) {
    case tkUtf8: return PyUnicode_DecodeUTF8(data, size, "replace");
    case tkAscii: return PyUnicode_DecodeASCII(data, size, "replace");
    case tkLatin1: return PyUnicode_DecodeLatin1(data, size, nullptr);
    case tkTable: return PyUnicode_DecodeCharmap(data, size, decoding_table_.Get(), "replace");
    case tkNamed: return PyUnicode_Decode(data, size, codec_, "replace");
  }
  return nullptr;
}

bool TTextCodec::Encode(PyObject* text, TPyRef& holder, std::string_view& bytes) const {
  if (kind_ == tkUtf8) {
    Py_ssize_t size = 0;
    // The UTF-8 form is cached inside the str: bytes stays valid while text lives, and holder is
    // left untouched.
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data != nullptr) {
      bytes = std::string_view(data, static_cast<size_t>(size));
      return true;
    }
  } else {
    switch (kind_) {
      case tkAscii: holder = TPyRef(PyUnicode_AsASCIIString(text)); break;
      case tkLatin1: holder = TPyRef(PyUnicode_AsLatin1String(text)); break;
      case tkTable: holder = TPyRef(PyUnicode_AsCharmapString(text, encoding_table_.Get())); break;
      default: holder = TPyRef(PyUnicode_AsEncodedString(text, codec_, "strict")); break;
    }
    if (holder) {
      // The view points into holder's object, so the caller must keep holder for as long as it
      // reads bytes.
      bytes = std::string_view(PyBytes_AS_STRING(holder.Get()), static_cast<size_t>(PyBytes_GET_SIZE(holder.Get())));
      return true;
    }
  }
  // Both branches arrive here with a Python error pending; one other than UnicodeEncodeError, such
  // as MemoryError, stays set for the caller.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
  // Taking the text clears the Python error before the C++ exception leaves, so one failure is not
  // reported twice.
  const AnsiString detail = TakePythonErrorText();
  throw Exception(Format(SCannotEncodeText, {charset_.empty() ? AnsiString("UTF8") : charset_, detail}));
}

AnsiString TTextCodec::FromUtf8(std::string_view text) const {
  if (kind_ == tkUtf8) return AnsiString(text);
  // Malformed input turns into U+FFFD, which Latin-1 for one cannot hold, so Encode then throws.
  TPyRef str(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  TPyRef holder;
  std::string_view bytes;
  // A false from Encode means a Python error is pending, and its text becomes the message; a
  // character the set cannot hold has already thrown inside Encode.
  if (!str || !Encode(str.Get(), holder, bytes)) throw Exception(TakePythonErrorText());
  return AnsiString(bytes);
}

AnsiString TTextCodec::ToUtf8(std::string_view bytes) const {
  // UTF-8 bytes are copied as they are, without the U+FFFD replacement that Decode would make.
  if (kind_ == tkUtf8) return AnsiString(bytes);
  TPyRef str(Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  Py_ssize_t size = 0;
  const char* data = str ? PyUnicode_AsUTF8AndSize(str.Get(), &size) : nullptr;
  if (data == nullptr) throw Exception(TakePythonErrorText());
  // The data belongs to str, so it is copied before str goes.
  return AnsiString(data, static_cast<size_t>(size));
}

}  // namespace kestro

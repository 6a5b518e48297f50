// Texts in a connection's character set: how the bytes the Firebird client exchanges
// become str and back.
//
// Outside Unicode mode the client passes texts (statement text, parameter values, column
// values and names) as bytes of the connection character set. TTextCodec names the Python
// codec of a Firebird character set and converts with it: UTF8 and UNICODE_FSS, and also
// NONE, OCTETS and no set at all (the bytes as they are) are UTF-8, read straight from and
// into the str's own UTF-8 form. A set whose codec is a byte table is converted through
// its tables, without the codec machinery per value; the multi-byte sets through their
// codec by name. Bytes a set does not define read as U+FFFD (as invalid UTF-8 does);
// a character a set cannot hold is refused with an error naming the set.
//
// A codec holds Python objects: it is made, used and freed under the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string_view>

#include "platform/Types.h"
#include "python/PythonUtils.h"

namespace kestro {

inline constexpr char SNoTextConversion[] = "no text conversion for the character set %s";
inline constexpr char SCannotEncodeText[] = "the character set %s cannot hold the text: %s";

class TTextCodec {
 public:
  enum TKind : uint8_t { tkUtf8, tkAscii, tkLatin1, tkTable, tkNamed };

  // UTF-8.
  TTextCodec() = default;
  TTextCodec(const TTextCodec&) = delete;
  TTextCodec& operator=(const TTextCodec&) = delete;

  // The codec of a Firebird character set name (letter case, "_" and "-" ignored; the
  // server's usual aliases too). A set no Python codec converts raises SNoTextConversion.
  static std::shared_ptr<const TTextCodec> ForCharset(std::string_view charset);
  // The shared UTF-8 codec.
  static const std::shared_ptr<const TTextCodec>& Utf8();
  // The Python codec name of a Firebird character set: "" for UTF-8, nullptr for none.
  static const char* PythonCodecName(std::string_view charset);
  // The name of the Firebird character set of id charsetId (RDB$CHARACTER_SET_ID); nullptr
  // for an id the server does not define.
  static const char* FirebirdCharsetName(int charsetId);
  // True for a connection character set of NONE (or none at all): the server passes each
  // text in its column's own set.
  static bool IsNoCharset(std::string_view charset);

  TKind Kind() const { return kind_; }
  bool IsUtf8() const { return kind_ == tkUtf8; }
  // The Firebird name the codec was made for ("" for the shared UTF-8 codec).
  const AnsiString& CharsetName() const { return charset_; }

  // Bytes of the set as a new str (nullptr with a Python error set).
  PyObject* Decode(const char* data, Py_ssize_t size) const;
  // The bytes of a str in the set: for UTF-8 the str's own UTF-8 form (no copy), else a
  // new bytes object that holder keeps. A character the set cannot hold raises
  // SCannotEncodeText (a native error); another Python failure returns false with the
  // Python error set.
  bool Encode(PyObject* text, TPyRef& holder, std::string_view& bytes) const;
  // A UTF-8 text (the process's own form) as bytes of the set, and back. Raise like
  // Encode; a Python failure of another kind raises its message.
  AnsiString FromUtf8(std::string_view text) const;
  AnsiString ToUtf8(std::string_view bytes) const;

  ~TTextCodec();

 private:
  TKind kind_ = tkUtf8;
  AnsiString charset_;
  const char* codec_ = nullptr;      // the Python codec name (tkNamed, tkTable)
  TPyRef decoding_table_;  // tkTable: a str of 256 characters
  TPyRef encoding_table_;  // tkTable: the codec's encoding map
};

using TTextCodecPtr = std::shared_ptr<const TTextCodec>;

}  // namespace kestro

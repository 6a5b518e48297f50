// The readers of the JSON and BSON documents: the reader interface the deserializer
// drives, the stream reader they share, JSON text (with the extended-JSON objects) and BSON.
//
// Threads: a reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/CRParser.h"
#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/web/CRJsonModel.h"

namespace kestro {

// --- Readers ---------------------------------------------------------------------------------

class TCustomJSONReader;

class TCustomJSONReaderClass : public TClass {
 public:
  using TClass::TClass;
  std::unique_ptr<TCustomJSONReader> CreateReader() const;
};

// The reader interface: ReadTag reports the next token, the caller then reads the value
// with the operation for that kind. The base raises the abstract-method error.
class TCustomJSONReader : public TObject {
  KESTRO_CLASS_META(TCustomJSONReader, TObject, TCustomJSONReaderClass)
 public:
  TCustomJSONReader() = default;
  TCustomJSONReader(const TCustomJSONReader&) = delete;
  TCustomJSONReader& operator=(const TCustomJSONReader&) = delete;

  TCRJSONTag Tag() const { return tag_; }
  TCRJSONTags ArrayEndTags() const { return array_end_tags_; }
  TCRJSONTags InvalidArrayTags() const { return invalid_array_tags_; }

  virtual void BeginRead();
  virtual void EndRead();
  virtual TCRJSONTag ReadTag();
  virtual TCRJSONTag ReadValueTag(TCRJSONTag nameTag);
  virtual int32_t ReadObjectBegin();
  virtual int32_t ReadArrayBegin();
  virtual void ReadArrayIndex(AnsiString& s);
  virtual void ReadAnsiString(AnsiString& s, bool nameForm, bool unescape, int32_t& size);
  virtual void ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size);
  virtual bool ReadColon();
  virtual bool ReadComma();
  virtual void ReadNumber(AnsiString& text, TCRJSONTag& numberType);
  virtual bool ReadBoolean();
  virtual void ReadObjectId(TObjectIdBytes& bytes);
  virtual void ReadUndefined();
  virtual int32_t ReadInt32();
  virtual int64_t ReadInt64();
  virtual TDateTime ReadDateTime();
  virtual int32_t ReadTimestampTime();
  virtual int32_t ReadTimestampIncrement();
  virtual void ReadMinMaxKey();
  virtual void ReadDBPointerId(TObjectIdBytes& bytes);
  virtual void ReadRegexOptionsKey();
  virtual void ReadRegexEnd();
  virtual int32_t ReadJavaScopeCodeBegin();
  virtual void ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size);
  virtual void ReadJavaScopeCodeEnd();
  virtual int32_t ReadBinary(TBytes& bytes, int32_t& subtype);
  virtual double ReadDouble();
  virtual void ReadDecimal128(AnsiString& text);
  virtual int64_t GetTokenStart() { return token_start_; }
  virtual int64_t GetPosition();

 protected:
  void SetTag(TCRJSONTag tag) { tag_ = tag; }
  void SetTokenStart(int64_t position) { token_start_ = position; }
  void SetTagSets(TCRJSONTags arrayEnd, TCRJSONTags invalidInArray) {
    array_end_tags_ = arrayEnd;
    invalid_array_tags_ = invalidInArray;
  }

 private:
  TCRJSONTag tag_ = jtNone;
  int64_t token_start_ = 0;
  TCRJSONTags array_end_tags_ = 0;
  TCRJSONTags invalid_array_tags_ = 0;
};

// The input stream shared by the concrete readers.
class TJSONStreamReader : public TCustomJSONReader {
  KESTRO_CLASS_META(TJSONStreamReader, TCustomJSONReader, TCustomJSONReaderClass)
 public:
  TJSONStreamReader() = default;
  ~TJSONStreamReader() override;

  TStream* Stream() const { return stream_; }
  bool OwnsStream() const { return owns_stream_; }
  int64_t StreamStart() const { return stream_start_; }
  int64_t Count() const { return count_; }

  // Reads count bytes of the caller's stream from its position (-1: to its end); the
  // stream is not owned.
  void SetStream(TStream* stream, int64_t count = -1);
  // The UTF-8 bytes of the text in a memory stream of the reader's own.
  void SetText(std::string_view text);
  void SetBytes(const TBytes& bytes);
  void SetBytes(const void* data, size_t count);

 private:
  void FreeOwnedStream();
  TStream* stream_ = nullptr;
  bool owns_stream_ = true;
  int64_t stream_start_ = 0;
  int64_t count_ = -1;
};

// The lexer of the text reader: a quote after an odd number of backslashes does not end a
// string.
class TJSONParser : public TParser {
  KESTRO_CLASS_META(TJSONParser, TParser, TParserClass)
 public:
  TJSONParser() = default;

  using TParser::Back;
  // Steps over a UTF-8 byte order mark at the start of the text: it is no part of it.
  void SkipByteOrderMark();

 protected:
  // The lexer's defaults without its keyword table: JSON has no keywords, so "and", "not"
  // and "or" are words like any other.
  void InitParser() override;
  void SkipToCharCountingLines(char c) override;
};

// JSON text (with the extended-JSON objects) as tokens.
class TJSONTextReader : public TJSONStreamReader {
  KESTRO_CLASS_META(TJSONTextReader, TJSONStreamReader, TCustomJSONReaderClass)
 public:
  TJSONTextReader() = default;
  ~TJSONTextReader() override;

  int32_t LexemCode() const { return lexem_code_; }
  const AnsiString& LexemText() const;

  // ArgumentException (empty message) without a stream.
  void BeginRead() override;
  void EndRead() override;
  TCRJSONTag ReadTag() override;
  TCRJSONTag ReadValueTag(TCRJSONTag nameTag) override;
  int32_t ReadObjectBegin() override { return 0; }
  int32_t ReadArrayBegin() override { return 0; }
  void ReadArrayIndex(AnsiString& s) override { s.clear(); }
  void ReadAnsiString(AnsiString& s, bool nameForm, bool unescape, int32_t& size) override;
  void ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size) override;
  bool ReadColon() override;
  bool ReadComma() override;
  void ReadNumber(AnsiString& text, TCRJSONTag& numberType) override;
  bool ReadBoolean() override;
  void ReadObjectId(TObjectIdBytes& bytes) override;
  void ReadUndefined() override;
  int32_t ReadInt32() override;
  int64_t ReadInt64() override;
  TDateTime ReadDateTime() override;
  int32_t ReadTimestampTime() override;
  int32_t ReadTimestampIncrement() override;
  void ReadMinMaxKey() override;
  void ReadDBPointerId(TObjectIdBytes& bytes) override;
  void ReadRegexOptionsKey() override;
  void ReadRegexEnd() override;
  int32_t ReadJavaScopeCodeBegin() override { return 0; }
  void ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size) override;
  void ReadJavaScopeCodeEnd() override;
  int32_t ReadBinary(TBytes& bytes, int32_t& subtype) override;
  double ReadDouble() override;
  void ReadDecimal128(AnsiString& text) override;
  int64_t GetPosition() override;

  // The next lexem of any kind without its pair of quotes, unescaped when asked; empty at
  // the end of the text.
  virtual void ReadStringValue(AnsiString& s, bool unescape);
  virtual int32_t NextLexem();

  // The raw next lexem text without its quotes.
  void ReadString(AnsiString& s);
  // Skips one value: after a name and its colon, or after the opening bracket that ReadTag
  // reported.
  void SkipValue();
  // Back before the last lexem.
  void StepBack();
  // True when only blanks and comments are left of the text; otherwise the lexem found is
  // stepped back.
  bool AtEndOfText();

  // Replaces the JSON escapes of text: \" \/ \\ \b \f \n \r \t, and \uXXXX as UTF-8 (a
  // surrogate pair as one character, a lone surrogate as U+FFFD); other backslashes stay.
  static void Unescape(std::string_view text, AnsiString& out);

 private:
  // InvalidOperationException "The JSON text reader is not started" before BeginRead.
  void CheckStarted() const;
  // The text of the current lexem, a view into the text read.
  std::string_view Lexem() const { return std::string_view(text_ + lexem_start_, lexem_length_); }
  // Scans one lexem as the system's lexer does with the settings of JSON (quoted strings
  // kept with their quotes, a quote after an odd number of backslashes inside them, no
  // keywords, comments reported): the codes and texts are the lexer's.
  int32_t Scan();
  int32_t ScanQuoted(size_t start, char quote);
  // Back to the scan start of the current lexem.
  void Back() { pos_ = scan_start_; }
  // Steps back before the last lexem: the next NextLexem gives it again.
  void Unread();
  bool NextIsString(std::string_view unquoted);
  void ExpectClosingBrace(const char* message);
  int32_t ReadTimestampPart();

  // The text: the caller's memory stream in place, or the bytes read from another stream.
  const char* text_ = nullptr;
  size_t length_ = 0;
  TBytes read_text_;
  size_t pos_ = 0;         // the next character
  size_t scan_start_ = 0;  // where the scan of the current lexem began
  size_t lexem_start_ = 0;
  size_t lexem_length_ = 0;
  bool started_ = false;
  bool omit_blank_ = true;
  mutable AnsiString lexem_text_;  // LexemText's copy
  int32_t lexem_code_ = lcEnd;
  bool pending_ = false;
};

// BSON through the reader interface. Every length read is checked against the enclosing
// document and the bytes left, and every read must get all its bytes: damaged input raises
// JSONException with the text of the value being read, and nothing is allocated beyond
// the bytes that are there.
class TJSONBinaryReader : public TJSONStreamReader {
  KESTRO_CLASS_META(TJSONBinaryReader, TJSONStreamReader, TCustomJSONReaderClass)
 public:
  TJSONBinaryReader() = default;

  bool Started() const { return started_; }

  void BeginRead() override;
  void EndRead() override {}
  TCRJSONTag ReadTag() override;
  TCRJSONTag ReadValueTag(TCRJSONTag nameTag) override { return nameTag; }
  int32_t ReadObjectBegin() override;
  int32_t ReadArrayBegin() override;
  void ReadArrayIndex(AnsiString& s) override;
  void ReadAnsiString(AnsiString& s, bool nameForm, bool unescape, int32_t& size) override;
  void ReadWideString(WideString& s, bool nameForm, bool unescape, int32_t& size) override;
  bool ReadColon() override { return true; }
  bool ReadComma() override { return true; }
  bool ReadBoolean() override;
  void ReadObjectId(TObjectIdBytes& bytes) override;
  void ReadUndefined() override {}
  int32_t ReadInt32() override;
  int64_t ReadInt64() override;
  TDateTime ReadDateTime() override;
  int32_t ReadTimestampTime() override;
  int32_t ReadTimestampIncrement() override;
  void ReadMinMaxKey() override {}
  void ReadDBPointerId(TObjectIdBytes& bytes) override;
  void ReadRegexOptionsKey() override {}
  void ReadRegexEnd() override {}
  int32_t ReadJavaScopeCodeBegin() override;
  void ReadJavaCode(AnsiString& code, bool& hasScope, int32_t& size) override;
  int32_t ReadBinary(TBytes& bytes, int32_t& subtype) override;
  double ReadDouble() override;
  void ReadDecimal128(AnsiString& text) override;
  int64_t GetPosition() override;

 private:
  struct TFrame {
    int64_t end;
    bool code;  // a code-with-scope value, which ends with its scope document
  };
  // The position up to which the current document may be read.
  int64_t Limit();
  void Need(int64_t count, const char* message);
  void Take(void* buffer, int64_t count, const char* message);
  int32_t TakeInt32(const char* message);
  // A length-prefixed frame: size counts itself; at least minimum, at most the bytes left.
  int32_t BeginFrame(int32_t minimum, bool code, const char* message);
  void TakeCString(AnsiString& s, const char* message);
  void TakeStringValue(AnsiString& s, const char* message);
  const char* StringMessage() const;

  bool started_ = false;
  std::vector<TFrame> frames_;
};

}  // namespace kestro

// The writers of the JSON and BSON documents: the writer interface the serializer drives,
// the stream writer they share, compact JSON text and BSON.
//
// Threads: a writer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/web/CRJsonModel.h"

namespace kestro {

// --- Writers ---------------------------------------------------------------------------------

class TCustomJSONWriter;

// The class record of the writers: the virtual constructor.
class TCustomJSONWriterClass : public TClass {
 public:
  using TClass::TClass;
  std::unique_ptr<TCustomJSONWriter> CreateWriter() const;
};

// The writer interface; the serializer drives it the same way for text and for BSON.
// Every operation here but WriteTag and WriteElementIndex (which do nothing) is for a
// writer to supply: the base raises the abstract-method error.
class TCustomJSONWriter : public TObject {
  KESTRO_CLASS_META(TCustomJSONWriter, TObject, TCustomJSONWriterClass)
 public:
  TCustomJSONWriter() = default;
  TCustomJSONWriter(const TCustomJSONWriter&) = delete;
  TCustomJSONWriter& operator=(const TCustomJSONWriter&) = delete;

  virtual void Reset();
  virtual void WriteTag(const TCRJSONValue* value);
  virtual void WriteElementIndex(int32_t index);
  virtual void WriteObjectBegin(int32_t size);
  virtual void WriteObjectEnd();
  virtual void WriteArrayBegin(int32_t size);
  virtual void WriteArrayEnd();
  virtual void WriteJavaScopeCodeBegin(int32_t size);
  virtual void WriteJavaCodeBegin();
  virtual void WriteJavaCodeEnd();
  virtual void WriteScopeBegin();
  virtual void WriteScopeEnd();
  virtual void WriteRegexBegin();
  virtual void WriteRegexPatternEnd();
  virtual void WriteRegexOptionsBegin();
  virtual void WriteRegexEnd();
  virtual void WriteDBPointerBegin();
  virtual void WriteDBPointerIdBegin();
  virtual void WriteDBPointerId(const TObjectIdBytes& bytes);
  virtual void WriteDBPointerEnd();
  virtual void WriteComma();
  virtual void WriteColon();
  virtual void WriteQuote();
  virtual void WriteNumber(std::string_view text, TCRJSONTag numberType);
  virtual void WriteAnsiString(std::string_view s, bool withLength, bool escape);
  virtual void WriteWideString(std::u16string_view s, bool withLength, bool escape);
  virtual void WriteBoolean(bool value);
  virtual void WriteNull();
  virtual void WriteObjectId(const TObjectIdBytes& bytes);
  virtual void WriteInt32(int32_t value);
  virtual void WriteInt64(int64_t value, bool extended);
  virtual void WriteDateTime(TDateTime value);
  virtual void WriteUndefined();
  virtual void WriteRegex(std::string_view pattern, std::string_view options);
  virtual void WriteTimestamp(const TCRJSONTimestamp& node);
  virtual void WriteBinary(const TBytes& bytes, uint8_t subtype);
  virtual void WriteDouble(double value);
  virtual void WriteMinKey();
  virtual void WriteMaxKey();
  virtual void WriteDecimal128(std::string_view text);
};

// The output stream shared by the concrete writers.
class TJSONStreamWriter : public TCustomJSONWriter {
  KESTRO_CLASS_META(TJSONStreamWriter, TCustomJSONWriter, TCustomJSONWriterClass)
 public:
  TJSONStreamWriter() = default;
  // Over the caller's stream, not owned.
  explicit TJSONStreamWriter(TStream* stream) : stream_(stream) {}
  ~TJSONStreamWriter() override;

  TStream* Stream() const { return stream_; }
  bool OwnsStream() const { return owns_stream_; }
  // A new target, not owned; an owned one is freed.
  void SetStream(TStream* stream);
  // The stream emptied (it must be assigned).
  void Reset() override;

  // The non-virtual entry for names and text values: WriteAnsiString.
  void WriteString(std::string_view s, bool withLength, bool escape) { WriteAnsiString(s, withLength, escape); }
  // All bytes of the stream (left at its end).
  TBytes GetBytes();
  AnsiString GetText();

  // A buffered writer gathers its output and writes it to the stream in large pieces: when
  // its buffer fills, at Flush, GetBytes and GetText, and before SetStream takes another
  // stream. The serializer's own writers are buffered and flushed at the end of each of its
  // calls; a writer is unbuffered unless asked, so what it writes is in the stream at once.
  void SetBuffered(bool value);
  bool Buffered() const { return buffer_ != nullptr; }
  // The buffered output into the stream.
  void Flush();

 protected:
  // Writes all bytes or raises EWriteError "Stream write error".
  void Put(const void* data, size_t count) {
    if (count <= room_ && count != 0) {
      std::memcpy(buffer_.get() + used_, data, count);
      used_ += count;
      room_ -= count;
      return;
    }
    PutSlow(data, count);
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void PutByte(uint8_t b) { Put(&b, 1); }
  // Takes back the last byte written (the writer's trailing comma).
  void TakeBackByte();
  void OwnStream(TStream* stream) {
    stream_ = stream;
    owns_stream_ = true;
  }

 private:
  static constexpr size_t kBufferBytes = 32768;
  void PutSlow(const void* data, size_t count);
  TStream* stream_ = nullptr;
  bool owns_stream_ = false;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  size_t room_ = 0;  // 0 when unbuffered: every Put goes to the stream
};

// Compact JSON text with extended-JSON objects for the BSON kinds.
class TJSONTextWriter : public TJSONStreamWriter {
  KESTRO_CLASS_META(TJSONTextWriter, TJSONStreamWriter, TCustomJSONWriterClass)
 public:
  // Writes into a memory stream of its own.
  TJSONTextWriter();
  explicit TJSONTextWriter(TStream* stream) : TJSONStreamWriter(stream) {}

  TCRJSONTag LastTag() const { return last_tag_; }

  void Reset() override;
  void WriteObjectBegin(int32_t size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(int32_t size) override;
  void WriteArrayEnd() override;
  void WriteJavaScopeCodeBegin(int32_t size) override;
  void WriteJavaCodeBegin() override;
  void WriteJavaCodeEnd() override;
  void WriteScopeBegin() override;
  void WriteScopeEnd() override;
  void WriteRegexBegin() override;
  void WriteRegexPatternEnd() override;
  void WriteRegexOptionsBegin() override;
  void WriteRegexEnd() override;
  void WriteDBPointerBegin() override;
  void WriteDBPointerIdBegin() override;
  void WriteDBPointerId(const TObjectIdBytes& bytes) override;
  void WriteDBPointerEnd() override;
  void WriteComma() override;
  void WriteColon() override;
  void WriteQuote() override;
  void WriteNumber(std::string_view text, TCRJSONTag numberType) override;
  void WriteAnsiString(std::string_view s, bool withLength, bool escape) override;
  void WriteWideString(std::u16string_view s, bool withLength, bool escape) override;
  void WriteBoolean(bool value) override;
  void WriteNull() override;
  void WriteObjectId(const TObjectIdBytes& bytes) override;
  void WriteInt32(int32_t value) override;
  void WriteInt64(int64_t value, bool extended) override;
  void WriteDateTime(TDateTime value) override;
  void WriteUndefined() override;
  void WriteRegex(std::string_view pattern, std::string_view options) override;
  void WriteTimestamp(const TCRJSONTimestamp& node) override;
  void WriteBinary(const TBytes& bytes, uint8_t subtype) override;
  void WriteDouble(double value) override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteDecimal128(std::string_view text) override;
  // The UTF-8 text, escaped when asked.
  virtual void WriteText(std::string_view text, bool escape);
  void WriteText(std::u16string_view text);

  // The length in characters of the text form of value; every node below it gets its own
  // length with SetSize, and paths (when given) a line per node with a path.
  static int32_t CalcSize(TCRJSONValue* value, TStringList* paths = nullptr);

  // The text of a double as WriteDouble writes it: the shortest digits that read back as
  // the same value, in fixed form with at least one fraction digit for decimal exponents -5
  // to 14 (3.0, -0.0), else as dE[-]x; {"$numberDouble":"NaN"} ("Infinity", "-Infinity")
  // for the values that are not numbers.
  static AnsiString DoubleToText(double value);

 private:
  // A quoted key of an extended form, then the colon.
  void PutKey(std::string_view quotedKeyColon);
  void PutEscaped(std::string_view text);
  void PutRaw(std::string_view text);
  TCRJSONTag last_tag_ = jtNone;
};

// BSON: little-endian lengths and typed, named elements. The sizes of the documents,
// arrays and code-with-scope values come first, so CalcSize runs over the tree before
// the serializer writes it. Numbers follow one rule everywhere (type byte, size and the
// bytes written): kind jtDouble a double, kind jtInt64 an int64, any other kind an int32
// when the value fits, else an int64.
class TJSONBinaryWriter : public TJSONStreamWriter {
  KESTRO_CLASS_META(TJSONBinaryWriter, TJSONStreamWriter, TCustomJSONWriterClass)
 public:
  TJSONBinaryWriter() = default;
  explicit TJSONBinaryWriter(TStream* stream) : TJSONStreamWriter(stream) {}

  void WriteTag(const TCRJSONValue* value) override;
  void WriteElementIndex(int32_t index) override;
  void WriteObjectBegin(int32_t size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(int32_t size) override;
  void WriteArrayEnd() override;
  void WriteJavaScopeCodeBegin(int32_t size) override;
  void WriteJavaCodeBegin() override {}
  void WriteJavaCodeEnd() override {}
  void WriteScopeBegin() override {}
  void WriteScopeEnd() override {}
  void WriteRegexBegin() override {}
  void WriteRegexPatternEnd() override {}
  void WriteRegexOptionsBegin() override {}
  void WriteRegexEnd() override {}
  void WriteDBPointerBegin() override {}
  void WriteDBPointerIdBegin() override {}
  void WriteDBPointerId(const TObjectIdBytes& bytes) override;
  void WriteDBPointerEnd() override {}
  void WriteComma() override {}
  void WriteColon() override {}
  void WriteQuote() override {}
  void WriteNumber(std::string_view text, TCRJSONTag numberType) override;
  // With withLength a string value (int32 length, bytes, 0x00), else a C string.
  void WriteAnsiString(std::string_view s, bool withLength, bool escape) override;
  void WriteWideString(std::u16string_view s, bool withLength, bool escape) override;
  void WriteBoolean(bool value) override;
  void WriteNull() override {}
  void WriteObjectId(const TObjectIdBytes& bytes) override;
  void WriteInt32(int32_t value) override;
  void WriteInt64(int64_t value, bool extended) override;
  // Milliseconds since 1970-01-01 00:00, no time-zone conversion.
  void WriteDateTime(TDateTime value) override;
  void WriteUndefined() override {}
  void WriteRegex(std::string_view pattern, std::string_view options) override;
  void WriteTimestamp(const TCRJSONTimestamp& node) override;
  void WriteBinary(const TBytes& bytes, uint8_t subtype) override;
  void WriteDouble(double value) override;
  void WriteMinKey() override {}
  void WriteMaxKey() override {}
  // JSONException "Invalid Decimal128" for a text that is no decimal128.
  void WriteDecimal128(std::string_view text) override;

  // The BSON size of value; documents, arrays and code with scope store theirs with
  // SetSize. Raises for the kinds BSON cannot hold, for texts that are no number or
  // decimal128, and for names that hold a 0x00 byte, before anything is written.
  static int32_t CalcSize(TCRJSONValue* value);

 private:
  void PutInt32(int32_t value);
  void PutInt64(int64_t value);
  void PutCString(std::string_view s);
};

}  // namespace kestro

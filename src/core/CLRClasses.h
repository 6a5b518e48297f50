// .NET-style helper classes of the core: raw memory (Marshal), number bytes
// (BitConverter), block copies (Buffer) and the text encodings (Encoding and its
// subclasses).
//
// Marshal, BitConverter and Buffer have class-level operations only. Byte order is the
// machine's (little endian); every multi-byte value is read and written in memory order.
// Offsets and indexes are 32-bit signed integers, added to addresses after sign
// extension. Apart from the allocator, nothing here checks indexes, lengths or
// addresses: callers pass valid ranges.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Interfaces.h"
#include "platform/Types.h"

namespace kestro {

// =====================================================================================
// Marshal
// =====================================================================================

class Marshal {
 public:
  Marshal() = delete;

  // ---- the allocator ----
  // A block of size bytes (contents undefined). EOutOfMemory when the heap cannot give
  // it, and for a negative size; never nullptr.
  static void* AllocHGlobal(intptr_t size);
  // Resizes a block (nullptr: allocates), keeping its contents up to the smaller size;
  // the block may move. EOutOfMemory on failure, the old block then stays valid.
  static void* ReAllocHGlobal(void* address, intptr_t size);
  // Frees a block; nullptr does nothing.
  static void FreeHGlobal(void* address) noexcept;

  // ---- typed reads and writes, at an address or at address + offset ----
  template <class T>
  static T Read(const void* address, int32_t offset = 0) noexcept {
    return Load<T>(address, offset);
  }
  template <class T>
  static void Write(void* address, int32_t offset, T value) noexcept {
    Store<T>(address, offset, value);
  }

  static int8_t ReadSByte(const void* p, int32_t ofs = 0) noexcept { return Read<int8_t>(p, ofs); }
  static uint8_t ReadByte(const void* p, int32_t ofs = 0) noexcept { return Read<uint8_t>(p, ofs); }
  static int16_t ReadInt16(const void* p, int32_t ofs = 0) noexcept { return Read<int16_t>(p, ofs); }
  static uint16_t ReadUInt16(const void* p, int32_t ofs = 0) noexcept { return Read<uint16_t>(p, ofs); }
  static int32_t ReadInt32(const void* p, int32_t ofs = 0) noexcept { return Read<int32_t>(p, ofs); }
  static uint32_t ReadUInt32(const void* p, int32_t ofs = 0) noexcept { return Read<uint32_t>(p, ofs); }
  static int64_t ReadInt64(const void* p, int32_t ofs = 0) noexcept { return Read<int64_t>(p, ofs); }
  static uint64_t ReadUInt64(const void* p, int32_t ofs = 0) noexcept { return Read<uint64_t>(p, ofs); }
  static void* ReadIntPtr(const void* p, int32_t ofs = 0) noexcept { return Read<void*>(p, ofs); }
  static double ReadDouble(const void* p, int32_t ofs = 0) noexcept { return Read<double>(p, ofs); }

  static void WriteSByte(void* p, int8_t v) noexcept { Write(p, 0, v); }
  static void WriteSByte(void* p, int32_t ofs, int8_t v) noexcept { Write(p, ofs, v); }
  static void WriteByte(void* p, uint8_t v) noexcept { Write(p, 0, v); }
  static void WriteByte(void* p, int32_t ofs, uint8_t v) noexcept { Write(p, ofs, v); }
  static void WriteInt16(void* p, int16_t v) noexcept { Write(p, 0, v); }
  static void WriteInt16(void* p, int32_t ofs, int16_t v) noexcept { Write(p, ofs, v); }
  static void WriteUInt16(void* p, uint16_t v) noexcept { Write(p, 0, v); }
  static void WriteUInt16(void* p, int32_t ofs, uint16_t v) noexcept { Write(p, ofs, v); }
  static void WriteInt32(void* p, int32_t v) noexcept { Write(p, 0, v); }
  static void WriteInt32(void* p, int32_t ofs, int32_t v) noexcept { Write(p, ofs, v); }
  static void WriteUInt32(void* p, uint32_t v) noexcept { Write(p, 0, v); }
  static void WriteUInt32(void* p, int32_t ofs, uint32_t v) noexcept { Write(p, ofs, v); }
  static void WriteInt64(void* p, int64_t v) noexcept { Write(p, 0, v); }
  static void WriteInt64(void* p, int32_t ofs, int64_t v) noexcept { Write(p, ofs, v); }
  static void WriteUInt64(void* p, uint64_t v) noexcept { Write(p, 0, v); }
  static void WriteUInt64(void* p, int32_t ofs, uint64_t v) noexcept { Write(p, ofs, v); }
  static void WriteIntPtr(void* p, const void* v) noexcept { Write(p, 0, v); }
  static void WriteIntPtr(void* p, int32_t ofs, const void* v) noexcept { Write(p, ofs, v); }
  static void WriteDouble(void* p, double v) noexcept { Write(p, 0, v); }
  static void WriteDouble(void* p, int32_t ofs, double v) noexcept { Write(p, ofs, v); }

  // ---- copies between byte arrays and addresses (nothing for length < 1) ----
  static void Copy(const TBytes& source, int32_t startIndex, void* destination, int32_t length) noexcept {
    if (length > 0) std::memmove(destination, source.data() + startIndex, static_cast<size_t>(length));
  }
  static void CopyToArray(const void* source, TBytes& destination, int32_t startIndex, int32_t length) noexcept {
    if (length > 0) std::memmove(destination.data() + startIndex, source, static_cast<size_t>(length));
  }

  // ---- string pointers ----
  // The zero-terminated bytes at the address / exactly length bytes (zeros included).
  static AnsiString PtrToStringAnsi(const void* address);
  static AnsiString PtrToStringAnsi(const void* address, int32_t length);
  // UTF-16 text up to the first zero unit / exactly length units.
  static WideString PtrToStringUni(const void* address);
  static WideString PtrToStringUni(const void* address, int32_t length);

  // The address of the text's own first character (no copy), or of a static zero
  // character for an empty text. Valid while the text lives unchanged; read only.
  // A temporary would leave the address dangling, so it is refused at compile time.
  static void* StringToHGlobalAnsi(const AnsiString& text) noexcept;
  static void* StringToHGlobalUni(const WideString& text) noexcept;
  static void* StringToHGlobalAnsi(AnsiString&& text) = delete;
  static void* StringToHGlobalUni(WideString&& text) = delete;
  // The counterpart of the two calls above: nothing to free.
  static void ReleaseStringPtr(void*) noexcept {}

  // ---- interface references ----
  // The object's interface with its count raised by one (nullptr stays nullptr).
  static IInterface* GetIUnknownForObject(IInterface* object);
  static int AddRef(IInterface* intf) { return intf->AddRef(); }
  static int Release(IInterface* intf) { return intf->Release(); }
};

// =====================================================================================
// BitConverter
// =====================================================================================

class BitConverter {
 public:
  BitConverter() = delete;

  static constexpr bool IsLittleEndian = true;

  // 2, 4, 8, 8 (also for a pointer), 4 bytes in memory order.
  static TBytes GetBytes(int16_t value) { return Bytes(&value, sizeof(value)); }
  static TBytes GetBytes(int32_t value) { return Bytes(&value, sizeof(value)); }
  static TBytes GetBytes(int64_t value) { return Bytes(&value, sizeof(value)); }
  static TBytes GetBytes(const void* value) {
    int64_t v = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    return Bytes(&v, sizeof(v));
  }
  static TBytes GetBytes(double value) { return Bytes(&value, sizeof(value)); }
  static TBytes GetBytes(float value) { return Bytes(&value, sizeof(value)); }

  // The value at bytes[startIndex] / address + startIndex, in memory order.
  static int16_t ToInt16(const TBytes& b, int32_t i) noexcept { return Marshal::Read<int16_t>(b.data(), i); }
  static uint16_t ToUInt16(const TBytes& b, int32_t i) noexcept { return Marshal::Read<uint16_t>(b.data(), i); }
  static int32_t ToInt32(const TBytes& b, int32_t i) noexcept { return Marshal::Read<int32_t>(b.data(), i); }
  static uint32_t ToUInt32(const TBytes& b, int32_t i) noexcept { return Marshal::Read<uint32_t>(b.data(), i); }
  static int64_t ToInt64(const TBytes& b, int32_t i) noexcept { return Marshal::Read<int64_t>(b.data(), i); }
  static float ToSingle(const TBytes& b, int32_t i) noexcept { return Marshal::Read<float>(b.data(), i); }
  static double ToDouble(const TBytes& b, int32_t i) noexcept { return Marshal::Read<double>(b.data(), i); }
  static int16_t ToInt16(const void* p, int32_t i) noexcept { return Marshal::Read<int16_t>(p, i); }
  static uint16_t ToUInt16(const void* p, int32_t i) noexcept { return Marshal::Read<uint16_t>(p, i); }
  static int32_t ToInt32(const void* p, int32_t i) noexcept { return Marshal::Read<int32_t>(p, i); }
  static uint32_t ToUInt32(const void* p, int32_t i) noexcept { return Marshal::Read<uint32_t>(p, i); }
  static int64_t ToInt64(const void* p, int32_t i) noexcept { return Marshal::Read<int64_t>(p, i); }
  static float ToSingle(const void* p, int32_t i) noexcept { return Marshal::Read<float>(p, i); }
  static double ToDouble(const void* p, int32_t i) noexcept { return Marshal::Read<double>(p, i); }

  // Bit-for-bit reinterpretation.
  static double Int64BitsToDouble(int64_t value) noexcept { return Reinterpret<double>(value); }
  static int64_t DoubleToInt64Bits(double value) noexcept { return Reinterpret<int64_t>(value); }

 private:
  static TBytes Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return TBytes(b, b + n);
  }
  template <class To, class From>
  static To Reinterpret(From v) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    To r;
    std::memcpy(&r, &v, sizeof(r));
    return r;
  }
};

// =====================================================================================
// Buffer
// =====================================================================================

// Block copies of count bytes from source + sourceOffset to destination +
// destinationOffset. Source and destination may overlap (the copy behaves as if through a
// temporary); a count below 1 copies nothing; no bounds are checked. Constant tables are
// passed by address (a table to a table or to an address is BlockCopy itself).
class Buffer {
 public:
  Buffer() = delete;

  static void BlockCopy(const void* src, int32_t srcOffset, void* dst, int32_t dstOffset, int32_t count) noexcept {
    if (count > 0)
      std::memmove(static_cast<uint8_t*>(dst) + dstOffset, static_cast<const uint8_t*>(src) + srcOffset,
                   static_cast<size_t>(count));
  }
  static void BlockCopyBytes(const TBytes& src, int32_t srcOffset, TBytes& dst, int32_t dstOffset,
                             int32_t count) noexcept {
    BlockCopy(src.data(), srcOffset, dst.data(), dstOffset, count);
  }
  // A constant table (any trivially copyable array, by address) into a byte array.
  static void BlockCopyFromArray(const void* table, int32_t srcOffset, TBytes& dst, int32_t dstOffset,
                                 int32_t count) noexcept {
    BlockCopy(table, srcOffset, dst.data(), dstOffset, count);
  }
  // An address into a table (by address).
  static void BlockCopyToArray(const void* src, int32_t srcOffset, void* table, int32_t dstOffset,
                               int32_t count) noexcept {
    BlockCopy(src, srcOffset, table, dstOffset, count);
  }
  static void BlockCopyFromPtr(const void* src, int32_t srcOffset, TBytes& dst, int32_t dstOffset,
                               int32_t count) noexcept {
    BlockCopy(src, srcOffset, dst.data(), dstOffset, count);
  }
  static void BlockCopyToPtr(const TBytes& src, int32_t srcOffset, void* dst, int32_t dstOffset,
                             int32_t count) noexcept {
    BlockCopy(src.data(), srcOffset, dst, dstOffset, count);
  }

  static uint8_t GetByte(const TBytes& array, int32_t index) noexcept { return array[static_cast<size_t>(index)]; }
  static void SetByte(TBytes& array, int32_t index, uint8_t value) noexcept {
    array[static_cast<size_t>(index)] = value;
  }
};

// =====================================================================================
// Encodings
// =====================================================================================
//
// 8-bit text holds UTF-8; wide text is UTF-16. Character indexes into texts are 1-based,
// indexes into byte arrays 0-based. The whole-array forms GetString(bytes) and
// GetWideString(bytes) are the range forms over the whole array.
//
// Ranges: a character or byte range that leaves its text or array, and a destination
// array too short for what is written, raise the plain Exception "Invalid buffer length"
// (nothing is written then).
//
// The shared instances are created at start-up and never freed by callers.

class TCodePageConverter;

class Encoding : public TObject {
  KESTRO_CLASS(Encoding, TObject)
 public:
  ~Encoding() override = default;

  // True when one byte is one character.
  bool IsSingleByte() const { return is_single_byte_; }

  virtual TBytes GetBytes(std::string_view chars) const = 0;
  virtual int32_t GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                           int32_t byteIndex) const = 0;
  virtual TBytes GetBytes(std::u16string_view chars) const = 0;
  virtual int32_t GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                           int32_t byteIndex) const = 0;
  virtual AnsiString GetString(const TBytes& bytes) const;
  virtual AnsiString GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const = 0;
  virtual WideString GetWideString(const TBytes& bytes) const;
  virtual WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const = 0;
  virtual int32_t GetMaxByteCount(int32_t charCount) const { return charCount; }
  virtual int32_t GetMaxCharCount(int32_t byteCount) const { return byteCount; }

  // The shared instances. Default and UTF8 are the one UTF8Encoding object (compare by
  // identity to take the UTF-8 fast paths).
  static Encoding* Default();
  static Encoding* UTF8();
  static Encoding* ASCII();
  static Encoding* ANSI();
  static Encoding* Unicode();
  static Encoding* BigEndianUnicode();

  // 1200 Unicode, 1201 BigEndianUnicode, 20127 ASCII, 65001 UTF8, the locale's code page
  // ANSI; any other code page the cached CodePageEncoding of that page, created on the
  // first request. A page the platform converter lacks raises the plain Exception
  // "Code page <n> is not supported" (and is not cached).
  static Encoding* GetEncoding(int32_t codePage);

  // The bytes in the source encoding re-encoded in the destination encoding (a copy of
  // the range when both are the same object).
  static TBytes Convert(const Encoding* source, const Encoding* destination, const TBytes& bytes);
  static TBytes Convert(const Encoding* source, const Encoding* destination, const TBytes& bytes,
                        int32_t index, int32_t count);

 protected:
  explicit Encoding(bool isSingleByte) : is_single_byte_(isSingleByte) {}
  void SetSingleByte(bool value) { is_single_byte_ = value; }

 private:
  bool is_single_byte_;
};

// UTF-8: 8-bit text is already UTF-8 and is copied as is.
class UTF8Encoding : public Encoding {
  KESTRO_CLASS(UTF8Encoding, Encoding)
 public:
  UTF8Encoding() : Encoding(false) {}
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(std::string_view chars) const override;
  int32_t GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(std::u16string_view chars) const override;
  int32_t GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  AnsiString GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const override;
  WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  int32_t GetMaxByteCount(int32_t charCount) const override { return 3 * charCount; }
  int32_t GetMaxCharCount(int32_t byteCount) const override { return byteCount; }
};

// UTF-16 little endian, by copying the units.
class UnicodeEncoding : public Encoding {
  KESTRO_CLASS(UnicodeEncoding, Encoding)
 public:
  UnicodeEncoding() : Encoding(false) {}
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(std::string_view chars) const override;
  int32_t GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(std::u16string_view chars) const override;
  int32_t GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  AnsiString GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const override;
  WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  int32_t GetMaxByteCount(int32_t charCount) const override { return 2 * charCount; }
  int32_t GetMaxCharCount(int32_t byteCount) const override {
    return static_cast<int32_t>(static_cast<uint32_t>(byteCount) / 2);
  }

 protected:
  // Big endian: every 16-bit unit's two bytes swapped in both directions.
  virtual bool Swapped() const { return false; }
};

class BigEndianUnicodeEncoding : public UnicodeEncoding {
  KESTRO_CLASS(BigEndianUnicodeEncoding, UnicodeEncoding)
 protected:
  bool Swapped() const override { return true; }
};

// The Windows code page that the user's locale implies (GetSystemCodePage), through the
// process-wide locale converter.
class ANSIEncoding : public Encoding {
  KESTRO_CLASS(ANSIEncoding, Encoding)
 public:
  ANSIEncoding();
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(std::string_view chars) const override;
  int32_t GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(std::u16string_view chars) const override;
  int32_t GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  AnsiString GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const override;
  WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
};

// The same converter as ANSIEncoding (the locale's code page); only IsSingleByte is true.
class ASCIIEncoding : public ANSIEncoding {
  KESTRO_CLASS(ASCIIEncoding, ANSIEncoding)
 public:
  ASCIIEncoding();
};

// Any other code page, through the platform code-page converter (iconv "CP<n>").
class CodePageEncoding : public Encoding {
  KESTRO_CLASS(CodePageEncoding, Encoding)
 public:
  // Raises "Code page <n> is not supported" when the converter lacks the page.
  explicit CodePageEncoding(int32_t codePage);
  ~CodePageEncoding() override;
  using Encoding::GetString;
  using Encoding::GetWideString;

  int32_t CodePage() const { return code_page_; }

  TBytes GetBytes(std::string_view chars) const override;
  int32_t GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(std::u16string_view chars) const override;
  int32_t GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  AnsiString GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const override;
  WideString GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;

 private:
  int32_t code_page_;
  std::unique_ptr<TCodePageConverter> converter_;
};

// =====================================================================================
// String builders and MemoryStream
// =====================================================================================
//
// AnsiStringBuilder (8-bit) and WideStringBuilder (UTF-16) are growable text buffers:
// a buffer whose size is the capacity, and a length; the text is the first Length
// characters. New cells are zero when the buffer grows; characters between the length
// and the capacity keep what they held, so shortening and lengthening again shows the
// cut characters again. The capacity never shrinks.
//
// Growth: adding n characters when Capacity - Length < n resizes the buffer to
// n + Length + Capacity / 2; AppendChar on a full buffer resizes it to
// Capacity / 2 + Length + 1. Indexes and counts are in characters of the builder's width;
// a count or index outside what the operation allows raises EAssertionFailed (it is the
// caller's duty), and growth beyond memory raises EOutOfMemory.

template <class CharT>
class TStringBuilderBase : public TObject {
 public:
  using TStringView = std::basic_string_view<CharT>;
  using TString = std::basic_string<CharT>;

  int32_t Length() const { return length_; }
  // Grows when Capacity - Length < n (see above), then Length := n (n >= 0).
  void SetLength(int32_t n);
  int32_t Capacity() const { return static_cast<int32_t>(buffer_.size()); }
  // The character at the index; 0 for index < 0 and index >= Capacity. Bounded by the
  // capacity, not by the length.
  CharT Chars(int32_t index) const;

  void Append(TStringView text);
  // count characters of text from the 0-based startIndex.
  void AppendRange(TStringView text, int32_t startIndex, int32_t count);
  void AppendChars(const CharT* chars, int32_t startIndex, int32_t count);
  void AppendChar(CharT c);
  void AppendRepeated(CharT c, int32_t count);
  // The other builder's text; nothing for nullptr (the builder itself may be passed).
  void AppendBuilder(const TStringBuilderBase* other);
  // Opens a gap of the text's length at the index (0 <= index <= Length) and fills it.
  void Insert(int32_t index, TStringView text);
  // Replaces every occurrence of oldText, left to right; the search goes on after the
  // inserted text, which is never searched again. An empty oldText changes nothing.
  void Replace(TStringView oldText, TStringView newText);
  TString ToString() const { return TString(buffer_.data(), static_cast<size_t>(length_)); }

 protected:
  explicit TStringBuilderBase(int32_t capacity);
  TStringBuilderBase(TStringView text, int32_t capacity);

 private:
  // Makes room for n more characters by the growth rule.
  void Reserve(int32_t n);
  void Resize(int64_t capacity);

  std::vector<CharT> buffer_;
  int32_t length_ = 0;
};

extern template class TStringBuilderBase<char>;
extern template class TStringBuilderBase<char16_t>;

class AnsiStringBuilder final : public TStringBuilderBase<char> {
  KESTRO_CLASS(AnsiStringBuilder, TObject)
 public:
  explicit AnsiStringBuilder(int32_t capacity) : TStringBuilderBase(capacity) {}
  AnsiStringBuilder(std::string_view text, int32_t capacity) : TStringBuilderBase(text, capacity) {}
};

class WideStringBuilder final : public TStringBuilderBase<char16_t> {
  KESTRO_CLASS(WideStringBuilder, TObject)
 public:
  explicit WideStringBuilder(int32_t capacity) : TStringBuilderBase(capacity) {}
  WideStringBuilder(std::u16string_view text, int32_t capacity) : TStringBuilderBase(text, capacity) {}
};

// A stream over a growable byte array: Capacity is the array's size, Length the logical
// size, Position where Read and Write go. The array never shrinks (except by Close).
// Reads stop at the length; writes grow the length as needed.
class MemoryStream : public TObject {
  KESTRO_CLASS(MemoryStream, TObject)
 public:
  explicit MemoryStream(int32_t capacity);

  // Frees the array; Position and Length keep their values.
  void Close();
  int32_t Capacity() const { return static_cast<int32_t>(data_.size()); }
  int32_t Length() const { return length_; }
  // Grows the array to the larger of Capacity + Capacity / 2 and n when it is smaller than
  // n, then Length := n (n >= 0).
  void SetLength(int32_t n);
  int32_t Position() const { return position_; }
  // Lengthens the stream to n first when it is shorter.
  void SetPosition(int32_t n);

  // Up to count bytes from the position (never past Length) to dest + offset; the
  // position advances by the bytes read. 0 for a negative position or count < 1.
  int32_t Read(void* dest, int32_t offset, int32_t count);
  // The same into an array, which must hold offset + count bytes.
  int32_t Read(TBytes& dest, int32_t offset, int32_t count);
  // The byte at the position, then position + 1 (position < Length).
  uint8_t ReadByte();
  // count bytes from src + offset at the position (lengthening the stream as needed);
  // nothing for count < 1 or a negative position.
  void Write(const void* src, int32_t offset, int32_t count);
  // The same from an array, which must hold offset + count bytes.
  void Write(const TBytes& src, int32_t offset, int32_t count);
  void WriteByte(uint8_t value);
  // origin 0: position := offset; 1: position += offset; 2: position := Length - offset;
  // any other origin leaves it; then clamped to 0 .. Capacity. Answers the position.
  int32_t Seek(int32_t offset, int32_t origin);

  // The array itself (Capacity bytes).
  TBytes& GetBuffer() { return data_; }
  // A copy of the first Position bytes.
  TBytes ToArray() const;

 private:
  void EnsureCapacity(int64_t n);

  TBytes data_;
  int32_t position_ = 0;
  int32_t length_ = 0;
};

}  // namespace kestro

// =====================================================================================
// Exception classes with .NET names and the cancellation token
// =====================================================================================

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Methods.h"
#include "platform/Threads.h"

namespace kestro {

// Each carries its message only; created without one the message is empty.
KESTRO_EXCEPTION(ArgumentException, Exception);
KESTRO_EXCEPTION(NotSupportedException, Exception);
KESTRO_EXCEPTION(InvalidDataException, Exception);
KESTRO_EXCEPTION(InvalidOperationException, Exception);
KESTRO_EXCEPTION(JSONException, Exception);
KESTRO_EXCEPTION(OperationCanceledException, Exception);

// Several failures raised as one. The message is the messages of the inner exceptions in
// order, joined by CR LF (no separator while the text built so far is empty). The inner
// exceptions are owned: they are freed with the last copy of the aggregate (a thrown
// exception may be copied, and the copies share one array).
class AggregateException : public Exception {
  KESTRO_CLASS(AggregateException, Exception)
 public:
  using TExceptionList = std::vector<std::unique_ptr<Exception>>;

  AggregateException();
  explicit AggregateException(AnsiString message);
  // Takes the exceptions over (nil entries are dropped).
  explicit AggregateException(TExceptionList exceptions);

  const TExceptionList& InnerExceptions() const { return *inner_; }
  int InnerExceptionCount() const { return static_cast<int>(inner_->size()); }
  // EListError for an index outside 0 .. InnerExceptionCount - 1.
  const Exception* InnerException(int index) const;

 private:
  std::shared_ptr<const TExceptionList> inner_;
};

// A new exception with the message of the given one. Its class follows the exact class
// name: ArgumentException, InvalidDataException, InvalidOperationException,
// JSONException and OperationCanceledException give a new object of that class, any
// other class (a subclass of one of these with its own name too) the plain Exception.
// Nil gives nil.
std::unique_ptr<Exception> CloneCLRException(const Exception* exception);

enum TScCancellationTokenState : int { ctsInited = 0, ctsNotifying = 1, ctsCanceled = 2 };

// A parameterless method: a function with its context (or a bound member function).
using TScCancellationCallback = TMethod<void()>;

// A cancellation flag that runs registered callbacks once when cancelled.
//
// Every member may be called from any thread. The token's lock guards its state and the
// callback list only; callbacks always run outside it, so a callback may register,
// unregister or test the token itself. Cancel runs the callbacks in the cancelling
// thread, in registration order, and raises one AggregateException for the failures of
// the callbacks (each one copied by CloneCLRException) after all of them have run.
//
// Destroying the token wakes the threads inside WaitForCancellation and waits until they
// have left it, so that none of them touches a freed token; they return normally.
// Nobody may call any other member while the token is being destroyed.
class TScCancellationToken : public TObject {
  KESTRO_CLASS(TScCancellationToken, TObject)
 public:
  TScCancellationToken() = default;
  ~TScCancellationToken() override;
  TScCancellationToken(const TScCancellationToken&) = delete;
  TScCancellationToken& operator=(const TScCancellationToken&) = delete;

  bool CanBeCanceled() const { return true; }
  // True from the moment Cancel starts (while the callbacks run too) until Reset.
  bool IsCancellationRequested() const { return State() != ctsInited; }
  TScCancellationTokenState State() const { return state_.load(std::memory_order_acquire); }

  // OperationCanceledException "Operation canceled" once cancellation was requested.
  void ThrowIfCancellationRequested() const;

  // The first cancel signals the waiters and runs the callbacks taken out of the token;
  // any later cancel, also one made while the callbacks run, does nothing. A failure that
  // is no Exception propagates at once: the remaining callbacks are not called and the
  // state stays ctsNotifying.
  void Cancel();

  // A nil callback is ignored. On a token that was cancelled (or is being cancelled) the
  // callback is not stored but called at once in the calling thread, its failure
  // propagating to the caller. A callback already registered (same function and context)
  // is not added again.
  void Register(const TScCancellationCallback& callback);
  // Removes the first registered entry that is the same callback; nil is ignored. Called
  // from another thread than the one running a Cancel, it also drops the callback from the
  // callbacks that Cancel took and has not called yet, and waits while Cancel is inside it:
  // once Unregister returns, the callback is not running and will not run, so its context
  // may be freed. In the cancelling thread itself (a callback unregistering) it waits for
  // nothing and the callbacks taken run as they were taken.
  void Unregister(const TScCancellationCallback& callback);
  // Back to ctsInited with no callbacks and the event not signalled.
  void Reset();

  // ThrowIfCancellationRequested, then waits at most timeoutMs milliseconds (INFINITE:
  // no limit) for the cancellation. Returns normally on time-out; raises
  // OperationCanceledException "Operation canceled" when the token was cancelled.
  void WaitForCancellation(uint32_t timeoutMs);
  // The threads inside WaitForCancellation at this moment.
  int WaitingThreads() const;

 private:
  mutable TCriticalSection lock_;
  TEvent event_{true, false};
  std::atomic<TScCancellationTokenState> state_{ctsInited};
  std::vector<TScCancellationCallback> callbacks_;
  // The callbacks a Cancel took, the next one it calls, the one it is inside (nil between
  // calls) and its thread; callback_done_ tells each end of a call.
  std::vector<TScCancellationCallback> notifying_;
  size_t next_ = 0;
  TScCancellationCallback running_;
  std::thread::id notifier_;
  std::condition_variable_any callback_done_;
  // Threads inside WaitForCancellation, and the destructor's wait for them to leave.
  int waiters_ = 0;
  bool destroying_ = false;
  std::condition_variable_any waiters_gone_;
};

}  // namespace kestro

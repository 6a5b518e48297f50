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
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(address) + offset, sizeof(T));
    return value;
  }
  template <class T>
  static void Write(void* address, int32_t offset, T value) noexcept {
    std::memcpy(static_cast<uint8_t*>(address) + offset, &value, sizeof(T));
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

}  // namespace kestro

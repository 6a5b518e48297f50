// The encodings: UTF-8, UTF-16 in both byte orders, the locale's ANSI code page, ASCII and
// the code-page encodings with their cache.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "platform/Units.h"

namespace kestro {

namespace {

[[noreturn]] void RaiseInvalidBufferLength() { throw Exception("Invalid buffer length"); }

// count elements from index lie inside an array (or text) of size elements.
bool InRange(size_t size, int64_t index, int64_t count) {
  return index >= 0 && count >= 0 && static_cast<uint64_t>(index + count) <= size;
}

void CheckByteRange(const TBytes& bytes, int32_t index, int32_t count) {
  if (!InRange(bytes.size(), index, count)) RaiseInvalidBufferLength();
}

// The charCount characters from the 1-based charIndex.
template <class View>
View CharRange(View chars, int32_t charIndex, int32_t charCount) {
  if (charCount <= 0) return View();
  if (!InRange(chars.size(), static_cast<int64_t>(charIndex) - 1, charCount)) RaiseInvalidBufferLength();
  return chars.substr(static_cast<size_t>(charIndex) - 1, static_cast<size_t>(charCount));
}

// Copies what was produced into bytes at byteIndex; returns its length.
int32_t PutBytes(const uint8_t* data, size_t n, TBytes& bytes, int32_t byteIndex) {
  if (!InRange(bytes.size(), byteIndex, static_cast<int64_t>(n))) RaiseInvalidBufferLength();
  if (n > 0) std::memcpy(bytes.data() + byteIndex, data, n);
  return static_cast<int32_t>(n);
}

AnsiString BytesAsText(const TBytes& bytes, int32_t index, int32_t count) {
  return AnsiString(reinterpret_cast<const char*>(bytes.data()) + index, static_cast<size_t>(count));
}

}  // namespace

// =====================================================================================
// Encoding
// =====================================================================================

AnsiString Encoding::GetString(const TBytes& bytes) const {
  return GetStringRange(bytes, 0, static_cast<int32_t>(bytes.size()));
}

WideString Encoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<int32_t>(bytes.size()));
}

TBytes Encoding::Convert(const Encoding* source, const Encoding* destination, const TBytes& bytes) {
  return Convert(source, destination, bytes, 0, static_cast<int32_t>(bytes.size()));
}

TBytes Encoding::Convert(const Encoding* source, const Encoding* destination, const TBytes& bytes,
                         int32_t index, int32_t count) {
  if (source == destination) {
    if (count <= 0) return TBytes();
    CheckByteRange(bytes, index, count);
    return TBytes(bytes.begin() + index, bytes.begin() + index + count);
  }
  return destination->GetBytes(std::u16string_view(source->GetWideString(bytes, index, count)));
}

// =====================================================================================
// UTF8Encoding
// =====================================================================================

TBytes UTF8Encoding::GetBytes(std::string_view chars) const { return TBytes(chars.begin(), chars.end()); }

int32_t UTF8Encoding::GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  if (charCount > 0) {
    std::string_view range = CharRange(chars, charIndex, charCount);
    PutBytes(reinterpret_cast<const uint8_t*>(range.data()), range.size(), bytes, byteIndex);
  }
  return charCount;
}

TBytes UTF8Encoding::GetBytes(std::u16string_view chars) const {
  TBytes result(Utf16ToUtf8Raw(chars.data(), chars.size(), nullptr, 0));
  Utf16ToUtf8Raw(chars.data(), chars.size(), result.data(), result.size());
  return result;
}

int32_t UTF8Encoding::GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  std::u16string_view range = CharRange(chars, charIndex, charCount);
  size_t n = Utf16ToUtf8Raw(range.data(), range.size(), nullptr, 0);
  if (!InRange(bytes.size(), byteIndex, static_cast<int64_t>(n))) RaiseInvalidBufferLength();
  Utf16ToUtf8Raw(range.data(), range.size(), bytes.data() + byteIndex, n);
  return static_cast<int32_t>(n);
}

AnsiString UTF8Encoding::GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return AnsiString();
  CheckByteRange(bytes, index, count);
  return BytesAsText(bytes, index, count);
}

WideString UTF8Encoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return WideString();
  CheckByteRange(bytes, index, count);
  return Utf8DecodeString(std::string_view(reinterpret_cast<const char*>(bytes.data()) + index,
                                           static_cast<size_t>(count)));
}

// =====================================================================================
// UnicodeEncoding and BigEndianUnicodeEncoding
// =====================================================================================

TBytes UnicodeEncoding::GetBytes(std::string_view chars) const {
  return GetBytes(std::u16string_view(Utf8DecodeString(chars)));
}

int32_t UnicodeEncoding::GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                  int32_t byteIndex) const {
  return GetBytes(std::u16string_view(Utf8DecodeString(chars)), charIndex, charCount, bytes, byteIndex);
}

TBytes UnicodeEncoding::GetBytes(std::u16string_view chars) const {
  TBytes result(2 * chars.size());
  if (!chars.empty()) {
    if (Swapped())
      SwapBytes16Copy(chars.data(), result.data(), static_cast<int32_t>(result.size()));
    else
      std::memcpy(result.data(), chars.data(), result.size());
  }
  return result;
}

int32_t UnicodeEncoding::GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                  int32_t byteIndex) const {
  if (charCount > 0) {
    std::u16string_view range = CharRange(chars, charIndex, charCount);
    size_t n = 2 * range.size();
    if (!InRange(bytes.size(), byteIndex, static_cast<int64_t>(n))) RaiseInvalidBufferLength();
    if (Swapped())
      SwapBytes16Copy(range.data(), bytes.data() + byteIndex, static_cast<int32_t>(n));
    else
      std::memcpy(bytes.data() + byteIndex, range.data(), n);
  }
  return 2 * charCount;
}

AnsiString UnicodeEncoding::GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const {
  return Utf8EncodeString(GetWideString(bytes, index, count));
}

WideString UnicodeEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return WideString();
  CheckByteRange(bytes, index, count);
  WideString result(static_cast<size_t>(count) / 2, u'\0');
  if (!result.empty()) {
    if (Swapped())
      SwapBytes16Copy(bytes.data() + index, result.data(), static_cast<int32_t>(2 * result.size()));
    else
      std::memcpy(result.data(), bytes.data() + index, 2 * result.size());
  }
  return result;
}

// =====================================================================================
// ANSIEncoding and ASCIIEncoding
// =====================================================================================

ANSIEncoding::ANSIEncoding() : Encoding(true) {
  // The converter is made here; when the page cannot be converted the error is left to
  // the first conversion, so that loading still succeeds.
  try {
    SetSingleByte(LocaleCodePageConverter().IsSingleByte());
  } catch (const Exception&) {
    SetSingleByte(CodePageLeadBytes(LocaleCodePage()) == nullptr);
  }
}

ASCIIEncoding::ASCIIEncoding() { SetSingleByte(true); }

TBytes ANSIEncoding::GetBytes(std::string_view chars) const {
  return LocaleCodePageConverter().FromUtf16(Utf8DecodeString(chars));
}

int32_t ANSIEncoding::GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  if (charCount < 1) return 0;
  WideString wide = Utf8DecodeString(chars);
  TBytes converted = LocaleCodePageConverter().FromUtf16(CharRange(std::u16string_view(wide), charIndex, charCount));
  return PutBytes(converted.data(), converted.size(), bytes, byteIndex);
}

TBytes ANSIEncoding::GetBytes(std::u16string_view chars) const { return GetBytes(Utf8EncodeString(chars)); }

int32_t ANSIEncoding::GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                               int32_t byteIndex) const {
  return GetBytes(Utf8EncodeString(chars), charIndex, charCount, bytes, byteIndex);
}

AnsiString ANSIEncoding::GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count <= 0) return AnsiString();
  CheckByteRange(bytes, index, count);
  return Utf8EncodeString(LocaleCodePageConverter().ToUtf16(bytes.data() + index, static_cast<size_t>(count)));
}

WideString ANSIEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  return Utf8DecodeString(GetStringRange(bytes, index, count));
}

// =====================================================================================
// CodePageEncoding
// =====================================================================================

CodePageEncoding::CodePageEncoding(int32_t codePage)
    : Encoding(true), code_page_(codePage), converter_(std::make_unique<TCodePageConverter>(codePage)) {
  SetSingleByte(converter_->IsSingleByte());
}

CodePageEncoding::~CodePageEncoding() = default;

TBytes CodePageEncoding::GetBytes(std::string_view chars) const {
  return GetBytes(std::u16string_view(Utf8DecodeString(chars)));
}

int32_t CodePageEncoding::GetBytes(std::string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                   int32_t byteIndex) const {
  return GetBytes(std::u16string_view(Utf8DecodeString(chars)), charIndex, charCount, bytes, byteIndex);
}

TBytes CodePageEncoding::GetBytes(std::u16string_view chars) const {
  if (chars.empty()) return TBytes();
  return converter_->FromUtf16(chars);
}

int32_t CodePageEncoding::GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, TBytes& bytes,
                                   int32_t byteIndex) const {
  if (charCount < 1) return 0;
  TBytes converted = converter_->FromUtf16(CharRange(chars, charIndex, charCount));
  return PutBytes(converted.data(), converted.size(), bytes, byteIndex);
}

AnsiString CodePageEncoding::GetStringRange(const TBytes& bytes, int32_t index, int32_t count) const {
  return Utf8EncodeString(GetWideString(bytes, index, count));
}

WideString CodePageEncoding::GetWideString(const TBytes& bytes, int32_t index, int32_t count) const {
  if (count < 1) return WideString();
  CheckByteRange(bytes, index, count);
  return converter_->ToUtf16(bytes.data() + index, static_cast<size_t>(count));
}

// =====================================================================================
// The shared instances and the code-page cache
// =====================================================================================

namespace {

struct TEncodings {
  std::unique_ptr<ASCIIEncoding> ascii;
  std::unique_ptr<UnicodeEncoding> unicode;
  std::unique_ptr<BigEndianUnicodeEncoding> bigEndianUnicode;
  std::unique_ptr<UTF8Encoding> utf8;
  std::unique_ptr<ANSIEncoding> ansi;
  std::vector<std::unique_ptr<CodePageEncoding>> cache;  // in creation order
  std::atomic<bool> created{false};
};

TEncodings& Encodings() {
  static TEncodings encodings;
  return encodings;
}

// Guards creation and the cache (the cache may be asked from any thread).
std::mutex& EncodingsLock() {
  static std::mutex lock;
  return lock;
}

TEncodings& CreatedEncodings() {
  TEncodings& e = Encodings();
  if (e.created.load(std::memory_order_acquire)) return e;  // the usual case: no lock
  std::lock_guard<std::mutex> guard(EncodingsLock());
  if (!e.created.load(std::memory_order_relaxed)) {
    e.ascii = std::make_unique<ASCIIEncoding>();
    e.unicode = std::make_unique<UnicodeEncoding>();
    e.bigEndianUnicode = std::make_unique<BigEndianUnicodeEncoding>();
    e.utf8 = std::make_unique<UTF8Encoding>();
    e.ansi = std::make_unique<ANSIEncoding>();
    e.cache.clear();
    e.created.store(true, std::memory_order_release);
  }
  return e;
}

void InitEncodings() { CreatedEncodings(); }

void FreeEncodings() {
  TEncodings& e = Encodings();
  std::lock_guard<std::mutex> guard(EncodingsLock());
  e.created.store(false, std::memory_order_release);
  e.ansi.reset();
  e.ascii.reset();
  e.unicode.reset();
  e.bigEndianUnicode.reset();
  e.utf8.reset();
  e.cache.clear();
}

}  // namespace

Encoding* Encoding::Default() { return CreatedEncodings().utf8.get(); }
Encoding* Encoding::UTF8() { return CreatedEncodings().utf8.get(); }
Encoding* Encoding::ASCII() { return CreatedEncodings().ascii.get(); }
Encoding* Encoding::ANSI() { return CreatedEncodings().ansi.get(); }
Encoding* Encoding::Unicode() { return CreatedEncodings().unicode.get(); }
Encoding* Encoding::BigEndianUnicode() { return CreatedEncodings().bigEndianUnicode.get(); }

Encoding* Encoding::GetEncoding(int32_t codePage) {
  TEncodings& e = CreatedEncodings();
  switch (codePage) {
    case 1200:
      return e.unicode.get();
    case 1201:
      return e.bigEndianUnicode.get();
    case 20127:
      return e.ascii.get();
    case 65001:
      return e.utf8.get();
    default:
      break;
  }
  if (codePage == LocaleCodePage()) return e.ansi.get();
  std::lock_guard<std::mutex> guard(EncodingsLock());
  for (const auto& cached : e.cache)
    if (cached->CodePage() == codePage) return cached.get();
  e.cache.push_back(std::make_unique<CodePageEncoding>(codePage));
  return e.cache.back().get();
}

KESTRO_UNIT("CLRClasses", uoCLRClasses, InitEncodings, FreeEncodings);

}  // namespace kestro

// What the integer, float and Boolean converter tests share: a destination buffer filled
// with a sentinel (so that "nothing stored" can be seen), a string heap for the Ext types,
// blobs and variant holders released at the end, and readers for what a converter left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConvTestSupport.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Bcd.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::convnumtest {

using convtest::Dec;

// Test fixtures of the number converter families derive from this.
class ConvNumberFixture : public ::testing::Test {
 protected:
  static constexpr uint8_t Sentinel = 0xA5;
  static constexpr size_t DestSize = 96;

  ConvNumberFixture() { ResetDest(); }
  ~ConvNumberFixture() override {
    for (TSharedObject* object : objects_) object->Release();
  }

  void ResetDest() { std::memset(dest_, Sentinel, sizeof dest_); }

  // A record whose destination is the fixture's buffer; both offsets 0, the process-wide
  // settings, the fixture's string heap.
  TConvertInfo Info(const void* source, bool ignore = false, int32_t destLen = 0, int32_t destScale = 0) {
    TConvertInfo ci;
    ci.StringHeap = &heap_;
    ci.Source = source;
    ci.Dest = dest_;
    ci.DestLen = destLen;
    ci.DestScale = destScale;
    ci.IgnoreConvertErrors = ignore;
    ci.FormatSettings = &DefaultFormatSettings();
    return ci;
  }

  // True while the converter has not written into the buffer.
  bool Untouched(size_t bytes = DestSize) const {
    for (size_t i = 0; i < bytes; ++i)
      if (dest_[i] != Sentinel) return false;
    return true;
  }

  template <typename T>
  T Stored() const {
    T v;
    std::memcpy(&v, dest_, sizeof v);
    return v;
  }

  TBytes StoredBytes(size_t count, size_t offset = 0) const {
    return TBytes(dest_ + offset, dest_ + offset + count);
  }

  // A dtString / dtWideString destination: the text up to its terminator.
  std::string StoredText() const { return std::string(reinterpret_cast<const char*>(dest_)); }
  std::u16string StoredWideText() const {
    std::u16string text;
    for (size_t i = 0; i + 1 < DestSize; i += 2) {
      char16_t c;
      std::memcpy(&c, dest_ + i, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    return text;
  }

  // The block a slot at the start of the buffer points to.
  void* SlotBlock() const {
    void* p;
    std::memcpy(&p, dest_, sizeof p);
    return p;
  }
  void SetSlot(const void* p) { std::memcpy(dest_, &p, sizeof p); }

  // A blob referenced from the buffer's slot (nullptr: an empty slot), held by the fixture.
  TBlob* BlobInSlot(bool unicode) {
    auto* blob = new TBlob(unicode);
    objects_.push_back(blob);
    SetSlot(blob);
    return blob;
  }

  TVariantObject* VariantInSlot() {
    auto* holder = new TVariantObject();
    objects_.push_back(holder);
    SetSlot(holder);
    return holder;
  }

  TStringHeap& Heap() { return heap_; }
  uint8_t* Dest() { return dest_; }

 private:
  alignas(16) uint8_t dest_[DestSize];
  TStringHeap heap_;
  std::vector<TSharedObject*> objects_;
};

// The 10-byte image of a long double, as the compiler lays it out in memory.
inline TBytes LongDoubleImage(long double value) {
  uint8_t raw[sizeof(long double)];
  std::memcpy(raw, &value, sizeof value);
  return TBytes(raw, raw + 10);
}

inline TBytes BcdBytes(const TBcd& bcd) { return TBytes(bcd.Bytes.begin(), bcd.Bytes.end()); }

// ---- the integer types --------------------------------------------------------------------------

using Int128 = __int128;

enum IntKind { kI8, kU8, kI16, kU16, kI32, kU32, kI64, kU64 };
constexpr int kIntKinds = 8;

struct IntKindInfo {
  const char* name;
  int width;
  bool isSigned;
  Int128 min, max;
  uint16_t varType;
};

inline constexpr Int128 kU64Max = (Int128(1) << 64) - 1;

inline constexpr IntKindInfo kIntKindInfo[kIntKinds] = {
    {"Int8", 1, true, -128, 127, 0x10},
    {"UInt8", 1, false, 0, 255, 0x11},
    {"Int16", 2, true, -32768, 32767, 0x02},
    {"UInt16", 2, false, 0, 65535, 0x12},
    {"Int32", 4, true, -(Int128(1) << 31), (Int128(1) << 31) - 1, 0x03},
    {"UInt32", 4, false, 0, (Int128(1) << 32) - 1, 0x13},
    {"Int64", 8, true, -(Int128(1) << 63), (Int128(1) << 63) - 1, 0x14},
    {"UInt64", 8, false, 0, kU64Max, 0x15},
};

inline bool Holds(int kind, Int128 v) { return v >= kIntKindInfo[kind].min && v <= kIntKindInfo[kind].max; }

// The little-endian two's-complement image of v in the kind's width (8 bytes, the rest 0).
struct IntImage {
  alignas(8) uint8_t bytes[8] = {};
};
inline IntImage ImageOf(int kind, Int128 v) {
  IntImage image;
  const auto u = static_cast<unsigned __int128>(v);
  for (int i = 0; i < kIntKindInfo[kind].width; ++i) image.bytes[i] = static_cast<uint8_t>(u >> (8 * i));
  return image;
}
inline Int128 ReadInt(int kind, const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  const int width = kIntKindInfo[kind].width;
  unsigned __int128 u = 0;
  for (int i = 0; i < width; ++i) u |= static_cast<unsigned __int128>(b[i]) << (8 * i);
  if (kIntKindInfo[kind].isSigned && (b[width - 1] & 0x80)) u -= static_cast<unsigned __int128>(1) << (8 * width);
  return static_cast<Int128>(u);
}

inline std::string IntText(Int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  auto u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (u != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return negative ? "-" + digits : digits;
}

// Every kind's bounds, one beyond each and a few small values: the test values of the
// integer sources (each source takes those it holds).
inline std::vector<Int128> BoundaryValues(int sourceKind) {
  std::vector<Int128> values;
  auto add = [&](Int128 v) {
    if (!Holds(sourceKind, v)) return;
    for (Int128 w : values)
      if (w == v) return;
    values.push_back(v);
  };
  for (const IntKindInfo& k : kIntKindInfo) {
    add(k.min);
    add(k.max);
    add(k.min - 1);
    add(k.max + 1);
  }
  for (Int128 v : {Int128(0), Int128(1), Int128(-1), Int128(200), Int128(-5), Int128(258)}) add(v);
  return values;
}

// ---- float texts and roundings (ConvFloatTables.py) ------------------------------------------------

struct FloatTextRow {
  uint64_t binary64;
  const char* text;
  bool tie;
};
struct SingleTextRow {
  uint32_t binary32;
  const char* text;
  bool tie;
};
struct ExtendedTextRow {
  uint64_t significand;
  int exponent;
  bool negative;
  const char* text;
  bool tie;
};
struct SingleRoundingRow {
  uint64_t binary64;
  uint32_t binary32;
};

#include "ConvFloatTables.inc"

}  // namespace kestro::convnumtest

// CRDataTypeMap, text to floats and decimals.
#include "typemap/CRDataTypeMapConvTextFloat.h"

#include <cstring>

#include "platform/FormatSettings.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

using H = TTextSourceConverterHelpers;

// The trimmed source text read as a float: false when it is no number.
bool ReadSourceFloat(TConvertInfo& info, TTextSourceKind kind, Extended& value) {
  AnsiString storage;
  return H::ReadFloatText(H::TrimControls(H::ParseSourceText(info, kind, storage)), value);
}

// The common case read in place: an 8-bit text in the short form that the float reading
// tries first (ScanShortFloatText), so its value is the one ReadSourceFloat gives. False for
// every other text and every UTF-16 one, which ReadSourceFloat decides.
[[gnu::always_inline]] inline bool ScanShortSource(const TConvertInfo& info, TTextSourceKind kind,
                                                   TShortFloatText& t) {
  const char* p = H::InPlaceSourceChars(info, kind);
  if (p == nullptr) return false;
  const std::string_view text = H::TrimControls({p, static_cast<size_t>(info.SourceLen)});
  return text.size() < H::MaxNumberText && ScanShortFloatText<Extended>(text, DefaultFormatSettings(), t);
}

// The value read (csSuccess) or not (csInvalidNumericValue, x = 0).
[[gnu::noinline]] TConvertStatus ReadSourceFloatStatus(TConvertInfo& info, TTextSourceKind kind, Extended& x) {
  if (ReadSourceFloat(info, kind, x)) return csSuccess;
  x = 0;
  return csInvalidNumericValue;
}

TConvertStatus StoreSingle(TConvertInfo& info, Extended x, TConvertStatus status) {
  constexpr Extended bound = 3.4e38L;
  if (x < -bound || x > bound) {
    if (!info.IgnoreConvertErrors) return csValueOutOfRange;
    status = csValueOutOfRange;
    x = x < 0 ? -bound : bound;
  }
  const float f = static_cast<float>(x);
  std::memcpy(info.Dest, &f, sizeof f);
  return status;
}

TConvertStatus StoreDouble(TConvertInfo& info, Extended x, TConvertStatus status) {
  const double d = static_cast<double>(x);
  std::memcpy(info.Dest, &d, sizeof d);
  return status;
}

TConvertStatus StoreExtended(TConvertInfo& info, Extended x, TConvertStatus status) {
  uint8_t bytes[SizeOfExtended];
  ExtendedToBytes(x, bytes);
  std::memcpy(info.Dest, bytes, sizeof bytes);
  return status;
}

// Reads the source and stores the value with Store (no number: csInvalidNumericValue, or
// with ignore 0 stored and csInvalidNumericValue returned).
template <TConvertStatus (*Store)(TConvertInfo&, Extended, TConvertStatus)>
[[gnu::always_inline]] inline TConvertStatus SourceToFloatDest(TConvertInfo& info, TTextSourceKind kind) {
  TShortFloatText t;
  if (ScanShortSource(info, kind, t)) return Store(info, ShortFloatValue<Extended>(t), csSuccess);
  Extended x = 0;
  const TConvertStatus status = ReadSourceFloatStatus(info, kind, x);
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  return Store(info, x, status);
}

TConvertStatus SourceToBCD(TConvertInfo& info, TTextSourceKind kind) {
  AnsiString storage;
  const std::string_view text = H::TrimControls(H::ParseSourceText(info, kind, storage));
  int64_t value;
  std::memcpy(&value, info.Dest, sizeof value);  // what the helper leaves unwritten stays
  const TConvertStatus status = H::TextToBCD(text, value, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
  std::memcpy(info.Dest, &value, sizeof value);
  return status;
}

TConvertStatus SourceToFMTBCD(TConvertInfo& info, TTextSourceKind kind) {
  AnsiString storage;
  const std::string_view text = H::TrimControls(H::ParseSourceText(info, kind, storage));
  TBcd value;
  std::memcpy(&value, info.Dest, sizeof value);
  const TConvertStatus status =
      H::TextToFMTBCD(text, value, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
  std::memcpy(info.Dest, &value, sizeof value);
  return status;
}

}  // namespace

#define KESTRO_TEXT_TO(Dest, Impl)                                                          \
  TConvertStatus TTextFloatConverters::StringTo##Dest(TConvertInfo& convertInfo) {          \
    return Impl(convertInfo, TTextSourceKind::String);                                      \
  }                                                                                         \
  TConvertStatus TTextFloatConverters::ExtStringTo##Dest(TConvertInfo& convertInfo) {       \
    return Impl(convertInfo, TTextSourceKind::ExtString);                                   \
  }                                                                                         \
  TConvertStatus TTextFloatConverters::WideStringTo##Dest(TConvertInfo& convertInfo) {      \
    return Impl(convertInfo, TTextSourceKind::WideString);                                  \
  }                                                                                         \
  TConvertStatus TTextFloatConverters::ExtWideStringTo##Dest(TConvertInfo& convertInfo) {   \
    return Impl(convertInfo, TTextSourceKind::ExtWideString);                               \
  }

KESTRO_TEXT_TO(Single, SourceToFloatDest<StoreSingle>)
KESTRO_TEXT_TO(Float, SourceToFloatDest<StoreDouble>)
KESTRO_TEXT_TO(Extended, SourceToFloatDest<StoreExtended>)
KESTRO_TEXT_TO(BCD, SourceToBCD)
KESTRO_TEXT_TO(FMTBCD, SourceToFMTBCD)

#undef KESTRO_TEXT_TO

}  // namespace kestro

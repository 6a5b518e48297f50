// CRDataTypeMap, text to floats and decimals.
#include "typemap/CRDataTypeMapConvTextFloat.h"

#include <cstring>

#include "platform/Numbers.h"

namespace kestro {

namespace {

using H = TTextSourceConverterHelpers;

// The trimmed source text read as a float, or csInvalidNumericValue (with ignore: 0).
bool ReadSourceFloat(TConvertInfo& info, TTextSourceKind kind, Extended& value) {
  AnsiString storage;
  return H::ReadFloatText(H::TrimControls(H::ParseSourceText(info, kind, storage)), value);
}

TConvertStatus SourceToSingle(TConvertInfo& info, TTextSourceKind kind) {
  Extended x = 0;
  TConvertStatus status = csSuccess;
  if (!ReadSourceFloat(info, kind, x)) {
    if (!info.IgnoreConvertErrors) return csInvalidNumericValue;
    status = csInvalidNumericValue;
    x = 0;
  } else {
    constexpr Extended bound = 3.4e38L;
    if (x < -bound || x > bound) {
      if (!info.IgnoreConvertErrors) return csValueOutOfRange;
      status = csValueOutOfRange;
      x = x < 0 ? -bound : bound;
    }
  }
  const float f = static_cast<float>(x);
  std::memcpy(info.Dest, &f, sizeof f);
  return status;
}

TConvertStatus SourceToDouble(TConvertInfo& info, TTextSourceKind kind) {
  Extended x = 0;
  TConvertStatus status = csSuccess;
  if (!ReadSourceFloat(info, kind, x)) {
    if (!info.IgnoreConvertErrors) return csInvalidNumericValue;
    status = csInvalidNumericValue;
    x = 0;
  }
  const double d = static_cast<double>(x);
  std::memcpy(info.Dest, &d, sizeof d);
  return status;
}

TConvertStatus SourceToExtended(TConvertInfo& info, TTextSourceKind kind) {
  Extended x = 0;
  TConvertStatus status = csSuccess;
  if (!ReadSourceFloat(info, kind, x)) {
    if (!info.IgnoreConvertErrors) return csInvalidNumericValue;
    status = csInvalidNumericValue;
    x = 0;
  }
  uint8_t bytes[SizeOfExtended];
  ExtendedToBytes(x, bytes);
  std::memcpy(info.Dest, bytes, sizeof bytes);
  return status;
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

KESTRO_TEXT_TO(Single, SourceToSingle)
KESTRO_TEXT_TO(Float, SourceToDouble)
KESTRO_TEXT_TO(Extended, SourceToExtended)
KESTRO_TEXT_TO(BCD, SourceToBCD)
KESTRO_TEXT_TO(FMTBCD, SourceToFMTBCD)

#undef KESTRO_TEXT_TO

}  // namespace kestro

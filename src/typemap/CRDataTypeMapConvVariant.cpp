// CRDataTypeMap, Variant and GUID converters: from dtVariant and dtGuid to the other field
// data types.
#include "typemap/CRDataTypeMapConvVariant.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapConvFloat.h"
#include "typemap/CRDataTypeMapConvNumberInternal.h"

namespace kestro {

using namespace convnumber_detail;

namespace {

using H = TDataConverterHelpers;

const Variant& SourceVariant(const TConvertInfo& ci) { return H::SlotVariant(ci.Source).Value; }

// Runs the variant conversion `get`; a failure of the rule set gives `failed` and, with
// ignore on, `zero` stored. Otherwise `store` checks and stores the intermediate value.
template <typename T, typename Get, typename Store>
TConvertStatus ConvertScalar(TConvertInfo& ci, TConvertStatus failed, Get get, Store store, auto storeZero) {
  T value{};
  try {
    value = get(SourceVariant(ci));
  } catch (const Exception&) {
    if (ci.IgnoreConvertErrors) storeZero();
    return failed;
  }
  return store(value);
}

template <typename D, typename T, typename Get>
TConvertStatus ToInteger(TConvertInfo& ci, Get get) {
  return ConvertScalar<T>(
      ci, csInvalidIntegerValue, get,
      [&](T value) {
        D d{};
        const TConvertStatus status = H::Narrow(value, d, ci.IgnoreConvertErrors);
        if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
        return status;
      },
      [&] { Store(ci.Dest, D{}); });
}

template <typename D, typename Get>
TConvertStatus ToFloat(TConvertInfo& ci, Get get) {
  return ConvertScalar<D>(
      ci, csInvalidNumericValue, get,
      [&](D value) {
        Store(ci.Dest, value);
        return csSuccess;
      },
      [&] { Store(ci.Dest, D{}); });
}

// The variant's date-time as (day number, milliseconds), or csInvalidDateTimeValue (ignore:
// `zero` stored) when it has none.
template <typename Store>
TConvertStatus ToDateParts(TConvertInfo& ci, Store store, auto storeZero) {
  TTimeStamp ts{};
  try {
    ts = DateTimeToTimeStamp(SourceVariant(ci).AsDate());
  } catch (const Exception&) {
    if (ci.IgnoreConvertErrors) storeZero();
    return csInvalidDateTimeValue;
  }
  return store(ts);
}

enum class TStringDest { String, ExtString, WideString, ExtWideString };

TConvertStatus ToString(TConvertInfo& ci, TStringDest kind) {
  const bool wide = kind == TStringDest::WideString || kind == TStringDest::ExtWideString;
  AnsiString text;
  WideString wtext;
  TConvertStatus failed = csSuccess;
  try {
    if (wide) {
      wtext = SourceVariant(ci).AsWideString();
    } else {
      text = SourceVariant(ci).AsString();
    }
  } catch (const Exception&) {
    if (!ci.IgnoreConvertErrors) return csInvalidDataMapping;
    failed = csInvalidDataMapping;
  }
  ci.SourceLen = static_cast<int32_t>(wide ? wtext.size() : text.size());
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus status;
  switch (kind) {
    case TStringDest::String:
      status = H::WriteAnsiString(text.c_str(), ci.SourceOffset, ci.SourceLen, static_cast<char*>(ci.Dest),
                                  ci.DestOffset, ci.DestLen, ignore);
      break;
    case TStringDest::WideString:
      status = H::WriteWideString(wtext.c_str(), ci.SourceOffset, ci.SourceLen, static_cast<WideChar*>(ci.Dest),
                                  ci.DestOffset, ci.DestLen, ignore);
      break;
    case TStringDest::ExtString: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      status = H::WriteExtAnsiString(ci.StringHeap, text.c_str(), ci.SourceOffset, ci.SourceLen, buffer,
                                     ci.DestOffset, ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      break;
    }
    default: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      status = H::WriteExtWideString(ci.StringHeap, wtext.c_str(), ci.SourceOffset, ci.SourceLen, buffer,
                                     ci.DestOffset, ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      break;
    }
  }
  return failed != csSuccess ? failed : status;
}

TConvertStatus ToBytes(TConvertInfo& ci, Word destType) {
  const void* address = nullptr;
  int32_t count = 0;
  const TConvertStatus found = TVariantConverters::GetVariantBytes(SourceVariant(ci), address, count);
  ci.SourceLen = count;
  if (count == 0) {
    ci.DestLen = ci.DestOffset;
    return found;
  }
  const bool ignore = ci.IgnoreConvertErrors;
  switch (destType) {
    case dtBytes:
      return H::WriteBytes(address, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case dtVarBytes:
      return H::WriteVarBytes(address, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case dtExtBytes:
    case dtExtVarBytes: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status =
          destType == dtExtBytes
              ? H::WriteExtBytes(ci.StringHeap, address, ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset,
                                 ci.DestLen, ignore)
              : H::WriteExtVarBytes(ci.StringHeap, address, ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset,
                                    ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    default:  // dtBlob
      return H::WriteBytesToBlob(address, ci.SourceOffset, ci.SourceLen, H::SlotBlob(ci.Dest), ci.DestOffset,
                                 ci.DestLen, ignore);
  }
}

// A GUID source measured when its length is negative.
int32_t GuidSourceLength(const TConvertInfo& ci) {
  if (ci.SourceLen >= 0) return ci.SourceLen;
  return static_cast<int32_t>(std::strlen(static_cast<const char*>(ci.Source)));
}

}  // namespace

TConvertStatus TVariantConverters::GetVariantBytes(const Variant& value, const void*& address, int32_t& count) {
  address = nullptr;
  count = 0;
  const TVarType type = value.VType();
  if (VarIsArray(value)) {
    const TVarArray* array = value.ArrayDesc();
    if (array == nullptr || array->Bounds.empty()) return csSuccess;
    // The element count of the first dimension, never beyond the storage (an array with
    // an empty later dimension holds no bytes at all).
    const int64_t storage = static_cast<int64_t>(array->Count) * array->ElementSize;
    const int64_t first = std::max<int64_t>(array->Bounds[0].ElementCount, 0);
    count = static_cast<int32_t>(std::min<int64_t>({first, storage, INT32_MAX}));
    address = count > 0 ? array->Data : nullptr;
    return csSuccess;
  }
  switch (type) {
    case varEmpty:
    case varNull:
      return csSuccess;
    case varSmallint:
    case varWord:
      count = 2;
      break;
    case varInteger:
    case varSingle:
    case varLongWord:
      count = 4;
      break;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64:
      count = 8;
      break;
    case varBoolean:
    case varShortInt:
    case varByte:
      count = 1;
      break;
    case varOleStr: {
      const WideString* text = value.WideStringPtr();
      count = static_cast<int32_t>(std::min<size_t>((text->size() + 1) * 2, INT32_MAX));
      break;
    }
    case varString: {
      const AnsiString* text = value.StringPtr();
      count = static_cast<int32_t>(std::min<size_t>(text->size() + 1, INT32_MAX));
      break;
    }
    default:
      return csInvalidDataMapping;
  }
  address = value.ValuePtr();
  return csSuccess;
}

TConvertStatus TVariantConverters::GuidTextToBytes(const char* text, int32_t textLen, void* dest, int32_t capacity,
                                                   bool ignore) {
  if (capacity < 16) {
    if (ignore && capacity > 0) std::memset(dest, 0, static_cast<size_t>(capacity));
    return csBinaryTruncated;
  }
  std::string_view view(text, static_cast<size_t>(std::max(textLen, 0)));
  if (!view.empty() && view.front() == '{') view = view.substr(1, 36);
  AnsiString digits;
  digits.reserve(view.size());
  for (char c : view)
    if (c != '-') digits.push_back(c);
  uint8_t bytes[16] = {};
  size_t read = 0;
  while (read < 16 && read * 2 + 1 < digits.size()) {
    const int hi = AsciiHexValue(digits[read * 2]);
    const int lo = AsciiHexValue(digits[read * 2 + 1]);
    if (hi < 0 || lo < 0) break;
    bytes[read++] = static_cast<uint8_t>(hi << 4 | lo);
  }
  const TConvertStatus status = read == 16 && digits.size() == 32 ? csSuccess : csInvalidGUIDValue;
  if (status == csSuccess || ignore) std::memcpy(dest, bytes, sizeof bytes);
  return status;
}

// ---- scalars ----------------------------------------------------------------------------------

TConvertStatus TVariantConverters::VariantToInt8(TConvertInfo& ci) {
  return ToInteger<int8_t, int32_t>(ci, [](const Variant& v) { return v.AsInteger(); });
}
TConvertStatus TVariantConverters::VariantToUInt8(TConvertInfo& ci) {
  return ToInteger<uint8_t, int32_t>(ci, [](const Variant& v) { return v.AsInteger(); });
}
TConvertStatus TVariantConverters::VariantToInt16(TConvertInfo& ci) {
  return ToInteger<int16_t, int32_t>(ci, [](const Variant& v) { return v.AsInteger(); });
}
TConvertStatus TVariantConverters::VariantToUInt16(TConvertInfo& ci) {
  return ToInteger<uint16_t, int32_t>(ci, [](const Variant& v) { return v.AsInteger(); });
}
TConvertStatus TVariantConverters::VariantToInt32(TConvertInfo& ci) {
  return ToInteger<int32_t, int32_t>(ci, [](const Variant& v) { return v.AsInteger(); });
}
TConvertStatus TVariantConverters::VariantToUInt32(TConvertInfo& ci) {
  return ToInteger<uint32_t, int64_t>(ci, [](const Variant& v) { return v.AsInt64(); });
}
TConvertStatus TVariantConverters::VariantToInt64(TConvertInfo& ci) {
  return ToInteger<int64_t, int64_t>(ci, [](const Variant& v) { return v.AsInt64(); });
}
TConvertStatus TVariantConverters::VariantToUInt64(TConvertInfo& ci) {
  return ToInteger<uint64_t, uint64_t>(ci, [](const Variant& v) { return v.AsUInt64(); });
}

TConvertStatus TVariantConverters::VariantToSingle(TConvertInfo& ci) {
  return ToFloat<float>(ci, [](const Variant& v) { return v.AsSingle(); });
}
TConvertStatus TVariantConverters::VariantToFloat(TConvertInfo& ci) {
  return ToFloat<double>(ci, [](const Variant& v) { return v.AsDouble(); });
}

TConvertStatus TVariantConverters::VariantToExtended(TConvertInfo& ci) {
  return ConvertScalar<Extended>(
      ci, csInvalidNumericValue, [](const Variant& v) { return v.AsExtended(); },
      [&](Extended x) {
        StoreExtended(ci.Dest, x);
        return csSuccess;
      },
      [&] { StoreExtended(ci.Dest, 0); });
}

TConvertStatus TVariantConverters::VariantToBCD(TConvertInfo& ci) {
  return ConvertScalar<Extended>(
      ci, csInvalidNumericValue, [](const Variant& v) { return v.AsExtended(); },
      [&](Extended x) {
        int64_t d = 0;
        const TConvertStatus status = ExtendedToBCDValue(d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors, x);
        if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
        return status;
      },
      [&] { Store(ci.Dest, int64_t{0}); });
}

TConvertStatus TVariantConverters::VariantToFMTBCD(TConvertInfo& ci) {
  return ConvertScalar<Extended>(
      ci, csInvalidNumericValue, [](const Variant& v) { return v.AsExtended(); },
      [&](Extended x) {
        uint8_t image[SizeOfExtended];
        StoreExtended(image, x);
        const void* source = ci.Source;
        ci.Source = image;
        const TConvertStatus status = TFloatConverters::ExtendedToFMTBCD(ci);
        ci.Source = source;
        return status;
      },
      [&] { ZeroFMTBCD.ToBuffer(ci.Dest); });
}

TConvertStatus TVariantConverters::VariantToBoolean(TConvertInfo& ci) {
  return ConvertScalar<bool>(
      ci, csInvalidBooleanValue, [](const Variant& v) { return v.AsBoolean(); },
      [&](bool b) {
        Store(ci.Dest, static_cast<int16_t>(b ? BooleanTrue : 0));
        return csSuccess;
      },
      [&] { Store(ci.Dest, int16_t{0}); });
}

TConvertStatus TVariantConverters::VariantToDate(TConvertInfo& ci) {
  return ToDateParts(
      ci,
      [&](const TTimeStamp& ts) {
        const TConvertStatus status = ts.Time != 0 ? csDataTruncated : csSuccess;
        if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, ts.Date);
        return status;
      },
      [&] { Store(ci.Dest, int32_t{0}); });
}

TConvertStatus TVariantConverters::VariantToTime(TConvertInfo& ci) {
  return ToDateParts(
      ci,
      [&](const TTimeStamp& ts) {
        const TConvertStatus status = ts.Date != 0 && ts.Date != DateDelta ? csDataTruncated : csSuccess;
        if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, ts.Time);
        return status;
      },
      [&] { Store(ci.Dest, int32_t{0}); });
}

TConvertStatus TVariantConverters::VariantToDateTime(TConvertInfo& ci) {
  return ToDateParts(
      ci,
      [&](const TTimeStamp& ts) {
        Store(ci.Dest, static_cast<double>(ts.Date) * MSecsPerDay + ts.Time);
        return csSuccess;
      },
      [&] { Store(ci.Dest, 0.0); });
}

// ---- strings, bytes and blobs --------------------------------------------------------------

TConvertStatus TVariantConverters::VariantToString(TConvertInfo& ci) { return ToString(ci, TStringDest::String); }
TConvertStatus TVariantConverters::VariantToExtString(TConvertInfo& ci) {
  return ToString(ci, TStringDest::ExtString);
}
TConvertStatus TVariantConverters::VariantToWideString(TConvertInfo& ci) {
  return ToString(ci, TStringDest::WideString);
}
TConvertStatus TVariantConverters::VariantToExtWideString(TConvertInfo& ci) {
  return ToString(ci, TStringDest::ExtWideString);
}

TConvertStatus TVariantConverters::VariantToBytes(TConvertInfo& ci) { return ToBytes(ci, dtBytes); }
TConvertStatus TVariantConverters::VariantToVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtVarBytes); }
TConvertStatus TVariantConverters::VariantToExtBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtBytes); }
TConvertStatus TVariantConverters::VariantToExtVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtVarBytes); }
TConvertStatus TVariantConverters::VariantToBlob(TConvertInfo& ci) { return ToBytes(ci, dtBlob); }

// ---- GUID -------------------------------------------------------------------------------------

TConvertStatus TVariantConverters::GuidToString(TConvertInfo& ci) {
  return WriteAnsiString(static_cast<const char*>(ci.Source), ci.SourceOffset, ci.SourceLen,
                         static_cast<char*>(ci.Dest), ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
}

TConvertStatus TVariantConverters::GuidToExtString(TConvertInfo& ci) {
  void* buffer = LoadSlotPointer(ci.Dest);
  const TConvertStatus status = WriteExtAnsiString(ci.StringHeap, static_cast<const char*>(ci.Source),
                                                   ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset, ci.DestLen,
                                                   ci.IgnoreConvertErrors);
  StoreSlotPointer(ci.Dest, buffer);
  return status;
}

TConvertStatus TVariantConverters::GuidToWideString(TConvertInfo& ci) {
  const int32_t length = GuidSourceLength(ci);
  const WideString text = Utf8DecodeString(std::string_view(static_cast<const char*>(ci.Source), length));
  ci.SourceLen = static_cast<int32_t>(text.size());
  return WriteWideString(text.c_str(), 0, ci.SourceLen, static_cast<WideChar*>(ci.Dest), ci.DestOffset, ci.DestLen,
                         ci.IgnoreConvertErrors);
}

TConvertStatus TVariantConverters::GuidToExtWideString(TConvertInfo& ci) {
  const int32_t length = GuidSourceLength(ci);
  const WideString text = Utf8DecodeString(std::string_view(static_cast<const char*>(ci.Source), length));
  ci.SourceLen = static_cast<int32_t>(text.size());
  void* buffer = LoadSlotPointer(ci.Dest);
  const TConvertStatus status = WriteExtWideString(ci.StringHeap, text.c_str(), 0, ci.SourceLen, buffer,
                                                   ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
  StoreSlotPointer(ci.Dest, buffer);
  return status;
}

TConvertStatus TVariantConverters::GuidToBytes(TConvertInfo& ci) {
  const int32_t length = GuidSourceLength(ci);
  ci.SourceLen = 16;
  return GuidTextToBytes(static_cast<const char*>(ci.Source), length, ci.Dest, ci.DestLen, ci.IgnoreConvertErrors);
}

TConvertStatus TVariantConverters::GuidToVarBytes(TConvertInfo& ci) {
  const int32_t length = GuidSourceLength(ci);
  auto* out = static_cast<uint8_t*>(ci.Dest);
  const bool ignore = ci.IgnoreConvertErrors;
  const TConvertStatus status = GuidTextToBytes(static_cast<const char*>(ci.Source), length, out + 2, ci.DestLen,
                                                ignore);
  if (status != csSuccess && !ignore) {
    ci.SourceLen = 0;
    return status;
  }
  // Written: 16 bytes, or with ignore on the zero-filled capacity of a short destination.
  const int32_t written = status == csBinaryTruncated ? std::max(ci.DestLen, 0) : 16;
  ci.SourceLen = status == csSuccess ? 16 : 0;
  Store(out, static_cast<uint16_t>(written));  // at most 16
  return status;
}

namespace {

TConvertStatus GuidToExt(TConvertInfo& ci, bool varBytes) {
  const int32_t length = GuidSourceLength(ci);
  uint8_t bytes[16];
  const TConvertStatus read = TVariantConverters::GuidTextToBytes(static_cast<const char*>(ci.Source), length,
                                                                  bytes, 16, ci.IgnoreConvertErrors);
  if (read != csSuccess && !ci.IgnoreConvertErrors) return read;
  ci.SourceLen = 16;
  void* buffer = H::LoadSlotPointer(ci.Dest);
  const TConvertStatus status =
      varBytes ? H::WriteExtVarBytes(ci.StringHeap, bytes, 0, ci.SourceLen, buffer, ci.DestOffset, ci.DestLen,
                                     ci.IgnoreConvertErrors)
               : H::WriteExtBytes(ci.StringHeap, bytes, 0, ci.SourceLen, buffer, ci.DestOffset, ci.DestLen,
                                  ci.IgnoreConvertErrors);
  H::StoreSlotPointer(ci.Dest, buffer);
  return read != csSuccess ? read : status;
}

}  // namespace

TConvertStatus TVariantConverters::GuidToExtBytes(TConvertInfo& ci) { return GuidToExt(ci, false); }
TConvertStatus TVariantConverters::GuidToExtVarBytes(TConvertInfo& ci) { return GuidToExt(ci, true); }

}  // namespace kestro

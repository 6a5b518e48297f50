// CRDataTypeMap, Boolean converters: from dtBoolean to every other field data type.
#include "typemap/CRDataTypeMapConvBoolean.h"

#include "datavalues/MemDataShared.h"
#include "typemap/CRDataTypeMapConvNumberInternal.h"

namespace kestro {

using namespace convnumber_detail;

namespace {

using H = TDataConverterHelpers;

// t: 1 for True, 0 for False.
inline int16_t Truth(const TConvertInfo& ci) { return Load<int16_t>(ci.Source) != 0 ? 1 : 0; }

template <typename D>
TConvertStatus ConvertToNumber(TConvertInfo& ci) {
  Store(ci.Dest, static_cast<D>(Truth(ci)));
  return csSuccess;
}

AnsiString TruthText(const TConvertInfo& ci) {
  AnsiString text;
  H::BooleanToText(text, Load<int16_t>(ci.Source));
  return text;
}

TConvertStatus ConvertToString(TConvertInfo& ci, Word destType) {
  const TConvertStatus status = WriteStringDest(ci, TruthText(ci), destType);
  return status == csStringTruncated ? csValueOverflow : status;
}

TConvertStatus ConvertToBytes(TConvertInfo& ci, Word destType) {
  const int16_t t = Truth(ci);
  return WriteBytesDest(ci, &t, static_cast<int32_t>(sizeof t), destType);
}

}  // namespace

TConvertStatus TBooleanConverters::BooleanToInt8(TConvertInfo& ci) { return ConvertToNumber<int8_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToUInt8(TConvertInfo& ci) { return ConvertToNumber<uint8_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToInt16(TConvertInfo& ci) { return ConvertToNumber<int16_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToUInt16(TConvertInfo& ci) { return ConvertToNumber<uint16_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToInt32(TConvertInfo& ci) { return ConvertToNumber<int32_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToUInt32(TConvertInfo& ci) { return ConvertToNumber<uint32_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToInt64(TConvertInfo& ci) { return ConvertToNumber<int64_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToUInt64(TConvertInfo& ci) { return ConvertToNumber<uint64_t>(ci); }
TConvertStatus TBooleanConverters::BooleanToSingle(TConvertInfo& ci) { return ConvertToNumber<float>(ci); }
TConvertStatus TBooleanConverters::BooleanToFloat(TConvertInfo& ci) { return ConvertToNumber<double>(ci); }

TConvertStatus TBooleanConverters::BooleanToExtended(TConvertInfo& ci) {
  StoreExtended(ci.Dest, static_cast<Extended>(Truth(ci)));
  return csSuccess;
}

TConvertStatus TBooleanConverters::BooleanToBCD(TConvertInfo& ci) {
  // 10000 and 0 are multiples of every scale divisor: the check never fails.
  int64_t d = 0;
  const TConvertStatus status =
      CheckBCDScale(static_cast<int64_t>(Truth(ci)) * 10000, d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
  return status;
}

TConvertStatus TBooleanConverters::BooleanToFMTBCD(TConvertInfo& ci) {
  TBcd bcd;
  TryTextToBcd(Truth(ci) != 0 ? "1" : "0", bcd);
  TBcd d;
  const TConvertStatus status = NormalizeFMTBCD(d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors, bcd);
  if (status == csSuccess || ci.IgnoreConvertErrors) d.ToBuffer(ci.Dest);
  return status;
}

TConvertStatus TBooleanConverters::BooleanToString(TConvertInfo& ci) { return ConvertToString(ci, dtString); }
TConvertStatus TBooleanConverters::BooleanToWideString(TConvertInfo& ci) { return ConvertToString(ci, dtWideString); }
TConvertStatus TBooleanConverters::BooleanToExtString(TConvertInfo& ci) { return ConvertToString(ci, dtExtString); }
TConvertStatus TBooleanConverters::BooleanToExtWideString(TConvertInfo& ci) {
  return ConvertToString(ci, dtExtWideString);
}

TConvertStatus TBooleanConverters::BooleanToMemo(TConvertInfo& ci) { return WriteMemoDest(ci, TruthText(ci), dtMemo); }
TConvertStatus TBooleanConverters::BooleanToWideMemo(TConvertInfo& ci) {
  return WriteMemoDest(ci, TruthText(ci), dtWideMemo);
}

TConvertStatus TBooleanConverters::BooleanToBytes(TConvertInfo& ci) { return ConvertToBytes(ci, dtBytes); }
TConvertStatus TBooleanConverters::BooleanToVarBytes(TConvertInfo& ci) { return ConvertToBytes(ci, dtVarBytes); }
TConvertStatus TBooleanConverters::BooleanToExtBytes(TConvertInfo& ci) { return ConvertToBytes(ci, dtExtBytes); }
TConvertStatus TBooleanConverters::BooleanToExtVarBytes(TConvertInfo& ci) { return ConvertToBytes(ci, dtExtVarBytes); }
TConvertStatus TBooleanConverters::BooleanToBlob(TConvertInfo& ci) { return ConvertToBytes(ci, dtBlob); }

TConvertStatus TBooleanConverters::BooleanToVariant(TConvertInfo& ci) {
  SlotVariant(ci.Dest).Value = Variant(Truth(ci) != 0);
  return csSuccess;
}

}  // namespace kestro

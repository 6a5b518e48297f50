// CRDataTypeMap, decimal converters: from dtBCD and dtFMTBCD to every other field data type.
#include "typemap/CRDataTypeMapConvDecimal.h"

#include "core/CRFunctions.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bytes.h"
#include "platform/Numbers.h"
#include "typemap/CRDataTypeMapHelpersInternal.h"

namespace kestro {

using namespace convhelpers_detail;

namespace {

// Converts two decimal forms: a 64-bit integer holding the value times 10000, and a TBcd record
// read from a buffer. The scaled form needs no validity check, while numeric and text conversions
// from the record first test it and return csInvalidNumericValue with the destination untouched.
// Values then pass through shared steps for integers, text, memos or raw bytes, each taking its
// limits and target from the TConvertInfo. Losses come back as a status, and IgnoreConvertErrors
// decides whether a truncated or limited value is written as well. No state survives a call.
inline int64_t ScaledSource(const TConvertInfo& ci) { return Load<int64_t>(ci.Source); }
inline TBcd DecimalSource(const TConvertInfo& ci) { return TBcd::FromBuffer(ci.Source); }

// True is stored with all sixteen bits set, not as 1, so code reading the field should test for
// nonzero.
constexpr int16_t BooleanTrue = -1;

// ---- to integers and Boolean ----------------------------------------------------------------------

// The range step: v stored when it fits, else csValueOutOfRange and with ignore the limit.
template <typename D, typename V>
TConvertStatus StoreInRange(TConvertInfo& ci, V v) {
  // An int8_t target given 300 returns csValueOutOfRange; with errors ignored 127 is stored and
  // the same status returned. Without the flag the destination keeps its old value.
  D d{};
  const TConvertStatus status = TDataConverterHelpers::Narrow(v, d, ci.IgnoreConvertErrors);
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
  return status;
}

// Splits the scaled integer by 10000. The value 123456 is 12.3456: the remainder 3456 marks a
// fraction, so the call stops, or with errors ignored stores 12. Division rounds toward zero, so
// -15000 gives -1.
template <typename D>
TConvertStatus ScaledToInteger(TConvertInfo& ci) {
  const int64_t r = ScaledSource(ci);
  const bool fraction = r % 10000 != 0;
  if (fraction && !ci.IgnoreConvertErrors) return csFractionTruncated;
  const TConvertStatus range = StoreInRange<D>(ci, r / 10000);
  // A lost fraction outranks a range failure. With errors ignored, 3005000 (300.5) into an int8_t
  // stores the limit 127 yet returns csFractionTruncated.
  return fraction ? csFractionTruncated : range;
}

// The record counterpart of ScaledToInteger, with the same ranking of statuses. An invalid record
// is refused even when errors are ignored, as there is no number to fall back on.
template <typename D>
TConvertStatus DecimalToInteger(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  const bool whole = BcdIsInteger(source);
  // The whole part is read (and may raise) before the fraction is looked at.
  TConvertStatus range;
  // Only uint64_t needs the unsigned reader: whole parts from 9223372036854775808 upward do not
  // fit an int64_t. All other targets, uint32_t included, lie within the signed range and are
  // narrowed from it.
  if constexpr (std::is_same_v<D, uint64_t>) {
    const uint64_t v = WholePartAsUInt64(source);
    if (!whole && !ci.IgnoreConvertErrors) return csFractionTruncated;
    range = StoreInRange<D>(ci, v);
  } else {
    const int64_t v = WholePartAsInt64(source);
    if (!whole && !ci.IgnoreConvertErrors) return csFractionTruncated;
    range = StoreInRange<D>(ci, v);
  }
  return whole ? range : csFractionTruncated;
}

// ---- to floats -------------------------------------------------------------------------------------

inline double ScaledToDouble(int64_t r) { return static_cast<double>(r) / 10000.0; }

// Goes through a byte buffer so that exactly SizeOfExtended bytes reach the field, whatever size
// the compiler gives the Extended type. A plain store of the type could write a different number
// of bytes.
inline void StoreExtended(void* dest, Extended value) {
  uint8_t bytes[SizeOfExtended];
  ExtendedToBytes(value, bytes);
  std::memcpy(dest, bytes, SizeOfExtended);
}

// ---- to text -----------------------------------------------------------------------------------------

WideString Widen(const AnsiString& text) { return WideString(text.begin(), text.end()); }

// Two results are gathered: whether the number's text fits DestLen, and how the write went. A
// failed length check does not skip the write; the writer gets the ignore flag and acts on it.
TConvertStatus TextToString(TConvertInfo& ci, const AnsiString& text, Word destType) {
  const TConvertStatus check = TDataConverterHelpers::CheckNumberTextLength(text, ci.DestLen);
  // The source is a number, so its text length is known only now; the writers below take it from
  // SourceLen.
  ci.SourceLen = static_cast<int32_t>(text.size());
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus written = csSuccess;
  switch (destType) {
    case dtString:
      written = TDataConverterHelpers::WriteAnsiString(text.data(), 0, ci.SourceLen, static_cast<char*>(ci.Dest),
                                                       ci.DestOffset, ci.DestLen, ignore);
      break;
    case dtWideString: {
      // The text is widened one character to one, so SourceLen counts both forms alike. The wide
      // copy must stay alive until the writer returns, since only its data pointer is passed.
      const WideString wide = Widen(text);
      written = TDataConverterHelpers::WriteWideString(wide.data(), 0, ci.SourceLen, static_cast<WideChar*>(ci.Dest),
                                                       ci.DestOffset, ci.DestLen, ignore);
      break;
    }
    case dtExtString: {
      // Dest holds a pointer here. The writer works on the local copy with the string heap, and
      // the slot is updated afterwards regardless of the status.
      void* buffer = TDataConverterHelpers::LoadSlotPointer(ci.Dest);
      written = TDataConverterHelpers::WriteExtAnsiString(ci.StringHeap, text.data(), 0, ci.SourceLen, buffer,
                                                          ci.DestOffset, ci.DestLen, ignore);
      TDataConverterHelpers::StoreSlotPointer(ci.Dest, buffer);
      break;
    }
    default: {  // dtExtWideString
      const WideString wide = Widen(text);
      void* buffer = TDataConverterHelpers::LoadSlotPointer(ci.Dest);
      written = TDataConverterHelpers::WriteExtWideString(ci.StringHeap, wide.data(), 0, ci.SourceLen, buffer,
                                                          ci.DestOffset, ci.DestLen, ignore);
      TDataConverterHelpers::StoreSlotPointer(ci.Dest, buffer);
      break;
    }
  }
  // The number check wins over the writer's status, so a caller learns that a number did not fit
  // rather than just that a string was cut.
  return check != csSuccess ? check : written;
}

// Unlike TextToString, this passes SourceOffset and SourceLen on as the caller set them, and
// writes to a blob object instead of a character buffer.
TConvertStatus TextToMemo(TConvertInfo& ci, const AnsiString& text, bool wide) {
  // A DestLen of 0 or less means no length limit to test here, so the check counts as passed.
  const TConvertStatus check =
      ci.DestLen > 0 ? TDataConverterHelpers::CheckNumberTextLength(text, ci.DestLen) : csSuccess;
  TBlob* blob = TDataConverterHelpers::SlotBlob(ci.Dest);
  const TConvertStatus written =
      wide ? TDataConverterHelpers::WriteWideStringToBlob(Widen(text), ci.SourceOffset, ci.SourceLen, blob,
                                                          ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors, true)
           : TDataConverterHelpers::WriteAnsiStringToBlob(text, ci.SourceOffset, ci.SourceLen, blob, ci.DestOffset,
                                                          ci.DestLen, ci.IgnoreConvertErrors);
  return check != csSuccess ? check : written;
}

// ---- to bytes ----------------------------------------------------------------------------------------

// The value's own bytes (`width` of them at Source) into a byte destination.
TConvertStatus ValueBytes(TConvertInfo& ci, int32_t width, Word destType) {
  // Set first because the dtExtBytes case reads the length back from ci.SourceLen.
  ci.SourceLen = width;
  const bool ignore = ci.IgnoreConvertErrors;
  switch (destType) {
    case dtBytes:
      return TDataConverterHelpers::WriteBytes(ci.Source, width, ci.Dest, ci.DestLen, ignore);
    case dtVarBytes:
      return TDataConverterHelpers::WriteVarBytes(ci.Source, width, ci.Dest, ci.DestLen, ignore);
    case dtExtBytes: {
      // The pointer is taken out of the slot, given to the writer and stored back before the
      // status is returned, so slot and buffer agree after a failed write too.
      void* buffer = TDataConverterHelpers::LoadSlotPointer(ci.Dest);
      const TConvertStatus status = TDataConverterHelpers::WriteExtBytes(ci.StringHeap, ci.Source, 0, ci.SourceLen,
                                                                         buffer, 0, ci.DestLen, ignore);
      TDataConverterHelpers::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    case dtExtVarBytes: {
      void* buffer = TDataConverterHelpers::LoadSlotPointer(ci.Dest);
      const TConvertStatus status =
          TDataConverterHelpers::WriteExtVarBytes(ci.StringHeap, ci.Source, width, buffer, ci.DestLen, ignore);
      TDataConverterHelpers::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    // This branch takes everything not named above and treats Dest as a blob slot, so callers may
    // pass only the five byte types.
    default:  // dtBlob
      return TDataConverterHelpers::WriteBytesToBlob(ci.Source, width, TDataConverterHelpers::SlotBlob(ci.Dest),
                                                     ci.DestLen, ignore);
  }
}

// The scaled form is copied as its int64_t, the record as its full TBcd image; these widths must
// match what lies at Source, because ValueBytes does not verify them.
constexpr int32_t ScaledWidth = 8;
constexpr int32_t DecimalWidth = static_cast<int32_t>(TBcd::Size);

}  // namespace

// ==== from dtBCD ====================================================================================

TConvertStatus TDecimalConverters::BCDToInt8(TConvertInfo& ci) { return ScaledToInteger<int8_t>(ci); }
// Negative values fail the range step for unsigned targets: -10000 is -1, a whole number, so the
// status is csValueOutOfRange and not a truncation.
TConvertStatus TDecimalConverters::BCDToUInt8(TConvertInfo& ci) { return ScaledToInteger<uint8_t>(ci); }
TConvertStatus TDecimalConverters::BCDToInt16(TConvertInfo& ci) { return ScaledToInteger<int16_t>(ci); }
TConvertStatus TDecimalConverters::BCDToUInt16(TConvertInfo& ci) { return ScaledToInteger<uint16_t>(ci); }
TConvertStatus TDecimalConverters::BCDToInt32(TConvertInfo& ci) { return ScaledToInteger<int32_t>(ci); }
TConvertStatus TDecimalConverters::BCDToUInt32(TConvertInfo& ci) { return ScaledToInteger<uint32_t>(ci); }
// The range step cannot fail here: dividing by 10000 leaves at most 922337203685477 in size. A
// fraction is the only possible loss.
TConvertStatus TDecimalConverters::BCDToInt64(TConvertInfo& ci) { return ScaledToInteger<int64_t>(ci); }
// The upper limit is out of reach for the same reason, so only a negative whole part can be out of
// range.
TConvertStatus TDecimalConverters::BCDToUInt64(TConvertInfo& ci) { return ScaledToInteger<uint64_t>(ci); }

// Success is returned even when the value is rounded: 123456 becomes the float nearest to 12.3456.
// Loss of precision is not treated as a conversion error in the float converters.
TConvertStatus TDecimalConverters::BCDToSingle(TConvertInfo& ci) {
  Store(ci.Dest, static_cast<float>(ScaledToDouble(ScaledSource(ci))));
  return csSuccess;
}

TConvertStatus TDecimalConverters::BCDToFloat(TConvertInfo& ci) {
  Store(ci.Dest, ScaledToDouble(ScaledSource(ci)));
  return csSuccess;
}

// The division is done in double and then widened, so the result carries no more precision than
// BCDToFloat gives.
TConvertStatus TDecimalConverters::BCDToExtended(TConvertInfo& ci) {
  StoreExtended(ci.Dest, static_cast<Extended>(ScaledToDouble(ScaledSource(ci))));
  return csSuccess;
}

// Same type on both sides, but the target field may allow fewer digits, so CheckBCDScale applies
// DestLen and DestScale. Its result goes to a local first, keeping the destination intact when the
// check fails and errors are not ignored.
TConvertStatus TDecimalConverters::BCDToBCD(TConvertInfo& ci) {
  int64_t d = 0;
  const TConvertStatus status = CheckBCDScale(ScaledSource(ci), d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, d);
  return status;
}

TConvertStatus TDecimalConverters::BCDToFMTBCD(TConvertInfo& ci) {
  TBcd d;
  // The scaled integer is first expanded into a record, then fitted to the target's DestLen and
  // DestScale. The record is written out only when that succeeded or errors are ignored.
  const TConvertStatus status = NormalizeFMTBCD(d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors,
                                                ScaledIntegerToBcd(ScaledSource(ci)));
  if (status == csSuccess || ci.IgnoreConvertErrors) d.ToBuffer(ci.Dest);
  return status;
}

TConvertStatus TDecimalConverters::BCDToBoolean(TConvertInfo& ci) {
  const int64_t r = ScaledSource(ci);
  const bool fraction = r % 10000 != 0;
  if (fraction && !ci.IgnoreConvertErrors) return csFractionTruncated;
  // Only the whole part decides. With errors ignored 5000 (0.5) gives False and 25000 (2.5) gives
  // True, both with csFractionTruncated.
  Store<int16_t>(ci.Dest, r / 10000 != 0 ? BooleanTrue : 0);
  return fraction ? csFractionTruncated : csSuccess;
}

// Every int64_t is a valid scaled decimal, so the text is built without a check; the four string
// converters differ only in the writer that TextToString selects.
TConvertStatus TDecimalConverters::BCDToString(TConvertInfo& ci) {
  return TextToString(ci, BCDToText(ScaledSource(ci)), dtString);
}
TConvertStatus TDecimalConverters::BCDToWideString(TConvertInfo& ci) {
  return TextToString(ci, BCDToText(ScaledSource(ci)), dtWideString);
}
TConvertStatus TDecimalConverters::BCDToExtString(TConvertInfo& ci) {
  return TextToString(ci, BCDToText(ScaledSource(ci)), dtExtString);
}
TConvertStatus TDecimalConverters::BCDToExtWideString(TConvertInfo& ci) {
  return TextToString(ci, BCDToText(ScaledSource(ci)), dtExtWideString);
}
// The flag picks the narrow or wide blob writer; the text itself is the same for both memo types.
TConvertStatus TDecimalConverters::BCDToMemo(TConvertInfo& ci) {
  return TextToMemo(ci, BCDToText(ScaledSource(ci)), false);
}
TConvertStatus TDecimalConverters::BCDToWideMemo(TConvertInfo& ci) {
  return TextToMemo(ci, BCDToText(ScaledSource(ci)), true);
}

// The bytes are those of the scaled integer: 1.5 is passed on as the eight bytes of 15000, so a
// reader must know the factor of 10000.
TConvertStatus TDecimalConverters::BCDToBytes(TConvertInfo& ci) { return ValueBytes(ci, ScaledWidth, dtBytes); }
TConvertStatus TDecimalConverters::BCDToVarBytes(TConvertInfo& ci) { return ValueBytes(ci, ScaledWidth, dtVarBytes); }
TConvertStatus TDecimalConverters::BCDToExtBytes(TConvertInfo& ci) { return ValueBytes(ci, ScaledWidth, dtExtBytes); }
TConvertStatus TDecimalConverters::BCDToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, ScaledWidth, dtExtVarBytes);
}
TConvertStatus TDecimalConverters::BCDToBlob(TConvertInfo& ci) { return ValueBytes(ci, ScaledWidth, dtBlob); }

// The variant holds a double, not a decimal, so very large values may lose their last digits
// without any status.
TConvertStatus TDecimalConverters::BCDToVariant(TConvertInfo& ci) {
  SlotVariant(ci.Dest).Value = Variant(ScaledToDouble(ScaledSource(ci)));
  return csSuccess;
}

// ==== from dtFMTBCD ==================================================================================

TConvertStatus TDecimalConverters::FMTBCDToInt8(TConvertInfo& ci) { return DecimalToInteger<int8_t>(ci); }
// Signed and unsigned targets up to 32 bits read the whole part as an int64_t first. A value of
// 300 therefore gets as far as the range step and is limited there to 255 when errors are ignored.
TConvertStatus TDecimalConverters::FMTBCDToUInt8(TConvertInfo& ci) { return DecimalToInteger<uint8_t>(ci); }
TConvertStatus TDecimalConverters::FMTBCDToInt16(TConvertInfo& ci) { return DecimalToInteger<int16_t>(ci); }
TConvertStatus TDecimalConverters::FMTBCDToUInt16(TConvertInfo& ci) { return DecimalToInteger<uint16_t>(ci); }
TConvertStatus TDecimalConverters::FMTBCDToInt32(TConvertInfo& ci) { return DecimalToInteger<int32_t>(ci); }
TConvertStatus TDecimalConverters::FMTBCDToUInt32(TConvertInfo& ci) { return DecimalToInteger<uint32_t>(ci); }
TConvertStatus TDecimalConverters::FMTBCDToInt64(TConvertInfo& ci) { return DecimalToInteger<int64_t>(ci); }
// The one target that takes the unsigned path in DecimalToInteger, which lets the upper half of
// its range through.
TConvertStatus TDecimalConverters::FMTBCDToUInt64(TConvertInfo& ci) { return DecimalToInteger<uint64_t>(ci); }

TConvertStatus TDecimalConverters::FMTBCDToSingle(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  // Ignoring errors does not help an invalid record: the field keeps its old content and the
  // caller must look at the status.
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  Store(ci.Dest, static_cast<float>(DecimalToExtended(source)));
  return csSuccess;
}

// The record is evaluated in Extended and narrowed once at the end, so rounding to double happens
// only in the final cast.
TConvertStatus TDecimalConverters::FMTBCDToFloat(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  Store(ci.Dest, static_cast<double>(DecimalToExtended(source)));
  return csSuccess;
}

// Stores the Extended result directly, without the step through double that BCDToExtended takes.
TConvertStatus TDecimalConverters::FMTBCDToExtended(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  StoreExtended(ci.Dest, DecimalToExtended(source));
  return csSuccess;
}

TConvertStatus TDecimalConverters::FMTBCDToBCD(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  // FMTBCDToBCDValue stores only what the rules let it store: start from the old value.
  int64_t d = Load<int64_t>(ci.Dest);
  const TConvertStatus status = FMTBCDToBCDValue(source, d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
  // This store is unconditional, which is only right because d began as the destination's content:
  // if nothing was assigned, the same eight bytes go back. Starting d at 0 would wipe the field on
  // a failure.
  Store(ci.Dest, d);
  return status;
}

TConvertStatus TDecimalConverters::FMTBCDToFMTBCD(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  TBcd d;
  // Here d starts as a fresh record, not as the old value, so the store must stay conditional.
  // This is the opposite arrangement to FMTBCDToBCD.
  const TConvertStatus status = NormalizeFMTBCD(d, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors, source);
  if (status == csSuccess || ci.IgnoreConvertErrors) d.ToBuffer(ci.Dest);
  return status;
}

TConvertStatus TDecimalConverters::FMTBCDToBoolean(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  const bool whole = BcdIsInteger(source);
  // Read before the fraction test, as in DecimalToInteger, so a whole part that the reader refuses
  // raises even when the fraction alone would have ended the call.
  const int64_t v = WholePartAsInt64(source);
  if (!whole && !ci.IgnoreConvertErrors) return csFractionTruncated;
  // With errors ignored, 0.5 and -0.5 both have a whole part of 0 and are stored as False, with
  // csFractionTruncated returned.
  Store<int16_t>(ci.Dest, v != 0 ? BooleanTrue : 0);
  return whole ? csSuccess : csFractionTruncated;
}

namespace {

// The record's text, or false for a record that is no decimal.
bool DecimalSourceText(const TConvertInfo& ci, AnsiString& text) {
  const TBcd source = TBcd::FromBuffer(ci.Source);
  // Returning before the assignment leaves text empty as the callers declared it; they use it only
  // after a true result.
  if (!IsValidBcd(source)) return false;
  text = DecimalText(source);
  return true;
}

}  // namespace

// The text step runs only for a valid record, so after csInvalidNumericValue neither the
// destination nor SourceLen has changed.
TConvertStatus TDecimalConverters::FMTBCDToString(TConvertInfo& ci) {
  AnsiString text;
  return DecimalSourceText(ci, text) ? TextToString(ci, text, dtString) : csInvalidNumericValue;
}
TConvertStatus TDecimalConverters::FMTBCDToWideString(TConvertInfo& ci) {
  AnsiString text;
  return DecimalSourceText(ci, text) ? TextToString(ci, text, dtWideString) : csInvalidNumericValue;
}
TConvertStatus TDecimalConverters::FMTBCDToExtString(TConvertInfo& ci) {
  AnsiString text;
  return DecimalSourceText(ci, text) ? TextToString(ci, text, dtExtString) : csInvalidNumericValue;
}
TConvertStatus TDecimalConverters::FMTBCDToExtWideString(TConvertInfo& ci) {
  AnsiString text;
  return DecimalSourceText(ci, text) ? TextToString(ci, text, dtExtWideString) : csInvalidNumericValue;
}
// For memos too the record is tested before the blob slot is touched, so an invalid decimal leaves
// the old memo in place.
TConvertStatus TDecimalConverters::FMTBCDToMemo(TConvertInfo& ci) {
  AnsiString text;
  return DecimalSourceText(ci, text) ? TextToMemo(ci, text, false) : csInvalidNumericValue;
}
TConvertStatus TDecimalConverters::FMTBCDToWideMemo(TConvertInfo& ci) {
  AnsiString text;
  return DecimalSourceText(ci, text) ? TextToMemo(ci, text, true) : csInvalidNumericValue;
}

// No validity test is made for byte targets: the record's image is copied as it is, even if the
// numeric and text converters would refuse it.
TConvertStatus TDecimalConverters::FMTBCDToBytes(TConvertInfo& ci) { return ValueBytes(ci, DecimalWidth, dtBytes); }
TConvertStatus TDecimalConverters::FMTBCDToVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DecimalWidth, dtVarBytes);
}
TConvertStatus TDecimalConverters::FMTBCDToExtBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DecimalWidth, dtExtBytes);
}
TConvertStatus TDecimalConverters::FMTBCDToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DecimalWidth, dtExtVarBytes);
}
// The blob receives the same DecimalWidth bytes as the other byte targets, subject to DestLen in
// the blob writer.
TConvertStatus TDecimalConverters::FMTBCDToBlob(TConvertInfo& ci) { return ValueBytes(ci, DecimalWidth, dtBlob); }

TConvertStatus TDecimalConverters::FMTBCDToVariant(TConvertInfo& ci) {
  const TBcd source = DecimalSource(ci);
  if (!IsValidBcd(source)) return csInvalidNumericValue;
  // Narrowed to double like the scaled source's variant, so digits beyond what a double can hold
  // are rounded and csSuccess is still returned.
  SlotVariant(ci.Dest).Value = Variant(static_cast<double>(DecimalToExtended(source)));
  return csSuccess;
}

}  // namespace kestro

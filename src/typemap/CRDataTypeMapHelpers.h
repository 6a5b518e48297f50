// CRDataTypeMap, converter helpers: the shared machinery of the value converters.
//
// ---- How the converters are laid out -------------------------------------------------------
//
// Every value converter is a static member function (a TConvertProcedure) of a family class,
// and every family lives in its own topic header and .cpp:
//
//   CRDataTypeMapHelpers.h        TDataConverterHelpers: number helpers, the string, byte,
//                                 blob and GUID writers and readers, record-slot access
//   CRDataTypeMapConvDecimal.h    TDecimalConverters: the converters from dtBCD and dtFMTBCD
//   CRDataTypeMapConv<Family>.h   one class T<Family>Converters per further family
//
// The rules for a new family (or a further helper topic):
//  1. Declare `class T<Family>Converters : public TDataConverterHelpers` (public inheritance,
//     static members only, no data, no instances) in CRDataTypeMapConv<Family>.h with its
//     .cpp beside it. Never add members to another family's class or to this one: a new
//     shared helper topic gets its own header and class deriving from TDataConverterHelpers
//     (for example TDateTimeConverterHelpers in CRDataTypeMapHelpersDate.h), and the families
//     that use it derive from it as well (several bases that share TDataConverterHelpers are
//     fine: static members found through more than one path are not ambiguous).
//  2. Inside a family, helpers are called unqualified; converters of another family are
//     called qualified by their class (TDecimalConverters::BCDToInt32).
//  3. The converter names are the source and destination type names without "dt", joined by
//     "To" (StringToInt8); one converter may serve several pairs.
//  4. The class that gathers every family under the one name TDataConverters (the built-in
//     matrix registers `&TDataConverters::BCDToInt8` and so on, and the Python module derives
//     its own converters from it) is written with the matrix, in CRDataTypeMapConverters.h:
//       class TDataConverters : public TDecimalConverters, public T<Family>Converters, ... {};
//     It is the one declaration that names all families; nothing else does.
//  5. Callers include the topic header they use (CRDataTypeMap.h does not include the
//     converters). Tests go to tests/cpp/typemap/Conv<Family>*Test.cpp; ConvTestSupport.h
//     there prints statuses by name and holds the generated decimal tables.
//
// ---- Conventions of the helpers and converters ----------------------------------------------
//
//  - A failure is a TConvertStatus, never an exception (the few members that raise say so).
//    With ignore off the destination keeps its old content and the status is returned at
//    once; with ignore on a substitute is stored (the value clamped to the destination's
//    range, cut to the room or scale, or a zero value) and the same status is returned.
//  - Lengths and offsets count units (bytes, or UTF-16 units for wide text). A negative
//    offset counts as 0, and a source offset beyond the source as 0 units available; so no
//    length or offset a caller passes makes a writer touch memory outside the source value or
//    outside destination + offset .. destination + capacity (plus the terminator).
//  - Record slots of Ext, blob and variant types hold a pointer that may be unaligned; read
//    and write it with LoadSlotPointer / StoreSlotPointer.
//  - Numbers become text and text numbers with the process-wide format settings
//    (DefaultFormatSettings()); decimal arithmetic cuts toward zero and never rounds.
//  - A missing blob, variant holder or string heap, or a blob of the wrong text kind, is the
//    caller's programming error and fails the assertion (EAssertionFailed, unit CRDataTypeMap).
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/Bcd.h"
#include "platform/Bytes.h"
#include "platform/Types.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

class TBlob;
class TStringHeap;
class TVariantObject;

class TDataConverterHelpers {
 public:
  // ---- constants ---------------------------------------------------------------------------

  // The divisor that a dtBCD value (value x 10000) must divide to have no digit beyond the
  // scale, indexed by the scale 0 to 3.
  static constexpr int32_t BcdScaleFactors[4] = {10000, 1000, 100, 10};
  // The largest whole number whose dtBCD value fits into 64 bits.
  static constexpr int64_t CurrencyLimit = 922337203685477;
  // The decimal stored where a decimal is required and none can be given: 0 with precision 8
  // and 2 places.
  static constexpr TBcd ZeroFMTBCD = {{8, 2}};
  // The text stored in place of an invalid GUID with ignore on.
  static constexpr std::string_view ZeroGuidString = "{00000000-0000-0000-0000-000000000000}";
  // The length of a GUID text.
  static constexpr int32_t GuidStringLength = 38;

  // ---- record slots --------------------------------------------------------------------------

  // The pointer a record slot holds (a string-heap block, a blob or a variant holder).
  static void* LoadSlotPointer(const void* slot) { return Load<void*>(slot); }
  static void StoreSlotPointer(void* slot, const void* p) { Store(slot, p); }
  // The blob a dtBlob / dtMemo / dtWideMemo slot refers to (nullptr when none).
  static TBlob* SlotBlob(const void* slot);
  // The variant holder of a dtVariant slot; the assertion fails when there is none.
  static TVariantObject& SlotVariant(const void* slot);

  // ---- dtBCD text and decimal fitting ----------------------------------------------------------

  // The text of a dtBCD value: the whole part, and only when there is a fraction the
  // process-wide decimal separator and the fraction digits without trailing zeros
  // (12345 is "1.2345", -5000 "-0.5", 20000 "2"; INT64_MIN "-922337203685477.5808").
  static AnsiString BCDToText(int64_t value);

  // A decimal into a dtBCD value with at most `scale` decimals (scale 0 to 3 checked when
  // precision > 0 or scale > 0). More than 4 places: csFractionTruncated (ignore: cut to 4).
  // A value beyond 64 bits stores the 64-bit limit of its sign with csValueOutOfRange, also
  // with ignore off. A finer value than the scale: csInvalidValueScale (ignore: cut).
  // Result priority: out of range, fraction, scale.
  static TConvertStatus FMTBCDToBCDValue(const TBcd& bcd, int64_t& value, int32_t precision, int32_t scale,
                                         bool ignore);

  // A decimal fitted to a precision and scale (each checked when 0 or more; nothing checked
  // when both are 0 or less). More places than the scale: csInvalidValueScale (ignore: cut
  // to the scale); more significant digits than the precision: csValueOutOfRange, which
  // replaces a scale status (ignore: the largest magnitude of that precision and scale with
  // the value's sign, 999.99 for 5 and 2; ZeroFMTBCD for precision 0).
  static TConvertStatus NormalizeFMTBCD(TBcd& dest, int32_t precision, int32_t scale, bool ignore, TBcd bcd);

  // ---- integer narrowing -----------------------------------------------------------------------

  // The value unchanged when it lies in the destination's range; otherwise
  // csValueOutOfRange and, with ignore, the destination's minimum (below) or maximum (above).
  static TConvertStatus NarrowInt32ToInt8(int32_t v, int8_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt32ToUInt8(int32_t v, uint8_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt32ToInt16(int32_t v, int16_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt32ToUInt16(int32_t v, uint16_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt32ToUInt32(int32_t v, uint32_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt32ToUInt64(int32_t v, uint64_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToInt8(int64_t v, int8_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToUInt8(int64_t v, uint8_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToInt16(int64_t v, int16_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToUInt16(int64_t v, uint16_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToInt32(int64_t v, int32_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToUInt32(int64_t v, uint32_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowInt64ToUInt64(int64_t v, uint64_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToInt8(uint64_t v, int8_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToUInt8(uint64_t v, uint8_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToInt16(uint64_t v, int16_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToUInt16(uint64_t v, uint16_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToInt32(uint64_t v, int32_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToUInt32(uint64_t v, uint32_t& d, bool ignore) { return Narrow(v, d, ignore); }
  static TConvertStatus NarrowUInt64ToInt64(uint64_t v, int64_t& d, bool ignore) { return Narrow(v, d, ignore); }

  // Any integer into any integer type by the rule above (what the named forms use).
  template <typename S, typename D>
  static TConvertStatus Narrow(S value, D& dest, bool ignore);

  // ---- floats and decimals to 64-bit integers ------------------------------------------------

  // Beyond the destination's range (NaN included): csValueOutOfRange and 0 stored; otherwise
  // the value cut toward zero, csFractionTruncated when it had a fraction.
  static TConvertStatus TruncSingleToInt64(const float& value, int64_t& dest);
  static TConvertStatus TruncSingleToUInt64(const float& value, uint64_t& dest);
  static TConvertStatus TruncDoubleToInt64(const double& value, int64_t& dest);
  static TConvertStatus TruncDoubleToUInt64(const double& value, uint64_t& dest);
  static TConvertStatus TruncExtendedToInt64(const Extended& value, int64_t& dest);
  static TConvertStatus TruncExtendedToUInt64(const Extended& value, uint64_t& dest);

  // A dtBCD value divided by 10000, cut toward zero; csFractionTruncated when the remainder
  // is not 0. The unsigned form gives csValueOutOfRange and 0 for a negative whole part.
  static TConvertStatus BCDValueToInt64(const int64_t& value, int64_t& dest);
  static TConvertStatus BCDValueToUInt64(const int64_t& value, uint64_t& dest);

  // The whole part of a decimal; csFractionTruncated when a fraction digit was not zero. A
  // whole part beyond the destination's range (for the unsigned form: any negative value)
  // raises EConvertError "\"<whole part>\" is an invalid integer".
  static TConvertStatus FMTBCDValueToInt64(const TBcd& value, int64_t& dest);
  static TConvertStatus FMTBCDValueToUInt64(const TBcd& value, uint64_t& dest);

  // A float into a dtBCD value: beyond +-CurrencyLimit csValueOutOfRange (ignore: the
  // limit); a fraction finer than 4 decimals csFractionTruncated (the tolerant form only
  // when the excess exceeds 0.09 of the fourth decimal); then CheckBCDScale. NaN gives
  // csInvalidNumericValue (ignore: 0).
  static TConvertStatus ExtendedToBCDValue(int64_t& value, int32_t precision, int32_t scale, bool ignore,
                                           Extended x) {
    return ExtendedToBCDValue(value, precision, scale, ignore, x, false);
  }
  static TConvertStatus ExtendedToBCDValue(int64_t& value, int32_t precision, int32_t scale, bool ignore,
                                           Extended x, bool tolerantFraction);

  // The dtBCD scale check: when precision > 0 or scale > 0, and scale is 0 to 3, a value that
  // is no multiple of BcdScaleFactors[scale] gives csInvalidValueScale (ignore: cut toward
  // zero to a multiple). The unsigned form reads the value as unsigned.
  static TConvertStatus CheckBCDScale(int64_t value, int64_t& dest, int32_t precision, int32_t scale,
                                      bool ignore);
  static TConvertStatus CheckBCDScale(uint64_t value, uint64_t& dest, int32_t precision, int32_t scale,
                                      bool ignore);

  // ---- number texts ----------------------------------------------------------------------------

  // The plain decimal text ("-" for negatives).
  static void IntegerToText(AnsiString& text, const int8_t& value);
  static void IntegerToText(AnsiString& text, const uint8_t& value);
  static void IntegerToText(AnsiString& text, const int16_t& value);
  static void IntegerToText(AnsiString& text, const uint16_t& value);
  static void IntegerToText(AnsiString& text, const int32_t& value);
  static void IntegerToText(AnsiString& text, const uint32_t& value);
  static void IntegerToText(AnsiString& text, const int64_t& value);
  static void IntegerToText(AnsiString& text, const uint64_t& value);

  // The text of the value (floats: the general form with 15 digits; dtBCD: BCDToText; a
  // decimal: its record text) checked by CheckNumberTextLength (length form) or by
  // CheckNumberTextPrecision (precision form); the text is returned in every case.
  static TConvertStatus SingleToText(const float& value, AnsiString& text, int32_t length);
  static TConvertStatus SingleToText(const float& value, AnsiString& text, int32_t precision, int32_t scale);
  static TConvertStatus DoubleToText(const double& value, AnsiString& text, int32_t length);
  static TConvertStatus DoubleToText(const double& value, AnsiString& text, int32_t precision, int32_t scale);
  static TConvertStatus ExtendedToText(const Extended& value, AnsiString& text, int32_t length);
  static TConvertStatus ExtendedToText(const Extended& value, AnsiString& text, int32_t precision,
                                       int32_t scale);
  static TConvertStatus BCDValueToText(const int64_t& value, AnsiString& text, int32_t length);
  static TConvertStatus BCDValueToText(const int64_t& value, AnsiString& text, int32_t precision, int32_t scale);
  static TConvertStatus FMTBCDToText(const TBcd& value, AnsiString& text, int32_t length);
  static TConvertStatus FMTBCDToText(const TBcd& value, AnsiString& text, int32_t precision, int32_t scale);

  // csSuccess when the text fits the length; else csValueOverflow when the digits before
  // the decimal separator do not fit (or there is no separator), else csFractionTruncated.
  static TConvertStatus CheckNumberTextLength(std::string_view text, int32_t length);
  // The same against a precision and scale; a leading "-" and one leading "0" do not count.
  static TConvertStatus CheckNumberTextPrecision(std::string_view text, int32_t precision, int32_t scale);
  // Pads the fraction with "0" up to the scale (adding the separator when there is none),
  // then CheckNumberTextLength.
  static TConvertStatus PadNumberTextScale(AnsiString& text, int32_t scale, int32_t length);
  // "True" for a non-zero value, "False" for 0.
  static void BooleanToText(AnsiString& text, const int16_t& value);
  // The first "," or "." in the text becomes the separator (the process-wide one by default).
  static void SetDecimalSeparator(AnsiString& text);
  static void SetDecimalSeparator(AnsiString& text, char separator);

  // ---- number text parsers --------------------------------------------------------------------

  // An integer literal (trimmed, then as it stands), else a float text cut toward zero
  // (csFractionTruncated); beyond 64 bits csValueOutOfRange with 0; no number
  // csInvalidIntegerValue with 0. The form without ignore always stores; the form with
  // ignore stores on csSuccess or with ignore on. The narrow forms then narrow the result
  // and return the greater status (with ignore off a failed parse stores nothing).
  static TConvertStatus TextToInt64(std::string_view text, int64_t& dest);
  static TConvertStatus TextToInt64(std::string_view text, int64_t& dest, bool ignore);
  static TConvertStatus TextToUInt64(std::string_view text, uint64_t& dest);
  static TConvertStatus TextToUInt64(std::string_view text, uint64_t& dest, bool ignore);
  static TConvertStatus TextToInt8(std::string_view text, int8_t& dest, bool ignore);
  static TConvertStatus TextToUInt8(std::string_view text, uint8_t& dest, bool ignore);
  static TConvertStatus TextToInt16(std::string_view text, int16_t& dest, bool ignore);
  static TConvertStatus TextToUInt16(std::string_view text, uint16_t& dest, bool ignore);
  static TConvertStatus TextToInt32(std::string_view text, int32_t& dest, bool ignore);
  static TConvertStatus TextToUInt32(std::string_view text, uint32_t& dest, bool ignore);
  // A float text (trimmed); no number: csInvalidNumericValue (ignore: 0). Single: beyond
  // +-3.4E38 csValueOutOfRange (ignore: the bound).
  static TConvertStatus TextToSingle(std::string_view text, float& dest, bool ignore);
  static TConvertStatus TextToDouble(std::string_view text, double& dest, bool ignore);
  static TConvertStatus TextToExtended(std::string_view text, Extended& dest, bool ignore);
  // A decimal text (trimmed, TryTextToBcd); no number: csInvalidNumericValue (ignore:
  // ZeroFMTBCD in its place); then FMTBCDToBCDValue / NormalizeFMTBCD; the greater status.
  static TConvertStatus TextToBCD(std::string_view text, int64_t& dest, int32_t precision, int32_t scale,
                                  bool ignore);
  static TConvertStatus TextToFMTBCD(std::string_view text, TBcd& dest, int32_t precision, int32_t scale,
                                     bool ignore);
  // A number (non-zero is true) or a Boolean word; -1 or 0 stored; neither:
  // csInvalidBooleanValue (ignore: 0).
  static TConvertStatus TextToBoolean(std::string_view text, int16_t& dest, bool ignore);

  // ---- copy converters -----------------------------------------------------------------------

  // 1, 2 or 4 bytes from Source to Dest; csSuccess.
  static TConvertStatus CopyByte(TConvertInfo& convertInfo);
  static TConvertStatus CopyWord(TConvertInfo& convertInfo);
  static TConvertStatus CopyLongWord(TConvertInfo& convertInfo);

  // ---- string writers --------------------------------------------------------------------------
  //
  // sourceLen: in the source's length (negative: zero-terminated, measured from the source
  // start), out the units available from sourceOffset on. destLen: in the capacity without
  // the terminator (the buffer holds one unit more), out destOffset + the units written.
  // S > room: csStringTruncated; ignore off writes nothing (destLen then holds the room),
  // ignore on writes the units that fit. A negative room writes nothing.

  static TConvertStatus WriteAnsiString(const char* source, int32_t sourceOffset, int32_t& sourceLen, char* dest,
                                        int32_t destOffset, int32_t& destLen, bool ignore);
  static TConvertStatus WriteWideString(const WideChar* source, int32_t sourceOffset, int32_t& sourceLen,
                                        WideChar* dest, int32_t destOffset, int32_t& destLen, bool ignore);
  // As above into a new string-heap block: the block holds the first destOffset units of
  // the old block (zeros where the old block is shorter or missing), the new units and a
  // terminator; the old block loses one reference. A negative room keeps the old block.
  static TConvertStatus WriteExtAnsiString(TStringHeap* heap, const char* source, int32_t sourceOffset,
                                           int32_t& sourceLen, void*& buffer, int32_t destOffset, int32_t& destLen,
                                           bool ignore);
  static TConvertStatus WriteExtWideString(TStringHeap* heap, const WideChar* source, int32_t sourceOffset,
                                           int32_t& sourceLen, void*& buffer, int32_t destOffset, int32_t& destLen,
                                           bool ignore);

  // ---- byte writers ---------------------------------------------------------------------------
  //
  // As the string writers without a terminator and with csBinaryTruncated. dtVarBytes and
  // dtExtVarBytes get the length word destOffset + the bytes written, the bytes after it.
  // The short forms take offsets 0 and their lengths by value.

  static TConvertStatus WriteBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                   int32_t destOffset, int32_t& destLen, bool ignore);
  static TConvertStatus WriteBytes(const void* source, int32_t sourceLen, void* dest, int32_t destLen, bool ignore);
  static TConvertStatus WriteVarBytes(const void* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                      int32_t destOffset, int32_t& destLen, bool ignore);
  static TConvertStatus WriteVarBytes(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                      bool ignore);
  static TConvertStatus WriteExtBytes(TStringHeap* heap, const void* source, int32_t sourceOffset,
                                      int32_t& sourceLen, void*& buffer, int32_t destOffset, int32_t& destLen,
                                      bool ignore);
  static TConvertStatus WriteExtBytes(TStringHeap* heap, const void* source, int32_t sourceLen, void*& buffer,
                                      int32_t destLen, bool ignore);
  static TConvertStatus WriteExtVarBytes(TStringHeap* heap, const void* source, int32_t sourceOffset,
                                         int32_t& sourceLen, void*& buffer, int32_t destOffset, int32_t& destLen,
                                         bool ignore);
  static TConvertStatus WriteExtVarBytes(TStringHeap* heap, const void* source, int32_t sourceLen, void*& buffer,
                                         int32_t destLen, bool ignore);
  // Equal sizes required (a dtVarBytes source: its length word); otherwise
  // csInvalidBinaryValue (ignore: the smaller count copied).
  static TConvertStatus CopyFixedBytes(const void* source, int32_t sourceLen, void* dest, int32_t destLen,
                                       bool ignore);
  static TConvertStatus CopyVarBytesToFixed(const void* source, void* dest, int32_t destLen, bool ignore);

  // ---- blob writers -----------------------------------------------------------------------------
  //
  // S = sourceLen - sourceOffset (kept in sourceLen). A positive destLen limits the units
  // written to destLen - destOffset (csBinaryTruncated / csStringTruncated when S is more);
  // 0 or less means no limit. The blob is switched to cached mode, cleared when destOffset
  // is 0, and written at destOffset; destLen becomes destOffset + the units written.

  static TConvertStatus WriteBytesToBlob(const void* source, int32_t sourceOffset, int32_t& sourceLen, TBlob* blob,
                                         int32_t destOffset, int32_t& destLen, bool ignore);
  static TConvertStatus WriteBytesToBlob(const void* source, int32_t sourceLen, TBlob* blob, int32_t destLen,
                                         bool ignore);
  // 8-bit text into a blob that is empty (it becomes 8-bit) or already 8-bit.
  static TConvertStatus WriteAnsiStringToBlob(std::string_view text, int32_t sourceOffset, int32_t& sourceLen,
                                              TBlob* blob, int32_t destOffset, int32_t& destLen, bool ignore);
  // UTF-16 text, positions and counts in characters. With checkUnicode an empty blob becomes
  // UTF-16 and a non-empty one must be UTF-16.
  static TConvertStatus WriteWideStringToBlob(std::u16string_view text, int32_t sourceOffset, int32_t& sourceLen,
                                              TBlob* blob, int32_t destOffset, int32_t& destLen, bool ignore,
                                              bool checkUnicode);

  // ---- blob readers -------------------------------------------------------------------------------
  //
  // sourceLen becomes the units from sourceOffset to the end; the limit destLen - destOffset
  // (-1: none) cuts the text with csStringTruncated whatever ignore says; sourceOffset
  // becomes 0 (the text starts at the value's start).

  // An 8-bit blob as 8-bit text.
  static TConvertStatus ReadBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                             int32_t destOffset, int32_t destLen, AnsiString& text);
  // An 8-bit blob read with three times the limit (UTF-8 bytes per character) and decoded;
  // sourceLen becomes the decoded length.
  static TConvertStatus ReadAnsiBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                                 int32_t destOffset, int32_t destLen, WideString& text);
  // In UTF-16 units; with unicodeRequired the blob must be UTF-16.
  static TConvertStatus ReadBlobAsWideString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                             int32_t destOffset, int32_t destLen, WideString& text,
                                             bool unicodeRequired);
  // As ReadBlobAsWideString, encoded to 8-bit text; sourceLen becomes its length.
  static TConvertStatus ReadWideBlobAsAnsiString(TBlob* blob, int32_t& sourceOffset, int32_t& sourceLen,
                                                 int32_t destOffset, int32_t destLen, AnsiString& text,
                                                 bool unicodeRequired);
  // The whole blob into a buffer of destSize bytes: an empty blob zero-fills it; another
  // size than destSize gives csInvalidBlobValue (ignore: the smaller size read).
  static TConvertStatus ReadBlobToBuffer(TBlob* blob, void* dest, int32_t destSize, bool ignore);
  // Blob bytes from sourceOffset into dtBytes / dtVarBytes / new heap blocks, as the byte
  // writers do.
  static TConvertStatus ReadBlobToBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                        int32_t destOffset, int32_t& destLen, bool ignore);
  static TConvertStatus ReadBlobToVarBytes(TBlob* blob, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                           int32_t destOffset, int32_t& destLen, bool ignore);
  static TConvertStatus ReadBlobToExtBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset,
                                           int32_t& sourceLen, void*& buffer, int32_t destOffset, int32_t& destLen,
                                           bool ignore);
  static TConvertStatus ReadBlobToExtVarBytes(TStringHeap* heap, TBlob* blob, int32_t sourceOffset,
                                              int32_t& sourceLen, void*& buffer, int32_t destOffset,
                                              int32_t& destLen, bool ignore);

  // ---- byte values as text ----------------------------------------------------------------------

  // The bytes without trailing zero bytes; length becomes the count kept.
  static void BytesToAnsiText(const void* source, int32_t& length, AnsiString& text);
  // The bytes as UTF-16 units without trailing zero units (an odd last byte that is not zero
  // becomes a unit with a zero high byte); length becomes the count of units.
  static void BytesToWideText(const void* source, int32_t& length, WideString& text);
  // A dtVarBytes value (length word, bytes) as text; a negative length word counts as 0.
  static void VarBytesToAnsiText(const void* source, AnsiString& text, int32_t& length);
  static void VarBytesToWideText(const void* source, WideString& text, int32_t& length);
  // count units copied from an address / from the block a slot refers to (no block: empty).
  static void BufferToAnsiText(AnsiString& text, const void* source, int32_t count);
  static void ExtBufferToAnsiText(AnsiString& text, const void* slot, int32_t count);
  static void BufferToWideText(WideString& text, const void* source, int32_t count);
  static void ExtBufferToWideText(WideString& text, const void* slot, int32_t count);

  // ---- GUID text --------------------------------------------------------------------------------

  // The trimmed text, with "{" and "}" added when missing (texts of 2 characters or more),
  // checked with TryStrToGUID: invalid gives csInvalidGUIDValue (ignore: ZeroGuidString
  // written). Written whole at offset 0 into a buffer of 39 bytes; sourceLen becomes the
  // text's length and destLen 38.
  static TConvertStatus WriteGuidString(std::string_view text, int32_t& sourceLen, char* dest, int32_t& destLen,
                                        bool ignore);
  // 16 bytes as GUID text in byte order; another length gives csInvalidGUIDValue (ignore:
  // ZeroGuidString).
  static TConvertStatus BytesToGuidString(const void* source, int32_t& sourceLen, char* dest, int32_t& destLen,
                                          bool ignore);

 protected:
  TDataConverterHelpers() = default;
};

template <typename S, typename D>
TConvertStatus TDataConverterHelpers::Narrow(S value, D& dest, bool ignore) {
  static_assert(std::is_integral_v<S> && std::is_integral_v<D>);
  constexpr D lo = std::numeric_limits<D>::min();
  constexpr D hi = std::numeric_limits<D>::max();
  if (std::cmp_less(value, lo)) {
    if (ignore) dest = lo;
    return csValueOutOfRange;
  }
  if (std::cmp_greater(value, hi)) {
    if (ignore) dest = hi;
    return csValueOutOfRange;
  }
  dest = static_cast<D>(value);
  return csSuccess;
}

}  // namespace kestro

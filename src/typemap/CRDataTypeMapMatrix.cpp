// The built-in conversion matrix that every converter manager starts with.
//
// Each entry (source, destination) reads with the converter named Source"To"Destination and
// writes back with Destination"To"Source, except where a type shares another's converters:
//  - dtCurrency is held as the same double as dtFloat and uses the Float converters; only
//    (dtCurrency, dtBCD) reads with CurrencyToBCD, and dtFloat <-> dtCurrency is a plain copy;
//  - the three blob types convert to one another by copying the blob reference (CopyBlob),
//    dtBlob reads and writes 8-bit texts with the memo converters, and the memo types use the
//    dtBlob converters for the byte types.
// Length and scale functions: decimals mapped from numbers, texts and bytes get length and
// scale 0, decimals among themselves keep both; texts and bytes keep their length (UTF-16 text
// to bytes doubles it, bytes to UTF-16 text halves it); anything to or from dtGuid is 38 long.
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapConverters.h"

namespace kestro {

// Runs from the constructor and registers 756 pairs. The dictionary was made for 1024 entries,
// which gives it 2048 slots and a growth threshold of 1024, so the whole matrix goes in without a
// rehash; past that threshold the table doubles by itself. A second run on a filled table would
// raise the duplicate error at its first row, (dtBoolean, dtInt8).
void TConverterManager::AddBuiltInConverters() {
  using C = TDataConverters;
  using S = TSizeConverters;
  // The defaults let a row leave out its size functions, which are then stored as null pointers. A
  // row may give a length function alone, as the text and byte rows do, but a scale function can
  // only follow a length function. The order is read converter, write converter, length, scale;
  // the first two have the same type, so the compiler does not notice when they are swapped.
  const auto add = [this](Word sourceType, Word destType, TConvertProcedure getConverter,
                          TConvertProcedure putConverter, TCalcSizeFunc calcLength = nullptr,
                          TCalcSizeFunc calcScale = nullptr) {
    // Each row passes the duplicate test of the dictionary. Since this runs inside the
    // constructor, one repeated (source, destination) pair makes the construction of every manager
    // fail with the duplicate error, not just the lookup of that pair.
    AddOnDemandConverter(sourceType, destType, getConverter, putConverter, calcLength, calcScale);
  };

  // dtBoolean: 22 destinations.
  add(dtBoolean, dtInt8, &C::BooleanToInt8, &C::Int8ToBoolean);
  // The row (dtUInt8, dtBoolean) further down holds the same two converters in swapped places.
  // Both rows are needed: the key is the ordered pair, so a lookup for one direction never finds
  // the other. A change to either converter therefore affects reading in one row and writing back
  // in the other.
  add(dtBoolean, dtUInt8, &C::BooleanToUInt8, &C::UInt8ToBoolean);
  add(dtBoolean, dtInt16, &C::BooleanToInt16, &C::Int16ToBoolean);
  add(dtBoolean, dtUInt16, &C::BooleanToUInt16, &C::UInt16ToBoolean);
  add(dtBoolean, dtInt32, &C::BooleanToInt32, &C::Int32ToBoolean);
  add(dtBoolean, dtUInt32, &C::BooleanToUInt32, &C::UInt32ToBoolean);
  add(dtBoolean, dtInt64, &C::BooleanToInt64, &C::Int64ToBoolean);
  add(dtBoolean, dtUInt64, &C::BooleanToUInt64, &C::UInt64ToBoolean);
  add(dtBoolean, dtSingle, &C::BooleanToSingle, &C::SingleToBoolean);
  add(dtBoolean, dtFloat, &C::BooleanToFloat, &C::FloatToBoolean);
  // dtCurrency needs a row of its own although the converters are those of dtFloat, because the
  // lookup compares type codes and knows nothing of shared representations. Without the row, a
  // boolean could be mapped to dtFloat but not to dtCurrency.
  add(dtBoolean, dtCurrency, &C::BooleanToFloat, &C::FloatToBoolean);
  add(dtBoolean, dtExtended, &C::BooleanToExtended, &C::ExtendedToBoolean);
  // Two functions are given here, one for length and one for scale. A row with ZeroSize stores a
  // function that reports 0, which is not the same as a row without functions, where the stored
  // pointers are null. The size functions belong to the destination, so the reverse row (dtBCD,
  // dtBoolean) has none.
  add(dtBoolean, dtBCD, &C::BooleanToBCD, &C::BCDToBoolean, &S::ZeroSize, &S::ZeroSize);
  add(dtBoolean, dtFMTBCD, &C::BooleanToFMTBCD, &C::FMTBCDToBoolean, &S::ZeroSize, &S::ZeroSize);
  add(dtBoolean, dtString, &C::BooleanToString, &C::StringToBoolean);
  add(dtBoolean, dtExtString, &C::BooleanToExtString, &C::ExtStringToBoolean);
  add(dtBoolean, dtWideString, &C::BooleanToWideString, &C::WideStringToBoolean);
  add(dtBoolean, dtExtWideString, &C::BooleanToExtWideString, &C::ExtWideStringToBoolean);
  // dtExtBytes is not among the byte destinations of this group. Just six sources lead to it:
  // dtMemo, dtWideMemo and the four byte types. BooleanToExtBytes still has a use, as the
  // write-back converter of (dtExtBytes, dtBoolean).
  add(dtBoolean, dtBytes, &C::BooleanToBytes, &C::BytesToBoolean);
  add(dtBoolean, dtVarBytes, &C::BooleanToVarBytes, &C::VarBytesToBoolean);
  add(dtBoolean, dtExtVarBytes, &C::BooleanToExtVarBytes, &C::ExtVarBytesToBoolean);
  add(dtBoolean, dtVariant, &C::BooleanToVariant, &C::VariantToBoolean);

  // dtInt8: 22 destinations.
  add(dtInt8, dtBoolean, &C::Int8ToBoolean, &C::BooleanToInt8);
  // Signed and unsigned types of one width do not cover each other: -1 has no unsigned 8-bit value
  // and 200 has no signed one. The table stores only function pointers and tests no range, so what
  // happens to such values is decided inside the converter.
  add(dtInt8, dtUInt8, &C::Int8ToUInt8, &C::UInt8ToInt8);
  // Reading widens and cannot lose anything, while writing back narrows: a value edited to 300
  // fits the 16-bit destination but not the 8-bit source. In every widening row the write-back
  // converter is the one that can meet a value out of range.
  add(dtInt8, dtInt16, &C::Int8ToInt16, &C::Int16ToInt8);
  add(dtInt8, dtUInt16, &C::Int8ToUInt16, &C::UInt16ToInt8);
  add(dtInt8, dtInt32, &C::Int8ToInt32, &C::Int32ToInt8);
  add(dtInt8, dtUInt32, &C::Int8ToUInt32, &C::UInt32ToInt8);
  add(dtInt8, dtInt64, &C::Int8ToInt64, &C::Int64ToInt8);
  add(dtInt8, dtUInt64, &C::Int8ToUInt64, &C::UInt64ToInt8);
  add(dtInt8, dtSingle, &C::Int8ToSingle, &C::SingleToInt8);
  add(dtInt8, dtFloat, &C::Int8ToFloat, &C::FloatToInt8);
  // Int8ToFloat and FloatToInt8 each serve four rows: dtInt8 with dtFloat, dtInt8 with dtCurrency,
  // and the two reverse rows. A change meant for dtFloat alone reaches dtCurrency as well; to part
  // them, a row needs a converter of its own, as (dtCurrency, dtBCD) has.
  add(dtInt8, dtCurrency, &C::Int8ToFloat, &C::FloatToInt8);
  add(dtInt8, dtExtended, &C::Int8ToExtended, &C::ExtendedToInt8);
  add(dtInt8, dtBCD, &C::Int8ToBCD, &C::BCDToInt8, &S::ZeroSize, &S::ZeroSize);
  add(dtInt8, dtFMTBCD, &C::Int8ToFMTBCD, &C::FMTBCDToInt8, &S::ZeroSize, &S::ZeroSize);
  add(dtInt8, dtString, &C::Int8ToString, &C::StringToInt8);
  add(dtInt8, dtExtString, &C::Int8ToExtString, &C::ExtStringToInt8);
  add(dtInt8, dtWideString, &C::Int8ToWideString, &C::WideStringToInt8);
  add(dtInt8, dtExtWideString, &C::Int8ToExtWideString, &C::ExtWideStringToInt8);
  add(dtInt8, dtBytes, &C::Int8ToBytes, &C::BytesToInt8);
  add(dtInt8, dtVarBytes, &C::Int8ToVarBytes, &C::VarBytesToInt8);
  add(dtInt8, dtExtVarBytes, &C::Int8ToExtVarBytes, &C::ExtVarBytesToInt8);
  // The group ends without a date or time destination. No boolean or numeric source has one, and
  // no date or time source leads to a number. The lookup takes a single pair and does not chain
  // rows, so going through a text type in between is not done here.
  add(dtInt8, dtVariant, &C::Int8ToVariant, &C::VariantToInt8);

  // dtUInt8: 22 destinations.
  add(dtUInt8, dtBoolean, &C::UInt8ToBoolean, &C::BooleanToUInt8);
  add(dtUInt8, dtInt8, &C::UInt8ToInt8, &C::Int8ToUInt8);
  // Every unsigned 8-bit value fits here, since 255 is below the 16-bit maximum of 32767. The row
  // above has no such guarantee, as a signed 8-bit destination ends at 127.
  add(dtUInt8, dtInt16, &C::UInt8ToInt16, &C::Int16ToUInt8);
  add(dtUInt8, dtUInt16, &C::UInt8ToUInt16, &C::UInt16ToUInt8);
  add(dtUInt8, dtInt32, &C::UInt8ToInt32, &C::Int32ToUInt8);
  add(dtUInt8, dtUInt32, &C::UInt8ToUInt32, &C::UInt32ToUInt8);
  add(dtUInt8, dtInt64, &C::UInt8ToInt64, &C::Int64ToUInt8);
  add(dtUInt8, dtUInt64, &C::UInt8ToUInt64, &C::UInt64ToUInt8);
  add(dtUInt8, dtSingle, &C::UInt8ToSingle, &C::SingleToUInt8);
  add(dtUInt8, dtFloat, &C::UInt8ToFloat, &C::FloatToUInt8);
  add(dtUInt8, dtCurrency, &C::UInt8ToFloat, &C::FloatToUInt8);
  add(dtUInt8, dtExtended, &C::UInt8ToExtended, &C::ExtendedToUInt8);
  add(dtUInt8, dtBCD, &C::UInt8ToBCD, &C::BCDToUInt8, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt8, dtFMTBCD, &C::UInt8ToFMTBCD, &C::FMTBCDToUInt8, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt8, dtString, &C::UInt8ToString, &C::StringToUInt8);
  add(dtUInt8, dtExtString, &C::UInt8ToExtString, &C::ExtStringToUInt8);
  add(dtUInt8, dtWideString, &C::UInt8ToWideString, &C::WideStringToUInt8);
  add(dtUInt8, dtExtWideString, &C::UInt8ToExtWideString, &C::ExtWideStringToUInt8);
  add(dtUInt8, dtBytes, &C::UInt8ToBytes, &C::BytesToUInt8);
  add(dtUInt8, dtVarBytes, &C::UInt8ToVarBytes, &C::VarBytesToUInt8);
  add(dtUInt8, dtExtVarBytes, &C::UInt8ToExtVarBytes, &C::ExtVarBytesToUInt8);
  add(dtUInt8, dtVariant, &C::UInt8ToVariant, &C::VariantToUInt8);

  // dtInt16: 22 destinations.
  add(dtInt16, dtBoolean, &C::Int16ToBoolean, &C::BooleanToInt16);
  add(dtInt16, dtInt8, &C::Int16ToInt8, &C::Int8ToInt16);
  add(dtInt16, dtUInt8, &C::Int16ToUInt8, &C::UInt8ToInt16);
  // dtInt32 stands before dtUInt16 here, unlike in the other integer groups. The order of rows has
  // no effect on what a lookup returns: the entry is found by its pair, and no pair occurs twice.
  add(dtInt16, dtInt32, &C::Int16ToInt32, &C::Int32ToInt16);
  add(dtInt16, dtUInt16, &C::Int16ToUInt16, &C::UInt16ToInt16);
  add(dtInt16, dtUInt32, &C::Int16ToUInt32, &C::UInt32ToInt16);
  add(dtInt16, dtInt64, &C::Int16ToInt64, &C::Int64ToInt16);
  add(dtInt16, dtUInt64, &C::Int16ToUInt64, &C::UInt64ToInt16);
  add(dtInt16, dtSingle, &C::Int16ToSingle, &C::SingleToInt16);
  add(dtInt16, dtFloat, &C::Int16ToFloat, &C::FloatToInt16);
  add(dtInt16, dtCurrency, &C::Int16ToFloat, &C::FloatToInt16);
  add(dtInt16, dtExtended, &C::Int16ToExtended, &C::ExtendedToInt16);
  add(dtInt16, dtBCD, &C::Int16ToBCD, &C::BCDToInt16, &S::ZeroSize, &S::ZeroSize);
  add(dtInt16, dtFMTBCD, &C::Int16ToFMTBCD, &C::FMTBCDToInt16, &S::ZeroSize, &S::ZeroSize);
  add(dtInt16, dtString, &C::Int16ToString, &C::StringToInt16);
  add(dtInt16, dtExtString, &C::Int16ToExtString, &C::ExtStringToInt16);
  add(dtInt16, dtWideString, &C::Int16ToWideString, &C::WideStringToInt16);
  add(dtInt16, dtExtWideString, &C::Int16ToExtWideString, &C::ExtWideStringToInt16);
  add(dtInt16, dtBytes, &C::Int16ToBytes, &C::BytesToInt16);
  add(dtInt16, dtVarBytes, &C::Int16ToVarBytes, &C::VarBytesToInt16);
  add(dtInt16, dtExtVarBytes, &C::Int16ToExtVarBytes, &C::ExtVarBytesToInt16);
  add(dtInt16, dtVariant, &C::Int16ToVariant, &C::VariantToInt16);

  // dtUInt16: 22 destinations.
  add(dtUInt16, dtBoolean, &C::UInt16ToBoolean, &C::BooleanToUInt16);
  add(dtUInt16, dtInt8, &C::UInt16ToInt8, &C::Int8ToUInt16);
  add(dtUInt16, dtUInt8, &C::UInt16ToUInt8, &C::UInt8ToUInt16);
  add(dtUInt16, dtInt16, &C::UInt16ToInt16, &C::Int16ToUInt16);
  // 65535 fits a signed 32-bit destination, so reading is exact. Writing back has to bring a
  // 32-bit value into 0 to 65535, where both -1 and 70000 fall outside.
  add(dtUInt16, dtInt32, &C::UInt16ToInt32, &C::Int32ToUInt16);
  add(dtUInt16, dtUInt32, &C::UInt16ToUInt32, &C::UInt32ToUInt16);
  add(dtUInt16, dtInt64, &C::UInt16ToInt64, &C::Int64ToUInt16);
  add(dtUInt16, dtUInt64, &C::UInt16ToUInt64, &C::UInt64ToUInt16);
  add(dtUInt16, dtSingle, &C::UInt16ToSingle, &C::SingleToUInt16);
  add(dtUInt16, dtFloat, &C::UInt16ToFloat, &C::FloatToUInt16);
  add(dtUInt16, dtCurrency, &C::UInt16ToFloat, &C::FloatToUInt16);
  add(dtUInt16, dtExtended, &C::UInt16ToExtended, &C::ExtendedToUInt16);
  add(dtUInt16, dtBCD, &C::UInt16ToBCD, &C::BCDToUInt16, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt16, dtFMTBCD, &C::UInt16ToFMTBCD, &C::FMTBCDToUInt16, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt16, dtString, &C::UInt16ToString, &C::StringToUInt16);
  add(dtUInt16, dtExtString, &C::UInt16ToExtString, &C::ExtStringToUInt16);
  add(dtUInt16, dtWideString, &C::UInt16ToWideString, &C::WideStringToUInt16);
  add(dtUInt16, dtExtWideString, &C::UInt16ToExtWideString, &C::ExtWideStringToUInt16);
  add(dtUInt16, dtBytes, &C::UInt16ToBytes, &C::BytesToUInt16);
  add(dtUInt16, dtVarBytes, &C::UInt16ToVarBytes, &C::VarBytesToUInt16);
  add(dtUInt16, dtExtVarBytes, &C::UInt16ToExtVarBytes, &C::ExtVarBytesToUInt16);
  add(dtUInt16, dtVariant, &C::UInt16ToVariant, &C::VariantToUInt16);

  // dtInt32: 22 destinations.
  add(dtInt32, dtBoolean, &C::Int32ToBoolean, &C::BooleanToInt32);
  add(dtInt32, dtInt8, &C::Int32ToInt8, &C::Int8ToInt32);
  add(dtInt32, dtUInt8, &C::Int32ToUInt8, &C::UInt8ToInt32);
  add(dtInt32, dtInt16, &C::Int32ToInt16, &C::Int16ToInt32);
  add(dtInt32, dtUInt16, &C::Int32ToUInt16, &C::UInt16ToInt32);
  // The negative half of the source has no unsigned counterpart, and on the way back values from
  // 2147483648 upwards have no signed one. The same holds for each pair of equal width with
  // different sign.
  add(dtInt32, dtUInt32, &C::Int32ToUInt32, &C::UInt32ToInt32);
  add(dtInt32, dtInt64, &C::Int32ToInt64, &C::Int64ToInt32);
  add(dtInt32, dtUInt64, &C::Int32ToUInt64, &C::UInt64ToInt32);
  // An IEEE single carries 24 significant bits, so large integers are rounded: 16777217 lies
  // between two representable values. The dtFloat row below does not have this limit, because a
  // double holds every 32-bit integer exactly.
  add(dtInt32, dtSingle, &C::Int32ToSingle, &C::SingleToInt32);
  add(dtInt32, dtFloat, &C::Int32ToFloat, &C::FloatToInt32);
  add(dtInt32, dtCurrency, &C::Int32ToFloat, &C::FloatToInt32);
  add(dtInt32, dtExtended, &C::Int32ToExtended, &C::ExtendedToInt32);
  add(dtInt32, dtBCD, &C::Int32ToBCD, &C::BCDToInt32, &S::ZeroSize, &S::ZeroSize);
  add(dtInt32, dtFMTBCD, &C::Int32ToFMTBCD, &C::FMTBCDToInt32, &S::ZeroSize, &S::ZeroSize);
  add(dtInt32, dtString, &C::Int32ToString, &C::StringToInt32);
  add(dtInt32, dtExtString, &C::Int32ToExtString, &C::ExtStringToInt32);
  add(dtInt32, dtWideString, &C::Int32ToWideString, &C::WideStringToInt32);
  add(dtInt32, dtExtWideString, &C::Int32ToExtWideString, &C::ExtWideStringToInt32);
  add(dtInt32, dtBytes, &C::Int32ToBytes, &C::BytesToInt32);
  add(dtInt32, dtVarBytes, &C::Int32ToVarBytes, &C::VarBytesToInt32);
  add(dtInt32, dtExtVarBytes, &C::Int32ToExtVarBytes, &C::ExtVarBytesToInt32);
  add(dtInt32, dtVariant, &C::Int32ToVariant, &C::VariantToInt32);

  // dtUInt32: 22 destinations.
  add(dtUInt32, dtBoolean, &C::UInt32ToBoolean, &C::BooleanToUInt32);
  add(dtUInt32, dtInt8, &C::UInt32ToInt8, &C::Int8ToUInt32);
  add(dtUInt32, dtUInt8, &C::UInt32ToUInt8, &C::UInt8ToUInt32);
  add(dtUInt32, dtInt16, &C::UInt32ToInt16, &C::Int16ToUInt32);
  add(dtUInt32, dtUInt16, &C::UInt32ToUInt16, &C::UInt16ToUInt32);
  // The mirror of (dtInt32, dtUInt32). 4294967295 is a valid source value without a signed 32-bit
  // counterpart; (dtUInt32, dtInt64) is the next row whose destination holds the full range.
  add(dtUInt32, dtInt32, &C::UInt32ToInt32, &C::Int32ToUInt32);
  add(dtUInt32, dtInt64, &C::UInt32ToInt64, &C::Int64ToUInt32);
  add(dtUInt32, dtUInt64, &C::UInt32ToUInt64, &C::UInt64ToUInt32);
  add(dtUInt32, dtSingle, &C::UInt32ToSingle, &C::SingleToUInt32);
  add(dtUInt32, dtFloat, &C::UInt32ToFloat, &C::FloatToUInt32);
  add(dtUInt32, dtCurrency, &C::UInt32ToFloat, &C::FloatToUInt32);
  add(dtUInt32, dtExtended, &C::UInt32ToExtended, &C::ExtendedToUInt32);
  add(dtUInt32, dtBCD, &C::UInt32ToBCD, &C::BCDToUInt32, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt32, dtFMTBCD, &C::UInt32ToFMTBCD, &C::FMTBCDToUInt32, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt32, dtString, &C::UInt32ToString, &C::StringToUInt32);
  add(dtUInt32, dtExtString, &C::UInt32ToExtString, &C::ExtStringToUInt32);
  add(dtUInt32, dtWideString, &C::UInt32ToWideString, &C::WideStringToUInt32);
  add(dtUInt32, dtExtWideString, &C::UInt32ToExtWideString, &C::ExtWideStringToUInt32);
  add(dtUInt32, dtBytes, &C::UInt32ToBytes, &C::BytesToUInt32);
  add(dtUInt32, dtVarBytes, &C::UInt32ToVarBytes, &C::VarBytesToUInt32);
  add(dtUInt32, dtExtVarBytes, &C::UInt32ToExtVarBytes, &C::ExtVarBytesToUInt32);
  add(dtUInt32, dtVariant, &C::UInt32ToVariant, &C::VariantToUInt32);

  // dtInt64: 22 destinations.
  add(dtInt64, dtBoolean, &C::Int64ToBoolean, &C::BooleanToInt64);
  add(dtInt64, dtInt8, &C::Int64ToInt8, &C::Int8ToInt64);
  add(dtInt64, dtUInt8, &C::Int64ToUInt8, &C::UInt8ToInt64);
  add(dtInt64, dtInt16, &C::Int64ToInt16, &C::Int16ToInt64);
  add(dtInt64, dtUInt16, &C::Int64ToUInt16, &C::UInt16ToInt64);
  add(dtInt64, dtInt32, &C::Int64ToInt32, &C::Int32ToInt64);
  add(dtInt64, dtUInt32, &C::Int64ToUInt32, &C::UInt32ToInt64);
  add(dtInt64, dtUInt64, &C::Int64ToUInt64, &C::UInt64ToInt64);
  add(dtInt64, dtSingle, &C::Int64ToSingle, &C::SingleToInt64);
  // A double has 53 significant bits, fewer than a 64-bit integer needs. 9007199254740993, which
  // is 2^53 + 1, has no exact double, so a large key read through this row and written back may
  // come back changed. The dtCurrency row below shares the converter and with it this limit.
  add(dtInt64, dtFloat, &C::Int64ToFloat, &C::FloatToInt64);
  add(dtInt64, dtCurrency, &C::Int64ToFloat, &C::FloatToInt64);
  add(dtInt64, dtExtended, &C::Int64ToExtended, &C::ExtendedToInt64);
  // Length and scale are reported as 0 whatever the integer width is: the 8-bit and the 64-bit
  // sources use the same ZeroSize. No number of digits is derived from the source type.
  add(dtInt64, dtBCD, &C::Int64ToBCD, &C::BCDToInt64, &S::ZeroSize, &S::ZeroSize);
  add(dtInt64, dtFMTBCD, &C::Int64ToFMTBCD, &C::FMTBCDToInt64, &S::ZeroSize, &S::ZeroSize);
  add(dtInt64, dtString, &C::Int64ToString, &C::StringToInt64);
  add(dtInt64, dtExtString, &C::Int64ToExtString, &C::ExtStringToInt64);
  add(dtInt64, dtWideString, &C::Int64ToWideString, &C::WideStringToInt64);
  add(dtInt64, dtExtWideString, &C::Int64ToExtWideString, &C::ExtWideStringToInt64);
  add(dtInt64, dtBytes, &C::Int64ToBytes, &C::BytesToInt64);
  add(dtInt64, dtVarBytes, &C::Int64ToVarBytes, &C::VarBytesToInt64);
  add(dtInt64, dtExtVarBytes, &C::Int64ToExtVarBytes, &C::ExtVarBytesToInt64);
  add(dtInt64, dtVariant, &C::Int64ToVariant, &C::VariantToInt64);

  // dtUInt64: 22 destinations.
  add(dtUInt64, dtBoolean, &C::UInt64ToBoolean, &C::BooleanToUInt64);
  add(dtUInt64, dtInt8, &C::UInt64ToInt8, &C::Int8ToUInt64);
  add(dtUInt64, dtUInt8, &C::UInt64ToUInt8, &C::UInt8ToUInt64);
  add(dtUInt64, dtInt16, &C::UInt64ToInt16, &C::Int16ToUInt64);
  add(dtUInt64, dtUInt16, &C::UInt64ToUInt16, &C::UInt16ToUInt64);
  add(dtUInt64, dtInt32, &C::UInt64ToInt32, &C::Int32ToUInt64);
  add(dtUInt64, dtUInt32, &C::UInt64ToUInt32, &C::UInt32ToUInt64);
  // Neither type covers the other: values from 9223372036854775808 upwards do not fit the signed
  // type, and negative ones do not fit the unsigned type when writing back.
  add(dtUInt64, dtInt64, &C::UInt64ToInt64, &C::Int64ToUInt64);
  add(dtUInt64, dtSingle, &C::UInt64ToSingle, &C::SingleToUInt64);
  add(dtUInt64, dtFloat, &C::UInt64ToFloat, &C::FloatToUInt64);
  add(dtUInt64, dtCurrency, &C::UInt64ToFloat, &C::FloatToUInt64);
  add(dtUInt64, dtExtended, &C::UInt64ToExtended, &C::ExtendedToUInt64);
  add(dtUInt64, dtBCD, &C::UInt64ToBCD, &C::BCDToUInt64, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt64, dtFMTBCD, &C::UInt64ToFMTBCD, &C::FMTBCDToUInt64, &S::ZeroSize, &S::ZeroSize);
  add(dtUInt64, dtString, &C::UInt64ToString, &C::StringToUInt64);
  add(dtUInt64, dtExtString, &C::UInt64ToExtString, &C::ExtStringToUInt64);
  add(dtUInt64, dtWideString, &C::UInt64ToWideString, &C::WideStringToUInt64);
  add(dtUInt64, dtExtWideString, &C::UInt64ToExtWideString, &C::ExtWideStringToUInt64);
  add(dtUInt64, dtBytes, &C::UInt64ToBytes, &C::BytesToUInt64);
  add(dtUInt64, dtVarBytes, &C::UInt64ToVarBytes, &C::VarBytesToUInt64);
  add(dtUInt64, dtExtVarBytes, &C::UInt64ToExtVarBytes, &C::ExtVarBytesToUInt64);
  add(dtUInt64, dtVariant, &C::UInt64ToVariant, &C::VariantToUInt64);

  // dtSingle: 22 destinations.
  add(dtSingle, dtBoolean, &C::SingleToBoolean, &C::BooleanToSingle);
  add(dtSingle, dtInt8, &C::SingleToInt8, &C::Int8ToSingle);
  add(dtSingle, dtUInt8, &C::SingleToUInt8, &C::UInt8ToSingle);
  add(dtSingle, dtInt16, &C::SingleToInt16, &C::Int16ToSingle);
  add(dtSingle, dtUInt16, &C::SingleToUInt16, &C::UInt16ToSingle);
  add(dtSingle, dtInt32, &C::SingleToInt32, &C::Int32ToSingle);
  add(dtSingle, dtUInt32, &C::SingleToUInt32, &C::UInt32ToSingle);
  add(dtSingle, dtInt64, &C::SingleToInt64, &C::Int64ToSingle);
  add(dtSingle, dtUInt64, &C::SingleToUInt64, &C::UInt64ToSingle);
  // Every single is exactly representable as a double, so only writing back rounds. A value such
  // as 0.1 entered as a double is stored as the nearest single and differs slightly when it is
  // read again.
  add(dtSingle, dtFloat, &C::SingleToFloat, &C::FloatToSingle);
  add(dtSingle, dtCurrency, &C::SingleToFloat, &C::FloatToSingle);
  add(dtSingle, dtExtended, &C::SingleToExtended, &C::ExtendedToSingle);
  add(dtSingle, dtBCD, &C::SingleToBCD, &C::BCDToSingle, &S::ZeroSize, &S::ZeroSize);
  add(dtSingle, dtFMTBCD, &C::SingleToFMTBCD, &C::FMTBCDToSingle, &S::ZeroSize, &S::ZeroSize);
  add(dtSingle, dtString, &C::SingleToString, &C::StringToSingle);
  add(dtSingle, dtExtString, &C::SingleToExtString, &C::ExtStringToSingle);
  add(dtSingle, dtWideString, &C::SingleToWideString, &C::WideStringToSingle);
  add(dtSingle, dtExtWideString, &C::SingleToExtWideString, &C::ExtWideStringToSingle);
  add(dtSingle, dtBytes, &C::SingleToBytes, &C::BytesToSingle);
  add(dtSingle, dtVarBytes, &C::SingleToVarBytes, &C::VarBytesToSingle);
  add(dtSingle, dtExtVarBytes, &C::SingleToExtVarBytes, &C::ExtVarBytesToSingle);
  add(dtSingle, dtVariant, &C::SingleToVariant, &C::VariantToSingle);

  // dtFloat: 22 destinations.
  add(dtFloat, dtBoolean, &C::FloatToBoolean, &C::BooleanToFloat);
  add(dtFloat, dtInt8, &C::FloatToInt8, &C::Int8ToFloat);
  add(dtFloat, dtUInt8, &C::FloatToUInt8, &C::UInt8ToFloat);
  add(dtFloat, dtInt16, &C::FloatToInt16, &C::Int16ToFloat);
  add(dtFloat, dtUInt16, &C::FloatToUInt16, &C::UInt16ToFloat);
  add(dtFloat, dtInt32, &C::FloatToInt32, &C::Int32ToFloat);
  add(dtFloat, dtUInt32, &C::FloatToUInt32, &C::UInt32ToFloat);
  add(dtFloat, dtInt64, &C::FloatToInt64, &C::Int64ToFloat);
  add(dtFloat, dtUInt64, &C::FloatToUInt64, &C::UInt64ToFloat);
  add(dtFloat, dtSingle, &C::FloatToSingle, &C::SingleToFloat);
  // Read and write are the same procedure because both sides have the same representation and a
  // copy has no direction. This row and its mirror (dtCurrency, dtFloat) are the only uses of
  // CopyFloat. If one of the two types were ever stored differently, both rows would need real
  // converters.
  add(dtFloat, dtCurrency, &C::CopyFloat, &C::CopyFloat);
  add(dtFloat, dtExtended, &C::FloatToExtended, &C::ExtendedToFloat);
  // FloatToBCD is also the write-back converter of (dtBCD, dtFloat) and (dtBCD, dtCurrency). It is
  // not used when a dtCurrency source is read as dtBCD.
  add(dtFloat, dtBCD, &C::FloatToBCD, &C::BCDToFloat, &S::ZeroSize, &S::ZeroSize);
  add(dtFloat, dtFMTBCD, &C::FloatToFMTBCD, &C::FMTBCDToFloat, &S::ZeroSize, &S::ZeroSize);
  add(dtFloat, dtString, &C::FloatToString, &C::StringToFloat);
  add(dtFloat, dtExtString, &C::FloatToExtString, &C::ExtStringToFloat);
  add(dtFloat, dtWideString, &C::FloatToWideString, &C::WideStringToFloat);
  add(dtFloat, dtExtWideString, &C::FloatToExtWideString, &C::ExtWideStringToFloat);
  add(dtFloat, dtBytes, &C::FloatToBytes, &C::BytesToFloat);
  add(dtFloat, dtVarBytes, &C::FloatToVarBytes, &C::VarBytesToFloat);
  add(dtFloat, dtExtVarBytes, &C::FloatToExtVarBytes, &C::ExtVarBytesToFloat);
  add(dtFloat, dtVariant, &C::FloatToVariant, &C::VariantToFloat);

  // dtCurrency: 22 destinations.
  add(dtCurrency, dtBoolean, &C::FloatToBoolean, &C::BooleanToFloat);
  // From here on the rows repeat the dtFloat group with another source code. When a destination is
  // added to dtFloat, it has to be added here by hand if dtCurrency is to have it too; nothing
  // derives one group from the other.
  add(dtCurrency, dtInt8, &C::FloatToInt8, &C::Int8ToFloat);
  add(dtCurrency, dtUInt8, &C::FloatToUInt8, &C::UInt8ToFloat);
  add(dtCurrency, dtInt16, &C::FloatToInt16, &C::Int16ToFloat);
  add(dtCurrency, dtUInt16, &C::FloatToUInt16, &C::UInt16ToFloat);
  add(dtCurrency, dtInt32, &C::FloatToInt32, &C::Int32ToFloat);
  add(dtCurrency, dtUInt32, &C::FloatToUInt32, &C::UInt32ToFloat);
  add(dtCurrency, dtInt64, &C::FloatToInt64, &C::Int64ToFloat);
  add(dtCurrency, dtUInt64, &C::FloatToUInt64, &C::UInt64ToFloat);
  add(dtCurrency, dtSingle, &C::FloatToSingle, &C::SingleToFloat);
  add(dtCurrency, dtFloat, &C::CopyFloat, &C::CopyFloat);
  add(dtCurrency, dtExtended, &C::FloatToExtended, &C::ExtendedToFloat);
  // The one row that tells dtCurrency from dtFloat while reading. Writing back uses BCDToFloat,
  // since the value ends in a double again. The reverse row (dtBCD, dtCurrency) does not mirror
  // it: there FloatToBCD writes back, so the two rows take different converters from currency to
  // dtBCD.
  add(dtCurrency, dtBCD, &C::CurrencyToBCD, &C::BCDToFloat, &S::ZeroSize, &S::ZeroSize);
  // The currency converter applies to dtBCD only; for dtFMTBCD the value goes through the plain
  // double converter.
  add(dtCurrency, dtFMTBCD, &C::FloatToFMTBCD, &C::FMTBCDToFloat, &S::ZeroSize, &S::ZeroSize);
  add(dtCurrency, dtString, &C::FloatToString, &C::StringToFloat);
  add(dtCurrency, dtExtString, &C::FloatToExtString, &C::ExtStringToFloat);
  add(dtCurrency, dtWideString, &C::FloatToWideString, &C::WideStringToFloat);
  add(dtCurrency, dtExtWideString, &C::FloatToExtWideString, &C::ExtWideStringToFloat);
  add(dtCurrency, dtBytes, &C::FloatToBytes, &C::BytesToFloat);
  add(dtCurrency, dtVarBytes, &C::FloatToVarBytes, &C::VarBytesToFloat);
  add(dtCurrency, dtExtVarBytes, &C::FloatToExtVarBytes, &C::ExtVarBytesToFloat);
  add(dtCurrency, dtVariant, &C::FloatToVariant, &C::VariantToFloat);

  // dtExtended: 22 destinations.
  add(dtExtended, dtBoolean, &C::ExtendedToBoolean, &C::BooleanToExtended);
  add(dtExtended, dtInt8, &C::ExtendedToInt8, &C::Int8ToExtended);
  add(dtExtended, dtUInt8, &C::ExtendedToUInt8, &C::UInt8ToExtended);
  add(dtExtended, dtInt16, &C::ExtendedToInt16, &C::Int16ToExtended);
  add(dtExtended, dtUInt16, &C::ExtendedToUInt16, &C::UInt16ToExtended);
  add(dtExtended, dtInt32, &C::ExtendedToInt32, &C::Int32ToExtended);
  add(dtExtended, dtUInt32, &C::ExtendedToUInt32, &C::UInt32ToExtended);
  add(dtExtended, dtInt64, &C::ExtendedToInt64, &C::Int64ToExtended);
  add(dtExtended, dtUInt64, &C::ExtendedToUInt64, &C::UInt64ToExtended);
  add(dtExtended, dtSingle, &C::ExtendedToSingle, &C::SingleToExtended);
  add(dtExtended, dtFloat, &C::ExtendedToFloat, &C::FloatToExtended);
  // The same pair as in the row above: a dtCurrency destination is filled as a double, so it gets
  // no rounding step that dtFloat does not get.
  add(dtExtended, dtCurrency, &C::ExtendedToFloat, &C::FloatToExtended);
  add(dtExtended, dtBCD, &C::ExtendedToBCD, &C::BCDToExtended, &S::ZeroSize, &S::ZeroSize);
  add(dtExtended, dtFMTBCD, &C::ExtendedToFMTBCD, &C::FMTBCDToExtended, &S::ZeroSize, &S::ZeroSize);
  add(dtExtended, dtString, &C::ExtendedToString, &C::StringToExtended);
  add(dtExtended, dtExtString, &C::ExtendedToExtString, &C::ExtStringToExtended);
  add(dtExtended, dtWideString, &C::ExtendedToWideString, &C::WideStringToExtended);
  add(dtExtended, dtExtWideString, &C::ExtendedToExtWideString, &C::ExtWideStringToExtended);
  add(dtExtended, dtBytes, &C::ExtendedToBytes, &C::BytesToExtended);
  add(dtExtended, dtVarBytes, &C::ExtendedToVarBytes, &C::VarBytesToExtended);
  add(dtExtended, dtExtVarBytes, &C::ExtendedToExtVarBytes, &C::ExtVarBytesToExtended);
  add(dtExtended, dtVariant, &C::ExtendedToVariant, &C::VariantToExtended);

  // dtBCD: 23 destinations.
  add(dtBCD, dtBoolean, &C::BCDToBoolean, &C::BooleanToBCD);
  // Rows from a decimal to a number carry no size functions, although the rows in the opposite
  // direction have two. The function describes the destination, and these destinations have no
  // variable length or scale.
  add(dtBCD, dtInt8, &C::BCDToInt8, &C::Int8ToBCD);
  add(dtBCD, dtUInt8, &C::BCDToUInt8, &C::UInt8ToBCD);
  add(dtBCD, dtInt16, &C::BCDToInt16, &C::Int16ToBCD);
  add(dtBCD, dtUInt16, &C::BCDToUInt16, &C::UInt16ToBCD);
  add(dtBCD, dtInt32, &C::BCDToInt32, &C::Int32ToBCD);
  add(dtBCD, dtUInt32, &C::BCDToUInt32, &C::UInt32ToBCD);
  add(dtBCD, dtInt64, &C::BCDToInt64, &C::Int64ToBCD);
  add(dtBCD, dtUInt64, &C::BCDToUInt64, &C::UInt64ToBCD);
  add(dtBCD, dtSingle, &C::BCDToSingle, &C::SingleToBCD);
  add(dtBCD, dtFloat, &C::BCDToFloat, &C::FloatToBCD);
  // Both converters are the dtFloat ones. BCDToFloat is in use in four rows, namely the two here
  // and the write-back side of (dtFloat, dtBCD) and (dtCurrency, dtBCD).
  add(dtBCD, dtCurrency, &C::BCDToFloat, &C::FloatToBCD);
  add(dtBCD, dtExtended, &C::BCDToExtended, &C::ExtendedToBCD);
  // A row from a type to itself. Ten types have one: the two decimals, the four text types and the
  // four byte types, which are the types whose rows carry size functions of varying result. A pair
  // such as (dtInt32, dtInt32) has no row, and a lookup for it finds nothing.
  add(dtBCD, dtBCD, &C::BCDToBCD, &C::BCDToBCD, &S::SameSize, &S::SameSize);
  // A source with length 10 and scale 4 gives a destination with length 10 and scale 4, whereas a
  // dtString source of length 10 gives 0 and 0. Both arguments are needed; leaving out the second
  // would keep the length and store a null scale function.
  add(dtBCD, dtFMTBCD, &C::BCDToFMTBCD, &C::FMTBCDToBCD, &S::SameSize, &S::SameSize);
  // No length function is given for decimals turned into text, so the row offers no text length
  // derived from the digits of the source. The same holds for the byte destinations below.
  add(dtBCD, dtString, &C::BCDToString, &C::StringToBCD);
  add(dtBCD, dtExtString, &C::BCDToExtString, &C::ExtStringToBCD);
  add(dtBCD, dtWideString, &C::BCDToWideString, &C::WideStringToBCD);
  add(dtBCD, dtExtWideString, &C::BCDToExtWideString, &C::ExtWideStringToBCD);
  add(dtBCD, dtBytes, &C::BCDToBytes, &C::BytesToBCD);
  add(dtBCD, dtVarBytes, &C::BCDToVarBytes, &C::VarBytesToBCD);
  add(dtBCD, dtExtVarBytes, &C::BCDToExtVarBytes, &C::ExtVarBytesToBCD);
  add(dtBCD, dtVariant, &C::BCDToVariant, &C::VariantToBCD);

  // dtFMTBCD: 23 destinations.
  add(dtFMTBCD, dtBoolean, &C::FMTBCDToBoolean, &C::BooleanToFMTBCD);
  add(dtFMTBCD, dtInt8, &C::FMTBCDToInt8, &C::Int8ToFMTBCD);
  add(dtFMTBCD, dtUInt8, &C::FMTBCDToUInt8, &C::UInt8ToFMTBCD);
  add(dtFMTBCD, dtInt16, &C::FMTBCDToInt16, &C::Int16ToFMTBCD);
  add(dtFMTBCD, dtUInt16, &C::FMTBCDToUInt16, &C::UInt16ToFMTBCD);
  add(dtFMTBCD, dtInt32, &C::FMTBCDToInt32, &C::Int32ToFMTBCD);
  add(dtFMTBCD, dtUInt32, &C::FMTBCDToUInt32, &C::UInt32ToFMTBCD);
  add(dtFMTBCD, dtInt64, &C::FMTBCDToInt64, &C::Int64ToFMTBCD);
  add(dtFMTBCD, dtUInt64, &C::FMTBCDToUInt64, &C::UInt64ToFMTBCD);
  add(dtFMTBCD, dtSingle, &C::FMTBCDToSingle, &C::SingleToFMTBCD);
  add(dtFMTBCD, dtFloat, &C::FMTBCDToFloat, &C::FloatToFMTBCD);
  add(dtFMTBCD, dtCurrency, &C::FMTBCDToFloat, &C::FloatToFMTBCD);
  add(dtFMTBCD, dtExtended, &C::FMTBCDToExtended, &C::ExtendedToFMTBCD);
  // SameSize appears twice here as well, so length and scale pass between the two decimal types in
  // both directions without being reset.
  add(dtFMTBCD, dtBCD, &C::FMTBCDToBCD, &C::BCDToFMTBCD, &S::SameSize, &S::SameSize);
  add(dtFMTBCD, dtFMTBCD, &C::FMTBCDToFMTBCD, &C::FMTBCDToFMTBCD, &S::SameSize, &S::SameSize);
  add(dtFMTBCD, dtString, &C::FMTBCDToString, &C::StringToFMTBCD);
  add(dtFMTBCD, dtExtString, &C::FMTBCDToExtString, &C::ExtStringToFMTBCD);
  add(dtFMTBCD, dtWideString, &C::FMTBCDToWideString, &C::WideStringToFMTBCD);
  add(dtFMTBCD, dtExtWideString, &C::FMTBCDToExtWideString, &C::ExtWideStringToFMTBCD);
  add(dtFMTBCD, dtBytes, &C::FMTBCDToBytes, &C::BytesToFMTBCD);
  add(dtFMTBCD, dtVarBytes, &C::FMTBCDToVarBytes, &C::VarBytesToFMTBCD);
  add(dtFMTBCD, dtExtVarBytes, &C::FMTBCDToExtVarBytes, &C::ExtVarBytesToFMTBCD);
  add(dtFMTBCD, dtVariant, &C::FMTBCDToVariant, &C::VariantToFMTBCD);

  // dtDate: 11 destinations.
  add(dtDate, dtDateTime, &C::DateToDateTime, &C::DateTimeToDate);
  // There is no row from dtDate to dtTime, nor one from dtTime to dtDate; the two types share no
  // part. Both do lead to dtDateTime and to the two timestamp types, where the converter has to
  // supply the part that the source lacks.
  add(dtDate, dtSQLTimeStamp, &C::DateToSQLTimeStamp, &C::SQLTimeStampToDate);
  add(dtDate, dtSQLTimeStampOffset, &C::DateToSQLTimeStampOffset, &C::SQLTimeStampOffsetToDate);
  add(dtDate, dtString, &C::DateToString, &C::StringToDate);
  add(dtDate, dtExtString, &C::DateToExtString, &C::ExtStringToDate);
  add(dtDate, dtWideString, &C::DateToWideString, &C::WideStringToDate);
  add(dtDate, dtExtWideString, &C::DateToExtWideString, &C::ExtWideStringToDate);
  add(dtDate, dtBytes, &C::DateToBytes, &C::BytesToDate);
  add(dtDate, dtVarBytes, &C::DateToVarBytes, &C::VarBytesToDate);
  add(dtDate, dtExtVarBytes, &C::DateToExtVarBytes, &C::ExtVarBytesToDate);
  // dtDate, dtTime and dtDateTime are the date types that have a variant row. The two timestamp
  // groups end with the byte types.
  add(dtDate, dtVariant, &C::DateToVariant, &C::VariantToDate);

  // dtTime: 11 destinations.
  add(dtTime, dtDateTime, &C::TimeToDateTime, &C::DateTimeToTime);
  add(dtTime, dtSQLTimeStamp, &C::TimeToSQLTimeStamp, &C::SQLTimeStampToTime);
  // The source holds neither a date nor an offset, so both parts of the destination come from the
  // converter. Writing back keeps the time alone; whatever date or offset was edited is not
  // stored.
  add(dtTime, dtSQLTimeStampOffset, &C::TimeToSQLTimeStampOffset, &C::SQLTimeStampOffsetToTime);
  add(dtTime, dtString, &C::TimeToString, &C::StringToTime);
  add(dtTime, dtExtString, &C::TimeToExtString, &C::ExtStringToTime);
  add(dtTime, dtWideString, &C::TimeToWideString, &C::WideStringToTime);
  add(dtTime, dtExtWideString, &C::TimeToExtWideString, &C::ExtWideStringToTime);
  add(dtTime, dtBytes, &C::TimeToBytes, &C::BytesToTime);
  add(dtTime, dtVarBytes, &C::TimeToVarBytes, &C::VarBytesToTime);
  add(dtTime, dtExtVarBytes, &C::TimeToExtVarBytes, &C::ExtVarBytesToTime);
  add(dtTime, dtVariant, &C::TimeToVariant, &C::VariantToTime);

  // dtDateTime: 12 destinations.
  add(dtDateTime, dtDate, &C::DateTimeToDate, &C::DateToDateTime);
  // The date part is left out of the destination value. Written back, TimeToDateTime receives a
  // time only, so the date that the source held before cannot be recovered from it. The dtDate row
  // above loses the time of day in the same manner.
  add(dtDateTime, dtTime, &C::DateTimeToTime, &C::TimeToDateTime);
  add(dtDateTime, dtSQLTimeStamp, &C::DateTimeToSQLTimeStamp, &C::SQLTimeStampToDateTime);
  // A dtDateTime value carries no offset, so the converter must provide one, and the offset of a
  // written value is not kept as a separate part in the source.
  add(dtDateTime, dtSQLTimeStampOffset, &C::DateTimeToSQLTimeStampOffset, &C::SQLTimeStampOffsetToDateTime);
  add(dtDateTime, dtString, &C::DateTimeToString, &C::StringToDateTime);
  add(dtDateTime, dtExtString, &C::DateTimeToExtString, &C::ExtStringToDateTime);
  add(dtDateTime, dtWideString, &C::DateTimeToWideString, &C::WideStringToDateTime);
  add(dtDateTime, dtExtWideString, &C::DateTimeToExtWideString, &C::ExtWideStringToDateTime);
  add(dtDateTime, dtBytes, &C::DateTimeToBytes, &C::BytesToDateTime);
  add(dtDateTime, dtVarBytes, &C::DateTimeToVarBytes, &C::VarBytesToDateTime);
  add(dtDateTime, dtExtVarBytes, &C::DateTimeToExtVarBytes, &C::ExtVarBytesToDateTime);
  add(dtDateTime, dtVariant, &C::DateTimeToVariant, &C::VariantToDateTime);

  // dtSQLTimeStamp: 11 destinations.
  add(dtSQLTimeStamp, dtDate, &C::SQLTimeStampToDate, &C::DateToSQLTimeStamp);
  add(dtSQLTimeStamp, dtTime, &C::SQLTimeStampToTime, &C::TimeToSQLTimeStamp);
  add(dtSQLTimeStamp, dtDateTime, &C::SQLTimeStampToDateTime, &C::DateTimeToSQLTimeStamp);
  // The two types differ by the offset: reading adds it and writing back drops it. Reading and
  // writing an unchanged value is therefore no proof that the mirror row, which drops the offset
  // first, also gives back what it started with.
  add(dtSQLTimeStamp, dtSQLTimeStampOffset, &C::SQLTimeStampToSQLTimeStampOffset,
      &C::SQLTimeStampOffsetToSQLTimeStamp);
  add(dtSQLTimeStamp, dtString, &C::SQLTimeStampToString, &C::StringToSQLTimeStamp);
  add(dtSQLTimeStamp, dtExtString, &C::SQLTimeStampToExtString, &C::ExtStringToSQLTimeStamp);
  add(dtSQLTimeStamp, dtWideString, &C::SQLTimeStampToWideString, &C::WideStringToSQLTimeStamp);
  add(dtSQLTimeStamp, dtExtWideString, &C::SQLTimeStampToExtWideString, &C::ExtWideStringToSQLTimeStamp);
  add(dtSQLTimeStamp, dtBytes, &C::SQLTimeStampToBytes, &C::BytesToSQLTimeStamp);
  add(dtSQLTimeStamp, dtVarBytes, &C::SQLTimeStampToVarBytes, &C::VarBytesToSQLTimeStamp);
  // The last row of this group: there is no dtVariant destination, and dtVariant has no row to
  // either timestamp type. A timestamp reaches text and byte types, the three other date types and
  // the timestamp with offset.
  add(dtSQLTimeStamp, dtExtVarBytes, &C::SQLTimeStampToExtVarBytes, &C::ExtVarBytesToSQLTimeStamp);

  // dtSQLTimeStampOffset: 11 destinations.
  add(dtSQLTimeStampOffset, dtDate, &C::SQLTimeStampOffsetToDate, &C::DateToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtTime, &C::SQLTimeStampOffsetToTime, &C::TimeToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtDateTime, &C::SQLTimeStampOffsetToDateTime, &C::DateTimeToSQLTimeStampOffset);
  // Here reading is the lossy direction. The offset is gone in the destination, so the write-back
  // converter cannot tell which offset the stored value had.
  add(dtSQLTimeStampOffset, dtSQLTimeStamp, &C::SQLTimeStampOffsetToSQLTimeStamp,
      &C::SQLTimeStampToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtString, &C::SQLTimeStampOffsetToString, &C::StringToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtExtString, &C::SQLTimeStampOffsetToExtString,
      &C::ExtStringToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtWideString, &C::SQLTimeStampOffsetToWideString,
      &C::WideStringToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtExtWideString, &C::SQLTimeStampOffsetToExtWideString,
      &C::ExtWideStringToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtBytes, &C::SQLTimeStampOffsetToBytes, &C::BytesToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtVarBytes, &C::SQLTimeStampOffsetToVarBytes, &C::VarBytesToSQLTimeStampOffset);
  add(dtSQLTimeStampOffset, dtExtVarBytes, &C::SQLTimeStampOffsetToExtVarBytes,
      &C::ExtVarBytesToSQLTimeStampOffset);

  // dtString: 31 destinations.
  add(dtString, dtBoolean, &C::StringToBoolean, &C::BooleanToString);
  // From here the text is parsed when reading and formatted when writing back. Not every text is a
  // number, so the read converter is the one that can meet unusable input; the same two functions
  // take the opposite roles in (dtInt8, dtString).
  add(dtString, dtInt8, &C::StringToInt8, &C::Int8ToString);
  add(dtString, dtUInt8, &C::StringToUInt8, &C::UInt8ToString);
  add(dtString, dtInt16, &C::StringToInt16, &C::Int16ToString);
  add(dtString, dtUInt16, &C::StringToUInt16, &C::UInt16ToString);
  add(dtString, dtInt32, &C::StringToInt32, &C::Int32ToString);
  add(dtString, dtUInt32, &C::StringToUInt32, &C::UInt32ToString);
  add(dtString, dtInt64, &C::StringToInt64, &C::Int64ToString);
  add(dtString, dtUInt64, &C::StringToUInt64, &C::UInt64ToString);
  add(dtString, dtSingle, &C::StringToSingle, &C::SingleToString);
  add(dtString, dtFloat, &C::StringToFloat, &C::FloatToString);
  // StringToFloat fills the dtCurrency destination as well, so a text is parsed by the same rules
  // for both types and no currency-specific parsing takes place.
  add(dtString, dtCurrency, &C::StringToFloat, &C::FloatToString);
  add(dtString, dtExtended, &C::StringToExtended, &C::ExtendedToString);
  // The length of a text counts characters, not digits, so it says nothing about precision. A
  // dtString of length 30 gives a decimal with length 0 and scale 0, not one with 30 digits.
  add(dtString, dtBCD, &C::StringToBCD, &C::BCDToString, &S::ZeroSize, &S::ZeroSize);
  add(dtString, dtFMTBCD, &C::StringToFMTBCD, &C::FMTBCDToString, &S::ZeroSize, &S::ZeroSize);
  add(dtString, dtDate, &C::StringToDate, &C::DateToString);
  add(dtString, dtTime, &C::StringToTime, &C::TimeToString);
  add(dtString, dtDateTime, &C::StringToDateTime, &C::DateTimeToString);
  add(dtString, dtSQLTimeStamp, &C::StringToSQLTimeStamp, &C::SQLTimeStampToString);
  add(dtString, dtSQLTimeStampOffset, &C::StringToSQLTimeStampOffset, &C::SQLTimeStampOffsetToString);
  // Only the length function is given; the scale function stays null, as in every row whose
  // destination is not a decimal. The row from the type to itself makes it possible to look up a
  // mapping that keeps the type and carries the length over.
  add(dtString, dtString, &C::StringToString, &C::StringToString, &S::SameSize);
  add(dtString, dtExtString, &C::StringToExtString, &C::ExtStringToString, &S::SameSize);
  // The length counts characters, not bytes: a dtString of length 20 gives a dtWideString of
  // length 20, even though its UTF-16 storage is twice as large.
  add(dtString, dtWideString, &C::StringToWideString, &C::WideStringToString, &S::SameSize);
  add(dtString, dtExtWideString, &C::StringToExtWideString, &C::ExtWideStringToString, &S::SameSize);
  // The memo destinations get no length function, because the row has no column length to derive
  // for them. Writing back from a memo to a text of limited length has to be handled by the
  // converter; the row itself states no limit.
  add(dtString, dtMemo, &C::StringToMemo, &C::MemoToString);
  add(dtString, dtWideMemo, &C::StringToWideMemo, &C::WideMemoToString);
  // One 8-bit character takes one byte, so length 20 stays 20. The wide text groups need
  // DoubleSize at the same place.
  add(dtString, dtBytes, &C::StringToBytes, &C::BytesToString, &S::SameSize);
  add(dtString, dtVarBytes, &C::StringToVarBytes, &C::VarBytesToString, &S::SameSize);
  add(dtString, dtExtVarBytes, &C::StringToExtVarBytes, &C::ExtVarBytesToString, &S::SameSize);
  // No length is derived for a variant, although the source has one. The text length is therefore
  // not available from this row.
  add(dtString, dtVariant, &C::StringToVariant, &C::VariantToString);
  // The result does not depend on the source: a dtString of length 100 and one of length 10 both
  // give 38.
  add(dtString, dtGuid, &C::StringToGuid, &C::GuidToString, &S::GuidStringSize);

  // dtWideString: 31 destinations.
  add(dtWideString, dtBoolean, &C::WideStringToBoolean, &C::BooleanToWideString);
  add(dtWideString, dtInt8, &C::WideStringToInt8, &C::Int8ToWideString);
  add(dtWideString, dtUInt8, &C::WideStringToUInt8, &C::UInt8ToWideString);
  add(dtWideString, dtInt16, &C::WideStringToInt16, &C::Int16ToWideString);
  add(dtWideString, dtUInt16, &C::WideStringToUInt16, &C::UInt16ToWideString);
  add(dtWideString, dtInt32, &C::WideStringToInt32, &C::Int32ToWideString);
  add(dtWideString, dtUInt32, &C::WideStringToUInt32, &C::UInt32ToWideString);
  add(dtWideString, dtInt64, &C::WideStringToInt64, &C::Int64ToWideString);
  add(dtWideString, dtUInt64, &C::WideStringToUInt64, &C::UInt64ToWideString);
  add(dtWideString, dtSingle, &C::WideStringToSingle, &C::SingleToWideString);
  add(dtWideString, dtFloat, &C::WideStringToFloat, &C::FloatToWideString);
  add(dtWideString, dtCurrency, &C::WideStringToFloat, &C::FloatToWideString);
  add(dtWideString, dtExtended, &C::WideStringToExtended, &C::ExtendedToWideString);
  // The wide text groups reset length and scale just as the 8-bit ones do. The width of a
  // character plays no part, since no digits are counted.
  add(dtWideString, dtBCD, &C::WideStringToBCD, &C::BCDToWideString, &S::ZeroSize, &S::ZeroSize);
  add(dtWideString, dtFMTBCD, &C::WideStringToFMTBCD, &C::FMTBCDToWideString, &S::ZeroSize, &S::ZeroSize);
  add(dtWideString, dtDate, &C::WideStringToDate, &C::DateToWideString);
  add(dtWideString, dtTime, &C::WideStringToTime, &C::TimeToWideString);
  add(dtWideString, dtDateTime, &C::WideStringToDateTime, &C::DateTimeToWideString);
  add(dtWideString, dtSQLTimeStamp, &C::WideStringToSQLTimeStamp, &C::SQLTimeStampToWideString);
  add(dtWideString, dtSQLTimeStampOffset, &C::WideStringToSQLTimeStampOffset,
      &C::SQLTimeStampOffsetToWideString);
  // Going from UTF-16 to 8-bit text keeps the number of characters in the length. Characters
  // without a counterpart in the 8-bit text are a matter for the converter; the length function
  // does not see the value.
  add(dtWideString, dtString, &C::WideStringToString, &C::StringToWideString, &S::SameSize);
  add(dtWideString, dtExtString, &C::WideStringToExtString, &C::ExtStringToWideString, &S::SameSize);
  add(dtWideString, dtWideString, &C::WideStringToWideString, &C::WideStringToWideString, &S::SameSize);
  add(dtWideString, dtExtWideString, &C::WideStringToExtWideString,
      &C::ExtWideStringToWideString, &S::SameSize);
  add(dtWideString, dtMemo, &C::WideStringToMemo, &C::MemoToWideString);
  add(dtWideString, dtWideMemo, &C::WideStringToWideMemo, &C::WideMemoToWideString);
  // Each UTF-16 unit takes two bytes, so length 20 becomes 40. The reverse row (dtBytes,
  // dtWideString) uses HalfSize and turns 40 back into 20. The two must be changed together, or a
  // column mapped there and back would not keep its length.
  add(dtWideString, dtBytes, &C::WideStringToBytes, &C::BytesToWideString, &S::DoubleSize);
  add(dtWideString, dtVarBytes, &C::WideStringToVarBytes, &C::VarBytesToWideString, &S::DoubleSize);
  add(dtWideString, dtExtVarBytes, &C::WideStringToExtVarBytes, &C::ExtVarBytesToWideString, &S::DoubleSize);
  add(dtWideString, dtVariant, &C::WideStringToVariant, &C::VariantToWideString);
  // Length 38 is reported for the wide text source too; it is not doubled as for the byte types.
  add(dtWideString, dtGuid, &C::WideStringToGuid, &C::GuidToWideString, &S::GuidStringSize);

  // dtExtString: 31 destinations.
  add(dtExtString, dtBoolean, &C::ExtStringToBoolean, &C::BooleanToExtString);
  add(dtExtString, dtInt8, &C::ExtStringToInt8, &C::Int8ToExtString);
  add(dtExtString, dtUInt8, &C::ExtStringToUInt8, &C::UInt8ToExtString);
  add(dtExtString, dtInt16, &C::ExtStringToInt16, &C::Int16ToExtString);
  add(dtExtString, dtUInt16, &C::ExtStringToUInt16, &C::UInt16ToExtString);
  add(dtExtString, dtInt32, &C::ExtStringToInt32, &C::Int32ToExtString);
  add(dtExtString, dtUInt32, &C::ExtStringToUInt32, &C::UInt32ToExtString);
  add(dtExtString, dtInt64, &C::ExtStringToInt64, &C::Int64ToExtString);
  add(dtExtString, dtUInt64, &C::ExtStringToUInt64, &C::UInt64ToExtString);
  add(dtExtString, dtSingle, &C::ExtStringToSingle, &C::SingleToExtString);
  add(dtExtString, dtFloat, &C::ExtStringToFloat, &C::FloatToExtString);
  add(dtExtString, dtCurrency, &C::ExtStringToFloat, &C::FloatToExtString);
  add(dtExtString, dtExtended, &C::ExtStringToExtended, &C::ExtendedToExtString);
  add(dtExtString, dtBCD, &C::ExtStringToBCD, &C::BCDToExtString, &S::ZeroSize, &S::ZeroSize);
  add(dtExtString, dtFMTBCD, &C::ExtStringToFMTBCD, &C::FMTBCDToExtString, &S::ZeroSize, &S::ZeroSize);
  add(dtExtString, dtDate, &C::ExtStringToDate, &C::DateToExtString);
  add(dtExtString, dtTime, &C::ExtStringToTime, &C::TimeToExtString);
  add(dtExtString, dtDateTime, &C::ExtStringToDateTime, &C::DateTimeToExtString);
  add(dtExtString, dtSQLTimeStamp, &C::ExtStringToSQLTimeStamp, &C::SQLTimeStampToExtString);
  add(dtExtString, dtSQLTimeStampOffset, &C::ExtStringToSQLTimeStampOffset,
      &C::SQLTimeStampOffsetToExtString);
  // The dtExtString group has the same 31 destinations as dtString and the same size functions in
  // the matching rows. The two types still need separate converters, which is why a row here never
  // names a plain String converter for its own side.
  add(dtExtString, dtString, &C::ExtStringToString, &C::StringToExtString, &S::SameSize);
  add(dtExtString, dtExtString, &C::ExtStringToExtString, &C::ExtStringToExtString, &S::SameSize);
  add(dtExtString, dtWideString, &C::ExtStringToWideString, &C::WideStringToExtString, &S::SameSize);
  add(dtExtString, dtExtWideString, &C::ExtStringToExtWideString, &C::ExtWideStringToExtString, &S::SameSize);
  add(dtExtString, dtMemo, &C::ExtStringToMemo, &C::MemoToExtString);
  add(dtExtString, dtWideMemo, &C::ExtStringToWideMemo, &C::WideMemoToExtString);
  // SameSize as for dtString: the source is 8-bit text, so characters and bytes agree in number.
  add(dtExtString, dtBytes, &C::ExtStringToBytes, &C::BytesToExtString, &S::SameSize);
  add(dtExtString, dtVarBytes, &C::ExtStringToVarBytes, &C::VarBytesToExtString, &S::SameSize);
  add(dtExtString, dtExtVarBytes, &C::ExtStringToExtVarBytes, &C::ExtVarBytesToExtString, &S::SameSize);
  add(dtExtString, dtVariant, &C::ExtStringToVariant, &C::VariantToExtString);
  add(dtExtString, dtGuid, &C::ExtStringToGuid, &C::GuidToExtString, &S::GuidStringSize);

  // dtExtWideString: 31 destinations.
  add(dtExtWideString, dtBoolean, &C::ExtWideStringToBoolean, &C::BooleanToExtWideString);
  add(dtExtWideString, dtInt8, &C::ExtWideStringToInt8, &C::Int8ToExtWideString);
  add(dtExtWideString, dtUInt8, &C::ExtWideStringToUInt8, &C::UInt8ToExtWideString);
  add(dtExtWideString, dtInt16, &C::ExtWideStringToInt16, &C::Int16ToExtWideString);
  add(dtExtWideString, dtUInt16, &C::ExtWideStringToUInt16, &C::UInt16ToExtWideString);
  add(dtExtWideString, dtInt32, &C::ExtWideStringToInt32, &C::Int32ToExtWideString);
  add(dtExtWideString, dtUInt32, &C::ExtWideStringToUInt32, &C::UInt32ToExtWideString);
  add(dtExtWideString, dtInt64, &C::ExtWideStringToInt64, &C::Int64ToExtWideString);
  add(dtExtWideString, dtUInt64, &C::ExtWideStringToUInt64, &C::UInt64ToExtWideString);
  add(dtExtWideString, dtSingle, &C::ExtWideStringToSingle, &C::SingleToExtWideString);
  add(dtExtWideString, dtFloat, &C::ExtWideStringToFloat, &C::FloatToExtWideString);
  add(dtExtWideString, dtCurrency, &C::ExtWideStringToFloat, &C::FloatToExtWideString);
  add(dtExtWideString, dtExtended, &C::ExtWideStringToExtended, &C::ExtendedToExtWideString);
  add(dtExtWideString, dtBCD, &C::ExtWideStringToBCD, &C::BCDToExtWideString, &S::ZeroSize, &S::ZeroSize);
  // The converters and sizes equal those of the dtWideString group in kind: both decimal rows
  // report 0 for length and scale.
  add(dtExtWideString, dtFMTBCD, &C::ExtWideStringToFMTBCD,
      &C::FMTBCDToExtWideString, &S::ZeroSize, &S::ZeroSize);
  add(dtExtWideString, dtDate, &C::ExtWideStringToDate, &C::DateToExtWideString);
  add(dtExtWideString, dtTime, &C::ExtWideStringToTime, &C::TimeToExtWideString);
  add(dtExtWideString, dtDateTime, &C::ExtWideStringToDateTime, &C::DateTimeToExtWideString);
  add(dtExtWideString, dtSQLTimeStamp, &C::ExtWideStringToSQLTimeStamp, &C::SQLTimeStampToExtWideString);
  add(dtExtWideString, dtSQLTimeStampOffset, &C::ExtWideStringToSQLTimeStampOffset,
      &C::SQLTimeStampOffsetToExtWideString);
  add(dtExtWideString, dtString, &C::ExtWideStringToString, &C::StringToExtWideString, &S::SameSize);
  add(dtExtWideString, dtExtString, &C::ExtWideStringToExtString, &C::ExtStringToExtWideString, &S::SameSize);
  add(dtExtWideString, dtWideString, &C::ExtWideStringToWideString,
      &C::WideStringToExtWideString, &S::SameSize);
  // Both converters are the same function, as in each row from a type to itself, because reading
  // and writing back have the same source and destination type.
  add(dtExtWideString, dtExtWideString, &C::ExtWideStringToExtWideString,
      &C::ExtWideStringToExtWideString, &S::SameSize);
  add(dtExtWideString, dtMemo, &C::ExtWideStringToMemo, &C::MemoToExtWideString);
  add(dtExtWideString, dtWideMemo, &C::ExtWideStringToWideMemo, &C::WideMemoToExtWideString);
  // DoubleSize is used for all three byte destinations of this group. SameSize here would report
  // room for half of the text: 20 characters need 40 bytes.
  add(dtExtWideString, dtBytes, &C::ExtWideStringToBytes, &C::BytesToExtWideString, &S::DoubleSize);
  add(dtExtWideString, dtVarBytes, &C::ExtWideStringToVarBytes, &C::VarBytesToExtWideString, &S::DoubleSize);
  add(dtExtWideString, dtExtVarBytes, &C::ExtWideStringToExtVarBytes,
      &C::ExtVarBytesToExtWideString, &S::DoubleSize);
  add(dtExtWideString, dtVariant, &C::ExtWideStringToVariant, &C::VariantToExtWideString);
  add(dtExtWideString, dtGuid, &C::ExtWideStringToGuid, &C::GuidToExtWideString, &S::GuidStringSize);

  // dtMemo: 29 destinations.
  add(dtMemo, dtBoolean, &C::MemoToBoolean, &C::BooleanToMemo);
  // Memo sources are parsed like texts. The number types have no row leading to dtMemo, so
  // Int8ToMemo and its counterparts are used just for writing back; removing them as unused
  // because no group starts with dtInt8 and ends in dtMemo would break this one.
  add(dtMemo, dtInt8, &C::MemoToInt8, &C::Int8ToMemo);
  add(dtMemo, dtUInt8, &C::MemoToUInt8, &C::UInt8ToMemo);
  add(dtMemo, dtInt16, &C::MemoToInt16, &C::Int16ToMemo);
  add(dtMemo, dtUInt16, &C::MemoToUInt16, &C::UInt16ToMemo);
  add(dtMemo, dtInt32, &C::MemoToInt32, &C::Int32ToMemo);
  add(dtMemo, dtUInt32, &C::MemoToUInt32, &C::UInt32ToMemo);
  add(dtMemo, dtInt64, &C::MemoToInt64, &C::Int64ToMemo);
  add(dtMemo, dtUInt64, &C::MemoToUInt64, &C::UInt64ToMemo);
  add(dtMemo, dtSingle, &C::MemoToSingle, &C::SingleToMemo);
  add(dtMemo, dtFloat, &C::MemoToFloat, &C::FloatToMemo);
  add(dtMemo, dtCurrency, &C::MemoToFloat, &C::FloatToMemo);
  add(dtMemo, dtExtended, &C::MemoToExtended, &C::ExtendedToMemo);
  // Unlike the text types, the memo types give no size functions for decimals. The stored pointers
  // are null, so code that uses an entry cannot assume that a decimal destination has them. The
  // same applies to dtWideMemo, dtBlob and dtVariant as sources.
  add(dtMemo, dtBCD, &C::MemoToBCD, &C::BCDToMemo);
  add(dtMemo, dtFMTBCD, &C::MemoToFMTBCD, &C::FMTBCDToMemo);
  add(dtMemo, dtDate, &C::MemoToDate, &C::DateToMemo);
  add(dtMemo, dtTime, &C::MemoToTime, &C::TimeToMemo);
  add(dtMemo, dtDateTime, &C::MemoToDateTime, &C::DateTimeToMemo);
  add(dtMemo, dtSQLTimeStamp, &C::MemoToSQLTimeStamp, &C::SQLTimeStampToMemo);
  add(dtMemo, dtSQLTimeStampOffset, &C::MemoToSQLTimeStampOffset, &C::SQLTimeStampOffsetToMemo);
  add(dtMemo, dtString, &C::MemoToString, &C::StringToMemo);
  add(dtMemo, dtExtString, &C::MemoToExtString, &C::ExtStringToMemo);
  add(dtMemo, dtWideString, &C::MemoToWideString, &C::WideStringToMemo);
  add(dtMemo, dtExtWideString, &C::MemoToExtWideString, &C::ExtWideStringToMemo);
  // CopyBlob stands on both sides and appears in four rows: this one, (dtWideMemo, dtMemo), and
  // dtBlob to each memo type. As the reference is passed on, these rows do not translate between
  // 8-bit and UTF-16 text.
  add(dtMemo, dtWideMemo, &C::CopyBlob, &C::CopyBlob);
  // The byte rows take the blob converters, so a converter written for memo text is not involved.
  // BlobToBytes is shared by four rows: the three blob types read with it, and (dtBytes, dtBlob)
  // writes back with it.
  add(dtMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob);
  add(dtMemo, dtVarBytes, &C::BlobToVarBytes, &C::VarBytesToBlob);
  // dtExtBytes is a destination of the two memo types but not of dtBlob. BlobToExtBytes is
  // nevertheless the function used, in the same way as in the other byte rows.
  add(dtMemo, dtExtBytes, &C::BlobToExtBytes, &C::ExtBytesToBlob);
  // The group has no row to dtVariant, dtGuid or dtBlob. A memo can still be written from a blob
  // source, since (dtBlob, dtMemo) carries CopyBlob for both directions.
  add(dtMemo, dtExtVarBytes, &C::BlobToExtVarBytes, &C::ExtVarBytesToBlob);

  // dtWideMemo: 29 destinations.
  add(dtWideMemo, dtBoolean, &C::WideMemoToBoolean, &C::BooleanToWideMemo);
  add(dtWideMemo, dtInt8, &C::WideMemoToInt8, &C::Int8ToWideMemo);
  add(dtWideMemo, dtUInt8, &C::WideMemoToUInt8, &C::UInt8ToWideMemo);
  add(dtWideMemo, dtInt16, &C::WideMemoToInt16, &C::Int16ToWideMemo);
  add(dtWideMemo, dtUInt16, &C::WideMemoToUInt16, &C::UInt16ToWideMemo);
  add(dtWideMemo, dtInt32, &C::WideMemoToInt32, &C::Int32ToWideMemo);
  add(dtWideMemo, dtUInt32, &C::WideMemoToUInt32, &C::UInt32ToWideMemo);
  add(dtWideMemo, dtInt64, &C::WideMemoToInt64, &C::Int64ToWideMemo);
  add(dtWideMemo, dtUInt64, &C::WideMemoToUInt64, &C::UInt64ToWideMemo);
  add(dtWideMemo, dtSingle, &C::WideMemoToSingle, &C::SingleToWideMemo);
  add(dtWideMemo, dtFloat, &C::WideMemoToFloat, &C::FloatToWideMemo);
  // The float converters for wide memos serve dtCurrency as well, as in each other group with a
  // dtCurrency destination.
  add(dtWideMemo, dtCurrency, &C::WideMemoToFloat, &C::FloatToWideMemo);
  add(dtWideMemo, dtExtended, &C::WideMemoToExtended, &C::ExtendedToWideMemo);
  add(dtWideMemo, dtBCD, &C::WideMemoToBCD, &C::BCDToWideMemo);
  add(dtWideMemo, dtFMTBCD, &C::WideMemoToFMTBCD, &C::FMTBCDToWideMemo);
  add(dtWideMemo, dtDate, &C::WideMemoToDate, &C::DateToWideMemo);
  add(dtWideMemo, dtTime, &C::WideMemoToTime, &C::TimeToWideMemo);
  add(dtWideMemo, dtDateTime, &C::WideMemoToDateTime, &C::DateTimeToWideMemo);
  add(dtWideMemo, dtSQLTimeStamp, &C::WideMemoToSQLTimeStamp, &C::SQLTimeStampToWideMemo);
  add(dtWideMemo, dtSQLTimeStampOffset, &C::WideMemoToSQLTimeStampOffset, &C::SQLTimeStampOffsetToWideMemo);
  // The wide memo types have their own converters for all four text types, including the 8-bit
  // ones. This differs from dtBlob, which borrows the memo converters for 8-bit text.
  add(dtWideMemo, dtString, &C::WideMemoToString, &C::StringToWideMemo);
  add(dtWideMemo, dtExtString, &C::WideMemoToExtString, &C::ExtStringToWideMemo);
  add(dtWideMemo, dtWideString, &C::WideMemoToWideString, &C::WideStringToWideMemo);
  add(dtWideMemo, dtExtWideString, &C::WideMemoToExtWideString, &C::ExtWideStringToWideMemo);
  add(dtWideMemo, dtMemo, &C::CopyBlob, &C::CopyBlob);
  // The same blob functions as for dtMemo. The rows do not halve or double a length, because a
  // memo source has no length function at all; the difference between 8-bit and UTF-16 content
  // does not show in the entry.
  add(dtWideMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob);
  add(dtWideMemo, dtVarBytes, &C::BlobToVarBytes, &C::VarBytesToBlob);
  add(dtWideMemo, dtExtBytes, &C::BlobToExtBytes, &C::ExtBytesToBlob);
  add(dtWideMemo, dtExtVarBytes, &C::BlobToExtVarBytes, &C::ExtVarBytesToBlob);

  // dtBlob: 30 destinations.
  add(dtBlob, dtBoolean, &C::BlobToBoolean, &C::BooleanToBlob);
  add(dtBlob, dtInt8, &C::BlobToInt8, &C::Int8ToBlob);
  add(dtBlob, dtUInt8, &C::BlobToUInt8, &C::UInt8ToBlob);
  add(dtBlob, dtInt16, &C::BlobToInt16, &C::Int16ToBlob);
  add(dtBlob, dtUInt16, &C::BlobToUInt16, &C::UInt16ToBlob);
  add(dtBlob, dtInt32, &C::BlobToInt32, &C::Int32ToBlob);
  add(dtBlob, dtUInt32, &C::BlobToUInt32, &C::UInt32ToBlob);
  add(dtBlob, dtInt64, &C::BlobToInt64, &C::Int64ToBlob);
  add(dtBlob, dtUInt64, &C::BlobToUInt64, &C::UInt64ToBlob);
  add(dtBlob, dtSingle, &C::BlobToSingle, &C::SingleToBlob);
  add(dtBlob, dtFloat, &C::BlobToFloat, &C::FloatToBlob);
  add(dtBlob, dtCurrency, &C::BlobToFloat, &C::FloatToBlob);
  add(dtBlob, dtExtended, &C::BlobToExtended, &C::ExtendedToBlob);
  // A blob source leaves the size of the decimal open too, with null pointers in place of
  // ZeroSize.
  add(dtBlob, dtBCD, &C::BlobToBCD, &C::BCDToBlob);
  add(dtBlob, dtFMTBCD, &C::BlobToFMTBCD, &C::FMTBCDToBlob);
  add(dtBlob, dtDate, &C::BlobToDate, &C::DateToBlob);
  add(dtBlob, dtTime, &C::BlobToTime, &C::TimeToBlob);
  add(dtBlob, dtDateTime, &C::BlobToDateTime, &C::DateTimeToBlob);
  add(dtBlob, dtSQLTimeStamp, &C::BlobToSQLTimeStamp, &C::SQLTimeStampToBlob);
  add(dtBlob, dtSQLTimeStampOffset, &C::BlobToSQLTimeStampOffset, &C::SQLTimeStampOffsetToBlob);
  // MemoToString is used three times: here, in (dtMemo, dtString), and for writing back in
  // (dtString, dtMemo). A change made for memo fields thus also changes how a blob is read as
  // 8-bit text.
  add(dtBlob, dtString, &C::MemoToString, &C::StringToMemo);
  add(dtBlob, dtExtString, &C::MemoToExtString, &C::ExtStringToMemo);
  // For UTF-16 text dtBlob has converters of its own and borrows neither the memo nor the wide
  // memo ones. The pair above and this pair therefore have to be tested separately.
  add(dtBlob, dtWideString, &C::BlobToWideString, &C::WideStringToBlob);
  add(dtBlob, dtExtWideString, &C::BlobToExtWideString, &C::ExtWideStringToBlob);
  // A blob can be read as either memo type without converting it. The reverse rows do not exist;
  // writing back is covered by the second CopyBlob.
  add(dtBlob, dtMemo, &C::CopyBlob, &C::CopyBlob);
  add(dtBlob, dtWideMemo, &C::CopyBlob, &C::CopyBlob);
  add(dtBlob, dtBytes, &C::BlobToBytes, &C::BytesToBlob);
  add(dtBlob, dtVarBytes, &C::BlobToVarBytes, &C::VarBytesToBlob);
  add(dtBlob, dtExtVarBytes, &C::BlobToExtVarBytes, &C::ExtVarBytesToBlob);
  // dtBlob is the one blob type with a variant row, and dtVariant has no row back to it.
  // VariantToBlob is therefore used just for writing back.
  add(dtBlob, dtVariant, &C::BlobToVariant, &C::VariantToBlob);

  // dtBytes: 31 destinations.
  add(dtBytes, dtBoolean, &C::BytesToBoolean, &C::BooleanToBytes);
  // The byte groups have the same number and date destinations as the text groups, and each pair
  // is the swap of a row above. The converter decides how the bytes are read; the table does not
  // tell whether they hold text or a binary value.
  add(dtBytes, dtInt8, &C::BytesToInt8, &C::Int8ToBytes);
  add(dtBytes, dtUInt8, &C::BytesToUInt8, &C::UInt8ToBytes);
  add(dtBytes, dtInt16, &C::BytesToInt16, &C::Int16ToBytes);
  add(dtBytes, dtUInt16, &C::BytesToUInt16, &C::UInt16ToBytes);
  add(dtBytes, dtInt32, &C::BytesToInt32, &C::Int32ToBytes);
  add(dtBytes, dtUInt32, &C::BytesToUInt32, &C::UInt32ToBytes);
  add(dtBytes, dtInt64, &C::BytesToInt64, &C::Int64ToBytes);
  add(dtBytes, dtUInt64, &C::BytesToUInt64, &C::UInt64ToBytes);
  add(dtBytes, dtSingle, &C::BytesToSingle, &C::SingleToBytes);
  add(dtBytes, dtFloat, &C::BytesToFloat, &C::FloatToBytes);
  add(dtBytes, dtCurrency, &C::BytesToFloat, &C::FloatToBytes);
  add(dtBytes, dtExtended, &C::BytesToExtended, &C::ExtendedToBytes);
  // The number of bytes is not taken as precision: a dtBytes column of length 16 gives length 0
  // and scale 0.
  add(dtBytes, dtBCD, &C::BytesToBCD, &C::BCDToBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtBytes, dtFMTBCD, &C::BytesToFMTBCD, &C::FMTBCDToBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtBytes, dtDate, &C::BytesToDate, &C::DateToBytes);
  add(dtBytes, dtTime, &C::BytesToTime, &C::TimeToBytes);
  add(dtBytes, dtDateTime, &C::BytesToDateTime, &C::DateTimeToBytes);
  add(dtBytes, dtSQLTimeStamp, &C::BytesToSQLTimeStamp, &C::SQLTimeStampToBytes);
  add(dtBytes, dtSQLTimeStampOffset, &C::BytesToSQLTimeStampOffset, &C::SQLTimeStampOffsetToBytes);
  add(dtBytes, dtString, &C::BytesToString, &C::StringToBytes, &S::SameSize);
  add(dtBytes, dtExtString, &C::BytesToExtString, &C::ExtStringToBytes, &S::SameSize);
  // Two bytes make one UTF-16 unit, so a length of 40 becomes 20. The 8-bit text rows above keep
  // 40.
  add(dtBytes, dtWideString, &C::BytesToWideString, &C::WideStringToBytes, &S::HalfSize);
  add(dtBytes, dtExtWideString, &C::BytesToExtWideString, &C::ExtWideStringToBytes, &S::HalfSize);
  add(dtBytes, dtBytes, &C::BytesToBytes, &C::BytesToBytes, &S::SameSize);
  add(dtBytes, dtVarBytes, &C::BytesToVarBytes, &C::VarBytesToBytes, &S::SameSize);
  // Between byte types the length passes through unchanged. dtExtBytes is reachable from here,
  // while texts and numbers have no row to it.
  add(dtBytes, dtExtBytes, &C::BytesToExtBytes, &C::ExtBytesToBytes, &S::SameSize);
  add(dtBytes, dtExtVarBytes, &C::BytesToExtVarBytes, &C::ExtVarBytesToBytes, &S::SameSize);
  add(dtBytes, dtVariant, &C::BytesToVariant, &C::VariantToBytes);
  // No size function, as a blob destination has no length to derive. The four byte types are the
  // only sources with a row to dtBlob; texts have rows to the two memo types instead.
  add(dtBytes, dtBlob, &C::BytesToBlob, &C::BlobToBytes);
  // The length is fixed at 38 even if the byte column is 16 long, the size of a binary GUID. The
  // source length is not consulted.
  add(dtBytes, dtGuid, &C::BytesToGuid, &C::GuidToBytes, &S::GuidStringSize);

  // dtVarBytes: 31 destinations.
  add(dtVarBytes, dtBoolean, &C::VarBytesToBoolean, &C::BooleanToVarBytes);
  add(dtVarBytes, dtInt8, &C::VarBytesToInt8, &C::Int8ToVarBytes);
  add(dtVarBytes, dtUInt8, &C::VarBytesToUInt8, &C::UInt8ToVarBytes);
  add(dtVarBytes, dtInt16, &C::VarBytesToInt16, &C::Int16ToVarBytes);
  add(dtVarBytes, dtUInt16, &C::VarBytesToUInt16, &C::UInt16ToVarBytes);
  add(dtVarBytes, dtInt32, &C::VarBytesToInt32, &C::Int32ToVarBytes);
  add(dtVarBytes, dtUInt32, &C::VarBytesToUInt32, &C::UInt32ToVarBytes);
  add(dtVarBytes, dtInt64, &C::VarBytesToInt64, &C::Int64ToVarBytes);
  add(dtVarBytes, dtUInt64, &C::VarBytesToUInt64, &C::UInt64ToVarBytes);
  add(dtVarBytes, dtSingle, &C::VarBytesToSingle, &C::SingleToVarBytes);
  add(dtVarBytes, dtFloat, &C::VarBytesToFloat, &C::FloatToVarBytes);
  add(dtVarBytes, dtCurrency, &C::VarBytesToFloat, &C::FloatToVarBytes);
  add(dtVarBytes, dtExtended, &C::VarBytesToExtended, &C::ExtendedToVarBytes);
  add(dtVarBytes, dtBCD, &C::VarBytesToBCD, &C::BCDToVarBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtVarBytes, dtFMTBCD, &C::VarBytesToFMTBCD, &C::FMTBCDToVarBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtVarBytes, dtDate, &C::VarBytesToDate, &C::DateToVarBytes);
  add(dtVarBytes, dtTime, &C::VarBytesToTime, &C::TimeToVarBytes);
  add(dtVarBytes, dtDateTime, &C::VarBytesToDateTime, &C::DateTimeToVarBytes);
  add(dtVarBytes, dtSQLTimeStamp, &C::VarBytesToSQLTimeStamp, &C::SQLTimeStampToVarBytes);
  add(dtVarBytes, dtSQLTimeStampOffset, &C::VarBytesToSQLTimeStampOffset, &C::SQLTimeStampOffsetToVarBytes);
  add(dtVarBytes, dtString, &C::VarBytesToString, &C::StringToVarBytes, &S::SameSize);
  add(dtVarBytes, dtExtString, &C::VarBytesToExtString, &C::ExtStringToVarBytes, &S::SameSize);
  // HalfSize follows the count of content bytes in the column length, in the same way as for
  // dtBytes: length 100 gives 50 characters.
  add(dtVarBytes, dtWideString, &C::VarBytesToWideString, &C::WideStringToVarBytes, &S::HalfSize);
  add(dtVarBytes, dtExtWideString, &C::VarBytesToExtWideString, &C::ExtWideStringToVarBytes, &S::HalfSize);
  add(dtVarBytes, dtBytes, &C::VarBytesToBytes, &C::BytesToVarBytes, &S::SameSize);
  // Needed although the types agree: the lookup has no special case for equal types, so without
  // this row a mapping from dtVarBytes to itself would not be found.
  add(dtVarBytes, dtVarBytes, &C::VarBytesToVarBytes, &C::VarBytesToVarBytes, &S::SameSize);
  add(dtVarBytes, dtExtBytes, &C::VarBytesToExtBytes, &C::ExtBytesToVarBytes, &S::SameSize);
  add(dtVarBytes, dtExtVarBytes, &C::VarBytesToExtVarBytes, &C::ExtVarBytesToVarBytes, &S::SameSize);
  add(dtVarBytes, dtVariant, &C::VarBytesToVariant, &C::VariantToVarBytes);
  // Swapped roles compared with the blob group: BlobToVarBytes, which reads in three rows there,
  // writes back here.
  add(dtVarBytes, dtBlob, &C::VarBytesToBlob, &C::BlobToVarBytes);
  add(dtVarBytes, dtGuid, &C::VarBytesToGuid, &C::GuidToVarBytes, &S::GuidStringSize);

  // dtExtBytes: 31 destinations.
  add(dtExtBytes, dtBoolean, &C::ExtBytesToBoolean, &C::BooleanToExtBytes);
  // The converters that fill dtExtBytes from a number, date or text are used in this group for
  // writing back and nowhere else, since those types have no row that leads to dtExtBytes.
  add(dtExtBytes, dtInt8, &C::ExtBytesToInt8, &C::Int8ToExtBytes);
  add(dtExtBytes, dtUInt8, &C::ExtBytesToUInt8, &C::UInt8ToExtBytes);
  add(dtExtBytes, dtInt16, &C::ExtBytesToInt16, &C::Int16ToExtBytes);
  add(dtExtBytes, dtUInt16, &C::ExtBytesToUInt16, &C::UInt16ToExtBytes);
  add(dtExtBytes, dtInt32, &C::ExtBytesToInt32, &C::Int32ToExtBytes);
  add(dtExtBytes, dtUInt32, &C::ExtBytesToUInt32, &C::UInt32ToExtBytes);
  add(dtExtBytes, dtInt64, &C::ExtBytesToInt64, &C::Int64ToExtBytes);
  add(dtExtBytes, dtUInt64, &C::ExtBytesToUInt64, &C::UInt64ToExtBytes);
  add(dtExtBytes, dtSingle, &C::ExtBytesToSingle, &C::SingleToExtBytes);
  add(dtExtBytes, dtFloat, &C::ExtBytesToFloat, &C::FloatToExtBytes);
  add(dtExtBytes, dtCurrency, &C::ExtBytesToFloat, &C::FloatToExtBytes);
  add(dtExtBytes, dtExtended, &C::ExtBytesToExtended, &C::ExtendedToExtBytes);
  add(dtExtBytes, dtBCD, &C::ExtBytesToBCD, &C::BCDToExtBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtExtBytes, dtFMTBCD, &C::ExtBytesToFMTBCD, &C::FMTBCDToExtBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtExtBytes, dtDate, &C::ExtBytesToDate, &C::DateToExtBytes);
  add(dtExtBytes, dtTime, &C::ExtBytesToTime, &C::TimeToExtBytes);
  add(dtExtBytes, dtDateTime, &C::ExtBytesToDateTime, &C::DateTimeToExtBytes);
  add(dtExtBytes, dtSQLTimeStamp, &C::ExtBytesToSQLTimeStamp, &C::SQLTimeStampToExtBytes);
  add(dtExtBytes, dtSQLTimeStampOffset, &C::ExtBytesToSQLTimeStampOffset, &C::SQLTimeStampOffsetToExtBytes);
  add(dtExtBytes, dtString, &C::ExtBytesToString, &C::StringToExtBytes, &S::SameSize);
  add(dtExtBytes, dtExtString, &C::ExtBytesToExtString, &C::ExtStringToExtBytes, &S::SameSize);
  add(dtExtBytes, dtWideString, &C::ExtBytesToWideString, &C::WideStringToExtBytes, &S::HalfSize);
  // The same halving as for the other byte types; with SameSize the destination would be reported
  // twice as long as the text can be.
  add(dtExtBytes, dtExtWideString, &C::ExtBytesToExtWideString, &C::ExtWideStringToExtBytes, &S::HalfSize);
  add(dtExtBytes, dtBytes, &C::ExtBytesToBytes, &C::BytesToExtBytes, &S::SameSize);
  add(dtExtBytes, dtVarBytes, &C::ExtBytesToVarBytes, &C::VarBytesToExtBytes, &S::SameSize);
  add(dtExtBytes, dtExtBytes, &C::ExtBytesToExtBytes, &C::ExtBytesToExtBytes, &S::SameSize);
  add(dtExtBytes, dtExtVarBytes, &C::ExtBytesToExtVarBytes, &C::ExtVarBytesToExtBytes, &S::SameSize);
  add(dtExtBytes, dtVariant, &C::ExtBytesToVariant, &C::VariantToExtBytes);
  add(dtExtBytes, dtBlob, &C::ExtBytesToBlob, &C::BlobToExtBytes);
  // dtExtBytes leads to dtGuid, but dtGuid has no row to dtExtBytes. Eight types can be mapped to
  // a GUID, and a GUID can be mapped to seven.
  add(dtExtBytes, dtGuid, &C::ExtBytesToGuid, &C::GuidToExtBytes, &S::GuidStringSize);

  // dtExtVarBytes: 31 destinations.
  add(dtExtVarBytes, dtBoolean, &C::ExtVarBytesToBoolean, &C::BooleanToExtVarBytes);
  add(dtExtVarBytes, dtInt8, &C::ExtVarBytesToInt8, &C::Int8ToExtVarBytes);
  add(dtExtVarBytes, dtUInt8, &C::ExtVarBytesToUInt8, &C::UInt8ToExtVarBytes);
  add(dtExtVarBytes, dtInt16, &C::ExtVarBytesToInt16, &C::Int16ToExtVarBytes);
  add(dtExtVarBytes, dtUInt16, &C::ExtVarBytesToUInt16, &C::UInt16ToExtVarBytes);
  add(dtExtVarBytes, dtInt32, &C::ExtVarBytesToInt32, &C::Int32ToExtVarBytes);
  add(dtExtVarBytes, dtUInt32, &C::ExtVarBytesToUInt32, &C::UInt32ToExtVarBytes);
  add(dtExtVarBytes, dtInt64, &C::ExtVarBytesToInt64, &C::Int64ToExtVarBytes);
  add(dtExtVarBytes, dtUInt64, &C::ExtVarBytesToUInt64, &C::UInt64ToExtVarBytes);
  add(dtExtVarBytes, dtSingle, &C::ExtVarBytesToSingle, &C::SingleToExtVarBytes);
  add(dtExtVarBytes, dtFloat, &C::ExtVarBytesToFloat, &C::FloatToExtVarBytes);
  add(dtExtVarBytes, dtCurrency, &C::ExtVarBytesToFloat, &C::FloatToExtVarBytes);
  add(dtExtVarBytes, dtExtended, &C::ExtVarBytesToExtended, &C::ExtendedToExtVarBytes);
  add(dtExtVarBytes, dtBCD, &C::ExtVarBytesToBCD, &C::BCDToExtVarBytes, &S::ZeroSize, &S::ZeroSize);
  // All four byte groups reset both sizes for both decimal types, so a decimal made from bytes
  // never carries a precision taken from its source.
  add(dtExtVarBytes, dtFMTBCD, &C::ExtVarBytesToFMTBCD, &C::FMTBCDToExtVarBytes, &S::ZeroSize, &S::ZeroSize);
  add(dtExtVarBytes, dtDate, &C::ExtVarBytesToDate, &C::DateToExtVarBytes);
  add(dtExtVarBytes, dtTime, &C::ExtVarBytesToTime, &C::TimeToExtVarBytes);
  add(dtExtVarBytes, dtDateTime, &C::ExtVarBytesToDateTime, &C::DateTimeToExtVarBytes);
  add(dtExtVarBytes, dtSQLTimeStamp, &C::ExtVarBytesToSQLTimeStamp, &C::SQLTimeStampToExtVarBytes);
  add(dtExtVarBytes, dtSQLTimeStampOffset, &C::ExtVarBytesToSQLTimeStampOffset,
      &C::SQLTimeStampOffsetToExtVarBytes);
  add(dtExtVarBytes, dtString, &C::ExtVarBytesToString, &C::StringToExtVarBytes, &S::SameSize);
  add(dtExtVarBytes, dtExtString, &C::ExtVarBytesToExtString, &C::ExtStringToExtVarBytes, &S::SameSize);
  add(dtExtVarBytes, dtWideString, &C::ExtVarBytesToWideString, &C::WideStringToExtVarBytes, &S::HalfSize);
  // The counterpart of DoubleSize in (dtExtWideString, dtExtVarBytes): 20 characters give 40 bytes
  // there, and 40 bytes give 20 characters here.
  add(dtExtVarBytes, dtExtWideString, &C::ExtVarBytesToExtWideString,
      &C::ExtWideStringToExtVarBytes, &S::HalfSize);
  add(dtExtVarBytes, dtBytes, &C::ExtVarBytesToBytes, &C::BytesToExtVarBytes, &S::SameSize);
  add(dtExtVarBytes, dtVarBytes, &C::ExtVarBytesToVarBytes, &C::VarBytesToExtVarBytes, &S::SameSize);
  add(dtExtVarBytes, dtExtBytes, &C::ExtVarBytesToExtBytes, &C::ExtBytesToExtVarBytes, &S::SameSize);
  // The tenth and last row from a type to itself. The groups that follow, dtVariant and dtGuid,
  // have none.
  add(dtExtVarBytes, dtExtVarBytes, &C::ExtVarBytesToExtVarBytes, &C::ExtVarBytesToExtVarBytes, &S::SameSize);
  add(dtExtVarBytes, dtVariant, &C::ExtVarBytesToVariant, &C::VariantToExtVarBytes);
  add(dtExtVarBytes, dtBlob, &C::ExtVarBytesToBlob, &C::BlobToExtVarBytes);
  add(dtExtVarBytes, dtGuid, &C::ExtVarBytesToGuid, &C::GuidToExtVarBytes, &S::GuidStringSize);

  // dtVariant: 25 destinations.
  add(dtVariant, dtBoolean, &C::VariantToBoolean, &C::BooleanToVariant);
  // No row of this group has a size function. A variant holds its type in the value, so nothing
  // about the length of the destination is known from the type pair alone.
  add(dtVariant, dtInt8, &C::VariantToInt8, &C::Int8ToVariant);
  add(dtVariant, dtUInt8, &C::VariantToUInt8, &C::UInt8ToVariant);
  add(dtVariant, dtInt16, &C::VariantToInt16, &C::Int16ToVariant);
  add(dtVariant, dtUInt16, &C::VariantToUInt16, &C::UInt16ToVariant);
  add(dtVariant, dtInt32, &C::VariantToInt32, &C::Int32ToVariant);
  add(dtVariant, dtUInt32, &C::VariantToUInt32, &C::UInt32ToVariant);
  add(dtVariant, dtInt64, &C::VariantToInt64, &C::Int64ToVariant);
  add(dtVariant, dtUInt64, &C::VariantToUInt64, &C::UInt64ToVariant);
  add(dtVariant, dtSingle, &C::VariantToSingle, &C::SingleToVariant);
  add(dtVariant, dtFloat, &C::VariantToFloat, &C::FloatToVariant);
  add(dtVariant, dtCurrency, &C::VariantToFloat, &C::FloatToVariant);
  add(dtVariant, dtExtended, &C::VariantToExtended, &C::ExtendedToVariant);
  // Here, too, the decimal destination comes without ZeroSize, in contrast to the number, text and
  // byte sources. An entry for dtBCD has either two size functions or none.
  add(dtVariant, dtBCD, &C::VariantToBCD, &C::BCDToVariant);
  add(dtVariant, dtFMTBCD, &C::VariantToFMTBCD, &C::FMTBCDToVariant);
  add(dtVariant, dtDate, &C::VariantToDate, &C::DateToVariant);
  add(dtVariant, dtTime, &C::VariantToTime, &C::TimeToVariant);
  // The date destinations stop at dtDateTime, matching the three date types that have a row to
  // dtVariant. The timestamp types are absent in both directions.
  add(dtVariant, dtDateTime, &C::VariantToDateTime, &C::DateTimeToVariant);
  add(dtVariant, dtString, &C::VariantToString, &C::StringToVariant);
  add(dtVariant, dtExtString, &C::VariantToExtString, &C::ExtStringToVariant);
  add(dtVariant, dtWideString, &C::VariantToWideString, &C::WideStringToVariant);
  add(dtVariant, dtExtWideString, &C::VariantToExtWideString, &C::ExtWideStringToVariant);
  add(dtVariant, dtBytes, &C::VariantToBytes, &C::BytesToVariant);
  add(dtVariant, dtVarBytes, &C::VariantToVarBytes, &C::VarBytesToVariant);
  // The variant group leads to neither dtExtBytes nor the blob types nor dtGuid, although
  // dtExtBytes and dtBlob do lead to dtVariant. Having a write-back converter in one row does not
  // imply a row for the opposite mapping.
  add(dtVariant, dtExtVarBytes, &C::VariantToExtVarBytes, &C::ExtVarBytesToVariant);

  // dtGuid: 7 destinations.
  add(dtGuid, dtString, &C::GuidToString, &C::StringToGuid, &S::GuidStringSize);
  // The seven destinations of this group, four text and three byte types, are also the only ones
  // that every source type in the matrix can reach. A new source type that should behave like the
  // others needs at least these seven rows.
  add(dtGuid, dtExtString, &C::GuidToExtString, &C::ExtStringToGuid, &S::GuidStringSize);
  add(dtGuid, dtWideString, &C::GuidToWideString, &C::WideStringToGuid, &S::GuidStringSize);
  add(dtGuid, dtExtWideString, &C::GuidToExtWideString, &C::ExtWideStringToGuid, &S::GuidStringSize);
  // The byte destinations are sized with the same function as the text ones, so the length is 38
  // and not the 16 bytes of a binary GUID. Whoever changes GuidStringSize changes fifteen rows at
  // once: these seven and the eight that lead to dtGuid.
  add(dtGuid, dtBytes, &C::GuidToBytes, &C::BytesToGuid, &S::GuidStringSize);
  add(dtGuid, dtVarBytes, &C::GuidToVarBytes, &C::VarBytesToGuid, &S::GuidStringSize);
  add(dtGuid, dtExtVarBytes, &C::GuidToExtVarBytes, &C::ExtVarBytesToGuid, &S::GuidStringSize);
}

}  // namespace kestro

// CRDataTypeMap, text to floats and decimals: the converters from the four string types to
// dtSingle, dtFloat (also serving dtCurrency), dtExtended, dtBCD and dtFMTBCD. The source
// text is that of CRDataTypeMapConvTextSource.h without the bytes 0..32 at its ends;
// DestOffset is not used.
//
//  - Floats: the float syntax with the process-wide settings, held in 80 bits and rounded
//    once to the destination. No number: csInvalidNumericValue (ignore: 0). dtSingle only:
//    beyond +-3.4e38 csValueOutOfRange (ignore: the bound on that side); a NaN passes.
//    dtFloat and dtExtended have no range test (1e309 becomes +inf in a dtFloat).
//  - dtBCD (value x 10000): TryTextToBcd, then FMTBCDToBCDValue with DestLen as the
//    precision and DestScale; no decimal: csInvalidNumericValue (ignore: 0).
//  - dtFMTBCD: TryTextToBcd (no decimal: csInvalidNumericValue; ignore: ZeroFMTBCD in its
//    place), then NormalizeFMTBCD with DestLen and DestScale; the greater status.
#pragma once

#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro {

class TTextFloatConverters : public TTextSourceConverterHelpers {
 public:
  static TConvertStatus StringToSingle(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToSingle(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToSingle(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToSingle(TConvertInfo& convertInfo);
  // dtFloat and dtCurrency.
  static TConvertStatus StringToFloat(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToFloat(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToFloat(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToFloat(TConvertInfo& convertInfo);
  static TConvertStatus StringToExtended(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToExtended(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToExtended(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToExtended(TConvertInfo& convertInfo);
  static TConvertStatus StringToBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToBCD(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToBCD(TConvertInfo& convertInfo);
  static TConvertStatus StringToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToFMTBCD(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToFMTBCD(TConvertInfo& convertInfo);

 protected:
  TTextFloatConverters() = default;
};

}  // namespace kestro

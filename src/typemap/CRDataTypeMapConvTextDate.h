// CRDataTypeMap, text to dates, times and timestamps: the converters from the four string
// types (the source text: CRDataTypeMapConvTextSource.h) to dtDate, dtTime, dtDateTime,
// dtSQLTimeStamp and dtSQLTimeStampOffset. The parsing is that of the date helpers
// (CRDataTypeMapHelpersDate.h), which trim the text; DestOffset and DestLen are not used.
//
//   dtDate      TextToDate with the rule's Format: a text with a time of day stores its day
//               with csDataTruncated, with ignore on or off
//   dtTime      TextToTime: a date part is dropped without a status
//   dtDateTime  TextToDateTime
//   dtSQLTimeStamp  TryTextToSQLTimeStamp; the dtString source always reads with the
//               FormatSettings' ShortDateFormat, a blank and LongTimeFormat ("yyyy-mm-dd
//               hh:mm:ss" with the module's settings) whatever Format holds, the other three
//               sources with Format
//   dtSQLTimeStampOffset  the same with Format for all four sources; zone fields 0
// A text that does not parse (an empty text and a negative SourceLen included) gives
// csInvalidDateTimeValue and writes nothing; with ignore the values of the date-time 0 are
// written: 693594, 0, 693594 x 86400000, 1899-12-30 00:00:00 (zone 0:00). A second fraction
// that is no number raises EConvertError (timestamps with a format).
#pragma once

#include "typemap/CRDataTypeMapConvTextSource.h"
#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {

class TTextDateConverters : public TTextSourceConverterHelpers, public TDateTimeConverterHelpers {
 public:
  static TConvertStatus StringToDate(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToDate(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToDate(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToDate(TConvertInfo& convertInfo);

  static TConvertStatus StringToTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToTime(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToTime(TConvertInfo& convertInfo);

  static TConvertStatus StringToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToDateTime(TConvertInfo& convertInfo);

  static TConvertStatus StringToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToSQLTimeStamp(TConvertInfo& convertInfo);

  static TConvertStatus StringToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus ExtStringToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus ExtWideStringToSQLTimeStampOffset(TConvertInfo& convertInfo);

 protected:
  TTextDateConverters() = default;
};

}  // namespace kestro

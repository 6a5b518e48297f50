// CRDataTypeMap, date and time text converters: dtDate, dtTime, dtDateTime, dtSQLTimeStamp and
// dtSQLTimeStampOffset written as text into the four string types and the two memo types.
//
// The pattern is the rule's Format shortened to DestLen (ShortenDateTimeFormat; a memo with
// no limit, DestLen 0 or less, keeps the whole format), or when there is none:
//   dtDate      ShortDateFormat ("2024-01-31" with the module's settings)
//   dtTime      LongTimeFormat ("13:45:00")
//   dtDateTime  "c" (the date, and the time unless it is 00:00:00; milliseconds do not count)
//   dtSQLTimeStamp, dtSQLTimeStampOffset  "C" of SQLTimeStampToStr
// The first three use the pattern language of FormatDateTimeText and the process-wide
// settings; the timestamps are written by SQLTimeStampToText (the settings FormatSettings
// points to; the process-wide ones for the offset type, which adds " +hh:mm" as the value
// holds it), with SourceScale fraction digits.
//
// An invalid dtDate (day 0 or less), dtTime (negative) or dtDateTime (negative day or time
// part) writes the empty text and returns csInvalidDateTimeValue, whatever the ignore flag
// says. A text longer than the room: csValueOverflow for the string types (with ignore the
// cut text stays written), csStringTruncated for the memos.
//
// Raised: "Illegal character in format string" for a stray "a" in a rule format of the first
// three sources; TimeStampToDateTime's error for a dtDateTime of day 0.
#pragma once

#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {

class TDateTextConverters : public TDateTimeConverterHelpers {
 public:
  // ---- from dtDate ----------------------------------------------------------------------------
  static TConvertStatus DateToString(TConvertInfo& convertInfo);
  static TConvertStatus DateToWideString(TConvertInfo& convertInfo);
  static TConvertStatus DateToExtString(TConvertInfo& convertInfo);
  static TConvertStatus DateToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus DateToMemo(TConvertInfo& convertInfo);
  static TConvertStatus DateToWideMemo(TConvertInfo& convertInfo);

  // ---- from dtTime ----------------------------------------------------------------------------
  static TConvertStatus TimeToString(TConvertInfo& convertInfo);
  static TConvertStatus TimeToWideString(TConvertInfo& convertInfo);
  static TConvertStatus TimeToExtString(TConvertInfo& convertInfo);
  static TConvertStatus TimeToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus TimeToMemo(TConvertInfo& convertInfo);
  static TConvertStatus TimeToWideMemo(TConvertInfo& convertInfo);

  // ---- from dtDateTime ------------------------------------------------------------------------
  static TConvertStatus DateTimeToString(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToWideString(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToExtString(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToMemo(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToWideMemo(TConvertInfo& convertInfo);

  // ---- from dtSQLTimeStamp --------------------------------------------------------------------
  static TConvertStatus SQLTimeStampToString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToWideString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToExtString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToMemo(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToWideMemo(TConvertInfo& convertInfo);

  // ---- from dtSQLTimeStampOffset --------------------------------------------------------------
  static TConvertStatus SQLTimeStampOffsetToString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToWideString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToExtString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToExtWideString(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToMemo(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToWideMemo(TConvertInfo& convertInfo);

 protected:
  TDateTextConverters() = default;
};

}  // namespace kestro

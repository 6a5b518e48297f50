// CRDataTypeMap, date and time converters: between dtDate, dtTime, dtDateTime,
// dtSQLTimeStamp and dtSQLTimeStampOffset, and from them to the byte types, dtBlob and
// dtVariant. (Their texts are in CRDataTypeMapConvDateText.h.)
//
// Each source is read and checked first:
//   dtDate      a day number D of 0 or less is csInvalidDateTimeValue
//   dtTime      a negative count T is csInvalidDateTimeValue (no upper bound: a count of a day
//               or more lands on the following days)
//   dtDateTime  DateTimeToTimeStampChecked: a negative day or time part is
//               csInvalidDateTimeValue, with 693594 and 0 in its place; a day number of 0 is
//               accepted
//   dtSQLTimeStamp  a copy is checked with ValidateSQLTimeStamp (csInvalidSQLTimeStampValue,
//               the reset timestamp in its place); the source is never changed
//   dtSQLTimeStampOffset  moved into the local zone first (ToLocalSQLTimeStamp; the fields of
//               the source go through SQLTimeStampToDateTime before any check, so impossible
//               fields raise), then as dtSQLTimeStamp; to dtSQLTimeStamp the copy is checked
//               with ValidateSQLTimeStampOffset and then moved
// A date to a time, or a time to a date, that would drop a part reports csDataTruncated.
// Without IgnoreConvertErrors a failing converter writes nothing; with it the substitute
// (the value in the check's place, 1899-12-30 00:00 for a date, a time or a timestamp) is
// written and the failure status still returned. A destination with a zone gets the local
// offset read during the call.
//
// Byte destinations get the source's own 4, 8, 16 or 20 bytes (SourceLen becomes that
// width); dtBytes and dtVarBytes report csBinaryTruncated when DestLen is smaller (ignore:
// the first DestLen bytes) and leave DestLen alone. dtVariant gets a date variant (varDate).
//
// Raised, not reported: TimeStampToDateTime's "'<day>.<ms>' is not a valid timestamp" (the
// dtDate and dtTime variants without a check first; a dtDateTime of day 0 to a timestamp or a
// variant) and the date and time errors of SQLTimeStampToDateTime (Fractions of 1000 or more
// read as milliseconds, a time without a date).
#pragma once

#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {

class TDateTimeConverters : public TDateTimeConverterHelpers {
 public:
  // ---- from dtDate ----------------------------------------------------------------------------
  static TConvertStatus DateToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus DateToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus DateToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus DateToBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateToBlob(TConvertInfo& convertInfo);
  static TConvertStatus DateToVariant(TConvertInfo& convertInfo);

  // ---- from dtTime ----------------------------------------------------------------------------
  static TConvertStatus TimeToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus TimeToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus TimeToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus TimeToBytes(TConvertInfo& convertInfo);
  static TConvertStatus TimeToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus TimeToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus TimeToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus TimeToBlob(TConvertInfo& convertInfo);
  static TConvertStatus TimeToVariant(TConvertInfo& convertInfo);

  // ---- from dtDateTime ------------------------------------------------------------------------
  static TConvertStatus DateTimeToDate(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToTime(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToBlob(TConvertInfo& convertInfo);
  static TConvertStatus DateTimeToVariant(TConvertInfo& convertInfo);

  // ---- from dtSQLTimeStamp --------------------------------------------------------------------
  static TConvertStatus SQLTimeStampToDate(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToTime(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToSQLTimeStampOffset(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampToBlob(TConvertInfo& convertInfo);

  // ---- from dtSQLTimeStampOffset --------------------------------------------------------------
  static TConvertStatus SQLTimeStampOffsetToDate(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToTime(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToDateTime(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToSQLTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToExtBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToExtVarBytes(TConvertInfo& convertInfo);
  static TConvertStatus SQLTimeStampOffsetToBlob(TConvertInfo& convertInfo);

 protected:
  TDateTimeConverters() = default;
};

}  // namespace kestro

// CRDataTypeMap, date and time converters: between the five date and time types and to the
// byte types, dtBlob and dtVariant.
#include "typemap/CRDataTypeMapConvDateTime.h"

#include <cstring>

#include "datavalues/MemDataShared.h"
#include "platform/Bytes.h"
#include "platform/Variant.h"

namespace kestro {

namespace {

using H = TDateTimeConverterHelpers;

// Each converter loads the raw value at Source, checks it or moves it into the local zone, writes
// the result at Dest and returns a status. Everything travels in the TConvertInfo; no state is
// kept between calls. A TTimeStamp pair of milliseconds and day number is the common middle form,
// which the small helpers turn into a stored date-time, a timestamp or a variant. Converters from
// a timestamp and from an offset timestamp share the TimeStampTo steps, differing only in how the
// source is obtained. Byte and blob targets bypass all checks and go through ValueBytes, which
// needs the source's exact width from these constants.
constexpr int32_t DateWidth = 4;
constexpr int32_t TimeWidth = 4;
constexpr int32_t DateTimeWidth = 8;
constexpr int32_t TimeStampWidth = 16;
constexpr int32_t TimeStampOffsetWidth = 20;

// A stored dtDateTime is a count of milliseconds held in a double, not a TDateTime in days. The
// product must be formed in 64 bits: day 693594 alone gives 59926521600000, far beyond an int32_t,
// yet still exact in a double.
double PairToDateTimeValue(const TTimeStamp& pair) {
  return static_cast<double>(static_cast<int64_t>(pair.Date) * MSecsPerDay + pair.Time);
}

// Goes by way of TDateTime, so the pair must be one that TimeStampToDateTime accepts; otherwise
// the exception leaves the converter before anything is stored.
TSQLTimeStamp PairToSQLTimeStamp(const TTimeStamp& pair) {
  return DateTimeToSQLTimeStamp(TimeStampToDateTime(pair));
}

// The calendar fields are taken as already local: the zone is added to them. The complete record
// is built first and stored in one step, so an exception from AddLocalTimeZone leaves the
// destination as it was.
void StoreWithLocalZone(void* dest, const TSQLTimeStamp& value) {
  TSQLTimeStampOffset result;
  H::AddLocalTimeZone(value, result);
  Store(dest, result);
}

// ---- bytes and variants -----------------------------------------------------------------------------

// The source's own `width` bytes into a byte destination or a blob.
TConvertStatus ValueBytes(TConvertInfo& ci, int32_t width, Word destType) {
  // Has to be set before the switch, because the dtExtBytes branch passes ci.SourceLen rather than
  // width to its writer.
  ci.SourceLen = width;
  const bool ignore = ci.IgnoreConvertErrors;
  switch (destType) {
    case dtBytes:
      return H::WriteBytes(ci.Source, width, ci.Dest, ci.DestLen, ignore);
    case dtVarBytes:
      return H::WriteVarBytes(ci.Source, width, ci.Dest, ci.DestLen, ignore);
    case dtExtBytes: {
      // For the two Ext types, Dest holds a pointer to the data rather than the data. It is loaded
      // into a local, handed to the writer together with the string heap, and put back afterwards.
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status = H::WriteExtBytes(ci.StringHeap, ci.Source, 0, ci.SourceLen, buffer, 0,
                                                     ci.DestLen, ignore);
      // The slot is written back whatever the status, so it always matches the pointer left in
      // buffer by the writer.
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    case dtExtVarBytes: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status = H::WriteExtVarBytes(ci.StringHeap, ci.Source, width, buffer, ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    default:  // dtBlob
      // Any type not listed above would end here and have its Dest treated as a blob slot, so a
      // new byte type needs its own case.
      return H::WriteBytesToBlob(ci.Source, width, H::SlotBlob(ci.Dest), ci.DestLen, ignore);
  }
}

// Expects a TDateTime in days, not the millisecond count of a dtDateTime field. Noon on day 693595
// is 1.5 here, but 59926651200000 as a field value.
void StoreDateVariant(TConvertInfo& ci, TDateTime value) { H::SlotVariant(ci.Dest).Value = Variant::FromDate(value); }

// ---- the checked sources ------------------------------------------------------------------------------

// The pair of a dtDateTime source after its check.
TConvertStatus DateTimeSource(const TConvertInfo& ci, TTimeStamp& pair) {
  // On failure the pair still holds usable substitutes, which is why callers can go on to store it
  // when errors are ignored.
  return H::DateTimeToTimeStampChecked(Load<double>(ci.Source), pair);
}

// A dtSQLTimeStampOffset source in the local zone, its fields having gone through
// SQLTimeStampToDateTime first.
TSQLTimeStamp LocalTimeStampSource(const TConvertInfo& ci) {
  const TSQLTimeStampOffset source = Load<TSQLTimeStampOffset>(ci.Source);
  // The result is dropped on purpose; the call is made for the exception it raises on impossible
  // fields. It must stay ahead of the move to the local zone, which would otherwise work on
  // unchecked fields.
  kestro::SQLTimeStampToDateTime(
      TSQLTimeStamp{source.Year, source.Month, source.Day, source.Hour, source.Minute, source.Second,
                    source.Fractions});
  TSQLTimeStamp local;
  H::ToLocalSQLTimeStamp(source, local);
  return local;
}

// ---- the dtSQLTimeStamp steps, shared with the offset source ----------------------------------------

TConvertStatus TimeStampToDate(TConvertInfo& ci, const TSQLTimeStamp& value) {
  // Status and value are separate: the helper may fill date and still report a failure, such as a
  // dropped time of day. The store below then happens only when errors are ignored, and the caller
  // sees the failure either way.
  int32_t date = 0;
  const TConvertStatus status = H::SQLTimeStampDatePart(value, date);
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, date);
  return status;
}

TConvertStatus TimeStampToTime(TConvertInfo& ci, const TSQLTimeStamp& value) {
  int32_t time = 0;
  // Mirror of TimeStampToDate: here it is the date part that may be lost, and the millisecond
  // count of the day that is kept.
  const TConvertStatus status = H::SQLTimeStampTimePart(value, time);
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, time);
  return status;
}

// Nothing is dropped in this direction, as the target holds both parts; a failure therefore comes
// from the check of the timestamp itself. The pair is turned into the millisecond count only when
// it will be stored.
TConvertStatus TimeStampToDateTimeValue(TConvertInfo& ci, const TSQLTimeStamp& value) {
  TTimeStamp pair;
  const TConvertStatus status = H::SQLTimeStampToTimeStamp(value, pair);
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, PairToDateTimeValue(pair));
  return status;
}

}  // namespace

// ==== from dtDate ==========================================================================================

TConvertStatus TDateTimeConverters::DateToDateTime(TConvertInfo& ci) {
  // Day numbers start at 1, so 0 and negative values are refused. A valid day becomes its
  // midnight: day 2 is stored as 172800000.0.
  const int32_t date = Load<int32_t>(ci.Source);
  if (date > 0) {
    Store(ci.Dest, static_cast<double>(static_cast<int64_t>(date) * MSecsPerDay));
    return csSuccess;
  }
  if (ci.IgnoreConvertErrors) Store(ci.Dest, ZeroDateTimeValue);
  return csInvalidDateTimeValue;
}

// The pair lists the time first and the day second, so {0, date} means midnight of that day.
// Swapping the two would still compile, since both are integers.
TConvertStatus TDateTimeConverters::DateToSQLTimeStamp(TConvertInfo& ci) {
  const int32_t date = Load<int32_t>(ci.Source);
  if (date > 0) {
    Store(ci.Dest, PairToSQLTimeStamp(TTimeStamp{0, date}));
    return csSuccess;
  }
  if (ci.IgnoreConvertErrors) Store(ci.Dest, ResetSQLTimeStamp);
  return csInvalidDateTimeValue;
}

TConvertStatus TDateTimeConverters::DateToSQLTimeStampOffset(TConvertInfo& ci) {
  const int32_t date = Load<int32_t>(ci.Source);
  if (date > 0) {
    StoreWithLocalZone(ci.Dest, PairToSQLTimeStamp(TTimeStamp{0, date}));
    return csSuccess;
  }
  // Even the substitute gets the local offset, so the destination is a complete offset record and
  // not just its timestamp part.
  if (ci.IgnoreConvertErrors) StoreWithLocalZone(ci.Dest, ResetSQLTimeStamp);
  return csInvalidDateTimeValue;
}

// The byte converters copy the day number as it lies in memory, without the check for positive
// days. A field holding 0 therefore converts here, though it fails on the way to a date-time.
TConvertStatus TDateTimeConverters::DateToBytes(TConvertInfo& ci) { return ValueBytes(ci, DateWidth, dtBytes); }
TConvertStatus TDateTimeConverters::DateToVarBytes(TConvertInfo& ci) { return ValueBytes(ci, DateWidth, dtVarBytes); }
TConvertStatus TDateTimeConverters::DateToExtBytes(TConvertInfo& ci) { return ValueBytes(ci, DateWidth, dtExtBytes); }
TConvertStatus TDateTimeConverters::DateToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DateWidth, dtExtVarBytes);
}
TConvertStatus TDateTimeConverters::DateToBlob(TConvertInfo& ci) { return ValueBytes(ci, DateWidth, dtBlob); }

TConvertStatus TDateTimeConverters::DateToVariant(TConvertInfo& ci) {
  // No status path exists here: an unacceptable day number raises from TimeStampToDateTime
  // whatever IgnoreConvertErrors says, and the variant is not assigned.
  StoreDateVariant(ci, TimeStampToDateTime(TTimeStamp{0, Load<int32_t>(ci.Source)}));
  return csSuccess;
}

// ==== from dtTime ==========================================================================================

TConvertStatus TDateTimeConverters::TimeToDateTime(TConvertInfo& ci) {
  // Unlike a day number, a time of 0 is valid, being midnight; only negative counts fail.
  const int32_t time = Load<int32_t>(ci.Source);
  if (time >= 0) {
    // A bare time is placed on the base day DateDelta, 1899-12-30. A count of 3600000 gives
    // 59926525200000.0, and DateTimeToTime recognises that day and gives the time back without
    // reporting a loss.
    Store(ci.Dest, PairToDateTimeValue(TTimeStamp{time, DateDelta}));
    return csSuccess;
  }
  if (ci.IgnoreConvertErrors) Store(ci.Dest, ZeroDateTimeValue);
  return csInvalidDateTimeValue;
}

TConvertStatus TDateTimeConverters::TimeToSQLTimeStamp(TConvertInfo& ci) {
  const int32_t time = Load<int32_t>(ci.Source);
  if (time >= 0) {
    // The same base day as in TimeToDateTime, so a time reaches the same moment whether it is
    // converted directly or through a date-time.
    Store(ci.Dest, PairToSQLTimeStamp(TTimeStamp{time, DateDelta}));
    return csSuccess;
  }
  if (ci.IgnoreConvertErrors) Store(ci.Dest, ResetSQLTimeStamp);
  return csInvalidDateTimeValue;
}

TConvertStatus TDateTimeConverters::TimeToSQLTimeStampOffset(TConvertInfo& ci) {
  const int32_t time = Load<int32_t>(ci.Source);
  if (time >= 0) {
    // The base day is paired with the zone AddLocalTimeZone supplies; the time itself is not
    // shifted.
    StoreWithLocalZone(ci.Dest, PairToSQLTimeStamp(TTimeStamp{time, DateDelta}));
    return csSuccess;
  }
  if (ci.IgnoreConvertErrors) StoreWithLocalZone(ci.Dest, ResetSQLTimeStamp);
  return csInvalidDateTimeValue;
}

// Four raw bytes of the millisecond count, with negative counts copied too, because the sign is
// tested only by the converters to date-time and timestamp types.
TConvertStatus TDateTimeConverters::TimeToBytes(TConvertInfo& ci) { return ValueBytes(ci, TimeWidth, dtBytes); }
TConvertStatus TDateTimeConverters::TimeToVarBytes(TConvertInfo& ci) { return ValueBytes(ci, TimeWidth, dtVarBytes); }
TConvertStatus TDateTimeConverters::TimeToExtBytes(TConvertInfo& ci) { return ValueBytes(ci, TimeWidth, dtExtBytes); }
TConvertStatus TDateTimeConverters::TimeToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeWidth, dtExtVarBytes);
}
TConvertStatus TDateTimeConverters::TimeToBlob(TConvertInfo& ci) { return ValueBytes(ci, TimeWidth, dtBlob); }

TConvertStatus TDateTimeConverters::TimeToVariant(TConvertInfo& ci) {
  // The base day makes the variant a pure time: with day 693594 the whole part of the TDateTime is
  // 0, so 43200000 becomes 0.5.
  StoreDateVariant(ci, TimeStampToDateTime(TTimeStamp{Load<int32_t>(ci.Source), DateDelta}));
  return csSuccess;
}

// ==== from dtDateTime ======================================================================================

TConvertStatus TDateTimeConverters::DateTimeToDate(TConvertInfo& ci) {
  TTimeStamp pair;
  TConvertStatus status = DateTimeSource(ci, pair);
  // Only a success may be turned into csDataTruncated, or an invalid source would be reported as a
  // mere loss of time. For day 693595 at 01:00 the status is csDataTruncated, and with errors
  // ignored 693595 is still written.
  if (status == csSuccess && pair.Time != 0) status = csDataTruncated;
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, pair.Date);
  return status;
}

TConvertStatus TDateTimeConverters::DateTimeToTime(TConvertInfo& ci) {
  TTimeStamp pair;
  TConvertStatus status = DateTimeSource(ci, pair);
  // Day 0 and the base day both count as "no date", so dropping them is no loss. Any other day,
  // such as 693595, is reported as truncated, while the time is still written when errors are
  // ignored.
  if (status == csSuccess && pair.Date != 0 && pair.Date != DateDelta) status = csDataTruncated;
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, pair.Time);
  return status;
}

TConvertStatus TDateTimeConverters::DateTimeToSQLTimeStamp(TConvertInfo& ci) {
  TTimeStamp pair;
  const TConvertStatus status = DateTimeSource(ci, pair);
  // The conversion sits inside the condition, so a refused source returns its status without
  // reaching TimeStampToDateTime, which could raise.
  if (status == csSuccess || ci.IgnoreConvertErrors) Store(ci.Dest, PairToSQLTimeStamp(pair));
  return status;
}

TConvertStatus TDateTimeConverters::DateTimeToSQLTimeStampOffset(TConvertInfo& ci) {
  TTimeStamp pair;
  const TConvertStatus status = DateTimeSource(ci, pair);
  // The date-time is read as local time: its fields pass unchanged and only the zone is added.
  if (status == csSuccess || ci.IgnoreConvertErrors) StoreWithLocalZone(ci.Dest, PairToSQLTimeStamp(pair));
  return status;
}

TConvertStatus TDateTimeConverters::DateTimeToBytes(TConvertInfo& ci) {
  // The eight bytes are the double itself, so a reader must interpret them as a millisecond count
  // in floating point and not as an integer.
  return ValueBytes(ci, DateTimeWidth, dtBytes);
}
TConvertStatus TDateTimeConverters::DateTimeToVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DateTimeWidth, dtVarBytes);
}
TConvertStatus TDateTimeConverters::DateTimeToExtBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DateTimeWidth, dtExtBytes);
}
TConvertStatus TDateTimeConverters::DateTimeToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, DateTimeWidth, dtExtVarBytes);
}
TConvertStatus TDateTimeConverters::DateTimeToBlob(TConvertInfo& ci) { return ValueBytes(ci, DateTimeWidth, dtBlob); }

TConvertStatus TDateTimeConverters::DateTimeToVariant(TConvertInfo& ci) {
  TTimeStamp pair;
  const TConvertStatus status = DateTimeSource(ci, pair);
  // The checked pair is rebuilt into a TDateTime in days; passing the stored double directly would
  // give the variant milliseconds where days are expected.
  if (status == csSuccess || ci.IgnoreConvertErrors) StoreDateVariant(ci, TimeStampToDateTime(pair));
  return status;
}

// ==== from dtSQLTimeStamp ==================================================================================

TConvertStatus TDateTimeConverters::SQLTimeStampToDate(TConvertInfo& ci) {
  // Load yields a separate value, so whatever the check puts in place of bad fields never reaches
  // the source record.
  return TimeStampToDate(ci, Load<TSQLTimeStamp>(ci.Source));
}

TConvertStatus TDateTimeConverters::SQLTimeStampToTime(TConvertInfo& ci) {
  return TimeStampToTime(ci, Load<TSQLTimeStamp>(ci.Source));
}

TConvertStatus TDateTimeConverters::SQLTimeStampToDateTime(TConvertInfo& ci) {
  return TimeStampToDateTimeValue(ci, Load<TSQLTimeStamp>(ci.Source));
}

TConvertStatus TDateTimeConverters::SQLTimeStampToSQLTimeStampOffset(TConvertInfo& ci) {
  TSQLTimeStamp checked;
  // The zone is added to the checked copy, not to the source, so with errors ignored an invalid
  // timestamp yields the substitute plus the local offset.
  const TConvertStatus status = CopyValidSQLTimeStamp(Load<TSQLTimeStamp>(ci.Source), checked);
  if (status == csSuccess || ci.IgnoreConvertErrors) StoreWithLocalZone(ci.Dest, checked);
  return status;
}

TConvertStatus TDateTimeConverters::SQLTimeStampToBytes(TConvertInfo& ci) {
  // All sixteen bytes are copied as a record, impossible fields included; no timestamp check runs
  // on this path.
  return ValueBytes(ci, TimeStampWidth, dtBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampToVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampWidth, dtVarBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampToExtBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampWidth, dtExtBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampWidth, dtExtVarBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampToBlob(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampWidth, dtBlob);
}

// ==== from dtSQLTimeStampOffset ============================================================================

TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToDate(TConvertInfo& ci) {
  // The zone move comes before the split, so the day stored is the local one. A source at 23:30
  // +00:00 read in a zone of +02:00 gives the next day.
  return TimeStampToDate(ci, LocalTimeStampSource(ci));
}

TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToTime(TConvertInfo& ci) {
  // The date left over after the move counts in the truncation test, so the move can also change
  // whether a loss is reported.
  return TimeStampToTime(ci, LocalTimeStampSource(ci));
}

TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToDateTime(TConvertInfo& ci) {
  return TimeStampToDateTimeValue(ci, LocalTimeStampSource(ci));
}

TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToSQLTimeStamp(TConvertInfo& ci) {
  TSQLTimeStampOffset checked;
  // The order differs from the three converters above: the record is checked first, offset
  // included, and an invalid one gives a status here before any move to the local zone.
  const TConvertStatus status = CopyValidSQLTimeStampOffset(Load<TSQLTimeStampOffset>(ci.Source), checked);
  // Leaves before the move when nothing may be written. With errors ignored, the substitute goes
  // through the same move as a valid value, and the failure is still returned at the end.
  if (status != csSuccess && !ci.IgnoreConvertErrors) return status;
  TSQLTimeStamp local;
  ToLocalSQLTimeStamp(checked, local);
  Store(ci.Dest, local);
  return status;
}

TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToBytes(TConvertInfo& ci) {
  // The offset stays in the twenty bytes and the fields are not moved to the local zone, unlike in
  // the converters to the other date and time types.
  return ValueBytes(ci, TimeStampOffsetWidth, dtBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampOffsetWidth, dtVarBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToExtBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampOffsetWidth, dtExtBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToExtVarBytes(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampOffsetWidth, dtExtVarBytes);
}
TConvertStatus TDateTimeConverters::SQLTimeStampOffsetToBlob(TConvertInfo& ci) {
  return ValueBytes(ci, TimeStampOffsetWidth, dtBlob);
}

}  // namespace kestro

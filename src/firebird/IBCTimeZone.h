// Time-zone values of Firebird 4 and later.
//
// The client hands TIME WITH TIME ZONE and TIMESTAMP WITH TIME ZONE values over as a UTC
// time (or timestamp) and a zone id. TTimeZoneUtils converts these structures to and from
// date-time values, zone names and texts; TIBCTimeStampTZ is the shared value object that
// records and parameters hold for such columns.
//
// Zone ids: an offset zone has id 1439 + the offset in minutes (0 .. 2878 cover -23:59 ..
// +23:59); ids from 2879 up name region zones. Times inside the structures count 1/10000
// seconds since midnight, dates days since 1858-11-17.
//
// Two modes, chosen once per client library:
//  - region mode (HasRegionNames): the client library knows the zone database; names and
//    UTC conversions are left to IUtil (decodeTimeTz, encodeTimeTz, ...);
//  - offset mode: the server delivers values in the extended layouts, which carry the
//    offset; local times are computed from it, names come from ZoneList, offsets of
//    region names are asked of the server through ZoneConnection.
//
// The IUtil time-zone calls exist from interface version 3 on (Firebird 4). An IUtil of an
// older version is treated as having none: region mode is never chosen over it, and a
// call that would need one raises the error of the operation ("Invalid Time Zone ID: (n)").
#pragma once

#include <ibase.h>

#include <cstdint>
#include <mutex>
#include <string_view>

#include "datavalues/MemDataShared.h"
#include "platform/Lists.h"
#include "platform/Types.h"

namespace Firebird {
class IUtil;
}

namespace kestro {

class TGDS;
class TGDSConnection;
class TOOApi;

// The data type codes of time-zone values (named dtTimeTZEx .. dtTimeStampTZ in the record
// set's unit): 102 ISC_TIME_TZ_EX and 104 ISC_TIME_TZ take 8 bytes, 103
// ISC_TIMESTAMP_TZ_EX and 105 ISC_TIMESTAMP_TZ 12.
constexpr bool IsTimeZoneValueType(Word dataType) { return dataType >= 102 && dataType <= 105; }
constexpr bool IsTimeZoneTimeType(Word dataType) { return dataType == 102 || dataType == 104; }

// The client's published layouts. The plain forms are prefixes of the extended ones and
// take the same space, so one buffer of 8 or 12 bytes holds either.
struct ISC_TIME_TZ {
  ISC_TIME utc_time;
  ISC_USHORT time_zone;
};
struct ISC_TIME_TZ_EX {
  ISC_TIME utc_time;
  ISC_USHORT time_zone;
  ISC_SHORT ext_offset;
};
struct ISC_TIMESTAMP_TZ {
  ISC_TIMESTAMP utc_timestamp;
  ISC_USHORT time_zone;
};
struct ISC_TIMESTAMP_TZ_EX {
  ISC_TIMESTAMP utc_timestamp;
  ISC_USHORT time_zone;
  ISC_SHORT ext_offset;
};
static_assert(sizeof(ISC_TIME_TZ) == 8 && sizeof(ISC_TIME_TZ_EX) == 8);
static_assert(sizeof(ISC_TIMESTAMP_TZ) == 12 && sizeof(ISC_TIMESTAMP_TZ_EX) == 12);

// The first id of a region zone, and the offset value that means "not known yet".
constexpr int32_t TimeZoneRegionFirstID = 2879;
constexpr int32_t TimeZoneOffsetUnknown = 841;

// How offset mode learns the offset of a region zone at a moment (local date-time): set
// by the connection's unit (the server's rdb$time_zone_util.transitions). Null: region
// names cannot be resolved in offset mode, as without a ZoneConnection.
using TGDSZoneOffsetLookup = int32_t (*)(TGDSConnection* connection, const AnsiString& zoneName, TDateTime moment);
extern TGDSZoneOffsetLookup GDSZoneOffsetLookup;

class TTimeZoneUtils : public TObject {
  KESTRO_CLASS(TTimeZoneUtils, TObject)
 public:
  // Keeps the owner (not owned). The mode is found out on first use (HasRegionNames).
  explicit TTimeZoneUtils(TOOApi* owner);
  ~TTimeZoneUtils() override;
  TTimeZoneUtils(const TTimeZoneUtils&) = delete;
  TTimeZoneUtils& operator=(const TTimeZoneUtils&) = delete;

  TOOApi* Owner() const { return owner_; }

  // Region mode: on first use, the zone name of id 65534 is asked of the client; the mode
  // is on when the answer does not start with "GMT" (an error, or a client without the
  // time-zone calls, gives offset mode).
  bool HasRegionNames();
  // Sets the mode (the probe is not run afterwards).
  void SetHasRegionNames(bool value);

  // The connection that answers zone offsets in offset mode; set by the connection each
  // time it connects.
  TGDSConnection* ZoneConnection = nullptr;
  // Set by the connection after it filled ZoneList.
  bool ZoneListLoaded = false;
  // Lines "id=name", one per zone of the server's RDB$TIME_ZONES.
  TStringList ZoneList;

  // ---- offsets ----
  // "+hh:mm" for positive minutes, "hh:mm" for 0 ("00:00"), "-hh:mm" for negative ones
  // ("-00:30" keeps its sign).
  static AnsiString FormatOffset(int32_t minutes);
  // After trimming blanks and control characters, only "+", "-", digits and ":" (an empty
  // text too).
  static bool IsOffsetText(std::string_view text);
  // The hours and minutes of "[+-]h:m"; raises the offset error outside -14:00 .. +14:00
  // and for a text without ":"; EConvertError for parts that are not integers. A "-" sign
  // with 0 hours gives negative minutes ("-00:30": 0, -30).
  static void ParseOffset(const AnsiString& text, int16_t& hours, int16_t& minutes);
  // False when the text is not an offset text; else the signed minutes (raises as
  // ParseOffset).
  static bool TryParseOffset(const AnsiString& text, int32_t& minutes);
  // The process's offset from UTC (local minus UTC, minutes) at the local moment given:
  // a timestamp (dtTimeStampTZ, dtTimeStampTZEx) at itself, a time of day on today's date.
  static int32_t LocalOffsetMinutes(Word dataType, TDateTime value);
  static AnsiString GetLocalOffsetText(Word dataType, TDateTime value);

  // ---- zone ids and names ----
  // Offset mode with a loaded list: offset ids as FormatOffset, region ids from ZoneList
  // (empty when not listed); otherwise the client's name. Any failure raises
  // "Invalid Time Zone ID: (id)".
  AnsiString GetTimeZoneName(uint16_t id);
  // Region mode: the client's id (offset untouched). Offset mode: an offset text gives
  // 1439 + minutes and the minutes; a listed name its id and offset 841 (unknown). Raises
  // "Invalid Time Zone Name: <name>".
  uint16_t GetTimeZoneID(const AnsiString& name, int32_t& offset);
  AnsiString GetTimeTzZoneName(const ISC_TIME_TZ_EX& value);
  AnsiString GetTimeStampTzZoneName(const ISC_TIMESTAMP_TZ_EX& value);
  static uint16_t GetTimeTzZoneID(const ISC_TIME_TZ_EX& value) { return value.time_zone; }
  static uint16_t GetTimeStampTzZoneID(const ISC_TIMESTAMP_TZ_EX& value) { return value.time_zone; }

  // ---- date and time parts ----
  // (h * 36e6 + m * 6e5 + s * 1e4 + f) / 864e6; a part out of range (negative parts
  // too) raises the invalid-time message (kSInvalidTime) with the four parts.
  static TDateTime EncodeTimeFraction(int32_t hours, int32_t minutes, int32_t seconds, int32_t fractions);
  // The time of day of a date-time in ten-thousandths (rounded, halves away from zero).
  static void DecodeTimeFraction(TDateTime value, Word& hours, Word& minutes, Word& seconds, Word& fractions);
  static void DecodeDateParts(TDateTime value, Word& year, Word& month, Word& day);
  ISC_DATE EncodeISCDate(Word year, Word month, Word day);
  TDateTime DecodeISCDate(ISC_DATE value);
  ISC_TIME EncodeISCTime(TDateTime value);
  TDateTime DecodeISCTime(ISC_TIME value);
  TDateTime DecodeISCTimeStamp(const ISC_TIMESTAMP& value);
  void EncodeISCTimeStamp(TDateTime value, ISC_TIMESTAMP& result);

  // ---- reading ----
  TDateTime DecodeTimeTzUtc(const ISC_TIME_TZ_EX& value);
  // 9999-12-31 23:59:59.9999 is kept (the last tick that a date-time can hold).
  TDateTime DecodeTimeStampTzUtc(const ISC_TIMESTAMP_TZ_EX& value);
  // The UTC value in the process's local time, by the offset in force at that moment (a
  // time of day: today's).
  TDateTime DecodeTimeTzLocal(const ISC_TIME_TZ_EX& value);
  TDateTime DecodeTimeStampTzLocal(const ISC_TIMESTAMP_TZ_EX& value);
  // The value in its own zone, and that zone's name.
  TDateTime DecodeTimeTz(const ISC_TIME_TZ_EX& value, AnsiString& zoneName);
  TDateTime DecodeTimeStampTz(const ISC_TIMESTAMP_TZ_EX& value, AnsiString& zoneName);
  // "hh:nn:ss.ffff zone" / "<short date> hh:nn:ss.ffff zone".
  void TimeTzToStr(const ISC_TIME_TZ_EX& value, AnsiString& text, AnsiString& zoneName);
  void TimeStampTzToStr(const ISC_TIMESTAMP_TZ_EX& value, AnsiString& text, AnsiString& zoneName);

  // ---- writing ----
  // A local value in a zone (empty: the process's offset at that moment). Offset mode: an
  // offset text is written at once; a region name needs a ZoneConnection (and the lookup
  // hook) for its offset, without one the structure is left unchanged.
  void EncodeTimeTz(ISC_TIME_TZ_EX& result, AnsiString zoneName, TDateTime value);
  void EncodeTimeStampTz(ISC_TIMESTAMP_TZ_EX& result, AnsiString zoneName, TDateTime value);
  // ParseTimeText, then the encoding; "Invalid data conversion" for a text that is not a
  // time.
  void StrToTimeTz(ISC_TIME_TZ_EX& result, const AnsiString& text);
  void StrToTimeStampTz(ISC_TIMESTAMP_TZ_EX& result, const AnsiString& text);

  // "[date] time[.fraction] [zone]": the value and the zone text (empty when none). False
  // for an empty text or one without a time.
  static bool ParseTimeText(const AnsiString& text, TDateTime& value, AnsiString& zone, bool dateAllowed = true);

  // ---- local to UTC (nothing in this system calls these) ----
  // The UTC value of a local time of day / date-time in a zone (empty: the process's
  // offset at that moment), written as EncodeTimeTz / EncodeTimeStampTz write it and read
  // back through the client's decoding. A zone the utilities cannot resolve (an unknown
  // name, or a region name in offset mode without a connection to ask) raises
  // "Invalid Time Zone Name: <name>".
  TDateTime LocalToUtcTime(const AnsiString& zoneName, TDateTime localTime);
  TDateTime LocalToUtcTimeStamp(const AnsiString& zoneName, TDateTime localTimeStamp);
  // The offset of a zone (local minus UTC, minutes) at a local moment.
  int32_t GetZoneOffsetMinutes(const AnsiString& zoneName, TDateTime localMoment);
  // The same for the process's own zone, through the client's encoding.
  int32_t GetLocalZoneOffsetMinutes(TDateTime localMoment);
  // "+h:m" for hours of 0 or more, "-h:m" below, without padding ("+5:30", "-3:0").
  static AnsiString OffsetToText(int32_t hours, int32_t minutes);
  // The hour part (truncated, with the sign) and the minute part (0 .. 59, without a sign)
  // of an offset in minutes: -330 gives -5 and 30.
  static int32_t OffsetHoursPart(int32_t minutes);
  static int32_t OffsetMinutesPart(int32_t minutes);
  // The whole minutes from one moment to another (towards zero), negative when `to` comes
  // first; beyond the 32-bit range (moments over 4085 years apart) the nearer bound.
  static int32_t MinutesBetween(TDateTime from, TDateTime to);

 private:
  // IUtil when it has the time-zone calls (version 3 or later), else null.
  Firebird::IUtil* TzUtil();
  Firebird::IUtil* Util();
  bool ProbeRegionNames();
  // The zone name the client gives for a time value.
  AnsiString ClientTimeZoneName(const ISC_TIME_TZ_EX& value);
  // The offset of the zone at the local moment (offset mode); false without a way to ask.
  bool LookupOffset(const AnsiString& zoneName, TDateTime moment, int32_t& offset);
  // Raises "Invalid Time Zone Name" for a zone that encoding would leave unwritten.
  void CheckZoneResolvable(const AnsiString& zoneName);

  TOOApi* owner_;
  std::once_flag probe_;
  bool has_region_names_ = false;
};

// The value object of a time-zone column or parameter.
class TIBCTimeStampTZ : public TSharedObject {
  KESTRO_CLASS(TIBCTimeStampTZ, TSharedObject)
 public:
  // "TIBCTimeStampTZ object. Unknown data type" for a code outside 102 .. 105. Null.
  TIBCTimeStampTZ(TGDSConnection* connection, Word dataType);
  ~TIBCTimeStampTZ() override;

  // Raises "The TIBCTimeStampTZ object was not created. Please check the DataType of the
  // object" for null (callers holding a handle check it first).
  static void CheckCreated(const TIBCTimeStampTZ* value);
  // 8 for the time forms, 12 for the timestamp forms, 0 for any other code.
  static int32_t BufferSize(Word dataType);

  // The connection the value belongs to (not owned; may be none).
  TGDSConnection* Connection = nullptr;
  // A cached zone name (empty when not cached).
  AnsiString ZoneName;

  Word DataType() const { return data_type_; }
  // The buffer is not reallocated.
  void SetDataType(Word value);

  // A new zeroed buffer of the data type's size.
  void AllocBuffer();
  void FreeBuffer();
  // The structure (null when the value is null); the record set and the parameter code
  // copy client data into and out of it directly.
  void* GetBuffer();
  const void* GetBuffer() const;
  bool IsNull() const { return buffer_ == nullptr; }
  // True frees the buffer; false does nothing.
  void SetNull(bool value);
  // Connection and data type; the buffer when the source has one (a null source leaves
  // this buffer as it is).
  void Assign(const TIBCTimeStampTZ* source);

  // The connection's client library, else the first one loaded in the process.
  TGDS* GetGDS() const;
  // That library's time-zone utilities; none below the Firebird 4 object API.
  TTimeZoneUtils* GetTimeZoneUtils() const;

  // Without utilities or when null the text is left as it is.
  void GetAsString(AnsiString& text);
  // Without utilities nothing; an empty text makes the value null.
  void SetAsString(const AnsiString& text);
  // The instant in the process's local time; 0 without utilities or when null.
  TDateTime GetAsDateTime();
  // A local date-time in the process's zone at that moment.
  void SetAsDateTime(TDateTime value);
  // 0 without utilities or when null.
  uint16_t GetTimeZoneID();
  void GetLocalOffsetText(AnsiString& text, Word dataType, TDateTime value);
  // A local value in a named zone (empty: the process's offset).
  void SetAsDateTimeInZone(TDateTime value, const AnsiString& zoneName);
  // The cached zone name, else the structure's.
  AnsiString GetTimeZoneName();

  // An error left in the object API's status object by the last conversion: through the
  // connection's error processing, or without a connection as the client error itself.
  void CheckStatus();

 private:
  // The library's status object made fresh before a conversion.
  void ResetStatus();
  ISC_TIME_TZ_EX& TimeBuf() { return *static_cast<ISC_TIME_TZ_EX*>(buffer_); }
  ISC_TIMESTAMP_TZ_EX& TimeStampBuf() { return *static_cast<ISC_TIMESTAMP_TZ_EX*>(buffer_); }

  void* buffer_ = nullptr;
  Word data_type_ = 0;
};

// The record set's comparison of a time-zone field against a value, by valueType:
// dtString (valueLen characters at valueBuf), dtWideString (valueLen UTF-16 units),
// dtDateTime (an 8-byte date-time) are loaded into a temporary value of fieldType for the
// connection; 102 .. 105 is a slot holding a value's handle. fieldBuf is the field's slot
// (the handle). First by instant (equal within 1.15e-8 days), then by zone id: -1, 0, 1
// as the field's value is smaller, equal or greater. Another valueType raises
// "Internal error in TGDSRecordSet.InternalCompareFieldValue.\r\nInvalid FieldType: <n>".
int CompareTimeStampTZFieldValue(const void* valueBuf, int32_t valueLen, Word valueType, const void* fieldBuf,
                                 Word fieldType, TGDSConnection* connection);
// The same for two values (null counts as instant 0 and zone 0).
int CompareTimeStampTZ(TIBCTimeStampTZ* field, TIBCTimeStampTZ* other);

// The parameter writer's form of a local date-time: the client structure of kind (102 ..
// 105; 8 bytes for the time kinds, 12 for the timestamp kinds) written into data, in the
// process's zone at that moment, through the utilities of the connection's library. False,
// with nothing written, when that library has none.
bool WriteLocalTimeZoneValue(TGDSConnection* connection, Word kind, TDateTime moment, void* data);

}  // namespace kestro

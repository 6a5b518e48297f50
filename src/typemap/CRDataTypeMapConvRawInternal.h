// CRDataTypeMap, raw-value converters: the rules shared by the blob and byte-type families for
// taking a value's bytes as the raw image of a fixed-width destination. Not for other callers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CRTimeStamp.h"
#include "platform/Bytes.h"
#include "platform/DateTime.h"
#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro::convraw_detail {

// A value of `size` bytes; Copy(dest, count) copies its first count bytes (count <= size).
// `emptyIsZero`: an empty value is a zero destination with csSuccess (blobs); otherwise an
// empty value fails like any other wrong size. A wrong size gives `failed`; with ignore off
// nothing is written, with it the bytes that fit are copied and the rest of the width is
// zeroed, so that no stale byte joins the value.
template <typename Copy>
TConvertStatus CopyRaw(int64_t size, Copy&& copy, void* dest, int32_t width, bool ignore, bool emptyIsZero,
                       TConvertStatus failed) {
  auto* out = static_cast<uint8_t*>(dest);
  if (size == 0 && emptyIsZero) {
    std::memset(out, 0, static_cast<size_t>(width));
    return csSuccess;
  }
  if (size == width) {
    copy(out, width);
    return csSuccess;
  }
  if (!ignore) return failed;
  const int32_t count = size <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(size, width));
  if (count > 0) copy(out, count);
  std::memset(out + count, 0, static_cast<size_t>(width - count));
  return failed;
}

// A 16-bit Boolean image as -1 or 0.
template <typename Copy>
TConvertStatus RawToBoolean(int64_t size, Copy&& copy, void* dest, bool ignore, bool emptyIsZero,
                            TConvertStatus failed) {
  uint8_t work[2] = {0, 0};
  const TConvertStatus status = CopyRaw(size, copy, work, 2, ignore, emptyIsZero, failed);
  if (status != csSuccess && !ignore) return status;
  Store(dest, static_cast<int16_t>(Load<int16_t>(work) != 0 ? -1 : 0));
  return status;
}

// dtDate (isTime false) or dtTime: a negative value gives csInvalidDateTimeValue (ignore:
// 1899-12-30 or midnight).
template <typename Copy>
TConvertStatus RawToDateOrTime(int64_t size, Copy&& copy, void* dest, bool ignore, bool emptyIsZero,
                               TConvertStatus failed, bool isTime) {
  TConvertStatus status = CopyRaw(size, copy, dest, 4, ignore, emptyIsZero, failed);
  if (status != csSuccess && !ignore) return status;
  if (Load<int32_t>(dest) < 0) {
    status = csInvalidDateTimeValue;
    if (ignore) Store(dest, isTime ? int32_t{0} : DateDelta);
  }
  return status;
}

// dtDateTime: after a good copy the whole milliseconds must split into a day number and a
// time of day that are not negative (NaN and values beyond 64 bits count as negative).
template <typename Copy>
TConvertStatus RawToDateTime(int64_t size, Copy&& copy, void* dest, bool ignore, bool emptyIsZero,
                             TConvertStatus failed) {
  TConvertStatus status = CopyRaw(size, copy, dest, 8, ignore, emptyIsZero, failed);
  if (status != csSuccess && !ignore) return status;
  if (status == csSuccess) {
    const double value = Load<double>(dest);
    bool valid = std::isfinite(value) && value > -9.2e18 && value < 9.2e18;
    if (valid) {
      const int64_t ms = static_cast<int64_t>(std::trunc(value));
      valid = ms / MSecsPerDay >= 0 && ms % MSecsPerDay >= 0;
    }
    if (!valid) status = csInvalidDateTimeValue;
  }
  if (status != csSuccess && ignore) Store(dest, TDateTimeConverterHelpers::ZeroDateTimeValue);
  return status;
}

// dtSQLTimeStamp (16 bytes) or dtSQLTimeStampOffset (20 bytes), validated in a work record.
template <typename Copy>
TConvertStatus RawToTimeStamp(int64_t size, Copy&& copy, void* dest, bool ignore, bool emptyIsZero,
                              TConvertStatus failed, bool offset) {
  static_assert(sizeof(TSQLTimeStamp) == 16 && sizeof(TSQLTimeStampOffset) == 20);
  const int32_t width = offset ? 20 : 16;
  uint8_t work[20] = {};
  const TConvertStatus copied = CopyRaw(size, copy, work, width, ignore, emptyIsZero, failed);
  if (copied != csSuccess && !ignore) return copied;
  TConvertStatus checked;
  if (offset) {
    TSQLTimeStampOffset ts = Load<TSQLTimeStampOffset>(work);
    checked = TDateTimeConverterHelpers::ValidateSQLTimeStampOffset(ts);
    Store(work, ts);
  } else {
    TSQLTimeStamp ts = Load<TSQLTimeStamp>(work);
    checked = TDateTimeConverterHelpers::ValidateSQLTimeStamp(ts);
    Store(work, ts);
  }
  if (checked == csSuccess || ignore) std::memcpy(dest, work, static_cast<size_t>(width));
  return copied != csSuccess ? copied : checked;
}

// Every fixed-width destination by its field data type; false for any other type.
template <typename Copy>
TConvertStatus RawToFixed(Word destType, int64_t size, Copy&& copy, void* dest, bool ignore, bool emptyIsZero,
                          TConvertStatus failed) {
  switch (destType) {
    case dtBoolean:
      return RawToBoolean(size, copy, dest, ignore, emptyIsZero, failed);
    case dtDate:
      return RawToDateOrTime(size, copy, dest, ignore, emptyIsZero, failed, false);
    case dtTime:
      return RawToDateOrTime(size, copy, dest, ignore, emptyIsZero, failed, true);
    case dtDateTime:
      return RawToDateTime(size, copy, dest, ignore, emptyIsZero, failed);
    case dtSQLTimeStamp:
      return RawToTimeStamp(size, copy, dest, ignore, emptyIsZero, failed, false);
    case dtSQLTimeStampOffset:
      return RawToTimeStamp(size, copy, dest, ignore, emptyIsZero, failed, true);
    default:
      break;
  }
  int32_t width = 0;
  switch (destType) {
    case dtInt8:
    case dtUInt8:
      width = 1;
      break;
    case dtInt16:
    case dtUInt16:
      width = 2;
      break;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
      width = 4;
      break;
    case dtExtended:
      width = 10;
      break;
    case dtFMTBCD:
      width = 34;
      break;
    default:  // the 64-bit integers, dtFloat, dtCurrency, dtBCD
      width = 8;
      break;
  }
  return CopyRaw(size, copy, dest, width, ignore, emptyIsZero, failed);
}

}  // namespace kestro::convraw_detail

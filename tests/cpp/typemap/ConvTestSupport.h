// What the converter tests share: the row types of the generated decimal tables
// (ConvDecimalTables.inc), a decimal from text, and status names in failure messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

#include "platform/Bcd.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// gtest prints statuses by name.
inline void PrintTo(TConvertStatus status, std::ostream* os) {
  static const char* const names[] = {
      "csSuccess",           "csBinaryTruncated",      "csStringTruncated",     "csDataTruncated",
      "csFractionTruncated", "csInvalidBinaryValue",   "csInvalidBlobValue",    "csInvalidDataMapping",
      "csInvalidValueScale", "csValueOverflow",        "csValueOutOfRange",     "csInvalidBooleanValue",
      "csInvalidGUIDValue",  "csInvalidIntervalValue", "csInvalidDateTimeValue", "csInvalidSQLTimeStampValue",
      "csInvalidIntegerValue", "csInvalidNumericValue"};
  if (static_cast<size_t>(status) < std::size(names)) {
    *os << names[status];
  } else {
    *os << "status " << static_cast<int>(status);
  }
}

namespace convtest {

struct NormalizeRow {
  const char* value;
  int32_t precision, scale;
  bool ignore;
  TConvertStatus status;
  const char* storedText;  // nullptr: nothing stored
  int storedPrecision, storedPlaces;
};

struct BcdValueRow {
  const char* value;
  int32_t precision, scale;
  bool ignore;
  TConvertStatus status;
  bool stored;
  int64_t storedValue;
};

struct ScaledToIntRow {
  int64_t scaled;
  int destIndex;  // int8, uint8, int16, uint16, int32, uint32, int64, uint64
  bool ignore;
  TConvertStatus status;
  bool stored;
  uint64_t storedBits;
};

struct DecimalToIntRow {
  const char* value;
  int destIndex;
  bool ignore;
  bool raises;
  const char* message;
  TConvertStatus status;
  bool stored;
  uint64_t storedBits;
};

#include "ConvDecimalTables.inc"

// The widths of the integer destinations, in the order of the tables.
inline constexpr int kIntWidths[] = {1, 1, 2, 2, 4, 4, 8, 8};

// A record parsed from text with "." as the separator.
inline TBcd Dec(const char* text) {
  TFormatSettings settings = DefaultFormatSettings();
  settings.DecimalSeparator = '.';
  return StrToBcd(text, settings);
}

}  // namespace convtest
}  // namespace kestro

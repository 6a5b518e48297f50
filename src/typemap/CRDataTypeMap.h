// CRDataTypeMap: field data types, value conversion and the mapping of database types.
#pragma once

#include <cstddef>

#include "platform/Types.h"

namespace kestro {

// ==== Field data type codes ===============================================================
//
// A field data type is a 16-bit code naming how a value is held in a record buffer and in
// the buffers a value converter reads and writes. 0 names no data type. 40 and 41 are not
// value types. The record slot of each code is the record store's business (MemData).

constexpr Word dtUnknown = 0;
constexpr Word dtString = 1;
constexpr Word dtExtString = 2;
constexpr Word dtWideString = 3;
constexpr Word dtExtWideString = 4;
constexpr Word dtFixedChar = 5;
constexpr Word dtFixedWideChar = 6;
constexpr Word dtInt8 = 7;
constexpr Word dtInt16 = 8;
constexpr Word dtInt32 = 9;
constexpr Word dtInt64 = 10;
constexpr Word dtUInt8 = 11;
constexpr Word dtUInt16 = 12;
constexpr Word dtUInt32 = 13;
constexpr Word dtUInt64 = 14;
constexpr Word dtSingle = 15;
constexpr Word dtFloat = 16;
constexpr Word dtExtended = 17;
constexpr Word dtCurrency = 18;
constexpr Word dtBCD = 19;
constexpr Word dtFMTBCD = 20;
constexpr Word dtDate = 21;
constexpr Word dtTime = 22;
constexpr Word dtDateTime = 23;
constexpr Word dtSQLTimeStamp = 24;
constexpr Word dtSQLTimeStampOffset = 25;
constexpr Word dtBoolean = 26;
constexpr Word dtBytes = 27;
constexpr Word dtVarBytes = 28;
constexpr Word dtExtBytes = 29;
constexpr Word dtExtVarBytes = 30;
constexpr Word dtBlob = 31;
constexpr Word dtMemo = 32;
constexpr Word dtWideMemo = 33;
constexpr Word dtVariant = 34;
// Structured values: 35 and 38 are described by named attributes, 37 is an array.
constexpr Word dtObject = 35;
constexpr Word dtReference = 36;
constexpr Word dtArray = 37;
constexpr Word dtTable = 38;
constexpr Word dtGuid = 39;
// Vectors: dense 42 to 48, sparse 49 to 54, by element type.
constexpr Word dtVectorVariant = 42;
constexpr Word dtVectorFloat16 = 43;
constexpr Word dtVectorFloat32 = 44;
constexpr Word dtVectorFloat64 = 45;
constexpr Word dtVectorInt8 = 46;
constexpr Word dtVectorUInt8 = 47;
constexpr Word dtVectorBit = 48;
constexpr Word dtSparseVectorVariant = 49;
constexpr Word dtSparseVectorFloat16 = 50;
constexpr Word dtSparseVectorFloat32 = 51;
constexpr Word dtSparseVectorFloat64 = 52;
constexpr Word dtSparseVectorInt8 = 53;
constexpr Word dtSparseVectorUInt8 = 54;
// The Python module's time-of-day values (12 and 16 bytes).
constexpr Word dtPythonTime = 251;
constexpr Word dtPythonTimeStamp = 252;

// The codes are shared by the record layout, the converters, the Firebird record set and
// the Python module, and some are written into buffers: a code must never move. Each
// entry pairs a constant with the number it must keep.
namespace datatypecodes_detail {
struct TCodeEntry {
  Word Code;
  int Expected;
};
inline constexpr TCodeEntry Table[] = {
    {dtUnknown, 0},
    {dtString, 1},           {dtExtString, 2},       {dtWideString, 3},
    {dtExtWideString, 4},    {dtFixedChar, 5},       {dtFixedWideChar, 6},
    {dtInt8, 7},             {dtInt16, 8},           {dtInt32, 9},
    {dtInt64, 10},           {dtUInt8, 11},          {dtUInt16, 12},
    {dtUInt32, 13},          {dtUInt64, 14},         {dtSingle, 15},
    {dtFloat, 16},           {dtExtended, 17},       {dtCurrency, 18},
    {dtBCD, 19},             {dtFMTBCD, 20},         {dtDate, 21},
    {dtTime, 22},            {dtDateTime, 23},       {dtSQLTimeStamp, 24},
    {dtSQLTimeStampOffset, 25}, {dtBoolean, 26},     {dtBytes, 27},
    {dtVarBytes, 28},        {dtExtBytes, 29},       {dtExtVarBytes, 30},
    {dtBlob, 31},            {dtMemo, 32},           {dtWideMemo, 33},
    {dtVariant, 34},         {dtObject, 35},         {dtReference, 36},
    {dtArray, 37},           {dtTable, 38},          {dtGuid, 39},
    {dtVectorVariant, 42},   {dtVectorFloat16, 43},  {dtVectorFloat32, 44},
    {dtVectorFloat64, 45},   {dtVectorInt8, 46},     {dtVectorUInt8, 47},
    {dtVectorBit, 48},       {dtSparseVectorVariant, 49}, {dtSparseVectorFloat16, 50},
    {dtSparseVectorFloat32, 51}, {dtSparseVectorFloat64, 52}, {dtSparseVectorInt8, 53},
    {dtSparseVectorUInt8, 54},
    {dtPythonTime, 251},     {dtPythonTimeStamp, 252},
};

constexpr bool AllCodesKeepTheirNumbers() {
  for (const TCodeEntry& e : Table)
    if (e.Code != e.Expected) return false;
  return true;
}

constexpr bool CodesAscendWithoutGapsWhereDefined() {
  // 0 to 39 and 42 to 54 without a hole, then the two Python codes.
  int next = 0;
  for (const TCodeEntry& e : Table) {
    if (e.Code == 42 && next == 40) next = 42;
    if (e.Code == 251 && next == 55) next = 251;
    if (e.Code != next) return false;
    ++next;
  }
  return next == 253;
}
}  // namespace datatypecodes_detail

static_assert(datatypecodes_detail::AllCodesKeepTheirNumbers(), "a field data type code moved");
static_assert(datatypecodes_detail::CodesAscendWithoutGapsWhereDefined(),
              "the field data type codes are not the closed set 0-39, 42-54, 251, 252");

}  // namespace kestro

// MemData, value comparison: the compare options and the string and byte comparers on
// which field value comparison, sorting and key matching rest.
//
// Every comparer orders A (the value) against B (the field value): -1, 0 or 1.
//   coOrdinalCompare   unsigned bytes or 16-bit units, the shorter text first
//   coCaseInsensitive  the platform's case folding (agreeing with ASCII folding)
//   otherwise          the platform's comparison respecting case
// The partial forms (CompareAnsiValues, CompareWideValues, CompareBinValues):
//   coPartialCompare   0 when A occurs in B, else 1 (an empty 8-bit A occurs nowhere;
//                      an empty byte value occurs everywhere)
//   coPartialKey       A against the start of B; 1 when B is shorter than A. An empty
//                      8-bit A matches only an empty B, an empty UTF-16 A matches every B.
//
// Field value comparison (TData::InternalCompareFieldValue and its wrappers, declared in
// MemDataStore.h and implemented in MemDataCompareFields.cpp) orders a value against a
// field of a record by the value's data type:
//   texts                the 8-bit or UTF-16 text path: the field's text in that width
//                        (numbers, dates and time stamps as their texts under the default
//                        format settings) against the value text by CompareAnsiValues or
//                        CompareWideValues; decimal and GUID fields ignore case
//   integers             by value (dtUInt64 unsigned)
//   dtSingle, dtFloat    exactly; against a date field under DateTimeTolerance
//   dtBCD                the stored 64-bit integers
//   dtFMTBCD             by numeric value
//   dates, times         under DateTimeTolerance
//   SQL time stamps      CompareSQLTimeStamp / CompareSQLTimeStampOffset (the offset form
//                        passes on the signed difference: use only the sign)
//   dtBoolean            the first byte: zero is False, anything else True; True after
//   bytes                CompareBinValues; a dtBytes value first drops trailing zero bytes
//                        of the longer side, down to the other side's length
//   dtVariant            byte arrays by count then bytes, numbers by value, texts by
//                        CompareAnsiValues, everything else by variant type code
//   blobs                their text against the field through the text paths
//   vectors              TCRVector::Compare
// A pointer kept in a slot (the heap strings and bytes, variants, blobs, vectors) that is
// nil counts as the empty value.
#pragma once

#include <cstdint>
#include <string_view>

#include "dataaccess/CRVector.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

enum TCompareOption : uint8_t {
  coCaseInsensitive = 0,
  coPartialKey = 1,
  coPartialCompare = 2,
  coOrdinalCompare = 3,
  coInvertNullOrder = 4,
};

// A set of compare options: bit n stands for option n.
using TCompareOptions = uint8_t;

constexpr TCompareOptions CompareOptionBit(TCompareOption o) { return static_cast<TCompareOptions>(1u << o); }
constexpr bool HasCompareOption(TCompareOptions set, TCompareOption o) { return (set & CompareOptionBit(o)) != 0; }

enum TSortType : uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };

// Tolerances of the numeric comparisons: values closer than this are equal. 0 is exact.
constexpr double DateTimeTolerance = 1.15e-8;  // days: about one millisecond
constexpr double SingleTolerance = 0.0;
constexpr double DoubleTolerance = 0.0;

class TFieldDesc;

// One column of a local sort order; TData::GetSortOptions turns its SortType into
// compare options.
class TSortColumn : public TObject {
  KESTRO_CLASS(TSortColumn, TObject)
 public:
  TSortColumn() = default;
  explicit TSortColumn(TFieldDesc* field) : FieldDesc(field) {}

  TFieldDesc* FieldDesc = nullptr;  // not owned
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
};

// The record store's own vector value: a vector that holds no server-side resource, so
// Disconnect does nothing.
class TInternalVector : public TCRVector {
  KESTRO_CLASS(TInternalVector, TCRVector)
 public:
  using TCRVector::TCRVector;
  void Disconnect() override {}
};

// A nil pointer counts as the empty text.
int CompareAnsiZ(const char* a, const char* b, TCompareOptions options);
int CompareAnsiStrings(std::string_view a, std::string_view b, TCompareOptions options);
int CompareWideStrings(std::u16string_view a, std::u16string_view b, TCompareOptions options);
// A against the first Length(A) characters of B.
int CompareWidePrefix(std::u16string_view a, std::u16string_view b, TCompareOptions options);
int CompareAnsiValues(std::string_view a, std::string_view b, TCompareOptions options);
int CompareWideValues(std::u16string_view a, std::u16string_view b, TCompareOptions options);
int CompareBinValues(const void* a, int32_t lenA, const void* b, int32_t lenB, TCompareOptions options);

}  // namespace kestro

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
#pragma once

#include <cstdint>
#include <string_view>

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

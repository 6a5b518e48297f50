// MemData, value comparison: the string and byte comparers.
#include "dataaccess/MemDataCompare.h"

#include <algorithm>
#include <cstring>

#include "core/CRMemoryUtils.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

template <typename C>
int CompareOrdinal(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  using U = std::make_unsigned_t<C>;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const U x = static_cast<U>(a[i]), y = static_cast<U>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

int CompareAnsiZ(const char* a, const char* b, TCompareOptions options) {
  if (HasCompareOption(options, coOrdinalCompare)) {
    return CompareOrdinal<char>(a != nullptr ? a : "", b != nullptr ? b : "");
  }
  if (HasCompareOption(options, coCaseInsensitive)) return Sign(AnsiStrIComp(a, b));
  return Sign(AnsiStrComp(a, b));
}

int CompareAnsiStrings(std::string_view a, std::string_view b, TCompareOptions options) {
  if (HasCompareOption(options, coOrdinalCompare)) return CompareOrdinal(a, b);
  if (HasCompareOption(options, coCaseInsensitive)) return Sign(AnsiCompareText(a, b));
  return Sign(AnsiCompareStr(a, b));
}

int CompareWideStrings(std::u16string_view a, std::u16string_view b, TCompareOptions options) {
  if (HasCompareOption(options, coOrdinalCompare)) return CompareOrdinal(a, b);
  if (HasCompareOption(options, coCaseInsensitive)) return Sign(CompareWideText(a, b));
  return Sign(CompareWideStr(a, b));
}

int CompareWidePrefix(std::u16string_view a, std::u16string_view b, TCompareOptions options) {
  const std::u16string_view head = b.substr(0, a.size());
  if (HasCompareOption(options, coOrdinalCompare)) return CompareWideStrings(a, head, options);
  // The counted compare stops at a zero: pass terminated copies.
  const WideString za(a), zb(head);
  const auto count = static_cast<int32_t>(a.size());
  if (HasCompareOption(options, coCaseInsensitive)) return Sign(StrLICompW(za.c_str(), zb.c_str(), count));
  return Sign(StrLCompW(za.c_str(), zb.c_str(), count));
}

int CompareAnsiValues(std::string_view a, std::string_view b, TCompareOptions options) {
  if (HasCompareOption(options, coPartialCompare)) {
    if (a.empty()) return 1;
    if (HasCompareOption(options, coCaseInsensitive)) {
      return AnsiUpperCase(b).find(AnsiUpperCase(a)) != AnsiString::npos ? 0 : 1;
    }
    return b.find(a) != std::string_view::npos ? 0 : 1;
  }
  if (HasCompareOption(options, coPartialKey)) {
    const size_t la = a.empty() ? b.size() : a.size();
    if (b.size() < la) return 1;
    return CompareAnsiStrings(a, b.substr(0, la), options);
  }
  return CompareAnsiStrings(a, b, options);
}

int CompareWideValues(std::u16string_view a, std::u16string_view b, TCompareOptions options) {
  if (HasCompareOption(options, coPartialCompare)) {
    if (a.empty()) return 1;
    if (HasCompareOption(options, coCaseInsensitive)) {
      return WideUpperCase(b).find(WideUpperCase(a)) != WideString::npos ? 0 : 1;
    }
    return b.find(a) != std::u16string_view::npos ? 0 : 1;
  }
  if (HasCompareOption(options, coPartialKey)) {
    if (b.size() < a.size()) return 1;
    return CompareWidePrefix(a, b, options);
  }
  return CompareWideStrings(a, b, options);
}

int CompareBinValues(const void* a, int32_t lenA, const void* b, int32_t lenB, TCompareOptions options) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  if (lenA < 0) lenA = 0;
  if (lenB < 0) lenB = 0;
  if (HasCompareOption(options, coPartialCompare)) {
    if (lenA > lenB) return 1;
    if (lenA == 0) return 0;
    for (int32_t start = 0; start <= lenB - lenA; ++start) {
      if (std::memcmp(pa, pb + start, static_cast<size_t>(lenA)) == 0) return 0;
    }
    return 1;
  }
  if (HasCompareOption(options, coPartialKey)) {
    if (lenA > lenB) return 1;
    return lenA == 0 ? 0 : Sign(std::memcmp(pa, pb, static_cast<size_t>(lenA)));
  }
  const int32_t n = std::min(lenA, lenB);
  if (n > 0) {
    const int r = std::memcmp(pa, pb, static_cast<size_t>(n));
    if (r != 0) return Sign(r);
  }
  return lenA == lenB ? 0 : (lenA < lenB ? -1 : 1);
}

}  // namespace kestro

// Narrowing of lengths and counts to smaller integer fields (the 16-bit length fields of
// the client's structures and parameter buffers, 16-bit record lengths): never by a bare
// cast. CheckedNarrow raises when the value does not fit; ClampNarrow limits it.
#pragma once

#include <limits>
#include <string_view>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace kestro {

// Raises ERangeError "<what> <value> is out of range (<min>..<max>)".
[[noreturn]] void RaiseNarrowError(std::string_view what, long long value, long long min, long long max);

// The value as To; ERangeError (naming what) when To cannot hold it.
template <class To, class From>
To CheckedNarrow(From value, std::string_view what) {
  if (!std::in_range<To>(value)) {
    RaiseNarrowError(what, static_cast<long long>(value), static_cast<long long>(std::numeric_limits<To>::min()),
                     static_cast<long long>(std::numeric_limits<To>::max()));
  }
  return static_cast<To>(value);
}

// The value limited to the range of To.
template <class To, class From>
constexpr To ClampNarrow(From value) {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

}  // namespace kestro

/*
 * Throws the range error for a failed narrowing, naming the field, its value and the permitted
 * bounds.
 */
#include "platform/Narrow.h"

#include <string>

namespace kestro {

void RaiseNarrowError(std::string_view what, long long value, long long min, long long max) {
  throw ERangeError(std::string(what) + " " + std::to_string(value) + " is out of range (" + std::to_string(min) +
                    ".." + std::to_string(max) + ")");
}

}  // namespace kestro

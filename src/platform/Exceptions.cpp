#include "platform/Exceptions.h"

#include <string>

namespace kestro {

EAssertionFailed::EAssertionFailed(AnsiString text, AnsiString unitName, int line)
    : Exception(text + " (" + unitName + ", line " + std::to_string(line) + ")"),
      text_(std::move(text)),
      unit_(std::move(unitName)),
      line_(line) {}

void RaiseAssertion(const char* unitName, int line, const char* text) {
  throw EAssertionFailed(text, unitName, line);
}

void RaiseListIndexError(long long index) {
  throw EListError("List index (" + std::to_string(index) + ") out of bounds");
}

void RaiseAbstractError() { throw EAbstractError("Abstract Error"); }

void RaiseOutOfMemory() { throw EOutOfMemory(); }

}  // namespace kestro

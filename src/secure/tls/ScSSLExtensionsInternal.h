// What the extension units share: reading within a length and writing a length in front
// of what follows it.
#pragma once

#include <cstdint>

#include "platform/Persistent.h"
#include "secure/tls/ScSSLMessages.h"

namespace kestro::extensions_detail {

// Exception "List index out of bounds (<index>)".
[[noreturn]] void RaiseIndexError(int32_t index);

// Copies the fields of source into a destination of its class (or a derived one) with
// copy(destination); any other destination gets the inherited assign error.
template <class T, class F>
void AssignSame(const T& source, TPersistent* dest, F&& copy) {
  if (T* target = dynamic_cast<T*>(dest)) {
    copy(*target);
    return;
  }
  source.TPersistent::AssignTo(dest);
}

// A count byte and that many codes, as a set (bit n for code n) of the codes up to
// maxCode; other codes are ignored. Empty data gives the empty set.
uint8_t ReadCodeSet(THandshakeMessage& message, uint8_t maxCode);

// For its lifetime the message reads only the next count bytes (seInvalidMessage when
// fewer are left); then reading goes on after them.
class TReadLimit {
 public:
  TReadLimit(THandshakeMessage& message, int32_t count);
  ~TReadLimit();
  TReadLimit(const TReadLimit&) = delete;
  TReadLimit& operator=(const TReadLimit&) = delete;

 private:
  THandshakeMessage& message_;
  int32_t previous_;
};

// A length prefix of 1, 2 or 3 bytes reserved at construction; Finish writes the number of
// bytes written since (seInvalidInputArgs when the prefix cannot hold it).
class TVectorLength {
 public:
  TVectorLength(THandshakeMessage& message, int32_t size);
  void Finish();

 private:
  THandshakeMessage& message_;
  int32_t size_;
  int32_t position_;
};

}  // namespace kestro::extensions_detail

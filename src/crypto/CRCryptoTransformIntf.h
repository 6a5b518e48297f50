// Interfaces through which digests (and later ciphers) are held by reference count.
#pragma once

#include <cstdint>

#include "platform/Interfaces.h"
#include "platform/Types.h"

namespace kestro {

// A digest held by reference count: the last Release frees it.
class IHashTransform : public virtual IInterface {
 public:
  // The digest of the whole array; the object is ready for the next message afterwards.
  virtual TBytes ComputeHash(const TBytes& buffer) = 0;
  // The same over count bytes of buffer starting at offset.
  virtual TBytes ComputeHashRange(const TBytes& buffer, int32_t offset, int32_t count) = 0;
  // The length in bytes of the digests this object produces.
  virtual int32_t GetHashSize() = 0;
};

}  // namespace kestro

// Interfaces through which digests and ciphers are held by reference count.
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

enum TCipherMode : uint8_t { cmECB = 0, cmCBC = 1, cmCTR = 2, cmGCM = 3 };

// A cipher held through its transform: the in-place block calls of the
// encryptor or decryptor it was created as, and the IV, counter and tag calls.
class ICryptoTransform : public virtual IInterface {
 public:
  // Transforms count bytes of buffer at offset in place.
  virtual void TransformBlock(TBytes& buffer, int32_t offset, int32_t count) = 0;
  // Copies count bytes of input to output and transforms them there; answers count.
  virtual int32_t TransformBlock(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                                 int32_t outputOffset) = 0;
  // The same as the in-place TransformBlock.
  virtual void TransformFinalBlock(TBytes& buffer, int32_t offset, int32_t count) = 0;
  virtual void SetIVRange(const void* buffer, int32_t offset, int32_t count) = 0;
  virtual void IncrementCounter() = 0;
  virtual void IncrementInvocationCounter() = 0;
  virtual TBytes ComputeTag(const void* buffer, int32_t offset, int32_t count) = 0;
  virtual void SetAAD(const TBytes& data) = 0;
  virtual void SetAADRange(const void* buffer, int32_t offset, int32_t count) = 0;
  virtual void SetTag(const void* buffer, int32_t offset, int32_t count) = 0;
  virtual TCipherMode GetMode() = 0;
  virtual void SetMode(TCipherMode mode) = 0;
  virtual TBytes GetTag() = 0;
  virtual int32_t GetIVSize() = 0;
};

}  // namespace kestro

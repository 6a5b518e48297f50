// The abstract message digest.
//
// A digest class supplies HashCore (absorb bytes), HashFinal (pad and finish),
// Initialize (reset) and its size; this base turns them into whole-message calls
// (ComputeHash) and streaming calls (TransformBlock ... TransformFinalBlock).
//
// Ownership: a digest object is either owned outright (std::unique_ptr, never an
// interface reference taken) or held by reference count through IntfPtr, in
// which case the last Release frees it. It is used by one thread at a time.
//
// Class references: THashAlgorithmClass is a `const THashAlgorithmMeta*`; its
// HashSize() is the class's digest length and Create() the virtual constructor.
#pragma once

#include <cstdint>

#include "crypto/CRCryptoTransformIntf.h"
#include "platform/Classes.h"
#include "platform/Interfaces.h"
#include "platform/Types.h"

namespace kestro {

class THashAlgorithm;

struct THashAlgorithmMeta : TClass {
  using TClass::TClass;
  // The digest length in bytes of the class (0 in the abstract base).
  virtual int32_t HashSize() const { return 0; }
  // A new, initialised digest object owned by the caller (nullptr for an abstract class).
  THashAlgorithm* Create() const;
};

using THashAlgorithmClass = const THashAlgorithmMeta*;

// The meta class of a digest class whose length is fixed at N bytes.
template <int32_t N>
struct THashSizeMeta : THashAlgorithmMeta {
  using THashAlgorithmMeta::THashAlgorithmMeta;
  int32_t HashSize() const override { return N; }
};

class THashAlgorithm : public TInterfacedObject, public IHashTransform {
  KESTRO_CLASS_META(THashAlgorithm, TInterfacedObject, THashAlgorithmMeta)
 public:
  THashAlgorithm() = default;
  ~THashAlgorithm() override = default;
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  // --- What a digest class supplies ---
  // Absorbs count bytes of data starting at offset; a null buffer or a count
  // below 1 is ignored.
  virtual void HashCore(const uint8_t* data, int32_t offset, int32_t count) = 0;
  // Pads and finishes the message; answers a new array of GetHashSize() bytes.
  // Does not reset the object.
  virtual TBytes HashFinal() = 0;
  // The digest length in bytes; the class's HashSize unless a class says otherwise.
  int32_t GetHashSize() override;
  // Resets the object for a new message.
  virtual void Initialize() = 0;

  // --- Whole messages ---
  // HashCore over the array, Hash := HashFinal, Initialize; answers a copy of Hash.
  TBytes ComputeHash(const TBytes& buffer) override;
  TBytes ComputeHashRange(const TBytes& buffer, int32_t offset, int32_t count) override;

  // --- Streaming ---
  // Absorbs count bytes of input at inputOffset and copies them to output at
  // outputOffset, unless output is the same buffer at the same offset (or null);
  // answers count.
  int32_t TransformBlock(const uint8_t* input, int32_t inputOffset, int32_t count, uint8_t* output,
                         int32_t outputOffset);
  int32_t TransformBlock(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                         int32_t outputOffset);
  // Absorbs the last count bytes (0 allowed) and finishes: Hash := HashFinal.
  // Does not call Initialize: call it before feeding the next message.
  void TransformFinalBlock(const TBytes& input, int32_t offset, int32_t count);
  void TransformFinalBlockPtr(const void* data, int32_t count);
  // Absorbs count bytes of data at offset.
  void Update(const TBytes& data, int32_t offset, int32_t count);

  // The digest of the last message finished (empty until then).
  const TBytes& Hash() const { return hash_; }
  // 1 while a message is being fed through Update or TransformBlock, else 0.
  int32_t State() const { return state_; }

 private:
  void Feed(const uint8_t* data, size_t count);

  TBytes hash_;
  int32_t state_ = 0;
};

}  // namespace kestro

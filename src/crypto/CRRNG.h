// The random generators.
//
// TScRandomLFSR is a 128-bit byte-oriented linear feedback shift register whose
// output passes through Blowfish in CBC mode, restarted from the same IV at
// every call; the Blowfish key and IV come from the operating system's
// generator when the object is made, and the register is seeded from the
// clock. Its base TScRandom is the seeding and output protocol with a simpler
// 32-bit word-state generator. Both lock themselves: one instance may serve
// any number of threads. They are not claimed to be cryptographically strong.
//
// The unit keeps one TScRandomLFSR as a global IScRandom (GlobalRandom()),
// created at load and released at unload.
//
// Ownership: a generator is owned outright or held by reference count (the
// last Release frees it).
#pragma once

#include <cstdint>

#include "crypto/CRCipher.h"
#include "platform/Interfaces.h"
#include "platform/Streams.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

class IScRandom : public virtual IInterface {
 public:
  // Seeds with the whole array.
  virtual void Randomize(const TBytes& data) = 0;
  // Fills count bytes of buffer from offset.
  virtual void Random(TBytes& buffer, int32_t offset, int32_t count) = 0;
  // Fills count bytes at address.
  virtual void Random(void* address, int32_t count) = 0;
};

class TScRandom : public TInterfacedObject, public IScRandom {
  KESTRO_CLASS(TScRandom, TInterfacedObject)
 public:
  TScRandom();
  ~TScRandom() override;
  TScRandom(const TScRandom&) = delete;
  TScRandom& operator=(const TScRandom&) = delete;

  // Sets the generator up (the base: a 32-bit register).
  virtual void Reset();
  // count > 0 with data: seeds from count bytes at data + offset; count < 0:
  // from the clock; otherwise the fixed starting state. The new state is
  // whitened by the cipher.
  virtual void Seed(const void* data, int32_t offset, int32_t count);
  // Writes count random bytes at address.
  virtual void RandomBuffer(void* address, int32_t count);
  // Seeds with the whole content of the stream (read from its start).
  void Randomize(TStream& stream);

  void Randomize(const TBytes& data) override;
  void Random(TBytes& buffer, int32_t offset, int32_t count) override;
  void Random(void* address, int32_t count) override;

  // The number of bytes produced so far (wraps at 2^32).
  uint32_t OutputCount() const;
  // The register length in bits.
  int32_t RegisterSize() const { return register_size_; }

 protected:
  struct TNoStart {};
  // Builds the common parts without Reset and seeding (for derived classes,
  // which call Start from their own constructor).
  explicit TScRandom(TNoStart);
  void Start();
  // Milliseconds since 1970, cut to 32 bits.
  static uint32_t Clock();

  TCipher_Blowfish& Cipher() { return cipher_; }
  TCriticalSection& Lock() { return lock_; }

  uint32_t output_count_ = 0;
  int32_t register_size_ = 0;
  uint32_t seed_word_ = 0;

 private:
  uint32_t word_state_ = 0;
  TCipher_Blowfish cipher_;
  mutable TCriticalSection lock_;
};

class TScRandomLFSR : public TScRandom {
  KESTRO_CLASS(TScRandomLFSR, TScRandom)
 public:
  TScRandomLFSR();
  ~TScRandomLFSR() override;

  void Reset() override;
  void Seed(const void* data, int32_t offset, int32_t count) override;
  void RandomBuffer(void* address, int32_t count) override;

 protected:
  // The register area: the first RegisterSize / 8 bytes are the register.
  static constexpr int32_t AreaSize = 256;
  const uint8_t* RegisterArea() const { return area_; }

 private:
  void Step(uint8_t* destination, int32_t count);

  int32_t position_ = 0;
  int32_t byte_mask_ = 0;
  uint16_t table_[256] = {};
  uint8_t area_[AreaSize] = {};
};

// The unit's generator (nullptr before load and after unload).
IScRandom* GlobalRandom();

}  // namespace kestro

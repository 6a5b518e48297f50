// The Argon2 password hash, version 0x13, in its variants Argon2d, Argon2i and Argon2id.
// All lanes are filled in the calling thread; DegreeOfParallelism shapes the memory and
// the result, not the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Classes.h"
#include "platform/Interfaces.h"
#include "platform/Types.h"

namespace kestro {

// A block: 128 64-bit words (1024 bytes).
using TArgon2Block = std::array<uint64_t, 128>;
// The block memory: one contiguous array of blocks per lane.
using TArgon2Lanes = std::vector<std::vector<TArgon2Block>>;

// The source of the 64-bit value J that picks a reference block.
class IArgon2PseudoRands : public virtual IInterface {
 public:
  // j: the position within the segment; previous: the index of the previous block.
  virtual uint64_t GetPseudoRand(int32_t j, int32_t lane, int32_t previous) = 0;
};

class TArgon2 : public TObject {
  KESTRO_CLASS(TArgon2, TObject)
 public:
  explicit TArgon2(int32_t hashLength);
  ~TArgon2() override;

  const TBytes& AssociatedData() const { return associated_data_; }
  void SetAssociatedData(const TBytes& value) { associated_data_ = value; }
  const TBytes& Salt() const { return salt_; }
  void SetSalt(const TBytes& value) { salt_ = value; }
  const TBytes& Secret() const { return secret_; }
  void SetSecret(const TBytes& value);
  int32_t DegreeOfParallelism() const { return degree_of_parallelism_; }
  void SetDegreeOfParallelism(int32_t value) { degree_of_parallelism_ = value; }
  // Memory in KiB; after Hash, the count rounded down to a multiple of 4 blocks per lane.
  int32_t MemorySize() const { return memory_size_; }
  void SetMemorySize(int32_t value) { memory_size_ = value; }
  int32_t Iterations() const { return iterations_; }
  void SetIterations(int32_t value) { iterations_ = value; }
  int32_t HashLength() const { return hash_length_; }

  // Validates the parameters (InvalidOperationException) and answers the HashLength-byte tag.
  TBytes Hash(const TBytes& password);

  // The compression function G: result := G(x, y), or result ^= G(x, y) with xorInto.
  static void Compress(const TArgon2Block& x, const TArgon2Block& y, TArgon2Block& result, bool xorInto);

 protected:
  // y of the parameter block: 0 Argon2d, 1 Argon2i, 2 Argon2id.
  virtual int32_t GetArgon2Type() const = 0;
  virtual IntfPtr<IArgon2PseudoRands> CreatePseudoRands(const TArgon2Lanes& lanes, int32_t segmentLength,
                                                        int32_t pass, int32_t lane, int32_t slice) = 0;

 private:
  void Validate() const;
  void WipeLanes();

  TBytes associated_data_;
  TBytes salt_;
  TBytes secret_;
  int32_t degree_of_parallelism_ = 0;
  int32_t memory_size_ = 0;
  int32_t iterations_ = 0;
  int32_t hash_length_;
  TArgon2Lanes lanes_;
};

// Data-dependent addressing: J is the first word of the previous block.
class TPseudoRandsArgon2d : public TInterfacedObject, public IArgon2PseudoRands {
  KESTRO_CLASS(TPseudoRandsArgon2d, TInterfacedObject)
 public:
  explicit TPseudoRandsArgon2d(const TArgon2Lanes& lanes) : lanes_(lanes) {}
  uint64_t GetPseudoRand(int32_t j, int32_t lane, int32_t previous) override;

 private:
  const TArgon2Lanes& lanes_;
};

// Data-independent addressing: the values of the whole segment, made from address blocks
// when the source is created.
class TPseudoRandsArgon2i : public TInterfacedObject, public IArgon2PseudoRands {
  KESTRO_CLASS(TPseudoRandsArgon2i, TInterfacedObject)
 public:
  TPseudoRandsArgon2i(int32_t segmentLength, int32_t pass, int32_t lane, int32_t slice, int32_t memoryBlocks,
                      int32_t iterations, int32_t type);
  uint64_t GetPseudoRand(int32_t j, int32_t lane, int32_t previous) override;

 private:
  std::vector<uint64_t> values_;
};

class TArgon2d : public TArgon2 {
  KESTRO_CLASS(TArgon2d, TArgon2)
 public:
  using TArgon2::TArgon2;

 protected:
  int32_t GetArgon2Type() const override { return 0; }
  IntfPtr<IArgon2PseudoRands> CreatePseudoRands(const TArgon2Lanes& lanes, int32_t segmentLength, int32_t pass,
                                                int32_t lane, int32_t slice) override;
};

class TArgon2i : public TArgon2 {
  KESTRO_CLASS(TArgon2i, TArgon2)
 public:
  using TArgon2::TArgon2;

 protected:
  int32_t GetArgon2Type() const override { return 1; }
  IntfPtr<IArgon2PseudoRands> CreatePseudoRands(const TArgon2Lanes& lanes, int32_t segmentLength, int32_t pass,
                                                int32_t lane, int32_t slice) override;
};

// Argon2i addressing in the first half of the first pass, Argon2d addressing after it.
class TArgon2id : public TArgon2i {
  KESTRO_CLASS(TArgon2id, TArgon2i)
 public:
  using TArgon2i::TArgon2i;

 protected:
  int32_t GetArgon2Type() const override { return 2; }
  IntfPtr<IArgon2PseudoRands> CreatePseudoRands(const TArgon2Lanes& lanes, int32_t segmentLength, int32_t pass,
                                                int32_t lane, int32_t slice) override;
};

}  // namespace kestro

/*
 * Produces pseudo-random bytes from a seeded state and passes them through a cipher before the
 * caller sees them. TScRandom carries a 32-bit word from call to call, and TScRandomLFSR uses a
 * 128-bit feedback register instead, stepped a byte at a time through a table. Start runs Reset
 * before Seed, because Reset sets the register size and table that the register code depends on.
 * Seeding and output hold the object's lock while they change the state. One shared TScRandomLFSR
 * lives between InitializeRandom and FinalizeRandom and is reached through GlobalRandom.
 */
#include "crypto/CRRNG.h"

#include <cstring>
#include <iterator>
#include <sys/time.h>

#include "crypto/CRBitUtils.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Register sizes in bits with their feedback value, sorted by size. The
// feedback value with its bits reversed is p(x); x^size + p(x) is a primitive
// polynomial, so a non-zero register runs through 2^size - 1 states.
struct TLFSRParameters {
  uint16_t Bits;
  uint8_t Feedback;
};
constexpr TLFSRParameters kLFSRTable[] = {{32, 0xF5}, {64, 0xD8}, {128, 0xE1}};
constexpr int kLFSR128 = 2;
constexpr int32_t kGeneratorBits = 128;

// The fixed starting point of every seeding.
constexpr uint32_t kSeedWord = 0x9E3779B9;

// Bit 0 moves to bit 7 and so on: 0xE1 (11100001) becomes 0x87 (10000111), which stands for x^7 +
// x^2 + x + 1.
constexpr uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// TScRandom

TScRandom::TScRandom(TNoStart) : seed_word_(kSeedWord) {
  // Start is left to the caller: a call from a base constructor never reaches an override, so
  // TScRandomLFSR has to run it from its own constructor.
  cipher_.GenerateKey();
  cipher_.GenerateIV();
}

TScRandom::TScRandom() : TScRandom(TNoStart{}) { Start(); }

TScRandom::~TScRandom() {
  TScRandom::Seed(nullptr, 0, 0);
  SecureZero(&word_state_, sizeof(word_state_));
}

void TScRandom::Start() {
  Reset();
  Seed(nullptr, 0, -1);
}

uint32_t TScRandom::Clock() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000);
}

void TScRandom::Reset() { register_size_ = 32; }

// A positive count seeds from data, a negative one from the clock, and 0 or a null pointer from
// seed_word_.
void TScRandom::Seed(const void* data, int32_t offset, int32_t count) {
  TLock guard(lock_);
  if (count > 0 && data != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(data) + offset;
    uint32_t sum = 0;
    // Folds the input into four byte columns with wrapping addition: 01 02 03 04 05 gives
    // 0x04030201 + 0x05 = 0x04030206.
    for (int32_t i = 0; i < count; ++i) sum += static_cast<uint32_t>(p[i]) << (8 * (i % 4));
    word_state_ = sum;
  } else if (count < 0) {
    word_state_ = Clock() + output_count_ + 1;
  } else {
    word_state_ = seed_word_;
  }
  cipher_.EncryptInPlace(&word_state_, sizeof(word_state_));
}

void TScRandom::RandomBuffer(void* address, int32_t count) {
  if (address == nullptr || count < 1) return;
  // MixBytes works on the buffer's contents, so clearing it keeps the caller's old bytes out of
  // the output and the state.
  std::memset(address, 0, static_cast<size_t>(count));
  TLock guard(lock_);
  word_state_ = MixBytes(word_state_, address, count);
  output_count_ += static_cast<uint32_t>(count);
  cipher_.EncryptInPlace(address, count);
}

void TScRandom::Randomize(const TBytes& data) { Seed(data.data(), 0, static_cast<int32_t>(data.size())); }

void TScRandom::Randomize(TStream& stream) {
  // The whole stream is used, wherever it stood before. The temporary copy is wiped after seeding.
  stream.SetPosition(0);
  TBytes data(static_cast<size_t>(stream.GetSize()));
  if (!data.empty()) stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  Randomize(data);
  SecureZero(data.data(), data.size());
}

void TScRandom::Random(TBytes& buffer, int32_t offset, int32_t count) {
  if (count < 1) return;
  // The sign is tested before the cast, which would turn a negative offset huge. In a 16-byte
  // buffer, offset 12 allows a count of 4 but not 5.
  if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    throw EArgumentError("Buffer offset and count are out of range");
  RandomBuffer(buffer.data() + offset, count);
}

void TScRandom::Random(void* address, int32_t count) { RandomBuffer(address, count); }

uint32_t TScRandom::OutputCount() const {
  TLock guard(lock_);
  return output_count_;
}

// ---------------------------------------------------------------------------
// TScRandomLFSR

TScRandomLFSR::TScRandomLFSR() : TScRandom(TNoStart{}) { Start(); }

TScRandomLFSR::~TScRandomLFSR() {
  // The base part, cipher included, is destroyed only after this body, so Seed can still use it.
  TScRandomLFSR::Seed(nullptr, 0, 0);
  SecureZero(area_, sizeof(area_));
  SecureZero(&position_, sizeof(position_));
}

void TScRandomLFSR::Reset() {
  if (register_size_ == kGeneratorBits) return;
  int entry = kLFSR128;
  // Searches from the largest size down for the first that fits; with 128 bits wanted, the last
  // entry matches at once.
  for (int i = static_cast<int>(std::size(kLFSRTable)) - 1; i >= 0; --i) {
    if (kLFSRTable[i].Bits <= kGeneratorBits) {
      entry = i;
      break;
    }
  }
  {
    TLock guard(Lock());
    register_size_ = kLFSRTable[entry].Bits;
    // Usable as an index mask because the register's byte count is a power of two: 128 bits give
    // 16 bytes and mask 15.
    byte_mask_ = register_size_ / 8 - 1;
    // Entry j is the carry-less product of j and p.
    const uint16_t p = ReverseBits(kLFSRTable[entry].Feedback);
    // Shift and XOR from the top bit of j down. With p = 0x87, entry 3 is 0x87, shifted to 0x10E,
    // XOR 0x87 = 0x189. The degree is at most 14, so 16 bits hold it.
    for (int j = 0; j < 256; ++j) {
      uint16_t e = 0;
      for (int bit = 7; bit >= 0; --bit) {
        e = static_cast<uint16_t>(e << 1);
        if (j & (1 << bit)) e ^= p;
      }
      table_[j] = e;
    }
  }
  Seed(nullptr, 0, 0);
}

void TScRandomLFSR::Seed(const void* data, int32_t offset, int32_t count) {
  TLock guard(Lock());
  position_ = 0;
  if (count > 0 && data != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(data) + offset;
    const int32_t registerBytes = register_size_ / 8;
    std::memset(area_, 0, sizeof(area_));
    // Input longer than the register wraps round and is added modulo 256: with 16 register bytes,
    // byte 16 is added to area_[0].
    for (int32_t i = 0; i < count; ++i) area_[i % registerBytes] = static_cast<uint8_t>(area_[i % registerBytes] + p[i]);
  } else if (count < 0) {
    MixBytes(Clock() + output_count_ + 1, area_, AreaSize);
  } else {
    std::memset(area_, 0, sizeof(area_));
  }
  MixBytes(seed_word_, area_, AreaSize);
  Cipher().EncryptInPlace(area_, AreaSize);
}

// Multiplies the register by x^8 once per output byte. The bytes stay put and position_, the index
// of the highest one, moves round instead. The output fills destination from its end backwards.
void TScRandomLFSR::Step(uint8_t* destination, int32_t count) {
  int32_t i = position_;
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint8_t c = area_[i];
    destination[k] = c;
    const uint16_t t = table_[c];
    // The byte shifted out returns as its product with p. The freed slot is now the lowest byte
    // and takes the low half; the slot before it is the second lowest and takes the high half. For
    // c = 3 these are 0x89 and 0x01. At i = 0 the mask turns -1 into 15.
    area_[i] = static_cast<uint8_t>(t);
    area_[(i - 1) & byte_mask_] ^= static_cast<uint8_t>(t >> 8);
    i = (i + 1) & byte_mask_;
  }
  position_ = i;
}

void TScRandomLFSR::RandomBuffer(void* address, int32_t count) {
  if (address == nullptr || count < 1) return;
  TLock guard(Lock());
  // Step overwrites every byte, so the buffer needs no clearing first.
  Step(static_cast<uint8_t*>(address), count);
  Cipher().EncryptInPlace(address, count);
  output_count_ += static_cast<uint32_t>(count);
}

// ---------------------------------------------------------------------------
// The unit's generator

namespace {

IntfPtr<IScRandom>& GlobalInstance() {
  static IntfPtr<IScRandom> instance;
  return instance;
}

void InitializeRandom() { GlobalInstance() = IntfPtr<IScRandom>(new TScRandomLFSR()); }
void FinalizeRandom() { GlobalInstance().reset(); }

}  // namespace

// Hands out a plain pointer: the instance stays owned by GlobalInstance, and FinalizeRandom drops
// that reference.
IScRandom* GlobalRandom() { return GlobalInstance().get(); }

KESTRO_UNIT("CRRNG", uoCRRNG, InitializeRandom, FinalizeRandom);

}  // namespace kestro

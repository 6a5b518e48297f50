/*
 * Turns a digest's HashCore, HashFinal and Initialize into one-shot and streaming hashing.
 * ComputeHash and ComputeHashRange absorb, finish and reset in one call, while Update or
 * TransformBlock can run many times before a TransformFinalBlock ends the message. Every finishing
 * path leaves the digest in hash_. The methods that take an offset into an array assert the range
 * first, because HashCore gets only a bare pointer.
 */
#include "crypto/CRHashAlgorithm.h"

#include <cstring>

#include "platform/Exceptions.h"

namespace kestro {

namespace {

constexpr const char* kUnit = "CRHashAlgorithm";

// True when [offset, offset + count) lies inside an array of size bytes.
bool InRange(size_t size, int32_t offset, int32_t count) {
  // The sign tests come first because a negative value cast to size_t turns huge. Two non-negative
  // int32_t values add up to at most 2^32 - 2, so the sum cannot wrap. A count of 0 at offset ==
  // size passes.
  return offset >= 0 && count >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(count) <= size;
}

}  // namespace

THashAlgorithm* THashAlgorithmMeta::Create() const { return static_cast<THashAlgorithm*>(CreateInstance()); }

int32_t THashAlgorithm::GetHashSize() {
  // A subclass declared without its own meta class inherits its parent's size.
  for (const TClass* c = ClassType(); c != nullptr; c = c->ClassParent())
    if (auto meta = dynamic_cast<const THashAlgorithmMeta*>(c)) return meta->HashSize();
  return 0;
}

void THashAlgorithm::Feed(const uint8_t* data, size_t count) {
  // HashCore takes 32-bit counts: very large arrays go in pieces.
  constexpr size_t kPiece = size_t(1) << 30;
  while (count > 0) {
    // An array of 2.5 GiB goes as 1 GiB, 1 GiB and 0.5 GiB; an empty one makes no HashCore call.
    size_t n = count < kPiece ? count : kPiece;
    HashCore(data, 0, static_cast<int32_t>(n));
    data += n;
    count -= n;
  }
}

TBytes THashAlgorithm::ComputeHash(const TBytes& buffer) {
  Feed(buffer.data(), buffer.size());
  // Finish before resetting: HashFinal needs the running state that Initialize clears.
  hash_ = HashFinal();
  Initialize();
  return hash_;
}

TBytes THashAlgorithm::ComputeHashRange(const TBytes& buffer, int32_t offset, int32_t count) {
  KESTRO_ASSERT(InRange(buffer.size(), offset, count), kUnit);
  HashCore(buffer.data(), offset, count);
  hash_ = HashFinal();
  Initialize();
  return hash_;
}

int32_t THashAlgorithm::TransformBlock(const uint8_t* input, int32_t inputOffset, int32_t count, uint8_t* output,
                                       int32_t outputOffset) {
  state_ = 1;
  // Hash before copying: output may overlap input, and the copy could overwrite bytes not yet
  // absorbed.
  HashCore(input, inputOffset, count);
  if (output != nullptr && count > 0 && !(output == input && outputOffset == inputOffset))
    std::memmove(output + outputOffset, input + inputOffset, static_cast<size_t>(count));
  return count;
}

int32_t THashAlgorithm::TransformBlock(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                                       int32_t outputOffset) {
  KESTRO_ASSERT(InRange(input.size(), inputOffset, count), kUnit);
  bool inPlace = &input == &output && inputOffset == outputOffset;
  // In place, the input check above already covers the output range.
  KESTRO_ASSERT(inPlace || InRange(output.size(), outputOffset, count), kUnit);
  return TransformBlock(input.data(), inputOffset, count, output.data(), outputOffset);
}

void THashAlgorithm::TransformFinalBlock(const TBytes& input, int32_t offset, int32_t count) {
  KESTRO_ASSERT(InRange(input.size(), offset, count), kUnit);
  HashCore(input.data(), offset, count);
  hash_ = HashFinal();
  state_ = 0;
}

void THashAlgorithm::TransformFinalBlockPtr(const void* data, int32_t count) {
  HashCore(static_cast<const uint8_t*>(data), 0, count);
  hash_ = HashFinal();
  state_ = 0;
}

void THashAlgorithm::Update(const TBytes& data, int32_t offset, int32_t count) {
  KESTRO_ASSERT(InRange(data.size(), offset, count), kUnit);
  state_ = 1;
  HashCore(data.data(), offset, count);
}

}  // namespace kestro

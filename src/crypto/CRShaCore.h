// The SHA-1 and SHA-256 compressions on the processor's SHA extensions, behind
// THash_SHA1 and THash_SHA2_256 (crypto/CRHash.h). Internal to the crypto subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro::shacore {

// Compress the 64-byte blocks into the chaining words (only when CryptoFeatures().ShaNi).
void Sha1BlocksNI(uint32_t state[5], const uint8_t* data, size_t blocks);
void Sha256BlocksNI(uint32_t state[8], const uint8_t* data, size_t blocks);

}  // namespace kestro::shacore

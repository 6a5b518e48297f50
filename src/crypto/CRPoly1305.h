// Poly1305 (RFC 8439 section 2.5) on its own: the 16-byte tag of a message under a 32-byte
// one-time key (r, then s). The ChaCha20-Poly1305 AEAD of CRCipher.h authenticates its
// input wrapped in padding and a block of lengths; this one authenticates the bytes as
// they are, as the SSH ChaCha20-Poly1305 packet layout does. Constant time in the key and
// the data; the key is the caller's to wipe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

void Poly1305Tag(const uint8_t* key, const uint8_t* data, size_t count, uint8_t* tag);

}  // namespace kestro

// Poly1305 on its own, on the AEAD's implementation (crypto/CRChaChaCore.h): whole blocks
// in four lanes on AVX2 when there are enough of them, the rest serially, a short last
// block padded with its 1 byte and without the 2^128 bit.
#include "crypto/CRPoly1305.h"

#include <cstring>

#include "crypto/CRChaChaCore.h"
#include "crypto/CRCpu.h"
#include "platform/Bytes.h"
#include "platform/Secret.h"

namespace kestro {

namespace {

// Below this many blocks (768 bytes) the lanes' set-up (the powers of r) and their final
// sum cost more than they save: on the AMD EPYC of the bench they break even near 40
// blocks and take half the time of the serial form from 256 blocks on.
constexpr size_t kLanesFrom = 48;

}  // namespace

void Poly1305Tag(const uint8_t* key, const uint8_t* data, size_t count, uint8_t* tag) {
  uint64_t r[2], s[2] = {LoadLE64(key + 16), LoadLE64(key + 24)}, h[3] = {0, 0, 0};
  chachacore::Poly1305Clamp(key, r);
  const size_t blocks = count / 16;
  size_t done = 0;
  if (blocks >= kLanesFrom && CryptoFeatures().Avx2) {
    chachacore::Poly1305BlocksAvx2(h, r, data, blocks / 4);
    done = blocks & ~size_t{3};
  }
  chachacore::Poly1305Blocks(h, r, data + 16 * done, blocks - done);
  if (const size_t rest = count % 16; rest > 0) {
    // The last bytes, a 1 byte after them, zeros up to the block.
    uint8_t last[16] = {};
    std::memcpy(last, data + 16 * blocks, rest);
    last[rest] = 1;
    chachacore::Poly1305Blocks(h, r, last, 1, 0);
    SecureZero(last, sizeof last);
  }
  chachacore::Poly1305Finish(h, s, tag);
  SecureZero(r, sizeof r);
  SecureZero(s, sizeof s);
  SecureZero(h, sizeof h);
}

}  // namespace kestro

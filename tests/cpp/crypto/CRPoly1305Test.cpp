// Poly1305 on its own, against the RFC 8439 vectors (among them the final reduction's edge
// cases), tags that Python's cryptography computed for messages around the block size,
// and python3-cryptography itself on every path; and the four-lane form of
// ChaCha20-Poly1305's AVX2 path against the serial one.
#include "crypto/CRPoly1305.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "CipherTestUtils.h"
#include "CryptoTestUtils.h"
#include "crypto/CRChaChaCore.h"
#include "crypto/CRCpu.h"
#include "platform/Bytes.h"

namespace kestro {
namespace {

using testutil::FromHex;
using testutil::Hex;

std::string Tag(const TBytes& key, const TBytes& message) {
  TBytes tag(16);
  Poly1305Tag(key.data(), message.data(), message.size(), tag.data());
  return Hex(tag);
}

TEST(Poly1305, Vectors) {
  const TBytes text(std::string_view("Cryptographic Forum Research Group").begin(),
                    std::string_view("Cryptographic Forum Research Group").end());
  EXPECT_EQ(Tag(FromHex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"), text),
            "a8061dc1305136c6c22b8baf0c0127a9");
  struct {
    const char* key;
    const char* message;
    const char* tag;
  } cases[] = {
      {"02000000000000000000000000000000ffffffffffffffffffffffffffffffff", "02000000000000000000000000000000",
       "03000000000000000000000000000000"},
      {"0100000000000000000000000000000000000000000000000000000000000000",
       "fffffffffffffffffffffffffffffffff0ffffffffffffffffffffffffffffff11000000000000000000000000000000",
       "05000000000000000000000000000000"},
      {"0100000000000000000000000000000000000000000000000000000000000000",
       "fffffffffffffffffffffffffffffffffbfefefefefefefefefefefefefefefe01010101010101010101010101010101",
       "00000000000000000000000000000000"},
      {"0200000000000000000000000000000000000000000000000000000000000000", "fdffffffffffffffffffffffffffffff",
       "faffffffffffffffffffffffffffffff"},
      {"0100000000000000040000000000000000000000000000000000000000000000",
       "e33594d7505e43b900000000000000003394d7505e4379cd0100000000000000000000000000000000000000000000000100"
       "0000000000000000000000000000",
       "14000000000000005500000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tag(FromHex(c.key), FromHex(c.message)), c.tag) << c.message;
}

TEST(Poly1305, MessagesAroundTheBlockSize) {
  TBytes key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 5);
  struct {
    size_t length;
    const char* tag;
  } cases[] = {{0, "d5e2effc091623303d4a5764717e8b98"},  {1, "dfe7011c164e69833db6d1eb751e3a54"},
               {15, "68b4baf9396879880f28276115fed1bd"}, {16, "1652097fa8c90b61414d1da90ae72bd5"},
               {17, "73bbe909220f657d2afc3a285412ff4e"}, {64, "e1251fe4e583f7d18563935441e6d461"},
               {100, "e205bd792c6917bf1b90677f0b0eb9a9"}};
  for (const auto& c : cases) {
    TBytes message(c.length);
    for (size_t i = 0; i < c.length; ++i) message[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(Tag(key, message), c.tag) << c.length;
  }
}

// On each path (four lanes on AVX2 from 48 blocks on, the serial form alone without it)
// against python3-cryptography: the all-0xFF key and message, with every limb and the
// clamped r at their largest, and a random key and message, at lengths around the block,
// the group of four blocks and the lanes' threshold.
TEST(Poly1305, OnEveryPathMatchesPython) {
  const char* const script = R"(
import sys
from cryptography.hazmat.primitives.poly1305 import Poly1305
for line in sys.stdin:
    key, message = (line.split(' ') + [''])[:2]
    print(Poly1305.generate_tag(bytes.fromhex(key), bytes.fromhex(message.strip())).hex())
)";
  const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 767, 768, 1000, 1023, 1024, 1025, 4099};
  struct TCase {
    TBytes key, message;
  };
  std::vector<TCase> cases;
  std::string input;
  for (size_t length : lengths) {
    for (bool ones : {true, false}) {
      TCase c{ones ? TBytes(32, 0xFF) : testutil::TestBytes(length + 7, 32),
              ones ? TBytes(length, 0xFF) : testutil::TestBytes(length + 8, length)};
      input += Hex(c.key) + " " + Hex(c.message) + "\n";
      cases.push_back(std::move(c));
    }
  }
  const std::vector<std::string> expected = testutil::PythonLines(script, input);
  if (expected.size() == 1 && expected[0].find("No module named 'cryptography'") != std::string::npos)
    GTEST_SKIP() << "python3 has no cryptography module (Debian package python3-cryptography)";
  ASSERT_EQ(expected.size(), cases.size()) << (expected.empty() ? "" : expected[0]);
  const TCryptoPaths saved = CryptoPaths();
  for (TCryptoPaths paths : {cpAll, cpNarrow, cpPortable}) {
    SetCryptoPaths(paths);
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(Tag(cases[i].key, cases[i].message), expected[i])
          << "paths " << int(paths) << " length " << cases[i].message.size() << (i % 2 == 0 ? " all 0xFF" : " random");
  }
  SetCryptoPaths(saved);
}


// h (radix 2^64, h[2] small) reduced mod 2^130 - 5, as hex of the three words.
std::string Reduced(const uint64_t h[3]) {
  using u128 = unsigned __int128;
  uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
  for (int i = 0; i < 2; ++i) {
    u128 t = static_cast<u128>(h0) + 5 * (h2 >> 2);
    h2 &= 3;
    h0 = static_cast<uint64_t>(t);
    t = static_cast<u128>(h1) + static_cast<uint64_t>(t >> 64);
    h1 = static_cast<uint64_t>(t);
    h2 += static_cast<uint64_t>(t >> 64);
  }
  // h >= 2^130 - 5: subtract it (add 5 and drop 2^130).
  if (h2 == 3 && h1 == ~0ull && h0 >= ~0ull - 4) {
    h0 += 5;
    h1 = 0;
    h2 = 0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%llx:%016llx:%016llx", static_cast<unsigned long long>(h2),
                static_cast<unsigned long long>(h1), static_cast<unsigned long long>(h0));
  return text;
}

// The largest clamped r, and h zero and just below 2^130, for the lanes' tests.
constexpr uint64_t kRMax[2] = {0x0FFFFFFC0FFFFFFFull, 0x0FFFFFFC0FFFFFFCull};
constexpr uint64_t kHZero[3] = {0, 0, 0}, kHHigh[3] = {~0ull, ~0ull, 3};

// A clamped r from the test bytes of seed.
std::array<uint64_t, 2> RandomR(uint64_t seed) {
  const TBytes random = testutil::TestBytes(seed, 16);
  return {LoadLE64(random.data()) & 0x0FFFFFFC0FFFFFFFull, LoadLE64(random.data() + 8) & 0x0FFFFFFC0FFFFFFCull};
}

// The AVX2 path authenticates the input when it deciphers: the same h as the serial form
// over the same bytes, with the limbs at their largest (every message bit set, the
// largest clamped r, h just below 2^130 on entry) as well as at random.
TEST(Poly1305Lanes, AgreeWithTheSerialForm) {
  if (!CpuFeatures().Avx2) GTEST_SKIP() << "the processor has no AVX2";
  const uint64_t* const rMax = kRMax;
  const uint64_t rOne[2] = {1, 0};
  const std::array<uint64_t, 2> randomR = RandomR(41);
  const uint64_t* const rRandom = randomR.data();
  const uint64_t *const hZero = kHZero, *const hHigh = kHHigh;
  const uint64_t hOver[3] = {~0ull, ~0ull, 4};
  const struct {
    const uint64_t* r;
    const uint64_t* h;
    int fill;  // the byte of every message byte, or -1 for random bytes
    size_t blocks;  // ChaCha20 blocks of 64 bytes, a multiple of eight
  } cases[] = {
      {rMax, hHigh, 0xFF, 8},   {rMax, hOver, 0xFF, 24}, {rMax, hZero, 0x00, 8}, {rOne, hHigh, 0xFF, 16},
      {rRandom, hZero, -1, 8},  {rRandom, hHigh, -1, 32}, {rMax, hHigh, -1, 16},
  };
  uint32_t state[16] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fill " << c.fill << " blocks " << c.blocks << " r " << std::hex << c.r[0]
                                      << " h2 " << c.h[2]);
    TBytes data = c.fill < 0 ? testutil::TestBytes(43, 64 * c.blocks) : TBytes(64 * c.blocks, uint8_t(c.fill));
    uint64_t serial[3] = {c.h[0], c.h[1], c.h[2]}, lanes[3] = {c.h[0], c.h[1], c.h[2]};
    chachacore::Poly1305Blocks(serial, c.r, data.data(), 4 * c.blocks);
    chachacore::ChaChaPolyAvx2(state, data.data(), c.blocks, lanes, c.r, false);
    EXPECT_LE(lanes[2], 7u);
    EXPECT_EQ(Reduced(lanes), Reduced(serial));
    // The next serial block takes the lanes' h as its own.
    const uint8_t next[16] = {1, 2, 3};
    chachacore::Poly1305Blocks(serial, c.r, next, 1);
    chachacore::Poly1305Blocks(lanes, c.r, next, 1);
    EXPECT_EQ(Reduced(lanes), Reduced(serial));
  }
}

// The lanes on their own (as Poly1305Tag runs them): one group, then two at a time with
// one group left or none, from h at its largest on entry and with the limbs at their
// largest, against the serial form over the same bytes.
TEST(Poly1305Lanes, OnTheirOwnAgreeWithTheSerialForm) {
  if (!CpuFeatures().Avx2) GTEST_SKIP() << "the processor has no AVX2";
  const std::array<uint64_t, 2> rRandom = RandomR(45);
  const uint64_t hOver[3] = {~0ull, ~0ull, 7};  // the most the lanes take on entry
  const struct {
    const uint64_t* r;
    const uint64_t* h;
    int fill;  // the byte of every message byte, or -1 for random bytes
  } cases[] = {{kRMax, kHHigh, 0xFF}, {kRMax, hOver, 0xFF}, {rRandom.data(), kHZero, -1}, {rRandom.data(), hOver, -1}};
  for (const auto& c : cases) {
    for (size_t groups : {1, 2, 3, 4, 9}) {
      SCOPED_TRACE(::testing::Message() << "fill " << c.fill << " groups " << groups << " h2 " << c.h[2]);
      const TBytes data = c.fill < 0 ? testutil::TestBytes(47, 64 * groups) : TBytes(64 * groups, uint8_t(c.fill));
      uint64_t serial[3] = {c.h[0], c.h[1], c.h[2]}, lanes[3] = {c.h[0], c.h[1], c.h[2]};
      chachacore::Poly1305Blocks(serial, c.r, data.data(), 4 * groups);
      chachacore::Poly1305BlocksAvx2(lanes, c.r, data.data(), groups);
      EXPECT_LE(lanes[2], 7u);
      EXPECT_EQ(Reduced(lanes), Reduced(serial));
    }
  }
}

}  // namespace
}  // namespace kestro

/*
 * Pins the results of the word, buffer and comparison helpers against fixed values, with no state
 * shared between tests. Each test builds its own small buffers, and several leave extra bytes or
 * words around the range under test so that a write outside it shows up. Edge cases such as zero
 * counts, null pointers and in-place use sit next to the ordinary ones.
 */
#include "crypto/CRBitUtils.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kestro {
namespace {

TEST(BitUtils, WordOperations) {
  EXPECT_EQ(RotateLeft(0x80000001u, 0), 0x80000001u);
  EXPECT_EQ(RotateLeft(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(RotateLeft(0x12345678u, 8), 0x34567812u);
  EXPECT_EQ(RotateLeft(0x12345678u, 31), 0x091a2b3cu);

  // Only the low four bits count: 0xfffffff3 ends in 0011, which reversed is 1100, or 12.
  const uint32_t nibbles[][2] = {{0, 0}, {1, 8}, {6, 6}, {10, 5}, {15, 15}, {0xfffffff3, 12}};
  for (const auto& n : nibbles) EXPECT_EQ(ReverseNibbleBits(n[0]), n[1]) << n[0];

  EXPECT_EQ(SwapEndian32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapEndian64(0x1122334455667788ull), 0x8877665544332211ull);
  uint32_t w[3] = {0x01020304u, 0xa0b0c0d0u, 0};
  SwapEndianArray32(w, w, 2);
  EXPECT_EQ(w[0], 0x04030201u);
  EXPECT_EQ(w[1], 0xd0c0b0a0u);
  EXPECT_EQ(w[2], 0u);
  uint64_t q[2] = {0x0102030405060708ull, 0}, r[2] = {7, 7};
  // The count is 1, so the 7 in r[1] must survive.
  SwapEndianArray64(q, r, 1);
  EXPECT_EQ(r[0], 0x0807060504030201ull);
  EXPECT_EQ(r[1], 7u);
}

TEST(BitUtils, BigAndLittleEndianAccess) {
  TBytes b(12, 0);
  PutIntBE(0x11223344u, b.data(), 1);
  EXPECT_EQ(b, (TBytes{0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GetIntBE(b.data(), 1), 0x11223344u);
  EXPECT_EQ(GetIntLE(b.data(), 1), 0x44332211u);
  // Writing eight bytes from offset 3 replaces the earlier 0x33 and 0x44 but keeps 0x11 and 0x22.
  PutInt64BE(0x0102030405060708ull, b.data(), 3);
  EXPECT_EQ(b, (TBytes{0, 0x11, 0x22, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_EQ(GetInt64BE(b.data(), 3), 0x0102030405060708ull);
  PutIntLE(0xa1b2c3d4u, b, 8);
  EXPECT_EQ(b[8], 0xd4);
  EXPECT_EQ(b[11], 0xa1);
  EXPECT_EQ(GetIntLE(b.data(), 8), 0xa1b2c3d4u);
}

TEST(BitUtils, XorBufferTouchesOnlyItsRange) {
  // Word index 1, count 7: bytes 4 to 10, whole word first then three bytes.
  TBytes buf(16);
  std::iota(buf.begin(), buf.end(), 0);
  TBytes before = buf;
  const uint8_t data[7] = {0xff, 0x0f, 0xf0, 0x01, 0x80, 0x55, 0xaa};
  XorBuffer(buf.data(), 1, data, 7);
  for (int i = 0; i < 16; ++i) {
    uint8_t want = (i >= 4 && i <= 10) ? static_cast<uint8_t>(before[i] ^ data[i - 4]) : before[i];
    EXPECT_EQ(buf[i], want) << i;
  }
  XorBuffer(nullptr, 0, data, 7);  // does nothing
}

TEST(BitUtils, MixBytes) {
  uint8_t buf[4] = {0, 0, 0, 0};
  EXPECT_EQ(MixBytes(0x12345678u, buf, 0), 0x12345678u);
  EXPECT_EQ(MixBytes(0x12345678u, nullptr, 4), 0x12345678u);
  EXPECT_EQ(MixBytes(0x12345678u, buf, -1), 0x12345678u);

  // Each byte: state := (state xor byte) * M + 1, the byte := the state's top byte.
  uint8_t data[3] = {0x00, 0x41, 0xff};
  uint32_t s = 7;
  uint8_t want[3];
  // The expected values must be worked out before MixBytes runs on data, because it overwrites the
  // bytes that the loop reads.
  for (int i = 0; i < 3; ++i) {
    s = (s ^ data[i]) * 1664525u + 1u;
    want[i] = static_cast<uint8_t>(s >> 24);
  }
  EXPECT_EQ(MixBytes(7, data, 3), s);
  EXPECT_EQ(0, std::memcmp(data, want, 3));
}

TEST(BitUtils, Comparisons) {
  TBytes a = {1, 2, 3, 4, 5}, b = a;
  EXPECT_EQ(CompareBufConstTime(a.data(), b.data(), 5), 0u);
  EXPECT_EQ(CompareBufConstTime(a.data(), b.data(), 0), 0u);
  b[4] ^= 0x10;
  EXPECT_NE(CompareBufConstTime(a.data(), b.data(), 5), 0u);
  EXPECT_EQ(CompareBufConstTime(a.data(), b.data(), 4), 0u);

  EXPECT_EQ(CompareBuf(a.data(), a.data(), 5), 0);
  // The first differing pair decides the result, so the zeros after the 9 have no effect.
  TBytes c = {1, 2, 9, 0, 0};
  EXPECT_EQ(CompareBuf(a.data(), c.data(), 5), 6);   // c[2] - a[2]
  EXPECT_EQ(CompareBytes(c.data(), a.data(), 5), -6);
  EXPECT_EQ(CompareBuf(a.data(), c.data(), 2), 0);
  TBytes hi = {0xff}, lo = {0x01};
  EXPECT_EQ(CompareBuf(lo.data(), hi.data(), 1), 254);  // unsigned bytes
}

TEST(BitUtils, ReverseBytes) {
  TBytes b = {0, 1, 2, 3, 4, 5};
  // The last argument is a count, not an end index: the later call with 0 and 1 leaves the buffer
  // alone instead of swapping two bytes.
  ReverseBytes(b.data(), 1, 4);
  EXPECT_EQ(b, (TBytes{0, 4, 3, 2, 1, 5}));
  ReverseBytes(b.data(), 0, 1);
  ReverseBytes(b.data(), 0, 0);
  EXPECT_EQ(b, (TBytes{0, 4, 3, 2, 1, 5}));
}

}  // namespace
}  // namespace kestro

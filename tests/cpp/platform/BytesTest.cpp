/*
 * Checks the byte load and store helpers at unaligned places in a buffer. The first test writes
 * numbers in a fixed byte order, looks at the raw bytes and reads several back in both orders, so
 * that a wrong order in a store cannot be hidden by the same mistake in its load. The second
 * round-trips native values.
 */
#include "platform/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace kestro {
namespace {

// Every form at an odd address, so that an aligned access would be a misaligned one.
TEST(Bytes, FixedOrderFormsAtAnOddAddress) {
  // The alignment puts buf on an 8-byte boundary, which makes buf + 1 odd on every run and not by
  // chance.
  alignas(8) uint8_t buf[17] = {};
  uint8_t* p = buf + 1;

  StoreLE16(p, 0x1234);
  EXPECT_EQ(p[0], 0x34);
  EXPECT_EQ(p[1], 0x12);
  EXPECT_EQ(LoadLE16(p), 0x1234);
  EXPECT_EQ(LoadBE16(p), 0x3412);

  StoreBE32(p, 0x01020304u);
  EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(LoadBE32(p), 0x01020304u);
  EXPECT_EQ(LoadLE32(p), 0x04030201u);

  StoreLE32(p, 0xA1B2C3D4u);
  EXPECT_EQ(p[0], 0xD4);
  EXPECT_EQ(p[3], 0xA1);

  StoreBE64(p, 0x0102030405060708ull);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], i + 1) << i;
  EXPECT_EQ(LoadBE64(p), 0x0102030405060708ull);
  EXPECT_EQ(LoadLE64(p), 0x0807060504030201ull);

  StoreLE64(p, 0x0102030405060708ull);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 8 - i) << i;

  StoreBE16(p + 8, 0xBEEF);
  EXPECT_EQ(p[8], 0xBE);
  EXPECT_EQ(p[9], 0xEF);
}

TEST(Bytes, NativeLoadAndStoreWithAndWithoutOffset) {
  alignas(8) unsigned char buf[32] = {};
  Store(buf + 3, 2.5);
  EXPECT_EQ(Load<double>(buf + 3), 2.5);
  Store<int16_t>(buf, 5, -2);
  EXPECT_EQ(Load<int16_t>(buf + 5), -2);
  EXPECT_EQ(Load<int16_t>(buf, 5), -2);
  void* object = &buf;
  Store(buf, 13, object);
  EXPECT_EQ(Load<void*>(buf, 13), object);
}

}  // namespace
}  // namespace kestro

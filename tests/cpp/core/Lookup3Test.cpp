#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/CRFunctions.h"

namespace kestro {
namespace {

const char kFourScore[] = "Four score and seven years ago";  // 30 bytes

TEST(Lookup3, PublishedValuesThroughTheSeedRelation) {
  // The initial value adds 4 * n where the published function adds n: seed s here is the
  // published initial value s + 3 * n (for 30 bytes, seed -90 is initial value 0).
  struct Case {
    std::string text;
    uint32_t seed;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0, 0xDEADBEEFu},
      {"", 1, 0xDEADBEF0u},
      {kFourScore, 0xFFFFFFA6u, 0x17770551u},
      {kFourScore, 0xFFFFFFA7u, 0xCD628161u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.seed));
    EXPECT_EQ(HashLookup3(c.text.data(), c.text.size(), c.seed), c.hash);
    EXPECT_EQ(HashOfText(c.text, c.seed), c.hash);
  }
  EXPECT_EQ(HashLookup3(nullptr, 0, 7), 0xDEADBEEFu + 7);
}

TEST(Lookup3, AlignmentDoesNotChangeTheHash) {
  alignas(16) uint8_t buffer[64 + 4];
  uint8_t source[64];
  for (int i = 0; i < 64; ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t length = 0; length <= 64; ++length) {
    std::memcpy(buffer, source, length);
    const uint32_t aligned = HashLookup3(buffer, length, 0x1234);
    for (size_t shift = 1; shift < 4; ++shift) {
      std::memcpy(buffer + shift, source, length);
      ASSERT_EQ(HashLookup3(buffer + shift, length, 0x1234), aligned) << length << " at +" << shift;
    }
  }
}

TEST(Lookup3, TwelveBytesGoStraightIntoTheFinalStep) {
  const uint8_t bytes[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  auto noMix = [&](size_t n) {
    uint32_t a, b, c;
    a = b = c = 0xDEADBEEFu + 4 * static_cast<uint32_t>(n);
    uint32_t words[3] = {0, 0, 0};
    std::memcpy(words, bytes, n);
    a += words[0];
    b += words[1];
    c += words[2];
    return Lookup3Final(a, b, c);
  };
  EXPECT_EQ(HashLookup3(bytes, 12, 0), noMix(12));
  EXPECT_EQ(HashLookup3(bytes, 7, 0), noMix(7));  // a short tail: the missing bytes add 0

  // 13 bytes: one mix over the first twelve, the thirteenth alone in the tail.
  uint32_t a, b, c;
  a = b = c = 0xDEADBEEFu + 4 * 13;
  uint32_t words[3];
  std::memcpy(words, bytes, 12);
  a += words[0];
  b += words[1];
  c += words[2];
  Lookup3Mix(a, b, c);
  a += 13;
  EXPECT_EQ(HashLookup3(bytes, 13, 0), Lookup3Final(a, b, c));
}

TEST(Lookup3, WideTextHashesItsUnitsInMemoryOrder) {
  const std::u16string text = u"Ab\u00e9\u20ac";
  const uint8_t bytes[] = {'A', 0, 'b', 0, 0xE9, 0, 0xAC, 0x20};
  EXPECT_EQ(HashOfWideText(text, 5), HashLookup3(bytes, sizeof(bytes), 5));
  EXPECT_EQ(HashOfWideText(u"", 5), 0xDEADBEEFu + 5);
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 3u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 8), 0x34567812u);
}

}  // namespace
}  // namespace kestro

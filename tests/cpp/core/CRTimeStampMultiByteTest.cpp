// Character counts and positions of UTF-8 text.
#include <gtest/gtest.h>

#include <string>

#include "core/CRTimeStamp.h"

namespace kestro {
namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes), "b": bytes 1, 2-3, 4-6, 7-10, 11.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";

TEST(MultiByteText, CountsAndPositionsOverEveryWidth) {
  ASSERT_EQ(kMixed.size(), 11u);
  const struct {
    int32_t bytes;
    int32_t chars;
  } prefixBytes[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 3}, {7, 4}, {10, 4}, {11, 5}, {99, 5}};
  for (const auto& row : prefixBytes) EXPECT_EQ(ByteToCharLen(kMixed, row.bytes), row.chars) << row.bytes;

  const struct {
    int32_t chars;
    int32_t bytes;
  } prefixChars[] = {{-3, 0}, {0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {5, 11}, {9, 11}};
  for (const auto& row : prefixChars) EXPECT_EQ(CharToByteLen(kMixed, row.chars), row.bytes) << row.chars;

  // Every byte of a character names that character; indexes outside the text give 0.
  const struct {
    int32_t byteIndex;
    int32_t charIndex;
  } byteToChar[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 3}, {7, 4}, {10, 4}, {11, 5}, {12, 0}, {-5, 0}};
  for (const auto& row : byteToChar) EXPECT_EQ(ByteToCharIndex(kMixed, row.byteIndex), row.charIndex) << row.byteIndex;

  const struct {
    int32_t charIndex;
    int32_t byteIndex;
  } charToByte[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 7}, {5, 11}, {6, 0}, {-1, 0}};
  for (const auto& row : charToByte) EXPECT_EQ(CharToByteIndex(kMixed, row.charIndex), row.byteIndex) << row.charIndex;

  EXPECT_EQ(ByteToCharLen("", 5), 0);
  EXPECT_EQ(CharToByteIndex("", 1), 0);
}

TEST(MultiByteText, BrokenSequencesCountOneCharacterEach) {
  // A three-byte lead cut short by an ASCII byte, then a continuation byte on its own, then
  // a four-byte lead cut short by the end of the text.
  const std::string broken = "\xE2\x82" "x" "\x80" "\xF0\x9F";
  EXPECT_EQ(ByteToCharLen(broken, 99), 4);
  EXPECT_EQ(CharToByteLen(broken, 1), 2);
  EXPECT_EQ(CharToByteLen(broken, 4), 6);
  EXPECT_EQ(ByteToCharIndex(broken, 2), 1);
  EXPECT_EQ(ByteToCharIndex(broken, 3), 2);
  EXPECT_EQ(ByteToCharIndex(broken, 4), 3);
  EXPECT_EQ(ByteToCharIndex(broken, 6), 4);
  EXPECT_EQ(CharToByteIndex(broken, 4), 5);
  EXPECT_EQ(CharToByteIndex(broken, 5), 0);
}

}  // namespace
}  // namespace kestro

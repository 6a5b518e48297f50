// Character counts and positions of UTF-8 text, counting each multi-byte character once.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/CRTimeStamp.h"

namespace kestro {

namespace {

bool IsContinuationByte(uint8_t b) { return (b & 0xC0) == 0x80; }

// The bytes the lead byte announces (1 for ASCII, a stray continuation byte or a byte that
// starts no sequence).
int32_t AnnouncedLength(uint8_t lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

// The length of the character starting at pos: the announced length, cut short at the end
// of the text or at the first byte that does not continue the sequence.
size_t CharLengthAt(std::string_view text, size_t pos) {
  const size_t announced = static_cast<size_t>(AnnouncedLength(static_cast<uint8_t>(text[pos])));
  size_t length = 1;
  while (length < announced && pos + length < text.size() &&
         IsContinuationByte(static_cast<uint8_t>(text[pos + length])))
    ++length;
  return length;
}

// Byte positions beyond the 32-bit range (texts over 2 GB) are answered as its largest value.
int32_t ToInt32(size_t value) {
  return value > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace

int32_t ByteToCharLen(std::string_view text, int32_t byteCount) noexcept {
  if (byteCount <= 0) return 0;
  const size_t limit = static_cast<size_t>(byteCount) < text.size() ? static_cast<size_t>(byteCount) : text.size();
  int32_t chars = 0;
  for (size_t pos = 0; pos < limit; pos += CharLengthAt(text, pos)) ++chars;
  return chars;
}

int32_t CharToByteLen(std::string_view text, int32_t charCount) noexcept {
  size_t pos = 0;
  for (int32_t i = 0; i < charCount && pos < text.size(); ++i) pos += CharLengthAt(text, pos);
  return ToInt32(pos);
}

int32_t ByteToCharIndex(std::string_view text, int32_t byteIndex) noexcept {
  if (byteIndex < 1 || static_cast<size_t>(byteIndex) > text.size()) return 0;
  const size_t target = static_cast<size_t>(byteIndex) - 1;
  int32_t chars = 0;
  size_t pos = 0;
  while (pos <= target) {
    ++chars;
    pos += CharLengthAt(text, pos);
  }
  return chars;
}

int32_t CharToByteIndex(std::string_view text, int32_t charIndex) noexcept {
  if (charIndex < 1) return 0;
  size_t pos = 0;
  for (int32_t i = 1; i < charIndex && pos < text.size(); ++i) pos += CharLengthAt(text, pos);
  return pos < text.size() ? ToInt32(pos + 1) : 0;
}

}  // namespace kestro

// Base64 (the standard alphabet with "=" padding, no line breaks) for byte
// arrays and streams. Text is handled as bytes.
//
// Decoding is lenient: bytes of 128 and above and characters outside the
// alphabet are skipped, "=" ends the text, and a text without its padding still
// yields the bytes its complete 8-bit units spell.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Streams.h"
#include "platform/Types.h"

namespace kestro {

class TBase64 {
 public:
  TBase64() = delete;

  static TBytes Encode(const TBytes& data);
  // The text of count bytes from offset: 4 * ceil(count / 3) characters.
  static TBytes EncodeRange(const TBytes& data, int32_t offset, int32_t count);
  static TBytes Decode(const TBytes& text);
  static TBytes DecodeRange(const TBytes& text, int32_t offset, int32_t count);

  // Encodes source from its position to its end into destination.
  static void EncodeStream(TStream* source, TStream* destination);
  // Decodes source from its position up to its end or "=" into destination, then
  // sets destination's size to its position.
  // Both raise "Invalid input arguments" when a stream is missing or both are one.
  static void DecodeStream(TStream* source, TStream* destination);

  // Encodes count bytes of source from offset into destination from destinationOffset:
  // 4 * ceil(count / 3) characters, the last group padded with "=". Answers the
  // characters written; a range outside either array raises "Invalid input arguments".
  static int32_t InternalEncode(const TBytes& source, int32_t offset, int32_t count, TBytes& destination,
                                int32_t destinationOffset);
  // Decodes count characters of source from offset, one piece of a longer text at a time.
  // The bytes go to destination from destinationOffset + produced, and produced grows by
  // their number. state carries a partial group from one call to the next (0 before the
  // first piece); finished is set once "=" is met, and the rest of the piece is ignored.
  // The destination needs room for (count * 3 + 6) / 4 bytes; a range outside either
  // array raises "Invalid input arguments".
  static void InternalDecode(const TBytes& source, int32_t offset, int32_t count, TBytes& destination,
                             int32_t destinationOffset, int32_t& produced, int32_t& state, bool& finished);
};

// Base32 (RFC 4648, section 6).
class TBase32 {
 public:
  TBase32() = delete;
  // Letters of either case and the digits 2-7; "=" ends the text and other characters
  // (blanks, line breaks) are skipped. Trailing bits of a partial byte are dropped.
  static TBytes Decode(std::string_view text);
};

}  // namespace kestro

// Base64 (the standard alphabet with "=" padding, no line breaks) for byte
// arrays and streams. Text is handled as bytes.
//
// Decoding is lenient: bytes of 128 and above and characters outside the
// alphabet are skipped, "=" ends the text, and a text without its padding still
// yields the bytes its complete 8-bit units spell.
#pragma once

#include <cstdint>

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
};

}  // namespace kestro

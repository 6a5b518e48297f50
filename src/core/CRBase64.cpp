#include "core/CRBase64.h"

#include <array>
#include <vector>

#include "platform/Exceptions.h"

namespace kestro {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kSkip = 0xff;
constexpr uint8_t kPad = 0xfe;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kSkip;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Stream chunks: 65535 bytes (a multiple of 3) give 87380 characters.
constexpr size_t kEncodeChunk = 65535;
constexpr size_t kDecodeChunk = 65535;

[[noreturn]] void RaiseInvalidArguments() { throw Exception("Invalid input arguments"); }

bool InRange(size_t size, int32_t offset, int32_t count) {
  return offset >= 0 && count >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(count) <= size;
}

size_t EncodedLength(size_t count) { return (count + 2) / 3 * 4; }

// Writes the text of count bytes (EncodedLength(count) characters) to out.
void EncodeBytes(const uint8_t* in, size_t count, uint8_t* out) {
  size_t i = 0;
  for (; i + 3 <= count; i += 3, out += 4) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
  }
  size_t rest = count - i;
  if (rest > 0) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
}

// The decoding state, carried from one piece of text to the next.
struct TDecoder {
  uint32_t acc = 0;
  int bits = 0;
  bool ended = false;  // "=" was met

  // The state of InternalDecode: the pending bits (fewer than 8) and their count.
  static TDecoder FromState(int32_t state) {
    TDecoder d;
    d.acc = static_cast<uint32_t>(state) & 0xFF;
    d.bits = (state >> 8) & 0x0F;
    return d;
  }
  int32_t State() const { return static_cast<int32_t>((static_cast<uint32_t>(bits) << 8) | acc); }

  // Decodes count characters into out; answers the bytes written (at most
  // (bits + 6 * count) / 8).
  size_t Run(const uint8_t* in, size_t count, uint8_t* out) {
    uint8_t* start = out;
    for (size_t i = 0; i < count; ++i) {
      uint8_t v = kDecode[in[i]];
      if (v == kSkip) continue;
      if (v == kPad) {
        ended = true;
        break;
      }
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        *out++ = static_cast<uint8_t>(acc >> bits);
        acc &= (1u << bits) - 1;
      }
    }
    return static_cast<size_t>(out - start);
  }
};

// Reads until count bytes are in or the source ends; answers the count read.
size_t ReadFull(TStream& source, uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    int64_t n = source.Read(buffer + done, static_cast<int64_t>(count - done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void CheckStreams(TStream* source, TStream* destination) {
  if (source == nullptr || destination == nullptr || source == destination) RaiseInvalidArguments();
}

}  // namespace

TBytes TBase64::Encode(const TBytes& data) {
  TBytes out(EncodedLength(data.size()));
  EncodeBytes(data.data(), data.size(), out.data());
  return out;
}

TBytes TBase64::EncodeRange(const TBytes& data, int32_t offset, int32_t count) {
  if (!InRange(data.size(), offset, count)) RaiseInvalidArguments();
  TBytes out(EncodedLength(static_cast<size_t>(count)));
  EncodeBytes(data.data() + offset, static_cast<size_t>(count), out.data());
  return out;
}

TBytes TBase64::Decode(const TBytes& text) {
  TBytes out(text.size() * 3 / 4);
  TDecoder decoder;
  out.resize(decoder.Run(text.data(), text.size(), out.data()));
  return out;
}

TBytes TBase64::DecodeRange(const TBytes& text, int32_t offset, int32_t count) {
  if (!InRange(text.size(), offset, count)) RaiseInvalidArguments();
  TBytes out(static_cast<size_t>(count) * 3 / 4);
  TDecoder decoder;
  out.resize(decoder.Run(text.data() + offset, static_cast<size_t>(count), out.data()));
  return out;
}

void TBase64::EncodeStream(TStream* source, TStream* destination) {
  CheckStreams(source, destination);
  std::vector<uint8_t> in(kEncodeChunk), out(EncodedLength(kEncodeChunk));
  for (;;) {
    size_t n = ReadFull(*source, in.data(), in.size());
    if (n == 0) break;
    EncodeBytes(in.data(), n, out.data());
    destination->WriteBuffer(out.data(), static_cast<int64_t>(EncodedLength(n)));
    if (n < in.size()) break;
  }
}

void TBase64::DecodeStream(TStream* source, TStream* destination) {
  CheckStreams(source, destination);
  // A group that straddles two chunks is completed from the carried state, so
  // every character is read once and any chunk boundary gives the same bytes.
  std::vector<uint8_t> in(kDecodeChunk), out(kDecodeChunk * 3 / 4 + 2);
  TDecoder decoder;
  for (;;) {
    size_t n = ReadFull(*source, in.data(), in.size());
    size_t written = decoder.Run(in.data(), n, out.data());
    if (written > 0) destination->WriteBuffer(out.data(), static_cast<int64_t>(written));
    if (decoder.ended || n < in.size()) break;
  }
  destination->SetSize(destination->GetPosition());
}

int32_t TBase64::InternalEncode(const TBytes& source, int32_t offset, int32_t count, TBytes& destination,
                                int32_t destinationOffset) {
  if (!InRange(source.size(), offset, count)) RaiseInvalidArguments();
  size_t length = EncodedLength(static_cast<size_t>(count));
  if (destinationOffset < 0 || static_cast<size_t>(destinationOffset) + length > destination.size())
    RaiseInvalidArguments();
  EncodeBytes(source.data() + offset, static_cast<size_t>(count), destination.data() + destinationOffset);
  return static_cast<int32_t>(length);
}

void TBase64::InternalDecode(const TBytes& source, int32_t offset, int32_t count, TBytes& destination,
                             int32_t destinationOffset, int32_t& produced, int32_t& state, bool& finished) {
  if (!InRange(source.size(), offset, count) || destinationOffset < 0 || produced < 0) RaiseInvalidArguments();
  size_t start = static_cast<size_t>(destinationOffset) + static_cast<size_t>(produced);
  if (start + (static_cast<size_t>(count) * 3 + 6) / 4 > destination.size()) RaiseInvalidArguments();
  TDecoder decoder = TDecoder::FromState(state);
  size_t written = decoder.Run(source.data() + offset, static_cast<size_t>(count), destination.data() + start);
  produced += static_cast<int32_t>(written);
  state = decoder.State();
  if (decoder.ended) finished = true;
}

TBytes TBase32::Decode(std::string_view text) {
  TBytes out;
  out.reserve(text.size() * 5 / 8);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    uint32_t v;
    if (c >= 'A' && c <= 'Z') v = static_cast<uint32_t>(c - 'A');
    else if (c >= 'a' && c <= 'z') v = static_cast<uint32_t>(c - 'a');
    else if (c >= '2' && c <= '7') v = static_cast<uint32_t>(c - '2' + 26);
    else if (c == '=') break;
    else continue;
    acc = ((acc << 5) | v) & 0x1FFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace kestro

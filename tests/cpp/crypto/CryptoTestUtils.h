// Helpers shared by the crypto tests: the seeded byte generator that
// MakeReference.py mirrors, hex text and digest objects by reference name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/CRHash.h"
#include "platform/Types.h"

namespace kestro::testutil {

// n bytes of a 64-bit linear congruential sequence (top byte of each state).
inline TBytes TestBytes(uint64_t seed, size_t n) {
  TBytes out(n);
  uint64_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    out[i] = static_cast<uint8_t>(x >> 56);
  }
  return out;
}

inline std::string Hex(const TBytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

inline TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// A digest named as in the reference table: a hashlib name, "md2", or
// "blake2b-<digest size>-<key length>" (the key is TestBytes(3, length)).
struct TNamedDigest {
  std::unique_ptr<THashAlgorithm> hash;
  TBytes key;

  explicit TNamedDigest(const std::string& name) {
    if (name == "md2") hash = std::make_unique<THash_MD2>();
    else if (name == "md4") hash = std::make_unique<THash_MD4>();
    else if (name == "md5") hash = std::make_unique<THash_MD5>();
    else if (name == "sha1") hash = std::make_unique<THash_SHA1>();
    else if (name == "sha224") hash = std::make_unique<THash_SHA2_224>();
    else if (name == "sha256") hash = std::make_unique<THash_SHA2_256>();
    else if (name == "sha384") hash = std::make_unique<THash_SHA2_384>();
    else if (name == "sha512") hash = std::make_unique<THash_SHA2_512>();
    else if (name == "sha512_256") hash = std::make_unique<THash_SHA2_512_256>();
    else if (name.rfind("blake2b-", 0) == 0) {
      size_t dash = name.find('-', 8);
      auto b = std::make_unique<THash_Blake2b>();
      b->SetDigestSize(std::stoi(name.substr(8, dash - 8)));
      key = TestBytes(3, std::stoul(name.substr(dash + 1)));
      hash = std::move(b);
    } else {
      throw std::invalid_argument(name);
    }
  }

  // Keys the coming message (BLAKE2b forgets its key with every Initialize).
  void Start() {
    if (!key.empty()) static_cast<THash_Blake2b&>(*hash).SetKey(key);
  }
  TBytes Compute(const TBytes& data, size_t n) {
    Start();
    return hash->ComputeHashRange(data, 0, static_cast<int32_t>(n));
  }
  TBytes Compute(const TBytes& data) { return Compute(data, data.size()); }
  // The digest of data fed through TransformBlock in pieces of the given size.
  TBytes ComputeInPieces(const TBytes& data, size_t piece) {
    hash->Initialize();
    Start();
    TBytes scratch;
    for (size_t pos = 0; pos < data.size(); pos += piece) {
      size_t n = std::min(piece, data.size() - pos);
      hash->TransformBlock(data.data(), static_cast<int32_t>(pos), static_cast<int32_t>(n), nullptr, 0);
    }
    hash->TransformFinalBlock(scratch, 0, 0);
    TBytes result = hash->Hash();
    hash->Initialize();
    return result;
  }
};

}  // namespace kestro::testutil

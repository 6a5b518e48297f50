// Poly1305 on its own, against the RFC 8439 vectors (among them the final reduction's edge
// cases) and tags that Python's cryptography computed for messages around the block size.
#include "crypto/CRPoly1305.h"

#include <gtest/gtest.h>

#include <string>

#include "CipherTestUtils.h"
#include "CryptoTestUtils.h"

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

}  // namespace
}  // namespace kestro

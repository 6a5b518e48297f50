// The ciphers over random data against the openssl command, python3-cryptography
// and python3-bcrypt (tables made by MakeCipherReference.py).
#include "crypto/CRCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CipherTestUtils.h"
#include "crypto/CRHash.h"

namespace kestro {
namespace {

// Lengths are in bytes and expected is hex. The test draws key, IV and data from seed, seed + 1
// and seed + 2, so the table holds good only for that assignment and for the byte stream of
// TestBytes.
struct TCipherRef {
  const char* cipher;
  const char* mode;
  int keyLength;
  int dataLength;
  uint64_t seed;
  const char* expected;
};

struct TGcmRef {
  int keyLength, ivLength, aadLength, dataLength;
  uint64_t seed;
  const char* cipherText;
  const char* tag;
};

// The length is stored apart from the text, so the password's end does not depend on a terminator.
// cost is the base-2 logarithm of the number of rounds.
struct TBcryptRef {
  const char* password;
  int passwordLength;
  int cost;
  uint64_t seed;
  const char* digest;
};

#include "CipherReference.inc"

using testutil::DecryptCopy;
using testutil::EncryptCopy;
using testutil::FromHex;
using testutil::Hex;
using testutil::MakeCipher;
using testutil::ModeOf;
using testutil::TestBytes;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would show the struct as raw bytes.
void PrintTo(const TCipherRef& r, std::ostream* os) {
  *os << r.cipher << "-" << r.mode << " key " << r.keyLength << " data " << r.dataLength;
}

class CipherReference : public ::testing::TestWithParam<TCipherRef> {};

TEST_P(CipherReference, EncryptsLikeTheToolsAndDecryptsBack) {
  const TCipherRef& r = GetParam();
  auto c = MakeCipher(r.cipher);
  c->SetMode(ModeOf(r.mode));
  c->SetKey(TestBytes(r.seed, static_cast<size_t>(r.keyLength)));
  // RC4 is a stream cipher without an IV; the others get one of a block's length.
  if (std::string(r.cipher) != "rc4") c->SetIV(TestBytes(r.seed + 1, static_cast<size_t>(c->BlockSize())));
  const TBytes data = TestBytes(r.seed + 2, static_cast<size_t>(r.dataLength));
  TBytes cipherText = EncryptCopy(*c, data);
  EXPECT_EQ(Hex(cipherText), r.expected);
  // Encryption has moved the chaining state on, and decryption must start where encryption did. In
  // CTR the IV is set again as well.
  c->ResetChain();
  if (c->GetMode() == cmCTR) c->SetIV(TestBytes(r.seed + 1, static_cast<size_t>(c->BlockSize())));
  EXPECT_EQ(DecryptCopy(*c, cipherText), data);
}

INSTANTIATE_TEST_SUITE_P(Tools, CipherReference, ::testing::ValuesIn(kCipherRefs),
                         [](const ::testing::TestParamInfo<TCipherRef>& info) {
                           const TCipherRef& r = info.param;
                           // A row gives a name like aes_cbc_k16_n64. Two rows equal in all four
                           // parts would collide, and GoogleTest refuses duplicate names.
                           return std::string(r.cipher) + "_" + r.mode + "_k" + std::to_string(r.keyLength) + "_n" +
                                  std::to_string(r.dataLength);
                         });

// Per additional-data length, SHA-256 over cipher text || tag of every message
// length; decryption of each is checked on the way.
void CheckAeadSweep(TSymmetricAlgorithm& c, const char* const* expected) {
  // The caller has set the key and the IV, and expected must hold kAeadMaxAAD + 1 digests. The IV
  // is never set again in the loops, so each call in GCM mode has to start over from it.
  const TBytes aadAll = TestBytes(kAeadAADSeed, kAeadMaxAAD);
  const TBytes dataAll = TestBytes(kAeadDataSeed, kAeadMaxData);
  c.SetMode(cmGCM);
  for (int a = 0; a <= kAeadMaxAAD; ++a) {
    c.SetAADRange(aadAll.data(), 0, a);
    TBytes all;
    for (int m = 0; m <= kAeadMaxData; ++m) {
      const TBytes data(dataAll.begin(), dataAll.begin() + m);
      TBytes cipherText = EncryptCopy(c, data);
      TBytes tag = c.GetTag();
      c.SetTag(tag.data(), 0, 16);
      ASSERT_EQ(DecryptCopy(c, cipherText), data) << "aad " << a << " data " << m;
      // The digest depends on this order, cipher text then tag by rising length. Lengths 0, 1 and
      // 2 alone would give 16 + 17 + 18 = 51 bytes. A wrong digest names the additional-data
      // length but not the message.
      all.insert(all.end(), cipherText.begin(), cipherText.end());
      all.insert(all.end(), tag.begin(), tag.end());
    }
    THash_SHA2_256 sha;
    EXPECT_EQ(Hex(sha.ComputeHash(all)), expected[a]) << "additional data of " << a << " bytes";
  }
}

TEST(CipherAesGcm, TwelveByteIVsLikeCryptography) {
  TCipher_Rijndael c;
  c.SetKey(TestBytes(kAeadKeySeed, 16));
  c.SetMode(cmGCM);
  c.SetIV(TestBytes(kAeadIVSeed, 12));
  CheckAeadSweep(c, kAesGcmSweep);
}

TEST(CipherChaCha20Poly1305, AgreesWithCryptography) {
  TCipher_Chacha20Poly1305 c;
  c.SetKey(TestBytes(kAeadKeySeed, 32));
  // The mode is set later, inside CheckAeadSweep, so the key and IV must outlast that change.
  c.SetIV(TestBytes(kAeadIVSeed, 12));
  CheckAeadSweep(c, kChaChaSweep);
}

TEST(CipherAesGcm, OtherIVLengthsLikeCryptography) {
  for (const TGcmRef& r : kGcmRefs) {
    SCOPED_TRACE(::testing::Message() << "key " << r.keyLength << " iv " << r.ivLength << " aad " << r.aadLength
                                      << " data " << r.dataLength);
    TCipher_Rijndael c;
    c.SetKey(TestBytes(r.seed, static_cast<size_t>(r.keyLength)));
    c.SetMode(cmGCM);
    c.SetIV(TestBytes(r.seed + 1, static_cast<size_t>(r.ivLength)));
    c.SetAAD(TestBytes(r.seed + 2, static_cast<size_t>(r.aadLength)));
    const TBytes data = TestBytes(r.seed + 3, static_cast<size_t>(r.dataLength));
    TBytes cipherText = EncryptCopy(c, data);
    EXPECT_EQ(Hex(cipherText), r.cipherText);
    EXPECT_EQ(Hex(c.GetTag()), r.tag);
    // Decryption gets the table's tag rather than the computed one, so it is checked against the
    // reference on its own.
    const TBytes tag = FromHex(r.tag);
    c.SetTag(tag.data(), 0, 16);
    EXPECT_EQ(DecryptCopy(c, cipherText), data);
  }
}

// bcrypt's EksBlowfishSetup on the salted and plain key expansions, then
// "OrpheanBeholderScryDoubt" enciphered 64 times as big-endian words.
TEST(CipherBlowfishLE, BcryptKeyExpansionLikePythonBcrypt) {
  for (const TBcryptRef& r : kBcryptRefs) {
    SCOPED_TRACE(::testing::Message() << "password of " << r.passwordLength << " bytes, cost " << r.cost);
    TBytes key(r.password, r.password + r.passwordLength);
    // bcrypt's key includes the terminating zero and ends at 72 bytes. A 71-byte password keeps
    // its zero; with 72 bytes or more the zero is cut off.
    key.push_back(0);
    if (key.size() > 72) key.resize(72);
    const TBytes salt = TestBytes(r.seed, 16);
    TCipher_BlowfishLE bf;
    bf.ExpandKeyWithSalt(key, salt);
    EXPECT_TRUE(bf.KeySet());
    // Key first, then salt, 2^cost times: cost 4 means 16 rounds and 32 expansions, each building
    // on the schedule the previous one left.
    for (uint32_t i = 0; i < (1u << r.cost); ++i) {
      bf.ExpandKey(key);
      bf.ExpandKey(salt);
    }
    const std::string magic = "OrpheanBeholderScryDoubt";
    TBytes text(magic.begin(), magic.end());
    // Reverses each 4-byte word in place. The size must be a multiple of 4, or the last reverse
    // would run past the end.
    auto swapWords = [](TBytes& b) {
      for (size_t i = 0; i < b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
    };
    swapWords(text);
    bf.SetMode(cmECB);
    for (int i = 0; i < 64; ++i) bf.EncryptPtr(text.data(), text.data(), 24);
    swapWords(text);
    // bcrypt drops the last of the 24 bytes. This has to follow the swap, which needs whole words.
    text.resize(23);
    EXPECT_EQ(Hex(text), r.digest);
  }
}

}  // namespace
}  // namespace kestro

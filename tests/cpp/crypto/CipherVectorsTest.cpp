// The ciphers against their published test vectors.
#include "crypto/CRCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CipherTestUtils.h"

namespace kestro {
namespace {

using testutil::DecryptCopy;
using testutil::EncryptCopy;
using testutil::FromHex;
using testutil::Hex;
using testutil::MakeCipher;

// One block in ECB: key, plain text, cipher text (hex).
struct TBlockVector {
  // Name given to MakeCipher. The key length is not part of it: "aes" stands in three rows, with
  // keys of 16, 24 and 32 bytes.
  const char* cipher;
  const char* key;
  // Has to be whole blocks, as ECB is run on it as it stands. The 3des row holds three 8-byte
  // blocks: its adjacent string literals join into one text of 48 hex digits, or 24 bytes.
  const char* plain;
  // Compared as text with the output of Hex, so it has to be in lower case and without spaces.
  const char* expected;
};

// GoogleTest finds this overload through the namespace of its argument and uses it to describe a
// failing row. Without it the report would show the raw bytes of the struct, which are just
// pointers.
void PrintTo(const TBlockVector& v, std::ostream* os) { *os << v.cipher << " key " << v.key; }

class CipherBlockVector : public ::testing::TestWithParam<TBlockVector> {};

// In ECB each block is enciphered on its own, without an IV, so the result is the bare block
// function that the tables publish. One object does both directions, which also checks that
// enciphering leaves the key schedule fit for deciphering.
TEST_P(CipherBlockVector, EncryptsAndDecryptsTheBlock) {
  const TBlockVector& v = GetParam();
  auto c = MakeCipher(v.cipher);
  c->SetMode(cmECB);
  c->SetKey(FromHex(v.key));
  TBytes cipherText = EncryptCopy(*c, FromHex(v.plain));
  EXPECT_EQ(Hex(cipherText), v.expected);
  // The plain text goes through FromHex and Hex as well, so that both sides have the same spelling
  // and only the bytes are compared.
  EXPECT_EQ(Hex(DecryptCopy(*c, cipherText)), Hex(FromHex(v.plain)));
}

// No name generator is given, so GoogleTest numbers these tests by position from 0. A row put in
// the middle shifts the names of the rows after it; add new ones at the end if a filter relies on
// the numbers.
INSTANTIATE_TEST_SUITE_P(
    Published, CipherBlockVector,
    ::testing::Values(
        // FIPS 197, appendix C
        TBlockVector{"aes", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
                     "69c4e0d86a7b0430d8cdb78070b4c55a"},
        TBlockVector{"aes", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
                     "dda97ca4864cdfe06eaf70a0ec0d7191"},
        TBlockVector{"aes", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // DES (FIPS 46-3 worked example; "Now is t")
        TBlockVector{"des", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        TBlockVector{"des", "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        // Triple DES, NIST SP 800-67 example ("The qufck brown fox jump")
        TBlockVector{"3des", "0123456789abcdef23456789abcdef01456789abcdef0123",
                     "5468652071756663" "6b2062726f776e20" "666f78206a756d70",
                     "a826fd8ce53b855f" "cce21c8112256fe6" "68d5c05dd9b6b900"},
        // Blowfish, the designer's vectors
        TBlockVector{"blowfish", "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        TBlockVector{"blowfish", "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        TBlockVector{"blowfish", "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        TBlockVector{"blowfish", "1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        TBlockVector{"blowfish", "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        TBlockVector{"blowfish", "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        // CAST-128, RFC 2144 appendix B.1: 128-, 80- and 40-bit keys
        TBlockVector{"cast128", "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
        TBlockVector{"cast128", "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
        TBlockVector{"cast128", "0123456712", "0123456789abcdef", "7ac816d16e9b302e"}));

// RFC 2268 section 5: key, effective key bits, plain text, cipher text.
struct TRC2Vector {
  const char* key;
  // Independent of the length of the key: the one-byte key "88" is used with 64 bits, and the
  // 33-byte key with 129. The values 63 and 129 also cover lengths that are not whole bytes.
  int32_t effectiveBits;
  const char* plain;
  const char* expected;
};

TEST(CipherRC2, PublishedVectorsWithEffectiveKeyBits) {
  const TRC2Vector vectors[] = {
      {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
      {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
      {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
      {"88", 64, "0000000000000000", "61a8a244adacccf0"},
      {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
      {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
      {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
      {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
       "5b78d3a43dfff1f1"},
  };
  for (const TRC2Vector& v : vectors) {
    SCOPED_TRACE(v.key);
    // A new object for each row, because the effective length stays with the object when another
    // key is set.
    TCipher_RC2 c;
    // Comes before SetKey: a first key set without a chosen length fixes that length from its own
    // size, and the key schedule depends on it.
    c.SetEffectiveKeyBits(v.effectiveBits);
    c.SetMode(cmECB);
    c.SetKey(FromHex(v.key));
    TBytes cipherText = EncryptCopy(c, FromHex(v.plain));
    EXPECT_EQ(Hex(cipherText), v.expected);
    EXPECT_EQ(Hex(DecryptCopy(c, cipherText)), v.plain);
  }
}

// An object without an explicit effective length takes it from the first key and keeps it for
// later keys. The test compares such an object with one set to 40 bits by hand and with one that
// takes the full length of the long key.
TEST(CipherRC2, TheFirstKeyFixesTheEffectiveLength) {
  const TBytes block = FromHex("0011223344556677");
  const TBytes key16 = FromHex("88bca90e90875a7f0f79c384627bafb2");
  TCipher_RC2 c;
  c.SetMode(cmECB);
  c.SetKey(FromHex("0102030405"));
  // 5 key bytes of 8 bits each give 40.
  EXPECT_EQ(c.EffectiveKeyBits(), 40);
  c.SetKey(key16);
  // The 16-byte key would give 128 bits on a new object; here the 40 from the first key stays.
  EXPECT_EQ(c.EffectiveKeyBits(), 40);
  TCipher_RC2 forty;
  forty.SetEffectiveKeyBits(40);
  forty.SetMode(cmECB);
  forty.SetKey(key16);
  TCipher_RC2 full;
  full.SetMode(cmECB);
  full.SetKey(key16);
  EXPECT_EQ(EncryptCopy(c, block), EncryptCopy(forty, block));
  // Shows that the equality above means something: with the same 16-byte key at its full length
  // the block enciphers differently.
  EXPECT_NE(EncryptCopy(c, block), EncryptCopy(full, block));
  // One more than 1024, the largest effective length RC2 defines.
  EXPECT_THROW(c.SetEffectiveKeyBits(1025), EArgumentError);
}

// CAST-128 uses 12 rounds for keys of up to 80 bits and 16 for longer ones. The lengths 10 and 11
// stand on both sides of that limit: 80 bits still give 12 rounds, 88 bits give 16.
TEST(CipherCast128, RoundsFollowTheKeyLength) {
  const int lengths[] = {5, 10, 11, 16};
  const int rounds[] = {12, 12, 16, 16};
  for (int i = 0; i < 4; ++i) {
    TCipher_Cast128 c;
    // The filler value does not matter, as the number of rounds depends on the length alone.
    c.SetKey(TBytes(static_cast<size_t>(lengths[i]), 0x5A));
    EXPECT_EQ(c.Rounds(), rounds[i]) << lengths[i] << " key bytes";
  }
}

TEST(Cipher3DES, TwoKeyFormEqualsK1K2K1) {
  const TBytes k1k2 = FromHex("0123456789abcdeffedcba9876543210");
  TBytes k1k2k1 = k1k2;
  // Appends the first 8 bytes again, 16 + 8 = 24. The source is k1k2 and not the vector being
  // extended, since an insert may reallocate and iterators into the vector itself must not be
  // passed to it.
  k1k2k1.insert(k1k2k1.end(), k1k2.begin(), k1k2.begin() + 8);
  const TBytes data = testutil::TestBytes(42, 64);
  TCipher_3DES a, b;
  a.SetKey(k1k2);
  b.SetKey(k1k2k1);
  TBytes ca = EncryptCopy(a, data);
  EXPECT_EQ(ca, EncryptCopy(b, data));
  // Enciphering has moved the chain of this object on. Deciphering has to begin from the same
  // starting state, or the data would not come back.
  a.ResetChain();
  EXPECT_EQ(DecryptCopy(a, ca), data);
}

// Both classes get the same key bytes; just the data words are turned round. If the little-endian
// input is the big-endian one with each word reversed, the outputs must be related in the same
// way.
TEST(CipherBlowfish, LittleEndianVariantDiffersOnlyInWordByteOrder) {
  const TBytes key = FromHex("0123456789abcdef");
  const TBytes bigEndian = testutil::TestBytes(43, 32);
  // The same words, each stored little-endian.
  TBytes littleEndian = bigEndian;
  // Turns each 4-byte word round, so 01 23 45 67 becomes 67 45 23 01. The 32 bytes are a multiple
  // of 4, so the end iterator does not pass the end of the vector.
  for (size_t i = 0; i < littleEndian.size(); i += 4) std::reverse(littleEndian.begin() + i, littleEndian.begin() + i + 4);
  TCipher_Blowfish be;
  TCipher_BlowfishLE le;
  be.SetMode(cmECB);
  le.SetMode(cmECB);
  be.SetKey(key);
  le.SetKey(key);
  TBytes fromBE = EncryptCopy(be, bigEndian), fromLE = EncryptCopy(le, littleEndian);
  for (size_t i = 0; i < fromLE.size(); i += 4) std::reverse(fromLE.begin() + i, fromLE.begin() + i + 4);
  EXPECT_EQ(fromBE, fromLE);
  // Without the reversal the same bytes encipher differently, so the two classes are not simply
  // the same cipher.
  EXPECT_NE(EncryptCopy(le, bigEndian), fromBE);
}

TEST(CipherRC4, KeyStreamOfRFC6229ThroughECB) {
  // RFC 6229, key 0x0102030405: key-stream bytes at offsets 0, 16, 240, 256, 496.
  const char* published[][2] = {{"0", "b2396305f03dc027ccc3524a0a1118a8"},
                                {"16", "6982944f18fc82d589c403a47a0d0919"},
                                {"240", "28cb1132c96ce286421dcaadb8b69eae"},
                                {"256", "1cfcf62b03eddb641d77dfcf7f8d8c93"},
                                {"496", "42b7d0cdd918a8a33dd51781c81f4041"}};
  TCipher_RC4 c;
  c.SetMode(cmECB);
  c.SetKey(FromHex("0102030405"));
  // Whole 32-byte blocks and lengths that are not, in one call and in pieces.
  for (int pieces : {512, 45, 32, 7}) {
    SCOPED_TRACE(pieces);
    // Puts the key stream back to its first byte, so that each piece size is compared with the
    // same published offsets without setting the key again.
    c.ResetChain();
    // RC4 combines the data with the key stream by XOR, so enciphering zeros in place leaves the
    // key stream itself in the buffer.
    TBytes stream(512, 0);
    // The state has to carry over from call to call, also after a piece that ends inside a block.
    // The last piece is cut to what remains: in steps of 45, eleven calls cover 495 bytes and the
    // twelfth takes 17.
    for (size_t pos = 0; pos < stream.size(); pos += pieces)
      c.EncryptPtr(stream.data() + pos, stream.data() + pos,
                   static_cast<int32_t>(std::min<size_t>(pieces, stream.size() - pos)));
    for (const auto& p : published) {
      size_t offset = std::stoul(p[0]);
      // The largest offset, 496, plus 16 ends exactly at the 512 bytes of the stream. A larger
      // offset in the table needs a longer stream.
      EXPECT_EQ(Hex(TBytes(stream.begin() + offset, stream.begin() + offset + 16)), p[1]) << "offset " << offset;
    }
  }
}

TEST(CipherChaCha20Poly1305, RFC8439AeadExample) {
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  TBytes key(32);
  // Fills the key with the bytes 80 to 9f.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0x80 + i);
  const TBytes nonce = FromHex("070000004041424344454647");
  const TBytes aad = FromHex("50515253c0c1c2c3c4c5c6c7");
  TCipher_Chacha20Poly1305 c;
  c.SetKey(key);
  // This class runs as an authenticated cipher under cmGCM, the same mode value as AES-GCM, and
  // then offers a tag after enciphering.
  c.SetMode(cmGCM);
  c.SetIV(nonce);
  c.SetAAD(aad);
  // The text has 114 bytes, one full 64-byte ChaCha20 block and 50 bytes of a second, so a partial
  // last block is covered too.
  TBytes data(plain.begin(), plain.end());
  TBytes cipherText = EncryptCopy(c, data);
  EXPECT_EQ(Hex(cipherText),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a"
            "9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9d"
            "e576d26586cec64b6116");
  TBytes tag = c.GetTag();
  EXPECT_EQ(Hex(tag), "1ae10b594f09e26a7e902ecbd0600691");
  // The tag to check against has to be in place before deciphering starts. Key, nonce and
  // additional data are not set again; the object uses those of the encryption.
  c.SetTag(tag.data(), 0, 16);
  EXPECT_EQ(DecryptCopy(c, cipherText), data);
}

// The GCM test cases of NIST SP 800-38D: 1-4, 13, 14 and 16 (96-bit IVs) and 5 (a 64-bit IV).
struct TGcmVector {
  // Also the last part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* key;
  const char* iv;
  const char* aad;
  const char* plain;
  const char* cipher;
  // 16 bytes, the full tag length, which the test passes on to SetTag.
  const char* tag;
};

void PrintTo(const TGcmVector& v, std::ostream* os) { *os << v.name; }

constexpr const char* kGcmK = "feffe9928665731c6d6a8f9467308308";
// The 16 bytes of kGcmK twice.
constexpr const char* kGcmK256 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char* kGcmIV = "cafebabefacedbaddecaf888";
// 20 bytes, one full GHASH block and 4 bytes that have to be padded.
constexpr const char* kGcmA = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
constexpr const char* kGcmP64 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
    "57ba637b391aafd255";
// The first 60 bytes of kGcmP64: three full blocks and 12 bytes, so the last block is a partial
// one.
constexpr const char* kGcmP60 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
    "57ba637b39";

class CipherGcmVector : public ::testing::TestWithParam<TGcmVector> {};

TEST_P(CipherGcmVector, CipherTextTagAndDecryption) {
  const TGcmVector& v = GetParam();
  TCipher_Rijndael c;
  c.SetKey(FromHex(v.key));
  c.SetMode(cmGCM);
  c.SetIV(FromHex(v.iv));
  c.SetAAD(FromHex(v.aad));
  TBytes cipherText = EncryptCopy(c, FromHex(v.plain));
  EXPECT_EQ(Hex(cipherText), v.cipher);
  EXPECT_EQ(Hex(c.GetTag()), v.tag);
  // Taken from the table rather than from GetTag, so that deciphering is checked against the
  // published value.
  TBytes tag = FromHex(v.tag);
  c.SetTag(tag.data(), 0, 16);
  EXPECT_EQ(Hex(DecryptCopy(c, cipherText)), v.plain);
}

INSTANTIATE_TEST_SUITE_P(
    SP800_38D, CipherGcmVector,
    ::testing::Values(
        TGcmVector{"Case1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
                   "58e2fccefa7e3061367f1d57a4e7455a"},
        TGcmVector{"Case2", "00000000000000000000000000000000", "000000000000000000000000", "",
                   "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
                   "ab6e47d42cec13bdf53a67b21257bddf"},
        TGcmVector{"Case3", kGcmK, kGcmIV, "", kGcmP64,
                   "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
                   "1ba30b396a0aac973d58e091473f5985",
                   "4d5c2af327cd64a62cf35abd2ba6fab4"},
        TGcmVector{"Case4", kGcmK, kGcmIV, kGcmA, kGcmP60,
                   "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
                   "1ba30b396a0aac973d58e091",
                   "5bc94fbc3221a5db94fae95ae7121a47"},
        TGcmVector{"Case13", "0000000000000000000000000000000000000000000000000000000000000000",
                   "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        TGcmVector{"Case14", "0000000000000000000000000000000000000000000000000000000000000000",
                   "000000000000000000000000", "", "00000000000000000000000000000000",
                   "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        TGcmVector{"Case16", kGcmK256, kGcmIV, kGcmA, kGcmP60,
                   "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
                   "c5f61e6393ba7a0abcc9f662",
                   "76fc6ece0f4e1768cddf8853bb2d551b"},
        // Case 5: the 64-bit IV, whose J0 GHASH derives.
        TGcmVector{"Case5", kGcmK, "cafebabefacedbad", kGcmA, kGcmP60,
                   "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b42"
                   "4989b5e1ebac0f07c23f4598",
                   "3612d2e79e3b0785561be14aaca2fccb"}),
    [](const ::testing::TestParamInfo<TGcmVector>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestro

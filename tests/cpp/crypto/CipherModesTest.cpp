// The cipher frame: mode rules, counters, the authenticated flow, errors and
// the wiping of key material.
#include "crypto/CRSymmetricAlgorithm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CipherTestUtils.h"
#include "crypto/CRCipher.h"

namespace kestro {
namespace {

using testutil::DecryptCopy;
using testutil::EncryptCopy;
using testutil::FromHex;
using testutil::Hex;
using testutil::MakeCipher;
using testutil::MessageOf;
using testutil::TCipherProbe;
using testutil::TestBytes;

// 16 bytes suit the AES, Blowfish, RC2 and RC4 tests here; for DES the CBC test cuts it to 8.
const TBytes kKey16 = FromHex("000102030405060708090a0b0c0d0e0f");

// Copies the range without a check: from + n must not exceed the size of b.
TBytes Slice(const TBytes& b, size_t from, size_t n) { return TBytes(b.begin() + from, b.begin() + from + n); }

// Encrypts (or decrypts) data in consecutive calls of the given sizes.
TBytes InPieces(TSymmetricAlgorithm& c, TBytes data, const std::vector<int>& pieces, bool encrypt = true) {
  // The data parameter is a copy, transformed in place, so the caller's bytes stay as they were.
  // The pieces may not add up to more than its size. Nothing is reset here: the first call goes on
  // from the cipher's present chain, and callers rewind it themselves.
  size_t pos = 0;
  for (int n : pieces) {
    if (encrypt)
      c.EncryptPtr(data.data() + pos, data.data() + pos, n);
    else
      c.DecryptPtr(data.data() + pos, data.data() + pos, n);
    pos += static_cast<size_t>(n);
  }
  return data;
}

// ECB encryption of one block by a second cipher with the same key.
TBytes EncryptBlock(TSymmetricAlgorithm& ecb, const TBytes& block) { return EncryptCopy(ecb, block); }

// ---------------------------------------------------------------------------
// CBC

TEST(CipherModes, BlowfishCbcTwelveBytesWithZeroIV) {
  // One 8-byte block and a tail of 4, so both CBC rules are used. The chain runs on from call to
  // call, which is why each step below begins with ResetChain. Cutting at 8, a block boundary,
  // must not change the result.
  const TBytes data = TestBytes(1, 12);
  TCipher_Blowfish c;
  c.SetKey(kKey16);
  TBytes once = EncryptCopy(c, data);
  EXPECT_NE(once, data);
  c.ResetChain();
  EXPECT_EQ(DecryptCopy(c, once), data);
  c.ResetChain();
  EXPECT_EQ(InPieces(c, data, {8, 4}), once);
  c.ResetChain();
  EXPECT_EQ(InPieces(c, once, {8, 4}, false), data);
}

// The chain rule written out with ECB: C[i] = E(P[i] XOR C[i-1]); a tail of c
// bytes is XORed with E(register), after which the register is register XOR
// E(register). Pieces continue one chain.
struct TCbcCase {
  const char* cipher;
  int length;
  // The pieces must add up to length, as in 3 + 17 = 20; the decryption compares the whole
  // message.
  std::vector<int> pieces;
};

TEST(CipherModes, CbcChainAndTailRule) {
  const TCbcCase cases[] = {{"blowfish", 12, {12}},      {"blowfish", 12, {8, 4}},  {"blowfish", 20, {3, 17}},
                            {"blowfish", 16, {5, 5, 6}}, {"aes", 33, {33}},         {"aes", 40, {16, 7, 17}},
                            {"aes", 5, {5}},             {"des", 9, {9}},           {"rc2", 30, {24, 6}}};
  for (const TCbcCase& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.cipher << " " << t.length << " bytes in " << t.pieces.size() << " calls");
    auto c = MakeCipher(t.cipher);
    auto ecb = MakeCipher(t.cipher);
    const size_t b = static_cast<size_t>(c->BlockSize());
    // DES does not take a 128-bit key and gets the first 8 bytes.
    const TBytes key = c->LegalKeySizes().IsLegal(128) ? kKey16 : Slice(kKey16, 0, 8);
    c->SetKey(key);
    ecb->SetKey(key);
    ecb->SetMode(cmECB);
    const TBytes iv = TestBytes(2, b);
    c->SetIV(iv);
    const TBytes data = TestBytes(3, static_cast<size_t>(t.length));

    // The model works in place: expected starts as the plaintext and becomes ciphertext from the
    // left, while reg plays the cipher's chain register, starting at the IV.
    TBytes expected = data, reg = iv;
    size_t pos = 0;
    for (int n : t.pieces) {
      size_t end = pos + static_cast<size_t>(n);
      // Blocks are counted from the start of each call, not of the message. With Blowfish and
      // pieces {3, 17}, the first call is a tail of 3; the second has blocks at 3 and 11 and a
      // tail of 1 at 19.
      for (; pos + b <= end; pos += b) {
        for (size_t k = 0; k < b; ++k) expected[pos + k] ^= reg[k];
        TBytes block = EncryptBlock(*ecb, Slice(expected, pos, b));
        std::copy(block.begin(), block.end(), expected.begin() + pos);
        reg = block;
      }
      if (pos < end) {
        TBytes pad = EncryptBlock(*ecb, reg);
        for (size_t k = 0; pos + k < end; ++k) expected[pos + k] ^= pad[k];
        // The whole register changes, however short the tail, so the next call does not start from
        // the value that has just masked the tail.
        for (size_t k = 0; k < b; ++k) reg[k] ^= pad[k];
        pos = end;
      }
    }
    TBytes cipherText = InPieces(*c, data, t.pieces);
    EXPECT_EQ(Hex(cipherText), Hex(expected));
    // Decryption starts from the same IV and must use the same pieces, since the cuts decide which
    // bytes are treated as blocks and which as tails.
    c->SetIV(iv);
    EXPECT_EQ(InPieces(*c, cipherText, t.pieces, false), data);
  }
}

TEST(CipherModes, EncryptInPlaceRestartsFromTheIV) {
  TCipher_Blowfish c;
  c.SetKey(kKey16);
  c.SetIV(TestBytes(4, 8));
  const TBytes data = TestBytes(5, 20);
  TBytes a = data, b = data;
  c.EncryptInPlace(a.data(), 20);
  // The second call gives the same bytes without a reset in between, unlike EncryptPtr, which
  // continues the chain.
  c.EncryptInPlace(b.data(), 20);
  EXPECT_EQ(a, b);
  c.SetIV(TestBytes(4, 8));
  EXPECT_EQ(EncryptCopy(c, data), a);
}

// ---------------------------------------------------------------------------
// CTR

// Each call takes the encryption of the counter for every block it touches,
// a partial one included, and the counter advances once per block.
TEST(CipherModes, CtrKeyStreamPerCallAndBlock) {
  // {16} and {5, 11} encrypt the same 16 bytes, and {16} comes first so that its result is ready
  // for the comparison at the end of the loop.
  const std::vector<std::vector<int>> splits = {{16}, {5, 11}, {1, 15, 16}, {17, 15}, {40}};
  TCipher_Rijndael ecb;
  ecb.SetKey(kKey16);
  ecb.SetMode(cmECB);
  const TBytes iv = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  TBytes once;
  for (const auto& pieces : splits) {
    int total = 0;
    for (int n : pieces) total += n;
    SCOPED_TRACE(::testing::Message() << pieces.size() << " calls of " << total << " bytes");
    const TBytes data = TestBytes(6, static_cast<size_t>(total));
    TBytes expected = data, counter = iv;
    size_t pos = 0;
    for (int n : pieces) {
      // Every call starts on a new counter block, and what is left of a partial block's pad is
      // dropped. For {5, 11}, the first 5 bytes use the IV's pad, and the other 11 use the next
      // counter's pad from its byte 0.
      for (int done = 0; done < n; done += 16) {
        TBytes pad = EncryptBlock(ecb, counter);
        for (int k = 0; k < std::min(16, n - done); ++k) expected[pos + static_cast<size_t>(done + k)] ^= pad[k];
        // A big-endian increment that stops at the first byte not wrapping to 0. From this IV the
        // last byte goes ff to 00 and the one before it fe to ff. Byte 0 is left out, as in the
        // cipher.
        for (int k = 15; k >= 1; --k)
          if (++counter[k] != 0) break;
      }
      pos += static_cast<size_t>(n);
    }
    TCipher_Rijndael c;
    c.SetKey(kKey16);
    c.SetMode(cmCTR);
    c.SetIV(iv);
    TBytes cipherText = InPieces(c, data, pieces);
    EXPECT_EQ(Hex(cipherText), Hex(expected));
    c.SetIV(iv);
    EXPECT_EQ(InPieces(c, cipherText, pieces, false), data);
    if (pieces == std::vector<int>{16}) once = cipherText;
    if (pieces == std::vector<int>{5, 11}) {
      EXPECT_NE(cipherText, once);
    }
  }
}

TEST(CipherModes, CountersCarry) {
  // The whole-IV counter never carries into byte 0.
  TCipher_Blowfish bf;
  bf.SetKey(kKey16);
  // Adding 1 wraps bytes 7 down to 1, and the carry is dropped instead of making byte 0 a 01.
  bf.SetIV(FromHex("00ffffffffffffff"));
  bf.IncrementCounter();
  EXPECT_EQ(Hex(TBytes(bf.IV(), bf.IV() + 8)), "0000000000000000");

  struct TCase {
    TCipherMode mode;
    const char* iv;
    bool invocation;
    const char* after;
  };
  // From ffffffff in the last four bytes, CTR carries into byte 11, while GCM counts within those
  // four and wraps to 0. The invocation counter turns 00ff into 0100 and leaves bytes 0-3 and
  // 12-15 alone, even when its 64 bits wrap.
  const TCase cases[] = {
      {cmCTR, "000000000000000000000000ffffffff", false, "000000000000000000000001" "00000000"},
      {cmGCM, "000000000000000000000000ffffffff", false, "000000000000000000000000" "00000000"},
      {cmGCM, "aabbccdd0000000000000000fffffffe", false, "aabbccdd0000000000000000" "ffffffff"},
      // The invocation counter: IV bytes 4-11 as a 64-bit number.
      {cmCTR, "aabbccdd00000000000000ff11223344", true, "aabbccdd000000000000010011223344"},
      {cmCTR, "aabbccddffffffffffffffff11223344", true, "aabbccdd000000000000000011223344"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.iv);
    TCipher_Rijndael c;
    c.SetKey(kKey16);
    c.SetMode(cmCTR);
    // The IV is loaded in CTR mode, which takes the 16 bytes as they stand; in GCM mode a length
    // other than 12 goes into a derived J0. The switch to the mode under test must then leave the
    // IV untouched.
    c.SetIV(FromHex(t.iv));
    c.SetMode(t.mode);
    if (t.invocation)
      c.IncrementInvocationCounter();
    else
      c.IncrementCounter();
    EXPECT_EQ(Hex(TBytes(c.IV(), c.IV() + 16)), t.after);
  }
}

// ---------------------------------------------------------------------------
// Rules that hold for every cipher

TEST(CipherModes, AfterSetKeyTheIVIsZeroAndZeroBytesChangeNothing) {
  for (const char* name : {"aes", "des", "3des", "blowfish", "blowfishle", "cast128", "rc2", "rc4"}) {
    SCOPED_TRACE(name);
    auto c = MakeCipher(name);
    // MaxSize is in bits, hence the division. Each cipher gets its longest key.
    const TBytes key(static_cast<size_t>(c->LegalKeySizes().MaxSize / 8), 0x3C);
    c->SetKey(key);
    EXPECT_EQ(c->KeySize(), static_cast<int32_t>(key.size()));
    EXPECT_EQ(TBytes(c->IV(), c->IV() + c->BlockSize()), TBytes(static_cast<size_t>(c->BlockSize()), 0));
    EXPECT_EQ(c->GetIVSize(), std::string(name) == "rc4" ? 1 : c->BlockSize());
    const TBytes block = TestBytes(7, static_cast<size_t>(c->BlockSize()));
    for (TCipherMode mode : {cmECB, cmCBC, cmCTR}) {
      c->SetMode(mode);
      c->SetKey(key);
      TBytes plain = EncryptCopy(*c, block);
      // Setting the key again puts the chain back to its start, as it was for plain. The zero-byte
      // call that follows may not move it, or the last encryption would differ.
      c->SetKey(key);
      TBytes untouched = block;
      c->EncryptPtr(untouched.data(), untouched.data(), 0);
      EXPECT_EQ(untouched, block);
      EXPECT_EQ(EncryptCopy(*c, block), plain) << "mode " << static_cast<int>(mode);
    }
  }
}

TEST(CipherModes, EcbRefusesPartialBlocksOfBlockCiphers) {
  TCipher_Rijndael aes;
  aes.SetKey(kKey16);
  aes.SetMode(cmECB);
  TBytes data = TestBytes(8, 20), copy = data;
  EXPECT_EQ(MessageOf([&] { aes.EncryptPtr(data.data(), data.data(), 20); }),
            "Data size for TCipher_Rijndael in ECB mode must be a multiple of 16 bytes");
  // The refusal comes before any output: even the first 16 bytes, a whole block, are unchanged.
  EXPECT_EQ(data, copy);
  EXPECT_THROW(aes.DecryptPtr(data.data(), data.data(), 17), Exception);
  // RC4 takes any length in ECB.
  TCipher_RC4 rc4;
  rc4.SetKey(kKey16);
  rc4.SetMode(cmECB);
  TBytes enciphered = EncryptCopy(rc4, data);
  // RC4 also carries state between calls, and decryption needs the key stream from its beginning
  // again.
  rc4.ResetChain();
  EXPECT_EQ(DecryptCopy(rc4, enciphered), data);
}

TEST(CipherModes, TransformInterface) {
  TCipher_Rijndael c;
  c.SetKey(kKey16);
  const TBytes data = TestBytes(9, 40);
  TBytes expected = EncryptCopy(c, data);
  c.ResetChain();
  TBytes scratch = data;
  // The cipher itself has no direction, so this call raises; the objects from CreateEncryptor and
  // CreateDecryptor supply one. They work on the cipher's own chain, which is why resetting c
  // prepares the decryptor.
  EXPECT_THROW(c.TransformBlock(scratch, 0, 40), EInvalidOperation);
  ICryptoTransform* encryptor = c.CreateEncryptor();
  // The 40 bytes land at 5 to 44, so the filler at 4 and 45 shows a write beyond either end.
  TBytes buffer(50, 0xEE);
  EXPECT_EQ(encryptor->TransformBlock(data, 0, 40, buffer, 5), 40);
  EXPECT_EQ(Slice(buffer, 5, 40), expected);
  EXPECT_EQ(buffer[4], 0xEE);
  EXPECT_EQ(buffer[45], 0xEE);
  c.ResetChain();
  ICryptoTransform* decryptor = c.CreateDecryptor();
  TBytes inPlace = expected;
  decryptor->TransformFinalBlock(inPlace, 0, 40);
  EXPECT_EQ(inPlace, data);
  // 30 + 11 = 41 passes the end of the 40-byte input by one; the next call does so with a count of
  // 41 from offset 0.
  EXPECT_THROW(decryptor->TransformBlock(inPlace, 30, 11), EArgumentError);
  EXPECT_THROW(c.Encrypt(data, 0, 41, inPlace, 0), EArgumentError);
}

// ---------------------------------------------------------------------------
// The authenticated flow

class CipherGcm : public ::testing::Test {
 protected:
  void SetUp() override {
    aes.SetKey(kKey16);
    // The mode has to be set before the IV, because GCM turns a 12-byte IV into a 16-byte counter
    // block when it is set.
    aes.SetMode(cmGCM);
    aes.SetIV(TestBytes(10, 12));
    aes.SetAAD(TestBytes(11, 20));
  }
  TCipher_Rijndael aes;
};

TEST_F(CipherGcm, ZeroBytesGiveTheTagOfTheAdditionalData) {
  aes.EncryptPtr(nullptr, nullptr, 0);
  TBytes tag = aes.GetTag();
  // With no data, authenticating and encrypting must agree on the tag. The empty additional data
  // set next then has to change it, which shows that the tag covers those bytes.
  EXPECT_EQ(aes.ComputeTag(nullptr, 0, 0), tag);
  aes.SetAAD({});
  aes.EncryptPtr(nullptr, nullptr, 0);
  EXPECT_NE(aes.GetTag(), tag);
}

TEST_F(CipherGcm, ComputeTagAuthenticatesWithoutEnciphering) {
  TBytes cipherText = EncryptCopy(aes, TestBytes(12, 45));
  TBytes tag = aes.GetTag();
  TBytes copy = cipherText;
  // ComputeTag takes ciphertext, and starts again from the same IV and additional data that the
  // encryption used. Leaving out the first byte must give another tag.
  EXPECT_EQ(aes.ComputeTag(copy.data(), 0, 45), tag);
  EXPECT_EQ(copy, cipherText);
  EXPECT_NE(aes.ComputeTag(copy.data(), 1, 44), tag);
}

TEST_F(CipherGcm, BadTagsRaiseAndZeroTheOutput) {
  const TBytes data = TestBytes(13, 37);
  TBytes cipherText = EncryptCopy(aes, data);
  TBytes tag = aes.GetTag();
  TBytes wrong = tag;
  // One flipped bit in the last byte is the smallest difference, and a comparison that stopped
  // early would miss it.
  wrong[15] ^= 1;
  struct TCase {
    const char* name;
    const uint8_t* tag;
    int32_t length;
  };
  const TCase cases[] = {{"15 bytes of the right tag", tag.data(), 15}, {"a wrong tag", wrong.data(), 16},
                         {"no tag", nullptr, 0}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    aes.SetTag(t.tag, 0, t.length);
    // The 0xAA filler proves that the zeros are written by the failed call and not left from
    // before.
    TBytes out(37, 0xAA);
    EXPECT_EQ(MessageOf([&] { aes.DecryptPtr(cipherText.data(), out.data(), 37); }), "Encrypted data is corrupt");
    EXPECT_EQ(out, TBytes(37, 0));
  }
  // The failures leave key, IV and additional data usable: with the right tag in place the same
  // ciphertext deciphers.
  aes.SetTag(tag.data(), 0, 16);
  EXPECT_EQ(DecryptCopy(aes, cipherText), data);
}

TEST_F(CipherGcm, IVLengths) {
  EXPECT_EQ(MessageOf([&] { aes.SetIV(TBytes(17, 1)); }), "Invalid Initialization Vector");
  EXPECT_EQ(MessageOf([&] { aes.SetIVRange(kKey16.data(), 0, 0); }), "Invalid Initialization Vector");
  // A 12-byte IV is the counter block's first 12 bytes.
  aes.SetIV(FromHex("cafebabefacedbaddecaf888"));
  EXPECT_EQ(Hex(TBytes(aes.IV(), aes.IV() + 16)), "cafebabefacedbaddecaf88800000001");
  // A J0 derived from another length survives the next message.
  aes.SetIV(TBytes(8, 7));
  const TBytes j0(aes.IV(), aes.IV() + 16);
  TBytes first = EncryptCopy(aes, TBytes(40, 0));
  TBytes second = EncryptCopy(aes, TBytes(40, 0));
  // Equal results mean that each message starts from J0 again, although encrypting 40 bytes
  // advances the counter.
  EXPECT_EQ(first, second);
  aes.SetIV(TBytes(8, 7));
  EXPECT_EQ(TBytes(aes.IV(), aes.IV() + 16), j0);
}

TEST(CipherModes, GcmNeedsAnAuthenticatedCipher) {
  const char* message = "GCM supports only symmetric block ciphers whose block size is 128 bits";
  TCipher_Blowfish bf;
  EXPECT_EQ(MessageOf([&] { bf.SetMode(cmGCM); }), message);
  // A refused mode leaves the former one, here the default CBC, in force.
  EXPECT_EQ(bf.GetMode(), cmCBC);
  TCipher_RC4 rc4;  // a 32-byte block but no authenticator
  EXPECT_EQ(MessageOf([&] { rc4.SetMode(cmGCM); }), message);
  TCipher_Rijndael aes;
  aes.SetKey(kKey16);
  EXPECT_EQ(MessageOf([&] { aes.GetTag(); }), "GCM mode must be used");
  EXPECT_EQ(MessageOf([&] { aes.ComputeTag(nullptr, 0, 0); }), "GCM mode must be used");
}

TEST(CipherModes, ChaCha20Poly1305Nonces) {
  const TBytes key = TestBytes(14, 32);
  const TBytes aad = TestBytes(15, 20);
  const TBytes data = TestBytes(16, 70);
  // A new cipher for each run keeps state from one nonce out of the next. The result is 70 bytes
  // of ciphertext followed by the 16-byte tag.
  auto run = [&](const TBytes& nonce, const TBytes& additional) {
    TCipher_Chacha20Poly1305 c;
    c.SetKey(key);
    c.SetMode(cmGCM);
    c.SetIV(nonce);
    c.SetAAD(additional);
    TBytes out = EncryptCopy(c, data);
    TBytes tag = c.GetTag();
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
  };
  const TBytes nonce16 = TestBytes(17, 16);
  const TBytes reference = run(Slice(nonce16, 0, 12), aad);
  // Of a 16-byte nonce just the first 12 bytes count.
  EXPECT_EQ(run(nonce16, aad), reference);
  TBytes changed = aad;
  changed[19] ^= 0x80;
  TBytes other = run(Slice(nonce16, 0, 12), changed);
  // Additional data is authenticated but not enciphered: one changed bit leaves the ciphertext
  // alone and alters the tag.
  EXPECT_EQ(Slice(other, 0, 70), Slice(reference, 0, 70));
  EXPECT_NE(Slice(other, 70, 16), Slice(reference, 70, 16));

  TCipher_Chacha20Poly1305 c;
  c.SetKey(key);
  EXPECT_EQ(MessageOf([&] { c.SetIV(TBytes(11, 1)); }), "Invalid Initialization Vector");
  // The key stream needs CTR or GCM; ResetIV keeps the key.
  TBytes buffer = data;
  EXPECT_EQ(MessageOf([&] { c.EncryptPtr(buffer.data(), buffer.data(), 64); }),
            "TCipher_Chacha20Poly1305 supports only the CTR and GCM modes");
  c.SetMode(cmCTR);
  c.SetIV(Slice(nonce16, 0, 12));
  TBytes stream = EncryptCopy(c, data);
  c.ResetIV();
  c.SetIV(Slice(nonce16, 0, 12));
  EXPECT_EQ(EncryptCopy(c, data), stream);
  EXPECT_NE(stream, data);
}

// ---------------------------------------------------------------------------
// Keys and IVs

TEST(CipherModes, KeyAndIVErrors) {
  TCipher_Rijndael aes;
  aes.SetKey(kKey16);
  EXPECT_EQ(MessageOf([&] { aes.SetKey(TBytes(33, 1)); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes");
  // A refused key also drops the one set before, so the cipher must be keyed again, though KeySize
  // still reports 16.
  EXPECT_FALSE(aes.KeySet());
  EXPECT_EQ(aes.KeySize(), 16);
  TBytes block(16);
  EXPECT_EQ(MessageOf([&] { aes.EncryptPtr(block.data(), block.data(), 16); }),
            "TCipher_Rijndael is not initialized. Set Key first");
  EXPECT_THROW(aes.SetKey(TBytes(20, 1)), Exception);  // between legal lengths

  TCipher_Blowfish bf;
  EXPECT_EQ(MessageOf([&] { bf.EncryptPtr(block.data(), block.data(), 8); }),
            "TCipher_Blowfish is not initialized. Set Key first");
  bf.SetKey(kKey16);
  for (int32_t count : {0, 9}) EXPECT_EQ(MessageOf([&] { bf.SetIVRange(block.data(), 0, count); }), "Invalid Initialization Vector");
  // Part of an IV replaces only its first bytes.
  bf.SetIV(FromHex("0102"));
  EXPECT_EQ(Hex(TBytes(bf.IV(), bf.IV() + 8)), "0102000000000000");

  TCipher_RC4 rc4;
  rc4.SetKey(kKey16);
  EXPECT_NO_THROW(rc4.SetIVRange(block.data(), 0, 0));

  TCipher_BlowfishLE le;
  EXPECT_EQ(MessageOf([&] { le.ExpandKeyWithSalt(kKey16, TBytes(6, 1)); }), "Invalid Initialization Vector");
  EXPECT_EQ(MessageOf([&] { le.ExpandKeyWithSalt(kKey16, TBytes()); }), "Invalid Initialization Vector");
  // The salt is refused before any key counts as set.
  EXPECT_FALSE(le.KeySet());
}

TEST(CipherModes, GeneratedKeysAndIVs) {
  TCipher_Blowfish a, b;
  a.GenerateKey();
  b.GenerateKey();
  EXPECT_TRUE(a.KeySet());
  EXPECT_EQ(a.KeySize(), 56);
  a.GenerateIV();
  b.GenerateIV();
  EXPECT_NE(TBytes(a.IV(), a.IV() + 8), TBytes(b.IV(), b.IV() + 8));
  const TBytes block(8, 0);
  // With equal IVs and equal blocks, a different result can come only from different keys.
  a.SetIV(block);
  b.SetIV(block);
  EXPECT_NE(EncryptCopy(a, block), EncryptCopy(b, block));
}

// ---------------------------------------------------------------------------
// Wiping

// Looks for 8-byte pieces of the recorded secrets in the object's storage
// after its destructors have run.
template <class T>
class TWipeWatch : public TCipherProbe<T> {
 public:
  static inline std::vector<TBytes> secrets;
  // Starts at -1, so a test cannot pass with 0 unless operator delete has run and counted. The
  // members are static because they are read after the object is gone.
  static inline int survivors = -1;

  // withTag: the tag is in use (GCM); outside GCM it stays zero.
  void Record(bool withTag) {
    secrets.clear();
    auto add = [](const TBytes& b, size_t at) { secrets.push_back(Slice(b, at, 8)); };
    add(this->IVBytes(), 0);
    add(this->Chain(), 0);
    add(this->Work(), 0);
    if (withTag) add(this->Tag(), 8);
    TBytes schedule = this->ScheduleBytes();
    for (size_t at : {size_t{0}, schedule.size() / 2, schedule.size() - 8}) add(schedule, at);
  }
  static void* operator new(size_t n) { return ::operator new(n); }
  // Runs after the destructors and before the storage is released, the one moment when the wiped
  // bytes can be inspected. n is the size of the whole object; memory that it allocated elsewhere
  // is not searched. Every offset is tried, not just aligned ones.
  static void operator delete(void* p, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    survivors = 0;
    for (const TBytes& s : secrets)
      for (size_t i = 0; i + 8 <= n; ++i)
        if (std::memcmp(bytes + i, s.data(), 8) == 0) ++survivors;
    ::operator delete(p);
  }
};

template <class T>
int SurvivingSecrets(T* c, bool withTag) {
  c->Record(withTag);
  // A piece of eight equal bytes, zeros above all, could also turn up in wiped storage and be
  // counted as a survivor, so the recorded pieces must be varied.
  for (const TBytes& s : T::secrets) EXPECT_NE(s, TBytes(8, s[0])) << "a secret too plain to look for";
  delete c;
  return T::survivors;
}

TEST(CipherModes, DestructionWipesKeyMaterial) {
  auto* aes = new TWipeWatch<TCipher_Rijndael>();
  aes->SetKey(TestBytes(18, 32));
  aes->SetMode(cmGCM);
  aes->SetIV(TestBytes(19, 12));
  TBytes data = EncryptCopy(*aes, TestBytes(20, 33));
  EXPECT_EQ(SurvivingSecrets(aes, true), 0);

  auto* bf = new TWipeWatch<TCipher_Blowfish>();
  bf->SetKey(TestBytes(21, 16));
  bf->SetIV(TestBytes(22, 8));
  data = EncryptCopy(*bf, TestBytes(23, 13));  // the tail fills the work block
  EXPECT_EQ(SurvivingSecrets(bf, false), 0);
}

TEST(CipherModes, ResetStateForgetsTheKey) {
  TCipherProbe<TCipher_Rijndael> aes;
  aes.SetKey(TestBytes(24, 16));
  aes.SetMode(cmGCM);
  aes.SetIV(TestBytes(25, 12));
  EncryptCopy(aes, TestBytes(26, 20));
  aes.ResetState();
  EXPECT_FALSE(aes.KeySet());
  // The object is still alive here, so the probe can read its buffers directly, and each must be
  // zero over its full length.
  for (const TBytes& b : {aes.IVBytes(), aes.Chain(), aes.Work(), aes.Tag(), aes.ScheduleBytes()})
    EXPECT_EQ(b, TBytes(b.size(), 0));
}

}  // namespace
}  // namespace kestro

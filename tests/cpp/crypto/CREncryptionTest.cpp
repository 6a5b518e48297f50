// The field encryptor: the stored layout and key derivation against hashlib and
// python3-cryptography / openssl (tables made by CREncryptionReference.py), the value
// kinds, recognition, wrong keys, damaged digests, piece-wise decryption, key errors
// and the property texts.
#include "crypto/CREncryption.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "CipherTestUtils.h"
#include "CryptoTestUtils.h"
#include "common/ExpectError.h"
#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"

namespace kestro {
namespace {

// Pairs a password with the hex text of its 132 bytes of digest material, from which a key of any
// length used here is cut as a prefix.
struct TKeyMaterialRef {
  const char* password;
  const char* material;
};

// One complete stored value in hex with the settings that read it. The plain bytes are not kept: n
// and seed rebuild them through TestBytes.
struct TStoredRef {
  TCREncryptionAlgorithm algorithm;
  TCREncDataHeader header;
  TCRHashAlgorithm hash;
  const char* password;
  int n;
  uint64_t seed;
  const char* stored;
};

#include "CREncryptionReference.inc"

using testutil::FromHex;
using testutil::Hex;
using testutil::TestBytes;

const TCREncryptionAlgorithm kAlgorithms[] = {eaTripleDES, eaBlowfish, eaAES128, eaAES192,
                                              eaAES256,    eaCast128,  eaRC4};
const TCREncDataHeader kHeaders[] = {ehTagAndHash, ehTag, ehNone};
const TCRHashAlgorithm kHashes[] = {haSHA1, haMD5, haSHA2_256, haSHA2_512};

constexpr char SKeyInvalid[] = "Key is invalid. Set Key or Password first";
constexpr char SInvalidSize[] = "Invalid encrypted data size";

// The unit that stored lengths are rounded to, which is also the number of IV bytes handed to the
// raw cipher. RC4 has no block of its own but counts as 32 here, in the length formula as well.
int BlockOf(TCREncryptionAlgorithm a) {
  switch (a) {
    case eaAES128:
    case eaAES192:
    case eaAES256: return 16;
    case eaRC4: return 32;
    default: return 8;
  }
}

// The number of bytes cut from the front of the key material. Blowfish and RC4 take the default of
// 32, as AES-256 does.
int KeyLengthOf(TCREncryptionAlgorithm a) {
  switch (a) {
    case eaAES128:
    case eaCast128: return 16;
    case eaTripleDES:
    case eaAES192: return 24;
    default: return 32;
  }
}

int HashSizeOf(TCRHashAlgorithm h) {
  switch (h) {
    case haMD5: return 16;
    case haSHA2_256: return 32;
    case haSHA2_512: return 64;
    default: return 20;
  }
}

// The three AES variants share the default branch, since the length of the key passed to SetKey
// tells them apart.
std::unique_ptr<TSymmetricAlgorithm> RawCipher(TCREncryptionAlgorithm a) {
  switch (a) {
    case eaTripleDES: return std::make_unique<TCipher_3DES>();
    case eaBlowfish: return std::make_unique<TCipher_Blowfish>();
    case eaCast128: return std::make_unique<TCipher_Cast128>();
    case eaRC4: return std::make_unique<TCipher_RC4>();
    default: return std::make_unique<TCipher_Rijndael>();
  }
}

// The password goes in last, after the algorithm that fixes how much key material is needed.
std::unique_ptr<TCREncryptor> MakeEncryptor(TCREncryptionAlgorithm a, TCREncDataHeader header, TCRHashAlgorithm hash,
                                            const AnsiString& password) {
  auto e = std::make_unique<TCREncryptor>();
  e->SetEncryptionAlgorithm(a);
  e->SetDataHeader(header);
  e->SetHashAlgorithm(hash);
  e->SetPassword(password);
  return e;
}

// Callers slice a key from the result straight away, so a password used with this helper needs an
// entry in kKeyMaterialRefs. An unknown one is recorded as a test failure and yields no bytes.
TBytes MaterialOf(const AnsiString& password) {
  for (const auto& r : kKeyMaterialRefs)
    if (password == r.password) return FromHex(r.material);
  ADD_FAILURE() << "no key material for " << password;
  return {};
}

// The enciphered region of a stored value, decrypted by a raw cipher in CBC mode under
// the reference key and the IV bytes 16-23 followed by zeros.
TBytes DecryptRegion(TCREncryptionAlgorithm a, const TBytes& key, const TBytes& stored, int regionLength) {
  auto cipher = RawCipher(a);
  cipher->SetMode(cmCBC);
  cipher->SetKey(key);
  // Sized for the largest BlockOf value, 32, and zero-filled: only eight bytes come from the
  // stored value and the rest of the IV must stay zero.
  uint8_t iv[32] = {};
  std::memcpy(iv, stored.data() + 16, 8);
  cipher->SetIVRange(iv, 0, BlockOf(a));
  // The region starts after the 16 tag bytes and 8 IV bytes. The caller must leave any trailing
  // digest out of regionLength, because the digest is not enciphered.
  TBytes region(stored.begin() + 24, stored.begin() + 24 + regionLength);
  cipher->DecryptPtr(region.data(), region.data(), regionLength);
  return region;
}

// The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
// 24 as an int would run into the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The count goes in as the plain length and comes back as the stored length, which the helper
// checks against the buffer on each call.
TBytes Encrypt(TCREncryptor& e, const TBytes& plain) {
  TBytes stored;
  int32_t count = static_cast<int32_t>(plain.size());
  e.EncryptData(stored, plain.data(), count);
  EXPECT_EQ(static_cast<size_t>(count), stored.size());
  return stored;
}

// DecryptValue of bytes (kind 27) on a copy; the plain bytes, or the result and size.
struct TDecrypted {
  TBytes bytes;
  int32_t size = 0;
  TCRDecryptedDataType result = ddtError;
};

// Takes the stored bytes by value because DecryptValue writes the plain bytes over its input.
// Callers can therefore decrypt the same value repeatedly.
TDecrypted DecryptBytes(TCREncryptor& e, TBytes stored, Word kind = ecBytes) {
  TDecrypted d;
  d.size = static_cast<int32_t>(stored.size());
  // An empty vector may give a null data pointer, so an empty value is passed as the address of a
  // real byte with size 0.
  uint8_t dummy = 0;
  e.DecryptValue(stored.empty() ? &dummy : stored.data(), kind, d.size, d.result);
  // The reported size is clamped to the range from zero to the buffer length, so a wrong size
  // shows up as a failed comparison instead of a read past the end.
  d.bytes.assign(stored.begin(), stored.begin() + std::min<size_t>(stored.size(), std::max(d.size, 0)));
  return d;
}

// Checks that the variant holds a byte array, then copies its elements out. An array without a
// descriptor counts as empty.
TBytes VariantBytes(const Variant& v) {
  EXPECT_EQ(v.VType(), varArray | varByte);
  const TVarArray* a = v.ArrayDesc();
  if (a == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(a->Data);
  return TBytes(p, p + a->Count);
}

// Matches the upper-case digits that EncryptValue produces. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string UpperHex(const TBytes& b) {
  std::string s = Hex(b);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------
// Layout and key derivation

TEST(CREncryptionFormat, BlowfishSha1ThreeBytesLayout) {
  auto e = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "secret");
  const TBytes plain = TestBytes(7, 3);
  const TBytes stored = Encrypt(*e, plain);
  // With n = 3, a 20-byte digest and 8 bytes for the check word and length, 31 / 8 + 1 gives 4
  // blocks, so 32 bytes follow the 24-byte prefix. Taking off the digest leaves a 12-byte region:
  // 4 check, 4 length, 3 plain and 1 padding.
  ASSERT_EQ(stored.size(), 56u);
  EXPECT_EQ(0, std::memcmp(stored.data(), CREncryptionTag, 16));
  // Region 24..36 (12 bytes: one block and a 4-byte tail), digest at 36.
  const TBytes material = MaterialOf("secret");
  const TBytes region = DecryptRegion(eaBlowfish, TBytes(material.begin(), material.begin() + 32), stored, 12);
  EXPECT_EQ(LE32(region.data()), CREncryptionCheckWord);
  EXPECT_EQ(LE32(region.data() + 4), 3u);
  EXPECT_EQ(TBytes(region.begin() + 8, region.begin() + 11), plain);
  EXPECT_EQ(Hex(TBytes(stored.begin() + 36, stored.end())), kSha1Of3Bytes);
  EXPECT_EQ(DecryptBytes(*e, stored).bytes, plain);
}

TEST(CREncryptionFormat, AesTagEmptyValueLayout) {
  auto e = MakeEncryptor(eaAES256, ehTag, haSHA1, "secret");
  const TBytes stored = Encrypt(*e, {});
  // Even an empty value takes a block: 16 * (8 / 16 + 1) + 24 = 40.
  ASSERT_EQ(stored.size(), 40u);
  const TBytes material = MaterialOf("secret");
  const TBytes region = DecryptRegion(eaAES256, TBytes(material.begin(), material.begin() + 32), stored, 16);
  EXPECT_EQ(LE32(region.data()), CREncryptionCheckWord);
  EXPECT_EQ(LE32(region.data() + 4), 0u);  // then 8 padding bytes
  const TDecrypted d = DecryptBytes(*e, stored);
  EXPECT_EQ(d.result, ddtDecrypted);
  EXPECT_EQ(d.size, 0);
}

TEST(CREncryptionFormat, StoredLengthOverAlgorithmsAndHeaders) {
  for (TCREncryptionAlgorithm a : kAlgorithms) {
    for (TCREncDataHeader header : kHeaders) {
      // The hash rotates with algorithm and header instead of adding a fourth loop, so the digest
      // sizes are spread over the combinations.
      const TCRHashAlgorithm hash = kHashes[(static_cast<int>(a) + static_cast<int>(header)) % 4];
      auto e = MakeEncryptor(a, header, hash, "secret");
      const int b = BlockOf(a);
      const int h = header == ehTagAndHash ? HashSizeOf(hash) : 0;
      for (int n = 0; n <= 100; ++n) {
        const TBytes plain = TestBytes(static_cast<uint64_t>(n) + 50, static_cast<size_t>(n));
        const TBytes stored = Encrypt(*e, plain);
        // The + 1 applies even when the content already fills whole blocks. Blowfish with ehTag
        // and n = 8 has 16 bytes of content, yet takes 3 blocks and is stored in 48 bytes. With
        // ehNone nothing is added and the length stays n.
        const size_t expected = header == ehNone ? static_cast<size_t>(n) : static_cast<size_t>(b * ((n + h + 8) / b + 1) + 24);
        ASSERT_EQ(stored.size(), expected) << a << " " << header << " n=" << n;
      }
    }
  }
}

// Values this encryptor writes, read back with the reference key material: the key is
// the first min(L, 32) bytes of SHA-1 || MD5 || SHA-256 || SHA-512 (hashlib) of the
// password's UTF-16 LE bytes, the IV bytes 16-23 and zeros.
TEST(CREncryptionFormat, WrittenValuesDecryptUnderReferenceKeys) {
  for (const auto& ref : kKeyMaterialRefs) {
    const TBytes material = FromHex(ref.material);
    // The four digests together: 20 + 16 + 32 + 64 = 132 bytes.
    ASSERT_EQ(material.size(), 132u);
    for (TCREncryptionAlgorithm a : kAlgorithms) {
      // A 16-byte key lies wholly inside the SHA-1 digest, while 24 and 32 bytes run 4 and 12
      // bytes into the MD5 digest. Using all the algorithms therefore checks the join between the
      // two as well.
      const TBytes key(material.begin(), material.begin() + KeyLengthOf(a));
      for (TCREncDataHeader header : {ehTagAndHash, ehTag}) {
        auto e = MakeEncryptor(a, header, haSHA2_256, ref.password);
        const TBytes plain = TestBytes(a * 7 + header, 37);
        const TBytes stored = Encrypt(*e, plain);
        const int h = header == ehTagAndHash ? 32 : 0;
        // What remains without prefix and digest. For AES with the digest, 16 * ((37 + 32 + 8) /
        // 16 + 1) + 24 = 104 bytes are stored, so the region is 104 - 24 - 32 = 48 bytes.
        const int regionLength = static_cast<int>(stored.size()) - 24 - h;
        const TBytes region = DecryptRegion(a, key, stored, regionLength);
        SCOPED_TRACE(std::string(ref.password) + " alg " + std::to_string(a) + " header " + std::to_string(header));
        EXPECT_EQ(LE32(region.data()), CREncryptionCheckWord);
        ASSERT_EQ(LE32(region.data() + 4), 37u);
        EXPECT_EQ(TBytes(region.begin() + 8, region.begin() + 45), plain);
        if (h > 0) {
          THash_SHA2_256 sha;
          // The digest is taken over the plain bytes alone, without check word, length or padding,
          // and is stored in the clear at the very end.
          EXPECT_EQ(TBytes(stored.end() - 32, stored.end()), sha.ComputeHash(plain));
        }
      }
    }
  }
}

// Values built byte for byte by the reference script (python3-cryptography, openssl for
// AES-256 with the tag header) decrypt as bytes and as every hexadecimal text kind.
TEST(CREncryptionFormat, ReferenceValuesDecrypt) {
  for (const auto& ref : kStoredRefs) {
    SCOPED_TRACE("seed " + std::to_string(ref.seed));
    auto e = MakeEncryptor(ref.algorithm, ref.header, ref.hash, ref.password);
    const TBytes stored = FromHex(ref.stored);
    const TBytes plain = TestBytes(ref.seed, static_cast<size_t>(ref.n));
    const TDecrypted bytes = DecryptBytes(*e, stored);
    EXPECT_EQ(bytes.result, ddtDecrypted);
    EXPECT_EQ(bytes.bytes, plain);

    const std::string hex = UpperHex(stored);
    // For ecString the size passed in counts the closing zero, so one is added to the text before
    // its size is taken.
    AnsiString text = hex + std::string(1, '\0');
    int32_t size = static_cast<int32_t>(text.size());
    TCRDecryptedDataType result = ddtError;
    e->DecryptValue(text.data(), ecString, size, result);
    EXPECT_EQ(result, ddtDecrypted);
    // The plain bytes replace the hex text at the start of the same buffer, and the size now
    // counts those bytes.
    EXPECT_EQ(TBytes(text.begin(), text.begin() + size), plain);

    WideString wide(hex.begin(), hex.end());
    // Wide text is measured in characters on the way in, but the size that comes back counts plain
    // bytes. That is why the buffer is viewed as bytes afterwards.
    size = static_cast<int32_t>(wide.size());
    e->DecryptValue(wide.data(), ecWideMemo, size, result);
    EXPECT_EQ(result, ddtDecrypted);
    const auto* w = reinterpret_cast<const uint8_t*>(wide.data());
    EXPECT_EQ(TBytes(w, w + size), plain);
  }
}

// ---------------------------------------------------------------------------
// EncryptValue

TEST(CREncryptionValue, KindsGiveTheirForms) {
  auto e = MakeEncryptor(eaAES128, ehTagAndHash, haMD5, "secret");
  const TBytes plain = TestBytes(3, 10);
  const int stored = 16 * ((10 + 16 + 8) / 16 + 1) + 24;  // 72

  Variant v;
  // The size is both input and output: it enters as the plain length and returns as the length of
  // the produced form, so it is set back to 10 before each call.
  int32_t size = 10;
  e->EncryptValue(v, plain.data(), ecString, size);
  ASSERT_EQ(v.VType(), varString);
  EXPECT_EQ(size, 2 * stored);
  const AnsiString text = v.AsString();
  ASSERT_EQ(text.size(), static_cast<size_t>(2 * stored));
  EXPECT_EQ(text.substr(0, 32), UpperHex(TBytes(CREncryptionTag, CREncryptionTag + 16)));
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  size = 10;
  e->EncryptValue(v, plain.data(), ecWideString, size);
  ASSERT_EQ(v.VType(), varOleStr);
  // A wide string reports characters, so the count equals that of the 8-bit text: 144 for 72
  // stored bytes.
  EXPECT_EQ(size, 2 * stored);
  EXPECT_EQ(v.AsWideString().size(), static_cast<size_t>(2 * stored));

  size = 10;
  e->EncryptValue(v, plain.data(), ecBytes, size);
  EXPECT_EQ(size, stored);
  const TBytes bytes = VariantBytes(v);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(stored));
  EXPECT_EQ(0, std::memcmp(bytes.data(), CREncryptionTag, 16));

  size = 10;
  e->EncryptValue(v, plain.data(), ecMemo, size);
  EXPECT_EQ(size, 2 * stored);
  const TBytes memo = VariantBytes(v);
  EXPECT_EQ(AnsiString(memo.begin(), memo.end()).substr(0, 32), text.substr(0, 32));

  size = 10;
  e->EncryptValue(v, plain.data(), ecWideMemo, size);
  // A wide memo reports bytes, not characters: two digits per stored byte and two bytes per digit
  // make 4 * 72 = 288.
  EXPECT_EQ(size, 4 * stored);
  const TBytes wide = VariantBytes(v);
  ASSERT_EQ(wide.size(), static_cast<size_t>(4 * stored));
  // Each character is stored low byte first, so a hex digit is followed by a zero byte.
  EXPECT_EQ(wide[0], static_cast<uint8_t>(text[0]));
  EXPECT_EQ(wide[1], 0);

  size = 10;
  // A kind outside the supported set is refused by name in both directions, before any result is
  // used.
  ExpectError<Exception>([&] { e->EncryptValue(v, plain.data(), 9, size); }, "Data type can't be encrypted: 9");
  uint8_t buffer[80] = {};
  size = 80;
  TCRDecryptedDataType result;
  ExpectError<Exception>([&] { e->DecryptValue(buffer, 9, size, result); }, "Data type can't be encrypted: 9");
}

// The form EncryptValue gave, in a buffer DecryptValue takes for the kind.
struct TValueBuffer {
  TBytes data;
  int32_t size = 0;
};

// Translates the size EncryptValue reported into the one DecryptValue expects. Strings count their
// closing zero, byte arrays and memos keep the size as it is, and wide memos go from bytes to
// characters.
TValueBuffer BufferOf(const Variant& v, Word kind, int32_t size) {
  TValueBuffer b;
  b.size = size;
  if (kind == ecString) {
    const AnsiString s = v.AsString();
    b.data.assign(s.begin(), s.end());
    b.data.push_back(0);
    b.size = static_cast<int32_t>(s.size()) + 1;  // up to the zero
  } else if (kind == ecWideString) {
    const WideString s = v.AsWideString();
    // The extra character is zero-filled by resize, which gives the copied text its terminator.
    b.data.resize((s.size() + 1) * 2);
    std::memcpy(b.data.data(), s.data(), s.size() * 2);
    b.size = static_cast<int32_t>(s.size()) + 1;
  } else {
    b.data = VariantBytes(v);
    // A 72-byte stored value gives a wide memo of 288 bytes, which is passed on as 144 characters.
    if (kind == ecWideMemo) b.size = size / 2;  // characters
  }
  b.data.push_back(0);  // room for a value of no bytes
  return b;
}

TEST(CREncryptionValue, RoundTripsOverAlgorithmsHeadersAndKinds) {
  const Word kinds[] = {ecString, ecWideString, ecBytes, ecMemo, ecWideMemo};
  for (TCREncryptionAlgorithm a : kAlgorithms) {
    for (TCREncDataHeader header : kHeaders) {
      // One encryptor for every value: RC4 values follow one another.
      auto e = MakeEncryptor(a, header, kHashes[a % 4], "P\xc3\xa4ss");
      for (Word kind : kinds) {
        // The lengths cover no data, less than a block, just over an 8-byte block, a middle size
        // and one that does not fit in a single byte.
        for (int n : {0, 1, 9, 40, 257}) {
          if (header == ehNone && n == 0) continue;  // nothing is produced
          const TBytes plain = TestBytes(static_cast<uint64_t>(n) * 31 + kind, static_cast<size_t>(n));
          Variant v;
          int32_t size = n;
          e->EncryptValue(v, plain.data(), kind, size);
          TValueBuffer b = BufferOf(v, kind, size);
          TCRDecryptedDataType result = ddtError;
          e->DecryptValue(b.data.data(), kind, b.size, result);
          ASSERT_EQ(result, ddtDecrypted) << a << " " << header << " kind " << kind << " n " << n;
          ASSERT_EQ(TBytes(b.data.begin(), b.data.begin() + b.size), plain)
              << a << " " << header << " kind " << kind << " n " << n;
        }
      }
    }
  }
}

TEST(CREncryptionValue, ProceduresReachTheEncryptor) {
  TCREncryptor e;
  e.SetPassword("secret");
  const TBytes plain = TestBytes(4, 20);
  Variant v;
  int32_t size = 20;
  TCREncryptorUtils::GetEncryptValueProc(&e)(v, plain.data(), ecBytes, size);
  TBytes stored = VariantBytes(v);
  TCRDecryptedDataType result = ddtError;
  // The size left by the encrypting call feeds the decrypting one directly, which works without
  // conversion because ecBytes counts bytes both ways.
  TCREncryptorUtils::GetDecryptValueProc(&e)(stored.data(), ecBytes, size, result);
  EXPECT_EQ(result, ddtDecrypted);
  EXPECT_EQ(TBytes(stored.begin(), stored.begin() + size), plain);
  TBytes data;
  size = 20;
  TCREncryptorUtils::GetEncryptDataProc(&e)(data, plain.data(), size);
  // A new encryptor uses 8-byte blocks and a 20-byte digest. Here 20 + 20 + 8 = 48 is exactly 6
  // blocks, so a seventh is added and 80 bytes are stored.
  EXPECT_EQ(size, 8 * ((20 + 20 + 8) / 8 + 1) + 24);
}

// ---------------------------------------------------------------------------
// Recognition and size errors

TEST(CREncryptionRecognition, UnrecognisedValuesComeBackUntouched) {
  auto e = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "secret");
  const std::string tagHex = UpperHex(TBytes(CREncryptionTag, CREncryptionTag + 16));
  struct TCase {
    const char* what;
    Word kind;
    std::string text;  // 8-bit text, or bytes for kind 27
  };
  std::string notTag = tagHex;
  // Only the last of the 32 digits changes, so a comparison that stopped short of the full tag
  // would wrongly accept this text.
  notTag[31] = notTag[31] == '0' ? '1' : '0';
  std::string notHex = tagHex;
  // A character that is not a hex digit within the first 32 must lead to ddtNonEncrypted, not to
  // an error.
  notHex[5] = 'G';
  const TCase cases[] = {
      {"31 characters of the tag", ecString, tagHex.substr(0, 31)},
      {"32 characters, another value", ecString, notTag},
      {"32 characters, not hexadecimal", ecString, notHex + "00"},
      {"memo text, not the tag", ecMemo, notTag + "ABCDEF"},
      {"15 bytes of the tag", ecBytes, std::string(reinterpret_cast<const char*>(CREncryptionTag), 15)},
      {"16 bytes, another value", ecBytes, std::string(16, 'x')},
      {"plain words", ecString, "hello world, not encrypted at all"},
  };
  for (const TCase& c : cases) {
    std::string buffer = c.text;
    buffer.push_back('\0');
    const std::string before = buffer;
    // Only the ecString case counts the closing zero on input. The size that comes back leaves it
    // out, which is why every case is compared with the bare text length.
    int32_t size = static_cast<int32_t>(c.text.size()) + (c.kind == ecString ? 1 : 0);
    TCRDecryptedDataType result = ddtError;
    e->DecryptValue(buffer.data(), c.kind, size, result);
    EXPECT_EQ(result, ddtNonEncrypted) << c.what;
    EXPECT_EQ(size, static_cast<int32_t>(c.text.size())) << c.what;
    // The comparison covers the closing zero too, so the terminator must be left in place.
    EXPECT_EQ(buffer, before) << c.what;
  }
  // The UTF-16 text of 31 characters.
  WideString wide(tagHex.begin(), tagHex.begin() + 31);
  int32_t size = 31;
  TCRDecryptedDataType result = ddtError;
  e->DecryptValue(wide.data(), ecWideString, size, result);
  EXPECT_EQ(result, ddtNonEncrypted);
  EXPECT_EQ(size, 31);
  // Only the first 32 characters are examined: the lower-case tag is still the tag.
  e->SetDataHeader(ehTag);
  // Hex gives lower-case digits, unlike the text EncryptValue writes, so this also shows that the
  // rest of the value is read in either case.
  AnsiString lower = Hex(Encrypt(*e, TestBytes(1, 5)));
  size = static_cast<int32_t>(lower.size());
  e->DecryptValue(lower.data(), ecMemo, size, result);
  EXPECT_EQ(result, ddtDecrypted);
  EXPECT_EQ(size, 5);
}

TEST(CREncryptionRecognition, RecognisedValuesOfWrongSizeRaise) {
  auto e = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "secret");
  const TBytes tag(CREncryptionTag, CREncryptionTag + 16);
  const TBytes good = Encrypt(*e, TestBytes(2, 30));  // 8 * ((30 + 28) / 8 + 1) + 24 = 88
  ASSERT_EQ(good.size(), 88u);
  struct TCase {
    const char* what;
    TBytes stored;
    Word kind;
  };
  // A real tag makes the value recognised, so a bad size must raise an error here instead of
  // returning ddtNonEncrypted. At 51 bytes it is one short of the minimum for a 20-byte digest.
  TBytes shortValue = tag;
  shortValue.resize(51, 0x11);  // h + 32 = 52
  // The cut falls inside the digest, which starts at 68. Because the digest depends only on the
  // plain bytes, the last byte left is the same on every run, as the non-zero case below relies
  // on.
  TBytes oddValue(good.begin(), good.end() - 3);  // 85: 61 after the prefix
  const TCase cases[] = {
      {"below h + 32 bytes", shortValue, ecBytes},
      {"below h + 32 as text", shortValue, ecMemo},
      {"not whole blocks as text", oddValue, ecMemo},
      {"not whole blocks, last byte not zero", oddValue, ecBytes},
  };
  for (const TCase& c : cases) {
    TBytes buffer;
    int32_t size;
    if (c.kind == ecMemo) {
      const std::string hex = UpperHex(c.stored);
      buffer.assign(hex.begin(), hex.end());
      // Memo text is passed without a terminator, so the size is exactly two characters per stored
      // byte.
      size = static_cast<int32_t>(hex.size());
    } else {
      buffer = c.stored;
      size = static_cast<int32_t>(buffer.size());
    }
    TCRDecryptedDataType result;
    SCOPED_TRACE(c.what);
    ExpectError<Exception>([&] { e->DecryptValue(buffer.data(), c.kind, size, result); }, SInvalidSize);
  }
}

TEST(CREncryptionRecognition, ZeroPaddedByteColumnDecrypts) {
  auto e = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "secret");
  const TBytes plain = TestBytes(11, 3);
  TBytes stored = Encrypt(*e, plain);
  ASSERT_EQ(stored.size(), 56u);
  // A fixed-width column may fill a value up with zeros. The 8 added here leave 64 - 24 = 40
  // bytes, still whole blocks, so the size alone does not reveal the padding.
  stored.resize(64, 0);
  const TDecrypted d = DecryptBytes(*e, stored);
  EXPECT_EQ(d.result, ddtDecrypted);
  EXPECT_EQ(d.bytes, plain);
}

// ---------------------------------------------------------------------------
// Wrong keys and damaged digests

TEST(CREncryptionIntegrity, WrongPasswordNeverGivesData) {
  // Counts the two ways a wrong key can be noticed, so that their proportion can be checked once
  // all the attempts are done.
  int invalidData = 0, invalidHash = 0;
  for (TCREncryptionAlgorithm a : kAlgorithms) {
    for (TCREncDataHeader header : {ehTagAndHash, ehTag}) {
      auto writer = MakeEncryptor(a, header, haSHA1, "secret");
      auto reader = MakeEncryptor(a, header, haSHA1, "other");
      for (int i = 0; i < 20; ++i) {
        // Lengths run from 0 to 57 in steps of 3, covering empty values and several blocks.
        const TBytes plain = TestBytes(static_cast<uint64_t>(i) + 900, static_cast<size_t>(i * 3));
        TBytes stored = Encrypt(*writer, plain);
        int32_t size = static_cast<int32_t>(stored.size());
        TCRDecryptedDataType result;
        try {
          reader->DecryptValue(stored.data(), ecBytes, size, result);
          ADD_FAILURE() << "decrypted under the wrong password: alg " << a << " header " << header;
        } catch (const EInvalidHash& ex) {
          EXPECT_EQ(ex.Message(), "Encrypted data is corrupt - Invalid hash");
          ++invalidHash;
        } catch (const EInvalidEncData& ex) {
          EXPECT_EQ(ex.Message(), "Encrypted data is corrupt");
          ++invalidData;
        }
      }
    }
  }
  // The digest should rarely be what exposes a wrong key. If all 280 attempts raise, at most 25
  // may be hash errors. The strict comparison also demands at least one data error when there are
  // no hash errors.
  EXPECT_GT(invalidData, 10 * invalidHash);
}

TEST(CREncryptionIntegrity, DamagedDigestByInvalidHashAction) {
  for (TCRHashAlgorithm hash : kHashes) {
    auto e = MakeEncryptor(eaCast128, ehTagAndHash, hash, "secret");
    const TBytes plain = TestBytes(21, 25);
    TBytes stored = Encrypt(*e, plain);
    // Hits the middle of the digest for each hash size; with SHA-1 it is the 11th byte from the
    // end. The enciphered region stays intact, so the plain bytes can still be recovered.
    stored[stored.size() - 1 - HashSizeOf(hash) / 2] ^= 0x40;

    e->SetInvalidHashAction(ihFail);
    // Decryption overwrites its buffer, so it works on a copy and the damaged value remains
    // available for the two actions that follow.
    TBytes copy = stored;
    int32_t size = static_cast<int32_t>(copy.size());
    TCRDecryptedDataType result;
    ExpectError<EInvalidHash>([&] { e->DecryptValue(copy.data(), ecBytes, size, result); },
                              "Encrypted data is corrupt - Invalid hash");

    // Skipping reports the damage through the result and an empty size, without an exception.
    e->SetInvalidHashAction(ihSkipData);
    TDecrypted d = DecryptBytes(*e, stored);
    EXPECT_EQ(d.result, ddtError);
    EXPECT_EQ(d.size, 0);

    // Ignoring the mismatch returns the full data with ddtDecrypted, so the caller gets no sign
    // that the digest was wrong.
    e->SetInvalidHashAction(ihIgnoreError);
    d = DecryptBytes(*e, stored);
    EXPECT_EQ(d.result, ddtDecrypted);
    EXPECT_EQ(d.bytes, plain);
  }
}

// ---------------------------------------------------------------------------
// Piece-wise decryption

// The stored bytes cut into pieces at the given content positions; every piece has a
// little spare room after its used bytes.
struct TPieceChain {
  // Owns the bytes that the pieces point into, so it must not be changed while the pieces are in
  // use.
  std::vector<TBytes> storage;
  TCRValuePieces pieces;

  TPieceChain(const TBytes& content, std::vector<int> cuts) {
    // Adding 0 in front and the content size at the end turns the cuts into piece borders. For 104
    // bytes cut at 45 and 88, the borders 0, 45, 88, 104 give pieces of 45, 43 and 16 bytes.
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(static_cast<int>(content.size()));
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      TBytes piece(content.begin() + cuts[i], content.begin() + cuts[i + 1]);
      // The spare room is filled with 0xEE and left out of Used, so code that reads by buffer size
      // instead of by Used brings foreign bytes into the result.
      piece.resize(piece.size() + 5, 0xEE);
      storage.push_back(std::move(piece));
    }
    // The pieces are linked in a second pass, once storage has stopped growing.
    for (size_t i = 0; i < storage.size(); ++i)
      pieces.push_back(TCRValuePiece{storage[i].data(), cuts[i + 1] - cuts[i], nullptr});
  }

  // Joins the used part of each piece in order, so it gives the stored bytes before decryption and
  // the plain bytes afterwards.
  TBytes Content() const {
    TBytes out;
    for (const TCRValuePiece& p : pieces) out.insert(out.end(), p.Data, p.Data + p.Used);
    return out;
  }
};

TEST(CREncryptionPieces, StoredValueAcrossPiecesDecryptsInPlace) {
  struct TCase {
    TCREncryptionAlgorithm algorithm;
    TCREncDataHeader header;
    int n;
    std::vector<int> cuts;
    // Each piece keeps the plain bytes that fell inside its own range, moved to its front. For
    // cuts at 45 and 88 with plain bytes 32..82, the first keeps 45 - 32 = 13, the second 82 - 45
    // = 37 and the last none.
    std::vector<int64_t> used;  // afterwards
  };
  // Blowfish / SHA-1, n = 50: E = 80, stored 104; region 24..84 (blocks 24, 32, ..., 80
  // with a 4-byte tail), plain 32..82, padding 82..84, digest 84..104.
  // AES / SHA-1, n = 50: E = 80, region 24..84 (blocks of 16, tail 4), digest 84..104.
  // RC4 / SHA-1, n = 70: E = 128, stored 152; region 24..132, plain 32..102, digest 132..152.
  const TCase cases[] = {
      {eaBlowfish, ehTagAndHash, 50, {45, 88}, {13, 37, 0}},       // blocks and digest straddle
      {eaBlowfish, ehTagAndHash, 50, {45, 83, 90}, {13, 37, 0, 0}},  // padding-only and digest-only pieces
      {eaBlowfish, ehTagAndHash, 50, {20, 45}, {0, 13, 37}},       // the header over two pieces
      {eaAES128, ehTagAndHash, 50, {33, 70}, {1, 37, 12}},
      {eaRC4, ehTagAndHash, 70, {60, 100, 140}, {28, 40, 2, 0}},
      {eaTripleDES, ehTag, 50, {41, 77}, {9, 36, 5}},
  };
  for (const TCase& c : cases) {
    auto e = MakeEncryptor(c.algorithm, c.header, haSHA1, "secret");
    const TBytes plain = TestBytes(static_cast<uint64_t>(c.n) + 3, static_cast<size_t>(c.n));
    TPieceChain chain(Encrypt(*e, plain), c.cuts);
    int32_t size = 0;
    TCRDecryptedDataType result = ddtError;
    e->DecryptPieces(chain.pieces, size, result);
    SCOPED_TRACE("alg " + std::to_string(c.algorithm) + " cut at " + std::to_string(c.cuts[0]));
    EXPECT_EQ(result, ddtDecrypted);
    EXPECT_EQ(size, c.n);
    EXPECT_EQ(chain.Content(), plain);
    // Pieces left without data remain in the list with Used at 0, so the number of pieces does not
    // change.
    ASSERT_EQ(chain.pieces.size(), c.used.size());
    for (size_t i = 0; i < c.used.size(); ++i) EXPECT_EQ(chain.pieces[i].Used, c.used[i]) << "piece " << i;
  }
}

TEST(CREncryptionPieces, DamagedDigestAcrossPieces) {
  auto e = MakeEncryptor(eaBlowfish, ehTagAndHash, haSHA1, "secret");
  const TBytes plain = TestBytes(8, 50);
  TBytes stored = Encrypt(*e, plain);
  // Byte 100 lies in the digest at 84..104, which the cut at 88 splits over two pieces.
  stored[100] ^= 1;
  for (TCRInvalidHashAction action : {ihFail, ihSkipData, ihIgnoreError}) {
    e->SetInvalidHashAction(action);
    // Each action needs a newly built chain, since decrypting changes the pieces in place.
    TPieceChain chain(stored, {45, 88});
    // The starting size and result differ from every expected outcome, so the checks below only
    // pass if DecryptPieces sets both.
    int32_t size = -1;
    TCRDecryptedDataType result = ddtNonEncrypted;
    if (action == ihFail) {
      EXPECT_THROW(e->DecryptPieces(chain.pieces, size, result), EInvalidHash);
    } else {
      e->DecryptPieces(chain.pieces, size, result);
      EXPECT_EQ(result, action == ihSkipData ? ddtError : ddtDecrypted);
      EXPECT_EQ(size, action == ihSkipData ? 0 : 50);
      if (action == ihIgnoreError) {
        EXPECT_EQ(chain.Content(), plain);
      }
    }
  }
}

TEST(CREncryptionPieces, NotEncryptedAndBareCipherText) {
  auto e = MakeEncryptor(eaAES192, ehTagAndHash, haSHA1, "secret");
  // Not the tag, shorter than the tag, empty: left alone.
  for (const TBytes& content : {TestBytes(5, 60), TestBytes(6, 10), TBytes{}}) {
    // Only the 60-byte content is cut. The others form a single piece, which for the empty content
    // has Used at 0.
    TPieceChain chain(content, content.size() > 20 ? std::vector<int>{20} : std::vector<int>{});
    int32_t size = -1;
    TCRDecryptedDataType result = ddtError;
    e->DecryptPieces(chain.pieces, size, result);
    EXPECT_EQ(result, ddtNonEncrypted);
    EXPECT_EQ(size, static_cast<int32_t>(content.size()));
    EXPECT_EQ(chain.Content(), content);
  }
  // ehNone: the whole content, with pieces that cut blocks and a partial last block.
  e->SetDataHeader(ehNone);
  // 77 bytes are 4 blocks of 16 and a tail of 13. The cuts at 40 and 41 both fall in the block
  // 32..48, which is thus spread over three pieces, one of them a single byte long.
  const TBytes plain = TestBytes(9, 77);
  TPieceChain chain(Encrypt(*e, plain), {5, 40, 41});
  int32_t size = 0;
  TCRDecryptedDataType result = ddtError;
  e->DecryptPieces(chain.pieces, size, result);
  EXPECT_EQ(result, ddtDecrypted);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(chain.Content(), plain);
}

// ---------------------------------------------------------------------------
// Keys

TEST(CREncryptionKeys, MissingKeysAndPasswordChanges) {
  TCREncryptor fresh;
  TBytes out;
  int32_t count = 1;
  const uint8_t byte = 1;
  ExpectError<Exception>([&] { fresh.EncryptData(out, &byte, count); }, SKeyInvalid);
  uint8_t buffer[64] = {};
  int32_t size = 64;
  TCRDecryptedDataType result;
  // Decryption reports the absent key as an error too, instead of returning a verdict on the
  // buffer.
  ExpectError<Exception>([&] { fresh.DecryptValue(buffer, ecBytes, size, result); }, SKeyInvalid);
  TCREncryptor unkeyed;
  unkeyed.SetPassword("");  // the current password: nothing happens
  EXPECT_EQ(unkeyed.Cipher(), nullptr);

  TCREncryptor e;
  e.SetPassword("secret");
  TSymmetricAlgorithm* cipher = e.Cipher();
  ASSERT_NE(cipher, nullptr);
  e.SetPassword("secret");
  // Setting the same password again keeps the existing cipher object, which comparing the pointers
  // shows.
  EXPECT_EQ(e.Cipher(), cipher);
  // Clearing a password that was in use raises an error, yet the change has already taken effect:
  // the password reads as empty and encryption fails afterwards instead of continuing with the old
  // key.
  ExpectError<Exception>([&] { e.SetPassword(""); }, SKeyInvalid);
  EXPECT_EQ(e.Password(), "");
  ExpectError<Exception>([&] { e.EncryptData(out, &byte, count); }, SKeyInvalid);
  ExpectError<Exception>([&] { e.SetKey(buffer, 0); }, SKeyInvalid);
}

TEST(CREncryptionKeys, ExplicitKeys) {
  // A length the cipher refuses: the cipher frame's message.
  TCipher_Blowfish probe;
  const TBytes three = TestBytes(1, 3);
  // The expected text is taken from the cipher itself, so the test follows its wording and only
  // requires that the encryptor passes the message on.
  std::string expected;
  try {
    probe.SetKey(three);
  } catch (const Exception& ex) {
    expected = ex.Message();
  }
  // Guards the probe: had the cipher accepted three bytes, there would be no message to compare
  // with.
  ASSERT_FALSE(expected.empty());
  TCREncryptor e;
  ExpectError<Exception>([&] { e.SetKey(three.data(), 3); }, expected);

  // An explicit key replaces the password and keys the cipher as it is.
  e.SetEncryptionAlgorithm(eaAES128);
  e.SetPassword("secret");
  const TBytes key = TestBytes(2, 24);
  // The arguments after the data are an offset and a count, so bytes 4 to 19 form the key. The
  // slice used for the raw cipher below must match.
  e.SetKey(key.data(), 4, 16);
  EXPECT_EQ(e.Password(), "");
  e.SetDataHeader(ehTag);
  const TBytes plain = TestBytes(3, 12);
  const TBytes stored = Encrypt(e, plain);
  // 12 plain bytes and 8 of header take 16 * (20 / 16 + 1) = 32 bytes. The region is read with the
  // bare key slice, which shows that no digest step is applied to an explicit key.
  const TBytes region = DecryptRegion(eaAES128, TBytes(key.begin() + 4, key.begin() + 20), stored, 32);
  EXPECT_EQ(TBytes(region.begin() + 8, region.begin() + 20), plain);
  // A new algorithm drops the cipher and keys the new one with the same key.
  e.SetEncryptionAlgorithm(eaCast128);
  // The cipher is only created again when it is next needed, here by the Encrypt call below. The
  // kept 16-byte key also suits Cast128.
  EXPECT_EQ(e.Cipher(), nullptr);
  EXPECT_EQ(DecryptBytes(e, Encrypt(e, plain)).bytes, plain);
}

// ---------------------------------------------------------------------------
// Property texts

TEST(CREncryptionProperties, PasswordStreamsOnlyWhenAsked) {
  TCREncryptor e;
  e.SetPassword("abc");
  // Settings still at their defaults are left out, and so is the password unless the argument asks
  // for it.
  EXPECT_TRUE(e.WriteProperties().empty());
  const TCRPropertyList list = e.WriteProperties(true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, "EncryptedPassword");
  // For example, 'a' is 61 00 in UTF-16 LE and its complement is 9E FF. This is a reversible
  // encoding, not encryption.
  EXPECT_EQ(list[0].second, "9EFF9DFF9CFF");  // "abc" as UTF-16 LE, every byte complemented

  TCREncryptor reader;
  reader.ReadProperties(list);
  EXPECT_EQ(reader.Password(), "abc");
  const TBytes plain = TestBytes(4, 9);
  EXPECT_EQ(DecryptBytes(reader, Encrypt(e, plain)).bytes, plain);

  TCREncryptor plainReader;
  // Reading also accepts the password as plain text under its own name, while writing uses the
  // encoded form. The non-ASCII letter checks that the conversion to UTF-16 and back loses
  // nothing.
  plainReader.ReadProperties({{"Password", "P\xc3\xa4ss"}});
  EXPECT_EQ(plainReader.Password(), "P\xc3\xa4ss");
  TCREncryptor back;
  back.ReadProperties(plainReader.WriteProperties(true));
  EXPECT_EQ(back.Password(), "P\xc3\xa4ss");
}

TEST(CREncryptionProperties, SettingsRoundTrip) {
  TCREncryptor e;
  e.SetDataHeader(ehTag);
  e.SetEncryptionAlgorithm(eaRC4);
  e.SetHashAlgorithm(haSHA2_512);
  e.SetInvalidHashAction(ihSkipData);
  const TCRPropertyList list = e.WriteProperties();
  // Values are written as enumerator names in a fixed order. All four appear because each was
  // moved away from its default.
  EXPECT_EQ(list, (TCRPropertyList{{"DataHeader", "ehTag"},
                                   {"EncryptionAlgorithm", "eaRC4"},
                                   {"HashAlgorithm", "haSHA2_512"},
                                   {"InvalidHashAction", "ihSkipData"}}));
  TCREncryptor back;
  back.ReadProperties(list);
  EXPECT_EQ(back.DataHeader(), ehTag);
  EXPECT_EQ(back.EncryptionAlgorithm(), eaRC4);
  EXPECT_EQ(back.HashAlgorithm(), haSHA2_512);
  EXPECT_EQ(back.InvalidHashAction(), ihSkipData);
  // An unknown property name and an unknown value for a known property raise different messages;
  // neither is silently skipped.
  ExpectError<Exception>([&] { back.ReadProperties({{"Colour", "red"}}); }, "Property Colour does not exist");
  ExpectError<Exception>([&] { back.ReadProperties({{"DataHeader", "ehAll"}}); }, "Invalid property value");
}

}  // namespace
}  // namespace kestro

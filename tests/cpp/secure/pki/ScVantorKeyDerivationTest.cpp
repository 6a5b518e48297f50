// Known answers of the password-based derivations: Python's hashlib (PBKDF2 and a
// transcription of the PKCS#12 appendix), openssl enc -P (the OpenSSL chaining), bcrypt.kdf.
#include <gtest/gtest.h>

#include "../../common/ExpectError.h"
#include "core/CRFunctions.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScVantorKeyDerivation.h"

namespace kestro {
namespace {

using H = TScHashAlgorithm;
using KDF = TScKeyDerivationProcessor;
using sctest::FromHex;
using sctest::Hex;

TBytes Text(const char* s) { return TBytes(s, s + std::char_traits<char>::length(s)); }

TEST(ScKeyDerivation, PBKDF1) {
  // openssl enc -aes-256-cbc -md md5 -S 0102030405060708 -pass pass:x -P; the salt bytes
  // beyond the eighth are not used.
  const TBytes salt = FromHex("0102030405060708a1a2a3a4a5a6a7a8");
  EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF1(H::haMD5, "x", salt, 48, 1, false)),
            "df39ded3e3f345cebb53bf088aac6d3e3056c591d7268aa6dcbcb8ce622b9155"
            "e5326982a201989a05b46be8792cfe3e");
  // Digest last, no salt: MD5(P) + MD5(P + MD5(P)).
  EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF1(H::haMD5, "pw", {}, 32, 1, true)),
            "8fe4c11451281c094a6578e6ddbf5eed819388e49b15b4bd172190f98543ad95");
  // Each block is hashed Iterations times in a row.
  EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF1(H::haSHA1, "pw", salt, 30, 3, false)),
            "a48b08a35ac72a340ae0cf51127487e04404d6bc0da0b65a61c7f809babc");
}

TEST(ScKeyDerivation, PBKDF2) {
  struct Row {
    H prf;
    const char* password;
    const char* salt;
    int32_t length, iterations;
    const char* expected;
  } rows[] = {
      {H::haSHA1, "password", "saltSALT", 40, 1000,
       "56edf5580196b8c8bc63ac893e304264429e8349b37b5c369f8382a0547ebbcd8c1f4375040fb61d"},
      {H::haSHA2_224, "password", "saltSALT", 40, 1000,
       "a353cad1a3893754f89014064e21bfd4f2da01d0848a4256cd782a4032e697863921c778ba99cd21"},
      {H::haSHA2_256, "password", "saltSALT", 40, 1000,
       "4ccaaedf2e8ba75970c3594300d241bc932be2481ab6d908a622fdb65972a6ca17ac27d703da039e"},
      {H::haSHA2_384, "password", "saltSALT", 40, 1000,
       "2cce12b4db66b18dd2215d0a7b7f0f281e298acf280919aa7b96f1fac4a040b6bf310f0a9c3c4086"},
      {H::haSHA2_512, "password", "saltSALT", 40, 1000,
       "f4cc57b937fb545093a9cf2e0b517f42a2213c79f4dbd5a80805df1b139b5cfb428e80fee0ba1445"},
      // One iteration: U1 of block 1, HMAC(P, salt || 00000001).
      {H::haSHA1, "pw", "salt", 20, 1, "95c9338ea3a049dc400b5ed6617b5c45bdda0c14"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF2(r.prf, r.password, Text(r.salt), r.length, r.iterations)), r.expected)
        << CipherFactory::HashAlgorithmToText(r.prf) << " " << r.length;

  // Without a PRF: HMAC-SHA-256 for 32 bytes or more with 2048 iterations or more.
  EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF2("pw", Text("salt"), 32, 2048)),
            "d94daea1132c45c36114706f5da70ed9bfe7d22a30773e784d9bcf22c9e2bb4b");
  EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF2("pw", Text("salt"), 32, 2047)),
            "60cfc326e31d47194e9310dc5bc61a7e004bb1acf0036415a757deba9afa2935");
  EXPECT_EQ(Hex(KDF::DeriveKeyPBKDF2("pw", Text("salt"), 24, 10000)),
            "a36d0eb613e73e0cd75ba13cbafd6ef3e9a230dbcbc5021d");
}

TEST(ScKeyDerivation, PKCS12) {
  struct Row {
    H hash;
    const char* password;
    const char* saltHex;
    TKeyPurpose purpose;
    int32_t iterations, length;
    const char* expected;
  } rows[] = {
      {H::haSHA1, "smeg", "0a58cf64530d823f", kpEncKey, 1, 24, "8aaae6297b6cb04642ab5b077851284eb7128f1a2a7fbca3"},
      // An empty password has no terminator.
      {H::haSHA1, "", "0102030405060708", kpIV, 3, 8, "4d92c98137cfe937"},
      // Several blocks: the I update with its carries.
      {H::haSHA2_256, "pw", "73616c7479", kpMacKey, 100, 70,
       "4f68719f2bc0c020d7759238c03b454a1359d06d2744ee359157ee90fd3ea86a7492215b393d1a756d9640cbcc85823307ce48d9f5f3"
       "934763ae5ce87bddd148a561b1a2cce0"},
      // SHA-512: 128-byte blocks; a character beyond ASCII as one UTF-16 unit.
      {H::haSHA2_512, "p\xc3\xa9", "73616c74", kpEncKey, 5, 130,
       "cef7931d1f0a2fea7bb77bc5f247f52e09d9211a0ea3d3e6d5f2a4d102f33c3e284763d6a5bf833899572b89785a67ee0764a09634ed8b"
       "5431f7a39fdd3f7411b915e2eaf11ef803d32e6152543c1cb084e549730c08b045baffad7b912818aa465bf1c209a86657f7c7172050"
       "8528059081fa4d76141618a50d6317ebd2fc38b118"},
      // No salt.
      {H::haSHA1, "x", "", kpEncKey, 2, 100,
       "db79f2cff8cf7ecf4392945e972dd7f6765956ed226239326d72b34d82c2c078d7995eb551750ed8e3eda4f28df02019b506a0dd47aa2b"
       "9f60c1bd0512ad6285679877e5ea227fef203fad309cd090e4c4a7731e8a66688acc1f4d6ec2d80acaca57d277"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Hex(KDF::DeriveKeyPKCS12(r.hash, r.password, FromHex(r.saltHex), r.purpose, r.iterations, r.length)),
              r.expected)
        << r.password << " " << r.length;

  ExpectError<EArgumentException>(
      [] { KDF::DeriveKeyPKCS12(H::haSHA1, "pw", {}, static_cast<TKeyPurpose>(3), 1, 8); },
      "Invalid argument: KeyPurpose");
}

TEST(ScKeyDerivation, BcryptPbkdf) {
  // bcrypt.kdf of python3-bcrypt. 48 bytes are two blocks, spread over even and odd places.
  EXPECT_EQ(Hex(KDF::DeriveKeyBcryptPbkdf("password", Text("saltsaltsaltsalt"), 16, 48)),
            "cb5d84e86db242ec73720b0cd85f61a9e53c682e107603a53772244f54d576d79e5c38012cc0a29f85e9f54e345211dd");
  EXPECT_EQ(Hex(KDF::DeriveKeyBcryptPbkdf("pw", FromHex("010203"), 2, 40)),
            "cea3629543cab41e3d1824ae01e4e41d82489a326295bb97b300c8c5cd77b0d0d207b688f4f52b68");
}

// The first 16 bytes 00..0f encrypted by the cipher of a scheme; the expected values are
// `openssl enc -nopad -K <key> -iv <iv>` with the key and IV from hashlib.
std::string EncryptFirstBlock(TSymmetricAlgorithm& cipher) {
  TBytes data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  cipher.EncryptInPlace(data.data(), static_cast<int32_t>(data.size()));
  return Hex(data);
}

TEST(ScKeyDerivation, CreateCipherByOid) {
  const char* pbes2 = "1.2.840.113549.1.5.13";
  struct Row {
    const char* oid;
    const char* parameters;
    const char* encrypted;  // nullptr: no cipher
  } rows[] = {
      // PBES2: HMAC-SHA-256 named by the parameters; without a PRF HMAC-SHA-1 (a key length
      // equal to the cipher's is accepted).
      {pbes2,
       "304a302906092a864886f70d01050c301c040873616c7473616c7402020800300c06082a864886f70d02090500301d06096086480165030"
       "401020410101112131415161718191a1b1c1d1e1f",
       "21fcc4b95e937d2f003fce84bca4cd7b"},
      {pbes2,
       "303f301e06092a864886f70d01050c3011040873616c7473616c7402020800020120301d060960864801650304012a0410101112131415"
       "161718191a1b1c1d1e1f",
       "41d86a5e0ed3ee1e8283779e4991fd43"},
      // A key length other than the cipher's, an unknown PRF, another KDF (scrypt), an
      // iteration count beyond the bound.
      {pbes2,
       "303f301e06092a864886f70d01050c3011040873616c7473616c7402020800020110301d060960864801650304012a0410101112131415"
       "161718191a1b1c1d1e1f",
       nullptr},
      {pbes2,
       "304a302906092a864886f70d01050c301c040873616c7473616c7402020800300c06082a864886f70d02050500301d06096086480165030"
       "4012a0410101112131415161718191a1b1c1d1e1f",
       nullptr},
      {pbes2,
       "303c301b06092b06010401da47040b300e040873616c7473616c7402020800301d060960864801650304012a0410101112131415161718"
       "191a1b1c1d1e1f",
       nullptr},
      {pbes2,
       "303e301d06092a864886f70d01050c3010040873616c7473616c74020400989681301d060960864801650304012a041010111213141516"
       "1718191a1b1c1d1e1f",
       nullptr},
      {pbes2, "3000", nullptr},
      // PKCS#12 three-key and two-key 3DES (the 2-key form is des-ede-cbc).
      {"1.2.840.113549.1.12.1.3", "300e040873616c7473616c7402020800", "7247bf396483a7fa1ad17d05dfd7db7e"},
      {"1.2.840.113549.1.12.1.4", "300e040873616c7473616c7402020800", "25dc9b19ebd5f5bbfdb503769a0029ef"},
      // Unknown schemes, PBKDF2 alone, bad parameters.
      {"1.2.840.113549.1.12.1.7", "300e040873616c7473616c7402020800", nullptr},
      {"1.2.840.113549.1.5.12", "300e040873616c7473616c7402020800", nullptr},
      {"1.2.840.113549.1.5.99", "300e040873616c7473616c7402020800", nullptr},
      {"1.2.840.113549.1.12.1.3", "0400", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.oid) + " " + r.parameters);
    std::unique_ptr<TSymmetricAlgorithm> cipher = KDF::CreateCipherByOid(r.oid, FromHex(r.parameters), "pw");
    if (!r.encrypted) {
      EXPECT_EQ(cipher, nullptr);
      continue;
    }
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(EncryptFirstBlock(*cipher), r.encrypted);
  }

  // Every scheme of the tables gives a cipher.
  for (const char* oid : {"1.2.840.113549.1.5.1", "1.2.840.113549.1.5.4", "1.2.840.113549.1.5.3",
                          "1.2.840.113549.1.5.6", "1.2.840.113549.1.5.10", "1.2.840.113549.1.5.11",
                          "1.2.840.113549.1.12.1.1", "1.2.840.113549.1.12.1.2", "1.2.840.113549.1.12.1.5",
                          "1.2.840.113549.1.12.1.6"})
    EXPECT_NE(KDF::CreateCipherByOid(oid, FromHex("300e040873616c7473616c7402020800"), "pw"), nullptr) << oid;

  // A PBES2 cipher outside AES-CBC and 3DES-CBC (here DES-CBC).
  ExpectError<EScError>(
      [&] {
        KDF::CreateCipherByOid(pbes2,
                               FromHex("3030301b06092a864886f70d01050c300e040873616c7473616c7402020800301106052b0e0302"
                                       "0704080000000000000000"),
                               "pw");
      },
      "This cipher algorithm is not supported");
}

}  // namespace
}  // namespace kestro

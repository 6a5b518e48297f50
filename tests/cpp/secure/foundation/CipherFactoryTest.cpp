// The algorithm registry.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "../../common/ExpectError.h"
#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {
namespace {

using HA = TScHashAlgorithm;

// One row of what the registry must say about a hash algorithm. The size is the digest length in
// bytes, and the oid is in dotted form.
struct THashCase {
  HA algorithm;
  int32_t size;
  const char* oid;
  const char* text;
};

constexpr THashCase kHashes[] = {
    {HA::haNone, 0, "", "NONE"},
    {HA::haSHA1, 20, "1.3.14.3.2.26", "SHA1"},
    {HA::haSHA2_256, 32, "2.16.840.1.101.3.4.2.1", "SHA256"},
    {HA::haSHA2_512, 64, "2.16.840.1.101.3.4.2.3", "SHA512"},
    {HA::haSHA2_224, 28, "2.16.840.1.101.3.4.2.4", "SHA224"},
    {HA::haSHA2_384, 48, "2.16.840.1.101.3.4.2.2", "SHA384"},
    {HA::haMD5, 16, "1.2.840.113549.2.5", "MD5"},
    {HA::haMD4, 16, "1.2.840.113549.2.4", "MD4"},
    {HA::haMD2, 16, "1.2.840.113549.2.2", "MD2"},
};

// Each row goes through the lookups both ways, then through a real hash object, so the registry's
// stated size and the digest that comes out cannot drift apart.
TEST(CipherFactory, Hashes) {
  for (const auto& c : kHashes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CipherFactory::GetHashSize(c.algorithm), c.size);
    EXPECT_EQ(CipherFactory::HashAlgorithmToText(c.algorithm), c.text);
    EXPECT_EQ(CipherFactory::OidToHashAlgorithm(c.oid), c.algorithm);
    // haNone has a size, a text and a lookup result, but HashAlgorithmToOid and CreateHash throw
    // for it, as the checks after the loop expect. Without this skip the exception would end the
    // test at that row.
    if (c.algorithm == HA::haNone) continue;
    EXPECT_EQ(CipherFactory::HashAlgorithmToOid(c.algorithm), c.oid);
    auto hash = CipherFactory::CreateHash(c.algorithm);
    EXPECT_EQ(hash->GetHashSize(), c.size);
    // Only the digest's length is compared here, not its value: SHA384 must give 48 bytes.
    EXPECT_EQ(hash->ComputeHash(sctest::Bytes("abc")).size(), static_cast<size_t>(c.size));
  }
  EXPECT_EQ(CipherFactory::GetHashClass(HA::haSHA2_384), THash_SHA2_384::StaticClass());
  ExpectError<EScError>([] { CipherFactory::OidToHashAlgorithm("1.2.3"); }, "Unknown hash algorithm");
  ExpectError<EScError>([] { CipherFactory::HashAlgorithmToOid(HA::haNone); }, "Unknown hash algorithm");
  ExpectError<EScError>([] { CipherFactory::CreateHash(HA::haNone); }, "Invalid hash algorithm");
  // The number must lie outside the enumeration. Every row above yields a text, so 9 is none of
  // their values; a new algorithm that took 9 would make this check fail.
  ExpectError<EScError>([] { CipherFactory::HashAlgorithmToText(static_cast<HA>(9)); }, "Invalid hash algorithm");
}

// One row of what the registry must say about an SSH cipher. Both sizes are in bytes, since they
// set the lengths of the key and IV buffers, and mode is what the created cipher must report.
struct TCipherCase {
  TScSymmetricAlgorithm algorithm;
  int32_t keySize;
  int32_t blockSize;
  TCipherMode mode;
  const char* sshName;
};

// Sizes belong to the algorithm value, not to the cipher family: Blowfish takes a 32-byte key in
// CTR but 16 bytes in CBC. ChaCha20-Poly1305 reports cmGCM, so that mode alone does not mean AES.
constexpr TCipherCase kCiphers[] = {
    {saAES256_ctr, 32, 16, cmCTR, "aes256-ctr"},
    {saAES192_ctr, 24, 16, cmCTR, "aes192-ctr"},
    {saAES128_ctr, 16, 16, cmCTR, "aes128-ctr"},
    {saAES256_gcm, 32, 16, cmGCM, "aes256-gcm@openssh.com"},
    {saAES128_gcm, 16, 16, cmGCM, "aes128-gcm@openssh.com"},
    {saAES256_cbc, 32, 16, cmCBC, "aes256-cbc"},
    {saAES192_cbc, 24, 16, cmCBC, "aes192-cbc"},
    {saAES128_cbc, 16, 16, cmCBC, "aes128-cbc"},
    {saChacha20Poly1305, 32, 64, cmGCM, "chacha20-poly1305@openssh.com"},
    {saBlowfish_ctr, 32, 8, cmCTR, "blowfish-ctr"},
    {saBlowfish_cbc, 16, 8, cmCBC, "blowfish-cbc"},
    {saCast128_cbc, 16, 8, cmCBC, "cast128-cbc"},
    {saTripleDES_ctr, 24, 8, cmCTR, "3des-ctr"},
    {saTripleDES_cbc, 24, 8, cmCBC, "3des-cbc"},
};

TEST(CipherFactory, Ciphers) {
  for (const auto& c : kCiphers) {
    SCOPED_TRACE(c.sshName);
    EXPECT_EQ(CipherFactory::GetKeySize(c.algorithm), c.keySize);
    EXPECT_EQ(CipherFactory::GetBlockSize(c.algorithm), c.blockSize);
    EXPECT_EQ(CipherFactory::CipherToSSHName(c.algorithm), c.sshName);
    EXPECT_EQ(CipherFactory::SSHNameToCipher(c.sshName), c.algorithm);
    // The fill bytes are arbitrary. Nothing is encrypted here, so only the lengths matter.
    TBytes key(static_cast<size_t>(c.keySize), 7);
    // The IV is one block long, 16 bytes for AES and 8 for 3DES. ChaCha20-Poly1305 is the
    // exception: its nonce is 12 bytes while its block is 64.
    TBytes iv(c.algorithm == saChacha20Poly1305 ? 12 : static_cast<size_t>(c.blockSize), 1);
    auto cipher = CipherFactory::CreateCipher(c.algorithm, key, iv);
    EXPECT_EQ(cipher->GetMode(), c.mode);
  }
  ExpectError<EScError>([] { CipherFactory::GetKeySize(static_cast<TScSymmetricAlgorithm>(14)); },
                        "Invalid cipher algorithm");
  // OpenSSH's old alias for aes256-cbc is not accepted; the lookup knows that cipher by its plain
  // name.
  ExpectError<EScError>([] { CipherFactory::SSHNameToCipher("rijndael-cbc@lysator.liu.se"); },
                        "Invalid cipher algorithm");

  EXPECT_EQ(CipherFactory::CipherToOid(saAES128_cbc), "2.16.840.1.101.3.4.1.2");
  EXPECT_EQ(CipherFactory::CipherToOid(saAES192_cbc), "2.16.840.1.101.3.4.1.22");
  EXPECT_EQ(CipherFactory::CipherToOid(saAES256_cbc), "2.16.840.1.101.3.4.1.42");
  EXPECT_EQ(CipherFactory::CipherToOid(saTripleDES_cbc), "1.2.840.113549.3.7");
  EXPECT_EQ(CipherFactory::OidToCipher("1.2.840.113549.3.7"), saTripleDES_cbc);
  // CTR is a valid algorithm with an SSH name but no OID here, hence a different message from the
  // one for a value outside the enumeration.
  ExpectError<EScError>([] { CipherFactory::CipherToOid(saAES128_ctr); }, "This cipher algorithm is not supported");
  ExpectError<EScError>([] { CipherFactory::OidToCipher("1.2.3"); }, "This cipher algorithm is not supported");

  // This factory method takes the mode as an argument and neither key nor IV, so the concrete
  // class and the mode can be checked on an object that has no key yet.
  auto des = CipherFactory::CreateCipherEx(sa_DES, cmECB);
  EXPECT_TRUE(des->Is<TCipher_1DES>());
  EXPECT_EQ(des->GetMode(), cmECB);
  EXPECT_TRUE(CipherFactory::CreateCipherEx(sa_RC4, cmECB)->Is<TCipher_RC4>());
  ExpectError<EScError>([] { CipherFactory::CreateCipherEx(static_cast<TScSymmetricAlgorithmEx>(9), cmCBC); },
                        "Invalid cipher algorithm");
}

TEST(CipherFactory, SignatureAndPublicKeyAlgorithms) {
  // The cast relies on the values running from 0 to the count without gaps. The round trip also
  // fails if two algorithms share an OID, because the lookup can return only one of them.
  for (int i = 0; i < ScSignatureAlgorithmCount; ++i) {
    auto algorithm = static_cast<TScSignatureAlgorithm>(i);
    EXPECT_EQ(CipherFactory::OidToSignatureAlgorithm(CipherFactory::SignatureAlgorithmToOid(algorithm)), algorithm);
  }
  // A fixed pair is needed besides the loop: two swapped OIDs would still survive the round trip.
  EXPECT_EQ(CipherFactory::OidToSignatureAlgorithm("1.2.840.113549.1.1.11"), sgSHA2_256_RSA);
  EXPECT_EQ(CipherFactory::SignatureAlgorithmToHashAlgorithm(sgSHA2_256_RSA), HA::haSHA2_256);
  EXPECT_EQ(CipherFactory::SignatureAlgorithmToHashAlgorithm(sgSHA2_256_DSA), HA::haSHA2_256);
  EXPECT_EQ(CipherFactory::SignatureAlgorithmToHashAlgorithm(sgSHA2_384_ECDSA), HA::haNone);
  // rsaEncryption, a CMS signer's usual identifier, takes its hash from the digest algorithm.
  EXPECT_EQ(CipherFactory::OidToSignatureAlgorithm("1.2.840.113549.1.1.1"), sgRSA_Encryption);
  EXPECT_EQ(CipherFactory::SignatureAlgorithmToHashAlgorithm(sgRSA_Encryption), HA::haNone);
  // This OID differs from known ones only in its last number, so a match on the RSA prefix is not
  // enough.
  ExpectError<EScError>([] { CipherFactory::OidToSignatureAlgorithm("1.2.840.113549.1.1.99"); },
                        "Unknown signature algorithm");

  EXPECT_EQ(CipherFactory::PublicKeyAlgorithmToText(aaDSA), "DSA");
  EXPECT_EQ(CipherFactory::PublicKeyAlgorithmToText(aaRSA), "RSA");
  EXPECT_EQ(CipherFactory::PublicKeyAlgorithmToText(aaEC), "EC");
  ExpectError<EScError>([] { CipherFactory::PublicKeyAlgorithmToText(static_cast<TScAsymmetricAlgorithm>(3)); },
                        "Invalid public key algorithm");
}

// Every SSH name is one that OpenSSH offers, except those it has dropped.
TEST(CipherFactory, SSHNamesAreOpenSSHNames) {
  using sctest::SshOffers;
  // The loops below pass every name without exception, so the allowance for names OpenSSH has
  // dropped rests with this helper.
  auto check = sctest::ExpectOpenSSHName;
  auto ciphers = SshOffers("cipher"), macs = SshOffers("mac"), kex = SshOffers("kex"), keys = SshOffers("key");
  // An empty list would leave nothing to compare with, so the test stops here instead of reporting
  // each cipher name.
  ASSERT_FALSE(ciphers.empty());
  // There is no way back from name to cipher in this loop, as the Ciphers test checks it row by
  // row.
  for (int i = 0; i < ScSymmetricAlgorithmCount; ++i)
    check(ciphers, CipherFactory::CipherToSSHName(static_cast<TScSymmetricAlgorithm>(i)));
  for (int i = 0; i < ScHMACAlgorithmCount; ++i) {
    auto algorithm = static_cast<TScHMACAlgorithm>(i);
    check(macs, CipherFactory::HMACToSSHName(algorithm));
    // The way back holds only while no two algorithms share a name.
    EXPECT_EQ(CipherFactory::SSHNameToHMAC(CipherFactory::HMACToSSHName(algorithm)), algorithm);
  }
  for (int i = 0; i < ScKeyExchangeAlgorithmCount; ++i) {
    auto algorithm = static_cast<TScKeyExchangeAlgorithm>(i);
    check(kex, CipherFactory::KeyExchangeToSSHName(algorithm));
    EXPECT_EQ(CipherFactory::SSHNameToKeyExchange(CipherFactory::KeyExchangeToSSHName(algorithm)), algorithm);
  }
  // This is the vendor-suffixed name of the same exchange. It must be accepted on input whichever
  // name the registry writes out.
  EXPECT_EQ(CipherFactory::SSHNameToKeyExchange("curve25519-sha256@libssh.org"), keCurve25519Sha256);
  for (int i = 0; i < ScAsymmetricAlgorithmCount; ++i) {
    auto algorithm = static_cast<TScAsymmetricAlgorithm>(i);
    check(keys, CipherFactory::PublicKeyAlgorithmToSSHName(algorithm));
    EXPECT_EQ(CipherFactory::SSHNameToPublicKeyAlgorithm(CipherFactory::PublicKeyAlgorithmToSSHName(algorithm)),
              algorithm);
  }
  // Several key names fold into aaEC, so the curve is lost: from the algorithm alone, nistp521 and
  // ed25519 cannot be told apart, and only one name can come back from
  // PublicKeyAlgorithmToSSHName.
  EXPECT_EQ(CipherFactory::SSHNameToPublicKeyAlgorithm("ecdsa-sha2-nistp521"), aaEC);
  EXPECT_EQ(CipherFactory::SSHNameToPublicKeyAlgorithm("ssh-ed25519"), aaEC);
  // A real OpenSSH name that the registry does not carry must throw, not fall back to a default.
  ExpectError<EScError>([] { CipherFactory::SSHNameToHMAC("umac-64@openssh.com"); }, "Invalid hash algorithm");
  ExpectError<EScError>([] { CipherFactory::SSHNameToKeyExchange("sntrup761x25519-sha512@openssh.com"); },
                        "Invalid key exchange algorithm");
  // The prefix without a curve is refused, so accepting any name that merely starts with it would
  // fail here.
  ExpectError<EScError>([] { CipherFactory::SSHNameToPublicKeyAlgorithm("ecdsa-sha2-"); },
                        "Invalid public key algorithm");
}

}  // namespace
}  // namespace kestro

// The cipher-suite, signature-scheme and named-group tables, against openssl's suite list
// and the TLS registries.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/ExpectError.h"
#include "crypto/CRCipher.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScTlsTestUtils.h"
#include "secure/tls/ScCipherSuites.h"

namespace kestro {
namespace {

// One bit per protocol version, lowest version in the lowest bit, so a set of versions is an OR:
// T10 | T11 | T12 is 2 + 4 + 8 = 14. Expected() relies on this order when it turns bit p into the
// p-th version name.
constexpr TScSSLProtocols S3 = 1, T10 = 2, T11 = 4, T12 = 8, T13 = 16;

// One expected row of the suite table. SuiteTable compares each field with the library's answer,
// and AgreesWithOpenSsl uses the suite, code, name and cipher class to match rows with openssl's
// list.
struct TSuiteCase {
  TScSSLCipherAlgorithm suite;
  // The two code bytes as one number, the first byte on the wire in the high half: 0xC02F is
  // written as C0 2F.
  uint16_t code;
  const char* name;
  // Compared as text with the name of the cipher class in the description record;
  // AgreesWithOpenSsl also uses it to decide which suites are worth reporting as lacking.
  const char* cipherClass;
  TCipherMode mode;
  // In bytes, not bits. 3DES has 24, all three DES keys with their parity bits, although its suite
  // names say 168.
  int32_t key;
  // Bytes of IV taken from the key material. The TLS 1.2 AES-GCM rows have 4, the fixed part of
  // the nonce, since the other 8 bytes travel with each record; the TLS 1.3 and ChaCha20 rows have
  // the full 12, and RC4 has none.
  int32_t iv;
  // For the CBC and RC4 suites this is the hash of the record MAC. The cmGCM rows have no separate
  // MAC, so there it is the hash of the key derivation.
  TScHashAlgorithm hash;
  TScSSLProtocols protocols;
};

using H = TScHashAlgorithm;
// Short names for the table below; Expected() uses them as well to pick the MAC text.
constexpr H MD5 = H::haMD5, SHA1 = H::haSHA1, SHA256 = H::haSHA2_256, SHA384 = H::haSHA2_384;

// The suites as RFC 5246, 4492, 5288, 5289, 7905 and 8446 give them. Suites with SHA-256
// or SHA-384 CBC are TLS 1.2 only; elliptic-curve suites start at TLS 1.0.
const TSuiteCase kSuiteCases[] = {
    {caNone, 0x0000, "NONE", "TSymmetricAlgorithm", cmCBC, 0, 0, SHA1, 0},
    {caAnon_RC4_128_MD5, 0x0018, "ANON_RC4_128_MD5", "TCipher_RC4", cmECB, 16, 0, MD5, S3 | T10},
    {caAnon_3DES_168_CBC_SHA, 0x001B, "ANON_3DES_168_CBC_SHA", "TCipher_3DES", cmCBC, 24, 8, SHA1, S3 | T10 | T11 | T12},
    {caAnon_AES_128_CBC_SHA, 0x0034, "ANON_AES_128_CBC_SHA", "TCipher_Rijndael", cmCBC, 16, 16, SHA1, S3 | T10 | T11 | T12},
    {caAnon_AES_256_CBC_SHA, 0x003A, "ANON_AES_256_CBC_SHA", "TCipher_Rijndael", cmCBC, 32, 16, SHA1, S3 | T10 | T11 | T12},
    {caAnon_AES_128_CBC_SHA256, 0x006C, "ANON_AES_128_CBC_SHA256", "TCipher_Rijndael", cmCBC, 16, 16, SHA256, T12},
    {caAnon_AES_256_CBC_SHA256, 0x006D, "ANON_AES_256_CBC_SHA256", "TCipher_Rijndael", cmCBC, 32, 16, SHA256, T12},
    {caRSA_RC4_128_MD5, 0x0004, "RSA_RC4_128_MD5", "TCipher_RC4", cmECB, 16, 0, MD5, S3 | T10},
    {caRSA_RC4_128_SHA, 0x0005, "RSA_RC4_128_SHA", "TCipher_RC4", cmECB, 16, 0, SHA1, S3 | T10},
    {caRSA_DES_56_CBC_SHA, 0x0009, "RSA_DES_56_CBC_SHA", "TCipher_1DES", cmCBC, 8, 8, SHA1, S3 | T10 | T11},
    {caRSA_3DES_168_CBC_SHA, 0x000A, "RSA_3DES_168_CBC_SHA", "TCipher_3DES", cmCBC, 24, 8, SHA1, S3 | T10 | T11 | T12},
    {caRSA_AES_128_CBC_SHA, 0x002F, "RSA_AES_128_CBC_SHA", "TCipher_Rijndael", cmCBC, 16, 16, SHA1, S3 | T10 | T11 | T12},
    {caRSA_AES_256_CBC_SHA, 0x0035, "RSA_AES_256_CBC_SHA", "TCipher_Rijndael", cmCBC, 32, 16, SHA1, S3 | T10 | T11 | T12},
    {caRSA_AES_128_CBC_SHA256, 0x003C, "RSA_AES_128_CBC_SHA256", "TCipher_Rijndael", cmCBC, 16, 16, SHA256, T12},
    {caRSA_AES_256_CBC_SHA256, 0x003D, "RSA_AES_256_CBC_SHA256", "TCipher_Rijndael", cmCBC, 32, 16, SHA256, T12},
    {caRSA_AES_128_GCM_SHA256, 0x009C, "RSA_AES_128_GCM_SHA256", "TCipher_Rijndael", cmGCM, 16, 4, SHA256, T12},
    {caRSA_AES_256_GCM_SHA384, 0x009D, "RSA_AES_256_GCM_SHA384", "TCipher_Rijndael", cmGCM, 32, 4, SHA384, T12},
    {caDHE_RSA_DES_56_CBC_SHA, 0x0015, "DHE_RSA_DES_56_CBC_SHA", "TCipher_1DES", cmCBC, 8, 8, SHA1, S3 | T10 | T11},
    {caDHE_RSA_3DES_168_CBC_SHA, 0x0016, "DHE_RSA_3DES_168_CBC_SHA", "TCipher_3DES", cmCBC, 24, 8, SHA1, S3 | T10 | T11 | T12},
    {caDHE_RSA_AES_128_CBC_SHA, 0x0033, "DHE_RSA_AES_128_CBC_SHA", "TCipher_Rijndael", cmCBC, 16, 16, SHA1, S3 | T10 | T11 | T12},
    {caDHE_RSA_AES_256_CBC_SHA, 0x0039, "DHE_RSA_AES_256_CBC_SHA", "TCipher_Rijndael", cmCBC, 32, 16, SHA1, S3 | T10 | T11 | T12},
    {caDHE_RSA_AES_128_CBC_SHA256, 0x0067, "DHE_RSA_AES_128_CBC_SHA256", "TCipher_Rijndael", cmCBC, 16, 16, SHA256, T12},
    {caDHE_RSA_AES_256_CBC_SHA256, 0x006B, "DHE_RSA_AES_256_CBC_SHA256", "TCipher_Rijndael", cmCBC, 32, 16, SHA256, T12},
    {caDHE_RSA_AES_128_GCM_SHA256, 0x009E, "DHE_RSA_AES_128_GCM_SHA256", "TCipher_Rijndael", cmGCM, 16, 4, SHA256, T12},
    {caDHE_RSA_AES_256_GCM_SHA384, 0x009F, "DHE_RSA_AES_256_GCM_SHA384", "TCipher_Rijndael", cmGCM, 32, 4, SHA384, T12},
    {caDHE_RSA_CHACHA20_POLY1305_SHA256, 0xCCAA, "DHE_RSA_CHACHA20_POLY1305_SHA256", "TCipher_Chacha20Poly1305", cmGCM, 32, 12, SHA256, T12},
    {caECDHE_RSA_RC4_128_SHA, 0xC011, "ECDHE_RSA_RC4_128_CBC_SHA", "TCipher_RC4", cmECB, 16, 0, SHA1, T10},
    {caECDHE_RSA_3DES_168_CBC_SHA, 0xC012, "ECDHE_RSA_3DES_168_CBC_SHA", "TCipher_3DES", cmCBC, 24, 8, SHA1, T10 | T11 | T12},
    {caECDHE_RSA_AES_128_CBC_SHA, 0xC013, "ECDHE_RSA_AES_128_CBC_SHA", "TCipher_Rijndael", cmCBC, 16, 16, SHA1, T10 | T11 | T12},
    {caECDHE_RSA_AES_256_CBC_SHA, 0xC014, "ECDHE_RSA_AES_256_CBC_SHA", "TCipher_Rijndael", cmCBC, 32, 16, SHA1, T10 | T11 | T12},
    {caECDHE_RSA_AES_128_CBC_SHA256, 0xC027, "ECDHE_RSA_AES_128_CBC_SHA256", "TCipher_Rijndael", cmCBC, 16, 16, SHA256, T12},
    {caECDHE_RSA_AES_256_CBC_SHA384, 0xC028, "ECDHE_RSA_AES_256_CBC_SHA384", "TCipher_Rijndael", cmCBC, 32, 16, SHA384, T12},
    {caECDHE_RSA_AES_128_GCM_SHA256, 0xC02F, "ECDHE_RSA_AES_128_GCM_SHA256", "TCipher_Rijndael", cmGCM, 16, 4, SHA256, T12},
    {caECDHE_RSA_AES_256_GCM_SHA384, 0xC030, "ECDHE_RSA_AES_256_GCM_SHA384", "TCipher_Rijndael", cmGCM, 32, 4, SHA384, T12},
    {caECDHE_RSA_CHACHA20_POLY1305_SHA256, 0xCCA8, "ECDHE_RSA_CHACHA20_POLY1305_SHA256", "TCipher_Chacha20Poly1305", cmGCM, 32, 12, SHA256, T12},
    {caECDHE_ECDSA_RC4_128_SHA, 0xC007, "ECDHE_ECDSA_RC4_128_SHA", "TCipher_RC4", cmECB, 16, 0, SHA1, T10},
    {caECDHE_ECDSA_3DES_168_CBC_SHA, 0xC008, "ECDHE_ECDSA_3DES_168_CBC_SHA", "TCipher_3DES", cmCBC, 24, 8, SHA1, T10 | T11 | T12},
    {caECDHE_ECDSA_AES_128_CBC_SHA, 0xC009, "ECDHE_ECDSA_AES_128_CBC_SHA", "TCipher_Rijndael", cmCBC, 16, 16, SHA1, T10 | T11 | T12},
    {caECDHE_ECDSA_AES_256_CBC_SHA, 0xC00A, "ECDHE_ECDSA_AES_256_CBC_SHA", "TCipher_Rijndael", cmCBC, 32, 16, SHA1, T10 | T11 | T12},
    {caECDHE_ECDSA_AES_128_CBC_SHA256, 0xC023, "ECDHE_ECDSA_AES_128_CBC_SHA256", "TCipher_Rijndael", cmCBC, 16, 16, SHA256, T12},
    {caECDHE_ECDSA_AES_256_CBC_SHA384, 0xC024, "ECDHE_ECDSA_AES_256_CBC_SHA384", "TCipher_Rijndael", cmCBC, 32, 16, SHA384, T12},
    {caECDHE_ECDSA_AES_128_GCM_SHA256, 0xC02B, "ECDHE_ECDSA_AES_128_GCM_SHA256", "TCipher_Rijndael", cmGCM, 16, 4, SHA256, T12},
    {caECDHE_ECDSA_AES_256_GCM_SHA384, 0xC02C, "ECDHE_ECDSA_AES_256_GCM_SHA384", "TCipher_Rijndael", cmGCM, 32, 4, SHA384, T12},
    {caECDHE_ECDSA_CHACHA20_POLY1305_SHA256, 0xCCA9, "ECDHE_ECDSA_CHACHA20_POLY1305_SHA256", "TCipher_Chacha20Poly1305", cmGCM, 32, 12, SHA256, T12},
    {caAES_128_GCM_SHA256, 0x1301, "AES_128_GCM_SHA256", "TCipher_Rijndael", cmGCM, 16, 12, SHA256, T13},
    {caAES_256_GCM_SHA384, 0x1302, "AES_256_GCM_SHA384", "TCipher_Rijndael", cmGCM, 32, 12, SHA384, T13},
    {caCHACHA20_POLY1305_SHA256, 0x1303, "CHACHA20_POLY1305_SHA256", "TCipher_Chacha20Poly1305", cmGCM, 32, 12, SHA256, T13},
};
// A suite added to the library without a row here stops the build. Only the number of rows is
// checked, so a row entered twice in place of another would still compile.
static_assert(std::size(kSuiteCases) == ScSSLCipherAlgorithmCount);

// Checks the library's table row by row in both directions, then checks the key lengths against
// what the cipher classes themselves declare.
TEST(TCipherSuites, SuiteTable) {
  for (const TSuiteCase& c : kSuiteCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TCipherSuites::GetCipherSuiteCode(c.suite), c.code);
    EXPECT_EQ(TCipherSuites::GetCipherSuiteName(c.suite), c.name);
    const TScCipherSuiteDesc& desc = TCipherSuites::GetCipherSuiteDesc(c.suite);
    // Compares the characters of the two C strings; EXPECT_EQ on two char pointers would compare
    // addresses.
    EXPECT_STREQ(desc.CipherClass()->Name(), c.cipherClass);
    EXPECT_EQ(desc.CipherMode, c.mode);
    EXPECT_EQ(desc.KeyMaterialLength, c.key);
    EXPECT_EQ(desc.IVSize, c.iv);
    EXPECT_EQ(desc.HashAlgorithm, c.hash);
    EXPECT_EQ(desc.Protocols, c.protocols);
    // Code and name lead back to the suite.
    if (c.suite != caNone) {
      // The row of caNone is left out here; what code 0 gives is checked in CodesAndBuffers.
      EXPECT_EQ(TCipherSuites::GetCipherSuiteByCode(c.code), c.suite);
    }
    // This holds for caNone too: "NONE" is an accepted name and does not raise.
    EXPECT_EQ(TCipherSuites::GetCipherSuiteByName(c.name), c.suite);
  }
  // The key sizes are legal for the cipher classes (the cipher accepts the key).
  for (const TSuiteCase& c : kSuiteCases) {
    // caNone has a key length of 0 and only the general class TSymmetricAlgorithm, so there is no
    // key size to check.
    if (c.suite == caNone) continue;
    const TScCipherSuiteDesc& desc = TCipherSuites::GetCipherSuiteDesc(c.suite);
    // KeySizes counts in bits and the table in bytes: 16 becomes 128 for AES-128, 24 becomes 192
    // for 3DES and 8 becomes 64 for DES.
    EXPECT_TRUE(desc.CipherClass()->GetInfo().KeySizes.IsLegal(c.key * 8)) << c.name;
  }
}

// One line of `openssl ciphers -V -stdname`.
struct TOpenSslSuite {
  // The order matters: OpenSslSuites() fills the fields by position. The last four hold the bare
  // value, without openssl's "Kx=", "Au=", "Enc=" or "Mac=".
  std::string stdName, version, kx, au, enc, mac;
};

// Every suite openssl has, TLS 1.3 ones named (it passes over names it lacks).
constexpr char kOpenSslSuiteList[] =
    "openssl ciphers -V -stdname -ciphersuites "
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'";

// Runs openssl and indexes its suites by code. A line reads like "0x13,0x01 -
// TLS_AES_128_GCM_SHA256 - TLS_AES_128_GCM_SHA256 TLSv1.3 Kx=any Au=any Enc=AESGCM(128) Mac=AEAD",
// ten words parted by blanks.
std::map<uint16_t, TOpenSslSuite> OpenSslSuites() {
  std::map<uint16_t, TOpenSslSuite> suites;
  std::istringstream lines(sctest::RunOk(kOpenSslSuiteList));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string code, dash1, stdName, dash2, name, version, kx, au, enc, mac;
    // Reading by words drops the padding openssl aligns its columns with. A line of fewer than ten
    // words is passed over, and words after the tenth are ignored.
    if (!(words >> code >> dash1 >> stdName >> dash2 >> name >> version >> kx >> au >> enc >> mac)) continue;
    // A code such as "0xC0,0x2F" has exactly nine characters. The check also guarantees that the
    // substr calls on the code below stay inside the string.
    if (code.size() != 9 || code[0] != '0') continue;
    // The hex digits stand at positions 2 and 7. For "0xC0,0x2F" that gives 0xC0 << 8 | 0x2F =
    // 0xC02F; the shift binds tighter than the OR, so no inner parentheses are needed.
    uint16_t value = static_cast<uint16_t>(std::stoul(code.substr(2, 2), nullptr, 16) << 8 |
                                           std::stoul(code.substr(7, 2), nullptr, 16));
    // Cuts the labels off: three characters for "Kx=" and "Au=", four for "Enc=" and "Mac=". A
    // word shorter than its label would make substr throw and fail the test.
    suites[value] = {stdName, version, kx.substr(3), au.substr(3), enc.substr(4), mac.substr(4)};
  }
  return suites;
}

// What openssl says of a suite, from our name and description record.
TOpenSslSuite Expected(TScSSLCipherAlgorithm suite) {
  // Key exchange and authentication come from the prefix of our name, the rest from the
  // description record, so a wrong name and a wrong record both show up as a difference.
  TOpenSslSuite e;
  const std::string name = TCipherSuites::GetCipherSuiteName(suite);
  // No prefix here is the start of another, so the order of the tests is free. The TLS 1.3 names
  // begin with the cipher and fall through to "any", because those suites fix neither key exchange
  // nor authentication.
  if (name.starts_with("ANON_")) e.kx = "DH", e.au = "None";
  else if (name.starts_with("RSA_")) e.kx = "RSA", e.au = "RSA";
  else if (name.starts_with("DHE_RSA_")) e.kx = "DH", e.au = "RSA";
  else if (name.starts_with("ECDHE_RSA_")) e.kx = "ECDH", e.au = "RSA";
  else if (name.starts_with("ECDHE_ECDSA_")) e.kx = "ECDH", e.au = "ECDSA";
  else e.kx = "any", e.au = "any";
  const TScCipherSuiteDesc& desc = TCipherSuites::GetCipherSuiteDesc(suite);
  const std::string cls = desc.CipherClass()->Name();
  // openssl prints bits in parentheses: 32 bytes become "(256)".
  const std::string bits = "(" + std::to_string(desc.KeyMaterialLength * 8) + ")";
  // The texts of 3DES and DES are fixed because openssl counts effective bits there: 168 and 56,
  // where the key lengths would give 192 and 64.
  if (cls == "TCipher_Chacha20Poly1305") e.enc = "CHACHA20/POLY1305" + bits;
  else if (cls == "TCipher_Rijndael") e.enc = (desc.CipherMode == cmGCM ? "AESGCM" : "AES") + bits;
  else if (cls == "TCipher_3DES") e.enc = "3DES(168)";
  else if (cls == "TCipher_1DES") e.enc = "DES(56)";
  else if (cls == "TCipher_RC4") e.enc = "RC4" + bits;
  // Must come before the hash tests: an AEAD suite also has a hash in its record, and
  // RSA_AES_128_GCM_SHA256 would otherwise be expected to say "SHA256". The ChaCha20 suites are
  // covered too, as their mode is cmGCM.
  if (desc.CipherMode == cmGCM) e.mac = "AEAD";
  else if (desc.HashAlgorithm == SHA1) e.mac = "SHA1";
  else if (desc.HashAlgorithm == SHA256) e.mac = "SHA256";
  else if (desc.HashAlgorithm == SHA384) e.mac = "SHA384";
  else if (desc.HashAlgorithm == MD5) e.mac = "MD5";
  // openssl names the lowest version a suite may be used with.
  static const char* const versions[] = {"SSLv3", "TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"};
  // Goes up from the lowest bit and stops at the first one set. For T10 | T11 | T12 = 14, bit 0 is
  // clear and bit 1 is set, which gives "TLSv1". With no protocol at all, as for caNone, the
  // version stays empty.
  for (int p = 0; p < 5; ++p)
    if (desc.Protocols & (1 << p)) {
      e.version = versions[p];
      break;
    }
  return e;
}

// Our suite of the IANA name; caNone for a name we do not know.
TScSSLCipherAlgorithm SuiteOfName(const std::string& name) {
  // The lookup by name raises for an unknown name, which is normal here since openssl lists many
  // suites we do not have. The caller must therefore rule out caNone before it compares.
  try {
    return TCipherSuites::GetCipherSuiteByName(name);
  } catch (const Exception&) {
    return caNone;
  }
}

// Each suite both tables hold agrees (code, name, key exchange, authentication, cipher, MAC
// and first version); a suite of ours that openssl lists under another code is a fault of
// ours. Every AES and ChaCha20 suite of ours is in Debian's openssl list (the RC4, DES and
// 3DES suites are checked against the RFC table above); those this openssl lacks are named
// in the skip.
TEST(TCipherSuites, AgreesWithOpenSsl) {
  const auto suites = OpenSslSuites();
  // An assertion that ends the test: with an empty or unreadable list every row would count as
  // lacking, and the test would end as skipped instead of failed.
  ASSERT_GT(suites.size(), 20u);
  std::string lacking;
  for (const TSuiteCase& c : kSuiteCases) {
    auto it = suites.find(c.code);
    if (it == suites.end()) {
      // The code was not found, so look for the same suite by name. A hit means that openssl knows
      // the suite and the two codes differ.
      for (const auto& [code, listed] : suites)
        if (c.suite != caNone && SuiteOfName(listed.stdName) == c.suite)
          ADD_FAILURE() << c.name << ": openssl lists it as " << listed.stdName << " with another code";
      const std::string cls = c.cipherClass;
      // Restricted to the two modern cipher classes; this leaves out caNone as well as RC4, DES
      // and 3DES.
      if (cls == "TCipher_Rijndael" || cls == "TCipher_Chacha20Poly1305") lacking += std::string(" ") + c.name;
      continue;
    }
    SCOPED_TRACE(it->second.stdName);
    const TOpenSslSuite e = Expected(c.suite);
    EXPECT_EQ(it->second.kx, e.kx);
    EXPECT_EQ(it->second.au, e.au);
    EXPECT_EQ(it->second.enc, e.enc);
    EXPECT_EQ(it->second.mac, e.mac);
    EXPECT_EQ(it->second.version, e.version);
    // The IANA name is accepted, except for the anonymous suites, whose IANA names read
    // DH_anon.
    if (!std::string(c.name).starts_with("ANON_")) {
      // The standard name has parts ours lacks: "TLS_RSA_WITH_AES_128_CBC_SHA" must lead to the
      // suite we call RSA_AES_128_CBC_SHA.
      EXPECT_EQ(TCipherSuites::GetCipherSuiteByName(it->second.stdName), c.suite);
    }
  }
  // Comes after the loop, so every suite known to both has been compared by then. A failed
  // comparison still makes the test fail; the skip does not hide it.
  if (!lacking.empty())
    GTEST_SKIP() << "the peer " << sctest::TPeerSettings::Get().OpenSsl()
                 << " lacks these suites of ours, compared only where both know them (`" << kOpenSslSuiteList
                 << "` does not list them):" << lacking;
}

TEST(TCipherSuites, CodesAndBuffers) {
  EXPECT_EQ(TCipherSuites::GetCipherSuiteByCode(0x1301), caAES_128_GCM_SHA256);
  // An unknown code gives caNone, while an unknown name raises.
  EXPECT_EQ(TCipherSuites::GetCipherSuiteByCode(0x00FF), caNone);
  EXPECT_EQ(TCipherSuites::GetCipherSuiteByCode(0), caNone);
  EXPECT_EQ(TCipherSuites::GetCipherSuiteByCode(0x0113), caNone);  // bytes the other way round

  // The filler 0xEE shows which bytes a write touches.
  TBytes buffer(4, 0xEE);
  // The code takes two bytes, so offset 2 is the last that fits a buffer of four. The high byte
  // goes first.
  TCipherSuites::WriteCipherSuiteCode(caECDHE_RSA_AES_128_GCM_SHA256, buffer, 2);
  EXPECT_EQ(buffer, (TBytes{0xEE, 0xEE, 0xC0, 0x2F}));
  // Offset 3 is inside the buffer, but the second byte would land at index 4, past its end.
  ExpectError<EScError>([&] { TCipherSuites::WriteCipherSuiteCode(caAES_128_GCM_SHA256, buffer, 3); },
                        "Invalid input arguments");
  ExpectError<EScError>([&] { TCipherSuites::WriteCipherSuiteCode(caAES_128_GCM_SHA256, buffer, -1); },
                        "Invalid input arguments");
  // The refused writes changed nothing: at offset 3 not even the first byte, which would have
  // fitted, was stored.
  EXPECT_EQ(buffer, (TBytes{0xEE, 0xEE, 0xC0, 0x2F}));
}

TEST(TCipherSuites, Names) {
  struct {
    const char* text;
    TScSSLCipherAlgorithm suite;
  } const cases[] = {
      {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", caECDHE_RSA_AES_128_GCM_SHA256},
      {"ecdhe-rsa-aes-128-gcm-sha256", caECDHE_RSA_AES_128_GCM_SHA256},
      {"ECDHE_RSA_AES_128_GCM_SHA256", caECDHE_RSA_AES_128_GCM_SHA256},
      {"NONE", caNone},
      {"none", caNone},
      {"TLS_AES_128_GCM_SHA256", caAES_128_GCM_SHA256},
      {"ECDHE_RSA_RC4_128_CBC_SHA", caECDHE_RSA_RC4_128_SHA},
  };
  // The cases cover what the lookup ignores: upper or lower case, dashes for underscores, a
  // leading "TLS_" and the "WITH" in the middle.
  for (const auto& c : cases) EXPECT_EQ(TCipherSuites::GetCipherSuiteByName(c.text), c.suite) << c.text;

  // Among the refused texts are openssl's own short form, the empty name, and a known name with
  // one character too many, so a matching beginning is not enough.
  for (const char* text : {"AES128-SHA", "", "TLS_ECDHE_RSA_WITH_RC4_128_SHA", "ECDHE_RSA_AES_128_GCM_SHA256X"}) {
    SCOPED_TRACE(text);
    sctest::ExpectScErrorCode([&] { TCipherSuites::GetCipherSuiteByName(text); }, seInvalidCipherAlgorithm);
  }
}

TEST(TCipherSuites, SignatureSchemes) {
  // The position in the list is the value of the enumerator, so the order must follow
  // TScSSLSignatureScheme and not the numeric codes: 0x0807 stands after 0x080B.
  const uint16_t codes[] = {0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603, 0x0804, 0x0805,
                            0x0806, 0x0809, 0x080A, 0x080B, 0x0807, 0x0201, 0x0203};
  static_assert(std::size(codes) == ScSSLSignatureSchemeCount);
  for (int i = 0; i < ScSSLSignatureSchemeCount; ++i) {
    auto scheme = static_cast<TScSSLSignatureScheme>(i);
    EXPECT_EQ(TCipherSuites::GetSignatureSchemeCode(scheme), codes[i]);
    EXPECT_EQ(TCipherSuites::GetSignatureSchemeByCode(codes[i]), scheme);
  }
  // Ties a code to a named enumerator; the loop above works with positions only.
  EXPECT_EQ(TCipherSuites::GetSignatureSchemeByCode(0x0807), ssEd25519);
  // An unknown scheme comes back as 255, which is no enumerator since the valid values end at
  // ScSSLSignatureSchemeCount - 1. Code that receives a scheme from a peer has to test for it
  // before using it as an index.
  EXPECT_EQ(static_cast<int>(TCipherSuites::GetSignatureSchemeByCode(0x0808)), 255);
  EXPECT_EQ(static_cast<int>(TCipherSuites::GetSignatureSchemeByCode(0)), 255);
}

TEST(TCipherSuites, NamedGroups) {
  // The IANA codes of the supported_groups registry.
  const uint16_t codes[] = {29, 16, 17, 15, 19, 18, 21, 20, 23, 22, 24, 25, 2, 3, 1, 4,
                            5,  7,  6,  8,  10, 9,  12, 11, 14, 13, 256, 257, 258, 259, 260};
  static_assert(std::size(codes) == ScKExNamedGroupTypeCount);
  for (int i = 0; i < ScKExNamedGroupTypeCount; ++i) {
    EXPECT_EQ(TCipherSuites::GetNamedGroupCode(static_cast<TScKExNamedGroupType>(i)), codes[i]);
    // The curves come first in TScKExNamedGroupType, at the same positions as in TScECName, so one
    // index serves both. The groups after them have a code, but no curve to lead back to.
    if (i < ScECNameCount) {
      EXPECT_EQ(TCipherSuites::GetNamedGroupByCode(codes[i]), static_cast<TScECName>(i));
    }
  }
  EXPECT_EQ(TCipherSuites::GetNamedGroupByCode(23), secp256r1);
  EXPECT_EQ(TCipherSuites::GetNamedGroupByCode(29), x25519);
  // 256 and 260 are finite-field groups from the end of the list, 0 and 30 are not in it at all.
  // Both kinds raise, unlike unknown suite and scheme codes, which return a value.
  for (uint16_t code : {256, 260, 0, 30}) {
    ExpectError<EScError>([&] { TCipherSuites::GetNamedGroupByCode(code); }, "Invalid Elliptic Curve name");
  }
}

TEST(TCipherSuites, CurveNames) {
  EXPECT_EQ(TCipherSuites::OidToECName("1.2.840.10045.3.1.7"), secp256r1);
  // SSH names are accepted in either case, while ECNameToSSHName returns lower case.
  EXPECT_EQ(TCipherSuites::SSHNameToECName("NISTP256"), secp256r1);
  EXPECT_EQ(TCipherSuites::SSHNameToECName("nistp384"), secp384r1);
  EXPECT_EQ(TCipherSuites::ECNameToOid(secp256r1), "1.2.840.10045.3.1.7");
  EXPECT_EQ(TCipherSuites::ECNameToSSHName(secp256r1), "nistp256");
  // Every curve of the table goes there and back.
  for (int i = 0; i < ScECNameCount; ++i) {
    auto name = static_cast<TScECName>(i);
    // The round trip also proves that no two curves share an OID; the next line does the same for
    // the SSH names.
    EXPECT_EQ(TCipherSuites::OidToECName(TCipherSuites::ECNameToOid(name)), name);
    EXPECT_EQ(TCipherSuites::SSHNameToECName(TCipherSuites::ECNameToSSHName(name)), name);
  }
  // Each text goes through both lookups. The first is one digit away from the OID of secp256r1, so
  // a near miss is refused and not rounded to a known curve.
  for (const char* text : {"1.2.840.10045.3.1.8", "", "nistp999"}) {
    SCOPED_TRACE(text);
    sctest::ExpectScErrorCode([&] { TCipherSuites::OidToECName(text); }, seUnknownEllipticCurveId);
    sctest::ExpectScErrorCode([&] { TCipherSuites::SSHNameToECName(text); }, seUnknownEllipticCurveId);
  }
}

}  // namespace
}  // namespace kestro

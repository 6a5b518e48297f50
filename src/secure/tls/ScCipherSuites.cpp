/*
 * Ties each suite, signature scheme and named group to its wire code through constant tables and
 * answers lookups in both directions. The enum value is the table index, so forward lookups are a
 * bounds check and an array access, while lookups by code or name scan from the front and return
 * the index of the match. Table rows and enum values must therefore stay in step: a row inserted
 * in the middle shifts the meaning of those after it. The curve lookups by identifier or SSH name
 * scan the library's curve information instead.
 */
#include "secure/tls/ScCipherSuites.h"

#include <array>
#include <string>

#include "crypto/CRCipher.h"
#include "platform/Ascii.h"
#include "platform/Bytes.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScECMath.h"

namespace kestro {
namespace {

// The suite table stores the address of an instance of this function, so StaticClass() runs when a
// caller asks for the class and not while the table is being built.
template <class T>
TSymmetricAlgorithmClass ClassOf() {
  return T::StaticClass();
}

// Protocol masks.
constexpr TScSSLProtocols kSsl3 = ProtocolBit(spSsl3);
constexpr TScSSLProtocols kTls1 = ProtocolBit(spTls1);
constexpr TScSSLProtocols kTls11 = ProtocolBit(spTls11);
constexpr TScSSLProtocols kTls12 = ProtocolBit(spTls12);
constexpr TScSSLProtocols kTls13 = ProtocolBit(spTls13);
// Carried by the RC4 suites without elliptic curves. The mask is tested twice by the client:
// against the enabled protocols when it offers suites, and against the negotiated protocol once
// the server has answered.
constexpr TScSSLProtocols kUpToTls1 = kSsl3 | kTls1;
// The single DES suites end here, since TLS 1.2 dropped them (RFC 5246).
constexpr TScSSLProtocols kUpToTls11 = kSsl3 | kTls1 | kTls11;
constexpr TScSSLProtocols kUpToTls12 = kSsl3 | kTls1 | kTls11 | kTls12;
// Elliptic-curve suites exist from TLS 1.0 on (RFC 4492).
constexpr TScSSLProtocols kTls1ToTls12 = kTls1 | kTls11 | kTls12;

constexpr TScHashAlgorithm kMD5 = TScHashAlgorithm::haMD5;
constexpr TScHashAlgorithm kSHA1 = TScHashAlgorithm::haSHA1;
constexpr TScHashAlgorithm kSHA256 = TScHashAlgorithm::haSHA2_256;
constexpr TScHashAlgorithm kSHA384 = TScHashAlgorithm::haSHA2_384;

// One suite. The code is kept as two bytes in wire order, so it can be copied into a message as it
// stands or read as one big-endian number: 0xC0, 0x2F gives 0xC02F.
struct TSuiteRow {
  uint8_t code[2];
  const char* name;
  TScCipherSuiteDesc desc;
};

// Each of these macros expands to two initializers, the class function and the mode. {RC4, 16, 0,
// kMD5, kUpToTls1} thus fills all six fields of TScCipherSuiteDesc in their order: class, mode, 16
// key bytes, no IV, hash, protocols. A field added to the struct between the first two would break
// every row.
#define RC4 &ClassOf<TCipher_RC4>, cmECB
#define DES &ClassOf<TCipher_1DES>, cmCBC
#define DES3 &ClassOf<TCipher_3DES>, cmCBC
#define AES_CBC &ClassOf<TCipher_Rijndael>, cmCBC
#define AES_GCM &ClassOf<TCipher_Rijndael>, cmGCM
#define CHACHA &ClassOf<TCipher_Chacha20Poly1305>, cmGCM

// Indexed by TScSSLCipherAlgorithm. The SHA-256/384 CBC suites need the TLS 1.2 PRF and
// are TLS 1.2 only (RFC 5246, RFC 5289).
const std::array<TSuiteRow, ScSSLCipherAlgorithmCount> kSuites = {{
    {{0x00, 0x00}, "NONE", {&ClassOf<TSymmetricAlgorithm>, cmCBC, 0, 0, kSHA1, 0}},
    {{0x00, 0x18}, "ANON_RC4_128_MD5", {RC4, 16, 0, kMD5, kUpToTls1}},
    {{0x00, 0x1B}, "ANON_3DES_168_CBC_SHA", {DES3, 24, 8, kSHA1, kUpToTls12}},
    {{0x00, 0x34}, "ANON_AES_128_CBC_SHA", {AES_CBC, 16, 16, kSHA1, kUpToTls12}},
    {{0x00, 0x3A}, "ANON_AES_256_CBC_SHA", {AES_CBC, 32, 16, kSHA1, kUpToTls12}},
    {{0x00, 0x6C}, "ANON_AES_128_CBC_SHA256", {AES_CBC, 16, 16, kSHA256, kTls12}},
    {{0x00, 0x6D}, "ANON_AES_256_CBC_SHA256", {AES_CBC, 32, 16, kSHA256, kTls12}},
    {{0x00, 0x04}, "RSA_RC4_128_MD5", {RC4, 16, 0, kMD5, kUpToTls1}},
    {{0x00, 0x05}, "RSA_RC4_128_SHA", {RC4, 16, 0, kSHA1, kUpToTls1}},
    {{0x00, 0x09}, "RSA_DES_56_CBC_SHA", {DES, 8, 8, kSHA1, kUpToTls11}},
    {{0x00, 0x0A}, "RSA_3DES_168_CBC_SHA", {DES3, 24, 8, kSHA1, kUpToTls12}},
    {{0x00, 0x2F}, "RSA_AES_128_CBC_SHA", {AES_CBC, 16, 16, kSHA1, kUpToTls12}},
    {{0x00, 0x35}, "RSA_AES_256_CBC_SHA", {AES_CBC, 32, 16, kSHA1, kUpToTls12}},
    {{0x00, 0x3C}, "RSA_AES_128_CBC_SHA256", {AES_CBC, 16, 16, kSHA256, kTls12}},
    {{0x00, 0x3D}, "RSA_AES_256_CBC_SHA256", {AES_CBC, 32, 16, kSHA256, kTls12}},
    {{0x00, 0x9C}, "RSA_AES_128_GCM_SHA256", {AES_GCM, 16, 4, kSHA256, kTls12}},
    {{0x00, 0x9D}, "RSA_AES_256_GCM_SHA384", {AES_GCM, 32, 4, kSHA384, kTls12}},
    {{0x00, 0x15}, "DHE_RSA_DES_56_CBC_SHA", {DES, 8, 8, kSHA1, kUpToTls11}},
    {{0x00, 0x16}, "DHE_RSA_3DES_168_CBC_SHA", {DES3, 24, 8, kSHA1, kUpToTls12}},
    {{0x00, 0x33}, "DHE_RSA_AES_128_CBC_SHA", {AES_CBC, 16, 16, kSHA1, kUpToTls12}},
    {{0x00, 0x39}, "DHE_RSA_AES_256_CBC_SHA", {AES_CBC, 32, 16, kSHA1, kUpToTls12}},
    {{0x00, 0x67}, "DHE_RSA_AES_128_CBC_SHA256", {AES_CBC, 16, 16, kSHA256, kTls12}},
    {{0x00, 0x6B}, "DHE_RSA_AES_256_CBC_SHA256", {AES_CBC, 32, 16, kSHA256, kTls12}},
    {{0x00, 0x9E}, "DHE_RSA_AES_128_GCM_SHA256", {AES_GCM, 16, 4, kSHA256, kTls12}},
    {{0x00, 0x9F}, "DHE_RSA_AES_256_GCM_SHA384", {AES_GCM, 32, 4, kSHA384, kTls12}},
    {{0xCC, 0xAA}, "DHE_RSA_CHACHA20_POLY1305_SHA256", {CHACHA, 32, 12, kSHA256, kTls12}},
    // The stored name stays as it is: it may stand in saved forms.
    {{0xC0, 0x11}, "ECDHE_RSA_RC4_128_CBC_SHA", {RC4, 16, 0, kSHA1, kTls1}},
    {{0xC0, 0x12}, "ECDHE_RSA_3DES_168_CBC_SHA", {DES3, 24, 8, kSHA1, kTls1ToTls12}},
    {{0xC0, 0x13}, "ECDHE_RSA_AES_128_CBC_SHA", {AES_CBC, 16, 16, kSHA1, kTls1ToTls12}},
    {{0xC0, 0x14}, "ECDHE_RSA_AES_256_CBC_SHA", {AES_CBC, 32, 16, kSHA1, kTls1ToTls12}},
    {{0xC0, 0x27}, "ECDHE_RSA_AES_128_CBC_SHA256", {AES_CBC, 16, 16, kSHA256, kTls12}},
    {{0xC0, 0x28}, "ECDHE_RSA_AES_256_CBC_SHA384", {AES_CBC, 32, 16, kSHA384, kTls12}},
    {{0xC0, 0x2F}, "ECDHE_RSA_AES_128_GCM_SHA256", {AES_GCM, 16, 4, kSHA256, kTls12}},
    {{0xC0, 0x30}, "ECDHE_RSA_AES_256_GCM_SHA384", {AES_GCM, 32, 4, kSHA384, kTls12}},
    {{0xCC, 0xA8}, "ECDHE_RSA_CHACHA20_POLY1305_SHA256", {CHACHA, 32, 12, kSHA256, kTls12}},
    {{0xC0, 0x07}, "ECDHE_ECDSA_RC4_128_SHA", {RC4, 16, 0, kSHA1, kTls1}},
    {{0xC0, 0x08}, "ECDHE_ECDSA_3DES_168_CBC_SHA", {DES3, 24, 8, kSHA1, kTls1ToTls12}},
    {{0xC0, 0x09}, "ECDHE_ECDSA_AES_128_CBC_SHA", {AES_CBC, 16, 16, kSHA1, kTls1ToTls12}},
    {{0xC0, 0x0A}, "ECDHE_ECDSA_AES_256_CBC_SHA", {AES_CBC, 32, 16, kSHA1, kTls1ToTls12}},
    {{0xC0, 0x23}, "ECDHE_ECDSA_AES_128_CBC_SHA256", {AES_CBC, 16, 16, kSHA256, kTls12}},
    {{0xC0, 0x24}, "ECDHE_ECDSA_AES_256_CBC_SHA384", {AES_CBC, 32, 16, kSHA384, kTls12}},
    {{0xC0, 0x2B}, "ECDHE_ECDSA_AES_128_GCM_SHA256", {AES_GCM, 16, 4, kSHA256, kTls12}},
    {{0xC0, 0x2C}, "ECDHE_ECDSA_AES_256_GCM_SHA384", {AES_GCM, 32, 4, kSHA384, kTls12}},
    {{0xCC, 0xA9}, "ECDHE_ECDSA_CHACHA20_POLY1305_SHA256", {CHACHA, 32, 12, kSHA256, kTls12}},
    {{0x13, 0x01}, "AES_128_GCM_SHA256", {AES_GCM, 16, 12, kSHA256, kTls13}},
    {{0x13, 0x02}, "AES_256_GCM_SHA384", {AES_GCM, 32, 12, kSHA384, kTls13}},
    {{0x13, 0x03}, "CHACHA20_POLY1305_SHA256", {CHACHA, 32, 12, kSHA256, kTls13}},
}};

#undef RC4
#undef DES
#undef DES3
#undef AES_CBC
#undef AES_GCM
#undef CHACHA

// Indexed by TScSSLSignatureScheme.
constexpr std::array<uint16_t, ScSSLSignatureSchemeCount> kSchemeCodes = {
    0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603, 0x0804, 0x0805,
    0x0806, 0x0809, 0x080A, 0x080B, 0x0807, 0x0201, 0x0203};

// Indexed by TScKExNamedGroupType.
constexpr std::array<uint16_t, ScKExNamedGroupTypeCount> kGroupCodes = {
    29, 16, 17, 15, 19, 18, 21, 20, 23, 22, 24, 25, 2, 3, 1, 4,
    5,  7,  6,  8,  10, 9,  12, 11, 14, 13, 256, 257, 258, 259, 260};

// Raises for a value past the end of the table. caNone passes the check and yields the first row,
// whose protocol mask is 0, so a test of that mask against any set of protocols fails.
const TSuiteRow& Row(TScSSLCipherAlgorithm suite) {
  if (suite >= kSuites.size()) RaiseScError(seInvalidCipherAlgorithm);
  return kSuites[suite];
}

}  // namespace

// The reference points into the constant table and stays good for the life of the program; callers
// need not copy the record.
const TScCipherSuiteDesc& TCipherSuites::GetCipherSuiteDesc(TScSSLCipherAlgorithm suite) { return Row(suite).desc; }

uint16_t TCipherSuites::GetCipherSuiteCode(TScSSLCipherAlgorithm suite) { return LoadBE16(Row(suite).code); }

TScSSLCipherAlgorithm TCipherSuites::GetCipherSuiteByCode(uint16_t code) {
  // The first row has code 0, so code 0 finds caNone in the loop and an unknown code reaches the
  // same result after it. A caller cannot tell the two apart.
  for (size_t i = 0; i < kSuites.size(); ++i)
    if (LoadBE16(kSuites[i].code) == code) return static_cast<TScSSLCipherAlgorithm>(i);
  return caNone;
}

void TCipherSuites::WriteCipherSuiteCode(TScSSLCipherAlgorithm suite, TBytes& buffer, int32_t position) {
  // The sign is tested before the cast, which would turn a negative position into a huge one. With
  // 5 bytes in the buffer, position 3 is accepted (3 + 2 = 5) and position 4 raises.
  if (position < 0 || buffer.size() < static_cast<size_t>(position) + 2) RaiseScError(seInvalidInputArgs);
  // Looked up before the first write, so that an invalid suite raises with the buffer unchanged.
  const TSuiteRow& row = Row(suite);
  buffer[static_cast<size_t>(position)] = row.code[0];
  buffer[static_cast<size_t>(position) + 1] = row.code[1];
}

AnsiString TCipherSuites::GetCipherSuiteName(TScSSLCipherAlgorithm suite) { return AnsiString(Row(suite).name); }

TScSSLCipherAlgorithm TCipherSuites::GetCipherSuiteByName(std::string_view name) {
  // Upper case comes first and the dashes second, because the two searches below look for the
  // exact texts "WITH_" and "TLS_". For example, "tls-rsa-with-aes-128-cbc-sha" becomes
  // "TLS_RSA_WITH_AES_128_CBC_SHA", then "TLS_RSA_AES_128_CBC_SHA", then the stored
  // "RSA_AES_128_CBC_SHA".
  std::string text(UpperCase(name));
  for (char& c : text)
    if (c == '-') c = '_';
  size_t with = text.find("WITH_");
  if (with != std::string::npos) text.erase(with, 5);
  if (text.starts_with("TLS_")) text.erase(0, 4);
  // The scan includes the first row, so the name "NONE" returns caNone and does not raise.
  for (size_t i = 0; i < kSuites.size(); ++i)
    if (SameText(text, kSuites[i].name)) return static_cast<TScSSLCipherAlgorithm>(i);
  RaiseScError(seInvalidCipherAlgorithm);
}

uint16_t TCipherSuites::GetSignatureSchemeCode(TScSSLSignatureScheme scheme) {
  if (scheme >= kSchemeCodes.size()) RaiseScError(seInvalidInputArgs);
  return kSchemeCodes[scheme];
}

TScSSLSignatureScheme TCipherSuites::GetSignatureSchemeByCode(uint16_t code) {
  for (size_t i = 0; i < kSchemeCodes.size(); ++i)
    if (kSchemeCodes[i] == code) return static_cast<TScSSLSignatureScheme>(i);
  // 255 lies outside the table of 15 codes. It must be tested for before further use: passed to
  // GetSignatureSchemeCode, it raises seInvalidInputArgs.
  return static_cast<TScSSLSignatureScheme>(255);
}

uint16_t TCipherSuites::GetNamedGroupCode(TScKExNamedGroupType group) {
  if (group >= kGroupCodes.size()) RaiseScError(seInvalidInputArgs);
  return kGroupCodes[group];
}

TScECName TCipherSuites::GetNamedGroupByCode(uint16_t code) {
  // The group table begins with the curves in the order of TScECName, so an index below
  // ScECNameCount is also the curve's value: code 23 stands at index 8 and returns curve 8. The
  // loop stops before the finite-field codes, which start at 256 and have no curve to return.
  for (int i = 0; i < ScECNameCount; ++i)
    if (kGroupCodes[static_cast<size_t>(i)] == code) return static_cast<TScECName>(i);
  RaiseScError(seInvalidEllipticCurveName);
}

TScECName TCipherSuites::OidToECName(std::string_view oid) {
  for (int i = 0; i < ScECNameCount; ++i) {
    TScECName name = static_cast<TScECName>(i);
    if (SameText(oid, GetECCurveInfo(name).Oid)) return name;
  }
  RaiseScError(seUnknownEllipticCurveId);
}

TScECName TCipherSuites::SSHNameToECName(std::string_view sshName) {
  for (int i = 0; i < ScECNameCount; ++i) {
    TScECName name = static_cast<TScECName>(i);
    if (SameText(sshName, GetECCurveInfo(name).SSHName)) return name;
  }
  RaiseScError(seUnknownEllipticCurveId);
}

AnsiString TCipherSuites::ECNameToOid(TScECName name) { return AnsiString(GetECCurveInfo(name).Oid); }

AnsiString TCipherSuites::ECNameToSSHName(TScECName name) { return AnsiString(GetECCurveInfo(name).SSHName); }

TCipherSuite::~TCipherSuite() {
  // A part that the record layer has moved out is empty by now and is skipped; what is wiped is
  // what nobody took over.
  if (!LocalIVOrNonce.empty()) SecureZero(LocalIVOrNonce.data(), LocalIVOrNonce.size());
  if (!RemoteIVOrNonce.empty()) SecureZero(RemoteIVOrNonce.data(), RemoteIVOrNonce.size());
}

}  // namespace kestro

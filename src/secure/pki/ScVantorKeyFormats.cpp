// TScKey in DER: PKCS#1, SubjectPublicKeyInfo, PKCS#8 and EncryptedPrivateKeyInfo, the
// algorithm parameters of DSA and EC, the key blob and the by-format import.
#include "secure/pki/ScVantorKeyFormats.h"

#include <algorithm>
#include <cstring>

#include "core/CRBase64.h"
#include "platform/Bytes.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScRandom.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScVantorKeyDerivation.h"

namespace kestro {

using namespace keyformats;

namespace {

constexpr char kRSAOid[] = "1.2.840.113549.1.1.1";
// This identifier is accepted on reading alone. AlgorithmOf writes kRSAOid for every RSA key, so a
// key imported under this one is exported as plain RSA.
constexpr char kRSAPSSOid[] = "1.2.840.113549.1.1.10";
constexpr char kDSAOid[] = "1.2.840.10040.4.1";
constexpr char kECOid[] = "1.2.840.10045.2.1";
constexpr char kX25519Oid[] = "1.3.101.110";
constexpr char kEd25519Oid[] = "1.3.101.112";
constexpr char kPBES2Oid[] = "1.2.840.113549.1.5.13";
constexpr char kPrimeFieldOid[] = "1.2.840.10045.1.1";
constexpr char kHmacSHA256Oid[] = "1.2.840.113549.2.9";
// A DER NULL: tag 05, length 0. It fills the parameters of the RSA identifier and of the HMAC PRF,
// where NULL is written out instead of leaving the field absent.
const TBytes kDerNull{0x05, 0x00};

// SubjectPublicKeyInfo (RFC 5280).
constexpr std::string_view kSpkiText =
    "SEQ {\"Alg\" SEQ {\"Oid\" OID, \"Params\" OPTIONAL ANY}, \"Key\" BIT}";
// PrivateKeyInfo and OneAsymmetricKey (RFC 5208, RFC 5958).
constexpr std::string_view kPkcs8Text =
    "SEQ {\"Version\" INT, \"Alg\" SEQ {\"Oid\" OID, \"Params\" OPTIONAL ANY}, \"Key\" OCTSTR, "
    "\"Attributes\" OPTIONAL [0] IMPLICIT SET[] {\"Attr\" ANY}, \"PublicKey\" OPTIONAL [1] IMPLICIT BIT}";
// EncryptedPrivateKeyInfo (RFC 5208).
constexpr std::string_view kEncryptedPkcs8Text =
    "SEQ {\"Alg\" SEQ {\"Oid\" OID, \"Params\" OPTIONAL ANY}, \"Data\" OCTSTR}";

// The tree is compiled on the first call and shared by all later ones; C++ makes the
// initialisation of a local static happen once even with several threads. The same pattern serves
// the two functions below.
const TScRootLexemInfo& SpkiDesc() {
  static const std::unique_ptr<TScRootLexemInfo> tree = TScASN1Compiler::Compile(kSpkiText);
  return *tree;
}
const TScRootLexemInfo& Pkcs8Desc() {
  static const std::unique_ptr<TScRootLexemInfo> tree = TScASN1Compiler::Compile(kPkcs8Text);
  return *tree;
}
const TScRootLexemInfo& EncryptedPkcs8Desc() {
  static const std::unique_ptr<TScRootLexemInfo> tree = TScASN1Compiler::Compile(kEncryptedPkcs8Text);
  return *tree;
}

// CreateFromBytes takes the most significant byte first, which is the order of a DER INTEGER;
// LittleEndian below has to reverse its bytes for the same reason.
TBigInteger Big(const TScLexemInfo* node) { return TBigInteger::CreateFromBytes(node->GetAsBigInteger()); }
TBigInteger Big(const TScASN1Compiler& c, std::string_view name) { return Big(c.LexemByName(name)); }
void SetBig(TScLexemInfo* node, const TBigInteger& value) { node->SetAsBigInteger(value.GetBytes()); }

// The DER of an ANY node that is present; empty when it is absent.
TBytes EncodedOrEmpty(const TScLexemInfo* node) {
  // The result keeps the tag and length of the value, so it can be parsed again as a structure of
  // its own, as ReadDSAParams and CurveOfParamsDER do.
  return node == nullptr || node->GetIsNull() ? TBytes() : node->GetEncodedData();
}

// Encodes what the caller has set; a description must have been given to c with Parse first.
TBytes Build(TScASN1Compiler& c) {
  TBytes out;
  c.Build(out);
  return out;
}

// --- Curves -------------------------------------------------------------------------------------

// The named curve whose order and base point explicit parameters give.
bool CurveOfExplicit(TScLexemInfo* specified, TScECName& curve) {
  const bool prime = specified->FindLexem("FieldType")->GetAsOID() == kPrimeFieldOid;
  const TBigInteger order = Big(specified->FindLexem("Order"));
  const TBytes base = specified->FindLexem("Base")->GetAsBytes();
  for (int i = 0; i < ScECNameCount; ++i) {
    const auto name = static_cast<TScECName>(i);
    // Binary == prime means that the kinds of field differ: a prime-field input (prime true) skips
    // the binary curves, and any other field type skips the prime ones. x25519 is skipped by name
    // and so is never matched by explicit parameters.
    if (name == x25519 || GetECCurveInfo(name).Binary == prime) continue;
    const TScCustomECCryptography* c = TScCustomECCryptography::ForName(name);
    if (!(c->Order() == order)) continue;
    const TBytes g = c->EncodePoint(*c->BasePoint());
    // The size of one coordinate in bytes. On a curve with 32-byte coordinates the uncompressed
    // point has 65 bytes and the compressed one 33, which is the size + 1 tested below.
    const size_t size = static_cast<size_t>(c->GetSize());
    // The base point uncompressed (04 X Y), or compressed (02/03 X): X must match.
    const bool same = base == g || (base.size() == size + 1 && (base[0] == 2 || base[0] == 3) &&
                                    std::equal(base.begin() + 1, base.end(), g.begin() + 1));
    if (same) {
      curve = name;
      return true;
    }
  }
  return false;
}

// The curve of an ECParameters node (the CHOICE): a named curve, or explicit parameters
// equal to one.
bool CurveOfParams(TScLexemInfo* choice, TScECName& curve) {
  TScLexemInfo* actual = choice->GetActualLexem();
  // Without a selected alternative there is nothing to read, and the caller sees the same false as
  // for a curve that is not known.
  if (actual == nullptr || actual == choice) return false;
  if (actual->Name() == "Named") return CurveByOid(actual->GetAsOID(), curve);
  if (actual->Name() == "Specified") return CurveOfExplicit(actual, curve);
  return false;
}

bool CurveOfParamsDER(const TBytes& der, TScECName& curve) {
  TScASN1Compiler c;
  // The parse has to come first: CurveOfParams walks the tree that ParseData fills.
  return c.ParseData(asn1_EC_DOMAIN_PARAMS_DESC, der) && CurveOfParams(c.Root(), curve);
}

TBytes NamedCurveDER(TScECName curve) {
  TScASN1Compiler c;
  c.Parse(asn1_EC_DOMAIN_PARAMS_DESC);
  // The alternative of the CHOICE is selected before its value is set, so the output is the bare
  // curve identifier and not explicit parameters.
  c.Root()->SelectChoice("Named");
  c.LexemByName("Named")->SetAsOID(GetECCurveInfo(curve).Oid);
  return Build(c);
}

// --- The pieces of each algorithm ------------------------------------------------------------

bool ReadRSAPublic(TScKey& key, const TBytes& der) {
  TScASN1Compiler c;
  // The readers here share one contract: false means that the DER is not this structure and
  // another reader may try, while an exception means that the structure matched but its content is
  // bad. ImportAnyDER depends on the difference.
  if (!c.ParseData(asn1_RSA_PUBLIC_KEY_PKCS1_DESC, der)) return false;
  TScRSAParts parts;
  parts.N = Big(c, "PubMod");
  parts.E = Big(c, "PubExp");
  key.SetRSAParts(parts);
  return true;
}

bool ReadRSAPrivate(TScKey& key, const TBytes& der) {
  TScASN1Compiler c;
  if (!c.ParseData(asn1_RSA_PRIVATE_KEY_PKCS1_DESC, der)) return false;
  TScRSAParts parts;
  parts.N = Big(c, "PubMod");
  parts.E = Big(c, "PubExp");
  parts.D = Big(c, "D");
  parts.P = Big(c, "P");
  parts.Q = Big(c, "Q");
  parts.DP = Big(c, "DP");
  parts.DQ = Big(c, "DQ");
  parts.InverseQ = Big(c, "U");
  // A zero private exponent would otherwise pass as a private key, so it raises here, before the
  // key is changed.
  if (parts.D.IsZero()) RaiseScError(seBrokenKey);
  key.SetRSAParts(parts);
  return true;
}

TBytes WriteRSA(TScKey& key, bool publicOnly) {
  const TScRSAParts parts = key.GetRSAParts();
  TScASN1Compiler c;
  // A key without a private part falls back to the public structure even when publicOnly is false.
  // Callers that promise a private key must therefore check GetIsPrivate themselves.
  if (publicOnly || !key.GetIsPrivate()) {
    c.Parse(asn1_RSA_PUBLIC_KEY_PKCS1_DESC);
  } else {
    c.Parse(asn1_RSA_PRIVATE_KEY_PKCS1_DESC);
    // Version 0 is the two-prime form of PKCS#1, which matches the single P and Q written here.
    c.LexemByName("Version")->SetAsInteger(0);
    SetBig(c.LexemByName("D"), parts.D);
    SetBig(c.LexemByName("P"), parts.P);
    SetBig(c.LexemByName("Q"), parts.Q);
    SetBig(c.LexemByName("DP"), parts.DP);
    SetBig(c.LexemByName("DQ"), parts.DQ);
    SetBig(c.LexemByName("U"), parts.InverseQ);
  }
  SetBig(c.LexemByName("PubMod"), parts.N);
  SetBig(c.LexemByName("PubExp"), parts.E);
  return Build(c);
}

// Fills P, Q and G and leaves X and Y alone. The caller adds the one that its format stores
// separately: X for PKCS#8, Y for SubjectPublicKeyInfo.
bool ReadDSAParams(const TBytes& der, TScDSAParts& parts) {
  TScASN1Compiler c;
  if (!c.ParseData(asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC, der)) return false;
  parts.P = Big(c, "P");
  parts.Q = Big(c, "Q");
  parts.G = Big(c, "G");
  return true;
}

TBytes WriteDSAParams(const TScDSAParts& parts) {
  TScASN1Compiler c;
  c.Parse(asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC);
  SetBig(c.LexemByName("P"), parts.P);
  SetBig(c.LexemByName("Q"), parts.Q);
  SetBig(c.LexemByName("G"), parts.G);
  return Build(c);
}

// Reads DER whose root is a single INTEGER. The description is a parameter because the private x
// and the public y have descriptions of their own.
bool ReadDERInteger(TScASN1Description description, const TBytes& der, TBigInteger& value) {
  TScASN1Compiler c;
  if (!c.ParseData(description, der)) return false;
  value = Big(c.Root());
  return true;
}

TBytes WriteDERInteger(TScASN1Description description, const TBigInteger& value) {
  TScASN1Compiler c;
  c.Parse(description);
  SetBig(c.Root(), value);
  return Build(c);
}

// A DSA key from p, q, g and x: y = g^x mod p.
void SetDSAPrivate(TScKey& key, TScDSAParts parts) {
  // PKCS#8 stores x but not y, so y is computed. A modulus under 16 bits, zero included, is
  // refused before ModPow uses it. With p = 32771, g = 2 and x = 16, y is 65536 mod 32771 = 32765.
  if (parts.X.IsZero() || parts.P.BitCount() < 16) RaiseScError(seBrokenKey);
  parts.Y = parts.G.ModPow(parts.X, parts.P);
  key.SetDSAParts(parts);
}

bool ReadDSAPKCS1(TScKey& key, const TBytes& der, bool isPublic) {
  TScASN1Compiler c;
  if (!c.ParseData(isPublic ? asn1_DSA_PUBLIC_KEY_PKCS1_DESC : asn1_DSA_PRIVATE_KEY_PKCS1_DESC, der)) return false;
  TScDSAParts parts;
  parts.P = Big(c, "P");
  parts.Q = Big(c, "Q");
  parts.G = Big(c, "G");
  parts.Y = Big(c, "Y");
  if (!isPublic) {
    parts.X = Big(c, "X");
    // This format stores both x and y, so the pair can be checked: g^x mod p must give the stored
    // y. SetDSAPrivate has no stored y to compare with.
    if (parts.X.IsZero() || !(parts.G.ModPow(parts.X, parts.P) == parts.Y)) RaiseScError(seBrokenKey);
  }
  key.SetDSAParts(parts);
  return true;
}

TBytes WriteDSAPKCS1(TScKey& key, bool publicOnly) {
  const TScDSAParts parts = key.GetDSAParts();
  // The same flag picks the description and decides whether Version and X are set, since the
  // public description is filled without them.
  const bool isPrivate = !publicOnly && key.GetIsPrivate();
  TScASN1Compiler c;
  c.Parse(isPrivate ? asn1_DSA_PRIVATE_KEY_PKCS1_DESC : asn1_DSA_PUBLIC_KEY_PKCS1_DESC);
  if (isPrivate) {
    c.LexemByName("Version")->SetAsInteger(0);
    SetBig(c.LexemByName("X"), parts.X);
  }
  SetBig(c.LexemByName("P"), parts.P);
  SetBig(c.LexemByName("Q"), parts.Q);
  SetBig(c.LexemByName("G"), parts.G);
  SetBig(c.LexemByName("Y"), parts.Y);
  return Build(c);
}

// ECPrivateKey (RFC 5915); the curve from its parameters, else from the caller.
bool ReadECPrivate(TScKey& key, const TBytes& der, const TScECName* knownCurve) {
  TScASN1Compiler c;
  // Version 1 is the sole version of ECPrivateKey. Any other value counts as a different
  // structure, so the caller can go on to the next format.
  if (!c.ParseData(asn1_EC_PRIVATE_KEY_DESC, der) || c.LexemByName("Version")->GetAsInteger() != 1) return false;
  TScECName curve{};
  TScLexemInfo* params = c.Tree()->FindLexem("Params");
  // The curve can come from inside the structure, from the caller, or from both. If both name one
  // they must agree; if neither does, the scalar has no meaning and the import raises. In PKCS#8
  // the inner parameters may be absent, because the outer identifier already names the curve.
  if (params != nullptr && !params->GetIsNull()) {
    if (!CurveOfParams(params, curve)) RaiseScError(seBrokenKey);
    if (knownCurve != nullptr && *knownCurve != curve) RaiseScError(seBrokenKey);
  } else if (knownCurve != nullptr) {
    curve = *knownCurve;
  } else {
    RaiseScError(seBrokenKey);
  }
  TBytes d = c.LexemByName("PrivateKey")->GetAsBytes();
  TWipeBytes wipe{d};
  const TBigInteger scalar = TBigInteger::CreateFromBytes(d);
  if (scalar.IsZero()) RaiseScError(seBrokenKey);
  TScLexemInfo* point = c.LexemByName("PublicKey");
  // The key is filled before the stored point is checked, because the check below reads the point
  // back through key.PublicPoint(). A mismatch then raises out of the import.
  key.SetECParts(curve, scalar, point->GetIsNull() ? TBytes() : point->GetAsBytes());
  // A stored public point must belong to the private scalar.
  if (!point->GetIsNull()) {
    const TScCustomECCryptography* curveObject = TScCustomECCryptography::ForName(curve);
    auto computed = curveObject->MultiplyPoint(*curveObject->BasePoint(), scalar);
    // Both points are encoded by the same method before they are compared, so the form in which
    // the file held its point does not affect the result.
    if (curveObject->EncodePoint(*computed) != curveObject->EncodePoint(*key.PublicPoint())) RaiseScError(seBrokenKey);
  }
  return true;
}

TBytes WriteECPrivate(TScKey& key) {
  const TScCustomECCryptography* curve = key.ECCryptography();
  // The scalar is padded with leading zeros to the byte length of the order, as RFC 5915 requires.
  // A 256-bit order gives (256 + 7) / 8 = 32 bytes and a 521-bit order gives 528 / 8 = 66.
  TBytes d = key.GetECPrivateScalar().GetBytesPadded((curve->Order().BitCount() + 7) / 8);
  TWipeBytes wipe{d};
  TScASN1Compiler c;
  c.Parse(asn1_EC_PRIVATE_KEY_DESC);
  c.LexemByName("Version")->SetAsInteger(1);
  c.LexemByName("PrivateKey")->SetAsBytes(d);
  // The curve is named here even when the structure goes inside PKCS#8, whose outer identifier
  // names it too. ReadECPrivate accepts the repetition because the two are equal.
  TScLexemInfo* params = c.LexemByName("Params");
  params->SelectChoice("Named");
  params->FindLexem("Named")->SetAsOID(GetECCurveInfo(curve->Name()).Oid);
  c.LexemByName("PublicKey")->SetAsBytes(curve->EncodePoint(*key.PublicPoint()));
  return Build(c);
}

// The algorithm is tested first, so ECCryptography is asked of EC keys alone. X25519 and Ed25519
// keys both carry the curve name x25519; IsEd25519 tells them apart.
bool IsCurve25519(TScKey& key) { return key.Algorithm() == aaEC && key.ECCryptography()->Name() == x25519; }

// The identifier and parameters of the key's algorithm.
void AlgorithmOf(TScKey& key, AnsiString& oid, TBytes& params) {
  switch (key.Algorithm()) {
    case aaRSA:
      oid = kRSAOid;
      params = kDerNull;
      return;
    case aaDSA:
      oid = kDSAOid;
      params = WriteDSAParams(key.GetDSAParts());
      return;
    default:
      if (IsCurve25519(key)) {
        oid = key.IsEd25519() ? kEd25519Oid : kX25519Oid;
        // Empty parameters make SetAlgorithm leave the field out. RFC 8410 requires it to be
        // absent for these identifiers, not NULL as for RSA.
        params.clear();
      } else {
        oid = kECOid;
        params = NamedCurveDER(key.ECCryptography()->Name());
      }
  }
}

// Works on any tree whose fields are named "Oid" and "Params", which the three descriptions at the
// top share. Renaming a field in one of them breaks this function.
void SetAlgorithm(TScASN1Compiler& c, const AnsiString& oid, const TBytes& params) {
  c.LexemByName("Oid")->SetAsOID(oid);
  if (!params.empty()) c.LexemByName("Params")->SetEncodedData(params);
}

// --- PKCS#8 --------------------------------------------------------------------------------------

bool ReadPKCS8(TScKey& key, const TBytes& der) {
  TScASN1Compiler c;
  // Version 0 is PrivateKeyInfo and 1 is OneAsymmetricKey. The optional attributes and public key
  // of the latter are parsed but not used; the public half comes from the private data.
  if (!c.ParseData(Pkcs8Desc(), der) || c.LexemByName("Version")->GetAsInteger() > 1) return false;
  const AnsiString oid = c.LexemByName("Oid")->GetAsOID();
  const TBytes params = EncodedOrEmpty(c.LexemByName("Params"));
  TBytes inner = c.LexemByName("Key")->GetAsBytes();
  TWipeBytes wipe{inner};
  // From here on the outer structure has matched, so a failure raises instead of returning false:
  // no other format could claim these data.
  if (oid == kRSAOid || oid == kRSAPSSOid) {
    if (!ReadRSAPrivate(key, inner)) RaiseScError(seBrokenKey);
  } else if (oid == kDSAOid) {
    TScDSAParts parts;
    if (!ReadDSAParams(params, parts) || !ReadDERInteger(asn1_DSA_PRIVATE_KEY_PKCS8_DESC, inner, parts.X))
      RaiseScError(seBrokenKey);
    SetDSAPrivate(key, parts);
  } else if (oid == kECOid) {
    TScECName curve{};
    // The outer parameters must name a known curve, and it is passed on so that ReadECPrivate can
    // use it or compare it with the inner one.
    if (!CurveOfParamsDER(params, curve) || !ReadECPrivate(key, inner, &curve)) RaiseScError(seBrokenKey);
  } else if (oid == kEd25519Oid || oid == kX25519Oid) {
    // The content is itself a DER OCTET STRING around the raw key, as RFC 8410 defines: 04 20 and
    // then 32 bytes, 34 in all. This second layer has to be removed before the key is set.
    TScASN1Compiler octets;
    if (!octets.ParseData(asn1_EC_POINT_DESC, inner)) RaiseScError(seBrokenKey);
    TBytes bytes = octets.Root()->GetAsBytes();
    TWipeBytes wipeBytes{bytes};
    key.SetCurve25519Private(bytes, oid == kEd25519Oid);
  } else {
    RaiseScError(seInvalidPublicKeyAlgorithm);
  }
  return true;
}

TBytes WritePKCS8(TScKey& key) {
  if (!key.GetIsPrivate()) RaiseScError(seKeyNotPrivate);
  AnsiString oid;
  TBytes params, inner;
  // The guard is bound to inner while it is still empty, so it covers whatever the switch below
  // assigns and also the path where a later step raises.
  TWipeBytes wipe{inner};
  AlgorithmOf(key, oid, params);
  switch (key.Algorithm()) {
    case aaRSA: inner = WriteRSA(key, false); break;
    // The value written is x alone. P, Q and G are already in the algorithm parameters, and
    // SetDSAPrivate computes y again on reading.
    case aaDSA: inner = WriteDERInteger(asn1_DSA_PRIVATE_KEY_PKCS8_DESC, key.GetDSAParts().X); break;
    default:
      if (IsCurve25519(key)) {
        TBytes bytes = key.GetCurve25519Private();
        TWipeBytes wipeBytes{bytes};
        TScASN1Compiler octets;
        octets.Parse(asn1_EC_POINT_DESC);
        octets.Root()->SetAsBytes(bytes);
        inner = Build(octets);
      } else {
        inner = WriteECPrivate(key);
      }
  }
  TScASN1Compiler c;
  c.Parse(Pkcs8Desc());
  c.LexemByName("Version")->SetAsInteger(0);
  SetAlgorithm(c, oid, params);
  c.LexemByName("Key")->SetAsBytes(inner);
  return Build(c);
}

// --- SubjectPublicKeyInfo ----------------------------------------------------------------------

bool ReadSpki(TScKey& key, const TBytes& der) {
  TScASN1Compiler c;
  if (!c.ParseData(SpkiDesc(), der)) return false;
  const AnsiString oid = c.LexemByName("Oid")->GetAsOID();
  const TBytes params = EncodedOrEmpty(c.LexemByName("Params"));
  // What the bit string holds depends on the algorithm: a PKCS#1 structure for RSA, a DER INTEGER
  // for DSA, and the bare point or key bytes for the curves.
  const TBytes bits = c.LexemByName("Key")->GetAsBytes();
  if (oid == kRSAOid || oid == kRSAPSSOid) {
    if (!ReadRSAPublic(key, bits)) RaiseScError(seBrokenKey);
  } else if (oid == kDSAOid) {
    // This import and the two below raise on bad data themselves, so there is no result to test.
    key.ImportDSAPublic(params, bits);
  } else if (oid == kECOid) {
    key.ImportECPublic(params, bits);
  } else if (oid == kEd25519Oid || oid == kX25519Oid) {
    key.ImportCurve25519Public(bits, oid == kEd25519Oid);
  } else {
    RaiseScError(seInvalidPublicKeyAlgorithm);
  }
  return true;
}

TBytes WriteSpki(TScKey& key) {
  AnsiString oid;
  TBytes params, bits;
  AlgorithmOf(key, oid, params);
  switch (key.Algorithm()) {
    case aaRSA: bits = WriteRSA(key, true); break;
    // y goes into the bit string as a DER INTEGER, while p, q and g travel in the algorithm
    // parameters that AlgorithmOf has filled.
    case aaDSA: bits = WriteDERInteger(asn1_DSA_CERT_PUBLIC_KEY_DESC, key.GetDSAParts().Y); break;
    default: bits = key.ECCryptography()->EncodePoint(*key.PublicPoint());
  }
  TScASN1Compiler c;
  c.Parse(SpkiDesc());
  SetAlgorithm(c, oid, params);
  c.LexemByName("Key")->SetAsBytes(bits);
  return Build(c);
}

// --- EncryptedPrivateKeyInfo -------------------------------------------------------------------

// PBES2 parameters written again with HMAC-SHA-256 as their PRF; empty when the data are
// not PBES2 parameters without a PRF whose size would have chosen HMAC-SHA-256.
TBytes WithSHA256Prf(const TBytes& params) {
  TScASN1Compiler c;
  if (!c.ParseData(asn1_PBES2_PARAMS_DESC, params)) return {};
  TScLexemInfo* prf = c.LexemByName("Prf");
  // Parameters that name their PRF leave no doubt about the derivation, so there is no second form
  // to try.
  if (prf != nullptr && !prf->GetIsNull()) return {};
  const int64_t iterations = c.LexemByName("Iters")->GetAsInteger();
  TScLexemInfo* lengthNode = c.LexemByName("KeyLength");
  const TScSymmetricAlgorithm cipher = CipherFactory::OidToCipher(c.LexemByName("Algo")->GetAsOID());
  // The same limits by which DeriveKeyPBKDF2 without a PRF argument picks HMAC-SHA-256. AES-256
  // with 2048 iterations is rewritten; AES-128 with 2048, or AES-256 with 2047, gives an empty
  // result.
  if (CipherFactory::GetKeySize(cipher) < 32 || iterations < 2048) return {};
  TScASN1Compiler out;
  out.Parse(asn1_PBES2_PARAMS_DESC);
  out.LexemByName("Salt")->SetAsBytes(c.LexemByName("Salt")->GetAsBytes());
  out.LexemByName("Iters")->SetAsInteger(iterations);
  // An absent key length stays absent, so the new parameters differ from the old ones in the PRF
  // alone.
  if (lengthNode != nullptr && !lengthNode->GetIsNull()) out.LexemByName("KeyLength")->SetAsInteger(lengthNode->GetAsInteger());
  out.LexemByName("PrfAlgorithm")->SetAsOID(kHmacSHA256Oid);
  out.LexemByName("PrfParameters")->SetEncodedData(kDerNull);
  out.LexemByName("Algo")->SetAsOID(c.LexemByName("Algo")->GetAsOID());
  out.LexemByName("IV")->SetAsBytes(c.LexemByName("IV")->GetAsBytes());
  return Build(out);
}

// The PrivateKeyInfo inside, or empty when the password or the data do not fit.
TBytes DecryptWith(std::string_view oid, const TBytes& params, const TBytes& data, const AnsiString& password,
                   bool emptyTerminated = false) {
  std::unique_ptr<TSymmetricAlgorithm> cipher =
      TScKeyDerivationProcessor::CreateCipherByOid(oid, params, password, emptyTerminated);
  // An unusable scheme or bad parameters raise at once. An empty result is kept for data that did
  // not decrypt, which DecryptPKCS8 may try again in another form.
  if (!cipher) RaiseScError(seBrokenKey);
  const int32_t block = cipher->BlockSize();
  // The length is checked before decrypting. A block size of 1 means a cipher without padding, for
  // which any length above zero will do.
  if (data.empty() || (block > 1 && data.size() % static_cast<size_t>(block) != 0)) return {};
  TBytes plain(data.size());
  cipher->Decrypt(data, 0, Length32(data), plain, 0);
  // Padding alone does not prove the password: a wrong key ends in a valid 01 byte about once in
  // 256 tries. The result must therefore also parse as PrivateKeyInfo. The padding is removed
  // first, since the parser is given the bare structure.
  if ((block > 1 && !RemoveBlockPadding(plain, block)) || !TScASN1Compiler().ParseData(Pkcs8Desc(), plain)) {
    SecureZero(plain.data(), plain.size());
    return {};
  }
  return plain;
}

TBytes DecryptPKCS8(const TBytes& der, const AnsiString& password) {
  TScASN1Compiler c;
  if (!c.ParseData(EncryptedPkcs8Desc(), der)) RaiseScError(seBrokenKey);
  const AnsiString oid = c.LexemByName("Oid")->GetAsOID();
  const TBytes params = EncodedOrEmpty(c.LexemByName("Params"));
  const TBytes data = c.LexemByName("Data")->GetAsBytes();
  // The parameters are first taken as they stand. An empty result starts the fallbacks below, each
  // of which runs under its own condition.
  TBytes plain = DecryptWith(oid, params, data, password);
  // Data without a PRF that an older writer derived with HMAC-SHA-256.
  if (plain.empty() && oid == kPBES2Oid) {
    const TBytes retry = WithSHA256Prf(params);
    if (!retry.empty()) plain = DecryptWith(oid, retry, data, password);
  }
  // An empty password under a PKCS#12 scheme: also its form with the terminator alone.
  if (plain.empty() && password.empty() && TScKeyDerivationProcessor::IsPKCS12Scheme(oid))
    plain = DecryptWith(oid, params, data, password, true);
  // A wrong password and damaged data end in the same error; after decryption they cannot be told
  // apart.
  if (plain.empty()) RaiseScError(seBrokenKey);
  return plain;
}

TBytes EncryptPKCS8(TScKey& key, const AnsiString& password, TScSymmetricAlgorithm cipherAlgorithm) {
  // The identifier is looked up before any key is derived, so a cipher that PBES2 cannot name
  // fails early.
  const AnsiString cipherOid = CipherFactory::CipherToOid(cipherAlgorithm);  // seCipherNotSupported
  if (!key.GetIsPrivate()) RaiseScError(seKeyNotPrivate);
  constexpr int32_t kIterations = 2048;
  const TBytes salt = ScRandomBytes(16);
  const TBytes iv = ScRandomBytes(CipherFactory::GetBlockSize(cipherAlgorithm));
  TBytes derived = TScKeyDerivationProcessor::DeriveKeyPBKDF2(
      TScHashAlgorithm::haSHA2_256, password, salt, CipherFactory::GetKeySize(cipherAlgorithm), kIterations);
  TWipeBytes wipeKey{derived};
  TBytes plain = WritePKCS8(key);
  TWipeBytes wipePlain{plain};
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(cipherAlgorithm, derived, iv);
  AddBlockPadding(plain, cipher->BlockSize());
  // The size is taken after padding. A PrivateKeyInfo of 138 bytes with 16-byte blocks gets 6
  // bytes of padding, so both buffers have 144 bytes.
  TBytes encrypted(plain.size());
  cipher->Encrypt(plain, 0, Length32(plain), encrypted, 0);

  TScASN1Compiler p;
  p.Parse(asn1_PBES2_PARAMS_DESC);
  p.LexemByName("Salt")->SetAsBytes(salt);
  p.LexemByName("Iters")->SetAsInteger(kIterations);
  // The PRF is written out because the default of PBES2 is HMAC-SHA-1, while the key above was
  // derived with SHA-256. With it present, DecryptPKCS8 succeeds on its first attempt.
  p.LexemByName("PrfAlgorithm")->SetAsOID(kHmacSHA256Oid);
  p.LexemByName("PrfParameters")->SetEncodedData(kDerNull);
  p.LexemByName("Algo")->SetAsOID(cipherOid);
  p.LexemByName("IV")->SetAsBytes(iv);
  TScASN1Compiler c;
  c.Parse(EncryptedPkcs8Desc());
  SetAlgorithm(c, kPBES2Oid, Build(p));
  c.LexemByName("Data")->SetAsBytes(encrypted);
  return Build(c);
}

// --- The key blob -------------------------------------------------------------------------------

constexpr uint8_t kPublicKeyBlob = 0x06;
constexpr uint8_t kPrivateKeyBlob = 0x07;
// The magic is stored as text and compared as a little-endian number: the bytes 52 53 41 31 load
// as 0x31415352.
constexpr uint32_t kRSA1 = 0x31415352;  // "RSA1"
constexpr uint32_t kRSA2 = 0x32415352;  // "RSA2"
// Twenty bytes: the magic is at offset 8, the bit length at 12, the public exponent at 16, and the
// modulus starts at 20.
constexpr size_t kBlobHeader = 8 + 12;  // BLOBHEADER, RSAPUBKEY

// A little-endian number of count bytes at offset.
TBigInteger LittleEndian(const TBytes& data, size_t offset, size_t count) {
  // The range must lie within data; ImportKeyBlob checks the total size before its first call. The
  // bytes 34 12 become 12 34, the number 0x1234.
  TBytes be(data.begin() + static_cast<ptrdiff_t>(offset), data.begin() + static_cast<ptrdiff_t>(offset + count));
  std::reverse(be.begin(), be.end());
  TBigInteger value = TBigInteger::CreateFromBytes(be);
  // The copy may hold a private number, so it is wiped once the value has been made.
  SecureZero(be.data(), be.size());
  return value;
}

}  // namespace

// --- Shared helpers ---------------------------------------------------------------------------------

namespace keyformats {

// The search starts at 1, so the first value of TScECName is never returned. On false, curve keeps
// the value it had.
bool CurveByOid(std::string_view oid, TScECName& curve) {
  for (int i = 1; i < ScECNameCount; ++i) {
    if (oid == GetECCurveInfo(static_cast<TScECName>(i)).Oid) {
      curve = static_cast<TScECName>(i);
      return true;
    }
  }
  return false;
}

bool CurveBySSHName(std::string_view name, TScECName& curve) {
  for (int i = 1; i < ScECNameCount; ++i) {
    if (name == GetECCurveInfo(static_cast<TScECName>(i)).SSHName) {
      curve = static_cast<TScECName>(i);
      return true;
    }
  }
  return false;
}

// Splits at line feeds and drops trailing carriage returns and spaces, keeping empty lines:
// "a\r\n\nb" gives "a", "" and "b". A final line feed adds no empty line. The results are views
// into text, which must outlive them.
std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    // Without a further line feed find returns npos, and min turns that into the end of the text,
    // so an unterminated last line is still returned.
    const size_t eol = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, eol - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    lines.push_back(line);
    pos = eol + 1;
  }
  return lines;
}

void AddBlockPadding(TBytes& data, int32_t blockSize) {
  if (blockSize <= 1) return;
  // PKCS#7 padding: n bytes of value n, with n from 1 to the block size. With 16-byte blocks, 13
  // bytes of data get three bytes of 03, and 16 bytes get a whole extra block, so that removal is
  // never ambiguous.
  const size_t n = static_cast<size_t>(blockSize) - data.size() % static_cast<size_t>(blockSize);
  data.insert(data.end(), n, static_cast<uint8_t>(n));
}

bool RemoveBlockPadding(TBytes& data, int32_t blockSize) {
  if (data.empty()) return false;
  const size_t n = data.back();
  // The count comes from decrypted data and can be anything. It is bounded by the block and by the
  // data before the loop uses it, or data.size() - n could wrap around. On false the data are
  // unchanged.
  if (n == 0 || n > static_cast<size_t>(blockSize) || n > data.size()) return false;
  for (size_t i = data.size() - n; i < data.size(); ++i)
    if (data[i] != n) return false;
  SecureZero(data.data() + data.size() - n, n);
  data.resize(data.size() - n);
  return true;
}

// The body stays binary DER here; ExportTo encodes it as Base64 and writes the headers between the
// begin line and the body.
TKeyText PemKeyText(std::string_view label, TBytes der, AnsiString headers) {
  TKeyText text;
  text.begin = "-----BEGIN " + AnsiString(label) + "-----";
  text.end = "-----END " + AnsiString(label) + "-----";
  text.headers = std::move(headers);
  text.body = std::move(der);
  return text;
}

// The key must be private: for a public RSA or DSA key the writers would fall back to the public
// structure under a private label. An empty label tells the caller that the result is PKCS#8,
// which ExportText uses to pick the PEM label and the encryption.
TBytes ExportTraditionalPrivate(TScKey& key, AnsiString& label) {
  switch (key.Algorithm()) {
    case aaRSA: label = "RSA PRIVATE KEY"; return WriteRSA(key, false);
    case aaDSA: label = "DSA PRIVATE KEY"; return WriteDSAPKCS1(key, false);
    default:
      if (IsCurve25519(key)) {
        label.clear();
        return WritePKCS8(key);
      }
      label = "EC PRIVATE KEY";
      return WriteECPrivate(key);
  }
}

bool ImportTraditional(TScKey& key, std::string_view label, const TBytes& der) {
  if (label == "RSA PRIVATE KEY") return ReadRSAPrivate(key, der);
  if (label == "DSA PRIVATE KEY") return ReadDSAPKCS1(key, der, false);
  // No curve is known from outside, so the structure must name its own.
  if (label == "EC PRIVATE KEY") return ReadECPrivate(key, der, nullptr);
  return false;
}

// The first reader that recognises the structure ends the search, either with true or by raising.
// EncryptedPrivateKeyInfo has an octet string where SubjectPublicKeyInfo has a bit string, so it
// is not taken here; ImportFrom tries it after a false.
bool ImportAnyDER(TScKey& key, const TBytes& der) {
  return ReadSpki(key, der) || ReadPKCS8(key, der) || ReadRSAPrivate(key, der) || ReadDSAPKCS1(key, der, false) ||
         ReadECPrivate(key, der, nullptr) || ReadRSAPublic(key, der) || ReadDSAPKCS1(key, der, true);
}

bool LooksLikeKeyBlob(const TBytes& data) {
  // The size is tested first, so the reads of the type, the version and the magic stay within the
  // data.
  if (data.size() < kBlobHeader || (data[0] != kPublicKeyBlob && data[0] != kPrivateKeyBlob) || data[1] != 2)
    return false;
  const uint32_t magic = LoadLE32(data.data() + 8);
  return magic == kRSA1 || magic == kRSA2;
}

// PUBLICKEYBLOB / PRIVATEKEYBLOB: BLOBHEADER (type, version 2, reserved, algorithm),
// RSAPUBKEY (magic, bit length, public exponent), then the numbers little-endian: the
// modulus, and for a private key p, q, dp, dq, qinv (half length each) and d.
bool ImportKeyBlob(TScKey& key, const TBytes& blob) {
  if (!LooksLikeKeyBlob(blob)) return false;
  const bool isPrivate = blob[0] == kPrivateKeyBlob;
  // LooksLikeKeyBlob takes either magic with either type; here they must agree, RSA2 for a private
  // blob and RSA1 for a public one.
  if (LoadLE32(blob.data() + 8) != (isPrivate ? kRSA2 : kRSA1)) RaiseScError(seBrokenKey);
  const uint32_t bits = LoadLE32(blob.data() + 12);
  // A multiple of 16 makes both the modulus and its half whole numbers of bytes, and the upper
  // limit bounds the sizes computed from this field.
  if (bits < 16 || bits > 16384 || bits % 16 != 0) RaiseScError(seBrokenKey);
  const size_t full = bits / 8, half = bits / 16;
  // For 2048 bits full is 256 and half is 128: a public blob needs 20 + 256 = 276 bytes and a
  // private one 276 + 640 + 256 = 1172. Extra bytes at the end are ignored.
  const size_t needed = kBlobHeader + full + (isPrivate ? 5 * half + full : 0);
  if (blob.size() < needed) RaiseScError(seBrokenKey);
  TScRSAParts parts;
  parts.E = TBigInteger::CreateFromInt64(LoadLE32(blob.data() + 16));
  size_t pos = kBlobHeader;
  parts.N = LittleEndian(blob, pos, full);
  pos += full;
  if (isPrivate) {
    // The list follows the order of the numbers in the blob; changing it would load the wrong
    // values without any size error.
    for (TBigInteger* part : {&parts.P, &parts.Q, &parts.DP, &parts.DQ, &parts.InverseQ}) {
      *part = LittleEndian(blob, pos, half);
      pos += half;
    }
    parts.D = LittleEndian(blob, pos, full);
    if (parts.D.IsZero()) RaiseScError(seBrokenKey);
  }
  key.SetRSAParts(parts);
  return true;
}

}  // namespace keyformats

// --- TScKey ----------------------------------------------------------------------------------------

void TScKey::ImportFromPKCS1(TScAsymmetricAlgorithm algorithm, const TBytes& der, bool isPublic) {
  GuardedImport(*this, [&] {
    bool ok = false;
    switch (algorithm) {
      case aaRSA: ok = isPublic ? ReadRSAPublic(*this, der) : ReadRSAPrivate(*this, der); break;
      case aaDSA: ok = ReadDSAPKCS1(*this, der, isPublic); break;
      // EC keys have no PKCS#1 form, so the public key is read as SubjectPublicKeyInfo and the
      // private key as ECPrivateKey, which must name its curve.
      case aaEC: ok = isPublic ? ReadSpki(*this, der) : ReadECPrivate(*this, der, nullptr); break;
      default: RaiseScError(seInvalidPublicKeyAlgorithm);
    }
    // The readers return false for a structure they do not recognise. The format was fixed by the
    // caller, so that is an error here and not a reason to try another.
    if (!ok) RaiseScError(seBrokenKey);
  });
}

TBytes TScKey::ExportToPKCS1(bool publicKeyOnly) {
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  switch (Algorithm()) {
    case aaRSA: return WriteRSA(*this, publicKeyOnly);
    case aaDSA: return WriteDSAPKCS1(*this, publicKeyOnly);
    default:
      // For EC keys the result is SubjectPublicKeyInfo, PKCS#8 for the Curve25519 keys, or
      // ECPrivateKey. A public key gives its public form even when the private one was asked for.
      if (publicKeyOnly || !GetIsPrivate()) return WriteSpki(*this);
      return IsCurve25519(*this) ? WritePKCS8(*this) : WriteECPrivate(*this);
  }
}

// The algorithm matters for format 0 alone, and isPublic for formats 0 and 2. PKCS#8 and the key
// blob carry this information in their data.
void TScKey::ImportKeyData(const TBytes& data, int32_t format, TScAsymmetricAlgorithm algorithm, bool isPublic) {
  switch (format) {
    case 0: ImportFromPKCS1(algorithm, data, isPublic); return;
    case 1: ImportFromPKCS8(data); return;
    case 2:
      GuardedImport(*this, [&] {
        // The wrapped form is tried first and the bare PKCS#1 one after it. Unlike ImportAnyDER,
        // the choice is limited to the kind of key that the caller named.
        const bool ok = isPublic ? ReadSpki(*this, data) || ReadRSAPublic(*this, data)
                                 : ReadPKCS8(*this, data) || ReadRSAPrivate(*this, data) ||
                                       ReadDSAPKCS1(*this, data, false) || ReadECPrivate(*this, data, nullptr);
        if (!ok) RaiseScError(seBrokenKey);
      });
      return;
    case 3:
      GuardedImport(*this, [&] {
        if (!ImportKeyBlob(*this, data)) RaiseScError(seBrokenKey);
      });
      return;
    default:
      // No import has begun on this path, so the key is marked as not ready here before the error
      // is raised.
      SetReady(false);
      RaiseScError(seWrongDataFormat);
  }
}

void TScKey::ImportFromPublicKeyInfo(const TBytes& der) {
  GuardedImport(*this, [&] {
    if (!ReadSpki(*this, der)) RaiseScError(seBrokenKey);
  });
}

TBytes TScKey::ExportToPublicKeyInfo() {
  // ExportTo calls this while it holds the same lock, so the lock must let its owner take it
  // again. The other exports that it calls depend on this too.
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  return WriteSpki(*this);
}

void TScKey::ImportDSAPublic(const TBytes& parameters, const TBytes& keyBits) {
  // ReadSpki calls this from within an import that is already guarded, so guarded imports have to
  // nest.
  GuardedImport(*this, [&] {
    TScDSAParts parts;
    if (!ReadDSAParams(parameters, parts) || !ReadDERInteger(asn1_DSA_CERT_PUBLIC_KEY_DESC, keyBits, parts.Y))
      RaiseScError(seBrokenKey);
    SetDSAParts(parts);
  });
}

void TScKey::ImportECPublic(const TBytes& parameters, const TBytes& pointBits) {
  GuardedImport(*this, [&] {
    TScECName curve{};
    if (!CurveOfParamsDER(parameters, curve)) RaiseScError(seBrokenKey);
    // The zero scalar stands for the absent private part; ReadECPrivate refuses zero, so the two
    // cases cannot be confused. The point goes in as bare bytes, without a DER wrapper.
    SetECParts(curve, TBigInteger(), pointBits);
  });
}

void TScKey::ImportCurve25519Public(const TBytes& keyBits, bool ed25519) {
  GuardedImport(*this, [&] { SetCurve25519Public(keyBits, ed25519); });
}

void TScKey::ImportFromPKCS8(const TBytes& der) {
  GuardedImport(*this, [&] {
    if (!ReadPKCS8(*this, der)) RaiseScError(seBrokenKey);
  });
}

TBytes TScKey::ExportToPKCS8() {
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  return WritePKCS8(*this);
}

void TScKey::ImportFromEncryptedPKCS8(const TBytes& der, const AnsiString& password) {
  GuardedImport(*this, [&] {
    // DecryptPKCS8 raises on a wrong password and returns data that already parse as
    // PrivateKeyInfo. ReadPKCS8 can still return false, for instance for a version above 1.
    TBytes plain = DecryptPKCS8(der, password);
    TWipeBytes wipe{plain};
    if (!ReadPKCS8(*this, plain)) RaiseScError(seBrokenKey);
  });
}

TBytes TScKey::ExportToEncryptedPKCS8(const AnsiString& password, TScSymmetricAlgorithm cipher) {
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  // A key without its private part raises seKeyNotPrivate inside, where the other exports without
  // encryption may fall back to a public form.
  return EncryptPKCS8(*this, password, cipher);
}

TBytes TScKey::ExportToDER() {
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  if (!GetIsPrivate()) return WriteSpki(*this);
  AnsiString label;
  // The label is not needed, since DER has no place for it. The result is the traditional form, or
  // PKCS#8 for the Curve25519 keys, and ImportAnyDER has a reader for each of these.
  return ExportTraditionalPrivate(*this, label);
}

}  // namespace kestro

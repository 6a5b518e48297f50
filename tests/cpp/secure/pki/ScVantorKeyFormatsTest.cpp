// TScKey's DER imports and exports against openssl: PKCS#1, SubjectPublicKeyInfo, the
// algorithm parameters with the key bits, PKCS#8 plain and encrypted, the key blob and
// the by-format import.
#include <gtest/gtest.h>

#include "../../common/ExpectError.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScKeyFixtures.h"
#include "secure/pki/ScVantorKeyDerivation.h"
#include "secure/pki/ScVantorKeyFormats.h"

namespace kestro {
namespace {

using sctest::Bytes;
using sctest::Hex;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::TKeyFiles;
using sctest::WriteFile;

TKeyFiles& Files() { return TKeyFiles::Get(); }

std::string Openssl(const std::string& kind, const std::string& args) {
  return "openssl pkey -in " + Files().Pem(kind) + " " + args;
}

// PrivateKeyInfo DER, as openssl writes it.
TBytes Pkcs8Der(const std::string& kind) {
  return Files().Make("openssl pkcs8 -topk8 -nocrypt -in " + Files().Pem(kind) + " -outform DER", kind + ".p8");
}

// The SubjectPublicKeyInfo that openssl makes of our DER export.
TBytes OpenSslPublicOf(const TBytes& der, const std::string& inform = "DER") {
  WriteFile(Files().File("ours.der"), der);
  return Files().Make("openssl pkey -inform " + inform + " -in " + Files().File("ours.der") + " -pubout -outform DER",
                      "ours.spki");
}

TEST(ScKeyFormats, PrivateKeysInEveryDERForm) {
  for (const sctest::TKeyKind& kind : sctest::KeyKinds()) {
    SCOPED_TRACE(kind.name);
    const TBytes spki = Files().Spki(kind.name);
    const TBytes pkcs8 = Pkcs8Der(kind.name);
    struct TForm {
      const char* what;
      std::function<void(TScKey&)> import;
    };
    std::vector<TForm> forms = {
        {"PKCS#8", [&](TScKey& k) { k.ImportFromPKCS8(pkcs8); }},
        {"format 1", [&](TScKey& k) { k.ImportKeyData(pkcs8, 1, aaRSA, false); }},
        {"format 2 PKCS#8", [&](TScKey& k) { k.ImportKeyData(pkcs8, 2, aaRSA, false); }},
    };
    TBytes traditional;
    TScAsymmetricAlgorithm algorithm = kind.name == "rsa" ? aaRSA : kind.name == "dsa" ? aaDSA : aaEC;
    if (kind.traditional) {
      traditional = Files().Make(Openssl(kind.name, "-outform DER -traditional"), kind.name + ".trad");
      forms.push_back({"PKCS#1", [&](TScKey& k) { k.ImportFromPKCS1(algorithm, traditional, false); }});
      forms.push_back({"format 0", [&](TScKey& k) { k.ImportKeyData(traditional, 0, algorithm, false); }});
      forms.push_back({"format 2 traditional", [&](TScKey& k) { k.ImportKeyData(traditional, 2, aaRSA, false); }});
    }
    for (const TForm& form : forms) {
      SCOPED_TRACE(form.what);
      TScKey key;
      form.import(key);
      EXPECT_TRUE(key.GetIsPrivate());
      EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(spki));
      if (kind.signs) {
        EXPECT_TRUE(sctest::OpenSslAcceptsSignature(key, Files().PublicPem(kind.name)));
      }
      // Our private forms are read back by openssl as the same key.
      EXPECT_EQ(Hex(OpenSslPublicOf(key.ExportToPKCS8())), Hex(spki));
      EXPECT_EQ(Hex(OpenSslPublicOf(key.ExportToDER())), Hex(spki));
      if (kind.traditional) {
        EXPECT_EQ(Hex(key.ExportToPKCS1(false)), Hex(traditional));
      }
    }
  }
}

TEST(ScKeyFormats, PublicKeysFromSubjectPublicKeyInfoAndParts) {
  for (const sctest::TKeyKind& kind : sctest::KeyKinds()) {
    SCOPED_TRACE(kind.name);
    const TBytes spki = Files().Spki(kind.name);
    TScKey key;
    key.ImportFromPublicKeyInfo(spki);
    EXPECT_FALSE(key.GetIsPrivate());
    EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(spki));
    EXPECT_EQ(Hex(key.ExportToDER()), Hex(spki));
    TScKey byFormat;
    byFormat.ImportKeyData(spki, 2, aaRSA, true);
    EXPECT_TRUE(byFormat.Equals(&key));

    // The parameters and the key bits, as a certificate hands them over.
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(asn1_EC_PUBLIC_KEY_DESC, spki));
    TScLexemInfo* algorithm = c.LexemByName("Algorithm");
    const AnsiString oid = algorithm->FindLexem("Algorithm")->GetAsOID();
    TScLexemInfo* paramsNode = algorithm->FindLexem("Parameters");
    const TBytes params = paramsNode->GetIsNull() ? TBytes() : paramsNode->GetEncodedData();
    const TBytes bits = c.LexemByName("SubjectPublicKey")->GetAsBytes();
    TScKey parts;
    if (oid == "1.2.840.113549.1.1.1") parts.ImportFromPKCS1(aaRSA, bits, true);
    else if (oid == "1.2.840.10040.4.1") parts.ImportDSAPublic(params, bits);
    else if (oid == "1.2.840.10045.2.1") parts.ImportECPublic(params, bits);
    else parts.ImportCurve25519Public(bits, oid == "1.3.101.112");
    EXPECT_TRUE(parts.Equals(&key));
    EXPECT_EQ(parts.IsEd25519(), kind.name == "ed25519");
  }
}

TEST(ScKeyFormats, PKCS1PublicFormsAndExplicitCurves) {
  // RSAPublicKey, as openssl writes it.
  const TBytes rsaPublic =
      Files().Make("openssl rsa -in " + Files().Pem("rsa") + " -RSAPublicKey_out -outform DER", "rsa.pkcs1");
  TScKey rsa;
  rsa.ImportFromPKCS1(aaRSA, rsaPublic, true);
  EXPECT_EQ(Hex(rsa.ExportToPublicKeyInfo()), Hex(Files().Spki("rsa")));
  EXPECT_EQ(Hex(rsa.ExportToPKCS1(true)), Hex(rsaPublic));

  // DSA public as p, q, g, y; EC public in PKCS#1 is SubjectPublicKeyInfo.
  TScKey dsa;
  dsa.ImportFromPublicKeyInfo(Files().Spki("dsa"));
  TScKey dsaBack;
  dsaBack.ImportFromPKCS1(aaDSA, dsa.ExportToPKCS1(true), true);
  EXPECT_TRUE(dsaBack.Equals(&dsa));
  TScKey ec;
  ec.ImportFromPKCS1(aaEC, Files().Spki("p256"), true);
  EXPECT_EQ(Hex(ec.ExportToPKCS1(true)), Hex(Files().Spki("p256")));

  // Explicit curve parameters equal to a named curve give that curve.
  for (const char* kind : {"p256", "p384", "p521"}) {
    SCOPED_TRACE(kind);
    const TBytes explicitPublic = Files().Make(
        "openssl ec -in " + Files().Pem(kind) + " -param_enc explicit -pubout -outform DER", std::string(kind) + ".xspki");
    TScKey key;
    key.ImportFromPublicKeyInfo(explicitPublic);
    EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(Files().Spki(kind)));
    const TBytes explicitPrivate = Files().Make(
        "openssl ec -in " + Files().Pem(kind) + " -param_enc explicit -outform DER", std::string(kind) + ".xtrad");
    TScKey priv;
    priv.ImportFromPKCS1(aaEC, explicitPrivate, false);
    EXPECT_EQ(Hex(priv.ExportToPublicKeyInfo()), Hex(Files().Spki(kind)));
  }
}

TEST(ScKeyFormats, EncryptedPKCS8) {
  const TBytes spki = Files().Spki("rsa");
  for (const char* options : {"-v2 aes-128-cbc", "-v2 aes-256-cbc -v2prf hmacWithSHA1", "-v2 aes-256-cbc",
                              "-v2 des3", "-v1 PBE-SHA1-3DES"}) {
    SCOPED_TRACE(options);
    const TBytes der = Files().Make("openssl pkcs8 -topk8 -in " + Files().Pem("rsa") + " -outform DER " + options +
                                        " -passout pass:pw",
                                    "rsa.p8e");
    TScKey key;
    key.ImportFromEncryptedPKCS8(der, "pw");
    EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(spki));
    // A wrong password leaves the key empty.
    ExpectError<EScError>([&] { key.ImportFromEncryptedPKCS8(der, "wrong"); }, "Key is broken");
    EXPECT_FALSE(key.Ready());
  }

  // Ours is read by openssl with the password, for each cipher offered.
  TScKey key;
  key.ImportFromPublicKeyInfo(spki);
  ExpectError<EScError>([&] { key.ExportToEncryptedPKCS8("pw", saAES128_cbc); }, "Key is not private");
  key.ImportFromPKCS8(Pkcs8Der("p256"));
  for (TScSymmetricAlgorithm cipher : {saAES128_cbc, saAES192_cbc, saAES256_cbc, saTripleDES_cbc}) {
    SCOPED_TRACE(static_cast<int>(cipher));
    WriteFile(Files().File("ours.p8e"), key.ExportToEncryptedPKCS8("pw", cipher));
    const TBytes back = Files().Make("openssl pkey -inform DER -in " + Files().File("ours.p8e") +
                                         " -passin pass:pw -pubout -outform DER",
                                     "ours.spki");
    EXPECT_EQ(Hex(back), Hex(Files().Spki("p256")));
    TScKey again;
    again.ImportFromEncryptedPKCS8(ReadFile(Files().File("ours.p8e")), "pw");
    EXPECT_TRUE(again.Equals(&key));
  }
  ExpectError<EScError>([&] { key.ExportToEncryptedPKCS8("pw", saAES128_ctr); },
                        "This cipher algorithm is not supported");
}

TEST(ScKeyFormats, PBES2WithoutPrfFallsBackToSHA256) {
  // An older writer derived AES-256 keys with HMAC-SHA-256 (32 bytes, 2048 iterations)
  // without naming the PRF: such data is read once HMAC-SHA-1 has failed.
  TScKey key;
  const TBytes plain = Pkcs8Der("rsa");
  key.ImportFromPKCS8(plain);
  const TBytes salt = sctest::FromHex("0102030405060708"), iv(16, 7);
  for (TScHashAlgorithm prf : {TScHashAlgorithm::haSHA1, TScHashAlgorithm::haSHA2_256}) {
    const TBytes derived = TScKeyDerivationProcessor::DeriveKeyPBKDF2(prf, "pw", salt, 32, 2048);
    TBytes padded = plain;
    keyformats::AddBlockPadding(padded, 16);
    TBytes encrypted(padded.size());
    CipherFactory::CreateCipher(saAES256_cbc, derived, iv)
        ->Encrypt(padded, 0, static_cast<int32_t>(padded.size()), encrypted, 0);
    TScASN1Compiler c;
    c.Parse(asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC);
    c.LexemByName("Salt")->SetAsBytes(salt);
    c.LexemByName("Iters")->SetAsInteger(2048);
    c.LexemByName("Algo")->SetAsOID("2.16.840.1.101.3.4.1.42");
    c.LexemByName("IV")->SetAsBytes(iv);
    c.LexemByName("EncryptedData")->SetAsBytes(encrypted);
    TBytes der;
    c.Build(der);
    TScKey back;
    back.ImportFromEncryptedPKCS8(der, "pw");
    EXPECT_TRUE(back.Equals(&key));
    ExpectError<EScError>([&] { back.ImportFromEncryptedPKCS8(der, "wrong"); }, "Key is broken");
  }
}

TEST(ScKeyFormats, KeyBlob) {
  const TBytes spki = Files().Spki("rsa");
  const TBytes priv = Files().Make("openssl rsa -in " + Files().Pem("rsa") + " -outform MSBLOB", "rsa.blob");
  const TBytes pub = Files().Make("openssl rsa -in " + Files().Pem("rsa") + " -outform MSBLOB -pubout", "rsa.pblob");
  TScKey key;
  key.ImportKeyData(priv, 3, aaRSA, false);
  EXPECT_TRUE(key.GetIsPrivate());
  EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(spki));
  EXPECT_TRUE(sctest::OpenSslAcceptsSignature(key, Files().PublicPem("rsa")));
  key.ImportKeyData(pub, 3, aaRSA, true);
  EXPECT_FALSE(key.GetIsPrivate());
  EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(spki));
  TBytes cut(priv.begin(), priv.end() - 10);
  ExpectError<EScError>([&] { key.ImportKeyData(cut, 3, aaRSA, false); }, "Key is broken");
  EXPECT_FALSE(key.Ready());
}

TEST(ScKeyFormats, FailuresLeaveTheKeyEmpty) {
  TScKey key;
  const TBytes spki = Files().Spki("p256");
  const TBytes junk = Bytes("not a key at all");
  std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"PKCS#1", [&] { key.ImportFromPKCS1(aaRSA, junk, true); }},
      {"PKCS#1 of another algorithm", [&] { key.ImportFromPKCS1(aaDSA, Files().Spki("rsa"), true); }},
      {"PKCS#8", [&] { key.ImportFromPKCS8(spki); }},
      {"SubjectPublicKeyInfo", [&] { key.ImportFromPublicKeyInfo(junk); }},
      {"format 2", [&] { key.ImportKeyData(junk, 2, aaRSA, false); }},
      {"DSA parts", [&] { key.ImportDSAPublic(junk, junk); }},
      {"EC point off the curve", [&] {
         TBytes bits(65, 4);
         key.ImportECPublic(sctest::FromHex("06082a8648ce3d030107"), bits);
       }},
      {"unknown curve", [&] { key.ImportECPublic(sctest::FromHex("06032b0601"), TBytes(65, 4)); }},
      {"Curve25519 length", [&] { key.ImportCurve25519Public(TBytes(31, 9), false); }},
      {"encrypted PKCS#8", [&] { key.ImportFromEncryptedPKCS8(junk, "pw"); }},
  };
  for (auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    key.ImportFromPublicKeyInfo(spki);
    ExpectError<EScError>(call, "Key is broken");
    EXPECT_FALSE(key.Ready());
  }
  key.ImportFromPublicKeyInfo(spki);
  ExpectError<EScError>([&] { key.ImportKeyData(spki, 4, aaRSA, true); }, "Wrong data format");
  EXPECT_FALSE(key.Ready());
  ExpectError<EScError>([&] { key.ExportToPKCS8(); }, "Key is not ready");
  ExpectError<EScError>([&] { key.ExportToDER(); }, "Key is not ready");
  key.ImportFromPublicKeyInfo(spki);
  ExpectError<EScError>([&] { key.ExportToPKCS8(); }, "Key is not private");
}

}  // namespace
}  // namespace kestro

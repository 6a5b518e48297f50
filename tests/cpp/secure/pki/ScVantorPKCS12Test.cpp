// PKCS #12 reading: files of `openssl pkcs12 -export` and of Python's cryptography made by
// pkcs12-fixtures.sh, and hand-built PFX structures for the bag kinds those tools do not
// write; the storage import on top.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ExpectError.h"
#include "core/CRBase64.h"
#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/pki/ScVantorPKCS12.h"
#include "secure/pki/ScVantorStorages.h"

namespace kestro {
namespace {

using sctest::Bytes;
using sctest::ReadFile;

class TPfxFiles {
 public:
  static TPfxFiles& Get() {
    static TPfxFiles files;
    return files;
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TPfxFiles() { sctest::RunFixtureScript("pkcs12-fixtures.sh", dir_); }
  sctest::TTempDir dir_;
};

std::string PfxFile(const std::string& name) { return TPfxFiles::Get().File(name); }

std::unique_ptr<TScCertificate> Cert(const std::string& name, bool withKey = false) {
  auto certificate = std::make_unique<TScCertificate>();
  certificate->ImportFrom(AnsiString(PfxFile(name + ".pem")));
  if (withKey) certificate->GetKey()->ImportFrom(AnsiString(PfxFile(name + ".key")));
  return certificate;
}

// ---- DER by hand ------------------------------------------------------------------------------

TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else if (n < 0x10000) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TBytes Oid(const char* oid) { return Tlv(0x06, EncodeASN1OID(oid)); }
TBytes Octets(const TBytes& data) { return Tlv(0x04, data); }
TBytes Seq(const TBytes& content) { return Tlv(0x30, content); }
TBytes Explicit0(const TBytes& content) { return Tlv(0xA0, content); }
TBytes ContentInfo(const char* type, const TBytes& content) { return Seq(Cat({Oid(type), Explicit0(content)})); }

TBytes FriendlyName(const std::string& name) {
  TBytes bmp;
  for (char c : name) bmp.insert(bmp.end(), {0x00, static_cast<uint8_t>(c)});
  return Seq(Cat({Oid("1.2.840.113549.1.9.20"), Tlv(0x31, Tlv(0x1E, bmp))}));
}

TBytes SafeBag(const char* bagId, const TBytes& value, const TBytes& attributes = {}) {
  return Seq(Cat({Oid(bagId), Explicit0(value), attributes.empty() ? TBytes() : Tlv(0x31, attributes)}));
}

TBytes BagValue(const char* typeId, const TBytes& value) { return Seq(Cat({Oid(typeId), Explicit0(value)})); }

// A PFX of version 3 with one data ContentInfo per SafeContents, without MacData.
TBytes Pfx(std::initializer_list<TBytes> safeContents, int version = 3) {
  TBytes infos;
  for (const TBytes& bags : safeContents) {
    const TBytes info = ContentInfo("1.2.840.113549.1.7.1", Octets(bags));
    infos.insert(infos.end(), info.begin(), info.end());
  }
  return Seq(Cat({Tlv(0x02, {static_cast<uint8_t>(version)}), ContentInfo("1.2.840.113549.1.7.1", Octets(Seq(infos)))}));
}

void Import(TScPKCS12Processor& processor, const TBytes& pfx, const AnsiString& password = "secret") {
  TMemoryStream stream;
  stream.WriteBuffer(pfx.data(), static_cast<int64_t>(pfx.size()));
  // At its end: read from the start.
  processor.ImportFrom(&stream, password);
}

TScCertificate* CertificateOf(const TScPKCS12Bag& bag) { return static_cast<TScCertificate*>(bag.Item.get()); }

// ---- Real files -------------------------------------------------------------------------------

TEST(ScPKCS12, FilesOfOpenSslAndPython) {
  auto rsa = Cert("rsa", true);
  auto ca = Cert("ca");
  struct TCase {
    std::string file;
    std::string password;
    size_t certificates;  // the leaf first, then the CA certificates
    std::string friendlyName;
    std::string error;
  };
  const TCase cases[] = {
      {"default.p12", "secret", 2, " Friendly RSA ", ""},
      {"iter1000.p12", "secret", 2, "", ""},
      {"aes128.p12", "secret", 2, "", ""},
      {"legacy.p12", "secret", 2, "", ""},
      {"nomac.p12", "secret", 2, "", ""},
      {"nomaciter.p12", "secret", 2, "", ""},
      {"py-best.p12", "secret", 2, "python", ""},
      {"py-3des.p12", "secret", 1, "", ""},
      {"py-plain.p12", "", 2, "plain", ""},
      // The empty password in both its forms: the terminator alone (openssl's) and no bytes.
      {"empty.p12", "", 2, "", ""},
      {"empty-legacy.p12", "", 2, "", ""},
      {"empty-absent.p12", "", 2, "", ""},
      {"empty-legacy-absent.p12", "", 2, "", ""},
      {"empty.p12", "secret", 0, "", "PKCS #12 data is broken"},
      {"empty-legacy-absent.p12", "x", 0, "", "PKCS #12 data is broken"},
      {"default.p12", "", 0, "", "PKCS #12 data is broken"},
      {"default.p12", "wrong", 0, "", "PKCS #12 data is broken"},
      {"legacy.p12", "wrong", 0, "", "PKCS #12 data is broken"},
      {"rsa.der", "secret", 0, "", "Wrong PKCS #12 format"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.file + " / " + t.password);
    TScPKCS12Processor processor;
    if (!t.error.empty()) {
      ExpectError<EScError>([&] { processor.ImportFromFile(AnsiString(PfxFile(t.file)), AnsiString(t.password)); },
                            t.error);
      continue;
    }
    processor.ImportFromFile(AnsiString(PfxFile(t.file)), AnsiString(t.password));
    ASSERT_EQ(processor.KeyBags().size(), 1u);
    ASSERT_EQ(processor.CertificateBags().size(), t.certificates);
    EXPECT_TRUE(processor.KeyBags()[0]->Item->Equals(rsa->GetKey()));
    EXPECT_EQ(processor.KeyBags()[0]->FriendlyName, t.friendlyName);
    TScCertificate* leaf = CertificateOf(*processor.CertificateBags()[0]);
    EXPECT_EQ(leaf->GetRawData(), rsa->GetRawData());
    EXPECT_TRUE(leaf->GetKey()->GetIsPrivate());
    if (t.certificates == 2) {
      TScCertificate* root = CertificateOf(*processor.CertificateBags()[1]);
      EXPECT_EQ(root->GetRawData(), ca->GetRawData());
      EXPECT_FALSE(root->GetKey()->GetIsPrivate());
    }
  }

  // Without MacData a wrong password shows as data that does not decrypt.
  TScPKCS12Processor processor;
  EXPECT_THROW(processor.ImportFromFile(AnsiString(PfxFile("nomac.p12")), "wrong"), EScError);

  // The MacData of -nomaciter has no iteration count.
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_PFX_DESC, ReadFile(PfxFile("nomaciter.p12"))));
  EXPECT_TRUE(c.LexemByName("MacData")->FindLexem("Iters")->GetIsNull());

  // A PKCS #8 key under a PKCS #12 scheme with the empty password.
  TScKey key;
  key.ImportFromEncryptedPKCS8(ReadFile(PfxFile("empty-3des.p8e")), "");
  EXPECT_TRUE(key.Equals(rsa->GetKey()));
  ExpectError<EScError>([&] { key.ImportFromEncryptedPKCS8(ReadFile(PfxFile("empty-3des.p8e")), "x"); },
                        "Key is broken");

  // An EC key pairs with its certificate the same way.
  processor.ImportFromFile(AnsiString(PfxFile("ec.p12")), "secret");
  ASSERT_EQ(processor.CertificateBags().size(), 1u);
  EXPECT_TRUE(CertificateOf(*processor.CertificateBags()[0])->GetKey()->GetIsPrivate());
  EXPECT_EQ(processor.KeyBags()[0]->FriendlyName, "ec-key");
}

TEST(ScPKCS12, RefusedStructures) {
  const TBytes cert = ReadFile(PfxFile("rsa.der"));
  const TBytes certBag = SafeBag("1.2.840.113549.1.12.10.1.3", BagValue("1.2.840.113549.1.9.22.1", Octets(cert)));
  TScPKCS12Processor processor;
  ExpectError<EScError>([&] { Import(processor, Pfx({Seq(certBag)}, 2)); }, "Wrong PKCS #12 format");
  ExpectError<EScError>([&] { Import(processor, Bytes("no PFX at all, only text")); }, "Wrong PKCS #12 format");

  // A signed authenticated safe needs CertificateSign before anything is read.
  const TBytes signedPfx =
      Seq(Cat({Tlv(0x02, {3}), ContentInfo("1.2.840.113549.1.7.2", Seq(Tlv(0x02, {1})))}));
  ExpectError<EScError>([&] { Import(processor, signedPfx); }, "CertificateSign is not set");
  // An enveloped part needs CertificateEnc.
  const TBytes envelopedPfx = Seq(Cat(
      {Tlv(0x02, {3}), ContentInfo("1.2.840.113549.1.7.1",
                                   Octets(Seq(ContentInfo("1.2.840.113549.1.7.3", Seq(Tlv(0x02, {0}))))))}));
  ExpectError<EScError>([&] { Import(processor, envelopedPfx); }, "CertificateEnc is not set");

  // A certificate bag of another type, and safe contents nested too deep.
  ExpectError<EScError>(
      [&] { Import(processor, Pfx({Seq(SafeBag("1.2.840.113549.1.12.10.1.3", BagValue("1.2.3.4", Octets(cert))))})); },
      "Wrong PKCS #12 format");
  TBytes nested = Seq(certBag);
  for (int i = 0; i < 9; ++i) nested = Seq(SafeBag("1.2.840.113549.1.12.10.1.6", nested));
  ExpectError<EScError>([&] { Import(processor, Pfx({nested})); }, "Wrong PKCS #12 format");
}

// A PFX without MacData holding every kind of bag: a named RSA key, nested safe contents
// with an EC key and an sdsi certificate, an X.509 certificate, an unknown bag, a secret
// and, in a second SafeContents, a CRL.
TBytes HandBuiltPfx() {
  const TBytes cert = ReadFile(PfxFile("rsa.der"));
  const TBytes ecCert = ReadFile(PfxFile("ec.der"));
  const TBytes sdsi = TBase64::Encode(ecCert);
  const TBytes nestedBags = Seq(Cat({
      SafeBag("1.2.840.113549.1.12.10.1.1", ReadFile(PfxFile("ec.p8"))),
      SafeBag("1.2.840.113549.1.12.10.1.3", BagValue("1.2.840.113549.1.9.22.2", Tlv(0x16, sdsi))),
  }));
  return Pfx({
      Seq(Cat({
          SafeBag("1.2.840.113549.1.12.10.1.1", ReadFile(PfxFile("rsa.p8")), FriendlyName("first")),
          SafeBag("1.2.840.113549.1.12.10.1.6", nestedBags),
          SafeBag("1.2.840.113549.1.12.10.1.3", BagValue("1.2.840.113549.1.9.22.1", Octets(cert))),
          SafeBag("1.2.3.4.5", Octets(Bytes("unknown bag"))),
          SafeBag("1.2.840.113549.1.12.10.1.5", BagValue("1.2.3.9", Octets(Bytes("the secret")))),
      })),
      Seq(SafeBag("1.2.840.113549.1.12.10.1.4",
                  BagValue("1.2.840.113549.1.9.23.1", Octets(ReadFile(PfxFile("ca.crl.der")))))),
  });
}

TEST(ScPKCS12, HandBuiltBags) {
  const TBytes cert = ReadFile(PfxFile("rsa.der"));
  const TBytes ecCert = ReadFile(PfxFile("ec.der"));
  const TBytes crl = ReadFile(PfxFile("ca.crl.der"));
  const TBytes rsaKey = ReadFile(PfxFile("rsa.p8"));
  const TBytes pfx = HandBuiltPfx();
  TScPKCS12Processor processor;
  Import(processor, pfx);
  // Nested bags in their place, the unknown one skipped.
  ASSERT_EQ(processor.KeyBags().size(), 2u);
  EXPECT_EQ(processor.KeyBags()[0]->FriendlyName, "first");
  EXPECT_EQ(static_cast<TScKey*>(processor.KeyBags()[1]->Item.get())->Algorithm(), aaEC);
  ASSERT_EQ(processor.CertificateBags().size(), 2u);
  EXPECT_EQ(CertificateOf(*processor.CertificateBags()[0])->GetRawData(), ecCert);
  EXPECT_EQ(CertificateOf(*processor.CertificateBags()[1])->GetRawData(), cert);
  ASSERT_EQ(processor.CRLBags().size(), 1u);
  EXPECT_EQ(static_cast<TScCRL*>(processor.CRLBags()[0]->Item.get())->GetRawData(), crl);
  ASSERT_EQ(processor.SecretBags().size(), 1u);
  EXPECT_EQ(processor.SecretBags()[0]->SecretTypeId, "1.2.3.9");
  EXPECT_EQ(processor.SecretBags()[0]->SecretValue, Bytes("the secret"));
  // No local key identifiers anywhere: each certificate takes the key that is its own,
  // not merely the first one without an identifier.
  EXPECT_TRUE(CertificateOf(*processor.CertificateBags()[0])->GetKey()->GetIsPrivate());
  EXPECT_EQ(CertificateOf(*processor.CertificateBags()[0])->GetKey()->Algorithm(), aaEC);
  EXPECT_TRUE(CertificateOf(*processor.CertificateBags()[1])->GetKey()->GetIsPrivate());

  // A second import starts afresh.
  Import(processor, Pfx({Seq(SafeBag("1.2.840.113549.1.12.10.1.1", rsaKey))}));
  EXPECT_EQ(processor.KeyBags().size(), 1u);
  EXPECT_TRUE(processor.CertificateBags().empty());
  EXPECT_TRUE(processor.SecretBags().empty());
}

TEST(ScPKCS12, SignedAndEnvelopedParts) {
  auto rsa = Cert("rsa", true);
  const TBytes cert = ReadFile(PfxFile("rsa.der"));
  const TBytes safeContents = Seq(SafeBag("1.2.840.113549.1.12.10.1.3",
                                          BagValue("1.2.840.113549.1.9.22.1", Octets(cert))));
  // An enveloped part, decrypted with CertificateEnc.
  TScCMSEnvelopedData enveloped;
  enveloped.Init(safeContents, saAES256_cbc);
  TScCMSRecipient recipient(rsa.get());
  enveloped.Encrypt(&recipient);
  const TBytes envelopedPfx =
      Seq(Cat({Tlv(0x02, {3}), ContentInfo("1.2.840.113549.1.7.1", Octets(Seq(enveloped.Encode())))}));
  TScPKCS12Processor processor;
  processor.CertificateEnc = rsa.get();
  Import(processor, envelopedPfx);
  ASSERT_EQ(processor.CertificateBags().size(), 1u);

  // A signed authenticated safe, verified with CertificateSign.
  TScCMSSignerInfo signer(rsa.get());
  TScCMSSignedData signedData;
  const TScOId data("1.2.840.113549.1.7.1");
  TScCMSContentInfo content;
  content.SetContent(&data, Seq(ContentInfo("1.2.840.113549.1.7.1", Octets(safeContents))));
  signedData.SetContent(&content);
  signedData.Sign(&signer);
  const TBytes signedPfx = Seq(Cat({Tlv(0x02, {3}), signedData.Encode(true)}));
  signedData.ClearCertificates();
  processor.CertificateSign = rsa.get();
  Import(processor, signedPfx);
  ASSERT_EQ(processor.CertificateBags().size(), 1u);
  EXPECT_EQ(CertificateOf(*processor.CertificateBags()[0])->GetRawData(), cert);
}

// Mutated PFX structures are read; only library errors may come out (in a child process, so
// that a memory fault under the sanitizers fails this test alone).
TEST(ScPKCS12Fuzz, MutatedPfx) {
  const TBytes seed = HandBuiltPfx();
  EXPECT_EQ(sctest::InChild([&] {
              std::mt19937 random(23);
              for (int round = 0; round < 600; ++round) {
                TBytes pfx = seed;
                sctest::Mutate(pfx, random);
                TScPKCS12Processor processor;
                try {
                  Import(processor, pfx);
                } catch (const Exception&) {
                }
              }
            }),
            "exit 0");
}

// ---- The storage import -----------------------------------------------------------------------

TEST(ScPKCS12, StorageImport) {
  sctest::TTempDir folder;
  TScFileStorage storage;
  storage.SetPath(folder.Path());
  storage.ImportFromPKCS12(AnsiString(PfxFile("default.p12")), "secret");
  // The friendly name trimmed; the CA certificate without one.
  TStringList keys, certificates;
  storage.Keys()->GetKeyNames(keys);
  storage.Certificates()->GetCertificateNames(certificates);
  ASSERT_EQ(keys.Count(), 1);
  EXPECT_EQ(keys.Strings(0), "Friendly RSA");
  ASSERT_EQ(certificates.Count(), 2);
  EXPECT_EQ(certificates.Strings(0), "Friendly RSA");
  EXPECT_EQ(certificates.Strings(1), "crt0");
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/Friendly RSA.key"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/crt0.crt"));

  // Equal items are skipped; new ones take the next free names.
  storage.ImportFromPKCS12(AnsiString(PfxFile("iter1000.p12")), "secret");
  EXPECT_EQ(storage.Keys()->GetCount(), 1);
  EXPECT_EQ(storage.Certificates()->GetCount(), 2);
  storage.ImportFromPKCS12(AnsiString(PfxFile("ec.p12")), "secret");
  storage.Keys()->GetKeyNames(keys);
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Strings(1), "ec-key");

  // Two keys without names, a CRL and a secret (not imported) into an empty storage.
  const TBytes pfx = Pfx({Seq(Cat({
      SafeBag("1.2.840.113549.1.12.10.1.1", ReadFile(PfxFile("rsa.p8"))),
      SafeBag("1.2.840.113549.1.12.10.1.1", ReadFile(PfxFile("ec.p8"))),
      SafeBag("1.2.840.113549.1.12.10.1.4", BagValue("1.2.840.113549.1.9.23.1", Octets(ReadFile(PfxFile("ca.crl.der"))))),
      SafeBag("1.2.840.113549.1.12.10.1.5", BagValue("1.2.3.9", Octets(Bytes("s")))),
  }))});
  TScMemoryStorage memory;
  TMemoryStream stream;
  stream.WriteBuffer(pfx.data(), static_cast<int64_t>(pfx.size()));
  stream.SetPosition(0);
  memory.ImportFromPKCS12(&stream, "");
  memory.Keys()->GetKeyNames(keys);
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Strings(0), "key0");
  EXPECT_EQ(keys.Strings(1), "key1");
  EXPECT_EQ(memory.CRLs()->GetCount(), 1);
  EXPECT_NE(memory.CRLs()->FindItem("crl0"), nullptr);
}

}  // namespace
}  // namespace kestro

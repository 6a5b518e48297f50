// X.509 certificates and chain verification against openssl-made certificates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "../../common/ExpectError.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "secure/pki/ScCertificateFixtures.h"

namespace kestro {
namespace {

using S = TScCertificateStatus;
using sctest::LoadCertificate;
using sctest::OpenSslValue;
using sctest::Replace;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::StreamBytes;
using sctest::StreamOf;
using sctest::TCertFiles;

std::string FileText(const std::string& path) {
  TBytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string Pem(const std::string& name) { return FileText(TCertFiles::Get().Pem(name)); }

// Only builds the command; the caller runs it with RunOk or OpenSslValue and may append a pipe to
// it. The -noout option keeps the PEM block out of the output.
std::string X509(const std::string& name, const std::string& options) {
  return "openssl x509 -in " + TCertFiles::Get().Pem(name) + " -noout " + options;
}

std::string StatusText(TScCertificateStatusSet status) {
  // The table is indexed by the numeric value of the status, so its order and its length of 16
  // must follow TScCertificateStatus. A set of csExpired (2) and csUntrustedRoot (14) reads as
  // "Expired,UntrustedRoot".
  static const char* names[] = {"Valid", "OtherError", "Expired", "InsecureSignature", "ForbiddenSignature",
                                "InvalidPolicies", "UnknownCriticalExtension", "CRLNotFound", "CRLIsNotValid",
                                "CertificateIsRevoked", "InvalidBasicConstraints", "InvalidKeyUsage",
                                "IssuerNotEqualSubject", "InvalidSubjectName", "UntrustedRoot", "InvalidSignature"};
  std::string text;
  for (int i = 0; i < 16; ++i)
    if (status.Contains(static_cast<S>(i))) text += std::string(text.empty() ? "" : ",") + names[i];
  return text;
}

// The certificate with one byte of its signature changed.
std::unique_ptr<TScCertificate> WithFlippedSignature(const TScCertificate& source) {
  TBytes der = source.GetRawData();
  // The signature is the last element of a certificate, so the last byte belongs to it. Flipping a
  // bit there changes no length, and the result still decodes.
  der.back() ^= 0x01;
  auto flipped = std::make_unique<TScCertificate>();
  flipped->SetRawData(nullptr, nullptr, der);
  return flipped;
}

TEST(ScCertificate, ImportsPEMBlocksAndDER) {
  const std::string leaf = Pem("leaf"), root = Pem("root");
  auto reference = LoadCertificate("leaf");
  const TBytes leafDer = ReadFile(TCertFiles::Get().File("leaf.der"));
  EXPECT_EQ(reference->GetRawData(), leafDer);

  // Each row is the same leaf in another wrapping, so all of them must give exactly the bytes of
  // leaf.der.
  struct Row {
    const char* what;
    std::string text;
  } rows[] = {
      {"CERTIFICATE after other text", "some text first\n" + leaf},
      {"X509 CERTIFICATE", Replace(leaf, " CERTIFICATE-----", " X509 CERTIFICATE-----")},
      {"CR LF lines", Replace(leaf, "\n", "\r\n")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto stream = StreamOf(row.text);
    TScCertificate certificate;
    certificate.ImportFrom(stream.get());
    EXPECT_EQ(certificate.GetRawData(), leafDer);
  }

  // The trust settings after a trusted certificate are not kept.
  TScCertificate trusted;
  trusted.ImportFrom(AnsiString(TCertFiles::Get().Pem("root-trusted")));
  EXPECT_EQ(trusted.GetRawData(), ReadFile(TCertFiles::Get().File("root.der")));

  // Two certificates one after the other, with bytes that are no UTF-8 before each.
  auto two = StreamOf("\xff\xfe\xe9 junk \x80\n" + leaf + "\xc3\x28\xa0\xa1\n" + root + "\xff");
  TScCertificate first, second;
  // Both imports read from one stream: the first stops after its own END line, so that the second
  // goes on from there and finds the root.
  first.ImportFrom(two.get());
  second.ImportFrom(two.get());
  EXPECT_EQ(first.GetSubject(), "leaf.example");
  EXPECT_EQ(second.GetSubject(), "Test Root");

  TScCertificate der;
  der.ImportFrom(AnsiString(TCertFiles::Get().File("leaf.der")));
  EXPECT_TRUE(der.Equals(reference.get()));

  TScCertificate bad;
  auto other = StreamOf(Replace(leaf, " CERTIFICATE-----", " PUBLIC KEY-----"));
  ExpectError<EScError>([&] { bad.ImportFrom(other.get()); }, "Wrong certificate context");
  // Without the END line the block is incomplete, which is reported differently from a block with
  // the wrong label.
  auto cut = StreamOf(leaf.substr(0, leaf.find("-----END")));
  ExpectError<EScError>([&] { bad.ImportFrom(cut.get()); }, "Unexpected end of storage item content");
  // After two failed imports the certificate still counts as empty and not as half loaded.
  EXPECT_FALSE(bad.Ready());
}

TEST(ScCertificate, ExportsAsOpenSslDoes) {
  auto leaf = LoadCertificate("leaf");
  TMemoryStream pem;
  leaf->ExportTo(&pem, cfPEM);
  // The reference is openssl's own PEM output, so line width and line ends have to match as well,
  // not just the encoded bytes.
  const TBytes reference = sctest::Bytes(RunOk("openssl x509 -in " + TCertFiles::Get().Pem("leaf") + " -outform PEM"));
  EXPECT_EQ(StreamBytes(pem), reference);
  TMemoryStream der;
  // The cfCER format writes the bare DER without any PEM lines.
  leaf->ExportTo(&der, cfCER);
  EXPECT_EQ(StreamBytes(der), ReadFile(TCertFiles::Get().File("leaf.der")));

  const std::string file = TCertFiles::Get().File("exported.pem");
  leaf->ExportTo(AnsiString(file), cfPEM);
  EXPECT_EQ(ReadFile(file), reference);

  TScCertificate empty;
  ExpectError<EScError>([&] { empty.ExportTo(&der, cfPEM); }, "Certificate is not ready");
}

TEST(ScCertificate, FieldsEqualOpenSsl) {
  for (const char* name : {"leaf", "leaf-ec", "self-ed25519", "root", "v1", "self-dsa"}) {
    SCOPED_TRACE(name);
    auto certificate = LoadCertificate(name);
    std::string serial = OpenSslValue(X509(name, "-serial"));
    // GetSerialNumber gives the content octets of the INTEGER in hex, so openssl's value is padded
    // to whole octets first. A leading digit of 8 or more then needs a zero octet to keep the
    // number positive: A1B2C3D4E5F60718 becomes 00A1B2C3D4E5F60718. Padding must come first, since
    // 8FF turns into 08FF and needs no further zero.
    if (serial.size() % 2 == 1) serial = "0" + serial;
    if (serial[0] >= '8') serial = "00" + serial;
    EXPECT_EQ(certificate->GetSerialNumber(), serial);
    EXPECT_EQ(certificate->GetVersion(), std::string(name) == "v1" ? 1 : 3);
    // In this format nn stands for the minutes. The Z matches openssl's output and shows that the
    // dates are held in UTC.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", certificate->GetNotBefore()) + "Z",
              OpenSslValue(X509(name, "-startdate -dateopt iso_8601")));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", certificate->GetNotAfter()) + "Z",
              OpenSslValue(X509(name, "-enddate -dateopt iso_8601")));
    // Openssl prints upper-case pairs parted by colons; the library keeps the colons but uses
    // lower case.
    EXPECT_EQ(certificate->GetFingerprintString(TScHashAlgorithm::haSHA2_256),
              LowerCase(OpenSslValue(X509(name, "-fingerprint -sha256"))));
    const std::string ski = RunOk(X509(name, "-ext subjectKeyIdentifier"));
    std::string expected;
    // The first line is a heading whose letters could pass for hex digits, so collecting starts
    // after it. Output without a line break leaves the expected identifier empty, and the
    // certificate must then report none either.
    if (ski.find('\n') != std::string::npos)
      for (char c : ski.substr(ski.find('\n') + 1))
        if (isxdigit(static_cast<unsigned char>(c))) expected += c;
    EXPECT_EQ(UpperCase(certificate->GetSubjectKeyIdentifier()), UpperCase(expected));
    EXPECT_EQ(certificate->GetSignature().size() > 0, true);
  }
  auto root = LoadCertificate("root");
  EXPECT_EQ(root->GetSerialNumber(), "00A1B2C3D4E5F60718");
  EXPECT_EQ(root->GetSubject(), "Test Root");
  EXPECT_EQ(root->GetSubjectName().GetText(), "CN=Test Root; O=Kestro Tests");
  EXPECT_EQ(LoadCertificate("leaf")->GetIssuer(), "Test Intermediate");
  // Subjects without a common name fall back to another attribute for display, here the
  // organisation and the country.
  EXPECT_EQ(LoadCertificate("o-only")->GetSubject(), "Only Organisation");
  EXPECT_EQ(LoadCertificate("c-only")->GetSubject(), "NZ");
  EXPECT_EQ(LoadCertificate("v1")->GetExtensions().GetCount(), 0);
  EXPECT_EQ(LoadCertificate("leaf")->GetSignatureAlgorithm().Algorithm().GetValue(), "1.2.840.113549.1.1.11");
}

TEST(ScCertificate, DisplayNameTakesTheFirstKindPresent) {
  constexpr auto kText = TScASN1DataType::dtUTF8String;
  struct Row {
    std::vector<std::pair<const char*, const char*>> attributes;  // identifier, value
    // Taken together the rows fix the order of preference: common name, unit, organisation, e-mail
    // address, locality, country. The position in the name does not matter, as the first row lists
    // the country first and still shows "Name". A name without attributes gives an empty text.
    const char* shown;
  } rows[] = {
      {{{"2.5.4.6", "NZ"}, {"2.5.4.10", "Org"}, {"2.5.4.11", "Unit"}, {"2.5.4.3", "Name"}}, "Name"},
      {{{"2.5.4.10", "Org"}, {"1.2.840.113549.1.9.1", "a@b"}, {"2.5.4.11", "Unit"}}, "Unit"},
      {{{"1.2.840.113549.1.9.1", "a@b"}, {"2.5.4.10", "Org"}}, "Org"},
      {{{"2.5.4.7", "Town"}, {"1.2.840.113549.1.9.1", "a@b"}}, "a@b"},
      {{{"2.5.4.7", "Town"}, {"2.5.4.6", "NZ"}}, "Town"},
      {{}, ""},
  };
  for (const Row& row : rows) {
    TScDistinguishedName name;
    for (const auto& [oid, value] : row.attributes) name.Add(oid, value, kText);
    EXPECT_EQ(TScCertificate::GetDisplayName(name), row.shown);
  }
}

TEST(ScCertificate, NotReadyAndWrongContent) {
  TScCertificate empty;
  ExpectError<EScError>([&] { empty.GetSerialNumber(); }, "TScCertificate is not ready");
  ExpectError<EScError>([&] { empty.GetSubjectName(); }, "TScCertificate is not ready");
  ExpectError<EScError>([&] { empty.GetKey(); }, "TScCertificate is not ready");
  TScCertificate certificate;
  // This is well-formed DER, a SEQUENCE with one INTEGER, but it does not have the shape of a
  // certificate.
  ExpectError<EScError>([&] { certificate.SetRawData(nullptr, nullptr, sctest::FromHex("30030201ff")); },
                        "Wrong certificate context");
  ExpectError<EScError>([&] { certificate.SetRawData(nullptr, nullptr, TBytes()); }, "Wrong certificate context");
  EXPECT_FALSE(certificate.Ready());
  // Assigning from a certificate that holds nothing is an error, not a way to clear the target.
  ExpectError<EScError>([&] { certificate.Assign(&empty); }, "Wrong certificate context");
  TScCRL crl;
  // Assign takes a general object, so the class is checked when it runs and both class names
  // appear in the message.
  ExpectError<EScError>([&] { certificate.Assign(&crl); },
                        "Invalid object class: TScCertificate expected instead of TScCRL");

  auto leaf = LoadCertificate("leaf");
  certificate.Assign(leaf.get());
  EXPECT_TRUE(certificate.Equals(leaf.get()));
  EXPECT_EQ(certificate.GetSerialNumber(), leaf->GetSerialNumber());
  // The raw bytes survive a clear; the decoded state does not.
  certificate.SetReady(false);
  EXPECT_EQ(certificate.GetRawData(), leaf->GetRawData());
  ExpectError<EScError>([&] { certificate.GetVersion(); }, "TScCertificate is not ready");

  // The handle is released through its event when the certificate lets it go.
  struct THandles {
    int freed = 0;
    void Free(void*) { ++freed; }
  } handles;
  certificate.SetRawData(&handles, MethodOf<&THandles::Free>(&handles), leaf->GetRawData());
  EXPECT_EQ(certificate.Handle(), &handles);
  // Setting new data releases the old handle exactly once, even though the raw bytes are the same.
  certificate.SetRawData(nullptr, nullptr, leaf->GetRawData());
  EXPECT_EQ(handles.freed, 1);
}

// A program that uses the library without starting its units is told so, not that its
// certificate is broken. The child process stops the units first, as if they never ran.
TEST(ScCertificateDeathTest, ImportBeforeTheUnitsStartNamesInitializeUnits) {
  // Fetching the path here makes the fixtures in the parent, while the units are still running.
  // The block below runs in a child process, so stopping the units there does not reach the other
  // tests.
  const std::string file = TCertFiles::Get().Pem("leaf");
  EXPECT_EXIT(
      {
        FinalizeUnits();
        std::string error;
        try {
          TScCertificate certificate;
          certificate.ImportFrom(AnsiString(file));
        } catch (const Exception& e) {
          // The message is kept and then written to stderr, because that is the output EXPECT_EXIT
          // matches its pattern against. The std::_Exit call ends the child without running static
          // destructors, so the child does not destroy its TCertFiles object.
          error = e.Message();
        }
        std::fputs(error.c_str(), stderr);
        std::_Exit(error.find("InitializeUnits()") != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "not started: call InitializeUnits\\(\\) before using it");
}

TEST(ScCertificate, KeysEqualOpenSslPublicKeys) {
  const TCertFiles& files = TCertFiles::Get();
  for (const char* name : {"leaf", "self-dsa", "leaf-ec", "self-ed25519", "x25519"}) {
    SCOPED_TRACE(name);
    auto certificate = LoadCertificate(name);
    // The same file is overwritten for each certificate, so it must be read back within the same
    // pass.
    RunOk(X509(name, "-pubkey") + " | openssl pkey -pubin -outform DER -out " + files.File("spki.der"));
    TScKey* key = certificate->GetKey();
    EXPECT_FALSE(key->GetIsPrivate());
    // The exported key is compared as a whole SubjectPublicKeyInfo, so the algorithm and its
    // parameters have to match along with the key itself.
    EXPECT_EQ(key->ExportToPublicKeyInfo(), ReadFile(files.File("spki.der")));
    EXPECT_EQ(certificate->GetKey(), key);  // built once
  }
  EXPECT_EQ(LoadCertificate("leaf-ec")->GetKey()->Algorithm(), aaEC);
  EXPECT_EQ(LoadCertificate("self-dsa")->GetKey()->Algorithm(), aaDSA);
  EXPECT_TRUE(LoadCertificate("self-ed25519")->GetKey()->IsEd25519());

  // Another key algorithm: rsaEncryption turned into another identifier of the same arc.
  TBytes der = LoadCertificate("leaf")->GetRawData();
  // The pattern covers the entire identifier up to its last octet 01. The leaf's signature
  // algorithm ends in 0b instead, so the search passes over it and lands on the key's algorithm.
  const TBytes rsa = sctest::FromHex("06092a864886f70d010101");
  auto at = std::search(der.begin(), der.end(), rsa.begin(), rsa.end());
  // The next line writes through this iterator, so the test must stop if nothing was found.
  ASSERT_NE(at, der.end());
  *(at + static_cast<ptrdiff_t>(rsa.size()) - 1) = 0x07;
  TScCertificate other;
  // The changed certificate is still accepted here, because the key is only built on the first
  // GetKey, and that is where the unknown algorithm shows.
  other.SetRawData(nullptr, nullptr, der);
  ExpectError<EScError>([&] { other.GetKey(); }, "Invalid public key algorithm");
}

TEST(ScCertificate, SelfSignatures) {
  // One certificate for each kind of signature: RSA with both paddings, ECDSA, Ed25519 and DSA, so
  // that every verification path is taken with a good and a changed signature.
  for (const char* name : {"self-rsa", "self-pss", "self-ec", "self-ed25519", "self-dsa", "root"}) {
    SCOPED_TRACE(name);
    auto certificate = LoadCertificate(name);
    EXPECT_TRUE(certificate->CheckSignature(certificate.get()));
    EXPECT_TRUE(certificate->IsSelfSigned());
    auto flipped = WithFlippedSignature(*certificate);
    EXPECT_FALSE(flipped->IsSelfSigned());
    EXPECT_FALSE(flipped->CheckSignature(flipped.get()));
  }
  auto pss = LoadCertificate("self-pss");
  // Both variables are left unset because GetSignatureParams fills them from the algorithm
  // identifier. For PSS the hash comes from the parameters, as the identifier itself names none.
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  TScCertificate::GetSignatureParams(pss->GetSignatureAlgorithm(), hash, padding);
  EXPECT_EQ(padding, pmPSS);
  EXPECT_EQ(hash, TScHashAlgorithm::haSHA2_256);
  EXPECT_EQ(pss->GetSignatureAlgorithm().PSSParams().SaltLength, 32);
  // Issued, not self-signed.
  EXPECT_FALSE(LoadCertificate("leaf")->IsSelfSigned());
  // Signed by the root, whose key is not its own.
  EXPECT_FALSE(LoadCertificate("x25519")->IsSelfSigned());
}

TEST(ScCertificate, KeyPairsOnlyWithItsPrivateKey) {
  auto certificate = LoadCertificate("self-rsa");
  // A second certificate from the same file keeps its public key throughout, which gives a fixed
  // value to compare with while the first one is being changed.
  auto publicCopy = LoadCertificate("self-rsa");
  TScKey* key = certificate->GetKey();

  // A public key, or another private key, is refused and the old key stays.
  auto other = sctest::LoadPrivateKey("other");
  // This is the certificate's own public key. Assigning it is refused all the same, so a matching
  // public half is not enough: the new key must also be private.
  TScKey publicKey;
  publicKey.ImportFromPublicKeyInfo(certificate->GetKey()->ExportToPublicKeyInfo());
  for (TScKey* refused : {other.get(), &publicKey}) {
    ExpectError<EScError>([&] { key->Assign(refused); }, "Certificate key cannot be changed");
    EXPECT_TRUE(key->Equals(publicCopy->GetKey()));
    EXPECT_FALSE(key->GetIsPrivate());
  }

  auto privateKey = sctest::LoadPrivateKey("rsa");
  // The pointer from GetKey stays valid when the private key is assigned: the certificate's key
  // object is filled in place, not replaced by a new one.
  key->Assign(privateKey.get());
  EXPECT_TRUE(key->GetIsPrivate());
  // Equality covers the private key too, so the paired certificate differs from the public copy
  // although their raw bytes are the same.
  EXPECT_FALSE(certificate->Equals(publicCopy.get()));
  EXPECT_TRUE(certificate->Equals(certificate.get()));
  const TBytes data = sctest::Bytes("paired");
  // Signing and decrypting need the private half, and the public copy does the other side of each.
  // This proves that the assigned key really belongs to the certificate.
  EXPECT_TRUE(publicCopy->VerifySign(data, certificate->Sign(data, TScHashAlgorithm::haSHA2_256, pmPKCS1),
                                     TScHashAlgorithm::haSHA2_256, pmPKCS1));
  EXPECT_EQ(certificate->Decrypt(publicCopy->Encrypt(data)), data);

  // Read straight into the key from openssl's key files.
  auto imported = LoadCertificate("self-rsa");
  // The refused import comes first and must leave the key usable, since the matching file is then
  // read into the same key.
  ExpectError<EScError>([&] { imported->GetKey()->ImportFrom(AnsiString(TCertFiles::Get().File("other.key"))); },
                        "Certificate key cannot be changed");
  EXPECT_FALSE(imported->GetKey()->GetIsPrivate());
  imported->GetKey()->ImportFrom(AnsiString(TCertFiles::Get().File("rsa.key")));
  EXPECT_TRUE(imported->GetKey()->GetIsPrivate());
  EXPECT_TRUE(imported->Equals(certificate.get()));

  // Once paired, a public key or another private key is still refused.
  ExpectError<EScError>([&] { key->Assign(&publicKey); }, "Certificate key cannot be changed");
  ExpectError<EScError>([&] { key->Assign(other.get()); }, "Certificate key cannot be changed");
  EXPECT_TRUE(key->GetIsPrivate());
  EXPECT_TRUE(key->Equals(privateKey.get()));
}

// The key setters are changes the owning certificate checks, as Assign and the imports
// are: another key's parts are refused and the old key stays; the key's own private parts
// pair it.
TEST(ScCertificate, KeySettersAreCheckedByTheCertificate) {
  auto certificate = LoadCertificate("self-rsa");
  auto publicCopy = LoadCertificate("self-rsa");
  TScKey* key = certificate->GetKey();
  auto other = sctest::LoadPrivateKey("other");
  // The parts of the other key describe a complete RSA key, so they are refused for not matching
  // the certificate and not for being incomplete.
  ExpectError<EScError>([&] { key->SetRSAParts(other->GetRSAParts()); }, "Certificate key cannot be changed");
  EXPECT_TRUE(key->Equals(publicCopy->GetKey()));
  EXPECT_FALSE(key->GetIsPrivate());
  auto privateKey = sctest::LoadPrivateKey("rsa");
  // The matching parts turn the same key object into a private one, which the signature check
  // below then uses.
  key->SetRSAParts(privateKey->GetRSAParts());
  EXPECT_TRUE(key->GetIsPrivate());
  const TBytes data = sctest::Bytes("paired");
  EXPECT_TRUE(publicCopy->VerifySign(data, certificate->Sign(data, TScHashAlgorithm::haSHA2_256, pmPKCS1),
                                     TScHashAlgorithm::haSHA2_256, pmPKCS1));
}

// Every import into the key from bytes in memory is a change the certificate checks, as
// the import from a file is: another key is refused and the old key stays; the key's own
// private key pairs it.
TEST(ScCertificate, KeyImportsAreCheckedByTheCertificate) {
  using TImport = std::function<void(TScKey&, TScKey&)>;
  // Each entry exports the second key in one format and reads the bytes into the first, so the
  // loop below can run the same checks on every format.
  const std::pair<const char*, TImport> imports[] = {
      {"PKCS #8", [](TScKey& key, TScKey& from) { key.ImportFromPKCS8(from.ExportToPKCS8()); }},
      {"PKCS #1", [](TScKey& key, TScKey& from) { key.ImportFromPKCS1(aaRSA, from.ExportToPKCS1(false), false); }},
      {"OpenSSL DER", [](TScKey& key, TScKey& from) { key.ImportKeyData(from.ExportToDER(), 2, aaRSA, false); }},
      {"SSH2 private blob",
       [](TScKey& key, TScKey& from) { key.ImportFromSSH2PrivateBlob(from.ExportToSSH2PrivateBlob()); }},
  };
  auto publicCopy = LoadCertificate("self-rsa");
  auto other = sctest::LoadPrivateKey("other");
  auto own = sctest::LoadPrivateKey("rsa");
  for (const auto& [what, import] : imports) {
    SCOPED_TRACE(what);
    // Every format starts with a fresh certificate. A key paired in an earlier pass would already
    // be private, and the checks for a public key would fail.
    auto certificate = LoadCertificate("self-rsa");
    TScKey* key = certificate->GetKey();
    ExpectError<EScError>([&] { import(*key, *other); }, "Certificate key cannot be changed");
    EXPECT_TRUE(key->Equals(publicCopy->GetKey()));
    EXPECT_FALSE(key->GetIsPrivate());
    import(*key, *own);
    EXPECT_TRUE(key->GetIsPrivate());
    EXPECT_TRUE(key->Equals(own.get()));
    // The refusal is tried again after pairing, because a key that is already private must be
    // guarded in the same way as a public one.
    ExpectError<EScError>([&] { import(*key, *other); }, "Certificate key cannot be changed");
    EXPECT_TRUE(key->Equals(own.get()));
  }
}

// The chain runs from the leaf to the root, and the expected set must match exactly. When
// opensslVerifies is false openssl is simply not asked, so the field does not claim that openssl
// refuses the chain.
struct TChainRow {
  const char* what;
  std::vector<std::string> chain;
  TScCertificateStatusSet expected;
  bool opensslVerifies;
};

TEST(ScCertificateChain, StatusOfEachChain) {
  // Rows with an empty set are chains without complaint. The hash rules depend on the key: SHA-1
  // is reported for the RSA leaf but not for the EC leaf, and MD5 has a status of its own. A
  // missing basic constraint and an exceeded path length share one status, and an empty chain
  // counts as having no trusted root.
  const std::vector<TChainRow> rows = {
      {"valid", {"leaf", "inter", "root"}, {}, true},
      {"valid EC leaf", {"leaf-ec", "inter", "root"}, {}, true},
      {"expired leaf", {"leaf-expired", "inter", "root"}, {S::csExpired}, false},
      {"RSA leaf signed with SHA-1", {"leaf-sha1", "inter", "root"}, {S::csInsecureSignature}, false},
      {"EC leaf signed with SHA-1", {"leaf-ec-sha1", "inter", "root"}, {}, false},
      {"RSA leaf signed with MD5", {"leaf-md5", "inter", "root"}, {S::csForbiddenSignature}, false},
      {"issuer without basic constraints", {"leaf-nobc", "inter-nobc", "root"}, {S::csInvalidBasicConstraints}, false},
      {"issuer without keyCertSign", {"leaf-noku", "inter-noku", "root"}, {S::csInvalidKeyUsage}, false},
      {"issuer name differs", {"leaf-renamed", "inter", "root"}, {S::csIssuerNotEqualSubject}, false},
      {"critical subject key identifier", {"leaf-critski", "inter", "root"}, {S::csUnknownCriticalExtension}, false},
      {"critical freshest CRL", {"leaf-freshest", "inter", "root"}, {S::csUnknownCriticalExtension}, false},
      {"critical policy below anyPolicy", {"leaf-anypolicy", "inter-any", "root"}, {}, true},
      {"critical policy below other policies", {"leaf-otherpolicy", "inter-other", "root"}, {S::csInvalidPolicies}, false},
      {"last is not self-signed", {"leaf", "inter"}, {S::csUntrustedRoot}, false},
      {"path length exceeded", {"leaf-pathlen0", "sub-pathlen0", "inter-pathlen0", "root"},
       {S::csInvalidBasicConstraints}, false},
      {"self-signed alone", {"self-ec"}, {}, true},
      {"nothing", {}, {S::csUntrustedRoot}, false},
  };
  const TCertFiles& files = TCertFiles::Get();
  for (const TChainRow& row : rows) {
    SCOPED_TRACE(row.what);
    // VerifyChain takes plain pointers, so this vector keeps the certificates alive while the
    // other one only refers to them.
    std::vector<std::unique_ptr<TScCertificate>> owned;
    std::vector<TScCertificate*> chain;
    for (const std::string& name : row.chain) {
      owned.push_back(LoadCertificate(name));
      chain.push_back(owned.back().get());
    }
    // The set starts with a status that no row expects, which shows that VerifyChain replaces the
    // content and does not add to it.
    TScCertificateStatusSet status{S::csCRLNotFound};
    TScCertificateChain::VerifyChain(nullptr, chain, status);
    EXPECT_EQ(StatusText(status), StatusText(row.expected));
    // For leaf, inter, root the command trusts root, offers inter as untrusted and checks leaf. A
    // single certificate is both trusted and checked. A row with an empty chain must keep this
    // flag false, as it has no first or last name to use.
    if (row.opensslVerifies) {
      std::string command = "openssl verify -CAfile " + files.Pem(row.chain.back());
      for (size_t i = 1; i + 1 < row.chain.size(); ++i) command += " -untrusted " + files.Pem(row.chain[i]);
      EXPECT_NE(RunOk(command + " " + files.Pem(row.chain.front())).find(": OK"), std::string::npos);
    }
  }

  // A changed signature byte.
  auto leaf = WithFlippedSignature(*LoadCertificate("leaf"));
  auto inter = LoadCertificate("inter"), root = LoadCertificate("root");
  TScCertificateStatusSet status;
  TScCertificateChain::VerifyChain(nullptr, {leaf.get(), inter.get(), root.get()}, status);
  // Nothing else is reported, so a broken signature does not bring further statuses along with it.
  EXPECT_EQ(StatusText(status), "InvalidSignature");

  // A chain held in a certificate list; the CRL source is asked for the leaf's only point.
  TScCertificateList list;
  for (const char* name : {"leaf", "inter", "root"}) {
    auto certificate = LoadCertificate(name);
    certificate->SetName(name);
    // The unique pointer gives up the certificate here, and from then on the list holds it.
    list.Add(certificate.release());
  }
  struct TSource {
    int calls = 0;
    // Answering with null means that no CRL could be had. The chains above pass no source at all
    // and report nothing about CRLs, so revocation is only looked at when a source is given.
    void Obtain(TObject*, const TScGeneralNames&, bool, TScCRL*& crl) {
      ++calls;
      crl = nullptr;
    }
  } source;
  TScCertificateChain::VerifyChain(MethodOf<&TSource::Obtain>(&source), list, status);
  EXPECT_EQ(StatusText(status), "CRLNotFound");
  EXPECT_EQ(source.calls, 1);

  // Each status is the bit of its own number: csInvalidSignature is 15 and gives 0x8000, while
  // csExpired (2) and csUntrustedRoot (14) give 0x0004 + 0x4000 = 0x4004.
  EXPECT_EQ(TScCertificateStatusSet{S::csInvalidSignature}.Bits(), 0x8000);
  EXPECT_EQ(TScCertificateStatusSet({S::csExpired, S::csUntrustedRoot}).Bits(), 0x4004);
}

TEST(ScCertificateList, FindsBySubjectAndName) {
  TScCertificateList list;
  for (const char* name : {"leaf", "inter", "root"}) {
    auto certificate = LoadCertificate(name);
    certificate->SetName(name);
    list.Add(certificate.release());
  }
  // This is a separate object from the one in the list, so the search has to match the subject's
  // content and not an address.
  auto inter = LoadCertificate("inter");
  EXPECT_EQ(list.FindCertificateBySubject(inter->GetSubjectName()), list.CertificateByName("inter"));
  // An unknown subject gives null, but an unknown name is an error, so only the first of the two
  // results needs a null check.
  EXPECT_EQ(list.FindCertificateBySubject(LoadCertificate("self-ec")->GetSubjectName()), nullptr);
  ExpectError<EScError>([&] { list.CertificateByName("x"); }, "Certificate \"x\" not found");
  EXPECT_EQ(list.GetItemDefaultExt(), "crt");
}

TEST(ScCertificate, ThreadedLazyFieldsAreBuiltOnce) {
  const TBytes der = LoadCertificate("leaf")->GetRawData();
  for (int round = 0; round < 20; ++round) {
    // Every round needs a new certificate, because fields that have been built once leave nothing
    // for the threads to compete for.
    TScCertificate certificate;
    certificate.SetRawData(nullptr, nullptr, der);
    // The addresses tell whether both threads were given the same object. The flag starts as true,
    // the wrong answer for the leaf, so a value that was not written would fail the test.
    struct TSeen {
      const void* issuer = nullptr;
      const void* extensions = nullptr;
      const void* key = nullptr;
      const void* algorithm = nullptr;
      std::string serial;
      bool selfSigned = true;
    } seen[2];
    // A starting gate: each thread counts itself in and waits until both have arrived, so that
    // their first reads fall as close together as possible.
    std::atomic<int> ready{0};
    auto read = [&](TSeen& out) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      out.issuer = &certificate.GetIssuerName();
      out.extensions = &certificate.GetExtensions();
      out.key = certificate.GetKey();
      out.algorithm = &certificate.GetSignatureAlgorithm();
      out.serial = certificate.GetSerialNumber();
      out.selfSigned = certificate.IsSelfSigned();
    };
    std::thread a(read, std::ref(seen[0])), b(read, std::ref(seen[1]));
    // Both threads must have ended before the results are compared and before the certificate and
    // the gate, which they use by reference, go out of scope.
    a.join();
    b.join();
    // Equal addresses mean that neither thread got an object of its own, so the field was built
    // once and shared.
    EXPECT_EQ(seen[0].issuer, seen[1].issuer);
    EXPECT_EQ(seen[0].extensions, seen[1].extensions);
    EXPECT_EQ(seen[0].key, seen[1].key);
    EXPECT_EQ(seen[0].algorithm, seen[1].algorithm);
    EXPECT_EQ(seen[0].serial, seen[1].serial);
    EXPECT_FALSE(seen[0].selfSigned || seen[1].selfSigned);
  }
}

}  // namespace
}  // namespace kestro

// Certificate revocation lists: openssl ca's CRLs and CRLs built with the DER builder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../common/ExpectError.h"
#include "platform/DateTime.h"
#include "secure/pki/ScCertificateFixtures.h"

namespace kestro {
namespace {

using S = TScCertificateStatus;
using R = TScCRLReason;
using sctest::BuildCRL;
using sctest::Concat;
using sctest::Extension;
using sctest::FromHex;
using sctest::LoadCertificate;
using sctest::OpenSslValue;
using sctest::Replace;
using sctest::LoadCRL;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::StreamBytes;
using sctest::StreamOf;
using sctest::TCertFiles;
using sctest::Tlv;

// Wraps DER in a CRL object the caller owns. SetRawData raises EScError for contents that are not
// a CRL, so a mistake in a built CRL shows up here and not in the later lookups.
std::unique_ptr<TScCRL> FromDer(const TBytes& der) {
  auto crl = std::make_unique<TScCRL>();
  crl->SetRawData(der);
  return crl;
}

// ENUMERATED with one content octet: tag 0a, length 01, then the code. Reason(4) gives 0a 01 04,
// which the library reads back as crSuperseded.
TBytes Reason(uint8_t code) { return TBytes{0x0a, 0x01, code}; }
// GeneralNames of one directory name.
TBytes DirectoryNames(const TScDistinguishedName& name) { return Tlv(0x30, Tlv(0xA4, name.Encode())); }
// SEQUENCE around already encoded Extension elements, in the order given. The same shape serves
// the extensions of a whole CRL and those of a single entry.
TBytes ExtensionList(std::initializer_list<TBytes> extensions) { return Tlv(0x30, Concat(extensions)); }

// The Extension element of a decoded extension, as it was received.
TBytes Encoded(const TScCertificateExtension* extension) {
  // Identifier, critical flag and raw contents are taken over unchanged, so a delta built from
  // them matches its base octet for octet. The pointer must not be null: the Find that supplies it
  // has to succeed.
  return Extension(extension->OID().GetValue(), extension->Critical(), extension->RawData());
}

TEST(ScCRL, OpenSslCRL) {
  const TCertFiles& files = TCertFiles::Get();
  auto crl = LoadCRL("inter-crl");
  // X.509 encodes version 2 as the integer 1; GetVersion gives the version number, not the encoded
  // integer.
  EXPECT_EQ(crl->GetVersion(), 2);
  EXPECT_EQ(crl->GetIssuer(), "Test Intermediate");
  EXPECT_EQ(crl->GetIssuerName().GetText(), "CN=Test Intermediate; O=Kestro Tests");
  const std::string crlFile = files.Pem("inter-crl");
  // openssl prints UTC with a closing Z, so the texts agree only if the decoded time is not
  // shifted to another zone. In this format mm is the month and nn the minutes.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", crl->GetThisUpdate()) + "Z",
            OpenSslValue("openssl crl -in " + crlFile + " -noout -lastupdate -dateopt iso_8601"));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", crl->GetNextUpdate()) + "Z",
            OpenSslValue("openssl crl -in " + crlFile + " -noout -nextupdate -dateopt iso_8601"));
  EXPECT_EQ(crl->GetSignatureAlgorithm().HashAlgorithm(), TScHashAlgorithm::haSHA2_256);
  EXPECT_FALSE(crl->GetSignature().empty());
  EXPECT_NE(crl->GetCRLExtensions().Find<TScCRLNumberExtension>(), nullptr);

  auto leaf = LoadCertificate("leaf");
  // Starts at a value that neither lookup below should give, so the comparison proves that
  // IsRevoked wrote the reason.
  TScCRLReason reason = R::crAACompromise;
  EXPECT_TRUE(crl->IsRevoked(leaf.get(), reason));
  EXPECT_EQ(reason, R::crKeyCompromise);
  // reason still holds crKeyCompromise from the lookup before; a certificate that is not listed
  // has to reset it to crUnspecified.
  EXPECT_FALSE(crl->IsRevoked(LoadCertificate("leaf-sha1").get(), reason));
  EXPECT_EQ(reason, R::crUnspecified);
  const TScRevokedCertificates& revoked = crl->GetRevokedCertificates();
  ASSERT_EQ(revoked.GetCount(), 1);
  EXPECT_EQ(revoked.GetRevokedCertificate(0)->SerialNumber, leaf->GetSerialNumber());
  EXPECT_EQ(revoked.GetRevokedCertificate(0)->GetCrlEntryExtensions().Find<TScCRLReasonCodeExtension>()->Reason(),
            R::crKeyCompromise);
  // Asked again now that the revoked list has been fetched: the answer and the reason must not
  // depend on whether that happened first.
  EXPECT_TRUE(crl->IsRevoked(leaf.get(), reason));
  EXPECT_EQ(reason, R::crKeyCompromise);

  // PEM: "X509 CRL" and "CRL" are read; the output is labelled "X509 CRL" as openssl writes it.
  const TBytes pemBytes = ReadFile(crlFile);
  const std::string pem(pemBytes.begin(), pemBytes.end());
  // Covers two things at once: text in front of the BEGIN line is skipped, and the shorter label
  // is accepted.
  auto labelled = StreamOf("text first\n" + Replace(pem, "X509 CRL", "CRL"));
  TScCRL other;
  other.ImportFrom(labelled.get());
  EXPECT_TRUE(other.Equals(crl.get()));
  TMemoryStream out;
  other.ExportTo(&out, cfPEM);
  // Compared octet for octet, so line length, line ends and label must all be those of openssl,
  // although this CRL was read under the other label.
  EXPECT_EQ(StreamBytes(out), sctest::Bytes(RunOk("openssl crl -in " + crlFile + " -outform PEM")));
  TMemoryStream der;
  other.ExportTo(&der, cfCER);
  EXPECT_EQ(StreamBytes(der), ReadFile(files.File("inter-crl.der")));
  TScCRL fromDer;
  // The AnsiString argument selects the overload that takes a file name; the stream overload was
  // used above. The file is binary DER, so the format is found without a PEM label.
  fromDer.ImportFrom(AnsiString(files.File("inter-crl.der")));
  EXPECT_TRUE(fromDer.Equals(crl.get()));

  TScCertificateStatusSet status;
  // An empty set is the good result: name, signature and key usage of the issuer all fit.
  // CheckIssuerFlags below shows the flag that each mismatch gives.
  crl->CheckIssuer(LoadCertificate("inter").get(), status);
  EXPECT_TRUE(status.Empty());
}

TEST(ScCRL, ErrorsAndAssignment) {
  TScCRL empty, crl;
  TMemoryStream out;
  // Two messages exist for a CRL without data: exporting says "CRL is not ready", while reading a
  // field puts the class name in front.
  ExpectError<EScError>([&] { empty.ExportTo(&out, cfPEM); }, "CRL is not ready");
  ExpectError<EScError>([&] { empty.GetThisUpdate(); }, "TScCRL is not ready");
  // 30 03 02 01 01 is well-formed DER, a SEQUENCE holding the INTEGER 1, but has none of the
  // fields of a CRL. Sound encoding alone is not enough, and the error is the same as for empty
  // input.
  ExpectError<EScError>([&] { crl.SetRawData(FromHex("3003020101")); }, "Wrong CRL context");
  ExpectError<EScError>([&] { crl.SetRawData(TBytes()); }, "Wrong CRL context");
  ExpectError<EScError>([&] { crl.Assign(&empty); }, "Wrong CRL context");
  TScCertificate certificate;
  ExpectError<EScError>([&] { crl.Assign(&certificate); }, "Invalid object class: TScCRL expected instead of TScCertificate");

  auto source = LoadCRL("inter-crl");
  // This object has just refused four inputs, two in SetRawData and two in Assign; a failed load
  // must leave it able to take a good one.
  crl.Assign(source.get());
  EXPECT_TRUE(crl.Equals(source.get()));
  TScCRLReason reason;
  TScCertificateStatusSet status;
  ExpectError<EScError>([&] { crl.IsRevoked(nullptr, reason); }, "Invalid input arguments");
  ExpectError<EScError>([&] { crl.CheckScope(nullptr, nullptr); }, "Invalid input arguments");
  ExpectError<EScError>([&] { crl.IsDeltaCompatible(nullptr); }, "Invalid input arguments");
  ExpectError<EScError>([&] { crl.CheckIssuer(nullptr, status); }, "Invalid input arguments");
  ExpectError<EScError>([&] { crl.CheckSignature(nullptr); }, "Invalid input arguments");
}

// The checks are independent and their flags add up: the root has both another name and another
// key, so two flags are expected, not just the first. A certificate with the right name but
// another key gives the signature flag alone.
TEST(ScCRL, CheckIssuerFlags) {
  auto crl = LoadCRL("inter-crl");
  struct Row {
    const char* issuer;
    TScCertificateStatusSet expected;
  } rows[] = {
      {"inter", {}},
      {"root", {S::csIssuerNotEqualSubject, S::csInvalidSignature}},
      // The intermediate's key under another name, without cRLSign.
      {"inter-noku", {S::csIssuerNotEqualSubject, S::csInvalidKeyUsage}},
      {"inter-samename", {S::csInvalidSignature}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.issuer);
    // Declared inside the loop so that flags found for one issuer cannot leak into the next row.
    TScCertificateStatusSet status;
    crl->CheckIssuer(LoadCertificate(row.issuer).get(), status);
    // The whole set is compared, so an extra flag fails the row just as a missing one does.
    EXPECT_EQ(status.Bits(), row.expected.Bits());
  }
}

TEST(ScCRL, ScopeAndDeltas) {
  auto leaf = LoadCertificate("leaf");
  auto renamed = LoadCertificate("leaf-renamed");
  auto subCA = LoadCertificate("sub-ca");
  auto inter = LoadCertificate("inter");
  // These point into the extensions of leaf and subCA, so both certificates have to outlive the
  // rows that use the pointers.
  const TScCRLDistributionPoint* leafPoint = leaf->GetCRLDistributionPoints()->DistributionPoints().GetItem(0);
  const TScCRLDistributionPoint* subPoint = subCA->GetCRLDistributionPoints()->DistributionPoints().GetItem(0);
  // A distribution point naming the intermediate as its CRL issuer.
  TScCRLDistributionPoint indirectPoint;
  // Starts as a copy of the leaf's point, so its distribution point name still matches crl_idp_dp
  // and the added CRL issuer is the only difference between the two.
  indirectPoint.Assign(leafPoint);
  auto issuerName = std::make_unique<TScGeneralName>("DirectoryName", "");
  issuerName->SetDirectoryName(&inter->GetSubjectName());
  indirectPoint.CRLIssuer.Add(std::move(issuerName));

  // A certificate from another issuer is in scope only when both sides agree: the CRL is marked
  // indirect and the point names the CRL's issuer. The last three rows have both, then only the
  // named issuer, then only the indirect mark.
  struct Row {
    const char* crl;
    TScCertificate* certificate;
    const TScCRLDistributionPoint* point;
    bool expected;
  } rows[] = {
      {"inter-crl", leaf.get(), leafPoint, true},             // no issuing distribution point
      {"inter-crl", renamed.get(), leafPoint, false},         // another issuer
      {"crl_idp_dp", leaf.get(), leafPoint, true},            // the point's name
      {"crl_idp_other", leaf.get(), leafPoint, false},        // another point's name
      {"crl_idp_user", leaf.get(), leafPoint, true},          // only user certificates
      {"crl_idp_user", subCA.get(), subPoint, false},
      {"crl_idp_ca", subCA.get(), subPoint, true},            // only CA certificates
      {"crl_idp_ca", leaf.get(), leafPoint, false},
      {"crl_idp_aa", leaf.get(), leafPoint, false},           // only attribute certificates
      {"crl_idp_dp_indirect", renamed.get(), &indirectPoint, true},  // issuer taken from the point
      {"crl_idp_dp", renamed.get(), &indirectPoint, false},          // not indirect: the certificate's issuer
      {"crl_idp_dp_indirect", renamed.get(), leafPoint, false},      // no CRL issuer in the point
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.crl) + " for " + row.certificate->GetSubject());
    EXPECT_EQ(LoadCRL(row.crl)->CheckScope(row.certificate, row.point), row.expected);
  }

  // Delta CRLs built with the DER builder from the extensions of openssl's CRLs.
  auto key = sctest::LoadPrivateKey("inter");
  auto base = LoadCRL("crl_idp_dp");
  const TScExtensions& baseExtensions = base->GetCRLExtensions();
  // Reusing the base CRL's own extensions makes the first delta below match it exactly; each other
  // delta then changes or drops one thing, so a refusal has a single cause.
  const TBytes aki = Encoded(baseExtensions.Find<TScCertAuthorityKeyIdExtension>());
  const TBytes idp = Encoded(baseExtensions.Find<TScCRLIssuingDistributionPointExtension>());
  // The temporary CRL lives until the end of this statement, long enough because Encoded returns
  // its own bytes.
  const TBytes indirectIdp =
      Encoded(LoadCRL("crl_idp_dp_indirect")->GetCRLExtensions().Find<TScCRLIssuingDistributionPointExtension>());
  const TBytes otherAki =
      Encoded(LoadCRL("crl_other_aki")->GetCRLExtensions().Find<TScCertAuthorityKeyIdExtension>());
  // Delta CRL indicator, critical, with the INTEGER 1 as the base CRL number.
  const TBytes deltaIndicator = Extension("2.5.29.27", true, FromHex("020101"));
  struct Delta {
    const char* what;
    const TScDistinguishedName* issuer;
    TBytes extensions;
    bool expected;
  } deltas[] = {
      {"same point and key", &inter->GetSubjectName(), ExtensionList({aki, idp, deltaIndicator}), true},
      {"indirect flag differs", &inter->GetSubjectName(), ExtensionList({aki, indirectIdp, deltaIndicator}), false},
      {"no issuing distribution point", &inter->GetSubjectName(), ExtensionList({aki, deltaIndicator}), false},
      {"authority key differs", &inter->GetSubjectName(), ExtensionList({otherAki, idp, deltaIndicator}), false},
      {"no authority key", &inter->GetSubjectName(), ExtensionList({idp, deltaIndicator}), false},
      {"issuer differs", &leaf->GetSubjectName(), ExtensionList({aki, idp, deltaIndicator}), false},
  };
  for (const Delta& delta : deltas) {
    SCOPED_TRACE(delta.what);
    auto crl = FromDer(BuildCRL(*delta.issuer, *key, {}, delta.extensions, true));
    // The base is the object asked and the delta is the argument. All deltas are signed with the
    // same key, so the refusals come from names and extensions, not from a change of signer.
    EXPECT_EQ(base->IsDeltaCompatible(crl.get()), delta.expected);
    // Checked for the refused rows too: it shows that they were not turned down merely for lacking
    // the delta indicator.
    EXPECT_NE(crl->GetCRLExtensions().Find<TScCRLDeltaIndicatorExtension>(), nullptr);
  }
}

// An entry applies to the certificate issuer in force at its position. Entry 0 belongs to the
// CRL's own issuer, entry 1 switches to the renamed intermediate, and entries 2 and 3 inherit
// that. The leaf's serial is therefore present in entry 2 and yet the leaf is not revoked.
TEST(ScCRL, RevocationAnswersTheSameBeforeAndAfterDecoding) {
  auto key = sctest::LoadPrivateKey("inter");
  auto inter = LoadCertificate("inter"), renamed = LoadCertificate("inter-renamed"), root = LoadCertificate("root");
  auto leaf = LoadCertificate("leaf"), sha1 = LoadCertificate("leaf-sha1"), leafRenamed = LoadCertificate("leaf-renamed");
  const std::string rootSerial = root->GetSerialNumber();  // 00A1...: with its leading zero octet
  // The serials built below cut off these two digits and put others in their place, which is only
  // right if they really are a zero octet.
  ASSERT_EQ(rootSerial.substr(0, 2), "00");
  // An indirect CRL: the second entry names another certificate issuer, which holds for the
  // entries after it.
  const TBytes der = BuildCRL(
      inter->GetSubjectName(), *key,
      {{sha1->GetSerialNumber(), {}},
       {leafRenamed->GetSerialNumber(),
        ExtensionList({Extension("2.5.29.21", false, Reason(4)),
                       Extension("2.5.29.29", true, DirectoryNames(renamed->GetSubjectName()))})},
       {leaf->GetSerialNumber(), ExtensionList({Extension("2.5.29.21", false, Reason(1))})},
       {"0000" + rootSerial.substr(2), {}}},
      {}, false);
  struct Row {
    TScCertificate* certificate;
    bool revoked;
    TScCRLReason reason;
  } rows[] = {
      {sha1.get(), true, R::crUnspecified},
      {leafRenamed.get(), true, R::crSuperseded},
      {leaf.get(), false, R::crUnspecified},  // listed under the other issuer
      {root.get(), false, R::crUnspecified},  // listed under the other issuer as well
      {inter.get(), false, R::crUnspecified},
  };
  // Runs every row against one CRL. The reason is set to a value that no row expects before each
  // lookup, so a lookup that left it untouched would fail.
  auto check = [&](TScCRL& crl) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.certificate->GetSubject());
      TScCRLReason reason = R::crAACompromise;
      EXPECT_EQ(crl.IsRevoked(row.certificate, reason), row.revoked);
      EXPECT_EQ(reason, row.reason);
    }
  };
  // This object answers lookups before its entry list is requested and again afterwards;
  // decodeFirst below takes the opposite order. The same table must hold in all three runs.
  auto lookupFirst = FromDer(der);
  // The CRL was built with false as the last argument of BuildCRL and carries no next update; the
  // getter gives 0 for that instead of raising an error.
  EXPECT_EQ(lookupFirst->GetNextUpdate(), 0);
  check(*lookupFirst);
  // The list holds every entry, including the three that belong to the other certificate issuer.
  EXPECT_EQ(lookupFirst->GetRevokedCertificates().GetCount(), 4);
  check(*lookupFirst);
  auto decodeFirst = FromDer(der);
  // A reference into decodeFirst, used again further down for the clone, so decodeFirst must stay
  // alive until then.
  const TScRevokedCertificates& entries = decodeFirst->GetRevokedCertificates();
  // The decoded serial keeps both zero octets as they were encoded: 00A1... was written as
  // 0000A1... and is read back that way, not shortened.
  EXPECT_EQ(entries.GetRevokedCertificate(3)->SerialNumber, "0000" + rootSerial.substr(2));
  EXPECT_NE(entries.GetRevokedCertificate(1)->GetCrlEntryExtensions().Find<TScCRLCertificateIssuerExtension>(), nullptr);
  check(*decodeFirst);
  EXPECT_TRUE(decodeFirst->CheckSignature(inter.get()));

  // The same serials under the CRL's own issuer, one written in lower case hex with a
  // leading zero octet that the certificate's own encoding also has.
  auto direct = FromDer(BuildCRL(inter->GetSubjectName(), *key, {{"00" + rootSerial.substr(2), {}}}, {}, true));
  TScCRLReason reason;
  EXPECT_TRUE(direct->IsRevoked(root.get(), reason));
  auto lower = FromDer(BuildCRL(inter->GetSubjectName(), *key, {{"00a1b2c3d4e5f60718", {}}}, {}, true));
  EXPECT_TRUE(lower->IsRevoked(root.get(), reason));
  // A copy of an entry carries its extensions.
  auto copy = entries.GetRevokedCertificate(1)->Clone();
  // Entry 1 was built with two extensions, the reason and the certificate issuer, and the clone
  // must have both.
  EXPECT_EQ(static_cast<TScRevokedCertificate&>(*copy).GetCrlEntryExtensions().GetCount(), 2);

  // openssl agrees that a built CRL is signed by the intermediate.
  const TCertFiles& files = TCertFiles::Get();
  sctest::WriteFile(files.File("built.crl"), direct->GetRawData());
  RunOk("openssl crl -inform DER -in " + files.File("built.crl") + " -noout -CAfile " + files.Pem("inter") +
        " -verify");
}

TEST(ScCRL, ThreadedFullDecodeWhileFieldsAreRead) {
  // The DER is fetched once, but each round loads it into a new TScCRL, so that every round races
  // the first decode again and not a finished one.
  const TBytes der = LoadCRL("inter-crl")->GetRawData();
  auto leaf = LoadCertificate("leaf");
  const AnsiString serial = leaf->GetSerialNumber();
  for (int round = 0; round < 20; ++round) {
    TScCRL crl;
    crl.SetRawData(der);
    // Starting gate: each thread adds one and then waits until the count is 2, so that neither
    // gets through its work before the other is running.
    std::atomic<int> ready{0};
    auto start = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    // Plain variables are enough here: only the decoder thread writes them, and they are read
    // after its join, which orders the accesses.
    bool revoked = false;
    int count = 0;
    std::thread decoder([&] {
      start();
      TScCRLReason reason;
      revoked = crl.IsRevoked(leaf.get(), reason);
      count = crl.GetRevokedCertificates().GetCount();
    });
    // Reads the header fields over and over, so that some reads are likely to overlap the decode
    // in the other thread. The values have to be right at any moment, before, during and after it.
    std::thread reader([&] {
      start();
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(crl.GetVersion(), 2);
        EXPECT_EQ(crl.GetIssuer(), "Test Intermediate");
        EXPECT_GT(crl.GetNextUpdate(), crl.GetThisUpdate());
        EXPECT_EQ(crl.GetCRLExtensions().GetCount(), 2);
      }
    });
    // Both joins come before the results are read and before crl goes out of scope; destroying a
    // std::thread that is still joinable would end the process.
    decoder.join();
    reader.join();
    EXPECT_TRUE(revoked);
    EXPECT_EQ(count, 1);
  }
}

}  // namespace
}  // namespace kestro

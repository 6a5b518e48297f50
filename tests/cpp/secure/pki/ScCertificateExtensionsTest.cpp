// The extension list and its factory, and the key, constraint and name extensions, over
// hand-made contents and an openssl-made certificate.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "../../common/ExpectError.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "platform/DateTime.h"
#include "secure/pki/ScCertificateExtensions.h"

namespace kestro {
namespace {

using sctest::FromHex;

using TExt = std::tuple<std::string, bool, std::string>;  // identifier, critical, contents in hex

// An Extensions SEQUENCE built from the rows and decoded into the list.
void DecodeList(TScExtensions& list, const std::vector<TExt>& rows) {
  TScASN1Compiler c;
  ASSERT_TRUE(c.Parse(asn1_EXTENSIONS_DESC));
  c.Root()->SetCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    TScLexemInfo* item = c.Root()->GetItem(static_cast<int>(i));
    item->LexemByName("ExtnID")->SetAsOID(std::get<0>(rows[i]));
    if (std::get<1>(rows[i])) item->LexemByName("Critical")->SetAsBoolean(true);
    item->LexemByName("ExtnValue")->SetAsBytes(FromHex(std::get<2>(rows[i])));
  }
  TBytes der{0x30, 0x00};
  if (!rows.empty()) c.Build(der);
  TScASN1Compiler d;
  ASSERT_TRUE(d.ParseData(asn1_EXTENSIONS_DESC, der));
  list.Decode(d.Root());
}

const char kWrong[] = "Wrong extension data";

TEST(ScExtensions, TypedTexts) {
  const struct {
    const char* oid;
    const char* contents;
    const TClass* cls;
    const char* text;
  } cases[] = {
      {"2.5.29.19", "3000", TScCertBasicConstraintsExtension::StaticClass(),
       "Subject Type=End Entity; Path Length Constraint=None"},
      {"2.5.29.19", "30060101ff020100", TScCertBasicConstraintsExtension::StaticClass(),
       "Subject Type=CA; Path Length Constraint=0"},
      {"2.5.29.10", "300403020640", TScCertBasicConstraintsExtension::StaticClass(),
       "Subject Type=End Entity; Path Length Constraint=None"},
      {"2.5.29.10", "3007030207800201" "05", TScCertBasicConstraintsExtension::StaticClass(),
       "Subject Type=CA; Path Length Constraint=5"},
      {"2.5.29.15", "03020780", TScCertKeyUsageExtension::StaticClass(), "Digital Signature"},
      {"2.5.29.15", "0303070080", TScCertKeyUsageExtension::StaticClass(), "Decipher Only"},
      {"2.5.29.15", "030205a0", TScCertKeyUsageExtension::StaticClass(), "Digital Signature, Key Encipherment"},
      {"2.5.29.15", "030100", TScCertKeyUsageExtension::StaticClass(), ""},
      {"2.5.29.37", "301406082b0601050507030106082b06010505070302",
       TScCertExtendedKeyUsageExtension::StaticClass(),
       "Server Authentication (1.3.6.1.5.5.7.3.1), Client Authentication (1.3.6.1.5.5.7.3.2)"},
      {"2.5.29.37", "300506032a0304", TScCertExtendedKeyUsageExtension::StaticClass(), "1.2.3.4 (1.2.3.4)"},
      {"2.5.29.14", "04020a1b", TScCertSubjectKeyIdExtension::StaticClass(), "0a1b"},
      {"2.5.29.35", "300480020a1b", TScCertAuthorityKeyIdExtension::StaticClass(), "KeyID=0a1b"},
      {"2.5.29.35", "3000", TScCertAuthorityKeyIdExtension::StaticClass(), "KeyID="},
      {"2.5.29.35", "301c80020a1ba111a40f300d310b3009060355040613025553820300c3f1",
       TScCertAuthorityKeyIdExtension::StaticClass(),
       "KeyID=0a1b; \r\nCertificate Issuer: \r\nDirectory Address: C=US; \r\nCertificate SerialNumber=00C3F1"},
      {"2.5.29.1", "301a80020a1ba10f300d310b3009060355040613025553820300c3f1",
       TScCertAuthorityKeyIdExtension::StaticClass(),
       "KeyID=0a1b; \r\nCertificate Issuer: \r\nC=US; \r\nCertificate SerialNumber=00C3F1"},
      {"2.5.29.17", "300d8205686f7374318704c0000201", TScCertSubjectAlternativeNameExtension::StaticClass(),
       "DNSName=host1; IPAddress=c0 00 02 01"},
      {"2.5.29.18", "30078105614062" "2e63", TScCertIssuerAlternativeNameExtension::StaticClass(),
       "Rfc822Name=a@b.c"},
      {"2.5.29.9", "3011300f0603550406310813025553130244" "45",
       TScCertSubjectDirectoryAttributesExtension::StaticClass(), "C: US, DE"},
      {"2.5.29.9", "3111300f0603550406310813025553130244" "45",
       TScCertSubjectDirectoryAttributesExtension::StaticClass(), "C: US, DE"},
      {"1.2.3.4", "01ab", TScCertificateExtension::StaticClass(), "01ab"},
      {"2.5.29.190", "01ab", TScCertificateExtension::StaticClass(), "01ab"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.oid) + " " + row.contents);
    TScExtensions list;
    DecodeList(list, {{row.oid, false, row.contents}});
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0)->ClassType(), row.cls);
    EXPECT_EQ(list.GetItem(0)->GetValueText(), row.text);
    auto clone = list.GetItem(0)->Clone();
    EXPECT_EQ(clone->ClassType(), row.cls);
    EXPECT_EQ(static_cast<TScCertificateExtension*>(clone.get())->GetValueText(), row.text);
  }
}

TEST(ScExtensions, MalformedContents) {
  for (const char* oid : {"2.5.29.19", "2.5.29.10", "2.5.29.15", "2.5.29.37", "2.5.29.14", "2.5.29.35", "2.5.29.1",
                          "2.5.29.17", "2.5.29.9"}) {
    SCOPED_TRACE(oid);
    ExpectError<EScError>([&] { TScCertBasicConstraintsExtension(oid, false, FromHex("0500")); }, kWrong);
    TScExtensions list;
    ExpectError<EScError>(
        [&] { DecodeList(list, {{"1.2.3.4", true, "01ab"}, {oid, false, "0500"}, {"2.5.29.14", false, "04020a1b"}}); },
        kWrong);
  }
  TScExtensions list;
  ExpectError<EScError>(
      [&] { DecodeList(list, {{"1.2.3.4", true, "01ab"}, {"2.5.29.15", false, "0500"}, {"2.5.29.14", false, "04020a1b"}}); },
      kWrong);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->OID().GetValue(), "1.2.3.4");
  EXPECT_TRUE(list.GetItem(0)->Critical());
}

TEST(ScExtensions, ListFindCloneAndItems) {
  TScExtensions list;
  DecodeList(list, {{"2.5.29.18", false, "30078105614062" "2e63"},
                    {"2.5.29.17", true, "30078205686f737431"},
                    {"1.2.3.4", false, "01ab"}});
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(list.GetItem(1)->Critical());
  EXPECT_FALSE(list.GetItem(2)->Critical());
  EXPECT_EQ(list.FindExtensionByClass(TScCertAlternativeNameExtension::StaticClass()), nullptr);
  auto* san = list.Find<TScCertSubjectAlternativeNameExtension>();
  ASSERT_NE(san, nullptr);
  EXPECT_EQ(san->GeneralNames().GetItem(0)->Kind, "DNSName");
  EXPECT_EQ(list.Find<TScCertIssuerAlternativeNameExtension>(), list.GetItem(0));
  EXPECT_EQ(list.Find<TScCertKeyUsageExtension>(), nullptr);

  auto clone = san->Clone();
  list.Clear();
  auto* copy = static_cast<TScCertSubjectAlternativeNameExtension*>(clone.get());
  EXPECT_EQ(copy->GetValueText(), "DNSName=host1");
  EXPECT_TRUE(copy->Critical());

  // Assign decodes afresh: the list holds only the last decode's names.
  TScCertSubjectAlternativeNameExtension other("2.5.29.17", false, FromHex("300d8205686f7374318704c0000201"));
  copy->Assign(&other);
  EXPECT_EQ(copy->GeneralNames().GetCount(), 2);
  copy->Assign(copy);
  EXPECT_EQ(copy->GeneralNames().GetCount(), 2);
  TScCertSubjectKeyIdExtension keyId("2.5.29.14", false, FromHex("04020a1b"));
  ExpectError<EScError>([&] { copy->Assign(&keyId); }, kWrong);

  DecodeList(list, {{"2.5.29.14", false, "04020a1b"}});
  DecodeList(list, {});
  EXPECT_EQ(list.GetCount(), 0);
  DecodeList(list, {{"2.5.29.14", false, "04020a1b"}});
  ExpectError<EScError>([&] { list.SetItem(0, nullptr); }, "Invalid input arguments");
  EXPECT_EQ(list.GetItem(0)->GetValueText(), "0a1b");
}

TEST(ScExtensions, KeyUsageAndConstraintFields) {
  TScCertKeyUsageExtension usage("2.5.29.15", true, FromHex("03020106"));
  EXPECT_TRUE(usage.KeyUsageFlags().Contains(TScKeyUsageFlag::kfKeyCertSign));
  EXPECT_TRUE(usage.KeyUsageFlags().Contains(TScKeyUsageFlag::kfCRLSign));
  EXPECT_FALSE(usage.KeyUsageFlags().Contains(TScKeyUsageFlag::kfDigitalSignature));
  TScCertBasicConstraintsExtension old("2.5.29.10", false, FromHex("300403020640"));
  EXPECT_FALSE(old.CA());
  TScCertBasicConstraintsExtension bc("2.5.29.19", false, FromHex("30060101ff020103"));
  EXPECT_TRUE(bc.CA());
  EXPECT_TRUE(bc.HasPathLenConstraint());
  EXPECT_EQ(bc.PathLenConstraint(), 3);
  TScCertExtendedKeyUsageExtension eku("2.5.29.37", false, FromHex("300a06082b06010505070301"));
  EXPECT_EQ(eku.KeyPurposes().GetItem(0)->GetValue(), "1.3.6.1.5.5.7.3.1");
}

TEST(ScExtensions, CRLTexts) {
  const std::string idpFlags = "Only Contains User Certs=False; \r\nOnly Contains CA Certs=False; \r\n";
  const std::string idpTail = "Indirect CRL=False; \r\nOnly Contains Attribute Certs=False";
  const struct {
    const char* oid;
    const char* contents;
    const TClass* cls;
    std::string text;
  } cases[] = {
      {"2.5.29.20", "020200ff", TScCRLNumberExtension::StaticClass(), "CRL Number: 00FF"},
      {"2.5.29.27", "020200ff", TScCRLDeltaIndicatorExtension::StaticClass(), "Base CRL Number: 00FF"},
      {"2.5.29.21", "0a0100", TScCRLReasonCodeExtension::StaticClass(), "CRL Reason: Unspecified"},
      {"2.5.29.21", "0a0107", TScCRLReasonCodeExtension::StaticClass(), "CRL Reason: Unspecified"},
      {"2.5.29.21", "0a0101", TScCRLReasonCodeExtension::StaticClass(), "CRL Reason: Key Compromise"},
      {"2.5.29.21", "0a0108", TScCRLReasonCodeExtension::StaticClass(), "CRL Reason: Remove From CRL"},
      {"2.5.29.21", "0a0109", TScCRLReasonCodeExtension::StaticClass(), "CRL Reason: Privilege Withdrawn"},
      {"2.5.29.21", "0a010a", TScCRLReasonCodeExtension::StaticClass(), "CRL Reason: AA Compromise"},
      {"2.5.29.28", "3000", TScCRLIssuingDistributionPointExtension::StaticClass(),
       "Issuing CRL Distribution Point \r\n" + idpFlags + idpTail},
      {"2.5.29.28", "300483020308", TScCRLIssuingDistributionPointExtension::StaticClass(),
       "Issuing CRL Distribution Point \r\n" + idpFlags + "Only Some Reasons=Superseded; \r\n" + idpTail},
      {"2.5.29.28", "3011a00ca10a30080603550403130178" "8101ff", TScCRLIssuingDistributionPointExtension::StaticClass(),
       "Issuing CRL Distribution Point \r\nDistribution Point Name: \r\nRelative Name: CN=x\r\n"
       "Only Contains User Certs=True; \r\nOnly Contains CA Certs=False; \r\n" + idpTail},
      {"2.5.29.28", "300ba009a0078605687474703a", TScCRLIssuingDistributionPointExtension::StaticClass(),
       "Issuing CRL Distribution Point \r\nDistribution Point Name: \r\nURL=http:\r\n" + idpFlags + idpTail},
      {"2.5.29.29", "30078205686f737431", TScCRLCertificateIssuerExtension::StaticClass(),
       "Certificate Issuer: \r\nDNSName=host1"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.oid) + " " + row.contents);
    TScExtensions list;
    try {
      DecodeList(list, {{row.oid, false, row.contents}});
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0)->ClassType(), row.cls);
    EXPECT_EQ(list.GetItem(0)->GetValueText(), row.text);
  }
  for (const char* oid : {"2.5.29.20", "2.5.29.27", "2.5.29.28", "2.5.29.21", "2.5.29.24", "2.5.29.29"})
    ExpectError<EScError>([&] { TScExtensions list; DecodeList(list, {{oid, false, "0500"}}); }, kWrong);

  TScCRLInvalidityDateExtension date("2.5.29.24", false, FromHex("180f32303234303130323033303430355a"));
  EXPECT_EQ(date.GetValueText(), "Invalidity Date: " + DateTimeToStr(date.InvalidityDate()));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", date.InvalidityDate()).substr(0, 7), "2024-01");

  TScExtensions list;
  DecodeList(list, {{"2.5.29.27", false, "020101"}, {"2.5.29.20", false, "020102"}});
  EXPECT_EQ(list.Find<TScCRLNumberExtension>()->CRLNumber(), "02");
  EXPECT_EQ(list.Find<TScCRLDeltaIndicatorExtension>()->BaseCRLNumber(), "01");
  TScCRLIssuingDistributionPointExtension idp("2.5.29.28", true, FromHex("3007830203088401ff"));
  EXPECT_TRUE(idp.IndirectCRL());
  EXPECT_TRUE(idp.OnlySomeReasons().Contains(TScCRLReason::crSuperseded));
  EXPECT_EQ(ReasonFlagsToText(DecodeReasonFlags(nullptr)), "");
}

TEST(ScExtensions, PolicyPointAndAccessTexts) {
  const std::string policy = "[1]Certificate Policy: \r\nPolicy Identifier=";
  const std::string aia = "\r\nAccess Method=On-line Certificate Status Protocol (1.3.6.1.5.5.7.48.1); \r\n"
                          "Alternative Name: URL=http://x/";
  const char* accessDer = "3017301506082b060105050730018609687474703a2f2f782f";
  const struct {
    const char* oid;
    std::string contents;
    const TClass* cls;
    std::string text;
  } cases[] = {
      {"2.5.29.32", "3021301f0604551d200030173015" "06082b06010505070201" "1609687474703a2f2f782f",
       TScCertPoliciesExtension::StaticClass(),
       policy + "All issuance policies; \r\n[1,1]Policy Qualifier Info: \r\nPolicy Qualifier Id=CPS; Qualifier: http://x/"},
      {"2.5.29.32", "300830060604551d2000", TScCertPoliciesExtension::StaticClass(), policy + "All issuance policies"},
      // A qualifier of its own kind, and a CPS qualifier shaped as a user notice: kept, no value.
      {"2.5.29.32", "3013301106032a0304300a300806032a0305160178", TScCertPoliciesExtension::StaticClass(),
       policy + "1.2.3.4; \r\n[1,1]Policy Qualifier Info: \r\nPolicy Qualifier Id=1.2.3.5; Qualifier: "},
      {"2.5.29.32", "301b301906032a030430123010" "06082b06010505070201" "30040c026869",
       TScCertPoliciesExtension::StaticClass(),
       policy + "1.2.3.4; \r\n[1,1]Policy Qualifier Info: \r\nPolicy Qualifier Id=CPS; Qualifier: "},
      {"2.5.29.33", "300c300a06032a030406032a0305", TScCertPolicyMappingsExtension::StaticClass(),
       "Issuer Domain Policy=1.2.3.4, Subject Domain Policy=1.2.3.5"},
      {"2.5.29.31", "3011300fa00da00b8609687474703a2f2f782f", TScCertCRLDistributionPointsExtension::StaticClass(),
       "[1]CRL Distribution Point \r\nDistribution Point Name: \r\nURL=http://x/"},
      {"2.5.29.46", "3011300fa00da00b8609687474703a2f2f782f", TScCertFreshestCRLExtension::StaticClass(),
       "[1]CRL Distribution Point \r\nDistribution Point Name: \r\nURL=http://x/"},
      {"2.5.29.31", "30023000", TScCertCRLDistributionPointsExtension::StaticClass(), "[1]CRL Distribution Point \r\n"},
      {"2.5.29.31", "300730058103076080", TScCertCRLDistributionPointsExtension::StaticClass(),
       "[1]CRL Distribution Point \r\n; \r\nCRL Reasons=Key Compromise, CA Compromise, AA Compromise"},
      {"2.5.29.31", "300b3009a2078205686f737431", TScCertCRLDistributionPointsExtension::StaticClass(),
       "[1]CRL Distribution Point \r\n; \r\nCRL Issuer: \r\nDNSName=host1"},
      {"1.3.6.1.5.5.7.1.1", accessDer, TScCertAuthorityInfoAccessExtension::StaticClass(),
       "[1]Authority Info Access " + aia},
      {"1.3.6.1.5.5.7.1.11", accessDer, TScCertSubjectInfoAccessExtension::StaticClass(),
       "[1]Subject Info Access " + aia},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.oid) + " " + row.contents);
    TScExtensions list;
    try {
      DecodeList(list, {{row.oid, false, row.contents}});
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0)->ClassType(), row.cls);
    EXPECT_EQ(list.GetItem(0)->GetValueText(), row.text);
    EXPECT_EQ(static_cast<TScCertificateExtension*>(list.GetItem(0)->Clone().get())->GetValueText(), row.text);
  }
  for (const char* oid : {"2.5.29.32", "2.5.29.33", "2.5.29.31", "2.5.29.46", "1.3.6.1.5.5.7.1.1", "1.3.6.1.5.5.7.1.11"})
    ExpectError<EScError>([&] { TScExtensions list; DecodeList(list, {{oid, false, "0500"}}); }, kWrong);

  TScCertPoliciesExtension notice("2.5.29.32", false,
                                  FromHex("301b301906032a030430123010" "06082b06010505070202" "30040c026869"));
  ASSERT_EQ(notice.Policies().GetItem(0)->Qualifiers.size(), 1u);
  EXPECT_EQ(notice.Policies().GetItem(0)->Qualifiers[0].ExplicitText, "hi");
  EXPECT_NE(notice.GetValueText().find("; Qualifier: Explicit Text=hi"), std::string::npos) << notice.GetValueText();
  EXPECT_EQ(notice.GetValueText().find("Organization="), std::string::npos);

  TScExtensions list;
  DecodeList(list, {{"2.5.29.46", false, "30023000"}});
  EXPECT_EQ(list.Find<TScCertCRLDistributionPointsExtension>(), nullptr);
  TScInfoAccessList access;
  access.Add(std::make_unique<TScInfoAccess>());
  ExpectError<EScError>([&] { access.SetItem(0, nullptr); }, "Invalid input arguments");
}

// Extensions of an openssl-made certificate against what `openssl x509 -text` prints.
TEST(ScExtensions, OpenSslCertificate) {
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("ext.cnf"), sctest::Bytes(
      "[req]\ndistinguished_name=dn\nx509_extensions=ext\nprompt=no\n[dn]\nCN=host1\n"
      "[ext]\nsubjectAltName=DNS:host1,IP:192.0.2.1,email:a@b.c,URI:http://x/\n"
      "keyUsage=critical,digitalSignature,keyEncipherment\n"
      "extendedKeyUsage=serverAuth,clientAuth\nbasicConstraints=critical,CA:TRUE,pathlen:2\n"
      "subjectKeyIdentifier=hash\n"));
  sctest::RunOk("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir.File("k.pem") + " -config " +
                dir.File("ext.cnf") + " -outform DER -out " + dir.File("c.der") + " -days 2 2>&1");
  const std::string text = sctest::RunOk("openssl x509 -inform DER -in " + dir.File("c.der") + " -noout -text");
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_CERTIFICATE_DESC, sctest::ReadFile(dir.File("c.der"))));
  TScExtensions list;
  TScASNUtils::ParseExtensions(list, c.LexemByName("Extensions"));

  auto* san = list.Find<TScCertSubjectAlternativeNameExtension>();
  ASSERT_NE(san, nullptr);
  EXPECT_EQ(san->GetValueText(), "DNSName=host1; IPAddress=c0 00 02 01; Rfc822Name=a@b.c; URL=http://x/");
  EXPECT_NE(text.find("DNS:host1, IP Address:192.0.2.1, email:a@b.c, URI:http://x/"), std::string::npos);
  auto* usage = list.Find<TScCertKeyUsageExtension>();
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(usage->Critical());
  EXPECT_EQ(usage->GetValueText(), "Digital Signature, Key Encipherment");
  EXPECT_NE(text.find("Digital Signature, Key Encipherment"), std::string::npos);
  auto* eku = list.Find<TScCertExtendedKeyUsageExtension>();
  ASSERT_NE(eku, nullptr);
  EXPECT_EQ(eku->KeyPurposes().GetCount(), 2);
  EXPECT_NE(text.find("TLS Web Server Authentication, TLS Web Client Authentication"), std::string::npos);
  auto* bc = list.Find<TScCertBasicConstraintsExtension>();
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(bc->GetValueText(), "Subject Type=CA; Path Length Constraint=2");
  EXPECT_NE(text.find("CA:TRUE, pathlen:2"), std::string::npos);
  auto* ski = list.Find<TScCertSubjectKeyIdExtension>();
  ASSERT_NE(ski, nullptr);
  std::string opensslKeyId;
  for (char ch : text.substr(text.find("Subject Key Identifier"), 120).substr(text.substr(text.find("Subject Key Identifier"), 120).find('\n') + 1))
    if (ch == '\n') break;
    else if (ch != ':' && ch != ' ') opensslKeyId += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ski->KeyIdentifier(), opensslKeyId);
}

}  // namespace
}  // namespace kestro

// The extension list and its factory, and the key, constraint and name extensions, over
// hand-made contents and an openssl-made certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <tuple>
#include <vector>

#include "../../common/ExpectError.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScExtensionsTestUtils.h"
#include "common/ScopedTimeZone.h"
#include "core/CRFunctions.h"
#include "platform/DateTime.h"
#include "secure/pki/ScCertificateExtensions.h"

namespace kestro {
namespace {

using sctest::FromHex;

using TExt = std::tuple<std::string, bool, std::string>;  // identifier, critical, contents in hex

// The rows decoded into the list through the factory.
void DecodeList(TScExtensions& list, const std::vector<TExt>& rows) {
  // The hex of each row becomes bytes here, and malformed contents surface as the exception of
  // DecodeExtensions, which passes through to the caller. The ASSERT below leaves only this
  // helper, not the calling test, which is why callers check the list's count themselves.
  std::vector<sctest::TExtensionRow> extensions;
  for (const auto& [oid, critical, hex] : rows) extensions.push_back({oid, critical, FromHex(hex)});
  ASSERT_TRUE(sctest::DecodeExtensions(list, extensions));
}

// One message stands for every refusal of contents, whichever extension class raises it; Assign
// from another kind of extension gives it too.
const char kWrong[] = "Wrong extension data";

TEST(ScExtensions, TypedTexts) {
  // Key usage is a BIT STRING whose first octet counts the unused bits, with bit 0 as the highest
  // bit. 03 02 05 a0 has a0 = 1010 0000, so bits 0 and 2: Digital Signature and Key Encipherment.
  // 03 03 07 00 80 has its only set bit in the second octet, bit 8: Decipher Only. 03 01 00 has no
  // bits and gives an empty text.
  const struct {
    const char* oid;
    const char* contents;
    const TClass* cls;
    // The separators, with their spaces and line breaks, are part of the expected text. A path
    // length of 0 must print as 0, not as None, and the directory attributes are accepted with
    // either a SEQUENCE or a SET as the outer element.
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
    // Compares the exact class, so a base class standing in for the typed one would fail the row.
    EXPECT_EQ(list.GetItem(0)->ClassType(), row.cls);
    EXPECT_EQ(list.GetItem(0)->GetValueText(), row.text);
    // A clone made through the base pointer has to keep the concrete class and its decoded fields,
    // not only the raw contents.
    auto clone = list.GetItem(0)->Clone();
    EXPECT_EQ(clone->ClassType(), row.cls);
    EXPECT_EQ(static_cast<TScCertificateExtension*>(clone.get())->GetValueText(), row.text);
  }
}

// 05 00 is an ASN.1 NULL: a complete element, but of a type that none of these extensions may
// hold. The refusal therefore comes from the typed decoders and not from reading a broken length.
TEST(ScExtensions, MalformedContents) {
  for (const char* oid : {"2.5.29.19", "2.5.29.10", "2.5.29.15", "2.5.29.37", "2.5.29.14", "2.5.29.35", "2.5.29.1",
                          "2.5.29.17", "2.5.29.9"}) {
    SCOPED_TRACE(oid);
    // Built directly, without the factory: the class is fixed here and refuses the contents under
    // any of the identifiers.
    ExpectError<EScError>([&] { TScCertBasicConstraintsExtension(oid, false, FromHex("0500")); }, kWrong);
    TScExtensions list;
    // The same contents through the factory, between two good rows, so that the class chosen for
    // each identifier is the one to refuse them.
    ExpectError<EScError>(
        [&] { DecodeList(list, {{"1.2.3.4", true, "01ab"}, {oid, false, "0500"}, {"2.5.29.14", false, "04020a1b"}}); },
        kWrong);
  }
  // A failed decode is not rolled back. The row before the bad one stays in the list, while the
  // bad row and the one after it do not get in, hence a count of 1 out of three rows.
  TScExtensions list;
  ExpectError<EScError>(
      [&] { DecodeList(list, {{"1.2.3.4", true, "01ab"}, {"2.5.29.15", false, "0500"}, {"2.5.29.14", false, "04020a1b"}}); },
      kWrong);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetItem(0)->OID().GetValue(), "1.2.3.4");
  EXPECT_TRUE(list.GetItem(0)->Critical());
}

// The list owns its items, Find hands out pointers to them, and a clone stands on its own. The
// steps share one list and build on each other, so their order matters.
TEST(ScExtensions, ListFindCloneAndItems) {
  TScExtensions list;
  DecodeList(list, {{"2.5.29.18", false, "30078105614062" "2e63"},
                    {"2.5.29.17", true, "30078205686f737431"},
                    {"1.2.3.4", false, "01ab"}});
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(list.GetItem(1)->Critical());
  EXPECT_FALSE(list.GetItem(2)->Critical());
  // The search goes by an item's own class: asking for TScCertAlternativeNameExtension finds
  // nothing, although the list holds both the subject and the issuer kind.
  EXPECT_EQ(list.FindExtensionByClass(TScCertAlternativeNameExtension::StaticClass()), nullptr);
  auto* san = list.Find<TScCertSubjectAlternativeNameExtension>();
  ASSERT_NE(san, nullptr);
  EXPECT_EQ(san->GeneralNames().GetItem(0)->Kind, "DNSName");
  // Find returns the item in the list itself, not a copy, so the two pointers are equal.
  EXPECT_EQ(list.Find<TScCertIssuerAlternativeNameExtension>(), list.GetItem(0));
  EXPECT_EQ(list.Find<TScCertKeyUsageExtension>(), nullptr);

  // Clear destroys the items, so san must not be used after it. The copy must still give its text
  // and critical flag, which shows that it shares nothing with the list.
  auto clone = san->Clone();
  list.Clear();
  auto* copy = static_cast<TScCertSubjectAlternativeNameExtension*>(clone.get());
  EXPECT_EQ(copy->GetValueText(), "DNSName=host1");
  EXPECT_TRUE(copy->Critical());

  // Assign decodes afresh: the list holds only the last decode's names.
  TScCertSubjectAlternativeNameExtension other("2.5.29.17", false, FromHex("300d8205686f7374318704c0000201"));
  // The copy had one name and the source has two: a count of 2 means replaced, where 3 would mean
  // that the new names were appended.
  copy->Assign(&other);
  EXPECT_EQ(copy->GeneralNames().GetCount(), 2);
  // Assigning an object to itself must not clear the names before they are read; the count has to
  // stay 2.
  copy->Assign(copy);
  EXPECT_EQ(copy->GeneralNames().GetCount(), 2);
  TScCertSubjectKeyIdExtension keyId("2.5.29.14", false, FromHex("04020a1b"));
  // The key identifier's contents are an OCTET STRING and not a list of names, and the refusal
  // uses the same message as malformed contents.
  ExpectError<EScError>([&] { copy->Assign(&keyId); }, kWrong);

  DecodeList(list, {{"2.5.29.14", false, "04020a1b"}});
  // Decoding no rows at all must still empty the list, otherwise the item of the decode before
  // would remain.
  DecodeList(list, {});
  EXPECT_EQ(list.GetCount(), 0);
  DecodeList(list, {{"2.5.29.14", false, "04020a1b"}});
  // Null is refused before anything is replaced: the item at that index is still there and still
  // readable afterwards.
  ExpectError<EScError>([&] { list.SetItem(0, nullptr); }, "Invalid input arguments");
  EXPECT_EQ(list.GetItem(0)->GetValueText(), "0a1b");
}

TEST(ScExtensions, KeyUsageAndConstraintFields) {
  // 06 is 0000 0110 with one unused bit, so bits 5 and 6 are set: certificate signing and CRL
  // signing. Digital signature is bit 0 and must stay out of the set.
  TScCertKeyUsageExtension usage("2.5.29.15", true, FromHex("03020106"));
  EXPECT_TRUE(usage.KeyUsageFlags().Contains(TScKeyUsageFlag::kfKeyCertSign));
  EXPECT_TRUE(usage.KeyUsageFlags().Contains(TScKeyUsageFlag::kfCRLSign));
  EXPECT_FALSE(usage.KeyUsageFlags().Contains(TScKeyUsageFlag::kfDigitalSignature));
  TScCertBasicConstraintsExtension old("2.5.29.10", false, FromHex("300403020640"));
  EXPECT_FALSE(old.CA());
  TScCertBasicConstraintsExtension bc("2.5.29.19", false, FromHex("30060101ff020103"));
  EXPECT_TRUE(bc.CA());
  // An absent path length and a limit of 0 mean different things, so presence is asked for
  // separately from the number.
  EXPECT_TRUE(bc.HasPathLenConstraint());
  EXPECT_EQ(bc.PathLenConstraint(), 3);
  TScCertExtendedKeyUsageExtension eku("2.5.29.37", false, FromHex("300a06082b06010505070301"));
  EXPECT_EQ(eku.KeyPurposes().GetItem(0)->GetValue(), "1.3.6.1.5.5.7.3.1");
}

// Covers the extensions of CRLs and of their entries, first as text for each kind, then as
// refusals, then through the typed fields.
TEST(ScExtensions, CRLTexts) {
  // The text of an issuing distribution point is assembled in two halves, because the optional
  // "Only Some Reasons" line goes between them. The flags are printed even when they are absent
  // from the contents, as False.
  const std::string idpFlags = "Only Contains User Certs=False; \r\nOnly Contains CA Certs=False; \r\n";
  const std::string idpTail = "Indirect CRL=False; \r\nOnly Contains Attribute Certs=False";
  // CRL numbers print as the hex of the encoded octets, so 02 02 00 ff gives 00FF with its leading
  // zero. Reason code 7 is not assigned and prints as Unspecified, like code 0. In 83 02 03 08 the
  // octet 08 is 0000 1000, bit 4, which is Superseded.
  const struct {
    const char* oid;
    const char* contents;
    const TClass* cls;
    // A std::string and not a char pointer, since several rows are joined at run time and the row
    // has to own the result.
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
    // An exception is recorded as a failure of this row and the loop goes on, so that one bad row
    // does not hide the results of those after it.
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
  // Both sides go through DateTimeToStr, so the check does not depend on the format that function
  // uses.
  EXPECT_EQ(date.GetValueText(), "Invalidity Date: " + DateTimeToStr(date.InvalidityDate()));
  // Only year and month are compared. The encoded time is early on the second day of the month in
  // UTC, so a shift to local time may change the hour or even the day, but not the month.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", date.InvalidityDate()).substr(0, 7), "2024-01");

  TScExtensions list;
  // The two kinds have contents of the same shape, one INTEGER. They are given different values
  // and listed with the delta indicator first, so mixing up the classes would swap 01 and 02
  // below.
  DecodeList(list, {{"2.5.29.27", false, "020101"}, {"2.5.29.20", false, "020102"}});
  EXPECT_EQ(list.Find<TScCRLNumberExtension>()->CRLNumber(), "02");
  EXPECT_EQ(list.Find<TScCRLDeltaIndicatorExtension>()->BaseCRLNumber(), "01");
  // 83 02 03 08 limits the reasons to Superseded and 84 01 ff sets the indirect flag. The fields
  // left out in between must not shift the meaning of those present, since each is known by its
  // tag.
  TScCRLIssuingDistributionPointExtension idp("2.5.29.28", true, FromHex("3007830203088401ff"));
  EXPECT_TRUE(idp.IndirectCRL());
  EXPECT_TRUE(idp.OnlySomeReasons().Contains(TScCRLReason::crSuperseded));
  // Null stands for a reasons field that is absent: it decodes to the empty set, whose text is
  // empty.
  EXPECT_EQ(ReasonFlagsToText(DecodeReasonFlags(nullptr)), "");
}

// These extensions hold numbered lists, so the texts also fix the numbering: [1] is the item in
// the list and [1,1] the first qualifier of the first policy.
TEST(ScExtensions, PolicyPointAndAccessTexts) {
  const std::string policy = "[1]Certificate Policy: \r\nPolicy Identifier=";
  // Begins with the line break that follows the heading; the rows add only "[1]Authority Info
  // Access " or "[1]Subject Info Access " in front.
  const std::string aia = "\r\nAccess Method=On-line Certificate Status Protocol (1.3.6.1.5.5.7.48.1); \r\n"
                          "Alternative Name: URL=http://x/";
  // The same contents are decoded under two identifiers and only class and heading may differ. One
  // identifier, ending in .1.1, is the beginning of the other, ending in .1.11, so the factory has
  // to compare them whole.
  const char* accessDer = "3017301506082b060105050730018609687474703a2f2f782f";
  // A distribution point may lack any of its parts. An empty one prints just the heading, and one
  // without a name still gets the "; " separator before the next part. In 81 03 07 60 80 the
  // octets 60 80 set bits 1, 2 and 8: Key Compromise, CA Compromise and AA Compromise.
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
    // The temporary clone lives until the end of this statement, so its text can be compared
    // without keeping it.
    EXPECT_EQ(static_cast<TScCertificateExtension*>(list.GetItem(0)->Clone().get())->GetValueText(), row.text);
  }
  for (const char* oid : {"2.5.29.32", "2.5.29.33", "2.5.29.31", "2.5.29.46", "1.3.6.1.5.5.7.1.1", "1.3.6.1.5.5.7.1.11"})
    ExpectError<EScError>([&] { TScExtensions list; DecodeList(list, {{oid, false, "0500"}}); }, kWrong);

  // Carries the same inner octets, 30 04 0c 02 68 69, as the CPS row above that printed no value.
  // Here the qualifier identifier ends in .2, a user notice, so they are read as the explicit text
  // "hi": the identifier decides how a qualifier is decoded, not its shape.
  TScCertPoliciesExtension notice("2.5.29.32", false,
                                  FromHex("301b301906032a030430123010" "06082b06010505070202" "30040c026869"));
  ASSERT_EQ(notice.Policies().GetItem(0)->Qualifiers.size(), 1u);
  EXPECT_EQ(notice.Policies().GetItem(0)->Qualifiers[0].ExplicitText, "hi");
  EXPECT_NE(notice.GetValueText().find("; Qualifier: Explicit Text=hi"), std::string::npos) << notice.GetValueText();
  // The notice has no organization, so its label has to be missing as well and not be printed with
  // an empty value.
  EXPECT_EQ(notice.GetValueText().find("Organization="), std::string::npos);

  TScExtensions list;
  DecodeList(list, {{"2.5.29.46", false, "30023000"}});
  // The freshest CRL extension has the layout of the distribution points extension, yet a search
  // for the latter must not return it: the two tell a reader to fetch different CRLs.
  EXPECT_EQ(list.Find<TScCertCRLDistributionPointsExtension>(), nullptr);
  TScInfoAccessList access;
  // The list has to hold an item first, so that index 0 is valid and the error comes from the null
  // argument.
  access.Add(std::make_unique<TScInfoAccess>());
  ExpectError<EScError>([&] { access.SetItem(0, nullptr); }, "Invalid input arguments");
}

// One openssl-made certificate carrying every kind of extension openssl can write, made
// once for the suite from one config file, with what `openssl x509 -text` prints for it.
class ScOpenSslExtensions : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, because making a key and a certificate means
  // starting openssl. The tests share the files and the printed text but decode the certificate
  // each for itself, in SetUp.
  static void SetUpTestSuite() {
    dir_ = new sctest::TTempDir();
    // One timestamp as a log would issue it: log id 00..1f, 2023-11-14 22:13:20.123 UTC,
    // no extensions, SHA-256 with ECDSA.
    const std::string sct =
        "043b" "0039" "0037" "00" "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
        "0000018bcfe5687b" "0000" "0403" "0008" "3006020101020102";
    // The tests below repeat these values in their expected texts, such as pathlen:2 or cn "crl1",
    // so both places have to change together. The order of the entries also matters, since the
    // lists are checked by index. openssl wants organization and noticeNumbers given together.
    sctest::WriteFile(dir_->File("ext.cnf"), sctest::Bytes(
        "[req]\ndistinguished_name=dn\nx509_extensions=ext\nprompt=no\n[dn]\nCN=host1\n"
        "[ext]\nsubjectAltName=DNS:host1,IP:192.0.2.1,email:a@b.c,URI:http://x/\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth,clientAuth\nbasicConstraints=critical,CA:TRUE,pathlen:2\n"
        "subjectKeyIdentifier=hash\n"
        "certificatePolicies=@policy,2.5.29.32.0\n"
        "crlDistributionPoints=fullPoint,relativePoint\n"
        "authorityInfoAccess=OCSP;URI:http://ocsp.test/,caIssuers;URI:http://ca.test/ca.crt\n"
        "2.5.29.9=ASN1:SEQUENCE:directory\n"
        "1.3.6.1.4.1.11129.2.4.2=DER:" + sct + "\n"
        "[policy]\npolicyIdentifier=1.2.3.4\nCPS.1=\"http://x/cps\"\nuserNotice.1=@notice\n"
        "[notice]\nexplicitText=\"Explicit\"\norganization=\"Org\"\nnoticeNumbers=1,2\n"
        "[fullPoint]\nfullname=URI:http://x/crl\n"
        "[relativePoint]\nrelativename=rdn\nreasons=keyCompromise,CACompromise\nCRLissuer=dirName:crlIssuer\n"
        "[rdn]\nCN=crl1\n[crlIssuer]\nC=US\nCN=ca1\n"
        // SEQUENCE OF Attribute, as RFC 5280 writes it.
        "[directory]\ncitizenship=SEQUENCE:citizenship\n"
        "[citizenship]\ntype=OID:1.3.6.1.5.5.7.9.4\nvalues=SET:countries\n"
        "[countries]\nc1=PRINTABLESTRING:US\nc2=PRINTABLESTRING:DE\n"));
    // With -nodes the key is written unencrypted, so openssl does not stop to ask for a
    // passphrase; prompt=no in the config does the same for the subject name.
    sctest::RunOk("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                  dir_->File("k.pem") + " -config " + dir_->File("ext.cnf") + " -outform DER -out " +
                  dir_->File("c.der") + " -days 2 2>&1");
    // Printed from the same DER file that SetUp decodes, so both sides of each comparison describe
    // one certificate although its key is new on every run.
    text_ = new std::string(sctest::RunOk("openssl x509 -inform DER -in " + dir_->File("c.der") + " -noout -text"));
  }
  static void TearDownTestSuite() {
    delete text_;
    delete dir_;
  }

  // gtest makes a new fixture object for each test, so list_ starts empty here. The compiler is
  // local and gone when SetUp returns: whatever the tests read must belong to list_.
  void SetUp() override {
    TScASN1Compiler c;
    // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise
    // search an empty list.
    ASSERT_TRUE(c.ParseData(asn1_CERTIFICATE_DESC, sctest::ReadFile(dir_->File("c.der"))));
    TScASNUtils::ParseExtensions(list_, c.LexemByName("Extensions"));
  }

  // The trimmed lines openssl prints under a heading, up to the next heading of the same
  // depth.
  static std::vector<std::string> Block(std::string_view heading) {
    std::vector<std::string> lines;
    std::istringstream in(*text_);
    std::string line;
    // npos means that the heading has not been found yet; afterwards this holds its indentation.
    // If the heading never appears, the result is empty and every Has on it is false.
    size_t depth = std::string::npos;
    while (std::getline(in, line)) {
      const size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos) continue;
      if (depth == std::string::npos) {
        // Only the beginning of the line is compared, so anything openssl prints after the heading
        // is tolerated. A heading given with "critical" at its end therefore checks that flag too.
        if (line.compare(indent, heading.size(), heading) == 0) depth = indent;
        continue;
      }
      // With a heading at column 12 and its values at column 16, the next line at column 12 or
      // less belongs to something else. Deeper lines stay in the block, so nested parts are
      // returned along with the rest.
      if (indent <= depth) break;
      const size_t end = line.find_last_not_of(' ');
      lines.push_back(line.substr(indent, end - indent + 1));
    }
    return lines;
  }
  // "AB:CD:..." of the lines from the given one on that continue it, as lower-case hex.
  static std::string HexOf(const std::vector<std::string>& lines, size_t from, std::string_view prefix) {
    std::string hex;
    for (size_t i = from; i < lines.size(); ++i) {
      std::string_view part = lines[i];
      if (i == from) {
        // Returned in place of hex: it cannot equal any hex text, and the failed comparison then
        // names the prefix that was wanted.
        if (part.substr(0, prefix.size()) != prefix) return "missing " + std::string(prefix);
        part.remove_prefix(prefix.size());
      } else if (part.find(':') == std::string_view::npos || part.find(' ') != std::string_view::npos) {
        // A continuation line consists of colon-separated pairs only, so a space or the lack of a
        // colon means that the next field has begun.
        break;
      }
      for (char ch : part)
        if (std::isxdigit(static_cast<unsigned char>(ch)))
          hex += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // openssl ends a line with a colon when more octets follow. "0A:1B:" and then "2C" give
      // 0a1b2c, and the missing colon after 2C ends the value.
      if (!part.empty() && part.back() != ':') break;
    }
    return hex;
  }
  // Compares whole lines, so surplus text in openssl's line makes the check fail instead of being
  // overlooked.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Static because SetUpTestSuite runs without a fixture object and the data has to last across
  // the tests; TearDownTestSuite deletes both.
  static sctest::TTempDir* dir_;
  static std::string* text_;
  TScExtensions list_;
};

sctest::TTempDir* ScOpenSslExtensions::dir_ = nullptr;
std::string* ScOpenSslExtensions::text_ = nullptr;

TEST_F(ScOpenSslExtensions, KeyConstraintAndNames) {
  auto* san = list_.Find<TScCertSubjectAlternativeNameExtension>();
  ASSERT_NE(san, nullptr);
  EXPECT_EQ(san->GetValueText(), "DNSName=host1; IPAddress=c0 00 02 01; Rfc822Name=a@b.c; URL=http://x/");
  EXPECT_TRUE(Has(Block("X509v3 Subject Alternative Name:"),
                  "DNS:host1, IP Address:192.0.2.1, email:a@b.c, URI:http://x/"));
  auto* usage = list_.Find<TScCertKeyUsageExtension>();
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(usage->Critical());
  // For key usage the library and openssl use the same wording, so the text can be looked up
  // directly. For extended key usage the names differ, and each side is checked against its own.
  EXPECT_TRUE(Has(Block("X509v3 Key Usage: critical"), usage->GetValueText()));
  EXPECT_EQ(usage->GetValueText(), "Digital Signature, Key Encipherment");
  auto* eku = list_.Find<TScCertExtendedKeyUsageExtension>();
  ASSERT_NE(eku, nullptr);
  EXPECT_EQ(eku->GetValueText(),
            "Server Authentication (1.3.6.1.5.5.7.3.1), Client Authentication (1.3.6.1.5.5.7.3.2)");
  EXPECT_TRUE(Has(Block("X509v3 Extended Key Usage:"), "TLS Web Server Authentication, TLS Web Client Authentication"));
  auto* bc = list_.Find<TScCertBasicConstraintsExtension>();
  ASSERT_NE(bc, nullptr);
  EXPECT_TRUE(bc->Critical());
  EXPECT_EQ(bc->GetValueText(), "Subject Type=CA; Path Length Constraint=2");
  EXPECT_TRUE(Has(Block("X509v3 Basic Constraints: critical"), "CA:TRUE, pathlen:2"));
  auto* ski = list_.Find<TScCertSubjectKeyIdExtension>();
  ASSERT_NE(ski, nullptr);
  // The identifier is a hash of the newly made key, so no constant can be expected. HexOf turns
  // openssl's upper-case pairs with colons into the library's plain lower-case form.
  EXPECT_EQ(ski->KeyIdentifier(), HexOf(Block("X509v3 Subject Key Identifier:"), 0, ""));
}

TEST_F(ScOpenSslExtensions, Policies) {
  auto* ext = list_.Find<TScCertPoliciesExtension>();
  ASSERT_NE(ext, nullptr);
  const std::vector<std::string> printed = Block("X509v3 Certificate Policies:");
  ASSERT_EQ(ext->Policies().GetCount(), 2);
  const TScPolicy* policy = ext->Policies().GetItem(0);
  EXPECT_TRUE(Has(printed, "Policy: " + policy->PolicyIdentifier));
  // The qualifiers are indexed below, so a wrong count has to stop the test here. They follow the
  // config section: the CPS address first, then the user notice.
  ASSERT_EQ(policy->Qualifiers.size(), 2u);
  EXPECT_TRUE(Has(printed, "CPS: " + policy->Qualifiers[0].CPSuri));
  EXPECT_TRUE(Has(printed, "Organization: " + policy->Qualifiers[1].Organization));
  EXPECT_TRUE(Has(printed, "Explicit Text: " + policy->Qualifiers[1].ExplicitText));
  // The library keeps the identifier in dotted form while openssl prints a name for it, so the two
  // are checked apart.
  EXPECT_EQ(ext->Policies().GetItem(1)->PolicyIdentifier, "2.5.29.32.0");
  EXPECT_TRUE(Has(printed, "Policy: X509v3 Any Policy"));
  // Qualifiers are numbered within their policy, [1,1] and [1,2], and the count of policies goes
  // on with [2]. The notice numbers from the config are not part of this text.
  EXPECT_EQ(ext->GetValueText(),
            "[1]Certificate Policy: \r\nPolicy Identifier=1.2.3.4; \r\n"
            "[1,1]Policy Qualifier Info: \r\nPolicy Qualifier Id=CPS; Qualifier: http://x/cps; \r\n"
            "[1,2]Policy Qualifier Info: \r\nPolicy Qualifier Id=User Notice; Qualifier: Organization=Org; "
            "Explicit Text=Explicit; \r\n"
            "[2]Certificate Policy: \r\nPolicy Identifier=All issuance policies");
}

// One point has a full name and the other a name relative to the CRL issuer, so both forms of the
// name field are decoded from a single extension.
TEST_F(ScOpenSslExtensions, DistributionPoints) {
  auto* ext = list_.Find<TScCertCRLDistributionPointsExtension>();
  ASSERT_NE(ext, nullptr);
  const std::vector<std::string> printed = Block("X509v3 CRL Distribution Points:");
  ASSERT_EQ(ext->DistributionPoints().GetCount(), 2);
  const TScCRLDistributionPoint* full = ext->DistributionPoints().GetItem(0);
  ASSERT_EQ(full->DistributionPointName.GetCount(), 1);
  EXPECT_TRUE(Has(printed, "URI:" + full->DistributionPointName.GetItem(0)->Value));
  const TScCRLDistributionPoint* relative = ext->DistributionPoints().GetItem(1);
  ASSERT_EQ(relative->DistributionPointName.GetCount(), 1);
  // A relative name is kept in the same list as full names and is told apart only by its Kind.
  EXPECT_EQ(relative->DistributionPointName.GetItem(0)->Kind, "Relative Name");
  EXPECT_TRUE(Has(printed, "Relative Name:"));
  EXPECT_TRUE(Has(printed, "CN = crl1"));
  // The library's own text for the reasons has to be a complete line of openssl's output, so
  // names, order and separator must all agree.
  EXPECT_TRUE(Has(printed, ReasonFlagsToText(relative->Reasons)));
  ASSERT_EQ(relative->CRLIssuer.GetCount(), 1);
  EXPECT_EQ(relative->CRLIssuer.GetItem(0)->DirectoryName().GetValueByOId("CN"), "ca1");
  EXPECT_TRUE(Has(printed, "DirName:C = US, CN = ca1"));
  EXPECT_EQ(ext->GetValueText(),
            "[1]CRL Distribution Point \r\nDistribution Point Name: \r\nURL=http://x/crl; \r\n"
            "[2]CRL Distribution Point \r\nDistribution Point Name: \r\nRelative Name: CN=crl1; \r\n"
            "CRL Reasons=Key Compromise, CA Compromise; \r\nCRL Issuer: \r\nDirectory Address: C=US; CN=ca1");
}

TEST_F(ScOpenSslExtensions, InformationAccess) {
  auto* ext = list_.Find<TScCertAuthorityInfoAccessExtension>();
  ASSERT_NE(ext, nullptr);
  const std::vector<std::string> printed = Block("Authority Information Access:");
  // Both entries are addressed by index below, in the order of the config line: OCSP first, then
  // the issuer's certificate.
  ASSERT_EQ(ext->AccessDescriptions().GetCount(), 2);
  // Value holds the bare address; the "URL=" in front of it is added only by GetValueText.
  EXPECT_TRUE(Has(printed, "OCSP - URI:" + ext->AccessDescriptions().GetItem(0)->AccessLocation.Value));
  EXPECT_TRUE(Has(printed, "CA Issuers - URI:" + ext->AccessDescriptions().GetItem(1)->AccessLocation.Value));
  EXPECT_EQ(ext->GetValueText(),
            "[1]Authority Info Access \r\nAccess Method=On-line Certificate Status Protocol (1.3.6.1.5.5.7.48.1); "
            "\r\nAlternative Name: URL=http://ocsp.test/; \r\n"
            "[2]Authority Info Access \r\nAccess Method=Certification Authority Issuer (1.3.6.1.5.5.7.48.2); "
            "\r\nAlternative Name: URL=http://ca.test/ca.crt");
}

// openssl prints these attributes only as a dump: the decoded fields are checked instead.
TEST_F(ScOpenSslExtensions, SubjectDirectoryAttributes) {
  auto* ext = list_.Find<TScCertSubjectDirectoryAttributesExtension>();
  ASSERT_NE(ext, nullptr);
  ASSERT_EQ(ext->Attributes().GetCount(), 1);
  const TScPKCS7Attribute* attribute = ext->Attributes().GetItem(0);
  EXPECT_EQ(attribute->OId().GetValue(), "1.3.6.1.5.5.7.9.4");
  // Both countries sit in one attribute as two values. The config names US first, but DE sorts
  // lower in DER and so comes first in the text; TypedTexts above, with hand-made contents, keeps
  // the order received.
  ASSERT_EQ(attribute->GetValueCount(), 2);
  // openssl writes the SET OF values in DER order.
  EXPECT_EQ(ext->GetValueText(), "countryOfCitizenship: DE, US");
}

TEST_F(ScOpenSslExtensions, SignedCertificateTimestamps) {
  // openssl prints the timestamp in GMT, while the decoded one follows the zone in force when it
  // is decoded. The zone therefore has to be set before decoding, and the list that gtest's own
  // SetUp call filled earlier cannot be used.
  ScopedTimeZone zone("UTC0");
  SetUp();  // decoded again under the fixed zone
  auto* ext = list_.Find<TScCertSignedCertificateTimestampListExtension>();
  ASSERT_NE(ext, nullptr);
  const std::vector<std::string> printed = Block("CT Precertificate SCTs:");
  ASSERT_EQ(ext->Timestamps().GetCount(), 1);
  const TScSignedCertificateTimestamp* sct = ext->Timestamps().GetItem(0);
  // The version is stored counting from 0: Version() is 0 here, and openssl shows it as v1 (0x0).
  EXPECT_TRUE(Has(printed, "Version   : v" + std::to_string(sct->Version() + 1) + " (0x0)"));
  // Found by its beginning, since the value follows on the same line. The index is needed because
  // the 32 octets run on over the next line, which HexOf has to join.
  const auto logId = std::find_if(printed.begin(), printed.end(), [](const std::string& l) { return l.rfind("Log ID", 0) == 0; });
  ASSERT_NE(logId, printed.end());
  EXPECT_EQ(HexOf(printed, static_cast<size_t>(logId - printed.begin()), "Log ID    : "), BytesToHexStr(sct->LogID()));
  // zzz stands for the milliseconds, so this also proves that the .123 of the timestamp survives
  // decoding and is not rounded to whole seconds.
  EXPECT_TRUE(Has(printed, "Timestamp : " + FormatDateTime("mmm dd hh:nn:ss.zzz yyyy", sct->Timestamp()) + " GMT"));
  EXPECT_EQ(sct->HashAlgorithm(), TScHashAlgorithm::haSHA2_256);
  EXPECT_EQ(sct->SignatureAlgorithm(), aaEC);
  EXPECT_TRUE(Has(printed, "Signature : ecdsa-with-SHA256"));
  const auto signature = std::find(printed.begin(), printed.end(), "Signature : ecdsa-with-SHA256");
  ASSERT_NE(signature, printed.end());
  // The signature octets begin on the line below the algorithm, hence the index plus one and the
  // empty prefix.
  EXPECT_EQ(HexOf(printed, static_cast<size_t>(signature - printed.begin()) + 1, ""), BytesToHexStr(sct->Signature()));
}

}  // namespace
}  // namespace kestro

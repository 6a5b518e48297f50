// The built-in descriptions: every text compiles, a few tree shapes, and real data made by
// openssl (certificates, PKCS#8 keys, PKCS#12 files, CMS messages) read through them.
#include <gtest/gtest.h>

#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

using DT = TScASN1DataType;
using sctest::AsnParse;
using sctest::FromHex;
using sctest::Hex;
using sctest::ParsedWindow;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::Window;

// The check is an EXPECT because gtest's ASSERT macros only work in functions that return void. It
// records a failure and goes on to the cast, so callers pass nodes whose parent's child count was
// asserted first.
const TScComplexLexemInfo& Complex(const TScLexemInfo* node) {
  EXPECT_TRUE(node != nullptr && node->IsComplexNode());
  return static_cast<const TScComplexLexemInfo&>(*node);
}

// Starts the search below a given node. Names such as "Algorithm" and "Version" occur several
// times in one description, and a lookup from the compiler would answer another one than the test
// means.
TScLexemInfo* Find(TScLexemInfo* node, std::string_view name) { return node->LexemByName(name); }

TEST(ScASN1Templates, EveryDescriptionCompilesWithItsShape) {
  // The cast from int relies on the enumerators running from 0 to ScASN1DescriptionCount - 1
  // without gaps; SCOPED_TRACE names the number of the description that failed.
  for (int i = 0; i < ScASN1DescriptionCount; ++i) {
    SCOPED_TRACE(i);
    const auto description = static_cast<TScASN1Description>(i);
    EXPECT_FALSE(ScASN1DescriptionText(description).empty());
    EXPECT_GT(TScASN1Compiler::CompiledDescription(description).ChildCount(), 0);
  }

  // One compiler takes several descriptions in turn. Each Parse gives it a new tree, so nodes
  // found in one tree, such as top, are used only before the next Parse.
  TScASN1Compiler c;
  c.Parse(asn1_CERTIFICATE_DESC);
  // Tree() is the holder of the top-level elements and Root() the element itself, here the
  // Certificate SEQUENCE with its three members.
  ASSERT_EQ(c.Tree()->ChildCount(), 1);
  const auto& top = Complex(c.Root());
  EXPECT_EQ(top.GetDataType(), DT::dtSequence);
  ASSERT_EQ(top.ChildCount(), 3);
  EXPECT_EQ(top.Child(0)->Name(), "TBSCertificate");
  EXPECT_EQ(top.Child(1)->Name(), "SignatureAlgorithm");
  EXPECT_EQ(top.Child(2)->Name(), "SignatureValue");
  // A choice between primitive types is a single dtSimpleChoice node that lists the types it may
  // take.
  const TScASN1DataTypes times{DT::dtUTCTime, DT::dtGeneralizedTime};
  for (const char* name : {"NotBefore", "NotAfter"}) {
    EXPECT_EQ(c.LexemByName(name)->GetDataType(), DT::dtSimpleChoice);
    EXPECT_EQ(c.LexemByName(name)->ChoiceTypes(), times);
  }
  // 0xA3 is the context class 0x80, the constructed bit 0x20 and the number 3. IssuerUniqueID
  // below has 0x81, without the constructed bit, because its implicit tag 1 replaces that of a
  // primitive BIT STRING.
  EXPECT_EQ(c.LexemByName("Extensions")->Tag(), 0xA3);
  EXPECT_TRUE(c.LexemByName("Extensions")->IsArrayNode());
  EXPECT_EQ(c.LexemByName("IssuerUniqueID")->Tag(), 0x81);
  // The name is written in lower case on purpose: lookups ignore case and must answer the same
  // node as the spelling of the description.
  EXPECT_EQ(c.LexemByName("tbscertificate"), top.Child(0));

  c.Parse(asn1_CERTIFICATE_POLICIES_EXTENSION_DESC);
  const TScASN1DataTypes strings{DT::dtIA5String, DT::dtVisibleString, DT::dtBMPString, DT::dtUTF8String};
  for (const char* name : {"Organization", "ExplicitText"}) {
    EXPECT_EQ(c.LexemByName(name)->GetDataType(), DT::dtSimpleChoice);
    EXPECT_EQ(c.LexemByName(name)->ChoiceTypes(), strings);
  }
  EXPECT_TRUE(c.LexemByName("ExplicitText")->IsOptional());

  // The recipient-info alternatives carry the implicit tags of RFC 5652.
  c.Parse(asn1_ENVELOPED_DATA_DESC);
  // ktri has no context tag and keeps the 0x30 of its SEQUENCE, so it is the one row expected not
  // to be implicit. In the other rows the context tag stands in place of 0x30, for example 0x80 +
  // 0x20 + 1 = 0xA1 for kari.
  const std::pair<const char*, uint8_t> alternatives[] = {
      {"ktri", 0x30}, {"kari", 0xA1}, {"kekri", 0xA2}, {"pwri", 0xA3}, {"ori", 0xA4}, {"KeyDerivationAlgorithm", 0xA0}};
  for (const auto& [name, tag] : alternatives) {
    SCOPED_TRACE(name);
    TScLexemInfo* node = c.LexemByName(name);
    EXPECT_EQ(node->Tag(), tag);
    EXPECT_EQ(node->IsImplicit(), tag != 0x30);
  }
  c.Parse(asn1_PUBLIC_KEY_DESC);
  EXPECT_EQ(c.Root()->Tag(), 0xA1);
  EXPECT_TRUE(c.Root()->IsImplicit());

  c.Parse(asn1_RSA_PKCS8_KEY_DESC);
  // The OID is part of the description itself. This is what makes the description refuse a key of
  // another algorithm, as the EC key in RsaPkcs8BuildsTheBytesOfOpenssl shows.
  EXPECT_EQ(static_cast<const TScOidLexemInfo*>(c.LexemByName("Algorithm"))->FixedOID(), "1.2.840.113549.1.1.1");
  c.Parse(asn1_Ed25519_PKCS8_KEY_DESC);
  EXPECT_TRUE(c.LexemByName("Parameters")->IsOptional());
}

// ---- Real data ---------------------------------------------------------------------------

class ScASN1TemplatesData : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture, so its tests share the same keys and
  // certificates. dir_ has to be set first, since F dereferences it. Tests that make further files
  // put them in the same directory under names of their own.
  static void SetUpTestSuite() {
    dir_ = new sctest::TTempDir();
    // The alternative name asked for here is one of the four extensions that the certificate test
    // counts.
    const std::string subj = " -subj /CN=Kestro/O=Tests -days 30 -addext subjectAltName=DNS:a.example";
    RunOk("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + F("rsa.pem") + " -outform DER -out " +
          F("rsa.der") + subj);
    RunOk("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + F("ec.pem") +
          " -out " + F("ec.crt") + subj);
    // The EC certificate is kept in both forms: the PEM file is an input of later openssl
    // commands, the DER file is read by the decoder.
    RunOk("openssl x509 -in " + F("ec.crt") + " -outform DER -out " + F("ec.der"));
    RunOk("openssl req -x509 -newkey ed25519 -nodes -keyout " + F("ed.pem") + " -outform DER -out " +
          F("ed.der") + subj);
    RunOk("echo secret text > " + F("msg.txt"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string F(const std::string& name) { return dir_->File(name); }
  // Static because the suite hooks are static functions and have no fixture object to keep it in.
  static sctest::TTempDir* dir_;
};

sctest::TTempDir* ScASN1TemplatesData::dir_ = nullptr;

// Each window is looked up by the offset the node itself reports, so a wrong offset shows as
// "missing" or as the numbers of another element. In a certificate whose outer header takes four
// bytes, TBSCertificate starts at offset 4.
TEST_F(ScASN1TemplatesData, CertificatesHaveTheWindowsOfAsn1parse) {
  const std::pair<const char*, const char*> certificates[] = {
      {"rsa.der", "1.2.840.113549.1.1.1"}, {"ec.der", "1.2.840.10045.2.1"}, {"ed.der", "1.3.101.112"}};
  for (const auto& [name, keyAlgorithm] : certificates) {
    SCOPED_TRACE(name);
    const auto lines = AsnParse(F(name));
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(asn1_CERTIFICATE_DESC, ReadFile(F(name))));
    for (const char* field : {"SerialNumber", "Issuer", "Validity", "Subject", "SubjectPublicKeyInfo",
                              "SignatureAlgorithm", "SignatureValue", "TBSCertificate"}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(Window(c.LexemByName(field)), ParsedWindow(lines, c.LexemByName(field)->GetOffset()));
    }
    // These two are explicitly tagged, so the node covers two headers. Version is a0 03 02 01 02:
    // asn1parse prints hl=2 l=3 and then hl=2 l=1, and the window has a header of 2 + 2 = 4 and a
    // size of 1.
    for (const char* field : {"Version", "Extensions"}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(Window(c.LexemByName(field)), ParsedWindow(lines, c.LexemByName(field)->GetOffset(), true));
    }
    // X.509 counts its versions from zero, so 2 stands for version 3, the one that may have
    // extensions.
    EXPECT_EQ(c.LexemByName("Version")->GetAsInteger(), 2);
    // X.509 requires the algorithm inside the signed part and the one beside the signature to be
    // the same. The lookup from the top has to land on one of these and not on the key's
    // algorithm.
    EXPECT_EQ(c.LexemByName("Algorithm")->GetAsOID(), Find(c.LexemByName("Signature"), "Algorithm")->GetAsOID());
    EXPECT_EQ(c.LexemByName("Algorithm")->GetAsOID(),
              Find(c.LexemByName("SignatureAlgorithm"), "Algorithm")->GetAsOID());
    // "Algorithm" within "SubjectPublicKeyInfo" is the key's AlgorithmIdentifier.
    TScLexemInfo* key = Find(c.LexemByName("SubjectPublicKeyInfo"), "Algorithm");
    EXPECT_EQ(key->GetDataType(), DT::dtSequence);
    // The name occurs twice on this path, once for the SEQUENCE and once for the OID in it. A
    // search that starts at the SEQUENCE answers the OID below it, not the SEQUENCE again.
    EXPECT_EQ(Find(key, "Algorithm")->GetAsOID(), keyAlgorithm);
    EXPECT_EQ(c.LexemByName("Extensions")->GetCount(), 4);  // key ids, basic constraints, alternative name
  }
}

// The numbers of the key are read from its PKCS#1 form, copied by name into an empty PKCS#8 tree,
// and the built bytes are compared with the PKCS#8 file openssl wrote for the same key.
TEST_F(ScASN1TemplatesData, RsaPkcs8BuildsTheBytesOfOpenssl) {
  RunOk("openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out " + F("k.pem"));
  RunOk("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + F("k.pem") + " -out " + F("k8.der"));
  RunOk("openssl rsa -traditional -outform DER -in " + F("k.pem") + " -out " + F("k1.der"));
  TScASN1Compiler pkcs1;
  ASSERT_TRUE(pkcs1.ParseData(asn1_RSA_PRIVATE_KEY_PKCS1_DESC, ReadFile(F("k1.der"))));

  TScASN1Compiler c;
  c.Parse(asn1_RSA_PKCS8_KEY_DESC);
  // From the top, "Version" is the one of the outer PKCS#8 structure. The inner version of the RSA
  // key is reached through key in the loop below, so both get a value.
  c.LexemByName("Version")->SetAsInteger(0);
  TScLexemInfo* key = c.LexemByName("PrivateKey");
  for (const char* name : {"Version", "PubMod", "PubExp", "D", "P", "Q", "DP", "DQ", "U"})
    Find(key, name)->SetAsBigInteger(pkcs1.LexemByName(name)->GetAsBigInteger());
  TBytes built;
  c.Build(built);
  const TBytes expected = ReadFile(F("k8.der"));
  // The test never sets the algorithm. Equal bytes therefore also show that Build writes the fixed
  // OID by itself.
  EXPECT_EQ(Hex(built), Hex(expected));
  EXPECT_TRUE(c.ParseData(asn1_RSA_PKCS8_KEY_DESC, expected));
  EXPECT_EQ(Hex(c.LexemByName("PubMod")->GetAsBigInteger()), Hex(pkcs1.LexemByName("PubMod")->GetAsBigInteger()));

  RunOk("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + F("ec.pem") + " -out " + F("ec8.der"));
  // Data that does not fit gives false and no exception, and the same compiler can decode the next
  // data right after.
  EXPECT_FALSE(c.ParseData(asn1_RSA_PKCS8_KEY_DESC, ReadFile(F("ec8.der"))));
  EXPECT_TRUE(c.ParseData(asn1_EC_PKCS8_KEY_DESC, ReadFile(F("ec8.der"))));
}

TEST_F(ScASN1TemplatesData, Ed25519Pkcs8WithoutParameters) {
  RunOk("openssl genpkey -algorithm ed25519 -outform DER -out " + F("ed8.der"));
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_Ed25519_PKCS8_KEY_DESC, ReadFile(F("ed8.der"))));
  // Ed25519 identifiers have no parameters at all, not even a NULL, so the optional node stays
  // null.
  EXPECT_TRUE(c.LexemByName("Parameters")->GetIsNull());
  // PKCS#8 holds this key as an OCTET STRING within an OCTET STRING. The named field is the inner
  // one, so its value is the bare 32 bytes without the header 04 20.
  EXPECT_EQ(c.LexemByName("PrivateKeyPoint")->GetAsBytes().size(), 32u);
  // Built again, the null parameters are left out and the bytes come back.
  const TBytes point = c.LexemByName("PrivateKeyPoint")->GetAsBytes();
  TScASN1Compiler b;
  b.Parse(asn1_Ed25519_PKCS8_KEY_DESC);
  b.LexemByName("Version")->SetAsInteger(0);
  b.LexemByName("PrivateKeyPoint")->SetAsBytes(point);
  TBytes built;
  b.Build(built);
  EXPECT_EQ(Hex(built), Hex(ReadFile(F("ed8.der"))));
}

TEST_F(ScASN1TemplatesData, Pkcs12SafesWrappedAndBare) {
  // With NONE for both encryptions openssl stores key and certificate in plain data contents.
  // Otherwise the content types and bags below would be encrypted ones.
  RunOk("openssl pkcs12 -export -keypbe NONE -certpbe NONE -passout pass:x -in " + F("ec.crt") + " -inkey " +
        F("ec.pem") + " -out " + F("p.p12"));
  TScASN1Compiler pfx;
  ASSERT_TRUE(pfx.ParseData(asn1_PFX_DESC, ReadFile(F("p.p12"))));
  EXPECT_EQ(pfx.LexemByName("ContentType")->GetAsOID(), "1.2.840.113549.1.7.1");
  // The data content: an OCTET STRING holding the AuthenticatedSafe.
  const TBytes wrapped = pfx.LexemByName("Content")->GetAsBytes();
  ASSERT_GT(wrapped.size(), 4u);
  ASSERT_EQ(wrapped[0], 0x04);

  TScASN1Compiler safe;
  ASSERT_TRUE(safe.ParseData(asn1_AUTH_SAFE_DESC_EX, wrapped));
  ASSERT_NE(safe.LexemByName("AuthSafes"), nullptr);
  EXPECT_EQ(safe.LexemByName("AuthSafes")->GetCount(), 2);
  // The encoded SEQUENCE with its own header, but without the OCTET STRING around it, is the
  // second form that the same description has to accept.
  const TBytes bare = safe.LexemByName("AuthSafes")->GetEncodedData();
  ASSERT_EQ(bare[0], 0x30);
  TScASN1Compiler bareSafe;
  ASSERT_TRUE(bareSafe.ParseData(asn1_AUTH_SAFE_DESC_EX, bare));
  EXPECT_EQ(bareSafe.LexemByName("AuthSafes")->GetCount(), 2);

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TScLexemInfo* info = safe.LexemByName("AuthSafes")->GetItem(i);
    EXPECT_EQ(Find(info, "ContentType")->GetAsOID(), "1.2.840.113549.1.7.1");
    const TBytes bags = Find(info, "Content")->GetAsBytes();
    TScASN1Compiler contents;
    ASSERT_TRUE(contents.ParseData(asn1_SAFE_CONTENTS_DESC_EX, bags));
    ASSERT_EQ(contents.LexemByName("SafeBags")->GetCount(), 1);
    // The two OIDs are the plain key bag and the certificate bag. Either may come first, so the
    // test accepts both in each safe.
    const std::string bagId = Find(contents.LexemByName("SafeBags")->GetItem(0), "BagID")->GetAsOID();
    EXPECT_TRUE(bagId == "1.2.840.113549.1.12.10.1.1" || bagId == "1.2.840.113549.1.12.10.1.3") << bagId;
    TScASN1Compiler bareContents;
    ASSERT_TRUE(bareContents.ParseData(asn1_SAFE_CONTENTS_DESC_EX, contents.LexemByName("SafeBags")->GetEncodedData()));
    EXPECT_EQ(bareContents.LexemByName("SafeBags")->GetCount(), 1);
  }
}

TEST_F(ScASN1TemplatesData, EnvelopedDataOfEveryRecipientKind) {
  struct TRow {
    const char* kind;
    std::string options;
  };
  // The order has to match the array alone further down, which is indexed by the position of the
  // row. The paths are only text at this point; rsa.crt is made just below, before the loop needs
  // it.
  const TRow rows[] = {
      {"ktri", F("rsa.crt")},
      {"kari", F("ec.crt")},
      {"kekri", "-secretkey 000102030405060708090A0B0C0D0E0F -secretkeyid C0FEE0"},
      {"pwri", "-pwri_password correct-horse"},
  };
  RunOk("openssl x509 -inform DER -in " + F("rsa.der") + " -out " + F("rsa.crt"));
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.kind);
    const std::string out = F(std::string(row.kind) + ".cms");
    RunOk("openssl cms -encrypt -aes128 -binary -outform DER -in " + F("msg.txt") + " -out " + out + " " + row.options);
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, ReadFile(out)));
    EXPECT_EQ(c.LexemByName("ContentType")->GetAsOID(), "1.2.840.113549.1.7.3");
    TScLexemInfo* infos = c.LexemByName("RecipientInfos");
    ASSERT_EQ(infos->GetCount(), 1);
    // "RecipientInfo" names a choice, and the lookup answers the alternative that was decoded, so
    // its name tells the kind.
    TScLexemInfo* info = Find(infos->GetItem(0), "RecipientInfo");
    EXPECT_EQ(info->Name(), row.kind);
    EXPECT_EQ(Find(c.LexemByName("EncryptedContentInfo"), "Algorithm")->GetAsOID(), "2.16.840.1.101.3.4.1.2");
    const std::string kind = row.kind;
    if (kind == "kari") {
      TScLexemInfo* originator = Find(info, "Originator");
      EXPECT_EQ(originator->Name(), "PublicKey");
      EXPECT_EQ(Find(Find(originator, "Algorithm"), "Algorithm")->GetAsOID(), "1.2.840.10045.2.1");
      EXPECT_EQ(Find(info, "RecipientEncryptedKeys")->GetCount(), 1);
    } else if (kind == "kekri") {
      EXPECT_EQ(Hex(Find(info, "KeyIdentifier")->GetAsBytes()), "c0fee0");
    } else if (kind == "pwri") {
      EXPECT_FALSE(Find(info, "KeyDerivationAlgorithm")->GetIsNull());
      EXPECT_EQ(Find(Find(info, "KeyDerivationAlgorithm"), "Algorithm")->GetAsOID(), "1.2.840.113549.1.5.12");
    }
    // The recipient info also decodes alone with its own description.
    const TScASN1Description alone[] = {asn1_KEY_TRANS_RECIPIENT_INFO_DESC, asn1_KEY_AGREE_RECIPIENT_INFO_DESC,
                                        asn1_KEK_RECIPIENT_INFO_DESC, asn1_PASSWORD_RECIPIENT_INFO_DESC};
    // The difference of addresses is the index only because row is a reference into rows; with a
    // copy it would be meaningless.
    const size_t index = &row - rows;
    TScASN1Compiler single;
    EXPECT_TRUE(single.ParseData(alone[index], info->GetEncodedData()));
  }
}

TEST(ScASN1Templates, SubjectDirectoryAttributesAsSequenceOrSet) {
  // One attribute: commonName "a".
  const std::string attribute = "300a06035504033103130161";
  // The two tags are those of SEQUENCE and SET. The length 0c is the 12 bytes of the attribute:
  // its header 30 0a and 10 bytes of content.
  for (const char* outer : {"30", "31"}) {
    SCOPED_TRACE(outer);
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC, FromHex(outer + std::string("0c") + attribute)));
    TScLexemInfo* attributes = c.LexemByName("Attributes");
    ASSERT_TRUE(attributes->IsArrayNode());
    ASSERT_EQ(attributes->GetCount(), 1);
    EXPECT_EQ(Find(attributes->GetItem(0), "Type")->GetAsOID(), "2.5.4.3");
    EXPECT_EQ(Find(attributes->GetItem(0), "Value")->GetAsString(), "a");
  }
  // A writer chooses the first "Attributes" alternative: the SEQUENCE OF of RFC 5280.
  TScASN1Compiler c;
  c.Parse(asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC);
  // Both alternatives have this name, and selecting by name takes the first. The lookup after it
  // then answers the selected list, which can be given a count.
  c.LexemByName("Attributes")->SelectChoice("Attributes");
  TScLexemInfo* attributes = c.LexemByName("Attributes");
  attributes->SetCount(1);
  Find(attributes->GetItem(0), "Type")->SetAsOID("2.5.4.3");
  TScLexemInfo* values = Find(attributes->GetItem(0), "Values");
  values->SetCount(1);
  // The value can be of any type, so it is set as a complete element: 13 01 61 is a
  // PrintableString with the one character "a".
  Find(values->GetItem(0), "Value")->SetEncodedData(FromHex("130161"));
  TBytes built;
  c.Build(built);
  EXPECT_EQ(Hex(built), "300c" + attribute);
}

TEST_F(ScASN1TemplatesData, Pbes2ParametersExposeIterationsAndPrf) {
  RunOk("openssl pkcs8 -topk8 -v2 aes-128-cbc -passout pass:x -outform DER -in " + F("ec.pem") + " -out " +
        F("enc.der"));
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC, ReadFile(F("enc.der"))));
  EXPECT_EQ(c.LexemByName("Iters")->GetAsInteger(), 2048);
  EXPECT_EQ(c.LexemByName("PrfAlgorithm")->GetAsOID(), "1.2.840.113549.2.9");
  // openssl writes no key length for AES, whose OID already fixes it, so the optional field has to
  // read as null.
  EXPECT_TRUE(c.LexemByName("KeyLength")->GetIsNull());
  EXPECT_EQ(c.LexemByName("Algo")->GetAsOID(), "2.16.840.1.101.3.4.1.2");
  EXPECT_EQ(c.LexemByName("IV")->GetAsBytes().size(), 16u);

  TScASN1Compiler params;
  ASSERT_TRUE(params.ParseData(asn1_PBES2_PARAMS_DESC, c.LexemByName("Parameters")->GetEncodedData()));
  EXPECT_EQ(params.LexemByName("PrfAlgorithm")->GetAsOID(), "1.2.840.113549.2.9");
  EXPECT_EQ(params.LexemByName("Iters")->GetAsInteger(), 2048);

  // Without a key length or PRF set, the old form is written.
  params.Parse(asn1_PBES2_PARAMS_DESC);
  params.LexemByName("Salt")->SetAsBytes(FromHex("0102"));
  params.LexemByName("Iters")->SetAsInteger(2048);
  params.LexemByName("Algo")->SetAsOID("2.16.840.1.101.3.4.1.2");
  params.LexemByName("IV")->SetAsBytes(FromHex("0a0b"));
  TBytes built;
  params.Build(built);
  // The test sets no OID for the key derivation, yet 1.2.840.113549.1.5.12 is written, since it
  // comes from the description. The lengths add up: 11 + 4 + 4 bytes and a header of 2 make 21
  // (0x15) in the inner SEQUENCE, and 23 + 17 give 40 (0x28) outside.
  EXPECT_EQ(Hex(built), "3028" "3015" "06092a864886f70d01050c" "3008" "04020102" "02020800"
            "300f" "0609608648016503040102" "04020a0b");
}

}  // namespace
}  // namespace kestro

// Object identifiers, algorithm identifiers and the PSS and OAEP parameters, with openssl-made
// certificates and CMS messages as the reference for parameter bytes.
#include <gtest/gtest.h>

#include "../../common/ExpectError.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScCertificateExts.h"

namespace kestro {
namespace {

using HA = TScHashAlgorithm;
using sctest::FromHex;
using sctest::Hex;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::TDescription;

const char kAlgorithmText[] = "SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}";
const std::string kReadOnly = "Object is read-only and cannot be changed";
const std::string kUnknownHash = "Unknown hash algorithm";

// Joins the five fields into one string in a fixed order (hash, mask generation function, MGF1
// hash, salt length, trailer field), so one comparison covers the whole record and a failure
// prints all of it. A new field in the parameters needs to be added here, or the tests below will
// not notice it.
std::string PSSText(const TScPSSParams& p) {
  return CipherFactory::HashAlgorithmToText(p.HashAlgorithm) + " " + std::string(p.MaskGenerationFunction) + " " +
         CipherFactory::HashAlgorithmToText(p.MGF1HashAlgorithm) + " " + std::to_string(p.SaltLength) + " " +
         std::to_string(p.TrailerField);
}

std::string EncodePSS(const TScPSSParams& p) {
  // The buffer starts with a junk byte so that Encode has to replace the content rather than
  // append to it. A leftover byte would show up as a leading "ee", even in the case where the
  // expected result is empty.
  TBytes out{0xEE};
  TScPSSParamsCodec::Encode(p, out);
  return Hex(out);
}

// The algorithm identifier of a certificate's outer signature.
TBytes SignatureAlgorithmOf(const TBytes& certificate) {
  TScASN1Compiler c;
  // ASSERT_TRUE works only in functions that return void, so a failed parse is recorded here and
  // the lookup below still runs.
  EXPECT_TRUE(c.ParseData(asn1_CERTIFICATE_DESC, certificate));
  // The compiler is local to this function, so the bytes go back by value and not as a reference
  // into the parsed tree.
  return c.LexemByName("SignatureAlgorithm")->GetEncodedData();
}

class ScCertificateExtsData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory has to exist before the first call of F, which dereferences dir_.
    dir_ = new sctest::TTempDir();
    // The digest and the salt length given here are the values that PssParametersOfOpenssl expects
    // back, so both places change together.
    RunOk("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + F("pss.pem") + " -outform DER -out " + F("pss.der") +
          " -subj /CN=Kestro -days 30 -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string F(const std::string& name) { return dir_->File(name); }
  static sctest::TTempDir* dir_;
};

sctest::TTempDir* ScCertificateExtsData::dir_ = nullptr;

// ---- PSS and OAEP parameters ---------------------------------------------------------------

TEST(ScPSSParams, DefaultsDecodeAndEncode) {
  TScPSSParams p;
  EXPECT_EQ(PSSText(p), "SHA1 1.2.840.113549.1.1.8 SHA1 20 0");
  // When every field has its default, nothing is written at all, not even an empty SEQUENCE (30
  // 00).
  EXPECT_EQ(EncodePSS(p), "");
  // Two fields are moved off their defaults first. The empty SEQUENCE names no field, so the check
  // below passes only if Decode resets the record before it fills it.
  p.SaltLength = 5;
  p.HashAlgorithm = HA::haSHA2_512;
  TScPSSParamsCodec::Decode(p, FromHex("3000"));
  EXPECT_EQ(PSSText(p), "SHA1 1.2.840.113549.1.1.8 SHA1 20 0");

  // A trailer field alone is written alone.
  TScPSSParamsCodec::Decode(p, FromHex("3005a303020101"));
  // The bytes read as SEQUENCE of 5, context tag 3 of 3, INTEGER 1. An absent trailer field is
  // kept as 0 and an explicit one as 1, which is how the encoder can reproduce the input exactly.
  EXPECT_EQ(PSSText(p), "SHA1 1.2.840.113549.1.1.8 SHA1 20 1");
  EXPECT_EQ(EncodePSS(p), "3005a303020101");
}

TEST(ScPSSParams, Errors) {
  TScPSSParams p;
  // In the rows, tag a1 holds the mask generation function and a0 the hash. The identifier 06 01
  // 29 is 1.1, since 0x29 = 41 = 1 * 40 + 1. Its position alone decides which of the two messages
  // is expected. The last row is a SET where a SEQUENCE is required.
  const std::pair<const char*, std::string> rows[] = {
      {"", "Invalid input arguments"},
      {"0500", "Wrong data format"},
      {"3007a1053003060129", "Unknown mask generation function identifier"},  // MGF 1.1
      {"3007a0053003060129", kUnknownHash},                                     // hash 1.1
      {"3013a111300f06092a864886f70d01010830020600", "Wrong data format"},  // an empty identifier
      {"3100", "Wrong data format"},
  };
  for (const auto& [hex, message] : rows) {
    SCOPED_TRACE(hex);
    // The init-capture gives the lambda its own copy of the pointer, because a structured binding
    // cannot be captured implicitly before C++20.
    ExpectError<EScError>([&, hex = hex] { TScPSSParamsCodec::Decode(p, FromHex(hex)); }, message);
  }
  // The same record went through all the failing rows, so this shows that none of them left partly
  // decoded values behind.
  EXPECT_EQ(PSSText(p), "SHA1 1.2.840.113549.1.1.8 SHA1 20 0");
}

TEST_F(ScCertificateExtsData, PssParametersOfOpenssl) {
  TDescription d(kAlgorithmText);
  ASSERT_TRUE(d.DecodeBytes(SignatureAlgorithmOf(ReadFile(F("pss.der")))));
  const TBytes reference = d["Parameters"]->GetEncodedData();

  TScPSSParams p;
  p.HashAlgorithm = HA::haSHA2_256;
  p.MGF1HashAlgorithm = HA::haSHA2_256;
  p.SaltLength = 32;
  const std::string encoded = EncodePSS(p);
  EXPECT_EQ(encoded, Hex(reference));
  // Two hex digits make one byte, so offset 4 is the third byte, right after the SEQUENCE tag and
  // a one-byte length. Tag a0 there means that the hash is written, as SHA256 is not the default.
  EXPECT_EQ(encoded.substr(4, 2), "a0");
  // a3 03 would open the trailer field, which is left out while its value is 0.
  EXPECT_EQ(encoded.find("a303"), std::string::npos);

  TScPSSParams decoded;
  TScPSSParamsCodec::Decode(decoded, reference);
  EXPECT_EQ(PSSText(decoded), "SHA256 1.2.840.113549.1.1.8 SHA256 32 0");

  // As a signature identifier: RSASSA-PSS with its parameters.
  TScSignatureAlgorithmIdentifier signature;
  signature.Decode(d.Compiler().Root());
  EXPECT_EQ(signature.Algorithm().GetValue(), "1.2.840.113549.1.1.10");
  EXPECT_EQ(signature.PaddingMode(), pmPSS);
  // The hash named inside the PSS parameters is not reflected here: this stays SHA1 while
  // PSSParams() gives SHA256. For PSS, read the hash from the parameters.
  EXPECT_EQ(signature.HashAlgorithm(), HA::haSHA1);
  EXPECT_EQ(PSSText(signature.PSSParams()), "SHA256 1.2.840.113549.1.1.8 SHA256 32 0");
  // Another padding resets them.
  const TScOId sha256RSA("1.2.840.113549.1.1.11");
  signature.SetAlgorithm(&sha256RSA);
  EXPECT_EQ(signature.PaddingMode(), pmPKCS1);
  EXPECT_EQ(PSSText(signature.PSSParams()), "SHA1 1.2.840.113549.1.1.8 SHA1 20 0");
}

TEST_F(ScCertificateExtsData, OaepParametersOfOpensslCms) {
  // The x509 command writes PEM unless told otherwise, so pss.crt is the PEM form of the shared
  // certificate, passed as the recipient below.
  RunOk("openssl x509 -inform DER -in " + F("pss.der") + " -out " + F("pss.crt"));
  RunOk("echo text > " + F("msg.txt"));
  RunOk("openssl cms -encrypt -binary -aes128 -outform DER -in " + F("msg.txt") + " -out " + F("oaep.cms") +
        " -recip " + F("pss.crt") + " -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256");
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, ReadFile(F("oaep.cms"))));
  // There is one -recip option, hence one entry, and an RSA recipient uses the key transport
  // choice.
  TScLexemInfo* ktri = c.LexemByName("RecipientInfos")->GetItem(0)->LexemByName("ktri");
  TScLexemInfo* algorithm = ktri->LexemByName("KeyEncryptionAlgorithm");
  EXPECT_EQ(algorithm->LexemByName("Algorithm")->GetAsOID(), "1.2.840.113549.1.1.7");
  TScOAEPParams p;
  p.Decode(algorithm->LexemByName("Parameters")->GetEncodedData());
  EXPECT_EQ(p.GetHashAlgorithm(), HA::haSHA2_256);
  // Only the OAEP digest was set on the command line; openssl takes the same digest for MGF1 when
  // none is given.
  EXPECT_EQ(p.MGF1HashAlgorithm, HA::haSHA2_256);

  TBytes encoded;
  p.Encode(encoded);
  TScOAEPParams again;
  again.Decode(encoded);
  EXPECT_EQ(again.GetHashAlgorithm(), HA::haSHA2_256);
  EXPECT_EQ(again.MGF1HashAlgorithm, HA::haSHA2_256);
  TScOAEPParams defaults;
  // The buffer still holds the bytes of the previous encoding, so an empty result also proves that
  // Encode clears it.
  defaults.Encode(encoded);
  EXPECT_TRUE(encoded.empty());
}

TEST(ScOAEPParams, LabelHash) {
  TScOAEPParams p;
  const TBytes& first = p.GetLabelHash();
  // This is the SHA-1 digest of no bytes, which is the label hash when no label is set.
  EXPECT_EQ(Hex(first), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(&p.GetLabelHash(), &first);
  EXPECT_EQ(p.GetLabelHash().data(), first.data());  // made once
  // Setting the hash that is already selected must keep the cached digest, which is why the data
  // pointer is compared and not just the content.
  p.SetHashAlgorithm(HA::haSHA1);
  EXPECT_EQ(p.GetLabelHash().data(), first.data());
  // A different hash makes the cached digest stale, so the next call has to compute it again, now
  // as SHA-256 of no bytes.
  p.SetHashAlgorithm(HA::haSHA2_256);
  EXPECT_EQ(Hex(p.GetLabelHash()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  TScOAEPParams copy;
  copy.Assign(&p);
  EXPECT_EQ(copy.GetHashAlgorithm(), HA::haSHA2_256);
  EXPECT_EQ(Hex(copy.GetLabelHash()), Hex(p.GetLabelHash()));
  ExpectError<EScError>([&] { copy.Assign(nullptr); }, "Invalid input arguments");
}

// ---- TScOId --------------------------------------------------------------------------------

struct TChangeCounter {
  int changing = 0;
  int changed = 0;
  void Changing(TScOId*) { ++changing; }
  void Changed(TScOId*) { ++changed; }
};

TEST(ScOId, ValuesNamesAndNotifications) {
  TScOId oid;
  TChangeCounter counter;
  oid.OnChanging = TScOIdEvent::Of<&TChangeCounter::Changing>(&counter);
  oid.OnChanged = TScOIdEvent::Of<&TChangeCounter::Changed>(&counter);
  oid.SetValue("2.5.4.3");
  // Repeating the current value is no change and fires neither event, so both counters stay at 1.
  oid.SetValue("2.5.4.3");
  EXPECT_EQ(oid.GetFriendlyName(), "CN");
  EXPECT_EQ(counter.changing, 1);
  EXPECT_EQ(counter.changed, 1);

  // An identifier without a known name reports its dotted value as the friendly name.
  oid.SetValue("1.3.101.112");
  EXPECT_EQ(oid.GetFriendlyName(), "1.3.101.112");
  // A known friendly name works in reverse and sets the value too.
  oid.SetFriendlyName("e");
  EXPECT_EQ(oid.GetValue(), "1.2.840.113549.1.9.1");
  EXPECT_EQ(oid.GetFriendlyName(), "e");
  // An unknown name is stored but leaves the value alone. It still counts as a change: two from
  // SetValue and two from SetFriendlyName make 4.
  oid.SetFriendlyName("no such name");
  EXPECT_EQ(oid.GetValue(), "1.2.840.113549.1.9.1");
  EXPECT_EQ(counter.changed, 4);

  auto clone = oid.Clone();
  EXPECT_EQ(static_cast<TScOId*>(clone.get())->GetValue(), "1.2.840.113549.1.9.1");
  EXPECT_EQ(static_cast<TScOId*>(clone.get())->GetFriendlyName(), "no such name");

  oid.SetReadOnly(true);
  ExpectError<EScError>([&] { oid.SetValue("2.5.4.6"); }, kReadOnly);
  ExpectError<EScError>([&] { oid.SetFriendlyName("C"); }, kReadOnly);
  ExpectError<EScError>([&] { oid.Assign(clone.get()); }, kReadOnly);
  // The three rejected calls did not fire OnChanged.
  EXPECT_EQ(counter.changed, 4);

  TScASN1AlgorithmIdentifier algorithm;
  TScOId other;
  ExpectError<EScError>([&] { other.Assign(&algorithm); }, "Cannot assign a TScASN1AlgorithmIdentifier to a TScOId");
  ExpectError<EScError>([&] { other.Assign(nullptr); }, "Cannot assign a nil to a TScOId");

  TScOIds list;
  list.Add(std::make_unique<TScOId>("2.5.29.37.0"));
  EXPECT_EQ(list.GetItem(0)->GetFriendlyName(), "Any Purpose");
  EXPECT_THROW(list.Add(std::make_unique<TScASN1AlgorithmIdentifier>()), EScError);
}

// ---- Algorithm identifiers -----------------------------------------------------------------

TEST(ScAlgorithmIdentifier, DecodeFromDer) {
  // The third row, traced: 30 05 is the SEQUENCE, 06 03 the identifier, and 2b 65 70 gives 43 = 1
  // * 40 + 3, then 101 and 112, so 1.3.101.112. Absent parameters are expected as empty bytes,
  // while an explicit NULL stays as 05 00.
  const struct {
    const char* der;
    const char* oid;
    const char* parameters;
    HA hash;
    TScPaddingMode padding;
  } rows[] = {
      {"300d06092a864886f70d01010b0500", "1.2.840.113549.1.1.11", "0500", HA::haSHA2_256, pmPKCS1},
      {"300a06082a8648ce3d040302", "1.2.840.10045.4.3.2", "", HA::haSHA2_256, pmNone},
      {"300506032b6570", "1.3.101.112", "", HA::haNone, pmNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.der);
    TDescription d(kAlgorithmText);
    ASSERT_TRUE(d.Decode(row.der));
    TScASN1AlgorithmIdentifier plain;
    plain.Decode(d.Compiler().Root());
    EXPECT_EQ(plain.Algorithm().GetValue(), row.oid);
    EXPECT_EQ(Hex(plain.Parameters()), row.parameters);
    TScSignatureAlgorithmIdentifier signature;
    signature.Decode(d.Compiler().Root());
    EXPECT_EQ(signature.HashAlgorithm(), row.hash);
    EXPECT_EQ(signature.PaddingMode(), row.padding);
  }
}

TEST(ScAlgorithmIdentifier, SignatureTable) {
  // SetAlgorithm derives hash and padding from the identifier alone, without parameters. The RSA
  // rows, under 1.2.840.113549.1.1, give pmPKCS1 and the others pmNone.
  const struct {
    const char* oid;
    HA hash;
    TScPaddingMode padding;
  } rows[] = {
      {"1.3.101.112", HA::haNone, pmNone},          {"1.3.101.110", HA::haNone, pmNone},
      {"1.2.840.113549.1.1.5", HA::haSHA1, pmPKCS1}, {"1.2.840.10040.4.3", HA::haSHA1, pmNone},
      {"1.2.840.10045.4.1", HA::haSHA1, pmNone},     {"1.2.840.113549.1.1.11", HA::haSHA2_256, pmPKCS1},
      {"2.16.840.1.101.3.4.3.2", HA::haSHA2_256, pmNone}, {"1.2.840.10045.4.3.2", HA::haSHA2_256, pmNone},
      {"1.2.840.113549.1.1.14", HA::haSHA2_224, pmPKCS1}, {"2.16.840.1.101.3.4.3.1", HA::haSHA2_224, pmNone},
      {"1.2.840.10045.4.3.1", HA::haSHA2_224, pmNone}, {"1.2.840.113549.1.1.13", HA::haSHA2_512, pmPKCS1},
      {"1.2.840.10045.4.3.4", HA::haSHA2_512, pmNone}, {"1.2.840.113549.1.1.12", HA::haSHA2_384, pmPKCS1},
      {"1.2.840.10045.4.3.3", HA::haSHA2_384, pmNone}, {"1.2.840.113549.1.1.4", HA::haMD5, pmPKCS1},
      {"1.2.840.113549.1.1.3", HA::haMD4, pmPKCS1},  {"1.2.840.113549.1.1.2", HA::haMD2, pmPKCS1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.oid);
    TScSignatureAlgorithmIdentifier signature;
    const TScOId oid(row.oid);
    signature.SetAlgorithm(&oid);
    EXPECT_EQ(signature.HashAlgorithm(), row.hash);
    EXPECT_EQ(signature.PaddingMode(), row.padding);
  }
  // RSASSA-PSS needs its parameters; 30 00 gives the defaults.
  TScSignatureAlgorithmIdentifier pss;
  TDescription d(kAlgorithmText);
  ASSERT_TRUE(d.Decode("300d06092a864886f70d01010a3000"));
  pss.Decode(d.Compiler().Root());
  EXPECT_EQ(pss.PaddingMode(), pmPSS);
  EXPECT_EQ(PSSText(pss.PSSParams()), "SHA1 1.2.840.113549.1.1.8 SHA1 20 0");

  // The second entry is a known identifier with one more digit, 1.2.840.113549.1.1.11 plus 0, so a
  // lookup that matched by prefix would wrongly accept it.
  for (const char* unknown : {"1.2.840.113549.1.1.1", "1.2.840.113549.1.1.110", ""}) {
    SCOPED_TRACE(unknown);
    TScSignatureAlgorithmIdentifier signature;
    const TScOId oid(unknown);
    ExpectError<EScError>([&] { signature.SetAlgorithm(&oid); }, kUnknownHash);
  }
}

TEST(ScAlgorithmIdentifier, SettersReadOnlyAndClone) {
  TScASN1AlgorithmIdentifier plain;
  plain.SetRSAEncryption();
  EXPECT_EQ(plain.Algorithm().GetValue(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(plain.Algorithm().GetFriendlyName(), "RSA");
  EXPECT_EQ(Hex(plain.Parameters()), "0500");
  // rsaEncryption names no signature algorithm.
  TScSignatureAlgorithmIdentifier signature;
  ExpectError<EScError>([&] { signature.SetRSAEncryption(); }, kUnknownHash);

  TDescription d(kAlgorithmText);
  ASSERT_TRUE(d.Decode("300d06092a864886f70d01010b0500"));
  signature.Decode(d.Compiler().Root());
  signature.SetReadOnly(true);
  // The flag has to reach the contained identifier as well, or its value could be changed behind
  // the owner's back.
  EXPECT_TRUE(signature.Algorithm().ReadOnly());
  const TScOId oid("1.2.840.113549.1.1.5");
  ExpectError<EScError>([&] { signature.SetParameters(TBytes()); }, kReadOnly);
  ExpectError<EScError>([&] { signature.Clear(); }, kReadOnly);
  // The same call failed with the unknown hash message while the object was writable, so the
  // read-only check comes first.
  ExpectError<EScError>([&] { signature.SetRSAEncryption(); }, kReadOnly);
  ExpectError<EScError>([&] { signature.SetAlgorithm(&oid); }, kReadOnly);
  ExpectError<EScError>([&] { signature.Assign(&plain); }, kReadOnly);

  // Decode refills a read-only identifier and keeps the flag, also when it fails.
  ASSERT_TRUE(d.Decode("300a06082a8648ce3d040302"));
  signature.Decode(d.Compiler().Root());
  EXPECT_EQ(signature.Algorithm().GetValue(), "1.2.840.10045.4.3.2");
  EXPECT_EQ(signature.PaddingMode(), pmNone);
  EXPECT_TRUE(signature.ReadOnly());
  ASSERT_TRUE(d.Decode("300d06092a864886f70d0101010500"));
  // The failure comes after the new values are stored: the clone below has the identifier
  // 1.2.840.113549.1.1.1 and the parameters 05 00 from this input, not those of the previous
  // Decode.
  ExpectError<EScError>([&] { signature.Decode(d.Compiler().Root()); }, kUnknownHash);
  EXPECT_TRUE(signature.ReadOnly());
  EXPECT_TRUE(signature.Algorithm().ReadOnly());

  // A clone is a plain, writable identifier with the same values.
  auto clone = signature.Clone();
  EXPECT_EQ(clone->ClassType(), TScASN1AlgorithmIdentifier::StaticClass());
  auto* copy = static_cast<TScASN1AlgorithmIdentifier*>(clone.get());
  EXPECT_EQ(copy->Algorithm().GetValue(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(Hex(copy->Parameters()), "0500");
  EXPECT_FALSE(copy->ReadOnly());
  copy->Clear();
  EXPECT_EQ(copy->Algorithm().GetValue(), "");
  EXPECT_TRUE(copy->Parameters().empty());
  ExpectError<EScError>([&] { copy->Assign(&oid); }, "Cannot assign a TScOId to a TScASN1AlgorithmIdentifier");

  TScASN1AlgorithmIdentifiers list;
  list.Add(std::move(clone));
  // This list accepts a derived class next to the base class, whereas TScOIds above refuses an
  // unrelated one.
  list.Add(std::make_unique<TScSignatureAlgorithmIdentifier>());
  EXPECT_EQ(list.GetItem(0)->Algorithm().GetValue(), "");
  EXPECT_EQ(list.GetCount(), 2);
}

}  // namespace
}  // namespace kestro

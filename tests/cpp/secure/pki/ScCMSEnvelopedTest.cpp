// CMS recipient infos and EnvelopedData, checked against `openssl cms -encrypt/-decrypt`
// both ways and against ciphertexts made with Python's cryptography.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ExpectError.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCMSFixtures.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {
namespace {

using sctest::Bytes;
using sctest::FromHex;
using sctest::Hex;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::StreamBytes;
using sctest::WriteFile;

using cmstest::Cert;
using cmstest::Counting;
using cmstest::PeakKilobytes;
using cmstest::FixtureFile;
using cmstest::Text;

// An openssl cms -encrypt message of the content for the options and recipients.
TBytes OpenSslEncrypt(const TBytes& content, const std::string& options) {
  const std::string in = FixtureFile("plain.bin");
  const std::string out = FixtureFile("theirs.msg");
  WriteFile(in, content);
  // With -binary openssl leaves the content as it is; without it, line ends would be turned into
  // CR LF and the comparisons would fail.
  RunOk("openssl cms -encrypt -binary -in " + in + " -out " + out + " " + options);
  // The file names are the same in each call, so the message is read into memory before another
  // call overwrites it.
  return ReadFile(out);
}

// openssl cms -decrypt of a message with the certificate's key; the status in *status.
std::string OpenSslDecrypt(const TBytes& message, const std::string& inform, const std::string& recipient,
                           int* status = nullptr) {
  const std::string file = FixtureFile("ours.msg");
  WriteFile(file, message);
  int rc = 0;
  std::string out = sctest::Run("openssl cms -decrypt -binary -inform " + inform + " -in " + file + " -recip " +
                                    FixtureFile(recipient + ".pem") + " -inkey " + FixtureFile(recipient + ".key") +
                                    " 2>/dev/null",
                                &rc);
  // A caller that passes status judges the exit code itself. For the others a failed decryption is
  // recorded here, because openssl's own error text is thrown away.
  if (status != nullptr)
    *status = rc;
  else
    EXPECT_EQ(rc, 0) << "openssl cms -decrypt";
  return out;
}

// Gives the DER of a message in either form. The encoding that was found is dropped, since the
// callers already know it or do not need it.
TBytes Unwrap(const TBytes& message) {
  TScCMSEncoding encoding;
  return TScCMSData::UnwrapBytes(message, encoding);
}

// The DER of every RecipientInfo of a message, in order.
std::vector<TBytes> RecipientInfoElements(const TBytes& der) {
  TScASN1Compiler c;
  EXPECT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, der));
  std::vector<TBytes> out;
  TScLexemInfo* list = c.LexemByName("RecipientInfos");
  // An item of the list is a choice, so GetActualLexem steps to the alternative that was read. Its
  // encoded data includes the tag, for example 0xA1 for a kari, and can be put into another
  // message unchanged.
  for (int i = 0; i < list->GetCount(); ++i)
    out.push_back(list->GetItem(i)->FindLexem("RecipientInfo")->GetActualLexem()->GetEncodedData());
  return out;
}

// The EncryptedContentInfo of a message made up from its parts.
TBytes EncryptedContentInfo(const std::string& cipherOid, const TBytes& parameters, const TBytes& ciphertext) {
  // Compiled once, at the first call. Parameters is an optional ANY, so a test can give an IV,
  // something else, or nothing.
  static const auto description = TScASN1Compiler::Compile(
      "SEQ {\"ContentType\" OID, \"Alg\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, "
      "\"EncryptedContent\" OPTIONAL [0] IMPLICIT OCTSTR}");
  TScASN1Compiler c;
  EXPECT_TRUE(c.Parse(*description));
  c.LexemByName("ContentType")->SetAsOID("1.2.840.113549.1.7.1");
  c.LexemByName("Alg")->FindLexem("Algorithm")->SetAsOID(cipherOid);
  // An untouched optional node is not written, so empty parameters give an algorithm identifier
  // with the OID alone.
  if (!parameters.empty()) c.LexemByName("Alg")->FindLexem("Parameters")->SetEncodedData(parameters);
  c.LexemByName("EncryptedContent")->SetAsBytes(ciphertext);
  TBytes out;
  c.Build(out);
  return out;
}

// An EnvelopedData message of the given RecipientInfo elements and EncryptedContentInfo.
TBytes BuildEnveloped(int version, const std::vector<TBytes>& recipientInfos, const TBytes& encryptedContentInfo) {
  // Version and entries are taken as given and not checked against each other, so tests can make
  // up messages that the library itself would not write.
  TScASN1Compiler c;
  EXPECT_TRUE(c.Parse(asn1_ENVELOPED_DATA_DESC));
  c.LexemByName("ContentType")->SetAsOID("1.2.840.113549.1.7.3");
  c.LexemByName("Version")->SetAsInteger(version);
  TScLexemInfo* list = c.LexemByName("RecipientInfos");
  list->SetCount(static_cast<int>(recipientInfos.size()));
  // SetCount has to come first, as it creates the items. Each then takes a complete element with
  // whatever tag it has.
  for (size_t i = 0; i < recipientInfos.size(); ++i) list->GetItem(static_cast<int>(i))->SetEncodedData(recipientInfos[i]);
  c.LexemByName("EncryptedContentInfo")->SetEncodedData(encryptedContentInfo);
  TBytes out;
  c.Build(out);
  return out;
}

// Together with BuildEnveloped this puts other recipients around an existing ciphertext. The
// content can still be decrypted as long as one entry carries its content key.
TBytes EncryptedContentInfoOf(const TBytes& der) {
  TScASN1Compiler c;
  EXPECT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, der));
  return c.LexemByName("EncryptedContentInfo")->GetEncodedData();
}

// Python's cryptography: CBC encryption of the data as it stands (no padding added).
TBytes PythonCBC(const std::string& cipher, const TBytes& key, const TBytes& iv, const TBytes& data) {
  // Adding no padding lets a test choose the padding bytes itself, but the data must then be a
  // multiple of the block size. The script stands in double quotes for the shell, so it may
  // contain single quotes only.
  const std::string code =
      "import sys;from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes;"
      "k,v,d=(bytes.fromhex(a) for a in sys.argv[2:5]);"
      "a=algorithms.AES(k) if sys.argv[1]=='aes' else algorithms.TripleDES(k);"
      "e=Cipher(a,modes.CBC(v)).encryptor();sys.stdout.write((e.update(d)+e.finalize()).hex())";
  return FromHex(sctest::RunOk("/usr/bin/python3 -c \"" + code + "\" " + cipher + " " + Hex(key) + " " + Hex(iv) +
                               " " + Hex(data)));
}

// One ktri of the certificate holding a known content key.
struct TKnownKey {
  // The ktri is the finished DER element that carries key to the certificate. Ciphertexts made
  // elsewhere with key and iv can so be put into a message the certificate's owner can decrypt.
  TBytes key, iv, ktri;
};
// The ten bytes of content do not matter, only the key and IV chosen for them. Both are read right
// after Encrypt, because EncodeToStream clears the content key.
TKnownKey KnownKey(TScCertificate* certificate, TScSymmetricAlgorithm algorithm) {
  TScCMSEnvelopedData message;
  message.Init(Counting(10), algorithm);
  TScCMSRecipient recipient(certificate);
  message.Encrypt(&recipient);
  return {message.ContentKey(), message.ContentIV(), message.RecipientInfos().GetRecipientInfo(0)->Encode()};
}

// The parameters of a CBC cipher are its IV as an OCTET STRING, for AES 04 10 and 16 bytes. The
// single length byte is enough for anything below 128 bytes.
TBytes IVParameters(const TBytes& iv) {
  TBytes out{0x04, static_cast<uint8_t>(iv.size())};
  out.insert(out.end(), iv.begin(), iv.end());
  return out;
}

// ---- Recipient infos --------------------------------------------------------------------------

TEST(ScCMSRecipientInfo, KeyTransportVersionsAndChecks) {
  auto rsa = Cert("rsa");
  TScCMSKeyTransRecipientInfo ktri;
  EXPECT_EQ(ktri.RecipientInfoType(), ritKeyTransport);
  TScCMSRecipient byIssuer(rsa.get());
  // A recipient named by issuer and serial number gives version 0, one named by the subject key
  // identifier version 2, as CMS prescribes. The same object is filled twice to show that the
  // second call replaces the first.
  ktri.InitFromRecipient(&byIssuer);
  EXPECT_EQ(ktri.GetVersion(), 0);
  EXPECT_EQ(ktri.KeyEncryptionAlgorithm().Algorithm().GetValue(), "1.2.840.113549.1.1.1");
  // 05 00 is an ASN.1 NULL: the RSA encryption identifier has parameters that are present but
  // empty.
  EXPECT_EQ(Hex(ktri.KeyEncryptionAlgorithm().Parameters()), "0500");
  TScCMSRecipient byKey(sitSubjectKeyIdentifier, rsa.get());
  ktri.InitFromRecipient(&byKey, TBytes{1, 2, 3});
  EXPECT_EQ(ktri.GetVersion(), 2);
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_KEY_TRANS_RECIPIENT_INFO_DESC, ktri.Encode()));
  EXPECT_EQ(c.LexemByName("Version")->GetAsInteger(), 2);
  // The certificate gives its key identifier as hex text. Converting it to bytes and back brings
  // both sides to the same spelling before they are compared.
  EXPECT_EQ(Hex(c.LexemByName("RecipientIdentifier")->GetAsBytes()), Hex(FromHex(rsa->GetSubjectKeyIdentifier())));

  // Clone keeps the kind and its fields.
  auto copy = ktri.Clone();
  auto* back = static_cast<TScCMSKeyTransRecipientInfo*>(copy.get());
  EXPECT_EQ(back->Encode(), ktri.Encode());

  ExpectError<EScError>([&] { ktri.InitFromRecipient(nullptr); }, "Invalid input arguments");
  TScCMSRecipient empty;
  ExpectError<EScError>([&] { empty.SetCertificate(nullptr); }, "Invalid input arguments");
  ExpectError<EScError>([&] { ktri.Assign(nullptr); },
                        "Cannot assign a nil to a TScCMSKeyTransRecipientInfo");
  // sitKeyIdentifier is neither of the two types used above, so there is no version for it and
  // GetVersion raises.
  ktri.RecipientIdentifier().SetSubjectIdentifierType(sitKeyIdentifier);
  ExpectError<EScError>([&] { ktri.GetVersion(); }, "Invalid identifier type");
}

TEST(ScCMSRecipientInfo, OpenSslKindsReencodeToTheSameDER) {
  const std::string options = "-outform DER -aes128 -secretkey 000102030405060708090a0b0c0d0e0f -secretkeyid 0a0b0c ";
  struct TCase {
    std::string options;
    TScCMSRecipientInfoType kind;
  };
  // Each message has two recipients, the RSA certificate and one of another kind. openssl puts the
  // key-transport entry first even when the secret key stands earlier on the command line, which
  // the indexes 0 and 1 below rely on.
  const TCase cases[] = {
      {"-outform DER -aes256 " + FixtureFile("rsa.pem") + " " + FixtureFile("ec.pem"), ritKeyAgreement},
      {options + FixtureFile("rsa.pem"), ritKEK},
      {"-outform DER -aes128 -pwri_password secret " + FixtureFile("rsa.pem"), ritPassword},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.kind);
    const TBytes der = OpenSslEncrypt(Bytes("kinds"), t.options);
    TScCMSEnvelopedData message;
    message.Decode(der);
    ASSERT_EQ(message.RecipientInfos().GetCount(), 2);
    EXPECT_EQ(message.RecipientInfos().GetRecipientInfo(0)->RecipientInfoType(), ritKeyTransport);
    EXPECT_EQ(message.RecipientInfos().GetRecipientInfo(1)->RecipientInfoType(), t.kind);
    const std::vector<TBytes> elements = RecipientInfoElements(der);
    for (int i = 0; i < 2; ++i) {
      // Comparing with the bytes openssl wrote shows that no field of the entry was lost or
      // changed between reading and writing.
      EXPECT_EQ(Hex(message.RecipientInfos().GetRecipientInfo(i)->Encode()), Hex(elements[i]));
      // A copy writes the same.
      auto copy = message.RecipientInfos().GetRecipientInfo(i)->Clone();
      EXPECT_EQ(static_cast<TScCMSRecipientInfo*>(copy.get())->Encode(), elements[i]);
    }
    // The other kinds take no part: the key-transport entry decrypts.
    auto rsa = Cert("rsa", true);
    EXPECT_EQ(Text(message.Decrypt(rsa.get())), "kinds");

    // Decoding an element of another kind raises.
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, der));
    TScCMSKeyTransRecipientInfo ktri;
    // Item 1 is the entry of the other kind in each of the three cases, so the key-transport class
    // must refuse it by its tag.
    ExpectError<EScError>([&] { ktri.Decode(c.LexemByName("RecipientInfos")->GetItem(1)); },
                          "Invalid recipient info type");
  }
}

TEST(ScCMSRecipientInfo, WrittenShapes) {
  // A kari read with no RecipientEncryptedKey is written back with one.
  TScASN1Compiler k;
  ASSERT_TRUE(k.Parse(asn1_KEY_AGREE_RECIPIENT_INFO_DESC));
  TScLexemInfo* kari = k.Root();
  kari->FindLexem("Version")->SetAsInteger(3);
  TScLexemInfo* originator = kari->FindLexem("Originator");
  // The alternative has to be selected before GetActualLexem can answer the node that takes the
  // value.
  originator->SelectChoice("SubjectKeyIdentifier");
  originator->GetActualLexem()->SetAsBytes(TBytes{0x0A, 0x0B});
  kari->FindLexem("KeyEncryptionAlgorithm")->FindLexem("Algorithm")->SetAsOID("1.3.132.1.11.1");
  // 30 00 is an empty SEQUENCE, set as a complete element so that the list is present but has no
  // keys.
  kari->FindLexem("RecipientEncryptedKeys")->SetEncodedData(TBytes{0x30, 0x00});
  TBytes kariDer;
  k.Build(kariDer);
  // The sixteen zero bytes only fill the place of a ciphertext; this message is decoded but never
  // decrypted.
  const TBytes der = BuildEnveloped(2, {kariDer}, EncryptedContentInfo("2.16.840.1.101.3.4.1.2", {}, TBytes(16)));
  TScCMSEnvelopedData message;
  message.Decode(der);
  ASSERT_EQ(message.RecipientInfos().GetCount(), 1);
  auto* read = static_cast<TScCMSKeyAgreeRecipientInfo*>(message.RecipientInfos().GetRecipientInfo(0));
  ASSERT_EQ(read->RecipientInfoType(), ritKeyAgreement);
  EXPECT_TRUE(read->EncryptedKey.empty());
  EXPECT_EQ(read->Originator().OriginatorType, oitSubjectKeyIdentifier);
  TScCMSKeyAgreeRecipientInfo back;
  TScASN1Compiler rewritten;
  ASSERT_TRUE(rewritten.ParseData(asn1_KEY_AGREE_RECIPIENT_INFO_DESC, read->Encode())) << Hex(read->Encode());
  // The empty list that was read comes back with one entry, so here reading and writing does not
  // give the same bytes.
  EXPECT_EQ(rewritten.LexemByName("RecipientEncryptedKeys")->GetCount(), 1);

  // A kekri without a date has no GeneralizedTime; with one it has.
  TScCMSKEKRecipientInfo kekri;
  kekri.KeyIdentifier = TBytes{1, 2};
  const TScOId wrap("2.16.840.1.101.3.4.1.5");
  kekri.KeyEncryptionAlgorithm().SetAlgorithm(&wrap);
  kekri.EncryptedKey = TBytes(24, 7);
  // 18 0f is the header of a GeneralizedTime of 15 characters. The encrypted key has the length
  // 24, also 0x18, but the byte after it is 07, so it cannot match by accident.
  EXPECT_EQ(Hex(kekri.Encode()).find("180f"), std::string::npos);
  kekri.Date = EncodeDate(2031, 5, 6);
  // The date is written in full with a time of midnight and a Z: 20310506000000Z has the 15
  // characters that 0f counts.
  EXPECT_NE(Hex(kekri.Encode()).find("180f" + Hex(Bytes("20310506000000Z"))), std::string::npos);
  EXPECT_EQ(kekri.GetVersion(), 4);

  // A pwri derivation without parameters is the identifier alone.
  TScCMSPasswordRecipientInfo pwri;
  const TScOId pbkdf2("1.2.840.113549.1.5.12");
  pwri.KeyDerivationAlgorithm().SetAlgorithm(&pbkdf2);
  pwri.KeyEncryptionAlgorithm().SetAlgorithm(&wrap);
  pwri.EncryptedKey = TBytes{9};
  // Traced by length: version 3 bytes, derivation a0 0b with 11 bytes, key encryption 30 0b with
  // 11 bytes, encrypted key 3 bytes, together 32 or 0x20. Neither identifier has a NULL after its
  // OID.
  EXPECT_EQ(Hex(pwri.Encode()), "a320020100a00b06092a864886f70d01050c300b0609608648016503040105040109");
  EXPECT_EQ(pwri.GetVersion(), 0);
}

TEST(ScCMSRecipientInfo, OtherEntriesAreKeptAsTheyStand) {
  auto rsa = Cert("rsa", true);
  const TBytes theirs =
      OpenSslEncrypt(Bytes("kept"), "-outform DER -aes128 " + FixtureFile("rsa.pem") + " " + FixtureFile("ec.pem"));
  const std::vector<TBytes> elements = RecipientInfoElements(theirs);
  ASSERT_EQ(elements.size(), 2u);

  // The kari again with its RecipientEncryptedKey twice.
  TScASN1Compiler original;
  ASSERT_TRUE(original.ParseData(asn1_KEY_AGREE_RECIPIENT_INFO_DESC, elements[1]));
  TScLexemInfo* keys = original.LexemByName("RecipientEncryptedKeys");
  const TBytes key = keys->GetItem(0)->GetEncodedData();
  // The header built below has the form 30 81 and one length byte, which can hold 255 at most; a
  // longer list would be cut to a wrong length.
  ASSERT_LT(2 * key.size(), 256u);
  TBytes twoKeys{0x30, 0x81, static_cast<uint8_t>(2 * key.size())};
  twoKeys.insert(twoKeys.end(), key.begin(), key.end());
  twoKeys.insert(twoKeys.end(), key.begin(), key.end());
  TScASN1Compiler doubled;
  ASSERT_TRUE(doubled.Parse(asn1_KEY_AGREE_RECIPIENT_INFO_DESC));
  // Both trees come from the same description, so a child index means the same field in each, and
  // the fields can be copied one by one.
  auto* from = static_cast<TScComplexLexemInfo*>(original.Root());
  auto* to = static_cast<TScComplexLexemInfo*>(doubled.Root());
  for (int i = 0; i < from->ChildCount(); ++i) {
    // Optional fields that are missing in the source stay unset, so they are not written as empty
    // elements.
    if (from->Child(i)->GetIsNull()) continue;
    to->Child(i)->SetEncodedData(from->Child(i)->Name() == "RecipientEncryptedKeys" ? twoKeys
                                                                                    : from->Child(i)->GetEncodedData());
  }
  TBytes twoKeyKari;
  doubled.Build(twoKeyKari);
  // An entry of the "other" kind with tag 4: the length 0a covers an OID of 5 bytes and an OCTET
  // STRING of 5 bytes.
  const TBytes ori = FromHex("a40a06032a030404030102 03");

  // The ciphertext of the openssl message is kept, so the content key in elements[0] still fits
  // it. The unknown entry is put first to show that decryption goes on past it.
  const TBytes der = BuildEnveloped(3, {ori, elements[0], twoKeyKari}, EncryptedContentInfoOf(theirs));
  TScCMSEnvelopedData message;
  message.Decode(der);
  ASSERT_EQ(message.RecipientInfos().GetCount(), 3);
  EXPECT_EQ(message.RecipientInfos().GetRecipientInfo(0)->RecipientInfoType(), ritUnknown);
  EXPECT_EQ(message.RecipientInfos().GetRecipientInfo(0)->Encode(), ori);
  EXPECT_EQ(message.RecipientInfos().GetRecipientInfo(2)->Encode(), twoKeyKari);
  EXPECT_EQ(Text(message.Decrypt(rsa.get())), "kept");

  // The kari class itself refuses two keys.
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, der));
  TScCMSKeyAgreeRecipientInfo kari;
  // The message above accepts this entry and keeps its bytes; only decoding it directly with the
  // class for key agreement raises.
  ExpectError<EScError>([&] { kari.Decode(c.LexemByName("RecipientInfos")->GetItem(2)); }, "Wrong data format");

  // Written again, the unknown entries are unchanged and make the message version 3.
  TScCMSEnvelopedData ours;
  ours.Init(Bytes("again"), saAES128_cbc);
  // The list takes over the object it is given, so it gets a clone and the entry in message stays
  // where it is.
  ours.RecipientInfos().Add(message.RecipientInfos().GetRecipientInfo(0)->Clone());
  TScCMSRecipient recipient(rsa.get());
  ours.Encrypt(&recipient);
  const TBytes written = ours.Encode();
  // Encrypt appends its own entry behind those already in the list, so the foreign one is still at
  // index 0.
  EXPECT_EQ(RecipientInfoElements(written)[0], ori);
  TScASN1Compiler v;
  ASSERT_TRUE(v.ParseData(asn1_ENVELOPED_DATA_DESC, written));
  EXPECT_EQ(v.LexemByName("Version")->GetAsInteger(), 3);
  EXPECT_EQ(OpenSslDecrypt(written, "DER", "rsa"), "again");
}

// ---- Against openssl --------------------------------------------------------------------------

TEST(ScCMSEnvelopedOpenSsl, OpenSslDecryptsOurs) {
  struct TCase {
    TScSymmetricAlgorithm algorithm;
    std::string oid;
    TScCMSEncoding form;
  };
  // The four ciphers each appear at least once; AES-256 and 3DES are written both as DER and as
  // PEM.
  const TCase cases[] = {
      {saAES128_cbc, "2.16.840.1.101.3.4.1.2", ceDER},  {saAES192_cbc, "2.16.840.1.101.3.4.1.22", cePEM},
      {saAES256_cbc, "2.16.840.1.101.3.4.1.42", ceDER}, {saTripleDES_cbc, "1.2.840.113549.3.7", cePEM},
      {saAES256_cbc, "2.16.840.1.101.3.4.1.42", cePEM}, {saTripleDES_cbc, "1.2.840.113549.3.7", ceDER},
  };
  auto rsa = Cert("rsa", true);
  const TBytes content = Counting(1000);
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.oid + (t.form == cePEM ? " PEM" : " DER"));
    TScCMSEnvelopedData message;
    message.Init(content, t.algorithm);
    TScCMSRecipient recipient(rsa.get());
    message.Encrypt(&recipient);
    message.SetMessageEncoding(t.form);
    const TBytes out = message.Encode();
    EXPECT_EQ(OpenSslDecrypt(out, t.form == cePEM ? "PEM" : "DER", "rsa"), Text(content));
    TScASN1Compiler c;
    // ParseData reads DER only, so the PEM form is unwrapped before its fields are checked.
    ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, t.form == cePEM ? Unwrap(out) : out));
    // Version 0 is right only for a message like this one, with no certificates and with
    // recipients named by issuer and serial number.
    EXPECT_EQ(c.LexemByName("Version")->GetAsInteger(), 0);
    TScLexemInfo* algorithm = c.LexemByName("EncryptedContentInfo")->FindLexem("ContentEncryptionAlgorithm");
    EXPECT_EQ(algorithm->FindLexem("Algorithm")->GetAsOID(), t.oid);
    const TBytes parameters = algorithm->FindLexem("Parameters")->GetEncodedData();
    // The IV is as long as a cipher block. As an OCTET STRING with a two-byte header the
    // parameters take 10 bytes for 3DES and 18 for AES.
    const size_t block = t.algorithm == saTripleDES_cbc ? 8 : 16;
    ASSERT_EQ(parameters.size(), block + 2);
    EXPECT_EQ(parameters[0], 0x04);
    EXPECT_EQ(parameters[1], block);
  }
}

TEST(ScCMSEnvelopedOpenSsl, VersionsOpenSslReads) {
  auto rsa = Cert("rsa", true);
  auto rsa2 = Cert("rsa2");
  // The entry comes from a message of its own and wraps a different content key. That does no harm
  // here, because only its presence counts for the version and openssl decrypts with the RSA
  // entry.
  const TBytes pwri =
      RecipientInfoElements(OpenSslEncrypt(Bytes("x"), "-outform DER -aes128 -pwri_password secret"))[0];
  struct TCase {
    const char* name;
    int version;
  };
  // The version follows from the parts of the message: 3 as soon as there is a password entry,
  // otherwise 2 with certificates or a recipient named by key identifier, and 0 if there is none
  // of these.
  for (const TCase& t : {TCase{"issuer", 0}, TCase{"certificates", 2}, TCase{"key identifier", 2},
                         TCase{"password", 3}}) {
    SCOPED_TRACE(t.name);
    const std::string name = t.name;
    TScCMSEnvelopedData message;
    message.Init(Bytes("versions"), saAES256_cbc);
    if (name == "certificates") message.Certificates().Add(rsa2.get());
    if (name == "password") {
      auto entry = std::make_unique<TScCMSPasswordRecipientInfo>();
      TScASN1Compiler c;
      // An entry is decoded from a node of a message, so a message is made up around the element.
      // Its cipher OID 1.2.3 and empty content are never used.
      ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, BuildEnveloped(3, {pwri}, EncryptedContentInfo("1.2.3", {}, {}))));
      entry->Decode(c.LexemByName("RecipientInfos")->GetItem(0));
      message.RecipientInfos().Add(std::move(entry));
    }
    TScCMSRecipient recipient(name == "key identifier" ? sitSubjectKeyIdentifier : sitIssuerAndSerialNumber,
                              rsa.get());
    message.Encrypt(&recipient);
    const TBytes out = message.Encode();
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(asn1_ENVELOPED_DATA_DESC, out));
    EXPECT_EQ(c.LexemByName("Version")->GetAsInteger(), t.version);
    EXPECT_EQ(OpenSslDecrypt(out, "DER", "rsa"), "versions");
    if (name == "certificates") {
      TScCMSEnvelopedData back;
      back.Decode(out);
      ASSERT_EQ(back.Certificates().GetCount(), 1);
      EXPECT_EQ(back.Certificates().GetCertificate(0)->GetSerialNumber(), rsa2->GetSerialNumber());
      // The certificate in the list belongs to rsa2, so it is taken out before message is
      // destroyed at the end of this round.
      message.ClearCertificates();
    }
  }
}

TEST(ScCMSEnvelopedOpenSsl, OursDecryptsOpenSsls) {
  auto rsa = Cert("rsa", true);
  // 777 is a multiple of neither block size, so the padding fills a partial block. With 8-byte and
  // with 16-byte blocks the ciphertext has 784 bytes.
  const TBytes content = Counting(777);
  const std::string rsaPem = FixtureFile("rsa.pem");
  const std::string cases[] = {
      "-aes256 -outform DER " + rsaPem,
      "-aes128 -outform PEM " + rsaPem,
      "-des3 -outform DER " + rsaPem,
      "-des3 -outform PEM " + rsaPem,
      "-aes192 -outform DER " + FixtureFile("ec.pem") + " " + rsaPem,
      "-aes256 -outform DER -pwri_password secret " + rsaPem,
  };
  for (const std::string& options : cases) {
    SCOPED_TRACE(options);
    const TBytes message = OpenSslEncrypt(content, options);
    TScCMSEnvelopedData data;
    data.Decode(Unwrap(message));
    // The last two cases also have a recipient that this certificate cannot serve, so Decrypt has
    // to pick the matching entry from the list.
    EXPECT_EQ(data.Decrypt(rsa.get()), content);
  }
}

// What openssl can write and the library does not handle is named as not supported, not taken
// for a broken message or a wrong key.
TEST(ScCMSEnvelopedOpenSsl, UnsupportedAlgorithmsOfOpenSslAreNamed) {
  auto rsa = Cert("rsa", true);
  const std::string rsaPem = FixtureFile("rsa.pem");
  struct TCase {
    std::string options;
    std::string error;
  } cases[] = {
      {"-aes-256-gcm -outform DER " + rsaPem,
       "This CMS algorithm is not supported: authenticated enveloped data (AES-GCM, AES-CCM)"},
      {"-aes256 -outform DER -recip " + rsaPem + " -keyopt rsa_padding_mode:oaep",
       "This CMS algorithm is not supported: RSAES-OAEP key transport"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.options);
    const TBytes message = OpenSslEncrypt(Counting(100), t.options);
    TScCMSEnvelopedData data;
    // Decode and Decrypt are in one lambda, so the test does not fix which of the two steps
    // raises, only that the error names the algorithm.
    ExpectError<EScError>(
        [&] {
          data.Decode(Unwrap(message));
          data.Decrypt(rsa.get());
        },
        t.error);
  }
}

// ---- Rules of the message ---------------------------------------------------------------------

TEST(ScCMSEnvelopedData, EncryptionRules) {
  auto rsa = Cert("rsa", true);
  // 3DES pads 16 bytes with a whole block, 17 bytes to the same length.
  for (size_t n : {16u, 17u}) {
    TScCMSEnvelopedData message;
    message.Init(Counting(n), saTripleDES_cbc);
    TScCMSRecipient recipient(rsa.get());
    message.Encrypt(&recipient);
    EXPECT_EQ(message.ContentKey().size(), 24u);
    EXPECT_EQ(message.ContentIV().size(), 8u);
    TScCMSEnvelopedData back;
    back.Decode(message.Encode());
    // After decoding, the content is still the ciphertext: 16 + 8 and 17 + 7 bytes of padding both
    // make 24.
    EXPECT_EQ(back.ContentInfo().Content().size(), 24u);
    EXPECT_EQ(back.Decrypt(rsa.get()), Counting(n));
  }

  TScCMSEnvelopedData message;
  message.Init(Bytes("rules"), saAES128_cbc);
  TScCMSRecipient byIssuer(rsa.get());
  message.Encrypt(&byIssuer);
  const TBytes key = message.ContentKey();
  // Encrypting again for a recipient already in the list adds no second entry. The same
  // certificate named by key identifier counts as another recipient and gets one.
  message.Encrypt(&byIssuer);
  EXPECT_EQ(message.RecipientInfos().GetCount(), 1);
  TScCMSRecipient byKey(sitSubjectKeyIdentifier, rsa.get());
  message.Encrypt(&byKey);
  EXPECT_EQ(message.RecipientInfos().GetCount(), 2);
  // All entries have to carry the same content key, as there is only one ciphertext, so a later
  // Encrypt must not choose a new key.
  EXPECT_EQ(message.ContentKey(), key);

  auto small = Cert("rsa512");
  TScCMSRecipient smallRecipient(small.get());
  ExpectError<EScError>([&] { message.Encrypt(&smallRecipient); },
                        "The message should not be encrypted because the certificate key length should be at least "
                        "1024 bits");
  auto ec = Cert("ec");
  TScCMSRecipient ecRecipient(ec.get());
  ExpectError<EScError>([&] { message.Encrypt(&ecRecipient); }, "EC keys cannot encrypt data");
  // The two refused recipients left nothing behind in the list, so the message can still be
  // encoded.
  EXPECT_EQ(message.RecipientInfos().GetCount(), 2);
  ExpectError<EScError>([&] { message.Encrypt(nullptr); }, "Invalid input arguments");
  TScCMSRecipient none;
  ExpectError<EScError>([&] { message.Encrypt(&none); }, "Invalid input arguments");

  TMemoryStream out;
  message.EncodeToStream(&out);
  // Encoding to a stream ends the use of the content key: it is cleared, and the next encoding
  // asks for a new Encrypt first.
  EXPECT_TRUE(message.ContentKey().empty());
  ExpectError<EScError>([&] { message.EncodeToStream(&out); }, "Data must be encrypted before encoding");
  ExpectError<EScError>([&] { message.Init(Bytes("x"), saAES128_ctr); }, "This cipher algorithm is not supported");
  ExpectError<EScError>([&] { message.Init(static_cast<TStream*>(nullptr), saAES128_cbc); },
                        "Invalid input arguments");

  TScCMSEnvelopedData back;
  back.Decode(StreamBytes(out));
  // This certificate comes with its private key but has no entry in the message, so the error is
  // about the missing recipient and not about the key.
  auto rsa2 = Cert("rsa2", true);
  ExpectError<EScError>([&] { back.Decrypt(rsa2.get()); },
                        "Recipient Info matching the specified certificate not found in the Recipient Infos list");
  // Without the second argument Cert gives a certificate with no private key. It matches an entry,
  // and the error has to say that the key is the problem.
  auto publicOnly = Cert("rsa");
  ExpectError<EScError>([&] { back.Decrypt(publicOnly.get()); },
                        "The data can not be decrypted by a non private key");
  EXPECT_EQ(Text(back.Decrypt(rsa.get())), "rules");

  // Other messages are refused.
  TScCMSSignerInfo signer(rsa.get());
  TScCMSSignedData signedData;
  signedData.SetContent(Bytes("signed"));
  signedData.Sign(&signer);
  // A well-formed message of another content type gets an error of its own, apart from bytes that
  // are no message and from empty input.
  ExpectError<EScError>([&] { back.Decode(signedData.Encode(true)); }, "Data type is not enveloped data type");
  ExpectError<EScError>([&] { back.Decode(Bytes("not a message at all")); }, "Wrong data format");
  ExpectError<EScError>([&] { back.Decode(TBytes()); }, "Invalid input arguments");
}

TEST(ScCMSEnvelopedData, PaddingAndIV) {
  auto rsa = Cert("rsa", true);
  struct TCase {
    const char* name;
    std::string lastBlock;  // hex of the last 16 plaintext bytes
    std::string expected;   // empty: the error below
  };
  const std::string data15 = "414243444546474849404142434445";
  // The last byte K must be 1 to 16, and the last K bytes must all equal K. So 00 and 11 (17) are
  // out of range, and the ending 03 02 03 fails because its middle byte is not 03. Sixteen bytes
  // of 10 are valid and leave nothing of the block.
  const TCase cases[] = {
      {"good", data15 + "01", "ABCDEFGHI@ABCDE"},
      {"whole block", "10101010101010101010101010101010", ""},
      {"K = 0", data15 + "00", "!"},
      {"K above the block", data15 + "11", "!"},
      {"unequal bytes", "4142434445464748494041424303" "0203", "!"},
  };
  // The key, IV and entry do not depend on the padding, so one set serves all the cases.
  const TKnownKey known = KnownKey(rsa.get(), saAES128_cbc);
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    // The 32 characters are hex digits: they give 16 bytes of 0x33, the character "3", as a first
    // block. Even where the last block is all padding, some text is left to compare.
    const TBytes plaintext = FromHex(std::string(32, '3') + t.lastBlock);
    const TBytes ciphertext = PythonCBC("aes", known.key, known.iv, plaintext);
    const TBytes der =
        BuildEnveloped(0, {known.ktri}, EncryptedContentInfo("2.16.840.1.101.3.4.1.2", IVParameters(known.iv), ciphertext));
    TScCMSEnvelopedData message;
    message.Decode(der);
    // An expected text of "!" marks the cases in which Decrypt must raise. An empty one means that
    // the last block adds nothing to the content.
    if (t.expected == "!") {
      ExpectError<EScError>([&] { message.Decrypt(rsa.get()); }, "Invalid PKCS1 padding, data is corrupt");
      // Decrypting into a stream is a second way through the code and has to report bad padding
      // just the same.
      TMemoryStream out;
      ExpectError<EScError>([&] { message.Decrypt(rsa.get(), &out); }, "Invalid PKCS1 padding, data is corrupt");
    } else {
      EXPECT_EQ(Text(message.Decrypt(rsa.get())), std::string(16, '3') + t.expected);
    }
  }
  // 3DES the same way, and without IV parameters.
  const TKnownKey des = KnownKey(rsa.get(), saTripleDES_cbc);
  // "ABCDEFGH" fills one 8-byte block, so the padding is a whole second block of eight bytes 08.
  const TBytes ciphertext = PythonCBC("des", des.key, des.iv, FromHex("41424344454647480808080808080808"));
  TScCMSEnvelopedData message;
  message.Decode(BuildEnveloped(0, {des.ktri}, EncryptedContentInfo("1.2.840.113549.3.7", IVParameters(des.iv), ciphertext)));
  EXPECT_EQ(Text(message.Decrypt(rsa.get())), "ABCDEFGH");
  message.Decode(BuildEnveloped(0, {des.ktri}, EncryptedContentInfo("1.2.840.113549.3.7", {}, ciphertext)));
  // The message without an IV can still be decoded; the missing parameters are noticed only when
  // they are needed to decrypt.
  ExpectError<EScError>([&] { message.Decrypt(rsa.get()); }, "Wrong data format");

  // A content key that does not decrypt goes on as a random key, as any wrong key would:
  // the content is a padding error, or, when the random key happens to leave valid padding
  // (about one time in 255), bytes that are not the content (which is empty here).
  TBytes broken = known.ktri;
  // The encrypted key is the last field of the entry, so a byte five from the end lies in it and
  // the structure stays readable.
  broken[broken.size() - 5] ^= 0x55;
  message.Decode(BuildEnveloped(0, {broken}, EncryptedContentInfo("2.16.840.1.101.3.4.1.2", IVParameters(known.iv),
                                                                   PythonCBC("aes", known.key, known.iv, TBytes(16, 16)))));
  for (int attempt = 0; attempt < 4; ++attempt) {
    try {
      EXPECT_FALSE(message.Decrypt(rsa.get()).empty()) << "the wrong key gave the right content";
    } catch (const EScError& e) {
      EXPECT_EQ(e.Message(), "Invalid PKCS1 padding, data is corrupt");
    }
  }
}

// Mutated messages with every recipient-info kind are read, their entries written again and
// decrypted; only library errors may come out (in a child process, so that a memory fault
// under the sanitizers fails this test alone).
TEST(ScCMSEnvelopedFuzz, MutatedMessages) {
  auto rsa = Cert("rsa", true);
  const std::string rsaPem = FixtureFile("rsa.pem");
  std::vector<TBytes> seeds = {
      OpenSslEncrypt(Bytes("fuzz"), "-outform DER -aes128 " + rsaPem + " " + FixtureFile("ec.pem")),
      OpenSslEncrypt(Bytes("fuzz"), "-outform DER -des3 -secretkey 000102030405060708090a0b0c0d0e0f "
                                    "-secretkeyid 0a0b " + rsaPem),
      OpenSslEncrypt(Bytes("fuzz"), "-outform DER -aes256 -pwri_password secret " + rsaPem),
  };
  auto rsa2 = Cert("rsa2");
  // The fourth seed covers what the openssl ones lack: a certificate in the message and a
  // recipient named by key identifier.
  TScCMSEnvelopedData ours;
  ours.Init(Counting(100), saAES192_cbc);
  ours.Certificates().Add(rsa2.get());
  TScCMSRecipient recipient(sitSubjectKeyIdentifier, rsa.get());
  ours.Encrypt(&recipient);
  seeds.push_back(ours.Encode());
  ours.ClearCertificates();
  EXPECT_EQ(sctest::InChild([&] {
              // A fixed seed gives the same mutations in each run, so a failure can be repeated.
              // 40 rounds over 4 seeds make 160 messages.
              std::mt19937 random(29);
              for (int round = 0; round < 40; ++round) {
                for (const TBytes& seed : seeds) {
                  // Mutate edits in place, so it gets a copy; otherwise the edits would pile up
                  // until the seed was no longer close to a message.
                  TBytes der = seed;
                  sctest::Mutate(der, random);
                  TScCMSEnvelopedData message;
                  try {
                    message.Decode(der);
                  } catch (const Exception&) {
                    // A message that cannot be decoded has no entries to go through.
                    continue;
                  }
                  for (int i = 0; i < message.RecipientInfos().GetCount(); ++i) {
                    // Each entry has its own try, so one that cannot be written does not keep the
                    // following ones from being tested.
                    try {
                      message.RecipientInfos().GetRecipientInfo(i)->Clone();
                      message.RecipientInfos().GetRecipientInfo(i)->Encode();
                    } catch (const Exception&) {
                    }
                  }
                  try {
                    // The result does not matter. A library error is caught here; any other
                    // exception would end the child with "exit 3" and a memory fault with a
                    // signal, and both fail the comparison with "exit 0".
                    message.Decrypt(rsa.get());
                  } catch (const Exception&) {
                  }
                }
              }
            }),
            "exit 0");
}

// ---- Streams ----------------------------------------------------------------------------------

TEST(ScCMSEnvelopedData, DecryptIntoTheStreamItWasReadFrom) {
  auto rsa = Cert("rsa", true);
  const TBytes content = Counting(200000);
  TMemoryStream source;
  source.WriteBuffer("skip", 4);
  source.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  // The content starts at the current position, so the four bytes before it must not turn up in
  // what openssl decrypts.
  source.SetPosition(4);
  TScCMSEnvelopedData fromStream;
  fromStream.Init(&source, saAES256_cbc);
  TScCMSRecipient recipient(rsa.get());
  fromStream.Encrypt(&recipient);
  fromStream.SetMessageEncoding(cePEM);
  const TBytes pem = fromStream.Encode();
  EXPECT_EQ(OpenSslDecrypt(pem, "PEM", "rsa"), Text(content));

  const TBytes der = Unwrap(pem);
  // The streamed result decrypts in memory the same.
  TScCMSEnvelopedData inMemory;
  inMemory.Decode(der);
  EXPECT_EQ(inMemory.Decrypt(rsa.get()), content);

  TMemoryStream stream;
  stream.WriteBuffer("HEAD", 4);
  stream.WriteBuffer(der.data(), static_cast<int64_t>(der.size()));
  stream.SetPosition(4);
  TScCMSEnvelopedData back;
  back.DecodeStream(&stream);
  // Decoding from a stream leaves the ciphertext where it is and only refers to it, so the stream
  // has to live until Decrypt is done, and Content() is empty.
  EXPECT_EQ(back.ContentInfo().ContentStream().Stream(), &stream);
  EXPECT_TRUE(back.ContentInfo().Content().empty());
  // Sets where the output goes: the plaintext is written over the message from here on, while the
  // bytes of "HEAD" stay.
  stream.SetPosition(4);
  back.Decrypt(rsa.get(), &stream);
  TBytes expected = Bytes("HEAD");
  expected.insert(expected.end(), content.begin(), content.end());
  // 200000 is a multiple of 16, so the ciphertext had 200016 bytes and the message was longer than
  // its content. Equality shows that the stream was also cut off behind the plaintext.
  EXPECT_EQ(StreamBytes(stream), expected);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST(ScCMSEnvelopedData, LargeContentInBoundedMemory) {
  constexpr int64_t kSize = 50 * 1000 * 1000;
  const std::string contentFile = FixtureFile("large-plain.bin");
  RunOk("head -c " + std::to_string(kSize) + " /dev/urandom > " + contentFile);
  auto rsa = Cert("rsa", true);
  // Taken after the key is loaded and the content file is made, so the difference at the end
  // covers encrypting, unwrapping and decrypting only.
  const int64_t before = PeakKilobytes();
  {
    TFileStream content(AnsiString(contentFile), fmOpenRead);
    TScCMSEnvelopedData message;
    message.SetMessageEncoding(cePEM);
    message.Init(&content, saAES128_cbc);
    TScCMSRecipient recipient(rsa.get());
    message.Encrypt(&recipient);
    // The file streams of this block are closed at its end, so the message is completely written
    // before the next block opens it.
    TFileStream out(AnsiString(FixtureFile("large-enc.pem")), fmCreate);
    message.EncodeToStream(&out);
  }
  {
    TFileStream pem(AnsiString(FixtureFile("large-enc.pem")), fmOpenRead);
    TFileStream der(AnsiString(FixtureFile("large-enc.der")), fmCreate);
    EXPECT_EQ(TScCMSData::UnwrapStream(&pem, &der), cePEM);
    // UnwrapStream leaves the position behind the DER it wrote, and decoding starts at the current
    // position.
    der.SetPosition(0);
    TScCMSEnvelopedData back;
    back.DecodeStream(&der);
    // Padding always adds 1 to 16 bytes. 50,000,000 is a multiple of 16, so a whole block is added
    // and the count is 50,000,016.
    EXPECT_EQ(back.ContentInfo().ContentStream().Count(), kSize + 16 - kSize % 16);
    TFileStream plain(AnsiString(FixtureFile("large-dec.bin")), fmCreate);
    back.Decrypt(rsa.get(), &plain);
  }
  // The limit of 16 MB is far below the 50 MB of content, so a step that held the whole content in
  // memory would exceed it.
  EXPECT_LT(PeakKilobytes() - before, 16 * 1024) << "kilobytes of peak growth";
  RunOk("cmp " + contentFile + " " + FixtureFile("large-dec.bin"));
  // The status of a pipe is that of its last command, here cmp. If openssl fails, its output is
  // too short and cmp reports the difference.
  RunOk("openssl cms -decrypt -binary -inform PEM -in " + FixtureFile("large-enc.pem") + " -recip " +
        FixtureFile("rsa.pem") + " -inkey " + FixtureFile("rsa.key") + " | cmp - " + contentFile);
}

}  // namespace
}  // namespace kestro

// CMS identifiers, attributes, transfer forms, signer infos and SignedData, checked against
// `openssl cms` both ways with certificates made by cms-fixtures.sh.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/ExpectError.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScTestUtils.h"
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

// Name prefix of the certificates a message owns. One test below gives a certificate this prefix
// plus a number so that ClearCertificates frees it, and others expect the names of copied and
// decoded certificates to be the prefix plus "1". It has to stay equal to the prefix the library
// writes, or those checks fail.
constexpr char kMarker[] = "{84A2AFA4-B460-41EB-8DC4-9E270B9AAF62}";

using cmstest::Cert;
using cmstest::Counting;
using cmstest::PeakKilobytes;
using cmstest::FixtureFile;
using cmstest::Text;

// Python's base64 module over the bytes: "b64" gives one line, "mime" 76-column lines.
std::string PythonBase64(const TBytes& data, const std::string& how) {
  // Each call overwrites the same input file, so a result must be taken before the next call; the
  // callers here run one after another.
  const std::string input = FixtureFile("py-in.bin");
  WriteFile(input, data);
  const std::string code = how == "mime"
                               ? "import base64,sys;sys.stdout.write(base64.encodebytes(open(sys.argv[1],'rb').read()).decode())"
                               : "import base64,sys;sys.stdout.write(base64.b64encode(open(sys.argv[1],'rb').read()).decode())";
  // The script is wrapped in double quotes for the shell, so the Python text above may use only
  // single quotes for its own strings.
  return sctest::Run("/usr/bin/python3 -c \"" + code + "\" " + input);
}

// The reference PEM body: Base64 in lines of 64 characters, each ended by LF.
std::string ReferenceBody(const TBytes& der) {
  const std::string flat = PythonBase64(der, "b64");
  std::string out;
  // substr stops at the end of the text, so the last line may be short: 49 bytes give 68
  // characters, cut into a line of 64 and one of 4. Empty input gives an empty body without a line
  // end.
  for (size_t at = 0; at < flat.size(); at += 64) out += flat.substr(at, 64) + "\n";
  return out;
}

// Gives UnwrapBytes the same signature as the stream helper below, so a test can run one table
// through both by function pointer.
TBytes Unwrap(const TBytes& message, TScCMSEncoding& encoding) { return TScCMSData::UnwrapBytes(message, encoding); }

// Runs the message through UnwrapStream and answers the same result as the byte version. DER needs
// no unwrapping, and the stream call then writes nothing and leaves the source at its start, so
// the helper checks both and hands back the message itself.
TBytes UnwrapViaStream(const TBytes& message, TScCMSEncoding& encoding) {
  TMemoryStream source, destination;
  source.WriteBuffer(message.data(), static_cast<int64_t>(message.size()));
  source.SetPosition(0);
  encoding = TScCMSData::UnwrapStream(&source, &destination);
  if (encoding == ceDER) {
    EXPECT_EQ(source.GetPosition(), 0);
    EXPECT_EQ(destination.GetSize(), 0);
    return message;
  }
  return StreamBytes(destination);
}

// Runs openssl cms -verify over a message file; answers its output (the data).
std::string OpenSslVerify(const std::string& message, const std::string& inform, const std::string& content) {
  // The fixture CA is the trust anchor, and "-purpose any" keeps openssl from refusing a signer
  // certificate over its permitted uses. "-binary" stops line end translation, so the output can
  // be compared byte for byte with the content.
  std::string command = "openssl cms -verify -CAfile " + FixtureFile("ca.pem") + " -inform " + inform + " -in " +
                        message + " -purpose any -binary";
  if (!content.empty()) command += " -content " + content;
  int status = 0;
  // Standard error is dropped so that openssl's status text cannot mix with the data; a failure
  // still shows through the exit status, reported together with the command.
  std::string out = sctest::Run(command + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// ---- Identifiers ------------------------------------------------------------------------------

TEST(ScCMSIdentifiers, IssuerAndSerialMatchesOnlyItsCertificate) {
  auto rsa = Cert("rsa");
  auto other = Cert("sameissuer");
  TScCMSSubjectIdentifier id;
  id.InitFromCertificate(rsa.get());
  EXPECT_EQ(id.SubjectIdentifierType(), sitIssuerAndSerialNumber);
  EXPECT_EQ(id.SerialNumber(), "1000");
  EXPECT_TRUE(id.CheckCertificateMatching(rsa.get()));
  EXPECT_FALSE(id.CheckCertificateMatching(other.get()));

  // The DER reads back into an equal identifier.
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_ISSUER_AND_SERIAL_NUMBER_DESC, id.Encode()));
  EXPECT_EQ(c.LexemByName("SerialNumber")->GetAsString(), "1000");
}

TEST(ScCMSIdentifiers, KeyIdentifiers) {
  auto rsa = Cert("rsa");
  TScCMSSubjectIdentifier id;
  id.SetSubjectIdentifierType(sitSubjectKeyIdentifier);
  // The hex text is put in upper case first, so the match must hold whatever case the
  // certificate's own text uses.
  id.SetSubjectKeyIdentifier(UpperCase(rsa->GetSubjectKeyIdentifier()));
  EXPECT_TRUE(id.CheckCertificateMatching(rsa.get()));

  // This certificate has no subject key identifier, so both identifier types built on one are
  // refused. The call without a type uses issuer and serial number and succeeds, on the same
  // object that has just failed twice.
  auto noski = Cert("noski");
  TScCMSSubjectIdentifier fromNoSki;
  ExpectError<EScError>([&] { fromNoSki.InitFromCertificate(sitSubjectKeyIdentifier, noski.get()); },
                        "The subject key identifier cannot be empty");
  ExpectError<EScError>([&] { fromNoSki.InitFromCertificate(sitKeyIdentifier, noski.get()); },
                        "The subject key identifier cannot be empty");
  fromNoSki.InitFromCertificate(noski.get());
  EXPECT_TRUE(fromNoSki.CheckCertificateMatching(noski.get()));

  TScCMSSubjectIdentifier key;
  key.SetSubjectIdentifierType(sitSubjectKeyIdentifier);
  key.SetSubjectKeyIdentifier("0102");
  // Tag 80 is the context tag [0] put in place of the OCTET STRING tag, followed by length 02 and
  // the two octets.
  EXPECT_EQ(Hex(key.Encode()), "80020102");
  key.SetSubjectKeyIdentifier("0A1B");
  TScCMSSubjectIdentifier lower;
  lower.SetSubjectIdentifierType(sitSubjectKeyIdentifier);
  lower.SetSubjectKeyIdentifier("0a1b");
  EXPECT_TRUE(SameText(key.SubjectKeyIdentifier(), lower.SubjectKeyIdentifier()));

  // rKeyId: no GeneralizedTime without a date, one with.
  TScCMSSubjectIdentifier rkey;
  rkey.SetSubjectIdentifierType(sitKeyIdentifier);
  rkey.SetSubjectKeyIdentifier("0102");
  EXPECT_EQ(Hex(rkey.Encode()), "a0040402" "0102");
  rkey.SetDate(EncodeDate(2030, 1, 2));
  // The outer length grows from 04 to 15 hex, that is 21: four octets for the key identifier, two
  // for the GeneralizedTime header 18 0f, and fifteen for the text "20300102000000Z".
  EXPECT_EQ(Hex(rkey.Encode()), "a0150402" "0102" "180f" + Hex(Bytes("20300102000000Z")));

  TScCMSSubjectIdentifier broken;
  // A value outside the named identifier types must raise an error rather than count as "no
  // match". With the same broken object, a null certificate gives the argument error instead, so
  // the argument is checked before the type.
  broken.SetSubjectIdentifierType(static_cast<TScCMSSubjectIdentifierType>(3));
  ExpectError<Exception>([&] { broken.CheckCertificateMatching(rsa.get()); },
                         "Internal error in TScCMSSubjectIdentifier.CheckCertificateMatching.\r\n"
                         "Invalid FSubjectIdentifierType: 3");
  ExpectError<EScError>([&] { broken.CheckCertificateMatching(nullptr); }, "Invalid input arguments");

  key.SetReadOnly(true);
  ExpectError<EScError>([&] { key.SetSubjectKeyIdentifier("01"); }, "Object is read-only and cannot be changed");
}

TEST(ScCMSIdentifiers, OriginatorRoundTrips) {
  // The OriginatorIdentifierOrKey CHOICE of a key-agreement recipient.
  const auto description = TScASN1Compiler::Compile(
      "CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" "
      "OID, \"AttrValue\" ANY}}}, \"SerialNumber\" INT}, \"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR, "
      "\"PublicKey\" [1] IMPLICIT SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, "
      "\"PublicKey\" BIT}}");
  auto rsa = Cert("rsa");
  TScCMSOriginatorIdentifierOrKey byCertificate;
  byCertificate.InitFromCertificate(rsa.get());
  // The public key form cannot be taken from a certificate through this call, so the second object
  // below is filled field by field.
  ExpectError<EScError>([&] { byCertificate.InitFromCertificate(oitPublicKeyInfo, rsa.get()); },
                        "Invalid input arguments");
  TScCMSOriginatorIdentifierOrKey byKey;
  byKey.OriginatorType = oitPublicKeyInfo;
  const TScOId ecKey("1.2.840.10045.2.1");
  byKey.Algorithm().SetAlgorithm(&ecKey);
  // The parameters are one complete DER element, here tag 06, length 08 and eight octets, because
  // they go into the algorithm's ANY field as they stand.
  byKey.Algorithm().SetParameters(FromHex("06082a8648ce3d030107"));
  byKey.PublicKey = FromHex("04a1b2c3");
  // One object for each of two branches of the CHOICE. All fields are compared for both, so a
  // field that the chosen branch does not carry must come back just as empty as it was in the
  // original; for instance the key form has no serial number or issuer.
  for (const TScCMSOriginatorIdentifierOrKey* original : {&byCertificate, &byKey}) {
    TScASN1Compiler c;
    ASSERT_TRUE(c.ParseData(*description, original->Encode()));
    TScCMSOriginatorIdentifierOrKey back;
    back.Decode(c.Root());
    EXPECT_EQ(back.OriginatorType, original->OriginatorType);
    EXPECT_EQ(back.SerialNumber, original->SerialNumber);
    EXPECT_TRUE(back.Issuer().IsEqual(&original->Issuer()));
    EXPECT_EQ(back.Algorithm().Algorithm().GetValue(), original->Algorithm().Algorithm().GetValue());
    EXPECT_EQ(back.Algorithm().Parameters(), original->Algorithm().Parameters());
    EXPECT_EQ(back.PublicKey, original->PublicKey);
  }
}

// Encodes the same two attributes as a signed and an unsigned list. The lists may differ only in
// their first byte, A0 or A1, and must keep the order in which the attributes were added instead
// of sorting them as DER does for a SET OF.
TEST(ScCMSAttributes, ListsKeepTheirOrderUnderTheirTags) {
  TScCMSSignedAttributes signedList;
  TScCMSUnsignedAttributes unsignedList;
  for (const char* oid : {"1.2.840.113549.1.9.5", "1.2.840.113549.1.9.3"}) {
    auto attribute = std::make_unique<TScPKCS7Attribute>(oid);
    attribute->AddValue(TBytes{0x01}, TScASN1DataType::dtOctetString);
    // Add takes ownership through a unique_ptr, so one attribute object cannot sit in both lists
    // and an equal second one is made.
    auto copy = std::make_unique<TScPKCS7Attribute>(oid);
    copy->AddValue(TBytes{0x01}, TScASN1DataType::dtOctetString);
    signedList.Add(std::move(attribute));
    unsignedList.Add(std::move(copy));
  }
  const TBytes s = signedList.Encode();
  const TBytes u = unsignedList.Encode();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], 0xA0);
  EXPECT_EQ(u[0], 0xA1);
  EXPECT_EQ(TBytes(s.begin() + 1, s.end()), TBytes(u.begin() + 1, u.end()));
  // Signing time (9.5) first, as listed, though 9.3 sorts lower.
  EXPECT_LT(Hex(s).find("2a864886f70d010905"), Hex(s).find("2a864886f70d010903"));
}

// Checks a list whose encoding is a run of SEQUENCEs with no outer header, and reads it back. An
// attribute with an empty value has just its OID, while one with a value has the element after the
// OID.
TEST(ScCMSAttributes, SMIMECapabilities) {
  TScCMSSMIMEAttributes capabilities;
  capabilities.Add(std::make_unique<TScASN1Attribute>("2.16.840.1.101.3.4.1.42", TBytes(), TScASN1DataType::dtAny));
  capabilities.Add(std::make_unique<TScASN1Attribute>("1.2.840.113549.3.2", TBytes{0x00, 0x80},
                                                      TScASN1DataType::dtInteger));
  const TBytes der = capabilities.Encode();
  // The first entry is 0b, or 11, octets long: an OID header of 2 and 9 octets of OID, with no
  // parameter. The second is 0e, or 14: 10 for the OID and 4 for the INTEGER 02 02 00 80, whose
  // leading zero octet keeps 128 from reading as a negative number.
  EXPECT_EQ(Hex(der), "300b060960864801650304012a" "300e06082a864886f70d030202020080");
  auto back = TScCMSSMIMEAttributes::CreateFromData(der);
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->GetItem(0)->OId().GetValue(), "2.16.840.1.101.3.4.1.42");
  EXPECT_TRUE(back->GetItem(0)->Value().empty());
  EXPECT_EQ(back->GetItem(1)->ValueType(), TScASN1DataType::dtInteger);
  EXPECT_EQ(Hex(back->GetItem(1)->Value()), "0080");
  ExpectError<EScError>([&] { back->Decode(TBytes()); }, "Invalid input arguments");
  // This input is a well-formed OCTET STRING, so it is turned down for its type, unlike the empty
  // input above, which is refused as an argument.
  ExpectError<EScError>([&] { back->Decode(TBytes{0x04, 0x01, 0x00}); }, "Wrong data format");
}

// ---- Content info, certificates and transfer forms ------------------------------------------

TEST(ScCMSContentInfo, BytesOrStreamNeverBoth) {
  TScCMSContentInfo info;
  EXPECT_EQ(info.ContentType().GetValue(), "1.2.840.113549.1.7.1");
  TMemoryStream stream;
  stream.WriteBuffer("0123456789", 10);
  // Content taken from a stream starts at the stream's current position. Of ten bytes, with the
  // position at 4, six count as content, "456789"; the four before them are left out.
  stream.SetPosition(4);
  info.SetContent(Bytes("abc"));
  info.SetContent(&stream);
  EXPECT_TRUE(info.Content().empty());
  EXPECT_EQ(info.ContentStream().Position(), 4);
  EXPECT_EQ(info.ContentStream().Count(), 6);
  EXPECT_EQ(Text(info.GetContent()), "456789");
  const TScOId other("1.2.840.113549.1.9.16.1.4");
  // Setting bytes drops the stream, just as setting the stream dropped the bytes "abc" above, so
  // there is one source of content at a time.
  info.SetContent(&other, Bytes("abc"));
  EXPECT_EQ(info.ContentStream().Stream(), nullptr);
  EXPECT_EQ(Text(info.GetContent()), "abc");
  EXPECT_EQ(info.ContentType().GetValue(), "1.2.840.113549.1.9.16.1.4");
  info.SetReadOnly(true);
  ExpectError<EScError>([&] { info.SetContent(Bytes("x")); }, "Object is read-only and cannot be changed");
  // The comma operator lifts the read-only state first; otherwise the read-only error would come
  // up in place of the one for the null stream.
  ExpectError<EScError>([&] { info.SetReadOnly(false), info.SetContent(static_cast<TStream*>(nullptr)); },
                        "Invalid input arguments");
}

// A message's certificate list can hold certificates of two owners. Clearing it must delete those
// that the message made and merely let go of the caller's, which a unique_ptr here would otherwise
// delete a second time.
TEST(ScCMSData, ClearCertificatesFreesOnlyTheMessagesOwn) {
  auto callers = Cert("rsa");
  TScCMSSignedData message;
  message.Certificates().Add(callers.get());
  // There is no delete for this object in the test: the marker name given below makes it the
  // message's own, and ClearCertificates frees it.
  auto* own = new TScCertificate();
  own->SetRawData(nullptr, TScFreeHandleEvent(), callers->GetRawData());
  own->SetName(std::string(kMarker) + "1");
  message.Certificates().Add(own);
  message.ClearCertificates();
  EXPECT_EQ(message.Certificates().GetCount(), 0);
  // The caller's certificate lives on, outside the list (the sanitizer run sees the own one freed).
  EXPECT_EQ(callers->StorageList(), nullptr);
  EXPECT_EQ(callers->GetSerialNumber(), "1000");
}

TEST(ScCMSData, TransferForms) {
  struct TCase {
    size_t length;
    TScCMSEncoding form;
  };
  // The lengths sit around the 48 bytes that fill one line of 64 characters: 48 and 96 end exactly
  // on a line, 49 and 100 spill into another, and 47 needs one padding character. DER passes
  // through unchanged at any length.
  const TCase cases[] = {{48, cePEM}, {49, cePEM}, {96, cePEM}, {100, ceSMIME}, {47, ceSMIME}, {45, ceDER}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.length);
    const TBytes der = Counting(t.length);
    TScCMSData data;
    data.SetMessageEncoding(t.form);
    TMemoryStream stream;
    data.WriteHeader(&stream);
    // With the last argument true, the remaining bytes are padded and written as well, so nothing
    // is left over and the call answers 0.
    EXPECT_EQ(data.WriteWrapped(der, 0, static_cast<int64_t>(der.size()), &stream, true), 0);
    data.WriteFooter(&stream);
    std::string expected;
    if (t.form == ceDER) expected = Text(der);
    if (t.form == ceSMIME) expected = ReferenceBody(der);
    if (t.form == cePEM) expected = "-----BEGIN CMS-----\n" + ReferenceBody(der) + "-----END CMS-----\n";
    EXPECT_EQ(Text(StreamBytes(stream)), expected);
    // WrapBytes gives the body alone; the BEGIN and END lines come from WriteHeader and
    // WriteFooter, even when the encoding is PEM.
    EXPECT_EQ(Text(data.WrapBytes(der, 0, static_cast<int32_t>(der.size()))),
              t.form == ceDER ? Text(der) : ReferenceBody(der));
  }
  // The exact shapes: one line for 48 bytes, a 64- and a 4-character line for 49.
  TScCMSData data;
  data.SetMessageEncoding(cePEM);
  const std::string one = Text(data.WrapBytes(Counting(48), 0, 48));
  // 48 bytes make 64 characters and one LF, hence 65. The 49th byte adds a second line of two
  // characters, two padding signs and an LF, hence 70.
  EXPECT_EQ(one.size(), 65u);
  const std::string two = Text(data.WrapBytes(Counting(49), 0, 49));
  EXPECT_EQ(two.size(), 70u);
  EXPECT_EQ(two.substr(64), "\n" + two.substr(65, 2) + "==\n");

  // Not last: the bytes after the last whole group are handed back unwritten.
  TMemoryStream piece;
  // Two whole groups of 48 bytes are written as two lines of 65 characters, 130 in all. The answer
  // 4 is the count of bytes not written, which a caller writing in pieces has to put in front of
  // its next piece; padding them here would end the Base64 in the middle of the data.
  EXPECT_EQ(data.WriteWrapped(Counting(100), 0, 100, &piece, false), 4);
  EXPECT_EQ(piece.GetSize(), 130);
}

// Runs each accepted shape and each refused one through both the byte and the stream version, so
// the two must agree on the form found, on the data and on the error text.
TEST(ScCMSData, Unwrapping) {
  const TBytes der = Counting(300);
  const std::string body = ReferenceBody(der);
  // Turns each LF into CR LF, so the same message can be tried with both kinds of line end.
  const auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string mime = PythonBase64(der, "mime");
  struct TCase {
    std::string name;
    std::string message;
    TScCMSEncoding form;
  };
  // Reading is looser than writing: lines of 64 or 76 characters, LF or CR LF, marker lines in
  // either case and a missing last line end are all accepted. The 41-byte entry marks the lower
  // size limit, since 40 bytes are refused in the table further down.
  const TCase cases[] = {
      {"PEM LF", "-----BEGIN CMS-----\n" + body + "-----END CMS-----\n", cePEM},
      {"PEM CR LF", crlf("-----BEGIN CMS-----\n" + body + "-----END CMS-----\n"), cePEM},
      {"PEM lower case, no last line end", "-----begin cms-----\n" + body + "-----end cms-----", cePEM},
      {"PEM 76 columns", "-----BEGIN CMS-----\n" + mime + "-----END CMS-----\n", cePEM},
      {"S/MIME LF", "MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n\n" + body, ceSMIME},
      {"S/MIME CR LF", crlf("MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n\n" + body), ceSMIME},
      {"S/MIME 76 columns", "MIME-Version: 1.0\n\n" + mime, ceSMIME},
      {"DER", Text(der), ceDER},
      {"DER of 41 bytes", Text(Counting(41)), ceDER},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    for (auto* unwrap : {&Unwrap, &UnwrapViaStream}) {
      TScCMSEncoding form = ceDER;
      const TBytes result = unwrap(Bytes(t.message), form);
      EXPECT_EQ(form, t.form);
      EXPECT_EQ(result, t.name == "DER of 41 bytes" ? Counting(41) : der);
    }
  }

  struct TBad {
    std::string name;
    TBytes message;
    std::string error;
  };
  // Each entry breaks one rule: the closing line must match the opening one and be present, the
  // opening line must end with a line break, and S/MIME headers need an empty line and then a
  // body. A message of 40 bytes is too short, whatever it holds.
  const TBad bad[] = {
      {"empty", TBytes(), "Invalid input arguments"},
      {"40 bytes", Counting(40), "Wrong data format"},
      {"other trailer", Bytes("-----BEGIN CMS-----\n" + body + "-----END PKCS7-----\n"), "Wrong data format"},
      {"no trailer", Bytes("-----BEGIN CMS-----\n" + body), "Wrong data format"},
      {"no line end after the header", Bytes("-----BEGIN CMS-----" + body + "-----END CMS-----\n"),
       "Wrong data format"},
      {"headers without an empty line", Bytes("MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n" + body),
       "Wrong data format"},
      {"headers and nothing after", Bytes("MIME-Version: 1.0\nContent-Type: application/pkcs7-mime\n\n"),
       "Wrong data format"},
  };
  for (const TBad& t : bad) {
    SCOPED_TRACE(t.name);
    TScCMSEncoding form;
    ExpectError<EScError>([&] { Unwrap(t.message, form); }, t.error);
    if (!t.message.empty()) ExpectError<EScError>([&] { UnwrapViaStream(t.message, form); }, t.error);
  }
  // Source and destination must be two different streams, and neither check depends on the
  // contents: these streams are empty.
  TMemoryStream same;
  ExpectError<EScError>([&] { TScCMSData::UnwrapStream(&same, &same); }, "Invalid input arguments");
  ExpectError<EScError>([&] { TScCMSData::UnwrapStream(nullptr, &same); }, "Invalid input arguments");
}

// ---- Signer infos ---------------------------------------------------------------------------

TEST(ScCMSSigner, DefaultsAndSignedAttributes) {
  auto rsa = Cert("rsa", true);
  TScCMSSignerInfo signer(rsa.get());
  EXPECT_EQ(signer.DigestAlgorithm().Algorithm().GetValue(), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(signer.SignatureAlgorithm().Algorithm().GetValue(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(Hex(signer.SignatureAlgorithm().Parameters()), "0500");
  // A new signer has no signed attributes yet. Sign puts them into the message's signature, so the
  // checks below read them from there and not from this object.
  EXPECT_EQ(signer.SignedAttributes().GetCount(), 0);

  TScCMSSignedData message;
  message.SetContent(Bytes("abc"));
  message.Sign(&signer);
  TScCMSSignature* signature = message.Signatures().GetSignature(0);
  const TScCMSSignedAttributes& attributes = signature->SignedAttributes();
  ASSERT_EQ(attributes.GetCount(), 3);
  EXPECT_EQ(attributes.GetItem(0)->OId().GetValue(), "1.2.840.113549.1.9.3");
  EXPECT_EQ(signature->GetContentType(), "1.2.840.113549.1.7.1");
  EXPECT_EQ(attributes.GetItem(1)->OId().GetValue(), "1.2.840.113549.1.9.4");
  EXPECT_EQ(Hex(signature->GetMessageDigest()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(attributes.GetItem(2)->OId().GetValue(), "1.2.840.113549.1.9.5");
  // The signing time is kept in UTC, so the local clock is shifted by the time zone bias before
  // comparing. Times are counted in days, so 5.0 / 86400 allows five seconds.
  EXPECT_LT(std::abs(signature->GetSigningTime() - (Now() - GetTimeZoneBias())), 5.0 / 86400);

  // The digest signed is over the attributes as a SET (31); the SignerInfo carries A0.
  TBytes set = attributes.Encode();
  EXPECT_EQ(set[0], 0xA0);
  EXPECT_NE(Hex(signature->Encode()).find(Hex(set)), std::string::npos);
  // Only the tag differs between the two forms. CMS signs the attributes under the SET tag
  // although the message stores them under [0], so changing this byte yields exactly the signed
  // input, and hashing the stored form would give another digest.
  set[0] = 0x31;
  EXPECT_EQ(signature->ComputeDigest(false), FromHex(RunOk("printf '" + Hex(set) +
                                                           "' | xxd -r -p | openssl dgst -sha256 -r | cut -c1-64")));
  EXPECT_TRUE(rsa->VerifyHashSign(signature->ComputeDigest(false), signature->Signature(),
                                  TScHashAlgorithm::haSHA2_256, pmPKCS1));
  // Once made, a signature in a message is locked: changing its hash algorithm would no longer
  // agree with the bytes that were signed.
  ExpectError<EScError>([&] { signature->SetHashAlgorithm(TScHashAlgorithm::haSHA1); },
                        "Object is read-only and cannot be changed");
}

// Covers two rules: the version follows from how the signer is identified, 1 for issuer and serial
// number and 3 for a subject key identifier, and the set of included attributes adds or removes
// attributes as it changes.
TEST(ScCMSSigner, VersionsAndIncludedAttributes) {
  auto rsa = Cert("rsa", true);
  TScCMSSignerInfo signer;
  signer.SetCertificate(rsa.get());
  EXPECT_EQ(signer.GetVersion(), 1);
  TScCMSSubjectIdentifier ski;
  ski.InitFromCertificate(sitSubjectKeyIdentifier, rsa.get());
  signer.SetSid(&ski);
  EXPECT_EQ(signer.GetVersion(), 3);
  // SetSid accepts this type without an error; the refusal comes when the version is worked out,
  // because a CMS signer is named by issuer and serial number or by subject key identifier.
  ski.SetSubjectIdentifierType(sitKeyIdentifier);
  signer.SetSid(&ski);
  ExpectError<EScError>([&] { signer.GetVersion(); }, "Invalid identifier type");

  TScCMSSignerInfo info;
  info.SetIncludedAttributes({ciaContentType, ciaMessageDigest});
  // Setting a time adds the attribute even though the set above leaves it out. Assigning a set
  // without the signing time then removes it, and assigning one with it brings a time back without
  // another call to SetSigningTime.
  info.SetSigningTime(EncodeDate(2030, 5, 6));
  EXPECT_NE(info.FindSignedAttribute("1.2.840.113549.1.9.5"), nullptr);
  info.SetIncludedAttributes({ciaContentType});
  EXPECT_EQ(info.FindSignedAttribute("1.2.840.113549.1.9.5"), nullptr);
  info.SetIncludedAttributes({ciaContentType, ciaSigningTime});
  EXPECT_GT(info.GetSigningTime(), EncodeDate(2020, 1, 1));
  // From 2050 on the signing time is a GeneralizedTime.
  info.SetSigningTime(EncodeDate(2051, 1, 1) + EncodeTime(10, 20, 30, 0));
  // UTCTime has a two-digit year that covers 1950 to 2049, so 2051 can be written only in the
  // longer form. The time has whole seconds, which is why it reads back exactly equal.
  EXPECT_EQ(info.FindSignedAttribute("1.2.840.113549.1.9.5")->GetValue(0)->ValueType(),
            TScASN1DataType::dtGeneralizedTime);
  EXPECT_EQ(info.GetSigningTime(), EncodeDate(2051, 1, 1) + EncodeTime(10, 20, 30, 0));
}

TEST(ScCMSSigner, KeysAndAlgorithms) {
  auto small = Cert("rsa512", true);
  TScCMSSignerInfo smallSigner(small.get());
  TScCMSSignedData message;
  message.SetContent(Bytes("abc"));
  ExpectError<EScError>([&] { message.Sign(&smallSigner); },
                        "The message should not be encrypted because the certificate key length should be at "
                        "least 1024 bits");
  // A refused signer leaves nothing behind, so the same message can go on to be signed with the EC
  // key.
  EXPECT_EQ(message.Signatures().GetCount(), 0);

  auto ec = Cert("ec", true);
  TScCMSSignerInfo ecSigner(ec.get());
  message.Sign(&ecSigner);
  // The rsaEncryption default is replaced by the key's own identifier.
  EXPECT_EQ(message.Signatures().GetSignature(0)->SignatureAlgorithm().Algorithm().GetValue(), "1.2.840.10045.4.3.2");
  // ECDSA identifiers are written without parameters, whereas the RSA one in the earlier test has
  // an explicit NULL, 05 00.
  EXPECT_TRUE(message.Signatures().GetSignature(0)->SignatureAlgorithm().Parameters().empty());

  // RSASSA-PSS without parameters writes the key's.
  auto rsa = Cert("rsa", true);
  // The parameters are set on the certificate's key and not on the signer, whose algorithm carries
  // none of its own; the encoded signature must show that they were taken from the key. The salt
  // of 32 bytes is as long as a SHA-256 digest.
  TScPSSParams& pss = rsa->GetKey()->PSSParams();
  pss.HashAlgorithm = TScHashAlgorithm::haSHA2_256;
  pss.MGF1HashAlgorithm = TScHashAlgorithm::haSHA2_256;
  pss.SaltLength = 32;
  TScCMSSignerInfo pssSigner(rsa.get());
  pssSigner.SetSignatureAlgorithmKind(sgRSASSA_PSS);
  // The content is set again before the next signer, since the check below needs the PSS signature
  // at index 0, where the EC signature was until now.
  message.SetContent(Bytes("abc"));
  message.Sign(&pssSigner);
  TBytes expected;
  TScPSSParamsCodec::Encode(pss, expected);
  ASSERT_FALSE(expected.empty());
  // Searching for the OID and the parameters as one string proves that they stand side by side in
  // the same algorithm identifier, not merely somewhere in the signature.
  EXPECT_NE(Hex(message.Signatures().GetSignature(0)->Encode()).find("06092a864886f70d01010a" + Hex(expected)),
            std::string::npos);
}

// Ed25519 signs the attribute SET itself (or the content when there are no attributes), with
// SHA-512 as the message digest, not a digest of them.
TEST(ScCMSSigner, Ed25519SignsTheSignedBytesThemselves) {
  const TBytes content = Bytes("Signed with Ed25519.");
  for (const bool attributes : {true, false}) {
    SCOPED_TRACE(attributes ? "with attributes" : "without attributes");
    auto ed = Cert("ed", true);
    TScCMSSignerInfo signer(ed.get());
    if (!attributes) signer.SetIncludedAttributes({});
    TScCMSSignedData message;
    message.SetContent(content);
    message.Sign(&signer);
    const TScCMSSignature* signature = message.Signatures().GetSignature(0);
    EXPECT_EQ(signature->SignatureAlgorithm().Algorithm().GetValue(), "1.3.101.112");
    // The expected signed input is the content or, with attributes, their encoding under the SET
    // tag. It goes to the key with haNone, so that the check covers the bytes themselves and no
    // digest of them.
    TBytes signedBytes = content;
    if (attributes) {
      EXPECT_EQ(signature->GetHashAlgorithm(), TScHashAlgorithm::haSHA2_512);
      signedBytes = signature->SignedAttributes().Encode();
      signedBytes[0] = 0x31;
    }
    EXPECT_TRUE(ed->GetKey()->VerifySign(signedBytes, signature->Signature(), TScHashAlgorithm::haNone, pmPKCS1));

    TScCMSSignedData back;
    back.Decode(message.Encode(true));
    // Verifying needs just the public key, so a certificate loaded without its private key is used
    // on the decoded message.
    auto publicOnly = Cert("ed");
    back.Verify(publicOnly.get());
    // Flipping one bit of the content must change the signature in both modes: directly without
    // attributes, and through the message digest attribute with them.
    TBytes tampered = content;
    tampered[0] ^= 1;
    TScCMSSignedData other;
    other.SetContent(tampered);
    TScCMSSignerInfo otherSigner(ed.get());
    if (!attributes) otherSigner.SetIncludedAttributes({});
    other.Sign(&otherSigner);
    EXPECT_NE(other.Signatures().GetSignature(0)->Signature(), signature->Signature());
  }
}

// ---- Against openssl ------------------------------------------------------------------------

TEST(ScCMSOpenSsl, OpenSslVerifiesOurs) {
  const TBytes content = Bytes("The content that is signed.\n");
  const std::string contentFile = FixtureFile("content.txt");
  WriteFile(contentFile, content);
  struct TCase {
    std::string signer;
    bool pss;
    TScCMSEncoding form;
    bool detached;
    bool attributes = true;
  };
  // The rows mix RSA, RSA-PSS and EC with PEM and DER and with attached and detached content. The
  // last two turn the attributes off; the others rely on the default of true.
  const TCase cases[] = {
      {"rsa", false, cePEM, false}, {"rsa", false, ceDER, true},  {"rsa", true, cePEM, true},
      {"rsa", true, ceDER, false},  {"ec", false, cePEM, false},  {"ec", false, ceDER, true},
      {"rsa", false, ceDER, false, false}, {"ec", false, cePEM, true, false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.signer + (t.pss ? " PSS " : " ") + (t.form == cePEM ? "PEM" : "DER") +
                 (t.detached ? " detached" : "") + (t.attributes ? "" : " without attributes"));
    auto certificate = Cert(t.signer, true);
    TScCMSSignerInfo signer(certificate.get());
    if (!t.attributes) signer.SetIncludedAttributes({});
    if (t.pss) {
      TScPSSParams& pss = certificate->GetKey()->PSSParams();
      pss.HashAlgorithm = pss.MGF1HashAlgorithm = TScHashAlgorithm::haSHA2_256;
      pss.SaltLength = 32;
      signer.SetSignatureAlgorithmKind(saRSA_PSS_Encryption);
    }
    TScCMSSignedData message;
    message.SetMessageEncoding(t.form);
    message.SetContent(content);
    message.Sign(&signer);
    // The signature kind is compared for RSA alone, where the same key can sign in two ways and
    // the message must record which one was used.
    if (t.signer == "rsa") {
      EXPECT_EQ(message.Signatures().GetSignature(0)->GetSignatureAlgorithmKind(),
                t.pss ? saRSA_PSS_Encryption : saRSA_Encryption);
    }
    // Without attributes the content itself is signed and no empty [0] list is written.
    if (!t.attributes) {
      EXPECT_EQ(message.Signatures().GetSignature(0)->SignedAttributes().GetCount(), 0);
      TScASN1Compiler c;
      ASSERT_TRUE(c.ParseData(asn1_SIGNER_INFO_DESC, message.Signatures().GetSignature(0)->Encode()));
      EXPECT_TRUE(c.LexemByName("SignedAttrs")->GetIsNull());
    }
    const std::string file = FixtureFile("ours.msg");
    // For a detached message, Encode leaves the content out and openssl reads it from the content
    // file instead. In both cases openssl prints the content it verified, so one comparison serves
    // all rows.
    WriteFile(file, message.Encode(!t.detached));
    EXPECT_EQ(OpenSslVerify(file, t.form == cePEM ? "PEM" : "DER", t.detached ? contentFile : ""), Text(content));
  }
}

// Certificates of a message need no name: unnamed ones (a signer and another certificate
// of the chain) join one message, which openssl verifies and whose certificates it lists.
// The default signer names rsaEncryption, a signature kind of its own.
TEST(ScCMSOpenSsl, UnnamedCertificatesAndTheDefaultSignatureKind) {
  const TBytes content = Bytes("Two certificates without names.\n");
  auto signerCertificate = Cert("rsa", true);
  signerCertificate->SetName("");
  TScCMSSignerInfo signer(signerCertificate.get());
  EXPECT_EQ(signer.GetSignatureAlgorithmKind(), saRSA_Encryption);
  // The caller keeps its certificates: they outlive the message.
  std::unique_ptr<TScCertificate> other = Cert("ec");
  other->SetName("");
  std::unique_ptr<TScCertificate> third = Cert("ca");
  third->SetName("");
  TScCMSSignedData message;
  message.SetMessageEncoding(ceDER);
  message.SetContent(content);
  // The list gets plain pointers while the unique_ptrs above keep ownership. They are declared
  // before the message, so the message is destroyed first and never holds a pointer to a deleted
  // certificate.
  message.Certificates().Add(other.get());
  message.Certificates().Add(third.get());
  EXPECT_EQ(message.Certificates().GetCount(), 2);
  message.Sign(&signer);
  EXPECT_EQ(message.Signatures().GetSignature(0)->GetSignatureAlgorithmKind(), saRSA_Encryption);
  const std::string file = FixtureFile("unnamed.msg");
  WriteFile(file, message.Encode(true));
  EXPECT_EQ(OpenSslVerify(file, "DER", ""), Text(content));
  const std::string listed = RunOk("openssl pkcs7 -inform DER -in " + file + " -print_certs -noout");
  for (const char* subject : {"ec", "ca"}) {
    const std::string expected = RunOk("openssl x509 -in " + FixtureFile(std::string(subject) + ".pem") + " -noout -subject");
    // The text from openssl starts with "subject=", 8 characters, and ends with a line end, so
    // taking 9 off the length leaves the bare name to look for in the listing.
    EXPECT_NE(listed.find(expected.substr(8, expected.size() - 9)), std::string::npos) << listed << expected;
  }
}

TEST(ScCMSOpenSsl, OursVerifiesOpenSsls) {
  const TBytes content = Bytes("Signed by openssl.\n");
  const std::string contentFile = FixtureFile("theirs.txt");
  WriteFile(contentFile, content);
  // Builds the options for one signer; joining two of them makes openssl write two signatures into
  // one message.
  const auto signer = [](const std::string& name) {
    return " -signer " + FixtureFile(name + ".pem") + " -inkey " + FixtureFile(name + ".key");
  };
  struct TCase {
    std::string name;
    std::string options;
    std::vector<std::string> signers;
    bool pem;
  };
  const TCase cases[] = {
      {"DER", signer("rsa") + " -outform DER", {"rsa"}, false},
      {"PEM", signer("rsa") + " -outform PEM", {"rsa"}, true},
      {"SHA-1", signer("rsa") + " -md sha1 -outform DER", {"rsa"}, false},
      {"key identifier", signer("rsa") + " -keyid -outform DER", {"rsa"}, false},
      {"EC", signer("ec") + " -outform DER", {"ec"}, false},
      {"PSS", signer("rsa") + " -keyopt rsa_padding_mode:pss -outform DER", {"rsa"}, false},
      {"two signers", signer("rsa") + signer("ec") + " -outform DER", {"rsa", "ec"}, false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    const std::string file = FixtureFile("theirs.msg");
    // "-nodetach" puts the content into the message, and "-binary" keeps its LF from becoming CR
    // LF, so the decoded content can equal the original bytes.
    RunOk("openssl cms -sign -nodetach -binary -in " + contentFile + t.options + " -out " + file);
    // Declared before the message on purpose: verifying makes a signature point at the caller's
    // certificate, and locals are destroyed in reverse order, so the message goes before the
    // certificates it refers to.
    std::vector<std::unique_ptr<TScCertificate>> certificates;
    TScCMSEncoding form;
    const TBytes der = TScCMSData::UnwrapBytes(ReadFile(file), form);
    EXPECT_EQ(form, t.pem ? cePEM : ceDER);
    TScCMSSignedData message;
    message.Decode(der);
    EXPECT_EQ(message.EncapContentInfo().GetContent(), content);
    ASSERT_EQ(message.Signatures().GetCount(), static_cast<int>(t.signers.size()));
    // The signer certificates came with the message and are found there.
    for (int i = 0; i < message.Signatures().GetCount(); ++i) {
      // Compares pointers, not contents: after decoding, the signature must refer to the very
      // object in the message's own list.
      const TScCertificate* own = message.Signatures().GetSignature(i)->Certificate();
      bool carried = false;
      for (int j = 0; j < message.Certificates().GetCount(); ++j)
        carried |= message.Certificates().GetCertificate(j) == own;
      EXPECT_TRUE(own != nullptr && carried) << i;
    }
    if (t.name == "PSS" || t.name == "DER") {
      EXPECT_EQ(message.Signatures().GetSignature(0)->GetSignatureAlgorithmKind(),
                t.name == "PSS" ? saRSA_PSS_Encryption : saRSA_Encryption);
    }
    // Each signature verifies with the caller's certificate, which the signature refers to
    // from then on: the certificates outlive the message.
    for (const std::string& name : t.signers) {
      certificates.push_back(Cert(name));
      message.Verify(certificates.back().get());
      EXPECT_EQ(message.FindSignature(certificates.back().get())->Certificate(), certificates.back().get());
    }
    if (t.name == "key identifier") {
      EXPECT_EQ(message.Signatures().GetSignature(0)->Sid().SubjectIdentifierType(), sitSubjectKeyIdentifier);
    }
  }
}

// Checks which error each kind of change leads to. With signed attributes, changed content is
// caught by comparing its digest with the stored one; without them there is no stored digest, and
// the signature itself fails.
TEST(ScCMSOpenSsl, Tampering) {
  const TBytes content = Bytes("Signed by openssl.\n");
  const std::string contentFile = FixtureFile("tamper.txt");
  WriteFile(contentFile, content);
  const std::string sign = "openssl cms -sign -binary -in " + contentFile + " -signer " + FixtureFile("rsa.pem") +
                           " -inkey " + FixtureFile("rsa.key") + " -outform DER";
  RunOk(sign + " -nodetach -out " + FixtureFile("attached.der"));
  RunOk(sign + " -out " + FixtureFile("detached.der"));
  RunOk(sign + " -nodetach -noattr -out " + FixtureFile("noattr.der"));
  const TBytes attached = ReadFile(FixtureFile("attached.der"));
  TBytes flipped = attached;
  // DER stores the content as plain octets, so its text can be found directly. Flipping the lowest
  // bit turns "S" into "R" and leaves all lengths intact, so the message still decodes and just
  // the verification fails.
  const size_t at = Text(flipped).find("Signed by");
  ASSERT_NE(at, std::string::npos);
  flipped[at] ^= 1;
  TBytes noattrFlipped = ReadFile(FixtureFile("noattr.der"));
  noattrFlipped[Text(noattrFlipped).find("Signed by")] ^= 1;

  auto rsa = Cert("rsa");
  auto other = Cert("rsa2");
  struct TCase {
    std::string name;
    TBytes message;
    TScCertificate* certificate;
    const TBytes* detached;
    std::string error;  // empty: verifies
  };
  const TBytes wrong = Bytes("Other data.\n");
  // A certificate that is not the signer's gives "Signature not found", not a bad signature, as no
  // signer information matches it. Detached content has to be passed in by the caller; without it,
  // verification stops before comparing anything.
  const TCase cases[] = {
      {"attached", attached, rsa.get(), nullptr, ""},
      {"flipped content byte", flipped, rsa.get(), nullptr,
       "Data integrity of the message signer information is not verified"},
      {"another certificate", attached, other.get(), nullptr, "Signature not found"},
      {"detached without content", ReadFile(FixtureFile("detached.der")), rsa.get(), nullptr, "Content data not found"},
      {"detached with its content", ReadFile(FixtureFile("detached.der")), rsa.get(), &content, ""},
      {"detached with other content", ReadFile(FixtureFile("detached.der")), rsa.get(), &wrong,
       "Data integrity of the message signer information is not verified"},
      {"no attributes", ReadFile(FixtureFile("noattr.der")), rsa.get(), nullptr, ""},
      {"no attributes, flipped", noattrFlipped, rsa.get(), nullptr, "The signature is corrupt or invalid"},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    TScCMSSignedData message;
    message.Decode(t.message);
    const auto verify = [&] {
      if (t.detached)
        message.Verify(t.certificate, *t.detached);
      else
        message.Verify(t.certificate);
    };
    if (t.error.empty())
      verify();
    else
      ExpectError<EScError>(verify, t.error);
  }

  // Signed attributes without a message digest do not verify, whatever the content.
  auto signerCert = Cert("rsa", true);
  TScCMSSignerInfo signer(signerCert.get());
  // Signing accepts a set without the message digest, and the attributes are then signed without
  // any tie to the content. Verification therefore has to refuse the message even though nothing
  // in it was altered.
  signer.SetIncludedAttributes({ciaContentType, ciaSigningTime});
  TScCMSSignedData ours;
  ours.SetContent(content);
  ours.Sign(&signer);
  TScCMSSignedData back;
  back.Decode(ours.Encode(true));
  ExpectError<EScError>([&] { back.Verify(rsa.get()); },
                        "The signer information does not contain the stored message digest");
}

// ---- SignedData rules -----------------------------------------------------------------------

TEST(ScCMSSignedData, VersionsDigestsAndCertificates) {
  auto rsa = Cert("rsa", true);
  auto ec = Cert("ec", true);
  // Encodes the message and reads the version out of the result, so it is the written value that
  // gets tested. The lambda returns a value, which rules out the ASSERT macros of gtest; hence the
  // EXPECT.
  const auto versionOf = [](TScCMSSignedData& message) {
    TScASN1Compiler c;
    EXPECT_TRUE(c.ParseData(asn1_SIGNED_DATA_DESC, message.Encode(true)));
    return c.LexemByName("Version")->GetAsInteger();
  };

  TScCMSSignedData message;
  message.SetContent(Bytes("abc"));
  ExpectError<EScError>([&] { message.Encode(true); }, "Data must be signed before encoding");
  TScCMSSignerInfo first(rsa.get());
  message.Sign(&first);
  EXPECT_EQ(versionOf(message), 1);
  TScCMSSignerInfo second(ec.get());
  second.SetHashAlgorithm(TScHashAlgorithm::haSHA1);
  message.Sign(&second);
  message.Sign(&first);  // the same certificate again
  // The result is not used; the digest list is read after encoding. Three signatures with SHA-256,
  // SHA-1 and SHA-256 give two entries, without repeats, and SHA-1 comes first although it was
  // signed second. The repeated certificate is likewise carried once.
  message.Encode(true);
  ASSERT_EQ(message.DigestAlgorithms().size(), 2u);
  EXPECT_EQ(message.DigestAlgorithms()[0], "1.3.14.3.2.26");
  EXPECT_EQ(message.DigestAlgorithms()[1], "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(message.Certificates().GetCount(), 2);

  TScCMSSignedData ski;
  ski.SetContent(Bytes("abc"));
  // One signer named by key identifier raises the whole message to version 3, even though the
  // second signer, named by issuer and serial number, would need only 1. Both use SHA-256, so one
  // digest algorithm is listed.
  TScCMSSignerInfo byKeyId(sitSubjectKeyIdentifier, rsa.get());
  ski.Sign(&byKeyId);
  TScCMSSignerInfo again(rsa.get());
  ski.Sign(&again);
  EXPECT_EQ(versionOf(ski), 3);
  ski.Encode(true);
  EXPECT_EQ(ski.DigestAlgorithms().size(), 1u);

  TScCMSSignedData otherType;
  TScCMSContentInfo info;
  // A content type other than plain data also raises the version to 3, here with the same signer
  // that gave version 1 above.
  const TScOId type("1.2.840.113549.1.9.16.1.4");
  info.SetContent(&type, Bytes("abc"));
  otherType.SetContent(&info);
  otherType.Sign(&first);
  EXPECT_EQ(versionOf(otherType), 3);
  // The content-type attribute states the eContentType.
  EXPECT_EQ(otherType.Signatures().GetSignature(0)->GetContentType(), "1.2.840.113549.1.9.16.1.4");

  // A certificate of a storage's list is carried as a copy of the message's own.
  TScCertificateList list;
  auto* listed = new TScCertificate(&list);
  listed->SetName("listed");
  listed->SetRawData(nullptr, TScFreeHandleEvent(), rsa->GetRawData());
  // The raw data holds the certificate alone, so the private key needed for signing is imported
  // separately.
  listed->GetKey()->ImportFrom(AnsiString(FixtureFile("rsa.key")));
  TScCMSSignerInfo fromList(listed);
  TScCMSSignedData copied;
  copied.SetContent(Bytes("abc"));
  copied.Sign(&fromList);
  // The original must stay in its storage's list under its own name. The marker name on the
  // message's certificate shows that it is another object, which the message may free without
  // touching the storage.
  EXPECT_EQ(listed->StorageList(), &list);
  EXPECT_EQ(copied.Certificates().GetCertificate(0)->Name(), std::string(kMarker) + "1");
}

// Each input must fail at a different stage: another CMS content type, bytes that do not parse, no
// bytes at all, and a well-formed SignedData with a certificate form that is not handled.
TEST(ScCMSSignedData, RefusedMessages) {
  TScCMSSignedData message;
  ExpectError<EScError>([&] { message.Decode(ReadFile(FixtureFile("enveloped.der"))); },
                        "Data type is not signed data type");
  ExpectError<EScError>([&] { message.Decode(Counting(100)); }, "Wrong data format");
  ExpectError<EScError>([&] { message.Decode(TBytes()); }, "Invalid input arguments");

  // A SignedData whose one certificate is of the "other" format [3].
  using sctest::Concat;
  using sctest::Tlv;
  const TBytes other = Tlv(0xA3, Concat({Tlv(0x06, EncodeASN1OID("1.2.3.4")), TBytes{0x05, 0x00}}));
  // A minimal SignedData in its fixed order: version 1, an empty set of digest algorithms, plain
  // data without content, the certificates under [0], and an empty set of signers. All the rest is
  // well formed, so the certificate choice is the sole reason for the refusal.
  const TBytes body = Tlv(0x30, Concat({TBytes{0x02, 0x01, 0x01}, Tlv(0x31, {}),
                                        Tlv(0x30, Tlv(0x06, EncodeASN1OID("1.2.840.113549.1.7.1"))),
                                        Tlv(0xA0, other), Tlv(0x31, {})}));
  const TBytes der = Tlv(0x30, Concat({Tlv(0x06, EncodeASN1OID("1.2.840.113549.1.7.2")), Tlv(0xA0, body)}));
  ExpectError<EScError>([&] { message.Decode(der); }, "Unknown certificate format");
}

// A second Decode must replace what the first one loaded. One certificate remains, numbering
// starts again at "1", and the signature points at the new certificate rather than at the one that
// was freed.
TEST(ScCMSSignedData, DecodingTwiceFreesTheFirstCertificates) {
  auto rsa = Cert("rsa", true);
  TScCMSSignerInfo signer(rsa.get());
  TScCMSSignedData message;
  message.SetContent(Bytes("abc"));
  message.Sign(&signer);
  const TBytes der = message.Encode(true);
  TScCMSSignedData back;
  back.Decode(der);
  back.Decode(der);
  ASSERT_EQ(back.Certificates().GetCount(), 1);
  EXPECT_EQ(back.Certificates().GetCertificate(0)->Name(), std::string(kMarker) + "1");
  EXPECT_EQ(back.Signatures().GetSignature(0)->Certificate(), back.Certificates().GetCertificate(0));
  back.Verify(rsa.get());
}

// ---- Streams --------------------------------------------------------------------------------

TEST(ScCMSSignedData, StreamedContentMatchesMemory) {
  auto rsa = Cert("rsa", true);
  const TBytes content = Counting(100000);
  TScCMSSignerInfo signer(rsa.get());
  // A fixed time is needed for the byte comparison: the two messages are signed one after the
  // other, and differing signing times would change the attributes and so the signatures. RSA with
  // PKCS #1 v1.5 padding adds no randomness, so equal input gives equal output.
  signer.SetSigningTime(EncodeDate(2030, 1, 1));
  TScCMSSignedData fromMemory, fromStream;
  fromMemory.SetMessageEncoding(cePEM);
  fromStream.SetMessageEncoding(cePEM);
  fromMemory.SetContent(content);
  TMemoryStream source;
  source.WriteBuffer("skip", 4);
  source.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  // The stream begins with four bytes that do not belong to the content. If signing or encoding
  // started from 0 instead of the position at the time of SetContent, the two results would
  // differ.
  source.SetPosition(4);
  fromStream.SetContent(&source);
  fromMemory.Sign(&signer);
  fromStream.Sign(&signer);
  const TBytes pem = fromMemory.Encode(true);
  EXPECT_EQ(fromStream.Encode(true), pem);

  // Read from a stream, the content stays there and is verified from it.
  TMemoryStream message, der;
  message.WriteBuffer(pem.data(), static_cast<int64_t>(pem.size()));
  message.SetPosition(0);
  EXPECT_EQ(TScCMSData::UnwrapStream(&message, &der), cePEM);
  // Unwrapping has just written to this stream, so it is set back to the start before decoding.
  // The decoded message keeps a pointer to it, so the stream has to outlive the message and stay
  // unchanged until the content has been verified and read.
  der.SetPosition(0);
  TScCMSSignedData back;
  back.DecodeStream(&der);
  EXPECT_EQ(back.EncapContentInfo().ContentStream().Stream(), &der);
  EXPECT_EQ(back.EncapContentInfo().ContentStream().Count(), 100000);
  EXPECT_TRUE(back.EncapContentInfo().Content().empty());
  back.Verify(rsa.get());
  EXPECT_EQ(back.EncapContentInfo().GetContent(), content);
}

// Signs, encodes, unwraps and verifies 50 million bytes from file to file and limits how far the
// peak memory may grow. A step that loaded the whole content, some 48,800 kilobytes, would go far
// beyond the limit of 16,384.
TEST(ScCMSSignedData, LargeContentInBoundedMemory) {
  constexpr int64_t kSize = 50 * 1000 * 1000;
  const std::string contentFile = FixtureFile("large.bin");
  // The file is produced by shell commands, so the content never passes through this process and
  // cannot raise its peak.
  RunOk("head -c " + std::to_string(kSize) + " /dev/zero | tr '\\0' 'k' > " + contentFile);
  auto rsa = Cert("rsa", true);
  const int64_t before = PeakKilobytes();
  {
    // The inner block closes the output file at its end, so the PEM text is complete on disk
    // before the next block opens it for reading.
    TFileStream content(AnsiString(contentFile), fmOpenRead);
    TScCMSSignerInfo signer(rsa.get());
    TScCMSSignedData message;
    message.SetMessageEncoding(cePEM);
    message.SetContent(&content);
    message.Sign(&signer);
    TFileStream out(AnsiString(FixtureFile("large.pem")), fmCreate);
    message.EncodeToStream(&out, true);
  }
  {
    TFileStream pem(AnsiString(FixtureFile("large.pem")), fmOpenRead);
    TFileStream der(AnsiString(FixtureFile("large.der")), fmCreate);
    EXPECT_EQ(TScCMSData::UnwrapStream(&pem, &der), cePEM);
    der.SetPosition(0);
    TScCMSSignedData back;
    back.DecodeStream(&der);
    EXPECT_EQ(back.EncapContentInfo().ContentStream().Count(), kSize);
    back.Verify(rsa.get());
  }
  // The peak has to be checked before the openssl call below, which returns the whole content as a
  // string and would itself exceed the limit.
  EXPECT_LT(PeakKilobytes() - before, 16 * 1024) << "kilobytes of peak growth";
  EXPECT_EQ(OpenSslVerify(FixtureFile("large.pem"), "PEM", "").size(), static_cast<size_t>(kSize));
}

}  // namespace
}  // namespace kestro

// The CMS processor component: its settings, its certificate lookup and its operations over
// bytes, streams and files, read back by itself and by `openssl cms`.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/ExpectError.h"
#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCMSFixtures.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/pki/ScVantorStorages.h"

namespace kestro {
namespace {

using sctest::Bytes;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::StreamBytes;
using sctest::WriteFile;

using cmstest::Cert;
using cmstest::Counting;
using cmstest::FixtureFile;
using cmstest::Text;

// Emptying the stream first keeps a shorter content from leaving the tail of a longer one behind.
// The final rewind lets the operation under test read from the first byte; otherwise it would
// start at the end of what was just written.
void Fill(TMemoryStream& stream, const TBytes& bytes) {
  stream.SetSize(0);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
}

TEST(ScCMSProcessor, SettingsAndTheCertificate) {
  TScCMSProcessor processor;
  EXPECT_EQ(processor.DigestAlgorithm(), TScHashAlgorithm::haSHA2_256);
  EXPECT_EQ(processor.EncryptionAlgorithm(), saAES192_cbc);
  ExpectError<EScError>([&] { processor.SetEncryptionAlgorithm(saAES128_ctr); },
                        "This cipher algorithm is not supported");
  ExpectError<EScError>([&] { processor.SetDigestAlgorithm(TScHashAlgorithm::haNone); }, "Unknown hash algorithm");
  // A refused setter leaves the former value in place, so the default is still there after the
  // error.
  EXPECT_EQ(processor.EncryptionAlgorithm(), saAES192_cbc);
  // Both values differ from the defaults, so the checks on the assigned copy further down would
  // notice a setting that was not carried over.
  processor.SetEncryptionAlgorithm(saTripleDES_cbc);
  processor.SetDigestAlgorithm(TScHashAlgorithm::haSHA1);
  EXPECT_EQ(processor.EncryptionAlgorithm(), saTripleDES_cbc);

  auto rsa = Cert("rsa", true);
  // Certificate and name exclude each other: setting the certificate clears the name, and setting
  // a name then drops the certificate. The lookup therefore has one source at a time.
  processor.SetCertificateName("rsa");
  processor.SetCertificate(rsa.get());
  EXPECT_TRUE(processor.CertificateName().empty());
  processor.SetCertificateName("other");
  EXPECT_EQ(processor.Certificate(), nullptr);

  // A certificate of a storage, by name; an unknown name raises.
  auto storage = std::make_unique<TScMemoryStorage>();
  auto stored = Cert("rsa", true);
  storage->Certificates()->Add(stored.get());
  // The list owns the certificate once it is added, so the unique_ptr has to let go or it would be
  // freed twice. The raw pointer is kept to compare identity below.
  TScCertificate* inStorage = stored.release();
  processor.SetStorage(storage.get());
  // The name is still "other" from above, which the storage does not hold.
  ExpectError<EScError>([&] { processor.GetCertificate(); }, "The certificate is not defined");
  processor.SetCertificateName("rsa");
  EXPECT_EQ(processor.GetCertificate(), inStorage);
  // Decryption needs the private key, which is why the stored certificate was loaded with one.
  EXPECT_EQ(Text(processor.Decrypt(processor.Encrypt(Bytes("by name"), ceDER))), "by name");

  // Assigned to another processor; freeing the storage clears both references.
  TScCMSProcessor copy;
  copy.Assign(&processor);
  EXPECT_EQ(copy.Storage(), storage.get());
  EXPECT_EQ(copy.CertificateName(), "rsa");
  EXPECT_EQ(copy.EncryptionAlgorithm(), saTripleDES_cbc);
  EXPECT_EQ(copy.DigestAlgorithm(), TScHashAlgorithm::haSHA1);
  // This also frees the stored certificate, so inStorage must not be used from here on. The copy
  // got its reference through Assign and not through SetStorage, and it has to be cleared just the
  // same.
  storage.reset();
  EXPECT_EQ(processor.Storage(), nullptr);
  EXPECT_EQ(copy.Storage(), nullptr);
}

TEST(ScCMSProcessor, NoCertificateRaisesBeforeWriting) {
  // With neither a certificate nor a storage, the lookup stops at the storage. The error thus
  // differs from "The certificate is not defined", which a storage without the wanted name gives.
  TScCMSProcessor processor;
  TMemoryStream source, destination, intermediate;
  // This text is not a CMS message. The decrypting and verifying operations still have to report
  // the storage, which shows that the certificate is looked up before the input is parsed.
  Fill(source, Bytes("some data that is long enough to look like a message"));
  const TBytes data = Bytes("data");
  const std::function<void()> operations[] = {
      [&] { processor.Encrypt(data, ceDER); },
      [&] { processor.EncryptStream(&source, &destination, cePEM); },
      [&] { processor.Decrypt(data); },
      [&] { processor.DecryptStream(&source, &destination); },
      [&] { processor.Sign(data, true, ceDER); },
      [&] { processor.SignStream(&source, &destination, false, ceSMIME); },
      [&] { processor.Verify(data); },
      [&] { processor.VerifyStream(&source, &intermediate); },
      [&] { processor.SignAndEncrypt(data, cePEM); },
      [&] { processor.SignAndEncryptStream(&source, &destination, &intermediate, ceDER); },
      [&] { processor.DecryptAndVerify(data); },
      [&] { processor.DecryptAndVerifyStream(&source, &destination, &intermediate); },
  };
  // The streams are shared by all the operations, so their sizes are checked after each one, and a
  // stray write is pinned to the operation that made it.
  for (const auto& operation : operations) {
    ExpectError<EScError>(operation, "Storage is no set");
    EXPECT_EQ(destination.GetSize(), 0);
    EXPECT_EQ(intermediate.GetSize(), 0);
  }
}

TEST(ScCMSProcessor, MessagesAndOpenSsl) {
  auto rsa = Cert("rsa", true);
  auto rsa2 = Cert("rsa2", true);
  TScCMSProcessor processor;
  processor.SetCertificate(rsa.get());
  const TBytes data = Bytes("Processed data.\n");

  // Encrypt: AES-192-CBC by default.
  const TBytes encrypted = processor.Encrypt(data, ceDER);
  TScCMSEnvelopedData check;
  check.Decode(encrypted);
  // The algorithm is read from the decoded message, not from the processor's setting, so this
  // shows what was really written.
  EXPECT_EQ(check.ContentEncryptionAlgorithm().Algorithm().GetValue(), "2.16.840.1.101.3.4.1.22");
  EXPECT_EQ(processor.Decrypt(encrypted), data);
  // Decryption succeeds here, but what comes out is the plain text and not a signed message, so
  // the verifying half has nothing to parse.
  ExpectError<EScError>([&] { processor.DecryptAndVerify(encrypted); }, "Wrong data format");

  // SignAndEncrypt back through DecryptAndVerify and through openssl.
  for (TScCMSEncoding form : {cePEM, ceDER}) {
    SCOPED_TRACE(form);
    const TBytes message = processor.SignAndEncrypt(data, form);
    EXPECT_EQ(processor.DecryptAndVerify(message), data);
    const std::string inform = form == cePEM ? "PEM" : "DER";
    WriteFile(FixtureFile("both.msg"), message);
    // openssl takes the layers off one by one: the outer one is the encryption, in the form under
    // test, and the inner one is the signed message, which is DER for either outer form.
    RunOk("openssl cms -decrypt -binary -inform " + inform + " -in " + FixtureFile("both.msg") + " -recip " +
          FixtureFile("rsa.pem") + " -inkey " + FixtureFile("rsa.key") + " -out " + FixtureFile("inner.der"));
    // By default openssl wants a signer certificate fit for S/MIME; "-purpose any" lifts that
    // demand, while the chain is still checked against ca.pem.
    const std::string verified = RunOk("openssl cms -verify -binary -inform DER -in " + FixtureFile("inner.der") +
                                       " -CAfile " + FixtureFile("ca.pem") + " -purpose any 2>/dev/null");
    EXPECT_NE(verified.find(Text(data)), std::string::npos);
  }
  // A bare S/MIME body reads as DER until MIME headers precede it.
  const TBytes body = processor.SignAndEncrypt(data, ceSMIME);
  ExpectError<EScError>([&] { processor.DecryptAndVerify(body); }, "Wrong data format");
  const TBytes mime = Bytes("MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime\r\n\r\n" + Text(body));
  EXPECT_EQ(processor.DecryptAndVerify(mime), data);

  // Sign and Verify; a detached signature is verified with its content.
  const TBytes pem = processor.Sign(data, true, cePEM);
  processor.Verify(pem);
  processor.SetCertificate(rsa2.get());
  // Verify looks for the signature of the processor's own certificate. rsa2 did not sign, so the
  // search itself fails, before any digest is compared.
  ExpectError<EScError>([&] { processor.Verify(pem); }, "Signature not found");
  processor.SetCertificate(rsa.get());
  const TBytes detached = processor.Sign(data, false, ceDER);
  processor.Verify(detached, data);
  // The signer is found this time, but the digest of the other content does not match the signed
  // one.
  ExpectError<EScError>([&] { processor.Verify(detached, Bytes("other data")); },
                        "Data integrity of the message signer information is not verified");
  EXPECT_THROW(processor.Verify(detached), EScError);
}

TEST(ScCMSProcessor, StreamsFilesAndForms) {
  auto rsa = Cert("rsa", true);
  TScCMSProcessor processor;
  processor.SetCertificate(rsa.get());
  // 150000 bytes are exactly 9375 AES blocks of 16, so the CBC padding adds one whole block, which
  // decryption has to remove again.
  const TBytes data = Counting(150000);
  const std::string plain = FixtureFile("proc-plain.bin");
  WriteFile(plain, data);

  // Files, with and without intermediate files.
  processor.EncryptFile(AnsiString(plain), AnsiString(FixtureFile("proc.p7m")), cePEM);
  processor.DecryptFile(AnsiString(FixtureFile("proc.p7m")), AnsiString(FixtureFile("proc.out")));
  EXPECT_EQ(ReadFile(FixtureFile("proc.out")), data);
  processor.SignFile(AnsiString(plain), AnsiString(FixtureFile("proc.p7s")), false, ceDER);
  // The signature is detached, so the plain file is passed as the content; the empty name means
  // that no intermediate file is written.
  processor.VerifyFile(AnsiString(FixtureFile("proc.p7s")), AnsiString(), AnsiString(plain));
  processor.SignAndEncryptFile(AnsiString(plain), AnsiString(FixtureFile("proc.both")),
                               AnsiString(FixtureFile("proc.signed")), cePEM);
  processor.DecryptAndVerifyFile(AnsiString(FixtureFile("proc.both")), AnsiString(FixtureFile("proc.back")),
                                 AnsiString(FixtureFile("proc.inner")));
  EXPECT_EQ(ReadFile(FixtureFile("proc.back")), data);
  // A fresh output name keeps the result of the previous call from satisfying the check.
  processor.DecryptAndVerifyFile(AnsiString(FixtureFile("proc.both")), AnsiString(FixtureFile("proc.back2")),
                                 AnsiString());
  EXPECT_EQ(ReadFile(FixtureFile("proc.back2")), data);
  RunOk("openssl cms -decrypt -binary -inform PEM -in " + FixtureFile("proc.p7m") + " -recip " +
        FixtureFile("rsa.pem") + " -inkey " + FixtureFile("rsa.key") + " | cmp - " + plain);

  // Decrypting into a stream that holds bytes before its position keeps them and ends
  // after the plaintext.
  TMemoryStream message, destination;
  Fill(message, ReadFile(FixtureFile("proc.p7m")));
  // The destination starts with 400004 bytes, more than the plaintext needs. Writing from position
  // 4 must leave 4 + 150000 = 150004 bytes, so the old tail has to be cut off.
  Fill(destination, Bytes("KEEP" + std::string(400000, 'x')));
  destination.SetPosition(4);
  processor.DecryptStream(&message, &destination);
  // The position is back where the output begins, so a caller can read the plaintext straight
  // away.
  EXPECT_EQ(destination.GetPosition(), 4);
  EXPECT_EQ(destination.GetSize(), 4 + static_cast<int64_t>(data.size()));
  const TBytes written = StreamBytes(destination);
  EXPECT_EQ(Text(written).substr(0, 4), "KEEP");
  EXPECT_EQ(TBytes(written.begin() + 4, written.end()), data);

  // Form conversions: bytes and streams agree, and come back as the DER.
  const TBytes der = processor.Sign(data, true, ceDER);
  for (TScCMSEncoding form : {cePEM, ceSMIME, ceDER}) {
    SCOPED_TRACE(form);
    // The conversions are static: they change the wrapping of a finished message and need no
    // certificate.
    const TBytes wrapped = TScCMSProcessor::EncodeData(der, form);
    TMemoryStream source, out, back;
    Fill(source, der);
    TScCMSProcessor::EncodeStream(&source, &out, form);
    EXPECT_EQ(StreamBytes(out), wrapped);
    // A bare S/MIME body has no header to be told apart by.
    if (form == ceSMIME) continue;
    EXPECT_EQ(TScCMSProcessor::DecodeData(wrapped), der);
    // Rewound here so that decoding does not depend on where the encoding or the comparison left
    // the position.
    out.SetPosition(0);
    TScCMSProcessor::DecodeStream(&out, &back);
    EXPECT_EQ(StreamBytes(back), der);
  }
  TMemoryStream signedStream, intermediate;
  Fill(signedStream, TScCMSProcessor::EncodeData(der, cePEM));
  processor.VerifyStream(&signedStream, &intermediate);
  // The input was PEM, yet the intermediate stream receives the signed message as DER, with the
  // wrapping removed.
  EXPECT_EQ(StreamBytes(intermediate), der);
}

}  // namespace
}  // namespace kestro

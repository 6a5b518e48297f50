// X.509: a certificate and a CRL read from the same bytes, every field asked for, the
// signature checked against itself, the chain walked and the certificate written as PEM.
#include "FuzzCommon.h"
#include "platform/Streams.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"

using namespace kestro;

namespace {

// The load uses a plain try instead of Attempt because a failure has to end the function: the
// calls below need a loaded certificate. After that the calls are split over separate Attempts, so
// one malformed field does not keep the later ones from being read.
void ReadCertificate(const TBytes& der) {
  TScCertificate certificate;
  try {
    certificate.SetRawData(nullptr, nullptr, der);
  } catch (const Exception&) {
    return;
  }
  fuzz::Attempt([&] { certificate.GetVersion(); });
  fuzz::Attempt([&] { certificate.GetSerialNumber(); });
  fuzz::Attempt([&] { (void)(certificate.GetNotBefore() + certificate.GetNotAfter()); });
  fuzz::Attempt([&] { (void)(certificate.GetSubject() + certificate.GetIssuer()); });
  fuzz::Attempt([&] { certificate.GetSignatureAlgorithm(); });
  fuzz::Attempt([&] { certificate.GetSignature(); });
  fuzz::Attempt([&] {
    const TScExtensions& extensions = certificate.GetExtensions();
    // The whole loop sits inside one Attempt, so the first extension whose text fails ends it and
    // the later ones are skipped.
    for (int i = 0; i < extensions.GetCount(); ++i) extensions.GetItem(i)->GetValueText();
  });
  fuzz::Attempt([&] { certificate.GetSubjectKeyIdentifier(); });
  fuzz::Attempt([&] { certificate.GetCRLDistributionPoints(); });
  fuzz::Attempt([&] { certificate.GetFingerprintString(TScHashAlgorithm::haSHA1); });
  fuzz::Attempt([&] { certificate.GetKey()->GetBitCount(); });
  fuzz::Attempt([&] { certificate.IsSelfSigned(); });
  // The certificate is passed as its own issuer whatever IsSelfSigned answered, so the check is
  // tried on each certificate that loads.
  fuzz::Attempt([&] { certificate.CheckSignature(&certificate); });
  fuzz::Attempt([&] {
    TScCertificateStatusSet status;
    // A chain of one: the list holds the address of the local certificate, and the resulting
    // status is dropped.
    TScCertificateChain::VerifyChain(nullptr, {&certificate}, status);
  });
  fuzz::Attempt([&] {
    TMemoryStream out;
    certificate.ExportTo(&out, cfPEM);
  });
}

void ReadCRL(const TBytes& der) {
  TScCRL crl;
  try {
    crl.SetRawData(der);
  } catch (const Exception&) {
    return;
  }
  fuzz::Attempt([&] { crl.GetVersion(); });
  fuzz::Attempt([&] { crl.GetIssuer(); });
  fuzz::Attempt([&] { (void)(crl.GetThisUpdate() + crl.GetNextUpdate()); });
  fuzz::Attempt([&] { crl.GetSignature(); });
  fuzz::Attempt([&] {
    const TScExtensions& extensions = crl.GetCRLExtensions();
    for (int i = 0; i < extensions.GetCount(); ++i) extensions.GetItem(i)->GetValueText();
  });
  fuzz::Attempt([&] {
    const TScRevokedCertificates& entries = crl.GetRevokedCertificates();
    // As with the extensions, the first entry that fails ends the loop.
    for (int i = 0; i < entries.GetCount(); ++i) entries.GetRevokedCertificate(i)->GetCrlEntryExtensions();
  });
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size) {
  const TBytes der = fuzz::BytesOf(data, size);
  // ReadCertificate returns normally when SetRawData rejects the bytes with an Exception, so
  // ReadCRL still gets the same input.
  ReadCertificate(der);
  ReadCRL(der);
}

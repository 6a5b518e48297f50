// Seeded fuzzing of certificates and CRLs: mutated DER of openssl-made ones is decoded and
// every field, the key, the checks and the exports are read. Only library exceptions may
// come out; it runs in a child process so that a memory fault (under the sanitizers) fails
// this test alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScCertificateFixtures.h"

namespace kestro {
namespace {

// One reading; a library failure ends it.
template <class F>
void Attempt(F&& read) {
  // Each read gets its own Attempt, so one that throws does not keep the later ones from running.
  // Only Exception and its subclasses are swallowed; a different exception type leaves this
  // function and ends the child process.
  try {
    read();
  } catch (const Exception&) {
  }
}

// Reads everything a certificate offers.
void ReadCertificate(const TBytes& der, TScCertificate& issuer, TScCertificate& root) {
  TScCertificate certificate;
  try {
    // A refusal here ends the whole reading, because without decoded data the getters below would
    // only report that the certificate is not ready.
    certificate.SetRawData(nullptr, nullptr, der);
  } catch (const Exception&) {
    return;
  }
  Attempt([&] { certificate.GetVersion(); });
  Attempt([&] { certificate.GetSerialNumber(); });
  Attempt([&] { certificate.GetNotBefore(); });
  Attempt([&] { certificate.GetNotAfter(); });
  Attempt([&] { (void)(certificate.GetSubject() + certificate.GetIssuer()); });
  Attempt([&] { certificate.GetSignatureAlgorithm(); });
  Attempt([&] { certificate.GetSignature(); });
  // The loop shares one Attempt, so the first extension whose text cannot be read also ends the
  // reading of those after it.
  Attempt([&] {
    const TScExtensions& extensions = certificate.GetExtensions();
    for (int i = 0; i < extensions.GetCount(); ++i) extensions.GetItem(i)->GetValueText();
  });
  Attempt([&] { certificate.GetSubjectKeyIdentifier(); });
  Attempt([&] { certificate.GetCRLDistributionPoints(); });
  Attempt([&] { certificate.GetFingerprintString(TScHashAlgorithm::haSHA1); });
  Attempt([&] { certificate.GetKey()->GetBitCount(); });
  Attempt([&] { certificate.IsSelfSigned(); });
  Attempt([&] { certificate.CheckSignature(&issuer); });
  // The issuer and root are fixed whichever seed the bytes came from, so for many inputs the chain
  // does not fit together. The status is not looked at; only the way out of VerifyChain matters.
  Attempt([&] {
    TScCertificateStatusSet status;
    TScCertificateChain::VerifyChain(nullptr, {&certificate, &issuer, &root}, status);
  });
  Attempt([&] {
    TMemoryStream out;
    certificate.ExportTo(&out, cfPEM);
  });
}

void ReadCRL(const TBytes& der, TScCertificate& leaf, TScCertificate& issuer) {
  TScCRL crl;
  try {
    crl.SetRawData(der);
  } catch (const Exception&) {
    return;
  }
  Attempt([&] { crl.GetVersion(); });
  Attempt([&] { crl.GetIssuer(); });
  Attempt([&] { (void)(crl.GetThisUpdate() + crl.GetNextUpdate()); });
  Attempt([&] { crl.GetSignature(); });
  Attempt([&] {
    const TScExtensions& extensions = crl.GetCRLExtensions();
    for (int i = 0; i < extensions.GetCount(); ++i) extensions.GetItem(i)->GetValueText();
  });
  // The revocation lookup runs once before the entry list is read and once after it, so that both
  // orders of access are covered.
  Attempt([&] {
    TScCRLReason reason;
    crl.IsRevoked(&leaf, reason);
  });
  Attempt([&] {
    const TScRevokedCertificates& entries = crl.GetRevokedCertificates();
    for (int i = 0; i < entries.GetCount(); ++i) entries.GetRevokedCertificate(i)->GetCrlEntryExtensions();
  });
  Attempt([&] {
    TScCRLReason reason;
    crl.IsRevoked(&leaf, reason);
  });
  // Item 0 is the first distribution point of the unchanged leaf, so only the CRL side of this
  // call holds mutated data.
  Attempt([&] { crl.CheckScope(&leaf, leaf.GetCRLDistributionPoints()->DistributionPoints().GetItem(0)); });
  Attempt([&] {
    TScCertificateStatusSet status;
    crl.CheckIssuer(&issuer, status);
  });
  Attempt([&] { crl.IsDeltaCompatible(&crl); });
}

// The fixtures are loaded before the child starts, so that its exit status speaks only for the
// mutated readings.
TEST(ScCertificateFuzz, MutatedCertificatesAndCRLs) {
  const sctest::TCertFiles& files = sctest::TCertFiles::Get();
  std::vector<TBytes> certificates;
  for (const char* name : {"leaf", "leaf-ec", "self-pss", "self-ed25519", "self-dsa", "x25519", "leaf-anypolicy"})
    certificates.push_back(sctest::LoadCertificate(name)->GetRawData());
  std::vector<TBytes> crls = {sctest::ReadFile(files.File("inter-crl.der")),
                              sctest::LoadCRL("crl_idp_dp_indirect")->GetRawData()};
  auto leaf = sctest::LoadCertificate("leaf");
  auto inter = sctest::LoadCertificate("inter");
  auto root = sctest::LoadCertificate("root");

  EXPECT_EQ(sctest::InChild([&] {
              // A fixed seed gives the same random numbers on every run, but the certificates are
              // made anew per run, so the seed alone need not bring back a failing input.
              std::mt19937 random(11);
              // Sixty rounds over seven certificates and two CRLs give 420 + 120 = 540 mutated
              // inputs.
              for (int round = 0; round < 60; ++round) {
                for (const TBytes& seed : certificates) {
                  // Mutate changes its argument in place, so it works on a copy; otherwise the
                  // damage would pile up from round to round.
                  TBytes der = seed;
                  sctest::Mutate(der, random);
                  ReadCertificate(der, *inter, *root);
                }
                for (const TBytes& seed : crls) {
                  TBytes der = seed;
                  sctest::Mutate(der, random);
                  ReadCRL(der, *leaf, *inter);
                }
              }
            }),
            "exit 0");
}

}  // namespace
}  // namespace kestro

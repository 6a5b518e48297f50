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

// Reads everything a certificate offers; library failures end the reading.
void ReadCertificate(const TBytes& der, TScCertificate& issuer, TScCertificate& root) {
  TScCertificate certificate;
  try {
    certificate.SetRawData(nullptr, nullptr, der);
  } catch (const Exception&) {
    return;
  }
  auto step = [](auto&& read) {
    try {
      read();
    } catch (const Exception&) {
    }
  };
  step([&] { certificate.GetVersion(); });
  step([&] { certificate.GetSerialNumber(); });
  step([&] { certificate.GetNotBefore(); });
  step([&] { certificate.GetNotAfter(); });
  step([&] { (void)(certificate.GetSubject() + certificate.GetIssuer()); });
  step([&] { certificate.GetSignatureAlgorithm(); });
  step([&] { certificate.GetSignature(); });
  step([&] {
    const TScExtensions& extensions = certificate.GetExtensions();
    for (int i = 0; i < extensions.GetCount(); ++i) extensions.GetItem(i)->GetValueText();
  });
  step([&] { certificate.GetSubjectKeyIdentifier(); });
  step([&] { certificate.GetCRLDistributionPoints(); });
  step([&] { certificate.GetFingerprintString(TScHashAlgorithm::haSHA1); });
  step([&] { certificate.GetKey()->GetBitCount(); });
  step([&] { certificate.IsSelfSigned(); });
  step([&] { certificate.CheckSignature(&issuer); });
  step([&] {
    TScCertificateStatusSet status;
    TScCertificateChain::VerifyChain(nullptr, {&certificate, &issuer, &root}, status);
  });
  step([&] {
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
  auto step = [](auto&& read) {
    try {
      read();
    } catch (const Exception&) {
    }
  };
  step([&] { crl.GetVersion(); });
  step([&] { crl.GetIssuer(); });
  step([&] { (void)(crl.GetThisUpdate() + crl.GetNextUpdate()); });
  step([&] { crl.GetSignature(); });
  step([&] {
    const TScExtensions& extensions = crl.GetCRLExtensions();
    for (int i = 0; i < extensions.GetCount(); ++i) extensions.GetItem(i)->GetValueText();
  });
  step([&] {
    TScCRLReason reason;
    crl.IsRevoked(&leaf, reason);
  });
  step([&] {
    const TScRevokedCertificates& entries = crl.GetRevokedCertificates();
    for (int i = 0; i < entries.GetCount(); ++i) entries.GetRevokedCertificate(i)->GetCrlEntryExtensions();
  });
  step([&] {
    TScCRLReason reason;
    crl.IsRevoked(&leaf, reason);
  });
  step([&] { crl.CheckScope(&leaf, leaf.GetCRLDistributionPoints()->DistributionPoints().GetItem(0)); });
  step([&] {
    TScCertificateStatusSet status;
    crl.CheckIssuer(&issuer, status);
  });
  step([&] { crl.IsDeltaCompatible(&crl); });
}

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
              std::mt19937 random(11);
              for (int round = 0; round < 60; ++round) {
                for (const TBytes& seed : certificates) {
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

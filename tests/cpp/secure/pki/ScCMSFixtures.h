// What the CMS tests share: the certificates and keys of cms-fixtures.sh (made once per
// run), loaded by name, and small byte helpers.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Types.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro::cmstest {

class TCMSFiles {
 public:
  static TCMSFiles& Get() {
    static TCMSFiles files;
    return files;
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TCMSFiles() { sctest::RunFixtureScript("cms-fixtures.sh", dir_); }
  sctest::TTempDir dir_;
};

// A file in the fixture folder (also for files a test writes there).
inline std::string FixtureFile(const std::string& name) { return TCMSFiles::Get().File(name); }

// A certificate of the fixtures, named (two unnamed certificates cannot share a list); with
// its private key when asked.
inline std::unique_ptr<TScCertificate> Cert(const std::string& name, bool withKey = false) {
  auto certificate = std::make_unique<TScCertificate>();
  certificate->ImportFrom(AnsiString(FixtureFile(name + ".pem")));
  certificate->SetName(name);
  if (withKey) certificate->GetKey()->ImportFrom(AnsiString(FixtureFile(name + ".key")));
  return certificate;
}

inline std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// n test bytes of a fixed pattern.
inline TBytes Counting(size_t n) {
  TBytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

// The peak resident size of the process so far, in kilobytes.
inline int64_t PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace kestro::cmstest

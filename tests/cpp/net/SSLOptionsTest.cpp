#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "net/CRVioOptions.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

namespace second_copy {
class TSSLOptions : public kestro::TSSLOptions {
  KESTRO_CLASS(TSSLOptions, kestro::TSSLOptions)
};
}  // namespace second_copy

class TMySSLOptions : public TSSLOptions {
  KESTRO_CLASS(TMySSLOptions, TSSLOptions)
};

TSSLOptions FilledSSL() {
  TSSLOptions s;
  s.Enabled = true;
  s.CA = "ca.pem";
  s.Cert = "cert.pem";
  s.Key = "key.pem";
  s.KeyPassword = "kpw";
  s.Cipher = "AES256";
  s.IgnoreServerCertificateValidity = true;
  s.IgnoreServerCertificateConstraints = true;
  s.IgnoreServerCertificateInsecurity = true;
  s.TrustServerCertificate = true;
  return s;
}

TEST(SSLOptions, DefaultsAreOff) {
  const TSSLOptions s;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.CA, "");
  EXPECT_EQ(s.Cert, "");
  EXPECT_EQ(s.Key, "");
  EXPECT_EQ(s.KeyPassword, "");
  EXPECT_EQ(s.Cipher, "");
  EXPECT_FALSE(s.IgnoreServerCertificateValidity);
  EXPECT_FALSE(s.IgnoreServerCertificateConstraints);
  EXPECT_FALSE(s.IgnoreServerCertificateInsecurity);
  EXPECT_FALSE(s.TrustServerCertificate);
}

TEST(SSLOptions, AssignCopiesEveryFieldToTheSameName) {
  const TSSLOptions source = FilledSSL();
  TSSLOptions plain;
  plain.Assign(&source);
  EXPECT_TRUE(plain.Equals(&source));
  EXPECT_EQ(plain.KeyPassword, "kpw");
  EXPECT_TRUE(plain.TrustServerCertificate);

  second_copy::TSSLOptions copy;
  copy.Assign(&source);
  EXPECT_TRUE(copy.Equals(&source));

  TMySSLOptions derived;
  try {
    derived.Assign(&source);
    ADD_FAILURE() << "no exception";
  } catch (const EAssignError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TSSLOptions to a TMySSLOptions");
  }
  EXPECT_FALSE(derived.Enabled);
}

TEST(SSLOptions, EqualsComparesEveryField) {
  struct Case {
    const char* what;
    std::function<void(TSSLOptions&)> change;
  };
  const std::vector<Case> cases = {
      {"Enabled", [](TSSLOptions& s) { s.Enabled = false; }},
      {"CA", [](TSSLOptions& s) { s.CA = "CA.pem"; }},
      {"Cert", [](TSSLOptions& s) { s.Cert = "other.pem"; }},
      {"Key", [](TSSLOptions& s) { s.Key = "KEY.pem"; }},
      {"KeyPassword", [](TSSLOptions& s) { s.KeyPassword = "KPW"; }},
      {"Cipher", [](TSSLOptions& s) { s.Cipher = "aes256"; }},
      {"IgnoreServerCertificateValidity", [](TSSLOptions& s) { s.IgnoreServerCertificateValidity = false; }},
      {"IgnoreServerCertificateConstraints", [](TSSLOptions& s) { s.IgnoreServerCertificateConstraints = false; }},
      {"IgnoreServerCertificateInsecurity", [](TSSLOptions& s) { s.IgnoreServerCertificateInsecurity = false; }},
      {"TrustServerCertificate", [](TSSLOptions& s) { s.TrustServerCertificate = false; }},
  };
  const TSSLOptions base = FilledSSL();
  TSSLOptions same = FilledSSL();
  EXPECT_TRUE(base.Equals(&same));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSSLOptions other = FilledSSL();
    c.change(other);
    EXPECT_FALSE(base.Equals(&other));
    EXPECT_FALSE(other.Equals(&base));
  }
  EXPECT_FALSE(base.Equals(nullptr));
}

}  // namespace
}  // namespace kestro

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/CLRClasses.h"
#include "net/CRVioOptions.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

namespace second_copy {
class THttpOptions : public kestro::THttpOptions {
  KESTRO_CLASS(THttpOptions, kestro::THttpOptions)
};
}  // namespace second_copy

namespace foreign {
class THttpOptions : public TPersistent {
  KESTRO_CLASS(THttpOptions, TPersistent)
};
}  // namespace foreign

// A descendant of another name: its ancestor's name lets it take HTTP options.
class TTunnelOptions : public THttpOptions {
  KESTRO_CLASS(TTunnelOptions, THttpOptions)
};

THttpOptions FilledHttp() {
  THttpOptions h;
  h.Enabled = true;
  h.Url = "https://relay.test/tunnel";
  h.Username = "user";
  h.Password = "pw";
  h.Token = "tok";
  h.AuthenticationType = atBearerToken;
  h.TrustServerCertificate = true;
  return h;
}

TEST(HttpOptions, Defaults) {
  const THttpOptions h;
  EXPECT_FALSE(h.Enabled);
  EXPECT_EQ(h.Url, "");
  EXPECT_EQ(h.Username, "");
  EXPECT_EQ(h.Password, "");
  EXPECT_EQ(h.Token, "");
  EXPECT_EQ(h.AuthenticationType, atBasic);
  EXPECT_FALSE(h.TrustServerCertificate);
  EXPECT_EQ(h.ProxyOptions, nullptr);
}

TEST(HttpOptions, AssignCopiesFieldsThenProxyOptions) {
  TProxyOptions sourceProxy;
  sourceProxy.Hostname = "proxy.test";
  sourceProxy.Port = 3128;
  THttpOptions source = FilledHttp();
  source.SetProxyOptions(&sourceProxy);

  struct Case {
    const char* what;
    std::function<THttpOptions*()> make;
  };
  second_copy::THttpOptions copy;
  TTunnelOptions tunnel;
  THttpOptions plain;
  const std::vector<Case> cases = {
      {"same class", [&] { return &plain; }},
      {"same name", [&] { return &copy; }},
      {"descendant", [&] { return &tunnel; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpOptions* target = c.make();
    TProxyOptions targetProxy;
    target->SetProxyOptions(&targetProxy);
    target->Assign(&source);
    EXPECT_TRUE(target->Enabled);
    EXPECT_EQ(target->Url, source.Url);
    EXPECT_EQ(target->Username, "user");
    EXPECT_EQ(target->Password, "pw");
    EXPECT_EQ(target->Token, "tok");
    EXPECT_EQ(target->AuthenticationType, atBearerToken);
    EXPECT_TRUE(target->TrustServerCertificate);
    EXPECT_EQ(target->ProxyOptions, &targetProxy) << "the reference is not copied";
    EXPECT_EQ(targetProxy.Hostname, "proxy.test");
    EXPECT_EQ(targetProxy.Port, 3128);
    target->SetProxyOptions(nullptr);
  }

  // Proxy options are assigned only when both sides have them.
  THttpOptions noProxy;
  noProxy.Assign(&source);
  EXPECT_EQ(noProxy.ProxyOptions, nullptr);

  TProxyOptions untouched;
  untouched.Hostname = "keep.test";
  THttpOptions withProxy;
  withProxy.SetProxyOptions(&untouched);
  const THttpOptions sourceWithoutProxy = FilledHttp();
  withProxy.Assign(&sourceWithoutProxy);
  EXPECT_EQ(untouched.Hostname, "keep.test");
  EXPECT_EQ(withProxy.Url, sourceWithoutProxy.Url);
}

TEST(HttpOptions, AssignToAnotherClassRaises) {
  const THttpOptions source = FilledHttp();
  foreign::THttpOptions foreignTarget;
  TProxyOptions proxy;
  EXPECT_THROW(foreignTarget.Assign(&source), EAssignError);
  try {
    proxy.Assign(&source);
    ADD_FAILURE() << "no exception";
  } catch (const EAssignError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a THttpOptions to a TProxyOptions");
  }
}

TEST(HttpOptions, Equals) {
  TProxyOptions someProxy;
  struct Case {
    const char* what;
    std::function<void(THttpOptions&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same", [](THttpOptions&) {}, true},
      {"Enabled", [](THttpOptions& h) { h.Enabled = false; }, true},
      {"ProxyOptions", [&](THttpOptions& h) { h.SetProxyOptions(&someProxy); }, true},
      {"Url case", [](THttpOptions& h) { h.Url = "https://RELAY.test/tunnel"; }, false},
      {"Username", [](THttpOptions& h) { h.Username = "USER"; }, false},
      {"Password", [](THttpOptions& h) { h.Password = "pW"; }, false},
      {"Token", [](THttpOptions& h) { h.Token = "tok2"; }, false},
      {"AuthenticationType", [](THttpOptions& h) { h.AuthenticationType = atBasic; }, false},
      {"TrustServerCertificate", [](THttpOptions& h) { h.TrustServerCertificate = false; }, false},
  };
  const THttpOptions base = FilledHttp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpOptions other = FilledHttp();
    c.change(other);
    EXPECT_EQ(base.Equals(&other), c.equal);
    EXPECT_EQ(other.Equals(&base), c.equal);
  }
  EXPECT_FALSE(base.Equals(nullptr));
}

TEST(HttpOptions, GetProxyOptions) {
  THttpOptions h;
  try {
    h.GetProxyOptions();
    ADD_FAILURE() << "no exception";
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.Message(), "ProxyOptions");
  }
  TProxyOptions proxy;
  h.SetProxyOptions(&proxy);
  EXPECT_EQ(h.GetProxyOptions(), &proxy);
}

TEST(HttpOptions, ReadsLegacyProxyProperties) {
  TProxyOptions proxy;
  THttpOptions h;
  h.SetProxyOptions(&proxy);
  EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Hostname", Variant("legacy.test")));
  EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Port", Variant(8080)));
  EXPECT_TRUE(h.ReadLegacyProperty("httpoptions.proxyoptions.username", Variant("old")));
  EXPECT_TRUE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.Password", Variant("secret")));
  EXPECT_EQ(proxy.Hostname, "legacy.test");
  EXPECT_EQ(proxy.Port, 8080);
  EXPECT_EQ(proxy.Username, "old");
  EXPECT_EQ(proxy.Password, "secret");
  EXPECT_EQ(h.Username, "") << "the HTTP fields are not touched";

  EXPECT_FALSE(h.ReadLegacyProperty("HttpOptions.ProxyOptions.SocksVersion", Variant(1)));
  EXPECT_FALSE(h.ReadLegacyProperty("Hostname", Variant("x")));
  EXPECT_EQ(proxy.SocksVersion, svNoSocks);

  // Without proxy options the legacy values are taken and dropped.
  THttpOptions bare;
  EXPECT_TRUE(bare.ReadLegacyProperty("HttpOptions.ProxyOptions.Hostname", Variant("x")));
  EXPECT_EQ(bare.ProxyOptions, nullptr);
}

}  // namespace
}  // namespace kestro

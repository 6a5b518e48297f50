#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/CRVioOptions.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

// A second build of the proxy options under the same class name.
namespace second_copy {
class TProxyOptions : public kestro::TProxyOptions {
  KESTRO_CLASS(TProxyOptions, kestro::TProxyOptions)
};
}  // namespace second_copy

// A class that only carries the name: its fields cannot be reached.
namespace foreign {
class TProxyOptions : public TPersistent {
  KESTRO_CLASS(TProxyOptions, TPersistent)
 public:
  AnsiString Hostname;
};
}  // namespace foreign

class TMyProxyOptions : public TProxyOptions {
  KESTRO_CLASS(TMyProxyOptions, TProxyOptions)
};

TCRProxyType AnswerHttp() { return ptHttp; }
TCRProxyType AnswerHttps() { return ptHttps; }

TEST(ProxyOptions, DefaultsAndEnumerations) {
  TProxyOptions p;
  EXPECT_EQ(p.Hostname, "");
  EXPECT_EQ(p.Port, 0);
  EXPECT_EQ(p.Username, "");
  EXPECT_EQ(p.Password, "");
  EXPECT_EQ(p.SocksVersion, svNoSocks);
  EXPECT_TRUE(p.ResolveDNS);
  EXPECT_FALSE(p.NoHttpProxy);
  EXPECT_FALSE(p.UseSystemSettings);
  EXPECT_FALSE(p.UsingSystemProxy);
  EXPECT_FALSE(p.ProxyTypeCallback.Assigned());

  EXPECT_EQ(static_cast<int>(ivIPv4), 0);
  EXPECT_EQ(static_cast<int>(ivIPBoth), 2);
  EXPECT_EQ(static_cast<int>(svSocks4), 1);
  EXPECT_EQ(static_cast<int>(svSocks5), 2);
  EXPECT_EQ(static_cast<int>(ptAll), 0);
  EXPECT_EQ(static_cast<int>(ptSocks), 4);
  EXPECT_EQ(static_cast<int>(atBearerToken), 1);

  const std::vector<std::string> envNames(std::begin(CRProxyTypeNames), std::end(CRProxyTypeNames));
  EXPECT_EQ(envNames, (std::vector<std::string>{"all", "http", "https", "ftp", "socks"}));

  EXPECT_EQ(EnumName(ivIPv6), "ivIPv6");
  EXPECT_EQ(EnumName(svNoSocks), "svNoSocks");
  EXPECT_EQ(EnumName(svSocks5), "svSocks5");
  EXPECT_EQ(EnumName(ptHttps), "ptHttps");
  EXPECT_EQ(EnumName(ptSocks), "ptSocks");
  EXPECT_EQ(EnumName(atBearerToken), "atBearerToken");
  EXPECT_EQ(EnumName(static_cast<TCRSocksVersion>(3)), "");
}

TProxyOptions FilledProxy() {
  TProxyOptions p;
  p.Hostname = "proxy.test";
  p.Port = 3128;
  p.Username = "user";
  p.Password = "pw";
  p.SocksVersion = svSocks5;
  p.ResolveDNS = false;
  p.NoHttpProxy = true;
  p.UseSystemSettings = true;
  p.UsingSystemProxy = true;
  p.ProxyTypeCallback = &AnswerHttp;
  return p;
}

void ExpectCopied(const TProxyOptions& d) {
  EXPECT_EQ(d.Hostname, "proxy.test");
  EXPECT_EQ(d.Port, 3128);
  EXPECT_EQ(d.Username, "user");
  EXPECT_EQ(d.Password, "pw");
  EXPECT_EQ(d.SocksVersion, svSocks5);
  EXPECT_FALSE(d.ResolveDNS);
  EXPECT_TRUE(d.NoHttpProxy);
  EXPECT_TRUE(d.UseSystemSettings);
  EXPECT_FALSE(d.UsingSystemProxy) << "UsingSystemProxy is not copied";
  EXPECT_TRUE(SameMethod(d.ProxyTypeCallback, TProxyTypeCallback(&AnswerHttp)));
}

TEST(ProxyOptions, AssignCopiesAllButUsingSystemProxy) {
  const TProxyOptions source = FilledProxy();
  TProxyOptions plain;
  plain.Assign(&source);
  ExpectCopied(plain);

  // Another build of the class under the same name takes the values too.
  second_copy::TProxyOptions copy;
  copy.Assign(&source);
  ExpectCopied(copy);
  TProxyOptions back;
  back.Assign(&copy);
  EXPECT_TRUE(back.Equals(&source));
}

TEST(ProxyOptions, AssignToAnotherNameRaises) {
  const TProxyOptions source = FilledProxy();
  struct Case {
    const char* what;
    std::function<TPersistent*()> make;
    const char* message;
  };
  TMyProxyOptions derived;
  foreign::TProxyOptions foreignTarget;
  TSSLOptions ssl;
  const std::vector<Case> cases = {
      {"derived class of another name", [&] { return &derived; }, "Cannot assign a TProxyOptions to a TMyProxyOptions"},
      {"same name, unrelated class", [&] { return &foreignTarget; }, "Cannot assign a TProxyOptions to a TProxyOptions"},
      {"other option class", [&] { return &ssl; }, "Cannot assign a TProxyOptions to a TSSLOptions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.make()->Assign(&source);
      ADD_FAILURE() << "no exception";
    } catch (const EAssignError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(derived.Hostname, "") << "nothing copied";
  EXPECT_EQ(foreignTarget.Hostname, "");
}

TEST(ProxyOptions, Equals) {
  struct Case {
    const char* what;
    std::function<void(TProxyOptions&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same", [](TProxyOptions&) {}, true},
      {"ResolveDNS", [](TProxyOptions& p) { p.ResolveDNS = !p.ResolveDNS; }, true},
      {"UsingSystemProxy", [](TProxyOptions& p) { p.UsingSystemProxy = !p.UsingSystemProxy; }, true},
      {"callback", [](TProxyOptions& p) { p.ProxyTypeCallback = &AnswerHttps; }, true},
      {"Hostname case", [](TProxyOptions& p) { p.Hostname = "PROXY.test"; }, false},
      {"Port", [](TProxyOptions& p) { p.Port = 3129; }, false},
      {"Username", [](TProxyOptions& p) { p.Username = "User"; }, false},
      {"Password case", [](TProxyOptions& p) { p.Password = "PW"; }, false},
      {"SocksVersion", [](TProxyOptions& p) { p.SocksVersion = svSocks4; }, false},
      {"NoHttpProxy", [](TProxyOptions& p) { p.NoHttpProxy = !p.NoHttpProxy; }, false},
      {"UseSystemSettings", [](TProxyOptions& p) { p.UseSystemSettings = !p.UseSystemSettings; }, false},
  };
  const TProxyOptions base = FilledProxy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TProxyOptions other = FilledProxy();
    c.change(other);
    EXPECT_EQ(base.Equals(&other), c.equal);
    EXPECT_EQ(other.Equals(&base), c.equal);
  }
  EXPECT_FALSE(base.Equals(nullptr));
}

// Sets the proxy variables of a case and puts every one of them back afterwards.
class ProxyOptionsSystemProxy : public ::testing::Test {
 protected:
  static constexpr const char* Names[] = {"all_proxy",   "http_proxy", "https_proxy", "ftp_proxy",
                                          "socks_proxy", "ALL_PROXY",  "HTTP_PROXY",  "HTTPS_PROXY",
                                          "FTP_PROXY",   "SOCKS_PROXY"};

  void SetUp() override {
    for (const char* name : Names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static void Clear() {
    for (const char* name : Names) unsetenv(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProxyOptionsSystemProxy, ReadsTheEnvironment) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    TProxyTypeCallback callback;
    const char* host;
    int32_t port;
  };
  const std::vector<Case> cases = {
      {"http with scheme", {{"http_proxy", "http://proxy.test:3128"}}, &AnswerHttp, "proxy.test", 3128},
      {"all serves http", {{"ALL_PROXY", "all.test:8080"}}, &AnswerHttp, "all.test", 8080},
      {"all serves https", {{"ALL_PROXY", "all.test:8080"}}, &AnswerHttps, "all.test", 8080},
      {"all serves socks", {{"ALL_PROXY", "all.test:8080"}}, nullptr, "all.test", 8080},
      {"nothing set", {}, &AnswerHttp, "", 0},
      {"wanted type not set", {{"https_proxy", "secure.test:443"}}, &AnswerHttp, "", 0},
      {"wanted beats all", {{"all_proxy", "all.test:1"}, {"http_proxy", "http.test:2"}}, &AnswerHttp, "http.test", 2},
      {"no callback wants socks",
       {{"http_proxy", "http.test:2"}, {"socks_proxy", "socks.test:1080"}},
       nullptr,
       "socks.test",
       1080},
      {"no callback ignores http", {{"http_proxy", "http.test:2"}}, nullptr, "", 0},
      {"lower case first", {{"http_proxy", "lower.test:1"}, {"HTTP_PROXY", "upper.test:2"}}, &AnswerHttp, "lower.test", 1},
      {"upper case when lower is empty",
       {{"http_proxy", ""}, {"HTTP_PROXY", "upper.test:2"}},
       &AnswerHttp,
       "upper.test",
       2},
      {"user info and path", {{"http_proxy", "http://u:p@proxy.test:3128/"}}, &AnswerHttp, "proxy.test", 3128},
      {"path after port", {{"http_proxy", "http://proxy.test:3128/x/y"}}, &AnswerHttp, "proxy.test", 3128},
      {"bracketed IPv6", {{"http_proxy", "[::1]:3128"}}, &AnswerHttp, "::1", 3128},
      {"bracketed IPv6 with scheme", {{"http_proxy", "socks5://[fe80::2]:1080/"}}, &AnswerHttp, "fe80::2", 1080},
      {"unclosed bracket", {{"http_proxy", "[::1:3128"}}, &AnswerHttp, "", 0},
      {"bare host", {{"http_proxy", "proxy.test"}}, &AnswerHttp, "proxy.test", 0},
      {"port not a number", {{"http_proxy", "proxy.test:abc"}}, &AnswerHttp, "proxy.test", 0},
      {"port out of range", {{"http_proxy", "proxy.test:65536"}}, &AnswerHttp, "proxy.test", 0},
      {"signed port", {{"http_proxy", "proxy.test:+80"}}, &AnswerHttp, "proxy.test", 0},
      {"empty host", {{"http_proxy", "http://:3128"}}, &AnswerHttp, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    TProxyOptions p;
    p.ProxyTypeCallback = c.callback;
    p.UsingSystemProxy = !*c.host;  // the lookup must overwrite it either way
    AnsiString host = "stale";
    int32_t port = -1;
    const bool found = p.GetSystemProxy(host, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(found, *c.host != '\0');
    EXPECT_EQ(p.UsingSystemProxy, found);
  }
}

}  // namespace
}  // namespace kestro

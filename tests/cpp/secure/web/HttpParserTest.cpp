// The HTTP text operations, the version, credential and proxy value classes, the header
// collections and the cache policy.
#include <gtest/gtest.h>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "platform/Exceptions.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {
namespace {

TEST(HttpVersion, ParseTable) {
  struct {
    const char* text;
    bool ok;
    int32_t major = 0, minor = 0, build = 0, revision = 0;
  } cases[] = {
      {"1.1", true, 1, 1, -1, -1},   {"1.", true, 1, 0, -1, -1},       {"1..2", true, 1, 0, 2, -1},
      {"1.2.3.4", true, 1, 2, 3, 4}, {"134217727.0", true, 134217727, 0, -1, -1},
      {"2", false},                  {"1.2.3.4.5", false},             {"1.134217728", false},
      {" 1.1", false},               {"1.x", false},                   {"", false},
  };
  for (const auto& c : cases) {
    TScVersion v(7, 7, 7, 7);
    if (!c.ok) {
      ExpectError<EConvertError>([&] { v.Parse(c.text); }, "Invalid version format");
      continue;
    }
    v.Parse(c.text);
    EXPECT_EQ(v.Major, c.major) << c.text;
    EXPECT_EQ(v.Minor, c.minor) << c.text;
    EXPECT_EQ(v.Build, c.build) << c.text;
    EXPECT_EQ(v.Revision, c.revision) << c.text;
  }
  // Numbers stored before the failing character stay changed.
  TScVersion partial(7, 7, 7, 7);
  EXPECT_THROW(partial.Parse("3.4x"), EConvertError);
  EXPECT_EQ(partial.Major, 3);
  EXPECT_EQ(partial.Minor, 7);
}

TEST(HttpVersion, TextEqualsAndAssign) {
  EXPECT_EQ(TScVersion(1, 1).ToString(), "1.1");
  EXPECT_EQ(TScVersion(1, 1, -1, 2).ToString(), "1.1.2");
  EXPECT_EQ(TScVersion(1, 0, 3, 4).ToString(), "1.0.3.4");
  TScVersion a(1, 1), b;
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(&a));
  EXPECT_FALSE(b.Equals(nullptr));
  b.Revision = 0;
  EXPECT_FALSE(b.Equals(&a));
  TScNetworkCredential other;
  EXPECT_THROW(other.Assign(&a), EAssignError);
}

TEST(HttpParser, ParseUrlTable) {
  struct {
    const char* url;
    const char* pieces[10];  // scheme, user, password, host, port, path, document, parameters, query, fragment
  } cases[] = {
      {"http://joe:secret@www.example.com:8080/dir/sub/index.html;type=a?x=1&y=2#top",
       {"http:", "joe", "secret", "www.example.com", ":8080", "/dir/sub/", "index.html", ";type=a", "?x=1&y=2",
        "#top"}},
      {"https://host", {"https:", "", "", "host", "", "/", "", "", "", ""}},
      {"http://host/api/items", {"http:", "", "", "host", "", "/api/items", "", "", "", ""}},
      {"http://h/a.b/c", {"http:", "", "", "h", "", "/a.b/", "c", "", "", ""}},
      {"http://h/p#frag?not-query", {"http:", "", "", "h", "", "/p", "", "", "", "#frag?not-query"}},
      {"http://h/p?a=1;b=2", {"http:", "", "", "h", "", "/p", "", "", "?a=1;b=2", ""}},
      {"user:pass@mail.example.com", {"", "user", "pass", "mail.example.com", "", "/", "", "", "", ""}},
      {"http://[::1]:8080/x", {"http:", "", "", "[::1]", ":8080", "/x", "", "", "", ""}},
      {"ws://[fe80::1]/chat", {"ws:", "", "", "[fe80::1]", "", "/chat", "", "", "", ""}},
      {"host/index.htm", {"", "", "", "host", "", "/", "index.htm", "", "", ""}},
      {"/only/path", {"", "", "", "", "", "/only/path", "", "", "", ""}},
      {"", {"", "", "", "", "", "/", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    AnsiString got[10];
    TScHttpParser::ParseURL(c.url, got[0], got[1], got[2], got[3], got[4], got[5], got[6], got[7], got[8],
                            got[9]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], c.pieces[i]) << c.url << " piece " << i;
  }
}

TEST(HttpParser, DefaultPorts) {
  EXPECT_EQ(DefaultPortOfScheme("https:"), "443");
  EXPECT_EQ(DefaultPortOfScheme("WSS:"), "443");
  EXPECT_EQ(DefaultPortOfScheme("ldap:"), "389");
  EXPECT_EQ(DefaultPortOfScheme("news:"), "119");
  EXPECT_EQ(DefaultPortOfScheme(""), "80");
  EXPECT_EQ(DefaultPortOfScheme("gopher"), "80");  // without its colon
}

TEST(HttpParser, HeaderLines) {
  AnsiString name, value;
  TScHttpParser::ParseHeaderLine("Content-Type :  text/html; a=b  ", name, value);
  EXPECT_EQ(name, "Content-Type ");
  EXPECT_EQ(value, "text/html; a=b");
  TScHttpParser::ParseHeaderLine("NoColon", name, value);
  EXPECT_EQ(name, "NoColon");
  EXPECT_EQ(value, "");
}

TEST(HttpParser, Tokens) {
  using V = std::vector<AnsiString>;
  EXPECT_EQ(TScHttpParser::SplitTokens("a; b;", ';'), (V{"a", "b"}));
  EXPECT_EQ(TScHttpParser::SplitTokens("a;;b", ';'), (V{"a", "", "b"}));
  EXPECT_EQ(TScHttpParser::SplitTokens("", ';'), V{});
  EXPECT_EQ(TScHttpParser::SplitTokens(" x ", ','), V{"x"});

  EXPECT_TRUE(TScHttpParser::ContainsToken("chunked", "gzip, Chunked"));
  EXPECT_FALSE(TScHttpParser::ContainsToken("chunked", "gzip, chunkedx"));
  EXPECT_FALSE(TScHttpParser::ContainsToken("", "a,"));  // an empty last piece is not compared

  struct {
    const char *list, *oldItem, *newItem, *result;
  } cases[] = {
      {"close", "close", "", ""},
      {"Keep-Alive, Upgrade", "keep-alive", "keep-alive", "keep-alive, Upgrade"},
      {"", "x", "keep-alive", "keep-alive"},
      {"a", "x", "b", "a, b"},
      {"a", "x", "", "a"},
      {"a, b, c", "b", "X", "a, X, c"},
      {"a, b, c", "b", "", "a, c"},
      {"a, close", "close", "", "a"},
      {"a, close", "CLOSE", "keep-alive", "a, keep-alive"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TScHttpParser::SetToken(c.list, c.oldItem, c.newItem), c.result)
        << c.list << " / " << c.oldItem << " / " << c.newItem;

  EXPECT_EQ(TScHttpParser::GetToken("a:b::c", ':', 2), "b");
  EXPECT_EQ(TScHttpParser::GetToken("a:b::c", ':', 3), "");
  EXPECT_EQ(TScHttpParser::GetToken("a:b::c", ':', 4), "c");
  EXPECT_EQ(TScHttpParser::GetToken("a:b::c", ':', 5), "");
  EXPECT_EQ(TScHttpParser::CountTokens("a:b::c", ':'), 4);
  EXPECT_EQ(TScHttpParser::CountTokens("", ':'), 0);
  EXPECT_EQ(TScHttpParser::CountTokens("abc", ':'), 1);
}

TEST(HttpParser, HeaderParameters) {
  struct {
    const char* text;
    std::vector<std::pair<AnsiString, AnsiString>> pairs;
  } cases[] = {
      {"realm=\"a,b\", qop=auth", {{"realm", "a,b"}, {"qop", "auth"}}},
      {"{ x=1 }", {{"x", "1"}}},
      {"flag", {{"flag", ""}}},
      {"a=b=c", {{"a=b", "c"}}},
      {"  ", {}},
      {"{}", {}},
      {"nonce:\"n=1\",\r\n\topaque= \"o\"", {{"nonce", "n=1"}, {"opaque", "o"}}},
      {"a=1,,b=2", {{"a", "1"}, {"b", "2"}}},
      {"\"unterminated=x", {{"unterminated=x", ""}}},
  };
  for (const auto& c : cases) {
    auto list = TScHttpParser::ParseHeaderParameters(c.text);
    ASSERT_EQ(list->Count(), static_cast<int>(c.pairs.size())) << c.text;
    for (int i = 0; i < list->Count(); ++i) {
      EXPECT_EQ(list->Keys(i), c.pairs[i].first) << c.text;
      EXPECT_EQ(list->ValueFromIndex(i), c.pairs[i].second) << c.text;
    }
  }
}

TEST(HttpParser, UrlEncode) {
  EXPECT_EQ(TScHttpParser::UrlEncode("a b&c", nullptr), "a+b%26c");
  EXPECT_EQ(TScHttpParser::UrlEncode("~", nullptr), "%7E");
  EXPECT_EQ(TScHttpParser::UrlEncode("Az09*-._", nullptr), "Az09*-._");
  EXPECT_EQ(TScHttpParser::UrlEncode("?", Encoding::ASCII()), "%3F");
  EXPECT_EQ(TScHttpParser::UrlEncode("\xC3\xA9", nullptr), "%C3%A9");  // e acute in UTF-8
  // U+4E2D, which the 8-bit code page lacks.
  EXPECT_EQ(TScHttpParser::UrlEncode("x\xE4\xB8\xADy", Encoding::ASCII()), "x&#20013;y");
  EXPECT_EQ(TScHttpParser::UrlEncode(std::string_view("\0", 1), nullptr), std::string_view("\0", 1));
}

TEST(HttpValues, CredentialAndProxy) {
  TScNetworkCredential credential;
  credential.AuthenticationType = watBearerToken;
  credential.Domain = "corp";
  credential.Password = "pw";
  credential.UserName = "joe";
  credential.Token = "tok";
  TScNetworkCredential copy;
  copy.Assign(&credential);
  EXPECT_EQ(copy.AuthenticationType, watBearerToken);
  EXPECT_EQ(copy.Domain, "corp");
  EXPECT_EQ(copy.Password, "pw");
  EXPECT_EQ(copy.UserName, "joe");
  EXPECT_EQ(copy.Token, "tok");

  TScWebProxy proxy;
  EXPECT_EQ(proxy.Port, 8080);
  EXPECT_EQ(proxy.SocksVersion, svNoSocks);
  TScNetworkCredential* owned = &proxy.Credentials();
  proxy.SetCredentials(&credential);
  EXPECT_EQ(&proxy.Credentials(), owned);  // copied into the owned object
  EXPECT_EQ(proxy.Credentials().Token, "tok");
  proxy.Address = "proxy.local";
  proxy.Port = 3128;
  proxy.SocksVersion = svSocks5;
  proxy.UseSystemSettings = true;
  proxy.SystemProxyFound = true;

  TScWebProxy target;
  target.Assign(&proxy);
  EXPECT_EQ(target.Address, "proxy.local");
  EXPECT_EQ(target.Port, 3128);
  EXPECT_EQ(target.SocksVersion, svSocks5);
  EXPECT_TRUE(target.UseSystemSettings);
  EXPECT_FALSE(target.SystemProxyFound);
  EXPECT_NE(&target.Credentials(), &proxy.Credentials());
  EXPECT_EQ(target.Credentials().UserName, "joe");

  EXPECT_THROW(target.Assign(&credential), EAssignError);
  TScVersion version;
  EXPECT_THROW(version.Assign(&proxy), EAssignError);
}

TEST(HttpHeaders, RequestCollectionRefusesProtectedNames) {
  TScWebRequestHeaderCollection headers(nullptr);
  ExpectError<Exception>([&] { headers.Add("content-type", "text/plain"); },
                         "The 'content-type' header must be modified using the appropriate property or method");
  ExpectError<Exception>([&] { headers.SetValue("USER-AGENT", "x"); },
                         "The 'USER-AGENT' header must be modified using the appropriate property or method");
  headers.Add("Authorization", "Basic x");
  headers.Add("X-Custom", "1");
  EXPECT_EQ(headers.Count(), 2);

  AnsiString seen;
  headers.OnCheckHeader = TScWebHeaderCollection::TCheckHeaderEvent(
      [](void* context, const AnsiString& name, const AnsiString& value) {
        if (name == "Refused") throw Exception("refused by hook");
        *static_cast<AnsiString*>(context) += name + "=" + value + ";";
      },
      &seen);
  headers.Add("Upgrade", "websocket");
  EXPECT_EQ(seen, "Upgrade=websocket;");
  ExpectError<Exception>([&] { headers.Add("Refused", ""); }, "refused by hook");
  EXPECT_EQ(headers.Count(), 3);

  // The response collection takes any name.
  TScWebResponseHeaderCollection response(nullptr);
  response.Add("Content-Type", "text/html");
  EXPECT_EQ(response.Count(), 1);
}

TEST(HttpHeaders, TextForms) {
  TScWebRequestHeaderCollection headers(nullptr);
  headers.SetText("A=1\r\nA=2\nplain line\r\nB=x=y\n=z\n");
  ASSERT_EQ(headers.Count(), 5);
  EXPECT_EQ(headers.Keys(0), "A");
  EXPECT_EQ(headers.ValueFromIndex(0), "1");
  EXPECT_EQ(headers.Keys(1), "A");
  EXPECT_EQ(headers.ValueFromIndex(1), "1");
  EXPECT_EQ(headers.Keys(2), "plain line");
  EXPECT_EQ(headers.ValueFromIndex(2), "");
  EXPECT_EQ(headers.Keys(3), "B");
  EXPECT_EQ(headers.ValueFromIndex(3), "x=y");
  EXPECT_EQ(headers.Keys(4), "=z");

  // SetText stops at a protected name, keeping the pairs before it.
  ExpectError<Exception>([&] { headers.SetText("X=1\nHost=h\nY=2"); },
                         "The 'Host' header must be modified using the appropriate property or method");
  ASSERT_EQ(headers.Count(), 1);
  EXPECT_EQ(headers.Keys(0), "X");

  TScWebRequestHeaderCollection source(nullptr);
  source.Add("X-One", "1");
  source.Add("X-Two", "two words");
  source.Add("X-Empty", "");
  TScWebRequestHeaderCollection copy(nullptr);
  copy.SetText(source.GetText());
  EXPECT_EQ(copy.GetText(), "X-One=1\r\nX-Two=two words\r\nX-Empty=\r\n");
  EXPECT_EQ(copy.GetHeaderBlock(), "X-One: 1\r\nX-Two: two words\r\nX-Empty: \r\n");

  TScWebResponseHeaderCollection response(nullptr);
  EXPECT_EQ(response.GetHeaderBlock(), "");
  response.Add("Server", "test");
  response.Add("Set-Cookie", "a=1");
  EXPECT_EQ(response.GetHeaderBlock(), "Server: test\r\nSet-Cookie: a=1\r\n");

  // A request collection given a builder answers the request's whole block.
  TScWebRequestHeaderCollection built(
      nullptr, TScWebRequestHeaderCollection::TBuildHeaderBlock(
                   [](void*) { return AnsiString("Host: h\r\n"); }, nullptr));
  EXPECT_EQ(built.GetHeaderBlock(), "Host: h\r\n");
}

TEST(HttpHeaders, CachePolicy) {
  EXPECT_EQ(TScRequestCachePolicy(clNoCacheNoStore).HeaderLines(),
            "Cache-Control: no-store,no-cache\r\nPragma: no-cache\r\n");
  EXPECT_EQ(TScRequestCachePolicy(clReload).HeaderLines(), "Cache-Control: no-cache\r\nPragma: no-cache\r\n");
  EXPECT_EQ(TScRequestCachePolicy().HeaderLines(), "");
  TScRequestCachePolicy a(clReload), b;
  b.Assign(&a);
  EXPECT_EQ(b.Level, clReload);
  TScVersion version;
  EXPECT_THROW(b.Assign(&version), EAssignError);
}

}  // namespace
}  // namespace kestro

// Digest answers (the published examples of RFC 2617 and RFC 7616, computed again with
// hashlib), the status-code table and the HTTP exception.
#include <gtest/gtest.h>

#include <string>

#include "secure/foundation/ScUtils.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

// Pins the exact text that BuildDigestAnswer makes from a challenge and a TScDigestInput, and
// which challenges it declines by returning false. The published examples fix the cnonce so that
// the response can be compared as a constant; the table of challenges leaves it unset and looks
// only at the generated one's length. The remaining tests cover the two-way mapping between status
// numbers and TScHttpStatusCode, where several names may share a number, and the data an
// HttpException carries, including through CloneException.
TEST(HttpDigest, Rfc2617Example) {
  TScDigestInput in;
  in.challenge =
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  in.userName = "Mufasa";
  in.password = "Circle Of Life";
  in.method = "GET";
  in.uri = "/dir/index.html";
  // The response hash covers the cnonce, so it has to be given here; a generated one would change
  // the answer on every run.
  in.cnonce = "0a4f113b";
  AnsiString answer;
  ASSERT_TRUE(BuildDigestAnswer(in, answer));
  // The whole string is compared, which also fixes the order of the items and the quoting: qop and
  // nc go out bare, the others in quotes.
  EXPECT_EQ(answer,
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", uri=\"/dir/index.html\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
            "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
}

// RFC 7616 section 3.9.1 (MD5 and SHA-256) and 3.9.2 (SHA-512-256 with userhash; the
// RFC's printed response is a known erratum, the value here is hashlib's).
TEST(HttpDigest, Rfc7616Examples) {
  struct {
    const char* algorithm;
    const char* user;
    const char* realm;
    const char* password;
    const char* nonce;
    const char* cnonce;
    const char* uri;
    bool userhash;
    // The user name expected in the answer. It equals user except with userhash, where a hash
    // takes its place and the clear name must not appear.
    const char* sentUser;
    const char* response;
  } const cases[] = {
      {"MD5", "Mufasa", "http-auth@example.org", "Circle of Life", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "/dir/index.html", false, "Mufasa",
       "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "Mufasa", "http-auth@example.org", "Circle of Life", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "/dir/index.html", false, "Mufasa",
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
      {"SHA-512-256", "J\xc3\xa4s\xc3\xb8n Doe", "api@example.org", "Secret, or not?",
       "5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK", "NTg6RKcb9boFIAS3KrFK9BGeh+iDa/sm6jUMp2wds69v", "/doe.json",
       true, "793263caabb707a56211940d90411ea4a575adeccb7e360aeb624ed06ece9b0b",
       "3798d4131c277846293534c3edc11bd8a5e4cdcbff78b05db9d95eeb1cec68a5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    TScDigestInput in;
    // Unlike the RFC 2617 example, this challenge names an algorithm and has no opaque, so both
    // branches of the answer's tail are covered.
    in.challenge = AnsiString("Digest realm=\"") + c.realm + "\", qop=\"auth, auth-int\", algorithm=" + c.algorithm +
                   ", nonce=\"" + c.nonce + "\"" + (c.userhash ? ", userhash=true" : "");
    in.userName = c.user;
    in.password = c.password;
    in.method = "GET";
    in.uri = c.uri;
    in.cnonce = c.cnonce;
    AnsiString answer;
    ASSERT_TRUE(BuildDigestAnswer(in, answer));
    // The items in their order; the algorithm named by the challenge comes back after the
    // response, and a challenge without opaque still gets an empty one.
    EXPECT_EQ(answer, AnsiString("Digest username=\"") + c.sentUser + "\", realm=\"" + c.realm + "\", uri=\"" + c.uri +
                          "\", nonce=\"" + c.nonce + "\", qop=auth, nc=00000001, cnonce=\"" + c.cnonce +
                          "\", response=\"" + c.response + "\", algorithm=" + c.algorithm + ", opaque=\"\"" +
                          (c.userhash ? ", userhash=true" : ""));
  }
}

// Each row changes little from an accepted challenge, so a failure points at one rule. Scheme, qop
// and algorithm names match in any letter case, and qop may come with or without quotes. A missing
// qop, a first offer other than auth, a -sess variant and SHA-1 are declined.
TEST(HttpDigest, WhichChallengesAreAnswered) {
  struct {
    const char* challenge;
    bool answered;
  } const cases[] = {
      {"Basic realm=\"r\"", false},
      {"Digest", false},
      {"Digest realm=\"r\", nonce=\"n\"", false},                       // no qop
      {"Digest realm=\"r\", qop=\"auth-int,auth\", nonce=\"n\"", false},  // only the first offer counts
      {"Digest realm=\"r\", qop=\"auth,auth-int\", nonce=\"n\"", true},
      {"Digest realm=\"r\", qop=\"AUTH\", nonce=\"n\"", true},
      {"digest realm=\"r\", qop=auth, nonce=\"n\"", true},
      {"Digest realm=\"r\", qop=auth, nonce=\"n\", algorithm=md5", true},
      {"Digest realm=\"r\", qop=auth, nonce=\"n\", algorithm=MD5-sess", false},
      {"Digest realm=\"r\", qop=auth, nonce=\"n\", algorithm=SHA-256-sess", false},
      {"Digest realm=\"r\", qop=auth, nonce=\"n\", algorithm=SHA-1", false},
      {"Digest realm=\"r\", qop=auth, nonce=\"n\", algorithm=sha-512-256", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.challenge);
    TScDigestInput in;
    in.challenge = c.challenge;
    in.userName = "u";
    in.password = "p";
    in.method = "GET";
    in.uri = "/";
    AnsiString answer;
    // Declining is a normal result, not an exception, so the caller can go on to treat the
    // challenge as unanswered.
    EXPECT_EQ(BuildDigestAnswer(in, answer), c.answered);
    if (c.answered) {
      // A random cnonce: 32 hexadecimal digits of the MD5 or 64 of the SHA-512/256.
      const size_t start = answer.find("cnonce=\"") + 8;
      // The 8 skips cnonce=" itself, so start is the first digit and the next quote ends the
      // value.
      const size_t length = answer.find('"', start) - start;
      EXPECT_TRUE(length == 32 || length == 64) << answer;
    }
  }
}

// Numbers without a name of their own, such as 299 and 0, give scUnknown instead of raising.
TEST(HttpStatusCodes, NumbersAndNames) {
  struct {
    int32_t number;
    TScHttpStatusCode code;
  } const cases[] = {
      {200, scOK},         {202, scAccepted},           {302, scFound},          {303, scRedirectMethod},
      {307, scRedirectKeepVerb}, {404, scNotFound},     {299, scUnknown},        {0, scUnknown},
      {511, scNetworkAuthenticationRequired},            {100, scContinue},       {306, scUnused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(HttpStatusCodeOf(c.number), c.code);
  }
  // Several names share a number: scRedirect and scFound are both 302, scSeeOther and
  // scRedirectMethod both 303. The way back from a number gives just one of them, so code that
  // compares enumerators must expect scFound for 302.
  EXPECT_EQ(HttpStatusNumber(scRedirect), 302);
  EXPECT_EQ(HttpStatusNumber(scSeeOther), 303);
  EXPECT_EQ(HttpStatusNumber(scTemporaryRedirect), 307);
  EXPECT_EQ(HttpStatusNumber(scVariantAlsoNegotiates), 506);
  EXPECT_EQ(HttpStatusNumber(scUnknown), 0);
  // Every named member maps back to itself or to the first member of its number.
  for (int i = 0; i < scUnknown; ++i) {
    const auto code = static_cast<TScHttpStatusCode>(i);
    // Numbers are compared, not enumerators, because of the shared ones: scRedirect gives 302,
    // which gives scFound, which gives 302 again. The loop stops before scUnknown, so a new status
    // has to be placed ahead of it to be covered.
    EXPECT_EQ(HttpStatusNumber(HttpStatusCodeOf(HttpStatusNumber(code))), HttpStatusNumber(code)) << i;
  }
}

TEST(HttpStatusCodes, ExceptionCarriesStatusAndServerText) {
  const HttpException e(404, "Not Found", "no such page");
  EXPECT_EQ(e.Code(), 404);
  EXPECT_EQ(e.StatusCode(), scNotFound);
  EXPECT_EQ(e.ServerMessage(), "no such page");
  // An exception made from a message alone has no status, and 0 is also the number of scUnknown.
  EXPECT_EQ(HttpException("plain").Code(), 0);
  EXPECT_EQ(HttpException(scFound, "moved").Code(), 302);

  // A copy made for another thread keeps the class, the status and the server text.
  std::unique_ptr<Exception> copy = CloneException(&e);
  // The cast fails if the clone was cut down to the base Exception, which would lose the status
  // and the server text.
  auto* http = dynamic_cast<HttpException*>(copy.get());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->Code(), 404);
  EXPECT_EQ(http->Message(), "Not Found");
  EXPECT_EQ(http->ServerMessage(), "no such page");
}

}  // namespace
}  // namespace kestro

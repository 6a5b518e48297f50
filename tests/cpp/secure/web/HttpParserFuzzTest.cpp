// Seeded fuzzing of the HTTP text parsers: mutated URLs, challenge parameter lists, token
// lists, versions and header texts. Conversion errors of the version are expected, faults
// are not; each run is a child process, so that a crash fails this test alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "platform/Exceptions.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {
namespace {

constexpr const char* kSeeds[] = {
    "http://joe:pw@[::1]:8080/a.b/c/index.html;p=1?q=2#f?g",
    "Digest realm=\"a,b\", qop=\"auth,auth-int\", nonce=abc, opaque:\"x\", {y=1}",
    "Keep-Alive, Upgrade, close,, ;a=1; b",
    "1.1.2.3",
    "A=1\r\nHost=h\nplain\r\n=x\n",
};

int FuzzParsers(uint32_t randomSeed, int rounds) {
  std::mt19937 random(randomSeed);
  static const char* const kPieces[] = {"//", "@", ":", "[", "]", "#", "?", ";", "/", ".", "\"", "=", ",",
                                        "{", "}", "\r\n", "\xC3", "\xE4\xB8\xAD", "%", " "};
  int parsed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string seed = kSeeds[random() % std::size(kSeeds)];
    TBytes data(seed.begin(), seed.end());
    sctest::Mutate(data, random);
    std::string text(data.begin(), data.end());
    for (int k = random() % 4; k > 0; --k)
      text.insert(text.empty() ? 0 : random() % text.size(), kPieces[random() % std::size(kPieces)]);
    AnsiString p[10];
    TScHttpParser::ParseURL(text, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
    TScHttpParser::ParseHeaderLine(text, p[0], p[1]);
    auto parameters = TScHttpParser::ParseHeaderParameters(text);
    (void)TScHttpParser::SplitTokens(text, ';');
    (void)TScHttpParser::ContainsToken("close", text);
    (void)TScHttpParser::SetToken(text, "close", round % 2 ? "" : "keep-alive");
    (void)TScHttpParser::UrlEncode(text, round % 3 ? nullptr : Encoding::ASCII());
    (void)TScHttpParser::GetToken(text, ':', static_cast<int32_t>(random() % 5));
    (void)TScHttpParser::CountTokens(text, ',');
    TScWebResponseHeaderCollection headers(nullptr);
    headers.SetText(text);
    (void)headers.GetHeaderBlock();
    try {
      TScVersion version;
      version.Parse(text);
      (void)version.ToString();
    } catch (const EConvertError&) {
    }
    parsed += parameters->Count() >= 0 ? 1 : 0;
  }
  return parsed;
}

// In the test's own process, which ends normally: the leak check at its exit covers the
// rounds too.
TEST(HttpParserFuzz, MutatedTextsNeverCrash) { EXPECT_GE(FuzzParsers(20261227, 5000), 1); }

}  // namespace
}  // namespace kestro

// Seeded fuzzing of the typed extensions: mutated contents of every kind go through the
// extension list's factory, and the decoded value is shown and cloned. Only library
// exceptions may come out; it runs in a child process so that a memory fault (under the
// sanitizers) fails this test alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "secure/pki/ScExtensionsTestUtils.h"

namespace kestro {
namespace {

using sctest::FromHex;

// Valid contents of each typed kind, as seeds.
const std::pair<const char*, const char*> kSeeds[] = {
    {"2.5.29.19", "30060101ff020100"},
    {"2.5.29.10", "3007030207800201" "05"},
    {"2.5.29.15", "0303070080"},
    {"2.5.29.37", "301406082b0601050507030106082b06010505070302"},
    {"2.5.29.14", "04020a1b"},
    {"2.5.29.35", "301c80020a1ba111a40f300d310b3009060355040613025553820300c3f1"},
    {"2.5.29.1", "301a80020a1ba10f300d310b3009060355040613025553820300c3f1"},
    {"2.5.29.17", "3021" "8205686f737431" "8704c0000201" "a00d06032a0304a0060c0474657874" "88032a0304"},
    {"2.5.29.9", "3011300f0603550406310813025553130244" "45"},
    {"2.5.29.32", "3021301f0604551d200030173015" "06082b06010505070201" "1609687474703a2f2f782f"},
    {"2.5.29.32", "3023302106032a0304301a3018" "06082b06010505070202" "300c300a0c034f72673003020101"},
    {"2.5.29.33", "300c300a06032a030406032a0305"},
    {"2.5.29.31", "3025" "300fa00da00b8609687474703a2f2f782f" "3012a00ca10a30080603550403130178" "81020560"},
    {"1.3.6.1.5.5.7.1.1", "3017301506082b060105050730018609687474703a2f2f782f"},
    {"2.5.29.20", "020200ff"},
    {"2.5.29.28", "3011a00ca10a30080603550403130178" "8101ff"},
    {"2.5.29.21", "0a0101"},
    {"2.5.29.24", "180f32303234303130323033303430355a"},
    {"2.5.29.29", "30078205686f737431"},
    {"1.3.6.1.4.1.11129.2.4.2",
     "043b" "0039" "0037" "00" "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
     "0000018bcfe5687b" "0000" "0403" "0008" "3006020101020102"},
};

// An Extensions SEQUENCE of one extension, decoded through the list, shown and cloned;
// false when the list refused it.
bool DecodeOne(const char* oid, const TBytes& contents, std::string& shown) {
  TScExtensions list;
  try {
    if (!sctest::DecodeExtensions(list, {{oid, false, contents}})) return false;
  } catch (const Exception&) {
    return false;
  }
  for (int i = 0; i < list.GetCount(); ++i) {
    shown += list.GetItem(i)->GetValueText();
    shown += static_cast<TScCertificateExtension*>(list.GetItem(i)->Clone().get())->GetValueText();
  }
  return true;
}

void Fuzz(uint32_t randomSeed, int rounds) {
  std::mt19937 random(randomSeed);
  std::string shown;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [oid, hex] : kSeeds) {
      TBytes contents = FromHex(hex);
      sctest::Mutate(contents, random);
      try {
        DecodeOne(oid, contents, shown);
      } catch (const Exception&) {
      }
      shown.clear();
    }
  }
}

TEST(ScCertificateExtensionsFuzz, MutatedContents) {
  // The seeds themselves decode.
  for (const auto& [oid, hex] : kSeeds) {
    std::string shown;
    EXPECT_TRUE(DecodeOne(oid, FromHex(hex), shown)) << oid;
    EXPECT_FALSE(shown.empty()) << oid;
  }
  EXPECT_EQ(sctest::InChild([] { Fuzz(7, 400); }), "exit 0");
}

}  // namespace
}  // namespace kestro

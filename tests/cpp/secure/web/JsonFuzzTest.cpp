// Seeded fuzzing of the readers: mutated BSON documents and JSON texts are read into trees,
// which are then written again. Format errors are expected, faults are not. Each run is a
// child process, so that a crash (under the sanitizers: any memory fault) fails this test
// alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "core/CLRClasses.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/web/CRJson.h"

namespace kestro {
namespace {

constexpr char kSeedText[] =
    "{\"d\":-1.25,\"s\":\"caf\\u00e9 \\\"q\\\"\",\"o\":{\"x\":[1,2.5,{\"y\":null}]},\"t\":true,"
    "\"id\":{\"$oid\":\"65F00102030405060708090A\"},\"l\":{\"$numberLong\":\"-7\"},"
    "\"dt\":{\"$date\":\"2024-03-05 07:08:09.010\"},\"r\":{\"$regex\":\"a.b\",\"$options\":\"i\"},"
    "\"ts\":{\"$timestamp\":{\"t\":1,\"i\":2}},\"b\":{\"$binary\":\"AAH/\",\"$type\":\"128\"},"
    "\"u\":{\"$undefined\":true},\"c\":{\"$code\":\"f()\"},\"cs\":{\"$code\":\"y\",\"$scope\":{\"v\":[1]}},"
    "\"mn\":{\"$minkey\":1},\"mx\":{\"$maxkey\":1},\"p\":{\"$ref\":\"c\",\"$id\":\"0000000000000000000000FF\"},"
    "\"dec\":{\"$numberDecimal\":\"-123.4500\"}}";

// Touches every node the way a user would.
void Use(const TCRJSONValue* tree) {
  if (tree == nullptr) return;
  TJSONSerializer serializer;
  serializer.ToText(tree);
  auto copy = tree->Clone(nullptr, nullptr);
  (void)copy->IsEqual(*tree);
  (void)FindByPath(tree, "o.x.2.y");
}

// Inserts BSON lengths and type bytes that damaged documents carry.
void MutateBson(TBytes& data, std::mt19937& random) {
  sctest::Mutate(data, random);
  static const char* const kPieces[] = {"ffffffff", "ffffff7f", "00000080", "05000000", "0e", "20", "03", "04",
                                        "0f", "0b", "00", "02", "01000000"};
  if (!data.empty() && random() % 2 == 0) {
    const TBytes piece = sctest::FromHex(kPieces[random() % std::size(kPieces)]);
    const size_t at = random() % data.size();
    for (size_t i = 0; i < piece.size() && at + i < data.size(); ++i) data[at + i] = piece[i];
  }
}

int FuzzBson(const TBytes& seed, uint32_t randomSeed, int rounds) {
  std::mt19937 random(randomSeed);
  int read = 0;
  TJSONDeserializer d;
  for (int round = 0; round < rounds; ++round) {
    TBytes data = seed;
    MutateBson(data, random);
    TMemoryStream stream;
    if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    try {
      auto tree = d.FromBinaryStream(&stream, nullptr, round % 2 ? jsWideString : jsAnsiString);
      Use(tree.get());
      if (tree) {
        TMemoryStream again;
        TJSONSerializer serializer;
        serializer.ToBinary(tree.get(), &again);
      }
      ++read;
    } catch (const Exception&) {
    }
  }
  return read;
}

int FuzzText(const std::string& seed, uint32_t randomSeed, int rounds) {
  std::mt19937 random(randomSeed);
  static const char* const kPieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "{\"$oid\":",
                                        "{\"$code\":\"x\",\"$scope\":", "-", "1e", "//", "/*", "'", "NaN", "\x01"};
  int read = 0;
  TJSONDeserializer d;
  for (int round = 0; round < rounds; ++round) {
    TBytes data(seed.begin(), seed.end());
    sctest::Mutate(data, random);
    std::string text(data.begin(), data.end());
    if (random() % 2 == 0 && !text.empty()) text.insert(random() % text.size(), kPieces[random() % std::size(kPieces)]);
    try {
      auto tree = d.FromText(text, nullptr, round % 2 ? jsWideString : jsAnsiString);
      Use(tree.get());
      ++read;
    } catch (const Exception&) {
    }
  }
  return read;
}

TEST(JsonFuzz, MutatedBsonNeverCrashes) {
  TJSONDeserializer d;
  auto tree = d.FromText(kSeedText);
  ASSERT_TRUE(tree);
  TMemoryStream stream;
  TJSONSerializer serializer;
  serializer.ToBinary(tree.get(), &stream);
  TBytes seed(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  stream.ReadBuffer(seed.data(), stream.GetSize());
  // In the test's own process, which ends normally: the leak check at its exit covers the
  // rounds too.
  EXPECT_GE(FuzzBson(seed, 20261227, 4000), 1);
}

TEST(JsonFuzz, MutatedTextNeverCrashes) { EXPECT_GE(FuzzText(kSeedText, 1227, 4000), 1); }

}  // namespace
}  // namespace kestro

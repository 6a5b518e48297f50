// Seeded fuzzing of the decoder: mutated certificates and hostile headers are decoded with
// several descriptions and every node of the result is read. It runs in a child process,
// so that a crash (under the sanitizers: any memory fault) fails this test alone.
#include <gtest/gtest.h>

#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

// Reads every value of the tree; conversion errors are expected, faults are not.
void ReadAll(TScLexemInfo& node, int& reads) {
  try {
    node.GetAsString();
    node.GetEncodedData();
    ++reads;
  } catch (const Exception&) {
  }
  if (!IsA<TScComplexLexemInfo>(&node)) return;
  auto& complex = static_cast<TScComplexLexemInfo&>(node);
  for (int i = 0; i < complex.ChildCount(); ++i) ReadAll(*complex.Child(i), reads);
  for (int i = 0; i < complex.GetCount(); ++i) ReadAll(*complex.GetItem(i), reads);
}

int Fuzz(const TBytes& seed, uint32_t randomSeed, int rounds) {
  const std::unique_ptr<TScRootLexemInfo> descriptions[] = {
      TScASN1Compiler::Compile(
          "SEQ {\"TBS\" SEQ {\"Version\" OPTIONAL [0] INT, \"Serial\" INT, \"Sig\" SEQ {OID, OPTIONAL ANY}, "
          "\"Issuer\" SEQ[] {SET[] {SEQ {OID, ANY}}}, SEQ {CHOICE {UTCTIME, GENTIME}, CHOICE {UTCTIME, GENTIME}}, "
          "SEQ[] {SET[] {SEQ {OID, ANY}}}, SEQ {SEQ {OID, OPTIONAL ANY}, BIT}, OPTIONAL [1] IMPLICIT BIT, "
          "OPTIONAL [2] IMPLICIT BIT, OPTIONAL [3] SEQ[] {SEQ {OID, OPTIONAL BOOL, OCTSTR}}}, SEQ {OID, OPTIONAL ANY}, "
          "BIT}"),
      TScASN1Compiler::Compile("SEQ {ANY, ANY, ANY}"),
      TScASN1Compiler::Compile("\"A\" ANY, OPTIONAL ANY"),
      TScASN1Compiler::Compile("SEQ[] {CHOICE {\"S\" SEQ {ANY}, \"T\" [0] CHOICE {INT, BOOL}, \"U\" [1] IMPLICIT "
                               "SET[] {OCTSTR {SEQ {INT}}}, \"B\" BIT {SEQ {OID, ANY}}}}"),
      TScASN1Compiler::Compile("ARRAY[] {SEQ {\"K\" OPTIONAL [0] ANY, \"O\" OID(1.2.3), NULL}}"),
  };
  std::mt19937 random(randomSeed);
  int reads = 0;
  for (int round = 0; round < rounds; ++round) {
    TBytes data = seed;
    sctest::Mutate(data, random);
    for (const auto& description : descriptions) {
      TScASN1Compiler compiler;
      try {
        compiler.ParseData(*description, data);
      } catch (const EScError&) {
      }
      if (compiler.Tree() != nullptr) ReadAll(*compiler.Tree(), reads);
      try {
        TBytes rebuilt;
        compiler.Build(rebuilt);
      } catch (const EScError&) {
      }
    }
  }
  return reads;
}

TEST(ScASN1Fuzz, MutatedCertificates) {
  sctest::TTempDir dir;
  sctest::RunOk("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.File("k.pem") +
                " -outform DER -out " + dir.File("c.der") + " -subj /CN=Fuzz/O=Kestro -days 3 -addext "
                "subjectAltName=DNS:a.example,IP:127.0.0.1");
  const TBytes certificate = sctest::ReadFile(dir.File("c.der"));
  ASSERT_FALSE(certificate.empty());
  EXPECT_EQ(sctest::InChild([&] { Fuzz(certificate, 1, 1500); }), "exit 0");
  // Nested headers, lists and choices written by hand.
  const TBytes nested = sctest::FromHex("3080" "3080a080020101" "0000" "0000" "a1803100" "0000" "3003020101" "0000");
  EXPECT_EQ(sctest::InChild([&] { Fuzz(nested, 2, 3000); }), "exit 0");
  const TBytes list = sctest::FromHex("3012" "3003 0500 00" "a0030101ff" "a1 06 3104 0402 3000" "3000");
  EXPECT_EQ(sctest::InChild([&] { Fuzz(list, 3, 3000); }), "exit 0");
}

}  // namespace
}  // namespace kestro

// Seeded fuzzing of the decoder: mutated certificates and hostile headers are decoded with
// several descriptions and every node of the result is read. It runs in a child process,
// so that a crash (under the sanitizers: any memory fault) fails this test alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>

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
  static const char* const kPieces[] = {"3080", "0000", "a080", "a0", "0481", "8180", "88ffffffffffffffff",
                                        "89", "1f", "0500", "3000", "30", "31", "02", "0680"};
  std::mt19937 random(randomSeed);
  int reads = 0;
  for (int round = 0; round < rounds; ++round) {
    TBytes data = seed;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && !data.empty(); ++e) {
      const size_t at = random() % data.size();
      switch (random() % 5) {
        case 0:
          data[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          data[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 2: {
          const TBytes piece = sctest::FromHex(kPieces[random() % std::size(kPieces)]);
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
          break;
        }
        case 3:
          data.resize(at);
          break;
        default: {
          const size_t count = std::min<size_t>(random() % 64, data.size() - at);
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(random() % data.size()), data.begin() + at,
                      data.begin() + at + count);
          break;
        }
      }
    }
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

// Runs fn in a child process; answers how the child ended ("exit 0" when it returned).
template <class F>
std::string InChild(F fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 0;
    try {
      fn();
    } catch (...) {
      rc = 3;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "stopped";
}

TEST(ScASN1Fuzz, MutatedCertificates) {
  sctest::TTempDir dir;
  sctest::RunOk("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.File("k.pem") +
                " -outform DER -out " + dir.File("c.der") + " -subj /CN=Fuzz/O=Kestro -days 3 -addext "
                "subjectAltName=DNS:a.example,IP:127.0.0.1");
  const TBytes certificate = sctest::ReadFile(dir.File("c.der"));
  ASSERT_FALSE(certificate.empty());
  EXPECT_EQ(InChild([&] { Fuzz(certificate, 1, 1500); }), "exit 0");
  // Nested headers, lists and choices written by hand.
  const TBytes nested = sctest::FromHex("3080" "3080a080020101" "0000" "0000" "a1803100" "0000" "3003020101" "0000");
  EXPECT_EQ(InChild([&] { Fuzz(nested, 2, 3000); }), "exit 0");
  const TBytes list = sctest::FromHex("3012" "3003 0500 00" "a0030101ff" "a1 06 3104 0402 3000" "3000");
  EXPECT_EQ(InChild([&] { Fuzz(list, 3, 3000); }), "exit 0");
}

}  // namespace
}  // namespace kestro

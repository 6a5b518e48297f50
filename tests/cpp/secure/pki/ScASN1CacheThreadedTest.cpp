// The compile cache under parallel first use, and parallel parses of one compiled tree.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

constexpr int kThreads = 8;

// Every thread asks for every slot at once: each slot is filled once and all threads see
// the same tree.
TEST(ScASN1CacheThreaded, SlotsFilledOnce) {
  std::array<std::array<const TScRootLexemInfo*, ScASN1DescriptionCount>, kThreads> seen{};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < ScASN1DescriptionCount; ++i) {
        // Half the threads walk the slots backwards, so that first uses collide.
        const int d = t % 2 ? ScASN1DescriptionCount - 1 - i : i;
        const auto description = static_cast<TScASN1Description>(d);
        seen[static_cast<size_t>(t)][static_cast<size_t>(d)] = &TScASN1Compiler::CompiledDescription(description);
        TScASN1Compiler compiler;
        compiler.Parse(description);
        compiler.ParseData(description, TBytes{0x30, 0x00});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]) << t;
}

// Parses clone one compiled tree from many threads; each decodes, reads and builds its own.
TEST(ScASN1CacheThreaded, ParallelParsesOfOneDescription) {
  const auto compiled = TScASN1Compiler::Compile(
      "SEQ {\"V\" OPTIONAL [0] INT, \"L\" SEQ[] {\"Attr\" SEQ {\"T\" OID, \"A\" ANY}}, "
      "\"C\" CHOICE {\"I\" INT, \"B\" BOOL}, \"O\" OID(1.2.3)}");
  const TBytes data = sctest::FromHex("301f" "a003020102" "3011" "3007 0602 2a03 0101ff" "3006 0601 2b 0201 05"
                                      "0101ff" "06022a03");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        TScASN1Compiler compiler;
        bool ok = compiler.ParseData(*compiled, data) && compiler.LexemByName("V")->GetAsInteger() == 2 &&
                  compiler.LexemByName("L")->GetCount() == 2 && compiler.LexemByName("C")->GetAsBoolean() &&
                  compiler.LexemByName("L")->GetItem(1)->LexemByName("T")->GetAsOID() == "1.3";
        TBytes built;
        compiler.Parse(*compiled);
        compiler.LexemByName("V")->SetAsInteger(round);
        compiler.Build(built);
        ok = ok && built.size() == (round < 128 ? 11u : 12u);  // V and the fixed identifier
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kestro

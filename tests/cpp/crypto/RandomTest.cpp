// The random generators: output, seeding, the lock and wiping.
#include "crypto/CRRNG.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CryptoTestUtils.h"

namespace kestro {
namespace {

using testutil::Hex;
using testutil::TestBytes;

// Opens the LFSR's register and whitening cipher to the tests.
class TLFSRProbe : public TScRandomLFSR {
 public:
  // A copy of the whole register, so a snapshot stays as it was while the generator moves on.
  TBytes Area() const { return TBytes(RegisterArea(), RegisterArea() + AreaSize); }
  TBytes WhiteningIV() { return TBytes(Cipher().IV(), Cipher().IV() + 8); }

  // Looks for 8-byte pieces of the recorded secrets in the object's storage
  // after its destructors have run.
  static inline std::vector<TBytes> secrets;
  // Starts at -1 so that a delete that never reached the operator below cannot pass for a scan
  // without finds, which gives 0.
  static inline int survivors = -1;
  static void* operator new(size_t n) { return ::operator new(n); }
  // Runs when the destructors are done but the storage is still held, the one moment at which
  // leftovers can be looked for. It compares 8 bytes at each offset, so a recorded secret must
  // have at least 8.
  static void operator delete(void* p, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    survivors = 0;
    for (const TBytes& s : secrets)
      for (size_t i = 0; i + 8 <= n; ++i)
        if (std::memcmp(bytes + i, s.data(), 8) == 0) ++survivors;
    ::operator delete(p);
  }
};

// Makes exactly one RandomBuffer call. That matters because two draws of 8 bytes do not give the
// same bytes as one draw of 16.
TBytes Draw(TScRandom& r, size_t n) {
  TBytes out(n);
  r.RandomBuffer(out.data(), static_cast<int32_t>(n));
  return out;
}

// The output rules hold for both generators.
class RandomOutput : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter true selects the LFSR generator, false the base class.
  std::unique_ptr<TScRandom> Make() {
    if (GetParam()) return std::make_unique<TScRandomLFSR>();
    return std::make_unique<TScRandom>();
  }
};

TEST_P(RandomOutput, CallsDifferAndCountBytes) {
  auto r = Make();
  EXPECT_EQ(r->RegisterSize(), GetParam() ? 128 : 32);
  uint32_t before = r->OutputCount();
  TBytes none(4, 0xAB);
  // A request for no bytes must leave both the counter and the buffer alone.
  r->RandomBuffer(none.data(), 0);
  EXPECT_EQ(r->OutputCount(), before);
  EXPECT_EQ(none, TBytes(4, 0xAB));
  TBytes a = Draw(*r, 8), b = Draw(*r, 8);
  EXPECT_NE(a, b);
  EXPECT_EQ(r->OutputCount(), before + 16);
  TBytes odd = Draw(*r, 13);
  EXPECT_NE(odd, TBytes(13, 0));
  TBytes buffer(10, 0);
  // Fills bytes 2 to 7, so 0, 1, 8 and 9 must keep their zeros.
  r->Random(buffer, 2, 6);
  EXPECT_EQ(buffer[0] | buffer[1] | buffer[8] | buffer[9], 0);
  // 6 + 6 = 12 goes past the 10 bytes of the buffer.
  EXPECT_THROW(r->Random(buffer, 6, 6), EArgumentError);
}

TEST_P(RandomOutput, SeedingRestartsTheSequence) {
  auto r = Make();
  const TBytes seed = TestBytes(30, 24);
  // Two separate calls, joined to 16 bytes for comparison with a single call of that length.
  auto twoEights = [&] {
    TBytes out = Draw(*r, 8), more = Draw(*r, 8);
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  r->Randomize(seed);
  const TBytes a = twoEights();
  r->Seed(seed.data(), 0, 24);
  const TBytes sixteen = Draw(*r, 16);
  // The whitening restarts from the IV at each call and the register moves on.
  EXPECT_NE(sixteen, a);
  r->Seed(seed.data(), 0, 24);
  // The first sequence came after Randomize, this one after Seed with the same 24 bytes, so both
  // must lead to the same state.
  EXPECT_EQ(twoEights(), a);
  // Seeding from the clock or the fixed state moves away from it.
  r->Seed(nullptr, 0, -1);
  EXPECT_NE(Draw(*r, 16), sixteen);
}

INSTANTIATE_TEST_SUITE_P(Generators, RandomOutput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "LFSR" : "WordState");
                         });

TEST(Random, SeedBytesAddOntoTheRegisterCyclically) {
  TLFSRProbe r;
  const TBytes twenty = TestBytes(31, 20);
  r.Seed(twenty.data(), 0, 20);
  const TBytes fromTwenty = r.Area();
  // Bytes 16-19 land on register bytes 0-3, added modulo 256.
  TBytes folded(twenty.begin(), twenty.begin() + 16);
  // The cast keeps the low 8 bits: 200 + 100 = 300 is stored as 44.
  for (int i = 0; i < 4; ++i) folded[i] = static_cast<uint8_t>(folded[i] + twenty[16 + i]);
  r.Seed(folded.data(), 0, 16);
  EXPECT_EQ(r.Area(), fromTwenty);
  // Without the last four bytes the register differs, so they did count above.
  r.Seed(twenty.data(), 0, 16);
  EXPECT_NE(r.Area(), fromTwenty);
  // An offset selects the bytes.
  TBytes shifted(3, 0x77);
  shifted.insert(shifted.end(), folded.begin(), folded.end());
  r.Seed(shifted.data(), 3, 16);
  EXPECT_EQ(r.Area(), fromTwenty);
}

// A count of 0 selects the fixed seed. It is repeatable on one object but differs between two.
TEST(Random, FixedSeedDependsOnTheInstanceKey) {
  TLFSRProbe a, b;
  a.Seed(nullptr, 0, 0);
  b.Seed(nullptr, 0, 0);
  EXPECT_NE(a.Area(), b.Area());
  const TBytes first = a.Area();
  a.Seed(nullptr, 0, 0);
  EXPECT_EQ(a.Area(), first);
}

TEST(Random, GlobalGeneratorExists) {
  IScRandom* r = GlobalRandom();
  ASSERT_NE(r, nullptr);
  TBytes a(16), b(16);
  r->Random(a.data(), 16);
  r->Random(b, 0, 16);
  EXPECT_NE(a, b);
}

TEST(Random, DestructionWipesRegisterAndWhiteningKey) {
  auto* r = new TLFSRProbe();
  // Moves the generator on first, so that the snapshot holds the state of a generator in use.
  Draw(*r, 40);
  const TBytes area = r->Area();
  // Four 8-byte samples: three from the register, at 0, 8 and 100, and the start of the whitening
  // IV. They are copies outside the object, so the scan does not meet them.
  TLFSRProbe::secrets = {TBytes(area.begin(), area.begin() + 8), TBytes(area.begin() + 8, area.begin() + 16),
                         TBytes(area.begin() + 100, area.begin() + 108), r->WhiteningIV()};
  delete r;
  EXPECT_EQ(TLFSRProbe::survivors, 0);
}

// One instance shared by 8 threads; the thread sanitizer build checks the lock.
TEST(RandomThreaded, OneGeneratorManyThreads) {
  TScRandomLFSR r;
  constexpr int kThreads = 8, kCalls = 10000;
  std::vector<std::vector<uint8_t>> last(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&r, &last, t] {
      uint8_t buffer[16];
      for (int i = 0; i < kCalls; ++i) {
        // Runs from 1 to 16, so it fits the buffer; within the first 16 calls each length comes up
        // once and the buffer is filled completely.
        int n = 1 + (i + t) % 16;
        r.RandomBuffer(buffer, n);
        if (i % 1000 == 0) r.Seed(buffer, 0, n);
      }
      // Each thread writes its own element of a vector sized beforehand, so this needs no lock.
      // The elements are read after the joins.
      last[t].assign(buffer, buffer + 16);
    });
  }
  for (auto& th : threads) th.join();
  uint64_t expected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCalls; ++i) expected += 1 + (i + t) % 16;
  // The 10000 calls are 625 rounds of the lengths 1 to 16, which add up to 136: 85000 bytes a
  // thread, 680000 in all. A lost update would lower the count, and the Seed calls must not change
  // it.
  EXPECT_EQ(r.OutputCount(), static_cast<uint32_t>(expected));
  for (int t = 1; t < kThreads; ++t) EXPECT_NE(last[t], last[0]);
}

}  // namespace
}  // namespace kestro

// Argon2 against the tags of RFC 9106 section 5 and of the argon2 command-line tool.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "../../common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScVantorArgon2.h"

namespace kestro {
namespace {

using sctest::Hex;

TBytes Text(const char* s) { return TBytes(s, s + std::char_traits<char>::length(s)); }

std::unique_ptr<TArgon2> Make(char variant, int32_t length) {
  switch (variant) {
    case 'd': return std::make_unique<TArgon2d>(length);
    case 'i': return std::make_unique<TArgon2i>(length);
    default: return std::make_unique<TArgon2id>(length);
  }
}

TEST(ScArgon2, RFCVectors) {
  struct Row {
    char variant;
    const char* tag;
  } rows[] = {
      {'d', "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
      {'i', "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
      {'x', "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
  };
  for (const Row& r : rows) {
    auto a = Make(r.variant, 32);
    a->SetDegreeOfParallelism(4);
    a->SetMemorySize(32);
    a->SetIterations(3);
    a->SetSalt(TBytes(16, 2));
    a->SetSecret(TBytes(8, 3));
    a->SetAssociatedData(TBytes(12, 4));
    EXPECT_EQ(Hex(a->Hash(TBytes(32, 1))), r.tag) << r.variant;
    // A second hash on the same object gives the same tag.
    EXPECT_EQ(Hex(a->Hash(TBytes(32, 1))), r.tag) << r.variant;
  }
}

TEST(ScArgon2, ToolVectors) {
  // echo -n <password> | argon2 <salt> -<variant> -t <t> -m <log2 KiB> -p <p> -l <length> -r
  struct Row {
    char variant;
    const char* password;
    const char* salt;
    int32_t t, m, p, length;
    const char* tag;
  } rows[] = {
      // 64 KiB over 3 lanes: H0 takes 64, the lanes 60 blocks.
      {'d', "password", "somesaltsalt", 2, 64, 3, 80,
       "a6bac99987048653829f9931b6af9d07cdfe228bbbe6b396458a46ae901b9c200554e3c029814cca123867e2793c464a32ae656bce3a7f"
       "686b18e9d32fcc9b7edea07c4ecc63839b4b9a4c1d833a6484"},
      {'i', "password", "somesaltsalt", 2, 64, 3, 80,
       "565ce74d7a7bcbcef64129d75283edf51b709a0631be17b80ce27c946aaf562d691a67d020d6344531b76472d9e5a3afce361dc2f214e0"
       "d433fb83d332265d1c5315350c1f863e264c89f3f3e44cd402"},
      {'x', "password", "somesaltsalt", 2, 64, 3, 80,
       "d597e98519fb32e280bb317f2b5c09584184e808c492cd77c086398a112eff70f8b6d1f4efa22acc656206a669495033e73b40990d4adc"
       "c3c9b8a31c4ce1d754d0c2dbb290524c4cc9446a8e654e642a"},
      {'x', "pw", "saltsalt", 1, 8, 1, 80,
       "22353e6fb3f600ba877be5651ea5c1596399edeb75a1c1d496f22968f2ead7a4f7abbbdbd96006dff6d511d7d73f285fa67e44e8a957"
       "6991d152078997969a957f71e40b709a011c9db9f88385d69e62"},
      // 1024 blocks (several address blocks per segment); 65 bytes take the long branch of H'.
      {'i', "pw", "saltsalt", 1, 1024, 1, 65,
       "2fa02b4fc4f964f048d0ead647c681ff96e42be32232f6df91e539eb59b326fb6f4fc43c32eede79e5a4d53bb67aaab2f6eb2898bdd159"
       "68d5c514f86a7bbf69ab"},
  };
  for (const Row& r : rows) {
    auto a = Make(r.variant, r.length);
    a->SetDegreeOfParallelism(r.p);
    a->SetMemorySize(r.m);
    a->SetIterations(r.t);
    a->SetSalt(Text(r.salt));
    EXPECT_EQ(Hex(a->Hash(Text(r.password))), r.tag) << r.variant << " m=" << r.m;
  }
}

TEST(ScArgon2, MemoryRounding) {
  // 33 KiB over 4 lanes is hashed into H0 as 33 and rounded to 32 blocks.
  TArgon2id a(32), b(32);
  for (TArgon2* x : {static_cast<TArgon2*>(&a), static_cast<TArgon2*>(&b)}) {
    x->SetDegreeOfParallelism(4);
    x->SetIterations(1);
    x->SetSalt(Text("saltsalt"));
  }
  a.SetMemorySize(33);
  b.SetMemorySize(32);
  const TBytes ta = a.Hash(Text("pw"));
  EXPECT_EQ(a.MemorySize(), 32);
  EXPECT_NE(ta, b.Hash(Text("pw")));
  // The rounded value now enters H0 of the next hash.
  EXPECT_EQ(a.Hash(Text("pw")), b.Hash(Text("pw")));

  // One lane of four blocks: segments of one block.
  TArgon2d small(16);
  small.SetDegreeOfParallelism(1);
  small.SetMemorySize(4);
  small.SetIterations(2);
  EXPECT_EQ(small.Hash(Text("pw")).size(), 16u);
}

TEST(ScArgon2, ParameterErrors) {
  struct Row {
    int32_t length, t, m, p;
    const char* message;
  } rows[] = {
      {1025, 0, 0, 0, "Current implementation of Argon2 only supports generating up to 1024 bytes"},
      {0, 1, 8, 1, "Argon2 requires a hash length of at least 1 byte"},
      {32, 0, 0, 0, "Cannot perform an Argon2 Hash with out at least 1 iteration"},
      {32, 1, 3, 0, "Argon2 requires a minimum of 4kB of memory (MemorySize >= 4)"},
      {32, 1, 4, 0, "Argon2 requires at least 1 thread (DegreeOfParallelism)"},
      {32, 1, 7, 2, "Memory should be enough to provide at least 4 blocks per DegreeOfParallelism"},
  };
  for (const Row& r : rows) {
    TArgon2i a(r.length);
    a.SetIterations(r.t);
    a.SetMemorySize(r.m);
    a.SetDegreeOfParallelism(r.p);
    ExpectError<InvalidOperationException>([&] { a.Hash(Text("pw")); }, r.message);
  }
  TArgon2i longest(1024);
  longest.SetIterations(1);
  longest.SetMemorySize(8);
  longest.SetDegreeOfParallelism(1);
  EXPECT_EQ(longest.Hash(Text("pw")).size(), 1024u);
}

}  // namespace
}  // namespace kestro

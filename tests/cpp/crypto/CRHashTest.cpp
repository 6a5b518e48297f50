/*
 * Checks the hash classes by value and by behaviour: digests of seeded test bytes are compared
 * with a reference table and fixed messages with known vectors, while single classes stand in for
 * the block transforms, keying, reference counting and use from two threads. Seeds and lengths
 * come from testref, so the bytes hashed here match the ones behind the table. TNamedDigest makes
 * a digest from an algorithm's name, the same name that Ref looks up. The path test changes the
 * global choice of code path, and so saves and restores it.
 */
#include "crypto/CRHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "CryptoTestUtils.h"
#include "DigestReference.h"
#include "crypto/CRCpu.h"
#include "platform/Exceptions.h"
#include "platform/Interfaces.h"

namespace kestro {
namespace {

using testutil::Bytes;
using testutil::Hex;
using testutil::TestBytes;
using testutil::TNamedDigest;

}  // namespace

namespace testref {
// Test names print the algorithm, not the bytes of the record.
void PrintTo(const TDigestRef& ref, std::ostream* os) { *os << ref.algo; }
}  // namespace testref

namespace {

// ---------------------------------------------------------------- reference table

const testref::TDigestRef& Ref(std::string_view algo) {
  for (const auto& r : testref::kDigests)
    if (algo == r.algo) return r;
  // A misspelt name ends the calling test with that name in the message, so callers can use the
  // returned reference without a check.
  throw std::invalid_argument(std::string(algo));
}

class DigestReference : public ::testing::TestWithParam<testref::TDigestRef> {};

TEST_P(DigestReference, MatchesPython) {
  const testref::TDigestRef& ref = GetParam();
  TNamedDigest d(ref.algo);
  // One buffer serves all the lengths: a message of n bytes is the first n bytes of the sweep.
  const TBytes sweep = TestBytes(testref::kSweepSeed, testref::kSweepMax);

  // kBoundary and ref.lengths run in parallel: entry i of one is the digest at length i of the
  // other, so they can only be reordered or extended together.
  for (size_t i = 0; i < std::size(testref::kBoundary); ++i)
    EXPECT_EQ(Hex(d.Compute(sweep, testref::kBoundary[i])), ref.lengths[i]) << "length " << testref::kBoundary[i];

  // Every length 0..kSweepMax, checked through the digest of all the digests.
  TBytes all;
  // Both ends are included, so kSweepMax + 1 digests are joined, in ascending order of length;
  // another order would give another chain value. A wrong digest shows up in the chain without
  // telling its length, which the boundary loop above does report.
  for (int n = 0; n <= testref::kSweepMax; ++n) {
    TBytes h = d.Compute(sweep, n);
    EXPECT_EQ(static_cast<int>(h.size()), d.hash->GetHashSize());
    all.insert(all.end(), h.begin(), h.end());
  }
  EXPECT_EQ(Hex(d.Compute(all)), ref.chain);

  const TBytes big = TestBytes(testref::kBigSeed, testref::kBigLength);
  EXPECT_EQ(Hex(d.Compute(big)), ref.big);
  // Around a 64-byte block, pieces of 63 leave it one byte short, 64 fill it exactly and 65 spill
  // one byte into the next. For digests with 128-byte blocks, 64 fills a block in two calls.
  for (size_t piece : {1, 63, 64, 65, 1000})
    EXPECT_EQ(Hex(d.ComputeInPieces(big, piece)), ref.big) << "pieces of " << piece;
  // Uneven pieces across the block boundaries of a short message.
  TBytes m(sweep.begin(), sweep.begin() + 300);
  TBytes whole = d.Compute(m);
  // Initialize comes first because it forgets a BLAKE2b key; what Start prepares has to last until
  // the data arrives.
  d.hash->Initialize();
  d.Start();
  int32_t pos = 0;
  // The pieces add up to 300 and end at 1, 63, 65, 128, 193 and 300: the third crosses the 64-byte
  // boundary, the fourth stops exactly on the next one, and the fifth passes 192 by one byte.
  for (int32_t n : {1, 62, 2, 63, 65, 107}) {
    d.hash->TransformBlock(m.data(), pos, n, nullptr, 0);
    pos += n;
  }
  // All 300 bytes are already in, so the final call brings no data and just closes the digest.
  d.hash->TransformFinalBlock(m, 0, 0);
  EXPECT_EQ(d.hash->Hash(), whole);
}

INSTANTIATE_TEST_SUITE_P(Digests, DigestReference, ::testing::ValuesIn(testref::kDigests),
                         [](const auto& info) {
                           std::string name = info.param.algo;
                           // GoogleTest allows only letters, digits and underscores in parameter
                           // names, so blake2b-64-0 becomes blake2b_64_0. Two records that differ
                           // just in that character would collide.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The SHA-2 compressions on each path the processor allows (SHA-512's schedule on
// AVX2, its rounds with BMI2, the SHA extensions, the portable code): every boundary
// length, and the long message in pieces that leave one block, an odd count and an
// even count of whole blocks per call, so that the two-block loop, its single last
// block and the buffered block in between are all used.
TEST(DigestPaths, Sha2OnEveryPathMatchesPython) {
  const TCryptoPaths saved = CryptoPaths();
  const TBytes sweep = TestBytes(testref::kSweepSeed, testref::kSweepMax);
  const TBytes big = TestBytes(testref::kBigSeed, testref::kBigLength);
  for (TCryptoPaths paths : {cpAll, cpNarrow, cpPortable}) {
    SetCryptoPaths(paths);
    for (const char* algo : {"sha256", "sha384", "sha512", "sha512_256"}) {
      SCOPED_TRACE(::testing::Message() << algo << " on paths " << int(paths));
      const testref::TDigestRef& ref = Ref(algo);
      // The digest is made after SetCryptoPaths, so the path under test applies whether it is
      // chosen at construction or at each call.
      TNamedDigest d(algo);
      for (size_t i = 0; i < std::size(testref::kBoundary); ++i)
        EXPECT_EQ(Hex(d.Compute(sweep, testref::kBoundary[i])), ref.lengths[i]) << "length " << testref::kBoundary[i];
      EXPECT_EQ(Hex(d.Compute(big)), ref.big);
      // With 128-byte blocks the first call holds 1 block and 1 byte, 2 blocks and 44, exactly 3,
      // 7 and 104, or 32 and 17. SHA-256, with 64-byte blocks, gets twice as many or one more than
      // that. Bytes left over shift the start of the following calls.
      for (size_t piece : {129, 300, 384, 1000, 4096 + 17})
        EXPECT_EQ(Hex(d.ComputeInPieces(big, piece)), ref.big) << "pieces of " << piece;
    }
  }
  // EXPECT records a failure and carries on, so this line is still reached after a mismatch. An
  // ASSERT above would return early and leave later tests on the last path.
  SetCryptoPaths(saved);
}

// ---------------------------------------------------------------- published vectors

struct TVector {
  const char* algo;
  const char* message;
  const char* hex;
};

// These strings must stay above kVectors, which takes their c_str() pointers during static
// initialisation; within one source file that runs in order of definition. Being const, they keep
// those pointers valid.
const std::string kAZ = "abcdefghijklmnopqrstuvwxyz";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes: with the padding byte and the 8-byte length that makes 65, so SHA-1 and SHA-256 need a
// second 64-byte block. kFips4 does the same for SHA-512, where 112 + 1 + 16 = 129 exceeds 128.
const char* kFips2 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const char* kFips4 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

const TVector kVectors[] = {
    {"md2", "", "8350e5a3e24c153df2275c9f80692773"},
    {"md2", "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {"md2", "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {"md2", "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {"md2", kAZ.c_str(), "4e8ddff3650292ab5a4108c3aa47940b"},
    {"md2", kAlnum.c_str(), "da33def2a42df13975352846c30338cd"},
    {"md2", kDigits80.c_str(), "d5976f79d83d3a0dc9806c3c66f3efd8"},
    {"md4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"md4", "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"md4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"md4", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {"md4", kAZ.c_str(), "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"md4", kAlnum.c_str(), "043f8582f241db351ce627e153e7f0e4"},
    {"md4", kDigits80.c_str(), "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", kDigits80.c_str(), "57edf4a22be3c955ac49da2e2107b67a"},
    {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", kFips2, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"sha224", kFips2, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", kFips2, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"sha384", kFips4,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"sha512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44236"
     "43ce80e2a9ac94fa54ca49f"},
    {"sha512", kFips4,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6d"
     "d26545e96e55b874be909"},
    {"sha512_256", "abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
    {"sha512_256", kFips4, "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a"},
    {"blake2b-64-0", "abc",
     "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8d"
     "bf1925ab92386edd4009923"},
};

TEST(Digests, PublishedVectors) {
  for (const TVector& v : kVectors) {
    SCOPED_TRACE(std::string(v.algo) + " \"" + v.message + "\"");
    TNamedDigest d(v.algo);
    TBytes m = Bytes(v.message);
    EXPECT_EQ(Hex(d.Compute(m)), v.hex);
    // No single call brings a whole block here, so longer messages such as the 80 digits have to
    // be gathered in the digest's buffer.
    EXPECT_EQ(Hex(d.ComputeInPieces(m, 1)), v.hex);
  }
}

TEST(Digests, SizesAndClassReferences) {
  struct {
    THashAlgorithmClass cls;
    int32_t size;
  } const cases[] = {
      {THash_MD2::StaticClass(), 16},      {THash_MD4::StaticClass(), 16},      {THash_MD5::StaticClass(), 16},
      {THash_SHA1::StaticClass(), 20},     {THash_SHA2_224::StaticClass(), 28}, {THash_SHA2_256::StaticClass(), 32},
      {THash_SHA2_384::StaticClass(), 48}, {THash_SHA2_512::StaticClass(), 64}, {THash_Blake2b::StaticClass(), 64},
      {THash_SHA2_512_256::StaticClass(), 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls->Name());
    EXPECT_EQ(c.cls->HashSize(), c.size);
    std::unique_ptr<THashAlgorithm> h(c.cls->Create());
    // ASSERT rather than EXPECT, because the lines below dereference the object.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ClassType(), c.cls);
    EXPECT_EQ(h->GetHashSize(), c.size);
    EXPECT_EQ(static_cast<int32_t>(h->ComputeHash(Bytes("abc")).size()), c.size);
  }
  // The abstract classes create nothing and have no size.
  EXPECT_EQ(THashAlgorithm::StaticClass()->HashSize(), 0);
  EXPECT_EQ(THashAlgorithm::StaticClass()->Create(), nullptr);
  EXPECT_EQ(THash_SHA::StaticClass()->Create(), nullptr);
}

// ---------------------------------------------------------------- the frame

TEST(HashFrame, ComputeHash) {
  THash_SHA1 sha;
  EXPECT_TRUE(sha.Hash().empty());
  TBytes empty = sha.ComputeHash(TBytes());
  EXPECT_EQ(Hex(empty), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha.Hash(), empty);
  TBytes m = TestBytes(7, 100);
  // Each ComputeHash starts afresh; a state left over from the first call would make the second
  // differ.
  EXPECT_EQ(sha.ComputeHash(m), sha.ComputeHash(m));

  // The range only.
  TBytes part(m.begin() + 5, m.begin() + 15);
  EXPECT_EQ(sha.ComputeHashRange(m, 5, 10), sha.ComputeHash(part));
  // An offset equal to the size is legal as long as the count is 0. The next call fails by one
  // byte, as 95 + 6 = 101.
  EXPECT_EQ(sha.ComputeHashRange(m, 100, 0), empty);
  EXPECT_THROW(sha.ComputeHashRange(m, 95, 6), EAssertionFailed);
  EXPECT_THROW(sha.ComputeHashRange(m, -1, 2), EAssertionFailed);
}

TEST(HashFrame, TransformBlocks) {
  THash_SHA2_256 sha;
  TBytes m = TestBytes(8, 8);
  TBytes expected = sha.ComputeHash(m);

  sha.Initialize();
  EXPECT_EQ(sha.State(), 0);
  // The 0xee filler shows stray writes: 3 bytes go to offset 2 and 5 to offset 5, filling 2 to 9,
  // so 0, 1 and 10 to 15 must keep it.
  TBytes out(16, 0xee);
  EXPECT_EQ(sha.TransformBlock(m, 0, 3, out, 2), 3);
  EXPECT_EQ(sha.State(), 1);
  EXPECT_EQ(sha.TransformBlock(m, 3, 5, out, 5), 5);
  sha.TransformFinalBlock(m, 8, 0);
  EXPECT_EQ(sha.State(), 0);
  EXPECT_EQ(sha.Hash(), expected);
  // The input bytes were copied to the output, and nothing else was touched.
  TBytes copied(2, 0xee);
  copied.insert(copied.end(), m.begin(), m.end());
  copied.resize(16, 0xee);
  EXPECT_EQ(out, copied);

  // Output = input at the same offset: the buffer stays as it is; at another
  // offset of the same buffer the bytes move.
  TBytes buf = TestBytes(9, 12);
  TBytes before = buf;
  sha.Initialize();
  sha.TransformBlock(buf, 2, 8, buf, 2);
  sha.TransformFinalBlock(buf, 0, 0);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(sha.Hash(), sha.ComputeHashRange(before, 2, 8));
  // This opens a new computation without an Initialize, since the final block has closed the
  // previous one. The Initialize below throws its 4 bytes away.
  sha.TransformBlock(buf, 0, 4, buf, 6);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4, buf.begin() + 6));
  sha.Initialize();

  // Input 4 + 5 = 9 exceeds 8 bytes, and below, output 12 + 5 = 17 exceeds 16. The correct digest
  // at the end shows that neither refused call added data.
  EXPECT_THROW(sha.TransformBlock(m, 4, 5, out, 0), EAssertionFailed);
  EXPECT_THROW(sha.TransformBlock(m, 0, 5, out, 12), EAssertionFailed);

  // Update and the pointer form of the final block.
  sha.Update(m, 0, 6);
  EXPECT_EQ(sha.State(), 1);
  sha.TransformFinalBlockPtr(m.data() + 6, 2);
  EXPECT_EQ(sha.Hash(), expected);
}

// ---------------------------------------------------------------- BLAKE2b

TEST(Blake2b, DigestSizeAndKey) {
  THash_Blake2b b;
  TBytes m = Bytes("abc");
  TBytes full = b.ComputeHash(m);
  ASSERT_EQ(full.size(), 64u);

  b.SetDigestSize(32);
  EXPECT_EQ(b.DigestSize(), 32);
  EXPECT_EQ(b.GetHashSize(), 32);
  EXPECT_EQ(THash_Blake2b::StaticClass()->HashSize(), 64);
  TBytes half = b.ComputeHash(m);
  EXPECT_EQ(Hex(half), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  // BLAKE2b mixes the digest length into its initial state, so a 32-byte digest is not the first
  // half of the 64-byte one.
  EXPECT_FALSE(std::equal(half.begin(), half.end(), full.begin()));
  for (int32_t bad : {0, -1, 65})
    EXPECT_THROW(
        try { b.SetDigestSize(bad); } catch (const Exception& e) {
          // The message is checked inside and the exception thrown on, so that EXPECT_THROW still
          // sees it.
          EXPECT_EQ(e.Message(), "Invalid input arguments");
          throw;
        },
        Exception);
  EXPECT_EQ(b.DigestSize(), 32);
  // The size set on the object stays until it is changed, and the comparisons with full and with
  // the 64-byte record below need 64 again.
  b.SetDigestSize(64);

  // Keys of 64 bytes are accepted, 65 are not.
  TBytes key64 = TestBytes(3, 64);
  b.SetKey(key64);
  TBytes keyed = b.ComputeHash(TBytes());
  EXPECT_EQ(Hex(keyed), Ref("blake2b-64-64").lengths[0]);  // the empty message
  try {
    b.SetKey(TestBytes(3, 65));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid input arguments");
  }
  // The key belongs to one message: ComputeHash and Initialize forget it.
  EXPECT_EQ(b.ComputeHash(m), full);
  b.SetKey(key64);
  b.Initialize();
  EXPECT_EQ(b.ComputeHash(m), full);
  b.SetKey(TBytes());
  EXPECT_EQ(b.ComputeHash(m), full);
  // A key after the data would not be the first block.
  b.Update(m, 0, 3);
  // After 3 bytes of data the key is refused with an assertion, unlike a key of bad length, which
  // raises Exception.
  EXPECT_THROW(b.SetKey(key64), EAssertionFailed);
}

// ---------------------------------------------------------------- reference counts

class TCountedMD5 : public THash_MD5 {
 public:
  // The flag is held by reference and must outlive the object, since the destructor writes to it.
  explicit TCountedMD5(bool& freed) : freed_(freed) {}
  ~TCountedMD5() override { freed_ = true; }

 private:
  bool& freed_;
};

TEST(HashTransform, LastReleaseFreesTheDigest) {
  bool freed = false;
  {
    IntfPtr<IHashTransform> a(new TCountedMD5(freed));
    {
      IntfPtr<IHashTransform> b = a;
      EXPECT_EQ(Hex(b->ComputeHash(Bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
      EXPECT_EQ(b->GetHashSize(), 16);
      TBytes m = Bytes("xabcx");
      EXPECT_EQ(Hex(a->ComputeHashRange(m, 1, 3)), "900150983cd24fb0d6963f7d28e17f72");
    }
    EXPECT_FALSE(freed);
    // The result 2 shows that a alone held one reference. The Release balances the AddRef by hand,
    // so that the closing brace drops the last one.
    EXPECT_EQ(a->AddRef(), 2);
    EXPECT_EQ(a->Release(), 1);
  }
  EXPECT_TRUE(freed);
}

// ---------------------------------------------------------------- threads

TEST(DigestsThreaded, OwnObjectsAgreeWithPython) {
  const TBytes big = TestBytes(testref::kBigSeed, testref::kBigLength);
  // The threads share big, which they just read, and each makes its own digest. Results go back
  // through a flag, leaving the assertions to the main thread, and a flag is read only after its
  // thread is joined.
  auto work = [&big](const char* algo, const char* expected, bool* ok) {
    TNamedDigest d(algo);
    *ok = true;
    for (int i = 0; i < 4; ++i) *ok = *ok && Hex(d.Compute(big)) == expected && Hex(d.ComputeInPieces(big, 777)) == expected;
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(work, "sha256", Ref("sha256").big, &ok1);
  std::thread t2(work, "blake2b-20-16", Ref("blake2b-20-16").big, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
}  // namespace kestro

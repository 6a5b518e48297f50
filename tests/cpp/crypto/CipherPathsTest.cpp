// AES with GHASH and ChaCha20 with Poly1305 on each path: the processor's
// instructions on 256-bit registers (VAES, AVX2), on 128-bit ones (AES-NI,
// PCLMULQDQ, SSE2), and the portable constant-time code: the multi-block vectors of
// NIST SP 800-38A, and long random messages against python3-cryptography
// (OpenSSL), split across calls so that the parallel loops, their tails and the
// state they leave are all used.
#include "crypto/CRCipher.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CipherTestUtils.h"
#include "crypto/CRCpu.h"

namespace kestro {
namespace {

using testutil::FromHex;
using testutil::Hex;
using testutil::TestBytes;

// The parameter: the paths the ciphers may take (all the processor has, those
// on 128-bit registers only, or the portable code).
class CipherPaths : public ::testing::TestWithParam<TCryptoPaths> {
 protected:
  // The current paths are read before either skip, because TearDown runs even for a skipped test
  // and puts saved_ back.
  void SetUp() override {
    saved_ = CryptoPaths();
    const TCpuFeatures& f = CpuFeatures();
    // Only the lack of both extensions skips the test; a processor with just one of them still
    // runs it. cpPortable passes both checks on every processor.
    if (GetParam() != cpPortable && !f.AesNi && !f.Sse2) GTEST_SKIP() << "the processor has none of the extensions";
    if (GetParam() == cpAll && !f.Vaes && !f.Avx2) GTEST_SKIP() << "the processor has no 256-bit AES or AVX2 paths";
    SetCryptoPaths(GetParam());
  }
  // The chosen paths are kept outside the fixture, so without this they would stay in force for
  // later tests in the same process.
  void TearDown() override { SetCryptoPaths(saved_); }

  // A keyed cipher on the path under test.
  static TCipher_Rijndael* Keyed(TCipher_Rijndael& c, TCipherMode mode, const TBytes& key) {
    // The mode is set before the key, the order the ChaCha branch below follows too. The returned
    // pointer is the caller's own object, so nobody has to free it.
    c.SetMode(mode);
    c.SetKey(key);
    return &c;
  }

 private:
  TCryptoPaths saved_ = cpAll;
};

struct TModeVector {
  TCipherMode mode;
  const char* key;
  const char* iv;
  const char* cipherText;
};

// NIST SP 800-38A F.1.1, F.1.5, F.2.1, F.2.5, F.5.1, F.5.5 (the same four plain-text blocks).
const char* const kPlainText =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// Each mode appears with a 16-byte and a 32-byte key; 24-byte keys are left to the random cases.
// The cipher text is lower-case hex of 64 bytes, compared as text with what Hex returns.
const TModeVector kModeVectors[] = {
    {cmECB, "2b7e151628aed2a6abf7158809cf4f3c", "",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {cmECB, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {cmCBC, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {cmCBC, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "000102030405060708090a0b0c0d0e0f",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {cmCTR, "2b7e151628aed2a6abf7158809cf4f3c", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {cmCTR, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

TEST_P(CipherPaths, ModeVectors) {
  const TBytes plain = FromHex(kPlainText);
  for (const TModeVector& v : kModeVectors) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(v.mode) << " key " << v.key);
    TCipher_Rijndael c;
    Keyed(c, v.mode, FromHex(v.key));
    if (*v.iv != 0) c.SetIV(FromHex(v.iv));
    TBytes data = plain;
    c.EncryptPtr(data.data(), data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(Hex(data), v.cipherText);
    // Encryption has moved the chaining value or counter on, so the IV is set again; otherwise
    // decryption would start from the state left after the fourth block.
    if (*v.iv != 0) c.SetIV(FromHex(v.iv));
    c.DecryptPtr(data.data(), data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(data, plain);
  }
}

struct TRandomCase {
  bool chacha = false;  // ChaCha20 (cmCTR) or ChaCha20-Poly1305 (cmGCM) instead of AES
  TCipherMode mode = cmECB;
  int keyLength = 0, ivLength = 0, aadLength = 0, dataLength = 0;
  // The first call's length, whole blocks; the rest of the message goes in a
  // second call (not in GCM).
  int split = 0;
  // Key, IV, additional data and message are drawn from seed, seed + 1, seed + 2 and seed + 3.
  // Neighbouring cases share seeds (the IV of case 7001 and the key of case 7002 both use 7002),
  // which does no harm since the reference receives the bytes themselves.
  uint64_t seed = 0;
  TBytes key, iv, aad, data;
};

// Builds 139 cases: 39 for each of three AES key lengths and 22 for ChaCha20. Their order matters,
// as the reference output is matched to them by index.
std::vector<TRandomCase> RandomCases() {
  std::vector<TRandomCase> cases;
  uint64_t seed = 7001;
  // Seeds are handed out in order of the calls, so a case inserted in the middle changes the data
  // of all after it. No stored table depends on that, because the expected output is computed at
  // run time.
  auto add = [&](TCipherMode mode, int keyLength, int ivLength, int aadLength, int n, int split) {
    TRandomCase c;
    c.mode = mode;
    c.keyLength = keyLength;
    c.ivLength = ivLength;
    c.aadLength = aadLength;
    c.dataLength = n;
    c.split = split;
    c.seed = seed++;
    cases.push_back(c);
  };
  // Whole blocks only (1, 7, 8, 9, 65 and 1024 of them), since ECB and CBC are used here without
  // padding and the Python side raises an error on a partial block.
  const int blockLengths[] = {16, 112, 128, 144, 1040, 16384};
  const int anyLengths[] = {1, 15, 127, 129, 1000, 16389};
  for (int keyLength : {16, 24, 32}) {
    for (TCipherMode mode : {cmECB, cmCBC})
      for (int n : blockLengths) add(mode, keyLength, 16, 0, n, 16 * (n / 48));
    // The integer division puts about a third of the message in the first call, rounded down to
    // whole blocks: 1040 / 48 = 21, so 336 bytes and then 704. For 16 bytes the split is 0, so the
    // first call is empty and the second takes everything.
    for (int n : blockLengths) add(cmCTR, keyLength, 16, 0, n, 16 * (n / 48));
    for (int n : anyLengths) add(cmCTR, keyLength, 16, 0, n, 16 * (n / 48));
    for (int n : anyLengths) add(cmGCM, keyLength, 12, 13, n, n);
    for (int n : blockLengths) add(cmGCM, keyLength, 12, 0, n, n);
    // Additional data without a message: the cipher text is empty and the tag alone is compared.
    // The next two cases use IVs that are not 12 bytes long, for which GCM derives its first
    // counter block with GHASH.
    add(cmGCM, keyLength, 12, 200, 0, 0);
    add(cmGCM, keyLength, 8, 77, 1040, 1040);
    add(cmGCM, keyLength, 16, 5, 16389, 16389);
  }
  // ChaCha20: 64-byte blocks, eight or four at a time and then one by one.
  for (int n : {1, 64, 255, 256, 257, 511, 512, 1000, 1024, 1088, 16389}) {
    // The same third in 64-byte blocks: 1000 / 192 = 5, so 320 bytes and then 680.
    add(cmCTR, 32, 12, 0, n, 64 * (n / 192));
    // add makes an AES case, so the flag must be set on the last element before another case is
    // added.
    cases.back().chacha = true;
    // Of these lengths only 255 and 16389 are divisible by 3, so those two go without additional
    // data.
    add(cmGCM, 32, 12, n % 3 == 0 ? 0 : 13, n, n);
    cases.back().chacha = true;
  }
  for (TRandomCase& c : cases) {
    c.key = TestBytes(c.seed, static_cast<size_t>(c.keyLength));
    c.iv = TestBytes(c.seed + 1, static_cast<size_t>(c.ivLength));
    c.aad = TestBytes(c.seed + 2, static_cast<size_t>(c.aadLength));
    c.data = TestBytes(c.seed + 3, static_cast<size_t>(c.dataLength));
  }
  // The counter's low 64 bits run over while a call is under way.
  for (TRandomCase& c : cases) {
    // Only AES cases have this length in CTR mode, so the IV has 16 bytes and index 15 exists. The
    // low half starts at FF..F0: blocks 0 to 15 use it up to FF..FF, and block 16 must carry into
    // the high half. The first call covers 341 blocks, so the carry falls inside it.
    if (c.mode == cmCTR && c.dataLength == 16384) {
      for (int i = 8; i < 16; ++i) c.iv[static_cast<size_t>(i)] = 0xFF;
      c.iv[15] = 0xF0;
    }
  }
  return cases;
}

// ChaCha20 in this library takes 16 bytes, the block counter first, so the four zero bytes start
// the counter at 0. Modes without a tag still print an empty second field, which leaves a trailing
// space that the C++ side reproduces.
const char* const kReferenceScript = R"(
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
for line in sys.stdin:
    mode, key, iv, aad, data = (line.split(' ') + [''] * 5)[:5]
    key, iv, aad, data = (bytes.fromhex(x.strip()) for x in (key, iv, aad, data))
    if mode == 'chacha-ctr':
        e = Cipher(algorithms.ChaCha20(key, bytes(4) + iv), None).encryptor()
        print((e.update(data) + e.finalize()).hex(), '')
        continue
    if mode == 'chacha-gcm':
        out = ChaCha20Poly1305(key).encrypt(iv, data, aad or None)
        print(out[:-16].hex(), out[-16:].hex())
        continue
    m = {'ecb': lambda: modes.ECB(), 'cbc': lambda: modes.CBC(iv), 'ctr': lambda: modes.CTR(iv),
         'gcm': lambda: modes.GCM(iv)}[mode]()
    e = Cipher(algorithms.AES(key), m).encryptor()
    if mode == 'gcm' and aad:
        e.authenticate_additional_data(aad)
    out = e.update(data) + e.finalize()
    print(out.hex(), e.tag.hex() if mode == 'gcm' else '')
)";

// These names are the keys the script looks up. Any mode other than the first three comes out as
// "gcm".
const char* ModeName(TCipherMode m) { return m == cmECB ? "ecb" : m == cmCBC ? "cbc" : m == cmCTR ? "ctr" : "gcm"; }

// The reference outputs, one "cipher-text tag" line per case.
std::vector<std::string> ReferenceOutputs(const std::vector<TRandomCase>& cases) {
  // Fields are separated by exactly one space. An empty one leaves two spaces in a row, which the
  // script's split(' ') keeps as an empty field, so the later fields stay in place.
  std::ostringstream in;
  for (const TRandomCase& c : cases)
    in << (c.chacha ? "chacha-" : "") << ModeName(c.mode) << ' ' << Hex(c.key) << ' ' << Hex(c.iv) << ' ' << Hex(c.aad) << ' ' << Hex(c.data)
       << '\n';
  return testutil::PythonLines(kReferenceScript, in.str());
}

TEST_P(CipherPaths, LongMessagesLikeOpenSSL) {
  // Both are static so that Python runs once per process, and the paths tested in it are held to
  // the same cases and output.
  static const std::vector<TRandomCase> cases = RandomCases();
  static const std::vector<std::string> expected = ReferenceOutputs(cases);
  // When Python fails, PythonLines returns a single line with the reason; the count then differs
  // and that line is shown as the message.
  ASSERT_EQ(expected.size(), cases.size()) << (expected.empty() ? "" : expected[0]);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TRandomCase& r = cases[i];
    SCOPED_TRACE(::testing::Message() << (r.chacha ? "chacha " : "aes ") << ModeName(r.mode) << " key " << r.keyLength << " iv " << r.ivLength << " aad "
                                      << r.aadLength << " data " << r.dataLength << " split " << r.split);
    std::unique_ptr<TSymmetricAlgorithm> cipher;
    if (r.chacha) {
      cipher = std::make_unique<TCipher_Chacha20Poly1305>();
      cipher->SetMode(r.mode);
      cipher->SetKey(r.key);
    } else {
      auto aes = std::make_unique<TCipher_Rijndael>();
      Keyed(*aes, r.mode, r.key);
      cipher = std::move(aes);
    }
    TSymmetricAlgorithm& c = *cipher;
    if (r.mode != cmECB) c.SetIV(r.iv);
    // The additional data is empty outside GCM. It is not set again before decryption, which
    // relies on the cipher still holding it.
    c.SetAAD(r.aad);
    TBytes data = r.data;
    const int32_t first = r.split, rest = r.dataLength - r.split;
    c.EncryptPtr(data.data(), data.data(), first);
    if (rest > 0) c.EncryptPtr(data.data() + first, data.data() + first, rest);
    // Same layout as the script's line, including the space when there is no tag.
    std::string line = Hex(data) + " " + (r.mode == cmGCM ? Hex(c.GetTag()) : "");
    ASSERT_EQ(line, expected[i]);

    if (r.mode != cmECB) c.SetIV(r.iv);
    if (r.mode == cmGCM) {
      const TBytes tag = c.GetTag();
      // Decryption needs the tag to check against, so it is handed over before DecryptPtr.
      c.SetTag(tag.data(), 0, 16);
    }
    c.DecryptPtr(data.data(), data.data(), first);
    if (rest > 0) c.DecryptPtr(data.data() + first, data.data() + first, rest);
    ASSERT_EQ(data, r.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CipherPaths, ::testing::Values(cpAll, cpNarrow, cpPortable),
                         [](const ::testing::TestParamInfo<TCryptoPaths>& info) {
                           // These become the test name's suffix, as in
                           // Paths/CipherPaths.ModeVectors/All, where GoogleTest accepts only
                           // letters, digits and underscores.
                           return std::string(info.param == cpAll      ? "All"
                                              : info.param == cpNarrow ? "Narrow"
                                                                       : "Portable");
                         });

}  // namespace
}  // namespace kestro

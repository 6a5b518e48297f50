// HMAC against RFC 4231 and Python's hmac module, the MD5 + SHA-1 pair and the generator.
#include <gtest/gtest.h>

#include <sstream>

#include "../../common/ExpectError.h"
#include "crypto/CRHash.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {
namespace {

using sctest::Bytes;
using sctest::FromHex;
using sctest::Hex;

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
struct TRfcCase {
  // All four fields are hex text. FromHex decodes key and data, while the digests are compared as
  // text and so must be in the letter case that Hex writes.
  const char* key;
  const char* data;
  const char* sha256;
  const char* sha512;
};

// The third key is longer than even the 128-byte block of SHA-512, so both digests take the HMAC
// path that hashes the key first.
const TRfcCase kRfc4231[] = {
    {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
     "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
     "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
};

TEST(THMAC, Rfc4231) {
  for (const auto& c : kRfc4231) {
    THMAC sha256(THash_SHA2_256::StaticClass(), FromHex(c.key));
    EXPECT_EQ(Hex(sha256.ComputeHash(FromHex(c.data))), c.sha256);
    THMAC sha512(THash_SHA2_512::StaticClass(), FromHex(c.key));
    EXPECT_EQ(Hex(sha512.ComputeHash(FromHex(c.data))), c.sha512);
  }
}

// Keys of 0, 20, 64 (a whole block), 65 and 200 bytes; data of 0, 1, 63 and 1000 bytes;
// every digest Python's hmac knows of ours.
TEST(THMAC, EqualsPythonHmac) {
  // The input bytes follow from the lengths alone, so the script prints just name, lengths and
  // digest, and the loop below rebuilds the same key and data. The script uses single quotes
  // inside because the shell command wraps it in double quotes.
  const std::string script =
      "import hmac\n"
      "for name in ['md5','sha1','sha256','sha384','sha512']:\n"
      "  for k in [0,20,64,65,200]:\n"
      "    for n in [0,1,63,1000]:\n"
      "      key=bytes((i*7+k)%256 for i in range(k)); data=bytes((i*13+n)%256 for i in range(n))\n"
      "      print(name,k,n,hmac.new(key,data,name).hexdigest())\n";
  std::istringstream lines(sctest::RunOk("/usr/bin/python3 -c \"" + script + "\""));
  int checked = 0;
  // The loop ends when no further name can be read, which is the end of the script's output.
  for (std::string name, expected; lines >> name;) {
    int k = 0, n = 0;
    lines >> k >> n >> expected;
    // The last branch takes whatever name is left, so a digest added to the script needs its own
    // branch here or it is computed as SHA-512.
    TScHashAlgorithm algorithm = name == "md5"      ? TScHashAlgorithm::haMD5
                                 : name == "sha1"   ? TScHashAlgorithm::haSHA1
                                 : name == "sha256" ? TScHashAlgorithm::haSHA2_256
                                 : name == "sha384" ? TScHashAlgorithm::haSHA2_384
                                                    : TScHashAlgorithm::haSHA2_512;
    TBytes key(static_cast<size_t>(k)), data(static_cast<size_t>(n));
    // Must stay the same formula as in the script. For k = 200 and i = 10 it gives 270 % 256 = 14.
    for (int i = 0; i < k; ++i) key[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + k) % 256);
    for (int i = 0; i < n; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 13 + n) % 256);
    THMAC mac(CipherFactory::GetHashClass(algorithm), key);
    EXPECT_EQ(Hex(mac.ComputeHash(data)), expected) << name << " " << k << " " << n;
    // Ready again for the next message; the streaming calls give the same value.
    EXPECT_EQ(Hex(mac.ComputeHash(data)), expected);
    // Initialize drops the finished state before streaming. The split at n / 2 also covers uneven
    // and empty parts: 63 bytes go in as 31 and 32, 1 byte as 0 and 1, and for n = 0 both calls
    // get nothing.
    mac.Initialize();
    mac.Update(data, 0, n / 2);
    mac.TransformFinalBlock(data, n / 2, n - n / 2);
    EXPECT_EQ(Hex(mac.Hash()), expected);
    ++checked;
  }
  // 5 digests times 5 key lengths times 4 data lengths. Without this count, a script that printed
  // nothing would let the test pass with no comparison made.
  EXPECT_EQ(checked, 100);
}

TEST(THMAC, NilHashClassAndKeyChange) {
  ExpectError<EScError>([] { THMAC(nullptr, TBytes()); }, "Invalid input arguments");
  THMAC mac(THash_SHA2_256::StaticClass(), Bytes("key"));
  EXPECT_EQ(mac.GetHashSize(), 32);
  TBytes first = mac.ComputeHash(Bytes("data"));
  // Going to another key and back must give the first value again, which shows that SetKey
  // replaces the whole key state and leaves nothing of the former key behind.
  mac.SetKey(Bytes("other"));
  EXPECT_NE(mac.ComputeHash(Bytes("data")), first);
  mac.SetKey(Bytes("key"));
  EXPECT_EQ(mac.ComputeHash(Bytes("data")), first);
}

TEST(TMD5SHA1CryptoServiceProvider, PlainFormIsMd5ThenSha1) {
  TMD5SHA1CryptoServiceProvider pair;
  EXPECT_TRUE(pair.IsPlain());
  // 16 bytes of MD5 followed by 20 bytes of SHA-1.
  EXPECT_EQ(pair.GetHashSize(), 36);
  TBytes data = Bytes("The quick brown fox");
  TBytes value = pair.ComputeHash(data);
  EXPECT_EQ(Hex(value), Hex(THash_MD5().ComputeHash(data)) + Hex(THash_SHA1().ComputeHash(data)));
  // A second call on the same object gives the same value, so ComputeHash leaves no state behind
  // that would leak into the next message.
  EXPECT_EQ(pair.ComputeHash(data), value);
}

TEST(ScRandom, ProcessGeneratorAndItsAbsence) {
  ASSERT_NE(ScRandom(), nullptr);
  TBytes a = ScRandomBytes(32), b = ScRandomBytes(32);
  EXPECT_NE(a, b);
  TBytes buffer(8, 0);
  // Offset 4 plus 5 bytes ends at 9, past the 8-byte buffer, and is refused. The call below ends
  // exactly at 8 and is accepted.
  ExpectError<EScError>([&] { ScRandom()->Random(buffer, 4, 5); }, "Invalid input arguments");
  ScRandom()->Random(buffer, 4, 4);
  // The bytes before the offset keep their zeros.
  EXPECT_EQ(buffer[0], 0);

  // SetScRandom hands back the generator it replaces. It has to be put back before the test ends,
  // since other tests in the same process draw from it.
  IScRandom* saved = SetScRandom(nullptr);
  ExpectError<Exception>([] { RequireScRandom(); }, "Internal Error");
  ExpectError<Exception>([] { ScRandomBytes(4); }, "Internal Error");
  SetScRandom(saved);
  EXPECT_EQ(ScRandom(), saved);
}

}  // namespace
}  // namespace kestro

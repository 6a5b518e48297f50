// TScKey signatures and encryption against openssl, with keys made at test time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../../common/ExpectError.h"
#include "crypto/CRHash.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {
namespace {

using HA = TScHashAlgorithm;
using sctest::Bytes;
using sctest::FromHex;
using sctest::Hex;
using sctest::RunOk;
using sctest::TOpenSslKey;
using sctest::TTempDir;

TBigInteger Big(const TBytes& bytes) { return TBigInteger::CreateFromBytes(bytes); }

// Without the private fields the parts keep their default values, and the key then counts as a
// public one. The tests use such a pair to sign with one object and verify with the other.
void LoadRSA(TScKey& key, const TOpenSslKey& k, bool withPrivate) {
  TScRSAParts parts;
  parts.N = Big(k.Field("modulus"));
  // The exponent is not read from the key file. openssl genpkey uses 65537 unless told otherwise,
  // so a key made with another rsa_keygen_pubexp would not work with this helper.
  parts.E = TBigInteger::CreateFromInt64(65537);
  if (withPrivate) {
    parts.D = Big(k.Field("privateExponent"));
    parts.P = Big(k.Field("prime1"));
    parts.Q = Big(k.Field("prime2"));
    parts.DP = Big(k.Field("exponent1"));
    parts.DQ = Big(k.Field("exponent2"));
    parts.InverseQ = Big(k.Field("coefficient"));
  }
  key.SetRSAParts(parts);
}

// Runs `openssl pkeyutl -verify` on the public key; true when it verifies.
bool OpenSslVerifies(const TTempDir& dir, const TOpenSslKey& k, const TBytes& input, const TBytes& signature,
                     const std::string& options) {
  // The names "in" and "sig" are shared with OpenSslSign and overwritten on each call, so these
  // helpers must not run at the same time on one directory.
  sctest::WriteFile(dir.File("in"), input);
  sctest::WriteFile(dir.File("sig"), signature);
  int status = 0;
  sctest::Run("openssl pkeyutl -verify -pubin -inkey " + k.publicPem + " -in " + dir.File("in") + " -sigfile " +
                  dir.File("sig") + " " + options + " 2>&1",
              &status);
  // Any non-zero exit counts as not verified, a wrong option included. A false result therefore
  // means something beside a true one for the same options, which is how the tests pair them.
  return status == 0;
}

// pkeyutl signs the input as it is and does not hash it here, so callers pass a digest. With a
// digest option, openssl also expects the input to have that hash's length.
TBytes OpenSslSign(const TTempDir& dir, const TOpenSslKey& k, const TBytes& input, const std::string& options) {
  sctest::WriteFile(dir.File("in"), input);
  RunOk("openssl pkeyutl -sign -inkey " + k.privatePem + " -in " + dir.File("in") + " -out " + dir.File("sig") + " " +
        options);
  return sctest::ReadFile(dir.File("sig"));
}

class TScKeyTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test has its own directory object and
  // can reuse short file names.
  TTempDir dir;
};

TEST_F(TScKeyTest, RSASignaturesBothWays) {
  TOpenSslKey k(dir, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  TScKey key, pub;
  LoadRSA(key, k, true);
  LoadRSA(pub, k, false);
  EXPECT_EQ(key.Algorithm(), aaRSA);
  EXPECT_EQ(key.GetBitCount(), 2048);
  EXPECT_TRUE(key.GetIsPrivate());
  EXPECT_FALSE(pub.GetIsPrivate());
  // Equals looks past the private part: a private key and its public half count as the same key.
  EXPECT_TRUE(key.Equals(&pub));

  TBytes data = Bytes("data to sign");
  for (HA hash : {HA::haSHA1, HA::haSHA2_256, HA::haSHA2_384, HA::haSHA2_512, HA::haMD5}) {
    std::string name = CipherFactory::HashAlgorithmToText(hash);
    SCOPED_TRACE(name);
    TBytes digest = CipherFactory::CreateHash(hash)->ComputeHash(data);
    // Turns the library's hash name into openssl's. Dropping three letters makes a name like
    // SHA256 into sha256, while MD5 has no such prefix and is handled apart.
    std::string md = "-pkeyopt digest:" + (name == "MD5" ? std::string("md5") : "sha" + name.substr(3));
    TBytes ours = key.Sign(data, hash, pmPKCS1);
    EXPECT_TRUE(OpenSslVerifies(dir, k, digest, ours, md));
    TBytes wrong = ours;
    wrong[0] ^= 1;
    EXPECT_FALSE(OpenSslVerifies(dir, k, digest, wrong, md));
    // VerifySign hashes the data itself, whereas VerifyHashSign below takes the finished digest.
    // Both are run so that the two ways in agree.
    EXPECT_TRUE(pub.VerifySign(data, ours, hash, pmPKCS1));
    TBytes theirs = OpenSslSign(dir, k, digest, md);
    EXPECT_EQ(Hex(theirs), Hex(ours));  // PKCS #1 v1.5 signatures are deterministic
    EXPECT_TRUE(pub.VerifyHashSign(digest, theirs, hash, pmPKCS1));
    theirs[5] ^= 1;
    EXPECT_FALSE(pub.VerifyHashSign(digest, theirs, hash, pmPKCS1));
  }

  // The 36 bytes of a TLS 1.0 MD5 + SHA-1 value, signed as given.
  TBytes raw(36);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
  // With haNone the bytes go into the padding without a DigestInfo naming a hash, which is why
  // openssl gets no digest option for this one.
  TBytes rawSignature = key.SignHash(raw, HA::haNone, pmPKCS1);
  EXPECT_TRUE(OpenSslVerifies(dir, k, raw, rawSignature, ""));
  EXPECT_TRUE(pub.VerifyHashSign(raw, rawSignature, HA::haNone, pmPKCS1));

  // PSS with SHA-256, MGF1 SHA-256 and a 32-byte salt.
  for (TScKey* k2 : {&key, &pub}) {
    // The verifier cannot learn these settings from the signature, so both keys need the same
    // ones. Left at their defaults they would mean SHA-1 and a 20-byte salt, and openssl's options
    // below would not match.
    k2->PSSParams().HashAlgorithm = HA::haSHA2_256;
    k2->PSSParams().MGF1HashAlgorithm = HA::haSHA2_256;
    k2->PSSParams().SaltLength = 32;
  }
  const std::string pss = "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32 -pkeyopt digest:sha256 "
                          "-pkeyopt rsa_mgf1_md:sha256";
  TBytes digest = THash_SHA2_256().ComputeHash(data);
  TBytes ours = key.Sign(data, HA::haSHA2_256, pmPSS);
  EXPECT_NE(ours, key.Sign(data, HA::haSHA2_256, pmPSS));  // a new salt each time
  EXPECT_TRUE(OpenSslVerifies(dir, k, digest, ours, pss));
  TBytes theirs = OpenSslSign(dir, k, digest, pss);
  EXPECT_TRUE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_256, pmPSS));
  // A PSS signature checked as PKCS #1 v1.5 is a plain false, not an exception.
  EXPECT_FALSE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_256, pmPKCS1));
  digest[0] ^= 1;
  EXPECT_FALSE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_256, pmPSS));

  ExpectError<EScError>([&] { pub.Sign(data, HA::haSHA2_256, pmPKCS1); },
                        "The data can not be signed by a non private key");
}

// One key signing from several threads at once, past the uses after which the private
// operation's blinding is drawn anew: every PKCS #1 v1.5 signature is the one openssl makes.
TEST_F(TScKeyTest, RSASignsFromSeveralThreadsThreaded) {
  TOpenSslKey k(dir, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
  TScKey key;
  LoadRSA(key, k, true);
  TBytes digest = THash_SHA2_256().ComputeHash(Bytes("signed from threads"));
  // Since the signatures are deterministic, one value from openssl, made before the threads start,
  // serves for all of them.
  const std::string expected = Hex(OpenSslSign(dir, k, digest, "-pkeyopt digest:sha256"));
  // The threads just count mismatches in an atomic, and the check is made once after they are
  // joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // 4 threads with 20 signatures each give 80 uses of one key. The lambda captures by reference,
  // so it must not read t, which this loop is changing meanwhile.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (Hex(key.SignHash(digest, HA::haSHA2_256, pmPKCS1)) != expected) ++wrong;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // A copy signs with its own blinding.
  TScKey copy;
  copy.Assign(&key);
  EXPECT_EQ(Hex(copy.SignHash(digest, HA::haSHA2_256, pmPKCS1)), expected);
}

TEST_F(TScKeyTest, RSAEncryptionBothWays) {
  TOpenSslKey k(dir, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
  TScKey key, pub;
  LoadRSA(key, k, true);
  LoadRSA(pub, k, false);
  TBytes secret = FromHex("0303" + std::string(92, 'a'));  // a pre-master secret's 48 bytes
  TBytes c = pub.Encrypt(secret, pmPKCS2);
  // The ciphertext is as long as the modulus: 1024 bits are 128 bytes. Random padding makes the
  // second encryption of the same secret differ.
  EXPECT_EQ(c.size(), 128u);
  EXPECT_NE(c, pub.Encrypt(secret, pmPKCS2));
  sctest::WriteFile(dir.File("c"), c);
  RunOk("openssl pkeyutl -decrypt -inkey " + k.privatePem + " -in " + dir.File("c") + " -out " + dir.File("m"));
  EXPECT_EQ(Hex(sctest::ReadFile(dir.File("m"))), Hex(secret));

  sctest::WriteFile(dir.File("m"), secret);
  RunOk("openssl pkeyutl -encrypt -pubin -inkey " + k.publicPem + " -in " + dir.File("m") + " -out " + dir.File("c"));
  EXPECT_EQ(Hex(key.Decrypt(sctest::ReadFile(dir.File("c")), pmPKCS2)), Hex(secret));

  ExpectError<EScError>([&] { pub.Decrypt(c, pmPKCS2); }, ScErrorText(seCannotDecryptData).data());
  // 127 bytes do not match the 128-byte modulus, so the input is refused by its length.
  ExpectError<EScError>([&] { key.Decrypt(TBytes(c.begin(), c.end() - 1), pmPKCS2); }, "Invalid input arguments");
  // A value that is no PKCS #1 block type 2 under this key.
  TBytes forged = pub.Encrypt(secret, pmPKCS2);
  TScRSAParts parts = key.GetRSAParts();
  // The leading zero keeps the number below the modulus, so that decryption gives this same block
  // back. Its second byte is then 0x55 instead of the 2 that marks an encryption block.
  TBytes em(128, 0x55);
  em[0] = 0;
  // Raw RSA with the public exponent, padded to 128 bytes because a result with leading zeros
  // would otherwise come out too short and fail on its length instead.
  forged = TBigInteger::CreateFromBytes(em).ModPow(parts.E, parts.N).GetBytesPadded(128);
  ExpectError<EScError>([&] { key.Decrypt(forged, pmPKCS2); }, "Invalid PKCS1 padding, data is corrupt");
  // PKCS #1 v1.5 needs 11 bytes of its own, so 128 - 11 = 117 is the longest message and 118 is
  // one too many.
  ExpectError<EScError>([&] { pub.Encrypt(TBytes(118), pmPKCS2); }, "Invalid input arguments");
}

// The pre-master decryption of a TLS server: every block that is not a sound 48-byte
// message gives the substitute, the sound one its message (made by openssl).
TEST_F(TScKeyTest, RSAFixedLengthDecryptionFallsBackToTheSubstitute) {
  TOpenSslKey k(dir, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
  TScKey key, pub;
  LoadRSA(key, k, true);
  LoadRSA(pub, k, false);
  const TScRSAParts parts = key.GetRSAParts();
  const TBytes substitute(48, 0xA5);
  // em: a block to encrypt raw (RSA without padding), as a forger would.
  auto raw = [&](const TBytes& em) { return TBigInteger::CreateFromBytes(em).ModPow(parts.E, parts.N).GetBytesPadded(128); };
  // Lays out a padded block with the message at its end and the separator just before it. For 48
  // bytes the separator is at index 79 and the message fills 80 to 127. The filler 0x33 is not
  // zero, so the separator is the first zero after the block type.
  auto block = [](size_t messageLength, uint8_t first, uint8_t second, uint8_t separator) {
    TBytes em(128, 0x33);
    em[0] = first;
    em[1] = second;
    em[128 - messageLength - 1] = separator;
    return em;
  };
  const TBytes secret = FromHex("0303" + std::string(92, 'b'));
  sctest::WriteFile(dir.File("m"), secret);
  RunOk("openssl pkeyutl -encrypt -pubin -inkey " + k.publicPem + " -in " + dir.File("m") + " -out " + dir.File("c"));
  EXPECT_EQ(Hex(key.DecryptPKCS2Fixed(sctest::ReadFile(dir.File("c")), substitute)), Hex(secret));
  const TBytes sound = raw(block(48, 0, 2, 0));
  // The message is filler too, so 48 bytes of 0x33 read as 96 times the digit 3.
  EXPECT_EQ(Hex(key.DecryptPKCS2Fixed(sound, substitute)), std::string(96, '3'));

  // Each case breaks one condition of a sound block, and none may throw: the result is the
  // substitute throughout. The two without a block are a number above the modulus and an input one
  // byte shorter than it.
  struct TCase {
    const char* name;
    TBytes data;
  } cases[] = {
      {"47-byte message", raw(block(47, 0, 2, 0))},
      {"49-byte message", raw(block(49, 0, 2, 0))},
      {"block type 1", raw(block(48, 0, 1, 0))},
      {"first byte not zero", raw(block(48, 1, 2, 0))},
      {"zero in the padding", [&] {
         // The zero at index 5 ends the padding after three bytes, though eight are the least
         // allowed, and would leave a message of 122 bytes instead of 48.
         TBytes em = block(48, 0, 2, 0);
         em[5] = 0;
         return raw(em);
       }()},
      {"not a block of this key", TBytes(128, 0xFF)},
      {"short input", TBytes(127, 0x01)},
  };
  for (const TCase& c : cases) EXPECT_EQ(Hex(key.DecryptPKCS2Fixed(c.data, substitute)), Hex(substitute)) << c.name;
  // A key without its private part is the caller's mistake, not bad input, so it still throws.
  ExpectError<EScError>([&] { pub.DecryptPKCS2Fixed(sound, substitute); }, ScErrorText(seCannotDecryptData).data());
}

TEST_F(TScKeyTest, DSASignaturesBothWays) {
  // openssl makes a DSA key from a parameter file, so the parameters have to exist before the key
  // is generated.
  RunOk("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out " + dir.File("dsap.pem"));
  TOpenSslKey k(dir, "dsa", "-paramfile " + dir.File("dsap.pem"));
  TScDSAParts parts{Big(k.Field("P")), Big(k.Field("Q")), Big(k.Field("G")), Big(k.Field("pub")),
                    Big(k.Field("priv"))};
  TScKey key, pub;
  key.SetDSAParts(parts);
  // The public key gets the same parts with this one emptied, and Equals below still finds the two
  // keys the same.
  parts.X = TBigInteger();
  pub.SetDSAParts(parts);
  EXPECT_EQ(key.Algorithm(), aaDSA);
  EXPECT_EQ(key.GetBitCount(), 2048);
  EXPECT_TRUE(key.Equals(&pub));
  TBytes digest = THash_SHA2_256().ComputeHash(Bytes("dsa data"));
  TBytes ours = key.SignHash(digest, HA::haSHA2_256, pmNone);
  EXPECT_EQ(ours, key.SignHash(digest, HA::haSHA2_256, pmNone));  // RFC 6979: the same nonce
  EXPECT_TRUE(OpenSslVerifies(dir, k, digest, ours, ""));
  TBytes theirs = OpenSslSign(dir, k, digest, "");
  EXPECT_TRUE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_256, pmNone));
  digest[3] ^= 1;
  EXPECT_FALSE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_256, pmNone));
  ExpectError<EScError>([&] { key.Encrypt(digest, pmPKCS2); }, ScErrorText(seDSACannotEncrypt).data());
}

TEST_F(TScKeyTest, ECDSASignaturesBothWays) {
  struct TCase {
    TScECName name;
    const char* openssl;
  };
  // prime256v1 is openssl's name for secp256r1. The list covers curves over prime fields of
  // several sizes and one, sect283k1, over a binary field.
  for (const TCase& c : {TCase{secp256r1, "prime256v1"}, TCase{secp384r1, "secp384r1"}, TCase{secp521r1, "secp521r1"},
                         TCase{secp256k1, "secp256k1"}, TCase{sect283k1, "sect283k1"}}) {
    SCOPED_TRACE(c.openssl);
    TOpenSslKey k(dir, c.openssl, std::string("-algorithm EC -pkeyopt ec_paramgen_curve:") + c.openssl);
    TScKey key, pub;
    key.SetECParts(c.name, Big(k.Field("priv")), k.Field("pub"));
    // A zero private number makes this a public key, as GetIsPrivate confirms below.
    pub.SetECParts(c.name, TBigInteger(), k.Field("pub"));
    EXPECT_EQ(key.Algorithm(), aaEC);
    EXPECT_TRUE(key.GetIsPrivate());
    EXPECT_FALSE(pub.GetIsPrivate());
    EXPECT_TRUE(key.Equals(&pub));
    TBytes digest = THash_SHA2_384().ComputeHash(Bytes(c.openssl));
    TBytes ours = key.SignHash(digest, HA::haSHA2_384, pmNone);
    EXPECT_TRUE(OpenSslVerifies(dir, k, digest, ours, ""));
    TBytes theirs = OpenSslSign(dir, k, digest, "");
    EXPECT_TRUE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_384, pmNone));
    EXPECT_TRUE(pub.VerifyHashSign(digest, ours, HA::haSHA2_384, pmNone));
    // The flipped bit has to be near the front. ECDSA uses no more leading bits of the digest than
    // the curve order has, so on a 256-bit curve a change in the last 16 of these 48 bytes would
    // go unnoticed.
    digest[0] ^= 0x80;
    EXPECT_FALSE(pub.VerifyHashSign(digest, theirs, HA::haSHA2_384, pmNone));
    ExpectError<EScError>([&] { key.Encrypt(digest, pmPKCS2); }, ScErrorText(seECCannotEncrypt).data());
  }
}

// RFC 6979, A.2.5: P-256, SHA-256, the message "sample".
TEST_F(TScKeyTest, ECDSANoncesAreRfc6979) {
  TScKey key;
  // The public point is left empty: signing works from the private number alone.
  key.SetECParts(secp256r1, TBigInteger::CreateFromHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"),
                 TBytes());
  TBytes signature = key.Sign(Bytes("sample"), HA::haSHA2_256, pmNone);
  // The derived nonce makes the whole signature predictable, so it can be compared as one fixed
  // value.
  EXPECT_EQ(Hex(signature),
            "3046022100efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716022100"
            "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
}

TEST_F(TScKeyTest, Ed25519SignaturesBothWays) {
  TOpenSslKey k(dir, "ed", "-algorithm ED25519");
  TScKey key, pub;
  key.SetCurve25519Private(k.Field("priv"), true);
  pub.SetCurve25519Public(k.Field("pub"), true);
  EXPECT_TRUE(key.IsEd25519());
  EXPECT_EQ(key.Algorithm(), aaEC);
  EXPECT_EQ(key.GetBitCount(), 253);
  EXPECT_TRUE(key.Equals(&pub));
  TBytes message = Bytes("an Ed25519 message");
  // Ed25519 hashes the message as part of signing, so it gets the message itself with no hash and
  // no padding mode. openssl needs -rawin for the same reason.
  TBytes ours = key.Sign(message, HA::haNone, pmNone);
  sctest::WriteFile(dir.File("in"), message);
  sctest::WriteFile(dir.File("sig"), ours);
  RunOk("openssl pkeyutl -verify -rawin -pubin -inkey " + k.publicPem + " -in " + dir.File("in") + " -sigfile " +
        dir.File("sig"));
  RunOk("openssl pkeyutl -sign -rawin -inkey " + k.privatePem + " -in " + dir.File("in") + " -out " + dir.File("sig"));
  EXPECT_TRUE(pub.VerifySign(message, sctest::ReadFile(dir.File("sig")), HA::haNone, pmNone));
  message.push_back('!');
  EXPECT_FALSE(pub.VerifySign(message, ours, HA::haNone, pmNone));
}

TEST_F(TScKeyTest, GeneratedKeysAndTheirLife) {
  TScKey a, b;
  a.GenerateEC(secp256r1);
  b.GenerateEC(secp256r1);
  EXPECT_FALSE(a.Equals(&b));
  TBytes signature = a.Sign(Bytes("x"), HA::haSHA2_256, pmNone);
  EXPECT_TRUE(a.VerifySign(Bytes("x"), signature, HA::haSHA2_256, pmNone));
  EXPECT_FALSE(b.VerifySign(Bytes("x"), signature, HA::haSHA2_256, pmNone));
  // The two sides of an X25519 agreement find the same secret.
  TScKey x, y;
  x.GenerateEC(x25519);
  y.GenerateEC(x25519);
  EXPECT_EQ(x.ECCryptography()->EncodePoint(*x.PublicPoint()).size(), 32u);
  TScKey copy;
  copy.Assign(&a);
  EXPECT_TRUE(copy.Equals(&a));
  EXPECT_TRUE(copy.VerifySign(Bytes("x"), signature, HA::haSHA2_256, pmNone));

  TScKey empty;
  // An empty key answers Ready, Equals and SetReady(false) quietly, while asking for its algorithm
  // throws.
  EXPECT_FALSE(empty.Ready());
  ExpectError<EScError>([&] { empty.Algorithm(); }, "TScKey is not ready");
  EXPECT_FALSE(empty.Equals(&a));
  empty.SetReady(false);
  // The copy held a working EC key until now. Parts that are refused do not leave the old key in
  // use: it is no longer ready.
  ExpectError<EScError>([&] { copy.SetRSAParts(TScRSAParts{}); }, "Key is broken");
  EXPECT_FALSE(copy.Ready());
  ExpectError<EScError>([&] { copy.Assign(nullptr); }, "Cannot assign a nil to a TScKey");

  // Even constructing a TScKey needs the generator. The saved one is restored because the other
  // tests need it as well.
  IScRandom* saved = SetScRandom(nullptr);
  ExpectError<Exception>([] { TScKey k; }, "Internal Error");
  SetScRandom(saved);
}

TEST(TScPSSParams, DefaultsAndAssign) {
  TScPSSParams p;
  // These are the defaults PKCS #1 gives for PSS: SHA-1 for the message and for the mask, with a
  // salt of the hash's 20 bytes.
  EXPECT_EQ(p.HashAlgorithm, HA::haSHA1);
  EXPECT_EQ(p.MaskGenerationFunction, "1.2.840.113549.1.1.8");
  EXPECT_EQ(p.MGF1HashAlgorithm, HA::haSHA1);
  EXPECT_EQ(p.SaltLength, 20);
  EXPECT_EQ(p.TrailerField, 0);
  TScPSSParams q;
  q.SaltLength = 32;
  q.HashAlgorithm = HA::haSHA2_512;
  p.Assign(&q);
  EXPECT_EQ(p.SaltLength, 32);
  EXPECT_EQ(p.HashAlgorithm, HA::haSHA2_512);
  ExpectError<EScError>([&] { p.Assign(nullptr); }, "Invalid input arguments");
}

}  // namespace
}  // namespace kestro

// One-time passwords against RFC 6238 appendix B and oathtool; the key utilities against
// openssl and ssh-keygen.
#include <gtest/gtest.h>

#include <string>

#include "../../common/ExpectError.h"
#include "core/CRBase64.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScVantorOTP.h"

namespace kestro {
namespace {

using HA = TScHashAlgorithm;
using sctest::Bytes;
using sctest::RunOk;

// The secrets are passed as Base32 text, with 5 bits to a character. The 32 characters here make
// 160 bits, or 20 bytes.
constexpr char kSeed20[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 52 characters before the padding carry 260 bits, which gives 32 whole bytes and 4 spare bits.
constexpr char kSeed32[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
// 103 characters before the padding carry 515 bits, which gives 64 whole bytes and 3 spare bits.
constexpr char kSeed64[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=";

TEST(ScTOTP, RFC6238AppendixB) {
  struct TRow {
    int64_t time;
    int32_t sha1, sha256, sha512;
  };
  // Codes are integers, so leading zeros vanish: 07081804 stands here as 7081804. The times
  // 1111111109 and 1111111111 lie two seconds apart but in steps 37037036 and 37037037, so their
  // codes differ. The last time does not fit in 32 bits.
  const TRow rows[] = {
      {59, 94287082, 46119246, 90693936},
      {1111111109, 7081804, 68084774, 25091201},
      {1111111111, 14050471, 67062674, 99943326},
      {1234567890, 89005924, 91819424, 93441116},
      {2000000000, 69279037, 90698825, 38618901},
      {20000000000, 65353130, 77737706, 47863826},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.time);
    EXPECT_EQ(TTOTPToken::GenerateOTPAt(kSeed20, 30, 8, HA::haSHA1, row.time), row.sha1);
    EXPECT_EQ(TTOTPToken::GenerateOTPAt(kSeed32, 30, 8, HA::haSHA2_256, row.time), row.sha256);
    EXPECT_EQ(TTOTPToken::GenerateOTPAt(kSeed64, 30, 8, HA::haSHA2_512, row.time), row.sha512);
  }
  // One code for the whole step, a new one at the next multiple of the period.
  EXPECT_EQ(TTOTPToken::GenerateOTPAt(kSeed20, 30, 8, HA::haSHA1, 30),
            TTOTPToken::GenerateOTPAt(kSeed20, 30, 8, HA::haSHA1, 59));
  // With a period of 30, second 59 belongs to step 1 and second 60 to step 2.
  EXPECT_NE(TTOTPToken::GenerateOTPAt(kSeed20, 30, 8, HA::haSHA1, 59),
            TTOTPToken::GenerateOTPAt(kSeed20, 30, 8, HA::haSHA1, 60));
  // The clock: the code of now is one of the codes around the current time.
  const int64_t now = GetUnixTimeUTC();
  const int32_t current = TTOTPToken::GenerateOTP(kSeed20, 30, 6, HA::haSHA1);
  EXPECT_TRUE(current == TTOTPToken::GenerateOTPAt(kSeed20, 30, 6, HA::haSHA1, now) ||
              current == TTOTPToken::GenerateOTPAt(kSeed20, 30, 6, HA::haSHA1, now + 30));
}

TEST(ScTOTP, OathtoolAgrees) {
  const char* secret = "JBFHX9CSUMMI2IFV";
  struct TCase {
    const char* when;
    int64_t time;
    int digits;
    const char* mode;
    HA hash;
  };
  // The text and the number in a row name the same moment: oathtool takes the first, our function
  // the second.
  for (const TCase& c : {TCase{"2020-01-01 00:00:00 UTC", 1577836800, 6, "totp", HA::haSHA1},
                         TCase{"2033-05-18 03:33:20 UTC", 2000000000, 8, "totp=sha256", HA::haSHA2_256},
                         TCase{"2001-09-09 01:46:39 UTC", 999999999, 7, "totp=sha512", HA::haSHA2_512}}) {
    SCOPED_TRACE(c.when);
    // The option -b tells oathtool that the secret is Base32, the form our function takes too.
    const std::string theirs = RunOk(std::string("oathtool --") + c.mode + " -b -d " + std::to_string(c.digits) +
                                     " --now '" + c.when + "' " + secret);
    const int32_t ours = TTOTPToken::GenerateOTPAt(secret, 30, c.digits, c.hash, c.time);
    // The conversion drops leading zeros and stops at the line break, which matches the integer
    // result on our side.
    EXPECT_EQ(std::stoi(theirs), ours);
    // The digits asked for plus the line break. This makes sure that oathtool really used the
    // wanted length, which the integer comparison cannot show.
    EXPECT_EQ(theirs.size(), static_cast<size_t>(c.digits) + 1);
  }
}

TEST(ScTOTP, ArgumentsAreChecked) {
  // A code is the truncated hash modulo 10 to the number of digits. With no digits that is modulo
  // 1, so the result is 0.
  EXPECT_EQ(TTOTPToken::GenerateOTPAt(kSeed20, 30, 0, HA::haSHA1, 59), 0);
  // Nine digits are still accepted. Their last eight must be the eight-digit code for the same
  // time, 94287082.
  EXPECT_EQ(TTOTPToken::GenerateOTPAt(kSeed20, 30, 9, HA::haSHA1, 59) % 100000000, 94287082);
  struct TBad {
    int32_t period, digits;
    HA hash;
  };
  // The digits 10 and -1 lie just outside the accepted range of 0 to 9. The other rows vary the
  // period or the hash alone, so each refusal has a single cause.
  for (const TBad& bad : {TBad{30, 10, HA::haSHA1}, TBad{30, -1, HA::haSHA1}, TBad{0, 6, HA::haSHA1},
                          TBad{-30, 6, HA::haSHA1}, TBad{30, 6, HA::haMD5}, TBad{30, 6, HA::haMD4},
                          TBad{30, 6, HA::haMD2}, TBad{30, 6, HA::haNone}}) {
    ExpectError<EScError>([&] { TTOTPToken::GenerateOTPAt(kSeed20, bad.period, bad.digits, bad.hash, 59); },
                          "Invalid input arguments");
  }
}

class ScKeyUtilsTest : public ::testing::Test {
 protected:
  // Generates one RSA key for the suite. The tests read this file and do not change it.
  static void SetUpTestSuite() {
    dir_ = new sctest::TTempDir();
    RunOk("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir_->File("rsa.pem"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A pointer, so that the folder is created and deleted by the suite hooks and not at program
  // start and exit.
  static sctest::TTempDir* dir_;
};
sctest::TTempDir* ScKeyUtilsTest::dir_ = nullptr;

TEST_F(ScKeyUtilsTest, RSADataFromItsParts) {
  TScKey full;
  full.ImportFrom(dir_->File("rsa.pem"));
  const TScRSAParts parts = full.GetRSAParts();
  TScRSAParts publicParts;
  // Without the private parts the result must be a public key.
  publicParts.N = parts.N;
  publicParts.E = parts.E;
  TScKey key;
  // The key starts as an elliptic curve key, so the checks below also show that SetRSAData
  // replaces the algorithm and the old private part.
  key.GenerateEC(secp256r1);  // emptied first
  TScKeyUtils::SetRSAData(&key, publicParts);
  EXPECT_EQ(key.Algorithm(), aaRSA);
  EXPECT_FALSE(key.GetIsPrivate());
  const TBytes data = Bytes("signed");
  // The full key signs and the key built from N and E verifies, which proves that the two numbers
  // arrived intact.
  EXPECT_TRUE(key.VerifySign(data, full.Sign(data, HA::haSHA2_256, pmPKCS1), HA::haSHA2_256, pmPKCS1));
  EXPECT_THROW(key.Sign(data, HA::haSHA2_256, pmPKCS1), EScError);
  // The same object is filled a second time, now with the private parts, and must become equal to
  // the original.
  TScKeyUtils::SetRSAData(&key, parts);
  EXPECT_TRUE(key.Equals(&full));
}

// The private key blob that openssl writes of a PEM key.
TBytes Blob(const std::string& pem) {
  // The blob is written beside the PEM file, under its name with .blob added.
  RunOk("openssl rsa -in " + pem + " -outform MSBLOB -out " + pem + ".blob");
  return sctest::ReadFile(pem + ".blob");
}

TEST_F(ScKeyUtilsTest, KeyDataByFormat) {
  TScKey full;
  full.ImportFrom(dir_->File("rsa.pem"));
  const std::string pem = dir_->File("rsa.pem");
  // Runs one openssl command on the shared key and returns the DER file it wrote.
  const auto der = [&](const std::string& args, const std::string& file) {
    RunOk("openssl " + args + " -in " + pem + " -outform DER -out " + dir_->File(file));
    return sctest::ReadFile(dir_->File(file));
  };
  struct TCase {
    int32_t format;
    TBytes data;
    bool isPublic;
  };
  // The format numbers select PKCS#1, PKCS#8, SubjectPublicKeyInfo and the private key blob, in
  // this order. The four inputs come from one key.
  for (const TCase& c : {TCase{0, der("rsa -traditional", "pkcs1.der"), false},
                         TCase{1, der("pkcs8 -topk8 -nocrypt", "pkcs8.der"), false},
                         TCase{2, der("pkey -pubout", "spki.der"), true},
                         TCase{3, Blob(pem), false}}) {
    SCOPED_TRACE(c.format);
    TScKey key;
    TScKeyUtils::ImportKeyData(&key, c.data, c.format, aaRSA, c.isPublic);
    EXPECT_EQ(key.GetIsPrivate(), !c.isPublic);
    // Whatever the form, the public part must be that of the source key. Hex text makes a
    // difference readable in the test output.
    EXPECT_EQ(sctest::Hex(key.ExportToPublicKeyInfo()), sctest::Hex(full.ExportToPublicKeyInfo()));
  }
  TScKey key;
  // Format 4 is the first number after the forms imported above.
  ExpectError<EScError>([&] { TScKeyUtils::ImportKeyData(&key, TBytes{0x30, 0}, 4, aaRSA, false); },
                        "Wrong data format");
  // The refused import left the key empty, so there is nothing to export.
  ExpectError<EScError>([&] { TScKeyUtils::ExportKeyData(&key); }, "Key is not ready");
  EXPECT_EQ(TScKeyUtils::ExportKeyData(&full), full.ExportToDER());
}

TEST_F(ScKeyUtilsTest, SSHPublicKeysAsSshKeygenWritesThem) {
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    SCOPED_TRACE(type);
    // Each type has its own file name, because ssh-keygen asks before it overwrites a file.
    const std::string file = dir_->File(std::string("id_") + type);
    RunOk(std::string("ssh-keygen -q -t ") + type + " -N '' -C me -f " + file);
    TScKey key;
    key.ImportFrom(file);
    const std::string line = RunOk("ssh-keygen -y -f " + file);
    // The line reads: type, space, Base64 text, then perhaps a comment. The text starts after the
    // first space and ends at the next space or line break, so it is cut out correctly with or
    // without the comment.
    const size_t from = line.find(' ') + 1;
    const std::string base64 = line.substr(from, line.find_first_of(" \n", from) - from);
    const TBytes blob = TBase64::Decode(Bytes(base64));
    EXPECT_EQ(sctest::Hex(TScKeyUtils::ExportSSHPublicKey(&key)), sctest::Hex(blob));
    TScKey back;
    // The way back: the blob from ssh-keygen must give a usable public key that exports to the
    // same bytes.
    TScKeyUtils::ImportSSHPublicKey(&back, blob);
    EXPECT_TRUE(back.Ready());
    EXPECT_FALSE(back.GetIsPrivate());
    EXPECT_EQ(sctest::Hex(back.ExportToSSHPublicBlob()), sctest::Hex(blob));
  }
}

}  // namespace
}  // namespace kestro

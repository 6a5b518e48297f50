// TScKey.ImportFrom and ExportTo against the files of openssl, ssh-keygen and puttygen,
// made at set-up: one table of (file, password, expected public key).
#include <gtest/gtest.h>

#include "../../common/ExpectError.h"
#include "core/CRBase64.h"
#include "platform/Bytes.h"
#include "platform/Streams.h"
#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScKeyFixtures.h"
#include "secure/pki/ScVantorKeyFormats.h"

namespace kestro {
namespace {

using sctest::Hex;
using sctest::ReadFile;
using sctest::RunOk;
using sctest::TKeyFiles;
using sctest::WriteFile;

TKeyFiles& Files() { return TKeyFiles::Get(); }
std::string F(const std::string& name) { return Files().File(name); }

// The OpenSSH key file ciphers whose tag follows the private section, by file suffix.
const std::vector<std::pair<std::string, std::string>>& AuthenticatedCiphers() {
  static const std::vector<std::pair<std::string, std::string>> ciphers = {
      {"-pw-gcm256", "aes256-gcm@openssh.com"},
      {"-pw-gcm128", "aes128-gcm@openssh.com"},
      {"-pw-chacha", "chacha20-poly1305@openssh.com"}};
  return ciphers;
}

// The SSH keys: ssh-keygen makes them (the key sizes named, not the program's defaults),
// with and without a pass phrase (in its default cipher and in the authenticated ones);
// puttygen converts them into PuTTY files (versions 2 and 3) and SSH2 private key files,
// with a home folder of its own for its random seed file.
struct TSshKeys {
  TSshKeys() {
    WriteFile(F("pass.txt"), sctest::Bytes("pw"));
    const std::string puttygen = "HOME=" + home_.Path() + " puttygen ";
    const struct {
      const char* type;
      const char* bits;
    } kinds[] = {{"rsa", "3072"}, {"ecdsa", "256"}, {"ed25519", ""}, {"dsa", "1024"}};
    for (const auto& kind : kinds) {
      const char* type = kind.type;
      const std::string name = std::string("ssh-") + type;
      const std::string bits = *kind.bits != 0 ? std::string(" -b ") + kind.bits : "";
      RunOk("ssh-keygen -q -t " + std::string(type) + bits + " -N '' -C 'a comment' -f " + F(name));
      RunOk("cp " + F(name) + " " + F(name + "-pw") + " && ssh-keygen -q -p -N pw -f " + F(name + "-pw"));
      for (const auto& [suffix, cipher] : AuthenticatedCiphers())
        RunOk("cp " + F(name) + " " + F(name + suffix) + " && ssh-keygen -q -p -N pw -Z " + cipher + " -f " +
              F(name + suffix));
      RunOk("ssh-keygen -e -m RFC4716 -f " + F(name + ".pub") + " > " + F(name + ".rfc4716"));
      RunOk(puttygen + F(name) + " -O private -o " + F(name + ".ppk3"));
      RunOk(puttygen + F(name) + " --ppk-param version=2 -O private -o " + F(name + ".ppk2"));
      RunOk(puttygen + F(name) + " --new-passphrase " + F("pass.txt") +
            " --ppk-param kdf=argon2id,passes=2,memory=1024 -O private -o " + F(name + "-pw.ppk3"));
      RunOk(puttygen + F(name) + " --new-passphrase " + F("pass.txt") + " --ppk-param version=2 -O private -o " +
            F(name + "-pw.ppk2"));
      if (std::string(type) == "rsa" || std::string(type) == "dsa") {
        RunOk(puttygen + F(name) + " -O private-sshcom -o " + F(name + ".sshcom"));
        RunOk(puttygen + F(name) + " --new-passphrase " + F("pass.txt") + " -O private-sshcom -o " +
              F(name + "-pw.sshcom"));
      }
    }
  }
  static const TSshKeys& Get() {
    static TSshKeys keys;
    return keys;
  }
  // The Base64 field of the public key line.
  static std::string PublicBase64(const std::string& name) {
    const TBytes file = ReadFile(F(name + ".pub"));
    const std::string line(file.begin(), file.end());
    const size_t a = line.find(' ');
    const size_t b = line.find_first_of(" \n", a + 1);
    return line.substr(a + 1, b - a - 1);
  }

 private:
  sctest::TTempDir home_;
};

// The openssl forms of each key made by TKeyFiles.
void MakeOpenSslFiles() {
  static bool made = false;
  if (made) return;
  made = true;
  for (const sctest::TKeyKind& k : sctest::KeyKinds()) {
    const std::string pem = Files().Pem(k.name);
    RunOk("openssl pkcs8 -topk8 -nocrypt -in " + pem + " -outform DER -out " + F(k.name + ".p8"));
    RunOk("openssl pkcs8 -topk8 -in " + pem + " -v2 aes-128-cbc -passout pass:pw -out " + F(k.name + ".p8-aes128"));
    if (k.traditional) {
      RunOk("openssl pkey -in " + pem + " -traditional -out " + F(k.name + ".trad"));
      RunOk("openssl pkey -in " + pem + " -traditional -outform DER -out " + F(k.name + ".trad.der"));
      RunOk("openssl pkey -in " + pem + " -traditional -aes128 -passout pass:pw -out " + F(k.name + ".trad-aes128"));
      RunOk("openssl pkey -in " + pem + " -traditional -des3 -passout pass:pw -out " + F(k.name + ".trad-des3"));
    }
  }
  const std::string rsa = Files().Pem("rsa");
  RunOk("openssl pkcs8 -topk8 -in " + rsa + " -v2 aes-256-cbc -v2prf hmacWithSHA1 -passout pass:pw -out " +
        F("rsa.p8-aes256-sha1"));
  RunOk("openssl pkcs8 -topk8 -in " + rsa + " -v1 PBE-SHA1-3DES -passout pass:pw -out " + F("rsa.p8-pbe3des"));
  RunOk("openssl pkcs8 -topk8 -in " + rsa + " -outform DER -v2 aes-256-cbc -passout pass:pw -out " +
        F("rsa.p8-aes256.der"));
  RunOk("openssl rsa -in " + rsa + " -RSAPublicKey_out -out " + F("rsa.pkcs1pub"));
  RunOk("openssl rsa -in " + rsa + " -RSAPublicKey_out -outform DER -out " + F("rsa.pkcs1pub.der"));
  RunOk("openssl rsa -in " + rsa + " -outform MSBLOB -out " + F("rsa.msblob"));
  RunOk("openssl rsa -in " + rsa + " -outform MSBLOB -pubout -out " + F("rsa.msblob-pub"));
  RunOk("openssl ecparam -name prime256v1 -genkey -out " + F("ecparam.pem"));
}

TBytes Reference(const std::string& reference, TScKey& key) {
  // "spki:<kind>" compares SubjectPublicKeyInfo DER, "ssh:<name>" the SSH public blob.
  if (reference.rfind("spki:", 0) == 0) return key.ExportToPublicKeyInfo();
  return key.ExportToSSHPublicBlob();
}

TBytes Expected(const std::string& reference) {
  if (reference.rfind("spki:", 0) == 0) return Files().Spki(reference.substr(5));
  return TBase64::Decode(sctest::Bytes(TSshKeys::PublicBase64(reference.substr(4))));
}

// Our own public key file, for openssl to verify our signatures with.
std::string OurPublicPem(TScKey& key) {
  TMemoryStream out;
  key.ExportTo(&out, true, "", saTripleDES_cbc, kfDefault);
  WriteFile(F("ours-pub.pem"), TBytes(out.Memory(), out.Memory() + out.GetSize()));
  return F("ours-pub.pem");
}

TEST(ScKeyFiles, ImportWithDetection) {
  MakeOpenSslFiles();
  TSshKeys::Get();
  struct TRow {
    std::string file, password, reference;
    bool isPrivate;
  };
  std::vector<TRow> rows;
  for (const sctest::TKeyKind& k : sctest::KeyKinds()) {
    const std::string ref = "spki:" + k.name;
    rows.push_back({k.name + ".pem", "", ref, true});
    rows.push_back({k.name + "-pub.pem", "", ref, false});
    rows.push_back({k.name + ".p8", "", ref, true});
    rows.push_back({k.name + ".spki", "", ref, false});
    rows.push_back({k.name + ".p8-aes128", "pw", ref, true});
    if (k.traditional) {
      for (const char* suffix : {".trad", ".trad.der"}) rows.push_back({k.name + suffix, "", ref, true});
      for (const char* suffix : {".trad-aes128", ".trad-des3"}) rows.push_back({k.name + suffix, "pw", ref, true});
    }
  }
  for (const char* file : {"rsa.p8-aes256-sha1", "rsa.p8-pbe3des", "rsa.p8-aes256.der"})
    rows.push_back({file, "pw", "spki:rsa", true});
  for (const char* file : {"rsa.pkcs1pub", "rsa.pkcs1pub.der", "rsa.msblob-pub"})
    rows.push_back({file, "", "spki:rsa", false});
  rows.push_back({"rsa.msblob", "", "spki:rsa", true});
  for (const char* type : {"rsa", "ecdsa", "ed25519", "dsa"}) {
    const std::string name = std::string("ssh-") + type, ref = "ssh:" + name;
    rows.push_back({name, "", ref, true});
    rows.push_back({name + "-pw", "pw", ref, true});
    for (const auto& cipher : AuthenticatedCiphers()) rows.push_back({name + cipher.first, "pw", ref, true});
    rows.push_back({name + ".pub", "", ref, false});
    rows.push_back({name + ".rfc4716", "", ref, false});
    for (const char* v : {".ppk2", ".ppk3"}) rows.push_back({name + v, "", ref, true});
    for (const char* v : {"-pw.ppk2", "-pw.ppk3"}) rows.push_back({name + v, "pw", ref, true});
    if (std::string(type) == "rsa" || std::string(type) == "dsa") {
      rows.push_back({name + ".sshcom", "", ref, true});
      rows.push_back({name + "-pw.sshcom", "pw", ref, true});
    }
  }
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.file);
    TScKey key;
    try {
      key.ImportFrom(AnsiString(F(row.file)), row.password);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    EXPECT_EQ(key.GetIsPrivate(), row.isPrivate);
    EXPECT_EQ(Hex(Reference(row.reference, key)), Hex(Expected(row.reference)));
    if (row.isPrivate && !(key.Algorithm() == aaEC && key.ECCryptography()->Name() == x25519 && !key.IsEd25519())) {
      EXPECT_TRUE(sctest::OpenSslAcceptsSignature(key, OurPublicPem(key)));
    }
    if (!row.password.empty()) {
      TScKey wrong;
      ExpectError<EScError>([&] { wrong.ImportFrom(AnsiString(F(row.file)), "wrong"); }, "Key is broken");
      EXPECT_FALSE(wrong.Ready());
    }
  }
}

TEST(ScKeyFiles, PemBlocksInAStream) {
  MakeOpenSslFiles();
  // "EC PARAMETERS" before the key is passed over; text around the blocks is ignored and
  // two keys one after the other are read by two imports.
  TScKey key;
  key.ImportFrom(AnsiString(F("ecparam.pem")), "");
  EXPECT_TRUE(key.GetIsPrivate());
  TBytes both = sctest::Bytes("some text first\n");
  for (const char* name : {"p256.pem", "rsa-pub.pem"}) {
    const TBytes file = ReadFile(Files().File(name));
    both.insert(both.end(), file.begin(), file.end());
  }
  TMemoryStream stream;
  stream.WriteBuffer(both.data(), static_cast<int64_t>(both.size()));
  stream.SetPosition(0);
  key.ImportFrom(&stream, "");
  EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(Files().Spki("p256")));
  key.ImportFrom(&stream, "");
  EXPECT_EQ(Hex(key.ExportToPublicKeyInfo()), Hex(Files().Spki("rsa")));
  // Only the final line feed is left.
  EXPECT_EQ(stream.GetSize() - stream.GetPosition(), 1);
  stream.SetPosition(stream.GetSize());
  try {
    key.ImportFrom(&stream, "");
    ADD_FAILURE() << "no error at the end of the stream";
  } catch (const EScError& e) {
    EXPECT_TRUE(e.Message().ends_with(": Stream.Position = Stream.Size")) << e.Message();
  }
  EXPECT_FALSE(key.Ready());
}

TEST(ScKeyFiles, Junk) {
  for (const char* text : {"junk", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
                           "ssh-rsa AAAAB3NzaC1yc2E= x\n", "---- BEGIN SSH2 PUBLIC KEY ----\nAAAA\n---- END SSH2 PUBLIC KEY ----\n",
                           "PuTTY-User-Key-File-3: ssh-rsa\nEncryption: none\n", "\x30\x03\x02\x01\x00"}) {
    SCOPED_TRACE(text);
    TScKey key;
    key.ImportFrom(AnsiString(Files().Pem("p256")), "");
    TMemoryStream stream;
    stream.WriteBuffer(text, static_cast<int64_t>(std::char_traits<char>::length(text)));
    stream.SetPosition(0);
    ExpectError<EScError>([&] { key.ImportFrom(&stream, ""); }, "Key is broken");
    EXPECT_FALSE(key.Ready());
  }
}

// Writes the key in a format to a file of the folder.
std::string Export(TScKey& key, const std::string& file, bool publicOnly, const AnsiString& password,
                   TScSymmetricAlgorithm cipher, TScKeyFormat format, const AnsiString& comment = "") {
  key.ExportTo(AnsiString(F(file)), publicOnly, password, cipher, format, comment);
  return F(file);
}

TEST(ScKeyFiles, ExportsReadByTheTools) {
  MakeOpenSslFiles();
  for (const sctest::TKeyKind& k : sctest::KeyKinds()) {
    SCOPED_TRACE(k.name);
    const std::string spki = Hex(Files().Spki(k.name));
    TScKey key;
    key.ImportFrom(AnsiString(Files().Pem(k.name)), "");
    auto openssl = [&](const std::string& file, const std::string& options) {
      return Hex(Files().Make("openssl pkey -in " + file + " " + options + " -pubout -outform DER", "back.spki"));
    };
    for (TScSymmetricAlgorithm cipher : {saAES128_cbc, saAES192_cbc, saAES256_cbc, saTripleDES_cbc}) {
      SCOPED_TRACE(static_cast<int>(cipher));
      EXPECT_EQ(openssl(Export(key, "out.p8e", false, "pw", cipher, kfPKCS8enc), "-passin pass:pw"), spki);
      EXPECT_EQ(openssl(Export(key, "out.pem", false, "pw", cipher, kfDefault), "-passin pass:pw"), spki);
    }
    EXPECT_EQ(openssl(Export(key, "out.p8", false, "", saTripleDES_cbc, kfPKCS8), ""), spki);
    // A password is never ignored: kfPKCS8 and kfDER are encrypted then.
    EXPECT_EQ(openssl(Export(key, "out.p8pw", false, "pw", saAES128_cbc, kfPKCS8), "-passin pass:pw"), spki);
    EXPECT_EQ(openssl(Export(key, "out.derpw", false, "pw", saAES128_cbc, kfDER), "-inform DER -passin pass:pw"), spki);
    EXPECT_NE(Hex(ReadFile(F("out.derpw"))).find("2a864886f70d01050d"), std::string::npos);
    EXPECT_EQ(openssl(Export(key, "out.der", false, "", saTripleDES_cbc, kfDER), "-inform DER"), spki);
    EXPECT_EQ(openssl(Export(key, "out.trad", false, "", saTripleDES_cbc, kfDefault), ""), spki);
    EXPECT_EQ(openssl(Export(key, "out.pub", true, "", saTripleDES_cbc, kfDefault), "-pubin"), spki);
    EXPECT_EQ(openssl(Export(key, "out.pubder", true, "", saTripleDES_cbc, kfDER), "-pubin -inform DER"), spki);
    ExpectError<EScError>([&] { Export(key, "bad", false, "pw", saAES128_ctr, kfPKCS8enc); },
                          "This cipher algorithm is not supported");

    // kfPKCS1: "RSA PUBLIC KEY", "DSA PUBLIC KEY", an EC "PUBLIC KEY".
    const std::string pkcs1 = Export(key, "out.pkcs1", true, "", saTripleDES_cbc, kfPKCS1);
    const TBytes text = ReadFile(pkcs1);
    const std::string first(text.begin(), std::find(text.begin(), text.end(), '\n'));
    if (k.name == "rsa") {
      EXPECT_EQ(first, "-----BEGIN RSA PUBLIC KEY-----");
      EXPECT_EQ(Hex(Files().Make("openssl rsa -RSAPublicKey_in -in " + pkcs1 + " -pubout -outform DER", "back.spki")),
                spki);
    } else if (k.name == "dsa") {
      EXPECT_EQ(first, "-----BEGIN DSA PUBLIC KEY-----");
    } else {
      EXPECT_EQ(first, "-----BEGIN PUBLIC KEY-----");
      EXPECT_EQ(openssl(pkcs1, "-pubin"), spki);
    }
    TScKey back;
    back.ImportFrom(AnsiString(pkcs1), "");
    EXPECT_EQ(Hex(back.ExportToPublicKeyInfo()), spki);

    // Not ready, and a private export of a public key.
    ExpectError<EScError>([&] { Export(back, "bad", false, "", saTripleDES_cbc, kfDefault); }, "Key is not private");
    TScKey empty;
    ExpectError<EScError>([&] { Export(empty, "bad", true, "", saTripleDES_cbc, kfDefault); }, "Key is not ready");
  }
}

TEST(ScKeyFiles, SSHExports) {
  TSshKeys::Get();
  for (const char* type : {"rsa", "ecdsa", "ed25519", "dsa"}) {
    const std::string name = std::string("ssh-") + type;
    SCOPED_TRACE(name);
    TScKey key;
    key.ImportFrom(AnsiString(F(name)), "");
    // The SSH public blob is the Base64 field of ssh-keygen -y.
    const std::string line = RunOk("ssh-keygen -y -f " + F(name));
    const TBytes base64 = TBase64::Encode(key.ExportToSSHPublicBlob());
    EXPECT_NE(line.find(" " + std::string(base64.begin(), base64.end())), std::string::npos);
    // RFC 4716 with a comment long enough to be continued, read by ssh-keygen.
    const AnsiString comment(100, 'c');
    const std::string rfc = Export(key, "out.rfc", true, "", saTripleDES_cbc, kfIETF, comment);
    EXPECT_EQ(RunOk("ssh-keygen -i -m RFC4716 -f " + rfc).substr(0, line.find(' ', line.find(' ') + 1)),
              line.substr(0, line.find(' ', line.find(' ') + 1)));
    TScKey back;
    back.ImportFrom(AnsiString(rfc), "");
    EXPECT_TRUE(back.Equals(&key));
    if (std::string(type) == "rsa" || std::string(type) == "dsa") {
      // The SSH2 private blob round-trips; the file is read by puttygen, with and without
      // a pass phrase.
      TScKey blob;
      blob.ImportFromSSH2PrivateBlob(key.ExportToSSH2PrivateBlob());
      EXPECT_TRUE(blob.Equals(&key));
      EXPECT_TRUE(blob.GetIsPrivate());
      for (const char* password : {"", "pw"}) {
        const std::string file = Export(key, "out.sshcom", false, password, saTripleDES_cbc, kfIETF, "c");
        const std::string passOption = *password ? " --old-passphrase " + F("pass.txt") : "";
        EXPECT_EQ(RunOk("puttygen " + file + passOption + " -O public-openssh").substr(0, line.find(' ', line.find(' ') + 1)),
                  line.substr(0, line.find(' ', line.find(' ') + 1)));
        TScKey again;
        again.ImportFrom(AnsiString(file), password);
        EXPECT_TRUE(again.Equals(&key));
      }
    }
  }
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// The text of a file with one piece replaced, written beside it.
std::string Edited(const std::string& file, const std::string& from, const std::string& to) {
  const TBytes bytes = ReadFile(F(file));
  std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  WriteFile(F(file + ".edited"), sctest::Bytes(text));
  return F(file + ".edited");
}

TEST(ScKeyFiles, WorkCountsFromFilesAreBounded) {
  TSshKeys::Get();
  // Argon2 passes and memory of a PuTTY file, above 1,000 passes and 1 GiB.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Argon2-Passes: 2", "Argon2-Passes: 1001"},
                                 {"Argon2-Memory: 1024", "Argon2-Memory: 1048577"}}) {
    SCOPED_TRACE(to);
    TScKey key;
    ExpectError<EScError>([&] { key.ImportFrom(AnsiString(Edited("ssh-ed25519-pw.ppk3", from, to)), "pw"); },
                          "Key is broken");
  }
  // bcrypt rounds of an OpenSSH key above 10,000.
  const TBytes file = ReadFile(F("ssh-ed25519-pw"));
  std::string text(file.begin(), file.end());
  const size_t b = text.find('\n') + 1, e = text.find("-----END");
  TBytes body = TBase64::Decode(sctest::Bytes(text.substr(b, e - b)));
  size_t pos = 15;  // "openssh-key-v1" and its zero byte
  for (int i = 0; i < 2; ++i) pos += 4 + LoadBE32(body.data() + pos);  // cipher and KDF names
  pos += 4;                                                            // the options' length
  pos += 4 + LoadBE32(body.data() + pos);                              // the salt
  EXPECT_EQ(LoadBE32(body.data() + pos), 16u);
  StoreBE32(body.data() + pos, 10001);
  const TBytes base64 = TBase64::Encode(body);
  WriteFile(F("rounds"), sctest::Bytes("-----BEGIN OPENSSH PRIVATE KEY-----\n" + std::string(base64.begin(), base64.end()) +
                                       "\n-----END OPENSSH PRIVATE KEY-----\n"));
  TScKey key;
  ExpectError<EScError>([&] { key.ImportFrom(AnsiString(F("rounds")), "pw"); }, "Key is broken");
  // PBKDF2 iterations of encrypted PKCS#8 above 10,000,000.
  MakeOpenSslFiles();
  const TBytes der = ReadFile(F("rsa.p8-aes256.der"));
  TScASN1Compiler c;
  ASSERT_TRUE(c.ParseData(asn1_PRIVATE_KEY_PKCS8ENC_DESC, der));
  const TBytes params = c.LexemByName("Parameters")->GetEncodedData();
  TScASN1Compiler p;
  ASSERT_TRUE(p.ParseData(asn1_PBES2_PARAMS_DESC, params));
  TScASN1Compiler out;
  out.Parse(asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC);
  out.LexemByName("Salt")->SetAsBytes(p.LexemByName("Salt")->GetAsBytes());
  out.LexemByName("Iters")->SetAsInteger(10000001);
  out.LexemByName("PrfAlgorithm")->SetAsOID("1.2.840.113549.2.9");
  out.LexemByName("Algo")->SetAsOID(p.LexemByName("Algo")->GetAsOID());
  out.LexemByName("IV")->SetAsBytes(p.LexemByName("IV")->GetAsBytes());
  out.LexemByName("EncryptedData")->SetAsBytes(c.LexemByName("EncryptedData")->GetAsBytes());
  TBytes many;
  out.Build(many);
  ExpectError<EScError>([&] { key.ImportFromEncryptedPKCS8(many, "pw"); }, "Key is broken");
}

// Seeded fuzzing of the key readers with mutated files of each kind, in a child process so
// that a fault (under the sanitizers: any memory error) fails this test alone.
TEST(ScKeyFiles, MutatedFiles) {
  MakeOpenSslFiles();
  TSshKeys::Get();
  std::vector<TBytes> seeds;
  for (const char* name : {"rsa.p8", "p256.trad.der", "dsa.p8", "ed25519.p8", "rsa.msblob", "p384.spki", "ssh-rsa.ppk2",
                           "ssh-ecdsa.pub", "ssh-dsa.rfc4716", "ssh-rsa.sshcom", "p521.trad"})
    seeds.push_back(ReadFile(F(name)));
  // The binary forms inside the text files: the OpenSSH body, the SSH2 private blob.
  for (const char* name : {"ssh-ed25519", "ssh-rsa", "ssh-ecdsa"}) {
    const TBytes file = ReadFile(F(name));
    std::string text(file.begin(), file.end());
    const size_t b = text.find('\n') + 1, e = text.find("-----END");
    seeds.push_back(TBase64::Decode(sctest::Bytes(text.substr(b, e - b))));
  }
  TScKey source;
  source.ImportFrom(AnsiString(F("ssh-dsa")), "");
  seeds.push_back(source.ExportToSSH2PrivateBlob());
  seeds.push_back(source.ExportToSSHPublicBlob());
  EXPECT_EQ(sctest::InChild([&] {
              std::mt19937 random(7);
              for (int round = 0; round < 150; ++round) {
                for (const TBytes& seed : seeds) {
                  TBytes data = seed;
                  sctest::Mutate(data, random);
                  TScKey key;
                  auto attempt = [&](auto&& call) {
                    try {
                      call();
                    } catch (const Exception&) {
                    }
                  };
                  attempt([&] {
                    TMemoryStream stream;
                    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
                    stream.SetPosition(0);
                    key.ImportFrom(&stream, "");
                  });
                  attempt([&] { keyformats::ImportOpenSSHPrivate(key, data, ""); });
                  attempt([&] { key.ImportFromSSH2PrivateBlob(data); });
                  attempt([&] { key.ImportFromSSHPublicBlob(data); });
                  attempt([&] { key.ImportKeyData(data, 3, aaRSA, false); });
                  attempt([&] { key.ImportFromPKCS1(aaEC, data, false); });
                }
              }
            }),
            "exit 0");
}

}  // namespace
}  // namespace kestro

// SSH users and the storage item texts: user records byte for byte and of every version,
// the tagged texts with their digests and cipher (checked by Python's cryptography), and
// the storage's user checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../common/ExpectError.h"
#include "core/CRBase64.h"
#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScReaderWriter.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/pki/ScVantorUsers.h"

namespace kestro {
namespace {

using sctest::Bytes;
using sctest::FromHex;
using sctest::Hex;

constexpr TScUserAuthentications kPassword = UserAuthenticationBit(uaPassword);
constexpr TScUserAuthentications kPublicKey = UserAuthenticationBit(uaPublicKey);
constexpr TScUserAuthentications kOS = UserAuthenticationBit(uaOSAuthentication);

// Keeps zero bytes, since the string is built from the iterator range and not from a C string, so
// key blobs can pass through it.
std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TBytes StreamBytes(TMemoryStream& stream) {
  return TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

// Writing leaves the position at the end, so it is set back to 0; otherwise a reader of the stream
// would find nothing left.
std::unique_ptr<TMemoryStream> StreamOf(std::string_view text) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream->SetPosition(0);
  return stream;
}

// A record written field by field, as older versions of the format laid it out.
struct TRecordBuilder {
  TSSH2DataStream out;
  TRecordBuilder& Byte(uint8_t b) { out.WriteByte(b); return *this; }
  TRecordBuilder& Bool(bool b) { out.WriteBoolean(b); return *this; }
  // A string in a record is a four-byte big-endian length and then its bytes, so "bob" is 00 00 00
  // 03 62 6f 62.
  TRecordBuilder& Str(std::string_view s) { out.WriteAString(s); return *this; }
  TRecordBuilder& U32(uint32_t v) { out.WriteInt32(static_cast<int32_t>(v)); return *this; }
  // Adds no length prefix, which lets a case write a field that is cut short, such as two bytes
  // where four are due.
  TRecordBuilder& Raw(const TBytes& b) { out.WriteBuf(b); return *this; }
  TBytes Data() const { return out.GetData(); }
};

// The "S??2"/"S??1" text of a payload: tag and Base64 of payload and digest.
std::string TaggedText(const std::string& tag, const TBytes& sealed) {
  const TBytes base64 = TBase64::Encode(sealed);
  return tag + Text(base64);
}

TBytes Sha1(const TBytes& data) { return CipherFactory::CreateHash(TScHashAlgorithm::haSHA1)->ComputeHash(data); }

// Takes the first part by value and appends to that copy, so the caller's record can be used again
// for the digest.
TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Transforms its own copy in place and keeps the length: there is no padding, so 11 plain bytes
// give 11 cipher bytes.
TBytes Encrypt(TBytes data, const std::string& password) {
  auto cipher = TScStorage::CreatePasswordCipher(saTripleDES_cbc, password);
  cipher->CreateEncryptor()->TransformBlock(data, 0, static_cast<int32_t>(data.size()));
  return data;
}

std::string Names(TScStorageList* list) {
  TStringList names;
  list->GetItemNames(names);
  return names.CommaText();
}

// Each call generates a fresh key, so two results serve as a matching and a non-matching key.
std::unique_ptr<TScKey> NewECKey() {
  auto key = std::make_unique<TScKey>();
  key->GenerateEC(secp256r1);
  return key;
}

// An item of a kind no storage knows.
class TOtherItem : public TScStorageItem {
  KESTRO_CLASS(TOtherItem, TScStorageItem)
 public:
  // Ready from the start, so that a save gets past the readiness check and fails on the unknown
  // kind instead.
  TOtherItem() { MarkReady(); }

 protected:
  void InternalAssign(const TScStorageItem*) override {}
  void Clear() override {}
};

TEST(ScUser, RecordOfVersion4ByteForByte) {
  TScUser user;
  user.SetName("alice");
  user.SetAuthentications(kPassword);
  user.SetUserText1("t1");
  user.SetUserText2("t2");
  user.SetPassword("pw");
  user.SetSSHChannelPermissions(SSHChannelPermissionBit(cpAllowLocalForwarding) | SSHChannelPermissionBit(cpAllowShell));
  user.SetExtData("x");
  // The argument false leaves the password out, hence the empty string before the hash. After
  // version 4 and the name come the flags for public key, password and OS authentication (00 01
  // 00), then both texts, the empty password and the hash of 0x28 = 40 hex digits. The 00 after it
  // says that no key follows. The rest are tagged fields: SSHPERMS with the two permission bits as
  // 5, and EXTDATA with a string of length 1.
  EXPECT_EQ(Hex(user.WriteRecord(false)),
            "04"
            "00000005616c696365"
            "000100"
            "000000027431"
            "000000027432"
            "00000000"
            "00000028" + Hex(Bytes("1a91d62f7ca67399625a4368a6ab5d4a3baa6073")) +
            "00"
            "000000085353485045524d5300000005"
            "00000007455854444154410000000178");
  // A user of no storage keeps its password in the record.
  EXPECT_NE(Hex(user.WriteRecord()).find(Hex(Bytes("\x00\x00\x00\x02pw"))), std::string::npos);
}

TEST(ScUser, PasswordHashIsSha1sumOfThePassword) {
  TScUser user;
  // The second password has non-ASCII letters as UTF-8, which shows that the hash is taken over
  // those bytes.
  for (const char* password : {"pw", "p\xc3\xa4ss w\xc3\xb6rd", ""}) {
    user.SetPassword(password);
    // The tool prints 40 hex digits and then a file name, so only the digits are kept. An empty
    // password has an empty hash, not the digest of empty input.
    const std::string expected =
        *password ? sctest::RunOk("printf %s '" + std::string(password) + "' | sha1sum").substr(0, 40) : "";
    EXPECT_EQ(user.PasswordHash(), expected) << password;
  }
}

TEST(ScUser, RecordsOfEveryVersionRead) {
  const std::string hash = TScUser::HashPassword("old");
  struct TCase {
    const char* what;
    TBytes record;
    std::string text1, text2, password, passwordHash, ext;
    TScUserAuthentications authentications;
    TScSSHChannelPermissions permissions;
  };
  // Expected wherever a record carries no readable SSHPERMS field, which includes all records
  // before version 4 here.
  const TScSSHChannelPermissions all = AllSSHChannelPermissions;
  // The layouts grow with the version. Version 1 has the name, three flags, the password and the
  // key flag. Version 2 puts text 1 before the password and the hash after it, version 3 adds text
  // 2, and version 4 appends tagged fields after the key flag. Tags match in either case, and an
  // unknown tag is passed over alone: the string after "colour" is already read as the next tag.
  const std::vector<TCase> cases = {
      {"version 1: no texts, no hash",
       TRecordBuilder().Byte(1).Str("bob").Bool(false).Bool(true).Bool(true).Str("pw").Bool(false).Data(), "", "",
       "pw", TScUser::HashPassword("pw"), "", static_cast<TScUserAuthentications>(kPassword | kOS), all},
      {"version 2: text 1 and a hash kept without its password",
       TRecordBuilder().Byte(2).Str("bob").Bool(false).Bool(true).Bool(false).Str("a").Str("").Str(hash).Bool(false).Data(),
       "a", "", "", hash, "", kPassword, all},
      {"version 3: both texts",
       TRecordBuilder().Byte(3).Str("bob").Bool(false).Bool(false).Bool(false).Str("a").Str("b").Str("pw").Str("")
           .Bool(false).Data(),
       "a", "b", "pw", "", "", 0, all},
      {"version 4 with lower-case tags, an unknown tag and a short remainder",
       TRecordBuilder().Byte(4).Str("bob").Bool(false).Bool(true).Bool(false).Str("").Str("").Str("").Str("")
           .Bool(false).Str("colour").Str("sshperms").U32(5).Str("ExtData").Str("e").Raw({1, 2, 3}).Data(),
       "", "", "", "", "e", kPassword,
       static_cast<TScSSHChannelPermissions>(SSHChannelPermissionBit(cpAllowLocalForwarding) |
                                             SSHChannelPermissionBit(cpAllowShell))},
      {"a broken tagged field is skipped",
       TRecordBuilder().Byte(4).Str("bob").Bool(false).Bool(false).Bool(false).Str("").Str("").Str("").Str("")
           .Bool(false).Str("SSHPERMS").Raw({0, 0}).Data(),
       "", "", "", "", "", 0, all},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TScUser user;
    // The name has to be set first and equal the one in the record, or ReadRecord refuses the
    // record.
    user.SetName("bob");
    user.ReadRecord(c.record);
    EXPECT_TRUE(user.Ready());
    EXPECT_EQ(user.UserText1(), c.text1);
    EXPECT_EQ(user.UserText2(), c.text2);
    EXPECT_EQ(user.Password(), c.password);
    // Version 1 has no hash field, so the hash comes from its password "pw". The version 3 record
    // has an empty hash field next to the same password, and the hash stays empty.
    EXPECT_EQ(user.PasswordHash(), c.passwordHash);
    EXPECT_EQ(user.ExtData(), c.ext);
    EXPECT_EQ(user.Authentications(), c.authentications);
    EXPECT_EQ(user.SSHChannelPermissions(), c.permissions);
  }
}

TEST(ScUser, BadRecordsAreRefused) {
  // Builds a record that is complete in the version 4 layout, so only the version or the name can
  // be the reason for a refusal.
  const auto record = [](uint8_t version, const char* name) {
    return TRecordBuilder().Byte(version).Str(name).Bool(false).Bool(false).Bool(false).Str("").Str("").Str("").Str("")
        .Bool(false).Data();
  };
  TScUser user;
  user.SetName("bob");
  // Versions 5 and 0 lie just outside the range 1 to 4, and "Bob" differs from the user's name
  // only in case.
  for (const TBytes& bad : {record(5, "bob"), record(0, "bob"), record(4, "Bob")}) {
    ExpectError<EScError>([&] { user.ReadRecord(bad); }, "Wrong data format");
    // A failed read leaves the user not ready, even though its name is still set.
    EXPECT_FALSE(user.Ready());
  }
  // After the version byte only two bytes remain where the name's four-byte length should be, so
  // the error comes from the data reader and not from the format check.
  ExpectError<EScError>([&] { user.ReadRecord(TBytes{4, 0, 0}); }, "Unexpected end of data packet");
}

// The key blob inside a record: its kind byte (after the fixed fields of a user with empty
// texts and password).
uint8_t BlobKind(const TBytes& record) {
  TSSH2DataReader reader(record);
  reader.ReadByte();
  reader.ReadString();
  // The flags for public key, password and OS authentication.
  for (int i = 0; i < 3; ++i) reader.ReadBoolean();
  // Text 1, text 2, the password and its hash, each of which may be empty but is still present
  // with its length.
  for (int i = 0; i < 4; ++i) reader.ReadString();
  // The key flag. Only when it is true does a blob follow, so the next read depends on it.
  EXPECT_TRUE(reader.ReadBoolean());
  return reader.ReadString().at(0);
}

TEST(ScUser, KeyBlobsOfBothKinds) {
  sctest::TTempDir dir;
  sctest::RunOk("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir.File("rsa.pem"));
  TScKey rsa;
  rsa.ImportFrom(dir.File("rsa.pem"));
  TScKey rsaPublic;
  // Going through the public blob drops the private half, which gives a public key that belongs to
  // the same pair.
  rsaPublic.ImportFromSSHPublicBlob(rsa.ExportToSSHPublicBlob());
  auto ec = NewECKey();
  TScKey ecPublic;
  ecPublic.ImportFromSSHPublicBlob(ec->ExportToSSHPublicBlob());
  struct TCase {
    const char* what;
    TScKey* key;
    uint8_t kind;
  };
  // Kind 11 is expected for the private EC key alone; RSA keys of both sorts and the public EC key
  // are written as kind 1.
  for (const TCase& c : {TCase{"RSA private", &rsa, 1}, TCase{"RSA public", &rsaPublic, 1},
                         TCase{"EC private", ec.get(), 11}, TCase{"EC public", &ecPublic, 1}}) {
    SCOPED_TRACE(c.what);
    TScUser user;
    user.SetName("k");
    user.SetAuthentications(kPublicKey);
    // SetAuthentications has to come before this call, because a user without public key
    // authentication refuses a key.
    user.SetKey(c.key);
    const TBytes record = user.WriteRecord();
    EXPECT_EQ(BlobKind(record), c.kind);
    TScUser back;
    back.SetName("k");
    back.ReadRecord(record);
    ASSERT_NE(back.Key(), nullptr);
    EXPECT_TRUE(back.Key()->Equals(c.key));
    // Checked apart from Equals, so that a private key that came back as its public half would be
    // noticed.
    EXPECT_EQ(back.Key()->GetIsPrivate(), c.key->GetIsPrivate());
  }

  // A version 4 record in which the public key flag and the key flag are both true, so the reader
  // gets as far as the blob.
  const auto withBlob = [](const TBytes& blob) {
    return TRecordBuilder().Byte(4).Str("k").Bool(true).Bool(false).Bool(false).Str("").Str("").Str("").Str("")
        .Bool(true).Str(Text(blob)).Data();
  };
  TScUser user;
  user.SetName("k");
  // The second byte is 0 in front of a public blob and 1 in front of a private one, as in the key
  // payload of ReadingTaggedTexts. What follows is a good public blob, which leaves the kind 2 as
  // the thing refused.
  TBytes kind2 = {2, 0};
  const TBytes publicBlob = ecPublic.ExportToSSHPublicBlob();
  kind2.insert(kind2.end(), publicBlob.begin(), publicBlob.end());
  ExpectError<EScError>([&] { user.ReadRecord(withBlob(kind2)); }, "Wrong data format");
  EXPECT_FALSE(user.Ready());
  // A key that is allowed but not ready is written as absent and read back empty.
  TScUser empty;
  empty.SetName("k");
  empty.SetAuthentications(kPublicKey);
  TScUser back;
  back.SetName("k");
  back.ReadRecord(empty.WriteRecord());
  ASSERT_NE(back.Key(), nullptr);
  EXPECT_FALSE(back.Key()->Ready());
}

TEST(ScUser, KeysComeAndGoWithPublicKeyAuthentication) {
  TScUser user;
  auto key = NewECKey();
  ExpectError<EScError>([&] { user.SetKey(key.get()); }, "Public key authentication is not permitted for this user");
  // Permitting public key authentication gives the user an empty key object at once, so Key() is
  // not null but also not ready until SetKey fills it.
  user.SetAuthentications(kPublicKey);
  ASSERT_NE(user.Key(), nullptr);
  EXPECT_FALSE(user.Key()->Ready());
  user.SetKey(key.get());
  EXPECT_TRUE(user.Key()->Equals(key.get()));
  // Replaces the whole set of bits; losing the public key bit also removes the key, and SetKey is
  // refused again.
  user.SetAuthentications(kPassword);
  EXPECT_EQ(user.Key(), nullptr);
  ExpectError<EScError>([&] { user.SetKey(key.get()); }, "Public key authentication is not permitted for this user");
}

TEST(ScUser, AssignCopiesEverythingFromAnotherUser) {
  TScUser source;
  source.SetName("src");
  source.SetAuthentications(kPassword | kPublicKey);
  source.SetPassword("pw");
  source.SetUserText1("one");
  source.SetExtData("ext");
  auto key = NewECKey();
  source.SetKey(key.get());
  TScMemoryStorage storage;
  auto* copy = new TScUser();
  copy->SetName("dst");
  // The user is put in the list before Assign, so that the assignment has to rename an item the
  // storage already holds.
  storage.Users()->Add(copy);
  copy->Assign(&source);
  EXPECT_EQ(copy->Name(), "src");
  // The list shows the new name alone; the entry under "dst" must not remain.
  EXPECT_EQ(Names(storage.Users()), "src");
  EXPECT_EQ(copy->Password(), "pw");
  EXPECT_EQ(copy->UserText1(), "one");
  EXPECT_EQ(copy->ExtData(), "ext");
  ASSERT_NE(copy->Key(), nullptr);
  // The copy has a key object of its own with equal contents, so the two users do not share one.
  EXPECT_NE(copy->Key(), source.Key());
  EXPECT_TRUE(copy->Key()->Equals(key.get()));
  ExpectError<EScError>([&] { copy->Assign(key.get()); }, "Invalid object class: TScUser expected instead of TScKey");
}

TEST(ScUser, ChecksFillTheClientInformation) {
  TScUser user;
  user.SetName("alice");
  user.SetUserText1("one");
  user.SetUserText2("two");
  user.SetExtData("ext");
  user.SetSSHChannelPermissions(SSHChannelPermissionBit(cpAllowSFTP));
  user.SetAuthentications(kPassword | kOS | kPublicKey);
  user.SetPassword("secret");
  auto key = NewECKey();
  user.SetKey(key.get());

  TScSSHClientInfo info;
  bool accept = true;
  // The key check fills in text 2, the extra data and the channel permissions, but neither text 1
  // nor the OS flag; those two come with the password check below.
  user.CheckKey(&info, key.get(), accept);
  EXPECT_TRUE(accept);
  EXPECT_EQ(info.UserText2(), "two");
  EXPECT_EQ(info.ExtData(), "ext");
  EXPECT_EQ(info.SSHChannelPermissions(), SSHChannelPermissionBit(cpAllowSFTP));
  EXPECT_EQ(info.UserText1(), "");  // left alone by the key check
  EXPECT_FALSE(info.OSAuthentication());
  auto other = NewECKey();
  user.CheckKey(&info, other.get(), accept);
  EXPECT_FALSE(accept);

  // Here accept is still false from the refused key. The check sets it to true, so its result does
  // not depend on the value passed in.
  user.CheckPassword(&info, "secret", accept);
  EXPECT_TRUE(accept);
  EXPECT_EQ(info.UserText1(), "one");
  EXPECT_TRUE(info.OSAuthentication());
  // Wrong in case, by a trailing space, and empty: the comparison is exact and nothing is trimmed.
  for (const char* wrong : {"Secret", "secret ", ""}) {
    user.CheckPassword(&info, wrong, accept);
    EXPECT_FALSE(accept) << wrong;
  }

  // Only a hash stored (a record written without the password): checked against the hash.
  TScUser hashed;
  hashed.SetName("alice");
  // Reading needs the same name as in the record, which is why "alice" is set on the second user
  // first.
  hashed.ReadRecord(user.WriteRecord(false));
  EXPECT_EQ(hashed.Password(), "");
  EXPECT_EQ(hashed.PasswordHash(), TScUser::HashPassword("secret"));
  hashed.CheckPassword(&info, "secret", accept);
  EXPECT_TRUE(accept);
  hashed.CheckPassword(&info, "secreT", accept);
  EXPECT_FALSE(accept);

  // Neither password nor hash: nothing is accepted, the empty password neither.
  TScUser bare;
  bare.SetName("b");
  bare.SetAuthentications(kPassword);
  for (const char* given : {"", "x"}) {
    bare.CheckPassword(&info, given, accept);
    EXPECT_FALSE(accept) << given;
  }
  // Without password authentication the right password is refused too.
  user.SetAuthentications(kPublicKey);
  user.CheckPassword(&info, "secret", accept);
  EXPECT_FALSE(accept);
}

// --- Item texts ---------------------------------------------------------------------------------

TEST(ScStorageItemText, SavedUserTextsAreTaggedBase64Lines) {
  TScUser user;
  user.SetName("a-user-with-a-longer-name");
  user.SetAuthentications(kPassword);
  user.SetUserText1(std::string(100, 'x'));
  // This password seals the text and is not the user's own, which stays unset. An empty one gives
  // the plain form SVP2, any other the encrypted form SVE2.
  for (const char* password : {"", "secret"}) {
    SCOPED_TRACE(password);
    TMemoryStream stream;
    TScStorage::SaveItemToStream(&stream, &user, saTripleDES_cbc, password);
    const std::string text = Text(StreamBytes(stream));
    EXPECT_EQ(text.substr(0, 4), *password ? "SVE2" : "SVP2");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    // Every line ends in LF, the last one too, so the walk stops exactly at the end of the text
    // and adds no empty last line.
    for (size_t from = 0; from < text.size();) {
      const size_t lf = text.find('\n', from);
      lines.push_back(text.substr(from, lf - from));
      from = lf + 1;
    }
    // The 100 characters of text 1 and the long name are there to give several full lines, so that
    // the wrapping is really tested.
    ASSERT_GT(lines.size(), 2u);
    // All lines but the last are full. The first one's 64 characters include the four of the tag,
    // so it holds 60 of Base64.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u) << i;
    EXPECT_LE(lines.back().size(), 64u);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    // Read back: the same user.
    stream.SetPosition(0);
    TScUser back;
    back.SetName(user.Name());
    TScStorage::LoadItemFromStream(&stream, &back, saTripleDES_cbc, password);
    EXPECT_EQ(back.UserText1(), user.UserText1());
    EXPECT_EQ(back.Password(), "");  // a free user's text: the record keeps no password
    EXPECT_EQ(back.PasswordHash(), user.PasswordHash());
  }
}

// The "SVE2" cipher: 3DES-CBC, key SHA-1(password) and four zero bytes, a zero IV; a
// partial last block is XORed with the encryption of the chaining register.
TEST(ScStorageItemText, PythonDecryptsTheStorageCipher) {
  sctest::TTempDir dir;
  std::string lines;
  // The lengths cover data shorter than one 8-byte block, whole blocks such as 8 and 40, and
  // blocks with a tail of each size from 1 to 7.
  for (size_t n = 1; n <= 40; ++n) {
    TBytes plain(n);
    // The pattern changes with the length and wraps at 256: for n = 40 the last byte is 39 * 7 +
    // 40 = 313, stored as 57.
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(i * 7 + n);
    const TBytes sealed = Encrypt(plain, "pass word");
    // Our own decryption gives the plain bytes back.
    TBytes back = sealed;
    TScStorage::CreatePasswordCipher(saTripleDES_cbc, "pass word")
        ->CreateDecryptor()
        ->TransformBlock(back, 0, static_cast<int32_t>(n));
    EXPECT_EQ(Hex(back), Hex(plain)) << n;
    lines += Hex(sealed) + " " + Hex(plain) + "\n";
  }
  sctest::WriteFile(dir.File("cases.txt"), Bytes(lines));
  // The script rebuilds the cipher from standard parts. For 11 bytes, full is 8: one block goes
  // through CBC, then that cipher block is encrypted again and XORed with the last 3 bytes. For 5
  // bytes, full is 0 and the register is the zero IV. It prints the number of cases that differ.
  sctest::WriteFile(dir.File("check.py"), Bytes(R"(
import hashlib, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    TripleDES = algorithms.TripleDES
key = hashlib.sha1(b"pass word").digest() + bytes(4)
bad = 0
for line in open(sys.argv[1]):
    sealed, plain = (bytes.fromhex(x) for x in line.split())
    full = len(sealed) // 8 * 8
    dec = Cipher(TripleDES(key), modes.CBC(bytes(8))).decryptor()
    out = dec.update(sealed[:full]) + dec.finalize()
    register = sealed[full - 8:full] if full else bytes(8)
    enc = Cipher(TripleDES(key), modes.ECB()).encryptor()
    stream = enc.update(register) + enc.finalize()
    out += bytes(a ^ b for a, b in zip(sealed[full:], stream))
    bad += out != plain
print(bad)
)"));
  EXPECT_EQ(sctest::RunOk("/usr/bin/python3 -W ignore " + dir.File("check.py") + " " + dir.File("cases.txt")), "0\n");
}

TEST(ScStorageItemText, ReadingTaggedTexts) {
  TScUser user;
  user.SetName("u");
  user.SetAuthentications(kPassword);
  user.SetPassword("pw");
  // This user is in no storage, so the record holds the password as well as the hash.
  const TBytes record = user.WriteRecord();
  const TBytes encrypted = Encrypt(record, "pw");

  sctest::TTempDir dir;
  sctest::RunOk("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir.File("rsa.pem"));
  TScKey rsa;
  rsa.ImportFrom(dir.File("rsa.pem"));
  // Kind 1, then 1 for private, then the key itself.
  const TBytes privatePayload = Concat({1, 1}, rsa.ExportToSSH2PrivateBlob());

  struct TCase {
    const char* what;
    std::string text;
    bool key;  // read into a key (else into the user "u")
    std::string password;
    std::string error;  // empty: loads
  };
  // Leaves the tag outside the count, so with 10 the first line has 14 characters. The reader must
  // accept line lengths and line breaks other than those the writer uses.
  const auto split = [](const std::string& text, size_t every, const char* lineBreak) {
    std::string out = text.substr(0, 4);
    for (size_t i = 4; i < text.size(); i += every) out += text.substr(i, every) + lineBreak;
    return out;
  };
  const std::string plain2 = TaggedText("SVP2", Concat(record, Sha1(record)));
  // The digest is the last 20 bytes after decoding, so 25 bytes leave a payload of 5, which gets
  // as far as the key reader and fails there. SVE2 takes the digest over the plain record, SVE1
  // over the encrypted bytes. A wrong password for SVE2 therefore shows up as a digest that does
  // not match, with the same error as any damaged text.
  const std::vector<TCase> cases = {
      {"4 bytes", "SVP2", false, "", "Wrong data format"},
      {"5 bytes go on (to the key formats here)", "abcde", true, "", "Key is broken"},
      {"decoded to 24 bytes", TaggedText("SVP2", TBytes(24, 1)), false, "", "Wrong data format"},
      {"decoded to 25 bytes: a 5-byte key payload",
       TaggedText("SVP2", Concat({1, 0, 0, 0, 0}, Sha1({1, 0, 0, 0, 0}))), true, "", "Key is broken"},
      {"key payload of version 2", TaggedText("SVP2", Concat({2, 0, 0, 0, 0}, Sha1({2, 0, 0, 0, 0}))), true, "",
       "Wrong data format"},
      {"a private key payload", TaggedText("SVP2", Concat(privatePayload, Sha1(privatePayload))), true, "", ""},
      {"SVP2", plain2, false, "", ""},
      {"SVP2 in lines of 10 with CR LF", split(plain2, 10, "\r\n"), false, "", ""},
      {"SVP2 in lines of 7 with LF", split(plain2, 7, "\n"), false, "", ""},
      {"SVP2 with a password is not decrypted", plain2, false, "pw", ""},
      {"SVP1", TaggedText("SVP1", Concat(record, Sha1(record))), false, "", ""},
      {"SVP1 with a bad digest", TaggedText("SVP1", Concat(record, TBytes(20, 0))), false, "", "Wrong data format"},
      {"SVE2", TaggedText("SVE2", Concat(encrypted, Sha1(record))), false, "pw", ""},
      {"SVE2 with a wrong password", TaggedText("SVE2", Concat(encrypted, Sha1(record))), false, "wp",
       "Wrong data format"},
      {"SVE2 with no password", TaggedText("SVE2", Concat(encrypted, Sha1(record))), false, "", "Wrong data format"},
      {"SVE1", TaggedText("SVE1", Concat(encrypted, Sha1(encrypted))), false, "pw", ""},
      {"an untagged text for a user", "not a user at all", false, "", "Wrong data format"},
      {"an untagged text of no key format", "not a key at all", true, "", "Key is broken"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto stream = StreamOf(c.text);
    TScKey key;
    TScUser reader;
    reader.SetName("u");
    // The cast gives both branches one type, since pointers to a key and to a user have no common
    // type of their own.
    TScStorageItem* item = c.key ? static_cast<TScStorageItem*>(&key) : &reader;
    if (c.error.empty()) {
      TScStorage::LoadItemFromStream(stream.get(), item, saTripleDES_cbc, c.password);
      EXPECT_TRUE(item->Ready());
      if (!c.key) EXPECT_EQ(reader.PasswordHash(), user.PasswordHash());
      else EXPECT_TRUE(key.Equals(&rsa));
    } else {
      ExpectError<EScError>([&] { TScStorage::LoadItemFromStream(stream.get(), item, saTripleDES_cbc, c.password); },
                            c.error);
      EXPECT_FALSE(item->Ready());
    }
    // Holds after a failed load as well, so the loading state must be ended on the error path too.
    EXPECT_FALSE(item->Loading());
  }
}

TEST(ScStorageItemText, SavingNeedsAReadyItemOfAKnownKind) {
  TMemoryStream stream;
  TScUser unnamed;
  ExpectError<EScError>([&] { TScStorage::SaveItemToStream(&stream, &unnamed, saTripleDES_cbc, ""); },
                        "TScUser is not ready");
  TOtherItem other;
  ExpectError<EScError>([&] { TScStorage::SaveItemToStream(&stream, &other, saTripleDES_cbc, ""); },
                        "Invalid input arguments");
  // A tagged text cannot fill an item of another kind either.
  auto text = StreamOf(TaggedText("SVP2", Concat(TBytes(5, 1), Sha1(TBytes(5, 1)))));
  ExpectError<EScError>([&] { TScStorage::LoadItemFromStream(text.get(), &other, saTripleDES_cbc, ""); },
                        "Invalid input arguments");
  // Both refusals come before anything is written, not even the tag.
  EXPECT_EQ(stream.GetSize(), 0);
}

// --- The storage's user checks ------------------------------------------------------------------

struct TCheckEvents {
  int calls = 0;
  bool answer = true;
  bool seen = false;
  void Pass(TObject*, TScSSHClientInfo*, const AnsiString&, bool& accept) {
    ++calls;
    // The value on entry is kept before it is overwritten, so a test can tell what the user check
    // decided before the event was called.
    seen = accept;
    accept = answer;
  }
  void Key(TObject*, TScSSHClientInfo*, TScKey*, bool& accept) {
    ++calls;
    seen = accept;
    accept = answer;
  }
};

TEST(ScStorageUserChecks, UsersThenTheEventDecide) {
  TScMemoryStorage storage;
  auto* user = new TScUser();
  user->SetName("alice");
  user->SetAuthentications(kPassword | kPublicKey);
  user->SetPassword("pw");
  auto key = NewECKey();
  user->SetKey(key.get());
  storage.Users()->Add(user);

  TScSSHClientInfo info;
  // Text 1 of the connection holds the name by which the storage looks up the user.
  TScSSHConnectionInfoUtils::SetText1(&info, "alice");
  bool accept = true;
  // No event is set yet, so the user's own check decides alone.
  TScStorageUtils::CheckUserPass(&storage, &info, "pw", accept);
  EXPECT_TRUE(accept);
  TScStorageUtils::CheckUserKey(&storage, &info, key.get(), accept);
  EXPECT_TRUE(accept);
  TScSSHConnectionInfoUtils::SetText1(&info, "ALICE");  // names are exact
  TScStorageUtils::CheckUserPass(&storage, &info, "pw", accept);
  EXPECT_FALSE(accept);
  TScSSHConnectionInfoUtils::SetText1(&info, "alice");

  TCheckEvents events;
  // The handlers are bound to the address of events, so it has to stay alive while the storage can
  // still call them.
  storage.OnCheckUserPass = MethodOf<&TCheckEvents::Pass>(&events);
  storage.OnCheckUserKey = MethodOf<&TCheckEvents::Key>(&events);
  // Accept false on entry: the users are not asked, the event still is, and has the last word.
  accept = false;
  // The password is wrong and accept is false, yet the event's answer of true is the result.
  TScStorageUtils::CheckUserPass(&storage, &info, "wrong", accept);
  EXPECT_FALSE(events.seen);
  EXPECT_TRUE(accept);
  EXPECT_EQ(info.UserText1(), "");  // the user was not looked at
  events.answer = false;
  accept = true;
  // The opposite case: the key matches, so the event sees true, but its answer of false replaces
  // it.
  TScStorageUtils::CheckUserKey(&storage, &info, key.get(), accept);
  EXPECT_TRUE(events.seen);
  EXPECT_FALSE(accept);
  // One call for each check made since the handlers were set; the three checks before that do not
  // count.
  EXPECT_EQ(events.calls, 2);
}

}  // namespace
}  // namespace kestro

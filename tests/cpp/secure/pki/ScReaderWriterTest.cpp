// The SSH data reader and writer: exact encodings, buffer growth, checked reads, and the
// public key blobs of OpenSSH's ssh-keygen as the real reference.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "../../common/ExpectError.h"
#include "core/CRBase64.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScReaderWriter.h"

namespace kestro {
namespace {

using sctest::FromHex;
using sctest::Hex;

// One row of the encoding table. The write runs against a new stream of its own, and bytes is the
// complete expected output; the spaces in it only set the length prefix apart from the payload.
struct TWriteCase {
  const char* name;
  std::function<void(TSSH2DataStream&)> write;
  const char* bytes;  // hex
};

TEST(TSSHDataStream, Encodings) {
  // The ranges are cut from the middle of this array on purpose: offset 1, count 1 picks the 80,
  // whose top bit is set although the array starts with 11. The 00 prefix must therefore be
  // decided by the first byte of the range.
  const TBytes magnitudes = FromHex("11 80 22");
  // An mpint is a four-byte length and the magnitude, with a 00 put before a first byte of 80 or
  // more so that it does not read as negative: 80 becomes 0080 with length 2, while 7f stays at
  // length 1. The byte array overload keeps leading zeros as given, but a TBigInteger has none to
  // keep, so 0000c1 goes out as 00c1. Zero differs too: an empty array has length 0, a zero
  // TBigInteger is one 00 byte. The bit count form takes no sign byte: 1ff is 9 bits, then 01ff.
  const TWriteCase cases[] = {
      {"mpint 80", [](auto& w) { w.WriteBigInteger(FromHex("80")); }, "00000002 0080"},
      {"mpint 7F", [](auto& w) { w.WriteBigInteger(FromHex("7f")); }, "00000001 7f"},
      {"mpint empty", [](auto& w) { w.WriteBigInteger(TBytes()); }, "00000000"},
      {"mpint keeps leading zeros", [](auto& w) { w.WriteBigInteger(FromHex("00 00 ff")); }, "00000003 0000ff"},
      {"mpint of a range", [&](auto& w) { w.WriteBigInteger(magnitudes, 1, 1); }, "00000002 0080"},
      {"mpint of a range of none", [&](auto& w) { w.WriteBigInteger(magnitudes, 1, 0); }, "00000000"},
      {"mpint of a big integer", [](auto& w) { w.WriteBigInteger(TBigInteger::CreateFromBytes(FromHex("0000c1"))); },
       "00000002 00c1"},
      {"mpint of zero", [](auto& w) { w.WriteBigInteger(TBigInteger()); }, "00000001 00"},
      {"bit count and magnitude", [](auto& w) { w.WriteBigIntegerBits(TBigInteger::CreateFromHex("1ff")); },
       "00000009 01ff"},
      {"boolean true", [](auto& w) { w.WriteBoolean(true); }, "01"},
      {"boolean false", [](auto& w) { w.WriteBoolean(false); }, "00"},
      {"byte", [](auto& w) { w.WriteByte(0xfe); }, "fe"},
      {"uint16", [](auto& w) { w.WriteUInt16(0xa1b2); }, "a1b2"},
      {"int32", [](auto& w) { w.WriteInt32(-2); }, "fffffffe"},
      {"int64", [](auto& w) { w.WriteInt64(0x0102030405060708); }, "0102030405060708"},
      {"string", [](auto& w) { w.WriteString(FromHex("aabb")); }, "00000002 aabb"},
      {"string of a range", [&](auto& w) { w.WriteString(magnitudes, 0, 2); }, "00000002 1180"},
      {"8-bit text unchanged", [](auto& w) { w.WriteAString("ab\xc3\xa9"); }, "00000004 6162c3a9"},
      {"wide text as UTF-8", [](auto& w) { w.WriteWideString(u"a\u00e9"); }, "00000003 61c3a9"},
      {"empty wide text", [](auto& w) { w.WriteWideString(u""); }, "00000000"},
      {"raw bytes", [](auto& w) { w.WriteBuf(FromHex("0102")); }, "0102"},
      {"raw range", [&](auto& w) { w.WriteBuf(magnitudes, 2, 1); }, "22"},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSSH2DataStream writer;
    c.write(writer);
    const TBytes data = writer.GetData();
    // Passing the expected text through FromHex and Hex drops its spaces, and a mismatch is
    // printed as readable hex.
    EXPECT_EQ(Hex(data), Hex(FromHex(c.bytes)));
    // Position counts the bytes written, length prefixes included, so on a new stream it equals
    // the size of the data.
    EXPECT_EQ(static_cast<int32_t>(data.size()), writer.Position());
  }
}

TEST(TSSHDataStream, RangesOutsideTheArrayAreRefused) {
  TSSH2DataStream writer;
  const TBytes data = FromHex("010203");
  // The sum of offset and count is what matters: 2 is a valid offset in three bytes, but 2 + 2 = 4
  // ends beyond them.
  ExpectError<EScError>([&] { writer.WriteBuf(data, 2, 2); }, "Invalid input arguments");
  ExpectError<EScError>([&] { writer.WriteString(data, -1, 1); }, "Invalid input arguments");
  ExpectError<EScError>([&] { writer.WriteBigInteger(data, 0, 4); }, "Invalid input arguments");
  ExpectError<EScError>([] { TSSH2DataStream negative(-1); }, "Invalid input arguments");
  // A refused call must leave no trace. If the length prefix were written before the range is
  // checked, the position would be 4 or more here and the stream would carry half a field.
  EXPECT_EQ(writer.Position(), 0);
}

TEST(TSSHDataStream, Growth) {
  // A writer of the given capacity is filled exactly, then a second write of the given size forces
  // one growth; grown is the capacity expected afterwards.
  struct TGrowthCase {
    int32_t capacity;  // of the new writer, filled to the brim first
    int32_t write;
    int32_t grown;
  };
  // The step is 1024 for capacities from 1024 on and the capacity itself below that, unless the
  // missing bytes are more. So 4096 + 10 goes to 5120, 4096 + 3000 to 7096, 16 + 1 to 32 and 16 +
  // 40 to 56. Doubling a capacity of 0 would gain nothing, so there the shortfall of 5 decides.
  const TGrowthCase cases[] = {
      {1024, 1, 2048},    // whole kilobytes from 1024 on
      {4096, 10, 5120},
      {4096, 3000, 7096},  // or the exact shortfall when that is larger
      {16, 1, 32},         // small buffers double
      {16, 40, 56},
      {0, 5, 5},
  };
  for (const TGrowthCase& c : cases) {
    SCOPED_TRACE(c.capacity);
    TSSH2DataStream writer(c.capacity);
    EXPECT_EQ(writer.Capacity(), c.capacity);
    TBytes fill(static_cast<size_t>(c.capacity), 0x5a);
    writer.WriteBuf(fill);
    // Filling to the last byte must not grow the buffer; growth starts with the first byte that
    // does not fit.
    EXPECT_EQ(writer.Capacity(), c.capacity);
    writer.WriteBuf(TBytes(static_cast<size_t>(c.write), 0xa5));
    EXPECT_EQ(writer.Capacity(), c.grown);
    // The expected content is the 5a filling followed by the a5 bytes. It shows that the old bytes
    // survive the move to a larger buffer and that GetData returns what was written, without the
    // spare capacity.
    fill.resize(fill.size() + static_cast<size_t>(c.write), 0xa5);
    EXPECT_EQ(writer.GetData(), fill);
  }

  // The default capacity is 1024, so 1025 bytes are one too many and add a whole step, giving
  // 2048. Clear takes the position back to 0 but keeps the grown buffer for reuse.
  TSSH2DataStream fresh;
  EXPECT_EQ(fresh.Capacity(), 1024);
  fresh.WriteBuf(TBytes(1025, 1));
  EXPECT_EQ(fresh.Capacity(), 2048);
  fresh.Clear();
  EXPECT_EQ(fresh.Position(), 0);
  EXPECT_EQ(fresh.Capacity(), 2048);
  EXPECT_TRUE(fresh.GetData().empty());
}

// One read that must fail. The position after it depends on where the failure is found: a
// fixed-size read that lacks bytes does not move, while a read with a length prefix has already
// consumed the four bytes of the prefix when the length turns out to be wrong.
struct TReadFailure {
  const char* name;
  const char* bytes;  // hex
  int32_t start;      // Position before the read
  std::function<void(TSSH2DataReader&)> read;
  int32_t after;      // Position after the failure
};

TEST(TSSHDataReader, ReadsPastTheDataFail) {
  // Eight bytes are room enough for the three-byte string of the MaxCount row, so that row fails
  // because of its limit of 2 and not because of the buffer.
  TBytes buffer(8);
  // Lengths are signed: ffffffff reads as -1 and the bit count 80000000 is negative as well, and
  // both must be refused before they are used as sizes. A bit count is rounded up to whole bytes,
  // so 9 bits need two and the single ff is too short.
  const TReadFailure cases[] = {
      {"uint32 with 3 bytes left", "ff 010203", 1, [](auto& r) { r.ReadUInt32(); }, 1},
      {"int64 with 7 bytes left", "01020304050607", 0, [](auto& r) { r.ReadInt64(); }, 0},
      {"uint16 with 1 byte left", "01", 0, [](auto& r) { r.ReadUInt16(); }, 0},
      {"byte at the end", "01", 1, [](auto& r) { r.ReadByte(); }, 1},
      {"peek at the end", "", 0, [](auto& r) { r.PeekByte(); }, 0},
      {"negative string length", "ffffffff 00", 0, [](auto& r) { r.ReadString(); }, 4},
      {"string longer than the rest", "00000005 aabbccdd", 0, [](auto& r) { r.ReadString(); }, 4},
      {"mpint longer than the rest", "00000002 aa", 0, [](auto& r) { r.ReadBigInteger(); }, 4},
      {"string beyond MaxCount", "00000003 aabbcc", 0, [&](auto& r) { r.ReadStringTo(buffer, 0, 2); }, 4},
      {"negative bit count", "80000000 ff", 0, [](auto& r) { r.ReadBigIntegerBits(); }, 4},
      {"9 bits with one byte", "00000009 ff", 0, [](auto& r) { r.ReadBigIntegerBits(); }, 4},
      {"raw bytes beyond the rest", "0102", 0, [](auto& r) { r.ReadBytes(3); }, 0},
      {"negative raw count", "0102", 0, [](auto& r) { r.ReadBytes(-1); }, 0},
  };
  for (const TReadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes data = FromHex(c.bytes);
    TSSH2DataReader reader(data);
    // The starting position is reached by reading and discarding bytes; a start of 0 needs no
    // read.
    if (c.start > 0) reader.ReadBytes(c.start);
    ExpectError<EScError>([&] { c.read(reader); }, "Unexpected end of data packet");
    EXPECT_EQ(reader.Position(), c.after);
  }
}

TEST(TSSHDataReader, Reads) {
  const TBytes data = FromHex(
      "02 00 7f"                  // booleans, a byte
      "a1b2 fffffffe 0102030405060708"  // uint16, int32, int64
      "00000002 0080 00000001 ff"  // mpints: a 00 prefix, a top bit set
      "00000009 01ff"              // 9 bits
      "00000003 616263"            // a string
      "00000002 6465"              // a string copied into a buffer
      "c0ffee");
  // Compared with data at the end, this copy proves that the reads leave the caller's array as it
  // was.
  const TBytes original = data;
  TSSH2DataReader reader(data);
  // The reader works directly on the caller's array and makes no copy, so the array must outlive
  // the reader and keep its storage.
  EXPECT_EQ(reader.Data(), data.data());
  EXPECT_EQ(reader.Size(), static_cast<int32_t>(data.size()));
  // The first byte is 02, not 01: a boolean other than 0 reads as true.
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_FALSE(reader.ReadBoolean());
  EXPECT_EQ(reader.PeekByte(), 0x7f);
  EXPECT_EQ(reader.Position(), 2);
  EXPECT_EQ(reader.ReadByte(), 0x7f);
  EXPECT_EQ(reader.ReadUInt16(), 0xa1b2);
  EXPECT_EQ(reader.ReadInt32(), -2);
  EXPECT_EQ(reader.ReadInt64(), 0x0102030405060708);
  // The 00 of 0080 is a sign byte and vanishes from the number. The next mpint is a bare ff with
  // its top bit set; it reads as the positive number ff and not as -1.
  EXPECT_EQ(reader.ReadBigInteger().ToHex(), "80");
  EXPECT_EQ(reader.ReadBigInteger().ToHex(), "ff");
  const int32_t before = reader.Position();
  EXPECT_EQ(reader.ReadBigIntegerBits().ToHex(), "1ff");
  // Four bytes of bit count and two of magnitude, since 9 bits round up to 2 bytes.
  EXPECT_EQ(reader.Position(), before + 4 + 2);
  // A count of 0 is valid and does not move the position, unlike the negative count in the failure
  // table.
  EXPECT_TRUE(reader.ReadBytes(0).empty());
  EXPECT_EQ(reader.Position(), before + 6);
  EXPECT_EQ(reader.ReadString(), FromHex("616263"));
  TBytes buffer(4, 0);
  // The result is the number of bytes copied. They land at offset 1, so the first and last bytes
  // of the buffer keep their zeros.
  EXPECT_EQ(reader.ReadStringTo(buffer, 1, 2), 2);
  EXPECT_EQ(Hex(buffer), "00646500");
  EXPECT_EQ(reader.Rest(), 3);
  EXPECT_EQ(reader.ReadToEnd(), FromHex("c0ffee"));
  EXPECT_EQ(reader.Position(), reader.Size());
  EXPECT_EQ(reader.Rest(), 0);
  // At the end of the data ReadToEnd gives an empty array, where ReadByte and PeekByte raise an
  // error.
  EXPECT_TRUE(reader.ReadToEnd().empty());
  reader.Reset();
  EXPECT_EQ(reader.Position(), 0);
  EXPECT_EQ(data, original);
}

TEST(TSSHDataReader, CountAndClassReference) {
  const TBytes data = FromHex("00000001 00000002");
  // The count narrows the reader to the first four bytes. The second number is present in the
  // array, yet reading it must fail as the end of the packet.
  TSSH2DataReader first(data, 4);
  EXPECT_EQ(first.Size(), 4);
  EXPECT_EQ(first.ReadUInt32(), 1u);
  ExpectError<EScError>([&] { first.ReadUInt32(); }, "Unexpected end of data packet");
  // A count beyond the array would let every later read run past it.
  ExpectError<EScError>([&] { TSSH2DataReader beyond(data, 9); }, "Invalid input arguments");
  ExpectError<EScError>([&] { TSSH2DataReader negative(data, -1); }, "Invalid input arguments");

  // A string that does not fit the caller's buffer at the offset.
  TBytes small(2);
  const TBytes text = FromHex("00000003 616263");
  TSSH2DataReader copy(text);
  // MaxCount 10 admits the three-byte string, so what stops the copy is the two-byte buffer. That
  // is the caller's mistake and not bad data, hence the other message.
  ExpectError<EScError>([&] { copy.ReadStringTo(small, 0, 10); }, "Invalid input arguments");
  // The failed call may already have consumed the length, so the next one starts again from the
  // beginning.
  copy.Reset();
  ExpectError<EScError>([&] { copy.ReadStringTo(small, -1, 10); }, "Invalid input arguments");

  const TBytes emptyString = FromHex("00000000");
  TSSH2DataReader zero(emptyString);
  TBytes none;
  // An empty string fits into an empty buffer: offset 0 equals the buffer's size and must still be
  // accepted when nothing is copied.
  EXPECT_EQ(zero.ReadStringTo(none, 0, 0), 0);

  // A reader can also be made through its class reference, without naming the concrete type at the
  // call. Without a count it covers the whole array, here 8 bytes.
  const TSSHDataReaderMeta* readerClass = TSSH2DataReader::StaticClass();
  std::unique_ptr<TSSHDataReader> made = readerClass->Create(data);
  EXPECT_TRUE(made->Is<TSSH2DataReader>());
  EXPECT_EQ(made->Size(), 8);
}

// Hostile input: random reads over random bytes (seeded, so a failure repeats) either
// succeed within the data or raise the end-of-packet error, and never move past Size.
TEST(TSSHDataReader, SeededRandomReadsStayInside) {
  // The standard fixes the sequence of mt19937 for a given seed, and the remainders below avoid
  // the library's distributions, whose results may differ between implementations.
  std::mt19937 random(20240611);
  TBytes buffer(16);
  for (int round = 0; round < 3000; ++round) {
    TBytes data(random() % 40);
    // About a quarter of the bytes are ff and the rest 0 to 11. A length that starts with ff is
    // negative; one that starts with a small byte is positive but, unless its upper bytes are all
    // zero, far longer than the 39 bytes that data can hold at most.
    for (uint8_t& b : data) b = static_cast<uint8_t>(random() % 4 == 0 ? 0xff : random() % 12);
    const TBytes original = data;
    // The extra 1 lets the count reach the full size and keeps the divisor above zero when data is
    // empty.
    TSSH2DataReader reader(data, static_cast<int32_t>(random() % (data.size() + 1)));
    for (int step = 0; step < 12; ++step) {
      try {
        switch (random() % 10) {
          case 0: reader.ReadBoolean(); break;
          case 1: reader.ReadUInt16(); break;
          case 2: reader.ReadInt32(); break;
          case 3: reader.ReadInt64(); break;
          case 4: reader.ReadString(); break;
          // Offsets run from 0 to 16, the last being the end of the buffer. MaxCount stays 16
          // whatever the offset, so a string may pass that limit and still not fit.
          case 5: reader.ReadStringTo(buffer, static_cast<int32_t>(random() % 17), 16); break;
          case 6: reader.ReadBytes(static_cast<int32_t>(random() % 8) - 1); break;
          case 7: reader.ReadBigInteger(); break;
          case 8: reader.ReadBigIntegerBits(); break;
          default: reader.PeekByte(); break;
        }
      } catch (const EScError& e) {
        // Invalid arguments can come from the buffer check of ReadStringTo; bad data gives the
        // end-of-packet code. An exception of an unrelated type is not caught and fails the test.
        ASSERT_TRUE(e.ErrorCode() == seUnexpectedEOP || e.ErrorCode() == seInvalidInputArgs) << e.Message();
      }
      ASSERT_GE(reader.Position(), 0);
      ASSERT_LE(reader.Position(), reader.Size());
    }
    ASSERT_EQ(data, original);
  }
}

// --- OpenSSH's key blobs ------------------------------------------------------------------

// The Base64 field of a public key file made by ssh-keygen, decoded.
TBytes KeyBlob(const std::string& publicKeyFile) {
  const TBytes file = sctest::ReadFile(publicKeyFile);
  std::istringstream fields(std::string(file.begin(), file.end()));
  std::string type, base64;
  // The line holds the key type, the Base64 text and a comment, separated by blanks; the comment
  // is left unread.
  fields >> type >> base64;
  return TBase64::Decode(TBytes(base64.begin(), base64.end()));
}

// Returns the path of the private key; ssh-keygen puts the public one beside it with .pub added.
// The type is also the file name, so a directory takes one key of a type: ssh-keygen would ask
// before overwriting.
std::string MakeKey(const sctest::TTempDir& dir, const std::string& type) {
  const std::string file = dir.File(type);
  sctest::RunOk("ssh-keygen -q -t " + type + " -N '' -C kestro -f " + file);
  return file;
}

// The text openssl prints (`openssl <command> -pubin -text`) for the public key file of
// ssh-keygen exported as PKCS#8.
std::string OpenSslText(const std::string& key, const std::string& command) {
  const std::string pem = key + ".pem";
  sctest::RunOk("ssh-keygen -e -m PKCS8 -f " + key + ".pub > " + pem);
  return sctest::RunOk("openssl " + command + " -pubin -in " + pem + " -text -noout");
}

AnsiString Text(const TBytes& bytes) { return AnsiString(bytes.begin(), bytes.end()); }

// For the three key types the blob is read field by field, the fields are compared with what
// another tool reports for the same key, and the blob is then written again. The byte comparison
// at the end catches an error that reader and writer might otherwise share.
TEST(TSSHDataReader, OpenSSHPublicKeyBlobs) {
  sctest::TTempDir dir;
  ASSERT_FALSE(dir.Path().empty());

  {
    SCOPED_TRACE("rsa");
    const std::string key = MakeKey(dir, "rsa");
    const TBytes blob = KeyBlob(key + ".pub");
    const std::string text = OpenSslText(key, "rsa");
    TSSH2DataReader reader(blob);
    EXPECT_EQ(Text(reader.ReadString()), "ssh-rsa");
    const TBigInteger e = reader.ReadBigInteger();
    const TBigInteger n = reader.ReadBigInteger();
    EXPECT_EQ(reader.Rest(), 0);
    // openssl prints the exponent in decimal, so the hex digits are converted first: 10001 becomes
    // 65537. The blank after it keeps the match from succeeding on the start of a longer number.
    EXPECT_NE(text.find("Exponent: " + std::to_string(std::stoll(e.ToHex(), nullptr, 16)) + " "), std::string::npos)
        << text;
    // Comparing numbers instead of bytes makes a leading 00 in the printed modulus irrelevant.
    EXPECT_TRUE(n == TBigInteger::CreateFromBytes(sctest::OpenSslField(text, "Modulus")));

    TSSH2DataStream writer;
    writer.WriteAString("ssh-rsa");
    writer.WriteBigInteger(e);
    // Reading dropped the modulus's sign byte; the writer has to put it back for the blob to
    // match.
    writer.WriteBigInteger(n);
    EXPECT_EQ(Hex(writer.GetData()), Hex(blob));
  }
  {
    SCOPED_TRACE("ecdsa");
    const std::string key = MakeKey(dir, "ecdsa");
    const TBytes blob = KeyBlob(key + ".pub");
    const std::string text = OpenSslText(key, "pkey");
    TSSH2DataReader reader(blob);
    EXPECT_EQ(Text(reader.ReadString()), "ecdsa-sha2-nistp256");
    EXPECT_EQ(Text(reader.ReadString()), "nistp256");
    // The curve point is a plain string and not an mpint, so its bytes pass through with no sign
    // byte added or removed.
    const TBytes point = reader.ReadString();
    EXPECT_EQ(reader.Rest(), 0);
    EXPECT_EQ(Hex(point), Hex(sctest::OpenSslField(text, "pub")));

    TSSH2DataStream writer;
    writer.WriteAString("ecdsa-sha2-nistp256");
    writer.WriteAString("nistp256");
    writer.WriteString(point);
    EXPECT_EQ(Hex(writer.GetData()), Hex(blob));
  }
  {
    SCOPED_TRACE("ed25519");
    const std::string key = MakeKey(dir, "ed25519");
    const TBytes blob = KeyBlob(key + ".pub");
    TSSH2DataReader reader(blob);
    EXPECT_EQ(Text(reader.ReadString()), "ssh-ed25519");
    const TBytes publicKey = reader.ReadString();
    EXPECT_EQ(reader.Rest(), 0);
    const std::string raw = sctest::RunOk(
        "/usr/bin/python3 -c \"import sys; from cryptography.hazmat.primitives import serialization as s; "
        "k = s.load_ssh_public_key(open(sys.argv[1], 'rb').read()); "
        "print(k.public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex())\" " + key + ".pub");
    // The script's output ends with a line break, which is cut off before the comparison.
    EXPECT_EQ(Hex(publicKey), raw.substr(0, raw.find('\n')));

    TSSH2DataStream writer;
    // For plain ASCII the UTF-8 form equals the 8-bit text, so the wide overload must give the
    // same field as WriteAString.
    writer.WriteWideString(u"ssh-ed25519");
    writer.WriteString(publicKey);
    EXPECT_EQ(Hex(writer.GetData()), Hex(blob));
  }
}

}  // namespace
}  // namespace kestro

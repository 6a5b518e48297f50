// The handshake message buffer (framing, writers, readers, growth, received messages) and
// the record buffers (growth, compaction, headers).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/ExpectError.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScSSLMessages.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::ExpectScErrorCode;
using sctest::FromHex;
using sctest::Hex;

// The body written so far.
std::string BodyHex(const THandshakeMessage& m) {
  // The buffer is larger than what has been written, so the slice stops at WriteOffset and not at
  // the end of Data(). It starts after the four header bytes, so a message with nothing written
  // gives an empty string.
  return Hex(TBytes(m.Data().begin() + m.BodyOffset(), m.Data().begin() + m.WriteOffset()));
}

TEST(THandshakeMessage, NewMessageAndFraming) {
  THandshakeMessage m;
  EXPECT_EQ(m.Data().size(), 18432u);
  EXPECT_EQ(m.Capacity(), 18432);
  EXPECT_EQ(m.BodyOffset(), 4);
  EXPECT_EQ(m.ReadOffset(), 4);
  // Reading and writing both start at 4, because the type byte and the 24-bit length are filled in
  // later, in front of the body.
  EXPECT_EQ(m.WriteOffset(), 4);

  m.Init(htFinished);
  const TBytes verify = FromHex("0102030405060708090a0b0c");
  m.WriteBuf(verify);
  m.Complete();
  // Complete derives the length from WriteOffset: 16 - 4 = 12, so the header is type 0x14 followed
  // by 00000c.
  EXPECT_EQ(Hex(TBytes(m.Data().begin(), m.Data().begin() + m.WriteOffset())), "1400000c" + Hex(verify));

  // Init starts again in the same buffer.
  const uint8_t* buffer = m.Data().data();
  // Init has to put WriteOffset back to 4. Otherwise the twelve bytes of the earlier body would
  // still count, and the length checked below would not be 000000.
  m.Init(htServerHelloDone);
  m.Complete();
  EXPECT_EQ(m.Data().data(), buffer);
  EXPECT_EQ(m.WriteOffset(), 4);
  EXPECT_EQ(Hex(TBytes(m.Data().begin(), m.Data().begin() + 4)), "0e000000");
  EXPECT_EQ(m.MessageType(), htServerHelloDone);
}

TEST(THandshakeMessage, Growth) {
  THandshakeMessage m;
  // With the header this is 4 + 18428 = 18432 bytes, which fills the buffer exactly and must not
  // grow it yet.
  m.WriteBuf(TBytes(18428, 0x5a));
  EXPECT_EQ(m.Capacity(), 18432);
  m.WriteInt8(1);
  // The message is short by one byte, which is less than the step of 8192, so the capacity grows
  // by a whole step.
  EXPECT_EQ(m.Capacity(), 18432 + 8192);
  EXPECT_EQ(m.Data().size(), 26624u);
  // A shortfall larger than the step grows by the shortfall; the bytes stay.
  m.WriteBuf(TBytes(20000, 0x33));
  // At this point 18433 bytes are used and 26624 - 18433 = 8191 are free. The shortfall is 20000 -
  // 8191 = 11809, more than a step, so the new capacity is exactly what is needed.
  EXPECT_EQ(m.Capacity(), 18433 + 20000);
  EXPECT_EQ(m.WriteOffset(), 4 + 18428 + 1 + 20000);
  // These three probes look at the first body byte, the byte written at the old capacity limit and
  // the newest byte, so contents lost or shifted by either growth would show.
  EXPECT_EQ(m.Data()[4], 0x5a);
  EXPECT_EQ(m.Data()[4 + 18428], 1);
  EXPECT_EQ(m.Data()[m.WriteOffset() - 1], 0x33);
  ExpectScErrorCode([&] { m.EnsureSpace(-1); }, seInvalidInputArgs);
  // WriteOffset plus this count does not fit in an int32_t. The sum has to be refused before it
  // can wrap to a negative number and look like enough room.
  ExpectScErrorCode([&] { m.EnsureSpace(INT32_MAX); }, seInvalidInputArgs);
}

TEST(THandshakeMessage, Writers) {
  struct Row {
    const char* name;
    std::function<void(THandshakeMessage&)> write;
    // A null body marks a row whose output is too long to spell out; the loop then checks its size
    // and its length byte instead.
    const char* body;
  };
  const TBytes abc = {0x61, 0x62, 0x63};
  const std::vector<Row> rows = {
      {"Int8", [](auto& m) { m.WriteInt8(0xfe); }, "fe"},
      {"Int16", [](auto& m) { m.WriteInt16(0x0102); }, "0102"},
      {"Int24", [](auto& m) { m.WriteInt24(0x010203); }, "010203"},
      {"Int24 low bits", [](auto& m) { m.WriteInt24(0xff010203); }, "010203"},
      {"Int32", [](auto& m) { m.WriteInt32(0x01020304); }, "01020304"},
      {"Int64", [](auto& m) { m.WriteInt64(0x0102030405060708ull); }, "0102030405060708"},
      {"Buf", [&](auto& m) { m.WriteBuf(abc); }, "616263"},
      {"Buf range", [&](auto& m) { m.WriteBuf(abc, 1, 2); }, "6263"},
      {"Buf count 0", [&](auto& m) { m.WriteBuf(abc, 1, 0); }, ""},
      {"Buf count -1", [&](auto& m) { m.WriteBuf(abc, 7, -1); }, ""},
      {"Buf8", [&](auto& m) { m.WriteBuf8(abc); }, "03616263"},
      {"Buf16", [&](auto& m) { m.WriteBuf16(abc); }, "0003616263"},
      {"Buf24", [&](auto& m) { m.WriteBuf24(abc); }, "000003616263"},
      {"Buf8 empty", [](auto& m) { m.WriteBuf8({}); }, "00"},
      {"Buf16 empty", [](auto& m) { m.WriteBuf16({}); }, "0000"},
      {"Buf8 255", [](auto& m) { m.WriteBuf8(TBytes(255, 0)); }, nullptr},
      {"Reserve and patch",
       [](auto& m) {
         // This is how a vector is written when its length is not known beforehand. Here p is 4,
         // Reserve moves WriteOffset to 6 and the two writes move it to 9, so the patched length
         // is 9 - 4 - 2 = 3. The 2 takes the length field itself out of the count.
         const int32_t p = m.WriteOffset();
         m.Reserve(2);
         m.WriteInt8(7);
         m.WriteInt16(0x0809);
         m.WriteInt16At(static_cast<uint32_t>(m.WriteOffset() - p - 2), p);
       },
       "0003070809"},
      {"Int8At and Int24At",
       [](auto& m) {
         // Reserve has to come first, because a patch may not reach past WriteOffset. It moves
         // that to 8, so the one byte at 4 and the three bytes at 5 to 7 both fit.
         m.Reserve(4);
         m.WriteInt8At(0xaa, 4);
         m.WriteInt24At(0xbbccdd, 5);
       },
       "aabbccdd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    THandshakeMessage m;
    row.write(m);
    if (row.body != nullptr) {
      EXPECT_EQ(BodyHex(m), row.body);
    } else {
      // The body is one length byte plus 255 data bytes, 256 in total. 255 is also the longest
      // array an 8-bit length can describe.
      EXPECT_EQ(m.WriteOffset(), 4 + 256);
      EXPECT_EQ(m.Data()[4], 255);
    }
  }
}

// A writer has to check its arguments before it touches the buffer. For the arrays that are too
// long this means that not even the length prefix may be written before the error is raised.
TEST(THandshakeMessage, WriterErrors) {
  struct Row {
    const char* name;
    std::function<void(THandshakeMessage&)> write;
  };
  const TBytes abc = {1, 2, 3};
  const std::vector<Row> rows = {
      // A patch that does not lie wholly before WriteOffset (6 after two bytes).
      {"Int16At at the end", [](auto& m) { m.WriteInt16At(1, 5); }},
      {"Int8At at WriteOffset", [](auto& m) { m.WriteInt8At(1, 6); }},
      {"Int24At past the end", [](auto& m) { m.WriteInt24At(1, 4); }},
      {"Int16At before 0", [](auto& m) { m.WriteInt16At(1, -1); }},
      // A patched length that would be cut.
      {"Int16At too large", [](auto& m) { m.WriteInt16At(0x10000, 4); }},
      {"Int8At too large", [](auto& m) { m.WriteInt8At(256, 4); }},
      {"Buf8 too long", [](auto& m) { m.WriteBuf8(TBytes(256, 0)); }},
      {"Buf16 too long", [](auto& m) { m.WriteBuf16(TBytes(65536, 0)); }},
      {"Buf range past the array", [&](auto& m) { m.WriteBuf(abc, 2, 2); }},
      {"Buf negative offset", [&](auto& m) { m.WriteBuf(abc, -1, 1); }},
      {"Reserve negative", [](auto& m) { m.Reserve(-1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    THandshakeMessage m;
    // These two bytes occupy offsets 4 and 5. A 16-bit patch at 5 would also cover 6, and a 24-bit
    // patch at 4 would cover 4 to 6, so both reach past what has been written.
    m.WriteInt16(0x0102);
    ExpectError<EScError>([&] { row.write(m); }, "Invalid input arguments");
    // Nothing was written or moved.
    EXPECT_EQ(BodyHex(m), "0102");
  }
  THandshakeMessage big;
  // 70000 bytes need more than a 16-bit length and more than the initial buffer, yet this call
  // succeeds. So the refusal of 65536 bytes above comes from the width of the prefix and not from
  // a lack of room.
  big.WriteBuf24(TBytes(70000, 1));
  // ReadOffset is still 4 after the write, so the first thing read back is the length prefix.
  EXPECT_EQ(big.ReadInt24(), 70000u);
}

TEST(THandshakeMessage, Readers) {
  struct Row {
    const char* name;
    std::function<std::string(THandshakeMessage&)> read;
    std::string result;
    int32_t rest;  // RestCount afterwards
  };
  // One conversion serves the integer readers. The body begins with ff, so a reader of up to 32
  // bits that returned a signed value would be sign-extended here and print a different number.
  auto text = [](uint64_t v) { return std::to_string(v); };
  const std::vector<Row> rows = {
      {"Int8", [&](auto& m) { return text(m.ReadInt8()); }, "255", 8},
      {"Int16", [&](auto& m) { return text(m.ReadInt16()); }, "65281", 7},
      {"Int24", [&](auto& m) { return text(m.ReadInt24()); }, "16711938", 6},
      {"Int32", [&](auto& m) { return text(m.ReadInt32()); }, "4278256131", 5},
      {"Int64", [&](auto& m) { return text(m.ReadInt64()); }, "18374970166623929863", 1},
      {"Bytes", [](auto& m) { return Hex(m.ReadBytes(3)); }, "ff0102", 6},
      {"Bytes 0", [](auto& m) { return Hex(m.ReadBytes(0)); }, "", 9},
      {"Bytes all", [](auto& m) { return Hex(m.ReadBytes(9)); }, "ff01020304050607fe", 0},
      {"Buf",
       [](auto& m) {
         // The fill value ee shows which bytes were left alone: only positions 1 and 2 are
         // replaced, and the message gives up two bytes.
         TBytes into(4, 0xee);
         m.ReadBuf(into, 1, 2);
         return Hex(into);
       },
       "eeff01ee", 7},
      {"Skip then Int8",
       [&](auto& m) {
         // Skipping eight of the nine bytes leaves fe, which reads as 254 and brings the rest to
         // 0.
         m.Skip(8);
         return text(m.ReadInt8());
       },
       "254", 0},
      {"vector", [](auto& m) {
         // After ff 01 is skipped, the byte 02 is taken as a length and 03 04 as its data. Five
         // bytes are used, so four remain.
         m.Skip(2);
         const uint8_t n = m.ReadInt8();
         return Hex(m.ReadBytes(n));
       },
       "0304", 4},
  };
  // The body has nine bytes, so the expected rest is 9 minus what the row consumes, for example 7
  // after ReadInt16.
  const TBytes body = FromHex("ff01020304050607fe");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    THandshakeMessage m;
    m.WriteBuf(body);
    EXPECT_EQ(row.read(m), row.result);
    // The rest has to be checked after the reader has run, since it is the reader that moves
    // ReadOffset.
    EXPECT_EQ(m.RestCount(), row.rest);
  }
}

TEST(THandshakeMessage, ReaderErrors) {
  struct Row {
    const char* name;
    int32_t skip;  // bytes read before
    std::function<void(THandshakeMessage&)> read;
  };
  const std::vector<Row> rows = {
      {"Int8 at the end", 3, [](auto& m) { m.ReadInt8(); }},
      {"Int16 with one byte", 2, [](auto& m) { m.ReadInt16(); }},
      {"Int24 with two", 1, [](auto& m) { m.ReadInt24(); }},
      {"Int32", 0, [](auto& m) { m.ReadInt32(); }},
      {"Int64", 0, [](auto& m) { m.ReadInt64(); }},
      {"Bytes past the end", 1, [](auto& m) { m.ReadBytes(3); }},
      {"Bytes negative", 0, [](auto& m) { m.ReadBytes(-1); }},
      {"Buf past the end", 0, [](auto& m) {
         // The destination has room for eight bytes, so the error can only come from the message,
         // which holds three.
         TBytes into(8);
         m.ReadBuf(into, 0, 4);
       }},
      {"Buf negative", 0, [](auto& m) {
         TBytes into(8);
         m.ReadBuf(into, 0, -2);
       }},
      {"Skip past the end", 2, [](auto& m) { m.Skip(2); }},
      {"Skip negative", 2, [](auto& m) { m.Skip(-1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    THandshakeMessage m;
    m.WriteBuf(FromHex("010203"));
    // This skip stays within the three bytes and must succeed. A skip of 3 uses up the body, so
    // that even a one-byte read fails.
    m.Skip(row.skip);
    ExpectError<EScError>([&] { row.read(m); }, "Protocol error: message is invalid");
    // A failed read consumes nothing. With one byte left, ReadInt16 must not take that byte before
    // it finds the second one missing.
    EXPECT_EQ(m.ReadOffset(), 4 + row.skip);
    EXPECT_EQ(m.RestCount(), 3 - row.skip);
  }
  // A destination too small for what is asked reads nothing.
  THandshakeMessage m;
  m.WriteBuf(FromHex("010203"));
  TBytes small(2);
  // Offset 1 plus count 2 needs three bytes and the array has two. The message could supply them,
  // so this is reported as a wrong argument and not as an invalid message.
  ExpectScErrorCode([&] { m.ReadBuf(small, 1, 2); }, seInvalidInputArgs);
  EXPECT_EQ(m.RestCount(), 3);
}

TEST(THandshakeMessage, Received) {
  // Two messages in one array, the second at offset 6: a ServerHelloDone-like empty one
  // first, then an unknown type 3 with 2 body bytes, then a trailing byte.
  TBytes wire = FromHex("0e000000 ffff 03000002 aabb 99");
  // The end of a received message comes from the length in its header, so the ffff behind this
  // empty message is not counted as body.
  THandshakeMessage first(wire, 0);
  EXPECT_EQ(first.MessageType(), htServerHelloDone);
  EXPECT_EQ(first.RestCount(), 0);
  THandshakeMessage second(wire, 6);
  EXPECT_EQ(second.MessageType(), htNothing);
  EXPECT_EQ(second.BodyOffset(), 10);
  EXPECT_EQ(second.ReadOffset(), 10);
  // The body starts at 6 + 4 = 10 and has two bytes, so the message ends at 12. The byte 99 at
  // index 12 lies outside it.
  EXPECT_EQ(second.WriteOffset(), 12);
  // The borrowed array does not count as capacity; the message has no buffer of its own yet.
  EXPECT_EQ(second.Capacity(), 0);
  // It reads the caller's array in place.
  EXPECT_EQ(&second.Data(), &wire);
  // A change to the array shows up in the next read. The array therefore has to outlive the
  // message and keep its contents until they are read.
  wire[10] = 0xcc;
  EXPECT_EQ(second.ReadInt16(), 0xccbb);
  // The array still has a byte at index 12, but reading is bounded by the length of the message
  // and not by the size of the array.
  ExpectScErrorCode([&] { second.ReadInt8(); }, seInvalidMessage);

  TBytes hash = FromHex("fe000001 07");
  EXPECT_EQ(THandshakeMessage(hash, 0).MessageType(), htMessageHash);

  // Writing to a received message leaves the caller's bytes alone.
  TBytes finished = FromHex("14000002 0102");
  THandshakeMessage copy(finished, 0);
  // The first write has to move the message to a buffer of its own before it appends. The new byte
  // goes behind 01 02, and Complete then raises the length in the copy's header from 2 to 3.
  copy.WriteInt8(3);
  copy.Complete();
  EXPECT_EQ(Hex(finished), "140000020102");
  EXPECT_EQ(Hex(TBytes(copy.Data().begin(), copy.Data().begin() + copy.WriteOffset())), "14000003010203");
  // Growth starts from capacity 0 and seven bytes are needed, so one step of 8192 covers it.
  EXPECT_EQ(copy.Capacity(), 8192);

  struct Row {
    const char* name;
    const char* wire;
    int32_t offset;
  };
  // The four header bytes must lie inside the array before the length can be read, and then the
  // body must fit as well. In the first row 4 + 3 = 7 bytes are needed and six are there.
  const std::vector<Row> bad = {
      {"length one byte past the array", "01000003 aabb", 0},
      {"length past the array at an offset", "00 01000002 aa", 1},
      {"header cut", "010000", 0},
      {"offset past the array", "01000000", 5},
      {"negative offset", "01000000", -1},
  };
  for (const Row& row : bad) {
    SCOPED_TRACE(row.name);
    TBytes data = FromHex(row.wire);
    // The constructor itself does the checking, so no message object comes into being with offsets
    // outside its array.
    ExpectError<EScError>([&] { THandshakeMessage m(data, row.offset); }, "Invalid input arguments");
  }
}

TEST(TRecordMessage, GrowthAndCompaction) {
  TRecordMessage r;
  EXPECT_EQ(r.Data.size(), 55296u);
  EXPECT_EQ(r.ReadOffset, 0);
  EXPECT_EQ(r.WriteOffset, 0);
  EXPECT_EQ(r.Content, nullptr);

  struct Row {
    const char* name;
    int32_t read, write;          // offsets before
    int32_t ensure;               // EnsureSpace count (after Compact)
    int32_t readAfter, writeAfter;
    size_t sizeAfter;
    bool moved;                   // the unread bytes now start at 0
  };
  // Compact moves unread bytes to the front once 16384 bytes have been read; at 16383 they stay.
  // When everything has been read, both offsets go back to 0. EnsureSpace grows to the exact need,
  // 50000 + 36864 = 86864. In the last row compaction frees enough: 15296 + 36864 = 52160 fits in
  // 55296.
  const std::vector<Row> rows = {
      {"all read", 30000, 30000, 0, 0, 0, 55296, false},
      {"below the threshold", 16383, 16390, 0, 16383, 16390, 55296, false},
      {"at the threshold", 16384, 16390, 0, 0, 6, 55296, true},
      {"nothing read", 0, 100, 0, 0, 100, 55296, false},
      {"room enough", 0, 50000, 5296, 0, 50000, 55296, false},
      {"grows exactly", 0, 50000, 36864, 0, 50000, 86864, false},
      {"compacted, then grows", 40000, 55296, 36864, 0, 15296, 55296, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TRecordMessage m;
    // The pattern makes moved bytes recognizable. In the row that starts at 40000 the first unread
    // byte is 192, while index 0 held 0 before the move.
    for (size_t i = 0; i < m.Data.size(); ++i) m.Data[i] = static_cast<uint8_t>(i * 7);
    m.ReadOffset = row.read;
    m.WriteOffset = row.write;
    // Both samples have to be taken before Compact, which may overwrite the start of the buffer.
    const uint8_t first = m.Data[static_cast<size_t>(row.read)];
    const uint8_t last = m.Data[static_cast<size_t>(row.write - 1)];
    // Compacting first keeps the buffer small. In the last row, EnsureSpace alone would need 55296
    // + 36864 = 92160 bytes.
    m.Compact();
    m.EnsureSpace(row.ensure);
    EXPECT_EQ(m.ReadOffset, row.readAfter);
    EXPECT_EQ(m.WriteOffset, row.writeAfter);
    EXPECT_EQ(m.Data.size(), row.sizeAfter);
    // With nothing unread there are no bytes to compare, and WriteOffset is 0, so WriteOffset - 1
    // would turn into a huge index.
    if (row.write > row.read) {
      const size_t start = row.moved ? 0 : static_cast<size_t>(row.read);
      EXPECT_EQ(m.Data[start], first);
      EXPECT_EQ(m.Data[static_cast<size_t>(m.WriteOffset - 1)], last);
    }
  }
  r.WriteOffset = 10;
  ExpectScErrorCode([&] { r.EnsureSpace(-1); }, seInvalidInputArgs);
  // 10 + (INT32_MAX - 9) is one more than an int32_t can hold, so this is the smallest count whose
  // sum overflows.
  ExpectScErrorCode([&] { r.EnsureSpace(INT32_MAX - 9); }, seInvalidInputArgs);
  EXPECT_EQ(r.Data.size(), 55296u);
}

TEST(TRecordMessage, Headers) {
  struct Row {
    TScContentType content;
    uint8_t major, minor;
    int32_t length;
    const char* header;
  };
  // The five bytes are the content type, the major and minor version and the length with its high
  // byte first: 16384 + 256 is 0x4100 and ends the header as 4100.
  const std::vector<Row> rows = {
      {TScContentType::ctChangeCipherSpec, 3, 3, 1, "1403030001"},
      {TScContentType::ctAlert, 3, 1, 2, "1503010002"},
      {TScContentType::ctHandshake, 3, 0, 0x1234, "1603001234"},
      {TScContentType::ctApplicationData, 3, 3, 16384 + 256, "1703034100"},
      {TScContentType::ctHeartBeat, 3, 2, 65535, "180302ffff"},
      {TScContentType::ctUnknown, 0, 0, 0, "0000000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header);
    TRecordMessage r;
    // An offset other than 0 shows that the header goes to ReadOffset, here bytes 7 to 11, and not
    // to the start of the buffer.
    r.ReadOffset = 7;
    r.ContentType = row.content;
    r.MajorVersion = row.major;
    r.MinorVersion = row.minor;
    r.WriteHeader(row.length);
    EXPECT_EQ(Hex(TBytes(r.Data.begin() + 7, r.Data.begin() + 12)), row.header);
    // The header read back gives the content type again.
    EXPECT_EQ(TScLayersHelper::ContentTypeFromWire(r.Data[7]), row.content);

    // This type holds the same header fields without a buffer and writes to the start of the
    // caller's array. Both writers have to produce the same bytes.
    TRecordMessageInfo info;
    info.ContentType = row.content;
    info.MajorVersion = row.major;
    info.MinorVersion = row.minor;
    TBytes out(5);
    info.WriteHeader(out, row.length);
    EXPECT_EQ(Hex(out), row.header);
  }
  // 19 and 25 are the neighbours of the known range 20 to 24, so a bound that is off by one would
  // show here.
  EXPECT_EQ(TScLayersHelper::ContentTypeFromWire(19), TScContentType::ctUnknown);
  EXPECT_EQ(TScLayersHelper::ContentTypeFromWire(25), TScContentType::ctUnknown);

  TRecordMessage r;
  TRecordMessageInfo info;
  TBytes out(5), shortOut(4);
  ExpectScErrorCode([&] { r.WriteHeader(65536); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { r.WriteHeader(-1); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { info.WriteHeader(out, 65536); }, seInvalidInputArgs);
  // The header needs five bytes and this array has four, so the call has to fail although the
  // length 1 is valid.
  ExpectScErrorCode([&] { info.WriteHeader(shortOut, 1); }, seInvalidInputArgs);
  // Four bytes are left behind ReadOffset, one too few for a header. WriteHeader does not grow the
  // buffer for it but raises the error.
  r.ReadOffset = static_cast<int32_t>(r.Data.size()) - 4;
  ExpectScErrorCode([&] { r.WriteHeader(1); }, seInvalidInputArgs);
}

}  // namespace
}  // namespace kestro

/*
 * Tests the SSH-2 packet codec, from the padding rule up to a plain socket and a data handler.
 * Padding bytes and keys are fixed, so encoded packets can be compared with those of a Python
 * script and then decoded from a receive buffer. Encoder and decoder each keep their own cipher
 * state and sequence number, so packets must be decoded in the order they were encoded, none left
 * out. An encoded packet's buffer has 4 bytes before the length field that are not sent, hence the
 * offsets of 4 below.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/CRHash.h"
#include "net/ScPeer.h"
#include "net/ScVioTcp.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/foundation/ScTCPConnection.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScReaderWriter.h"
#include "secure/pki/ScSSH2DataHandler.h"
#include "secure/pki/ScSSHUtils.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

// Padding of a fixed byte, so that packets can be compared with a reference.
using TPaddingRandom = sctest::TFixedRandom;

// Counts up from start and wraps at 256 through the cast: Seq(300, 300) begins with 44. The Python
// references spell out the same keys with range(), so a key changed here must change there too.
TBytes Seq(int n, int start) {
  TBytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i);
  return b;
}

// A pair calls this once per end, so that encoder and decoder each advance their own key stream or
// nonce counter.
IntfPtr<ICryptoTransform> Cipher(TScSymmetricAlgorithm algorithm, const TBytes& key, const TBytes& iv, bool encrypt,
                                 bool keyStream = false) {
  TSymmetricAlgorithm* c = CipherFactory::CreateCipher(algorithm, key, iv).release();
  if (keyStream) c->SetMode(cmCTR);  // the ChaCha header cipher: key stream only
  return IntfPtr<ICryptoTransform>(encrypt ? c->CreateEncryptor() : c->CreateDecryptor());
}

IntfPtr<IHashTransform> Hmac(const TBytes& key) {
  return IntfPtr<IHashTransform>(new THMAC(THash_SHA2_256::StaticClass(), key));
}

// One direction of a connection: out encodes, in decodes. Both need the same first sequence
// number, because it enters the HMAC and the ChaCha nonce but is never sent.
struct TPair {
  TSsh2Packet out, in;
};

// The codecs of one layout on both sides.
void SetLayout(TPair& p, const std::string& layout) {
  TBytes key = Seq(32, 0), iv = Seq(16, 0x40), mac = Seq(32, 0x80);
  if (layout == "classic" || layout == "etm") {
    // Classic encrypts the length and takes the MAC over the plain packet; etm leaves the length
    // readable and takes the MAC over the encrypted bytes. Only the last argument tells them
    // apart.
    bool etm = layout == "etm";
    p.out.SetCiphers(Cipher(saAES128_ctr, Seq(16, 0), iv, true), nullptr, Hmac(mac), etm);
    p.in.SetCiphers(Cipher(saAES128_ctr, Seq(16, 0), iv, false), nullptr, Hmac(mac), etm);
  } else if (layout == "gcm") {
    // The first 4 bytes of the nonce stay fixed and the last 8 count up by one per packet, so GCM
    // does not use the sequence number. The cipher makes the tag itself, hence no HMAC.
    TBytes nonce = Seq(12, 0x20);
    p.out.SetCiphers(Cipher(saAES256_gcm, key, nonce, true), nullptr, nullptr, true);
    p.in.SetCiphers(Cipher(saAES256_gcm, key, nonce, false), nullptr, nullptr, true);
  } else {
    TBytes nonce(12);
    // Here the first argument is the cipher of the 4 length bytes, with a key of its own, and the
    // second is the payload cipher, which comes first in the other layouts.
    p.out.SetCiphers(Cipher(saChacha20Poly1305, Seq(32, 0x60), nonce, true, true),
                     Cipher(saChacha20Poly1305, key, nonce, true), nullptr, true);
    p.in.SetCiphers(Cipher(saChacha20Poly1305, Seq(32, 0x60), nonce, false, true),
                    Cipher(saChacha20Poly1305, key, nonce, false), nullptr, true);
  }
}

// Puts an encoded packet behind the data packet's write position.
void Append(TDataPacket& data, TSsh2Packet& packet) {
  // Room is made first, as memcpy checks nothing, and WritePos is read only after that call.
  data.EnsureSpace(packet.TotalSize - 4);
  std::memcpy(data.Buffer.data() + data.WritePos, packet.Buffer.data() + 4, static_cast<size_t>(packet.TotalSize - 4));
  data.WritePos += packet.TotalSize - 4;
}

// Padding fills the last block with at least 4 bytes, and the length field counts towards the
// block unless it stays in clear. Without a cipher the block is 8: a payload of 11 gives 4 + 1 +
// 11 = 16, so a whole 8 is added; a payload of 8 gives 13, where 3 is too few, so 11. In block16,
// 4 + 1 + 10 = 15 takes 17 instead of 1. In clear16, 1 + 1 = 2 takes 14.
TEST(ScSSH2PacketTest, Padding) {
  TPaddingRandom random{0xA5};
  struct {
    const char* layout;
    int payload;
    int padding;
  } cases[] = {{"none", 11, 8}, {"none", 7, 4}, {"none", 8, 11}, {"block16", 10, 17}, {"clear16", 1, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.payload));
    TSsh2Packet packet;
    if (std::string(c.layout) != "none")
      packet.SetCiphers(Cipher(saAES128_ctr, Seq(16, 0), Seq(16, 0), true), nullptr, nullptr,
                        std::string(c.layout) == "clear16");
    packet.Encode(Seq(c.payload, 1), 0, c.payload, &random);
    // After Encode, PacketLength is the value of the length field: padding length byte, payload
    // and padding. After a read it is the payload size alone.
    EXPECT_EQ(packet.PacketLength, c.payload + 1 + c.padding);
    EXPECT_EQ(packet.TotalSize, packet.PacketLength + 8);
    if (std::string(c.layout) == "none") {
      EXPECT_EQ(packet.Buffer[8], c.padding);
    }
  }
}

// The classic layout against a packet computed with Python's cryptography and hmac.
TEST(ScSSH2PacketTest, ClassicMatchesReference) {
  TPaddingRandom random{0xA5};
  TPair p;
  SetLayout(p, "classic");
  std::string got;
  // The second packet shows that the key stream and the sequence number carry on from the first.
  // For 9 bytes the script's padding is 11 - 9 = 2, too few, so 18, and 4 + 1 + 9 + 18 = 32. For
  // 38 bytes it is 11 - 6 = 5, which gives 48.
  const char* payloads[] = {"hello ssh", "a second, longer payload of the stream"};
  for (const char* text : payloads) {
    TBytes payload(text, text + std::strlen(text));
    p.out.Encode(payload, 0, static_cast<int32_t>(payload.size()), &random);
    got += sctest::Hex(TBytes(p.out.Buffer.begin() + 4, p.out.Buffer.begin() + p.out.TotalSize));
  }
  std::string script =
      "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
      "import hmac, hashlib, struct\n"
      "enc = Cipher(algorithms.AES(bytes(range(16))), modes.CTR(bytes(range(0x40, 0x50)))).encryptor()\n"
      "out = ''\n"
      "for seq, p in enumerate([b'hello ssh', b'a second, longer payload of the stream']):\n"
      "    pad = 11 - len(p) % 16\n"
      "    pad += 16 if pad < 4 else 0\n"
      "    pkt = struct.pack('>IB', 1 + len(p) + pad, pad) + p + b'\\xa5' * pad\n"
      "    mac = hmac.new(bytes(range(0x80, 0xa0)), struct.pack('>I', seq) + pkt, hashlib.sha256).digest()\n"
      "    out += (enc.update(pkt) + mac).hex()\n"
      "print(out)\n";
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("ref.py"), TBytes(script.begin(), script.end()));
  std::string expected = sctest::RunOk("/usr/bin/python3 " + dir.File("ref.py"));
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(got, expected);
}

// Computes the packets of the layouts that keep the length in clear or under a cipher of
// its own, from the keys of SetLayout: argv layout, first sequence number, the padding
// rule (base - payload length mod block, plus block when below 4: base and block);
// payloads as hex, one per argument after those; prints one packet per line as hex.
constexpr char kLayoutReference[] = R"PY(
import struct, sys, hmac, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.poly1305 import Poly1305

layout, seq, base, block = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
payloads = [bytes.fromhex(p) for p in sys.argv[5:]]
seqbytes = lambda n: bytes(range(n))

def body(p, block):
    # At least 4 bytes of padding; the length field not counted.
    pad = base - len(p) % block
    if pad < 4:
        pad += block
    return struct.pack('>B', pad) + p + b'\xa5' * pad

if layout == 'etm':
    enc = Cipher(algorithms.AES(seqbytes(16)), modes.CTR(bytes(range(0x40, 0x50)))).encryptor()
elif layout == 'gcm':
    nonce = bytes(range(0x20, 0x2c))
    fixed, counter = nonce[:4], int.from_bytes(nonce[4:], 'big')
for i, p in enumerate(payloads):
    s = (seq + i) % 2**32
    if layout == 'etm':
        b = body(p, block)
        head = struct.pack('>I', len(b))
        ct = enc.update(b)
        mac = hmac.new(bytes(range(0x80, 0xa0)), struct.pack('>I', s) + head + ct, hashlib.sha256).digest()
        out = head + ct + mac
    elif layout == 'gcm':
        b = body(p, block)
        head = struct.pack('>I', len(b))
        iv = fixed + ((counter + i) % 2**64).to_bytes(8, 'big')
        out = head + AESGCM(seqbytes(32)).encrypt(iv, b, head)
    else:
        # The 64-bit block counter (little endian) and the 64-bit nonce: the sequence number.
        nonce = lambda c: struct.pack('<Q', c) + struct.pack('>Q', s)
        stream = lambda key, c, n: Cipher(algorithms.ChaCha20(key, nonce(c)), None).encryptor().update(n)
        b = body(p, block)
        head = bytes(x ^ y for x, y in zip(struct.pack('>I', len(b)), stream(bytes(range(0x60, 0x80)), 0, bytes(4))))
        ct = bytes(x ^ y for x, y in zip(b, stream(seqbytes(32), 1, bytes(len(b)))))
        tag = Poly1305.generate_tag(stream(seqbytes(32), 0, bytes(32)), head + ct)
        out = head + ct + tag
    print(out.hex())
)PY";

// The layouts against packets computed independently with Python's cryptography from the
// same keys and sequence numbers, both ways: what the encoder writes must be the
// reference's bytes, and what the reference wrote must decode. Sequence numbers run over
// their wrap from 2^32 - 2. Any padding that makes the packet without its length a
// multiple of the block is valid: the reference pads as the encoder does (for ChaCha over
// the cipher's 64-byte block, which keeps the body a multiple of 16), and also as OpenSSH
// pads ChaCha packets (to 8), which must decode as well.
TEST(ScSSH2PacketTest, LayoutsMatchTheReference) {
  // Tries the import up front, so that a machine without the library skips the test instead of
  // failing in the first script run.
  if (std::system("/usr/bin/python3 -c 'import cryptography.hazmat.primitives.poly1305' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-cryptography with Poly1305 is not installed";
  sctest::TTempDir dir;
  sctest::WriteFile(dir.File("layouts.py"), TBytes(kLayoutReference, kLayoutReference + std::strlen(kLayoutReference)));
  const int sizes[] = {1, 12, 31, 300};
  std::string payloads;
  for (int n : sizes) payloads += " " + sctest::Hex(Seq(n, n));
  // With base 15 and block 64, a payload of 31 gives 15 - 31 = -16, raised to 48, and 1 + 31 + 48
  // = 80: a multiple of 16 though not of 64. With base 7 and block 8 it gives 0, raised to 8, and
  // a body of 40.
  const struct {
    const char* layout;
    int base, block;
    bool encoderPads;  // the encoder's packets have this padding: compare them
  } cases[] = {{"etm", 15, 16, true}, {"gcm", 15, 16, true}, {"chacha", 15, 64, true}, {"chacha", 7, 8, false}};
  for (const auto& c : cases) {
    // The four distinct bytes of 0x01020304 would expose a wrong byte order. From 0xFFFFFFFE the
    // packets are numbered 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1, and the next number is 2.
    for (uint32_t first : {0u, 0x01020304u, 0xFFFFFFFEu}) {
      SCOPED_TRACE(std::string(c.layout) + "/" + std::to_string(c.block) + " from " + std::to_string(first));
      TPaddingRandom random{0xA5};
      TPair p;
      SetLayout(p, c.layout);
      // Encoder, decoder and script must start from the same number, so it is set before the first
      // packet.
      p.out.SequenceNumber = first;
      p.in.SequenceNumber = first;
      std::istringstream lines(sctest::RunOk("/usr/bin/python3 " + dir.File("layouts.py") + " " + c.layout + " " +
                                             std::to_string(first) + " " + std::to_string(c.base) + " " +
                                             std::to_string(c.block) + payloads));
      TDataPacket data;
      for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string reference;
        ASSERT_TRUE(std::getline(lines, reference));
        // The encoder does not pad to 8 bytes, so in that case p.out stays unused and only
        // decoding is tested.
        if (c.encoderPads) {
          p.out.Encode(Seq(sizes[i], sizes[i]), 0, sizes[i], &random);
          EXPECT_EQ(sctest::Hex(TBytes(p.out.Buffer.begin() + 4, p.out.Buffer.begin() + p.out.TotalSize)), reference)
              << "packet " << i;
        }
        const TBytes bytes = sctest::FromHex(reference);
        data.EnsureSpace(static_cast<int32_t>(bytes.size()));
        std::memcpy(data.Buffer.data() + data.WritePos, bytes.data(), bytes.size());
        data.WritePos += static_cast<int32_t>(bytes.size());
        int32_t needed = -1;
        bool read = false;
        // An exception becomes a failure that names the packet; read stays false, so the ASSERT
        // below ends the test rather than going on with a decoder out of step.
        try {
          read = p.in.TryRead(data, needed);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "packet " << i << ": " << e.what();
        }
        ASSERT_TRUE(read) << "packet " << i;
        // A decoded payload starts at offset 0 of the buffer, unlike an encoded packet.
        EXPECT_EQ(TBytes(p.in.Buffer.begin(), p.in.Buffer.begin() + p.in.PacketLength), Seq(sizes[i], sizes[i]));
      }
      EXPECT_EQ(p.in.SequenceNumber, first + static_cast<uint32_t>(std::size(sizes)));
    }
  }
}

TEST(ScSSH2PacketTest, RoundTrips) {
  TPaddingRandom random{0xA5};
  for (const char* layout : {"classic", "etm", "gcm", "chacha"}) {
    SCOPED_TRACE(layout);
    TPair p;
    SetLayout(p, layout);
    TDataPacket data;
    const int sizes[] = {1, 31, 300, 5000};
    // All four packets are in the buffer before the first read, so TryRead must take exactly one
    // per call and leave the next untouched.
    for (int n : sizes) {
      p.out.Encode(Seq(n, n), 0, n, &random);
      Append(data, p.out);
    }
    for (int n : sizes) {
      int32_t needed = -1;
      bool read = false;
      try {
        read = p.in.TryRead(data, needed);
      } catch (const std::exception& e) {
        ADD_FAILURE() << n << ": " << e.what();
      }
      ASSERT_TRUE(read);
      ASSERT_EQ(p.in.PacketLength, n);
      EXPECT_EQ(TBytes(p.in.Buffer.begin(), p.in.Buffer.begin() + n), Seq(n, n));
    }
    int32_t needed = -1;
    // An empty buffer is no error: the result is false and needed is set to 0, which the -1 before
    // makes visible.
    EXPECT_FALSE(p.in.TryRead(data, needed));
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(p.in.SequenceNumber, 4u);

    // A packet that arrives in two parts, and a tampered last byte.
    p.out.Encode(Seq(40, 3), 0, 40, &random);
    TDataPacket part;
    Append(part, p.out);
    int32_t whole = part.WritePos;
    // 20 bytes reveal the length in every layout, even in classic, where a 16-byte block must be
    // decrypted for it. The value of needed is then the exact remainder, tag included. In classic,
    // 40 bytes get 19 of padding: 4 + 1 + 40 + 19 = 64, plus a MAC of 32 makes 96, so 76 are
    // missing.
    part.WritePos = part.ReadPos + 20;
    EXPECT_FALSE(p.in.TryRead(part, needed));
    EXPECT_EQ(needed, whole - part.WritePos);
    // The decoder has to go on from the length it already knows: decrypting the first block again
    // would use a later part of the key stream.
    part.WritePos = whole;
    part.Buffer[static_cast<size_t>(whole - 1)] ^= 1;
    try {
      p.in.TryRead(part, needed);
      ADD_FAILURE() << "no error";
    } catch (const EScError& e) {
      // The changed byte belongs to the tag. GCM finds the mismatch inside the cipher and so
      // reports another code than the layouts with a separate hash check.
      EXPECT_EQ(e.ErrorCode(), std::string(layout) == "gcm" ? seInvalidEncData : seHashVerificationNotCorrespond);
    }
  }
}

// A plain packet: length, padding length, payload, padding.
TBytes PlainPacket(int32_t length, int padding) {
  // One byte after the length field is reserved even for length 0, because b[8] is written below.
  TBytes b(static_cast<size_t>(8 + std::max(length, 1)));
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(uint32_t(length) >> (24 - 8 * i));
  b[8] = static_cast<uint8_t>(padding);
  return b;
}

// 133120 is the largest length accepted. Padding below 4 gets the same text as padding that leaves
// no payload: 5 - 1 - 4 = 0 is refused. The accepted packet loses the padding length byte and 4 of
// padding, so 133120 becomes 133115.
TEST(ScSSH2PacketTest, DecodeErrors) {
  struct {
    int32_t length;
    int padding;
    const char* error;
  } cases[] = {{0, 4, "Packet size 0 is invalid"},
               {133121, 4, "Packet size 133121 is invalid"},
               {133120, 4, nullptr},
               {100, 3, "Received padding length exceeds packet size"},
               {5, 4, "Received padding length exceeds packet size"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TSsh2Packet packet;
    TBytes b = PlainPacket(c.length, c.padding);
    if (c.error == nullptr) {
      packet.Decode(b, 4);
      EXPECT_EQ(packet.PacketLength, c.length - 5);
    } else {
      try {
        packet.Decode(b, 4);
        ADD_FAILURE() << "no error";
      } catch (const EScError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

// Compact brings waiting bytes back to position 4 or leaves them: 3000 bytes at 10 and 10 bytes at
// 3000 move, 100 bytes at 500 stay, and an empty buffer is reset. The marker byte proves that the
// data moved along with the positions.
TEST(ScSSH2PacketTest, CompactAndReader) {
  struct {
    int32_t readPos, count, expectRead;
  } cases[] = {{10, 3000, 4}, {500, 100, 500}, {3000, 10, 4}, {20, 0, 4}};
  for (const auto& c : cases) {
    TDataPacket data;
    data.ReadPos = c.readPos;
    data.WritePos = c.readPos + c.count;
    if (c.count > 0) data.Buffer[static_cast<size_t>(c.readPos)] = 0x77;
    data.Compact();
    EXPECT_EQ(data.ReadPos, c.expectRead);
    EXPECT_EQ(data.WritePos - data.ReadPos, c.count);
    if (c.count > 0) {
      EXPECT_EQ(data.Buffer[static_cast<size_t>(data.ReadPos)], 0x77);
    }
  }

  TPaddingRandom random{0xA5};
  TSsh2Packet out, in;
  TSSHDataStream stream;
  stream.WriteAString("ssh-userauth");
  stream.WriteInt32(7);
  TBytes payload = stream.GetData();
  out.Encode(payload, 0, static_cast<int32_t>(payload.size()), &random);
  TDataPacket data;
  Append(data, out);
  int32_t needed;
  ASSERT_TRUE(in.TryRead(data, needed));
  // Fields must be read in the order they were written. A Rest() of 0 shows that the padding is
  // not offered to the reader.
  auto reader = TSSH2DataReader::CreateFromPacket(in);
  TBytes name = reader->ReadString();
  EXPECT_EQ(std::string(name.begin(), name.end()), "ssh-userauth");
  EXPECT_EQ(reader->ReadInt32(), 7);
  EXPECT_EQ(reader->Rest(), 0);
}

// Stores what the base class reports, for comparison afterwards. The stored sizes are payload
// sizes, as PacketLength is taken after decoding.
class TRecordingHandler : public TSsh2DataHandler {
 public:
  void DoPacketReceived(TSsh2Packet& packet) override { packets.push_back(packet.PacketLength); }
  void DoError(const std::exception& e) override { errors.push_back(e.what()); }
  void DoDisconnect() override { ++disconnects; }
  std::vector<int32_t> packets;
  std::vector<std::string> errors;
  int disconnects = 0;
};

TEST(ScSSH2PacketTest, PlainSocket) {
  sctest::TPyPeer peer({"w:0102030405", "sleep:0.2", "w:06070809", "close"});
  TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  TRecordingHandler handler;
  TPlainSocket socket(&vio, &handler);
  // A count of 0 waits for whatever comes first. How much that is depends on the network, so only
  // a minimum is checked and the amount kept.
  TDataPacket& first = socket.ReadData(0);
  EXPECT_GE(first.WritePos - first.ReadPos, 1);
  int32_t have = first.WritePos - first.ReadPos;
  EXPECT_EQ(&socket.ReadData(0), &first);  // waiting input comes back at once
  EXPECT_EQ(first.WritePos - first.ReadPos, have);
  // The count comes on top of the bytes already waiting: with 5 there, this asks for 4 more and
  // returns with 9.
  TDataPacket& rest = socket.ReadData(9 - have);
  EXPECT_EQ(rest.WritePos - rest.ReadPos, 9);
  EXPECT_EQ(rest.Buffer[static_cast<size_t>(rest.ReadPos + 8)], 9);
  // The caller consumes input by moving ReadPos. With nothing left and the peer gone, the next
  // read must raise.
  rest.ReadPos = rest.WritePos;
  try {
    socket.ReadData(1);
    ADD_FAILURE() << "no error";
  } catch (const EScError& e) {
    EXPECT_STREQ(e.what(), "Socket closed. Cannot receive data");
  }
  TIPEndPoint end(vio.GetRemoteSockAddr());
  EXPECT_EQ(end.GetAddress(), "127.0.0.1");
  EXPECT_EQ(end.GetPort(), peer.Port());
  EXPECT_EQ(TIPEndPoint(nullptr).GetAddress(), "");
  EXPECT_EQ(TIPEndPoint(nullptr).GetPort(), 0);
  socket.Close();
  // Closing twice is allowed, and the handler hears of one disconnect only.
  socket.Close();
  EXPECT_EQ(handler.disconnects, 1);
  EXPECT_FALSE(vio.GetConnected());
}

TEST(ScSSH2PacketTest, HandlerReportsErrors) {
  TPaddingRandom random{0xA5};
  TSsh2Packet out;
  TRecordingHandler handler;
  TDataPacket data;
  for (int n : {5, 6}) {
    out.Encode(Seq(n, 0), 0, n, &random);
    Append(data, out);
  }
  int32_t needed;
  // One call hands on all whole packets in the buffer. A decoding error goes to DoError and does
  // not reach the caller.
  handler.ProcessData(data, needed);
  EXPECT_EQ(handler.packets, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(data.ReadPos, 4);
  TBytes bad = PlainPacket(200000, 4);
  // The length field and 4 more bytes are enough for the length to be refused; the rest is never
  // supplied.
  std::memcpy(data.Buffer.data() + data.WritePos, bad.data() + 4, 8);
  data.WritePos += 8;
  handler.ProcessData(data, needed);
  // The text names 199996, the 200000 of the length field less 4, whereas Decode on its own names
  // the field's full value.
  EXPECT_EQ(handler.errors, (std::vector<std::string>{"Packet size 199996 is invalid"}));
}

TEST(ScSSH2PacketTest, TCPConnection) {
  EXPECT_THROW(TScTCPConnection::CreateFromVio(nullptr, false), EScError);
  TCRVioTcp vio;
  auto wrapped = TScTCPConnection::CreateFromVio(&vio, false);
  EXPECT_EQ(wrapped->Vio(), &vio);
  TScTCPConnection own;
  EXPECT_NE(dynamic_cast<TCRVioTcp*>(own.Vio()), nullptr);

  TScSSHConnectionInfo info;
  // The connection is made on the first call and the same one is returned after that, until
  // SetTCPConnection puts the caller's transport in its place.
  TScTCPConnection* first = info.TCPConnection();
  EXPECT_NE(dynamic_cast<TCRVioTcp*>(first->Vio()), nullptr);
  EXPECT_EQ(info.TCPConnection(), first);
  info.SetTCPConnection(&vio);
  EXPECT_EQ(info.TCPConnection()->Vio(), &vio);
}

}  // namespace
}  // namespace kestro

// The record layer with a scripted handshake layer and fixed keys; the protected records
// are compared with references made by python3-cryptography (MakeRecordReference.py).
#include "secure/tls/ScLayers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"
#include "crypto/CRRNG.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/foundation/ScRandom.h"
#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

#include "ScLayersReference.inc"

using testutil::Hex;

// A copy of one record's content, so it stays valid after the receive buffer has been reused.
struct TReceived {
  TScContentType type;
  TBytes data;
};

// A handshake layer that records what reaches it.
class TStubLayer : public THandshakeLayer {
 public:
  // Stays empty because the stub overrides ProcessHandshakeRecord and takes whole records there,
  // before they are split into messages.
  void ProcessMessage(THandshakeMessage&) override {}
  void ContinueHandshake(TScHandshakeType) override {}
  TStubLayer(TRecordLayer* recordLayer, TScSecurityOptions* options) : THandshakeLayer(recordLayer, options) {
    ++Created;
  }
  // Installs the protocol service of a version directly, which normally is the outcome of a
  // handshake. It reads Options->ConnectionEnd, so a test that needs another end must set the
  // option before this call.
  void SetProtocol(TScSSLProtocol protocol) { SetProtocolService(ProtocolServiceClassOf(protocol)->Create(this, Options->ConnectionEnd)); }
  void StartHandshake() override { ++Starts; }
  void Renegotiate() override {
    ++Renegotiations;
    // Marks the renegotiation as running, so that further records past the limit do not start
    // another one.
    KeyUpdatePending = true;
  }
  void SendCloseNotify() override {
    // Level 1 (warning) and description 0, which is close_notify.
    const uint8_t body[2] = {1, 0};
    RecordLayer->Send(body, 2, TScContentType::ctAlert);
  }
  // The handlers return different values, so the status that Feed gives back shows which kind of
  // record was processed last: ssOK after change_cipher_spec, ssContinueNeeded after handshake
  // data.
  TScSSLStatus ProcessChangeCipherSpec(TRecordMessage& m) override { return Keep(m, ssOK); }
  TScSSLStatus ProcessHandshakeRecord(TRecordMessage& m) override { return Keep(m, ssContinueNeeded); }
  TScSSLStatus ProcessAlert(TRecordMessage& m) override {
    // Looks at the second byte, the description. The length is tested first, so a shorter alert is
    // not read beyond its content.
    const bool closeNotify = m.ContentLength == 2 && (*m.Content)[static_cast<size_t>(m.ContentOffset) + 1] == 0;
    return Keep(m, closeNotify ? ssShuttedDown : ssOK);
  }

  TScSSLStatus Keep(TRecordMessage& m, TScSSLStatus status) {
    // The content is a range inside a larger buffer, given by offset and length.
    const auto* p = m.Content->data() + m.ContentOffset;
    Received.push_back({m.ContentType, TBytes(p, p + m.ContentLength)});
    return status;
  }

  // Static because Reset replaces the stub object. It counts over all tests of the process, so
  // only differences of it are meaningful.
  static inline int Created = 0;
  int Starts = 0;
  int Renegotiations = 0;
  std::vector<TReceived> Received;
};

// Expects an even number of hex digits; a single last digit would be dropped by the division.
TBytes Unhex(std::string_view hex) {
  TBytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// Counts up from start and wraps after 0xFF. ByteRun(3, 0x40) is 40 41 42, and with start 7 the
// byte at index 249 is 0 again.
TBytes ByteRun(int n, int start) {
  TBytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i);
  return b;
}

enum TSuite { suNone, suTls13AesGcm, suTls12AesGcm, suTls12ChaCha, suAesCbcSha, suRc4Sha };

// cipher stays null for suNone, and mac stays null for the AEAD suites, whose tag comes from the
// cipher itself.
struct TProtection {
  std::unique_ptr<TSymmetricAlgorithm> cipher;
  TBytes iv;
  std::unique_ptr<THashAlgorithm> mac;
};

// The keys of the reference script.
TProtection Protection(TSuite suite) {
  TProtection p;
  switch (suite) {
    case suNone:
      break;
    case suTls13AesGcm:
    case suTls12AesGcm:
      p.cipher = std::make_unique<TCipher_Rijndael>();
      p.cipher->SetKey(ByteRun(16, 1));
      p.cipher->SetMode(cmGCM);
      // TLS 1.3 derives its nonces from a full 12-byte IV. In TLS 1.2 the key material gives 4
      // bytes and the other 8 travel in each record.
      p.iv = suite == suTls13AesGcm ? ByteRun(12, 0x40) : ByteRun(4, 0x40);
      break;
    case suTls12ChaCha:
      p.cipher = std::make_unique<TCipher_Chacha20Poly1305>();
      p.cipher->SetKey(ByteRun(32, 0x80));
      p.cipher->SetMode(cmGCM);
      // A full 12-byte IV, since ChaCha20-Poly1305 sends no part of the nonce in its records.
      p.iv = ByteRun(12, 0x40);
      break;
    case suAesCbcSha:
      p.cipher = std::make_unique<TCipher_Rijndael>();
      p.cipher->SetMode(cmCBC);
      p.cipher->SetKey(ByteRun(16, 1));
      // One AES block. The MAC below is separate, with a 20-byte key for SHA-1.
      p.iv = ByteRun(16, 0x60);
      p.mac = std::make_unique<THMAC>(THash_SHA1::StaticClass(), ByteRun(20, 0xC0));
      break;
    case suRc4Sha:
      // A stream cipher needs no IV, so iv stays empty.
      p.cipher = std::make_unique<TCipher_RC4>();
      p.cipher->SetMode(cmECB);
      p.cipher->SetKey(ByteRun(16, 1));
      p.mac = std::make_unique<THMAC>(THash_SHA1::StaticClass(), ByteRun(20, 0xC0));
      break;
  }
  return p;
}

class RecordLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random source is global, and random_ dies with the fixture. The previous source is kept
    // here and must be put back in TearDown, or later tests would use a destroyed object.
    previous_ = SetScRandom(&random_);
    options_.Protocols = ProtocolBit(spSsl3) | ProtocolBit(spTls1) | ProtocolBit(spTls11) | ProtocolBit(spTls12) |
                         ProtocolBit(spTls13);
  }
  void TearDown() override { SetScRandom(previous_); }

  // Gives a layer that looks as if a handshake had already chosen the version. By default it is
  // not handshaking, because application data is refused during a handshake.
  std::unique_ptr<TRecordLayer> Make(TScSSLProtocol protocol, bool handshaking = false) {
    auto layer = std::make_unique<TRecordLayer>(&options_, &CreateHandshakeLayer<TStubLayer>);
    Stub(*layer).SetProtocol(protocol);
    layer->SetHandshaking(handshaking);
    return layer;
  }
  // The cast holds because Make passes the factory of TStubLayer. Reset creates a new stub, so a
  // reference taken before it must not be used afterwards.
  static TStubLayer& Stub(TRecordLayer& layer) { return *static_cast<TStubLayer*>(layer.HandshakeLayer()); }

  // Each call builds fresh cipher and MAC objects, since they are moved into the layer. A writer
  // and a reader set up with the same suite therefore have equal keys but separate state.
  static void Protect(TRecordLayer& layer, TSuite suite, bool write) {
    if (suite == suNone) return;
    TProtection p = Protection(suite);
    if (write) {
      layer.SetWriteCipher(std::move(p.cipher), p.iv, std::move(p.mac));
    } else {
      layer.SetReadCipher(std::move(p.cipher), p.iv, std::move(p.mac));
    }
  }

  // Everything the layer has written so far.
  static TBytes Drain(TRecordLayer& layer) {
    TScReadResult result;
    if (!layer.OutputReader()->TryRead(result) || !result.Buffer) return {};
    // The bytes are copied before AdvanceTo releases them. Since they are consumed, the next Drain
    // returns only what was written later.
    TBytes bytes = result.Buffer->ToArray();
    layer.OutputReader()->AdvanceTo(result.Buffer->End());
    return bytes;
  }

  // Appends bytes to the layer's receive message and processes them.
  TScSSLStatus Feed(TRecordLayer& layer, const TBytes& bytes, int32_t& needed) {
    // Space is made before the data pointer is taken, because growing may move the buffer. The
    // bytes go behind those still unread, so a record can be fed in pieces.
    message_.EnsureSpace(static_cast<int32_t>(bytes.size()));
    std::memcpy(message_.Data.data() + message_.WriteOffset, bytes.data(), bytes.size());
    message_.WriteOffset += static_cast<int32_t>(bytes.size());
    return layer.ProcessReceived(message_, appData_, needed);
  }

  // The reference messages of the script: application data, 40 handshake bytes, empty data.
  static void SendReferenceMessages(TRecordLayer& layer) {
    // 19 characters, a number the record lengths and read counts of the tests rely on.
    const std::string hello = "hello, record layer";
    layer.Send(hello.data(), static_cast<int32_t>(hello.size()), TScContentType::ctApplicationData);
    const TBytes hs = ByteRun(40, 0x30);
    layer.Send(hs.data(), 40, TScContentType::ctHandshake);
    layer.Send(nullptr, 0, TScContentType::ctApplicationData);
  }

  // Every "random" byte is 0x5A, as the reference script assumes.
  sctest::TFixedRandom random_{0x5A};
  // The random source to restore after the test.
  IScRandom* previous_ = nullptr;
  TScSecurityOptions options_;
  // Shared by all readers of a test. A loop over several readers must set both offsets to 0 first,
  // or the next reader would start with the bytes left by the last one.
  TRecordMessage message_;
  TReceiveBuffer appData_{16384};
};

// ---------------------------------------------------------------------------------------
// Protection against the references, both ways
// ---------------------------------------------------------------------------------------

struct TReferenceCase {
  const char* name;
  TScSSLProtocol protocol;
  TSuite suite;
  // The records of all three reference messages in hex, one after the other.
  const char* records;
};

// Checks writing against fixed references first and then reads the references, not the writer's
// output, so a fault in one direction cannot hide one in the other.
TEST_F(RecordLayer, ProtectedRecordsEqualTheReferencesAndReadBack) {
  const TReferenceCase cases[] = {
      {"TLS 1.3 AES-128-GCM", spTls13, suTls13AesGcm, kTls13AesGcm},
      {"TLS 1.2 AES-128-GCM, 4-byte IV", spTls12, suTls12AesGcm, kTls12AesGcm},
      {"TLS 1.2 ChaCha20-Poly1305", spTls12, suTls12ChaCha, kTls12ChaCha},
      {"TLS 1.2 AES-128-CBC SHA-1", spTls12, suAesCbcSha, kTls12AesCbcSha},
      {"TLS 1.0 AES-128-CBC SHA-1", spTls1, suAesCbcSha, kTls10AesCbcSha},
      {"SSL 3.0 AES-128-CBC SHA-1", spSsl3, suAesCbcSha, kSsl3AesCbcSha},
      {"TLS 1.0 RC4-128 SHA-1", spTls1, suRc4Sha, kTls10Rc4Sha},
  };
  for (const TReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = Make(c.protocol);
    Protect(*writer, c.suite, true);
    SendReferenceMessages(*writer);
    EXPECT_EQ(Hex(Drain(*writer)), c.records);
    // One record for each of the three messages, the empty one included.
    EXPECT_EQ(writer->WriteSequence(), 3);

    auto reader = Make(c.protocol);
    Protect(*reader, c.suite, false);
    message_.ReadOffset = message_.WriteOffset = 0;
    int32_t needed = 0;
    // For RC4 the last record is cut off below: 5 header bytes and a 20-byte MAC make the 25 bytes
    // removed.
    TBytes records = Unhex(c.records);
    // A stream-cipher record must be longer than its MAC, so the empty one is not read.
    if (c.suite == suRc4Sha) records.resize(records.size() - 25);
    // The status is that of the last record. It is the empty application data in most cases, but
    // the handshake record for RC4.
    EXPECT_EQ(Feed(*reader, records, needed), c.suite == suRc4Sha ? ssContinueNeeded : ssOK);
    EXPECT_LE(needed, 0);
    // Application data goes to appData_ and not to the handshake layer, so the stub sees only the
    // 40 handshake bytes.
    ASSERT_EQ(Stub(*reader).Received.size(), 1u);
    EXPECT_EQ(Stub(*reader).Received[0].type, TScContentType::ctHandshake);
    EXPECT_EQ(Stub(*reader).Received[0].data, ByteRun(40, 0x30));
    char text[64] = {};
    // text is filled with zeros, so the 19 bytes read end as a C string for the next check.
    EXPECT_EQ(appData_.Read(text, 0, sizeof text), 19);
    EXPECT_STREQ(text, "hello, record layer");
    EXPECT_EQ(reader->ReadSequence(), c.suite == suRc4Sha ? 2 : 3);
    EXPECT_EQ(message_.ReadOffset, 0) << "an emptied buffer starts again at 0";
  }
}

TEST_F(RecordLayer, AesGcmExplicitNoncesCountUpFromARandomStart) {
  auto writer = Make(spTls12);
  Protect(*writer, suTls12AesGcm, true);
  SendReferenceMessages(*writer);
  const TBytes records = Drain(*writer);
  std::vector<std::string> nonces;
  // Steps from header to header: 5 bytes plus the body length in bytes 3 and 4. The explicit nonce
  // is the first 8 bytes of the body, at 5 to 12 of each record.
  for (size_t pos = 0; pos + 13 <= records.size(); pos += 5 + static_cast<size_t>((records[pos + 3] << 8) | records[pos + 4]))
    nonces.push_back(Hex(TBytes(records.begin() + static_cast<std::ptrdiff_t>(pos) + 5,
                                records.begin() + static_cast<std::ptrdiff_t>(pos) + 13)));
  // The fixed random source gives 5a eight times as the start, and the last byte then counts 5a,
  // 5b, 5c.
  EXPECT_EQ(nonces, (std::vector<std::string>{"5a5a5a5a5a5a5a5a", "5a5a5a5a5a5a5a5b", "5a5a5a5a5a5a5a5c"}));
}

// ---------------------------------------------------------------------------------------
// Framing
// ---------------------------------------------------------------------------------------

// The records of bytes: (type, version, body length) each.
std::vector<std::tuple<int, int, int>> Records(const TBytes& bytes) {
  std::vector<std::tuple<int, int, int>> out;
  size_t pos = 0;
  while (pos + 5 <= bytes.size()) {
    const int length = (bytes[pos + 3] << 8) | bytes[pos + 4];
    out.emplace_back(bytes[pos], (bytes[pos + 1] << 8) | bytes[pos + 2], length);
    pos += 5 + static_cast<size_t>(length);
  }
  // The last record must end exactly at the end of the bytes. A cut header or a length that points
  // beyond the data fails here.
  EXPECT_EQ(pos, bytes.size());
  return out;
}

TEST_F(RecordLayer, DataIsCutIntoRecordsOfTheFragmentLength) {
  // 40000 is 2 * 16384 + 7232, so two full records and a shorter one are expected.
  const TBytes data = ByteRun(40000, 7);
  // TLS 1.3 keeps 0x0303 in its record headers, the same value as TLS 1.2.
  const std::pair<TScSSLProtocol, int> versions[] = {
      {spSsl3, 0x0300}, {spTls1, 0x0301}, {spTls11, 0x0302}, {spTls12, 0x0303}, {spTls13, 0x0303}};
  for (auto [protocol, version] : versions) {
    auto layer = Make(protocol);
    layer->Send(data.data(), 40000, TScContentType::ctHandshake);
    using R = std::tuple<int, int, int>;
    EXPECT_EQ(Records(Drain(*layer)), (std::vector<R>{{22, version, 16384}, {22, version, 16384}, {22, version, 7232}}));
  }

  auto limited = Make(spTls12);
  limited->SetMaxFragmentLength(512);
  // 1200 is 2 * 512 + 176.
  limited->Send(data.data(), 1200, TScContentType::ctApplicationData);
  using R = std::tuple<int, int, int>;
  EXPECT_EQ(Records(Drain(*limited)), (std::vector<R>{{23, 0x0303, 512}, {23, 0x0303, 512}, {23, 0x0303, 176}}));
  // One more than 16384, the longest fragment the protocol permits.
  EXPECT_THROW(limited->SetMaxFragmentLength(16385), EScError);
}

TEST_F(RecordLayer, Tls13RecordsCarryTheGivenInnerType) {
  const TBytes data = ByteRun(40000, 7);
  auto writer = Make(spTls13);
  Protect(*writer, suTls13AesGcm, true);
  writer->Send(data.data(), 40000, TScContentType::ctHandshake);
  const TBytes records = Drain(*writer);
  using R = std::tuple<int, int, int>;
  // Each body grows by 17 bytes, one for the inner type and 16 for the tag: 16384 becomes 16401
  // and 7232 becomes 7249. The header shows type 23 although handshake data was sent.
  EXPECT_EQ(Records(records), (std::vector<R>{{23, 0x0303, 16401}, {23, 0x0303, 16401}, {23, 0x0303, 7249}}));

  auto reader = Make(spTls13);
  Protect(*reader, suTls13AesGcm, false);
  int32_t needed = 0;
  EXPECT_EQ(Feed(*reader, records, needed), ssContinueNeeded);
  ASSERT_EQ(Stub(*reader).Received.size(), 3u);
  TBytes joined;
  for (const TReceived& r : Stub(*reader).Received) {
    // The type comes from inside the encrypted content, as the header says 23.
    EXPECT_EQ(r.type, TScContentType::ctHandshake);
    joined.insert(joined.end(), r.data.begin(), r.data.end());
  }
  EXPECT_EQ(joined, data);
}

TEST_F(RecordLayer, AnEmptySendWritesOneRecordWithMacAndPadding) {
  auto plain = Make(spTls12);
  plain->Send(nullptr, 0, TScContentType::ctApplicationData);
  // Type 23, version 0303 and length 0: without keys an empty message is just a header.
  EXPECT_EQ(Hex(Drain(*plain)), "1703030000");

  auto cbc = Make(spTls12);
  Protect(*cbc, suAesCbcSha, true);
  cbc->Send(nullptr, 0, TScContentType::ctApplicationData);
  using R = std::tuple<int, int, int>;
  // Explicit IV, then MAC (20) and 11 + 1 padding bytes: 16 + 32.
  EXPECT_EQ(Records(Drain(*cbc)), (std::vector<R>{{23, 0x0303, 48}}));
}

TEST_F(RecordLayer, Tls13ChangeCipherSpecDuringTheHandshakeIsPlain) {
  auto writer = Make(spTls13, true);
  Protect(*writer, suTls13AesGcm, true);
  const uint8_t one = 1;
  writer->Send(&one, 1, TScContentType::ctChangeCipherSpec);
  // Write keys are installed, yet the record goes out unencrypted with its own type 20 (0x14).
  EXPECT_EQ(Hex(Drain(*writer)), "140303000101");
  // A plain record must not use up a sequence number, or the first protected record after it would
  // be made with a number the peer does not expect.
  EXPECT_EQ(writer->WriteSequence(), 0);

  auto reader = Make(spTls13, true);
  Protect(*reader, suTls13AesGcm, false);
  int32_t needed = 0;
  // The reader accepts the plain record in spite of its read keys and leaves its sequence at 0 as
  // well.
  EXPECT_EQ(Feed(*reader, Unhex("140303000101"), needed), ssOK);
  ASSERT_EQ(Stub(*reader).Received.size(), 1u);
  EXPECT_EQ(Stub(*reader).Received[0].type, TScContentType::ctChangeCipherSpec);
  EXPECT_EQ(reader->ReadSequence(), 0);
}

TEST_F(RecordLayer, PartialRecordsAskForTheMissingBytes) {
  auto reader = Make(spTls12);
  const TBytes record = Unhex("16030300030a0b0c");
  int32_t needed = 0;
  EXPECT_EQ(Feed(*reader, TBytes(record.begin(), record.begin() + 2), needed), ssMessageIncomplete);
  // Two of the five header bytes have arrived, so three are missing before the body length is
  // known.
  EXPECT_EQ(needed, 3);
  EXPECT_EQ(Feed(*reader, TBytes(record.begin() + 2, record.begin() + 6), needed), ssMessageIncomplete);
  // Six of eight bytes are there: the header and one of three body bytes.
  EXPECT_EQ(needed, 2);
  EXPECT_EQ(Feed(*reader, TBytes(record.begin() + 6, record.end()), needed), ssContinueNeeded);
  EXPECT_EQ(needed, 0);
  ASSERT_EQ(Stub(*reader).Received.size(), 1u);
  EXPECT_EQ(Stub(*reader).Received[0].data, Unhex("0a0b0c"));
  // An empty record is consumed too, and the close_notify stops the processing there.
  EXPECT_EQ(Feed(*reader, Unhex("1703030000" "15030300020100" "1603030001ff"), needed), ssShuttedDown);
  // The handshake record and the alert. The empty application data record did not reach the stub.
  EXPECT_EQ(Stub(*reader).Received.size(), 2u);
  // The 6 bytes are the last record, a 5-byte header and one byte, left unread behind the
  // close_notify.
  EXPECT_EQ(message_.WriteOffset - message_.ReadOffset, 6);
}

// ---------------------------------------------------------------------------------------
// Bad records
// ---------------------------------------------------------------------------------------

struct TBadRecord {
  const char* name;
  TScSSLProtocol protocol;
  TSuite suite;
  bool handshaking;
  std::string records;  // hex
  int alert;            // the description code of the fatal alert sent
  TScErrorCode code;
};

// Inverts the lowest bit of one byte, given by its index in bytes and not in digits: "5a" becomes
// "5b". The caller's string stays as it is, because the parameter is a copy.
std::string Flip(std::string hex, size_t byteIndex) {
  std::string& s = hex;
  const std::string byte = s.substr(2 * byteIndex, 2);
  const int value = std::stoi(byte, nullptr, 16) ^ 0x01;
  static const char* digits = "0123456789abcdef";
  s[2 * byteIndex] = digits[value >> 4];
  s[2 * byteIndex + 1] = digits[value & 15];
  return s;
}

// Appends the length as four hex digits, so 19 gives "0013". No body is added: the cases of a too
// long record use the header alone and thereby show that the length is refused before the body
// arrives.
std::string Header(const char* typeAndVersion, size_t length) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04zx", length);
  return std::string(typeAndVersion) + buf;
}

TEST_F(RecordLayer, BadRecordsSendTheirAlertThenRaise) {
  // The 64 body bytes are the IV (16), data (19), MAC (20) and padding (9). Two digits are taken
  // for each byte.
  const std::string firstCbc(kTls12AesCbcSha, 2 * (5 + 64));  // IV, 19 data bytes, MAC, padding
  // 36 is 19 data bytes, the inner type and a 16-byte tag.
  const std::string firstGcm13(kTls13AesGcm, 2 * (5 + 36));
  // Flipping byte 5 of the CBC record changes the IV and so only the first data byte: the padding
  // stays right and the MAC check has to find it. Byte 40 of the GCM record is its last one, in
  // the tag. The lengths 18433, 16641 and 17409 are each one above their limit.
  const TBadRecord cases[] = {
      {"CBC MAC mismatch", spTls12, suAesCbcSha, false, Flip(firstCbc, 5), 20, seCorruptMessage},
      {"CBC wrong padding", spTls12, suAesCbcSha, false, kBadCbcPadding, 20, seCorruptMessage},
      {"CBC padding longer than the record", spTls12, suAesCbcSha, false, kBadCbcPaddingTooLong, 20,
       seCorruptMessage},
      {"body shorter than the MAC", spTls12, suRc4Sha, false, Header("170303", 19) + std::string(38, '0'), 20,
       seInvalidMessageLength},
      // A stream cipher's empty record is its MAC alone: read, and its MAC checked.
      {"empty stream record with a wrong MAC", spTls12, suRc4Sha, false, Header("170303", 20) + std::string(40, '0'),
       20, seCorruptMessage},
      {"CBC body not a block multiple", spTls12, suAesCbcSha, false, Header("170303", 33) + std::string(66, '0'), 20,
       seInvalidMessageLength},
      {"TLS 1.3 body of zero bytes", spTls13, suTls13AesGcm, false, kBadTls13AllZero, 20, seCorruptMessage},
      {"TLS 1.3 inner change_cipher_spec", spTls13, suTls13AesGcm, false, kBadTls13InnerCcs, 20, seCorruptMessage},
      {"TLS 1.3 body under 16", spTls13, suTls13AesGcm, false, Header("170303", 15) + std::string(30, '0'), 20,
       seInvalidMessageLength},
      {"TLS 1.2 GCM body under 24", spTls12, suTls12AesGcm, false, Header("170303", 23) + std::string(46, '0'), 20,
       seInvalidMessageLength},
      {"ChaCha body under 16", spTls12, suTls12ChaCha, false, Header("170303", 15) + std::string(30, '0'), 20,
       seInvalidMessageLength},
      {"AEAD tag mismatch", spTls13, suTls13AesGcm, false, Flip(firstGcm13, 40), 20, seInvalidEncData},
      {"application data during a handshake", spTls12, suNone, true, "170303000141", 10, seErrorHandshakeProcedure},
      {"unknown content type", spTls12, suNone, false, "630303000100", 10, seUnknownMessageType},
      {"header above 16384 + 2048", spTls12, suNone, false, Header("170303", 18433), 22, seInvalidMessageLength},
      {"header above 16384 + 256 after TLS 1.3 keys", spTls13, suTls13AesGcm, false, Header("170303", 16641), 22,
       seInvalidMessageLength},
      {"header above 16384 + 1024 after other keys", spTls12, suAesCbcSha, false, Header("170303", 17409), 22,
       seInvalidMessageLength},
  };
  for (const TBadRecord& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = Make(c.protocol, c.handshaking);
    Protect(*reader, c.suite, false);
    message_.ReadOffset = message_.WriteOffset = 0;
    int32_t needed = 0;
    try {
      Feed(*reader, Unhex(c.records), needed);
      // Reached only if the record was accepted, which must count as a failure of the test.
      ADD_FAILURE() << "no exception";
    } catch (const EScAlertError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.Message();
      // The table turns the enum value into the code sent on the wire, the form in which the cases
      // name it.
      EXPECT_EQ(AlertDescriptionCodes[e.Alert()], c.alert);
    }
    // The alert went out first, at fatal level, unprotected (the reader has no write keys).
    char alert[16];
    // Type 21 (0x15), version, length 2, level 2 (fatal) and the description. Alert 20 in TLS 1.2
    // gives "15030300020214".
    std::snprintf(alert, sizeof alert, "15%04x000202%02x", c.protocol == spSsl3 ? 0x0300 : 0x0303, c.alert);
    EXPECT_EQ(Hex(Drain(*reader)), alert);
  }
}

TEST_F(RecordLayer, RecordLimitsFollowTheKeys) {
  auto tls13 = Make(spTls13);
  Protect(*tls13, suTls13AesGcm, false);
  EXPECT_EQ(tls13->MaxExpansion(), 256);
  int32_t needed = 0;
  // 16640 is 16384 + 256, exactly the limit with TLS 1.3 keys. The header is accepted and the
  // reader asks for the whole body.
  EXPECT_EQ(Feed(*tls13, Unhex(Header("170303", 16640)), needed), ssMessageIncomplete);
  EXPECT_EQ(needed, 16640);

  auto plain = Make(spTls12);
  plain->SetMaxFragmentLength(512);
  message_.ReadOffset = message_.WriteOffset = 0;
  // The body is complete, so the record is refused for its 600 bytes against the agreed 512 and
  // not just reported as incomplete.
  const std::string big = Header("160303", 600) + std::string(1200, '0');
  EXPECT_THROW(Feed(*plain, Unhex(big), needed), EScAlertError);
  EXPECT_EQ(Hex(Drain(*plain)), "15030300020216");
}

// ---------------------------------------------------------------------------------------
// Keys and sequences
// ---------------------------------------------------------------------------------------

TEST_F(RecordLayer, KeyInstallationChecksItsArguments) {
  auto layer = Make(spTls12);
  sctest::ExpectScErrorCode([&] { layer->SetWriteCipher(nullptr, {}, nullptr); }, seInvalidInputArgs);
  sctest::ExpectScErrorCode([&] { layer->SetReadCipher(nullptr, {}, nullptr); }, seInvalidInputArgs);
  // A null cipher raises the error without an alert, unlike the wrong IV lengths below.
  EXPECT_EQ(Drain(*layer), TBytes());
  // One below the 4 bytes and one above the 12 bytes that the suites of these tests use.
  for (int ivLength : {3, 13}) {
    for (bool write : {true, false}) {
      // Made anew in each round, because the cipher is moved into the layer.
      TProtection p = Protection(suTls12AesGcm);
      try {
        if (write) {
          layer->SetWriteCipher(std::move(p.cipher), ByteRun(ivLength, 0), nullptr);
        } else {
          layer->SetReadCipher(std::move(p.cipher), ByteRun(ivLength, 0), nullptr);
        }
        ADD_FAILURE() << "IV of " << ivLength;
      } catch (const EScAlertError& e) {
        EXPECT_EQ(e.ErrorCode(), seInvalidInputArgs);
        EXPECT_EQ(e.Message(), "Invalid input arguments");
      }
      // A fatal alert with description 0x32 (50). Draining it also leaves the output empty for the
      // next round.
      EXPECT_EQ(Hex(Drain(*layer)), "15030300020232");
    }
  }
}

TEST_F(RecordLayer, ShortAeadIvsAreCompletedRandomForWritingAndZeroForReading) {
  // The 12-byte IVs are written out in full here: the 8 given bytes followed by the 4 that the
  // layer is expected to add, zeros for a reader and 5A for a writer.
  TBytes zeros = ByteRun(8, 0x40);
  zeros.insert(zeros.end(), 4, 0);
  TBytes random = ByteRun(8, 0x40);
  random.insert(random.end(), 4, 0x5A);
  // (IV of the writer, IV of the reader)
  const std::pair<TBytes, TBytes> cases[] = {{zeros, ByteRun(8, 0x40)}, {ByteRun(8, 0x40), random}};
  // One side gets the short IV and the other the full one it should become. The record can be
  // decrypted only if the layer completed the short IV to the same 12 bytes.
  for (const auto& [writeIv, readIv] : cases) {
    auto writer = Make(spTls12);
    TProtection w = Protection(suTls12ChaCha);
    writer->SetWriteCipher(std::move(w.cipher), writeIv, nullptr);
    writer->Send("x", 1, TScContentType::ctApplicationData);
    auto reader = Make(spTls12);
    TProtection r = Protection(suTls12ChaCha);
    reader->SetReadCipher(std::move(r.cipher), readIv, nullptr);
    message_.ReadOffset = message_.WriteOffset = 0;
    int32_t needed = 0;
    EXPECT_EQ(Feed(*reader, Drain(*writer), needed), ssOK);
    // Without a target the byte is still counted and taken out, so appData_ is empty for the
    // second case.
    EXPECT_EQ(appData_.Read(nullptr, 0, 16), 1);
  }
}

TEST_F(RecordLayer, KeyChangesRestartTheSequence) {
  auto layer = Make(spTls12);
  Protect(*layer, suTls12ChaCha, true);
  layer->Send("ab", 2, TScContentType::ctApplicationData);
  layer->Send("cd", 2, TScContentType::ctApplicationData);
  EXPECT_EQ(layer->WriteSequence(), 2);
  Protect(*layer, suTls12ChaCha, true);
  EXPECT_EQ(layer->WriteSequence(), 0);
  // A value other than 0, so that the restart by the new read key can be seen.
  layer->SetReadSequence(9);
  Protect(*layer, suTls12ChaCha, false);
  EXPECT_EQ(layer->ReadSequence(), 0);
}

TEST_F(RecordLayer, LongConnectionsRenegotiate) {
  struct {
    TScSSLConnectionEnd end;
    bool clientInitiated;
    int expected;
  } cases[] = {{ceServer, false, 1}, {ceClient, true, 1}, {ceClient, false, 0}};
  for (const auto& c : cases) {
    // Set before Make, which creates the protocol service for this end.
    options_.ConnectionEnd = c.end;
    options_.UseClientInitiatedRenegotiation = c.clientInitiated;
    auto layer = Make(spTls12);
    Protect(*layer, suTls12ChaCha, true);
    // Starts one below the bound. The first Send reaches it, the second goes beyond it and starts
    // the renegotiation, and the third finds it pending.
    layer->SetWriteSequence(TRecordLayer::RenegotiationSequence - 1);
    layer->Send("a", 1, TScContentType::ctApplicationData);
    EXPECT_EQ(Stub(*layer).Renegotiations, 0) << "at 2^24 itself";
    layer->Send("a", 1, TScContentType::ctApplicationData);
    layer->Send("a", 1, TScContentType::ctApplicationData);
    EXPECT_EQ(Stub(*layer).Renegotiations, c.expected) << "once pending, no second start";
  }

  // With one pending, more than 2^24 + 20 records read end the connection.
  options_.ConnectionEnd = ceServer;
  auto reader = Make(spTls12);
  Stub(*reader).KeyUpdatePending = true;
  // This reader has no keys, so the sequence stays at the last permitted value and the record
  // passes.
  reader->SetReadSequence(TRecordLayer::RenegotiationSequence + 20);
  Protect(*reader, suNone, false);
  int32_t needed = 0;
  EXPECT_EQ(Feed(*reader, Unhex("1603030001ff"), needed), ssContinueNeeded);
  // A plain record does not advance the sequence; a protected one does.
  auto protectedReader = Make(spTls12);
  Protect(*protectedReader, suTls12ChaCha, false);
  Stub(*protectedReader).KeyUpdatePending = true;
  auto writer = Make(spTls12);
  Protect(*writer, suTls12ChaCha, true);
  // The sequence number is part of the AEAD nonce, so writer and reader must stand at the same
  // one. Otherwise decryption would fail before the limit is looked at. It is set after Protect,
  // since installing a key sets it to 0.
  writer->SetWriteSequence(TRecordLayer::RenegotiationSequence + 20);
  writer->Send("z", 1, TScContentType::ctHandshake);
  protectedReader->SetReadSequence(TRecordLayer::RenegotiationSequence + 20);
  message_.ReadOffset = message_.WriteOffset = 0;
  // Reading this record takes the sequence to 2^24 + 21, one more than a pending renegotiation
  // permits.
  sctest::ExpectScErrorCode([&] { Feed(*protectedReader, Drain(*writer), needed); }, seErrorHandshakeProcedure);
  EXPECT_EQ(Hex(Drain(*protectedReader)), "1503030002020a");
}

TEST_F(RecordLayer, ResetReturnsToThePlainStateWithANewHandshakeLayer) {
  auto layer = Make(spTls12);
  Protect(*layer, suTls12ChaCha, true);
  Protect(*layer, suTls12ChaCha, false);
  layer->Send("a", 1, TScContentType::ctApplicationData);
  // Discards the encrypted record, so the later Drain shows only what was sent after the reset.
  Drain(*layer);
  const int created = TStubLayer::Created;
  layer->Reset();
  EXPECT_EQ(TStubLayer::Created, created + 1);
  // Make had ended the handshake state, and Reset turns it on again, so waiting for the event
  // times out.
  EXPECT_TRUE(layer->GetHandshaking());
  EXPECT_EQ(layer->HandshakeDoneEvent().WaitFor(0), wrTimeout);
  EXPECT_EQ(layer->WriteSequence(), 0);
  // The expansion permitted without keys, which shows that the read cipher is gone too.
  EXPECT_EQ(layer->MaxExpansion(), 2048);
  // The new stub has no protocol service yet, and the version in the record header below comes
  // from it.
  Stub(*layer).SetProtocol(spTls12);
  layer->Send("a", 1, TScContentType::ctHandshake);
  // The single byte is readable in the record, so the write cipher has been removed.
  EXPECT_EQ(Hex(Drain(*layer)), "160303000161");
  layer->SetHandshaking(false);
  EXPECT_EQ(layer->HandshakeDoneEvent().WaitFor(0), wrSignaled);
}

}  // namespace
}  // namespace kestro

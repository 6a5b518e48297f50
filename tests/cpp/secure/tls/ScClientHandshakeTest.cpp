// The client handshake against openssl s_server over loopback TCP, through the secure
// controller and the record layer, and against scripted server records for what no
// conforming server sends.
#include "secure/tls/ScClientHandshakeLayer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScLibraryPair.h"
#include "secure/tls/ScRecordScript.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::TOpenSslServer;
using sctest::TTlsFiles;
using sctest::Concat;
using sctest::Message;
using sctest::Record;
using sctest::U16;
using testutil::Hex;

// ---- wire parsing of what the client wrote ------------------------------------------------

struct THello {
  // The version field of the hello itself. With TLS 1.3 on offer it still reads 0x0303, and the
  // versions really offered stand in extension 43.
  uint16_t version = 0;
  TBytes random;
  TBytes sessionId;
  std::vector<uint16_t> suites;
  TBytes compressions;
  // A list in wire order, not a map, so GREASE entries and their places survive for the tests to
  // look at.
  std::vector<std::pair<uint16_t, TBytes>> extensions;

  // Answers the data of the first extension of that type, without its type and length fields, or
  // null when the hello lacks it. The pointer leads into this hello's own vector, so it holds only
  // while the hello lives unchanged.
  const TBytes* Extension(uint16_t type) const {
    for (const auto& e : extensions)
      if (e.first == type) return &e.second;
    return nullptr;
  }
};

// Reads two bytes, high byte first: {0x13, 0x01} gives 0x1301. Both bytes must exist.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The plain handshake messages of a byte stream of records, until the first protected
// record: after the ChangeCipherSpec of TLS 1.2, after the first application_data record
// of TLS 1.3 (tls13: its compatibility ChangeCipherSpec is passed over).
std::vector<TBytes> PlainHandshakeMessages(const TBytes& stream, bool tls13 = false) {
  std::vector<TBytes> messages;
  // Handshake bytes gather here across records, because one message may span several records and
  // one record may hold several messages.
  TBytes pending;
  size_t at = 0;
  // A record header has five bytes: type, two of version, two of length. A record cut short at the
  // end of the stream ends the walk and is left out.
  while (at + 5 <= stream.size()) {
    const uint8_t type = stream[at];
    const size_t length = Be16(&stream[at + 3]);
    if (at + 5 + length > stream.size()) break;
    // Type 20 is ChangeCipherSpec, 22 handshake and 23 application data. Under TLS 1.2 a handshake
    // record after the ChangeCipherSpec is encrypted and would be read as nonsense; TLS 1.3 sends
    // its encrypted handshake messages as type 23.
    if ((type == 20 && !tls13) || type == 23) break;
    if (type == 22) pending.insert(pending.end(), stream.begin() + at + 5, stream.begin() + at + 5 + length);
    at += 5 + length;
    while (pending.size() >= 4) {
      // The three bytes after the type give the body length: 01 00 02 00 is a ClientHello with a
      // body of 512 bytes, cut off the front together with its header as 516 bytes.
      const size_t body = (size_t{pending[1]} << 16) | (size_t{pending[2]} << 8) | pending[3];
      if (pending.size() < 4 + body) break;
      messages.emplace_back(pending.begin(), pending.begin() + 4 + body);
      pending.erase(pending.begin(), pending.begin() + 4 + body);
    }
  }
  return messages;
}

// Takes one whole message, header included, and moves an offset through the fields in wire order.
// It needs a well-formed hello, since each length in it decides where the next field starts.
THello ParseClientHello(const TBytes& m) {
  THello h;
  // Type 1 is ClientHello. A mismatch is only recorded, and parsing goes on; an empty message
  // throws from at().
  EXPECT_EQ(m.at(0), 1);
  size_t at = 4;
  h.version = Be16(&m[at]);
  at += 2;
  h.random.assign(m.begin() + at, m.begin() + at + 32);
  at += 32;
  // The byte at the offset is the length of the ID, so an ID of 32 bytes takes 33 and an empty one
  // takes a single zero byte.
  h.sessionId.assign(m.begin() + at + 1, m.begin() + at + 1 + m[at]);
  at += 1 + m[at];
  // This length counts bytes, not suites: a value of 4 means two suites.
  const size_t suites = Be16(&m[at]);
  for (size_t i = 0; i < suites; i += 2) h.suites.push_back(Be16(&m[at + 2 + i]));
  at += 2 + suites;
  h.compressions.assign(m.begin() + at + 1, m.begin() + at + 1 + m[at]);
  at += 1 + m[at];
  // A hello may end after the compression methods; the list of extensions then stays empty.
  if (at >= m.size()) return h;
  // An absolute position: the two length bytes plus the size of the block, counted from the start
  // of the message.
  const size_t end = at + 2 + Be16(&m[at]);
  at += 2;
  while (at + 4 <= end) {
    const uint16_t type = Be16(&m[at]);
    const size_t length = Be16(&m[at + 2]);
    h.extensions.push_back({type, TBytes(m.begin() + at + 4, m.begin() + at + 4 + length)});
    at += 4 + length;
  }
  return h;
}

// GREASE values have two equal bytes whose low half is A: 0x0A0A, 0x1A1A, up to 0xFAFA. The second
// test is needed because 0x1A2A also passes the mask.
bool IsGrease(uint16_t value) { return (value & 0x0F0F) == 0x0A0A && (value >> 8) == (value & 0xFF); }

// ---- a client over a TCP socket -----------------------------------------------------------

class TTlsClient {
 public:
  // Sets defaults that a test may change between construction and Connect. Options points at this
  // object's own extension lists and root certificate, so these have to stay alive as long as the
  // controller uses them.
  TTlsClient() {
    Options.ConnectionEnd = ceClient;
    Options.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    Options.CipherAlgorithms = {caAES_128_GCM_SHA256, caAES_256_GCM_SHA384, caCHACHA20_POLY1305_SHA256,
                                caECDHE_ECDSA_AES_128_GCM_SHA256, caECDHE_RSA_AES_128_GCM_SHA256,
                                caECDHE_ECDSA_CHACHA20_POLY1305_SHA256, caECDHE_RSA_CHACHA20_POLY1305_SHA256,
                                caDHE_RSA_AES_256_GCM_SHA384, caRSA_AES_128_CBC_SHA};
    Options.ClientHelloExtensions = &Client;
    Options.ServerHelloExtensions = &Server;
    Options.Timeout = 10000;
    // Low enough for a DH prime of 1024 bits; DhePrimeLengthAgainstTheMinimum puts the default
    // back to see such a prime refused.
    Options.MinDHEKeyLength = 1024;
    root_ = sctest::LoadTlsCertificate("root");
    Options.CACertificate = root_.get();
    Options.CertificateHostName = "localhost";
    // These extensions are what the tests lean on later: RenegotiationOnlyWhenSecure takes the
    // first away again, Tls12SuitesAndOlderVersions checks that the second took effect, and
    // Resumption needs the third for its ticket case.
    Client.FindOrCreate<TTLSRenegotiationIndicationExtension>();
    Client.FindOrCreate<TTLSExtendedMasterSecretExtension>();
    Client.FindOrCreate<TTLSSessionTicketExtension>();
    Client.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  }
  // Members are destroyed in reverse order, so root_ would go before Controller. Closing here ends
  // the controller while all it points to is still there.
  ~TTlsClient() { Close(); }

  // Connects to the port and runs the handshake.
  void Connect(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // A server that stays silent for ten seconds makes the receive fail, so the test ends instead
    // of hanging.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A type of its own keeps a server that can't be reached apart from a handshake that failed.
    // The descriptor stays in fd_, and Close releases it.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw sctest::TPeerFailure("no connection to 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno));
    Controller = std::make_unique<TSecureController>(&Options, &CreateHandshakeLayer<TClientHandshakeLayer>);
    // Both callbacks must be in place before Controller->Connect, since the handshake writes and
    // reads through them.
    Controller->SetOnWrite(&TTlsClient::WriteTo, this);
    Controller->SetOnRead(&TTlsClient::ReadFrom, this);
    Controller->Connect();
  }
  // close_notify, then the socket.
  void Close() {
    // Close also runs from the destructor, where an exception that got out would end the process.
    // A library error from sending to a broken connection therefore stops here.
    if (Controller && !Controller->Closed()) {
      try {
        Controller->Shutdown();
      } catch (const Exception&) {
        // A connection that failed is closed without it.
      }
    }
    // The controller goes before the socket, so nothing can write through the callbacks to a
    // closed descriptor. With a null controller and fd_ at -1, a second Close does nothing.
    Controller.reset();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The cast holds because Connect names TClientHandshakeLayer as the layer to create. Call this
  // only after Connect, as the controller is null before it.
  TClientHandshakeLayer& Layer() {
    return static_cast<TClientHandshakeLayer&>(*Controller->RecordLayer().HandshakeLayer());
  }
  void Write(const std::string& text) { Controller->Write(text.data(), 0, static_cast<int32_t>(text.size())); }
  // Reads until the text arrived (or the connection ends); answers what was read.
  std::string ReadUntil(const std::string& text) {
    std::string got;
    char buffer[4096];
    // The text may come split over several reads, so the search covers all that was gathered. When
    // the connection ends first, the caller notices by the text missing from the answer.
    while (got.find(text) == std::string::npos) {
      const int32_t n = Controller->Read(buffer, 0, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // A copy of the session for resuming it on a new connection.
  std::unique_ptr<TScSSLSessionInfo> Session() {
    // The copy belongs to the caller and outlives this client, so a test can close the first
    // connection and give the session to a second one.
    auto copy = std::make_unique<TScSSLSessionInfo>();
    copy->Assign(Controller->GetSessionInfo());
    return copy;
  }

  TScSecurityOptions Options;
  // Options points at these two lists, so a change to Client before Connect changes what the hello
  // offers.
  TTLSHelloExtensions Client;
  TTLSHelloExtensions Server;
  std::unique_ptr<TSecureController> Controller;
  // Every byte the client wrote.
  TBytes Written;

 private:
  static void WriteTo(void* data, const uint8_t* buffer, int32_t offset, int32_t count) {
    auto* self = static_cast<TTlsClient*>(data);
    // Noted before sending, so the bytes are here even if the send fails. They are whole records
    // as they go on the wire, encrypted ones included.
    self->Written.insert(self->Written.end(), buffer + offset, buffer + offset + count);
    int32_t done = 0;
    while (done < count) {
      // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to a
      // connection the server has closed would raise SIGPIPE and kill the test process.
      const ssize_t n = send(self->fd_, buffer + offset + done, static_cast<size_t>(count - done), MSG_NOSIGNAL);
      if (n <= 0) RaiseScError(seConnectionClosed);
      done += static_cast<int32_t>(n);
    }
  }
  static int32_t ReadFrom(void* data, uint8_t* buffer, int32_t offset, int32_t count) {
    auto* self = static_cast<TTlsClient*>(data);
    const ssize_t n = recv(self->fd_, buffer + offset, static_cast<size_t>(count), 0);
    // The end of the stream, a timeout and a socket error all come out as 0 bytes.
    return n > 0 ? static_cast<int32_t>(n) : 0;
  }

  std::unique_ptr<TScCertificate> root_;
  int fd_ = -1;
};

// Connects; a failure is reported with what s_server printed, and answers false.
bool Connect(TTlsClient& client, TOpenSslServer& server) {
  // Both kinds of failure are recorded without an exception, so a test that loops over cases can
  // go on with the next. The server's output is added because the cause is often told only there.
  try {
    client.Connect(server.Port());
    return true;
  } catch (const Exception& e) {
    ADD_FAILURE() << e.Message() << "\n" << server.Output();
    return false;
  } catch (const sctest::TPeerFailure& e) {
    ADD_FAILURE() << e.what() << "\n" << server.Output();
    return false;
  }
}

std::vector<std::string> ServerArgs(const std::string& certificate, std::vector<std::string> more) {
  std::vector<std::string> args = sctest::ServerCertificateArgs(certificate);
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Data both ways: the client's line reaches s_server's output, s_server's line the client.
void ExchangeData(TTlsClient& client, TOpenSslServer& server, const std::string& tag) {
  // The client's line goes first, and the wait shows that the server has read it before the
  // server's line is sent. Use a new tag for each exchange on a connection, or an earlier line
  // could pass for the later one.
  client.Write("from client " + tag + "\n");
  EXPECT_TRUE(server.WaitFor("from client " + tag)) << server.Output();
  server.Send("from server " + tag + "\n");
  EXPECT_NE(client.ReadUntil("from server " + tag).find("from server " + tag), std::string::npos);
}

// ---- TLS 1.3 against s_server ---------------------------------------------------------------

TEST(ClientHandshake, Tls13CertificatesSuitesAndGroups) {
  struct Case {
    const char* certificate;
    const char* suite;
    const char* group;
    // The same suite and group in the library's own terms. The suite is checked after each run;
    // the group is used only in the run against the library's own server.
    TScSSLCipherAlgorithm expected;
    TScKExNamedGroupType kex;
  };
  // The first hello carries a real key share for x25519 only. The rows with P-256, P-521 and
  // ffdhe2048 therefore also pass through a HelloRetryRequest.
  const std::vector<Case> cases = {
      {"leaf-rsa", "TLS_AES_128_GCM_SHA256", "X25519", caAES_128_GCM_SHA256, kex_x25519},
      {"leaf-ec", "TLS_AES_256_GCM_SHA384", "X25519", caAES_256_GCM_SHA384, kex_x25519},
      {"leaf-ed25519", "TLS_CHACHA20_POLY1305_SHA256", "X25519", caCHACHA20_POLY1305_SHA256, kex_x25519},
      {"leaf-rsa", "TLS_AES_128_GCM_SHA256", "P-256", caAES_128_GCM_SHA256, kex_secp256r1},
      {"leaf-ec", "TLS_AES_128_GCM_SHA256", "P-521", caAES_128_GCM_SHA256, kex_secp521r1},
      {"leaf-rsa", "TLS_AES_256_GCM_SHA384", "ffdhe2048", caAES_256_GCM_SHA384, kex_ffDHE2048},
  };
  sctest::TPeerSkips skips;
  for (const Case& c : cases) {
    const std::string name = std::string(c.certificate) + " " + c.suite + " " + c.group;
    SCOPED_TRACE(name);
    // A check answers an empty string when the local openssl can do the thing and the reason when
    // it can't. The first reason found is kept.
    std::string lacks = sctest::TOpenSslCapabilities::LacksTls13Suite(c.suite);
    if (lacks.empty()) lacks = sctest::TOpenSslCapabilities::LacksGroup(c.group);
    if (lacks.empty() && std::string(c.certificate) == "leaf-ed25519")
      lacks = sctest::TOpenSslCapabilities::LacksSignatureScheme("ed25519", c.certificate);
    if (!skips.PeerTakes(name, lacks)) {
      // The suite and group against the library's own server instead.
      const sctest::TPairRun run = sctest::RunLibraryPair(
          ProtocolBit(spTls13), nullptr,
          [&](TScSecurityOptions& options) {
            // One suite and one group are left in the options, so the pair has nothing else to
            // agree on.
            options.CipherAlgorithms = {c.expected};
            options.NamedGroups = NamedGroupBit(c.kex);
          },
          c.certificate);
      EXPECT_EQ(run.clientError, "") << run.serverError;
      EXPECT_EQ(run.protocol, spTls13);
      EXPECT_EQ(run.suite, c.expected);
      EXPECT_EQ(run.atClient, "world");
      continue;
    }
    TOpenSslServer server(ServerArgs(c.certificate, {"-tls1_3", "-ciphersuites", c.suite, "-groups", c.group, "-msg"}));
    TTlsClient client;
    // Connect has already recorded the failure; the remaining cases still run.
    if (!Connect(client, server)) continue;
    EXPECT_EQ(client.Layer().GetProtocol(), spTls13);
    EXPECT_EQ(client.Controller->GetSessionInfo()->CipherAlgorithm, c.expected);
    ExchangeData(client, server, c.group);
    // With -msg, s_server prints each message with its direction, length and kind, and "], fatal"
    // is how the line of a fatal alert goes on. A handshake can succeed and still end in such an
    // alert, hence the look after the data.
    EXPECT_EQ(server.Output().find("], fatal"), std::string::npos) << server.Output();
  }
  skips.Report();
}

// What the second ClientHello of a retry for secp384r1 must carry.
void ExpectRetryHello(const THello& first, const THello& second) {
  // The second hello carries on the same handshake, so the values that identify it must be
  // repeated and not drawn again.
  EXPECT_EQ(first.random, second.random);
  EXPECT_EQ(first.sessionId, second.sessionId);
  EXPECT_EQ(second.sessionId.size(), 32u);
  const TBytes* groups = second.Extension(10);
  // A failed ASSERT leaves only this function; the test that called it goes on.
  ASSERT_NE(groups, nullptr);
  // Extension 10 is the list of groups: its length in bytes, 0002, then the one group, 0018.
  EXPECT_EQ(Hex(*groups), "00020018") << "one group, secp384r1";
  const TBytes* shares = second.Extension(51);
  ASSERT_NE(shares, nullptr);
  // Extension 51 holds the key shares. Six bytes cover the list length, the group and the key
  // length, which the reads below need.
  ASSERT_GE(shares->size(), 6u);
  // The list length leaves out its own two bytes. A secp384r1 key is a point of 97 bytes, so the
  // data has 2 + 2 + 2 + 97 = 103 bytes and starts with 101.
  EXPECT_EQ(Be16(shares->data()) + 2u, shares->size());
  EXPECT_EQ(Be16(shares->data() + 2), 0x0018);
  // The first key must reach to the end of the data, 97 + 6 = 103, so there is no room for a
  // second share.
  EXPECT_EQ(Be16(shares->data() + 4) + 6u, shares->size()) << "one share";
  EXPECT_EQ(second.Extension(41), nullptr) << "no pre_shared_key after a retry";
}

TEST(ClientHandshake, HelloRetryKeepsRandomAndSessionIdAndOffersOneShare) {
  const std::string lacks = sctest::TOpenSslCapabilities::LacksGroup("P-384");
  if (!lacks.empty()) {
    // The retry against the library's own server, which takes secp384r1 alone.
    const sctest::TPairRun run = sctest::RunLibraryPair(ProtocolBit(spTls13), [](TScSecurityOptions& options) {
      options.NamedGroups = NamedGroupBit(kex_secp384r1);
    });
    // Here only the outcome of the retry is checked; the bytes of the two hellos are examined in
    // the run against openssl.
    EXPECT_EQ(run.clientError, "") << run.serverError;
    EXPECT_EQ(run.atClient, "world");
    GTEST_SKIP() << lacks;
  }
  // A server that takes P-384 alone can't use the x25519 share of the first hello, so it has to
  // ask for a retry.
  TOpenSslServer server(ServerArgs("leaf-rsa", {"-tls1_3", "-groups", "P-384", "-msg"}));
  TTlsClient client;
  if (!Connect(client, server)) return;
  ExchangeData(client, server, "retry");
  EXPECT_EQ(server.Output().find("], fatal"), std::string::npos) << server.Output();
  // The client may send a ChangeCipherSpec between its two hellos. Without the true, parsing would
  // stop there and the second hello would be missed.
  const std::vector<TBytes> messages = PlainHandshakeMessages(client.Written, true);
  ASSERT_GE(messages.size(), 2u);
  const THello first = ParseClientHello(messages[0]);
  ExpectRetryHello(first, ParseClientHello(messages[1]));
  // Extension 44 is the cookie. It comes from the server in a retry, so a first hello can't have
  // one.
  EXPECT_EQ(first.Extension(44), nullptr);
}

// ---- TLS 1.2 and older ----------------------------------------------------------------------

TEST(ClientHandshake, Tls12SuitesAndOlderVersions) {
  struct Case {
    const char* certificate;
    std::vector<std::string> args;
    TScSSLProtocols protocols;
    TScSSLCipherAlgorithm expected;
    TScSSLProtocol protocol;
  };
  // The client offers TLS 1.0 to 1.3 while s_server is held to 1.2, so these rows also show that
  // it settles on a version below its highest.
  const TScSSLProtocols all = ProtocolBit(spTls1) | ProtocolBit(spTls11) | ProtocolBit(spTls12) | ProtocolBit(spTls13);
  const std::vector<Case> cases = {
      {"leaf-rsa", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, all, caECDHE_RSA_AES_128_GCM_SHA256, spTls12},
      {"leaf-ec", {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}, all, caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
       spTls12},
      {"leaf-rsa", {"-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384"}, all, caDHE_RSA_AES_256_GCM_SHA384, spTls12},
      {"leaf-rsa", {"-tls1_2", "-cipher", "AES128-SHA"}, all, caRSA_AES_128_CBC_SHA, spTls12},
      {"leaf-rsa", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, ProtocolBit(spTls1) | ProtocolBit(spTls11),
       caRSA_AES_128_CBC_SHA, spTls11},
      {"leaf-rsa", {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, ProtocolBit(spTls1), caRSA_AES_128_CBC_SHA, spTls1},
  };
  sctest::TPeerSkips skips;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    // Each row has the version flag at args[0] and the cipher string at args[2]. The TLS 1.2 rows
    // name a suite to look for; the older ones use a general string, so there the question is
    // whether openssl still speaks the version.
    const std::string lacks = c.protocol == spTls12 ? sctest::TOpenSslCapabilities::LacksSuite(c.args[2])
                                                    : sctest::TOpenSslCapabilities::LacksVersion(c.args[0]);
    if (!skips.PeerTakes(c.args[0] + " " + c.args[2], lacks)) {
      // The suite and version against the library's own server instead.
      const sctest::TPairRun run = sctest::RunLibraryPair(
          ProtocolBit(c.protocol), nullptr, [&](TScSecurityOptions& options) { options.CipherAlgorithms = {c.expected}; },
          c.certificate);
      EXPECT_EQ(run.clientError, "") << run.serverError;
      EXPECT_EQ(run.protocol, c.protocol);
      EXPECT_EQ(run.suite, c.expected);
      EXPECT_EQ(run.atServer, "hello");
      EXPECT_EQ(run.atClient, "world");
      continue;
    }
    std::vector<std::string> more = c.args;
    more.push_back("-msg");
    TOpenSslServer server(ServerArgs(c.certificate, more));
    TTlsClient client;
    client.Options.Protocols = c.protocols;
    // The other suites of the default list need TLS 1.2 or 1.3. The CBC suite is the only one that
    // the older versions can use.
    if (c.protocol < spTls12) client.Options.CipherAlgorithms = {caRSA_AES_128_CBC_SHA};
    if (!Connect(client, server)) continue;
    EXPECT_EQ(client.Layer().GetProtocol(), c.protocol);
    TScSSLSessionInfo* session = client.Controller->GetSessionInfo();
    EXPECT_EQ(session->CipherAlgorithm, c.expected);
    // Expected in the rows below TLS 1.2 too, as the client offers the extension with each
    // version.
    EXPECT_TRUE(session->ExtendedMasterSecret);
    ExchangeData(client, server, c.args[0]);
    EXPECT_EQ(server.Output().find("], fatal"), std::string::npos) << server.Output();
    if (c.expected == caRSA_AES_128_CBC_SHA) {
      // The record after the Finished: under TLS 1.0 the empty application-data record (a
      // MAC and padding only); under TLS 1.1 and 1.2, whose records carry their own IV, the
      // client's data (an empty record would be the IV, a MAC and padding: 48 bytes).
      const TBytes& w = client.Written;
      // Record headers stay readable after encryption, so the walk needs no keys. The Finished is
      // the first handshake record after the ChangeCipherSpec, and its end is where the next
      // record starts.
      size_t at = 0, finishedEnd = 0;
      bool sawChangeCipherSpec = false;
      while (at + 5 <= w.size()) {
        const size_t length = Be16(&w[at + 3]);
        if (sawChangeCipherSpec && w[at] == 22) {
          finishedEnd = at + 5 + length;
          break;
        }
        if (w[at] == 20) sawChangeCipherSpec = true;
        at += 5 + length;
      }
      // Zero would mean that no Finished was found. The second check makes sure that a whole
      // header follows before it is read.
      ASSERT_GT(finishedEnd, 0u);
      ASSERT_LT(finishedEnd + 5, w.size());
      EXPECT_EQ(w[finishedEnd], 23);
      // An empty TLS 1.0 record has a MAC of 20 bytes and 12 of padding, 32 in all. For TLS 1.2
      // the line "from client -tls1_2" with its newline has 20 bytes; with the MAC that is 40,
      // padded to 48, and the IV makes 64, which is above 48.
      if (c.protocol == spTls1)
        EXPECT_EQ(Be16(&w[finishedEnd + 3]), 32u) << "a MAC and padding only";
      else
        EXPECT_GT(Be16(&w[finishedEnd + 3]), 48u) << "the data, not an empty record";
    }
  }
  skips.Report();
}

// A DHE prime of 1024 bits (128 bytes) is enough for a minimum of 1024 bits, not for the
// options' default of 2048.
TEST(ClientHandshake, DhePrimeLengthAgainstTheMinimum) {
  const std::string lacks = sctest::TOpenSslCapabilities::LacksSuite("DHE-RSA-AES256-GCM-SHA384");
  if (!lacks.empty()) {
    // The same check against the library's own server, whose ffdhe2048 prime is enough for
    // the default minimum and not for one of 3072 bits.
    auto dhe = [](TScSecurityOptions& options) { options.CipherAlgorithms = {caDHE_RSA_AES_256_GCM_SHA384}; };
    const sctest::TPairRun enough = sctest::RunLibraryPair(ProtocolBit(spTls12), nullptr, dhe);
    EXPECT_EQ(enough.clientError, "") << enough.serverError;
    EXPECT_EQ(enough.suite, caDHE_RSA_AES_256_GCM_SHA384);
    // The same run with a single change: a minimum of 3072 bits against a prime of 2048, so the
    // refusal can only come from the length.
    const sctest::TPairRun strict = sctest::RunLibraryPair(ProtocolBit(spTls12), nullptr, [&](TScSecurityOptions& options) {
      dhe(options);
      options.MinDHEKeyLength = 3072;
    });
    EXPECT_EQ(strict.clientCode, seErrorDiffieHelmanKeyLength) << strict.clientError;
    GTEST_SKIP() << lacks;
  }
  const std::string params = TTlsFiles::Get().File("dh1024.pem");
  // The option names a fixed group, so openssl only writes its parameters and doesn't have to
  // search for a prime.
  sctest::RunOk("openssl genpkey -genparam -algorithm DH -pkeyopt dh_rfc5114:1 -out " + params + " 2>&1");
  // From security level 2 on, openssl refuses a DH prime of 1024 bits itself; level 0 in the
  // cipher string lets the server use it.
  TOpenSslServer server(ServerArgs(
      "leaf-rsa", {"-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384:@SECLEVEL=0", "-dhparam", params, "-msg"}));
  {
    // The block ends this connection before the next begins, as s_server serves one client at a
    // time.
    TTlsClient client;
    if (!Connect(client, server)) return;
    EXPECT_EQ(client.Controller->GetSessionInfo()->CipherAlgorithm, caDHE_RSA_AES_256_GCM_SHA384);
    ExchangeData(client, server, "dh1024");
  }
  TTlsClient strict;
  // Server and prime are those of the connection that just succeeded. Only the minimum has risen
  // above 1024 bits, so the error must come from the length check.
  strict.Options.MinDHEKeyLength = TScSecurityOptions::DefaultMinDHEKeyLength;
  sctest::ExpectScErrorCode([&] { strict.Connect(server.Port()); }, seErrorDiffieHelmanKeyLength);
}

// ---- the ClientHello, without a server ----------------------------------------------------

class ClientHello : public ::testing::Test {
 protected:
  // Protocols and suites are left open here; each test sets them before it calls Start.
  void SetUp() override {
    options_.ConnectionEnd = ceClient;
    options_.ClientHelloExtensions = &client_;
    options_.ServerHelloExtensions = &server_;
  }
  TBytes Start() {
    // The script takes the place of a socket. It must be attached before StartHandshake, which
    // writes the hello at once.
    record_ = std::make_unique<TRecordLayer>(&options_, &CreateHandshakeLayer<TClientHandshakeLayer>);
    script_.Attach(record_.get());
    record_->StartHandshake();
    return script_.Sent();
  }
  TScSecurityOptions options_;
  TTLSHelloExtensions client_;
  TTLSHelloExtensions server_;
  std::unique_ptr<TRecordLayer> record_;
  sctest::TRecordScript script_;
};

TEST_F(ClientHello, Tls12AndTls13) {
  options_.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
  options_.CipherAlgorithms = {caAES_128_GCM_SHA256, caECDHE_RSA_AES_128_GCM_SHA256};
  const std::vector<TBytes> messages = PlainHandshakeMessages(Start());
  ASSERT_EQ(messages.size(), 1u);
  const THello hello = ParseClientHello(messages[0]);
  EXPECT_EQ(hello.version, 0x0303);
  // No session is being resumed, yet the ID has 32 bytes: with TLS 1.3 on offer the client fills
  // the field so that the handshake looks like one of TLS 1.2.
  EXPECT_EQ(hello.sessionId.size(), 32u);
  // An exact match: the suites follow the order of CipherAlgorithms, with no GREASE value among
  // them.
  EXPECT_EQ(hello.suites, (std::vector<uint16_t>{0x1301, 0xC02F}));
  EXPECT_EQ(hello.compressions, TBytes{0});
  ASSERT_NE(hello.Extension(43), nullptr);
  // Extension 43 starts with one byte that counts the rest: three versions make 7 bytes, the first
  // of them 06.
  EXPECT_EQ(Hex(*hello.Extension(43)).substr(0, 2), Hex(TBytes{static_cast<uint8_t>(hello.Extension(43)->size() - 1)}));
  const TBytes& versions = *hello.Extension(43);
  std::vector<uint16_t> listed;
  for (size_t i = 1; i + 1 < versions.size(); i += 2) listed.push_back(Be16(&versions[i]));
  EXPECT_EQ(listed.front(), 0x0304);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 0x0303), 1);
  // Versions that are switched off must not appear. A GREASE entry doesn't disturb the count,
  // since the smallest one, 0x0A0A, is above 0x0303.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](uint16_t v) { return v < 0x0303; }), 0);
  const TBytes& groups = *hello.Extension(10);
  std::vector<uint16_t> codes;
  for (size_t i = 2; i < groups.size(); i += 2) codes.push_back(Be16(&groups[i]));
  ASSERT_FALSE(codes.empty());
  EXPECT_TRUE(IsGrease(codes[0]));
  // The default groups in their exact order after the GREASE value: x25519 first, then the curves
  // from secp384r1 on, then the finite-field groups from 0x0100. A change of the default order
  // shows up here.
  EXPECT_EQ(std::vector<uint16_t>(codes.begin() + 1, codes.end()),
            (std::vector<uint16_t>{0x001D, 0x0018, 0x0017, 0x0019, 0x000E, 0x000D, 0x000C, 0x000B, 0x000A, 0x0009,
                                   0x0016, 0x0100, 0x0101, 0x0102, 0x0103, 0x0104}));
  EXPECT_NE(hello.Extension(11), nullptr);
  const TBytes& shares = *hello.Extension(51);
  // A GREASE share of one byte, then the x25519 share.
  EXPECT_TRUE(IsGrease(Be16(&shares[2])));
  // After two bytes of list length, the GREASE share takes 2 + 2 + 1 = 5 bytes. The x25519 entry
  // thus starts at 7, its key length at 9 and its key at 11, and the whole has 43 bytes.
  EXPECT_EQ(Be16(&shares[7]), 0x001D);
  EXPECT_EQ(Be16(&shares[9]), 32);
  EXPECT_EQ(shares.size(), 2u + 5u + 4u + 32u);
  EXPECT_TRUE(std::any_of(hello.extensions.begin(), hello.extensions.end(),
                          [](const auto& e) { return IsGrease(e.first); }));
}

TEST_F(ClientHello, Tls10WithRsaSuitesOnly) {
  options_.Protocols = ProtocolBit(spTls1);
  options_.CipherAlgorithms = {caRSA_AES_128_CBC_SHA, caRSA_3DES_168_CBC_SHA};
  const THello hello = ParseClientHello(PlainHandshakeMessages(Start()).at(0));
  EXPECT_EQ(hello.version, 0x0301);
  // Extensions 10 and 11 concern elliptic curves and 43 the choice of TLS 1.3. An RSA suite under
  // TLS 1.0 has a use for none of them.
  EXPECT_EQ(hello.Extension(10), nullptr);
  EXPECT_EQ(hello.Extension(11), nullptr);
  EXPECT_EQ(hello.Extension(43), nullptr);
  // Without TLS 1.3 on offer, and with no session to resume, the ID stays empty.
  EXPECT_TRUE(hello.sessionId.empty());
}

TEST_F(ClientHello, NoSuiteForTheEnabledProtocols) {
  options_.Protocols = ProtocolBit(spTls12);
  // Both suites belong to TLS 1.3 alone, so with only TLS 1.2 enabled nothing is left to offer.
  options_.CipherAlgorithms = {caAES_128_GCM_SHA256, caCHACHA20_POLY1305_SHA256};
  sctest::ExpectScErrorCode([&] { Start(); }, seInvalidCipherAlgorithm);
  // The error has to come before the first byte is written; the server must not see half a
  // handshake.
  EXPECT_EQ(script_.Sent(), TBytes());
}


// ---- scripted servers ---------------------------------------------------------------------

TBytes Extension(uint16_t type, const TBytes& data) { return Concat({U16(type), U16(static_cast<uint32_t>(data.size())), data}); }

// A HelloRetryRequest has the same message type as a ServerHello, and this fixed random is what
// tells the client which of the two it got.
const TBytes kRetryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                             0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                             0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

class ScriptedServer : public ::testing::Test {
 protected:
  // Brings the client to the point where its first hello is out. Tests with several cases call
  // this again in each one, since a handshake that failed can't be carried on.
  void SetUp() override {
    options_.ConnectionEnd = ceClient;
    options_.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    // One suite for TLS 1.3, one with ECDHE and one with DHE. The scripted hellos pick among them
    // as 0x1301, 0xC02F and 0x009E.
    options_.CipherAlgorithms = {caAES_128_GCM_SHA256, caECDHE_RSA_AES_128_GCM_SHA256, caDHE_RSA_AES_128_GCM_SHA256};
    options_.ClientHelloExtensions = &client_;
    options_.ServerHelloExtensions = &server_;
    // The script sends a lone leaf and no CA is set, so the certificate check has to be off for a
    // handshake to get as far as the ServerKeyExchange.
    options_.TrustServerCertificate = true;
    options_.MinDHEKeyLength = 1024;
    record_ = std::make_unique<TRecordLayer>(&options_, &CreateHandshakeLayer<TClientHandshakeLayer>);
    script_.Attach(record_.get());
    record_->StartHandshake();
    hello_ = ParseClientHello(PlainHandshakeMessages(Sent()).at(0));
  }
  TScSSLStatus Feed(const TBytes& bytes) { return script_.Feed(bytes); }
  // Gives only what was written since the last call. SetUp has already taken the first hello, so
  // after a retry the second one stands alone.
  TBytes Sent() { return script_.Sent(); }
  void ExpectAlert(const TBytes& records, TScAlertDescription alert, TScErrorCode code) {
    script_.ExpectAlert(records, alert, code);
  }
  // Looks at the error code and, when a text is given, at the exact message, but not at alerts. An
  // exception of another type passes through and fails the test.
  void ExpectError(const TBytes& records, TScErrorCode code, const std::string& text = {}) {
    try {
      Feed(records);
      ADD_FAILURE() << "no error";
    } catch (const EScError& e) {
      EXPECT_EQ(e.ErrorCode(), code) << e.Message();
      if (!text.empty()) {
        EXPECT_EQ(e.Message(), text);
      }
    }
  }
  // A ServerHello of the version bytes with the random, this client's session id, the suite
  // and the extension block (none when empty).
  TBytes ServerHello(const TBytes& random, uint16_t suite, const TBytes& extensions, bool echoId = true) {
    // A retry must repeat the client's ID. The TLS 1.2 answers leave it empty, because there a
    // repeated ID would mean that the server resumes a session.
    const TBytes id = echoId ? hello_.sessionId : TBytes();
    // The version bytes are 3, 3 even for TLS 1.3, and the last byte is the null compression. With
    // an ID of 32 bytes the body has 2 + 32 + 1 + 32 + 2 + 1 = 70 bytes before the extensions.
    TBytes body = Concat({{3, 3}, random, {static_cast<uint8_t>(id.size())}, id, U16(suite), {0}});
    if (!extensions.empty()) body = Concat({body, U16(static_cast<uint32_t>(extensions.size())), extensions});
    return Message(2, body);
  }
  // A server names just the version it chose, 0x0304, without the length byte that the client's
  // list starts with.
  static TBytes Tls13Versions() { return Extension(43, {3, 4}); }

  TScSecurityOptions options_;
  TTLSHelloExtensions client_;
  TTLSHelloExtensions server_;
  std::unique_ptr<TRecordLayer> record_;
  sctest::TRecordScript script_;
  THello hello_;
};

TEST_F(ScriptedServer, ASecondHelloRetryRequestIsUnexpected) {
  // In a retry, extension 51 holds only the wanted group and no key; 0x0018 is secp384r1, for
  // which the first hello had no share.
  const TBytes retry = ServerHello(kRetryRandom, 0x1301, Concat({Tls13Versions(), Extension(51, U16(0x0018))}));
  Feed(Record(22, retry));
  const std::vector<TBytes> sent = PlainHandshakeMessages(Sent(), true);
  ASSERT_EQ(sent.size(), 1u) << "the second ClientHello";
  // The same bytes that were right a moment ago are now refused: one handshake allows a single
  // retry, or a server could keep the client sending hellos without end.
  ExpectAlert(Record(22, retry), adUnexpectedMessage, seUnexpectedPacketType);
}

TEST_F(ScriptedServer, TheCookieOfARetryIsEchoed) {
  // The cookie has its own length in front, 5 for these five letters. The client must send it back
  // unchanged, so the data is compared whole, length included.
  const TBytes cookie = {0, 5, 'c', 'o', 'o', 'k', 'y'};
  Feed(Record(22, ServerHello(kRetryRandom, 0x1301,
                              Concat({Tls13Versions(), Extension(51, U16(0x0018)), Extension(44, cookie)}))));
  const std::vector<TBytes> sent = PlainHandshakeMessages(Sent(), true);
  ASSERT_EQ(sent.size(), 1u);
  const THello second = ParseClientHello(sent[0]);
  ExpectRetryHello(hello_, second);
  ASSERT_NE(second.Extension(44), nullptr);
  EXPECT_EQ(*second.Extension(44), cookie);
}

TEST_F(ScriptedServer, ARetryForAGroupAlreadySharedIsIllegal) {
  // 0x001D is x25519. The first hello already has a share for it, so this retry asks for nothing
  // new.
  const TBytes retry = ServerHello(kRetryRandom, 0x1301, Concat({Tls13Versions(), Extension(51, U16(0x001D))}));
  ExpectAlert(Record(22, retry), adIllegalParameter, seVerifyKeyExAlgFailed);
}

TEST_F(ScriptedServer, ADowngradeSentinelWhileTls13WasOffered) {
  TBytes random(32, 0x42);
  const char* mark = "DOWNGRD";
  // The seven letters fill bytes 24 to 30 without the closing zero, and byte 31 is set for each
  // case: 1 marks a choice of TLS 1.2, 0 one of TLS 1.1 or below. A server able to do TLS 1.3 ends
  // its random like this when it picks less.
  std::memcpy(random.data() + 24, mark, 7);
  for (const uint8_t last : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(last));
    SetUp();
    random[31] = last;
    // Without extension 43 the hello chooses TLS 1.2, and that choice next to the mark is the
    // contradiction to be caught.
    ExpectAlert(Record(22, ServerHello(random, 0xC02F, {}, false)), adIllegalParameter, seIllegalRandomParameter);
  }
}

TEST_F(ScriptedServer, ExtensionsTheClientDidNotOffer) {
  struct Case {
    TBytes extension;
    TScErrorCode code;
    const char* text;
  };
  // Types 35 and 13 are known to the library but were not offered, as client_ is empty; 0x7777,
  // which is 30583, is not known at all. The two situations give different error codes.
  const std::vector<Case> cases = {
      {Extension(35, {}), seUnsupportedExtension, "Unsupported extension: TTLSSessionTicketExtension"},
      {Extension(13, Concat({U16(2), U16(0x0401)})), seUnsupportedExtension,
       "Unsupported extension: TTLSSignatureAlgorithmsExtension"},
      {Extension(0x7777, {}), seUnknownExtensionClass, "Unknown extension class type: 30583"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    ExpectError(Record(22, ServerHello(TBytes(32, 1), 0xC02F, c.extension, false)), c.code, c.text);
  }
}

// Up to the ServerKeyExchange of a DHE suite: ServerHello and the server's certificate.
TEST_F(ScriptedServer, DheParametersAreChecked) {
  std::unique_ptr<TScCertificate> leaf = sctest::LoadTlsCertificate("leaf-rsa");
  const TBytes der = leaf->GetRawData();
  // Message 11 is the certificate list. Both lengths have three bytes, the first of them 0 here,
  // so the certificate must stay below 64 KiB. For 1000 bytes the list length is 1003, as it
  // counts the inner length too.
  const TBytes certificate =
      Message(11, Concat({{0}, U16(static_cast<uint32_t>(der.size() + 3)), {0}, U16(static_cast<uint32_t>(der.size())), der}));
  // p: 2^1023 + 1155 (odd, 128 bytes); g = 2.
  auto prime = [](size_t bytes) {
    // The top bit is set, so 128 bytes are exactly 1024 bits and 127 bytes are 1016. The last byte
    // makes the number odd.
    TBytes p(bytes, 0);
    p[0] = 0x80;
    p[bytes - 1] = 0x83;
    return p;
  };
  auto keyExchange = [](const TBytes& p, const TBytes& ys) {
    // Message 12 is the ServerKeyExchange: p, g and Ys, each behind a length of two bytes, with g
    // as the single byte 2.
    return Message(12, Concat({U16(static_cast<uint32_t>(p.size())), p, U16(1), {2}, U16(static_cast<uint32_t>(ys.size())), ys,
                               // a signature the checks never reach
                               U16(0x0401), U16(2), {0, 0}}));
  };
  const TBytes p128 = prime(128);
  TBytes pMinus1 = p128;
  // The last byte of p is 0x83, so taking one away needs no borrow.
  pMinus1.back() -= 1;
  TBytes one(128, 0);
  one.back() = 1;
  struct Case {
    const char* name;
    TBytes p;
    TBytes ys;
    // True when the client must also send an illegal_parameter alert; otherwise only the error
    // code is checked.
    bool alert;
    TScErrorCode code;
  };
  // The first row has a Ys within range, so only the length can fail. The others keep a prime of
  // the least allowed length and put Ys on or beyond the limits: 0, 1 and p - 1 would give a
  // shared secret that hardly depends on the client's key.
  const std::vector<Case> cases = {
      {"127-byte prime", prime(127), TBytes(127, 5), false, seErrorDiffieHelmanKeyLength},
      {"Ys 0", p128, TBytes(128, 0), true, seIllegalKeyShareParameters},
      {"Ys 1", p128, one, true, seIllegalKeyShareParameters},
      {"Ys p - 1", p128, pMinus1, true, seIllegalKeyShareParameters},
      {"Ys p", p128, p128, true, seIllegalKeyShareParameters},
      {"Ys above p", p128, TBytes(128, 0xFF), true, seIllegalKeyShareParameters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Two messages in one record, which the client has to take apart. They leave it waiting for
    // the ServerKeyExchange.
    Feed(Record(22, Concat({ServerHello(TBytes(32, 1), 0x009E, {}, false), certificate})));
    const TBytes records = Record(22, keyExchange(c.p, c.ys));
    if (c.alert) {
      ExpectAlert(records, adIllegalParameter, c.code);
    } else {
      ExpectError(records, c.code);
    }
  }
}

// ---- resumption -----------------------------------------------------------------------------

TEST(ClientHandshake, Resumption) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    TScSSLProtocols protocols;
    TScSSLProtocol protocol;
  };
  const std::vector<Case> cases = {
      {"TLS 1.3 pre-shared key", {"-tls1_3"}, ProtocolBit(spTls12) | ProtocolBit(spTls13), spTls13},
      {"TLS 1.2 ticket", {"-tls1_2"}, ProtocolBit(spTls12), spTls12},
      {"TLS 1.2 session id", {"-tls1_2", "-no_ticket"}, ProtocolBit(spTls12), spTls12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("-msg");
    // One server process takes both connections, since only it has the ticket keys or the session
    // cache that the second connection depends on.
    TOpenSslServer server(ServerArgs("leaf-rsa", args));
    std::unique_ptr<TScSSLSessionInfo> session;
    {
      TTlsClient first;
      first.Options.Protocols = c.protocols;
      if (!Connect(first, server)) continue;
      // TLS 1.3 tickets come after the handshake, before the first data.
      ExchangeData(first, server, "first");
      // Shows that the flag is off in a plain handshake; otherwise the same check on the second
      // client would prove nothing.
      EXPECT_FALSE(first.Layer().Resumed);
      session = first.Session();
    }
    TTlsClient second;
    second.Options.Protocols = c.protocols;
    // Options gets a plain pointer. The session is declared before the second client and so
    // outlives it.
    second.Options.SessionInfo = session.get();
    if (!Connect(second, server)) continue;
    EXPECT_TRUE(second.Layer().Resumed);
    EXPECT_EQ(second.Layer().GetProtocol(), c.protocol);
    ExchangeData(second, server, "second");
    // The server's own word for it, so resumption is confirmed from both ends.
    EXPECT_NE(server.Output().find("Reused session-id"), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find("], fatal"), std::string::npos) << server.Output();
  }
}

// The client's chain, leaf (with its key) first, made anew for each request.
struct TFullHandshakeChain {
  int requests = 0;
  void Choose(TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
    ++requests;
    std::unique_ptr<TScCertificate> leaf = sctest::LoadTlsCertificate("client");
    leaf->GetKey()->ImportFrom(AnsiString(TTlsFiles::Get().Key("client")));
    leaf->SetName("0");
    // The list takes over the certificates, hence release; that is also why new ones are loaded
    // for each request.
    chain->Add(leaf.release());
    std::unique_ptr<TScCertificate> inter = sctest::LoadTlsCertificate("inter");
    inter->SetName("1");
    chain->Add(inter.release());
  }
};

TEST(ClientHandshake, ASessionTheServerRefusesGivesAFullHandshake) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    TScSSLProtocols protocols;
    bool sessionId;  // the first server gives a session ID, not a ticket
  };
  const std::string root = TTlsFiles::Get().Pem("root");
  // With the capital -Verify a client certificate is mandatory, so in those rows the handshake
  // fails if the client doesn't answer the request. In the retry row the offered session also has
  // to be dropped from the second hello.
  const std::vector<Case> cases = {
      {"TLS 1.3, another server", {"-tls1_3"}, ProtocolBit(spTls12) | ProtocolBit(spTls13), false},
      {"TLS 1.3, a retry", {"-tls1_3", "-groups", "P-384"}, ProtocolBit(spTls12) | ProtocolBit(spTls13), false},
      {"TLS 1.2, another server", {"-tls1_2"}, ProtocolBit(spTls12), false},
      // The full handshake of a refused session answers the server's certificate request.
      {"TLS 1.2 ticket, another server that requires a certificate",
       {"-tls1_2", "-Verify", "1", "-verifyCAfile", root}, ProtocolBit(spTls12), false},
      {"TLS 1.2 session ID, another server that requires a certificate",
       {"-tls1_2", "-Verify", "1", "-verifyCAfile", root}, ProtocolBit(spTls12), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TScSSLSessionInfo> session;
    {
      TOpenSslServer first(ServerArgs("leaf-rsa", {"-tls1_3"}));
      // Both first servers are started, and the case uses the one for its version. They last only
      // to the end of the block, while the session is kept.
      TOpenSslServer firstTls12(
          ServerArgs("leaf-rsa", c.sessionId ? std::vector<std::string>{"-tls1_2", "-no_ticket"}
                                             : std::vector<std::string>{"-tls1_2"}));
      TTlsClient client;
      client.Options.Protocols = c.protocols;
      const bool tls13 = c.args[0] == "-tls1_3";
      // Called directly and not through the helper: without a first session the case has no
      // meaning, so a failure here ends the test.
      client.Connect(tls13 ? first.Port() : firstTls12.Port());
      ExchangeData(client, tls13 ? first : firstTls12, "first");
      session = client.Session();
    }
    // A new process has ticket keys of its own and an empty cache, so it can't make use of the
    // ticket or the session ID.
    TOpenSslServer server(ServerArgs("leaf-rsa", c.args));
    TTlsClient client;
    client.Options.Protocols = c.protocols;
    client.Options.SessionInfo = session.get();
    TFullHandshakeChain chain;
    client.Options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TFullHandshakeChain::Choose>(&chain);
    if (!Connect(client, server)) continue;
    EXPECT_FALSE(client.Layer().Resumed);
    ExchangeData(client, server, "full");
  }
}

// ---- post-handshake messages ----------------------------------------------------------------

TEST(ClientHandshake, KeyUpdatesAreAnsweredAndDataGoesOn) {
  TOpenSslServer server(ServerArgs("leaf-rsa", {"-tls1_3", "-msg"}));
  TTlsClient client;
  if (!Connect(client, server)) return;
  ExchangeData(client, server, "before");
  // The arrows to the left mark a message that s_server received. Five bytes are the header of
  // four and the single byte of a KeyUpdate.
  const std::string answer = "<<< TLS 1.3, Handshake [length 0005], KeyUpdate";
  // "k": the server's keys change; the client reads on with the new ones.
  server.Send("k\n");
  ExchangeData(client, server, "after-k");
  EXPECT_EQ(server.Output().find(answer), std::string::npos) << "no update was requested";
  // "K": the client answers with its own KeyUpdate and writes with new keys.
  server.Send("K\n");
  ExchangeData(client, server, "after-K");
  // In the exchange before, the client writes first and meets the server's KeyUpdate only while
  // reading. This line is then the first under its new keys, and once the server has shown it, the
  // client's KeyUpdate has been printed as well.
  ExchangeData(client, server, "after-K-again");
  EXPECT_NE(server.Output().find(answer), std::string::npos) << server.Output();
  EXPECT_EQ(server.Output().find("], fatal"), std::string::npos) << server.Output();
}

TEST(ClientHandshake, RenegotiationOnlyWhenSecure) {
  for (const bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "without renegotiation_info");
    std::vector<std::string> args = {"-tls1_2", "-msg"};
    // The flag lets s_server renegotiate with a client that doesn't support the secure form.
    // Without it the server could refuse by itself, and the client's own refusal would go
    // untested.
    if (!secure) args.push_back("-legacy_renegotiation");
    TOpenSslServer server(ServerArgs("leaf-rsa", args));
    TTlsClient client;
    if (!secure) client.Client.RemoveClass(TTLSRenegotiationIndicationExtension::StaticClass());
    if (!Connect(client, server)) continue;
    ExchangeData(client, server, "before");
    // "r" typed into s_server starts a renegotiation; TLS 1.3 has none, hence the limit to TLS
    // 1.2.
    server.Send("r\n");
    if (secure) {
      // The HelloRequest is answered by a new handshake; data goes on after it.
      ExchangeData(client, server, "after");
      EXPECT_FALSE(client.Layer().Handshaking);
      EXPECT_EQ(server.Output().find("], fatal"), std::string::npos) << server.Output();
    } else {
      // The text never comes. Reading is only what makes the client meet the HelloRequest and
      // raise the error.
      sctest::ExpectScErrorCode([&] { client.ReadUntil("never"); }, seRenegotiationDenied);
    }
  }
}

TEST(ClientHandshake, PostHandshakeCertificateRequest) {
  // The lower-case -verify asks for a certificate during the handshake without insisting on one.
  TOpenSslServer server(ServerArgs("leaf-rsa", {"-tls1_3", "-verify", "1", "-verifyCAfile",
                                                 TTlsFiles::Get().Pem("root"), "-msg"}));
  TTlsClient client;
  // Must be offered before Connect: a server may ask for a certificate after the handshake only if
  // the hello carried this extension.
  client.Client.FindOrCreate<TTLSPostHandshakeAuthExtension>();
  // The client's chain, leaf (with its key) first, made anew for each request.
  struct TChooser {
    int requests = 0;
    void Choose(TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
      ++requests;
      std::unique_ptr<TScCertificate> leaf = sctest::LoadTlsCertificate("client");
      leaf->GetKey()->ImportFrom(AnsiString(TTlsFiles::Get().Key("client")));
      leaf->SetName("0");
      chain->Add(leaf.release());
      std::unique_ptr<TScCertificate> inter = sctest::LoadTlsCertificate("inter");
      inter->SetName("1");
      chain->Add(inter.release());
    }
  } chooser;
  client.Options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TChooser::Choose>(&chooser);
  if (!Connect(client, server)) return;
  ExchangeData(client, server, "before");
  // The handshake asked for the certificate; "c" asks again after it.
  EXPECT_EQ(chooser.requests, 1);
  const std::string received = "<<< TLS 1.3, Handshake";
  // The handshake has already printed a Certificate, a CertificateVerify and a Finished. Searching
  // only what comes after this point keeps them from passing for the second answer.
  const size_t before = server.Output().size();
  server.Send("c\n");
  ExchangeData(client, server, "after");
  // As with the key updates, the client sees the request while it reads in the first exchange, so
  // the server is sure to have printed the answer only after a second one.
  ExchangeData(client, server, "after-again");
  EXPECT_EQ(chooser.requests, 2);
  const std::string out = server.Output();
  const std::string tail = out.substr(before);
  // The line break after Certificate keeps CertificateVerify from matching the first entry.
  for (const char* type : {"], Certificate\n", "], CertificateVerify", "], Finished"}) {
    EXPECT_NE(tail.find(received + " [length " ), std::string::npos);
    EXPECT_NE(tail.find(type), std::string::npos) << type << "\n" << tail;
  }
  EXPECT_EQ(out.find("], fatal"), std::string::npos) << out;
}

}  // namespace
}  // namespace kestro

// The server handshake layer against openssl s_client on the loopback, and against scripted
// clients that replay real ClientHellos (made by Python's ssl module) with one field changed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ScHandshakeTestLayer.h"
#include "ScLibraryPair.h"
#include "ScServerHandshakeTestUtils.h"
#include "ScTlsFixtures.h"
#include "ScTlsTestUtils.h"
#include "secure/pki/ScCertificateNames.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {
namespace {

using sctest::CaptureClientHello;
using sctest::FromHex;
using sctest::HandshakeMessage;
using sctest::HandshakeRecord;
using sctest::Hex;
using sctest::StartSClient;
using sctest::TClientHello;
using sctest::TLoopbackServer;
using sctest::TScriptedServer;
using sctest::TServerSetup;
using sctest::TTlsFiles;

// Wire codes of the extensions the rows change.
constexpr uint16_t kExtSupportedGroups = 10;
constexpr uint16_t kExtSignatureAlgorithms = 13;
constexpr uint16_t kExtExtendedMasterSecret = 23;
constexpr uint16_t kExtSessionTicket = 35;
constexpr uint16_t kExtPreSharedKey = 41;
constexpr uint16_t kExtKeyShare = 51;

// Alert codes.
constexpr int kHandshakeFailure = 40;
constexpr int kBadCertificate = 42;
constexpr int kIllegalParameter = 47;
constexpr int kDecodeError = 50;
constexpr int kMissingExtension = 109;

constexpr TScSSLProtocols kAllTls =
    ProtocolBit(spTls1) | ProtocolBit(spTls11) | ProtocolBit(spTls12) | ProtocolBit(spTls13);

void UseCertificate(TServerSetup& setup, const std::string& name) {
  const TTlsFiles& files = TTlsFiles::Get();
  setup.SetCertificate(files.Pem(name), files.Key(name), {files.Pem("inter")});
}

// The body bytes of every message of the name that s_client's -msg shows as received
// ("<<< ..., Handshake [length ...], NAME"), in order.
std::vector<TBytes> ReceivedMessages(const std::string& output, const std::string& name) {
  std::vector<TBytes> messages;
  std::istringstream lines(output);
  std::string line;
  bool collecting = false;
  while (std::getline(lines, line)) {
    if (line.rfind("<<< ", 0) == 0 || line.rfind(">>> ", 0) == 0) {
      collecting = line.rfind("<<< ", 0) == 0 && line.size() >= name.size() &&
                   line.compare(line.size() - name.size(), name.size(), name) == 0 &&
                   line.find("Handshake") != std::string::npos;
      if (collecting) messages.emplace_back();
      continue;
    }
    if (!collecting) continue;
    if (line.rfind("    ", 0) != 0) {
      collecting = false;
      continue;
    }
    std::istringstream hex(line);
    std::string byte;
    while (hex >> byte) messages.back().push_back(static_cast<uint8_t>(std::stoi(byte, nullptr, 16)));
  }
  return messages;
}

// Whether s_client's -msg output shows an alert other than the closing close_notify.
bool HasFailureAlert(const std::string& output) {
  static const std::regex alert("Alert \\[length [0-9a-f]+\\], (fatal|warning) ([a-z_ ]+)");
  for (std::sregex_iterator it(output.begin(), output.end(), alert), end; it != end; ++it) {
    if ((*it)[2].str() != "close_notify") return true;
  }
  return false;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The protocol ("TLSv1.3") and the suite s_client reports: its session summary (TLS 1.2
// and older), else its "New, TLSv1.3, Cipher is ..." line (whose version for the older
// protocols is the suite's, not the connection's).
std::pair<std::string, std::string> Negotiated(const std::string& output) {
  std::smatch protocol, suite, line;
  if (std::regex_search(output, protocol, std::regex("Protocol *: (\\S+)")) &&
      std::regex_search(output, suite, std::regex("Cipher *: (\\S+)"))) {
    return {protocol[1].str(), suite[1].str()};
  }
  if (std::regex_search(output, line, std::regex("(New|Reused), (\\S+), Cipher is (\\S+)"))) {
    return {line[2].str(), line[3].str()};
  }
  return {};
}

// One s_client connection to a new server of the setup: the handshake, "ping" to the
// server and its echo back. Answers s_client's output.
std::string RunSClient(TServerSetup& setup, const std::vector<std::string>& args) {
  TLoopbackServer server(setup);
  auto client = StartSClient(server.Port(), args);
  std::string output;
  if (client->WaitFor("Cipher is", 15000) && !client->WaitFor("Cipher is (NONE)", 0)) {
    client->Send("ping\n");
    EXPECT_TRUE(client->WaitFor("echo:ping", 10000)) << client->Output() << "\nserver: " << server.Error();
  }
  client->Stop();
  server.WaitDone(5000);
  output = client->Output();
  EXPECT_EQ(server.Error(), "") << output;
  return output;
}

// =====================================================================================
// openssl s_client
// =====================================================================================

TEST(TServerHandshakeLayer, SClientHandshakesWithEachVersionAndCertificate) {
  struct TRow {
    std::vector<std::string> args;
    const char* certificate;
    const char* protocol;
  } rows[] = {
      {{"-tls1_3"}, "leaf-rsa", "TLSv1.3"},
      {{"-tls1_3"}, "leaf-ec", "TLSv1.3"},
      {{"-tls1_3"}, "leaf-ed25519", "TLSv1.3"},
      {{"-tls1_2"}, "leaf-rsa", "TLSv1.2"},
      {{"-tls1_2"}, "leaf-ec", "TLSv1.2"},
      {{"-tls1_2"}, "leaf-ed25519", "TLSv1.2"},
      {{"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, "leaf-rsa", "TLSv1"},
      {{"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, "leaf-ec", "TLSv1"},
  };
  sctest::TPeerSkips skips;
  for (const TRow& row : rows) {
    const std::string name = std::string(row.certificate) + " " + row.args[0];
    SCOPED_TRACE(name);
    const std::string lacks = std::string(row.certificate) == "leaf-ed25519"
                                  ? sctest::TOpenSslCapabilities::LacksSignatureScheme("ed25519", row.certificate,
                                                                                       row.args[0])
                              : row.args[0] == "-tls1" ? sctest::TOpenSslCapabilities::LacksVersion(row.args[0])
                                                       : std::string();
    if (!skips.PeerTakes(name, lacks)) {
      // The version and certificate against the library's own client instead.
      const TScSSLProtocol protocol = row.args[0] == "-tls1_3" ? spTls13 : row.args[0] == "-tls1_2" ? spTls12 : spTls1;
      const sctest::TPairRun run = sctest::RunLibraryPair(ProtocolBit(protocol), nullptr, nullptr, row.certificate);
      EXPECT_EQ(run.clientError, "") << run.serverError;
      EXPECT_EQ(run.protocol, protocol);
      EXPECT_EQ(run.atServer, "hello");
      continue;
    }
    TServerSetup setup;
    setup.Options.Protocols = kAllTls;
    UseCertificate(setup, row.certificate);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"-CAfile", TTlsFiles::Get().Pem("root"), "-verify_return_error"});
    TLoopbackServer server(setup);
    auto client = StartSClient(server.Port(), args);
    ASSERT_TRUE(client->WaitFor("Cipher is", 15000)) << client->Output() << "\nserver: " << server.Error();
    client->Send("ping\n");
    EXPECT_TRUE(client->WaitFor("echo:ping", 10000)) << client->Output() << "\nserver: " << server.Error();
    client->Stop();
    EXPECT_TRUE(server.WaitDone(5000));
    const std::string output = client->Output();
    EXPECT_EQ(Negotiated(output).first, row.protocol) << output;
    EXPECT_FALSE(HasFailureAlert(output)) << output;
    EXPECT_NE(output.find("Verify return code: 0 (ok)"), std::string::npos) << output;
    EXPECT_EQ(server.Received(), "ping\n");
    EXPECT_EQ(server.Error(), "");
  }
  skips.Report();
}

TEST(TServerHandshakeLayer, VersionSuiteAndGroupChoices) {
  struct TRow {
    TScSSLProtocols protocols;
    std::vector<std::string> args;
    const char* protocol;
    const char* suite;  // empty: any
    const char* temporaryKey;
  } rows[] = {
      // The highest version both have; the client's suite order wins.
      {ProtocolBit(spTls12) | ProtocolBit(spTls13), {"-groups", "X25519:P-256"}, "TLSv1.3", "", "X25519"},
      {kAllTls, {"-ciphersuites", "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256"}, "TLSv1.3", "TLS_AES_256_GCM_SHA384",
       ""},
      {kAllTls, {"-ciphersuites", "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384"}, "TLSv1.3", "TLS_AES_128_GCM_SHA256",
       ""},
      {kAllTls, {"-tls1_2", "-cipher", "AES256-SHA:ECDHE-RSA-AES128-GCM-SHA256"}, "TLSv1.2", "AES256-SHA", ""},
      // TLS 1.2 ECDHE: the client's first curve, x25519 when it lists none.
      {kAllTls, {"-tls1_2", "-groups", "P-384:X25519"}, "TLSv1.2", "", "ECDH, secp384r1"},
      {kAllTls, {"-tls1_2", "-groups", "P-521:P-256"}, "TLSv1.2", "", "ECDH, secp521r1"},
      {kAllTls, {"-tls1_2", "-groups", "X25519:P-256"}, "TLSv1.2", "", "X25519"},
      // DHE: the first finite-field group, ffdhe2048 when none is listed.
      {kAllTls, {"-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, "TLSv1.2", "DHE-RSA-AES128-GCM-SHA256",
       "DH, 2048 bits"},
  };
  sctest::TPeerSkips skips;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.args.empty() ? std::string("default") : row.args.back());
    if (std::string(row.suite).rfind("DHE-", 0) == 0 &&
        !skips.PeerTakes(row.suite, sctest::TOpenSslCapabilities::LacksSuite(row.suite))) {
      // The server's DHE handshake against the library's own client instead.
      const sctest::TPairRun run = sctest::RunLibraryPair(ProtocolBit(spTls12), nullptr, [](TScSecurityOptions& o) {
        o.CipherAlgorithms = {caDHE_RSA_AES_128_GCM_SHA256};
      });
      EXPECT_EQ(run.clientError, "") << run.serverError;
      EXPECT_EQ(run.protocol, spTls12);
      EXPECT_EQ(run.suite, caDHE_RSA_AES_128_GCM_SHA256);
      EXPECT_EQ(run.atServer, "hello");
      continue;
    }
    TServerSetup setup;
    setup.Options.Protocols = row.protocols;
    UseCertificate(setup, "leaf-rsa");
    const std::string output = RunSClient(setup, row.args);
    const auto negotiated = Negotiated(output);
    EXPECT_EQ(negotiated.first, row.protocol) << output;
    if (*row.suite != 0) {
      EXPECT_EQ(negotiated.second, row.suite) << output;
    }
    if (*row.temporaryKey != 0) {
      EXPECT_NE(output.find(std::string("Server Temp Key: ") + row.temporaryKey), std::string::npos) << output;
    }
  }
  skips.Report();
}

TEST(TServerHandshakeLayer, DowngradeSentinelInTheServerRandom) {
  const std::string tls12 = "444f574e47524401";
  const std::string tls11 = "444f574e47524400";
  struct TRow {
    TScSSLProtocols protocols;
    std::vector<std::string> args;
    std::string lastRandomBytes;  // empty: no sentinel
  } rows[] = {
      {ProtocolBit(spTls12) | ProtocolBit(spTls13), {"-tls1_2"}, tls12},
      {kAllTls, {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, tls11},
      {ProtocolBit(spTls1) | ProtocolBit(spTls12), {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, tls11},
      // Only TLS 1.2 here: a client that could do TLS 1.3 sees no sentinel and goes on.
      {ProtocolBit(spTls12), {}, ""},
      {ProtocolBit(spTls1) | ProtocolBit(spTls11), {"-cipher", "DEFAULT:@SECLEVEL=0"}, ""},
  };
  sctest::TPeerSkips skips;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.args.empty() ? std::string("default") : row.args[0]);
    if (!row.args.empty() && (row.args[0] == "-tls1" || row.args[0] == "-tls1_1") &&
        !skips.PeerTakes(row.args[0], sctest::TOpenSslCapabilities::LacksVersion(row.args[0]))) {
      // The older version's handshake against the library's own client instead.
      const TScSSLProtocol protocol = row.args[0] == "-tls1" ? spTls1 : spTls11;
      const sctest::TPairRun run = sctest::RunLibraryPair(ProtocolBit(protocol));
      EXPECT_EQ(run.clientError, "") << run.serverError;
      EXPECT_EQ(run.protocol, protocol);
      continue;
    }
    TServerSetup setup;
    setup.Options.Protocols = row.protocols;
    UseCertificate(setup, "leaf-rsa");
    const std::string output = RunSClient(setup, row.args);
    const std::vector<TBytes> hellos = ReceivedMessages(output, "ServerHello");
    ASSERT_EQ(hellos.size(), 1u) << output;
    ASSERT_GE(hellos[0].size(), 38u);
    const std::string last8 = Hex(TBytes(hellos[0].begin() + 30, hellos[0].begin() + 38));
    if (row.lastRandomBytes.empty()) {
      EXPECT_NE(last8, tls12);
      EXPECT_NE(last8, tls11);
    } else {
      EXPECT_EQ(last8, row.lastRandomBytes);
    }
  }
  skips.Report();
}

// The extension codes of a ServerHello body (type, length, version, random, session id,
// suite, compression, extensions).
std::vector<uint16_t> ServerHelloExtensionCodes(const TBytes& message) {
  std::vector<uint16_t> codes;
  size_t at = 4 + 2 + 32;
  at += 1 + message.at(at);
  at += 3;
  if (at + 2 > message.size()) return codes;
  const size_t end = at + 2 + ((message[at] << 8) | message[at + 1]);
  for (at += 2; at + 4 <= end && at + 4 <= message.size();) {
    codes.push_back(static_cast<uint16_t>((message[at] << 8) | message[at + 1]));
    at += 4 + ((message[at + 2] << 8) | message[at + 3]);
  }
  return codes;
}

bool IsHelloRetryRequest(const TBytes& serverHello) {
  return Hex(TBytes(serverHello.begin() + 6, serverHello.begin() + 38)) == Hex(TBytes(HelloRetryRequestRandom.begin(), HelloRetryRequestRandom.end()));
}

TEST(TServerHandshakeLayer, HelloRetryRequestForAGroupTheServerTakes) {
  std::string lacks = sctest::TOpenSslCapabilities::LacksGroup("P-384");
  if (lacks.empty()) lacks = sctest::TOpenSslCapabilities::LacksGroup("X25519");
  if (!lacks.empty()) {
    // The server's retry against the library's own client, whose first share (x25519) the
    // server does not take.
    const sctest::TPairRun run = sctest::RunLibraryPair(
        ProtocolBit(spTls13),
        [](TScSecurityOptions& options) {
          options.NamedGroups = TScSecurityOptions::DefaultNamedGroups & ~NamedGroupBit(kex_x25519);
        },
        nullptr, "leaf-ec");
    EXPECT_EQ(run.clientError, "") << run.serverError;
    EXPECT_EQ(run.atClient, "world");
    GTEST_SKIP() << lacks;
  }
  TServerSetup setup;
  UseCertificate(setup, "leaf-ec");
  setup.Options.NamedGroups = TScSecurityOptions::DefaultNamedGroups & ~NamedGroupBit(kex_secp384r1);
  setup.Options.NewSessionTicketCount = 1;
  sctest::TTempDir dir;
  const std::string session = dir.File("session.pem");

  std::string output = RunSClient(setup, {"-groups", "P-384:X25519", "-sess_out", session});
  std::vector<TBytes> hellos = ReceivedMessages(output, "ServerHello");
  ASSERT_EQ(hellos.size(), 2u) << output;
  EXPECT_TRUE(IsHelloRetryRequest(hellos[0]));
  EXPECT_FALSE(IsHelloRetryRequest(hellos[1]));
  EXPECT_NE(output.find("Server Temp Key: X25519"), std::string::npos) << output;
  EXPECT_EQ(Negotiated(output).first, "TLSv1.3");

  // With a session offered the retry still carries no pre_shared_key, and the handshake
  // goes on in full.
  output = RunSClient(setup, {"-groups", "P-384:X25519", "-sess_in", session});
  hellos = ReceivedMessages(output, "ServerHello");
  ASSERT_EQ(hellos.size(), 2u) << output;
  EXPECT_TRUE(IsHelloRetryRequest(hellos[0]));
  for (const TBytes& hello : hellos) {
    const std::vector<uint16_t> codes = ServerHelloExtensionCodes(hello);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kExtPreSharedKey), 0);
  }
  EXPECT_NE(output.find("New, TLSv1.3"), std::string::npos) << output;

  // Without the retry the session resumes.
  output = RunSClient(setup, {"-groups", "X25519:P-256", "-sess_in", session});
  EXPECT_NE(output.find("Reused, TLSv1.3"), std::string::npos) << output;
}

TEST(TServerHandshakeLayer, SessionTickets) {
  sctest::TTempDir dir;
  const std::string session = dir.File("session.pem");
  {
    TServerSetup setup;
    UseCertificate(setup, "leaf-rsa");
    setup.Options.NewSessionTicketCount = 2;
    std::string output = RunSClient(setup, {"-sess_out", session});
    EXPECT_EQ(ReceivedMessages(output, "NewSessionTicket").size(), 2u) << output;
    output = RunSClient(setup, {"-sess_in", session});
    EXPECT_NE(output.find("Reused, TLSv1.3"), std::string::npos) << output;
  }
  {
    TServerSetup setup;
    UseCertificate(setup, "leaf-rsa");
    setup.Options.NewSessionTicketCount = 1;
    std::string output = RunSClient(setup, {"-tls1_2", "-sess_out", session});
    EXPECT_EQ(ReceivedMessages(output, "NewSessionTicket").size(), 1u) << output;
    output = RunSClient(setup, {"-tls1_2", "-sess_in", session});
    EXPECT_NE(output.find("Reused, TLSv1.2"), std::string::npos) << output;
    EXPECT_EQ(ReceivedMessages(output, "Certificate").size(), 0u) << output;
  }
}

// =====================================================================================
// Client certificates
// =====================================================================================

struct TClientCertificateSetup : TServerSetup {
  TClientCertificateSetup() {
    UseCertificate(*this, "leaf-rsa");
    Options.RequestClientCertificate = true;
    Root = sctest::LoadTlsCertificate("root");
    Intermediate = sctest::LoadTlsCertificate("inter");
    Options.CACertificate = Root.get();
    auto name = std::make_unique<TScDistinguishedName>();
    name->Assign(&Intermediate->GetSubjectName());
    Authorities.Add(std::move(name));
    Options.CertificateAuthorities = &Authorities;
  }
  std::unique_ptr<TScCertificate> Root, Intermediate;
  TScDistinguishedNameList Authorities;
};

// A clientAuth-less certificate of the test CA whose extended key usage is critical.
std::string MakeServerAuthOnlyCertificate(const sctest::TTempDir& dir) {
  const TTlsFiles& files = TTlsFiles::Get();
  const std::string conf = dir.File("eku.cnf");
  const std::string text =
      "[ v3 ]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
      "extendedKeyUsage = critical,serverAuth\n";
  sctest::WriteFile(conf, TBytes(text.begin(), text.end()));
  const std::string name = dir.File("eku-server");
  sctest::RunOk("openssl req -new -key " + files.Key("client") + " -subj /CN=ServerAuthOnly -out " + name +
                ".csr 2>&1");
  sctest::RunOk("openssl x509 -req -in " + name + ".csr -CA " + files.Pem("inter") + " -CAkey " + files.Key("inter") +
                " -set_serial 0x4711 -days 5 -sha256 -extfile " + conf + " -extensions v3 -out " + name + ".pem 2>&1");
  return name + ".pem";
}

TEST(TServerHandshakeLayer, ClientCertificates) {
  const TTlsFiles& files = TTlsFiles::Get();
  sctest::TTempDir dir;
  const std::string serverAuthOnly = MakeServerAuthOnlyCertificate(dir);
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    {
      // A clientAuth certificate of the CA is taken whatever name the client sent; the
      // request names the authorities; both CertificateVerify forms are checked.
      TClientCertificateSetup setup;
      TLoopbackServer server(setup);
      auto client = StartSClient(server.Port(), {version, "-cert", files.Pem("client"), "-key", files.Key("client"),
                                                 "-cert_chain", files.Pem("inter"), "-servername", "other.test"});
      ASSERT_TRUE(client->WaitFor("Cipher is", 15000)) << client->Output() << server.Error();
      client->Send("ping\n");
      EXPECT_TRUE(client->WaitFor("echo:ping", 10000)) << client->Output() << server.Error();
      client->Stop();
      server.WaitDone(5000);
      EXPECT_TRUE(server.PeerCertificateSeen());
      EXPECT_EQ(server.Error(), "");
      // TLS 1.3 sends no names (its request carries signature_algorithms alone).
      const std::string names = std::string(version) == "-tls1_2"
                                    ? "Acceptable client certificate CA names\nCN = Kestro Test Intermediate"
                                    : "No client certificate CA names sent";
      EXPECT_NE(client->Output().find(names), std::string::npos) << client->Output();
    }
    {
      // A critical extended key usage without clientAuth.
      TClientCertificateSetup setup;
      TLoopbackServer server(setup);
      auto client = StartSClient(server.Port(), {version, "-cert", serverAuthOnly, "-key", files.Key("client"),
                                                 "-cert_chain", files.Pem("inter")});
      server.WaitDone(15000);
      client->WaitForEnd(5000);
      EXPECT_EQ(server.ErrorCode(), seCertKeyUsageNotValid) << server.Error();
      EXPECT_NE(client->Output().find("bad_certificate"), std::string::npos) << client->Output();
    }
    {
      // No certificate and no validation callback: the handshake goes on.
      TClientCertificateSetup setup;
      const std::string output = RunSClient(setup, {version});
      EXPECT_NE(Negotiated(output).first, "") << output;
    }
    {
      // No certificate, and a callback that finds fault with that.
      TClientCertificateSetup setup;
      setup.Options.OnRemoteCertificateValidation = TScRemoteCertificateValidationEvent(
          [](void*, TObject*, TScCertificate*, TScCertificateList*, TScCertificateStatusSet& status) {
            status.Include(TScCertificateStatus::csOtherError);
          },
          nullptr);
      TLoopbackServer server(setup);
      auto client = StartSClient(server.Port(), {version});
      server.WaitDone(15000);
      client->WaitForEnd(5000);
      EXPECT_EQ(server.ErrorCode(), seCertificateNotValid) << server.Error();
      EXPECT_NE(client->Output().find("bad_certificate"), std::string::npos) << client->Output();
    }
  }
}

// =====================================================================================
// After the handshake
// =====================================================================================

TEST(TServerHandshakeLayer, RenegotiationAndKeyUpdates) {
  {
    // Without AcceptRenegotiation the second ClientHello gets no answer.
    TServerSetup setup;
    UseCertificate(setup, "leaf-rsa");
    TLoopbackServer server(setup);
    auto client = StartSClient(server.Port(), {"-tls1_2"});
    ASSERT_TRUE(client->WaitFor("Cipher is", 15000)) << client->Output();
    client->Send("R\n");
    ASSERT_TRUE(client->WaitFor("RENEGOTIATING", 5000)) << client->Output();
    usleep(500000);
    client->Stop();
    server.WaitDone(5000);
    EXPECT_EQ(ReceivedMessages(client->Output(), "ServerHello").size(), 1u) << client->Output();
    EXPECT_EQ(Count(client->Output(), ", ClientHello"), 2u) << client->Output();
  }
  {
    // With it, s_client's "R" renegotiates, and Renegotiate sends a HelloRequest that the
    // client answers with a new handshake.
    TServerSetup setup;
    UseCertificate(setup, "leaf-rsa");
    setup.Options.AcceptRenegotiation = true;
    TLoopbackServer server(setup);
    auto client = StartSClient(server.Port(), {"-tls1_2"});
    ASSERT_TRUE(client->WaitFor("Cipher is", 15000)) << client->Output();
    // s_client takes a command only as a line of its own.
    const std::string finished = "Handshake [length 0010], Finished";
    client->Send("R\n");
    ASSERT_TRUE(client->WaitForCount(finished, 4)) << client->Output() << server.Error();
    client->Send("ping\n");
    EXPECT_TRUE(client->WaitFor("echo:ping", 10000)) << client->Output() << server.Error();
    EXPECT_EQ(ReceivedMessages(client->Output(), "ServerHello").size(), 2u) << client->Output();
    server.Post([](TSecureController& c) { c.Renegotiate(); });
    EXPECT_TRUE(client->WaitFor("HelloRequest", 10000)) << client->Output();
    EXPECT_TRUE(client->WaitForCount(finished, 6)) << client->Output() << server.Error();
    client->Send("again\n");
    EXPECT_TRUE(client->WaitFor("echo:again", 10000)) << client->Output() << server.Error();
    EXPECT_EQ(ReceivedMessages(client->Output(), "ServerHello").size(), 3u) << client->Output();
    client->Stop();
    server.WaitDone(5000);
    EXPECT_EQ(server.Error(), "");
  }
  {
    // TLS 1.3: "k" updates the client's keys, "K" asks the server for an update too.
    TServerSetup setup;
    UseCertificate(setup, "leaf-ec");
    TLoopbackServer server(setup);
    auto client = StartSClient(server.Port(), {"-tls1_3"});
    ASSERT_TRUE(client->WaitFor("Cipher is", 15000)) << client->Output();
    client->Send("k\n");
    ASSERT_TRUE(client->WaitFor("KEYUPDATE", 5000)) << client->Output();
    usleep(200000);
    client->Send("one\n");
    EXPECT_TRUE(client->WaitFor("echo:one", 10000)) << client->Output() << server.Error();
    EXPECT_EQ(ReceivedMessages(client->Output(), "KeyUpdate").size(), 0u) << client->Output();
    client->Send("K\n");
    ASSERT_TRUE(client->WaitForCount("KEYUPDATE", 2, 5000)) << client->Output();
    usleep(200000);
    client->Send("two\n");
    EXPECT_TRUE(client->WaitFor("echo:two", 10000)) << client->Output() << server.Error();
    EXPECT_EQ(ReceivedMessages(client->Output(), "KeyUpdate").size(), 1u) << client->Output();
    client->Stop();
    server.WaitDone(5000);
    EXPECT_EQ(server.Error(), "");
  }
}

TEST(TServerHandshakeLayer, ClientHelloCallbackRejects) {
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  setup.Options.OnClientHello =
      TScClientHelloEvent([](void*, TObject*, THandshakeLayer*, bool& refuse) { refuse = true; }, nullptr);
  TLoopbackServer server(setup);
  auto client = StartSClient(server.Port(), {});
  server.WaitDone(15000);
  client->WaitForEnd(5000);
  EXPECT_EQ(server.ErrorCode(), seSSLNegotiationCommandFailed) << server.Error();
  EXPECT_NE(client->Output().find("handshake failure"), std::string::npos) << client->Output();
}

// =====================================================================================
// Scripted clients
// =====================================================================================

// A server of the setup answers the ClientHello; answers the scripted server's result.
struct TOneHello {
  std::string error;
  TScErrorCode code;
  bool alerted;
  int alert;
  std::vector<int> types;
};

TOneHello SendHello(TServerSetup& setup, const TBytes& record) {
  TScriptedServer server(setup);
  TOneHello result;
  result.error = server.Run({[&](const TBytes&) { return record; }});
  result.code = server.ErrorCode();
  result.alerted = server.AlertError();
  result.alert = server.AlertCode();
  result.types = server.PlainHandshakeTypes();
  return result;
}

TEST(TServerHandshakeLayer, MalformedClientHellos) {
  const TBytes tls13 = CaptureClientHello("TLSv1_3");
  struct TRow {
    const char* name;
    std::function<void(TClientHello&)> change;
    int alert;  // -1: none
    TScErrorCode code;
  } rows[] = {
      {"no signature_algorithms", [](TClientHello& h) { h.Remove(kExtSignatureAlgorithms); }, kMissingExtension,
       seMissingExtension},
      {"no key_share",
       [](TClientHello& h) { h.Remove(kExtKeyShare); }, kMissingExtension, seMissingExtension},
      {"pre_shared_key not last",
       [](TClientHello& h) {
         // One identity (ticket 01 02, age 0) and one 32-byte binder.
         TBytes psk = FromHex("0008" "0002" "0102" "00000000" "0021" "20" + std::string(64, '0'));
         h.Extensions.insert(h.Extensions.begin(), {kExtPreSharedKey, psk});
       },
       kIllegalParameter, seInvalidMessage},
      {"empty suite list", [](TClientHello& h) { h.Suites.clear(); }, kDecodeError, seInvalidMessage},
      {"no compression method", [](TClientHello& h) { h.Compression.clear(); }, kDecodeError, seInvalidMessage},
      {"four compression methods", [](TClientHello& h) { h.Compression = {0, 0, 0, 0}; }, kDecodeError,
       seInvalidMessage},
      {"session id of 33 bytes", [](TClientHello& h) { h.SessionId = TBytes(33, 7); }, kDecodeError,
       seInvalidMessage},
      {"no common suite", [](TClientHello& h) { h.Suites = {0x1304, 0x1305}; }, kHandshakeFailure,
       seVerifyEncAlgFailed},
      {"no common version",
       [](TClientHello& h) {
         h.Remove(43);
         h.Minor = 1;
       },
       -1, seNotAgreeOnProtocol},
      {"a version below SSL 3.0", [](TClientHello& h) { h.Major = 2; }, 70, seNotAgreeOnProtocol},
      {"an extension twice",
       [](TClientHello& h) { h.Extensions.push_back(*h.Find(kExtSupportedGroups)); }, kIllegalParameter,
       seExtensionClassDuplicated},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TServerSetup setup;
    UseCertificate(setup, "leaf-rsa");
    TClientHello hello = TClientHello::Parse(tls13);
    row.change(hello);
    const TOneHello result = SendHello(setup, hello.Record());
    EXPECT_EQ(result.code, row.code) << result.error;
    EXPECT_EQ(result.alert, row.alert);
    EXPECT_EQ(result.alerted, row.alert >= 0);
  }
  // The unchanged hello is answered with a ServerHello.
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  const TOneHello result = SendHello(setup, TClientHello::Parse(tls13).Record());
  ASSERT_FALSE(result.types.empty()) << result.error;
  EXPECT_EQ(result.types[0], 2);
}

TEST(TServerHandshakeLayer, SecondClientHelloWithoutAnAcceptableShare) {
  // The captured hello's only share is x25519; the server takes secp256r1 only.
  const TBytes record = TClientHello::Parse(CaptureClientHello("TLSv1_3")).Record();
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  setup.Options.NamedGroups = NamedGroupBit(kex_secp256r1);
  TScriptedServer server(setup);
  server.Run({[&](const TBytes&) { return record; }, [&](const TBytes&) { return record; }});
  EXPECT_EQ(server.ErrorCode(), seVerifyKeyExAlgFailed);
  EXPECT_EQ(server.AlertCode(), kIllegalParameter);
  const TBytes retry = sctest::FindHandshakeBody(server.Records(), 2);
  ASSERT_GE(retry.size(), 34u);
  EXPECT_EQ(Hex(TBytes(retry.begin() + 2, retry.begin() + 34)),
            Hex(TBytes(HelloRetryRequestRandom.begin(), HelloRetryRequestRandom.end())));
}

// "TLS session ticket:" of `openssl sess_id -text`.
TBytes SessionTicketOf(const std::string& sessionFile) {
  const std::string text = sctest::RunOk("openssl sess_id -in " + sessionFile + " -noout -text");
  TBytes ticket;
  const size_t at = text.find("TLS session ticket:");
  if (at == std::string::npos) return ticket;
  std::istringstream lines(text.substr(at));
  std::string line;
  std::getline(lines, line);
  // At most 16 bytes a line, one separator between them: the text column after them, a
  // few spaces on, may start with what looks like a byte ("3f ab" is text as well).
  static const std::regex row("^\\s*[0-9a-f]{4} - ((?:[0-9a-f]{2}[ -]){0,15}[0-9a-f]{2})");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) break;
    std::istringstream bytes(std::regex_replace(m[1].str(), std::regex("-"), " "));
    std::string b;
    while (bytes >> b) ticket.push_back(static_cast<uint8_t>(std::stoi(b, nullptr, 16)));
  }
  return ticket;
}

TEST(TServerHandshakeLayer, Tls12TicketsNeedTheExtendedMasterSecret) {
  sctest::TTempDir dir;
  const std::string session = dir.File("session.pem");
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  setup.Options.NewSessionTicketCount = 1;
  RunSClient(setup, {"-tls1_2", "-sess_out", session});
  const TBytes ticket = SessionTicketOf(session);
  ASSERT_EQ(ticket.size(), 192u);

  TClientHello hello = TClientHello::Parse(CaptureClientHello("TLSv1_2"));
  ASSERT_NE(hello.Find(kExtSessionTicket), nullptr);
  hello.Find(kExtSessionTicket)->Data = ticket;
  hello.SessionId = TBytes(32, 0x42);
  // With the extended master secret the ticket resumes: no Certificate follows.
  TOneHello resumed = SendHello(setup, hello.Record());
  ASSERT_FALSE(resumed.types.empty()) << resumed.error;
  EXPECT_EQ(std::count(resumed.types.begin(), resumed.types.end(), 11), 0);
  // A session of the extended master secret offered without it: the handshake ends
  // (RFC 7627 5.3), as it does at a server that requires it.
  TClientHello without = hello;
  without.Remove(kExtExtendedMasterSecret);
  for (TScExtendedMasterSecretMode mode : {emsmAllow, emsmRequire}) {
    setup.Options.ExtendedMasterSecretMode = mode;
    TOneHello refused = SendHello(setup, without.Record());
    EXPECT_EQ(refused.code, seExtendedMasterSecretModeRequired) << mode;
    EXPECT_EQ(refused.alert, kHandshakeFailure) << mode;
  }
  setup.Options.ExtendedMasterSecretMode = emsmAllow;

  // The same session recorded as one without the extended master secret: never resumed,
  // with or without the extension in the new hello, but answered in full.
  sctest::TTestHandshakeLayer layer;
  TScSecurityOptions options;
  options.SessionTicketLifetime = setup.Options.SessionTicketLifetime;
  layer.Options = &options;
  TTls12HandshakeProtocol service{&layer, ceServer};
  TScNewSessionTicket received;
  received.Ticket = ticket;
  TScSSLSessionInfo& decoded = *layer.SessionInfo;
  ASSERT_TRUE(service.DecodeTicket(received, decoded));
  EXPECT_TRUE(decoded.ExtendedMasterSecret);
  decoded.ExtendedMasterSecret = false;
  const TBytes withoutEms = service.EncodeTicket(decoded)->Ticket;
  for (TClientHello* next : {&hello, &without}) {
    next->Find(kExtSessionTicket)->Data = withoutEms;
    TOneHello full = SendHello(setup, next->Record());
    EXPECT_EQ(std::count(full.types.begin(), full.types.end(), 11), 1) << full.error;
  }
}

// The bytes with a 16-bit length in front.
TBytes Vector16(const TBytes& value) {
  TBytes body(2 + value.size());
  body[0] = static_cast<uint8_t>(value.size() >> 8);
  body[1] = static_cast<uint8_t>(value.size());
  std::copy(value.begin(), value.end(), body.begin() + 2);
  return body;
}

// A TLS 1.2 ClientHello of Python's ssl offering the suite (an openssl name). When the
// openssl under Python's ssl lacks a DHE suite, its ECDHE hello with the suite list changed
// to that suite's code: the server's code for the suite runs on every machine.
TClientHello Tls12Hello(const std::string& cipher) {
  static const std::map<std::string, uint16_t> kDheCodes = {{"DHE-RSA-AES128-GCM-SHA256", 0x009E},
                                                            {"DHE-RSA-AES256-GCM-SHA384", 0x009F}};
  const TBytes captured = CaptureClientHello("TLSv1_2", cipher);
  const auto dhe = kDheCodes.find(cipher);
  if (!captured.empty() || dhe == kDheCodes.end()) {
    EXPECT_FALSE(captured.empty()) << "Python's ssl made no ClientHello for " << cipher;
    return TClientHello::Parse(captured);
  }
  TClientHello hello = TClientHello::Parse(CaptureClientHello("TLSv1_2", "ECDHE-RSA-AES128-GCM-SHA256"));
  hello.Suites = {dhe->second, 0x00FF};
  return hello;
}

// The ClientKeyExchange tests: a TLS 1.2 hello offering the suite, then the key exchange
// body made from what the server sent; answers the scripted server.
std::unique_ptr<TScriptedServer> KeyExchange(TServerSetup& setup, const std::string& cipher,
                                             std::function<TBytes(const TBytes& serverKeyExchange)> body,
                                             std::function<void(TClientHello&)> change = nullptr) {
  TClientHello hello = Tls12Hello(cipher);
  if (change) change(hello);
  const TBytes record = hello.Record();
  auto server = std::make_unique<TScriptedServer>(setup);
  TScriptedServer* s = server.get();
  server->Run({[record](const TBytes&) { return record; },
               [s, body](const TBytes&) {
                 return HandshakeRecord(HandshakeMessage(16, body(sctest::FindHandshakeBody(s->Records(), 12))));
               }});
  return server;
}

TEST(TServerHandshakeLayer, RsaKeyTransportHidesBadBlocks) {
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  auto leaf = sctest::LoadTlsCertificate("leaf-rsa");
  struct TRow {
    const char* name;
    TBytes block;  // empty: not a block of the key at all
  } rows[] = {
      {"47 bytes", TBytes(47, 0x03)},
      {"wrong version", FromHex("0301" + std::string(92, '5'))},
      {"the right form", FromHex("0303" + std::string(92, '5'))},
      {"no block", TBytes()},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto server = KeyExchange(setup, "AES128-GCM-SHA256", [&](const TBytes&) {
      return Vector16(row.block.empty() ? TBytes(256, 0x17) : leaf->GetKey()->Encrypt(row.block, pmPKCS2));
    });
    // No alert: the server waits for the client's ChangeCipherSpec, which never comes.
    EXPECT_EQ(server->ErrorCode(), seConnectionClosed);
    EXPECT_EQ(server->AlertCode(), -1);
  }
  // Without the private key the suite cannot be served.
  setup.SetCertificate(TTlsFiles::Get().Pem("leaf-rsa"), "");
  TOneHello refused = SendHello(setup, TClientHello::Parse(CaptureClientHello("TLSv1_2", "AES128-GCM-SHA256")).Record());
  EXPECT_EQ(refused.code, seCertificateMustBePrivate);
  EXPECT_EQ(refused.alert, kHandshakeFailure);
}

// p, g and Ys of a DHE ServerKeyExchange body.
void ReadDHParams(const TBytes& body, TBigInteger& p, TBigInteger& ys) {
  size_t at = 0;
  auto next = [&] {
    const size_t length = (body.at(at) << 8) | body.at(at + 1);
    TBigInteger value = TBigInteger::CreateFromBytesRange(body, static_cast<int32_t>(at + 2), static_cast<int32_t>(length));
    at += 2 + length;
    return value;
  };
  p = next();
  next();
  ys = next();
}

// A change of a ClientHello that lists only the group codes in supported_groups.
std::function<void(TClientHello&)> OnlyGroups(std::vector<uint16_t> codes) {
  return [codes](TClientHello& h) {
    TBytes data = {0, static_cast<uint8_t>(2 * codes.size())};
    for (uint16_t code : codes) {
      data.push_back(static_cast<uint8_t>(code >> 8));
      data.push_back(static_cast<uint8_t>(code));
    }
    if (h.Find(kExtSupportedGroups) == nullptr) h.Extensions.push_back({kExtSupportedGroups, {}});
    h.Find(kExtSupportedGroups)->Data = data;
  };
}

// The group a TLS 1.2 server takes for its ServerKeyExchange: the client's first of the
// kind, else x25519 or ffdhe2048.
TEST(TServerHandshakeLayer, Tls12KeyExchangeGroups) {
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  struct TRow {
    const char* cipher;
    std::vector<uint16_t> groups;
    size_t primeBytes;    // DHE: the length of p
    uint16_t namedGroup;  // ECDHE: the curve's code
  } rows[] = {
      {"DHE-RSA-AES128-GCM-SHA256", {29, 0x0101, 0x0100}, 384, 0},
      {"DHE-RSA-AES128-GCM-SHA256", {29, 23}, 256, 0},
      {"ECDHE-RSA-AES128-GCM-SHA256", {0x0100, 24, 23}, 0, 24},
      {"ECDHE-RSA-AES128-GCM-SHA256", {0x0100}, 0, 29},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.cipher);
    TClientHello hello = Tls12Hello(row.cipher);
    OnlyGroups(row.groups)(hello);
    TScriptedServer server(setup);
    server.Run({[&](const TBytes&) { return hello.Record(); }});
    const TBytes ske = sctest::FindHandshakeBody(server.Records(), 12);
    ASSERT_GE(ske.size(), 4u) << server.ErrorCode();
    if (row.primeBytes != 0) {
      EXPECT_EQ(static_cast<size_t>((ske[0] << 8) | ske[1]), row.primeBytes);
    } else {
      EXPECT_EQ(ske[0], 3);
      EXPECT_EQ((ske[1] << 8) | ske[2], row.namedGroup);
    }
  }
}

TEST(TServerHandshakeLayer, DheClientValues) {
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  const std::string cipher = "DHE-RSA-AES128-GCM-SHA256";
  {
    // Yc = 2^y with the first y whose Z = Ys^y has a leading zero byte: the secret is Z
    // without it, and the server takes it.
    auto server = KeyExchange(setup, cipher, [](const TBytes& ske) {
      TBigInteger p, ys;
      ReadDHParams(ske, p, ys);
      const int32_t length = (p.BitCount() + 7) / 8;
      TBigInteger z = ys;
      int32_t y = 1;
      while (static_cast<int32_t>(z.GetBytes().size()) == length) {
        z = z.Mul(ys).Mod(p);
        ++y;
      }
      return Vector16(TBigInteger::CreateFromInt64(1).ShiftLeft(y).GetBytes());
    });
    EXPECT_EQ(server->ErrorCode(), seConnectionClosed);
    EXPECT_EQ(server->AlertCode(), -1);
  }
  struct TRow {
    const char* name;
    std::function<TBigInteger(const TBigInteger& p)> yc;
  } rows[] = {
      {"0", [](const TBigInteger&) { return TBigInteger(); }},
      {"1", [](const TBigInteger&) { return TBigInteger::CreateFromInt64(1); }},
      {"p - 1", [](const TBigInteger& p) { return p.AddInt64(-1); }},
      {"p", [](const TBigInteger& p) { return p; }},
      {"p + 1", [](const TBigInteger& p) { return p.AddInt64(1); }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto server = KeyExchange(setup, cipher, [&](const TBytes& ske) {
      TBigInteger p, ys;
      ReadDHParams(ske, p, ys);
      return Vector16(row.yc(p).GetBytes());
    });
    EXPECT_EQ(server->ErrorCode(), seIllegalKeyShareParameters);
    EXPECT_EQ(server->AlertCode(), kIllegalParameter);
  }
}

TEST(TServerHandshakeLayer, EcdheClientPoints) {
  TServerSetup setup;
  UseCertificate(setup, "leaf-rsa");
  const std::string cipher = "ECDHE-RSA-AES128-GCM-SHA256";
  auto onlyGroup = [](uint16_t code) { return OnlyGroups({code}); };
  auto point = [](const TBytes& encoded) {
    return [encoded](const TBytes&) {
      TBytes body(1 + encoded.size(), static_cast<uint8_t>(encoded.size()));
      std::copy(encoded.begin(), encoded.end(), body.begin() + 1);
      return body;
    };
  };
  {
    // A P-256 point with a wrong Y is not on the curve.
    auto key = std::make_unique<TScKey>();
    key->GenerateEC(secp256r1);
    TBytes encoded = key->ECCryptography()->EncodePoint(*key->PublicPoint());
    encoded.back() ^= 1;
    auto server = KeyExchange(setup, cipher, point(encoded), onlyGroup(23));
    EXPECT_EQ(server->ErrorCode(), seIllegalKeyShareParameters);
    EXPECT_EQ(server->AlertCode(), kIllegalParameter);
  }
  {
    // The x25519 point 0 gives the all-zero secret.
    auto server = KeyExchange(setup, cipher, point(TBytes(32, 0)), onlyGroup(29));
    EXPECT_EQ(server->ErrorCode(), seIllegalKeyShareParameters);
    EXPECT_EQ(server->AlertCode(), kIllegalParameter);
  }
  {
    // A sound point is taken.
    auto key = std::make_unique<TScKey>();
    key->GenerateEC(secp256r1);
    auto server = KeyExchange(setup, cipher, point(key->ECCryptography()->EncodePoint(*key->PublicPoint())),
                              onlyGroup(23));
    EXPECT_EQ(server->ErrorCode(), seConnectionClosed);
    EXPECT_EQ(server->AlertCode(), -1);
  }
}

}  // namespace
}  // namespace kestro

// The TLS client component against openssl s_server on the loopback (started per test with
// the test CA's certificates), directly and through tinyproxy and dante.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/ExpectError.h"
#include "net/ScProxyFixtures.h"
#include "net/ScVioTcp.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScSSLClientTestUtils.h"
#include "secure/tls/ScSecureSocket.h"

namespace kestro {
namespace {

using namespace sctest;

// Runs TScSSLClient against a live openssl s_server and judges both ends, by what the client
// reports and by what the server printed. The usual path is to start a server, build a client that
// trusts the test root, Connect in plain TCP, start the handshake with SetIsSecure(true), move
// data and Disconnect. Connecting and securing are separate steps, which lets a test look at or
// change options between them. The case tables are walked in loops where each row gets its own
// server and client, so rows do not influence one another.
class ScSSLClientTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so no server is started in a build
    // that cannot shake hands.
    if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  }
};

// ----- Handshakes --------------------------------------------------------------------------

struct THandshakeCase {
  const char* name;
  // Used twice: the client is limited to this version, and the session must report it afterwards.
  TScSSLProtocol protocol;
  // Only compared with the session, never set on the client; the choice is forced by the server's
  // arguments.
  TScSSLCipherAlgorithm suite;
  // For the TLS 1.2 suites the key type has to fit the suite, so the ECDSA row needs leaf-ec. TLS
  // 1.3 suites do not name a signature type and work with either.
  const char* certificate;
  std::vector<std::string> serverArgs;
};

// Each row leaves the server a single protocol, and a suite list that brings out the expected
// suite. The TLS 1.0 and 1.1 rows lower the level with @SECLEVEL=0, because newer OpenSSL releases
// refuse these versions at higher levels.
const THandshakeCase handshakes[] = {
    {"ECDHE-RSA-AES128-GCM-SHA256", spTls12, caECDHE_RSA_AES_128_GCM_SHA256, "leaf-rsa",
     {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}},
    {"ECDHE-ECDSA-CHACHA20-POLY1305", spTls12, caECDHE_ECDSA_CHACHA20_POLY1305_SHA256, "leaf-ec",
     {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}},
    {"ECDHE-RSA-AES256-SHA384", spTls12, caECDHE_RSA_AES_256_CBC_SHA384, "leaf-rsa",
     {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384"}},
    {"AES128-SHA", spTls12, caRSA_AES_128_CBC_SHA, "leaf-rsa", {"-tls1_2", "-cipher", "AES128-SHA"}},
    {"TLS_AES_128_GCM_SHA256", spTls13, caAES_128_GCM_SHA256, "leaf-rsa",
     {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}},
    {"TLS_AES_256_GCM_SHA384", spTls13, caAES_256_GCM_SHA384, "leaf-ec",
     {"-tls1_3", "-ciphersuites", "TLS_AES_256_GCM_SHA384"}},
    {"TLS_CHACHA20_POLY1305_SHA256", spTls13, caCHACHA20_POLY1305_SHA256, "leaf-rsa",
     {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}},
    {"TLS 1.0", spTls1, caECDHE_RSA_AES_128_CBC_SHA, "leaf-rsa",
     {"-tls1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}},
    {"TLS 1.1", spTls11, caECDHE_RSA_AES_256_CBC_SHA, "leaf-rsa",
     {"-tls1_1", "-cipher", "ECDHE-RSA-AES256-SHA:@SECLEVEL=0"}},
};

TEST_F(ScSSLClientTlsTest, HandshakesOfEachSuiteCarryDataBothWays) {
  for (const THandshakeCase& c : handshakes) {
    SCOPED_TRACE(c.name);
    // The -trace output holds the alerts that the checks at the end search for, and -naccept 1
    // makes the server finish after this one connection.
    TOpenSslServer server(Args(Args({"-trace", "-naccept", "1"}, c.serverArgs), sctest::ServerCertificateArgs(c.certificate)));
    ASSERT_GT(server.Port(), 0);
    TTestStorage trust;
    auto client = ClientFor(server, &trust.storage);
    client->SetProtocols(ProtocolBit(c.protocol));
    client->Connect();
    ASSERT_TRUE(client->GetConnected());
    // Connect alone gives plain TCP. On an open connection the question is answered with false,
    // while a closed client throws.
    EXPECT_FALSE(client->GetIsSecure());
    client->SetIsSecure(true);
    EXPECT_TRUE(client->GetIsSecure());
    TScSSLSessionInfo* session = client->GetSessionInfo();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Protocol, c.protocol);
    EXPECT_EQ(session->CipherAlgorithm, c.suite);

    // One byte and a few records each way.
    for (size_t size : {size_t{1}, size_t{40000}}) {
      // A TLS record carries at most 16384 bytes, so 40000 bytes need at least three records,
      // while a single byte covers the smallest one.
      const std::string up = Payload(size);
      ASSERT_EQ(client->Write(up.data(), static_cast<int32_t>(size)), static_cast<int32_t>(size));
      // Dropping the first character shifts the text by one: for size 1 the client sends "0" and
      // the server "7". Data that merely came back to its sender would not match.
      const std::string down = Payload(size + 1).substr(1);
      server.Send(down);
      std::string got(size, '\0');
      ASSERT_EQ(client->Read(got.data(), static_cast<int32_t>(size)), static_cast<int32_t>(size));
      EXPECT_EQ(got, down);
    }
    EXPECT_TRUE(server.WaitFor(Payload(1) + "0"));  // the first byte, then the 40000
    client->Disconnect();
    EXPECT_FALSE(client->GetConnected());
    // Waiting for the closing line first makes sure the closing alerts are already in the output
    // that is examined next.
    EXPECT_TRUE(server.WaitFor("CONNECTION CLOSED"));
    // Our close_notify came, and s_server answered with its own.
    const std::string output = server.Output();
    // DONE divides the output: the client's alert was printed before it and the server's own after
    // it. Hence rfind searches backwards from this position and find searches forwards.
    const size_t done = output.find("DONE");
    ASSERT_NE(done, std::string::npos);
    EXPECT_NE(output.rfind("description=close notify", done), std::string::npos);
    EXPECT_NE(output.find("description=close notify", done), std::string::npos);
    ExpectOnlyCloseNotify(server);
  }
}

// A megabyte each way, intact, for one suite of each protocol.
TEST_F(ScSSLClientTlsTest, MegabyteBothWays) {
  for (TScSSLProtocol protocol : {spTls12, spTls13}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    TOpenSslServer server(Args({"-naccept", "1", protocol == spTls12 ? "-tls1_2" : "-tls1_3"},
                               sctest::ServerCertificateArgs("leaf-rsa")));
    ASSERT_GT(server.Port(), 0);
    TTestStorage trust;
    auto client = ClientFor(server, &trust.storage);
    // Protocols stays at its default of TLS 1.2 and 1.3, so the server's argument alone decides
    // the version.
    client->Connect();
    client->SetIsSecure(true);
    // 1 << 20 is 1048576 bytes, the content of 64 full records, so the record layer has to carry
    // on well past the first few.
    const std::string data = Payload(1 << 20);
    ASSERT_EQ(client->Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    server.Send(data);
    std::string got(data.size(), '\0');
    ASSERT_EQ(client->Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
    // A plain bool keeps a mismatch from printing both megabyte strings, as EXPECT_EQ would.
    EXPECT_TRUE(got == data);
    EXPECT_TRUE(server.WaitFor(data, 20000));
    client->Disconnect();
  }
}

// The peer's close: Read gives 0, the client reads closed, AfterDisconnect ran.
TEST_F(ScSSLClientTlsTest, PeerCloseRunsAfterDisconnect) {
  TOpenSslServer server(Args({"-naccept", "1", "-tls1_3"}, sctest::ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  auto client = ClientFor(server, &trust.storage);
  TEvent closed(true, false);
  struct THook {
    TEvent* event;
    void After(TObject*) { event->SetEvent(); }
  } hook{&closed};
  client->AfterDisconnect = TNotifyEvent::Of<&THook::After>(&hook);
  client->Connect();
  client->SetIsSecure(true);
  // Q at the start of a line is a command to s_server: it closes the connection and quits, and the
  // line is not sent to the client.
  server.Send("Q\n");
  // No Read has been made yet, so the client must notice the close by itself; AsyncRead is on by
  // default.
  EXPECT_EQ(closed.WaitFor(10000), wrSignaled);
  uint8_t byte = 0;
  EXPECT_EQ(client->Read(&byte, 1), 0);
  EXPECT_FALSE(client->GetConnected());
}

// ----- Trust ----------------------------------------------------------------------------------

struct TTrustCase {
  const char* name;
  const char* certificate;
  // The address to connect to, and also the name the certificate must match when serverName is
  // empty.
  const char* host;
  const char* serverName;  // SecurityOptions' server name
  int trust;               // 0 nothing, 1 CACertName in a file storage, 2 TrustStorageCertificates
  bool trustServerCertificate;
  bool accepted;
};

// Neighbouring rows differ in little, so that one cause decides each. For example, leaf-dns is
// refused for localhost, yet accepted with the same host and trust once the server name is
// other.test.
const TTrustCase trustCases[] = {
    {"CA certificate from a file storage", "leaf-rsa", "localhost", "", 1, false, true},
    {"storage certificates trusted", "leaf-rsa", "localhost", "", 2, false, true},
    {"no trust anchor", "leaf-rsa", "localhost", "", 0, false, false},
    {"another CA", "other-leaf", "localhost", "", 1, false, false},
    {"self-signed, not trusted", "self", "localhost", "", 0, false, false},
    {"any certificate trusted", "other-leaf", "localhost", "", 0, true, true},
    {"host name not in the certificate", "leaf-dns", "localhost", "", 1, false, false},
    {"server name in the certificate", "leaf-dns", "localhost", "other.test", 1, false, true},
    {"IP address matched", "leaf-ip", "127.0.0.1", "", 1, false, true},
    {"IP address not in the certificate", "leaf-dns", "127.0.0.1", "", 1, false, false},
};

TEST_F(ScSSLClientTlsTest, TrustCases) {
  for (const TTrustCase& c : trustCases) {
    SCOPED_TRACE(c.name);
    TOpenSslServer server(Args({"-trace", "-naccept", "1"}, sctest::ServerCertificateArgs(c.certificate)));
    ASSERT_GT(server.Port(), 0);
    sctest::TTempDir dir;
    // Declared after the directory, so it is destroyed before the directory it works in.
    TScFileStorage files;
    files.SetPath(dir.Path());
    auto root = sctest::LoadTlsCertificate("root");
    root->SetName("root");
    files.Certificates()->Add(root.release());
    auto client = std::make_unique<TScSSLClient>();
    client->SetHostName(c.host);
    client->SetPort(server.Port());
    client->SetTimeout(10);
    // With trust 0 the root lies in the file storage but the client is not given that storage, so
    // it has no anchor.
    if (c.trust != 0) client->SetStorage(&files);
    // With trust 2 no CA name is set, and acceptance rests on TrustStorageCertificates alone.
    if (c.trust == 1) client->SetCACertName("root");
    client->SecurityOptions().SetTrustStorageCertificates(c.trust == 2);
    client->SecurityOptions().SetTrustServerCertificate(c.trustServerCertificate);
    client->SecurityOptions().SetServerName(c.serverName);
    client->Connect();
    if (c.accepted) {
      client->SetIsSecure(true);
      EXPECT_TRUE(client->GetIsSecure());
      client->Disconnect();
    } else {
      // Connect succeeded for the refused rows too. The certificate is judged during the
      // handshake, so the refusal comes out of SetIsSecure.
      EXPECT_THROW(client->SetIsSecure(true), EScAlertError);
      // The failure can also be fetched afterwards; the caller owns the exception object it is
      // handed.
      std::unique_ptr<Exception> last = client->GetLastException();
      EXPECT_NE(last, nullptr);
    }
    // The server_name sent: the server name, else a host that is not an address.
    EXPECT_TRUE(server.WaitFor("ClientHello"));
    const std::string output = server.Output();
    const std::string sent = *c.serverName != 0 ? c.serverName : c.host;
    // The TLS standard allows no address literals in server_name, so the extension must be absent
    // for 127.0.0.1. A row with a server name would send it even when connecting to an address.
    if (sent == "127.0.0.1")
      EXPECT_EQ(output.find("extension_type=server_name"), std::string::npos);
    else
      EXPECT_NE(output.find("extension_type=server_name"), std::string::npos);
  }
}

TEST_F(ScSSLClientTlsTest, ValidationEventSeesTheChainAndStatus) {
  // The server takes two connections, one for the refusing pass and one for the accepting pass.
  TOpenSslServer server(Args({"-naccept", "2"}, sctest::ServerCertificateArgs("other-leaf", "")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  struct THook {
    AnsiString subject;  // of the issuer
    // Stands for no list at all, which an empty list with its count of 0 must not be mistaken for.
    int chain = -1;
    TScCertificateStatusSet status;
    bool accept = false;
    void Validate(TObject*, TScCertificate* certificate, TScCertificateList* list, TScCertificateStatusSet& errors) {
      subject = certificate->GetIssuer();
      chain = list != nullptr ? list->GetCount() : -1;
      // Copied before the set may be emptied below, so the test still sees the errors when the
      // handler accepts.
      status = errors;
      // The set is passed by reference, and emptying it is how a handler accepts the certificate.
      // Left as it is, the refusal stands.
      if (accept) errors = TScCertificateStatusSet();
    }
  } hook;
  for (bool accept : {false, true}) {
    auto client = ClientFor(server, &trust.storage);
    hook.accept = accept;
    client->OnServerCertificateValidation =
        TScRemoteCertificateValidationEvent::Of<&THook::Validate>(&hook);
    client->Connect();
    if (accept) {
      client->SetIsSecure(true);
      client->Disconnect();
    } else {
      EXPECT_THROW(client->SetIsSecure(true), EScAlertError);
    }
    // Expected on both passes: the handler is shown the same certificate and the same errors
    // whichever way it decides.
    EXPECT_EQ(hook.subject, "Untrusted Root");
    EXPECT_EQ(hook.chain, 1);
    EXPECT_FALSE(hook.status.Empty());
  }
}

// ----- Client certificates ----------------------------------------------------------------

TEST_F(ScSSLClientTlsTest, ClientCertificateFromTheStorage) {
  // A TLS 1.3 request names no authorities here, so only CertName chooses there.
  struct TCase {
    TScSSLProtocol protocol;
    bool byName;
  };
  for (const TCase& c : {TCase{spTls12, false}, TCase{spTls12, true}, TCase{spTls13, true}}) {
    SCOPED_TRACE(std::to_string(c.protocol) + (c.byName ? " by name" : " by authority"));
    // -Verify, unlike the lower-case -verify, demands a client certificate, so a client that sends
    // none is refused.
    TOpenSslServer server(Args({"-naccept", "1", c.protocol == spTls12 ? "-tls1_2" : "-tls1_3", "-Verify", "1",
                                "-CAfile", TTlsFiles::Get().Pem("chain-root-inter")},
                               sctest::ServerCertificateArgs("leaf-rsa")));
    ASSERT_GT(server.Port(), 0);
    // The argument true adds the client certificate together with its private key, which is needed
    // to prove possession in the handshake.
    TTestStorage trust(true);
    auto client = ClientFor(server, &trust.storage);
    if (c.byName) client->SetCertName("client");
    client->Connect();
    client->SetIsSecure(true);
    client->Write("1\n", 2);
    // In TLS 1.3 the client can finish its handshake before the server has judged the certificate.
    // The subject printed by the server is therefore the proof, not the return of SetIsSecure.
    EXPECT_TRUE(server.WaitFor("subject=CN = Kestro Test Client"));
    client->Disconnect();
  }
}

// TLS over the caller's data events, which move the bytes over a transport of its own.
TEST_F(ScSSLClientTlsTest, OverCallersDataEvents) {
  TOpenSslServer server(Args({"-naccept", "1", "-tls1_3"}, sctest::ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TCRVioTcp vio(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  vio.Connect();
  // The bridge points at the transport and the client's events point at the bridge. Both are
  // declared before the client and so outlive it; keep that order.
  TVioBridge bridge{&vio};
  TTestStorage trust;
  TScSSLClient client;
  // No port is set and Connect is not called, since the transport is already open. The host name
  // is still needed to match the certificate.
  client.SetHostName("localhost");
  client.SetStorage(&trust.storage);
  client.SetCACertName("root");
  // Takes the place of Connect. The steps after it need the connection, hence the ASSERT.
  ASSERT_TRUE(TScSSLClientUtils::SetSecureConnection(&client, bridge.SendEvent(),
                                                     bridge.ReceiveEvent()));
  client.SetIsSecure(true);
  ASSERT_NE(client.GetSessionInfo(), nullptr);
  EXPECT_EQ(client.GetSessionInfo()->Protocol, spTls13);
  client.Write("123\n", 4);
  EXPECT_TRUE(server.WaitFor("123"));
  client.Disconnect();
}

// ----- Proxies -----------------------------------------------------------------------------

TEST_F(ScSSLClientTlsTest, ThroughHttpAndSocksProxies) {
  sctest::TPeerSkips skips;
  for (bool socks : {false, true}) {
    SCOPED_TRACE(socks ? "dante" : "tinyproxy");
    sctest::TTempDir dir;
    auto proxy = StartProxy(dir, socks);
    // An empty reason means the proxy runs. Otherwise the reason is noted and the loop goes on, so
    // one absent proxy does not keep the other from being tested; Report follows after the loop.
    if (!skips.PeerTakes(socks ? "SOCKS5" : "HTTP CONNECT",
                         proxy ? "" : socks ? "/usr/sbin/danted is not installed" : "/usr/bin/tinyproxy is not installed"))
      continue;
    ASSERT_TRUE(proxy->Ready());
    TOpenSslServer server(Args({"-naccept", "1"}, sctest::ServerCertificateArgs("leaf-rsa")));
    ASSERT_GT(server.Port(), 0);
    TTestStorage trust;
    auto client = ClientFor(server, &trust.storage, "127.0.0.1");
    UseProxy(*client, *proxy, socks);
    client->Connect();
    // The TCP peer is the proxy, although SetPort was given the server's port.
    EXPECT_EQ(client->GetRemotePort(), proxy->Port());
    client->SetIsSecure(true);
    const std::string data = Payload(5000);
    client->Write(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_TRUE(server.WaitFor(data));
    server.Send(data);
    std::string got(data.size(), '\0');
    EXPECT_EQ(client->Read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
    EXPECT_EQ(got, data);
    client->Disconnect();
  }
  skips.Report();
}

// ----- Options on an open connection ------------------------------------------------------

// A CRL source that records what it was asked with.
struct TRecordedSource {
  // The fields are static because the source is installed as a plain function, with no object that
  // could hold them.
  static inline TObject* sender = nullptr;
  static inline TScStorage* storage = nullptr;
  static inline bool allow = false;
  static inline const TProxyOptions* proxy = nullptr;
  static void Find(TObject* s, TScStorage* st, bool a, const TProxyOptions* p, const TScGeneralNames&, bool,
                   const TScObtainCRLEvent&, TScCRL*& crl) {
    sender = s;
    storage = st;
    allow = a;
    proxy = p;
    // Hands back no CRL: the call only records its arguments.
    crl = nullptr;
  }
};

TEST_F(ScSSLClientTlsTest, OptionsWhileConnectedAndSecure) {
  TOpenSslServer server(Args({"-naccept", "1"}, sctest::ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  auto client = ClientFor(server, &trust.storage, "127.0.0.1");
  client->SetTimeout(3000000);
  client->Connect();
  EXPECT_EQ(client->GetRemoteIP(), "127.0.0.1");
  EXPECT_EQ(client->GetRemotePort(), server.Port());
  EXPECT_EQ(client->GetLocalIP(), "127.0.0.1");
  EXPECT_GT(client->GetLocalPort(), 0);

  // Connected, plain: connection options refused, TLS options free.
  client->SetPort(server.Port());
  // Setting the port to its present value passed just above, so only a real change is refused.
  ExpectError<EScError>([&] { client->SetPort(server.Port() + 1); },
                        "Changing an option is not allowed when the client is open");
  EXPECT_THROW(client->SetHostName("other"), EScError);
  EXPECT_THROW(client->SetAsyncRead(false), EScError);
  // The handshake has not happened yet, so settings that matter only to TLS can still change on an
  // open connection.
  client->SetProtocols(ProtocolBit(spTls12) | ProtocolBit(spTls13));
  client->SetCertName("");

  client->SetIsSecure(true);
  // Times 1000, as from seconds to milliseconds, 3000000 becomes 3000000000, which no 32-bit int
  // can hold. The connection gets the largest int instead of a value that wrapped to a negative
  // one.
  EXPECT_EQ(client->Connection()->SecurityOptions()->Timeout, 2147483647);
  EXPECT_THROW(client->SetProtocols(ProtocolBit(spTls12)), EScError);
  // Taken beforehand to show that the refused Delete left the list as it was and did not throw
  // after removing the item.
  const int suites = client->CipherSuites().Count();
  EXPECT_THROW(client->CipherSuites().Delete(0), EScError);
  EXPECT_EQ(client->CipherSuites().Count(), suites);
  // The guard reaches the items too; otherwise a suite could be changed in place without touching
  // the list.
  EXPECT_THROW(client->CipherSuites().Items(0)->SetCipherAlgorithm(caRSA_AES_128_CBC_SHA), EScError);
  EXPECT_THROW(client->AssignClientOptions(TScSSLClientOptions(nullptr)), EScError);
  // Differs from the options above: it may change on a secured connection and is passed through to
  // the connection at once.
  client->SetDisableCloseSocketOnShutdownAlert(true);
  EXPECT_TRUE(client->Connection()->SecurityOptions()->DisableCloseSocketOnShutdownAlert);

  // The revocation check asks the CRL source with the client's settings.
  SetScCRLSource(&TRecordedSource::Find);
  TScCRL* crl = nullptr;
  TScGeneralNames names;
  // The callback is taken from the connection and called directly, so the check does not depend on
  // a certificate that names a CRL.
  TScObtainCRLEvent check = client->Connection()->SecurityOptions()->OnCheckRevocation;
  ASSERT_TRUE(check.Assigned());
  check(nullptr, names, false, crl);
  // The source is not tied to this client, so it is taken out straight after the call and later
  // handshakes do not reach it.
  SetScCRLSource(nullptr);
  // The callback was called with a null sender, yet the source sees the client: sender, storage
  // and proxy are filled in from the client's settings.
  EXPECT_EQ(TRecordedSource::sender, client.get());
  EXPECT_EQ(TRecordedSource::storage, &trust.storage);
  EXPECT_TRUE(TRecordedSource::allow);
  EXPECT_EQ(TRecordedSource::proxy, &client->ProxyOptions());

  // Off: nothing is sent, later bytes bypass TLS.
  client->SetIsSecure(false);
  EXPECT_FALSE(client->GetIsSecure());
  // The server still expects TLS. These five bytes are just the size of a record header, with "la"
  // standing where the version belongs, so it either reports a wrong version or closes.
  client->Write("plain", 5);
  EXPECT_TRUE(server.WaitFor("wrong version number") || server.WaitFor("CONNECTION CLOSED"));
  client->Disconnect();

  // Without revocation checks the source is not installed.
  TOpenSslServer second(Args({"-naccept", "1"}, sctest::ServerCertificateArgs("leaf-rsa")));
  auto other = ClientFor(second, &trust.storage);
  other->SecurityOptions().SetDisableCRLValidation(true);
  other->Connect();
  other->SetIsSecure(true);
  EXPECT_FALSE(other->Connection()->SecurityOptions()->OnCheckRevocation.Assigned());
  other->Disconnect();
}

// ----- Resumption --------------------------------------------------------------------------

TEST_F(ScSSLClientTlsTest, SessionsResume) {
  for (TScSSLProtocol protocol : {spTls12, spTls13}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    // Both connections go to one server process, because the ticket is meaningful only to the
    // server that issued it.
    TOpenSslServer server(Args({"-naccept", "2", protocol == spTls12 ? "-tls1_2" : "-tls1_3"},
                               sctest::ServerCertificateArgs("leaf-rsa")));
    ASSERT_GT(server.Port(), 0);
    TTestStorage trust;
    auto first = ClientFor(server, &trust.storage);
    first->SetProtocols(ProtocolBit(protocol));
    // Off by default. Without it a TLS 1.2 hello carries no session_ticket extension, and the
    // server would not issue a ticket.
    first->SecurityOptions().SetUseSecureSessionResumption(true);
    first->Connect();
    first->SetIsSecure(true);
    // A TLS 1.3 ticket comes after the handshake, with the first data.
    server.Send("1\n");
    char byte[2];
    // Has to complete before Disconnect, since the ticket is taken in on the way to this data.
    ASSERT_EQ(first->Read(byte, 2), 2);
    first->Disconnect();

    auto second = ClientFor(server, &trust.storage);
    // The first client is closed by now but still exists; its session outlives the connection and
    // can be used as a source.
    second->SetSessionInfoFrom(first.get());
    EXPECT_EQ(second->CipherSuites().Count(), 1);
    second->Connect();
    second->SetIsSecure(true);
    second->Write("2\n", 2);
    // The server's own word is used, because a full handshake would look just as successful from
    // the client's side.
    EXPECT_TRUE(server.WaitFor("Reused session-id"));
    second->Disconnect();
  }
}

TEST_F(ScSSLClientTlsTest, ResumptionSourceWithoutTickets) {
  // With -num_tickets 0 the server sends no TLS 1.3 ticket, and without one there is nothing to
  // resume by.
  TOpenSslServer server(Args({"-naccept", "1", "-tls1_3", "-num_tickets", "0"},
                             sctest::ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  auto first = ClientFor(server, &trust.storage);
  first->Connect();
  first->SetIsSecure(true);
  TScSSLClient second;
  try {
    // The source is still connected and secure here, so only the absent ticket can be the cause,
    // and its code differs from that of an unsecured source.
    second.SetSessionInfoFrom(first.get());
    ADD_FAILURE() << "no error";
  } catch (const EScError& e) {
    EXPECT_EQ(e.ErrorCode(), seSourceSessionTicketAbsent);
  }
  first->Disconnect();
}

// ----- Events ------------------------------------------------------------------------------

TEST_F(ScSSLClientTlsTest, ReceiveNotificationModes) {
  for (const TReceiveCase& c : receiveCases) {
    SCOPED_TRACE(CaseName(c));
    TOpenSslServer server(Args({"-naccept", "1"}, sctest::ServerCertificateArgs("leaf-rsa")));
    ASSERT_GT(server.Port(), 0);
    TTestStorage trust;
    auto client = ClientFor(server, &trust.storage);
    // Connecting is passed in as a function because the helper first sets the mode and the
    // handler, so no data can arrive ahead of them. The line sent is six bytes long, which is what
    // the helper reads back at the end.
    ExpectReceiveNotification(
        *client, c,
        [&] {
          client->Connect();
          client->SetIsSecure(true);
        },
        [&] { server.Send("12345\n"); });
  }
}

// A notification still queued when the client goes is never delivered.
}  // namespace
}  // namespace kestro

// The secure connection with TLS, against openssl s_server on 127.0.0.1.
#include <gtest/gtest.h>

#include "common/ExpectError.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScSSLClientTestUtils.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/web/CRSecureConnection.h"
#if __has_include("secure/tls/ScClientHandshakeLayer.h")
#include "secure/tls/ScClientHandshakeLayer.h"
// Defined only when the header is present. Without it this file still compiles, and the tests that
// need a handshake are skipped unless a layer is registered from elsewhere.
#define KESTRO_HAVE_CLIENT_HANDSHAKE_LAYER 1
#endif

namespace kestro {

#ifdef KESTRO_HAVE_CLIENT_HANDSHAKE_LAYER
// Links the client handshake layer into this executable: its unit registers it.
THandshakeLayerClass webTestClientLayerLink = &CreateHandshakeLayer<TClientHandshakeLayer>;
#endif

namespace {

using namespace sctest;

// Creates the connection itself and releases its one reference at the end of the scope. Tests
// declare it after the storage and the server, so it goes before them.
struct TConnectionRef {
  TScSecureConnection* connection = new TScSecureConnection();
  ~TConnectionRef() { connection->Release(); }
  TScSecureConnection* operator->() const { return connection; }
};

// The handshake tests need the client handshake layer.
#define SKIP_WITHOUT_CLIENT_HANDSHAKE()                                       \
  if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer is registered"

// The options only point to the storage, which belongs to the test. The CA certificate is looked
// up in it by the name "root".
void SetTlsEndpoint(TScSecureConnectionParameters& parameters, const TOpenSslServer& server, TScStorage* storage) {
  parameters.HostName = "localhost";
  parameters.Port = server.Port();
  parameters.Timeout = 10;
  parameters.IsSecure = true;
  parameters.SSLOptions().SetStorage(storage);
  parameters.SSLOptions().CACertificateName = "root";
}

// TLS is a separate step here: Connect() opens the TCP channel, and SetIsSecure(true) then runs
// the handshake over it.
TEST(SecureConnectionTls, SwitchesTlsOnOverTheConnectedChannel) {
  SKIP_WITHOUT_CLIENT_HANDSHAKE();
  TTestStorage storage;
  // -crlf: the lines s_server sends end with CR LF, as ReadLine wants them.
  TOpenSslServer server(Args({"-tls1_2", "-crlf"}, ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TScSecureConnectionParameters parameters;
  SetTlsEndpoint(parameters, server, &storage.storage);
  TConnectionRef connection;
  connection->Initialize(parameters);
  // IsSecure in the parameters decides which transport is built: an SSL client here, and no plain
  // vio.
  ASSERT_NE(connection->SSLClient(), nullptr);
  EXPECT_EQ(connection->Vio(), nullptr);
  connection->Connect();
  // Asking for a secure connection in the parameters does not yet make the channel encrypted.
  EXPECT_FALSE(connection->GetIsSecure());
  connection->SetIsSecure(true);
  EXPECT_TRUE(connection->GetIsSecure());
  connection->WriteLine("hello over tls");
  EXPECT_TRUE(server.WaitFor("hello over tls")) << server.Output();
  // Sent with LF alone; s_server turns it into CR LF, and ReadLine() returns the text without the
  // line end.
  server.Send("12345\n");
  EXPECT_EQ(connection->ReadLine(nullptr), "12345");
  EXPECT_TRUE(connection->CheckIsValid());
  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
}

TEST(SecureConnectionTls, TlsOptionsAreCopiedButNoPartOfTheIdentity) {
  TScSecureConnectionParameters a, b;
  a.SSLOptions().ServerName = "name.test";
  a.SSLOptions().TrustServerCertificate = true;
  a.SSLOptions().Protocols = ProtocolBit(spTls12);
  // Three TLS options differ, yet the objects count as equal.
  EXPECT_TRUE(a.Equals(&b));
  b.Assign(&a);
  // The copy gets an options object of its own, so later changes to one do not reach the other.
  EXPECT_NE(&b.SSLOptions(), &a.SSLOptions());
  EXPECT_EQ(b.SSLOptions().ServerName, "name.test");
  EXPECT_TRUE(b.SSLOptions().TrustServerCertificate);
  EXPECT_EQ(b.SSLOptions().Protocols, ProtocolBit(spTls12));

  // A TLS connection takes them over into its client.
  b.IsSecure = true;
  b.HostName = "localhost";
  // Nothing is ever connected in this test, so the port only has to be filled in.
  b.Port = 1;
  TConnectionRef connection;
  connection->Initialize(b);
  EXPECT_EQ(connection->SSLClient()->Protocols(), ProtocolBit(spTls12));
  // The client takes the host name of the endpoint, although ServerName holds "name.test".
  EXPECT_EQ(connection->SSLClient()->HostName(), "localhost");
  EXPECT_EQ(connection->SSLClient()->EventsCallMode(), ecDirectly);
  EXPECT_FALSE(connection->GetIsSecure());
  ExpectError<Exception>([&] { connection->Initialize(b); }, "Secure connection is already created");
}

// Checks which connections may give or receive a session. Initialize() is enough for that, so no
// server is needed.
TEST(SecureConnectionTls, SessionInfoRules) {
  TScSecureConnectionParameters plainParameters;
  plainParameters.HostName = "127.0.0.1";
  plainParameters.Port = 1;
  TConnectionRef plain;
  plain->Initialize(plainParameters);
  TScSecureConnectionParameters tlsParameters;
  tlsParameters.IsSecure = true;
  tlsParameters.HostName = "localhost";
  tlsParameters.Port = 1;
  TConnectionRef tls;
  tls->Initialize(tlsParameters);

  ExpectError<EScError>([&] { tls->AssignSessionInfo(nullptr); }, "Invalid input arguments");
  // The receiving connection and the source are checked separately, each with a message of its
  // own, so swapping the two plain and secure connections changes the error.
  ExpectError<EScError>([&] { plain->AssignSessionInfo(tls.connection); }, "Connection is not secure");
  ExpectError<EScError>([&] { tls->AssignSessionInfo(plain.connection); }, "Source connection is not secure");
  ExpectError<EScError>([&] { tls->SetSessionInfo(nullptr); }, "Invalid input arguments");
  TScSSLSessionInfo session;
  ExpectError<EScError>([&] { plain->SetSessionInfo(&session); }, "Connection is not secure");
  // Reading the session of a plain connection gives null, whereas setting one raises.
  EXPECT_EQ(plain->GetSessionInfo(), nullptr);
  tls->AssignSessionInfo(tls.connection);  // no session yet: nothing happens
}

// A TLS 1.3 session without tickets gives nothing; a TLS 1.2 session is resumed by the
// next connection, which s_server reports as reused.
TEST(SecureConnectionTls, ResumesATakenSession) {
  SKIP_WITHOUT_CLIENT_HANDSHAKE();
  TTestStorage storage;
  {
    // With no tickets sent, a TLS 1.3 client has nothing it could use to resume.
    TOpenSslServer server(Args({"-tls1_3", "-num_tickets", "0"}, ServerCertificateArgs("leaf-rsa")));
    TScSecureConnectionParameters parameters;
    SetTlsEndpoint(parameters, server, &storage.storage);
    TConnectionRef first;
    first->Initialize(parameters);
    first->Connect();
    first->SetIsSecure(true);
    first->WriteLine("one");
    // Once the server shows the text, the handshake is certainly complete, so a missing session
    // cannot be blamed on asking too early.
    ASSERT_TRUE(server.WaitFor("one")) << server.Output();
    TConnectionRef second;
    second->Initialize(parameters);
    second->AssignSessionInfo(first.connection);
    // No ticket extension was added and the protocols are unchanged, so the call left the second
    // client as it was.
    EXPECT_EQ(second->SSLClient()->ClientHelloExtensions().Find<TTLSSessionTicketExtension>(), nullptr);
    EXPECT_EQ(second->SSLClient()->Protocols(), parameters.SSLOptions().Protocols);
  }
  TOpenSslServer server(Args({"-tls1_2"}, ServerCertificateArgs("leaf-rsa")));
  TScSecureConnectionParameters parameters;
  SetTlsEndpoint(parameters, server, &storage.storage);
  TConnectionRef first;
  first->Initialize(parameters);
  first->Connect();
  first->SetIsSecure(true);
  first->WriteLine("first");
  ASSERT_TRUE(server.WaitFor("first")) << server.Output();
  // s_server handles one connection at a time, so the first has to end before the second can be
  // served. Its session can still be taken afterwards.
  first->Disconnect();
  TConnectionRef second;
  second->Initialize(parameters);
  // Must come before the handshake, because the session is offered in the client's first message.
  second->AssignSessionInfo(first.connection);
  second->Connect();
  second->SetIsSecure(true);
  second->WriteLine("second");
  ASSERT_TRUE(server.WaitFor("second")) << server.Output();
  // s_server prints this only for a resumed session; after a full handshake it reports a new one.
  EXPECT_TRUE(server.WaitFor("Reused session-id")) << server.Output();
}

}  // namespace
}  // namespace kestro

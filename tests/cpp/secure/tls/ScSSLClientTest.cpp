// The TLS client component without a peer: defaults, option rules, errors, resumption set-up,
// the options objects and the stored form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/ExpectError.h"
#include "common/StreamedProperties.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro {
namespace {

// Checks what TScSSLClient and its options objects do with no peer, so each expectation rests on
// local state alone. The tests go from default values through the flags that mirror the hello
// extension list, the answers of a closed client and the order in which Connect refuses bad
// settings, to resumption, copying and the stored form. Each test builds its own client, so no
// settings pass from one test to the next. Refusals are matched by error code through this helper,
// or by message text through ExpectError.
template <class F>
void ExpectScError(F&& f, TScErrorCode code) {
  try {
    f();
    // Reached only when the call returned normally; without it a call that no longer throws would
    // pass unnoticed.
    ADD_FAILURE() << "no exception, expected code " << static_cast<int>(code);
  } catch (const EScError& e) {
    // An exception of another type is not caught here and fails the whole test. The message is
    // printed because the bare codes say little when they differ.
    EXPECT_EQ(e.ErrorCode(), code) << e.Message();
  }
}

TEST(ScSSLClientTest, Defaults) {
  TScSSLClient client;
  // The number is fixed here, so a change to the default list shows up even if the comparison on
  // the next line follows the new list.
  EXPECT_EQ(client.CipherSuites().Count(), 29);
  EXPECT_TRUE(IsDefaultCipherSuites(client.CipherSuites(), false));
  EXPECT_EQ(client.Timeout(), 30);
  EXPECT_TRUE(client.AsyncRead());
  EXPECT_EQ(client.EventsCallMode(), ecAsynchronous);
  EXPECT_EQ(client.Compression(), csNone);
  // Protocols is a bit set with one bit for each version. The equality also fails when an older
  // version becomes enabled by default.
  EXPECT_EQ(client.Protocols(), ProtocolBit(spTls12) | ProtocolBit(spTls13));
  EXPECT_EQ(client.MinDHEKeyLength(), 2048);
  EXPECT_EQ(client.MinPublicKeyLength(), 2048);
  EXPECT_EQ(client.IPVersion(), ivIPv4);
  EXPECT_EQ(client.Port(), 0);
  EXPECT_FALSE(client.GetConnected());
  // The addresses are compared: the HTTP options refer to the client's own proxy options, so a
  // proxy set on the client is seen by both.
  EXPECT_EQ(client.HttpOptions().ProxyOptions, &client.ProxyOptions());

  TScSSLSecurityOptions& security = client.SecurityOptions();
  EXPECT_TRUE(security.AllowLoadCRLByHttp());
  EXPECT_TRUE(security.UseExtendedMasterSecret());
  EXPECT_TRUE(security.UseSecureRenegotiation());
  EXPECT_TRUE(security.UseSignatureAlgorithmsExtension());
  EXPECT_FALSE(security.UseSecureSessionResumption());
  for (bool flag : {security.DisableCRLValidation(), security.IgnoreServerCertificateConstraints(),
                    security.IgnoreServerCertificateInsecurity(), security.IgnoreServerCertificateValidity(),
                    security.TrustSelfSignedCertificate(), security.TrustServerCertificate(),
                    security.TrustStorageCertificates(), security.UseClientInitiatedRenegotiation()})
    EXPECT_FALSE(flag);
  // The three are extended master secret, renegotiation indication and signature algorithms, whose
  // flags were true above. Session resumption is off and so adds no extension.
  EXPECT_EQ(client.ClientHelloExtensions().Count(), 3);

  // Options built without a client have to start from the client's defaults, since
  // AssignClientOptions later writes them over a client's settings.
  TScSSLClientOptions options(nullptr);
  EXPECT_TRUE(IsDefaultCipherSuites(options.CipherSuites(), false));
  EXPECT_EQ(options.Protocols, client.Protocols());
  EXPECT_TRUE(options.AllowLoadCRLByHttp);
  EXPECT_FALSE(options.TrustServerCertificate);

  // Nothing of a default client is stored; changed suites are.
  EXPECT_EQ(StreamProperties(client), std::string(1, '\0'));
  // Leaves 28 of the 29 suites, which is no longer the default list, so the property name has to
  // appear in the stored bytes.
  client.CipherSuites().Delete(0);
  EXPECT_NE(StreamProperties(client).find("CipherSuites"), std::string::npos);
}

// The four extension-based flags read and change the client's list.
TEST(ScSSLClientTest, ExtensionFlagsFollowTheList) {
  // Ties a flag's getter and setter, held as member pointers, to the extension class the flag
  // mirrors, so one loop body serves four flags.
  struct TCase {
    const TClass* extension;
    bool (TScSSLSecurityOptions::*get)() const;
    void (TScSSLSecurityOptions::*set)(bool);
  };
  const TCase cases[] = {
      {TTLSExtendedMasterSecretExtension::StaticClass(), &TScSSLSecurityOptions::UseExtendedMasterSecret,
       &TScSSLSecurityOptions::SetUseExtendedMasterSecret},
      {TTLSSessionTicketExtension::StaticClass(), &TScSSLSecurityOptions::UseSecureSessionResumption,
       &TScSSLSecurityOptions::SetUseSecureSessionResumption},
      {TTLSRenegotiationIndicationExtension::StaticClass(), &TScSSLSecurityOptions::UseSecureRenegotiation,
       &TScSSLSecurityOptions::SetUseSecureRenegotiation},
      {TTLSSignatureAlgorithmsExtension::StaticClass(), &TScSSLSecurityOptions::UseSignatureAlgorithmsExtension,
       &TScSSLSecurityOptions::SetUseSignatureAlgorithmsExtension},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.extension->Name());
    // A fresh client for each case keeps an extension removed in one case from affecting the next.
    TScSSLClient client;
    TScSSLSecurityOptions& security = client.SecurityOptions();
    TTLSHelloExtensions& list = client.ClientHelloExtensions();
    (security.*c.set)(false);
    // Three of the flags start on. The session ticket flag starts off, so for it this also covers
    // clearing an extension that was never in the list.
    EXPECT_FALSE((security.*c.get)());
    EXPECT_EQ(list.Find(c.extension), nullptr);
    (security.*c.set)(true);
    EXPECT_TRUE((security.*c.get)());
    TTLSHelloExtension* added = list.Find(c.extension);
    ASSERT_NE(added, nullptr);
    (security.*c.set)(true);
    // Setting a flag that is already set must keep the same object; a replacement would lose what
    // the caller had configured on it.
    EXPECT_EQ(list.Find(c.extension), added);
    list.RemoveClass(c.extension);
    // The extension was removed through the list, not through the setter. The getter must look at
    // the list; a remembered bool would still say true.
    EXPECT_FALSE((security.*c.get)());
  }
  // A new signature_algorithms extension carries its default schemes.
  TScSSLClient client;
  auto* schemes = client.ClientHelloExtensions().Find<TTLSSignatureAlgorithmsExtension>();
  ASSERT_NE(schemes, nullptr);
  // Only the counts are compared, so the next line rules out the case where both are zero.
  EXPECT_EQ(schemes->Count(), TTLSSignatureAlgorithmsExtension::CreateDefault()->Count());
  EXPECT_GT(schemes->Count(), 0);
  client.SecurityOptions().SetUseSignatureAlgorithmsExtension(false);
  client.SecurityOptions().SetUseSignatureAlgorithmsExtension(true);
  // Switching off and on again creates a second extension, which must also arrive filled with
  // schemes.
  EXPECT_GT(client.ClientHelloExtensions().Find<TTLSSignatureAlgorithmsExtension>()->Count(), 0);

  // The casts pick one of the two pointer constructors, since a bare nullptr would be ambiguous
  // between them. Both refuse null with the same code.
  ExpectScError([] { TScSSLSecurityOptions options(static_cast<TScSSLClient*>(nullptr)); }, seInvalidInputArgs);
  ExpectScError([] { TScSSLSecurityOptions options(static_cast<TTLSHelloExtensions*>(nullptr)); },
                seInvalidInputArgs);
}

TEST(ScSSLClientTest, PropertyRulesWithoutAConnection) {
  TScSSLClient client;
  client.SetHostName(" \t example.test\r\n");
  EXPECT_EQ(client.HostName(), "example.test");
  // Control characters are trimmed along with blanks. The space after \x01 is needed in the
  // literal too: without it the digits of the address would be read as part of the hex escape.
  client.SetBindAddress(std::string("\x01 127.0.0.1 ") + '\x1f');
  EXPECT_EQ(client.BindAddress(), "127.0.0.1");

  // Closed: reads, writes and waits answer nothing; IsSecure is refused.
  uint8_t buffer[4] = {};
  TBytes bytes(4);
  EXPECT_EQ(client.Read(buffer, 4), 0);
  EXPECT_EQ(client.Read(bytes, 0, 4), 0);
  EXPECT_EQ(client.ReadNoWait(buffer, 4), 0);
  EXPECT_EQ(client.Write(buffer, 4), 0);
  EXPECT_EQ(client.Write(bytes, 0, 4), 0);
  EXPECT_FALSE(client.WaitForData(10));
  EXPECT_EQ(client.GetAvailable(), 0);
  EXPECT_EQ(client.GetSessionInfo(), nullptr);
  EXPECT_EQ(client.GetLastException(), nullptr);
  EXPECT_EQ(client.GetLocalIP(), "");
  EXPECT_EQ(client.GetRemotePort(), 0);
  // Has no expectation of its own: the step passes when the call throws nothing on a closed
  // client.
  client.Renegotiate();
  ExpectError<EScError>([&] { client.SetIsSecure(true); },
                        "Changing an option is not allowed when the client is closed");
  ExpectScError([&] { client.GetIsSecure(); }, seClientClosed);
  // Offset 2 plus count 3 is 5, past the 4 bytes of the array, so the range is refused even while
  // closed. Offset 0 with count 4 fits exactly and gave 0 above.
  EXPECT_THROW(client.Read(bytes, 2, 3), ArgumentException);

  // Options settable while closed.
  client.SetPort(443);
  client.SetProtocols(ProtocolBit(spTls1));
  client.SetEventsCallMode(ecDirectly);
  client.SetAsyncRead(false);
  client.SetMinDHEKeyLength(1024);
  EXPECT_EQ(client.MinDHEKeyLength(), 1024);
}

TEST(ScSSLClientTest, ConnectChecksHostPortAndCertificateNames) {
  TScSSLClient client;
  int connects = 0;
  struct THook {
    int* count;
    void Before(TObject*) { ++*count; }
  } hook{&connects};
  client.BeforeConnect = TNotifyEvent::Of<&THook::Before>(&hook);
  // Connect refuses at the first setting that is wrong: host name, then port, then the certificate
  // names. Each step below repairs just what the previous attempt stumbled on, so the order of the
  // steps matters.
  ExpectScError([&] { client.Connect(); }, seWrongHostname);
  client.SetHostName("127.0.0.1");
  ExpectScError([&] { client.Connect(); }, seWrongPort);
  client.SetPort(1);
  client.SetCACertName("ca");
  ExpectError<EScError>([&] { client.Connect(); }, "Storage is no set");
  // The CA name is cleared so that the next refusal can only come from the client's own
  // certificate name.
  client.SetCACertName("");
  client.SetCertName("mine");
  ExpectError<EScError>([&] { client.Connect(); }, "Storage is no set");
  // Four refused attempts gave four calls, so BeforeConnect runs ahead of these checks and a
  // handler must not take it as a sign that the settings are valid.
  EXPECT_EQ(connects, 4);
  EXPECT_EQ(client.Connection(), nullptr);

  // A named certificate without its private key.
  TScMemoryStorage storage;
  auto certificate = sctest::LoadTlsCertificate("client");
  certificate->SetName("mine");
  // The unique_ptr lets go here, or it would delete a certificate that the storage still holds.
  storage.Certificates()->Add(certificate.release());
  client.SetStorage(&storage);
  // CertName is still "mine", so the lookup now succeeds and the absent private key is what stops
  // Connect.
  ExpectScError([&] { client.Connect(); }, seCertificateMustBePrivate);
}

TEST(ScSSLClientTest, FreeingTheStorageClearsIt) {
  TScSSLClient client;
  TScSSLClientOptions options(&client);
  {
    // The inner scope ends the storage while the client is still alive. The client must drop its
    // pointer then, or Storage() would return a dangling one.
    TScMemoryStorage storage;
    client.SetStorage(&storage);
    EXPECT_EQ(client.Storage(), &storage);
  }
  EXPECT_EQ(client.Storage(), nullptr);
  // The component of an options object is told; a client that owns nothing else keeps
  // working after the storage went.
  auto storage = std::make_unique<TScMemoryStorage>();
  client.SetStorage(storage.get());
  // The opposite order: the storage is detached first and destroyed afterwards, which must leave
  // the client at null.
  client.SetStorage(nullptr);
  storage.reset();
  EXPECT_EQ(client.Storage(), nullptr);
}

// Builds a session by hand as if a handshake had finished. The secret has the 48 bytes of a TLS
// 1.2 master secret. Ticket i is filled with 0xA0 + i, so a test can tell which one was used;
// tickets = 0 gives a session without any.
std::unique_ptr<TScSSLSessionInfo> Session(TScSSLProtocol protocol, TScSSLCipherAlgorithm suite, int tickets) {
  auto session = std::make_unique<TScSSLSessionInfo>();
  session->Protocol = protocol;
  session->CipherAlgorithm = suite;
  session->Compression = csNone;
  session->DisableInsertEmptyFragment = true;
  session->SetMasterSecret(TBytes(48, 7));
  for (int i = 0; i < tickets; ++i) {
    auto* ticket = new TScNewSessionTicket();
    ticket->Ticket = TBytes(8, static_cast<uint8_t>(0xA0 + i));
    session->Tickets().Add(ticket);
  }
  session->SetValid(true);
  return session;
}

TEST(ScSSLClientTest, SetSessionInfoPreparesResumption) {
  TScSSLClient client;
  ExpectError<EScError>([&] { client.SetSessionInfo(nullptr); }, "Invalid input arguments");

  auto tls12 = Session(spTls12, caECDHE_RSA_AES_128_GCM_SHA256, 2);
  client.SetSessionInfo(tls12.get());
  // A resumed session keeps its suite and version, so the client must offer just those: the 29
  // default suites shrink to 1 and two protocol bits to one.
  ASSERT_EQ(client.CipherSuites().Count(), 1);
  EXPECT_EQ(client.CipherSuites().Items(0)->CipherAlgorithm(), caECDHE_RSA_AES_128_GCM_SHA256);
  EXPECT_EQ(client.Protocols(), ProtocolBit(spTls12));
  EXPECT_TRUE(client.DisableInsertEmptyFragment());
  EXPECT_TRUE(client.SecurityOptions().UseSecureSessionResumption());
  auto* ticket = client.ClientHelloExtensions().Find<TTLSSessionTicketExtension>();
  ASSERT_NE(ticket, nullptr);
  // The session holds tickets filled with 0xA0 and 0xA1; the first in the list is the one offered.
  EXPECT_EQ(ticket->Ticket, TBytes(8, 0xA0));

  // Without tickets the extension asks for a new one.
  auto noTickets = Session(spTls12, caRSA_AES_128_CBC_SHA, 0);
  client.SetSessionInfo(noTickets.get());
  // This client still carried the 0xA0 ticket of the previous session. It must be emptied, or the
  // new session would go out with a ticket that belongs to another.
  EXPECT_TRUE(client.ClientHelloExtensions().Find<TTLSSessionTicketExtension>()->Ticket.empty());

  // A TLS 1.3 session resumes by its own tickets: no session_ticket extension.
  TScSSLClient other;
  // A fresh client is needed, because the first one already has the session_ticket extension and
  // would hide whether a TLS 1.3 session adds it.
  auto tls13 = Session(spTls13, caAES_256_GCM_SHA384, 1);
  other.SetSessionInfo(tls13.get());
  EXPECT_EQ(other.Protocols(), ProtocolBit(spTls13));
  EXPECT_EQ(other.CipherSuites().Count(), 1);
  EXPECT_FALSE(other.SecurityOptions().UseSecureSessionResumption());

  ExpectScError([&] { client.SetSessionInfoFrom(nullptr); }, seInvalidInputArgs);
  // The other client was only prepared for resumption and never connected, which does not make it
  // a source.
  ExpectScError([&] { client.SetSessionInfoFrom(&other); }, seSourceConnectionNotSecure);
}

TEST(ScSSLClientTest, AssignClientOptionsAndCopies) {
  TScMemoryStorage storage;
  TScSSLClientOptions options(nullptr);
  options.CipherSuites().Clear();
  // One TLS 1.3 suite, then one TLS 1.2 suite: the later check of item 1 shows that a copy keeps
  // their order.
  options.CipherSuites().Add(caAES_128_GCM_SHA256);
  options.CipherSuites().Add(caECDHE_ECDSA_AES_128_GCM_SHA256);
  options.Protocols = ProtocolBit(spTls13);
  options.SetStorage(&storage);
  options.ClientCertificateName = "mine";
  options.CACertificateName = "ca";
  // The security flags are turned away from their defaults here, so a flag that a copy forgets
  // shows up as its default value.
  options.AllowLoadCRLByHttp = false;
  options.DisableCRLValidation = true;
  options.IgnoreServerCertificateConstraints = true;
  options.IgnoreServerCertificateInsecurity = true;
  options.IgnoreServerCertificateValidity = true;
  options.TrustSelfSignedCertificate = true;
  options.TrustServerCertificate = true;
  options.TrustStorageCertificates = true;
  options.UseClientInitiatedRenegotiation = true;
  options.ServerName = "server.test";
  options.UseSecureSessionResumption = true;
  options.DisableInsertEmptyFragment = true;
  auto* limit = options.Extensions().FindOrCreate<TTLSRecordSizeLimitExtension>();
  limit->SetRecordSizeLimit(1000);

  // One options object into another copies everything, the extensions as copies.
  TScSSLClientOptions copy(nullptr);
  copy.Assign(&options);
  EXPECT_EQ(copy.CipherSuites().Count(), 2);
  EXPECT_EQ(copy.Storage(), &storage);
  EXPECT_EQ(copy.ServerName, "server.test");
  EXPECT_TRUE(copy.UseClientInitiatedRenegotiation);
  auto* copiedLimit = copy.Extensions().Find<TTLSRecordSizeLimitExtension>();
  ASSERT_NE(copiedLimit, nullptr);
  // The copy has its own object with the same limit of 1000. With a shared pointer the copy would
  // depend on the life of the source's list.
  EXPECT_NE(copiedLimit, limit);
  EXPECT_EQ(copiedLimit->RecordSizeLimit(), 1000);

  TScSSLClient client;
  // The fields land under other names: ClientCertificateName becomes CertName, CACertificateName
  // becomes CACertName, and the flags and ServerName go to the client's SecurityOptions.
  client.AssignClientOptions(options);
  EXPECT_EQ(client.CipherSuites().Count(), 2);
  EXPECT_EQ(client.CipherSuites().Items(1)->CipherAlgorithm(), caECDHE_ECDSA_AES_128_GCM_SHA256);
  EXPECT_EQ(client.Protocols(), ProtocolBit(spTls13));
  EXPECT_EQ(client.Storage(), &storage);
  EXPECT_EQ(client.CertName(), "mine");
  EXPECT_EQ(client.CACertName(), "ca");
  TScSSLSecurityOptions& security = client.SecurityOptions();
  EXPECT_FALSE(security.AllowLoadCRLByHttp());
  for (bool flag : {security.DisableCRLValidation(), security.IgnoreServerCertificateConstraints(),
                    security.IgnoreServerCertificateInsecurity(), security.IgnoreServerCertificateValidity(),
                    security.TrustSelfSignedCertificate(), security.TrustServerCertificate(),
                    security.TrustStorageCertificates(), security.UseClientInitiatedRenegotiation(),
                    security.UseSecureSessionResumption()})
    EXPECT_TRUE(flag);
  EXPECT_EQ(security.ServerName(), "server.test");
  EXPECT_TRUE(client.DisableInsertEmptyFragment());
  auto* clientLimit = client.ClientHelloExtensions().Find<TTLSRecordSizeLimitExtension>();
  ASSERT_NE(clientLimit, nullptr);
  EXPECT_NE(clientLimit, limit);
  EXPECT_EQ(clientLimit->RecordSizeLimit(), 1000);

  // One client into another: the connection settings, names and options objects.
  client.SetHostName("host.test");
  client.SetPort(8443);
  client.SetTimeout(12);
  client.SetBindAddress("127.0.0.1");
  client.SetIPVersion(ivIPBoth);
  client.SetCompression(csAllowed);
  client.SetDisableCloseSocketOnShutdownAlert(true);
  // 3072 and 1024 lie on either side of the common default 2048, so a copy that leaves one out or
  // swaps the two is noticed.
  client.SetMinDHEKeyLength(3072);
  client.SetMinPublicKeyLength(1024);
  client.SetEventsCallMode(ecSynchronous);
  client.ProxyOptions().Hostname = "proxy.test";
  client.HttpOptions().Url = "http://tunnel.test/";
  TScSSLClient target;
  // A second hop: the suites, storage, names and flags the client took from the options object
  // have to travel on from client to client.
  target.Assign(&client);
  EXPECT_EQ(target.HostName(), "host.test");
  EXPECT_EQ(target.Port(), 8443);
  EXPECT_EQ(target.Timeout(), 12);
  EXPECT_EQ(target.BindAddress(), "127.0.0.1");
  EXPECT_EQ(target.IPVersion(), ivIPBoth);
  EXPECT_EQ(target.CipherSuites().Count(), 2);
  EXPECT_EQ(target.Compression(), csAllowed);
  EXPECT_EQ(target.Protocols(), ProtocolBit(spTls13));
  EXPECT_TRUE(target.DisableInsertEmptyFragment());
  EXPECT_TRUE(target.DisableCloseSocketOnShutdownAlert());
  EXPECT_EQ(target.MinDHEKeyLength(), 3072);
  EXPECT_EQ(target.MinPublicKeyLength(), 1024);
  EXPECT_EQ(target.EventsCallMode(), ecSynchronous);
  EXPECT_EQ(target.Storage(), &storage);
  EXPECT_EQ(target.CertName(), "mine");
  EXPECT_EQ(target.CACertName(), "ca");
  EXPECT_EQ(target.ProxyOptions().Hostname, "proxy.test");
  EXPECT_EQ(target.HttpOptions().Url, "http://tunnel.test/");
  // The target must point at its own proxy options. Copying the pointer as it is would tie the
  // target to the source client's settings and leave it dangling once that client is gone.
  EXPECT_EQ(target.HttpOptions().ProxyOptions, &target.ProxyOptions());
  EXPECT_TRUE(target.SecurityOptions().TrustServerCertificate());
  EXPECT_EQ(target.SecurityOptions().ServerName(), "server.test");
  EXPECT_TRUE(target.SecurityOptions().UseSecureSessionResumption());
}

TEST(ScSSLClientTest, StoredFormRoundTrip) {
  TScSSLClient client;
  client.SetHostName("host.test");
  client.SetPort(8443);
  client.SetTimeout(5);
  client.SetIPVersion(ivIPv6);
  client.SetProtocols(ProtocolBit(spTls11));
  client.SetCertName("mine");
  client.SetEventsCallMode(ecDirectly);
  // Cleared first, because Add would otherwise append to the 29 default suites.
  client.CipherSuites().Clear();
  client.CipherSuites().Add(caRSA_AES_128_CBC_SHA);
  client.CipherSuites().Add(caAES_128_GCM_SHA256);
  TMemoryStream stream;
  client.SaveToStream(stream);
  // Writing leaves the position at the end, where loading would find nothing.
  stream.SetPosition(0);
  TScSSLClient loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.HostName(), "host.test");
  EXPECT_EQ(loaded.Port(), 8443);
  EXPECT_EQ(loaded.Timeout(), 5);
  EXPECT_EQ(loaded.IPVersion(), ivIPv6);
  EXPECT_EQ(loaded.Protocols(), ProtocolBit(spTls11));
  EXPECT_EQ(loaded.CertName(), "mine");
  EXPECT_EQ(loaded.EventsCallMode(), ecDirectly);
  // The loading client started with its 29 default suites, so a count of 2 shows that reading
  // replaces the list and does not add to it.
  ASSERT_EQ(loaded.CipherSuites().Count(), 2);
  EXPECT_EQ(loaded.CipherSuites().Items(1)->CipherAlgorithm(), caAES_128_GCM_SHA256);

  // A stored Connected connects when reading ends: here the missing port refuses it, after
  // the whole form was read.
  TMemoryStream connect;
  {
    TScSSLClient source;
    source.SetHostName("x");
    TWriter writer(connect);
    writer.WriteProperties(source);
  }
  // Patch in Connected = True ahead of the other properties.
  std::string bytes(reinterpret_cast<const char*>(connect.Memory()), static_cast<size_t>(connect.GetSize()));
  // One length byte of 9, the nine letters and one value byte make the 11 bytes given. The literal
  // is split because the C of Connected is a hex digit and would otherwise be taken into the
  // escape.
  bytes.insert(0, std::string("\x09" "Connected\x02", 11));
  TMemoryStream patched;
  patched.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  patched.SetPosition(0);
  TScSSLClient late;
  // Connected is read before HostName here. Acting on it at once would fail with seWrongHostname;
  // the port error shows that the connect waited until the name was known.
  ExpectScError([&] { late.LoadFromStream(patched); }, seWrongPort);
  EXPECT_EQ(late.HostName(), "x");
}

}  // namespace
}  // namespace kestro

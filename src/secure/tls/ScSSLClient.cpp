// The TLS client component, its security options and the options of requests.
#include "secure/tls/ScSSLClient.h"

#include <arpa/inet.h>

#include <atomic>
#include <limits>
#include <mutex>

#include "core/CLRClasses.h"
#include "platform/Filer.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Threads.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScCertificateNames.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/tls/ScSecureSocket.h"

namespace kestro {

namespace {

// One source for the whole process. Null means that DoCheckRevocation uses
// TScCRLList::LoadByDistributionPoint. The release store and the acquire load make what a thread
// prepared before installing a source visible to the thread that calls it.
std::atomic<TScCRLSource> crl_source{nullptr};

// Stands for "no limit" in the handshake options and is also the largest number of milliseconds an
// int32_t can hold.
constexpr int32_t MaxTimeoutMs = std::numeric_limits<int32_t>::max();

// An IPv4 or IPv6 address (also in brackets): never a server_name (RFC 6066 section 3).
bool IsIPLiteral(const AnsiString& host) {
  // The brackets are taken off before parsing, so "[::1]" is tried as "::1" and counts as an
  // address, while "example.com" fails both parses and counts as a name.
  AnsiString text = host;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  in6_addr address6;
  in_addr address4;
  return inet_pton(AF_INET, text.c_str(), &address4) == 1 || inet_pton(AF_INET6, text.c_str(), &address6) == 1;
}

// The seconds of a time-out as the milliseconds of the handshake options (0 and less: no
// limit, as the connection takes them).
int32_t TimeoutToMs(int32_t seconds) {
  // The largest value that can be multiplied is 2147483 seconds, giving 2147483000 ms. One second
  // more would be 2147484000, above the int32_t limit of 2147483647, so from 2147484 on the result
  // is the no-limit value.
  if (seconds <= 0 || seconds >= MaxTimeoutMs / 1000 + 1) return MaxTimeoutMs;
  return seconds * 1000;
}

// ArgumentException for a range outside the buffer.
void CheckRange(size_t size, int32_t offset, int32_t count) {
  // The offset is checked first, so that size - offset in the next test cannot wrap below zero.
  // For a buffer of 10 bytes, offset 10 with count 0 passes, while offset 4 with count 7 raises
  // for Count, since only 6 bytes are left.
  if (offset < 0 || static_cast<uint64_t>(offset) > size) throw ArgumentException("Offset");
  if (count < 0 || static_cast<uint64_t>(count) > size - static_cast<uint64_t>(offset))
    throw ArgumentException("Count");
}

// Takes null as "no private key", so the result of a failed lookup can be passed straight in.
bool HasPrivateKey(TScCertificate* certificate) {
  return certificate != nullptr && certificate->GetKey()->GetIsPrivate();
}

// No storage and an empty name both give null without a lookup. Callers test for null and do not
// need to check the storage or the name first.
TScCertificate* FindStorageCertificate(TScStorage* storage, const AnsiString& name) {
  if (storage == nullptr || name.empty()) return nullptr;
  return storage->Certificates()->FindCertificate(name);
}

// A certificate of the storage as an entry of a chain: a copy with its private key, so
// that the chain's list can own it while the storage keeps its own.
void AddChainCopy(TScCertificateList& chain, TScCertificate* certificate) {
  auto copy = std::make_unique<TScCertificate>();
  copy->Assign(certificate);
  copy->GetKey()->Assign(certificate->GetKey());
  // The copy is released only after the list has taken it. If Add raises, the unique_ptr still
  // owns the copy and frees it.
  chain.Add(copy.get(), false);
  copy.release();
}

// A value of an enumeration of count members read from a stream.
template <class T>
T ReadEnum(TReader& reader, int count) {
  // The range is checked on the 64-bit value before the cast; a value such as 4294967296 would
  // otherwise be cut to 0 and pass as the first member. With count 3 the values 0, 1 and 2 are
  // accepted, so the enumeration has to be numbered from 0 without gaps.
  const int64_t value = reader.ReadInteger();
  if (value < 0 || value >= count) throw EReadError("Invalid property value");
  return static_cast<T>(value);
}

// The suites as one text of names joined by ",", and back (an unknown name raises
// seInvalidCipherAlgorithm).
AnsiString SuitesToText(const TScSSLCipherSuites& suites) {
  AnsiString text;
  for (int i = 0; i < suites.Count(); ++i) {
    if (i > 0) text += ',';
    text += suites.Items(i)->GetAsString();
  }
  return text;
}

void SuitesFromText(TScSSLCipherSuites& suites, const AnsiString& text) {
  // The clearing and the additions are one update of the collection. The ScopeExit ends that
  // update on every way out, also when an unknown name raises, so the list is not left in its
  // updating state.
  suites.BeginUpdate();
  ScopeExit ended([&] { suites.EndUpdate(); });
  suites.Clear();
  size_t start = 0;
  // The test is <= so that the piece after the last comma is visited too. For "A,,B" the pieces
  // start at 0, 2 and 3; the empty one at 2 is skipped, and after "B" start becomes 5, past the
  // size of 4. An empty text makes one pass, adds nothing and leaves an empty list.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == AnsiString::npos) end = text.size();
    AnsiString name = Trim(std::string_view(text).substr(start, end - start));
    if (!name.empty()) suites.Add(caNone)->SetAsString(name);
    start = end + 1;
  }
}

// Used for the client and for the request options alike. The last argument leaves the default list
// out of the stream. The lambdas hold a reference to the list, so it must outlive the filer's use
// of them.
void DefineSuites(TFiler* filer, TScSSLCipherSuites& suites) {
  filer->DefineProperty(
      "CipherSuites", [&suites](TReader& reader) { SuitesFromText(suites, reader.ReadString()); },
      [&suites](TWriter& writer) { writer.WriteString(SuitesToText(suites)); },
      !IsDefaultCipherSuites(suites, false));
}

void DefineProtocols(TFiler* filer, TScSSLProtocols& protocols) {
  filer->DefineProperty(
      "Protocols",
      [&protocols](TReader& reader) {
        const int64_t value = reader.ReadInteger();
        // The value is a set with one bit for each protocol, so every number below 1 <<
        // ScSSLProtocolCount is a valid combination, 0 included. The result goes straight into the
        // referenced field; no setter runs.
        if (value < 0 || value >= (1 << ScSSLProtocolCount)) throw EReadError("Invalid property value");
        protocols = static_cast<TScSSLProtocols>(value);
      },
      [&protocols](TWriter& writer) { writer.WriteInteger(protocols); }, protocols != DefaultClientProtocols);
}

}  // namespace

// A new source counts from the next revocation check on, because DoCheckRevocation loads the
// pointer each time. Passing null brings back the lookup through TScCRLList.
void SetScCRLSource(TScCRLSource source) { crl_source.store(source, std::memory_order_release); }

TScCRLSource GetScCRLSource() { return crl_source.load(std::memory_order_acquire); }

// =====================================================================================
// TScSSLSecurityOptions
// =====================================================================================

TScSSLSecurityOptions::TScSSLSecurityOptions(TScSSLClient* client)
    : extensions_(client != nullptr ? &client->ClientHelloExtensions() : nullptr) {
  // The options keep a bare pointer to the client's ClientHello extensions and do not own them.
  // The client must therefore have created that list before it creates its options.
  if (extensions_ == nullptr) RaiseScError(seInvalidInputArgs);
  Init();
}

TScSSLSecurityOptions::TScSSLSecurityOptions(TTLSHelloExtensions* extensions) : extensions_(extensions) {
  if (extensions_ == nullptr) RaiseScError(seInvalidInputArgs);
  Init();
}

// Works on the extension list itself: a list passed in gains these three extensions if it lacks
// them. Session resumption is not touched, so it is off unless the list already holds a session
// ticket extension.
void TScSSLSecurityOptions::Init() {
  SetUseExtendedMasterSecret(true);
  SetUseSecureRenegotiation(true);
  SetUseSignatureAlgorithmsExtension(true);
}

// The four switches built on this have no field of their own: a switch is on exactly while its
// extension is in the list. Adding or removing the extension directly in the list therefore
// changes the switch as well.
bool TScSSLSecurityOptions::HasExtension(const TClass* extensionClass) const {
  return extensions_->Find(extensionClass) != nullptr;
}

// Switching off removes the extension with everything in it. Switching on again starts from a new
// extension, not from the earlier content.
void TScSSLSecurityOptions::SetExtension(const TClass* extensionClass, bool value) {
  if (value)
    extensions_->FindOrCreate(extensionClass);
  else
    extensions_->RemoveClass(extensionClass);
}

bool TScSSLSecurityOptions::UseExtendedMasterSecret() const {
  return HasExtension(TTLSExtendedMasterSecretExtension::StaticClass());
}
void TScSSLSecurityOptions::SetUseExtendedMasterSecret(bool value) {
  SetExtension(TTLSExtendedMasterSecretExtension::StaticClass(), value);
}
bool TScSSLSecurityOptions::UseSecureSessionResumption() const {
  return HasExtension(TTLSSessionTicketExtension::StaticClass());
}
// The ticket to be resumed lives inside this extension, so switching off drops it too.
// SetSessionInfo switches this on first and then fills in the ticket.
void TScSSLSecurityOptions::SetUseSecureSessionResumption(bool value) {
  SetExtension(TTLSSessionTicketExtension::StaticClass(), value);
}
bool TScSSLSecurityOptions::UseSecureRenegotiation() const {
  return HasExtension(TTLSRenegotiationIndicationExtension::StaticClass());
}
void TScSSLSecurityOptions::SetUseSecureRenegotiation(bool value) {
  SetExtension(TTLSRenegotiationIndicationExtension::StaticClass(), value);
}
bool TScSSLSecurityOptions::UseSignatureAlgorithmsExtension() const {
  return HasExtension(TTLSSignatureAlgorithmsExtension::StaticClass());
}
void TScSSLSecurityOptions::SetUseSignatureAlgorithmsExtension(bool value) {
  // This switch does not go through SetExtension, since a new extension needs its default schemes.
  // One that is already in the list stays as it is, with the schemes the caller chose.
  if (!value) {
    extensions_->RemoveClass(TTLSSignatureAlgorithmsExtension::StaticClass());
    return;
  }
  // A new extension carries the default schemes (an empty one is a decode error).
  if (extensions_->Find<TTLSSignatureAlgorithmsExtension>() == nullptr)
    extensions_->Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
}

void TScSSLSecurityOptions::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScSSLSecurityOptions*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  // These four go through the setters and so change the target's extension list. Only the presence
  // of an extension is carried over, not its content: a target may gain the session ticket
  // extension, but not the ticket held in the source.
  target->SetUseExtendedMasterSecret(UseExtendedMasterSecret());
  target->SetUseSecureSessionResumption(UseSecureSessionResumption());
  target->SetUseSecureRenegotiation(UseSecureRenegotiation());
  target->SetUseSignatureAlgorithmsExtension(UseSignatureAlgorithmsExtension());
  target->allow_load_crl_by_http_ = allow_load_crl_by_http_;
  target->disable_crl_validation_ = disable_crl_validation_;
  target->ignore_constraints_ = ignore_constraints_;
  target->ignore_insecurity_ = ignore_insecurity_;
  target->ignore_validity_ = ignore_validity_;
  target->trust_self_signed_ = trust_self_signed_;
  target->trust_server_certificate_ = trust_server_certificate_;
  target->trust_storage_certificates_ = trust_storage_certificates_;
  target->use_client_initiated_renegotiation_ = use_client_initiated_renegotiation_;
  target->server_name_ = server_name_;
  target->text_ = text_;
}

void TScSSLSecurityOptions::DefinePublishedProperties(TFiler* filer) {
  TPersistent::DefinePublishedProperties(filer);
  filer->DefineValue("AllowLoadCRLByHttp", allow_load_crl_by_http_, true);
  filer->DefineValue("DisableCRLValidation", disable_crl_validation_, false);
  filer->DefineValue("IgnoreServerCertificateConstraints", ignore_constraints_, false);
  filer->DefineValue("IgnoreServerCertificateInsecurity", ignore_insecurity_, false);
  filer->DefineValue("IgnoreServerCertificateValidity", ignore_validity_, false);
  filer->DefineValue("TrustSelfSignedCertificate", trust_self_signed_, false);
  filer->DefineValue("TrustServerCertificate", trust_server_certificate_, false);
  filer->DefineValue("TrustStorageCertificates", trust_storage_certificates_, false);
  filer->DefineValue("UseClientInitiatedRenegotiation", use_client_initiated_renegotiation_, false);
  // These switches have no field that DefineValue could be bound to, so a table pairs each name
  // with its getter, setter and default.
  struct TFlag {
    const char* name;
    bool (TScSSLSecurityOptions::*get)() const;
    void (TScSSLSecurityOptions::*set)(bool);
    bool defaultValue;
  };
  // The defaults must agree with Init. A switch at its default is not written, so a newly made
  // object has to start with that same value. For example, UseSecureSessionResumption is written
  // only when it is on and UseSecureRenegotiation only when it is off.
  static constexpr TFlag flags[] = {
      {"UseExtendedMasterSecret", &TScSSLSecurityOptions::UseExtendedMasterSecret,
       &TScSSLSecurityOptions::SetUseExtendedMasterSecret, true},
      {"UseSecureSessionResumption", &TScSSLSecurityOptions::UseSecureSessionResumption,
       &TScSSLSecurityOptions::SetUseSecureSessionResumption, false},
      {"UseSecureRenegotiation", &TScSSLSecurityOptions::UseSecureRenegotiation,
       &TScSSLSecurityOptions::SetUseSecureRenegotiation, true},
      {"UseSignatureAlgorithmsExtension", &TScSSLSecurityOptions::UseSignatureAlgorithmsExtension,
       &TScSSLSecurityOptions::SetUseSignatureAlgorithmsExtension, true}};
  for (const TFlag& flag : flags) {
    const bool value = (this->*flag.get)();
    // The reader runs the setter, so loading a switch adds or removes its extension. The value to
    // write is taken here, when the property is defined, not when the writer is called.
    filer->DefineProperty(
        flag.name, [this, flag](TReader& reader) { (this->*flag.set)(reader.ReadBoolean()); },
        [value](TWriter& writer) { writer.WriteBoolean(value); }, value != flag.defaultValue);
  }
}

// =====================================================================================
// TScSSLClientOptions
// =====================================================================================

TScSSLClientOptions::TScSSLClientOptions(TComponent* owner)
    : owner_(owner),
      cipher_suites_(std::make_unique<TScSSLCipherSuites>(this)),
      extensions_(std::make_unique<TTLSHelloExtensions>()) {
  // The list starts with the same defaults that DefineSuites leaves out of a stream. Both calls
  // pass false as their second argument and have to stay in step, or a list that was left out
  // would come back different.
  SetDefaultCipherSuites(*cipher_suites_, false);
}

TScSSLClientOptions::~TScSSLClientOptions() {
  // Withdraws the request made in SetStorage. It is the owner that is registered with the storage,
  // not these options.
  if (owner_ != nullptr && storage_ != nullptr) owner_->RemoveFreeNotification(storage_);
}

// The notice that a storage goes away reaches the owner, so the owner has to clear the storage
// here in response. Without an owner nobody is told, and the storage must outlive the options. The
// old registration is withdrawn before the pointer is replaced, because it needs the old pointer.
void TScSSLClientOptions::SetStorage(TScStorage* value) {
  if (storage_ == value) return;
  if (owner_ != nullptr && storage_ != nullptr) owner_->RemoveFreeNotification(storage_);
  storage_ = value;
  if (owner_ != nullptr && storage_ != nullptr) storage_->FreeNotification(owner_);
}

void TScSSLClientOptions::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScSSLClientOptions*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  target->cipher_suites_->Assign(cipher_suites_.get());
  target->Protocols = Protocols;
  // Goes through the setter so that the target's own owner is registered with the storage. Copying
  // the pointer alone would leave that owner without notice.
  target->SetStorage(storage_);
  target->ClientCertificateName = ClientCertificateName;
  target->CACertificateName = CACertificateName;
  target->AllowLoadCRLByHttp = AllowLoadCRLByHttp;
  target->DisableCRLValidation = DisableCRLValidation;
  target->IgnoreServerCertificateConstraints = IgnoreServerCertificateConstraints;
  target->IgnoreServerCertificateInsecurity = IgnoreServerCertificateInsecurity;
  target->IgnoreServerCertificateValidity = IgnoreServerCertificateValidity;
  target->TrustSelfSignedCertificate = TrustSelfSignedCertificate;
  target->TrustServerCertificate = TrustServerCertificate;
  target->TrustStorageCertificates = TrustStorageCertificates;
  target->UseClientInitiatedRenegotiation = UseClientInitiatedRenegotiation;
  target->OnServerCertificateValidation = OnServerCertificateValidation;
  target->OnObtainCRL = OnObtainCRL;
  target->ServerName = ServerName;
  target->UseSecureSessionResumption = UseSecureSessionResumption;
  target->DisableInsertEmptyFragment = DisableInsertEmptyFragment;
  // The extensions are assigned as a whole list, content included, unlike in
  // TScSSLSecurityOptions, where only the presence of four of them is copied.
  target->extensions_->Assign(*extensions_);
}

void TScSSLClientOptions::DefinePublishedProperties(TFiler* filer) {
  TPersistent::DefinePublishedProperties(filer);
  DefineSuites(filer, *cipher_suites_);
  DefineProtocols(filer, Protocols);
  // Only plain settings are defined here. The storage, the event handlers, ServerName,
  // UseSecureSessionResumption, DisableInsertEmptyFragment and the extensions are not, so code
  // that loads options has to set those itself.
  filer->DefineValue("ClientCertificateName", ClientCertificateName, "");
  filer->DefineValue("CACertificateName", CACertificateName, "");
  filer->DefineValue("AllowLoadCRLByHttp", AllowLoadCRLByHttp, true);
  filer->DefineValue("DisableCRLValidation", DisableCRLValidation, false);
  filer->DefineValue("IgnoreServerCertificateConstraints", IgnoreServerCertificateConstraints, false);
  filer->DefineValue("IgnoreServerCertificateInsecurity", IgnoreServerCertificateInsecurity, false);
  filer->DefineValue("IgnoreServerCertificateValidity", IgnoreServerCertificateValidity, false);
  filer->DefineValue("TrustSelfSignedCertificate", TrustSelfSignedCertificate, false);
  filer->DefineValue("TrustServerCertificate", TrustServerCertificate, false);
  filer->DefineValue("TrustStorageCertificates", TrustStorageCertificates, false);
  filer->DefineValue("UseClientInitiatedRenegotiation", UseClientInitiatedRenegotiation, false);
}

// =====================================================================================
// The client's cipher suites: changes are refused while the client is secure
// =====================================================================================

class TScSSLClientCipherSuites final : public TScSSLCipherSuites {
  // The list asks its client before or after a change whether the change is allowed, and the
  // client answers by raising seClientOpened while it is secure. Deletions are checked in Notify,
  // the other changes in Update.
  KESTRO_CLASS(TScSSLClientCipherSuites, TScSSLCipherSuites)
 public:
  explicit TScSSLClientCipherSuites(TScSSLClient* client) : TScSSLCipherSuites(client), client_(client) {}
  // From now on nothing is checked (the client is going).
  void Detach() { client_ = nullptr; }

 protected:
  // A deletion is refused before the item goes. An item that takes itself out (its
  // destructor) cannot be refused; that change passes.
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    TScSSLCipherSuites::Notify(item, action);
    if (action == cnDeleting) Check();
    // The mark is set only outside a BeginUpdate block, where the Update for this extraction
    // follows directly. Inside a block that Update comes once at the end for all changes, and a
    // mark set here would make it skip the check for the others.
    if (action == cnExtracting && UpdateCount() == 0) extracting_ = true;
  }
  // Every other change (an added or changed item, Clear and Assign as a whole) is refused
  // after it was made.
  void Update(TCollectionItem* item) override {
    TScSSLCipherSuites::Update(item);
    // The mark counts for one Update only. It is cleared at once, so that the next change is
    // checked again.
    if (extracting_) {
      extracting_ = false;
      return;
    }
    Check();
  }

 private:
  void Check() {
    // After Detach there is no client to ask, and changes pass without a check.
    if (client_ != nullptr) client_->CheckNotSecure();
  }

  TScSSLClient* client_;
  bool extracting_ = false;
};

// =====================================================================================
// TScSSLClient: life, properties
// =====================================================================================

TScSSLClient::TScSSLClient(TComponent* owner)
    : TComponent(owner),
      http_options_(std::make_unique<THttpOptions>()),
      proxy_options_(std::make_unique<TProxyOptions>()),
      client_hello_extensions_(std::make_unique<TTLSHelloExtensions>()),
      server_hello_extensions_(std::make_unique<TTLSHelloExtensions>()),
      cipher_suites_(std::make_unique<TScSSLClientCipherSuites>(this)) {
  // The HTTP options refer to the client's own proxy object. SetProxyOptions assigns into that
  // object and never replaces it, so this link holds for the life of the client.
  http_options_->SetProxyOptions(proxy_options_.get());
  SetDefaultCipherSuites(*cipher_suites_, false);
  // Created last, because its constructor reaches into this client for the ClientHello extensions,
  // which must exist by then. It also puts its three default extensions into that list.
  security_options_ = std::make_unique<TScSSLSecurityOptions>(this);
}

TScSSLClient::~TScSSLClient() {
  // Set before the disconnect, so that the close it causes does not call AfterDisconnect on a
  // client that is being destroyed.
  destroying_.store(true, std::memory_order_release);
  try {
    DoDisconnect();
  } catch (...) {
    // A destructor may not throw; the transport closes when it goes.
  }
  // Takes out a queued receive event, which would otherwise be delivered to a client that is gone.
  RemoveAsyncEvent(AsyncNotification());
  connection_.reset();
  // A receive that came while the connection went may have queued one more.
  RemoveAsyncEvent(AsyncNotification());
  if (storage_ != nullptr) RemoveFreeNotification(storage_);
  // The list may still report changes while it is itself destroyed. Detaching it keeps those from
  // asking a client whose connection is already gone.
  static_cast<TScSSLClientCipherSuites*>(cipher_suites_.get())->Detach();
}

// Gives false when there is no connection, where GetIsSecure raises seClientClosed. The checks of
// the setters need this form, since settings may be changed before connecting.
bool TScSSLClient::IsSecureNow() { return GetConnected() && connection_->GetIsSecure(); }

// Guards the settings that are used up when the connection is opened, such as host, port and
// proxy. They cannot change until it is closed.
void TScSSLClient::CheckInactive() {
  if (GetConnected()) RaiseScError(seClientOpened);
}

// Guards the TLS settings. They may still change on an open plain connection, because SetIsSecure
// collects them only when TLS is started.
void TScSSLClient::CheckNotSecure() {
  if (IsSecureNow()) RaiseScError(seClientOpened);
}

void TScSSLClient::SetBindAddress(const AnsiString& value) {
  // The value is trimmed before it is compared, so assigning the same address again, even with
  // blanks around it, is accepted while connected. Only a real change is checked.
  AnsiString trimmed = Trim(value);
  if (trimmed == bind_address_) return;
  CheckInactive();
  bind_address_ = std::move(trimmed);
}

void TScSSLClient::SetHostName(const AnsiString& value) {
  AnsiString trimmed = Trim(value);
  if (trimmed == host_name_) return;
  CheckInactive();
  host_name_ = std::move(trimmed);
}

void TScSSLClient::SetPort(int32_t value) {
  if (value == port_) return;
  CheckInactive();
  port_ = value;
}

void TScSSLClient::SetTimeout(int32_t value) {
  if (value == timeout_) return;
  timeout_ = value;
  // The time-out may change at any time: an open connection gets the new value at once, and
  // InstallConnection gives it to a later one. The handshake uses the value converted by
  // TimeoutToMs when TLS is started.
  if (connection_ != nullptr) connection_->SetTimeout(value);
}

void TScSSLClient::SetIPVersion(TIPVersion value) {
  if (value == ip_version_) return;
  CheckInactive();
  ip_version_ = value;
}

void TScSSLClient::SetHttpOptions(const THttpOptions& value) {
  if (&value == http_options_.get()) return;
  CheckInactive();
  // The content is copied and the object stays the same. DoConnect gives its address to the
  // socket, so it must not be exchanged for another object.
  http_options_->Assign(&value);
}

void TScSSLClient::SetProxyOptions(const TProxyOptions& value) {
  if (&value == proxy_options_.get()) return;
  CheckInactive();
  proxy_options_->Assign(&value);
}

void TScSSLClient::SetSecurityOptions(const TScSSLSecurityOptions& value) {
  if (&value == security_options_.get()) return;
  CheckNotSecure();
  // Assigning also changes client_hello_extensions_, because four of the options exist only as
  // extensions in that list.
  security_options_->Assign(&value);
}

void TScSSLClient::SetCipherSuites(const TScSSLCipherSuites& value) {
  if (&value == cipher_suites_.get()) return;
  // The list would refuse the change by itself, but only after it was made. Checking here leaves a
  // secure client's suites as they were.
  CheckNotSecure();
  cipher_suites_->Assign(&value);
}

void TScSSLClient::SetCompression(TScCompression value) {
  if (value == compression_) return;
  CheckNotSecure();
  compression_ = value;
}

void TScSSLClient::SetProtocols(TScSSLProtocols value) {
  if (value == protocols_) return;
  CheckNotSecure();
  protocols_ = value;
}

void TScSSLClient::SetDisableInsertEmptyFragment(bool value) {
  if (value == disable_insert_empty_fragment_) return;
  CheckNotSecure();
  disable_insert_empty_fragment_ = value;
}

void TScSSLClient::SetDisableCloseSocketOnShutdownAlert(bool value) {
  if (value == disable_close_socket_on_shutdown_alert_) return;
  disable_close_socket_on_shutdown_alert_ = value;
  // This setting is allowed to change during a secure session, so it is also written into the
  // options the connection already holds.
  if (connection_ != nullptr) connection_->SecurityOptions()->DisableCloseSocketOnShutdownAlert = value;
}

void TScSSLClient::SetStorage(TScStorage* value) {
  if (value == storage_) return;
  // A new storage ends the session instead of being refused. The disconnect comes first: if it
  // raises, the old storage is still set and still registered.
  Disconnect();
  if (storage_ != nullptr) RemoveFreeNotification(storage_);
  storage_ = value;
  if (storage_ != nullptr) storage_->FreeNotification(this);
}

void TScSSLClient::SetCertName(const AnsiString& value) {
  if (value == cert_name_) return;
  CheckNotSecure();
  cert_name_ = value;
}

void TScSSLClient::SetCACertName(const AnsiString& value) {
  if (value == ca_cert_name_) return;
  CheckNotSecure();
  ca_cert_name_ = value;
}

void TScSSLClient::SetEventsCallMode(TScEventCallMode value) {
  if (value == events_call_mode_) return;
  CheckInactive();
  events_call_mode_ = value;
}

void TScSSLClient::SetAsyncRead(bool value) {
  if (value == async_read_) return;
  CheckInactive();
  async_read_ = value;
}

void TScSSLClient::SetMinDHEKeyLength(int32_t value) {
  if (value == min_dhe_key_length_) return;
  CheckNotSecure();
  min_dhe_key_length_ = value;
}

void TScSSLClient::SetMinPublicKeyLength(int32_t value) {
  if (value == min_public_key_length_) return;
  CheckNotSecure();
  min_public_key_length_ = value;
}

TScAsyncReceiveEvent TScSSLClient::OnAsyncReceive() const {
  // The handler is read by the thread that reports data while another may be setting it. A copy is
  // returned, so the handler is called without the lock being held.
  std::lock_guard<TCriticalSection> guard(event_lock_);
  return on_async_receive_;
}

void TScSSLClient::SetOnAsyncReceive(const TScAsyncReceiveEvent& value) {
  {
    // The inner block ends the lock before the calls below, which take it again through
    // OnAsyncReceive. Setting the same handler again changes nothing.
    std::lock_guard<TCriticalSection> guard(event_lock_);
    if (SameMethod(value, on_async_receive_)) return;
    on_async_receive_ = value;
  }
  if (GetConnected()) {
    // On an open connection the processor is started before the notification is installed, so that
    // a receive event finds it running. For an empty handler the second call takes the
    // notification off the connection.
    StartEventProcessorIfNeeded();
    InstallReceiveNotification();
  }
}

void TScSSLClient::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == storage_) {
    // The storage is going: it must not be asked to tell us again.
    storage_ = nullptr;
    try {
      Disconnect();
    } catch (...) {
      // The storage's removal must go on; the session ends whatever the disconnect says.
    }
  }
}

// =====================================================================================
// TScSSLClient: connecting
// =====================================================================================

bool TScSSLClient::GetConnected() { return connection_ != nullptr && connection_->GetConnected(); }

void TScSSLClient::SetConnected(bool value, TScCancellationToken* token) {
  // While a stream is read, "Connected" comes before the host and the port. The wish is only
  // remembered here, and Loaded carries it out once all properties are there.
  if (loading_) {
    stream_connected_ = value;
    return;
  }
  // No event is called when the state already fits. An exception from BeforeConnect or DoConnect
  // leaves this method before AfterConnect is reached.
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect(token);
    if (AfterConnect) AfterConnect(this);
  } else {
    // AfterDisconnect is not called here: it comes from the close of the connection through
    // DoConnectionClosed, so it also covers a connection that closes in another way.
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
  }
}

// Runs before an old connection is given up, so a wrong setup is reported while that connection is
// still there. A certificate name needs a storage; a name the storage does not know raises nothing
// here. The client's own certificate must have its private key, while the CA certificate only has
// to be ready.
void TScSSLClient::CheckCertificateNames() {
  if (!ca_cert_name_.empty()) {
    if (storage_ == nullptr) RaiseScError(seStorageNoSet);
    TScCertificate* ca = FindStorageCertificate(storage_, ca_cert_name_);
    if (ca != nullptr) ca->CheckReady();
  }
  if (!cert_name_.empty()) {
    if (storage_ == nullptr) RaiseScError(seStorageNoSet);
    TScCertificate* certificate = FindStorageCertificate(storage_, cert_name_);
    if (certificate != nullptr && !HasPrivateKey(certificate)) RaiseScError(seCertificateMustBePrivate);
  }
}

// The processor is needed only when events are queued for it, which takes both the asynchronous
// mode and a handler. The callers run this before they install the receive notification.
void TScSSLClient::StartEventProcessorIfNeeded() {
  if (events_call_mode_ == ecAsynchronous && OnAsyncReceive()) StartAsyncEventProcessor();
}

// The common step for sockets, for a given vio and for connections that run over callbacks. The
// client becomes the owner of the connection, which must not be null, and from here on hears of
// its closing.
void TScSSLClient::InstallConnection(std::unique_ptr<TCustomSecureConnection> connection) {
  connection_ = std::move(connection);
  connection_->SetTimeout(timeout_);
  connection_->SetOnClose(TNotifyEvent::Of<&TScSSLClient::DoConnectionClosed>(this));
}

void TScSSLClient::InstallReceiveNotification() {
  if (connection_ == nullptr) return;
  // With no handler set, the connection gets none either, so it does not call DoDataReceived for
  // nothing.
  if (OnAsyncReceive())
    connection_->SetOnAsyncReceive(TNotifyEvent::Of<&TScSSLClient::DoDataReceived>(this));
  else
    connection_->SetOnAsyncReceive(nullptr);
}

void TScSSLClient::DoConnect(TScCancellationToken* token) {
  // These checks come before the old connection is dropped, so a missing host or port leaves it in
  // place.
  if (host_name_.empty()) RaiseScError(seWrongHostname);
  if (port_ == 0) RaiseScError(seWrongPort);
  CheckCertificateNames();
  StartEventProcessorIfNeeded();

  connection_.reset();
  auto socket = std::make_unique<TSecureSocket>(http_options_.get(), proxy_options_.get(), user_agent_, host_name_,
                                                port_, ip_version_, async_read_);
  // Ownership moves to connection_ on the next line, but Bind and Connect are called through the
  // socket class. The raw pointer stays valid until the reset in the catch block.
  TSecureSocket* raw = socket.get();
  InstallConnection(std::move(socket));
  try {
    // The local address has to be bound before the socket connects; afterwards the system has
    // already chosen one.
    if (!bind_address_.empty()) raw->Bind(bind_address_);
    raw->Connect(token);
    // Installed only after the connection stands, so no receive event is sent for an attempt that
    // fails.
    InstallReceiveNotification();
  } catch (...) {
    // A connection that never opened is no disconnect.
    connection_->SetOnClose(nullptr);
    connection_.reset();
    throw;
  }
}

void TScSSLClient::DoDisconnect() {
  if (GetConnected()) {
    try {
      connection_->Shutdown();
    } catch (...) {
      // The close notify is a courtesy: the connection is closed below in any case.
    }
  }
  // The connection is closed but the object is kept. Its session, its last exception and data
  // already decrypted can still be read until the next connection replaces it.
  if (connection_ != nullptr) connection_->Close();
}

void TScSSLClient::Loaded() {
  if (!stream_connected_) return;
  // Cleared before connecting, so a failed attempt is not repeated by a later call. loading_ must
  // already be false here, or SetConnected would only store the wish again.
  stream_connected_ = false;
  SetConnected(true);
}

void TScSSLClient::DoConnectionClosed(TObject*) {
  if (!destroying_.load(std::memory_order_acquire) && AfterDisconnect) AfterDisconnect(this);
}

// =====================================================================================
// TScSSLClient: TLS
// =====================================================================================

bool TScSSLClient::GetIsSecure() {
  if (connection_ == nullptr) RaiseScError(seClientClosed);
  return connection_->GetIsSecure();
}

void TScSSLClient::SetIsSecure(bool value) {
  // TLS is started on an existing connection, so this raises before the first one. Asking for the
  // state it already has does nothing, and in particular starts no second handshake.
  if (connection_ == nullptr) RaiseScError(seClientClosed);
  if (connection_->GetIsSecure() == value) return;
  if (!value) {
    connection_->SetIsSecure(false);
    return;
  }

  // The settings are collected anew at each start of TLS, which is why the setters may change them
  // until then. The extension lists and the session are passed as pointers to objects of this
  // client, not as copies, and the client keeps owning them.
  TScSecurityOptions options;
  // The name sent and checked: the options' server name, else the host. An IP literal is
  // checked against the certificate's addresses but never sent as server_name.
  // A name the client added for an earlier connection goes first, so that a client moved
  // to another host does not send the old name too.
  AnsiString serverName = security_options_->ServerName();
  if (serverName.empty()) serverName = host_name_;
  auto* extension = client_hello_extensions_->Find<TTLSServerNameExtension>();
  if (extension != nullptr && !added_server_name_.empty() && added_server_name_ != serverName) {
    const int index = extension->ServerNames.IndexOf(added_server_name_);
    if (index >= 0) extension->ServerNames.Delete(index);
  }
  added_server_name_.clear();
  if (!serverName.empty() && !IsIPLiteral(serverName)) {
    extension = client_hello_extensions_->FindOrCreate<TTLSServerNameExtension>();
    if (extension->ServerNames.IndexOf(serverName) < 0) {
      extension->ServerNames.Add(serverName);
      added_server_name_ = serverName;
    }
  }
  options.CertificateHostName = serverName;
  options.Protocols = protocols_;
  cipher_suites_->GetCipherSuites(options.CipherAlgorithms);
  options.Compression = compression_;
  options.IgnoreServerCertificateConstraints = security_options_->IgnoreServerCertificateConstraints();
  options.IgnoreServerCertificateInsecurity = security_options_->IgnoreServerCertificateInsecurity();
  options.IgnoreServerCertificateValidity = security_options_->IgnoreServerCertificateValidity();
  options.TrustSelfSignedCertificate = security_options_->TrustSelfSignedCertificate();
  options.TrustServerCertificate = security_options_->TrustServerCertificate();
  options.UseClientInitiatedRenegotiation = security_options_->UseClientInitiatedRenegotiation();
  options.ClientHelloExtensions = client_hello_extensions_.get();
  options.ServerHelloExtensions = server_hello_extensions_.get();
  options.DisableInsertEmptyFragment = disable_insert_empty_fragment_;
  options.DisableCloseSocketOnShutdownAlert = disable_close_socket_on_shutdown_alert_;
  options.MinDHEKeyLength = min_dhe_key_length_;
  options.MinPublicKeyLength = min_public_key_length_;
  options.AsyncRead = async_read_;
  options.AsyncReceive = async_read_;
  // The client counts in seconds, the handshake in milliseconds: 30 becomes 30000, while 0 becomes
  // the no-limit value.
  options.Timeout = TimeoutToMs(timeout_);
  // SetSessionInfo switches resumption on for sessions before TLS 1.3. If it was switched off
  // since then, the kept session is marked invalid here. TLS 1.3 sessions are left out of the
  // test, because SetSessionInfo does not touch the switch for them.
  if (session_info_ != nullptr && session_info_->Protocol != spTls13 &&
      !security_options_->UseSecureSessionResumption())
    session_info_->SetValid(false);
  options.SessionInfo = session_info_.get();
  if (storage_ != nullptr) {
    // Checked again although DoConnect has done so: the certificate name may change on an open
    // plain connection, and the storage may have other content by now. The error comes before any
    // option reaches the connection.
    TScCertificate* own = FindStorageCertificate(storage_, cert_name_);
    if (own != nullptr && !HasPrivateKey(own)) RaiseScError(seCertificateMustBePrivate);
    options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TScSSLClient::DoCertificateRequest>(this);
    options.CACertificate = FindStorageCertificate(storage_, ca_cert_name_);
    // The named CA certificate is passed on in any case. The storage as a whole is handed over
    // only when its certificates are to be trusted.
    if (security_options_->TrustStorageCertificates()) options.Storage = storage_;
  }
  options.OnRemoteCertificateValidation =
      TScRemoteCertificateValidationEvent::Of<&TScSSLClient::DoRemoteCertificateValidation>(this);
  // With validation of CRLs disabled no handler is set, so DoCheckRevocation is not called for
  // this session.
  if (!security_options_->DisableCRLValidation())
    options.OnCheckRevocation = TScObtainCRLEvent::Of<&TScSSLClient::DoCheckRevocation>(this);
  // The options must be in place first, because the next call starts the handshake that works with
  // them.
  connection_->AssignSecurityOptions(options);
  connection_->SetIsSecure(true);
}

void TScSSLClient::DoCertificateRequest(TObject*, TScDistinguishedNameList* authorities, TScCertificateList* chain) {
  if (storage_ == nullptr || chain == nullptr) return;
  TScCertificate* chosen = nullptr;
  // A configured name decides alone: the authorities are not looked at, and if that certificate is
  // absent or has no private key, no other is tried. The chain then stays empty.
  if (!cert_name_.empty()) {
    TScCertificate* named = FindStorageCertificate(storage_, cert_name_);
    if (HasPrivateKey(named)) chosen = named;
  } else if (authorities != nullptr) {
    TScCertificateList* certificates = storage_->Certificates();
    // The order of the authorities goes first, the order in the storage second. With authorities X
    // and Y, and a storage holding one certificate issued by Y and then one issued by X, the
    // second is chosen. Only the direct issuer is compared, and certificates without a private key
    // are passed over.
    for (int a = 0; a < authorities->GetCount() && chosen == nullptr; ++a) {
      const TScDistinguishedName* authority = authorities->GetItem(a);
      for (int i = 0; i < certificates->GetCount(); ++i) {
        TScCertificate* certificate = certificates->GetCertificate(i);
        if (certificate->GetIssuerName().IsEqual(authority) && HasPrivateKey(certificate)) {
          chosen = certificate;
          break;
        }
      }
    }
  }
  if (chosen != nullptr) AddChainCopy(*chain, chosen);
}

void TScSSLClient::DoRemoteCertificateValidation(TObject*, TScCertificate* certificate, TScCertificateList* chain,
                                                 TScCertificateStatusSet& status) {
  // The status is passed by reference, so the handler can change the result of the validation.
  // Without a handler it stays as the connection worked it out.
  if (OnServerCertificateValidation) OnServerCertificateValidation(this, certificate, chain, status);
}

void TScSSLClient::DoCheckRevocation(TObject*, const TScGeneralNames& distributionPointName, bool update,
                                     TScCRL*& crl) {
  // Loaded once into a local, so the null test and the call see the same source even if another
  // thread replaces it in between. The two routes take OnObtainCRL and update in opposite order.
  TScCRLSource source = GetScCRLSource();
  if (source != nullptr)
    source(this, storage_, security_options_->AllowLoadCRLByHttp(), proxy_options_.get(), distributionPointName,
           update, OnObtainCRL, crl);
  else
    TScCRLList::LoadByDistributionPoint(this, storage_, security_options_->AllowLoadCRLByHttp(), proxy_options_.get(),
                                        distributionPointName, OnObtainCRL, update, crl);
}

void TScSSLClient::Renegotiate() {
  // On a closed or plain connection this does nothing and raises nothing.
  if (GetConnected() && connection_->GetIsSecure()) connection_->Renegotiate();
}

TScSSLSessionInfo* TScSSLClient::GetSessionInfo() {
  // This is the session of the current connection, which owns it, so the pointer is good only
  // until that connection is replaced. The session set for resumption is a separate object,
  // session_info_.
  return connection_ != nullptr ? connection_->GetSessionInfo() : nullptr;
}

std::unique_ptr<Exception> TScSSLClient::GetLastException() {
  // The caller gets a copy of its own, which stays valid when the connection is replaced.
  return connection_ != nullptr ? CloneException(connection_->GetLastException()) : nullptr;
}

void TScSSLClient::SetSessionInfo(const TScSSLSessionInfo* session) {
  if (session == nullptr) RaiseScError(seInvalidInputArgs);
  // The session is copied, since the one passed in may belong to a connection that goes away
  // before this client connects. Passing the kept session itself only makes it valid again.
  if (session_info_ == nullptr) session_info_ = std::make_unique<TScSSLSessionInfo>();
  if (session != session_info_.get()) session_info_->Assign(session);
  session_info_->SetValid(true);
  const TScSSLSessionInfo& kept = *session_info_;
  cipher_suites_->BeginUpdate();
  {
    ScopeExit ended([&] { cipher_suites_->EndUpdate(); });
    // Resuming needs the parameters of the earlier session, so the client is narrowed to them: one
    // suite here, then its compression and a protocol set with a single bit. These settings stay
    // in force for later connections until they are set again.
    cipher_suites_->Clear();
    cipher_suites_->Add(kept.CipherAlgorithm);
  }
  SetCompression(kept.Compression);
  SetProtocols(ProtocolBit(kept.Protocol));
  SetDisableInsertEmptyFragment(kept.DisableInsertEmptyFragment);
  // TLS 1.3 resumes with a pre-shared key and does not use the session ticket extension, so the
  // rest concerns earlier protocols only.
  if (kept.Protocol == spTls13) return;
  // This creates the extension if it is absent, so it has to come before the search. A session
  // without a ticket leaves the extension empty, which tells the server that the client supports
  // tickets.
  security_options_->SetUseSecureSessionResumption(true);
  auto* ticket = client_hello_extensions_->Find<TTLSSessionTicketExtension>();
  if (ticket == nullptr) RaiseScError(seMissingExtension);
  ticket->Ticket = kept.Tickets().Count() > 0 ? kept.Tickets().Items(0)->Ticket : TBytes();
}

void TScSSLClient::SetSessionInfoFrom(TScSSLClient* client) {
  if (client == nullptr) RaiseScError(seInvalidInputArgs);
  // A client that never had a connection gives null here and is refused like one whose session is
  // not valid.
  TScSSLSessionInfo* session = client->GetSessionInfo();
  if (session == nullptr || !session->IsValid()) RaiseScError(seSourceConnectionNotSecure);
  // There must be something to resume with. TLS 1.3 needs a ticket, and since servers send those
  // after the handshake, a call made too early raises. Earlier protocols need either the server's
  // session ticket extension or a session ID.
  if (session->Protocol == spTls13) {
    if (session->Tickets().Count() == 0) RaiseScError(seSourceSessionTicketAbsent);
  } else if (client->ServerHelloExtensions().Find<TTLSSessionTicketExtension>() == nullptr &&
             session->SessionID.empty()) {
    RaiseScError(seSourceSessionTicketAbsent);
  }
  SetSessionInfo(session);
}

// =====================================================================================
// TScSSLClient: data
// =====================================================================================

bool TScSSLClient::CanRead() {
  // Decides for the read methods and for WaitForData whether the connection may be asked at all.
  // Data left over after a close can still be fetched; once there is none, those methods return 0
  // or false instead of raising.
  if (connection_ == nullptr) return false;
  if (connection_->GetConnected()) return true;
  // Decrypted data may outlive the connection; a closed plain transport has none, and
  // asking it raises "Socket not connected".
  try {
    return connection_->DataAvailable();
  } catch (const Exception&) {
    return false;
  }
}

int32_t TScSSLClient::Read(void* buffer, int32_t count) {
  // A return of 0 also stands for a closed connection with nothing left to read. ReadNoWait
  // differs only in calling Read of the connection where this calls ReadFull.
  if (!CanRead()) return 0;
  return connection_->ReadFull(static_cast<uint8_t*>(buffer), 0, count);
}

int32_t TScSSLClient::Read(TBytes& buffer, int32_t offset, int32_t count) {
  // Checked before the offset is added, so the pointer passed on cannot lie outside the buffer.
  CheckRange(buffer.size(), offset, count);
  return Read(buffer.data() + offset, count);
}

int32_t TScSSLClient::ReadNoWait(void* buffer, int32_t count) {
  if (!CanRead()) return 0;
  return connection_->Read(static_cast<uint8_t*>(buffer), 0, count);
}

int32_t TScSSLClient::ReadNoWait(TBytes& buffer, int32_t offset, int32_t count) {
  CheckRange(buffer.size(), offset, count);
  return ReadNoWait(buffer.data() + offset, count);
}

int32_t TScSSLClient::Write(const void* buffer, int32_t count) {
  if (!GetConnected()) return 0;
  // The connection reports trouble by raising, so a normal return counts as everything written.
  // The result is either count or, when not connected, 0.
  connection_->Write(static_cast<const uint8_t*>(buffer), 0, count);
  return count;
}

int32_t TScSSLClient::Write(const TBytes& buffer, int32_t offset, int32_t count) {
  CheckRange(buffer.size(), offset, count);
  return Write(buffer.data() + offset, count);
}

bool TScSSLClient::WaitForData(int32_t timeout) {
  if (!CanRead()) return false;
  return connection_->WaitForData(timeout);
}

int32_t TScSSLClient::GetAvailable() { return connection_ != nullptr ? connection_->GetAvailable() : 0; }

void TScSSLClient::SetSocketOption(int32_t level, int32_t option, int32_t value) {
  // The connection need not be a socket: SetSecureConnection installs one that works through
  // callbacks. For another class, or with no connection, the cast gives null and the option is
  // ignored; the address and port getters below then return an empty text or 0.
  if (auto* socket = dynamic_cast<TSecureSocket*>(connection_.get())) socket->SetSocketOption(level, option, value);
}

AnsiString TScSSLClient::GetLocalIP() {
  auto* socket = dynamic_cast<TSecureSocket*>(connection_.get());
  return socket != nullptr ? socket->GetLocalIP() : AnsiString();
}

int32_t TScSSLClient::GetLocalPort() {
  auto* socket = dynamic_cast<TSecureSocket*>(connection_.get());
  return socket != nullptr ? socket->GetLocalPort() : 0;
}

AnsiString TScSSLClient::GetRemoteIP() {
  auto* socket = dynamic_cast<TSecureSocket*>(connection_.get());
  return socket != nullptr ? socket->GetRemoteIP() : AnsiString();
}

int32_t TScSSLClient::GetRemotePort() {
  auto* socket = dynamic_cast<TSecureSocket*>(connection_.get());
  return socket != nullptr ? socket->GetRemotePort() : 0;
}

// =====================================================================================
// TScSSLClient: the receive notification
// =====================================================================================

bool TScSSLClient::RunAsyncReceive(std::unique_ptr<Exception>& failure) {
  // The handler is copied once, so clearing it from another thread between the test and the call
  // does no harm to this call. The result is true only when the handler failed with something to
  // report; failure then holds it.
  TScAsyncReceiveEvent handler = OnAsyncReceive();
  if (!handler) return false;
  try {
    handler(this);
  } catch (const EAbort&) {
    // An abort is the quiet way out of a handler: nothing to report.
  } catch (const Exception& e) {
    failure = CloneException(&e);
  } catch (const std::exception& e) {
    failure = std::make_unique<Exception>(e.what());
  }
  if (failure == nullptr) return false;
  // Called outside the try block, so an exception from OnAsyncError goes on to the caller. Without
  // that event the failure is still returned.
  if (OnAsyncError) OnAsyncError(this, *failure);
  return true;
}

void TScSSLClient::AsyncReceiveNotification() {
  std::unique_ptr<Exception> failure;
  try {
    // The result is not used: in the queued and synchronised modes there is no caller to raise to,
    // and OnAsyncError has already been told.
    RunAsyncReceive(failure);
  } catch (const Exception& e) {
    // OnAsyncError itself failed: nobody on this thread can take it.
    ReportScException(e);
  }
}

void TScSSLClient::DoDataReceived(TObject*) {
  if (!OnAsyncReceive()) return;
  // Queued and synchronised calls end in AsyncReceiveNotification, which keeps the library's
  // exceptions to itself. A direct call runs inside the connection's own call, so a failure is
  // raised again for that caller. The queued event is the same AsyncNotification value that the
  // destructor removes.
  switch (events_call_mode_) {
    case ecAsynchronous:
      AddAsyncEvent(AsyncNotification());
      break;
    case ecSynchronous:
      SynchronizeCall([this] { AsyncReceiveNotification(); });
      break;
    case ecDirectly: {
      std::unique_ptr<Exception> failure;
      if (RunAsyncReceive(failure)) RaiseException(failure.get());
      break;
    }
  }
}

// =====================================================================================
// TScSSLClient: copies and the stored form
// =====================================================================================

void TScSSLClient::AssignClientOptions(const TScSSLClientOptions& options) {
  // Checked once at the start, because the setters below check only values that differ. A secure
  // client is thus refused before any setting has changed.
  CheckNotSecure();
  SetCipherSuites(options.CipherSuites());
  SetProtocols(options.Protocols);
  // If the storage differs from the present one, this disconnects the client, even a plain
  // connection that passed the check above.
  SetStorage(options.Storage());
  SetCertName(options.ClientCertificateName);
  SetCACertName(options.CACertificateName);
  TScSSLSecurityOptions& security = *security_options_;
  security.SetAllowLoadCRLByHttp(options.AllowLoadCRLByHttp);
  security.SetDisableCRLValidation(options.DisableCRLValidation);
  security.SetIgnoreServerCertificateConstraints(options.IgnoreServerCertificateConstraints);
  security.SetIgnoreServerCertificateInsecurity(options.IgnoreServerCertificateInsecurity);
  security.SetIgnoreServerCertificateValidity(options.IgnoreServerCertificateValidity);
  security.SetTrustSelfSignedCertificate(options.TrustSelfSignedCertificate);
  security.SetTrustServerCertificate(options.TrustServerCertificate);
  security.SetTrustStorageCertificates(options.TrustStorageCertificates);
  security.SetUseClientInitiatedRenegotiation(options.UseClientInitiatedRenegotiation);
  security.SetServerName(options.ServerName);
  security.SetUseSecureSessionResumption(options.UseSecureSessionResumption);
  SetDisableInsertEmptyFragment(options.DisableInsertEmptyFragment);
  OnServerCertificateValidation = options.OnServerCertificateValidation;
  OnObtainCRL = options.OnObtainCRL;
  const TTLSHelloExtensions& source = options.Extensions();
  // The extensions are merged: one of a class the client already has takes the new content, and
  // the client's others stay. As this comes after the switches, an extension in the options' list
  // also turns on the switch that stands for it.
  for (int i = 0; i < source.Count(); ++i) {
    TTLSHelloExtension* extension = source.Items(i);
    client_hello_extensions_->FindOrCreate(extension->ClassType())->Assign(extension);
  }
}

void TScSSLClient::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScSSLClient*>(dest);
  if (target == nullptr) {
    TComponent::AssignTo(dest);
    return;
  }
  // Everything goes through the target's setters, so their checks apply and a connected target
  // raises at the first guarded setting that differs. Settings before that one are already copied
  // by then. Handlers, async_read_, user_agent_ and the session to resume are not copied.
  target->SetBindAddress(bind_address_);
  target->SetHostName(host_name_);
  target->SetPort(port_);
  target->SetTimeout(timeout_);
  target->SetIPVersion(ip_version_);
  target->SetCipherSuites(*cipher_suites_);
  target->SetCompression(compression_);
  target->SetProtocols(protocols_);
  target->SetDisableInsertEmptyFragment(disable_insert_empty_fragment_);
  target->SetDisableCloseSocketOnShutdownAlert(disable_close_socket_on_shutdown_alert_);
  target->SetMinDHEKeyLength(min_dhe_key_length_);
  target->SetMinPublicKeyLength(min_public_key_length_);
  target->SetEventsCallMode(events_call_mode_);
  target->SetStorage(storage_);
  target->SetCertName(cert_name_);
  target->SetCACertName(ca_cert_name_);
  target->SetHttpOptions(*http_options_);
  target->SetProxyOptions(*proxy_options_);
  target->SetSecurityOptions(*security_options_);
}

void TScSSLClient::DefinePublishedProperties(TFiler* filer) {
  TComponent::DefinePublishedProperties(filer);
  // Reading calls SetConnected, which only remembers the value while LoadFromStream is at work.
  // The property is written only for a connected client, so the writer needs no other value than
  // true.
  filer->DefineProperty(
      "Connected", [this](TReader& reader) { SetConnected(reader.ReadBoolean()); },
      [](TWriter& writer) { writer.WriteBoolean(true); }, GetConnected());
  filer->DefineProperty(
      "BindAddress", [this](TReader& reader) { SetBindAddress(reader.ReadString()); },
      [this](TWriter& writer) { writer.WriteString(bind_address_); }, !bind_address_.empty());
  filer->DefineProperty(
      "HostName", [this](TReader& reader) { SetHostName(reader.ReadString()); },
      [this](TWriter& writer) { writer.WriteString(host_name_); }, !host_name_.empty());
  // These two are bound to the fields without a setter. The defaults 0 and 30 are not written, so
  // they have to match the values a new client starts with.
  filer->DefineValue("Port", port_, 0);
  filer->DefineValue("Timeout", timeout_, 30);
  // The 3 is the number of members ReadEnum accepts, so 0 to 2 are valid. It has to grow with the
  // enumeration, as do the same numbers for Compression and EventsCallMode.
  filer->DefineProperty(
      "IPVersion", [this](TReader& reader) { SetIPVersion(ReadEnum<TIPVersion>(reader, 3)); },
      [this](TWriter& writer) { writer.WriteInteger(ip_version_); }, ip_version_ != ivIPv4);
  DefineSuites(filer, *cipher_suites_);
  filer->DefineProperty(
      "Compression", [this](TReader& reader) { SetCompression(ReadEnum<TScCompression>(reader, 3)); },
      [this](TWriter& writer) { writer.WriteInteger(compression_); }, compression_ != csNone);
  DefineProtocols(filer, protocols_);
  filer->DefineValue("DisableInsertEmptyFragment", disable_insert_empty_fragment_, false);
  filer->DefineValue("DisableCloseSocketOnShutdownAlert", disable_close_socket_on_shutdown_alert_, false);
  filer->DefineValue("CertName", cert_name_, "");
  filer->DefineValue("CACertName", ca_cert_name_, "");
  filer->DefineProperty(
      "EventsCallMode", [this](TReader& reader) { SetEventsCallMode(ReadEnum<TScEventCallMode>(reader, 3)); },
      [this](TWriter& writer) { writer.WriteInteger(events_call_mode_); }, events_call_mode_ != ecAsynchronous);
}

void TScSSLClient::LoadFromStream(TStream& stream) {
  loading_ = true;
  // Cleared so that a wish left by an earlier load that broke off does not connect the client now.
  stream_connected_ = false;
  {
    // loading_ is reset even when reading raises; otherwise later calls of SetConnected would only
    // store the value. In that case Loaded is not reached and no connection is opened.
    ScopeExit loaded([&] { loading_ = false; });
    TReader reader(stream);
    reader.ReadProperties(*this);
  }
  Loaded();
}

void TScSSLClient::SaveToStream(TStream& stream) {
  TWriter writer(stream);
  writer.WriteProperties(*this);
}

// =====================================================================================
// TScSSLClientUtils
// =====================================================================================

void TScSSLClientUtils::SetVio(TScSSLClient* client, TCRVio* vio) {
  if (client == nullptr || vio == nullptr) RaiseScError(seInvalidInputArgs);
  // The checks run before the present connection is dropped, as in DoConnect. The vio is used as
  // it is given: nothing is connected here, and neither BeforeConnect nor AfterConnect is called.
  client->CheckCertificateNames();
  client->StartEventProcessorIfNeeded();
  client->connection_.reset();
  client->InstallConnection(std::make_unique<TSecureSocket>(vio, false));
  client->InstallReceiveNotification();
}

bool TScSSLClientUtils::SetSecureConnection(TScSSLClient* client, const TScSendDataToTargetEvent& sendData,
                                            const TScReceiveDataFromSourceEvent& receiveData) {
  if (client == nullptr) RaiseScError(seInvalidInputArgs);
  client->CheckCertificateNames();
  client->StartEventProcessorIfNeeded();
  client->connection_.reset();
  auto connection = std::make_unique<TSecureConnection>();
  // Both callbacks must be set before Connect, since they are this connection's only way to send
  // and receive. The client owns the connection after InstallConnection, so the raw pointer is
  // used for the last two calls.
  connection->OnSendDataToTarget = sendData;
  connection->OnReceiveDataFromSource = receiveData;
  TSecureConnection* raw = connection.get();
  client->InstallConnection(std::move(connection));
  client->InstallReceiveNotification();
  raw->Connect(nullptr);
  return raw->GetConnected();
}

}  // namespace kestro

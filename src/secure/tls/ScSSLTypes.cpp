/*
 * Supports the TLS layer with conversions between wire codes and enum values, the cipher-suite
 * collection, session and ticket copying, asynchronous completion and the finite-field
 * Diffie-Hellman groups. The conversions keep no state beyond a lookup table filled on first use.
 * A session owns its master secret and tickets, and copying, replacing or invalidating it goes
 * through shared helpers that zero the old secret first. An asynchronous result guards its state
 * with a mutex that it releases before running the callback. The group primes and their generator
 * are built by the unit's initializer and freed by its finalizer, so the two getters work only
 * between those calls.
 */
#include "secure/tls/ScSSLTypes.h"

#include <algorithm>
#include <string>

#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/Units.h"
#include "secure/tls/ScCipherSuites.h"

namespace kestro {

// =====================================================================================
// Conversions
// =====================================================================================

bool TScSSLVersionHelper::FindProtocol(TScSSLProtocols protocols, TScSSLProtocol requested,
                                       TScSSLProtocol& protocol) {
  // Starts at requested, capped to the last enum value so that a larger one cannot run past the
  // known protocols, and counts down to the nearest enabled one. With spTls1 and spTls11 enabled,
  // a request for spTls12 gives spTls11. When nothing at or below requested is enabled, protocol
  // is left unassigned.
  for (int p = std::min<int>(requested, ScSSLProtocolCount - 1); p >= 0; --p) {
    if (HasProtocol(protocols, static_cast<TScSSLProtocol>(p))) {
      protocol = static_cast<TScSSLProtocol>(p);
      return true;
    }
  }
  return false;
}

TScSSLProtocol TScSSLVersionHelper::GetProtocol(TScSSLProtocols protocols, TScSSLProtocol requested) {
  TScSSLProtocol protocol;
  if (!FindProtocol(protocols, requested, protocol)) RaiseScError(seNotAgreeOnProtocol);
  return protocol;
}

TScSSLProtocol TScSSLVersionHelper::ProtocolFromWire(uint16_t version) {
  // The major version is in the low byte and the minor in the high byte, the order in which a
  // little-endian load sees the two wire bytes. Bytes 03 02 arrive as 0x0203 and give 3 * 10 + 2 =
  // 32, spTls11. Bytes 03 04 give 34 and so spTls12: this mapping never answers TLS 1.3.
  const int value = (version & 0xFF) * 10 + (version >> 8);
  if (value > 32) return spTls12;
  if (value == 32) return spTls11;
  if (value == 31) return spTls1;
  return spSsl3;
}

uint16_t TScSSLVersionHelper::ProtocolToWire(TScSSLProtocol protocol) {
  uint8_t minor;
  switch (protocol) {
    case spSsl3: minor = 0; break;
    case spTls1: minor = 1; break;
    case spTls11: minor = 2; break;
    // Every later protocol shares minor 3 with spTls12, because TLS 1.3 keeps 03 03 in the old
    // version fields and negotiates its real version in an extension. Converting to the wire and
    // back therefore turns such a protocol into spTls12.
    default: minor = 3; break;
  }
  return static_cast<uint16_t>(3 | (minor << 8));
}

// An empty set also answers spSsl3, here and in GetMaxProtocol, so a caller that must tell it from
// a set holding just spSsl3 has to test the set itself.
TScSSLProtocol TScSSLVersionHelper::GetMinProtocol(TScSSLProtocols protocols) {
  for (int p = 0; p < ScSSLProtocolCount; ++p)
    if (HasProtocol(protocols, static_cast<TScSSLProtocol>(p))) return static_cast<TScSSLProtocol>(p);
  return spSsl3;
}

TScSSLProtocol TScSSLVersionHelper::GetMaxProtocol(TScSSLProtocols protocols) {
  for (int p = ScSSLProtocolCount - 1; p >= 0; --p)
    if (HasProtocol(protocols, static_cast<TScSSLProtocol>(p))) return static_cast<TScSSLProtocol>(p);
  return spSsl3;
}

TScCompression TScCompressionHelper::FromWire(uint8_t method) {
  if (method == 0) return csNone;
  if (method == 1) return csRequired;
  // Has to raise and not return, since the function has no value to give for other methods.
  RaiseScError(seInvalidCompressionAlgorithm);
}

void TScCompressionHelper::ToWireList(TScCompression compression, TBytes& methods) {
  // Method 0, no compression, is in both lists because TLS requires a hello to offer it. Any
  // setting other than csNone adds method 1 after it.
  if (compression == csNone) methods = {0};
  else methods = {0, 1};
}

TScContentType TScLayersHelper::ContentTypeFromWire(uint8_t code) {
  // The cast relies on TScContentType listing the types in wire order from value 0: code 22
  // becomes value 2. Reordering the enum would silently change the mapping.
  if (code >= 20 && code <= 24) return static_cast<TScContentType>(code - 20);
  return TScContentType::ctUnknown;
}

TScHandshakeType TScLayersHelper::HandshakeTypeFromWire(uint8_t code) {
  // Inverts HandshakeTypeCodes once, on the first call; the language makes that initialization
  // safe across threads. With 256 entries any byte is a valid index, and codes of no message keep
  // htNothing. A new type is found only if it lies between htHelloRequest and htMessageHash and
  // has its code in HandshakeTypeCodes.
  static const std::array<TScHandshakeType, 256> table = [] {
    std::array<TScHandshakeType, 256> t;
    t.fill(htNothing);
    for (int h = htHelloRequest; h <= htMessageHash; ++h) t[HandshakeTypeCodes[static_cast<size_t>(h)]] = static_cast<TScHandshakeType>(h);
    return t;
  }();
  return table[code];
}

// =====================================================================================
// The cipher-suite collection
// =====================================================================================

void TScSSLCipherSuiteItem::SetCipherAlgorithm(TScSSLCipherAlgorithm value) {
  // Setting the suite an item already has returns before Changed, so it causes no notification.
  if (value == cipher_algorithm_) return;
  cipher_algorithm_ = value;
  Changed(false);
}

void TScSSLCipherSuiteItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TScSSLCipherSuiteItem*>(source)) {
    // Goes through the setter so that copying a different suite is notified like a direct change.
    SetCipherAlgorithm(item->cipher_algorithm_);
    return;
  }
  TScCollectionItem::Assign(source);
}

AnsiString TScSSLCipherSuiteItem::GetAsString() const { return TCipherSuites::GetCipherSuiteName(cipher_algorithm_); }

void TScSSLCipherSuiteItem::SetAsString(std::string_view value) {
  SetCipherAlgorithm(TCipherSuites::GetCipherSuiteByName(value));
}

TScSSLCipherSuiteItem* TScSSLCipherSuites::Add(TScSSLCipherAlgorithm algorithm) {
  // The cast is unchecked: it holds only while the collection creates its items as
  // TScSSLCipherSuiteItem. The item is already in the collection when its suite is set.
  auto* item = static_cast<TScSSLCipherSuiteItem*>(TScCollection::Add());
  item->SetCipherAlgorithm(algorithm);
  return item;
}

void TScSSLCipherSuites::GetCipherSuites(std::vector<TScSSLCipherAlgorithm>& suites) const {
  suites.clear();
  suites.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) suites.push_back(Items(i)->CipherAlgorithm());
}

namespace {

// The default suites in order of preference; the first kStrongDefaultCount are the
// strong-only list.
constexpr TScSSLCipherAlgorithm kDefaultSuites[] = {
    caAES_256_GCM_SHA384,
    caAES_128_GCM_SHA256,
    caCHACHA20_POLY1305_SHA256,
    caECDHE_RSA_AES_256_GCM_SHA384,
    caECDHE_RSA_AES_128_GCM_SHA256,
    caECDHE_RSA_CHACHA20_POLY1305_SHA256,
    caECDHE_ECDSA_AES_256_GCM_SHA384,
    caECDHE_ECDSA_AES_128_GCM_SHA256,
    caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
    caDHE_RSA_AES_256_GCM_SHA384,
    caDHE_RSA_AES_128_GCM_SHA256,
    caECDHE_RSA_AES_256_CBC_SHA,
    caECDHE_RSA_AES_128_CBC_SHA,
    caECDHE_RSA_AES_256_CBC_SHA384,
    caECDHE_RSA_AES_128_CBC_SHA256,
    caECDHE_ECDSA_AES_256_CBC_SHA,
    caECDHE_ECDSA_AES_128_CBC_SHA,
    caECDHE_ECDSA_AES_256_CBC_SHA384,
    caECDHE_ECDSA_AES_128_CBC_SHA256,
    caDHE_RSA_AES_256_CBC_SHA,
    caDHE_RSA_AES_128_CBC_SHA,
    caDHE_RSA_AES_256_CBC_SHA256,
    caDHE_RSA_AES_128_CBC_SHA256,
    caRSA_AES_256_GCM_SHA384,
    caRSA_AES_128_GCM_SHA256,
    caRSA_AES_256_CBC_SHA,
    caRSA_AES_128_CBC_SHA,
    caRSA_AES_256_CBC_SHA256,
    caRSA_AES_128_CBC_SHA256,
};
// Covers the three TLS 1.3 suites, six ECDHE suites and two DHE suites, all of them AEAD with
// ephemeral key exchange; the twelfth entry is the first CBC suite. Inserting or removing a suite
// among the first 11 means changing this count too.
constexpr int kStrongDefaultCount = 11;

int DefaultCount(bool strongOnly) {
  return strongOnly ? kStrongDefaultCount : static_cast<int>(std::size(kDefaultSuites));
}

}  // namespace

void SetDefaultCipherSuites(TScSSLCipherSuites& suites, bool strongOnly) {
  // Suites already in the collection stay in front of the appended defaults, so the caller clears
  // it first if it wants exactly the default list. The scope exit pairs EndUpdate with BeginUpdate
  // even when an Add raises.
  suites.BeginUpdate();
  ScopeExit end([&] { suites.EndUpdate(); });
  for (int i = 0; i < DefaultCount(strongOnly); ++i) suites.Add(kDefaultSuites[i]);
}

bool IsDefaultCipherSuites(const TScSSLCipherSuites& suites, bool strongOnly) {
  // The order counts as well as the membership: the same suites in another order are not the
  // default list.
  if (suites.Count() != DefaultCount(strongOnly)) return false;
  for (int i = 0; i < suites.Count(); ++i)
    if (suites.Items(i)->CipherAlgorithm() != kDefaultSuites[i]) return false;
  return true;
}

// =====================================================================================
// Session tickets and sessions
// =====================================================================================

void TScNewSessionTicket::Assign(const TPersistent* source) {
  if (const auto* ticket = dynamic_cast<const TScNewSessionTicket*>(source)) {
    CreateTime = ticket->CreateTime;
    LifeTime = ticket->LifeTime;
    AgeAdd = ticket->AgeAdd;
    Nonce = ticket->Nonce;
    Ticket = ticket->Ticket;
    Data = ticket->Data;
    return;
  }
  TPersistent::Assign(source);
}

void TScNewSessionTicketList::Assign(const TScNewSessionTicketList& source) {
  // Without this test, assigning a list to itself would clear the source before anything was
  // copied.
  if (&source == this) return;
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    const TScNewSessionTicket* ticket = source.Items(i);
    // Creates each copy from the ticket's runtime class, so a derived ticket stays derived and its
    // own Assign runs. The unique_ptr frees the copy if the class check or Assign raises; tickets
    // added before that stay in the list.
    std::unique_ptr<TObject> object(ticket->ClassType()->CreateInstance());
    auto* copy = dynamic_cast<TScNewSessionTicket*>(object.get());
    if (copy == nullptr) RaiseScError(seInternalError);
    copy->Assign(ticket);
    // The copy is complete, so ownership leaves the unique_ptr before the list takes the pointer;
    // keeping both would free the ticket twice.
    object.release();
    Add(copy);
  }
}

TScSSLSessionInfo::~TScSSLSessionInfo() { WipeMasterSecret(); }

// Zeroes the bytes but keeps the array's length. A caller that goes on using the session must then
// clear or replace the array, or it would hold an all-zero secret of the old length.
void TScSSLSessionInfo::WipeMasterSecret() { std::fill(master_secret_.begin(), master_secret_.end(), uint8_t{0}); }

void TScSSLSessionInfo::Assign(const TPersistent* source) {
  const auto* session = dynamic_cast<const TScSSLSessionInfo*>(source);
  if (session == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (session == this) return;
  // Copied directly and not through SetValid, so no clearing runs; the secret and tickets follow
  // the source whether it is valid or not.
  valid_ = session->valid_;
  CipherAlgorithm = session->CipherAlgorithm;
  Compression = session->Compression;
  Protocol = session->Protocol;
  PeerCertificate = session->PeerCertificate;
  DisableInsertEmptyFragment = session->DisableInsertEmptyFragment;
  SessionID = session->SessionID;
  // The setter zeroes this session's previous secret before taking the new one, which a plain
  // assignment would not do.
  SetMasterSecret(session->master_secret_);
  ExtendedMasterSecret = session->ExtendedMasterSecret;
  Data = session->Data;
  Value = session->Value;
  tickets_.Assign(session->tickets_);
}

void TScSSLSessionInfo::SetValid(bool value) {
  valid_ = value;
  // Invalidating drops the secret and the tickets, and setting the flag back to true does not
  // restore them.
  if (!value) Clear();
}

void TScSSLSessionInfo::Clear() {
  // Must come before clear(): an emptied array leaves the fill nothing to overwrite. SessionID,
  // the cipher suite and the peer certificate are not touched by Clear.
  WipeMasterSecret();
  master_secret_.clear();
  ExtendedMasterSecret = false;
  tickets_.Clear();
}

void TScSSLSessionInfo::SetMasterSecret(const TBytes& value) {
  // When value is the member itself, wiping first would destroy the secret about to be stored.
  if (&value == &master_secret_) return;
  WipeMasterSecret();
  master_secret_ = value;
}

// =====================================================================================
// Asynchronous results
// =====================================================================================

TScAsyncResult::TScAsyncResult(AsyncCallback callback, TObject* state, TCriticalSection* lock)
    : callback_(callback), state_(state), lock_(lock) {}

TScAsyncResult::~TScAsyncResult() = default;

void TScAsyncResult::Complete(std::unique_ptr<Exception> exception) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The first completion wins; a later call returns here, dropping its exception and not running
    // the callback again.
    if (completed_) return;
    exception_ = std::move(exception);
    completed_ = true;
  }
  // mutex_ is already released, because the callback may call IsCompleted, RaisePendingException
  // or AsyncWaitHandle, which lock it and would deadlock. The object must survive the callback,
  // since its members are used again afterwards.
  if (callback_) {
    if (lock_ != nullptr) {
      // The caller must hold lock_ when it calls Complete with a callback set. The lock is given
      // up for the callback's duration and taken again by the scope exit, even if the callback
      // throws, so the caller finds it held as before.
      lock_->Leave();
      ScopeExit relock([&] { lock_->Enter(); });
      callback_(static_cast<IScAsyncResult*>(this));
    } else {
      callback_(static_cast<IScAsyncResult*>(this));
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // An event requested before completion is signalled only once the callback has returned, whereas
  // IsCompleted is already true while it runs.
  if (event_) event_->SetEvent();
}

void TScAsyncResult::RaisePendingException() {
  std::unique_ptr<Exception> exception;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Moving the exception out makes it raise once: a second call does nothing, as does a call
    // before completion or after a success.
    exception = std::move(exception_);
  }
  if (exception) RaiseException(exception.get());
}

bool TScAsyncResult::IsCompleted() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return completed_;
}

TEvent* TScAsyncResult::AsyncWaitHandle() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Created on first request and starting from completed_, so a wait begun after completion does
  // not hang on a SetEvent that has already passed. The result keeps ownership, so the pointer is
  // valid only as long as the result.
  if (!event_) event_ = std::make_unique<TEvent>(true, completed_);
  return event_.get();
}

// =====================================================================================
// Finite-field Diffie-Hellman groups
// =====================================================================================

namespace {

// The hexadecimal digits of the primes: each prime is the leading pieces it shares with
// the larger groups and a tail of its own; ffdhe8192 is the five pieces.
constexpr const char kPiece0[] =
    "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695"
    "A9E13641146433FBCC939DCE249B3EF97D2FE363630C75D8F681B202AEC4617A"
    "D3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3B557135E7F57C935"
    "984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797A"
    "BC0AB182B324FB61D108A94BB2C8E3FBB96ADAB760D7F4681D4F42A3DE394DF4"
    "AE56EDE76372BB190B07A7C8EE0A6D709E02FCE1CDF7E2ECC03404CD28342F61"
    "9172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC2EC22005"
    "C58EF1837D1683B2C6F34A26C1B2EFFA886B423861";
// Follows kPiece0 in every group from ffdhe3072 up; each later piece likewise belongs to the
// groups from its own size up.
constexpr const char kPiece1[] =
    "1FCFDCDE355B3B6519035BBC34F4DEF99C023861B46FC9D6E6C9077AD91D2691"
    "F7F7EE598CB0FAC186D91CAEFE130985139270B4130C93BC437944F4FD4452E2"
    "D74DD364F2E21E71F54BFF5CAE82AB9C9DF69EE86D2BC522363A0DABC521979B"
    "0DEADA1DBF9A42D5C4484E0ABCD06BFA53DDEF3C1B20EE3FD59D7C25E41D2B66";
constexpr const char kPiece2[] =
    "9E1EF16E6F52C3164DF4FB7930E9E4E58857B6AC7D5F42D69F6D187763CF1D55"
    "03400487F55BA57E31CC7A7135C886EFB4318AED6A1E012D9E6832A907600A91"
    "8130C46DC778F971AD0038092999A333CB8B7A1A1DB93D7140003C2A4ECEA9F9"
    "8D0ACC0A8291CDCEC97DCF8EC9B55A7F88A46B4DB5A851F44182E1C68A007E5E";
constexpr const char kPiece3[] =
    "0DD9020BFD64B645036C7A4E677D2C38532A3A23BA4442CAF53EA63BB454329B"
    "7624C8917BDD64B1C0FD4CB38E8C334C701C3ACDAD0657FCCFEC719B1F5C3E4E"
    "46041F388147FB4CFDB477A52471F7A9A96910B855322EDB6340D8A00EF09235"
    "0511E30ABEC1FFF9E3A26E7FB29F8C183023C3587E38DA0077D9B4763E4E4B94"
    "B2BBC194C6651E77CAF992EEAAC0232A281BF6B3A739C1226116820AE8DB5847"
    "A67CBEF9C9091B462D538CD72B03746AE77F5E62292C311562A846505DC82DB8"
    "54338AE49F5235C95B91178CCF2DD5CACEF403EC9D1810C6272B045B3B71F9DC"
    "6B80D63FDD4A8E9ADB1E6962A69526D43161C1A41D570D7938DAD4A40E329C";
constexpr const char kPiece4[] =
    "CFF46AAA36AD004CF600C8381E425A31D951AE64FDB23FCEC9509D43687FEB69"
    "EDD1CC5E0B8CC3BDF64B10EF86B63142A3AB8829555B2F747C932665CB2C0F1C"
    "C01BD70229388839D2AF05E454504AC78B7582822846C0BA35C35F5C59160CC0"
    "46FD8251541FC68C9C86B022BB7099876A460E7451A8A93109703FEE1C217E6C"
    "3826E52C51AA691E0E423CFC99E9E31650C1217B624816CDAD9A95F9D5B80194"
    "88D9C0A0A1FE3075A577E23183F81D4A3F2FA4571EFC8CE0BA8A4FE8B6855DFE"
    "72B0A66EDED2FBABFBE58A30FAFABE1C5D71A87E2F741EF8C1FE86FEA6BBFDE5"
    "30677F0D97D11D49F7A8443D0822E506A9F4614E011E2A94838FF88CD68C8BB7"
    "C5C6424CFFFFFFFFFFFFFFFF";
// The tails cannot be part of the shared pieces: each prime ends in 64 one bits, the final 16 F
// digits, where the next larger group has other digits.
constexpr const char kTail2048[] =
    "285C97FFFFFFFFFFFFFFFF";
constexpr const char kTail3072[] =
    "C62E37FFFFFFFFFFFFFFFF";
constexpr const char kTail4096[] =
    "655F6AFFFFFFFFFFFFFFFF";
constexpr const char kTail6144[] =
    "D0E40E65FFFFFFFFFFFFFFFF";

// All groups share this one generator. The objects are not changed between initialization and
// finalization, so the getters can hand out references without a lock.
std::unique_ptr<TBigInteger> gGenerator;
std::array<std::unique_ptr<TBigInteger>, ScFiniteFieldGroupTypeCount> gPrimes;

void InitializeScSSLTypes() {
  static const char* const pieces[] = {kPiece0, kPiece1, kPiece2, kPiece3, kPiece4};
  static const char* const tails[] = {kTail2048, kTail3072, kTail4096, kTail6144, ""};
  gGenerator = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(2));
  std::string digits;
  for (int group = 0; group < ScFiniteFieldGroupTypeCount; ++group) {
    // digits collects only the shared pieces; the tail joins a temporary, or it would end up
    // inside the next prime. The first group has 490 + 22 = 512 digits, which is 2048 bits, and
    // the second 490 + 256 + 22 = 768 digits, 3072 bits. The order of pieces and tails must match
    // TScFiniteFieldGroupType.
    digits += pieces[group];
    gPrimes[static_cast<size_t>(group)] = std::make_unique<TBigInteger>(TBigInteger::CreateFromHex(digits + tails[group]));
  }
}

void FinalizeScSSLTypes() {
  // References obtained from the getters dangle from here on.
  for (auto& prime : gPrimes) prime.reset();
  gGenerator.reset();
}

}  // namespace

KESTRO_UNIT("ScSSLTypes", uoScSSLTypes, InitializeScSSLTypes, FinalizeScSSLTypes);

const TBigInteger& GetFFDHEPrime(TScFiniteFieldGroupType group) {
  // Rejects a value past the last group before it is used as an array index; a valid group whose
  // prime is not built raises seInternalError below instead.
  if (static_cast<int>(group) >= ScFiniteFieldGroupTypeCount)
    throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s", {"FFDHE_PRIME", "FFGType", IntToStr(static_cast<int>(group))}));
  const auto& prime = gPrimes[group];
  if (!prime) RaiseScError(seInternalError);
  return *prime;
}

const TBigInteger& GetFFDHEGenerator() {
  if (!gGenerator) RaiseScError(seInternalError);
  return *gGenerator;
}

}  // namespace kestro

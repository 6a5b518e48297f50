// The library's own session tickets (192 bytes, AES-128-CBC and HMAC-SHA-256 under a
// process-wide key that rotates once a day) and the NewSessionTicket of RFC 5077.
#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto/CRBitUtils.h"
#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"
#include "platform/Secret.h"
#include "platform/Threads.h"
#include "secure/foundation/ScRandom.h"
#include "secure/tls/ScLayersServices.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

namespace {

// Nothing runs on a timer: the age is checked when GetTicketKeys is called. The comparison there
// is strict, so a key 86400 seconds old is still handed out and one of 86401 seconds is replaced.
constexpr uint32_t kRotationSeconds = 86400;

// Offsets of the ticket layout.
constexpr int32_t kIVOffset = 16;
// Encryption starts here. The key name in bytes 0 to 15 and the IV in 16 to 31 stay readable,
// because the reader needs both before it can decrypt.
constexpr int32_t kCreateTimeOffset = 32;
constexpr int32_t kAgeAddOffset = 36;
constexpr int32_t kNonceOffset = 40;
constexpr int32_t kProtocolOffset = 48;
constexpr int32_t kSuiteOffset = 49;
constexpr int32_t kCompressionOffset = 51;
// One length byte and up to 32 bytes of id: 52 + 1 + 32 = 85, the offset of the next field.
constexpr int32_t kSessionIdOffset = 52;
// One length byte and up to 48 bytes of secret: 85 + 1 + 48 = 134, the flags.
constexpr int32_t kMasterSecretOffset = 85;
// Bit 0: the session used the extended master secret.
constexpr int32_t kFlagsOffset = 134;
// 25 random bytes fill 135 to 159, so that the encrypted part is 160 - 32 = 128 bytes. CBC without
// padding needs such a multiple of 16.
constexpr int32_t kPaddingOffset = 135;
constexpr int32_t kMacOffset = 160;
constexpr int32_t kEncryptedLength = kMacOffset - kCreateTimeOffset;

// Lock guards the four buffers and RotationTime. The previous pair is kept so that tickets sealed
// shortly before a rotation can still be opened.
struct TTicketKeys {
  TCriticalSection Lock;
  TBytes KeyName, Key, PreviousKeyName, PreviousKey;
  uint32_t RotationTime = 0;
  ~TTicketKeys() {
    for (TBytes* b : {&KeyName, &Key, &PreviousKeyName, &PreviousKey}) WipeBytes(*b);
  }
};

// A function-local static is built on first use, and C++ guarantees that concurrent first calls
// build it once.
TTicketKeys& TicketKeys() {
  static TTicketKeys keys;
  return keys;
}

TTicketClock g_ticket_clock = nullptr;

uint32_t TicketNow() { return g_ticket_clock != nullptr ? g_ticket_clock() : GetUnixTime(); }

// Stores the low byte first, whatever the host's byte order or the alignment of p: 0x01020304
// becomes 04 03 02 01.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

TBytes RandomBytes(int32_t count) {
  TBytes b(static_cast<size_t>(count));
  RequireScRandom().Random(b, 0, count);
  return b;
}

// AES-128-CBC without padding over the 128 bytes from offset 32, in place.
void CryptTicket(TBytes& ticket, const TBytes& key, bool encrypt) {
  TCipher_Rijndael aes;
  aes.SetMode(cmCBC);
  aes.SetKey(key);
  // The IV comes from the ticket itself, so bytes 16 to 31 must be filled before the call. They
  // lie outside the range that is overwritten in place.
  aes.SetIVRange(ticket.data(), kIVOffset, 16);
  if (encrypt) {
    aes.EncryptPtr(ticket.data() + kCreateTimeOffset, ticket.data() + kCreateTimeOffset, kEncryptedLength);
  } else {
    aes.DecryptPtr(ticket.data() + kCreateTimeOffset, ticket.data() + kCreateTimeOffset, kEncryptedLength);
  }
}

// Covers bytes 0 to 159, that is key name, IV and ciphertext. It therefore has to be computed
// after encryption and checked before decryption.
TBytes TicketMac(const TBytes& ticket, const TBytes& key) {
  THMAC hmac(THash_SHA2_256::StaticClass(), key);
  return hmac.ComputeHashRange(ticket, 0, kMacOffset);
}

}  // namespace

// Returns the former clock so that the caller can put it back; null selects GetUnixTime.
TTicketClock SetTicketClock(TTicketClock clock) {
  TLock guard(TicketKeys().Lock);
  TTicketClock old = g_ticket_clock;
  g_ticket_clock = clock;
  return old;
}

// An application handler replaces the built-in keys entirely, rotation included. Otherwise the
// caller receives copies and has to wipe the key itself.
void THandshakeProtocolService::GetTicketKeys(TBytes& keyName, TBytes& key) {
  const TScSecurityOptions* options = layer_ != nullptr ? layer_->Options : nullptr;
  if (options != nullptr && options->OnGetSessionTicketKeys) {
    options->OnGetSessionTicketKeys(layer_, keyName, key);
    return;
  }
  TTicketKeys& keys = TicketKeys();
  TLock guard(keys.Lock);
  const uint32_t now = TicketNow();
  // The subtraction is unsigned, so a clock that was set back also forces a rotation: now 1000
  // with RotationTime 1010 gives 4294967286, far above 86400.
  if (keys.Key.empty() || now - keys.RotationTime > kRotationSeconds) {
    // Wiped first, because the move assignments below would release the old buffers without
    // overwriting them.
    WipeBytes(keys.PreviousKeyName);
    WipeBytes(keys.PreviousKey);
    keys.PreviousKeyName = std::move(keys.KeyName);
    keys.PreviousKey = std::move(keys.Key);
    keys.KeyName = RandomBytes(16);
    keys.Key = RandomBytes(16);
    keys.RotationTime = now;
  }
  keyName = keys.KeyName;
  key = keys.Key;
}

// Leaves key empty when no name matches, which DecodeTicket takes as a refusal.
void THandshakeProtocolService::FindTicketKey(const TBytes& ticket, TBytes& key) {
  key.clear();
  const TScSecurityOptions* options = layer_ != nullptr ? layer_->Options : nullptr;
  if (options != nullptr && options->OnFindSessionTicketKey) {
    options->OnFindSessionTicketKey(layer_, ticket, key);
    return;
  }
  TTicketKeys& keys = TicketKeys();
  TLock guard(keys.Lock);
  for (auto [name, value] : {std::pair{&keys.KeyName, &keys.Key}, std::pair{&keys.PreviousKeyName, &keys.PreviousKey}}) {
    // The previous name is empty until the second rotation. Without the first test, a comparison
    // over zero bytes would match whatever ticket came in.
    if (!name->empty() && ticket.size() >= name->size() &&
        CompareBufConstTime(ticket.data(), name->data(), TlsLength(*name)) == 0) {
      key = *value;
      return;
    }
  }
}

std::unique_ptr<TScNewSessionTicketExt> THandshakeProtocolService::EncodeTicket(TScSSLSessionInfo& session) {
  auto result = std::make_unique<TScNewSessionTicketExt>();
  result->CreateTime = TicketNow();
  const int32_t lifetime = layer_ != nullptr && layer_->Options != nullptr ? layer_->Options->SessionTicketLifetime : 0;
  // A negative setting becomes 0 and one above the maximum becomes the maximum. Without a layer or
  // options the lifetime is 0.
  result->LifeTime = static_cast<uint32_t>(std::clamp(lifetime, 0, MaxTicketLifetime));
  const TBytes ageAdd = RandomBytes(4);
  result->AgeAdd = GetLE32(ageAdd.data());
  result->Nonce = TBytes(8);
  // The last nonce byte is the low byte of a counter kept in the session, so successive tickets of
  // one session differ: Value 258 gives 2, the next ticket 3.
  result->Nonce[7] = static_cast<uint8_t>(session.Value & 0xFF);
  ++session.Value;
  const TScSecurityOptions* options = layer_ != nullptr ? layer_->Options : nullptr;
  if (options != nullptr && options->OnEncodeSessionTicket) {
    options->OnEncodeSessionTicket(layer_, &session, result->Ticket);
    return result;
  }
  TBytes keyName, key;
  GetTicketKeys(keyName, key);
  TWipeBytesOnExit wipe{&key};
  // A handler may supply a name of another size; the copy below reads exactly 16 bytes.
  if (keyName.size() != 16) RaiseScError(seInternalError);
  TBytes ticket(TicketLength);
  std::memcpy(ticket.data(), keyName.data(), 16);
  RequireScRandom().Random(ticket, kIVOffset, 16);
  PutLE32(ticket.data() + kCreateTimeOffset, result->CreateTime);
  PutLE32(ticket.data() + kAgeAddOffset, result->AgeAdd);
  std::memcpy(ticket.data() + kNonceOffset, result->Nonce.data(), 8);
  ticket[kProtocolOffset] = static_cast<uint8_t>(GetProtocol());
  TCipherSuites::WriteCipherSuiteCode(session.CipherAlgorithm, ticket, kSuiteOffset);
  ticket[kCompressionOffset] = session.Compression == csRequired ? 1 : 0;
  if (!session.SessionID.empty() && session.SessionID.size() <= 32) {
    ticket[kSessionIdOffset] = static_cast<uint8_t>(session.SessionID.size());
    std::memcpy(ticket.data() + kSessionIdOffset + 1, session.SessionID.data(), session.SessionID.size());
  }
  const TBytes& master = session.MasterSecret();
  // A secret that does not fit is left out rather than cut. Its length byte then stays 0, and
  // DecodeTicket refuses the ticket.
  if (!master.empty() && master.size() <= 48) {
    ticket[kMasterSecretOffset] = static_cast<uint8_t>(master.size());
    std::memcpy(ticket.data() + kMasterSecretOffset + 1, master.data(), master.size());
  }
  ticket[kFlagsOffset] = session.ExtendedMasterSecret ? 1 : 0;
  RequireScRandom().Random(ticket, kPaddingOffset, kMacOffset - kPaddingOffset);
  CryptTicket(ticket, key, true);
  TBytes mac = TicketMac(ticket, key);
  std::memcpy(ticket.data() + kMacOffset, mac.data(), 32);
  result->Ticket = std::move(ticket);
  return result;
}

// Fields of session are filled while the checks are still running, so a caller must not use the
// session after a false result.
bool THandshakeProtocolService::DecodeTicket(TScNewSessionTicket& ticket, TScSSLSessionInfo& session) {
  const TScSecurityOptions* options = layer_ != nullptr ? layer_->Options : nullptr;
  const uint32_t lifetime =
      static_cast<uint32_t>(std::clamp(options != nullptr ? options->SessionTicketLifetime : 0, 0, MaxTicketLifetime));
  if (options != nullptr && options->OnDecodeSessionTicket) {
    bool usable = false;
    options->OnDecodeSessionTicket(layer_, ticket.Ticket, &session, usable);
    if (!usable) return false;
  } else {
    if (ticket.Ticket.size() < static_cast<size_t>(TicketLength)) return false;
    TBytes key;
    FindTicketKey(ticket.Ticket, key);
    TWipeBytesOnExit wipeKey{&key};
    if (key.empty()) return false;
    // Works on a copy: decryption in place leaves the received ticket untouched, and the plaintext
    // with the master secret is wiped on every way out.
    TBytes data(ticket.Ticket.begin(), ticket.Ticket.begin() + TicketLength);
    TWipeBytesOnExit wipeData{&data};
    const TBytes mac = TicketMac(data, key);
    // Nothing is decrypted or parsed until the MAC matches.
    if (mac.size() != 32 || !EqualConstTime(data, kMacOffset, mac, 32)) return false;
    CryptTicket(data, key, false);
    ticket.CreateTime = GetLE32(data.data() + kCreateTimeOffset);
    ticket.AgeAdd = GetLE32(data.data() + kAgeAddOffset);
    ticket.Nonce.assign(data.begin() + kNonceOffset, data.begin() + kNonceOffset + 8);
    session.Data = ticket.Nonce;
    // A protocol the library does not have is not a session it issued.
    if (data[kProtocolOffset] > spTls13) return false;
    session.Protocol = static_cast<TScSSLProtocol>(data[kProtocolOffset]);
    // The code is read high byte first: bytes C0 2F give 0xC02F.
    const uint16_t code = static_cast<uint16_t>((data[kSuiteOffset] << 8) | data[kSuiteOffset + 1]);
    const TScSSLCipherAlgorithm suite = TCipherSuites::GetCipherSuiteByCode(code);
    if (suite == caNone) return false;
    session.CipherAlgorithm = suite;
    session.Compression = data[kCompressionOffset] == 1 ? csRequired : csNone;
    session.ExtendedMasterSecret = (data[kFlagsOffset] & 1) != 0;
    const uint8_t idLength = data[kSessionIdOffset];
    if (idLength >= 1 && idLength <= 32) {
      session.SessionID.assign(data.begin() + kSessionIdOffset + 1, data.begin() + kSessionIdOffset + 1 + idLength);
    } else {
      session.SessionID.clear();
    }
    const uint8_t masterLength = data[kMasterSecretOffset];
    if (masterLength < 1 || masterLength > 48) {
      session.SetMasterSecret(TBytes());
      return false;
    }
    TBytes master(data.begin() + kMasterSecretOffset + 1, data.begin() + kMasterSecretOffset + 1 + masterLength);
    session.SetMasterSecret(master);
    WipeBytes(master);
  }
  if (ticket.LifeTime != 0) {
    // TLS 1.3: the obfuscated age of the identity, in milliseconds.
    const uint32_t ageMs = ticket.LifeTime - ticket.AgeAdd;
    if (static_cast<uint64_t>(ageMs) > static_cast<uint64_t>(lifetime) * 1000) return false;
  }
  // Signed 64-bit arithmetic turns a creation time in the future into a negative age, which is
  // refused. A lifetime of 0 accepts a ticket only within the second it was made.
  const int64_t age = static_cast<int64_t>(TicketNow()) - static_cast<int64_t>(ticket.CreateTime);
  return age >= 0 && age <= static_cast<int64_t>(lifetime);
}

void THandshakeProtocolService::WriteNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session) {
  // Must come before EncodeTicket, which takes the secret from the session.
  session.SetMasterSecret(master_secret_);
  std::unique_ptr<TScNewSessionTicketExt> ticket = EncodeTicket(session);
  message.WriteInt32(ticket->LifeTime);
  message.WriteBuf16(ticket->Ticket);
}

void THandshakeProtocolService::ReadNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session) {
  auto ticket = std::make_unique<TScNewSessionTicketExt>();
  ticket->LifeTime = message.ReadInt32();
  ticket->Ticket = message.ReadBytes(message.ReadInt16());
  ticket->CreateTime = GetUnixTime();
  // release gives up ownership, so from here on the list is responsible for the ticket.
  session.Tickets().Add(ticket.release());
  session.SetMasterSecret(master_secret_);
}

// Returns 0 once the master secret has been restored from the ticket. An absent extension, an
// empty ticket and a refused one all give -1.
int32_t THandshakeProtocolService::ResumeFromTicket(THandshakeMessage& message, const TTLSHelloExtensions& extensions,
                                                    TScSSLSessionInfo& session) {
  (void)message;
  auto* extension = extensions.Find<TTLSSessionTicketExtension>();
  if (extension == nullptr || extension->Ticket.empty()) return -1;
  TScNewSessionTicket ticket;
  ticket.Ticket = extension->Ticket;
  if (!DecodeTicket(ticket, session)) return -1;
  SetMasterSecret(session.MasterSecret());
  return 0;
}

}  // namespace kestro

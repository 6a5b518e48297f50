// The extensions of groups, signature schemes, key shares, versions and pre-shared keys.
#include <algorithm>

#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantor.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScSSLExtensions.h"
#include "secure/tls/ScSSLExtensionsInternal.h"

namespace kestro {

using extensions_detail::RaiseIndexError;
using extensions_detail::AssignSame;
using extensions_detail::TReadLimit;
using extensions_detail::TVectorLength;

namespace {

// The group of a wire code; false for a code no group has.
bool GroupByCode(uint16_t code, TScKExNamedGroupType& group) {
  for (int g = 0; g < ScKExNamedGroupTypeCount; ++g) {
    if (TCipherSuites::GetNamedGroupCode(static_cast<TScKExNamedGroupType>(g)) == code) {
      group = static_cast<TScKExNamedGroupType>(g);
      return true;
    }
  }
  return false;
}

// The finite-field groups must be the last of the enumeration, from kex_ffDHE2048 on, since this
// one comparison separates them from the curves. It also holds for a value past the end, so it is
// no range check.
bool IsFiniteField(TScKExNamedGroupType group) { return group >= kex_ffDHE2048; }

TScFiniteFieldGroupType FiniteFieldGroup(TScKExNamedGroupType group) {
  return static_cast<TScFiniteFieldGroupType>(group - kex_ffDHE2048);
}

// The inverse of FiniteFieldGroup for an index given by a caller: 0 gives kex_ffDHE2048, 1 the
// group after it. Without the check a negative index would turn into a curve.
TScKExNamedGroupType FFDHEGroupOfIndex(int32_t index) {
  if (index < 0 || index >= ScFiniteFieldGroupTypeCount) RaiseScError(seInvalidInputArgs);
  return static_cast<TScKExNamedGroupType>(kex_ffDHE2048 + index);
}

}  // namespace

// =====================================================================================
// supported_groups
// =====================================================================================

void TTLSSupportedGroupsExtension::Add(TScKExNamedGroupType group) {
  if (group >= ScKExNamedGroupTypeCount) RaiseScError(seInvalidInputArgs);
  if (std::find(groups_.begin(), groups_.end(), group) != groups_.end()) RaiseScError(seDuplicateKExNamedGroup);
  KESTRO_ASSERT(Count() < NamedGroupRoom(), "ScSSLExtensions");
  groups_.push_back(group);
}

void TTLSSupportedGroupsExtension::AddFFDHE(int32_t index) { Add(FFDHEGroupOfIndex(index)); }

void TTLSSupportedGroupsExtension::Clear() {
  groups_.clear();
  Grease = gtNone;
}

TScKExNamedGroupType TTLSSupportedGroupsExtension::Groups(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return groups_[static_cast<size_t>(index)];
}

void TTLSSupportedGroupsExtension::WriteData(THandshakeMessage& message) {
  // The prefix is reserved before the codes and filled in by Finish, which no destructor calls.
  // With a GREASE value and two groups three codes follow, so the prefix becomes 6.
  TVectorLength list(message, 2);
  if (Grease != gtNone) message.WriteInt16(GreaseValues[Grease]);
  for (TScKExNamedGroupType group : groups_) message.WriteInt16(TCipherSuites::GetNamedGroupCode(group));
  list.Finish();
}

void TTLSSupportedGroupsExtension::ReadData(THandshakeMessage& message) {
  groups_.clear();
  if (message.RestCount() == 0) return;
  const uint16_t length = message.ReadInt16();
  // A code takes two bytes, so a length of 5 reads two codes. Codes are read even when the list is
  // full or the group is unknown, which keeps the reader in step.
  for (int i = 0; i < length / 2; ++i) {
    TScKExNamedGroupType group;
    if (GroupByCode(message.ReadInt16(), group) && Count() < NamedGroupRoom()) groups_.push_back(group);
  }
}

void TTLSSupportedGroupsExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSSupportedGroupsExtension& t) {
    t.groups_ = groups_;
    t.Grease = Grease;
  });
}

// =====================================================================================
// signature_algorithms and signature_algorithms_cert
// =====================================================================================

namespace {

using enum TScHashAlgorithm;

// Row n describes the scheme whose enumeration value is n, so the rows must follow the order of
// TScSSLSignatureScheme. Leaving a row out would still compile: the later rows would move up and
// the last would be zero-filled.
constexpr std::array<TScSignatureSchemeParams, ScSSLSignatureSchemeCount> kSchemeParams = {{
    {haSHA2_256, aaRSA, pmPKCS1, pmNone},
    {haSHA2_384, aaRSA, pmPKCS1, pmNone},
    {haSHA2_512, aaRSA, pmPKCS1, pmNone},
    {haSHA2_256, aaEC, pmNone, pmNone},
    {haSHA2_384, aaEC, pmNone, pmNone},
    {haSHA2_512, aaEC, pmNone, pmNone},
    {haSHA2_256, aaRSA, pmPSS, pmPKCS1},
    {haSHA2_384, aaRSA, pmPSS, pmPKCS1},
    {haSHA2_512, aaRSA, pmPSS, pmPKCS1},
    {haSHA2_256, aaRSA, pmPSS, pmPSS},
    {haSHA2_384, aaRSA, pmPSS, pmPSS},
    {haSHA2_512, aaRSA, pmPSS, pmPSS},
    {haNone, aaEC, pmNone, pmNone},
    {haSHA1, aaRSA, pmPKCS1, pmNone},
    {haSHA1, aaEC, pmNone, pmNone},
}};

// WriteData keeps this order on the wire, where TLS reads it as the order of preference. Each
// scheme stands here once; a repeat would make CreateDefault raise through Add.
constexpr std::array<TScSSLSignatureScheme, ScSSLSignatureSchemeCount> kDefaultSchemes = {
    ssRSA_PKCS1_SHA256,    ssRSA_PKCS1_SHA384,    ssRSA_PKCS1_SHA512,       ssECDSA_SECP256r1_SHA256,
    ssECDSA_SECP384r1_SHA384, ssECDSA_SECP521r1_SHA512, ssRSA_PSS_RSAE_SHA256, ssRSA_PSS_RSAE_SHA384,
    ssRSA_PSS_RSAE_SHA512, ssRSA_PSS_PSS_SHA256,  ssRSA_PSS_PSS_SHA384,     ssRSA_PSS_PSS_SHA512,
    ssRSA_PKCS1_SHA1,      ssECDSA_SHA1,          ssEd25519};

}  // namespace

const TScSignatureSchemeParams& GetSignatureSchemeParams(TScSSLSignatureScheme scheme) {
  if (scheme >= ScSSLSignatureSchemeCount) RaiseScError(seInvalidInputArgs);
  return kSchemeParams[scheme];
}

std::unique_ptr<TTLSSignatureAlgorithmsExtension> TTLSSignatureAlgorithmsExtension::CreateDefault() {
  auto extension = std::make_unique<TTLSSignatureAlgorithmsExtension>();
  for (TScSSLSignatureScheme scheme : kDefaultSchemes) extension->Add(scheme);
  return extension;
}

void TTLSSignatureAlgorithmsExtension::Add(TScSSLSignatureScheme scheme) {
  if (scheme >= ScSSLSignatureSchemeCount) RaiseScError(seInvalidInputArgs);
  if (std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end()) RaiseScError(seDuplicateKExNamedGroup);
  KESTRO_ASSERT(Count() < SignatureSchemeRoom(), "ScSSLExtensions");
  schemes_.push_back(scheme);
}

// Padding takes no part in the search and the first matching row wins: haSHA2_256 with aaRSA gives
// row 0, PKCS1, so the PSS rows 6 and 9 can be reached through Add but not from here. A pair
// without a row, such as haNone with aaRSA, raises seInvalidSignatureSchemeAlgorithm.
void TTLSSignatureAlgorithmsExtension::AddByAlgorithms(TScHashAlgorithm hash, TScAsymmetricAlgorithm keyAlgorithm) {
  for (size_t i = 0; i < kSchemeParams.size(); ++i) {
    if (kSchemeParams[i].Hash == hash && kSchemeParams[i].KeyAlgorithm == keyAlgorithm) {
      Add(static_cast<TScSSLSignatureScheme>(i));
      return;
    }
  }
  RaiseScError(seInvalidSignatureSchemeAlgorithm);
}

TScSSLSignatureScheme TTLSSignatureAlgorithmsExtension::Schemes(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return schemes_[static_cast<size_t>(index)];
}

void TTLSSignatureAlgorithmsExtension::WriteData(THandshakeMessage& message) {
  TVectorLength list(message, 2);
  for (TScSSLSignatureScheme scheme : schemes_) message.WriteInt16(TCipherSuites::GetSignatureSchemeCode(scheme));
  list.Finish();
}

void TTLSSignatureAlgorithmsExtension::ReadData(THandshakeMessage& message) {
  schemes_.clear();
  if (message.RestCount() == 0) return;
  const uint16_t length = message.ReadInt16();
  for (int i = 0; i < length / 2; ++i) {
    const TScSSLSignatureScheme scheme = TCipherSuites::GetSignatureSchemeByCode(message.ReadInt16());
    if (scheme < ScSSLSignatureSchemeCount && Count() < SignatureSchemeRoom()) schemes_.push_back(scheme);
  }
}

void TTLSSignatureAlgorithmsExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSSignatureAlgorithmsExtension& t) { t.schemes_ = schemes_; });
}

// =====================================================================================
// key_share
// =====================================================================================

TScKeyShareEntry::TScKeyShareEntry() = default;

TScKeyShareEntry::~TScKeyShareEntry() = default;

TTLSKeyShareExtension::TTLSKeyShareExtension() = default;
TTLSKeyShareExtension::~TTLSKeyShareExtension() = default;

namespace {

// The key of a group's finite-field prime length.
int32_t PrimeBytes(TScKExNamedGroupType group) { return GetFFDHEPrime(FiniteFieldGroup(group)).BitCount() / 8; }

// A new exponent x of half the prime's bits and the public value g^x mod p.
void MakeFiniteFieldShare(TScKeyShareEntry& entry) {
  const TBigInteger& p = GetFFDHEPrime(FiniteFieldGroup(entry.Group));
  // For a 2048-bit prime this is 2048 / 16 = 128 bytes, an exponent of up to 1024 bits, while
  // PrimeBytes gives 256 bytes for the public value.
  TBytes random(static_cast<size_t>(p.BitCount() / 16));
  RequireScRandom().Random(random, 0, static_cast<int32_t>(random.size()));
  entry.DHPrivate = TBigInteger::CreateFromBytes(random);
  // The buffer holds the secret exponent, so it is wiped as soon as DHPrivate has been made from
  // it.
  std::fill(random.begin(), random.end(), uint8_t{0});
  entry.DHPublic = GetFFDHEGenerator().ModPow(entry.DHPrivate, p);
}

// The cast takes a group straight over as a curve name, so the two enumerations must agree for the
// groups before kex_ffDHE2048. The key is stored after generation has succeeded; a failure leaves
// entry.Key as it was.
void MakeECShare(TScKeyShareEntry& entry) {
  auto key = std::make_unique<TScKey>();
  key->GenerateEC(static_cast<TScECName>(entry.Group));
  entry.Key = std::move(key);
}

// The key exchange value of a share, made first when it is missing.
TBytes ShareValue(TScKeyShareEntry& entry) {
  // A zero DHPrivate or a null Key means that no pair was made yet. The new pair stays in the
  // entry, where DHPrivateAt and KeyAt find it, and a second write sends the same value. Making a
  // finite-field pair replaces whatever DHPublic the entry held.
  if (IsFiniteField(entry.Group)) {
    if (entry.DHPrivate.IsZero()) MakeFiniteFieldShare(entry);
    return entry.DHPublic.GetBytesPadded(PrimeBytes(entry.Group));
  }
  if (entry.Key == nullptr) MakeECShare(entry);
  return entry.Key->ECCryptography()->EncodePoint(*entry.Key->PublicPoint());
}

}  // namespace

// Entries are held by unique_ptr, so the returned reference stays valid while entries_ grows,
// until the entry itself is removed. A group may occur once, because the group is what identifies
// a share to the peer.
TScKeyShareEntry& TTLSKeyShareExtension::Append(TScKExNamedGroupType group) {
  if (group >= ScKExNamedGroupTypeCount) RaiseScError(seInvalidInputArgs);
  for (const auto& entry : entries_) {
    if (entry->Group == group) RaiseScError(seDuplicateKExNamedGroup);
  }
  KESTRO_ASSERT(Count() < NamedGroupRoom(), "ScSSLExtensions");
  auto entry = std::make_unique<TScKeyShareEntry>();
  entry->Group = group;
  entries_.push_back(std::move(entry));
  return *entries_.back();
}

void TTLSKeyShareExtension::AddGroup(TScKExNamedGroupType group) {
  if (IsFiniteField(group)) RaiseScError(seInvalidEllipticCurveName);
  // The key is generated before Append, so a failed generation leaves the list unchanged. A
  // repeated group is refused after that work, by Append.
  auto key = std::make_unique<TScKey>();
  key->GenerateEC(static_cast<TScECName>(group));
  Append(group).Key = std::move(key);
}

void TTLSKeyShareExtension::AddFFDHE(int32_t index) {
  const TScKExNamedGroupType group = FFDHEGroupOfIndex(index);
  TScKeyShareEntry& entry = Append(group);
  // Here the entry comes first, since the share is made in place. On failure it is still the last
  // one, so pop_back removes exactly this entry.
  try {
    MakeFiniteFieldShare(entry);
  } catch (...) {
    entries_.pop_back();
    throw;
  }
}

void TTLSKeyShareExtension::Add(TScKExNamedGroupType group) {
  if (IsFiniteField(group)) {
    AddFFDHE(group - kex_ffDHE2048);
  } else {
    AddGroup(group);
  }
}

void TTLSKeyShareExtension::Clear() {
  entries_.clear();
  Grease = gtNone;
}

const TScKeyShareEntry& TTLSKeyShareExtension::Entry(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return *entries_[static_cast<size_t>(index)];
}

TScKExNamedGroupType TTLSKeyShareExtension::GroupAt(int32_t index) const { return Entry(index).Group; }
TScKey* TTLSKeyShareExtension::KeyAt(int32_t index) const { return Entry(index).Key.get(); }
const TScCustomECPoint* TTLSKeyShareExtension::PeerPointAt(int32_t index) const { return Entry(index).PeerPoint.get(); }
const TBigInteger& TTLSKeyShareExtension::DHPrivateAt(int32_t index) const { return Entry(index).DHPrivate; }
const TBigInteger& TTLSKeyShareExtension::DHPublicAt(int32_t index) const { return Entry(index).DHPublic; }

void TTLSKeyShareExtension::WriteData(THandshakeMessage& message) {
  if (ScRandom() == nullptr) throw Exception("Internal Error");
  // A server answers with its first entry alone and no list length in front, the form the client
  // branch of ReadData expects. In a HelloRetryRequest the data is just the 2 bytes of the group
  // code, and no key is made.
  if (ConnectionEnd == ceServer) {
    if (entries_.empty()) RaiseScError(seInvalidInputArgs);
    TScKeyShareEntry& entry = *entries_.front();
    message.WriteInt16(TCipherSuites::GetNamedGroupCode(entry.Group));
    if (HelloRetryRequest) return;
    message.WriteBuf16(ShareValue(entry));
    return;
  }
  // The values first: a failure leaves nothing half written.
  std::vector<TBytes> values;
  values.reserve(entries_.size());
  for (const auto& entry : entries_) values.push_back(HelloRetryRequest ? TBytes() : ShareValue(*entry));
  TVectorLength list(message, 2);
  // The GREASE entry has the form of a real one: a code, a length and a value of one zero byte, 5
  // bytes in all. Together with one ffDHE2048 share of 2 + 2 + 256 bytes the list length is 265.
  if (Grease != gtNone) {
    message.WriteInt16(GreaseValues[Grease]);
    message.WriteInt16(1);
    message.WriteInt8(0);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    message.WriteInt16(TCipherSuites::GetNamedGroupCode(entries_[i]->Group));
    message.WriteBuf16(values[i]);
  }
  list.Finish();
}

namespace {

// The peer's public value of a finite-field share: of the prime's length and in
// 2..p - 2 (RFC 8446 section 4.2.8.1).
TBigInteger ReadFiniteFieldValue(THandshakeMessage& message, int32_t length, TScKExNamedGroupType group) {
  if (length != PrimeBytes(group)) RaiseScError(seWrongExtensionData);
  TBigInteger value = TBigInteger::CreateFromBytes(message.ReadBytes(length));
  const TBigInteger& p = GetFFDHEPrime(FiniteFieldGroup(group));
  // Fewer than two bits means 0 or 1, and the other bound refuses p - 1 and up. With 0, 1 or p - 1
  // the shared secret would be one of these same three values, whatever the exponent.
  if (value.BitCount() < 2 || value.GreaterOrEqual(p.AddInt64(-1))) RaiseScError(seWrongExtensionData);
  return value;
}

// The peer's point of an EC share: on the curve, and not the point at infinity.
std::unique_ptr<TScCustomECPoint> ReadECPoint(THandshakeMessage& message, int32_t length, TScKExNamedGroupType group) {
  const TBytes encoded = message.ReadBytes(length);
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(static_cast<TScECName>(group));
  try {
    std::unique_ptr<TScCustomECPoint> point = curve->DecodePoint(encoded);
    // The test applies to points of class TScECPointBI; for another class affine is null and the
    // point is returned. The error raised here passes through the handler below, which rethrows it
    // unchanged because its code is not seInvalidInputArgs.
    if (const auto* affine = dynamic_cast<const TScECPointBI*>(point.get()); affine && affine->IsInfinity()) {
      RaiseScError(seWrongECPointFormat);
    }
    return point;
  } catch (const EScError& e) {
    // A point off the curve is refused like a malformed one.
    if (e.ErrorCode() == seInvalidInputArgs) RaiseScError(seWrongECPointFormat);
    throw;
  }
}

}  // namespace

void TTLSKeyShareExtension::ReadData(THandshakeMessage& message) {
  Clear();
  if (message.RestCount() == 0) return;
  const bool server = ConnectionEnd == ceServer;
  // The list length is read as an argument, so before the limit begins. A client gets a single
  // entry without that length, and its limit is simply the rest of the data.
  TReadLimit list(message, server ? message.ReadInt16() : message.RestCount());
  while (message.RestCount() > 0) {
    const uint16_t code = message.ReadInt16();
    TScKExNamedGroupType group;
    const bool known = GroupByCode(code, group);
    // A client refuses an unknown group, since the server has to choose from what the client
    // offered. A server passes over unknown ones by their length, so a peer may offer more groups
    // than this side knows.
    if (!known && !server) RaiseScError(seInvalidEllipticCurveName);
    if (message.RestCount() == 0) {
      // A HelloRetryRequest names the group alone.
      if (known) Append(group);
      continue;
    }
    const uint16_t length = message.ReadInt16();
    if (length > message.RestCount()) RaiseScError(seWrongExtensionData);
    if (!known) {
      message.Skip(length);
      continue;
    }
    TScKeyShareEntry& entry = Append(group);
    if (IsFiniteField(group)) {
      // The peer's value goes into DHPublic while DHPrivate stays zero, and no own pair is made
      // here, unlike for a curve. ShareValue on this entry would put the own value in its place,
      // so the peer's value must be used or copied before that.
      entry.DHPublic = ReadFiniteFieldValue(message, length, group);
    } else {
      entry.PeerPoint = ReadECPoint(message, length, group);
      // A server answers with a key pair of the same curve.
      if (server) MakeECShare(entry);
    }
  }
  // An answer names exactly one group. Empty data has returned at the top and does not come to
  // this check.
  if (!server && Count() != 1) RaiseScError(seInvalidEllipticCurveName);
}

void TTLSKeyShareExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSKeyShareExtension& t) {
    // Clear would empty the source as well if both were the same object.
    if (&t == this) return;
    t.Clear();
    // The groups are copied but not the keys or the peer's values. ShareValue makes a new pair
    // when the copy is first written as a share, so source and copy do not use the same private
    // key.
    for (const auto& entry : entries_) t.Append(entry->Group);
    t.Grease = Grease;
  });
}

// =====================================================================================
// supported_versions
// =====================================================================================

void TTLSSupportedVersionsExtension::WriteData(THandshakeMessage& message) {
  if (ConnectionEnd == ceServer) {
    message.WriteInt16(0x0304);
    return;
  }
  TVectorLength list(message, 1);
  // With both versions enabled the list holds 0x0304, 0x7F1C and 0x0303, so its one-byte length
  // becomes 6. ReadData on a client takes either of the first two as spTls13.
  if (HasProtocol(Versions, spTls13)) {
    message.WriteInt16(0x0304);
    message.WriteInt16(0x7F1C);
  }
  if (HasProtocol(Versions, spTls12)) message.WriteInt16(0x0303);
  list.Finish();
}

void TTLSSupportedVersionsExtension::ReadData(THandshakeMessage& message) {
  // A client gets its result in SelectedVersion, a server in Versions. Both are reset first, so
  // the one that does not apply stays at spSsl3 or 0 and nothing remains from an earlier read.
  SelectedVersion = spSsl3;
  Versions = 0;
  if (ConnectionEnd == ceClient) {
    const uint16_t version = message.ReadInt16();
    if (version != 0x0304 && version != 0x7F1C) RaiseScError(seWrongExtensionData);
    SelectedVersion = spTls13;
    return;
  }
  const uint8_t length = message.ReadInt8();
  for (int i = 0; i < length / 2; ++i) {
    const uint8_t major = message.ReadInt8();
    const uint8_t minor = message.ReadInt8();
    // A code is taken as a major and a minor byte. In the list 0x0304, 0x7F1C, 0x0303 the middle
    // one has major 0x7F and is passed over, and Versions ends up with spTls13 and spTls12.
    if (major != 3) continue;
    switch (minor) {
      case 4: Versions |= ProtocolBit(spTls13); break;
      case 3: Versions |= ProtocolBit(spTls12); break;
      case 2: Versions |= ProtocolBit(spTls11); break;
      case 1: Versions |= ProtocolBit(spTls1); break;
      default: break;
    }
  }
}

void TTLSSupportedVersionsExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSSupportedVersionsExtension& t) {
    t.SelectedVersion = SelectedVersion;
    t.Versions = Versions;
  });
}

// =====================================================================================
// psk_key_exchange_modes
// =====================================================================================

void TTLSPskKeyExchangeModesExtension::WriteData(THandshakeMessage& message) {
  const TScPskKeyExchangeModes both = PskModeBit(kemPskOnly) | PskModeBit(kemPskWithECDHE);
  if ((Modes & both) == both) {
    message.WriteInt8(2);
    message.WriteInt8(0);
    message.WriteInt8(1);
    return;
  }
  message.WriteInt8(1);
  message.WriteInt8(Modes == PskModeBit(kemPskWithECDHE) ? 1 : 0);
}

void TTLSPskKeyExchangeModesExtension::ReadData(THandshakeMessage& message) {
  // Code n becomes bit n, so the data 2, 0, 1 gives the value 3. The enumeration must therefore
  // number its modes as the wire does, with kemPskWithECDHE as 1, the highest code accepted.
  Modes = extensions_detail::ReadCodeSet(message, kemPskWithECDHE);
}

void TTLSPskKeyExchangeModesExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSPskKeyExchangeModesExtension& t) { t.Modes = Modes; });
}

// =====================================================================================
// pre_shared_key
// =====================================================================================

void TTLSPreSharedKeyExtension::AddIdentity(const TScNewSessionTicket& ticket) {
  // The ticket's own class creates the copy, so a TScNewSessionTicketExt keeps its Extensions. The
  // unique_ptr owns the copy until Assign has succeeded, and an exception before that frees it.
  std::unique_ptr<TObject> object(ticket.ClassType()->CreateInstance());
  auto* copy = dynamic_cast<TScNewSessionTicket*>(object.get());
  if (copy == nullptr) RaiseScError(seInternalError);
  copy->Assign(&ticket);
  object.release();
  Identities.Add(copy);
}

TScNewSessionTicket* TTLSPreSharedKeyExtension::IdentityAt(int32_t index) const {
  if (index < 0 || index >= Identities.Count()) RaiseIndexError(index);
  return Identities.Items(index);
}

void TTLSPreSharedKeyExtension::WriteData(THandshakeMessage& message) {
  if (ConnectionEnd == ceServer) {
    message.WriteInt16(SelectedIdentity);
    return;
  }
  const int64_t now = GetUnixTime();
  TVectorLength identities(message, 2);
  for (int i = 0; i < Identities.Count(); ++i) {
    const TScNewSessionTicket* ticket = Identities.Items(i);
    // A clock set back gives age 0 rather than a huge one.
    const int64_t age = std::max<int64_t>(0, now - static_cast<int64_t>(ticket->CreateTime));
    // A ticket is good up to and including its lifetime: with LifeTime 7200 an age of 7200 seconds
    // passes and 7201 raises. One expired ticket stops the whole write, so such tickets must be
    // left out beforehand.
    if (static_cast<int64_t>(ticket->LifeTime) < age) RaiseScError(seSesionTicketTimeExpired);
    message.WriteBuf16(ticket->Ticket);
    // The age is sent in milliseconds plus AgeAdd, modulo 2^32, and is computed in 64 bits so that
    // the product is not cut short. Age 10 with AgeAdd 4294967290 gives 4294977290, sent as 9994.
    message.WriteInt32(static_cast<uint32_t>((static_cast<uint64_t>(age) * 1000 + ticket->AgeAdd) & 0xFFFFFFFFu));
  }
  identities.Finish();
  const int32_t binderSize = CipherFactory::GetHashSize(BinderHashAlgorithm);
  TVectorLength binders(message, 2);
  // In TLS 1.3 a binder is computed over the hello up to this list, so its value cannot exist yet.
  // Zeros of the hash size hold the place, one binder for each identity; with a 32-byte hash two
  // identities give a list length of 2 * 33 = 66.
  for (int i = 0; i < Identities.Count(); ++i) message.WriteBuf8(TBytes(static_cast<size_t>(binderSize), 0));
  binders.Finish();
}

void TTLSPreSharedKeyExtension::ReadData(THandshakeMessage& message) {
  if (ConnectionEnd == ceClient) {
    SelectedIdentity = message.ReadInt16();
    return;
  }
  Identities.Clear();
  {
    // The inner block is needed: this limit has to end, which moves reading to the end of the
    // identities, before the length of the binders is read.
    TReadLimit identities(message, message.ReadInt16());
    while (message.RestCount() > 0) {
      auto ticket = std::make_unique<TScNewSessionTicketExt>();
      ticket->Ticket = message.ReadBytes(message.ReadInt16());
      // These four bytes are the age as WriteData sends it, milliseconds plus AgeAdd, so in an
      // identity read here LifeTime is not a lifetime in seconds.
      ticket->LifeTime = message.ReadInt32();
      Identities.Add(ticket.release());
    }
  }
  TReadLimit binders(message, message.ReadInt16());
  // Binders belong to identities by position: binder i goes into Data of identity i, and a binder
  // with no identity at its position is an error.
  for (int i = 0; message.RestCount() > 0; ++i) {
    TBytes binder = message.ReadBytes(message.ReadInt8());
    if (i >= Identities.Count()) RaiseScError(seWrongExtensionData);
    Identities.Items(i)->Data = std::move(binder);
  }
}

void TTLSPreSharedKeyExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSPreSharedKeyExtension& t) {
    t.Identities.Assign(Identities);
    t.SelectedIdentity = SelectedIdentity;
    t.BinderHashAlgorithm = BinderHashAlgorithm;
  });
}

// =====================================================================================
// early_data and cookie
// =====================================================================================

void TTLSEarlyDataExtension::WriteData(THandshakeMessage& message) {
  // A size of 0 is sent as empty data, and ReadData turns empty data back into 0, so both
  // directions agree.
  if (MaxEarlyDataSize != 0) message.WriteInt32(MaxEarlyDataSize);
}

void TTLSEarlyDataExtension::ReadData(THandshakeMessage& message) {
  switch (message.RestCount()) {
    case 0: MaxEarlyDataSize = 0; break;
    case 4: MaxEarlyDataSize = message.ReadInt32(); break;
    default: RaiseScError(seWrongExtensionData);
  }
}

void TTLSEarlyDataExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSEarlyDataExtension& t) { t.MaxEarlyDataSize = MaxEarlyDataSize; });
}

void TTLSCookieExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSCookieExtension& t) { t.Cookie = Cookie; });
}

// =====================================================================================
// Tickets with extensions and the security options
// =====================================================================================

void TScNewSessionTicketExt::Assign(const TPersistent* source) {
  // A plain ticket as source brings no Extensions, and those of this ticket then stay as they
  // were. The base class is called in both cases for the common fields.
  if (const auto* ticket = dynamic_cast<const TScNewSessionTicketExt*>(source)) Extensions.Assign(ticket->Extensions);
  TScNewSessionTicket::Assign(source);
}

// The options are copied one by one, so a new option has to be added here as well; otherwise the
// target silently keeps its old value.
void TScSecurityOptions::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScSecurityOptions*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  if (target == this) return;
  target->SetCipherAlgorithms(CipherAlgorithms);
  target->Compression = Compression;
  target->Protocols = Protocols;
  target->ConnectionEnd = ConnectionEnd;
  target->OnCertificateRequest = OnCertificateRequest;
  target->OnRemoteCertificateValidation = OnRemoteCertificateValidation;
  target->OnCheckRevocation = OnCheckRevocation;
  target->OnNeedCertificateValidation = OnNeedCertificateValidation;
  target->CACertificate = CACertificate;
  target->Storage = Storage;
  target->IgnoreServerCertificateConstraints = IgnoreServerCertificateConstraints;
  target->IgnoreServerCertificateInsecurity = IgnoreServerCertificateInsecurity;
  target->IgnoreServerCertificateValidity = IgnoreServerCertificateValidity;
  target->TrustSelfSignedCertificate = TrustSelfSignedCertificate;
  target->TrustServerCertificate = TrustServerCertificate;
  target->CertificateHostName = CertificateHostName;
  target->OrderCertificateChain = OrderCertificateChain;
  target->DisableInsertEmptyFragment = DisableInsertEmptyFragment;
  target->DisableCloseSocketOnShutdownAlert = DisableCloseSocketOnShutdownAlert;
  target->KeepConnectionOnDestroy = KeepConnectionOnDestroy;
  target->AsyncRead = AsyncRead;
  target->AsyncReceive = AsyncReceive;
  target->MinDHEKeyLength = MinDHEKeyLength;
  target->MinPublicKeyLength = MinPublicKeyLength;
  target->UseClientInitiatedRenegotiation = UseClientInitiatedRenegotiation;
  target->Timeout = Timeout;
  target->ExtendedMasterSecretMode = ExtendedMasterSecretMode;
  target->ClientHelloExtensions = ClientHelloExtensions;
  target->ServerHelloExtensions = ServerHelloExtensions;
  target->SessionInfo = SessionInfo;
  target->AcceptRenegotiation = AcceptRenegotiation;
  target->CertificateAuthorities = CertificateAuthorities;
  target->RequestClientCertificate = RequestClientCertificate;
  target->SessionTicketLifetime = SessionTicketLifetime;
  target->NewSessionTicketCount = NewSessionTicketCount;
  target->RecordSizeLimit = RecordSizeLimit;
  target->NamedGroups = NamedGroups;
  target->OnClientHello = OnClientHello;
  target->OnEncodeSessionTicket = OnEncodeSessionTicket;
  target->OnDecodeSessionTicket = OnDecodeSessionTicket;
  target->OnGetSessionTicketKeys = OnGetSessionTicketKeys;
  target->OnFindSessionTicketKey = OnFindSessionTicketKey;
}

}  // namespace kestro

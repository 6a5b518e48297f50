// The extension list, its tables, and the extensions of names, limits and flags.
#include "secure/tls/ScSSLExtensions.h"

#include <algorithm>
#include <random>

#include "platform/Format.h"
#include "platform/Units.h"
#include "secure/foundation/ScRandom.h"
#include "secure/tls/ScSSLExtensionsInternal.h"

namespace kestro {

// =====================================================================================
// The unit
// =====================================================================================

namespace {

int32_t named_group_room = 0;
int32_t signature_scheme_room = 0;

void InitializeScSSLExtensions() {
  named_group_room = ScKExNamedGroupTypeCount;
  signature_scheme_room = ScSSLSignatureSchemeCount;
}

void FinalizeScSSLExtensions() {}

}  // namespace

// After the OID name table, before the TLS types' group numbers.
KESTRO_UNIT("ScSSLExtensions", uoScSSLExtensions, InitializeScSSLExtensions, FinalizeScSSLExtensions);

int32_t NamedGroupRoom() { return named_group_room; }
int32_t SignatureSchemeRoom() { return signature_scheme_room; }

// =====================================================================================
// Shared helpers
// =====================================================================================

namespace extensions_detail {

[[noreturn]] void RaiseIndexError(int32_t index) { throw Exception(Format("List index out of bounds (%d)", {index})); }

TReadLimit::TReadLimit(THandshakeMessage& message, int32_t count)
    : message_(message), previous_(message.BeginReadLimit(count)) {}

TReadLimit::~TReadLimit() { message_.EndReadLimit(previous_); }

uint8_t ReadCodeSet(THandshakeMessage& message, uint8_t maxCode) {
  uint8_t set = 0;
  if (message.RestCount() == 0) return set;
  const uint8_t count = message.ReadInt8();
  for (int i = 0; i < count; ++i) {
    const uint8_t code = message.ReadInt8();
    if (code <= maxCode) set = static_cast<uint8_t>(set | (1u << code));
  }
  return set;
}

TVectorLength::TVectorLength(THandshakeMessage& message, int32_t size)
    : message_(message), size_(size), position_(message.WriteOffset()) {
  message.Reserve(size);
}

void TVectorLength::Finish() {
  const uint32_t length = static_cast<uint32_t>(message_.WriteOffset() - position_ - size_);
  switch (size_) {
    case 1: message_.WriteInt8At(length, position_); break;
    case 2: message_.WriteInt16At(length, position_); break;
    default: message_.WriteInt24At(length, position_); break;
  }
}

}  // namespace extensions_detail

using extensions_detail::AssignSame;
using extensions_detail::TReadLimit;
using extensions_detail::TVectorLength;

// =====================================================================================
// The list
// =====================================================================================

std::unique_ptr<TTLSHelloExtension> CreateHelloExtension(const TClass* extensionClass) {
  if (extensionClass == nullptr || !extensionClass->InheritsFrom(TTLSHelloExtension::StaticClass())) {
    RaiseScError(seInvalidInputArgs);
  }
  std::unique_ptr<TObject> object(extensionClass->CreateInstance());
  if (object == nullptr) RaiseScError(seInvalidInputArgs);
  return std::unique_ptr<TTLSHelloExtension>(static_cast<TTLSHelloExtension*>(object.release()));
}

void TTLSHelloExtensions::SetItems(int index, std::unique_ptr<TTLSHelloExtension> extension) {
  CheckIndex(index);
  TCRObjectList::SetItem(index, extension.release());
}

int TTLSHelloExtensions::Add(std::unique_ptr<TTLSHelloExtension> extension) {
  if (extension == nullptr) RaiseScError(seInvalidInputArgs);
  const TTLSExtensionType kind = extension->GetKind();
  for (int i = 0; i < Count(); ++i) {
    const TTLSHelloExtension* item = Items(i);
    const bool same = kind == etUnknown ? item->GetKind() == etUnknown && item->GetWireType() == extension->GetWireType()
                                        : item->GetKind() == kind;
    if (!same) continue;
    if (kind == etGrease) return -1;
    RaiseScErrorFmt(seExtensionClassDuplicated, {extension->ClassName()});
  }
  return TCRObjectList::Add(extension.release());
}

TTLSHelloExtension* TTLSHelloExtensions::Find(const TClass* extensionClass) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->InheritsFrom(extensionClass)) return Items(i);
  }
  return nullptr;
}

TTLSHelloExtension* TTLSHelloExtensions::FindOrCreate(const TClass* extensionClass) {
  if (TTLSHelloExtension* found = Find(extensionClass)) return found;
  std::unique_ptr<TTLSHelloExtension> extension = CreateHelloExtension(extensionClass);
  TTLSHelloExtension* made = extension.get();
  if (Add(std::move(extension)) < 0) return Find(extensionClass);
  return made;
}

void TTLSHelloExtensions::RemoveClass(const TClass* extensionClass) {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->InheritsFrom(extensionClass)) {
      Delete(i);
      return;
    }
  }
}

void TTLSHelloExtensions::Assign(const TTLSHelloExtensions& source) {
  if (&source == this) return;
  Clear();
  for (int i = 0; i < source.Count(); ++i) {
    const TTLSHelloExtension* item = source.Items(i);
    std::unique_ptr<TTLSHelloExtension> copy = CreateHelloExtension(item->ClassType());
    copy->Assign(item);
    Add(std::move(copy));
  }
}

const TClass* TTLSHelloExtensions::ClassByWireType(uint16_t code, TTLSExtensionType& kind) {
  static const std::array<const TClass*, TLSExtensionTypeCount> classes = {
      TTLSUnknownExtension::StaticClass(),
      TTLSServerNameExtension::StaticClass(),
      TTLSMaxFragmentLengthExtension::StaticClass(),
      TTLSRecordSizeLimitExtension::StaticClass(),
      TTLSExtendedMasterSecretExtension::StaticClass(),
      TTLSSessionTicketExtension::StaticClass(),
      TTLSSignatureAlgorithmsExtension::StaticClass(),
      TTLSCertificateStatusRequestExtension::StaticClass(),
      TTLSSignedCertificateTimestampExtension::StaticClass(),
      TTLSApplicationLayerProtocolNegotiationExtension::StaticClass(),
      TTLSChannelIdExtension::StaticClass(),
      TTLSSupportedGroupsExtension::StaticClass(),
      TTLSEllipticCurvePointFormatsExtension::StaticClass(),
      TTLSRenegotiationIndicationExtension::StaticClass(),
      TTLSClientHelloPaddingExtension::StaticClass(),
      TTLSSupportedVersionsExtension::StaticClass(),
      TTLSPskKeyExchangeModesExtension::StaticClass(),
      TTLSPreSharedKeyExtension::StaticClass(),
      TTLSEarlyDataExtension::StaticClass(),
      TTLSCookieExtension::StaticClass(),
      TTLSSignatureAlgorithmsCertExtension::StaticClass(),
      TTLSKeyShareExtension::StaticClass(),
      TTLSPostHandshakeAuthExtension::StaticClass(),
      TTLSGreaseExtension::StaticClass(),
  };
  for (size_t i = 0; i < ExtensionTypeCodes.size(); ++i) {
    if (ExtensionTypeCodes[i] == code) {
      kind = static_cast<TTLSExtensionType>(i);
      return classes[i];
    }
  }
  if (IsGreaseValue(code)) {
    kind = etGrease;
    return classes[etGrease];
  }
  kind = etUnknown;
  return classes[etUnknown];
}

const TClass* TTLSHelloExtensions::ClassByWireType(uint16_t code) {
  TTLSExtensionType kind;
  return ClassByWireType(code, kind);
}

void TTLSHelloExtensions::Read(THandshakeMessage& message, TScSSLConnectionEnd connectionEnd) {
  if (message.RestCount() == 0) return;
  const uint16_t blockLength = message.ReadInt16();
  TReadLimit block(message, blockLength);
  while (message.RestCount() > 0) {
    const uint16_t type = message.ReadInt16();
    const uint16_t length = message.ReadInt16();
    std::unique_ptr<TTLSHelloExtension> extension = CreateHelloExtension(ClassByWireType(type));
    extension->ConnectionEnd = connectionEnd;
    if (auto* unknown = dynamic_cast<TTLSUnknownExtension*>(extension.get())) unknown->ExtensionType = type;
    if (auto* grease = dynamic_cast<TTLSGreaseExtension*>(extension.get())) grease->ExtensionType = type;
    {
      TReadLimit data(message, length);
      extension->ReadData(message);
    }
    Add(std::move(extension));
  }
}

namespace {

// The kinds of a TLS 1.3 ServerHello (and HelloRetryRequest); EncryptedExtensions carries
// all others.
constexpr uint32_t ServerHelloKinds = (1u << etSupportedVersions) | (1u << etPreSharedKey) | (1u << etCookie) |
                                      (1u << etKeyShare);
static_assert(ServerHelloKinds == 0x2A8000);

// A ClientHello shorter than this is padded up to it.
constexpr int32_t PaddedClientHelloSize = 512;

void WriteExtension(THandshakeMessage& message, TTLSHelloExtension& extension) {
  message.WriteInt16(extension.GetWireType());
  TVectorLength length(message, 2);
  extension.WriteData(message);
  length.Finish();
}

}  // namespace

void TTLSHelloExtensions::Write(THandshakeMessage& message, TScSSLConnectionEnd connectionEnd,
                                TScSSLProtocol protocol) {
  if (Count() == 0) return;
  TVectorLength block(message, 2);
  RemoveClass(TTLSClientHelloPaddingExtension::StaticClass());
  for (int i = 1; i < Count(); ++i) {
    if (Items(i)->Is<TTLSGreaseExtension>()) {
      Exchange(0, i);
      break;
    }
  }
  for (int i = 0; i + 1 < Count(); ++i) {
    if (Items(i)->Is<TTLSPreSharedKeyExtension>()) {
      Exchange(i, Count() - 1);
      break;
    }
  }
  bool pskWritten = false;
  for (int i = 0; i < Count(); ++i) {
    TTLSHelloExtension* extension = Items(i);
    extension->ConnectionEnd = connectionEnd;
    if (protocol == spTls13) {
      const bool serverHelloKind = (ServerHelloKinds & (1u << extension->GetKind())) != 0;
      if (message.MessageType() == htServerHello && !serverHelloKind) continue;
      if (message.MessageType() == htEncryptedExtensions && serverHelloKind) continue;
    }
    // RFC 6066 forbids an empty host name: a client without names sends no server_name.
    if (connectionEnd == ceClient) {
      const auto* names = dynamic_cast<const TTLSServerNameExtension*>(extension);
      if (names != nullptr && names->ServerNames.Count() == 0) continue;
    }
    WriteExtension(message, *extension);
    if (extension->Is<TTLSPreSharedKeyExtension>()) pskWritten = true;
  }
  if (connectionEnd == ceClient && message.MessageType() == htClientHello && !pskWritten) {
    const int32_t size = message.WriteOffset() - message.BodyOffset() + 8;
    if (size < PaddedClientHelloSize) {
      auto padding = std::make_unique<TTLSClientHelloPaddingExtension>();
      padding->PaddingLength = PaddedClientHelloSize - size;
      padding->ConnectionEnd = connectionEnd;
      TTLSHelloExtension* added = padding.get();
      Add(std::move(padding));
      WriteExtension(message, *added);
    }
  }
  block.Finish();
}

// =====================================================================================
// Names, limits and flags
// =====================================================================================

namespace {

void CopyStrings(const TStringList& source, TStringList& target) {
  if (&source == &target) return;
  target.Clear();
  target.AddStrings(source);
}

}  // namespace

void TTLSUnknownExtension::WriteData(THandshakeMessage& message) { message.WriteBuf(Data); }

void TTLSUnknownExtension::ReadData(THandshakeMessage& message) { Data = message.ReadBytes(message.RestCount()); }

void TTLSUnknownExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSUnknownExtension& t) {
    t.ExtensionType = ExtensionType;
    t.Data = Data;
  });
}

void TTLSServerNameExtension::WriteData(THandshakeMessage& message) {
  if (ConnectionEnd == ceServer) return;
  TVectorLength list(message, 2);
  for (int i = 0; i < ServerNames.Count(); ++i) {
    const AnsiString& name = ServerNames.Strings(i);
    message.WriteInt8(0);
    message.WriteBuf16(TBytes(name.begin(), name.end()));
  }
  list.Finish();
}

void TTLSServerNameExtension::ReadData(THandshakeMessage& message) {
  ServerNames.Clear();
  if (message.RestCount() == 0) return;
  TReadLimit list(message, message.ReadInt16());
  while (message.RestCount() > 0) {
    if (message.ReadInt8() != 0) RaiseScError(seWrongExtensionData);
    const TBytes name = message.ReadBytes(message.ReadInt16());
    ServerNames.Add(AnsiString(name.begin(), name.end()));
  }
}

void TTLSServerNameExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSServerNameExtension& t) { CopyStrings(ServerNames, t.ServerNames); });
}

void TTLSMaxFragmentLengthExtension::WriteData(THandshakeMessage& message) {
  if (MaxFragmentLength > mfl_2_12) RaiseScError(seInvalidInputArgs);
  message.WriteInt8(static_cast<uint8_t>(MaxFragmentLength + 1));
}

void TTLSMaxFragmentLengthExtension::ReadData(THandshakeMessage& message) {
  const uint8_t code = message.ReadInt8();
  if (code < 1 || code > 4) RaiseScError(seWrongExtensionData);
  MaxFragmentLength = static_cast<TScMaxFragmentLengthType>(code - 1);
}

void TTLSMaxFragmentLengthExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSMaxFragmentLengthExtension& t) { t.MaxFragmentLength = MaxFragmentLength; });
}

int32_t TTLSMaxFragmentLengthExtension::GetLength() const {
  if (MaxFragmentLength > mfl_2_12) return 16384;
  return 512 << MaxFragmentLength;
}

void TTLSRecordSizeLimitExtension::SetRecordSizeLimit(int32_t value) {
  if (value < 64 || value > 16385) RaiseScError(seWrongExtensionData);
  record_size_limit_ = static_cast<uint16_t>(value);
}

void TTLSRecordSizeLimitExtension::WriteData(THandshakeMessage& message) { message.WriteInt16(record_size_limit_); }

void TTLSRecordSizeLimitExtension::ReadData(THandshakeMessage& message) { SetRecordSizeLimit(message.ReadInt16()); }

void TTLSRecordSizeLimitExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSRecordSizeLimitExtension& t) { t.record_size_limit_ = record_size_limit_; });
}

void TTLSEmptyExtension::ReadData(THandshakeMessage& message) {
  if (message.RestCount() != 0) RaiseScError(seWrongExtensionData);
}

void TTLSEmptyExtension::AssignTo(TPersistent* dest) const {
  if (dest != nullptr && dest->ClassType() == ClassType()) return;
  TTLSHelloExtension::AssignTo(dest);
}

void TTLSIgnoredDataExtension::AssignTo(TPersistent* dest) const {
  if (dest != nullptr && dest->ClassType() == ClassType()) return;
  TTLSHelloExtension::AssignTo(dest);
}

void TTLSSessionTicketExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSSessionTicketExtension& t) { t.Ticket = Ticket; });
}

void TTLSCertificateStatusRequestExtension::WriteData(THandshakeMessage& message) {
  message.WriteInt8(1);  // ocsp
  message.WriteInt16(0);  // no responder ids
  message.WriteInt16(0);  // no request extensions
}

void TTLSCertificateStatusRequestExtension::ReadData(THandshakeMessage& message) {
  message.ReadInt8();
  message.ReadInt32();
}

void TTLSCertificateStatusRequestExtension::AssignTo(TPersistent* dest) const {
  if (dest != nullptr && dest->ClassType() == ClassType()) return;
  TTLSHelloExtension::AssignTo(dest);
}

void TTLSApplicationLayerProtocolNegotiationExtension::WriteData(THandshakeMessage& message) {
  TVectorLength list(message, 2);
  for (int i = 0; i < ProtocolNames.Count(); ++i) {
    const AnsiString& name = ProtocolNames.Strings(i);
    message.WriteBuf8(TBytes(name.begin(), name.end()));
  }
  list.Finish();
}

void TTLSApplicationLayerProtocolNegotiationExtension::ReadData(THandshakeMessage& message) {
  ProtocolNames.Clear();
  if (message.RestCount() == 0) return;
  TReadLimit list(message, message.ReadInt16());
  while (message.RestCount() > 0) {
    const TBytes name = message.ReadBytes(message.ReadInt8());
    ProtocolNames.Add(AnsiString(name.begin(), name.end()));
  }
}

void TTLSApplicationLayerProtocolNegotiationExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest,
             [this](TTLSApplicationLayerProtocolNegotiationExtension& t) { CopyStrings(ProtocolNames, t.ProtocolNames); });
}

namespace {

TBytes CopyRange(const TBytes& buffer, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(buffer.size())) {
    RaiseScError(seInvalidInputArgs);
  }
  return TBytes(buffer.begin() + offset, buffer.begin() + offset + count);
}

bool SameBytes(const TBytes& a, const TBytes& b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

}  // namespace

void TTLSRenegotiationIndicationExtension::WriteData(THandshakeMessage& message) {
  if (!Renegotiating) {
    message.WriteInt8(0);
    return;
  }
  TVectorLength value(message, 1);
  message.WriteBuf(ClientVerifyData);
  if (ConnectionEnd == ceServer) message.WriteBuf(ServerVerifyData);
  value.Finish();
}

void TTLSRenegotiationIndicationExtension::ReadData(THandshakeMessage& message) {
  const uint8_t length = message.ReadInt8();
  if (ConnectionEnd == ceServer) {
    ReceivedClientVerifyData = message.ReadBytes(length);
  } else {
    const int32_t half = length / 2;
    ReceivedClientVerifyData = message.ReadBytes(half);
    ReceivedServerVerifyData = message.ReadBytes(half);
  }
}

void TTLSRenegotiationIndicationExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSRenegotiationIndicationExtension& t) {
    t.Renegotiating = Renegotiating;
    t.ClientVerifyData = ClientVerifyData;
    t.ServerVerifyData = ServerVerifyData;
    t.ReceivedClientVerifyData = ReceivedClientVerifyData;
    t.ReceivedServerVerifyData = ReceivedServerVerifyData;
    t.SecureRenegotiation = SecureRenegotiation;
  });
}

void TTLSRenegotiationIndicationExtension::Reset() {
  ClientVerifyData.clear();
  ServerVerifyData.clear();
  ReceivedClientVerifyData.clear();
  ReceivedServerVerifyData.clear();
}

void TTLSRenegotiationIndicationExtension::SetClientVerifyData(const TBytes& buffer, int32_t offset, int32_t count) {
  ClientVerifyData = CopyRange(buffer, offset, count);
  ReceivedClientVerifyData.clear();
}

void TTLSRenegotiationIndicationExtension::SetServerVerifyData(const TBytes& buffer, int32_t offset, int32_t count) {
  ServerVerifyData = CopyRange(buffer, offset, count);
  ReceivedServerVerifyData.clear();
}

void TTLSRenegotiationIndicationExtension::Check(const TTLSRenegotiationIndicationExtension& received) {
  if (&received != this) {
    ReceivedClientVerifyData = received.ReceivedClientVerifyData;
    ReceivedServerVerifyData = received.ReceivedServerVerifyData;
  }
  if (!Renegotiating) {
    if (!ReceivedClientVerifyData.empty()) RaiseScError(seInvalidMessage);
    SecureRenegotiation = true;
    return;
  }
  if (!SecureRenegotiation) RaiseScError(seRenegotiationDenied);
  if (ReceivedClientVerifyData.empty()) RaiseScError(seInvalidMessage);
  if (!SameBytes(ReceivedClientVerifyData, ClientVerifyData)) RaiseScError(seInvalidRenegotiationInfo);
  if (ConnectionEnd == ceServer) return;
  if (!SameBytes(ReceivedServerVerifyData, ServerVerifyData)) RaiseScError(seInvalidRenegotiationInfo);
}

void TTLSEllipticCurvePointFormatsExtension::WriteData(THandshakeMessage& message) {
  if (Formats == 0) Formats = PointFormatBit(ecpfUncompressed);
  message.WriteInt8(1);
  message.WriteInt8(0);
}

void TTLSEllipticCurvePointFormatsExtension::ReadData(THandshakeMessage& message) {
  Formats = extensions_detail::ReadCodeSet(message, ecpfAnsiX962CompressedChar2);
}

void TTLSEllipticCurvePointFormatsExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSEllipticCurvePointFormatsExtension& t) { t.Formats = Formats; });
}

void TTLSClientHelloPaddingExtension::WriteData(THandshakeMessage& message) {
  if (PaddingLength <= 0) return;
  const int32_t at = message.WriteOffset();
  message.Reserve(PaddingLength);
  std::fill(message.Data().begin() + at, message.Data().begin() + at + PaddingLength, uint8_t{0});
}

void TTLSClientHelloPaddingExtension::ReadData(THandshakeMessage& message) {
  PaddingLength = message.RestCount();
  message.Skip(PaddingLength);
}

void TTLSClientHelloPaddingExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSClientHelloPaddingExtension& t) { t.PaddingLength = PaddingLength; });
}

TScGreaseType RandomGrease() {
  // The library's generator where there is one: a hello is then made of its draws alone, and
  // one made under a generator replaced for a replay comes out the same each time. The value
  // is no secret, so the small bias of the remainder does not matter.
  if (IScRandom* random = ScRandom()) {
    uint8_t byte = 0;
    random->Random(&byte, 1);
    return static_cast<TScGreaseType>(1 + byte % (ScGreaseTypeCount - 1));
  }
  thread_local std::minstd_rand generator{std::random_device{}()};
  return static_cast<TScGreaseType>(1 + generator() % (ScGreaseTypeCount - 1));
}

TTLSGreaseExtension::TTLSGreaseExtension() : ExtensionType(GreaseValues[RandomGrease()]) {}

void TTLSGreaseExtension::ReadData(THandshakeMessage& message) {
  if (message.RestCount() > 1) RaiseScError(seWrongExtensionData);
  message.Skip(message.RestCount());
}

void TTLSGreaseExtension::AssignTo(TPersistent* dest) const {
  AssignSame(*this, dest, [this](TTLSGreaseExtension& t) { t.ExtensionType = ExtensionType; });
}

}  // namespace kestro

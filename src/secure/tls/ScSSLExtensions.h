// The extensions of TLS hello messages and the option set of one TLS connection.
//
// Each extension is an object of a class derived from TTLSHelloExtension; a whole block is
// a TTLSHelloExtensions list, which reads and writes it (RFC 8446 section 4.2, RFC 5246
// section 7.4.1.4):
//
//   block      16-bit length, then the extensions
//   extension  16-bit wire code, 16-bit length, extension_data
//
// Each extension is read within its own length: its reader cannot run into the next one,
// and reading goes on at the end of its data whatever the reader took. Writing puts a
// GREASE extension first and pre_shared_key last, filters the TLS 1.3 server messages,
// and pads a ClientHello to 512 bytes (RFC 7685) when it would be shorter.
//
// TScSecurityOptions is the set of settings one connection runs with; TScNewSessionTicketExt
// a session ticket that carries its own extensions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CRTypes.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScSSLMessages.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {

class TScKey;
class TScStorage;
class THandshakeLayer;

// =====================================================================================
// Kinds, codes and small sets
// =====================================================================================

enum TTLSExtensionType : uint8_t {
  etUnknown,
  etServerName,
  etMaxFragmentLength,
  etRecordSizeLimit,
  etExtendedMasterSecret,
  etSessionTicket,
  etSignatureAlgorithms,
  etCertificateStatusRequest,
  etSignedCertificateTimestamp,
  etApplicationLayerProtocolNegotiation,
  etTLSChannelId,
  etSupportedGroups,
  etEllipticCurvePointFormats,
  etRenegotiationIndication,
  etClientHelloPadding,
  etSupportedVersions,
  etPskKeyExchangeModes,
  etPreSharedKey,
  etEarlyData,
  etCookie,
  etSignatureAlgorithmsCert,
  etKeyShare,
  etPostHandshakeAuth,
  etGrease
};
inline constexpr int TLSExtensionTypeCount = 24;

// The wire code of each kind. etUnknown and etGrease hold placeholders: those extensions
// keep their own codes.
inline constexpr std::array<uint16_t, TLSExtensionTypeCount> ExtensionTypeCodes = {
    0xFFFF, 0, 1, 28, 23, 35, 13, 5, 18, 16, 0x7550, 10, 11, 0xFF01, 21, 43, 45, 41, 42, 44, 50, 51, 49, 0x7A7A};

// The GREASE values of RFC 8701, gtNone standing for none.
enum TScGreaseType : uint8_t {
  gtNone,
  gt0A0A,
  gt1A1A,
  gt2A2A,
  gt3A3A,
  gt4A4A,
  gt5A5A,
  gt6A6A,
  gt7A7A,
  gt8A8A,
  gt9A9A,
  gtAAAA,
  gtBABA,
  gtCACA,
  gtDADA,
  gtEAEA,
  gtFAFA
};
inline constexpr int ScGreaseTypeCount = 17;
inline constexpr std::array<uint16_t, ScGreaseTypeCount> GreaseValues = {
    0x0000, 0x0A0A, 0x1A1A, 0x2A2A, 0x3A3A, 0x4A4A, 0x5A5A, 0x6A6A, 0x7A7A,
    0x8A8A, 0x9A9A, 0xAAAA, 0xBABA, 0xCACA, 0xDADA, 0xEAEA, 0xFAFA};
// Whether the code is one of the sixteen GREASE values.
constexpr bool IsGreaseValue(uint16_t code) { return (code & 0x0F0F) == 0x0A0A && (code >> 8) == (code & 0xFF); }

// 2^9 .. 2^12 bytes (RFC 6066 section 4), codes 1 to 4.
enum TScMaxFragmentLengthType : uint8_t { mfl_2_9, mfl_2_10, mfl_2_11, mfl_2_12 };

enum TScECPointFormat : uint8_t { ecpfUncompressed, ecpfAnsiX962CompressedPrime, ecpfAnsiX962CompressedChar2 };
// A set of point formats: bit n for value n.
using TScECPointFormats = uint8_t;
constexpr TScECPointFormats PointFormatBit(TScECPointFormat f) { return static_cast<TScECPointFormats>(1u << f); }

enum TScPskKeyExchangeMode : uint8_t { kemPskOnly, kemPskWithECDHE };
// A set of modes: bit n for value n.
using TScPskKeyExchangeModes = uint8_t;
constexpr TScPskKeyExchangeModes PskModeBit(TScPskKeyExchangeMode m) { return static_cast<TScPskKeyExchangeModes>(1u << m); }

// A set of named groups: bit n for value n.
using TScKExNamedGroupTypes = uint32_t;
constexpr TScKExNamedGroupTypes NamedGroupBit(TScKExNamedGroupType g) { return TScKExNamedGroupTypes{1} << g; }

// The room of the group and key-share arrays (the named groups) and of the scheme arrays
// (the signature schemes), set when the library loads.
int32_t NamedGroupRoom();
int32_t SignatureSchemeRoom();

// What a signature scheme signs with: its hash, the key's algorithm, the signature's
// padding, and the padding the certificate's key must have (pmNone: any).
struct TScSignatureSchemeParams {
  TScHashAlgorithm Hash;
  TScAsymmetricAlgorithm KeyAlgorithm;
  TScPaddingMode Padding;
  TScPaddingMode CertificatePadding;
};
const TScSignatureSchemeParams& GetSignatureSchemeParams(TScSSLSignatureScheme scheme);

// =====================================================================================
// The extension base and the list
// =====================================================================================

class TTLSHelloExtension : public TPersistent {
  KESTRO_CLASS(TTLSHelloExtension, TPersistent)
 public:
  // The wire code: the kind's, or the stored one of unknown and GREASE extensions.
  virtual uint16_t GetWireType() const { return ExtensionTypeCodes[GetKind()]; }
  virtual TTLSExtensionType GetKind() const = 0;
  // Writes the extension_data.
  virtual void WriteData(THandshakeMessage& message) = 0;
  // Reads the extension_data: what is left to read in the message is exactly that data.
  virtual void ReadData(THandshakeMessage& message) = 0;

  // The side that owns the list, set by the list before each read and write.
  TScSSLConnectionEnd ConnectionEnd = ceClient;
};

class TTLSHelloExtensions : public TCRObjectList {
  KESTRO_CLASS(TTLSHelloExtensions, TCRObjectList)
 public:
  TTLSHelloExtension* Items(int index) const { return static_cast<TTLSHelloExtension*>(TCRObjectList::Items(index)); }
  // Replaces the item (the old one is freed).
  void SetItems(int index, std::unique_ptr<TTLSHelloExtension> extension);
  // Appends the extension and answers its index. A second GREASE extension is freed and
  // gives -1; a second extension of another kind, or a second unknown one with the same
  // code, raises seExtensionClassDuplicated "Extension class is duplicated: <class>" (the
  // extension is freed).
  int Add(std::unique_ptr<TTLSHelloExtension> extension);
  // The first item of the class or of a class derived from it; nil when none.
  TTLSHelloExtension* Find(const TClass* extensionClass) const;
  template <class T>
  T* Find() const {
    return static_cast<T*>(Find(T::StaticClass()));
  }
  // Find, else a new extension of the class added.
  TTLSHelloExtension* FindOrCreate(const TClass* extensionClass);
  template <class T>
  T* FindOrCreate() {
    return static_cast<T*>(FindOrCreate(T::StaticClass()));
  }
  // Removes and frees the first item of the class (or derived); nothing when none.
  void RemoveClass(const TClass* extensionClass);
  // Clears, then adds a new copy of each source item, in order.
  void Assign(const TTLSHelloExtensions& source);

  // Reads an extension block into the list (which is not cleared first); a message with
  // nothing left to read holds no block. An extension whose data runs past the block
  // raises seInvalidMessage.
  void Read(THandshakeMessage& message, TScSSLConnectionEnd connectionEnd);
  // Writes the list as an extension block (an empty list writes nothing). This moves a
  // GREASE extension to the front and pre_shared_key to the end, drops a padding
  // extension and, for a client hello that comes out shorter than 512 bytes without
  // pre_shared_key, adds a new one to the end. Under TLS 1.3 a ServerHello carries only
  // supported_versions, pre_shared_key, cookie and key_share, and EncryptedExtensions
  // everything else. A client server_name without names is left out.
  void Write(THandshakeMessage& message, TScSSLConnectionEnd connectionEnd, TScSSLProtocol protocol);

  // The class of a wire code and its kind: a code of the kind table, else a GREASE value
  // (TTLSGreaseExtension), else TTLSUnknownExtension.
  static const TClass* ClassByWireType(uint16_t code, TTLSExtensionType& kind);
  static const TClass* ClassByWireType(uint16_t code);
};

// A new extension of the class through its virtual constructor; a class that is not a
// creatable extension raises seInvalidInputArgs.
std::unique_ptr<TTLSHelloExtension> CreateHelloExtension(const TClass* extensionClass);

// =====================================================================================
// Names, limits and flags
// =====================================================================================

// An extension no table knows: its code and data, kept and written back as they came.
class TTLSUnknownExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSUnknownExtension, TTLSHelloExtension)
 public:
  uint16_t GetWireType() const override { return ExtensionType; }
  TTLSExtensionType GetKind() const override { return etUnknown; }
  void WriteData(THandshakeMessage& message) override;
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  uint16_t ExtensionType = ExtensionTypeCodes[etUnknown];
  TBytes Data;
};

// server_name (RFC 6066 section 3): host names, UTF-8. A server's is empty.
class TTLSServerNameExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSServerNameExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etServerName; }
  // A client: the list of host names (a name longer than 65535 bytes raises
  // seInvalidInputArgs); a server: nothing.
  void WriteData(THandshakeMessage& message) override;
  // A name type other than host_name (0) raises seWrongExtensionData.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  TStringList ServerNames;
};

class TTLSMaxFragmentLengthExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSMaxFragmentLengthExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etMaxFragmentLength; }
  // A value outside the four raises seInvalidInputArgs.
  void WriteData(THandshakeMessage& message) override;
  // A code other than 1 to 4 raises seWrongExtensionData.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;
  // 512 ... 4096; 16384 for any other value.
  int32_t GetLength() const;

  TScMaxFragmentLengthType MaxFragmentLength = mfl_2_9;
};

// record_size_limit (RFC 8449).
class TTLSRecordSizeLimitExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSRecordSizeLimitExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etRecordSizeLimit; }
  void WriteData(THandshakeMessage& message) override;
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  uint16_t RecordSizeLimit() const { return record_size_limit_; }
  // 64 to 16385; another value raises seWrongExtensionData.
  void SetRecordSizeLimit(int32_t value);

 private:
  uint16_t record_size_limit_ = 16384;
};

// An extension without data: any data read raises seWrongExtensionData.
class TTLSEmptyExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSEmptyExtension, TTLSHelloExtension)
 public:
  void WriteData(THandshakeMessage&) override {}
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;
};

class TTLSExtendedMasterSecretExtension : public TTLSEmptyExtension {
  KESTRO_CLASS(TTLSExtendedMasterSecretExtension, TTLSEmptyExtension)
 public:
  TTLSExtensionType GetKind() const override { return etExtendedMasterSecret; }
};

class TTLSPostHandshakeAuthExtension : public TTLSEmptyExtension {
  KESTRO_CLASS(TTLSPostHandshakeAuthExtension, TTLSEmptyExtension)
 public:
  TTLSExtensionType GetKind() const override { return etPostHandshakeAuth; }
};

// An extension whose data is read and dropped; it writes nothing.
class TTLSIgnoredDataExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSIgnoredDataExtension, TTLSHelloExtension)
 public:
  void WriteData(THandshakeMessage&) override {}
  void ReadData(THandshakeMessage& message) override { message.Skip(message.RestCount()); }
  void AssignTo(TPersistent* dest) const override;
};

class TTLSSignedCertificateTimestampExtension : public TTLSIgnoredDataExtension {
  KESTRO_CLASS(TTLSSignedCertificateTimestampExtension, TTLSIgnoredDataExtension)
 public:
  TTLSExtensionType GetKind() const override { return etSignedCertificateTimestamp; }
};

class TTLSChannelIdExtension : public TTLSIgnoredDataExtension {
  KESTRO_CLASS(TTLSChannelIdExtension, TTLSIgnoredDataExtension)
 public:
  TTLSExtensionType GetKind() const override { return etTLSChannelId; }
};

// session_ticket (RFC 5077): the ticket bytes without a prefix.
class TTLSSessionTicketExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSSessionTicketExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etSessionTicket; }
  void WriteData(THandshakeMessage& message) override { message.WriteBuf(Ticket); }
  void ReadData(THandshakeMessage& message) override { Ticket = message.ReadBytes(message.RestCount()); }
  void AssignTo(TPersistent* dest) const override;

  TBytes Ticket;
};

// status_request (RFC 6066 section 8): OCSP without responder ids or extensions. What is
// received is not interpreted.
class TTLSCertificateStatusRequestExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSCertificateStatusRequestExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etCertificateStatusRequest; }
  void WriteData(THandshakeMessage& message) override;
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;
};

// application_layer_protocol_negotiation (RFC 7301).
class TTLSApplicationLayerProtocolNegotiationExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSApplicationLayerProtocolNegotiationExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etApplicationLayerProtocolNegotiation; }
  // A name longer than 255 bytes raises seInvalidInputArgs.
  void WriteData(THandshakeMessage& message) override;
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  TStringList ProtocolNames;
};

// renegotiation_info (RFC 5746).
class TTLSRenegotiationIndicationExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSRenegotiationIndicationExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etRenegotiationIndication; }
  // Not renegotiating: the single byte 0. Renegotiating: a client its verify data, a
  // server the client's and its own.
  void WriteData(THandshakeMessage& message) override;
  // A server takes the client's verify data; a client both halves.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  // Empties the four byte arrays.
  void Reset();
  void SetRenegotiating(bool value) { Renegotiating = value; }
  // This side's record of the last Finished verify_data of the client or the server; the
  // matching received array is emptied. A range outside buffer raises seInvalidInputArgs.
  void SetClientVerifyData(const TBytes& buffer, int32_t offset, int32_t count);
  void SetServerVerifyData(const TBytes& buffer, int32_t offset, int32_t count);
  // Checks the peer's extension against this one (taking its received arrays first): a
  // first handshake must receive an empty value (seInvalidMessage) and then has secure
  // renegotiation; renegotiating without it raises seRenegotiationDenied; otherwise the
  // received verify data must be there (seInvalidMessage) and equal ours
  // (seInvalidRenegotiationInfo; a client checks the server's half too).
  void Check(const TTLSRenegotiationIndicationExtension& received);

  bool Renegotiating = false;
  TBytes ClientVerifyData;
  TBytes ServerVerifyData;
  TBytes ReceivedClientVerifyData;
  TBytes ReceivedServerVerifyData;
  bool SecureRenegotiation = false;
};

// ec_point_formats (RFC 8422 section 5.1.2): only uncompressed points are sent.
class TTLSEllipticCurvePointFormatsExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSEllipticCurvePointFormatsExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etEllipticCurvePointFormats; }
  // Always 01 00; an empty Formats becomes [ecpfUncompressed] first.
  void WriteData(THandshakeMessage& message) override;
  // Known codes are kept, others ignored.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  TScECPointFormats Formats = PointFormatBit(ecpfUncompressed);
};

// padding (RFC 7685): zero bytes.
class TTLSClientHelloPaddingExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSClientHelloPaddingExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etClientHelloPadding; }
  void WriteData(THandshakeMessage& message) override;
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  int32_t PaddingLength = 0;
};

// A GREASE extension (RFC 8701): one of the sixteen values as its code, no data.
class TTLSGreaseExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSGreaseExtension, TTLSHelloExtension)
 public:
  // Picks one of the sixteen values at random.
  TTLSGreaseExtension();
  uint16_t GetWireType() const override { return ExtensionType; }
  TTLSExtensionType GetKind() const override { return etGrease; }
  void WriteData(THandshakeMessage&) override {}
  // Zero or one byte is accepted; more raise seWrongExtensionData.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  uint16_t ExtensionType;
};

// A random GREASE value (gt0A0A .. gtFAFA).
TScGreaseType RandomGrease();

// =====================================================================================
// Groups, signature schemes, versions and keys
// =====================================================================================

// supported_groups (RFC 8446 section 4.2.7).
class TTLSSupportedGroupsExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSSupportedGroupsExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etSupportedGroups; }
  // The GREASE value first when set, then the groups.
  void WriteData(THandshakeMessage& message) override;
  // Known groups are kept while there is room; others (GREASE values too) are dropped.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  // A group already present raises seDuplicateKExNamedGroup.
  void Add(TScKExNamedGroupType group);
  // The finite-field group of index 0 (ffdhe2048) to 4 (ffdhe8192).
  void AddFFDHE(int32_t index);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(groups_.size()); }
  // Outside 0..Count - 1: Exception "List index out of bounds (<index>)".
  TScKExNamedGroupType Groups(int32_t index) const;

  TScGreaseType Grease = gtNone;

 private:
  std::vector<TScKExNamedGroupType> groups_;
};

// signature_algorithms (RFC 8446 section 4.2.3).
class TTLSSignatureAlgorithmsExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSSignatureAlgorithmsExtension, TTLSHelloExtension)
 public:
  // A new extension with the 15 schemes in the library's order of preference.
  static std::unique_ptr<TTLSSignatureAlgorithmsExtension> CreateDefault();

  TTLSExtensionType GetKind() const override { return etSignatureAlgorithms; }
  void WriteData(THandshakeMessage& message) override;
  // Known schemes are kept while there is room; others are dropped.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  // A scheme already present raises seDuplicateKExNamedGroup.
  void Add(TScSSLSignatureScheme scheme);
  // The first scheme of the parameter table with the hash and key algorithm; none raises
  // seInvalidSignatureSchemeAlgorithm.
  void AddByAlgorithms(TScHashAlgorithm hash, TScAsymmetricAlgorithm keyAlgorithm);
  void Clear() { schemes_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(schemes_.size()); }
  // Outside 0..Count - 1: Exception "List index out of bounds (<index>)".
  TScSSLSignatureScheme Schemes(int32_t index) const;

 private:
  std::vector<TScSSLSignatureScheme> schemes_;
};

// signature_algorithms_cert (RFC 8446 section 4.2.3).
class TTLSSignatureAlgorithmsCertExtension : public TTLSSignatureAlgorithmsExtension {
  KESTRO_CLASS(TTLSSignatureAlgorithmsCertExtension, TTLSSignatureAlgorithmsExtension)
 public:
  TTLSExtensionType GetKind() const override { return etSignatureAlgorithmsCert; }
};

// One share of a key_share extension. The entry owns its objects; the finite-field
// exponent is wiped when the entry goes.
struct TScKeyShareEntry {
  TScKeyShareEntry();
  ~TScKeyShareEntry();
  TScKeyShareEntry(const TScKeyShareEntry&) = delete;
  TScKeyShareEntry& operator=(const TScKeyShareEntry&) = delete;

  TScKExNamedGroupType Group = kex_x25519;
  // This side's EC key pair (for a share a server read, the key pair it answers with).
  std::unique_ptr<TScKey> Key;
  // The peer's point of a received EC share.
  std::unique_ptr<TScCustomECPoint> PeerPoint;
  // This side's finite-field exponent (zero: none yet), and the public value: this side's,
  // or the peer's of a received share.
  TBigInteger DHPrivate;
  TBigInteger DHPublic;
};

// key_share (RFC 8446 section 4.2.8).
class TTLSKeyShareExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSKeyShareExtension, TTLSHelloExtension)
 public:
  TTLSKeyShareExtension();
  ~TTLSKeyShareExtension() override;

  TTLSExtensionType GetKind() const override { return etKeyShare; }
  // Each share written gets its key first (a new EC key pair, or a finite-field exponent
  // and public value). A client writes the list (a GREASE share first when set), a server
  // its first share, a server's HelloRetryRequest only the group of its first share.
  // Without the process-wide random generator: Exception "Internal Error".
  void WriteData(THandshakeMessage& message) override;
  // A server reads the client's list, a client the server's one share. Refused: a group
  // twice (seDuplicateKExNamedGroup); a length past the data, a finite-field value that is
  // not of the prime's length or not in 2..p - 2 (seWrongExtensionData); an EC point at
  // infinity or off the curve (seWrongECPointFormat); for a client an unknown group or
  // not exactly one share (seInvalidEllipticCurveName).
  void ReadData(THandshakeMessage& message) override;
  // Copies the groups and the GREASE value only: keys are made anew when the copy is
  // written.
  void AssignTo(TPersistent* dest) const override;

  // A share of the EC group with a new key pair (finite-field groups go to AddFFDHE).
  void AddGroup(TScKExNamedGroupType group);
  // A share of the finite-field group of index 0 to 4 with a new exponent and value.
  void AddFFDHE(int32_t index);
  void Add(TScKExNamedGroupType group);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Each outside 0..Count - 1: Exception "List index out of bounds (<index>)".
  TScKExNamedGroupType GroupAt(int32_t index) const;
  TScKey* KeyAt(int32_t index) const;
  const TScCustomECPoint* PeerPointAt(int32_t index) const;
  const TBigInteger& DHPrivateAt(int32_t index) const;
  const TBigInteger& DHPublicAt(int32_t index) const;

  bool HelloRetryRequest = false;
  TScGreaseType Grease = gtNone;

 private:
  TScKeyShareEntry& Append(TScKExNamedGroupType group);
  const TScKeyShareEntry& Entry(int32_t index) const;

  std::vector<std::unique_ptr<TScKeyShareEntry>> entries_;
};

// supported_versions (RFC 8446 section 4.2.1): TLS 1.3 and 1.2 are listed by a client.
class TTLSSupportedVersionsExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSSupportedVersionsExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etSupportedVersions; }
  // A server: 03 04. A client: TLS 1.3 (03 04 and draft 28, 7F 1C) and TLS 1.2 (03 03)
  // when Versions holds them.
  void WriteData(THandshakeMessage& message) override;
  // A client must receive TLS 1.3 (seWrongExtensionData otherwise); a server keeps the
  // versions it knows.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  TScSSLProtocol SelectedVersion = spSsl3;
  TScSSLProtocols Versions = 0;
};

// psk_key_exchange_modes (RFC 8446 section 4.2.9).
class TTLSPskKeyExchangeModesExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSPskKeyExchangeModesExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etPskKeyExchangeModes; }
  void WriteData(THandshakeMessage& message) override;
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  TScPskKeyExchangeModes Modes = PskModeBit(kemPskOnly) | PskModeBit(kemPskWithECDHE);
};

// pre_shared_key (RFC 8446 section 4.2.11).
class TTLSPreSharedKeyExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSPreSharedKeyExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etPreSharedKey; }
  // A server: the selected identity. A client: each ticket with its obfuscated age (an
  // expired ticket raises seSesionTicketTimeExpired), then a placeholder binder of the
  // binder hash's size per ticket, for the handshake to fill in.
  void WriteData(THandshakeMessage& message) override;
  // A client: the selected identity. A server: the identities as new tickets (the
  // obfuscated age in LifeTime) and each binder into its identity's Data; a binder without
  // an identity raises seWrongExtensionData.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  int32_t IdentityCount() const { return Identities.Count(); }
  // Adds a copy of the ticket, of its own class.
  void AddIdentity(const TScNewSessionTicket& ticket);
  TScNewSessionTicket* IdentityAt(int32_t index) const;
  const TBytes& IdentityTicket(int32_t index) const { return IdentityAt(index)->Ticket; }
  void ClearIdentities() { Identities.Clear(); }

  TScNewSessionTicketList Identities;
  uint16_t SelectedIdentity = 0;
  TScHashAlgorithm BinderHashAlgorithm = TScHashAlgorithm::haSHA2_256;
};

// early_data (RFC 8446 section 4.2.10).
class TTLSEarlyDataExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSEarlyDataExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etEarlyData; }
  // The 32-bit size when not 0, else nothing.
  void WriteData(THandshakeMessage& message) override;
  // 0 or 4 bytes; another length raises seWrongExtensionData.
  void ReadData(THandshakeMessage& message) override;
  void AssignTo(TPersistent* dest) const override;

  uint32_t MaxEarlyDataSize = 0;
};

// cookie (RFC 8446 section 4.2.2).
class TTLSCookieExtension : public TTLSHelloExtension {
  KESTRO_CLASS(TTLSCookieExtension, TTLSHelloExtension)
 public:
  TTLSExtensionType GetKind() const override { return etCookie; }
  void WriteData(THandshakeMessage& message) override { message.WriteBuf16(Cookie); }
  void ReadData(THandshakeMessage& message) override { Cookie = message.ReadBytes(message.ReadInt16()); }
  void AssignTo(TPersistent* dest) const override;

  TBytes Cookie;
};

// =====================================================================================
// Session tickets with extensions, and the security options
// =====================================================================================

class TScNewSessionTicketExt : public TScNewSessionTicket {
  KESTRO_CLASS(TScNewSessionTicketExt, TScNewSessionTicket)
 public:
  // From another such ticket also the extensions, as new objects.
  void Assign(const TPersistent* source) override;

  TTLSHelloExtensions Extensions;
};

using TScSSLCipherAlgorithmArray = std::vector<TScSSLCipherAlgorithm>;

// Supplies this side's certificate chain (leaf first) into chain; a client is given the
// certificate authorities the server's request names (nil when it names none).
using TScCertificateRequestEvent =
    TMethod<void(TObject* Sender, TScDistinguishedNameList* authorities, TScCertificateList* chain)>;
// The owner's look at the peer's certificate and chain with the verification result, which
// it may change.
using TScRemoteCertificateValidationEvent = TMethod<void(TObject* Sender, TScCertificate* certificate,
                                                         TScCertificateList* chain, TScCertificateStatusSet& status)>;
// Asked before the peer's chain is verified; validate false skips the verification.
using TScNeedCertificateValidationEvent = TMethod<void(TObject* Sender, bool& validate)>;
// A server's hook after a ClientHello was read; refuse ends the handshake.
using TScClientHelloEvent = TMethod<void(TObject* Sender, THandshakeLayer* layer, bool& refuse)>;
// A server's session tickets: the ticket for a session, instead of the built-in
// encryption; the session of a ticket, with whether it can be used; the current key name
// and key of the built-in protection; the key of a key name (empty when unknown).
using TScEncodeSessionTicketEvent = TMethod<void(TObject* Sender, const TScSSLSessionInfo* session, TBytes& ticket)>;
using TScDecodeSessionTicketEvent =
    TMethod<void(TObject* Sender, const TBytes& ticket, TScSSLSessionInfo* session, bool& usable)>;
using TScGetSessionTicketKeysEvent = TMethod<void(TObject* Sender, TBytes& keyName, TBytes& key)>;
using TScFindSessionTicketKeyEvent = TMethod<void(TObject* Sender, const TBytes& keyName, TBytes& key)>;

// The settings one TLS connection runs with. The options own only their cipher array;
// the extension lists, session, certificate, storage and name list are the filler's,
// which keeps them alive for the connection.
class TScSecurityOptions : public TPersistent {
  KESTRO_CLASS(TScSecurityOptions, TPersistent)
 public:
  // The groups allowed by default: x25519, secp256r1, secp256k1, secp384r1, secp521r1,
  // the sect283, sect409 and sect571 curves and the five finite-field groups.
  static constexpr TScKExNamedGroupTypes DefaultNamedGroups = 0x7ff00f01;
  // The smallest Diffie-Hellman prime accepted by default, in bits.
  static constexpr int32_t DefaultMinDHEKeyLength = 2048;
  // The smallest RSA or DSA key of a peer's certificate accepted by default, in bits.
  static constexpr int32_t DefaultMinPublicKeyLength = 2048;

  // Another option set gets every field: the cipher array as a copy, the references as
  // the same references.
  void AssignTo(TPersistent* dest) const override;
  void SetCipherAlgorithms(const TScSSLCipherAlgorithmArray& algorithms) { CipherAlgorithms = algorithms; }

  TScSSLCipherAlgorithmArray CipherAlgorithms;
  TScCompression Compression = csNone;
  TScSSLProtocols Protocols = 0;
  TScSSLConnectionEnd ConnectionEnd = ceClient;
  TScCertificateRequestEvent OnCertificateRequest;
  TScRemoteCertificateValidationEvent OnRemoteCertificateValidation;
  // The CRL source handed to the verification of the peer's chain.
  TScObtainCRLEvent OnCheckRevocation;
  TScNeedCertificateValidationEvent OnNeedCertificateValidation;
  TScCertificate* CACertificate = nullptr;
  TScStorage* Storage = nullptr;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool IgnoreServerCertificateValidity = false;
  bool TrustSelfSignedCertificate = false;
  bool TrustServerCertificate = false;
  AnsiString CertificateHostName;
  bool OrderCertificateChain = false;
  bool DisableInsertEmptyFragment = false;
  bool DisableCloseSocketOnShutdownAlert = false;
  bool KeepConnectionOnDestroy = false;
  bool AsyncRead = false;
  bool AsyncReceive = false;
  int32_t MinDHEKeyLength = DefaultMinDHEKeyLength;
  // Lowered to accept smaller RSA and DSA keys of the peer (never below 1024 bits).
  int32_t MinPublicKeyLength = DefaultMinPublicKeyLength;
  bool UseClientInitiatedRenegotiation = false;
  int32_t Timeout = 0;
  TScExtendedMasterSecretMode ExtendedMasterSecretMode = emsmAllow;
  TTLSHelloExtensions* ClientHelloExtensions = nullptr;
  TTLSHelloExtensions* ServerHelloExtensions = nullptr;
  TScSSLSessionInfo* SessionInfo = nullptr;
  bool AcceptRenegotiation = false;
  TScDistinguishedNameList* CertificateAuthorities = nullptr;
  bool RequestClientCertificate = false;
  int32_t SessionTicketLifetime = 600;
  int32_t NewSessionTicketCount = 0;
  // A server's own record_size_limit, answered to a client that sends one (0: none).
  int32_t RecordSizeLimit = 0;
  TScKExNamedGroupTypes NamedGroups = DefaultNamedGroups;
  TScClientHelloEvent OnClientHello;
  TScEncodeSessionTicketEvent OnEncodeSessionTicket;
  TScDecodeSessionTicketEvent OnDecodeSessionTicket;
  TScGetSessionTicketKeysEvent OnGetSessionTicketKeys;
  TScFindSessionTicketKeyEvent OnFindSessionTicketKey;
};

}  // namespace kestro

// The Cryptographic Message Syntax (RFC 5652): signed and encrypted messages.
//
//   TScCMSSubjectIdentifier, TScCMSOriginatorIdentifierOrKey   who signed or receives
//   TScCMSSignedAttributes, TScCMSUnsignedAttributes           the attribute lists of a signer
//   TScCMSSMIMEAttributes                                      the S/MIME capabilities
//   TScCMSContentInfo                                          a content type and its content
//                                                              (bytes or a window of a stream)
//   TScCMSData                                                 the base of the messages: their
//                                                              certificates and transfer forms
//   TScCMSSignerInfo, TScCMSSignature, TScCMSSignatures        signer settings and SignerInfos
//   TScCMSSignedData                                           SignedData
//   TScCMSRecipient, TScCMSRecipientInfo and its kinds         whom a message is encrypted for
//   TScCMSEnvelopedData                                        EnvelopedData
//   TScCMSProcessor                                            one component for all of them
//
// Every DER form is built and read through the ASN.1 engine over the built-in templates.
// Contents in a caller's stream are hashed, encrypted and written piece by piece and never
// held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Components.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScCertificateExts.h"
#include "secure/pki/ScCertificateNames.h"

namespace kestro {

class TScCertificate;
class TScCertificateList;
class TScStorage;

// Object identifiers of the messages and their attributes.
inline constexpr char OID_CMS_DATA[] = "1.2.840.113549.1.7.1";
inline constexpr char OID_CMS_SIGNED_DATA[] = "1.2.840.113549.1.7.2";
inline constexpr char OID_CMS_ENVELOPED_DATA[] = "1.2.840.113549.1.7.3";
inline constexpr char OID_CMS_CONTENT_TYPE[] = "1.2.840.113549.1.9.3";
inline constexpr char OID_CMS_MESSAGE_DIGEST[] = "1.2.840.113549.1.9.4";
inline constexpr char OID_CMS_SIGNING_TIME[] = "1.2.840.113549.1.9.5";
inline constexpr char OID_CMS_SMIME_CAPABILITIES[] = "1.2.840.113549.1.9.15";

// The marker that names the certificates a message created itself while it was read; they
// are followed by a decimal number and belong to the message.
inline constexpr char CMSOwnCertificateMarker[] = "{84A2AFA4-B460-41EB-8DC4-9E270B9AAF62}";

// =====================================================================================
// Identifiers and attributes
// =====================================================================================

enum TScCMSSubjectIdentifierType : uint8_t { sitIssuerAndSerialNumber, sitSubjectKeyIdentifier, sitKeyIdentifier };

// Names a certificate: the sid of a SignerInfo, the rid of a recipient. All values exist side
// by side; the type decides which are written and compared.
class TScCMSSubjectIdentifier : public TObject {
  KESTRO_CLASS(TScCMSSubjectIdentifier, TObject)
 public:
  TScCMSSubjectIdentifier();
  ~TScCMSSubjectIdentifier() override;
  TScCMSSubjectIdentifier(const TScCMSSubjectIdentifier&) = delete;
  TScCMSSubjectIdentifier& operator=(const TScCMSSubjectIdentifier&) = delete;

  void SetReadOnly(bool value) { read_only_ = value; }
  bool ReadOnly() const { return read_only_; }
  // seChangingReadOnlyObject when read-only.
  void CheckReadOnly() const;

  // Issuer, serial number and key identifier from the certificate (Date is kept); the key
  // identifier types need a certificate with a subject key identifier, else
  // seNullSubjectKeyIdentifier (the values stay set). Nil raises seInvalidInputArgs.
  void InitFromCertificate(TScCMSSubjectIdentifierType type, TScCertificate* certificate);
  // Issuer and serial number, without the key identifier check.
  void InitFromCertificate(TScCertificate* certificate);
  // Type, issuer, serial number, key identifier and date (not the read-only flag).
  void Assign(const TScCMSSubjectIdentifier* source);
  // Issuer and serial number (exact), or the key identifier ignoring ASCII case.
  bool CheckCertificateMatching(TScCertificate* certificate) const;
  // From the chosen alternative of a decoded identifier CHOICE; an unknown alternative
  // raises seWrongDataFormat.
  void Decode(TScLexemInfo* node);
  TBytes Encode() const;

  TScCMSSubjectIdentifierType SubjectIdentifierType() const { return type_; }
  void SetSubjectIdentifierType(TScCMSSubjectIdentifierType value);
  const TScDistinguishedName& Issuer() const { return *issuer_; }
  void SetIssuer(const TScDistinguishedName* value);
  // Upper-case hexadecimal of the INTEGER's content octets.
  const AnsiString& SerialNumber() const { return serial_number_; }
  void SetSerialNumber(std::string_view value);
  // Hexadecimal; lower-case when read from a message.
  const AnsiString& SubjectKeyIdentifier() const { return subject_key_identifier_; }
  void SetSubjectKeyIdentifier(std::string_view value);
  // The date of a sitKeyIdentifier identifier; 0 for none.
  TDateTime Date() const { return date_; }
  void SetDate(TDateTime value);

 private:
  TScCMSSubjectIdentifierType type_ = sitIssuerAndSerialNumber;
  std::unique_ptr<TScDistinguishedName> issuer_;
  AnsiString serial_number_;
  AnsiString subject_key_identifier_;
  TDateTime date_ = 0;
  bool read_only_ = false;
};

enum TScCMSOriginatorIdentifierOrKeyType : uint8_t { oitIssuerAndSerialNumber, oitSubjectKeyIdentifier, oitPublicKeyInfo };

// The originator of a key-agreement recipient: a certificate reference or a public key.
class TScCMSOriginatorIdentifierOrKey : public TObject {
  KESTRO_CLASS(TScCMSOriginatorIdentifierOrKey, TObject)
 public:
  TScCMSOriginatorIdentifierOrKey();
  ~TScCMSOriginatorIdentifierOrKey() override;
  TScCMSOriginatorIdentifierOrKey(const TScCMSOriginatorIdentifierOrKey&) = delete;
  TScCMSOriginatorIdentifierOrKey& operator=(const TScCMSOriginatorIdentifierOrKey&) = delete;

  // Nil, or oitPublicKeyInfo, raises seInvalidInputArgs.
  void InitFromCertificate(TScCMSOriginatorIdentifierOrKeyType type, TScCertificate* certificate);
  void InitFromCertificate(TScCertificate* certificate);
  void Assign(const TScCMSOriginatorIdentifierOrKey* source);
  void Decode(TScLexemInfo* node);
  TBytes Encode() const;

  TScCMSOriginatorIdentifierOrKeyType OriginatorType = oitIssuerAndSerialNumber;
  TScDistinguishedName& Issuer() { return *issuer_; }
  const TScDistinguishedName& Issuer() const { return *issuer_; }
  AnsiString SerialNumber;
  AnsiString SubjectKeyIdentifier;
  TScASN1AlgorithmIdentifier& Algorithm() { return *algorithm_; }
  const TScASN1AlgorithmIdentifier& Algorithm() const { return *algorithm_; }
  // The BIT STRING content without its unused-bits octet.
  TBytes PublicKey;

 private:
  std::unique_ptr<TScDistinguishedName> issuer_;
  std::unique_ptr<TScASN1AlgorithmIdentifier> algorithm_;
};

// The signedAttrs of a SignerInfo: written under [0] (first octet A0), in list order.
class TScCMSSignedAttributes : public TScPKCS7Attributes {
  KESTRO_CLASS_META(TScCMSSignedAttributes, TScPKCS7Attributes, TScItemClassMeta<TScPKCS7Attribute>)
 protected:
  TScASN1Description Description() const override { return asn1_SIGNED_ATTRS_DESC; }
};

// The unsignedAttrs of a SignerInfo: written under [1] (first octet A1).
class TScCMSUnsignedAttributes : public TScPKCS7Attributes {
  KESTRO_CLASS_META(TScCMSUnsignedAttributes, TScPKCS7Attributes, TScItemClassMeta<TScPKCS7Attribute>)
 protected:
  TScASN1Description Description() const override { return asn1_UNSIGNED_ATTRS_DESC; }
};

// The S/MIME capabilities of an smimeCapabilities attribute: one item per capability. The
// DER form is the content of the SMIMECapabilities SEQUENCE OF.
class TScCMSSMIMEAttributes : public TScASN1Attributes {
  KESTRO_CLASS_META(TScCMSSMIMEAttributes, TScASN1Attributes, TScItemClassMeta<TScASN1Attribute>)
 public:
  TScCMSSMIMEAttributes() = default;
  static std::unique_ptr<TScCMSSMIMEAttributes> CreateFromData(const TBytes& data);
  // Empty bytes raise seInvalidInputArgs, data that does not match seWrongDataFormat.
  void Decode(const TBytes& data);
  // An item of type dtAny without value octets is written as its identifier alone.
  TBytes Encode() const;
};

// =====================================================================================
// Content and the transfer forms
// =====================================================================================

enum TScCMSEncoding : uint8_t { cePEM, ceSMIME, ceDER };

// A content type and the content: bytes in memory or a window of a caller's stream, never
// both. The stream is the caller's and must stay open while the content info refers to it.
class TScCMSContentInfo : public TObject {
  KESTRO_CLASS(TScCMSContentInfo, TObject)
 public:
  TScCMSContentInfo();
  ~TScCMSContentInfo() override;
  TScCMSContentInfo(const TScCMSContentInfo&) = delete;
  TScCMSContentInfo& operator=(const TScCMSContentInfo&) = delete;

  // Also makes the content type read-only or writable.
  void SetReadOnly(bool value);
  bool ReadOnly() const { return read_only_; }
  void CheckReadOnly() const;
  // id-data, no content; no read-only check.
  void Clear();
  // Each checks the read-only flag and raises seInvalidInputArgs for nil arguments. A
  // stream gives the window from its position to its end.
  void SetContent(const TScOId* contentType, const TBytes& content);
  void SetContent(const TScOId* contentType, TStream* stream);
  void SetContent(const TBytes& content);
  void SetContent(TStream* stream);
  // A window of count bytes at a position of the stream.
  void SetContentWindow(const TScOId* contentType, TStream* stream, int64_t position, int64_t count);
  void Assign(const TScCMSContentInfo* source);
  // The bytes, or a new array read from the window (the stream is repositioned).
  TBytes GetContent() const;

  const TScOId& ContentType() const { return *content_type_; }
  const TBytes& Content() const { return content_; }
  const TScStreamInfo& ContentStream() const { return *content_stream_; }
  // A window with a stream and at least one byte.
  bool HasStreamContent() const { return content_stream_->Stream() != nullptr && content_stream_->Count() > 0; }

 private:
  void SetType(const TScOId* contentType);

  std::unique_ptr<TScOId> content_type_;
  TBytes content_;
  std::unique_ptr<TScStreamInfo> content_stream_;
  bool read_only_ = false;
};

// The base of the messages: the certificates a message carries and the three transfer forms
// (PEM "-----BEGIN CMS-----", a bare Base64 body for S/MIME, DER). Bodies are Base64 in lines
// of 64 characters, each ended by a line feed.
//
// Certificates named with CMSOwnCertificateMarker belong to the message; any other
// certificate in the list is its caller's and is only referred to.
class TScCMSData : public TObject {
  KESTRO_CLASS(TScCMSData, TObject)
 public:
  // The size of the line buffer of WriteWrapped.
  static constexpr int32_t WorkBufferSize = 87424;
  // The DER bytes of one Base64 line.
  static constexpr int32_t GroupSize = 48;

  TScCMSData();
  ~TScCMSData() override;
  TScCMSData(const TScCMSData&) = delete;
  TScCMSData& operator=(const TScCMSData&) = delete;

  // Takes every certificate out of the list; frees those the message owns.
  void ClearCertificates();

  TBytes GetHeader() const;
  TBytes GetFooter() const;
  void WriteHeader(TStream* stream) const;
  void WriteFooter(TStream* stream) const;
  // The body of count bytes from the offset in the chosen form (the whole array for ceDER).
  TBytes WrapBytes(const TBytes& der, int32_t offset, int32_t count);
  // Writes the body of count bytes in the chosen form. Unless last, the bytes after the
  // last whole 48-byte group are not written: their number is handed back and the caller
  // passes them again in front of its next piece.
  int32_t WriteWrapped(const TBytes& der, int64_t offset, int64_t count, TStream* stream, bool last);

  // A message in any of the three forms, told apart by its first bytes, back to DER. PEM
  // and S/MIME bodies are read whatever their line length; S/MIME headers end with an empty
  // line (LF LF or CR LF CR LF). Empty input raises seInvalidInputArgs; 40 bytes or fewer,
  // a PEM header line without a line end, headers without an empty line or a PEM trailer
  // other than "-----END CMS-----" raise seWrongDataFormat.
  static TBytes UnwrapBytes(const TBytes& message, TScCMSEncoding& encoding);
  // The same from a stream's position into the destination at its position. DER is left in
  // place: the source is set back and nothing is written. Nil or identical streams raise
  // seInvalidInputArgs.
  static TScCMSEncoding UnwrapStream(TStream* source, TStream* destination);

  TScCMSEncoding MessageEncoding() const { return message_encoding_; }
  void SetMessageEncoding(TScCMSEncoding value) { message_encoding_ = value; }
  TScCertificateList& Certificates() { return *certificates_; }

 protected:
  // Adds a certificate to the list: a free-standing one as it is (it stays its caller's),
  // one that belongs to another list as a copy the message owns.
  void AddCertificate(TScCertificate* certificate);
  // A new certificate of the message, named with the marker and the list's count.
  TScCertificate* CreateOwnCertificate(const TBytes& der);
  // For a message that did not match its template (read from the bytes, or from the stream
  // at the start): a ContentInfo of another type than the one expected raises
  // otherTypeError, anything else seWrongDataFormat.
  [[noreturn]] static void RaiseMismatch(const TBytes* data, TStream* stream, int64_t start,
                                         std::string_view expectedType, TScErrorCode otherTypeError);

 private:
  TBytes work_buffer_;
  TScCMSEncoding message_encoding_ = ceDER;
  std::unique_ptr<TScCertificateList> certificates_;
};

// =====================================================================================
// Signer infos
// =====================================================================================

enum TScCMSIncludedAttribute : uint8_t { ciaContentType, ciaMessageDigest, ciaSigningTime, ciaSMIMEAttribute };
using TScCMSIncludedAttributes = TScEnumSet<TScCMSIncludedAttribute, uint8_t>;

// A signer's settings: certificate, identifier, algorithms and attributes. SignedData signs a
// copy of it.
class TScCMSSignerInfo : public TScPersistent {
  KESTRO_CLASS(TScCMSSignerInfo, TScPersistent)
 public:
  TScCMSSignerInfo();
  // Nil raises seInvalidInputArgs; Sid from the certificate by the type.
  TScCMSSignerInfo(TScCMSSubjectIdentifierType identifierType, TScCertificate* certificate);
  explicit TScCMSSignerInfo(TScCertificate* certificate);
  ~TScCMSSignerInfo() override;

  std::unique_ptr<TScPersistent> Clone() const override;
  // Algorithms, Sid, both attribute lists, the certificate reference, the included
  // attributes and the capabilities; not the certificate source nor the read-only flag.
  void Assign(const TScPersistent* source) override;
  virtual void SetReadOnly(bool value);
  bool ReadOnly() const { return read_only_; }
  void CheckReadOnly() const;

  // 1 for issuer and serial number, 3 for a subject key identifier; else
  // seInvalidIdentifierType.
  int GetVersion() const;
  TScCertificate* Certificate() const { return certificate_; }
  // A certificate also makes Sid its issuer and serial number.
  void SetCertificate(TScCertificate* certificate);
  TScCertificateList* CertificateSource() const { return certificate_source_; }
  void SetCertificateSource(TScCertificateList* value) { certificate_source_ = value; }

  const TScASN1AlgorithmIdentifier& DigestAlgorithm() const { return *digest_algorithm_; }
  void SetDigestAlgorithm(const TScASN1AlgorithmIdentifier* value);
  const TScASN1AlgorithmIdentifier& SignatureAlgorithm() const { return *signature_algorithm_; }
  void SetSignatureAlgorithm(const TScASN1AlgorithmIdentifier* value);
  const TScCMSSubjectIdentifier& Sid() const { return *sid_; }
  void SetSid(const TScCMSSubjectIdentifier* value);
  TScHashAlgorithm GetHashAlgorithm() const;
  void SetHashAlgorithm(TScHashAlgorithm value);
  // The kind of the signature identifier; rsaEncryption names no kind of its own and
  // raises seUnknownSignatureAlgorithm.
  TScSignatureAlgorithm GetSignatureAlgorithmKind() const;
  void SetSignatureAlgorithmKind(TScSignatureAlgorithm value);

  TScCMSSignedAttributes& SignedAttributes() { return *signed_attributes_; }
  const TScCMSSignedAttributes& SignedAttributes() const { return *signed_attributes_; }
  TScCMSUnsignedAttributes& UnsignedAttributes() { return *unsigned_attributes_; }
  const TScCMSUnsignedAttributes& UnsignedAttributes() const { return *unsigned_attributes_; }
  const TScCMSSMIMEAttributes& SMIMECapabilities() const { return *smime_capabilities_; }

  TScCMSIncludedAttributes IncludedAttributes() const { return included_attributes_; }
  // Adds or removes the standard attributes whose flags change (a message digest waits for
  // signing).
  void SetIncludedAttributes(TScCMSIncludedAttributes value);
  // The first signed attribute of the identifier (exact text), nil when none.
  TScPKCS7Attribute* FindSignedAttribute(std::string_view oid) const;
  // The standard attributes; an empty value removes the attribute and its flag.
  AnsiString GetContentType() const;
  void SetContentType(std::string_view oid);
  TBytes GetMessageDigest() const;
  void SetMessageDigest(const TBytes& digest);
  TDateTime GetSigningTime() const;
  // UTCTime to the second; GeneralizedTime from 2050 on.
  void SetSigningTime(TDateTime value);

  TBytes ComputeHash(const TBytes& data) const;
  // Count bytes from the stream's position in pieces; a count below 1 hashes the whole
  // stream from 0. Nil raises seInvalidInputArgs.
  TBytes ComputeHash(TStream* stream, int64_t count) const;
  // seMessageDigestNotExists without a stored digest, seInvalidMessageDigest when it differs.
  void VerifyMessageDigest(const TBytes& data) const;
  void VerifyMessageDigest(TStream* stream, int64_t count) const;

 protected:
  // Removes the first attribute of the identifier; answers whether there was one.
  bool RemoveSignedAttribute(std::string_view oid);
  // The attribute of the identifier emptied of its values, or a new one at the end.
  TScPKCS7Attribute& ResetSignedAttribute(std::string_view oid);
  void CheckStoredDigest(const TBytes& digest) const;

  std::unique_ptr<TScASN1AlgorithmIdentifier> digest_algorithm_;
  std::unique_ptr<TScCMSSubjectIdentifier> sid_;
  std::unique_ptr<TScCMSSignedAttributes> signed_attributes_;
  std::unique_ptr<TScCMSUnsignedAttributes> unsigned_attributes_;
  std::unique_ptr<TScASN1AlgorithmIdentifier> signature_algorithm_;
  TScCertificate* certificate_ = nullptr;
  TScCertificateList* certificate_source_ = nullptr;
  TScCMSIncludedAttributes included_attributes_{ciaContentType, ciaMessageDigest, ciaSigningTime};
  std::unique_ptr<TScCMSSMIMEAttributes> smime_capabilities_;
  bool read_only_ = false;
};

// One SignerInfo of a message: the settings, the content it covers and the signature value.
// A new signature is read-only; so is one read from a message.
class TScCMSSignature : public TScCMSSignerInfo {
  KESTRO_CLASS(TScCMSSignature, TScCMSSignerInfo)
 public:
  TScCMSSignature();
  ~TScCMSSignature() override;

  // A read-only copy of the settings, without content or signature value.
  std::unique_ptr<TScPersistent> Clone() const override;

  // The digest of the content (when asked, or without signed attributes) or of the signed
  // attributes as the SET that RFC 5652 signs. No content raises seContentDataNotFound.
  TBytes ComputeDigest(bool content) const;
  // What an Ed25519 signature covers: the attribute SET, or the content without attributes.
  TBytes SignedBytes() const;
  void GetSignatureParams(TScHashAlgorithm& hashAlgorithm, TScPaddingMode& padding) const;
  // Adds the missing standard attributes that are included and removes the others.
  void UpdateSignedAttributes();
  void Sign();
  // With signed attributes the stored message digest must be present and match the
  // content; without content seContentDataNotFound.
  void Verify();
  // From one SignerInfo node; the signature stays read-only.
  void Decode(TScLexemInfo* node);
  TBytes Encode() const;

  // The content covered (not settings: no read-only check).
  const TBytes& Content() const { return content_; }
  const TScStreamInfo& ContentStream() const { return *content_stream_; }
  void SetContent(const TBytes& content);
  void SetContentStream(const TScStreamInfo* window);
  bool HasContent() const;
  // The eContentType that the content-type attribute states (id-data unless set).
  const AnsiString& EncapContentType() const { return encap_content_type_; }
  void SetEncapContentType(std::string_view value) { encap_content_type_ = AnsiString(value); }
  const TBytes& Signature() const { return signature_; }

 private:
  friend class TScCMSSignedData;

  // An rsaEncryption identifier left for a key that is not RSA takes the identifier of
  // the key's algorithm.
  void MatchSignatureAlgorithmToKey();

  TBytes content_;
  std::unique_ptr<TScStreamInfo> content_stream_;
  TBytes signature_;
  AnsiString encap_content_type_{OID_CMS_DATA};
};

class TScCMSSignatures : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScCMSSignatures, TScPersistentObjectList, TScItemClassMeta<TScCMSSignature>)
 public:
  TScCMSSignature* GetSignature(int index) const {
    return static_cast<TScCMSSignature*>(TScPersistentObjectList::GetItem(index));
  }
  void SetSignature(int index, std::unique_ptr<TScCMSSignature> signature);
};

// =====================================================================================
// SignedData
// =====================================================================================

class TScCMSSignedData : public TScCMSData {
  KESTRO_CLASS(TScCMSSignedData, TScCMSData)
 public:
  // The size of the pieces in which a content stream is written (1344 groups of 48).
  static constexpr int32_t ContentPieceSize = 64512;

  TScCMSSignedData();
  ~TScCMSSignedData() override;

  void SetContentReadOnly(bool value) { encap_content_info_->SetReadOnly(value); }
  // Each starts a new message: the signatures are dropped.
  void SetContent(const TScCMSContentInfo* contentInfo);
  void SetContent(const TBytes& content);
  void SetContent(TStream* stream);

  // The first signature whose Sid names the certificate; seSignatureNotFound when none.
  TScCMSSignature* FindSignature(TScCertificate* certificate);
  // Adds a signature made from the signer info over the content; the signer certificate
  // joins Certificates unless a certificate of the same issuer and serial number is there.
  void Sign(const TScCMSSignerInfo* signerInfo);
  // Verifies the signature that names the certificate over the message's content.
  void Verify(TScCertificate* certificate);
  // The same over a detached content given as bytes or as a stream from its position.
  void Verify(TScCertificate* certificate, const TBytes& content);
  void Verify(TScCertificate* certificate, TStream* content);

  // A message from DER bytes; the content is kept as bytes.
  void Decode(const TBytes& data);
  // A message from a stream of DER from its position; the content stays in that stream,
  // which must stay open and unchanged while it is used.
  void DecodeStream(TStream* stream);
  // The message in the transfer form of MessageEncoding, with or without the content.
  TBytes Encode(bool withContent);
  void EncodeToStream(TStream* stream, bool withContent);
  // Writes the carried bytes and then the content stream through the transfer form;
  // answers the last bytes that did not fill a 48-byte group.
  TBytes WriteContentStream(TStream* stream, const TBytes& der, int64_t offset, int32_t count);

  const TScCMSContentInfo& EncapContentInfo() const { return *encap_content_info_; }
  // Sorted dotted identifiers, filled when a message is read or written.
  const std::vector<AnsiString>& DigestAlgorithms() const { return digest_algorithms_; }
  TScCMSSignatures& Signatures() { return *signatures_; }

 private:
  void ReadTree(TScASN1Compiler& compiler, bool fromStream);
  void AddDigestAlgorithm(const AnsiString& oid);

  std::unique_ptr<TScCMSContentInfo> encap_content_info_;
  std::vector<AnsiString> digest_algorithms_;
  std::unique_ptr<TScCMSSignatures> signatures_;
};

// =====================================================================================
// Recipient infos
// =====================================================================================

enum TScCMSRecipientInfoType : uint8_t { ritKeyTransport, ritKeyAgreement, ritKEK, ritPassword, ritUnknown };

// Whom a message is encrypted for: a certificate (referred to, not owned) and the kind of
// identifier that names it.
class TScCMSRecipient : public TObject {
  KESTRO_CLASS(TScCMSRecipient, TObject)
 public:
  TScCMSRecipient() = default;
  // Both store the values without checks.
  TScCMSRecipient(TScCMSSubjectIdentifierType identifierType, TScCertificate* certificate)
      : certificate_(certificate), identifier_type_(identifierType) {}
  explicit TScCMSRecipient(TScCertificate* certificate) : certificate_(certificate) {}

  // Nil raises seInvalidInputArgs.
  void Init(TScCMSSubjectIdentifierType identifierType, TScCertificate* certificate);
  // By issuer and serial number.
  void SetCertificate(TScCertificate* certificate);

  TScCertificate* Certificate() const { return certificate_; }
  TScCMSSubjectIdentifierType IdentifierType() const { return identifier_type_; }

 private:
  TScCertificate* certificate_ = nullptr;
  TScCMSSubjectIdentifierType identifier_type_ = sitIssuerAndSerialNumber;
};

// The base of the RecipientInfo kinds: the key-encryption algorithm and the encrypted key.
// Only key transport takes part in encryption and decryption; the other kinds are read,
// kept and written back.
class TScCMSRecipientInfo : public TScPersistent {
  KESTRO_CLASS(TScCMSRecipientInfo, TScPersistent)
 public:
  TScCMSRecipientInfo();
  ~TScCMSRecipientInfo() override;

  // The type, the key-encryption algorithm and the encrypted key; of a source of the same
  // kind also the kind's own fields. Nil or no recipient info raises seAssignError.
  void Assign(const TScPersistent* source) override;
  // The version RFC 5652 gives the kind; seInvalidRecipientInfo in the base.
  virtual int GetVersion() const;
  // From one element of the RecipientInfos of a decoded message (or its RecipientInfo
  // CHOICE); another alternative than the kind's raises seInvalidRecipientInfo.
  virtual void Decode(TScLexemInfo* node) = 0;
  // The DER of the one RecipientInfo, the context tag of its alternative included.
  virtual TBytes Encode() const = 0;

  TScCMSRecipientInfoType RecipientInfoType() const { return type_; }
  TScASN1AlgorithmIdentifier& KeyEncryptionAlgorithm() { return *key_encryption_algorithm_; }
  const TScASN1AlgorithmIdentifier& KeyEncryptionAlgorithm() const { return *key_encryption_algorithm_; }
  TBytes EncryptedKey;

 protected:
  explicit TScCMSRecipientInfo(TScCMSRecipientInfoType type);
  // The chosen alternative of the node; seInvalidRecipientInfo unless it is the one named.
  static TScLexemInfo* ChosenAlternative(TScLexemInfo* node, std::string_view alternative);
  // The key-encryption algorithm and the encrypted key from the alternative's nodes.
  void DecodeKeyFields(TScLexemInfo* algorithm, TScLexemInfo* encryptedKey);

  TScCMSRecipientInfoType type_ = ritUnknown;
  std::unique_ptr<TScASN1AlgorithmIdentifier> key_encryption_algorithm_;
};

// KeyTransRecipientInfo.
class TScCMSKeyTransRecipientInfo : public TScCMSRecipientInfo {
  KESTRO_CLASS(TScCMSKeyTransRecipientInfo, TScCMSRecipientInfo)
 public:
  TScCMSKeyTransRecipientInfo();
  ~TScCMSKeyTransRecipientInfo() override;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  // 0 by issuer and serial number, 2 by subject key identifier; else seInvalidIdentifierType.
  int GetVersion() const override;
  void Decode(TScLexemInfo* node) override;
  TBytes Encode() const override;

  // The identifier from the recipient, rsaEncryption with NULL parameters and the
  // encrypted key (may be empty). Nil raises seInvalidInputArgs.
  void InitFromRecipient(const TScCMSRecipient* recipient, const TBytes& encryptedKey);
  void InitFromRecipient(const TScCMSRecipient* recipient) { InitFromRecipient(recipient, TBytes()); }

  TScCMSSubjectIdentifier& RecipientIdentifier() { return *recipient_identifier_; }
  const TScCMSSubjectIdentifier& RecipientIdentifier() const { return *recipient_identifier_; }

 private:
  std::unique_ptr<TScCMSSubjectIdentifier> recipient_identifier_;
};

// KeyAgreeRecipientInfo with one RecipientEncryptedKey.
class TScCMSKeyAgreeRecipientInfo : public TScCMSRecipientInfo {
  KESTRO_CLASS(TScCMSKeyAgreeRecipientInfo, TScCMSRecipientInfo)
 public:
  TScCMSKeyAgreeRecipientInfo();
  ~TScCMSKeyAgreeRecipientInfo() override;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  int GetVersion() const override { return 3; }
  // Two or more recipient encrypted keys raise seWrongDataFormat; none leave the
  // identifier and the encrypted key as they were.
  void Decode(TScLexemInfo* node) override;
  // Always with exactly one RecipientEncryptedKey.
  TBytes Encode() const override;

  // The rid of the RecipientEncryptedKey.
  TScCMSSubjectIdentifier& RecipientIdentifier() { return *recipient_identifier_; }
  const TScCMSSubjectIdentifier& RecipientIdentifier() const { return *recipient_identifier_; }
  TScCMSOriginatorIdentifierOrKey& Originator() { return *originator_; }
  const TScCMSOriginatorIdentifierOrKey& Originator() const { return *originator_; }
  TBytes Ukm;

 private:
  std::unique_ptr<TScCMSSubjectIdentifier> recipient_identifier_;
  std::unique_ptr<TScCMSOriginatorIdentifierOrKey> originator_;
};

// KEKRecipientInfo.
class TScCMSKEKRecipientInfo : public TScCMSRecipientInfo {
  KESTRO_CLASS(TScCMSKEKRecipientInfo, TScCMSRecipientInfo)
 public:
  TScCMSKEKRecipientInfo();

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  int GetVersion() const override { return 4; }
  void Decode(TScLexemInfo* node) override;
  TBytes Encode() const override;

  TBytes KeyIdentifier;
  // 0: no date.
  TDateTime Date = 0;
};

// PasswordRecipientInfo.
class TScCMSPasswordRecipientInfo : public TScCMSRecipientInfo {
  KESTRO_CLASS(TScCMSPasswordRecipientInfo, TScCMSRecipientInfo)
 public:
  TScCMSPasswordRecipientInfo();
  ~TScCMSPasswordRecipientInfo() override;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  int GetVersion() const override { return 0; }
  void Decode(TScLexemInfo* node) override;
  TBytes Encode() const override;

  TScASN1AlgorithmIdentifier& KeyDerivationAlgorithm() { return *key_derivation_algorithm_; }
  const TScASN1AlgorithmIdentifier& KeyDerivationAlgorithm() const { return *key_derivation_algorithm_; }

 private:
  std::unique_ptr<TScASN1AlgorithmIdentifier> key_derivation_algorithm_;
};

// A RecipientInfo kept as it was read: an "ori" entry, or a key agreement for several
// recipients. Its DER is written back unchanged; it takes no part in decryption.
class TScCMSOtherRecipientInfo : public TScCMSRecipientInfo {
  KESTRO_CLASS(TScCMSOtherRecipientInfo, TScCMSRecipientInfo)
 public:
  TScCMSOtherRecipientInfo() = default;

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  // 3 for a key agreement, 0 for anything else (which makes the message version 3).
  int GetVersion() const override;
  // Any alternative: its name and its whole encoding.
  void Decode(TScLexemInfo* node) override;
  TBytes Encode() const override { return raw_data_; }

  // The name of the RecipientInfo alternative ("kari", "ori").
  const AnsiString& Alternative() const { return alternative_; }
  const TBytes& RawData() const { return raw_data_; }

 private:
  AnsiString alternative_;
  TBytes raw_data_;
};

class TScCMSRecipientInfos : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScCMSRecipientInfos, TScPersistentObjectList, TScItemClassMeta<TScCMSRecipientInfo>)
 public:
  TScCMSRecipientInfo* GetRecipientInfo(int index) const {
    return static_cast<TScCMSRecipientInfo*>(TScPersistentObjectList::GetItem(index));
  }
  void SetRecipientInfo(int index, std::unique_ptr<TScCMSRecipientInfo> recipientInfo);
};

// =====================================================================================
// EnvelopedData
// =====================================================================================

// A content encrypted under a random content-encryption key (AES-CBC or 3DES-CBC), the key
// encrypted for each recipient with RSA (PKCS #1 v1.5). A content in a stream is encrypted
// and decrypted piece by piece; a message read from a stream leaves its ciphertext there.
class TScCMSEnvelopedData : public TScCMSData {
  KESTRO_CLASS(TScCMSEnvelopedData, TScCMSData)
 public:
  // The size of the pieces in which a content stream is encrypted (1344 groups of 48).
  static constexpr int32_t ContentPieceSize = 64512;
  // The size of the pieces in which a ciphertext in a stream is decrypted.
  static constexpr int32_t DecryptPieceSize = 65536;

  TScCMSEnvelopedData();
  ~TScCMSEnvelopedData() override;

  // Each starts a new message: keys and recipient infos are dropped (certificates and
  // unprotected attributes stay). Nil arguments raise seInvalidInputArgs, a cipher
  // without a content-encryption identifier seCipherNotSupported before anything changes.
  void Init(const TScCMSContentInfo* contentInfo, const TScASN1AlgorithmIdentifier* algorithm);
  void Init(const TScCMSContentInfo* contentInfo, TScSymmetricAlgorithm algorithm);
  void Init(const TBytes& content, TScSymmetricAlgorithm algorithm);
  // The content is the rest of the stream from its position.
  void Init(TStream* stream, TScSymmetricAlgorithm algorithm);

  // Makes the content key and IV on first use and adds the recipient's key-transport
  // entry; an entry that already names the certificate by the same identifier type and
  // holds a key is kept. Keys under 1024 bits (not EC) raise seSmallCertificateKeyLength;
  // a key that cannot encrypt raises and leaves no entry behind.
  void Encrypt(const TScCMSRecipient* recipient);
  // The first key-transport entry that names the certificate; nil when none.
  TScCMSKeyTransRecipientInfo* FindRecipientInfo(TScCertificate* certificate);
  // The plaintext, with the certificate's private key.
  TBytes Decrypt(TScCertificate* certificate);
  // The plaintext written to the output from its position, which is then cut after it.
  // Output and the message's source stream may be the same.
  void Decrypt(TScCertificate* certificate, TStream* output);

  // The message in the transfer form of MessageEncoding; once per encryption (the keys are
  // wiped after a successful write).
  TBytes Encode();
  void EncodeToStream(TStream* stream);
  // A message from DER bytes; the ciphertext is kept as bytes.
  void Decode(const TBytes& data);
  // A message from a stream of DER from its position; the ciphertext stays in that stream,
  // which must stay open and unchanged until it is decrypted.
  void DecodeStream(TStream* stream);

  // Overwrites the content key with zeros and empties it and the IV.
  void ClearKeys();
  // The cipher of the content-encryption identifier (seCipherNotSupported for others).
  TScSymmetricAlgorithm GetCipherAlgorithm() const;

  const TScASN1AlgorithmIdentifier& ContentEncryptionAlgorithm() const { return *algorithm_; }
  const TScCMSContentInfo& ContentInfo() const { return *content_info_; }
  TScCMSRecipientInfos& RecipientInfos() { return *recipient_infos_; }
  TScCMSUnsignedAttributes& UnprotectedAttributes() { return *unprotected_attributes_; }
  const TBytes& ContentKey() const { return content_key_; }
  const TBytes& ContentIV() const { return content_iv_; }

 private:
  class TReadOnlyLift;

  void Clear();
  void ReadTree(TScASN1Compiler& c, bool fromStream);
  // The IV that the algorithm's parameters hold (04, length, IV); empty when none.
  TBytes ParametersIV() const;
  int ComputeVersion();
  // Encrypts the content and writes it after the pending bytes; answers the bytes that did
  // not fill a 48-byte group.
  TBytes WriteEncryptedContent(TStream* stream, const TBytes& pending);
  // The cipher for decryption with the key of the certificate's entry.
  std::unique_ptr<TSymmetricAlgorithm> CreateDecryptor(TScCertificate* certificate);

  std::unique_ptr<TScASN1AlgorithmIdentifier> algorithm_;
  std::unique_ptr<TScCMSContentInfo> content_info_;
  std::unique_ptr<TScCMSRecipientInfos> recipient_infos_;
  std::unique_ptr<TScCMSUnsignedAttributes> unprotected_attributes_;
  TBytes content_key_;
  TBytes content_iv_;
};

// =====================================================================================
// The CMS processor
// =====================================================================================

// Signs, verifies, encrypts and decrypts data given as bytes, streams or files, and converts
// messages between the transfer forms. One certificate, set directly or named in a storage,
// serves as signer, recipient, verifier and decrypter.
class TScCMSProcessor : public TComponent {
  KESTRO_CLASS(TScCMSProcessor, TComponent)
 public:
  // The size of the pieces in which streams are copied and converted.
  static constexpr int32_t CopyPieceSize = 65536;

  explicit TScCMSProcessor(TComponent* owner = nullptr);
  ~TScCMSProcessor() override;

  // To another processor: the storage (through SetStorage), the certificate name, the
  // certificate and both algorithms.
  void AssignTo(TPersistent* dest) const override;

  TScStorage* Storage() const { return storage_; }
  // Asks the new storage to tell this processor when it is freed (Storage becomes nil).
  void SetStorage(TScStorage* value);
  const AnsiString& CertificateName() const { return certificate_name_; }
  // A new name clears Certificate.
  void SetCertificateName(std::string_view value);
  TScCertificate* Certificate() const { return certificate_; }
  // A new certificate clears CertificateName.
  void SetCertificate(TScCertificate* value);
  TScHashAlgorithm DigestAlgorithm() const { return digest_algorithm_; }
  // seUnknownHashAlgorithm for a digest without an identifier (haNone).
  void SetDigestAlgorithm(TScHashAlgorithm value);
  TScSymmetricAlgorithm EncryptionAlgorithm() const { return encryption_algorithm_; }
  // seCipherNotSupported unless AES-128/192/256-CBC or 3DES-CBC.
  void SetEncryptionAlgorithm(TScSymmetricAlgorithm value);
  // Certificate, else the certificate of that name in the storage: seStorageNoSet
  // without a storage, seCertificateNotDefined when the name is not found.
  TScCertificate* GetCertificate();

  // --- Transfer forms ---
  static TBytes EncodeData(const TBytes& der, TScCMSEncoding encoding);
  // The rest of the source, in pieces.
  static void EncodeStream(TStream* source, TStream* destination, TScCMSEncoding encoding);
  static TBytes DecodeData(const TBytes& message);
  static void DecodeStream(TStream* source, TStream* destination);

  // --- Messages ---
  // Every operation looks the certificate up before it writes anything.
  TBytes Encrypt(const TBytes& data, TScCMSEncoding encoding);
  void EncryptStream(TStream* source, TStream* destination, TScCMSEncoding encoding);
  void EncryptFile(const AnsiString& sourceName, const AnsiString& destinationName, TScCMSEncoding encoding);
  TBytes Decrypt(const TBytes& message);
  // The plaintext from the destination's position; the destination ends after it.
  void DecryptStream(TStream* source, TStream* destination);
  void DecryptFile(const AnsiString& sourceName, const AnsiString& destinationName);

  TBytes Sign(const TBytes& data, bool withContent, TScCMSEncoding encoding);
  void SignStream(TStream* source, TStream* destination, bool withContent, TScCMSEncoding encoding);
  void SignFile(const AnsiString& sourceName, const AnsiString& destinationName, bool withContent,
                TScCMSEncoding encoding);
  // A detached signature is verified over the content given; each raises when the
  // signature does not verify.
  void Verify(const TBytes& message, const TBytes& content = TBytes());
  // The intermediate stream (or file) receives the DER of a PEM or S/MIME message; nil
  // (empty) uses memory. The content stream (file) is the content of a detached signature.
  void VerifyStream(TStream* source, TStream* intermediate = nullptr, TStream* content = nullptr);
  void VerifyFile(const AnsiString& sourceName, const AnsiString& intermediateName = AnsiString(),
                  const AnsiString& contentName = AnsiString());

  // An EnvelopedData message whose plaintext is a SignedData message holding the data.
  TBytes SignAndEncrypt(const TBytes& data, TScCMSEncoding encoding);
  void SignAndEncryptStream(TStream* source, TStream* destination, TStream* intermediate, TScCMSEncoding encoding);
  void SignAndEncryptFile(const AnsiString& sourceName, const AnsiString& destinationName,
                          const AnsiString& intermediateName, TScCMSEncoding encoding);
  // The data of a SignAndEncrypt message; another decrypted content raises seWrongDataFormat.
  TBytes DecryptAndVerify(const TBytes& message);
  void DecryptAndVerifyStream(TStream* source, TStream* destination, TStream* intermediate);
  void DecryptAndVerifyFile(const AnsiString& sourceName, const AnsiString& destinationName,
                            const AnsiString& intermediateName);

  TScCMSEnvelopedData& EnvelopedData() { return *enveloped_data_; }
  TScCMSSignedData& SignedData() { return *signed_data_; }
  TScCMSSignerInfo& SignerInfo() { return *signer_info_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void EncryptFor(TScCertificate* certificate, TScCMSEncoding encoding);
  void PrepareSigner(TScCertificate* certificate);
  void CheckSignedContentType() const;

  TScStorage* storage_ = nullptr;
  AnsiString certificate_name_;
  TScCertificate* certificate_ = nullptr;
  TScHashAlgorithm digest_algorithm_ = TScHashAlgorithm::haSHA2_256;
  TScSymmetricAlgorithm encryption_algorithm_ = saAES192_cbc;
  std::unique_ptr<TScOId> content_type_oid_;
  std::unique_ptr<TScCMSEnvelopedData> enveloped_data_;
  std::unique_ptr<TScCMSRecipient> recipient_;
  std::unique_ptr<TScCMSSignedData> signed_data_;
  std::unique_ptr<TScCMSSignerInfo> signer_info_;
};

}  // namespace kestro

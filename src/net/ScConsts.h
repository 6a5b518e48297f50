// The secure library's error codes and message texts, with EScError (net/ScError.h) in the
// transport layer below the library, since the TCP transport raises them too.
//
// KESTRO_SC_ERROR_CODES is the one table of the library's error codes: each row is a
// code with its message text. seSuccess is 0 and first, sePropertyNotDefined last; the
// numbers of the others follow from their row and carry no meaning of their own.
//
// Most texts are the messages that the library's callers rely on word for word (spelling
// included). The texts of the rows under "Texts of our own" below were chosen here,
// since no caller depends on their wording.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestro {

#define KESTRO_SC_ERROR_CODES(X)                                                                          \
  X(seSuccess, "")                                                                                        \
  X(seInvalidInputArgs, "Invalid input arguments")                                                        \
  X(seInternalError, "Internal Error")                                                                    \
  X(seWrongDataFormat, "Wrong data format")                                                               \
  X(seInvalidObjectClass, "Invalid object class: %s expected instead of %s")                             \
  X(seAssignError, "Cannot assign a %s to a %s")                                                          \
  X(seUnexpectedEOP, "Unexpected end of data packet")                                                     \
  X(seCannotConvert, "Value cannot be converted to specified data type")                                  \
  X(seChangingReadOnlyObject, "Object is read-only and cannot be changed")                                \
  X(seStorageNoSet, "Storage is no set")                                                                  \
  X(seObjNotReady, "%s is not ready")                                                                     \
  X(seInvalidHashAlgorithm, "Invalid hash algorithm")                                                     \
  X(seUnknownHashAlgorithm, "Unknown hash algorithm")                                                     \
  X(seCipherNotSupported, "This cipher algorithm is not supported")                                       \
  X(seInvalidPublicKeyAlgorithm, "Invalid public key algorithm")                                          \
  X(seFailureAlert, "The other side has sent a failure alert: [%d]")                                      \
  X(seConnectionTimeout, "Connection timeout expired")                                                    \
  X(seNotEnoughData, "There is no enough data to read")                                                   \
  X(seInvalidMessage, "Protocol error: message is invalid")                                               \
  X(seSocketClosed, "Socket closed. Cannot receive data")                                                 \
  X(seHashVerificationNotCorrespond, "The computed hash verification does not correspond to the recieved") \
  X(sePeerCertificateNotReceived,                                                                         \
    "The peer certificate for authentication was not received from the other side")                      \
  X(seServerCertificateNotReceived,                                                                       \
    "The server certificate for authentication was not received from server")                             \
  X(seServerCertificateNotSpecified, "The server certificate is not specified")                           \
  X(seSsl3PseudoRandomError, "The SSL3 pseudo random function can only output 416 bytes")                 \
  X(seCertificateNotCorrespondToCertificateRequest,                                                       \
    "The certificate does not correspond to the received Certificate Request")                            \
  X(seCertificateNotCorrespondToRequiredSignatureAlgorithms,                                              \
    "The certificate does not correspond to the required signature algorithms")                           \
  X(seInvalidSignatureSchemeAlgorithm, "Invalid Signature Scheme algorithm")                              \
  X(seCannotSignData, "The data can not be signed by a non private key")                                  \
  X(seConnectionNotSecure, "Connection is not secure")                                                    \
  X(seSourceConnectionNotSecure, "Source connection is not secure")                                       \
  X(seEventHandlerNotDefined, "The %s event handler is not defined")                                      \
  X(seCannotWriteSocketData, "Cannot write data to socket")                                               \
  X(sePositionMoreSize, "Position can not be more than Size")                                             \
  X(seDataSentAfterShutdown, "Invalid SSL server behaviour - data was sent after the shutdown alert")     \
  X(seBrokenKey, "Key is broken")                                                                         \
  X(seKeyNotReady, "Key is not ready")                                                                    \
  X(seCRLNotReady, "CRL is not ready")                                                                    \
  X(seCertificateNotReady, "Certificate is not ready")                                                    \
  X(seCertKeyCannotBeChanged, "Certificate key cannot be changed")                                        \
  X(seCertificateEncNotSet, "CertificateEnc is not set")                                                  \
  X(seCertificateSignNotSet, "CertificateSign is not set")                                                \
  X(seCertificateNotDefined, "The certificate is not defined")                                            \
  X(seCertificateNotExists, "Certificate not exists")                                                     \
  X(seChangingReadOnlyStorage, "Cannot change read-only storage")                                         \
  X(seChoiceLexemNotDefined, "Choice lexem is not defined")                                               \
  X(seLexemNotFound, "Lexem '%s' not found")                                                              \
  X(seClientClosed, "Changing an option is not allowed when the client is closed")                       \
  X(seClientOpened, "Changing an option is not allowed when the client is open")                         \
  X(seConnectionClosed, "Connection is closed")                                                           \
  X(seContentDataNotFound, "Content data not found")                                                      \
  X(seCryptoAPIStorageNotSupportCRLs, "TScCryptoAPIStorage does not support the CRLs list")              \
  X(seCryptoAPIStorageNotSupportUsers, "TScCryptoAPIStorage does not support the Users list")            \
  X(seDataNotEncrypted, "Data must be encrypted before encoding")                                         \
  X(seDataNotSigned, "Data must be signed before encoding")                                               \
  X(seDataTypeIsSet, "Data type is already set")                                                          \
  X(seDistinguishedNameNotFound, "Distinguished name %s not found")                                       \
  X(seDuplicateKExNamedGroup, "KEx named group is duplicated")                                            \
  X(seDuplicateObjName, "Object name is duplicated")                                                      \
  X(seObjNameMissing, "Object name missing")                                                              \
  X(seObjectAlreadyExists, "An object named %s already exists")                                           \
  X(seObjectNotFound, "%s \"%s\" not found")                                                              \
  X(seEmptyFileExtension, "Empty file extension is not supported")                                        \
  X(seExtensionClassDuplicated, "Extension class is duplicated: %s")                                      \
  X(seIPCorruptData, "Invalid PKCS1 padding, data is corrupt")                                            \
  X(seInvalidEllipticCurveName, "Invalid Elliptic Curve name")                                            \
  X(seInvalidEncData, "Encrypted data is corrupt")                                                        \
  X(seInvalidIdentifierType, "Invalid identifier type")                                                   \
  X(seInvalidMessageDigest, "Data integrity of the message signer information is not verified")           \
  X(seInvalidPacketSize, "Packet size %d is invalid")                                                     \
  X(seInvalidPaddingSize, "Received padding length exceeds packet size")                                  \
  X(seInvalidRecipientInfo, "Invalid recipient info type")                                                \
  X(seInvalidRenegotiationInfo, "Invalid renegotiation info")                                             \
  X(seInvalidSignature, "The signature is corrupt or invalid")                                            \
  X(seKeyAuthNotSupported, "Public key authentication is not permitted for this user")                   \
  X(seMessageDigestNotExists, "The signer information does not contain the stored message digest")       \
  X(seNonCertificate, "Data does not contain a certificate")                                              \
  X(seNormalConnectionIsNotSupported,                                                                     \
    "Only changing from a normal connection to a secure connection is supported")                         \
  X(seNotAgreeOnProtocol, "The client and server could not agree on the protocol version to use")        \
  X(seNotEnvelopedData, "Data type is not enveloped data type")                                           \
  X(seNotOverriddenMethod, "Method must be overridden in the inherited class")                           \
  X(seNotSignedData, "Data type is not signed data type")                                                 \
  X(seNullName, "Name cannot be empty")                                                                   \
  X(seNullSubjectKeyIdentifier, "The subject key identifier cannot be empty")                             \
  X(sePKCS12DataBroken, "PKCS #12 data is broken")                                                        \
  X(seRecipientInfoNotFound,                                                                              \
    "Recipient Info matching the specified certificate not found in the Recipient Infos list")            \
  X(seRenegotiationDenied, "Renegotiation is denied")                                                     \
  X(seSesionTicketTimeExpired, "Sesion ticket time expired")                                              \
  X(seSignatureNotFound, "Signature not found")                                                           \
  X(seSmallCertificateKeyLength,                                                                          \
    "The message should not be encrypted because the certificate key length should be at least 1024 bits") \
  X(seTimeoutSession, "Timeout expired, session has not responded")                                       \
  X(seUnexpectedEndStorageContent, "Unexpected end of storage item content")                              \
  X(seUnknownCertFormat, "Unknown certificate format")                                                    \
  X(seUnknownExtensionClass, "Unknown extension class type: %s")                                          \
  X(seUnknownMGFId, "Unknown mask generation function identifier")                                        \
  X(seUnsupportedExtension, "Unsupported extension: %s")                                                  \
  X(seWrongCRLContext, "Wrong CRL context")                                                               \
  X(seWrongCertContext, "Wrong certificate context")                                                      \
  X(seWrongECPointFormat, "Wrong Elliptic Curve point format")                                            \
  X(seWrongExtensionData, "Wrong extension data")                                                         \
  X(seWrongPKCS12Context, "Wrong PKCS #12 format")                                                        \
  /* Texts of our own. */                                                                                 \
  X(seBadKeyData, "Bad key data")                                                                         \
  X(seCRLIsNotValid, "CRL is not valid")                                                                  \
  X(seCRLNotFound, "CRL not found")                                                                       \
  X(seCSPError, "Cryptographic service error")                                                            \
  X(seCMSAlgorithmNotSupported, "This CMS algorithm is not supported: %s")                               \
  X(seCannotDecryptData, "The data can not be decrypted by a non private key")                           \
  X(seCertCANotValid, "The CA certificate is not valid")                                                  \
  X(seCertKeyUsageNotValid, "Certificate key usage is not valid")                                         \
  X(seCertNotTrusted, "The certificate is not trusted by the trust provider")                             \
  X(seCertNotValidityPeriod, "Certificate is outside its validity period")                                \
  X(seCertSignatureNotValid, "Certificate signature is not valid")                                        \
  X(seCertificateIsRevoked, "Certificate is revoked")                                                     \
  X(seCertificateMustBePrivate, "Certificate must have a private key")                                    \
  X(seCertificateNotValid, "Certificate is not valid")                                                    \
  X(seCookiesInInitialClientHello, "Cookies cannot be sent in the initial ClientHello")                   \
  X(seCorruptMessage, "Message is corrupt")                                                               \
  X(seDSACannotEncrypt, "DSA keys cannot encrypt data")                                                   \
  X(seECCannotEncrypt, "EC keys cannot encrypt data")                                                     \
  X(seECurveDomainTypeNotSupported, "Elliptic curve domain type is not supported")                        \
  X(seErrorDiffieHelmanKeyLength, "Diffie-Hellman key length is too small")                               \
  X(seErrorHandshakeProcedure, "Error in the handshake procedure")                                        \
  X(seErrorPublicKeyLength, "Public key length is too small")                                             \
  X(seErrorServerKeyExchangeNonExportable, "ServerKeyExchange is not allowed for this cipher suite")      \
  X(seExtendedMasterSecretModeRequired, "Extended master secret mode is required")                       \
  X(seForbiddenSignature, "Signature algorithm is forbidden")                                             \
  X(seIllegalKeyShareParameters, "Illegal key share parameters")                                          \
  X(seIllegalRandomParameter, "Illegal random parameter")                                                 \
  X(seIllegalSessionIDParameter, "Illegal session ID parameter")                                          \
  X(seInsecureSignature, "Signature algorithm is insecure")                                               \
  X(seInvalidCipherAlgorithm, "Invalid cipher algorithm")                                                 \
  X(seInvalidCompressionAlgorithm, "Invalid compression algorithm")                                       \
  X(seInvalidKeyExchangeAlgorithm, "Invalid key exchange algorithm")                                      \
  X(seInvalidMessageLength, "Invalid message length")                                                     \
  X(seInvalidOperation, "Invalid operation")                                                              \
  X(seInvalidPolicies, "Invalid certificate policies")                                                    \
  X(seInvalidSubjectName, "Invalid subject name")                                                         \
  X(seIssuerNotEqualSubject, "Issuer name does not equal the subject name of the parent certificate")    \
  X(seKeyNotPrivate, "Key is not private")                                                                \
  X(seMissingExtension, "Required extension is missing")                                                  \
  X(seSSLNegotiationCommandFailed, "SSL negotiation command failed")                                      \
  X(seSessionTicketDenied, "Session ticket is denied")                                                    \
  X(seSourceSessionTicketAbsent, "Source session ticket is absent")                                       \
  X(seUnexpectedPacketType, "Unexpected packet type")                                                     \
  X(seUnknownCriticalExtension, "Unknown critical extension")                                             \
  X(seUnknownEllipticCurveId, "Unknown elliptic curve identifier")                                        \
  X(seUnknownMessageType, "Unknown message type")                                                         \
  X(seUnknownSignatureAlgorithm, "Unknown signature algorithm")                                           \
  X(seVerifyCompressAlgFailed, "Compression algorithm verification failed")                               \
  X(seVerifyEncAlgFailed, "Cipher algorithm verification failed")                                         \
  X(seVerifyKeyExAlgFailed, "Key exchange algorithm verification failed")                                 \
  X(seWrongHostname, "Host name is not specified")                                                        \
  X(seWrongPort, "Port is not specified")                                                                 \
  X(sePropertyNotDefined, "Property is not defined")

#define KESTRO_SC_ERROR_ENUM(name, text) name,
enum TScErrorCode : uint16_t { KESTRO_SC_ERROR_CODES(KESTRO_SC_ERROR_ENUM) };
#undef KESTRO_SC_ERROR_ENUM

// The number of codes in the table.
inline constexpr int ScErrorCodeCount = static_cast<int>(sePropertyNotDefined) + 1;

// The message text of a code ("" for a number outside the table).
std::string_view ScErrorText(TScErrorCode code) noexcept;
// The code's name ("seSuccess", ...; "" outside the table).
std::string_view ScErrorName(TScErrorCode code) noexcept;

// Format strings of the library, filled with Format.
// Two lines (CR LF between them): operation, field name, value.
inline constexpr char SInternalErrorInvalidValue[] = "Internal error in %s.\r\nInvalid %s: %s";
// The operation that a subclass must replace ("TClass.Method").
inline constexpr char SFunctionMustBeOverriden[] = "The %s function must be overriden";
inline constexpr char SProcedureMustBeOverriden[] = "The %s procedure must be overriden";
inline constexpr char SOperationNotImplemented[] = "Operation is not implemented";

}  // namespace kestro

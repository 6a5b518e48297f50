// The error table and EScError.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net/ScError.h"
#include "platform/Format.h"

namespace kestro {
namespace {

// The texts callers match word for word.
struct TErrorCase {
  // Picks the row's entry in the error table and, through ScErrorName, names the row in a failure
  // message.
  TScErrorCode code;
  // The raw table text, compared before any substitution, so placeholders such as %s and %d stay
  // in it as written.
  const char* text;
};

// Expected texts for a part of the codes; seFailureAlert, for one, has no row here and is checked
// through its formatted message further down. The comparison is exact, so spelling, punctuation,
// letter case and placeholders all count: a changed text in the error table fails until its row
// here is changed too, and callers that match the old words have to follow.
constexpr TErrorCase kRelied[] = {
    {seSuccess, ""},
    {seInvalidInputArgs, "Invalid input arguments"},
    {seInternalError, "Internal Error"},
    {seWrongDataFormat, "Wrong data format"},
    {seInvalidObjectClass, "Invalid object class: %s expected instead of %s"},
    {seAssignError, "Cannot assign a %s to a %s"},
    {seUnexpectedEOP, "Unexpected end of data packet"},
    {seCannotConvert, "Value cannot be converted to specified data type"},
    {seChangingReadOnlyObject, "Object is read-only and cannot be changed"},
    {seStorageNoSet, "Storage is no set"},
    {seObjNotReady, "%s is not ready"},
    {seInvalidHashAlgorithm, "Invalid hash algorithm"},
    {seUnknownHashAlgorithm, "Unknown hash algorithm"},
    {seCipherNotSupported, "This cipher algorithm is not supported"},
    {seInvalidPublicKeyAlgorithm, "Invalid public key algorithm"},
    {seConnectionTimeout, "Connection timeout expired"},
    {seNotEnoughData, "There is no enough data to read"},
    {seInvalidMessage, "Protocol error: message is invalid"},
    {seSocketClosed, "Socket closed. Cannot receive data"},
    {seHashVerificationNotCorrespond, "The computed hash verification does not correspond to the recieved"},
    {sePeerCertificateNotReceived, "The peer certificate for authentication was not received from the other side"},
    {seServerCertificateNotReceived, "The server certificate for authentication was not received from server"},
    {seServerCertificateNotSpecified, "The server certificate is not specified"},
    {seSsl3PseudoRandomError, "The SSL3 pseudo random function can only output 416 bytes"},
    {seCertificateNotCorrespondToCertificateRequest,
     "The certificate does not correspond to the received Certificate Request"},
    {seCertificateNotCorrespondToRequiredSignatureAlgorithms,
     "The certificate does not correspond to the required signature algorithms"},
    {seInvalidSignatureSchemeAlgorithm, "Invalid Signature Scheme algorithm"},
    {seCannotSignData, "The data can not be signed by a non private key"},
    {seConnectionNotSecure, "Connection is not secure"},
    {seSourceConnectionNotSecure, "Source connection is not secure"},
    {seEventHandlerNotDefined, "The %s event handler is not defined"},
    {seCannotWriteSocketData, "Cannot write data to socket"},
    {sePositionMoreSize, "Position can not be more than Size"},
    {seDataSentAfterShutdown, "Invalid SSL server behaviour - data was sent after the shutdown alert"},
    {seBrokenKey, "Key is broken"},
    {seKeyNotReady, "Key is not ready"},
    {seCRLNotReady, "CRL is not ready"},
    {seCertificateNotReady, "Certificate is not ready"},
    {seCertKeyCannotBeChanged, "Certificate key cannot be changed"},
    {seCertificateEncNotSet, "CertificateEnc is not set"},
    {seCertificateSignNotSet, "CertificateSign is not set"},
    {seCertificateNotDefined, "The certificate is not defined"},
    {seCertificateNotExists, "Certificate not exists"},
    {seChangingReadOnlyStorage, "Cannot change read-only storage"},
    {seChoiceLexemNotDefined, "Choice lexem is not defined"},
    {seLexemNotFound, "Lexem '%s' not found"},
    {seClientClosed, "Changing an option is not allowed when the client is closed"},
    {seClientOpened, "Changing an option is not allowed when the client is open"},
    {seConnectionClosed, "Connection is closed"},
    {seContentDataNotFound, "Content data not found"},
    {seCryptoAPIStorageNotSupportCRLs, "TScCryptoAPIStorage does not support the CRLs list"},
    {seCryptoAPIStorageNotSupportUsers, "TScCryptoAPIStorage does not support the Users list"},
    {seDataNotEncrypted, "Data must be encrypted before encoding"},
    {seDataNotSigned, "Data must be signed before encoding"},
    {seDataTypeIsSet, "Data type is already set"},
    {seDistinguishedNameNotFound, "Distinguished name %s not found"},
    {seDuplicateKExNamedGroup, "KEx named group is duplicated"},
    {seDuplicateObjName, "Object name is duplicated"},
    {seObjNameMissing, "Object name missing"},
    {seObjectAlreadyExists, "An object named %s already exists"},
    {seObjectNotFound, "%s \"%s\" not found"},
    {seEmptyFileExtension, "Empty file extension is not supported"},
    {seExtensionClassDuplicated, "Extension class is duplicated: %s"},
    {seIPCorruptData, "Invalid PKCS1 padding, data is corrupt"},
    {seInvalidEllipticCurveName, "Invalid Elliptic Curve name"},
    {seInvalidEncData, "Encrypted data is corrupt"},
    {seInvalidIdentifierType, "Invalid identifier type"},
    {seInvalidMessageDigest, "Data integrity of the message signer information is not verified"},
    {seInvalidPacketSize, "Packet size %d is invalid"},
    {seInvalidPaddingSize, "Received padding length exceeds packet size"},
    {seInvalidRecipientInfo, "Invalid recipient info type"},
    {seInvalidRenegotiationInfo, "Invalid renegotiation info"},
    {seInvalidSignature, "The signature is corrupt or invalid"},
    {seKeyAuthNotSupported, "Public key authentication is not permitted for this user"},
    {seMessageDigestNotExists, "The signer information does not contain the stored message digest"},
    {seNonCertificate, "Data does not contain a certificate"},
    {seNormalConnectionIsNotSupported, "Only changing from a normal connection to a secure connection is supported"},
    {seNotAgreeOnProtocol, "The client and server could not agree on the protocol version to use"},
    {seNotEnvelopedData, "Data type is not enveloped data type"},
    {seNotOverriddenMethod, "Method must be overridden in the inherited class"},
    {seNotSignedData, "Data type is not signed data type"},
    {seNullName, "Name cannot be empty"},
    {seNullSubjectKeyIdentifier, "The subject key identifier cannot be empty"},
    {sePKCS12DataBroken, "PKCS #12 data is broken"},
    {seRecipientInfoNotFound, "Recipient Info matching the specified certificate not found in the Recipient Infos list"},
    {seRenegotiationDenied, "Renegotiation is denied"},
    {seSesionTicketTimeExpired, "Sesion ticket time expired"},
    {seSignatureNotFound, "Signature not found"},
    {seSmallCertificateKeyLength,
     "The message should not be encrypted because the certificate key length should be at least 1024 bits"},
    {seTimeoutSession, "Timeout expired, session has not responded"},
    {seUnexpectedEndStorageContent, "Unexpected end of storage item content"},
    {seUnknownCertFormat, "Unknown certificate format"},
    {seUnknownExtensionClass, "Unknown extension class type: %s"},
    {seUnknownMGFId, "Unknown mask generation function identifier"},
    {seUnsupportedExtension, "Unsupported extension: %s"},
    {seWrongCRLContext, "Wrong CRL context"},
    {seWrongCertContext, "Wrong certificate context"},
    {seWrongECPointFormat, "Wrong Elliptic Curve point format"},
    {seWrongExtensionData, "Wrong extension data"},
    {seWrongPKCS12Context, "Wrong PKCS #12 format"},
};

// Looks up each row by its code and compares the whole text. EXPECT_EQ lets the loop go on after a
// mismatch, so one run reports every row that differs, each with the name of its code.
TEST(ScErrorTable, ReliedTextsAreExact) {
  for (const auto& c : kRelied) EXPECT_EQ(ScErrorText(c.code), c.text) << ScErrorName(c.code);
}

// Treats the codes as consecutive integers from 0 to ScErrorCodeCount - 1 and casts each number
// back to a code. A gap in the numbering, or a code without a table entry, would show up as an
// empty text. Unlike the test above, this one also reaches codes that have no row in kRelied.
TEST(ScErrorTable, EveryCodeHasOneNameAndText) {
  // Success has to be zero because the loop below leaves out exactly that value.
  EXPECT_EQ(static_cast<int>(seSuccess), 0);
  EXPECT_EQ(ScErrorName(seSuccess), "seSuccess");
  // Pins the last code by name. A code added behind sePropertyNotDefined raises the count and
  // moves this position, so the expected name must then be changed as well.
  EXPECT_EQ(ScErrorName(static_cast<TScErrorCode>(ScErrorCodeCount - 1)), "sePropertyNotDefined");
  // Collects the names seen so far; texts are not collected, so two codes may share a text but not
  // a name.
  std::set<std::string> names;
  // Starts at 1 because seSuccess has an empty text by design and would fail the check for a
  // non-empty one.
  for (int i = 1; i < ScErrorCodeCount; ++i) {
    auto code = static_cast<TScErrorCode>(i);
    EXPECT_FALSE(ScErrorText(code).empty()) << ScErrorName(code);
    // insert answers false in second when the name is already in the set, so of two codes with the
    // same name the later one is reported.
    EXPECT_TRUE(names.insert(std::string(ScErrorName(code))).second) << ScErrorName(code);
  }
  // ScErrorCodeCount is the first number past the last code. The lookup must answer an empty text
  // for it instead of reading beyond the table.
  EXPECT_EQ(ScErrorText(static_cast<TScErrorCode>(ScErrorCodeCount)), "");
}

// Covers three ways to build an error: from a code alone, from a format with arguments through
// CreateFmt, and by raising it with RaiseScErrorFmt. Each time both the message and the code are
// checked, since the code has to survive the formatting.
TEST(EScError, MessagesAndCodes) {
  // With only a code given, the message is the table text of that code.
  EScError e(seKeyNotReady);
  EXPECT_EQ(e.Message(), "Key is not ready");
  EXPECT_EQ(e.ErrorCode(), seKeyNotReady);
  EXPECT_TRUE(e.Is<Exception>());

  // The code is passed apart from the format, because the text alone does not carry it. The
  // argument 40 lands between the brackets of the message, giving "[40]".
  EScError alert = EScError::CreateFmt(ScErrorText(seFailureAlert), {40}, seFailureAlert);
  EXPECT_EQ(alert.Message(), "The other side has sent a failure alert: [40]");
  EXPECT_EQ(alert.ErrorCode(), seFailureAlert);

  // Arguments fill the placeholders in order: the method, then the name, then the value. The value
  // is handed over as the text "7", and the line break inside the message is a carriage return and
  // a line feed.
  EXPECT_EQ(Format(SInternalErrorInvalidValue, {"TCRJSONReader.Read", "Tag", "7"}),
            "Internal error in TCRJSONReader.Read.\r\nInvalid Tag: 7");
  EXPECT_EQ(Format(SFunctionMustBeOverriden, {"TCRJSONString.GetAsAnsiString"}),
            "The TCRJSONString.GetAsAnsiString function must be overriden");
  // A try block instead of EXPECT_THROW, because the message and code of the caught object are
  // examined afterwards.
  try {
    // The format comes from the table entry of the code: "%s is not ready" with "TScKey" becomes
    // "TScKey is not ready".
    RaiseScErrorFmt(seObjNotReady, {"TScKey"});
    // Reached only if the call above returns without throwing.
    FAIL();
  } catch (const EScError& raised) {
    EXPECT_EQ(raised.Message(), "TScKey is not ready");
    EXPECT_EQ(raised.ErrorCode(), seObjNotReady);
  }
}

}  // namespace
}  // namespace kestro

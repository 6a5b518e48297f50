// The texts of the built-in descriptions, one per TScASN1Description value.
//
// Structures that recur in several descriptions are written once as the macros below and
// joined by string-literal concatenation, so every stored text is one complete description.
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

// AlgorithmIdentifier (RFC 5280).
#define SC_ALG "SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}"
// Name as an RDNSequence (RFC 5280).
#define SC_NAME "SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}"
// Time (RFC 5280): one simple choice.
#define SC_TIME "CHOICE {UTCTIME, GENTIME}"
// Extensions (RFC 5280); critical's DEFAULT FALSE is an OPTIONAL.
#define SC_EXTS "SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}"
// TBSCertificate (RFC 5280).
#define SC_TBS                                                                                   \
  "SEQ {\"Version\" OPTIONAL [0] INT, \"SerialNumber\" INT, \"Signature\" " SC_ALG              \
  ", \"Issuer\" " SC_NAME ", \"Validity\" SEQ {\"NotBefore\" " SC_TIME ", \"NotAfter\" " SC_TIME \
  "}, \"Subject\" " SC_NAME ", \"SubjectPublicKeyInfo\" SEQ {\"Algorithm\" " SC_ALG             \
  ", \"SubjectPublicKey\" BIT}, \"IssuerUniqueID\" OPTIONAL [1] IMPLICIT BIT, "                  \
  "\"SubjectUniqueID\" OPTIONAL [2] IMPLICIT BIT, \"Extensions\" OPTIONAL [3] " SC_EXTS "}"
// Certificate (RFC 5280).
#define SC_CERT \
  "SEQ {\"TBSCertificate\" " SC_TBS ", \"SignatureAlgorithm\" " SC_ALG ", \"SignatureValue\" BIT}"
// TBSCertList (RFC 5280); the entry extensions are one opaque ANY.
#define SC_TBSCRL                                                                               \
  "SEQ {\"Version\" OPTIONAL INT, \"Signature\" " SC_ALG ", \"Issuer\" " SC_NAME                \
  ", \"ThisUpdate\" " SC_TIME ", \"NextUpdate\" OPTIONAL " SC_TIME                              \
  ", \"RevokedCertificates\" OPTIONAL SEQ[] {SEQ {\"UserCertificate\" INT, \"RevocationDate\" " \
  SC_TIME ", \"CrlEntryExtensions\" OPTIONAL ANY}}, \"CrlExtensions\" OPTIONAL [0] " SC_EXTS "}"
// CertificateList (RFC 5280).
#define SC_CRL \
  "SEQ {\"TBSCertList\" " SC_TBSCRL ", \"SignatureAlgorithm\" " SC_ALG ", \"SignatureValue\" BIT}"
// ECParameters (RFC 3279, SEC 1). The untagged "Other" ANY alternative never matches.
#define SC_ECPARAMS                                                                                \
  "CHOICE {\"Named\" OID, \"Specified\" SEQ {\"Version\" INT, \"FieldID\" SEQ {\"FieldType\" OID, " \
  "\"Params\" CHOICE {\"PrimeP\" INT, \"CharacteristicTwo\" SEQ {\"M\" INT, \"Basis\" OID, "       \
  "\"Params\" CHOICE {\"NULL\" NULL, \"Trinomial\" INT, \"Pentanomial\" SEQ {\"k1\" INT, "          \
  "\"k2\" INT, \"k3\" INT}, \"Other\" ANY}}}}, \"Curve\" SEQ {\"A\" OCTSTR, \"B\" OCTSTR, "          \
  "\"Seed\" OPTIONAL BIT}, \"Base\" OCTSTR, \"Order\" INT, \"Cofactor\" OPTIONAL INT, "             \
  "\"Hash\" OPTIONAL " SC_ALG "}, \"ImplicitCA\" NULL}"
// RSAPrivateKey (RFC 8017) without otherPrimeInfos.
#define SC_RSAPRIV                                                                      \
  "SEQ {\"Version\" INT, \"PubMod\" INT, \"PubExp\" INT, \"D\" INT, \"P\" INT, \"Q\" INT, " \
  "\"DP\" INT, \"DQ\" INT, \"U\" INT}"
// ECPrivateKey (RFC 5915).
#define SC_ECPRIV                                                                  \
  "SEQ {\"Version\" INT, \"PrivateKey\" OCTSTR, \"Params\" OPTIONAL [0] " SC_ECPARAMS \
  ", \"PublicKey\" OPTIONAL [1] BIT}"
// Attribute (RFC 5652).
#define SC_ATTR "SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}"
// IssuerAndSerialNumber (RFC 5652).
#define SC_IASN "SEQ {\"Issuer\" " SC_NAME ", \"SerialNumber\" INT}"
// SignerIdentifier and RecipientIdentifier (RFC 5652).
#define SC_SID \
  "CHOICE {\"IssuerAndSerialNumber\" " SC_IASN ", \"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR}"
// GeneralName (RFC 5280); x400Address is one opaque ANY.
#define SC_GN                                                                                      \
  "CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY}, "                    \
  "\"Rfc822Name\" [1] IMPLICIT IA5STR, \"DNSName\" [2] IMPLICIT IA5STR, "                           \
  "\"X400Address\" [3] IMPLICIT SEQ {ANY}, \"DirectoryName\" [4] " SC_NAME                         \
  ", \"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] ANY, \"PartyName\" [1] ANY}, " \
  "\"URL\" [6] IMPLICIT IA5STR, \"IPAddress\" [7] IMPLICIT OCTSTR, \"RegisteredID\" [8] IMPLICIT OID}"
// DistributionPointName (RFC 5280).
#define SC_DPNAME                                                                    \
  "CHOICE {\"FullName\" [0] IMPLICIT SEQ[] {\"Name\" " SC_GN "}, "                    \
  "\"NameRelativeToCRLIssuer\" [1] IMPLICIT SET[] {\"Attr\" SEQ {\"AttrType\" OID, " \
  "\"AttrValue\" ANY}}}"
// OtherKeyAttribute (RFC 5652).
#define SC_OKA "SEQ {\"KeyAttrId\" OID, \"KeyAttr\" OPTIONAL ANY}"
// CertificateChoices (RFC 5652).
#define SC_CERTCHOICE                                                                               \
  "CHOICE {\"Certificate\" " SC_CERT ", \"ExtendedCertificate\" [0] IMPLICIT SEQ "                  \
  "{\"ExtendedCertificateInfo\" SEQ {\"Version\" INT, \"Certificate\" " SC_CERT                     \
  ", \"Attributes\" SET[] {" SC_ATTR "}}, \"SignatureAlgorithm\" " SC_ALG ", \"Signature\" BIT}, "  \
  "\"v1AttrCert\" [1] IMPLICIT SEQ {ANY}, \"v2AttrCert\" [2] IMPLICIT SEQ {\"Acinfo\" ANY, "         \
  "\"SignatureAlgorithm\" " SC_ALG ", \"SignatureValue\" BIT}, \"Other\" [3] IMPLICIT SEQ "          \
  "{\"OtherCertFormat\" OID, \"OtherCert\" ANY}}"
// RevocationInfoChoice (RFC 5652).
#define SC_REVCHOICE \
  "CHOICE {\"Crl\" " SC_CRL ", \"Other\" [1] IMPLICIT SEQ {\"OtherRevInfoFormat\" OID, \"OtherRevInfo\" ANY}}"
// SignerInfo (RFC 5652).
#define SC_SIGNERINFO                                                                      \
  "SEQ {\"Version\" INT, \"Sid\" " SC_SID ", \"DigestAlgorithm\" " SC_ALG                  \
  ", \"SignedAttrs\" OPTIONAL [0] IMPLICIT SET[] {" SC_ATTR "}, \"SignatureAlgorithm\" " SC_ALG \
  ", \"Signature\" OCTSTR, \"UnsignedAttrs\" OPTIONAL [1] IMPLICIT SET[] {" SC_ATTR "}}"
// KeyTransRecipientInfo (RFC 5652).
#define SC_KTRI                                                                           \
  "SEQ {\"Version\" INT, \"RecipientIdentifier\" " SC_SID ", \"KeyEncryptionAlgorithm\" " \
  SC_ALG ", \"EncryptedKey\" OCTSTR}"
// The body of KeyAgreeRecipientInfo (RFC 5652), its originatorKey [1] tagged implicitly.
#define SC_KARI_BODY                                                                                 \
  "{\"Version\" INT, \"Originator\" [0] CHOICE {\"IssuerAndSerialNumber\" " SC_IASN                  \
  ", \"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR, \"PublicKey\" [1] IMPLICIT SEQ {\"Algorithm\" "   \
  SC_ALG ", \"PublicKey\" BIT}}, \"Ukm\" OPTIONAL [1] OCTSTR, \"KeyEncryptionAlgorithm\" " SC_ALG    \
  ", \"RecipientEncryptedKeys\" SEQ[] {\"RecipientEncryptedKey\" SEQ {\"Rid\" CHOICE "               \
  "{\"IssuerAndSerialNumber\" " SC_IASN ", \"KeyId\" [0] IMPLICIT SEQ {\"SubjectKeyIdentifier\" "    \
  "OCTSTR, \"Date\" OPTIONAL GENTIME, \"OtherKeyAttribute\" OPTIONAL " SC_OKA "}}, "                 \
  "\"EncryptedKey\" OCTSTR}}}"
// The body of KEKRecipientInfo (RFC 5652).
#define SC_KEKRI_BODY                                                                    \
  "{\"Version\" INT, \"KEKIdentifier\" SEQ {\"KeyIdentifier\" OCTSTR, \"Date\" OPTIONAL " \
  "GENTIME, \"OtherKeyAttribute\" OPTIONAL " SC_OKA "}, \"KeyEncryptionAlgorithm\" " SC_ALG \
  ", \"EncryptedKey\" OCTSTR}"
// The body of PasswordRecipientInfo (RFC 3211, RFC 5652), its keyDerivationAlgorithm [0]
// tagged implicitly.
#define SC_PWRI_BODY                                                                            \
  "{\"Version\" INT, \"KeyDerivationAlgorithm\" OPTIONAL [0] IMPLICIT SEQ {\"Algorithm\" OID, "  \
  "\"Parameters\" OPTIONAL ANY}, \"KeyEncryptionAlgorithm\" " SC_ALG ", \"EncryptedKey\" OCTSTR}"
// OriginatorInfo (RFC 5652).
#define SC_ORIGINFO                                                                        \
  "SEQ {\"Certificates\" OPTIONAL [0] IMPLICIT SET[] {\"CertificateDesc\" " SC_CERTCHOICE \
  "}, \"Crls\" OPTIONAL [1] IMPLICIT SET[] {" SC_REVCHOICE "}}"
// AuthenticatedSafe (RFC 7292) as a named element.
#define SC_AUTHSAFES "\"AuthSafes\" SEQ[] {\"AuthSafei\" SEQ {\"ContentType\" OID, \"Content\" [0] ANY}}"
// SafeContents (RFC 7292) as a named element.
#define SC_SAFEBAGS                                                                                \
  "\"SafeBags\" SEQ[] {SEQ {\"BagID\" OID, \"BagValue\" [0] ANY, \"BagAttributes\" OPTIONAL SET[] " \
  "{SEQ {\"AttrId\" OID, \"AttrValues\" SET[] {\"AttrValue\" ANY}}}}}"
// PBES2-params (RFC 8018) with the fixed PBKDF2 identifier; the optional key length and
// PRF of PBKDF2-params are read when present and written only when set.
#define SC_PBES2_PARAMS                                                                              \
  "SEQ {\"KeyDerivationFunc\" SEQ {OID(1.2.840.113549.1.5.12), SEQ {\"Salt\" OCTSTR, \"Iters\" INT, " \
  "\"KeyLength\" OPTIONAL INT, \"Prf\" OPTIONAL SEQ {\"PrfAlgorithm\" OID, \"PrfParameters\" "        \
  "OPTIONAL ANY}}}, \"EncryptionScheme\" SEQ {\"Algo\" OID, \"IV\" OCTSTR}}"
// RSASSA-PSS-params and RSAES-OAEP-params (RFC 8017) share their first two elements.
#define SC_HASH_AND_MGF                                                                      \
  "\"HashAlgorithm\" OPTIONAL [0] " SC_ALG ", \"MaskGenAlgorithm\" OPTIONAL [1] SEQ "        \
  "{\"Algorithm\" OID, \"Parameters\" OPTIONAL " SC_ALG "}"

// Indexed by TScASN1Description.
constexpr std::array<std::string_view, ScASN1DescriptionCount> kDescriptions{{
    // asn1_CERTIFICATE_DESC
    SC_CERT,
    // asn1_EC_SIGN_DESC
    "SEQ {\"R\" INT, \"S\" INT}",
    // asn1_X25519_PUBLIC_KEY_PARAMS_DESC
    "\"Parameters\" ENUM",
    // asn1_EC_DOMAIN_PARAMS_DESC
    SC_ECPARAMS,
    // asn1_RSA_PUBLIC_KEY_PKCS1_DESC
    "SEQ {\"PubMod\" INT, \"PubExp\" INT}",
    // asn1_RSA_PRIVATE_KEY_PKCS1_DESC
    SC_RSAPRIV,
    // asn1_DSA_PUBLIC_KEY_PKCS1_DESC
    "SEQ {\"P\" INT, \"Q\" INT, \"G\" INT, \"Y\" INT}",
    // asn1_DSA_PRIVATE_KEY_PKCS1_DESC
    "SEQ {\"Version\" INT, \"P\" INT, \"Q\" INT, \"G\" INT, \"Y\" INT, \"X\" INT}",
    // asn1_EC_PUBLIC_KEY_DESC
    "SEQ {\"Algorithm\" " SC_ALG ", \"SubjectPublicKey\" BIT}",
    // asn1_EC_POINT_DESC
    "OCTSTR",
    // asn1_EC_PRIVATE_KEY_DESC
    SC_ECPRIV,
    // asn1_RSA_PKCS8_KEY_DESC
    "SEQ {\"Version\" INT, \"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID(1.2.840.113549.1.1.1), "
    "\"Parameters\" NULL}, \"PrivateKey\" OCTSTR {" SC_RSAPRIV "}}",
    // asn1_DSA_PKCS8_KEY_DESC
    "SEQ {\"Version\" INT, \"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID(1.2.840.10040.4.1), "
    "\"Parameters\" SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}}, \"PrivateKey\" OCTSTR {\"X\" INT}}",
    // asn1_Ed25519_PKCS8_KEY_DESC: RFC 8410 keys carry no parameters.
    "SEQ {\"Version\" INT, \"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID(1.3.101.112), "
    "\"Parameters\" OPTIONAL ANY}, \"PrivateKey\" OCTSTR {\"PrivateKeyPoint\" OCTSTR}}",
    // asn1_EC_PKCS8_KEY_DESC
    "SEQ {\"Version\" INT, \"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID(1.2.840.10045.2.1), "
    "\"Parameters\" ANY}, \"PrivateKey\" OCTSTR {" SC_ECPRIV "}}",
    // asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC
    "SEQ {\"EncryptionAlgorithm\" SEQ {\"Algorithm\" OID(1.2.840.113549.1.5.13), \"Parameters\" " SC_PBES2_PARAMS
    "}, \"EncryptedData\" OCTSTR}",
    // asn1_RSAES_OAEP_PARAMS_DESC
    "SEQ {" SC_HASH_AND_MGF ", \"PSourceAlgorithm\" OPTIONAL [2] ANY}",
    // asn1_RSASSA_PSS_PARAMS_DESC
    "SEQ {" SC_HASH_AND_MGF ", \"SaltLength\" OPTIONAL [2] INT, \"TrailerField\" OPTIONAL [3] INT}",
    // asn1_ATTR_AND_VALUE_DESC
    "\"AttrType\" OID, \"AttrValue\" ANY",
    // asn1_ATTRIBUTE_DESC
    SC_ATTR,
    // asn1_RDN_FORMAT
    "SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}",
    // asn1_DISTINGUISHED_NAME_FORMAT
    SC_NAME,
    // asn1_ISSUER_AND_SERIAL_NUMBER_DESC
    SC_IASN,
    // asn1_SUBJECT_KEY_IDENTIFIER_DESC
    "[0] IMPLICIT OCTSTR",
    // asn1_RECIPIENT_KEY_IDENTIFIER_DESC
    "[0] IMPLICIT SEQ {\"SubjectKeyIdentifier\" OCTSTR, \"Date\" OPTIONAL GENTIME, "
    "\"OtherKeyAttribute\" OPTIONAL " SC_OKA "}",
    // asn1_PUBLIC_KEY_DESC: originatorKey, tagged implicitly as RFC 5652 writes it.
    "[1] IMPLICIT SEQ {\"Algorithm\" " SC_ALG ", \"PublicKey\" BIT}",
    // asn1_SMIME_ATTRIBUTE_DESC
    "\"Attrs\" ARRAY[] {SEQ {\"AttrType\" OID, \"AttrValue\" OPTIONAL ANY}}",
    // asn1_SIGNER_INFO_DESC
    SC_SIGNERINFO,
    // asn1_SIGNED_DATA_DESC
    "SEQ {\"ContentType\" OID, \"Content\" [0] SEQ {\"Version\" INT, \"DigestAlgorithms\" SET[] {" SC_ALG
    "}, \"EncapContentInfo\" SEQ {\"eContentType\" OID, \"eContent\" OPTIONAL [0] OCTSTR}, "
    "\"Certificates\" OPTIONAL [0] IMPLICIT SET[] {\"CertificateDesc\" " SC_CERTCHOICE
    "}, \"Crls\" OPTIONAL [1] IMPLICIT SET[] {" SC_REVCHOICE "}, \"SignerInfos\" SET[] {" SC_SIGNERINFO "}}}",
    // asn1_KEY_TRANS_RECIPIENT_INFO_DESC
    SC_KTRI,
    // asn1_KEY_AGREE_RECIPIENT_INFO_DESC: the kari alternative [1] of RecipientInfo.
    "[1] IMPLICIT SEQ " SC_KARI_BODY,
    // asn1_KEK_RECIPIENT_INFO_DESC: the kekri alternative [2].
    "[2] IMPLICIT SEQ " SC_KEKRI_BODY,
    // asn1_PASSWORD_RECIPIENT_INFO_DESC: the pwri alternative [3].
    "[3] IMPLICIT SEQ " SC_PWRI_BODY,
    // asn1_ENVELOPED_DATA_DESC
    "SEQ {\"ContentType\" OID, \"Content\" [0] SEQ {\"Version\" INT, \"OriginatorInfo\" OPTIONAL [0] IMPLICIT "
    SC_ORIGINFO ", \"RecipientInfos\" SET[] {\"RecipientInfo\" CHOICE {\"ktri\" " SC_KTRI
    ", \"kari\" [1] IMPLICIT SEQ " SC_KARI_BODY ", \"kekri\" [2] IMPLICIT SEQ " SC_KEKRI_BODY
    ", \"pwri\" [3] IMPLICIT SEQ " SC_PWRI_BODY ", \"ori\" [4] IMPLICIT SEQ {\"OriType\" OID, \"OriValue\" ANY}}}, "
    "\"EncryptedContentInfo\" SEQ {\"ContentType\" OID, \"ContentEncryptionAlgorithm\" " SC_ALG
    ", \"EncryptedContent\" OPTIONAL [0] IMPLICIT OCTSTR}, \"UnprotectedAttributes\" OPTIONAL [1] IMPLICIT SET[] {"
    SC_ATTR "}}}",
    // asn1_DISTINGUISHED_NAMES
    "\"Names\" " SC_NAME,
    // asn1_EC_PK_RESTRICTIONS_DESC
    "SEQ {\"EcDomain\" " SC_ECPARAMS ", \"EccAlgorithms\" SEQ[] {" SC_ALG "}}",
    // asn1_RSA_PUBLIC_KEY_OPENSSL_DESC
    "SEQ {SEQ {OID(1.2.840.113549.1.1.1), NULL}, OCTSTR {SEQ {\"Version\" INT, \"PubMod\" INT, \"PubExp\" INT}}}",
    // asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2
    "SEQ {SEQ {OID(1.2.840.113549.1.1.1), NULL}, BIT {SEQ {\"PubMod\" INT, \"PubExp\" INT}}}",
    // asn1_DSA_PUBLIC_KEY_OPENSSL_DESC
    "SEQ {SEQ {OID(1.2.840.10040.4.1), SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}} BIT {\"Y\" INT}}",
    // asn1_RSA_PRIVATE_KEY_OPENSSL_DESC
    "SEQ {SEQ {OID(1.2.840.113549.1.1.1), NULL}, OCTSTR {" SC_RSAPRIV "}}",
    // asn1_DSA_PRIVATE_KEY_OPENSSL_DESC
    "SEQ {SEQ {OID(1.2.840.10040.4.1), SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}}, OCTSTR {\"X\" INT}}",
    // asn1_DSA_CERT_PUBLIC_KEY_DESC
    "\"Y\" INT",
    // asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC
    "SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}",
    // asn1_PKCS8_KEY_DESC
    "SEQ {\"Version\" INT, \"PrivateKeyAlgorithm\" " SC_ALG ", \"PrivateKey\" OCTSTR}",
    // asn1_DSA_PRIVATE_KEY_PKCS8_DESC
    "\"X\" INT",
    // asn1_PRIVATE_KEY_PKCS8ENC_DESC
    "SEQ {\"EncryptionAlgorithm\" " SC_ALG ", \"EncryptedData\" OCTSTR}",
    // asn1_PBES2_PARAMS_DESC
    SC_PBES2_PARAMS,
    // asn1_PBES1_PARAMS_DESC
    "SEQ {\"Salt\" OCTSTR, \"Iters\" INT}",
    // asn1_PKCS12_PBE_PARAMS_DESC
    "SEQ {\"Salt\" OCTSTR, \"Iters\" INT}",
    // asn1_BASIC_CONSTRAINTS_EXTENSION_DESC
    "\"Info\" SEQ {\"SubjectType\" OPTIONAL BIT, \"Len\" OPTIONAL INT}",
    // asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC
    "\"Info\" SEQ {\"CA\" OPTIONAL BOOL, \"Len\" OPTIONAL INT}",
    // asn1_KEY_USAGE_EXTENSION_DESC
    "\"Data\" BIT",
    // asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC
    "\"Usage\" SEQ[] {\"ID\" OID}",
    // asn1_SUBJECT_KEY_ID_EXTENSION_DESC
    "\"Data\" OCTSTR",
    // asn1_CERTIFICATE_POLICIES_EXTENSION_DESC
    "\"Policies\" SEQ[] {SEQ {\"Identifier\" OID, \"Qualifiers\" OPTIONAL SEQ[] {SEQ {\"QualifierId\" OID, "
    "\"Qualifier\" CHOICE {\"CPSuri\" IA5STR, \"UserNotice\" SEQ {\"NoticeRef\" OPTIONAL SEQ {\"Organization\" "
    "CHOICE {IA5STR, VISIBLESTR, BMPSTR, UTF8STR}, \"NoticeNumbers\" SEQ[] {INT}}, \"ExplicitText\" OPTIONAL "
    "CHOICE {IA5STR, VISIBLESTR, BMPSTR, UTF8STR}}}}}}}",
    // asn1_POLICY_MAPPINGS_EXTENSION_DESC
    "\"PolicyMappings\" SEQ[] {SEQ {\"IssuerDomainPolicy\" OID, \"SubjectDomainPolicy\" OID}}",
    // asn1_ALTERNATIVE_NAME_EXTENSION_DESC
    "\"GeneralNames\" SEQ[] {\"Name\" " SC_GN "}",
    // asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC: SEQUENCE OF as RFC 5280 writes it,
    // SET OF as older writers did; "Attributes" gives the array that matched.
    "\"Attributes\" CHOICE {\"Attributes\" SEQ[] {" SC_ATTR "}, \"Attributes\" SET[] {" SC_ATTR "}}",
    // asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC
    "\"CRLDistributionPoints\" SEQ[] {SEQ {\"DistributionPoint\" OPTIONAL [0] " SC_DPNAME
    ", \"Reasons\" OPTIONAL [1] IMPLICIT BIT, \"CRLIssuer\" OPTIONAL [2] IMPLICIT SEQ[] {\"Name\" " SC_GN "}}}",
    // asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC
    "\"AuthorityInfoAccess\" SEQ[] {\"AccessDescription\" SEQ {\"AccessMethod\" OID, \"AccessLocation\" " SC_GN
    "}}",
    // asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC
    "\"SubjectInfoAccess\" SEQ[] {\"AccessDescription\" SEQ {\"AccessMethod\" OID, \"AccessLocation\" " SC_GN "}}",
    // asn1_CRL_NUMBER_EXTENSION_DESC
    "\"CRLNumber\" INT",
    // asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC
    "\"IssuingDistributionPoint\" SEQ {\"DistributionPoint\" OPTIONAL [0] " SC_DPNAME
    ", \"OnlyContainsUserCerts\" OPTIONAL [1] IMPLICIT BOOL, \"OnlyContainsCACerts\" OPTIONAL [2] IMPLICIT BOOL, "
    "\"OnlySomeReasons\" OPTIONAL [3] IMPLICIT BIT, \"IndirectCRL\" OPTIONAL [4] IMPLICIT BOOL, "
    "\"OnlyContainsAttributeCerts\" OPTIONAL [5] IMPLICIT BOOL}",
    // asn1_CRL_REASON_EXTENSION_DESC
    "\"CRLReason\" ENUM",
    // asn1_CRL_INVALIDITY_DATE_EXTENSION_DESC
    "\"InvalidityDate\" " SC_TIME,
    // asn1_CRL_CERTIFICATE_ISSUER_EXTENSION_DESC
    "\"CertificateIssuer\" SEQ[] {\"Name\" " SC_GN "}",
    // asn1_SIGNED_CERTIFICATE_TIMESTAMP_LIST_DESC
    "OCTSTR",
    // asn1_CERTIFICATE_LIST_DESC
    SC_CRL,
    // asn1_PARTIAL_CERTIFICATE_LIST_DESC: the revoked certificates are one SEQUENCE whose
    // entries stay undecoded (only the first becomes an opaque node); an untagged ANY there
    // would also take the [0] extensions of a CRL that lists no certificate.
    "SEQ {\"TBSCertList\" SEQ {\"Version\" OPTIONAL INT, \"Signature\" " SC_ALG ", \"Issuer\" " SC_NAME
    ", \"ThisUpdate\" " SC_TIME ", \"NextUpdate\" OPTIONAL " SC_TIME
    ", \"RevokedCertificates\" OPTIONAL SEQ {\"FirstEntry\" OPTIONAL ANY}, \"CrlExtensions\" OPTIONAL [0] " SC_EXTS
    "}, \"SignatureAlgorithm\" " SC_ALG ", \"SignatureValue\" BIT}",
    // asn1_EXTENSIONS_DESC
    SC_EXTS,
    // asn1_AUTHORITY_KEY_ID_EXTENSION_DESC
    "SEQ {\"KeyID\" OPTIONAL [0] IMPLICIT OCTSTR, \"Issuer\" OPTIONAL [1] IMPLICIT SEQ[] {\"Name\" " SC_GN
    "}, \"SerialNumber\" OPTIONAL [2] IMPLICIT INT}",
    // asn1_AUTHORITY_KEY_ID_EXTENSION_DESC2
    "SEQ {\"KeyID\" OPTIONAL [0] IMPLICIT OCTSTR, \"Issuer\" OPTIONAL [1] IMPLICIT SEQ[] {\"DirectoryName\" " SC_NAME
    "}, \"SerialNumber\" OPTIONAL [2] IMPLICIT INT}",
    // asn1_ATTRIBUTES_DESC
    "SET[] {" SC_ATTR "}",
    // asn1_SIGNED_ATTRS_DESC
    "[0] IMPLICIT SET[] {" SC_ATTR "}",
    // asn1_UNSIGNED_ATTRS_DESC
    "[1] IMPLICIT SET[] {" SC_ATTR "}",
    // asn1_PFX_DESC
    "SEQ {\"Version\" INT, \"AuthSafe\" SEQ {\"ContentType\" OID, \"Content\" [0] ANY}, \"MacData\" OPTIONAL SEQ "
    "{\"Mac\" SEQ {\"DigestAlgorithm\" " SC_ALG ", \"Digest\" OCTSTR}, \"MacSalt\" OCTSTR, \"Iters\" OPTIONAL INT}}",
    // asn1_AUTH_SAFE_DESC_EX
    "CHOICE {OCTSTR {" SC_AUTHSAFES "}, " SC_AUTHSAFES "}",
    // asn1_ENCRYPTED_DATA_DESC
    "SEQ {\"Version\" INT, \"EncryptedContentInfo\" SEQ {\"ContentType\" OID, \"ContentEncryptionAlgorithm\" " SC_ALG
    ", \"EncryptedContent\" OPTIONAL [0] IMPLICIT OCTSTR}}",
    // asn1_SAFE_CONTENTS_DESC_EX
    "CHOICE {OCTSTR {" SC_SAFEBAGS "}, " SC_SAFEBAGS "}",
    // asn1_SAFE_BAG_VALUE_DESC
    "SEQ {\"TypeID\" OID, \"Value\" [0] CHOICE {OCTSTR, IA5STR, ANY}}",
}};

#undef SC_ALG
#undef SC_NAME
#undef SC_TIME
#undef SC_EXTS
#undef SC_TBS
#undef SC_CERT
#undef SC_TBSCRL
#undef SC_CRL
#undef SC_ECPARAMS
#undef SC_RSAPRIV
#undef SC_ECPRIV
#undef SC_ATTR
#undef SC_IASN
#undef SC_SID
#undef SC_GN
#undef SC_DPNAME
#undef SC_OKA
#undef SC_CERTCHOICE
#undef SC_REVCHOICE
#undef SC_SIGNERINFO
#undef SC_KTRI
#undef SC_KARI_BODY
#undef SC_KEKRI_BODY
#undef SC_PWRI_BODY
#undef SC_ORIGINFO
#undef SC_AUTHSAFES
#undef SC_SAFEBAGS
#undef SC_PBES2_PARAMS
#undef SC_HASH_AND_MGF

}  // namespace

// Returns the text of one built-in description. The view refers to a string literal, so it stays
// valid for the whole run and needs no copy or lock. Position in the table is the only link to the
// enum: an entry inserted or moved on one side alone shifts the texts of those after it. Too many
// entries fail to compile, while too few leave empty views at the end. Because the macros are
// expanded into each text, a change to SC_NAME, for example, reaches certificates, revocation
// lists and general names alike.
std::string_view ScASN1DescriptionText(TScASN1Description description) noexcept {
  // The conversion to an unsigned type turns a negative enum value into a very large index, so the
  // single comparison below covers both ends of the range.
  const auto i = static_cast<size_t>(description);
  // A value outside the table gives an empty view instead of an exception, in keeping with
  // noexcept. Each entry written in the table has some text, so a caller can take an empty result
  // to mean that there is no such description.
  return i < kDescriptions.size() ? kDescriptions[i] : std::string_view();
}

}  // namespace kestro

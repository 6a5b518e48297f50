#!/usr/bin/env python3
"""Writes ScOIDNamesTable.h, the object identifiers and display names of ScOIDNames.cpp.

Run from any folder: python3 src/secure/pki/gen_oid_names.py

The rows below are (dotted identifier, name), one a line. SHOWN are the rows the rest of the
library shows or matches by name: their spellings are kept as they stand. MORE are further
identifiers of the same public arcs under their registered names, and OPENSSL those that
the OpenSSL object table names, under its short names. The table is written in
ascending order of the identifier text compared as plain strings, so that 2.5.4.10 comes
before 2.5.4.2; a repeated identifier keeps both rows, with the same name.
"""
import os
import sys

SHOWN = """
2.5.4.0 Object Class
2.5.4.1 Aliased Entry Name
2.5.4.2 Knowledge Information
2.5.4.3 CN
2.5.4.4 SN
2.5.4.5 SERIALNUMBER
2.5.4.6 C
2.5.4.7 L
2.5.4.8 S
2.5.4.9 STREET
2.5.4.10 O
2.5.4.11 OU
2.5.4.12 T
2.5.4.13 Description
2.5.4.14 Search Guide
2.5.4.15 Business Category
2.5.4.16 Postal Address
2.5.4.17 PostalCode
2.5.4.18 POBox
2.5.4.19 Physical Delivery Office Name
2.5.4.20 Phone
2.5.4.21 Telex Number
2.5.4.22 Teletex Terminal Identifier
2.5.4.23 Facsimile Telephone Number
2.5.4.24 X21Address
2.5.4.25 International ISDN Number
2.5.4.26 Registered Address
2.5.4.27 Destination Indicator
2.5.4.28 Preferred Delivery Mehtod
2.5.4.29 Presentation Address
2.5.4.30 Supported Application Context
2.5.4.31 Member
2.5.4.32 Owner
2.5.4.33 Role Occupant
2.5.4.34 See Also
2.5.4.35 User Password
2.5.4.36 User Certificate
2.5.4.37 CA Certificate
2.5.4.38 Authority Revocation List
2.5.4.39 Certificate Revocation List
2.5.4.40 Cross Certificate Pair
2.5.4.41 Name
2.5.4.42 G
2.5.4.43 I
2.5.4.44 Generation Qualifier
2.5.4.45 Unique Identifier
2.5.4.46 dnQualifier
2.5.4.47 Enhanced Search Guide
2.5.4.48 Protocol Information
2.5.4.49 Distinguished Name
2.5.4.50 Unique Member
2.5.4.51 House Identifier
2.5.4.52 Supported Algorithms
2.5.4.53 Delta Revocation List
2.5.4.54 dmdName
2.5.4.55 clearance
2.5.4.56 defaultDirQop
2.5.4.57 attributeIntegrityInfo
2.5.4.58 Cross Certificate Pair
2.5.4.59 attributeCertificateRevocationList
2.5.4.60 confKeyInfo
2.5.4.61 aACertificate
2.5.4.62 attributeDescriptorCertificate
2.5.4.63 attributeAuthorityRevocationList
2.5.4.64 familyInformation
2.5.4.65 pseudonym
2.5.4.66 communicationsService
2.5.4.67 communicationsNetwork
2.5.4.68 certificationPracticeStmt
2.5.4.69 certificatePolicy
2.5.4.70 pkiPath
2.5.4.71 privPolicy
2.5.4.72 role
2.5.4.73 delegationPath
0.9.2342.19200300.100.1.1 userID
0.9.2342.19200300.100.1.25 DC
1.2.840.113549.1.9.1 E
1.2.840.113549.1.9.2 Unstructured Name
1.2.840.113549.1.9.3 Content Type
1.2.840.113549.1.9.4 Message Digest
1.2.840.113549.1.9.5 Signing Time
1.2.840.113549.1.9.6 Counter Sign
1.2.840.113549.1.9.7 Challenge Password
1.2.840.113549.1.9.8 Unstructured Address
1.2.840.113549.1.9.14 Certificate Extensions
1.2.840.113549.1.9.15 SMIME Capabilities
1.2.840.113549.1.9.20 Friendly Name /for PKCS #12/
1.2.840.113549.1.9.21 Local Key ID /for PKCS #12
1.2.840.113549.1.9.22 Certificate Types /for PKCS #12/
1.3.6.1.5.5.7.1.1 Authority Information Access
1.3.6.1.5.5.7.1.11 Subject Information Access
2.5.29.1 Authority Key Identifier
2.5.29.2 Key Attributes
2.5.29.3 Certificate Policies
2.5.29.4 Key Usage Restriction
2.5.29.5 Policy Mappings
2.5.29.6 Subtrees Constraint
2.5.29.7 Subject Alternative Name
2.5.29.8 Issuer Alternative Name
2.5.29.9 Subject Directory Attributes
2.5.29.10 Basic Constraints
2.5.29.11 Name Constraints
2.5.29.12 Policy Constraints
2.5.29.13 Basic Constraints
2.5.29.14 Subject Key Identifier
2.5.29.15 Key Usage
2.5.29.16 Private Key Usage Period
2.5.29.17 Subject Alternative Name
2.5.29.18 Issuer Alternative Name
2.5.29.19 Basic Constraints
2.5.29.20 CRL Number
2.5.29.21 CRL Reason Code
2.5.29.22 Expiration Date
2.5.29.23 Instruction Code
2.5.29.24 Invalidity Date
2.5.29.25 CRL Distribution Points
2.5.29.26 Issuing Distribution Point
2.5.29.27 Delta CRL Indicator
2.5.29.28 Issuing Distribution Point
2.5.29.29 Certificate Issuer
2.5.29.30 Name Constraints
2.5.29.31 CRL Distribution Points
2.5.29.32 Certificate Policies
2.5.29.33 Policy Mappings
2.5.29.34 Policy Constraints
2.5.29.35 Authority Key Identifier
2.5.29.36 Policy Constraints
2.5.29.37 Enhanced Key Usage
2.5.29.46 Freshest CRL
2.5.29.54 Inhibit Any Policy
1.3.6.1.5.5.7.2.1 CPS
1.3.6.1.5.5.7.2.2 User Notice
1.3.6.1.5.5.7.3.1 Server Authentication
1.3.6.1.5.5.7.3.2 Client Authentication
1.3.6.1.5.5.7.3.3 Code Signing
1.3.6.1.5.5.7.3.4 Secure Email
1.3.6.1.5.5.7.3.5 IP security end system
1.3.6.1.5.5.7.3.6 IP security tunnel termination
1.3.6.1.5.5.7.3.7 IP security user
1.3.6.1.5.5.7.3.8 Time Stamping
1.3.6.1.5.5.7.3.9 OCSP Signing
1.3.6.1.5.5.7.48.1 On-line Certificate Status Protocol
1.3.6.1.5.5.7.48.2 Certification Authority Issuer
2.5.29.32.0 All issuance policies
2.5.29.37.0 Any Purpose
1.2.840.10040.4.1 DSA
1.2.840.10040.4.3 sha1DSA
1.2.840.10045.2.1 ECC
1.2.840.10045.4.1 sha1ECDSA
1.2.840.10045.4.3.1 ecdsaWithSHA224
1.2.840.10045.4.3.2 sha256ECDSA
1.2.840.10045.4.3.3 sha384ECDSA
1.2.840.10045.4.3.4 sha512ECDSA
1.2.840.113549.1.1.1 RSA
1.2.840.113549.1.1.2 md2RSA
1.2.840.113549.1.1.3 md4RSA
1.2.840.113549.1.1.4 md5RSA
1.2.840.113549.1.1.5 sha1RSA
1.2.840.113549.1.1.6 RSA OAEP Encryption SET
1.2.840.113549.1.1.7 RSAES_OAEP
1.2.840.113549.1.1.8 mgf1
1.2.840.113549.1.1.9 rsaOAEP-pSpecified
1.2.840.113549.1.1.10 RSASSA-PSS
1.2.840.113549.1.1.11 sha256RSA
1.2.840.113549.1.1.12 sha384RSA
1.2.840.113549.1.1.13 sha512RSA
1.2.840.113549.1.1.14 sha224WithRSAEncryption
1.2.840.113549.2.2 md2
1.2.840.113549.2.4 md4
1.2.840.113549.2.5 md5
1.3.14.3.2.26 sha1
2.16.840.1.101.3.4.2.1 sha256
2.16.840.1.101.3.4.2.2 sha384
2.16.840.1.101.3.4.2.3 sha512
2.16.840.1.101.3.4.2.4 sha224
2.16.840.1.101.3.4.3.1 dsaWithSha224
2.16.840.1.101.3.4.3.2 dsaWithSha256
1.2.840.113549.1.5.12 PKCS5_PBKDF2
1.2.840.113549.1.5.13 PKCS5_PBES2
1.2.840.113549.1.12.1.1 PBE With SHA And 128 Bit RC4
1.2.840.113549.1.12.1.2 PBE With SHA And 40 Bit RC4
1.2.840.113549.1.12.1.3 PBE With SHA And 3-Key TripleDES-CBC
1.2.840.113549.1.12.1.4 PBE With SHA And 2-Key TripleDES-CBC
1.2.840.113549.1.12.1.5 PBE With SHA And 128 Bit RC2-CBC
1.2.840.113549.1.12.1.6 PBE With SHA And 40 Bit RC2-CBC
1.2.840.113549.1.7.1 PKCS 7 Data
1.2.840.113549.1.7.2 PKCS 7 Signed
1.2.840.113549.1.7.3 PKCS 7 Enveloped
1.2.840.113549.1.7.4 PKCS 7 Signed Enveloped
1.2.840.113549.1.7.5 PKCS 7 Digested
1.2.840.113549.1.7.6 PKCS 7 Encrypted
1.2.840.113549.1.7.7 PKCS7 Data With Attributes
1.2.840.113549.1.7.8 PKCS7 Encrypted Private Key Info
1.2.840.113549.1.12.10.1.1 pkcs-12 Key Bag
1.2.840.113549.1.12.10.1.2 pkcs-12 Pkcs-8 Shrouded Key Bag
1.2.840.113549.1.12.10.1.3 pkcs-12 Certificate Bag
1.2.840.113549.1.12.10.1.4 pkcs-12 Crl Bag
1.2.840.113549.1.12.10.1.5 pkcs-12 Secret Bag
1.2.840.113549.1.12.10.1.6 pkcs-12 Safe Contents Bag
"""

MORE = """
1.3.6.1.5.5.7.1.7 IP Address Blocks
1.3.6.1.5.5.7.1.8 Autonomous System Identifiers
1.3.6.1.5.5.7.1.14 Proxy Certificate Information
1.3.6.1.5.5.7.2.3 Text Notice
1.3.6.1.5.5.7.3.10 Data Validation and Certification Server
1.3.6.1.5.5.7.3.13 EAP over PPP
1.3.6.1.5.5.7.3.14 EAP over LAN
1.3.6.1.5.5.7.3.15 SCVP Server
1.3.6.1.5.5.7.3.16 SCVP Client
1.3.6.1.5.5.7.3.18 CAPWAP Access Controller
1.3.6.1.5.5.7.3.19 CAPWAP Wireless Termination Point
1.3.6.1.5.5.7.3.20 SIP Domain
1.3.6.1.5.5.7.3.21 Secure Shell Client
1.3.6.1.5.5.7.3.22 Secure Shell Server
1.3.6.1.5.5.7.21.0 Proxy Policy Any Language
1.3.6.1.5.5.7.21.1 Proxy Policy Inherit All
1.3.6.1.5.5.7.21.2 Proxy Policy Independent
1.3.6.1.4.1.311.10.3.2 Microsoft Time Stamping
1.3.6.1.4.1.311.10.3.5 Windows Hardware Driver Verification
1.3.6.1.4.1.311.10.3.6 Windows System Component Verification
1.3.6.1.4.1.311.10.3.7 OEM Windows System Component Verification
1.3.6.1.4.1.311.10.3.8 Embedded Windows System Component Verification
1.3.6.1.4.1.311.10.3.9 Root List Signer
1.3.6.1.4.1.311.10.3.10 Qualified Subordination
1.3.6.1.4.1.311.10.3.11 Key Recovery
1.3.6.1.4.1.311.10.3.13 Lifetime Signing
1.3.6.1.4.1.311.17.1 Key Provider Name /for PKCS #12/
1.3.6.1.4.1.311.17.2 Local Machine Keyset
1.3.6.1.4.1.311.20.2.1 Certificate Request Agent
1.3.6.1.4.1.311.21.5 Private Key Archival
1.3.6.1.4.1.311.21.6 Key Recovery Agent
0.9.2342.19200300.100.1.2 textEncodedORAddress
0.9.2342.19200300.100.1.3 mail
0.9.2342.19200300.100.1.4 info
0.9.2342.19200300.100.1.5 favouriteDrink
0.9.2342.19200300.100.1.6 roomNumber
0.9.2342.19200300.100.1.7 photo
0.9.2342.19200300.100.1.8 userClass
0.9.2342.19200300.100.1.9 host
0.9.2342.19200300.100.1.10 manager
0.9.2342.19200300.100.1.11 documentIdentifier
0.9.2342.19200300.100.1.12 documentTitle
0.9.2342.19200300.100.1.13 documentVersion
0.9.2342.19200300.100.1.14 documentAuthor
0.9.2342.19200300.100.1.15 documentLocation
0.9.2342.19200300.100.1.20 homeTelephoneNumber
0.9.2342.19200300.100.1.21 secretary
0.9.2342.19200300.100.1.22 otherMailbox
0.9.2342.19200300.100.1.26 aRecord
0.9.2342.19200300.100.1.27 mDRecord
0.9.2342.19200300.100.1.28 mXRecord
0.9.2342.19200300.100.1.29 nSRecord
0.9.2342.19200300.100.1.30 sOARecord
0.9.2342.19200300.100.1.31 cNAMERecord
0.9.2342.19200300.100.1.37 associatedDomain
0.9.2342.19200300.100.1.38 associatedName
0.9.2342.19200300.100.1.39 homePostalAddress
0.9.2342.19200300.100.1.40 personalTitle
0.9.2342.19200300.100.1.41 mobileTelephoneNumber
0.9.2342.19200300.100.1.42 pagerTelephoneNumber
0.9.2342.19200300.100.1.43 friendlyCountryName
0.9.2342.19200300.100.1.44 uniqueIdentifier
0.9.2342.19200300.100.1.45 organizationalStatus
0.9.2342.19200300.100.1.46 janetMailbox
0.9.2342.19200300.100.1.47 mailPreferenceOption
0.9.2342.19200300.100.1.48 buildingName
0.9.2342.19200300.100.1.49 dSAQuality
0.9.2342.19200300.100.1.50 singleLevelQuality
0.9.2342.19200300.100.1.51 subtreeMinimumQuality
0.9.2342.19200300.100.1.52 subtreeMaximumQuality
0.9.2342.19200300.100.1.53 personalSignature
0.9.2342.19200300.100.1.54 dITRedirect
0.9.2342.19200300.100.1.55 audio
0.9.2342.19200300.100.1.56 documentPublisher
0.9.2342.19200300.100.4.3 pilotObject
0.9.2342.19200300.100.4.4 pilotPerson
0.9.2342.19200300.100.4.5 account
0.9.2342.19200300.100.4.6 document
0.9.2342.19200300.100.4.7 room
0.9.2342.19200300.100.4.9 documentSeries
0.9.2342.19200300.100.4.13 domain
0.9.2342.19200300.100.4.14 rFC822localPart
0.9.2342.19200300.100.4.15 dNSDomain
0.9.2342.19200300.100.4.17 domainRelatedObject
0.9.2342.19200300.100.4.18 friendlyCountry
0.9.2342.19200300.100.4.19 simpleSecurityObject
0.9.2342.19200300.100.4.20 pilotOrganization
0.9.2342.19200300.100.4.21 pilotDSA
0.9.2342.19200300.100.4.22 qualityLabelledData
1.0.10118.3.0.49 ripemd160
1.0.10118.3.0.50 ripemd128
1.0.10118.3.0.55 whirlpool
1.2.840.10040.2.1 holdinstruction-none
1.2.840.10040.2.2 holdinstruction-callissuer
1.2.840.10040.2.3 holdinstruction-reject
1.2.840.10045.1.1 prime-field
1.2.840.10045.1.2 characteristic-two-field
1.2.840.10045.1.2.3.1 gnBasis
1.2.840.10045.1.2.3.2 tpBasis
1.2.840.10045.1.2.3.3 ppBasis
1.2.840.10045.3.0.1 c2pnb163v1
1.2.840.10045.3.0.2 c2pnb163v2
1.2.840.10045.3.0.3 c2pnb163v3
1.2.840.10045.3.0.4 c2pnb176w1
1.2.840.10045.3.0.5 c2tnb191v1
1.2.840.10045.3.0.6 c2tnb191v2
1.2.840.10045.3.0.7 c2tnb191v3
1.2.840.10045.3.0.10 c2pnb208w1
1.2.840.10045.3.0.11 c2tnb239v1
1.2.840.10045.3.0.12 c2tnb239v2
1.2.840.10045.3.0.13 c2tnb239v3
1.2.840.10045.3.0.16 c2pnb272w1
1.2.840.10045.3.0.17 c2pnb304w1
1.2.840.10045.3.0.18 c2tnb359v1
1.2.840.10045.3.0.19 c2pnb368w1
1.2.840.10045.3.0.20 c2tnb431r1
1.2.840.10045.3.1.1 prime192v1
1.2.840.10045.3.1.2 prime192v2
1.2.840.10045.3.1.2 prime192v2
1.2.840.10045.3.1.3 prime192v3
1.2.840.10045.3.1.3 prime192v3
1.2.840.10045.3.1.4 prime239v1
1.2.840.10045.3.1.4 prime239v1
1.2.840.10045.3.1.5 prime239v2
1.2.840.10045.3.1.5 prime239v2
1.2.840.10045.3.1.6 prime239v3
1.2.840.10045.3.1.6 prime239v3
1.2.840.10045.3.1.7 prime256v1
1.2.840.10045.4.2 ecdsaWithRecommended
1.2.840.10045.4.3 ecdsaWithSpecified
1.2.840.10046.2.1 dhPublicNumber
1.2.840.113533.7.66.10 cast5CBC
1.2.840.113533.7.66.13 passwordBasedMac
1.2.840.113533.7.66.30 dhBasedMac
1.2.840.113549.1.1.15 sha512-224WithRSAEncryption
1.2.840.113549.1.1.16 sha512-256WithRSAEncryption
1.2.840.113549.1.3.1 dhKeyAgreement
1.2.840.113549.1.5.1 pbeWithMD2AndDES-CBC
1.2.840.113549.1.5.3 pbeWithMD5AndDES-CBC
1.2.840.113549.1.5.4 pbeWithMD2AndRC2-CBC
1.2.840.113549.1.5.6 pbeWithMD5AndRC2-CBC
1.2.840.113549.1.5.10 pbeWithSHA1AndDES-CBC
1.2.840.113549.1.5.11 pbeWithSHA1AndRC2-CBC
1.2.840.113549.1.5.14 PKCS5_PBMAC1
1.2.840.113549.1.9.9 Extended Certificate Attributes
1.2.840.113549.1.9.10 Issuer And Serial Number
1.2.840.113549.1.9.11 Password Check
1.2.840.113549.1.9.12 Public Key
1.2.840.113549.1.9.13 Signing Description
1.2.840.113549.1.9.16.1.1 id-ct-receipt
1.2.840.113549.1.9.16.1.2 id-ct-authData
1.2.840.113549.1.9.16.1.4 id-ct-TSTInfo
1.2.840.113549.1.9.16.1.9 id-ct-compressedData
1.2.840.113549.1.9.16.1.23 id-ct-authEnvelopedData
1.2.840.113549.1.9.16.2.1 id-aa-receiptRequest
1.2.840.113549.1.9.16.2.2 id-aa-securityLabel
1.2.840.113549.1.9.16.2.3 id-aa-mlExpandHistory
1.2.840.113549.1.9.16.2.4 id-aa-contentHint
1.2.840.113549.1.9.16.2.5 id-aa-msgSigDigest
1.2.840.113549.1.9.16.2.7 id-aa-contentIdentifier
1.2.840.113549.1.9.16.2.10 id-aa-contentReference
1.2.840.113549.1.9.16.2.11 id-aa-encrypKeyPref
1.2.840.113549.1.9.16.2.12 id-aa-signingCertificate
1.2.840.113549.1.9.16.2.14 id-aa-timeStampToken
1.2.840.113549.1.9.16.2.47 id-aa-signingCertificateV2
1.2.840.113549.1.9.16.3.5 id-alg-ESDH
1.2.840.113549.1.9.16.3.6 id-alg-CMS3DESwrap
1.2.840.113549.1.9.16.3.7 id-alg-CMSRC2wrap
1.2.840.113549.1.9.16.3.8 id-alg-zlibCompress
1.2.840.113549.1.9.16.3.9 id-alg-PWRI-KEK
1.2.840.113549.1.9.16.3.10 id-alg-SSDH
1.2.840.113549.1.9.16.3.18 id-alg-chacha20-poly1305
1.2.840.113549.1.9.16.3.17 id-alg-hss-lms-hashsig
1.2.840.113549.1.9.23.1 x509Crl
1.2.840.113549.1.9.22.1 x509Certificate
1.2.840.113549.1.9.22.2 sdsiCertificate
1.2.840.113549.1.9.25.1 pkcs15Token
1.2.840.113549.1.9.25.3 randomNonce
1.2.840.113549.1.9.25.4 sequenceNumber
1.2.840.113549.1.9.52 cmsAlgorithmProtection
1.2.840.113549.2.6 hmacWithMD5
1.2.840.113549.2.7 hmacWithSHA1
1.2.840.113549.2.8 hmacWithSHA224
1.2.840.113549.2.9 hmacWithSHA256
1.2.840.113549.2.10 hmacWithSHA384
1.2.840.113549.2.11 hmacWithSHA512
1.2.840.113549.2.12 hmacWithSHA512-224
1.2.840.113549.2.13 hmacWithSHA512-256
1.2.840.113549.3.2 rc2CBC
1.2.840.113549.3.4 rc4
1.2.840.113549.3.7 des-ede3-cbc
1.2.840.113549.3.9 rc5-CBC-PAD
1.3.6.1.4.1.311.2.1.4 SPC_INDIRECT_DATA_OBJID
1.3.6.1.4.1.311.2.1.10 SPC_SP_AGENCY_INFO_OBJID
1.3.6.1.4.1.311.2.1.11 SPC_STATEMENT_TYPE_OBJID
1.3.6.1.4.1.311.2.1.12 SPC_SP_OPUS_INFO_OBJID
1.3.6.1.4.1.311.2.1.14 SPC_CERT_EXTENSIONS_OBJID
1.3.6.1.4.1.311.2.1.15 SPC_PE_IMAGE_DATA_OBJID
1.3.6.1.4.1.311.2.1.21 SPC_INDIVIDUAL_SP_KEY_PURPOSE_OBJID
1.3.6.1.4.1.311.2.1.22 SPC_COMMERCIAL_SP_KEY_PURPOSE_OBJID
1.3.6.1.4.1.311.10.3.1 Certificate Trust List Signing
1.3.6.1.4.1.311.10.3.3 Microsoft Server Gated Crypto
1.3.6.1.4.1.311.10.3.4 Encrypting File System
1.3.6.1.4.1.311.10.3.4.1 File Recovery
1.3.6.1.4.1.311.10.3.12 Document Signing
1.3.6.1.4.1.311.20.2 Certificate Template Name
1.3.6.1.4.1.311.20.2.2 Smart Card Logon
1.3.6.1.4.1.311.20.2.3 Universal Principal Name
1.3.6.1.4.1.311.21.1 CA Version
1.3.6.1.4.1.311.21.2 Previous CA Certificate Hash
1.3.6.1.4.1.311.21.7 Certificate Template Information
1.3.6.1.4.1.311.21.10 Application Policies
1.3.6.1.4.1.311.60.2.1.1 jurisdictionOfIncorporationLocalityName
1.3.6.1.4.1.311.60.2.1.2 jurisdictionOfIncorporationStateOrProvinceName
1.3.6.1.4.1.311.60.2.1.3 jurisdictionOfIncorporationCountryName
1.3.6.1.5.5.7.1.2 Biometric Info
1.3.6.1.5.5.7.1.3 Qualified Certificate Statements
1.3.6.1.5.5.7.1.12 Logotype
1.3.6.1.5.5.7.1.24 TLS Feature
1.3.6.1.5.5.7.3.17 IP security IKE intermediate
1.3.6.1.5.5.7.4.1 id-it-caProtEncCert
1.3.6.1.5.5.7.4.2 id-it-signKeyPairTypes
1.3.6.1.5.5.7.4.3 id-it-encKeyPairTypes
1.3.6.1.5.5.7.4.4 id-it-preferredSymmAlg
1.3.6.1.5.5.7.4.5 id-it-caKeyUpdateInfo
1.3.6.1.5.5.7.4.6 id-it-currentCRL
1.3.6.1.5.5.7.5.1.1 id-regCtrl-regToken
1.3.6.1.5.5.7.5.1.2 id-regCtrl-authenticator
1.3.6.1.5.5.7.5.1.3 id-regCtrl-pkiPublicationInfo
1.3.6.1.5.5.7.5.1.4 id-regCtrl-pkiArchiveOptions
1.3.6.1.5.5.7.5.1.5 id-regCtrl-oldCertID
1.3.6.1.5.5.7.5.1.6 id-regCtrl-protocolEncrKey
1.3.6.1.5.5.7.5.2.1 id-regInfo-utf8Pairs
1.3.6.1.5.5.7.5.2.2 id-regInfo-certReq
1.3.6.1.5.5.7.6.2 id-alg-noSignature
1.3.6.1.5.5.7.8.3 id-on-permanentIdentifier
1.3.6.1.5.5.7.8.4 id-on-hardwareModuleName
1.3.6.1.5.5.7.8.9 id-on-SmtpUTF8Mailbox
1.3.6.1.5.5.7.9.1 dateOfBirth
1.3.6.1.5.5.7.9.2 placeOfBirth
1.3.6.1.5.5.7.9.3 gender
1.3.6.1.5.5.7.9.4 countryOfCitizenship
1.3.6.1.5.5.7.9.5 countryOfResidence
1.3.6.1.5.5.7.10.1 id-aca-authenticationInfo
1.3.6.1.5.5.7.10.2 id-aca-accessIdentity
1.3.6.1.5.5.7.10.3 id-aca-chargingIdentity
1.3.6.1.5.5.7.10.4 id-aca-group
1.3.6.1.5.5.7.11.1 id-qcs-pkixQCSyntax-v1
1.3.6.1.5.5.7.11.2 id-qcs-pkixQCSyntax-v2
1.3.6.1.5.5.7.48.1.1 Basic OCSP Response
1.3.6.1.5.5.7.48.1.2 OCSP Nonce
1.3.6.1.5.5.7.48.1.3 OCSP CRL Reference
1.3.6.1.5.5.7.48.1.4 OCSP Response Type
1.3.6.1.5.5.7.48.1.5 OCSP No Revocation Checking
1.3.6.1.5.5.7.48.1.6 OCSP Archive Cutoff
1.3.6.1.5.5.7.48.1.7 OCSP Service Locator
1.3.6.1.5.5.7.48.1.9 OCSP Extended Revoke
1.3.6.1.5.5.7.48.3 Time Stamping Authority
1.3.6.1.5.5.7.48.5 CA Repository
1.3.6.1.5.5.8.1.1 hmac-md5
1.3.6.1.5.5.8.1.2 hmac-sha1
1.3.14.3.2.2 md4WithRSA
1.3.14.3.2.3 md5WithRSA
1.3.14.3.2.4 md4WithRSAEncryption
1.3.14.3.2.6 desECB
1.3.14.3.2.7 desCBC
1.3.14.3.2.8 desOFB
1.3.14.3.2.9 desCFB
1.3.14.3.2.10 desMAC
1.3.14.3.2.11 rsaSignature
1.3.14.3.2.12 dsa
1.3.14.3.2.13 dsaWithSHA
1.3.14.3.2.14 mdc2WithRSASignature
1.3.14.3.2.15 shaWithRSASignature
1.3.14.3.2.16 dhWithCommonModulus
1.3.14.3.2.17 desEDE
1.3.14.3.2.18 sha
1.3.14.3.2.19 mdc2
1.3.14.3.2.20 dsaCommon
1.3.14.3.2.21 dsaCommonWithSHA
1.3.14.3.2.22 rsaKeyTransport
1.3.14.3.2.23 keyed-hash-seal
1.3.14.3.2.24 md2WithRSASignature
1.3.14.3.2.25 md5WithRSASignature
1.3.14.3.2.27 dsaWithSHA1
1.3.14.3.2.28 dsaCommonWithSHA1
1.3.14.3.2.29 sha1WithRSASignature
1.3.14.7.2.1.1 ElGamal
1.3.36.3.2.1 ripemd160-TeleTrusT
1.3.36.3.2.2 ripemd128-TeleTrusT
1.3.36.3.2.3 ripemd256-TeleTrusT
1.3.36.3.3.1.2 rsaSignatureWithripemd160
1.3.36.3.3.1.3 rsaSignatureWithripemd128
1.3.36.3.3.1.4 rsaSignatureWithripemd256
1.3.36.3.3.2.8.1.1.1 brainpoolP160r1
1.3.36.3.3.2.8.1.1.2 brainpoolP160t1
1.3.36.3.3.2.8.1.1.3 brainpoolP192r1
1.3.36.3.3.2.8.1.1.4 brainpoolP192t1
1.3.36.3.3.2.8.1.1.5 brainpoolP224r1
1.3.36.3.3.2.8.1.1.6 brainpoolP224t1
1.3.36.3.3.2.8.1.1.7 brainpoolP256r1
1.3.36.3.3.2.8.1.1.8 brainpoolP256t1
1.3.36.3.3.2.8.1.1.9 brainpoolP320r1
1.3.36.3.3.2.8.1.1.10 brainpoolP320t1
1.3.36.3.3.2.8.1.1.11 brainpoolP384r1
1.3.36.3.3.2.8.1.1.12 brainpoolP384t1
1.3.36.3.3.2.8.1.1.13 brainpoolP512r1
1.3.36.3.3.2.8.1.1.14 brainpoolP512t1
1.3.132.0.1 sect163k1
1.3.132.0.2 sect163r1
1.3.132.0.3 sect239k1
1.3.132.0.4 sect113r1
1.3.132.0.5 sect113r2
1.3.132.0.6 secp112r1
1.3.132.0.7 secp112r2
1.3.132.0.8 secp160r1
1.3.132.0.9 secp160k1
1.3.132.0.10 secp256k1
1.3.132.0.15 sect163r2
1.3.132.0.16 sect283k1
1.3.132.0.17 sect283r1
1.3.132.0.22 sect131r1
1.3.132.0.23 sect131r2
1.3.132.0.24 sect193r1
1.3.132.0.25 sect193r2
1.3.132.0.26 sect233k1
1.3.132.0.27 sect233r1
1.3.132.0.28 secp128r1
1.3.132.0.29 secp128r2
1.3.132.0.30 secp160r2
1.3.132.0.31 secp192k1
1.3.132.0.32 secp224k1
1.3.132.0.33 secp224r1
1.3.132.0.34 secp384r1
1.3.132.0.35 secp521r1
1.3.132.0.36 sect409k1
1.3.132.0.37 sect409r1
1.3.132.0.38 sect571k1
1.3.132.0.39 sect571r1
1.3.132.1.11.0 dhSinglePass-stdDH-sha224kdf-scheme
1.3.132.1.11.1 dhSinglePass-stdDH-sha256kdf-scheme
1.3.132.1.11.2 dhSinglePass-stdDH-sha384kdf-scheme
1.3.132.1.11.3 dhSinglePass-stdDH-sha512kdf-scheme
1.3.132.1.12 id-ecDH
1.3.132.1.13 id-ecMQV
1.3.133.16.840.63.0.2 dhSinglePass-stdDH-sha1kdf-scheme
1.3.133.16.840.63.0.3 dhSinglePass-cofactorDH-sha1kdf-scheme
1.3.133.16.840.63.0.16 mqvSinglePass-sha1kdf-scheme
2.5.4.97 organizationIdentifier
2.5.6.0 top
2.5.6.1 alias
2.5.6.2 country
2.5.6.3 locality
2.5.6.4 organization
2.5.6.5 organizationalUnit
2.5.6.6 person
2.5.6.7 organizationalPerson
2.5.6.8 organizationalRole
2.5.6.9 groupOfNames
2.5.6.10 residentialPerson
2.5.6.11 applicationProcess
2.5.6.12 applicationEntity
2.5.6.13 dSA
2.5.6.14 device
2.5.6.15 strongAuthenticationUser
2.5.6.16 certificationAuthority
2.5.6.17 groupOfUniqueNames
2.5.6.18 userSecurityInformation
2.5.6.19 cRLDistributionPoint
2.5.6.20 dmd
2.5.6.21 pkiUser
2.5.6.22 pkiCA
2.5.6.23 deltaCRL
2.5.8.1.1 rsa
2.5.29.38 Authority Attribute Identifier
2.5.29.39 Role Spec Certificate Identifier
2.5.29.40 CRL Stream Identifier
2.5.29.41 Basic Att Constraints
2.5.29.42 Delegated Name Constraints
2.5.29.44 CRL Scope
2.5.29.45 Status Referrals
2.5.29.47 Ordered List
2.5.29.48 Attribute Descriptor
2.5.29.50 SOA Identifier
2.5.29.51 Base Update Time
2.5.29.52 Acceptable Cert Policies
2.5.29.53 Delta Info
2.5.29.55 Target Information
2.5.29.56 No Revocation Available
2.5.29.57 Acceptable Privilege Policies
2.16.840.1.101.3.4.1.1 aes128-ECB
2.16.840.1.101.3.4.1.2 aes128-CBC
2.16.840.1.101.3.4.1.3 aes128-OFB
2.16.840.1.101.3.4.1.4 aes128-CFB
2.16.840.1.101.3.4.1.5 aes128-wrap
2.16.840.1.101.3.4.1.6 aes128-GCM
2.16.840.1.101.3.4.1.7 aes128-CCM
2.16.840.1.101.3.4.1.8 aes128-wrap-pad
2.16.840.1.101.3.4.1.21 aes192-ECB
2.16.840.1.101.3.4.1.22 aes192-CBC
2.16.840.1.101.3.4.1.23 aes192-OFB
2.16.840.1.101.3.4.1.24 aes192-CFB
2.16.840.1.101.3.4.1.25 aes192-wrap
2.16.840.1.101.3.4.1.26 aes192-GCM
2.16.840.1.101.3.4.1.27 aes192-CCM
2.16.840.1.101.3.4.1.28 aes192-wrap-pad
2.16.840.1.101.3.4.1.41 aes256-ECB
2.16.840.1.101.3.4.1.42 aes256-CBC
2.16.840.1.101.3.4.1.43 aes256-OFB
2.16.840.1.101.3.4.1.44 aes256-CFB
2.16.840.1.101.3.4.1.45 aes256-wrap
2.16.840.1.101.3.4.1.46 aes256-GCM
2.16.840.1.101.3.4.1.47 aes256-CCM
2.16.840.1.101.3.4.1.48 aes256-wrap-pad
2.16.840.1.101.3.4.2.5 sha512-224
2.16.840.1.101.3.4.2.6 sha512-256
2.16.840.1.101.3.4.2.7 sha3-224
2.16.840.1.101.3.4.2.8 sha3-256
2.16.840.1.101.3.4.2.9 sha3-384
2.16.840.1.101.3.4.2.10 sha3-512
2.16.840.1.101.3.4.2.11 shake128
2.16.840.1.101.3.4.2.12 shake256
2.16.840.1.101.3.4.2.13 hmacWithSHA3-224
2.16.840.1.101.3.4.2.14 hmacWithSHA3-256
2.16.840.1.101.3.4.2.15 hmacWithSHA3-384
2.16.840.1.101.3.4.2.16 hmacWithSHA3-512
2.16.840.1.101.3.4.3.3 dsaWithSha384
2.16.840.1.101.3.4.3.4 dsaWithSha512
2.16.840.1.101.3.4.3.5 dsaWithSha3-224
2.16.840.1.101.3.4.3.6 dsaWithSha3-256
2.16.840.1.101.3.4.3.7 dsaWithSha3-384
2.16.840.1.101.3.4.3.8 dsaWithSha3-512
2.16.840.1.101.3.4.3.9 ecdsaWithSha3-224
2.16.840.1.101.3.4.3.10 ecdsaWithSha3-256
2.16.840.1.101.3.4.3.11 ecdsaWithSha3-384
2.16.840.1.101.3.4.3.12 ecdsaWithSha3-512
2.16.840.1.101.3.4.3.13 rsaWithSha3-224
2.16.840.1.101.3.4.3.14 rsaWithSha3-256
2.16.840.1.101.3.4.3.15 rsaWithSha3-384
2.16.840.1.101.3.4.3.16 rsaWithSha3-512
2.16.840.1.113730.1.1 Netscape Cert Type
2.16.840.1.113730.1.2 Netscape Base URL
2.16.840.1.113730.1.3 Netscape Revocation URL
2.16.840.1.113730.1.4 Netscape CA Revocation URL
2.16.840.1.113730.1.7 Netscape Cert Renewal URL
2.16.840.1.113730.1.8 Netscape CA Policy URL
2.16.840.1.113730.1.12 Netscape SSL Server Name
2.16.840.1.113730.1.13 Netscape Comment
2.16.840.1.113730.2.5 Netscape Cert Sequence
2.16.840.1.113730.4.1 Netscape Server Gated Crypto
2.23.42.0 contentType
2.23.42.1 msgExt
2.23.42.2 field
2.23.42.3 attribute
2.23.42.5 policy
2.23.42.7 certExt
2.23.42.8 brand
2.23.43.1.4.1 wap-wsg-idm-ecid-wtls1
2.23.43.1.4.3 wap-wsg-idm-ecid-wtls3
2.23.43.1.4.4 wap-wsg-idm-ecid-wtls4
2.23.43.1.4.5 wap-wsg-idm-ecid-wtls5
2.23.43.1.4.6 wap-wsg-idm-ecid-wtls6
2.23.43.1.4.7 wap-wsg-idm-ecid-wtls7
2.23.43.1.4.8 wap-wsg-idm-ecid-wtls8
2.23.43.1.4.9 wap-wsg-idm-ecid-wtls9
2.23.43.1.4.9 wap-wsg-idm-ecid-wtls9
2.23.43.1.4.10 wap-wsg-idm-ecid-wtls10
2.23.43.1.4.11 wap-wsg-idm-ecid-wtls11
2.23.43.1.4.12 wap-wsg-idm-ecid-wtls12
2.23.140.1.1 CA/Browser Forum EV Guidelines
2.23.140.1.2.1 CA/Browser Forum Domain Validated
2.23.140.1.2.2 CA/Browser Forum Organization Validated
2.23.140.1.2.3 CA/Browser Forum Individual Validated
2.23.140.1.3 CA/Browser Forum EV Code Signing
1.3.6.1.5.5.7.48.1.8 OCSP Preferred Signature Algorithms
0.4.0.1862.1.1 etsi-qcs-QcCompliance
0.4.0.1862.1.2 etsi-qcs-QcLimitValue
0.4.0.1862.1.3 etsi-qcs-QcRetentionPeriod
0.4.0.1862.1.4 etsi-qcs-QcSSCD
0.4.0.1862.1.5 etsi-qcs-QcPDS
0.4.0.1862.1.6 etsi-qcs-QcType
0.9.2342.19200300.100.1.60 jpegPhoto
1.2.156.10197.1.104.1 sm4-ECB
1.2.156.10197.1.104.2 sm4-CBC
1.2.156.10197.1.301 sm2
1.2.156.10197.1.401 sm3
1.2.156.10197.1.501 sm2-with-SM3
1.2.392.200011.61.1.1.1.2 camellia128-CBC
1.2.392.200011.61.1.1.1.3 camellia192-CBC
1.2.392.200011.61.1.1.1.4 camellia256-CBC
1.2.840.113549.1.9.16.2.48 id-aa-ets-archiveTimestampV2
"""

# Further rows of the same arcs, each under the short name the OpenSSL object table
# (objects.txt) registers for it; an identifier without such a name is left out.
OPENSSL = """
0.9.2342.19200300 ucl
0.9.2342.19200300.100 pilot
0.9.2342.19200300.100.1 pilotAttributeType
0.9.2342.19200300.100.1.23 lastModifiedTime
0.9.2342.19200300.100.1.24 lastModifiedBy
0.9.2342.19200300.100.10 pilotGroups
0.9.2342.19200300.100.3 pilotAttributeSyntax
0.9.2342.19200300.100.3.4 iA5StringSyntax
0.9.2342.19200300.100.3.5 caseIgnoreIA5StringSyntax
0.9.2342.19200300.100.4 pilotObjectClass
1.2.156.10197 oscca
1.2.156.10197.1 sm-scheme
1.2.156.10197.1.104.3 SM4-OFB
1.2.156.10197.1.104.4 SM4-CFB
1.2.156.10197.1.104.5 SM4-CFB1
1.2.156.10197.1.104.6 SM4-CFB8
1.2.156.10197.1.104.7 SM4-CTR
1.2.156.10197.1.504 RSA-SM3
1.2.392.200011.61.1.1.3.2 id-camellia128-wrap
1.2.392.200011.61.1.1.3.3 id-camellia192-wrap
1.2.392.200011.61.1.1.3.4 id-camellia256-wrap
1.2.840.10040 X9-57
1.2.840.10040.4 X9cm
1.2.840.10045 ansi-X9-62
1.2.840.10045.1.2.3 id-characteristic-two-basis
1.2.840.10045.3.0.14 c2onb239v4
1.2.840.10045.3.0.15 c2onb239v5
1.2.840.10045.3.0.8 c2onb191v4
1.2.840.10045.3.0.9 c2onb191v5
1.2.840.113533.7.66.12 pbeWithMD5AndCast5CBC
1.2.840.113549 rsadsi
1.2.840.113549.1 pkcs
1.2.840.113549.1.1 pkcs1
1.2.840.113549.1.3 pkcs3
1.2.840.113549.1.5 pkcs5
1.2.840.113549.1.7 pkcs7
1.2.840.113549.1.9 pkcs9
1.2.840.113549.1.9.16 SMIME
1.2.840.113549.1.9.16.0 id-smime-mod
1.2.840.113549.1.9.16.0.1 id-smime-mod-cms
1.2.840.113549.1.9.16.0.2 id-smime-mod-ess
1.2.840.113549.1.9.16.0.3 id-smime-mod-oid
1.2.840.113549.1.9.16.0.4 id-smime-mod-msg-v3
1.2.840.113549.1.9.16.0.5 id-smime-mod-ets-eSignature-88
1.2.840.113549.1.9.16.0.6 id-smime-mod-ets-eSignature-97
1.2.840.113549.1.9.16.0.7 id-smime-mod-ets-eSigPolicy-88
1.2.840.113549.1.9.16.0.8 id-smime-mod-ets-eSigPolicy-97
1.2.840.113549.1.9.16.1 id-smime-ct
1.2.840.113549.1.9.16.1.19 id-smime-ct-contentCollection
1.2.840.113549.1.9.16.1.24 id-ct-routeOriginAuthz
1.2.840.113549.1.9.16.1.26 id-ct-rpkiManifest
1.2.840.113549.1.9.16.1.27 id-ct-asciiTextWithCRLF
1.2.840.113549.1.9.16.1.28 id-ct-xml
1.2.840.113549.1.9.16.1.3 id-smime-ct-publishCert
1.2.840.113549.1.9.16.1.35 id-ct-rpkiGhostbusters
1.2.840.113549.1.9.16.1.36 id-ct-resourceTaggedAttest
1.2.840.113549.1.9.16.1.47 id-ct-geofeedCSVwithCRLF
1.2.840.113549.1.9.16.1.48 id-ct-signedChecklist
1.2.840.113549.1.9.16.1.5 id-smime-ct-TDTInfo
1.2.840.113549.1.9.16.1.6 id-smime-ct-contentInfo
1.2.840.113549.1.9.16.1.7 id-smime-ct-DVCSRequestData
1.2.840.113549.1.9.16.1.8 id-smime-ct-DVCSResponseData
1.2.840.113549.1.9.16.2 id-smime-aa
1.2.840.113549.1.9.16.2.13 id-smime-aa-smimeEncryptCerts
1.2.840.113549.1.9.16.2.15 id-smime-aa-ets-sigPolicyId
1.2.840.113549.1.9.16.2.16 id-smime-aa-ets-commitmentType
1.2.840.113549.1.9.16.2.17 id-smime-aa-ets-signerLocation
1.2.840.113549.1.9.16.2.18 id-smime-aa-ets-signerAttr
1.2.840.113549.1.9.16.2.19 id-smime-aa-ets-otherSigCert
1.2.840.113549.1.9.16.2.20 id-smime-aa-ets-contentTimestamp
1.2.840.113549.1.9.16.2.21 id-smime-aa-ets-CertificateRefs
1.2.840.113549.1.9.16.2.22 id-smime-aa-ets-RevocationRefs
1.2.840.113549.1.9.16.2.23 id-smime-aa-ets-certValues
1.2.840.113549.1.9.16.2.24 id-smime-aa-ets-revocationValues
1.2.840.113549.1.9.16.2.25 id-smime-aa-ets-escTimeStamp
1.2.840.113549.1.9.16.2.26 id-smime-aa-ets-certCRLTimestamp
1.2.840.113549.1.9.16.2.27 id-smime-aa-ets-archiveTimeStamp
1.2.840.113549.1.9.16.2.28 id-smime-aa-signatureType
1.2.840.113549.1.9.16.2.29 id-smime-aa-dvcs-dvc
1.2.840.113549.1.9.16.2.6 id-smime-aa-encapContentType
1.2.840.113549.1.9.16.2.8 id-smime-aa-macValue
1.2.840.113549.1.9.16.2.9 id-smime-aa-equivalentLabels
1.2.840.113549.1.9.16.3 id-smime-alg
1.2.840.113549.1.9.16.3.1 id-smime-alg-ESDHwith3DES
1.2.840.113549.1.9.16.3.2 id-smime-alg-ESDHwithRC2
1.2.840.113549.1.9.16.3.3 id-smime-alg-3DESwrap
1.2.840.113549.1.9.16.3.4 id-smime-alg-RC2wrap
1.2.840.113549.1.9.16.4 id-smime-cd
1.2.840.113549.1.9.16.4.1 id-smime-cd-ldap
1.2.840.113549.1.9.16.5 id-smime-spq
1.2.840.113549.1.9.16.5.1 id-smime-spq-ets-sqt-uri
1.2.840.113549.1.9.16.5.2 id-smime-spq-ets-sqt-unotice
1.2.840.113549.1.9.16.6 id-smime-cti
1.2.840.113549.1.9.16.6.1 id-smime-cti-ets-proofOfOrigin
1.2.840.113549.1.9.16.6.2 id-smime-cti-ets-proofOfReceipt
1.2.840.113549.1.9.16.6.3 id-smime-cti-ets-proofOfDelivery
1.2.840.113549.1.9.16.6.4 id-smime-cti-ets-proofOfSender
1.2.840.113549.1.9.16.6.5 id-smime-cti-ets-proofOfApproval
1.2.840.113549.1.9.16.6.6 id-smime-cti-ets-proofOfCreation
1.2.840.113549.3.10 DES-CDMF
1.2.840.113549.3.8 RC5-CBC
1.3.101.1.4.1 SXNetID
1.3.132.1.14.0 dhSinglePass-cofactorDH-sha224kdf-scheme
1.3.132.1.14.1 dhSinglePass-cofactorDH-sha256kdf-scheme
1.3.132.1.14.2 dhSinglePass-cofactorDH-sha384kdf-scheme
1.3.132.1.14.3 dhSinglePass-cofactorDH-sha512kdf-scheme
1.3.14.3.2 algorithm
1.3.36.8.3.3 x509ExtAdmission
1.3.6.1.1 directory
1.3.6.1.2 mgmt
1.3.6.1.3 experimental
1.3.6.1.4 private
1.3.6.1.4.1 enterprises
1.3.6.1.4.1.11129.2.4.3 ct_precert_poison
1.3.6.1.4.1.11129.2.4.4 ct_precert_signer
1.3.6.1.4.1.11129.2.4.5 ct_cert_scts
1.3.6.1.4.1.11591.4.11 id-scrypt
1.3.6.1.4.1.1466.344 dcobject
1.3.6.1.4.1.1722.12.2.1 BLAKE2BMAC
1.3.6.1.4.1.1722.12.2.1.16 BLAKE2b512
1.3.6.1.4.1.1722.12.2.2 BLAKE2SMAC
1.3.6.1.4.1.1722.12.2.2.8 BLAKE2s256
1.3.6.1.4.1.188.7.1.1.2 IDEA-CBC
1.3.6.1.4.1.3029.1.2 BF-CBC
1.3.6.1.5 security
1.3.6.1.5.2.3 id-pkinit
1.3.6.1.5.2.3.4 pkInitClientAuth
1.3.6.1.5.2.3.5 pkInitKDC
1.3.6.1.5.5.7 PKIX
1.3.6.1.5.5.7.0 id-pkix-mod
1.3.6.1.5.5.7.0.1 id-pkix1-explicit-88
1.3.6.1.5.5.7.0.10 id-mod-qualified-cert-88
1.3.6.1.5.5.7.0.11 id-mod-qualified-cert-93
1.3.6.1.5.5.7.0.12 id-mod-attribute-cert
1.3.6.1.5.5.7.0.13 id-mod-timestamp-protocol
1.3.6.1.5.5.7.0.14 id-mod-ocsp
1.3.6.1.5.5.7.0.15 id-mod-dvcs
1.3.6.1.5.5.7.0.16 id-mod-cmp2000
1.3.6.1.5.5.7.0.2 id-pkix1-implicit-88
1.3.6.1.5.5.7.0.3 id-pkix1-explicit-93
1.3.6.1.5.5.7.0.4 id-pkix1-implicit-93
1.3.6.1.5.5.7.0.5 id-mod-crmf
1.3.6.1.5.5.7.0.6 id-mod-cmc
1.3.6.1.5.5.7.0.7 id-mod-kea-profile-88
1.3.6.1.5.5.7.0.8 id-mod-kea-profile-93
1.3.6.1.5.5.7.0.9 id-mod-cmp
1.3.6.1.5.5.7.1 id-pe
1.3.6.1.5.5.7.1.10 ac-proxying
1.3.6.1.5.5.7.1.28 sbgp-ipAddrBlockv2
1.3.6.1.5.5.7.1.29 sbgp-autonomousSysNumv2
1.3.6.1.5.5.7.1.4 ac-auditEntity
1.3.6.1.5.5.7.1.5 ac-targeting
1.3.6.1.5.5.7.1.6 aaControls
1.3.6.1.5.5.7.1.9 sbgp-routerIdentifier
1.3.6.1.5.5.7.10 id-aca
1.3.6.1.5.5.7.10.5 id-aca-role
1.3.6.1.5.5.7.10.6 id-aca-encAttrs
1.3.6.1.5.5.7.11 id-qcs
1.3.6.1.5.5.7.12 id-cct
1.3.6.1.5.5.7.12.1 id-cct-crs
1.3.6.1.5.5.7.12.2 id-cct-PKIData
1.3.6.1.5.5.7.12.3 id-cct-PKIResponse
1.3.6.1.5.5.7.14 id-cp
1.3.6.1.5.5.7.14.2 ipAddr-asNumber
1.3.6.1.5.5.7.14.3 ipAddr-asNumberv2
1.3.6.1.5.5.7.2 id-qt
1.3.6.1.5.5.7.21 id-ppl
1.3.6.1.5.5.7.3 id-kp
1.3.6.1.5.5.7.3.23 sendRouter
1.3.6.1.5.5.7.3.24 sendProxiedRouter
1.3.6.1.5.5.7.3.25 sendOwner
1.3.6.1.5.5.7.3.26 sendProxiedOwner
1.3.6.1.5.5.7.3.27 cmcCA
1.3.6.1.5.5.7.3.28 cmcRA
1.3.6.1.5.5.7.3.29 cmcArchive
1.3.6.1.5.5.7.3.30 id-kp-bgpsec-router
1.3.6.1.5.5.7.3.31 id-kp-BrandIndicatorforMessageIdentification
1.3.6.1.5.5.7.3.32 cmKGA
1.3.6.1.5.5.7.4 id-it
1.3.6.1.5.5.7.4.10 id-it-keyPairParamReq
1.3.6.1.5.5.7.4.11 id-it-keyPairParamRep
1.3.6.1.5.5.7.4.12 id-it-revPassphrase
1.3.6.1.5.5.7.4.13 id-it-implicitConfirm
1.3.6.1.5.5.7.4.14 id-it-confirmWaitTime
1.3.6.1.5.5.7.4.15 id-it-origPKIMessage
1.3.6.1.5.5.7.4.16 id-it-suppLangTags
1.3.6.1.5.5.7.4.17 id-it-caCerts
1.3.6.1.5.5.7.4.18 id-it-rootCaKeyUpdate
1.3.6.1.5.5.7.4.19 id-it-certReqTemplate
1.3.6.1.5.5.7.4.7 id-it-unsupportedOIDs
1.3.6.1.5.5.7.4.8 id-it-subscriptionRequest
1.3.6.1.5.5.7.4.9 id-it-subscriptionResponse
1.3.6.1.5.5.7.48 id-ad
1.3.6.1.5.5.7.48.1.10 path
1.3.6.1.5.5.7.48.1.11 trustRoot
1.3.6.1.5.5.7.48.10 rpkiManifest
1.3.6.1.5.5.7.48.11 signedObject
1.3.6.1.5.5.7.48.13 rpkiNotify
1.3.6.1.5.5.7.48.4 AD_DVCS
1.3.6.1.5.5.7.5 id-pkip
1.3.6.1.5.5.7.5.1 id-regCtrl
1.3.6.1.5.5.7.5.2 id-regInfo
1.3.6.1.5.5.7.6 id-alg
1.3.6.1.5.5.7.6.1 id-alg-des40
1.3.6.1.5.5.7.6.3 id-alg-dh-sig-hmac-sha1
1.3.6.1.5.5.7.6.4 id-alg-dh-pop
1.3.6.1.5.5.7.7 id-cmc
1.3.6.1.5.5.7.7.1 id-cmc-statusInfo
1.3.6.1.5.5.7.7.10 id-cmc-decryptedPOP
1.3.6.1.5.5.7.7.11 id-cmc-lraPOPWitness
1.3.6.1.5.5.7.7.15 id-cmc-getCert
1.3.6.1.5.5.7.7.16 id-cmc-getCRL
1.3.6.1.5.5.7.7.17 id-cmc-revokeRequest
1.3.6.1.5.5.7.7.18 id-cmc-regInfo
1.3.6.1.5.5.7.7.19 id-cmc-responseInfo
1.3.6.1.5.5.7.7.2 id-cmc-identification
1.3.6.1.5.5.7.7.21 id-cmc-queryPending
1.3.6.1.5.5.7.7.22 id-cmc-popLinkRandom
1.3.6.1.5.5.7.7.23 id-cmc-popLinkWitness
1.3.6.1.5.5.7.7.24 id-cmc-confirmCertAcceptance
1.3.6.1.5.5.7.7.3 id-cmc-identityProof
1.3.6.1.5.5.7.7.4 id-cmc-dataReturn
1.3.6.1.5.5.7.7.5 id-cmc-transactionId
1.3.6.1.5.5.7.7.6 id-cmc-senderNonce
1.3.6.1.5.5.7.7.7 id-cmc-recipientNonce
1.3.6.1.5.5.7.7.8 id-cmc-addExtensions
1.3.6.1.5.5.7.7.9 id-cmc-encryptedPOP
1.3.6.1.5.5.7.8 id-on
1.3.6.1.5.5.7.8.1 id-on-personalData
1.3.6.1.5.5.7.8.5 id-on-xmppAddr
1.3.6.1.5.5.7.8.7 id-on-dnsSRV
1.3.6.1.5.5.7.8.8 id-on-NAIRealm
1.3.6.1.5.5.7.9 id-pda
1.3.6.1.6 snmpv2
1.3.6.1.7.1 mime-mhs
1.3.6.1.7.1.1 mime-mhs-headings
1.3.6.1.7.1.1.1 id-hex-partial-message
1.3.6.1.7.1.1.2 id-hex-multipart-message
1.3.6.1.7.1.2 mime-mhs-bodies
2.16.840.1.101.3.4.2.19 KMAC128
2.16.840.1.101.3.4.2.20 KMAC256
2.16.840.1.113730 Netscape
2.16.840.1.113730.1 nsCertExt
2.16.840.1.113730.2 nsDataType
2.23.42 id-set
2.23.42.0.0 setct-PANData
2.23.42.0.1 setct-PANToken
2.23.42.0.10 setct-AuthRevResBaggage
2.23.42.0.11 setct-CapTokenSeq
2.23.42.0.12 setct-PInitResData
2.23.42.0.13 setct-PI-TBS
2.23.42.0.14 setct-PResData
2.23.42.0.16 setct-AuthReqTBS
2.23.42.0.17 setct-AuthResTBS
2.23.42.0.18 setct-AuthResTBSX
2.23.42.0.19 setct-AuthTokenTBS
2.23.42.0.2 setct-PANOnly
2.23.42.0.20 setct-CapTokenData
2.23.42.0.21 setct-CapTokenTBS
2.23.42.0.22 setct-AcqCardCodeMsg
2.23.42.0.23 setct-AuthRevReqTBS
2.23.42.0.24 setct-AuthRevResData
2.23.42.0.25 setct-AuthRevResTBS
2.23.42.0.26 setct-CapReqTBS
2.23.42.0.27 setct-CapReqTBSX
2.23.42.0.28 setct-CapResData
2.23.42.0.29 setct-CapRevReqTBS
2.23.42.0.3 setct-OIData
2.23.42.0.30 setct-CapRevReqTBSX
2.23.42.0.31 setct-CapRevResData
2.23.42.0.32 setct-CredReqTBS
2.23.42.0.33 setct-CredReqTBSX
2.23.42.0.34 setct-CredResData
2.23.42.0.35 setct-CredRevReqTBS
2.23.42.0.36 setct-CredRevReqTBSX
2.23.42.0.37 setct-CredRevResData
2.23.42.0.38 setct-PCertReqData
2.23.42.0.39 setct-PCertResTBS
2.23.42.0.4 setct-PI
2.23.42.0.40 setct-BatchAdminReqData
2.23.42.0.41 setct-BatchAdminResData
2.23.42.0.42 setct-CardCInitResTBS
2.23.42.0.43 setct-MeAqCInitResTBS
2.23.42.0.44 setct-RegFormResTBS
2.23.42.0.45 setct-CertReqData
2.23.42.0.46 setct-CertReqTBS
2.23.42.0.47 setct-CertResData
2.23.42.0.48 setct-CertInqReqTBS
2.23.42.0.49 setct-ErrorTBS
2.23.42.0.5 setct-PIData
2.23.42.0.50 setct-PIDualSignedTBE
2.23.42.0.51 setct-PIUnsignedTBE
2.23.42.0.52 setct-AuthReqTBE
2.23.42.0.53 setct-AuthResTBE
2.23.42.0.54 setct-AuthResTBEX
2.23.42.0.55 setct-AuthTokenTBE
2.23.42.0.56 setct-CapTokenTBE
2.23.42.0.57 setct-CapTokenTBEX
2.23.42.0.58 setct-AcqCardCodeMsgTBE
2.23.42.0.59 setct-AuthRevReqTBE
2.23.42.0.6 setct-PIDataUnsigned
2.23.42.0.60 setct-AuthRevResTBE
2.23.42.0.61 setct-AuthRevResTBEB
2.23.42.0.62 setct-CapReqTBE
2.23.42.0.63 setct-CapReqTBEX
2.23.42.0.64 setct-CapResTBE
2.23.42.0.65 setct-CapRevReqTBE
2.23.42.0.66 setct-CapRevReqTBEX
2.23.42.0.67 setct-CapRevResTBE
2.23.42.0.68 setct-CredReqTBE
2.23.42.0.69 setct-CredReqTBEX
2.23.42.0.7 setct-HODInput
2.23.42.0.70 setct-CredResTBE
2.23.42.0.71 setct-CredRevReqTBE
2.23.42.0.72 setct-CredRevReqTBEX
2.23.42.0.73 setct-CredRevResTBE
2.23.42.0.74 setct-BatchAdminReqTBE
2.23.42.0.75 setct-BatchAdminResTBE
2.23.42.0.76 setct-RegFormReqTBE
2.23.42.0.77 setct-CertReqTBE
2.23.42.0.78 setct-CertReqTBEX
2.23.42.0.79 setct-CertResTBE
2.23.42.0.8 setct-AuthResBaggage
2.23.42.0.80 setct-CRLNotificationTBS
2.23.42.0.81 setct-CRLNotificationResTBS
2.23.42.0.82 setct-BCIDistributionTBS
2.23.42.0.9 setct-AuthRevReqBaggage
2.23.42.1.1 setext-genCrypt
2.23.42.1.3 setext-miAuth
2.23.42.1.4 setext-pinSecure
2.23.42.1.5 setext-pinAny
2.23.42.1.7 setext-track2
2.23.42.1.8 setext-cv
2.23.42.3.0 setAttr-Cert
2.23.42.3.0.0 set-rootKeyThumb
2.23.42.3.0.1 set-addPolicy
2.23.42.3.1 setAttr-PGWYcap
2.23.42.3.2 setAttr-TokenType
2.23.42.3.2.1 setAttr-Token-EMV
2.23.42.3.2.2 setAttr-Token-B0Prime
2.23.42.3.3 setAttr-IssCap
2.23.42.3.3.3 setAttr-IssCap-CVM
2.23.42.3.3.3.1 setAttr-GenCryptgrm
2.23.42.3.3.4 setAttr-IssCap-T2
2.23.42.3.3.4.1 setAttr-T2Enc
2.23.42.3.3.4.2 setAttr-T2cleartxt
2.23.42.3.3.5 setAttr-IssCap-Sig
2.23.42.3.3.5.1 setAttr-TokICCsig
2.23.42.3.3.5.2 setAttr-SecDevSig
2.23.42.5.0 set-policy-root
2.23.42.7.0 setCext-hashedRoot
2.23.42.7.1 setCext-certType
2.23.42.7.10 setCext-TokenType
2.23.42.7.11 setCext-IssuerCapabilities
2.23.42.7.2 setCext-merchData
2.23.42.7.3 setCext-cCertRequired
2.23.42.7.4 setCext-tunneling
2.23.42.7.5 setCext-setExt
2.23.42.7.6 setCext-setQualf
2.23.42.7.7 setCext-PGWYcapabilities
2.23.42.7.8 setCext-TokenIdentifier
2.23.42.7.9 setCext-Track2Data
2.23.42.8.1 set-brand-IATA-ATA
2.23.42.8.30 set-brand-Diners
2.23.42.8.34 set-brand-AmericanExpress
2.23.42.8.35 set-brand-JCB
2.23.42.8.4 set-brand-Visa
2.23.42.8.5 set-brand-MasterCard
2.23.42.8.6011 set-brand-Novus
2.23.43 wap
2.23.43.1 wap-wsg
2.5.1.5 selected-attribute-types
2.5.29 id-ce
2.5.4.100 dnsName
2.5.4.98 c3
2.5.4.99 n3
2.5.8 X500algorithms
2.5.8.3.100 RSA-MDC2
"""

# Identifiers that must be shown by their dotted text.
NOT_NAMED = ("1.3.101.112", "1.3.101.110", "1.3.6.1.4.1.11129.2.4.2")


def rows(text):
    result = []
    for line in text.strip().splitlines():
        oid, name = line.split(" ", 1)
        result.append((oid, name))
    return result


def check(shown, table):
    seen = {}
    for oid, name in table:
        if not all(part.isdigit() for part in oid.split(".")):
            sys.exit("not a dotted identifier: " + oid)
        if '"' in name or "\\" in name:
            sys.exit("name needs escaping: " + name)
        if oid in NOT_NAMED:
            sys.exit("must stay unnamed: " + oid)
        if seen.setdefault(oid, name) != name:
            sys.exit("identifier with two names: " + oid)
    # NameToOID takes the first row in table order: for every shown name that must be a
    # shown row.
    shown_set = set(shown)
    for _, name in shown:
        first = next(row for row in table if row[1].lower() == name.lower())
        if first not in shown_set:
            sys.exit("%s is found first at %s" % (name, first[0]))


def main():
    shown = rows(SHOWN)
    table = sorted(shown + rows(MORE) + rows(OPENSSL), key=lambda row: row[0])
    check(shown, table)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ScOIDNamesTable.h"), "w", newline="\n") as out:
        out.write("// Generated by gen_oid_names.py: edit the rows there and run it again.\n")
        out.write("#pragma once\n\n")
        out.write("// (identifier, name) in ascending order of the identifier text.\n")
        out.write("inline constexpr TScOIDName kScOIDNames[] = {\n")
        for oid, name in table:
            out.write('    {"%s", "%s"},\n' % (oid, name))
        out.write("};\n")
        out.write("inline constexpr size_t ScOIDNameCount = %d;\n" % len(table))
    print(len(table), "rows")


if __name__ == "__main__":
    main()

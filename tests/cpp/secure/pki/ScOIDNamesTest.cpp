// The OID name table: every row the library shows or matches, the misses, and the order of
// the compiled-in rows.
#include <gtest/gtest.h>

#include <string>

#include "platform/StrUtils.h"
#include "secure/pki/ScOIDNames.h"

namespace kestro {
namespace {

struct TNameRow {
  const char* oid;
  const char* name;
};

// The rows whose spellings the library's display texts depend on.
const TNameRow kShown[] = {
    {"2.5.4.0", "Object Class"},
    {"2.5.4.1", "Aliased Entry Name"},
    {"2.5.4.2", "Knowledge Information"},
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.13", "Description"},
    {"2.5.4.14", "Search Guide"},
    {"2.5.4.15", "Business Category"},
    {"2.5.4.16", "Postal Address"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.18", "POBox"},
    {"2.5.4.19", "Physical Delivery Office Name"},
    {"2.5.4.20", "Phone"},
    {"2.5.4.21", "Telex Number"},
    {"2.5.4.22", "Teletex Terminal Identifier"},
    {"2.5.4.23", "Facsimile Telephone Number"},
    {"2.5.4.24", "X21Address"},
    {"2.5.4.25", "International ISDN Number"},
    {"2.5.4.26", "Registered Address"},
    {"2.5.4.27", "Destination Indicator"},
    {"2.5.4.28", "Preferred Delivery Mehtod"},
    {"2.5.4.29", "Presentation Address"},
    {"2.5.4.30", "Supported Application Context"},
    {"2.5.4.31", "Member"},
    {"2.5.4.32", "Owner"},
    {"2.5.4.33", "Role Occupant"},
    {"2.5.4.34", "See Also"},
    {"2.5.4.35", "User Password"},
    {"2.5.4.36", "User Certificate"},
    {"2.5.4.37", "CA Certificate"},
    {"2.5.4.38", "Authority Revocation List"},
    {"2.5.4.39", "Certificate Revocation List"},
    {"2.5.4.40", "Cross Certificate Pair"},
    {"2.5.4.41", "Name"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"2.5.4.44", "Generation Qualifier"},
    {"2.5.4.45", "Unique Identifier"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.47", "Enhanced Search Guide"},
    {"2.5.4.48", "Protocol Information"},
    {"2.5.4.49", "Distinguished Name"},
    {"2.5.4.50", "Unique Member"},
    {"2.5.4.51", "House Identifier"},
    {"2.5.4.52", "Supported Algorithms"},
    {"2.5.4.53", "Delta Revocation List"},
    {"2.5.4.54", "dmdName"},
    {"2.5.4.55", "clearance"},
    {"2.5.4.56", "defaultDirQop"},
    {"2.5.4.57", "attributeIntegrityInfo"},
    {"2.5.4.58", "Cross Certificate Pair"},
    {"2.5.4.59", "attributeCertificateRevocationList"},
    {"2.5.4.60", "confKeyInfo"},
    {"2.5.4.61", "aACertificate"},
    {"2.5.4.62", "attributeDescriptorCertificate"},
    {"2.5.4.63", "attributeAuthorityRevocationList"},
    {"2.5.4.64", "familyInformation"},
    {"2.5.4.65", "pseudonym"},
    {"2.5.4.66", "communicationsService"},
    {"2.5.4.67", "communicationsNetwork"},
    {"2.5.4.68", "certificationPracticeStmt"},
    {"2.5.4.69", "certificatePolicy"},
    {"2.5.4.70", "pkiPath"},
    {"2.5.4.71", "privPolicy"},
    {"2.5.4.72", "role"},
    {"2.5.4.73", "delegationPath"},
    {"0.9.2342.19200300.100.1.1", "userID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"1.2.840.113549.1.9.1", "E"},
    {"1.2.840.113549.1.9.2", "Unstructured Name"},
    {"1.2.840.113549.1.9.3", "Content Type"},
    {"1.2.840.113549.1.9.4", "Message Digest"},
    {"1.2.840.113549.1.9.5", "Signing Time"},
    {"1.2.840.113549.1.9.6", "Counter Sign"},
    {"1.2.840.113549.1.9.7", "Challenge Password"},
    {"1.2.840.113549.1.9.8", "Unstructured Address"},
    {"1.2.840.113549.1.9.14", "Certificate Extensions"},
    {"1.2.840.113549.1.9.15", "SMIME Capabilities"},
    {"1.2.840.113549.1.9.20", "Friendly Name /for PKCS #12/"},
    {"1.2.840.113549.1.9.21", "Local Key ID /for PKCS #12"},
    {"1.2.840.113549.1.9.22", "Certificate Types /for PKCS #12/"},
    {"1.3.6.1.5.5.7.1.1", "Authority Information Access"},
    {"1.3.6.1.5.5.7.1.11", "Subject Information Access"},
    {"2.5.29.1", "Authority Key Identifier"},
    {"2.5.29.2", "Key Attributes"},
    {"2.5.29.3", "Certificate Policies"},
    {"2.5.29.4", "Key Usage Restriction"},
    {"2.5.29.5", "Policy Mappings"},
    {"2.5.29.6", "Subtrees Constraint"},
    {"2.5.29.7", "Subject Alternative Name"},
    {"2.5.29.8", "Issuer Alternative Name"},
    {"2.5.29.9", "Subject Directory Attributes"},
    {"2.5.29.10", "Basic Constraints"},
    {"2.5.29.11", "Name Constraints"},
    {"2.5.29.12", "Policy Constraints"},
    {"2.5.29.13", "Basic Constraints"},
    {"2.5.29.14", "Subject Key Identifier"},
    {"2.5.29.15", "Key Usage"},
    {"2.5.29.16", "Private Key Usage Period"},
    {"2.5.29.17", "Subject Alternative Name"},
    {"2.5.29.18", "Issuer Alternative Name"},
    {"2.5.29.19", "Basic Constraints"},
    {"2.5.29.20", "CRL Number"},
    {"2.5.29.21", "CRL Reason Code"},
    {"2.5.29.22", "Expiration Date"},
    {"2.5.29.23", "Instruction Code"},
    {"2.5.29.24", "Invalidity Date"},
    {"2.5.29.25", "CRL Distribution Points"},
    {"2.5.29.26", "Issuing Distribution Point"},
    {"2.5.29.27", "Delta CRL Indicator"},
    {"2.5.29.28", "Issuing Distribution Point"},
    {"2.5.29.29", "Certificate Issuer"},
    {"2.5.29.30", "Name Constraints"},
    {"2.5.29.31", "CRL Distribution Points"},
    {"2.5.29.32", "Certificate Policies"},
    {"2.5.29.33", "Policy Mappings"},
    {"2.5.29.34", "Policy Constraints"},
    {"2.5.29.35", "Authority Key Identifier"},
    {"2.5.29.36", "Policy Constraints"},
    {"2.5.29.37", "Enhanced Key Usage"},
    {"2.5.29.46", "Freshest CRL"},
    {"2.5.29.54", "Inhibit Any Policy"},
    {"1.3.6.1.5.5.7.2.1", "CPS"},
    {"1.3.6.1.5.5.7.2.2", "User Notice"},
    {"1.3.6.1.5.5.7.3.1", "Server Authentication"},
    {"1.3.6.1.5.5.7.3.2", "Client Authentication"},
    {"1.3.6.1.5.5.7.3.3", "Code Signing"},
    {"1.3.6.1.5.5.7.3.4", "Secure Email"},
    {"1.3.6.1.5.5.7.3.5", "IP security end system"},
    {"1.3.6.1.5.5.7.3.6", "IP security tunnel termination"},
    {"1.3.6.1.5.5.7.3.7", "IP security user"},
    {"1.3.6.1.5.5.7.3.8", "Time Stamping"},
    {"1.3.6.1.5.5.7.3.9", "OCSP Signing"},
    {"1.3.6.1.5.5.7.48.1", "On-line Certificate Status Protocol"},
    {"1.3.6.1.5.5.7.48.2", "Certification Authority Issuer"},
    {"2.5.29.32.0", "All issuance policies"},
    {"2.5.29.37.0", "Any Purpose"},
    {"1.2.840.10040.4.1", "DSA"},
    {"1.2.840.10040.4.3", "sha1DSA"},
    {"1.2.840.10045.2.1", "ECC"},
    {"1.2.840.10045.4.1", "sha1ECDSA"},
    {"1.2.840.10045.4.3.1", "ecdsaWithSHA224"},
    {"1.2.840.10045.4.3.2", "sha256ECDSA"},
    {"1.2.840.10045.4.3.3", "sha384ECDSA"},
    {"1.2.840.10045.4.3.4", "sha512ECDSA"},
    {"1.2.840.113549.1.1.1", "RSA"},
    {"1.2.840.113549.1.1.2", "md2RSA"},
    {"1.2.840.113549.1.1.3", "md4RSA"},
    {"1.2.840.113549.1.1.4", "md5RSA"},
    {"1.2.840.113549.1.1.5", "sha1RSA"},
    {"1.2.840.113549.1.1.6", "RSA OAEP Encryption SET"},
    {"1.2.840.113549.1.1.7", "RSAES_OAEP"},
    {"1.2.840.113549.1.1.8", "mgf1"},
    {"1.2.840.113549.1.1.9", "rsaOAEP-pSpecified"},
    {"1.2.840.113549.1.1.10", "RSASSA-PSS"},
    {"1.2.840.113549.1.1.11", "sha256RSA"},
    {"1.2.840.113549.1.1.12", "sha384RSA"},
    {"1.2.840.113549.1.1.13", "sha512RSA"},
    {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
    {"1.2.840.113549.2.2", "md2"},
    {"1.2.840.113549.2.4", "md4"},
    {"1.2.840.113549.2.5", "md5"},
    {"1.3.14.3.2.26", "sha1"},
    {"2.16.840.1.101.3.4.2.1", "sha256"},
    {"2.16.840.1.101.3.4.2.2", "sha384"},
    {"2.16.840.1.101.3.4.2.3", "sha512"},
    {"2.16.840.1.101.3.4.2.4", "sha224"},
    {"2.16.840.1.101.3.4.3.1", "dsaWithSha224"},
    {"2.16.840.1.101.3.4.3.2", "dsaWithSha256"},
    {"1.2.840.113549.1.5.12", "PKCS5_PBKDF2"},
    {"1.2.840.113549.1.5.13", "PKCS5_PBES2"},
    {"1.2.840.113549.1.12.1.1", "PBE With SHA And 128 Bit RC4"},
    {"1.2.840.113549.1.12.1.2", "PBE With SHA And 40 Bit RC4"},
    {"1.2.840.113549.1.12.1.3", "PBE With SHA And 3-Key TripleDES-CBC"},
    {"1.2.840.113549.1.12.1.4", "PBE With SHA And 2-Key TripleDES-CBC"},
    {"1.2.840.113549.1.12.1.5", "PBE With SHA And 128 Bit RC2-CBC"},
    {"1.2.840.113549.1.12.1.6", "PBE With SHA And 40 Bit RC2-CBC"},
    {"1.2.840.113549.1.7.1", "PKCS 7 Data"},
    {"1.2.840.113549.1.7.2", "PKCS 7 Signed"},
    {"1.2.840.113549.1.7.3", "PKCS 7 Enveloped"},
    {"1.2.840.113549.1.7.4", "PKCS 7 Signed Enveloped"},
    {"1.2.840.113549.1.7.5", "PKCS 7 Digested"},
    {"1.2.840.113549.1.7.6", "PKCS 7 Encrypted"},
    {"1.2.840.113549.1.7.7", "PKCS7 Data With Attributes"},
    {"1.2.840.113549.1.7.8", "PKCS7 Encrypted Private Key Info"},
    {"1.2.840.113549.1.12.10.1.1", "pkcs-12 Key Bag"},
    {"1.2.840.113549.1.12.10.1.2", "pkcs-12 Pkcs-8 Shrouded Key Bag"},
    {"1.2.840.113549.1.12.10.1.3", "pkcs-12 Certificate Bag"},
    {"1.2.840.113549.1.12.10.1.4", "pkcs-12 Crl Bag"},
    {"1.2.840.113549.1.12.10.1.5", "pkcs-12 Secret Bag"},
    {"1.2.840.113549.1.12.10.1.6", "pkcs-12 Safe Contents Bag"},
};

TEST(ScOIDNames, EveryShownRowBothWays) {
  for (const TNameRow& row : kShown) {
    SCOPED_TRACE(row.oid);
    EXPECT_EQ(OIDToName(row.oid), row.name);
    // The name leads to the first identifier in table order that carries it.
    std::string first = row.oid;
    for (const TNameRow& other : kShown)
      if (SameText(other.name, row.name) && std::string(other.oid) < first) first = other.oid;
    EXPECT_EQ(NameToOID(row.name), first);
  }
}

TEST(ScOIDNames, Misses) {
  const std::pair<const char*, const char*> toName[] = {
      {"2.5.4.3", "CN"},
      {"1.2.840.113549.1.9.1", "E"},
      {"2.5.29.17", "Subject Alternative Name"},
      {"2.5.4.28", "Preferred Delivery Mehtod"},
      {"1.3.101.112", ""},
      {"1.3.101.110", ""},
      {"1.3.6.1.4.1.11129.2.4.2", ""},
      {"", ""},
      {"x", ""},
      {"2.5.4", ""},
      {"2.5.4.3.", ""},
  };
  for (const auto& [oid, name] : toName) EXPECT_EQ(OIDToName(oid), name) << oid;
  const std::pair<const char*, const char*> toOid[] = {
      {"cn", "2.5.4.3"},
      {"Basic Constraints", "2.5.29.10"},
      {"BASIC CONSTRAINTS", "2.5.29.10"},
      {"Cross Certificate Pair", "2.5.4.40"},
      {"no such name", ""},
      {"", ""},
  };
  for (const auto& [name, oid] : toOid) EXPECT_EQ(NameToOID(name), oid) << name;
}

TEST(ScOIDNames, TableOrderAndRepeats) {
  const auto table = ScOIDNameTable();
  ASSERT_GT(table.size(), std::size(kShown));
  for (size_t i = 1; i < table.size(); ++i) {
    EXPECT_LE(table[i - 1].Oid, table[i].Oid) << i;
    if (table[i - 1].Oid == table[i].Oid) {
      EXPECT_EQ(table[i - 1].Name, table[i].Name) << table[i].Oid;
    }
  }
  const auto list = BuildOIDNameList();
  EXPECT_EQ(static_cast<size_t>(list->Count()), table.size());
  EXPECT_TRUE(list->Sorted());
  // 2.5.4.10 sorts before 2.5.4.2 and both are found.
  int ten = -1, two = -1;
  ASSERT_TRUE(list->Find("2.5.4.10", ten));
  ASSERT_TRUE(list->Find("2.5.4.2", two));
  EXPECT_LT(ten, two);
  EXPECT_EQ(OIDToName("1.2.840.10045.3.1.7"), "prime256v1");
}

}  // namespace
}  // namespace kestro

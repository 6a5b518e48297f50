// The certificates, chains and CRLs of the certificate tests: made once per run by
// cert-fixtures.sh (openssl req, x509 and ca) in a private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro::sctest {

// Runs a fixture script of this folder with the temporary folder (and the further
// arguments) as its arguments.
inline void RunFixtureScript(const std::string& script, const TTempDir& dir, const std::string& arguments = "") {
  RunOk("bash " + (SourceDir() / "tests/cpp/secure/pki" / script).string() + " " + dir.Path() + " " + arguments);
}

class TCertFiles {
 public:
  static TCertFiles& Get() {
    static TCertFiles files;
    return files;
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Pem(const std::string& name) const { return dir_.File(name + ".pem"); }
  const TTempDir& Dir() const { return dir_; }

 private:
  TCertFiles() { RunFixtureScript("cert-fixtures.sh", dir_); }
  TTempDir dir_;
};

inline std::unique_ptr<TScCertificate> LoadCertificate(const std::string& name) {
  auto certificate = std::make_unique<TScCertificate>();
  certificate->ImportFrom(AnsiString(TCertFiles::Get().Pem(name)));
  return certificate;
}

inline std::unique_ptr<TScCRL> LoadCRL(const std::string& name) {
  auto crl = std::make_unique<TScCRL>();
  crl->ImportFrom(AnsiString(TCertFiles::Get().Pem(name)));
  return crl;
}

// A private key of the fixtures, read from openssl's key file.
inline std::unique_ptr<TScKey> LoadPrivateKey(const std::string& name) {
  auto key = std::make_unique<TScKey>();
  key->ImportFrom(AnsiString(TCertFiles::Get().File(name + ".key")));
  return key;
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The value after "<key>=" in openssl's one-line output.
inline std::string OpenSslValue(const std::string& command) {
  std::string out = RunOk(command);
  out = out.substr(out.find('=') + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline TBytes StreamBytes(TMemoryStream& stream) {
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  std::memcpy(bytes.data(), stream.Memory(), bytes.size());
  return bytes;
}

inline std::unique_ptr<TMemoryStream> StreamOf(const std::string& text) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream->SetPosition(0);
  return stream;
}

// A DER element: the identifier octet, the minimal length and the content.
inline TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out(static_cast<size_t>(ASN1HeaderSize(static_cast<int64_t>(content.size()))));
  WriteASN1Header(out.data(), tag, static_cast<int64_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One Extension: identifier, critical flag, extnValue contents.
inline TBytes Extension(std::string_view oid, bool critical, const TBytes& value) {
  return Tlv(0x30, Concat({Tlv(0x06, EncodeASN1OID(oid)), critical ? TBytes{0x01, 0x01, 0xFF} : TBytes(),
                           Tlv(0x04, value)}));
}

// A CRL built with the DER builder and signed by the key with SHA-256 and PKCS #1 v1.5.
struct TCRLEntry {
  std::string serial;  // the INTEGER's content octets in hex, as written
  TBytes extensions;   // the Extensions element, or empty
};

inline TBytes BuildCRL(const TScDistinguishedName& issuer, TScKey& key, const std::vector<TCRLEntry>& entries,
                       const TBytes& extensions, bool withNextUpdate) {
  static const auto tbsText = TScASN1Compiler::Compile(
      "SEQ {\"Version\" INT, \"Signature\" ANY, \"Issuer\" ANY, \"ThisUpdate\" UTCTIME, \"NextUpdate\" OPTIONAL "
      "UTCTIME, \"Revoked\" OPTIONAL SEQ[] {\"Entry\" SEQ {\"Serial\" INT, \"Date\" UTCTIME, \"EntryExts\" OPTIONAL "
      "ANY}}, \"Exts\" OPTIONAL [0] ANY}");
  static const auto crlText = TScASN1Compiler::Compile("SEQ {\"TBS\" ANY, \"Alg\" ANY, \"Sig\" BIT}");
  const TBytes algorithm = FromHex("300d06092a864886f70d01010b0500");
  const TDateTime thisUpdate = EncodeDate(2026, 1, 1);
  TScASN1Compiler tbs;
  tbs.Parse(*tbsText);
  tbs.LexemByName("Version")->SetAsInteger(1);
  tbs.LexemByName("Signature")->SetEncodedData(algorithm);
  tbs.LexemByName("Issuer")->SetEncodedData(issuer.Encode());
  tbs.LexemByName("ThisUpdate")->SetAsDateTime(thisUpdate);
  if (withNextUpdate) tbs.LexemByName("NextUpdate")->SetAsDateTime(thisUpdate + 3650);
  if (!entries.empty()) {
    TScLexemInfo* revoked = tbs.LexemByName("Revoked");
    revoked->SetCount(static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      TScLexemInfo* entry = revoked->GetItem(static_cast<int>(i));
      entry->LexemByName("Serial")->SetAsString(entries[i].serial);
      entry->LexemByName("Date")->SetAsDateTime(thisUpdate);
      if (!entries[i].extensions.empty()) entry->LexemByName("EntryExts")->SetEncodedData(entries[i].extensions);
    }
  }
  if (!extensions.empty()) tbs.LexemByName("Exts")->SetEncodedData(Tlv(0xA0, extensions));
  TBytes tbsDer;
  tbs.Build(tbsDer);
  TScASN1Compiler crl;
  crl.Parse(*crlText);
  crl.LexemByName("TBS")->SetEncodedData(tbsDer);
  crl.LexemByName("Alg")->SetEncodedData(algorithm);
  crl.LexemByName("Sig")->SetAsBytes(key.Sign(tbsDer, TScHashAlgorithm::haSHA2_256, pmPKCS1));
  TBytes der;
  crl.Build(der);
  return der;
}

}  // namespace kestro::sctest

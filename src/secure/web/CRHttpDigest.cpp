// Digest answers to a 401 challenge (RFC 7616, qop "auth" with MD5, SHA-256 or
// SHA-512/256).
#include <memory>

#include "core/CRFunctions.h"
#include "crypto/CRHash.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScRandom.h"
#include "secure/web/CRHttp.h"

namespace kestro {

namespace {

std::unique_ptr<THashAlgorithm> DigestHash(const AnsiString& algorithm) {
  const AnsiString name = UpperCase(algorithm);
  if (name.empty() || name == "MD5") return std::make_unique<THash_MD5>();
  if (name == "SHA-256") return std::make_unique<THash_SHA2_256>();
  if (name == "SHA-512-256") return std::make_unique<THash_SHA2_512_256>();
  return nullptr;
}

}  // namespace

bool BuildDigestAnswer(const TScDigestInput& input, AnsiString& answer) {
  AnsiString params = input.challenge;
  const AnsiString scheme = ExtractFirstWord(params, " ");
  if (!SameText(scheme, "digest") || params.empty()) return false;

  std::unique_ptr<TStrValueStringList> values(TScHttpParser::ParseHeaderParameters(params));
  const AnsiString qop = GetFirstWord(values->Values("qop"), ",");
  if (!SameText(qop, "auth")) return false;
  const AnsiString algorithm = values->Values("algorithm");
  std::unique_ptr<THashAlgorithm> hash = DigestHash(algorithm);
  if (hash == nullptr) return false;

  auto H = [&hash](const AnsiString& text) {
    TBytes bytes(text.begin(), text.end());
    const AnsiString hex = BytesToHexStr(hash->ComputeHash(bytes));
    SecureZero(bytes.data(), bytes.size());
    return hex;
  };
  const AnsiString realm = values->Values("realm");
  const AnsiString nonce = values->Values("nonce");
  const bool userHash = SameText(values->Values("userhash"), "true");
  const AnsiString sentUser = userHash ? H(input.userName + ":" + realm) : input.userName;
  AnsiString secretText = input.userName + ":" + realm + ":";
  SecureAppend(secretText, input.password);
  const AnsiString ha1 = H(secretText);
  SecureWipe(secretText);
  const AnsiString ha2 = H(input.method + ":" + input.uri);
  AnsiString cnonce = input.cnonce;
  if (cnonce.empty()) {
    const TBytes random = ScRandomBytes(16);
    cnonce = H(BytesToHexStr(random));
  }
  const AnsiString nc = "00000001";
  const AnsiString response = H(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);

  answer = "Digest username=\"" + sentUser + "\", realm=\"" + realm + "\", uri=\"" + input.uri +
           "\", nonce=\"" + nonce + "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\", response=\"" +
           response + "\"";
  // A challenge that named its algorithm gets it back: a missing one reads as MD5.
  if (!algorithm.empty()) answer += ", algorithm=" + algorithm;
  answer += ", opaque=\"" + values->Values("opaque") + "\"";
  if (userHash) answer += ", userhash=true";
  return true;
}

bool TScHttpWebRequest::BuildDigestAuthorization(const AnsiString& challenge) {
  TScDigestInput input;
  input.challenge = challenge;
  input.userName = credentials_->UserName;
  input.password = credentials_->Password.View();
  input.method = RequestMethodName(method_);
  input.uri = RequestTarget();
  AnsiString answer;
  if (!BuildDigestAnswer(input, answer)) return false;
  headers_->SetValue("Authorization", answer);
  credentials_->AuthenticationType = watDigest;
  return true;
}

}  // namespace kestro

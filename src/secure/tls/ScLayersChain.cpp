// The check of a TLS peer's certificate chain.
#include "secure/tls/ScLayersChain.h"

#include <arpa/inet.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Ascii.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorKeychain.h"

namespace kestro {

namespace {

using S = TScCertificateStatus;
using TChain = std::vector<TScCertificate*>;

constexpr char kServerAuth[] = "1.3.6.1.5.5.7.3.1";
constexpr char kClientAuth[] = "1.3.6.1.5.5.7.3.2";
constexpr char kAnyExtendedKeyUsage[] = "2.5.29.37.0";
constexpr char kCommonName[] = "2.5.4.3";

bool IsSelfIssued(TScCertificate* certificate) {
  return certificate->GetIssuerName().IsEqual(&certificate->GetSubjectName());
}

// The received certificates in issuer order, from the leaf; a root the peer sent ends the
// search without being added.
TChain OrderedChain(TScCertificateList& certificates) {
  TChain chain{certificates.GetCertificate(0)};
  if (IsSelfIssued(chain.front())) return chain;
  TChain rest;
  for (int i = 1; i < certificates.GetCount(); ++i) rest.push_back(certificates.GetCertificate(i));
  while (!rest.empty()) {
    const TScDistinguishedName& issuer = chain.back()->GetIssuerName();
    auto found = rest.begin();
    while (found != rest.end() && !(*found)->GetSubjectName().IsEqual(&issuer)) ++found;
    if (found == rest.end()) break;
    TScCertificate* next = *found;
    rest.erase(found);
    if (IsSelfIssued(next)) break;
    chain.push_back(next);
  }
  return chain;
}

// The certificate of the storage whose subject is the issuer of the certificate; nil when
// none (or no storage).
TScCertificate* FindIssuer(TScStorage* storage, TScCertificate* certificate) {
  if (storage == nullptr) return nullptr;
  return storage->Certificates()->FindCertificateBySubject(certificate->GetIssuerName());
}

// The address of an IPv4 or IPv6 text (brackets allowed around IPv6); false for a name.
bool ParseIPAddress(std::string_view host, TBytes& address) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string text(host);
  uint8_t buffer[16];
  if (inet_pton(AF_INET, text.c_str(), buffer) == 1) {
    address.assign(buffer, buffer + 4);
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), buffer) == 1) {
    address.assign(buffer, buffer + 16);
    return true;
  }
  return false;
}

// The bytes of an iPAddress name's value (hex pairs, spaces between them ignored).
TBytes IPNameBytes(std::string_view value) {
  TBytes bytes;
  int high = -1;
  for (char c : value) {
    const int digit = AsciiHexValue(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

bool HostMatches(TScCertificate* leaf, std::string_view hostName) {
  const auto* san = leaf->GetExtensions().Find<TScCertSubjectAlternativeNameExtension>();
  TBytes address;
  if (ParseIPAddress(hostName, address)) {
    if (san == nullptr) return false;
    const TScGeneralNames& names = san->GeneralNames();
    for (int i = 0; i < names.GetCount(); ++i) {
      const TScGeneralName* name = names.GetItem(i);
      if (SameText(name->Kind, "IPAddress") && IPNameBytes(name->Value) == address) return true;
    }
    return false;
  }
  bool hasDnsName = false;
  if (san != nullptr) {
    const TScGeneralNames& names = san->GeneralNames();
    for (int i = 0; i < names.GetCount(); ++i) {
      const TScGeneralName* name = names.GetItem(i);
      if (!SameText(name->Kind, "DNSName")) continue;
      hasDnsName = true;
      if (TScTLSCertificateChain::DomainMatches(hostName, name->Value)) return true;
    }
  }
  if (hasDnsName) return false;
  return TScTLSCertificateChain::DomainMatches(hostName, leaf->GetSubjectName().GetValueByOId(kCommonName));
}

std::vector<std::string_view> Labels(std::string_view name) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) labels.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return labels;
}

}  // namespace

bool TScTLSCertificateChain::DomainMatches(std::string_view hostName, std::string_view certificateName) {
  const std::vector<std::string_view> host = Labels(hostName);
  const std::vector<std::string_view> mask = Labels(certificateName);
  if (host.empty() || host.size() != mask.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    // A wildcard stands for the whole leftmost label only, and only over at least two
    // more labels: "*" and "*.test" would match every name of a top-level domain.
    if (i == 0 && mask[i] == "*" && mask.size() >= 3) continue;
    if (mask[i].find('*') != std::string_view::npos || !SameText(mask[i], host[i])) return false;
  }
  return true;
}

TScCertificateStatusSet TScTLSCertificateChain::Verify(TScCertificateList& certificates, TScSecurityOptions& options) {
  if (certificates.GetCount() == 0) RaiseScError(seCertificateNotExists);
  TScCertificate* leaf = certificates.GetCertificate(0);

  TChain chain;
  if (options.OrderCertificateChain) {
    chain = OrderedChain(certificates);
  } else {
    for (int i = 0; i < certificates.GetCount(); ++i) chain.push_back(certificates.GetCertificate(i));
    // Not even in the given order does a root the peer sent anchor the chain.
    if (chain.size() > 1 && IsSelfIssued(chain.back())) chain.pop_back();
  }

  // A chain up to the cross-signed "ISRG Root X1" ends in the self-signed one of that name.
  if (chain.size() > 1 && SameText(chain.back()->GetIssuer(), "DST Root CA X3") &&
      SameText(chain.back()->GetSubject(), "ISRG Root X1"))
    chain.pop_back();

  TScCertificateStatusSet status;
  if (chain.size() == 1 && leaf->IsSelfSigned()) {
    TScCertificateStatusSet ignored;
    leaf->VerifyCertificate(options.OnCheckRevocation, nullptr, ignored);
    if (!options.TrustSelfSignedCertificate) status = TScCertificateStatusSet{S::csOtherError, S::csUntrustedRoot};
  } else if (options.CACertificate != nullptr) {
    chain.push_back(options.CACertificate);
    TScCertificateChain::VerifyChain(options.OnCheckRevocation, chain, status);
    chain.pop_back();
  } else {
    TScCertificate* anchor = FindIssuer(SystemRootStorage(), chain.back());
    if (anchor != nullptr) {
      chain.push_back(anchor);
    } else if ((anchor = FindIssuer(options.Storage, chain.back())) != nullptr) {
      chain.push_back(anchor);
      if (!anchor->IsSelfSigned())
        if (TScCertificate* root = FindIssuer(SystemRootStorage(), anchor); root != nullptr) chain.push_back(root);
    }
    TScCertificateChain::VerifyChain(options.OnCheckRevocation, chain, status);
  }

  // A chain that does not reach its anchor fails the signature check of its last link as
  // well; the cause is told instead: a root the peer sent that nothing trusts, or an issuer
  // (an intermediate) that is not there.
  if (status.Contains(S::csIssuerNotEqualSubject)) {
    status.Exclude(S::csInvalidSignature);
    const TScDistinguishedName& missing = chain.back()->GetIssuerName();
    // A root is trusted when it is the CA certificate or one of a trusted storage.
    const auto trusted = [&](TScCertificate* root) {
      if (options.CACertificate != nullptr) return options.CACertificate->GetRawData() == root->GetRawData();
      for (TScStorage* storage : {static_cast<TScStorage*>(SystemRootStorage()), options.Storage}) {
        const TScCertificate* anchor = FindIssuer(storage, root);
        if (anchor != nullptr && anchor->GetRawData() == root->GetRawData()) return true;
      }
      return false;
    };
    for (int i = 0; i < certificates.GetCount(); ++i) {
      TScCertificate* sent = certificates.GetCertificate(i);
      if (IsSelfIssued(sent) && sent->GetSubjectName().IsEqual(&missing) && !trusted(sent)) {
        status.Exclude(S::csIssuerNotEqualSubject);
        status.Include(S::csUntrustedRoot);
        break;
      }
    }
  }

  // A server checks a client's certificate, which names no host.
  const bool client = options.ConnectionEnd == ceClient;
  if (client && (options.CertificateHostName.empty() || !HostMatches(leaf, options.CertificateHostName)))
    status.Include(S::csInvalidSubjectName);

  const TScExtensions& extensions = leaf->GetExtensions();
  if (const auto* usage = extensions.Find<TScCertKeyUsageExtension>();
      usage != nullptr && !usage->KeyUsageFlags().Contains(TScKeyUsageFlag::kfDigitalSignature))
    status.Include(S::csInvalidKeyUsage);
  // An extended key usage binds the key to its purposes, critical or not (CAs mark it not
  // critical): a client certificate must not stand for a server, nor a server's for a
  // client. A certificate without the extension serves any purpose.
  if (const auto* purposes = extensions.Find<TScCertExtendedKeyUsageExtension>(); purposes != nullptr) {
    const char* wanted = client ? kServerAuth : kClientAuth;
    bool found = false;
    for (int i = 0; i < purposes->KeyPurposes().GetCount() && !found; ++i) {
      const AnsiString& purpose = purposes->KeyPurposes().GetItem(i)->GetValue();
      found = purpose == wanted || purpose == kAnyExtendedKeyUsage;
    }
    if (!found) status.Include(S::csInvalidKeyUsage);
  }

  if (options.OnRemoteCertificateValidation) {
    // The callback's list holds copies: a list owns its certificates.
    TScCertificateList list;
    for (size_t i = 0; i < chain.size(); ++i) {
      auto copy = std::make_unique<TScCertificate>();
      copy->Assign(chain[i]);
      copy->SetName(IntToStr(static_cast<int64_t>(i)));
      list.Add(copy.release());
    }
    options.OnRemoteCertificateValidation(nullptr, leaf, &list, status);
  }
  return status;
}

}  // namespace kestro

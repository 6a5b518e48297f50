// The check of the certificate chain a TLS peer sent.
//
// TScTLSCertificateChain::Verify decides whether the received certificates (leaf first) can
// be trusted for this connection and answers the faults as a status set (empty: trusted):
//
//   1. the chain: the leaf, then (OrderCertificateChain) each next issuer found among the
//      received certificates; a root the peer sent never anchors the chain;
//   2. the anchor: a single self-signed certificate is trusted only with
//      TrustSelfSignedCertificate; else the options' CACertificate, else the issuer of the
//      chain's last certificate from the system root storage or, failing that, from the
//      options' Storage (which the filler sets only when its certificates are trusted);
//      the chain is then verified (signatures, dates, constraints, revocation source);
//   3. the leaf's name: a client checks the host name (CertificateHostName): an IP address
//      only against the iPAddress alternative names, a DNS name against the dNSName ones
//      (the common name only when there are none); no host name at all is a fault. A
//      server checking a client's certificate checks no name;
//   4. the leaf's key usage (digitalSignature) and a critical extended key usage, which
//      must name serverAuth (a client's certificate: clientAuth);
//   5. the options' validation callback sees the leaf, the chain and the status, and may
//      change the status.
#pragma once

#include <string_view>

#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScSSLExtensions.h"

namespace kestro {

class TScTLSCertificateChain {
 public:
  TScTLSCertificateChain() = delete;

  // An empty list raises seCertificateNotExists; a leaf with neither DNS names nor a common
  // name checked against a DNS host name raises seDistinguishedNameNotFound. The list is
  // not changed; exceptions of the storages and the callback propagate.
  static TScCertificateStatusSet Verify(TScCertificateList& certificates, TScSecurityOptions& options);

  // The host name against one name of a certificate, label by label (empty labels
  // dropped, ASCII case ignored). Only a whole leftmost "*" label is a wildcard, and it
  // stands for exactly one label.
  static bool DomainMatches(std::string_view hostName, std::string_view certificateName);
};

}  // namespace kestro

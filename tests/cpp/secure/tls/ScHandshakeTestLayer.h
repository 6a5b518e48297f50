// A handshake layer for the protocol-service tests: it records the alerts it is asked to
// send and raises the error, as the real alert sender does after sending.
#pragma once

#include <cstddef>
#include <vector>

#include "secure/tls/ScLayersServices.h"

namespace kestro::sctest {

// count bytes of b from from.
inline TBytes Sub(const TBytes& b, size_t from, size_t count) {
  return TBytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

class TTestHandshakeLayer : public TProtocolServiceLayer {
 public:
  [[noreturn]] void RaiseAlert(TScAlertDescription description, TScErrorCode errorCode) override {
    Alerts.push_back(description);
    throw EScError(errorCode);
  }

  std::vector<TScAlertDescription> Alerts;
};

}  // namespace kestro::sctest

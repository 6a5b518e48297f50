// A handshake layer for the protocol-service tests: it records the alerts it is asked to
// send and raises the error, as the real alert sender does after sending.
#pragma once

#include <vector>

#include "secure/tls/ScLayersServices.h"

namespace kestro::sctest {

class TTestHandshakeLayer : public THandshakeLayer {
 public:
  [[noreturn]] void RaiseAlert(TScAlertDescription description, TScErrorCode errorCode) override {
    Alerts.push_back(description);
    throw EScError(errorCode);
  }

  std::vector<TScAlertDescription> Alerts;
};

}  // namespace kestro::sctest

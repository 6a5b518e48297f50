// A handshake layer for the protocol-service tests: it records the alerts it is asked to
// send and raises the error, as the real alert sender does after sending. It runs on
// options and a record layer of its own, which tests may replace by their options.
#pragma once

#include <cstddef>
#include <vector>

#include "secure/tls/ScLayers.h"

namespace kestro::sctest {

// count bytes of b from from.
inline TBytes Sub(const TBytes& b, size_t from, size_t count) {
  return TBytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// A layer that takes part in nothing: the record layer's own one under a test layer.
class TIdleHandshakeLayer : public THandshakeLayer {
 public:
  using THandshakeLayer::THandshakeLayer;
  void StartHandshake() override {}
  void Renegotiate() override {}

 protected:
  void ProcessMessage(THandshakeMessage&) override {}
  void ContinueHandshake(TScHandshakeType) override {}
};

struct TTestLayerHost {
  TScSecurityOptions HostOptions;
  TRecordLayer HostRecordLayer{&HostOptions, &CreateHandshakeLayer<TIdleHandshakeLayer>};
};

class TTestHandshakeLayer : private TTestLayerHost, public TIdleHandshakeLayer {
 public:
  TTestHandshakeLayer() : TIdleHandshakeLayer(&HostRecordLayer, &HostOptions) {}

  [[noreturn]] void RaiseAlert(TScAlertDescription description, TScErrorCode errorCode) override {
    Alerts.push_back(description);
    throw EScError(errorCode);
  }

  std::vector<TScAlertDescription> Alerts;
};

}  // namespace kestro::sctest

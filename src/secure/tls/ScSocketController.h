// The secure controller of a TSecureSocket: after the handshake it can keep receiving from
// the transport in the background (the options' AsyncReceive), processing each arrival of
// records on the transport's receive thread.
//
// A failure there closes the controller and is kept by it; the next Read or Write raises
// it, and the connection's GetLastException answers it. Bytes that follow the peer's
// close_notify (kept open by DisableCloseSocketOnShutdownAlert) are such a failure:
// seDataSentAfterShutdown.
#pragma once

#include <cstdint>

#include "net/CRVioChannel.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

class TSecureSocketController : public TSecureController {
  KESTRO_CLASS(TSecureSocketController, TSecureController)
 public:
  // The most one background receive asks for.
  static constexpr int32_t ReceiveSize = 36864;

  // vio: the transport received from (not owned).
  TSecureSocketController(TScSecurityOptions* options, THandshakeLayerClass handshakeLayerClass, TCRVio* vio);
  // Ends the background receiving before the controller goes.
  ~TSecureSocketController() override;

  // The handshake, then (AsyncReceive) the first background receive. A failure closes the
  // controller with it and propagates.
  void Connect() override;

  TCRVio* Vio() const { return vio_; }

 private:
  void BeginReceive();
  // The completion of one background receive; raises nothing.
  void ReceiveCallback(TObject* asyncResult);

  TCRVio* vio_;
};

}  // namespace kestro

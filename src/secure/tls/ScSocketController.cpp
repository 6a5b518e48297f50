// The secure controller of a TSecureSocket and its background receiving.
#include "secure/tls/ScSocketController.h"

#include "secure/foundation/ScUtils.h"

namespace kestro {

TSecureSocketController::TSecureSocketController(TScSecurityOptions* options, THandshakeLayerClass handshakeLayerClass,
                                                 TCRVio* vio)
    : TSecureController(options, handshakeLayerClass), vio_(vio) {}

TSecureSocketController::~TSecureSocketController() {
  // A receive still armed must not call back into a controller that is gone.
  if (TAsyncReceiveThread* thread = vio_->AsyncThread()) thread->Disarm();
}

void TSecureSocketController::BeginReceive() {
  TRecordMessage& buffer = RecordBuffer();
  buffer.EnsureSpace(ReceiveSize);
  TObject* asyncResult = nullptr;
  vio_->BeginReceive(asyncResult, buffer.Data, buffer.WriteOffset, ReceiveSize, this,
                     TCRAsyncCallback::Of<&TSecureSocketController::ReceiveCallback>(this));
}

void TSecureSocketController::Connect() {
  try {
    TSecureController::Connect();
    if (Options()->AsyncReceive) BeginReceive();
  } catch (const Exception& e) {
    CloseWithError(&e);
    throw;
  }
}

void TSecureSocketController::ReceiveCallback(TObject* asyncResult) {
  const TReceiverScope receiver(this);
  try {
    TRecordMessage& buffer = RecordBuffer();
    const int32_t n = vio_->EndReceive(asyncResult);
    if (n <= 0) {
      // The peer closed the channel.
      CloseWithError(nullptr);
      return;
    }
    buffer.WriteOffset += n;
    const bool closure = ProcessAndFlush() == ssShuttedDown;
    if (closure && !Options()->DisableCloseSocketOnShutdownAlert) CloseWithError(nullptr);
    if (Closed()) return;
    if (closure) {
      if (buffer.ReadOffset != buffer.WriteOffset) RaiseScError(seDataSentAfterShutdown);
      // Nothing more is received; the channel stays open.
      return;
    }
    BeginReceive();
  } catch (const Exception& e) {
    CloseWithError(&e);
  } catch (...) {
    CloseWithError(nullptr);
  }
}

}  // namespace kestro

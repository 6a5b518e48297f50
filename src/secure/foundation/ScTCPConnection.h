// TScTCPConnection: the secure library's TCP connection object, a holder of one transport
// channel, either its own TCP transport or one it is given.
//
// The TCP transport lives above this layer (secure/tls); it registers the factory that
// the argument-less constructor uses when its unit is loaded.
#pragma once

#include <memory>

#include "net/CRVioChannel.h"
#include "platform/Classes.h"

namespace kestro {

class TScTCPConnection : public TObject {
  KESTRO_CLASS(TScTCPConnection, TObject)
 public:
  using TTransportFactory = TCRVio* (*)();

  // A connection over a new TCP transport of its own (owned). Without a registered
  // factory (the transport unit not linked in) EScError "Internal Error".
  TScTCPConnection();
  // A connection over the given transport, owned when owns is set; none raises
  // seInvalidInputArgs "Invalid input arguments".
  static std::unique_ptr<TScTCPConnection> CreateFromVio(TCRVio* vio, bool owns);
  ~TScTCPConnection() override;
  TScTCPConnection(const TScTCPConnection&) = delete;
  TScTCPConnection& operator=(const TScTCPConnection&) = delete;

  TCRVio* Vio() const { return vio_; }
  bool OwnsVio() const { return owns_; }

  static void SetTransportFactory(TTransportFactory factory);

 private:
  TScTCPConnection(TCRVio* vio, bool owns) : vio_(vio), owns_(owns) {}

  TCRVio* vio_;
  bool owns_;
};

}  // namespace kestro

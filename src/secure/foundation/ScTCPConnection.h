// TScTCPConnection: the secure library's TCP connection object, a holder of one transport
// channel, either its own TCP transport (TCRVioTcp, net/ScVioTcp.h) or one it is given.
#pragma once

#include <memory>

#include "net/CRVioChannel.h"
#include "platform/Classes.h"

namespace kestro {

class TScTCPConnection : public TObject {
  KESTRO_CLASS(TScTCPConnection, TObject)
 public:
  // A connection over a new TCP transport of its own (owned).
  TScTCPConnection();
  // A connection over the given transport, owned when owns is set; none raises
  // seInvalidInputArgs "Invalid input arguments".
  static std::unique_ptr<TScTCPConnection> CreateFromVio(TCRVio* vio, bool owns);
  ~TScTCPConnection() override;
  TScTCPConnection(const TScTCPConnection&) = delete;
  TScTCPConnection& operator=(const TScTCPConnection&) = delete;

  TCRVio* Vio() const { return vio_; }
  bool OwnsVio() const { return owns_; }

 private:
  TScTCPConnection(TCRVio* vio, bool owns) : vio_(vio), owns_(owns) {}

  TCRVio* vio_;
  bool owns_;
};

}  // namespace kestro

/*
 * Holds one transport channel and deletes it on destruction only when it is owned: always after
 * the default constructor, by the caller's choice after CreateFromVio.
 */
#include "secure/foundation/ScTCPConnection.h"

#include "net/ScVioTcp.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

TScTCPConnection::TScTCPConnection() : vio_(new TCRVioTcp()), owns_(true) {}

std::unique_ptr<TScTCPConnection> TScTCPConnection::CreateFromVio(TCRVio* vio, bool owns) {
  if (vio == nullptr) throw EScError(seInvalidInputArgs);
  return std::unique_ptr<TScTCPConnection>(new TScTCPConnection(vio, owns));
}

TScTCPConnection::~TScTCPConnection() {
  if (owns_) delete vio_;
}

}  // namespace kestro

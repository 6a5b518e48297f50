#include "secure/foundation/ScTCPConnection.h"

#include <atomic>

#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {
std::atomic<TScTCPConnection::TTransportFactory> g_factory{nullptr};
}

void TScTCPConnection::SetTransportFactory(TTransportFactory factory) { g_factory.store(factory); }

TScTCPConnection::TScTCPConnection() : vio_(nullptr), owns_(true) {
  TTransportFactory factory = g_factory.load();
  if (factory == nullptr) throw EScError(seInternalError);
  vio_ = factory();
}

std::unique_ptr<TScTCPConnection> TScTCPConnection::CreateFromVio(TCRVio* vio, bool owns) {
  if (vio == nullptr) throw EScError(seInvalidInputArgs);
  return std::unique_ptr<TScTCPConnection>(new TScTCPConnection(vio, owns));
}

TScTCPConnection::~TScTCPConnection() {
  if (owns_) delete vio_;
}

}  // namespace kestro

// The abstract transaction: the part a connection relies on.
//
// A connection creates its internal transaction through the virtual constructor of its
// driver's transaction class and adds itself with AddConnection. The transaction keeps
// the connections that take part, in the order they were added, without owning them.
// Starting and ending transactions, the isolation level and read-only properties and the
// lock come with the transaction's own building step, on this same class.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"

namespace kestro {

class TCRConnection;
class TCRTransaction;

// The class record of the transaction classes: the virtual constructor.
class TCRTransactionClass : public TClass {
 public:
  using TClass::TClass;
  // A new transaction of this class (EAssertionFailed when the class cannot be created
  // without arguments).
  std::unique_ptr<TCRTransaction> Create() const;
};

class TCRTransaction : public TObject {
  KESTRO_CLASS_META(TCRTransaction, TObject, TCRTransactionClass)
 public:
  TCRTransaction() = default;
  TCRTransaction(const TCRTransaction&) = delete;
  TCRTransaction& operator=(const TCRTransaction&) = delete;

  // Appends the connection and answers True; False when it is listed already.
  virtual bool AddConnection(TCRConnection* connection);
  // Removes the connection and answers True; False when it is not listed.
  virtual bool RemoveConnection(TCRConnection* connection);

  int32_t ConnectionCount() const { return static_cast<int32_t>(connections_.size()); }
  // EListError "List index (<n>) out of bounds" outside 0..ConnectionCount-1.
  TCRConnection* Connections(int32_t index) const;

 private:
  std::vector<TCRConnection*> connections_;
};

using TCRTransactionClassRef = const TCRTransactionClass*;

}  // namespace kestro

// The Firebird connection: the generic connection over a TGDSConnection, its client
// library bound before the attach (a library that is not Firebird's is refused), its
// transaction state read from the data-access connection's internal transaction, and the
// commit that closes every cursor's result data and starts the next transaction.
#pragma once

#include "firebird/IBCClassesConnection.h"
#include "python/PythonConnection.h"

namespace kestro {

class TPythonInterBaseCustomConnection : public TPythonConnection {
  KESTRO_CLASS(TPythonInterBaseCustomConnection, TPythonConnection)
 public:
  bool UsesAutoCommitFlag() const override { return true; }
  bool InTransaction() override;
  // InitClientLibrary, then the inherited Open.
  void Open() override;
  const TCRConnectionClass* GetConnectionClass() const override;  // TGDSConnection
  const TConnectionStringBuilderClass* GetBuilderClass() const override;
  bool CommitsAfterExecute() const override { return true; }
  // Closes the result data of every cursor, commits an active transaction and starts a
  // new one.
  void Commit() override;
  // Binds the client library (the ClientLibrary key, else the library already loaded,
  // else the default one).
  virtual void InitClientLibrary();
};

class TPythonFirebirdConnection : public TPythonInterBaseCustomConnection {
  KESTRO_CLASS(TPythonFirebirdConnection, TPythonInterBaseCustomConnection)
 public:
  // The inherited step, then a library that is not a Firebird client is refused.
  void InitClientLibrary() override;
};

// A Firebird connection class of the module that adds nothing; nothing in this system
// creates one.
class TInternalConnection : public TGDSConnection {
  KESTRO_CLASS_META(TInternalConnection, TGDSConnection, TGDSConnectionClass)
};

struct TPythonFirebirdConnectionTypeMeta : TPythonConnectionTypeMeta {
  using TPythonConnectionTypeMeta::TPythonConnectionTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonFirebirdConnection
};

class TPythonFirebirdConnectionType : public TPythonConnectionType {
  KESTRO_CLASS_META(TPythonFirebirdConnectionType, TPythonConnectionType, TPythonFirebirdConnectionTypeMeta)
};

}  // namespace kestro

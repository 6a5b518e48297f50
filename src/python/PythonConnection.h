// The module's `connection` type: one attachment to one Firebird database.
//
// A connection object stands in front of a native TPythonFirebirdConnection, which owns
// the data-access connection (a TGDSConnection), the connection-string builder of
// PythonConnectionString.h bound to its GetProp / SetProp, the pool key, and the list of
// its open cursors.
//
// Opening (tp_init): the positional text and the keyword pairs become one connection text,
// the builder applies it (the module's keys stay here, the others go to the data-access
// connection), the pool hands out an idle connection when pooling is on (AttachPool),
// then Open binds the client library, refuses a client that is not Firebird's, attaches
// and resets the type casts. Every native failure leaves as OperationalError (Firebird
// client errors as IBCOperationalError with the SQLCODE in error_code). An own
// connection that took a pool slot and failed to open gives the slot back first.
//
// Transactions: a connection has one transaction, the data-access connection's internal
// one, shared by its cursors. commit() closes the cursors' result data, commits and starts
// a new transaction; rollback() rolls back; close() closes the cursors, rolls back, and
// gives a pooled data-access connection back to its pool or detaches.
//
// Secrets: `connectstring` (and the repr) show the text connect() was given with the
// values of the secret keys (password, SSL passphrase) as "***"; the pool key keeps the
// real text.
//
// Cursors: a cursor's native class implements TPythonConnectionCursor and enters and
// leaves the connection's list through UpdateCursorList. `cursor()` calls the module's
// cursor type with (connection, name); NotSupportedError while the module has none.
#pragma once

#include "python/PythonCharsets.h"
#include "python/PythonObjects.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/CRConnectionPoolManagers.h"
#include "dataaccess/CRConnectionPoolParams.h"
#include "dataaccess/CRConnectionString.h"
#include "platform/Classes.h"
#include "platform/Lists.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnection;
class TCRConnectionClass;
class TCRMapRules;

inline constexpr char SConnectionIsClosed[] = "connection is closed";
inline constexpr char STwoPhaseNotSupported[] = "a two-phase transaction is not supported";
inline constexpr char SConnectionInUse[] = "the connection is in use";

// The layout of a connection object: the connection text it was given (a zero-terminated
// copy owned by the object), then the native object (nullptr after close).
struct TPyConnectionObject {
  PyObject_HEAD
  char* ConnectString;
  TPythonObject* Native;
};
static_assert(sizeof(TPyConnectionObject) == 32);
static_assert(offsetof(TPyConnectionObject, Native) == NativeObjectOffset);

enum TPythonListOperation : uint8_t { olAdd, olRemove };

// What a connection needs of its open cursors.
class TPythonConnectionCursor {
 public:
  virtual ~TPythonConnectionCursor() = default;
  // The cursor's Python object (the connection holds a reference while the cursor is in
  // its list).
  virtual PyObject* CursorObject() const = 0;
  // Closes the cursor; the cursor leaves the list through UpdateCursorList (olRemove).
  virtual void Close() = 0;
  // Closes the result data of the cursor's record set (rows not fetched are gone).
  virtual void CloseResultData() = 0;
};

// ---- the native connection -------------------------------------------------------------------

class TPythonConnection : public TPythonDbObject {
  KESTRO_CLASS(TPythonConnection, TPythonDbObject)
 public:
  TPythonConnection();
  // Frees the builder and the pool key; a connection still held is closed (a failure is
  // dropped).
  ~TPythonConnection() override;

  // The data-access connection and the builder, made by the classes the virtual
  // functions name (run by the type's CreateObject, after construction).
  virtual void Initialize();

  // The module's ids 50002 to 50004 here, every other id of the data-access connection.
  virtual bool GetProp(int32_t prop, Variant& value);
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual AnsiString GetConnectionString();
  virtual void SetConnectionString(const AnsiString& text);
  virtual void PoolAttached() {}
  virtual bool UsesAutoCommitFlag() const { return false; }
  virtual bool SupportsTwoPhaseCommit() const { return false; }
  virtual bool InTransaction();
  virtual void StartTransaction();
  // The open sequence after the pool hand-off: attach, then the type casts reset.
  virtual void Open();
  virtual void Disconnect();
  virtual void ClearTypeCastRules();
  virtual const TCRConnectionClass* GetConnectionClass() const;
  virtual const TConnectionStringBuilderClass* GetBuilderClass() const;
  virtual const TCRConnectionPoolManagerClass* GetPoolManagerClass() const;
  virtual bool CommitsAfterExecute() const { return false; }
  virtual void Commit();
  virtual void CommitRetaining();
  virtual void Rollback();

  void AddTypeCast(Word typeCode, Word dataType, int32_t length) override;
  void AddTypeCastByName(const AnsiString& columnName, Word dataType, int32_t length) override;
  void ClearTypeCast() override;
  PyObject* ErrorConnection() const override { return PyObj; }

  // With pooling on and DisablePooling off: an idle data-access connection of the pool
  // replaces the own one (Pooled), or the own one takes the pool slot it was given.
  void AttachPool();
  // Unhooks the Python object, closes the cursors, rolls back, returns a pooled
  // connection to its pool or detaches and frees it. A failure is raised after the rest
  // has been done.
  void Close();
  // The own connection that failed to open gives back the pool slot it holds.
  void CancelPoolSlot();
  void SetAutocommit(bool value);
  // ClearTypeCastRules, then TypeCastBase := the number of rules left.
  void ResetTypeCastRules();
  bool GetConnected() const;
  // The pool version of the data-access connection (0 when there is none).
  int32_t GetPoolVersion() const;

  // The statement steps around one execution of a cursor.
  bool BeginStatement();
  void StatementSucceeded();
  void StatementFailed();
  void AfterExecute();

  // olAdd: a new entry with a reference to the cursor's Python object; olRemove: the entry
  // and its reference go. Under the list's lock.
  void UpdateCursorList(TPythonConnectionCursor* cursor, TPythonListOperation operation);

  TCRConnection* DataConnection() const { return Connection; }

  std::unique_ptr<TConnectionStringBuilder> Builder;
  bool Pooled = false;
  bool DisablePooling = false;
  int32_t PoolId = 0;
  std::unique_ptr<TCRConnectionParameters> PoolParams;
  bool Autocommit = true;
  int32_t TypeCastBase = 0;
  TThreadList Cursors;
  // How texts cross to and from the data-access connection: the codec of its character set
  // (set by Open).
  TTextCodecPtr TextCodec = TTextCodec::Utf8();
  // A connection without a character set of its own (NONE), set by Open: the server sends
  // and takes each text in the set of its column or parameter, so the cursors convert
  // each in that set (ColumnCodec).
  bool PerColumnText = false;
  // On such a connection, the codec of the texts of character set charsetId (the id the
  // describe gives); nullptr elsewhere, and for a set whose texts cross as UTF-8 as they
  // do today (NONE, OCTETS, UTF8, UNICODE_FSS, an id or a set with no codec). Made once per
  // set, under the interpreter lock.
  const TTextCodec* ColumnCodec(int charsetId);
  // Set by the first initialisation of the Python object (tp_init), successful or not.
  bool Initialized = false;
  // The calls of this connection's cursors running now (TPythonCursor::BusyDepth): close
  // refuses with ProgrammingError SConnectionInUse while there are any.
  int32_t BusyCount = 0;

 protected:
  // Owned unless it came from a pool (then given back by Close); nullptr after Close.
  TCRConnection* Connection = nullptr;

 private:
  // The connection's map rules; raises when there are none.
  TCRMapRules& MapRules() const;

  // ColumnCodec's codecs by set id; a set tried without a codec keeps an empty entry.
  std::vector<TTextCodecPtr> column_codecs_;
  std::vector<bool> column_codec_tried_;
};

// True when the native connection is open; otherwise InterfaceError "connection is
// closed" is raised (through the connection's handler, or the module's) and False.
bool CheckOpen(TPythonConnection* connection);
// CheckOpen, then NotSupportedError "a two-phase transaction is not supported" unless the
// connection supports two-phase commits (none of the connections here does).
bool CheckTwoPhase(TPythonConnection* connection);

// ---- the type classes -----------------------------------------------------------------------

struct TPythonConnectionTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonConnection
};

class TPythonConnectionType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonConnectionType, TPythonObjectType, TPythonConnectionTypeMeta)
 public:
  // "connection": methods, members, getsets, new, init, dealloc, repr.
  bool Ready() override;
  // The inherited object, Initialize, the back link and an empty connection text.
  TPythonObject* CreateObject(PyTypeObject* type = nullptr) override;
};

// The native connection of a connection object (nullptr when closed or not one).
TPythonConnection* ConnectionOf(PyObject* object);

// The module function connect (METH_VARARGS | METH_KEYWORDS): the connection type
// called with the arguments.
PyObject* PyConnect(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace kestro

#include "python/PythonConnection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "python/PythonConnectionPool.h"
#include "python/PythonConnectionString.h"
#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

TPyConnectionObject* AsConnection(PyObject* self) { return reinterpret_cast<TPyConnectionObject*>(self); }

// Raises through the connection's handler when there is one, else the module's.
void RaiseByName(TPythonConnection* connection, std::string_view className, std::string_view message) {
  RaiseNamedError(HandlerOf(connection), className, message);
}

void RaiseNative(TPythonConnection* connection, std::string_view className, const std::exception& e) {
  RaiseNativeError(HandlerOf(connection), className, e);
}

// A Boolean of a property value: a Boolean as it is, a text "True" / "False" (any
// letter case) or a number; `otherwise` for any other value.
bool BooleanOf(const Variant& value, bool otherwise) {
  if (value.VType() == varBoolean) return value.AsBoolean();
  bool result = otherwise;
  try {
    if (TryStrToBool(value.AsString(), result)) return result;
  } catch (const std::exception&) {
    // A value that has no text form is none of the Boolean forms: `otherwise`.
  }
  return otherwise;
}

// The module's pooling settings (nullptr without a module object).
TPythonConnectionPooling* ModulePooling() {
  return ModuleConnectionPooling();
}

// The connection text as connectstring shows it: the text itself when no pair holds a
// secret, else its pairs with the values of secret keys written as "***", and the names and
// values of pairs that may have taken in a secret too: those with a quote or a comment that
// is never closed (it runs over every pair after it), and unknown names after a secret
// key's pair (the rest of a password cut at an unquoted ';'). A text that does not parse
// is shown as it is unless it names a secret.
AnsiString MaskedConnectionText(TConnectionStringBuilder& builder, std::string_view text) {
  std::unique_ptr<TStrValueStringList> list;
  std::vector<TConnectionStringPair> pairs;
  try {
    list = builder.ParseConnectionString(text, true, &pairs);
  } catch (const std::exception&) {
    return IsSecretParamName(text) ? AnsiString("***") : AnsiString(text);
  }
  bool masked = false;
  AnsiString result;
  for (int i = 0; i < list->Count(); ++i) {
    const TConnectionStringPair& pair = pairs[static_cast<size_t>(i)];
    const TConnectionStringParam* param = builder.FindParamByName(list->Keys(i));
    const bool hideName = pair.Unterminated || (pair.SecretName && param == nullptr);
    const bool hideValue = hideName || (param != nullptr ? param->IsSecret() : IsSecretParamName(list->Keys(i)));
    masked = masked || hideValue;
    if (!result.empty()) result += ';';
    result += hideName ? AnsiString("***") : list->Keys(i);
    result += '=';
    result += hideValue ? AnsiString("***") : SafeConnectionValue(list->ValueFromIndex(i));
  }
  if (masked) return result;
  SecureWipe(result);
  return AnsiString(text);
}

// The error of a failed open with the values of secret keys, and every value that took in
// later pairs, written as "***": "/*" or an unbalanced quote in the Database value makes
// the rest of the text, the password with it, the path, which the client then names in its
// error ("I/O error during open operation for file ..."). A known key after the password is
// taken as meant (its value is shown: "charset=NEXT" is what an error about it must name).
// Values of one or two bytes stay: hiding them would mangle the message more than they
// could tell.
void RaiseOpenError(TPythonConnection* connection, std::string_view text, const std::exception& e) {
  std::vector<TConnectionStringPair> pairs;
  std::unique_ptr<TStrValueStringList> list;
  try {
    list = connection->Builder->ParseConnectionString(text, true, &pairs);
  } catch (const std::exception&) {
    // The text was applied before the open, so it parses; should it not, nothing is masked.
  }
  AnsiString message = ExceptionMessage(e);
  TWipeOnExit wipe{&message};
  bool masked = false;
  for (size_t i = 0; list != nullptr && i < pairs.size(); ++i) {
    const AnsiString& value = list->ValueFromIndex(static_cast<int>(i));
    const TConnectionStringPair& pair = pairs[i];
    const TConnectionStringParam* param = connection->Builder->FindParamByName(list->Keys(static_cast<int>(i)));
    const bool secret = pair.Swallowed || pair.Unterminated || (pair.SecretName && param == nullptr) ||
                        (param != nullptr ? param->IsSecret() : IsSecretParamName(list->Keys(static_cast<int>(i))));
    if (!secret || value.size() < 3) continue;
    // The value whole, then its pieces between quotes, ';' and '=', longest first: the
    // client may answer with a piece of it only ("Invalid text <...> after quoted string"
    // names what follows a quoted user name, the password that a quote took in).
    std::vector<std::string_view> pieces = {value};
    for (size_t start = 0; start < value.size();) {
      const size_t end = std::min(value.find_first_of("\";='", start), value.size());
      std::string_view piece = std::string_view(value).substr(start, end - start);
      while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= ' ') piece.remove_prefix(1);
      while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= ' ') piece.remove_suffix(1);
      if (piece.size() >= 3 && piece.size() < value.size()) pieces.push_back(piece);
      start = end + 1;
    }
    std::stable_sort(pieces.begin() + 1, pieces.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    for (const std::string_view piece : pieces) {
      if (message.find(piece) == AnsiString::npos) continue;
      SecureAssign(message, StringReplace(message, piece, "***", rfReplaceAll));
      masked = true;
    }
  }
  if (!masked) {
    RaiseNative(connection, "OperationalError", e);
    return;
  }
  const auto* error = dynamic_cast<const ECRError*>(&e);
  RaiseNative(connection, "OperationalError",
              error != nullptr ? static_cast<const Exception&>(ECRError(error->ErrorCode(), message))
                               : static_cast<const Exception&>(Exception(message)));
}

void SetConnectString(PyObject* self, const AnsiString& text) {
  char* copy = StrCopy(text.c_str());
  delete[] std::exchange(AsConnection(self)->ConnectString, copy);
}

// ---- slot functions ----------------------------------------------------------------------

int InitConnection(PyObject* self, PyObject* args, PyObject* kwargs) {
  TPythonConnection* connection = ConnectionOf(self);
  Py_ssize_t positional = args != nullptr && args != Py_None ? PyTuple_Size(args) : 0;
  Py_ssize_t keywords = kwargs != nullptr && kwargs != Py_None ? PyDict_Size(kwargs) : 0;
  if (positional == 0 && keywords == 0) {
    RaiseByName(connection, "ProgrammingError", "no arguments specified");
    return -1;
  }
  if (positional > 1) {
    RaiseByName(connection, "ProgrammingError", "incorrect number of arguments");
    return -1;
  }
  if (connection == nullptr) {
    RaiseByName(nullptr, "InterfaceError", SConnectionIsClosed);
    return -1;
  }
  // The text holds the password: every copy made here is wiped when done with.
  AnsiString text;
  AnsiString pairs;
  TWipeOnExit wipe{&text, &pairs};
  if (positional == 1 && !ConnectionTextOf(*connection->Builder, PyTuple_GET_ITEM(args, 0), text)) return -1;
  if (keywords > 0) {
    if (!KeywordsToConnectionString(kwargs, pairs)) return -1;
    if (!text.empty() && !pairs.empty()) SecureAppend(text, ';');
    SecureAppend(text, pairs);
  }
  // One native connection serves one initialisation: a second one could not tell which
  // pool owns what the first one took.
  if (connection->Initialized) {
    RaiseByName(connection, "InterfaceError", "connection is already initialized");
    return -1;
  }
  connection->Initialized = true;
  SetConnectString(self, MaskedConnectionText(*connection->Builder, text));
  try {
    connection->SetConnectionString(text);
  } catch (const std::exception& e) {
    // The builder's errors show nothing that may be a secret.
    RaiseNative(connection, "OperationalError", e);
    return -1;
  }
  try {
    connection->AttachPool();
    connection->Open();
    return 0;
  } catch (const std::exception& e) {
    // The slot of the pool goes back before the error leaves.
    try {
      connection->CancelPoolSlot();
    } catch (const std::exception&) {
      // The open's own failure is the one raised below; the slot's would only hide it.
    }
    RaiseOpenError(connection, text, e);
  }
  return -1;
}

void DeallocConnection(PyObject* self) {
  TPythonConnection* connection = ConnectionOf(self);
  if (connection != nullptr) {
    try {
      connection->Close();
    } catch (const std::exception&) {
      // Nothing can be raised while the object goes.
    }
    AsConnection(self)->Native = nullptr;
    delete connection;
  }
  delete[] std::exchange(AsConnection(self)->ConnectString, nullptr);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ReprConnection(PyObject* self) {
  const char* text = AsConnection(self)->ConnectString;
  if (text == nullptr || *text == '\0') text = "<unintialized>";
  TPythonConnection* connection = ConnectionOf(self);
  const bool connected = connection != nullptr && connection->GetConnected();
  return PyUnicode_FromFormat("<connection object at %p; connectstring=\"%s\", connected=%s>", self, text,
                              connected ? "True" : "False");
}

// The native connection of an object whose native object must exist; nullptr with
// InterfaceError "connection is closed" set otherwise.
TPythonConnection* LiveConnection(PyObject* self) {
  TPythonConnection* connection = ConnectionOf(self);
  if (connection == nullptr) RaiseByName(nullptr, "InterfaceError", SConnectionIsClosed);
  return connection;
}

PyObject* CloseConnection(PyObject* self, PyObject*) {
  TPythonConnection* connection = LiveConnection(self);
  if (connection == nullptr) return nullptr;
  // A call of one of its cursors is running (this close comes from Python code that call
  // runs, or from another thread): the connection stays.
  if (connection->BusyCount > 0) {
    RaiseByName(connection, "ProgrammingError", SConnectionInUse);
    return nullptr;
  }
  AsConnection(self)->Native = nullptr;
  const std::unique_ptr<TPythonConnection> owned(connection);
  // Raised through the module: the connection's handler goes with it.
  return PythonErrorBoundary(nullptr, "OperationalError", nullptr, [&]() -> PyObject* {
    connection->Close();
    Py_RETURN_NONE;
  });
}

PyObject* CommitConnection(PyObject* self, PyObject*) {
  TPythonConnection* connection = ConnectionOf(self);
  if (!CheckOpen(connection)) return nullptr;
  return PythonErrorBoundary(HandlerOf(connection), "OperationalError", nullptr, [&]() -> PyObject* {
    if (connection->InTransaction()) connection->Commit();
    Py_RETURN_NONE;
  });
}

PyObject* RollbackConnection(PyObject* self, PyObject*) {
  TPythonConnection* connection = ConnectionOf(self);
  if (!CheckOpen(connection)) return nullptr;
  return PythonErrorBoundary(HandlerOf(connection), "OperationalError", nullptr, [&]() -> PyObject* {
    if (connection->InTransaction()) connection->Rollback();
    Py_RETURN_NONE;
  });
}

PyObject* NewCursorOf(PyObject* self, PyObject* args, PyObject* kwargs) {
  TPythonConnection* connection = ConnectionOf(self);
  if (!CheckOpen(connection)) return nullptr;
  static char* keywords[] = {const_cast<char*>("name"), nullptr};
  PyObject* name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O", keywords, &name)) return nullptr;
  PyTypeObject* cursorType = ModuleTypeRecordOf(mtCursor);
  if (cursorType == nullptr) {
    RaiseByName(connection, "NotSupportedError", "cursor is not supported");
    return nullptr;
  }
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(cursorType), self, name, nullptr);
}

PyObject* AddTypeCastMethod(PyObject* self, PyObject* args) {
  TPythonConnection* connection = LiveConnection(self);
  return connection != nullptr ? connection->DoAddTypeCast(args) : nullptr;
}

PyObject* ClearTypeCastMethod(PyObject* self, PyObject*) {
  TPythonConnection* connection = LiveConnection(self);
  return connection != nullptr ? connection->DoClearTypeCast() : nullptr;
}

PyObject* GetAutocommit(PyObject* self, void*) {
  TPythonConnection* connection = LiveConnection(self);
  return connection != nullptr ? PyBool_FromLong(connection->Autocommit) : nullptr;
}

int SetAutocommitAttr(PyObject* self, PyObject* value, void*) {
  TPythonConnection* connection = LiveConnection(self);
  if (connection == nullptr) return -1;
  return PythonErrorBoundary(HandlerOf(connection), "OperationalError", -1, [&]() -> int {
    if (value == nullptr || GetPythonType(value) != ptBool) {
      RaiseByName(connection, "ProgrammingError", "invalid param type");
      return -1;
    }
    const auto* builderClass = dynamic_cast<const TPythonConnectionStringBuilderClass*>(
        connection->Builder != nullptr ? connection->Builder->ClassType() : nullptr);
    if (builderClass == nullptr || !builderClass->AutocommitSupported()) {
      RaiseByName(connection, "NotSupportedError", "autocommit is not supported");
      return -1;
    }
    connection->SetAutocommit(value == Py_True);
    return 0;
  });
}

PyObject* GetConnectionId(PyObject* self, void*) {
  TPythonConnection* connection = ConnectionOf(self);
  if (connection == nullptr || connection->DataConnection() == nullptr) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(reinterpret_cast<uintptr_t>(connection->DataConnection()));
}

PyObject* GetPooled(PyObject* self, void*) {
  TPythonConnection* connection = ConnectionOf(self);
  if (connection == nullptr) Py_RETURN_NONE;
  return PyBool_FromLong(connection->Pooled);
}

PyObject* GetPoolId(PyObject* self, void*) {
  TPythonConnection* connection = ConnectionOf(self);
  if (connection == nullptr) Py_RETURN_NONE;
  return PyLong_FromLong(connection->PoolId);
}

// The module's exception class whose name is the closure.
PyObject* GetErrorClass(PyObject*, void* closure) {
  TPythonErrorType* errors = ModuleErrors();
  PyObject* cls = errors != nullptr ? errors->FindClass(static_cast<const char*>(closure)) : nullptr;
  if (cls == nullptr) {
    PyErr_Format(PyExc_AttributeError, "no exception class %s", static_cast<const char*>(closure));
    return nullptr;
  }
  return PyIncRef(cls);
}

constexpr const char* ErrorClassNames[] = {"Warning",          "Error",          "InterfaceError", "DatabaseError",
                                           "DataError",        "OperationalError", "IntegrityError", "InternalError",
                                           "ProgrammingError", "NotSupportedError"};

}  // namespace

// ---- TPythonConnection -----------------------------------------------------------------------

TPythonConnection* ConnectionOf(PyObject* object) {
  if (object == nullptr) return nullptr;
  return dynamic_cast<TPythonConnection*>(AsConnection(object)->Native);
}

bool CheckOpen(TPythonConnection* connection) {
  if (connection != nullptr && connection->GetConnected()) return true;
  RaiseByName(connection, "InterfaceError", SConnectionIsClosed);
  return false;
}

bool CheckTwoPhase(TPythonConnection* connection) {
  if (!CheckOpen(connection)) return false;
  if (connection->SupportsTwoPhaseCommit()) return true;
  RaiseByName(connection, "NotSupportedError", STwoPhaseNotSupported);
  return false;
}

TPythonConnection::TPythonConnection()
    : DisablePooling(PoolDefaults.DisablePooling), PoolId(PoolDefaults.PoolId) {}

TPythonConnection::~TPythonConnection() {
  Builder.reset();
  PoolParams.reset();
  if (Connection != nullptr) {
    try {
      Close();
    } catch (const std::exception&) {
      // A destructor may not throw; the server ends an attachment whose client went away.
    }
  }
}

void TPythonConnection::Initialize() {
  Connection = GetConnectionClass()->Create().release();
  Builder = GetBuilderClass()->Create(GetPropAccessor(this), SetPropAccessor(this));
  PoolParams = std::make_unique<TCRConnectionParameters>();
  Pooled = false;
  DisablePooling = PoolDefaults.DisablePooling;
  PoolId = PoolDefaults.PoolId;
  Autocommit = true;
}

bool TPythonConnection::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prPyAutocommit:
      value = Autocommit;
      return true;
    case prPyDisablePooling:
      value = DisablePooling;
      return true;
    case prPyPoolId:
      value = static_cast<int>(PoolId);
      return true;
    default:
      KESTRO_ASSERT(Connection != nullptr, "PythonConnection");
      return Connection->GetProp(prop, value);
  }
}

bool TPythonConnection::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prPyAutocommit:
      SetAutocommit(BooleanOf(value, true));
      return true;
    case prPyDisablePooling:
      DisablePooling = BooleanOf(value, PoolDefaults.DisablePooling);
      return true;
    case prPyPoolId:
      PoolId = value.AsInteger();
      return true;
    default:
      KESTRO_ASSERT(Connection != nullptr, "PythonConnection");
      return Connection->SetProp(prop, value);
  }
}

AnsiString TPythonConnection::GetConnectionString() { return Builder->GetConnectionString(); }

void TPythonConnection::SetConnectionString(const AnsiString& text) { Builder->SetConnectionString(text); }

bool TPythonConnection::InTransaction() {
  TCRTransaction* transaction = Connection != nullptr ? Connection->GetInternalTransaction() : nullptr;
  if (transaction == nullptr) return false;
  if (!UsesAutoCommitFlag() || Connection->AutoCommit()) return transaction->GetInTransaction();
  return true;
}

void TPythonConnection::StartTransaction() { Connection->GetInternalTransaction()->StartTransaction(); }

void TPythonConnection::Open() {
  Connection->Connect("");
  ResetTypeCastRules();
}

void TPythonConnection::Disconnect() { Connection->Disconnect(); }

const TTextCodec* TPythonConnection::ColumnCodec(int charsetId) {
  if (!PerColumnText || charsetId < 0 || charsetId > 255) return nullptr;
  if (column_codecs_.empty()) {
    column_codecs_.resize(256);
    column_codec_tried_.assign(256, false);
  }
  const auto k = static_cast<size_t>(charsetId);
  if (!column_codec_tried_[k]) {
    column_codec_tried_[k] = true;
    const char* name = TTextCodec::FirebirdCharsetName(charsetId);
    const char* codec = name != nullptr ? TTextCodec::PythonCodecName(name) : nullptr;
    if (codec != nullptr && *codec != '\0') column_codecs_[k] = TTextCodec::ForCharset(name);
  }
  return column_codecs_[k].get();
}

TCRMapRules& TPythonConnection::MapRules() const {
  auto* rules = Connection != nullptr ? dynamic_cast<TCRMapRules*>(Connection->MapRules()) : nullptr;
  if (rules == nullptr) throw Exception("The connection has no data type cast rules");
  return *rules;
}

void TPythonConnection::ClearTypeCastRules() { MapRules().Clear(); }

void TPythonConnection::ResetTypeCastRules() {
  ClearTypeCastRules();
  TypeCastBase = MapRules().Count();
}

const TCRConnectionClass* TPythonConnection::GetConnectionClass() const { return TCRConnection::StaticClass(); }

const TConnectionStringBuilderClass* TPythonConnection::GetBuilderClass() const {
  return TPythonConnectionStringBuilder::StaticClass();
}

const TCRConnectionPoolManagerClass* TPythonConnection::GetPoolManagerClass() const {
  return TPythonConnectionPoolManager::StaticClass();
}

void TPythonConnection::Commit() { Connection->GetInternalTransaction()->Commit(); }

void TPythonConnection::CommitRetaining() { Connection->GetInternalTransaction()->CommitRetaining(); }

void TPythonConnection::Rollback() { Connection->GetInternalTransaction()->Rollback(); }

void TPythonConnection::AddTypeCast(Word typeCode, Word dataType, int32_t length) {
  TCRMapRules& rules = MapRules();
  TCRMapRule* rule = rules.AddRule("", typeCode, -1, -1, -1, -1, dataType, length, -1, true, "");
  if (rule != nullptr) rule->SetIndex(rules.Count() - TypeCastBase - 1);
}

void TPythonConnection::AddTypeCastByName(const AnsiString& columnName, Word dataType, int32_t length) {
  TCRMapRules& rules = MapRules();
  // Column names arrive in the connection's character set.
  TCRMapRule* rule = rules.AddRule(TextCodec->FromUtf8(columnName), 0, -1, -1, -1, -1, dataType, length, -1, true, "");
  if (rule != nullptr) rule->SetIndex(rules.Count() - TypeCastBase - 1);
}

void TPythonConnection::ClearTypeCast() {
  ClearTypeCastRules();
  ResetTypeCastRules();
}

void TPythonConnection::AttachPool() {
  TPythonConnectionPooling* pooling = ModulePooling();
  if (pooling != nullptr && pooling->Enabled && !DisablePooling) {
    // The pool's key: the password in it only as a digest, so that an idle connection
    // keeps the one copy its connection object holds.
    AnsiString text = Builder->GetKeyConnectionString();
    TWipeOnExit wipe{&text};
    PoolParams->ConnectionString = text;
    const TPythonConnectionPool* pool = pooling->GetPool(PoolId);
    PoolParams->PoolId = PoolId;
    PoolParams->MinPoolSize = pool->MinSize;
    PoolParams->MaxPoolSize = pool->MaxSize;
    PoolParams->ConnectionLifeTime = static_cast<uint32_t>(pool->Lifetime);
    PoolParams->Validate = pool->Validate;
    PoolParams->Pool = nullptr;
    PoolParams->PoolVersion = 0;
    TCRConnection* pooled = TCRConnectionPoolManager::GetConnection(GetPoolManagerClass(), *PoolParams);
    if (pooled != nullptr) {
      TCRConnection* own = std::exchange(Connection, pooled);
      Pooled = true;
      TCRConnection::Free(own);
    } else {
      // The own connection takes the slot it was given: Close hands it to that pool.
      Connection->SetPool(PoolParams->Pool);
      Connection->SetPoolVersion(PoolParams->PoolVersion);
    }
  }
  PoolAttached();
}

void TPythonConnection::CancelPoolSlot() {
  if (Connection == nullptr || Pooled || Connection->GetConnected()) return;
  if (TCRConnectionPool* pool = Connection->Pool()) pool->CancelLending(Connection);
}

bool TPythonConnection::GetConnected() const { return Connection != nullptr && Connection->GetConnected(); }

int32_t TPythonConnection::GetPoolVersion() const { return Connection != nullptr ? Connection->PoolVersion() : 0; }

void TPythonConnection::Close() {
  if (PyObj != nullptr && AsConnection(PyObj)->Native == this) AsConnection(PyObj)->Native = nullptr;
  std::exception_ptr failure;
  {
    TList* list = Cursors.LockList();
    try {
      while (list->Count() > 0) {
        auto* cursor = static_cast<TPythonConnectionCursor*>(list->Items(0));
        try {
          cursor->Close();
        } catch (...) {
          if (!failure) failure = std::current_exception();
        }
        // A cursor that did not leave the list is taken out here.
        if (list->Count() > 0 && list->Items(0) == cursor) UpdateCursorList(cursor, olRemove);
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    Cursors.UnlockList();
  }
  if (Connection != nullptr) {
    try {
      if (InTransaction()) Rollback();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    TCRConnection* connection = std::exchange(Connection, nullptr);
    try {
      if (connection->Pool() != nullptr) {
        connection->ReturnToPool();
      } else {
        TCRConnection::Free(connection);
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TPythonConnection::SetAutocommit(bool value) {
  if (value == Autocommit) return;
  if (value && InTransaction()) {
    if (UsesAutoCommitFlag()) Connection->SetProp(prAutoCommit, Variant(true));
    Commit();
  }
  Autocommit = value;
}

bool TPythonConnection::BeginStatement() {
  if (Autocommit || InTransaction()) return false;
  if (UsesAutoCommitFlag()) {
    Connection->SetProp(prAutoCommit, Variant(false));
  } else {
    StartTransaction();
  }
  return true;
}

void TPythonConnection::StatementSucceeded() {
  if (InTransaction() && Autocommit && !UsesAutoCommitFlag()) CommitRetaining();
}

void TPythonConnection::StatementFailed() {
  if (UsesAutoCommitFlag()) {
    Connection->SetProp(prAutoCommit, Variant(true));
  } else {
    Rollback();
  }
}

void TPythonConnection::AfterExecute() {
  if (CommitsAfterExecute() && Autocommit) CommitRetaining();
}

void TPythonConnection::UpdateCursorList(TPythonConnectionCursor* cursor, TPythonListOperation operation) {
  TList* list = Cursors.LockList();
  ScopeExit atExit([&] { Cursors.UnlockList(); });
  const int index = list->IndexOf(cursor);
  if (operation == olAdd && index < 0) {
    PyXIncRef(cursor->CursorObject());
    list->Add(cursor);
  } else if (operation == olRemove && index >= 0) {
    list->Delete(index);
    PyXDecRef(cursor->CursorObject());
  }
}

// ---- the type classes -----------------------------------------------------------------------

const TClass* TPythonConnectionTypeMeta::ObjectClass() const { return TPythonConnection::StaticClass(); }

bool TPythonConnectionType::Ready() {
  AddMethod("close", CloseConnection, METH_NOARGS, DocTexts[8]);
  AddMethod("cursor", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NewCursorOf)),
            METH_VARARGS | METH_KEYWORDS, DocTexts[9]);
  AddMethod("commit", CommitConnection, METH_NOARGS, DocTexts[10]);
  AddMethod("rollback", RollbackConnection, METH_NOARGS, DocTexts[11]);
  AddMethod("addtypecast", AddTypeCastMethod, METH_VARARGS, DocTexts[17]);
  AddMethod("cleartypecast", ClearTypeCastMethod, METH_NOARGS, DocTexts[18]);
  AddMember("connectstring", T_STRING, offsetof(TPyConnectionObject, ConnectString), READONLY, DocTexts[15]);
  AddGetSet("autocommit", GetAutocommit, SetAutocommitAttr, DocTexts[16], nullptr);
  AddGetSet("id", GetConnectionId, nullptr, DocTexts[12], nullptr);
  AddGetSet("pooled", GetPooled, nullptr, DocTexts[13], nullptr);
  AddGetSet("pool_id", GetPoolId, nullptr, DocTexts[14], nullptr);
  for (int i = 0; i < 10; ++i) {
    AddGetSet(ErrorClassNames[i], GetErrorClass, nullptr, DocTexts[DocWarningRow + i],
              const_cast<char*>(ErrorClassNames[i]));
  }
  FillHeader(QualifiedName("connection").c_str(), sizeof(TPyConnectionObject), DocTexts[7]);
  SetTables();
  PyTypeObject* t = TypeObject;
  t->tp_new = NativeObjectNew;
  t->tp_init = InitConnection;
  t->tp_dealloc = DeallocConnection;
  t->tp_repr = ReprConnection;
  return TPythonObjectType::Ready();
}

TPythonObject* TPythonConnectionType::CreateObject(PyTypeObject* type) {
  TPythonObject* native = TPythonObjectType::CreateObject(type);
  auto* connection = dynamic_cast<TPythonConnection*>(native);
  {
    ScopeFail onFailure([&] {
      PyObject* object = native->PyObj;
      delete native;
      PyDecRef(object);
    });
    KESTRO_ASSERT(connection != nullptr, "PythonConnection");
    connection->Initialize();
  }
  SetConnectString(native->PyObj, "");
  StoreNativeObject(native);
  return native;
}

PyObject* PyConnect(PyObject*, PyObject* args, PyObject* kwargs) {
  PyTypeObject* type = ModuleTypeRecordOf(mtConnection);
  if (type == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the connection type is not available");
    return nullptr;
  }
  return PyObject_Call(reinterpret_cast<PyObject*>(type), args, kwargs);
}

}  // namespace kestro

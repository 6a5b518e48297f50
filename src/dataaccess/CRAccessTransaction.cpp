// CRAccess, the abstract transaction.
#include "dataaccess/CRAccessTransaction.h"

#include "dataaccess/DAConsts.h"

namespace kestro {

namespace {
constexpr const char* UnitName = "CRAccess";
}  // namespace

// The class record's Create, AddConnection, RemoveConnection and Connections are in
// CRAccess.cpp with the parts of the unit a connection relies on.

bool TCRTransaction::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prIsolationLevel: {
      const int32_t level = value.AsInteger();
      if (level < ilReadCommitted || level > ilCustom) RaiseInvalidPropValue(prop, level);
      isolation_level_ = static_cast<TCRIsolationLevel>(level);
      return true;
    }
    case prReadOnly:
      read_only_ = value.AsBoolean();
      return true;
    default:
      RaiseInvalidProp("TCRTransaction.SetProp", prop);
  }
}

bool TCRTransaction::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prIsolationLevel:
      value = static_cast<int32_t>(isolation_level_);
      return true;
    case prReadOnly:
      value = read_only_;
      return true;
    default:
      RaiseInvalidProp("TCRTransaction.GetProp", prop);
  }
}

bool TCRTransaction::GetInTransaction() const { return active_; }

bool TCRTransaction::GetInTransactionEx() const { return GetInTransaction(); }

void TCRTransaction::AssignConnect(TCRTransaction* source) {
  KESTRO_ASSERT(source != nullptr, UnitName);
  active_ = source->active_;
  if (active_) native_ = false;
}

void TCRTransaction::StartTransaction() { RaiseProcedureNotOverridden("TCRTransaction.StartTransaction"); }

void TCRTransaction::Commit() { RaiseProcedureNotOverridden("TCRTransaction.Commit"); }

void TCRTransaction::Rollback() { RaiseProcedureNotOverridden("TCRTransaction.Rollback"); }

int64_t TCRTransaction::GetTransactionId() const { return 0; }

void TCRTransaction::CommitRetaining() { RaiseNotSupported(); }

void TCRTransaction::RollbackRetaining() { RaiseNotSupported(); }

void TCRTransaction::Savepoint(std::string_view) { RaiseNotSupported(); }

void TCRTransaction::ReleaseSavepoint(std::string_view) { RaiseNotSupported(); }

void TCRTransaction::RollbackToSavepoint(std::string_view) { RaiseNotSupported(); }

void TCRTransaction::Reset() { active_ = false; }

bool TCRTransaction::IsReadOnlyReadCommitted() const { return false; }

void TCRTransaction::CheckActive() const {
  if (!GetInTransaction()) throw Exception(STransactionInactive);
}

void TCRTransaction::CheckInactive() const {
  if (GetInTransaction()) throw Exception(STransactionActive);
}

}  // namespace kestro

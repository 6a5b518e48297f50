// The common failures, the unit's start-up (the default SQL information), and the
// transaction base.
#include "dataaccess/CRAccess.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/Units.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// ---- failures ---------------------------------------------------------------------------------

void RaiseInvalidProp(std::string_view where, int32_t prop) {
  AnsiString message = "Internal error in ";
  message += where;
  message += ".\r\nInvalid Prop: ";
  message += std::to_string(prop);
  throw Exception(std::move(message));
}

void RaiseInvalidPropValue(int32_t prop, int64_t value) {
  throw Exception("Invalid value " + std::to_string(value) + " of property " + std::to_string(prop));
}

void RaiseNotSupported() { throw Exception("Operation is not supported by the database"); }

void RaiseFunctionNotOverridden(std::string_view where) {
  throw Exception("The " + AnsiString(where) + " function must be overriden");
}

void RaiseProcedureNotOverridden(std::string_view where) {
  throw Exception("The " + AnsiString(where) + " procedure must be overriden");
}

// ---- unit start-up -------------------------------------------------------------------------

namespace {

TSQLInfo* default_sql_info = nullptr;
std::atomic<const TClass*> default_map_rules_class{nullptr};

void InitCRAccess() {
  default_sql_info = new TSQLInfo(nullptr);
  // Commands without a driver's own rules use the base collection of the type mapping.
  SetDefaultMapRulesClass(TCRMapRules::StaticClass());
}

void FinalizeCRAccess() {
  SetDefaultMapRulesClass(nullptr);
  delete default_sql_info;
  default_sql_info = nullptr;
}

}  // namespace

KESTRO_UNIT("CRAccess", uoCRAccess, InitCRAccess, FinalizeCRAccess);

TSQLInfo* DefaultSQLInfo() { return default_sql_info; }

const TClass* DefaultMapRulesClass() { return default_map_rules_class.load(std::memory_order_acquire); }

void SetDefaultMapRulesClass(const TClass* mapRulesClass) {
  default_map_rules_class.store(mapRulesClass, std::memory_order_release);
}

// ---- transaction ----------------------------------------------------------------------------

std::unique_ptr<TCRTransaction> TCRTransactionClass::Create() const {
  TObject* object = CreateInstance();
  auto* transaction = dynamic_cast<TCRTransaction*>(object);
  if (transaction == nullptr) {
    delete object;
    RaiseAssertion("CRAccess", __LINE__, "Transaction class cannot be created");
  }
  return std::unique_ptr<TCRTransaction>(transaction);
}

bool TCRTransaction::AddConnection(TCRConnection* connection) {
  if (std::find(connections_.begin(), connections_.end(), connection) != connections_.end()) return false;
  connections_.push_back(connection);
  return true;
}

bool TCRTransaction::RemoveConnection(TCRConnection* connection) {
  auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it == connections_.end()) return false;
  connections_.erase(it);
  return true;
}

TCRConnection* TCRTransaction::Connections(int32_t index) const {
  if (index < 0 || index >= ConnectionCount()) RaiseListIndexError(index);
  return connections_[static_cast<size_t>(index)];
}

}  // namespace kestro

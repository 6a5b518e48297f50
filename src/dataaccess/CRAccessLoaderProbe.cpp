// The loader's column probe: the columns of the target table read from an empty result.
#include <memory>
#include <vector>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessLoader.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "CRAccess";

// Runs fn (record set) on "SELECT * FROM <table> WHERE 1=0", opened in a record set of the
// connection's record-set class; the record set is closed and freed on every path.
template <class F>
void WithColumnProbe(TCRConnection* connection, TCRTransaction* transaction, const AnsiString& tableName, F&& fn) {
  KESTRO_ASSERT(connection != nullptr, UnitName);
  std::unique_ptr<TCRRecordSet> recordSet = connection->GetRecordSetClass()->Create();
  recordSet->SetConnection(connection);
  recordSet->SetTransaction(transaction);
  recordSet->SetProp(prFetchAll, true);
  // The name is normalised (quoted where it needs quotes) like the loader's INSERT, so
  // that it stays one identifier in the statement.
  const AnsiString table = recordSet->GetCommand()->GetSQLInfo()->NormalizeName(tableName, false, false);
  recordSet->SetSQL("SELECT * FROM " + table + " WHERE 1=0");
  recordSet->Open();
  ScopeExit atExit([&] { recordSet->Close(); });
  fn(*recordSet);
}

}  // namespace

void TCRLoader::CreateColumnsFromTable() {
  CheckTableName();
  WithColumnProbe(connection_, transaction_, table_name_, [this](TCRRecordSet& recordSet) {
    // Built aside first, so that a failure leaves the columns as they were.
    std::vector<std::unique_ptr<TCRLoaderColumn>> columns;
    TFieldDescs& fields = recordSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
      const TFieldDesc* field = fields.Items(i);
      if (field == nullptr || (skip_read_only_ && field->ReadOnly)) continue;
      std::unique_ptr<TCRLoaderColumn> column = GetColumnClass()->Create();
      InitColumn(*column, *field);
      columns.push_back(std::move(column));
    }
    columns_->Clear();
    for (auto& column : columns) columns_->Add(column.release());
  });
}

void TCRLoader::FillColumnNumbersFromTable() {
  CheckTableName();
  WithColumnProbe(connection_, transaction_, table_name_, [this](TCRRecordSet& recordSet) {
    for (int i = 0; i < columns_->Count(); ++i) {
      TCRLoaderColumn* column = columns_->Items(i);
      if (column == nullptr || column->ActualFieldNo >= 0) continue;
      if (const TFieldDesc* field = recordSet.Fields().FindField(column->Name)) {
        column->ActualFieldNo = field->ActualFieldNo;
      }
    }
  });
}

}  // namespace kestro

// Failures of the client library along the main road, on the embedded engine: one entry
// fails (the status vector of a client error written, its code answered) on a chosen
// call, and each row states what the operation leaves behind: the error, the states of the
// command, record set, blob and transaction, what is committed, the handles given back,
// and a connection that still works or is cleanly closed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FbClientFault.h"
#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClasses.h"

namespace kestro {
namespace {

using fbtest::ClientError;
using fbtest::ScopedClientFault;

struct TBlobDeleter {
  void operator()(TIBCBlob* blob) const { blob->Release(); }
};
using TIBCBlobPtr = std::unique_ptr<TIBCBlob, TBlobDeleter>;

constexpr int64_t kRows = 5;  // the committed rows of T

class FaultFixture : public fbtest::TLiveDb {
 protected:
  void Open(const fbtest::TDbTarget& target) {
    ConnectDb(target);
    CommitDdl({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE TEXT)"});
    for (int i = 1; i <= kRows; ++i)
      transaction_->ExecuteImmediate("INSERT INTO T VALUES (" + std::to_string(i) + ", 'blob " + std::to_string(i) + "')");
    transaction_->Commit();
    transaction_->StartTransaction();
  }
  void Close() {
    record_set_.reset();
    CloseDb();
  }

  TGDS* Gds() { return connection_->GetGDS(); }

  // The entry fails on its nth call with the client error `code`, for as long as the
  // answer is held.
  template <auto Member>
  std::shared_ptr<void> Fail(int nth, ISC_STATUS code) {
    return std::make_shared<ScopedClientFault<Member>>(Gds(), nth, ClientError(code));
  }

  // The committed rows of T, read in a transaction of their own (an open one is rolled
  // back first); the connection is reattached when it is closed.
  int64_t CommittedRows() {
    if (!connection_->GetConnected()) {
      connection_->Connect("");
      transaction_ = connection_->GetGDSTransaction();
    }
    if (transaction_->GetInTransaction()) transaction_->Rollback();
    transaction_->StartTransaction();
    return fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), "SELECT COUNT(*) FROM T");
  }

  // A record set over the fixture's connection; fetchRows rows per block.
  TGDSRecordSet& RecordSet(const std::string& sql, uint32_t fetchRows = 25) {
    record_set_ = NewRecordSet<TGDSRecordSet>();
    record_set_->SetConnection(connection_.get());
    record_set_->SetTransaction(transaction_);
    record_set_->SetSQL(sql);
    record_set_->SetProp(prFetchAll, true);
    record_set_->SetProp(prFetchRows, static_cast<int>(fetchRows));
    return *record_set_;
  }

  TIBCBlobPtr NewBlob() { return TIBCBlobPtr(new TIBCBlob(connection_.get(), transaction_, false)); }

  // The id of the blob of row 1, read over the raw client API.
  ISC_QUAD BlobOfRowOne() {
    TGDSRecordSet& rs = RecordSet("SELECT B FROM T WHERE ID = 1");
    rs.Open();
    void* buffer = nullptr;
    rs.AllocRecBuf(buffer);
    rs.SetToBegin();
    rs.GetNextRecord(buffer);
    auto* blob = static_cast<TIBCBlob*>(rs.GetBlob(rs.FieldByName("B"), buffer));
    const ISC_QUAD id = blob->GetID();
    rs.FreeRecBuf(buffer);
    rs.Close();
    return id;
  }

  std::unique_ptr<TGDSRecordSet> record_set_;
};

using ClientFaultLiveTest = fbtest::TEmbeddedLiveTest<FaultFixture>;

// Statement and blob handles that calls made meanwhile allocated and did not give back.
class THandleCount {
 public:
  explicit THandleCount(TGDS* gds)
      : allocs_(gds), frees_(gds), creates_(gds), opens_(gds), closes_(gds), cancels_(gds) {
    frees_.Observe([this](ISC_STATUS*, isc_stmt_handle*, unsigned short option) { dropped_ += option == DSQL_drop; });
  }
  int Statements() const { return allocs_.Successes() - dropped_; }
  int Blobs() const { return creates_.Successes() + opens_.Successes() - closes_.Successes() - cancels_.Successes(); }

 private:
  ScopedClientFault<&TGDS::isc_dsql_alloc_statement2> allocs_;
  ScopedClientFault<&TGDS::isc_dsql_free_statement> frees_;
  ScopedClientFault<&TGDS::isc_create_blob2> creates_;
  ScopedClientFault<&TGDS::isc_open_blob2> opens_;
  ScopedClientFault<&TGDS::isc_close_blob> closes_;
  ScopedClientFault<&TGDS::isc_cancel_blob> cancels_;
  int dropped_ = 0;
};

// A failing segment read, with the blob handles opened and closed meanwhile counted into
// `counts` when it ends.
struct TBlobReadFault {
  TBlobReadFault(TGDS* gds, std::pair<int, int>& counts)
      : counts_(counts), opens_(gds), closes_(gds), fault_(gds, 1, ClientError(isc_net_read_err)) {}
  ~TBlobReadFault() { counts_ = {opens_.Calls(), closes_.Calls()}; }
  std::pair<int, int>& counts_;
  ScopedClientFault<&TGDS::isc_open_blob2> opens_;
  ScopedClientFault<&TGDS::isc_close_blob> closes_;
  ScopedClientFault<&TGDS::isc_get_segment> fault_;
};

TEST_F(ClientFaultLiveTest, EveryFailureEndsInAClearErrorAndAWorkingConnection) {
  struct Row {
    const char* name;
    ISC_STATUS code;
    std::function<std::shared_ptr<void>()> fault;
    std::function<void()> run;    // fails with the fault in place
    std::function<void()> after;  // the state it leaves
    int64_t committed = kRows;    // the rows of T afterwards
  };
  std::unique_ptr<TGDSConnection, TCRConnectionDeleter> other;
  TIBCBlobPtr blob;
  ISC_QUAD rowOneBlob{0, 0};
  ScopedClientFault<&TGDS::isc_dsql_free_statement>* frees = nullptr;
  std::shared_ptr<void> freesHolder;
  auto countFrees = [&] {
    auto counter = std::make_shared<ScopedClientFault<&TGDS::isc_dsql_free_statement>>(Gds());
    frees = counter.get();
    freesHolder = counter;
  };
  auto opensAndCloses = std::make_shared<std::pair<int, int>>();

  const Row rows[] = {
      {"attach", isc_network_error, [&] { return Fail<&TGDS::isc_attach_database>(1, isc_network_error); },
       [&] {
         other = fbtest::NewTargetConnection(target_);
         other->Connect("");
       },
       [&] {
         EXPECT_FALSE(other->GetConnected());
         EXPECT_EQ(other->GetDatabaseHandle(), 0u);
         other->Connect("");  // the next attach works
         EXPECT_TRUE(other->GetConnected());
         other->Disconnect();
       }},
      {"start", isc_lock_timeout, [&] { return Fail<&TGDS::isc_start_multiple>(1, isc_lock_timeout); },
       [&] {
         transaction_->Rollback();
         transaction_->StartTransaction();
       },
       [&] {
         EXPECT_FALSE(transaction_->GetInTransaction());
         EXPECT_EQ(transaction_->GetHandle(), 0u);
       }},
      {"prepare", isc_network_error, [&] { return Fail<&TGDS::isc_dsql_prepare>(1, isc_network_error); },
       [&] {
         countFrees();
         Command("SELECT ID FROM T").Prepare();
       },
       [&] {
         EXPECT_FALSE(command_->GetPrepared());
         EXPECT_EQ(command_->GetCursorState(), csInactive);
         EXPECT_EQ(command_->GetStatementHandle(), 0u);
         EXPECT_EQ(frees->Calls(), 1);  // the allocated statement is dropped
         EXPECT_TRUE(transaction_->GetInTransaction());
         command_->Execute();  // the same command prepares again
       }},
      {"describe", isc_net_read_err, [&] { return Fail<&TGDS::isc_dsql_describe>(1, isc_net_read_err); },
       [&] { RecordSet("SELECT ID FROM T").Open(); },
       [&] {
         EXPECT_FALSE(record_set_->Active());
         EXPECT_EQ(record_set_->GetGDSCommand()->GetCursorState(), csInactive);
         record_set_->Open();
         EXPECT_EQ(record_set_->RecordCount(), kRows);
       }},
      {"execute", isc_lock_conflict, [&] { return Fail<&TGDS::isc_dsql_execute>(1, isc_lock_conflict); },
       [&] { Command("INSERT INTO T VALUES (6, NULL)").Execute(); },
       [&] {
         EXPECT_EQ(command_->GetCursorState(), csInactive);  // prepared for the execution only
         EXPECT_EQ(command_->RowsAffected(), 0);
         EXPECT_TRUE(transaction_->GetInTransaction());
         transaction_->Commit();
       }},
      {"fetch of the first row", isc_net_read_err, [&] { return Fail<&TGDS::isc_dsql_fetch>(1, isc_net_read_err); },
       [&] { RecordSet("SELECT ID FROM T ORDER BY ID", 2).Open(); },
       [&] {
         EXPECT_FALSE(record_set_->Active());
         EXPECT_TRUE(transaction_->GetInTransaction());
         record_set_->Open();
         EXPECT_EQ(record_set_->RecordCount(), kRows);
       }},
      {"fetch of the fourth row", isc_net_read_err, [&] { return Fail<&TGDS::isc_dsql_fetch>(4, isc_net_read_err); },
       [&] { RecordSet("SELECT ID FROM T ORDER BY ID", 2).Open(); },
       [&] {
         EXPECT_FALSE(record_set_->Active());
         record_set_->Open();
         EXPECT_EQ(record_set_->RecordCount(), kRows);
       }},
      {"blob open", isc_bad_segstr_id, [&] {
         rowOneBlob = BlobOfRowOne();
         return Fail<&TGDS::isc_open_blob2>(1, isc_bad_segstr_id);
       },
       [&] {
         blob = NewBlob();
         blob->SetID(rowOneBlob);
         blob->ReadBlob();
       },
       [&] {
         EXPECT_EQ(blob->GetHandle(), 0u);
         blob->ReadBlob();
         EXPECT_EQ(blob->AsString(), "blob 1");
       }},
      {"blob read", isc_net_read_err, [&] {
         rowOneBlob = BlobOfRowOne();
         return std::make_shared<TBlobReadFault>(Gds(), *opensAndCloses);
       },
       [&] {
         blob = NewBlob();
         blob->SetID(rowOneBlob);
         blob->ReadBlob();
       },
       [&] {
         EXPECT_EQ(opensAndCloses->first, 1);
         EXPECT_EQ(opensAndCloses->second, 1);  // the handle is given back
         EXPECT_EQ(blob->GetHandle(), 0u);
         blob->ReadBlob();
         EXPECT_EQ(blob->AsString(), "blob 1");
       }},
      {"blob write", isc_net_write_err, [&] { return Fail<&TGDS::isc_put_segment>(2, isc_net_write_err); },
       [&] {
         blob = NewBlob();
         blob->SetAsString(std::string(200000, 'w'));
         blob->WriteBlob();
       },
       [&] {
         EXPECT_EQ(blob->GetHandle(), 0u);
         EXPECT_TRUE(transaction_->GetInTransaction());
       }},
      {"blob close", isc_net_write_err, [&] { return Fail<&TGDS::isc_close_blob>(1, isc_net_write_err); },
       [&] {
         blob = NewBlob();
         blob->SetAsString("closing");
         blob->WriteBlob();
       },
       [&] {
         // The handle stays with the blob, which closes it when it goes.
         EXPECT_NE(blob->GetHandle(), 0u);
         EXPECT_TRUE(transaction_->GetInTransaction());
       }},
      {"commit that lost the connection", isc_net_read_err,
       [&] { return Fail<&TGDS::isc_commit_transaction>(1, isc_net_read_err); },
       [&] {
         transaction_->ExecuteImmediate("INSERT INTO T VALUES (7, NULL)");
         transaction_->Commit();
       },
       [&] { EXPECT_FALSE(transaction_->GetInTransaction()); }},
      {"commit refused", isc_lock_conflict, [&] { return Fail<&TGDS::isc_commit_transaction>(1, isc_lock_conflict); },
       [&] {
         transaction_->ExecuteImmediate("INSERT INTO T VALUES (8, NULL)");
         transaction_->Commit();
       },
       [&] {
         EXPECT_FALSE(transaction_->GetInTransaction());  // rolled back
       }},
      {"commit retaining refused", isc_lock_conflict,
       [&] { return Fail<&TGDS::isc_commit_retaining>(1, isc_lock_conflict); },
       [&] {
         transaction_->ExecuteImmediate("INSERT INTO T VALUES (11, NULL)");
         transaction_->CommitRetaining();
       },
       [&] {
         // The refused work is rolled back; the transaction goes on.
         EXPECT_TRUE(transaction_->GetInTransaction());
         EXPECT_EQ(fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"),
                   kRows);
         transaction_->Commit();
       }},
      {"rollback", isc_net_write_err, [&] { return Fail<&TGDS::isc_rollback_transaction>(1, isc_net_write_err); },
       [&] {
         transaction_->ExecuteImmediate("INSERT INTO T VALUES (9, NULL)");
         transaction_->Rollback();
       },
       [&] { EXPECT_FALSE(transaction_->GetInTransaction()); }},
      {"batch, in its second chunk", isc_net_write_err,
       [&] { return Fail<&TGDS::isc_dsql_execute>(2, isc_net_write_err); },
       [&] {
         transaction_->ExecuteImmediate("INSERT INTO T VALUES (10, NULL)");  // earlier work of the transaction
         TGDSCommand& command = Command("INSERT INTO T (ID) VALUES (:ID)");
         TParamDesc* id = command.Params().Items(0);
         id->SetDataType(dtInt32);
         id->SetArraySize(600);
         for (int32_t r = 0; r < 600; ++r) id->SetItemValue(r, Variant(1000 + r));
         command.Prepare();
         command.ExecuteBatch(600, 0);
       },
       [&] {
         EXPECT_EQ(command_->BatchCounter(), 0);
         EXPECT_FALSE(command_->Executing());
         EXPECT_TRUE(transaction_->GetInTransaction());
         // No row of the batch stays, the earlier work does.
         EXPECT_EQ(fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"),
                   kRows + 1);
         transaction_->Commit();
       },
       kRows + 1},
      {"detach", isc_net_write_err, [&] { return Fail<&TGDS::isc_detach_database>(1, isc_net_write_err); },
       [&] {
         transaction_->Rollback();
         connection_->Disconnect();
       },
       [&] {
         EXPECT_FALSE(connection_->GetConnected());
         EXPECT_EQ(connection_->GetDatabaseHandle(), 0u);
       },
       kRows + 1},
  };

  // The objects a row made; every handle they hold is given back when they go.
  auto dropObjects = [&] {
    blob.reset();
    record_set_.reset();
    command_.reset();
    other.reset();
    freesHolder.reset();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!transaction_->GetInTransaction()) transaction_->StartTransaction();
    int32_t number = 0;
    std::string message;
    std::shared_ptr<void> fault = row.fault();
    dropObjects();
    auto handles = std::make_unique<THandleCount>(Gds());
    try {
      row.run();
      ADD_FAILURE() << "no error";
    } catch (const EIBCError& e) {
      number = e.ErrorNumber;
      message = e.Message();
    } catch (const Exception& e) {
      ADD_FAILURE() << "not a client error: " << e.Message();
    }
    fault.reset();
    EXPECT_EQ(number, row.code) << message;
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(Gds()->CallsInProgress(), 0);
    EXPECT_FALSE(Gds()->ConnectionLost.load());
    row.after();
    dropObjects();
    // Nothing the row allocated outlives the objects that held it.
    EXPECT_EQ(handles->Statements(), 0);
    EXPECT_EQ(handles->Blobs(), 0);
    handles.reset();
    EXPECT_EQ(CommittedRows(), row.committed);
  }
}

// The validation of a pooled connection asks the server one question; a failure makes
// the connection invalid without an error.
TEST_F(ClientFaultLiveTest, AFailedValidationMarksTheConnectionInvalid) {
  {
    auto fault = Fail<&TGDS::isc_database_info>(1, isc_net_read_err);
    connection_->CheckIsValid();
  }
  EXPECT_FALSE(connection_->IsValid());
  EXPECT_EQ(Gds()->CallsInProgress(), 0);
  EXPECT_FALSE(Gds()->ConnectionLost.load());
  EXPECT_TRUE(connection_->GetConnected());
  EXPECT_EQ(CommittedRows(), kRows);
}

}  // namespace
}  // namespace kestro

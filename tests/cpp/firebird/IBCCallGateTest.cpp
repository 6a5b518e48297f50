// The call gate of the client library: the Lock and Unlock hooks around every call, also
// when the entry raises; on the embedded engine, operations whose entry is a raising
// stand-in leave no bracket open and their objects usable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FbClientFault.h"
#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "firebird/IBCClasses.h"

namespace kestro {
namespace {

using fbtest::MessageOf;
using fbtest::ScopedClientFault;
using fbtest::TFaultKind;

TEST(IBCCallGateTest, HooksCloseAroundAnswersAndErrors) {
  TGDS* gds = fbtest::RealClient();
  ASSERT_EQ(gds->CallsInProgress(), 0);
  int inside = -1;
  EXPECT_EQ(gds->Call([&] {
    inside = gds->CallsInProgress();
    return ISC_STATUS{7};
  }), 7);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(gds->CallsInProgress(), 0);

  EXPECT_EQ(MessageOf([&] { gds->Call([] { return GDSStub<Tisc_sqlcode>(nullptr); }); }),
            "GDS function is not linked");
  EXPECT_EQ(gds->CallsInProgress(), 0);
  {
    TGDSCallGate outer(*gds);
    gds->Call([] {});
    EXPECT_EQ(gds->CallsInProgress(), 1);
  }
  EXPECT_EQ(gds->CallsInProgress(), 0);
}

class CallGateFixture : public fbtest::TLiveDb {
 protected:
  void Open(const fbtest::TDbTarget& target) {
    ConnectDb(target);
    CommitDdl({"CREATE TABLE T (ID INTEGER, B BLOB SUB_TYPE TEXT)"});
    transaction_->ExecuteImmediate("INSERT INTO T VALUES (1, 'one')");
    transaction_->ExecuteImmediate("INSERT INTO T VALUES (2, 'two')");
    transaction_->Commit();
    transaction_->StartTransaction();
  }
  void Close() { CloseDb(); }

  // The count of T in the fixture's transaction, over the raw client API.
  int64_t Rows() { return fbtest::QueryInt64(*connection_, transaction_->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"); }
};

using CallGateLiveTest = fbtest::TEmbeddedLiveTest<CallGateFixture>;

// Each operation meets a stand-in that raises instead of its entry: the error is the
// stand-in's, no bracket is left open, and the connection still works afterwards.
TEST_F(CallGateLiveTest, RaisingStandInsLeaveTheHooksClosed) {
  TGDS* gds = connection_->GetGDS();
  auto exec = [&](const char* sql) {
    TGDSCommand& command = Command(sql);
    command.Execute();
  };
  auto check = [&](const char* name, const std::function<void()>& run) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MessageOf(run), fbtest::kStandInRaised);
    EXPECT_EQ(gds->CallsInProgress(), 0);
    if (!transaction_->GetInTransaction()) transaction_->StartTransaction();
    EXPECT_EQ(Rows(), 2);
  };
  {
    ScopedClientFault<&TGDS::isc_dsql_prepare> fault(gds, 1, TFaultKind::Raise);
    check("prepare", [&] { exec("SELECT ID FROM T"); });
  }
  {
    ScopedClientFault<&TGDS::isc_dsql_execute> fault(gds, 1, TFaultKind::Raise);
    check("execute", [&] { exec("UPDATE T SET ID = ID"); });
  }
  {
    ScopedClientFault<&TGDS::isc_dsql_sql_info> fault(gds, 1, TFaultKind::Raise);
    check("statement information", [&] { exec("DELETE FROM T WHERE ID = 0"); });
  }
  {
    ScopedClientFault<&TGDS::isc_sqlcode> fault(gds, 1, TFaultKind::Raise);
    check("error texts", [&] { exec("SELECT * FROM NO_SUCH_TABLE"); });
  }
  {
    // In Unicode mode the statement goes to the client as a UTF-8 copy, given back also
    // when the call raises.
    auto unicode = fbtest::NewTargetConnection(target_);
    unicode->SetProp(prCharset, "UTF8");
    unicode->SetProp(prUseUnicode, true);
    unicode->Connect("");
    TGDSTransaction* transaction = unicode->GetGDSTransaction();
    transaction->StartTransaction();
    TGDSCommand command;
    command.SetConnection(unicode.get());
    command.SetTransaction(transaction);
    command.SetSQL("SELECT ID FROM T WHERE B = '\xc3\xa4'");
    ScopedClientFault<&TGDS::isc_dsql_prepare> fault(gds, 1, TFaultKind::Raise);
    EXPECT_EQ(MessageOf([&] { command.Prepare(); }), fbtest::kStandInRaised);
    EXPECT_EQ(gds->CallsInProgress(), 0);
    EXPECT_FALSE(command.GetPrepared());
    transaction->Rollback();
  }
  {
    ScopedClientFault<&TGDS::isc_commit_transaction> fault(gds, 1, TFaultKind::Raise);
    check("commit", [&] { transaction_->Commit(); });
    if (transaction_->GetInTransaction()) transaction_->Rollback();
  }
}

}  // namespace
}  // namespace kestro

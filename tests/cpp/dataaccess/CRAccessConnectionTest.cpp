// The abstract connection with a fake driver: creation, properties, copying, the internal
// command and record-set caches, the error handler and the pool hand-back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CRAccessFakes.h"
#include "CRAccessPropTable.h"
#include "CRAccessTestUtil.h"
#include "dataaccess/CRAccess.h"
#include "net/CRVioChannel.h"

namespace kestro {
namespace {

using namespace kestro::test;
using Log = std::vector<std::string>;

// Builds the full error text, line break included, so the tests compare the class, the method and
// the id in one go.
std::string InvalidProp(const char* where, int32_t id) {
  return "Internal error in " + std::string(where) + ".\r\nInvalid Prop: " + std::to_string(id);
}

// Milliseconds since the epoch by the system clock, the scale on which ConnectTime is compared
// below.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class CRAccessConnection : public ::testing::Test {
 protected:
  // The live counters are static and shared by the tests of this program, so each test compares
  // with the values at its start instead of zero.
  void SetUp() override {
    commands_before_ = TFakeCommand::live.load();
    record_sets_before_ = TFakeRecordSet::live.load();
    conn = NewConnection<TFakeConnection>();
  }
  // The connection is freed first because it may still hold one cached command and one cached
  // record set. Both must be gone when the counts are compared.
  void TearDown() override {
    conn.reset();
    EXPECT_EQ(TFakeCommand::live.load(), commands_before_);
    EXPECT_EQ(TFakeRecordSet::live.load(), record_sets_before_);
  }

  std::unique_ptr<TFakeConnection, TCRConnectionDeleter> conn;
  int commands_before_ = 0;
  int record_sets_before_ = 0;
};

// ---- creation ---------------------------------------------------------------------------------

TEST_F(CRAccessConnection, CreationWithTheDriverClasses) {
  // The internal transaction exists as soon as the connection does, and the connection is already
  // registered in it.
  TCRTransaction* transaction = conn->GetInternalTransaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_TRUE(transaction->Is<TFakeTransaction>());
  ASSERT_EQ(transaction->ConnectionCount(), 1);
  EXPECT_EQ(transaction->Connections(0), conn.get());
  EXPECT_NE(conn->SSLOptions(), nullptr);
  EXPECT_NE(conn->SSHOptions(), nullptr);
  EXPECT_NE(conn->HttpOptions(), nullptr);
  EXPECT_NE(conn->ProxyOptions(), nullptr);
  EXPECT_TRUE(IsA<TFakeMapRules>(conn->MapRules()));
  EXPECT_TRUE(conn->Flag47());
  EXPECT_EQ(conn->TimeKind(), tkLocal);
  EXPECT_TRUE(conn->IsValid());
  EXPECT_FALSE(conn->GetConnected());
  EXPECT_TRUE(conn->NativeConnection());
  EXPECT_EQ(conn->ConnectTime(), 0);
  EXPECT_EQ(conn->IsolationLevel(), ilReadCommitted);
  EXPECT_TRUE(conn->GetFlag45());

  // The class record makes the same object through the virtual constructor.
  TCRConnectionPtr other = TFakeConnection::StaticClass()->Create();
  EXPECT_TRUE(other->Is<TFakeConnection>());
  // Each connection gets a transaction of its own that points back to it, whichever way it was
  // created.
  EXPECT_EQ(other->GetInternalTransaction()->Connections(0), other.get());
}

TEST_F(CRAccessConnection, SQLInfoFromTheCommandClass) {
  TSQLInfo* info = conn->GetSQLInfo();
  ASSERT_NE(info, nullptr);
  // The dialect comes from the driver's command class, without a command having to be created.
  EXPECT_TRUE(info->Is<TUpperSQLInfo>());
  EXPECT_EQ(info->ParserClass(), TSQLParser::StaticClass());
  EXPECT_EQ(conn->GetSQLInfo(), info);
  TCRTablesInfo tables;
  info->ParseTablesInfo("SELECT * FROM t1 a", tables);
  ASSERT_EQ(tables.Count(), 1);
  // The alias "a" comes back in upper case, which shows that the parsing goes through the driver's
  // dialect and not the default one.
  EXPECT_EQ(tables.Items(0)->TableAlias(), "A");
}

TEST_F(CRAccessConnection, ConnectStampsTheTimeAndValidity) {
  // A new connection is valid already, so the flag is cleared first. Otherwise the check below
  // could not tell whether connecting sets it.
  conn->MarkValid(false);
  const int64_t before = NowMs();
  conn->SetConnected(true);
  const int64_t after = NowMs();
  EXPECT_TRUE(conn->GetConnected());
  EXPECT_TRUE(conn->IsValid());
  // The time is taken between the two clock reads, so it must lie within them, both ends included.
  EXPECT_GE(conn->ConnectTime(), before);
  EXPECT_LE(conn->ConnectTime(), after);
  conn->SetConnected(false);
  EXPECT_FALSE(conn->GetConnected());
  // TakeLog hands out the entries and empties the log, so each call shows only what happened since
  // the last one.
  EXPECT_EQ(conn->TakeLog(), (Log{"Connect", "Disconnect(p4=0)"}));
}

TEST(CRAccessConnectionBase, AbstractOperationsAndUnsupportedObjects) {
  TCRConnectionPtr conn(NewConnection<TMinimalConnection>().release());
  // Without a class of its own the connection takes the default map rules, which the
  // type-mapping layer registers when it is linked in.
  const TClass* defaultRules = DefaultMapRulesClass();
  ASSERT_NE(defaultRules, nullptr);
  ASSERT_NE(conn->MapRules(), nullptr);
  EXPECT_EQ(conn->MapRules()->ClassType(), defaultRules);
  // Passes only if the call raises EAbstractError with this text. A call that returns is reported
  // as a failure, and another type of exception is not caught here.
  auto expectAbstract = [](auto&& f) {
    try {
      f();
      ADD_FAILURE() << "no error";
    } catch (const EAbstractError& e) {
      EXPECT_EQ(e.Message(), "Abstract Error");
    }
  };
  expectAbstract([&] { conn->GetCommandClass(); });
  expectAbstract([&] { conn->GetRecordSetClass(); });
  expectAbstract([&] { conn->GetLoaderClass(); });
  expectAbstract([&] { conn->GetMetaDataClass(); });
  expectAbstract([&] { conn->Disconnect(); });
  expectAbstract([&] { conn->Ping(); });
  expectAbstract([&] { conn->AssignConnect(conn.get()); });
  expectAbstract([&] { conn->CheckIsValid(); });
  expectAbstract([&] { conn->GetServerVersion(); });
  expectAbstract([&] { conn->GetServerVersionFull(); });
  expectAbstract([&] { conn->GetClientVersion(); });
  expectAbstract([&] { conn->CreateSQLInfo(); });
  EXPECT_EQ(MessageOf([&] { conn->CreateObject(37, nullptr); }), "Operation is not supported by the database");
  // The base class alone cannot be created: it names no transaction class.
  expectAbstract([] { TCRConnection::StaticClass()->Create(); });
  // Destroying it disconnects first, which fails here; the object is freed all the same.
  expectAbstract([&] { TCRConnection::Free(conn.release()); });
}

TEST_F(CRAccessConnection, DestroyDisconnectsFirst) {
  // The connection's own log goes away with it, so its last entry is read from this mirror, which
  // has to outlive the connection.
  Log seen;
  conn->Connect("");
  conn->mirror = &seen;
  // Free takes over the object, so the smart pointer must let go of it first or it would be
  // deleted twice.
  TCRConnection::Free(conn.release());
  EXPECT_EQ(seen, (Log{"Disconnect(p4=0)"}));

  // A failing disconnect still frees the object (the sanitizer build sees leaks) and the
  // failure passes on; the deleter drops it.
  auto second = NewConnection<TFakeConnection>();
  second->disconnect_fails = true;
  // Calling Free directly lets the failure through. The third connection goes through the deleter,
  // where the same failure must not escape.
  EXPECT_EQ(MessageOf([&] { TCRConnection::Free(second.release()); }), "disconnect failed");
  auto third = NewConnection<TFakeConnection>();
  third->disconnect_fails = true;
  third.reset();
  // Null is accepted and does nothing.
  TCRConnection::Free(nullptr);
}

// ---- properties -------------------------------------------------------------------------------

TEST_F(CRAccessConnection, PropertyTable) {
  // Walks the same ids as the command's table test but takes the mode from the Connection column.
  // An id without a row must be refused both ways.
  for (int32_t id = -1; id <= 1002; ++id) {
    if (id > 102 && id < 1000) continue;
    // One new connection per id, so no property set earlier can disturb the initial value of the
    // next.
    auto fresh = NewConnection<TFakeConnection>();
    const TPropRow* row = FindPropRow(id);
    const PropMode mode = row != nullptr ? row->Connection : PropMode::None;
    const Variant sample = row != nullptr ? row->Sample : Variant(1);
    SCOPED_TRACE("id " + std::to_string(id));

    const bool settable = mode == PropMode::Set || mode == PropMode::SetGet || mode == PropMode::SetIgnored ||
                          mode == PropMode::IgnoredConst;
    const bool gettable = mode == PropMode::Get || mode == PropMode::SetGet || mode == PropMode::IgnoredConst;

    Variant value;
    if (gettable) {
      ASSERT_TRUE(fresh->GetProp(id, value));
      EXPECT_EQ(value.VType(), row->Initial.VType());
      EXPECT_TRUE(value == row->Initial) << VarToStr(value);
    } else {
      EXPECT_EQ(MessageOf([&] { fresh->GetProp(id, value); }), InvalidProp("TCRConnection.GetProp", id));
    }
    if (settable) {
      EXPECT_TRUE(fresh->SetProp(id, sample));
    } else {
      EXPECT_EQ(MessageOf([&] { fresh->SetProp(id, sample); }), InvalidProp("TCRConnection.SetProp", id));
    }
    if (gettable) {
      ASSERT_TRUE(fresh->GetProp(id, value));
      EXPECT_EQ(value.VType(), row->Initial.VType());
      // Only a SetGet property gives back the sample. The other readable modes still answer the
      // initial value after the write.
      const Variant& expected = mode == PropMode::SetGet ? sample : row->Initial;
      EXPECT_TRUE(value == expected) << VarToStr(value);
    }
  }
}

TEST_F(CRAccessConnection, SetOnlyPropertiesReachTheirFields) {
  EXPECT_TRUE(conn->SetProp(prConvertEOL, true));
  EXPECT_TRUE(conn->SetProp(prKeepServerInfo, true));
  EXPECT_TRUE(conn->SetProp(prEnableBCD, true));
  EXPECT_TRUE(conn->SetProp(prEnableFMTBCD, true));
  EXPECT_TRUE(conn->SetProp(prBlockFlag34, 7));
  // The number is turned into the enumeration: 4 reads back as ilSnapshot.
  EXPECT_TRUE(conn->SetProp(prIsolationLevel, 4));
  EXPECT_TRUE(conn->ConvertEOL());
  EXPECT_TRUE(conn->KeepServerInfo());
  EXPECT_TRUE(conn->EnableBCD());
  EXPECT_TRUE(conn->EnableFMTBCD());
  EXPECT_EQ(conn->BlockFlag34(), 7);
  EXPECT_EQ(conn->IsolationLevel(), ilSnapshot);
  EXPECT_TRUE(conn->SetProp(prUsername, "u1"));
  EXPECT_EQ(conn->GetUsername(), "u1");
  EXPECT_EQ(conn->TakeLog(), (Log{"SetIsolationLevel(4)"}));  // through the virtual setter

  // Values outside an enumeration or a field's range are refused.
  EXPECT_EQ(MessageOf([&] { conn->SetProp(prIsolationLevel, 6); }), "Invalid value 6 of property 22");
  EXPECT_EQ(MessageOf([&] { conn->SetProp(prTimeKind, -1); }), "Invalid value -1 of property 101");
  EXPECT_EQ(MessageOf([&] { conn->SetProp(prHttpAuthenticationType, 2); }), "Invalid value 2 of property 55");
  EXPECT_EQ(MessageOf([&] { conn->SetProp(prProxySocksVersion, 3); }), "Invalid value 3 of property 61");
  // 7 fits this field and 256 does not. The error comes from the variant conversion and not from
  // the property check above, hence the other exception class.
  EXPECT_THROW(conn->SetProp(prBlockFlag34, 256), EVariantError);
  EXPECT_EQ(conn->IsolationLevel(), ilSnapshot);
  EXPECT_EQ(conn->TimeKind(), tkLocal);
}

TEST_F(CRAccessConnection, AssignCopiesTheHoldersContents) {
  auto source = NewConnection<TFakeConnection>();
  // Each text carries its own property id, so a copy that mixed up server, user name and password
  // would show.
  for (int32_t id : {prServer, prUsername, prPassword}) source->SetProp(id, "v" + std::to_string(id));
  source->SetProp(prEnableBCD, true);
  source->SetProp(prEnableFMTBCD, true);
  // This option is true on a new connection, so only false can prove that it was copied. The time
  // kind is likewise moved off its default, tkLocal.
  source->SetProp(prOption47, false);
  source->SetProp(prTimeKind, 1);
  source->SetProp(prAutoCommit, true);  // not copied
  source->SetProp(prSSLCA, "ca.pem");
  source->SetProp(prSSHPort, 2222);
  source->SetProp(prHttpUrl, "http://relay/");
  source->SetProp(prProxyResolveDNS, false);
  // The plus sign turns the lambda into a plain function pointer, which the hook type takes
  // together with a context.
  source->ErrorHook = TErrorHook(+[](void*, const Exception&, bool&, bool&, bool&, int32_t, uint8_t&) {}, nullptr);

  conn->Assign(source.get());
  EXPECT_EQ(conn->GetServer(), "v3");
  EXPECT_EQ(conn->GetUsername(), "v1");
  EXPECT_EQ(conn->GetPassword(), "v2");
  EXPECT_TRUE(conn->EnableBCD());
  EXPECT_TRUE(conn->EnableFMTBCD());
  EXPECT_FALSE(conn->Flag47());
  EXPECT_EQ(conn->TimeKind(), tkUTC);
  EXPECT_FALSE(conn->AutoCommit());
  EXPECT_TRUE(conn->ErrorHook == source->ErrorHook);
  // The holders are separate objects and only their contents are copied, so the two connections
  // can be changed and freed independently.
  EXPECT_NE(conn->SSLOptions(), source->SSLOptions());
  EXPECT_EQ(conn->SSLOptions()->CA, "ca.pem");
  EXPECT_EQ(conn->SSHOptions()->Port, 2222);
  EXPECT_EQ(conn->HttpOptions()->Url, "http://relay/");
  EXPECT_FALSE(conn->ProxyOptions()->ResolveDNS);
  // Later changes of the source do not reach the copy.
  source->SetProp(prSSLCA, "other.pem");
  EXPECT_EQ(conn->SSLOptions()->CA, "ca.pem");
}

TEST(CRAccessOptionHolders, AssignByClassName) {
  TProxyOptions proxy;
  proxy.Hostname = "p";
  proxy.Port = 3128;
  TProxyOptions copy;
  copy.Assign(&proxy);
  EXPECT_EQ(copy.Hostname, "p");
  EXPECT_EQ(copy.Port, 3128);
  TSSLOptions ssl;
  // Assigning from a holder of another class is refused with an error instead of copying the
  // fields that happen to match.
  EXPECT_THROW(ssl.Assign(&proxy), EAssignError);

  THttpOptions http;
  http.Url = "u";
  http.ProxyOptions = &proxy;
  TProxyOptions targetProxy;
  THttpOptions target;
  target.ProxyOptions = &targetProxy;
  // Both sides have a proxy holder, so Assign copies through the reference: port 3128 arrives in
  // targetProxy, and target keeps pointing to it.
  target.Assign(&http);
  EXPECT_EQ(target.Url, "u");
  EXPECT_EQ(target.ProxyOptions, &targetProxy);  // the reference stays; its contents follow
  EXPECT_EQ(targetProxy.Port, 3128);
}

// ---- the internal command and record set ----------------------------------------------------------

TEST_F(CRAccessConnection, InternalCommandCache) {
  // Set before the first command is taken, since the commands receive the component from the
  // connection. The address serves only as an identity to compare.
  conn->SetComponent(this);
  std::unique_ptr<TCRCommand> first = conn->GetInternalCommand();
  std::unique_ptr<TCRCommand> second = conn->GetInternalCommand();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both are on loan at the same time, so they must be two objects. The cache never hands out a
  // command that is still in use.
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(first->Is<TFakeCommand>());
  EXPECT_EQ(first->GetConnection(), conn.get());
  EXPECT_EQ(first->GetComponent(), this);
  EXPECT_EQ(TFakeCommand::live.load(), commands_before_ + 2);

  TCRCommand* kept = first.get();
  // The cache has room for one command. The first to come back fills it and the second is freed.
  // Both pointers are passed by reference and come back null.
  conn->ReleaseInternalCommand(first);
  conn->ReleaseInternalCommand(second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(TFakeCommand::live.load(), commands_before_ + 1);  // one cached, the other freed
  conn->ReleaseInternalCommand(first);                          // none: nothing happens

  std::unique_ptr<TCRCommand> again = conn->GetInternalCommand();
  // Compares the address with the one kept before the release, which shows that the cached command
  // was reused and not made anew.
  EXPECT_EQ(again.get(), kept);
  conn->ReleaseInternalCommand(again);

  // A cached command the driver rejects is freed and replaced.
  conn->reuse_command = false;
  // Drops the entry of the reuse just above, so the next check sees only the question asked for
  // the rejected command.
  conn->TakeLog();
  std::unique_ptr<TCRCommand> fresh = conn->GetInternalCommand();
  EXPECT_EQ(conn->TakeLog(), (Log{"CanReuseInternalCommand"}));
  // The count stays one above the start: the rejected command is gone and the new one has taken
  // its place.
  EXPECT_EQ(TFakeCommand::live.load(), commands_before_ + 1);
  conn->ReleaseInternalCommand(fresh);
}

TEST_F(CRAccessConnection, ExecuteInternalSQLAlwaysGivesTheCommandBack) {
  conn->ExecuteInternalSQL("SET X");
  EXPECT_EQ(MessageOf([&] { conn->ExecuteInternalSQL("fail"); }), "execute failed");
  // The first call finds the cache empty, so the driver is not asked about reuse. The second finds
  // the command returned by the first and asks before running it.
  EXPECT_EQ(conn->TakeLog(), (Log{"Execute:SET X", "CanReuseInternalCommand", "Execute:fail"}));
  EXPECT_EQ(TFakeCommand::live.load(), commands_before_ + 1);  // cached again after the failure
}

TEST_F(CRAccessConnection, InternalRecordSetCache) {
  std::unique_ptr<TCRRecordSet> rs = conn->GetInternalRecordSet();
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->GetConnection(), conn.get());
  // These settings are made when the record set is created. The log is read before the second one
  // is requested, so they appear once.
  EXPECT_EQ(conn->TakeLog(), (Log{"RS.SetProp(15,False)", "RS.SetProp(14,True)", "RS.SetProp(12,True)"}));
  TCRRecordSet* kept = rs.get();
  std::unique_ptr<TCRRecordSet> other = conn->GetInternalRecordSet();
  // The first released fills the single place, the second is freed. That is why the next request
  // gets the kept one.
  conn->ReleaseInternalRecordSet(rs);
  conn->ReleaseInternalRecordSet(other);
  EXPECT_EQ(TFakeRecordSet::live.load(), record_sets_before_ + 1);

  // Closing fails: the record set is freed and the failure passes on.
  std::unique_ptr<TCRRecordSet> failing = conn->GetInternalRecordSet();
  // The cached record set has left the cache while on loan, so a failure during its release cannot
  // leave it behind for a later caller.
  EXPECT_EQ(failing.get(), kept);
  // The fake reads its behaviour from the SQL text. Here the text makes its Close fail.
  failing->SetSQL("fail-close");
  conn->TakeLog();
  EXPECT_EQ(MessageOf([&] { conn->ReleaseInternalRecordSet(failing); }), "close failed");
  EXPECT_EQ(failing, nullptr);
  EXPECT_EQ(conn->TakeLog(), (Log{"Close"}));
  // Back to the starting count: the other record set was freed earlier and the failing one now, so
  // the cache is empty.
  EXPECT_EQ(TFakeRecordSet::live.load(), record_sets_before_);
}

TEST_F(CRAccessConnection, OpenInternalRecordSet) {
  // No rows: none, and the record set stays cached for the next call.
  EXPECT_EQ(conn->OpenInternalRecordSet("rows:0"), nullptr);
  // The caller gets null and has nothing to release. The one live record set is back in the cache.
  EXPECT_EQ(TFakeRecordSet::live.load(), record_sets_before_ + 1);
  std::unique_ptr<TCRRecordSet> rs = conn->OpenInternalRecordSet("rows:3");
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(TFakeRecordSet::live.load(), record_sets_before_ + 1);  // the cached one was reused
  conn->ReleaseInternalRecordSet(rs);

  // A failing open frees the record set.
  EXPECT_EQ(MessageOf([&] { conn->OpenInternalRecordSet("fail-open"); }), "open failed");
  // The failed open had taken the cached record set, so freeing it leaves none alive.
  EXPECT_EQ(TFakeRecordSet::live.load(), record_sets_before_);
  // The three settings appear once although three opens ran, because the same record set served
  // them all. The failed open has no Close after it.
  EXPECT_EQ(conn->TakeLog(), (Log{"RS.SetProp(15,False)", "RS.SetProp(14,True)", "RS.SetProp(12,True)",
                                  "Open:rows:0", "Close", "Open:rows:3", "Close", "Open:fail-open"}));
}

TEST(CRAccessConnectionThreaded, BorrowAndReleaseFromManyThreads) {
  const int commandsBefore = TFakeCommand::live.load();
  const int recordSetsBefore = TFakeRecordSet::live.load();
  {
    auto conn = NewConnection<TFakeConnection>();
    // Logging is off so that eight threads do not all append to one log.
    conn->log_calls = false;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          std::unique_ptr<TCRCommand> command = conn->GetInternalCommand();
          auto* fake = static_cast<TFakeCommand*>(command.get());
          // exchange gives the earlier value, so true means that another thread holds this very
          // object at the same moment.
          if (fake->in_use.exchange(true)) ++clashes;
          fake->in_use.store(false);
          conn->ReleaseInternalCommand(command);

          std::unique_ptr<TCRRecordSet> rs = conn->GetInternalRecordSet();
          auto* fakeRs = static_cast<TFakeRecordSet*>(rs.get());
          if (fakeRs->in_use.exchange(true)) ++clashes;
          fakeRs->in_use.store(false);
          conn->ReleaseInternalRecordSet(rs);
        }
      });
    }
    // All threads are finished before the counters are read, so the totals below are final.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(clashes.load(), 0);
    // After 8000 loans of each kind one object remains, the cached one. The others made while
    // several threads borrowed at once have been freed. The counts after the block show that the
    // connection frees the cached ones too.
    EXPECT_EQ(TFakeCommand::live.load(), commandsBefore + 1);
    EXPECT_EQ(TFakeRecordSet::live.load(), recordSetsBefore + 1);
  }
  EXPECT_EQ(TFakeCommand::live.load(), commandsBefore);
  EXPECT_EQ(TFakeRecordSet::live.load(), recordSetsBefore);
}

// ---- the error handler ------------------------------------------------------------------------------

// An error hook that records its calls in the connection's log and answers from a script.
struct THookScript {
  // Must be set before Install, since all three hooks log through it.
  TFakeConnection* conn = nullptr;
  int reconnectUntil = 0;  // asks for a reconnect while Attempt < this
  bool reexecute = false;
  bool clearFail = false;
  uint8_t cause = 0;
  bool reenter = false;
  bool raise = false;
  std::vector<int32_t> attempts;
  // The reconnect flag as it was on entry, before the hook gives its own answer.
  std::vector<bool> reconnectIn;
  bool connectedInLostHook = false;
  bool handlingInLostHook = false;

  // A plain function that gets its script through the context pointer. It logs and records before
  // it raises or calls back, so such calls are counted as well. The answers are written only at
  // the end.
  static void Hook(void* context, const Exception& E, bool& fail, bool& reconnect, bool& reexecute,
                   int32_t attempt, uint8_t& cause) {
    auto* self = static_cast<THookScript*>(context);
    self->conn->Log("Hook(" + std::to_string(attempt) + "," + E.Message() + ")");
    self->attempts.push_back(attempt);
    self->reconnectIn.push_back(reconnect);
    EXPECT_TRUE(self->conn->InErrorHandling());
    if (self->raise) throw Exception("hook failed");
    if (self->reenter) {
      bool innerFail = true;
      // A nested call has to return without calling the hook again. Otherwise this line would call
      // itself without end.
      self->conn->DoError(Exception("inner"), innerFail);
    }
    // With reconnectUntil 3, attempts 0, 1 and 2 ask for a reconnect and attempt 3 gives up. With
    // 0 it never asks.
    reconnect = attempt < self->reconnectUntil;
    reexecute = self->reexecute;
    cause = self->cause;
    if (self->clearFail) fail = false;
  }
  static void Reconnected(void* context) { static_cast<THookScript*>(context)->conn->Log("Reconnected"); }
  static void Lost(void* context) {
    auto* self = static_cast<THookScript*>(context);
    self->conn->Log("Lost");
    // Both states are saved at the moment of the call, because they are different again once
    // DoError has returned.
    self->connectedInLostHook = self->conn->GetConnected();
    self->handlingInLostHook = self->conn->InErrorHandling();
  }

  void Install() {
    conn->ErrorHook = TErrorHook(&Hook, this);
    conn->ReconnectedHook = TReconnectedHook(&Reconnected, this);
    conn->ConnectionLostHook = TConnectionLostHook(&Lost, this);
  }
};

class CRAccessDoError : public CRAccessConnection {
 protected:
  // The base fixture runs first as it creates the connection. The log is emptied after connecting,
  // so the tests start with the first hook call.
  void SetUp() override {
    CRAccessConnection::SetUp();
    conn->keep_option4 = true;
    conn->Connect("");
    conn->TakeLog();
    script.conn = conn.get();
    script.Install();
  }
  THookScript script;
  Exception error{"lost"};
};

TEST_F(CRAccessDoError, ReconnectAndReexecuteRaisesFailOver) {
  // A failing disconnect must not stop the reconnect: both rounds expect the same log and the same
  // exception.
  for (bool disconnectFails : {false, true}) {
    SCOPED_TRACE(disconnectFails);
    conn->disconnect_fails = disconnectFails;
    script.reconnectUntil = 1;
    script.reexecute = true;
    script.cause = 7;
    bool fail = true;
    try {
      conn->DoError(error, fail);
      ADD_FAILURE() << "no EFailOver";
    } catch (const EFailOver& e) {
      EXPECT_EQ(e.Message(), "");
      // The cause chosen by the hook travels in the exception, whose message stays empty.
      EXPECT_EQ(e.FailOverCause(), 7);
    }
    // Property 4 is set to 1 only for the disconnect and put back to 5 before connecting. The
    // Disconnect entry shows that the order counts, as it already sees 1.
    EXPECT_EQ(conn->TakeLog(), (Log{"Hook(0,lost)", "SetProp4=1", "Disconnect(p4=1)", "SetProp4=5", "Connect",
                                    "Reconnected"}));
    EXPECT_TRUE(conn->Reconnected());
    EXPECT_FALSE(conn->InErrorHandling());
    EXPECT_TRUE(fail);
    EXPECT_EQ(VarToStr(conn->option4), "5");
  }
}

TEST_F(CRAccessDoError, ReconnectWithoutReexecuteReturns) {
  // The hook asks for no repeat of the work, so DoError returns normally after the same steps
  // instead of raising EFailOver.
  script.reconnectUntil = 1;
  bool fail = true;
  conn->DoError(error, fail);
  EXPECT_TRUE(conn->Reconnected());
  EXPECT_EQ(conn->TakeLog(), (Log{"Hook(0,lost)", "SetProp4=1", "Disconnect(p4=1)", "SetProp4=5", "Connect",
                                  "Reconnected"}));
}

TEST_F(CRAccessDoError, FailingConnectsUntilTheHookGivesUp) {
  // With -1 every connect fails, so only the hook's answer can end the loop.
  conn->connect_failures = -1;
  script.reconnectUntil = 3;
  bool fail = true;
  conn->DoError(error, fail);
  EXPECT_EQ(script.attempts, (std::vector<int32_t>{0, 1, 2, 3}));
  // The flag is false on the first call. After that it arrives as true, the answer of the call
  // before.
  EXPECT_EQ(script.reconnectIn, (std::vector<bool>{false, true, true, true}));
  // The disconnect runs once and only the connect is repeated. The hook gets the error that
  // started it all, "lost", each time and not the failure of the connect.
  EXPECT_EQ(conn->TakeLog(), (Log{"Hook(0,lost)", "SetProp4=1", "Disconnect(p4=1)", "SetProp4=5", "Connect",
                                  "Hook(1,lost)", "Connect", "Hook(2,lost)", "Connect", "Hook(3,lost)", "Lost"}));
  // Inside the lost hook the connection still reports itself as connected and as handling an
  // error. Both are cleared by the time DoError returns.
  EXPECT_TRUE(script.connectedInLostHook);
  EXPECT_TRUE(script.handlingInLostHook);
  EXPECT_FALSE(conn->GetConnected());
  EXPECT_FALSE(conn->InErrorHandling());
  EXPECT_FALSE(conn->Reconnected());
}

TEST_F(CRAccessDoError, ReentrantCallsReturnAtOnce) {
  script.reenter = true;
  bool fail = true;
  conn->DoError(error, fail);
  // A single entry: the nested call with the error "inner" never reached the hook.
  EXPECT_EQ(conn->TakeLog(), (Log{"Hook(0,lost)"}));
}

TEST_F(CRAccessDoError, FailFlagAndHookFailures) {
  bool fail = true;
  script.clearFail = true;
  conn->DoError(error, fail);
  EXPECT_FALSE(fail);
  EXPECT_EQ(conn->TakeLog(), (Log{"Hook(0,lost)"}));

  script.raise = true;
  EXPECT_EQ(MessageOf([&] { conn->DoError(error, fail); }), "hook failed");
  // The mark must be cleared when the hook raises too, or each later error would be taken for a
  // nested call and ignored.
  EXPECT_FALSE(conn->InErrorHandling());

  // Without an error hook nothing happens and Fail keeps its value.
  conn->ErrorHook = nullptr;
  conn->TakeLog();
  // Tries both values, since either one alone could also come from a fixed answer.
  for (bool value : {true, false}) {
    fail = value;
    conn->DoError(error, fail);
    EXPECT_EQ(fail, value);
  }
  EXPECT_TRUE(conn->TakeLog().empty());
}

// ---- pool and field names ------------------------------------------------------------------------------

class TClientListHandler : public TCRIOHandler {
  KESTRO_CLASS(TClientListHandler, TCRIOHandler)
 public:
  // Exists only to make the class complete. The test needs the handler for its list of clients and
  // opens no connection through it.
  std::unique_ptr<TObject> Connect(const AnsiString&, int32_t, THttpOptions*, TProxyOptions*, TSSLOptions*,
                                   TSSHOptions*, TIPVersion) override {
    return std::make_unique<TObject>();
  }
};

TEST_F(CRAccessConnection, ReturnToPool) {
  // Handing back without a pool is a caller's mistake and raises an assertion error.
  EXPECT_THROW(conn->ReturnToPool(), EAssertionFailed);

  TFakePool pool;
  conn->SetPool(&pool);
  conn->SetComponent(this);
  // The context is null, so this hook must not be called. Only its presence matters, as the pool
  // records whether it was still set.
  conn->ErrorHook = TErrorHook(&THookScript::Hook, nullptr);
  conn->ReturnToPool();
  ASSERT_EQ(pool.returned.size(), 1u);
  EXPECT_EQ(pool.returned[0], conn.get());
  // The hook and the component are removed before the pool gets the connection, so the next user
  // does not inherit them.
  EXPECT_FALSE(pool.hook_was_set);
  EXPECT_EQ(pool.component_seen, nullptr);

  // A kept connection goes back on its I/O handler's list of clients.
  TClientListHandler handler;
  conn->SetIOHandler(&handler);
  conn->SetPool(&pool);
  conn->ReturnToPool();
  ASSERT_EQ(handler.Clients().Count(), 1);
  EXPECT_EQ(handler.Clients().Items(0), conn.get());
  // The handler is a local object and is destroyed before the connection, which TearDown frees.
  // Taking the connection off the list also makes the count of 0 at the end meaningful.
  TCRIOHandlerUtils::UnregisterClient(&handler, conn.get());

  // A pool that frees the connection: the connection is not touched afterwards, nor
  // registered with its handler.
  pool.keep = false;
  conn->SetPool(&pool);
  // The pool frees the object this time, so the fixture has to give it up first. TearDown then
  // finds a null pointer and frees nothing.
  conn.release()->ReturnToPool();
  EXPECT_EQ(handler.Clients().Count(), 0);
}

TEST(CRAccessExtractFieldName, WalksTheList) {
  const std::string text = "a; b ;c";
  int32_t pos = 1;
  EXPECT_EQ(ExtractFieldName(text, pos), "a");
  // The position is 1-based and moves past the separator: "a" ends at the ';' in place 2, so the
  // next name starts at 3. The blanks around "b" are dropped, and its ';' in place 6 leads to 7.
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ExtractFieldName(text, pos), "b");
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(ExtractFieldName(text, pos), "c");
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(ExtractFieldName(text, pos), "");
  // At the end the position stays at length + 1 = 8, so further calls are harmless and keep giving
  // an empty name.
  EXPECT_EQ(pos, 8);

  pos = 1;
  EXPECT_EQ(ExtractFieldName(";x;", pos), "");
  // An empty name is not the end of the list: here it is the item before the first ';'. A caller
  // has to test the position against the length instead.
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(ExtractFieldName(";x;", pos), "x");
  EXPECT_EQ(pos, 4);
  pos = 1;
  EXPECT_EQ(ExtractFieldName("", pos), "");
  EXPECT_EQ(pos, 1);
}

TEST(CRAccessFieldTableName, FromTheFieldsTableInformation) {
  // Declared before the field that will point to it, so it is destroyed after it.
  TCRTableInfo table;
  table.SetTableName("\"Order Lines\"");
  TCRFieldDesc field(TCRRecordSet::StaticClass());
  // A field without table information gives an empty name and no error.
  EXPECT_EQ(GetFieldTableName(field), "");
  field.TableInfo = &table;
  // The name comes back as it was set, with its quotes.
  EXPECT_EQ(GetFieldTableName(field), "\"Order Lines\"");
}

TEST(CRAccessConnector, IsAnObjectWithItsOwner) {
  TCRConnector connector(nullptr);
  EXPECT_EQ(connector.Owner(), nullptr);
  // The owner is created first and so destroyed last, which keeps the owner pointer valid for as
  // long as this object lives.
  TCRConnector owned(&connector);
  EXPECT_EQ(owned.Owner(), &connector);
  EXPECT_EQ(owned.ClassName(), "TCRConnector");
  EXPECT_TRUE(owned.InheritsFrom(TObject::StaticClass()));
}

}  // namespace
}  // namespace kestro

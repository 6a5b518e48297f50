// The Firebird event alerter: the name rules, the thread groups, events posted by another
// attachment and by SendEvent, Stop and Start again, on the embedded engine and on the
// test server, and a server that goes away while an alerter waits on it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCAlerter.h"
#include "firebird/IBCClasses.h"

namespace kestro {
namespace {

using fbtest::NewTargetConnection;
using fbtest::TDbTarget;
using fbtest::TGDSConnectionPtr;
using fbtest::MessageOf;

// What the handlers of an alerter saw, with a bounded wait for the next reports.
class TEventLog {
 public:
  struct TEntry {
    // Compared whole by std::count and EXPECT_EQ, so Name and Count must both match. PrintTo is
    // the hook gtest uses for failure messages, and prints for example E1:2.
    std::string Name;
    int32_t Count;
    bool operator==(const TEntry&) const = default;
    friend void PrintTo(const TEntry& e, std::ostream* os) { *os << e.Name << ":" << e.Count; }
  };

  // Both handlers append under the mutex and then wake the waiter. They have to run on a thread
  // other than the test's, which is blocked in WaitFor at that time.
  void OnEvent(const AnsiString& name, int32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, count});
    changed_.notify_all();
  }
  void OnCount(const AnsiString& name, int32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.push_back({name, count});
    changed_.notify_all();
  }

  // Waits (at most 20 s) until the count reports hold times entries equal to wanted.
  bool WaitFor(const TEntry& wanted, int times = 1) {
    // A unique_lock is needed because wait_for gives the mutex up while it sleeps; otherwise the
    // handlers could not append.
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first sleep, so a report that came before the call counts
    // too. After 20 s without a match the result is false.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      // Counts over the whole history, since nothing is removed from counts_. To wait for a second
      // equal report a caller passes times = 2; with 1 the earlier report would satisfy the wait
      // at once.
      return std::count(counts_.begin(), counts_.end(), wanted) >= times;
    });
  }

  // A copy taken under the lock, so the test can sort and compare it while reports still arrive.
  std::vector<TEntry> Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }
  std::vector<TEntry> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // The callbacks are bound to this log's address, so the log must outlive the alerter. The tests
  // therefore declare the log first, and the alerter is destroyed before it.
  void Attach(TGDSAlerter& alerter) {
    alerter.SetOnEvent(TCRAlerterEventCallback::Of<&TEventLog::OnEvent>(this));
    alerter.SetCountHandler(TGDSAlerterCountEvent::Of<&TEventLog::OnCount>(this));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TEntry> events_;
  std::vector<TEntry> counts_;
};

// Waits (at most 20 s) until the server knows the alerter's names.
bool WaitListening(const TGDSAlerter& alerter) {
  // Tests call this before they post. The first notification of a registration is not reported, so
  // an event posted too early would be swallowed and the later WaitFor would run into its timeout.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!alerter.Listening()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::string> ListOf(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// ---- without a database ---------------------------------------------------------------------------

TEST(IBCAlerterTest, StartRefusesAnEmptyListAndAMissingConnection) {
  // The steps show the order of the checks in Start: names first, then whether a connection is
  // set, then whether it is open. Each step removes the previous cause, and a refused Start leaves
  // the alerter inactive.
  TGDSAlerter alerter;
  EXPECT_EQ(MessageOf([&] { alerter.Start(); }), "Event names are not defined");
  EXPECT_FALSE(alerter.GetActive());
  alerter.EventNames().Add("E1");
  EXPECT_EQ(MessageOf([&] { alerter.Start(); }), "Connection is not defined");
  auto closed = NewConnection<TGDSConnection>();
  alerter.SetConnection(closed.get());
  EXPECT_EQ(MessageOf([&] { alerter.Start(); }), "Cannot perform this operation on an closed connection");
  EXPECT_FALSE(alerter.GetActive());
  EXPECT_NO_THROW(alerter.Stop());  // not active: nothing
}

TEST(IBCAlerterTest, SendEventNeedsAFirebirdServer) {
  // The same message is expected with no connection and with one that was never opened: in both
  // cases there is no server to support the call.
  TGDSAlerter alerter;
  EXPECT_EQ(MessageOf([&] { alerter.SendEvent("E1"); }), "Sending events is supported starting with Firebird 2");
  auto closed = NewConnection<TGDSConnection>();
  alerter.SetConnection(closed.get());
  EXPECT_EQ(MessageOf([&] { alerter.SendEvent("E1"); }), "Sending events is supported starting with Firebird 2");
}

TEST(IBCAlerterTest, PropertiesAreThoseOfTheBase) {
  TGDSAlerter alerter;
  Variant value;
  // Property 5 can be set but not read back, and 6 is refused by the setter. The expected messages
  // name TCRAlerter, so they come from the base class.
  EXPECT_TRUE(alerter.SetProp(5, true));
  EXPECT_EQ(MessageOf([&] { alerter.SetProp(6, true); }), "Internal error in TCRAlerter.SetProp.\r\nInvalid Prop: 6");
  EXPECT_EQ(MessageOf([&] { alerter.GetProp(5, value); }), "The TCRAlerter.GetProp function must be overriden");
  // Creates the alerter through its class object. The pointer has the base type, so InheritsFrom
  // has to look at the object's real class.
  std::unique_ptr<TCRAlerter> made = TGDSAlerter::StaticClass()->Create();
  EXPECT_TRUE(made->InheritsFrom(TGDSAlerter::StaticClass()));
}

// ---- against a database ---------------------------------------------------------------------------

// Two attachments to one database: the alerter's and the poster's.
class AlerterLiveBase {
 protected:
  void Open(const TDbTarget& target, bool unicode = false) {
    // Kept so that Connect can use it and a test can reopen the same database with Open(target_,
    // true). Close must therefore leave target_ unchanged.
    target_ = target;
    listener_ = Connect(unicode);
    poster_ = Connect(unicode);
  }
  void Close() {
    // Null pointers are passed over: TearDown calls Close even when SetUp skipped the test and
    // nothing was opened. A second Close finds both pointers empty and does nothing.
    for (auto* c : {&listener_, &poster_}) {
      if (*c && (*c)->GetGDSTransaction()->GetInTransaction()) (*c)->GetGDSTransaction()->Rollback();
      c->reset();
    }
  }

  TGDSConnectionPtr Connect(bool unicode) {
    TGDSConnectionPtr connection = NewTargetConnection(target_);
    // Set before Connect, so that the attachment is opened in Unicode mode.
    if (unicode) connection->SetProp(prUseUnicode, true);
    connection->Connect("");
    return connection;
  }

  // The alerter on the listening attachment, its names and its log.
  std::unique_ptr<TGDSAlerter> NewAlerter(TGDSConnection& connection, std::initializer_list<const char*> names,
                                          TEventLog& log) {
    // The alerter comes back configured but not started, with the names exactly as given, so tests
    // can look at what Start makes of them. The connection is passed as a plain pointer and must
    // stay alive while the alerter uses it.
    auto alerter = std::make_unique<TGDSAlerter>();
    alerter->SetConnection(&connection);
    alerter->SetTransaction(connection.GetGDSTransaction());
    for (const char* name : names) alerter->EventNames().Add(name);
    log.Attach(*alerter);
    return alerter;
  }

  // Posts events from the poster's attachment and commits.
  void Post(std::initializer_list<const char*> names) {
    TGDSTransaction* transaction = poster_->GetGDSTransaction();
    transaction->StartTransaction();
    // For E1, E2 the text is EXECUTE BLOCK AS BEGIN POST_EVENT 'E1'; POST_EVENT 'E2'; END. Names
    // go between the quotes unchanged, so they must not contain a single quote.
    std::string block = "EXECUTE BLOCK AS BEGIN";
    for (const char* name : names) block += std::string(" POST_EVENT '") + name + "';";
    transaction->ExecuteImmediate(block + " END");
    // Firebird delivers posted events only when the transaction commits; without this line no
    // listener would hear of them.
    transaction->Commit();
  }

  // The whole exchange of the alerter on two attachments: registration, reports, the
  // skipped first notification, SendEvent and a second alerter, Stop and Start again.
  void RunExchange() {
    TEventLog first;
    auto alerter = NewAlerter(*listener_, {"E1", "E2"}, first);
    alerter->Start();
    ASSERT_TRUE(alerter->GetActive());
    // Two names fit into one group of at most 15, hence one thread.
    ASSERT_EQ(alerter->ThreadCount(), 1);
    ASSERT_TRUE(WaitListening(*alerter));

    Post({"E1", "E1", "E2"});
    // The two E1 posts of one commit are expected as a single report with count 2, not as two
    // reports with count 1.
    ASSERT_TRUE(first.WaitFor({"E2", 1}));
    ASSERT_TRUE(first.WaitFor({"E1", 2}));
    // E1 now has a count on the server: a new registration's first notification carries
    // it, and that notification is not reported.
    TEventLog second;
    auto other = NewAlerter(*poster_, {"E1"}, second);
    other->Start();
    ASSERT_TRUE(WaitListening(*other));
    // SendEvent from the first alerter's attachment reaches both.
    TGDSTransaction* transaction = listener_->GetGDSTransaction();
    // SendEvent works in the alerter's transaction, which the test has to start and commit itself.
    transaction->StartTransaction();
    alerter->SendEvent("E1");
    alerter->SendEvent("E1");
    transaction->Commit();
    // Count 2 and not 4: the two E1 events posted before this alerter registered are left out.
    ASSERT_TRUE(second.WaitFor({"E1", 2}));
    // The log already holds an E1 report with count 2 from the first post, so this waits for a
    // second equal entry.
    ASSERT_TRUE(first.WaitFor({"E1", 2}, 2));
    EXPECT_EQ(second.Counts(), (std::vector<TEventLog::TEntry>{{"E1", 2}}));
    // Reported once each, on both handlers.
    // (The two events of one commit may come in one notification or in two.)
    std::vector<TEventLog::TEntry> counts = first.Counts();
    // Sorted by name, then count, because the order in which E1 and E2 are reported is not fixed.
    std::sort(counts.begin(), counts.end(),
              [](const auto& a, const auto& b) { return std::tie(a.Name, a.Count) < std::tie(b.Name, b.Count); });
    EXPECT_EQ(counts, (std::vector<TEventLog::TEntry>{{"E1", 2}, {"E1", 2}, {"E2", 1}}));
    // WaitFor watched only counts_, while this reads events_ without waiting. It relies on OnEvent
    // having run for an entry by the time its OnCount is called.
    EXPECT_EQ(first.Events().size(), 3u);

    // Stop ends the threads; Start registers again from the list.
    alerter->Stop();
    EXPECT_FALSE(alerter->GetActive());
    EXPECT_EQ(alerter->ThreadCount(), 0);
    alerter->EventNames().Add("E3");
    alerter->Start();
    EXPECT_EQ(alerter->ThreadCount(), 1);
    ASSERT_TRUE(WaitListening(*alerter));
    Post({"E3"});
    ASSERT_TRUE(first.WaitFor({"E3", 1}));
    other->Stop();
    alerter->Stop();
  }

  TDbTarget target_;
  TGDSConnectionPtr listener_;
  TGDSConnectionPtr poster_;
};

using AlerterLiveTest = fbtest::TEmbeddedLiveTest<AlerterLiveBase>;

TEST_F(AlerterLiveTest, NamesAreCleanedAndGroupedByFifteen) {
  TEventLog log;
  // Blank entries go, and so do entries whose trimmed text repeats an earlier one regardless of
  // case: "A" and " a " both repeat "a". The first spelling stays, which leaves a and b.
  auto alerter = NewAlerter(*listener_, {"a", "A", " a ", "", "  ", "b"}, log);
  alerter->Start();
  EXPECT_EQ(ListOf(alerter->EventNames()), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(alerter->ThreadCount(), 1);
  EXPECT_EQ(alerter->Threads(0)->Names(), (std::vector<AnsiString>{"a", "b"}));
  alerter->Stop();

  // Kept as written: an entry that only an earlier trimmed form would repeat stays.
  alerter->EventNames().Clear();
  // The trimmed text of an entry is compared with the earlier entries as they are written. "x"
  // differs from the stored " x ", so both stay, whereas " a " after "a" was dropped above.
  alerter->EventNames().Add(" x ");
  alerter->EventNames().Add("x");
  alerter->Start();
  EXPECT_EQ(ListOf(alerter->EventNames()), (std::vector<std::string>{" x ", "x"}));
  alerter->Stop();

  alerter->EventNames().Clear();
  // One name more than a group holds: EV1 to EV15 go to thread 0 and EV16 alone to thread 1, whose
  // Group() is 1 because groups count from zero.
  for (int i = 1; i <= 16; ++i) alerter->EventNames().Add("EV" + std::to_string(i));
  alerter->Start();
  ASSERT_EQ(alerter->ThreadCount(), 2);
  EXPECT_EQ(alerter->Threads(0)->NameCount(), 15);
  EXPECT_EQ(alerter->Threads(0)->Names().front(), "EV1");
  EXPECT_EQ(alerter->Threads(0)->Names().back(), "EV15");
  EXPECT_EQ(alerter->Threads(1)->Names(), (std::vector<AnsiString>{"EV16"}));
  EXPECT_EQ(alerter->Threads(1)->Group(), 1);
  alerter->Start();  // active: nothing
  EXPECT_EQ(alerter->ThreadCount(), 2);
  ASSERT_TRUE(WaitListening(*alerter));
  // One name from each group, to show that both threads are registered and report.
  Post({"EV16", "EV1"});
  EXPECT_TRUE(log.WaitFor({"EV16", 1}));
  EXPECT_TRUE(log.WaitFor({"EV1", 1}));
  alerter->Stop();
}

TEST_F(AlerterLiveTest, NameLengthLimit) {
  TEventLog log;
  // Exactly the longest accepted name, which must also make the round trip through the server; 65
  // characters below is the first refused length.
  const std::string name64(64, 'N');
  auto alerter = NewAlerter(*listener_, {name64.c_str()}, log);
  alerter->Start();
  EXPECT_TRUE(alerter->GetActive());
  ASSERT_TRUE(WaitListening(*alerter));
  Post({name64.c_str()});
  EXPECT_TRUE(log.WaitFor({name64, 1}));
  alerter->Stop();

  const std::string name65(65, 'N');
  alerter->EventNames().Clear();
  alerter->EventNames().Add("ok");
  alerter->EventNames().Add(name65);
  alerter->EventNames().Add("");
  EXPECT_EQ(MessageOf([&] { alerter->Start(); }), "Event name is too long. Maximum event name length is 64");
  EXPECT_FALSE(alerter->GetActive());
  EXPECT_EQ(alerter->ThreadCount(), 0);
  // The names behind the long one were cleaned already.
  EXPECT_EQ(ListOf(alerter->EventNames()), (std::vector<std::string>{"ok", name65}));
}

TEST_F(AlerterLiveTest, EventsBetweenTwoAttachments) { RunExchange(); }

TEST_F(AlerterLiveTest, SendEventInUnicodeMode) {
  // SetUp opened both attachments without Unicode mode, so they are closed and opened again on the
  // same database.
  Close();
  Open(target_, true);
  TEventLog log;
  // The two escaped bytes are one letter in UTF-8. The v after them is no hexadecimal digit, so it
  // ends the second escape.
  auto alerter = NewAlerter(*listener_, {"\xc3\xa4vent"}, log);
  alerter->Start();
  ASSERT_TRUE(WaitListening(*alerter));
  TGDSTransaction* transaction = poster_->GetGDSTransaction();
  transaction->StartTransaction();
  // This alerter only sends: SendEvent needs a connection and a started transaction, but neither
  // names nor Start.
  TGDSAlerter poster;
  poster.SetConnection(poster_.get());
  poster.SetTransaction(transaction);
  poster.SendEvent("\xc3\xa4vent");
  transaction->Commit();
  EXPECT_TRUE(log.WaitFor({"\xc3\xa4vent", 1}));
  alerter->Stop();
}

TEST_F(AlerterLiveTest, SendEventErrorsPassToTheCaller) {
  TGDSAlerter alerter;
  alerter.SetConnection(listener_.get());
  // The connection is open, so the server check passes and the error comes from the transaction.
  alerter.SetTransaction(listener_->GetGDSTransaction());  // not started
  EXPECT_EQ(MessageOf([&] { alerter.SendEvent("E1"); }), "Can't perform operation on inactive transaction");
}

TEST_F(AlerterLiveTest, DestroyingAnActiveAlerterStopsIt) {
  TEventLog log;
  auto alerter = NewAlerter(*listener_, {"E1", "E2"}, log);
  // There is no wait for registration, so the destructor may meet the thread at any stage of its
  // start.
  alerter->Start();
  EXPECT_NO_THROW(alerter.reset());
}

// ---- over the test server -------------------------------------------------------------------------

using AlerterServerTest = fbtest::TServerLiveTest<AlerterLiveBase>;

TEST_F(AlerterServerTest, EventsBetweenTwoAttachments) { RunExchange(); }

// ---- a server that stops under a waiting alerter --------------------------------------------------

// The output of a shell command (stdout only).
std::string RunShell(const std::string& command) {
  // A command that cannot be run gives an empty text, and the exit status is dropped, so callers
  // judge success by the output. pclose waits for the command to end.
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

// A loopback port nobody listens on now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system choose a free one at bind; getsockname then reads the
  // choice. If either call fails, the result is 0.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::string ServerScript() {
  std::filesystem::path root = fbtest::EnvOr("KESTRO_SOURCE_DIR", "");
  // Without the variable, the executable must lie in a folder directly below the source root:
  // /src/build/tests gives /src.
  if (root.empty()) root = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
  return (root / "tools" / "fb-test-server").string();
}

// The value of NAME in the script's "export NAME=value ..." line.
std::string ExportedValue(const std::string& exports, const std::string& name) {
  const size_t at = exports.find(name + "=");
  if (at == std::string::npos) return "";
  // In "export FB_TEST_PORT=3051 ..." the name is found at 7, so the value starts at 7 + 12 + 1 =
  // 20 and ends at the space at 24, giving 3051. Without a space or newline after it, the value
  // runs to the end of the text.
  const size_t start = at + name.size() + 1;
  const size_t end = exports.find_first_of(" \n", start);
  std::string value = exports.substr(start, end - start);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
  return value;
}

// Starts a private server for each test, because the test stops it; the shared test server must
// keep running for the others. It derives from FirebirdTest, so it does not depend on
// FB_TEST_PORT.
class AlerterServerStopTest : public fbtest::FirebirdTest {
 protected:
  void SetUp() override {
    FirebirdTest::SetUp();
    script_ = ServerScript();
    if (!std::filesystem::exists(script_)) GTEST_SKIP() << "no " << script_;
    if (std::system("test -x /usr/sbin/firebird") != 0) GTEST_SKIP() << "no Firebird server binary";
    // Set only now, after the skips above: StopServer runs nothing while dir_ is empty. This
    // member hides the base class's dir_, which TempDir() still returns.
    dir_ = (TempDir() / "srv").string();
    const std::string exports = RunShell("FB_TEST_PASSWORD=alerter-pw " + script_ + " start " + dir_ + " " +
                                    std::to_string(FreePort()) + " 2>/dev/null");
    port_ = ExportedValue(exports, "FB_TEST_PORT");
    data_ = ExportedValue(exports, "FB_TEST_DIR");
    if (port_.empty() || data_.empty()) {
      StopServer();
      GTEST_SKIP() << "the private server did not start: " << exports;
    }
    started_ = true;
  }
  void TearDown() override {
    // gtest calls TearDown after a skipped SetUp as well. The server has to stop before the base
    // class deletes the folder it runs in.
    StopServer();
    FirebirdTest::TearDown();
  }
  void StopServer() {
    // dir_ stays set, so TearDown issues the stop command again after a test that has already
    // stopped the server.
    if (!dir_.empty()) RunShell("FB_TEST_STOP_TIMEOUT=4 " + script_ + " stop " + dir_ + " >/dev/null 2>&1");
    started_ = false;
  }

  std::string script_;
  std::string dir_;
  std::string port_;
  std::string data_;
  bool started_ = false;
};

TEST_F(AlerterServerStopTest, StopReturnsAfterTheServerHasGone) {
  const std::string file = data_ + "/events.fdb";
  const std::string dsn = "127.0.0.1/" + port_ + ":" + file;
  {
    // The database is created through the client library directly, since the connections below
    // need one that exists. The statement leaves an attachment open, which is detached again.
    TGDS* gds = fbtest::RealClient();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    const std::string sql = "CREATE DATABASE " + fbtest::SqlQuoted(dsn) + " USER 'SYSDBA' PASSWORD 'alerter-pw'";
    ASSERT_EQ(gds->isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr), 0)
        << fbtest::StatusText(gds, status);
    gds->isc_detach_database(status, &db);
  }
  TDbTarget target{"127.0.0.1", port_, file, "SYSDBA", "alerter-pw"};
  TGDSConnectionPtr listener = NewTargetConnection(target);
  listener->Connect("");
  TGDSConnectionPtr poster = NewTargetConnection(target);
  poster->Connect("");

  TEventLog log;
  TGDSAlerter alerter;
  alerter.SetConnection(listener.get());
  alerter.SetTransaction(listener->GetGDSTransaction());
  // Sixteen names make two threads, so Stop has to end more than one. S16 falls into the second
  // group, and its report shows that this group is being served.
  for (int i = 1; i <= 16; ++i) alerter.EventNames().Add("S" + std::to_string(i));
  log.Attach(alerter);
  alerter.Start();
  ASSERT_TRUE(WaitListening(alerter));
  TGDSTransaction* transaction = poster->GetGDSTransaction();
  transaction->StartTransaction();
  transaction->ExecuteImmediate("EXECUTE BLOCK AS BEGIN POST_EVENT 'S16'; END");
  transaction->Commit();
  ASSERT_TRUE(log.WaitFor({"S16", 1}));  // the threads wait on a live server

  StopServer();
  EXPECT_NO_THROW(alerter.Stop());
  EXPECT_FALSE(alerter.GetActive());
  EXPECT_EQ(alerter.ThreadCount(), 0);
  // The attachments are gone with the server; freeing them must not fail the process.
  for (auto* c : {&listener, &poster}) {
    // Disconnect may raise now that the server is gone. The error is dropped and reset still runs,
    // for both connections.
    try {
      (*c)->Disconnect();
    } catch (const Exception&) {
    }
    c->reset();
  }
}

}  // namespace
}  // namespace kestro

/*
 * Checks the base alerter through a small subclass that needs no server. Event names and a handler
 * are set on the object, Start and Stop switch its active flag, and SendEvent reaches the handler
 * only while the flag is set and the name is registered. The other tests cover property access
 * with its exact error texts, creation through the class object and the stored connection and
 * transaction.
 */
#include "dataaccess/CRAccessAlerter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dataaccess/CRAccessProps.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

// A driver-like alerter without a server: Start and Stop switch the flag, SendEvent
// delivers a posted event to the handler at once when its name is registered.
class TTestAlerter : public TCRAlerter {
  KESTRO_CLASS_META(TTestAlerter, TCRAlerter, TCRAlerterClass)
 public:
  // Three conditions guard the call: the alerter is active, IndexOf finds the name (a negative
  // result means it is absent) and a handler is set. The text is dropped and the count is 1.
  void SendEvent(std::string_view name, std::string_view) override {
    if (GetActive() && EventNames().IndexOf(name) >= 0 && OnEvent().Assigned()) OnEvent()(AnsiString(name), 1);
  }
  void Start() override { SetActive(true); }
  void Stop() override { SetActive(false); }
};

struct EventLog {
  void OnEvent(const AnsiString& name, int32_t count) { events.emplace_back(name, count); }
  std::vector<std::pair<AnsiString, int32_t>> events;
};

// Turns the outcome of a call into text. A call that does not throw gives a text of its own, so
// the comparison fails with a readable message.
AnsiString MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(CRAlerterTest, NewAlerterIsIdleWithoutEventNames) {
  std::unique_ptr<TCRAlerter> a = TTestAlerter::StaticClass()->Create();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ClassName(), "TTestAlerter");
  EXPECT_FALSE(a->GetActive());
  EXPECT_EQ(a->EventNames().Count(), 0);
  EXPECT_EQ(a->GetConnection(), nullptr);
  EXPECT_EQ(a->GetTransaction(), nullptr);
  EXPECT_FALSE(a->OnEvent().Assigned());

  // The base leaves Start, Stop and SendEvent to a driver: it cannot be created itself.
  EXPECT_THROW(TCRAlerter::StaticClass()->Create(), EAssertionFailed);
}

TEST(CRAlerterTest, PropertyFiveIsAcceptedAndChangesNothing) {
  TTestAlerter a;
  a.EventNames().Add("ORDER_ADDED");
  Variant null;
  null.SetNull();
  // One value of each kind: unassigned, null, boolean, number and text.
  for (const Variant& value : {Variant(), null, Variant(true), Variant(0), Variant("text")}) {
    EXPECT_TRUE(a.SetProp(prAutoCommit, value));
    EXPECT_FALSE(a.GetActive());
    // Stops the test here if the list is not as expected, before Strings(0) reads from it.
    ASSERT_EQ(a.EventNames().Count(), 1);
    EXPECT_EQ(a.EventNames().Strings(0), "ORDER_ADDED");
  }
}

TEST(CRAlerterTest, PropertyTexts) {
  TTestAlerter a;
  EXPECT_EQ(MessageOf([&] { a.SetProp(6, true); }), "Internal error in TCRAlerter.SetProp.\r\nInvalid Prop: 6");
  EXPECT_EQ(MessageOf([&] { a.SetProp(0, true); }), "Internal error in TCRAlerter.SetProp.\r\nInvalid Prop: 0");
  // Reading fails even for 5, which SetProp accepts, and the caller's variable must keep its 7.
  for (int32_t prop : {5, 6, 1001}) {
    Variant v = 7;
    EXPECT_EQ(MessageOf([&] { a.GetProp(prop, v); }), "The TCRAlerter.GetProp function must be overriden");
    EXPECT_EQ(v.AsInteger(), 7);
  }
}

TEST(CRAlerterTest, DriverOperationsAreVirtualAndReachTheHandler) {
  std::unique_ptr<TCRAlerter> a = TTestAlerter::StaticClass()->Create();
  EventLog log;
  a->SetOnEvent(TCRAlerterEventCallback::Of<&EventLog::OnEvent>(&log));
  a->EventNames().Add("ORDER_ADDED");

  // The name is registered but Start has not run, so nothing may arrive.
  a->SendEvent("ORDER_ADDED", "");
  EXPECT_TRUE(log.events.empty());

  a->Start();
  EXPECT_TRUE(a->GetActive());
  a->SendEvent("ORDER_ADDED", "ignored text");
  a->SendEvent("OTHER", "");
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].first, "ORDER_ADDED");
  EXPECT_EQ(log.events[0].second, 1);

  a->Stop();
  EXPECT_FALSE(a->GetActive());
}

TEST(CRAlerterTest, ConnectionAndTransactionAreStoredReferences) {
  // Only the references are kept; the objects are never used by the base.
  alignas(8) unsigned char connection[8];
  alignas(8) unsigned char transaction[8];
  TTestAlerter a;
  // The pointers lead to plain bytes, not to real objects, so they may be stored and compared but
  // not dereferenced.
  a.SetConnection(reinterpret_cast<TCRConnection*>(connection));
  a.SetTransaction(reinterpret_cast<TCRTransaction*>(transaction));
  EXPECT_EQ(a.GetConnection(), reinterpret_cast<TCRConnection*>(connection));
  EXPECT_EQ(a.GetTransaction(), reinterpret_cast<TCRTransaction*>(transaction));
  a.SetConnection(nullptr);
  EXPECT_EQ(a.GetConnection(), nullptr);
}

}  // namespace
}  // namespace kestro

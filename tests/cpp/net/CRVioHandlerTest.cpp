// The custom I/O handler base, its client list, and the channel that forwards to it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "net/CRVio.h"

namespace kestro {
namespace {

// Runs fn and compares the message of its Exception in full, not as a substring. A call that
// raises nothing records a failure without ending the test, so a caller that loops over cases
// still reaches the rest.
void ExpectMessage(const std::function<void()>& fn, const AnsiString& message) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// A handler that supplies only Connect.
class TConnectOnlyHandler : public TCRIOHandler {
  KESTRO_CLASS(TConnectOnlyHandler, TCRIOHandler)
 public:
  using TCRIOHandler::TCRIOHandler;
  // With Connect alone supplied, calls of the other operations land in the base class bodies,
  // which is what the tests need to see.
  std::unique_ptr<TObject> Connect(const AnsiString&, int32_t, THttpOptions*, TProxyOptions*, TSSLOptions*,
                                   TSSHOptions*, TIPVersion) override {
    return std::make_unique<TObject>();
  }
};

TEST(CRIOHandler, BaseOperationsMustBeOverriden) {
  TConnectOnlyHandler handler;
  TObject handle;
  uint8_t bytes[4] = {};
  // The expected text says "procedure" for the operations without a result and "function" for
  // those that answer a value, so a new case has to follow the same split.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"The TCRIOHandler.Renegotiate procedure must be overriden", [&] { handler.Renegotiate(&handle); }},
      {"The TCRIOHandler.Disconnect procedure must be overriden", [&] { handler.Disconnect(&handle); }},
      {"The TCRIOHandler.SetTimeout procedure must be overriden", [&] { handler.SetTimeout(&handle, 5); }},
      {"The TCRIOHandler.ReadNoWait function must be overriden", [&] { handler.ReadNoWait(&handle, bytes, 0, 4); }},
      {"The TCRIOHandler.Read function must be overriden", [&] { handler.Read(&handle, bytes, 0, 4); }},
      {"The TCRIOHandler.Write function must be overriden", [&] { handler.Write(&handle, bytes, 0, 4); }},
      {"The TCRIOHandler.WaitForData function must be overriden", [&] { handler.WaitForData(&handle, 0); }},
      {"The TCRIOHandler.GetTimeout function must be overriden", [&] { handler.GetTimeout(&handle); }},
  };
  for (const auto& [message, call] : cases) ExpectMessage(call, message);
}

TEST(CRIOHandler, ClientsAndOwner) {
  TComponent owner;
  auto* handler = new TConnectOnlyHandler(&owner);
  EXPECT_EQ(handler->Owner(), &owner);
  EXPECT_EQ(handler->Clients().Count(), 0);

  // Both objects are destroyed before owner, and so before the handler, whose list still holds the
  // address of a at that point. The list may therefore compare its pointers but must not follow
  // them.
  TObject a, b;
  TCRIOHandlerUtils::RegisterClient(handler, &a);
  TCRIOHandlerUtils::RegisterClient(handler, &b);
  // Registering a client again adds a second entry; the list does not merge duplicates.
  TCRIOHandlerUtils::RegisterClient(handler, &a);
  EXPECT_EQ(handler->Clients().List(), (std::vector<void*>{&a, &b, &a}));
  // One call removes one entry, the first match: {a, b, a} becomes {b, a}. Removing the last match
  // would have left {a, b}.
  TCRIOHandlerUtils::UnregisterClient(handler, &a);
  EXPECT_EQ(handler->Clients().List(), (std::vector<void*>{&b, &a}));
  TCRIOHandlerUtils::UnregisterClient(handler, &b);
  TCRIOHandlerUtils::UnregisterClient(handler, &b);  // not there: nothing happens
  EXPECT_EQ(handler->Clients().List(), (std::vector<void*>{&a}));
  // The owner frees the handler; the clients are not owned.
}

// A handler that records what it is asked.
class TRecordingHandler : public TCRIOHandler {
  KESTRO_CLASS(TRecordingHandler, TCRIOHandler)
 public:
  // Reports its id when it is destroyed. The freed list belongs to the handler, so the handler has
  // to outlive any channel that still owns a handle; the tests declare it first for that reason.
  struct THandle : TObject {
    explicit THandle(int id, std::vector<int>* freed) : id(id), freed(freed) {}
    ~THandle() override { freed->push_back(id); }
    int id;
    std::vector<int>* freed;
  };

  std::unique_ptr<TObject> Connect(const AnsiString& server, int32_t port, THttpOptions* http, TProxyOptions* proxy,
                                   TSSLOptions* ssl, TSSHOptions* ssh, TIPVersion ipVersion) override {
    // The server and port are recorded as one text, while the option pointers are kept raw, so
    // that a test can compare addresses and tell the channel's own copies from the caller's
    // objects.
    calls.push_back("Connect " + server + ":" + std::to_string(port));
    lastHttp = http;
    lastProxy = proxy;
    lastSSL = ssl;
    lastSSH = ssh;
    lastIPVersion = ipVersion;
    // Ids count from 1 per handler, not per channel, so two channels that share a handler get
    // different ids.
    return std::make_unique<THandle>(++connects, &freed);
  }
  void Disconnect(TObject* handle) override { calls.push_back("Disconnect " + Id(handle)); }
  void Renegotiate(TObject* handle) override { calls.push_back("Renegotiate " + Id(handle)); }
  // Delivers at most the three bytes "abc" at buffer + offset: a count of 5 answers 3, a count of
  // 2 answers 2 with "ab". Read is not overridden, so a channel that forwarded Read itself would
  // run into the base class error.
  int32_t ReadNoWait(TObject* handle, uint8_t* buffer, int32_t offset, int32_t count) override {
    calls.push_back("ReadNoWait " + Id(handle) + " " + std::to_string(offset) + " " + std::to_string(count));
    for (int32_t i = 0; i < count && i < 3; ++i) buffer[offset + i] = static_cast<uint8_t>('a' + i);
    return count < 3 ? count : 3;
  }
  // Accepts the whole count without looking at the bytes, so a channel above it has no short send
  // to deal with.
  int32_t Write(TObject* handle, const uint8_t*, int32_t offset, int32_t count) override {
    calls.push_back("Write " + Id(handle) + " " + std::to_string(offset) + " " + std::to_string(count));
    return count;
  }
  bool WaitForData(TObject* handle, int32_t timeout) override {
    calls.push_back("WaitForData " + Id(handle) + " " + std::to_string(timeout));
    return true;
  }
  int32_t GetTimeout(TObject* handle) override {
    calls.push_back("GetTimeout " + Id(handle));
    return handlerTimeout;
  }
  void SetTimeout(TObject* handle, int32_t value) override {
    calls.push_back("SetTimeout " + Id(handle) + " " + std::to_string(value));
    handlerTimeout = value;
  }

  // The cast is unchecked: the handle must be one that Connect of this class made, and not null.
  static AnsiString Id(TObject* handle) { return std::to_string(static_cast<THandle*>(handle)->id); }

  std::vector<AnsiString> calls;
  std::vector<int> freed;
  int connects = 0;
  int32_t handlerTimeout = 0;
  THttpOptions* lastHttp = nullptr;
  TProxyOptions* lastProxy = nullptr;
  TSSLOptions* lastSSL = nullptr;
  TSSHOptions* lastSSH = nullptr;
  TIPVersion lastIPVersion = ivIPv4;
};

TEST(CRVioHandler, NeedsAHandlerAndCopiesTheOptions) {
  // The handler is mandatory and is checked in the constructor, before any connection is tried.
  EXPECT_THROW(TCRVioHandler("host", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4), EAssertionFailed);

  TRecordingHandler handler;
  THttpOptions http;
  http.Enabled = true;
  http.Url = "https://relay/tunnel";
  TProxyOptions proxy;
  proxy.Hostname = "proxy";
  proxy.Port = 3128;
  // ResolveDNS is true by default, so false here shows that the value was copied and not merely
  // left at its default.
  proxy.ResolveDNS = false;
  TSSLOptions ssl;
  ssl.Enabled = true;
  ssl.CA = "ca.pem";
  TSSHOptions ssh;
  ssh.Hostname = "gate";
  ssh.Port = 22;

  TCRVioHandler vio("db", 3050, &handler, &http, &proxy, &ssl, &ssh, ivIPv6);
  EXPECT_EQ(vio.IOHandler(), &handler);
  EXPECT_EQ(vio.Hostname(), "db");
  EXPECT_EQ(vio.Port(), 3050);
  EXPECT_EQ(vio.IPVersion(), ivIPv6);
  // A different address with equal values means the channel works on its own copy of the options.
  EXPECT_NE(&vio.HttpOptions(), &http);
  EXPECT_TRUE(vio.HttpOptions().Enabled);
  EXPECT_EQ(vio.HttpOptions().Url, "https://relay/tunnel");
  EXPECT_TRUE(vio.ProxyOptions().Equals(&proxy));
  EXPECT_FALSE(vio.ProxyOptions().ResolveDNS);
  EXPECT_TRUE(vio.SSLOptions().Equals(&ssl));
  EXPECT_EQ(vio.SSHOptions().Hostname, "gate");
  EXPECT_EQ(vio.SSHOptions().Port, 22);

  // Without options the copies keep their defaults.
  TCRVioHandler bare("db", 3050, &handler, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  EXPECT_TRUE(bare.ProxyOptions().ResolveDNS);
  EXPECT_FALSE(bare.SSLOptions().Enabled);
  // Building two channels has not touched the handler; contact with it starts at Connect.
  EXPECT_TRUE(handler.calls.empty());
}

TEST(CRVioHandler, WithoutAHandleNothingIsForwarded) {
  TRecordingHandler handler;
  TCRVioHandler vio("db", 3050, &handler, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  uint8_t bytes[8] = {};
  // Before Connect there is no handle to pass on, so transfers answer 0 bytes instead of raising.
  EXPECT_EQ(vio.ReadNoWait(bytes, 0, 8), 0);
  EXPECT_EQ(vio.Read(bytes, 0, 8), 0);
  EXPECT_EQ(vio.WriteNoWait(bytes, 0, 8), 0);
  EXPECT_EQ(vio.Write(bytes, 0, 8), 0);
  EXPECT_FALSE(vio.WaitForData(0));
  // Without a handle the time-outs are kept in the channel itself and read back from there.
  vio.SetTimeout(15);
  EXPECT_EQ(vio.GetTimeout(), 15);
  vio.SetReceiveTimeout(20);
  EXPECT_EQ(vio.GetReceiveTimeout(), 20);
  // Both calls are accepted without a handle and do nothing that the handler could notice.
  vio.Renegotiate();
  vio.Close();
  EXPECT_TRUE(handler.calls.empty());
}

TEST(CRVioHandler, ConnectAndForward) {
  TRecordingHandler handler;
  TCRVioHandler vio("db", 3050, &handler, nullptr, nullptr, nullptr, nullptr, ivIPBoth);
  // Set before Connect, the value can only be stored. Connect then passes it to the handler as
  // soon as the handle exists, which gives "SetTimeout 1 30" as the second call.
  vio.SetTimeout(30);
  vio.Connect();
  EXPECT_EQ(handler.calls, (std::vector<AnsiString>{"Connect db:3050", "SetTimeout 1 30"}));
  // The constructor got null for the options, yet the handler receives pointers to the channel's
  // default copies, so a handler behind this channel is not handed null here.
  EXPECT_EQ(handler.lastHttp, &vio.HttpOptions());
  EXPECT_EQ(handler.lastProxy, &vio.ProxyOptions());
  EXPECT_EQ(handler.lastSSL, &vio.SSLOptions());
  EXPECT_EQ(handler.lastSSH, &vio.SSHOptions());
  EXPECT_EQ(handler.lastIPVersion, ivIPBoth);
  EXPECT_EQ(vio.ReadBuffer().size(), 32768u);

  handler.calls.clear();
  uint8_t bytes[8] = {};
  // The handler has three bytes for the five asked, and the short count comes back unchanged.
  EXPECT_EQ(vio.ReadNoWait(bytes, 1, 5), 3);
  // WriteNoWait and Write both arrive at the handler's single Write, as the recorded calls below
  // show.
  EXPECT_EQ(vio.WriteNoWait(bytes, 2, 6), 6);
  EXPECT_EQ(vio.Write(bytes, 0, 7), 7);
  EXPECT_TRUE(vio.WaitForData(250));
  // With a handle, the time-out is asked from the handler and no longer answered from the stored
  // value.
  EXPECT_EQ(vio.GetTimeout(), 30);
  // The receive time-out has no counterpart in the handler: it sets and reads the same value as
  // SetTimeout and GetTimeout, so 45 replaces the 30.
  vio.SetReceiveTimeout(45);
  EXPECT_EQ(vio.GetReceiveTimeout(), 45);
  vio.Renegotiate();
  EXPECT_EQ(handler.calls, (std::vector<AnsiString>{"ReadNoWait 1 1 5", "Write 1 2 6", "Write 1 0 7",
                                                    "WaitForData 1 250", "GetTimeout 1", "SetTimeout 1 45",
                                                    "GetTimeout 1", "Renegotiate 1"}));

  // Read goes through the read buffer: one receive of up to 32768 bytes.
  handler.calls.clear();
  // The receive brings "abc" and this call takes "ab"; the next one takes "c" from the buffer
  // without asking the handler. The two reads add up to exactly three bytes, since a further one
  // would cause another receive.
  EXPECT_EQ(vio.Read(bytes, 0, 2), 2);
  EXPECT_EQ(vio.Read(bytes, 2, 1), 1);
  EXPECT_EQ(handler.calls, (std::vector<AnsiString>{"ReadNoWait 1 0 32768"}));
  EXPECT_EQ(AnsiString(bytes, bytes + 3), "abc");

  // Close only disconnects: no Closed flag, the handle stays.
  handler.calls.clear();
  vio.Close();
  EXPECT_EQ(handler.calls, (std::vector<AnsiString>{"Disconnect 1"}));
  EXPECT_FALSE(vio.Closed());
  EXPECT_NE(vio.Handle(), nullptr);

  // Connecting again frees the old handle first; without a stored time-out none is set.
  TCRVioHandler other("db", 3050, &handler, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  // The first channel still holds handle 1, so these two connects create handles 2 and 3. The
  // second connect frees handle 2 without a Disconnect call, and handle 1 is untouched.
  handler.calls.clear();
  other.Connect();
  other.Connect();
  EXPECT_EQ(handler.calls, (std::vector<AnsiString>{"Connect db:3050", "Connect db:3050"}));
  EXPECT_EQ(handler.freed, (std::vector<int>{2}));
}

TEST(CRVioHandler, NoBackgroundReceive) {
  TRecordingHandler handler;
  TCRVioHandler vio("db", 3050, &handler, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  vio.Connect();
  TBytes buffer(8);
  TObject placeholder;
  // Starts out non-null so that the null found afterwards proves that BeginReceive cleared the
  // result before it raised.
  TObject* asyncResult = &placeholder;
  ExpectMessage([&] { vio.BeginReceive(asyncResult, buffer, 0, 8, nullptr, nullptr); }, "Input/Output error");
  EXPECT_EQ(asyncResult, nullptr);
  ExpectMessage([&] { vio.EndReceive(nullptr); }, "Input/Output error");
  EXPECT_EQ(vio.AsyncThread(), nullptr);
}

TEST(CRVioHandler, DestroyDisconnectsAndFreesTheHandle) {
  TRecordingHandler handler;
  // Allocated with new so that the destructor runs at a chosen point, while the handler and the
  // counter are still there to be inspected.
  auto* vio = new TCRVioHandler("db", 3050, &handler, nullptr, nullptr, nullptr, nullptr, ivIPv4);
  int notified = 0;
  struct TCounter {
    int* n;
    void OnClose(TObject*) { ++*n; }
  } counter{&notified};
  vio->SetOnClose(MethodOf<&TCounter::OnClose>(&counter));
  vio->Connect();
  handler.calls.clear();
  delete vio;
  // Disconnect reads the id out of the handle, so the destructor has to disconnect first and free
  // the handle afterwards.
  EXPECT_EQ(handler.calls, (std::vector<AnsiString>{"Disconnect 1"}));
  EXPECT_EQ(handler.freed, (std::vector<int>{1}));
  EXPECT_EQ(notified, 0);  // the handler-backed Close sends no notification
}

}  // namespace
}  // namespace kestro

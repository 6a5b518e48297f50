// What the TLS client tests against real peers share: the s_server argument lists, text
// that s_server passes on unchanged, a storage with the test root, and the checks of the
// receive notification.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ScProxyFixtures.h"
#include "net/ScVioTcp.h"
#include "platform/Threads.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro::sctest {


inline std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Text s_server passes on as it is: digits in lines (none of its one-letter commands).
inline std::string Payload(size_t size) {
  std::string text(size, '0');
  for (size_t i = 0; i < size; ++i) text[i] = (i % 64 == 63) ? '\n' : static_cast<char>('0' + (i * 7 + i / 64) % 10);
  return text;
}

// A storage holding the test root (and, when asked, the client certificate with its key).
struct TTestStorage {
  explicit TTestStorage(bool withClient = false) {
    auto root = LoadTlsCertificate("root");
    root->SetName("root");
    storage.Certificates()->Add(root.release());
    if (withClient) {
      auto client = LoadTlsCertificate("client");
      client->GetKey()->ImportFrom(AnsiString(TTlsFiles::Get().Key("client")));
      client->SetName("client");
      storage.Certificates()->Add(client.release());
    }
  }
  TScMemoryStorage storage;
};

// A client for the server, trusting the test root through CACertName.
inline std::unique_ptr<TScSSLClient> ClientFor(const TOpenSslServer& server, TScStorage* storage,
                                        const char* host = "localhost") {
  auto client = std::make_unique<TScSSLClient>();
  client->SetHostName(host);
  client->SetPort(server.Port());
  client->SetTimeout(10);
  if (storage != nullptr) {
    client->SetStorage(storage);
    client->SetCACertName("root");
  }
  return client;
}

inline void ExpectOnlyCloseNotify(TOpenSslServer& server) {
  const std::string output = server.Output();
  size_t at = 0;
  while ((at = output.find("description=", at)) != std::string::npos) {
    EXPECT_EQ(output.compare(at, 25, "description=close notify("), 0) << output.substr(at, 60);
    ++at;
  }
}

// What the receive handler does after it noted the call.
enum TReceiveFailure { rfNone, rfRaise, rfAbort };

struct TReceiveHook {
  TScSSLClient* client = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> synchronized{false};
  std::thread::id thread;
  TReceiveFailure failure = rfNone;
  AnsiString error;
  TEvent received{true, false};
  TEvent failed{true, false};
  void Received(TObject* sender) {
    if (sender != client) return;
    if (++calls == 1) {
      synchronized = InSynchronizeCall();
      thread = std::this_thread::get_id();
    }
    received.SetEvent();
    if (failure == rfRaise) throw Exception("handler failed");
    if (failure == rfAbort) throw EAbort("");
  }
  void Failed(TObject*, const Exception& e) {
    {
      std::lock_guard<std::mutex> guard(error_lock);
      error = e.Message();
    }
    failed.SetEvent();
  }
  AnsiString Error() {
    std::lock_guard<std::mutex> guard(error_lock);
    return error;
  }
  std::mutex error_lock;
};

struct TReceiveCase {
  TScEventCallMode mode;
  bool synchronized;
  TReceiveFailure failure;
};
inline const TReceiveCase receiveCases[] = {{ecDirectly, false, rfNone},       {ecDirectly, false, rfAbort},
                                            {ecSynchronous, true, rfNone},     {ecSynchronous, true, rfRaise},
                                            {ecAsynchronous, true, rfNone},    {ecAsynchronous, true, rfRaise},
                                            {ecAsynchronous, true, rfAbort}};

inline std::string CaseName(const TReceiveCase& c) {
  static const char* const modes[] = {"asynchronous", "synchronous", "directly"};
  static const char* const failures[] = {"", " raising", " aborting"};
  return std::string(modes[c.mode]) + failures[c.failure];
}

// Sets the handler up, lets send() have the peer send "12345\n" and checks where the
// handler ran and that only a failure other than EAbort reached OnAsyncError.
inline void ExpectReceiveNotification(TScSSLClient& client, const TReceiveCase& c, const std::function<void()>& connect,
                                      const std::function<void()>& send) {
  // The hooks live to the end of the run: a notification already on its way may still
  // reach its hook after the handler was taken off and the client disconnected.
  static std::deque<TReceiveHook> hooks;
  TReceiveHook& hook = hooks.emplace_back();
  hook.client = &client;
  hook.failure = c.failure;
  client.SetEventsCallMode(c.mode);
  client.SetOnAsyncReceive(TScAsyncReceiveEvent::Of<&TReceiveHook::Received>(&hook));
  client.OnAsyncError = TScErrorEvent::Of<&TReceiveHook::Failed>(&hook);
  // A notification that never comes fails the case and leaves the client as every case
  // does: handler off, disconnected.
  auto finish = [&] {
    client.SetOnAsyncReceive(nullptr);
    client.Disconnect();
  };
  connect();
  send();
  if (hook.received.WaitFor(5000) != wrSignaled) {
    ADD_FAILURE() << "the handler was not called within 5 s";
    finish();
    return;
  }
  if (c.failure == rfRaise) {
    if (hook.failed.WaitFor(5000) != wrSignaled) {
      ADD_FAILURE() << "the handler's failure did not reach OnAsyncError within 5 s";
      finish();
      return;
    }
    EXPECT_EQ(hook.Error(), "handler failed");
  } else {
    EXPECT_EQ(hook.failed.WaitFor(200), wrTimeout) << hook.Error();
  }
  EXPECT_EQ(hook.synchronized.load(), c.synchronized);
  EXPECT_NE(hook.thread, std::this_thread::get_id());
  char got[6];
  EXPECT_EQ(client.Read(got, 6), 6);
  finish();
}

// dante (SOCKS5) or tinyproxy (HTTP CONNECT); nil when it is not installed.
inline std::unique_ptr<TProxyProcess> StartProxy(const TTempDir& dir, bool socks) {
  return socks ? StartDante(dir) : StartTinyproxy(dir);
}

// The client goes through the proxy.
inline void UseProxy(TScSSLClient& client, const TProxyProcess& proxy, bool socks) {
  client.ProxyOptions().Hostname = "127.0.0.1";
  client.ProxyOptions().Port = proxy.Port();
  if (socks) client.ProxyOptions().SocksVersion = svSocks5;
}

// The data events of a TSecureConnection over a transport the test connected.
struct TVioBridge {
  TCRVioTcp* vio;
  void Send(TObject*, const uint8_t* buffer, int32_t offset, int32_t count) { vio->Write(buffer, offset, count); }
  int32_t Receive(TObject*, uint8_t* buffer, int32_t offset, int32_t count) {
    return vio->ReadNoWait(buffer, offset, count);
  }
  TScSendDataToTargetEvent SendEvent() { return TScSendDataToTargetEvent::Of<&TVioBridge::Send>(this); }
  TScReceiveDataFromSourceEvent ReceiveEvent() { return TScReceiveDataFromSourceEvent::Of<&TVioBridge::Receive>(this); }
};

}  // namespace kestro::sctest

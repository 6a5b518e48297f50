// The secure controller over in-memory transport callbacks, with a scripted handshake
// layer as the peer's counterpart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ExpectError.h"
#include "crypto/CRCipher.h"
#include "net/CRVioChannel.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

// Drives a TSecureController without a network: its read, write and close callbacks work on the
// in-memory TTransport, and TScriptLayer replaces the real handshake with two-letter texts. A test
// queues the peer's records, calls the controller, then compares the bytes it wrote and the read
// sizes it asked for. The transport never waits for data, so the peer's answer has to be queued
// before the call that consumes it. The threaded tests instead hold a close callback or the
// handshaking flag in place, to fix the moment at which two threads meet.
TBytes Record(int type, std::string_view body) {
  TBytes r(5 + body.size());
  r[0] = static_cast<uint8_t>(type);
  r[1] = r[2] = 3;
  // The length is big-endian and covers the body alone: Record(22, "SF") gives the bytes 22, 3, 3,
  // 0, 2, 'S', 'F'.
  r[3] = static_cast<uint8_t>(body.size() >> 8);
  r[4] = static_cast<uint8_t>(body.size() & 0xFF);
  // An empty string_view may carry a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!body.empty()) std::memcpy(r.data() + 5, body.data(), body.size());
  return r;
}

// The client side of a scripted handshake: it sends "CH"; the peer's "SF" completes the
// handshake, its "HR" is answered with "AN".
class TScriptLayer : public THandshakeLayer {
 public:
  using THandshakeLayer::THandshakeLayer;
  void ProcessMessage(THandshakeMessage&) override {}
  void ContinueHandshake(TScHandshakeType) override {}
  void StartHandshake() override { RecordLayer->Send("CH", 2, TScContentType::ctHandshake); }
  void Renegotiate() override {
    KeyUpdatePending = true;
    RecordLayer->Send("RN", 2, TScContentType::ctHandshake);
  }
  void SendCloseNotify() override {
    // Warning level, then description 0, which is close_notify in TLS.
    const uint8_t body[2] = {1, 0};
    RecordLayer->Send(body, 2, TScContentType::ctAlert);
  }
  TScSSLStatus ProcessChangeCipherSpec(TRecordMessage&) override { return ssOK; }
  TScSSLStatus ProcessHandshakeRecord(TRecordMessage& m) override {
    // The content is a slice of a larger buffer with no terminator, so the text is built from
    // offset and length.
    const std::string text(reinterpret_cast<const char*>(m.Content->data() + m.ContentOffset),
                           static_cast<size_t>(m.ContentLength));
    // Clearing the flag is what lets Connect finish; without an "SF" in the queue the handshake
    // stays open.
    if (text == "SF") SetHandshaking(false);
    // The answer goes out while a received record is being processed, so a failing write callback
    // shows up inside the caller's Read.
    if (text == "HR") RecordLayer->Send("AN", 2, TScContentType::ctHandshake);
    return ssContinueNeeded;
  }
  TScSSLStatus ProcessAlert(TRecordMessage& m) override {
    // The length test comes first and keeps the index inside the content. The body {1, 0} gives
    // ssShuttedDown; the level byte is not looked at, and another description or length gives
    // ssOK.
    return m.ContentLength == 2 && (*m.Content)[static_cast<size_t>(m.ContentOffset) + 1] == 0 ? ssShuttedDown : ssOK;
  }
};

struct TTransport {
  std::mutex mutex;
  std::deque<uint8_t> incoming;
  // The sizes asked for, not the sizes delivered; this shows how far the controller tries to read
  // ahead.
  std::vector<int32_t> requests;
  TBytes written;
  bool failWrites = false;
  int closes = 0;

  void Add(const TBytes& bytes) {
    std::lock_guard<std::mutex> guard(mutex);
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
  }
  TBytes TakeWritten() {
    std::lock_guard<std::mutex> guard(mutex);
    // Leaves the store empty, so the next check sees just the bytes written since this one.
    return std::exchange(written, {});
  }

  static void Write(void* data, const uint8_t* buffer, int32_t offset, int32_t count) {
    auto* t = static_cast<TTransport*>(data);
    std::lock_guard<std::mutex> guard(t->mutex);
    // Thrown before the insert, so a failed write leaves no bytes behind; the guard releases the
    // mutex on the way out.
    if (t->failWrites) throw SocketException("Broken pipe", 32);
    t->written.insert(t->written.end(), buffer + offset, buffer + offset + count);
  }
  static int32_t Read(void* data, uint8_t* buffer, int32_t offset, int32_t count) {
    auto* t = static_cast<TTransport*>(data);
    std::lock_guard<std::mutex> guard(t->mutex);
    t->requests.push_back(count);
    // Delivers what is there, up to count. With 7 bytes queued and 5 asked for, 2 stay for the
    // next call; an empty queue gives 0 at once.
    const auto n = std::min<size_t>(static_cast<size_t>(count), t->incoming.size());
    std::copy_n(t->incoming.begin(), n, buffer + offset);
    t->incoming.erase(t->incoming.begin(), t->incoming.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int32_t>(n);
  }
  static void Close(void* data, TSecureController*) {
    auto* t = static_cast<TTransport*>(data);
    std::lock_guard<std::mutex> guard(t->mutex);
    ++t->closes;
  }
};

// Leaves the certificate list untouched. Having it assigned gets a server past the check that
// otherwise ends Connect with "The server certificate is not specified".
void NoCertificate(TObject*, TScDistinguishedNameList*, TScCertificateList*) {}

// Destroying a controller may still call the close callback, so transport_ has to outlive it.
// Controllers are therefore locals of the test body, which end before the fixture does.
class SecureController : public ::testing::Test {
 protected:
  SecureController() {
    options_.Protocols = ProtocolBit(spTls12);
    options_.CipherAlgorithms = {caAnon_AES_128_CBC_SHA};
  }
  std::unique_ptr<TSecureController> Make(bool callbacks = true) {
    auto c = std::make_unique<TSecureController>(&options_, &CreateHandshakeLayer<TScriptLayer>);
    if (callbacks) {
      c->SetOnWrite(&TTransport::Write, &transport_);
      c->SetOnRead(&TTransport::Read, &transport_);
      c->SetOnClose(&TTransport::Close, &transport_);
    }
    return c;
  }
  // A client after its handshake, with the transport's record of it cleared.
  std::unique_ptr<TSecureController> Connected() {
    auto c = Make();
    // Queued before Connect, which runs the handshake on this thread and would find nothing to
    // read otherwise.
    transport_.Add(Record(22, "SF"));
    c->Connect();
    transport_.TakeWritten();
    // The close count is not reset, so it adds up over the controllers of one test.
    transport_.requests.clear();
    return c;
  }

  TScSecurityOptions options_;
  TTransport transport_;
};

template <class F>
void ExpectMessage(F&& f, const std::string& message) {
  ExpectError<Exception>(std::forward<F>(f), message);
}

TEST_F(SecureController, ConnectChecksTheSetUp) {
  // Each step spoils one setting and the next lines restore it, so that the following check is the
  // one that fails.
  ExpectMessage([&] { Make(false)->Connect(); }, "Invalid input arguments");
  options_.Protocols = 0;
  ExpectMessage([&] { Make()->Connect(); }, "Only changing from a normal connection to a secure connection is supported");
  options_.Protocols = ProtocolBit(spTls12);
  options_.CipherAlgorithms.clear();
  sctest::ExpectScErrorCode([&] { Make()->Connect(); }, seInvalidCipherAlgorithm);
  options_.CipherAlgorithms = {caAnon_AES_128_CBC_SHA};
  options_.ConnectionEnd = ceServer;
  ExpectMessage([&] { Make()->Connect(); }, "The server certificate is not specified");
  // The refusals come before any input is asked for.
  EXPECT_TRUE(transport_.requests.empty());
}

TEST_F(SecureController, AClientRunsTheHandshakeInConnectAServerOnlyWithoutAsyncReceive) {
  auto client = Make();
  transport_.Add(Record(22, "SF"));
  client->Connect();
  EXPECT_EQ(transport_.TakeWritten(), Record(22, "CH"));
  // During the handshake one large read fetches the whole seven-byte record, unlike the exact
  // reads once connected.
  EXPECT_EQ(transport_.requests, std::vector<int32_t>{TSecureController::HandshakeReadSize});
  EXPECT_FALSE(client->RecordLayer().GetHandshaking());

  options_.ConnectionEnd = ceServer;
  options_.OnCertificateRequest = &NoCertificate;
  options_.AsyncReceive = true;
  transport_.requests.clear();
  auto server = Make();
  server->Connect();
  // With AsyncReceive a server's Connect returns without reading, the handshake still open.
  EXPECT_TRUE(transport_.requests.empty());
  EXPECT_TRUE(server->RecordLayer().GetHandshaking());

  options_.AsyncReceive = false;
  auto blocking = Make();
  transport_.Add(Record(22, "SF"));
  blocking->Connect();
  EXPECT_EQ(transport_.TakeWritten(), TBytes()) << "a server starts with nothing to say";
  EXPECT_FALSE(blocking->RecordLayer().GetHandshaking());
}

TEST_F(SecureController, ReadsAskForExactlyTheMissingRecordBytesAndEndAtCloseNotify) {
  auto c = Connected();
  transport_.Add(Record(23, "0123456789"));
  transport_.Add(Record(21, std::string("\x01\x00", 2)));
  // Zeroed, so that the ten characters read later end in a null for EXPECT_STREQ.
  char buffer[100] = {};
  EXPECT_EQ(c->Read(buffer, 0, 4), 4);
  // Five bytes of record header, then the ten of the body it announces. The alert queued behind is
  // not touched by this read.
  EXPECT_EQ(transport_.requests, (std::vector<int32_t>{5, 10}));
  EXPECT_EQ(c->GetAvailable(), 6);
  EXPECT_EQ(c->Read(buffer, 4, 100), 6);
  EXPECT_STREQ(buffer, "0123456789");
  // The peer's close_notify is an ordinary end of data: Read answers 0 rather than throwing, and
  // closes the controller.
  EXPECT_EQ(c->Read(buffer, 0, 100), 0);
  EXPECT_TRUE(c->Closed());
  EXPECT_EQ(transport_.closes, 1);
  ExpectMessage([&] { c->Write("x", 0, 1); }, "Connection is closed");
  c->Shutdown();  // nothing on a closed controller
  // Nothing has gone out since the handshake: no answer to the peer's alert, no refused "x", no
  // second alert from Shutdown.
  EXPECT_EQ(transport_.TakeWritten(), TBytes());
}

// The notice comes once per stored piece of application data, with the receive buffer.
void CountReceived(void* counter, TReceiveBuffer* sender) {
  auto* c = static_cast<std::pair<int, TReceiveBuffer*>*>(counter);
  ++c->first;
  c->second = sender;
}

TEST_F(SecureController, OnDataReceivedIsCalledForArrivedData) {
  auto c = Connected();
  EXPECT_FALSE(c->GetOnDataReceived());
  std::pair<int, TReceiveBuffer*> counter{0, nullptr};
  const TScReceiveEvent event(&CountReceived, &counter);
  c->SetOnDataReceived(event);
  EXPECT_TRUE(c->GetOnDataReceived() == event);
  transport_.Add(Record(23, "abc"));
  char buffer[8] = {};
  EXPECT_EQ(c->Read(buffer, 0, 3), 3);
  EXPECT_EQ(counter.first, 1);
  EXPECT_EQ(counter.second, &c->ReceiveBuffer());

  // Clearing the event must not stop delivery: "de" still arrives while the count stays at 1.
  c->SetOnDataReceived(nullptr);
  EXPECT_FALSE(c->GetOnDataReceived());
  transport_.Add(Record(23, "de"));
  EXPECT_EQ(c->Read(buffer, 0, 2), 2);
  EXPECT_EQ(counter.first, 1);
}

TEST_F(SecureController, AsyncReadTimesOut) {
  options_.AsyncRead = true;
  // The wait expires at once, and the message quotes this value.
  options_.Timeout = 0;
  auto c = Connected();
  char buffer[4];
  try {
    c->Read(buffer, 0, 4);
    ADD_FAILURE() << "no time-out";
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message(), "The reading timed out after 0 milliseconds");
    EXPECT_EQ(e.ErrorCode(), 503);
  }
  // Plays the background receiver by putting plain bytes straight into the buffer that Read draws
  // from. Two of the four wanted bytes are enough for Read to return, and the earlier time-out has
  // not closed the controller.
  c->ReceiveBuffer().Write("ab", 0, 2);
  EXPECT_EQ(c->Read(buffer, 0, 4), 2);
}

TEST_F(SecureController, WritesWaitForARenegotiationAndHandshakesRefuseOtherRequests) {
  options_.Timeout = 5;
  auto c = Connected();
  // Set by hand to imitate a renegotiation that does not finish; Write waits for it, while
  // Renegotiate and Shutdown are refused.
  c->RecordLayer().SetHandshaking(true);
  ExpectMessage([&] { c->Write("x", 0, 1); }, "Timeout expired, session has not responded");
  sctest::ExpectScErrorCode([&] { c->Renegotiate(); }, seInvalidOperation);
  sctest::ExpectScErrorCode([&] { c->Shutdown(); }, seInvalidOperation);
  c->RecordLayer().SetHandshaking(false);
  c->Renegotiate();
  // "RN" alone shows that the timed-out "x" and the refused Shutdown left nothing in the
  // transport.
  EXPECT_EQ(transport_.TakeWritten(), Record(22, "RN"));
  EXPECT_EQ(c->Write("xy", 0, 2), 2);
  EXPECT_EQ(transport_.TakeWritten(), Record(23, "xy"));
  c->Shutdown();
  EXPECT_EQ(transport_.TakeWritten(), Record(21, std::string("\x01\x00", 2)));
}

TEST_F(SecureController, ATransportFailureIsRaisedOnceThenTheConnectionIsClosed) {
  auto c = Connected();
  transport_.failWrites = true;
  ExpectMessage([&] { c->Write("x", 0, 1); }, "Broken pipe");
  EXPECT_TRUE(c->Closed());
  // The failure has been handed to the caller, so it is not kept as well.
  EXPECT_EQ(c->GetLastException(), nullptr);
  ExpectMessage([&] { c->Write("x", 0, 1); }, "Connection is closed");

  // During a read: the handshake answer fails; the read ends with that failure, once.
  transport_.failWrites = false;
  auto r = Connected();
  transport_.Add(Record(22, "HR"));
  transport_.Add(Record(23, "data"));
  // Set only now, because the "CH" sent by Connected would already have failed. The "HR" then
  // triggers the failing answer, which wins over the data record queued behind it.
  transport_.failWrites = true;
  char buffer[8];
  ExpectMessage([&] { r->Read(buffer, 0, 8); }, "Broken pipe");
  ExpectMessage([&] { r->Read(buffer, 0, 8); }, "Connection is closed");
}

TEST_F(SecureController, CloseWithErrorWakesWaitingWritersAndReadersThreaded) {
  options_.Timeout = 10000;
  // Read now waits on the receive buffer, which stays empty here, so the reader blocks as the
  // writer does on the handshaking flag.
  options_.AsyncRead = true;
  auto c = Connected();
  c->RecordLayer().SetHandshaking(true);
  const auto start = std::chrono::steady_clock::now();
  std::string writerResult;
  int32_t readerResult = -1;
  std::thread writer([&] {
    try {
      c->Write("x", 0, 1);
    } catch (const Exception& e) {
      writerResult = e.Message();
    }
  });
  std::thread reader([&] {
    char b[4];
    readerResult = c->Read(b, 0, 4);
  });
  // Gives both threads time to reach their waits before the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c->CloseWithError(nullptr);
  writer.join();
  reader.join();
  // A woken writer reports the same text as an expired one, so the elapsed time tells them apart:
  // under 5 s against a time-out of 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(writerResult, "Timeout expired, session has not responded");
  EXPECT_EQ(readerResult, 0);
}

TEST_F(SecureController, DestroyClosesOnceUnlessTheConnectionIsKept) {
  Connected().reset();
  EXPECT_EQ(transport_.closes, 1);
  auto c = Connected();
  c->Disconnect();
  // Disconnect has closed already, so destruction adds nothing and the count goes from 1 to 2, not
  // 3.
  c.reset();
  EXPECT_EQ(transport_.closes, 2);
  options_.KeepConnectionOnDestroy = true;
  Connected().reset();
  EXPECT_EQ(transport_.closes, 2);
}

// A close callback that holds the closing thread inside it until released (at most 10 s).
struct TCloseGate {
  TEvent entered;
  TEvent release;
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};

  static void Close(void* data, TSecureController*) {
    auto* g = static_cast<TCloseGate*>(data);
    ++g->calls;
    g->entered.SetEvent();
    g->release.WaitFor(10000);
    // Set last, so a false value means the callback is still running.
    g->finished = true;
  }
};

// A controller whose test thread may act as its background receiver.
class TReceivingController : public TSecureController {
 public:
  using TSecureController::TSecureController;
  void DisconnectAsReceiver() {
    // Must be a named local: the receiver role has to last until Disconnect has returned.
    const TReceiverScope receiver(this);
    Disconnect();
  }
};

// The peer's close_notify met by a reading thread closes the connection there; a
// Disconnect on another thread meanwhile returns only once that close, OnClose included,
// is done. The background receiver does not wait: the close stops it and waits for it.
TEST_F(SecureController, DisconnectWaitsForACloseInProgressOnAnotherThreadThreaded) {
  for (const bool asReceiver : {false, true}) {
    SCOPED_TRACE(asReceiver ? "receiver" : "caller");
    // Built here rather than by Make, which returns the base type without DisconnectAsReceiver.
    auto c = std::make_unique<TReceivingController>(&options_, &CreateHandshakeLayer<TScriptLayer>);
    c->SetOnWrite(&TTransport::Write, &transport_);
    c->SetOnRead(&TTransport::Read, &transport_);
    transport_.Add(Record(22, "SF"));
    c->Connect();
    TCloseGate gate;
    c->SetOnClose(&TCloseGate::Close, &gate);
    transport_.Add(Record(21, std::string("\x01\x00", 2)));
    std::thread reader([&] {
      char b[4];
      c->Read(b, 0, 4);
    });
    // From here on the close is known to be under way on the reader thread, so the Disconnect
    // below is sure to meet it.
    ASSERT_EQ(gate.entered.WaitFor(10000), wrSignaled);
    TEvent returned;
    bool finishedAtReturn = true;
    std::thread disconnecting([&] {
      if (asReceiver)
        c->DisconnectAsReceiver();
      else
        c->Disconnect();
      // Sampled right after Disconnect returns and before the event is set: true if it waited for
      // OnClose, false if it came back during it.
      finishedAtReturn = gate.finished;
      returned.SetEvent();
    });
    // Under the gate a waiting Disconnect stays; the receiver's returns at once.
    EXPECT_EQ(returned.WaitFor(asReceiver ? 10000 : 100), asReceiver ? wrSignaled : wrTimeout);
    // Released only after the check above; an ordinary Disconnect can return from this point on.
    gate.release.SetEvent();
    disconnecting.join();
    reader.join();
    EXPECT_EQ(finishedAtReturn, !asReceiver);
    EXPECT_EQ(gate.calls, 1);
  }
}

// OnClose may disconnect the controller it was called by (as a connection's close event
// may close it): that Disconnect does not wait for the close it runs in.
TEST_F(SecureController, OnCloseMayDisconnectAgainOnTheClosingThread) {
  struct TReentrant {
    int calls = 0;
    static void Close(void* data, TSecureController* controller) {
      ++static_cast<TReentrant*>(data)->calls;
      controller->Disconnect();
    }
  };
  for (const bool byPeer : {false, true}) {
    SCOPED_TRACE(byPeer ? "close_notify" : "Disconnect");
    auto c = Connected();
    TReentrant reentrant;
    c->SetOnClose(&TReentrant::Close, &reentrant);
    if (byPeer) {
      transport_.Add(Record(21, std::string("\x01\x00", 2)));
      char b[4];
      EXPECT_EQ(c->Read(b, 0, 4), 0);
    }
    // After a close by the peer this is one more Disconnect on a closed controller; in the other
    // case it starts the close itself. Either way OnClose runs once.
    c->Disconnect();
    EXPECT_TRUE(c->Closed());
    EXPECT_EQ(reentrant.calls, 1);
  }
}

// For the decrypting side, which has no transport: it reacts to no text and so sends nothing.
class TQuietLayer : public TScriptLayer {
 public:
  using TScriptLayer::TScriptLayer;
  TScSSLStatus ProcessHandshakeRecord(TRecordMessage&) override { return ssOK; }
};

TEST_F(SecureController, SeveralWritersProduceIntactRecordsInOrderThreaded) {
  auto c = Connected();
  // Makes a fresh cipher per call, since the writing and the reading layer each take ownership of
  // one; key and 12-byte IV must match on both sides.
  auto key = [] {
    auto cipher = std::make_unique<TCipher_Chacha20Poly1305>();
    cipher->SetKey(TBytes(32, 7));
    cipher->SetMode(cmGCM);
    return cipher;
  };
  c->RecordLayer().SetWriteCipher(key(), TBytes(12, 9), nullptr);
  constexpr int Threads = 4, Writes = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < Threads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < Writes; ++i) {
        // Writer number, message number in two bytes with the high one first, and a fixed end
        // mark. Message 199 of writer 2 is 2, 0, 199, 0xEE.
        const uint8_t message[4] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i >> 8),
                                    static_cast<uint8_t>(i & 0xFF), 0xEE};
        c->Write(message, 0, 4);
      }
    });
  }
  // All writers must be done before the written bytes are taken, or the tail would be missing.
  for (std::thread& w : writers) w.join();

  // The records decrypt in sequence order, and each writer's messages arrive in its order.
  auto reader = std::make_unique<TRecordLayer>(&options_, &CreateHandshakeLayer<TQuietLayer>);
  reader->SetHandshaking(false);
  reader->SetReadCipher(key(), TBytes(12, 9), nullptr);
  TRecordMessage message;
  const TBytes wire = transport_.TakeWritten();
  message.EnsureSpace(static_cast<int32_t>(wire.size()));
  std::memcpy(message.Data.data(), wire.data(), wire.size());
  // Tells the layer how many bytes of the buffer are filled; the copy alone does not.
  message.WriteOffset = static_cast<int32_t>(wire.size());
  TReceiveBuffer plain(16384);
  int32_t needed = 0;
  reader->ProcessReceived(message, plain, needed);
  // One record per Write, 4 * 200 = 800. TLS ties a record's protection to its sequence number, so
  // records swapped on the wire would not decrypt.
  EXPECT_EQ(reader->ReadSequence(), Threads * Writes);
  int next[Threads] = {};
  uint8_t m[4];
  while (plain.Read(m, 0, 4) == 4) {
    // Has to stop the test on failure, because m[0] indexes next below.
    ASSERT_LT(m[0], Threads);
    // Messages of different writers may interleave freely; the order is checked per writer.
    EXPECT_EQ((m[1] << 8) | m[2], next[m[0]]);
    EXPECT_EQ(m[3], 0xEE);
    ++next[m[0]];
  }
  // The loop above would not notice messages missing at the end; the totals do.
  for (int n : next) EXPECT_EQ(n, Writes);
}

}  // namespace
}  // namespace kestro

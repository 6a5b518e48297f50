// The hub protocol end to end: its records carried by the WebSocket client to a small
// stand-in hub on python3-websockets, which answers the handshake, completes invocations,
// streams items, pings, closes, and reports every record it could not read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CLRClasses.h"
#include "platform/Interfaces.h"
#include "secure/web/ScSignalRProtocol.h"
#include "secure/web/ScWebSocketClient.h"
#include "secure/web/SignalRTestUtils.h"
#include "secure/web/WebSocketTestServers.h"

namespace kestro {
namespace {

using signalrtest::TChain;
using wstest::TWsServer;

// Lines: "port <n>", "handshake <record>", "invocation <target> <arguments>", "ping",
// "close", "malformed <what>", "end <close code>".
constexpr char kHub[] = R"PY(
import asyncio, json, signal, sys
import websockets
signal.alarm(60)
RS = '\x1e'
def log(*a):
    print(*a, flush=True)
def record(obj):
    return json.dumps(obj, separators=(',', ':')) + RS

async def handler(ws, path=None):
    buf = ''
    handshaken = False
    try:
        async for m in ws:
            if not isinstance(m, str):
                log('malformed binary message')
                continue
            buf += m
            while RS in buf:
                text, buf = buf.split(RS, 1)
                try:
                    obj = json.loads(text)
                except ValueError:
                    log('malformed', repr(text))
                    continue
                if not handshaken:
                    handshaken = True
                    log('handshake', text)
                    if obj != {'protocol': 'json', 'version': 1}:
                        log('malformed handshake')
                    await ws.send(record({}))
                    continue
                kind = obj.get('type')
                if kind == 1:
                    log('invocation', obj['target'], json.dumps(obj['arguments']))
                    if obj['target'] == 'Add':
                        await ws.send(record({'type': 3, 'invocationId': obj['invocationId'],
                                              'result': sum(obj['arguments'])}))
                    elif obj['target'] == 'Count':
                        # Several records in one message, then a ping and the close.
                        items = ''.join(record({'type': 2, 'invocationId': obj['invocationId'], 'item': i})
                                        for i in range(obj['arguments'][0]))
                        await ws.send(items + record({'type': 3, 'invocationId': obj['invocationId']}))
                        await ws.send(record({'type': 6}))
                        await ws.send(record({'type': 7, 'error': 'hub going down'}))
                    else:
                        log('malformed target', obj['target'])
                elif kind == 6:
                    log('ping')
                elif kind == 7:
                    log('close')
                else:
                    log('malformed type', text)
    except websockets.ConnectionClosed:
        pass
    log('end', ws.close_code)

async def main():
    async with websockets.serve(handler, '127.0.0.1', 0, ping_interval=None) as server:
        log('port', server.sockets[0].getsockname()[1])
        await asyncio.Future()

asyncio.run(main())
)PY";

// The one type the binder hands out: the results and stream items that the hub sends are plain
// integers.
const TExtTypeInfo kInt{varInteger, nullptr};

// Tells the protocol how to read values whose type the JSON record does not name. It answers the
// same for every invocation id and stream, which is enough because one client talks to one hub
// here.
class TIntBinder : public TInterfacedObject, public IScInvocationBinder {
 public:
  // Both bases take part in reference counting. The overrides lead the interface's calls to the
  // object's own counter, which the IntfPtr in the test relies on to free the binder.
  int AddRef() override { return TInterfacedObject::AddRef(); }
  int Release() override { return TInterfacedObject::Release(); }
  // The hub sends records of types 2, 3, 6 and 7 and no invocations, so no parameter types are
  // ever needed.
  bool GetParameterTypes(const AnsiString&, TExtTypeInfoArray&, bool&) override { return false; }
  TExtTypeInfo GetReturnType(const AnsiString&) override { return kInt; }
  TExtTypeInfo GetStreamItemType(const AnsiString&) override { return kInt; }
};

// The hub's records as they come: each WebSocket message is parsed record by record.
class THubSession {
 public:
  // Only a reference is kept, so the client must outlive the session. The test declares the client
  // first.
  explicit THubSession(TScWebSocketClient& client) : client_(client) {}

  // The record goes out as a string and therefore as a text message. The hub reports a binary one
  // as malformed, which the last check of the test would find.
  void Send(const TBytes& record) { client_.Send(AnsiString(record.begin(), record.end())); }

  // Waits up to 10 seconds for one WebSocket message and returns its bytes as a sequence. The
  // sequence points into the segments of a chain, so the chain is stored in the session and the
  // result may be used only while the session lives.
  std::unique_ptr<TScReadOnlySequence> NextMessage() {
    TBytes data;
    // Starts as the other type, so the check for mtText holds only if ReceiveMessage really set
    // it.
    TScWebSocketMessageType type = mtBinary;
    client_.ReceiveMessage(data, type, 10000);
    EXPECT_EQ(type, mtText);
    // With no cuts the whole message becomes a single segment.
    chains_.push_back(std::make_unique<TChain>(std::string(data.begin(), data.end()), std::vector<size_t>{}));
    return chains_.back()->Sequence();
  }

 private:
  TScWebSocketClient& client_;
  std::vector<std::unique_ptr<TChain>> chains_;
};

TEST(SignalROverWebSocket, HandshakeInvocationStreamPingAndClose) {
  TWsServer hub(kHub, {});
  ASSERT_GT(hub.Port(), 0);
  TScWebSocketClient client("ws://127.0.0.1:" + std::to_string(hub.Port()) + "/hub");
  // No OnMessage handler is assigned, so incoming messages wait in the client's queue until
  // NextMessage takes them.
  client.SetEventsCallMode(ecDirectly);
  client.Connect();
  THubSession session(client);
  TScJsonHubProtocol protocol;
  IntfPtr<TIntBinder> binder{new TIntBinder()};

  // The handshake.
  {
    TScPipe pipe;
    // The handshake record is written through a pipe, as the protocol code expects. Flush has to
    // come before TryRead, since it makes the written bytes visible to the reader.
    TScHandshakeProtocol::WriteRequestMessage(TScHandshakeRequestMessage("json", 1), pipe.Writer());
    pipe.Writer()->Flush();
    TScReadResult read;
    ASSERT_TRUE(pipe.Reader()->TryRead(read));
    session.Send(read.Buffer->ToArray());
    // The buffer is given back only after ToArray has copied its bytes. Advancing to its end marks
    // the whole record as consumed.
    pipe.Reader()->AdvanceTo(read.Buffer->End());
    std::unique_ptr<TScReadOnlySequence> answer = session.NextMessage();
    std::unique_ptr<TScHandshakeResponseMessage> response;
    // The hub answers with an empty JSON object, which means the handshake succeeded: parsing
    // yields a response whose error is empty.
    ASSERT_TRUE(TScHandshakeProtocol::TryParseResponseMessage(answer, response));
    EXPECT_EQ(response->Error(), "");
    EXPECT_EQ(hub.ReadUntil("handshake"), "handshake {\"protocol\":\"json\",\"version\":1}");
  }

  // An invocation comes back as a completion with its result.
  session.Send(protocol.GetMessageBytes(
      std::make_unique<TScInvocationMessage>("1", "Add", TVariantArray{Variant(2), Variant(40)}, false, false,
                                             std::vector<AnsiString>{})
          .get()));
  {
    // The hub adds the arguments, 2 + 40, and returns 42 in a record of type 3 with the same
    // invocation id.
    std::unique_ptr<TScReadOnlySequence> records = session.NextMessage();
    std::unique_ptr<TScHubMessage> message;
    ASSERT_TRUE(protocol.TryParseMessage(records, binder.get(), message));
    auto* completion = dynamic_cast<TScCompletionMessage*>(message.get());
    ASSERT_NE(completion, nullptr);
    EXPECT_EQ(completion->InvocationId(), "1");
    ASSERT_TRUE(completion->HasResult());
    EXPECT_EQ(completion->Result().AsInteger(), 42);
  }
  // The space after the comma comes from Python's json.dumps, with which the hub prints the
  // arguments it has parsed. It is not part of what the client sent.
  EXPECT_EQ(hub.ReadUntil("invocation"), "invocation Add [2, 40]");

  // Stream items, their completion, a ping and the hub's close message.
  session.Send(protocol.GetMessageBytes(std::make_unique<TScInvocationMessage>(
                                            "2", "Count", TVariantArray{Variant(3)}, false, false,
                                            std::vector<AnsiString>{})
                                            .get()));
  std::vector<std::string> seen;
  bool closed = false;
  // The hub answers with three WebSocket messages: the items 0, 1 and 2 with their completion in
  // one, then the ping, then the close. The outer loop takes a message at a time and the inner one
  // parses records until none is left.
  while (!closed) {
    std::unique_ptr<TScReadOnlySequence> records = session.NextMessage();
    std::unique_ptr<TScHubMessage> message;
    // TryParseMessage moves the sequence past each record it has read. The pointer is tested as
    // well, because the call receives it by reference and may leave it empty.
    while (records && protocol.TryParseMessage(records, binder.get(), message)) {
      if (auto* item = dynamic_cast<TScStreamItemMessage*>(message.get())) {
        seen.push_back("item " + item->InvocationId() + " " + std::to_string(item->Item().AsInteger()));
      } else if (auto* done = dynamic_cast<TScCompletionMessage*>(message.get())) {
        // The hub ends the stream with a completion that has no result field, so the plain text
        // without " with result" is expected.
        seen.push_back("completion " + done->InvocationId() + (done->HasResult() ? " with result" : ""));
      } else if (dynamic_cast<TScPingMessage*>(message.get()) != nullptr) {
        seen.push_back("ping");
      } else if (auto* close = dynamic_cast<TScCloseMessage*>(message.get())) {
        seen.push_back("close " + close->Error());
        // Only ends the outer loop. Records behind the close in the same message would still be
        // parsed and would show up in the comparison.
        closed = true;
      }
      // Frees the parsed message before the next call fills the pointer again.
      message.reset();
    }
  }
  const std::vector<std::string> expected = {"item 2 0",     "item 2 1", "item 2 2", "completion 2",
                                             "ping", "close hub going down"};
  EXPECT_EQ(seen, expected);

  // The client's own ping and close records, then the end of the session.
  TScPingMessage ping;
  // A ping and a close written by the client are read back by the hub, which logs a line for each
  // type it recognises.
  session.Send(protocol.GetMessageBytes(&ping));
  TScCloseMessage close("");
  session.Send(protocol.GetMessageBytes(&close));
  EXPECT_EQ(hub.ReadUntil("ping"), "ping");
  EXPECT_EQ(hub.ReadUntil("close"), "close");
  client.Close();
  // Code 1000 is the normal closure, so the session ended with a completed close handshake and not
  // with a broken connection.
  EXPECT_EQ(hub.ReadUntil("end"), "end 1000");
  // rfind with position 0 matches only at the start of a line, so this finds the hub's own
  // "malformed" reports and not the word inside a record.
  for (const std::string& l : hub.Lines()) EXPECT_EQ(l.rfind("malformed", 0), std::string::npos) << l;
}

}  // namespace
}  // namespace kestro

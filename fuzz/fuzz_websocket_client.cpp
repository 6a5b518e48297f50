// The WebSocket client's receiving side fed the bytes a server sends after its handshake
// answer: the frame parser and its size limit, the checks of what a server must not send
// (masked, reserved bits, fragmented or long control frames, close codes, UTF-8 text across
// fragments), the answers the client writes (pong, close) and the queue a caller reads
// messages from. The first byte: bit 0 says the server agreed an extension (reserved bits and
// text then pass unchecked), the rest chooses the size of the pieces the transport hands over.
#include "FuzzCommon.h"
#include "MemoryVio.h"
#include "secure/web/CRHttp.h"
#include "secure/web/ScWebSocketClient.h"

namespace kestro {

struct TScWebSocketReplay {
  static void Run(TScWebSocketClient& client, TScSecureConnection* connection, bool extension) {
    if (extension) client.server_extensions_ = "permessage-deflate";
    client.OpenSession(connection);
    // Each round is what one data-arrived notification does.
    for (int i = 0; i < 256; ++i) {
      const TScWebSocketState state = client.State();
      if (state == sClosed || state == sAborted || !client.HasBufferedData()) break;
      client.DoDataReceived(nullptr);
    }
  }
};

}  // namespace kestro

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const bool extension = (data[0] & 1) != 0;
  const size_t piece = 1 + (data[0] >> 1) * 16;
  TScSecureConnectionParameters params;
  auto* connection = new TScSecureConnection();
  connection->InitializeWithVio(params, new fuzz::TMemoryVio(fuzz::TextOf(data + 1, size - 1), piece));
  TScWebSocketClient client;
  client.SetEventsCallMode(ecDirectly);
  fuzz::Attempt([&] {
    TScWebSocketReplay::Run(client, connection, extension);
    TBytes message;
    TScWebSocketMessageType type;
    for (int i = 0; i < 1000; ++i) client.ReceiveMessage(message, type, 0);
  });
}

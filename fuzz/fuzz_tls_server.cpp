// The TLS server's handshake and record layer fed the bytes a client sends, from seeds
// recorded with the library's own client (TlsReplay.h): the ClientHello and its extensions,
// the key exchange, a client certificate and its proof, the Finished message and the records
// that follow.
#include "TlsReplay.h"

using namespace kestro;

void FuzzStarted() {
  fuzz::InstallReplayRandom();
  fuzz::RecordSeedsIfAsked(false);
}

void FuzzOne(const uint8_t* data, size_t size) { fuzz::ReplayOne(data, size, false); }

// The TLS client's handshake and record layer fed the bytes a server sends: the seeds are
// recorded sessions with the library's own server (TlsReplay.h), which replay to the end, so
// mutations reach every message of the handshake, the keyed records, post-handshake messages,
// alerts and the application data.
#include "TlsReplay.h"

using namespace kestro;

void FuzzStarted() {
  fuzz::InstallReplayRandom();
  fuzz::RecordSeedsIfAsked(true);
}

void FuzzOne(const uint8_t* data, size_t size) { fuzz::ReplayOne(data, size, true); }

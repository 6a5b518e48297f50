// HTTP responses: the status line, the headers and a body (plain, chunked, cut short) read
// from a transport that hands the bytes over in pieces whose sizes the input's first byte
// chooses.
#include "FuzzCommon.h"
#include "MemoryVio.h"
#include "secure/web/CRHttp.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t piece = 1 + data[0] * 3;
  TScSecureConnectionParameters params;
  auto* connection = new TScSecureConnection();
  connection->InitializeWithVio(params, new fuzz::TMemoryVio(fuzz::TextOf(data + 1, size - 1), piece));
  TScHttpWebResponse response;
  TScHttpWebResponseHelper::SetSecureConnection(&response, connection);
  fuzz::Attempt([&] {
    response.RetrieveHeaders();
    uint8_t buffer[64];
    for (int i = 0; i < 1000 && response.Read(buffer, 0, sizeof buffer) > 0; ++i) {
    }
    (void)response.ReadAsBytes();
  });
}

// PKCS#12: a PFX read with a password (and without one), every bag taken in.
#include "FuzzCommon.h"
#include "platform/Streams.h"
#include "secure/pki/ScVantorPKCS12.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  for (const char* password : {"secret", ""}) {
    TScPKCS12Processor processor;
    fuzz::Attempt([&] {
      TMemoryStream stream;
      if (size > 0) stream.WriteBuffer(data, static_cast<int64_t>(size));
      processor.ImportFrom(&stream, password);
    });
  }
}

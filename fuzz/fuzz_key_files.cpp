// Key files: every reader of the key formats (PEM and DER, PKCS#1 and #8, the OpenSSH, SSH2,
// PuTTY and MS blob forms) over the same bytes.
#include "FuzzCommon.h"
#include "platform/Streams.h"
#include "secure/pki/ScVantorKeyFormats.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  const TBytes bytes = fuzz::BytesOf(data, size);
  TScKey key;
  fuzz::Attempt([&] {
    TMemoryStream stream;
    if (size > 0) stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    key.ImportFrom(&stream, "secret");
  });
  fuzz::Attempt([&] { keyformats::ImportOpenSSHPrivate(key, bytes, ""); });
  fuzz::Attempt([&] { key.ImportFromSSH2PrivateBlob(bytes); });
  fuzz::Attempt([&] { key.ImportFromSSHPublicBlob(bytes); });
  fuzz::Attempt([&] { key.ImportKeyData(bytes, 3, aaRSA, false); });
  fuzz::Attempt([&] { key.ImportFromPKCS1(aaEC, bytes, false); });
  fuzz::Attempt([&] { key.ImportFromEncryptedPKCS8(bytes, "pw"); });
}

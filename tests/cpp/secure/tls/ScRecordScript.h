// Scripted records for a record layer and its handshake layer: plain records and
// handshake messages built from their bodies, fed into the layer's receive processing, and
// what the layer sent, taken from its output pipe.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScLayers.h"

namespace kestro::sctest {

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline TBytes U16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// A handshake message: type, 24-bit length, body.
inline TBytes Message(uint8_t type, const TBytes& body) {
  return Concat({{type, static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                  static_cast<uint8_t>(body.size())},
                 body});
}

// A plain record of version 3.3.
inline TBytes Record(uint8_t type, const TBytes& body) {
  return Concat({{type, 3, 3}, U16(static_cast<uint32_t>(body.size())), body});
}

class TRecordScript {
 public:
  // Works on the layer from now on, with an empty receive buffer.
  void Attach(TRecordLayer* layer) {
    layer_ = layer;
    message_.ReadOffset = message_.WriteOffset = 0;
  }
  // Appends the bytes to the receive buffer and processes them. After a failure the
  // buffer is emptied (the connection would end there).
  TScSSLStatus Feed(const TBytes& bytes) {
    message_.EnsureSpace(static_cast<int32_t>(bytes.size()));
    std::memcpy(message_.Data.data() + message_.WriteOffset, bytes.data(), bytes.size());
    message_.WriteOffset += static_cast<int32_t>(bytes.size());
    int32_t needed = 0;
    try {
      return layer_->ProcessReceived(message_, data_, needed);
    } catch (...) {
      message_.ReadOffset = message_.WriteOffset = 0;
      throw;
    }
  }
  // What the layer sent since the last call.
  TBytes Sent() {
    TScReadResult result;
    if (!layer_->OutputReader()->TryRead(result) || !result.Buffer) return {};
    TBytes bytes = result.Buffer->ToArray();
    layer_->OutputReader()->AdvanceTo(result.Buffer->End());
    return bytes;
  }
  // Feeds the bytes and expects EScAlertError with the code and the alert, which went out
  // as the last record sent.
  void ExpectAlert(const TBytes& bytes, TScAlertDescription alert, TScErrorCode code) {
    try {
      Feed(bytes);
      ADD_FAILURE() << "no alert " << static_cast<int>(alert);
    } catch (const EScAlertError& e) {
      EXPECT_EQ(e.ErrorCode(), code) << e.Message();
      EXPECT_EQ(e.Alert(), alert);
      const TBytes sent = Sent();
      ASSERT_GE(sent.size(), 7u);
      EXPECT_EQ(testutil::Hex(TBytes(sent.end() - 7, sent.end())),
                testutil::Hex(Record(21, {2, AlertDescriptionCodes[alert]})));
    }
  }

 private:
  TRecordLayer* layer_ = nullptr;
  TRecordMessage message_;
  TReceiveBuffer data_{16384};
};

}  // namespace kestro::sctest

/*
 * Carries the state a handshake keeps from message to message, chiefly the transcript, its hash
 * and the master secret, and offers helpers for wiping and comparing bytes. Messages are appended
 * to the transcript as raw bytes, and GetTranscriptHash hashes them on demand, which feeds the
 * extended form of CalculateMasterSecret. CreateFrom moves the transcript and the secret from one
 * service to another. Verify data that does not match goes through RaiseAlert, so the layer hears
 * of it before the exception leaves.
 */
#include "secure/tls/ScLayersServices.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "crypto/CRBitUtils.h"
#include "platform/Secret.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

int32_t TlsLength(const TBytes& bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseScError(seInvalidInputArgs);
  return static_cast<int32_t>(bytes.size());
}

void WipeBytes(TBytes& bytes) noexcept {
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
  bytes.clear();
}

// Ranges that do not fit give false at once; the content is compared in constant time. b may be
// longer than count, so a caller that needs equal lengths checks them itself, as CheckVerifyData
// does.
bool EqualConstTime(const TBytes& a, int32_t aOffset, const TBytes& b, int32_t count) {
  if (aOffset < 0 || count < 0 || static_cast<int64_t>(aOffset) + count > static_cast<int64_t>(a.size()) ||
      static_cast<size_t>(count) > b.size()) {
    return false;
  }
  return CompareBufConstTime(a.data() + aOffset, b.data(), count) == 0;
}

// --- THandshakeProtocolService ---------------------------------------------------------

THandshakeProtocolService::THandshakeProtocolService(THandshakeLayer* layer, TScSSLConnectionEnd connectionEnd)
    : layer_(layer), connection_end_(connectionEnd) {}

THandshakeProtocolService::~THandshakeProtocolService() { WipeSecrets(); }

std::unique_ptr<THandshakeProtocolService> THandshakeProtocolService::CreateFrom(
    THandshakeProtocolServiceClass serviceClass, THandshakeProtocolService* oldService,
    TScSSLConnectionEnd connectionEnd) {
  if (serviceClass == nullptr || oldService == nullptr) RaiseScError(seInvalidInputArgs);
  std::unique_ptr<THandshakeProtocolService> service = serviceClass->Create(oldService->layer_, connectionEnd);
  if (!service) RaiseScError(seInvalidInputArgs);
  service->transcript_ = std::move(oldService->transcript_);
  service->transcript_length_ = oldService->transcript_length_;
  service->master_secret_ = std::move(oldService->master_secret_);
  // The length has to go to zero along with the moved vector: the old service's destructor calls
  // WipeSecrets, which zeroes transcript_length_ bytes at transcript_.data().
  oldService->transcript_.clear();
  oldService->transcript_length_ = 0;
  oldService->master_secret_.clear();
  return service;
}

void THandshakeProtocolService::WipeSecrets() {
  if (transcript_length_ > 0) SecureZero(transcript_.data(), static_cast<size_t>(transcript_length_));
  transcript_length_ = 0;
  WipeBytes(master_secret_);
}

void THandshakeProtocolService::TruncateTranscript(int32_t length) {
  if (length < 0 || length > transcript_length_) RaiseScError(seInvalidInputArgs);
  SecureZero(transcript_.data() + length, static_cast<size_t>(transcript_length_ - length));
  transcript_length_ = length;
  // The length alone cannot show that the bytes changed: hash at 300, cut to 200, append 100
  // others, and it is 300 again. The -1 matches no length, so the next GetTranscriptHash hashes
  // anew.
  hashed_length_ = -1;
}

void THandshakeProtocolService::SetMasterSecret(const TBytes& bytes) {
  WipeBytes(master_secret_);
  master_secret_ = bytes;
}

void THandshakeProtocolService::RaiseAlert(TScAlertDescription description, TScErrorCode errorCode) {
  if (layer_ != nullptr) layer_->RaiseAlert(description, errorCode);
  RaiseScError(errorCode);
}

void THandshakeProtocolService::WriteVerifyData(THandshakeMessage& message, TBytes verifyData) {
  TWipeBytesOnExit wipe{&verifyData};
  message.WriteBuf(verifyData);
}

// Takes expected by value so that this copy can be wiped on exit. A wrong length is a decoding
// fault, a wrong value a failed verification, and each has its own alert.
void THandshakeProtocolService::CheckVerifyData(const TBytes& data, int32_t offset, int32_t count, TBytes expected) {
  TWipeBytesOnExit wipe{&expected};
  if (count != TlsLength(expected)) RaiseAlert(adDecodeError, seInvalidMessage);
  if (!EqualConstTime(data, offset, expected, count)) RaiseAlert(adDecryptError, seHashVerificationNotCorrespond);
}

TScSSLSessionInfo& THandshakeProtocolService::Session() const {
  if (layer_ == nullptr || layer_->SessionInfo == nullptr) RaiseScError(seInvalidInputArgs);
  return *layer_->SessionInfo;
}

TScSSLCipherAlgorithm THandshakeProtocolService::GetCipherSuite() const { return Session().CipherAlgorithm; }

TScHashAlgorithm THandshakeProtocolService::GetSuiteHash() const {
  return TCipherSuites::GetCipherSuiteDesc(GetCipherSuite()).HashAlgorithm;
}

void THandshakeProtocolService::UpdateHandshakeHash(const THandshakeMessage& message) {
  // The 4 bytes ahead of the body are the handshake header (type and 24-bit length), which TLS
  // includes in the transcript hash.
  const int32_t start = message.BodyOffset() - 4;
  AppendToTranscript(message.Data(), start, message.WriteOffset() - start);
}

void THandshakeProtocolService::AppendToTranscript(const TBytes& data, int32_t offset, int32_t count) {
  if (count == 0) return;
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(data.size())) {
    RaiseScError(seInvalidInputArgs);
  }
  AppendToTranscript(data.data() + offset, count);
}

void THandshakeProtocolService::AppendToTranscript(const uint8_t* data, int32_t count) {
  if (count == 0) return;
  if (count < 0) RaiseScError(seInvalidInputArgs);
  const int64_t needed = static_cast<int64_t>(transcript_length_) + count;
  if (needed > INT32_MAX) RaiseScError(seInvalidInputArgs);
  const int64_t capacity = static_cast<int64_t>(transcript_.size());
  if (needed > capacity) {
    // Grows by half, or straight to what is needed when that is more: at capacity 1000 with 900
    // used, 200 more bytes give 1500, while 2000 more give 2900.
    int64_t grown = capacity == 0 ? InitialTranscriptCapacity : capacity + capacity / 2;
    grown = std::min<int64_t>(std::max(grown, needed), INT32_MAX);
    TBytes bigger(static_cast<size_t>(grown));
    if (transcript_length_ > 0) {
      std::memcpy(bigger.data(), transcript_.data(), static_cast<size_t>(transcript_length_));
      // After the swap the old buffer is freed with bigger, so its handshake bytes are zeroed
      // first.
      SecureZero(transcript_.data(), static_cast<size_t>(transcript_length_));
    }
    transcript_.swap(bigger);
  }
  std::memcpy(transcript_.data() + transcript_length_, data, static_cast<size_t>(count));
  transcript_length_ += count;
}

TBytes THandshakeProtocolService::GetTranscriptHash() {
  if (!hash_algorithm_) hash_algorithm_ = CreateHashAlgorithm();
  if (hashed_length_ != transcript_length_) {
    hash_algorithm_->Initialize();
    hash_algorithm_->HashCore(transcript_.data(), 0, transcript_length_);
    transcript_hash_ = hash_algorithm_->HashFinal();
    hash_algorithm_->Initialize();
    hashed_length_ = transcript_length_;
  }
  return transcript_hash_;
}

void THandshakeProtocolService::CalculateMasterSecret(const TBytes& preMasterSecret) {
  if (layer_ == nullptr) RaiseScError(seInvalidInputArgs);
  // The extended form is seeded with the transcript hash, so the transcript must by now end with
  // the ClientKeyExchange; the plain form uses the hello randoms.
  if (layer_->ExtendedMasterSecret) {
    TBytes hash = GetTranscriptHash();
    ComputeMasterSecret(preMasterSecret, hash, "extended master secret");
  } else {
    ComputeMasterSecret(preMasterSecret, layer_->HelloRandoms, "master secret");
  }
  TScSSLSessionInfo* session = layer_->SessionInfo.get();
  if (session == nullptr) return;
  const TScSecurityOptions* options = layer_->Options;
  const bool ticket = options != nullptr && options->ServerHelloExtensions != nullptr &&
                      options->ServerHelloExtensions->Find<TTLSSessionTicketExtension>() != nullptr;
  // The session is given the secret only when it can be resumed, by ticket or by session ID.
  if (ticket || !session->SessionID.empty()) session->SetMasterSecret(master_secret_);
}

}  // namespace kestro

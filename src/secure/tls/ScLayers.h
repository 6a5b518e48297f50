// The TLS record layer and the base of the handshake layers that run on it.
//
// TRecordLayer frames the bytes of the four content types into records (RFC 5246 section
// 6.2, RFC 8446 section 5), applies and removes their protection and hands each received
// record to its handshake layer, its alert handler or the application-data buffer:
//
//   stream (RC4)    fragment, MAC; encrypted together
//   CBC             [explicit IV under TLS 1.1/1.2], fragment, MAC, padding, padding length
//   GCM, TLS 1.2    explicit 8-byte nonce (AES only), cipher text, 16-byte tag;
//                   additional data: sequence, type, version, plaintext length
//   AEAD, TLS 1.3   cipher text of (fragment, inner content type), 16-byte tag; the outer
//                   type is application_data; additional data: the 5-byte record header
//
// AEAD nonces are the fixed IV XOR the 64-bit sequence number (RFC 8446 section 5.3,
// RFC 7905), except AES-GCM under TLS 1.2 whose explicit nonce counts up from a random
// start (RFC 5288). Finished records go into an output pipe which the secure controller
// drains to the transport; received records are decrypted inside the caller's buffer.
//
// Every bad record sends its alert (always fatal) through the handshake layer and raises
// EScAlertError with the error code. The CBC check computes the MAC over the same amount of
// data and examines the padding bytes in constant time whatever the padding length.
//
// Threads: everything that writes records runs under the send lock, draining the output
// pipe under the flush lock (both re-entrant). Received records are processed on one
// thread without a lock of the record layer's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "crypto/CRHashAlgorithm.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Classes.h"
#include "platform/Interfaces.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScPipe.h"
#include "secure/tls/ScReceiveBuffer.h"
#include "secure/tls/ScSSLExtensions.h"
#include "secure/tls/ScSSLMessages.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {

class IScRandom;
class TRecordLayer;

// A failure that was answered with an alert to the peer: the error code, and the alert.
class EScAlertError : public EScError {
  KESTRO_CLASS(EScAlertError, EScError)
 public:
  EScAlertError(TScErrorCode code, TScAlertDescription alert) : EScError(code), alert_(alert) {}
  TScAlertDescription Alert() const { return alert_; }

 private:
  TScAlertDescription alert_;
};

// =====================================================================================
// Handshake layer base
// =====================================================================================

// What the record layer needs of a handshake layer. The client and server layers derive
// from it; the record layer creates its layer through a THandshakeLayerClass.
class THandshakeLayer : public TObject {
  KESTRO_CLASS(THandshakeLayer, TObject)
 public:
  // A nil record layer or options raise seInvalidInputArgs, a missing random generator
  // "Internal Error". The handshake is in progress from creation on.
  THandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options);
  ~THandshakeLayer() override = default;
  THandshakeLayer(const THandshakeLayer&) = delete;
  THandshakeLayer& operator=(const THandshakeLayer&) = delete;

  // The protocol records are written with now (it may change during the handshake).
  virtual TScSSLProtocol GetProtocol() const { return protocol_; }
  // A client writes its first hello; a server writes nothing.
  virtual void StartHandshake() = 0;
  // Nothing while a handshake is in progress or one is pending; otherwise marks one
  // pending and starts it (TLS 1.3: a KeyUpdate that requests an update).
  virtual void Renegotiate() = 0;
  // close_notify, once.
  virtual void SendCloseNotify() = 0;
  // The handlers of received records. The record's content is
  // message.Content[message.ContentOffset .. + message.ContentLength).
  virtual TScSSLStatus ProcessChangeCipherSpec(TRecordMessage& message) = 0;
  virtual TScSSLStatus ProcessHandshakeData(TRecordMessage& message) = 0;
  virtual TScSSLStatus ProcessAlert(TRecordMessage& message) = 0;
  // The negotiated session; nil before one exists.
  virtual TScSSLSessionInfo* SessionInfo() { return nullptr; }
  // The first certificate the peer sent; nil when none.
  virtual TScCertificate* RemoteCertificate() { return nullptr; }

  // Sends a two-byte alert record (warning for the certificate problems, user_canceled and
  // no_renegotiation, fatal for everything else) and raises EScAlertError with the code.
  // A failure to send does not hide the alert's error.
  [[noreturn]] void SendAlert(TScAlertDescription alert, TScErrorCode code);
  static TScAlertLevel AlertLevelOf(TScAlertDescription alert);

  bool HandshakeInProgress() const { return handshake_in_progress_.load(std::memory_order_acquire); }
  // True resets the record layer's handshake-done event, false sets it.
  void SetHandshakeInProgress(bool value);
  bool RenegotiationPending() const { return renegotiation_pending_.load(std::memory_order_acquire); }
  void SetRenegotiationPending(bool value) { renegotiation_pending_.store(value, std::memory_order_release); }

  TRecordLayer* RecordLayer() const { return record_layer_; }
  TScSecurityOptions* Options() const { return options_; }

 protected:
  TRecordLayer* record_layer_;
  TScSecurityOptions* options_;
  // Starts as the lowest protocol of the options.
  TScSSLProtocol protocol_;

 private:
  std::atomic<bool> handshake_in_progress_{true};
  std::atomic<bool> renegotiation_pending_{false};
};

// The "class" of a handshake layer: its constructor.
using THandshakeLayerClass = std::unique_ptr<THandshakeLayer> (*)(TRecordLayer* recordLayer,
                                                                  TScSecurityOptions* options);
template <class T>
std::unique_ptr<THandshakeLayer> CreateHandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options) {
  return std::make_unique<T>(recordLayer, options);
}

// =====================================================================================
// Record layer
// =====================================================================================

class TRecordLayer : public TObject {
  KESTRO_CLASS(TRecordLayer, TObject)
 public:
  static constexpr int32_t HeaderSize = 5;
  static constexpr int32_t DefaultMaxFragmentLength = 16384;
  static constexpr int64_t RenegotiationSequence = int64_t{1} << 24;
  // Records a peer may still send after a renegotiation was asked for.
  static constexpr int64_t RenegotiationGrace = 20;

  // Raises "Internal Error" without the shared random generator, seInvalidInputArgs
  // without options or class.
  TRecordLayer(TScSecurityOptions* options, THandshakeLayerClass handshakeLayerClass);
  ~TRecordLayer() override;
  TRecordLayer(const TRecordLayer&) = delete;
  TRecordLayer& operator=(const TRecordLayer&) = delete;

  // Back to the unprotected state with a new handshake layer (both sequences 0).
  void Reset();

  // New protection for one direction; the sequence of that direction restarts at 0. A nil
  // cipher raises seInvalidInputArgs; a GCM IV outside 4..12 bytes sends decode_error and
  // raises seInvalidInputArgs. A short AEAD IV is completed with random bytes (write) or
  // zeros (read). A CBC IV of one block is set on the cipher. mac is nil for AEAD suites.
  void SetWriteCipher(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                      std::unique_ptr<THashAlgorithm> mac);
  void SetReadCipher(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                     std::unique_ptr<THashAlgorithm> mac);

  // count bytes as records of the type, each at most MaxFragmentLength of data; count 0
  // writes one empty record.
  void Send(const void* data, int32_t count, TScContentType type);
  // A completed message, header included, as handshake records.
  void SendHandshakeMessage(const THandshakeMessage& message);

  // Processes the complete records of the message from its ReadOffset; application data
  // goes into buffer. needed: the bytes still missing from the next record (0 or less
  // when none). Answers ssMessageIncomplete when no record was complete, else the status
  // of the last record.
  TScSSLStatus ProcessReceived(TRecordMessage& message, TReceiveBuffer& buffer, int32_t& needed);

  void StartHandshake();
  void Renegotiate();
  void Shutdown();

  bool GetHandshaking() const;
  void SetHandshaking(bool value);

  void LockSend() { send_lock_.Enter(); }
  void UnlockSend() { send_lock_.Leave(); }
  void LockFlush() { flush_lock_.Enter(); }
  void UnlockFlush() { flush_lock_.Leave(); }
  TCriticalSection& FlushLock() { return flush_lock_; }

  THandshakeLayer* HandshakeLayer() const { return handshake_layer_.get(); }
  TScPipeReader* OutputReader() const { return output_pipe_->Reader(); }
  TEvent& HandshakeDoneEvent() { return handshake_done_event_; }
  TScSecurityOptions* Options() const { return options_; }

  int32_t MaxExpansion() const { return max_expansion_; }
  int32_t MaxFragmentLength() const { return max_fragment_length_; }
  // 1 .. 16384; anything else raises seInvalidInputArgs.
  void SetMaxFragmentLength(int32_t value);
  int64_t ReadSequence() const { return read_sequence_; }
  int64_t WriteSequence() const { return write_sequence_; }
  // For tests and the key updates that continue a sequence.
  void SetReadSequence(int64_t value) { read_sequence_ = value; }
  void SetWriteSequence(int64_t value) { write_sequence_ = value; }

  // Adds 1 to bytes 4 .. end of nonce read as a big-endian counter (the carry stops at
  // byte 4); arrays of 4 bytes or fewer are left alone.
  static void IncrementNonce(TBytes& nonce);
  // The 8-byte big-endian form.
  static void SequenceToBytes(int64_t sequence, uint8_t* out);

 private:
  void CreateHandshakeLayer();
  void FreeProtection();
  // The nonce, additional-data buffer and compressor of new protection: a short AEAD IV
  // completed with random bytes (write) or zeros (read).
  IntfPtr<IScCompression> PrepareProtection(TSymmetricAlgorithm& cipher, const TBytes& iv, bool write, TBytes& nonce,
                                            TBytes& aad);
  // One record of count bytes (count <= MaxFragmentLength).
  void WriteRecord(const uint8_t* data, int32_t count);
  // The explicit part of the next record, written to out; answers its length.
  int32_t PrepareWriteNonce(uint8_t* out);
  void DecryptRecord(TRecordMessage& message);
  // The length of the record at the message's ReadOffset (0 without a whole header) and
  // the bytes still missing from it.
  int32_t CheckNextRecord(const TRecordMessage& message, int32_t& needed);
  void StartRenegotiationIfDue(int64_t sequence);
  bool IsAesGcm(TSymmetricAlgorithm* cipher) const;

  TScSecurityOptions* options_;
  IScRandom* random_;
  std::unique_ptr<TScPipe> output_pipe_;
  std::unique_ptr<TSymmetricAlgorithm> write_cipher_;
  std::unique_ptr<TSymmetricAlgorithm> read_cipher_;
  TBytes write_nonce_;
  TBytes read_nonce_;
  TBytes write_aad_;
  TBytes read_aad_;
  TBytes read_mac_value_;
  std::unique_ptr<THashAlgorithm> write_mac_;
  std::unique_ptr<THashAlgorithm> read_mac_;
  IntfPtr<IScCompression> write_compressor_;
  IntfPtr<IScCompression> read_decompressor_;
  // Decompressed record data.
  TBytes decompressed_;
  THandshakeLayerClass handshake_layer_class_;
  TRecordMessageInfo record_info_;
  TCriticalSection send_lock_;
  TCriticalSection flush_lock_;
  TEvent handshake_done_event_{true, false};
  std::unique_ptr<THandshakeLayer> handshake_layer_;
  int32_t max_expansion_ = 2048;
  int32_t max_fragment_length_ = DefaultMaxFragmentLength;
  int64_t read_sequence_ = 0;
  int64_t write_sequence_ = 0;
};

// =====================================================================================
// Secure controller
// =====================================================================================

class TSecureController;

// The transport: write count bytes of buffer from offset; read at most count bytes into
// buffer from offset and answer how many (0 or less: the transport is closed). data is the
// installer's pointer.
using TScTransportWrite = void (*)(void* data, const uint8_t* buffer, int32_t offset, int32_t count);
using TScTransportRead = int32_t (*)(void* data, uint8_t* buffer, int32_t offset, int32_t count);
using TScControllerClose = void (*)(void* data, TSecureController* controller);

// One TLS connection over a byte transport it does not own, known only through the two
// callbacks. One thread may read while others write; the first failure of the
// connection is kept and raised once by the next call, after which every call reports
// "Connection is closed".
class TSecureController : public TObject {
  KESTRO_CLASS(TSecureController, TObject)
 public:
  static constexpr int32_t ReceiveBlockSize = 16384;
  // The most a handshake read asks the transport for.
  static constexpr int32_t HandshakeReadSize = 0x9000;

  TSecureController(TScSecurityOptions* options, THandshakeLayerClass handshakeLayerClass);
  // Unless KeepConnectionOnDestroy, disconnects (OnClose is called once).
  ~TSecureController() override;
  TSecureController(const TSecureController&) = delete;
  TSecureController& operator=(const TSecureController&) = delete;

  void SetOnWrite(TScTransportWrite callback, void* data) {
    on_write_ = callback;
    write_data_ = data;
  }
  void SetOnRead(TScTransportRead callback, void* data) {
    on_read_ = callback;
    read_data_ = data;
  }
  void SetOnClose(TScControllerClose callback, void* data) {
    std::lock_guard<TCriticalSection> guard(lock_);
    on_close_ = callback;
    close_data_ = data;
  }

  // Checks the set-up; a client always runs the handshake, a server unless a background
  // receiver drives it (AsyncReceive).
  virtual void Connect();
  // A new handshake layer, then Connect.
  void Restart();
  // Up to count decrypted bytes; 0 after the peer closed the connection.
  int32_t Read(void* buffer, int32_t offset, int32_t count);
  // All count bytes as application data; answers count.
  int32_t Write(const void* buffer, int32_t offset, int32_t count);
  bool WaitForData(int32_t count, uint32_t timeoutMs);
  void Renegotiate();
  void Shutdown();
  void Disconnect();
  // Closes the connection once, keeping a copy of the exception (nil: none) for the next
  // call; wakes waiting writers and readers and calls OnClose.
  void CloseWithError(const Exception* exception);
  // The kept failure (not cleared); nil when none.
  const Exception* GetLastException();
  int64_t GetAvailable() { return receive_buffer_.DataLength(); }
  TScSSLSessionInfo* GetSessionInfo() { return record_layer_->HandshakeLayer()->SessionInfo(); }
  TScCertificate* GetRemoteCertificate() { return record_layer_->HandshakeLayer()->RemoteCertificate(); }
  void SetOnDataReceived(TScReceiveEvent callback) { receive_buffer_.SetOnReceive(callback); }

  bool Closed() const { return closed_.load(std::memory_order_acquire); }
  TRecordLayer& RecordLayer() { return *record_layer_; }
  TReceiveBuffer& ReceiveBuffer() { return receive_buffer_; }
  // The received bytes not yet processed, from ReadOffset to WriteOffset.
  TRecordMessage& RecordBuffer() { return receive_message_; }
  TScSecurityOptions* Options() const { return options_; }
  // Processes received records and sends what the handshake answers (the background
  // receiver's step).
  TScSSLStatus ProcessAndFlush();
  // Moves the finished records to the transport; a transport failure closes the
  // connection and is kept.
  void Flush();

 private:
  void RaisePendingException();
  // The pending failure, else "Connection is closed" when closed.
  void CheckOpen();
  void DoHandshake();
  void ReadFromTransport(int32_t needed);
  TScSSLStatus ProcessLoop();

  std::atomic<bool> closed_{false};
  TCriticalSection lock_;
  std::unique_ptr<Exception> pending_exception_;
  TScSecurityOptions* options_;
  TRecordMessage receive_message_;
  std::unique_ptr<TRecordLayer> record_layer_;
  TReceiveBuffer receive_buffer_{ReceiveBlockSize};
  TScTransportWrite on_write_ = nullptr;
  void* write_data_ = nullptr;
  TScTransportRead on_read_ = nullptr;
  void* read_data_ = nullptr;
  TScControllerClose on_close_ = nullptr;
  void* close_data_ = nullptr;
};

}  // namespace kestro

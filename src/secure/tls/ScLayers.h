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
#include "secure/tls/ScLayersServices.h"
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

class TCipherSuite;
class THandshakeProtocolService;
class TScCertificate;
class TScCertificateList;
class TScCustomECPoint;
class TScKey;

// The handshake of one connection: the base of the client and server handshake layers.
//
// The record layer hands it every received handshake, change_cipher_spec and alert record.
// It reassembles handshake messages (a message may span records; several may share one),
// checks where a message may stand in its record, dispatches each message to the side's
// state machine (ProcessMessage, then ContinueHandshake after the message joined the
// transcript), owns the protocol service of the current version and replaces it while the
// version is open, moves cipher states into the record layer at ChangeCipherSpec and
// KeyUpdate, answers close_notify and turns a received fatal alert into an error. Every
// violation goes through RaiseAlert, which sends the alert before it raises.
//
// The fields are the handshake's state, shared by the two sides and their protocol
// services; they are used on the thread that processes records, inside the record
// layer's send lock. Handshaking and KeyUpdatePending are also read by writers.
class THandshakeLayer : public TObject {
  KESTRO_CLASS(THandshakeLayer, TObject)
 public:
  // The largest handshake message that is buffered; a longer one is answered with
  // decode_error.
  static constexpr int32_t MaxMessageLength = 262144;
  static constexpr int32_t InitialFragmentBufferLength = 32768;
  static constexpr int32_t MaxTicketLifetime = 604800;

  // A nil record layer or options raise seInvalidInputArgs, a missing random generator
  // "Internal Error". The first protocol service is the one of the lowest enabled protocol.
  THandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options);
  // ClearSecrets, then frees what it owns.
  ~THandshakeLayer() override;
  THandshakeLayer(const THandshakeLayer&) = delete;
  THandshakeLayer& operator=(const THandshakeLayer&) = delete;

  // ---- the side's operations ----
  // Clears ChangeCipherSpecSent and Resumed; runs at the end of construction.
  virtual void ResetState();
  // Zero-fills HelloRandoms and frees PendingCipherSuite; the sides add their secrets.
  virtual void ClearSecrets();
  // A client sends its hello; a server waits for one.
  virtual void StartHandshake() = 0;
  // A new handshake on an established connection.
  virtual void Renegotiate() = 0;

  // ---- the record layer's entry points (virtual for scripted layers in tests) ----
  // Reassembles and dispatches the messages of a handshake record; answers ssOK.
  virtual TScSSLStatus ProcessHandshakeRecord(TRecordMessage& record);
  // Switches the read cipher (TLS 1.3: ignores the compatibility record); answers
  // ssMessageIncomplete.
  virtual TScSSLStatus ProcessChangeCipherSpec(TRecordMessage& record);
  // ssShuttedDown after close_notify, else ssOK; a fatal alert raises seFailureAlert.
  virtual TScSSLStatus ProcessAlert(TRecordMessage& record);
  // close_notify, once.
  virtual void SendCloseNotify();
  // Sends the alert (warning for the certificate problems, user_canceled and
  // no_renegotiation, fatal otherwise) and raises EScAlertError with the code. A failure
  // to send does not hide the alert's error.
  [[noreturn]] virtual void RaiseAlert(TScAlertDescription description, TScErrorCode errorCode);
  static TScAlertLevel AlertLevelOf(TScAlertDescription description);
  // More than 2^24 records under the current keys: a KeyUpdate (TLS 1.3) or a
  // renegotiation, unless a handshake or a refresh is under way.
  void RefreshKeys();

  // ---- shared steps ----
  // Stores the value; true resets and false sets the record layer's handshake-done event.
  void SetHandshaking(bool value);
  // Installs the service of the protocol while the version is open; a fixed version
  // accepts only itself, and a protocol the options do not enable is refused
  // (protocol_version).
  void SwitchProtocol(TScSSLProtocol protocol);
  // Frees the old service and installs the new one; the session takes its protocol.
  void SetProtocolService(std::unique_ptr<THandshakeProtocolService> service);
  TScSSLProtocol GetProtocol() const;
  // New cipher states of the session's suite into the record layer.
  void ChangeCipher(TScCipherPart part);
  void SendChangeCipherSpec();
  void SendCertificate(TScCertificateList* certificates);
  void SendCertificateVerify(TScCertificate* certificate);
  void SendFinished();
  void ProcessCertificate(THandshakeMessage& message);
  void ProcessCertificateVerify(THandshakeMessage& message);
  void SendKeyUpdate(TScKeyUpdateRequest request);
  void ProcessKeyUpdate(THandshakeMessage& message);
  // TLS 1.3 with a post_handshake_auth extension in the client's list.
  bool IsPostHandshakeAuthAllowed() const;
  TScCertificate* GetLocalCertificate() const;
  // The last host name of the client's server_name extension; empty when none.
  AnsiString GetServerName() const;
  // The chain check of the received certificates (leaf first).
  TScCertificateStatusSet VerifyRemoteCertificate(TScCertificateList& certificates);
  // The service wipes the transcript and the master secret.
  void ClearProtocolSecrets();
  // The current Unix time, 4 bytes big-endian.
  static TBytes MakeRandomTime();
  // The service class of a protocol.
  static THandshakeProtocolServiceClass ProtocolServiceClassOf(TScSSLProtocol protocol);
  // OutMessage completed, added to the transcript (unless told not to) and sent.
  void SendOutMessage(bool addToTranscript = true);

  // ---- state ----
  std::unique_ptr<TCipherSuite> PendingCipherSuite;
  TCriticalSection StateLock;
  TBytes FragmentBuffer;
  int32_t FragmentCount = 0;
  bool ChangeCipherSpecSent = false;
  std::atomic<bool> Handshaking{true};
  IScRandom* Random = nullptr;
  std::unique_ptr<THandshakeProtocolService> ProtocolService;
  TScSecurityOptions* Options = nullptr;
  TRecordLayer* RecordLayer = nullptr;
  std::unique_ptr<THandshakeMessage> OutMessage;
  TScHandshakeType State = htNothing;
  // The client random (bytes 0-31), then the server random (32-63).
  TBytes HelloRandoms = TBytes(64);
  std::unique_ptr<TScSSLSessionInfo> SessionInfo;
  // This side's chain, leaf first.
  std::unique_ptr<TScCertificateList> LocalCertificates;
  // The peer's leaf certificate.
  std::unique_ptr<TScCertificate> RemoteCertificate;
  bool ProtocolFixed = false;
  bool FinishedSent = false;
  bool Resumed = false;
  bool ExtendedMasterSecret = false;
  bool KeyUpdateRequested = false;
  std::atomic<bool> KeyUpdatePending{false};

 protected:
  // Checks the state for the message and parses it.
  virtual void ProcessMessage(THandshakeMessage& message) = 0;
  // After the message was processed and added to the transcript: the next flight.
  virtual void ContinueHandshake(TScHandshakeType messageType) = 0;

 private:
  // The complete message whose header starts at offset, ending before end; nil when
  // incomplete.
  std::unique_ptr<THandshakeMessage> ExtractMessage(TBytes& data, int32_t offset, int32_t end);
  void WriteAlert(uint8_t level, uint8_t description);
  // The error of a certificate status that fails the handshake.
  static TScErrorCode CertificateStatusError(TScCertificateStatus status);
};

// How the keys of a cipher suite are agreed: anonymous Diffie-Hellman, RSA key transport,
// DHE, ECDHE, or the TLS 1.3 key shares (None for caNone).
enum class TScKeyExchangeKind : uint8_t { None, Anonymous, RSA, DHE, ECDHE, Tls13 };
TScKeyExchangeKind KeyExchangeOf(TScSSLCipherAlgorithm suite);
// The shared secret of an EC key agreement of the own key pair with the peer's point: the
// X coordinate of the product, of the field's length (x25519: the 32 bytes).
TBytes ECSharedSecret(TScKey& key, const TScCustomECPoint& peer);
// Whether every byte is zero, in time that does not depend on where one is not.
bool IsAllZero(const TBytes& bytes);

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
  // Closes the connection and returns once it is closed, OnClose done, also when another
  // thread began the close (it waits for that thread), except on the thread that is
  // closing (OnClose may disconnect again) and on a background receiver (see
  // TReceiverScope).
  void Disconnect();
  // Closes the connection once, keeping a copy of the exception (nil: none) for the next
  // call; wakes waiting writers and readers and calls OnClose. When closed already, or
  // while another thread closes it, returns at once.
  void CloseWithError(const Exception* exception);
  // The kept failure (not cleared); nil when none.
  const Exception* GetLastException();
  int64_t GetAvailable() { return receive_buffer_.DataLength(); }
  TScSSLSessionInfo* GetSessionInfo() { return record_layer_->HandshakeLayer()->SessionInfo.get(); }
  TScCertificate* GetRemoteCertificate() { return record_layer_->HandshakeLayer()->RemoteCertificate.get(); }
  // The receive buffer's notice of newly arrived application data.
  void SetOnDataReceived(TScReceiveEvent callback) { receive_buffer_.SetOnReceive(callback); }
  TScReceiveEvent GetOnDataReceived() { return receive_buffer_.GetOnReceive(); }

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

 protected:
  // Marks the calling thread, for the scope, as the background receiver of a controller.
  // A close begun on another thread closes the transport, which stops that receiver and
  // waits for it; so a Disconnect on the receiver (from a data notification) returns at
  // once instead of waiting for that close.
  class TReceiverScope {
   public:
    explicit TReceiverScope(const TSecureController* controller);
    ~TReceiverScope();
    TReceiverScope(const TReceiverScope&) = delete;
    TReceiverScope& operator=(const TReceiverScope&) = delete;

   private:
    const TSecureController* outer_;
  };

 private:
  void RaisePendingException();
  // The pending failure, else "Connection is closed" when closed.
  void CheckOpen();
  void DoHandshake();
  void ReadFromTransport(int32_t needed);
  TScSSLStatus ProcessLoop();

  std::atomic<bool> closed_{false};
  TCriticalSection lock_;
  // The thread that closed the connection (set under lock_ with closed_), and the close's
  // end: OnClose returned and waiting readers were woken.
  TThreadID closing_thread_{};
  TEvent close_done_{true, false};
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

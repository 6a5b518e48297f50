// The secure controller: one TLS connection over the two transport callbacks.
#include <algorithm>
#include <mutex>
#include <utility>

#include "net/CRVioChannel.h"
#include "platform/Scope.h"
#include "secure/tls/ScLayers.h"

namespace kestro {

TSecureController::TSecureController(TScSecurityOptions* options, THandshakeLayerClass handshakeLayerClass)
    : options_(options), record_layer_(std::make_unique<TRecordLayer>(options, handshakeLayerClass)) {}

TSecureController::~TSecureController() {
  if (!options_->KeepConnectionOnDestroy) {
    try {
      // Also waits for a close that is running on another thread, so that its callback and cleanup
      // finish before the members go.
      Disconnect();
    } catch (...) {
      // Nothing can be reported from here.
    }
  }
}

void TSecureController::Connect() {
  if (on_write_ == nullptr || on_read_ == nullptr) RaiseScError(seInvalidInputArgs);
  if (options_->Protocols == 0) RaiseScError(seNormalConnectionIsNotSupported);
  if (options_->CipherAlgorithms.empty()) RaiseScError(seInvalidCipherAlgorithm);
  const bool server = options_->ConnectionEnd == ceServer;
  if (server && !options_->OnCertificateRequest) RaiseScError(seServerCertificateNotSpecified);
  // A client shakes hands before Connect returns, and so does a server without AsyncReceive; with
  // it, the server returns without a handshake.
  if (!server || !options_->AsyncReceive) DoHandshake();
}

void TSecureController::Restart() {
  record_layer_->Reset();
  Connect();
}

void TSecureController::DoHandshake() {
  // The client speaks first, so its hello is sent before the loop waits for input; a server goes
  // straight to reading.
  if (options_->ConnectionEnd == ceClient) {
    record_layer_->StartHandshake();
    Flush();
  }
  while (record_layer_->GetHandshaking()) {
    ReadFromTransport(0);
    ProcessAndFlush();
  }
}

// Moves the exception out under the lock, so it is raised once and by one thread, and raises it
// with the lock released.
void TSecureController::RaisePendingException() {
  std::unique_ptr<Exception> pending;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    pending = std::move(pending_exception_);
  }
  if (pending) RaiseException(pending.get());
}

void TSecureController::CheckOpen() {
  // The stored cause comes first; seConnectionClosed is left for a close without a cause, or one
  // whose cause was already raised.
  RaisePendingException();
  if (Closed()) RaiseScError(seConnectionClosed);
}

const Exception* TSecureController::GetLastException() {
  std::lock_guard<TCriticalSection> guard(lock_);
  return pending_exception_.get();
}

void TSecureController::ReadFromTransport(int32_t needed) {
  TRecordMessage& m = receive_message_;
  // Below 1, any input will do: unread bytes satisfy the call, else one read takes what the
  // transport gives, up to HandshakeReadSize. From 1 up, exactly that many further bytes are added
  // to those already held: for needed = 5 the callback may give 2 and then 3.
  if (needed < 1) {
    if (m.WriteOffset > m.ReadOffset) return;
    CheckOpen();
    m.EnsureSpace(HandshakeReadSize);
    const int32_t n = on_read_(read_data_, m.Data.data(), m.WriteOffset, HandshakeReadSize);
    if (n <= 0) RaiseScError(seConnectionClosed);
    if (n > HandshakeReadSize) RaiseScError(seInvalidInputArgs);
    m.WriteOffset += n;
    return;
  }
  m.EnsureSpace(needed);
  int32_t got = 0;
  while (got < needed) {
    CheckOpen();
    const int32_t n = on_read_(read_data_, m.Data.data(), m.WriteOffset, needed - got);
    if (n <= 0) RaiseScError(seConnectionClosed);
    if (n > needed - got) RaiseScError(seInvalidInputArgs);
    m.WriteOffset += n;
    got += n;
  }
}

TScSSLStatus TSecureController::ProcessLoop() {
  int32_t needed = 0;
  TScSSLStatus status = record_layer_->ProcessReceived(receive_message_, receive_buffer_, needed);
  // ProcessReceived sets needed: while it is above zero, that many more bytes must be fetched
  // before the received data is processed again.
  while (needed > 0) {
    ReadFromTransport(needed);
    status = record_layer_->ProcessReceived(receive_message_, receive_buffer_, needed);
  }
  return status;
}

TScSSLStatus TSecureController::ProcessAndFlush() {
  TScSSLStatus status;
  try {
    status = ProcessLoop();
  } catch (...) {
    // The alert that a bad record produced still goes out.
    if (!Closed()) Flush();
    throw;
  }
  if (!Closed()) Flush();
  return status;
}

void TSecureController::Flush() {
  // The lock is held across the read of the pipe and the writes, so that two threads cannot send
  // their records interleaved or out of order.
  std::lock_guard<TCriticalSection> guard(record_layer_->FlushLock());
  TScPipeReader* reader = record_layer_->OutputReader();
  TScReadResult result;
  if (!reader->TryRead(result) || !result.Buffer) return;
  try {
    if (on_write_ == nullptr) RaiseScError(seConnectionClosed);
    TScSequencePosition position = result.Buffer->Start();
    TScMemoryRef window;
    while (result.Buffer->TryGet(position, window)) {
      if (window.Length > 0) on_write_(write_data_, window.Data, window.Offset, window.Length);
    }
  } catch (const Exception& e) {
    // The unsent bytes are dropped and the exception is stored by CloseWithError, not thrown.
    // Write and Renegotiate therefore call RaisePendingException right after Flush.
    reader->AdvanceTo(result.Buffer->End());
    CloseWithError(&e);
    return;
  }
  reader->AdvanceTo(result.Buffer->End());
}

int32_t TSecureController::Write(const void* buffer, int32_t offset, int32_t count) {
  CheckOpen();
  if (count < 0 || offset < 0 || (count > 0 && buffer == nullptr)) RaiseScError(seInvalidInputArgs);
  if (record_layer_->GetHandshaking()) {
    // A negative Timeout becomes 0 rather than wrapping to a huge unsigned wait.
    const auto timeout = static_cast<uint32_t>(std::max<int32_t>(options_->Timeout, 0));
    if (record_layer_->HandshakeDoneEvent().WaitFor(timeout) != wrSignaled || Closed())
      RaiseScError(seTimeoutSession);
  }
  // Nothing to send: no record (an empty one is a record a peer may refuse).
  if (count == 0) return 0;
  record_layer_->Send(static_cast<const uint8_t*>(buffer) + (buffer != nullptr ? offset : 0), count,
                      TScContentType::ctApplicationData);
  Flush();
  RaisePendingException();
  return count;
}

int32_t TSecureController::Read(void* buffer, int32_t offset, int32_t count) {
  if (options_->AsyncRead) {
    RaisePendingException();
    const auto timeout = static_cast<uint32_t>(std::max<int32_t>(options_->Timeout, 0));
    TScErrorCode reason = seSuccess;
    // Only a timeout throws here; after any other failed wait the buffer is still read, and a
    // stored exception is raised after that.
    if (!receive_buffer_.WaitForData(1, timeout, reason) && reason == seConnectionTimeout) {
      throw SocketException::CreateFmt("The reading timed out after %d milliseconds", {options_->Timeout}, 503);
    }
    const int32_t n = receive_buffer_.Read(buffer, offset, count);
    RaisePendingException();
    return n;
  }
  int32_t n = receive_buffer_.Read(buffer, offset, count);
  // A record need not carry application data, a handshake message or an alert for instance, so
  // reading goes on until some arrives.
  while (n == 0) {
    ReadFromTransport(TRecordLayer::HeaderSize);
    const TScSSLStatus status = ProcessAndFlush();
    n = receive_buffer_.Read(buffer, offset, count);
    // Checked after the buffer was read, so data that came ahead of the shutdown is still
    // returned; otherwise the result is 0.
    if (status == ssShuttedDown) {
      CloseWithError(nullptr);
      break;
    }
  }
  return n;
}

bool TSecureController::WaitForData(int32_t count, uint32_t timeoutMs) {
  return receive_buffer_.WaitForData(count, timeoutMs);
}

void TSecureController::Renegotiate() {
  if (Closed() || record_layer_->GetHandshaking()) RaiseScError(seInvalidOperation);
  record_layer_->Renegotiate();
  Flush();
  RaisePendingException();
}

void TSecureController::Shutdown() {
  RaisePendingException();
  if (Closed()) return;
  if (record_layer_->GetHandshaking()) RaiseScError(seInvalidOperation);
  record_layer_->Shutdown();
  Flush();
}

namespace {
// The controller whose background receiver the calling thread is running, if any.
thread_local const TSecureController* receivingController = nullptr;
}  // namespace

// Keeps the previous value for the destructor to restore, so that scopes can nest on one thread.
TSecureController::TReceiverScope::TReceiverScope(const TSecureController* controller)
    : outer_(std::exchange(receivingController, controller)) {}

TSecureController::TReceiverScope::~TReceiverScope() { receivingController = outer_; }

void TSecureController::Disconnect() {
  // Returns at once when another thread has begun the close; the wait at the end then covers that
  // thread's OnClose and cleanup.
  CloseWithError(nullptr);
  bool wait;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    // OnClose ran when the connection closed; it is not called a second time.
    on_close_ = nullptr;
    close_data_ = nullptr;
    // The closing thread itself (OnClose disconnecting again) cannot wait for its own
    // close, nor can the receiver that the closing thread is stopping.
    wait = !SameThreadID(closing_thread_, CurrentThreadID()) && receivingController != this;
  }
  // Waits without the lock, which the closing thread needs if its OnClose calls Disconnect.
  if (wait) close_done_.WaitFor(INFINITE);
}

void TSecureController::CloseWithError(const Exception* exception) {
  if (Closed()) return;
  TScControllerClose onClose = nullptr;
  void* closeData = nullptr;
  {
    std::lock_guard<TCriticalSection> guard(lock_);
    // Tested again under the lock: of two threads that both passed the first test, one sets
    // closed_ and the other leaves here.
    if (Closed()) return;
    closed_.store(true, std::memory_order_release);
    closing_thread_ = CurrentThreadID();
    pending_exception_ = CloneException(exception);
    onClose = std::exchange(on_close_, nullptr);
    closeData = std::exchange(close_data_, nullptr);
  }
  // A Disconnect on another thread returns only when this close is done.
  ScopeExit done([this] { close_done_.SetEvent(); });
  if (onClose != nullptr) {
    try {
      onClose(closeData, this);
    } catch (...) {
      // The connection is closed whatever the callback does.
    }
  }
  record_layer_->SetHandshaking(false);
  receive_buffer_.Close();
}

}  // namespace kestro

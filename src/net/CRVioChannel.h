// The transport's byte channel, its background receive thread, the custom I/O
// handler component and the channel that forwards to such a handler.
//
// TCRVio          an abstract connection to a peer: open, read (through a 32768-byte read
//                 buffer for small reads), write (retrying while the transport takes
//                 nothing), wait for data, close (once, with a one-shot notification), and
//                 an optional thread that waits for incoming data and calls back.
// TCRIOHandler    a component an application supplies to carry the bytes itself; it
//                 identifies an open connection by a handle object of its own.
// TCRVioHandler   the channel over a TCRIOHandler.
// SocketException the error of channels and transports, with the transport's code.
//
// Transports report failures of TryConnect, ReadNoWait and WriteNoWait through
// LastErrorText and LastErrorCode instead of raising.
//
// Destruction. A C++ destructor cannot reach the overrides of a derived class, so the
// destructor of TCRVio alone would close the channel without the transport's Shutdown and
// CloseHandle, while the receive thread may still be inside the transport's WaitForData.
// Every class that overrides Close, Shutdown, CloseHandle, WaitForData, ReadNoWait or
// WriteNoWait therefore calls CloseForDestroy() first in its destructor; the first call
// closes (swallowing errors) and frees the receive thread, later calls do nothing.
//
// Threads. Close may be called from any thread, also from the receive callback, and runs
// its closing step once. BeginReceive, EndReceive and SetAsyncReceive belong to the user
// of the channel or to the receive callback; Read and Write to one thread at a time. A
// channel must not be destroyed from inside its own receive callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>

#include "net/CRVioOptions.h"
#include "platform/Components.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

// "Input/Output error": a receive armed twice, ended without being armed, or asked of a
// channel that cannot receive in the background.
inline constexpr char SIOError[] = "Input/Output error";

class SocketException : public Exception {
  KESTRO_CLASS(SocketException, Exception)
 public:
  explicit SocketException(AnsiString message, int32_t errorCode = 0)
      : Exception(std::move(message)), error_code_(errorCode) {}
  // The message Format(format, args); raises Format's EConvertError for bad arguments.
  static SocketException CreateFmt(std::string_view format, std::initializer_list<TVarRec> args,
                                   int32_t errorCode);

  int32_t ErrorCode() const { return error_code_; }

 private:
  int32_t error_code_;
};

class TCRVio;

// The completion routine of a background receive; the result object is always none here.
using TCRAsyncCallback = TMethod<void(TObject* AsyncResult)>;

// The base of the channel's background threads: the armed receive and its lock.
//
// ThreadLock is held while the thread calls Callback; Disarm takes it too, so once Disarm
// has returned a disarmed callback is not called again (Disarm from inside the callback
// itself returns at once: the lock is re-entrant). The armed fields themselves are kept
// under a small inner lock that is never held while anything else is called, so that
// arming and testing may happen under the channel's Lock.
class TAsyncThread : public TThread {
  KESTRO_CLASS(TAsyncThread, TThread)
 public:
  // The stack of every channel thread.
  static constexpr size_t ThreadStackSize = 4194304;

  // Terminate request, WorkEvent signalled, then waits for the thread.
  ~TAsyncThread() override;

  // Stores the receive and signals WorkEvent.
  void Arm(TCRVio* vio, const TCRAsyncCallback& callback, TBytes* buffer, int32_t offset, int32_t count);
  // Resets WorkEvent and clears Callback under ThreadLock.
  void Disarm();
  // A callback is set.
  bool Armed();

  TCRVio* Vio();
  TBytes* Buffer();
  int32_t Offset();
  int32_t Count();

  // Manual-reset; signalled while a receive is armed.
  TEvent& WorkEvent() { return work_event_; }
  TCriticalSection& ThreadLock() { return thread_lock_; }

 protected:
  TAsyncThread(TCRVio* vio, const TCRAsyncCallback& callback, TBytes* buffer, int32_t offset, int32_t count);
  // Stops the thread and waits for it (not from the thread itself); called by the
  // destructor of every class that adds to Execute.
  void StopAndWait() noexcept;
  TCRAsyncCallback GetCallback();
  void ClearCallback();

 private:
  TCriticalSection thread_lock_;
  TEvent work_event_{true, false};
  std::mutex fields_lock_;
  TCRVio* vio_;
  TCRAsyncCallback callback_;
  TBytes* buffer_;
  int32_t offset_;
  int32_t count_;
};

// The thread that waits for data on a channel and calls the armed callback while data is
// waiting. When it ends, for whatever reason, it closes the channel and signals the
// channel's IdleEvent.
class TAsyncReceiveThread : public TAsyncThread {
  KESTRO_CLASS(TAsyncReceiveThread, TAsyncThread)
 public:
  // Creates the thread armed with the receive, stores it into field before it starts
  // (field is left none when it cannot be started) and starts it with a stack of
  // 4194304 bytes.
  static TAsyncReceiveThread* Create(TAsyncReceiveThread*& field, TCRVio* vio, const TCRAsyncCallback& callback,
                                     TBytes* buffer, int32_t offset, int32_t count);
  ~TAsyncReceiveThread() override;

 protected:
  void Execute() override;

 private:
  TAsyncReceiveThread(TAsyncReceiveThread*& field, TCRVio* vio, const TCRAsyncCallback& callback, TBytes* buffer,
                      int32_t offset, int32_t count);
};

class TCRVio : public TObject {
  KESTRO_CLASS(TCRVio, TObject)
 public:
  static constexpr int32_t ReadBufferSize = 32768;
  // Reads of this many bytes or more that find the read buffer empty go straight into the
  // caller's buffer.
  static constexpr int32_t DirectReadSize = 2048;
  // A write gives up at this many calls in a row that send nothing, pausing between them.
  static constexpr int32_t WriteAttempts = 3;
  static constexpr uint32_t WriteRetryPauseMs = 10;

  TCRVio();
  ~TCRVio() override;
  TCRVio(const TCRVio&) = delete;
  TCRVio& operator=(const TCRVio&) = delete;

  // Time-outs: GetTimeout is GetReceiveTimeout; SetTimeout sets the receive and the
  // connection time-out. The base keeps none (0) and ignores the setters.
  virtual int32_t GetTimeout();
  virtual void SetTimeout(int32_t value);
  virtual int32_t GetConnectionTimeout();
  virtual void SetConnectionTimeout(int32_t value);
  virtual int32_t GetSendTimeout();
  virtual void SetSendTimeout(int32_t value);
  virtual int32_t GetReceiveTimeout();
  virtual void SetReceiveTimeout(int32_t value);

  // Not Closed.
  virtual bool GetConnected();
  // Transports shut the sending side down / release their handle; nothing here. A
  // transport's CloseHandle may run while other threads (the receive thread among them)
  // are inside WaitForData, ReadNoWait or WriteNoWait: it ends those calls and releases
  // the handle only once they have returned.
  virtual void Shutdown();
  virtual void CloseHandle();
  // WaitForData(0).
  virtual bool DataAvailable();
  // Clears Closed, ReadCount and ReadPos, sizes ReadBuffer to 32768 bytes and answers
  // False; transports override it to open the connection and keep this step.
  virtual bool TryConnect();
  virtual void Connect() = 0;
  // Runs the closing step once (Shutdown, CloseHandle, stopping the receive thread), then
  // the close notification under Lock; an error of the notification is swallowed, one of
  // the closing step propagates after the notification. When the channel is closed
  // already, only the receive thread is stopped. The receive thread is never waited for
  // from itself.
  virtual void Close();
  // One receive of at most count bytes into buffer + offset; the bytes received (less than
  // 1 when nothing came).
  virtual int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) = 0;
  // One send; the bytes sent.
  virtual int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) = 0;
  // Up to count bytes: first what the read buffer holds; then, with less than 2048 bytes
  // still wanted, one refill of the read buffer (when it brings nothing while
  // LastErrorCode is not 0, the bytes so far are the result); then receives straight into
  // buffer until the count is reached or a receive brings nothing. May be short.
  virtual int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  // WriteNoWait until everything is sent. After a call that sends nothing the write ends
  // when LastErrorCode is not 0, else pauses 10 ms and tries again, giving up at the third
  // such call in a row; a call that sends something starts the count again. The bytes sent.
  virtual int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  // Timeout in milliseconds, negative for no limit. Transports supply it: here Exception
  // "The TCRVio.WaitForData function must be overriden".
  virtual bool WaitForData(int32_t timeout);
  // Arms a background receive of count bytes into buffer from offset (the thread is made
  // on first use) that calls callback when data is waiting; the callback is expected to
  // call EndReceive. buffer must live until then. "Input/Output error" when a receive is
  // armed already; ArgumentException ("Offset" or "Count") for a range outside the buffer.
  // asyncResult becomes none; state is not used.
  virtual void BeginReceive(TObject*& asyncResult, TBytes& buffer, int32_t offset, int32_t count, TObject* state,
                            const TCRAsyncCallback& callback);
  // Disarms the receive and reads into the armed buffer with one ReadNoWait (0 when not
  // connected). When that brings nothing the thread is asked to terminate, and
  // SocketException (LastErrorText, LastErrorCode) is raised when there is an error text
  // and the channel is not Closed. "Input/Output error" when no receive is armed.
  virtual int32_t EndReceive(TObject* asyncResult);

  // Stores or clears the close notification under Lock; Close calls it once with the
  // channel, then clears it.
  void SetOnClose(const TNotifyEvent& value);
  // The close notification now stored (none when cleared or called).
  TNotifyEvent GetOnClose();
  // Data-arrival notification: on arms (or makes) the receive thread with a callback that
  // calls OnAsyncReceive with the channel, without a buffer; off disarms the thread.
  void SetAsyncReceive(bool value);
  bool AsyncReceive();
  void SetOnAsyncReceive(const TNotifyEvent& value);
  // Asks the receive thread to terminate and wakes it; does not wait.
  void StopAsyncReceive();
  // Waits without limit until IdleEvent is signalled (a receive thread has ended).
  void WaitForAsyncEnd();

  bool Closed() const { return closed_.load(std::memory_order_acquire); }
  // The last failure of a channel call: the text a failing call leaves and its system error
  // code. The receiving thread and the caller's may fail at once, so both are set and read
  // under their own lock.
  AnsiString LastErrorText() const;
  int32_t LastErrorCode() const { return last_error_code_.load(std::memory_order_acquire); }
  const TBytes& ReadBuffer() const { return read_buffer_; }
  int32_t ReadCount() const { return read_count_; }
  int32_t ReadPos() const { return read_pos_; }
  // Re-entrant; guards OnClose, AsyncThread and the closing step.
  TCriticalSection& Lock() { return lock_; }
  // Manual-reset, created not signalled; reset while a receive thread runs and signalled
  // when it ends.
  TEvent& IdleEvent() { return idle_event_; }
  // The receive thread, or none.
  TAsyncReceiveThread* AsyncThread();

 protected:
  // See the top of this file.
  void CloseForDestroy() noexcept;
  // The pause between write attempts.
  virtual void RetrySleep(uint32_t ms);

  void SetLastError(std::string_view text, int32_t code);
  // Each keeps the other half.
  void SetLastErrorText(std::string_view text);
  void SetLastErrorCode(int32_t code) { last_error_code_.store(code, std::memory_order_release); }
  void ClearLastError() { SetLastError({}, 0); }
  // SocketException with the last error's text and code.
  [[noreturn]] void RaiseLastError() const;

  TBytes read_buffer_;
  int32_t read_count_ = 0;
  int32_t read_pos_ = 0;

 private:
  friend class TAsyncReceiveThread;

  mutable std::mutex last_error_lock_;
  AnsiString last_error_text_;
  std::atomic<int32_t> last_error_code_{0};

  // Copies what the read buffer holds (up to count) to buffer + offset.
  int32_t TakeFromReadBuffer(uint8_t* buffer, int32_t offset, int32_t count);
  // Takes the receive thread out of AsyncThread, unless the calling thread is that
  // thread, and stops, waits for and frees it.
  void StopAsyncThread();
  void AsyncReceiveCallback(TObject* asyncResult);

  std::atomic<bool> closed_{false};
  bool destroyed_ = false;
  TNotifyEvent on_close_;
  TAsyncReceiveThread* async_thread_ = nullptr;
  bool async_receive_ = false;
  TNotifyEvent on_async_receive_;
  TEvent idle_event_{true, false};
  TCriticalSection lock_;
};

// A custom I/O handler: carries the bytes of the channels made over it. Connect opens a
// connection and answers a handle object that the channel owns; the other operations are
// given that handle. The base answers nothing: Connect is abstract and the rest raise
// "The TCRIOHandler.<name> function must be overriden" (or "procedure").
class TCRIOHandler : public TComponent {
  KESTRO_CLASS(TCRIOHandler, TComponent)
 public:
  explicit TCRIOHandler(TComponent* owner = nullptr);
  ~TCRIOHandler() override;

  virtual void Renegotiate(TObject* handle);
  virtual std::unique_ptr<TObject> Connect(const AnsiString& server, int32_t port, THttpOptions* httpOptions,
                                           TProxyOptions* proxyOptions, TSSLOptions* sslOptions,
                                           TSSHOptions* sshOptions, TIPVersion ipVersion) = 0;
  virtual void Disconnect(TObject* handle);
  virtual int32_t ReadNoWait(TObject* handle, uint8_t* buffer, int32_t offset, int32_t count);
  virtual int32_t Read(TObject* handle, uint8_t* buffer, int32_t offset, int32_t count);
  virtual int32_t Write(TObject* handle, const uint8_t* buffer, int32_t offset, int32_t count);
  virtual bool WaitForData(TObject* handle, int32_t timeout);
  virtual int32_t GetTimeout(TObject* handle);
  virtual void SetTimeout(TObject* handle, int32_t value);

  // The connections that use the handler (not owned); changed through TCRIOHandlerUtils.
  TList& Clients() { return clients_; }
  // Taken by TCRIOHandlerUtils around every change of Clients.
  TCriticalSection& ClientsLock() { return clients_lock_; }

 private:
  TList clients_;
  TCriticalSection clients_lock_;
};

class TCRIOHandlerUtils {
 public:
  // Appends the connection to the handler's Clients.
  static void RegisterClient(TCRIOHandler* handler, TObject* client);
  // Removes its first occurrence.
  static void UnregisterClient(TCRIOHandler* handler, TObject* client);
};

// A channel that forwards to a TCRIOHandler. Its Close only disconnects the handle: it
// sets no Closed flag and sends no notification. It cannot receive in the background.
class TCRVioHandler : public TCRVio {
  KESTRO_CLASS(TCRVioHandler, TCRVio)
 public:
  // The handler must be given (assertion); each given option object is copied into the
  // channel's own one with Assign.
  TCRVioHandler(const AnsiString& hostname, int32_t port, TCRIOHandler* ioHandler, const THttpOptions* httpOptions,
                const TProxyOptions* proxyOptions, const TSSLOptions* sslOptions, const TSSHOptions* sshOptions,
                TIPVersion ipVersion);
  ~TCRVioHandler() override;

  // The base TryConnect step, then a new handle from the handler's Connect (the old one
  // is freed first); a stored Timeout above 0 is given to the handler.
  void Connect() override;
  // The handler's Disconnect with the handle, when there is one.
  void Close() override;
  // Forwarded with the handle; without one they answer 0 or False.
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override;
  bool WaitForData(int32_t timeout) override;
  // The handler's time-out for the handle; without one the stored Timeout.
  int32_t GetTimeout() override;
  void SetTimeout(int32_t value) override;
  int32_t GetReceiveTimeout() override;
  void SetReceiveTimeout(int32_t value) override;
  // "Input/Output error" (asyncResult becomes none first).
  void BeginReceive(TObject*& asyncResult, TBytes& buffer, int32_t offset, int32_t count, TObject* state,
                    const TCRAsyncCallback& callback) override;
  int32_t EndReceive(TObject* asyncResult) override;
  // The handler's Renegotiate with the handle, when there is one.
  void Renegotiate();

  TCRIOHandler* IOHandler() const { return io_handler_; }
  TObject* Handle() const { return handle_.get(); }
  const AnsiString& Hostname() const { return hostname_; }
  int32_t Port() const { return port_; }
  TIPVersion IPVersion() const { return ip_version_; }
  THttpOptions& HttpOptions() { return http_options_; }
  TProxyOptions& ProxyOptions() { return proxy_options_; }
  TSSLOptions& SSLOptions() { return ssl_options_; }
  TSSHOptions& SSHOptions() { return ssh_options_; }

 private:
  TCRIOHandler* io_handler_;
  std::unique_ptr<TObject> handle_;
  AnsiString hostname_;
  int32_t port_;
  int32_t timeout_ = 0;
  TIPVersion ip_version_;
  THttpOptions http_options_;
  TProxyOptions proxy_options_;
  TSSLOptions ssl_options_;
  TSSHOptions ssh_options_;
};

}  // namespace kestro

// Secure connections: a byte channel with TLS that can be switched on and off.
//
// TCustomSecureConnection owns the security options and, from the first Handshake, a
// secure controller that runs the record layer and the handshake layer of the options'
// end over the channel. With IsSecure off every read and write goes straight to the
// channel. The controller reaches the channel through three callbacks bound to this
// connection: TransportWrite, TransportRead and TransportClose.
//
//   TSecureSocket      the channel is a TCRVio transport (TCP, or the HTTP tunnel)
//   TSecureConnection  the caller moves the bytes itself through OnSendDataToTarget and
//                      OnReceiveDataFromSource
//
// In TLS mode every failure of the controller in Write, Read and Handshake is kept as
// LastException (a copy) and propagates; GetLastException answers the last failure also
// when it came on another thread (background receiving).
//
// Time-outs: Timeout is in seconds, 0 for none; the options hold it in milliseconds,
// 2147483647 standing for no limit.
#pragma once

#include <cstdint>
#include <memory>

#include "core/CLRClasses.h"
#include "net/CRVioChannel.h"
#include "net/CRVioOptions.h"
#include "platform/Methods.h"
#include "platform/Types.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScSSLExtensions.h"

namespace kestro {

class TCRVioTcp;
class TSecureSocketController;

// The data events of a TSecureConnection: send count bytes of buffer from offset to the
// peer; receive at most count bytes into buffer from offset and answer how many (0 or less:
// the peer is gone).
using TScSendDataToTargetEvent = TMethod<void(TObject* Sender, const uint8_t* buffer, int32_t offset, int32_t count)>;
using TScReceiveDataFromSourceEvent =
    TMethod<int32_t(TObject* Sender, uint8_t* buffer, int32_t offset, int32_t count)>;

// The handshake layer class of a server connection; none until the server handshake
// layer's unit fills it, and a server connection raises seInvalidInputArgs meanwhile.
THandshakeLayerClass& ServerHandshakeLayerClass();
// The same for a client connection.
THandshakeLayerClass& ClientHandshakeLayerClass();

class TCustomSecureConnection : public TObject {
  KESTRO_CLASS(TCustomSecureConnection, TObject)
 public:
  // The largest time-out in milliseconds, which stands for none.
  static constexpr int32_t NoTimeout = 2147483647;

  TCustomSecureConnection();
  // Frees the controller (which closes it).
  ~TCustomSecureConnection() override;
  TCustomSecureConnection(const TCustomSecureConnection&) = delete;
  TCustomSecureConnection& operator=(const TCustomSecureConnection&) = delete;

  // Nothing when equal to Timeout; else Timeout := seconds, and the options' time-out the
  // milliseconds (NoTimeout for 0 or for more than it holds).
  virtual void SetTimeout(int32_t seconds);
  // A controller restarts (a new handshake on the same channel); else a new controller of
  // the options' end is bound to the channel and connects (a client runs the handshake).
  // A failure is kept, frees the controller and propagates.
  virtual void Handshake();
  // The data-waiting notification; with a controller it is called by its receive buffer.
  virtual void SetOnAsyncReceive(const TNotifyEvent& value);
  virtual TNotifyEvent GetOnClose() = 0;
  virtual void SetOnClose(const TNotifyEvent& value) = 0;
  // Decrypted bytes waiting (TLS), 0 without a controller.
  virtual int32_t GetAvailable();
  virtual bool GetConnected() = 0;
  virtual bool DataAvailable();
  // Opens the channel (token: cancelling it closes the channel and ends in
  // OperationCanceledException "Operation canceled"); with IsSecure, Handshake follows.
  virtual void Connect(TScCancellationToken* token) = 0;
  // Decrypted data within the time (milliseconds); False without a controller.
  virtual bool WaitForData(int32_t timeout);
  // The TLS closure; failures are swallowed.
  virtual void Shutdown();
  virtual void Close() = 0;
  // The kept failure, else a copy of the controller's; nil when none.
  virtual const Exception* GetLastException();

  // TLS: SocketException "Socket error" while not connected or before the handshake, else
  // the controller's write. Plain: straight to the channel. Answers count.
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  // TLS: the controller's read (0 without a controller). Plain: one read of the channel.
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  // Reads until count bytes came, a read brought nothing or the options' time-out passed.
  int32_t ReadFull(uint8_t* buffer, int32_t offset, int32_t count);
  // seConnectionNotSecure without a connected controller.
  void Renegotiate();
  TScSSLSessionInfo* GetSessionInfo();
  bool GetIsSecure() const { return is_secure_; }
  // Switching on while connected runs Handshake at once; unconnected, Connect runs it.
  void SetIsSecure(bool value);
  void AssignSecurityOptions(const TScSecurityOptions& options);
  TScSecurityOptions* SecurityOptions() { return security_options_.get(); }
  int32_t Timeout() const { return timeout_; }
  TSecureController* Controller() const { return controller_.get(); }

 protected:
  virtual std::unique_ptr<TSecureController> CreateController(THandshakeLayerClass handshakeLayerClass) = 0;
  virtual void TransportWrite(const uint8_t* buffer, int32_t offset, int32_t count) = 0;
  virtual void TransportClose() = 0;
  virtual int32_t TransportRead(uint8_t* buffer, int32_t offset, int32_t count) = 0;

  // Keeps a copy of the exception as LastException.
  void KeepException(const Exception& e);
  void FreeLastException() { last_exception_.reset(); }
  void FreeController() { controller_.reset(); }

  std::unique_ptr<TScSecurityOptions> security_options_;
  std::unique_ptr<Exception> last_exception_;
  bool is_secure_ = false;
  int32_t timeout_ = 0;
  TNotifyEvent on_async_receive_;
  std::unique_ptr<TSecureController> controller_;

 private:
  // The controller's callbacks.
  static void DoTransportWrite(void* data, const uint8_t* buffer, int32_t offset, int32_t count);
  static int32_t DoTransportRead(void* data, uint8_t* buffer, int32_t offset, int32_t count);
  static void DoTransportClose(void* data, TSecureController* controller);
  // The receive buffer's notification, passed on to OnAsyncReceive.
  void DoDataReceived(TReceiveBuffer* sender);
  TScReceiveEvent DataReceivedEvent();
};

// A new HTTP tunnel transport to host:port through the relay the options name. The tunnel
// lives above this layer: the web layer hands its constructor in at start-up.
using TScHttpTunnelFactory = TCRVio* (*)(const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                                         const AnsiString& host, int32_t port, TIPVersion ipVersion);
void SetHttpTunnelFactory(TScHttpTunnelFactory factory);

class TSecureSocket : public TCustomSecureConnection {
  KESTRO_CLASS(TSecureSocket, TCustomSecureConnection)
 public:
  // A new transport to host:port, not connected yet; asyncRead sets both background flags
  // of the options. Enabled HTTP options ask for the HTTP tunnel transport (seInvalidInputArgs
  // when no tunnel was handed in).
  TSecureSocket(THttpOptions* httpOptions, TProxyOptions* proxyOptions, const AnsiString& userAgent,
                const AnsiString& host, int32_t port, TIPVersion ipVersion, bool asyncRead);
  // Over a transport, owned or not; a nil one raises seInvalidInputArgs.
  TSecureSocket(TCRVio* vio, bool ownsVio);
  // Close; then frees the controller, and an owned transport.
  ~TSecureSocket() override;

  // The base step, then the transport's time-out and send time-out (seconds as given).
  void SetTimeout(int32_t seconds) override;
  // The transport's own background receiving off; the host connected to becomes the
  // options' CertificateHostName when that is empty; then the base step.
  void Handshake() override;
  // Without a controller the transport's data notification (receiving on while assigned).
  void SetOnAsyncReceive(const TNotifyEvent& value) override;
  TNotifyEvent GetOnClose() override;
  void SetOnClose(const TNotifyEvent& value) override;
  int32_t GetAvailable() override;
  bool GetConnected() override;
  bool DataAvailable() override;
  void Connect(TScCancellationToken* token) override;
  bool WaitForData(int32_t timeout) override;
  // Plain: the TCP socket is shut down both ways. Failures are swallowed.
  void Shutdown() override;
  void Close() override;
  // Plain: the transport's error, as a SocketException.
  const Exception* GetLastException() override;

  // A non-empty address on a TCP transport: binds it.
  void Bind(const AnsiString& address);
  void SetSocketOption(int32_t level, int32_t option, int32_t value);
  // Of a TCP transport; empty or 0 for another.
  AnsiString GetLocalIP();
  int32_t GetLocalPort();
  AnsiString GetRemoteIP();
  int32_t GetRemotePort();

  TCRVio* Vio() const { return vio_; }
  bool OwnsVio() const { return owns_vio_; }

 protected:
  std::unique_ptr<TSecureController> CreateController(THandshakeLayerClass handshakeLayerClass) override;
  // All count bytes; a write of nothing raises the transport's error (SocketException), or
  // seCannotWriteSocketData without one.
  void TransportWrite(const uint8_t* buffer, int32_t offset, int32_t count) override;
  void TransportClose() override;
  // One read without waiting for more; a failure raises the transport's error.
  int32_t TransportRead(uint8_t* buffer, int32_t offset, int32_t count) override;

 private:
  TCRVioTcp* Tcp() const;
  void CancelConnect();

  TCRVio* vio_ = nullptr;
  bool owns_vio_ = false;
  // The host the socket was made for (empty over a given transport).
  AnsiString host_;
  // The host name Handshake put into the options (replaced at the next one).
  AnsiString host_name_set_;
};

class TSecureConnection : public TCustomSecureConnection {
  KESTRO_CLASS(TSecureConnection, TCustomSecureConnection)
 public:
  TSecureConnection() = default;
  // Close, then the base destructor.
  ~TSecureConnection() override;

  // Both data events must be set (seEventHandlerNotDefined naming the missing one, the
  // send event first), then the base step.
  void Handshake() override;
  TNotifyEvent GetOnClose() override { return OnClose; }
  void SetOnClose(const TNotifyEvent& value) override { OnClose = value; }
  bool GetConnected() override { return Connected; }
  void Connect(TScCancellationToken* token) override;
  void Close() override;

  TNotifyEvent OnClose;
  TScSendDataToTargetEvent OnSendDataToTarget;
  TScReceiveDataFromSourceEvent OnReceiveDataFromSource;
  bool Connected = false;

 protected:
  std::unique_ptr<TSecureController> CreateController(THandshakeLayerClass handshakeLayerClass) override;
  void TransportWrite(const uint8_t* buffer, int32_t offset, int32_t count) override;
  // Detaches the controller's close callback, then OnClose.
  void TransportClose() override;
  int32_t TransportRead(uint8_t* buffer, int32_t offset, int32_t count) override;
};

}  // namespace kestro

// The custom I/O handler, its client list and the channel that forwards to it.
#include "core/CRConsts.h"
#include "net/CRVioChannel.h"
#include "platform/Format.h"

namespace kestro {

namespace {

// [[noreturn]] lets the int32_t and bool methods below end in this call without a return
// statement. The argument fills the message, so the text passed must be the class and method name
// that the caller should see.
[[noreturn]] void RaiseFunctionNotOverriden(const char* where) {
  throw Exception(Format(SFunctionNotOverriden, {where}));
}

[[noreturn]] void RaiseProcedureNotOverriden(const char* where) {
  throw Exception(Format(SProcedureNotOverriden, {where}));
}

}  // namespace

// =====================================================================================
// TCRIOHandler
// =====================================================================================

TCRIOHandler::TCRIOHandler(TComponent* owner) : TComponent(owner) {}

TCRIOHandler::~TCRIOHandler() = default;

void TCRIOHandler::Renegotiate(TObject*) { RaiseProcedureNotOverriden("TCRIOHandler.Renegotiate"); }

void TCRIOHandler::Disconnect(TObject*) { RaiseProcedureNotOverriden("TCRIOHandler.Disconnect"); }

int32_t TCRIOHandler::ReadNoWait(TObject*, uint8_t*, int32_t, int32_t) {
  RaiseFunctionNotOverriden("TCRIOHandler.ReadNoWait");
}

int32_t TCRIOHandler::Read(TObject*, uint8_t*, int32_t, int32_t) { RaiseFunctionNotOverriden("TCRIOHandler.Read"); }

int32_t TCRIOHandler::Write(TObject*, const uint8_t*, int32_t, int32_t) {
  RaiseFunctionNotOverriden("TCRIOHandler.Write");
}

bool TCRIOHandler::WaitForData(TObject*, int32_t) { RaiseFunctionNotOverriden("TCRIOHandler.WaitForData"); }

int32_t TCRIOHandler::GetTimeout(TObject*) { RaiseFunctionNotOverriden("TCRIOHandler.GetTimeout"); }

void TCRIOHandler::SetTimeout(TObject*, int32_t) { RaiseProcedureNotOverriden("TCRIOHandler.SetTimeout"); }

// =====================================================================================
// TCRIOHandlerUtils
// =====================================================================================

void TCRIOHandlerUtils::RegisterClient(TCRIOHandler* handler, TObject* client) {
  // The lock covers this one change only. Code that walks Clients must hold ClientsLock itself for
  // the whole walk.
  TLock lock(handler->ClientsLock());
  handler->Clients().Add(client);
}

void TCRIOHandlerUtils::UnregisterClient(TCRIOHandler* handler, TObject* client) {
  TLock lock(handler->ClientsLock());
  // Removes one entry per call, so a connection registered twice needs two calls to leave the
  // list.
  handler->Clients().Remove(client);
}

// =====================================================================================
// TCRVioHandler
// =====================================================================================

TCRVioHandler::TCRVioHandler(const AnsiString& hostname, int32_t port, TCRIOHandler* ioHandler,
                             const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                             const TSSLOptions* sslOptions, const TSSHOptions* sshOptions, TIPVersion ipVersion)
    : io_handler_(ioHandler), hostname_(hostname), port_(port), ip_version_(ipVersion) {
  KESTRO_ASSERT(ioHandler != nullptr, "CRVio");
  // A null option object leaves the channel's own one as it was constructed. Connect later passes
  // these own objects, not the caller's.
  if (httpOptions != nullptr) http_options_.Assign(httpOptions);
  if (proxyOptions != nullptr) proxy_options_.Assign(proxyOptions);
  if (sslOptions != nullptr) ssl_options_.Assign(sslOptions);
  if (sshOptions != nullptr) ssh_options_.Assign(sshOptions);
}

TCRVioHandler::~TCRVioHandler() {
  // Disconnects through this class's Close while the handle and the options still exist.
  CloseForDestroy();
}

void TCRVioHandler::Connect() {
  // Called for its side effects, with the False result ignored: it clears Closed and drops bytes
  // still buffered from an earlier connection, which Read would otherwise deliver as new data.
  TCRVio::TryConnect();
  // Emptied before the handler is asked, so if its Connect raises, the channel has no handle and
  // reads and writes answer 0.
  handle_.reset();
  handle_ = io_handler_->Connect(hostname_, port_, &http_options_, &proxy_options_, &ssl_options_, &ssh_options_,
                                 ip_version_);
  // Hands over a time-out set before there was a handle: SetTimeout(5000) and then Connect passes
  // 5000 here. With 0 or less the handler keeps its own setting.
  if (timeout_ > 0) io_handler_->SetTimeout(handle_.get(), timeout_);
}

void TCRVioHandler::Close() {
  // The handle object stays in place until the next Connect or destruction, so a further Close
  // calls Disconnect again with the same handle.
  if (handle_ != nullptr) io_handler_->Disconnect(handle_.get());
}

int32_t TCRVioHandler::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  if (handle_ == nullptr) return 0;
  return io_handler_->ReadNoWait(handle_.get(), buffer, offset, count);
}

int32_t TCRVioHandler::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (handle_ == nullptr) return 0;
  // TCRIOHandler has no no-wait write, so this goes to the same Write as the method below.
  return io_handler_->Write(handle_.get(), buffer, offset, count);
}

int32_t TCRVioHandler::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  if (handle_ == nullptr) return 0;
  // The base supplies the read buffering and fetches through ReadNoWait above, so the handler's
  // own Read is not used. A 100-byte read on an empty buffer refills it and leaves the surplus for
  // the next call.
  return TCRVio::Read(buffer, offset, count);
}

int32_t TCRVioHandler::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (handle_ == nullptr) return 0;
  // Bypasses the base's retry loop: a short count from the handler is returned as it is.
  return io_handler_->Write(handle_.get(), buffer, offset, count);
}

bool TCRVioHandler::WaitForData(int32_t timeout) {
  if (handle_ == nullptr) return false;
  return io_handler_->WaitForData(handle_.get(), timeout);
}

int32_t TCRVioHandler::GetTimeout() {
  if (handle_ == nullptr) return timeout_;
  return io_handler_->GetTimeout(handle_.get());
}

void TCRVioHandler::SetTimeout(int32_t value) {
  // A value set while a handle exists goes to the handler alone and leaves timeout_ unchanged.
  if (handle_ == nullptr)
    timeout_ = value;
  else
    io_handler_->SetTimeout(handle_.get(), value);
}

// The base defines GetTimeout through GetReceiveTimeout; here the direction is reversed. This
// relies on the GetTimeout override above, without which the two would call each other endlessly.
int32_t TCRVioHandler::GetReceiveTimeout() { return GetTimeout(); }

void TCRVioHandler::SetReceiveTimeout(int32_t value) { SetTimeout(value); }

void TCRVioHandler::BeginReceive(TObject*& asyncResult, TBytes&, int32_t, int32_t, TObject*,
                                 const TCRAsyncCallback&) {
  asyncResult = nullptr;
  throw Exception(SIOError);
}

int32_t TCRVioHandler::EndReceive(TObject*) { throw Exception(SIOError); }

void TCRVioHandler::Renegotiate() {
  if (handle_ != nullptr) io_handler_->Renegotiate(handle_.get());
}

}  // namespace kestro

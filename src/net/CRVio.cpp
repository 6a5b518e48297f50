// The byte channel, its receive thread and SocketException.
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "core/CLRClasses.h"
#include "core/CRConsts.h"
#include "net/CRVioChannel.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

[[noreturn]] void RaiseFunctionNotOverriden(const char* where) {
  throw Exception(Format(SFunctionNotOverriden, {where}));
}

// A receive range must lie inside its buffer.
void CheckReceiveRange(const TBytes* buffer, int32_t offset, int32_t count) {
  const int64_t size = buffer != nullptr ? static_cast<int64_t>(buffer->size()) : 0;
  if (offset < 0 || offset > size) throw ArgumentException("Offset");
  if (count < 0 || static_cast<int64_t>(offset) + count > size) throw ArgumentException("Count");
}

}  // namespace

// =====================================================================================
// SocketException
// =====================================================================================

SocketException SocketException::CreateFmt(std::string_view format, std::initializer_list<TVarRec> args,
                                           int32_t errorCode) {
  return SocketException(Format(format, args), errorCode);
}

// =====================================================================================
// TAsyncThread
// =====================================================================================

TAsyncThread::TAsyncThread(TCRVio* vio, const TCRAsyncCallback& callback, TBytes* buffer, int32_t offset,
                           int32_t count)
    : TThread(false, ThreadStackSize), vio_(vio), callback_(nullptr), buffer_(nullptr), offset_(0), count_(0) {
  Arm(vio, callback, buffer, offset, count);
}

TAsyncThread::~TAsyncThread() { StopAndWait(); }

void TAsyncThread::StopAndWait() noexcept {
  Terminate();
  work_event_.SetEvent();
  // A thread cannot wait for itself; its object is then released by TThread.
  if (Started() && !SameThreadID(ThreadID(), CurrentThreadID())) WaitFor();
}

void TAsyncThread::Arm(TCRVio* vio, const TCRAsyncCallback& callback, TBytes* buffer, int32_t offset,
                       int32_t count) {
  {
    std::lock_guard<std::mutex> guard(fields_lock_);
    vio_ = vio;
    callback_ = callback;
    buffer_ = buffer;
    offset_ = offset;
    count_ = count;
  }
  work_event_.SetEvent();
}

void TAsyncThread::Disarm() {
  TLock lock(thread_lock_);
  work_event_.ResetEvent();
  ClearCallback();
}

bool TAsyncThread::Armed() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  return callback_.Assigned();
}

TCRVio* TAsyncThread::Vio() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  return vio_;
}

TBytes* TAsyncThread::Buffer() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  return buffer_;
}

int32_t TAsyncThread::Offset() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  return offset_;
}

int32_t TAsyncThread::Count() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  return count_;
}

TCRAsyncCallback TAsyncThread::GetCallback() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  return callback_;
}

void TAsyncThread::ClearCallback() {
  std::lock_guard<std::mutex> guard(fields_lock_);
  callback_.Clear();
}

// =====================================================================================
// TAsyncReceiveThread
// =====================================================================================

TAsyncReceiveThread::TAsyncReceiveThread(TAsyncReceiveThread*& field, TCRVio* vio, const TCRAsyncCallback& callback,
                                         TBytes* buffer, int32_t offset, int32_t count)
    : TAsyncThread(vio, callback, buffer, offset, count) {
  field = this;
}

TAsyncReceiveThread* TAsyncReceiveThread::Create(TAsyncReceiveThread*& field, TCRVio* vio,
                                                 const TCRAsyncCallback& callback, TBytes* buffer, int32_t offset,
                                                 int32_t count) {
  TAsyncReceiveThread* thread = new TAsyncReceiveThread(field, vio, callback, buffer, offset, count);
  ScopeFail onFailure([&] {
    if (field == thread) field = nullptr;
    delete thread;
  });
  thread->AfterConstruction();
  return thread;
}

TAsyncReceiveThread::~TAsyncReceiveThread() { StopAndWait(); }

void TAsyncReceiveThread::Execute() {
  TCRVio* vio = Vio();
  vio->idle_event_.ResetEvent();
  std::exception_ptr failure;
  try {
    while (!Terminated() && !vio->Closed()) {
      WorkEvent().WaitFor(INFINITE);
      if (Terminated() || vio->Closed()) break;
      if (vio->WaitForData(-1) && !Terminated()) {
        TLock lock(ThreadLock());
        TCRAsyncCallback callback = GetCallback();
        if (callback) callback(nullptr);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // However the loop ended: the channel is closed and the end is signalled; a failure is
  // kept as the thread's fatal exception.
  try {
    vio->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  vio->idle_event_.SetEvent();
  ClearCallback();
  if (failure) std::rethrow_exception(failure);
}

// =====================================================================================
// TCRVio
// =====================================================================================

TCRVio::TCRVio() = default;

TCRVio::~TCRVio() { CloseForDestroy(); }

AnsiString TCRVio::LastErrorText() const {
  std::lock_guard<std::mutex> guard(last_error_lock_);
  return last_error_text_;
}

void TCRVio::SetLastError(std::string_view text, int32_t code) {
  std::lock_guard<std::mutex> guard(last_error_lock_);
  last_error_text_ = text;
  last_error_code_.store(code, std::memory_order_release);
}

void TCRVio::SetLastErrorText(std::string_view text) {
  std::lock_guard<std::mutex> guard(last_error_lock_);
  last_error_text_ = text;
}

void TCRVio::RaiseLastError() const {
  std::lock_guard<std::mutex> guard(last_error_lock_);
  throw SocketException(last_error_text_, last_error_code_.load(std::memory_order_acquire));
}

void TCRVio::CloseForDestroy() noexcept {
  if (destroyed_) return;
  destroyed_ = true;
  try {
    Close();
  } catch (...) {
    // Quietly: the channel is going away, closed or not.
  }
  TAsyncReceiveThread* thread;
  {
    TLock lock(lock_);
    thread = std::exchange(async_thread_, nullptr);
  }
  delete thread;
}

int32_t TCRVio::GetTimeout() { return GetReceiveTimeout(); }

void TCRVio::SetTimeout(int32_t value) {
  SetReceiveTimeout(value);
  SetConnectionTimeout(value);
}

int32_t TCRVio::GetConnectionTimeout() { return 0; }
void TCRVio::SetConnectionTimeout(int32_t) {}
int32_t TCRVio::GetSendTimeout() { return 0; }
void TCRVio::SetSendTimeout(int32_t) {}
int32_t TCRVio::GetReceiveTimeout() { return 0; }
void TCRVio::SetReceiveTimeout(int32_t) {}

bool TCRVio::GetConnected() { return !Closed(); }
void TCRVio::Shutdown() {}
void TCRVio::CloseHandle() {}
bool TCRVio::DataAvailable() { return WaitForData(0); }

bool TCRVio::TryConnect() {
  closed_.store(false, std::memory_order_release);
  read_count_ = 0;
  read_pos_ = 0;
  read_buffer_.resize(ReadBufferSize);
  return false;
}

void TCRVio::Close() {
  if (Closed()) {
    StopAsyncThread();
    return;
  }
  bool closing = false;
  {
    TLock lock(lock_);
    if (!Closed()) {
      closed_.store(true, std::memory_order_release);
      closing = true;
    }
  }
  if (!closing) {
    // Another thread closed the channel meanwhile.
    StopAsyncThread();
    return;
  }

  std::exception_ptr failure;
  try {
    Shutdown();
    CloseHandle();
    if (AsyncThread() != nullptr) StopAsyncThread();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    TLock lock(lock_);
    TNotifyEvent onClose = on_close_;
    on_close_.Clear();
    if (onClose) {
      try {
        onClose(this);
      } catch (...) {
        // The close has happened: a failing OnClose handler cannot undo it, nor reach the closer.
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TCRVio::StopAsyncThread() {
  TAsyncReceiveThread* thread;
  {
    TLock lock(lock_);
    thread = async_thread_;
    if (thread == nullptr || SameThreadID(thread->ThreadID(), CurrentThreadID())) return;
    async_thread_ = nullptr;
  }
  delete thread;  // terminate request, WorkEvent signalled, wait
}

int32_t TCRVio::TakeFromReadBuffer(uint8_t* buffer, int32_t offset, int32_t count) {
  const int32_t n = std::min(count, read_count_ - read_pos_);
  if (n <= 0) return 0;
  std::memcpy(buffer + offset, read_buffer_.data() + read_pos_, static_cast<size_t>(n));
  read_pos_ += n;
  if (read_pos_ >= read_count_) {
    read_pos_ = 0;
    read_count_ = 0;
  }
  return n;
}

int32_t TCRVio::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t result = TakeFromReadBuffer(buffer, offset, count);
  if (result < count && count - result < DirectReadSize) {
    const int32_t n = ReadNoWait(read_buffer_.data(), 0, static_cast<int32_t>(read_buffer_.size()));
    read_pos_ = 0;
    read_count_ = std::clamp(n, 0, static_cast<int32_t>(read_buffer_.size()));
    if (read_count_ == 0 && LastErrorCode() != 0) return result;
    result += TakeFromReadBuffer(buffer, offset + result, count - result);
  }
  while (result < count) {
    const int32_t n = ReadNoWait(buffer, offset + result, count - result);
    if (n < 1) break;
    result += std::min(n, count - result);
  }
  return result;
}

int32_t TCRVio::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t result = 0;
  int32_t emptyCalls = 0;
  while (result < count) {
    const int32_t n = WriteNoWait(buffer, offset + result, count - result);
    if (n < 1) {
      if (LastErrorCode() != 0) break;
      if (++emptyCalls >= WriteAttempts) break;
      RetrySleep(WriteRetryPauseMs);
      continue;
    }
    emptyCalls = 0;
    result += std::min(n, count - result);
  }
  return result;
}

void TCRVio::RetrySleep(uint32_t ms) { Sleep(ms); }

bool TCRVio::WaitForData(int32_t) { RaiseFunctionNotOverriden("TCRVio.WaitForData"); }

void TCRVio::BeginReceive(TObject*& asyncResult, TBytes& buffer, int32_t offset, int32_t count, TObject*,
                          const TCRAsyncCallback& callback) {
  TLock lock(lock_);
  if (async_thread_ != nullptr && async_thread_->Armed()) throw Exception(SIOError);
  CheckReceiveRange(&buffer, offset, count);
  asyncResult = nullptr;
  if (async_thread_ != nullptr)
    async_thread_->Arm(this, callback, &buffer, offset, count);
  else
    TAsyncReceiveThread::Create(async_thread_, this, callback, &buffer, offset, count);
}

int32_t TCRVio::EndReceive(TObject*) {
  TAsyncReceiveThread* thread = AsyncThread();
  if (thread == nullptr || !thread->Armed()) throw Exception(SIOError);
  TBytes* buffer = thread->Buffer();
  const int32_t offset = thread->Offset();
  const int32_t count = thread->Count();
  thread->Disarm();

  int32_t n = 0;
  if (GetConnected()) {
    if (buffer != nullptr) CheckReceiveRange(buffer, offset, count);
    n = ReadNoWait(buffer != nullptr ? buffer->data() : nullptr, offset, count);
  }
  if (n < 1) {
    thread->Terminate();
    if (!LastErrorText().empty() && !Closed()) RaiseLastError();
  }
  return n;
}

void TCRVio::SetOnClose(const TNotifyEvent& value) {
  TLock lock(lock_);
  on_close_ = value;
}

TNotifyEvent TCRVio::GetOnClose() {
  TLock lock(lock_);
  return on_close_;
}

void TCRVio::AsyncReceiveCallback(TObject*) {
  TNotifyEvent onAsyncReceive;
  {
    TLock lock(lock_);
    onAsyncReceive = on_async_receive_;
  }
  if (onAsyncReceive) onAsyncReceive(this);
}

void TCRVio::SetAsyncReceive(bool value) {
  TAsyncReceiveThread* toDisarm;
  {
    TLock lock(lock_);
    if (value != async_receive_) {
      async_receive_ = value;
      if (value) {
        const TCRAsyncCallback callback = TCRAsyncCallback::Of<&TCRVio::AsyncReceiveCallback>(this);
        if (async_thread_ != nullptr)
          async_thread_->Arm(this, callback, nullptr, 0, 0);
        else
          TAsyncReceiveThread::Create(async_thread_, this, callback, nullptr, 0, 0);
        return;
      }
    } else if (value) {
      return;
    }
    toDisarm = async_thread_;
  }
  // Outside Lock: Disarm waits for a callback that is running, and that callback may
  // take Lock.
  if (toDisarm != nullptr) toDisarm->Disarm();
}

bool TCRVio::AsyncReceive() {
  TLock lock(lock_);
  return async_receive_;
}

void TCRVio::SetOnAsyncReceive(const TNotifyEvent& value) {
  TLock lock(lock_);
  on_async_receive_ = value;
}

void TCRVio::StopAsyncReceive() {
  TLock lock(lock_);
  if (async_thread_ != nullptr) {
    async_thread_->Terminate();
    async_thread_->WorkEvent().SetEvent();
  }
}

void TCRVio::WaitForAsyncEnd() { idle_event_.WaitFor(INFINITE); }

TAsyncReceiveThread* TCRVio::AsyncThread() {
  TLock lock(lock_);
  return async_thread_;
}

}  // namespace kestro

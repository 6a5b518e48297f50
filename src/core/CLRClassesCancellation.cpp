// Exception classes with .NET names and the cancellation token.
#include <algorithm>
#include <mutex>
#include <utility>

#include "core/CLRClasses.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

const char* const kOperationCanceled = "Operation canceled";

AnsiString JoinMessages(const AggregateException::TExceptionList& exceptions) {
  AnsiString text;
  for (const auto& e : exceptions) {
    if (!text.empty()) text += "\r\n";
    text += e->Message();
  }
  return text;
}

AggregateException::TExceptionList WithoutNil(AggregateException::TExceptionList exceptions) {
  exceptions.erase(std::remove(exceptions.begin(), exceptions.end(), nullptr), exceptions.end());
  return exceptions;
}

}  // namespace

// --- AggregateException ---------------------------------------------------------------

AggregateException::AggregateException() : inner_(std::make_shared<const TExceptionList>()) {}

AggregateException::AggregateException(AnsiString message)
    : Exception(std::move(message)), inner_(std::make_shared<const TExceptionList>()) {}

AggregateException::AggregateException(TExceptionList exceptions)
    : inner_(std::make_shared<const TExceptionList>(WithoutNil(std::move(exceptions)))) {
  SetMessage(JoinMessages(*inner_));
}

const Exception* AggregateException::InnerException(int index) const {
  if (index < 0 || index >= InnerExceptionCount()) RaiseListIndexError(index);
  return (*inner_)[static_cast<size_t>(index)].get();
}

// --- CloneCLRException ----------------------------------------------------------------------

std::unique_ptr<Exception> CloneCLRException(const Exception* exception) {
  if (exception == nullptr) return nullptr;
  const AnsiString& message = exception->Message();
  // The exact class name decides; a subclass with a name of its own is not one of these.
  if (exception->ClassNameIs("ArgumentException")) return std::make_unique<ArgumentException>(message);
  if (exception->ClassNameIs("InvalidDataException")) return std::make_unique<InvalidDataException>(message);
  if (exception->ClassNameIs("InvalidOperationException"))
    return std::make_unique<InvalidOperationException>(message);
  if (exception->ClassNameIs("JSONException")) return std::make_unique<JSONException>(message);
  if (exception->ClassNameIs("OperationCanceledException"))
    return std::make_unique<OperationCanceledException>(message);
  return std::make_unique<Exception>(message);
}

// --- TScCancellationToken ----------------------------------------------------------------------

TScCancellationToken::~TScCancellationToken() {
  std::unique_lock<TCriticalSection> guard(lock_);
  destroying_ = true;
  event_.SetEvent();
  waiters_gone_.wait(guard, [this] { return waiters_ == 0; });
}

void TScCancellationToken::ThrowIfCancellationRequested() const {
  if (IsCancellationRequested()) throw OperationCanceledException(kOperationCanceled);
}

void TScCancellationToken::Cancel() {
  {
    TLock guard(lock_);
    if (state_.load(std::memory_order_relaxed) != ctsInited) return;
    event_.SetEvent();
    state_.store(ctsNotifying, std::memory_order_release);
    notifying_.swap(callbacks_);
    next_ = 0;
    notifier_ = std::this_thread::get_id();
  }
  // Whatever ends the notification, no thread is left waiting for a callback to end.
  ScopeExit done([this] {
    TLock guard(lock_);
    notifying_.clear();
    next_ = 0;
    running_.Clear();
    notifier_ = std::thread::id();
    callback_done_.notify_all();
  });

  AggregateException::TExceptionList failures;
  while (true) {
    TScCancellationCallback callback;
    {
      TLock guard(lock_);
      running_.Clear();
      callback_done_.notify_all();
      if (next_ >= notifying_.size()) break;
      callback = notifying_[next_++];
      running_ = callback;
    }
    try {
      callback();
    } catch (const Exception& e) {
      failures.push_back(CloneCLRException(&e));
    }
  }

  {
    TLock guard(lock_);
    state_.store(ctsCanceled, std::memory_order_release);
  }
  if (!failures.empty()) throw AggregateException(std::move(failures));
}

void TScCancellationToken::Register(const TScCancellationCallback& callback) {
  if (!callback.Assigned()) return;
  {
    TLock guard(lock_);
    if (state_.load(std::memory_order_relaxed) == ctsInited) {
      for (const auto& c : callbacks_)
        if (SameMethod(c, callback)) return;
      callbacks_.push_back(callback);
      return;
    }
  }
  // Cancelled already: run it now, outside the lock.
  callback();
}

void TScCancellationToken::Unregister(const TScCancellationCallback& callback) {
  if (!callback.Assigned()) return;
  std::unique_lock<TCriticalSection> guard(lock_);
  const auto same = [&](const TScCancellationCallback& c) { return SameMethod(c, callback); };
  auto it = std::find_if(callbacks_.begin(), callbacks_.end(), same);
  if (it != callbacks_.end()) callbacks_.erase(it);
  if (notifier_ == std::thread::id() || notifier_ == std::this_thread::get_id()) return;
  // A Cancel runs in another thread: the callback must neither be called after this
  // returns nor be running then.
  const auto pending = notifying_.begin() + static_cast<std::ptrdiff_t>(next_);
  notifying_.erase(std::remove_if(pending, notifying_.end(), same), notifying_.end());
  callback_done_.wait(guard, [&] { return !SameMethod(running_, callback); });
}

void TScCancellationToken::Reset() {
  {
    TLock guard(lock_);
    state_.store(ctsInited, std::memory_order_release);
    callbacks_.clear();
  }
  event_.ResetEvent();
}

void TScCancellationToken::WaitForCancellation(uint32_t timeoutMs) {
  ThrowIfCancellationRequested();
  {
    TLock guard(lock_);
    if (destroying_) return;
    ++waiters_;
  }
  const TWaitResult result = event_.WaitFor(timeoutMs);
  bool canceled;
  {
    TLock guard(lock_);
    canceled = state_.load(std::memory_order_relaxed) != ctsInited;
    if (result == wrSignaled && !canceled && !destroying_) event_.ResetEvent();
    // Once the count is down and the lock released, a destructor may free the token:
    // nothing below touches it.
    if (--waiters_ == 0 && destroying_) waiters_gone_.notify_all();
  }
  if (result == wrSignaled && canceled) throw OperationCanceledException(kOperationCanceled);
}

int TScCancellationToken::WaitingThreads() const {
  TLock guard(lock_);
  return waiters_;
}

}  // namespace kestro

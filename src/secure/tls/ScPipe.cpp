/*
 * Carries bytes from a writer to a reader through a linked chain of pooled memory segments. The
 * writer gets memory, fills it, advances and flushes; Commit then moves the read tail, wakes the
 * reader and pauses the writer once too many bytes are outstanding. The reader takes a view from
 * read head to read tail and gives it back through AdvanceReader, which recycles consumed segments
 * and may resume the writer. Both sides share lock_, and continuations are triggered after it is
 * released. When both sides are complete the chain is freed, and Reset can then start the pipe
 * again.
 */
#include "secure/tls/ScPipe.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/Format.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

const char* const kWritingNotAllowed = "Writing is not allowed after writer was completed";
const char* const kReadingNotAllowed = "Reading is not allowed after reader was completed";
const char* const kAwaiterNotCompleted = "Can not GetResult unless awaiter is completed";
const char* const kOperationCanceled = "Operation canceled";
const char* const kAdvancedPast = "The PipeReader has already advanced past the provided position";

// Spare segment objects kept for reuse.
constexpr int kMaxSpareSegments = 256;

}  // namespace

// =====================================================================================
// Construction
// =====================================================================================

TScPipe::TScPipe(const TScPipeOptions& options) {
  if (options.MinimumSegmentSize < 1) throw ArgumentException("MinimumSegmentSize");
  minimum_segment_size_ = options.MinimumSegmentSize;
  // -1 selects a default in segments: with a minimum size of 4096 the writer pauses at 262144
  // bytes and resumes below 65536. A pause threshold of 0 switches pausing off.
  pause_writer_threshold_ = options.PauseWriterThreshold == -1 ? int64_t{64} * minimum_segment_size_
                                                               : options.PauseWriterThreshold;
  resume_writer_threshold_ = options.ResumeWriterThreshold == -1 ? int64_t{16} * minimum_segment_size_
                                                                 : options.ResumeWriterThreshold;
  // A paused writer resumes when the unconsumed bytes fall below the resume threshold.
  if (pause_writer_threshold_ > 0 &&
      (resume_writer_threshold_ < 1 || resume_writer_threshold_ > pause_writer_threshold_)) {
    throw ArgumentException("ResumeWriterThreshold");
  }
  reader_face_ = std::make_unique<TScPipeReader>(this);
  writer_face_ = std::make_unique<TScPipeWriter>(this);
}

TScPipe::~TScPipe() {
  {
    // Frees the chain even if a side was never completed; after both completions the call does
    // nothing.
    TLock lock(lock_);
    CompletePipe();
  }
  // The tokens hold callbacks that point into this pipe, so they must be unregistered before it is
  // gone.
  ForgetToken(reader_);
  ForgetToken(writer_);
  reader_.event.SetEvent();
  writer_.event.SetEvent();
}

// disposed_ is set by CompletePipe, so a reset is refused until both sides have completed and the
// chain has been freed.
void TScPipe::Reset() {
  TLock lock(lock_);
  if (!disposed_) {
    throw InvalidOperationException("Both reader and writer has to be completed to be able to reset the pipe");
  }
  disposed_ = false;
  for (TSide* side : {&reader_, &writer_}) {
    side->exception.reset();
    ForgetToken(*side);
    side->continuation.Clear();
    side->completed.Clear();
    side->completed_state = nullptr;
  }
  // A fresh pipe has nothing to read but room to write: the reader starts out waiting and the
  // writer does not. State and event of a side must agree.
  reader_.state.store(sAwaiting, std::memory_order_release);
  reader_.event.ResetEvent();
  writer_.state.store(0, std::memory_order_release);
  writer_.event.SetEvent();
  operation_state_.store(0, std::memory_order_release);
  read_head_ = TScSequencePosition();
  read_tail_ = TScSequencePosition();
  writing_head_ = nullptr;
  writing_memory_ = TScMemoryRef();
  buffered_ = 0;
  // A negative value means that no chain exists yet; AdvanceReader then skips its flow accounting.
  last_examined_ = -1;
  unflushed_ = 0;
  unconsumed_ = 0;
}

// =====================================================================================
// Writer side
// =====================================================================================

TScMemoryRef TScPipe::GetMemory(int32_t sizeHint) {
  if (WriterCompleted()) throw InvalidOperationException(kWritingNotAllowed);
  if (sizeHint < 0) throw ArgumentException("SizeHint");
  // A hint of 0 accepts whatever is left in the current segment, provided it is not empty.
  AllocateWriteHeadIfNeeded(sizeHint);
  // The writing memory belongs to the writer while soWriting is set.
  return writing_memory_;
}

void TScPipe::AllocateWriteHeadIfNeeded(int32_t sizeHint) {
  // Skips the lock: while soWriting is set, AdvanceReader does not take the writing segment away.
  if (HasOperation(soWriting) && writing_memory_.Length > 0 &&
      writing_memory_.Length >= sizeHint) {
    return;
  }
  TLock lock(lock_);
  // Set under the lock, because AdvanceReader may drop a fully consumed writing segment when the
  // flag is clear.
  SetOperation(soWriting);
  if (writing_head_ != nullptr) {
    // The rest of a segment that is too small for the hint goes unused. With 4000 of 4096 bytes
    // filled and a hint of 200, the segment is closed at 4000 and a new one is linked.
    if (writing_memory_.Length == 0 || writing_memory_.Length < sizeHint) {
      if (buffered_ > 0) {
        // buffered_ counts bytes in the current head, so it has to be settled before the head
        // changes.
        writing_head_->SetEnd(writing_head_->End() + buffered_);
        buffered_ = 0;
      }
      TScBufferSegment* segment = AllocateSegment(sizeHint);
      writing_head_->SetNext(segment);
      writing_head_ = segment;
    }
  } else {
    TScBufferSegment* segment = AllocateSegment(sizeHint);
    writing_head_ = segment;
    read_head_ = TScSequencePosition{segment, 0};
    read_tail_ = TScSequencePosition{segment, 0};
    last_examined_ = 0;
  }
}

TScBufferSegment* TScPipe::AllocateSegment(int32_t sizeHint) {
  TScMemoryPool* pool = ScMemoryPool();
  if (pool == nullptr) throw InvalidOperationException("Internal Error");
  TScBufferSegment* segment = nullptr;
  if (!spare_segments_.TryPop(segment)) segment = new TScBufferSegment();
  // If the pool throws, the segment object goes back to the spare list instead of leaking.
  ScopeFail back([&] { ReturnSegment(segment); });
  int32_t size = 0;
  uint8_t* block = pool->Allocate(std::max(sizeHint, minimum_segment_size_), size);
  // The block may be larger than requested; size receives its real length.
  segment->SetOwnedMemory(block, size);
  writing_memory_ = segment->AvailableMemory();
  return segment;
}

// Write calls this while it already holds lock_, so the lock has to be re-entrant.
void TScPipe::Advance(int32_t count) {
  TLock lock(lock_);
  if (count < 0 || count > writing_memory_.Length) throw ArgumentException("Count");
  // unflushed_ counts since the last Commit, across segments, while buffered_ covers the current
  // segment. After 5000 bytes written into blocks of 4096 they are 5000 and 904.
  unflushed_ += count;
  buffered_ += count;
  writing_memory_ = TScMemoryRefHelper::Slice(writing_memory_, count);
}

// The caller holds lock_. The result tells whether new bytes were published; the caller then has
// to trigger the reader's continuation after unlocking.
bool TScPipe::Commit() {
  ClearOperation(soWriting);
  if (unflushed_ == 0) return false;
  if (buffered_ > 0) writing_head_->SetEnd(writing_head_->End() + buffered_);
  read_tail_ = TScSequencePosition{writing_head_, writing_head_->End()};
  int64_t old = unconsumed_;
  unconsumed_ += unflushed_;
  // Pauses only when the threshold is crossed: with a threshold of 100, going from 80 to 110
  // pauses, going from 110 to 120 changes nothing. A completed reader would never resume the
  // writer, so it does not pause one.
  if (pause_writer_threshold_ > 0 && old < pause_writer_threshold_ && pause_writer_threshold_ <= unconsumed_ &&
      !ReaderCompleted()) {
    SetState(writer_, sAwaiting);
    writer_.event.ResetEvent();
  }
  unflushed_ = 0;
  buffered_ = 0;
  ClearState(reader_, sAwaiting);
  reader_.event.SetEvent();
  return true;
}

// Needs lock_ held. It uses up the cancel flag and may throw the exception the reader completed
// with.
TScFlushResult TScPipe::TakeFlushResult() {
  TScFlushResult result;
  TakeStates(writer_, reader_, result.IsCanceled, result.IsCompleted);
  return result;
}

void TScPipe::PrepareFlush(TScCancellationToken* token, TFlushStep& step) {
  // Under the lock, after Commit.
  try {
    if (token != nullptr) token->ThrowIfCancellationRequested();
    step.mustWait = WriterMustWait();
    if (!step.mustWait) {
      step.result = TakeFlushResult();
    } else if (token != nullptr) {
      // The earlier token is only noted here; FinishFlush unregisters it once the lock is
      // released.
      step.previous = RememberToken(writer_, token);
    }
  } catch (...) {
    // Kept instead of thrown, because the bytes are already published and the reader's
    // continuation must still run.
    step.failure = std::current_exception();
  }
}

// Triggers the reader before it throws or waits. A reader driven by its continuation might
// otherwise never consume the bytes that would let this writer go on.
TScFlushResult TScPipe::FinishFlush(TFlushStep& step, uint32_t timeoutMs) {
  // After the lock.
  if (step.published) TriggerContinuation(reader_);
  ForgetPrevious(writer_, step.previous);
  if (step.failure) std::rethrow_exception(step.failure);
  if (!step.mustWait) return step.result;
  // A timeout does not take the bytes back: they stay published, and the result can be fetched
  // later with GetFlushResult.
  WaitFor(writer_, timeoutMs, "The writing timed out after %d milliseconds");
  return GetFlushResult();
}

TScFlushResult TScPipe::Flush(uint32_t timeoutMs, TScCancellationToken* token) {
  TFlushStep step;
  {
    TLock lock(lock_);
    step.published = Commit();
    PrepareFlush(token, step);
  }
  return FinishFlush(step, timeoutMs);
}

// Copies and publishes under one hold of the lock, so the reader sees the whole source at once and
// not a part of it.
TScFlushResult TScPipe::Write(const TScMemoryRef& source, uint32_t timeoutMs, TScCancellationToken* token) {
  if (WriterCompleted()) throw InvalidOperationException(kWritingNotAllowed);
  if (source.Length < 0) throw ArgumentException("Count");
  if (source.Length > 0 && source.Data == nullptr) throw ArgumentException("Memory");
  TFlushStep step;
  {
    TLock lock(lock_);
    AllocateWriteHeadIfNeeded(0);
    const uint8_t* from = source.Begin();
    int32_t remaining = source.Length;
    while (remaining > 0) {
      // The writing memory is not empty here: it was just allocated or found to have room. With
      // blocks of 4096, a source of 10000 bytes is copied as 4096, 4096 and 1808.
      int32_t n = std::min(remaining, writing_memory_.Length);
      std::memcpy(writing_memory_.Begin(), from, static_cast<size_t>(n));
      Advance(n);
      from += n;
      remaining -= n;
      // A new segment is linked only if bytes remain. An exact fit leaves a full head, which the
      // next AllocateWriteHeadIfNeeded extends.
      if (remaining > 0) {
        writing_head_->SetEnd(writing_head_->End() + buffered_);
        buffered_ = 0;
        TScBufferSegment* segment = AllocateSegment(0);
        writing_head_->SetNext(segment);
        writing_head_ = segment;
      }
    }
    step.published = Commit();
    PrepareFlush(token, step);
  }
  return FinishFlush(step, timeoutMs);
}

TScFlushResult TScPipe::GetFlushResult() {
  return GetResult<TScFlushResult>(writer_, [this] { return TakeFlushResult(); }, [] {});
}

// =====================================================================================
// Reader side
// =====================================================================================

void TScPipe::CheckReaderNotCompleted() const {
  if (ReaderCompleted()) throw InvalidOperationException(kReadingNotAllowed);
}

// The caller holds lock_ and has checked that the reader need not wait. A normal result opens a
// read that AdvanceReader must close before the next one.
TScReadResult TScPipe::TakeReadResult() {
  if (HasOperation(soReading)) throw InvalidOperationException("Reading is already in progress");
  TScReadResult result;
  // May throw the writer's exception. This happens before the read is marked as open, so a failed
  // read needs no AdvanceReader.
  TakeStates(reader_, writer_, result.IsCanceled, result.IsCompleted);
  if (read_head_.Segment != nullptr) {
    result.Buffer = std::make_unique<TScReadOnlySequence>(read_head_.Segment, read_head_.Index, read_tail_.Segment,
                                                          read_tail_.Index);
  }
  // A cancelled result is marked with the weaker flag, which lets AdvanceReader accept it but does
  // not block another read if the reader skips that call.
  SetOperation(result.IsCanceled ? soTryReading : soReading);
  return result;
}

bool TScPipe::TryRead(TScReadResult& result) {
  CheckReaderNotCompleted();
  TLock lock(lock_);
  // Checked again, since the reader may have been completed between the first check and the lock.
  CheckReaderNotCompleted();
  if (ReaderMustWait()) {
    result = TScReadResult();
    return false;
  }
  result = TakeReadResult();
  return true;
}

TScReadResult TScPipe::Read(uint32_t timeoutMs, TScCancellationToken* token) {
  CheckReaderNotCompleted();
  if (token != nullptr) token->ThrowIfCancellationRequested();
  TScCancellationToken* previous = nullptr;
  {
    TLock lock(lock_);
    CheckReaderNotCompleted();
    // If bytes, a completion or a cancellation are already there, the read ends here and the token
    // is not registered.
    if (!ReaderMustWait()) return TakeReadResult();
    if (token != nullptr) previous = RememberToken(reader_, token);
  }
  ForgetPrevious(reader_, previous);
  WaitFor(reader_, timeoutMs, "The reading timed out after %d milliseconds");
  return GetReadResult();
}

TScReadResult TScPipe::GetReadResult() {
  // A cancelled token fails the read after its result was taken: the read ends there.
  return GetResult<TScReadResult>(reader_, [this] { return TakeReadResult(); },
                                  [this] { ClearOperation(soReading | soTryReading); });
}

// Bytes before consumed are released; bytes up to examined count as seen. With 100 bytes
// available, consumed 40 and examined 100 keep 60 bytes and make the next read wait for more. With
// examined 40 as well, the next read returns those 60 at once.
void TScPipe::AdvanceReader(const TScSequencePosition& consumed, const TScSequencePosition& examined) {
  CheckReaderNotCompleted();
  if (consumed.Segment != nullptr && examined.Segment != nullptr &&
      examined.GlobalIndex() < consumed.GlobalIndex()) {
    throw InvalidOperationException("The examined position must be greater than or equal to the consumed position");
  }
  bool resumeWriter = false;
  std::vector<TScBufferSegment*> recycle;
  {
    TLock lock(lock_);
    CheckReaderNotCompleted();
    // Checked before anything changes, so that a refused call leaves the pipe as it was.
    if (!HasOperation(soReading | soTryReading)) throw InvalidOperationException("No reading operation to complete");
    if (consumed.Segment != nullptr) {
      // The consumed position must lie in the chain between the read head and the tail.
      bool found = false;
      if (read_head_.Segment != nullptr) {
        for (TScBufferSegment* s = read_head_.Segment; s != nullptr; s = s->NextSegment()) {
          if (s == consumed.Segment) {
            found = true;
            break;
          }
          if (s == read_tail_.Segment) break;
        }
      }
      // The global index alone does not show that Index lies within its own segment, hence the
      // last comparison.
      if (!found || consumed.GlobalIndex() < read_head_.GlobalIndex() ||
          consumed.GlobalIndex() > read_tail_.GlobalIndex() || consumed.Index > consumed.Segment->End()) {
        throw InvalidOperationException(kAdvancedPast);
      }
    }
    int64_t examinedGlobal = examined.GlobalIndex();
    // Null positions come from a read with no chain; they count as everything if there is still
    // none.
    bool examinedEverything = examined.Segment != nullptr
                                  ? read_tail_.Segment != nullptr && examinedGlobal == read_tail_.GlobalIndex()
                                  : read_tail_.Segment == nullptr && examined.Index == read_tail_.Index;
    if (examined.Segment != nullptr && last_examined_ >= 0) {
      // Flow control follows the examined position, not the consumed one: with 100 bytes
      // outstanding, moving from 10 to 50 leaves 60. A reader that examines without consuming thus
      // still lets the writer continue.
      int64_t delta = examinedGlobal - last_examined_;
      if (delta < 0 || delta > unconsumed_) {
        throw InvalidOperationException("The examined position cannot be less than the previously examined position");
      }
      int64_t old = unconsumed_;
      unconsumed_ -= delta;
      last_examined_ = examinedGlobal;
      // Acts only on the step that crosses the threshold, so the writer is resumed once per
      // crossing.
      if (old >= resume_writer_threshold_ && resume_writer_threshold_ > unconsumed_) {
        ClearState(writer_, sAwaiting);
        writer_.event.SetEvent();
        resumeWriter = true;
      }
    }
    if (consumed.Segment != nullptr) {
      TScBufferSegment* first = read_head_.Segment;
      TScBufferSegment* stop = consumed.Segment;  // recycled: first .. before stop
      bool throughEnd = false;                    // recycled: first .. the end of the chain
      if (consumed.Index == consumed.Segment->End()) {
        if (consumed.Segment != writing_head_) {
          // A segment other than the writing head has a successor, as the chain ends at the
          // writing head.
          stop = consumed.Segment->NextSegment();
          // The writer may have linked a new segment without flushing yet. The tail must then
          // leave the old segment too, since that one is recycled below.
          if (read_tail_.Segment == consumed.Segment) read_tail_ = TScSequencePosition{stop, 0};
          read_head_ = TScSequencePosition{stop, 0};
        } else if (buffered_ > 0) {
          // Unflushed bytes follow in this segment, so it has to stay.
          read_head_ = consumed;
        } else if (HasOperation(soWriting)) {
          // The writer holds memory in this segment: keep it and count from it anew.
          last_examined_ = read_tail_.Index;
          writing_head_->SetRunningIndex(0);
          read_head_ = consumed;
        } else {
          // Nobody uses the chain any more. All of it is recycled, and the next write starts a new
          // one.
          writing_head_ = nullptr;
          writing_memory_ = TScMemoryRef();
          read_head_ = TScSequencePosition();
          read_tail_ = TScSequencePosition();
          throughEnd = true;
        }
      } else {
        read_head_ = consumed;
      }
      // Collected first and reset later, so that the walk does not follow the link of a segment
      // already reset. A partly consumed segment is the stop and is kept.
      for (TScBufferSegment* s = first; s != nullptr && (throughEnd || s != stop); s = s->NextSegment()) {
        recycle.push_back(s);
      }
    }
    // After the writer has completed no more bytes can come, so the reader must not be made to
    // wait.
    if (examinedEverything && !WriterCompleted()) {
      SetState(reader_, sAwaiting);
      reader_.event.ResetEvent();
    }
    for (TScBufferSegment* s : recycle) {
      s->ResetMemory();
      ReturnSegment(s);
    }
    ClearOperation(soReading | soTryReading);
  }
  // Done after unlocking, since in direct mode the continuation runs inside this call.
  if (resumeWriter) TriggerContinuation(writer_);
}

// =====================================================================================
// Either side
// =====================================================================================

TScCancellationToken* TScPipe::RememberToken(TSide& side, TScCancellationToken* token) {
  // Callers hold lock_, so the replaced token is handed back for unregistering later. If the same
  // token is passed again the result is null, which keeps its registration.
  TScCancellationToken* previous = side.token;
  side.token = token;
  token->Register(CancelMethod(side));
  return previous != token ? previous : nullptr;
}

void TScPipe::ForgetPrevious(const TSide& side, TScCancellationToken* previous) {
  if (previous != nullptr) previous->Unregister(CancelMethod(side));
}

void TScPipe::ForgetToken(TSide& side) {
  TScCancellationToken* token = nullptr;
  {
    TLock lock(lock_);
    // Swapping under the lock makes sure that only one caller gets the token to unregister.
    std::swap(token, side.token);
  }
  if (token != nullptr) token->Unregister(CancelMethod(side));
}

// A timeout throws but leaves the state of the side alone; a result arriving later can still be
// fetched.
void TScPipe::WaitFor(TSide& side, uint32_t timeoutMs, const char* timeoutFormat) {
  if (side.event.WaitFor(timeoutMs) == wrSignaled) return;
  // The side keeps waiting; the token is not needed any more.
  ForgetToken(side);
  throw OperationCanceledException(Format(timeoutFormat, {static_cast<long long>(timeoutMs)}));
}

// The caller holds lock_. Cancellation is read from the side itself, completion and failure from
// the other side.
void TScPipe::TakeStates(TSide& side, TSide& other, bool& canceled, bool& completed) {
  canceled = (side.state.load(std::memory_order_acquire) & sCanceled) != 0;
  ClearState(side, sCanceled);
  // A cancelled result of a side that still has to wait: its next call waits again.
  if (MustWait(side)) side.event.ResetEvent();
  completed = IsCompleted(other);
  if (completed && other.exception != nullptr) {
    // Moved out so that it is raised once: if the writer completed with an error, one read throws
    // and the next reports IsCompleted.
    std::unique_ptr<Exception> failure = std::move(other.exception);
    RaiseException(failure.get());
  }
}

// Shared end of a waiting read or flush. take runs under the lock, and its exception is held back
// until the token has been unregistered outside.
template <class TResult, class TTake, class TCanceled>
TResult TScPipe::GetResult(TSide& side, TTake take, TCanceled canceled) {
  TScCancellationToken* token = nullptr;
  TResult result;
  std::exception_ptr failure;
  {
    TLock lock(lock_);
    if (MustWait(side)) throw InvalidOperationException(kAwaiterNotCompleted);
    std::swap(token, side.token);
    try {
      result = take();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (token != nullptr) token->Unregister(CancelMethod(side));
  if (failure) std::rethrow_exception(failure);
  // Cancellation of the token wins over a result already taken; canceled then undoes what take
  // left open.
  if (token != nullptr && token->IsCancellationRequested()) {
    {
      TLock lock(lock_);
      canceled();
    }
    throw OperationCanceledException(kOperationCanceled);
  }
  return result;
}

// sAwaiting is left set, so a cancellation lets one call through and the next one waits again. If
// nobody is waiting, the flag stays for the next call.
void TScPipe::CancelPending(TSide& side) {
  {
    TLock lock(lock_);
    SetState(side, sCanceled);
    side.event.SetEvent();
  }
  TriggerContinuation(side);
}

// The first completion counts; a repeated call returns early and its exception is dropped.
void TScPipe::Complete(TSide& side, TSide& other, std::unique_ptr<Exception> exception) {
  TScPipeCompletionCallback callback;
  TObject* state = nullptr;
  std::unique_ptr<Exception> callbackException;
  {
    TLock lock(lock_);
    if (IsCompleted(side)) return;
    if (&side == &writer_) {
      // Publishes bytes that were advanced but not flushed, so that completing the writer does not
      // lose them.
      Commit();
    } else {
      ClearOperation(soReading | soTryReading);
    }
    side.exception = std::move(exception);
    SetState(side, sComplited);
    // The other side must not go on waiting for one that has finished.
    ClearState(other, sAwaiting);
    other.event.SetEvent();
    // The second completion frees the chain, including bytes the reader has not consumed.
    if (IsCompleted(other)) CompletePipe();
    // The callback takes the exception; without one it stays for the other side.
    if (side.completed.Assigned()) {
      std::swap(callback, side.completed);
      std::swap(state, side.completed_state);
      callbackException = std::move(side.exception);
    }
  }
  // Runs after unlocking, because in direct mode the callback is executed right here.
  if (callback.Assigned()) ScheduleWithException(callback, state, std::move(callbackException));
  TriggerContinuation(other);
}

void TScPipe::RegisterCallback(TSide& side, const TScNotification& continuation) {
  TScNotification now;
  {
    TLock lock(lock_);
    // Test and store share one lock, so a wake-up cannot slip in between and be missed. A new
    // registration replaces one that is still pending.
    if (MustWait(side)) {
      side.continuation = continuation;
    } else {
      now = continuation;
    }
  }
  ScheduleCallback(now);
}

// If the side has already completed, the callback is scheduled at once with a null exception.
void TScPipe::OnCompleted(TSide& side, const TScPipeCompletionCallback& callback, TObject* state) {
  if (!callback.Assigned()) throw ArgumentException("Event");
  {
    TLock lock(lock_);
    if (!IsCompleted(side)) {
      side.completed = callback;
      side.completed_state = state;
      return;
    }
  }
  ScheduleWithException(callback, state, nullptr);
}

void TScPipe::TriggerContinuation(TSide& side) {
  TScNotification continuation;
  {
    TLock lock(lock_);
    // Taken out of the side, so a registration fires once and has to be renewed for the next wait.
    std::swap(continuation, side.continuation);
  }
  ScheduleCallback(continuation);
}

// The caller holds lock_. disposed_ makes repeated calls harmless and is what Reset checks.
void TScPipe::CompletePipe() {
  if (disposed_) return;
  disposed_ = true;
  std::vector<TScBufferSegment*> segments;
  TScBufferSegment* first = read_head_.Segment != nullptr ? read_head_.Segment : read_tail_.Segment;
  for (TScBufferSegment* s = first; s != nullptr; s = s->NextSegment()) segments.push_back(s);
  // Tail and writing head are usually part of the walked chain; adding them twice would delete
  // them twice.
  auto addOnce = [&segments](TScBufferSegment* s) {
    if (s != nullptr && std::find(segments.begin(), segments.end(), s) == segments.end()) segments.push_back(s);
  };
  addOnce(read_tail_.Segment);
  addOnce(writing_head_);
  for (TScBufferSegment* s : segments) {
    s->ResetMemory();
    delete s;
  }
  read_head_ = TScSequencePosition();
  read_tail_ = TScSequencePosition();
  writing_head_ = nullptr;
  writing_memory_ = TScMemoryRef();
  buffered_ = 0;
  last_examined_ = -1;
}

void TScPipe::ReturnSegment(TScBufferSegment* segment) {
  // Keeps at most 256 objects for AllocateSegment and deletes the surplus.
  if (spare_segments_.Count() < kMaxSpareSegments) {
    spare_segments_.Push(segment);
  } else {
    delete segment;
  }
}

// In direct mode the callback runs on the calling thread before this returns; the other modes hand
// it to an event.
void TScPipe::ScheduleCallback(const TScNotification& callback) {
  if (!callback.Assigned()) return;
  if (callback_mode_ == ecDirectly) {
    callback();
    return;
  }
  if (callback_mode_ == ecAsynchronous) StartAsyncEventProcessor();
  (new TScExecMethodAsyncEvent(this, callback))->Notify(callback_mode_);
}

// In direct mode the callback sees an exception that lives only until this method returns. An
// event may run later, so it gets a clone.
void TScPipe::ScheduleWithException(const TScPipeCompletionCallback& callback, TObject* state,
                                    std::unique_ptr<Exception> exception) {
  if (callback_mode_ == ecDirectly) {
    callback(state, exception.get());
    return;
  }
  if (callback_mode_ == ecAsynchronous) StartAsyncEventProcessor();
  (new TScExecWithExceptionAsyncEvent(this, callback, state, CloneException(exception.get())))
      ->Notify(callback_mode_);
}

void TScExecMethodAsyncEvent::InternalNotify() {
  if (continuation_.Assigned()) continuation_();
}

void TScExecWithExceptionAsyncEvent::InternalNotify() {
  if (callback_.Assigned()) callback_(state_, exception_.get());
}

// =====================================================================================
// Reader and writer faces
// =====================================================================================

bool TScPipeReader::TryRead(TScReadResult& result) { return pipe_->TryRead(result); }
TScReadResult TScPipeReader::Read(uint32_t timeoutMs, TScCancellationToken* token) {
  return pipe_->Read(timeoutMs, token);
}
TScReadResult TScPipeReader::GetReadResult() { return pipe_->GetReadResult(); }
// Uses one position for both purposes, so bytes left after it are unexamined and the next read
// returns without waiting.
void TScPipeReader::AdvanceTo(const TScSequencePosition& consumed) { pipe_->AdvanceReader(consumed, consumed); }
void TScPipeReader::AdvanceTo(const TScSequencePosition& consumed, const TScSequencePosition& examined) {
  pipe_->AdvanceReader(consumed, examined);
}
void TScPipeReader::CancelPendingRead() { pipe_->CancelPendingRead(); }
void TScPipeReader::Complete(std::unique_ptr<Exception> exception) {
  pipe_->Complete(pipe_->reader_, pipe_->writer_, std::move(exception));
}
void TScPipeReader::RegisterReadCallback(const TScNotification& continuation) {
  pipe_->RegisterCallback(pipe_->reader_, continuation);
}
// Registers on the writer's side, as the reader wants to hear of the other end's completion.
void TScPipeReader::OnWriterCompleted(const TScPipeCompletionCallback& callback, TObject* state) {
  pipe_->OnCompleted(pipe_->writer_, callback, state);
}

TScMemoryRef TScPipeWriter::GetMemory(int32_t sizeHint) { return pipe_->GetMemory(sizeHint); }
void TScPipeWriter::Advance(int32_t count) { pipe_->Advance(count); }
TScFlushResult TScPipeWriter::Flush(uint32_t timeoutMs, TScCancellationToken* token) {
  return pipe_->Flush(timeoutMs, token);
}
TScFlushResult TScPipeWriter::Write(const TScMemoryRef& source, uint32_t timeoutMs, TScCancellationToken* token) {
  return pipe_->Write(source, timeoutMs, token);
}
TScFlushResult TScPipeWriter::GetFlushResult() { return pipe_->GetFlushResult(); }
void TScPipeWriter::CancelPendingFlush() { pipe_->CancelPendingFlush(); }
void TScPipeWriter::Complete(std::unique_ptr<Exception> exception) {
  pipe_->Complete(pipe_->writer_, pipe_->reader_, std::move(exception));
}
void TScPipeWriter::RegisterFlushCallback(const TScNotification& continuation) {
  pipe_->RegisterCallback(pipe_->writer_, continuation);
}
void TScPipeWriter::OnReaderCompleted(const TScPipeCompletionCallback& callback, TObject* state) {
  pipe_->OnCompleted(pipe_->reader_, callback, state);
}

// =====================================================================================
// TScPipeWriterStream and TScDuplexPipe
// =====================================================================================

TScPipeWriterStream::TScPipeWriterStream(TScPipeWriter* writer) : writer_(writer) {
  if (writer == nullptr) throw ArgumentException("PipeWriter");
}

int64_t TScPipeWriterStream::Read(void*, int64_t) { throw Exception("The stream is write-only"); }

// Copies without flushing: the reader sees the bytes once the writer is flushed or completed. This
// call therefore does not wait for a slow reader.
int64_t TScPipeWriterStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    TScMemoryRef memory = writer_->GetMemory(0);
    // A block may be smaller than what remains, so the loop asks for memory again until count is
    // reached.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(memory.Length, count - done));
    TScMemoryRefHelper::CopyFromBuffer(from + done, n, memory);
    writer_->Advance(n);
    done += n;
  }
  return count;
}

// Position and size have no meaning for a pipe: seeking reports 0 and moves nothing, and SetSize
// is ignored.
int64_t TScPipeWriterStream::Seek(int64_t, TSeekOrigin) { return 0; }

void TScPipeWriterStream::SetSize(int64_t) {}

// Cross-connects two pipes: what the application writes to input is read by the transport, and
// what the transport writes to output is read by the application.
void TScDuplexPipe::CreateConnectionPair(const TScPipeOptions& options, std::unique_ptr<TScDuplexPipe>& transport,
                                         std::unique_ptr<TScDuplexPipe>& application) {
  auto input = std::make_unique<TScPipe>(options);
  auto output = std::make_unique<TScPipe>(options);
  // Fetched before the pipes are moved, as input and output are null afterwards. Each duplex end
  // is given one pipe and a plain pointer into the other's, so both ends must live as long as
  // either is in use.
  TScPipeReader* inputReader = input->Reader();
  TScPipeWriter* inputWriter = input->Writer();
  TScPipeReader* outputReader = output->Reader();
  TScPipeWriter* outputWriter = output->Writer();
  transport = std::make_unique<TScDuplexPipe>(std::move(input), inputReader, outputWriter);
  application = std::make_unique<TScDuplexPipe>(std::move(output), outputReader, inputWriter);
}

}  // namespace kestro

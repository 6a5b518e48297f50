// Pooled memory, read-only byte sequences over chains of segments, and the byte pipe.
//
// TScMemoryPool       the process-wide pool of blocks in four size classes (4096, 16384,
//                     32768 and 65536 bytes; larger blocks bypass it)
// TScMemoryRef        a window (block, offset, length) on a block; TScMemoryRefHelper
//                     searches, slices and copies windows
// TScBufferSegment    one pooled block in a singly linked chain; RunningIndex is the index
//                     of its first byte within the whole chain
// TScReadOnlySequence a view from one position in a chain to another; it never copies
//                     (only ToArray and TScReadOnlyStream do)
// TScPipe             one writer, one reader: the writer asks for memory, fills it,
//                     advances and flushes; the reader gets a sequence over everything
//                     flushed and not consumed, and says how far it consumed and examined.
//                     The writer is paused while too much is unconsumed.
//
// Sequences and streams have no locks: a sequence of a pipe stays valid until its reader
// advances past it. One reader thread and one writer thread may use a pipe at once; a
// pipe must not be destroyed while another thread is inside one of its operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "core/CLRClasses.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScThread.h"

namespace kestro {

// =====================================================================================
// Memory windows and the pool
// =====================================================================================

// A window on a block: Length bytes from Data + Offset. The empty window has no Data,
// Offset 0 and Length 0.
struct TScMemoryRef {
  uint8_t* Data = nullptr;
  int32_t Offset = 0;
  int32_t Length = 0;

  // The first byte of the window (nil for the empty window).
  uint8_t* Begin() const { return Data != nullptr ? Data + Offset : nullptr; }
};

class TScMemoryPool : public TObject {
  KESTRO_CLASS(TScMemoryPool, TObject)
 public:
  static constexpr int SizeClassCount = 4;
  static constexpr int BlocksPerClass = 64;
  static constexpr int32_t MaxPooledSize = 65536;

  TScMemoryPool() = default;
  // Frees every kept block.
  ~TScMemoryPool() override;
  TScMemoryPool(const TScMemoryPool&) = delete;
  TScMemoryPool& operator=(const TScMemoryPool&) = delete;

  // The smallest class size not below size; a size above 65536 unchanged.
  static int32_t GetBlockSize(int32_t size);
  // 0 .. 3 when size is a class size, else -1.
  static int GetSizeClass(int32_t size);
  // A block of GetBlockSize(size) bytes (the last one released of its class, when the
  // class keeps any); blockSize receives its size. ArgumentException "Size" for a
  // negative size.
  uint8_t* Allocate(int32_t size, int32_t& blockSize);
  // Keeps a block of a class size while its class keeps fewer than 64, else frees it.
  // Nil is ignored.
  void Release(uint8_t* block, int32_t size);
  // Frees a block from Allocate without keeping it (nil is ignored).
  static void FreeBlock(uint8_t* block);

  // Blocks kept for reuse in a class.
  int KeptBlocks(int sizeClass) const;
  // Blocks handed out by Allocate and not given back to Release.
  int64_t BlocksInUse() const { return in_use_.load(std::memory_order_acquire); }

 private:
  struct TSlot {
    uint8_t* block = nullptr;
    int32_t size = 0;
  };
  TSlot slots_[SizeClassCount][BlocksPerClass];
  int32_t counts_[SizeClassCount] = {};
  mutable TCriticalSection lock_;
  std::atomic<int64_t> in_use_{0};
};

// The process-wide pool: it exists from the start-up of this unit to its shut-down (nil
// before and after).
TScMemoryPool* ScMemoryPool();

// Window helpers. Unless stated otherwise, failures are ArgumentException.
class TScMemoryRefHelper {
 public:
  // The index of the first byte equal to value, counted from the window's Offset; -1 when
  // absent, when Length is 0 or less or when Data is nil.
  static int32_t IndexOf(const TScMemoryRef& window, uint8_t value);
  // Searches the bytes [Offset + start, Offset + start + count); the index is counted from
  // Offset + start; -1 as above (and for a negative start or count, or a range beyond the
  // window).
  static int32_t IndexOf(const TScMemoryRef& window, int32_t start, int32_t count, uint8_t value);
  // (Data, Offset + start, count); "Offset" unless 0 <= start <= Length and
  // 0 <= count <= Length - start.
  static TScMemoryRef Slice(const TScMemoryRef& window, int32_t start, int32_t count);
  // (Data, Offset + start, Length - start); "Offset" unless 0 <= start <= Length.
  static TScMemoryRef Slice(const TScMemoryRef& window, int32_t start);
  // Copies source.Length bytes; "Memory" when either Data is nil, "Destination too short"
  // when destination.Length < source.Length.
  static void CopyTo(const TScMemoryRef& source, const TScMemoryRef& destination);
  // Copies count bytes from a buffer; "Memory" when the buffer or destination Data is nil
  // (or count is negative), "Destination too short" when destination.Length < count.
  static void CopyFromBuffer(const void* buffer, int32_t count, const TScMemoryRef& destination);
  // Copies count bytes from Data + Offset + start; the caller bounds count. "Memory" when
  // Data or the buffer is nil.
  static void CopyToBuffer(const TScMemoryRef& window, int32_t start, void* buffer, int32_t count);
};

// =====================================================================================
// Segments
// =====================================================================================

// One pooled block in a chain. Invariant of a chain: next.RunningIndex =
// previous.RunningIndex + previous.End.
class TScBufferSegment : public TObject {
  KESTRO_CLASS(TScBufferSegment, TObject)
 public:
  TScBufferSegment() = default;
  // Gives the block back to the pool (frees it when the pool is gone).
  ~TScBufferSegment() override;
  TScBufferSegment(const TScBufferSegment&) = delete;
  TScBufferSegment& operator=(const TScBufferSegment&) = delete;

  // Takes a pooled block of size bytes; AvailableMemory := (block, 0, size).
  void SetOwnedMemory(uint8_t* block, int32_t size);
  // Gives the block back to the pool and clears every field.
  void ResetMemory();

  // ArgumentException (no message) when value is negative or above
  // AvailableMemory.Length; else End := value and Memory := (block, 0, value).
  void SetEnd(int32_t value);
  int32_t End() const { return end_; }
  int32_t WritableBytes() const { return available_.Length - end_; }
  // The written part (block, 0, End).
  const TScMemoryRef& Memory() const { return memory_; }
  // The whole block (block, 0, size).
  const TScMemoryRef& AvailableMemory() const { return available_; }

  TScBufferSegment* NextSegment() const { return next_; }
  // NextSegment := segment, then renumbers RunningIndex along the rest of the chain.
  void SetNext(TScBufferSegment* segment);
  int64_t RunningIndex() const { return running_index_; }
  void SetRunningIndex(int64_t value) { running_index_ = value; }

  static int64_t GetLength(const TScBufferSegment* startSegment, int32_t startIndex,
                           const TScBufferSegment* endSegment, int32_t endIndex);
  static int64_t GetLength(int64_t startGlobalIndex, const TScBufferSegment* endSegment, int32_t endIndex);

 private:
  void ReleaseBlock();

  uint8_t* block_ = nullptr;
  int32_t block_size_ = 0;
  TScMemoryRef memory_;
  TScMemoryRef available_;
  TScBufferSegment* next_ = nullptr;
  int32_t end_ = 0;
  int64_t running_index_ = 0;
};

// A stack of spare segment objects; it owns (and at the end frees) those it holds.
class TScBufferSegmentStack : public TObject {
  KESTRO_CLASS(TScBufferSegmentStack, TObject)
 public:
  // A capacity below 4 becomes 4.
  explicit TScBufferSegmentStack(int capacity);
  ~TScBufferSegmentStack() override;
  TScBufferSegmentStack(const TScBufferSegmentStack&) = delete;
  TScBufferSegmentStack& operator=(const TScBufferSegmentStack&) = delete;

  // False (and nil) when empty.
  bool TryPop(TScBufferSegment*& segment);
  void Push(TScBufferSegment* segment);
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<TScBufferSegment*> items_;
};

// A byte position in a chain. The empty position has no segment and index 0.
struct TScSequencePosition {
  TScBufferSegment* Segment = nullptr;
  int32_t Index = 0;

  // Segment.RunningIndex + Index (Index alone without a segment).
  int64_t GlobalIndex() const { return Segment != nullptr ? Segment->RunningIndex() + Index : Index; }
  bool IsEmpty() const { return Segment == nullptr; }
  friend bool operator==(const TScSequencePosition& a, const TScSequencePosition& b) {
    return a.Segment == b.Segment && a.Index == b.Index;
  }
};

// =====================================================================================
// Read-only sequences
// =====================================================================================

// The bytes from a start position (inclusive) to an end position (exclusive), following the
// segments' links. It does not own its segments. Unless stated otherwise, failures are
// ArgumentException with the quoted text; every slice is a new sequence.
class TScReadOnlySequence : public TObject {
  KESTRO_CLASS(TScReadOnlySequence, TObject)
 public:
  // ArgumentException (no message) when a segment is nil or an index negative.
  TScReadOnlySequence(TScBufferSegment* startSegment, int32_t startIndex, TScBufferSegment* endSegment,
                      int32_t endIndex);

  TScSequencePosition Start() const { return {start_segment_, start_index_}; }
  TScSequencePosition End() const { return {end_segment_, end_index_}; }
  int64_t Length() const;
  bool IsEmpty() const { return Length() == 0; }
  bool IsSingleSegment() const { return start_segment_ == end_segment_; }

  // The first contiguous window.
  TScMemoryRef GetFirst() const;
  // The position offset bytes after Start ("Offset" for a negative offset or one beyond
  // the end). A position at the end of a segment is given as the start of the next one.
  TScSequencePosition GetPosition(int64_t offset) const;
  // The same from origin (an empty origin stands for Start).
  TScSequencePosition GetPositionFrom(int64_t offset, const TScSequencePosition& origin) const;
  // The position of the first byte equal to value, or the empty position.
  TScSequencePosition PositionOf(uint8_t value) const;
  // One enumeration step: the window at position, and position moves to the next
  // segment (empty after the last). False (and the empty window) for an empty position.
  // InvalidOperationException "End position was not reached during enumeration" when the
  // chain ends before the end segment.
  bool TryGet(TScSequencePosition& position, TScMemoryRef& window) const;

  // count bytes from offset start ("Start, Count", "Start", "Count", "Position out of
  // range"; a walk past the end: no message).
  std::unique_ptr<TScReadOnlySequence> Slice(int64_t start, int64_t count) const;
  // From offset start to end ("Start", "EndPos", "Position out of range"); an empty end
  // stands for Start.
  std::unique_ptr<TScReadOnlySequence> SliceToPosition(int64_t start, const TScSequencePosition& end) const;
  // count bytes from start ("Count", "Start", "Position out of range"); an empty start
  // stands for Start.
  std::unique_ptr<TScReadOnlySequence> SlicePositionCount(const TScSequencePosition& start, int64_t count) const;
  // Between two positions ("Position out of range").
  std::unique_ptr<TScReadOnlySequence> SliceBetween(const TScSequencePosition& start,
                                                    const TScSequencePosition& end) const;
  // From a position to the end ("Position out of range"); an empty position gives a copy.
  std::unique_ptr<TScReadOnlySequence> SliceFromPosition(const TScSequencePosition& start) const;
  // From offset start to the end ("Start" for a negative start).
  std::unique_ptr<TScReadOnlySequence> SliceFrom(int64_t start) const;

  // Every byte in one array (InvalidOperationException "End position was not reached
  // during enumeration" when the chain ends early).
  TBytes ToArray() const;

 private:
  // The bytes of a segment that this sequence may read: the end segment's block up to
  // the end index (its writer may still be filling it), any other segment's Memory.
  TScMemoryRef Window(const TScBufferSegment* segment) const;
  int32_t WindowLength(const TScBufferSegment* segment) const;
  // The position offset bytes after origin: exclusive (a position at the end of a
  // segment moves to the start of the next) or inclusive (it stays).
  TScSequencePosition Seek(const TScSequencePosition& origin, int64_t offset, bool inclusive) const;
  TScSequencePosition Walk(TScBufferSegment* segment, int64_t offset, bool inclusive) const;
  std::unique_ptr<TScReadOnlySequence> Make(const TScSequencePosition& start, const TScSequencePosition& end) const;
  int64_t StartGlobal() const { return start_segment_->RunningIndex() + start_index_; }
  int64_t EndGlobal() const { return end_segment_->RunningIndex() + end_index_; }

  TScBufferSegment* start_segment_;
  int32_t start_index_;
  TScBufferSegment* end_segment_;
  int32_t end_index_;
};

// A read-only stream over a sequence (which it does not own and which must outlive it).
class TScReadOnlyStream : public TStream {
  KESTRO_CLASS(TScReadOnlyStream, TStream)
 public:
  // ArgumentException "ReadOnlySequence" for nil.
  explicit TScReadOnlyStream(const TScReadOnlySequence* sequence);

  int64_t Read(void* buffer, int64_t count) override;
  // Exception "The stream is read-only".
  int64_t Write(const void* buffer, int64_t count) override;
  // ArgumentException "Offset" for a negative offset (any origin); EScError
  // sePositionMoreSize beyond the size.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return sequence_->Length(); }
  // Exception "The stream is read-only".
  void SetSize(int64_t newSize) override;

 private:
  const TScReadOnlySequence* sequence_;
  TScBufferSegment* segment_;
  int32_t index_;
  int64_t start_global_;
};

// =====================================================================================
// Pipes
// =====================================================================================

struct TScPipeOptions {
  // The smallest block asked from the pool for a new segment (at least 1).
  int32_t MinimumSegmentSize = 4096;
  // -1: 64 x MinimumSegmentSize; 0 or less: the writer never pauses.
  int64_t PauseWriterThreshold = -1;
  // -1: 16 x MinimumSegmentSize. With a pausing writer it must lie in 1 .. the pause
  // threshold, so that the writer can resume.
  int64_t ResumeWriterThreshold = -1;
};

struct TScReadResult {
  bool IsCanceled = false;
  bool IsCompleted = false;
  // From the read head to the read tail; nil when the pipe holds no segment.
  std::unique_ptr<TScReadOnlySequence> Buffer;
};

struct TScFlushResult {
  bool IsCanceled = false;
  bool IsCompleted = false;
};

// The states of one side, bit sets of TScPipeState.
enum TScPipeState : uint8_t { sAwaiting = 1, sCanceled = 2, sComplited = 4 };
// Operations in progress, bit sets.
enum TScPipeStateOperation : uint8_t { soReading = 1, soTryReading = 2, soWriting = 4 };

// Told that the other side completed, with the exception it completed with (or nil).
using TScPipeCompletionCallback = TMethod<void(TObject* state, const Exception* exception)>;

class TScPipe;

class TScPipeReader : public TObject {
  KESTRO_CLASS(TScPipeReader, TObject)
 public:
  explicit TScPipeReader(TScPipe* pipe) : pipe_(pipe) {}

  // True with a result when the reader need not wait; false (empty result) otherwise.
  bool TryRead(TScReadResult& result);
  // Waits up to timeoutMs (INFINITE: no limit) when needed: OperationCanceledException
  // "The reading timed out after %d milliseconds" (the pipe keeps waiting), "Operation
  // canceled" for a cancelled token. The token must stay alive until the read returns;
  // once it has returned, a cancellation of the token no longer reaches the pipe, so the
  // pipe may be freed while another thread cancels.
  TScReadResult Read(uint32_t timeoutMs = INFINITE, TScCancellationToken* token = nullptr);
  TScReadResult GetReadResult();
  void AdvanceTo(const TScSequencePosition& consumed);
  // Positions inside the last result's Buffer.
  void AdvanceTo(const TScSequencePosition& consumed, const TScSequencePosition& examined);
  void CancelPendingRead();
  void Complete(std::unique_ptr<Exception> exception = nullptr);
  void RegisterReadCallback(const TScNotification& continuation);
  // ArgumentException "Event" for a nil callback.
  void OnWriterCompleted(const TScPipeCompletionCallback& callback, TObject* state);

 private:
  TScPipe* pipe_;
};

class TScPipeWriter : public TObject {
  KESTRO_CLASS(TScPipeWriter, TObject)
 public:
  explicit TScPipeWriter(TScPipe* pipe) : pipe_(pipe) {}

  // Free memory in the writing head, at least sizeHint bytes when sizeHint > 0.
  TScMemoryRef GetMemory(int32_t sizeHint = 0);
  // count bytes of that memory are written.
  void Advance(int32_t count);
  // Commits, then waits up to timeoutMs while paused: OperationCanceledException "The
  // writing timed out after %d milliseconds" (the writer stays paused), "Operation
  // canceled" for a cancelled token. As with Read, a cancellation no longer reaches the
  // pipe once the flush has returned.
  TScFlushResult Flush(uint32_t timeoutMs = INFINITE, TScCancellationToken* token = nullptr);
  // Copies the source window, then as Flush.
  TScFlushResult Write(const TScMemoryRef& source, uint32_t timeoutMs = INFINITE,
                       TScCancellationToken* token = nullptr);
  TScFlushResult GetFlushResult();
  void CancelPendingFlush();
  void Complete(std::unique_ptr<Exception> exception = nullptr);
  void RegisterFlushCallback(const TScNotification& continuation);
  // ArgumentException "Event" for a nil callback.
  void OnReaderCompleted(const TScPipeCompletionCallback& callback, TObject* state);

 private:
  TScPipe* pipe_;
};

class TScPipe : public TObject {
  KESTRO_CLASS(TScPipe, TObject)
 public:
  // ArgumentException "MinimumSegmentSize" or "ResumeWriterThreshold" for options that
  // cannot work (see TScPipeOptions).
  explicit TScPipe(const TScPipeOptions& options = TScPipeOptions());
  ~TScPipe() override;
  TScPipe(const TScPipe&) = delete;
  TScPipe& operator=(const TScPipe&) = delete;

  // After both sides completed: a pipe as new. InvalidOperationException "Both reader and
  // writer has to be completed to be able to reset the pipe" before.
  void Reset();

  TScPipeReader* Reader() const { return reader_face_.get(); }
  TScPipeWriter* Writer() const { return writer_face_.get(); }

  int32_t MinimumSegmentSize() const { return minimum_segment_size_; }
  int64_t PauseWriterThreshold() const { return pause_writer_threshold_; }
  int64_t ResumeWriterThreshold() const { return resume_writer_threshold_; }

  // State queries without the lock.
  bool ReaderMustWait() const { return MustWait(reader_); }
  bool WriterMustWait() const { return MustWait(writer_); }
  bool ReaderCompleted() const { return IsCompleted(reader_); }
  bool WriterCompleted() const { return IsCompleted(writer_); }

 private:
  friend class TScPipeReader;
  friend class TScPipeWriter;

  // What each side keeps. The states are read without the lock; the rest is guarded by it.
  struct TSide {
    TSide(uint8_t initialState, bool signalled) : state(initialState), event(true, signalled) {}
    std::atomic<uint8_t> state;
    TEvent event;                           // signalled when the side need not wait
    TScCancellationToken* token = nullptr;  // of a pending read or flush, not owned
    TScNotification continuation;           // one-shot
    TScPipeCompletionCallback completed;    // told when this side completes; one-shot
    TObject* completed_state = nullptr;
    std::unique_ptr<Exception> exception;   // this side completed with it
  };

  static bool MustWait(const TSide& side) {
    uint8_t state = side.state.load(std::memory_order_acquire);
    return (state & sAwaiting) != 0 && (state & sCanceled) == 0;
  }
  static bool IsCompleted(const TSide& side) { return (side.state.load(std::memory_order_acquire) & sComplited) != 0; }
  static void SetState(TSide& side, uint8_t bits) { side.state.fetch_or(bits, std::memory_order_acq_rel); }
  static void ClearState(TSide& side, uint8_t bits) {
    side.state.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_acq_rel);
  }
  void SetOperation(uint8_t bits) { operation_state_.fetch_or(bits, std::memory_order_acq_rel); }
  void ClearOperation(uint8_t bits) {
    operation_state_.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_acq_rel);
  }
  bool HasOperation(uint8_t bits) const { return (operation_state_.load(std::memory_order_acquire) & bits) != 0; }

  // Writer side.
  TScMemoryRef GetMemory(int32_t sizeHint);
  void AllocateWriteHeadIfNeeded(int32_t sizeHint);
  TScBufferSegment* AllocateSegment(int32_t sizeHint);
  void Advance(int32_t count);
  bool Commit();
  struct TFlushStep {
    bool published = false;
    bool mustWait = false;
    TScFlushResult result;
    std::exception_ptr failure;
    TScCancellationToken* previous = nullptr;  // left by an earlier flush, to unregister
  };
  void PrepareFlush(TScCancellationToken* token, TFlushStep& step);
  TScFlushResult FinishFlush(TFlushStep& step, uint32_t timeoutMs);
  TScFlushResult Flush(uint32_t timeoutMs, TScCancellationToken* token);
  TScFlushResult Write(const TScMemoryRef& source, uint32_t timeoutMs, TScCancellationToken* token);
  TScFlushResult TakeFlushResult();
  TScFlushResult GetFlushResult();
  void CancelPendingFlush() { CancelPending(writer_); }

  // Reader side.
  void CheckReaderNotCompleted() const;
  bool TryRead(TScReadResult& result);
  TScReadResult Read(uint32_t timeoutMs, TScCancellationToken* token);
  TScReadResult TakeReadResult();
  TScReadResult GetReadResult();
  void AdvanceReader(const TScSequencePosition& consumed, const TScSequencePosition& examined);
  void CancelPendingRead() { CancelPending(reader_); }

  // Either side.
  TScCancellationCallback CancelMethod(const TSide& side) {
    return &side == &reader_ ? TScCancellationCallback::Of<&TScPipe::CancelPendingRead>(this)
                             : TScCancellationCallback::Of<&TScPipe::CancelPendingFlush>(this);
  }
  // Under the lock: the token of a call that waits, registered to cancel the wait. Answers
  // the token an earlier call left there (nil when none or the same), which the caller
  // gives to ForgetPrevious once the lock is released: unregistering waits for a callback
  // running in another thread, and that callback takes the lock.
  TScCancellationToken* RememberToken(TSide& side, TScCancellationToken* token);
  void ForgetPrevious(const TSide& side, TScCancellationToken* previous);
  void ForgetToken(TSide& side);
  // Waits for the side's event; a time-out raises OperationCanceledException with the
  // format filled with the time-out.
  void WaitFor(TSide& side, uint32_t timeoutMs, const char* timeoutFormat);
  // Under the lock, the common part of a read or flush result: canceled (the flag is
  // cleared), completed (the other side), and the other side's exception raised once.
  void TakeStates(TSide& side, TSide& other, bool& canceled, bool& completed);
  // GetReadResult / GetFlushResult: takes the result (take) once the side need not wait,
  // forgets the side's token, and raises "Operation canceled" (after canceled, under the
  // lock) when the token was cancelled.
  template <class TResult, class TTake, class TCanceled>
  TResult GetResult(TSide& side, TTake take, TCanceled canceled);
  void CancelPending(TSide& side);
  void Complete(TSide& side, TSide& other, std::unique_ptr<Exception> exception);
  void RegisterCallback(TSide& side, const TScNotification& continuation);
  void OnCompleted(TSide& side, const TScPipeCompletionCallback& callback, TObject* state);
  void TriggerContinuation(TSide& side);
  void CompletePipe();
  void ReturnSegment(TScBufferSegment* segment);
  void ScheduleCallback(const TScNotification& callback);
  void ScheduleWithException(const TScPipeCompletionCallback& callback, TObject* state,
                             std::unique_ptr<Exception> exception);

  bool disposed_ = false;
  const TScEventCallMode callback_mode_ = ecDirectly;
  mutable TCriticalSection lock_;
  int32_t minimum_segment_size_;
  int64_t pause_writer_threshold_;
  int64_t resume_writer_threshold_;
  TSide reader_{sAwaiting, false};
  TSide writer_{0, true};
  std::atomic<uint8_t> operation_state_{0};
  std::unique_ptr<TScPipeReader> reader_face_;
  std::unique_ptr<TScPipeWriter> writer_face_;
  int64_t unconsumed_ = 0;
  int64_t unflushed_ = 0;
  int64_t last_examined_ = -1;
  TScBufferSegmentStack spare_segments_{16};
  TScSequencePosition read_head_;
  TScSequencePosition read_tail_;
  TScBufferSegment* writing_head_ = nullptr;
  TScMemoryRef writing_memory_;
  int32_t buffered_ = 0;
};

// A write-only stream into a pipe writer (not owned); it never flushes.
class TScPipeWriterStream : public TStream {
  KESTRO_CLASS(TScPipeWriterStream, TStream)
 public:
  // ArgumentException "PipeWriter" for nil.
  explicit TScPipeWriterStream(TScPipeWriter* writer);

  // Exception "The stream is write-only".
  int64_t Read(void* buffer, int64_t count) override;
  // Copies into the writer's memory and advances; answers count.
  int64_t Write(const void* buffer, int64_t count) override;
  // 0; nothing moves.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return 0; }
  // Nothing changes: the size is always 0.
  void SetSize(int64_t newSize) override;

 private:
  TScPipeWriter* writer_;
};

// A pipe read from (owned) with the writer of another pipe.
class TScDuplexPipe : public TObject {
  KESTRO_CLASS(TScDuplexPipe, TObject)
 public:
  TScDuplexPipe(std::unique_ptr<TScPipe> pipe, TScPipeReader* input, TScPipeWriter* output)
      : pipe_(std::move(pipe)), input_(input), output_(output) {}

  TScPipeReader* Input() const { return input_; }
  TScPipeWriter* Output() const { return output_; }
  TScPipe* Pipe() const { return pipe_.get(); }

  // Two pipes P1 and P2: transport = (P1, P1's reader, P2's writer), application = (P2,
  // P2's reader, P1's writer). Each duplex pipe owns the pipe it reads from, so both must
  // be kept while either is used.
  static void CreateConnectionPair(const TScPipeOptions& options, std::unique_ptr<TScDuplexPipe>& transport,
                                   std::unique_ptr<TScDuplexPipe>& application);

 private:
  std::unique_ptr<TScPipe> pipe_;
  TScPipeReader* input_;
  TScPipeWriter* output_;
};

// The events that deliver a pipe's callbacks when it does not call them directly.
class TScExecMethodAsyncEvent : public TScAsyncEvent {
  KESTRO_CLASS(TScExecMethodAsyncEvent, TScAsyncEvent)
 public:
  TScExecMethodAsyncEvent(TScPipe* pipe, const TScNotification& continuation)
      : pipe_(pipe), continuation_(continuation) {}

 protected:
  void InternalNotify() override;

 private:
  [[maybe_unused]] TScPipe* pipe_;
  TScNotification continuation_;
};

class TScExecWithExceptionAsyncEvent : public TScAsyncEvent {
  KESTRO_CLASS(TScExecWithExceptionAsyncEvent, TScAsyncEvent)
 public:
  // Owns the exception.
  TScExecWithExceptionAsyncEvent(TScPipe* pipe, const TScPipeCompletionCallback& callback, TObject* state,
                                 std::unique_ptr<Exception> exception)
      : pipe_(pipe), callback_(callback), state_(state), exception_(std::move(exception)) {}

 protected:
  void InternalNotify() override;

 private:
  [[maybe_unused]] TScPipe* pipe_;
  TScPipeCompletionCallback callback_;
  TObject* state_;
  std::unique_ptr<Exception> exception_;
};

}  // namespace kestro

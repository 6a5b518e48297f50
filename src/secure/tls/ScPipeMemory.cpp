// The memory pool, memory windows, segments and read-only sequences of ScPipe.
#include <algorithm>
#include <cstring>

#include "platform/Units.h"
#include "secure/tls/ScPipe.h"

namespace kestro {

namespace {

constexpr int32_t kSizeClasses[TScMemoryPool::SizeClassCount] = {4096, 16384, 32768, 65536};

const char* const kEndNotReached = "End position was not reached during enumeration";
const char* const kPositionOutOfRange = "Position out of range";

std::atomic<TScMemoryPool*> g_pool{nullptr};

void InitializeScPipe() { g_pool.store(new TScMemoryPool(), std::memory_order_release); }
void FinalizeScPipe() { delete g_pool.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace

// After the thread unit.
KESTRO_UNIT("ScPipe", uoScPipe, InitializeScPipe, FinalizeScPipe);

TScMemoryPool* ScMemoryPool() { return g_pool.load(std::memory_order_acquire); }

// =====================================================================================
// TScMemoryPool
// =====================================================================================

TScMemoryPool::~TScMemoryPool() {
  for (int c = 0; c < SizeClassCount; ++c) {
    for (int i = 0; i < counts_[c]; ++i) FreeBlock(slots_[c][i].block);
    counts_[c] = 0;
  }
}

int32_t TScMemoryPool::GetBlockSize(int32_t size) {
  for (int32_t classSize : kSizeClasses) {
    if (size <= classSize) return classSize;
  }
  return size;
}

int TScMemoryPool::GetSizeClass(int32_t size) {
  for (int c = 0; c < SizeClassCount; ++c) {
    if (size == kSizeClasses[c]) return c;
  }
  return -1;
}

uint8_t* TScMemoryPool::Allocate(int32_t size, int32_t& blockSize) {
  if (size < 0) throw ArgumentException("Size");
  size = GetBlockSize(size);
  int sizeClass = GetSizeClass(size);
  uint8_t* block = nullptr;
  if (sizeClass >= 0) {
    TLock lock(lock_);
    int32_t& count = counts_[sizeClass];
    if (count > 0) {
      --count;
      TSlot& slot = slots_[sizeClass][count];
      block = slot.block;
      size = slot.size;
      slot = TSlot();
    }
  }
  if (block == nullptr) block = new uint8_t[static_cast<size_t>(size)];
  in_use_.fetch_add(1, std::memory_order_acq_rel);
  blockSize = size;
  return block;
}

void TScMemoryPool::Release(uint8_t* block, int32_t size) {
  if (block == nullptr) return;
  in_use_.fetch_sub(1, std::memory_order_acq_rel);
  int sizeClass = GetSizeClass(size);
  if (sizeClass >= 0) {
    TLock lock(lock_);
    int32_t& count = counts_[sizeClass];
    if (count < BlocksPerClass) {
      slots_[sizeClass][count] = TSlot{block, size};
      ++count;
      return;
    }
  }
  FreeBlock(block);
}

void TScMemoryPool::FreeBlock(uint8_t* block) { delete[] block; }

int TScMemoryPool::KeptBlocks(int sizeClass) const {
  if (sizeClass < 0 || sizeClass >= SizeClassCount) return 0;
  TLock lock(lock_);
  return counts_[sizeClass];
}

// =====================================================================================
// TScMemoryRefHelper
// =====================================================================================

int32_t TScMemoryRefHelper::IndexOf(const TScMemoryRef& window, uint8_t value) {
  return IndexOf(window, 0, window.Length, value);
}

int32_t TScMemoryRefHelper::IndexOf(const TScMemoryRef& window, int32_t start, int32_t count, uint8_t value) {
  if (window.Data == nullptr || window.Length <= 0 || count <= 0 || start < 0) return -1;
  if (start > window.Length || count > window.Length - start) return -1;
  const uint8_t* from = window.Data + window.Offset + start;
  const void* hit = std::memchr(from, value, static_cast<size_t>(count));
  return hit != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - from) : -1;
}

TScMemoryRef TScMemoryRefHelper::Slice(const TScMemoryRef& window, int32_t start, int32_t count) {
  if (start < 0 || count < 0 || window.Length < start || window.Length - start < count) {
    throw ArgumentException("Offset");
  }
  return TScMemoryRef{window.Data, window.Offset + start, count};
}

TScMemoryRef TScMemoryRefHelper::Slice(const TScMemoryRef& window, int32_t start) {
  if (start < 0 || window.Length < start) throw ArgumentException("Offset");
  return TScMemoryRef{window.Data, window.Offset + start, window.Length - start};
}

void TScMemoryRefHelper::CopyTo(const TScMemoryRef& source, const TScMemoryRef& destination) {
  if (source.Data == nullptr || destination.Data == nullptr) throw ArgumentException("Memory");
  if (destination.Length < source.Length) throw ArgumentException("Destination too short");
  if (source.Length > 0) {
    std::memmove(destination.Begin(), source.Begin(), static_cast<size_t>(source.Length));
  }
}

void TScMemoryRefHelper::CopyFromBuffer(const void* buffer, int32_t count, const TScMemoryRef& destination) {
  if (buffer == nullptr || destination.Data == nullptr || count < 0) throw ArgumentException("Memory");
  if (destination.Length < count) throw ArgumentException("Destination too short");
  if (count > 0) std::memmove(destination.Begin(), buffer, static_cast<size_t>(count));
}

void TScMemoryRefHelper::CopyToBuffer(const TScMemoryRef& window, int32_t start, void* buffer, int32_t count) {
  if (window.Data == nullptr || buffer == nullptr || count < 0) throw ArgumentException("Memory");
  if (count > 0) std::memmove(buffer, window.Begin() + start, static_cast<size_t>(count));
}

// =====================================================================================
// Segments
// =====================================================================================

TScBufferSegment::~TScBufferSegment() { ReleaseBlock(); }

void TScBufferSegment::ReleaseBlock() {
  if (block_ == nullptr) return;
  TScMemoryPool* pool = ScMemoryPool();
  if (pool != nullptr) {
    pool->Release(block_, block_size_);
  } else {
    TScMemoryPool::FreeBlock(block_);
  }
  block_ = nullptr;
  block_size_ = 0;
}

void TScBufferSegment::SetOwnedMemory(uint8_t* block, int32_t size) {
  ReleaseBlock();
  block_ = block;
  block_size_ = size;
  available_ = TScMemoryRef{block, 0, size};
  memory_ = TScMemoryRef{block, 0, 0};
  end_ = 0;
}

void TScBufferSegment::ResetMemory() {
  ReleaseBlock();
  next_ = nullptr;
  running_index_ = 0;
  end_ = 0;
  memory_ = TScMemoryRef();
  available_ = TScMemoryRef();
}

void TScBufferSegment::SetEnd(int32_t value) {
  if (value < 0 || value > available_.Length) throw ArgumentException();
  end_ = value;
  memory_ = TScMemoryRefHelper::Slice(available_, 0, value);
}

void TScBufferSegment::SetNext(TScBufferSegment* segment) {
  next_ = segment;
  for (TScBufferSegment* s = this; s->next_ != nullptr; s = s->next_) {
    s->next_->running_index_ = s->running_index_ + s->end_;
  }
}

int64_t TScBufferSegment::GetLength(const TScBufferSegment* startSegment, int32_t startIndex,
                                    const TScBufferSegment* endSegment, int32_t endIndex) {
  return endSegment->RunningIndex() + endIndex - startIndex - startSegment->RunningIndex();
}

int64_t TScBufferSegment::GetLength(int64_t startGlobalIndex, const TScBufferSegment* endSegment, int32_t endIndex) {
  return endSegment->RunningIndex() + endIndex - startGlobalIndex;
}

TScBufferSegmentStack::TScBufferSegmentStack(int capacity) { items_.reserve(static_cast<size_t>(std::max(capacity, 4))); }

TScBufferSegmentStack::~TScBufferSegmentStack() {
  for (TScBufferSegment* segment : items_) delete segment;
}

bool TScBufferSegmentStack::TryPop(TScBufferSegment*& segment) {
  if (items_.empty()) {
    segment = nullptr;
    return false;
  }
  segment = items_.back();
  items_.pop_back();
  return true;
}

void TScBufferSegmentStack::Push(TScBufferSegment* segment) { items_.push_back(segment); }

// =====================================================================================
// TScReadOnlySequence
// =====================================================================================

TScReadOnlySequence::TScReadOnlySequence(TScBufferSegment* startSegment, int32_t startIndex,
                                         TScBufferSegment* endSegment, int32_t endIndex)
    : start_segment_(startSegment), start_index_(startIndex), end_segment_(endSegment), end_index_(endIndex) {
  if (startSegment == nullptr || endSegment == nullptr || startIndex < 0 || endIndex < 0) {
    throw ArgumentException();
  }
}

TScMemoryRef TScReadOnlySequence::Window(const TScBufferSegment* segment) const {
  if (segment == end_segment_) return TScMemoryRef{segment->AvailableMemory().Data, 0, end_index_};
  return segment->Memory();
}

int32_t TScReadOnlySequence::WindowLength(const TScBufferSegment* segment) const {
  return segment == end_segment_ ? end_index_ : segment->Memory().Length;
}

int64_t TScReadOnlySequence::Length() const {
  if (IsSingleSegment()) return static_cast<int64_t>(end_index_) - start_index_;
  return TScBufferSegment::GetLength(start_segment_, start_index_, end_segment_, end_index_);
}

TScMemoryRef TScReadOnlySequence::GetFirst() const {
  if (IsSingleSegment()) {
    return TScMemoryRefHelper::Slice(Window(start_segment_), start_index_, end_index_ - start_index_);
  }
  return TScMemoryRefHelper::Slice(Window(start_segment_), start_index_);
}

TScSequencePosition TScReadOnlySequence::Walk(TScBufferSegment* segment, int64_t offset, bool inclusive) const {
  while (segment != nullptr) {
    if (segment == end_segment_) {
      if (offset <= end_index_) return {segment, static_cast<int32_t>(offset)};
      throw ArgumentException();
    }
    int32_t length = segment->Memory().Length;
    if (offset < length || (inclusive && offset == length)) return {segment, static_cast<int32_t>(offset)};
    offset -= length;
    segment = segment->NextSegment();
  }
  throw ArgumentException();
}

TScSequencePosition TScReadOnlySequence::Seek(const TScSequencePosition& origin, int64_t offset, bool inclusive) const {
  if (origin.Segment == end_segment_) {
    if (static_cast<int64_t>(end_index_) - origin.Index >= offset) {
      return {origin.Segment, static_cast<int32_t>(origin.Index + offset)};
    }
    throw ArgumentException("Offset");
  }
  int64_t rest = static_cast<int64_t>(origin.Segment->Memory().Length) - origin.Index;
  if (offset < rest || (inclusive && offset == rest)) {
    return {origin.Segment, static_cast<int32_t>(origin.Index + offset)};
  }
  if (rest < 0) throw ArgumentException(kPositionOutOfRange);
  return Walk(origin.Segment->NextSegment(), offset - rest, inclusive);
}

TScSequencePosition TScReadOnlySequence::GetPosition(int64_t offset) const {
  if (offset < 0) throw ArgumentException("Offset");
  return Seek(Start(), offset, false);
}

TScSequencePosition TScReadOnlySequence::GetPositionFrom(int64_t offset, const TScSequencePosition& origin) const {
  if (offset < 0) throw ArgumentException("Offset");
  return Seek(origin.Segment != nullptr ? origin : Start(), offset, false);
}

TScSequencePosition TScReadOnlySequence::PositionOf(uint8_t value) const {
  if (IsSingleSegment()) {
    int32_t i = TScMemoryRefHelper::IndexOf(Window(start_segment_), start_index_, end_index_ - start_index_, value);
    return i >= 0 ? TScSequencePosition{start_segment_, start_index_ + i} : TScSequencePosition();
  }
  TScBufferSegment* segment = start_segment_;
  int32_t from = start_index_;
  while (true) {
    TScMemoryRef window = Window(segment);
    int32_t i = TScMemoryRefHelper::IndexOf(window, from, window.Length - from, value);
    if (i >= 0) return {segment, from + i};
    if (segment == end_segment_) return {};
    segment = segment->NextSegment();
    if (segment == nullptr) throw InvalidOperationException(kEndNotReached);
    from = 0;
  }
}

bool TScReadOnlySequence::TryGet(TScSequencePosition& position, TScMemoryRef& window) const {
  TScBufferSegment* segment = position.Segment;
  if (segment == nullptr) {
    window = TScMemoryRef();
    return false;
  }
  if (segment == end_segment_) {
    window = TScMemoryRefHelper::Slice(Window(segment), position.Index, end_index_ - position.Index);
    position = TScSequencePosition();
    return true;
  }
  if (segment->NextSegment() == nullptr) throw InvalidOperationException(kEndNotReached);
  window = TScMemoryRefHelper::Slice(Window(segment), position.Index);
  position = TScSequencePosition{segment->NextSegment(), 0};
  return true;
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::Make(const TScSequencePosition& start,
                                                               const TScSequencePosition& end) const {
  // A start at the start of the segment after the end's segment is the same place as an
  // end at the end of that segment: keep both in one segment so that the new sequence
  // reaches its end.
  if (start.Segment != end.Segment && start.Segment != nullptr && end.Segment != nullptr &&
      start.GlobalIndex() == end.GlobalIndex()) {
    return std::make_unique<TScReadOnlySequence>(end.Segment, end.Index, end.Segment, end.Index);
  }
  return std::make_unique<TScReadOnlySequence>(start.Segment, start.Index, end.Segment, end.Index);
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::Slice(int64_t start, int64_t count) const {
  if (start < 0 || count < 0) throw ArgumentException("Start, Count");
  if (IsSingleSegment()) {
    if (static_cast<int64_t>(end_index_) - start_index_ < start) throw ArgumentException("Start");
    int64_t newStart = start_index_ + start;
    if (end_index_ - newStart < count) throw ArgumentException("Count");
    return Make({start_segment_, static_cast<int32_t>(newStart)},
                {start_segment_, static_cast<int32_t>(newStart + count)});
  }
  TScSequencePosition begin;
  int64_t rest = static_cast<int64_t>(start_segment_->Memory().Length) - start_index_;
  if (start < rest) {
    begin = {start_segment_, static_cast<int32_t>(start_index_ + start)};
  } else {
    if (rest < 0) throw ArgumentException(kPositionOutOfRange);
    begin = Walk(start_segment_->NextSegment(), start - rest, false);
    if (begin.Segment == nullptr) throw ArgumentException("BeginObject");
    if (begin.Segment == end_segment_) {
      if (static_cast<int64_t>(end_index_) - begin.Index < count) throw ArgumentException("Count");
      return Make(begin, {end_segment_, static_cast<int32_t>(begin.Index + count)});
    }
  }
  int64_t after = static_cast<int64_t>(WindowLength(begin.Segment)) - begin.Index;
  if (after >= count) return Make(begin, {begin.Segment, static_cast<int32_t>(begin.Index + count)});
  if (after < 0) throw ArgumentException(kPositionOutOfRange);
  return Make(begin, Walk(begin.Segment->NextSegment(), count - after, true));
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::SliceToPosition(int64_t start,
                                                                          const TScSequencePosition& endPosition) const {
  if (start < 0) throw ArgumentException("Start");
  if (endPosition.Index < 0) throw ArgumentException("EndPos");
  TScSequencePosition end = endPosition.Segment != nullptr ? endPosition : Start();
  int64_t endGlobal = end.GlobalIndex();
  if (endGlobal < StartGlobal() || endGlobal > EndGlobal()) throw ArgumentException(kPositionOutOfRange);
  if (end.Segment == start_segment_) {
    if (static_cast<int64_t>(end.Index) - start_index_ < start) throw ArgumentException("Start");
    return Make({start_segment_, static_cast<int32_t>(start_index_ + start)}, end);
  }
  if (endGlobal < StartGlobal() + start) throw ArgumentException("Start");
  int64_t rest = static_cast<int64_t>(start_segment_->Memory().Length) - start_index_;
  if (start < rest) return Make({start_segment_, static_cast<int32_t>(start_index_ + start)}, end);
  if (rest < 0) throw ArgumentException(kPositionOutOfRange);
  return Make(Walk(start_segment_->NextSegment(), start - rest, false), end);
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::SlicePositionCount(const TScSequencePosition& startPosition,
                                                                             int64_t count) const {
  if (count < 0) throw ArgumentException("Count");
  if (startPosition.Index < 0) throw ArgumentException("Start");
  TScSequencePosition begin = startPosition.Segment != nullptr ? startPosition : Start();
  if (IsSingleSegment()) {
    if (begin.Segment != start_segment_ || begin.Index < start_index_ || begin.Index > end_index_) {
      throw ArgumentException(kPositionOutOfRange);
    }
    if (static_cast<int64_t>(end_index_) - begin.Index < count) throw ArgumentException("Count");
    return Make(begin, {begin.Segment, static_cast<int32_t>(begin.Index + count)});
  }
  int64_t beginGlobal = begin.GlobalIndex();
  if (beginGlobal < StartGlobal() || beginGlobal > EndGlobal()) throw ArgumentException(kPositionOutOfRange);
  if (EndGlobal() < beginGlobal + count) throw ArgumentException("Count");
  int64_t after = static_cast<int64_t>(WindowLength(begin.Segment)) - begin.Index;
  if (after >= count) return Make(begin, {begin.Segment, static_cast<int32_t>(begin.Index + count)});
  if (after < 0) throw ArgumentException(kPositionOutOfRange);
  return Make(begin, Walk(begin.Segment->NextSegment(), count - after, true));
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::SliceBetween(const TScSequencePosition& start,
                                                                       const TScSequencePosition& end) const {
  if (IsSingleSegment()) {
    if (start.Segment != start_segment_ || end.Segment != start_segment_ || start.Index < start_index_ ||
        start.Index > end.Index || end.Index > end_index_) {
      throw ArgumentException(kPositionOutOfRange);
    }
  } else {
    int64_t first = start.GlobalIndex();
    int64_t second = end.GlobalIndex();
    if (first < StartGlobal() || first > second || second > EndGlobal()) throw ArgumentException(kPositionOutOfRange);
  }
  return Make(start, end);
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::SliceFromPosition(const TScSequencePosition& start) const {
  if (start.Segment == nullptr) return Make(Start(), End());
  if (IsSingleSegment()) {
    if (start.Segment != start_segment_ || start.Index < start_index_ || start.Index > end_index_) {
      throw ArgumentException(kPositionOutOfRange);
    }
  } else {
    int64_t first = start.GlobalIndex();
    if (first < StartGlobal() || first > EndGlobal()) throw ArgumentException(kPositionOutOfRange);
  }
  return Make(start, End());
}

std::unique_ptr<TScReadOnlySequence> TScReadOnlySequence::SliceFrom(int64_t start) const {
  if (start < 0) throw ArgumentException("Start");
  if (start == 0) return Make(Start(), End());
  return Make(GetPosition(start), End());
}

TBytes TScReadOnlySequence::ToArray() const {
  int64_t length = Length();
  TBytes bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
  if (bytes.empty()) return bytes;
  if (IsSingleSegment()) {
    TScMemoryRefHelper::CopyToBuffer(Window(start_segment_), start_index_, bytes.data(),
                                     static_cast<int32_t>(bytes.size()));
    return bytes;
  }
  size_t done = 0;
  TScBufferSegment* segment = start_segment_;
  int32_t from = start_index_;
  while (done < bytes.size()) {
    if (segment == nullptr) throw InvalidOperationException(kEndNotReached);
    int32_t count = WindowLength(segment) - from;
    count = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(bytes.size() - done)));
    if (count > 0) {
      TScMemoryRefHelper::CopyToBuffer(Window(segment), from, bytes.data() + done, count);
      done += static_cast<size_t>(count);
    }
    if (segment == end_segment_) break;
    segment = segment->NextSegment();
    from = 0;
  }
  if (done < bytes.size()) throw InvalidOperationException(kEndNotReached);
  return bytes;
}

// =====================================================================================
// TScReadOnlyStream
// =====================================================================================

TScReadOnlyStream::TScReadOnlyStream(const TScReadOnlySequence* sequence) : sequence_(sequence) {
  if (sequence == nullptr) throw ArgumentException("ReadOnlySequence");
  TScSequencePosition start = sequence->Start();
  segment_ = start.Segment;
  index_ = start.Index;
  start_global_ = start.GlobalIndex();
}

int64_t TScReadOnlyStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (buffer == nullptr) throw ArgumentException("Buffer");
  uint8_t* to = static_cast<uint8_t*>(buffer);
  TScBufferSegment* end = sequence_->End().Segment;
  int32_t endIndex = sequence_->End().Index;
  int64_t copied = 0;
  while (count > 0 && segment_ != nullptr) {
    bool last = segment_ == end;
    int32_t limit = last ? endIndex : segment_->Memory().Length;
    int64_t available = static_cast<int64_t>(limit) - index_;
    if (available > 0) {
      int32_t n = static_cast<int32_t>(std::min(available, count));
      std::memcpy(to + copied, segment_->AvailableMemory().Data + index_, static_cast<size_t>(n));
      index_ += n;
      copied += n;
      count -= n;
    }
    if (last || index_ < limit) break;
    TScBufferSegment* next = segment_->NextSegment();
    if (next == nullptr) break;
    segment_ = next;
    index_ = 0;
  }
  return copied;
}

int64_t TScReadOnlyStream::Write(const void*, int64_t) { throw Exception("The stream is read-only"); }

void TScReadOnlyStream::SetSize(int64_t) { throw Exception("The stream is read-only"); }

int64_t TScReadOnlyStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset < 0) throw ArgumentException("Offset");
  int64_t current = segment_->RunningIndex() + index_ - start_global_;
  int64_t size = sequence_->Length();
  int64_t position = current;
  switch (origin) {
    case soBeginning:
      position = offset;
      break;
    case soCurrent:
      position = current + offset;
      break;
    case soEnd:
      position = size + offset;
      break;
  }
  if (position > size) RaiseScError(sePositionMoreSize);
  if (position != current) {
    TScSequencePosition at = sequence_->GetPosition(position);
    segment_ = at.Segment;
    index_ = at.Index;
  }
  return position;
}

}  // namespace kestro

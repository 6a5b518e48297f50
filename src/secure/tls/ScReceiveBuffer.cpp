#include "secure/tls/ScReceiveBuffer.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

TReceiveBuffer::TReceiveBuffer(int32_t blockSize) : block_size_(blockSize) {
  if (blockSize < 1) RaiseScError(seInvalidInputArgs);
  blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(blockSize)));
}

TReceiveBuffer::~TReceiveBuffer() = default;

int64_t TReceiveBuffer::LengthLocked() const {
  return static_cast<int64_t>(blocks_.size() - 1) * block_size_ + write_offset_ - read_offset_;
}

void TReceiveBuffer::Write(const void* buffer, int32_t offset, int32_t count) {
  if (count < 1) return;
  if (offset < 0 || buffer == nullptr) RaiseScError(seInvalidInputArgs);
  const uint8_t* source = static_cast<const uint8_t*>(buffer) + offset;
  int32_t rest = count;
  while (rest > 0) {
    uint8_t* block;
    int32_t at;
    {
      TLock lock(data_lock_);
      // The reader may have returned a single full block to offset 0 meanwhile.
      if (write_offset_ == block_size_) {
        auto fresh = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(block_size_));
        blocks_.push_back(std::move(fresh));
        write_offset_ = 0;
      }
      block = blocks_.back().get();
      at = write_offset_;
    }
    const int32_t n = std::min(rest, block_size_ - at);
    std::memcpy(block + at, source, static_cast<size_t>(n));
    source += n;
    rest -= n;
    TLock lock(data_lock_);
    write_offset_ += n;
    data_event_.SetEvent();
  }
  TLock lock(callback_lock_);
  if (on_receive_) on_receive_(this);
}

template <class TSink>
int64_t TReceiveBuffer::ReadPieces(int64_t count, TSink&& sink) {
  int64_t wanted = count;
  while (wanted > 0) {
    const uint8_t* block;
    int64_t n;
    {
      TLock lock(data_lock_);
      block = blocks_.front().get();
      const int32_t end = blocks_.size() == 1 ? write_offset_ : block_size_;
      n = std::min<int64_t>(wanted, end - read_offset_);
    }
    if (n < 1) break;
    // Only this thread moves read_offset_; the writer never touches these bytes.
    sink(block + read_offset_, static_cast<int32_t>(n));
    wanted -= n;
    std::unique_ptr<uint8_t[]> done;
    TLock lock(data_lock_);
    read_offset_ += static_cast<int32_t>(n);
    if (read_offset_ == block_size_) {
      if (blocks_.size() < 2) {
        // The single block is full and read: it is reused from its start.
        read_offset_ = write_offset_ = 0;
        break;
      }
      done = std::move(blocks_.front());
      blocks_.pop_front();
      read_offset_ = 0;
    }
  }
  return count - wanted;
}

// The count read is at most count, so it fits.
int32_t TReceiveBuffer::Read(void* buffer, int32_t offset, int32_t count) {
  if (count < 1) return 0;
  if (buffer == nullptr) {
    return static_cast<int32_t>(ReadPieces(count, [](const uint8_t*, int32_t) {}));
  }
  if (offset < 0) RaiseScError(seInvalidInputArgs);
  uint8_t* target = static_cast<uint8_t*>(buffer) + offset;
  return static_cast<int32_t>(ReadPieces(count, [&target](const uint8_t* p, int32_t n) {
    std::memcpy(target, p, static_cast<size_t>(n));
    target += n;
  }));
}

int64_t TReceiveBuffer::ReadToStream(TStream& stream) {
  return ReadPieces(INT64_MAX, [&stream](const uint8_t* p, int32_t n) { stream.WriteBuffer(p, n); });
}

int64_t TReceiveBuffer::DataLength() {
  TLock lock(data_lock_);
  return LengthLocked();
}

bool TReceiveBuffer::WaitForData(int32_t count, uint32_t timeout, TScErrorCode& errorCode) {
  errorCode = seConnectionTimeout;
  if (timeout == 0) {
    const bool enough = DataLength() >= count;
    if (enough) errorCode = seSuccess;
    return enough;
  }
  const uint32_t start = GetTickCount32();
  for (;;) {
    {
      TLock lock(data_lock_);
      if (LengthLocked() >= count) {
        errorCode = seSuccess;
        return true;
      }
      if (closed_) {
        errorCode = seSocketClosed;
        return false;
      }
      if (TickDiff(start, GetTickCount32()) > timeout) return false;
      data_event_.ResetEvent();
    }
    if (data_event_.WaitFor(timeout) != wrSignaled) return false;
  }
}

bool TReceiveBuffer::WaitForData(int32_t count, uint32_t timeout) {
  TScErrorCode errorCode;
  return WaitForData(count, timeout, errorCode);
}

void TReceiveBuffer::Close() {
  TLock lock(data_lock_);
  data_event_.SetEvent();
  closed_ = true;
}

const uint8_t* TReceiveBuffer::BlockAt(size_t k, int32_t& end) {
  TLock lock(data_lock_);
  if (k >= blocks_.size()) return nullptr;
  end = k + 1 == blocks_.size() ? write_offset_ : block_size_;
  return blocks_[k].get();
}

uint8_t TReceiveBuffer::PeekByte(int64_t index) {
  TLock lock(data_lock_);
  if (index < 0 || index >= LengthLocked()) RaiseScError(seNotEnoughData);
  const int64_t position = read_offset_ + index;
  const int64_t k = position / block_size_;
  return blocks_[static_cast<size_t>(k)][static_cast<size_t>(position - k * block_size_)];
}

int64_t TReceiveBuffer::IndexOf(uint8_t value, int64_t startIndex) {
  if (startIndex < 0) RaiseScError(seInvalidInputArgs);
  const int32_t readOffset = ReadOffset();
  const int64_t position = readOffset + startIndex;
  size_t k = static_cast<size_t>(position / block_size_);
  int64_t at = position - static_cast<int64_t>(k) * block_size_;
  for (;; ++k, at = 0) {
    int32_t end = 0;
    const uint8_t* block = BlockAt(k, end);
    if (block == nullptr) return -1;
    if (at < end) {
      const void* hit = std::memchr(block + at, value, static_cast<size_t>(end - at));
      if (hit != nullptr) {
        return static_cast<int64_t>(k) * block_size_ + (static_cast<const uint8_t*>(hit) - block) - readOffset;
      }
    }
  }
}

void TReceiveBuffer::SetOnReceive(TScReceiveEvent callback) {
  TLock lock(callback_lock_);
  on_receive_ = callback;
}

TScReceiveEvent TReceiveBuffer::GetOnReceive() {
  TLock lock(callback_lock_);
  return on_receive_;
}

size_t TReceiveBuffer::BlockCount() {
  TLock lock(data_lock_);
  return blocks_.size();
}

int32_t TReceiveBuffer::ReadOffset() {
  TLock lock(data_lock_);
  return read_offset_;
}

int32_t TReceiveBuffer::WriteOffset() {
  TLock lock(data_lock_);
  return write_offset_;
}

bool TReceiveBuffer::Closed() {
  TLock lock(data_lock_);
  return closed_;
}

}  // namespace kestro

// MemData, string heap: the buffers that hold a record's out-of-record strings and bytes
// (dtExtString, dtExtWideString, dtExtVarBytes). A record keeps only a length and the
// data pointer of a buffer; copies of a record share the buffer through its count.
//
// Buffer layout (the data pointer is only 2-byte aligned; all header access is memcpy):
//
//   data - 6   int32   Size      capacity in bytes: a multiple of 8 for a small buffer,
//                                the requested size for a large one
//   data - 2   uint16  RefCount  100 + the number of references (101: one; 100: free)
//
// While a small buffer is free its first 8 data bytes hold the next free buffer of its
// size class. Small buffers (up to 2000 bytes, 250 classes of 8 bytes) are carved from
// 16384-byte pages, whose first 8 bytes link to the previously allocated page, and are
// recycled through one free list per class; a request above 2000 bytes is a separate
// allocation of its own ("large"). Clear drops every page at once and keeps the large
// buffers, which their holders dispose one by one.
//
// A heap is used by one thread at a time (its record store's) and takes no lock, unless
// SetThreadSafe(true) gives it one: NewBuf, DisposeBuf, AddRef, the Alloc* members and
// Clear then run under it, so threads may share the heap.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

class TStringHeap {
 public:
  static constexpr int32_t PageSize = 16384;
  static constexpr int32_t PageLinkSize = 8;
  static constexpr int32_t PageUsable = PageSize - PageLinkSize;  // 16376
  static constexpr int32_t Granularity = 8;
  static constexpr int32_t SmallClasses = 250;
  static constexpr int32_t MaxSmallSize = SmallClasses * Granularity;  // 2000
  static constexpr int32_t HeaderSize = 6;
  static constexpr uint16_t FreeMark = 100;
  static constexpr uint16_t MaxRefCount = 65535;
  // Below this many bytes the rest of a page cannot hold the smallest buffer.
  static constexpr int32_t MinCarve = Granularity + HeaderSize;  // 14

  TStringHeap() = default;
  // Clear (large buffers still handed out are the holders' to dispose).
  ~TStringHeap();
  TStringHeap(const TStringHeap&) = delete;
  TStringHeap& operator=(const TStringHeap&) = delete;

  // A buffer of at least size bytes with one reference, or nil when size <= 0.
  void* NewBuf(int32_t size);
  // Drops one reference; the last returns the buffer to its free list (small) or to the
  // system (large). nil does nothing. A buffer that is not in use fails the assertion
  // "DisposeBuf failed", a damaged size "SmallTab in DisposeBuf failed" (unit MemData);
  // nothing changes then.
  void DisposeBuf(void* buf);
  // Adds one reference; nil does nothing. A buffer that is not in use, or that already
  // has the most references the 16-bit count can hold (65435), fails the assertion
  // "AddRefStr failed" (unit MemData) and nothing changes.
  void AddRef(void* buf);

  // len bytes of text and a zero byte (len < 0: the zero-terminated length); nil text
  // gives nil.
  char* AllocStr(const char* text, int32_t len = -1) {
    // NewBuf's steps, here for the common case: a small buffer carved from the current
    // page with room left after it, no free buffer of its class to take first.
    if (text != nullptr && len >= 0 && len < MaxSmallSize && pages_ != nullptr && !lock_) {
      const int32_t size = (len + Granularity) / Granularity * Granularity;  // len + 1 rounded up
      if (small_tab_[static_cast<size_t>(size / Granularity - 1)] == nullptr &&
          free_in_page_ - (size + HeaderSize) >= MinCarve) {
        uint8_t* data = pages_ + PageLinkSize + (PageUsable - free_in_page_) + HeaderSize;
        free_in_page_ -= size + HeaderSize;
        empty_ = false;
        std::memcpy(data - HeaderSize, &size, sizeof size);
        const uint16_t refCount = FreeMark + 1;
        std::memcpy(data - sizeof refCount, &refCount, sizeof refCount);
        std::memcpy(data, text, static_cast<size_t>(len));
        data[len] = 0;
        return reinterpret_cast<char*>(data);
      }
    }
    return AllocStrOfBuf(text, len);
  }
  // As AllocStr after dropping the trailing blanks and zero bytes of the len bytes; len
  // becomes the length kept.
  char* AllocTrimmedStr(const char* text, int32_t& len);
  // len UTF-16 units of text and a zero unit (len < 0: the zero-terminated length).
  WideChar* AllocWideStr(const WideChar* text, int32_t len = -1);
  // As AllocWideStr after dropping trailing units 0 and 32; len in units.
  WideChar* AllocTrimmedWideStr(const WideChar* text, int32_t& len);

  // Releases every page at once and empties the free lists; large buffers stay.
  // Nothing when Empty.
  void Clear();

  // No buffer was handed out since creation or the last Clear: every small buffer handed
  // out before that Clear is gone.
  bool Empty() const { return empty_; }
  // A large buffer was handed out since the last Clear.
  bool HasLargeBuffers() const { return has_large_buffers_; }
  // The most recent page (nil when none) and the bytes not yet carved from it.
  const void* Pages() const { return pages_; }
  int32_t FreeInPage() const { return free_in_page_; }

  // Whether the heap's members run under its lock.
  bool ThreadSafe() const { return lock_ != nullptr; }
  // true creates the lock, false frees it; no change when value equals ThreadSafe. Switch
  // it while no other thread uses the heap.
  void SetThreadSafe(bool value);

 private:
  // Enters the heap's lock for its lifetime, when the heap has one.
  class Guard {
   public:
    explicit Guard(TCriticalSection* lock) : lock_(lock) {
      if (lock_ != nullptr) lock_->Enter();
    }
    ~Guard() {
      if (lock_ != nullptr) lock_->Leave();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TCriticalSection* lock_;
  };

  void NewPage();
  void PushFree(uint8_t* data, int32_t sizeClass);
  // AllocStr through NewBuf.
  char* AllocStrOfBuf(const char* text, int32_t len);

  std::array<uint8_t*, SmallClasses> small_tab_{};  // class k at index k - 1
  int32_t free_in_page_ = PageUsable;
  uint8_t* pages_ = nullptr;
  bool empty_ = true;
  bool has_large_buffers_ = false;
  std::unique_ptr<TCriticalSection> lock_;  // present only while ThreadSafe
};

}  // namespace kestro

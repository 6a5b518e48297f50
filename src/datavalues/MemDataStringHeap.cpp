// MemData, string heap.
#include "datavalues/MemDataStringHeap.h"

#include <cstring>
#include <limits>

#include "core/CLRClasses.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {

// Hands out counted buffers from three sources: a class's free list, the current page, or a
// separate allocation for large requests. The header in front of the data carries what DisposeBuf
// needs to route a buffer back, so callers pass only the data pointer. The string functions
// measure or trim their text and then obtain a buffer through NewBuf or the inline path of
// AllocStr. NewPage and PushFree take no lock themselves and rely on the caller's guard.
constexpr const char* UnitName = "MemData";

// Header fields, at byte offsets before the data pointer.
constexpr int32_t SizeOffset = -6;
constexpr int32_t RefCountOffset = -2;

inline int32_t BufSize(const uint8_t* data) { return Load<int32_t>(data, SizeOffset); }
inline void SetBufSize(uint8_t* data, int32_t v) { Store(data, SizeOffset, v); }
inline uint16_t BufRefCount(const uint8_t* data) { return Load<uint16_t>(data, RefCountOffset); }
inline void SetBufRefCount(uint8_t* data, uint16_t v) { Store(data, RefCountOffset, v); }
// The link kept in the first 8 bytes of a free buffer or of a page.
inline uint8_t* ReadLink(const uint8_t* p) { return Load<uint8_t*>(p); }
inline void WriteLink(uint8_t* p, uint8_t* v) { Store(p, v); }

// WriteLink stores a whole pointer, so a wider one would run into the first buffer's header or
// past the data of an 8-byte buffer.
static_assert(sizeof(uint8_t*) == TStringHeap::PageLinkSize, "a page link and a free link take 8 bytes");

// The memory of pages and large buffers.
inline uint8_t* RawAlloc(intptr_t size) { return static_cast<uint8_t*>(Marshal::AllocHGlobal(size)); }
inline void RawFree(uint8_t* p) { Marshal::FreeHGlobal(p); }

}  // namespace

TStringHeap::~TStringHeap() { Clear(); }

// Whatever was left of the previous page must be used before this call, because free_in_page_
// describes only the newest page.
void TStringHeap::NewPage() {
  uint8_t* page = RawAlloc(PageSize);
  WriteLink(page, pages_);
  pages_ = page;
  free_in_page_ = PageUsable;
}

// Overwrites the first 8 data bytes with the link; Size and RefCount stay as the caller set them.
// Last in, first out.
void TStringHeap::PushFree(uint8_t* data, int32_t sizeClass) {
  uint8_t*& head = small_tab_[static_cast<size_t>(sizeClass - 1)];
  WriteLink(data, head);
  head = data;
}

void* TStringHeap::NewBuf(int32_t size) {
  if (size <= 0) return nullptr;
  Guard guard(lock_.get());
  empty_ = false;
  // Rounds up to a class: 1 and 8 give 1, 9 gives 2, 2000 gives 250, and 2001 gives 251, which is
  // large. The 64-bit sum cannot overflow for sizes near the int32 maximum.
  const int64_t k = (static_cast<int64_t>(size) + Granularity - 1) / Granularity;

  if (k > SmallClasses) {
    uint8_t* block = RawAlloc(static_cast<intptr_t>(size) + HeaderSize);
    has_large_buffers_ = true;
    uint8_t* data = block + HeaderSize;
    // The unrounded size is still above 2000, so DisposeBuf computes a class beyond 250 and frees
    // the block directly.
    SetBufSize(data, size);
    SetBufRefCount(data, FreeMark + 1);
    return data;
  }

  const int32_t sizeClass = static_cast<int32_t>(k);
  uint8_t*& head = small_tab_[static_cast<size_t>(sizeClass - 1)];
  if (head != nullptr) {
    uint8_t* data = head;
    // The link is read before the caller can overwrite it. Size is still valid from the carving,
    // so only the count is set.
    head = ReadLink(data);
    SetBufRefCount(data, FreeMark + 1);
    return data;
  }

  size = sizeClass * Granularity;
  if (pages_ == nullptr) {
    NewPage();
  } else if (free_in_page_ < size + HeaderSize) {
    // The rest of the page becomes a free buffer of the largest class it holds.
    const int32_t restClass = (free_in_page_ - HeaderSize) / Granularity;
    // With 100 bytes left and a 200-byte request, restClass is 94 / 8 = 11: an 88-byte buffer
    // joins list 11 and the last 6 bytes stay unused.
    if (restClass >= 1) {
      uint8_t* rest = pages_ + PageLinkSize + (PageUsable - free_in_page_) + HeaderSize;
      SetBufSize(rest, restClass * Granularity);
      SetBufRefCount(rest, FreeMark);
      PushFree(rest, restClass);
    }
    NewPage();
  }

  // Skips the page link, the bytes already carved and this buffer's header; in a fresh page the
  // data starts at offset 14.
  uint8_t* data = pages_ + PageLinkSize + (PageUsable - free_in_page_) + HeaderSize;
  free_in_page_ -= size + HeaderSize;
  if (free_in_page_ < MinCarve) {
    // Too little is left for another buffer: this one takes the rest in whole units.
    const int32_t extra = free_in_page_ / Granularity * Granularity;
    // A 16-byte buffer leaving 12 bytes grows by 8 to 24. The cap matters: 2008 would count as
    // class 251, and DisposeBuf would pass the inside of a page to RawFree.
    if (size + extra <= MaxSmallSize) size += extra;
    SetBufSize(data, size);
    SetBufRefCount(data, FreeMark + 1);
    // Should this fail, the rest (fewer than 14 bytes) is simply never carved: the next
    // request starts a page of its own.
    NewPage();
    return data;
  }
  SetBufSize(data, size);
  SetBufRefCount(data, FreeMark + 1);
  return data;
}

void TStringHeap::DisposeBuf(void* buf) {
  if (buf == nullptr) return;
  Guard guard(lock_.get());
  auto* data = static_cast<uint8_t*>(buf);
  const uint16_t refCount = BufRefCount(data);
  if (refCount <= FreeMark) RaiseAssertion(UnitName, __LINE__, "DisposeBuf failed");
  // Other holders remain, so only the count drops and the contents stay untouched.
  if (refCount > FreeMark + 1) {
    SetBufRefCount(data, static_cast<uint16_t>(refCount - 1));  // above FreeMark + 1: no wrap
    return;
  }
  // The class comes from the stored Size, not from the original request, so a buffer enlarged at
  // the end of a page goes to the list of its larger class.
  const int64_t k = (static_cast<int64_t>(BufSize(data)) + Granularity - 1) / Granularity;
  if (k <= 0) RaiseAssertion(UnitName, __LINE__, "SmallTab in DisposeBuf failed");
  // Marks a small buffer as free, so that disposing it again before reuse fails the assertion
  // above.
  SetBufRefCount(data, FreeMark);
  if (k <= SmallClasses)
    PushFree(data, static_cast<int32_t>(k));
  else
    RawFree(data - HeaderSize);
}

void TStringHeap::AddRef(void* buf) {
  if (buf == nullptr) return;
  Guard guard(lock_.get());
  auto* data = static_cast<uint8_t*>(buf);
  const uint16_t refCount = BufRefCount(data);
  // At 65535 one more reference would wrap the count to 0: refuse it instead.
  if (refCount <= FreeMark || refCount == MaxRefCount) RaiseAssertion(UnitName, __LINE__, "AddRefStr failed");
  SetBufRefCount(data, static_cast<uint16_t>(refCount + 1));  // below MaxRefCount, checked above
}

// Takes the cases the inline AllocStr declines, such as a negative len, a heap with a lock, or a
// class with a free buffer waiting.
char* TStringHeap::AllocStrOfBuf(const char* text, int32_t len) {
  if (text == nullptr) return nullptr;
  if (len < 0) {
    const size_t n = std::strlen(text);
    if (n >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaiseOutOfMemory();
    len = static_cast<int32_t>(n);
  }
  // Here len + 1 would overflow. For other lengths the request is at least 1 byte, so empty text
  // still gets a buffer holding just the zero byte.
  if (len == std::numeric_limits<int32_t>::max()) RaiseOutOfMemory();
  auto* buf = static_cast<char*>(NewBuf(len + 1));
  std::memcpy(buf, text, static_cast<size_t>(len));
  buf[len] = '\0';
  return buf;
}

char* TStringHeap::AllocTrimmedStr(const char* text, int32_t& len) {
  if (text == nullptr) return nullptr;
  if (len < 0) {
    const size_t n = std::strlen(text);
    if (n >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaiseOutOfMemory();
    len = static_cast<int32_t>(n);
  }
  while (len > 0 && (text[len - 1] == '\0' || text[len - 1] == ' ')) --len;
  // len is no longer negative, so the text is not measured again; text of blanks alone gives an
  // empty string and len 0.
  return AllocStr(text, len);
}

WideChar* TStringHeap::AllocWideStr(const WideChar* text, int32_t len) {
  if (text == nullptr) return nullptr;
  if (len < 0) {
    len = 0;
    while (text[len] != 0) {
      if (len == std::numeric_limits<int32_t>::max()) RaiseOutOfMemory();
      ++len;
    }
  }
  // The largest length accepted is 1073741822, for which 2 * len + 2 is 2147483646 and still fits
  // int32.
  if (len > (std::numeric_limits<int32_t>::max() - 2) / 2) RaiseOutOfMemory();
  auto* buf = static_cast<WideChar*>(NewBuf(2 * len + 2));
  std::memcpy(buf, text, static_cast<size_t>(len) * sizeof(WideChar));
  buf[len] = 0;
  return buf;
}

// Measures when len is negative, trims, and reports the kept length through len before copying.
WideChar* TStringHeap::AllocTrimmedWideStr(const WideChar* text, int32_t& len) {
  if (text == nullptr) return nullptr;
  if (len < 0) {
    len = 0;
    while (text[len] != 0) {
      if (len == std::numeric_limits<int32_t>::max()) RaiseOutOfMemory();
      ++len;
    }
  }
  while (len > 0 && (text[len - 1] == 0 || text[len - 1] == u' ')) --len;
  return AllocWideStr(text, len);
}

void TStringHeap::Clear() {
  Guard guard(lock_.get());
  // NewBuf and AllocStr reset empty_ whenever they hand out a buffer, so returning here leaves no
  // page behind.
  if (empty_) return;
  while (pages_ != nullptr) {
    // The link lies inside the page and must be read before the page is freed.
    uint8_t* previous = ReadLink(pages_);
    RawFree(pages_);
    pages_ = previous;
  }
  free_in_page_ = PageUsable;
  // The free lists point into the released pages, so they have to be emptied together with them.
  small_tab_.fill(nullptr);
  empty_ = true;
  has_large_buffers_ = false;
}

// Creating the lock also turns off the inline path of AllocStr, which runs without a guard; all
// allocations then go through NewBuf.
void TStringHeap::SetThreadSafe(bool value) {
  if (value == ThreadSafe()) return;
  if (value)
    lock_ = std::make_unique<TCriticalSection>();
  else
    lock_.reset();
}

}  // namespace kestro

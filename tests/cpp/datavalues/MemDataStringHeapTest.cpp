#include "datavalues/MemDataStringHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

// The header as raw bytes: int32 Size at data - 6, uint16 RefCount at data - 2.
int32_t HeaderSize(const void* buf) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buf) - 6, sizeof v);
  return v;
}
uint16_t HeaderRefCount(const void* buf) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buf) - 2, sizeof v);
  return v;
}
void SetHeaderSize(void* buf, int32_t v) { std::memcpy(static_cast<uint8_t*>(buf) - 6, &v, sizeof v); }
// The link to the previous page, in the first 8 bytes of a page.
const void* PreviousPage(const void* page) {
  const void* v;
  std::memcpy(&v, page, sizeof v);
  return v;
}
bool InPage(const void* page, const void* buf) {
  auto* p = static_cast<const uint8_t*>(page);
  auto* b = static_cast<const uint8_t*>(buf);
  return page != nullptr && b >= p && b < p + TStringHeap::PageSize;
}

template <class F>
void ExpectAssertion(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), text);
    EXPECT_EQ(e.UnitName(), "MemData");
  }
}

TEST(MemDataStringHeap, SizesAndHeaders) {
  struct Case {
    int32_t request;
    int32_t size;  // 0: nil
    bool large;
  };
  const Case cases[] = {
      {0, 0, false},      {-5, 0, false},     {1, 8, false},      {8, 8, false},
      {9, 16, false},     {1999, 2000, false}, {2000, 2000, false}, {2001, 2001, true},
      {70000, 70000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TStringHeap heap;
    void* buf = heap.NewBuf(c.request);
    if (c.size == 0) {
      EXPECT_EQ(buf, nullptr);
      continue;
    }
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(HeaderSize(buf), c.size);
    EXPECT_EQ(HeaderRefCount(buf), 101);
    EXPECT_EQ(heap.HasLargeBuffers(), c.large);
    EXPECT_EQ(InPage(heap.Pages(), buf), !c.large);
    EXPECT_FALSE(heap.Empty());
    std::memset(buf, 0xAB, static_cast<size_t>(c.request));
    heap.DisposeBuf(buf);
  }
}

TEST(MemDataStringHeap, DisposedBuffersAreReusedByTheirClass) {
  TStringHeap heap;
  void* a = heap.NewBuf(8);
  void* b = heap.NewBuf(200);
  heap.DisposeBuf(a);
  EXPECT_EQ(HeaderRefCount(a), 100);

  void* otherClass = heap.NewBuf(16);
  EXPECT_NE(otherClass, a);
  void* sameClass = heap.NewBuf(3);
  EXPECT_EQ(sameClass, a);
  EXPECT_EQ(HeaderRefCount(a), 101);

  // The last buffer given back is the first handed out again.
  void* c = heap.NewBuf(200);
  heap.DisposeBuf(b);
  heap.DisposeBuf(c);
  EXPECT_EQ(heap.NewBuf(193), c);
  EXPECT_EQ(heap.NewBuf(200), b);
}

TEST(MemDataStringHeap, ReferencesAreCounted) {
  TStringHeap heap;
  void* buf = heap.NewBuf(40);
  heap.AddRef(buf);
  EXPECT_EQ(HeaderRefCount(buf), 102);
  heap.DisposeBuf(buf);
  EXPECT_EQ(HeaderRefCount(buf), 101);
  EXPECT_NE(heap.NewBuf(40), buf);  // still in use, so not on its free list

  heap.DisposeBuf(buf);
  EXPECT_EQ(HeaderRefCount(buf), 100);
  ExpectAssertion([&] { heap.DisposeBuf(buf); }, "DisposeBuf failed");
  ExpectAssertion([&] { heap.AddRef(buf); }, "AddRefStr failed");
  EXPECT_EQ(HeaderRefCount(buf), 100);
  EXPECT_EQ(HeaderSize(buf), 40);
  // The failed calls left the free list as it was: the buffer comes back exactly once.
  EXPECT_EQ(heap.NewBuf(33), buf);
  EXPECT_NE(heap.NewBuf(33), buf);

  heap.AddRef(nullptr);
  heap.DisposeBuf(nullptr);
}

TEST(MemDataStringHeap, TheCountCannotWrap) {
  TStringHeap heap;
  void* buf = heap.NewBuf(8);
  for (int i = 1; i < 65435; ++i) heap.AddRef(buf);
  EXPECT_EQ(HeaderRefCount(buf), 65535);
  // One more would turn the count into 0, below the free marker.
  ExpectAssertion([&] { heap.AddRef(buf); }, "AddRefStr failed");
  EXPECT_EQ(HeaderRefCount(buf), 65535);
  for (int i = 1; i < 65435; ++i) heap.DisposeBuf(buf);
  EXPECT_EQ(HeaderRefCount(buf), 101);
  heap.DisposeBuf(buf);
  EXPECT_EQ(HeaderRefCount(buf), 100);
}

TEST(MemDataStringHeap, DamagedSizeIsRefused) {
  TStringHeap heap;
  void* buf = heap.NewBuf(8);
  SetHeaderSize(buf, 0);
  ExpectAssertion([&] { heap.DisposeBuf(buf); }, "SmallTab in DisposeBuf failed");
  EXPECT_EQ(HeaderRefCount(buf), 101);
  SetHeaderSize(buf, 8);
  heap.DisposeBuf(buf);
  EXPECT_EQ(HeaderRefCount(buf), 100);
}

TEST(MemDataStringHeap, EightByteBuffersLieFourteenBytesApart) {
  TStringHeap heap;
  auto* first = static_cast<uint8_t*>(heap.NewBuf(8));
  const void* page = heap.Pages();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(PreviousPage(page), nullptr);
  EXPECT_EQ(first, static_cast<const uint8_t*>(page) + 8 + 6);

  // 16376 bytes hold 1169 carves of 14 with 10 bytes left after the last: that one
  // takes 8 of them.
  uint8_t* last = first;
  for (int i = 1; i < 1169; ++i) {
    auto* buf = static_cast<uint8_t*>(heap.NewBuf(8));
    ASSERT_EQ(buf, first + 14 * i);
    last = buf;
    if (i < 1168) {
      ASSERT_EQ(HeaderSize(buf), 8);
    }
  }
  EXPECT_EQ(HeaderSize(last), 16);
  EXPECT_NE(heap.Pages(), page);
  EXPECT_EQ(PreviousPage(heap.Pages()), page);
  EXPECT_EQ(heap.FreeInPage(), 16376);
  EXPECT_EQ(heap.NewBuf(8), static_cast<const uint8_t*>(heap.Pages()) + 14);
}

TEST(MemDataStringHeap, TheLastCarveOfAPageTakesTheRest) {
  struct Case {
    const char* name;
    std::vector<int32_t> before;
    int32_t request;
    int32_t size;
  };
  const Case cases[] = {
      {"10 bytes left: 8 taken", std::vector<int32_t>(1168, 8), 8, 16},
      {"10 bytes left, but not beyond 2000", {2000, 2000, 2000, 2000, 2000, 2000, 2000, 312}, 2000, 2000},
      {"12 bytes left: 8 taken", {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 152}, 152, 160},
      {"2 bytes left: nothing to add", {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}, 316, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringHeap heap;
    for (int32_t r : c.before) heap.NewBuf(r);
    const void* page = heap.Pages();
    void* buf = heap.NewBuf(c.request);
    EXPECT_TRUE(InPage(page, buf));
    EXPECT_EQ(HeaderSize(buf), c.size);
    // The next page is there at once.
    EXPECT_NE(heap.Pages(), page);
    EXPECT_EQ(PreviousPage(heap.Pages()), page);
    EXPECT_EQ(heap.NewBuf(8), static_cast<const uint8_t*>(heap.Pages()) + 14);
  }
}

TEST(MemDataStringHeap, ARequestThatDoesNotFitFreesTheRest) {
  TStringHeap heap;
  for (int i = 0; i < 8; ++i) heap.NewBuf(2000);
  const auto* page = static_cast<const uint8_t*>(heap.Pages());
  EXPECT_EQ(heap.FreeInPage(), 328);

  void* next = heap.NewBuf(2000);
  EXPECT_EQ(next, static_cast<const uint8_t*>(heap.Pages()) + 14);
  // The 328 bytes left became a free buffer of class (328 - 6) div 8 = 40.
  const uint8_t* rest = page + 8 + 8 * 2006 + 6;
  EXPECT_EQ(HeaderSize(rest), 320);
  EXPECT_EQ(HeaderRefCount(rest), 100);

  EXPECT_NE(heap.NewBuf(321), rest);  // class 41
  EXPECT_EQ(heap.NewBuf(313), rest);  // class 40
  EXPECT_EQ(HeaderRefCount(rest), 101);
}

TEST(MemDataStringHeap, ClearDropsThePagesAndKeepsLargeBuffers) {
  TStringHeap heap;
  EXPECT_TRUE(heap.Empty());
  heap.Clear();  // nothing to do
  for (int i = 0; i < 20; ++i) heap.NewBuf(1500);  // two pages
  void* freed = heap.NewBuf(100);
  heap.DisposeBuf(freed);
  auto* large = static_cast<uint8_t*>(heap.NewBuf(5000));
  EXPECT_TRUE(heap.HasLargeBuffers());
  EXPECT_NE(PreviousPage(heap.Pages()), nullptr);

  heap.Clear();
  EXPECT_EQ(heap.Pages(), nullptr);
  EXPECT_EQ(heap.FreeInPage(), 16376);
  EXPECT_TRUE(heap.Empty());
  EXPECT_FALSE(heap.HasLargeBuffers());

  // The large buffer is still the holder's to use and to dispose.
  std::memset(large, 0x5A, 5000);
  EXPECT_EQ(HeaderSize(large), 5000);
  EXPECT_EQ(HeaderRefCount(large), 101);

  // The free lists went with the pages: the next buffer is a fresh carve.
  void* again = heap.NewBuf(100);
  EXPECT_EQ(again, static_cast<const uint8_t*>(heap.Pages()) + 14);
  EXPECT_FALSE(heap.Empty());
  heap.DisposeBuf(large);
}

TEST(MemDataStringHeap, ThreadSafeSwitchesTheLock) {
  TStringHeap heap;
  EXPECT_FALSE(heap.ThreadSafe());
  heap.SetThreadSafe(true);
  EXPECT_TRUE(heap.ThreadSafe());
  heap.SetThreadSafe(true);  // no change
  EXPECT_TRUE(heap.ThreadSafe());
  // With the lock, AllocStr takes its buffer through NewBuf as without it.
  char* s = heap.AllocStr("locked");
  EXPECT_STREQ(s, "locked");
  EXPECT_EQ(HeaderSize(s), 8);
  heap.SetThreadSafe(false);
  EXPECT_FALSE(heap.ThreadSafe());
  heap.DisposeBuf(s);
  EXPECT_EQ(heap.NewBuf(7), s);
}

// Threads allocate, share and free through one heap with its lock on. A buffer handed
// out twice or a free list damaged by a lost update shows as a changed pattern or a
// refused count.
TEST(MemDataStringHeapThreaded, ThreadsShareOneHeapUnderItsLock) {
  TStringHeap heap;
  heap.SetThreadSafe(true);
  char* shared = heap.AllocStr("shared by every thread");
  constexpr int Threads = 4;
  constexpr int Rounds = 3000;
  std::vector<std::thread> threads;
  std::vector<int> faults(Threads, 0);
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&heap, &faults, shared, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      std::vector<std::pair<uint8_t*, int32_t>> held;
      const auto mark = static_cast<uint8_t>(0x11 * (t + 1));
      for (int i = 0; i < Rounds; ++i) {
        // Mostly small sizes, now and then a large one.
        const int32_t size = (rng() % 16 == 0) ? 2001 + static_cast<int32_t>(rng() % 3000)
                                                : 1 + static_cast<int32_t>(rng() % 300);
        auto* buf = static_cast<uint8_t*>(heap.NewBuf(size));
        std::memset(buf, mark, static_cast<size_t>(size));
        held.emplace_back(buf, size);
        heap.AddRef(shared);
        if (held.size() > 40 || rng() % 3 == 0) {
          const size_t pick = rng() % held.size();
          auto [p, n] = held[pick];
          if (std::any_of(p, p + n, [mark](uint8_t b) { return b != mark; })) ++faults[t];
          heap.DisposeBuf(p);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        heap.DisposeBuf(shared);
      }
      for (auto [p, n] : held) {
        if (std::any_of(p, p + n, [mark](uint8_t b) { return b != mark; })) ++faults[t];
        heap.DisposeBuf(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
  EXPECT_EQ(HeaderRefCount(shared), 101);
  EXPECT_STREQ(shared, "shared by every thread");
}

TEST(MemDataStringHeap, StringsEndInAZero) {
  TStringHeap heap;
  char* s = heap.AllocStr("hello");
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(HeaderSize(s), 8);
  EXPECT_STREQ(heap.AllocStr("hello", 3), "hel");
  char* empty = heap.AllocStr("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(heap.AllocStr(nullptr), nullptr);
  const char withZero[] = {'a', '\0', 'b'};
  char* bytes = heap.AllocStr(withZero, 3);
  EXPECT_EQ(std::memcmp(bytes, "a\0b\0", 4), 0);

  WideChar* w = heap.AllocWideStr(u"h\u00e9llo");
  EXPECT_EQ(std::u16string(w), u"h\u00e9llo");
  EXPECT_EQ(HeaderSize(w), 16);  // 5 units and the zero: 12 bytes
  EXPECT_EQ(std::u16string(heap.AllocWideStr(u"abc", 2)), u"ab");
  EXPECT_EQ(heap.AllocWideStr(nullptr), nullptr);
}

// AllocStr carves its buffer in its own steps when it can: every string takes the place,
// size and count that NewBuf(len + 1) gives in a second heap, over page ends, the rest of a
// page given up, recycled buffers of each class and large buffers.
TEST(MemDataStringHeap, AllocStrTakesTheBufferNewBufGives) {
  TStringHeap strings, bufs;
  std::mt19937 random(20261227);
  std::vector<std::pair<char*, void*>> held;
  std::string text(2100, 'x');
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    if (!held.empty() && random() % 3 == 0) {
      const size_t k = random() % held.size();
      strings.DisposeBuf(held[k].first);
      bufs.DisposeBuf(held[k].second);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    // Mostly short texts, some near the largest small size and beyond it.
    const auto len = static_cast<int32_t>(random() % 8 == 0 ? 1990 + random() % 20 : random() % 300);
    text[static_cast<size_t>(len % 7)] = static_cast<char>('a' + step % 26);
    char* s = strings.AllocStr(text.data(), len);
    void* b = bufs.NewBuf(len + 1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(std::memcmp(s, text.data(), static_cast<size_t>(len)), 0);
    ASSERT_EQ(s[len], '\0');
    ASSERT_EQ(HeaderSize(s), HeaderSize(b));
    ASSERT_EQ(HeaderRefCount(s), HeaderRefCount(b));
    ASSERT_EQ(strings.FreeInPage(), bufs.FreeInPage());
    ASSERT_EQ(InPage(strings.Pages(), s), InPage(bufs.Pages(), b));
    if (InPage(bufs.Pages(), b)) {
      ASSERT_EQ(reinterpret_cast<uint8_t*>(s) - static_cast<const uint8_t*>(strings.Pages()),
                static_cast<uint8_t*>(b) - static_cast<const uint8_t*>(bufs.Pages()))
          << "not carved at the same place";
    }
    held.emplace_back(s, b);
  }
  for (auto& [s, b] : held) {
    strings.DisposeBuf(s);
    bufs.DisposeBuf(b);
  }
}

TEST(MemDataStringHeap, TrimmedStringsDropTrailingBlanksAndZeros) {
  struct Case {
    std::string text;
    int32_t len;
    const char* kept;
  };
  const Case cases[] = {
      {"ab  ", 4, "ab"},
      {"    ", 4, ""},
      {std::string("ab\0 \0", 5), 5, "ab"},
      {"a b ", 4, "a b"},
      {"ab  cd", 4, "ab"},  // only the len bytes count
      {" ab", 3, " ab"},
      {"xy", -1, "xy"},
  };
  TStringHeap heap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t len = c.len;
    char* buf = heap.AllocTrimmedStr(c.text.c_str(), len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, static_cast<int32_t>(std::strlen(c.kept)));
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.kept);
    EXPECT_EQ(buf[len], '\0');

    const std::u16string wide(c.text.begin(), c.text.end());
    int32_t wlen = c.len;
    WideChar* wbuf = heap.AllocTrimmedWideStr(wide.c_str(), wlen);
    EXPECT_EQ(wlen, len);
    EXPECT_EQ(std::u16string(wbuf, static_cast<size_t>(wlen)), std::u16string(c.kept, c.kept + len));
    EXPECT_EQ(wbuf[wlen], 0);
  }
  int32_t len = 3;
  EXPECT_EQ(heap.AllocTrimmedStr(nullptr, len), nullptr);
  EXPECT_EQ(heap.AllocTrimmedWideStr(nullptr, len), nullptr);
}

// Random NewBuf / AddRef / DisposeBuf / Clear steps against a model of the live buffers
// and of the free lists. Every live buffer is filled with its own byte, so a buffer handed
// out twice or carved over another shows up as a changed byte.
class StringHeapModel {
 public:
  struct Live {
    int32_t request;
    int refs;
    bool large;
    uint8_t fill;
    size_t slot;  // in keys_
  };

  explicit StringHeapModel(uint32_t seed) : rng_(seed) {}

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE(step);
      // Phases of growth and of shrinking, so that pages fill up and free lists fill too.
      const bool growing = (step / 5000) % 2 == 0;
      const int op = Pick(1000);
      const int newShare = growing ? 500 : 300;
      if (op < newShare)
        New();
      else if (op < newShare + 100)
        AddRefSome();
      else if (op < 995)
        DisposeSome();
      else if (op < 998)
        MisuseFreeBuffer();
      else if (Pick(10) == 0)
        Clear();
      if (step % 2000 == 0) CheckAll();
      if (::testing::Test::HasFatalFailure()) return;
    }
    CheckAll();
    // Give everything back; what stays in pages goes with the heap.
    for (auto& [buf, live] : live_)
      for (int i = 0; i < live.refs; ++i) heap_.DisposeBuf(buf);
    live_.clear();
    keys_.clear();
  }

  int Clears() const { return clears_; }
  int Recycled() const { return recycled_; }
  int Rests() const { return rests_; }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  int32_t RandomRequest() {
    const int kind = Pick(100);
    if (kind < 2) return -Pick(3);            // nil
    if (kind < 60) return 1 + Pick(64);       // short text
    if (kind < 96) return 1 + Pick(2000);     // any small class
    return 2001 + Pick(6000);                 // large
  }

  void* RandomLive() {
    if (keys_.empty()) return nullptr;
    return keys_[static_cast<size_t>(Pick(static_cast<int>(keys_.size())))];
  }

  void Forget(void* buf) {
    const size_t slot = live_[buf].slot;
    keys_[slot] = keys_.back();
    live_[keys_[slot]].slot = slot;
    keys_.pop_back();
    live_.erase(buf);
  }

  void New() {
    const int32_t request = RandomRequest();
    const int32_t sizeClass = (request + 7) / 8;
    const void* pagesBefore = heap_.Pages();
    const int32_t freeBefore = heap_.FreeInPage();
    void* buf = heap_.NewBuf(request);
    if (request <= 0) {
      ASSERT_EQ(buf, nullptr);
      return;
    }
    ASSERT_NE(buf, nullptr);
    const bool large = sizeClass > 250;
    if (large) {
      ASSERT_EQ(HeaderSize(buf), request);
      ever_large_ = true;
    } else {
      ASSERT_GE(HeaderSize(buf), request);
      ASSERT_LE(HeaderSize(buf), 2000);
      ASSERT_EQ(HeaderSize(buf) % 8, 0);
      std::vector<void*>& stack = free_[sizeClass];
      if (!stack.empty()) {
        ASSERT_EQ(buf, stack.back()) << "the last buffer given back comes first";
        stack.pop_back();
        ++recycled_;
      } else {
        // A carve: from the current page, or from a new one when the rest is too small
        // (the rest then goes to the free list of its class first).
        const auto* page = static_cast<const uint8_t*>(pagesBefore);
        int32_t freeInPage = freeBefore;
        if (page != nullptr && freeInPage < sizeClass * 8 + 6) {
          const int32_t restClass = (freeInPage - 6) / 8;
          if (restClass >= 1) {
            free_[restClass].push_back(const_cast<uint8_t*>(page) + 8 + 16376 - freeInPage + 6);
            ++rests_;
          }
          page = nullptr;
        }
        if (page == nullptr) {
          page = static_cast<const uint8_t*>(heap_.Pages());
          if (PreviousPage(page) != pagesBefore) page = static_cast<const uint8_t*>(PreviousPage(page));
          freeInPage = 16376;
        }
        ASSERT_EQ(buf, page + 8 + 16376 - freeInPage + 6);
        freeInPage -= sizeClass * 8 + 6;
        int32_t size = sizeClass * 8;
        if (freeInPage < 14 && size + freeInPage / 8 * 8 <= 2000) size += freeInPage / 8 * 8;
        ASSERT_EQ(HeaderSize(buf), size);
        ASSERT_EQ(heap_.FreeInPage(), freeInPage < 14 ? 16376 : freeInPage);
      }
    }
    ASSERT_EQ(HeaderRefCount(buf), 101);
    ASSERT_EQ(heap_.HasLargeBuffers(), ever_large_);
    ASSERT_EQ(live_.count(buf), 0u) << "handed out twice";
    CheckNoOverlap(buf);
    const uint8_t fill = static_cast<uint8_t>(next_fill_++ | 1);
    std::memset(buf, fill, static_cast<size_t>(request));
    live_[buf] = Live{request, 1, large, fill, keys_.size()};
    keys_.push_back(buf);
  }

  void AddRefSome() {
    void* buf = RandomLive();
    if (buf == nullptr) return;
    Live& live = live_[buf];
    if (live.refs > 50) return;
    heap_.AddRef(buf);
    ++live.refs;
    ASSERT_EQ(HeaderRefCount(buf), 100 + live.refs);
    CheckContent(buf, live);
  }

  void DisposeSome() {
    void* buf = RandomLive();
    if (buf == nullptr) return;
    Live& live = live_[buf];
    CheckContent(buf, live);
    const int32_t size = HeaderSize(buf);
    heap_.DisposeBuf(buf);
    if (--live.refs > 0) {
      ASSERT_EQ(HeaderRefCount(buf), 100 + live.refs);
      return;
    }
    if (!live.large) {
      ASSERT_EQ(HeaderRefCount(buf), 100);
      free_[(size + 7) / 8].push_back(buf);
    }
    Forget(buf);
  }

  // A free buffer is refused by both calls and stays on its list.
  void MisuseFreeBuffer() {
    for (auto& [sizeClass, stack] : free_) {
      if (stack.empty()) continue;
      void* buf = stack.back();
      EXPECT_THROW(heap_.DisposeBuf(buf), EAssertionFailed);
      EXPECT_THROW(heap_.AddRef(buf), EAssertionFailed);
      ASSERT_EQ(HeaderRefCount(buf), 100);
      return;
    }
  }

  void Clear() {
    heap_.Clear();
    ++clears_;
    ASSERT_EQ(heap_.Pages(), nullptr);
    ASSERT_TRUE(heap_.Empty());
    ASSERT_FALSE(heap_.HasLargeBuffers());
    ever_large_ = false;
    free_.clear();
    // Small buffers are gone with their pages; large ones stay in use.
    for (auto it = live_.begin(); it != live_.end();) it = it->second.large ? std::next(it) : live_.erase(it);
    keys_.clear();
    for (auto& [buf, live] : live_) {
      live.slot = keys_.size();
      keys_.push_back(buf);
    }
    CheckAll();
  }

  void CheckContent(const void* buf, const Live& live) {
    const auto* p = static_cast<const uint8_t*>(buf);
    for (int32_t i = 0; i < live.request; ++i)
      if (p[i] != live.fill) {
        ADD_FAILURE() << "byte " << i << " of a live buffer changed";
        return;
      }
  }

  void CheckAll() {
    for (const auto& [buf, live] : live_) {
      CheckContent(buf, live);
      ASSERT_EQ(HeaderRefCount(buf), 100 + live.refs);
    }
  }

  // The new buffer's header and data do not reach into a neighbour.
  void CheckNoOverlap(void* buf) {
    auto* start = static_cast<uint8_t*>(buf) - 6;
    auto* end = static_cast<uint8_t*>(buf) + HeaderSize(buf);
    auto next = live_.lower_bound(buf);
    if (next != live_.end()) {
      ASSERT_LE(end, static_cast<uint8_t*>(next->first) - 6);
    }
    if (next != live_.begin()) {
      auto prev = std::prev(next);
      ASSERT_GE(start, static_cast<uint8_t*>(prev->first) + HeaderSize(prev->first));
    }
  }

  TStringHeap heap_;
  std::mt19937 rng_;
  std::map<void*, Live> live_;
  std::vector<void*> keys_;  // the live buffers, for a random pick
  std::map<int32_t, std::vector<void*>> free_;
  bool ever_large_ = false;
  uint8_t next_fill_ = 1;
  int clears_ = 0;
  int recycled_ = 0;
  int rests_ = 0;
};

TEST(MemDataStringHeap, RandomStepsAgreeWithTheModel) {
  StringHeapModel model(20261226);
  model.Run(100000);
  EXPECT_GT(model.Clears(), 3);
  EXPECT_GT(model.Recycled(), 1000);
  EXPECT_GT(model.Rests(), 10);
  std::printf("clears %d, recycled %d, page rests freed %d\n", model.Clears(), model.Recycled(), model.Rests());
}

}  // namespace
}  // namespace kestro

// The memory pool, memory windows, segments, read-only sequences and their stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/tls/ScPipe.h"

namespace kestro {
namespace {

// A random seed, or KESTRO_TEST_SEED; tests print it with their failures.
uint32_t TestSeed() {
  if (const char* text = std::getenv("KESTRO_TEST_SEED")) return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  return std::random_device()();
}

// ---------------------------------------------------------------------------------------
// Pool

TEST(ScMemoryPoolTest, BlockSizesAndClasses) {
  struct Case {
    int32_t asked, block;
    int sizeClass;
  } cases[] = {{0, 4096, 0},       {1, 4096, 0},       {4096, 4096, 0},    {4097, 16384, 1},
               {16384, 16384, 1},  {16385, 32768, 2},  {65536, 65536, 3},  {65537, 65537, -1},
               {70000, 70000, -1}};
  TScMemoryPool pool;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(c.block, TScMemoryPool::GetBlockSize(c.asked));
    EXPECT_EQ(c.sizeClass, TScMemoryPool::GetSizeClass(c.block));
    int32_t size = 0;
    uint8_t* block = pool.Allocate(c.asked, size);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(c.block, size);
    block[size - 1] = 1;  // the whole block is usable
    EXPECT_EQ(1, pool.BlocksInUse());
    pool.Release(block, size);
    EXPECT_EQ(0, pool.BlocksInUse());
    // Class blocks are kept, larger ones freed.
    EXPECT_EQ(c.sizeClass >= 0 ? 1 : 0, c.sizeClass >= 0 ? pool.KeptBlocks(c.sizeClass) : 0);
  }
  EXPECT_EQ(-1, TScMemoryPool::GetSizeClass(5000));
  int32_t size = 0;
  ExpectError<ArgumentException>([&] { pool.Allocate(-1, size); }, "Size");
  pool.Release(nullptr, 4096);  // ignored
}

TEST(ScMemoryPoolTest, KeepsSixtyFourBlocksPerClassAndReusesTheLastReleased) {
  TScMemoryPool pool;
  std::vector<uint8_t*> blocks;
  int32_t size = 0;
  for (int i = 0; i < 65; ++i) blocks.push_back(pool.Allocate(100, size));
  for (uint8_t* b : blocks) pool.Release(b, size);
  EXPECT_EQ(64, pool.KeptBlocks(0));  // the 65th was freed
  EXPECT_EQ(0, pool.KeptBlocks(1));
  // Last in, first out: the 64th block released comes back first.
  EXPECT_EQ(blocks[63], pool.Allocate(1, size));
  EXPECT_EQ(blocks[62], pool.Allocate(4096, size));
  EXPECT_EQ(62, pool.KeptBlocks(0));
  pool.Release(blocks[62], 4096);
  pool.Release(blocks[63], 4096);
}

// ---------------------------------------------------------------------------------------
// Windows

TEST(ScMemoryRefHelperTest, IndexOfCountsFromTheWindow) {
  uint8_t bytes[] = {1, 2, 3, 4, 3, 2, 1};
  TScMemoryRef window{bytes, 2, 4};  // 3 4 3 2
  struct Case {
    int32_t start, count;
    uint8_t value;
    int32_t expected;
  } cases[] = {{0, 4, 3, 0}, {1, 3, 3, 1}, {0, 4, 2, 3}, {0, 4, 1, -1}, {0, 0, 3, -1}, {2, 2, 4, -1}, {3, 5, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.count << "," << int(c.value));
    EXPECT_EQ(c.expected, TScMemoryRefHelper::IndexOf(window, c.start, c.count, c.value));
  }
  EXPECT_EQ(1, TScMemoryRefHelper::IndexOf(window, 4));
  EXPECT_EQ(-1, TScMemoryRefHelper::IndexOf(window, 9));
  EXPECT_EQ(-1, TScMemoryRefHelper::IndexOf(TScMemoryRef(), 0));
  EXPECT_EQ(-1, TScMemoryRefHelper::IndexOf(TScMemoryRef{bytes, 0, 0}, 1));
}

TEST(ScMemoryRefHelperTest, SliceAndCopyFailures) {
  uint8_t bytes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  uint8_t small[2] = {};
  TScMemoryRef window{bytes, 2, 4};
  TScMemoryRef slice = TScMemoryRefHelper::Slice(window, 1, 2);
  EXPECT_EQ(3, slice.Offset);
  EXPECT_EQ(2, slice.Length);
  EXPECT_EQ(3, *slice.Begin());
  EXPECT_EQ(0, TScMemoryRefHelper::Slice(window, 4).Length);
  for (auto bad : std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {4, 1}, {0, 5}, {-1, 1}}) {
    ExpectError<ArgumentException>([&] { TScMemoryRefHelper::Slice(window, bad.first, bad.second); }, "Offset");
  }
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::Slice(window, 5); }, "Offset");

  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyTo(TScMemoryRef(), window); }, "Memory");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyTo(window, TScMemoryRef()); }, "Memory");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyTo(window, TScMemoryRef{small, 0, 2}); },
                                 "Destination too short");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyFromBuffer(nullptr, 1, window); }, "Memory");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyFromBuffer(bytes, 1, TScMemoryRef()); }, "Memory");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyFromBuffer(bytes, 3, TScMemoryRef{small, 0, 2}); },
                                 "Destination too short");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyToBuffer(TScMemoryRef(), 0, small, 1); }, "Memory");
  ExpectError<ArgumentException>([&] { TScMemoryRefHelper::CopyToBuffer(window, 0, nullptr, 1); }, "Memory");

  TScMemoryRefHelper::CopyTo(TScMemoryRef{bytes, 6, 2}, TScMemoryRef{small, 0, 2});
  EXPECT_EQ(6, small[0]);
  EXPECT_EQ(7, small[1]);
  TScMemoryRefHelper::CopyToBuffer(window, 1, small, 2);
  EXPECT_EQ(3, small[0]);
  TScMemoryRefHelper::CopyFromBuffer(small, 2, TScMemoryRef{bytes, 0, 2});
  EXPECT_EQ(3, bytes[0]);
  EXPECT_EQ(4, bytes[1]);
}

// ---------------------------------------------------------------------------------------
// Segments

std::unique_ptr<TScBufferSegment> NewSegment(int32_t capacity, int32_t end) {
  auto segment = std::make_unique<TScBufferSegment>();
  int32_t size = 0;
  uint8_t* block = ScMemoryPool()->Allocate(capacity, size);
  segment->SetOwnedMemory(block, size);
  segment->SetEnd(end);
  return segment;
}

TEST(ScBufferSegmentTest, SetEndSetNextAndReset) {
  int64_t inUse = ScMemoryPool()->BlocksInUse();
  auto a = NewSegment(10, 100);
  auto b = NewSegment(10, 50);
  auto c = NewSegment(10, 0);
  EXPECT_EQ(4096, a->AvailableMemory().Length);
  EXPECT_EQ(100, a->Memory().Length);
  EXPECT_EQ(3996, a->WritableBytes());
  ExpectError<ArgumentException>([&] { a->SetEnd(4097); }, "");
  ExpectError<ArgumentException>([&] { a->SetEnd(-1); }, "");
  EXPECT_EQ(100, a->End());
  b->SetNext(c.get());
  a->SetRunningIndex(1000);
  a->SetNext(b.get());  // renumbers the rest of the chain
  EXPECT_EQ(1100, b->RunningIndex());
  EXPECT_EQ(1150, c->RunningIndex());
  EXPECT_EQ(150, TScBufferSegment::GetLength(a.get(), 0, c.get(), 0));
  EXPECT_EQ(40, TScBufferSegment::GetLength(int64_t{1110}, c.get(), 0));
  EXPECT_EQ(inUse + 3, ScMemoryPool()->BlocksInUse());
  b->ResetMemory();
  EXPECT_EQ(nullptr, b->NextSegment());
  EXPECT_EQ(0, b->RunningIndex());
  EXPECT_EQ(0, b->AvailableMemory().Length);
  EXPECT_EQ(inUse + 2, ScMemoryPool()->BlocksInUse());
  a.reset();
  c.reset();
  EXPECT_EQ(inUse, ScMemoryPool()->BlocksInUse());
}

TEST(ScBufferSegmentTest, StackOwnsWhatItHolds) {
  TScBufferSegmentStack stack(0);
  TScBufferSegment* segment = nullptr;
  EXPECT_FALSE(stack.TryPop(segment));
  EXPECT_EQ(nullptr, segment);
  for (int i = 0; i < 10; ++i) stack.Push(NewSegment(1, 0).release());  // grows past 4
  EXPECT_EQ(10, stack.Count());
  ASSERT_TRUE(stack.TryPop(segment));
  delete segment;
  EXPECT_EQ(9, stack.Count());
  // The nine left are freed with the stack (the leak check would see them otherwise).
}

// ---------------------------------------------------------------------------------------
// Sequences against a byte array

// A chain of segments holding `data`, cut into random pieces (some empty), each block
// bigger than its data and filled beyond it with noise.
struct TChain {
  TBytes data;
  std::vector<std::unique_ptr<TScBufferSegment>> segments;
  std::vector<int64_t> starts;  // global index of each segment's first byte

  TChain(std::mt19937& rng, size_t length, int maxPiece) {
    std::uniform_int_distribution<int> byte(0, 255);
    data.resize(length);
    for (auto& b : data) b = static_cast<uint8_t>(byte(rng));
    size_t done = 0;
    do {
      int piece = std::uniform_int_distribution<int>(0, 9)(rng) == 0
                      ? 0
                      : std::uniform_int_distribution<int>(1, maxPiece)(rng);
      piece = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), length - done));
      auto segment = NewSegment(piece + std::uniform_int_distribution<int>(0, 64)(rng), piece);
      TScMemoryRef block = segment->AvailableMemory();
      for (int32_t i = 0; i < block.Length; ++i) block.Data[i] = static_cast<uint8_t>(byte(rng));
      std::copy(data.begin() + static_cast<ptrdiff_t>(done), data.begin() + static_cast<ptrdiff_t>(done + piece),
                block.Data);
      starts.push_back(static_cast<int64_t>(done));
      if (!segments.empty()) segments.back()->SetNext(segment.get());
      segments.push_back(std::move(segment));
      done += static_cast<size_t>(piece);
    } while (done < length);
  }

  // One of the positions of global index g in the segments from .. to (an index at a
  // segment boundary has several).
  std::pair<size_t, TScSequencePosition> PositionAt(std::mt19937& rng, int64_t g, size_t from,
                                                    size_t to = SIZE_MAX) const {
    std::vector<size_t> candidates;
    for (size_t k = from; k < segments.size() && k <= to; ++k) {
      if (starts[k] <= g && g <= starts[k] + segments[k]->End()) candidates.push_back(k);
    }
    size_t k = candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(rng)];
    return {k, TScSequencePosition{segments[k].get(), static_cast<int32_t>(g - starts[k])}};
  }
};

TBytes Model(const TBytes& data, int64_t from, int64_t count) {
  return TBytes(data.begin() + static_cast<ptrdiff_t>(from), data.begin() + static_cast<ptrdiff_t>(from + count));
}

// The bytes TryGet yields from Start, window by window.
TBytes Enumerate(const TScReadOnlySequence& sequence) {
  TBytes bytes;
  TScSequencePosition position = sequence.Start();
  TScMemoryRef window;
  while (sequence.TryGet(position, window)) bytes.insert(bytes.end(), window.Begin(), window.Begin() + window.Length);
  EXPECT_TRUE(position.IsEmpty());
  EXPECT_EQ(nullptr, window.Data);
  return bytes;
}

void ExpectSequence(const TScReadOnlySequence& sequence, const TBytes& expected) {
  EXPECT_EQ(static_cast<int64_t>(expected.size()), sequence.Length());
  EXPECT_EQ(expected, sequence.ToArray());
  EXPECT_EQ(expected, Enumerate(sequence));
}

TEST(ScReadOnlySequenceTest, RandomSegmentationsAgreeWithTheByteArray) {
  uint32_t seed = TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (KESTRO_TEST_SEED repeats it)");
  std::mt19937 rng(seed);
  for (int round = 0; round < 150 && !HasFailure(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TChain chain(rng, std::uniform_int_distribution<size_t>(0, 1500)(rng), round % 3 == 0 ? 40 : 400);
    int64_t total = static_cast<int64_t>(chain.data.size());
    int64_t a = std::uniform_int_distribution<int64_t>(0, total)(rng);
    int64_t b = std::uniform_int_distribution<int64_t>(a, total)(rng);
    auto [startK, start] = chain.PositionAt(rng, a, 0);
    auto [endK, end] = chain.PositionAt(rng, b, startK);
    TScReadOnlySequence sequence(start.Segment, start.Index, end.Segment, end.Index);
    int64_t length = b - a;
    TBytes model = Model(chain.data, a, length);
    ExpectSequence(sequence, model);
    EXPECT_EQ(startK == endK, sequence.IsSingleSegment());

    // The first window is the start segment's part.
    TScMemoryRef first = sequence.GetFirst();
    int64_t firstLength = startK == endK ? length : chain.segments[startK]->End() - start.Index;
    EXPECT_EQ(Model(chain.data, a, firstLength), TBytes(first.Begin(), first.Begin() + first.Length));

    // Positions, searching.
    for (int i = 0; i < 8; ++i) {
      int64_t offset = std::uniform_int_distribution<int64_t>(0, length)(rng);
      TScSequencePosition p = sequence.GetPosition(offset);
      EXPECT_EQ(a + offset, p.GlobalIndex());
      // An exclusive position at the end of a segment moves on to the next one.
      if (p.Segment != end.Segment) {
        EXPECT_LT(p.Index, p.Segment->End());
      }
      uint8_t value = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
      if (length > 0 && i % 2 == 0) value = model[static_cast<size_t>(offset == length ? 0 : offset)];
      auto hit = std::find(model.begin(), model.end(), value);
      TScSequencePosition found = sequence.PositionOf(value);
      if (hit == model.end()) {
        EXPECT_TRUE(found.IsEmpty());
      } else {
        EXPECT_EQ(a + (hit - model.begin()), found.GlobalIndex());
      }
    }
    ExpectError<ArgumentException>([&] { sequence.GetPosition(-1); }, "Offset");
    EXPECT_THROW(sequence.GetPosition(length + 1), ArgumentException);

    // Every slice form.
    for (int i = 0; i < 8; ++i) {
      int64_t s = std::uniform_int_distribution<int64_t>(0, length)(rng);
      int64_t c = std::uniform_int_distribution<int64_t>(0, length - s)(rng);
      TBytes expected = Model(chain.data, a + s, c);
      TBytes rest = Model(chain.data, a + s, length - s);
      TScSequencePosition ps = sequence.GetPosition(s);
      TScSequencePosition pe = sequence.GetPosition(s + c);
      ExpectSequence(*sequence.Slice(s, c), expected);
      ExpectSequence(*sequence.SliceToPosition(s, pe), expected);
      ExpectSequence(*sequence.SlicePositionCount(ps, c), expected);
      ExpectSequence(*sequence.SliceBetween(ps, pe), expected);
      ExpectSequence(*sequence.SliceFromPosition(ps), rest);
      ExpectSequence(*sequence.SliceFrom(s), rest);
      EXPECT_EQ(a + s + c, sequence.GetPositionFrom(c, ps).GlobalIndex());
      // The same with positions in any of their forms (the end of one segment or the start
      // of the next).
      TScSequencePosition qs = chain.PositionAt(rng, a + s, startK, endK).second;
      TScSequencePosition qe = chain.PositionAt(rng, a + s + c, startK, endK).second;
      ExpectSequence(*sequence.SliceToPosition(s, qe), expected);
      ExpectSequence(*sequence.SlicePositionCount(qs, c), expected);
      ExpectSequence(*sequence.SliceFromPosition(qs), rest);
      ExpectSequence(*sequence.SliceBetween(qs, qe), expected);
      // A slice of a slice.
      auto outer = sequence.Slice(s, length - s);
      ExpectSequence(*outer->Slice(0, c), expected);
      // Out of range.
      EXPECT_THROW(sequence.Slice(s, length - s + 1), ArgumentException);
      EXPECT_THROW(sequence.Slice(length + 1, 0), ArgumentException);
      EXPECT_THROW(sequence.SlicePositionCount(ps, length - s + 1), ArgumentException);
    }
    ExpectSequence(*sequence.Slice(0, length), model);
    ExpectSequence(*sequence.Slice(length, 0), TBytes());
    ExpectSequence(*sequence.SliceFromPosition(TScSequencePosition()), model);

    // The stream reads the same bytes in random pieces, and from any position.
    TScReadOnlyStream stream(&sequence);
    EXPECT_EQ(length, stream.GetSize());
    TBytes read;
    uint8_t buffer[700];
    while (int64_t n = stream.Read(buffer, std::uniform_int_distribution<int64_t>(1, 700)(rng))) {
      read.insert(read.end(), buffer, buffer + n);
    }
    EXPECT_EQ(model, read);
    int64_t at = std::uniform_int_distribution<int64_t>(0, length)(rng);
    EXPECT_EQ(at, stream.Seek(at, soBeginning));
    EXPECT_EQ(at, stream.GetPosition());
    read.clear();
    while (int64_t n = stream.Read(buffer, sizeof buffer)) read.insert(read.end(), buffer, buffer + n);
    EXPECT_EQ(Model(chain.data, a + at, length - at), read);
  }
}

// Three segments "abc" "" "defg" for the fixed cases.
class ScSequenceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    segments_.push_back(NewSegment(3, 3));
    segments_.push_back(NewSegment(0, 0));
    segments_.push_back(NewSegment(4, 4));
    std::memcpy(segments_[0]->AvailableMemory().Data, "abc", 3);
    std::memcpy(segments_[2]->AvailableMemory().Data, "defg", 4);
    segments_[1]->SetNext(segments_[2].get());
    segments_[0]->SetNext(segments_[1].get());
  }
  TScBufferSegment* S(int i) { return segments_[static_cast<size_t>(i)].get(); }
  TScReadOnlySequence All() { return TScReadOnlySequence(S(0), 0, S(2), 4); }
  static std::string Text(const TScReadOnlySequence& s) {
    TBytes b = s.ToArray();
    return std::string(b.begin(), b.end());
  }

  std::vector<std::unique_ptr<TScBufferSegment>> segments_;
};

TEST_F(ScSequenceFixture, SegmentEndsAsEndAndAsBeginning) {
  TScReadOnlySequence all = All();
  EXPECT_EQ("abcdefg", Text(all));
  // Used as an end, the end of the first segment stays in it.
  auto head = all.Slice(0, 3);
  EXPECT_EQ(S(0), head->End().Segment);
  EXPECT_EQ(3, head->End().Index);
  EXPECT_TRUE(head->IsSingleSegment());
  // Used as a beginning it moves past the empty segment to the next one.
  auto tail = all.Slice(3, 4);
  EXPECT_EQ(S(2), tail->Start().Segment);
  EXPECT_EQ(0, tail->Start().Index);
  EXPECT_EQ(S(2), all.GetPosition(3).Segment);
  // PositionOf finds the first byte of a later segment, not a byte beyond the end.
  EXPECT_EQ(S(2), all.PositionOf('d').Segment);
  EXPECT_EQ(0, all.PositionOf('d').Index);
  EXPECT_TRUE(all.Slice(0, 5)->PositionOf('f').IsEmpty());
  // TryGet gives each segment's window in order, then False.
  TScSequencePosition p = all.Start();
  TScMemoryRef w;
  std::vector<int32_t> lengths;
  while (all.TryGet(p, w)) lengths.push_back(w.Length);
  EXPECT_EQ((std::vector<int32_t>{3, 0, 4}), lengths);
  EXPECT_FALSE(all.TryGet(p, w));
  // Empty and valid.
  auto empty = all.Slice(7, 0);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ("", Text(*empty));
  // A start at the next segment's beginning and an end at this one's end meet.
  EXPECT_EQ("", Text(*all.SliceBetween(TScSequencePosition{S(2), 0}, TScSequencePosition{S(0), 3})));
}

TEST_F(ScSequenceFixture, SliceErrors) {
  TScReadOnlySequence all = All();
  TScReadOnlySequence single(S(2), 1, S(2), 3);  // "ef"
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"negative start", [&] { all.Slice(-1, 1); }, "Start, Count"},
      {"negative count", [&] { all.Slice(0, -1); }, "Start, Count"},
      {"single: start", [&] { single.Slice(3, 0); }, "Start"},
      {"single: count", [&] { single.Slice(1, 2); }, "Count"},
      {"multi: count in end segment", [&] { all.Slice(4, 4); }, "Count"},
      {"single: offset", [&] { single.GetPosition(3); }, "Offset"},
      {"negative offset", [&] { all.GetPositionFrom(-1, all.Start()); }, "Offset"},
      {"SliceFrom negative", [&] { all.SliceFrom(-1); }, "Start"},
      {"SliceToPosition negative", [&] { all.SliceToPosition(-1, all.End()); }, "Start"},
      {"SliceToPosition index", [&] { all.SliceToPosition(0, TScSequencePosition{S(2), -1}); }, "EndPos"},
      {"SliceToPosition beyond", [&] { single.SliceToPosition(0, TScSequencePosition{S(2), 4}); },
       "Position out of range"},
      {"SliceToPosition start", [&] { all.SliceToPosition(3, TScSequencePosition{S(0), 2}); }, "Start"},
      {"SlicePositionCount count", [&] { all.SlicePositionCount(all.Start(), -1); }, "Count"},
      {"SlicePositionCount index", [&] { all.SlicePositionCount(TScSequencePosition{S(0), -1}, 0); }, "Start"},
      {"SlicePositionCount outside", [&] { single.SlicePositionCount(TScSequencePosition{S(2), 0}, 0); },
       "Position out of range"},
      {"SlicePositionCount too many", [&] { single.SlicePositionCount(single.Start(), 3); }, "Count"},
      {"SliceBetween reversed", [&] { all.SliceBetween(all.End(), all.Start()); }, "Position out of range"},
      {"SliceBetween other segment", [&] { single.SliceBetween(all.Start(), single.End()); },
       "Position out of range"},
      {"SliceFromPosition outside", [&] { single.SliceFromPosition(TScSequencePosition{S(2), 4}); },
       "Position out of range"},
      {"nil segment", [&] { TScReadOnlySequence(nullptr, 0, S(0), 0); }, ""},
      {"negative index", [&] { TScReadOnlySequence(S(0), -1, S(0), 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectError<ArgumentException>(c.call, c.message);
  }
}

TEST_F(ScSequenceFixture, ChainCutShortRaises) {
  TScReadOnlySequence all = All();
  segments_[1]->SetNext(nullptr);  // the end segment can no longer be reached
  TScSequencePosition p{S(1), 0};
  TScMemoryRef w;
  ExpectError<InvalidOperationException>([&] { all.TryGet(p, w); },
                                         "End position was not reached during enumeration");
  ExpectError<InvalidOperationException>([&] { all.ToArray(); }, "End position was not reached during enumeration");
  ExpectError<InvalidOperationException>([&] { all.PositionOf('z'); },
                                         "End position was not reached during enumeration");
}

TEST_F(ScSequenceFixture, ReadOnlyStream) {
  TScReadOnlySequence all = All();
  TScReadOnlyStream stream(&all);
  char buffer[16] = {};
  EXPECT_EQ(7, stream.Read(buffer, sizeof buffer));
  EXPECT_EQ("abcdefg", std::string(buffer, 7));
  EXPECT_EQ(0, stream.Read(buffer, sizeof buffer));  // at the end
  EXPECT_EQ(7, stream.Seek(0, soEnd));
  EXPECT_EQ(7, stream.Seek(7, soBeginning));
  EXPECT_EQ(2, stream.Seek(2, soBeginning));
  EXPECT_EQ(5, stream.Seek(3, soCurrent));
  EXPECT_EQ(2, stream.Read(buffer, sizeof buffer));
  EXPECT_EQ("fg", std::string(buffer, 2));
  try {
    stream.Seek(8, soBeginning);
    ADD_FAILURE() << "no exception";
  } catch (const EScError& e) {
    EXPECT_EQ(sePositionMoreSize, e.ErrorCode());
    EXPECT_EQ("Position can not be more than Size", e.Message());
  }
  for (TSeekOrigin origin : {soBeginning, soCurrent, soEnd}) {
    ExpectError<ArgumentException>([&] { stream.Seek(-1, origin); }, "Offset");
  }
  ExpectError<Exception>([&] { stream.Write(buffer, 1); }, "The stream is read-only");
  ExpectError<ArgumentException>([] { TScReadOnlyStream s(nullptr); }, "ReadOnlySequence");
}

}  // namespace
}  // namespace kestro

// The receive buffer: blocks and offsets, peeking and searching across blocks, waiting
// and closing, the receive callback, a model run against std::deque and a two-thread run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "common/ExpectError.h"
#include "core/CRFunctions.h"
#include "platform/Streams.h"
#include "secure/tls/ScReceiveBuffer.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::ExpectScErrorCode;

TBytes Pattern(int32_t count, int32_t start = 0) {
  TBytes b(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>((start + i) * 31 + 7);
  return b;
}

void WriteAll(TReceiveBuffer& buffer, const TBytes& bytes) {
  buffer.Write(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

TBytes ReadAll(TReceiveBuffer& buffer, int32_t count) {
  TBytes out(static_cast<size_t>(count));
  out.resize(static_cast<size_t>(buffer.Read(out.data(), 0, count)));
  return out;
}

// Runs f on another thread; false when it has not returned within ms milliseconds (the
// thread is then left to finish before the test ends).
template <class F>
bool ReturnsWithin(std::future<void>& done, F&& f, int ms) {
  done = std::async(std::launch::async, std::forward<F>(f));
  return done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

TEST(TReceiveBuffer, BlocksAndOffsets) {
  TReceiveBuffer b(16384);
  EXPECT_EQ(b.DataLength(), 0);
  char c;
  EXPECT_EQ(b.Read(&c, 0, 1), 0);
  TScErrorCode code = seSuccess;
  EXPECT_FALSE(b.WaitForData(1, 0, code));
  EXPECT_EQ(code, seConnectionTimeout);

  const TBytes data = Pattern(16384 + 1);
  b.Write(data.data(), 0, 16384);
  EXPECT_EQ(b.BlockCount(), 1u);
  EXPECT_EQ(b.WriteOffset(), 16384);
  EXPECT_TRUE(b.WaitForData(16384, 0, code));
  EXPECT_EQ(code, seSuccess);
  b.Write(data.data(), 16384, 1);
  EXPECT_EQ(b.BlockCount(), 2u);
  EXPECT_EQ(b.WriteOffset(), 1);
  EXPECT_EQ(b.DataLength(), 16385);
  EXPECT_EQ(ReadAll(b, 16384), TBytes(data.begin(), data.begin() + 16384));
  EXPECT_EQ(b.BlockCount(), 1u);
  EXPECT_EQ(b.ReadOffset(), 0);
  EXPECT_EQ(ReadAll(b, 10), TBytes{data.back()});

  // A single block filled and read completely is reused from its start.
  TReceiveBuffer one(64);
  for (int round = 0; round < 3; ++round) {
    WriteAll(one, Pattern(64, round));
    EXPECT_EQ(ReadAll(one, 100), Pattern(64, round));
    EXPECT_EQ(one.BlockCount(), 1u);
    EXPECT_EQ(one.ReadOffset(), 0);
    EXPECT_EQ(one.WriteOffset(), 0);
  }

  // A nil buffer discards.
  WriteAll(one, Pattern(20));
  EXPECT_EQ(one.Read(nullptr, 0, 10), 10);
  EXPECT_EQ(one.DataLength(), 10);
  EXPECT_EQ(ReadAll(one, 10), Pattern(10, 10));

  // Count < 1 does nothing, and calls nothing.
  int calls = 0;
  struct Counter {
    int* calls;
    void Received(TReceiveBuffer*) { ++*calls; }
  } counter{&calls};
  one.SetOnReceive(TScReceiveEvent::Of<&Counter::Received>(&counter));
  one.Write(nullptr, 0, 0);
  one.Write(data.data(), 0, -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(one.DataLength(), 0);
  one.Write(data.data(), 0, 1);
  EXPECT_EQ(calls, 1);

  ExpectScErrorCode([] { TReceiveBuffer bad(0); }, seInvalidInputArgs);
}

TEST(TReceiveBuffer, PeekIndexOfAndStream) {
  TReceiveBuffer b(16);
  WriteAll(b, Pattern(40));
  EXPECT_EQ(ReadAll(b, 5), Pattern(5));
  // 35 unread: 11 in the read block (offset 5), 16 in the middle one, 8 in the write block.
  ASSERT_EQ(b.BlockCount(), 3u);
  const TBytes rest = Pattern(35, 5);
  for (int32_t i = 0; i < 35; ++i) EXPECT_EQ(b.PeekByte(i), rest[static_cast<size_t>(i)]) << i;
  ExpectError<EScError>([&] { b.PeekByte(35); }, "There is no enough data to read");
  ExpectScErrorCode([&] { b.PeekByte(-1); }, seNotEnoughData);

  // A byte at position 3 of the second block: BlockSize - ReadOffset + 3.
  TBytes marked = Pattern(40);
  marked[16 + 3] = 0xee;
  TReceiveBuffer m(16);
  WriteAll(m, marked);
  ReadAll(m, 5);
  ASSERT_EQ(std::count(marked.begin() + 5, marked.end(), 0xee), 1);
  EXPECT_EQ(m.IndexOf(0xee, 0), 16 - 5 + 3);
  EXPECT_EQ(m.IndexOf(0xee, 14), 14);
  EXPECT_EQ(m.IndexOf(0xee, 15), -1);
  EXPECT_EQ(m.IndexOf(marked[39], 30), 34);   // the last byte, in the write block
  EXPECT_EQ(m.IndexOf(marked[39], 35), -1);   // past the unread bytes
  EXPECT_EQ(m.IndexOf(marked[39], 1000), -1);
  EXPECT_EQ(m.IndexOf(marked[5], 0), 0);
  ExpectScErrorCode([&] { m.IndexOf(0, -1); }, seInvalidInputArgs);

  TMemoryStream stream;
  EXPECT_EQ(m.ReadToStream(stream), 35);
  EXPECT_EQ(m.DataLength(), 0);
  EXPECT_EQ(m.BlockCount(), 1u);
  TBytes streamed(35);
  stream.SetPosition(0);
  stream.ReadBuffer(streamed.data(), 35);
  EXPECT_EQ(streamed, TBytes(marked.begin() + 5, marked.end()));
  EXPECT_EQ(m.ReadToStream(stream), 0);
}

// A stream that refuses every write.
class TFailingStream : public TMemoryStream {
 public:
  int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(TReceiveBuffer, StreamFailureKeepsBytes) {
  TReceiveBuffer b(16);
  WriteAll(b, Pattern(20));
  TFailingStream failing;
  EXPECT_THROW(b.ReadToStream(failing), EWriteError);
  EXPECT_EQ(b.DataLength(), 20);
  EXPECT_EQ(ReadAll(b, 20), Pattern(20));
}

TEST(TReceiveBuffer, ThreadedWaitAndClose) {
  TReceiveBuffer b(16384);
  TScErrorCode code = seSuccess;
  uint32_t start = GetTickCount32();
  EXPECT_FALSE(b.WaitForData(1, 50, code));
  uint32_t elapsed = TickDiff(start, GetTickCount32());
  EXPECT_EQ(code, seConnectionTimeout);
  EXPECT_GE(elapsed, 49u);
  EXPECT_LT(elapsed, 5000u);
  ExpectError<EScError>([] { RaiseScError(seConnectionTimeout); }, "Connection timeout expired");

  // A writer wakes the waiter once enough bytes are stored.
  std::thread writer([&] {
    Sleep(20);
    WriteAll(b, Pattern(3));
    Sleep(20);
    WriteAll(b, Pattern(3));
  });
  EXPECT_TRUE(b.WaitForData(6, 10000, code));
  EXPECT_EQ(code, seSuccess);
  writer.join();

  // Close wakes a waiter that has too few bytes.
  std::thread closer([&] {
    Sleep(50);
    b.Close();
  });
  start = GetTickCount32();
  EXPECT_FALSE(b.WaitForData(10, 10000, code));
  elapsed = TickDiff(start, GetTickCount32());
  closer.join();
  EXPECT_EQ(code, seSocketClosed);
  EXPECT_LT(elapsed, 5000u);
  ExpectError<EScError>([] { RaiseScError(seSocketClosed); }, "Socket closed. Cannot receive data");
  EXPECT_TRUE(b.Closed());

  // After Close, enough bytes still give true; Write still stores, Read still returns.
  EXPECT_TRUE(b.WaitForData(6, 10000, code));
  EXPECT_EQ(code, seSuccess);
  WriteAll(b, Pattern(4, 3));
  EXPECT_TRUE(b.WaitForData(10, 1000));
  EXPECT_EQ(b.DataLength(), 10);
  EXPECT_EQ(ReadAll(b, 3), Pattern(3));
  EXPECT_FALSE(b.WaitForData(10, 1000, code));
  EXPECT_EQ(code, seSocketClosed);
}

struct TCallbackProbe {
  TReceiveBuffer* buffer = nullptr;
  std::vector<int64_t> lengths;
  TBytes taken;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{true};
  bool raise = false;

  void Received(TReceiveBuffer* sender) {
    EXPECT_EQ(sender, buffer);
    entered = true;
    while (!release) Sleep(1);
    lengths.push_back(sender->DataLength());
    uint8_t byte;
    if (sender->Read(&byte, 0, 1) == 1) taken.push_back(byte);
    if (raise) RaiseScError(seInvalidMessage);
  }
};

TEST(TReceiveBuffer, ThreadedCallbacks) {
  TReceiveBuffer b(8);
  TCallbackProbe probe;
  probe.buffer = &b;
  b.SetOnReceive(TScReceiveEvent::Of<&TCallbackProbe::Received>(&probe));
  // The callback runs after each write and may call DataLength and Read.
  WriteAll(b, Pattern(10));
  WriteAll(b, Pattern(3, 10));
  EXPECT_EQ(probe.lengths, (std::vector<int64_t>{10, 12}));
  EXPECT_EQ(probe.taken, (TBytes{Pattern(1)[0], Pattern(1, 1)[0]}));
  EXPECT_EQ(b.DataLength(), 11);

  // SetOnReceive waits for a callback that runs on another thread.
  probe.release = false;
  probe.entered = false;
  std::thread writer([&] { WriteAll(b, Pattern(1)); });
  while (!probe.entered) Sleep(1);
  std::future<void> set;
  EXPECT_FALSE(ReturnsWithin(set, [&] { b.SetOnReceive(nullptr); }, 50));
  probe.release = true;
  EXPECT_EQ(set.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  writer.join();
  probe.lengths.clear();
  WriteAll(b, Pattern(1));
  EXPECT_TRUE(probe.lengths.empty());

  // An exception of the callback reaches the writer once both locks are free; the bytes stay.
  TReceiveBuffer r(8);
  TCallbackProbe raising;
  raising.buffer = &r;
  raising.raise = true;
  r.SetOnReceive(TScReceiveEvent::Of<&TCallbackProbe::Received>(&raising));
  ExpectError<EScError>([&] { WriteAll(r, Pattern(5)); }, "Protocol error: message is invalid");
  std::future<void> other;
  EXPECT_TRUE(ReturnsWithin(
      other,
      [&] {
        EXPECT_EQ(r.DataLength(), 4);
        r.SetOnReceive(nullptr);
      },
      10000));
  EXPECT_EQ(ReadAll(r, 10), Pattern(4, 1));
}

TEST(TReceiveBuffer, ModelRun) {
  std::mt19937 random(20261227);
  for (int32_t blockSize : {1, 7, 16, 64}) {
    SCOPED_TRACE(blockSize);
    TReceiveBuffer b(blockSize);
    std::deque<uint8_t> model;
    auto pick = [&](int n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    for (int step = 0; step < 4000; ++step) {
      switch (pick(6)) {
        case 0:
        case 1: {
          TBytes piece(static_cast<size_t>(pick(3 * blockSize + 2)));
          for (uint8_t& x : piece) x = static_cast<uint8_t>(pick(8));
          const int32_t offset = piece.empty() ? 0 : pick(static_cast<int>(piece.size()));
          const int32_t count = static_cast<int32_t>(piece.size()) - offset;
          b.Write(piece.data(), offset, count);
          model.insert(model.end(), piece.begin() + offset, piece.end());
          break;
        }
        case 2: {
          const int32_t count = pick(3 * blockSize + 2);
          TBytes out(static_cast<size_t>(count) + 2, 0xAA);
          const int32_t got = b.Read(out.data(), 2, count);
          const int32_t expected = std::min<int32_t>(count, static_cast<int32_t>(model.size()));
          ASSERT_EQ(got, expected);
          for (int32_t i = 0; i < got; ++i) ASSERT_EQ(out[static_cast<size_t>(i) + 2], model[static_cast<size_t>(i)]);
          model.erase(model.begin(), model.begin() + got);
          break;
        }
        case 3: {
          const int32_t count = pick(2 * blockSize + 2);
          const int32_t expected = std::min<int32_t>(count, static_cast<int32_t>(model.size()));
          ASSERT_EQ(b.Read(nullptr, 0, count), expected);
          model.erase(model.begin(), model.begin() + expected);
          break;
        }
        case 4: {
          const int32_t index = pick(static_cast<int>(model.size()) + 2);
          if (index < static_cast<int32_t>(model.size())) {
            ASSERT_EQ(b.PeekByte(index), model[static_cast<size_t>(index)]);
          } else {
            ExpectScErrorCode([&] { b.PeekByte(index); }, seNotEnoughData);
          }
          break;
        }
        default: {
          const uint8_t value = static_cast<uint8_t>(pick(8));
          const int32_t start = pick(static_cast<int>(model.size()) + 2);
          int64_t expected = -1;
          for (size_t i = static_cast<size_t>(start); i < model.size(); ++i) {
            if (model[i] == value) {
              expected = static_cast<int64_t>(i);
              break;
            }
          }
          ASSERT_EQ(b.IndexOf(value, start), expected);
          break;
        }
      }
      ASSERT_EQ(b.DataLength(), static_cast<int64_t>(model.size()));
      // Only the blocks the unread bytes need are held (at most one more when the write
      // block is full and the read block was not yet freed).
      const int64_t spanned = (b.ReadOffset() + b.DataLength() + blockSize - 1) / blockSize;
      ASSERT_LE(static_cast<int64_t>(b.BlockCount()), std::max<int64_t>(spanned, 1) + 1);
    }
  }
}

TEST(TReceiveBuffer, ThreadedWriterAndReader) {
  constexpr int64_t Total = int64_t{64} << 20;
  auto byteAt = [](int64_t position) { return static_cast<uint8_t>(position * 131 + (position >> 13)); };
  TReceiveBuffer b(16384);
  const uint32_t start = GetTickCount32();
  std::thread writer([&] {
    std::mt19937 random(1);
    TBytes piece(70000);
    int64_t position = 0;
    while (position < Total) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(1 + random() % 70000, Total - position));
      for (int32_t i = 0; i < n; ++i) piece[static_cast<size_t>(i)] = byteAt(position + i);
      b.Write(piece.data(), 0, n);
      position += n;
    }
    b.Close();
  });
  std::mt19937 random(2);
  TBytes piece(50000);
  int64_t position = 0;
  bool intact = true;
  TScErrorCode code = seSuccess;
  while (intact && b.WaitForData(1, 20000, code)) {
    const int32_t got = b.Read(piece.data(), 0, static_cast<int32_t>(1 + random() % 50000));
    for (int32_t i = 0; i < got && intact; ++i) intact = piece[static_cast<size_t>(i)] == byteAt(position + i);
    position += got;
  }
  writer.join();
  EXPECT_TRUE(intact) << "at " << position;
  EXPECT_EQ(code, seSocketClosed);
  EXPECT_EQ(position, Total);
  EXPECT_LT(TickDiff(start, GetTickCount32()), 120000u);
}

}  // namespace
}  // namespace kestro

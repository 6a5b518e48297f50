#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/CRTypes.h"

namespace kestro {
namespace {

// A fresh file in a private folder, and a second descriptor on it that sees what the
// stream has really written (and can change the file behind the stream's back).
class BufferedFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestro-bufstream-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/data.bin";
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    std::filesystem::remove_all(dir_);
  }

  void CreateFile(const TBytes& bytes) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  int Side() {
    if (fd_ < 0) fd_ = open(path_.c_str(), O_RDWR);
    return fd_;
  }
  TBytes FileBytes() {
    TBytes bytes(static_cast<size_t>(lseek(Side(), 0, SEEK_END)));
    EXPECT_EQ(pread(Side(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
  }
  void PokeFile(int64_t offset, uint8_t value) { ASSERT_EQ(pwrite(Side(), &value, 1, offset), 1); }

  std::string dir_, path_;
  int fd_ = -1;
};

TBytes Pattern(size_t n, uint8_t seed = 0) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) % 251 + 1);
  return b;
}

TEST_F(BufferedFileStreamTest, ReadingByteByByteLoadsOneWindowPerBufferSize) {
  CreateFile(TBytes(10000, 0));
  TBufferedFileStream stream(path_, fmOpenRead, 4096);
  // After each byte the next byte is changed in the file: a byte read from the window
  // loaded before still shows 0, a byte read from a window loaded afterwards shows 1.
  std::vector<int64_t> loadedAt;
  for (int64_t i = 0; i < 10000; ++i) {
    uint8_t b = 0xEE;
    ASSERT_EQ(stream.Read(&b, 1), 1);
    if (b == 1) loadedAt.push_back(i);
    if (i + 1 < 10000) PokeFile(i + 1, 1);
  }
  // The first window is loaded on opening; then two more.
  EXPECT_EQ(loadedAt, (std::vector<int64_t>{4096, 8192}));
  uint8_t b;
  EXPECT_EQ(stream.Read(&b, 1), 0);
  EXPECT_EQ(stream.GetPosition(), 10000);
}

TEST_F(BufferedFileStreamTest, LargeWritesGoStraightToTheFileAfterThePendingBytes) {
  CreateFile({});
  TBufferedFileStream stream(path_, fmOpenReadWrite, 16);
  const TBytes small = Pattern(5, 1), large = Pattern(16, 2);
  EXPECT_EQ(stream.Write(small.data(), 5), 5);
  EXPECT_TRUE(FileBytes().empty());  // still in the buffer
  EXPECT_EQ(stream.Write(large.data(), 16), 16);
  TBytes expected = small;
  expected.insert(expected.end(), large.begin(), large.end());
  EXPECT_EQ(FileBytes(), expected);
  EXPECT_EQ(stream.GetPosition(), 21);

  // A large read likewise reads the file itself.
  stream.SetPosition(0);
  TBytes back(21);
  EXPECT_EQ(stream.Read(back.data(), 21), 21);
  EXPECT_EQ(back, expected);
}

TEST_F(BufferedFileStreamTest, SeekingInsideTheWindowKeepsItOutsideWritesPendingBytes) {
  CreateFile(Pattern(100));
  TBufferedFileStream stream(path_, fmOpenReadWrite, 32);
  // The window [0, 32) is loaded; a change behind the stream stays unseen inside it.
  PokeFile(10, 0);
  uint8_t b;
  stream.Seek(10, soBeginning);
  ASSERT_EQ(stream.Read(&b, 1), 1);
  EXPECT_EQ(b, Pattern(100)[10]);
  stream.Seek(-1, soCurrent);
  ASSERT_EQ(stream.Read(&b, 1), 1);
  EXPECT_EQ(b, Pattern(100)[10]);

  const uint8_t w = 0xAB;
  stream.Seek(20, soBeginning);
  stream.Write(&w, 1);
  stream.Seek(32, soBeginning);  // the window's end: still inside
  EXPECT_EQ(FileBytes()[20], Pattern(100)[20]);
  stream.Seek(50, soBeginning);  // outside: the pending byte is written
  EXPECT_EQ(FileBytes()[20], 0xAB);
  // Seeking from the end always writes out first and answers the file's size.
  stream.Write(&w, 1);
  EXPECT_EQ(stream.Seek(0, soEnd), 100);
  EXPECT_EQ(FileBytes()[50], 0xAB);
  EXPECT_EQ(stream.GetSize(), 100);
}

TEST_F(BufferedFileStreamTest, AWriteBeyondTheLoadedBytesKeepsTheFileData) {
  // The buffer still holds bytes of an earlier window at the offsets a write beyond the
  // window's end skips; writing the window out must not put them back into the file.
  const TBytes original = Pattern(64), fresh = Pattern(32, 99);
  const uint8_t w = 0x55;
  CreateFile(original);
  {
    TBufferedFileStream stream(path_, fmOpenReadWrite, 32);  // window [0, 32)
    stream.Write(fresh.data(), 32);  // straight to the file; the window is emptied at 0
    stream.Seek(10, soBeginning);
    stream.Write(&w, 1);
  }
  TBytes expected = original;
  std::copy(fresh.begin(), fresh.end(), expected.begin());
  expected[10] = w;
  EXPECT_EQ(FileBytes(), expected);

  // The same past the end of the file: the skipped bytes read back as zeros.
  CreateFile(original);
  {
    TBufferedFileStream stream(path_, fmOpenReadWrite, 32);  // window [0, 32)
    uint8_t b;
    stream.Seek(50, soBeginning);
    stream.Read(&b, 1);  // window [50, 64): 14 bytes, the rest of the buffer is old
    stream.Seek(70, soBeginning);
    stream.Write(&w, 1);
  }
  expected = original;
  expected.resize(71, 0);
  expected[70] = w;
  EXPECT_EQ(FileBytes(), expected);
}

TEST_F(BufferedFileStreamTest, ModesAndErrors) {
  CreateFile(Pattern(10));
  EXPECT_THROW(TBufferedFileStream(path_, fmOpenRead, 0), EStreamError);
  EXPECT_THROW(TBufferedFileStream(dir_ + "/missing", fmOpenRead, 16), EFOpenError);
  {
    TBufferedFileStream stream(path_, fmOpenRead, 16);
    const uint8_t w = 1;
    EXPECT_THROW(stream.Write(&w, 1), EOSError);  // at once, not at the write-out
    EXPECT_THROW(stream.Seek(-1, soBeginning), EOSError);
    EXPECT_EQ(stream.GetPosition(), 0);
  }
  {
    TBufferedFileStream stream(path_, fmOpenWrite, 16);
    uint8_t b;
    EXPECT_THROW(stream.Read(&b, 1), EOSError);
    const uint8_t w[2] = {0xF0, 0xF1};
    stream.Seek(4, soBeginning);
    EXPECT_EQ(stream.Write(w, 2), 2);
    stream.Flush();
  }
  TBytes expected = Pattern(10);
  expected[4] = 0xF0;
  expected[5] = 0xF1;
  EXPECT_EQ(FileBytes(), expected);
  {
    TBufferedFileStream created(path_, fmCreate, 0600u, 16);
    EXPECT_EQ(created.GetSize(), 0);
  }
  EXPECT_TRUE(FileBytes().empty());
}

// The plain file semantics the stream must keep: writing past the end fills zeros.
struct TModel {
  TBytes data;
  int64_t position = 0;

  int64_t Read(uint8_t* out, int64_t count) {
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(data.size()) - position));
    if (n > 0) std::copy_n(data.begin() + position, n, out);
    position += n;
    return n;
  }
  void Write(const uint8_t* in, int64_t count) {
    if (count <= 0) return;
    if (position + count > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(position + count));
    std::copy_n(in, count, data.begin() + position);
    position += count;
  }
  void SetSize(int64_t size) {
    data.resize(static_cast<size_t>(size));
    position = size;
  }
};

TEST_F(BufferedFileStreamTest, RandomOperationsMatchAPlainFile) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    const int32_t bufferSize = static_cast<int32_t>(pick(1, 64));
    TModel model;
    model.data = Pattern(static_cast<size_t>(pick(0, 300)), static_cast<uint8_t>(seed));
    CreateFile(model.data);
    {
      TBufferedFileStream stream(path_, fmOpenReadWrite, bufferSize);
      for (int step = 0; step < 400; ++step) {
        const int64_t size = static_cast<int64_t>(model.data.size());
        switch (pick(0, 9)) {
          case 0: case 1: case 2: {
            const int64_t count = pick(0, bufferSize * 2);
            TBytes got(static_cast<size_t>(count) + 1), want(static_cast<size_t>(count) + 1);
            ASSERT_EQ(stream.Read(got.data(), count), model.Read(want.data(), count));
            ASSERT_EQ(got, want);
            break;
          }
          case 3: case 4: case 5: {
            const int64_t count = pick(0, bufferSize * 2);
            TBytes bytes(static_cast<size_t>(count));
            for (auto& b : bytes) b = static_cast<uint8_t>(pick(0, 255));
            ASSERT_EQ(stream.Write(bytes.data(), count), count);
            model.Write(bytes.data(), count);
            break;
          }
          case 6: {
            const int64_t target = pick(0, size + bufferSize);
            ASSERT_EQ(stream.Seek(target, soBeginning), target);
            model.position = target;
            break;
          }
          case 7: {
            const int64_t delta = pick(-model.position, bufferSize);
            ASSERT_EQ(stream.Seek(delta, soCurrent), model.position + delta);
            model.position += delta;
            break;
          }
          case 8: {
            const int64_t back = pick(0, size);
            ASSERT_EQ(stream.Seek(-back, soEnd), size - back);
            model.position = size - back;
            break;
          }
          case 9: {
            const int64_t newSize = pick(0, size + bufferSize);
            stream.SetSize(newSize);
            model.SetSize(newSize);
            ASSERT_EQ(stream.GetPosition(), newSize);
            break;
          }
        }
      }
      ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(model.data.size()));
    }
    ASSERT_EQ(FileBytes(), model.data);
  }
}

}  // namespace
}  // namespace kestro

/*
 * Exercises the memory and file streams through the calls they share: sized reads and writes,
 * seeking and resizing. The stream position carries from one call to the next, so most
 * expectations depend on where the previous step left it. The memory tests also copy between
 * streams, and the file tests reopen one file in successive blocks, each ending its stream before
 * the next opens. File tests run inside a fresh temporary folder that is removed afterwards, and
 * error cases compare the exact message text.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

// Rewinds before reading and leaves the position at the end, which later writes in these tests
// rely on. ReadBuffer must deliver the full size, so a short stream throws instead of giving a
// shorter string.
std::string ReadAll(TStream& s) {
  std::string out(static_cast<size_t>(s.GetSize()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

TEST(Streams, MemoryStreamSizePositionAndCapacity) {
  TMemoryStream m;
  EXPECT_EQ(m.GetSize(), 0);
  m.WriteBuffer("hello world", 11);
  EXPECT_EQ(m.GetPosition(), 11);
  EXPECT_GE(m.Capacity(), 11);
  // Capacity comes in whole blocks of 8192 bytes, so 11 bytes already need one full block.
  EXPECT_EQ(m.Capacity() % 0x2000, 0);

  char buf[32] = {};
  m.SetPosition(6);
  EXPECT_EQ(m.Read(buf, sizeof buf), 5);  // bounded by the size, not the capacity
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(m.Read(buf, 1), 0);
  EXPECT_EQ(m.Seek(-5, soEnd), 6);      // from the size
  EXPECT_EQ(m.Seek(2, soCurrent), 8);

  // Writing past the end fills the gap with zeros.
  m.Seek(3, soEnd);
  // The seek went to 11 + 3 = 14, so this byte lands at offset 14 and the size becomes 15, with
  // offsets 11 to 13 as the gap.
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.GetSize(), 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 15), std::string("hello world\0\0\0!", 15));

  // Shrinking clamps the position; growing again brings zeros, not the old bytes.
  m.SetSize(5);
  // The position was 15 after the write, beyond the new size of 5.
  EXPECT_EQ(m.GetPosition(), 5);
  m.SetSize(8);
  EXPECT_EQ(ReadAll(m), std::string("hello\0\0\0", 8));

  // Many appends: the capacity grows ahead of the size.
  TMemoryStream big;
  std::string chunk(1000, 'x');
  for (int i = 0; i < 100; ++i) big.WriteBuffer(chunk.data(), 1000);
  EXPECT_EQ(big.GetSize(), 100000);
  EXPECT_GE(big.Capacity(), 100000);

  m.SetPosition(0);
  // The stream holds 8 bytes, so asking for 9 must throw, where Read would answer a short count.
  EXPECT_THROW(m.ReadBuffer(buf, 9), EReadError);
  try {
    m.SetPosition(0);
    m.ReadBuffer(buf, 9);
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  m.Clear();
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.Capacity(), 0);
}

TEST(Streams, MemoryStreamCopies) {
  TMemoryStream a;
  a.WriteBuffer("0123456789", 10);
  TMemoryStream b;
  b.WriteBuffer("zz", 2);
  // Writing "zz" left b at position 2, so the digits follow it. a stands at its own end, yet all
  // 10 bytes are saved.
  a.SaveToStream(b);  // at b's position
  EXPECT_EQ(ReadAll(b), "zz0123456789");

  TMemoryStream c;
  c.WriteBuffer("old contents that are longer", 28);
  // ReadAll left b at its end, so loading must take the source from its start. It also replaces
  // the 28 old bytes, leaving no tail after the 12 new ones.
  c.LoadFromStream(b);
  EXPECT_EQ(c.GetPosition(), 0);
  EXPECT_EQ(ReadAll(c), "zz0123456789");

  TMemoryStream d;
  a.SetPosition(2);
  // Copies "234" from position 2 and leaves a at 5. The next call must therefore rewind by itself
  // to deliver all 10 digits, giving 13 bytes in d.
  EXPECT_EQ(d.CopyFrom(a, 3), 3);
  EXPECT_EQ(d.CopyFrom(a, 0), 10);  // 0: all of the source from its start
  EXPECT_EQ(ReadAll(d), "2340123456789");
  a.SetPosition(8);
  // Two bytes remain after position 8, so a counted copy of 5 fails and does not settle for less.
  EXPECT_THROW(d.CopyFrom(a, 5), EReadError);
}

class StreamsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestro-streams-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer,
    // and tmpl holds the real name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(StreamsFile, CreateReadWriteSeekAndSize) {
  const std::string name = Path("data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdefghij", 10);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.Seek(-3, soEnd), 7);
    // Overwrites offsets 7 and 8 ("hi") and keeps the "j" after them, so the size stays 10 while
    // the position becomes 9.
    f.WriteBuffer("XY", 2);
    EXPECT_EQ(f.GetPosition(), 9);
    EXPECT_EQ(f.FileName(), name);
    EXPECT_GE(f.Handle(), 0);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "abcdefgXYj");
    EXPECT_EQ(f.Read(buf, 1), 0);
    // A read-only stream refuses writes with the system's reason.
    try {
      f.WriteBuffer("z", 1);
      ADD_FAILURE() << "write to a read-only file succeeded";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), EBADF);
      // rfind with start 0 matches at the beginning or not at all, so this checks the prefix and
      // leaves the system's own wording open.
      EXPECT_EQ(e.Message().rfind("System Error.  Code: 9.\n", 0), 0u) << e.Message();
    }
  }
  {
    // Share modes are ignored: two exclusive openers both succeed.
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    TFileStream g(name, fmOpenRead | fmShareExclusive);
    f.SetSize(4);
    EXPECT_EQ(f.GetPosition(), 4);
    // g has its own handle but sees the truncation made through f, because both look at the same
    // file.
    EXPECT_EQ(g.GetSize(), 4);
    f.SetSize(6);  // extends with zeros
    EXPECT_EQ(ReadAll(g), std::string("abcd\0\0", 6));
  }
  {
    TFileStream f(name, fmCreate);  // empties an existing file
    EXPECT_EQ(f.GetSize(), 0);
  }
  {
    TFileStream f(name, fmOpenWrite);
    f.WriteBuffer("w", 1);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(ReadAll(m), "w");
  // ReadAll left the position at 1, just after "w", so this appends.
  m.WriteBuffer("+more", 5);
  m.SaveToFile(Path("copy.bin"));
  TFileStream copy(Path("copy.bin"), fmOpenRead);
  EXPECT_EQ(ReadAll(copy), "w+more");
}

TEST_F(StreamsFile, OpenAndCreateErrorsNameTheFile) {
  const std::string missing = Path("missing.bin");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string noDir = Path("no/such/dir.bin");
  try {
    TFileStream f(noDir, fmCreate);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + noDir + "\". No such file or directory");
  }
  // A relative name is reported in full.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working folder belongs to the whole process. It is saved first and restored below, before
  // TearDown removes the folder the process would otherwise still be in.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  try {
    TFileStream f("rel-missing.bin", fmOpenReadWrite);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + dir_ + "/rel-missing.bin\". No such file or directory");
  }
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_THROW(TFileStream(Path("x"), 0x0003), EFOpenError);  // no such access mode
}

TEST_F(StreamsFile, CreateRights) {
  const std::string name = Path("private.bin");
  { TFileStream f(name, fmCreate, 0600); }
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // 0600 grants nothing to group or others, so a usual umask such as 022 leaves it unchanged. The
  // mask 0777 drops the file type bits that stat also reports.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kestro

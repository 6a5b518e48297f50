/*
 * Implements seekable byte streams over a growable memory block and over a POSIX file descriptor.
 * The base class builds its size query, exact-count transfers and stream copy purely on the
 * virtual Read, Write and Seek, so they work alike for both kinds. Saving or loading a memory
 * stream goes through those same exact-count calls, with a temporary file stream when a file name
 * is given. Failures are reported by exceptions, while a plain Read signals the end of the data by
 * a short count.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/Exceptions.h"

namespace kestro {

// --- TStream ---------------------------------------------------------------------------

int64_t TStream::GetSize() {
  // The size is found by seeking to the end, so the old position is noted first and restored
  // afterwards.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count skips the virtual call, so an empty transfer never touches the buffer.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Only this whole-source case rewinds; a positive count copies from the source's current
  // position. An empty source leaves count at 0, so the loop is skipped and 0 is returned.
  if (count <= 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  constexpr int64_t kChunk = 64 * 1024;
  TBytes buffer(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  // 150000 bytes go as 65536, 65536 and 18928. If the source runs out early, ReadBuffer raises
  // after the earlier chunks have already been written.
  while (left > 0) {
    const int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// --- TMemoryStream ---------------------------------------------------------------------------

namespace {

constexpr int64_t kMemoryDelta = 0x2000;  // capacities are multiples of 8 KB

// Rounds up by clearing the low bits, which works only while kMemoryDelta is a power of two: 1
// gives 8192, 8192 stays, 8193 gives 16384.
int64_t RoundCapacity(int64_t n) { return (n + kMemoryDelta - 1) & ~(kMemoryDelta - 1); }

}  // namespace

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  if (newCapacity < size_) {
    throw EStreamError("Memory stream capacity below its size (" + std::to_string(newCapacity) + ")");
  }
  data_.resize(static_cast<size_t>(newCapacity));
  data_.shrink_to_fit();
}

void TMemoryStream::Grow(int64_t needed) {
  const int64_t capacity = Capacity();
  if (needed <= capacity) return;
  // Growing by at least half keeps a run of small writes from reallocating each time. At capacity
  // 8192, a need of 8193 becomes max(8193, 12288), rounded to 16384.
  SetCapacity(RoundCapacity(std::max(needed, capacity + capacity / 2)));
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // A position at or past the end yields 0, which also keeps the subtraction below positive.
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > size_) {
    // Growth comes before any change to size_ or position_, so a failed allocation leaves both as
    // they were.
    Grow(end);
    // Bytes between the old end and the position (after a seek past the end) are zero.
    if (position_ > size_) std::memset(data_.data() + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position_; break;
    case soEnd: base = size_; break;
    default: throw EStreamError("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
  }
  // Moving past the end changes only position_; the size follows at the next write. With size 10,
  // soEnd and -4 give 6, while -11 raises and keeps the old position.
  const int64_t pos = base + offset;
  if (pos < 0) throw EStreamError("Invalid stream position (" + std::to_string(pos) + ")");
  position_ = pos;
  return pos;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size (" + std::to_string(newSize) + ")");
  // An explicit size is rounded to the next 8 KB without the extra half that Grow adds. Shrinking
  // keeps the block.
  if (newSize > Capacity()) SetCapacity(RoundCapacity(newSize));
  // The block may still hold bytes from before an earlier shrink, so the newly exposed range is
  // cleared.
  if (newSize > size_) std::memset(data_.data() + size_, 0, static_cast<size_t>(newSize - size_));
  size_ = newSize;
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
  // Swapping with a temporary hands it the old block, which is freed at the end of this statement.
  TBytes().swap(data_);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream) const { stream.WriteBuffer(data_.data(), size_); }

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.GetSize();
  // The block must be large enough before the read. The old contents are overwritten from here on,
  // so a failing read does not bring them back.
  SetSize(count);
  position_ = 0;
  stream.ReadBuffer(data_.data(), count);
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) const {
  // An existing file is emptied here, before the first byte is written; the descriptor is closed
  // when file leaves scope.
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// --- TFileStream --------------------------------------------------------------------------

namespace {

AnsiString OSMessage(int error) { return std::system_category().message(error); }

}  // namespace

void RaiseOSError(int error) {
  throw EOSError(error, "System Error.  Code: " + std::to_string(error) + ".\n" + OSMessage(error));
}

namespace {

// The name made absolute against the current directory (no other normalisation).
AnsiString ExpandFileName(const AnsiString& name) {
  // Used for error texts only. The calls in here can change errno, so callers save it beforehand.
  if (!name.empty() && name[0] == '/') return name;
  std::string cwd(4096, '\0');
  // ERANGE means the buffer is too small, so it is doubled and tried again; for other failures the
  // name is returned as given.
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return name;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  // In the root directory cwd already ends in a slash, and a second one is not added.
  if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
  return cwd + name;
}

// Runs transfer(offset, chunk) (a read or write call) until count bytes are done or it
// returns 0, in chunks of at most 1 GiB; EINTR is retried, other failures raise.
template <class Transfer>
int64_t TransferAll(int64_t count, Transfer transfer) {
  int64_t done = 0;
  // A short transfer just advances done and the loop asks for the rest. A request of 2.5 GiB
  // starts with a chunk of 1 GiB, and an interrupted call repeats with the same offset.
  while (done < count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    const ssize_t n = transfer(done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseOSError(errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

TFileStream::TFileStream(const AnsiString& fileName, uint16_t mode, uint32_t rights) : file_name_(fileName) {
  // The whole fmCreate pattern must be present. This branch returns early, so the access bits are
  // not looked at for a created file.
  if ((mode & fmCreate) == fmCreate) {
    const mode_t perms = rights != 0 ? static_cast<mode_t>(rights) : 0666;
    do {
      handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
    } while (handle_ < 0 && errno == EINTR);
    if (handle_ < 0) {
      const int error = errno;
      throw EFCreateError("Cannot create file \"" + ExpandFileName(fileName) + "\". " + OSMessage(error));
    }
    return;
  }
  int flags;
  // The mask drops the share bits: fmOpenRead with fmShareDenyWrite is 0x0020, which masks to 0
  // and opens read-only. The value 3 matches no case and raises.
  switch (mode & 0x0003) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default:
      throw EFOpenError("Cannot open file \"" + ExpandFileName(fileName) + "\". " + OSMessage(EINVAL));
  }
  // The share bits (fmShare...) are ignored; see the header.
  do {
    handle_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  } while (handle_ < 0 && errno == EINTR);
  if (handle_ < 0) {
    const int error = errno;
    throw EFOpenError("Cannot open file \"" + ExpandFileName(fileName) + "\". " + OSMessage(error));
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  // The offset only moves the buffer pointer; the descriptor advances its own file position.
  return TransferAll(count, [&](int64_t offset, size_t chunk) { return ::read(handle_, p + offset, chunk); });
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  return TransferAll(count, [&](int64_t offset, size_t chunk) { return ::write(handle_, p + offset, chunk); });
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    // RaiseOSError does not return, so whence is set whenever lseek is reached.
    default: RaiseOSError(EINVAL);
  }
  const off_t pos = ::lseek(handle_, static_cast<off_t>(offset), whence);
  if (pos < 0) RaiseOSError(errno);
  return static_cast<int64_t>(pos);
}

void TFileStream::SetSize(int64_t newSize) {
  // A negative size fails in lseek before the file is touched. On success the position is left at
  // the new end, whether the file grew or shrank.
  Seek(newSize, soBeginning);
  int rc;
  do {
    rc = ::ftruncate(handle_, static_cast<off_t>(newSize));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) RaiseOSError(errno);
}

}  // namespace kestro

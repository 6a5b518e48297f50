// The buffered file stream.
#include <algorithm>
#include <cstring>

#include "core/CRTypes.h"

#include "platform/Scope.h"

namespace kestro {

namespace {

// Called from the initializer list, before the buffer is allocated, so a negative size never
// reaches the conversion to size_t there. The file is already open by then; the throw destroys the
// base part.
int32_t CheckedBufferSize(int32_t bufferSize) {
  if (bufferSize < 1) throw EStreamError("Invalid buffer size");
  return bufferSize;
}

// Creating a file allows both directions. Otherwise the low two bits alone decide, so other mode
// bits do not matter.
bool OpensForReading(uint16_t mode) { return (mode & fmCreate) == fmCreate || (mode & 0x0003) != fmOpenWrite; }
bool OpensForWriting(uint16_t mode) { return (mode & fmCreate) == fmCreate || (mode & 0x0003) != fmOpenRead; }

}  // namespace

TBufferedFileStream::TBufferedFileStream(const AnsiString& fileName, uint16_t mode, int32_t bufferSize)
    : TBufferedFileStream(fileName, mode, 0u, bufferSize) {}

TBufferedFileStream::TBufferedFileStream(const AnsiString& fileName, uint16_t mode, uint32_t rights,
                                         int32_t bufferSize)
    : TFileStream(fileName, mode, rights),
      buffer_size_(CheckedBufferSize(bufferSize)),
      can_read_(OpensForReading(mode)),
      can_write_(OpensForWriting(mode)) {
  buffer_.resize(static_cast<size_t>(buffer_size_));
  buffering_ = true;
  Synchronize(true);
}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot raise; Flush before destroying reports such errors.
  }
}

// Writes out the pending bytes; then loads the window at the position (reload) or
// leaves an empty window with the file at the position.
void TBufferedFileStream::Synchronize(bool reload) {
  // Pending bytes belong to the current window, so they must go out before window_start_ moves.
  // The flag is cleared only after a full write; on an error the bytes stay pending.
  if (modified_) {
    TFileStream::Seek(window_start_, soBeginning);
    const int64_t count = window_end_ - window_start_;
    if (TFileStream::Write(buffer_.data(), count) != count) throw EWriteError("Stream write error");
    modified_ = false;
  }
  if (reload) {
    window_start_ = TFileStream::Seek(position_, soBeginning);
    window_end_ = window_start_;
    // A write-only file has nothing to load: the window starts empty at the position.
    if (can_read_) window_end_ += TFileStream::Read(buffer_.data(), buffer_size_);
  } else {
    TFileStream::Seek(position_, soBeginning);
    // With the window empty, the next buffered read has to load it again, as window_end_ lies
    // below position_ + count.
    window_end_ = window_start_;
  }
}

void TBufferedFileStream::Flush() { Synchronize(false); }

int64_t TBufferedFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (count >= buffer_size_ || !can_read_) {
    // The file's own position follows the windows and not position_, so it is set here before the
    // direct read.
    Synchronize(false);
    const int64_t n = TFileStream::Read(buffer, count);
    position_ += n;
    return n;
  }
  // With a buffer of 8, a window of 0 to 8 and position 6, a read of 4 needs bytes up to 10, so
  // the window reloads at 6. If the file ends at 9, the read returns 3.
  if (position_ < window_start_ || window_end_ < position_ + count) Synchronize(true);
  count = std::max<int64_t>(0, std::min(count, window_end_ - position_));
  if (count > 0) std::memcpy(buffer, buffer_.data() + (position_ - window_start_), static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TBufferedFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (count >= buffer_size_ || !can_write_) {
    Synchronize(false);
    const int64_t n = TFileStream::Write(buffer, count);
    position_ += n;
    return n;
  }
  // Starting beyond the window's end would leave unloaded bytes inside the window.
  if (position_ < window_start_ || position_ > window_end_ || window_start_ + buffer_size_ < position_ + count)
    Synchronize(true);
  std::memcpy(buffer_.data() + (position_ - window_start_), buffer, static_cast<size_t>(count));
  modified_ = true;
  position_ += count;
  // Overwriting inside the window leaves its end alone; writing past it extends the window up to
  // the buffer size.
  window_end_ = std::max(window_end_, position_);
  return count;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // SetSize turns buffering off, so that a seek made by the base class meanwhile goes to the file
  // and updates position_.
  if (!buffering_) {
    position_ = TFileStream::Seek(offset, origin);
    return position_;
  }
  int64_t target;
  switch (origin) {
    case soBeginning: target = offset; break;
    case soCurrent: target = position_ + offset; break;
    case soEnd:
      // Pending bytes may lengthen the file, so they are written before its end is looked up.
      Synchronize(false);
      position_ = TFileStream::Seek(offset, soEnd);
      return position_;
    default: return TFileStream::Seek(offset, origin);  // the file stream's error
  }
  if (target < 0) return TFileStream::Seek(target, soBeginning);  // raises, nothing changes
  const bool inside = target >= window_start_ && target <= window_end_;
  // Set before Synchronize, which moves the file to position_. Inside the window the file itself
  // is not moved.
  position_ = target;
  if (!inside) Synchronize(false);
  return position_;
}

void TBufferedFileStream::SetSize(int64_t newSize) {
  // Shrinking to 4 with a window of 0 to 8 empties the window first; otherwise a later write-out
  // could put bytes 4 to 8 back and lengthen the file again.
  if (newSize < window_end_) Synchronize(false);
  buffering_ = false;
  ScopeExit atExit([&] { buffering_ = true; });
  TFileStream::SetSize(newSize);
}

}  // namespace kestro

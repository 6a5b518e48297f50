// Byte streams: the abstract stream, memory streams and POSIX file streams.
#pragma once

#include <cstdint>

#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
  KESTRO_CLASS(TStream, TObject)
 public:
  // Reads up to count bytes; answers the number read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; answers the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize) = 0;
  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

  // Reads or writes exactly count bytes, raising EReadError ("Stream read error")
  // or EWriteError ("Stream write error") otherwise.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (count 0 or less: the whole source from its start);
  // answers the count.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory. Size is the logical length; the block
// (Capacity) grows ahead of it when writes pass its end. Reads stop at Size; the position
// may be set beyond Size, and a write there fills the gap with zeros.
class TMemoryStream : public TStream {
  KESTRO_CLASS(TMemoryStream, TStream)
 public:
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // soEnd counts from Size (offset usually <= 0). Any position >= 0 may be set; a negative
  // one raises EStreamError.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  // Sets the length (new bytes are zero); the position is clamped to the new size.
  void SetSize(int64_t newSize) override;

  // The block holding the bytes; valid until the next call that changes the size.
  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  int64_t Capacity() const { return static_cast<int64_t>(data_.size()); }
  void SetCapacity(int64_t newCapacity);
  // Size, position and capacity 0.
  void Clear();

  // Writes all Size bytes to the stream at its position.
  void SaveToStream(TStream& stream) const;
  // Replaces the contents with the whole of stream (read from its start); position 0.
  void LoadFromStream(TStream& stream);
  void SaveToFile(const AnsiString& fileName) const;
  void LoadFromFile(const AnsiString& fileName);

 private:
  void Grow(int64_t needed);

  TBytes data_;  // size() is the capacity
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// File modes: one access mode, optionally with one share mode; fmCreate creates the file
// (or empties an existing one) and opens it for reading and writing.
//
// Share modes are accepted and ignored: POSIX has no mandatory share locks, so a file is
// never refused to, nor locked against, other openers; the access mode alone decides how it
// is opened (a share-deny mode with fmOpenRead opens read-only, and so on).
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

// A stream over a POSIX file descriptor. Failures of the system calls raise EOSError
// "System Error.  Code: <errno>.\n<message>"; a file that cannot be created raises
// EFCreateError "Cannot create file \"<full name>\". <message>", one that cannot be
// opened EFOpenError "Cannot open file \"<full name>\". <message>".
// Raises EOSError "System Error.  Code: <error>.\n<message>" for an errno value.
[[noreturn]] void RaiseOSError(int error);

class TFileStream : public TStream {
  KESTRO_CLASS(TFileStream, TStream)
 public:
  // rights: the permission bits of a created file (0: 0666, less the umask).
  TFileStream(const AnsiString& fileName, uint16_t mode, uint32_t rights = 0);
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Seek(newSize, soBeginning) through the virtual Seek, then truncates or extends the file.
  void SetSize(int64_t newSize) override;

  int Handle() const { return handle_; }
  // The name as given to the constructor.
  const AnsiString& FileName() const { return file_name_; }

 private:
  AnsiString file_name_;
  int handle_ = -1;
};

}  // namespace kestro

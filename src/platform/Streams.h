// Byte streams: the abstract stream, memory streams and POSIX file streams.
#pragma once

#include "platform/Classes.h"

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
  // Copies count bytes from source (count 0: the whole source from its start); answers the count.
  int64_t CopyFrom(TStream& source, int64_t count);
};

}  // namespace kestro

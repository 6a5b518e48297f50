// The first-in first-out queue of decrypted application data between the TLS record
// layer's thread (the writer) and the thread that reads the secure connection.
//
// The bytes lie in blocks of BlockSize bytes allocated as needed: the writer fills the
// newest block, the reader empties the oldest and frees it, so stored bytes never move and
// neither side waits for a reallocation. When one block is both filled and read completely
// it is reused in place. The unread bytes are the rest of the oldest block from ReadOffset,
// every block between in full, and the newest block up to WriteOffset.
//
// One writer thread and one reader thread may use a buffer at once (not two of either).
// DataLock guards the block list, both offsets, Closed and the data event; it is held only
// for those short updates, never while bytes are copied or while a reader waits. The
// OnReceive callback runs under CallbackLock, never together with DataLock, so that it may
// call Read and DataLength.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "net/ScConsts.h"
#include "platform/Classes.h"
#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Threads.h"

namespace kestro {

class TReceiveBuffer;

// Called after each write, with the buffer.
using TScReceiveEvent = TMethod<void(TReceiveBuffer* Sender)>;

class TReceiveBuffer : public TObject {
  KESTRO_CLASS(TReceiveBuffer, TObject)
 public:
  // One block of blockSize bytes; a size below 1 raises seInvalidInputArgs.
  explicit TReceiveBuffer(int32_t blockSize);
  ~TReceiveBuffer() override;
  TReceiveBuffer(const TReceiveBuffer&) = delete;
  TReceiveBuffer& operator=(const TReceiveBuffer&) = delete;

  // Appends count bytes of buffer from offset, then calls OnReceive; count < 1 does nothing
  // at all. An exception of OnReceive reaches the caller after both locks are released;
  // the bytes stay stored.
  void Write(const void* buffer, int32_t offset, int32_t count);
  // Moves up to count unread bytes into buffer from offset and answers how many (0 when
  // none are unread); a nil buffer discards them. Never waits.
  int32_t Read(void* buffer, int32_t offset, int32_t count);
  // Writes every unread byte to the stream, consuming it; answers the count. When the
  // stream fails, the piece it failed on and the rest stay unread.
  int64_t ReadToStream(TStream& stream);
  // The number of unread bytes.
  int64_t DataLength();
  // Whether at least count bytes are unread. Timeout 0 only looks; otherwise waits up to
  // timeout milliseconds for them. errorCode: seSuccess, seConnectionTimeout, or
  // seSocketClosed when the buffer was closed with too few bytes in it.
  bool WaitForData(int32_t count, uint32_t timeout, TScErrorCode& errorCode);
  bool WaitForData(int32_t count, uint32_t timeout);
  // No more data will come: wakes the waiters. Stored bytes stay readable, and Write still
  // stores.
  void Close();
  // The unread byte at index (0 = the next to read), not consumed; an index outside the
  // unread bytes raises seNotEnoughData "There is no enough data to read".
  uint8_t PeekByte(int64_t index);
  // The index (counted from the next byte to read) of the first unread byte at or after
  // startIndex equal to value, or -1. A negative startIndex raises seInvalidInputArgs.
  int64_t IndexOf(uint8_t value, int64_t startIndex);
  // Replaces OnReceive; waits while a call of it runs on another thread.
  void SetOnReceive(TScReceiveEvent callback);
  TScReceiveEvent GetOnReceive();

  int32_t BlockSize() const { return block_size_; }
  // The state of the queue, for inspection.
  size_t BlockCount();
  int32_t ReadOffset();
  int32_t WriteOffset();
  bool Closed();

 private:
  // The block k places after the read block and the end of its written bytes, read under
  // DataLock; nil when there is no such block.
  const uint8_t* BlockAt(size_t k, int32_t& end);
  int64_t LengthLocked() const;
  // The common loop of Read and ReadToStream: up to count bytes, each piece handed to sink.
  template <class TSink>
  int64_t ReadPieces(int64_t count, TSink&& sink);

  const int32_t block_size_;
  // Oldest (the read block) first, newest (the write block) last.
  std::deque<std::unique_ptr<uint8_t[]>> blocks_;
  int32_t read_offset_ = 0;
  int32_t write_offset_ = 0;
  bool closed_ = false;
  TEvent data_event_{true, false};
  TCriticalSection callback_lock_;
  TCriticalSection data_lock_;
  TScReceiveEvent on_receive_;
};

}  // namespace kestro

// The buffered reader and writer of line-oriented protocols (HTTP and its kin).
//
// TCRWebHandler is reference-counted (1 after construction; the Release that drops the
// last reference frees it, so it lives on the heap). It gathers outgoing bytes into
// 16384-byte blocks while buffering is on, keeps incoming bytes in a read buffer that grows
// by 32768 bytes at a time, reads ahead, reads lines ended by CR LF in a chosen encoding,
// and copies incoming bytes to a stream. A descendant supplies the transport through
// InternalWrite, GetConnected, RaiseLastError, InternalReadNoWait and WaitForData.
//
// Short writes: every block that buffering hands to the transport is written whole; a
// transport call that takes part of it is repeated for the rest, and one that takes
// nothing raises the transport's error through RaiseLastError. Unbuffered, Write answers
// what the transport took.
//
// A handler is used by one thread at a time; AddRef and Release are not atomic.
#pragma once

#include <cstdint>

#include "core/CLRClasses.h"
#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace kestro {

class TCRWebHandler : public TObject {
  KESTRO_CLASS(TCRWebHandler, TObject)
 public:
  static constexpr int32_t WriteBlockSize = 16384;
  // While buffering, a remainder of this many bytes or more after a full block goes
  // straight to the transport.
  static constexpr int32_t DirectWriteSize = 14336;
  static constexpr int32_t ReadBufferStep = 32768;
  // Reads of this many bytes or more into a target that find the buffer empty go straight
  // into the target.
  static constexpr int32_t DirectReadSize = 2048;
  // ReadLine gives up once this many bytes are buffered without a line end.
  static constexpr int32_t MaxLineBytes = 3276799;

  TCRWebHandler();
  TCRWebHandler(const TCRWebHandler&) = delete;
  TCRWebHandler& operator=(const TCRWebHandler&) = delete;

  void AddRef() { ++ref_count_; }
  // Frees the handler at the last reference. Below 1: EAssertionFailed
  // "<class name>.Free RefCount = <count>".
  void Release();
  int32_t RefCount() const { return ref_count_; }

  // The transport's state, its last error (raised), and a wait of at most timeout
  // milliseconds for incoming data. The base WaitForData answers whether unread bytes are
  // buffered (the timeout is not used).
  virtual bool GetConnected() = 0;
  virtual void RaiseLastError() = 0;
  virtual bool WaitForData(int32_t timeout);

  // Gives WriteBuffer 16384 bytes when it has none and switches buffering on.
  void BeginBuffering();
  // Switches buffering off and writes the collected bytes.
  void EndBuffering();
  // Unbuffered: InternalWrite's answer. Buffering: the bytes are collected into blocks,
  // full blocks and large remainders go to the transport, and the answer is count.
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  void WriteBytes(const TBytes& bytes);
  // The text (UTF-8) and CR LF, encoded with encoding (none: Encoding::Default()).
  void WriteLine(const AnsiString& text, const Encoding* encoding = nullptr);

  // ReadBuffer of 32768 bytes, nothing in it.
  void ResetReadBuffer();
  // Tries once to have count unread bytes buffered: with a timeout of 0 or more,
  // WaitForData(timeout) must answer True first; the buffer grows by 32768 bytes when
  // count does not fit. Answers the unread bytes buffered, which may be fewer.
  int32_t ReadAhead(int32_t count, int32_t timeout);
  // Up to count bytes into buffer + offset (none: they are skipped): the buffered ones,
  // then at most one transport read, straight into the target for 2048 bytes or more,
  // else through the read buffer. Answers the bytes delivered.
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count);
  // The same into a stream (which must be given), always through the read buffer.
  int32_t ReadToStream(TStream* stream, int32_t count);
  // The next line without its CR LF, decoded with encoding (none: the default); empty
  // when not connected. Exception "Read string is too large to process" when more than
  // 3276799 bytes gather without a line end (they stay buffered); a transport read that
  // brings nothing raises through RaiseLastError; a cancelled token raises
  // OperationCanceledException "Operation canceled" after a transport read.
  AnsiString ReadLine(const Encoding* encoding, TScCancellationToken* token = nullptr);
  AnsiString ReadLineDefault(TScCancellationToken* token = nullptr);

  const TBytes& LineBuffer() const { return line_buffer_; }
  const TBytes& WriteBuffer() const { return write_buffer_; }
  int32_t WriteCount() const { return write_count_; }
  bool Buffering() const { return buffering_; }
  const TBytes& ReadBuffer() const { return read_buffer_; }
  int32_t ReadPos() const { return read_pos_; }
  int32_t ReadEnd() const { return read_end_; }

 protected:
  ~TCRWebHandler() override;

  // One write to the transport; the bytes written.
  virtual int32_t InternalWrite(const uint8_t* buffer, int32_t offset, int32_t count) = 0;
  // One read from the transport; the bytes received (less than 1 when nothing came).
  virtual int32_t InternalReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) = 0;

  int32_t ref_count_ = 1;

 private:
  // InternalWrite until all count bytes are written.
  void WriteAll(const uint8_t* buffer, int32_t offset, int32_t count);
  // RaiseLastError, and an error of its own when that returns.
  [[noreturn]] void RaiseTransportError();
  // Moves ReadPos over up to count unread bytes, copying them to target + offset when a
  // target is given; then tidies the buffer. Answers the bytes taken.
  int32_t TakeFromReadBuffer(uint8_t* target, int32_t offset, int32_t count, TStream* stream);
  void TidyReadBuffer();
  int32_t ReadInto(uint8_t* buffer, int32_t offset, int32_t count, TStream* stream);

  TBytes line_buffer_;
  TBytes write_buffer_;
  int32_t write_count_ = 0;
  bool buffering_ = false;
  TBytes read_buffer_;
  int32_t read_pos_ = 0;
  int32_t read_end_ = 0;
};

}  // namespace kestro

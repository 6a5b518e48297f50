// The buffered web handler.
#include "net/CRVioWebHandler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/CRFunctions.h"
#include "net/CRVioChannel.h"
#include "platform/Numbers.h"

namespace kestro {

TCRWebHandler::TCRWebHandler() : line_buffer_(ReadBufferStep), read_buffer_(ReadBufferStep) {}

TCRWebHandler::~TCRWebHandler() = default;

void TCRWebHandler::Release() {
  if (ref_count_ < 1) {
    throw EAssertionFailed(ClassName() + ".Free RefCount = " + IntToStr(ref_count_), "CRVio", __LINE__);
  }
  if (ref_count_ == 1) {
    delete this;
    return;
  }
  --ref_count_;
}

bool TCRWebHandler::WaitForData(int32_t) { return read_end_ > read_pos_; }

// -------------------------------------------------------------------------------------
// Writing

void TCRWebHandler::RaiseTransportError() {
  RaiseLastError();
  // A transport that reports no error still must not let the failure pass.
  throw SocketException(SIOError);
}

void TCRWebHandler::WriteAll(const uint8_t* buffer, int32_t offset, int32_t count) {
  while (count > 0) {
    const int32_t n = InternalWrite(buffer, offset, count);
    if (n < 1) RaiseTransportError();
    const int32_t done = std::min(n, count);
    offset += done;
    count -= done;
  }
}

void TCRWebHandler::BeginBuffering() {
  if (write_buffer_.empty()) write_buffer_.resize(WriteBlockSize);
  buffering_ = true;
}

void TCRWebHandler::EndBuffering() {
  buffering_ = false;
  if (write_count_ > 0) {
    // The bytes leave the buffer even when the transport fails on them.
    const int32_t count = std::exchange(write_count_, 0);
    WriteAll(write_buffer_.data(), 0, count);
  }
}

int32_t TCRWebHandler::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (!buffering_) return InternalWrite(buffer, offset, count);
  if (count <= 0) return count;

  if (write_count_ == 0 && count >= WriteBlockSize) {
    WriteAll(buffer, offset, count);
    return count;
  }
  const int32_t n = std::min(count, WriteBlockSize - write_count_);
  std::memcpy(write_buffer_.data() + write_count_, buffer + offset, static_cast<size_t>(n));
  write_count_ += n;
  if (write_count_ == WriteBlockSize) {
    write_count_ = 0;
    WriteAll(write_buffer_.data(), 0, WriteBlockSize);
    const int32_t rest = count - n;
    if (rest >= DirectWriteSize) {
      WriteAll(buffer, offset + n, rest);
    } else if (rest > 0) {
      std::memcpy(write_buffer_.data(), buffer + offset + n, static_cast<size_t>(rest));
      write_count_ = rest;
    }
  }
  return count;
}

void TCRWebHandler::WriteBytes(const TBytes& bytes) {
  Write(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

void TCRWebHandler::WriteLine(const AnsiString& text, const Encoding* encoding) {
  if (encoding == nullptr) encoding = Encoding::Default();
  const size_t room = 4 * text.size() + 8;
  if (line_buffer_.size() < room) line_buffer_.resize(room);

  const AnsiString line = text + "\r\n";
  int32_t n;
  if (encoding == Encoding::UTF8()) {
    n = encoding->GetBytes(std::string_view(line), 1, static_cast<int32_t>(line.size()), line_buffer_, 0);
  } else {
    // The other encodings count characters in UTF-16 units.
    const WideString wide = Utf8DecodeString(line);
    n = encoding->GetBytes(std::u16string_view(wide), 1, static_cast<int32_t>(wide.size()), line_buffer_, 0);
  }
  Write(line_buffer_.data(), 0, n);
}

// -------------------------------------------------------------------------------------
// Reading

void TCRWebHandler::ResetReadBuffer() {
  read_buffer_.assign(ReadBufferStep, 0);
  read_pos_ = 0;
  read_end_ = 0;
}

int32_t TCRWebHandler::ReadAhead(int32_t count, int32_t timeout) {
  if (read_end_ - read_pos_ < count) {
    if (timeout >= 0 && !WaitForData(timeout)) return read_end_ - read_pos_;
    if (static_cast<int64_t>(read_buffer_.size()) < static_cast<int64_t>(read_end_) + count)
      read_buffer_.resize(read_buffer_.size() + ReadBufferStep);
    const int32_t n =
        InternalReadNoWait(read_buffer_.data(), read_end_, static_cast<int32_t>(read_buffer_.size()) - read_end_);
    if (n > 0) read_end_ += n;
  }
  return read_end_ - read_pos_;
}

void TCRWebHandler::TidyReadBuffer() {
  if (read_pos_ >= read_end_) {
    read_pos_ = 0;
    read_end_ = 0;
  } else if (read_pos_ >= ReadBufferStep) {
    std::memmove(read_buffer_.data(), read_buffer_.data() + read_pos_, static_cast<size_t>(read_end_ - read_pos_));
    read_end_ -= read_pos_;
    read_pos_ = 0;
  }
}

int32_t TCRWebHandler::TakeFromReadBuffer(uint8_t* target, int32_t offset, int32_t count, TStream* stream) {
  const int32_t n = std::max(0, std::min(count, read_end_ - read_pos_));
  if (n > 0) {
    const uint8_t* source = read_buffer_.data() + read_pos_;
    if (stream != nullptr)
      stream->WriteBuffer(source, n);
    else if (target != nullptr)
      std::memcpy(target + offset, source, static_cast<size_t>(n));
    read_pos_ += n;
  }
  TidyReadBuffer();
  return n;
}

int32_t TCRWebHandler::ReadInto(uint8_t* buffer, int32_t offset, int32_t count, TStream* stream) {
  int32_t result = TakeFromReadBuffer(buffer, offset, count, stream);
  if (result >= count) return result;
  if (read_end_ - read_pos_ > 0) throw Exception("ReadNoWait internal error");

  const int32_t rest = count - result;
  if (stream == nullptr && buffer != nullptr && rest >= DirectReadSize) {
    const int32_t n = InternalReadNoWait(buffer, offset + result, rest);
    if (n > 0) result += std::min(n, rest);
    return result;
  }
  const int32_t n = InternalReadNoWait(read_buffer_.data(), 0, static_cast<int32_t>(read_buffer_.size()));
  if (n < 1) return result;
  read_pos_ = 0;
  read_end_ = std::min(n, static_cast<int32_t>(read_buffer_.size()));
  return result + TakeFromReadBuffer(buffer, offset + result, rest, stream);
}

int32_t TCRWebHandler::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  return ReadInto(buffer, offset, count, nullptr);
}

int32_t TCRWebHandler::ReadToStream(TStream* stream, int32_t count) {
  KESTRO_ASSERT(stream != nullptr, "CRVio");
  return ReadInto(nullptr, 0, count, stream);
}

AnsiString TCRWebHandler::ReadLine(const Encoding* encoding, TScCancellationToken* token) {
  if (!GetConnected()) return AnsiString();

  int32_t scanPos = read_pos_;
  bool afterCR = false;
  int32_t lineEnd = -1;  // the position of the CR
  for (;;) {
    for (; scanPos < read_end_; ++scanPos) {
      const uint8_t b = read_buffer_[static_cast<size_t>(scanPos)];
      if (afterCR && b == '\n') {
        lineEnd = scanPos - 1;
        break;
      }
      afterCR = b == '\r';
    }
    if (lineEnd >= 0) break;

    if (read_end_ > MaxLineBytes) throw Exception("Read string is too large to process");
    if (read_end_ >= static_cast<int32_t>(read_buffer_.size())) read_buffer_.resize(read_buffer_.size() + ReadBufferStep);
    const int32_t n =
        InternalReadNoWait(read_buffer_.data(), read_end_, static_cast<int32_t>(read_buffer_.size()) - read_end_);
    if (n < 1) RaiseTransportError();
    read_end_ += std::min(n, static_cast<int32_t>(read_buffer_.size()) - read_end_);
    if (token != nullptr) token->ThrowIfCancellationRequested();
  }

  if (encoding == nullptr) encoding = Encoding::Default();
  AnsiString line = encoding->GetStringRange(read_buffer_, read_pos_, lineEnd - read_pos_);
  read_pos_ = lineEnd + 2;
  TidyReadBuffer();
  return line;
}

AnsiString TCRWebHandler::ReadLineDefault(TScCancellationToken* token) { return ReadLine(nullptr, token); }

}  // namespace kestro

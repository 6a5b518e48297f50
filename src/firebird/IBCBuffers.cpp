// Parameter buffers for the client library and its information replies (see IBCBuffers.h).
#include "firebird/IBCBuffers.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>

#include "firebird/IBCError.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Numbers.h"

namespace kestro {

void CheckClientBufferLength(size_t length, const char* message) {
  if (length > static_cast<size_t>(MaxClientBufferLength))
    RaiseError(Format(message, {static_cast<int64_t>(length)}));
}

// ---- TParamBufferWriter ----------------------------------------------------------------------

void TParamBufferWriter::Resize(size_t size) {
  if (size < buffer_.size()) std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(size), buffer_.end(), uint8_t{0});
  buffer_.resize(size, 0);
}

void TParamBufferWriter::Start() {
  std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
  Resize(capacity_step_);
  length_ = 0;
  codes_.clear();
}

void TParamBufferWriter::Start(uint8_t version) {
  Start();
  buffer_[0] = version;
  length_ = 1;
}

uint8_t* TParamBufferWriter::Append(size_t count, uint8_t code) {
  const size_t needed = static_cast<size_t>(length_) + count;
  if (needed > buffer_.size()) Resize((needed / capacity_step_ + 1) * capacity_step_);
  uint8_t* p = buffer_.data() + length_;
  length_ = static_cast<int32_t>(needed);
  p[0] = code;
  codes_.push_back(code);
  return p;
}

void TParamBufferWriter::Code(uint8_t code) { Append(1, code); }

void TParamBufferWriter::Byte(uint8_t code, uint8_t value) {
  uint8_t* p = Append(3, code);
  p[1] = 1;
  p[2] = value;
}

void TParamBufferWriter::Int16(uint8_t code, int16_t value) {
  uint8_t* p = Append(4, code);
  p[1] = 2;
  StoreLE16(p + 2, static_cast<uint16_t>(value));
}

void TParamBufferWriter::Int32(uint8_t code, int32_t value) {
  uint8_t* p = Append(6, code);
  p[1] = 4;
  StoreLE32(p + 2, static_cast<uint32_t>(value));
}

void TParamBufferWriter::Text(uint8_t code, std::string_view text) {
  if (text.size() > MaxParamItemText) {
    const AnsiString name = item_name_ != nullptr ? item_name_(code) : IntToStr(code);
    RaiseError(Format(SParamValueTooLong, {name, static_cast<int64_t>(text.size())}));
  }
  uint8_t* p = Append(2 + text.size(), code);
  p[1] = static_cast<uint8_t>(text.size());
  if (!text.empty()) std::memcpy(p + 2, text.data(), text.size());
}

void TParamBufferWriter::Bare(uint8_t code, uint8_t value) {
  uint8_t* p = Append(2, code);
  p[1] = value;
}

void TParamBufferWriter::Empty(uint8_t code) {
  uint8_t* p = Append(2, code);
  p[1] = 0;
}

bool TParamBufferWriter::HasItem(uint8_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

void TParamBufferWriter::Discard() {
  Resize(0);
  buffer_.shrink_to_fit();
  length_ = 0;
  codes_.clear();
}

// ---- TInfoItem -------------------------------------------------------------------------------

uint64_t TInfoItem::Unsigned(size_t offset, int bytes) const {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    const size_t at = offset + static_cast<size_t>(i);
    value = (value << 8) | (at < ReplyLeft ? Value[at] : 0);
  }
  return value;
}

int32_t TInfoItem::Integer() const {
  if (Length < 1 || Length > 4) return 0;
  // Sign-extended from its last byte.
  const auto v = static_cast<uint32_t>(Unsigned(0, Length));
  const int shift = 32 - 8 * Length;
  return static_cast<int32_t>(v << shift) >> shift;
}

std::string_view TInfoItem::Text(size_t offset, size_t n) const {
  if (offset >= ReplyLeft) return {};
  return std::string_view(reinterpret_cast<const char*>(Value + offset), std::min(n, ReplyLeft - offset));
}

// ---- TInfoReader -----------------------------------------------------------------------------

bool TInfoReader::Next(TInfoItem& item) {
  if (pos_ >= size_) return false;
  const uint8_t code = reply_[pos_];
  if (code == isc_info_end || code == isc_info_truncated) return false;
  if (size_ - pos_ < 3) return false;
  item.Code = code;
  item.Length = LoadLE16(reply_ + pos_ + 1);
  item.Value = reply_ + pos_ + 3;
  item.ReplyLeft = size_ - pos_ - 3;
  item.Available = std::min<size_t>(item.Length, item.ReplyLeft);
  pos_ += 3 + item.Available;
  return true;
}

bool TInfoReader::SkipCode(uint8_t code) {
  if (pos_ >= size_ || reply_[pos_] != code) return false;
  ++pos_;
  return true;
}

}  // namespace kestro

/*
 * Builds and reads handshake messages, and frames records, over byte arrays. A message to be sent
 * starts with Init, which leaves room for the 4-byte header, is filled by the write methods and
 * ends with Complete, which puts type and length into that room. A received message is read in
 * place from the caller's array; write_offset_ then marks the end of its data, and reading past it
 * raises seInvalidMessage. Records keep a read and a write offset into one buffer, and both record
 * types get their 5-byte header from the same helper.
 */
#include "secure/tls/ScSSLMessages.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Bytes.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

constexpr int64_t MaxInt32 = std::numeric_limits<int32_t>::max();

void Store24(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 16);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value);
}

uint32_t Load24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// The 5-byte record header.
void StoreRecordHeader(uint8_t* out, TScContentType contentType, uint8_t major, uint8_t minor, int32_t length) {
  if (length < 0 || length > 0xFFFF) RaiseScError(seInvalidInputArgs);
  out[0] = ContentTypeCodes[static_cast<size_t>(contentType)];
  out[1] = major;
  out[2] = minor;
  StoreBE16(out + 3, static_cast<uint16_t>(length));
}

}  // namespace

// =====================================================================================
// THandshakeMessage
// =====================================================================================

THandshakeMessage::THandshakeMessage() : own_(InitialCapacity), capacity_(InitialCapacity) {}

// The caller's array is used without a copy, so it must stay alive until the message is gone or
// has grown into own_. Other messages may follow in the array: at offset 0 a body length of 5 ends
// this one at 9.
THandshakeMessage::THandshakeMessage(TBytes& data, int32_t offset) {
  const int64_t size = static_cast<int64_t>(data.size());
  if (offset < 0 || static_cast<int64_t>(offset) + 4 > size) RaiseScError(seInvalidInputArgs);
  const int64_t end = static_cast<int64_t>(offset) + 4 + Load24(data.data() + offset + 1);
  if (end > size || end > MaxInt32) RaiseScError(seInvalidInputArgs);
  message_type_ = TScLayersHelper::HandshakeTypeFromWire(data[static_cast<size_t>(offset)]);
  data_ = &data;
  body_offset_ = read_offset_ = offset + 4;
  write_offset_ = static_cast<int32_t>(end);
  // With a capacity of 0 Grow finds a shortfall at the first write, and that is what brings about
  // the copy into own_.
  capacity_ = 0;
}

void THandshakeMessage::Init(TScHandshakeType messageType) {
  message_type_ = messageType;
  body_offset_ = read_offset_ = write_offset_ = 4;
}

void THandshakeMessage::Complete() {
  const int32_t length = write_offset_ - body_offset_;
  // The length field has 3 bytes and leaves the header out: a body from 4 to 9 gives 5.
  if (length > 0xFFFFFF) RaiseScError(seInvalidInputArgs);
  uint8_t* header = data_->data() + (body_offset_ - 4);
  header[0] = HandshakeTypeCodes[message_type_];
  Store24(header + 1, static_cast<uint32_t>(length));
}

void THandshakeMessage::Grow(int32_t count) {
  if (count < 0) RaiseScError(seInvalidInputArgs);
  const int64_t needed = static_cast<int64_t>(write_offset_) + count;
  if (needed > MaxInt32) RaiseScError(seInvalidInputArgs);
  const int64_t shortfall = needed - capacity_;
  if (shortfall <= 0) return;
  // The array grows by the shortfall or by GrowthStep, whichever is more, so a run of small writes
  // does not resize each time. Pointers taken into the array before are not valid afterwards.
  const int32_t capacity =
      static_cast<int32_t>(std::min<int64_t>(capacity_ + std::max<int64_t>(shortfall, GrowthStep), MaxInt32));
  if (data_ != &own_) {
    // A received message is copied before it is written to: the caller's array stays as
    // it is.
    const TBytes& shared = *data_;
    // The copy starts at index 0 of the array and not at this message, so the offsets stay right.
    own_.assign(shared.begin(), shared.begin() + std::min<int64_t>(static_cast<int64_t>(shared.size()), capacity));
    data_ = &own_;
  }
  own_.resize(static_cast<size_t>(capacity));
  capacity_ = capacity;
}

void THandshakeMessage::WriteInt8(uint8_t value) { *TakeWrite(1) = value; }
void THandshakeMessage::WriteInt16(uint16_t value) { StoreBE16(TakeWrite(2), value); }
void THandshakeMessage::WriteInt24(uint32_t value) { Store24(TakeWrite(3), value); }
void THandshakeMessage::WriteInt32(uint32_t value) { StoreBE32(TakeWrite(4), value); }
void THandshakeMessage::WriteInt64(uint64_t value) { StoreBE64(TakeWrite(8), value); }

void THandshakeMessage::WriteBuf(const void* bytes, int32_t count) {
  if (count <= 0) return;
  std::memcpy(TakeWrite(count), bytes, static_cast<size_t>(count));
}

void THandshakeMessage::WriteBuf(const TBytes& bytes) {
  if (static_cast<int64_t>(bytes.size()) > MaxInt32) RaiseScError(seInvalidInputArgs);
  WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void THandshakeMessage::WriteBuf(const TBytes& bytes, int32_t offset, int32_t count) {
  if (count <= 0) return;
  if (offset < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(bytes.size())) {
    RaiseScError(seInvalidInputArgs);
  }
  WriteBuf(bytes.data() + offset, count);
}

// Prefix and bytes are taken in one step, so p stays valid for both, and the size is checked
// before anything is written. Prefix sizes 1, 2 and 3 allow 255, 65535 and 16777215 bytes; three
// bytes with prefix size 2 become 0, 3 and the bytes.
void THandshakeMessage::WriteVector(const TBytes& bytes, int32_t prefixSize) {
  const uint64_t limit = (uint64_t{1} << (8 * prefixSize)) - 1;
  if (bytes.size() > limit) RaiseScError(seInvalidInputArgs);
  const int32_t count = static_cast<int32_t>(bytes.size());
  uint8_t* p = TakeWrite(prefixSize + count);
  const uint32_t length = static_cast<uint32_t>(count);
  switch (prefixSize) {
    case 1: p[0] = static_cast<uint8_t>(length); break;
    case 2: StoreBE16(p, static_cast<uint16_t>(length)); break;
    default: Store24(p, length); break;
  }
  if (count > 0) std::memcpy(p + prefixSize, bytes.data(), static_cast<size_t>(count));
}

void THandshakeMessage::WriteBuf8(const TBytes& bytes) { WriteVector(bytes, 1); }
void THandshakeMessage::WriteBuf16(const TBytes& bytes) { WriteVector(bytes, 2); }
void THandshakeMessage::WriteBuf24(const TBytes& bytes) { WriteVector(bytes, 3); }

void THandshakeMessage::Reserve(int32_t count) { TakeWrite(count); }

uint8_t* THandshakeMessage::TakePatch(uint32_t value, int32_t size, int32_t pos) {
  if (pos < 0 || static_cast<int64_t>(pos) + size > write_offset_) RaiseScError(seInvalidInputArgs);
  // A value too large for its field is refused, such as 256 for size 1. Size 4 is left out of the
  // test because shifting a 32-bit number by 32 is undefined.
  if (size < 4 && value >= (uint32_t{1} << (8 * size))) RaiseScError(seInvalidInputArgs);
  return data_->data() + pos;
}

void THandshakeMessage::WriteInt8At(uint32_t value, int32_t pos) { *TakePatch(value, 1, pos) = static_cast<uint8_t>(value); }
void THandshakeMessage::WriteInt16At(uint32_t value, int32_t pos) {
  StoreBE16(TakePatch(value, 2, pos), static_cast<uint16_t>(value));
}
void THandshakeMessage::WriteInt24At(uint32_t value, int32_t pos) { Store24(TakePatch(value, 3, pos), value); }

int32_t THandshakeMessage::TakeRead(int32_t count) {
  // Comparing with the difference avoids the overflow that read_offset_ + count could have.
  if (count < 0 || count > write_offset_ - read_offset_) RaiseScError(seInvalidMessage);
  const int32_t pos = read_offset_;
  read_offset_ += count;
  return pos;
}

uint8_t THandshakeMessage::ReadInt8() { return (*data_)[static_cast<size_t>(TakeRead(1))]; }
uint16_t THandshakeMessage::ReadInt16() { return LoadBE16(data_->data() + TakeRead(2)); }
uint32_t THandshakeMessage::ReadInt24() { return Load24(data_->data() + TakeRead(3)); }
uint32_t THandshakeMessage::ReadInt32() { return LoadBE32(data_->data() + TakeRead(4)); }
uint64_t THandshakeMessage::ReadInt64() { return LoadBE64(data_->data() + TakeRead(8)); }

TBytes THandshakeMessage::ReadBytes(int32_t count) {
  if (count < 0 || count > RestCount()) RaiseScError(seInvalidMessage);
  const uint8_t* p = data_->data() + read_offset_;
  TBytes bytes(p, p + count);
  read_offset_ += count;
  return bytes;
}

void THandshakeMessage::ReadBuf(TBytes& bytes, int32_t offset, int32_t count) {
  if (count < 0 || count > RestCount()) RaiseScError(seInvalidMessage);
  if (offset < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(bytes.size())) {
    RaiseScError(seInvalidInputArgs);
  }
  if (count > 0) std::memcpy(bytes.data() + offset, data_->data() + read_offset_, static_cast<size_t>(count));
  read_offset_ += count;
}

void THandshakeMessage::Skip(int32_t count) { TakeRead(count); }

// The limit pulls write_offset_ in to the end of the part, so nothing may be written until
// EndReadLimit. Limits can be nested if the inner one ends first and each end gets the value its
// own begin returned.
int32_t THandshakeMessage::BeginReadLimit(int32_t count) {
  if (count < 0 || count > RestCount()) RaiseScError(seInvalidMessage);
  const int32_t previous = write_offset_;
  write_offset_ = read_offset_ + count;
  return previous;
}

void THandshakeMessage::EndReadLimit(int32_t previousEnd) noexcept {
  // Bytes left unread in the part are skipped, so reading goes on right behind it.
  read_offset_ = write_offset_;
  write_offset_ = previousEnd;
}

// =====================================================================================
// TRecordMessage
// =====================================================================================

TRecordMessage::TRecordMessage() : Data(InitialSize) {}

void TRecordMessage::EnsureSpace(int32_t count) {
  if (count < 0) RaiseScError(seInvalidInputArgs);
  const int64_t needed = static_cast<int64_t>(WriteOffset) + count;
  if (needed > MaxInt32) RaiseScError(seInvalidInputArgs);
  // The buffer grows here but does not shrink, and WriteOffset is left for the caller to advance.
  if (static_cast<int64_t>(Data.size()) < needed) Data.resize(static_cast<size_t>(needed));
}

// An empty buffer just starts again at 0. Otherwise moving waits until ReadOffset reaches
// CompactThreshold, so that small reads do not cost a move each. Offsets 5000 and 5100, once
// moved, become 0 and 100; the two ranges may overlap, hence memmove.
void TRecordMessage::Compact() {
  if (ReadOffset == WriteOffset) {
    ReadOffset = WriteOffset = 0;
  } else if (ReadOffset >= CompactThreshold) {
    std::memmove(Data.data(), Data.data() + ReadOffset, static_cast<size_t>(WriteOffset - ReadOffset));
    WriteOffset -= ReadOffset;
    ReadOffset = 0;
  }
}

// The header goes to ReadOffset, the start of the unread part, so its 5 bytes must already be set
// aside there.
void TRecordMessage::WriteHeader(int32_t length) {
  if (ReadOffset < 0 || static_cast<int64_t>(ReadOffset) + HeaderSize > static_cast<int64_t>(Data.size())) {
    RaiseScError(seInvalidInputArgs);
  }
  StoreRecordHeader(Data.data() + ReadOffset, ContentType, MajorVersion, MinorVersion, length);
}

// =====================================================================================
// TRecordMessageInfo
// =====================================================================================

void TRecordMessageInfo::WriteHeader(TBytes& out, int32_t length) const {
  if (out.size() < static_cast<size_t>(TRecordMessage::HeaderSize)) RaiseScError(seInvalidInputArgs);
  WriteHeader(out.data(), length);
}

// The caller must provide HeaderSize bytes at out, since a bare pointer has no size to check,
// unlike the array in the other overload.
void TRecordMessageInfo::WriteHeader(uint8_t* out, int32_t length) const {
  StoreRecordHeader(out, ContentType, MajorVersion, MinorVersion, length);
}

}  // namespace kestro

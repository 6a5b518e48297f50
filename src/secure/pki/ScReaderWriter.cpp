/*
 * Turns SSH wire forms into values and back over flat byte arrays. Reads that consume bytes go
 * through Take, which checks the bytes left and then advances; length-prefixed ones pass
 * ReadStringLength first. Writes end in WriteBuf, which gets room from EnsureCapacity before it
 * copies, so position_ marks the end of the valid bytes and the rest of buffer_ is spare. The
 * reader borrows its bytes, while the writer owns its buffer and wipes it.
 */
#include "secure/pki/ScReaderWriter.h"

#include "secure/pki/ScSSH2DataHandler.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/CLRClasses.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

constexpr int64_t MaxLength = std::numeric_limits<int32_t>::max();

// The length of an array as the 32-bit count the wire forms carry.
int32_t LengthOf(size_t size) {
  // Positions and lengths are held as int32_t, so a larger array is refused here instead of being
  // narrowed to a wrong or negative count.
  if (size > static_cast<size_t>(MaxLength)) RaiseScError(seInvalidInputArgs);
  return static_cast<int32_t>(size);
}

// offset and count must lie inside an array of size bytes.
void CheckRange(size_t size, int32_t offset, int32_t count) {
  // Negatives are refused before the casts, and the 64-bit sum of two int32_t values can't
  // overflow. An empty range at the very end passes: size 10, offset 10, count 0.
  if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > size)
    RaiseScError(seInvalidInputArgs);
}

}  // namespace

// =====================================================================================
// TSSHDataReader
// =====================================================================================

TSSHDataReader::TSSHDataReader(const TBytes& data) : data_(data.data()), size_(LengthOf(data.size())) {}

TSSHDataReader::TSSHDataReader(const TBytes& data, int32_t count) : data_(data.data()), size_(count) {
  // Unchecked, every later read could run past the array.
  if (count < 0 || static_cast<size_t>(count) > data.size()) RaiseScError(seInvalidInputArgs);
}

// count must not be negative: it would pass the check and move the position backwards, so callers
// rule that out first. The pointer leads into the caller's array.
const uint8_t* TSSHDataReader::Take(int64_t count) {
  if (count > Rest()) RaiseScError(seUnexpectedEOP);
  const uint8_t* p = data_ + position_;
  position_ += static_cast<int32_t>(count);  // count <= Rest(), which is an int32_t
  return p;
}

uint8_t TSSHDataReader::PeekByte() const {
  if (Rest() < 1) RaiseScError(seUnexpectedEOP);
  return data_[position_];
}

bool TSSHDataReader::ReadBoolean() { return *Take(1) != 0; }

uint8_t TSSHDataReader::ReadByte() { return *Take(1); }

uint16_t TSSHDataReader::ReadUInt16() { return LoadBE16(Take(2)); }

int32_t TSSHDataReader::ReadInt32() { return static_cast<int32_t>(LoadBE32(Take(4))); }

int64_t TSSHDataReader::ReadInt64() { return static_cast<int64_t>(LoadBE64(Take(8))); }

int32_t TSSHDataReader::ReadStringLength() {
  const int32_t length = ReadInt32();
  // A wire value of 0x80000000 or more shows up negative and fails here too. After this check a
  // Take of the returned length can't fail.
  if (length < 0 || length > Rest()) RaiseScError(seUnexpectedEOP);
  return length;
}

TBytes TSSHDataReader::ReadString() {
  const int32_t length = ReadStringLength();
  const uint8_t* p = Take(length);
  return TBytes(p, p + length);
}

int32_t TSSHDataReader::ReadStringTo(TBytes& buffer, int32_t offset, int32_t maxCount) {
  const int32_t length = ReadStringLength();
  if (length > maxCount) RaiseScError(seUnexpectedEOP);
  // The destination is checked before Take, so a failure leaves the position just behind the
  // length field with the string's bytes unread.
  CheckRange(buffer.size(), offset, length);
  const uint8_t* source = Take(length);
  if (length > 0) std::memcpy(buffer.data() + offset, source, static_cast<size_t>(length));
  return length;
}

TBytes TSSHDataReader::ReadBytes(int32_t count) {
  if (count < 0) RaiseScError(seUnexpectedEOP);
  const uint8_t* p = Take(count);
  return TBytes(p, p + count);
}

TBigInteger TSSHDataReader::ReadBigInteger() {
  const int32_t length = ReadStringLength();
  return TBigInteger::CreateFromBytes(Take(length), static_cast<size_t>(length));
}

TBigInteger TSSHDataReader::ReadBigIntegerBits() {
  const int32_t bits = ReadInt32();
  if (bits < 0) RaiseScError(seUnexpectedEOP);
  // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2. The 64-bit sum keeps a bit count near
  // the int32_t limit from overflowing.
  const int64_t count = (static_cast<int64_t>(bits) + 7) / 8;
  return TBigInteger::CreateFromBytes(Take(count), static_cast<size_t>(count));
}

TBytes TSSHDataReader::ReadToEnd() {
  const int32_t count = Rest();
  const uint8_t* p = Take(count);
  return TBytes(p, p + count);
}

// =====================================================================================
// TSSHDataStream
// =====================================================================================

TSSHDataStream::TSSHDataStream(int32_t capacity) {
  if (capacity < 0) RaiseScError(seInvalidInputArgs);
  buffer_.resize(static_cast<size_t>(capacity));
}

// Wipes the whole capacity and not just up to position_, since Clear only resets the position and
// leaves earlier bytes in place.
TSSHDataStream::~TSSHDataStream() { SecureZero(buffer_.data(), buffer_.size()); }

void TSSHDataStream::EnsureCapacity(int64_t count) {
  const int64_t capacity = Capacity();
  const int64_t needed = position_ + count - capacity;
  if (needed < 1) return;
  // Capacity 16, position 10 and 20 more bytes: needed is 14, step 16, new capacity 32. Capacity
  // 1024, position 1000 and 100 more bytes: needed is 76, step 1024, new capacity 2048. With
  // capacity 0, needed alone sets the step.
  const int64_t step = std::max(needed, capacity <= 1023 ? capacity : int64_t{1024});
  if (capacity + step > MaxLength) throw EOutOfMemory();
  TBytes grown(static_cast<size_t>(capacity + step));
  if (position_ > 0) std::memcpy(grown.data(), buffer_.data(), static_cast<size_t>(position_));
  // Wiped before the swap, because grown then holds the old block and frees it on return. A plain
  // resize could free the old bytes unwiped.
  SecureZero(buffer_.data(), buffer_.size());
  buffer_.swap(grown);
}

TBytes TSSHDataStream::GetData() const { return TBytes(buffer_.begin(), buffer_.begin() + position_); }

// data must not point into this stream's own buffer: growth wipes and frees the old block before
// the copy.
void TSSHDataStream::WriteBuf(const uint8_t* data, int32_t count) {
  if (count < 0) RaiseScError(seInvalidInputArgs);
  if (count == 0) return;
  EnsureCapacity(count);
  std::memcpy(buffer_.data() + position_, data, static_cast<size_t>(count));
  position_ += count;
}

void TSSHDataStream::WriteBuf(const TBytes& data) { WriteBuf(data.data(), LengthOf(data.size())); }

void TSSHDataStream::WriteBuf(const TBytes& data, int32_t offset, int32_t count) {
  CheckRange(data.size(), offset, count);
  WriteBuf(data.data() + offset, count);
}

void TSSHDataStream::WriteByte(uint8_t value) { WriteBuf(&value, 1); }

void TSSHDataStream::WriteUInt16(uint16_t value) {
  uint8_t bytes[2];
  StoreBE16(bytes, value);
  WriteBuf(bytes, 2);
}

void TSSHDataStream::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  StoreBE32(bytes, static_cast<uint32_t>(value));
  WriteBuf(bytes, 4);
}

void TSSHDataStream::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  StoreBE64(bytes, static_cast<uint64_t>(value));
  WriteBuf(bytes, 8);
}

void TSSHDataStream::WriteString(const TBytes& data) { WriteString(data, 0, LengthOf(data.size())); }

void TSSHDataStream::WriteString(const TBytes& data, int32_t offset, int32_t count) {
  // Checked before the length goes out, so a bad range leaves no half-written string in the
  // stream.
  CheckRange(data.size(), offset, count);
  WriteInt32(count);
  WriteBuf(data.data() + offset, count);
}

void TSSHDataStream::WriteAString(std::string_view text) {
  const int32_t count = LengthOf(text.size());
  WriteInt32(count);
  WriteBuf(reinterpret_cast<const uint8_t*>(text.data()), count);
}

void TSSHDataStream::WriteWideString(std::u16string_view text) {
  // Converted first because the length field counts UTF-8 bytes, not UTF-16 units: the single unit
  // U+20AC becomes 3 bytes.
  TBytes utf8 = Encoding::UTF8()->GetBytes(text);
  WriteString(utf8);
}

void TSSHDataStream::WriteMagnitude(const uint8_t* magnitude, int32_t count) {
  // Without the extra zero, a set top bit would mark the mpint as negative. Magnitude 80 goes out
  // as 00 00 00 02 00 80, magnitude 7F as 00 00 00 01 7F.
  const bool pad = count > 0 && (magnitude[0] & 0x80) != 0;
  const int64_t length = int64_t{count} + (pad ? 1 : 0);
  if (length > MaxLength) RaiseScError(seInvalidInputArgs);
  WriteInt32(static_cast<int32_t>(length));
  if (pad) WriteByte(0);
  WriteBuf(magnitude, count);
}

void TSSHDataStream::WriteBigInteger(const TBytes& magnitude) {
  WriteMagnitude(magnitude.data(), LengthOf(magnitude.size()));
}

void TSSHDataStream::WriteBigInteger(const TBytes& magnitude, int32_t offset, int32_t count) {
  CheckRange(magnitude.size(), offset, count);
  WriteMagnitude(magnitude.data() + offset, count);
}

void TSSHDataStream::WriteBigInteger(const TBigInteger& value) { WriteBigInteger(value.GetBytes()); }

void TSSHDataStream::WriteBigIntegerBits(const TBigInteger& value) {
  TBytes magnitude = value.GetBytes();
  // ReadBigIntegerBits derives the byte count from this number alone, so the magnitude must be
  // exactly ceil(bits / 8) bytes long or the fields after it are misread.
  WriteInt32(value.BitCount());
  WriteBuf(magnitude);
}

std::unique_ptr<TSSH2DataReader> TSSH2DataReader::CreateFromPacket(const TSsh2Packet& packet) {
  // Decode puts the payload at index 0 of a Buffer that it only enlarges, so PacketLength and not
  // the array size marks the end. After Encode the same Buffer holds a framed packet instead.
  return std::make_unique<TSSH2DataReader>(packet.Buffer, packet.PacketLength);
}

}  // namespace kestro

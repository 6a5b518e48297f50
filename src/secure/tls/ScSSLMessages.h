// The byte buffers between the TLS record layer and the handshake code:
//
// THandshakeMessage   one handshake message: the 4-byte header (type code, 24-bit body
//                     length) and the body, with the big-endian integer and length-prefixed
//                     vector writers and readers that every handshake message and hello
//                     extension is built and parsed with.
// TRecordMessage      the record layer's buffer of received bytes (one or more records and
//                     the start of an incomplete one) with the header fields of the record
//                     being processed.
// TRecordMessageInfo  the header fields of the record being sent; writes its 5-byte header.
//
// Wire forms (RFC 5246 sections 6.2.1 and 7.4, RFC 8446 section 4), integers big-endian:
//   handshake message  type code, body length (24 bits), body
//   record header      content type code, major version, minor version, length (16 bits)
//
// None of the classes takes a lock: each object belongs to one record layer or one
// handshake.
#pragma once

#include <cstdint>

#include "platform/Classes.h"
#include "platform/Types.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {

// =====================================================================================
// Handshake message
// =====================================================================================

class THandshakeMessage : public TObject {
  KESTRO_CLASS(THandshakeMessage, TObject)
 public:
  // The size a message for writing starts with, and the least step it grows by.
  static constexpr int32_t InitialCapacity = 18432;
  static constexpr int32_t GrowthStep = 8192;

  // An empty message for writing: 18432 bytes, BodyOffset = ReadOffset = WriteOffset = 4.
  THandshakeMessage();
  // A received message whose header starts at byte offset of data. The message reads the
  // caller's array in place (it must outlive the message); a write to such a message first
  // copies it into a buffer of the message's own. The type comes from the code at offset
  // (codes of no message give htNothing). Raises seInvalidInputArgs unless data holds the
  // 4 header bytes and the whole body from offset.
  THandshakeMessage(TBytes& data, int32_t offset);
  THandshakeMessage(TBytes&&, int32_t) = delete;
  THandshakeMessage(const THandshakeMessage&) = delete;
  THandshakeMessage& operator=(const THandshakeMessage&) = delete;

  // Starts a new message in the same buffer: the type, and all three offsets 4.
  void Init(TScHandshakeType messageType);
  // Writes the header in front of the body: the type code and the body length. The whole
  // message is then bytes 0 to WriteOffset - 1 of Data. A body of 2^24 bytes or more
  // cannot be framed and raises seInvalidInputArgs.
  void Complete();
  // Makes room for count more bytes at WriteOffset: when they do not fit, Capacity grows
  // by the shortfall or by 8192, whichever is larger. A negative count or a message that
  // would pass 2^31 - 1 bytes raises seInvalidInputArgs.
  void EnsureSpace(int32_t count) {
    if (count < 0 || count > capacity_ - write_offset_) Grow(count);
  }

  // ---- writers: at WriteOffset, which moves past the bytes (big-endian) ----
  void WriteInt8(uint8_t value);
  void WriteInt16(uint16_t value);
  // The low 24 bits.
  void WriteInt24(uint32_t value);
  void WriteInt32(uint32_t value);
  void WriteInt64(uint64_t value);
  // The whole array, without a prefix.
  void WriteBuf(const TBytes& bytes);
  // count bytes of bytes from offset; nothing when count <= 0. A range outside the array
  // raises seInvalidInputArgs.
  void WriteBuf(const TBytes& bytes, int32_t offset, int32_t count);
  // The same from raw memory.
  void WriteBuf(const void* bytes, int32_t count);
  // The array's length in 1, 2 or 3 bytes, then the array. An array longer than the prefix
  // can count raises seInvalidInputArgs (and nothing is written): cutting its length would
  // make a message that looks well formed but has lost bytes.
  void WriteBuf8(const TBytes& bytes);
  void WriteBuf16(const TBytes& bytes);
  void WriteBuf24(const TBytes& bytes);
  // Advances WriteOffset by count, leaving the bytes to be patched; a negative count raises
  // seInvalidInputArgs.
  void Reserve(int32_t count);

  // ---- patchers: overwrite written bytes from pos; WriteOffset does not move ----
  // Each raises seInvalidInputArgs unless the whole field lies before WriteOffset (and at
  // or after 0), or when the value does not fit the field (a vector length patched in
  // after its elements must not be cut).
  void WriteInt8At(uint32_t value, int32_t pos);
  void WriteInt16At(uint32_t value, int32_t pos);
  void WriteInt24At(uint32_t value, int32_t pos);

  // ---- readers: from ReadOffset, which moves past the bytes ----
  // Each raises seInvalidMessage "Protocol error: message is invalid" when the bytes do not
  // lie between ReadOffset and WriteOffset, or for a negative count; ReadOffset is then
  // unchanged. Integers are unsigned.
  uint8_t ReadInt8();
  uint16_t ReadInt16();
  uint32_t ReadInt24();
  uint32_t ReadInt32();
  uint64_t ReadInt64();
  // The next count bytes as a new array.
  TBytes ReadBytes(int32_t count);
  // Copies the next count bytes into bytes from offset. A destination that cannot hold
  // them raises seInvalidInputArgs (and nothing is read).
  void ReadBuf(TBytes& bytes, int32_t offset, int32_t count);
  void Skip(int32_t count);
  // WriteOffset - ReadOffset.
  int32_t RestCount() const { return write_offset_ - read_offset_; }

  // Reading one part of a message: BeginReadLimit makes the next count bytes all that is
  // left to read (seInvalidMessage when fewer are left) and answers the end it replaced;
  // EndReadLimit moves ReadOffset to the part's end, whatever its reader left unread, and
  // gives the end back. Nothing may be written in between.
  int32_t BeginReadLimit(int32_t count);
  void EndReadLimit(int32_t previousEnd) noexcept;

  TScHandshakeType MessageType() const { return message_type_; }
  // The bytes: the message's own buffer, or the caller's array of a received message.
  TBytes& Data() { return *data_; }
  const TBytes& Data() const { return *data_; }
  int32_t BodyOffset() const { return body_offset_; }
  int32_t ReadOffset() const { return read_offset_; }
  int32_t WriteOffset() const { return write_offset_; }
  // The length of the own buffer; 0 for a received message that was never written to.
  int32_t Capacity() const { return capacity_; }

 private:
  // Raises seInvalidMessage unless count bytes are left to read; answers the read position.
  int32_t TakeRead(int32_t count);
  void Grow(int32_t count);
  // Makes room and answers the write position; WriteOffset moves past count bytes.
  uint8_t* TakeWrite(int32_t count) {
    EnsureSpace(count);
    uint8_t* p = data_->data() + write_offset_;
    write_offset_ += count;
    return p;
  }
  // Checks a patch of size bytes at pos holding value.
  uint8_t* TakePatch(uint32_t value, int32_t size, int32_t pos);
  void WriteVector(const TBytes& bytes, int32_t prefixSize);

  TScHandshakeType message_type_ = htNothing;
  TBytes own_;
  TBytes* data_ = &own_;
  int32_t body_offset_ = 4;
  int32_t read_offset_ = 4;
  int32_t write_offset_ = 4;
  int32_t capacity_ = 0;
};

// =====================================================================================
// Record buffers
// =====================================================================================

// Received records. The record layer makes room with EnsureSpace, receives into Data at
// WriteOffset, processes each complete record at ReadOffset (setting the header fields and
// the content lengths) and moves ReadOffset past it, then calls Compact.
class TRecordMessage : public TObject {
  KESTRO_CLASS(TRecordMessage, TObject)
 public:
  static constexpr int32_t InitialSize = 55296;
  // Unread bytes move to the front only once this many read bytes lie before them.
  static constexpr int32_t CompactThreshold = 16384;
  static constexpr int32_t HeaderSize = 5;

  // Data of 55296 bytes, both offsets 0.
  TRecordMessage();
  TRecordMessage(const TRecordMessage&) = delete;
  TRecordMessage& operator=(const TRecordMessage&) = delete;

  // When Data is shorter than WriteOffset + count, resizes it to exactly that, keeping its
  // bytes. A negative count or a size past 2^31 - 1 raises seInvalidInputArgs.
  void EnsureSpace(int32_t count);
  // All read: both offsets 0. Else, from 16384 read bytes on, the unread bytes move to the
  // front and the offsets move with them; below that nothing moves.
  void Compact();
  // Writes the current record's 5-byte header into Data at ReadOffset: content type code,
  // both version bytes and length. A length outside 0..65535, or a header that does not lie
  // within Data, raises seInvalidInputArgs.
  void WriteHeader(int32_t length);

  TScContentType ContentType = TScContentType::ctUnknown;
  uint8_t MajorVersion = 0;
  uint8_t MinorVersion = 0;
  TBytes Data;
  // The array that holds the current record's content once its protection is removed:
  // normally Data, a separate array of the record layer's when decompression made the
  // content longer; nil before the first record.
  TBytes* Content = nullptr;
  // Where the current record's content starts in Content (past the header and any
  // explicit IV or nonce).
  int32_t ContentOffset = 0;
  // The current record's header in Data, and one past the last received byte.
  int32_t ReadOffset = 0;
  int32_t WriteOffset = 0;
  // The current record's length field, and its content's length once protection is removed.
  int32_t FragmentLength = 0;
  int32_t ContentLength = 0;
};

// The header fields of the record being sent.
class TRecordMessageInfo : public TObject {
  KESTRO_CLASS(TRecordMessageInfo, TObject)
 public:
  // Writes the 5-byte header into out[0..4]: content type code, both version bytes and
  // length. A length outside 0..65535 raises seInvalidInputArgs; so does an array shorter
  // than 5 bytes.
  void WriteHeader(TBytes& out, int32_t length) const;
  void WriteHeader(uint8_t* out, int32_t length) const;

  TScContentType ContentType = TScContentType::ctUnknown;
  uint8_t MajorVersion = 0;
  uint8_t MinorVersion = 0;
  // The protected fragment's length, and its plaintext's.
  int32_t FragmentLength = 0;
  int32_t ContentLength = 0;
};

}  // namespace kestro

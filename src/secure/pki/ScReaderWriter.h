// The SSH binary data types (RFC 4251 section 5) and their neighbours: the one reader and
// the one writer of every SSH-shaped byte layout of the library (key blobs and the SSH key
// file formats, the storage item payloads, the SSH user record, packet payloads).
//
// Wire forms, integers big-endian:
//   byte, boolean   1 byte; a boolean is written as 1 or 0 and read as true when nonzero
//   uint16          2 bytes
//   uint32, int32   4 bytes
//   uint64, int64   8 bytes
//   string          uint32 byte count, then the bytes
//   text            a string of the text's bytes: 8-bit text unchanged, UTF-16 text as UTF-8
//   mpint           a string holding an unsigned magnitude, with one 0x00 in front when the
//                   first byte has its top bit set; an empty magnitude has length 0. Leading
//                   zero bytes of a given magnitude are kept
//   bit-count big integer   uint32 count of significant bits, then the ceil(bits / 8)
//                   magnitude bytes with no length of their own
//   raw bytes       the bytes alone
//
// Reading checks the bytes left before it moves: a fixed-size read past Size leaves
// Position unchanged; a string read consumes its length field first and then fails when
// that length is negative (2^31 or more) or larger than what is left. Either raises EScError
// seUnexpectedEOP "Unexpected end of data packet" and allocates nothing.
//
// The reader shares the caller's bytes and never writes to them; they must outlive it.
// The writer's buffer may hold key material: it is wiped when it grows and when the writer
// goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"

namespace kestro {

class TSSHDataReader;

// The reader's class reference: Create is its virtual constructor.
struct TSSHDataReaderMeta : TClass {
  using TClass::TClass;
  virtual std::unique_ptr<TSSHDataReader> Create(const TBytes& data) const = 0;
};

template <class Reader>
struct TSSHDataReaderMetaOf : TSSHDataReaderMeta {
  using TSSHDataReaderMeta::TSSHDataReaderMeta;
  std::unique_ptr<TSSHDataReader> Create(const TBytes& data) const override { return std::make_unique<Reader>(data); }
};

class TSSHDataReader : public TObject {
  KESTRO_CLASS_META(TSSHDataReader, TObject, TSSHDataReaderMetaOf<TSSHDataReader>)
 public:
  // Over the whole array: Size is its length, Position 0. An array of 2^31 bytes or more
  // raises seInvalidInputArgs.
  explicit TSSHDataReader(const TBytes& data);
  // Over the first count bytes of the array. A count below 0 or beyond the array raises
  // seInvalidInputArgs "Invalid input arguments".
  TSSHDataReader(const TBytes& data, int32_t count);
  // The reader keeps a reference to the bytes: a temporary array would be gone at once.
  explicit TSSHDataReader(TBytes&&) = delete;
  TSSHDataReader(TBytes&&, int32_t) = delete;
  TSSHDataReader(const TSSHDataReader&) = delete;
  TSSHDataReader& operator=(const TSSHDataReader&) = delete;

  virtual void Reset() { position_ = 0; }

  // The byte at Position, which does not move.
  uint8_t PeekByte() const;
  bool ReadBoolean();
  uint8_t ReadByte();
  uint16_t ReadUInt16();
  int32_t ReadInt32();
  uint32_t ReadUInt32() { return static_cast<uint32_t>(ReadInt32()); }
  int64_t ReadInt64();
  // A string as a new array.
  TBytes ReadString();
  // A string copied into buffer at offset; answers its length. A length above maxCount
  // raises seUnexpectedEOP; one that would not fit the buffer at offset seInvalidInputArgs.
  int32_t ReadStringTo(TBytes& buffer, int32_t offset, int32_t maxCount);
  // count raw bytes as a new array (count 0: an empty array, Position unchanged; a negative
  // count raises seUnexpectedEOP).
  TBytes ReadBytes(int32_t count);
  // An mpint read as an unsigned magnitude (a 0x00 prefix is harmless; a negative mpint
  // reads as a large positive value).
  TBigInteger ReadBigInteger();
  // A bit-count big integer; a negative count raises seUnexpectedEOP.
  TBigInteger ReadBigIntegerBits();
  // The bytes from Position to Size; Position := Size.
  TBytes ReadToEnd();
  int32_t Rest() const { return size_ - position_; }

  const uint8_t* Data() const { return data_; }
  int32_t Position() const { return position_; }
  int32_t Size() const { return size_; }

 protected:
  TSSHDataReader(const uint8_t* data, int32_t size) : data_(data), size_(size) {}

 private:
  // The next count bytes (Position moves past them); fewer left raises seUnexpectedEOP
  // with Position unchanged.
  const uint8_t* Take(int64_t count);
  // A string's length field, checked against the bytes left.
  int32_t ReadStringLength();

  const uint8_t* data_;
  int32_t position_ = 0;
  int32_t size_;
};

// The reader the library instantiates.
class TSsh2Packet;

class TSSH2DataReader : public TSSHDataReader {
  KESTRO_CLASS_META(TSSH2DataReader, TSSHDataReader, TSSHDataReaderMetaOf<TSSH2DataReader>)
 public:
  using TSSHDataReader::TSSHDataReader;
  // Over the payload of a received packet: its buffer, Size its payload length. The packet
  // must outlive the reader and not decode another packet meanwhile.
  static std::unique_ptr<TSSH2DataReader> CreateFromPacket(const TSsh2Packet& packet);
};

class TSSHDataStream : public TObject {
  KESTRO_CLASS(TSSHDataStream, TObject)
 public:
  // A buffer of 1024 bytes.
  TSSHDataStream() : TSSHDataStream(1024) {}
  // A buffer of capacity bytes (a negative capacity raises seInvalidInputArgs).
  explicit TSSHDataStream(int32_t capacity);
  TSSHDataStream(const TSSHDataStream&) = delete;
  TSSHDataStream& operator=(const TSSHDataStream&) = delete;
  ~TSSHDataStream() override;

  // Position := 0; the buffer and its capacity stay.
  void Clear() { position_ = 0; }
  // The Position bytes written, as a new array.
  TBytes GetData() const;

  // Raw bytes. Ranges outside the array raise seInvalidInputArgs.
  void WriteBuf(const TBytes& data);
  void WriteBuf(const TBytes& data, int32_t offset, int32_t count);
  void WriteBuf(const uint8_t* data, int32_t count);
  void WriteByte(uint8_t value);
  void WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
  void WriteUInt16(uint16_t value);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  // uint32 length and the bytes.
  void WriteString(const TBytes& data);
  void WriteString(const TBytes& data, int32_t offset, int32_t count);
  // 8-bit text: its byte count and its bytes unchanged.
  void WriteAString(std::string_view text);
  // UTF-16 text as UTF-8: the UTF-8 byte count and the bytes.
  void WriteWideString(std::u16string_view text);
  // An mpint of an unsigned big-endian magnitude (count 0: length 0).
  void WriteBigInteger(const TBytes& magnitude);
  void WriteBigInteger(const TBytes& magnitude, int32_t offset, int32_t count);
  // The mpint of value.GetBytes().
  void WriteBigInteger(const TBigInteger& value);
  // value.BitCount(), then the value.GetBytes() magnitude as raw bytes.
  void WriteBigIntegerBits(const TBigInteger& value);

  int32_t Position() const { return position_; }
  int32_t Capacity() const { return static_cast<int32_t>(buffer_.size()); }
  const uint8_t* Buffer() const { return buffer_.data(); }

 private:
  // Room for count more bytes: small buffers double, from 1024 bytes on they grow by
  // 1024 bytes or by the exact shortfall, whichever is larger.
  void EnsureCapacity(int64_t count);
  void WriteMagnitude(const uint8_t* magnitude, int32_t count);

  TBytes buffer_;  // its size is the capacity
  int32_t position_ = 0;
};

// The writer the library instantiates.
class TSSH2DataStream : public TSSHDataStream {
  KESTRO_CLASS(TSSH2DataStream, TSSHDataStream)
 public:
  using TSSHDataStream::TSSHDataStream;
};

}  // namespace kestro

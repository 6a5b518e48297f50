// The byte buffers exchanged with the client library: parameter buffers written for it and
// information replies read from it.
//
// A parameter buffer (database, transaction and blob parameters: DPB, TPB, BPB) is a
// version byte followed by items: a one-byte item code, mostly a one-byte length, then
// the value. TParamBufferWriter writes every such buffer of this system.
//
// An information reply (isc_database_info, isc_dsql_sql_info, isc_blob_info, ...) is a
// run of items: a one-byte item code, a 16-bit length (least significant byte first) and
// that many value bytes, ended by isc_info_end; isc_info_truncated marks a reply that did
// not fit its buffer. TInfoReader reads every such reply of this system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Secret.h"
#include "platform/Types.h"

namespace kestro {

inline constexpr char SParamValueTooLong[] = "The value of %s is too long: %d bytes (at most 255)";

// The longest parameter buffer, database path and other text the client takes with a
// 16-bit length.
constexpr int32_t MaxClientBufferLength = 32767;
// The longest text of one parameter buffer item: its length is one byte.
constexpr size_t MaxParamItemText = 255;

// Raises Format(message, {length}) when length is above MaxClientBufferLength; message
// names the buffer ("The database parameter buffer is too long: %d bytes ...").
void CheckClientBufferLength(size_t length, const char* message);

// Writes one parameter buffer into its owner's storage: the bytes and the count of bytes
// in use, both members of the owner (the connection's DPB, the transaction's TPB, the
// blob's BPB). The storage grows in steps of capacityStep bytes, zero-filled behind the
// bytes in use; Resize is the one place where it is grown, and Discard the one place where
// it is given up (after filling it with zeros: a DPB holds the password). The storage is a
// wiping vector (platform/Secret.h): every block it gives up as it grows, and the last one
// when its owner goes, is wiped too.
class TParamBufferWriter {
 public:
  // The name of an item for the error of a text that is too long ("isc_dpb_password").
  using TItemName = AnsiString (*)(uint8_t code);

  TParamBufferWriter(TWipingVector<uint8_t>& buffer, int32_t& length, size_t capacityStep,
                     TItemName itemName = nullptr)
      : buffer_(buffer), length_(length), capacity_step_(capacityStep), item_name_(itemName) {}

  // An empty buffer: one step of zero bytes, none in use.
  void Start();
  // An empty buffer with its version byte.
  void Start(uint8_t version);

  // The item code alone (a TPB option).
  void Code(uint8_t code);
  // code, 1, value.
  void Byte(uint8_t code, uint8_t value);
  // code, 2, value (least significant byte first).
  void Int16(uint8_t code, int16_t value);
  // code, 4, value (least significant byte first).
  void Int32(uint8_t code, int32_t value);
  // code, the length byte, the bytes. A text above 255 bytes cannot be told by its length
  // byte (the rest would be read as further items): SParamValueTooLong with the item's
  // name and the length, never the text.
  void Text(uint8_t code, std::string_view text);
  // code, value: an item whose one value byte stands where the length would.
  void Bare(uint8_t code, uint8_t value);
  // code, 0.
  void Empty(uint8_t code);

  // Whether an item of that code was written since Start (the version byte is no item).
  bool HasItem(uint8_t code) const;
  int32_t Length() const { return length_; }

  // Fills the storage with zeros and gives it up; no bytes in use.
  void Discard();

 private:
  // count bytes at the end of those in use, the storage grown to hold them.
  uint8_t* Append(size_t count, uint8_t code);
  // The storage holds size bytes: the one place where it grows (zero-filled) or shrinks.
  void Resize(size_t size);

  TWipingVector<uint8_t>& buffer_;
  int32_t& length_;
  size_t capacity_step_;
  TItemName item_name_;
  std::vector<uint8_t> codes_;
};

// One item of an information reply. Value points into the reply; the readers below read
// only bytes inside the reply and take those beyond it as 0.
struct TInfoItem {
  uint8_t Code = 0;
  uint16_t Length = 0;             // as the reply states it
  const uint8_t* Value = nullptr;  // the first value byte
  size_t Available = 0;            // the value bytes inside the reply (below Length when cut)
  size_t ReplyLeft = 0;            // the reply's bytes from Value to its end

  // The whole value lies inside the reply.
  bool Complete() const { return Available == Length; }
  // Little-endian unsigned integer of `bytes` bytes from offset of the value.
  uint64_t Unsigned(size_t offset, int bytes) const;
  uint8_t Byte(size_t offset) const { return static_cast<uint8_t>(Unsigned(offset, 1)); }
  int16_t Int16(size_t offset) const { return static_cast<int16_t>(Unsigned(offset, 2)); }
  int32_t Int32(size_t offset) const { return static_cast<int32_t>(Unsigned(offset, 4)); }
  // The value as the client's isc_vax_integer reads it: a signed integer of 1 to 4 bytes;
  // 0 for another length.
  int32_t Integer() const;
  // n bytes from offset of the value, cut at the end of the reply.
  std::string_view Text(size_t offset, size_t n) const;
  // The value bytes inside the reply.
  std::string_view Bytes() const { return Text(0, Available); }
};

class TInfoReader {
 public:
  TInfoReader(const uint8_t* reply, size_t size) : reply_(reply), size_(size) {}
  // An item's value as a reply of items of its own (the records of isc_info_sql_records).
  explicit TInfoReader(const TInfoItem& item) : reply_(item.Value), size_(item.Available) {}

  // The next item; false at the end of the reply, at isc_info_end, at isc_info_truncated
  // and at a header (code and length) cut by the end of the reply. The reader then stays
  // where it stopped.
  bool Next(TInfoItem& item);
  // Steps over the next byte when it is the code of an item without a length (such as
  // isc_info_sql_describe_end); false otherwise.
  bool SkipCode(uint8_t code);
  // The offset of the next item.
  size_t Position() const { return pos_; }

 private:
  const uint8_t* reply_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace kestro

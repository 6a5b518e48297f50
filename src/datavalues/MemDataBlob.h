// MemData, blobs: a blob value (bytes, 8-bit text or UTF-16 text of any length) lives
// outside the record, which holds the handle of a TBlob. The TBlob keeps its content in a
// TCRBlobData, a chain of separately allocated pieces; both are reference-counted shared
// objects.
//
// Piece (one allocation of 34 + Size bytes; all header access memcpy):
//
//   0   pointer  Owner     the TCRBlobData whose chain holds the piece; nil while unlinked
//   8   uint32   Size      capacity of the data part
//   12  uint32   Used      bytes of the data part that hold content (at most Size)
//   16  pointer  Prev      previous piece of the chain, nil for the first
//   24  pointer  Next      next piece of the chain, nil for the last
//   32  2 bytes  reserved  never written or read here
//   34  data
//
// The content is the Used parts of the pieces in chain order. Pieces may keep spare room
// (Used < Size): writing at the end fills the room of the piece holding the last content
// byte (and of empty pieces after it) before new pieces are allocated; a write inside the
// content overwrites in place and never moves the bytes after it.
//
// Cached mode: the first Write, Truncate or non-null Clear keeps a rollback copy of the
// content; Commit drops it, Cancel restores it.
//
// 8-bit text is UTF-8: sizes and positions between 8-bit and UTF-16 text are converted
// piece by piece (a character split between two pieces counts as two broken halves).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "datavalues/MemDataShared.h"
#include "platform/Bytes.h"
#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace kestro {

using PPieceHeader = uint8_t*;

// Byte offsets of a piece header and their accessors.
namespace PieceHeader {
constexpr int32_t OwnerOffset = 0;
constexpr int32_t SizeOffset = 8;
constexpr int32_t UsedOffset = 12;
constexpr int32_t PrevOffset = 16;
constexpr int32_t NextOffset = 24;
constexpr int32_t ReservedOffset = 32;
constexpr int32_t HeaderSize = 34;

inline const void* Owner(const uint8_t* piece) {
  const void* v;
  std::memcpy(&v, piece + OwnerOffset, sizeof v);
  return v;
}
inline void SetOwner(uint8_t* piece, const void* v) { std::memcpy(piece + OwnerOffset, &v, sizeof v); }
inline uint32_t Size(const uint8_t* piece) { return Load<uint32_t>(piece, SizeOffset); }
inline void SetSize(uint8_t* piece, uint32_t v) { Store(piece, SizeOffset, v); }
inline uint32_t Used(const uint8_t* piece) { return Load<uint32_t>(piece, UsedOffset); }
inline void SetUsed(uint8_t* piece, uint32_t v) { Store(piece, UsedOffset, v); }
inline PPieceHeader Prev(const uint8_t* piece) { return Load<PPieceHeader>(piece, PrevOffset); }
inline void SetPrev(uint8_t* piece, PPieceHeader v) { Store(piece, PrevOffset, v); }
inline PPieceHeader Next(const uint8_t* piece) { return Load<PPieceHeader>(piece, NextOffset); }
inline void SetNext(uint8_t* piece, PPieceHeader v) { Store(piece, NextOffset, v); }
inline uint8_t* Data(uint8_t* piece) { return piece + HeaderSize; }
inline const uint8_t* Data(const uint8_t* piece) { return piece + HeaderSize; }
}  // namespace PieceHeader

// The content of a blob: a chain of pieces.
class TCRBlobData : public TSharedObject {
  KESTRO_CLASS(TCRBlobData, TSharedObject)
 public:
  static constexpr int32_t DefaultPieceSize = 65536 - PieceHeader::HeaderSize;       // 65502
  static constexpr int32_t DefaultLargePieceSize = 1114112 - PieceHeader::HeaderSize;  // 1114078

  TCRBlobData() = default;
  // Frees every piece.
  ~TCRBlobData() override;

  PPieceHeader FirstPiece() const { return first_piece_; }
  int PieceCount() const;

  // The chunk size of stream transfers and line-break conversion, and (with the larger
  // size) the most a new piece of a write holds. Below 1 fails the assertion (MemData).
  int32_t PieceSize() const { return piece_size_; }
  void SetPieceSize(int32_t value);
  int32_t LargePieceSize() const { return large_piece_size_; }
  void SetLargePieceSize(int32_t value);

  // True after construction and Clear, False after any Write.
  bool IsNull = true;

  // ---- pieces ----
  // A new unlinked piece with capacity size (1 to 4294967295, else the assertion fails),
  // Used 0.
  static void AllocPiece(PPieceHeader& piece, int64_t size);
  // Links the piece after the last one (the chain is walked).
  void AppendPiece(PPieceHeader piece);
  // Unlinks a piece of this chain (another chain's fails the assertion); its memory stays.
  void DeletePiece(PPieceHeader piece);
  // Unlinks a linked piece, then frees it.
  void FreePiece(PPieceHeader piece);
  // New capacity (the piece may move; a linked piece stays linked in its place; Used is
  // cut to the capacity); 0 frees the piece and gives nil.
  void ReallocPiece(PPieceHeader& piece, int64_t newSize);
  // A piece with spare room reallocated to its Used size (an empty one freed: nil).
  void ShrinkPiece(PPieceHeader& piece);
  void ShrinkPieces();
  static uint8_t* PieceData(PPieceHeader piece) { return piece != nullptr ? PieceHeader::Data(piece) : nullptr; }
  static PPieceHeader NextPiece(PPieceHeader piece) { return piece != nullptr ? PieceHeader::Next(piece) : nullptr; }
  // The address of the piece's Used field (4 bytes; write it with memcpy).
  static void* PieceUsedAddress(PPieceHeader piece) {
    return piece != nullptr ? piece + PieceHeader::UsedOffset : nullptr;
  }

  // ---- content ----
  // The sum of Used over the chain.
  virtual int64_t GetSize() const;
  // Smaller: Truncate; larger: one zero-filled piece of the difference appended.
  virtual void SetSize(int64_t newSize);
  // Truncate(0), then null.
  virtual void Clear();
  // 0 (or less) frees every piece; otherwise the content is cut there and the pieces keep
  // their memory. A size at or beyond the content changes nothing.
  virtual void Truncate(int64_t newSize);
  // Copies up to count bytes from position (count 0: to the end; a range past the end is
  // cut); answers the bytes copied, 0 at or beyond the end.
  virtual int64_t Read(int64_t position, int64_t count, void* dest) const;
  // Not null any more; writes count bytes at position (beyond the size: at the end).
  // A negative position or count fails the assertion (MemData).
  virtual void Write(int64_t position, int64_t count, const void* source);

  // No piece holds content.
  bool IsEmpty() const;
  bool IsNullValue() const { return IsNull && IsEmpty(); }
  // Repacks the content into pieces of at least pieceSize bytes (0, or more than the
  // content: one piece); empty pieces are freed.
  void Defrag(int64_t pieceSize = 0);
  // target gets this chain (and the null flag) as it is; this object keeps one compact
  // copy of the content.
  void MoveToRollback(TCRBlobData* target);

 private:
  void FreeAllPieces();
  // The bytes of [position, position + count) of the content, which must be there.
  void CopyOut(int64_t position, int64_t count, uint8_t* dest) const;

  friend class TBlob;  // rewrites the chain in place when it converts line breaks

  PPieceHeader first_piece_ = nullptr;
  int32_t piece_size_ = DefaultPieceSize;
  int32_t large_piece_size_ = DefaultLargePieceSize;
};

class TBlob : public TSharedObject {
  KESTRO_CLASS(TBlob, TSharedObject)
 public:
  // Empty and null, one reference; isUnicode: the content is UTF-16 text.
  explicit TBlob(bool isUnicode = false);
  // Marks the blob invalid and releases its content and rollback copy.
  ~TBlob() override;

  bool IsUnicode() const { return is_unicode_; }
  bool Cached() const { return cached_; }
  // Raises Exception "Invalid BLOB" unless the blob is valid.
  void CheckValid() const;

  // The current content (counted by this blob) and the rollback copy (nil when none).
  TCRBlobData* GetBlobData() const { return data_; }
  TCRBlobData* RollbackData() const { return rollback_; }
  // Shares d as the content (one reference more); nothing when it is already the content.
  // nil, or a rollback copy swapped in, fails the assertion (MemData).
  void SetBlobData(TCRBlobData* d);
  PPieceHeader FirstPiece() const { return data_->FirstPiece(); }

  // A new empty blob of the same kind (IsUnicode).
  virtual TBlob* CreateClone() const;
  // A new blob from CreateClone (one reference, the caller's). fromRollback: sharing the
  // rollback copy when there is one, else the content; shareData: sharing the content;
  // neither: empty. Sharing copies no bytes.
  TBlob* Clone(bool fromRollback = false, bool shareData = false);
  virtual TCRBlobData* CreateBlobData() const;
  // Reads the content from its source; nothing here.
  virtual void EnsureLoaded() {}
  // Raises Exception "Blob must be in cached mode" unless cached; else the content as it
  // is becomes the rollback copy (a previous copy is dropped).
  virtual void EnableRollback();
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);
  // Changing the kind converts content between 8-bit and UTF-16 text.
  virtual void SetIsUnicode(bool value);
  // The size of UTF-16 content as 8-bit text / of 8-bit content as UTF-16 text; the other
  // kind fails the assertion (MemData).
  virtual int64_t GetSizeAsAnsi();
  virtual int64_t GetSizeAsUnicode();
  virtual void FreeBlobHandle() {}
  virtual int64_t Read(int64_t position, int64_t count, void* dest);
  virtual void Write(int64_t position, int64_t count, const void* source);
  virtual void Clear();
  virtual void Truncate(int64_t newSize);
  virtual void Defrag(int64_t pieceSize = 0);
  // The stream's whole content / the blob's whole content written to the stream (whose
  // size is set to 0 first).
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);
  // Drops the rollback copy / restores it as the content.
  virtual void Commit();
  virtual void Cancel();

  void ShrinkPieces() { data_->ShrinkPieces(); }
  bool IsNull();
  bool IsEmpty();
  // Switches cached mode on (for good).
  void SetCached() { cached_ = true; }
  bool CanRollback() const { return rollback_ != nullptr; }
  // True shows the rollback copy as the content until switched back (nothing without a
  // copy).
  bool GetUseRollback() const { return stored_ != nullptr; }
  void SetUseRollback(bool value);

  // An 8-bit byte position in UTF-16 content as a UTF-16 byte position (UTF-16 content
  // only), and the mirror (8-bit content only). A position inside a character or beyond
  // the content raises Exception "Invalid BLOB position".
  int64_t AnsiToUnicodePosition(int64_t position);
  int64_t UnicodeToAnsiPosition(int64_t position);

  // The content as 8-bit text, UTF-16 text and bytes; the setters replace it.
  AnsiString AsString();
  void SetAsString(std::string_view text);
  AnsiString GetAsAnsiString() { return AsString(); }
  void SetAsAnsiString(std::string_view text) { SetAsString(text); }
  WideString AsWideString();
  void SetAsWideString(std::u16string_view text);
  TBytes AsBytes();
  void SetAsBytes(const TBytes& bytes);

  void LoadFromFile(const AnsiString& fileName);
  // Creates the file, or empties an existing one.
  void SaveToFile(const AnsiString& fileName);
  // The kind and content of source.
  void Assign(TBlob& source);

  int32_t GetPieceSize() const { return data_->PieceSize(); }
  void SetPieceSize(int32_t value) { data_->SetPieceSize(value); }
  // The larger of the two sizes.
  int32_t GetLargePieceSize() const;
  void SetLargePieceSize(int32_t value) { data_->SetLargePieceSize(value); }

  // Line breaks of the whole content: LF becomes CR LF (existing pairs kept) / CR LF
  // becomes LF; 16-bit characters for UTF-16 content.
  void AddCR();
  void RemoveCR();

 protected:
  static constexpr uint8_t ValidMark = 0xDD;
  // ValidMark while the blob is valid, 0 once destroyed.
  uint8_t check_ = ValidMark;

 private:
  void BeforeChange();
  void ReplaceContent(const void* source, int64_t count);
  void ConvertLineBreaks(bool add);

  TCRBlobData* data_ = nullptr;
  TCRBlobData* rollback_ = nullptr;
  // The content while the rollback copy is shown in its place.
  TCRBlobData* stored_ = nullptr;
  bool is_unicode_ = false;
  bool cached_ = false;
};

// The blob class of the record store's blob fields; the Firebird blob derives from it.
class TCompressedBlob : public TBlob {
  KESTRO_CLASS(TCompressedBlob, TBlob)
 public:
  explicit TCompressedBlob(bool isUnicode = false) : TBlob(isUnicode) {}
};

}  // namespace kestro

// MemData, blobs.
#include "datavalues/MemDataBlob.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "MemData";
constexpr const char* SInvalidBlob = "Invalid BLOB";
constexpr const char* SBlobMustBeCached = "Blob must be in cached mode";
constexpr const char* SInvalidBlobPosition = "Invalid BLOB position";
// Assign passes this to Read as the count, so it must stay positive: Read takes a count of zero or
// less as a request for everything up to the end, which would overrun the buffer.
constexpr int64_t AssignChunk = 65536;
constexpr uint16_t CR = 13;
constexpr uint16_t LF = 10;

using namespace PieceHeader;

// One byte is one character in the default 8-bit text encoding.
bool SingleByteText() { return Encoding::Default()->IsSingleByte(); }

const WideChar* Units(const uint8_t* piece) {
  // Piece data starts 34 bytes into an allocation: aligned for 16-bit units.
  return reinterpret_cast<const WideChar*>(Data(piece));
}

}  // namespace

// --- TCRBlobData: pieces ---------------------------------------------------------------

TCRBlobData::~TCRBlobData() { FreeAllPieces(); }

// Counts pieces that hold no bytes too, such as those Truncate leaves behind as spare room.
int TCRBlobData::PieceCount() const {
  int n = 0;
  for (PPieceHeader p = first_piece_; p != nullptr; p = Next(p)) ++n;
  return n;
}

void TCRBlobData::SetPieceSize(int32_t value) {
  KESTRO_ASSERT(value >= 1, UnitName);
  piece_size_ = value;
}

void TCRBlobData::SetLargePieceSize(int32_t value) {
  KESTRO_ASSERT(value >= 1, UnitName);
  large_piece_size_ = value;
}

// The new piece belongs to the caller until AppendPiece links it. Its data bytes are not
// initialised, and Used starts at 0. The upper limit comes from the size being stored in 32 bits.
void TCRBlobData::AllocPiece(PPieceHeader& piece, int64_t size) {
  KESTRO_ASSERT(size >= 1 && size <= std::numeric_limits<uint32_t>::max(), UnitName);
  auto* p = static_cast<PPieceHeader>(Marshal::AllocHGlobal(static_cast<intptr_t>(HeaderSize + size)));
  SetOwner(p, nullptr);
  PieceHeader::SetSize(p, static_cast<uint32_t>(size));
  SetUsed(p, 0);
  SetPrev(p, nullptr);
  SetNext(p, nullptr);
  piece = p;
}

// Finds the end by walking the chain from the first piece, so the cost grows with the number of
// pieces.
void TCRBlobData::AppendPiece(PPieceHeader piece) {
  SetOwner(piece, this);
  SetNext(piece, nullptr);
  if (first_piece_ == nullptr) {
    SetPrev(piece, nullptr);
    first_piece_ = piece;
    return;
  }
  PPieceHeader last = first_piece_;
  while (Next(last) != nullptr) last = Next(last);
  SetNext(last, piece);
  SetPrev(piece, last);
}

// Takes the piece out of the chain without freeing it. Its neighbours are joined and its own links
// cleared, so the caller may free it or append it again.
void TCRBlobData::DeletePiece(PPieceHeader piece) {
  KESTRO_ASSERT(Owner(piece) == this, UnitName);
  PPieceHeader prev = Prev(piece);
  PPieceHeader next = Next(piece);
  if (prev != nullptr)
    SetNext(prev, next);
  else
    first_piece_ = next;
  if (next != nullptr) SetPrev(next, prev);
  SetOwner(piece, nullptr);
  SetPrev(piece, nullptr);
  SetNext(piece, nullptr);
}

void TCRBlobData::FreePiece(PPieceHeader piece) {
  if (Owner(piece) != nullptr) DeletePiece(piece);
  Marshal::FreeHGlobal(piece);
}

void TCRBlobData::FreeAllPieces() {
  PPieceHeader p = first_piece_;
  first_piece_ = nullptr;
  while (p != nullptr) {
    PPieceHeader next = Next(p);
    Marshal::FreeHGlobal(p);
    p = next;
  }
}

// A size of zero or less frees the piece and sets the caller's pointer to null. Otherwise the
// block may move, so the caller must go on with the updated reference and drop other copies of the
// old pointer.
void TCRBlobData::ReallocPiece(PPieceHeader& piece, int64_t newSize) {
  if (newSize <= 0) {
    FreePiece(piece);
    piece = nullptr;
    return;
  }
  if (newSize == Size(piece)) return;
  KESTRO_ASSERT(newSize <= std::numeric_limits<uint32_t>::max(), UnitName);
  const bool linked = Owner(piece) != nullptr;
  KESTRO_ASSERT(!linked || Owner(piece) == this, UnitName);
  auto* p = static_cast<PPieceHeader>(Marshal::ReAllocHGlobal(piece, static_cast<intptr_t>(HeaderSize + newSize)));
  PieceHeader::SetSize(p, static_cast<uint32_t>(newSize));
  // Shrinking below the content cuts it: with 10 bytes used, a new size of 6 leaves Used at 6.
  if (Used(p) > newSize) SetUsed(p, static_cast<uint32_t>(newSize));
  // The links inside the piece survive the reallocation, but the neighbours, or first_piece_,
  // still hold the old address and must be pointed at the new one.
  if (linked) {
    PPieceHeader prev = Prev(p);
    PPieceHeader next = Next(p);
    if (prev != nullptr)
      SetNext(prev, p);
    else
      first_piece_ = p;
    if (next != nullptr) SetPrev(next, p);
  }
  piece = p;
}

void TCRBlobData::ShrinkPiece(PPieceHeader& piece) {
  if (Used(piece) < Size(piece)) ReallocPiece(piece, Used(piece));
}

void TCRBlobData::ShrinkPieces() {
  PPieceHeader p = first_piece_;
  while (p != nullptr) {
    // Taken before ShrinkPiece, which frees a piece with nothing used and may move the others.
    PPieceHeader next = Next(p);
    ShrinkPiece(p);
    p = next;
  }
}

// --- TCRBlobData: content --------------------------------------------------------------------

int64_t TCRBlobData::GetSize() const {
  // The content length is the sum of the used bytes, not of the capacities, so spare room inside a
  // piece does not count.
  int64_t size = 0;
  for (PPieceHeader p = first_piece_; p != nullptr; p = Next(p)) size += Used(p);
  return size;
}

bool TCRBlobData::IsEmpty() const {
  for (PPieceHeader p = first_piece_; p != nullptr; p = Next(p))
    if (Used(p) > 0) return false;
  return true;
}

// Growth is added as new zero-filled pieces at the end of the chain; spare room in existing pieces
// is left alone. Growth beyond the 32-bit piece limit is split over several pieces.
void TCRBlobData::SetSize(int64_t newSize) {
  const int64_t size = GetSize();
  if (newSize < size) {
    Truncate(newSize);
    return;
  }
  int64_t grow = newSize - size;
  while (grow > 0) {
    const int64_t n = std::min<int64_t>(grow, std::numeric_limits<uint32_t>::max());
    PPieceHeader piece;
    AllocPiece(piece, n);
    std::memset(Data(piece), 0, static_cast<size_t>(n));
    SetUsed(piece, static_cast<uint32_t>(n));
    AppendPiece(piece);
    grow -= n;
  }
}

void TCRBlobData::Clear() {
  Truncate(0);
  IsNull = true;
}

// Any size above zero keeps every piece allocated and lowers only the used counts, which leaves
// room for a later Write. With three pieces of 10 bytes and newSize 15, the used counts become 10,
// 5 and 0. A newSize above the content changes nothing.
void TCRBlobData::Truncate(int64_t newSize) {
  if (newSize <= 0) {
    FreeAllPieces();
    return;
  }
  int64_t t = 0;
  bool cut = false;
  for (PPieceHeader p = first_piece_; p != nullptr; p = Next(p)) {
    const uint32_t used = Used(p);
    if (cut) {
      SetUsed(p, 0);
    } else if (t + used >= newSize) {
      SetUsed(p, static_cast<uint32_t>(newSize - t));
      cut = true;
    }
    // Adds the count read before the cut, so t stays an offset in the old content.
    t += used;
  }
}

// Works on a range the caller has already limited to the content. With two pieces of 4 bytes,
// position 2 and count 5, the first piece gives 2 bytes from offset 2, position becomes 4, and the
// second gives 3 bytes from offset 0.
void TCRBlobData::CopyOut(int64_t position, int64_t count, uint8_t* dest) const {
  int64_t t = 0;
  for (PPieceHeader p = first_piece_; p != nullptr && count > 0; p = Next(p)) {
    const int64_t used = Used(p);
    if (t + used > position) {
      const int64_t o = position > t ? position - t : 0;
      const int64_t n = std::min(used - o, count);
      std::memcpy(dest, Data(p) + o, static_cast<size_t>(n));
      dest += n;
      count -= n;
      position += n;
    }
    t += used;
  }
}

// A count of zero or less, or one past the end, means everything from position on, so dest must
// have room for that. Returns the number of bytes copied, which is 0 for a negative position or
// one at or beyond the end.
int64_t TCRBlobData::Read(int64_t position, int64_t count, void* dest) const {
  if (first_piece_ == nullptr || position < 0) return 0;
  const int64_t size = GetSize();
  if (position >= size) return 0;
  if (count <= 0 || count > size - position) count = size - position;
  CopyOut(position, count, static_cast<uint8_t*>(dest));
  return count;
}

void TCRBlobData::Write(int64_t position, int64_t count, const void* source) {
  KESTRO_ASSERT(position >= 0 && count >= 0, UnitName);
  // Done before the check for a zero count, so writing nothing still turns a null value into an
  // empty, non-null one.
  IsNull = false;
  if (count == 0) return;
  const auto* src = static_cast<const uint8_t*>(source);
  const int64_t size = GetSize();
  // A position beyond the end is pulled back to the end, so no gap can arise. With 10 bytes of
  // content, writing 4 bytes at 8 replaces the last two and appends two; writing them at 50
  // appends all four.
  position = std::min(position, size);

  // In place over the content.
  int64_t done = 0;
  int64_t t = 0;
  for (PPieceHeader p = first_piece_; p != nullptr && done < count && position + done < size; p = Next(p)) {
    const int64_t used = Used(p);
    const int64_t at = position + done;
    if (t + used > at) {
      const int64_t o = at - t;
      const int64_t n = std::min(used - o, count - done);
      std::memcpy(Data(p) + o, src + done, static_cast<size_t>(n));
      done += n;
    }
    t += used;
  }
  if (done == count) return;

  // At the end: the room of the piece holding the last content byte and of the empty
  // pieces after it, then new pieces.
  PPieceHeader tail = nullptr;
  for (PPieceHeader p = first_piece_; p != nullptr; p = Next(p))
    if (Used(p) > 0) tail = p;
  // The pieces after tail are empty, so filling them in chain order keeps the bytes in order. When
  // no piece holds content, filling starts at the first one.
  for (PPieceHeader p = tail != nullptr ? tail : first_piece_; p != nullptr && done < count; p = Next(p)) {
    const uint32_t used = Used(p);
    const int64_t n = std::min<int64_t>(Size(p) - used, count - done);
    if (n <= 0) continue;
    std::memcpy(Data(p) + used, src + done, static_cast<size_t>(n));
    SetUsed(p, static_cast<uint32_t>(used + n));
    done += n;
  }
  const int64_t largest = std::max(piece_size_, large_piece_size_);
  while (done < count) {
    PPieceHeader piece;
    AllocPiece(piece, std::min(count, largest));
    const int64_t n = std::min<int64_t>(Size(piece), count - done);
    std::memcpy(Data(piece), src + done, static_cast<size_t>(n));
    SetUsed(piece, static_cast<uint32_t>(n));
    AppendPiece(piece);
    done += n;
  }
}

// Compacts the chain in place. With pieceSize 8 and three pieces using 3, 3 and 4 bytes, the first
// is enlarged to 8 and takes 3 + 3 + 2, the second takes the last 2, and the third is freed. A
// pieceSize of zero or less, or above the content, stands for the whole content length.
void TCRBlobData::Defrag(int64_t pieceSize) {
  if (first_piece_ == nullptr) return;
  int64_t remaining = GetSize();
  if (pieceSize <= 0 || pieceSize > remaining) pieceSize = remaining;

  // Pieces that are full enough (or hold the rest) stay; empty ones go.
  PPieceHeader dst = first_piece_;
  while (dst != nullptr) {
    PPieceHeader next = Next(dst);
    const int64_t used = Used(dst);
    if (used == 0) {
      FreePiece(dst);
    } else if (used >= pieceSize || used == remaining) {
      remaining -= used;
    } else {
      break;
    }
    dst = next;
  }
  if (dst == nullptr) return;

  // From dst on, bytes move forward into pieces of at least pieceSize capacity.
  if (Size(dst) < pieceSize) ReallocPiece(dst, pieceSize);
  int64_t dstUsed = Used(dst);
  PPieceHeader src = Next(dst);
  int64_t srcOff = 0;
  while (src != nullptr) {
    // Tested before the check for a full destination. Once dst has caught up with src, this moves
    // src on before the used count of that shared piece is overwritten.
    if (srcOff >= Used(src)) {
      src = Next(src);
      srcOff = 0;
      continue;
    }
    if (dstUsed == Size(dst)) {
      SetUsed(dst, static_cast<uint32_t>(dstUsed));
      PPieceHeader next = Next(dst);
      KESTRO_ASSERT(next != nullptr, UnitName);
      // When the next destination is the piece being read, reallocating it may move it, so src has
      // to follow to the new address.
      const bool isSource = next == src;
      if (Size(next) < pieceSize) ReallocPiece(next, pieceSize);
      if (isSource) src = next;
      dst = next;
      dstUsed = 0;
      continue;
    }
    const int64_t n = std::min<int64_t>(Used(src) - srcOff, Size(dst) - dstUsed);
    // Source and destination can be the same piece with overlapping ranges, hence memmove. The
    // write offset then never passes the read offset, so unread bytes are not overwritten.
    std::memmove(Data(dst) + dstUsed, Data(src) + srcOff, static_cast<size_t>(n));
    dstUsed += n;
    srcOff += n;
  }
  // The fill level lives in dstUsed until a piece is finished, because Used is still needed as the
  // read limit while that piece is also the source. Pieces after this one have been read to the
  // end and can go.
  SetUsed(dst, static_cast<uint32_t>(dstUsed));
  PPieceHeader p = Next(dst);
  while (p != nullptr) {
    PPieceHeader next = Next(p);
    FreePiece(p);
    p = next;
  }
}

// Hands the existing chain to target and keeps a copy, joined into one piece, for further changes.
// This object therefore stays the current data for whoever refers to it, while target holds the
// old state, null flag included.
void TCRBlobData::MoveToRollback(TCRBlobData* target) {
  target->Truncate(0);
  target->IsNull = IsNull;
  if (first_piece_ == nullptr) return;
  const int64_t size = GetSize();
  PPieceHeader copy = nullptr;
  if (size > 0) {
    // The copy is made before any link changes, so a failed allocation leaves this object's chain
    // intact.
    AllocPiece(copy, size);
    CopyOut(0, size, Data(copy));
    SetUsed(copy, static_cast<uint32_t>(size));
  }
  target->FreeAllPieces();
  target->first_piece_ = first_piece_;
  // The owner must follow the chain, since DeletePiece and ReallocPiece assert that a linked piece
  // belongs to the object they are called on.
  for (PPieceHeader p = first_piece_; p != nullptr; p = Next(p)) SetOwner(p, target);
  first_piece_ = nullptr;
  if (copy != nullptr) AppendPiece(copy);
}

// --- TBlob -----------------------------------------------------------------------------------

TBlob::TBlob(bool isUnicode) : is_unicode_(isUnicode) {
  // CreateBlobData of this class: no override is reachable while the blob is built.
  data_ = TBlob::CreateBlobData();
}

TBlob::~TBlob() {
  check_ = 0;
  // Restores data_ to the current data first. With the rollback view on, data_ and rollback_ are
  // the same object, which would be released twice while the one in stored_ was never released.
  SetUseRollback(false);
  TSharedObject::Release(data_);
  TSharedObject::Release(rollback_);
}

void TBlob::CheckValid() const {
  if (check_ != ValidMark) throw Exception(SInvalidBlob);
}

TCRBlobData* TBlob::CreateBlobData() const { return new TCRBlobData(); }

TBlob* TBlob::CreateClone() const { return new TBlob(is_unicode_); }

// Takes a reference to d and drops the one to the old data. It is refused while the rollback view
// is on, because data_ is then a temporary alias.
void TBlob::SetBlobData(TCRBlobData* d) {
  if (d == data_) return;
  KESTRO_ASSERT(d != nullptr, UnitName);
  KESTRO_ASSERT(stored_ == nullptr, UnitName);
  d->AddRef();
  TCRBlobData* old = data_;
  data_ = d;
  TSharedObject::Release(old);
}

// With fromRollback the clone refers to the saved state, or to the current data when nothing is
// saved. Otherwise shareData decides between the same data object and the fresh one the clone was
// created with. Sharing adds a reference; no bytes are copied.
TBlob* TBlob::Clone(bool fromRollback, bool shareData) {
  TBlob* result = CreateClone();
  ScopeFail onFailure([&] { result->Release(); });
  if (fromRollback) {
    if (rollback_ != nullptr && stored_ == nullptr) {
      SetUseRollback(true);
      ScopeExit atExit([&] { SetUseRollback(false); });
      result->SetBlobData(data_);
    } else {
      result->SetBlobData(stored_ != nullptr ? rollback_ : data_);
    }
  } else if (shareData) {
    result->SetBlobData(data_);
  }
  return result;
}

// Called ahead of a change to the content. The first change in cached mode saves the old state;
// later ones find rollback_ set and keep that first state until Commit or Cancel clears it.
void TBlob::BeforeChange() {
  if (cached_ && rollback_ == nullptr) EnableRollback();
}

void TBlob::EnableRollback() {
  if (!cached_) throw Exception(SBlobMustBeCached);
  SetUseRollback(false);
  TCRBlobData* fresh = CreateBlobData();
  {
    // If the copy fails, the new object is released and rollback_ keeps its former value.
    ScopeFail onFailure([&] { fresh->Release(); });
    data_->MoveToRollback(fresh);
  }
  TSharedObject::Release(rollback_);
  rollback_ = fresh;
}

int64_t TBlob::GetSize() { return data_->GetSize(); }

void TBlob::SetSize(int64_t newSize) { data_->SetSize(newSize); }

int64_t TBlob::Read(int64_t position, int64_t count, void* dest) {
  CheckValid();
  EnsureLoaded();
  return data_->Read(position, count, dest);
}

void TBlob::Write(int64_t position, int64_t count, const void* source) {
  CheckValid();
  BeforeChange();
  data_->Write(position, count, source);
}

void TBlob::Truncate(int64_t newSize) {
  BeforeChange();
  data_->Truncate(newSize);
}

void TBlob::Clear() {
  // An already null value is cleared without saving a rollback state.
  if (IsNull()) {
    data_->Clear();
    return;
  }
  BeforeChange();
  data_->Clear();
}

void TBlob::Defrag(int64_t pieceSize) { data_->Defrag(pieceSize); }

bool TBlob::IsNull() {
  EnsureLoaded();
  return data_->IsNullValue();
}

bool TBlob::IsEmpty() {
  EnsureLoaded();
  return data_->IsEmpty();
}

// Keeps the current data and drops the saved state. The rollback view is switched off first,
// otherwise data_ would be left pointing at the released object.
void TBlob::Commit() {
  SetUseRollback(false);
  TSharedObject::Release(rollback_);
  rollback_ = nullptr;
}

// Makes the saved state current again by passing its reference from rollback_ to data_, then
// releases the changed data. Without a saved state only the view is reset.
void TBlob::Cancel() {
  SetUseRollback(false);
  if (rollback_ == nullptr) return;
  TCRBlobData* old = data_;
  data_ = rollback_;
  rollback_ = nullptr;
  TSharedObject::Release(old);
}

// Switches data_ between the current data and the saved state, with stored_ holding the current
// data meanwhile. A non-null stored_ marks the view as on, so repeated calls do nothing. No
// reference counts change.
void TBlob::SetUseRollback(bool value) {
  if (value) {
    if (stored_ != nullptr || rollback_ == nullptr) return;
    stored_ = data_;
    data_ = rollback_;
  } else if (stored_ != nullptr) {
    data_ = stored_;
    stored_ = nullptr;
  }
}

int32_t TBlob::GetLargePieceSize() const { return std::max(data_->PieceSize(), data_->LargePieceSize()); }

// --- text ------------------------------------------------------------------------------------

void TBlob::SetIsUnicode(bool value) {
  if (value == is_unicode_) return;
  if (IsEmpty()) {
    is_unicode_ = value;
    return;
  }
  // The text must be read under the old flag and written under the new one, since both AsString
  // and SetAsString choose their conversion by is_unicode_.
  const AnsiString text = AsString();
  is_unicode_ = value;
  SetAsString(text);
}

// Gives the byte length the 16-bit content would have as 8-bit text. The converter is called
// without a buffer and just measures, piece by piece.
int64_t TBlob::GetSizeAsAnsi() {
  KESTRO_ASSERT(is_unicode_, UnitName);
  if (SingleByteText()) return data_->GetSize() / 2;
  int64_t size = 0;
  for (PPieceHeader p = data_->FirstPiece(); p != nullptr; p = Next(p))
    size += static_cast<int64_t>(Utf16ToUtf8Raw(Units(p), Used(p) / 2, nullptr, 0));
  return size;
}

int64_t TBlob::GetSizeAsUnicode() {
  KESTRO_ASSERT(!is_unicode_, UnitName);
  if (SingleByteText()) return data_->GetSize() * 2;
  int64_t size = 0;
  for (PPieceHeader p = data_->FirstPiece(); p != nullptr; p = Next(p))
    size += 2 * static_cast<int64_t>(Utf8ToUtf16Raw(Data(p), Used(p), nullptr, 0));
  return size;
}

// Maps a byte offset in the 8-bit form of the text to a byte offset in the stored 16-bit units.
// For the letter a followed by é, which take 1 and 2 bytes in UTF-8, position 3 covers two units
// and gives 4.
int64_t TBlob::AnsiToUnicodePosition(int64_t position) {
  KESTRO_ASSERT(is_unicode_, UnitName);
  if (position == 0 || SingleByteText()) return position * 2;
  int64_t ansi = 0;
  int64_t unicode = 0;
  for (PPieceHeader p = data_->FirstPiece(); p != nullptr; p = Next(p)) {
    const WideChar* src = Units(p);
    const size_t units = Used(p) / 2;
    const auto length = static_cast<int64_t>(Utf16ToUtf8Raw(src, units, nullptr, 0));
    // The strict comparison resolves a position exactly at the end of a piece within that piece,
    // so the end of the content is a valid position.
    if (ansi + length < position) {
      ansi += length;
      unicode += static_cast<int64_t>(units) * 2;
      continue;
    }
    // The position is in this piece: convert forward up to it.
    int64_t rest = position - ansi;
    size_t offset = 0;
    uint8_t buffer[1024];
    while (rest > 0) {
      size_t consumed = 0;
      const size_t room = static_cast<size_t>(std::min<int64_t>(rest, sizeof buffer));
      const size_t written = Utf16ToUtf8Raw(src + offset, units - offset, buffer, room, &consumed);
      // No progress means the remaining bytes cannot be matched to whole units; the rest left over
      // then raises the exception below.
      if (consumed == 0) break;
      offset += consumed;
      rest -= static_cast<int64_t>(written);
    }
    if (rest == 0) return unicode + static_cast<int64_t>(offset) * 2;
    throw Exception(SInvalidBlobPosition);
  }
  throw Exception(SInvalidBlobPosition);
}

// The reverse mapping: position is a byte offset in the 16-bit form, and the result is one in the
// stored 8-bit text. In multi-byte mode an odd offset, which falls inside a unit, is rejected.
int64_t TBlob::UnicodeToAnsiPosition(int64_t position) {
  KESTRO_ASSERT(!is_unicode_, UnitName);
  if (position == 0 || SingleByteText()) return position / 2;
  int64_t ansi = 0;
  int64_t unicode = 0;
  for (PPieceHeader p = data_->FirstPiece(); p != nullptr; p = Next(p)) {
    const uint8_t* src = Data(p);
    const size_t used = Used(p);
    const int64_t length = 2 * static_cast<int64_t>(Utf8ToUtf16Raw(src, used, nullptr, 0));
    if (unicode + length < position) {
      unicode += length;
      ansi += static_cast<int64_t>(used);
      continue;
    }
    if ((position - unicode) % 2 != 0) throw Exception(SInvalidBlobPosition);
    int64_t rest = (position - unicode) / 2;
    size_t offset = 0;
    WideChar buffer[512];
    while (rest > 0) {
      size_t consumed = 0;
      const size_t room = static_cast<size_t>(std::min<int64_t>(rest, 512));
      const size_t written = Utf8ToUtf16Raw(src + offset, used - offset, buffer, room, &consumed);
      if (consumed == 0) break;
      offset += consumed;
      rest -= static_cast<int64_t>(written);
    }
    if (rest == 0) return ansi + static_cast<int64_t>(offset);
    throw Exception(SInvalidBlobPosition);
  }
  throw Exception(SInvalidBlobPosition);
}

AnsiString TBlob::AsString() {
  if (is_unicode_) return Utf8EncodeString(AsWideString());
  AnsiString text(static_cast<size_t>(GetSize()), '\0');
  // The empty case is skipped because a count of 0 would ask Read for all the content. The resize
  // drops the tail if fewer bytes arrive than were announced.
  if (!text.empty()) text.resize(static_cast<size_t>(Read(0, static_cast<int64_t>(text.size()), text.data())));
  return text;
}

void TBlob::SetAsString(std::string_view text) {
  if (is_unicode_) {
    const WideString wide = Utf8DecodeString(text);
    SetAsWideString(wide);
    return;
  }
  ReplaceContent(text.data(), static_cast<int64_t>(text.size()));
}

WideString TBlob::AsWideString() {
  if (!is_unicode_) return Utf8DecodeString(AsString());
  const int64_t size = GetSize();
  // Rounded up so that an odd last byte has room: 5 bytes need 3 units, and the spare byte stays
  // zero.
  WideString text(static_cast<size_t>((size + 1) / 2), u'\0');
  if (size > 0) Read(0, size, text.data());
  return text;
}

void TBlob::SetAsWideString(std::u16string_view text) {
  if (is_unicode_) {
    ReplaceContent(text.data(), 2 * static_cast<int64_t>(text.size()));
    return;
  }
  const AnsiString bytes = Utf8EncodeString(text);
  ReplaceContent(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TBytes TBlob::AsBytes() {
  TBytes bytes(static_cast<size_t>(GetSize()));
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(Read(0, static_cast<int64_t>(bytes.size()), bytes.data())));
  return bytes;
}

void TBlob::SetAsBytes(const TBytes& bytes) { ReplaceContent(bytes.data(), static_cast<int64_t>(bytes.size())); }

// Clear makes the value null and Write makes it non-null again, even for a count of 0, so
// assigning empty text gives an empty value, not null. The source must not point into this blob's
// own pieces, which Clear may free.
void TBlob::ReplaceContent(const void* source, int64_t count) {
  Clear();
  Write(0, count, source);
}

// --- streams and files -----------------------------------------------------------------------

void TBlob::LoadFromStream(TStream& stream) {
  Clear();
  int64_t remaining = stream.GetSize();
  // An empty stream leaves the blob null, as no Write follows the Clear.
  if (remaining == 0) return;
  stream.SetPosition(0);
  const int64_t chunk = GetPieceSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  int64_t offset = 0;
  while (remaining > 0) {
    // What the stream really gave is written; a read of nothing ends the load.
    const int64_t got = stream.Read(buffer.data(), std::min(chunk, remaining));
    if (got <= 0) break;
    Write(offset, got, buffer.data());
    offset += got;
    remaining -= got;
  }
}

void TBlob::SaveToStream(TStream& stream) {
  stream.SetSize(0);
  const int64_t size = GetSize();
  const int64_t chunk = GetPieceSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(chunk, size)));
  int64_t position = 0;
  while (position < size) {
    const int64_t got = Read(position, std::min(chunk, size - position), buffer.data());
    // Stops when Read gives nothing, since position would no longer advance and the loop would not
    // end.
    if (got <= 0) break;
    stream.WriteBuffer(buffer.data(), got);
    position += got;
  }
}

void TBlob::LoadFromFile(const AnsiString& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlob::SaveToFile(const AnsiString& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TBlob::Assign(TBlob& source) {
  if (&source == this) return;
  Clear();
  // Follows Clear on purpose: with no content left, the flag is simply set and no text is
  // converted.
  SetIsUnicode(source.IsUnicode());
  std::vector<uint8_t> buffer(static_cast<size_t>(AssignChunk));
  int64_t position = 0;
  for (;;) {
    const int64_t got = source.Read(position, AssignChunk, buffer.data());
    if (got <= 0) break;
    Write(position, got, buffer.data());
    position += got;
  }
}

// --- line breaks -----------------------------------------------------------------------------

void TBlob::AddCR() { ConvertLineBreaks(true); }

void TBlob::RemoveCR() { ConvertLineBreaks(false); }

// With add, a line feed without a carriage return before it gets one; without add, the carriage
// return of each CR LF pair is dropped. BeforeChange has to run before the chain is taken, because
// it moves the old pieces to the rollback object and leaves a copy to work on.
void TBlob::ConvertLineBreaks(bool add) {
  CheckValid();
  EnsureLoaded();
  BeforeChange();
  TCRBlobData* data = data_;
  const int64_t pieceSize = data->PieceSize();
  const int unit = is_unicode_ ? 2 : 1;

  // The old chain is taken off the data object and freed piece by piece as it is read; the
  // output pieces are linked to the data object as they are made.
  PPieceHeader input = data->first_piece_;
  data->first_piece_ = nullptr;
  int64_t remaining = 0;
  for (PPieceHeader p = input; p != nullptr; p = Next(p)) {
    remaining += Used(p);
    SetOwner(p, nullptr);
  }

  PPieceHeader out = nullptr;
  // Adding can at most double the text, so near the end the capacity is twice the unread bytes:
  // with a piece size of 1000 and 300 bytes left, 600. The minimum of two units makes sure that
  // the unit about to be written fits, even with a tiny piece size.
  auto newPiece = [&]() {
    int64_t capacity = pieceSize;
    if (add) {
      if (remaining < pieceSize / 2) capacity = 2 * remaining;
    } else if (remaining < pieceSize) {
      capacity = remaining;
    }
    PPieceHeader piece;
    TCRBlobData::AllocPiece(piece, std::max<int64_t>(capacity, 2 * unit));
    SetOwner(piece, data);
    SetPrev(piece, out);
    if (out != nullptr)
      SetNext(out, piece);
    else
      data->first_piece_ = piece;
    out = piece;
  };
  auto emit = [&](uint16_t c, int width) {
    if (out == nullptr || Size(out) - Used(out) < static_cast<uint32_t>(width)) newPiece();
    const uint32_t used = Used(out);
    if (width == 2)
      std::memcpy(Data(out) + used, &c, 2);
    else
      Data(out)[used] = static_cast<uint8_t>(c);
    SetUsed(out, used + static_cast<uint32_t>(width));
  };

  bool prevCR = false;  // AddCR: the unit before was a CR
  bool heldCR = false;  // RemoveCR: a CR waits for the unit after it
  // The two flags outlive the input pieces, so a CR ending one piece and an LF starting the next
  // are still seen as a pair. When removing, a held CR is written unless an LF follows: CR CR LF
  // becomes CR LF.
  auto handle = [&](uint16_t c) {
    if (add) {
      if (c == LF && !prevCR) emit(CR, unit);
      emit(c, unit);
      prevCR = c == CR;
    } else {
      if (heldCR) {
        heldCR = false;
        if (c != LF) emit(CR, unit);
      }
      if (c == CR)
        heldCR = true;
      else
        emit(c, unit);
    }
  };

  // If an output allocation fails, the unread input belongs to no object and must be freed here.
  // The output made so far is already linked to the data object, which frees it later.
  ScopeFail onFailure([&] {
    while (input != nullptr) {
      PPieceHeader next = Next(input);
      Marshal::FreeHGlobal(input);
      input = next;
    }
  });
  // A 16-bit unit may straddle two pieces (an odd Used): bytes are gathered into units.
  uint8_t low = 0;
  bool haveLow = false;
  while (input != nullptr) {
    PPieceHeader p = input;
    const uint8_t* bytes = Data(p);
    const uint32_t used = Used(p);
    for (uint32_t i = 0; i < used; ++i) {
      if (unit == 1) {
        handle(bytes[i]);
        remaining -= 1;
      } else if (!haveLow) {
        low = bytes[i];
        haveLow = true;
      } else {
        const uint8_t pair[2] = {low, bytes[i]};
        uint16_t c;
        std::memcpy(&c, pair, 2);
        haveLow = false;
        handle(c);
        remaining -= 2;
      }
    }
    // Moved on before the piece is freed, since its link lies inside the freed block and the
    // failure handler starts from input.
    input = Next(p);
    Marshal::FreeHGlobal(p);
  }
  // A CR at the very end has no LF after it and is kept. An odd last byte of 16-bit content is
  // then written back as a single byte, so it is not lost.
  if (heldCR) emit(CR, unit);
  if (haveLow) emit(low, 1);
}

}  // namespace kestro

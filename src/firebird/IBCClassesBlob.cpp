// The Firebird blob (see IBCClassesBlob.h).
#include "firebird/IBCClassesBlob.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "firebird/IBCBuffers.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesTransaction.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Utf8.h"

namespace kestro {

namespace IBCBlobInfo {
// ParseBlobInfo matches the answers by item code, so the order here is free. Four items with
// values of up to 4 bytes take 4 * (1 code + 2 length + 4 value) = 28 bytes plus an end mark,
// which fits the 32-byte reply; a longer list needs a larger ReplySize.
const uint8_t Items[ItemCount] = {isc_info_blob_num_segments, isc_info_blob_max_segment, isc_info_blob_total_length,
                                  isc_info_blob_type};
}  // namespace IBCBlobInfo

namespace {

constexpr char UnitName[] = "IBCClasses";
constexpr int StatusVectorLength = ISC_STATUS_LENGTH;  // 20 words
constexpr int BPBCapacityStep = 128;
// isc_get_segment and isc_put_segment take 16-bit lengths.
constexpr int64_t MaxSegmentLength = 65535;

}  // namespace

// ---- construction ------------------------------------------------------------------------------

TIBCBlob::TIBCBlob(TGDSConnection* connection, TGDSTransaction* transaction, bool isUnicode)
    : TCompressedBlob(isUnicode),
      id_(std::make_unique<ISC_QUAD>()),
      handle_(std::make_unique<isc_blob_handle>(0)),
      status_vector_(std::make_unique<ISC_STATUS[]>(StatusVectorLength)),
      db_handle_(std::make_unique<isc_db_handle>(0)),
      tr_handle_(std::make_unique<isc_tr_handle>(0)),
      connection_(connection),
      transaction_(transaction) {
  // An id with both halves 0 means that there is no server blob; HasID tests exactly this.
  id_->gds_quad_high = 0;
  id_->gds_quad_low = 0;
  bpb_.resize(BPBCapacityStep);
  // The taken flags stay false here, so CheckDatabase and CheckTransaction copy the handles once
  // more at the first server call. A transaction started after this constructor is picked up that
  // way.
  if (connection != nullptr && transaction != nullptr) {
    *db_handle_ = connection->GetDatabaseHandle();
    *tr_handle_ = transaction->GetHandle();
  }
}

// The caller owns the returned blob. Without the two objects the check methods accept the raw
// handles as long as they are not 0.
TIBCBlob* TIBCBlob::CreateWithHandles(isc_db_handle dbHandle, isc_tr_handle trHandle) {
  auto* blob = new TIBCBlob(nullptr, nullptr, false);
  *blob->db_handle_ = dbHandle;
  *blob->tr_handle_ = trHandle;
  return blob;
}

TIBCBlob::~TIBCBlob() {
  try {
    FreeBlobHandle();
  } catch (...) {
    // A close that fails while the blob goes away leaves the handle to the attachment.
  }
}

// ---- accessors ---------------------------------------------------------------------------------

void TIBCBlob::SetID(const ISC_QUAD& value) {
  // The open handle belongs to the old id, so it is closed before the id changes. Closing also
  // resets info_read_, which makes the next length request ask about the new blob.
  FreeBlobHandle();
  *id_ = value;
}

void TIBCBlob::SetHandle(isc_blob_handle value) {
  // This clears the id cell as well, so an id set before the handle is gone afterwards.
  FreeBlobHandle();
  *handle_ = value;
  if (value != 0) owns_handle_ = false;
}

void TIBCBlob::SetConnection(TGDSConnection* value) {
  // With null the cell keeps its last handle, and later calls go on using that value.
  if (value != nullptr) *db_handle_ = value->GetDatabaseHandle();
  connection_ = value;
}

void TIBCBlob::SetTransaction(TGDSTransaction* value) {
  if (value != nullptr) *tr_handle_ = value->GetHandle();
  transaction_ = value;
}

TGDS* TIBCBlob::GetGDS() const {
  if (connection_ != nullptr && connection_->GetGDS() != nullptr) return connection_->GetGDS();
  return GDSList->GetGDS("");
}

void TIBCBlob::SetSubType(int32_t value) {
  sub_type_ = value;
  // A separate flag is needed because 0 is a valid subtype and cannot stand for "not set". The
  // character sets do without one: there a negative value means "not set".
  sub_type_set_ = true;
  bpb_changed_ = true;
}

void TIBCBlob::SetTargetSubType(int32_t value) {
  target_sub_type_ = value;
  target_sub_type_set_ = true;
  bpb_changed_ = true;
}

void TIBCBlob::SetCharsetId(int32_t value) {
  charset_id_ = value;
  bpb_changed_ = true;
}

void TIBCBlob::SetTargetCharsetId(int32_t value) {
  target_charset_id_ = value;
  bpb_changed_ = true;
}

void TIBCBlob::SetStreamed(bool value) {
  if (value == streamed_) return;
  // The mode of an open server blob is fixed by the BPB it was opened with, so switching off has
  // to wait until the handle is closed.
  if (!value && *handle_ != 0) RaiseError(SCantChangeStreamedMode);
  streamed_ = value;
  // The BPB is sent when a blob is opened or created, so an already open handle does not see the
  // change. Resetting info_read_ makes the next EnsureInfo ask for the blob type again, and
  // ParseBlobInfo may then switch streamed_ back off.
  bpb_changed_ = true;
  info_read_ = false;
}

void TIBCBlob::SetCached(bool value) {
  if (value == ib_cached_) return;
  // The load runs before the mode changes, so a load that raises leaves the blob uncached.
  if (value) ReadBlob();
  if (!value && FirstPiece() != nullptr) RaiseError(SCantDisableBlobCache);
  ib_cached_ = value;
}

// ---- BPB ---------------------------------------------------------------------------------------

void TIBCBlob::BuildBPB() {
  TParamBufferWriter writer(bpb_, bpb_length_, BPBCapacityStep);
  // A failure halfway through must not leave a partly written BPB for the next open.
  ScopeFail onFailure([&] { writer.Discard(); });
  writer.Start();
  // Without a request not even the version byte is written, and the blob is opened with the
  // server's defaults.
  if (!sub_type_set_ && !target_sub_type_set_ && !streamed_ && charset_id_ < 0 && target_charset_id_ < 0) return;
  // One version byte, then up to five clauses of code, length 1 and value: 1 + 5 * 3 = 16 bytes at
  // most. A stream request with a source subtype alone gives 1 + 2 * 3 = 7 bytes.
  writer.Start(isc_bpb_version1);
  if (sub_type_set_) writer.Byte(isc_bpb_source_type, static_cast<uint8_t>(sub_type_));
  if (target_sub_type_set_) writer.Byte(isc_bpb_target_type, static_cast<uint8_t>(target_sub_type_));
  if (charset_id_ >= 0) writer.Byte(isc_bpb_source_interp, static_cast<uint8_t>(charset_id_));
  if (target_charset_id_ >= 0) writer.Byte(isc_bpb_target_interp, static_cast<uint8_t>(target_charset_id_));
  if (streamed_) writer.Byte(isc_bpb_type, isc_bpb_type_stream);
}

// ---- client calls ------------------------------------------------------------------------------

void TIBCBlob::Check(ISC_STATUS result) {
  // The client answers 0 for success and a positive error code otherwise. Codes that are no
  // failure, such as the end of the blob, must be handled by the caller before it comes here.
  if (result <= 0) return;
  GetGDS()->RaiseStatusVectorError(status_vector_.get(), connection_ != nullptr && connection_->UseUnicode());
}

void TIBCBlob::CheckDatabase() {
  // The handle is copied once; after that the cell counts, and a new attachment reaches it through
  // SetConnection or SetDbHandle.
  if (!db_handle_taken_ && connection_ != nullptr) {
    *db_handle_ = connection_->GetDatabaseHandle();
    db_handle_taken_ = true;
  }
  if (connection_ == nullptr && *db_handle_ == 0) RaiseError(SBlobConnectionNotDefined);
}

void TIBCBlob::CheckTransaction() {
  if (!tr_handle_taken_ && transaction_ != nullptr) {
    *tr_handle_ = transaction_->GetHandle();
    tr_handle_taken_ = true;
  }
  if (transaction_ == nullptr && *tr_handle_ == 0) RaiseError(STransactionNotAssigned);
}

int32_t TIBCBlob::SegmentSize() const {
  // A piece size of 100000 gives 65535, and one of 1000 stays 1000. The callers rely on this cap
  // when they cast a length to 16 bits.
  return static_cast<int32_t>(std::min<int64_t>(GetPieceSize(), MaxSegmentLength));
}

void TIBCBlob::AllocBlob(bool open) {
  // With a handle already open this block is skipped, so neither the BPB nor the id is looked at
  // again. CreateServerBlob closes first for that reason.
  if (*handle_ == 0) {
    CheckDatabase();
    CheckTransaction();
    // The flag is cleared after BuildBPB has returned, so a failed build is tried again at the
    // next open.
    if (bpb_changed_) {
      BuildBPB();
      bpb_changed_ = false;
    }
    if (open && !HasID()) RaiseError(SInvalidBlobID);
    TGDS* gds = GetGDS();
    ISC_STATUS result;
    if (open) {
      result = gds->Call([&] {
        // BuildBPB writes at most 16 bytes.
        return gds->isc_open_blob2(status_vector_.get(), db_handle_.get(), tr_handle_.get(), handle_.get(), id_.get(),
                                   static_cast<ISC_USHORT>(bpb_length_), bpb_.data());
      });
    } else {
      // The client writes the new blob's id into this cell. Zeroing it first keeps a failed create
      // from leaving the old id behind.
      id_->gds_quad_high = 0;
      id_->gds_quad_low = 0;
      result = gds->Call([&] {
        // BuildBPB writes at most 16 bytes.
        return gds->isc_create_blob2(status_vector_.get(), db_handle_.get(), tr_handle_.get(), handle_.get(), id_.get(),
                                     static_cast<short>(bpb_length_), reinterpret_cast<const ISC_SCHAR*>(bpb_.data()));
      });
    }
    // This raises before the handle is marked as owned, so CloseBlob does not try to close a blob
    // that was not opened.
    Check(result);
    owns_handle_ = true;
  }
  // An already open handle also gets here, which is how EnsureInfo fetches the information without
  // opening the blob again.
  if (open && !info_read_) GetBlobInfo();
}

void TIBCBlob::CreateServerBlob() {
  CheckDatabase();
  CheckTransaction();
  // AllocBlob does nothing to an open handle, so without this close the following segments would
  // go to the old blob.
  CloseBlob();
  AllocBlob(false);
  created_for_write_ = true;
}

void TIBCBlob::PutSegment(uint16_t length, const void* buffer) {
  TGDS* gds = GetGDS();
  Check(gds->Call([&] {
    return gds->isc_put_segment(status_vector_.get(), handle_.get(), length, static_cast<const ISC_SCHAR*>(buffer));
  }));
}

void TIBCBlob::CloseBlob() {
  if (*handle_ == 0) return;
  if (owns_handle_) {
    TGDS* gds = GetGDS();
    // A failed close raises here, before the fields below are reset; the handle and its ownership
    // stay, and the close can be tried again.
    Check(gds->Call([&] { return gds->isc_close_blob(status_vector_.get(), handle_.get()); }));
  }
  *handle_ = 0;
  // The information was read through the handle that is now gone, so the next open asks again.
  info_read_ = false;
  owns_handle_ = false;
}

void TIBCBlob::GetBlobInfo() {
  // Zeroed so that bytes the client did not fill are not read as leftovers from the stack.
  uint8_t reply[IBCBlobInfo::ReplySize] = {};
  TGDS* gds = GetGDS();
  Check(gds->Call([&] {
    return gds->isc_blob_info(status_vector_.get(), handle_.get(), IBCBlobInfo::ItemCount,
                              reinterpret_cast<const ISC_SCHAR*>(IBCBlobInfo::Items), IBCBlobInfo::ReplySize,
                              reinterpret_cast<ISC_SCHAR*>(reply));
  }));
  ParseBlobInfo(reply);
}

// The reply must hold the full 32 bytes. An item that is absent leaves its field at the previous
// value.
void TIBCBlob::ParseBlobInfo(const uint8_t* reply) {
  TInfoReader reader(reply, IBCBlobInfo::ReplySize);
  TInfoItem item;
  while (reader.Next(item)) {
    // A value of 1, 2 or 4 bytes, or the low 32 bits of 8 (which an item of another length
    // needs inside the reply as well); a value past the reply ends the walk.
    const size_t valueBytes = item.Length == 1 || item.Length == 2 || item.Length == 4 ? item.Length : 8;
    if (!item.Complete() || item.ReplyLeft < valueBytes) break;
    const int32_t value = item.Length == 1 ? item.Byte(0) : item.Length == 2 ? item.Int16(0) : item.Int32(0);
    switch (item.Code) {
      case isc_info_blob_num_segments:
        num_segments_ = value;
        break;
      case isc_info_blob_max_segment:
        max_segment_ = static_cast<uint16_t>(value & 0xFFFF);  // the low 16 bits: the field is 16-bit
        break;
      case isc_info_blob_total_length:
        total_length_ = value;
        break;
      case isc_info_blob_type:
        // This can switch the stream mode off but not on. A blob that was stored as segments
        // cannot be positioned, so Read must stop seeking in it even though a stream was asked
        // for.
        if (streamed_) streamed_ = value == isc_bpb_type_stream;
        break;
      default:
        break;
    }
  }
  // Set even when the walk ended early, so that an incomplete reply does not cause a new request
  // at each length query.
  info_read_ = true;
}

void TIBCBlob::EnsureInfo() {
  if (!info_read_) AllocBlob(true);
}

int32_t TIBCBlob::GetLength() {
  CheckDatabase();
  CheckTransaction();
  if (HasID()) {
    EnsureInfo();
    // The handle stays open after this, ready for the read that usually follows.
    if (total_length_ != 0) return total_length_;
  }
  // An empty blob has nothing to load, so later size and load requests stay away from the server.
  need_read_ = false;
  return 0;
}

void TIBCBlob::Seek(int64_t position) {
  TGDS* gds = GetGDS();
  ISC_LONG reached = 0;
  // The client takes a 32-bit offset counted from the start of the blob (mode 0).
  const ISC_LONG target = static_cast<ISC_LONG>(std::clamp<int64_t>(position, 0, INT32_MAX));
  Check(gds->Call([&] { return gds->isc_seek_blob(status_vector_.get(), handle_.get(), 0, target, &reached); }));
  // The comparison uses the caller's position, not the clamped one. A request for 3000000000 is
  // sent as 2147483647, a request for -5 as 0, and both raise here; so does a position past the
  // end, where the server stops earlier.
  if (reached != position) RaiseError(SCantSetReadPosition);
}

// ---- reading -----------------------------------------------------------------------------------

void TIBCBlob::ReadPieces() {
  TCRBlobData* data = GetBlobData();
  TGDS* gds = GetGDS();
  const int32_t total = GetLength();
  if (total <= 0) return;
  const int32_t pieceSize = GetPieceSize();
  // Pieces no longer than the largest stored segment let one client call fill a piece. With a
  // largest segment of 80 and a piece size of 1000 the limit is 80.
  const int32_t limit = max_segment_ > 0 && max_segment_ < pieceSize ? max_segment_ : pieceSize;
  int64_t loaded = 0;
  bool eof = false;
  PPieceHeader piece = nullptr;
  while (loaded < total && !eof) {
    const int64_t left = total - loaded;
    // Unicode content goes into a single piece of the whole length, because a UTF-8 character
    // split between two pieces could not be converted below.
    TCRBlobData::AllocPiece(piece, IsUnicode() ? total : std::min<int64_t>(left, limit));
    {
      ScopeFail onFailure([&] { data->FreePiece(piece); });
      uint32_t used = 0;
      const uint32_t capacity = PieceHeader::Size(piece);
      // Short segments are packed one after another until the piece is full.
      while (used < capacity) {
        unsigned short actual = 0;
        // At most MaxSegmentLength (65535).
        const auto requested = static_cast<unsigned short>(std::min<int64_t>(capacity - used, MaxSegmentLength));
        const ISC_STATUS result = gds->Call([&] {
          return gds->isc_get_segment(status_vector_.get(), handle_.get(), &actual, requested,
                                      reinterpret_cast<ISC_SCHAR*>(PieceHeader::Data(piece) + used));
        });
        // isc_segment means that the segment is longer than the space asked for. The bytes
        // delivered are good, and the next call continues inside the same segment.
        if (result == 0 || status_vector_[1] == 0 || status_vector_[1] == isc_segment) {
          used += actual;
        } else if (result == isc_segstr_eof) {
          // The server ended before the announced length: the piece keeps what it has, and the
          // outer loop stops too.
          eof = true;
          break;
        } else {
          Check(result);
        }
      }
      PieceHeader::SetUsed(piece, used);
      loaded += used;
    }
    // The chain holds the piece from here on; the pointer is reset so that the next round starts
    // with a new one.
    data->AppendPiece(piece);
    piece = nullptr;
  }
  if (IsUnicode() && loaded > 0) {
    PPieceHeader loadedPiece = data->FirstPiece();
    PPieceHeader wide = nullptr;
    // A UTF-8 byte gives at most one UTF-16 unit, so twice the byte count is enough: "abc" takes 3
    // bytes and becomes 6, a 4-byte character becomes two units, 4 of the 8 bytes reserved.
    TCRBlobData::AllocPiece(wide, 2 * loaded);
    {
      ScopeFail onFailure([&] { data->FreePiece(wide); });
      const int32_t written = Utf8ToWs(PieceHeader::Data(loadedPiece), static_cast<int32_t>(loaded),
                                       PieceHeader::Data(wide), static_cast<int32_t>(2 * loaded), false);
      PieceHeader::SetUsed(wide, static_cast<uint32_t>(written));
    }
    data->FreePiece(loadedPiece);
    data->ShrinkPiece(wide);
    if (wide != nullptr) data->AppendPiece(wide);
  }
  // The segments cannot be read again from a chosen position, so from here on the memory content
  // serves the reads. A stream blob keeps its mode.
  if (!streamed_) ib_cached_ = true;
}

void TIBCBlob::ReadBlob() {
  CheckDatabase();
  CheckTransaction();
  // This clears the piece chain directly and leaves need_read_ alone, so a load that fails below
  // is still due.
  GetBlobData()->Clear();
  if (!HasID()) {
    need_read_ = false;
    return;
  }
  {
    // After a failed read, the read's own failure is the one reported.
    ScopeExit atExit([&] {
      if (ib_cached_ || !streamed_) CloseBlob();
    });
    if (*handle_ == 0) {
      AllocBlob(true);
    } else if (streamed_) {
      // An earlier Read may have moved the position, and the whole content is wanted.
      Seek(0);
    }
    ReadPieces();
  }
  need_read_ = false;
}

int64_t TIBCBlob::Read(int64_t position, int64_t count, void* dest) {
  if (ib_cached_) return TCompressedBlob::Read(position, count, dest);
  if (*handle_ == 0) RaiseError(SBlobNotAllocated);
  CheckDatabase();
  CheckTransaction();
  if (!HasID()) return 0;
  if (streamed_) Seek(position);
  TGDS* gds = GetGDS();
  auto* out = static_cast<uint8_t*>(dest);
  const int64_t chunk = SegmentSize();
  int64_t delivered = 0;
  // With a chunk of 65535, a request for 70000 bytes asks for 65535 first and then for the
  // remaining 4465, or for more rounds when the segments are shorter.
  while (count - delivered > 0) {
    unsigned short actual = 0;
    // chunk is at most MaxSegmentLength (SegmentSize).
    const auto requested = static_cast<unsigned short>(std::min(chunk, count - delivered));
    const ISC_STATUS result = gds->Call([&] {
      return gds->isc_get_segment(status_vector_.get(), handle_.get(), &actual, requested,
                                  reinterpret_cast<ISC_SCHAR*>(out + delivered));
    });
    if (result == 0 || status_vector_[1] == 0 || status_vector_[1] == isc_segment) {
      delivered += actual;
    } else if (result == isc_segstr_eof) {
      if (!streamed_) {
        CloseBlob();
        ib_cached_ = true;
      } else if (position == 0) {
        ib_cached_ = true;
      }
      return delivered;
    } else {
      Check(result);
    }
  }
  return count;
}

// ---- writing -----------------------------------------------------------------------------------

void TIBCBlob::WriteBlob() {
  // The content goes to a new server blob with a new id, as a stored Firebird blob cannot be
  // changed in place. Whoever holds the old id has to take the new one from the id cell.
  CreateServerBlob();
  // After a failed write, the write's own failure is the one reported.
  ScopeExit atExit([&] { CloseBlob(); });
  const int32_t pieceSize = SegmentSize();
  std::vector<uint8_t> buffer;
  std::vector<WideChar> units;
  if (IsUnicode()) {
    // The extra byte is for the closing NUL of the conversion. A UTF-16 unit takes at most 3 UTF-8
    // bytes, so a segment of 65535 bytes holds 65535 / 3 = 21845 units for certain.
    buffer.resize(static_cast<size_t>(pieceSize) + 1);
    units.resize(static_cast<size_t>(pieceSize / 3));
  }
  for (PPieceHeader piece = FirstPiece(); piece != nullptr; piece = PieceHeader::Next(piece)) {
    const uint8_t* data = PieceHeader::Data(piece);
    int64_t remaining = PieceHeader::Used(piece);
    int64_t offset = 0;
    while (remaining > 0) {
      int64_t chunk;
      if (IsUnicode()) {
        if (remaining == 1) break;  // a lone trailing byte is not text
        int64_t chars = std::min<int64_t>(remaining / 2, pieceSize / 3);
        const auto last = Load<WideChar>(data + offset + 2 * (chars - 1));
        // The two units of a surrogate pair stay in one chunk.
        if (chars > 1 && chars < remaining / 2 && IsHighSurrogate(last)) --chars;
        std::memcpy(units.data(), data + offset, static_cast<size_t>(2 * chars));
        int32_t length = Utf16ToUtf8Buffer(buffer.data(), static_cast<int32_t>(buffer.size()), units.data(),
                                           static_cast<int32_t>(chars));
        // The closing NUL is counted in the length but must not be stored in the blob.
        if (length > 0) --length;
        // At most 3 bytes a unit of chars <= pieceSize / 3: within pieceSize <= 65535.
        PutSegment(static_cast<uint16_t>(length), buffer.data());
        chunk = chars * 2;
      } else {
        chunk = std::min<int64_t>(pieceSize, remaining);
        // pieceSize is SegmentSize, at most 65535.
        PutSegment(static_cast<uint16_t>(chunk), data + offset);
      }
      remaining -= chunk;
      offset += chunk;
    }
  }
  // The blob is still open here, so the server is asked about the blob just written; the close
  // follows when the scope is left.
  EnsureInfo();
  total_length_ = static_cast<int32_t>(GetSize());
}

void TIBCBlob::Write(int64_t position, int64_t count, const void* source) {
  // Direct writing needs an uncached blob made by CreateServerBlob, and no earlier write that went
  // to memory.
  if (!ib_cached_ && !written_to_cache_ && created_for_write_) {
    if (streamed_) Seek(position);
    // isc_put_segment takes a 16-bit length: longer writes go as several segments.
    const auto* in = static_cast<const uint8_t*>(source);
    // A write of 150000 bytes goes out as 65535, 65535 and 18930. A count of 0 sends no segment.
    for (int64_t done = 0; done < count;) {
      const int64_t n = std::min(count - done, MaxSegmentLength);
      // At most MaxSegmentLength (65535).
      PutSegment(static_cast<uint16_t>(n), in + done);
      done += n;
    }
    return;
  }
  // Once a write has gone to memory, the flag keeps later ones there too, even after
  // CreateServerBlob; otherwise the content would be split between memory and server.
  if (written_to_cache_ || !created_for_write_) {
    ib_cached_ = true;
    written_to_cache_ = true;
  }
  TCompressedBlob::Write(position, count, source);
}

// ---- the data-access blob ----------------------------------------------------------------------

void TIBCBlob::FreeBlobHandle() {
  // A failed close raises before the id is cleared, so the id and the handle stay together.
  CloseBlob();
  id_->gds_quad_high = 0;
  id_->gds_quad_low = 0;
}

void TIBCBlob::Disconnect() { FreeBlobHandle(); }

TBlob* TIBCBlob::CreateClone() const {
  // The clone gets the connection, the transaction and the modes, but neither id nor handle, so
  // the two blobs do not close the same server blob. The caller owns it.
  auto* clone = new TIBCBlob(connection_, transaction_, false);
  clone->SetIsUnicode(IsUnicode());
  clone->ib_cached_ = ib_cached_;
  clone->streamed_ = streamed_;
  clone->sub_type_ = sub_type_;
  clone->target_sub_type_ = target_sub_type_;
  clone->charset_id_ = charset_id_;
  clone->target_charset_id_ = target_charset_id_;
  return clone;
}

void TIBCBlob::EnsureLoaded() {
  if (need_read_) ReadBlob();
}

int64_t TIBCBlob::GetSize() {
  // The server counts UTF-8 bytes while memory holds UTF-16: "a" is 1 byte there and 2 here. The
  // size of unread Unicode content is therefore known after loading; other content can ask the
  // server for its length.
  if (need_read_ && IsUnicode()) ReadBlob();
  if (need_read_) return GetLength();
  return TCompressedBlob::GetSize();
}

int64_t TIBCBlob::GetSizeAsAnsi() {
  KESTRO_ASSERT(IsUnicode(), UnitName);
  if (need_read_) ReadBlob();
  return TCompressedBlob::GetSizeAsAnsi();
}

void TIBCBlob::Clear() {
  // Without this the next access would load the server content into the blob just cleared.
  need_read_ = false;
  TCompressedBlob::Clear();
}

void TIBCBlob::Truncate(int64_t newSize) {
  // Cutting to a length other than 0 needs the old content in memory. Cutting to 0 throws it away,
  // so the load is saved.
  if (newSize != 0)
    EnsureLoaded();
  else
    need_read_ = false;
  TCompressedBlob::Truncate(newSize);
  if (streamed_) {
    id_->gds_quad_high = 0;
    id_->gds_quad_low = 0;
  }
}

}  // namespace kestro

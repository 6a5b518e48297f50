// The Firebird blob: a data-access blob (its content a chain of pieces in memory) tied to
// a server blob by an 8-byte blob id.
//
// TIBCBlob opens or creates the server blob through the client library, reads it segment
// by segment into the piece chain or straight into a caller's buffer, writes the memory
// content back to a new server blob as segments, asks the server for the blob's length
// and segment sizes, and sends a blob parameter buffer (BPB) for subtype, character-set
// and stream requests.
//
// Cells: the id, the blob handle and the attachment and transaction handles live in cells
// allocated with the object; their addresses stay fixed for its life (the id cell serves
// as the data pointer of a blob parameter or column).
//
// Errors: a failed client call raises EIBCError built from the blob's own status vector;
// it does not pass the connection's error processing. Misuse raises plain Exceptions with
// the texts below.
//
// Modes: Cached (the default) keeps the content in memory; without it reads and writes go
// straight to the open server blob. Streamed asks for a stream blob, which reads and
// writes can position. Unicode content is UTF-16 in memory and UTF-8 on the server.
//
// Threads: no lock; one blob must not be used by two threads at once.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "datavalues/MemDataBlob.h"
#include "firebird/IBCCall.h"
#include "platform/Methods.h"
#include "platform/Secret.h"

namespace kestro {

class TGDSConnection;
class TGDSTransaction;
class TParamDesc;

inline constexpr char SInvalidBlobID[] = "Invalid BLOB ID";
inline constexpr char SBlobNotAllocated[] = "BLOB is not allocated";
inline constexpr char SCantSetReadPosition[] = "Can't set BLOB read position";
inline constexpr char SCantChangeStreamedMode[] = "Can't change Streamed mode with non-cached BLOB";
inline constexpr char SCantDisableBlobCache[] = "Can't disable BLOB cache";
inline constexpr char STransactionNotAssigned[] = "Transaction not assigned";
inline constexpr char SBlobConnectionNotDefined[] = "Connection is not defined";

// How a command's blob-data callback delivers a blob parameter: bmStream = chunk by chunk,
// bmValue = the blob's own content, bmNull = the parameter is null.
enum TIBCBlobMode : int { bmStream = 0, bmValue = 1, bmNull = 2 };

// The command's blob-data callback (Param, out Data, out Size, out WriteMode).
using TGetBlobData = TMethod<void(const TParamDesc& param, void*& data, uint16_t& size, TIBCBlobMode& writeMode)>;

// The blob information that GetBlobInfo asks for, and the reply size.
namespace IBCBlobInfo {
constexpr int ItemCount = 4;
constexpr int ReplySize = 32;
extern const uint8_t Items[ItemCount];  // num_segments, max_segment, total_length, type
}  // namespace IBCBlobInfo

class TIBCBlob : public TCompressedBlob {
  KESTRO_CLASS(TIBCBlob, TCompressedBlob)
 public:
  // When both connection and transaction are given, the handle cells take their current
  // handles (they count as taken only at the first server operation); otherwise both hold 0.
  TIBCBlob(TGDSConnection* connection, TGDSTransaction* transaction, bool isUnicode = false);
  // The same over raw handles (no connection or transaction objects).
  static TIBCBlob* CreateWithHandles(isc_db_handle dbHandle, isc_tr_handle trHandle);
  // FreeBlobHandle (a failure of it is not raised from the destructor).
  ~TIBCBlob() override;

  // ---- id, handles, connection ----
  const ISC_QUAD& GetID() const { return *id_; }
  // FreeBlobHandle, then the id.
  void SetID(const ISC_QUAD& value);
  bool HasID() const { return id_->gds_quad_high != 0 || id_->gds_quad_low != 0; }
  ISC_QUAD* GetIDAddress() const { return id_.get(); }
  isc_blob_handle GetHandle() const { return *handle_; }
  // FreeBlobHandle, then the handle; a handle given here is never closed by this blob.
  void SetHandle(isc_blob_handle value);
  isc_db_handle GetDbHandle() const { return *db_handle_; }
  void SetDbHandle(isc_db_handle value) { *db_handle_ = value; }
  isc_tr_handle GetTrHandle() const { return *tr_handle_; }
  void SetTrHandle(isc_tr_handle value) { *tr_handle_ = value; }
  TGDSConnection* GetConnection() const { return connection_; }
  // A connection given here also gives its current attachment handle.
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return transaction_; }
  // A transaction given here also gives its current handle.
  void SetTransaction(TGDSTransaction* value);
  // The connection's client library, or without one the first loaded library.
  TGDS* GetGDS() const;
  ISC_STATUS* StatusVector() const { return status_vector_.get(); }
  bool OwnsHandle() const { return owns_handle_; }
  bool DbHandleTaken() const { return db_handle_taken_; }
  bool TrHandleTaken() const { return tr_handle_taken_; }

  // ---- BPB ----
  int32_t GetSubType() const { return sub_type_; }
  // The subtype, marked for the BPB.
  void SetSubType(int32_t value);
  // The subtype without marking it for the BPB (a fetched column's subtype).
  void AssignSubType(int32_t value) { sub_type_ = value; }
  int32_t GetTargetSubType() const { return target_sub_type_; }
  void SetTargetSubType(int32_t value);
  int32_t GetCharsetId() const { return charset_id_; }
  void SetCharsetId(int32_t value);
  int32_t GetTargetCharsetId() const { return target_charset_id_; }
  void SetTargetCharsetId(int32_t value);
  bool SubTypeSet() const { return sub_type_set_; }
  bool TargetSubTypeSet() const { return target_sub_type_set_; }
  // Rebuilt by the next AllocBlob when a BPB setting changed; callable directly.
  void BuildBPB();
  const uint8_t* BPB() const { return bpb_.data(); }
  int32_t BPBLength() const { return bpb_length_; }
  bool BPBChanged() const { return bpb_changed_; }

  // ---- modes ----
  bool GetStreamed() const { return streamed_; }
  // "Can't change Streamed mode with non-cached BLOB" when switching off with an open handle.
  void SetStreamed(bool value);
  bool GetCached() const { return ib_cached_; }
  // On: the server content replaces the memory content. Off: "Can't disable BLOB cache"
  // while the memory holds a piece.
  void SetCached(bool value);
  bool GetNeedRead() const { return need_read_; }
  void SetNeedRead(bool value) { need_read_ = value; }
  bool CreatedForWrite() const { return created_for_write_; }
  bool WrittenToCache() const { return written_to_cache_; }
  int32_t GetCharSize() const { return IsUnicode() ? 2 : 1; }

  // ---- blob information ----
  bool InfoRead() const { return info_read_; }
  int32_t TotalLength() const { return total_length_; }
  int32_t NumSegments() const { return num_segments_; }
  uint16_t MaxSegment() const { return max_segment_; }
  // Reads a 32-byte isc_blob_info reply into the fields above. An item that would run
  // past the reply, or a negative length, ends the walk.
  void ParseBlobInfo(const uint8_t* reply);

  // ---- server operations ----
  // Takes the attachment / transaction handle from the connection / transaction once.
  // Without either object and with a 0 cell: "Connection is not defined" / "Transaction
  // not assigned", before any client call.
  void CheckDatabase();
  void CheckTransaction();
  // Opens (the id must not be 0: "Invalid BLOB ID") or creates the server blob; an open
  // also reads the blob information.
  void AllocBlob(bool open = true);
  // Closes an open handle, creates a new server blob and marks it for direct writing.
  void CreateServerBlob();
  // One isc_put_segment.
  void PutSegment(uint16_t length, const void* buffer);
  // Closes an owned handle (an outside handle is only dropped).
  void CloseBlob();
  void GetBlobInfo();
  void EnsureInfo();
  // The server's total length without loading; 0 (and NeedRead ends) for id 0 or an
  // empty blob.
  int32_t GetLength();
  // Loads the whole server blob into memory.
  void ReadBlob();
  // Stores the whole memory content in a new server blob (the id cell gets its id).
  void WriteBlob();

  // ---- the data-access blob ----
  void Disconnect() override;
  TBlob* CreateClone() const override;
  void EnsureLoaded() override;
  int64_t GetSize() override;
  int64_t GetSizeAsAnsi() override;
  void FreeBlobHandle() override;
  // Cached: from memory. Otherwise straight from the open handle ("BLOB is not
  // allocated" without one); a stream blob seeks to position first. Answers the bytes
  // delivered.
  int64_t Read(int64_t position, int64_t count, void* dest) override;
  // Straight to the server blob when created for direct writing and not cached (in
  // segments of at most 65535 bytes), else into memory.
  void Write(int64_t position, int64_t count, const void* source) override;
  void Clear() override;
  void Truncate(int64_t newSize) override;

 private:
  void Check(ISC_STATUS result);
  // The blob's piece size, capped at the longest segment the client passes (65535).
  int32_t SegmentSize() const;
  void Seek(int64_t position);
  void ReadPieces();

  std::unique_ptr<ISC_QUAD> id_;
  std::unique_ptr<isc_blob_handle> handle_;
  std::unique_ptr<ISC_STATUS[]> status_vector_;
  std::unique_ptr<isc_db_handle> db_handle_;
  std::unique_ptr<isc_tr_handle> tr_handle_;
  TGDSConnection* connection_ = nullptr;
  TGDSTransaction* transaction_ = nullptr;
  bool db_handle_taken_ = false;
  bool tr_handle_taken_ = false;
  bool info_read_ = false;
  int32_t total_length_ = 0;
  int32_t num_segments_ = 0;
  uint16_t max_segment_ = 0;
  bool owns_handle_ = false;
  TWipingVector<uint8_t> bpb_;
  int32_t bpb_length_ = 0;
  bool bpb_changed_ = true;
  bool ib_cached_ = true;
  bool streamed_ = false;
  bool created_for_write_ = false;
  bool written_to_cache_ = false;
  bool sub_type_set_ = false;
  bool target_sub_type_set_ = false;
  int32_t sub_type_ = 0;
  int32_t charset_id_ = -1;
  int32_t target_sub_type_ = 0;
  int32_t target_charset_id_ = -1;
  bool need_read_ = false;
};

}  // namespace kestro

// The Firebird transaction over one or more Firebird connections.
//
// TGDSTransaction builds the transaction parameter buffer (TPB) from the isolation level,
// the read-only flag and free-form parameter lines, starts the transaction on all its
// connections at once (isc_start_multiple, one 24-byte block per connection pointing at
// the one TPB), commits and rolls back (also retaining), runs savepoint statements, reads
// the transaction id and turns client errors into EIBCError: with one connection through
// that connection's error processing, with several through its own (and its OnError hook).
//
// Every Firebird connection owns one as its internal transaction; commands, record sets,
// blobs and arrays read its handle.
//
// States: inactive (handle 0) -> StartTransaction -> active -> Commit / Rollback / Reset
// (or a commit that lost the connection) -> inactive; the retaining forms keep it active.
// Destruction forgets the handle without ending the transaction on the server.
#pragma once

#include <ibase.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessTransaction.h"
#include "platform/Lists.h"
#include "platform/Secret.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TGDS;
class TGDSConnection;

inline constexpr char STransactionClosedConnection[] = "Can't start transaction with closed connection";
inline constexpr char SUnsupportedIsolationLevel[] = "Unsupported transaction isolation level";
inline constexpr char SUnsupportedTPBConstant[] = "Unsupported TPB constant (isc_tpb_%s)";
inline constexpr char STransactionUndoFailed[] =
    "The transaction was rolled back: the work of a statement that failed could not be undone";
inline constexpr char SUnknownTPBConstant[] = "Unknown TPB constant (%s)";
inline constexpr char SUnsupportedTransactionIdLength[] = "Unsupported length of TransactionID (isc_info_tra_id)";

// The names of the free-form TPB lines: row n (from 1) names code n.
constexpr int TPBNameCount = 22;
extern const std::array<std::string_view, TPBNameCount> TPBNames;

// The transaction existence block of isc_start_multiple: the address of the connection's
// handle cell, the TPB length (32-bit) and the TPB address, 24 bytes.
struct TISC_TEB {
  static constexpr int DatabaseHandle = 0;
  static constexpr int TPBLength = 8;
  static constexpr int TPB = 16;
  static constexpr int Size = 24;
};

class TGDSTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TGDSTransaction, TCRTransaction, TCRTransactionClass)
 public:
  TGDSTransaction();
  ~TGDSTransaction() override;

  // 22 (isolation level) and 23 (read-only) mark the TPB for a rebuild when they change;
  // 1033 sets the Params text (only with ilCustom; any other level just empties Params).
  // Every other id is accepted and ignored.
  bool SetProp(int32_t prop, const Variant& value) override;
  // 1033: the Params lines joined by line breaks, trimmed; other ids: the base.
  bool GetProp(int32_t prop, Variant& value) override;

  bool GetInTransaction() const override { return transaction_handle_ != 0; }
  // The base step, then the source's handle and library.
  void AssignConnect(TCRTransaction* source) override;

  // Inactive required; every connection connected.
  void StartTransaction() override;
  // A failed commit is rolled back on the same handle unless the error says that the
  // connection is gone; the commit's error reaches the caller in either case.
  void Commit() override;
  void Rollback() override;
  // isc_info_tra_id of the active transaction.
  int64_t GetTransactionId() const override;
  // The transaction stays active. A failed commit's work is rolled back (retaining) unless
  // the error says that the connection is gone; the commit's error reaches the caller.
  void CommitRetaining() override;
  void RollbackRetaining() override;
  // "SAVEPOINT <name>", "RELEASE SAVEPOINT <name>", "ROLLBACK TO SAVEPOINT <name>"; the
  // name is placed as given.
  void Savepoint(std::string_view name) override;
  void ReleaseSavepoint(std::string_view name) override;
  void RollbackToSavepoint(std::string_view name) override;
  // Forgets the handle.
  void Reset() override;
  bool IsReadOnlyReadCommitted() const override;

  // isc_dsql_execute_immediate of the text on every connection, in list order.
  void ExecuteImmediate(std::string_view text);

  // Rebuilds the TPB (done by StartTransaction when a setting changed). A line it cannot
  // place raises; the TPB is then empty.
  void BuildTPB();
  const uint8_t* TPB() const { return tpb_.data(); }
  int32_t TPBLength() const { return tpb_length_; }

  // The answer of isc_info_tra_id: a 4- or 8-byte value after the item and its length.
  static int64_t DecodeTransactionId(const uint8_t* answer, size_t size);

  // Nothing for a result of 0 or less; else the error processing (see the file comment).
  void Check(ISC_STATUS result) const;
  [[noreturn]] void ProcessError(ISC_STATUS* statusVector, bool raiseError) const;
  // Rolls back (quietly) and raises STransactionUndoFailed.
  [[noreturn]] void RollbackAfterFailedUndo();

  isc_tr_handle GetHandle() const { return transaction_handle_; }
  // Counts the server transactions this object has held (a start or a handle taken over
  // begins a new one). A server cursor lives only as long as the transaction it was opened
  // in: a hard commit or rollback has closed it, whatever transaction is active now.
  uint64_t Instance() const { return instance_; }
  // The handle cell that client calls receive.
  isc_tr_handle* TransactionHandlePtr() { return &transaction_handle_; }
  // Inactive required (unless the source is this transaction); the source's handle, or 0.
  void AssignHandle(const TGDSTransaction* source);
  TGDSConnection* GetConnection(int32_t index) const;
  TGDS* GetGDS() const { return gds_; }
  ISC_STATUS* StatusVector() const { return status_vector_.get(); }
  int32_t GetLastSQLCode() const { return last_sql_code_; }

  // The free-form TPB lines (property 1033); changing them on an active transaction
  // raises "Can't perform operation on active transaction".
  TStringList* GetParams() const { return params_.get(); }
  // ilCustom: the lines from the list's text split as for property 1033; else a copy.
  void AssignParams(const TStringList& list);

 private:
  void ParamsChanging(TObject* sender);
  void ParamsChanged(TObject* sender);

  isc_tr_handle transaction_handle_ = 0;
  uint64_t instance_ = 0;
  TWipingVector<uint8_t> tpb_;
  int32_t tpb_length_ = 0;
  bool commit_failed_ = false;
  // A rollback to a savepoint failed: the transaction may hold work reported as failed, so
  // its next commit rolls it back instead and fails.
  bool undo_failed_ = false;
  // Written by the client on const paths (GetTransactionId), hence a separate block.
  std::unique_ptr<ISC_STATUS[]> status_vector_;
  mutable int32_t last_sql_code_ = 0;
  TGDS* gds_ = nullptr;
  std::unique_ptr<TStringList> params_;
  bool tpb_dirty_ = true;
};

}  // namespace kestro

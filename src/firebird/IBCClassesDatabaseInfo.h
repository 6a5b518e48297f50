// Questions to the server about the attached database (isc_database_info).
//
// TGDSDatabaseInfo asks one item at a time and decodes the answer: the item byte, a 16-bit
// length (least significant byte first), then the value; list items repeat this triple. An
// item byte other than the one asked for (isc_info_end, isc_info_truncated,
// isc_info_error) means that the server did not answer it. Every Firebird connection owns
// one. The decoders are static and read only inside the answer they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Lists.h"
#include "platform/Types.h"

namespace kestro {

class TGDSConnection;

inline constexpr char SConnectionNotDefined[] = "Connection is not defined";
inline constexpr char SConnectionNotConnected[] = "Connection is not connected";
inline constexpr char SUnsupportedLength[] = "Unsupported length";

class TGDSDatabaseInfo : public TObject {
  KESTRO_CLASS(TGDSDatabaseInfo, TObject)
 public:
  TGDSDatabaseInfo();
  ~TGDSDatabaseInfo() override;
  TGDSDatabaseInfo(const TGDSDatabaseInfo&) = delete;
  TGDSDatabaseInfo& operator=(const TGDSDatabaseInfo&) = delete;

  TGDSConnection* Connection() const { return connection_; }
  void SetConnection(TGDSConnection* value) { connection_ = value; }

  // "Connection is not defined" without a connection; "Connection is not connected" when
  // it has no client library bound.
  void CheckConnection() const;
  // isc_database_info of one item into the buffer, through the connection's error
  // processing.
  void Query(uint8_t* buffer, uint8_t item, int16_t bufferSize);

  // Item 62 not answered: 1 (a server without dialects); another item not answered: 0;
  // item 13: the level byte; else the value of 0, 1, 2, 4 or 8 bytes ("Unsupported
  // length" for any other length).
  int64_t GetInt(uint8_t item);
  // Item 63 on a database older than on-disk structure 10: false without asking;
  // else the low byte of GetInt is not 0.
  bool GetBool(uint8_t item);
  // The first text of the value (after its count byte); empty when not answered.
  AnsiString GetString(uint8_t item);
  // The text after the length, its length in the first byte (the item is not checked).
  AnsiString GetShortString(uint8_t item);

  // isc_info_db_id (4): the file name, the site name, and whether the answer is the id.
  AnsiString GetDBFileName();
  AnsiString GetDBSiteName();
  bool GetDBIdFlag();
  // isc_info_implementation (11): the two bytes after the length.
  uint8_t GetImplementationCode();
  uint8_t GetImplementationClass();
  // isc_info_user_names (53): one line per attached user.
  TStringList* GetUserNames();
  // The table operation counters (23 to 30): lines "<table id>=<count>".
  TStringList* GetReadSeqCounts();
  TStringList* GetReadIdxCounts();
  TStringList* GetInsertCounts();
  TStringList* GetUpdateCounts();
  TStringList* GetDeleteCounts();
  TStringList* GetBackoutCounts();
  TStringList* GetPurgeCounts();
  TStringList* GetExpungeCounts();
  // isc_info_active_transactions (109): one id per line.
  TStringList* GetActiveTransactions();
  // The connection's server version numbers.
  int32_t GetServerMajorVersion();
  int32_t GetServerMinorVersion();

  // ---- decoding an answer of `size` bytes ----
  static int64_t DecodeInt(uint8_t item, const uint8_t* answer, size_t size);
  static AnsiString DecodeString(uint8_t item, const uint8_t* answer, size_t size);
  static AnsiString DecodeShortString(const uint8_t* answer, size_t size);
  static AnsiString DecodeDBFileName(const uint8_t* answer, size_t size);
  static AnsiString DecodeDBSiteName(const uint8_t* answer, size_t size);
  static void DecodeUserNames(const uint8_t* answer, size_t size, TStringList& list);
  static void DecodeCountList(const uint8_t* answer, size_t size, TStringList& list);
  static void DecodeActiveTransactions(const uint8_t* answer, size_t size, TStringList& list);

 private:
  // The answer of one item in a buffer of the given size.
  std::unique_ptr<uint8_t[]> Ask(uint8_t item, int16_t bufferSize);
  TStringList* CountList(uint8_t item, std::unique_ptr<TStringList>& list);

  TGDSConnection* connection_ = nullptr;
  std::unique_ptr<TStringList> user_names_;
  std::unique_ptr<TStringList> backout_counts_;
  std::unique_ptr<TStringList> delete_counts_;
  std::unique_ptr<TStringList> expunge_counts_;
  std::unique_ptr<TStringList> insert_counts_;
  std::unique_ptr<TStringList> purge_counts_;
  std::unique_ptr<TStringList> read_idx_counts_;
  std::unique_ptr<TStringList> read_seq_counts_;
  std::unique_ptr<TStringList> update_counts_;
  std::unique_ptr<TStringList> active_transactions_;
};

}  // namespace kestro

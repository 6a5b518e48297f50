// Questions to the server about the attached database.
#include "firebird/IBCClassesDatabaseInfo.h"

#include <ibase.h>

#include <algorithm>

#include "firebird/IBCBuffers.h"
#include "firebird/IBCClassesConnection.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

// Sends single-item questions to the server through isc_database_info and turns the raw answers
// into numbers, strings and lists. A getter goes through Ask, which checks the connection,
// allocates the buffer and has Query fill it; a static decoder then reads that buffer with
// TInfoReader. List getters refill a TStringList that the object owns and return a plain pointer
// to it, so callers must not free it, and its lines change when the same getter runs again. The
// connection must be set and have its client library bound before a question is asked.
constexpr int16_t kSmallBuffer = 1024;
// The size travels as a signed 16-bit length, so neither constant may exceed 32767. The large one
// serves user names and table counters, whose answers grow with the number of users or tables.
constexpr int16_t kLargeBuffer = 20480;

// The first item of an answer; false when the answer holds none (isc_info_end,
// isc_info_truncated, too short).
bool FirstItem(const uint8_t* answer, size_t size, TInfoItem& item) { return TInfoReader(answer, size).Next(item); }

}  // namespace

TGDSDatabaseInfo::TGDSDatabaseInfo() : user_names_(std::make_unique<TStringList>()) {}

TGDSDatabaseInfo::~TGDSDatabaseInfo() = default;

// The null test has to come first because the second test calls through the pointer.
void TGDSDatabaseInfo::CheckConnection() const {
  if (connection_ == nullptr) RaiseError(SConnectionNotDefined);
  if (connection_->GetGDS() == nullptr) RaiseError(SConnectionNotConnected);
}

// Uses connection_ without testing it, so CheckConnection must have run before, as Ask does. The
// buffer must have room for bufferSize bytes, since the client library writes up to that many.
void TGDSDatabaseInfo::Query(uint8_t* buffer, uint8_t item, int16_t bufferSize) {
  TGDS* gds = connection_->GetGDS();
  const ISC_SCHAR items[1] = {static_cast<ISC_SCHAR>(item)};
  connection_->Check(gds->Call([&] {
    return gds->isc_database_info(connection_->StatusVector(), connection_->DatabaseHandlePtr(), 1, items, bufferSize,
                                  reinterpret_cast<ISC_SCHAR*>(buffer));
  }));
}

std::unique_ptr<uint8_t[]> TGDSDatabaseInfo::Ask(uint8_t item, int16_t bufferSize) {
  CheckConnection();
  // make_unique zero-fills the array, so bytes the server leaves unwritten read as 0.
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize));
  Query(buffer.get(), item, bufferSize);
  return buffer;
}

// ---- decoding ---------------------------------------------------------------------------------------

int64_t TGDSDatabaseInfo::DecodeInt(uint8_t item, const uint8_t* answer, size_t size) {
  TInfoItem value;
  const bool answered = FirstItem(answer, size, value) && value.Code == item;
  if (!answered) return item == isc_info_db_sql_dialect ? 1 : 0;
  // The value here is a count byte followed by the level, so it has to be taken before the length
  // switch. The bytes 1, 6 give level 6; read as one 16-bit number they would give 1537.
  if (item == isc_info_base_level) return value.Byte(1);
  // The length sent by the server picks the width. Four bytes 00 10 00 00, least significant
  // first, give 4096.
  switch (value.Length) {
    case 0:
      return 0;
    case 1:
      return value.Byte(0);
    case 2:
      return value.Int16(0);
    case 4:
      return value.Int32(0);
    case 8:
      return static_cast<int64_t>(value.Unsigned(0, 8));
    default:
      RaiseError(SUnsupportedLength);
  }
}

// With the value bytes 1, 5, "WI-V3", Byte(1) is 5 and the text is taken from offset 2. Texts
// after the first are ignored.
AnsiString TGDSDatabaseInfo::DecodeString(uint8_t item, const uint8_t* answer, size_t size) {
  TInfoItem value;
  if (!FirstItem(answer, size, value) || value.Code != item) return AnsiString();
  // A count byte, then the first text.
  return AnsiString(value.Text(2, value.Byte(1)));
}

AnsiString TGDSDatabaseInfo::DecodeShortString(const uint8_t* answer, size_t size) {
  TInfoItem value;
  if (!FirstItem(answer, size, value)) return AnsiString();
  return AnsiString(value.Text(1, value.Byte(0)));
}

// The name's length is in byte 1 and the name starts at byte 2. For 2, 5, "a.fdb", 4, "host" the
// result is "a.fdb".
AnsiString TGDSDatabaseInfo::DecodeDBFileName(const uint8_t* answer, size_t size) {
  TInfoItem value;
  if (!FirstItem(answer, size, value)) return AnsiString();
  AnsiString name(value.Text(2, value.Byte(1)));
  // An AnsiString can hold zero bytes, so without this cut the name would keep a terminator and
  // whatever follows it.
  const size_t zero = name.find('\0');
  if (zero != AnsiString::npos) name.erase(zero);
  return name;
}

AnsiString TGDSDatabaseInfo::DecodeDBSiteName(const uint8_t* answer, size_t size) {
  TInfoItem value;
  if (!FirstItem(answer, size, value)) return AnsiString();
  // The site name sits behind the file name, so its position depends on that length. For 2, 5,
  // "a.fdb", 4, "host" fileName is 5, the site length is at byte 7 and its text at byte 8.
  const size_t fileName = value.Byte(1);
  return AnsiString(value.Text(3 + fileName, value.Byte(2 + fileName)));
}

// The list is cleared first, so an unanswered item leaves it empty. Reading stops at the first
// item with another code.
void TGDSDatabaseInfo::DecodeUserNames(const uint8_t* answer, size_t size, TStringList& list) {
  list.Clear();
  TInfoReader reader(answer, size);
  TInfoItem user;
  // One item per user: a count byte, then the name.
  while (reader.Next(user) && user.Code == isc_info_user_names) list.Add(AnsiString(user.Text(1, user.Byte(0))));
}

// Unlike the user names, all pairs are packed into one item. The bytes 05 00 0A 00 00 00 become
// the line "5=10"; an incomplete pair at the end is dropped.
void TGDSDatabaseInfo::DecodeCountList(const uint8_t* answer, size_t size, TStringList& list) {
  list.Clear();
  TInfoItem counts;
  if (!FirstItem(answer, size, counts)) return;
  // The (16-bit table id, 32-bit count) pairs that lie inside the answer.
  for (size_t at = 0; at + 6 <= counts.Available; at += 6)
    list.Add(IntToStr(counts.Int16(at)) + "=" + IntToStr(counts.Int32(at + 2)));
}

void TGDSDatabaseInfo::DecodeActiveTransactions(const uint8_t* answer, size_t size, TStringList& list) {
  list.Clear();
  TInfoReader reader(answer, size);
  TInfoItem transaction;
  // Requiring four remaining bytes ends the list at a cut-off item instead of adding an id that is
  // not fully there.
  while (reader.Next(transaction) && transaction.Code == isc_info_active_transactions && transaction.ReplyLeft >= 4)
    list.Add(IntToStr(transaction.Int32(0)));
}

// ---- readers ----------------------------------------------------------------------------------------

int64_t TGDSDatabaseInfo::GetInt(uint8_t item) {
  auto answer = Ask(item, kSmallBuffer);
  return DecodeInt(item, answer.get(), kSmallBuffer);
}

bool TGDSDatabaseInfo::GetBool(uint8_t item) {
  // The read-only item therefore costs two questions: the on-disk structure version, then the item
  // itself.
  if (item == isc_info_db_read_only && GetInt(isc_info_ods_version) < 10) return false;
  return static_cast<uint8_t>(GetInt(item)) != 0;
}

AnsiString TGDSDatabaseInfo::GetString(uint8_t item) {
  auto answer = Ask(item, kSmallBuffer);
  return DecodeString(item, answer.get(), kSmallBuffer);
}

AnsiString TGDSDatabaseInfo::GetShortString(uint8_t item) {
  auto answer = Ask(item, kSmallBuffer);
  return DecodeShortString(answer.get(), kSmallBuffer);
}

AnsiString TGDSDatabaseInfo::GetDBFileName() {
  auto answer = Ask(isc_info_db_id, kSmallBuffer);
  return DecodeDBFileName(answer.get(), kSmallBuffer);
}

AnsiString TGDSDatabaseInfo::GetDBSiteName() {
  auto answer = Ask(isc_info_db_id, kSmallBuffer);
  return DecodeDBSiteName(answer.get(), kSmallBuffer);
}

bool TGDSDatabaseInfo::GetDBIdFlag() {
  auto answer = Ask(isc_info_db_id, kSmallBuffer);
  // Read by position: byte 0 is the item, bytes 1 and 2 the length, byte 3 the first byte of the
  // value.
  return answer[3] == 4;
}

uint8_t TGDSDatabaseInfo::GetImplementationCode() {
  auto answer = Ask(isc_info_implementation, kSmallBuffer);
  return answer[3];
}

uint8_t TGDSDatabaseInfo::GetImplementationClass() {
  auto answer = Ask(isc_info_implementation, kSmallBuffer);
  return answer[4];
}

TStringList* TGDSDatabaseInfo::GetUserNames() {
  auto answer = Ask(isc_info_user_names, kLargeBuffer);
  DecodeUserNames(answer.get(), kLargeBuffer, *user_names_);
  return user_names_.get();
}

// The list is passed as a reference to the member pointer so that it can be created on first use.
// Ask runs before the decoder clears the list, so a failed question leaves the earlier lines in
// place.
TStringList* TGDSDatabaseInfo::CountList(uint8_t item, std::unique_ptr<TStringList>& list) {
  if (list == nullptr) list = std::make_unique<TStringList>();
  auto answer = Ask(item, kLargeBuffer);
  DecodeCountList(answer.get(), kLargeBuffer, *list);
  return list.get();
}

// Each counter has its own list, so the results of different counters can be held and compared
// side by side.
TStringList* TGDSDatabaseInfo::GetReadSeqCounts() { return CountList(isc_info_read_seq_count, read_seq_counts_); }
TStringList* TGDSDatabaseInfo::GetReadIdxCounts() { return CountList(isc_info_read_idx_count, read_idx_counts_); }
TStringList* TGDSDatabaseInfo::GetInsertCounts() { return CountList(isc_info_insert_count, insert_counts_); }
TStringList* TGDSDatabaseInfo::GetUpdateCounts() { return CountList(isc_info_update_count, update_counts_); }
TStringList* TGDSDatabaseInfo::GetDeleteCounts() { return CountList(isc_info_delete_count, delete_counts_); }
TStringList* TGDSDatabaseInfo::GetBackoutCounts() { return CountList(isc_info_backout_count, backout_counts_); }
TStringList* TGDSDatabaseInfo::GetPurgeCounts() { return CountList(isc_info_purge_count, purge_counts_); }
TStringList* TGDSDatabaseInfo::GetExpungeCounts() { return CountList(isc_info_expunge_count, expunge_counts_); }

TStringList* TGDSDatabaseInfo::GetActiveTransactions() {
  if (active_transactions_ == nullptr) active_transactions_ = std::make_unique<TStringList>();
  auto answer = Ask(isc_info_active_transactions, kSmallBuffer);
  DecodeActiveTransactions(answer.get(), kSmallBuffer, *active_transactions_);
  return active_transactions_.get();
}

int32_t TGDSDatabaseInfo::GetServerMajorVersion() {
  CheckConnection();
  return connection_->GetServerMajorVersion();
}

int32_t TGDSDatabaseInfo::GetServerMinorVersion() {
  CheckConnection();
  return connection_->GetServerMinorVersion();
}

}  // namespace kestro

// Questions to the server about the attached database.
#include "firebird/IBCClassesDatabaseInfo.h"

#include <ibase.h>

#include <algorithm>

#include "firebird/IBCClassesConnection.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

constexpr int16_t kSmallBuffer = 1024;
constexpr int16_t kLargeBuffer = 20480;

// Little-endian values inside an answer; 0 for bytes beyond its end.
uint8_t AnswerByte(const uint8_t* answer, size_t size, size_t offset) { return offset < size ? answer[offset] : 0; }

uint64_t Unsigned(const uint8_t* answer, size_t size, size_t offset, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | AnswerByte(answer, size, offset + static_cast<size_t>(i));
  return value;
}

int16_t AnswerInt16(const uint8_t* answer, size_t size, size_t offset) {
  return static_cast<int16_t>(Unsigned(answer, size, offset, 2));
}

int32_t AnswerInt32(const uint8_t* answer, size_t size, size_t offset) {
  return static_cast<int32_t>(Unsigned(answer, size, offset, 4));
}

// The n bytes from offset, cut at the end of the answer.
AnsiString Text(const uint8_t* answer, size_t size, size_t offset, size_t n) {
  if (offset >= size) return AnsiString();
  n = std::min(n, size - offset);
  return AnsiString(reinterpret_cast<const char*>(answer + offset), n);
}

}  // namespace

TGDSDatabaseInfo::TGDSDatabaseInfo() : user_names_(std::make_unique<TStringList>()) {}

TGDSDatabaseInfo::~TGDSDatabaseInfo() = default;

void TGDSDatabaseInfo::CheckConnection() const {
  if (connection_ == nullptr) RaiseError(SConnectionNotDefined);
  if (connection_->GetGDS() == nullptr) RaiseError(SConnectionNotConnected);
}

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
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize));
  Query(buffer.get(), item, bufferSize);
  return buffer;
}

// ---- decoding ---------------------------------------------------------------------------------------

int64_t TGDSDatabaseInfo::DecodeInt(uint8_t item, const uint8_t* answer, size_t size) {
  const uint8_t answered = AnswerByte(answer, size, 0);
  if (item == isc_info_db_sql_dialect && answered != item) return 1;
  if (answered != item) return 0;
  if (item == isc_info_base_level) return AnswerByte(answer, size, 4);
  switch (AnswerInt16(answer, size, 1)) {
    case 0:
      return 0;
    case 1:
      return AnswerByte(answer, size, 3);
    case 2:
      return AnswerInt16(answer, size, 3);
    case 4:
      return AnswerInt32(answer, size, 3);
    case 8:
      return static_cast<int64_t>(Unsigned(answer, size, 3, 8));
    default:
      RaiseError(SUnsupportedLength);
  }
}

AnsiString TGDSDatabaseInfo::DecodeString(uint8_t item, const uint8_t* answer, size_t size) {
  if (AnswerByte(answer, size, 0) != item) return AnsiString();
  return Text(answer, size, 5, AnswerByte(answer, size, 4));
}

AnsiString TGDSDatabaseInfo::DecodeShortString(const uint8_t* answer, size_t size) {
  return Text(answer, size, 4, AnswerByte(answer, size, 3));
}

AnsiString TGDSDatabaseInfo::DecodeDBFileName(const uint8_t* answer, size_t size) {
  AnsiString name = Text(answer, size, 5, AnswerByte(answer, size, 4));
  const size_t zero = name.find('\0');
  if (zero != AnsiString::npos) name.erase(zero);
  return name;
}

AnsiString TGDSDatabaseInfo::DecodeDBSiteName(const uint8_t* answer, size_t size) {
  const size_t a = AnswerByte(answer, size, 4);
  return Text(answer, size, 6 + a, AnswerByte(answer, size, 5 + a));
}

void TGDSDatabaseInfo::DecodeUserNames(const uint8_t* answer, size_t size, TStringList& list) {
  list.Clear();
  size_t pos = 0;
  while (pos < size && answer[pos] == isc_info_user_names) {
    pos += 3;
    const size_t n = AnswerByte(answer, size, pos);
    ++pos;
    list.Add(Text(answer, size, pos, n));
    pos += n;
  }
}

void TGDSDatabaseInfo::DecodeCountList(const uint8_t* answer, size_t size, TStringList& list) {
  list.Clear();
  const size_t length = static_cast<uint16_t>(AnswerInt16(answer, size, 1));
  // The pairs that lie inside the answer.
  const size_t k = std::min(length, size >= 3 ? size - 3 : 0) / 6;
  for (size_t i = 0; i < k; ++i) {
    const int16_t table = AnswerInt16(answer, size, 3 + 6 * i);
    const int32_t count = AnswerInt32(answer, size, 5 + 6 * i);
    list.Add(IntToStr(table) + "=" + IntToStr(count));
  }
}

void TGDSDatabaseInfo::DecodeActiveTransactions(const uint8_t* answer, size_t size, TStringList& list) {
  list.Clear();
  size_t pos = 0;
  while (pos + 7 <= size && answer[pos] == isc_info_active_transactions) {
    pos += 3;
    list.Add(IntToStr(AnswerInt32(answer, size, pos)));
    pos += 4;
  }
}

// ---- readers ----------------------------------------------------------------------------------------

int64_t TGDSDatabaseInfo::GetInt(uint8_t item) {
  auto answer = Ask(item, kSmallBuffer);
  return DecodeInt(item, answer.get(), kSmallBuffer);
}

bool TGDSDatabaseInfo::GetBool(uint8_t item) {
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

TStringList* TGDSDatabaseInfo::CountList(uint8_t item, std::unique_ptr<TStringList>& list) {
  if (list == nullptr) list = std::make_unique<TStringList>();
  auto answer = Ask(item, kLargeBuffer);
  DecodeCountList(answer.get(), kLargeBuffer, *list);
  return list.get();
}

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

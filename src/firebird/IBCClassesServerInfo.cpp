// What the connection learns about the server and the database after an attach: the
// dialect, the server version texts and numbers, whether the server is Firebird, the
// bytes per character of a character set and the size limit of statement texts. The
// character-set query and the time-zone set-up run through GDSClasses.
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDatabaseInfo.h"
#include "platform/Ascii.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

void TGDSConnection::ReadDBSQLDialect() {
  db_sql_dialect_ = static_cast<int32_t>(database_info_->GetInt(isc_info_db_sql_dialect));
  if (db_sql_dialect_ < sql_dialect_) sql_dialect_ = db_sql_dialect_;
}

void TGDSConnection::ResetServerInfo() {
  db_sql_dialect_ = 3;
  charset_id_ = 0;
  server_version_.clear();
  server_version_full_.clear();
  server_major_version_ = 0;
  server_minor_version_ = -1;
  database_read_only_known_ = false;
  is_firebird_server_known_ = false;
  if (char_length_auto_) char_length_ = 0;
}

void TGDSConnection::GetDatabaseParameters() {
  if (!connected_) return;
  if (GDSClasses.ReadDatabaseParameters != nullptr) GDSClasses.ReadDatabaseParameters(*this);
}

bool TGDSConnection::IsFirebirdServer() {
  // Without an attachment there is no server to ask (and nothing is cached).
  if (!connected_) return false;
  if (!is_firebird_server_known_) {
    is_firebird_server_value_ = !database_info_->GetString(isc_info_firebird_version).empty();
    is_firebird_server_known_ = true;
  }
  return is_firebird_server_value_;
}

bool TGDSConnection::IsFirebirdServerAtLeast(uint16_t major) {
  return IsFirebirdServer() && GetServerMajorVersion() >= major;
}

AnsiString TGDSConnection::GetServerVersionFull() {
  if (server_version_full_.empty()) {
    server_version_full_ = database_info_->GetString(IsFirebirdServer() ? isc_info_firebird_version
                                                                        : isc_info_isc_version);
  }
  return server_version_full_;
}

AnsiString TGDSConnection::GetServerVersion() {
  if (server_version_.empty()) {
    const AnsiString full = GetServerVersionFull();
    if (full.size() > 6) {
      // 1-based positions: d the first '.', e the character before the first blank.
      const size_t dotIndex = full.find('.');
      const size_t blankIndex = full.find(' ');
      const int64_t d = dotIndex == AnsiString::npos ? 0 : static_cast<int64_t>(dotIndex) + 1;
      const int64_t e = blankIndex == AnsiString::npos ? static_cast<int64_t>(full.size())
                                                       : static_cast<int64_t>(blankIndex);
      const int64_t i = d - 1;
      if (i > 1 && e >= i) {
        const int64_t s = IsAsciiDigit(full[static_cast<size_t>(i - 2)]) ? i - 1 : i;
        server_version_ = Copy(full, s, e - s + 1);
        server_major_version_ = StrToIntDef(Copy(full, s, d - s), 0);
        server_minor_version_ = StrToIntDef(Copy(full, d + 1, 1), 0);
      }
    }
  }
  return server_version_;
}

int32_t TGDSConnection::GetServerMajorVersion() {
  if (server_version_.empty()) GetServerVersion();
  return server_major_version_;
}

int32_t TGDSConnection::GetServerMinorVersion() {
  if (server_version_.empty()) GetServerVersion();
  return server_minor_version_;
}

AnsiString TGDSConnection::GetClientVersion() {
  KESTRO_ASSERT(gds_ != nullptr, "IBCClasses");
  return gds_->ClientVersion.VerStr;
}

bool TGDSConnection::IsFirebird3Client() const {
  return gds_ != nullptr && gds_->ClientVersion.IsFirebird && gds_->ClientVersion.Version >= GDSVersion(3);
}

int32_t TGDSConnection::GetCharsetBytesPerChar(uint8_t charsetId, std::string_view name) {
  switch (charsetId) {
    case 3: {
      if (name.starts_with("RDB$")) {
        const int32_t major = GetServerMajorVersion();
        if (major >= 8 || major < 2) return 1;
      }
      return 3;
    }
    case 4:
    case 59:
      return 4;
    case 5:
    case 6:
    case 8:
    case 44:
    case 56:
    case 57:
    case 64:
      return 2;
    default:
      return 1;
  }
}

int32_t TGDSConnection::GetSizeLimit() {
  return IsFirebirdServer() && GetServerMajorVersion() > 2 ? 262144 : 65536;
}

}  // namespace kestro

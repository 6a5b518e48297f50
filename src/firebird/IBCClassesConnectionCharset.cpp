// The character-set step that follows every attach of a Firebird connection (and a change
// of its Charset or CharLength while connected): one query over RDB$CHARACTER_SETS and
// RDB$DATABASE gives the id and bytes per character of the connection character set and of
// the database's default character set.
//
// The query runs in the connection's internal transaction: started and committed here when
// it was idle, left as it is when it was already active. The character-set name is put into
// the query as a string literal (quotes doubled), so a name holding a quote finds no row.
//
// Time zones: a Firebird 4 server whose client cannot name zones by itself would be asked
// for extended time-zone binding and its zone list here; this build's client has no
// time-zone utilities, so that step never applies.
#include <memory>

#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesTransaction.h"
#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro {

namespace {

constexpr char kCharsetQueryBase[] =
    "SELECT CST.RDB$CHARACTER_SET_ID CONN_CH, CST.RDB$BYTES_PER_CHARACTER CONN_CH_LEN,\r\n"
    "DB.RDB$CHARACTER_SET_NAME DB_CH, DB_CST.RDB$BYTES_PER_CHARACTER DB_CH_LEN, DB_CST.RDB$CHARACTER_SET_ID DB_CH_ID\r\n"
    "FROM RDB$CHARACTER_SETS CST, RDB$DATABASE DB, RDB$CHARACTER_SETS DB_CST\r\n"
    "WHERE ((DB_CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR ((DB_CST.RDB$CHARACTER_SET_NAME = 'NONE') "
    "AND (DB.RDB$CHARACTER_SET_NAME IS NULL) AND NOT(DB.RDB$RELATION_ID IS NULL)))\r\n";

constexpr char kCharsetQueryNoCharset[] =
    "AND ((CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR ((CST.RDB$CHARACTER_SET_NAME = 'NONE') AND "
    "(DB.RDB$CHARACTER_SET_NAME IS NULL) AND NOT(DB.RDB$RELATION_ID IS NULL)))";

}  // namespace

AnsiString GDSCharsetQuery(const AnsiString& charset) {
  AnsiString sql = kCharsetQueryBase;
  if (charset.empty())
    sql += kCharsetQueryNoCharset;
  else
    sql += "AND (CST.RDB$CHARACTER_SET_NAME = UPPER(" + TSQLInfo::QuoteStringLiteral(charset) + "))";
  return sql;
}

namespace {

void ReadDatabaseParameters(TGDSConnection& connection) {
  const AnsiString charset = connection.ConnectionCharset();
  const bool hasCharset = !charset.empty();
  TCRTransaction* transaction = connection.GetInternalTransaction();
  std::unique_ptr<TCRRecordSet> recordSet = connection.CreateRecordSet();
  recordSet->SetTransaction(transaction);
  const bool started = !transaction->GetInTransaction();
  if (started) transaction->StartTransaction();
  auto finish = [&] {
    recordSet.reset();
    if (started && transaction->GetInTransaction()) transaction->Commit();
  };
  try {
    recordSet->SetSQL(GDSCharsetQuery(charset));
    recordSet->GetCommand()->SetProp(prQueryRowsAffected, false);
    recordSet->SetProp(prStringsInRecord, false);
    recordSet->SetProp(prKeepLongStrings, true);
    recordSet->SetProp(prRequestFieldOrigins, false);
    recordSet->SetProp(prFetchAll, true);
    recordSet->Open();

    connection.SetCharsetID(0);
    connection.SetCharLengthValue(1);
    void* recBuf = nullptr;
    recordSet->AllocRecBuf(recBuf);
    struct TFree {
      TCRRecordSet& rs;
      void* buf;
      ~TFree() { rs.FreeRecBuf(buf); }
    } guard{*recordSet, recBuf};
    recordSet->SetToBegin();
    int rows = 0;
    for (;;) {
      recordSet->GetNextRecord(recBuf);
      if (recordSet->GetEOF()) break;
      KESTRO_ASSERT(++rows == 1, "IBCClasses");
      auto value = [&](int column) {
        Variant v;
        recordSet->GetFieldAsVariant(recordSet->Fields().Items(column), recBuf, v);
        return v;
      };
      if (connection.CharLengthAuto()) connection.SetCharLengthValue(static_cast<uint16_t>(value(1).AsInteger()));
      if (hasCharset) connection.SetCharsetID(static_cast<uint16_t>(value(0).AsInteger()));
      const Variant dbCharset = value(2);
      if (dbCharset.IsNull() || dbCharset.IsEmpty()) {
        connection.SetDBCharsetID(0);
        connection.SetDBCharLength(1);
      } else {
        connection.SetDBCharLength(static_cast<uint16_t>(value(3).AsInteger()));
        connection.SetDBCharsetID(static_cast<uint16_t>(value(4).AsInteger()));
      }
    }
    // A Firebird 4 server with a client that cannot name time zones would get extended
    // time-zone binding and its zone list here; this client has no time-zone utilities.
    TGDS* gds = connection.GetGDS();
    if (connection.IsFirebirdServerAtLeast(4) && gds != nullptr && gds->OOApi != nullptr &&
        gds->OOApi->TimeZoneUtils != nullptr)
      connection.ExecuteInternalSQL("SET BIND OF TIME ZONE TO EXTENDED");
  } catch (...) {
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
}

void InitIBCClassesConnectionCharset() { GDSClasses.ReadDatabaseParameters = &ReadDatabaseParameters; }
void FinalizeIBCClassesConnectionCharset() {
  if (GDSClasses.ReadDatabaseParameters == &ReadDatabaseParameters) GDSClasses.ReadDatabaseParameters = nullptr;
}

}  // namespace

KESTRO_UNIT("IBCClassesConnectionCharset", uoFirebird, InitIBCClassesConnectionCharset,
            FinalizeIBCClassesConnectionCharset);

}  // namespace kestro

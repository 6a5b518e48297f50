// The character-set step that follows every attach of a Firebird connection (and a change
// of its Charset or CharLength while connected): one query over RDB$CHARACTER_SETS and
// RDB$DATABASE gives the id and bytes per character of the connection character set and of
// the database's default character set.
//
// The query runs in the connection's internal transaction: started and committed here when
// it was idle, left as it is when it was already active. The character-set name is put into
// the query as a string literal (quotes doubled), so a name holding a quote finds no row.
//
// Time zones: a Firebird 4 server whose client library cannot name zones by itself (its
// time-zone utilities are in offset mode) is asked for the extended time-zone binding; the
// library's zone list is loaded from RDB$TIME_ZONES once, the connection becomes the one
// the utilities ask for zone offsets (rdb$time_zone_util.transitions through the prepared
// TimeZoneQuery). A client without time-zone utilities (Firebird 3) sends none of this.
#include <memory>

#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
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

constexpr char kTimeZoneListSQL[] = "select * from RDB$TIME_ZONES";
constexpr char kTimeZoneQuerySQL[] =
    "Select * From rdb$time_zone_util.transitions(:TIME_ZONE_NAME, :FROM_TIMESTAMP, :TO_TIMESTAMP)";

void SetInternalQueryProps(TCRRecordSet& recordSet) {
  recordSet.GetCommand()->SetProp(prQueryRowsAffected, false);
  recordSet.SetProp(prStringsInRecord, false);
  recordSet.SetProp(prKeepLongStrings, true);
  recordSet.SetProp(prRequestFieldOrigins, false);
}

// Every fetched row of an open record set, in order.
template <class F>
void ForEachRow(TCRRecordSet& recordSet, F&& row) {
  void* recBuf = nullptr;
  recordSet.AllocRecBuf(recBuf);
  ScopeExit freeRecBuf([&] { recordSet.FreeRecBuf(recBuf); });
  recordSet.SetToBegin();
  for (;;) {
    recordSet.GetNextRecord(recBuf);
    if (recordSet.GetEOF()) break;
    row([&](int column) {
      Variant v;
      recordSet.GetFieldAsVariant(recordSet.Fields().Items(column), recBuf, v);
      return v;
    });
  }
}

// Commits the internal transaction when it was started by the caller's scope.
struct TStartedHere {
  TCRTransaction* transaction;
  bool started;
  explicit TStartedHere(TCRTransaction* t) : transaction(t), started(!t->GetInTransaction()) {
    if (started) transaction->StartTransaction();
  }
  void Commit() {
    if (started && transaction->GetInTransaction()) transaction->Commit();
    started = false;
  }
  ~TStartedHere() {
    try {
      Commit();
    } catch (...) {
      // A destructor may not throw; the server rolls back what is not committed.
    }
  }
};

int32_t LookupZoneOffset(TGDSConnection* connection, const AnsiString& zoneName, TDateTime moment) {
  return connection != nullptr ? GDSLookupTimeZone(*connection, zoneName, moment) : 0;
}

// The time-zone set-up after an attach: only for a Firebird 4 server and a client library in
// offset mode.
void SetUpTimeZones(TGDSConnection& connection) {
  TGDS* gds = connection.GetGDS();
  TTimeZoneUtils* tz = gds != nullptr && gds->OOApi ? gds->OOApi->TimeZoneUtils : nullptr;
  if (tz == nullptr || tz->HasRegionNames() || !connection.IsFirebirdServerAtLeast(4)) return;
  connection.ExecuteInternalSQL("SET BIND OF TIME ZONE TO EXTENDED");
  if (!tz->ZoneListLoaded) {
    GDSLoadTimeZones(connection, tz->ZoneList);
    tz->ZoneListLoaded = true;
  }
  tz->ZoneConnection = &connection;
  if (GDSZoneOffsetLookup == nullptr) GDSZoneOffsetLookup = &LookupZoneOffset;
  std::unique_ptr<TCRRecordSet>& query = connection.TimeZoneQuery();
  if (query) return;
  std::unique_ptr<TCRRecordSet> created = connection.CreateRecordSet();
  created->SetTransaction(connection.GetInternalTransaction());
  created->SetSQL(kTimeZoneQuerySQL);
  created->Prepare();
  SetInternalQueryProps(*created);
  TParamDescs& params = created->GetCommand()->Params();
  const Word types[] = {dtString, dtDateTime, dtDateTime};
  for (int i = 0; i < params.Count() && i < 3; ++i) params.Items(i)->SetDataType(types[i]);
  query = std::move(created);
}

void ReadDatabaseParameters(TGDSConnection& connection) {
  const AnsiString charset = connection.ConnectionCharset();
  const bool hasCharset = !charset.empty();
  TCRTransaction* transaction = connection.GetInternalTransaction();
  std::unique_ptr<TCRRecordSet> recordSet = connection.CreateRecordSet();
  recordSet->SetTransaction(transaction);
  const bool started = !transaction->GetInTransaction();
  if (started) transaction->StartTransaction();
  ScopeExit finish([&] {
    recordSet.reset();
    if (started && transaction->GetInTransaction()) transaction->Commit();
  });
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
  ScopeExit freeRecBuf([&] { recordSet->FreeRecBuf(recBuf); });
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
    // The server's character-set table: ids 0..255, 1..4 bytes a character.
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
  SetUpTimeZones(connection);
}

}  // namespace

void GDSLoadTimeZones(TGDSConnection& connection, TStringList& list) {
  if (!connection.GetConnected()) return;
  TStartedHere scope(connection.GetInternalTransaction());
  std::unique_ptr<TCRRecordSet> recordSet = connection.CreateRecordSet();
  recordSet->SetTransaction(scope.transaction);
  recordSet->SetSQL(kTimeZoneListSQL);
  SetInternalQueryProps(*recordSet);
  recordSet->SetProp(prFetchAll, true);
  recordSet->Open();
  ForEachRow(*recordSet, [&](auto value) {
    const Variant id = value(0);
    const Variant name = value(1);
    if (id.IsNull() || id.IsEmpty() || name.IsNull() || name.IsEmpty()) return;
    list.Add(Trim(id.AsString()) + "=" + Trim(name.AsString()));
  });
  recordSet.reset();
  scope.Commit();
  list.Sort();
}

int32_t GDSLookupTimeZone(TGDSConnection& connection, const AnsiString& zoneName, TDateTime moment) {
  std::unique_ptr<TCRRecordSet>& query = connection.TimeZoneQuery();
  if (!connection.GetConnected() || !query) return 0;
  TStartedHere scope(connection.GetInternalTransaction());
  query->Close();
  TParamDescs& params = query->GetCommand()->Params();
  params.Items(0)->SetValue(Variant(zoneName));
  params.Items(1)->SetValue(Variant::FromDate(moment));
  params.Items(2)->SetValue(Variant::FromDate(moment));
  query->SetProp(prFetchAll, true);
  query->Open();
  int32_t offset = 0;
  ForEachRow(*query, [&](auto value) {
    const Variant effective = value(4);
    if (!effective.IsNull() && !effective.IsEmpty()) offset = effective.AsInteger();
  });
  scope.Commit();
  return offset;
}

namespace {

void InitIBCClassesConnectionCharset() { GDSClasses.ReadDatabaseParameters = &ReadDatabaseParameters; }
void FinalizeIBCClassesConnectionCharset() {
  if (GDSClasses.ReadDatabaseParameters == &ReadDatabaseParameters) GDSClasses.ReadDatabaseParameters = nullptr;
}

}  // namespace

KESTRO_UNIT("IBCClassesConnectionCharset", uoIBCClassesConnectionCharset, InitIBCClassesConnectionCharset,
            FinalizeIBCClassesConnectionCharset);

}  // namespace kestro

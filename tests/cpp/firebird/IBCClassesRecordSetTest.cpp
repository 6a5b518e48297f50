// The Firebird record set: the mapping table and the XSQLVAR rewrites over crafted entries,
// the field list of a table of every Firebird 3 type, the block fetch (record addresses,
// blocks of 25, end of data, errors), values against isql-fb, null handling of the 16-bit
// indicators and blobs, the statement life and the properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/MemDataBlocks.h"
#include "datavalues/MemDataBlob.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCError.h"

namespace kestro {

// Reaches the cached server facts of a record set without a connection.
class TGDSRecordSetTestAccess {
 public:
  // Writes the cached facts directly, so GetSortOptions can be checked for server versions that no
  // test connects to.
  static void SetServer(TGDSRecordSet& rs, bool firebird, int32_t major) {
    rs.is_firebird_server_ = firebird;
    rs.server_major_version_ = major;
  }
  // Forwards to the record set's own lookup so that a test can call it with a hand-made field.
  static AnsiString ArrayTableName(const TGDSRecordSet& rs, const TIBCFieldDesc& field, const AnsiString& relName) {
    return rs.ArrayTableName(field, relName);
  }
  // The tables of the command's text, as the field builder finds them on old servers.
  static std::string ParseTables(const char* sql) {
    auto rs = NewRecordSet<TGDSRecordSet>();
    rs->SetSQL(sql);
    // Works on the text alone, so no connection is set.
    rs->ParseTablesFromSQL();
    std::string out;
    for (int i = 0; i < rs->TablesInfo()->Count(); ++i) {
      TCRTableInfo* t = rs->TablesInfo()->Items(i);
      // Tables are joined with semicolons, and an alias follows its table after a blank: T A;U B.
      out += (out.empty() ? "" : ";") + std::string(t->TableName());
      if (!t->TableAlias().empty()) out += " " + std::string(t->TableAlias());
    }
    return out;
  }
};

namespace {

using fbtest::EmbeddedTarget;
using fbtest::Isql;
using fbtest::NewTargetConnection;
using fbtest::TDbTarget;

// Turns the outcome of an action into text, so one comparison checks both that it threw and what
// it said. Comparing with "(no error)" asserts success. Exceptions not derived from Exception pass
// through and fail the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// ---- the mapping table ----------------------------------------------------------------------

TEST(IBCClassesRecordSetMappingTest, DefaultMappingRows) {
  // Each set of facts below changes one switch from the defaults, so a row shows the effect of
  // that switch alone.
  TGDSFieldMappingFacts plain;
  TGDSFieldMappingFacts bcd;
  bcd.EnableBCD = true;
  TGDSFieldMappingFacts fmt;
  fmt.EnableFMTBCD = true;
  TGDSFieldMappingFacts byPrecision;
  byPrecision.IntegerLengthByPrecision = true;
  TGDSFieldMappingFacts unicode;
  unicode.UseUnicode = true;
  TGDSFieldMappingFacts shortStrings;
  shortStrings.LongStrings = false;
  struct Case {
    const char* what;
    // A reference to one of the locals above, which must outlive the table.
    const TGDSFieldMappingFacts& facts;
    Word dbType;
    int32_t dbLength, dbScale, charLength;
    Word dataType, subDataType;
    int32_t length, scale;
  } cases[] = {
      {"INTEGER", plain, ibcInteger, 9, 0, 1, dtInt32, 0, 10, 0},
      {"INTEGER by precision", byPrecision, ibcInteger, 9, 0, 1, dtInt32, 0, 9, 0},
      {"SMALLINT", plain, ibcSmallint, 4, 0, 1, dtInt16, 0, 5, 0},
      {"BIGINT", plain, ibcBigint, 18, 0, 1, dtInt64, 0, 20, 0},
      {"NUMERIC(9,2)", plain, ibcNumeric, 9, 2, 1, dtFloat, 0, 10, 2},
      {"NUMERIC(9,2) EnableBCD", bcd, ibcNumeric, 9, 2, 1, dtBCD, 0, 10, 2},
      {"NUMERIC(9,2) EnableFMTBCD", fmt, ibcNumeric, 9, 2, 1, dtFMTBCD, 0, 10, 2},
      {"NUMERIC(18,6) EnableBCD: scale above 4", bcd, ibcNumeric, 18, 6, 1, dtFloat, 0, 20, 6},
      {"NUMERIC(4,0) by precision", byPrecision, ibcNumeric, 4, 0, 1, dtFloat, 0, 4, 0},
      {"DECIMAL(19,0) like INT128", plain, ibcDecimal, 19, 0, 1, dtFloat, 0, 8, 0},
      {"DECIMAL(19,0) FMTBCD", fmt, ibcDecimal, 19, 0, 1, dtFMTBCD, 0, 41, 0},
      {"FLOAT", plain, ibcFloat, 4, 0, 1, dtFloat, dtSingle, 0, 0},
      {"DOUBLE", plain, ibcDouble, 8, 0, 1, dtFloat, dtFloat, 0, 0},
      {"BOOLEAN", plain, ibcBoolean, 1, 0, 1, dtBoolean, 0, 0, 0},
      {"VARCHAR(20)", plain, ibcVarchar, 20, 0, 1, dtString, 0, 20, 0},
      {"VARCHAR(10) UTF8 Unicode", unicode, ibcVarchar, 40, 0, 4, dtWideString, 0, 10, 0},
      {"VARCHAR(300) short strings", shortStrings, ibcVarchar, 300, 0, 1, dtMemo, dtString, 300, 0},
      {"VARBINARY", plain, ibcVarbinary, 8, 0, 1, dtVarBytes, 0, 8, 0},
      {"BLOB", plain, ibcBlob, 8, 0, 1, dtBlob, 0, 0, 0},
      {"TEXT", plain, ibcText, 8, 0, 1, dtBlob, 0, 0, 0},
      {"TIMESTAMP", plain, ibcTimestamp, 8, 0, 1, dtDateTime, 0, 0, 0},
      {"TIMESTAMP WITH TIME ZONE", plain, ibcTimestampTZ, 12, 0, 1, dtDateTime, dtTimeStampTZ, 0, 0},
      {"TIME WITH TIME ZONE", plain, ibcTimeTZ, 8, 0, 1, dtTime, dtTimeTZ, 0, 0},
  };
  // Integer and numeric lengths exceed the precision to make room for signs and points: 9 gives 10
  // and 18 gives 20, unless IntegerLengthByPrecision keeps the precision itself. EnableBCD covers
  // scales up to 4, so NUMERIC(18,6) falls back to dtFloat. Unicode text counts characters: 40
  // bytes at 4 per character give 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A static function of its arguments, so the whole table runs without a record set or a
    // connection.
    const TGDSFieldMapping m =
        TGDSRecordSet::GetFieldMapping(c.facts, c.dbType, c.dbLength, c.dbScale, false, 4, c.charLength, true);
    EXPECT_EQ(m.DataType, c.dataType);
    EXPECT_EQ(m.SubDataType, c.subDataType);
    EXPECT_EQ(m.Length, c.length);
    EXPECT_EQ(m.Scale, c.scale);
  }
  // An unknown type code is refused with an exception rather than mapped to a default type.
  EXPECT_EQ(MessageOf([&] { TGDSRecordSet::GetFieldMapping(plain, 499, 4, 0, false, 0, 1, true); }),
            "Data type is not supported");
  // A CHAR can also map to bytes instead of text, as the DB_KEY entry of EntryRewrites does.
  EXPECT_EQ(TGDSRecordSet::GetFieldMapping(plain, ibcChar, 8, 0, true, 1, 1, true).DataType, dtBytes);
}

// A crafted XSQLDA in the client's layout: one entry per (type, sub type, length, scale).
struct TCraftedEntry {
  int16_t sqlType;
  int16_t subType;
  uint16_t length;
  int16_t scale;
  // Serves as both the column name and the alias of the entry.
  const char* name;
};

// Runs the field builder over an XSQLDA filled by hand, so types the server may not offer can be
// tested without one. Build makes a field from one entry and may rewrite that entry in place; Var
// shows the entry afterwards. Because of the rewriting, a second Build of the same index starts
// from the changed entry.
class CraftedRecordSet {
 public:
  explicit CraftedRecordSet(const std::vector<TCraftedEntry>& entries) : sqlda_(nullptr, vtGDS) {
    recordSet_ = NewRecordSet<TGDSRecordSet>();
    sqlda_.AllocSQLDA(static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      TSQLVARAccessor* v = sqlda_.Vars(static_cast<int>(i));
      // The low bit of an XSQLVAR type marks a nullable column: SQL_LONG, 496, is stored as 497.
      v->SetSqlType(static_cast<int16_t>(entries[i].sqlType | 1));
      v->SetSqlSubType(entries[i].subType);
      v->SetSqlLen(entries[i].length);
      v->SetSqlScale(entries[i].scale);
      auto* entry = static_cast<uint8_t*>(v->Entry());
      const TXSQLVARLayout& l = XSQLVARLayout(vtGDS);
      // Names are stored as a 16-bit length and bytes without a closing zero. They are copied at
      // raw offsets with no check, so a name must fit the entry's name area or it overwrites what
      // follows.
      const int16_t n = static_cast<int16_t>(std::strlen(entries[i].name));
      std::memcpy(entry + l.sqlname_length, &n, 2);
      std::memcpy(entry + l.sqlname, entries[i].name, static_cast<size_t>(n));
      std::memcpy(entry + l.aliasname_length, &n, 2);
      std::memcpy(entry + l.aliasname, entries[i].name, static_cast<size_t>(n));
    }
  }
  // The index counts from 0, while BuildFieldDesc gets a field number that counts from 1. Without
  // long names the entry's own names are used.
  TIBCFieldDesc& Build(int index, const TGDSFieldMappingFacts& facts, const TGDSColumnNames* longNames = nullptr) {
    // The vector holds pointers, so the returned reference stays valid when later calls make the
    // vector grow.
    fields_.push_back(std::unique_ptr<TFieldDesc>(recordSet_->CreateFieldDesc()));
    auto& field = static_cast<TIBCFieldDesc&>(*fields_.back());
    recordSet_->BuildFieldDesc(field, *sqlda_.Vars(index), index + 1, facts, longNames);
    return field;
  }
  TSQLVARAccessor& Var(int index) { return *sqlda_.Vars(index); }
  TGDSRecordSet& RecordSet() { return *recordSet_; }

 private:
  std::unique_ptr<TGDSRecordSet> recordSet_;
  TSQLDA sqlda_;
  // Declared last and so destroyed first: the fields go before the SQLDA and the record set that
  // created them.
  std::vector<std::unique_ptr<TFieldDesc>> fields_;
};

TEST(IBCClassesRecordSetMappingTest, EntryRewrites) {
  // The newer types are given as plain numbers, so the table does not depend on the client header
  // having constants for them.
  CraftedRecordSet crafted({
      {SQL_LONG, 1, 4, -2, "N92"},
      {SQL_INT64, 1, 8, -2, "N182"},
      {SQL_FLOAT, 0, 4, 0, "F"},
      {32752, 1, 16, 0, "I128"},
      {32762, 0, 16, 0, "DF34"},
      {32754, 0, 12, 0, "TSTZ"},
      {SQL_TEXT, 1, 8, 0, "DB_KEY"},
      {SQL_TEXT, 0, 41, 0, "C41"},
  });
  TGDSFieldMappingFacts facts;
  // A scaled integer read as a float is fetched as SQL_DOUBLE. The conversion applies the scale,
  // so the entry's scale becomes 0 and its length 8, while the nullable bit must survive the
  // change of type.
  TIBCFieldDesc& n92 = crafted.Build(0, facts);
  EXPECT_EQ(n92.DataType(), dtFloat);
  EXPECT_EQ(crafted.Var(0).SqlType(), SQL_DOUBLE);
  EXPECT_TRUE(crafted.Var(0).IsNullable());
  EXPECT_EQ(crafted.Var(0).SqlScale(), 0);
  EXPECT_EQ(crafted.Var(0).SqlLen(), 8);
  // The field keeps the declared type although the entry was rewritten: NUMERIC with precision 9
  // and scale 2.
  EXPECT_EQ(n92.DBType, ibcNumeric);
  EXPECT_EQ(n92.DBLength, 9);
  EXPECT_EQ(n92.DBScale, 2);

  TGDSFieldMappingFacts bcd;
  bcd.EnableBCD = true;
  TIBCFieldDesc& n182 = crafted.Build(1, bcd);
  EXPECT_EQ(n182.DataType(), dtBCD);
  EXPECT_EQ(crafted.Var(1).SqlType(), SQL_INT64);
  // A BCD field is fetched as an integer with four decimals. A value of 12.34, which is 1234 at
  // scale -2, arrives as 123400 at scale -4.
  EXPECT_EQ(crafted.Var(1).SqlScale(), -4);

  TIBCFieldDesc& f = crafted.Build(2, facts);
  EXPECT_EQ(f.DataType(), dtFloat);
  EXPECT_EQ(crafted.Var(2).SqlType(), SQL_FLOAT);  // widened after the fetch
  // The entry receives 4 bytes, but the field reserves 8, enough for the double it is widened to.
  EXPECT_EQ(f.Size, 8);

  // Only through text on this client: INT128 as CHAR(41), DECFLOAT(34) as CHAR(1024).
  TGDSFieldMappingFacts strings;
  strings.AllFieldsAsStrings = true;
  // The switch goes into the record set as well as into the facts, and is turned off again below
  // so that the remaining entries map in the usual way.
  crafted.RecordSet().SetProp(prAllFieldsAsStrings, true);
  TIBCFieldDesc& i128 = crafted.Build(3, strings);
  EXPECT_EQ(i128.DataType(), dtExtString);
  EXPECT_EQ(crafted.Var(3).SqlType(), SQL_TEXT);
  EXPECT_EQ(crafted.Var(3).SqlLen(), 41);
  EXPECT_EQ(i128.Length, 41);
  TIBCFieldDesc& df = crafted.Build(4, strings);
  EXPECT_EQ(crafted.Var(4).SqlType(), SQL_TEXT);
  EXPECT_EQ(crafted.Var(4).SqlLen(), 1024);
  // The rewritten entry is a CHAR, so the field counts as fixed-length text.
  EXPECT_TRUE(df.Fixed);
  crafted.RecordSet().SetProp(prAllFieldsAsStrings, false);

  TIBCFieldDesc& tstz = crafted.Build(5, facts);
  EXPECT_EQ(tstz.DataType(), dtDateTime);
  EXPECT_EQ(tstz.SubDataType(), dtTimeStampTZ);
  // The full 12 bytes of the entry are kept, more than the 8 of a plain date and time value.
  EXPECT_EQ(tstz.Size, 12);

  TIBCFieldDesc& key = crafted.Build(6, facts);
  // The server calls this column DB_KEY, but it has to be selected as RDB$DB_KEY, so the field
  // gets the name that works in a statement.
  EXPECT_EQ(key.Name, "RDB$DB_KEY");
  EXPECT_EQ(key.DataType(), dtBytes);
  EXPECT_EQ(key.SubDataType(), DbKeySubType);
  EXPECT_TRUE(key.ReadOnly);
  // A key is assigned by the server, so the user must not be asked for it.
  EXPECT_FALSE(key.Required);

  TIBCFieldDesc& c41 = crafted.Build(7, facts);
  // With 41 characters this is past the size kept in the record, as the 40 of V40 in
  // FieldListOfEveryType already are. It therefore also asks for a fetch buffer.
  EXPECT_EQ(c41.DataType(), dtExtString);
  EXPECT_TRUE(c41.Fixed);
  EXPECT_TRUE(c41.NeedsFetchBuffer);
}

TEST(IBCClassesRecordSetMappingTest, LongNamesReplaceTheEntryNames) {
  CraftedRecordSet crafted({{SQL_LONG, 0, 4, 0, "SHORT"}, {SQL_LONG, 0, 4, 0, "SHORT2"}, {SQL_LONG, 0, 4, 0, "KEPT"}});
  const std::string longName(90, 'L');  // longer than any XSQLVAR name
  TGDSColumnNames names;
  names[mfSqlName] = longName;
  names[mfAliasName] = "ALIAS_" + longName;
  TGDSFieldMappingFacts facts;
  // Both names come from the long names, though the entry says SHORT in both places.
  TIBCFieldDesc& named = crafted.Build(0, facts, &names);
  EXPECT_EQ(named.ActualName, longName);
  EXPECT_EQ(named.Name, "ALIAS_" + longName);
  EXPECT_TRUE(named.ReadOnly);  // no relation name from either source
  EXPECT_EQ(named.TableInfo, nullptr);

  // A relation name of the object API gives the table.
  TGDSColumnNames withTable;
  // Here the relation name alone is given, so the column name and the alias still have to come
  // from the entry.
  withTable[mfRelName] = "ORDER_LINES_OF_A_VERY_LONG_TABLE_NAME_THAT_NO_XSQLVAR_HOLDS_" + longName;
  TIBCFieldDesc& fromTable = crafted.Build(1, facts, &withTable);
  EXPECT_EQ(fromTable.Name, "SHORT2");  // the entry's names where none was given
  EXPECT_FALSE(fromTable.ReadOnly);
  // The ASSERT protects the next check, which needs the table information.
  ASSERT_NE(fromTable.TableInfo, nullptr);
  EXPECT_EQ(GetFieldTableName(fromTable), *withTable[mfRelName]);

  // No long names (a client below object API level 4): the entry's own.
  TIBCFieldDesc& kept = crafted.Build(2, facts);
  EXPECT_EQ(kept.Name, "KEPT");
  EXPECT_EQ(kept.ActualName, "KEPT");
}

TEST(IBCClassesRecordSetMappingTest, ArrayTablesAreNamedByTheFieldsTable) {
  auto rs = NewRecordSet<TGDSRecordSet>();
  TCRTableInfo* quoted = rs->TablesInfo()->Add();
  quoted->SetTableName("\"Order Lines\"");
  TCRTableInfo* plain = rs->TablesInfo()->Add();
  plain->SetTableName("T");
  TIBCFieldDesc field(TGDSRecordSet::StaticClass());
  field.TableInfo = quoted;
  // The quotes belong to SQL text and not to the name itself, so they are removed while case and
  // blank stay.
  EXPECT_EQ(TGDSRecordSetTestAccess::ArrayTableName(*rs, field, "Order Lines"), "Order Lines");
  field.TableInfo = plain;
  EXPECT_EQ(TGDSRecordSetTestAccess::ArrayTableName(*rs, field, "T"), "T");
  // Without table information the relation name, trimmed.
  field.TableInfo = nullptr;
  EXPECT_EQ(TGDSRecordSetTestAccess::ArrayTableName(*rs, field, "  R  "), "R");
}

TEST(IBCClassesRecordSetMappingTest, ClassFunctionsAndSortOptions) {
  const TGDSRecordSetClass* cls = TGDSRecordSet::StaticClass();
  // Ten bytes of value take 13 in the record: a 2-byte length word, the value and one closing
  // byte.
  EXPECT_EQ(cls->GetFieldDataSize(dtVarBytes, 10), 13);
  EXPECT_EQ(cls->GetFieldDataSize(dtString, 10), 13);
  EXPECT_TRUE(cls->IsObjectDataType(dtArray));
  // A time stamp with a zone counts as complex, just as a blob does, while a plain integer does
  // not.
  EXPECT_TRUE(cls->IsComplexDataType(dtTimeStampTZ));
  EXPECT_TRUE(cls->IsComplexDataType(dtBlob));
  EXPECT_FALSE(cls->IsComplexDataType(dtInt32));
  EXPECT_EQ(cls->GetFieldDescClass(), TIBCFieldDesc::StaticClass());
  // The shared class table must lead to this same class object, or code that creates record sets
  // through it would get another kind.
  EXPECT_EQ(GDSClasses.RecordSetClass, cls);

  auto rs = NewRecordSet<TGDSRecordSet>();
  EXPECT_EQ(rs->FetchRows(), 25u);
  // Asked twice on purpose: a repeated call has to give the same object.
  EXPECT_EQ(rs->GetSelfReference(), rs.get());
  EXPECT_EQ(rs->GetSelfReference(), rs.get());
  TSortColumn ascending;
  ascending.DescendingOrder = false;
  TSortColumn descending;
  descending.DescendingOrder = true;
  struct Case {
    bool firebird;
    int32_t major;
    // The two directions are checked apart because Firebird 1 inverts the null order for ascending
    // columns and not for descending ones. Firebird 3 does not invert ascending ones, and a server
    // that is not Firebird does at version 6.
    bool ascending, inverted;
  } cases[] = {{true, 1, true, true}, {true, 1, false, false}, {true, 3, true, false}, {false, 6, true, true}};
  for (const Case& c : cases) {
    // The same record set is used again with other server facts, so the options must be worked out
    // from the current facts at the call.
    TGDSRecordSetTestAccess::SetServer(*rs, c.firebird, c.major);
    const TCompareOptions options = rs->GetSortOptions(c.ascending ? ascending : descending);
    EXPECT_EQ(HasCompareOption(options, coInvertNullOrder), c.inverted) << c.firebird << " " << c.major;
  }
  // The type is refused before the values are compared, so null pointers will do for them here.
  EXPECT_EQ(MessageOf([&] { rs->InternalCompareFieldValue(nullptr, 0, dtInt32, nullptr, 0, dtTimeStampTZ, false, false, 0); }),
            "Internal error in TGDSRecordSet.InternalCompareFieldValue.\r\nInvalid FieldType: 105");
}

TEST(IBCClassesRecordSetMappingTest, TablesFromTheSQLText) {
  // Plain names come out in upper case, while quoted ones keep their case and quotes. An alias is
  // found with or without AS. Tables inside a WITH definition or a subselect of the column list
  // are not listed, and a DELETE gives none.
  struct Case {
    const char* sql;
    const char* tables;
  } cases[] = {
      {"SELECT * FROM T", "T"},
      {"SELECT * FROM T A, U AS B WHERE A.X = B.X", "T A;U B"},
      {"SELECT * FROM t JOIN u ON u.id = t.id ORDER BY 1", "T;U"},
      {"WITH X AS (SELECT 1 A FROM R) SELECT * FROM X UNION SELECT * FROM \"Mixed\" M", "X;\"Mixed\" M"},
      {"SELECT (SELECT 1 FROM Q) FROM T", "T"},
      {"DELETE FROM T", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(TGDSRecordSetTestAccess::ParseTables(c.sql), c.tables);
  }
}

// ---- on the embedded engine -------------------------------------------------------------------

constexpr const char* kAllTypes =
    "CREATE TABLE ALLT (ID INTEGER NOT NULL, SI SMALLINT, BI BIGINT, N92 NUMERIC(9,2), N184 NUMERIC(18,4), "
    "V20 VARCHAR(20) CHARACTER SET ASCII, V40 VARCHAR(40) CHARACTER SET ASCII, "
    "C5 CHAR(5) CHARACTER SET ASCII, VU VARCHAR(10) CHARACTER SET UTF8, B BOOLEAN, F FLOAT, "
    "D DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, BL BLOB, BT BLOB SUB_TYPE TEXT, "
    "NN INTEGER NOT NULL)";

// Civil date of a TDateTime (days from 1899-12-30; before it the day is the integer part).
std::string DateText(double value) {
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, and 719468 leads from there back to
  // 0000-03-01. Truncating drops the time: -1.25 gives day -1, so z is 693898, which ends as
  // 1899-12-29.
  int64_t z = static_cast<int64_t>(std::trunc(value)) - 25569 + 719468;  // days from 0000-03-01
  // The calendar repeats after 400 years of 146097 days. Integer division rounds toward zero, so
  // negative days are shifted first to get the lower era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Years start in March here, which puts the leap day at the end. The terms take out the leap
  // days so that the division by 365 gives the year within the era: day 109510 gives 299.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March have lengths that follow a regular pattern of 153 days in five months. For
  // day 303 of the year mp is 9, which is December, and d becomes 29.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next civil year.
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buf;
}

// The time of day as isql-fb prints it (hh:mm:ss.ffff).
std::string TimeText(double value) {
  // The sign of a TDateTime belongs to the day, not to the time. For -1.25 the fraction is 0.25,
  // which is 06:00:00.0000 and not 18:00.
  const double fraction = std::fabs(value - std::trunc(value));
  // Counts ten-thousandths of a second, 864000000 to a day. Rounding is needed because a time such
  // as 13:45:30.1234 has no exact double, and cutting off could show one unit less.
  const auto units = static_cast<int64_t>(std::llround(fraction * 864000000.0));
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%04lld", static_cast<long long>(units / 36000000),
                static_cast<long long>(units / 600000 % 60), static_cast<long long>(units / 10000 % 60),
                static_cast<long long>(units % 10000));
  return buf;
}

// The shared table of every type on the embedded engine (Base FirebirdTest) or on the test
// server (Base FirebirdServerTest).
template <class Base>
class TRecordSetFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // A skip inside the base SetUp returns from that function alone, so it has to be checked here
    // before a database is created.
    if (this->IsSkipped()) return;
    // Decided at compile time: the branch not taken is not instantiated, so each base class needs
    // just its own function for creating a database.
    if constexpr (std::is_same_v<Base, fbtest::FirebirdServerTest>)
      target_ = fbtest::ServerTarget(this->CreateServerDb());
    else
      target_ = EmbeddedTarget(this->CreateEmbeddedDb());
    connection_ = NewTargetConnection(target_);
    connection_->Connect("");
    transaction_ = connection_->GetGDSTransaction();
    transaction_->StartTransaction();
    transaction_->ExecuteImmediate(kAllTypes);
    transaction_->ExecuteImmediate("CREATE TABLE NUMS (A INTEGER NOT NULL, S VARCHAR(8))");
    transaction_->ExecuteImmediate("CREATE TABLE DEPT (ID INTEGER, NAME VARCHAR(10))");
    // The tables have to be committed before the inserts below can use them.
    transaction_->Commit();
    transaction_->StartTransaction();
    // Row 1 fills every column. TS lies before 1899-12-30 to give a negative date value, and VU
    // holds three characters in seven bytes of UTF-8.
    transaction_->ExecuteImmediate(
        "INSERT INTO ALLT VALUES (1, -7, 9000000000, 1234567.89, -12.3456, 'twenty', 'forty', 'ab', "
        "'\xc3\xa4\xc3\xb6\xe2\x82\xac', TRUE, 1.5, 2.25, '2024-02-29', '13:45:30.1234', "
        "'1899-12-29 06:00:00', 'raw bytes', 'a text blob', 5)");
    // Row 2 leaves the columns not named here null. Its V20 is an empty string, which must stay
    // different from null.
    transaction_->ExecuteImmediate(
        "INSERT INTO ALLT (ID, V20, B, NN) VALUES (2, '', FALSE, 6)");
    // A thousand rows, numbered from 1, fill 40 blocks of 25 with none left over.
    transaction_->ExecuteImmediate(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1000) DO BEGIN "
        "INSERT INTO NUMS VALUES (:I, 'n' || :I); I = I + 1; END END");
    transaction_->ExecuteImmediate("INSERT INTO DEPT VALUES (1, 'one')");
    // Other connections can see the rows from here on, which ValuesEqualIsql needs when isql-fb
    // reads them.
    transaction_->Commit();
    transaction_->StartTransaction();
  }
  void TearDown() override {
    // The record set must be gone before its transaction is rolled back. The pointer is still null
    // when the test was skipped.
    rs_.reset();
    if (transaction_ != nullptr && transaction_->GetInTransaction()) transaction_->Rollback();
    connection_.reset();
    Base::TearDown();
  }

  // The bodies are members of the template so that the embedded and the server fixture can run the
  // same checks.
  void BlocksOf25();
  void ValuesEqualIsql();

  TGDSRecordSet& RecordSet(const std::string& sql, bool fetchAll = true) {
    // Frees the previous record set, so a reference or a record buffer from an earlier call must
    // no longer be in use.
    rs_ = NewRecordSet<TGDSRecordSet>();
    rs_->SetConnection(connection_.get());
    rs_->SetTransaction(transaction_);
    rs_->SetSQL(sql);
    // Strings past the inline size are kept outside the record, and long ones stay strings instead
    // of memos. Tests that want other settings change them before Open.
    rs_->SetProp(prStringsInRecord, false);
    rs_->SetProp(prKeepLongStrings, true);
    rs_->SetProp(prFetchAll, fetchAll);
    rs_->SetTrimFixedChar(true);
    return *rs_;
  }

  // The cast is unchecked. It relies on the record set creating its fields as TIBCFieldDesc.
  TIBCFieldDesc& Field(const char* name) { return static_cast<TIBCFieldDesc&>(*rs_->FieldByName(name)); }

  // The values of one row as variants, by field name.
  Variant Value(void* recBuf, const char* name) {
    Variant v;
    rs_->GetFieldAsVariant(rs_->FieldByName(name), recBuf, v);
    return v;
  }

  TDbTarget target_;
  fbtest::TGDSConnectionPtr connection_;
  TGDSTransaction* transaction_ = nullptr;
  std::unique_ptr<TGDSRecordSet> rs_;
};

using RecordSetLiveTest = TRecordSetFixture<fbtest::FirebirdTest>;
using RecordSetServerTest = TRecordSetFixture<fbtest::FirebirdServerTest>;

// Holds one record buffer for a scope. Declare it after the record set, and let it end before
// RecordSet is called again, since the destructor still uses data.
struct TRecBuf {
  TData& data;
  void* buf = nullptr;
  explicit TRecBuf(TData& d) : data(d) { data.AllocRecBuf(buf); }
  ~TRecBuf() { data.FreeRecBuf(buf); }
};

TEST_F(RecordSetLiveTest, FieldListOfEveryType) {
  TGDSRecordSet& rs = RecordSet("SELECT * FROM ALLT");
  rs.Prepare();
  struct Case {
    const char* name;
    Word dataType;
    // Counted in bytes for text: VU has 10 characters at up to 4 bytes, which gives 40. V20 stays
    // inline as dtString, while the 40 bytes of V40 make it dtExtString.
    int length;
    // Required follows NOT NULL, which ID and NN alone declare.
    bool fixed, required;
  } cases[] = {
      {"ID", dtInt32, 10, false, true},        {"SI", dtInt16, 5, false, false},
      {"BI", dtInt64, 20, false, false},       {"N92", dtFloat, 10, false, false},
      {"N184", dtFloat, 20, false, false},     {"V20", dtString, 20, false, false},
      {"V40", dtExtString, 40, false, false},  {"C5", dtString, 5, true, false},
      {"VU", dtExtString, 40, false, false},   {"B", dtBoolean, 0, false, false},
      {"F", dtFloat, 0, false, false},         {"D", dtFloat, 0, false, false},
      {"DT", dtDate, 0, false, false},         {"TM", dtTime, 0, false, false},
      {"TS", dtDateTime, 0, false, false},     {"BL", dtBlob, 0, false, false},
      {"BT", dtBlob, 0, false, false},         {"NN", dtInt32, 10, false, true},
  };
  // An ASSERT, because the loop looks the fields up by name and uses them at once.
  ASSERT_EQ(rs.Fields().Count(), static_cast<int>(std::size(cases)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIBCFieldDesc& f = Field(c.name);
    EXPECT_EQ(f.DataType(), c.dataType);
    EXPECT_EQ(f.Length, c.length);
    EXPECT_EQ(f.Fixed, c.fixed);
    EXPECT_EQ(f.Required, c.required);
    EXPECT_FALSE(f.ReadOnly);
    ASSERT_NE(f.TableInfo, nullptr);
    EXPECT_EQ(f.TableInfo->TableName(), "ALLT");
  }
  // Shows on a statement prepared by the server the same rewrite that EntryRewrites checks on a
  // crafted entry.
  TSQLVARAccessor& n92 = *rs.SQLDA()->Vars(Field("N92").ActualFieldNo);
  EXPECT_EQ(n92.SqlType(), SQL_DOUBLE);
  EXPECT_EQ(n92.SqlScale(), 0);
  EXPECT_EQ(n92.SqlLen(), 8);
  EXPECT_EQ(Field("BT").SQLSubType, 1);
  // The character set number and the most bytes one of its characters takes; both happen to be 4
  // for UTF8.
  EXPECT_EQ(Field("VU").CharsetID, 4);
  EXPECT_EQ(Field("VU").CharLength, 4);

  TGDSRecordSet& key = RecordSet("SELECT RDB$DB_KEY, 1 + 1 AS TWO FROM ALLT");
  key.Prepare();
  TIBCFieldDesc& k = Field("RDB$DB_KEY");
  EXPECT_EQ(k.DataType(), dtBytes);
  EXPECT_TRUE(k.ReadOnly);
  EXPECT_FALSE(k.Required);
  // An expression belongs to no table, so it cannot be written back and has no table information.
  EXPECT_TRUE(Field("TWO").ReadOnly);
  EXPECT_EQ(Field("TWO").TableInfo, nullptr);

  // Set on the connection, so it applies to the record set made next without a setting of its own.
  connection_->SetProp(prEnableBCD, true);
  TGDSRecordSet& bcd = RecordSet("SELECT N92, N184 FROM ALLT");
  bcd.Prepare();
  EXPECT_EQ(Field("N92").DataType(), dtBCD);
  EXPECT_EQ(bcd.SQLDA()->Vars(0)->SqlType(), SQL_INT64);
  EXPECT_EQ(bcd.SQLDA()->Vars(0)->SqlScale(), -4);
}

TEST_F(RecordSetLiveTest, UnicodeTextIsWide) {
  // The record set has to go before the connection it uses is closed. The character set and the
  // Unicode switch are then set before connecting again, since the character set is fixed when a
  // connection is made.
  rs_.reset();
  connection_->Disconnect();
  connection_->SetProp(prCharset, "UTF8");
  connection_->SetProp(prUseUnicode, true);
  connection_->Connect("");
  // Asked for again after the new connect, so the tests go on with the connection's current
  // transaction.
  transaction_ = connection_->GetGDSTransaction();
  transaction_->StartTransaction();
  TGDSRecordSet& rs = RecordSet("SELECT VU, V20 FROM ALLT ORDER BY ID");
  rs.Open();
  TIBCFieldDesc& vu = Field("VU");
  EXPECT_EQ(vu.DataType(), dtWideString);
  // The field counts 10 characters, while the XSQLVAR still counts 40 bytes for the same column.
  EXPECT_EQ(vu.Length, 10);
  EXPECT_EQ(rs.SQLDA()->Vars(0)->SqlLen(), 40);
  TRecBuf rec(rs);
  rs.GetNextRecord(rec.buf);
  EXPECT_EQ(Value(rec.buf, "VU").AsString(), "\xc3\xa4\xc3\xb6\xe2\x82\xac");
  EXPECT_EQ(Value(rec.buf, "V20").AsString(), "twenty");
}

// The client fills as many entries as the XSQLDA has room for and reports the number it needs.
// Sixty columns do not fit at first, so the area is enlarged and described once more; the last
// name shows that the second pass reached the end.
TEST_F(RecordSetLiveTest, ManyColumnsAreDescribedTwice) {
  std::string sql = "SELECT ";
  for (int i = 0; i < 60; ++i) sql += (i ? ", " : "") + std::to_string(i) + " AS C" + std::to_string(i);
  sql += " FROM RDB$DATABASE";
  KESTRO_COUNT_ENTRY(isc_dsql_describe) describes;
  TGDSRecordSet& rs = RecordSet(sql);
  rs.Prepare();
  EXPECT_EQ(describes.Calls(), 2);
  EXPECT_EQ(rs.Fields().Count(), 60);
  EXPECT_EQ(rs.Fields().Items(59)->Name, "C59");
}

TEST_F(RecordSetLiveTest, JoinAliasesGiveTableInfos) {
  // ALLT is joined to itself, so the table name cannot tell the two apart; the aliases must.
  TGDSRecordSet& rs = RecordSet("SELECT A.ID, B.ID AS ID2, D.NAME FROM ALLT A JOIN ALLT B ON B.ID = A.ID JOIN DEPT D ON D.ID = A.ID");
  rs.Prepare();
  ASSERT_EQ(rs.TablesInfo()->Count(), 3);
  EXPECT_EQ(rs.TablesInfo()->Items(0)->TableAlias(), "A");
  EXPECT_EQ(rs.TablesInfo()->Items(1)->TableAlias(), "B");
  EXPECT_EQ(rs.TablesInfo()->Items(2)->TableName(), "DEPT");
  // ID comes from A and ID2 from B. The two fields must point to different table entries although
  // both are columns of ALLT.
  EXPECT_NE(Field("ID").TableInfo, Field("ID2").TableInfo);
}

template <class Base>
void TRecordSetFixture<Base>::BlocksOf25() {
  KESTRO_COUNT_ENTRY(isc_dsql_fetch) fetches;
  // Without prFetchAll, Open reads no rows, so the single block below can be looked at on its own.
  TGDSRecordSet& rs = RecordSet("SELECT A, S FROM NUMS ORDER BY A", false);
  rs.Open();
  EXPECT_EQ(fetches.Calls(), 0);  // rows come with the first navigation
  ASSERT_TRUE(rs.Fetch(false));
  // One block: sqldata of the integer is the data cell of the record after the 25th.
  TFieldDesc* a = rs.FieldByName("A");
  PItemHeader first = rs.GetFirstItem();
  ASSERT_NE(first, nullptr);
  PBlockHeader block = ItemHeader::Block(first);
  // The distance from one record to the next in a block: the record and the item header before it.
  const intptr_t itemSize = rs.BlockManager().RecordSize + ItemHeader::HeaderSize;
  // The block header and the header of the first item take 64 bytes together, so the data of the
  // first record starts here.
  uint8_t* record0 = block + 64;
  EXPECT_EQ(ItemHeader::Data(first), record0);
  auto* sqldata = static_cast<uint8_t*>(rs.SQLDA()->Vars(0)->SqlData());
  // The address moves on by one item after a row has been fetched. After 25 rows it stands one
  // past the last record of the block, so the next fetch must set it to a new block first.
  EXPECT_EQ(sqldata, record0 + a->DataOffset + 25 * itemSize);
  auto* sqlind = reinterpret_cast<uint8_t*>(rs.SQLDA()->Vars(0)->SqlInd());
  // The null indicator is written straight into the record as well, so its address has to move in
  // step with the data.
  EXPECT_EQ(sqlind, record0 + rs.IndicatorOffset(*a) + 25 * itemSize);
  EXPECT_EQ(fetches.Calls(), 25);

  rs.FetchAll();
  EXPECT_EQ(rs.GetGDSCommand()->GetCursorState(), csFetched);
  // One call for each of the 1000 rows and one more that reports the end of the data.
  EXPECT_EQ(fetches.Calls(), 1001);
  // A set, so the 25 records of a block count it once.
  std::set<PBlockHeader> blocks;
  int count = 0;
  TRecBuf rec(rs);
  // FetchAll may leave the position elsewhere; this puts it before the first record.
  rs.SetToBegin();
  for (;;) {
    rs.GetNextRecord(rec.buf);
    // The end is known after an attempt to read, so it is tested before the buffer is used.
    if (rs.GetEOF()) break;
    PItemHeader item = rs.GetCurrentItem();
    PBlockHeader b = ItemHeader::Block(item);
    blocks.insert(b);
    // The item's place in its block, from 0: the distance behind the block header divided by the
    // item size.
    const intptr_t index = (item - b - BlockHeader::HeaderSize) / itemSize;
    EXPECT_EQ(ItemHeader::Data(item), b + 64 + index * itemSize);
    ++count;
    ASSERT_FALSE(rs.GetNull(a, rec.buf));
    int32_t value = 0;
    // Read from the raw record, not through a field method, to show that the fetch put the integer
    // there itself.
    std::memcpy(&value, static_cast<uint8_t*>(rec.buf) + a->DataOffset, 4);
    // NUMS holds 1 to 1000 and the query sorts by A, so the value equals the running count.
    EXPECT_EQ(value, count);
  }
  EXPECT_EQ(count, 1000);
  // 1000 records in blocks of 25.
  EXPECT_EQ(blocks.size(), 40u);
}

TEST_F(RecordSetLiveTest, BlocksOf25StraightIntoTheRecords) { BlocksOf25(); }
TEST_F(RecordSetServerTest, BlocksOf25StraightIntoTheRecords) { BlocksOf25(); }

TEST_F(RecordSetLiveTest, EmptyResultAndFetchRows) {
  KESTRO_COUNT_ENTRY(isc_dsql_fetch) fetches;
  TGDSRecordSet& rs = RecordSet("SELECT A FROM NUMS WHERE A < 0", false);
  rs.Open();
  EXPECT_FALSE(rs.Fetch(false));
  // The one call reports the end of the data, and the cursor then counts as fetched, so no other
  // call is needed.
  EXPECT_EQ(fetches.Calls(), 1);
  EXPECT_EQ(rs.GetGDSCommand()->GetCursorState(), csFetched);
  EXPECT_EQ(rs.RecordCount(), 0);
  // The value is refused when it is set, before it could size a block of no rows.
  EXPECT_EQ(MessageOf([&] { rs.SetProp(prFetchRows, 0); }), "FetchRows must be between 1 and 65535");
}

template <class Base>
void TRecordSetFixture<Base>::ValuesEqualIsql() {
  TGDSRecordSet& rs = RecordSet("SELECT * FROM ALLT ORDER BY ID");
  rs.Open();
  TRecBuf rec(rs);
  rs.GetNextRecord(rec.buf);
  const uint8_t* r = static_cast<uint8_t*>(rec.buf);
  // Reads the 8 bytes of a column as a double straight from the record, which is how dates, times
  // and floats are kept there.
  auto stored = [&](const char* name) {
    double v = 0;
    std::memcpy(&v, r + rs.FieldByName(name)->DataOffset, 8);
    return v;
  };
  // Column name to the text isql-fb is expected to print. C5, B, F and D are compared with
  // literals instead.
  std::map<std::string, std::string> mine;
  char buf[64];
  mine["ID"] = std::to_string(Value(rec.buf, "ID").AsInteger());
  mine["SI"] = std::to_string(Value(rec.buf, "SI").AsInteger());
  mine["BI"] = std::to_string(Value(rec.buf, "BI").AsInt64());
  // Printed with the declared scale, since a double does not keep the number of decimals that
  // isql-fb shows.
  std::snprintf(buf, sizeof buf, "%.2f", Value(rec.buf, "N92").AsDouble());
  mine["N92"] = buf;
  std::snprintf(buf, sizeof buf, "%.4f", Value(rec.buf, "N184").AsDouble());
  mine["N184"] = buf;
  mine["V20"] = Value(rec.buf, "V20").AsString();
  mine["V40"] = Value(rec.buf, "V40").AsString();
  mine["VU"] = Value(rec.buf, "VU").AsString();
  mine["DT"] = DateText(stored("DT"));
  mine["TM"] = TimeText(stored("TM"));
  mine["TS"] = DateText(stored("TS")) + " " + TimeText(stored("TS"));
  // Day -1 is 1899-12-29 and a quarter of a day is 06:00; the two parts are added without regard
  // to the sign of the time.
  EXPECT_EQ(stored("TS"), -1.25);
  EXPECT_EQ(Value(rec.buf, "C5").AsString(), "ab");  // trimmed
  EXPECT_TRUE(Value(rec.buf, "B").AsBoolean());
  EXPECT_EQ(Value(rec.buf, "F").AsDouble(), 1.5);
  EXPECT_EQ(Value(rec.buf, "D").AsDouble(), 2.25);
  // Blobs through TIBCBlob: their bytes; the text blob as isql-fb shows its content.
  TBlob* bl = rs.GetBlob(rs.FieldByName("BL"), rec.buf);
  ASSERT_NE(dynamic_cast<TIBCBlob*>(bl), nullptr);
  EXPECT_EQ(bl->AsString(), "raw bytes");
  EXPECT_EQ(Value(rec.buf, "BL").AsString(), "raw bytes");
  const std::string textBlob = rs.GetBlob(rs.FieldByName("BT"), rec.buf)->AsString();
  EXPECT_EQ(textBlob, "a text blob");

  // Raw record forms: FLOAT widened to a double, BOOLEAN a 16-bit 1, VARCHAR with its
  // length word and a trailing zero.
  EXPECT_EQ(stored("F"), 1.5);
  // Starts at 7 so that a 1 must have come from the record.
  uint16_t b = 7;
  std::memcpy(&b, r + rs.FieldByName("B")->DataOffset, 2);
  EXPECT_EQ(b, 1);
  TFieldDesc* v20 = rs.FieldByName("V20");
  EXPECT_EQ(TData::GetValueLen(r, *v20), 6);
  // DataOffset points at the first character, so the closing zero follows the six letters of
  // twenty at offset 6.
  EXPECT_EQ(r[v20->DataOffset + 6], 0);
  // The declared length is 5, but trimming also shortens the stored length to that of ab.
  EXPECT_EQ(TData::GetValueLen(r, *rs.FieldByName("C5")), 2);

  rs.GetNextRecord(rec.buf);
  EXPECT_TRUE(rs.GetNull(rs.FieldByName("SI"), rec.buf));
  EXPECT_TRUE(rs.GetNull(rs.FieldByName("BL"), rec.buf));
  EXPECT_TRUE(rs.GetNull(rs.FieldByName("DT"), rec.buf));
  // An empty string is a value, so the field is not null although it has no characters.
  EXPECT_FALSE(rs.GetNull(rs.FieldByName("V20"), rec.buf));
  EXPECT_EQ(Value(rec.buf, "V20").AsString(), "");
  EXPECT_FALSE(Value(rec.buf, "B").AsBoolean());
  EXPECT_FALSE(rs.GetNull(rs.FieldByName("NN"), rec.buf));
  EXPECT_EQ(Value(rec.buf, "NN").AsInteger(), 6);

  // isql-fb reads the file once the engine of this process has let it go.
  rs.Close();
  transaction_->Commit();
  connection_->Disconnect();
  const std::string isql = Isql(target_, "select * from allt where id = 1;");
  for (const auto& [column, value] : mine) {
    // The line break before and the blank after keep a short name from matching inside a longer
    // one, such as D in DT.
    const size_t at = isql.find("\n" + column + " ");
    ASSERT_NE(at, std::string::npos) << column << "\n" << isql;
    // Skips the line break, the name and the padding: for N92 followed by blanks and 1234567.89 it
    // stops at the first digit. The value then runs to the end of the line.
    const size_t start = isql.find_first_not_of(' ', at + 1 + column.size());
    EXPECT_EQ(value, isql.substr(start, isql.find('\n', start) - start)) << column;
  }
  // isql-fb prints the content of a text blob on a line of its own, so it is searched for there
  // and not beside the column name.
  EXPECT_NE(isql.find("\n" + textBlob + "\n"), std::string::npos) << isql;
}

TEST_F(RecordSetLiveTest, ValuesEqualIsql) { ValuesEqualIsql(); }
TEST_F(RecordSetServerTest, ValuesEqualIsql) { ValuesEqualIsql(); }

TEST_F(RecordSetLiveTest, NullsAndBlobObjects) {
  TGDSRecordSet& rs = RecordSet("SELECT ID, BT FROM ALLT ORDER BY ID");
  rs.Open();
  TRecBuf rec(rs);
  rs.GetNextRecord(rec.buf);
  TFieldDesc* bt = rs.FieldByName("BT");
  TFieldDesc* id = rs.FieldByName("ID");
  // Starts at 5 so that the 0 expected next must have been read from the record.
  int16_t indicator = 5;
  std::memcpy(&indicator, static_cast<uint8_t*>(rec.buf) + rs.IndicatorOffset(*id), 2);
  EXPECT_EQ(indicator, 0);
  rs.SetNull(id, rec.buf, true);
  std::memcpy(&indicator, static_cast<uint8_t*>(rec.buf) + rs.IndicatorOffset(*id), 2);
  // The indicator is 16 bits wide, with -1 for null and 0 for a value, so two bytes are read.
  EXPECT_EQ(indicator, -1);
  EXPECT_TRUE(rs.GetNull(id, rec.buf));

  // Clearing a null mark that is not set must leave the blob's content alone, while setting it
  // empties the blob below.
  rs.SetNull(bt, rec.buf, false);
  EXPECT_EQ(rs.GetBlob(bt, rec.buf)->AsString(), "a text blob");
  rs.SetNull(bt, rec.buf, true);
  EXPECT_EQ(rs.GetBlob(bt, rec.buf)->GetSize(), 0);
  EXPECT_TRUE(rs.GetNull(bt, rec.buf));
}

TEST_F(RecordSetLiveTest, ShortStringsAsMemo) {
  transaction_->ExecuteImmediate("CREATE TABLE LONGV (V VARCHAR(300) CHARACTER SET ASCII)");
  transaction_->Commit();
  // The table must be committed before the inserts, but the rows need no commit, as the query runs
  // in the same transaction.
  transaction_->StartTransaction();
  transaction_->ExecuteImmediate("INSERT INTO LONGV VALUES ('')");
  transaction_->ExecuteImmediate("INSERT INTO LONGV VALUES ('long text')");
  TGDSRecordSet& rs = RecordSet("SELECT V FROM LONGV");
  // Overrides what RecordSet has set. It must come before Open, which decides whether V becomes a
  // string or a memo.
  rs.SetProp(prKeepLongStrings, false);
  rs.Open();
  TFieldDesc* v = rs.FieldByName("V");
  EXPECT_EQ(v->DataType(), dtMemo);
  TRecBuf rec(rs);
  rs.GetNextRecord(rec.buf);
  // An empty string is kept as a blob without pieces instead of one piece of no bytes.
  EXPECT_EQ(rs.GetBlob(v, rec.buf)->GetBlobData()->PieceCount(), 0);
  rs.GetNextRecord(rec.buf);
  EXPECT_EQ(rs.GetBlob(v, rec.buf)->AsString(), "long text");
  Variant value;
  rs.GetFieldAsVariant(v, rec.buf, value);
  EXPECT_EQ(value.AsString(), "long text");
}

// A long CHAR read as a memo loses its blank pad when TrimFixedChar is set, and nothing else:
// a zero byte at the end of the value is data.
TEST_F(RecordSetLiveTest, LongFixedCharAsMemoLosesOnlyItsPad) {
  transaction_->ExecuteImmediate("CREATE TABLE LONGC (ID INTEGER, C CHAR(300) CHARACTER SET ASCII)");
  transaction_->Commit();
  transaction_->StartTransaction();
  transaction_->ExecuteImmediate("INSERT INTO LONGC VALUES (1, 'ab')");
  // The zero byte comes before the blank pad the server adds, so trimming has to stop at it.
  transaction_->ExecuteImmediate("INSERT INTO LONGC VALUES (2, 'ab' || ascii_char(0))");
  transaction_->ExecuteImmediate("INSERT INTO LONGC VALUES (3, ascii_char(0))");
  for (const bool trim : {true, false}) {
    SCOPED_TRACE(trim ? "trimmed" : "kept whole");
    TGDSRecordSet& rs = RecordSet("SELECT C FROM LONGC ORDER BY ID");
    rs.SetProp(prKeepLongStrings, false);
    rs.SetTrimFixedChar(trim);
    rs.Open();
    TFieldDesc* c = rs.FieldByName("C");
    ASSERT_EQ(c->DataType(), dtMemo);
    TRecBuf rec(rs);
    // The length is given for the second value because a constructor from the literal alone would
    // stop at the zero byte.
    for (const std::string& value : {std::string("ab"), std::string("ab\0", 3), std::string(1, '\0')}) {
      rs.GetNextRecord(rec.buf);
      const std::string read = rs.GetBlob(c, rec.buf)->AsString();
      // Without trimming the full 300 characters come back: ab is followed by 298 blanks, and the
      // single zero byte by 299.
      EXPECT_EQ(read, trim ? value : value + std::string(300 - value.size(), ' '));
    }
  }
}

TEST_F(RecordSetLiveTest, ErrorsOfTheStatement) {
  bool sawFalse = false;
  // Receives the hook call and notes a false result in the test's variable through the pointer.
  struct THook {
    bool* flag;
    void Call(bool success) {
      if (!success) *flag = true;
    }
  } hook{&sawFalse};
  TGDSRecordSet& insert = RecordSet("INSERT INTO DEPT VALUES (2, 'two')");
  // The record set now refers to a local object. The next call of RecordSet destroys it, so the
  // hook is not used after this test has ended.
  insert.AfterExecuteHook = MethodOf<&THook::Call>(&hook);
  // An INSERT executes but gives no rows, so Open must fail; the hook must also hear of it.
  EXPECT_EQ(MessageOf([&] { insert.Open(); }), "SQL statement doesn't return rows");
  EXPECT_TRUE(sawFalse);

  // The row with A = 30 divides by zero. Open fetches all rows here, so the error comes out of
  // Open and must leave the record set inactive.
  TGDSRecordSet& division = RecordSet("SELECT 1 / (A - 30) FROM NUMS ORDER BY A");
  try {
    division.Open();
    ADD_FAILURE() << "no error";
  } catch (const EIBCError& e) {
    EXPECT_NE(std::string(e.Message()).find("divide"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(division.Active());

  TGDSRecordSet& partial = RecordSet("SELECT 1 / (A - 30) FROM NUMS ORDER BY A", false);
  partial.Open();
  EXPECT_TRUE(partial.Fetch(false));  // rows 1 to 25
  // The second block meets the bad row after rows 26 to 29. These are not added, so the count
  // stays at the 25 of the first block.
  EXPECT_THROW(partial.Fetch(false), EIBCError);
  // After the error the cursor counts as fetched, so nothing more is read from it, and Close must
  // still succeed.
  EXPECT_EQ(partial.GetGDSCommand()->GetCursorState(), csFetched);
  EXPECT_EQ(partial.RecordCount(), 25);
  EXPECT_NO_THROW(partial.Close());
}

TEST_F(RecordSetLiveTest, CloseKeepsThePreparedStatementAndReopen) {
  // Counts from before Prepare, so the one call found after Close is the only use of it up to
  // then.
  KESTRO_COUNT_ENTRY(isc_dsql_free_statement) frees;
  TGDSRecordSet& rs = RecordSet("SELECT A FROM NUMS WHERE A <= 3 ORDER BY A");
  rs.Prepare();
  rs.Open();
  EXPECT_EQ(rs.RecordCount(), 3);
  rs.Close();
  EXPECT_EQ(frees.Calls(), 1);  // DSQL_close
  EXPECT_TRUE(rs.Prepared());
  // The handle is still there, so the second Open can execute the statement without preparing it
  // again.
  EXPECT_NE(rs.GetGDSCommand()->GetStatementHandle(), 0u);
  rs.Open();
  EXPECT_EQ(rs.RecordCount(), 3);
  // Closes and opens in one step; the count stays at 3, so no old rows remain beside the new ones.
  rs.Reopen();
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.GetGDSCommand()->GetCursorState(), csFetched);

}

// A hard commit closes every server cursor of its transaction: a record set opened before
// it is closed without a second DSQL_close, also when a new transaction is active by then;
// one opened in the new transaction closes its cursor as usual.
TEST_F(RecordSetLiveTest, CursorsClosedByACommitAreNotClosedAgain) {
  // Makes record sets outside the fixture because several must be open at once, while RecordSet
  // keeps a single one. They are locals, so they are gone before TearDown ends the transaction.
  auto open = [&](const char* sql) {
    auto rs = NewRecordSet<TGDSRecordSet>();
    rs->SetConnection(connection_.get());
    rs->SetTransaction(transaction_);
    rs->SetSQL(sql);
    rs->SetProp(prFetchAll, true);
    rs->Prepare();  // the statements stay: every free counted below is a DSQL_close
    rs->Open();
    return rs;
  };
  auto before = open("SELECT A FROM NUMS WHERE A <= 3");
  auto other = open("SELECT A FROM NUMS WHERE A <= 5");
  transaction_->Commit();
  // A transaction is active again when the old record sets are closed. Asking whether one is
  // active would therefore not tell that their cursors are gone.
  transaction_->StartTransaction();
  auto after = open("SELECT A FROM NUMS WHERE A <= 2");
  // Starts after the commit and the opens, so it counts the closes below and nothing before them.
  KESTRO_COUNT_ENTRY(isc_dsql_free_statement) frees;
  EXPECT_EQ(MessageOf([&] { before->Close(); }), "(no error)");
  EXPECT_EQ(MessageOf([&] { other->Close(); }), "(no error)");
  EXPECT_EQ(frees.Calls(), 0);
  EXPECT_EQ(MessageOf([&] { after->Close(); }), "(no error)");
  EXPECT_EQ(frees.Calls(), 1);
  // Reopened in the new transaction, the first one closes its new cursor again.
  before->Open();
  EXPECT_EQ(before->RecordCount(), 3);
  before->Close();
  // One call more than before: the earlier commit must not leave a mark that would keep the new
  // cursor open.
  EXPECT_EQ(frees.Calls(), 2);
}

TEST_F(RecordSetLiveTest, PropertiesAndCursorName) {
  TGDSRecordSet& rs = RecordSet("SELECT A FROM NUMS");
  Variant v;
  ASSERT_TRUE(rs.GetProp(prCursorName, v));
  EXPECT_EQ(v.AsString(), rs.GetGDSCommand()->CursorName());
  // The cursor name can be read here but not set, and the attempt ends in the error of the base
  // class.
  EXPECT_EQ(MessageOf([&] { rs.SetProp(prCursorName, "X"); }),
            "Internal error in TCRRecordSet.SetProp.\r\nInvalid Prop: 1010");
  struct Case {
    int32_t prop;
    bool initial;
  } cases[] = {{prAllFieldsAsStrings, false}, {prUnprepareAfterFetch, false}, {1012, true},
               {prDeferBlobRead, false},      {prArrayElementFields, false},  {prDeferArrayRead, false},
               {prBooleanDomains, false},     {prDomainNames, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    ASSERT_TRUE(rs.GetProp(c.prop, v));
    EXPECT_EQ(v.AsBoolean(), c.initial);
    // Flips the value and reads it back, so a property that is accepted but not stored would be
    // noticed.
    rs.SetProp(c.prop, !c.initial);
    rs.GetProp(c.prop, v);
    EXPECT_EQ(v.AsBoolean(), !c.initial);
  }
  Variant rows;
  // The loop has turned this property from true to false on the record set, and the command must
  // show the same value.
  rs.GetGDSCommand()->GetProp(1012, rows);
  EXPECT_FALSE(rows.AsBoolean());
}

TEST_F(RecordSetLiveTest, DescribedProcedureCalls) {
  transaction_->ExecuteImmediate(
      "CREATE PROCEDURE P2 (A INTEGER, B VARCHAR(10)) RETURNS (R INTEGER) AS BEGIN R = A; SUSPEND; END");
  transaction_->ExecuteImmediate("CREATE PROCEDURE P0 AS DECLARE I INTEGER; BEGIN I = 1; END");
  transaction_->ExecuteImmediate("CREATE FUNCTION F2 (A INTEGER, B INTEGER) RETURNS INTEGER AS BEGIN RETURN A + B; END");
  transaction_->ExecuteImmediate("CREATE FUNCTION F0 RETURNS INTEGER AS BEGIN RETURN 7; END");
  // The routines must be committed before their parameters can be looked up for the calls.
  transaction_->Commit();
  transaction_->StartTransaction();
  struct Case {
    const char* name;
    // Chooses between EXECUTE PROCEDURE and a SELECT from the procedure. The functions are called
    // by a SELECT from RDB$DATABASE even when this is false.
    bool isQuery;
    const char* sql;
    const char* finalSql;
    // The expected input parameters in order, joined with commas.
    const char* params;
  } cases[] = {
      {"P2", false, "EXECUTE PROCEDURE P2(:A, :B)", "EXECUTE PROCEDURE P2(?, ?)", "A,B"},
      {"p2", true, "SELECT * FROM P2(:A, :B)", "SELECT * FROM P2(?, ?)", "A,B"},
      {"P0", false, "EXECUTE PROCEDURE P0", "EXECUTE PROCEDURE P0", ""},
      {"F2", false, "SELECT F2(:A, :B) FROM RDB$DATABASE", "SELECT F2(?, ?) FROM RDB$DATABASE", "A,B"},
      {"F0", false, "SELECT F0() FROM RDB$DATABASE", "SELECT F0() FROM RDB$DATABASE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGDSCommand command;
    command.SetConnection(connection_.get());
    command.SetTransaction(transaction_);
    // The name is given as p2 in one row and still finds P2, which then stands in the text. A
    // procedure without parameters has no parentheses, while a function keeps an empty pair.
    EXPECT_EQ(command.CreateProcCall(c.name, true, c.isQuery), c.sql);
    EXPECT_EQ(command.SQL(), c.sql);
    // The text sent to the server has a question mark in place of each named parameter, in the
    // same order.
    EXPECT_EQ(command.FinalSQL(), c.finalSql);
    std::string names;
    for (int i = 0; i < command.Params().Count(); ++i) {
      // Leaves out parameters that are not inputs, such as results, so that the list can be
      // compared with the call text.
      if (command.Params().Items(i)->GetParamType() != pdInput) continue;
      names += (names.empty() ? "" : ",") + std::string(command.Params().Items(i)->GetName());
    }
    EXPECT_EQ(names, c.params);
    EXPECT_EQ(command.SQLType(), qtUnknown);
    if (std::string(c.name) == "P2") {
      // The text of the call says nothing about types, so dtInt32 must come from the description
      // of the INTEGER parameter A.
      EXPECT_EQ(command.Params().Items(0)->GetDataType(), dtInt32);
    }
  }
}

}  // namespace
}  // namespace kestro

// The Firebird record set: the class functions, the field list built from the statement's
// output descriptor (names, table origins, the mapping to record data types and the XSQLVAR
// rewrites), the record layout overrides and the mapping-rule lookups.
#include <cstring>
#include <string>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "core/CRParser.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCBuffers.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCParser.h"
#include "platform/Exceptions.h"
#include "platform/Narrow.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// The OCTETS character set.
constexpr int32_t kCharsetOctets = 1;

// Integer precision P and float width F of the default mapping.
constexpr int32_t kIntegerPrecision = 10;
constexpr int32_t kFloatWidth = 16;

// The reply buffer of the relation-alias request.
constexpr int32_t kInfoReplySize = 1024;

// A range test: it holds only while the type codes from dtBlob to dtWideMemo are all blob or memo
// types with nothing else between them.
bool IsBlobType(Word t) { return t >= dtBlob && t <= dtWideMemo; }

// Rewrites the type of an entry, keeping its nullable bit.
void SetSqlTypeKeepNull(TSQLVARAccessor& entry, int16_t sqlType) {
  // A type code below 32767 with its low bit set: still an int16_t.
  entry.SetSqlType(static_cast<int16_t>(sqlType | (entry.IsNullable() ? 1 : 0)));
}

// The integer rows of the default mapping: data type and length by database type.
void IntegerMapping(const TGDSFieldMappingFacts& facts, Word dbType, int32_t dbLength, TGDSFieldMapping& m) {
  // For DECIMAL and NUMERIC dbLength is the precision in digits, not bytes. NUMERIC(4) maps as a
  // smallint, NUMERIC(9) as an integer and NUMERIC(12) as a bigint; 19 digits and more never get
  // here, because GetFieldMapping handles them first.
  Word kind = dbType;
  if (dbType == ibcDecimal || dbType == ibcNumeric) kind = dbLength <= 4 ? ibcSmallint : dbLength <= 9 ? ibcInteger : ibcBigint;
  switch (kind) {
    case ibcSmallint:
      m.DataType = dtInt16;
      // The length is either the number of digits the type can always hold (4, 9 or 18) or the
      // wider default of 5, 10 or 20. GetFieldMapping compares this number with 14 when it decides
      // on dtBCD, so the choice affects more than the display width.
      m.Length = facts.IntegerLengthByPrecision ? 4 : kIntegerPrecision / 2;
      break;
    case ibcInteger:
      m.DataType = dtInt32;
      m.Length = facts.IntegerLengthByPrecision ? 9 : kIntegerPrecision;
      break;
    default:
      m.DataType = dtInt64;
      m.Length = facts.IntegerLengthByPrecision ? 18 : 2 * kIntegerPrecision;
      break;
  }
}

}  // namespace

// ---- class functions ------------------------------------------------------------------------

TFieldDescClass TGDSRecordSetClass::GetFieldDescClass() const { return TIBCFieldDesc::StaticClass(); }

// A dtVarBytes value takes three bytes more than its length, so a 10-byte column needs 13 bytes in
// the record. The other types keep the inherited size.
int32_t TGDSRecordSetClass::GetFieldDataSize(Word dataType, Word length) const {
  if (dataType == dtVarBytes) return static_cast<int32_t>(length) + 3;
  return TCRRecordSetClass::GetFieldDataSize(dataType, length);
}

bool TGDSRecordSetClass::IsObjectDataType(Word dataType) const { return dataType == dtArray; }

// Adds the time zone types to the inherited set. The range test relies on the codes from
// dtTimeTZEx to dtTimeStampTZ lying together.
bool TGDSRecordSetClass::IsComplexDataType(Word dataType) const {
  return TCRRecordSetClass::IsComplexDataType(dataType) || (dataType >= dtTimeTZEx && dataType <= dtTimeStampTZ);
}

// ---- the default mapping --------------------------------------------------------------------

TGDSFieldMapping TGDSRecordSet::GetFieldMapping(const TGDSFieldMappingFacts& facts, Word dbType, int32_t dbLength,
                                                int32_t dbScale, bool isDbKey, int32_t charsetID, int32_t charLength,
                                                bool hasTable) {
  // The steps build on each other: the type by database type, then the switch to strings, then
  // long strings to memos, then bytes to characters. The variable w carries the text width through
  // them and reaches m.Length only at the end, for string and byte types and for memos that stand
  // for long strings.
  TGDSFieldMapping m;
  m.Length = 0;
  m.Scale = dbScale;
  int32_t w = dbLength;
  // The limit is 19 because an INT64 surely holds only 18 decimal digits.
  const bool wideDecimal = (dbType == ibcDecimal || dbType == ibcNumeric) && dbLength >= 19;
  switch (dbType) {
    case ibcDecFloat16:
    case ibcDecFloat34:
    case ibcInt128:
      m.DataType = facts.EnableFMTBCD ? dtFMTBCD : dtFloat;
      m.Length = m.DataType == dtFMTBCD ? 41 : 8;
      break;
    case ibcBoolean:
      m.DataType = dtBoolean;
      w = 1;
      break;
    case ibcSmallint:
    case ibcInteger:
    case ibcBigint:
    case ibcDecimal:
    case ibcNumeric: {
      if (wideDecimal) {
        // Precision 19 and above (19 with scale 0 included) is held like INT128.
        m.DataType = facts.EnableFMTBCD ? dtFMTBCD : dtFloat;
        m.Length = m.DataType == dtFMTBCD ? 41 : 8;
        break;
      }
      // This sets the plain integer type and its length. The type stands for scale 0; the branch
      // below replaces it when the column has decimals, but still needs the length computed here.
      IntegerMapping(facts, dbType, dbLength, m);
      const bool decimal = dbType == ibcDecimal || dbType == ibcNumeric;
      // With IntegerLengthByPrecision a NUMERIC(9,0) also leaves the integer types, although it
      // has no decimals. A plain INTEGER with scale 0 keeps its integer type either way.
      if (dbScale != 0 || (facts.IntegerLengthByPrecision && decimal)) {
        // A dtBCD column is fetched with four decimals (see SetFetchForm), so a scale of 5 goes on
        // to the next choices. With IntegerLengthByPrecision a NUMERIC(9,2) has length 9 and fits,
        // while a NUMERIC(18,2) has length 18, over 14, and becomes dtFMTBCD or dtFloat.
        if (dbScale <= 4 && facts.EnableBCD && (!facts.IntegerLengthByPrecision || m.Length <= 14))
          m.DataType = dtBCD;
        else if (facts.CmdEnableFMTBCD || (facts.SQLDialect != 1 && facts.EnableFMTBCD))
          m.DataType = dtFMTBCD;
        else
          m.DataType = dtFloat;
      }
      // This width matters only when the column ends up as a string: an INTEGER of default length
      // 10 then gets 11 characters.
      w = m.Length + 1;
      break;
    }
    case ibcFloat:
      m.DataType = dtFloat;
      m.SubDataType = dtSingle;
      w = kFloatWidth + 1;
      break;
    case ibcDouble:
      m.DataType = dtFloat;
      m.SubDataType = dtFloat;
      w = kFloatWidth + 1;
      break;
    case ibcDate:
      m.DataType = dtDate;
      w = 11;
      break;
    case ibcTime:
      m.DataType = dtTime;
      w = 13;
      break;
    case ibcTimestamp:
      m.DataType = dtDateTime;
      w = 25;
      break;
    case ibcChar:
    case ibcVarchar:
      // A row key is raw bytes, not characters, so it must not go through a string type and its
      // character set conversion.
      m.DataType = isDbKey ? dtBytes : facts.UseUnicode ? dtWideString : dtString;
      break;
    case ibcBinary:
      m.DataType = dtBytes;
      break;
    case ibcVarbinary:
      m.DataType = isDbKey ? dtBytes : dtVarBytes;
      break;
    case ibcBlob:
      m.DataType = dtBlob;
      break;
    case ibcText:
      if (!facts.TextBlobsAsMemo) {
        m.DataType = dtBlob;
      } else if (!facts.UseUnicode) {
        m.DataType = dtMemo;
      } else if (charsetID == 3 || charsetID == 4 || charsetID == 0 ||
                 (facts.ClientVersion > GDSVersion(7) && facts.DBCharsetID == 59)) {
        // In Unicode mode a text blob is wide only for the character sets tested above; one in any
        // other character set falls through to dtMemo although UseUnicode is set.
        m.DataType = dtWideMemo;
      } else {
        m.DataType = dtMemo;
      }
      break;
    case ibcArray:
      m.DataType = dtArray;
      break;
    case ibcTimeTZ:
      // Without time zone objects the value is held as a plain time, and the sub type is what
      // still tells that the column has a zone. The other three zone types follow the same
      // pattern.
      m.DataType = facts.TimeZoneObjects ? dtTimeTZ : dtTime;
      m.SubDataType = dtTimeTZ;
      break;
    case ibcTimestampTZ:
      m.DataType = facts.TimeZoneObjects ? dtTimeStampTZ : dtDateTime;
      m.SubDataType = dtTimeStampTZ;
      break;
    case ibcTimeTZEx:
      m.DataType = facts.TimeZoneObjects ? dtTimeTZEx : dtTime;
      m.SubDataType = dtTimeTZEx;
      break;
    case ibcTimestampTZEx:
      m.DataType = facts.TimeZoneObjects ? dtTimeStampTZEx : dtDateTime;
      m.SubDataType = dtTimeStampTZEx;
      break;
    default:
      // An unmapped database type stops the building of the whole field list; CreateFieldDescs
      // then deletes the field it was working on.
      throw Exception(SDataTypeNotSupported);
  }
  if (IsBlobType(m.DataType)) m.Length = 0;
  // The native type moves to the sub type before it is overwritten. An INTEGER in Unicode mode
  // becomes dtWideString with sub type dtInt32. Blobs and arrays keep their own types.
  if (facts.AllFieldsAsStrings && !IsBlobType(m.DataType) && m.DataType != dtArray) {
    m.SubDataType = m.DataType;
    // Byte columns become narrow strings even in Unicode mode.
    m.DataType = (m.DataType == dtBytes || m.DataType == dtVarBytes || !facts.UseUnicode) ? dtString : dtWideString;
  }
  // The width is still in bytes here, since the division by charLength comes later. A VARCHAR(100)
  // with 4 bytes per character has w = 400 and becomes a memo, although it holds only 100
  // characters; a width of 255 stays a string.
  if (!facts.LongStrings && w >= 256) {
    if (m.DataType == dtString) {
      m.DataType = dtMemo;
      m.SubDataType = dtString;
    } else if (m.DataType == dtWideString) {
      m.DataType = dtWideMemo;
      m.SubDataType = dtWideString;
    }
  }
  // Wide strings are measured in characters, so the byte width is divided: 400 bytes at 4 bytes
  // per character give 100. The sub type is tested too, because a long wide string has just become
  // a dtWideMemo. The test of charLength keeps a zero from being used as divisor.
  if ((m.DataType == dtWideString || m.SubDataType == dtWideString || m.SubDataType == dtFixedWideChar) &&
      (hasTable || facts.IsFirebird) && charLength > 0)
    w /= charLength;
  switch (m.DataType) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      m.Length = w;
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      // Only a memo that replaced a long string has a width. A real blob column keeps length 0.
      if (m.SubDataType == dtString || m.SubDataType == dtWideString) m.Length = w;
      break;
    case dtFloat:
    case dtBCD:
    case dtFMTBCD:
      m.Scale = dbScale;
      break;
    default:
      break;
  }
  return m;
}

// Collected once per field list, so that every column of a statement is mapped under the same
// settings. Without a connection or a command the facts they supply keep their defaults.
TGDSFieldMappingFacts TGDSRecordSet::MappingFacts() {
  TGDSFieldMappingFacts f;
  TGDSConnection* c = gds_connection_;
  f.UseUnicode = GetUseUnicode();
  f.IsFirebird = GetIsFirebirdServer();
  f.SQLDialect = GetSQLDialect();
  if (c != nullptr) {
    f.ClientVersion = c->ClientVersionNumber();
    f.DBCharsetID = c->DBCharsetID();
    f.EnableBCD = c->EnableBCD();
    f.EnableFMTBCD = c->EnableFMTBCD();
    f.TextBlobsAsMemo = c->Flag1008();
    f.IntegerLengthByPrecision = c->Flag1023();
    f.TimeZoneObjects = c->Flag1047();
  }
  if (gds_command_ != nullptr) {
    // The command can switch dtBCD on but cannot switch off what the connection enables. Its
    // FMTBCD setting is kept apart, because GetFieldMapping accepts it for scaled columns in every
    // dialect and the connection's only outside dialect 1.
    f.EnableBCD = f.EnableBCD || gds_command_->EnableBCD();
    f.CmdEnableFMTBCD = gds_command_->EnableFMTBCD();
  }
  f.AllFieldsAsStrings = all_fields_as_strings_;
  f.LongStrings = KeepLongStrings();
  f.FlatBuffers = StringsInRecord();
  return f;
}

// ---- one field ------------------------------------------------------------------------------

void TGDSRecordSet::BuildFieldDesc(TIBCFieldDesc& field, TSQLVARAccessor& entry, int32_t fieldNumber,
                                   const TGDSFieldMappingFacts& facts, const TGDSColumnNames* longNames) {
  // The steps below depend on their order, since both field and entry are rewritten on the way:
  // names and table first, then the long text rewrite, the facts of the type, the mapping, and
  // last the form in which the value is fetched.
  field.Name = ColumnName(entry, longNames, mfAliasName);
  field.ActualName = ColumnName(entry, longNames, mfSqlName);
  const AnsiString relName = ColumnName(entry, longNames, mfRelName);
  // A column without a column name of its own is looked up under its alias name.
  const AnsiString lookupName = field.ActualName.empty() ? field.Name : field.ActualName;
  field.ActualFieldNo = fieldNumber - 1;
  // Without a relation the column is an expression, and there is nothing to write back to.
  field.ReadOnly = relName.empty();
  field.CharsetID = 0;
  // One byte per character is the neutral value: the division in GetFieldMapping and the
  // multiplication in SizeTextEntry leave the width of a column without a character set as it is.
  field.CharLength = 1;
  field.Length = 0;
  field.Scale = 0;
  // Zero means not set. ReadTextColumnFacts may put DbKeySubType here, and the sub type of the
  // mapping is then not allowed to replace it.
  field.SetSubDataType(0);

  const AnsiString tableName = FieldTableOrigin(field, entry, relName);
  // Has to run before the entry's type, length and scale are read: it may turn the entry into a
  // blob, and all the steps below must then see a blob.
  const int32_t longTextCharset = LongTextAsBlob(entry);
  const int16_t sqlType = entry.SqlType();
  const int16_t sqlSubType = entry.SqlSubType();
  field.DBType = TIBCConverterManager::GetDBType(static_cast<Word>(sqlType), sqlSubType);  // a type code, >= 0
  field.DBLength = entry.SqlLen();
  // The descriptor gives decimals as a negative scale; the field holds the plain count, so -2
  // becomes 2. The comparisons in GetFieldMapping, such as scale <= 4, rely on it.
  field.DBScale = entry.SqlScale() < 0 ? -entry.SqlScale() : entry.SqlScale();
  field.SQLSubType = sqlSubType;

  switch (sqlType) {
    case SQL_VARYING:
    case SQL_TEXT:
      ReadTextColumnFacts(field, lookupName);
      break;
    case SQL_LONG:
    case SQL_SHORT:
    case SQL_INT64:
    case SQL_INT128:
      ReadIntegerColumnPrecision(field, entry);
      break;
    case SQL_BLOB:
    case SQL_QUAD:
      // For a long text column the character set is already known from its descriptor. A true blob
      // may need a question to the server, which is asked only in Unicode mode and for a column
      // that comes from a table.
      if (longTextCharset >= 0) ReadLongTextCharset(field, longTextCharset, lookupName);
      else if (facts.UseUnicode && !tableName.empty()) LookupBlobCharset(field, relName);
      break;
    default:
      break;
  }

  TGDSFieldMapping m = MapFieldType(field, facts, longTextCharset);
  field.SetDataType(m.DataType);
  // Keeps DbKeySubType, which later steps still test.
  if (field.SubDataType() == 0) field.SetSubDataType(m.SubDataType);
  const int16_t precision = entry.SqlPrecision();
  // A precision in the entry wins over the length of the mapping, but only for field.Length: Size
  // is computed further down from m.Length.
  field.Length = precision != 0 ? ClampNarrow<Word>(precision) : ClampNarrow<Word>(m.Length);
  field.Scale = ClampNarrow<Word>(m.Scale);

  // When FetchAsServerText has rewritten the entry, its type and length are final, and
  // SizeTextEntry must not compute them again.
  if (!FetchAsServerText(field, entry, m, sqlType)) SizeTextEntry(field, entry, m);
  // Stands between Length and Size on purpose: it decides by field.Length, and the size must be
  // that of the type it leaves behind, in the record or outside it.
  MoveOutOfRecord(field, facts);
  // The test uses the type saved before the rewrites. A timestamp with a zone that is shown as
  // dtDateTime gets a slot of 12 bytes instead of the usual size of dtDateTime.
  if (field.DataType() == dtDateTime && (sqlType == SQL_TIMESTAMP_TZ_EX || sqlType == SQL_TIMESTAMP_TZ))
    field.Size = 12;
  else
    field.Size = RecordSetClass()->GetFieldDataSize(field.DataType(), ClampNarrow<Word>(m.Length));
  SetFetchForm(field, entry, facts, relName);

  // Read from the entry after its rewrites. A VARCHAR fetched as SQL_TEXT counts as fixed, and a
  // CHAR OCTETS column moved to dtExtVarBytes, now SQL_VARYING, does not.
  field.Fixed = entry.SqlType() == SQL_TEXT;
  // A value is demanded only for a NOT NULL column of a table; expressions and row keys are filled
  // by the server.
  field.Required = !entry.IsNullable() && !tableName.empty() && field.SubDataType() != DbKeySubType;
  // Only ever switched on here, so CreateFieldDescs clears it before the first field. A wide
  // string moved out of the record is dtExtWideString by now and does not count.
  has_wide_string_fields_ = has_wide_string_fields_ || field.DataType() == dtWideString;
}

// Returns the quoted table name, or an empty string for an expression, and links the field to its
// entry in the tables list.
AnsiString TGDSRecordSet::FieldTableOrigin(TIBCFieldDesc& field, const TSQLVARAccessor& entry,
                                           const AnsiString& relName) {
  field.TableInfo = nullptr;
  if (relName.empty()) return AnsiString();
  if (gds_command_ == nullptr) return relName;
  TSQLInfo* sqlInfo = gds_command_->GetSQLInfo();
  AnsiString tableName = sqlInfo->QuoteIfNeed(relName);
  // The alias keeps the two sides of a self join apart: in EMP A JOIN EMP B the columns get two
  // table entries, both named EMP. Without an alias the search goes by name only.
  const AnsiString alias = entry.RelationAlias.empty() ? AnsiString() : sqlInfo->QuoteIfNeed(entry.RelationAlias);
  TCRTablesInfo* tables = TablesInfo();
  if (tables != nullptr) {
    TCRTableInfo* info =
        !alias.empty() ? tables->FindByNameAndAlias(tableName, alias, true) : tables->FindByName(tableName);
    // The first column of a table adds the entry, and later columns of the same table find it.
    if (info == nullptr) {
      info = tables->Add();
      info->SetTableName(tableName);
      info->SetTableAlias(alias);
    }
    field.TableInfo = info;
  }
  return tableName;
}

// Returns the character set of a rewritten column, or -1 when the entry is left alone. Callers
// must test for >= 0, because 0 is a valid character set id.
int32_t TGDSRecordSet::LongTextAsBlob(TSQLVARAccessor& entry) {
  // XSQLVAR lengths are 16-bit and signed: the client library reads a text column described
  // longer than 32767 bytes as a negative length. Such a column is fetched as a blob of its
  // character set instead, which the server fills with the whole value.
  if ((entry.SqlType() != SQL_VARYING && entry.SqlType() != SQL_TEXT) || entry.SqlLen() <= kMaxSqlLen) return -1;
  // The low byte of a text column's sub type is the character set and the high byte the collation:
  // 772 is 3 * 256 + 4, so character set 4.
  const int32_t charset = entry.SqlSubType() & 255;
  SetSqlTypeKeepNull(entry, SQL_BLOB);
  // Blob sub type 1 is text and 0 is binary. For a text blob the scale carries the character set,
  // so DBScale of such a field is not a number of decimals.
  entry.SetSqlSubType(charset == kCharsetOctets ? 0 : 1);
  entry.SetSqlScale(static_cast<int16_t>(charset));  // a charset id: 0..255
  // The value fetched is now a blob id, which takes 8 bytes.
  entry.SetSqlLen(8);
  return charset;
}

void TGDSRecordSet::ReadTextColumnFacts(TIBCFieldDesc& field, const AnsiString& lookupName) {
  // Both spellings are brought to one name. The sub type set here then makes the mapping choose
  // dtBytes, keeps the key inside the record and keeps it from being a required field.
  if (field.ActualName == "DB_KEY" || field.ActualName == "RDB$DB_KEY") {
    field.Name = "RDB$DB_KEY";
    field.ActualName = "RDB$DB_KEY";
    field.SetSubDataType(DbKeySubType);
    field.ReadOnly = true;
  }
  field.CharsetID = field.SQLSubType & 255;
  if (gds_connection_ != nullptr)
    field.CharLength = gds_connection_->GetCharsetBytesPerChar(static_cast<uint8_t>(field.CharsetID), lookupName);
}

// The sub type of a rewritten entry is now that of a blob, 0 or 1, so the character set cannot be
// read from it and is passed in.
void TGDSRecordSet::ReadLongTextCharset(TIBCFieldDesc& field, int32_t charset, const AnsiString& lookupName) {
  field.CharsetID = charset;
  if (gds_connection_ != nullptr)
    field.CharLength = gds_connection_->GetCharsetBytesPerChar(static_cast<uint8_t>(field.CharsetID), lookupName);
}

// Turns DBLength from bytes into decimal digits, the unit that the mapping expects for integer and
// decimal columns: an INTEGER changes from 4 to 9.
void TGDSRecordSet::ReadIntegerColumnPrecision(TIBCFieldDesc& field, const TSQLVARAccessor& entry) {
  const int16_t sqlType = entry.SqlType();
  // A plain INT128, with sub type 0, keeps its byte length; sub types 1 and 2 mark NUMERIC and
  // DECIMAL.
  if (sqlType == SQL_INT128 && field.SQLSubType < 1) return;
  field.DBLength = entry.SqlPrecision();
  // Without a stated precision the type decides. The 18 of an INT64 stays just below the limit of
  // 19 for wide decimals, and the 41 of an INT128 lies above it.
  if (field.DBLength == 0)
    field.DBLength = sqlType == SQL_LONG ? 9 : sqlType == SQL_SHORT ? 4 : sqlType == SQL_INT64 ? 18 : 41;
}

TGDSFieldMapping TGDSRecordSet::MapFieldType(const TIBCFieldDesc& field, const TGDSFieldMappingFacts& facts,
                                             int32_t longTextCharset) {
  // A rule of the record set or the connection first, else the default table.
  TGDSFieldMapping m;
  const bool isDbKey = field.SubDataType() == DbKeySubType;
  if (!FindFetchConverterForField(field.Name, field.DBType, field.DBLength, field.DBScale, field.CharsetID, m)) {
    // Needs the character length and the table link already set in the field, so the character set
    // and FieldTableOrigin steps must come first.
    m = GetFieldMapping(facts, field.DBType, field.DBLength, field.DBScale, isDbKey, field.CharsetID,
                        field.CharLength, field.TableInfo != nullptr);
  }
  // OCTETS holds bytes rather than characters, so a long column of that character set stays a
  // binary blob.
  if (longTextCharset >= 0 && m.DataType == dtBlob && longTextCharset != kCharsetOctets) {
    // The column is text: it stays text whatever the mapping of text blobs says.
    m.DataType = facts.UseUnicode ? dtWideMemo : dtMemo;
  }
  return m;
}

// Returns true when it has turned the entry into fixed text. It applies to fields mapped to a
// string, by a rule or because all fields are strings, and only to the types listed below; the
// others are sized by SizeTextEntry.
bool TGDSRecordSet::FetchAsServerText(TIBCFieldDesc& field, TSQLVARAccessor& entry, TGDSFieldMapping& m,
                                      int16_t sqlType) {
  // Values the server turns into text.
  if (!all_fields_as_strings_ && field.DataType() != dtString && field.DataType() != dtWideString) return false;
  int32_t textLength = 0;
  switch (sqlType) {
    case SQL_TIMESTAMP_TZ_EX:
    case SQL_TIMESTAMP_TZ: textLength = 100; break;
    case SQL_TIME_TZ_EX:
    case SQL_TIME_TZ: textLength = 80; break;
    case SQL_INT128: textLength = 41; break;
    case SQL_DEC16:
    case SQL_DEC34: textLength = 1024; break;
    default: return false;
  }
  // The width has to agree in all four places: the field's two lengths, the mapping, from which
  // Size is computed, and the entry, which tells the client library how much to deliver. An INT128
  // gets 41 in each.
  field.DBLength = textLength;
  m.Length = textLength;
  field.Length = static_cast<Word>(textLength);  // one of the constants above
  SetSqlTypeKeepNull(entry, SQL_TEXT);
  entry.SetSqlLen(textLength);
  return true;
}

void TGDSRecordSet::SizeTextEntry(const TIBCFieldDesc& field, TSQLVARAccessor& entry, const TGDSFieldMapping& m) {
  // The range test takes in the string types only, so blobs, memos and arrays keep their entries
  // even when all fields are strings.
  if (all_fields_as_strings_ && m.DataType >= dtString && m.DataType <= dtFixedWideChar) {
    entry.SetSqlLen(m.Length);
    SetSqlTypeKeepNull(entry, SQL_TEXT);
  }
  // Turns characters back into the bytes of the descriptor, the reverse of the division in
  // GetFieldMapping: 100 characters at 4 bytes each ask for 400 bytes. Without it the longest
  // values would not fit.
  if (field.DataType() == dtWideString || field.SubDataType() == dtWideString ||
      field.SubDataType() == dtFixedWideChar)
    entry.SetSqlLen(m.Length * field.CharLength);
}

void TGDSRecordSet::MoveOutOfRecord(TIBCFieldDesc& field, const TGDSFieldMappingFacts& facts) {
  // There are two separate reasons to move a value out. Without flat buffers a length of 32 or
  // more is enough, so 31 stays in the record. A wide string of more than 32765 characters moves
  // out whatever the setting.
  if (!((!facts.FlatBuffers && field.Length >= 32) || (field.DataType() == dtWideString && field.Length + 2 > 32767)))
    return;
  switch (field.DataType()) {
    case dtString: field.SetDataType(dtExtString); break;
    case dtWideString: field.SetDataType(dtExtWideString); break;
    case dtBytes:
    case dtVarBytes:
      // A row key stays in the record at any length.
      if (field.SubDataType() != DbKeySubType) field.SetDataType(dtExtVarBytes);
      break;
    default: break;
  }
}

// Sets the type in which the client library delivers the value, so that it converts to the form
// the record holds. The nullable bit is kept by each change.
void TGDSRecordSet::SetFetchForm(TIBCFieldDesc& field, TSQLVARAccessor& entry, const TGDSFieldMappingFacts& facts,
                                 const AnsiString& relName) {
  switch (field.DataType()) {
    case dtFloat:
      // A FLOAT column is already in a floating form. The other types are delivered as doubles,
      // and the scale goes to 0 because a double carries its own fraction.
      if (entry.SqlType() != SQL_FLOAT) {
        SetSqlTypeKeepNull(entry, SQL_DOUBLE);
        entry.SetSqlScale(0);
        entry.SetSqlLen(8);
      }
      break;
    case dtBCD:
      // The value arrives as a 64-bit integer counting ten-thousandths: 12.34 comes as 123400,
      // whatever the scale of the column.
      SetSqlTypeKeepNull(entry, SQL_INT64);
      entry.SetSqlScale(-4);
      entry.SetSqlLen(8);
      break;
    case dtBoolean:
      // Older clients get the value as a 2-byte integer. With a Firebird server that means a
      // client before 3, with another server a client before 7.
      if (facts.ClientVersion < GDSVersion(7) && (!facts.IsFirebird || facts.ClientVersion < GDSVersion(3))) {
        SetSqlTypeKeepNull(entry, SQL_SHORT);
        entry.SetSqlLen(2);
      }
      break;
    case dtExtVarBytes:
      // The varying form brings the actual length along with the bytes, which a fixed column would
      // not.
      SetSqlTypeKeepNull(entry, SQL_VARYING);
      break;
    case dtArray:
      // The column's type (descriptor read now) is the field's object type; every value of
      // the column is bound to it, and the field keeps it alive as long as they need it.
      if (gds_connection_ != nullptr && !relName.empty()) {
        auto* type = new TIBCArrayType(gds_connection_, dynamic_cast<TGDSTransaction*>(GetTransaction()),
                                       ArrayTableName(field, relName), field.ActualName, true);
        field.SetObjectType(type);
        // Gives up the reference held since creation; the field's own reference is the one that
        // remains.
        type->Release();
      }
      break;
    default:
      break;
  }
}

void TGDSRecordSet::LookupBlobCharset(TIBCFieldDesc& field, const AnsiString& tableName) {
  TGDSConnection* c = gds_connection_;
  if (c == nullptr) return;
  const Currency version = c->ClientVersionNumber();
  // For these client versions the character set is settled without asking the server: 4 when the
  // connection uses 4, otherwise 3.
  if (version >= GDSVersion(2, 1) && version < GDSVersion(6)) {
    field.CharsetID = c->CharsetID() == 4 ? 4 : 3;
    field.CharLength = c->GetCharsetBytesPerChar(static_cast<uint8_t>(field.CharsetID), field.ActualName);
    return;
  }
  auto* transaction = dynamic_cast<TGDSTransaction*>(GetTransaction());
  // Without a transaction the lookup cannot run, and the field keeps the defaults of
  // BuildFieldDesc: character set 0, one byte per character.
  if (transaction == nullptr) return;
  TGDS* gds = GetGDS();
  // Held in a local because the texts must be freed with the same flag they were converted with.
  const bool utf8 = c->UseUnicode();
  const char* table = ToClientText(tableName.c_str(), utf8);
  const char* column = ToClientText(field.ActualName.c_str(), utf8);
  ISC_BLOB_DESC desc = {};
  ISC_STATUS result;
  {
    // Frees both texts also when the call throws.
    ScopeExit atExit([&] {
      FreeClientText(table, utf8);
      FreeClientText(column, utf8);
    });
    result = gds->Call([&] {
      return gds->isc_blob_lookup_desc(gds_command_->StatusVector(), c->DatabaseHandlePtr(),
                                       transaction->TransactionHandlePtr(), reinterpret_cast<const ISC_UCHAR*>(table),
                                       reinterpret_cast<const ISC_UCHAR*>(column), &desc, nullptr);
    });
  }
  // A column the server does not know by this name is no error, and the defaults stay. The code is
  // looked for both in the result and in the second element of the status vector, where the first
  // error code stands. Other errors are raised.
  if (result == 0) {
    field.CharsetID = desc.blob_desc_charset;
    field.CharLength = c->GetCharsetBytesPerChar(static_cast<uint8_t>(field.CharsetID), field.ActualName);
  } else if (gds_command_->StatusVector()[1] != isc_fldnotdef && result != isc_fldnotdef) {
    Check(result);
  }
}

// ---- the field list --------------------------------------------------------------------------

void TGDSRecordSet::DescribeFields() {
  TGDS* gds = GetGDS();
  // The two layouts have name buffers of different sizes, so the descriptor must match the client
  // library that fills it. An existing one is reused as long as its layout still fits.
  const TXSQLVARType layout = gds != nullptr && gds->ClientVersion.Version >= GDSVersion(7) ? vtGDS7 : vtGDS;
  if (sqlda_ == nullptr || sqlda_->VarType() != layout) {
    sqlda_ = std::make_unique<TSQLDA>(gds_connection_, layout);
    sqlda_->AllocSQLDA(0);
  }
  // Describing overwrites the entries, so nothing bound from their earlier state may be used
  // again.
  bound_ready_ = false;
  const auto dialect = static_cast<unsigned short>(gds_connection_->SQLDialect());  // 1..3
  auto describe = [&] {
    Check(gds->Call([&] {
      return gds->isc_dsql_describe(gds_command_->StatusVector(), gds_command_->StatementHandlePtr(), dialect,
                                    static_cast<XSQLDA*>(sqlda_->Buffer()));
    }));
  };
  describe();
  // Sqln is the number of entries there is room for, Sqld the number of columns found. With too
  // little room the first call reports only the count: for 5 columns and fewer entries, 5 are
  // allocated and the statement is described again.
  if (sqlda_->Sqln() < sqlda_->Sqld()) {
    sqlda_->AllocSQLDA(sqlda_->Sqld());
    describe();
  }
}

void TGDSRecordSet::ReadRelationAliases() {
  TGDS* gds = GetGDS();
  // Asks for two facts per output column, its sequence number and its relation alias; describe_end
  // closes the list for one column.
  const uint8_t request[5] = {isc_info_sql_select, isc_info_sql_describe_vars, isc_info_sql_sqlda_seq,
                              isc_info_sql_relation_alias, isc_info_sql_describe_end};
  std::vector<uint8_t> reply(kInfoReplySize);
  Check(gds->Call([&] {
    return gds->isc_dsql_sql_info(gds_command_->StatusVector(), gds_command_->StatementHandlePtr(), sizeof request,
                                  reinterpret_cast<const ISC_SCHAR*>(request), kInfoReplySize,
                                  reinterpret_cast<ISC_SCHAR*>(reply.data()));
  }));
  ParseRelationAliases(reply.data(), reply.size(), sqlda_->Sqln(), [&](int32_t index, std::string_view alias) {
    AnsiString text;
    if (!alias.empty()) ClientBufToString(text, alias.data(), static_cast<int32_t>(alias.size()), GetUseUnicode());
    sqlda_->Vars(index)->RelationAlias = text;
  });
}

// The reply is the select code, an item with the column count, and then for each column its
// number, its alias and an end code. It works on the bytes alone and hands each alias to the
// callback.
void TGDSRecordSet::ParseRelationAliases(const uint8_t* reply, size_t size, int32_t columns,
                                         const TTakeRelationAlias& take) {
  // A reply that does not begin as asked yields no aliases, and the tables are then told apart by
  // name only.
  if (size < 1 || reply[0] != isc_info_sql_select) return;
  TInfoReader reader(reply + 1, size - 1);
  TInfoItem item;
  if (!reader.Next(item) || item.Code != isc_info_sql_describe_vars || !item.Complete()) return;
  const int64_t count = item.Integer();
  int64_t taken = 0;
  // Stays -1 until a sequence number has been read, so an alias without a column before it is not
  // handed on.
  int64_t current = -1;
  while (taken < count) {
    // The end code stands alone, without length or data. It must be skipped before Next, which
    // would otherwise take the following bytes for its length.
    if (reader.SkipCode(isc_info_sql_describe_end)) continue;
    // Broken or cut off data ends the walk; the aliases handed on so far remain.
    if (!reader.Next(item) || !item.Complete()) break;
    if (item.Code == isc_info_sql_sqlda_seq) {
      // The server counts columns from 1, the descriptor entries from 0.
      current = item.Integer() - 1;
    } else if (item.Code == isc_info_sql_relation_alias) {
      // The range check protects the entry array from a number outside it. Such an alias is still
      // counted, so that the loop ends after the announced number of columns.
      if (current >= 0 && current < columns) take(static_cast<int32_t>(current), item.Bytes());
      ++taken;
    }
  }
}

void TGDSRecordSet::CreateFieldDescs() {
  KESTRO_ASSERT(gds_command_ != nullptr, "IBCClasses");
  const TCursorState savedState = gds_command_->GetCursorState();
  // An inactive command is prepared just to learn its columns and freed again by the guard below.
  // A command in another state gets that state back, also when an error leaves this method.
  if (savedState == csInactive) gds_command_->Prepare();
  ScopeExit restore([&] {
    if (savedState != csInactive) {
      gds_command_->SetCursorState(savedState);
    } else {
      // The guard may run while another exception is already on its way, so none may leave it.
      try {
        gds_command_->FreeStatement();
      } catch (...) {
        // The statement was prepared only for this look; the server frees it with the attachment.
      }
    }
  });
  gds_command_->CheckCursorOpened();

  const std::vector<TGDSColumnNames> longNames = ReadCommandLongNames();
  DescribeFields();
  const int32_t count = sqlda_->Sqld();
  // The descriptor may be reused and then still holds aliases of an earlier statement. All
  // allocated entries are cleared, not only those of the current columns.
  for (int32_t i = 0; i < sqlda_->Sqln(); ++i) sqlda_->Vars(i)->RelationAlias.clear();
  // The relation alias request needs a Firebird server of version 2 or later. For the others
  // ParseTablesFromSQL takes the tables from the statement text after the fields are built.
  const bool useInfo = GetIsFirebirdServer() && GetServerMajorVersion() > 1;
  if (useInfo && count > 0) ReadRelationAliases();

  TCRTablesInfo* tables = TablesInfo();
  if (tables != nullptr) {
    tables->BeginUpdate();
    // Names from the server are exact: quoted identifiers that differ only in case are different
    // tables.
    tables->SetCaseSensitive(true);
  }
  // Closes the update if building a field throws. The normal path dismisses it and calls EndUpdate
  // itself, so the call is made once.
  ScopeExit endUpdate([&] {
    if (tables != nullptr) tables->EndUpdate();
  });
  has_wide_string_fields_ = false;
  const TGDSFieldMappingFacts facts = MappingFacts();
  for (int32_t i = 0; i < count; ++i) {
    TFieldDesc* desc = CreateFieldDesc();
    auto* field = dynamic_cast<TIBCFieldDesc*>(desc);
    if (field == nullptr) {
      delete desc;
      RaiseAssertion("IBCClasses", __LINE__, "Field descriptor class");
    }
    {
      // Until it is added to the list the field belongs to this loop, which must delete it on an
      // error.
      ScopeFail onFailure([&] { delete field; });
      // The long names can be fewer than the columns, and there are none for older clients; such a
      // column takes its names from the descriptor entry.
      BuildFieldDesc(*field, *sqlda_->Vars(i), i + 1, facts,
                     static_cast<size_t>(i) < longNames.size() ? &longNames[static_cast<size_t>(i)] : nullptr);
    }
    field->FieldNo = static_cast<Word>(Fields().Count() + 1);  // at most 32767 entries (AllocSQLDA)
    Fields().Add(field);
    if (field->DataType() == dtObject || (field->DataType() == dtArray && array_element_fields_))
      CreateObjectFields(field->ObjectType(), field);
  }
  if (!useInfo) ParseTablesFromSQL();
  // These steps match columns through TableInfo, so they wait until every field and table is
  // known. When the domain names are read here, ApplyBooleanDomains uses them and does not query
  // again.
  if (domain_names_) ReadDomainNames(false);
  if (boolean_domains_) ApplyBooleanDomains();
  endUpdate.Dismiss();
  if (tables != nullptr) tables->EndUpdate();
  // ReadComputedFields opens a record set of this same class. The flag set on that one stops it
  // from asking for computed fields in turn, which would never end.
  if (RequestFieldOrigins() && !IsComputedFieldQuery) ReadComputedFields();
}

void TGDSRecordSet::CalcRecordSize() {
  TCRRecordSet::CalcRecordSize();
  bound_ready_ = false;
  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Fields().Items(i);
    if (f == nullptr || f->DataType() != dtBoolean) continue;
    const Word sub = f->SubDataType();
    // Such a field was an integer until ApplyBooleanDomains made it a boolean, and the sub type
    // still names the integer type. Whatever that type was, the boolean takes 2 bytes.
    if (sub == dtInt16 || sub == dtInt32 || sub == dtInt64) f->Size = 2;
  }
}

AnsiString TGDSRecordSet::GetChildFieldName(TObjectType* objectType, int index) const {
  // Element fields carry the element's own index: the level's lower bound plus the position.
  auto* arrayType = dynamic_cast<TIBCArrayType*>(objectType);
  const int32_t low = arrayType != nullptr ? arrayType->LowBound : 0;
  // For an array declared as [5:8] the first element is named "[5]" and the last "[8]". A type
  // that is not an array counts from 0.
  return "[" + std::to_string(low + index) + "]";
}

void TGDSRecordSet::DetectKeyField() {
  // No key field is picked from the columns; the method only clears what was set before.
  SetKeyFieldDesc(nullptr);
  key_field_list_used_ = false;
}

// ---- tables from the SQL text (servers without relation aliases) -------------------------------

void TGDSRecordSet::ParseTablesFromSQL() {
  // Walks the FROM lists of the statement and of its UNION parts, and sets names and aliases in
  // the tables list. For "FROM EMP E, DEPT" it finds EMP with alias E and DEPT without one.
  TCRTablesInfo* tables = TablesInfo();
  if (tables == nullptr || gds_command_ == nullptr) return;
  TSQLInfo* sqlInfo = gds_command_->GetSQLInfo();
  std::unique_ptr<TParser> parser = TIBCParser::StaticClass()->Create(gds_command_->FinalSQL());
  // Blanks must be reported, because a blank is what separates a table name from its alias.
  parser->OmitBlank = false;
  parser->OmitComment = true;
  AnsiString text;
  const int32_t startCodes[] = {lxWITH, lxSELECT};
  // A statement with neither WITH nor SELECT, or with no FROM, leaves the tables list as it is.
  int32_t code = parser->ToAnyLexem(startCodes);
  if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
  if (code != lxSELECT) return;
  if (parser->ToLexem(lxFROM, true) != lxFROM) return;
  auto nextSignificant = [&]() {
    int32_t c;
    do {
      c = parser->GetNext(text);
    } while (c == lcBlank);
    return c;
  };
  for (;;) {
    // The name: every lexem up to "(", ")", ",", a blank or the end.
    AnsiString tableName;
    code = nextSignificant();
    while (code != lcEnd && code != lxLeftParen && code != lxRightParen && code != lxComma && code != lcBlank) {
      // The name is put together from its lexems, since a quoted or qualified name may consist of
      // several.
      tableName += text;
      code = parser->GetNext(text);
    }
    AnsiString alias;
    if (code == lcBlank) {
      int32_t next = nextSignificant();
      if (next == lxAS) next = nextSignificant();
      if (next == lcIdent) {
        alias = text;
        code = nextSignificant();
        // The lexem read ahead is put back unless it is a comma, so that the search below still
        // meets a JOIN or WHERE that directly follows the table.
        if (code != lxComma) parser->Back();
      } else {
        if (next != lxComma) parser->Back();
        code = next;
      }
    }
    KESTRO_ASSERT(!tableName.empty(), "TableName cannot be empty");
    const AnsiString normalized = sqlInfo->NormalizeName(tableName, false, false);
    TCRTableInfo* info = !alias.empty() ? tables->FindByNameAndAlias(normalized, sqlInfo->NormalizeName(alias, false, false), false)
                                        : tables->FindByName(normalized);
    if (info == nullptr) {
      // The entry may have been stored under the name without quotes. It is then taken over and
      // renamed, so that the table does not appear twice.
      const AnsiString unquoted = sqlInfo->NormalizeName(tableName, false, true);
      info = tables->FindByName(unquoted);
      if (info == nullptr) info = tables->Add();
      info->SetTableName(normalized);
      // A reused entry may carry an older alias; the one of this statement, if there is one, is
      // set next.
      info->SetTableAlias("");
    }
    if (!alias.empty()) info->SetTableAlias(sqlInfo->NormalizeName(alias, false, false));
    if (code != lxComma) {
      const int32_t stops[] = {lxComma, lxJOIN, lxWHERE, lxHAVING, lxGROUP, lxORDER, lxUNION};
      code = parser->ToAnyLexem(stops);
      // After the FROM list no further tables are looked for until a UNION brings another FROM.
      // "FROM A JOIN B ON ... WHERE ... UNION SELECT ... FROM C" gives A, B and C, and commas in
      // ORDER BY are not taken for table separators.
      if (code == lxWHERE || code == lxHAVING || code == lxGROUP || code == lxORDER) code = parser->ToLexem(lxUNION, true);
      if (code == lxUNION) code = parser->ToLexem(lxFROM, true);
    }
    if (code == lcEnd) break;
  }
}

// ---- metadata queries ------------------------------------------------------------------------

std::unique_ptr<TCRRecordSet> TGDSRecordSet::CreateMetadataRecordSet(std::string_view sql) {
  auto recordSet = NewRecordSet<TGDSRecordSet>();
  recordSet->SetConnection(gds_connection_);
  // Runs in the same transaction as the main query, so it also sees the metadata that this
  // transaction sees.
  recordSet->SetTransaction(GetTransaction());
  recordSet->SetSQL(sql);
  recordSet->SetProp(prStringsInRecord, false);
  recordSet->SetProp(prKeepLongStrings, true);
  // The names in the system tables may be padded with blanks and would not match the field names
  // as they are.
  recordSet->SetTrimFixedChar(true);
  return recordSet;
}

// Returns the tables of the data fields as text for an IN list, such as 'DEPT', 'EMP'. The result
// is empty when no field has a table; callers must then skip their query, since an empty IN list
// is not valid SQL.
AnsiString TGDSRecordSet::GetTableNameList(bool onlySmallInt) {
  TStringList names;
  names.SetSorted(true);
  // Each table is listed once, however many columns come from it. Ignoring duplicates works only
  // in a sorted list, so the sorting is needed.
  names.SetDuplicates(dupIgnore);
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* f = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (f == nullptr || f->FieldDescKind != fdkData || f->TableInfo == nullptr) continue;
    if (onlySmallInt && f->DataType() != dtInt16) continue;
    names.Add(f->TableInfo->TableName());
  }
  AnsiString list;
  for (int i = 0; i < names.Count(); ++i) {
    if (i > 0) list += ", ";
    list += TSQLInfo::QuoteStringLiteral(names.Strings(i));
  }
  return list;
}

namespace {

// The rows of an opened metadata record set, each column read as trimmed text.
template <class F>
void ForEachRow(TCRRecordSet& recordSet, F&& step) {
  recordSet.Open();
  recordSet.FetchAll();
  recordSet.SetToBegin();
  void* recBuf = nullptr;
  recordSet.AllocRecBuf(recBuf);
  // Frees the record buffer on every way out, also when step throws.
  struct TFree {
    TCRRecordSet& rs;
    void* buf;
    ~TFree() { rs.FreeRecBuf(buf); }
  } guard{recordSet, recBuf};
  for (;;) {
    // The end is known only after trying to read, so the test for it comes between the read and
    // the use of the buffer.
    recordSet.GetNextRecord(recBuf);
    if (recordSet.GetEOF()) break;
    // The first part of the pair tells whether the column is null, which an empty text alone would
    // not show.
    auto text = [&](int column) -> std::pair<bool, AnsiString> {
      TFieldDesc* f = recordSet.Fields().Items(column);
      Variant v;
      recordSet.GetFieldAsVariant(f, recBuf, v);
      if (v.IsNull() || v.IsEmpty()) return {true, AnsiString()};
      return {false, Trim(v.AsString())};
    };
    step(text);
  }
}

}  // namespace

void TGDSRecordSet::ReadDomainNames(bool onlySmallInt) {
  const AnsiString list = GetTableNameList(onlySmallInt);
  if (list.empty()) return;
  auto query = CreateMetadataRecordSet(
      "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME "
      "IN (" + list + ")");
  ForEachRow(*query, [&](auto& text) {
    const AnsiString relation = text(0).second;
    const AnsiString name = text(1).second;
    // The field source is the name of the domain on which the column is based.
    const AnsiString source = text(2).second;
    // Does not stop at the first match: a statement may select the same column more than once, and
    // each field needs its domain.
    for (int i = 0; i < Fields().Count(); ++i) {
      auto* f = dynamic_cast<TIBCFieldDesc*>(Fields().Items(i));
      if (f == nullptr || f->FieldDescKind != fdkData || f->TableInfo == nullptr) continue;
      if (onlySmallInt && f->DataType() != dtInt16) continue;
      if (f->ActualName == name && f->TableInfo->TableName() == relation) f->Domain = source;
    }
  });
}

void TGDSRecordSet::ApplyBooleanDomains() {
  // When the names have not been read yet, only tables with dtInt16 columns are asked about and
  // only those columns get a domain, which keeps the query small.
  if (!domain_names_) ReadDomainNames(true);
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* f = dynamic_cast<TIBCFieldDesc*>(Fields().Items(i));
    if (f == nullptr) continue;
    const Word t = f->DataType();
    if ((t == dtInt16 || t == dtInt32 || t == dtInt64) && UpperCase(f->Domain).find("BOOLEAN") != AnsiString::npos) {
      // The integer type must be saved before it is replaced; CalcRecordSize recognizes these
      // fields by it. A smallint of domain D_BOOLEAN ends as dtBoolean with sub type dtInt16.
      f->SetSubDataType(t);
      f->SetDataType(dtBoolean);
    }
  }
}

void TGDSRecordSet::ReadComputedFields() {
  const AnsiString list = GetTableNameList(false);
  if (list.empty()) return;
  auto query = CreateMetadataRecordSet(
      "SELECT RELFL.RDB$FIELD_NAME, RELFL.RDB$RELATION_NAME, FLD.RDB$COMPUTED_BLR FROM RDB$FIELDS FLD JOIN "
      "RDB$RELATION_FIELDS RELFL ON (RELFL.RDB$FIELD_SOURCE = Fld.RDB$FIELD_NAME) JOIN RDB$RELATIONS REL ON "
      "(REL.RDB$RELATION_NAME = RELFL.RDB$RELATION_NAME) WHERE (RELFL.RDB$RELATION_NAME IN (" +
      list + ")) AND (NOT Fld.RDB$COMPUTED_BLR IS NULL) AND (REL.RDB$VIEW_BLR IS NULL)");
  // Must be set before ForEachRow opens the query, because opening it builds its own field list.
  static_cast<TGDSRecordSet&>(*query).IsComputedFieldQuery = true;
  ForEachRow(*query, [&](auto& text) {
    if (text(2).first) return;
    const AnsiString name = text(0).second;
    const AnsiString relation = text(1).second;
    for (int i = 0; i < Fields().Count(); ++i) {
      auto* f = dynamic_cast<TIBCFieldDesc*>(Fields().Items(i));
      if (f == nullptr) continue;
      const AnsiString table = f->TableInfo != nullptr ? f->TableInfo->TableName() : AnsiString();
      if (f->Name == name && table == relation) {
        // The server calculates the value of a computed column, so it cannot be written.
        f->ReadOnly = true;
        f->IsComputed = true;
      }
    }
  });
}

// ---- mapping rules ---------------------------------------------------------------------------

bool TGDSRecordSet::InKeyFieldList(std::string_view name) const {
  const AnsiString& list = KeyFields();
  size_t start = 0;
  // The test allows start to equal the size, so the last part is reached without a closing
  // separator. "ID; CODE" gives "ID" and "CODE"; an empty list gives one empty part, which matches
  // nothing.
  while (start <= list.size()) {
    size_t end = list.find_first_of(";,", start);
    if (end == AnsiString::npos) end = list.size();
    const AnsiString part = Trim(list.substr(start, end - start));
    if (!part.empty() && SameText(part, name)) return true;
    start = end + 1;
  }
  return false;
}

TCRMapRule* TGDSRecordSet::FindMapRuleWithCharset(std::string_view name, Word dbType, int32_t dbLength,
                                                  int32_t dbScale, int32_t charsetID) {
  auto* own = dynamic_cast<TIBCMapRules*>(CRMapRules());
  TIBCMapRules* connection = nullptr;
  if (GetConnection() != nullptr) connection = dynamic_cast<TIBCMapRules*>(GetConnection()->MapRules());
  TCRMapRule* rule = nullptr;
  // A rule by field name goes before a rule by type, and within each kind the record set goes
  // before the connection. So a connection rule for this very column beats a type rule of the
  // record set. The character set counts only in the search by type.
  if (own != nullptr) rule = own->FindRuleByFieldName(name, dbType, dbLength, dbScale);
  if (rule == nullptr && connection != nullptr) rule = connection->FindRuleByFieldName(name, dbType, dbLength, dbScale);
  if (rule == nullptr && own != nullptr) rule = own->FindRuleByDBType(dbType, dbLength, dbScale, charsetID);
  if (rule == nullptr && connection != nullptr) rule = connection->FindRuleByDBType(dbType, dbLength, dbScale, charsetID);
  return rule;
}

bool TGDSRecordSet::FindFetchConverterForField(std::string_view name, Word dbType, int32_t dbLength, int32_t dbScale,
                                               int32_t charsetID, TGDSFieldMapping& mapping) {
  // Key fields keep their default mapping, whatever the rules say.
  if (InKeyFieldList(name)) return false;
  TCRMapRule* rule = FindMapRuleWithCharset(name, dbType, dbLength, dbScale, charsetID);
  if (rule == nullptr) return false;
  // The converter manager is that of the record set's rules, even when the rule itself was found
  // on the connection. Every return of false sends the column to the default table in
  // MapFieldType.
  TCRMapRules* rules = CRMapRules();
  if (rules == nullptr) return false;
  TConverterManager* manager = rules->GetConverterManager();
  if (manager == nullptr) return false;
  TFetchConverter* converter = manager->FindFetchConverter(dbType, dbLength, dbScale, rule->FieldType);
  if (converter == nullptr) return false;
  // The rule's converter gives the stored type; the text width is the column's length.
  mapping.DataType = converter->InternalType;
  mapping.SubDataType = converter->DBType;
  mapping.Length = 0;
  mapping.Scale = dbScale;
  switch (mapping.DataType) {
    case dtString: case dtExtString: case dtWideString: case dtExtWideString:
    case dtBytes: case dtVarBytes: case dtExtVarBytes:
      // Only string and byte types have a width here; the others keep length 0.
      mapping.Length = dbLength;
      break;
    default:
      break;
  }
  return true;
}

TOnDemandConverter* TGDSRecordSet::FindFieldMapRule(TCRFieldDesc* field, TCRMapRule*& rule) {
  // Cleared first, so that the caller sees no rule on the early returns.
  rule = nullptr;
  auto* f = dynamic_cast<TIBCFieldDesc*>(field);
  const int32_t charsetID = f != nullptr ? f->CharsetID : 0;
  TCRMapRule* found = FindMapRuleWithCharset(field->Name, field->DBType, field->DBLength, field->DBScale, charsetID);
  if (found == nullptr) return nullptr;
  const bool compatible = IsMappedTypeEqual(found->FieldType, field->DataType());
  auto* ibcRule = dynamic_cast<TIBCMapRule*>(found);
  const int32_t ruleCharset = ibcRule != nullptr ? ibcRule->CharsetID : -1;
  // Nothing needs converting when the field already has the rule's type and the rule's length and
  // scale agree, where -1 stands for any value. A rule without a character set has -1 in
  // ruleCharset and does not take this way out.
  if (compatible && ruleCharset != -1 && (found->FieldLength == -1 || found->FieldLength == field->DBLength) &&
      (found->FieldScale == -1 || found->FieldScale == field->DBScale))
    return nullptr;
  // The rule is handed out even when no converter is found, so a null result does not mean that
  // there is no rule.
  rule = found;
  TCRMapRules* rules = CRMapRules();
  TConverterManager* manager = rules != nullptr ? rules->GetConverterManager() : nullptr;
  return manager != nullptr ? manager->FindOnDemandConverter(field->DataType(), found->FieldType) : nullptr;
}

}  // namespace kestro

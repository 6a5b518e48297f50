// The Firebird SQL generator: row count, table, value and empty queries, the insert with a
// sequence and RETURNING, the row lock, and the refresh column names.
#include "firebird/IBCSQLGenerator.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "core/CLRClasses.h"
#include "core/CRParser.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCParser.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Writes Firebird statements in two ways. The insert and the lock are put together from field
// descriptors in the inherited section builders, while the row count and the empty query lex an
// existing statement and cut or splice its text at parser positions. Server kind, version and
// dialect, asked of the bound connection, decide which form is written. Parameter entries store
// offsets into a builder, so text placed in front of a recorded name must be matched by a shift of
// those offsets.
constexpr const char* UnitName = "IBCSQLGenerator";
// The parsed-kind property of a Firebird command.
constexpr int32_t prCommandParsedKind = 1013;

// The cast is unchecked apart from null: field arrays given to this generator must hold
// TCRFieldDesc objects.
inline TCRFieldDesc* AsCRField(TFieldDesc* field) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  return static_cast<TCRFieldDesc*>(field);
}

// Replaces the builder's content, unlike the field and value lists, which grow by Append.
void SetText(AnsiStringBuilder& sb, std::string_view text) {
  sb.SetLength(0);
  sb.Append(text);
}

// The process-wide Firebird SQL information that names follow in dialect 3.
const TSQLInfo& FirebirdSQLInfo() {
  static const TIBCSQLInfo info(TIBCParser::StaticClass());
  return info;
}

// Comments are omitted in both modes. With keepBlanks the blanks come back as lexems, so the
// caller must skip them, as NextSignificant does, or test only for codes that a blank cannot
// match.
std::unique_ptr<TParser> NewParser(std::string_view sql, bool keepBlanks) {
  std::unique_ptr<TParser> parser = TIBCParser::StaticClass()->Create(sql);
  parser->OmitBlank = !keepBlanks;
  parser->OmitComment = true;
  return parser;
}

// The next lexem that is neither a blank nor a comment.
int32_t NextSignificant(TParser& parser, AnsiString& text) {
  int32_t code = 0;
  do {
    code = parser.GetNext(text);
  } while (code == lcBlank || code == lcComment);
  return code;
}

// Reads the rest of a parenthesised group whose "(" was just read; False at the end of the
// text.
bool SkipToMatchingParen(TParser& parser) {
  AnsiString text;
  // The opening parenthesis is already consumed, so depth starts at 1. For "a + (b))" it runs 1,
  // 2, 1, 0 and the parser stops just behind the last ")".
  int depth = 1;
  while (depth > 0) {
    const int32_t code = NextSignificant(parser, text);
    if (code == lcEnd) return false;
    if (code == lxLeftParen) ++depth;
    if (code == lxRightParen) --depth;
  }
  return true;
}

// Reads the value of FIRST or SKIP: a number, a "?" or ":name" parameter, or a
// parenthesised expression. False when the text ends first.
bool SkipRowsValue(TParser& parser) {
  AnsiString text;
  const int32_t code = NextSignificant(parser, text);
  if (code == lcEnd) return false;
  if (code == lxLeftParen) return SkipToMatchingParen(parser);
  // The colon is a lexem of its own, so the parameter name behind it must be read as well; a
  // number or "?" is complete after the first read.
  if (code == lxColon) return NextSignificant(parser, text) != lcEnd;
  return true;
}

bool IsAggregateName(std::string_view name) {
  for (std::string_view aggregate : {"COUNT", "SUM", "AVG", "MIN", "MAX", "LIST"}) {
    if (SameText(name, aggregate)) return true;
  }
  return false;
}

// What the select list of the main SELECT tells the row count.
struct TSelectList {
  bool FromFound = false;   // the FROM of the main SELECT was met (the parser stands on it)
  bool KeepsRows = false;   // DISTINCT, FIRST, SKIP or an aggregate call decides the rows
  bool HasStar = false;     // an item is "*" or "name.*": the column count is unknown
  int32_t Columns = 1;
};

// Reads the select list after SELECT up to the FROM outside parentheses.
TSelectList ReadSelectList(TParser& parser) {
  TSelectList list;
  AnsiString text;
  int depth = 0;
  int subqueryDepth = -1;  // the depth of the nested SELECT being read, -1 outside one
  // Stays true until the item's first real lexem. DISTINCT, ALL, FIRST and SKIP leave it true, so
  // in "FIRST 10 SKIP 5 *" the star still counts as a whole item.
  bool itemStart = true;
  // True only for the lexem directly after an aggregate's name, so a column named MAX with no "("
  // behind it does not count as a call.
  bool aggregateName = false;
  int32_t previous = lcEnd;
  for (;;) {
    const int32_t code = NextSignificant(parser, text);
    if (code == lcEnd) return list;
    if (code == lxLeftParen) {
      if (aggregateName) list.KeepsRows = true;
      aggregateName = false;
      itemStart = false;
      ++depth;
      previous = code;
      continue;
    }
    if (code == lxRightParen) {
      --depth;
      // Ends the subquery once its own parenthesis closes. In "(SELECT MAX(X) FROM U)"
      // subqueryDepth is 1; the ")" of MAX returns depth to 1 and changes nothing, the last one
      // gives 0 and resets it to -1.
      if (subqueryDepth >= 0 && depth < subqueryDepth) subqueryDepth = -1;
      aggregateName = false;
      previous = code;
      continue;
    }
    aggregateName = false;
    if (depth == 0) {
      // Only a FROM at depth 0 ends the list; one in a subquery or in EXTRACT(YEAR FROM D) lies
      // deeper and is passed over.
      if (code == lxFROM) {
        list.FromFound = true;
        return list;
      }
      if (code == lxComma) {
        ++list.Columns;
        itemStart = true;
        previous = code;
        continue;
      }
      if (itemStart && (code == lxDISTINCT || code == lxALL)) {
        if (code == lxDISTINCT) list.KeepsRows = true;
        previous = code;
        continue;
      }
      if (itemStart && (code == lxFIRST || (code == lcIdent && SameText(text, "SKIP")))) {
        list.KeepsRows = true;
        if (!SkipRowsValue(parser)) return list;
        // Stands for the value that SkipRowsValue consumed, so that previous does not keep an
        // older lexem such as a dot.
        previous = lcNumber;
        continue;
      }
      // Tells "*" and "T.*" from a multiplication: in "A * B" the item has already started and the
      // previous lexem is no dot. The star of COUNT(*) is at depth 1 and never gets here.
      if (code == lxAsterisk && (itemStart || previous == lxDot)) list.HasStar = true;
    }
    if (code == lxSELECT && depth > 0 && subqueryDepth < 0) subqueryDepth = depth;
    // Aggregates inside a subquery are ignored because they do not collapse the outer rows. One
    // nested in a plain call, as in COALESCE(SUM(X), 0), does count.
    if (code == lcIdent && subqueryDepth < 0 && IsAggregateName(text)) aggregateName = true;
    itemStart = false;
    previous = code;
  }
}

// Where the text in front of FROM starts (0-based): with the separator before FROM when
// it is a blank or a line break, else at FROM itself. afterFrom is the parser's CurrPos at
// FROM.
size_t FromPartStart(std::string_view sql, int64_t afterFrom) {
  // CurrPos lies just behind the four letters of FROM. In "SELECT A FROM T" it is 13, so FROM
  // starts at 9; the character at 8 is a blank, and 8 is returned.
  const auto fromStart = static_cast<size_t>(afterFrom - 4);
  if (fromStart > 0 && static_cast<unsigned char>(sql[fromStart - 1]) < 33) return fromStart - 1;
  return fromStart;
}

AnsiString Slice(std::string_view sql, size_t from, size_t to) {
  // Both ends are clamped, because substr throws when its start lies past the end; an empty or
  // reversed range gives an empty string.
  from = std::min(from, sql.size());
  to = std::min(to, sql.size());
  return from < to ? AnsiString(sql.substr(from, to - from)) : AnsiString();
}

}  // namespace

// ---- construction and server questions ---------------------------------------------------------

TCustomIBCSQLGenerator::TCustomIBCSQLGenerator(TSQLGeneratorServiceClassRef serviceClass)
    : TDASQLGenerator(serviceClass) {
  GeneratorMode = _gmPost;
}

TGDSConnection* TCustomIBCSQLGenerator::GDSConnection() const {
  // The result is null both without a connection and with one of another kind, so every caller
  // tests it before use.
  return dynamic_cast<TGDSConnection*>(GetConnection());
}

bool TCustomIBCSQLGenerator::ServerIsFirebird() const {
  TGDSConnection* connection = GDSConnection();
  return connection != nullptr && connection->IsFirebirdServer();
}

int32_t TCustomIBCSQLGenerator::ServerMajorVersion() const {
  TGDSConnection* connection = GDSConnection();
  return connection != nullptr ? connection->GetServerMajorVersion() : 0;
}

int32_t TCustomIBCSQLGenerator::ServerMinorVersion() const {
  TGDSConnection* connection = GDSConnection();
  return connection != nullptr ? connection->GetServerMinorVersion() : 0;
}

int32_t TCustomIBCSQLGenerator::SQLDialect() const {
  TGDSConnection* connection = GDSConnection();
  if (connection == nullptr) return 1;
  Variant value;
  connection->GetProp(prSQLDialect, value);
  return value.AsInteger();
}

bool TCustomIBCSQLGenerator::FirebirdAtLeast(int32_t major, int32_t minor) const {
  if (!ServerIsFirebird()) return false;
  const int32_t serverMajor = ServerMajorVersion();
  // The minor number matters only when the majors are equal: server 3.0 passes a test for 1.5,
  // while server 1.5 fails one for 2.0.
  return serverMajor > major || (serverMajor == major && ServerMinorVersion() >= minor);
}

AnsiString TCustomIBCSQLGenerator::DialectName(std::string_view name) const {
  if (SQLDialect() == 3) return FirebirdSQLInfo().NormalizeName(name, GetQuoteNames(), false);
  // Outside dialect 3 the name is never quoted: characters up to the blank are cut from both ends
  // and the rest is upper-cased, so " emp " becomes "EMP".
  size_t first = 0;
  size_t last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) < 33) --last;
  return UpperCase(name.substr(first, last - first));
}

// ---- queries ------------------------------------------------------------------------------------------

void TCustomIBCSQLGenerator::GenerateTableSQL(AnsiString& sql, std::string_view tableName,
                                              std::string_view orderFields) {
  sql = "SELECT * FROM " + DialectName(tableName) + "\r";
  if (!Trim(orderFields).empty()) {
    AnsiString fields(orderFields);
    // A field list "A;B" turns into "A,B", the separator that ORDER BY needs.
    std::replace(fields.begin(), fields.end(), ';', ',');
    sql += "ORDER BY " + fields;
  }
  sql += "\r";
}

void TCustomIBCSQLGenerator::GenerateSelectValues(AnsiString& sql, std::string_view values) {
  // RDB$DATABASE is the system table with exactly one row, so the values come back once.
  sql = "SELECT " + AnsiString(values) + " FROM RDB$DATABASE";
}

bool TCustomIBCSQLGenerator::PlanHasOrder(std::string_view sql) {
  std::unique_ptr<TParser> parser = NewParser(sql, false);
  AnsiString text;
  for (;;) {
    int32_t code = parser->GetNext(text);
    if (code == lcEnd || code == lxSemicolon) return false;
    if (code != lxPLAN) continue;
    // Consumes the "(" after PLAN, which is why depth starts at 1 below. For "PLAN (T ORDER IDX)"
    // the loop reads T, then ORDER, and answers true; for "PLAN (T NATURAL)" it leaves at the ")"
    // and the search goes on.
    if (parser->GetNext(text) == lcEnd) return false;
    int depth = 1;
    while (depth > 0) {
      code = parser->GetNext(text);
      if (code == lcEnd || code == lxSemicolon) return false;
      if (code == lxLeftParen) ++depth;
      if (code == lxRightParen) --depth;
      if (code == lxORDER) return true;
    }
  }
}

void TCustomIBCSQLGenerator::GenerateRecCountSQL(AnsiString& sql, bool useBaseSQL) {
  // Cleared first, so that the early returns below leave an empty result.
  sql.clear();
  Clear();
  AnsiString text;
  if (useBaseSQL) {
    Service()->GetBaseSQL(text);
  } else {
    Service()->GetFinalSQL(text);
  }
  // A plan that sorts needs its ORDER BY, so such a statement stays as it is. Any other goes
  // through SetOrderBy first, because an ORDER left in the text would force the form that keeps
  // the select list.
  if (!PlanHasOrder(text)) {
    AnsiString unordered;
    SetOrderBy(unordered, text, "");
    text = unordered;
  }

  std::unique_ptr<TParser> parser = NewParser(text, true);
  int32_t code = parser->ToAnyLexem({lxWITH, lxSELECT});
  // After WITH the search goes on to the main SELECT, so the text up to pos1 carries the whole
  // WITH clause into the result.
  if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
  if (code != lxSELECT) return;
  const auto pos1 = static_cast<size_t>(parser->CurrPos());
  const TSelectList list = ReadSelectList(*parser);
  if (!list.FromFound) return;
  const size_t fromPart = FromPartStart(text, parser->CurrPos());

  AnsiString result;
  if (FirebirdAtLeast(2, 0)) {
    bool keepList = list.KeepsRows;
    // This large value means that no ";" was met; the minimum taken below then gives the end of
    // the text.
    size_t pos3 = std::numeric_limits<int32_t>::max();
    AnsiString lexem;
    for (;;) {
      code = parser->GetNext(lexem);
      if (code == lcEnd) break;
      if (code == lxSemicolon) {
        // CurrPos lies behind the ";", so pos3 - 1 is the index of the ";" itself. In "SELECT A
        // FROM T;" pos3 is 16 and the statement ends at 15.
        pos3 = static_cast<size_t>(parser->CurrPos());
        break;
      }
      // Nesting is not tracked here: a GROUP, ORDER or UNION inside a subquery also selects the
      // form that keeps the list.
      if (code == lxGROUP || code == lxORDER || code == lxUNION) keepList = true;
    }
    // 0-based: the statement runs up to the ";", which stays with what follows it.
    const size_t statementEnd = std::min(pos3 - 1, text.size());
    if (!keepList) {
      // Replaces the select list by a constant. "SELECT A FROM T" gives an inner query of "SELECT
      // 1 AS C" followed by the slice " FROM T", which starts at the blank before FROM.
      result = "SELECT COUNT(*) FROM (\r" + text.substr(0, pos1) + " 1 AS C " +
               Slice(text, fromPart, statementEnd) + "\r) q" + Slice(text, statementEnd, text.size());
    } else {
      AnsiString names;
      if (!list.HasStar) {
        names = " (";
        for (int32_t i = 1; i <= list.Columns; ++i) {
          if (i > 1) names += ", ";
          names += "C" + IntToStr(i);
        }
        names += ")";
      }
      // Keeps the select list inside the derived table and counts outside it. "SELECT DISTINCT A,
      // B FROM T" has two columns, so the derived table is followed by "q (C1, C2)" and the
      // duplicates are gone before the count.
      result = text.substr(0, pos1) + " COUNT(*) FROM (SELECT " + Slice(text, pos1, statementEnd) + ") q" + names +
               Slice(text, statementEnd, text.size());
    }
  } else {
    // Without Firebird 2 no derived table is built; the select list is swapped in place, so
    // "SELECT A FROM T" becomes "SELECT COUNT(*) FROM T".
    result = Format("%s COUNT(*)%s", {text.substr(0, pos1), Slice(text, fromPart, text.size())});
  }
  HeaderSB().Append(result);
  sql = result;
}

void TCustomIBCSQLGenerator::GenerateEmptySelect(AnsiString& sql) {
  // Set before any parsing, so each early return hands back the statement unchanged.
  sql = RecordSetSQL();
  std::unique_ptr<TParser> parser = NewParser(sql, false);
  if (parser->ToLexem(lxSELECT, true) != lxSELECT) return;
  const auto pos1 = static_cast<size_t>(parser->CurrPos());
  AnsiString text;
  int depth = 0;
  for (;;) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) return;
    if (code == lxLeftParen) ++depth;
    if (code == lxRightParen) --depth;
    // Lexems in parentheses are passed over, so a FIRST or FROM of a subquery is never edited.
    if (depth != 0) continue;
    if (code == lxFIRST) {
      // The FIRST value becomes 0.
      const auto afterFirst = static_cast<size_t>(parser->CurrPos());
      if (!SkipRowsValue(*parser)) return;
      const auto end = static_cast<size_t>(parser->CurrPos());
      // Cuts out the old value whole, even a parenthesised one: "SELECT FIRST 10 A FROM T" becomes
      // "SELECT FIRST 0 A FROM T". The offsets no longer fit the changed text, hence the return
      // right after.
      sql = sql.substr(0, afterFirst) + " 0" + sql.substr(end);
      return;
    }
    if (code == lxFROM) {
      if (ServerIsFirebird()) {
        // Goes directly behind SELECT, as Firebird wants FIRST ahead of DISTINCT and the columns.
        sql.insert(pos1, " FIRST 0");
      } else {
        sql += " ROWS 0";
      }
      return;
    }
  }
}

// ---- field tests and names -------------------------------------------------------------------------

bool TCustomIBCSQLGenerator::FieldIsNull(TCRFieldDesc* field, bool useOld) {
  KESTRO_ASSERT(RecordSet() != nullptr, UnitName);
  // Only the buffer that useOld selects is fetched; the other is passed as null.
  void* oldBuf = useOld ? Service()->GetOldRecBuf() : nullptr;
  void* newBuf = useOld ? nullptr : Service()->GetNewRecBuf();
  return InternalFieldIsNull(field, useOld, RecordSet(), oldBuf, newBuf);
}

bool TCustomIBCSQLGenerator::FieldModified(TCRFieldDesc* field) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  if (field->DataType() == dtArray) {
    // When the field object is null or does not implement IIBCModifiedValue, the cast gives null
    // and the base rule below decides.
    if (auto* value = dynamic_cast<IIBCModifiedValue*>(Service()->GetFieldObject(field))) return value->GetModified();
  }
  return TDASQLGenerator::FieldModified(field);
}

void TCustomIBCSQLGenerator::GetParamPrefix(AnsiString& result, std::string_view name) {
  result = "IBC$" + AnsiString(name);
}

int32_t TCustomIBCSQLGenerator::DecodeFieldIndex(std::string_view name) {
  // The prefix is matched with case. "IBC$12" gives 12; "IBC$" alone is too short, and "IBC$X"
  // falls back to -1 in the conversion.
  if (name.size() <= 4 || name.substr(0, 4) != "IBC$") return -1;
  return StrToIntDef(AnsiString(name.substr(4)), -1);
}

// ---- insert and lock -------------------------------------------------------------------------------

void TCustomIBCSQLGenerator::GenerateInsertSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                               const TFieldDescArray& dataFields, bool modifiedFieldsOnly,
                                               int32_t index) {
  TCRCommand* updateCommand = Service()->GetUpdateCommand();
  // Reset on every call, because the value set further down for a RETURNING insert would otherwise
  // remain on the command for a later insert without one.
  if (updateCommand != nullptr) updateCommand->SetProp(prCommandParsedKind, Variant(0));

  TCRRecordSet* recordSet = RecordSet();
  TCRFieldDesc* detectedKey = recordSet != nullptr ? recordSet->KeyFieldDesc() : nullptr;
  // KeyGeneratorField only switches the sequence on; the column that receives it is the first of
  // keyFields, matched by pointer among dataFields.
  const bool genKey = KeyGeneratorField != nullptr && GeneratorMode == _gmPost;
  const bool firebirdForm = FirebirdAtLeast(2, 0) &&
                            (detectedKey != nullptr || ReturnAllFields || genKey);
  TFieldDesc* firstKey = keyFields.empty() ? nullptr : keyFields.front();

  if (!firebirdForm) {
    TDASQLGenerator::GenerateInsertSQL(paramsInfo, keyFields, dataFields, modifiedFieldsOnly, index);
  } else {
    for (TFieldDesc* item : dataFields) {
      TCRFieldDesc* field = AsCRField(item);
      // Must be tested before the branch below, which would drop a null key when
      // modifiedFieldsOnly is set. A key that already has a value skips the sequence and is
      // inserted like any other field.
      if (genKey && item == firstKey && FieldIsNull(field, false)) {
        // Both lists get their separator together, so that columns and values stay paired by
        // position.
        if (FieldsSB().Length() > 0) {
          FieldsSB().Append(", ");
          ValuesSB().Append(", ");
        }
        ValuesSB().Append("NEXT VALUE FOR " + DialectName(KeyGeneratorName));
        AnsiString column;
        GetActualFieldName(column, field, false);
        FieldsSB().Append(column);
      } else if (!modifiedFieldsOnly || !FieldIsNull(field, false)) {
        AddInsertField(paramsInfo, field, index);
      }
    }
    if (FieldsSB().Length() > 0) {
      // With ID as the only column, filled from sequence G, the sections read: "INSERT INTO T",
      // "(", "ID", ") VALUES (", "NEXT VALUE FOR G", and a footer of ")" with "RETURNING ID".
      SetText(HeaderSB(), "INSERT INTO " + TableText() + "\r  (");
      SetText(MiddleSB(), ")\rVALUES\r  (");
      AnsiString tail = ")";
      AnsiString returning;
      // The RETURNING items: where each name lies in the tail, for its parameter entry.
      auto addReturning = [&](TCRFieldDesc* field) {
        if (!returning.empty()) returning += ", ";
        AnsiString column;
        GetActualFieldName(column, field, false);
        const auto start = static_cast<int32_t>(returning.size());
        returning += column;
        AnsiString name;
        QuoteName(name, "RET_" + field->Name);
        TDAParamInfo* info = paramsInfo.Add();
        info->FieldDesc = field;
        info->Old = false;
        info->ParamName = name;
        info->ParamType = pdOutput;
        info->SB = &FooterSB();
        // Positions are 1-based and the end is exclusive, counted within the returning list for
        // now. A first name "ID" gets 1 and 3; a second one, behind ", ", starts at 5.
        info->StartPosition = start + 1;
        info->EndPosition = static_cast<int32_t>(returning.size()) + 1;
      };
      // Entries before this index belong to the inserted values and lie in another builder, so the
      // shift below must not touch them.
      const size_t firstReturning = static_cast<size_t>(paramsInfo.Count());
      for (TFieldDesc* item : dataFields) {
        TCRFieldDesc* field = AsCRField(item);
        const bool candidate = (ReturnAllFields && !field->IsBlob()) || (genKey && item == firstKey);
        if (!candidate) continue;
        // With modifiedFieldsOnly a null field is left out of RETURNING, except when a sequence is
        // in use: the key is still null in the buffer and is the very value wanted back.
        if (modifiedFieldsOnly && !genKey && FieldIsNull(field, false)) continue;
        addReturning(field);
      }
      if (detectedKey != nullptr) addReturning(detectedKey);
      if (!returning.empty()) {
        const AnsiString head = tail + "\rRETURNING \r  ";
        tail = head + returning;
        // Moves the offsets past the text put in front of the list. The head has 15 characters, so
        // the positions 1 and 3 of "ID" become 16 and 18 in the footer.
        const auto shift = static_cast<int32_t>(head.size());
        for (int i = static_cast<int>(firstReturning); i < paramsInfo.Count(); ++i) {
          paramsInfo.Items(i)->StartPosition += shift;
          paramsInfo.Items(i)->EndPosition += shift;
        }
        if (updateCommand != nullptr) updateCommand->SetProp(prCommandParsedKind, Variant(2));
      }
      SetText(FooterSB(), tail);
    }
  }

  // No column was written, for example because modifiedFieldsOnly met only null fields. The
  // builders are cleared and the base insert runs with that filter off.
  if (FieldsSB().Length() == 0) {
    Clear();
    TDASQLGenerator::GenerateInsertSQL(paramsInfo, keyFields, dataFields, false, index);
  }
}

void TCustomIBCSQLGenerator::GenerateLockSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                             const TFieldDescArray& dataFields, int32_t index) {
  (void)index;
  // The row is found by the data fields (the key fields with UseKeyFields), and by every
  // key field that comes from another table than the updating one.
  TFieldDescArray conditionFields = UseKeyFields ? keyFields : dataFields;
  TCRRecordSet* recordSet = RecordSet();
  const TCRTableInfo* updatingTable = recordSet != nullptr ? recordSet->UpdatingTableInfo() : nullptr;
  for (TFieldDesc* item : keyFields) {
    const TCRFieldDesc* field = AsCRField(item);
    // Tables are compared by descriptor pointer; a key field without table information is not
    // added.
    if (field->TableInfo != nullptr && field->TableInfo != updatingTable) conditionFields.push_back(item);
  }

  if (FirebirdAtLeast(1, 5)) {
    // The select list is NULL because only the lock on the row is wanted, not its data.
    SetText(HeaderSB(), "SELECT NULL FROM " + TableText() + "\rWHERE\r");
    GenerateConditions(paramsInfo, ConditionsSB(), _stUpdate, {}, conditionFields, -1);
    SetText(FooterSB(), "\rFOR UPDATE WITH LOCK");
    return;
  }
  // Without WITH LOCK the row is held by updating it, which needs a column to set; with no data
  // fields the builders stay unwritten.
  if (dataFields.empty()) return;
  TCRFieldDesc* first = AsCRField(dataFields.front());
  SetText(HeaderSB(), "UPDATE " + TableText() + "\rSET\r  ");
  AnsiString column;
  GetActualFieldName(column, first, false);
  FieldsSB().Append(column + " = ");
  // The condition parameters are added after this one, in the order in which they appear in the
  // statement.
  AddParam(paramsInfo, FieldsSB(), first, _stLock, pdInput, -1, false, true);
  SetText(MiddleSB(), "\rWHERE\r  ");
  GenerateConditions(paramsInfo, ConditionsSB(), _stUpdate, {}, conditionFields, -1);
}

}  // namespace kestro

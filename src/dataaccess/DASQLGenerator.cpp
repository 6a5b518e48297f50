// The SQL generator frame: the service, parameter naming and recording, offsets, null and
// modification tests, column references and the SQL-text rewriting helpers.
#include "dataaccess/DASQLGenerator.h"

#include <algorithm>
#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/DAConsts.h"
#include "dataaccess/MemDataStore.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "DASQLGenerator";
// The macro character: a keyword right after it does not count in SQL rewriting.
constexpr std::string_view MacroChar = "&";

}  // namespace

// ---- TSQLGeneratorService ----------------------------------------------------------------------

std::unique_ptr<TSQLGeneratorService> TSQLGeneratorServiceClass::Create() const {
  TObject* instance = CreateInstance();
  KESTRO_ASSERT(instance != nullptr, UnitName);
  // The instance is a plain TObject pointer until the cast succeeds, so the failure branch deletes
  // it before the assertion raises; otherwise it would leak.
  auto* service = dynamic_cast<TSQLGeneratorService*>(instance);
  if (service == nullptr) {
    delete instance;
    KESTRO_ASSERT(false, UnitName);
  }
  return std::unique_ptr<TSQLGeneratorService>(service);
}

void TSQLGeneratorServiceClass::RaiseError(std::string_view message) const { throw Exception(AnsiString(message)); }

const TSQLGeneratorServiceClass* TSQLGeneratorService::ServiceClass() const {
  // The cast relies on each service class being declared with a class record derived from
  // TSQLGeneratorServiceClass.
  return static_cast<const TSQLGeneratorServiceClass*>(ClassType());
}

void TSQLGeneratorService::RaiseError(std::string_view message) const {
  ServiceClass()->RaiseError(message);
  throw Exception(AnsiString(message));
}

// These bodies raise when called instead of being pure virtual, so a service that has no record
// buffers can still be created. TPythonSQLGeneratorService leaves both as they are, and OldRecBuf
// and NewRecBuf therefore raise with it.
void* TSQLGeneratorService::GetOldRecBuf() { RaiseAbstractError(); }
void* TSQLGeneratorService::GetNewRecBuf() { RaiseAbstractError(); }
bool TSQLGeneratorService::BlobFieldModified(TCRFieldDesc* field) {
  (void)field;
  return false;
}
TObject* TSQLGeneratorService::GetFieldObject(TCRFieldDesc* field) {
  (void)field;
  return nullptr;
}
TCRCommand* TSQLGeneratorService::GetUpdateCommand() { return nullptr; }
void TSQLGeneratorService::GetText20(AnsiString& text) { text.clear(); }
bool TSQLGeneratorService::ParamExists(std::string_view name) {
  (void)name;
  return false;
}
void TSQLGeneratorService::GetBaseSQL(AnsiString& sql) {
  (void)sql;
  RaiseAbstractError();
}
void TSQLGeneratorService::GetFinalSQL(AnsiString& sql) {
  (void)sql;
  RaiseAbstractError();
}
void TSQLGeneratorService::GetText24(AnsiString& text) {
  (void)text;
  RaiseAbstractError();
}

void TPythonSQLGeneratorService::GetBaseSQL(AnsiString& sql) {
  sql = cursor_command_ != nullptr ? cursor_command_->SQL() : AnsiString();
}

void TPythonSQLGeneratorService::GetFinalSQL(AnsiString& sql) {
  sql = cursor_command_ != nullptr ? cursor_command_->FinalSQL() : AnsiString();
}

void TPythonSQLGeneratorService::GetText24(AnsiString& text) { text.clear(); }

// ---- TSQLGenerator -------------------------------------------------------------------------------

std::unique_ptr<TSQLGenerator> TSQLGeneratorClass::Create(TSQLGeneratorServiceClassRef serviceClass) const {
  (void)serviceClass;
  // A plain TSQLGeneratorClass has no generator type to build; TSQLGeneratorClassFor overrides
  // this for a concrete one.
  KESTRO_ASSERT(false, UnitName);
  return nullptr;
}

std::unique_ptr<TSQLGenerator> TSQLGenerator::Clone() { RaiseAbstractError(); }
void TSQLGenerator::GenerateTableSQL(AnsiString&, std::string_view, std::string_view) { RaiseAbstractError(); }
void TSQLGenerator::GenerateRecCountSQL(AnsiString&, bool) { RaiseAbstractError(); }
void TSQLGenerator::GenerateSelectValues(AnsiString&, std::string_view) { RaiseAbstractError(); }
void TSQLGenerator::GenerateEmptyTableSQL(AnsiString&, std::string_view) { RaiseAbstractError(); }
void TSQLGenerator::GenerateEmptyResultSQL(AnsiString&) { RaiseAbstractError(); }
void TSQLGenerator::GenerateSmartFetchKeyOnlySQL(AnsiString&, const TFieldDescArray&) { RaiseAbstractError(); }
void TSQLGenerator::GenerateSmartFetchDataByKeySQL(AnsiString&, TSmartFetchInfo&, TDAParamsInfo&, uint8_t*, int32_t) {
  RaiseAbstractError();
}
void TSQLGenerator::PrepareSmartFetchDataByKeySQL(std::string_view, TSmartFetchInfo&) { RaiseAbstractError(); }

// ---- TDASQLGenerator: construction and binding -------------------------------------------------

TDASQLGenerator::TDASQLGenerator(TSQLGeneratorServiceClassRef serviceClass)
    : service_(serviceClass->Create()),
      header_sb_(std::make_unique<AnsiStringBuilder>(100)),
      fields_sb_(std::make_unique<AnsiStringBuilder>(100)),
      middle_sb_(std::make_unique<AnsiStringBuilder>(100)),
      values_sb_(std::make_unique<AnsiStringBuilder>(100)),
      conditions_sb_(std::make_unique<AnsiStringBuilder>(100)),
      footer_sb_(std::make_unique<AnsiStringBuilder>(100)) {
  (void)reserved1_;
  (void)reserved2_;
}

// Frees the service, the builders and the smart-fetch texts. The record set, command, table info
// and record buffers are borrowed and stay untouched. A smart-fetch info prepared here must not
// have its texts read after this point.
TDASQLGenerator::~TDASQLGenerator() = default;

const TSQLGeneratorClass* TDASQLGenerator::GeneratorClass() const {
  return static_cast<const TSQLGeneratorClass*>(ClassType());
}

// The command is taken once, here, so a record set that gets another command has to be bound
// again. Cached record buffers are not dropped by rebinding; Clear does that.
void TDASQLGenerator::SetRecordSet(TCRRecordSet* recordSet) {
  record_set_ = recordSet;
  command_ = recordSet != nullptr ? recordSet->GetCommand() : nullptr;
}

TCRConnection* TDASQLGenerator::GetConnection() const {
  return command_ != nullptr ? command_->GetConnection() : nullptr;
}

TSQLInfo* TDASQLGenerator::GetSQLInfo() const {
  if (command_ != nullptr) return command_->GetSQLInfo();
  return DefaultSQLInfo();
}

const TSQLParserClass* TDASQLGenerator::GetParserClass() const {
  if (command_ != nullptr) return command_->CommandClass()->GetParserClass();
  return TSQLParser::StaticClass();
}

bool TDASQLGenerator::GetQuoteNames() const {
  if (command_ == nullptr) return false;
  Variant value;
  // The property is read on each call and not cached, so a change applies from the next name
  // written.
  command_->GetProp(21, value);
  return value.AsBoolean();
}

void TDASQLGenerator::QuoteName(AnsiString& result, std::string_view name) const {
  TSQLInfo* info = GetSQLInfo();
  if (GetQuoteNames() || info->QuotesNeeded(name)) {
    result = info->Quote(name);
  } else {
    result = AnsiString(name);
  }
}

bool TDASQLGenerator::GetFullRefresh() const {
  if (record_set_ == nullptr) return false;
  Variant value84;
  Variant value30;
  record_set_->GetProp(84, value84);
  record_set_->GetProp(30, value30);
  return value84.AsBoolean() || value30.AsBoolean();
}

bool TDASQLGenerator::GetCachedUpdates() const { return record_set_ != nullptr && record_set_->CachedUpdates(); }

bool TDASQLGenerator::GetInCacheProcessing() const {
  return record_set_ != nullptr && record_set_->InCacheProcessing();
}

void* TDASQLGenerator::OldRecBuf() {
  // A separate flag marks the buffer as read, so a null answer from the service is remembered too
  // and not asked for again.
  if (!old_rec_buf_read_) {
    old_rec_buf_ = service_->GetOldRecBuf();
    old_rec_buf_read_ = true;
  }
  return old_rec_buf_;
}

void* TDASQLGenerator::NewRecBuf() {
  if (!new_rec_buf_read_) {
    new_rec_buf_ = service_->GetNewRecBuf();
    new_rec_buf_read_ = true;
  }
  return new_rec_buf_;
}

std::unique_ptr<TSQLGenerator> TDASQLGenerator::Clone() {
  // Only the record set carries over. Options such as NoNullCheck start with the values the
  // constructor gives them, and the new service has none of the old one's state: a Python service
  // needs its command set again.
  std::unique_ptr<TSQLGenerator> result = GeneratorClass()->Create(service_->ServiceClass());
  if (auto* generator = dynamic_cast<TDASQLGenerator*>(result.get())) generator->SetRecordSet(record_set_);
  return result;
}

// ---- builders ------------------------------------------------------------------------------------

void TDASQLGenerator::Clear() {
  // The builders are emptied but not replaced, because recorded parameters point at them through
  // SB. Offsets of the previous statement must be taken before this call, since GetParamOffset
  // works from the current lengths.
  header_sb_->SetLength(0);
  fields_sb_->SetLength(0);
  middle_sb_->SetLength(0);
  values_sb_->SetLength(0);
  conditions_sb_->SetLength(0);
  footer_sb_->SetLength(0);
  encrypted_aliases_.clear();
  old_rec_buf_ = nullptr;
  new_rec_buf_ = nullptr;
  // Without resetting the flags, the next statement would compare and test the buffers of the
  // record handled before.
  old_rec_buf_read_ = false;
  new_rec_buf_read_ = false;
}

// The order of the appends must match the sums in GetParamOffset, or parameter positions would
// point at the wrong text.
void TDASQLGenerator::AssembleSQL(AnsiString& sql) const {
  sql.clear();
  sql.reserve(static_cast<size_t>(header_sb_->Length() + fields_sb_->Length() + middle_sb_->Length() +
                                  values_sb_->Length() + conditions_sb_->Length() + footer_sb_->Length()));
  sql += header_sb_->ToString();
  sql += fields_sb_->ToString();
  sql += middle_sb_->ToString();
  sql += values_sb_->ToString();
  sql += conditions_sb_->ToString();
  sql += footer_sb_->ToString();
}

// Adds up the builders that stand before the parameter's own, found by address. With 12 characters
// in HeaderSB, 20 in FieldsSB and 8 in MiddleSB, a marker at position 5 of ValuesSB gets offset 40
// and stands at position 45 of the statement. Call it once the statement is complete, as text
// added later to an earlier builder shifts the result.
int32_t TDASQLGenerator::GetParamOffset(const TDAParamInfo& paramInfo) const {
  const AnsiStringBuilder* sb = paramInfo.SB;
  int32_t offset = header_sb_->Length();
  if (sb == fields_sb_.get()) return offset;
  // MiddleSB is added without a test of its own, so a parameter recorded there, like one in
  // HeaderSB, ends in the error below.
  offset += fields_sb_->Length() + middle_sb_->Length();
  if (sb == values_sb_.get()) return offset;
  offset += values_sb_->Length();
  if (sb == conditions_sb_.get()) return offset;
  offset += conditions_sb_->Length();
  if (sb == footer_sb_.get()) return offset;
  service_->RaiseError(Format(SInternalError, {"TDASQLGenerator.GetParamOffset", "ParamInfo.SB", "Unknown"}));
}

// ---- null and modification tests -----------------------------------------------------------------

namespace {

// Calls fn for every child field of an object field: the fields whose parent it is, from
// its own position in the list on.
template <class Fn>
void ForEachChildField(TData& data, TFieldDesc* field, Fn&& fn) {
  TFieldDescs& fields = data.Fields();
  for (int i = std::max<int>(0, field->FieldNo); i < fields.Count(); ++i) {
    TFieldDesc* child = fields.Items(i);
    if (child != nullptr && child->ParentField() == field) {
      // The callback returns false to end the walk early.
      if (!fn(static_cast<TCRFieldDesc*>(child))) return;
    }
  }
}

}  // namespace

bool TDASQLGenerator::InternalFieldIsNull(TCRFieldDesc* field, bool useOld, TData* data, void* oldRecBuf,
                                          void* newRecBuf) {
  KESTRO_ASSERT(field != nullptr && data != nullptr, UnitName);
  if (field->IsObject()) {
    int children = 0;
    bool allNull = true;
    ForEachChildField(*data, field, [&](TCRFieldDesc* child) {
      ++children;
      // The recursion handles objects nested in objects, and the first child with a value settles
      // the answer.
      if (!InternalFieldIsNull(child, useOld, data, oldRecBuf, newRecBuf)) {
        allNull = false;
        return false;
      }
      return true;
    });
    // An object field without child fields counts as not null. Two null children give true; one
    // null child and one with a value give false.
    return children > 0 && allNull;
  }
  return data->GetNull(field, useOld ? oldRecBuf : newRecBuf);
}

bool TDASQLGenerator::FieldIsNull(TCRFieldDesc* field, bool useOld) {
  KESTRO_ASSERT(record_set_ != nullptr, UnitName);
  // The old buffer is requested only for an old-value test, while the new one is requested in both
  // cases.
  void* oldBuf = useOld ? OldRecBuf() : nullptr;
  return InternalFieldIsNull(field, useOld, record_set_, oldBuf, NewRecBuf());
}

// The order of the tests matters: blobs and object fields have their own rules and must leave
// before the null test and the plain value comparison.
bool TDASQLGenerator::InternalFieldModified(TCRFieldDesc* field, TData* data, void* oldRecBuf, void* newRecBuf) {
  KESTRO_ASSERT(field != nullptr && data != nullptr, UnitName);
  if (field->IsBlob()) {
    if (!data->InCacheProcessing()) {
      TBlob* blob = data->GetBlob(field, newRecBuf);
      // Outside cache processing the new record's blob itself shows the change through its
      // rollback copy; the service is asked only when there is none.
      return blob->CanRollback() || service_->BlobFieldModified(field);
    }
    // During cache processing the two records are compared by blob object, not by content, so two
    // distinct objects with equal data count as modified.
    return data->GetFieldObject(field, oldRecBuf) != data->GetFieldObject(field, newRecBuf);
  }
  if (field->IsObject()) {
    bool modified = false;
    ForEachChildField(*data, field, [&](TCRFieldDesc* child) {
      modified = InternalFieldModified(child, data, oldRecBuf, newRecBuf);
      // Stops at the first modified child; an object field without children is reported as
      // unmodified.
      return !modified;
    });
    return modified;
  }

  const bool oldNull = data->GetNull(field, oldRecBuf);
  const bool newNull = data->GetNull(field, newRecBuf);
  // Two nulls are equal and a null against a value is a change, so the comparison below runs only
  // with two real values.
  if (oldNull || newNull) return oldNull != newNull;

  // The old value as it is stored, compared with the new record's value.
  void* valueBuf = nullptr;
  Word len = 0;
  bool nativeBuffer = true;
  // A child field's value has to be extracted from its parent, which may yield a separate buffer;
  // a top-level value is read in place, with a length only for types that store one.
  if (field->HasParent()) {
    bool isBlank = false;
    data->GetChildField(field, oldRecBuf, valueBuf, len, isBlank, nativeBuffer);
  } else {
    valueBuf = TData::FieldData(oldRecBuf, *field);
    len = field->HasValueLen() ? TData::GetValueLen(oldRecBuf, *field) : 0;
  }
  // Frees the value on return and also when the comparison throws. The buffer flag goes along
  // because a pointer straight into the record must not be released like an extracted copy.
  ScopeExit freeValueBuf([&] { TData::FreeValueBuf(valueBuf, nativeBuffer); });
  const int order = data->CompareFieldValue(valueBuf, len, false, field->DataType(), newRecBuf, field,
                                            CompareOptionBit(coOrdinalCompare), false);
  return order != 0;
}

bool TDASQLGenerator::FieldModified(TCRFieldDesc* field) {
  KESTRO_ASSERT(record_set_ != nullptr, UnitName);
  return InternalFieldModified(field, record_set_, OldRecBuf(), NewRecBuf());
}

// ---- names -----------------------------------------------------------------------------------------

bool TDASQLGenerator::SingleTable() const {
  // Without a record set there is nothing to qualify against, so this answers true. A record set
  // with no table information, or with an empty table list, answers false, and GetActualFieldName
  // then qualifies fields that have a table.
  if (record_set_ == nullptr) return true;
  const TCRTablesInfo* tables = record_set_->TablesInfo();
  return tables != nullptr && tables->Count() == 1;
}

AnsiString TDASQLGenerator::RecordSetSQL() const {
  return record_set_ != nullptr ? record_set_->SQL() : AnsiString();
}

AnsiString TDASQLGenerator::NormalizedTableName(std::string_view name) const {
  return GetSQLInfo()->NormalizeName(name, GetQuoteNames(), false);
}

AnsiString TDASQLGenerator::TableText() const {
  // SetTableInfo must have supplied the updating table before a statement asks for its name.
  KESTRO_ASSERT(table_info_ != nullptr, UnitName);
  return NormalizedTableName(table_info_->GetTableName());
}

void TDASQLGenerator::GetActualFieldName(AnsiString& name, TCRFieldDesc* field, bool useTableAlias) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  field->GetQuotedActualName(name, *GetSQLInfo(), GetQuoteNames());
  // With several tables, column ID of a table with alias t becomes t.ID; without an alias, table
  // Orders gives Orders.ID, each subject to the dialect's quoting. Column and qualifier are quoted
  // separately, so the dot stays outside the quotes.
  if (useTableAlias && !SingleTable() && field->TableInfo != nullptr) {
    const AnsiString& alias = field->TableInfo->TableAlias();
    const AnsiString table = alias.empty() ? field->TableInfo->GetTableName() : alias;
    name = NormalizedTableName(table) + "." + name;
  }
}

void TDASQLGenerator::GetActualTableName(AnsiString& name, TCRFieldDesc* field) {
  // The name is returned as stored, without the normalisation that GetActualFieldName applies to
  // its qualifier.
  name = field != nullptr && field->TableInfo != nullptr ? field->TableInfo->GetTableName() : AnsiString();
}

// DecodeFieldIndex reverses this for numbers: "3" becomes "_3", which decodes to 3.
void TDASQLGenerator::IndexToAlias(AnsiString& alias, std::string_view text) { alias = "_" + AnsiString(text); }

int32_t TDASQLGenerator::DecodeFieldIndex(std::string_view paramName) {
  if (paramName.size() <= 1 || paramName[0] != '_') return -1;
  // Decimal digits only, with an optional sign: "_x1" or "_$1" are not field indexes.
  std::string_view digits = paramName.substr(1);
  bool negative = false;
  if (digits[0] == '-' || digits[0] == '+') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A sign with nothing after it, as in "_-", is not an index.
  if (digits.empty()) return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    // Checking after every digit keeps the next multiplication within 64 bits however long the
    // name is. The limit is one above the largest int32_t so that "_-2147483648" still passes; the
    // test after the sign is applied rejects "_2147483648".
    if (value > 2147483648LL) return -1;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return -1;
  return static_cast<int32_t>(value);
}

void TDASQLGenerator::GetParamMarker(AnsiString& marker, TDAParamsInfo& paramsInfo) {
  (void)paramsInfo;
  // AddParam calls this before it records its own entry, so an override that numbers its markers
  // finds only the earlier parameters in paramsInfo.
  marker = "?";
}

// Naming: the field's name (blanks as "_" when parameter names cannot be quoted and the
// markers are named); "Old_" in front for an old value; "P_<index>_" in front of that for
// Index 0 or more (a refresh parameter the owner already has gets Index 1); the prefix and
// the field number instead of the name when the name is too long, or needs quotes that the
// dialect does not allow in parameter names; quoted where the dialect allows it and the
// generator quotes every name or the field's own name needs quotes.
void TDASQLGenerator::AddParam(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, TCRFieldDesc* field,
                               _TStatementType statementType, TParamDirection paramType, int32_t index, bool old,
                               bool allowDuplicates) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  TSQLInfo* info = GetSQLInfo();
  const bool quotable = ParamNamesQuotable();

  AnsiString name = field->Name;
  // Blanks matter only when the name itself is written into the SQL; with positional markers it
  // appears just in the parameter list and keeps them.
  if (!quotable && !positional_markers_) std::replace(name.begin(), name.end(), ' ', '_');
  AnsiString prefix = old ? "Old_" : "";
  // The owner is asked for the bare name, before any prefix, and a match replaces whatever index
  // the caller passed.
  if (statementType == _stRefresh && service_->ParamExists(name)) index = 1;
  // For an old value with index 2 the prefix becomes "P_2_Old_", so field Price is recorded as
  // P_2_Old_Price.
  if (index >= 0) prefix = "P_" + IntToStr(index) + "_" + prefix;

  AnsiString paramName;
  bool fromField = true;
  // The length counts the prefix but not quotes added later. With a driver limit of 30, "Old_" and
  // a name of 28 characters make 32, so field number 7 becomes Old_7. The prefix is kept so that
  // old and new values still get different names.
  if (static_cast<int64_t>(prefix.size() + name.size()) > GetMaxParamNameLength() ||
      (!quotable && info->QuotesNeeded(name))) {
    paramName = prefix + IntToStr(field->FieldNo);
    fromField = false;
  } else {
    paramName = prefix + name;
  }
  // A name built from the field number does not need quotes on account of the field's own name, so
  // only the quote-all setting quotes it.
  if (quotable && (GetQuoteNames() || (fromField && info->QuotesNeeded(field->Name)))) {
    paramName = info->Quote(paramName);
  }

  // Taken before the marker is written, since the recorded range must begin at the marker's first
  // character.
  const int32_t start = sb.Length();
  if (positional_markers_) {
    AnsiString marker;
    GetParamMarker(marker, paramsInfo);
    sb.Append(marker);
  } else {
    sb.AppendChar(GetParamChar());
    sb.Append(paramName);
  }

  // The marker is already in the text by now; a duplicate only shares the earlier entry, whose
  // positions stay those of the first occurrence. A caller that binds by position must allow
  // duplicates to get one entry per marker. Old and new values of a field do not merge, because
  // their names differ.
  if (!allowDuplicates) {
    for (int i = 0; i < paramsInfo.Count(); ++i) {
      TDAParamInfo* item = paramsInfo.Items(i);
      if (item->FieldDesc == field && item->ParamName == paramName) {
        // A shared entry can be widened to input/output but is never narrowed by a later use.
        if (paramType == pdInputOutput) item->ParamType = pdInputOutput;
        return;
      }
    }
  }

  TDAParamInfo* item = paramsInfo.Add();
  item->FieldDesc = field;
  item->Old = old;
  item->ParamName = paramName;
  item->ParamType = paramType;
  // GetParamOffset compares this address with the generator's own builders, so a marker written to
  // a foreign builder cannot be placed in the statement.
  item->SB = &sb;
  // Turns 0-based lengths into 1-based positions, with the end just past the marker. After 10
  // characters of text, "?" is recorded as 11 to 12 and ":ID" as 11 to 14.
  item->StartPosition = start + 1;
  item->EndPosition = sb.Length() + 1;
}

// ---- SQL text rewriting --------------------------------------------------------------------------

void TDASQLGenerator::GetFromClause(AnsiString& text, std::string_view sql) const {
  // The namespace prefix is required here and in the helpers below: an unqualified call would find
  // the member of the same name instead of the free function.
  text = kestro::GetFromClause(sql, GetParserClass(), true, MacroChar);
}

void TDASQLGenerator::GetWhereClause(AnsiString& text, std::string_view sql) const {
  text = kestro::GetWhereClause(sql, GetParserClass(), true, MacroChar);
}

void TDASQLGenerator::AddWhere(AnsiString& result, std::string_view sql, std::string_view condition) const {
  result = kestro::AddWhere(sql, condition, GetParserClass(), true, MacroChar);
}

void TDASQLGenerator::SetWhere(AnsiString& result, std::string_view sql, std::string_view condition) const {
  result = kestro::SetWhere(sql, condition, GetParserClass(), true, MacroChar);
}

void TDASQLGenerator::SetOrderBy(AnsiString& result, std::string_view sql, std::string_view orderBy) const {
  // Unlike the other helpers, this passes no macro character, so the free function alone decides
  // how macros are treated.
  result = kestro::SetOrderBy(sql, orderBy, GetParserClass());
}

}  // namespace kestro

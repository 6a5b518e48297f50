// Metadata queries: the dispatch by kind, the kinds and restrictions lists, the column
// layouts of every kind and the helpers for drivers. TDataHelper is in
// CRAccessMetaDataHelper.cpp.
#include "dataaccess/CRAccessMetaData.h"

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataList.h"
#include "platform/Exceptions.h"
#include "platform/Narrow.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Answers schema questions as rows of one reusable in-memory result. A request closes whatever the
// previous one left open, hands the connection to the internal record set and compares the
// normalised kind against fixed names to pick a getter. The two kinds answered here follow one
// order: lay out the fields, open the result, append, fill and post each row, then rewind. The
// other getters only raise, so a driver overrides them, using the field builders and helpers
// below. Layout must come before opening, because the writer's buffer is sized from the record it
// describes.
constexpr const char* UnitName = "CRAccess";
constexpr char SUnsupportedMetaDataKind[] = "Unsupported metadata kind";

[[noreturn]] void RaiseUnsupportedKind() { throw Exception(SUnsupportedMetaDataKind); }

// The restriction names of a kind (lower-cased), in order.
const std::vector<const char*>* RestrictionsOf(std::string_view kind) {
  // These lists are static so that the pointer handed back stays valid after the return; they are
  // built on the first call and shared by later ones.
  static const std::vector<const char*> restrictions = {"METADATA_NAME"};
  static const std::vector<const char*> tables = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
  static const std::vector<const char*> columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"};
  static const std::vector<const char*> procedures = {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME",
                                                      "PROCEDURE_TYPE"};
  static const std::vector<const char*> procedureParameters = {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA",
                                                               "PROCEDURE_NAME", "PARAMETER_NAME"};
  static const std::vector<const char*> indexes = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"};
  static const std::vector<const char*> constraints = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                       "CONSTRAINT_NAME", "CONSTRAINT_TYPE"};
  static const std::vector<const char*> constraintColumns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                             "CONSTRAINT_NAME", "COLUMN_NAME"};
  // The comparisons are exact, so the caller lower-cases first. Index columns are restricted by
  // index name, not column name, and therefore share the list of indexes. A kind with no list,
  // such as "databases" or "metadatakinds", ends at the null pointer.
  if (kind == "restrictions") return &restrictions;
  if (kind == "tables") return &tables;
  if (kind == "columns") return &columns;
  if (kind == "procedures") return &procedures;
  if (kind == "procedureparameters") return &procedureParameters;
  if (kind == "indexes" || kind == "indexcolumns") return &indexes;
  if (kind == "constraints") return &constraints;
  if (kind == "constraintcolumns") return &constraintColumns;
  return nullptr;
}

}  // namespace

// --- creation ----------------------------------------------------------------------------------

std::unique_ptr<TCRMetaData> TCRMetaDataClass::Create() const {
  TObject* object = CreateInstance();
  // The cast gives null both for no object and for an object of another class; deleting a null
  // pointer does nothing, so one branch serves both.
  auto* raw = dynamic_cast<TCRMetaData*>(object);
  if (raw == nullptr) {
    delete object;
    RaiseAssertion(UnitName, __LINE__, "Metadata class cannot be created");
  }
  std::unique_ptr<TCRMetaData> metaData(raw);
  // Runs once the object is complete and owned: the virtual call then reaches the driver's
  // CreateRecordSet, and an exception from it still frees the object.
  metaData->AfterConstruction();
  return metaData;
}

TCRMetaData::TCRMetaData() : data_(std::make_unique<TMemData>()) {
  // The columns come from the Create...Fields builders and must survive Open.
  data_->AutoInitFields = false;
  data_helper_ = std::make_unique<TDataHelper>(data_.get());
}

TCRMetaData::~TCRMetaData() {
  // Each helper holds a plain pointer to its store, so it is freed before the store it works on.
  record_set_helper_.reset();
  data_helper_.reset();
  record_set_.reset();
  data_.reset();
}

void TCRMetaData::AfterConstruction() {
  record_set_ = CreateRecordSet();
  KESTRO_ASSERT(record_set_ != nullptr, UnitName);
  // A record set may have no map rules, in which case there is nothing to switch off.
  if (TCRMapRules* rules = record_set_->CRMapRules()) rules->Enabled = false;
  record_set_->SetProp(prFetchAll, true);
  record_set_->SetProp(prStringsInRecord, false);
  record_set_helper_ = std::make_unique<TDataHelper>(record_set_.get());
}

// Reached through AfterConstruction when a class does not override it, so such an object never
// finishes its creation.
std::unique_ptr<TCRRecordSet> TCRMetaData::CreateRecordSet() { RaiseAbstractError(); }

// --- requests ----------------------------------------------------------------------------------

TMemData* TCRMetaData::GetMetaData(TCRConnection* connection, TCRTransaction* transaction, std::string_view kind,
                                   const TStringList& restrictions) {
  // Closing comes before any other step, so rows returned by an earlier request are gone even when
  // this request then raises.
  data_->Close();
  record_set_->Close();
  record_set_->SetConnection(connection);
  record_set_->SetTransaction(transaction);
  // Normalising once here lets the dispatch use plain equality: " Tables " arrives as "tables".
  return InternalGetMetaData(LowerCase(Trim(kind)), restrictions);
}

TMemData* TCRMetaData::InternalGetMetaData(const AnsiString& kind, const TStringList& restrictions) {
  // The list of kinds takes no restrictions; any given with this kind are ignored.
  if (kind.empty() || kind == "metadatakinds") return GetMetaDataKinds();
  if (kind == "restrictions") return GetRestrictions(restrictions);
  if (kind == "tables") return GetTables(restrictions);
  if (kind == "columns") return GetColumns(restrictions);
  if (kind == "procedures") return GetProcedures(restrictions);
  if (kind == "procedureparameters") return GetProcedureParameters(restrictions);
  if (kind == "indexes") return GetIndexes(restrictions);
  if (kind == "indexcolumns") return GetIndexColumns(restrictions);
  if (kind == "constraints") return GetConstraints(restrictions);
  if (kind == "constraintcolumns") return GetConstraintColumns(restrictions);
  // From here on the kinds are recognised but absent from the base's kinds list. A driver that
  // implements one also adds its name in GetMetaDataKindsList, or callers cannot discover it.
  if (kind == "databases") return GetDatabases(restrictions);
  if (kind == "datatypes") return GetDataTypes(restrictions);
  if (kind == "users") return GetUsers(restrictions);
  if (kind == "roles") return GetRoles(restrictions);
  if (kind == "userdefinedtypes") return GetUserDefinedTypes(restrictions);
  if (kind == "packages") return GetPackages(restrictions);
  RaiseUnsupportedKind();
}

void TCRMetaData::OpenResult() {
  data_->Open();
  // The buffer is allocated anew for each result, since the record size changes with the kind's
  // fields.
  data_helper_->AllocBuffer();
}

TMemData* TCRMetaData::FinishResult() {
  // Appending leaves the position unspecified for the caller, so the result is rewound. The
  // pointer returned does not pass ownership.
  data_->SetToBegin();
  return data_.get();
}

// --- kinds and restrictions --------------------------------------------------------------------

void TCRMetaData::CreateMetaDataKindsFields() { SetResultFields({{"METADATA_NAME", dtString, 50}}); }

void TCRMetaData::GetMetaDataKindsList(TStringList& list) {
  list.Clear();
  // The list may come in sorted from earlier use; sorting is off while the names are added.
  list.SetSorted(false);
  for (const char* kind : {"MetaDataKinds", "Restrictions", "Tables", "Columns", "Procedures", "ProcedureParameters",
                           "Indexes", "IndexColumns", "Constraints", "ConstraintColumns"}) {
    list.Add(kind);
  }
  // Case sensitivity is set before sorting, so that the order is already the case-insensitive one:
  // Columns comes first and Tables last.
  list.SetCaseSensitive(false);
  list.SetSorted(true);
}

TMemData* TCRMetaData::GetMetaDataKinds() {
  TStringList kinds;
  // A virtual call, so kinds added by a driver become rows without overriding this getter.
  GetMetaDataKindsList(kinds);
  CreateMetaDataKindsFields();
  OpenResult();
  for (int i = 0; i < kinds.Count(); ++i) {
    data_helper_->AppendRecord();
    data_helper_->SetFieldValue(1, kinds.Strings(i));
    data_helper_->PostRecord();
  }
  return FinishResult();
}

void TCRMetaData::CreateRestrictionsFields() {
  SetResultFields({{"METADATA_NAME", dtString, 50}, {"RESTRICTION_NAME", dtString, 50}});
}

void TCRMetaData::GetRestrictionsList(TStringList& list, std::string_view kind) {
  list.Clear();
  // An unknown kind leaves the list empty and raises nothing.
  if (const auto* names = RestrictionsOf(LowerCase(kind))) {
    for (const char* name : *names) list.Add(name);
  }
}

TMemData* TCRMetaData::GetRestrictions(const TStringList& restrictions) {
  // The kind is named under METAINFO_NAME; the restriction this kind lists is
  // METADATA_NAME, so that name is read when the first is absent.
  const int at = restrictions.IndexOfName("METAINFO_NAME");
  // Presence decides, not content: a METAINFO_NAME line with an empty value gives an empty name,
  // which lists every kind without looking at METADATA_NAME.
  const AnsiString named = at >= 0 ? restrictions.ValueFromIndex(at) : restrictions.Values("METADATA_NAME");
  const AnsiString name = LowerCase(Trim(named));

  CreateRestrictionsFields();
  OpenResult();
  TStringList list;
  // The kind looked up and the name shown are separate. Asking for "Tables" gives four rows under
  // "tables", while the full listing shows the same four under "Tables".
  auto addRows = [&](const AnsiString& kind, const AnsiString& listedAs) {
    GetRestrictionsList(list, kind);
    for (int i = 0; i < list.Count(); ++i) {
      data_helper_->AppendRecord();
      data_helper_->SetFieldValue(1, listedAs);
      data_helper_->SetFieldValue(2, list.Strings(i));
      data_helper_->PostRecord();
    }
  };
  if (!name.empty()) {
    // A name that matches no kind gives an empty result, not an error.
    addRows(name, name);
  } else {
    TStringList kinds;
    GetMetaDataKindsList(kinds);
    // Kinds without restrictions add no rows. With the base lists this makes 35: one for
    // Restrictions, four for each of six kinds and five for each of the two constraint kinds.
    for (int k = 0; k < kinds.Count(); ++k) addRows(LowerCase(kinds.Strings(k)), kinds.Strings(k));
  }
  return FinishResult();
}

// --- column layouts and getters ----------------------------------------------------------------

void TCRMetaData::SetResultFields(const std::vector<TFieldSpec>& fields) {
  // The result is reused between kinds, so old fields must go first; this also restarts the
  // numbering, which AddField takes from the field count.
  data_->ClearFields();
  for (const TFieldSpec& f : fields) AddField(f.Name, f.DataType, f.Length);
  // Done once after the last field, when all the slot sizes are known.
  data_->InitFieldsLayout();
}

std::vector<TCRMetaData::TFieldSpec> TCRMetaData::NameFields(std::initializer_list<const char*> names,
                                                              std::initializer_list<TFieldSpec> others) {
  std::vector<TFieldSpec> fields;
  fields.reserve(names.size() + others.size());
  // Only the pointer is kept, so the names must outlive the specification; the callers pass string
  // literals.
  for (const char* name : names) fields.push_back({name, dtString, 100});
  fields.insert(fields.end(), others);
  return fields;
}

void TCRMetaData::CreateTablesFields() {
  SetResultFields(NameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"}, {{"TABLE_TYPE", dtString, 50}}));
}

// Field numbers follow this order and are what SetFieldValue and CopyRecord take: COLUMN_NAME is
// 4, POSITION 5 and DEFAULT_VALUE 11. Inserting a field in the middle shifts every later number
// used by drivers.
void TCRMetaData::CreateColumnsFields() {
  SetResultFields(NameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"},
                             {{"POSITION", dtInt32, 0},
                              {"DATA_TYPE", dtString, 50},
                              {"DATA_LENGTH", dtInt32, 0},
                              {"DATA_PRECISION", dtInt32, 0},
                              {"DATA_SCALE", dtInt32, 0},
                              {"NULLABLE", dtInt32, 0},
                              {"DEFAULT_VALUE", dtMemo, 0}}));
}

void TCRMetaData::CreateProceduresFields() {
  SetResultFields(
      NameFields({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME"}, {{"PROCEDURE_TYPE", dtString, 50}}));
}

void TCRMetaData::CreateProcedureParametersFields() {
  SetResultFields(NameFields({"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"},
                             {{"POSITION", dtInt32, 0},
                              {"DIRECTION", dtString, 10},
                              {"DATA_TYPE", dtString, 50},
                              {"DATA_LENGTH", dtInt32, 0},
                              {"DATA_PRECISION", dtInt32, 0},
                              {"DATA_SCALE", dtInt32, 0}}));
}

// The index has its own catalog and schema beside the table's, so INDEX_NAME is field 6 and UNIQUE
// field 7.
void TCRMetaData::CreateIndexesFields() {
  SetResultFields(
      NameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"},
                 {{"UNIQUE", dtInt32, 0}}));
}

void TCRMetaData::CreateIndexColumnsFields() {
  SetResultFields(NameFields(
      {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME", "COLUMN_NAME"},
      {{"COLUMN_POSITION", dtInt32, 0}, {"SORT_ORDER", dtString, 4}}));
}

void TCRMetaData::CreateConstraintsFields() {
  // Every field is a plain name field here, so CONSTRAINT_TYPE has 100 characters, unlike the 50
  // of TABLE_TYPE.
  SetResultFields(NameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE",
                              "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"}));
}

void TCRMetaData::CreateConstraintColumnsFields() {
  SetResultFields(NameFields({"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"},
                             {{"COLUMN_POSITION", dtInt32, 0}}));
}

void TCRMetaData::CreateDatabasesFields() { SetResultFields({{"DATABASE_NAME", dtString, 100}}); }

TMemData* TCRMetaData::GetTables(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetColumns(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetProcedures(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetProcedureParameters(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetIndexes(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetIndexColumns(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetConstraints(const TStringList&) { RaiseAbstractError(); }
TMemData* TCRMetaData::GetConstraintColumns(const TStringList&) { RaiseUnsupportedKind(); }
TMemData* TCRMetaData::GetDatabases(const TStringList&) { RaiseUnsupportedKind(); }
TMemData* TCRMetaData::GetDataTypes(const TStringList&) { RaiseUnsupportedKind(); }
TMemData* TCRMetaData::GetUsers(const TStringList&) { RaiseUnsupportedKind(); }
TMemData* TCRMetaData::GetRoles(const TStringList&) { RaiseUnsupportedKind(); }
TMemData* TCRMetaData::GetUserDefinedTypes(const TStringList&) { RaiseUnsupportedKind(); }
TMemData* TCRMetaData::GetPackages(const TStringList&) { RaiseUnsupportedKind(); }

// --- helpers for drivers -----------------------------------------------------------------------

void TCRMetaData::AddField(std::string_view name, Word dataType, int32_t length) {
  // Before AfterConstruction there is no internal record set, and the result's own class stands
  // in.
  auto field = std::make_unique<TFieldDesc>(record_set_ != nullptr ? record_set_->DataClass() : data_->DataClass());
  field->Name = AnsiString(name);
  field->ActualName = AnsiString(name);
  field->SetDataType(dataType);
  // A Word ends at 65535, hence the checked conversion; a plain cast would turn 70000 into 4464.
  // Zero and negative lengths both mean that no length is set.
  const Word fieldLength = length > 0 ? CheckedNarrow<Word>(length, "Field length") : 0;
  if (length > 0) field->Length = fieldLength;
  // The slot the result's record layout gives the type: a string keeps its 16-bit
  // length and a terminating zero beside the characters, so its slot is larger than the
  // characters alone.
  field->Size = data_->DataClass()->GetFieldDataSize(dataType, fieldLength);
  // Counted before the field is added, so the first field gets number 1.
  field->FieldNo = static_cast<Word>(data_->Fields().Count() + 1);  // a metadata table's few columns
  data_->Fields().Add(field.release());
}

void TCRMetaData::CopyRecord(const std::vector<int32_t>& source, const std::vector<int32_t>& dest) {
  // The caller must have read a row with the reader and appended one with the writer; posting is
  // left to the caller too. With source {3, 1} and dest {1, 2}, reader column 3 goes to result
  // column 1 and reader column 1 to result column 2.
  KESTRO_ASSERT(source.size() == dest.size(), UnitName);
  Variant value;
  for (size_t i = 0; i < source.size(); ++i) {
    record_set_helper_->GetFieldValue(source[i], value);
    data_helper_->SetFieldValue(dest[i], value);
  }
}

void TCRMetaData::ParseTypeList(std::vector<bool>& flags, std::string_view text,
                                const std::vector<std::string_view>& names) {
  // With names TABLE and VIEW, the text "view, synonym" gives False, True; the unknown piece is
  // ignored. A text of blanks only is not empty, so it does not select everything.
  flags.assign(names.size(), text.empty());
  if (text.empty()) return;
  std::vector<AnsiString> upperNames;
  upperNames.reserve(names.size());
  for (std::string_view name : names) upperNames.push_back(UpperCase(name));
  size_t start = 0;
  // The bound includes the text's size, so a trailing comma yields one last empty piece; after the
  // final piece start is size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const AnsiString piece = UpperCase(Trim(text.substr(start, end - start)));
    for (size_t i = 0; i < upperNames.size(); ++i) {
      if (piece == upperNames[i]) {
        flags[i] = true;
        break;
      }
    }
    start = end + 1;
  }
}

void TCRMetaData::ParseNameList(std::string_view text, TStringList& list) {
  list.Clear();
  // These settings come before the first Add, because duplicates are dropped only while the list
  // is sorted. "b, A,b" becomes A, B.
  list.SetCaseSensitive(false);
  list.SetDuplicates(dupIgnore);
  list.SetSorted(true);
  size_t start = 0;
  // For an empty text the loop still runs once, which produces the single empty entry.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    list.Add(UpperCase(Trim(text.substr(start, end - start))));
    start = end + 1;
  }
}

void TCRMetaData::AddWhereCondition(AnsiString& where, std::string_view column, std::string_view value,
                                    bool addIfEmpty) {
  if (value.empty() && !addIfEmpty) return;
  AnsiString normalized;
  if (!value.empty()) {
    TCRCommand* command = record_set_->GetCommand();
    KESTRO_ASSERT(command != nullptr, UnitName);
    // The name is brought to the database's form before it is compared, so the internal record set
    // must exist by now.
    normalized = command->GetSQLInfo()->NormalizeName(value, false, true);
    if (normalized.empty() && !addIfEmpty) return;
  }
  // Conditions accumulate over successive calls, so the caller starts with an empty text and adds
  // the WHERE keyword itself. The column and the operator go in verbatim and must already be SQL
  // text; only the value is quoted.
  if (!where.empty()) where += " AND ";
  where += column;
  // The raw value is tested, not the normalised one: with addIfEmpty, a value that normalises to
  // nothing is compared with an empty literal instead of giving IS NULL.
  if (value.empty()) {
    where += " IS NULL";
  } else {
    where += " " + operator_ + " " + QuotedStr(normalized, '\'');
  }
}

}  // namespace kestro

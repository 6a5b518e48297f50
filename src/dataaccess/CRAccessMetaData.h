// Metadata queries of the data-access core.
//
// TCRMetaData answers schema questions as rows: the caller names a metadata kind and gives
// restrictions as name=value lines, and gets an in-memory record list with a fixed set of
// columns per kind:
//
//   TMemData* rows = metaData->GetMetaData (connection, transaction, "Columns", restrictions);
//
// The kind is matched after trimming and lower-casing. The base answers the list of kinds
// ("MetaDataKinds", also for an empty kind) and the list of restrictions ("Restrictions")
// itself, fixes the columns of every kind and gives a driver the tools to fill the other
// kinds from its own catalogue queries: an internal record set of the driver's record-set
// class (CreateRecordSet), a row writer over the result and a row reader over the
// internal record set (TDataHelper), CopyRecord, ParseTypeList and AddWhereCondition,
// which puts every value into a quoted SQL literal. A kind the base does not know, or
// whose getter the driver does not supply, raises "Unsupported metadata kind".
//
// The result stays owned by the metadata object: every request closes it, builds its
// columns again, fills it and returns the same object, valid until the next request.
//
// Kinds, restrictions and columns (string n: dtString of length n; int: dtInt32; memo:
// dtMemo):
//   MetaDataKinds        -                        METADATA_NAME string 50
//   Restrictions         METADATA_NAME            METADATA_NAME, RESTRICTION_NAME string 50
//   Tables               TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE
//   Columns              TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME
//   Procedures           PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME, PROCEDURE_TYPE
//   ProcedureParameters  PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME, PARAMETER_NAME
//   Indexes, IndexColumns  TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME
//   Constraints          TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, CONSTRAINT_TYPE
//   ConstraintColumns    TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, COLUMN_NAME
// (the columns of each kind are listed with its Create...Fields below). The Restrictions
// kind reads the kind it describes under METAINFO_NAME and, when that line is absent,
// under METADATA_NAME, the name it lists.
//
// Creating. The internal record set is made by the driver's CreateRecordSet, which a C++
// constructor cannot reach; so metadata objects are made by the class record's Create or
// by NewMetaData<T> (...), which construct the object and then run AfterConstruction.
//
// Threads: a metadata object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/Lists.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnection;
class TCRMetaData;
class TCRRecordSet;
class TCRTransaction;
class TData;
class TFieldDesc;
class TMemData;

// A row cursor over a record store: one record buffer that rows are written into and
// appended from, or read into.
class TDataHelper : public TObject {
  KESTRO_CLASS(TDataHelper, TObject)
 public:
  // data is not owned; no buffer yet.
  explicit TDataHelper(TData* data);
  // Frees the buffer (and the objects of a row appended and not posted).
  ~TDataHelper() override;
  TDataHelper(const TDataHelper&) = delete;
  TDataHelper& operator=(const TDataHelper&) = delete;

  TData* Data() const { return data_; }
  void* Buffer() const { return buffer_; }

  // Frees an old buffer and allocates one of the data's record size.
  void AllocBuffer();
  // Frees the buffer and forgets it.
  void FreeBuffer();
  // Initialises the buffer as a new record; when the data has fields that hold objects,
  // creates them (blobs included). A row appended before and not posted is dropped.
  void AppendRecord();
  // Appends the buffer to the data as a record, which takes over its objects.
  void PostRecord();
  // Reads the data's next record into the buffer; True unless the data is at its end.
  bool NextRecord();
  // The value of 1-based column in the buffer (Null for a null field).
  void GetFieldValue(int32_t column, Variant& value);
  Variant GetFieldValue(int32_t column);
  // Stores value into 1-based column of the buffer (Null or empty sets the field null).
  void SetFieldValue(int32_t column, const Variant& value);

 private:
  TFieldDesc* FieldOf(int32_t column) const;
  void DropAppendedObjects();

  TData* data_;
  void* buffer_ = nullptr;
  // The buffer holds the objects of a row appended and not yet posted.
  bool owns_objects_ = false;
};

// The class record of the metadata classes: the virtual constructor.
class TCRMetaDataClass : public TClass {
 public:
  using TClass::TClass;
  // A new metadata object of this class, constructed and then AfterConstruction run
  // (EAssertionFailed when the class cannot be created without arguments).
  std::unique_ptr<TCRMetaData> Create() const;
};

class TCRMetaData : public TObject {
  KESTRO_CLASS_META(TCRMetaData, TObject, TCRMetaDataClass)
 public:
  // The result data (a TMemData that keeps the fields it is given when it opens) and its
  // writer; the comparison operator "=".
  TCRMetaData();
  // Frees the writers, the internal record set and the result data.
  ~TCRMetaData() override;
  TCRMetaData(const TCRMetaData&) = delete;
  TCRMetaData& operator=(const TCRMetaData&) = delete;

  // The second half of the virtual constructor: the internal record set of CreateRecordSet
  // with its own map rules switched off (Enabled False), record-set property 12 (fetch
  // all) True and property 15 False; then its reader.
  virtual void AfterConstruction();

  // Closes the result and the internal record set, gives the internal record set the
  // connection and the transaction and answers InternalGetMetaData of the kind trimmed
  // and lower-cased. The answer stays owned here (the result data, or a record set of
  // the driver).
  TMemData* GetMetaData(TCRConnection* connection, TCRTransaction* transaction, std::string_view kind,
                        const TStringList& restrictions);

  // ---- the parts a driver works with ----
  TMemData& Data() const { return *data_; }
  TDataHelper& DataHelper() const { return *data_helper_; }
  TCRRecordSet* RecordSet() const { return record_set_.get(); }
  TDataHelper& RecordSetHelper() const { return *record_set_helper_; }
  // The comparison of AddWhereCondition ("=").
  const AnsiString& Operator() const { return operator_; }
  void SetOperator(std::string_view value) { operator_ = AnsiString(value); }

  // Adds a field to the result: name and actual name, data type, the size of its slot in
  // the result's records, the length when above 0, the 1-based field number. The field's
  // type flags come from the internal record set's class.
  void AddField(std::string_view name, Word dataType, int32_t length = 0);
  // For every i, the value of 1-based column source[i] of the internal reader's row is
  // stored into 1-based column dest[i] of the result row being written. Both lists have
  // the same length (assertion).
  void CopyRecord(const std::vector<int32_t>& source, const std::vector<int32_t>& dest);
  // flags gets one entry per name: all True for an empty text; otherwise the text is split
  // at ",", each piece trimmed and upper-cased, and the first upper-cased name it equals
  // gets True (the rest stay False).
  static void ParseTypeList(std::vector<bool>& flags, std::string_view text,
                            const std::vector<std::string_view>& names);
  // A comma-separated text as a sorted list of trimmed, upper-cased names without
  // duplicates (an empty text gives one empty entry).
  static void ParseNameList(std::string_view text, TStringList& list);
  // Nothing for an empty value unless addIfEmpty. Otherwise the value is normalised by
  // the SQL information of the internal record set's command with unquoting (a bare
  // value takes the database's identifier case, a quoted one loses its quotes); nothing
  // when that is empty and not addIfEmpty. Else " AND " when where is not empty, then
  // column + " IS NULL" for an empty value, or column + " " + Operator + " " + the
  // normalised value as an SQL string literal (single quotes, inner ones doubled).
  void AddWhereCondition(AnsiString& where, std::string_view column, std::string_view value, bool addIfEmpty);

 protected:
  // ---- virtual operations ----

  // The internal record set of the driver's record-set class. Abstract here.
  virtual std::unique_ptr<TCRRecordSet> CreateRecordSet();
  // Empty or "metadatakinds", "restrictions", the kinds with getters below; anything else
  // raises "Unsupported metadata kind". A driver handles its own kinds first.
  virtual TMemData* InternalGetMetaData(const AnsiString& kind, const TStringList& restrictions);

  virtual void CreateMetaDataKindsFields();
  // Clears the list and fills it, sorted case-insensitively, with MetaDataKinds,
  // Restrictions, Tables, Columns, Procedures, ProcedureParameters, Indexes,
  // IndexColumns, Constraints and ConstraintColumns. Drivers add their kinds after it.
  virtual void GetMetaDataKindsList(TStringList& list);
  // One METADATA_NAME row per kind of the list.
  virtual TMemData* GetMetaDataKinds();

  virtual void CreateRestrictionsFields();
  // Clears the list and adds the restriction names of the kind (matched ignoring case).
  virtual void GetRestrictionsList(TStringList& list, std::string_view kind);
  // With a kind named (METAINFO_NAME, else METADATA_NAME; trimmed and lower-cased): one
  // row per restriction of that kind under the name. Without: the restrictions of every
  // kind of the kinds list, in list order, under the kind as listed.
  virtual TMemData* GetRestrictions(const TStringList& restrictions);

  // The columns of each kind and its getter. The getters of Tables, Columns, Procedures,
  // ProcedureParameters, Indexes, IndexColumns and Constraints are abstract here; those
  // of ConstraintColumns, databases, datatypes, users, roles, userdefinedtypes and
  // packages raise "Unsupported metadata kind".
  // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME string 100, TABLE_TYPE string 50.
  virtual void CreateTablesFields();
  virtual TMemData* GetTables(const TStringList& restrictions);
  // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME string 100, POSITION int,
  // DATA_TYPE string 50, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, NULLABLE int,
  // DEFAULT_VALUE memo.
  virtual void CreateColumnsFields();
  virtual TMemData* GetColumns(const TStringList& restrictions);
  // PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME string 100, PROCEDURE_TYPE
  // string 50.
  virtual void CreateProceduresFields();
  virtual TMemData* GetProcedures(const TStringList& restrictions);
  // PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME, PARAMETER_NAME string 100,
  // POSITION int, DIRECTION string 10, DATA_TYPE string 50, DATA_LENGTH, DATA_PRECISION,
  // DATA_SCALE int.
  virtual void CreateProcedureParametersFields();
  virtual TMemData* GetProcedureParameters(const TStringList& restrictions);
  // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME
  // string 100, UNIQUE int.
  virtual void CreateIndexesFields();
  virtual TMemData* GetIndexes(const TStringList& restrictions);
  // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME,
  // COLUMN_NAME string 100, COLUMN_POSITION int, SORT_ORDER string 4.
  virtual void CreateIndexColumnsFields();
  virtual TMemData* GetIndexColumns(const TStringList& restrictions);
  // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, CONSTRAINT_TYPE,
  // INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME string 100.
  virtual void CreateConstraintsFields();
  virtual TMemData* GetConstraints(const TStringList& restrictions);
  // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, COLUMN_NAME string 100,
  // COLUMN_POSITION int.
  virtual void CreateConstraintColumnsFields();
  virtual TMemData* GetConstraintColumns(const TStringList& restrictions);
  virtual TMemData* GetDatabases(const TStringList& restrictions);
  // DATABASE_NAME string 100.
  virtual void CreateDatabasesFields();
  virtual TMemData* GetDataTypes(const TStringList& restrictions);
  virtual TMemData* GetUsers(const TStringList& restrictions);
  virtual TMemData* GetRoles(const TStringList& restrictions);
  virtual TMemData* GetUserDefinedTypes(const TStringList& restrictions);
  virtual TMemData* GetPackages(const TStringList& restrictions);

  // Empties the result's fields, adds (name, type, length) in order and lays the fields
  // out.
  struct TFieldSpec {
    const char* Name;
    Word DataType;
    int32_t Length;
  };
  void SetResultFields(const std::vector<TFieldSpec>& fields);
  // A string field of 100 characters for each name, in order, then the others.
  static std::vector<TFieldSpec> NameFields(std::initializer_list<const char*> names,
                                            std::initializer_list<TFieldSpec> others = {});
  // Opens the result and allocates the writer's buffer.
  void OpenResult();
  // Moves the result to its first row and answers it.
  TMemData* FinishResult();

  std::unique_ptr<TMemData> data_;
  std::unique_ptr<TDataHelper> data_helper_;
  std::unique_ptr<TCRRecordSet> record_set_;
  std::unique_ptr<TDataHelper> record_set_helper_;
  AnsiString operator_ = "=";
};

using TCRMetaDataClassRef = const TCRMetaDataClass*;

// A metadata object of the class T made with the arguments, then AfterConstruction run;
// when that fails the object is deleted and the failure passes on.
template <class T, class... Args>
std::unique_ptr<T> NewMetaData(Args&&... args) {
  static_assert(std::is_base_of_v<TCRMetaData, T>, "NewMetaData makes TCRMetaData objects");
  std::unique_ptr<T> metaData(new T(std::forward<Args>(args)...));
  metaData->AfterConstruction();
  return metaData;
}

}  // namespace kestro

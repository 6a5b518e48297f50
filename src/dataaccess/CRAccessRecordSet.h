// The abstract record set of the data-access core.
//
// TCRRecordSet is an in-memory record list (TMemData) filled from a statement: it owns one
// command (TCRCommand) that holds the SQL text, the parameters and the database cursor,
// prepares, executes and closes it, builds its field list from the statement description
// and fetches rows block by block straight into record items of its block allocator as
// navigation runs past the rows it holds. A database driver derives from it and supplies
// the command (CreateCommand), the field list (CreateFieldDescs) and the block fetch
// (FetchBlock).
//
// Creating. The command is made by the driver's CreateCommand, a virtual operation that a
// C++ constructor cannot reach; so record sets are made by the class record's Create or by
// NewRecordSet<T>(), which construct the object and then run AfterConstruction (the
// command, then the map rules of the command class, then the statement tables).
//
// Record layout (CalcRecordSize): the data fields that are neither calculated nor child
// fields, in list order (a dtWideString at an even offset, a value-length type with its
// 16-bit length in front), then one null indicator per field, then the trailer
//
//   ChangedBitsOffset    ceil(field count / 8) bytes   only with TrackChangedFields (94)
//   EncryptedBitsOffset  (n - 1) div 8 + 1 bytes        only with n > 0 encrypted fields
//   FetchStatusOffset    1 byte                         only outside sfNone (smart fetch)
//   RefIndexOffset       4 bytes (signed)               only outside sfNone
//   ItemPtrOffset        8 bytes                        only outside sfNone
//
// and RecordSize is the sum rounded up to even. Calculated and child fields get no place.
//
// Block fetch. Fetch asks the driver's FetchBlock to fill up to FetchRows items of a block
// (record data at item + 44, each field at Offset / DataOffset, the indicators at
// IndicatorOffset) and links the rows it placed; the items left over go to the allocator's
// free list. A short block sets FetchEnded. FetchRows must lie in 1-65535 (the block's
// item count is 16-bit): property 11 refuses other values and a fetch with such a value
// raises. In UniDirectional mode the list holds the latest block only and every fetch
// refills that block.
//
// Properties (SetProp / GetProp; both answer True for the ids they handle and raise
// "Internal error in TCRRecordSet.SetProp.\r\nInvalid Prop: <id>" (GetProp likewise) for
// any other): set only 10, 11, 14, 15, 17, 33, 41 (ignored), 42, 87, 89, 90; set and read
// 12, 30, 37, 38, 39, 84, 85, 86, 94.
//
// Threads: a record set is used by one thread at a time; Fetch enters the record store's
// clone lock while clones exist.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/MemDataFields.h"
#include "dataaccess/MemDataList.h"
#include "dataaccess/MemDataStore.h"
#include "platform/Classes.h"
#include "platform/Methods.h"
#include "platform/Types.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

class TCRConnection;
class TCRTransaction;
class TCRRecordSet;
class TCRTableInfo;
class TCRTablesInfo;
class TCRColumnsInfo;
class TSQLInfo;
class TCREncryptor;

// ---- field descriptor -------------------------------------------------------------------------

// The encryptor's outcome (crypto/CREncryption.h): decrypted, not encrypted, error.
enum TCRDecryptedDataType : uint8_t;

// The decryption procedure of a field: decrypts the stored value at value (kind: the data
// kind handed to the encryptor, length in and out) in place; result is the encryptor's
// outcome. The same type as the encryptor's TCRDecryptValueProc.
using TDecryptValueMethod = TMethod<void(void* value, Word kind, int32_t& length, TCRDecryptedDataType& result)>;

// The field descriptor of a record set: a TFieldDesc that also knows the column's database
// type, its table, how its value is mapped to another field type and how it is encrypted.
// GetLength and GetDataType answer the mapped form when a converter is set; the record
// keeps the database form.
class TCRFieldDesc : public TFieldDesc {
  KESTRO_CLASS_META(TCRFieldDesc, TFieldDesc, TFieldDescMetaFor<TCRFieldDesc>)
 public:
  // DBType, DBLength and DBScale 0, no rule or converter, MappedLength and MappedScale -1,
  // EncryptedBit -1.
  explicit TCRFieldDesc(const TDataMeta* recordSetClass);

  // MappedLength when a converter is set (the low 16 bits: -1 reads as 0xFFFF), else Length.
  Word GetLength() const override;
  // The converter's target type when a converter is set, else DataType.
  Word GetDataType() const override;
  // TFieldDesc::Assign, then (source must be a TCRFieldDesc: assertion otherwise) DBType,
  // DBLength, DBScale, MapRule, MappedScale, MappedHasValueLen and Converter copied and
  // MappedLength := source.GetLength(). The table, the encryption members, the name caches
  // and the smart-fetch flags are not copied.
  void Assign(const TFieldDesc& source) override;
  // Nothing for a field that is not fdkData. value True: read-only when the field belongs
  // to no table or to another one than updatingTable. value False: not read-only, and a
  // field of no table or of another one no longer required.
  virtual void ApplyUpdatingTable(bool value, const TCRTableInfo* updatingTable);
  // The actual name quoted by sqlInfo (always: unconditionally; else only when the SQL
  // information says quotes are needed). Each form is worked out once and then kept: the
  // answer does not change for another SQL information.
  virtual void GetQuotedActualName(AnsiString& name, const TSQLInfo& sqlInfo, bool always);
  AnsiString GetQuotedActualName(const TSQLInfo& sqlInfo, bool always) {
    AnsiString name;
    GetQuotedActualName(name, sqlInfo, always);
    return name;
  }

  Word DBType = 0;
  int32_t DBLength = 0;
  int32_t DBScale = 0;
  bool SmartFetchKey = false;
  bool Prefetched = false;
  TCRMapRule* MapRule = nullptr;  // not owned
  int32_t MappedLength = -1;
  int32_t MappedScale = -1;
  bool MappedHasValueLen = false;
  TOnDemandConverter* Converter = nullptr;  // not owned
  TEncryptValueMethod EncryptMethod;
  TDecryptValueMethod DecryptMethod;
  // Bits 0-7: the bit mask in the plain-value bitmap; bits 8 and up: its byte; -1: plain.
  int32_t EncryptedBit = -1;
  const TCRTableInfo* TableInfo = nullptr;  // not owned
  AnsiString QuotedName;
  AnsiString AlwaysQuotedName;
  AnsiString ColumnExpression;
  // The key flag (no driver of this system sets it) and whether the column may be written
  // (True from creation); read by the key and data field detection.
  bool IsKey = false;
  bool Updatable = true;
};

using TFieldDescArray = std::vector<TFieldDesc*>;

// The key fields, then the data fields, of an updating statement.
struct TKeyAndDataFields {
  TFieldDescArray KeyFieldDescs;
  TFieldDescArray DataFieldDescs;
};

// ---- smart fetch ---------------------------------------------------------------------------

enum TSmartFetchState : uint8_t { sfNone = 0, sfMetaInfo = 1, sfKeyOnly = 2, sfDataByKey = 3 };
enum TFetchedStatus : uint8_t { fsNotFetched = 0, fsFetched = 1, fsFree = 2 };

// The object that makes the SQL generator of smart fetch.
class TSmartFetchSource {
 public:
  virtual ~TSmartFetchSource() = default;
  virtual std::unique_ptr<TObject> CreateSmartFetchSQLGenerator() = 0;
};

// The state of smart fetch: the generator (owned), whether the data-by-key statement is in
// the command, the parameter positions of the caller's statement (owned), the key fields,
// and two values the generator keeps for itself.
class TSmartFetchInfo : public TObject {
  KESTRO_CLASS(TSmartFetchInfo, TObject)
 public:
  // SQLGenerator from source, an empty ParamsInfo of TDAParamInfo items.
  explicit TSmartFetchInfo(TSmartFetchSource& source);
  ~TSmartFetchInfo() override;
  TSmartFetchInfo(const TSmartFetchInfo&) = delete;
  TSmartFetchInfo& operator=(const TSmartFetchInfo&) = delete;

  std::unique_ptr<TObject> SQLGenerator;
  bool DataSQLReady = false;
  std::unique_ptr<TDAParamsInfo> ParamsInfo;
  TFieldDescArray KeyFieldDescs;
  void* GeneratorData1 = nullptr;
  void* GeneratorData2 = nullptr;
};

// ---- record set --------------------------------------------------------------------------

// The class record of the record-set classes: the virtual constructor and the class
// functions.
class TCRRecordSetClass : public TDataMeta {
 public:
  using TDataMeta::TDataMeta;
  // A new record set of this class, constructed and then AfterConstruction run
  // (EAssertionFailed when the class cannot be created without arguments).
  std::unique_ptr<TCRRecordSet> Create() const;

  // TCRFieldDesc.
  TFieldDescClass GetFieldDescClass() const override;
  // True: column origins come from the driver, not from the SQL text.
  virtual bool FieldOriginsFromDriver() const { return true; }
  virtual bool UseAlternateKeyFields() const { return false; }
  virtual bool KeyFieldIsDataField() const { return false; }
  // True: smart fetch compares actual names exactly.
  virtual bool CaseSensitiveActualNames() const { return true; }
  // The types a field may have to be encrypted: 1-4, 28 and 30-33.
  virtual bool IsVarLengthDataType(Word dataType) const;
  // The type under which a stored value is decrypted: dataType itself.
  virtual Word GetEncryptionDataType(Word dataType) const { return dataType; }
};

using TCRRecordSetClassRef = const TCRRecordSetClass*;

// Hooks (optional; nothing in this system installs one).
using TAfterExecuteHook = TMethod<void(bool success)>;
using TBeforeFetchHook = TMethod<void(bool& cancel)>;
using TRecordSetNotifyHook = TMethod<void()>;

class TCRRecordSet : public TMemData {
  KESTRO_CLASS_META(TCRRecordSet, TMemData, TCRRecordSetClass)
 public:
  // The record list and its components; no command yet (AfterConstruction makes it).
  TCRRecordSet();
  // Close, FreeFetchBuffer, the command freed, the statement tables and the map rules.
  ~TCRRecordSet() override;
  TCRRecordSet(const TCRRecordSet&) = delete;
  TCRRecordSet& operator=(const TCRRecordSet&) = delete;

  // The second half of the virtual constructor: CreateCommand (when there is no command
  // yet), MapRules := a new instance of the command class's map-rules class (none when
  // the class has none), the statement tables of the command's table-info class.
  virtual void AfterConstruction();

  const TCRRecordSetClass* RecordSetClass() const;

  // ---- command and pass-through ----
  TCRCommand* GetCommand() const { return command_; }
  // The owner recorded in the command (nil without a command).
  void* GetCommandOwner() const;
  // The command's connection (nil without a command).
  TCRConnection* GetConnection() const { return command_ != nullptr ? command_->GetConnection() : nullptr; }
  virtual void SetConnection(TCRConnection* value);
  virtual void SetTransaction(TCRTransaction* value);
  virtual void SetSQL(std::string_view value);
  // The command's SQL text (empty without a command).
  const AnsiString& SQL() const;
  void SetTrimFixedChar(bool value) override;

  // ---- life cycle ----
  // Unless prepared: InternalPrepare and Prepared; then, for a row-returning statement,
  // the field list and layout (InitFieldsLayout) and Prepared again. A failure clears
  // Prepared, runs InternalUnprepare and passes on.
  void Prepare() override;
  // The record store's Unprepare; the statement tables are emptied even when it fails.
  void Unprepare() override;
  bool IsFullReopen() const override;
  // Executes again without rebuilding the field list (see the .cpp).
  void Reopen() override;
  // The connection's ConvertEOL (False without a command or connection).
  bool NeedConvertEOL() const override;
  // The connection's sort type for new sort columns (its BlockFlag34; 0, case-sensitive,
  // without a command or connection).
  uint8_t DefaultSortType() const;
  // InternalUnprepare, then not prepared (the driver first saves its statement facts).
  virtual void UnprepareKeepState();
  virtual void InternalExecute(int32_t iters, int32_t offset);
  virtual void ExecCommand(bool keepFields);
  virtual bool CommandReturnsRows();
  virtual bool IsCursorCommand();
  // The kind of the prepared statement: what the driver stored with SetCommandType
  // (ctUnknown until then); ctCursor means it returns rows.
  virtual TCommandType GetCommandType() const { return command_type_; }
  void SetCommandType(TCommandType value) { command_type_ = value; }
  // The command's cursor state is csInactive or csFetched (assertion without a command).
  bool IsFetchFinished() const;

  // ---- fetching ----
  bool Fetch(bool fetchBack) override;
  // Fetch(False) until it answers False.
  virtual void FetchAll();
  // The next fetch past the rows held raises "Query opening was canceled during data
  // fetching" until the next execute or open.
  virtual void BreakFetch() { fetch_canceled_ = true; }
  // A slot kept free for a later operation; does nothing.
  virtual void ReservedOperation() {}
  void CheckFetchCanceled(bool& cancel);
  void DoAfterFetch();
  virtual bool UnprepareAfterFetch() { return false; }

  // ---- navigation ----
  // Final, as GetField: a walk through a record set calls them directly.
  void GetNextRecord(void* recBuf) final;
  void GetPriorRecord(void* recBuf) override;
  void DeleteRecord() override;
  // With a saved natural order or sort columns every row is fetched first, then the
  // record list sorts.
  void SortItems() override;
  // Raises "IndexFieldNames must be empty when UniDirectional is True" in one-directional
  // mode.
  void CheckIndexFieldNames() override;
  // The record list's defaults (ascending, case-sensitive), then the connection's sort
  // type (DefaultSortType).
  void InitSortColumn(TSortColumn& column) override;
  // The record list's filter update; Eof stays set only while the command is not fetching.
  void FilterUpdated() override;

  // ---- records ----
  // CheckFetched first unless a block is being fetched.
  bool GetNull(TFieldDesc* field, void* recBuf) override {
    if (!fetching_block_) CheckFetched(recBuf, field);
    return TMemData::GetNull(field, recBuf);
  }
  // The store's GetField, with this class's GetNull and GetFieldData seen (ReadField).
  // The usual read, a value that is there of a top-level field stored as read (no
  // converter) while no row waits to be read by key, is answered from the field's
  // IndicatorTestOf, learned once per layout generation, and the value's slot: a plain
  // copy or 8-bit text, trimmed as GetField trims. Anything else takes ReadField.
  void GetField(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert, bool& isBlank) final;
  // None while rows are fetched by key (a row may still have to be read).
  TIndicatorTest IndicatorTestOf(const TFieldDesc& field) const override;
  // The store's SetNull, then the field's plain-value bit := not value.
  void SetNull(TFieldDesc* field, void* recBuf, bool value) override;
  bool GetChanged(TFieldDesc* field, void* recBuf) override;
  void SetChanged(TFieldDesc* field, void* recBuf, bool value) override;
  // Sets (value True) or clears an encrypted field's plain-value bit; nothing for a field
  // with EncryptedBit -1.
  void SetNotNullBit(TFieldDesc* field, void* recBuf, bool value);
  bool IsPlainValue(TFieldDesc* field, void* recBuf) const;
  // The store's InitRecord, the changed-fields bitmap cleared; smart fetch marks it fetched.
  void InitRecord(void* recBuf) override;
  void PutRecord(void* recBuf) override;
  void InitItem(PItemHeader item) override;
  void RemoveItem(PItemHeader item) override;
  // Nothing unless rows are read by key (sfDataByKey, not while a key block is fetched).
  void CheckFetched(void* recBuf, TFieldDesc* field) override {
    if (smart_fetch_state_ != sfDataByKey || fetching_by_key_ || recBuf == nullptr) return;
    CheckFetchedByKey(recBuf, field);
  }
  void AddRefRecBuf(void* recBuf) override;
  // ReleaseRecBuf (recBuf, False, True); values that moved into recBuf are then released.
  void ReleaseRecBuf(void* recBuf) override;
  // Drops a holder of recBuf's values (see CRAccessRecordSetSmartFetch.cpp); outside
  // sfDataByKey FreeComplexFields (recBuf, withBlobs).
  void ReleaseRecBuf(void* recBuf, bool keepData, bool withBlobs);
  void SynchronizeClone() override;
  void AttachToSource(TData* source) override;
  void ClearFields() override;
  // The record store's field list, then mapping and encryption set-up.
  void InitFields() override;

  // Smart-fetch trailer of a record (fetched, -1 and nil in sfNone; writes ignored then).
  TFetchedStatus GetFetchStatus(const void* recBuf) const;
  void SetFetchStatus(void* recBuf, TFetchedStatus value) const;
  int32_t GetRefIndex(const void* recBuf) const;
  void SetRefIndex(void* recBuf, int32_t value) const;
  PItemHeader GetItemPtr(const void* recBuf) const;
  void SetItemPtr(void* recBuf, PItemHeader value) const;

  // ---- smart fetch (CRAccessRecordSetSmartFetch.cpp) ----
  // Puts the statement of the current state into the command: the metadata statement,
  // the key-only statement, or the data-by-key statement for count items from items.
  void SetSmartFetchSQL(PItemHeader items, int32_t count);
  // The key-only result's fields against the caller's (flags and ActualFieldNo set).
  void SmartFetchCheckFields(TFieldDescs& received, TFieldDescs& source);
  // The data-by-key result's fields against the caller's, position by position.
  void SmartFetchCheckData(TFieldDescs& received, TFieldDescs& source);
  const AnsiString& SavedSQL() const { return saved_sql_; }
  int32_t SavedParamCount() const { return saved_param_count_; }
  bool SmartFetchFieldsChecked() const { return smart_fetch_fields_checked_; }
  bool FetchingByKey() const { return fetching_by_key_; }
  PItemHeader NextKeyItem() const { return next_key_item_; }
  PBlockHeader KeyFetchBlock() const { return key_fetch_block_; }
  // One entry of RefCounts: in use, and 100 + the number of holders.
  struct TItemRefCount {
    uint8_t InUse = 0;
    int32_t Count = 0;
  };
  const std::vector<TItemRefCount>& RefCounts() const { return ref_counts_; }
  int32_t FreeRefIndex() const { return free_ref_index_; }
  // Set: key fields count as held by the key rows (nothing in this system sets it).
  bool KeyOnlyRowsCheck = false;
  // Gives the key-only statement in place of the generator (empty: the generator's).
  TMethod<void(TCRRecordSet* sender, AnsiString& sql)> KeyOnlySQLHook;
  TRecordSetNotifyHook BeforeKeyFetchHook;
  TRecordSetNotifyHook AfterKeyFetchHook;

  // ---- value mapping and encryption (the mapping unit fills these in) ----
  // Without needConvert the store's GetFieldData; else GetConvertedFieldData.
  void GetFieldData(TFieldDesc* field, const void* source, Word& len, void* dest, bool needConvert) override {
    if (needConvert)
      GetConvertedFieldData(field, source, len, dest);
    else
      TMemData::GetFieldData(field, source, len, dest, false);
  }
  void PutFieldData(TFieldDesc* field, void* dest, void* lenWord, const void* source, Word len, bool needConvert,
                    bool noRound) override;
  void* GetPlainDataBuf(TFieldDesc* field, void* valueBuf, Word& len, Word& dataType, bool& hasParent, bool& fixed,
                        bool& nativeBuffer) override;
  virtual TOnDemandConverter* FindFieldMapRule(TCRFieldDesc* field, TCRMapRule*& rule);
  virtual TOnDemandConverter* FindMapRule(std::string_view name, Word dataType, Word dbType, int32_t dbLength,
                                          int32_t dbScale, TCRMapRule*& rule);
  // The same without a field name: only the rules by database type are asked.
  TOnDemandConverter* FindMapRule(Word dataType, Word dbType, int32_t dbLength, int32_t dbScale, TCRMapRule*& rule);
  // The first rule of the four-step search (the record set's rules by field name, the
  // connection's by field name, the record set's by database type, the connection's by
  // database type), whether or not it changes the field; nil for none.
  TCRMapRule* FindRule(std::string_view name, Word dbType, int32_t dbLength, int32_t dbScale);
  // That search for a field's name and database type.
  TCRMapRule* FindFieldRule(const TCRFieldDesc& field);
  // The fetch converter of the rule found for the column (from the database type to the
  // rule's field type); nil without a rule or a converter, and for a field named in the
  // encrypted-fields list, whose stored value must reach the decryption unchanged.
  TFetchConverter* FindFetchConverter(std::string_view name, Word dbType, int32_t dbLength, int32_t dbScale);
  // The type test of the lookups: a rule type of dtString also takes dtExtString, dtWideString
  // also dtExtWideString; any other type needs equal types.
  static bool IsMappedTypeEqual(Word ruleType, Word dataType);
  // The converter manager of the record set's rules (the connection's without own rules).
  TConverterManager* RulesConverterManager();
  bool InEncryptedFieldList(std::string_view name);
  // The caller's form of a stored date, time or date-time: for dtDate and dtTime a new
  // 4-byte buffer, for dtDateTime a new 8-byte one (Marshal memory, the caller frees it),
  // filled from the stored value at valueBuf when convert is set; valueBuf itself for any
  // other type.
  static void* GetDateTimeBuf(void* valueBuf, Word dataType, bool hasParent, bool convert);
  // The caller's form in dateBuf stored at dest for dtDate, dtTime and dtDateTime;
  // nothing for other types.
  static void PutDateTimeBuf(const void* dateBuf, void* dest, Word dataType, bool hasParent);
  bool IsVarLengthDataType(Word dataType) const { return RecordSetClass()->IsVarLengthDataType(dataType); }
  Word GetEncryptionDataType(Word dataType) const { return RecordSetClass()->GetEncryptionDataType(dataType); }

  // ---- updating table and key fields (the updating unit fills these in) ----
  bool FieldOriginsFromDriver() const { return RecordSetClass()->FieldOriginsFromDriver(); }
  bool UseAlternateKeyFields() const { return RecordSetClass()->UseAlternateKeyFields(); }
  bool KeyFieldIsDataField() const { return RecordSetClass()->KeyFieldIsDataField(); }
  bool CaseSensitiveActualNames() const { return RecordSetClass()->CaseSensitiveActualNames(); }
  TCRTableInfo* UpdatingTableInfo() const;
  void ResolveUpdatingTable();
  virtual void DetectKeyFieldDescs(TFieldDescArray& fields, bool alternate);
  virtual void DetectDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly);
  virtual int32_t FindTableInfoIndex(std::string_view name);
  virtual void ProcessFieldOrigins() {}
  virtual void DetectKeyField();
  virtual void DetectKeyFieldByName();
  void GetKeyFieldDescs(TFieldDescArray& fields, bool alternate);
  void GetDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly);
  void GetKeyAndDataFields(TKeyAndDataFields& keyAndData, bool allTables, bool withReadOnly);
  // Drops every cached updating-table fact (property 87) / the key-field lists (86).
  void ClearUpdatingTableCache();
  void ClearKeyFieldsCache();
  // The fields named in names (';' between them, each normalised without quotes), in that
  // order, a name given twice twice; a missing name raises "Field <name> not found" with
  // raiseIfMissing and is skipped otherwise.
  void ParseFieldNames(TFieldDescArray& fields, std::string_view names, bool raiseIfMissing);
  // ApplyUpdatingTable of every field with property 85 and the updating table (none for a
  // clone). Nothing calls it: property 85 is stored only.
  void ApplyReadOnly();
  // Once per open: the updating table, the column origins and the detected key field.
  void PrepareUpdatingInfo();
  // The column origins from the parsed select list; only when FieldOriginsFromDriver is
  // False and the statement has tables.
  void DetectFieldOrigins();
  virtual void AssignFieldOrigins(TCRColumnsInfo& columns, bool ambiguous, int32_t defaultTable, int32_t starCount);
  void SetKeyFieldDesc(TCRFieldDesc* value) { key_field_desc_ = value; }
  // Empties the array and gives its memory back.
  static void ClearSQLObjectsInfo(TSQLObjectsInfo& info) { TSQLObjectsInfo().swap(info); }
  TCRFieldDesc* KeyFieldByName() const { return key_field_by_name_; }
  bool UpdatingTableAdded() const { return updating_table_added_; }
  bool UpdatingInfoReady() const { return updating_info_ready_; }
  // Gives the key field names of a table (';' between them); DetectKeyFieldDescs needs it.
  TMethod<void(AnsiString& names, const AnsiString& tableName, bool alternate)> GetKeyFieldsHook;
  // Used by smart fetch in place of the column-origin step.
  TRecordSetNotifyHook FieldsInfoHook;

  // ---- properties ----
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);

  // ---- state ----
  TObject* MapRules() const { return map_rules_.get(); }
  // MapRules as the typed collection (nil when it is of another class).
  TCRMapRules* CRMapRules() const;
  TCRTablesInfo* TablesInfo() const { return tables_info_; }
  TFieldDescs& SmartFetchFields() const { return *smart_fetch_fields_; }
  TSmartFetchState SmartFetchState() const { return smart_fetch_state_; }
  TSmartFetchInfo* SmartFetchInfo() const { return smart_fetch_info_.get(); }
  TSmartFetchSource* SmartFetchSource = nullptr;  // not owned
  TCREncryptor* Encryptor = nullptr;              // not owned

  bool UniDirectional() const { return uni_directional_; }
  uint32_t FetchRows() const { return fetch_rows_; }
  bool FetchAllFlag() const { return fetch_all_; }
  bool FetchAllLocked() const { return fetch_all_locked_; }
  bool FetchEnded() const { return fetch_ended_; }
  bool FetchCanceled() const { return fetch_canceled_; }
  bool FetchingBlock() const { return fetching_block_; }
  int32_t RowsObtained() const { return rows_obtained_; }
  bool KeepLongStrings() const { return keep_long_strings_; }
  bool StringsInRecord() const { return strings_in_record_; }
  bool RequestFieldOrigins() const { return request_field_origins_; }
  bool AlwaysReportOrigins() const { return always_report_origins_; }
  uint8_t FieldOriginsLevel() const { return field_origins_level_; }
  bool ReadOnlyOutsideUpdatingTable() const { return read_only_outside_updating_table_; }
  const AnsiString& KeyFields() const { return key_fields_; }
  const AnsiString& UpdatingTable() const { return updating_table_; }
  const AnsiString& EncryptedFields() const { return encrypted_fields_; }
  const AnsiString& PrefetchedFields() const { return prefetched_fields_; }
  bool ReleaseFetchedRows() const { return release_fetched_rows_; }
  bool TrackChangedFields() const { return track_changed_fields_; }
  void* FetchBuffer() const { return fetch_buffer_; }
  int32_t FetchBufferSize() const { return fetch_buffer_size_; }
  int32_t ChangedBitsOffset() const { return changed_bits_offset_; }
  int32_t EncryptedBitsOffset() const { return encrypted_bits_offset_; }
  int32_t FetchStatusOffset() const { return fetch_status_offset_; }
  int32_t RefIndexOffset() const { return ref_index_offset_; }
  int32_t ItemPtrOffset() const { return item_ptr_offset_; }
  int32_t UpdatingTableIndex() const { return updating_table_index_; }
  TCRFieldDesc* KeyFieldDesc() const { return key_field_desc_; }

  TAfterExecuteHook AfterExecuteHook;
  TBeforeFetchHook BeforeFetchHook;
  TRecordSetNotifyHook AfterFetchHook;
  // Replaces SynchronizeClone when set.
  TRecordSetNotifyHook SynchronizeHook;
  // Called by Reopen before the statement runs again.
  TRecordSetNotifyHook ReopenHook;

 protected:
  // ---- steps a driver fills in ----
  // Abstract: the driver makes its command and passes it to SetCommand.
  virtual void CreateCommand();
  // Stores the command; the record set owns it (the previous one is not freed here).
  virtual void SetCommand(TCRCommand* value) { command_ = value; }
  virtual void AllocFetchBuffer() {}
  // Frees FetchBuffer (Marshal memory) and sets it nil and its size 0.
  virtual void FreeFetchBuffer();
  // The driver fills the first rowsObtained items of block with rows (record data at
  // item + 44) and links nothing; 0 means no row.
  virtual void FetchBlock(PBlockHeader block, bool fetchBack, int32_t& rowsObtained);
  virtual void ProcessFetchedBlock(PBlockHeader block, bool fetchBack) {
    (void)block;
    (void)fetchBack;
  }
  virtual void EndOfFetch(bool fetchBack) { (void)fetchBack; }
  // False: the error passes on.
  virtual bool HandleFetchError(const std::exception& e) {
    (void)e;
    return false;
  }
  virtual bool CanFetch(bool fetchBack) {
    (void)fetchBack;
    return true;
  }
  virtual bool FetchRowsBlock(bool fetchBack);
  // Clears the shared-object pointer of every shared-object field in every item.
  virtual void InitBlockFields(PBlockHeader block);
  virtual bool FetchesBackward() { return false; }
  virtual void CountFetchedItems(PBlockHeader block, int32_t count, bool fetchBack);
  virtual bool FieldDescsNeedCheck() { return Fields().Count() == 0; }
  virtual bool AlwaysCheckFieldDescs() { return false; }
  // The field check of ExecCommand (InitFieldsLayout outside smart fetch).
  virtual void CheckFieldDescs();

  // ---- inherited steps ----
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalOpen(bool keepFields) override;
  void InternalClose() override;
  void FreeData() override;
  void CreateComponents() override;
  void FreeComponents() override;
  void CalcRecordSize() override;

  // Frees the out-of-record values of the first count items of a block (all with -1).
  void FreeBlockComplexFields(PBlockHeader block, int count = -1);
  void LinkFetchedBlock(PBlockHeader block, int32_t count, bool fetchBack);
  // ---- smart fetch steps (CRAccessRecordSetSmartFetch.cpp) ----
  void InternalOpenSmartFetch();
  void InternalCloseSmartFetch();
  // The block fetch of a data-by-key statement into KeyFetchBlock (not linked).
  bool FetchKeyBlock(bool fetchBack);
  // The data window of an unfetched item; answers whether rows left the list and sets
  // itemGone when item was one of them.
  bool FetchDataWindow(PItemHeader item, bool& itemGone);
  void ReleaseDataWindow();
  void FetchDataByKey(PItemHeader items, int32_t count);
  void MergeFetchedRows(PItemHeader items, int32_t count);
  void RemoveAddedParams();
  void CheckReceivedFields(bool data);
  bool KeyRowHoldsField(TFieldDesc* field) const;
  // The item recBuf belongs to, or nil when it has none or it left the list.
  PItemHeader ItemOfRecBuf(void* recBuf);
  bool IsLiveItem(PItemHeader item) const;
  // Before an item leaves the list: its entry stops naming it and values that copies
  // still hold are left to them.
  void DetachRemovedItem(PItemHeader item);
  int32_t TakeRefEntry();
  void FreeRefEntry(int32_t index);
  // Drops recBuf's holder of its entry; the last one releases the values.
  void DropHolder(void* recBuf, bool withBlobs);
  // Answers True when the values moved into recBuf (it owns them now).
  bool InternalReleaseRecBuf(void* recBuf, bool keepData, bool withBlobs);
  void FreeSmartFetchData();

  // Decrypts a fetched record (the mapping unit fills it in).
  virtual void DecryptRecord(void* recBuf);
  // The mapping and encryption set-up of InitFields (the mapping unit fills these in).
  virtual void InitFieldsMapping();
  virtual void InitFieldsEncryption();

  TCRCommand* command_ = nullptr;  // owned
  TCommandType command_type_ = ctUnknown;
  std::unique_ptr<TFieldDescs> smart_fetch_fields_;
  bool uni_directional_ = false;
  uint32_t fetch_rows_ = 0;
  bool fetch_all_ = false;
  bool fetch_all_locked_ = false;
  bool fetch_ended_ = false;
  bool keep_long_strings_ = true;
  bool strings_in_record_ = true;
  bool request_field_origins_ = false;
  bool always_report_origins_ = false;
  uint8_t field_origins_level_ = 0;
  bool option30_ = false;
  bool option84_ = false;
  bool read_only_outside_updating_table_ = false;
  AnsiString key_fields_;
  AnsiString updating_table_;
  void* fetch_buffer_ = nullptr;
  int32_t fetch_buffer_size_ = 0;
  bool fetch_canceled_ = false;
  int32_t rows_obtained_ = 0;
  bool track_changed_fields_ = false;
  bool fields_need_check_ = false;
  int32_t changed_bits_offset_ = 0;
  int32_t encrypted_bits_offset_ = 0;
  int32_t fetch_status_offset_ = 0;
  int32_t ref_index_offset_ = 0;
  int32_t item_ptr_offset_ = 0;
  bool fetching_block_ = false;
  TConvertInfo convert_info_;
  std::unique_ptr<TObject> map_rules_;
  AnsiString encrypted_fields_;
  // Smart fetch (sfNone throughout this system).
  TSmartFetchState smart_fetch_state_ = sfNone;
  AnsiString prefetched_fields_;
  bool release_fetched_rows_ = true;
  std::unique_ptr<TSmartFetchInfo> smart_fetch_info_;
  bool fetching_by_key_ = false;
  PBlockHeader key_fetch_block_ = nullptr;
  PItemHeader next_key_item_ = nullptr;
  AnsiString saved_sql_;
  int32_t saved_param_count_ = 0;
  bool smart_fetch_fields_checked_ = false;
  std::vector<TItemRefCount> ref_counts_;
  // The item whose row each entry holds (nil once the row left the list).
  std::vector<PItemHeader> ref_items_;
  int32_t free_ref_index_ = 0;
  TCRTablesInfo* tables_info_ = nullptr;  // owned unless a clone
  // Updating table and key fields.
  bool updating_table_added_ = false;
  int32_t updating_table_index_ = 0;
  TCRFieldDesc* key_field_desc_ = nullptr;
  bool key_field_list_used_ = false;
  TCRFieldDesc* key_field_by_name_ = nullptr;
  bool updating_info_ready_ = false;
  TFieldDescArray cached_key_fields_[2];
  bool key_fields_cached_[2] = {false, false};
  TFieldDescArray cached_data_fields_[2];
  bool data_fields_cached_[2] = {false, false};

 private:
  // GetNextRecord past a hidden item or the end of the rows fetched so far.
  void GetNextRecordFetching(void* recBuf);
  // GetField's shortcut of a field (at FieldNo - 1), learned from its layout: its null
  // test and its slot, or Field nil when GetField must take ReadField.
  enum TReadKind : uint8_t { rkCopy = 0, rkText8 = 1, rkExtText8 = 2 };
  struct TReadShortcut {
    const TFieldDesc* Field = nullptr;
    TIndicatorTest Null;
    int32_t DataOffset = 0;
    int32_t LenOffset = -1;  // the length word, -1 for a type without one
    int32_t Size = 0;
    TReadKind Kind = rkCopy;
    bool Fixed = false;
  };
  std::vector<TReadShortcut> read_shortcuts_;
  uint64_t read_shortcuts_generation_ = 0;  // the LayoutGeneration they were learned under
  void BuildReadShortcuts();
  // The shortcut's read of 8-bit text (ReadField when line breaks are converted).
  void ReadText8(const TReadShortcut& s, TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert,
                 bool& isBlank);
  // ReadField, out of line.
  void ReadFieldOutOfLine(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert, bool& isBlank);
  // CheckFetched's work while rows are read by key.
  void CheckFetchedByKey(void* recBuf, TFieldDesc* field);
  // GetFieldData with needConvert: a field with a converter and a map rule reads through
  // them, any other the store's way.
  void GetConvertedFieldData(TFieldDesc* field, const void* source, Word& len, void* dest);
  void CreateTablesInfo();
  void FreeTablesInfo();
  // The layout-dependent bit of a record's bitmap.
  static uint8_t* BitmapByte(void* recBuf, int32_t offset, int32_t index);
  // The sort and filter steps of the record list, when it has them.
  template <class Self>
  static bool CallSetIndexFieldNames(Self& self, const AnsiString& text);
  template <class Base>
  void InheritedSortItemsOf();
  template <class Base>
  bool InheritedFilterUpdatedOf();
  template <class Base>
  bool InheritedInitSortColumnOf(TSortColumn& column);
  template <class Base>
  int SortColumnCountOf() const;
  void InheritedSortItems();
  void InheritedFilterUpdated();
  // Property 17: the record list's SetIndexFieldNames when it has one; otherwise the text
  // is kept and checked.
  void SetIndexFieldNamesText(const AnsiString& text);

  AnsiString kept_index_field_names_;
};

// A record set of the class T made with the arguments, then AfterConstruction run; when
// that fails the object is deleted and the failure passes on.
template <class T, class... Args>
std::unique_ptr<T> NewRecordSet(Args&&... args) {
  static_assert(std::is_base_of_v<TCRRecordSet, T>, "NewRecordSet makes TCRRecordSet objects");
  std::unique_ptr<T> recordSet(new T(std::forward<Args>(args)...));
  recordSet->AfterConstruction();
  return recordSet;
}

}  // namespace kestro

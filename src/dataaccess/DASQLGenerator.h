// SQL generation for record sets.
//
// TSQLGenerator is the interface a record set sees; TDASQLGenerator implements it for the
// data-access core and a driver derives its own generator from it. A generator writes one
// statement at a time into six text builders, always concatenated in this order:
//
//   HeaderSB  FieldsSB  MiddleSB  ValuesSB  ConditionsSB  FooterSB
//
// Every parameter marker it writes is recorded in the TDAParamsInfo list the caller passes
// (field, old-value flag, generated name, direction, builder and 1-based positions within
// that builder), so that the caller can bind by name or by position. GetParamOffset turns a
// builder position into a position of the assembled statement.
//
// TSQLGeneratorService is the generator's window on its owner: it supplies the old and new
// record buffers and the owner's SQL texts, answers a few questions and raises every error
// the generator reports (RaiseError is a class function of the service class, so an owner
// may replace the exception class).
//
// Generated texts use LF line breaks and two-blank indents. Table and column names always
// pass the SQL information's normalisation and quoting. Two operations splice caller text
// as raw SQL: GenerateTableSQL (OrderFields) and GenerateSelectValues (Values). Those are
// SQL fragments by design; they must come from the calling code, never from user data.
//
// A generator belongs to one record set and runs on the caller's thread; it takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/CLRClasses.h"
#include "core/CRParser.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace kestro {

class TCRCommand;
class TCRConnection;
class TCRFieldDesc;
class TCRRecordSet;
class TCRTableInfo;
class TData;
class TFieldDesc;
class TSmartFetchInfo;
class TSQLGenerator;
class TSQLGeneratorService;
class TDASQLGenerator;

// The statement kinds a generator is asked for.
enum _TStatementType : uint8_t {
  _stQuery,
  _stInsert,
  _stUpdate,
  _stDelete,
  _stLock,
  _stRefresh,
  _stCustom,
  _stRefreshQuick,
  _stRefreshCheckDeleted,
  _stBatchUpdate,
  _stRecCount,
};

// Key and data fields as a record set hands them out (its TCRFieldDesc descriptors).
using TFieldDescArray = std::vector<TFieldDesc*>;

// The error of smart fetch.
KESTRO_EXCEPTION(ESmartFetchError, Exception);

// --- TSQLGeneratorService ---------------------------------------------------------------------

// The class record of the service classes: the virtual constructor and RaiseError.
class TSQLGeneratorServiceClass : public TClass {
 public:
  using TClass::TClass;
  // A new service of this class (EAssertionFailed when the class cannot be created).
  std::unique_ptr<TSQLGeneratorService> Create() const;
  // Raises the general exception class (Exception) with the message.
  [[noreturn]] virtual void RaiseError(std::string_view message) const;
};

class TSQLGeneratorService : public TObject {
  KESTRO_CLASS_META(TSQLGeneratorService, TObject, TSQLGeneratorServiceClass)
 public:
  TSQLGeneratorService() = default;
  TSQLGeneratorService(const TSQLGeneratorService&) = delete;
  TSQLGeneratorService& operator=(const TSQLGeneratorService&) = delete;

  // The class record of this object.
  const TSQLGeneratorServiceClass* ServiceClass() const;
  // The class function of this object's class (a replacement that returns is followed by
  // the general exception with the message).
  [[noreturn]] void RaiseError(std::string_view message) const;

  // The record buffers of the old and the new values. Abstract (EAbstractError).
  virtual void* GetOldRecBuf();
  virtual void* GetNewRecBuf();
  // Whether a blob field counts as modified beside its rollback copy. False here.
  virtual bool BlobFieldModified(TCRFieldDesc* field);
  // The object of an object field (driver generators). nullptr here.
  virtual TObject* GetFieldObject(TCRFieldDesc* field);
  // The command a driver generator runs its statements on. nullptr here.
  virtual TCRCommand* GetUpdateCommand();
  // A text query no generator asks; the empty text here.
  virtual void GetText20(AnsiString& text);
  // Whether the owner already has a parameter of the name (refresh naming). False here.
  virtual bool ParamExists(std::string_view name);
  // The owner's SQL text as written / after parameter parsing. Abstract (EAbstractError).
  virtual void GetBaseSQL(AnsiString& sql);
  virtual void GetFinalSQL(AnsiString& sql);
  // A text query no generator asks. Abstract (EAbstractError).
  virtual void GetText24(AnsiString& text);
};

using TSQLGeneratorServiceClassRef = const TSQLGeneratorServiceClass*;

// The service of the Python cursor: the cursor's command supplies the SQL texts. The cursor
// sets its command after it has created the generator; it supplies no record buffers.
class TPythonSQLGeneratorService : public TSQLGeneratorService {
  KESTRO_CLASS_META(TPythonSQLGeneratorService, TSQLGeneratorService, TSQLGeneratorServiceClass)
 public:
  TPythonSQLGeneratorService() = default;

  // The command of the cursor's record set (not owned); nullptr until the cursor sets it.
  TCRCommand* CursorCommand() const { return cursor_command_; }
  void SetCursorCommand(TCRCommand* value) { cursor_command_ = value; }

  // The SQL text the command was given / its parsed text. The empty text without a command.
  void GetBaseSQL(AnsiString& sql) override;
  void GetFinalSQL(AnsiString& sql) override;
  // The empty text.
  void GetText24(AnsiString& text) override;

 private:
  TCRCommand* cursor_command_ = nullptr;
};

// --- TSQLGenerator ----------------------------------------------------------------------------

// The class record of the generator classes: the virtual constructor with a service class.
class TSQLGeneratorClass : public TClass {
 public:
  using TClass::TClass;
  // A new generator of this class with a new service of serviceClass.
  virtual std::unique_ptr<TSQLGenerator> Create(TSQLGeneratorServiceClassRef serviceClass) const;
};

// The class record of generator class T.
template <class T>
class TSQLGeneratorClassFor : public TSQLGeneratorClass {
 public:
  using TSQLGeneratorClass::TSQLGeneratorClass;
  std::unique_ptr<TSQLGenerator> Create(TSQLGeneratorServiceClassRef serviceClass) const override {
    return std::unique_ptr<TSQLGenerator>(new T(serviceClass));
  }
};

// The generator interface of a record set.
class TSQLGenerator : public TObject {
  KESTRO_CLASS_META(TSQLGenerator, TObject, TSQLGeneratorClass)
 public:
  TSQLGenerator() = default;
  TSQLGenerator(const TSQLGenerator&) = delete;
  TSQLGenerator& operator=(const TSQLGenerator&) = delete;

  // Abstract (EAbstractError) here; TDASQLGenerator implements them.
  virtual std::unique_ptr<TSQLGenerator> Clone();
  virtual void GenerateTableSQL(AnsiString& sql, std::string_view tableName, std::string_view orderFields);
  virtual void GenerateRecCountSQL(AnsiString& sql, bool useBaseSQL);
  virtual void GenerateSelectValues(AnsiString& sql, std::string_view values);
  virtual void GenerateEmptyTableSQL(AnsiString& sql, std::string_view tableName);
  virtual void GenerateEmptyResultSQL(AnsiString& sql);
  virtual void GenerateSmartFetchKeyOnlySQL(AnsiString& sql, const TFieldDescArray& requiredFields);
  virtual void GenerateSmartFetchDataByKeySQL(AnsiString& sql, TSmartFetchInfo& info, TDAParamsInfo& paramsInfo,
                                              uint8_t* firstItem, int32_t count);
  virtual void PrepareSmartFetchDataByKeySQL(std::string_view sql, TSmartFetchInfo& info);
};

using TSQLGeneratorClassRef = const TSQLGeneratorClass*;

// --- TDASQLGenerator --------------------------------------------------------------------------

class TDASQLGenerator : public TSQLGenerator {
  KESTRO_CLASS_META(TDASQLGenerator, TSQLGenerator, TSQLGeneratorClassFor<TDASQLGenerator>)
 public:
  // The service made from serviceClass, the six builders (capacity 100 each), the
  // positional-marker flag set.
  explicit TDASQLGenerator(TSQLGeneratorServiceClassRef serviceClass);
  ~TDASQLGenerator() override;

  // The class record of this object.
  const TSQLGeneratorClass* GeneratorClass() const;

  // --- the record set ---
  // Binds the generator to a record set (and takes its command; nullptr forgets both).
  virtual void SetRecordSet(TCRRecordSet* recordSet);
  TCRRecordSet* RecordSet() const { return record_set_; }
  TCRCommand* Command() const { return command_; }
  TSQLGeneratorService* Service() const { return service_.get(); }
  // The command's connection; nullptr without a command.
  TCRConnection* GetConnection() const;
  // The command's SQL information, else the process-wide default one.
  TSQLInfo* GetSQLInfo() const;
  // The command class's parser class, else TSQLParser.
  const TSQLParserClass* GetParserClass() const;
  // Command property 21 (quote every identifier); False without a command.
  bool GetQuoteNames() const;
  // name quoted when GetQuoteNames is set or the SQL information says it needs quotes.
  void QuoteName(AnsiString& result, std::string_view name) const;
  // Record-set property 84 or 30 (both are read); False without a record set.
  bool GetFullRefresh() const;
  bool GetCachedUpdates() const;
  bool GetInCacheProcessing() const;
  // The service's buffers, asked once until Clear.
  void* OldRecBuf();
  void* NewRecBuf();

  // --- options ---
  // Set: key conditions are always comparisons and refresh columns get no "_n" aliases.
  bool NoNullCheck = false;
  // Read only by driver generators.
  bool Option16 = false;
  bool UsePositionalMarkers() const { return positional_markers_; }
  void SetUsePositionalMarkers(bool value) { positional_markers_ = value; }
  // ";_n" for every refreshed column that carries an encryption method.
  const AnsiString& EncryptedAliases() const { return encrypted_aliases_; }
  // Set when a refresh statement wrote its own select list; cleared by GenerateSQL.
  bool SelectListWritten() const { return select_list_written_; }

  // --- the builders ---
  AnsiStringBuilder& HeaderSB() const { return *header_sb_; }
  AnsiStringBuilder& FieldsSB() const { return *fields_sb_; }
  AnsiStringBuilder& MiddleSB() const { return *middle_sb_; }
  AnsiStringBuilder& ValuesSB() const { return *values_sb_; }
  AnsiStringBuilder& ConditionsSB() const { return *conditions_sb_; }
  AnsiStringBuilder& FooterSB() const { return *footer_sb_; }
  // The six texts concatenated in order.
  void AssembleSQL(AnsiString& sql) const;
  // The offset of the item's builder in the assembled text: FieldsSB after HeaderSB,
  // ValuesSB after the first three, ConditionsSB after the first four, FooterSB after the
  // first five. Any other builder raises "Internal error in
  // TDASQLGenerator.GetParamOffset.\r\nInvalid ParamInfo.SB: Unknown".
  int32_t GetParamOffset(const TDAParamInfo& paramInfo) const;

  // --- the nine of TSQLGenerator ---
  // A new generator of this class with a new service of this service's class, bound to the
  // same record set.
  std::unique_ptr<TSQLGenerator> Clone() override;
  // "SELECT * FROM " + table + LF, then "ORDER BY " + orderFields + LF when orderFields
  // is not blank. orderFields is spliced as it stands: a trusted fragment of the caller.
  void GenerateTableSQL(AnsiString& sql, std::string_view tableName, std::string_view orderFields) override;
  // "SELECT COUNT(*) FROM (" + the service's base (useBaseSQL) or final SQL + ")";
  // "No SQL statement provided" for an empty text. The builders keep the statement.
  void GenerateRecCountSQL(AnsiString& sql, bool useBaseSQL) override;
  // "SELECT " + values (a trusted fragment of the caller, spliced as it stands).
  void GenerateSelectValues(AnsiString& sql, std::string_view values) override;
  // "DELETE FROM " + table.
  void GenerateEmptyTableSQL(AnsiString& sql, std::string_view tableName) override;
  // The record set's SQL with the condition 1=0.
  void GenerateEmptyResultSQL(AnsiString& sql) override;
  // The record set's SQL with its select list replaced by the key fields and the required
  // fields (ESmartFetchError "Key fields not found" without key fields); empty when the
  // text has no SELECT ... FROM.
  void GenerateSmartFetchKeyOnlySQL(AnsiString& sql, const TFieldDescArray& requiredFields) override;
  // The data-by-key statement for count record items from firstItem (following each item's
  // next link): the info's text before, the key condition, the info's text after. The key
  // parameters are added to the command; paramsInfo gets every occurrence in text order.
  void GenerateSmartFetchDataByKeySQL(AnsiString& sql, TSmartFetchInfo& info, TDAParamsInfo& paramsInfo,
                                      uint8_t* firstItem, int32_t count) override;
  // Splits sql where the key condition goes (the info's text before and after) and re-bases
  // the info's occurrences; "Only SELECT statement is allowed" for a text without SELECT.
  void PrepareSmartFetchDataByKeySQL(std::string_view sql, TSmartFetchInfo& info) override;

  // --- frame ---
  // Empties the six builders and the encrypted-alias list and forgets both record buffers.
  virtual void Clear();
  // A plain field: null in the old (useOld) or new buffer. An object field: it has child
  // fields and every one is null.
  virtual bool InternalFieldIsNull(TCRFieldDesc* field, bool useOld, TData* data, void* oldRecBuf, void* newRecBuf);
  virtual bool FieldIsNull(TCRFieldDesc* field, bool useOld);
  // Whether the new value differs from the old one (blobs, object fields and plain values).
  virtual bool InternalFieldModified(TCRFieldDesc* field, TData* data, void* oldRecBuf, void* newRecBuf);
  virtual bool FieldModified(TCRFieldDesc* field);
  // The column reference: the quoted actual name, qualified by the table's alias (or name)
  // when useTableAlias is set, the statement reads from more than one table and the field
  // has a table.
  virtual void GetActualFieldName(AnsiString& name, TCRFieldDesc* field, bool useTableAlias);
  // The table name of the field's table info (empty without one).
  virtual void GetActualTableName(AnsiString& name, TCRFieldDesc* field);
  // "_" + text.
  virtual void IndexToAlias(AnsiString& alias, std::string_view text);
  virtual int32_t GetMaxParamNameLength() const { return 2147483647; }
  virtual char GetParamChar() const { return ':'; }
  virtual bool GetUsePositionalMarkers() const { return positional_markers_; }
  // "?".
  virtual void GetParamMarker(AnsiString& marker, TDAParamsInfo& paramsInfo);
  // Whether parameter names may be quoted in this dialect. True here.
  virtual bool ParamNamesQuotable() const { return true; }
  // Writes one parameter marker into sb and records it (see the .cpp for the naming).
  virtual void AddParam(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, TCRFieldDesc* field,
                        _TStatementType statementType, TParamDirection paramType, int32_t index, bool old,
                        bool allowDuplicates);

  // --- statements ---
  // The column step of an insert: ", " before the item in the column and the value list
  // when the column list is not empty, the field's quoted name into the column list and an
  // input parameter into the value list.
  void AddInsertField(TDAParamsInfo& paramsInfo, TCRFieldDesc* field, int32_t index);
  // AddInsertField here.
  virtual void AddFieldToInsertSQL(TDAParamsInfo& paramsInfo, TCRFieldDesc* field, int32_t index);
  virtual void AddFieldToUpdateSQL(TDAParamsInfo& paramsInfo, TCRFieldDesc* field, bool modifiedFieldsOnly,
                                   int32_t index);
  virtual void AddFieldToRefreshSQL(TCRFieldDesc* field);
  virtual void AddFieldCondition(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, TCRFieldDesc* field,
                                 _TStatementType statementType, int32_t index);
  virtual void GenerateInsertSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                 const TFieldDescArray& dataFields, bool modifiedFieldsOnly, int32_t index);
  virtual void GenerateUpdateSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                 const TFieldDescArray& dataFields, bool modifiedFieldsOnly, int32_t index);
  virtual void GenerateDeleteSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                 const TFieldDescArray& dataFields, int32_t index);
  // Nothing here: the base has no lock statement.
  virtual void GenerateLockSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                               const TFieldDescArray& dataFields, int32_t index);
  virtual void GenerateSelectHead(const TFieldDescArray& keyFields, const TFieldDescArray& dataFields);
  virtual void GenerateRefreshSQLFromPart();
  virtual void GenerateRefreshSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                  const TFieldDescArray& dataFields);
  virtual void GenerateRefreshQuickSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                                       const TFieldDescArray& dataFields);
  virtual void GenerateRefreshCheckDeletedSQL(const TFieldDescArray& keyFields, const TFieldDescArray& dataFields);
  virtual void GenerateConditions(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, _TStatementType statementType,
                                  const TFieldDescArray& keyFields, const TFieldDescArray& dataFields,
                                  int32_t index);
  // The number after a leading "_" (longer than one character); -1 otherwise. Never raises.
  static int32_t DecodeFieldIndex(std::string_view paramName);
  // The statement of the kind for the record set's updating table; empty without one.
  virtual void GenerateSQL(AnsiString& sql, TDAParamsInfo& paramsInfo, _TStatementType statementType,
                           bool modifiedFieldsOnly, int32_t index);

  // The statement text before and after the key condition that PrepareSmartFetchDataByKeySQL
  // kept for the info (empty before it ran). The texts live in the generator that prepared
  // the info and are reached through the info's GeneratorData1.
  static AnsiString SmartFetchTextBefore(const TSmartFetchInfo& info);
  static AnsiString SmartFetchTextAfter(const TSmartFetchInfo& info);

  // The smart-fetch key parameter: AddParam (_stCustom, pdInput, the row as index) and a new
  // parameter descriptor of the command for it.
  void AddKeyParam(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, TCRFieldDesc* field, void* recBuf,
                   int32_t index);

  // --- SQL text rewriting with the parser class and the macro character "&" ---
  void GetFromClause(AnsiString& text, std::string_view sql) const;
  void GetWhereClause(AnsiString& text, std::string_view sql) const;
  void AddWhere(AnsiString& result, std::string_view sql, std::string_view condition) const;
  void SetWhere(AnsiString& result, std::string_view sql, std::string_view condition) const;
  void SetOrderBy(AnsiString& result, std::string_view sql, std::string_view orderBy) const;

 protected:
  // A table name passed through the SQL information's normalisation, quote-all following
  // GetQuoteNames.
  AnsiString NormalizedTableName(std::string_view name) const;
  // The updating table's name normalised.
  AnsiString TableText() const;
  TCRTableInfo* TableInfo() const { return table_info_; }
  void SetTableInfo(TCRTableInfo* value) { table_info_ = value; }
  // True when the record set's statement reads from exactly one table.
  bool SingleTable() const;
  // The record set's SQL text.
  AnsiString RecordSetSQL() const;

 private:
  std::unique_ptr<TSQLGeneratorService> service_;
  TCRRecordSet* record_set_ = nullptr;
  TCRCommand* command_ = nullptr;
  void* reserved1_ = nullptr;
  TCRTableInfo* table_info_ = nullptr;
  void* reserved2_ = nullptr;
  std::unique_ptr<AnsiStringBuilder> header_sb_;
  std::unique_ptr<AnsiStringBuilder> fields_sb_;
  std::unique_ptr<AnsiStringBuilder> middle_sb_;
  std::unique_ptr<AnsiStringBuilder> values_sb_;
  std::unique_ptr<AnsiStringBuilder> conditions_sb_;
  std::unique_ptr<AnsiStringBuilder> footer_sb_;
  void* old_rec_buf_ = nullptr;
  void* new_rec_buf_ = nullptr;
  bool old_rec_buf_read_ = false;
  bool new_rec_buf_read_ = false;
  bool positional_markers_ = true;
  AnsiString encrypted_aliases_;
  bool select_list_written_ = false;
  // The split statements of the smart-fetch infos prepared here.
  struct TSmartFetchTexts {
    AnsiString Before;
    AnsiString After;
  };
  std::vector<std::unique_ptr<TSmartFetchTexts>> smart_fetch_texts_;
};

}  // namespace kestro

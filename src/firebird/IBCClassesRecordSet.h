// The Firebird record set: one TGDSCommand whose result rows come straight into the record
// store of TCRRecordSet.
//
// Fields (IBCClassesRecordSetFields.cpp). Preparing or opening describes the statement into
// the record set's own output descriptor and builds one TIBCFieldDesc per column: names,
// table origins (one TCRTableInfo per relation alias the server reports), the database type
// number, the data type, length and scale the record holds, and the rewrites of the XSQLVAR
// entries that make the client deliver each value in the record's own form (scaled numbers
// as doubles for dtFloat or as integers scaled by 10000 for dtBCD, long text as VARYING, ...).
//
// Fetch (IBCClassesRecordSetFetch.cpp). Rows arrive FetchRows (25) at a time into one
// record block: before each block every XSQLVAR's sqldata and sqlind point at the cells of
// the block's first record (sqlind at the 16-bit indicator, sqldata at the value, or at the
// length word of a VARCHAR held as dtString) and advance by the item size after every row,
// so fixed-size values are written by the client without a copy. Values the record keeps out
// of line (heap strings, blobs, UTF-16 text) arrive in a per-row fetch buffer and are moved
// by the conversion pass, which also turns client dates into TDateTime.
//
// Values (IBCClassesRecordSetValues.cpp). Null indicators are 16-bit (-1 null, 0 not null);
// blob fields hold a TIBCBlob (long CHAR/VARCHAR text kept as a memo holds the store's
// in-memory blob), array fields (37) a TCustomIBCArray and time-zone fields (102 to 105) a
// TIBCTimeStampTZ, which is null by the fetched indicator and holds the client's structure.
//
// Stored procedure calls (IBCClassesRecordSetProcCall.cpp): the call text of a procedure or
// function with its inputs read from the system tables (GDSDescribedProcCall).
//
// Properties (SetProp / GetProp): 36 AllFieldsAsStrings, 1009 UnprepareAfterFetch, 1010 the
// command's cursor name (read only), 1012 forwarded to the command, 1015 DeferBlobRead, 1018
// ArrayElementFields, 1020 DeferArrayRead, 1021 BooleanDomains, 1032 DomainNames; the others
// go to TCRRecordSet.
//
// Threads: one thread at a time uses a record set.
#pragma once

#include <ibase.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessRecordSet.h"
#include "firebird/IBCCall.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TGDSCommand;
class TGDSConnection;
class TStringList;
class TIBCFieldDesc;

inline constexpr char SNotRows[] = "SQL statement doesn't return rows";
inline constexpr char SDataTypeNotSupported[] = "Data type is not supported";

// Record-set property ids of the Firebird record set.
constexpr int32_t prAllFieldsAsStrings = 36;
constexpr int32_t prUnprepareAfterFetch = 1009;
constexpr int32_t prCursorName = 1010;
constexpr int32_t prDeferBlobRead = 1015;
constexpr int32_t prArrayElementFields = 1018;
constexpr int32_t prDeferArrayRead = 1020;
constexpr int32_t prBooleanDomains = 1021;
constexpr int32_t prDomainNames = 1032;

// The time-zone data types: extended TIME / TIMESTAMP WITH TIME ZONE, plain ones.
constexpr Word dtTimeTZEx = 102;
constexpr Word dtTimeStampTZEx = 103;
constexpr Word dtTimeTZ = 104;
constexpr Word dtTimeStampTZ = 105;

// Sub type of the RDB$DB_KEY column.
constexpr Word DbKeySubType = 101;

class TGDSRecordSetClass : public TCRRecordSetClass {
 public:
  using TCRRecordSetClass::TCRRecordSetClass;
  TFieldDescClass GetFieldDescClass() const override;  // TIBCFieldDesc
  // dtVarBytes: Length + 3; every other type the base size.
  int32_t GetFieldDataSize(Word dataType, Word length) const override;
  // The array 37.
  bool IsObjectDataType(Word dataType) const override;
  // The base answer, or the time-zone types 102 to 105.
  bool IsComplexDataType(Word dataType) const override;
};

// What the field builder needs to know of the column, the connection and the options; the
// mapping table is a pure function of it (unit tests give it crafted entries).
struct TGDSFieldMappingFacts {
  bool UseUnicode = false;
  bool IsFirebird = true;
  int32_t SQLDialect = 3;
  Currency ClientVersion = 0;
  int32_t DBCharsetID = 0;
  bool EnableBCD = false;         // connection or command
  bool EnableFMTBCD = false;      // the connection's
  bool CmdEnableFMTBCD = false;   // the command's
  bool TextBlobsAsMemo = false;   // connection option 1008
  bool IntegerLengthByPrecision = false;  // connection option 1023
  bool TimeZoneObjects = false;   // connection option 1047
  bool AllFieldsAsStrings = false;
  bool LongStrings = true;
  bool FlatBuffers = false;
};

// The four names of one column that the object API gives (indexed by TMetaField); a name
// the client gave none for is absent and the XSQLVAR's is used.
using TGDSColumnNames = std::array<std::optional<AnsiString>, 4>;

// The result of the default mapping of one column.
struct TGDSFieldMapping {
  Word DataType = 0;
  Word SubDataType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
};

class TGDSRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TGDSRecordSet, TCRRecordSet, TGDSRecordSetClass)
 public:
  // FetchRows 25.
  TGDSRecordSet();
  // Close, then the output descriptor.
  ~TGDSRecordSet() override;

  TGDSCommand* GetGDSCommand() const { return gds_command_; }
  TGDSConnection* GetGDSConnection() const { return gds_connection_; }
  void SetConnection(TCRConnection* value) override;
  // The command's transaction.
  TCRTransaction* GetTransaction() const;
  TGDS* GetGDS() const;
  TSQLDA* SQLDA() const { return sqlda_.get(); }

  // The relation aliases in a reply to the alias request (isc_info_sql_select,
  // isc_info_sql_describe_vars, its column count, then per column its sequence number,
  // its alias and isc_info_sql_describe_end): take(index from 0, alias) for every alias of
  // a column below `columns`, until the count of aliases, isc_info_end or an item cut by
  // the end of the reply.
  using TTakeRelationAlias = std::function<void(int32_t index, std::string_view alias)>;
  static void ParseRelationAliases(const uint8_t* reply, size_t size, int32_t columns, const TTakeRelationAlias& take);

  // ---- statement life ----
  bool IsCursorCommand() override;
  void InternalExecute(int32_t iters, int32_t offset) override;
  void ExecCommand(bool keepFields) override;
  void Reopen() override;
  void UnprepareKeepState() override;
  bool UnprepareAfterFetch() override { return unprepare_after_fetch_; }

  // ---- fetching ----
  void FetchAll() override;
  void SetToEnd() override;

  // ---- values ----
  bool GetNull(TFieldDesc* field, void* recBuf) override;
  // A 16-bit indicator, -1 for null; none for arrays and time-zone values (their objects
  // say) and what the record set's own test leaves to GetNull.
  TIndicatorTest IndicatorTestOf(const TFieldDesc& field) const override;
  void SetNull(TFieldDesc* field, void* recBuf, bool value) override;
  void CreateComplexField(void* recBuf, TFieldDesc* field) override;
  void FreeComplexField(void* recBuf, TFieldDesc* field) override;
  void CopyComplexField(const void* source, void* dest, TFieldDesc* field) override;
  void GetDataAsVariant(const void* valueBuf, Word len, Word dataType, Word subDataType, bool hasParent, bool fixed,
                        Variant& value, bool useRollback) override;
  TCompareOptions GetSortOptions(const TSortColumn& sortColumn) const override;
  // Time-zone fields by instant, then zone id, against text, a date-time or another
  // time-zone value (any other value type raises the internal error); everything else is
  // the base comparison.
  int InternalCompareFieldValue(const void* valueBuf, int32_t valueLen, Word valueType, const void* fieldBuf,
                                int32_t fieldLen, Word fieldType, bool hasParent, bool isFixed,
                                TCompareOptions options) override;

  // ---- mapping ----
  TOnDemandConverter* FindFieldMapRule(TCRFieldDesc* field, TCRMapRule*& rule) override;
  void DetectKeyField() override;

  // ---- properties ----
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;

  // ---- cached server facts (refreshed from the connection when there is one) ----
  bool GetIsFirebirdServer();
  int32_t GetServerMajorVersion();
  int32_t GetServerMinorVersion();
  bool GetUseUnicode();
  int32_t GetBytesPerChar();
  int32_t GetSQLDialect();

  // A non-zero client result goes to the connection's error processing with the command's
  // status vector.
  void Check(ISC_STATUS result);

  // A reference kept in the record set, set to the record set itself on first request.
  TGDSRecordSet* GetSelfReference() {
    if (self_reference_ == nullptr) self_reference_ = this;
    return self_reference_;
  }

  bool AllFieldsAsStrings() const { return all_fields_as_strings_; }
  bool HasWideStringFields() const { return has_wide_string_fields_; }
  bool IsComputedFieldQuery = false;

  // The conversion pass's steps for time-zone values. ReadTimeZoneValue: the 8 or 12 raw
  // bytes of dataType (102 .. 105) into a fresh buffer of the record's value object (none:
  // nothing). DecodeTimeZoneDateTime: the client structure of sqlType (32748, 32754: a
  // timestamp; 32750, 32756: a time, only its time of day) in the process's local time, 0
  // when the library has no time-zone utilities.
  static void ReadTimeZoneValue(TSharedObject* object, Word dataType, const void* raw);
  static TDateTime DecodeTimeZoneDateTime(TGDS* gds, int16_t sqlType, const void* raw);

  // The slot of a field in the fetch buffer (bytes; 0 for a field without one).
  int32_t FetchBufferSlotSize(const TIBCFieldDesc& field);

  // The default mapping of a column (the table of the field builder); raises "Data type is
  // not supported" for a database type outside it. charsetID and charLength give the
  // characters of text columns; hasTable: the column comes from a table.
  static TGDSFieldMapping GetFieldMapping(const TGDSFieldMappingFacts& facts, Word dbType, int32_t dbLength,
                                          int32_t dbScale, bool isDbKey, int32_t charsetID, int32_t charLength,
                                          bool hasTable);
  // Fills one field from one XSQLVAR entry and rewrites the entry (the builder's per-column
  // step; used directly by unit tests with crafted entries). tableInfo: the field's table,
  // or none. relationAlias: the entry's relation alias.
  // longNames: the column's names from the object API, none below object API level 4.
  void BuildFieldDesc(TIBCFieldDesc& field, TSQLVARAccessor& entry, int32_t fieldNumber,
                      const TGDSFieldMappingFacts& facts, const TGDSColumnNames* longNames = nullptr);
  // BuildFieldDesc's steps: the field's table (quoted, with its table information entry
  // made when missing; answers the table name, none without a relation); a text column
  // longer than an entry can describe rewritten as a blob of its character set (answers
  // the character set, -1 for any other column); the facts of a text column (the db key,
  // the character set and its bytes per character) and an integer column's precision; the
  // values the server turns into text (answers whether it does) or else the text entry's
  // length; a long text or bytes field moved out of the record; the entry's fetch form
  // for the field's data type.
  AnsiString FieldTableOrigin(TIBCFieldDesc& field, const TSQLVARAccessor& entry, const AnsiString& relName);
  static int32_t LongTextAsBlob(TSQLVARAccessor& entry);
  void ReadTextColumnFacts(TIBCFieldDesc& field, const AnsiString& lookupName);
  static void ReadIntegerColumnPrecision(TIBCFieldDesc& field, const TSQLVARAccessor& entry);
  // A long text column read as a blob: its character set and the bytes per character.
  void ReadLongTextCharset(TIBCFieldDesc& field, int32_t charset, const AnsiString& lookupName);
  // The field's mapping: a rule of the record set or the connection, else the default
  // table; a long text column read as a blob stays text.
  TGDSFieldMapping MapFieldType(const TIBCFieldDesc& field, const TGDSFieldMappingFacts& facts,
                                int32_t longTextCharset);
  bool FetchAsServerText(TIBCFieldDesc& field, TSQLVARAccessor& entry, TGDSFieldMapping& m, int16_t sqlType);
  void SizeTextEntry(const TIBCFieldDesc& field, TSQLVARAccessor& entry, const TGDSFieldMapping& m);
  static void MoveOutOfRecord(TIBCFieldDesc& field, const TGDSFieldMappingFacts& facts);
  void SetFetchForm(TIBCFieldDesc& field, TSQLVARAccessor& entry, const TGDSFieldMappingFacts& facts,
                    const AnsiString& relName);
  // The names of every column of the output metadata, asked in the order getField,
  // getRelation, getOwner, getAlias; a returned name is decoded (UTF-8 when useUnicode).
  // checkStatus runs after each call (the command's object-API status check).
  static std::vector<TGDSColumnNames> ReadLongNames(Firebird::IMessageMetadata* metadata, Firebird::IStatus* status,
                                                    bool useUnicode, const std::function<void()>& checkStatus);
  // A column name: the object API's when given, else the XSQLVAR entry's.
  static AnsiString ColumnName(const TSQLVARAccessor& entry, const TGDSColumnNames* longNames, TMetaField which);
  // The facts of the record set's connection, command and options.
  TGDSFieldMappingFacts MappingFacts();

 protected:
  void CreateCommand() override;
  void SetCommand(TCRCommand* value) override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalClose() override;
  void CreateFieldDescs() override;
  void CalcRecordSize() override;
  AnsiString GetChildFieldName(TObjectType* objectType, int index) const override;
  int GetIndicatorItemSize() const override { return 2; }
  void AllocFetchBuffer() override;
  void InitBlockFields(PBlockHeader block) override;
  void FetchBlock(PBlockHeader block, bool fetchBack, int32_t& rowsObtained) override;

 private:
  friend class TGDSRecordSetTestAccess;
  void SetCommandTypeFromStatement();
  void CloseServerCursor(ISC_STATUS& result);
  void DescribeFields();
  // The long names of the command's output columns (object API level 4), else none.
  std::vector<TGDSColumnNames> ReadCommandLongNames();
  // The table an array column's type is read from: the field's table name (through
  // GetFieldTableName), trimmed and unquoted; the relation name without table information.
  AnsiString ArrayTableName(const TIBCFieldDesc& field, const AnsiString& relName) const;
  void ReadRelationAliases();
  void LookupBlobCharset(TIBCFieldDesc& field, const AnsiString& tableName);
  void ParseTablesFromSQL();
  std::unique_ptr<TCRRecordSet> CreateMetadataRecordSet(std::string_view sql);
  AnsiString GetTableNameList(bool onlySmallInt);
  void ReadDomainNames(bool onlySmallInt);
  void ApplyBooleanDomains();
  void ReadComputedFields();
  bool InKeyFieldList(std::string_view name) const;
  TCRMapRule* FindMapRuleWithCharset(std::string_view name, Word dbType, int32_t dbLength, int32_t dbScale,
                                     int32_t charsetID);
  bool FindFetchConverterForField(std::string_view name, Word dbType, int32_t dbLength, int32_t dbScale,
                                  int32_t charsetID, TGDSFieldMapping& mapping);
  void ConvertFetchedBlock(PBlockHeader block, int32_t rows);
  void ReadFetchedObjects(PBlockHeader block, int32_t rows);
  void RefreshServerFacts();

  TGDSCommand* gds_command_ = nullptr;
  TGDSConnection* gds_connection_ = nullptr;
  TGDSRecordSet* self_reference_ = nullptr;
  std::unique_ptr<TSQLDA> sqlda_;
  bool unprepare_after_fetch_ = false;
  bool all_fields_as_strings_ = false;
  bool array_element_fields_ = false;
  bool defer_blob_read_ = false;
  bool defer_array_read_ = false;
  bool has_wide_string_fields_ = false;
  bool boolean_domains_ = false;
  bool domain_names_ = false;
  // Cached server facts.
  bool is_firebird_server_ = true;
  int32_t server_major_version_ = 0;
  int32_t server_minor_version_ = 0;
  bool use_unicode_ = false;
  int32_t bytes_per_char_ = 1;
  int32_t sql_dialect_ = 3;
  // What the fetch binding needs per field, worked out once per open.
  struct TBoundField {
    TIBCFieldDesc* Field;
    TSQLVARAccessor* Var;
    uint8_t* Entry;         // the raw XSQLVAR entry
    int32_t RecordOffset;   // where sqldata points in the record (no slot)
    int32_t SlotOffset;     // offset in a fetch-buffer row (-1: no slot)
    int32_t IndicatorOffset;
    int16_t SqlType;        // without the nullable bit
    bool Nullable;
    intptr_t Step;          // from one row's sqldata to the next's (set by each block fetch)
  };
  std::vector<TBoundField> bound_;
  // The bound fields whose fetched value is changed in place after each row (a FLOAT
  // widened, a BOOLEAN made a word, the indicator of a column that cannot be null), and
  // the ones that the conversion pass of a block visits.
  std::vector<const TBoundField*> row_fixes_;
  // How the conversion pass treats a field: the two common forms straight (a VARCHAR into
  // the string heap, a TIMESTAMP to a date-time), every other one by its data type.
  enum TConversion : uint8_t { cvGeneral, cvVaryingToHeap, cvTimeStamp };
  struct TConvertedField {
    const TBoundField* Bound;
    TConversion Kind;
  };
  std::vector<TConvertedField> converted_;
  // ConvertFetchedBlock per non-null value, one step per type family: texts and bytes kept
  // in the record (trimmed and cut to the column), texts and wide texts copied to the
  // string heap, text blobs read whole from the fetch buffer, decimals to BCD, client
  // dates and times to TDateTime, blob ids and time-zone structures into their objects.
  void ConvertFetchedValue(const TBoundField& b, uint8_t* record, uint8_t* src, bool trimFixed);
  // The fetched value's byte length: the entry's for a fixed text, else its length word
  // (src moves past it) or the record's.
  static int32_t FetchedValueLength(const TBoundField& b, const uint8_t* record, uint8_t*& src);
  void ConvertFetchedBytes(const TBoundField& b, uint8_t* record, uint8_t* src, bool trimFixed);
  void ConvertFetchedText(const TBoundField& b, uint8_t* record, uint8_t* src, bool trimFixed);
  void ConvertFetchedTextMemo(const TBoundField& b, uint8_t* dst, const uint8_t* src, bool trimFixed);
  void ConvertFetchedDecimal(const TBoundField& b, uint8_t* dst);
  void ConvertFetchedMoment(int16_t sqlType, uint8_t* dst);
  // The shared-object fields and the slot starts a new block clears.
  struct TSlotClear {
    int32_t Offset;
    int32_t Bytes;
  };
  std::vector<TFieldDesc*> shared_fields_;
  std::vector<TSlotClear> slot_clears_;
  // Of the fields whose values live outside the record: those whose new record holds a
  // nil reference (string-heap values), and those that get an object of their own.
  std::vector<TFieldDesc*> nil_value_fields_;
  std::vector<TFieldDesc*> object_value_fields_;
  bool bound_ready_ = false;
  bool needs_conversion_ = false;
  bool reads_fetched_objects_ = false;  // a bound blob (not read as text) or array
  void PrepareBinding();
  static TConversion ConversionOf(const TBoundField& b);
  std::vector<uint8_t> wide_scratch_;
};

// The characters of a CHAR or VARCHAR column (DBType 412, 413): DBLength divided by the
// bytes per character (taken as 1 when the field has none); DBLength for other columns.
int32_t GetFieldCharLength(const TIBCFieldDesc& field);

// The record-set class the connection uses (entered in GDSClasses at start-up).
const TCRRecordSetClass* GDSRecordSetClass();

// The call text of a stored procedure (or stored function) whose input parameters are read
// from RDB$PROCEDURE_PARAMETERS / RDB$FUNCTION_ARGUMENTS: "EXECUTE PROCEDURE P(:A, :B)" (or
// "SELECT * FROM P(...)" for isQuery), "SELECT F(:A, :B) FROM RDB$DATABASE" for a function,
// without parentheses for a procedure without inputs and "SELECT F() FROM RDB$DATABASE" for a
// function without arguments. The command's parameters become those inputs, described by
// the server; its text is the call. The describing form of TGDSCommand::CreateProcCall.
AnsiString GDSDescribedProcCall(TGDSCommand& command, std::string_view name, bool isQuery);

// The character-set query of the step after an attach (IBCClassesConnectionCharset.cpp):
// the connection character set given as a string literal, or, for an empty name, the
// database's own character set.
AnsiString GDSCharsetQuery(const AnsiString& charset);

// The server's zone list (RDB$TIME_ZONES) as lines "id=name" added to list, then sorted
// (nothing while not connected); and the offset in minutes of a zone at a local moment by
// the connection's prepared time-zone query (0 while not connected, without the query, or
// when the server gives no offset). Both run in the internal transaction, started and
// committed here when it was idle.
void GDSLoadTimeZones(TGDSConnection& connection, TStringList& list);
int32_t GDSLookupTimeZone(TGDSConnection& connection, const AnsiString& zoneName, TDateTime moment);

}  // namespace kestro

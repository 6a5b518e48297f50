// IBCSQLGenerator: the Firebird SQL generator.
//
// TCustomIBCSQLGenerator writes the Firebird forms of the statements whose text differs from
// the data-access generator's: the row count (a derived table over the statement), the
// table query, the value query from RDB$DATABASE, the empty query (FIRST 0 or ROWS 0), the
// insert that takes its key from a sequence (NEXT VALUE FOR) and returns values
// (RETURNING), the row lock (FOR UPDATE WITH LOCK), and the "IBC$n" names of refresh
// columns. Texts it writes itself use CR line breaks.
//
// The server questions (is it Firebird, which version, which SQL dialect) go to the
// TGDSConnection of the bound command; a generator without one answers as for another
// server in dialect 1. The answers come through protected virtual functions, so that a
// derived generator may answer them for a connection of its own.
//
// Row count. The statement is counted in one of two forms on Firebird 2 and later:
//   form A  SELECT COUNT(*) FROM (\r<SELECT> 1 AS C <FROM ...>\r) q
//   form B  <SELECT> COUNT(*) FROM (SELECT <select list FROM ...>) q (C1, ...)
// Form B keeps the select list; it is taken when the statement has GROUP, ORDER (a PLAN
// that sorts keeps its ORDER BY) or UNION, or when the select list holds DISTINCT, FIRST,
// SKIP or an aggregate call, since dropping the select list would change the number of
// rows there. A derived table needs a distinct name for every column, so form B names its
// columns C1, C2, ... whenever the select list has no "*" item. A ";" and what follows it
// stay after the derived table.
#pragma once

#include <cstdint>
#include <string_view>

#include "dataaccess/DASQLGenerator.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TGDSConnection;

// How an insert gets the key value a sequence makes: _gmPost takes it inside the statement
// (NEXT VALUE FOR), _gmInsert leaves it to the caller.
enum _TGeneratorMode : uint8_t { _gmInsert = 0, _gmPost = 1 };

// What an array value tells the generator: whether it was changed since it was read.
// The Firebird array value implements it; FieldModified asks it for array fields.
class IIBCModifiedValue {
 public:
  virtual ~IIBCModifiedValue() = default;
  virtual bool GetModified() const = 0;
};

class TCustomIBCSQLGenerator : public TDASQLGenerator {
  KESTRO_CLASS_META(TCustomIBCSQLGenerator, TDASQLGenerator, TSQLGeneratorClassFor<TCustomIBCSQLGenerator>)
 public:
  // The base generator with GeneratorMode _gmPost.
  explicit TCustomIBCSQLGenerator(TSQLGeneratorServiceClassRef serviceClass);

  // --- settings (nothing in this system sets the last four) ---
  _TGeneratorMode GeneratorMode = _gmPost;
  // The sequence that fills the key-generator field.
  AnsiString KeyGeneratorName;
  // Inserts return every non-blob data field.
  bool ReturnAllFields = false;
  // The lock finds its row by the key fields instead of the data fields.
  bool UseKeyFields = false;
  // The record set's field that the sequence fills (not owned); none by default.
  TCRFieldDesc* KeyGeneratorField = nullptr;

  // "SELECT * FROM " + the table by the dialect rule + CR, then "ORDER BY " + orderFields
  // with every ';' made ',' when orderFields is not blank, then CR. orderFields is spliced
  // as it stands: a trusted fragment of the caller.
  void GenerateTableSQL(AnsiString& sql, std::string_view tableName, std::string_view orderFields) override;
  // The row count of the service's base (useBaseSQL) or final SQL (see the unit comment);
  // the statement is also left in the head builder. Empty when the text has no SELECT or
  // no FROM outside parentheses.
  void GenerateRecCountSQL(AnsiString& sql, bool useBaseSQL) override;
  // "SELECT " + values + " FROM RDB$DATABASE" (values: a trusted fragment of the caller).
  void GenerateSelectValues(AnsiString& sql, std::string_view values) override;
  // The record set's SQL returning no rows: its FIRST value made 0; else, on Firebird,
  // " FIRST 0" after SELECT; on another server " ROWS 0" at the end. The text unchanged
  // when it has no SELECT or FROM outside parentheses, or its FIRST value is cut off.
  virtual void GenerateEmptySelect(AnsiString& sql);
  void GenerateEmptyResultSQL(AnsiString& sql) override { GenerateEmptySelect(sql); }

  // The null state with the record buffer the service supplies now.
  bool FieldIsNull(TCRFieldDesc* field, bool useOld) override;
  // An array field whose value the service supplies: the value's own modified flag;
  // otherwise the base rule.
  bool FieldModified(TCRFieldDesc* field) override;
  // "IBC$" + name: the names of refresh columns, read back by DecodeFieldIndex.
  virtual void GetParamPrefix(AnsiString& result, std::string_view name);
  void IndexToAlias(AnsiString& alias, std::string_view text) override { GetParamPrefix(alias, text); }
  // The number after "IBC$" (a name longer than 4 characters); -1 otherwise. Never raises.
  static int32_t DecodeFieldIndex(std::string_view name);

  // On Firebird 2 and later, when the record set has a detected key field, ReturnAllFields
  // is set, or GeneratorMode is _gmPost with a key-generator field: the key from
  // NEXT VALUE FOR and a RETURNING list. Otherwise the base insert.
  void GenerateInsertSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                         const TFieldDescArray& dataFields, bool modifiedFieldsOnly, int32_t index) override;
  // Firebird 1.5 and later: SELECT NULL ... FOR UPDATE WITH LOCK. Otherwise an UPDATE that
  // sets the first data field to its new value (no text without data fields).
  void GenerateLockSQL(TDAParamsInfo& paramsInfo, const TFieldDescArray& keyFields,
                       const TFieldDescArray& dataFields, int32_t index) override;

  // A table or sequence name by the dialect rule: dialect 3 normalises and quotes it where
  // needed (always when every name is quoted); other dialects trim it and upper-case its
  // ASCII letters.
  AnsiString DialectName(std::string_view name) const;

 protected:
  // The bound command's connection when it is a Firebird connection.
  TGDSConnection* GDSConnection() const;
  virtual bool ServerIsFirebird() const;
  virtual int32_t ServerMajorVersion() const;
  virtual int32_t ServerMinorVersion() const;
  // Connection property 1005; 1 without a Firebird connection.
  virtual int32_t SQLDialect() const;

  bool FirebirdAtLeast(int32_t major, int32_t minor) const;
  // Whether the statement has a PLAN clause that holds ORDER.
  static bool PlanHasOrder(std::string_view sql);
};

}  // namespace kestro

// SQL information: a dialect's identifier rules (quoting, casing, name splitting) and the
// table and column lists read from SELECT text.
//
// TSQLInfo answers which characters quote identifiers, how bare identifiers are cased, when
// a name must be quoted and how a dotted name splits into catalog, schema and object. Its
// parse operations walk SELECT text with a lexer (never a syntax tree) to list the tables
// of the FROM clause (TCRTablesInfo) and the items of the select list (TCRColumnsInfo).
//
// Quoting is safe for any text: QuoteWith doubles every right quote inside the name,
// Unquote undoes the doubling, and IsQuoted holds only for a name whose inner quotes are
// all doubled. So a name taken from a caller or from metadata can never end its quoted
// identifier early in generated SQL. Names without embedded quotes come out unchanged
// by that rule: "abc" stays "abc", abc becomes "abc".
//
// Every connection has one TSQLInfo (made by its command class's GetSQLInfoClass with the
// command class's parser class); DefaultSQLInfo() is the process-wide instance without a
// parser class, for quoting where no connection supplies one.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/CRParser.h"
#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/Lists.h"
#include "platform/Types.h"

namespace kestro {

class TSQLInfo;
class TCRTablesInfo;
class TCRColumnsInfo;

enum TIdentCase : uint8_t { icUpper, icLower, icMixed, icMixedCaseSensitive };

// The parts of an object name, as SplitObjectName finds them from the last part on.
// Extra is never filled here.
struct TSQLObjectInfo {
  AnsiString Name;
  AnsiString Schema;
  AnsiString Catalog;
  AnsiString Extra;
};
// The name parts of several objects, one entry per table.
using TSQLObjectsInfo = std::vector<TSQLObjectInfo>;

// --- TSQLInfo --------------------------------------------------------------------------------

// The class record of the SQL information classes: the virtual constructor.
class TSQLInfoClass : public TClass {
 public:
  using TClass::TClass;
  // An instance of this class that walks SQL with parserClass (nullptr: quoting only).
  std::unique_ptr<TSQLInfo> Create(const TSQLParserClass* parserClass) const;
};

class TSQLInfo : public TObject {
  KESTRO_CLASS_META(TSQLInfo, TObject, TSQLInfoClass)
  friend class TSQLInfoClass;

 public:
  TSQLInfo() = default;
  explicit TSQLInfo(const TSQLParserClass* parserClass) : parser_class_(parserClass) {}
  TSQLInfo(const TSQLInfo&) = delete;
  TSQLInfo& operator=(const TSQLInfo&) = delete;

  const TSQLParserClass* ParserClass() const { return parser_class_; }

  // Called by ParseColumnsInfo after a column name, with the current lexem; empty here.
  virtual void ColumnNameHook(TSQLParser& parser, int32_t& code, AnsiString& text) const;
  // Whether c cannot begin / continue a bare identifier under the case rule. Letters of the
  // rule (A-Z for icUpper, a-z for icLower, both for the mixed rules) never need quotes;
  // later characters may also be '$', digits and '_'.
  virtual bool FirstCharNeedsQuote(char c, TIdentCase identCase) const;
  virtual bool CharNeedsQuote(char c, TIdentCase identCase) const;
  // True: an AS between a table name and its alias is skipped.
  virtual bool AsBeforeAlias() const { return true; }
  // True: a lexem of code 134 before a table name is skipped. False here.
  virtual bool Keyword134BeforeTable() const { return false; }
  // Called by ParseTablesInfo after a table name; empty here.
  virtual void TableNameHook(TSQLParser& parser, int32_t& code, AnsiString& text, AnsiString& name) const;

  virtual char LeftQuote() const { return '"'; }
  virtual char RightQuote() const { return '"'; }
  virtual TIdentCase IdentCase() const { return icMixed; }
  virtual char ParamChar() const { return ':'; }
  virtual bool IsCursorKeyword(int32_t code) const;
  // True lets a command recognise RETURNING. False here.
  virtual bool GetFlag26() const { return false; }

  // L + name with every R doubled + R; a name already quoted with L and R (IsQuoted's rule)
  // comes back unchanged.
  virtual AnsiString QuoteWith(std::string_view name, char left, char right) const;
  // The inner text with doubled right quotes made single, when the name is quoted;
  // otherwise the name.
  virtual AnsiString Unquote(std::string_view name) const;
  // Longer than one character, begins with LeftQuote, ends with RightQuote, and every
  // RightQuote between them is doubled.
  virtual bool IsQuoted(std::string_view name) const;
  // False for the empty name; True when the first character or a later one needs quotes.
  virtual bool QuotesNeeded(std::string_view name) const;
  // NormalizeNameWith with the dialect's quotes.
  virtual AnsiString NormalizeName(std::string_view name, bool quoteNames, bool unQuote) const;
  // Each dotted part separately: (X, False, False) cases bare parts by IdentCase and quotes
  // only the parts that need it; (X, True, False) quotes every part; (X, False, True) strips
  // the quotes of every part (quoted parts keep their case). A part that begins with the
  // left quote runs to the first right quote followed by '.' (doubled quotes skipped).
  virtual AnsiString NormalizeNameWith(std::string_view name, char left, char right, bool quoteNames,
                                       bool unQuote) const;
  // Name, Schema and Catalog from the last part on; quoted parts keep their quotes and may
  // hold dots; parts beyond the third are dropped.
  virtual TSQLObjectInfo SplitObjectName(std::string_view name) const;
  // Appends the tables of the FROM clause of the main SELECT (names and aliases normalised,
  // each name and alias pair once). Sub-selects and function calls add nothing. Requires a
  // parser class (assertion).
  virtual void ParseTablesInfo(std::string_view sql, TCRTablesInfo& tables) const;
  // Appends the items of the select list of the main SELECT: plain columns (Name, Table,
  // normalised without quotes) and expressions (their lexems without blanks; inside
  // parentheses only the closing ')' is kept). Requires a parser class (assertion).
  virtual void ParseColumnsInfo(std::string_view sql, TCRColumnsInfo& columns) const;
  // The names joined by the delimiter; with normalize each is NormalizeName (X, False, False).
  virtual AnsiString JoinNames(const TStringList& names, bool normalize, std::string_view delimiter) const;
  // Replaces the list by the non-empty pieces of text cut at ',' and ';', trimmed; with
  // normalize each is NormalizeName (X, False, True).
  virtual void SplitNames(std::string_view text, TStringList& names, bool normalize) const;

  AnsiString Quote(std::string_view name) const { return QuoteWith(name, LeftQuote(), RightQuote()); }
  AnsiString QuoteIfNeed(std::string_view name) const;
  // "'" + s with every "'" doubled + "'".
  static AnsiString QuoteStringLiteral(std::string_view s);

 private:
  bool IsQuotedWith(std::string_view name, char left, char right) const;

  const TSQLParserClass* parser_class_ = nullptr;
};

using TSQLInfoClassRef = const TSQLInfoClass*;

// The process-wide SQL information without a parser class (made at load, freed at unload).
TSQLInfo* DefaultSQLInfo();

// --- Tables -----------------------------------------------------------------------------------

// One table of a statement. Setting its name or alias lets the owner rebuild the index.
class TCRTableInfo : public TObject {
  KESTRO_CLASS(TCRTableInfo, TObject)
  friend class TCRTablesInfo;

 public:
  TCRTableInfo() = default;
  explicit TCRTableInfo(TCRTablesInfo* owner) : owner_(owner) {}
  TCRTableInfo(const TCRTableInfo&) = delete;
  TCRTableInfo& operator=(const TCRTableInfo&) = delete;

  virtual AnsiString GetTableName() const { return table_name_; }

  TCRTablesInfo* Owner() const { return owner_; }
  int32_t Index() const { return index_; }
  const AnsiString& TableName() const { return table_name_; }
  const AnsiString& TableAlias() const { return table_alias_; }
  void SetTableName(std::string_view value);
  void SetTableAlias(std::string_view value);

 private:
  TCRTablesInfo* owner_ = nullptr;
  int32_t index_ = -1;
  AnsiString table_name_;
  AnsiString table_alias_;
};

// The tables of a statement, with indexes by name and by alias. While an update is open
// (BeginUpdate) lookups walk the items; otherwise they search the sorted indexes, which
// are rebuilt on EndUpdate, Clear and whenever a name or alias changes outside an update.
// Lookups compare with ASCII case folding unless CaseSensitive is set; among equal names
// the item with the lowest index is found.
class TCRTablesInfo : public TObject {
  KESTRO_CLASS(TCRTablesInfo, TObject)
  friend class TCRTableInfo;

 public:
  // itemClass: TCRTableInfo's class record or a descendant's (default constructible).
  explicit TCRTablesInfo(const TClass* itemClass = TCRTableInfo::StaticClass());
  TCRTablesInfo(const TCRTablesInfo&) = delete;
  TCRTablesInfo& operator=(const TCRTablesInfo&) = delete;
  ~TCRTablesInfo() override;

  virtual void BeginUpdate();
  virtual void EndUpdate();

  // A new item of the item class, owned by the list, appended with its Index set.
  TCRTableInfo* Add();
  // Frees every item.
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // EListError "List index (<n>) out of bounds" outside 0..Count-1.
  TCRTableInfo* Items(int32_t index) const;
  // Replaces the item at a valid index when it differs; the list owns the new item, the
  // indexes and the new item's Index stay as they are, and the old item is handed back.
  std::unique_ptr<TCRTableInfo> SetItems(int32_t index, TCRTableInfo* item);
  int32_t IndexOf(const TCRTableInfo* item) const;
  int32_t IndexByName(std::string_view name) const;
  int32_t IndexByAlias(std::string_view alias) const;
  TCRTableInfo* FindByName(std::string_view name) const;
  // The first item (in list order) named name whose alias is alias or, without
  // exactAlias, empty; nullptr when none.
  TCRTableInfo* FindByNameAndAlias(std::string_view name, std::string_view alias, bool exactAlias) const;

  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  int32_t UpdateCount() const { return update_count_; }
  const TClass* ItemClass() const { return item_class_; }
  void SetItemClass(const TClass* itemClass);

 private:
  struct TIndexEntry {
    AnsiString key;
    TCRTableInfo* item;
  };
  bool SameKey(std::string_view a, std::string_view b) const;
  void RebuildIndex(std::vector<TIndexEntry>& index, bool byAlias);
  void RebuildIndexes();
  void ItemChanged(bool alias);
  int32_t FindInIndex(const std::vector<TIndexEntry>& index, std::string_view key) const;

  bool case_sensitive_ = false;
  std::vector<TCRTableInfo*> items_;
  int32_t update_count_ = 0;
  const TClass* item_class_;
  std::vector<TIndexEntry> name_index_;
  std::vector<TIndexEntry> alias_index_;
};

// --- Columns ----------------------------------------------------------------------------------

// One item of a select list: a plain column (Name and its qualifier Table) or an expression
// (Expression, Name and Table empty).
class TCRColumnInfo : public TObject {
  KESTRO_CLASS(TCRColumnInfo, TObject)
 public:
  AnsiString Name;
  AnsiString Table;
  int32_t TableIndex = -1;
  AnsiString Expression;
  AnsiString Alias;
  // Free for the record set's use; never set here.
  bool Used = false;
};

// The owning list of the items of a select list.
class TCRColumnsInfo : public TCRObjectList {
  KESTRO_CLASS(TCRColumnsInfo, TCRObjectList)
 public:
  TCRColumnsInfo() = default;
  TCRColumnInfo* Items(int index) const { return static_cast<TCRColumnInfo*>(TCRObjectList::Items(index)); }
};

}  // namespace kestro

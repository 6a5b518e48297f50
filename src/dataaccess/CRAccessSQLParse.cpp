// The table and column lists of SELECT text, and the table list with its indexes.
#include <algorithm>

#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

// ---- TCRTableInfo -------------------------------------------------------------------------------

void TCRTableInfo::SetTableName(std::string_view value) {
  table_name_ = AnsiString(value);
  if (owner_ != nullptr) owner_->ItemChanged(false);
}

void TCRTableInfo::SetTableAlias(std::string_view value) {
  table_alias_ = AnsiString(value);
  if (owner_ != nullptr) owner_->ItemChanged(true);
}

// ---- TCRTablesInfo ------------------------------------------------------------------------------

TCRTablesInfo::TCRTablesInfo(const TClass* itemClass) : item_class_(nullptr) { SetItemClass(itemClass); }

TCRTablesInfo::~TCRTablesInfo() {
  for (TCRTableInfo* item : items_) delete item;
}

void TCRTablesInfo::SetItemClass(const TClass* itemClass) {
  KESTRO_ASSERT(itemClass != nullptr && itemClass->InheritsFrom(TCRTableInfo::StaticClass()), "CRAccess");
  item_class_ = itemClass;
}

void TCRTablesInfo::BeginUpdate() { ++update_count_; }

void TCRTablesInfo::EndUpdate() {
  --update_count_;
  RebuildIndexes();
}

TCRTableInfo* TCRTablesInfo::Add() {
  TObject* object = item_class_->CreateInstance();
  auto* item = dynamic_cast<TCRTableInfo*>(object);
  if (item == nullptr) {
    delete object;
    RaiseAssertion("CRAccess", __LINE__, "Table information class cannot be created");
  }
  item->owner_ = this;
  items_.push_back(item);
  item->index_ = Count() - 1;
  if (update_count_ == 0) RebuildIndexes();
  return item;
}

void TCRTablesInfo::Clear() {
  std::vector<TCRTableInfo*> old;
  old.swap(items_);
  for (TCRTableInfo* item : old) delete item;
  RebuildIndexes();
}

TCRTableInfo* TCRTablesInfo::Items(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

std::unique_ptr<TCRTableInfo> TCRTablesInfo::SetItems(int32_t index, TCRTableInfo* item) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  TCRTableInfo*& slot = items_[static_cast<size_t>(index)];
  if (slot == item) return nullptr;
  std::unique_ptr<TCRTableInfo> old(slot);
  slot = item;
  return old;
}

int32_t TCRTablesInfo::IndexOf(const TCRTableInfo* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

bool TCRTablesInfo::SameKey(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? a == b : SameText(a, b);
}

void TCRTablesInfo::RebuildIndex(std::vector<TIndexEntry>& index, bool byAlias) {
  index.clear();
  index.reserve(items_.size());
  for (TCRTableInfo* item : items_) index.push_back({byAlias ? item->table_alias_ : item->table_name_, item});
  // Stable, so that among equal keys the item with the lowest index comes first.
  std::stable_sort(index.begin(), index.end(), [this](const TIndexEntry& a, const TIndexEntry& b) {
    return (case_sensitive_ ? CompareStr(a.key, b.key) : CompareText(a.key, b.key)) < 0;
  });
}

void TCRTablesInfo::RebuildIndexes() {
  RebuildIndex(name_index_, false);
  RebuildIndex(alias_index_, true);
}

void TCRTablesInfo::ItemChanged(bool alias) {
  if (update_count_ != 0) return;
  if (alias) {
    RebuildIndex(alias_index_, true);
  } else {
    RebuildIndex(name_index_, false);
  }
}

void TCRTablesInfo::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  RebuildIndexes();
}

int32_t TCRTablesInfo::FindInIndex(const std::vector<TIndexEntry>& index, std::string_view key) const {
  auto it = std::lower_bound(index.begin(), index.end(), key, [this](const TIndexEntry& entry, std::string_view k) {
    return (case_sensitive_ ? CompareStr(entry.key, k) : CompareText(entry.key, k)) < 0;
  });
  if (it == index.end() || !SameKey(it->key, key)) return -1;
  return it->item->index_;
}

int32_t TCRTablesInfo::IndexByName(std::string_view name) const {
  if (update_count_ > 0) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (SameKey(items_[i]->table_name_, name)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  return FindInIndex(name_index_, name);
}

int32_t TCRTablesInfo::IndexByAlias(std::string_view alias) const {
  if (update_count_ > 0) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (SameKey(items_[i]->table_alias_, alias)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  return FindInIndex(alias_index_, alias);
}

TCRTableInfo* TCRTablesInfo::FindByName(std::string_view name) const {
  const int32_t index = IndexByName(name);
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

TCRTableInfo* TCRTablesInfo::FindByNameAndAlias(std::string_view name, std::string_view alias,
                                                bool exactAlias) const {
  for (TCRTableInfo* item : items_) {
    if (!SameKey(item->table_name_, name)) continue;
    if (SameKey(item->table_alias_, alias) || (!exactAlias && item->table_alias_.empty())) return item;
  }
  return nullptr;
}

// ---- ParseTablesInfo ------------------------------------------------------------------------------

namespace {

constexpr int32_t lxKeyword134 = 134;  // a dialect's word that may stand before a table name

bool IsKeywordCode(int32_t code) { return code > 99; }

// The walk over the FROM clause of one SELECT.
class TFromWalker {
 public:
  TFromWalker(const TSQLInfo& info, TSQLParser& parser, TCRTablesInfo& tables)
      : info_(info), parser_(parser), tables_(tables) {}

  void Start() {
    int32_t code = parser_.ToAnyLexem({lxWITH, lxSELECT});
    if (code == lxWITH) code = parser_.ToLexem(lxSELECT, true);
    if (code == lcEnd) return;
    if (parser_.ToLexem(lxFROM, true) == lcEnd) return;
    Next();
    WalkList(0);
  }

 private:
  int32_t Next() {
    code_ = parser_.GetNext(text_);
    return code_;
  }

  bool EndsList(int level) const {
    return code_ == lcEnd || code_ == lxRightParen || (level == 0 && parser_.IsClauseLexem(code_));
  }

  // From '(' on, past its matching ')' (or to the end of the text).
  void SkipGroup() {
    int depth = 0;
    do {
      if (code_ == lxLeftParen) {
        ++depth;
      } else if (code_ == lxRightParen) {
        --depth;
      }
      Next();
    } while (depth > 0 && code_ != lcEnd);
  }

  // To the next ',' or join keyword (skipped too), over parenthesised groups; stops at ')',
  // at the end and, at the outer level, at a clause keyword.
  void SkipToNextTable(int level) {
    while (!EndsList(level)) {
      if (code_ == lxLeftParen) {
        SkipGroup();
        continue;
      }
      const bool separator = code_ == lxComma || parser_.IsJoin(code_);
      Next();
      if (separator) return;
    }
  }

  void WalkList(int level) {
    while (!EndsList(level)) {
      if (code_ == lxComma || parser_.IsJoin(code_)) {
        Next();
      } else if (code_ == lxLeftParen) {
        Next();
        if (code_ == lxSELECT || code_ == lxWITH) {
          // A sub-select (and its alias) names no table of this statement.
          int depth = 1;
          while (depth > 0 && code_ != lcEnd) {
            if (code_ == lxLeftParen) {
              ++depth;
            } else if (code_ == lxRightParen) {
              --depth;
            }
            Next();
          }
          SkipToNextTable(level);
        } else {
          WalkList(level + 1);
          if (code_ == lxRightParen) Next();
        }
      } else {
        TableReference(level);
      }
    }
  }

  void TableReference(int level) {
    if (info_.Keyword134BeforeTable() && code_ == lxKeyword134) Next();
    AnsiString name;
    while (code_ == lcIdent || IsKeywordCode(code_)) {
      name += text_;
      Next();
      if (code_ != lxDot) break;
      name += text_;
      Next();
    }
    if (!name.empty()) {
      if (info_.AsBeforeAlias() && code_ == lxAS) Next();
      info_.TableNameHook(parser_, code_, text_, name);
      AnsiString alias;
      if (code_ == lcIdent ||
          (IsKeywordCode(code_) && !parser_.IsJoin(code_) && code_ != lxON && !parser_.IsClauseLexem(code_))) {
        alias = text_;
        Next();
      }
      if (code_ != lxLeftParen) {
        const AnsiString tableName = info_.NormalizeName(name, false, false);
        const AnsiString tableAlias = info_.NormalizeName(alias, false, false);
        if (tables_.FindByNameAndAlias(tableName, tableAlias, false) == nullptr) {
          TCRTableInfo* table = tables_.Add();
          table->SetTableName(tableName);
          table->SetTableAlias(tableAlias);
        }
      }
    }
    SkipToNextTable(level);
  }

  const TSQLInfo& info_;
  TSQLParser& parser_;
  TCRTablesInfo& tables_;
  int32_t code_ = lcEnd;
  AnsiString text_;
};

}  // namespace

void TSQLInfo::ParseTablesInfo(std::string_view sql, TCRTablesInfo& tables) const {
  KESTRO_ASSERT(parser_class_ != nullptr, "CRAccess");
  std::unique_ptr<TSQLParser> parser = parser_class_->CreateSQL(sql);
  parser->OmitBlank = true;
  parser->OmitComment = true;
  tables.BeginUpdate();
  ScopeExit atExit([&] { tables.EndUpdate(); });
  TFromWalker(*this, *parser, tables).Start();
}

// ---- ParseColumnsInfo ------------------------------------------------------------------------------

void TSQLInfo::ParseColumnsInfo(std::string_view sql, TCRColumnsInfo& columns) const {
  KESTRO_ASSERT(parser_class_ != nullptr, "CRAccess");
  std::unique_ptr<TSQLParser> parser = parser_class_->CreateSQL(sql);
  parser->OmitComment = true;
  parser->QuotedString = true;

  if (parser->ToAnyLexem({lxWITH, lxSELECT}) != lxWITH) parser->Back();
  parser->ToLexem(lxSELECT, true);

  AnsiString text;
  int32_t code = parser->GetNext(text);
  int32_t prevCode = code;
  auto next = [&]() {
    prevCode = code;
    code = parser->GetNext(text);
  };
  auto isNameCode = [](int32_t c) { return c == lcIdent || (IsKeywordCode(c) && c != lxFROM); };

  while (true) {
    while (parser->IsSelectModifier(code)) next();

    AnsiString name;
    AnsiString table;
    AnsiString alias;
    AnsiString expression;
    bool isExpression = false;

    if (isNameCode(code) || code == lxAsterisk) {
      std::vector<AnsiString> parts{text};
      next();
      while (code == lxDot && parts.size() < 4) {
        next();
        if (!(isNameCode(code) || code == lxAsterisk)) break;
        parts.push_back(text);
        next();
      }
      name = parts.back();
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) table += '.';
        table += parts[i];
      }
      ColumnNameHook(*parser, code, text);
      if (code == lxAS) next();
      if (isNameCode(code)) {
        alias = text;
        next();
      }
    }

    int level = 0;
    AnsiString pending;
    bool first = true;
    while (code != lcEnd && !(level == 0 && (code == lxComma || code == lxFROM))) {
      if (first) {
        expression = table.empty() ? name : table + "." + name;
        alias.clear();
        isExpression = true;
        first = false;
      } else if (!pending.empty()) {
        expression += pending;
        pending.clear();
      }
      if (code == lxLeftParen) {
        ++level;
      } else if (code == lxRightParen) {
        --level;
      }
      if (level == 0) {
        if (code == lxAS) {
          // skipped
        } else if ((code == lcIdent || IsKeywordCode(code)) &&
                   (prevCode == lcIdent || prevCode == lcNumber || prevCode == lcString ||
                    IsKeywordCode(prevCode) || prevCode == lxRightParen)) {
          pending = text;
        } else {
          expression += text;
        }
      }
      next();
    }
    if (isExpression) alias = pending;

    if (!isExpression && table.empty() && !name.empty() && parser->IsNullWord(name)) {
      isExpression = true;
      expression = name;
    }

    // An empty item (no select list, or text that is no SELECT) makes no column.
    if (isExpression || !name.empty()) {
      auto* column = new TCRColumnInfo();
      if (isExpression) {
        column->Expression = expression;
      } else {
        column->Name = NormalizeName(name, false, true);
        column->Table = NormalizeName(table, false, true);
      }
      column->TableIndex = -1;
      column->Alias = NormalizeName(alias, false, true);
      columns.Add(column);
    }

    if (code == lxComma) {
      next();
      continue;
    }
    break;
  }
}

}  // namespace kestro

// Reading and rewriting the FROM, WHERE and ORDER BY parts of the main SELECT of a SQL
// text. The text is never parsed into a tree: a parser walks its lexems with a parenthesis
// depth, and the text is cut and pasted at lexem boundaries. Positions are 1-based indexes;
// the parser's CurrPos (a 0-based offset just after a lexem) is the 1-based index of the
// lexem's last character.
#include <memory>

#include "core/CRParser.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

bool IsBlankChar(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::unique_ptr<TSQLParser> MakeParser(std::string_view sql, const TSQLParserClass* parserClass, bool omitBlank,
                                       bool omitComment) {
  if (parserClass == nullptr) parserClass = TSQLParser::StaticClass();
  std::unique_ptr<TSQLParser> parser = parserClass->CreateSQL(sql);
  parser->OmitBlank = omitBlank;
  parser->OmitComment = omitComment;
  return parser;
}

// Moves the parser just past the SELECT of the main statement (after a WITH part).
bool ToMainSelect(TSQLParser& parser) {
  int32_t code = parser.ToAnyLexem({lxWITH, lxSELECT});
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  return code == lxSELECT;
}

// The first position of what follows the current keyword: one blank after it is skipped.
int64_t AfterKeyword(std::string_view sql, const TParser& parser) {
  int64_t next = parser.CurrPos() + 1;
  if (next <= static_cast<int64_t>(sql.size()) && IsBlankChar(sql[static_cast<size_t>(next - 1)])) ++next;
  return next;
}

// The 1-based position of the first character of the current lexem (blanks and keywords,
// whose text is their range).
int64_t LexemStart(const TParser& parser, const AnsiString& text) {
  return parser.CurrPos() - static_cast<int64_t>(text.size()) + 1;
}

bool IsMarker(int32_t code, const AnsiString& text, std::string_view markerText) {
  return !markerText.empty() && code != lcString && text == markerText;
}

AnsiString Cut(std::string_view sql, int64_t start, int64_t end) {
  if (start < 1) start = 1;
  if (end > static_cast<int64_t>(sql.size())) end = static_cast<int64_t>(sql.size());
  if (end < start) return AnsiString();
  return AnsiString(sql.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1)));
}

bool HasCarriageReturnBefore(std::string_view sql, int64_t position) {
  const size_t count = std::min(sql.size(), static_cast<size_t>(std::max<int64_t>(0, position - 1)));
  return sql.substr(0, count).find('\r') != std::string_view::npos;
}

// How a walk of the main SELECT's top level ended: whether the text ran out, and the code of
// the last lexem walked before the end or the stop.
struct TTopLevelWalk {
  bool at_end = false;
  int32_t prev_code = lxSELECT;
};

// Walks the lexems after the main SELECT, keeping the parenthesis depth, until the text
// ends or atTopLevel(code, marked) returns true for a lexem outside parentheses; marked
// tells that the lexem before it was the marker text.
template <class AtTopLevel>
TTopLevelWalk WalkTopLevel(TSQLParser& parser, std::string_view markerText, AtTopLevel atTopLevel) {
  TTopLevelWalk walk;
  int depth = 0;
  bool marked = false;
  AnsiString text;
  for (;;) {
    const int32_t code = parser.GetNext(text);
    if (code == lcEnd) {
      walk.at_end = true;
      break;
    }
    if (code == lxLeftParen) {
      ++depth;
    } else if (code == lxRightParen) {
      --depth;
    } else if (depth == 0 && atTopLevel(code, marked)) {
      break;
    }
    marked = IsMarker(code, text, markerText);
    walk.prev_code = code;
  }
  return walk;
}

// Where the non-blank lexems of a walk ended: the last one and the one before it.
struct TLexemTrail {
  int64_t last_end = 0;
  int64_t before_last_end = 0;
  int32_t last_code = lcEnd;
  // The previous lexem, blanks included, and where a blank one began.
  int32_t prev_code = lcEnd;
  int64_t prev_blank_start = 0;

  void Note(const TParser& parser, int32_t code, const AnsiString& text) {
    if (code == lcBlank) {
      prev_blank_start = LexemStart(parser, text);
    } else {
      before_last_end = last_end;
      last_end = parser.CurrPos();
      last_code = code;
    }
    prev_code = code;
  }
  // The end of the statement area when the text ended: before a closing ";".
  int64_t EndAtTextEnd() const { return last_code == lxSemicolon ? before_last_end : last_end; }
};

}  // namespace

// --- Getters ---------------------------------------------------------------------------------

AnsiString GetClause(std::string_view sql, const TSQLParserClass* parserClass, bool omitComment,
                     int32_t clauseCode, std::string_view markerText) {
  std::unique_ptr<TSQLParser> parser = MakeParser(sql, parserClass, true, omitComment);
  if (!ToMainSelect(*parser)) return AnsiString();

  int64_t start = -1;
  const TTopLevelWalk walk = WalkTopLevel(*parser, markerText, [&](int32_t code, bool marked) {
    if (code == clauseCode) {
      if (!marked) start = AfterKeyword(sql, *parser);
    } else if (parser->IsClauseLexem(code)) {
      parser->Back();
      return true;
    }
    return false;
  });
  if (start < 0) return AnsiString();
  // At the end of the text everything up to it belongs to the clause, but a closing ";"
  // does not.
  const int64_t end = walk.at_end && walk.prev_code == lxSemicolon ? parser->PrevPrevPos() : parser->CurrPos();
  return Cut(sql, start, end);
}

AnsiString GetFromClause(std::string_view sql, const TSQLParserClass* parserClass, bool omitComment,
                         std::string_view markerText) {
  return GetClause(sql, parserClass, omitComment, lxFROM, markerText);
}

AnsiString GetWhereClause(std::string_view sql, const TSQLParserClass* parserClass, bool omitComment,
                          std::string_view markerText) {
  return GetClause(sql, parserClass, omitComment, lxWHERE, markerText);
}

AnsiString GetOrderBy(std::string_view sql, const TSQLParserClass* parserClass) {
  std::unique_ptr<TSQLParser> parser = MakeParser(sql, parserClass, true, true);
  if (!ToMainSelect(*parser)) return AnsiString();
  if (parser->ToLexem(lxORDER, true) != lxORDER) return AnsiString();
  AnsiString text;
  if (parser->GetNext(text) != lxBY) return AnsiString();
  const int64_t start = AfterKeyword(sql, *parser);
  int depth = 0;
  for (;;) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) break;
    if (code == lxLeftParen) {
      ++depth;
    } else if (code == lxRightParen) {
      --depth;
    } else if (depth == 0 && (parser->IsClauseLexem(code) || code == lxOFFSET)) {
      parser->Back();
      break;
    }
  }
  return Trim(Cut(sql, start, parser->CurrPos()));
}

// --- WHERE -------------------------------------------------------------------------------------

void PrepareWhere(std::string_view sql, AnsiString& condition, const TSQLParserClass* parserClass,
                  bool omitComment, std::string_view markerText, int32_t& conditionStart,
                  int32_t& conditionEnd) {
  conditionStart = -1;
  conditionEnd = -1;
  std::unique_ptr<TSQLParser> parser = MakeParser(sql, parserClass, true, omitComment);
  if (!ToMainSelect(*parser)) return;

  bool whereFound = false;
  bool fromSeen = false;
  int64_t start = 0;
  const TTopLevelWalk walk = WalkTopLevel(*parser, markerText, [&](int32_t code, bool marked) {
    if (code == lxWHERE && !marked) {
      whereFound = true;
      start = AfterKeyword(sql, *parser);
    } else if (code == lxFROM && !marked) {
      fromSeen = true;
    } else if (fromSeen && code != lxWHERE && parser->IsClauseLexem(code)) {
      return true;
    }
    return false;
  });

  const int32_t prevCode = walk.prev_code;
  const int64_t end = walk.at_end && prevCode == lxSemicolon ? parser->PrevPrevPos() : parser->PrevPos();
  conditionEnd = static_cast<int32_t>(end);
  if (!whereFound) {
    condition = "\nWHERE " + condition + " ";
    conditionStart = conditionEnd + 1;
  } else if (prevCode == lcComment) {
    // The line feed keeps a line comment from swallowing what follows.
    condition = "\n) AND " + condition + " ";
    conditionStart = static_cast<int32_t>(start);
  } else if (start > end) {
    condition = " " + condition;
    conditionStart = conditionEnd + 1;
  } else {
    condition = ") AND " + condition + " ";
    conditionStart = static_cast<int32_t>(start);
  }
}

AnsiString AddWhere(std::string_view sql, std::string_view condition, const TSQLParserClass* parserClass,
                    bool omitComment, std::string_view markerText) {
  AnsiString result(sql);
  if (Trim(condition).empty()) return result;
  AnsiString prepared(condition);
  int32_t start = 0;
  int32_t end = 0;
  PrepareWhere(sql, prepared, parserClass, omitComment, markerText, start, end);
  if (start == -1) return result;
  result.insert(static_cast<size_t>(end), prepared);
  if (end >= start) result.insert(static_cast<size_t>(start - 1), "(");
  return result;
}

AnsiString SetWhere(std::string_view sql, std::string_view condition, const TSQLParserClass* parserClass,
                    bool omitComment, std::string_view markerText) {
  AnsiString result(sql);
  if (Trim(condition).empty()) return result;
  AnsiString prepared(condition);
  int32_t start = 0;
  int32_t end = 0;
  PrepareWhere(sql, prepared, parserClass, omitComment, markerText, start, end);
  if (start == -1) return result;
  if (end < start) {
    result.insert(static_cast<size_t>(start - 1), prepared);
  } else {
    result.erase(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1));
    result.insert(static_cast<size_t>(start - 1), " " + AnsiString(condition));
  }
  return result;
}

AnsiString ReplaceWhereClause(std::string_view sql, std::string_view condition,
                              const TSQLParserClass* parserClass, bool omitComment) {
  AnsiString result(sql);
  std::unique_ptr<TSQLParser> parser = MakeParser(sql, parserClass, false, omitComment);
  if (!ToMainSelect(*parser)) return result;

  const bool hasCondition = !Trim(condition).empty();
  TLexemTrail trail;
  trail.Note(*parser, lxSELECT, parser->LexemText());
  int64_t start = -1;
  bool whereFound = false;
  bool needsBlank = false;
  bool atClause = false;
  int depth = 0;
  AnsiString text;
  for (;;) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) break;
    if (code == lxLeftParen) {
      ++depth;
    } else if (code == lxRightParen) {
      --depth;
    } else if (depth == 0 && code == lxWHERE) {
      whereFound = true;
      if (hasCondition) {
        trail.Note(*parser, code, text);
        AnsiString blank;
        if (parser->GetNext(blank) == lcBlank) {
          trail.Note(*parser, lcBlank, blank);
        } else {
          parser->Back();
          needsBlank = true;
        }
        start = parser->CurrPos() + 1;
        continue;
      }
      start = trail.prev_code == lcBlank ? trail.prev_blank_start : LexemStart(*parser, text);
    } else if (depth == 0 && parser->IsClauseLexem(code)) {
      atClause = true;
      break;
    }
    trail.Note(*parser, code, text);
  }

  const int64_t end = atClause ? trail.last_end : trail.EndAtTextEnd();
  if (start >= 1 && end >= start) {
    result.erase(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1));
  }
  if (hasCondition) {
    AnsiString insert;
    if (!whereFound) {
      start = end + 1;
      insert = " WHERE " + AnsiString(condition);
      if (HasCarriageReturnBefore(sql, start)) insert = "\n " + insert;
    } else {
      insert = needsBlank ? " " + AnsiString(condition) : AnsiString(condition);
    }
    result.insert(static_cast<size_t>(start - 1), insert);
  }
  return result;
}

// --- ORDER BY ----------------------------------------------------------------------------------

AnsiString SetOrderBy(std::string_view sql, std::string_view orderList, const TSQLParserClass* parserClass) {
  AnsiString list(orderList);
  for (char& c : list) {
    if (c == ';') c = ',';
  }
  const bool hasList = !Trim(list).empty();
  AnsiString result(sql);
  std::unique_ptr<TSQLParser> parser = MakeParser(sql, parserClass, false, true);
  if (!ToMainSelect(*parser)) return result;

  TLexemTrail trail;
  trail.Note(*parser, lxSELECT, parser->LexemText());
  int64_t start = -1;
  int64_t end = -1;
  bool orderByFound = false;
  bool listEnded = false;
  bool atClause = false;
  bool needsBlank = false;
  int depth = 0;
  AnsiString text;
  // The next lexem that is not a blank.
  auto nextSolid = [&]() {
    for (;;) {
      const int32_t code = parser->GetNext(text);
      if (code != lcBlank) return code;
      trail.Note(*parser, code, text);
    }
  };

  for (;;) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) break;
    if (code == lcBlank) {
      trail.Note(*parser, code, text);
      continue;
    }
    if (code == lxLeftParen) {
      ++depth;
    } else if (code == lxRightParen) {
      if (depth > 0) --depth;
    } else if (depth == 0 && code == lxORDER) {
      const int64_t orderStart = trail.prev_code == lcBlank ? trail.prev_blank_start : LexemStart(*parser, text);
      trail.Note(*parser, code, text);
      if (nextSolid() != lxBY) {
        parser->Back();  // not ORDER BY: the lexem is walked as any other
        continue;
      }
      trail.Note(*parser, lxBY, text);
      orderByFound = true;
      if (!hasList) {
        start = orderStart;
      } else {
        AnsiString blank;
        if (parser->GetNext(blank) == lcBlank) {
          trail.Note(*parser, lcBlank, blank);
        } else {
          parser->Back();
          needsBlank = true;
        }
        start = parser->CurrPos() + 1;
      }
      // Skip the list: parenthesised items and CASE ... END stay whole; ASC, DESC and
      // FIRST belong to it; any other SQL keyword, or a clause that may follow ORDER BY,
      // ends it.
      int listDepth = 0;
      int caseDepth = 0;
      for (;;) {
        const int32_t item = parser->GetNext(text);
        if (item == lcEnd) break;
        if (item == lcBlank) {
          trail.Note(*parser, item, text);
          continue;
        }
        if (item == lxLeftParen) {
          ++listDepth;
        } else if (item == lxRightParen) {
          --listDepth;
        } else if (item == lxCASE) {
          ++caseDepth;
        } else if (item == lxEND) {
          if (caseDepth > 0) --caseDepth;
        } else if (listDepth == 0 && caseDepth == 0 && item != lxASC && item != lxDESC && item != lxFIRST &&
                   ((item >= 100 && item <= 999) ||
                    (parser->IsClauseLexem(item) && parser->CompareClauses(item, lxORDER) == 1))) {
          listEnded = true;
          end = trail.last_end;
          break;
        }
        trail.Note(*parser, item, text);
      }
      break;
    } else if (depth == 0 && parser->IsClauseLexem(code) && parser->CompareClauses(code, lxORDER) == 1) {
      atClause = true;
      break;
    }
    trail.Note(*parser, code, text);
  }

  if (!listEnded) end = atClause ? trail.last_end : trail.EndAtTextEnd();
  if (start >= 1 && end >= start) {
    result.erase(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1));
  }
  if (hasList) {
    AnsiString insert;
    if (!orderByFound) {
      start = end + 1;
      insert = " ORDER BY " + list;
      if (HasCarriageReturnBefore(sql, start)) insert = "\n " + insert;
    } else {
      insert = needsBlank ? " " + list : list;
    }
    result.insert(static_cast<size_t>(start - 1), insert);
  }
  return result;
}

}  // namespace kestro

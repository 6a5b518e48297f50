// SQL information: character rules, quoting, normalising and splitting names, joining and
// splitting name lists.
#include "dataaccess/CRAccessSQLInfo.h"

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace kestro {

std::unique_ptr<TSQLInfo> TSQLInfoClass::Create(const TSQLParserClass* parserClass) const {
  TObject* object = CreateInstance();
  auto* info = dynamic_cast<TSQLInfo*>(object);
  if (info == nullptr) {
    delete object;
    RaiseAssertion("CRAccess", __LINE__, "SQL information class cannot be created");
  }
  info->parser_class_ = parserClass;
  return std::unique_ptr<TSQLInfo>(info);
}

void TSQLInfo::ColumnNameHook(TSQLParser& /*parser*/, int32_t& /*code*/, AnsiString& /*text*/) const {}

void TSQLInfo::TableNameHook(TSQLParser& /*parser*/, int32_t& /*code*/, AnsiString& /*text*/,
                             AnsiString& /*name*/) const {}

namespace {

bool IsCaseLetter(char c, TIdentCase identCase) {
  switch (identCase) {
    case icUpper:
      return IsAsciiUpperLetter(c);
    case icLower:
      return IsAsciiLowerLetter(c);
    default:
      return IsAsciiUpperLetter(c) || IsAsciiLowerLetter(c);
  }
}

}  // namespace

bool TSQLInfo::FirstCharNeedsQuote(char c, TIdentCase identCase) const { return !IsCaseLetter(c, identCase); }

bool TSQLInfo::CharNeedsQuote(char c, TIdentCase identCase) const {
  if (c == '$' || c == '_' || (c >= '0' && c <= '9')) return false;
  return !IsCaseLetter(c, identCase);
}

bool TSQLInfo::IsCursorKeyword(int32_t /*code*/) const { return false; }

// The inner text between the quotes has every right quote doubled: a right quote inside
// always comes in pairs, so the identifier cannot end before its last character.
bool TSQLInfo::IsQuotedWith(std::string_view name, char left, char right) const {
  if (name.size() <= 1 || name.front() != left || name.back() != right) return false;
  std::string_view inner = name.substr(1, name.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != right) continue;
    if (i + 1 >= inner.size() || inner[i + 1] != right) return false;
    ++i;
  }
  return true;
}

bool TSQLInfo::IsQuoted(std::string_view name) const { return IsQuotedWith(name, LeftQuote(), RightQuote()); }

AnsiString TSQLInfo::QuoteWith(std::string_view name, char left, char right) const {
  if (IsQuotedWith(name, left, right)) return AnsiString(name);
  AnsiString result;
  result.reserve(name.size() + 2);
  result += left;
  for (char c : name) {
    result += c;
    if (c == right) result += right;
  }
  result += right;
  return result;
}

AnsiString TSQLInfo::Unquote(std::string_view name) const {
  if (!IsQuoted(name)) return AnsiString(name);
  const char right = RightQuote();
  std::string_view inner = name.substr(1, name.size() - 2);
  AnsiString result;
  result.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    result += inner[i];
    if (inner[i] == right) ++i;  // the second quote of a doubled pair
  }
  return result;
}

bool TSQLInfo::QuotesNeeded(std::string_view name) const {
  if (name.empty()) return false;
  const TIdentCase identCase = IdentCase();
  if (FirstCharNeedsQuote(name[0], identCase)) return true;
  for (size_t i = 1; i < name.size(); ++i) {
    if (CharNeedsQuote(name[i], identCase)) return true;
  }
  return false;
}

AnsiString TSQLInfo::QuoteIfNeed(std::string_view name) const {
  return QuotesNeeded(name) ? Quote(name) : AnsiString(name);
}

AnsiString TSQLInfo::QuoteStringLiteral(std::string_view s) { return QuotedStr(s, '\''); }

AnsiString TSQLInfo::NormalizeName(std::string_view name, bool quoteNames, bool unQuote) const {
  return NormalizeNameWith(name, LeftQuote(), RightQuote(), quoteNames, unQuote);
}

AnsiString TSQLInfo::NormalizeNameWith(std::string_view name, char left, char right, bool quoteNames,
                                       bool unQuote) const {
  if (name.empty()) return AnsiString();

  // The split point: after the quoted first part (its doubled quotes are part of it) when
  // the name begins with the left quote, else at the first '.'.
  size_t split = std::string_view::npos;
  if (name.front() == left) {
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] != right) continue;
      if (i + 1 < name.size() && name[i + 1] == right) {
        ++i;
        continue;
      }
      if (i + 1 < name.size() && name[i + 1] == '.') {
        split = i + 1;
        break;
      }
    }
  } else {
    split = name.find('.');
  }
  if (split != std::string_view::npos) {
    return NormalizeNameWith(name.substr(0, split), left, right, quoteNames, unQuote) + "." +
           NormalizeNameWith(name.substr(split + 1), left, right, quoteNames, unQuote);
  }

  AnsiString result(name);
  if (!quoteNames && !IsQuotedWith(result, left, right)) {
    if (IdentCase() == icUpper) {
      result = UpperCase(result);
    } else if (IdentCase() == icLower) {
      result = LowerCase(result);
    }
  }
  if (unQuote || (!quoteNames && !QuotesNeeded(result))) {
    result = Unquote(result);
    if (quoteNames && QuotesNeeded(result)) result = QuoteWith(result, left, right);
    return result;
  }
  return QuoteWith(result, left, right);
}

TSQLObjectInfo TSQLInfo::SplitObjectName(std::string_view name) const {
  TSQLObjectInfo info;
  AnsiString* parts[] = {&info.Name, &info.Schema, &info.Catalog};
  size_t found = 0;
  const char left = LeftQuote();
  const char right = RightQuote();
  bool inQuotes = false;
  size_t end = name.size();  // the part runs up to here (exclusive)
  for (size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (inQuotes) {
      if (c == left) inQuotes = false;
    } else if (c == right) {
      inQuotes = true;
    } else if (c == '.') {
      if (found < 3) *parts[found] = AnsiString(name.substr(i + 1, end - i - 1));
      ++found;
      end = i;
    }
  }
  if (found < 3) *parts[found] = AnsiString(name.substr(0, end));
  return info;
}

AnsiString TSQLInfo::JoinNames(const TStringList& names, bool normalize, std::string_view delimiter) const {
  AnsiString result;
  for (int i = 0; i < names.Count(); ++i) {
    if (i > 0) result += delimiter;
    result += normalize ? NormalizeName(names.Strings(i), false, false) : names.Strings(i);
  }
  return result;
}

void TSQLInfo::SplitNames(std::string_view text, TStringList& names, bool normalize) const {
  names.Clear();
  const AnsiString trimmed = Trim(text);
  std::string_view rest(trimmed);
  while (true) {
    const size_t cut = rest.find_first_of(",;");
    AnsiString piece = Trim(rest.substr(0, cut));
    if (normalize) piece = NormalizeName(piece, false, true);
    if (!piece.empty()) names.Add(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace kestro

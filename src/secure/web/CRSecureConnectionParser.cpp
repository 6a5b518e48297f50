// The version, credential and proxy value classes and the text operations of the HTTP
// client: URL split, header lines, token lists, challenge parameters, form encoding.
#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {

namespace {

constexpr int32_t kMaxVersionNumber = 0x7FFFFFF;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool IsParameterBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_' || c == '\0';
}

// Cuts text from pos to the end off rest and answers it.
AnsiString CutTail(AnsiString& rest, size_t pos) {
  AnsiString tail = rest.substr(pos);
  rest.erase(pos);
  return tail;
}

// One double quote dropped at each end.
std::string_view Unquote(std::string_view s) {
  if (!s.empty() && s.front() == '"') s.remove_prefix(1);
  if (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// The length of the UTF-8 sequence at s[i] (1 for a byte that starts none) and its code
// point.
size_t NextCodePoint(std::string_view s, size_t i, uint32_t& code) {
  auto b = static_cast<uint8_t>(s[i]);
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    code = b;
    return 1;
  }
  code = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      code = b;
      return 1;
    }
    code = (code << 6) | (c & 0x3Fu);
  }
  return n;
}

struct TSchemePort {
  std::string_view Scheme;
  std::string_view Port;
};

constexpr std::array<TSchemePort, 18> kSchemePorts = {{
    {"http:", "80"},    {"https:", "443"},   {"ws:", "80"},       {"wss:", "443"},   {"ftp:", "21"},
    {"telnet:", "23"},  {"smtp:", "25"},     {"whois:", "43"},    {"whois++:", "63"}, {"gopher:", "70"},
    {"pop3:", "110"},   {"nntp:", "119"},    {"news:", "119"},    {"imap2:", "143"}, {"irc:", "194"},
    {"wais:", "210"},   {"imap3:", "220"},   {"ldap:", "389"},
}};

}  // namespace

// ---- TScVersion -----------------------------------------------------------------------------

void TScVersion::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScVersion*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Major = Major;
  target->Minor = Minor;
  target->Build = Build;
  target->Revision = Revision;
}

bool TScVersion::Equals(const TScVersion* other) const {
  return other != nullptr && Major == other->Major && Minor == other->Minor && Build == other->Build &&
         Revision == other->Revision;
}

AnsiString TScVersion::ToString() const {
  AnsiString result = IntToStr(Major) + "." + IntToStr(Minor);
  if (Build >= 0) result += "." + IntToStr(Build);
  if (Revision >= 0) result += "." + IntToStr(Revision);
  return result;
}

void TScVersion::Parse(std::string_view text) {
  static constexpr char kInvalid[] = "Invalid version format";
  int64_t value = 0;
  int dots = 0;
  for (char c : text) {
    if (c == '.') {
      auto number = static_cast<int32_t>(value);
      if (dots == 0)
        Major = number;
      else if (dots == 1)
        Minor = number;
      else if (dots == 2)
        Build = number;
      if (++dots > 3) throw EConvertError(kInvalid);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > kMaxVersionNumber) throw EConvertError(kInvalid);
    } else {
      throw EConvertError(kInvalid);
    }
  }
  auto number = static_cast<int32_t>(value);
  switch (dots) {
    case 0:
      throw EConvertError(kInvalid);
    case 1:
      Minor = number;
      Build = -1;
      Revision = -1;
      break;
    case 2:
      Build = number;
      Revision = -1;
      break;
    default:
      Revision = number;
      break;
  }
}

// ---- TScNetworkCredential and TScWebProxy ----------------------------------------------------

void TScNetworkCredential::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScNetworkCredential*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->AuthenticationType = AuthenticationType;
  target->Domain = Domain;
  target->Password = Password;
  target->UserName = UserName;
  target->Token = Token;
}

TScWebProxy::TScWebProxy() : credentials_(std::make_unique<TScNetworkCredential>()) {}

TScWebProxy::~TScWebProxy() = default;

void TScWebProxy::SetCredentials(const TScNetworkCredential* value) {
  if (value != nullptr && value != credentials_.get()) credentials_->Assign(value);
}

void TScWebProxy::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScWebProxy*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Address = Address;
  target->Port = Port;
  target->SocksVersion = SocksVersion;
  target->UseSystemSettings = UseSystemSettings;
  target->SetCredentials(credentials_.get());
}

// ---- TScHttpParser -----------------------------------------------------------------------------

void TScHttpParser::ParseURL(std::string_view url, AnsiString& scheme, AnsiString& user, AnsiString& password,
                             AnsiString& host, AnsiString& port, AnsiString& path, AnsiString& document,
                             AnsiString& parameters, AnsiString& query, AnsiString& fragment) {
  scheme.clear();
  user.clear();
  password.clear();
  host.clear();
  port.clear();
  path.clear();
  document.clear();
  parameters.clear();
  query.clear();
  fragment.clear();
  AnsiString rest(url);

  if (rest.size() >= 3) {
    size_t i = 0;
    while (i < rest.size() - 2 && IsSchemeChar(rest[i])) ++i;
    if (rest[i] == ':' && rest[i + 1] == '/') {
      scheme = rest.substr(0, i + 1);
      rest.erase(0, i + 1);
    }
  }

  size_t pos = rest.find('#');
  if (pos != AnsiString::npos) fragment = CutTail(rest, pos);
  pos = rest.find('?');
  if (pos != AnsiString::npos) query = CutTail(rest, pos);

  AnsiString authority;
  if (rest.starts_with("//")) {
    size_t end = rest.find('/', 2);
    if (end == AnsiString::npos) end = rest.size();
    authority = rest.substr(2, end - 2);
    rest.erase(0, end);
  } else {
    pos = rest.find('/');
    if (pos == AnsiString::npos) {
      authority = std::move(rest);
      rest.clear();
    } else if (pos > 0) {
      authority = rest.substr(0, pos);
      rest.erase(0, pos);
    }
  }

  pos = rest.find(';');
  if (pos != AnsiString::npos) parameters = CutTail(rest, pos);

  if (rest.find('.') != AnsiString::npos) {
    pos = rest.rfind('/');
    if (pos != AnsiString::npos) document = CutTail(rest, pos + 1);
  }
  path = rest.empty() ? AnsiString("/") : std::move(rest);

  if (authority.empty()) return;
  pos = authority.find('@');
  if (pos != AnsiString::npos) {
    std::string_view userInfo(authority.data(), pos);
    size_t colon = userInfo.find(':');
    if (colon != std::string_view::npos) {
      user = userInfo.substr(0, colon);
      password = userInfo.substr(colon + 1);
    } else {
      user = userInfo;
    }
    authority.erase(0, pos + 1);
  }
  // A bracketed IPv6 address is the host as a whole; the port follows its bracket.
  size_t portSearch = 0;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close != AnsiString::npos) portSearch = close + 1;
  }
  pos = authority.find(':', portSearch);
  if (pos != AnsiString::npos) port = CutTail(authority, pos);
  host = std::move(authority);
}

void TScHttpParser::ParseHeaderLine(std::string_view line, AnsiString& name, AnsiString& value) {
  size_t pos = line.find(':');
  if (pos == std::string_view::npos) {
    name = line;
    value.clear();
    return;
  }
  name = line.substr(0, pos);
  value = Trim(line.substr(pos + 1));
}

std::vector<AnsiString> TScHttpParser::SplitTokens(std::string_view text, char separator) {
  std::vector<AnsiString> result;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      if (start < text.size()) result.push_back(Trim(text.substr(start)));
      return result;
    }
    result.push_back(Trim(text.substr(start, end - start)));
    start = end + 1;
  }
}

bool TScHttpParser::ContainsToken(std::string_view item, std::string_view list) {
  for (const AnsiString& piece : SplitTokens(list, ','))
    if (AnsiSameText(piece, item)) return true;
  return false;
}

AnsiString TScHttpParser::SetToken(std::string_view list, std::string_view oldItem, std::string_view newItem) {
  size_t start = 0;
  for (;;) {
    size_t end = list.find(',', start);
    std::string_view piece = list.substr(start, end == std::string_view::npos ? AnsiString::npos : end - start);
    if (AnsiSameText(Trim(piece), oldItem)) {
      AnsiString result(list.substr(0, start));
      if (end != std::string_view::npos) {
        if (newItem.empty()) {
          result += list.substr(end + 1);
        } else {
          if (start > 0) result += ' ';
          result += newItem;
          result += list.substr(end);
        }
        return result;
      }
      if (start == 0) return AnsiString(newItem);
      if (newItem.empty()) {
        result.pop_back();  // the comma before the piece
      } else {
        result += ' ';
        result += newItem;
      }
      return result;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (list.empty()) return AnsiString(newItem);
  AnsiString result(list);
  if (!newItem.empty()) {
    result += ", ";
    result += newItem;
  }
  return result;
}

std::unique_ptr<TStrValueStringList> TScHttpParser::ParseHeaderParameters(std::string_view text) {
  auto result = std::make_unique<TStrValueStringList>();
  auto trimBlanks = [](std::string_view s) {
    while (!s.empty() && IsParameterBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsParameterBlank(s.back())) s.remove_suffix(1);
    return s;
  };
  std::string_view s = trimBlanks(text);
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = trimBlanks(s.substr(1, s.size() - 2));
  if (s.empty()) return result;

  const size_t len = s.size();
  constexpr size_t kNone = std::string_view::npos;
  size_t itemStart = 0;
  size_t nameEnd = kNone;
  size_t valueStart = kNone;
  size_t i = 0;
  for (;;) {
    if (i >= len || s[i] == ',') {
      size_t itemEnd = i < len ? i : len;
      std::string_view name =
          Unquote(s.substr(itemStart, (nameEnd == kNone ? itemEnd : nameEnd) - itemStart));
      std::string_view value =
          valueStart == kNone || valueStart > itemEnd ? std::string_view() : Unquote(s.substr(valueStart, itemEnd - valueStart));
      if (!name.empty()) result->Add(name, value);
      if (i >= len) break;
      ++i;
      while (i < len && IsParameterBlank(s[i])) ++i;
      itemStart = i;
      nameEnd = kNone;
      valueStart = kNone;
      continue;
    }
    char c = s[i];
    if (c == '"') {
      size_t close = s.find('"', i + 1);
      i = close == kNone ? len : close + 1;
    } else if (c == '=' || c == ':') {
      nameEnd = i;
      ++i;
      while (i < len && IsParameterBlank(s[i])) ++i;
      valueStart = i;
    } else {
      ++i;
    }
  }
  return result;
}

AnsiString TScHttpParser::UrlEncode(std::string_view text, const Encoding* encoding) {
  if (encoding == nullptr) encoding = Encoding::UTF8();
  AnsiString result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ') {
      result += '+';
      ++i;
      continue;
    }
    if (IsUnreserved(c)) {
      result += c;
      ++i;
      continue;
    }
    uint32_t code = 0;
    size_t n = NextCodePoint(text, i, code);
    std::string_view character = text.substr(i, n);
    i += n;
    TBytes bytes = encoding->GetBytes(character);
    bool standIn = false;
    if (c != '?')
      for (uint8_t b : bytes)
        if (b == '?') standIn = true;
    if (bytes.empty() || standIn) {
      result += "&#" + UIntToStr(code) + ";";
      continue;
    }
    for (uint8_t b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      result += hex;
    }
  }
  return result;
}

AnsiString TScHttpParser::GetToken(std::string_view text, char separator, int32_t index) {
  if (index < 1) return AnsiString();
  size_t start = 0;
  for (int32_t field = 1;; ++field) {
    size_t end = text.find(separator, start);
    if (field == index) return AnsiString(text.substr(start, end == std::string_view::npos ? AnsiString::npos : end - start));
    if (end == std::string_view::npos) return AnsiString();
    start = end + 1;
  }
}

int32_t TScHttpParser::CountTokens(std::string_view text, char separator) {
  if (text.empty()) return 0;
  size_t count = 1;
  for (char c : text)
    if (c == separator) ++count;
  return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

AnsiString DefaultPortOfScheme(std::string_view scheme) {
  for (const TSchemePort& row : kSchemePorts)
    if (AnsiSameText(row.Scheme, scheme)) return AnsiString(row.Port);
  return "80";
}

}  // namespace kestro

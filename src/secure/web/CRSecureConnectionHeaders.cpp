// Header collections of requests and responses, and the request cache policy.
#include <array>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Lists.h"
#include "platform/StrUtils.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {

namespace {

constexpr int32_t kBuilderCapacity = 1024;

constexpr std::array<std::string_view, 19> kProtectedNames = {
    "Accept", "Cache-Control", "Connection", "Content-Length", "Content-Type", "Cookie", "Date",
    "Expect", "From", "Host", "If-Modified-Since", "Port", "Pragma", "Proxy-Connection", "Range",
    "Referer", "Transfer-Encoding", "Upgrade", "User-Agent",
};

}  // namespace

// ---- TScWebHeaderCollection ----------------------------------------------------------------

TScWebHeaderCollection::TScWebHeaderCollection() : builder_(std::make_unique<AnsiStringBuilder>(kBuilderCapacity)) {}

TScWebHeaderCollection::~TScWebHeaderCollection() = default;

AnsiString TScWebHeaderCollection::PairsText(std::string_view separator) const {
  builder_->SetLength(0);
  for (int i = 0; i < Count(); ++i) {
    builder_->Append(Keys(i));
    builder_->Append(separator);
    builder_->Append(ValueFromIndex(i));
    builder_->Append("\r\n");
  }
  AnsiString result = builder_->ToString();
  builder_->SetLength(0);
  return result;
}

AnsiString TScWebHeaderCollection::GetHeaderBlock() const { return PairsText(": "); }

AnsiString TScWebHeaderCollection::GetText() const { return PairsText("="); }

void TScWebHeaderCollection::SetText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < lines.Count(); ++i) {
      const AnsiString& line = lines.Strings(i);
      size_t pos = line.find('=');
      if (pos == AnsiString::npos || pos == 0) {
        Add(line, "");
        continue;
      }
      std::string_view name(line.data(), pos);
      // The value of the first line of that name.
      std::string_view value(line);
      value.remove_prefix(pos + 1);
      for (int j = 0; j < i; ++j) {
        std::string_view earlier(lines.Strings(j));
        size_t at = earlier.find('=');
        if (at != std::string_view::npos && at > 0 && AnsiSameText(earlier.substr(0, at), name)) {
          value = earlier.substr(at + 1);
          break;
        }
      }
      Add(name, value);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TScWebHeaderCollection::CheckName(std::string_view name, std::string_view value) {
  if (OnCheckHeader.Assigned()) {
    OnCheckHeader(AnsiString(name), AnsiString(value));
    return;
  }
  CheckHeader(name, value);
}

void TScWebHeaderCollection::CheckHeader(std::string_view /*name*/, std::string_view /*value*/) {}

// ---- TScWebRequestHeaderCollection -----------------------------------------------------------

TScWebRequestHeaderCollection::TScWebRequestHeaderCollection(TScHttpWebRequest* request,
                                                             TBuildHeaderBlock buildHeaderBlock)
    : request_(request), build_header_block_(buildHeaderBlock) {}

bool TScWebRequestHeaderCollection::IsProtectedName(std::string_view name) {
  for (std::string_view item : kProtectedNames)
    if (AnsiSameText(item, name)) return true;
  return false;
}

AnsiString TScWebRequestHeaderCollection::GetHeaderBlock() const {
  if (build_header_block_.Assigned()) return build_header_block_();
  return inherited::GetHeaderBlock();
}

void TScWebRequestHeaderCollection::CheckHeader(std::string_view name, std::string_view /*value*/) {
  if (IsProtectedName(name))
    throw Exception(Format("The '%s' header must be modified using the appropriate property or method", {name}));
}

// ---- TScRequestCachePolicy ---------------------------------------------------------------------

void TScRequestCachePolicy::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScRequestCachePolicy*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Level = Level;
}

AnsiString TScRequestCachePolicy::HeaderLines() const {
  switch (Level) {
    case clNoCacheNoStore:
      return "Cache-Control: no-store,no-cache\r\nPragma: no-cache\r\n";
    case clReload:
      return "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    default:
      return AnsiString();
  }
}

}  // namespace kestro

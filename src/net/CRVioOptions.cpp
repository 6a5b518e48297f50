#include "net/CRVioOptions.h"

#include <array>
#include <cstdlib>

#include "core/CLRClasses.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

template <class E, size_t N>
std::string_view NameAt(const std::string_view (&names)[N], E value) {
  const size_t index = static_cast<size_t>(value);
  return index < N ? names[index] : std::string_view();
}

constexpr std::string_view IPVersionNames[] = {"ivIPv4", "ivIPv6", "ivIPBoth"};
constexpr std::string_view SocksVersionNames[] = {"svNoSocks", "svSocks4", "svSocks5"};
constexpr std::string_view ProxyTypeValueNames[] = {"ptAll", "ptHttp", "ptHttps", "ptFtp", "ptSocks"};
constexpr std::string_view AuthenticationTypeNames[] = {"atBasic", "atBearerToken"};

constexpr size_t ProxyTypeCount = std::size(CRProxyTypeNames);

// The value of an environment variable; empty when it is not set.
AnsiString GetEnvironmentValue(const AnsiString& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? AnsiString(value) : AnsiString();
}

// A port of 0 to 65535 written in decimal digits only; 0 for anything else.
int32_t ReadProxyPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  int32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

// Splits [scheme://][userinfo@]host[:port][/path] into the host and the port. The
// authority ends at the first '/', '?' or '#'; a user name and password before '@' are
// dropped; a host in brackets is an IPv6 address and comes back without them. A bracket
// that is not closed leaves the host empty.
void SplitProxyAddress(std::string_view text, AnsiString& host, int32_t& port) {
  const size_t schemeEnd = text.find("://");
  if (schemeEnd != std::string_view::npos && text.find('/') == schemeEnd + 1) {
    text.remove_prefix(schemeEnd + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  const size_t at = text.rfind('@');
  if (at != std::string_view::npos) text.remove_prefix(at + 1);

  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return;
    host = AnsiString(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() == ':') portText = rest.substr(1);
  } else {
    const size_t colon = text.find(':');
    host = AnsiString(text.substr(0, colon));
    if (colon != std::string_view::npos) portText = text.substr(colon + 1);
  }
  port = ReadProxyPort(portText);
}

void SetProxyHostname(TProxyOptions& proxy, const Variant& value) { proxy.Hostname = value.AsString(); }
void SetProxyPort(TProxyOptions& proxy, const Variant& value) { proxy.Port = value.AsInteger(); }
void SetProxyUsername(TProxyOptions& proxy, const Variant& value) { proxy.Username = value.AsString(); }
void SetProxyPassword(TProxyOptions& proxy, const Variant& value) { proxy.Password = value.AsString(); }

struct TLegacyProxyProperty {
  std::string_view Name;
  void (*Set)(TProxyOptions& proxy, const Variant& value);
};

constexpr TLegacyProxyProperty LegacyProxyProperties[] = {
    {"HttpOptions.ProxyOptions.Hostname", &SetProxyHostname},
    {"HttpOptions.ProxyOptions.Port", &SetProxyPort},
    {"HttpOptions.ProxyOptions.Username", &SetProxyUsername},
    {"HttpOptions.ProxyOptions.Password", &SetProxyPassword},
};

}  // namespace

std::string_view EnumName(TIPVersion value) { return NameAt(IPVersionNames, value); }
std::string_view EnumName(TCRSocksVersion value) { return NameAt(SocksVersionNames, value); }
std::string_view EnumName(TCRProxyType value) { return NameAt(ProxyTypeValueNames, value); }
std::string_view EnumName(THttpAuthenticationType value) { return NameAt(AuthenticationTypeNames, value); }

// ---- TProxyOptions --------------------------------------------------------------

void TProxyOptions::AssignTo(TPersistent* dest) const {
  auto* target = dest != nullptr && dest->ClassNameIs("TProxyOptions") ? dynamic_cast<TProxyOptions*>(dest)
                                                                         : nullptr;
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Hostname = Hostname;
  target->Port = Port;
  target->Username = Username;
  target->Password = Password;
  target->SocksVersion = SocksVersion;
  target->ResolveDNS = ResolveDNS;
  target->NoHttpProxy = NoHttpProxy;
  target->UseSystemSettings = UseSystemSettings;
  target->ProxyTypeCallback = ProxyTypeCallback;
}

bool TProxyOptions::Equals(const TProxyOptions* other) const {
  return other != nullptr && Hostname == other->Hostname && Port == other->Port &&
         Username == other->Username && Password == other->Password &&
         SocksVersion == other->SocksVersion && NoHttpProxy == other->NoHttpProxy &&
         UseSystemSettings == other->UseSystemSettings;
}

bool TProxyOptions::GetSystemProxy(AnsiString& host, int32_t& port) {
  host.clear();
  port = 0;
  size_t wanted = ptSocks;
  if (ProxyTypeCallback.Assigned()) wanted = static_cast<size_t>(ProxyTypeCallback());

  std::array<AnsiString, ProxyTypeCount> noted;
  for (size_t i = 0; i < ProxyTypeCount; ++i) {
    const AnsiString name(CRProxyTypeNames[i]);
    noted[i] = GetEnvironmentValue(name + "_proxy");
    if (noted[i].empty()) noted[i] = GetEnvironmentValue(UpperCase(name) + "_PROXY");
  }

  const AnsiString* entry = nullptr;
  if (wanted < ProxyTypeCount && !noted[wanted].empty()) {
    entry = &noted[wanted];
  } else if (!noted[ptAll].empty()) {
    entry = &noted[ptAll];
  }
  if (entry != nullptr) SplitProxyAddress(*entry, host, port);
  if (host.empty()) port = 0;  // a port without a host is no proxy

  UsingSystemProxy = !host.empty();
  return UsingSystemProxy;
}

// ---- THttpOptions ---------------------------------------------------------------

void THttpOptions::AssignTo(TPersistent* dest) const {
  auto* target = dest != nullptr && dest->ClassType()->InheritsFromName("THttpOptions")
                     ? dynamic_cast<THttpOptions*>(dest)
                     : nullptr;
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Enabled = Enabled;
  target->Url = Url;
  target->Username = Username;
  target->Password = Password;
  target->Token = Token;
  target->AuthenticationType = AuthenticationType;
  target->TrustServerCertificate = TrustServerCertificate;
  if (target->ProxyOptions != nullptr && ProxyOptions != nullptr) {
    target->ProxyOptions->Assign(ProxyOptions);
  }
}

bool THttpOptions::Equals(const THttpOptions* other) const {
  return other != nullptr && Url == other->Url && Username == other->Username &&
         Password == other->Password && Token == other->Token &&
         AuthenticationType == other->AuthenticationType &&
         TrustServerCertificate == other->TrustServerCertificate;
}

TProxyOptions* THttpOptions::GetProxyOptions() const {
  if (ProxyOptions == nullptr) throw ArgumentException("ProxyOptions");
  return ProxyOptions;
}

bool THttpOptions::ReadLegacyProperty(std::string_view name, const Variant& value) {
  for (const TLegacyProxyProperty& property : LegacyProxyProperties) {
    if (SameText(name, property.Name)) {
      if (ProxyOptions != nullptr) property.Set(*ProxyOptions, value);
      return true;
    }
  }
  return false;
}

// ---- TSSLOptions ----------------------------------------------------------------

void TSSLOptions::AssignTo(TPersistent* dest) const {
  auto* target = dest != nullptr && dest->ClassNameIs("TSSLOptions") ? dynamic_cast<TSSLOptions*>(dest)
                                                                       : nullptr;
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Enabled = Enabled;
  target->CA = CA;
  target->Cert = Cert;
  target->Key = Key;
  target->KeyPassword = KeyPassword;
  target->Cipher = Cipher;
  target->IgnoreServerCertificateValidity = IgnoreServerCertificateValidity;
  target->IgnoreServerCertificateConstraints = IgnoreServerCertificateConstraints;
  target->IgnoreServerCertificateInsecurity = IgnoreServerCertificateInsecurity;
  target->TrustServerCertificate = TrustServerCertificate;
}

bool TSSLOptions::Equals(const TSSLOptions* other) const {
  return other != nullptr && Enabled == other->Enabled && CA == other->CA && Cert == other->Cert &&
         Key == other->Key && KeyPassword == other->KeyPassword && Cipher == other->Cipher &&
         IgnoreServerCertificateValidity == other->IgnoreServerCertificateValidity &&
         IgnoreServerCertificateConstraints == other->IgnoreServerCertificateConstraints &&
         IgnoreServerCertificateInsecurity == other->IgnoreServerCertificateInsecurity &&
         TrustServerCertificate == other->TrustServerCertificate;
}

// ---- TSSHOptions ----------------------------------------------------------------

void TSSHOptions::AssignTo(TPersistent* dest) const {
  auto* target = dest != nullptr && dest->ClassNameIs("TSSHOptions") ? dynamic_cast<TSSHOptions*>(dest)
                                                                       : nullptr;
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->Enabled = Enabled;
  target->Hostname = Hostname;
  target->Port = Port;
  target->Username = Username;
  target->Password = Password;
  target->ClientKey = ClientKey;
  target->ClientKeyPassword = ClientKeyPassword;
  target->ServerKey = ServerKey;
  target->Path = Path;
}

}  // namespace kestro

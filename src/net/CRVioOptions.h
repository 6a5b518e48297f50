// The transport option holders: proxy, HTTP tunnel, SSL and SSH options.
//
// A connection owns one holder of each kind and sets their fields through the property ids
// 50 to 82; a pool parameter set may carry copies and compares them as part of the pool
// key; a transport copies them and reads them when it connects. On the database road no
// transport is made: the holders are only kept, copied and compared.
//
// Copying follows the persistent protocol: target.Assign(source) calls source.AssignTo,
// which copies into a target whose class name is the source's ("TProxyOptions",
// "TSSLOptions", "TSSHOptions" exactly; for THttpOptions the class or an ancestor named
// "THttpOptions"). So a second build of these classes under their own names (a class of
// the same name derived from the one here) takes the values too. A target of another name
// raises the assignment error (EAssignError), and so does a target that has the name but
// is not built on these classes: its fields cannot be reached.
//
// Secrets. Passwords, key passwords and the token are copied and compared like any other
// field, and never written into a text that is shown or logged; nothing here formats them.
// The certificate switches (trust or ignore the server certificate) stay False until their
// own property id sets them; nothing sets them on the side.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

enum TIPVersion : uint8_t { ivIPv4, ivIPv6, ivIPBoth };
enum TCRSocksVersion : uint8_t { svNoSocks, svSocks4, svSocks5 };
enum TCRProxyType : uint8_t { ptAll, ptHttp, ptHttps, ptFtp, ptSocks };
enum THttpAuthenticationType : uint8_t { atBasic, atBearerToken };

// The environment name of each proxy type, by ordinal: "all", "http", "https", "ftp",
// "socks". The system proxy of a type is in <name>_proxy, or in <NAME>_PROXY when that is
// empty.
inline constexpr std::string_view CRProxyTypeNames[] = {"all", "http", "https", "ftp", "socks"};

// The value names of the enumerations above by ordinal ("svNoSocks", "ptHttp", ...), as
// the run time's enumeration description gives them; empty for a value out of range.
std::string_view EnumName(TIPVersion value);
std::string_view EnumName(TCRSocksVersion value);
std::string_view EnumName(TCRProxyType value);
std::string_view EnumName(THttpAuthenticationType value);

// Answers which type of system proxy a transport wants.
using TProxyTypeCallback = TMethod<TCRProxyType()>;

class TProxyOptions : public TPersistent {
  KESTRO_CLASS(TProxyOptions, TPersistent)
 public:
  TProxyOptions() = default;

  // Copies every field but UsingSystemProxy into a target named exactly "TProxyOptions".
  void AssignTo(TPersistent* dest) const override;
  // Hostname, Port, Username, Password, SocksVersion, NoHttpProxy and UseSystemSettings
  // equal (texts with case); not ResolveDNS, the callback or UsingSystemProxy. False for
  // none.
  bool Equals(const TProxyOptions* other) const;

  // The proxy of the environment. The wanted type is the callback's answer, ptSocks without
  // a callback; its variable is used, else the one of "all". The value is taken as
  // [scheme://][user[:password]@]host[:port][/...], the host also as a bracketed IPv6
  // address ("[::1]:3128" gives "::1"); the port is 0 when it is missing or not a decimal
  // number from 0 to 65535. Returns whether a host was found and sets UsingSystemProxy to
  // the same; host "" and port 0 when nothing was found. Never raises.
  bool GetSystemProxy(AnsiString& host, int32_t& port);

  AnsiString Hostname;
  int32_t Port = 0;
  AnsiString Username;
  AnsiString Password;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;
  // Connect directly, ignoring Hostname, while SocksVersion is svNoSocks.
  bool NoHttpProxy = false;
  // Ask GetSystemProxy first and fall back to Hostname.
  bool UseSystemSettings = false;
  // Whether the last GetSystemProxy found a proxy.
  bool UsingSystemProxy = false;
  TProxyTypeCallback ProxyTypeCallback;
};

class THttpOptions : public TPersistent {
  KESTRO_CLASS(THttpOptions, TPersistent)
 public:
  THttpOptions() = default;

  // Copies every field but ProxyOptions into a target whose class or an ancestor is named
  // "THttpOptions"; then, when both have proxy options, the target's proxy options take
  // the source's.
  void AssignTo(TPersistent* dest) const override;
  // Url, Username, Password, Token, AuthenticationType and TrustServerCertificate equal
  // (texts with case); not Enabled or ProxyOptions. False for none.
  bool Equals(const THttpOptions* other) const;

  void SetProxyOptions(TProxyOptions* value) { ProxyOptions = value; }
  // ArgumentException "ProxyOptions" when there are none.
  TProxyOptions* GetProxyOptions() const;

  // Reading a stored object back: the legacy properties "HttpOptions.ProxyOptions.Hostname",
  // ".Port", ".Username" and ".Password" (names in any case) put their value into the
  // fields of ProxyOptions when there are proxy options, and are dropped otherwise. True
  // when the name is one of them, False for any other name. They are never written.
  bool ReadLegacyProperty(std::string_view name, const Variant& value);

  bool Enabled = false;
  AnsiString Url;
  AnsiString Username;
  AnsiString Password;
  AnsiString Token;
  THttpAuthenticationType AuthenticationType = atBasic;
  bool TrustServerCertificate = false;
  // The proxy the tunnel goes through; not owned, none by default.
  TProxyOptions* ProxyOptions = nullptr;
};

class TSSLOptions : public TPersistent {
  KESTRO_CLASS(TSSLOptions, TPersistent)
 public:
  TSSLOptions() = default;

  // Copies every field into a target named exactly "TSSLOptions".
  void AssignTo(TPersistent* dest) const override;
  // Every field equal (texts with case). False for none.
  bool Equals(const TSSLOptions* other) const;

  bool Enabled = false;
  AnsiString CA;
  AnsiString Cert;
  AnsiString Key;
  AnsiString KeyPassword;
  AnsiString Cipher;
  bool IgnoreServerCertificateValidity = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool TrustServerCertificate = false;
};

class TSSHOptions : public TPersistent {
  KESTRO_CLASS(TSSHOptions, TPersistent)
 public:
  TSSHOptions() = default;

  // Copies every field into a target named exactly "TSSHOptions".
  void AssignTo(TPersistent* dest) const override;

  bool Enabled = false;
  AnsiString Hostname;
  int32_t Port = 0;
  AnsiString Username;
  AnsiString Password;
  AnsiString ClientKey;
  AnsiString ClientKeyPassword;
  AnsiString ServerKey;
  AnsiString Path;
};

}  // namespace kestro

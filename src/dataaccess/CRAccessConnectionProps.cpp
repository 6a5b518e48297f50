// The connection's property ids.
#include "dataaccess/CRAccessConnection.h"

namespace kestro {

// Maps numeric property ids onto the connection's state, with one switch for writing and one for
// reading. Values travel as variants: SetProp converts each to the type of its target, and GetProp
// stores the current state back into the caller's variant. Plain settings live in fields of the
// connection, while the HTTP, proxy, SSL and SSH settings go straight into the option objects it
// points to, which must exist before their ids are used. The two switches do not cover the same
// ids, so a new property needs a decision on both sides. An id without a case raises and never
// yields false.
bool TCRConnection::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prUsername:
      // User name, password, server and isolation level go through setters; most other ids write
      // their field directly.
      SetUsername(value.AsString());
      break;
    case prPassword:
      // The text itself, without a copy (the caller wipes its variant).
      if (const AnsiString* text = value.StringPtr()) {
        // StringPtr gives access to the text inside the variant, so no second copy of the password
        // arises here that would need wiping.
        SetPassword(*text);
      } else {
        // Reached when the variant exposes no string to point at. The conversion then creates a
        // temporary that belongs to this branch.
        AnsiString copy = value.AsString();
        SetPassword(copy);
        // Has to follow SetPassword, which still reads the text from this temporary.
        SecureWipe(copy);
      }
      break;
    case prServer:
      SetServer(value.AsString());
      break;
    // These three ids are accepted and the value is dropped: nothing is stored, no error is raised
    // and the result is still true.
    case prOption4:
    case prDatabase:
    case prPort:
      break;
    case prAutoCommit:
      auto_commit_ = value.AsBoolean();
      break;
    case prConvertEOL:
      convert_eol_ = value.AsBoolean();
      break;
    case prKeepServerInfo:
      keep_server_info_ = value.AsBoolean();
      break;
    case prIsolationLevel:
      // The last argument is one past the highest level, ilCustom. A level added after ilCustom
      // needs this argument changed too.
      SetIsolationLevel(EnumPropValue<TCRIsolationLevel>(prop, value, ilCustom + 1));
      break;
    case prEnableBCD:
      enable_bcd_ = value.AsBoolean();
      break;
    case prEnableFMTBCD:
      enable_fmtbcd_ = value.AsBoolean();
      break;
    case prBlockFlag34:
      // Read as a byte, unlike the neighbouring flags, so a number other than 0 or 1 is kept as it
      // is.
      block_flag34_ = value.AsByte();
      break;
    case prOption47:
      flag47_ = value.AsBoolean();
      break;

    case prHttpEnabled:
      // The HTTP cases write into the object behind http_options_ and call nothing on the
      // connection, so this method itself starts no reaction to a change.
      http_options_->Enabled = value.AsBoolean();
      break;
    case prHttpUrl:
      http_options_->Url = value.AsString();
      break;
    case prHttpUsername:
      http_options_->Username = value.AsString();
      break;
    case prHttpPassword:
      http_options_->Password = value.AsString();
      break;
    case prHttpToken:
      http_options_->Token = value.AsString();
      break;
    case prHttpAuthenticationType:
      // Limited by atBearerToken in the same way as the isolation level by ilCustom: the argument
      // is the last enumerator plus one.
      http_options_->AuthenticationType = EnumPropValue<THttpAuthenticationType>(prop, value, atBearerToken + 1);
      break;
    case prHttpTrustServerCertificate:
      http_options_->TrustServerCertificate = value.AsBoolean();
      break;

    case prProxyHostname:
      proxy_options_->Hostname = value.AsString();
      break;
    case prProxyPort:
      proxy_options_->Port = value.AsInteger();
      break;
    case prProxyUsername:
      proxy_options_->Username = value.AsString();
      break;
    case prProxyPassword:
      proxy_options_->Password = value.AsString();
      break;
    case prProxySocksVersion:
      // svSocks5 is the last version covered; the limit passed is the value after it.
      proxy_options_->SocksVersion = EnumPropValue<TCRSocksVersion>(prop, value, svSocks5 + 1);
      break;
    case prProxyResolveDNS:
      proxy_options_->ResolveDNS = value.AsBoolean();
      break;
    case prProxyUseSystemSettings:
      proxy_options_->UseSystemSettings = value.AsBoolean();
      break;

    case prSSLEnabled:
      ssl_options_->Enabled = value.AsBoolean();
      break;
    case prSSLCA:
      ssl_options_->CA = value.AsString();
      break;
    case prSSLCert:
      ssl_options_->Cert = value.AsString();
      break;
    case prSSLKey:
      ssl_options_->Key = value.AsString();
      break;
    case prSSLCipher:
      ssl_options_->Cipher = value.AsString();
      break;
    case prSSLIgnoreServerCertificateValidity:
      ssl_options_->IgnoreServerCertificateValidity = value.AsBoolean();
      break;
    case prSSLIgnoreServerCertificateConstraints:
      ssl_options_->IgnoreServerCertificateConstraints = value.AsBoolean();
      break;
    case prSSLTrustServerCertificate:
      ssl_options_->TrustServerCertificate = value.AsBoolean();
      break;
    case prSSLIgnoreServerCertificateInsecurity:
      ssl_options_->IgnoreServerCertificateInsecurity = value.AsBoolean();
      break;
    case prSSLKeyPassword:
      ssl_options_->KeyPassword = value.AsString();
      break;

    case prSSHEnabled:
      ssh_options_->Enabled = value.AsBoolean();
      break;
    case prSSHHostname:
      ssh_options_->Hostname = value.AsString();
      break;
    case prSSHPort:
      ssh_options_->Port = value.AsInteger();
      break;
    case prSSHUsername:
      ssh_options_->Username = value.AsString();
      break;
    case prSSHPassword:
      ssh_options_->Password = value.AsString();
      break;
    case prSSHClientKey:
      ssh_options_->ClientKey = value.AsString();
      break;
    case prSSHServerKey:
      ssh_options_->ServerKey = value.AsString();
      break;
    case prSSHPath:
      ssh_options_->Path = value.AsString();
      break;
    case prSSHClientKeyPassword:
      ssh_options_->ClientKeyPassword = value.AsString();
      break;

    case prTimeKind:
      // tkUTC is the last kind covered, so a kind declared after it must also move this limit.
      time_kind_ = EnumPropValue<TTimeKind>(prop, value, tkUTC + 1);
      break;
    default:
      // Raises with the method's name and the id, so the return below is reached just by ids that
      // have a case.
      RaiseInvalidProp("TCRConnection.SetProp", prop);
  }
  // True means that the id is known, not that a value was stored: the ignored ids end here as
  // well.
  return true;
}

// Replaces the caller's variant with the current value. Database, port, EOL conversion, server
// info, both BCD switches and block flag 34 can be set but have no case here, so reading them
// raises. In the other direction, prMaxStringSize and prOption35 can be read but not set.
bool TCRConnection::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prUsername:
      value = username_;
      break;
    case prPassword:
      value = AnsiString(password_.View());  // a copy the caller wipes
      break;
    case prServer:
      value = server_;
      break;
    case prOption4:
      // A constant of type short. It does not reflect what SetProp was given for this id, since
      // that value is dropped there.
      value = static_cast<short>(0);
      break;
    case prAutoCommit:
      value = auto_commit_;
      break;
    case prIsolationLevel:
      // The level is handed out as a 64-bit integer, while the other enumerations below use int.
      // Code that looks at the variant's type sees the difference.
      value = static_cast<int64_t>(isolation_level_);
      break;
    case prMaxStringSize:
    case prOption35:
      // Fixed answer for both ids; no field stands behind them.
      value = 0;
      break;
    case prOption47:
      value = flag47_;
      break;

    case prHttpEnabled:
      value = http_options_->Enabled;
      break;
    case prHttpUrl:
      value = http_options_->Url;
      break;
    case prHttpUsername:
      value = http_options_->Username;
      break;
    case prHttpPassword:
      value = http_options_->Password;
      break;
    case prHttpToken:
      value = http_options_->Token;
      break;
    case prHttpAuthenticationType:
      // The cast picks the integer type the variant will hold. The number is the enumerator's own
      // value, which SetProp takes for the same id.
      value = static_cast<int>(http_options_->AuthenticationType);
      break;
    case prHttpTrustServerCertificate:
      value = http_options_->TrustServerCertificate;
      break;

    case prProxyHostname:
      value = proxy_options_->Hostname;
      break;
    case prProxyPort:
      value = proxy_options_->Port;
      break;
    case prProxyUsername:
      value = proxy_options_->Username;
      break;
    case prProxyPassword:
      value = proxy_options_->Password;
      break;
    case prProxySocksVersion:
      value = static_cast<int>(proxy_options_->SocksVersion);
      break;
    case prProxyResolveDNS:
      value = proxy_options_->ResolveDNS;
      break;
    case prProxyUseSystemSettings:
      value = proxy_options_->UseSystemSettings;
      break;

    case prSSLEnabled:
      value = ssl_options_->Enabled;
      break;
    case prSSLCA:
      value = ssl_options_->CA;
      break;
    case prSSLCert:
      value = ssl_options_->Cert;
      break;
    case prSSLKey:
      value = ssl_options_->Key;
      break;
    case prSSLCipher:
      value = ssl_options_->Cipher;
      break;
    case prSSLIgnoreServerCertificateValidity:
      value = ssl_options_->IgnoreServerCertificateValidity;
      break;
    case prSSLIgnoreServerCertificateConstraints:
      value = ssl_options_->IgnoreServerCertificateConstraints;
      break;
    case prSSLTrustServerCertificate:
      value = ssl_options_->TrustServerCertificate;
      break;
    case prSSLIgnoreServerCertificateInsecurity:
      value = ssl_options_->IgnoreServerCertificateInsecurity;
      break;
    case prSSLKeyPassword:
      value = ssl_options_->KeyPassword;
      break;

    case prSSHEnabled:
      value = ssh_options_->Enabled;
      break;
    case prSSHHostname:
      value = ssh_options_->Hostname;
      break;
    case prSSHPort:
      value = ssh_options_->Port;
      break;
    case prSSHUsername:
      value = ssh_options_->Username;
      break;
    case prSSHPassword:
      value = ssh_options_->Password;
      break;
    case prSSHClientKey:
      value = ssh_options_->ClientKey;
      break;
    case prSSHServerKey:
      value = ssh_options_->ServerKey;
      break;
    case prSSHPath:
      value = ssh_options_->Path;
      break;
    case prSSHClientKeyPassword:
      value = ssh_options_->ClientKeyPassword;
      break;

    case prTimeKind:
      // Returned as the enumerator's number, matching what SetProp converts back into a TTimeKind.
      value = static_cast<int>(time_kind_);
      break;
    default:
      // Raises before anything is assigned, so the caller's variant keeps its earlier content.
      RaiseInvalidProp("TCRConnection.GetProp", prop);
  }
  return true;
}

}  // namespace kestro

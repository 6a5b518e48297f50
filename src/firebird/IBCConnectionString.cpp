// The Firebird connection-string keys.
#include "firebird/IBCConnectionString.h"

#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClassesConnection.h"

namespace kestro {

// Registers the Firebird keys a connection string may hold, tying each key and its synonyms to a
// property id, a value type and a default. InitParams does the registering and hands the two enum
// keys the addresses of the name tables built here. Each table is a function-local static, created
// on the first call and kept until the program ends, so those addresses stay valid for every
// builder.
const TEnumTypeInfo& IBCProtocolTypeInfo() {
  static const TEnumTypeInfo info("_TIBCProtocol", {"_TCP", "_NetBEUI", "_SPX", "_Local"});
  return info;
}

// Unlike the protocol names, these share no leading "_", and InitParams passes no prefix with this
// table.
const TEnumTypeInfo& IPVersionTypeInfo() {
  static const TEnumTypeInfo info("TIPVersion", {"ivIPv4", "ivIPv6", "ivIPBoth"});
  return info;
}

// The base class registers its parameters first; the Firebird ones are added after them.
void TIBCConnectionStringBuilder::InitParams() {
  TCRConnectionStringBuilder::InitParams();
  const Variant noText("");
  AddParam(ppNormal, "Data Source", {"Host", "Server"}, prServer, cspString, noText);
  AddParam(ppNormal, "Database", {}, prDatabase, cspString, noText);
  // 0 stands for the default port.
  TConnectionStringParam* port =
      AddParamValues(ppNormal, "Port", {}, prPort, cspInteger, Variant(static_cast<short>(3050)), {Variant(0)});
  // The lower bound has to be 0, not 1, to admit the extra value 0 listed beside the default 3050.
  port->MinValue = 0;
  port->MaxValue = 65535;
  AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, prUsername, cspString, noText);
  AddParam(ppNormal, "Password", {"PWD"}, prPassword, cspString, noText);
  AddParam(ppNormal, "Client Library", {"ClientLibrary"}, prClientLibrary, cspString, noText);
  AddParam(ppNormal, "Character Set", {"CharacterSet", "Charset"}, prCharset, cspString, noText);
  // The call returns the new parameter, so the flag is set on this key alone.
  AddParam(ppNormal, "Protocol", {}, prProtocol, cspEnum, Variant(static_cast<int>(TIBCProtocol::TCP)),
           &IBCProtocolTypeInfo(), "_")
      ->RejectUnknownNames = true;
  AddParam(ppNormal, "IP Version", {"IPVersion"}, prIPVersion, cspEnum, Variant(static_cast<int>(ivIPBoth)),
           &IPVersionTypeInfo())
      ->RejectUnknownNames = true;
  AddParam(ppNormal, "WireCompression", {}, prWireCompression, cspBoolean, Variant(false));
  AddParam(ppNormal, "Use SSL", {"UseSSL"}, prSSLEnabled, cspBoolean, Variant(false));
  AddParam(ppNormal, "SSL ServerPublicFile", {"SSL Server Public File", "SSLServerPublicFile"},
           prSSLServerPublicFile, cspString, noText);
  AddParam(ppNormal, "SSL ServerPublicPath", {"SSL Server Public Path", "SSLServerPublicPath"},
           prSSLServerPublicPath, cspString, noText);
  AddParam(ppNormal, "SSL ClientCertFile", {"SSL Client Cert File", "SSLClientCertFile"}, prSSLClientCertFile,
           cspString, noText);
  AddParam(ppNormal, "SSL ClientPassPhraseFile", {"SSL Client Passphrase File", "SSLClientPassPhraseFile"},
           prSSLClientPassPhraseFile, cspString, noText);
  AddParam(ppNormal, "SSL ClientPassPhrase", {"SSL Client Passphrase", "SSLClientPassPhrase"},
           prSSLClientPassPhrase, cspString, noText);
  AddParam(ppNormal, "Role", {}, prRole, cspString, noText);
  TConnectionStringParam* dialect =
      AddParam(ppNormal, "SQLDialect", {}, prSQLDialect, cspInteger, Variant(static_cast<signed char>(3)));
  // These bounds limit only what the string may request. After an attach, ReadDBSQLDialect can
  // still lower the connection's dialect: 3 requested against a dialect 1 database ends as 1.
  dialect->MinValue = 1;
  dialect->MaxValue = 3;
  AddParam(ppNormal, "Use Unicode", {"UseUnicode"}, prUseUnicode, cspBoolean, Variant(false));
}

}  // namespace kestro

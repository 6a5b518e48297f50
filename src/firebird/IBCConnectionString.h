// The Firebird connection-string keys.
//
// TIBCConnectionStringBuilder is the table of keys a Firebird connection understands: each
// key with its synonyms, the connection property id it sets (IBCClassesConnection.h), its
// value type and its default. Parsing, matching and writing are the builder's of the data
// access core (dataaccess/CRConnectionString.h). Written back, a key at its default is left
// out, and so is a "Port" of 0.
//
//   "Data Source" (Host, Server) 3 text          "Protocol" 1024 TCP|NetBEUI|SPX|Local (TCP)
//   "Database" 24 text                           "IP Version" (IPVersion) 83 ivIPv4|ivIPv6|ivIPBoth
//   "Port" 25 integer (3050)                     "WireCompression" 1038 Boolean
//   "User ID" (UserID, UID, User, User Name,     "Use SSL" (UseSSL) 64 Boolean
//             UserName) 1 text                   "SSL ServerPublicFile" .. "SSL ClientPassPhrase" 1041-1045
//   "Password" (PWD) 2 text                      "Role" 1003 text
//   "Client Library" (ClientLibrary) 1022 text   "SQLDialect" 1005 integer (3)
//   "Character Set" (CharacterSet, Charset) 1001 "Use Unicode" (UseUnicode) 93 Boolean
#pragma once

#include "dataaccess/CRConnectionString.h"

namespace kestro {

class TIBCConnectionStringBuilder : public TCRConnectionStringBuilder {
  KESTRO_CLASS_META(TIBCConnectionStringBuilder, TCRConnectionStringBuilder, TConnectionStringBuilderClass)

 public:
  TIBCConnectionStringBuilder() = default;

 protected:
  void InitParams() override;
};

// The enumeration descriptions of the keys "Protocol" (value names "_TCP", "_NetBEUI",
// "_SPX", "_Local") and "IP Version" ("ivIPv4", "ivIPv6", "ivIPBoth").
const TEnumTypeInfo& IBCProtocolTypeInfo();
const TEnumTypeInfo& IPVersionTypeInfo();

}  // namespace kestro

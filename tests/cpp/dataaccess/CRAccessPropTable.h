// The generic property ids as test data: for each id, how the base connection, command and
// record set handle it, and what a new object answers. The property tests of every class
// walk this one table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Variant.h"

namespace kestro::test {

// How one class handles an id.
enum class PropMode : uint8_t {
  None,         // neither SetProp nor GetProp: both raise the internal error
  Set,          // SetProp stores; GetProp raises
  Get,          // GetProp answers Initial; SetProp raises
  SetGet,       // SetProp stores, GetProp answers it (Initial before)
  SetIgnored,   // SetProp answers True and keeps nothing; GetProp raises
  IgnoredConst, // SetProp answers True and keeps nothing; GetProp answers Initial
};

enum class PropKind : uint8_t { Text, Bool, Int8, Int16, Int32, Int64, Enum, Any };

struct TPropRow {
  int32_t Id;
  const char* Name;
  PropKind Kind;
  PropMode Connection;
  PropMode Command;
  PropMode RecordSet;
  Variant Initial;       // the answer of a new object (its type is the answer's type)
  Variant Sample;        // a value to set (differs from Initial where it is stored)
};

inline const std::vector<TPropRow>& GenericProps() {
  using M = PropMode;
  using K = PropKind;
  const AnsiString empty;
  static const std::vector<TPropRow> rows = {
      {1, "Username", K::Text, M::SetGet, M::None, M::None, empty, "scott"},
      {2, "Password", K::Text, M::SetGet, M::None, M::None, empty, "tiger"},
      {3, "Server", K::Text, M::SetGet, M::None, M::None, empty, "db.example"},
      {4, "Option4", K::Int16, M::IgnoredConst, M::None, M::None, Variant(short(0)), Variant(short(1))},
      {5, "AutoCommit", K::Bool, M::SetGet, M::Set, M::None, false, true},
      {7, "ParamCheck", K::Bool, M::None, M::SetGet, M::None, true, false},
      {10, "UniDirectional", K::Bool, M::None, M::None, M::Set, false, true},
      {11, "FetchRows", K::Int32, M::None, M::None, M::Set, 0u, 7u},
      {12, "FetchAll", K::Bool, M::None, M::None, M::SetGet, false, true},
      {14, "KeepLongStrings", K::Bool, M::None, M::None, M::Set, true, false},
      {15, "StringsInRecord", K::Bool, M::None, M::None, M::Set, true, false},
      {16, "ConvertEOL", K::Bool, M::Set, M::None, M::None, false, true},
      {17, "IndexFieldNames", K::Text, M::None, M::None, M::Set, empty, "a;b"},
      {19, "KeepServerInfo", K::Bool, M::Set, M::None, M::None, false, true},
      {20, "ParseDisabled", K::Bool, M::None, M::SetGet, M::None, false, true},
      {21, "QuoteNames", K::Bool, M::None, M::SetGet, M::None, false, true},
      {22, "IsolationLevel", K::Int64, M::SetGet, M::None, M::None, Variant(int64_t(0)), Variant(int64_t(4))},
      {24, "Database", K::Text, M::SetIgnored, M::None, M::None, empty, "/tmp/x.fdb"},
      {25, "Port", K::Text, M::SetIgnored, M::None, M::None, empty, "3050"},
      {26, "MaxStringSize", K::Int32, M::Get, M::None, M::None, 0, 0},
      {27, "EnableBCD", K::Bool, M::Set, M::Set, M::None, false, true},
      {28, "EnableFMTBCD", K::Bool, M::Set, M::Set, M::None, false, true},
      {29, "Option29", K::Bool, M::None, M::IgnoredConst, M::None, true, false},
      {30, "Option30", K::Bool, M::None, M::None, M::SetGet, false, true},
      {31, "Option31", K::Bool, M::None, M::SetGet, M::None, false, true},
      {32, "Option32", K::Bool, M::None, M::Get, M::None, false, false},
      {33, "FetchAllLocked", K::Bool, M::None, M::None, M::Set, false, true},
      {34, "BlockFlag34", K::Int8, M::Set, M::None, M::None, Variant(uint8_t(0)), Variant(uint8_t(3))},
      {35, "Option35", K::Int32, M::Get, M::None, M::None, 0, 0},
      {37, "RequestFieldOrigins", K::Bool, M::None, M::None, M::SetGet, false, true},
      {38, "AlwaysReportOrigins", K::Bool, M::None, M::None, M::SetGet, false, true},
      {39, "FieldOriginsLevel", K::Int8, M::None, M::None, M::SetGet, Variant(uint8_t(0)), Variant(uint8_t(2))},
      {40, "Option40", K::Bool, M::None, M::Get, M::None, false, false},
      {41, "Option41", K::Any, M::None, M::None, M::SetIgnored, Variant(), 1},
      {42, "EncryptedFields", K::Text, M::None, M::None, M::Set, empty, "a"},
      {47, "Option47", K::Bool, M::SetGet, M::None, M::None, true, false},
      {49, "Option49", K::Int64, M::None, M::IgnoredConst, M::None, Variant(int64_t(2)), 5},
      {50, "HttpEnabled", K::Bool, M::SetGet, M::None, M::None, false, true},
      {51, "HttpUrl", K::Text, M::SetGet, M::None, M::None, empty, "http://relay/"},
      {52, "HttpUsername", K::Text, M::SetGet, M::None, M::None, empty, "hu"},
      {53, "HttpPassword", K::Text, M::SetGet, M::None, M::None, empty, "hp"},
      {54, "HttpToken", K::Text, M::SetGet, M::None, M::None, empty, "tok"},
      {55, "HttpAuthenticationType", K::Enum, M::SetGet, M::None, M::None, 0, 1},
      {56, "HttpTrustServerCertificate", K::Bool, M::SetGet, M::None, M::None, false, true},
      {57, "ProxyHostname", K::Text, M::SetGet, M::None, M::None, empty, "proxy"},
      {58, "ProxyPort", K::Int32, M::SetGet, M::None, M::None, 0, 8080},
      {59, "ProxyUsername", K::Text, M::SetGet, M::None, M::None, empty, "pu"},
      {60, "ProxyPassword", K::Text, M::SetGet, M::None, M::None, empty, "pp"},
      {61, "ProxySocksVersion", K::Enum, M::SetGet, M::None, M::None, 0, 2},
      // The proxy options resolve names through the proxy by default.
      {62, "ProxyResolveDNS", K::Bool, M::SetGet, M::None, M::None, true, false},
      {63, "ProxyUseSystemSettings", K::Bool, M::SetGet, M::None, M::None, false, true},
      {64, "SSLEnabled", K::Bool, M::SetGet, M::None, M::None, false, true},
      {65, "SSLCA", K::Text, M::SetGet, M::None, M::None, empty, "ca.pem"},
      {66, "SSLCert", K::Text, M::SetGet, M::None, M::None, empty, "cert.pem"},
      {67, "SSLKey", K::Text, M::SetGet, M::None, M::None, empty, "key.pem"},
      {68, "SSLCipher", K::Text, M::SetGet, M::None, M::None, empty, "AES"},
      {69, "SSLIgnoreServerCertificateValidity", K::Bool, M::SetGet, M::None, M::None, false, true},
      {70, "SSLIgnoreServerCertificateConstraints", K::Bool, M::SetGet, M::None, M::None, false, true},
      {71, "SSLTrustServerCertificate", K::Bool, M::SetGet, M::None, M::None, false, true},
      {72, "SSLIgnoreServerCertificateInsecurity", K::Bool, M::SetGet, M::None, M::None, false, true},
      {73, "SSLKeyPassword", K::Text, M::SetGet, M::None, M::None, empty, "kp"},
      {74, "SSHEnabled", K::Bool, M::SetGet, M::None, M::None, false, true},
      {75, "SSHHostname", K::Text, M::SetGet, M::None, M::None, empty, "bastion"},
      {76, "SSHPort", K::Int32, M::SetGet, M::None, M::None, 0, 22},
      {77, "SSHUsername", K::Text, M::SetGet, M::None, M::None, empty, "su"},
      {78, "SSHPassword", K::Text, M::SetGet, M::None, M::None, empty, "sp"},
      {79, "SSHClientKey", K::Text, M::SetGet, M::None, M::None, empty, "ck"},
      {80, "SSHServerKey", K::Text, M::SetGet, M::None, M::None, empty, "sk"},
      {81, "SSHPath", K::Text, M::SetGet, M::None, M::None, empty, "/p"},
      {82, "SSHClientKeyPassword", K::Text, M::SetGet, M::None, M::None, empty, "ckp"},
      {84, "Option84", K::Bool, M::None, M::None, M::SetGet, false, true},
      {85, "ReadOnlyOutsideUpdatingTable", K::Bool, M::None, M::None, M::SetGet, false, true},
      {86, "KeyFields", K::Text, M::None, M::None, M::SetGet, empty, "id"},
      {87, "UpdatingTable", K::Text, M::None, M::None, M::Set, empty, "t"},
      {89, "PrefetchedFields", K::Text, M::None, M::None, M::Set, empty, "id"},
      {90, "ReleaseFetchedRows", K::Bool, M::None, M::None, M::Set, true, false},
      {91, "RowsProcessed", K::Int32, M::None, M::IgnoredConst, M::None, 0, 9},
      {92, "Option92", K::Int16, M::None, M::IgnoredConst, M::None, Variant(short(0)), Variant(short(1))},
      {94, "TrackChangedFields", K::Bool, M::None, M::None, M::SetGet, false, true},
      {95, "Option95", K::Bool, M::None, M::IgnoredConst, M::None, false, true},
      {96, "BatchIters", K::Int32, M::None, M::Set, M::None, 1, 3},
      {97, "BatchOffset", K::Int32, M::None, M::Set, M::None, 0, 2},
      {101, "TimeKind", K::Enum, M::SetGet, M::None, M::None, 0, 1},
  };
  return rows;
}

// The row of an id, or nullptr for an id that no base class handles (unused ids and those
// only the driver's classes, the transaction or the loader handle).
inline const TPropRow* FindPropRow(int32_t id) {
  for (const TPropRow& row : GenericProps()) {
    if (row.Id == id) return &row;
  }
  return nullptr;
}

}  // namespace kestro::test

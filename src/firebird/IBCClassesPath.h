// The database path and the SSL options of an attachment, and the names of the database
// parameter buffer items.
//
// The client's attach call takes a path text that names the server, the network protocol
// and the database, and a database parameter buffer (DPB) with the login and the options.
// The connection (IBCClassesConnection.h) builds both from its settings; this header has
// the parts that need no connection: the path rule, the SSL suffix a path may carry, the
// SSL option object, the reverse parser of a path and the DPB name table of free-form
// parameter lines.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "net/CRVioOptions.h"
#include "platform/Persistent.h"
#include "platform/Types.h"

namespace kestro {

// The network protocol of a path. The connection-string texts are "TCP", "NetBEUI", "SPX"
// and "Local" (the enumeration's value names carry the prefix "_": "_TCP", ...).
enum class TIBCProtocol : uint8_t { TCP = 0, NetBEUI = 1, SPX = 2, Local = 3 };

// A port that counts as the default one ("0", "3050" and "gds_db" in any case) is written
// into a path explicitly when this process-wide switch is on (connection property 1036).
extern std::atomic<bool> ForceExplicitPort;
// Process-wide flag of connection property 1037 (true at start); kept, read by nothing.
extern std::atomic<bool> GDSFlag1037;

// ---- SSL ------------------------------------------------------------------------------------------

// The option names of the SSL suffix, in suffix order: "serverPublicFile",
// "serverPublicPath", "clientCertFile", "clientPassPhraseFile", "clientPassPhrase".
extern const std::array<std::string_view, 5> SSLOptionNames;

// "" when disabled; otherwise "?ssl=true" + "?<name>=<value>" for each non-empty text in
// SSLOptionNames order + "??" (all empty: "?ssl=true??").
AnsiString BuildSSLSuffix(bool enabled, std::string_view serverPublicFile, std::string_view serverPublicPath,
                          std::string_view clientCertFile, std::string_view clientPassPhraseFile,
                          std::string_view clientPassPhrase);

// The SSL settings of one connection (properties 64 and 1041 to 1045).
class TGDSSSLOptions : public TPersistent {
  KESTRO_CLASS(TGDSSSLOptions, TPersistent)
 public:
  TGDSSSLOptions() = default;

  // Copies the six fields into a destination whose class name is "TGDSSSLOptions";
  // any other destination raises the assignment error.
  void AssignTo(TPersistent* dest) const override;
  // The other object is given and all six fields are equal (texts byte for byte).
  bool IsEqual(const TGDSSSLOptions* other) const;
  // BuildSSLSuffix of the fields.
  AnsiString GetSSLSuffix() const;

  bool Enabled = false;
  AnsiString ServerPublicFile;
  AnsiString ServerPublicPath;
  AnsiString ClientCertFile;
  AnsiString ClientPassPhraseFile;
  AnsiString ClientPassPhrase;
};

// ---- the path ---------------------------------------------------------------------------------------

// The path text of an attach, first rule that applies:
//  1. a database holding "://" as it is;
//  2. Local with a server: the database alone;
//  3. ivIPv4 / ivIPv6: "inet4://" / "inet6://" + "host:port/" + database (a server "h/p"
//     gives host h and port p; the port setting is used otherwise; no SSL suffix);
//  4. no server: the database alone;
//  5. by protocol: TCP "srv:db", "srv/port<ssl>:db" (a non-default port), "srv/p<ssl>:db"
//     (a server that carries its own port "srv/p" or "srv@p"); NetBEUI "\\srv\db" or
//     "\\srv@port\db"; SPX "srv@db"; Local the database alone.
AnsiString BuildDatabasePath(std::string_view server, std::string_view port, TIBCProtocol protocol,
                             std::string_view database, TIPVersion ipVersion, std::string_view sslSuffix);

// True when the server text holds a '/' or an '@' whose first occurrence is not its last
// character (a server with its own port: "srv/3051", "srv@3051").
bool HasPortSeparator(std::string_view server);

// The 1-based position where the database part of a path starts, or -1 (a path with no
// server part, or a drive letter "C:\...").
int32_t FindDatabaseStart(std::string_view path);

// Splits a path back into server, port, protocol and database from the start position of
// FindDatabaseStart (below 1: the whole path is the database, no server, TCP, "3050").
// With splitPort a port inside the server part ("srv/3051" for TCP, "srv@3051" for
// NetBEUI) is taken out of it; else the port is left as it was.
void ParseDatabasePath(std::string_view path, AnsiString& server, AnsiString& port, TIBCProtocol& protocol,
                       AnsiString& database, bool splitPort, int32_t start);

// ---- DPB names ------------------------------------------------------------------------------------

// The names of the free-form DPB lines: row n (from 1) names item code n; unnamed rows
// (78 to 84, 86 to 90, 92) are never matched.
constexpr int DPBNameCount = 95;
extern const std::array<std::string_view, DPBNameCount> DPBNames;

// The item code of a lower-case name without the "isc_dpb_" prefix, or 0.
int DPBCodeOfName(std::string_view name);

}  // namespace kestro

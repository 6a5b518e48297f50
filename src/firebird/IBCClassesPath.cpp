// The database path, the SSL suffix and options, the reverse path parser and the DPB
// names.
#include "firebird/IBCClassesPath.h"

#include "platform/StrUtils.h"

namespace kestro {

std::atomic<bool> ForceExplicitPort{false};
std::atomic<bool> GDSFlag1037{true};

// BuildSSLSuffix pairs these names with its values by index, so a change of order here must be
// made in its values array too.
const std::array<std::string_view, 5> SSLOptionNames = {"serverPublicFile", "serverPublicPath", "clientCertFile",
                                                        "clientPassPhraseFile", "clientPassPhrase"};

// The position is the data: the entry at index i names item code i + 1, so "user_name" at index 27
// is code 28. Removing an unnamed entry would shift the code of every name after it; the empty
// strings hold those places.
const std::array<std::string_view, DPBNameCount> DPBNames = {
    "cdd_pathname",       "allocation",
    "journal",            "page_size",
    "num_buffers",        "buffer_length",
    "debug",              "garbage_collect",
    "verify",             "sweep",
    "enable_journal",     "disable_journal",
    "dbkey_scope",        "number_of_users",
    "trace",              "no_garbage_collect",
    "damaged",            "license",
    "sys_user_name",      "encrypt_key",
    "activate_shadow",    "sweep_interval",
    "delete_shadow",      "force_write",
    "begin_log",          "quit_log",
    "no_reserve",         "user_name",
    "password",           "password_enc",
    "sys_user_name_enc",  "interp",
    "online_dump",        "old_file_size",
    "old_num_files",      "old_file_name",
    "old_start_page",     "old_start_seqno",
    "old_start_file",     "drop_walfile",
    "old_dump_id",        "wal_backup_dir",
    "wal_chkptlen",       "wal_numbufs",
    "wal_bufsize",        "wal_grp_cmt_wait",
    "lc_messages",        "lc_ctype",
    "cache_manager",      "shutdown",
    "online",             "shutdown_delay",
    "reserved",           "overwrite",
    "sec_attach",         "disable_wal",
    "connect_timeout",    "dummy_packet_interval",
    "gbak_attach",        "sql_role_name",
    "set_page_buffers",   "working_directory",
    "sql_dialect",        "set_db_readonly",
    "set_db_sql_dialect", "gfix_attach",
    "gstat_attach",       "gbak_ods_version",
    "gbak_ods_minor_version", "set_group_commit",
    "gbak_validate",      "no_db_triggers",
    "trusted_auth",       "process_name",
    "instance_name",      "old_overwrite",
    "utf8_filename",      "",  // 78
    "",                   "",  // 79, 80
    "",                   "",  // 81, 82
    "",                   "",  // 83, 84
    "sys_encrypt_password", "",  // 85, 86
    "",                   "",  // 87, 88
    "",                   "",  // 89, 90
    "session_time_zone",  "",  // 91, 92
    "set_bind",           "decfloat_round",
    "decfloat_traps",
};

int DPBCodeOfName(std::string_view name) {
  // Without this test an empty name would equal the first unnamed row, index 77, and come back as
  // code 78.
  if (name.empty()) return 0;
  // A linear scan with an exact, case-sensitive comparison; the caller has to lower the case and
  // strip the prefix first.
  for (int i = 0; i < DPBNameCount; ++i)
    if (DPBNames[static_cast<size_t>(i)] == name) return i + 1;
  return 0;
}

// ---- SSL ------------------------------------------------------------------------------------------

AnsiString BuildSSLSuffix(bool enabled, std::string_view serverPublicFile, std::string_view serverPublicPath,
                          std::string_view clientCertFile, std::string_view clientPassPhraseFile,
                          std::string_view clientPassPhrase) {
  if (!enabled) return AnsiString();
  // Same order as SSLOptionNames. The views borrow the caller's texts, which need to live just
  // until the suffix has been built.
  const std::string_view values[5] = {serverPublicFile, serverPublicPath, clientCertFile, clientPassPhraseFile,
                                      clientPassPhrase};
  AnsiString suffix = "?ssl=true";
  for (size_t i = 0; i < 5; ++i) {
    if (values[i].empty()) continue;
    suffix += '?';
    suffix += SSLOptionNames[i];
    suffix += '=';
    suffix += values[i];
  }
  suffix += "??";
  return suffix;
}

void TGDSSSLOptions::AssignTo(TPersistent* dest) const {
  // The cast below rests on this class name test. A null destination fails it as well and goes on
  // to the inherited AssignTo.
  if (dest != nullptr && dest->ClassNameIs("TGDSSSLOptions")) {
    auto* target = static_cast<TGDSSSLOptions*>(dest);
    target->Enabled = Enabled;
    target->ServerPublicFile = ServerPublicFile;
    target->ServerPublicPath = ServerPublicPath;
    target->ClientCertFile = ClientCertFile;
    target->ClientPassPhraseFile = ClientPassPhraseFile;
    target->ClientPassPhrase = ClientPassPhrase;
    return;
  }
  TPersistent::AssignTo(dest);
}

// Compares the settings, not their effect: two disabled objects with different file names are
// unequal although both give an empty suffix.
bool TGDSSSLOptions::IsEqual(const TGDSSSLOptions* other) const {
  return other != nullptr && Enabled == other->Enabled && ServerPublicFile == other->ServerPublicFile &&
         ServerPublicPath == other->ServerPublicPath && ClientCertFile == other->ClientCertFile &&
         ClientPassPhraseFile == other->ClientPassPhraseFile && ClientPassPhrase == other->ClientPassPhrase;
}

AnsiString TGDSSSLOptions::GetSSLSuffix() const {
  return BuildSSLSuffix(Enabled, ServerPublicFile, ServerPublicPath, ClientCertFile, ClientPassPhraseFile,
                        ClientPassPhrase);
}

// ---- the path ---------------------------------------------------------------------------------------

namespace {

// The first occurrence of c is there and is not the last character.
bool HasInnerSeparator(std::string_view s, char c) {
  const size_t p = s.find(c);
  // npos has to be ruled out first, because npos + 1 wraps to 0 and would pass the size test.
  // "srv/3051" gives 3 + 1 < 8, true; "srv/" gives 4 < 4, false.
  return p != std::string_view::npos && p + 1 < s.size();
}

bool IsDefaultPort(std::string_view port) {
  // Stands before the switch test so that an empty port stays a default one even when explicit
  // ports are forced; otherwise the TCP path would become "srv/:db".
  if (port.empty()) return true;
  if (ForceExplicitPort.load()) return false;
  // The numbers are compared as text, so "03050" counts as a port of its own and is written into
  // the path.
  return port == "0" || port == "3050" || SameText(port, "gds_db");
}

}  // namespace

bool HasPortSeparator(std::string_view server) {
  return HasInnerSeparator(server, '/') || HasInnerSeparator(server, '@');
}

AnsiString BuildDatabasePath(std::string_view server, std::string_view port, TIBCProtocol protocol,
                             std::string_view database, TIPVersion ipVersion, std::string_view sslSuffix) {
  AnsiString path;
  // The database is already a full connection string, so server, port, protocol and IP version are
  // all ignored.
  if (database.find("://") != std::string_view::npos) return AnsiString(database);
  if (protocol == TIBCProtocol::Local && !server.empty()) return AnsiString(database);

  if (ipVersion == ivIPv4 || ipVersion == ivIPv6) {
    path = ipVersion == ivIPv4 ? "inet4://" : "inet6://";
    if (HasInnerSeparator(server, '/')) {
      const size_t slash = server.find('/');
      path += server.substr(0, slash);
      path += ':';
      path += server.substr(slash + 1);
      path += '/';
    } else {
      path += server;
      // IsDefaultPort is not asked here, so a port of "3050" is written out too.
      if (!port.empty()) {
        path += ':';
        path += port;
      }
      // With neither server nor port no slash is added, and the database follows the scheme
      // directly.
      if (!server.empty() || !port.empty()) path += '/';
    }
    path += database;
    return path;
  }

  // Besides choosing the local form, this guarantees a non-empty server for the back() calls
  // below.
  if (server.empty()) return AnsiString(database);

  switch (protocol) {
    case TIBCProtocol::TCP:
      path = server;
      // A server with its own port keeps it and the port setting is ignored: "srv/3051" with port
      // "3060" still gives "srv/3051:db".
      if (HasPortSeparator(server)) {
        path += sslSuffix;
      } else if (!IsDefaultPort(port)) {
        // A server typed with a trailing slash has no inner separator and arrives here; the slash
        // is reused, so "srv/" and "3051" give "srv/3051", not "srv//3051".
        if (server.back() != '/') path += '/';
        path += port;
        path += sslSuffix;
      }
      path += ':';
      path += database;
      return path;
    case TIBCProtocol::NetBEUI:
      path = "\\\\";
      path += server;
      if (!HasPortSeparator(server) && !IsDefaultPort(port)) {
        // The same care for a trailing '@': "srv@" and "3051" give "\\srv@3051\db".
        if (server.back() != '@') path += '@';
        path += port;
      }
      path += '\\';
      path += database;
      return path;
    // The SPX form has no place for a port or an SSL suffix, so both are dropped.
    case TIBCProtocol::SPX:
      path = server;
      path += '@';
      path += database;
      return path;
    case TIBCProtocol::Local:
    default:
      return AnsiString(database);
  }
}

// ---- the reverse direction ------------------------------------------------------------------------

int32_t FindDatabaseStart(std::string_view path) {
  // For "\\srv\db" the next backslash is at index 5, which gives 3 + (5 - 2 + 1) = 7, the 1-based
  // position of 'd'. Without a third backslash the database starts right after the leading pair,
  // at 3.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    const size_t p = path.find('\\', 2);
    return p == std::string_view::npos ? 3 : 3 + static_cast<int32_t>(p - 2 + 1);
  }
  const size_t at = path.find('@');
  // Index to 1-based is one step and passing the '@' is the other: "srv@db" gives 3 + 2 = 5. For
  // "srv@" the result is one past the end, which ParseDatabasePath accepts as an empty database.
  if (at != std::string_view::npos) return static_cast<int32_t>(at) + 2;
  // Counts open brackets so that the colons of a bracketed IPv6 address are passed over:
  // "[::1]:db" gives 7.
  int depth = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      // An unmatched ']' must not take the depth below zero, or a later colon would no longer be
      // seen at depth 0.
      if (depth > 0) --depth;
    } else if (c == ':' && depth == 0) {
      const int32_t p = static_cast<int32_t>(i) + 1;  // 1-based
      // At least two characters have to follow the colon: "srv:db" gives 5, while "srv:d" gives
      // -1. This also keeps the read of path[i + 1] below in range.
      if (p + 1 >= static_cast<int32_t>(path.size())) return -1;
      // Tells "C:\db" from a server name. In "srv:C:\db" the scan has already ended at the first
      // colon, so the drive letter stays in the database part.
      if (path[i + 1] == '\\') return -1;
      return p + 1;
    }
  }
  return -1;
}

void ParseDatabasePath(std::string_view path, AnsiString& server, AnsiString& port, TIBCProtocol& protocol,
                       AnsiString& database, bool splitPort, int32_t start) {
  // A start of size + 1 is allowed and means an empty database. Outside the range the port is set
  // to "3050" even without splitPort.
  if (start < 1 || start > static_cast<int32_t>(path.size()) + 1) {
    server.clear();
    protocol = TIBCProtocol::TCP;
    port = "3050";
    database = AnsiString(path);
    return;
  }
  const size_t first = static_cast<size_t>(start - 1);  // 0-based start of the database
  // The character before the database tells the protocol. A start of 1 has none, so the switch
  // leaves server, port and protocol as the caller passed them.
  const char separator = first >= 1 ? path[first - 1] : '\0';
  switch (separator) {
    case ':':
      protocol = TIBCProtocol::TCP;
      server = AnsiString(path.substr(0, first - 1));
      if (splitPort) {
        if (HasInnerSeparator(server, '/')) {
          const size_t slash = server.find('/');
          // The port is copied before the erase cuts it off: "srv/3051" becomes server "srv" and
          // port "3051".
          port = server.substr(slash + 1);
          server.erase(slash);
        } else {
          port = "3050";
        }
      }
      break;
    case '@':
      protocol = TIBCProtocol::SPX;
      server = AnsiString(path.substr(0, first - 1));
      // An SPX path carries no port, so the old one is cleared whatever splitPort says.
      port.clear();
      break;
    case '\\':
      protocol = TIBCProtocol::NetBEUI;
      // Takes the text between the leading pair and the next backslash: for "\\srv@3051\db" first
      // is 11, and 8 characters from index 2 give "srv@3051". When first is 2 there is no server,
      // and first - 3 would wrap around.
      server = first >= 3 ? AnsiString(path.substr(2, first - 3)) : AnsiString();
      if (splitPort) {
        if (HasInnerSeparator(server, '@')) {
          const size_t at = server.find('@');
          port = server.substr(at + 1);
          server.erase(at);
        } else {
          // The default here is the service name, while TCP gets "3050"; IsDefaultPort accepts
          // both.
          port = "gds_db";
        }
      }
      break;
    default:
      break;
  }
  database = AnsiString(path.substr(first));
}

}  // namespace kestro

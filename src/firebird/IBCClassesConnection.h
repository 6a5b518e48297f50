// The Firebird connection: one attachment to one database.
//
// TGDSConnection is the data-access connection of Firebird. It keeps the attach settings
// (set and read by property id), binds a client library (TGDS), builds the database path
// and the database parameter buffer (DPB), attaches and detaches, turns a failed client
// call into EIBCError and hands it to the base connection's error handling, and asks the
// server about the database (TGDSDatabaseInfo, and the server information of
// IBCClassesServerInfo.cpp). Commands, record sets, blobs and arrays reach the database
// through its handle cell, status vector and TGDS.
//
// The Firebird classes that the data-access core creates through a connection (command,
// record set, loader, metadata, array values) and the character-set step of an attach live
// in units built on this one; they enter themselves in GDSClasses at start-up. Until a slot
// is filled the connection answers what the base connection answers (an abstract error for
// the classes, the base map rules, no character-set step).
//
// Life: made by TGDSConnection::StaticClass()->Create() or NewConnection<TGDSConnection>()
// and freed by TCRConnection::Free (which disconnects first), as every data-access
// connection.
//
// Secrets: the password travels only inside the DPB; no message of this class shows it.
// The SSL client passphrase, which the path carries, is shown as "***" in the message of a
// failed attach.
//
// Threads: one thread at a time uses a connection (the Python layer holds the interpreter
// lock around every call); the class takes no lock.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "firebird/IBCBuffers.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesPath.h"
#include "platform/Lists.h"
#include "platform/Secret.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TDBObject;
class TGDSConnection;
class TGDSDatabaseInfo;
class TGDSTransaction;

// ---- texts ------------------------------------------------------------------------------------

inline constexpr char SConnectionOpened[] = "Cannot perform this operation on an opened connection";
inline constexpr char SConnectionClosed[] = "Cannot perform this operation on an closed connection";
inline constexpr char SInvalidObjectType[] = "Invalid object type";
inline constexpr char SInvalidArgument[] = "Invalid %s argument";
inline constexpr char SUnknownDPBConstant[] = "Unknown DPB constant (%s)";
inline constexpr char SUnsupportedDPBConstant[] = "Unsupported DPB constant (isc_dpb_%s)";
// A text item longer than its one-byte length can tell: the item's name, the byte count.
inline constexpr char SDatabasePathTooLong[] = "The database path is too long: %d bytes (at most 32767)";
inline constexpr char SInvalidSQLDialect[] = "SQL dialect %d is out of range (1..3)";
inline constexpr char SDPBTooLong[] = "The database parameter buffer is too long: %d bytes (at most 32767)";

// ---- Firebird property ids ----------------------------------------------------------------------

constexpr int32_t prCharset = 1001;
constexpr int32_t prRole = 1003;
constexpr int32_t prDBSQLDialect = 1004;
constexpr int32_t prSQLDialect = 1005;
constexpr int32_t prCharLength = 1006;
constexpr int32_t prGDSFlag1007 = 1007;
constexpr int32_t prGDSFlag1008 = 1008;
constexpr int32_t prClientLibrary = 1022;
constexpr int32_t prGDSFlag1023 = 1023;
constexpr int32_t prProtocol = 1024;
constexpr int32_t prGDSFlag1029 = 1029;
constexpr int32_t prTPBParams = 1033;
constexpr int32_t prTrustedAuth = 1034;
constexpr int32_t prNoDBTriggers = 1035;
constexpr int32_t prForceExplicitPort = 1036;
constexpr int32_t prGDSFlag1037 = 1037;
constexpr int32_t prWireCompression = 1038;
constexpr int32_t prParams = 1040;
constexpr int32_t prSSLServerPublicFile = 1041;
constexpr int32_t prSSLServerPublicPath = 1042;
constexpr int32_t prSSLClientCertFile = 1043;
constexpr int32_t prSSLClientPassPhraseFile = 1044;
constexpr int32_t prSSLClientPassPhrase = 1045;
constexpr int32_t prGDSFlag1047 = 1047;
// Generic ids the connection answers in its own way.
constexpr int32_t prDatabaseReadOnly = prOption30;

// ---- the classes of the units built on this one -------------------------------------------

struct TGDSClassRegistry {
  const TCRCommandClass* CommandClass = nullptr;      // TGDSCommand
  const TCRRecordSetClass* RecordSetClass = nullptr;  // TGDSRecordSet
  const TClass* LoaderClass = nullptr;                // TGDSLoader
  const TClass* MetaDataClass = nullptr;              // TGDSMetaData
  // Gives a command made by CreateCommand the connection's internal transaction.
  void (*BindInternalCommand)(TGDSConnection& connection, TCRCommand& command) = nullptr;
  // The character-set query and time-zone set-up that follow every attach (called only
  // while connected).
  void (*ReadDatabaseParameters)(TGDSConnection& connection) = nullptr;
  // A new array value (data type 37) bound to the connection and the transaction.
  TDBObject* (*CreateArray)(TGDSConnection& connection, TCRTransaction* transaction) = nullptr;
};

// Filled in by the units' start-up; read-only afterwards.
extern TGDSClassRegistry GDSClasses;

// ---- the connection ---------------------------------------------------------------------------

class TGDSConnectionClass : public TCRConnectionClass {
 public:
  using TCRConnectionClass::TCRConnectionClass;
  const TCRCommandClass* GetCommandClass() const override;
  const TCRRecordSetClass* GetRecordSetClass() const override;
  const TCRTransactionClass* GetTransactionClass() const override;  // TGDSTransaction
  const TClass* GetLoaderClass() const override;
  const TClass* GetMetaDataClass() const override;
  // The command class's map rules (the base map rules until the command unit is there).
  const TClass* GetMapRulesClass() const override;
};

class TGDSConnection : public TCRConnection {
  KESTRO_CLASS_META(TGDSConnection, TCRConnection, TGDSConnectionClass)
 public:
  // Not connected, no library bound, own handle, DPB to be built; the server information
  // reset.
  TGDSConnection();
  // Removes the connection's notification from its library. A connection still attached
  // here (Free's Disconnect failed, or it was deleted without Free) is detached without a
  // commit; its failure is dropped.
  ~TGDSConnection() override;

  // ---- binding and attaching ----

  // The client kind follows the database's extension (".fdb" and ".fb" select Firebird;
  // other extensions leave it) when no ClientLibrary is named; then the library of
  // ClientLibrary (GDSList) is bound.
  void BindClientLibrary();
  // Binds the connection to a loaded library: its notification moves there.
  void BindGDS(TGDS* gds);
  TGDS* GetGDS() const { return gds_; }

  // Nothing when connected. Binds, builds the path (adding "utf8_filename" to Params for
  // a 2.5 to 5.x client), rebuilds the DPB when dirty, attaches, and reads the dialect and
  // the database parameters. A failed attach leaves the handle 0 and the connection not
  // connected; the DPB stays built.
  void Connect(std::string_view connectString) override;
  // Nothing when not connected. Commits an active internal transaction, detaches (unless
  // the handle is borrowed or the library lost the connection) and clears the handle and
  // the server information whatever the detach answered.
  void Disconnect() override;
  // "SELECT 1 FROM RDB$DATABASE" through an internal command, in the internal transaction
  // (started and committed here when it was not active).
  void Ping() override;
  // Unless IsValid is already false: asks the server for its base level; a failure makes
  // the connection invalid.
  void CheckIsValid() override;
  // Uses the source's attachment (borrowed: never detached here); none: disconnected.
  void AssignConnect(TCRConnection* source) override;
  // Wipes the DPB (built again at the next attach) before the pool takes the connection:
  // an idle connection keeps its password in one place only.
  void ReturnToPool() override;

  // The number of the attachment made by the last connect (0: none yet): the statement
  // cells that the client still holds are parked under it until its detach.
  uint64_t AttachSerial() const { return attach_serial_; }
  isc_db_handle GetDatabaseHandle() const { return database_handle_; }
  // The handle cell that client calls receive.
  isc_db_handle* DatabaseHandlePtr() { return &database_handle_; }
  // Puts a foreign handle into the cell (borrowed; 0: own and not connected).
  void SetDatabaseHandle(isc_db_handle handle);
  bool OwnsHandle() const { return owns_handle_; }

  // ---- class factories ----

  void InitInternalCommand(TCRCommand* command) override;
  void InitInternalRecordSet(TCRRecordSet* recordSet) override;
  // Data type 37: an array value; any other: "Invalid object type".
  TDBObject* CreateObject(Word dataType, TCRTransaction* transaction) override;
  bool GetFlag45() const override { return false; }
  // The internal transaction as the Firebird class.
  TGDSTransaction* GetGDSTransaction() const;

  // ---- settings ----

  void SetUsername(std::string_view value) override;
  void SetPassword(std::string_view value) override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;

  // The free-form DPB lines (property 1040). Changing them while connected raises
  // "Cannot perform this operation on an opened connection".
  TStringList* GetParams() const { return params_.get(); }
  // Params takes a copy of the lines.
  void AssignParams(const TStringList& list);

  const AnsiString& Database() const { return database_; }
  const AnsiString& Port() const { return port_; }
  TIBCProtocol Protocol() const { return protocol_; }
  TIPVersion IPVersion() const { return ip_version_; }
  const AnsiString& Role() const { return role_; }
  const AnsiString& ClientLibrary() const { return client_library_; }
  TGDSSSLOptions* GDSSSLOptions() const { return gds_ssl_options_.get(); }
  bool TrustedAuth() const { return trusted_auth_; }
  bool NoDBTriggers() const { return no_db_triggers_; }
  bool WireCompression() const { return wire_compression_; }
  bool Flag1008() const { return flag1008_; }
  bool Flag1023() const { return flag1023_; }
  bool Flag1047() const { return flag1047_; }

  // ---- the DPB ----

  // Rebuilds the DPB from the settings. A line it cannot place raises; the DPB is then
  // empty (and DPBDirty stays as it was).
  void BuildDPB();
  const uint8_t* DPB() const { return dpb_.data(); }
  int32_t DPBLength() const { return dpb_length_; }
  bool DPBDirty() const { return dpb_dirty_; }
  // The path of the current settings.
  AnsiString GetDatabasePath() const;

  // ---- errors ----

  // Nothing for a result of 0 or less; else ProcessError with the connection's status
  // vector.
  void Check(ISC_STATUS result);
  // Builds the EIBCError of the status vector, keeps its SQLCODE, passes it through the
  // base error handling (DoError) when raiseError is set, and raises it; a silent abort
  // (EAbort) when the error hook cleared the fail flag. An error that says the attachment
  // is lost clears IsValid (until the next connect).
  [[noreturn]] void ProcessError(ISC_STATUS* statusVector, bool raiseError, void* component);
  ISC_STATUS* StatusVector() { return status_vector_; }
  int32_t GetLastSQLCode() const { return last_sql_code_; }
  void SetLastSQLCode(int32_t value) { last_sql_code_ = value; }

  // ---- database creation, removal, online dump ----

  // Not connected required. "CREATE DATABASE '<path>' " + the Params lines (without
  // "utf8_filename"), in the requested dialect; the connection is attached to it
  // afterwards.
  void CreateDatabase();
  // Connected required ("Cannot perform this operation on an closed connection"); the
  // connection ends disconnected also when the drop fails.
  void DropDatabase();
  // Not connected required. Attaches with a DPB that asks for an online dump into the
  // file (and the further files: names, or names each followed by a size), then detaches;
  // Params get their lines back.
  void OnlineDump(const AnsiString& fileName, bool overwrite, const std::vector<Variant>& additionalFiles);

  // ---- server information (IBCClassesServerInfo.cpp) ----

  // DBSQLDialect := the database's dialect; SQLDialect is lowered to it.
  void ReadDBSQLDialect();
  void ResetServerInfo();
  // The character-set step of the units built on this one; nothing while not connected.
  void GetDatabaseParameters();
  // The server reports a Firebird version (cached until the next reset). False while not
  // connected.
  bool IsFirebirdServer();
  bool IsFirebirdServerAtLeast(uint16_t major);
  int32_t GetServerMajorVersion();
  int32_t GetServerMinorVersion();
  AnsiString GetServerVersion() override;
  AnsiString GetServerVersionFull() override;
  // VerStr of the bound library (a library must be bound).
  AnsiString GetClientVersion() override;
  bool IsFirebird3Client() const;
  // Bytes per character of a character set id (name: the field's character set name).
  int32_t GetCharsetBytesPerChar(uint8_t charsetId, std::string_view name);
  // 262144 for a Firebird server above 2.x, 65536 otherwise.
  int32_t GetSizeLimit();
  // The bound library's fixed-point client version (0 without a library).
  Currency ClientVersionNumber() const;

  TGDSDatabaseInfo* DatabaseInfo() const { return database_info_.get(); }

  // ---- what commands, record sets and the character-set step read and write ----

  int32_t DBSQLDialect() const { return db_sql_dialect_; }
  int32_t SQLDialect() const { return sql_dialect_; }  // 1..3 (SetProp checks)
  bool UseUnicode() const { return use_unicode_; }
  const AnsiString& Charset() const { return charset_; }
  // The character set text of the DPB and of the character-set query: "UNICODE_FSS" in
  // Unicode mode unless Charset is UTF8, else Charset.
  AnsiString ConnectionCharset() const;
  uint16_t CharsetID() const { return charset_id_; }
  void SetCharsetID(uint16_t value) { charset_id_ = value; }
  uint16_t DBCharsetID() const { return db_charset_id_; }
  void SetDBCharsetID(uint16_t value) { db_charset_id_ = value; }
  uint16_t GetCharLength() const { return char_length_; }
  void SetCharLengthValue(uint16_t value) { char_length_ = value; }
  uint16_t DBCharLength() const { return db_char_length_; }
  void SetDBCharLength(uint16_t value) { db_char_length_ = value; }
  bool CharLengthAuto() const { return char_length_auto_; }
  // The prepared time-zone query of the character-set step (owned here).
  std::unique_ptr<TCRRecordSet>& TimeZoneQuery() { return time_zone_query_; }

 private:
  void OnClientLibraryRelease();
  void ParamsChanging(TObject* sender);
  void ParamsChanged(TObject* sender);
  void SetParamsText(const AnsiString& text);
  // The attach of Connect and OnlineDump: path bytes, utf8_filename, DPB, the call.
  ISC_STATUS AttachDatabase(const AnsiString& path);
  void AddUtf8FilenameLine();
  void DetachQuietly() noexcept;

  isc_db_handle database_handle_ = 0;
  uint64_t attach_serial_ = 0;
  TWipingVector<uint8_t> dpb_;  // holds the password: wiped as it grows and when it goes
  int32_t dpb_length_ = 0;
  ISC_STATUS status_vector_[ISC_STATUS_LENGTH] = {};
  int32_t last_sql_code_ = 0;
  TGDS* gds_ = nullptr;
  std::unique_ptr<TCRRecordSet> time_zone_query_;
  AnsiString database_;
  TIBCProtocol protocol_ = TIBCProtocol::TCP;
  TIPVersion ip_version_ = ivIPBoth;
  AnsiString port_ = "3050";
  AnsiString role_;
  int32_t db_sql_dialect_ = 3;
  int32_t sql_dialect_ = 3;
  bool database_read_only_ = false;
  bool database_read_only_known_ = false;
  bool is_firebird_server_known_ = false;
  bool is_firebird_server_value_ = false;
  bool flag1007_ = false;
  bool flag1029_ = false;
  bool flag1008_ = false;
  bool flag1023_ = false;
  bool trusted_auth_ = false;
  bool no_db_triggers_ = false;
  bool wire_compression_ = false;
  bool flag1047_ = false;
  std::unique_ptr<TGDSSSLOptions> gds_ssl_options_;
  AnsiString charset_;
  uint16_t charset_id_ = 0;
  uint16_t db_charset_id_ = 0;
  uint16_t char_length_ = 0;
  uint16_t db_char_length_ = 0;
  bool char_length_auto_ = true;
  bool use_unicode_ = false;
  AnsiString client_library_;
  std::unique_ptr<TStringList> params_;
  bool dpb_dirty_ = true;
  std::unique_ptr<TGDSDatabaseInfo> database_info_;
  int32_t server_major_version_ = 0;
  int32_t server_minor_version_ = -1;
  AnsiString server_version_;
  AnsiString server_version_full_;
  bool owns_handle_ = true;
  // A text that error messages show as "***" (the SSL passphrase during an attach).
  AnsiString masked_text_;
};

// Splits a parameter text into lines at ';', CR and LF outside single and double quotes
// (the quotes stay); the text is trimmed first and empty pieces are dropped.
void SplitParamsText(std::string_view text, TStringList& lines);

}  // namespace kestro

// The generic property ids, the option enumerations and the common failure messages of
// the data-access classes.
//
// Every option of a connection, transaction, command, record set, loader, alerter or pool
// parameter set is set and read through SetProp (id, value) and GetProp (id, out value).
// Each class handles the ids it knows and answers True, also where it stores nothing; a
// derived class handles its own ids first and passes the others to its base. An id that no
// class of the chain handles raises the internal error of RaiseInvalidProp. The generic
// ids are 1 to 101; a database driver numbers its own from 1001, the Python module its
// connection keys from 50002. Ids 6, 13, 18, 43 to 46, 48, 88, 99 and 100 are unused.
//
// Which class keeps which id (C connection, Cmd command, RS record set, T transaction,
// L loader, P pool connection parameters):
//    1-3   C       user name, password, server (text)
//    4     C       set: nothing kept; get: 0 (the error handler sets it around a disconnect)
//    5     C Cmd   auto-commit (Boolean)
//    7     Cmd     parameter check; 8, 9: the driver's command (statement type, rows affected)
//   10-12  RS      unidirectional, fetch rows, fetch all; 14, 15: long strings, strings in record
//   16     C       convert LF to CR LF when reading text; 17 RS index field names
//   19     C       keep server information; 20, 21 Cmd parse disabled, quote names (also L)
//   22, 23 C T     isolation level (C: set through SetIsolationLevel, read as 64-bit), read-only (T)
//   24, 25 C       database and port: accepted and not kept here (the driver keeps them)
//   26     C       maximum string size: 0 here; 27, 28 C Cmd enable BCD / FMTBCD
//   29-42  Cmd RS  options of commands and record sets; 34 C block flag; 35 C answers 0
//   47     C       option 47 (Boolean, True), copied by Assign
//   50-82  C       the HTTP (50-56), proxy (57-63), SSL (64-73) and SSH (74-82) option holders
//   83-98  ...     driver, record set, command and loader options
//  101     C       time kind (TTimeKind)
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Variant.h"

namespace kestro {

constexpr int32_t prUsername = 1;
constexpr int32_t prPassword = 2;
constexpr int32_t prServer = 3;
constexpr int32_t prOption4 = 4;
constexpr int32_t prAutoCommit = 5;
constexpr int32_t prParamCheck = 7;
constexpr int32_t prStatementType = 8;
constexpr int32_t prRowsAffected = 9;
constexpr int32_t prUniDirectional = 10;
constexpr int32_t prFetchRows = 11;
constexpr int32_t prFetchAll = 12;
constexpr int32_t prKeepLongStrings = 14;
constexpr int32_t prStringsInRecord = 15;
constexpr int32_t prConvertEOL = 16;
constexpr int32_t prIndexFieldNames = 17;
constexpr int32_t prKeepServerInfo = 19;
constexpr int32_t prParseDisabled = 20;
constexpr int32_t prQuoteNames = 21;
constexpr int32_t prIsolationLevel = 22;
constexpr int32_t prReadOnly = 23;
constexpr int32_t prDatabase = 24;
constexpr int32_t prPort = 25;
constexpr int32_t prMaxStringSize = 26;
constexpr int32_t prEnableBCD = 27;
constexpr int32_t prEnableFMTBCD = 28;
constexpr int32_t prOption29 = 29;
constexpr int32_t prOption30 = 30;
constexpr int32_t prOption31 = 31;
constexpr int32_t prOption32 = 32;
constexpr int32_t prFetchAllLocked = 33;
constexpr int32_t prBlockFlag34 = 34;
constexpr int32_t prOption35 = 35;
constexpr int32_t prOption36 = 36;
constexpr int32_t prRequestFieldOrigins = 37;
constexpr int32_t prAlwaysReportOrigins = 38;
constexpr int32_t prFieldOriginsLevel = 39;
constexpr int32_t prOption40 = 40;
constexpr int32_t prOption41 = 41;
constexpr int32_t prEncryptedFields = 42;
constexpr int32_t prOption47 = 47;
constexpr int32_t prOption49 = 49;
constexpr int32_t prHttpEnabled = 50;
constexpr int32_t prHttpUrl = 51;
constexpr int32_t prHttpUsername = 52;
constexpr int32_t prHttpPassword = 53;
constexpr int32_t prHttpToken = 54;
constexpr int32_t prHttpAuthenticationType = 55;
constexpr int32_t prHttpTrustServerCertificate = 56;
constexpr int32_t prProxyHostname = 57;
constexpr int32_t prProxyPort = 58;
constexpr int32_t prProxyUsername = 59;
constexpr int32_t prProxyPassword = 60;
constexpr int32_t prProxySocksVersion = 61;
constexpr int32_t prProxyResolveDNS = 62;
constexpr int32_t prProxyUseSystemSettings = 63;
constexpr int32_t prSSLEnabled = 64;
constexpr int32_t prSSLCA = 65;
constexpr int32_t prSSLCert = 66;
constexpr int32_t prSSLKey = 67;
constexpr int32_t prSSLCipher = 68;
constexpr int32_t prSSLIgnoreServerCertificateValidity = 69;
constexpr int32_t prSSLIgnoreServerCertificateConstraints = 70;
constexpr int32_t prSSLTrustServerCertificate = 71;
constexpr int32_t prSSLIgnoreServerCertificateInsecurity = 72;
constexpr int32_t prSSLKeyPassword = 73;
constexpr int32_t prSSHEnabled = 74;
constexpr int32_t prSSHHostname = 75;
constexpr int32_t prSSHPort = 76;
constexpr int32_t prSSHUsername = 77;
constexpr int32_t prSSHPassword = 78;
constexpr int32_t prSSHClientKey = 79;
constexpr int32_t prSSHServerKey = 80;
constexpr int32_t prSSHPath = 81;
constexpr int32_t prSSHClientKeyPassword = 82;
constexpr int32_t prIPVersion = 83;
constexpr int32_t prOption84 = 84;
constexpr int32_t prReadOnlyOutsideUpdatingTable = 85;
constexpr int32_t prKeyFields = 86;
constexpr int32_t prUpdatingTable = 87;
constexpr int32_t prPrefetchedFields = 89;
constexpr int32_t prReleaseFetchedRows = 90;
constexpr int32_t prRowsProcessed = 91;
constexpr int32_t prOption92 = 92;
constexpr int32_t prUseUnicode = 93;
constexpr int32_t prTrackChangedFields = 94;
constexpr int32_t prOption95 = 95;
constexpr int32_t prBatchIters = 96;
constexpr int32_t prBatchOffset = 97;
constexpr int32_t prOption98 = 98;
constexpr int32_t prTimeKind = 101;

// The isolation level of a transaction (property 22); which levels a database supports is
// the driver's business.
enum TCRIsolationLevel : uint8_t {
  ilReadCommitted,
  ilReadUnCommitted,
  ilRepeatableRead,
  ilIsolated,
  ilSnapshot,
  ilCustom,
};

// How date-time values of a connection are taken (property 101).
enum TTimeKind : uint8_t { tkLocal, tkUTC };

// Exception "Internal error in <where>.\r\nInvalid Prop: <prop>", where is the class and
// operation that failed ("TCRConnection.SetProp").
[[noreturn]] void RaiseInvalidProp(std::string_view where, int32_t prop);

// Exception "Invalid value <value> of property <prop>": a value outside the range of the
// property's enumeration.
[[noreturn]] void RaiseInvalidPropValue(int32_t prop, int64_t value);

// The property value as an ordinal of an enumeration with `count` values; any other ordinal
// raises the error above.
template <class E>
E EnumPropValue(int32_t prop, const Variant& value, int count) {
  const int64_t ordinal = value.AsInt64();
  if (ordinal < 0 || ordinal >= count) RaiseInvalidPropValue(prop, ordinal);
  return static_cast<E>(ordinal);
}

// Exception "Operation is not supported by the database".
[[noreturn]] void RaiseNotSupported();

// Exception "The <where> function must be overriden" / "The <where> procedure must be
// overriden": a driver operation that the base class does not supply.
[[noreturn]] void RaiseFunctionNotOverridden(std::string_view where);
[[noreturn]] void RaiseProcedureNotOverridden(std::string_view where);

}  // namespace kestro

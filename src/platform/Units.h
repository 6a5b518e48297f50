// Load-time initialisation of units.
//
// A unit that has start-up or shut-down work registers it with KESTRO_UNIT in the
// .cpp file of the code it initialises. InitializeUnits runs every registered
// initialisation once, in ascending order (ties in registration order);
// FinalizeUnits runs the finalisations in the reverse order. The Python module
// runs them at load and unload; test executables run them from their main().
#pragma once

#include <vector>

namespace kestro {

// The start-up order of the whole code base, top to bottom: each unit's KESTRO_UNIT names
// its own slot here, so this list is the one place that says what starts before what (and
// the reverse, what stops after what). A new unit takes a slot after everything it uses.
enum TUnitOrder : int {
  // core
  uoCRFunctions,       // general functions: the process-wide class test
  uoCLRClasses,        // the encodings and the code-page cache
  uoPythonModuleInfo,  // the Python module's process-wide format settings
  uoCRTimeStamp,       // the SQL timestamp custom variant types
  uoCRParser,          // lexer symbol, operator and keyword tables
  // typemap, crypto and dataaccess
  uoCRDataTypeMap,       // the database type registry, date and time formats
  uoCRRNG,               // random generators
  uoCREncryptionBlob,    // the blob decryption hook
  uoCREncryption,        // the field encryptor's generator
  uoCRAccess,            // pool-manager lock, default SQL info, filter keywords, ...
  uoCRConnectionPool,    // the pool managers' lock
  uoCRConnectionString,  // the connection-string keyword list
  uoMemData,             // the record store's busy and query-text hooks
  uoMemDataFilter,       // the filter keyword table
  // the secure library, after the encodings, random generators and lexer tables it uses
  uoScWebSocketClient,        // the WebSocket exception classes
  uoScRandom,                 // the secure random generator
  uoScUtils,                  // the secure library's exception classes
  uoScASN1,                   // the ASN.1 compile cache: the first of the key, certificate
                              // and TLS units
  uoScOIDNames,               // the OID name table, right after the compile cache's lock
  uoScSSLExtensions,          // the hello-extension counts
  uoScSecurityFramework,      // the keychain framework binding, after the hello-extension
                              // counts and before the TLS types and the key unit
  uoScSSLTypes,               // the TLS types unit's finite-field group numbers
  uoScThread,                 // the asynchronous event processor's lock
  uoScVantor,                 // the key and certificate unit: start directory, default CRL
                              // storage (after the random generator and the TLS types)
  uoScPipe,                   // the pipes' memory pool
  uoScLayers,                 // the TLS alert exception class
  uoScClientHandshakeLayer,   // the client side's handshake layer class
  uoScServerHandshakeLayer,   // the server side's handshake layer class
  uoScJson,                   // the JSON unit's date and time format settings
  uoScSignalRMessages,        // the SignalR messages unit: the shared ping message's lock
  uoScSignalRProtocol,        // the SignalR hub exception class
  uoScSecureConnection,       // the web connections' pool-manager lock and list
  uoScHttp,                   // the HTTP client: its exception class and the CRL download
  uoScVioHttp,                // the HTTP tunnel handed to the secure socket
  // the Python module's pool and cursor units
  uoPythonConnectionPool,
  uoPythonModule,
  // Firebird: type registrations, converter manager, keywords
  uoIBCAlerter,
  uoIBCArray,
  uoIBCCall,
  uoIBCClassesCommand,
  uoIBCClasses,
  uoIBCClassesConnectionCharset,
  uoIBCClassesRecordSet,
  uoIBCDataTypeMap,
  uoIBCLoader,
  uoIBCMetaData,
  uoIBCParser,
  // last: the default client library choice
  uoPythonFirebirdModule,
};

using TUnitProc = void (*)();

bool RegisterUnit(const char* name, int order, TUnitProc initialization, TUnitProc finalization);
void InitializeUnits();
void FinalizeUnits();
bool UnitsInitialized();
// The names of the units InitializeUnits has started, in the order they started.
std::vector<const char*> StartedUnits();

#define KESTRO_UNIT_CAT2(a, b) a##b
#define KESTRO_UNIT_CAT(a, b) KESTRO_UNIT_CAT2(a, b)
#define KESTRO_UNIT(name, order, init, fini)                                   \
  static const bool KESTRO_UNIT_CAT(kestro_unit_registered_, __LINE__) =       \
      ::kestro::RegisterUnit(name, order, init, fini)

}  // namespace kestro

// Load-time initialisation of units.
//
// A unit that has start-up or shut-down work registers it with KESTRO_UNIT in the
// .cpp file of the code it initialises. InitializeUnits runs every registered
// initialisation once, in ascending order (ties in registration order);
// FinalizeUnits runs the finalisations in the reverse order. The Python module
// runs them at load and unload; test executables run them from their main().
#pragma once

namespace kestro {

// Start-up slots, in the order the units initialise.
enum TUnitOrder : int {
  uoCoreFunctions = 200,   // general functions: the process-wide class test
  uoEncodings = 210,       // the encodings and the code-page cache
  uoFormatSettings = 220,  // the Python module's process-wide format settings
  uoSQLTimeStamp = 230,    // the SQL timestamp custom variant types
  uoLexer = 240,           // lexer symbol, operator and keyword tables
  uoTypeRegistry = 300,    // the database type registry, date and time formats
  uoRandom = 310,          // random generators
  uoFieldEncryption = 320, // the field encryptor's generator
  uoDataAccess = 330,      // pool-manager lock, default SQL info, filter keywords, ...
  uoMemData = 340,         // record store hooks and filter keyword table
  uoSecure = 350,          // the secure library's units (subsystems 7 to 10), after the
                           // encodings, random generators and lexer tables they use
  uoSecureASN1 = 355,      // the ASN.1 compile cache: the first of the key, certificate
                           // and TLS units, which start after the foundation
  uoSecureOIDNames = 356,  // the OID name table, right after the compile cache's lock
  uoSecureFramework = 360, // the keychain framework binding, after the hello-extension
                           // counts and before the TLS types and the key unit
  uoSecureTLSTypes = 365,  // the TLS types unit's finite-field group numbers
  uoSecureVantor = 366,    // the key and certificate unit: start directory, default CRL
                           // storage (after the random generator and the TLS types)
  uoSecureJson = 370,      // the JSON unit's date and time format settings
  uoSecureSignalR = 371,   // the SignalR messages unit: the shared ping message's lock
  uoSecureConnection = 372, // the web connections' pool-manager lock and list
  uoSecureHttp = 373,      // the HTTP client: its exception class and the CRL download
  uoSecureVioHttp = 374,   // the HTTP tunnel handed to the secure socket
  uoPython = 400,          // the Python module's pool and cursor units
  uoFirebird = 500,        // Firebird type registrations, converter manager, keywords
  uoFirebirdModule = 600,  // the default client library choice
};

using TUnitProc = void (*)();

bool RegisterUnit(const char* name, int order, TUnitProc initialization, TUnitProc finalization);
void InitializeUnits();
void FinalizeUnits();
bool UnitsInitialized();

#define KESTRO_UNIT_CAT2(a, b) a##b
#define KESTRO_UNIT_CAT(a, b) KESTRO_UNIT_CAT2(a, b)
#define KESTRO_UNIT(name, order, init, fini)                                   \
  static const bool KESTRO_UNIT_CAT(kestro_unit_registered_, __LINE__) =       \
      ::kestro::RegisterUnit(name, order, init, fini)

}  // namespace kestro

// The module's names, version and documentation texts, and its format settings.
//
// TPythonModuleInfo names a module through class functions (its meta class); the
// Firebird module's values are those of TPythonFirebirdModuleInfo. DocTexts is the
// table of documentation texts that every module function, type, method, member and
// exception takes its doc from. ModuleFormatSettings is made at load and installed as
// the process's default format settings.
#pragma once

#include <array>

#include "platform/Classes.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro {

struct TPythonModuleInfoMeta : TClass {
  using TClass::TClass;
  // Abstract in the base: empty texts (the module start-up refuses an empty name).
  virtual AnsiString GetModuleName() const;
  // The package the module is installed in ("" when it stands alone).
  virtual AnsiString GetPackageName() const;
  // The module's import name: the package, a dot and the module name. The types and
  // exception classes name it as their __module__, so pickle finds them again.
  AnsiString GetQualifiedModuleName() const;
  virtual AnsiString GetDatabaseName() const;
  // The database name without blanks, in lower case.
  virtual AnsiString GetDatabaseKey() const;
  // "python/" and the database key.
  virtual AnsiString GetProductPath() const;
  virtual AnsiString GetVersion() const;

  // "Lumora for " and the database name.
  AnsiString GetProductName() const;
  // "Kestro " and the product name.
  AnsiString GetFullProductName() const;
  // The project's web address and the product path.
  AnsiString GetHomePage() const;
  // The module's __doc__: full product name, ModuleDocText, version and home page.
  AnsiString GetModuleDoc() const;
};

class TPythonModuleInfo : public TObject {
  KESTRO_CLASS_META(TPythonModuleInfo, TObject, TPythonModuleInfoMeta)
};
using TPythonModuleInfoClass = const TPythonModuleInfoMeta*;

struct TPythonFirebirdModuleInfoMeta : TPythonModuleInfoMeta {
  using TPythonModuleInfoMeta::TPythonModuleInfoMeta;
  AnsiString GetModuleName() const override;    // "firebird"
  AnsiString GetPackageName() const override;   // "kestro"
  AnsiString GetDatabaseName() const override;  // "Firebird"
  AnsiString GetVersion() const override;       // "1.3.0"
};

class TPythonFirebirdModuleInfo : public TPythonModuleInfo {
  KESTRO_CLASS_META(TPythonFirebirdModuleInfo, TPythonModuleInfo, TPythonFirebirdModuleInfoMeta)
};

// The parameter styles, indexing the last two rows of DocTexts.
enum TPythonParamStyle : uint8_t { psNamed, psQMark };

constexpr int DocTextCount = 94;
// Row of the first parameter style name ("named"); psQMark is the next row.
constexpr int DocParamStyleRow = 92;
// Rows of the exception classes Warning .. NotSupportedError.
constexpr int DocWarningRow = 45;
constexpr int DocOperationalErrorRow = 50;

// The documentation texts, rows 0 to 93 (lines separated by CR LF).
extern const std::array<const char*, DocTextCount> DocTexts;

// The module's description and the doc of connect(). Assigned at load.
const AnsiString& ModuleDocText();
const AnsiString& ConnectDocText();

// The module's number and date format settings (a copy of the process defaults with
// '.', ' ', '-', "yyyy-mm-dd", ':' and "hh:mm:ss"), also installed as the process's
// default settings at load.
const TFormatSettings& ModuleFormatSettings();

}  // namespace kestro

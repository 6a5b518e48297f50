// The connection-string keys of the module's connections.
//
// TPythonConnectionStringBuilder adds the module's own keys to the data-access builder
// (dataaccess/CRConnectionString.h):
//
//   DisablePooling (disable_pooling)  50003  Boolean  False   low priority
//   PoolId (pool_id)                  50004  integer  0       low priority
//   Autocommit                        50002  Boolean  True
//   TimeKind                          101    Local|UTC  Local  (the data-access connection's)
//
// and drops an empty "DSN" pair that no key took. TPythonInterBaseConnectionStringBuilder
// links the Firebird keys (firebird/IBCConnectionString.h) behind them. Both work on a
// connection through its GetProp / SetProp.
//
// KeywordsToConnectionString turns the keyword arguments of connect() into pairs in the
// safe form: a value holding ';', '=', '"' or "/*" is written between double quotes with
// inner quotes doubled, so that it stays one value; a None value leaves its pair out.
#pragma once

#include "python/PythonUtils.h"

#include <cstdint>
#include <string_view>

#include "dataaccess/CRConnectionString.h"
#include "platform/Types.h"

namespace kestro {

// The module's property ids.
constexpr int32_t prPyAutocommit = 50002;
constexpr int32_t prPyDisablePooling = 50003;
constexpr int32_t prPyPoolId = 50004;

class TPythonConnectionStringBuilderClass : public TConnectionStringBuilderClass {
 public:
  using TConnectionStringBuilderClass::TConnectionStringBuilderClass;
  // An empty DSN, HOST, PORT, USER, PASSWORD or DATABASE pair (letter case ignored).
  bool SkipParam(std::string_view name, std::string_view value) const override;
  // The builder has the Autocommit key: True.
  virtual bool AutocommitSupported() const { return true; }
};

class TPythonConnectionStringBuilder : public TConnectionStringBuilder {
  KESTRO_CLASS_META(TPythonConnectionStringBuilder, TConnectionStringBuilder, TPythonConnectionStringBuilderClass)
 public:
  const TPythonConnectionStringBuilderClass* PythonBuilderClass() const {
    return static_cast<const TPythonConnectionStringBuilderClass*>(ClassType());
  }

 protected:
  void InitParams() override;
};

class TPythonInterBaseConnectionStringBuilder : public TPythonConnectionStringBuilder {
  KESTRO_CLASS_META(TPythonInterBaseConnectionStringBuilder, TPythonConnectionStringBuilder,
                    TPythonConnectionStringBuilderClass)
 protected:
  // The inherited step, then the Firebird keys linked.
  void Create(TGetConnectionStringParamMethod getPropValue, TSetConnectionStringParamMethod setPropValue) override;
};

// The enumeration of the TimeKind key ("tkLocal", "tkUTC"; written without "tk").
const TEnumTypeInfo& TimeKindTypeInfo();

// A value as connect() writes it into its connection text (see the file comment).
AnsiString SafeConnectionValue(std::string_view value);

// The keyword arguments as "key=value" pairs joined by ';', in the dict's order; a None
// value is left out; the value's text is str(value). False with the Python error set when
// a key or value has no text.
bool KeywordsToConnectionString(PyObject* kwargs, AnsiString& text);

}  // namespace kestro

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
// a key or value has no text, or ValueError naming the key when it holds a character that
// UTF-8 cannot encode (a lone surrogate) or a NUL. The text holds the password: the caller
// wipes it (platform/Secret.h); no other copy is left behind.
bool KeywordsToConnectionString(PyObject* kwargs, AnsiString& text);

// The positional connection text of connect(): the UTF-8 bytes of a str into text. False
// with TypeError for another object, or with ValueError naming the key (never showing any
// part of the text, nor carrying it) when a character cannot be encoded or a NUL stands in
// it. The caller wipes text.
bool ConnectionTextOf(TConnectionStringBuilder& builder, PyObject* object, AnsiString& text);

// The UTF-8 bytes of a str, encoded here so that no copy stays in the str object; a lone
// surrogate is written as '?' and badOffset is the 1-based byte offset of the first (0 for
// none). out is wiped first.
void StrToUtf8(PyObject* str, AnsiString& out, int32_t& badOffset);

// Where 1-based byte offset of a connection text stands, for an error that must show no
// part of the text: "the value of <Key>" (the key's own name when the builder knows it),
// "the name of the pair at position <n>", "the value of the pair at position <n>" for a
// pair that may be part of a secret, or "the connection string at position <n>".
AnsiString DescribeConnectionTextPlace(TConnectionStringBuilder& builder, std::string_view text, int32_t offset);

}  // namespace kestro

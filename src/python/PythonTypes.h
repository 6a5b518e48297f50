// The type objects of the module and the type-cast rules made from them.
//
// `dbtype` objects (STRING, BINARY, NUMBER, DATETIME, ROWID, SPECIFIC) each hold a dict
// from database type code to type name; `x in NUMBER` tests a code (int) or a type name
// (str, letter case kept). The `specific` type is the base of database-specific Python
// types; it makes no instances. NaN, Infinity and the negative infinity are one object
// each of their own types, made per module object.
//
// Type-cast rules ("fetch the columns of this type or name as that field type") are
// TCRMapRule entries made by AddTypeCastRule; the connection and the cursor keep them
// and parse `addtypecast` arguments with TPythonDbObject::DoAddTypeCast.
#pragma once

#include "python/PythonObjects.h"

#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace kestro {

class TCRMapRule;
class TCRMapRules;
class TDBTypeInfos;

// ---- dbtype --------------------------------------------------------------------------------

// The layout of a dbtype object (TPyDbTypesObject) is in PythonObjects.h.

// The object class named by the dbtype type; dbtype objects have no native object.
class TPyDbTypes : public TPythonObject {
  KESTRO_CLASS(TPyDbTypes, TPythonObject)
};

struct TPythonDbTypesTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  const TClass* ObjectClass() const override;  // TPyDbTypes
};

class TPythonDbTypesType : public TPythonSequenceType {
  KESTRO_CLASS_META(TPythonDbTypesType, TPythonSequenceType, TPythonDbTypesTypeMeta)
 public:
  // "<module>.dbtype": members name and values (read-only), length, items (code, name)
  // pairs in dict order, membership, str of the values.
  bool Ready() override;
};

// A new object of the dbtype type record `type` named `name`, holding each code with its
// name from the registry; a code the registry does not know raises
// "cannot find type info for <code>".
TPyRef NewDbTypesObject(PyTypeObject* type, const char* name, const std::vector<Word>& codes,
                        const TDBTypeInfos& infos);

// ---- specific ------------------------------------------------------------------------------

struct TPythonCustomSpecificTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  // The instance size of the type record: 408.
  virtual Py_ssize_t BasicSize() const;
  // "specific".
  virtual AnsiString TypeName() const;
  // The type name with a capital first letter: "Specific".
  AnsiString DisplayName() const;
};

class TPythonCustomSpecificType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonCustomSpecificType, TPythonObjectType, TPythonCustomSpecificTypeMeta)
 public:
  const TPythonCustomSpecificTypeMeta* SpecificTypeClass() const {
    return static_cast<const TPythonCustomSpecificTypeMeta*>(ClassType());
  }
  // "<module>.specific" with BasicSize and no tp_new: calling it makes no instance.
  bool Ready() override;

 protected:
  virtual void FillTypeRecord();
};

class TPythonSpecificType : public TPythonCustomSpecificType {
  KESTRO_CLASS_META(TPythonSpecificType, TPythonCustomSpecificType, TPythonCustomSpecificTypeMeta)
 protected:
  void FillTypeRecord() override;  // adds the doc
};

// ---- NaN, Infinity, -Infinity --------------------------------------------------------------

struct TPythonSpecialNumberTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  // ptNaN, ptInfinity or ptNegInfinity; the type's name after the module's dot is its
  // display name.
  virtual TPythonType PythonType() const;
};

class TPythonSpecialNumberType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonSpecialNumberType, TPythonObjectType, TPythonSpecialNumberTypeMeta)
 public:
  const TPythonSpecialNumberTypeMeta* SpecialTypeClass() const {
    return static_cast<const TPythonSpecialNumberTypeMeta*>(ClassType());
  }
  // Bare objects (header only) made by calling the type without arguments.
  bool Ready() override;

 protected:
  virtual void FillTypeRecord();
};

struct TPythonNaNTypeMeta : TPythonSpecialNumberTypeMeta {
  using TPythonSpecialNumberTypeMeta::TPythonSpecialNumberTypeMeta;
  TPythonType PythonType() const override { return ptNaN; }
};

// NaN compares equal to NaN and to nothing else; every ordering gives False.
class TPythonNaNType : public TPythonSpecialNumberType {
  KESTRO_CLASS_META(TPythonNaNType, TPythonSpecialNumberType, TPythonNaNTypeMeta)
 protected:
  void FillTypeRecord() override;
};

struct TPythonInfinityTypeMeta : TPythonSpecialNumberTypeMeta {
  using TPythonSpecialNumberTypeMeta::TPythonSpecialNumberTypeMeta;
  TPythonType PythonType() const override { return ptInfinity; }
};

// -Infinity gives the module's negative infinity object.
class TPythonInfinityType : public TPythonSpecialNumberType {
  KESTRO_CLASS_META(TPythonInfinityType, TPythonSpecialNumberType, TPythonInfinityTypeMeta)
 public:
  TPythonInfinityType();
  ~TPythonInfinityType() override;

  PyNumberMethods* NumberMethods;  // owned; only nb_negative is set

 protected:
  void FillTypeRecord() override;
};

struct TPythonNegInfinityTypeMeta : TPythonSpecialNumberTypeMeta {
  using TPythonSpecialNumberTypeMeta::TPythonSpecialNumberTypeMeta;
  TPythonType PythonType() const override { return ptNegInfinity; }
};

class TPythonNegInfinityType : public TPythonSpecialNumberType {
  KESTRO_CLASS_META(TPythonNegInfinityType, TPythonSpecialNumberType, TPythonNegInfinityTypeMeta)
 protected:
  void FillTypeRecord() override;
};

// ---- Type-cast rules -----------------------------------------------------------------------

// Appends the rule of one addtypecast entry: by column name (a non-empty name, database
// type 0) or by database type code (an empty name); any length and scale of the column,
// fetched as dataType with the given length (-1: derived), scale -1, conversion errors
// ignored, no format. The rule collection's own refusal (EInvalidDBTypeMapping) passes
// on.
TCRMapRule* AddTypeCastRule(TCRMapRules& rules, std::string_view columnName, Word typeCode, Word dataType,
                            int32_t length);

// Raises the named module exception class with the message through the current module
// object's error handler (a RuntimeError when no module object is alive).
void RaiseModuleError(std::string_view className, std::string_view message);

}  // namespace kestro

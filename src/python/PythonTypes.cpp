/*
 * Fills the type records for the dbtype, specific, NaN and infinity types and supplies the slot
 * functions the interpreter calls on their objects. Each Ready completes its record and then hands
 * it to the inherited Ready, because tables and slots have to be in place before the interpreter
 * readies the type. The dbtype slots all work on the values dict, which DbTypesNew creates and
 * NewDbTypesObject fills from the type registry. The special number types share one fill step and
 * add their doc and operators on top of it. Type-cast rules are passed on to the rule collection
 * in the last function.
 */
#include "python/PythonTypes.h"

#include <cstddef>
#include <utility>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"
#include "python/PythonModuleInfo.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The record owns its doc as a new[] copy, so the old copy is freed before the new one goes in.
// Call it after FillHeader, which sets the doc first; a doc of nullptr is fine to delete.
void SetDoc(PyTypeObject* type, const char* doc) {
  delete[] const_cast<char*>(type->tp_doc);
  type->tp_doc = StrCopy(doc);
}

// ---- dbtype slots --------------------------------------------------------------------------

TPyDbTypesObject* AsDbTypes(PyObject* self) { return reinterpret_cast<TPyDbTypesObject*>(self); }

// PyType_GenericAlloc zero-fills the object, so Name starts as nullptr and stays so until
// NewDbTypesObject sets it.
PyObject* DbTypesNew(PyTypeObject* type, PyObject*, PyObject*) {
  TPyRef self(PyType_GenericAlloc(type, 0));
  if (!self) return nullptr;
  // The values dict exists from the start, so that every slot can rely on it.
  AsDbTypes(self.Get())->Values = PyDict_New();
  // Leaving here drops the only reference, so DbTypesDealloc runs on an object that has neither
  // name nor dict.
  if (AsDbTypes(self.Get())->Values == nullptr) return nullptr;
  return self.Release();
}

void DbTypesDealloc(PyObject* self) {
  TPyDbTypesObject* object = AsDbTypes(self);
  delete[] std::exchange(object->Name, nullptr);
  PyClearRef(object->Values);
  // The free function comes from the object's own type, not from a fixed one, since the type flags
  // allow Python subclasses.
  Py_TYPE(self)->tp_free(self);
}

Py_ssize_t DbTypesLength(PyObject* self) { return PyDict_Size(AsDbTypes(self)->Values); }

// Returns a new (code, name) tuple. A dict has no access by position, so each call walks from the
// first entry: index 2 takes three PyDict_Next steps. Negative subscripts arrive with the length
// already added by the interpreter, so with 3 entries x[-1] comes in as 2.
PyObject* DbTypesItem(PyObject* self, Py_ssize_t index) {
  PyObject* values = AsDbTypes(self)->Values;
  if (index >= 0 && index < PyDict_Size(values)) {
    Py_ssize_t position = 0;
    PyObject* key;
    PyObject* value;
    for (Py_ssize_t i = 0; PyDict_Next(values, &position, &key, &value); ++i) {
      if (i == index) return PyTuple_Pack(2, key, value);
    }
  }
  // Also the end of an iteration over the object.
  PyErr_SetString(PyExc_IndexError, "dbtype index out of range");
  return nullptr;
}

// An int is looked up as a key, while a str is searched among the values, because the dict maps
// codes to names. Results follow the sq_contains contract: 1 found, 0 not found, -1 with an
// exception set. A bool is classified as ptBool, not ptLong, and so ends in the default branch.
int DbTypesContains(PyObject* self, PyObject* item) {
  PyObject* values = AsDbTypes(self)->Values;
  switch (GetPythonType(item)) {
    case ptLong:
      return PyDict_Contains(values, item);
    case ptUnicode: {
      // Type names compare with their letter case.
      Py_ssize_t position = 0;
      PyObject* key;
      PyObject* value;
      while (PyDict_Next(values, &position, &key, &value)) {
        if (PyUnicode_Check(value) && PyUnicode_Compare(value, item) == 0) return 1;
      }
      return 0;
    }
    default:
      RaiseModuleError("NotSupportedError", "incorrect argument type");
      return -1;
  }
}

PyObject* DbTypesStr(PyObject* self) { return PyObject_Str(AsDbTypes(self)->Values); }

// A family equals each of its type codes, so that a description's type_code compares
// equal to STRING, NUMBER, ... as the DB API asks; anything else is compared by identity.
PyObject* DbTypesCompare(PyObject* self, PyObject* other, int op) {
  // NotImplemented lets the interpreter try the other operand; when that declines too, == and !=
  // fall back to identity and an ordering raises TypeError.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  int equal;
  if (GetPythonType(other) == ptLong) {
    equal = PyDict_Contains(AsDbTypes(self)->Values, other);
    if (equal < 0) return nullptr;
  } else if (Py_TYPE(other) == Py_TYPE(self)) {
    equal = self == other;
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  // For a code in the family equal is 1, so == gives True and != gives False.
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// ---- Special number slots ------------------------------------------------------------------

void SpecialNumberDealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

// Only the module's own NaN object's type counts as ptNaN; a Python float nan is ptFloat and
// compares unequal. Orderings answer False instead of raising TypeError.
PyObject* NaNCompare(PyObject*, PyObject* other, int op) {
  bool nan = GetPythonType(other) == ptNaN;
  switch (op) {
    case Py_EQ: return PyBool_FromLong(nan);
    case Py_NE: return PyBool_FromLong(!nan);
    default: Py_RETURN_FALSE;
  }
}

PyObject* InfinityNegative(PyObject*) {
  // The lookup gives a borrowed pointer, or nullptr when there is no such object; the reference
  // added below belongs to the caller, as a number slot requires.
  PyObject* negative = ModuleObjectOf(moNegInfinity);
  if (negative == nullptr) {
    PyErr_SetString(PyExc_TypeError, "bad operand type for unary -");
    return nullptr;
  }
  return PyIncRef(negative);
}

}  // namespace

// The nullptr stands for "no handler of its own". Slot functions still return their own error
// value afterwards, as DbTypesContains does with -1.
void RaiseModuleError(std::string_view className, std::string_view message) {
  RaiseNamedError(nullptr, className, message);
}

// ---- dbtype --------------------------------------------------------------------------------

const TClass* TPythonDbTypesTypeMeta::ObjectClass() const { return TPyDbTypes::StaticClass(); }

// Members are added before SetTables, since adding an entry can move the table and leave a stale
// pointer in the record. The sequence slots are set before the inherited Ready, which is when the
// interpreter derives methods such as __len__ from them.
bool TPythonDbTypesType::Ready() {
  AddMember("name", T_STRING, offsetof(TPyDbTypesObject, Name), READONLY, nullptr);
  AddMember("values", T_OBJECT, offsetof(TPyDbTypesObject, Values), READONLY, nullptr);
  SequenceMethods.sq_length = DbTypesLength;
  SequenceMethods.sq_item = DbTypesItem;
  SequenceMethods.sq_contains = DbTypesContains;
  FillHeader(QualifiedName("dbtype").c_str(), sizeof(TPyDbTypesObject), DocTexts[73]);
  PyTypeObject* t = TypeObject;
  t->tp_as_sequence = &SequenceMethods;
  SetTables();
  t->tp_new = DbTypesNew;
  t->tp_dealloc = DbTypesDealloc;
  t->tp_str = DbTypesStr;
  t->tp_richcompare = DbTypesCompare;
  // With a comparison of its own a type would lose its hash; the object's identity stays it.
  t->tp_hash = PyBaseObject_Type.tp_hash;
  return TPythonSequenceType::Ready();
}

// Creates the object by calling the type, so DbTypesNew supplies the empty dict. Failures leave as
// C++ exceptions, with any Python exception cleared first so that none stays pending. The
// half-built object is released on each such exit. A code listed twice ends up as one entry.
TPyRef NewDbTypesObject(PyTypeObject* type, const char* name, const std::vector<Word>& codes,
                        const TDBTypeInfos& infos) {
  TPyRef object(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type)));
  if (!object) {
    PyErr_Clear();
    throw Exception(Format("cannot create the %s type object", {name}));
  }
  PyObject* values = AsDbTypes(object.Get())->Values;
  for (Word code : codes) {
    const TDBTypeInfo* info = infos.FindTypeInfo(code);
    if (info == nullptr) throw Exception(Format("cannot find type info for %d", {int(code)}));
    TPyRef key(PyLong_FromLong(code));
    TPyRef text(PyUnicode_FromStringAndSize(info->Name.data(), static_cast<Py_ssize_t>(info->Name.size())));
    if (!key || !text || PyDict_SetItem(values, key.Get(), text.Get()) < 0) {
      PyErr_Clear();
      throw Exception(Format("cannot create the %s type object", {name}));
    }
  }
  // Set last, as a private copy that DbTypesDealloc frees.
  AsDbTypes(object.Get())->Name = StrCopy(name);
  return object;
}

// ---- specific ------------------------------------------------------------------------------

Py_ssize_t TPythonCustomSpecificTypeMeta::BasicSize() const { return 408; }
AnsiString TPythonCustomSpecificTypeMeta::TypeName() const { return "specific"; }

// Raises only the first letter and leaves the rest as it is; the empty test guards the access to
// name[0].
AnsiString TPythonCustomSpecificTypeMeta::DisplayName() const {
  AnsiString name = TypeName();
  if (!name.empty()) name[0] = AsciiUpper(name[0]);
  return name;
}

// FillTypeRecord is virtual, so a descendant extends the record there and this sequence stays the
// same for it.
bool TPythonCustomSpecificType::Ready() {
  FillTypeRecord();
  return TPythonObjectType::Ready();
}

void TPythonCustomSpecificType::FillTypeRecord() {
  const TPythonCustomSpecificTypeMeta* cls = SpecificTypeClass();
  FillHeader(QualifiedName(cls->TypeName()).c_str(), cls->BasicSize(), nullptr);
  // No tp_new: the type makes no instances of its own.
}

void TPythonSpecificType::FillTypeRecord() {
  TPythonCustomSpecificType::FillTypeRecord();
  // The inherited fill step left the doc as nullptr, so this is the first text the record gets.
  SetDoc(TypeObject, DocTexts[74]);
}

// ---- Special numbers -----------------------------------------------------------------------

TPythonType TPythonSpecialNumberTypeMeta::PythonType() const { return ptUnknown; }

bool TPythonSpecialNumberType::Ready() {
  FillTypeRecord();
  return TPythonObjectType::Ready();
}

// The type name comes from the display name table: ptNegInfinity gives "-Infinity" after the last
// dot. Objects are a bare header, so there is no state to set up or release beyond the memory
// itself.
void TPythonSpecialNumberType::FillTypeRecord() {
  FillHeader(QualifiedName(TypeDisplayName(SpecialTypeClass()->PythonType())).c_str(), sizeof(PyObject),
             nullptr);
  TypeObject->tp_new = GenericNew;
  TypeObject->tp_dealloc = SpecialNumberDealloc;
}

void TPythonNaNType::FillTypeRecord() {
  TPythonSpecialNumberType::FillTypeRecord();
  SetDoc(TypeObject, DocTexts[75]);
  TypeObject->tp_richcompare = NaNCompare;
}

// The table is allocated separately from the type class so that it can outlive it.
TPythonInfinityType::TPythonInfinityType() : NumberMethods(new PyNumberMethods{}) {}

TPythonInfinityType::~TPythonInfinityType() {
  // A readied record keeps pointing at the table while the interpreter runs.
  if ((TypeObject->tp_flags & Py_TPFLAGS_READY) != 0 && Py_IsInitialized()) return;
  // Reached when the record was never readied or the interpreter is no longer running. TypeObject
  // is still valid in this destructor because the base destructor runs after it.
  delete NumberMethods;
}

void TPythonInfinityType::FillTypeRecord() {
  TPythonSpecialNumberType::FillTypeRecord();
  SetDoc(TypeObject, DocTexts[76]);
  NumberMethods->nb_negative = InfinityNegative;
  TypeObject->tp_as_number = NumberMethods;
}

// Adds no comparison or number slots, so the object compares by identity.
void TPythonNegInfinityType::FillTypeRecord() {
  TPythonSpecialNumberType::FillTypeRecord();
  SetDoc(TypeObject, DocTexts[77]);
}

// ---- Type-cast rules -----------------------------------------------------------------------

TCRMapRule* AddTypeCastRule(TCRMapRules& rules, std::string_view columnName, Word typeCode, Word dataType,
                            int32_t length) {
  // A column name takes precedence over the code: "price" with code 7 is stored with code 0, while
  // an empty name with code 7 keeps the 7.
  return rules.AddRule(columnName, columnName.empty() ? typeCode : Word(0), -1, -1, -1, -1, dataType, length, -1,
                       true, "");
}

}  // namespace kestro

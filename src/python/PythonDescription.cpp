/*
 * Describes a cursor's columns and output values to Python and implements the type of those
 * descriptions. The cursor gets an empty object by calling the module's registered type, which
 * runs InitDescription and leaves the optional slots None; SetDescription then overwrites the
 * slots that apply to the data type. Python reads the same fields by two routes: attributes
 * through the member table filled in Ready, and length, indexing and slicing through the sequence
 * and mapping slots. An object owns its name buffer and one reference per slot until
 * DeallocDescription gives them up.
 */
#include "python/PythonDescription.h"

#include <utility>

#include "dataaccess/CRAccessRecordSet.h"
#include "platform/Exceptions.h"
#include "python/PythonCursorInternal.h"
#include "python/PythonModuleState.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// Row of the type's own text in DocTexts. The attribute texts follow in item order: name is row 65
// + 1 = 66 and null_ok is row 65 + 7 = 72, so the table and the offsets in Ready must change
// together.
constexpr int DocDescriptionType = 65;

TPyDescriptionObject* AsDescription(PyObject* self) { return reinterpret_cast<TPyDescriptionObject*>(self); }

// A description of a column or an output value: name (UTF-8) and database type code; the
// length is the display size of a text or byte type and the precision of a decimal one.
void SetDescription(TPyDescriptionObject* d, const AnsiString& name, int typeCode, Word dataType, int32_t length,
                    int32_t scale, int32_t size, bool nullOk) {
  // The copy is made before the exchange, so if StrCopy throws, the former name stays in place.
  // The buffer is released with delete[] here, in InitDescription and in DeallocDescription.
  delete[] std::exchange(d->Name, StrCopy(name.c_str()));
  d->TypeCode = typeCode;
  // Length is a display size for these types only; others keep the None that InitDescription
  // stored. A dtString of length 20 gets display_size 20 and leaves precision and scale None.
  switch (dataType) {
    case dtString: case dtExtString: case dtWideString: case dtExtWideString: case dtFixedChar:
    case dtFixedWideChar: case dtBytes: case dtExtBytes: case dtGuid:
      Py_XSETREF(d->DisplaySize, PyLong_FromLong(length));
      break;
    default:
      break;
  }
  // For decimals the same argument carries the precision: length 10 with scale 2 gives precision
  // 10 and scale 2, and display_size stays None.
  if (dataType == dtBCD || dataType == dtFMTBCD) {
    Py_XSETREF(d->Precision, PyLong_FromLong(length));
    Py_XSETREF(d->Scale, PyLong_FromLong(scale));
  }
  Py_XSETREF(d->InternalSize, PyLong_FromLong(size));
  Py_XSETREF(d->NullOk, PyBool_FromLong(nullOk));
}

// Runs as tp_init whenever the type is called, also from NewDescriptionObject. The previous name
// and slot values are released as they are replaced, so a repeated call does not leak them.
int InitDescription(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (PyArgCount(args, kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "description() takes no arguments");
    return -1;
  }
  TPyDescriptionObject* d = AsDescription(self);
  delete[] std::exchange(d->Name, nullptr);
  d->TypeCode = 0;
  Py_XSETREF(d->DisplaySize, PyIncRef(Py_None));
  Py_XSETREF(d->InternalSize, PyIncRef(Py_None));
  Py_XSETREF(d->Precision, PyIncRef(Py_None));
  Py_XSETREF(d->Scale, PyIncRef(Py_None));
  Py_XSETREF(d->NullOk, PyIncRef(Py_None));
  return 0;
}

// The name and the slots go first, because tp_free releases the memory that holds them.
void DeallocDescription(PyObject* self) {
  TPyDescriptionObject* d = AsDescription(self);
  delete[] std::exchange(d->Name, nullptr);
  PyClearRef(d->DisplaySize);
  PyClearRef(d->InternalSize);
  PyClearRef(d->Precision);
  PyClearRef(d->Scale);
  PyClearRef(d->NullOk);
  Py_TYPE(self)->tp_free(self);
}

// A slot that is NULL reads the same as None, as it does in DescriptionItem.
AnsiString NumberOrNone(PyObject* value) {
  if (value == nullptr || value == Py_None) return "None";
  return std::to_string(PyLong_AsLong(value));
}

PyObject* ReprDescription(PyObject* self) {
  TPyDescriptionObject* d = AsDescription(self);
  AnsiString typeName;
  const TDBTypeInfos* infos = CurrentModuleClass()->GetTypeInfos();
  // The range test comes before the cast to Word, which would otherwise wrap: 65541 would be
  // looked up as type 5. A code outside the range, or one without type info, is printed as the
  // bare number.
  if (infos != nullptr && d->TypeCode >= 0 && d->TypeCode <= 0xFFFF) {
    if (const TDBTypeInfo* info = infos->FindTypeInfo(static_cast<Word>(d->TypeCode))) typeName = " (" + info->Name + ")";
  }
  // Unlike the other sizes, an internal size of None is printed as 0.
  const long internal = d->InternalSize != nullptr && d->InternalSize != Py_None ? PyLong_AsLong(d->InternalSize) : 0;
  const bool nullOk = d->NullOk != nullptr && PyObject_IsTrue(d->NullOk) == 1;
  // The strings behind the c_str() calls are temporaries; they live until the end of this full
  // expression, so they must stay inside the call.
  return PyUnicode_FromFormat(
      "<description object at %p; name=\"%s\", type_code=%d%s, display_size=%s, internal_size=%ld, precision=%s, "
      "scale=%s, null_ok=%s>",
      self, d->Name != nullptr ? d->Name : "", d->TypeCode, typeName.c_str(), NumberOrNone(d->DisplaySize).c_str(),
      internal, NumberOrNone(d->Precision).c_str(), NumberOrNone(d->Scale).c_str(), nullOk ? "True" : "False");
}

Py_ssize_t DescriptionLength(PyObject*) { return 7; }

// Returns a new reference in each successful case. Negative indexes are not adjusted here: the
// callers have already done so, and one still below zero ends in the IndexError.
PyObject* DescriptionItem(PyObject* self, Py_ssize_t index) {
  TPyDescriptionObject* d = AsDescription(self);
  switch (index) {
    case 0: return PyUnicode_FromString(d->Name != nullptr ? d->Name : "");
    case 1: return PyLong_FromLong(d->TypeCode);
    case 2: return PyIncRef(d->DisplaySize != nullptr ? d->DisplaySize : Py_None);
    case 3: return PyIncRef(d->InternalSize != nullptr ? d->InternalSize : Py_None);
    case 4: return PyIncRef(d->Precision != nullptr ? d->Precision : Py_None);
    case 5: return PyIncRef(d->Scale != nullptr ? d->Scale : Py_None);
    case 6: return PyIncRef(d->NullOk != nullptr ? d->NullOk : Py_None);
    default:
      // Iteration through the sequence protocol stops on an IndexError, so another exception class
      // here would break loops over a description.
      PyErr_SetString(PyExc_IndexError, "index out of range");
      return nullptr;
  }
}

// d[i] counts a negative i from the end, as a tuple does; d[i:j] and the other slices
// give a tuple of the seven items' slice.
PyObject* DescriptionSubscript(PyObject* self, PyObject* key) {
  if (PyIndex_Check(key)) {
    Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    // -1 is also a valid index, so only a pending Python error marks a failed conversion. An
    // integer too large for Py_ssize_t fails here with IndexError.
    if (index == -1 && PyErr_Occurred()) return nullptr;
    // d[-1] becomes 6, the null_ok item; d[-8] becomes -1 and is rejected by DescriptionItem.
    if (index < 0) index += DescriptionLength(self);
    return DescriptionItem(self, index);
  }
  if (!PySlice_Check(key)) {
    PyErr_Format(PyExc_TypeError, "description indices must be integers or slices, not %.200s",
                 Py_TYPE(key)->tp_name);
    return nullptr;
  }
  const Py_ssize_t n = DescriptionLength(self);
  // A real tuple does the slicing, so steps and out-of-range bounds follow tuple rules: d[1:3]
  // gives type_code and display_size. The guard releases a partly filled tuple when an item fails.
  TPyRef items(PyTuple_New(n));
  if (!items) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = DescriptionItem(self, i);
    if (item == nullptr) return nullptr;
    PyTuple_SET_ITEM(items.Get(), i, item);
  }
  return PyObject_GetItem(items.Get(), key);
}

}  // namespace

void TPythonCursor::BuildDescription() {
  CacheFields();
  TPyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(visible_fields_.size())));
  if (!tuple) throw EPythonError();
  for (size_t i = 0; i < visible_fields_.size(); ++i) {
    PyObject* d = NewDescriptionObject();
    // The tuple takes over the reference before the object is filled, so a throw from
    // FillDescription releases it along with the tuple.
    PyTuple_SET_ITEM(tuple.Get(), static_cast<Py_ssize_t>(i), d);
    FillDescription(*visible_fields_[i], d);
    ++DescCount;
  }
  // Description is replaced only after each column has been filled; a throw in the loop leaves the
  // former value.
  Description = std::move(tuple);
}

// Returns a new reference and never nullptr: failure is thrown. EPythonError is used when a Python
// error is already set, so that error reaches the caller unchanged; a missing type with no error
// pending gets a plain Exception.
PyObject* NewDescriptionObject() {
  PyTypeObject* type = ModuleTypeRecordOf(mtDescription);
  PyObject* d = type != nullptr ? PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type)) : nullptr;
  if (d != nullptr) return d;
  if (!PyErr_Occurred()) throw Exception("the description type is not available");
  throw EPythonError();
}

void TPythonCursor::FillDescription(TCRFieldDesc& field, PyObject* description) {
  // DBType becomes the type_code Python sees, while DataType() decides which slots are filled. A
  // required field gives null_ok False.
  SetDescription(AsDescription(description), Codec->ToUtf8(field.Name), field.DBType, field.DataType(), field.Length,
                 field.Scale, field.Size, !field.Required);
}

void TPythonCursor::FillOutputDescription(TParamDesc& param, const AnsiString& name, Word typeCode,
                                          PyObject* description) {
  // The type code comes from the caller, but the slots follow the parameter's own data type.
  // Decimals pass their precision as the length, other types their size; null_ok is True for each
  // output value.
  const Word dataType = param.GetDataType();
  SetDescription(AsDescription(description), name, typeCode, dataType,
                 dataType == dtBCD || dataType == dtFMTBCD ? param.GetPrecision() : param.GetSize(), param.GetScale(),
                 param.GetSize(), true);
}

const TClass* TPythonDescriptionTypeMeta::ObjectClass() const { return TPythonDescription::StaticClass(); }

bool TPythonDescriptionType::Ready() {
  AddMember("name", T_STRING, offsetof(TPyDescriptionObject, Name), READONLY, DocTexts[DocDescriptionType + 1]);
  AddMember("type_code", T_INT, offsetof(TPyDescriptionObject, TypeCode), READONLY, DocTexts[DocDescriptionType + 2]);
  // T_OBJECT reads a NULL slot as None, which matches what DescriptionItem returns for it.
  AddMember("display_size", T_OBJECT, offsetof(TPyDescriptionObject, DisplaySize), READONLY,
            DocTexts[DocDescriptionType + 3]);
  AddMember("internal_size", T_OBJECT, offsetof(TPyDescriptionObject, InternalSize), READONLY,
            DocTexts[DocDescriptionType + 4]);
  AddMember("precision", T_OBJECT, offsetof(TPyDescriptionObject, Precision), READONLY,
            DocTexts[DocDescriptionType + 5]);
  AddMember("scale", T_OBJECT, offsetof(TPyDescriptionObject, Scale), READONLY, DocTexts[DocDescriptionType + 6]);
  AddMember("null_ok", T_OBJECT, offsetof(TPyDescriptionObject, NullOk), READONLY, DocTexts[DocDescriptionType + 7]);
  FillHeader(QualifiedName("description").c_str(), sizeof(TPyDescriptionObject), DocTexts[DocDescriptionType]);
  SetTables();
  // PySequence_GetItem uses sq_length to adjust a negative index before it calls sq_item. The d[i]
  // syntax prefers mp_subscript, so DescriptionSubscript has to make that adjustment itself.
  SequenceMethods.sq_length = DescriptionLength;
  SequenceMethods.sq_item = DescriptionItem;
  PyTypeObject* t = TypeObject;
  // The type keeps pointers to these tables, not copies, so they must live as long as the type is
  // in use.
  t->tp_as_sequence = &SequenceMethods;
  MappingMethods.mp_length = DescriptionLength;
  MappingMethods.mp_subscript = DescriptionSubscript;
  t->tp_as_mapping = &MappingMethods;
  t->tp_new = GenericNew;
  t->tp_init = InitDescription;
  t->tp_dealloc = DeallocDescription;
  t->tp_repr = ReprDescription;
  // The base Ready comes last, after the slots and members are in place.
  return TPythonObjectType::Ready();
}

}  // namespace kestro

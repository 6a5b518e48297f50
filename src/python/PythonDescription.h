// The module's `description` type: one column of a cursor's description, a read-only
// sequence of seven items (name, type_code, display_size, internal_size, precision,
// scale, null_ok) with the same names as attributes. The cursor fills the objects it
// makes (TPythonCursor::BuildDescription); Python code can only make empty ones.
#pragma once

#include "python/PythonObjects.h"

namespace kestro {

// The layout of a description object (no native object).
struct TPyDescriptionObject {
  PyObject_HEAD
  char* Name;
  int TypeCode;
  PyObject* DisplaySize;
  PyObject* InternalSize;
  PyObject* Precision;
  PyObject* Scale;
  PyObject* NullOk;
};

class TPythonDescription : public TPythonObject {
  KESTRO_CLASS(TPythonDescription, TPythonObject)
};

struct TPythonDescriptionTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonDescription
};

class TPythonDescriptionType : public TPythonMappingType {
  KESTRO_CLASS_META(TPythonDescriptionType, TPythonMappingType, TPythonDescriptionTypeMeta)
 public:
  bool Ready() override;
};

}  // namespace kestro

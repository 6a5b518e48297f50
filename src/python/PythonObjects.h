// The Python object model: type classes that build the module's Python types at run
// time, object classes that hold the native state behind each Python object, and the
// sequence wrapper the cursor uses to read and build tuples, lists and dicts.
//
// A type class (TPythonObjectType and descendants) owns one PyTypeObject record for
// the life of the process. Its method, member and getset tables grow while entries are
// added and always end with one all-zero entry; they are set into the type record only
// inside Ready, after the last entry has been added. Every name and doc handed to the
// interpreter is a private copy owned by the type class.
//
// A Python object of a type with a native object holds that object in the second word
// after the object header (NativeObjectOffset); the native object's PyObj points back.
// The Python object owns the native object: both are made by CreateObject and die in
// the type's tp_dealloc.
#pragma once

#include "python/PythonUtils.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <structmember.h>

#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TPythonModuleType;
class TPythonObject;
class TPythonErrorHandler;

// The flags of every type built here: the default flags (the version tag, which 3.11's
// Py_TPFLAGS_DEFAULT no longer spells out) with Py_TPFLAGS_BASETYPE.
constexpr unsigned long PythonTypeFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VERSION_TAG | Py_TPFLAGS_BASETYPE;
static_assert(PythonTypeFlags == 0x40400);

// The layout of a Python object with a native object: one word of the type's own,
// then the native object. Types with a different first word keep the native object at
// the same offset.
struct TPyNativeObject {
  PyObject_HEAD
  void* Data;
  TPythonObject* Native;
};
constexpr Py_ssize_t NativeObjectOffset = offsetof(TPyNativeObject, Native);

// The native object behind a Python object of a type with one.
inline TPythonObject* NativeObjectOf(PyObject* object) {
  return reinterpret_cast<TPyNativeObject*>(object)->Native;
}

// The layout of a dbtype object (PythonTypes.h), read by the type casts of every
// database object: the name (a private copy, nullptr when none) and the
// values dict (never nullptr once the object is allocated).
struct TPyDbTypesObject {
  PyObject_HEAD
  char* Name;
  PyObject* Values;
};
static_assert(sizeof(TPyDbTypesObject) == 32);

// ---- Type classes --------------------------------------------------------------------------

// The method table shared by type classes and the module-type object.
class TPythonCustomType : public TObject {
  KESTRO_CLASS(TPythonCustomType, TObject)
 public:
  TPythonCustomType();
  TPythonCustomType(const TPythonCustomType&) = delete;
  TPythonCustomType& operator=(const TPythonCustomType&) = delete;
  ~TPythonCustomType() override;

  // Appends {copy of name, function, flags, copy of doc}; the table may move.
  void AddMethod(const char* name, PyCFunction function, int flags, const char* doc);
  // The table with its zero terminator; set into a record only when complete.
  PyMethodDef* MethodTable() { return Methods.data(); }
  // The entries before the terminator.
  int MethodCount() const { return static_cast<int>(Methods.size()) - 1; }

 protected:
  std::vector<PyMethodDef> Methods;
  // Set when the interpreter still uses the table at destruction: it is left alive.
  bool KeepTables = false;
};

struct TPythonObjectTypeMeta : TClass {
  using TClass::TClass;
  // The object class paired with the type (TPythonObject in the base).
  virtual const TClass* ObjectClass() const;
};

class TPythonObjectType : public TPythonCustomType {
  KESTRO_CLASS_META(TPythonObjectType, TPythonCustomType, TPythonObjectTypeMeta)
 public:
  // The record zero-filled, the member and getset tables with their terminators.
  TPythonObjectType();
  ~TPythonObjectType() override;

  const TPythonObjectTypeMeta* TypeClass() const {
    return static_cast<const TPythonObjectTypeMeta*>(ClassType());
  }

  // Fills the type record and readies it. The base readies the record as it stands:
  // True when PyType_Ready succeeds (the type class is then found by FromTypeObject).
  virtual bool Ready();
  // A native object of ObjectClass and its Python object of `type` (the type class's own
  // record when nullptr, or a Python subclass of it). The base allocates the Python
  // object with PyType_GenericAlloc; types with a native object also store the back
  // link (StoreNativeObject).
  virtual TPythonObject* CreateObject(PyTypeObject* type = nullptr);

  void AddMember(const char* name, int type, Py_ssize_t offset, int flags, const char* doc);
  void AddGetSet(const char* name, getter get, setter set, const char* doc, void* closure);
  PyMemberDef* MemberTable() { return Members.data(); }
  PyGetSetDef* GetSetTable() { return GetSets.data(); }
  int MemberCount() const { return static_cast<int>(Members.size()) - 1; }
  int GetSetCount() const { return static_cast<int>(GetSets.size()) - 1; }

  // The type class whose record is `type` or one of its bases; nullptr when none.
  static TPythonObjectType* FromTypeObject(PyTypeObject* type);

  // The module-type object that made this type class.
  TPythonModuleType* Owner = nullptr;
  // The type record, owned.
  PyTypeObject* TypeObject = nullptr;

 protected:
  // The header of the record: reference count 1 (a static type must never reach 0), no
  // type pointer (the interpreter sets it), a copy of the name, the size, the module's
  // flags and a copy of the doc.
  void FillHeader(const char* name, Py_ssize_t basicSize, const char* doc);
  // "<package>.<module>.<short name>": the record's name, whose part before the last dot
  // the interpreter gives as the type's __module__.
  AnsiString QualifiedName(std::string_view shortName) const;
  // Points the record at the method, member and getset tables (those that have entries).
  void SetTables();

  std::vector<PyMemberDef> Members;
  std::vector<PyGetSetDef> GetSets;

 private:
  bool ready_ = false;
};
using TPythonObjectTypeClass = const TPythonObjectTypeMeta*;

// A new type class of the class `cls` owned by `owner` (EAssertionFailed when the class
// cannot be created).
std::unique_ptr<TPythonObjectType> NewTypeClass(TPythonObjectTypeClass cls, TPythonModuleType* owner);

// A type class whose record has sequence slots: the descendant fills SequenceMethods in
// its Ready and points tp_as_sequence at it.
// A readied record that the interpreter keeps after the type class goes gets a copy of
// the slot table that stays.
class TPythonSequenceType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonSequenceType, TPythonObjectType, TPythonObjectTypeMeta)
 public:
  ~TPythonSequenceType() override;
  PySequenceMethods SequenceMethods{};
};

class TPythonMappingType : public TPythonSequenceType {
  KESTRO_CLASS_META(TPythonMappingType, TPythonSequenceType, TPythonObjectTypeMeta)
 public:
  ~TPythonMappingType() override;
  PyMappingMethods MappingMethods{};
};

// ---- Slot functions ------------------------------------------------------------------------

// tp_new of a type without a native object: PyType_GenericAlloc (type, 0).
PyObject* GenericNew(PyTypeObject* type, PyObject* args, PyObject* kwargs);
// tp_new of a type with a native object: CreateObject of the type's type class with
// the back link stored; a native failure is raised as OperationalError.
PyObject* NativeObjectNew(PyTypeObject* type, PyObject* args, PyObject* kwargs);
// tp_dealloc of a type with a native object: frees the native object, then tp_free.
void NativeObjectDealloc(PyObject* self);

// ---- Object classes ------------------------------------------------------------------------

class TPythonObject : public TObject {
  KESTRO_CLASS(TPythonObject, TObject)
 public:
  TPythonObject() = default;
  TPythonObject(const TPythonObject&) = delete;
  TPythonObject& operator=(const TPythonObject&) = delete;

  // The Python object this object stands behind; not a reference of its own.
  PyObject* PyObj = nullptr;
};

// Stores `native` as the native object of its Python object.
void StoreNativeObject(TPythonObject* native);

// An object that raises its Python exceptions through its own error handler.
class TPythonInformativeObject : public TPythonObject {
  KESTRO_CLASS(TPythonInformativeObject, TPythonObject)
 public:
  TPythonInformativeObject();
  ~TPythonInformativeObject() override;

  // The connection and cursor objects that an error handler callable receives (Python
  // objects, borrowed; nullptr gives None). None for both in this base.
  virtual PyObject* ErrorConnection() const { return nullptr; }
  virtual PyObject* ErrorCursor() const { return nullptr; }

  std::unique_ptr<TPythonErrorHandler> ErrorHandler;
};

// The error handler of an object (nullptr for none, which raises through the module's).
inline TPythonErrorHandler* HandlerOf(const TPythonInformativeObject* object) {
  return object != nullptr ? object->ErrorHandler.get() : nullptr;
}

// An object that takes data type cast rules (connections and cursors override the three
// virtual functions and call DoAddTypeCast and DoClearTypeCast from their addtypecast
// and cleartypecast methods).
class TPythonDbObject : public TPythonInformativeObject {
  KESTRO_CLASS(TPythonDbObject, TPythonInformativeObject)
 public:
  // "The AddTypeCast procedure must be overriden" in the base.
  virtual void AddTypeCast(Word typeCode, Word dataType, int32_t length);
  virtual void AddTypeCastByName(const AnsiString& columnName, Word dataType, int32_t length);
  // "The ClearTypeCast procedure must be overriden" in the base.
  virtual void ClearTypeCast();

  // addtypecast(what[, target]): `what` is a type code, a column name, a description, a
  // tuple or list of those, a dbtype object, or a dict from those to targets; `target`
  // is a Python type (fetched as its data type) or an int (fetched as text of at most
  // that length). Rules are added in order; a failure leaves the rules added before it.
  // A new reference to None, or NULL with the exception set (ProgrammingError for bad
  // arguments, OperationalError for a rule the data-access layer refuses).
  PyObject* DoAddTypeCast(PyObject* args);
  // cleartypecast(): ClearTypeCast; None, or NULL with OperationalError set.
  PyObject* DoClearTypeCast();

  // The data type and length a target asks for; false when it is neither an int nor a
  // Python type with a data type.
  bool GetTargetType(PyObject* target, Word& dataType, int32_t& length) const;
  // One rule for a type code, column name or description; false with the exception set.
  bool AddOneTypeCast(PyObject* item, Word dataType, int32_t length);
  // The module's type registry knows the code.
  static bool IsKnownDbType(Word code);

 private:
  // Raises the named class with the message through the error handler; false.
  bool Fail(std::string_view className, std::string_view message);
  // Runs one of the virtual functions; a native failure raises OperationalError.
  template <typename F>
  bool Call(F&& function);
  bool AddParsedTypeCasts(PyObject* args);
};

// ---- Sequences -----------------------------------------------------------------------------

// A tuple, list, dict, array, iterator or single value read item by item, or a new
// tuple, list or dict built item by item. Lives for one operation; holds one reference
// on Items. A user that keeps a built Items takes its own reference before freeing the
// sequence.
class TPythonSequence : public TObject {
  KESTRO_CLASS(TPythonSequence, TObject)
 public:
  // Wraps an existing object: an array is read through its "tolist", an iterator is
  // drained into a list, a single value (None, numbers, texts, ...) counts one item.
  explicit TPythonSequence(PyObject* object);
  // A new tuple or list of `count` rows (at least 1), each None, or a new tuple of `width`
  // items when width is 1 or more; or a new empty dict. Other kinds raise
  // "unsupported seqence type".
  TPythonSequence(TPythonType kind, Py_ssize_t count, Py_ssize_t width);
  // The same, made on the heap.
  static std::unique_ptr<TPythonSequence> CreateNew(TPythonType kind, Py_ssize_t count, Py_ssize_t width) {
    return std::make_unique<TPythonSequence>(kind, count, width);
  }
  ~TPythonSequence() override;
  TPythonSequence(const TPythonSequence&) = delete;
  TPythonSequence& operator=(const TPythonSequence&) = delete;

  // The item at a 0-based index (borrowed); nullptr out of range.
  PyObject* GetItem(Py_ssize_t index);
  // The same; for a dict also the text of the entry's key (empty for other kinds).
  PyObject* GetItemAndKey(Py_ssize_t index, AnsiString& key);
  // Stores the next item of a one-level tuple or list (takes over the reference); a dict
  // or single value ignores it (the reference is dropped).
  void Append(PyObject* item);
  // Stores an item into a row (Width 0: into Items itself); takes over the reference.
  void SetItem(Py_ssize_t row, Py_ssize_t column, PyObject* item);
  // Stores an item of a dict under a text key; takes over the reference.
  void SetItemByName(const char* key, PyObject* item);

  TPythonType Kind = ptUnknown;
  TPyRef Items;
  Py_ssize_t Count = 0;
  Py_ssize_t Width = 0;
  Py_ssize_t Position = 0;

 private:
  void Init();
  void Build();
  [[noreturn]] void RaiseAddFailed();
  // A dict's keys and values, taken once on the first keyed read.
  TPyRef dict_keys_;
  TPyRef dict_values_;
};

}  // namespace kestro

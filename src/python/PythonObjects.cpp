/*
 * Builds the Python type records of the module, ties native objects to their Python instances,
 * parses the arguments of type cast calls and wraps Python containers behind one interface. A type
 * class first collects its header and table entries, then SetTables and Ready hand them to the
 * interpreter; the order matters because the tables are vectors that may move while they grow.
 * Ready also enters the class in the list that FromTypeObject searches, which is how
 * NativeObjectNew gets from a type record to the native class to create. Type cast calls report
 * success as a bool, while TPythonSequence reports failures as native exceptions.
 */
#include "python/PythonObjects.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "python/PythonErrorHandler.h"
#include "python/PythonModuleState.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The type classes whose records are readied, for FromTypeObject.
std::vector<TPythonObjectType*>& ReadyTypeClasses() {
  // Never destroyed: the shut-down may run after the process's static objects.
  static auto* types = new std::vector<TPythonObjectType*>();
  return *types;
}

// The null texts of a table's terminator entry may be passed too, since delete[] ignores a null
// pointer.
void FreeText(const char* text) { delete[] const_cast<char*>(text); }

}  // namespace

// ---- TPythonCustomType ---------------------------------------------------------------------

TPythonCustomType::TPythonCustomType() : Methods(1, PyMethodDef{}) {}

TPythonCustomType::~TPythonCustomType() {
  // ~TPythonObjectType runs before this base destructor, so its decision is already in KeepTables.
  // Moving a vector hands over its buffer at the same address, so a tp_methods pointer to it stays
  // valid.
  if (KeepTables) {
    // The interpreter still points at the table: it stays with its texts.
    new std::vector<PyMethodDef>(std::move(Methods));
    return;
  }
  for (PyMethodDef& m : Methods) {
    FreeText(m.ml_name);
    FreeText(m.ml_doc);
  }
}

// Name and doc are copied, so the caller's texts need not outlive the call. After two calls the
// vector holds three entries, the last one zeroed, which is where the interpreter stops reading.
void TPythonCustomType::AddMethod(const char* name, PyCFunction function, int flags, const char* doc) {
  // The new entry takes the terminator's place; a new terminator follows.
  Methods.back() = PyMethodDef{StrCopy(name), function, flags, StrCopy(doc)};
  // Growing may move the buffer, so a table address taken before this call can no longer be used.
  Methods.push_back(PyMethodDef{});
}

// ---- TPythonObjectType ---------------------------------------------------------------------

const TClass* TPythonObjectTypeMeta::ObjectClass() const { return TPythonObject::StaticClass(); }

TPythonObjectType::TPythonObjectType()
    : TypeObject(static_cast<PyTypeObject*>(::operator new(sizeof(PyTypeObject)))),
      Members(1, PyMemberDef{}),
      GetSets(1, PyGetSetDef{}) {
  // The record is raw memory without a constructor call. Zeroing it makes unset slots null, so
  // PyType_Ready can inherit them from the base, and lets FillHeader free the old name and doc on
  // its first call.
  std::memset(static_cast<void*>(TypeObject), 0, sizeof(PyTypeObject));
}

TPythonObjectType::~TPythonObjectType() {
  // Leaves the list in every case, so FromTypeObject cannot return a class that is being
  // destroyed.
  auto& types = ReadyTypeClasses();
  types.erase(std::remove(types.begin(), types.end(), this), types.end());
  if (ready_ && Py_IsInitialized()) {
    // The interpreter knows a readied type (its base's subclass list, the type cache,
    // instances): the record, its tables and their texts stay with the interpreter.
    KeepTables = true;
    new std::vector<PyMemberDef>(std::move(Members));
    new std::vector<PyGetSetDef>(std::move(GetSets));
    return;
  }
  // Reached when the type was never readied or the interpreter is not running: nothing reads the
  // record any more, so the tables' texts and the record itself are freed.
  for (PyMemberDef& m : Members) {
    FreeText(m.name);
    FreeText(m.doc);
  }
  for (PyGetSetDef& g : GetSets) {
    FreeText(g.name);
    FreeText(g.doc);
  }
  FreeText(TypeObject->tp_name);
  FreeText(TypeObject->tp_doc);
  ::operator delete(TypeObject);
}

void TPythonObjectType::AddMember(const char* name, int type, Py_ssize_t offset, int flags, const char* doc) {
  Members.back() = PyMemberDef{StrCopy(name), type, offset, flags, StrCopy(doc)};
  Members.push_back(PyMemberDef{});
}

// The closure pointer is stored as given and not freed with the table, so its target must live as
// long as the type.
void TPythonObjectType::AddGetSet(const char* name, getter get, setter set, const char* doc, void* closure) {
  GetSets.back() = PyGetSetDef{StrCopy(name), get, set, StrCopy(doc), closure};
  GetSets.push_back(PyGetSetDef{});
}

// May be called again before Ready: the earlier name and doc are freed before the new copies take
// their place.
void TPythonObjectType::FillHeader(const char* name, Py_ssize_t basicSize, const char* doc) {
  PyTypeObject* t = TypeObject;
  Py_SET_REFCNT(t, 1);
  // A null type lets PyType_Ready take the metatype from the base type.
  Py_SET_TYPE(t, nullptr);
  FreeText(t->tp_name);
  t->tp_name = StrCopy(name);
  t->tp_basicsize = basicSize;
  t->tp_flags = PythonTypeFlags;
  FreeText(t->tp_doc);
  t->tp_doc = StrCopy(doc);
}

// With the Firebird information class the short name "Cursor" becomes "kestro.firebird.Cursor".
// Without an owner there is no module to name, and the short name is returned alone.
AnsiString TPythonObjectType::QualifiedName(std::string_view shortName) const {
  if (Owner == nullptr) return AnsiString(shortName);
  return ModuleInfoClassOf(Owner)->GetQualifiedModuleName() + "." + AnsiString(shortName);
}

// Call it after the last AddMethod, AddMember or AddGetSet and before Ready, because PyType_Ready
// reads these tables to fill the type's dict. An empty table leaves its slot null.
void TPythonObjectType::SetTables() {
  if (MethodCount() > 0) TypeObject->tp_methods = MethodTable();
  if (MemberCount() > 0) TypeObject->tp_members = MemberTable();
  if (GetSetCount() > 0) TypeObject->tp_getset = GetSetTable();
}

// On failure the Python error stays set and the class is not listed. A repeated call is harmless:
// PyType_Ready returns at once for a readied type, and ready_ prevents a second list entry.
bool TPythonObjectType::Ready() {
  if (PyType_Ready(TypeObject) < 0) return false;
  if (!ready_) ReadyTypeClasses().push_back(this);
  ready_ = true;
  return true;
}

// Makes the native object first and then its Python instance. The native object knows its instance
// through PyObj, but the link back is not set here; NativeObjectNew does that with
// StoreNativeObject.
TPythonObject* TPythonObjectType::CreateObject(PyTypeObject* type) {
  const TClass* cls = TypeClass()->ObjectClass();
  TObject* instance = cls != nullptr ? cls->CreateInstance() : nullptr;
  auto* native = dynamic_cast<TPythonObject*>(instance);
  if (native == nullptr) {
    delete instance;
    throw Exception(Format("The %s object class cannot be created", {ClassName()}));
  }
  // A Python subclass passes its own record here, so the instance gets the subclass's size and
  // type. The memory comes zeroed.
  native->PyObj = PyType_GenericAlloc(type != nullptr ? type : TypeObject, 0);
  if (native->PyObj == nullptr) {
    delete native;
    throw EOutOfMemory();
  }
  return native;
}

// Goes from the given type towards its bases, so the nearest listed class wins. For a Python class
// derived from a module type the first round finds nothing and the second, on tp_base, finds the
// module's class. Returns nullptr when no base is listed.
TPythonObjectType* TPythonObjectType::FromTypeObject(PyTypeObject* type) {
  for (PyTypeObject* t = type; t != nullptr; t = t->tp_base) {
    for (TPythonObjectType* cls : ReadyTypeClasses()) {
      if (cls->TypeObject == t) return cls;
    }
  }
  return nullptr;
}

// ---- Sequence and mapping types ------------------------------------------------------------

namespace {

// The slot table a readied record points at, when the record outlives the type class.
template <typename T>
void KeepSlotTable(PyTypeObject* record, T*& slot, T& table) {
  // The table is a member of the type class and would vanish with it, so the record is pointed at
  // a heap copy that is never freed. A slot that points elsewhere is left alone.
  if (slot == &table && (record->tp_flags & Py_TPFLAGS_READY) != 0 && Py_IsInitialized()) slot = new T(table);
}

}  // namespace

// The record still exists at this point, because ~TPythonObjectType, which may free it, runs after
// this destructor.
TPythonSequenceType::~TPythonSequenceType() {
  KeepSlotTable(TypeObject, TypeObject->tp_as_sequence, SequenceMethods);
}

TPythonMappingType::~TPythonMappingType() { KeepSlotTable(TypeObject, TypeObject->tp_as_mapping, MappingMethods); }

// A null class gives a null result. The instance is owned as a TObject until the cast has proved
// its type; it is released before the second unique_ptr takes it, so it never has two owners.
std::unique_ptr<TPythonObjectType> NewTypeClass(TPythonObjectTypeClass cls, TPythonModuleType* owner) {
  if (cls == nullptr) return nullptr;
  std::unique_ptr<TObject> instance(cls->CreateInstance());
  auto* type = dynamic_cast<TPythonObjectType*>(instance.get());
  KESTRO_ASSERT(type != nullptr, "PythonObjects");
  instance.release();
  type->Owner = owner;
  return std::unique_ptr<TPythonObjectType>(type);
}

// ---- Slot functions ------------------------------------------------------------------------

PyObject* GenericNew(PyTypeObject* type, PyObject*, PyObject*) { return PyType_GenericAlloc(type, 0); }

// The instance's memory must begin with the TPyNativeObject layout; NativeObjectDealloc reads the
// same field.
void StoreNativeObject(TPythonObject* native) {
  reinterpret_cast<TPyNativeObject*>(native->PyObj)->Native = native;
}

// Ignores the constructor arguments. The work runs inside PythonErrorBoundary because a C++
// exception must not pass through the interpreter's C frames. The reference returned is the one
// PyType_GenericAlloc made.
PyObject* NativeObjectNew(PyTypeObject* type, PyObject*, PyObject*) {
  return PythonErrorBoundary(nullptr, "OperationalError", nullptr, [&]() -> PyObject* {
    TPythonObjectType* cls = TPythonObjectType::FromTypeObject(type);
    KESTRO_ASSERT(cls != nullptr, "PythonObjects");
    TPythonObject* native = cls->CreateObject(type);
    StoreNativeObject(native);
    return native->PyObj;
  });
}

void NativeObjectDealloc(PyObject* self) {
  auto* object = reinterpret_cast<TPyNativeObject*>(self);
  // The field is cleared before the native destructor runs, so code reached from that destructor
  // finds null instead of a half-destroyed object. An instance that never got a native object
  // holds null, and deleting that does nothing.
  delete std::exchange(object->Native, nullptr);
  Py_TYPE(self)->tp_free(self);
}

// ---- Object classes ------------------------------------------------------------------------

TPythonInformativeObject::TPythonInformativeObject() : ErrorHandler(std::make_unique<TPythonErrorHandler>(this)) {}

// Defined here because deleting through the unique_ptr needs the complete TPythonErrorHandler
// type.
TPythonInformativeObject::~TPythonInformativeObject() = default;

// The three base versions only throw; a class that supports type casts overrides them. They are
// reached through Call, so the exception meets the error boundary first.
void TPythonDbObject::AddTypeCast(Word, Word, int32_t) {
  throw Exception("The AddTypeCast procedure must be overriden");
}

void TPythonDbObject::AddTypeCastByName(const AnsiString&, Word, int32_t) {
  throw Exception("The AddTypeCast procedure must be overriden");
}

void TPythonDbObject::ClearTypeCast() { throw Exception("The ClearTypeCast procedure must be overriden"); }

namespace {

// An int as a type code; false for one outside 0 to 65535.
bool TypeCodeOf(PyObject* value, Word& code) {
  int overflow = 0;
  long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  // The result -1 can be a real value or a failed conversion. Both end at the range test below, so
  // the Python error is dropped and the caller reports its own. 65535 passes, while 65536 and -1
  // do not, and code is then left unchanged.
  if (number == -1 && PyErr_Occurred()) PyErr_Clear();
  if (overflow != 0 || number < 0 || number > 0xFFFF) return false;
  code = static_cast<Word>(number);
  return true;
}

}  // namespace

// Without a type registry every code counts as unknown.
bool TPythonDbObject::IsKnownDbType(Word code) {
  const TDBTypeInfos* infos = CurrentModuleClass()->GetTypeInfos();
  return infos != nullptr && infos->FindTypeInfo(code) != nullptr;
}

// Returns false so that a caller can report and leave in one statement. False does not prove that
// a Python error is pending, since the handler may have dealt with it.
bool TPythonDbObject::Fail(std::string_view className, std::string_view message) {
  ErrorHandler->RaiseErrorByName(className, message);
  return false;
}

// Runs an overridable native step inside the error boundary with this object's own handler; true
// means the step ran to its end.
template <typename F>
bool TPythonDbObject::Call(F&& function) {
  return PythonErrorBoundary(ErrorHandler.get(), "OperationalError", false, [&] {
    function();
    return true;
  });
}

// Turns the Python target into a data type and a length: 50 gives dtString with length 50, a
// Python type gives its mapped code with length -1. A false result raises nothing; the caller
// chooses the message.
bool TPythonDbObject::GetTargetType(PyObject* target, Word& dataType, int32_t& length) const {
  switch (GetPythonType(target)) {
    case ptLong: {
      // Fetched as text of at most that length.
      int overflow = 0;
      long long number = PyLong_AsLongLongAndOverflow(target, &overflow);
      if (number == -1 && PyErr_Occurred()) PyErr_Clear();
      if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) return false;
      dataType = dtString;
      length = static_cast<int32_t>(number);
      return true;
    }
    case ptType: {
      Word subType = 0;
      TPythonType kind = GetPythonTypeOfType(reinterpret_cast<PyTypeObject*>(target));
      dataType = CurrentModuleClass()->PythonToDataType(kind, 0, subType);
      length = -1;
      return dataType != 0;
    }
    default:
      return false;
  }
}

// Takes a type code, a description whose type_code attribute holds one, or a column name. Codes
// must be known to the type registry; a column name is passed on without such a check.
bool TPythonDbObject::AddOneTypeCast(PyObject* item, Word dataType, int32_t length) {
  TPyRef code_object;
  switch (GetPythonType(item)) {
    case ptLong:
      code_object = TPyRef::Borrowed(item);
      break;
    case ptDescription:
      code_object.Reset(PyObject_GetAttrString(item, "type_code"));
      // The error of the attribute lookup is already pending in Python, so it is passed on without
      // the error handler.
      if (!code_object) return false;
      if (!PyLong_Check(code_object.Get())) return Fail("ProgrammingError", "invalid database type");
      break;
    case ptUnicode: {
      Py_ssize_t size = 0;
      const char* name = PyUnicode_AsUTF8AndSize(item, &size);
      if (name == nullptr) return false;
      AnsiString columnName(name, static_cast<size_t>(size));
      return Call([&] { AddTypeCastByName(columnName, dataType, length); });
    }
    default:
      return Fail("ProgrammingError", "incorrect argument type");
  }
  Word code = 0;
  if (!TypeCodeOf(code_object.Get(), code) || !IsKnownDbType(code)) {
    return Fail("ProgrammingError", "invalid database type");
  }
  return Call([&] { AddTypeCast(code, dataType, length); });
}

// Expects one or two arguments. A code with 50 casts that database type to text of length 50; the
// single argument {"NAME": 20} casts the column NAME to text of length 20.
bool TPythonDbObject::AddParsedTypeCasts(PyObject* args) {
  Py_ssize_t count = args != nullptr ? PyTuple_Size(args) : 0;
  if (count < 1 || count > 2) return Fail("ProgrammingError", "incorrect number of arguments");
  PyObject* first = PyTuple_GET_ITEM(args, 0);
  TPythonType kind = GetPythonType(first);
  // A missing second argument is treated as None, which GetTargetType refuses, so only a dict can
  // stand alone.
  PyObject* second = count == 2 ? PyTuple_GET_ITEM(args, 1) : Py_None;
  Word dataType = 0;
  int32_t length = -1;
  // A dict carries its own targets; the second argument is not used then.
  if (!GetTargetType(second, dataType, length) && kind != ptDict) {
    return Fail("ProgrammingError", "invalid python type");
  }
  switch (kind) {
    case ptLong:
    case ptUnicode:
    case ptDescription:
      return AddOneTypeCast(first, dataType, length);
    case ptTuple:
    case ptList: {
      // The items in order; the rules added before a failure stay.
      TPyRef items(PySequence_Tuple(first));
      if (!items) return false;
      // Walks a tuple made from the argument, so the count and the items hold even if code run by
      // a cast changes the caller's list.
      for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.Get()); ++i) {
        if (!AddOneTypeCast(PyTuple_GET_ITEM(items.Get(), i), dataType, length)) return false;
      }
      return true;
    }
    case ptDict: {
      TPyRef keys(PyDict_Keys(first));
      TPyRef values(PyDict_Values(first));
      if (!keys || !values) return false;
      // Keys and values are separate lists in the same order, so index i names one entry in both.
      // Entries added before a failing one stay in force.
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.Get()); ++i) {
        Word itemType = 0;
        int32_t itemLength = -1;
        if (!GetTargetType(PyList_GET_ITEM(values.Get(), i), itemType, itemLength)) {
          return Fail("ProgrammingError", "invalid python type");
        }
        if (!AddOneTypeCast(PyList_GET_ITEM(keys.Get(), i), itemType, itemLength)) return false;
      }
      return true;
    }
    case ptDbType: {
      // The keys of Values are the database type codes the object stands for; each of them gets
      // the same target.
      TPyRef codes(PyDict_Keys(reinterpret_cast<TPyDbTypesObject*>(first)->Values));
      if (!codes) return false;
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(codes.Get()); ++i) {
        PyObject* key = PyList_GET_ITEM(codes.Get(), i);
        Word code = 0;
        // The explicit int check is needed because the conversion in TypeCodeOf would also accept
        // other objects that offer __index__.
        if (!PyLong_Check(key) || !TypeCodeOf(key, code) || !IsKnownDbType(code)) {
          return Fail("ProgrammingError", "invalid database type");
        }
        if (!Call([&] { AddTypeCast(code, dataType, length); })) return false;
      }
      return true;
    }
    default:
      return Fail("ProgrammingError", "incorrect argument type");
  }
}

// Returning nullptr without a pending exception would make the interpreter raise a SystemError, so
// both the result and the error state are tested.
PyObject* TPythonDbObject::DoAddTypeCast(PyObject* args) {
  // A handler callable that took the error and raised nothing ends the call normally.
  if (!AddParsedTypeCasts(args) && PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

PyObject* TPythonDbObject::DoClearTypeCast() {
  if (!Call([this] { ClearTypeCast(); }) && PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

// ---- TPythonSequence -----------------------------------------------------------------------

TPythonSequence::TPythonSequence(PyObject* object) : Items(TPyRef::Borrowed(object)) { Init(); }

// Sets Kind and Count from the wrapped object. Arrays and iterators are replaced by a list while
// Kind keeps the original kind, which is why the other methods use list calls for them.
void TPythonSequence::Init() {
  PyObject* object = Items.Get();
  Kind = GetPythonType(object);
  switch (Kind) {
    case ptUnknown:
      // Nothing wrapped: no items; an object of no known kind stands for one.
      Count = object != nullptr ? 1 : 0;
      break;
    case ptTuple:
      Count = PyTuple_GET_SIZE(Items.Get());
      break;
    case ptDict:
      Count = PyDict_Size(Items.Get());
      break;
    case ptList:
      Count = PyList_GET_SIZE(Items.Get());
      break;
    case ptArray: {
      // Read through the list the array makes of itself.
      TPyRef list(PyObject_CallMethod(Items.Get(), "tolist", nullptr));
      if (!list || !PyList_Check(list.Get())) throw Exception(Format("cannot read the %s", {TypeDisplayName(Kind)}));
      Items = std::move(list);
      Count = PyList_GET_SIZE(Items.Get());
      break;
    }
    case ptIterator: {
      // The iterator is used up here, so the caller cannot run through it again. Its reference
      // moves to the local while Items becomes the list that collects the values.
      TPyRef iterator = std::exchange(Items, TPyRef(PyList_New(0)));
      if (!Items) throw EOutOfMemory();
      while (PyObject* item = PyIter_Next(iterator.Get())) {
        int rc = PyList_Append(Items.Get(), item);
        // PyIter_Next gave a reference of its own and the list took another, so this one is
        // dropped.
        PyDecRef(item);
        if (rc < 0) RaiseAddFailed();
        ++Count;
      }
      // PyIter_Next returns null both at the end and on an error; only the error state tells them
      // apart.
      if (PyErr_Occurred()) {
        // The iterator raised: its message becomes the native failure.
        PyObject *type, *value, *traceback;
        // Fetching clears the error state, so PyObject_Str can run, and hands over three
        // references that must be dropped. The later PyErr_Clear removes an error raised by
        // PyObject_Str itself.
        PyErr_Fetch(&type, &value, &traceback);
        TPyRef text(value != nullptr ? PyObject_Str(value) : nullptr);
        AnsiString message = PyObjectToText(text.Get());
        PyXDecRef(type);
        PyXDecRef(value);
        PyXDecRef(traceback);
        PyErr_Clear();
        throw Exception(message.empty() ? AnsiString("the iterator failed") : message);
      }
      break;
    }
    default:
      // None, numbers, texts and other objects stand for a sequence of one.
      Count = 1;
      break;
  }
  Width = 0;
  Position = 0;
}

// Count is raised to at least 1 and Width to at least 0: a ptList with count 0 and width 3 becomes
// a list holding one tuple of three slots.
TPythonSequence::TPythonSequence(TPythonType kind, Py_ssize_t count, Py_ssize_t width)
    : Kind(kind), Count(std::max<Py_ssize_t>(count, 1)), Width(std::max<Py_ssize_t>(width, 0)) {
  Build();
}

void TPythonSequence::Build() {
  switch (Kind) {
    case ptTuple:
    case ptList: {
      Items.Reset(Kind == ptTuple ? PyTuple_New(Count) : PyList_New(Count));
      if (!Items) throw EOutOfMemory();
      for (Py_ssize_t i = 0; i < Count; ++i) {
        PyObject* row;
        // Without a width each slot holds None. Row tuples start with null slots instead, so their
        // columns must be filled with SetItem before Python code sees them.
        if (Width < 1) {
          row = PyIncRef(Py_None);
        } else {
          row = PyTuple_New(Width);
          if (row == nullptr) throw EOutOfMemory();
        }
        if (Kind == ptTuple) {
          // The container takes over the reference to the row, which is why None gets an extra one
          // above.
          PyTuple_SET_ITEM(Items.Get(), i, row);
        } else {
          PyList_SET_ITEM(Items.Get(), i, row);
        }
      }
      break;
    }
    case ptDict:
      // A dict starts empty; Count and Width have no effect on its contents.
      Items.Reset(PyDict_New());
      if (!Items) throw EOutOfMemory();
      break;
    default:
      throw Exception("unsupported seqence type");
  }
  Position = 0;
}

TPythonSequence::~TPythonSequence() = default;

PyObject* TPythonSequence::GetItem(Py_ssize_t index) {
  AnsiString key;
  return GetItemAndKey(index, key);
}

// Returns a borrowed reference, which the caller must not release. An index out of range gives
// nullptr without a Python error, and key is filled only for a dict.
PyObject* TPythonSequence::GetItemAndKey(Py_ssize_t index, AnsiString& key) {
  key.clear();
  switch (Kind) {
    case ptNone:
      // Borrowed like every other item; None lives for ever.
      return Py_None;
    case ptTuple:
      return index >= 0 && index < PyTuple_GET_SIZE(Items.Get()) ? PyTuple_GET_ITEM(Items.Get(), index) : nullptr;
    case ptList:
    case ptArray:
    case ptIterator:
      return index >= 0 && index < PyList_GET_SIZE(Items.Get()) ? PyList_GET_ITEM(Items.Get(), index) : nullptr;
    case ptDict: {
      // The keys and values are copied to lists on the first access, which gives entries an index
      // and keeps the borrowed values alive. Later changes to the dict do not show in them.
      if (!dict_keys_) {
        dict_keys_.Reset(PyDict_Keys(Items.Get()));
        dict_values_.Reset(PyDict_Values(Items.Get()));
        if (!dict_keys_ || !dict_values_) throw EOutOfMemory();
      }
      if (index < 0 || index >= PyList_GET_SIZE(dict_keys_.Get())) return nullptr;
      key = PyObjectToText(PyList_GET_ITEM(dict_keys_.Get(), index));
      return PyList_GET_ITEM(dict_values_.Get(), index);
    }
    default:
      // A single value stands for a sequence of one.
      return Items.Get();
  }
}

// Replaces the pending Python error with a native exception, so only one of them reaches the
// caller. It does not return.
void TPythonSequence::RaiseAddFailed() {
  PyErr_Clear();
  throw Exception(Format("cannot add an item to the %s", {TypeDisplayName(Kind)}));
}

// Takes over the caller's reference to item on every path. PyTuple_SetItem consumes it even when
// it fails, while PyList_Append takes its own, so the caller's is dropped afterwards. Other kinds
// discard the item and leave Position as it is.
void TPythonSequence::Append(PyObject* item) {
  switch (Kind) {
    case ptTuple:
      if (PyTuple_SetItem(Items.Get(), Position, item) < 0) RaiseAddFailed();
      break;
    case ptList:
    case ptArray: {
      int rc = PyList_Append(Items.Get(), item);
      PyXDecRef(item);
      if (rc < 0) RaiseAddFailed();
      break;
    }
    default:
      PyXDecRef(item);
      return;
  }
  ++Position;
}

// Also takes over the reference to item. With Width 3, row 1 and column 2 address the last slot of
// the second row; with Width 0 the row is ignored and column is the index in the outer container.
void TPythonSequence::SetItem(Py_ssize_t row, Py_ssize_t column, PyObject* item) {
  if (Kind != ptTuple && Kind != ptList && Kind != ptArray && Kind != ptIterator) {
    PyXDecRef(item);
    return;
  }
  PyObject* target = Items.Get();
  if (Width != 0) {
    target = Kind == ptTuple ? PyTuple_GetItem(Items.Get(), row) : PyList_GetItem(Items.Get(), row);
    if (target == nullptr || !PyTupleCheck(target)) {
      // No call has consumed the item yet on this path, so it is released before the exception
      // leaves.
      PyXDecRef(item);
      RaiseAddFailed();
    }
    // The rows are tuples whatever the outer kind.
    if (PyTuple_SetItem(target, column, item) < 0) RaiseAddFailed();
  } else if (Kind == ptTuple) {
    if (PyTuple_SetItem(target, column, item) < 0) RaiseAddFailed();
  } else {
    if (PyList_SetItem(target, column, item) < 0) RaiseAddFailed();
  }
  ++Position;
}

// PyDict_SetItemString takes its own reference, so the caller's is dropped whether or not it
// succeeds. An existing key gets the new value; for other kinds the item is discarded.
void TPythonSequence::SetItemByName(const char* key, PyObject* item) {
  if (Kind == ptDict) {
    int rc = PyDict_SetItemString(Items.Get(), key, item);
    PyXDecRef(item);
    if (rc < 0) RaiseAddFailed();
  } else {
    PyXDecRef(item);
  }
}

}  // namespace kestro

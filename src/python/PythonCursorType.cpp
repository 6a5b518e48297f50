/*
 * Builds the Python cursor type: the functions here are its methods, attributes and slots, and
 * Ready puts them into the type's tables. A method usually goes from the Python object to its
 * native TPythonCursor through Live, asks the cursor's Guard whether the operation is allowed now,
 * parses the arguments and hands the work to the native cursor. InitCursor must succeed once,
 * tying the cursor to a connection, before there is anything to execute. The Python object holds
 * Description, Connection, ArraySize and Closed, while state, rows and row number live on the
 * native side. Native calls that may throw mostly run inside PythonErrorBoundary, since a C++
 * exception must not pass through the interpreter.
 */
#include "platform/Ascii.h"
#include "platform/Scope.h"
#include "python/PythonCursorInternal.h"

#include <exception>

#include "dataaccess/CRAccessRecordSet.h"
#include "platform/Exceptions.h"
#include "python/PythonErrors.h"
#include "python/PythonModuleState.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonTypes.h"

namespace kestro {

namespace {

// Rows of the module's table of texts.
constexpr int DocCursor = 21;
// These numbers index DocTexts directly in Ready, and the ones absent here, such as 23 and 39, are
// not used by this type. If a row is inserted in the table, the constants after it must move too,
// because a shifted index still compiles and merely attaches the wrong text.
constexpr int DocSetInputSizes = 22;
constexpr int DocExecute = 24;
constexpr int DocExecuteMany = 25;
constexpr int DocClose = 26;
constexpr int DocFetchOne = 27;
constexpr int DocFetchMany = 28;
constexpr int DocFetchAll = 29;
constexpr int DocRowCount = 30;
constexpr int DocLastRowId = 31;
constexpr int DocArraySize = 32;
constexpr int DocDescription = 33;
constexpr int DocRowNumber = 34;
constexpr int DocNext = 35;
constexpr int DocScroll = 36;
constexpr int DocSetOutputSize = 37;
constexpr int DocConnection = 38;
constexpr int DocAddTypeCast = 40;
constexpr int DocClearTypeCast = 41;
constexpr int DocRowType = 44;

}  // namespace

// Returns null both for a null object and for one whose Native has been cleared, as dynamic_cast
// of a null pointer gives null. It sets no Python error, so getters can choose their own answer
// for a dead cursor.
TPythonCursor* CursorOf(PyObject* object) {
  if (object == nullptr) return nullptr;
  return dynamic_cast<TPythonCursor*>(AsCursor(object)->Native);
}

namespace {

// The variant of CursorOf for callers that cannot go on without a native cursor: when it returns
// null the InterfaceError is already set, so the caller only has to return its failure value.
TPythonCursor* Live(PyObject* self) {
  TPythonCursor* cursor = CursorOf(self);
  if (cursor == nullptr) RaiseModuleError("InterfaceError", SCursorClosed);
  return cursor;
}

int InitCursor(PyObject* self, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {const_cast<char*>("conn"), const_cast<char*>("name"), nullptr};
  PyTypeObject* connectionType =
      ModuleTypeRecordOf(mtConnection);
  // The "O!" format below reads the type through this pointer, so it has to be known to be
  // non-null before parsing.
  if (connectionType == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the connection type is not available");
    return -1;
  }
  PyObject* conn = nullptr;
  PyObject* name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!|O", keywords, connectionType, &conn, &name)) return -1;
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr) return -1;
  TPythonConnection* connection = ConnectionOf(conn);
  if (!CheckOpen(connection)) return -1;
  // A second __init__ on the same object is refused here, before any field is touched, so a cursor
  // in use keeps its connection and its record set.
  if (cursor->State != psNew || cursor->RecordSet) {
    RaiseCursorError(cursor, "InterfaceError", "the cursor is already initialized");
    return -1;
  }
  return PythonErrorBoundary(HandlerOf(connection), "OperationalError", -1, [&]() -> int {
    Py_XSETREF(AsCursor(self)->Description, PyIncRef(Py_None));
    // The cursor owns a reference to its connection from here until deallocation, so the
    // connection object cannot disappear while a cursor still uses it. Py_XSETREF stores the new
    // value before releasing the old one, so code run by that release never sees a dangling
    // pointer.
    Py_XSETREF(AsCursor(self)->Connection, PyIncRef(conn));
    AsCursor(self)->ArraySize = 1;
    AnsiString text;
    if (name != Py_None) CursorTextOf(name, text);
    // The cursor takes over the connection's error handler as it is at this moment. A handler of
    // None is passed on as null, meaning no handler.
    cursor->ErrorHandler->SetHandler(connection->ErrorHandler->Handler() == Py_None ? nullptr
                                                                                     : connection->ErrorHandler->Handler());
    cursor->InitNative(connection, text);
    return 0;
  });
}

// Order matters here. Native is cleared first, so Python code reached during Close finds a cursor
// without a native part instead of one half destroyed. The native cursor is then closed and
// deleted while Connection is still referenced, and only afterwards are the Python references
// dropped and the memory freed.
void DeallocCursor(PyObject* self) {
  TPythonCursor* cursor = CursorOf(self);
  AsCursor(self)->Native = nullptr;
  if (cursor != nullptr) {
    PyObject *type, *value, *traceback;
    // Deallocation can happen while an exception is propagating. Close may run code that sets or
    // clears the error indicator, so the pending error is put aside and restored after the delete.
    PyErr_Fetch(&type, &value, &traceback);
    try {
      // This relies on the order of the state values: those from psClosing on mean that closing
      // has begun, and Close must not be entered again.
      if (cursor->State < psClosing) cursor->Close();
    } catch (const std::exception&) {
      // Deallocation cannot raise into Python; the pending error restored below is the caller's.
    }
    delete cursor;
    PyErr_Restore(type, value, traceback);
  }
  PyClearRef(AsCursor(self)->Description);
  PyClearRef(AsCursor(self)->Connection);
  Py_TYPE(self)->tp_free(self);
}

// Works for an object with no native cursor as well, showing it as closed, so printing a dead
// cursor does not raise.
PyObject* ReprCursor(PyObject* self) {
  TPythonCursor* cursor = CursorOf(self);
  return PyUnicode_FromFormat("<cursor object at %p; cursor state: %s>", self,
                              CursorStateName(cursor != nullptr ? cursor->State : psClosed));
}

// execute and callproc: the operation text (a non-empty str, else "invalid <what>
// specified"), then the parameters, as one argument or as the rest of the arguments. A
// lone None is no parameters at all, as the DB API has it.
PyObject* ExecuteText(PyObject* self, PyObject* args, bool isProcedure) {
  const char* const what = isProcedure ? "procedure" : "query";
  TPythonCursor* cursor = Live(self);
  // The null return needs a Python error behind it, so Guard must have set one whenever it answers
  // false. The other methods depend on this too.
  if (cursor == nullptr || !cursor->Guard(gkExecute)) return nullptr;
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) {
    RaiseCursorError(cursor, "ProgrammingError", AnsiString("no ") + what + " specified");
    return nullptr;
  }
  PyObject* operation = PyTuple_GET_ITEM(args, 0);
  AnsiString text;
  const bool valid = PythonErrorBoundary(HandlerOf(cursor), "ProgrammingError", false, [&] {
    if (GetPythonType(operation) != ptUnicode || !CursorTextOf(operation, text) || text.empty()) {
      RaiseCursorError(cursor, "ProgrammingError", AnsiString("invalid ") + what + " specified");
      return false;
    }
    return true;
  });
  if (!valid) return nullptr;
  // The old description goes before the statement runs, so a failing statement does not leave the
  // columns of the previous one visible. A call rejected above for its text has not reached this
  // point and keeps the old description.
  Py_XSETREF(AsCursor(self)->Description, PyIncRef(Py_None));
  TPyRef parameters;
  if (n == 2) {
    if (PyTuple_GET_ITEM(args, 1) != Py_None) parameters = TPyRef::Borrowed(PyTuple_GET_ITEM(args, 1));
  } else if (n > 2) {
    // With execute(q, 1, 2), n is 3 and the slice is the tuple (1, 2). Only a lone None counts as
    // no parameters: execute(q, None, None) passes the tuple (None, None).
    parameters = TPyRef(PyTuple_GetSlice(args, 1, n));
    if (!parameters) return nullptr;
  }
  return cursor->DoExecute(text, isProcedure, parameters.Get(), false);
}

PyObject* ExecuteMethod(PyObject* self, PyObject* args) { return ExecuteText(self, args, false); }

// Takes exactly two arguments, the text and the rows, and passes the rows object on unexamined;
// the final true tells DoExecute that it holds many parameter sets. Unlike execute, it resets the
// description before the text is checked, so an empty query clears it too.
PyObject* ExecuteManyMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkExecute)) return nullptr;
  PyObject* operation = nullptr;
  PyObject* rows = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &operation, &rows)) return nullptr;
  Py_XSETREF(AsCursor(self)->Description, PyIncRef(Py_None));
  AnsiString text;
  const bool read = PythonErrorBoundary(HandlerOf(cursor), "ProgrammingError", false, [&] {
    // Text that cannot be read is turned into empty text, so both cases end in the same error
    // below.
    if (!CursorTextOf(operation, text)) text.clear();
    return true;
  });
  if (!read) return nullptr;
  if (text.empty()) {
    RaiseCursorError(cursor, "ProgrammingError", "cannot execute a cursor with an empty query");
    return nullptr;
  }
  return cursor->DoExecute(text, false, rows, true);
}

PyObject* CloseMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkClose)) return nullptr;
  return PythonErrorBoundary(HandlerOf(cursor), "ProgrammingError", nullptr, [&]() -> PyObject* {
    // Closed is set on leaving the scope, even when Close throws, so a failed close still marks
    // the Python object as closed.
    ScopeExit closed([&] { AsCursor(self)->Closed = 1; });
    cursor->Close();
    Py_RETURN_NONE;
  });
}

// Shared by the fetch methods and the iterator. The result is a new reference to the cursor's
// Rows; when there are none, fetching one row gives None and the other modes give an empty list,
// as the DB API expects. A null result means that an error is set.
PyObject* FetchResult(TPythonCursor* cursor, TPythonCursorFetchMode mode, int32_t count) {
  const bool fetched = PythonErrorBoundary(HandlerOf(cursor), "OperationalError", false, [&] {
    // If Fetch throws part way, the rows gathered so far are dropped, so a later call cannot hand
    // them out as a result.
    ScopeFail clearRows([&] { cursor->Rows.Reset(); });
    return cursor->Fetch(mode, count);
  });
  if (!fetched) return nullptr;
  if (cursor->Rows) return PyIncRef(cursor->Rows.Get());
  if (mode == fmOne) Py_RETURN_NONE;
  return PyList_New(0);
}

PyObject* FetchOneMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  return FetchResult(cursor, fmOne, 1);
}

PyObject* FetchManyMethod(PyObject* self, PyObject* args, PyObject* kwargs) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  static char* keywords[] = {const_cast<char*>("size"), nullptr};
  int size = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i", keywords, &size)) return nullptr;
  // A missing size and an explicit 0 are treated alike and fall back to arraysize. Python code can
  // write that attribute freely, so a value below 1 is corrected in place: with arraysize = 0,
  // fetchmany() sets it to 1 and fetches one row. A negative size such as -5 becomes 1 below,
  // without touching arraysize.
  if (size == 0) {
    if (AsCursor(self)->ArraySize < 1) AsCursor(self)->ArraySize = 1;
    size = AsCursor(self)->ArraySize;
  }
  if (size < 1) size = 1;
  return FetchResult(cursor, fmMany, size);
}

PyObject* FetchAllMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  return FetchResult(cursor, fmAll, 0);
}

PyObject* IterCursor(PyObject* self) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  // The cursor is its own iterator, so iterating shares its position with the fetch methods: a
  // loop started after fetchone continues with the second row.
  return PyIncRef(self);
}

PyObject* IterNextCursor(PyObject* self) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  PyObject* row = FetchResult(cursor, fmOne, 1);
  // For tp_iternext, null with no error set is the signal for the end of the rows. FetchResult
  // returns None there, so its reference is released and null returned. A null row from a failed
  // fetch goes through unchanged with its error.
  if (row == Py_None) {
    PyDecRef(row);
    return nullptr;
  }
  return row;
}

PyObject* NextMethod(PyObject* self, PyObject*) {
  PyObject* row = IterNextCursor(self);
  if (row != nullptr) return row;
  // A failure of the step (a guard, a value that could not be made) stays as it is; only
  // the end of the rows becomes StopIteration.
  if (PyErr_Occurred()) return nullptr;
  TPythonCursor* cursor = CursorOf(self);
  if (cursor != nullptr) {
    // An explicit next() call has to raise, unlike the slot, and StopIteration goes through the
    // cursor's error handler object. Without a native cursor there is no handler, so it is set
    // directly.
    cursor->ErrorHandler->RaiseErrorObject(PyExc_StopIteration, self);
  } else {
    PyErr_SetNone(PyExc_StopIteration);
  }
  return nullptr;
}

PyObject* ScrollMethod(PyObject* self, PyObject* args, PyObject* kwargs) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkFetch)) return nullptr;
  static char* keywords[] = {const_cast<char*>("value"), const_cast<char*>("mode"), nullptr};
  int value = 0;
  const char* modeText = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|s", keywords, &value, &modeText)) return nullptr;
  TPythonCursorScrollMode mode = smRelative;
  const AnsiString modeName = modeText != nullptr ? AnsiString(modeText) : AnsiString();
  // An omitted or empty mode means relative: scroll(3) moves from the current position, while
  // scroll(3, "absolute") goes to a given one.
  if (modeName.empty() || SameText(modeName, "relative")) {
    mode = smRelative;
  } else if (SameText(modeName, "absolute")) {
    mode = smAbsolute;
  } else {
    RaiseCursorError(cursor, "ProgrammingError", "invalid scroll mode");
    return nullptr;
  }
  return PythonErrorBoundary(HandlerOf(cursor), "OperationalError", nullptr, [&]() -> PyObject* {
    // A false result is a position outside what can be reached and becomes IndexError; an
    // exception from Scroll is left to the boundary and its OperationalError. On success the
    // cursor itself is returned, so calls can be chained.
    if (!cursor->Scroll(value, mode)) {
      cursor->ErrorHandler->RaiseError(PyExc_IndexError, "invalid scroll value");
      return nullptr;
    }
    return PyIncRef(self);
  });
}

PyObject* SetInputSizesMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  // setinputsizes((10, 20)) keeps the inner tuple and setinputsizes(10, 20) keeps the argument
  // tuple, so both store (10, 20). A call with no arguments discards the stored sizes. Borrowed is
  // needed because the arguments belong to the caller.
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) {
    cursor->InputSizes.Reset();
  } else if (PyTupleCheck(PyTuple_GET_ITEM(args, 0))) {
    cursor->InputSizes = TPyRef::Borrowed(PyTuple_GET_ITEM(args, 0));
  } else {
    cursor->InputSizes = TPyRef::Borrowed(args);
  }
  Py_RETURN_NONE;
}

PyObject* SetOutputSizeMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  int size = 0, column = 0;
  if (!PyArg_ParseTuple(args, "i|i", &size, &column)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* AddTypeCastMethod(PyObject* self, PyObject* args) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  return cursor->DoAddTypeCast(args);
}

PyObject* ClearTypeCastMethod(PyObject* self, PyObject*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkSizes)) return nullptr;
  return cursor->DoClearTypeCast();
}

// Has no guard, so it can still be read on a closed cursor. Before a successful __init__ the field
// is null and the answer is None.
PyObject* GetConnection(PyObject* self, void*) {
  PyObject* connection = AsCursor(self)->Connection;
  return PyIncRef(connection != nullptr ? connection : Py_None);
}

PyObject* GetRowNumber(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  // None stands for a cursor with no position, either not initialized or closed. Of the remaining
  // states, those ordered before psExecuted report 0, and psExecuted and later report the cursor's
  // RowNumber.
  if (cursor == nullptr || cursor->State == psClosed || cursor->State == psNew) Py_RETURN_NONE;
  if (cursor->State <= psExecuted) return PyLong_FromLong(cursor->State == psExecuted ? cursor->RowNumber : 0);
  return PyLong_FromLong(cursor->RowNumber);
}

PyObject* GetRowCountAttr(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  // While a call of the cursor runs (this read comes from Python code it runs), the count
  // is not known yet.
  if (cursor == nullptr || cursor->State >= psClosing || cursor->BusyDepth > 0) return PyLong_FromLong(-1);
  // GetRowCount can throw, so it gets a boundary. The -1 above is the DB API value for a count
  // that cannot be determined.
  return PythonErrorBoundary(HandlerOf(cursor), "OperationalError", nullptr, [&]() -> PyObject* {
    return PyLong_FromLong(cursor->GetRowCount());
  });
}

PyObject* GetLastRowIdAttr(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  if (cursor == nullptr || cursor->State == psNew) Py_RETURN_NONE;
  return cursor->GetLastRowId();
}

PyObject* GetRowTypeAttr(PyObject* self, void*) {
  TPythonCursor* cursor = CursorOf(self);
  // A missing native cursor reads as the tuple type, so the default branch, which needs a cursor
  // to raise on, is reached only with a non-null one.
  const TPythonCursorRowType type = cursor != nullptr ? cursor->RowType : rtTuple;
  switch (type) {
    case rtList: return PyIncRef(reinterpret_cast<PyObject*>(&PyList_Type));
    case rtDict: return PyIncRef(reinterpret_cast<PyObject*>(&PyDict_Type));
    case rtTuple: return PyIncRef(reinterpret_cast<PyObject*>(&PyTuple_Type));
    default:
      RaiseCursorError(cursor, "ProgrammingError", "invalid row type");
      return nullptr;
  }
}

// Accepts a type object or a string, so rowtype = dict and rowtype = "DICT" both reach SetRowType
// as "dict". Deleting the attribute arrives as a null value and is rejected like any other
// unsuitable value.
int SetRowTypeAttr(PyObject* self, PyObject* value, void*) {
  TPythonCursor* cursor = Live(self);
  if (cursor == nullptr || !cursor->Guard(gkClose)) return -1;
  AnsiString name;
  if (value != nullptr && PyType_Check(value)) {
    name = reinterpret_cast<PyTypeObject*>(value)->tp_name;
  } else if (value != nullptr && PyUnicode_Check(value)) {
    const char* text = PyUnicode_AsUTF8(value);
    // The string could not be encoded as UTF-8, for example because of a lone surrogate, and
    // Python has already set the error.
    if (text == nullptr) return -1;
    name = text;
  } else {
    RaiseCursorError(cursor, "ProgrammingError", "invalid row type");
    return -1;
  }
  for (char& c : name) c = AsciiLower(c);
  if (cursor->SetRowType(name) != 0) {
    RaiseCursorError(cursor, "ProgrammingError", "invalid row type");
    return -1;
  }
  return 0;
}

}  // namespace

// The entry point for callproc, kept outside the unnamed namespace so that other source files can
// call it. It shares the argument handling of execute and differs in the error wording and in the
// procedure flag given to DoExecute.
PyObject* CursorCallProc(PyObject* self, PyObject* args) { return ExecuteText(self, args, true); }

// ---- the type class ------------------------------------------------------------------------

const TClass* TPythonCursorTypeMeta::ObjectClass() const { return TPythonCursor::StaticClass(); }

// Collects the tables first, then fills the header and sets the slots, and calls the base class's
// Ready last, so that it sees the type complete.
bool TPythonCursorType::Ready() {
  AddMethod("setinputsizes", SetInputSizesMethod, METH_VARARGS, DocTexts[DocSetInputSizes]);
  AddMethod("execute", ExecuteMethod, METH_VARARGS, DocTexts[DocExecute]);
  AddMethod("executemany", ExecuteManyMethod, METH_VARARGS, DocTexts[DocExecuteMany]);
  AddMethod("close", CloseMethod, METH_NOARGS, DocTexts[DocClose]);
  AddMethod("fetchone", FetchOneMethod, METH_NOARGS, DocTexts[DocFetchOne]);
  // The function takes a third argument for keywords, which PyCFunction does not have.
  // METH_KEYWORDS makes Python call it with all three, so the flag and the signature must change
  // together. The step through void (*)() keeps compilers from warning about the mismatched cast.
  AddMethod("fetchmany", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FetchManyMethod)),
            METH_VARARGS | METH_KEYWORDS, DocTexts[DocFetchMany]);
  AddMethod("fetchall", FetchAllMethod, METH_NOARGS, DocTexts[DocFetchAll]);
  AddMethod("next", NextMethod, METH_NOARGS, DocTexts[DocNext]);
  AddMethod("scroll", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ScrollMethod)),
            METH_VARARGS | METH_KEYWORDS, DocTexts[DocScroll]);
  AddMethod("setoutputsize", SetOutputSizeMethod, METH_VARARGS, DocTexts[DocSetOutputSize]);
  AddMethod("addtypecast", AddTypeCastMethod, METH_VARARGS, DocTexts[DocAddTypeCast]);
  AddMethod("cleartypecast", ClearTypeCastMethod, METH_NOARGS, DocTexts[DocClearTypeCast]);
  // T_INT makes Python read and write a C int at this offset, so ArraySize must keep that type.
  // Nothing checks the range on assignment, which is why fetchmany does.
  AddMember("arraysize", T_INT, offsetof(TPyCursorObject, ArraySize), 0, DocTexts[DocArraySize]);
  AddMember("description", T_OBJECT, offsetof(TPyCursorObject, Description), READONLY, DocTexts[DocDescription]);
  AddGetSet("connection", GetConnection, nullptr, DocTexts[DocConnection], nullptr);
  AddGetSet("rownumber", GetRowNumber, nullptr, DocTexts[DocRowNumber], nullptr);
  AddGetSet("rowcount", GetRowCountAttr, nullptr, DocTexts[DocRowCount], nullptr);
  AddGetSet("lastrowid", GetLastRowIdAttr, nullptr, DocTexts[DocLastRowId], nullptr);
  AddGetSet("rowtype", GetRowTypeAttr, SetRowTypeAttr, DocTexts[DocRowType], nullptr);
  FillHeader(QualifiedName("cursor").c_str(), sizeof(TPyCursorObject), DocTexts[DocCursor]);
  SetTables();
  PyTypeObject* t = TypeObject;
  t->tp_new = NativeObjectNew;
  t->tp_init = InitCursor;
  t->tp_dealloc = DeallocCursor;
  t->tp_repr = ReprCursor;
  t->tp_iter = IterCursor;
  t->tp_iternext = IterNextCursor;
  return TPythonObjectType::Ready();
}

TPythonObject* TPythonCursorType::CreateObject(PyTypeObject* type) {
  TPythonObject* native = TPythonObjectType::CreateObject(type);
  TPyCursorObject* object = AsCursor(native->PyObj);
  // The fields get valid values before __init__ runs, because Python can create an object through
  // __new__ alone and then read or release it. Description holds a real reference to None, while a
  // null Connection marks a cursor not yet tied to a connection.
  object->Description = PyIncRef(Py_None);
  object->Connection = nullptr;
  object->ArraySize = 1;
  object->Closed = 0;
  StoreNativeObject(native);
  return native;
}

}  // namespace kestro

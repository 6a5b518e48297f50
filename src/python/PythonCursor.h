// The module's `cursor` type: statements run on a connection and their results handed to
// Python.
//
// The cursor's units: PythonCursor.cpp (life, execution, fetching), PythonCursorType.cpp
// (the type's methods and slots), PythonCursorValues.cpp (values read: the value reader,
// one routine per data type), PythonCursorParams.cpp (parameters written),
// PythonDescription.h (the description type), PythonInterBaseCursor.h (the Firebird
// cursor). These generic units use only the data-access layer.
//
// A cursor object stands in front of a native TPythonCursor (TPythonInterBaseCursor for
// Firebird), which owns the record set whose command runs the statements, a second record
// set for row counts and an SQL generator. The cursor object holds a reference to its
// connection object; the connection lists the native cursor (without a reference to the
// cursor object, so no reference cycle keeps either alive) and closes it when the
// connection closes.
//
// Execution (execute, executemany, callproc): prepare again only when the text changes or
// the previous statement returned rows; turn the Python parameters into one row of
// bindings per parameter set (positional, or by name from a dict, where every marker of a
// repeated name is bound from its one key); bind the rows: each parameter takes its
// declared input size, else the kind of the first value that is not None, and each value
// is written in the layout of its own data type and converted to the parameter's; run the
// rows of a DML statement as batches of the runs of rows whose values agree in kind (one
// savepoint over several runs), anything else row by row; a statement that returns rows
// is opened and every row is fetched into the record store at once.
//
// Fetching reads the record store one record at a time and turns each value straight
// into a Python object (tuple, list or dict rows). Native failures leave the methods as
// OperationalError (IBCOperationalError for client errors), usage faults as
// ProgrammingError, operations on a closed cursor as InterfaceError.
//
// Transactions: with autocommit on every execution ends with a commit retaining and
// closing a cursor commits (the transaction starts again while other cursors of the
// connection are open); with it off closing a cursor closes its result only and the
// shared transaction is left to the connection's commit, rollback and close.
#pragma once

#include "python/PythonCharsets.h"
#include "python/PythonConnection.h"
#include "python/PythonErrorHandler.h"
#include "python/PythonObjects.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/MemDataValues.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TCRRecordSet;
class TCRRecordSetClass;
class TCRFieldDesc;
class TDASQLGenerator;
class TSQLGeneratorClass;
class TFieldDesc;
class TParamDesc;
class TPythonModuleMeta;

enum TPythonCursorState : uint8_t {
  psNew,
  psPrepared,
  psParamsSet,
  psExecuted,
  psFetching,
  psFetched,
  psClosing,
  psClosed
};
const char* CursorStateName(TPythonCursorState state);

enum TPythonCursorRowType : uint8_t { rtTuple, rtList, rtDict, rtObject };
enum TPythonCursorFetchMode : uint8_t { fmOne, fmMany, fmAll };
enum TPythonCursorScrollMode : uint8_t { smRelative, smAbsolute };

// The guard kinds of the cursor methods.
enum TPythonCursorGuard : uint8_t { gkSizes = 1, gkExecute = 3, gkFetch = 4, gkClose = 7 };

// The layout of a cursor object.
struct TPyCursorObject {
  PyObject_HEAD
  PyObject* Description;     // None or the description tuple (a reference)
  TPythonObject* Native;     // the native cursor (nullptr once freed)
  PyObject* Connection;      // the connection object (a reference)
  int ArraySize;
  int Closed;
};
static_assert(offsetof(TPyCursorObject, Native) == NativeObjectOffset);

// The declared type of one parameter (setinputsizes) and the values of every row.
struct TPytonValueInfo {
  PyObject* Value = nullptr;  // borrowed; nullptr: the row gave no value
  TPythonType PythonType = ptUnknown;
  int64_t Size = 0;
};
using TPytonValueInfos = std::vector<TPytonValueInfo>;

struct TPythonParamInfo {
  TPythonType PythonType = ptUnknown;
  Word DataType = 0;
  int64_t Size = 0;
  TPytonValueInfos Values;
};
using TPythonParamInfos = std::vector<TPythonParamInfo>;

struct TPythonParamInfoRec {
  int32_t RowCount = 0;
  TPythonParamInfos Params;
  // The command's parameters that take values (output parameters take none), one per entry
  // of Params.
  std::vector<TParamDesc*> Targets;
};

class TPythonCursor;

// A value reader: the value of one data type at `value` as a Python object of kind `type`
// (never ptUnknown or ptNone), `length` its characters or bytes for the data types that
// have one. A new reference; nullptr with the Python error set, or it raises.
using TPythonValueReader = PyObject* (*)(TPythonCursor& cursor, const uint8_t* value, TPythonType type,
                                         int64_t length);

// How the fetch reads one column of the result: chosen once per result, so that a value
// costs its null test, its reader and the Python object only.
struct TPythonColumnReader {
  TCRFieldDesc* Field = nullptr;
  bool Converted = false;             // read through the field's converter or map rule
  TPythonValueReader Read = nullptr;  // nullptr: None for a value of no kind, else refused
  TPythonType Type = ptUnknown;
  int32_t DataOffset = 0;
  int32_t LengthOffset = -1;  // the 16-bit length word; -1 without one
  TIndicatorTest Null;         // Offset -1: the record set's GetNull decides
  // Trailing blanks trimmed from fixed-length text: none, of bytes, or of UTF-16 units;
  // in the record itself or behind the reference it holds.
  enum TTrim : uint8_t { tmNone, tmBytes, tmExtBytes, tmWide, tmExtWide } Trim = tmNone;
  // Read straight by the fetch loop: not converted, a null test of its own, a reader and
  // nothing to trim.
  bool Direct = false;
  // For a direct column, the value's own steps when its reader is one of the common ones
  // (made in the loop, without the call): a 32-bit or 64-bit integer, a double, UTF-8
  // text in the string heap; rkOwnSet reads through ReadInOwnSet, rkCall calls Read.
  enum TKind : uint8_t { rkCall, rkInt32, rkInt64, rkDouble, rkUtf8Heap, rkOwnSet } Kind = rkCall;
  // The codec of a text column whose character set is not the connection's (see
  // TPythonConnection::ColumnCodec); nullptr: the cursor's codec.
  const TTextCodec* TextCodec = nullptr;
};

class TPythonCursor : public TPythonDbObject, public TPythonConnectionCursor {
  KESTRO_CLASS(TPythonCursor, TPythonDbObject)
 public:
  TPythonCursor();
  ~TPythonCursor() override;

  // ---- life ----
  // Binds to the native connection: record sets, generator, the connection's list.
  virtual void InitNative(TPythonConnection* connection, const AnsiString& name);
  virtual const TCRRecordSetClass* GetRecordSetClass() const;
  virtual const TSQLGeneratorClass* GetSQLGeneratorClass() const;  // TDASQLGenerator
  virtual void CreateRecordSet();
  virtual void SetRecordSetOptions(TCRRecordSet& recordSet);
  virtual void CreateCountRecordSet();
  virtual void SetCountRecordSetOptions(TCRRecordSet& recordSet);
  void Close() override;
  void CloseResultData() override;
  // Closes the result whose close a commit left to the end of the running fetch.
  void ClosePendingResult() noexcept;
  PyObject* CursorObject() const override { return nullptr; }
  PyObject* ErrorConnection() const override;
  PyObject* ErrorCursor() const override { return PyObj; }

  // Raises the exception of the guard and answers False when the method may not run:
  // InterfaceError on a closed cursor, ProgrammingError "the cursor is in use" while a call
  // of this cursor runs (see BusyDepth), then the checks of the kind.
  bool Guard(TPythonCursorGuard kind);
  bool ReturnsRows() const;

  // ---- execution ----
  // NULL with the Python error set on failure; the result reference otherwise.
  PyObject* DoExecute(const AnsiString& sql, bool isProc, PyObject* parameters, bool isBatch);
  void Prepare(const AnsiString& sql, bool& started);
  // The EXECUTE PROCEDURE text of a procedure call.
  AnsiString ProcCallText(const AnsiString& name, PyObject* parameters);
  void PrepareBindings(TPythonParamInfoRec& bindings, PyObject* values, bool isBatch);
  void Execute(TPythonParamInfoRec& bindings);
  // Binds rows first .. first + count - 1 of the bindings: as items 0 .. count - 1 of a
  // DML array when arraySize is 2 or more, else the one row as the parameters' values.
  void BindParams(TPythonParamInfoRec& bindings, int32_t first, int32_t count, int32_t arraySize);
  // Puts one Python value into item `item` of a parameter whose data type is set: the
  // value written in the layout of its own data type, then converted to the parameter's
  // ("invalid param type" without a converter, "invalid parameter value" when the
  // converter fails).
  void BindValue(TParamDesc& param, int32_t item, PyObject* value);
  // The same for a value whose kind is known (as DescribeValue found it).
  void BindValue(TParamDesc& param, int32_t item, PyObject* value, TPythonType type);
  // The data type a value of kind `type` is written in before any conversion.
  static Word OwnDataType(PyObject* value, TPythonType type, const TPythonModuleMeta& module);
  // BindValue of a value that is not None, its own data type known and whether the
  // parameter holds objects.
  void BindOwnValue(TParamDesc& param, int32_t item, PyObject* value, TPythonType type, Word own, bool object);
  // Its step for a parameter of another data type than the value's own: the value written
  // at source (length bytes of data type own) through the record set's converter.
  void BindConvertedValue(TParamDesc& param, int32_t item, const void* source, int64_t length, Word own, bool object);
  PyObject* OutParamsToPython();

  // ---- parameters and values (the cursor's converters) ----
  // The declared type of parameter `index` from setinputsizes.
  virtual TPythonParamInfo GetInputSize(int index) const;
  // The kind an output-size item declares: an int ptUnicode, a type object its kind;
  // anything else fails "invalid outputsize, must be an `int` or Type Object".
  TPythonType GetOutputSize(PyObject* item) const;
  // The value, its kind and its size (bytes of text and binary values, else 0).
  virtual TPytonValueInfo DescribeValue(PyObject* value) const;
  virtual void SetParamType(TParamDesc& param, Word dataType, Word subDataType);
  // Run after each parameter's type is set.
  virtual void ParamTypeSet(TParamDesc&) {}
  // The value writer: a Python value of kind `type` in the layout of data type
  // `dataType`, in buffer (grown as needed) or in the object's own storage; answers where
  // the value is and sets its length.
  virtual const void* PythonToDbValue(PyObject* value, TPythonType type, Word dataType, int64_t& length);
  // The value reader: a value of data type `dataType` as a Python object of kind `type` (a
  // new reference; nullptr with the Python error set).
  virtual PyObject* DbValueToPython(const void* value, TPythonType type, Word dataType, Word subDataType,
                                    int64_t length);
  // The reader DbValueToPython uses for a data type and kind; nullptr when there is none
  // (the value is refused).
  virtual TPythonValueReader ValueReaderFor(Word dataType, TPythonType type) const;
  virtual PyObject* TextToPython(const char* text, int64_t length);
  // The codec of the texts of a column, or of each input marker of the prepared statement,
  // when it is not the connection's: nullptr, or an empty list, when each is.
  virtual const TTextCodec* FieldTextCodec(const TCRFieldDesc&) { return nullptr; }
  virtual void InputTextCodecs(size_t, std::vector<const TTextCodec*>& codecs) { codecs.clear(); }
  // How the server describes input marker `marker` of the `markers` of the prepared
  // statement: an exact number of its SQL scale, a float or double, something else, or
  // nothing known.
  struct TDescribedInput {
    enum TKind : uint8_t { ikUnknown, ikExact, ikFloat, ikOther } Kind = ikUnknown;
    int16_t SqlScale = 0;
  };
  virtual TDescribedInput DescribedInput(size_t, size_t) { return {}; }
  // The text of the blob held at value; None for a null blob.
  virtual PyObject* MemoToPython(const void* value);
  // The same for a UTF-16 text blob (dtWideMemo).
  PyObject* WideMemoToPython(const void* value);
  // A value of the writer's layout as the variant a parameter item holds.
  virtual void ValueToVariant(const void* value, int64_t length, Word dataType, Variant& result);
  // A Python value of kind `from` as one of kind `to`; nullptr without a Python error
  // when there is no such conversion or the text does not parse.
  virtual PyObject* ConvertPythonValue(PyObject* value, TPythonType from, TPythonType to);
  // Releases the blob held at value (dtBlob).
  void ReleaseBlobValue(const void* value, Word dataType);
  PyObject* VariantToPython(const Variant& value, Word dataType, int64_t size);
  virtual void SetSQL(const AnsiString& sql);

  // ---- results ----
  void BuildDescription();
  void FillDescription(TCRFieldDesc& field, PyObject* description);
  // Fills Rows; false with the Python error set when a value could not be made.
  bool Fetch(TPythonCursorFetchMode mode, int32_t count);
  int32_t GetRowCount();
  bool Scroll(int32_t value, TPythonCursorScrollMode mode);
  int SetRowType(const AnsiString& name);
  virtual bool SupportsObjectRows() const { return false; }
  virtual PyObject* GetLastRowId() { Py_RETURN_NONE; }

  void AddTypeCast(Word typeCode, Word dataType, int32_t length) override;
  void AddTypeCastByName(const AnsiString& columnName, Word dataType, int32_t length) override;
  void ClearTypeCast() override;

  // The value of one field of the record (a new reference), or nullptr with the Python
  // error set.
  PyObject* FieldToPython(TCRFieldDesc& field, void* recBuf);
  // The same through the field's reader (ColumnReaderOf).
  PyObject* ColumnToPython(const TPythonColumnReader& column, void* recBuf);
  // The value of a column with a TextCodec: its reader's (or converter's) texts in that set.
  PyObject* ReadInOwnSet(const TPythonColumnReader& column, void* recBuf, const uint8_t* value, Word len);
  TPythonColumnReader ColumnReaderOf(TCRFieldDesc& field, const TPythonModuleMeta& module, bool trimFixed);

  // ---- output values as a row ----
  // A statement that returns values without a server cursor (INSERT / UPDATE / UPDATE OR
  // INSERT ... RETURNING, EXECUTE PROCEDURE) run through execute: its output parameters
  // become the columns of the result and their values its one row (none when a RETURNING
  // statement touched no row). Made after the execution.
  void TakeOutputRow();
  void ClearOutputRow();
  bool FetchOutputRow(TPythonCursorFetchMode mode, int32_t count);
  void FillOutputDescription(TParamDesc& param, const AnsiString& name, Word typeCode, PyObject* description);
  // The name of output value index (bytes of the connection's character set) and its
  // database type code: the parameter's name and none here.
  virtual AnsiString OutputColumnName(int index, TParamDesc& param);
  virtual Word OutputTypeCode(TParamDesc& param);

  TPythonConnection* Connection = nullptr;
  // The calls of this cursor running now (execute, fetch, scroll, rowcount). Such a call
  // may run Python code of the caller's (a row generator, a key's __str__, a value's
  // __index__, a finalizer), which may try to close the cursor or its connection or to
  // call the cursor again, also from another thread: the guard refuses every such call,
  // and the connection counts the cursor as in use (its close refuses too), so that the
  // running call ends with its own result or error. Other cursors of the connection stay
  // usable meanwhile, and so do commit and rollback (a commit inside a fetch closes that
  // result when the fetch ends, and the fetch stops short with the cut-result error).
  int32_t BusyDepth = 0;
  TPyRef Description;  // the description tuple
  TPyRef InputSizes;   // the setinputsizes tuple
  TPyRef Rows;         // the last fetch's row or list
  AnsiString Name;
  TPythonCursorState State = psNew;
  AnsiString SQL;
  std::vector<uint8_t> Buffer;
  int32_t DescCount = 0;
  int32_t RowCount = -1;
  bool RowCountKnown = false;
  int32_t RowNumber = 0;
  std::unique_ptr<TCRRecordSet> CountRecordSet;
  std::unique_ptr<TDASQLGenerator> SQLGenerator;
  std::unique_ptr<TCRRecordSet> RecordSet;
  TPythonCursorRowType RowType = rtTuple;
  // The connection's text codec (its character set), taken when the cursor is made.
  TTextCodecPtr Codec = TTextCodec::Utf8();
  // The result is a row of output values (TakeOutputRow); the row itself (a tuple
  // reference) when the statement gave one, and whether it is still to be fetched.
  bool HasOutputResult = false;
  TPyRef OutputRow;
  bool OutputRowPending = false;
  // A commit of the connection closed the result while rows were still to be fetched.
  bool ResultCut = false;
  // A commit came while a fetch of this cursor was running: the result is closed when the
  // cursor's last running call ends (ClosePendingResult).
  bool ResultClosePending = false;

 protected:
  // The visible fields of the record set, in order (rebuilt with the description).
  std::vector<TCRFieldDesc*> visible_fields_;
  // Their readers, made by the first fetch of a result (empty until then).
  std::vector<TPythonColumnReader> column_readers_;
  std::vector<TPyRef> field_names_;  // interned names for dict rows
  std::vector<TPyRef> keep_;
  TPyRef text_bytes_;  // the last str written in a character set other than UTF-8
  // While a binding runs: the codec of each parameter (InputTextCodecs) and the one of the
  // parameter being written (nullptr: the cursor's codec).
  std::vector<const TTextCodec*> input_codecs_;
  const TTextCodec* param_codec_ = nullptr;
  // A parameter value of a type with no kind of its own that the binding takes as another:
  // a bytearray or memoryview as bytes; a decimal.Decimal by its exact digits as text,
  // rounded half-even to the scale of an exact marker that has fewer decimals, and as the
  // nearest float for a float marker. The new value is held in keep; nullptr for a value
  // of any other type.
  PyObject* AdaptedValue(PyObject* value, size_t marker, size_t markers, std::vector<TPyRef>& keep);
  TPyRef decimal_type_;     // decimal.Decimal, once a value of no kind was met
  TPyRef decimal_context_;  // a context of ample precision, rounding half-even
  std::vector<std::pair<int16_t, TPyRef>> decimal_exponents_;  // Decimal 1E<scale> by SQL scale
  // While ReadInOwnSet runs: the codec TextToPython reads with instead of the cursor's.
  const TTextCodec* column_codec_ = nullptr;            // the parameter values of the running execution
  std::vector<uint8_t> convert_buffer_; // the destination of the binding's conversions (only grows)
  std::vector<uint8_t> blob_buffer_;    // the content of the text blob being read (only grows)
  // blob_buffer_ with room for size bytes, and its end of use.
  uint8_t* BlobScratch(int64_t size);
  void ReleaseBlobScratch();
  const TPythonModuleMeta* bind_module_ = nullptr;  // the module's class while a binding runs
  void ClearFieldCache();
  // The visible fields of the record set and their names.
  void CacheFields();
  // The readers of the visible fields.
  void PrepareColumnReaders();
  // The record's values as a new row of the kind (a new reference; nullptr with the Python
  // error set, or it raises), through the column readers.
  PyObject* RowToPython(void* recBuf, TPythonCursorRowType rowType);
  template <TPythonCursorRowType Kind>
  PyObject* BuildRow(void* recBuf);
  PyObject* ConvertedFieldToPython(TCRFieldDesc& field, void* recBuf);
};

// A command class of the cursor unit that overrides nothing; nothing in this system creates
// one.
class TDummyCommand : public TCRCommand {
  KESTRO_CLASS_META(TDummyCommand, TCRCommand, TCRCommandClass)
};

// ---- the type classes -----------------------------------------------------------------------

struct TPythonCursorTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonCursor
};

class TPythonCursorType : public TPythonObjectType {
  KESTRO_CLASS_META(TPythonCursorType, TPythonObjectType, TPythonCursorTypeMeta)
 public:
  bool Ready() override;
  TPythonObject* CreateObject(PyTypeObject* type = nullptr) override;
};

// The native cursor of a cursor object (nullptr when none).
TPythonCursor* CursorOf(PyObject* object);

}  // namespace kestro

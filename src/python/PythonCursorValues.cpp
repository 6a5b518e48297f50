/*
 * Turns the values of a fetched record, of command parameters and of variants into Python objects,
 * and converts Python values from one kind to another. A table indexed by data type gives a reader
 * function, and each reader refuses the Python kinds it cannot produce. For rows,
 * PrepareColumnReaders first works out offsets, null test, reader and trimming per column;
 * RowToPython then applies these plans to each record buffer. Texts are decoded through the
 * cursor's codec unless column_codec_ is set for the duration of one read. A null result normally
 * means that a Python error is set, while refusals are thrown as C++ exceptions.
 */
#include "python/PythonCursorInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/CRTimeStamp.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "datavalues/MemDataBlob.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Variant.h"
#include "python/PythonConverters.h"
#include "python/PythonModuleInfo.h"
#include "python/PythonModuleState.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// Turns a day number, where 1 is 0001-01-01, into a proleptic Gregorian date with integer
// arithmetic alone. Years are counted from 1 March, so the leap day falls at the end of a year and
// needs no special case. For 719163: z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
// which gives 1970-01-01.
void CivilFromFarDays(int64_t dayNumber, int& year, int& month, int& day) {
  int64_t z = dayNumber - 719163 + 719468;
  // Division in C++ rounds toward zero, so a negative z is shifted first to get the floor: z = -1
  // gives era -1, not 0, and doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days passed so far are taken out before dividing by 365; the last term keeps the
  // final day of the 400-year era in year 399 instead of spilling into year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March on repeat a pattern of 153 days per five months, so mp runs from 0 for March
  // to 11 for February.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a March-based year, so they belong to the next civil year.
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

namespace {

// Python's own constructor checks the range: a year outside 1 to 9999 gives null with a ValueError
// set.
PyObject* NewDate(int64_t dayNumber) {
  int y, m, d;
  CivilFromDays(dayNumber, y, m, d);
  PyDateTime_CAPI* api = CursorDateTimeApi();
  return api->Date_FromDate(y, m, d, api->DateType);
}

// Py_None as the time zone makes the result naive; NewDateTime does the same.
PyObject* NewTime(int h, int mi, int s, int us) {
  PyDateTime_CAPI* api = CursorDateTimeApi();
  return api->Time_FromTime(h, mi, s, us, Py_None, api->TimeType);
}

PyObject* NewDateTime(int y, int mo, int d, int h, int mi, int s, int us) {
  PyDateTime_CAPI* api = CursorDateTimeApi();
  return api->DateTime_FromDateAndTime(y, mo, d, h, mi, s, us, Py_None, api->DateTimeType);
}

// A TDateTime taken to whole milliseconds as (day number, milliseconds).
TTimeStamp StampOf(double value) { return DateTimeToTimeStamp(value); }

// A bytes object as the module's binary type (the bytes themselves without the type).
PyObject* BinaryOf(TPyRef bytes) {
  // Takes over the reference. A null passes through with its Python error still set, so callers
  // can hand over the result of a bytes constructor unchecked.
  if (!bytes) return nullptr;
  PyTypeObject* type = ModuleTypeRecordOf(mtBinary);
  if (type == nullptr) return bytes.Release();
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), bytes.Get(), nullptr);
}

PyObject* BytesToBinary(const void* data, Py_ssize_t size) {
  // An empty value must not pass its pointer on: the constructor is given a valid literal and size
  // 0, whatever data holds.
  return BinaryOf(
      TPyRef(PyBytes_FromStringAndSize(size > 0 ? static_cast<const char*>(data) : "", size > 0 ? size : 0)));
}

// The content of a blob read straight into a new bytes object.
PyObject* BlobBytes(TBlob& blob) {
  // The object is allocated at full size and the blob is read into its storage, which saves a
  // second copy. This is allowed only while nobody else holds the new bytes object.
  const int64_t size = blob.GetSize();
  if (size <= 0) return PyBytes_FromStringAndSize("", 0);
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
  TPyRef bytes(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  if (!bytes) return nullptr;
  const int64_t got = blob.Read(0, size, PyBytes_AS_STRING(bytes.Get()));
  if (got >= size) return bytes.Release();
  // A short read would leave uninitialised bytes at the end, so the object is cut to what arrived.
  // _PyBytes_Resize needs the sole reference and may move the object, hence the release from the
  // holder first; on failure it frees the object itself and sets the error.
  PyObject* shorter = bytes.Release();
  if (_PyBytes_Resize(&shorter, static_cast<Py_ssize_t>(std::max<int64_t>(got, 0))) != 0) return nullptr;
  return shorter;
}

[[noreturn]] void CannotCreate(const char* name) {
  throw Exception(Format("cannot create `%s` from the value", {name}));
}

// The dynamic_cast gives null both for an empty slot and for an object that is not a blob, so
// callers have one test for both.
TBlob* BlobAt(const void* valueBuf) { return dynamic_cast<TBlob*>(TData::GetObjectFromBuf(valueBuf)); }

// ---- the value reader: one routine per data type, chosen by a table -------------------------

// The refusal of a value whose data type cannot give a Python object of kind T.
[[noreturn]] void Refuse(TPythonType t) {
  // No case needs a break, since CannotCreate does not return. Date and time kinds fall under the
  // default and get the general message.
  switch (t) {
    case ptLong: CannotCreate("int");
    case ptFloat: CannotCreate("float");
    case ptUnicode: CannotCreate("Unicode");
    case ptBytes: CannotCreate("bytes");
    case ptBinary: CannotCreate("Binary");
    case ptBool: CannotCreate("bool");
    default: throw Exception(SUnsupportedValueType);
  }
}

using TValueReader = TPythonValueReader;

// Negative lengths count as empty, so the readers can pass on a failed or missing length without a
// test of their own.
Py_ssize_t SizeOf(int64_t len) { return len > 0 ? static_cast<Py_ssize_t>(len) : 0; }

// UTF-16 code units as a str.
PyObject* WideTextToPython(const void* p, int64_t units) {
  // An order of -1 fixes little-endian decoding. A leading byte order mark is therefore kept as a
  // character rather than consumed, and unpaired surrogates are replaced instead of raising an
  // error. The size is in bytes, two per unit.
  int order = -1;
  return PyUnicode_DecodeUTF16(p != nullptr ? static_cast<const char*>(p) : "", SizeOf(units) * 2, "replace", &order);
}

// Shared end of the byte readers: any kind other than the two byte kinds is refused, even when the
// value is empty.
PyObject* BytesOf(TPythonType t, const char* p, int64_t n) {
  if (t == ptBinary) return BytesToBinary(p, SizeOf(n));
  if (t == ptBytes) return PyBytes_FromStringAndSize(n > 0 ? p : "", SizeOf(n));
  Refuse(t);
}

// The text lies in the record itself, and len counts bytes, not characters.
PyObject* ReadString(TPythonCursor& c, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptUnicode) Refuse(t);
  return c.TextToPython(reinterpret_cast<const char*>(v), len);
}

// Here the record holds a pointer to the text. A null pointer reads as an empty str, not as None,
// because nulls are settled before a reader runs.
PyObject* ReadExtString(TPythonCursor& c, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptUnicode) Refuse(t);
  const char* p = Load<const char*>(v);
  return c.TextToPython(p != nullptr ? p : "", p != nullptr ? len : 0);
}

// For the wide readers len counts 16-bit units, not bytes.
PyObject* ReadWideString(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptUnicode) Refuse(t);
  return WideTextToPython(v, len);
}

PyObject* ReadExtWideString(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptUnicode) Refuse(t);
  const char* p = Load<const char*>(v);
  return WideTextToPython(p, p != nullptr ? len : 0);
}

// The integer readers differ only in how the stored width is extended to 64 bits. Eight bits of
// 0xFF become -1 here and 255 in ReadUnsigned, so the table must pair each type with the right
// one.
template <class T>
PyObject* ReadSigned(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptLong) Refuse(t);
  return PyLong_FromLongLong(Load<T>(v));
}

template <class T>
PyObject* ReadUnsigned(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptLong) Refuse(t);
  return PyLong_FromUnsignedLongLong(Load<T>(v));
}

template <class T>
PyObject* ReadReal(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptFloat) Refuse(t);
  return PyFloat_FromDouble(static_cast<double>(Load<T>(v)));
}

PyObject* ReadExtended(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptFloat) Refuse(t);
  // The stored number takes 10 bytes, while a long double usually occupies more; it is zeroed
  // first so that the padding is defined. This relies on long double having the x87 80-bit layout.
  long double x = 0;
  std::memcpy(&x, v, 10);
  return PyFloat_FromDouble(static_cast<double>(x));
}

// dtBCD: a 64-bit integer scaled by 10000.
PyObject* ReadScaled(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptFloat) Refuse(t);
  // For example, a stored 125000 gives 12.5. The result is a float, so integers beyond 2^53 lose
  // their lowest digits.
  return PyFloat_FromDouble(static_cast<double>(Load<int64_t>(v)) / 10000.0);
}

PyObject* ReadBoolean(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptBool) Refuse(t);
  // The flag takes 16 bits, and any nonzero pattern counts as true, so both 1 and -1 give True.
  return PyBool_FromLong(Load<int16_t>(v) != 0);
}

PyObject* ReadBytes(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t len) {
  return BytesOf(t, reinterpret_cast<const char*>(v), len);
}

// The pointer is loaded before the kind is checked, but BytesOf still refuses a wrong kind; a null
// pointer gives empty bytes.
PyObject* ReadExtVarBytes(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t len) {
  const char* p = Load<const char*>(v);
  return BytesOf(t, p, p != nullptr ? len : 0);
}

// A binary blob: its bytes; None without a blob object. (A null field never reaches the
// reader; the blob of an empty value reads as empty.)
PyObject* ReadBlob(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  // The kind is checked before the blob is looked at, so a wrong kind is refused even for a slot
  // without a blob.
  if (t != ptBytes && t != ptBinary) Refuse(t);
  TBlob* blob = BlobAt(v);
  if (blob == nullptr) Py_RETURN_NONE;
  PyObject* bytes = BlobBytes(*blob);
  // BlobBytes may have failed; BinaryOf passes that null on with its error.
  return t == ptBinary ? BinaryOf(TPyRef(bytes)) : bytes;
}

// Text blobs: their text as a str, or their bytes.
PyObject* ReadMemo(TPythonCursor& c, const uint8_t* v, TPythonType t, int64_t len) {
  // Only a request for text is decoded; byte kinds get the blob's content unchanged through
  // ReadBlob, which also refuses the remaining kinds.
  if (t == ptUnicode) return c.MemoToPython(v);
  return ReadBlob(c, v, t, len);
}

PyObject* ReadWideMemo(TPythonCursor& c, const uint8_t* v, TPythonType t, int64_t len) {
  if (t != ptUnicode) return ReadBlob(c, v, t, len);
  return c.WideMemoToPython(v);
}

// A date-time value of data type D (dtDate, dtTime or dtDateTime): a TDateTime taken to
// whole milliseconds.
PyObject* FromDateTime(double value, TPythonType t, Word d) {
  const TTimeStamp ts = StampOf(value);
  // A pure date drops whatever time part the number carries, so a dtDate read as a datetime is at
  // midnight.
  const int ms = d == dtDate ? 0 : ts.Time;
  switch (t) {
    case ptDate:
      // A time of day has no date to give, and a date no time; both leave the switch and end in
      // Refuse.
      if (d == dtTime) break;
      return NewDate(ts.Date);
    case ptTime:
      if (d == dtDate) break;
      // Splits milliseconds of the day: 45296789 gives 12, 34, 56 and 789000 microseconds. The
      // remainder is multiplied by 1000 because Python counts microseconds.
      return NewTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 * 1000);
    case ptDateTime: {
      // A time without a date gets 0001-01-01, the earliest date Python can hold, as do the
      // module's own time types below.
      int y = 1, m = 1, dd = 1;
      if (d != dtTime) CivilFromDays(ts.Date, y, m, dd);
      return NewDateTime(y, m, dd, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 * 1000);
    }
    default:
      break;
  }
  Refuse(t);
}

PyObject* ReadDate(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  return FromDateTime(Load<double>(v), t, dtDate);
}
PyObject* ReadTime(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  return FromDateTime(Load<double>(v), t, dtTime);
}
PyObject* ReadDateTime(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  return FromDateTime(Load<double>(v), t, dtDateTime);
}

// A time stamp whose fraction is `us` microseconds.
PyObject* FromSQLTimeStamp(const TSQLTimeStamp& ts, int us, TPythonType t) {
  // The microseconds come as an argument because the Fractions field has a different unit
  // depending on the data type; this function does not look at ts.Fractions. The fields go to
  // Python unchecked, and its constructors reject impossible dates with a ValueError.
  switch (t) {
    case ptDate: {
      PyDateTime_CAPI* api = CursorDateTimeApi();
      return api->Date_FromDate(ts.Year, ts.Month, ts.Day, api->DateType);
    }
    case ptTime: return NewTime(ts.Hour, ts.Minute, ts.Second, us);
    case ptDateTime: return NewDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, us);
    default: Refuse(t);
  }
}

// The data-access layer's time stamp: its fraction counts milliseconds.
PyObject* ReadSQLTimeStamp(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  const auto ts = Load<TSQLTimeStamp>(v);
  // A fraction of 123 becomes 123000 microseconds; the remainder keeps the result below a million,
  // as Python requires.
  return FromSQLTimeStamp(ts, static_cast<int>(ts.Fractions % 1000) * 1000, t);
}

// The module's time stamp of a time of day: its fraction counts microseconds.
PyObject* ReadPythonTimeStamp(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  // A date is refused here, since FromSQLTimeStamp would otherwise accept it and return the
  // placeholder 0001-01-01.
  if (t != ptTime && t != ptDateTime) Refuse(t);
  auto ts = Load<TSQLTimeStamp>(v);
  ts.Year = 1;
  ts.Month = 1;
  ts.Day = 1;
  return FromSQLTimeStamp(ts, static_cast<int>(ts.Fractions % 1000000), t);
}

// The module's 12-byte time of day.
PyObject* ReadPythonTime(TPythonCursor&, const uint8_t* v, TPythonType t, int64_t) {
  if (t != ptTime && t != ptDateTime) Refuse(t);
  // The fields are picked one by one by their offsets within the value. The stamp's own fraction
  // stays 0, as the microseconds travel beside it.
  TSQLTimeStamp ts{1, 1, 1, Load<uint16_t>(v + PythonTimeHourOffset), Load<uint16_t>(v + PythonTimeMinuteOffset),
                   Load<uint16_t>(v + PythonTimeSecondOffset), 0};
  return FromSQLTimeStamp(ts, static_cast<int>(Load<uint32_t>(v + PythonTimeFractionOffset) % 1000000), t);
}

// One pair of the list below. The list can stand in any order, as TValueReaderTable spreads it
// into an array.
struct TValueReaderEntry {
  Word DataType;
  TValueReader Read;
};

constexpr TValueReaderEntry ValueReaderEntries[] = {
    {dtString, ReadString},
    {dtFixedChar, ReadString},
    {dtGuid, ReadString},
    {dtExtString, ReadExtString},
    {dtWideString, ReadWideString},
    {dtFixedWideChar, ReadWideString},
    {dtExtWideString, ReadExtWideString},
    {dtInt8, ReadSigned<int8_t>},
    {dtInt16, ReadSigned<int16_t>},
    {dtInt32, ReadSigned<int32_t>},
    {dtInt64, ReadSigned<int64_t>},
    {dtUInt8, ReadUnsigned<uint8_t>},
    {dtUInt16, ReadUnsigned<uint16_t>},
    {dtUInt32, ReadUnsigned<uint32_t>},
    {dtUInt64, ReadUnsigned<uint64_t>},
    {dtSingle, ReadReal<float>},
    {dtFloat, ReadReal<double>},
    {dtExtended, ReadExtended},
    {dtCurrency, ReadReal<double>},  // the record store's form of a currency amount
    {dtBCD, ReadScaled},
    {dtDate, ReadDate},
    {dtTime, ReadTime},
    {dtDateTime, ReadDateTime},
    {dtSQLTimeStamp, ReadSQLTimeStamp},
    {dtBoolean, ReadBoolean},
    {dtBytes, ReadBytes},
    {dtVarBytes, ReadBytes},
    {dtExtVarBytes, ReadExtVarBytes},
    {dtBlob, ReadBlob},
    {dtMemo, ReadMemo},
    {dtWideMemo, ReadWideMemo},
    {dtPythonTime, ReadPythonTime},
    {dtPythonTimeStamp, ReadPythonTimeStamp},
};

// The highest data type in the list sets the size. A new entry with a larger code needs this
// constant raised; otherwise its write falls outside the array and the constant initialisation
// below does not compile.
constexpr size_t ReaderTableSize = dtPythonTimeStamp + 1;

// Array form of the list, built at compile time, so a lookup is one index. Data types without an
// entry stay null, and for a type listed twice the later entry would win.
struct TValueReaderTable {
  TValueReader Readers[ReaderTableSize] = {};
  constexpr TValueReaderTable() {
    for (const TValueReaderEntry& e : ValueReaderEntries) Readers[e.DataType] = e.Read;
  }
};

constexpr TValueReaderTable ValueReaders;

// The bytes of a variant byte array.
PyObject* ByteArrayToPython(const Variant& value) {
  // Locking needs a variant that can be changed, so a copy is locked. Bounds are inclusive: 0 to 3
  // makes four bytes, and a high bound below the low one makes an empty array.
  Variant copy = value;
  const int32_t low = VarArrayLowBound(copy, 1), high = VarArrayHighBound(copy, 1);
  const Py_ssize_t n = high >= low ? high - low + 1 : 0;
  void* data = VarArrayLock(copy);
  // The bytes are copied while the array is locked. The result is returned only after the unlock,
  // which also runs when the allocation gave null.
  PyObject* result = PyBytes_FromStringAndSize(n > 0 ? static_cast<const char*>(data) : "", n);
  VarArrayUnlock(copy);
  return result;
}

}  // namespace

// The requested Python kind plays no part in this choice; the reader itself accepts or refuses it.
// Codes beyond the table give null, like types without a reader.
TPythonValueReader TPythonCursor::ValueReaderFor(Word dataType, TPythonType) const {
  return dataType < ReaderTableSize ? ValueReaders.Readers[dataType] : nullptr;
}

PyObject* TPythonCursor::DbValueToPython(const void* value, TPythonType type, Word dataType, Word, int64_t length) {
  // Kinds without a Python form give None before a reader is sought, so they do not lead to a
  // refusal.
  if (type == ptUnknown || type == ptNone) Py_RETURN_NONE;
  const TValueReader read = ValueReaderFor(dataType, type);
  if (read == nullptr) Refuse(type);
  return read(*this, static_cast<const uint8_t*>(value), type, length);
}

// column_codec_ is set only while ReadInOwnSet runs; at other times the cursor's Codec decodes.
// Negative lengths read as empty.
PyObject* TPythonCursor::TextToPython(const char* text, int64_t length) {
  // Bytes of the connection's character set, or of the column's own.
  return (column_codec_ != nullptr ? column_codec_ : Codec.get())->Decode(text, SizeOf(length));
}

PyObject* TPythonCursor::MemoToPython(const void* value) {
  TBlob* blob = BlobAt(value);
  if (blob == nullptr) Py_RETURN_NONE;
  if (blob->IsUnicode()) {
    const AnsiString text = blob->AsString();
    return TextToPython(text.data(), static_cast<int64_t>(text.size()));
  }
  // The bytes through the cursor's blob buffer, which is kept for the next value.
  const int64_t size = blob->GetSize();
  if (size <= 0) return TextToPython("", 0);
  // The buffer may be larger than asked for, so the decoded length comes from the read, not from
  // the buffer. It may be released only after the text has been built from it.
  uint8_t* bytes = BlobScratch(size);
  const int64_t got = blob->Read(0, size, bytes);
  PyObject* text = TextToPython(reinterpret_cast<const char*>(bytes), got);
  ReleaseBlobScratch();
  return text;
}

PyObject* TPythonCursor::WideMemoToPython(const void* value) {
  TBlob* blob = BlobAt(value);
  if (blob == nullptr) Py_RETURN_NONE;
  if (!blob->IsUnicode()) {
    const WideString text = blob->AsWideString();
    return WideTextToPython(text.data(), static_cast<int64_t>(text.size()));
  }
  // Every unit of the size counts, a part the read did not fill as zeros.
  const int64_t size = blob->GetSize();
  if (size <= 0) return WideTextToPython(nullptr, 0);
  // An odd size is rounded up: 5 bytes make 3 units, and the missing sixth byte is filled with
  // zero below.
  const int64_t units = (size + 1) / 2;
  uint8_t* bytes = BlobScratch(units * 2);
  const int64_t got = std::clamp<int64_t>(blob->Read(0, size, bytes), 0, units * 2);
  // The buffer still holds bytes of earlier values, so the unread tail must be cleared or it would
  // show up as text.
  std::memset(bytes + got, 0, static_cast<size_t>(units * 2 - got));
  PyObject* text = WideTextToPython(bytes, units);
  ReleaseBlobScratch();
  return text;
}

// Grows the buffer but does not shrink it. The pointer holds until the next call that grows or
// releases the buffer, so only one value can use it at a time. A negative size turns into a huge
// unsigned one and ends in bad_alloc.
uint8_t* TPythonCursor::BlobScratch(int64_t size) {
  if (static_cast<uint64_t>(size) > blob_buffer_.max_size()) throw std::bad_alloc();
  if (blob_buffer_.size() < static_cast<size_t>(size)) blob_buffer_.resize(static_cast<size_t>(size));
  return blob_buffer_.data();
}

void TPythonCursor::ReleaseBlobScratch() {
  // Kept for the next value up to a megabyte; a larger one goes at once.
  constexpr size_t Kept = size_t{1} << 20;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  if (blob_buffer_.size() > Kept) std::vector<uint8_t>().swap(blob_buffer_);
}

void TPythonCursor::ReleaseBlobValue(const void* value, Word dataType) {
  // Other data types are left alone, including the memo types, although their slots hold blobs as
  // well.
  if (dataType != dtBlob) return;
  if (TBlob* blob = BlobAt(value)) blob->Release();
}

// A variant of a parameter value as a Python object, read by the value reader from the
// variant's own storage (a date-time in the form the reader takes for the parameter's
// data type).
PyObject* TPythonCursor::VariantToPython(const Variant& value, Word dataType, int64_t size) {
  // Used for date variants only; the other branches choose their kind from the variant's own type.
  const TPythonType t = CurrentModuleClass()->DataTypeToPython(dataType);
  switch (value.VType()) {
    case varEmpty: case varNull: Py_RETURN_NONE;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: {
      const int64_t n = value.AsInt64();
      return DbValueToPython(&n, ptLong, dtInt64, 0, 0);
    }
    // Kept apart from the signed types, since a value above the signed 64-bit maximum would come
    // out negative through AsInt64.
    case varUInt64: {
      const uint64_t n = value.AsUInt64();
      return DbValueToPython(&n, ptLong, dtUInt64, 0, 0);
    }
    case varSingle: case varDouble: {
      const double d = value.AsDouble();
      return DbValueToPython(&d, ptFloat, dtFloat, 0, 0);
    }
    case varCurrency: {
      // The amount arrives as a count of ten-thousandths, so 125000 gives 12.5.
      const double d = static_cast<double>(value.AsCurrency()) / 10000.0;
      return DbValueToPython(&d, ptFloat, dtFloat, 0, 0);
    }
    case varBoolean: {
      const int16_t b = value.AsBoolean() ? 1 : 0;
      return DbValueToPython(&b, ptBool, dtBoolean, 0, 0);
    }
    case varDate: {
      const double d = value.AsDate();
      // The parameter's data type decides whether the moment is shown as a date, a time or both. A
      // parameter of any other kind gets a full datetime, so nothing of the value is dropped.
      const Word form = t == ptDate ? dtDate : t == ptTime ? dtTime : dtDateTime;
      return DbValueToPython(&d, t == ptDate || t == ptTime ? t : ptDateTime, form, 0, size);
    }
    case varString: {
      const AnsiString text = value.AsString();
      return DbValueToPython(text.data(), ptUnicode, dtString, 0, static_cast<int64_t>(text.size()));
    }
    case varOleStr: {
      const AnsiString text = value.AsString();  // UTF-8 of the UTF-16 text
      // Decoded directly, not through TextToPython, because this text is UTF-8 whatever character
      // set the connection uses.
      return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    }
    default:
      // The array type is a combination of two flags and the time stamp is recognised by a
      // function, so neither goes through a case label of its own. Both must be tested before the
      // text fallback, which would otherwise try to convert them to strings.
      if (value.VType() == (varArray | varByte)) return ByteArrayToPython(value);
      if (VarIsSQLTimeStamp(value)) {
        const TSQLTimeStamp ts = VarToSQLTimeStamp(value);
        return DbValueToPython(&ts, ptDateTime, dtSQLTimeStamp, 0, 0);
      }
      // Last resort: whatever can be expressed as text is returned as text, and a C++ exception on
      // the way gives None rather than failing the call.
      try {
        const AnsiString text = value.AsString();
        return DbValueToPython(text.data(), ptUnicode, dtString, 0, static_cast<int64_t>(text.size()));
      } catch (const std::exception&) {
        Py_RETURN_NONE;
      }
  }
}

namespace {

// The text without its fraction of a second and the fraction as microseconds: scanning back
// from the end, a blank or the time separator ends the search (no fraction); the decimal
// separator after the first character splits. Every digit after the separator counts,
// padded on the right to six.
std::pair<AnsiString, int64_t> SplitFraction(const AnsiString& text, const TFormatSettings& settings) {
  // With ':' and '.' as separators, "12:34:56.5" gives "12:34:56" and 500000, and "12:34:56" gives
  // the whole text and 0. In "12:34:56.5 PM" the scan stops at the blank, so the text stays whole.
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == ' ' || c == settings.TimeSeparator) break;
    if (c == settings.DecimalSeparator) {
      if (i == 0) break;
      AnsiString digits = text.substr(i + 1);
      if (digits.size() < 6) digits.append(6 - digits.size(), '0');
      int64_t us = 0;
      for (char d : digits) {
        // Anything but digits after the separator means it did not start a plain fraction, so the
        // text is handed back unsplit for the parser to judge.
        if (d < '0' || d > '9') return {text, 0};
        // Stops before the next step could overflow. More than six digits are not rounded:
        // ".1234567" gives 1234567, which the caller rejects as a million or more.
        if (us > (INT64_MAX - 9) / 10) return {text, 0};
        us = us * 10 + (d - '0');
      }
      return {text.substr(0, i), us};
    }
  }
  return {text, 0};
}

}  // namespace

// Returns a new reference, or null without a Python error when there is no conversion. Callers
// must therefore test for null themselves and must not treat it as a raised exception.
PyObject* TPythonCursor::ConvertPythonValue(PyObject* value, TPythonType from, TPythonType to) {
  if (from == to) return PyIncRef(value);
  PyObject* result = nullptr;
  switch (to) {
    case ptLong:
      // Base 0 follows Python's literal rules: "0x10" gives 16, while "010" is refused.
      if (from == ptUnicode) result = PyLong_FromUnicodeObject(value, 0);
      break;
    case ptFloat:
      if (from == ptUnicode) result = PyFloat_FromString(value);
      break;
    case ptUnicode:
      // %S formats with str(), so this works for a value of any kind.
      result = PyUnicode_FromFormat("%S", value);
      break;
    case ptBytes:
      // Accepts objects with a buffer and iterables of small integers. A str is refused, since no
      // encoding is given; that error is cleared at the end.
      result = PyBytes_FromObject(value);
      break;
    case ptBinary: {
      TPyRef bytes(PyBytes_FromObject(value));
      if (bytes) result = BytesToBinary(PyBytes_AS_STRING(bytes.Get()), PyBytes_GET_SIZE(bytes.Get()));
      break;
    }
    case ptDate: case ptTime: case ptDateTime: {
      if (from != ptUnicode) break;
      const char* utf8 = PyUnicode_AsUTF8(value);
      if (utf8 == nullptr) break;
      const TFormatSettings& settings = ModuleFormatSettings();
      TDateTime moment = 0;
      if (to == ptDate) {
        if (!TryStrToDate(utf8, moment, settings)) break;
        result = FromDateTime(moment, ptDate, dtDate);
        break;
      }
      // The fraction is cut off before parsing and carried separately, because the moment is later
      // taken to whole milliseconds and would lose the last three digits.
      const auto [text, us] = SplitFraction(utf8, settings);
      if (us >= 1000000) break;
      const bool parsed = to == ptTime ? TryStrToTime(text, moment, settings) : TryStrToDateTime(text, moment, settings);
      if (!parsed) break;
      const TTimeStamp ts = DateTimeToTimeStamp(moment);
      // Only whole seconds are taken from the parsed moment; the microseconds come from the text.
      const int seconds = ts.Time / 1000;
      int y = 1, m = 1, d = 1;
      CivilFromDays(ts.Date, y, m, d);
      result = to == ptTime ? NewTime(seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<int>(us))
                            : NewDateTime(y, m, d, seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<int>(us));
      break;
    }
    default:
      break;
  }
  // No conversion, or one Python refused: nothing, without an error.
  if (result == nullptr) PyErr_Clear();
  return result;
}

PyObject* TPythonCursor::OutParamsToPython() {
  TParamDescs& params = RecordSet->GetCommand()->Params();
  // Without parameters the result is None, not an empty tuple. Otherwise every parameter gets a
  // place in the tuple, whatever its direction, so positions match the command's parameter list.
  if (params.Count() == 0) Py_RETURN_NONE;
  TPyRef tuple(PyTuple_New(params.Count()));
  if (!tuple) return nullptr;
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc* param = params.Items(i);
    PyObject* item =
        param->GetNull() ? PyIncRef(Py_None) : VariantToPython(param->GetValue(), param->GetDataType(), param->GetSize());
    // Dropping the half-filled tuple is fine, as its remaining slots are null. PyTuple_SET_ITEM
    // takes over the item's reference, so a stored item must not be released here.
    if (item == nullptr) return nullptr;
    PyTuple_SET_ITEM(tuple.Get(), i, item);
  }
  return tuple.Release();
}

TPythonColumnReader TPythonCursor::ColumnReaderOf(TCRFieldDesc& field, const TPythonModuleMeta& module,
                                                  bool trimFixed) {
  TPythonColumnReader c;
  c.Field = &field;
  // Converted and mapped values take the general road.
  c.Converted = field.Converter != nullptr || field.MapRule != nullptr;
  if (c.Converted) {
    c.TextCodec = FieldTextCodec(field);
    return c;
  }
  const Word d = field.DataType();
  c.Type = module.DataTypeToPython(d);
  c.DataOffset = field.DataOffset;
  c.Null = RecordSet->IndicatorTestOf(field);
  if (c.Type != ptUnknown && c.Type != ptNone) c.Read = ValueReaderFor(d, c.Type);
  // Direct allows the shortcut that skips the checks of ColumnToPython. It needs a reader and a
  // null indicator that can be tested in the record itself.
  c.Direct = c.Read != nullptr && c.Null.Offset >= 0;
  // Texts of the column's own set: read with its codec.
  if (c.Type == ptUnicode && (c.Read == ReadString || c.Read == ReadExtString || c.Read == ReadMemo)) {
    c.TextCodec = FieldTextCodec(field);
    if (c.TextCodec != nullptr) c.Kind = TPythonColumnReader::rkOwnSet;
  }
  // The common readers' own steps, for the readers the table gives (a cursor class may
  // choose others).
  if (c.Read == ReadSigned<int32_t> && c.Type == ptLong) c.Kind = TPythonColumnReader::rkInt32;
  if (c.Read == ReadSigned<int64_t> && c.Type == ptLong) c.Kind = TPythonColumnReader::rkInt64;
  if (c.Read == ReadReal<double> && c.Type == ptFloat) c.Kind = TPythonColumnReader::rkDouble;
  // Columns without a stored length end here: there is nothing to trim, and their readers receive
  // length 0.
  if (!field.HasValueLen()) return c;
  c.LengthOffset = field.Offset;
  // The shortcut decodes as UTF-8 without asking a codec, so it is barred for columns with a codec
  // of their own and for connections in another character set.
  if (c.Read == ReadExtString && c.Type == ptUnicode && c.TextCodec == nullptr && Codec->IsUtf8())
    c.Kind = TPythonColumnReader::rkUtf8Heap;
  if (!field.Fixed || !trimFixed) return c;
  switch (d) {
    case dtString: case dtFixedChar: c.Trim = TPythonColumnReader::tmBytes; break;
    case dtExtString: c.Trim = TPythonColumnReader::tmExtBytes; break;
    case dtWideString: case dtFixedWideChar: c.Trim = TPythonColumnReader::tmWide; break;
    case dtExtWideString: c.Trim = TPythonColumnReader::tmExtWide; break;
    default: break;
  }
  // The direct path does not trim, so a column that needs trimming goes through ColumnToPython
  // even if it has a reader and an indicator.
  c.Direct = c.Direct && c.Trim == TPythonColumnReader::tmNone;
  return c;
}

// Must run before rows are built, and again when the visible fields or the trimming option change,
// as the plans keep field pointers and settings. The order follows visible_fields_, and BuildRow
// uses the same index for field_names_.
void TPythonCursor::PrepareColumnReaders() {
  column_readers_.clear();
  column_readers_.reserve(visible_fields_.size());
  const TPythonModuleMeta& module = *CurrentModuleClass();
  const bool trimFixed = RecordSet->TrimFixedChar();
  for (TCRFieldDesc* field : visible_fields_) column_readers_.push_back(ColumnReaderOf(*field, module, trimFixed));
}

PyObject* TPythonCursor::ReadInOwnSet(const TPythonColumnReader& c, void* recBuf, const uint8_t* value, Word len) {
  column_codec_ = c.TextCodec;
  // Clears the codec on every way out, exceptions included; otherwise the next column would be
  // decoded in this one's character set. It resets to null, not to a former value, so these calls
  // must not be nested.
  ScopeExit restore([this] { column_codec_ = nullptr; });
  if (c.Converted) return ConvertedFieldToPython(*c.Field, recBuf);
  return c.Read(*this, value, c.Type, len);
}

// The general path for one column: conversion, null test, missing reader, trimming and own
// character set, in that order. Returns a new reference.
PyObject* TPythonCursor::ColumnToPython(const TPythonColumnReader& c, void* recBuf) {
  if (c.Converted) {
    if (c.TextCodec != nullptr) return ReadInOwnSet(c, recBuf, nullptr, 0);
    return ConvertedFieldToPython(*c.Field, recBuf);
  }
  // A negative offset means that the indicator cannot be tested in place, so the record set is
  // asked instead.
  if (c.Null.Offset >= 0 ? c.Null.IsNull(recBuf) : RecordSet->GetNull(c.Field, recBuf)) Py_RETURN_NONE;
  if (c.Read == nullptr) {
    if (c.Type == ptUnknown || c.Type == ptNone) Py_RETURN_NONE;
    Refuse(c.Type);
  }
  const uint8_t* value = static_cast<const uint8_t*>(recBuf) + c.DataOffset;
  Word len = 0;
  if (c.LengthOffset >= 0) {
    len = Load<Word>(static_cast<const uint8_t*>(recBuf) + c.LengthOffset);
    // Trimming shortens the local length and leaves the record untouched: "ab" padded to 5 becomes
    // 2, and a value of blanks only becomes an empty str. The pointer forms test for null before
    // looking at the text.
    switch (c.Trim) {
      case TPythonColumnReader::tmNone: break;
      case TPythonColumnReader::tmBytes:
        while (len > 0 && value[len - 1] == ' ') --len;
        break;
      case TPythonColumnReader::tmExtBytes: {
        const char* p = Load<const char*>(value);
        while (p != nullptr && len > 0 && p[len - 1] == ' ') --len;
        break;
      }
      // Length counts units, so the last one starts at byte (len - 1) * 2.
      case TPythonColumnReader::tmWide:
        while (len > 0 && Load<char16_t>(value + (len - 1) * 2) == u' ') --len;
        break;
      case TPythonColumnReader::tmExtWide: {
        const char* p = Load<const char*>(value);
        while (p != nullptr && len > 0 && Load<char16_t>(p + (len - 1) * 2) == u' ') --len;
        break;
      }
    }
  }
  if (c.TextCodec != nullptr) return ReadInOwnSet(c, recBuf, value, len);
  return c.Read(*this, value, c.Type, len);
}

namespace {

// The value of a direct column (TPythonColumnReader::Direct) of the record.
inline PyObject* DirectColumnToPython(TPythonCursor& cursor, const TPythonColumnReader& c, const uint8_t* record) {
  // Valid only when ColumnReaderOf set Direct, which vouches for the in-record null test and for a
  // non-null Read. Each shortcut must give what the column's own reader would.
  if (c.Null.IsNull(record)) return PyIncRef(Py_None);
  const uint8_t* value = record + c.DataOffset;
  switch (c.Kind) {
    case TPythonColumnReader::rkInt32: return PyLong_FromLong(Load<int32_t>(value));
    case TPythonColumnReader::rkInt64: return PyLong_FromLongLong(Load<int64_t>(value));
    case TPythonColumnReader::rkDouble: return PyFloat_FromDouble(Load<double>(value));
    case TPythonColumnReader::rkUtf8Heap: {
      // ReadExtString and the UTF-8 codec's Decode.
      const char* p = Load<const char*>(value);
      // A null pointer makes the length 0 whatever the record stores, so the empty literal is not
      // read past its end.
      const Word len = p != nullptr ? Load<Word>(record + c.LengthOffset) : 0;
      return PyUnicode_DecodeUTF8(p != nullptr ? p : "", len, "replace");
    }
    case TPythonColumnReader::rkOwnSet:
      // The cast is needed because the shared routine takes a writable record for converted
      // columns; a direct column is not converted, so the record is only read.
      return cursor.ReadInOwnSet(c, const_cast<uint8_t*>(record), value,
                                 c.LengthOffset >= 0 ? Load<Word>(record + c.LengthOffset) : 0);
    case TPythonColumnReader::rkCall: break;
  }
  const Word len = c.LengthOffset >= 0 ? Load<Word>(record + c.LengthOffset) : 0;
  return c.Read(cursor, value, c.Type, len);
}

}  // namespace

// Compiled once per row type, so the choice of container costs nothing per value. The row owns the
// items stored so far, and any early exit or exception frees them with it.
template <TPythonCursorRowType Kind>
PyObject* TPythonCursor::BuildRow(void* recBuf) {
  const auto width = static_cast<Py_ssize_t>(column_readers_.size());
  const TPythonColumnReader* columns = column_readers_.data();
  const auto* record = static_cast<const uint8_t*>(recBuf);
  // The list and tuple start with null slots, which must all be filled before the row is handed
  // out. The dict starts empty.
  TPyRef row(Kind == rtList ? PyList_New(width) : Kind == rtDict ? PyDict_New() : PyTuple_New(width));
  if (!row) return nullptr;
  unsigned long itemFlags = 0;  // the type flags of the row's values, or-ed
  for (Py_ssize_t c = 0; c < width; ++c) {
    const TPythonColumnReader& column = columns[c];
    PyObject* item = column.Direct ? DirectColumnToPython(*this, column, record) : ColumnToPython(column, recBuf);
    // The item's Python error is left set for the caller, and the partial row is dropped.
    if (item == nullptr) return nullptr;
    if constexpr (Kind == rtList) {
      reinterpret_cast<PyListObject*>(row.Get())->ob_item[c] = item;  // PyList_SET_ITEM of the new list
    } else if constexpr (Kind == rtDict) {
      // Columns with the same name share one key: the later value replaces the earlier, so the
      // dict can have fewer entries than there are columns.
      const int failed = PyDict_SetItem(row.Get(), field_names_[static_cast<size_t>(c)].Get(), item);
      // The dict takes its own reference, unlike the list and tuple slots, which take over ours.
      // Ours is dropped before the failure test so that it does not leak.
      PyDecRef(item);
      if (failed != 0) return nullptr;
    } else {
      itemFlags |= Py_TYPE(item)->tp_flags;
      reinterpret_cast<PyTupleObject*>(row.Get())->ob_item[c] = item;  // PyTuple_SET_ITEM of the new tuple
    }
  }
  // A tuple of values that hold no references (numbers, texts, bytes, dates, None) cannot
  // be part of a reference cycle: the collector leaves it alone from the start, as it
  // would after its first pass over it, instead of going over every held row again.
  if constexpr (Kind != rtList && Kind != rtDict) {
    // A single value whose type takes part in garbage collection keeps the tuple tracked, since a
    // cycle could then run through it.
    if ((itemFlags & Py_TPFLAGS_HAVE_GC) == 0) PyObject_GC_UnTrack(row.Get());
  }
  return row.Release();
}

PyObject* TPythonCursor::RowToPython(void* recBuf, TPythonCursorRowType rowType) {
  // rtObject also yields a plain tuple from here. rtTuple leaves the switch, so the function
  // returns a row for values outside the list too.
  switch (rowType) {
    case rtList: return BuildRow<rtList>(recBuf);
    case rtDict: return BuildRow<rtDict>(recBuf);
    case rtObject: return BuildRow<rtObject>(recBuf);
    case rtTuple: break;
  }
  return BuildRow<rtTuple>(recBuf);
}

PyObject* TPythonCursor::FieldToPython(TCRFieldDesc& field, void* recBuf) {
  // Works out the column's plan anew for this one value, so it does not depend on
  // PrepareColumnReaders, but it costs more per value than reading a whole row.
  return ColumnToPython(ColumnReaderOf(field, *CurrentModuleClass(), RecordSet->TrimFixedChar()), recBuf);
}

// A value through the field's converter or map rule: read converted into the cursor's
// buffer, then as the target data type.
PyObject* TPythonCursor::ConvertedFieldToPython(TCRFieldDesc& field, void* recBuf) {
  if (RecordSet->GetNull(&field, recBuf)) Py_RETURN_NONE;
  const uint8_t* value = TData::FieldData(recBuf, field);
  const Word d = field.GetDataType();
  if ((d == dtString || d == dtWideString || d == dtExtString || d == dtExtWideString || d == dtMemo ||
       d == dtWideMemo) &&
      field.IsBlob()) {
    // A blob read as text.
    return DbValueToPython(value, ptUnicode, dtMemo, field.SubDataType(), 0);
  }
  // Leaves room for the stored size plus four bytes per character and some spare: size 20 and
  // length 10 ask for 124 bytes. The buffer is shared by all converted fields and only grows here.
  const size_t need =
      static_cast<size_t>(std::max<int32_t>(field.Size, 0)) + static_cast<size_t>(field.GetLength()) * 4 + 64;
  if (Buffer.size() < need) Buffer.resize(need);
  Word len = 0;
  bool blank = false;
  RecordSet->GetField(&field, recBuf, Buffer.data(), len, true, blank);
  // The value can still turn out blank in the conversion, after the null test above has passed.
  if (blank) Py_RETURN_NONE;
  value = Buffer.data();
  // The reported length may go beyond the text, so these two types end at the first zero byte, or
  // at len if there is none.
  if (d == dtString || d == dtGuid) len = static_cast<Word>(strnlen(reinterpret_cast<const char*>(value), len));
  // The kind follows GetDataType, the type the buffer now holds, whereas ColumnReaderOf goes by
  // DataType for values read straight from the record.
  const TPythonType type = CurrentModuleClass()->DataTypeToPython(d);
  return DbValueToPython(value, type, d, field.SubDataType(), len);
}

}  // namespace kestro

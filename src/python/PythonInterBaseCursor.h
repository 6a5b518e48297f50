// The Firebird cursor: the generic cursor over a Firebird record set and SQL generator,
// its record sets bound to the connection's one transaction (started when idle), and the
// cursor type with `callproc`.
#pragma once

#include "python/PythonCursor.h"

namespace kestro {

class TCRTransaction;

// The split of a record store date-time that DateTimeToISCTimeStamp makes, for the values of
// the years 1..9999 (and some beyond): the whole days from 1899-12-30 towards zero and the
// time of day in the client's units (1/10000 s); false (nothing set) for a value it leaves
// to DateTimeToISCTimeStamp.
bool SplitClientStamp(double value, int64_t& days, uint32_t& units);

class TPythonInterBaseCursor : public TPythonCursor {
  KESTRO_CLASS(TPythonInterBaseCursor, TPythonCursor)
 public:
  const TCRRecordSetClass* GetRecordSetClass() const override;      // TGDSRecordSet
  const TSQLGeneratorClass* GetSQLGeneratorClass() const override;  // TCustomIBCSQLGenerator
  void CreateRecordSet() override;
  void CreateCountRecordSet() override;
  void Close() override;
  // TIMESTAMP and TIME values keep the client's 1/10000 second: the record store's
  // date-time of such a value read as a time or date-time goes back through the client's
  // own form. Every other value has the inherited reader.
  TPythonValueReader ValueReaderFor(Word dataType, TPythonType type) const override;
  // The command's last row id (property 35) as an int; None when the command has none.
  PyObject* GetLastRowId() override;
  AnsiString OutputColumnName(int index, TParamDesc& param) override;
  Word OutputTypeCode(TParamDesc& param) override;
  // On a connection without a character set (NONE): the codec of the set the server
  // describes for the column or marker.
  const TTextCodec* FieldTextCodec(const TCRFieldDesc& field) override;
  void InputTextCodecs(size_t count, std::vector<const TTextCodec*>& codecs) override;
  TDescribedInput DescribedInput(size_t marker, size_t markers) override;

  TCRTransaction* Transaction = nullptr;

 private:
  void BindTransaction(TCRRecordSet& recordSet);
};

struct TPythonInterBaseCursorTypeMeta : TPythonCursorTypeMeta {
  using TPythonCursorTypeMeta::TPythonCursorTypeMeta;
  const TClass* ObjectClass() const override;  // TPythonInterBaseCursor
};

class TPythonInterBaseCursorType : public TPythonCursorType {
  KESTRO_CLASS_META(TPythonInterBaseCursorType, TPythonCursorType, TPythonInterBaseCursorTypeMeta)
 public:
  // callproc, then the inherited methods.
  bool Ready() override;
};

}  // namespace kestro

// IBCClasses, descriptors: the Firebird SQL information (TIBCSQLInfo) and the Firebird field
// descriptor (TIBCFieldDesc). The Firebird parameter descriptor joins them here.
#pragma once

#include <cstdint>

#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/MemDataFields.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

// ---- SQL information -------------------------------------------------------------------------

// Firebird's identifier rules: the base quoting ('"'), parameter character (':') and name
// handling, with unquoted identifiers upper-cased, and RETURNING recognised, so that the
// command reads INSERT ... RETURNING and UPDATE ... RETURNING as statements returning values.
class TIBCSQLInfo : public TSQLInfo {
  KESTRO_CLASS_META(TIBCSQLInfo, TSQLInfo, TSQLInfoClass)
 public:
  TIBCSQLInfo() = default;
  explicit TIBCSQLInfo(const TSQLParserClass* parserClass) : TSQLInfo(parserClass) {}

  // icUpper.
  TIdentCase IdentCase() const override { return icUpper; }
  // True: statements may return values with RETURNING.
  bool GetFlag26() const override { return true; }
  bool ReturningSupported() const { return GetFlag26(); }
};

// ---- Field descriptor ------------------------------------------------------------------------

class TCRTableInfo;

// A column of a Firebird record set: its character set, the server's sub type, its domain,
// whether it is computed, and two flags derived from the data type that the fetch relies
// on. The flags follow the Firebird record set's data-type rules (IsGDSSharedObjectDataType).
//
// The record-set descriptor of the data-access core (TCRFieldDesc) is its designed parent;
// until that class is there it derives from TFieldDesc and carries the two members of that
// class that ApplyUpdatingTable needs (TableInfo and the base rule).
class TIBCFieldDesc : public TFieldDesc {
  KESTRO_CLASS_META(TIBCFieldDesc, TFieldDesc, TFieldDescMetaFor<TIBCFieldDesc>)
 public:
  // CharsetID 0, CharLength 1, SQLSubType 0, no domain, flags False.
  explicit TIBCFieldDesc(const TDataMeta* recordSetClass) : TFieldDesc(recordSetClass) {}

  // The base step, then NeedsFetchBuffer and NeedsConversion for the new type.
  void SetDataType(Word value) override;
  // Nothing for a computed field; otherwise the record-set descriptor's rule: for a data
  // field, True marks it read-only when it belongs to no table or to another one than the
  // updating table; False clears ReadOnly, and Required too when it belongs to no table or
  // another one.
  virtual void ApplyUpdatingTable(bool value, const TCRTableInfo* updatingTable);

  // The data types whose values come through the fetch buffer: those the Firebird record
  // keeps as a pointer or a shared object, and dtWideString.
  static bool IsFetchBufferDataType(Word dataType);
  // The data types visited by the conversion pass after a fetch: dtString, dtFMTBCD,
  // dtDate, dtTime, dtDateTime, dtBytes, dtVarBytes and every fetch-buffer type.
  static bool IsConversionDataType(Word dataType);

  int32_t CharsetID = 0;
  int32_t CharLength = 1;
  int32_t SQLSubType = 0;
  AnsiString Domain;
  bool NeedsFetchBuffer = false;
  bool NeedsConversion = false;
  bool IsComputed = false;

  // The statement table of the column (not owned); nullptr when none is known.
  const TCRTableInfo* TableInfo = nullptr;
};

// The Firebird record set's answer to "is this data type held outside the record as a
// pointer or a shared object": the record store's types (2, 4, 30, 34 and the blobs 31 to
// 33), the array 37 and the time-zone types 102 to 105.
bool IsGDSSharedObjectDataType(Word dataType);

}  // namespace kestro

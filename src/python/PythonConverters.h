// The module's value converters: the Python time codes 251 (a time of day) and 252 (a
// whole timestamp read as its time of day) against the text data types, added once per
// process to the database layer's converter manager.
//
// Layouts: 251 is 12 bytes: hour, minute, second (16-bit each), 2 bytes unused, the
// fraction (unsigned 32-bit, microseconds); 252 is a TSQLTimeStamp. Texts are the time of
// day only; a text without a date is read with today's date.
#pragma once

#include "platform/Classes.h"
#include "typemap/CRDataTypeMapConverters.h"

namespace kestro {

class TConverterManager;

// Byte offsets of the 251 layout.
constexpr int PythonTimeHourOffset = 0;
constexpr int PythonTimeMinuteOffset = 2;
constexpr int PythonTimeSecondOffset = 4;
constexpr int PythonTimeFractionOffset = 8;
constexpr int PythonTimeSize = 12;

class TPythonDataConverters : public TDataConverters {
 public:
  static TConvertStatus PythonTimeToString(TConvertInfo& convertInfo);
  static TConvertStatus StringToPythonTime(TConvertInfo& convertInfo);
  static TConvertStatus PythonTimeStampToString(TConvertInfo& convertInfo);
  static TConvertStatus StringToPythonTimeStamp(TConvertInfo& convertInfo);
  static TConvertStatus PythonTimeStampToWideString(TConvertInfo& convertInfo);
  static TConvertStatus WideStringToPythonTimeStamp(TConvertInfo& convertInfo);
};

struct TPythonConverterManagerMeta : TClass {
  using TClass::TClass;
  // Registers the six on-demand converters (251 and 252 against dtString, 252 against
  // dtWideString, both directions) with the manager.
  virtual void AddConverters(TConverterManager& manager) const;
};

class TPythonConverterManager : public TObject {
  KESTRO_CLASS_META(TPythonConverterManager, TObject, TPythonConverterManagerMeta)
};

}  // namespace kestro

// IBCDataTypeMap: the Firebird provider of the data type mapping layer.
//
// Firebird's database type numbers are 401 to 425 (provider 400). At load the unit
// registers them with their names and length / scale flags in DBTypeInfos() and creates
// the process-wide TIBCConverterManager with the fetch conversions a Firebird column
// allows. TIBCMapRules is the rule collection of Firebird connections, commands and record
// sets; its rules carry a character set id on top of the base rule values.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Types.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// ---- Database type numbers ---------------------------------------------------------------

constexpr Word ibcProvider = 400;

constexpr Word ibcBoolean = 401;
constexpr Word ibcSmallint = 402;
constexpr Word ibcInteger = 403;
constexpr Word ibcBigint = 404;
constexpr Word ibcFloat = 405;
constexpr Word ibcDouble = 406;
constexpr Word ibcDecimal = 407;
constexpr Word ibcNumeric = 408;
constexpr Word ibcDate = 409;
constexpr Word ibcTime = 410;
constexpr Word ibcTimestamp = 411;
constexpr Word ibcChar = 412;
constexpr Word ibcVarchar = 413;
constexpr Word ibcBinary = 414;
constexpr Word ibcVarbinary = 415;
constexpr Word ibcBlob = 416;
constexpr Word ibcText = 417;
// The array type: columns of SQL type 540 get it, but it is not registered, so no rule
// can name it.
constexpr Word ibcArray = 418;
constexpr Word ibcInt128 = 419;
constexpr Word ibcDecFloat16 = 420;
constexpr Word ibcDecFloat34 = 421;
constexpr Word ibcTimeTZ = 422;
constexpr Word ibcTimestampTZ = 423;
constexpr Word ibcTimeTZEx = 424;
constexpr Word ibcTimestampTZEx = 425;

// ---- Map rules ------------------------------------------------------------------------------

// A rule that may also be limited to one character set.
class TIBCMapRule : public TCRMapRule {
  KESTRO_CLASS(TIBCMapRule, TCRMapRule)
 public:
  TIBCMapRule() = default;

  // Into a TIBCMapRule: every inherited value, then CharsetID; otherwise as TCRMapRule.
  void AssignTo(TPersistent* dest) const override;

  // -1: any character set; otherwise only columns of that character set id.
  int32_t CharsetID = -1;
};

struct TIBCMapRulesMeta : TCRMapRulesMeta {
  using TCRMapRulesMeta::TCRMapRulesMeta;
  // TIBCMapRule.
  const TClass* GetMapRuleClass() const override;
  // The process-wide TIBCConverterManager (EAssertionFailed outside the load time).
  TConverterManager* GetConverterManager() const override;
};

class TIBCMapRules : public TCRMapRules {
  KESTRO_CLASS_META(TIBCMapRules, TCRMapRules, TIBCMapRulesMeta)
 public:
  TIBCMapRules() : TCRMapRules(StaticClass()) {}

  TIBCMapRule* GetItem(int index) const { return static_cast<TIBCMapRule*>(Items(index)); }

  using TCRMapRules::AddRule;
  // The inherited AddRule, then the new rule's CharsetID (nullptr when the rule was
  // dropped as invalid).
  TIBCMapRule* AddRule(std::string_view fieldName, Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                       int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType, int32_t fieldLength,
                       int32_t fieldScale, bool ignoreErrors, std::string_view format, int32_t charsetID);

  using TCRMapRules::FindRuleByDBType;
  // The first rule in collection order with a DB type (rules of DB type 0 are skipped)
  // that matches the type, length and scale (MatchDBType) and whose CharsetID is -1 or the
  // asked one; nullptr when none.
  TIBCMapRule* FindRuleByDBType(Word dbType, int32_t dbLength, int32_t dbScale, int32_t charsetID) const;
};

// ---- Converter manager ---------------------------------------------------------------------

class TIBCConverterManager : public TConverterManager {
  KESTRO_CLASS(TIBCConverterManager, TConverterManager)
 public:
  // The inherited converters, then Firebird's fetch conversions.
  TIBCConverterManager();

  // 400.
  Word GetDBProvider() const override;

  // The database type of a column or parameter: sqlType is the client's sqltype without
  // its nullable bit, kind its sub type as the caller reads it (the numeric kind 0 / 1 / 2
  // of the integer types, 1 = OCTETS for CHAR and VARCHAR, 1 = text for blobs). 0 for an
  // SQL type (or numeric kind) outside the table.
  static Word GetDBType(Word sqlType, int32_t kind);
};

// The process-wide manager, made at load and freed at unload (EAssertionFailed outside
// that time).
TIBCConverterManager& IBCConverterManager();

}  // namespace kestro

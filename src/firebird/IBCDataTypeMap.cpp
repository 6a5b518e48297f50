// The Firebird database types, map rules and converter manager, and the unit's start-up.
#include "firebird/IBCDataTypeMap.h"

#include <memory>

#include "firebird/IBCConsts.h"
#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro {

// ---- TIBCMapRule -----------------------------------------------------------------------------

void TIBCMapRule::AssignTo(TPersistent* dest) const {
  if (auto* rule = dynamic_cast<TIBCMapRule*>(dest)) {
    CopyValuesTo(rule);
    // CopyValuesTo handles the inherited values, so a field this class adds has to be copied here
    // by hand, or an assigned rule would keep its old value.
    rule->CharsetID = CharsetID;
  } else {
    TCRMapRule::AssignTo(dest);
  }
}

// ---- TIBCMapRules ----------------------------------------------------------------------------

const TClass* TIBCMapRulesMeta::GetMapRuleClass() const { return TIBCMapRule::StaticClass(); }

// The pointer is not owned by the caller and stays valid until FinalizeIBCDataTypeMap frees the
// manager.
TConverterManager* TIBCMapRulesMeta::GetConverterManager() const { return &IBCConverterManager(); }

TIBCMapRule* TIBCMapRules::AddRule(std::string_view fieldName, Word dbType, int32_t dbLengthMin,
                                   int32_t dbLengthMax, int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType,
                                   int32_t fieldLength, int32_t fieldScale, bool ignoreErrors,
                                   std::string_view format, int32_t charsetID) {
  // The downcast is unchecked. It relies on the collection making its items of the class that
  // GetMapRuleClass names, TIBCMapRule.
  auto* rule = static_cast<TIBCMapRule*>(TCRMapRules::AddRule(fieldName, dbType, dbLengthMin, dbLengthMax,
                                                              dbScaleMin, dbScaleMax, fieldType, fieldLength,
                                                              fieldScale, ignoreErrors, format));
  // The base call has already stored the rule by now, so the character set is filled in
  // afterwards; a dropped rule leaves nothing to fill.
  if (rule != nullptr) rule->CharsetID = charsetID;
  return rule;
}

TIBCMapRule* TIBCMapRules::FindRuleByDBType(Word dbType, int32_t dbLength, int32_t dbScale,
                                            int32_t charsetID) const {
  // Order decides, not how narrow a rule is: with a rule of CharsetID -1 placed before one of
  // CharsetID 4 for the same type, the second is not reached for a column both would match.
  for (int i = 0; i < Count(); ++i) {
    TIBCMapRule* rule = GetItem(i);
    if (rule->DBType == 0) continue;
    // The test is one-sided: -1 is a wildcard in the rule but not in the argument. A caller that
    // passes -1 finds the rules without a character set, not those limited to one.
    if (MatchDBType(rule, dbType, dbLength, dbScale) && (rule->CharsetID == -1 || rule->CharsetID == charsetID)) {
      return rule;
    }
  }
  return nullptr;
}

// ---- TIBCConverterManager ------------------------------------------------------------------

TIBCConverterManager::TIBCConverterManager() {
  // Each call permits one pair of database type and field type. The Ex variants name a further
  // type, the one the value is held as while the field shows the type before it.
  AddFetchConverter(ibcSmallint, dtSingle);
  AddFetchConverter(ibcSmallint, dtFloat);
  AddFetchConverter(ibcSmallint, dtExtended);

  AddFetchConverter(ibcFloat, dtSingle);
  AddFetchConverter(ibcFloat, dtExtended);

  for (Word dbType : {ibcDecimal, ibcNumeric}) {
    AddFetchConverter(dbType, dtFloat);
    // A BCD field on a decimal column is held as a double, unlike the FMTBCD field below, which
    // gets a converter of its own.
    AddFetchConverterEx(dbType, dtBCD, dtFloat, nullptr, nullptr);
    AddFetchConverter(dbType, dtFMTBCD);
  }

  AddFetchConverter(ibcChar, dtString);
  // Fixed-width text has no separate conversion: it is held as dtString here, and as dtWideString
  // for the wide form below.
  AddFetchConverterEx(ibcChar, dtFixedChar, dtString, nullptr, nullptr);
  AddFetchConverter(ibcChar, dtWideString);
  AddFetchConverterEx(ibcChar, dtFixedWideChar, dtWideString, nullptr, nullptr);

  for (Word dbType : {ibcInt128, ibcDecFloat16, ibcDecFloat34}) {
    AddFetchConverter(dbType, dtFMTBCD);
    AddFetchConverter(dbType, dtString);
    AddFetchConverter(dbType, dtWideString);
  }

  // Both codes of a zoned type, plain and extended, get the same list, so a conversion added for
  // one belongs to the other too. Times also convert to dtTime, which the timestamps below do not
  // offer.
  for (Word dbType : {ibcTimeTZ, ibcTimeTZEx}) {
    AddFetchConverter(dbType, dtTime);
    AddFetchConverter(dbType, dtDateTime);
    AddFetchConverter(dbType, dtString);
    AddFetchConverter(dbType, dtWideString);
  }
  for (Word dbType : {ibcTimestampTZ, ibcTimestampTZEx}) {
    AddFetchConverter(dbType, dtDateTime);
    AddFetchConverter(dbType, dtString);
    AddFetchConverter(dbType, dtWideString);
  }

  // Decimals wider than a 64-bit integer come from the server as text.
  for (Word dbType : {ibcDecimal, ibcNumeric}) {
    // The four numbers are the least and greatest length, then the least and greatest scale, with
    // -1 for an open bound. A signed 64-bit integer ends near 9.22 * 10^18, so it holds any
    // 18-digit number but not every 19-digit one, hence the start at 19.
    AddFetchConverterRange(dbType, 19, -1, -1, -1, dtWideString);
    AddFetchConverterRange(dbType, 19, -1, -1, -1, dtString);
  }

  AddFetchConverter(ibcVarchar, dtString);
  AddFetchConverter(ibcVarchar, dtWideString);

  for (Word dbType : {ibcBlob, ibcText}) {
    AddFetchConverter(dbType, dtMemo);
    AddFetchConverter(dbType, dtWideMemo);
    // A blob shown as a plain string field is still held as a memo.
    AddFetchConverterEx(dbType, dtString, dtMemo, nullptr, nullptr);
    AddFetchConverterEx(dbType, dtWideString, dtWideMemo, nullptr, nullptr);
  }

  // Decimals of up to 18 digits asked for as text are held as the exact decimal: the
  // server sends the scaled integer, and the text is made from it without going through a
  // double (which loses digits of a NUMERIC(18,4)).
  for (Word dbType : {ibcDecimal, ibcNumeric}) {
    // This range ends at 18 where the text range above starts at 19, so a NUMERIC(18,4) falls here
    // and a NUMERIC(19,4) there. Move both bounds together, or a length would match both ranges or
    // neither.
    AddFetchConverterRangeEx(dbType, -1, 18, -1, -1, dtString, dtFMTBCD, nullptr, nullptr);
    AddFetchConverterRangeEx(dbType, -1, 18, -1, -1, dtWideString, dtFMTBCD, nullptr, nullptr);
  }
}

Word TIBCConverterManager::GetDBProvider() const { return ibcProvider; }

// The nullable bit must be cleared by the caller: SQL_VARYING is 448, and 449, its nullable form,
// matches no case and gives 0. The meaning of kind depends on sqlType, and the types outside the
// text, blob and integer groups ignore it.
Word TIBCConverterManager::GetDBType(Word sqlType, int32_t kind) {
  switch (sqlType) {
    case SQL_TEXT:
      return kind == 1 ? ibcBinary : ibcChar;
    case SQL_VARYING:
      return kind == 1 ? ibcVarbinary : ibcVarchar;
    case SQL_BLOB:
    case SQL_QUAD:
      // Sub type 1 alone is text; any other value, negative user-defined sub types included, is a
      // binary blob.
      return kind == 1 ? ibcText : ibcBlob;
    case SQL_ARRAY:
      return ibcArray;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_INT128:
      // The kind is looked at before the width, because NUMERIC and DECIMAL columns travel as
      // scaled integers. SQL_INT64 with kind 0 is ibcBigint, but with kind 1 it is ibcNumeric,
      // whichever integer width carries it.
      switch (kind) {
        case 0:
          switch (sqlType) {
            case SQL_SHORT:
              return ibcSmallint;
            case SQL_LONG:
              return ibcInteger;
            case SQL_INT64:
              return ibcBigint;
            // Reached for SQL_INT128 alone, since the enclosing cases let in just the four integer
            // types.
            default:
              return ibcInt128;
          }
        case 1:
          return ibcNumeric;
        case 2:
          return ibcDecimal;
        default:
          return 0;
      }
    case SQL_FLOAT:
      return ibcFloat;
    case SQL_DOUBLE:
      return ibcDouble;
    case SQL_TYPE_DATE:
      return ibcDate;
    case SQL_TYPE_TIME:
      return ibcTime;
    case SQL_TIMESTAMP:
      return ibcTimestamp;
    // Firebird and InterBase clients report Boolean under different codes; both become one
    // database type, so map rules need not tell them apart.
    case SQL_BOOLEAN:
    case SQL_IB_BOOLEAN:
      return ibcBoolean;
    case SQL_DEC16:
      return ibcDecFloat16;
    case SQL_DEC34:
      return ibcDecFloat34;
    case SQL_TIME_TZ:
      return ibcTimeTZ;
    case SQL_TIMESTAMP_TZ:
      return ibcTimestampTZ;
    case SQL_TIME_TZ_EX:
      return ibcTimeTZEx;
    case SQL_TIMESTAMP_TZ_EX:
      return ibcTimestampTZEx;
    default:
      return 0;
  }
}

// ---- Unit start-up ---------------------------------------------------------------------------

namespace {

std::unique_ptr<TIBCConverterManager> g_converter_manager;

struct TDBTypeEntry {
  Word DBType;
  const char* Name;
  bool LengthAllowed;
  bool ScaleAllowed;
};

// A new type needs a row here as well as a case in GetDBType; without the row, InitIBCDataTypeMap
// does not register it in DBTypeInfos(). The two flags say whether a length and a scale may go
// with the type, so scale is set for the two decimal types alone.
constexpr TDBTypeEntry kDBTypes[] = {
    {ibcBoolean, "Boolean", false, false},
    {ibcSmallint, "SmallInt", false, false},
    {ibcInteger, "Integer", false, false},
    {ibcBigint, "BigInt", false, false},
    {ibcFloat, "Float", false, false},
    {ibcDouble, "Double", false, false},
    {ibcDecimal, "Decimal", true, true},
    {ibcNumeric, "Numeric", true, true},
    {ibcDate, "Date", false, false},
    {ibcTime, "Time", false, false},
    {ibcTimestamp, "TimeStamp", false, false},
    {ibcChar, "Char", true, false},
    {ibcVarchar, "Varchar", true, false},
    {ibcBinary, "Binary", true, false},
    {ibcVarbinary, "Varbinary", true, false},
    {ibcBlob, "Blob", false, false},
    {ibcText, "Text", false, false},
    {ibcInt128, "Int128", false, false},
    {ibcDecFloat16, "DecFloat(16)", false, false},
    {ibcDecFloat34, "DecFloat(34)", false, false},
    {ibcTimeTZ, "Time With Time Zone", false, false},
    {ibcTimestampTZ, "TimeStamp With Time Zone", false, false},
    {ibcTimeTZEx, "Extended Time With Time Zone", false, false},
    {ibcTimestampTZEx, "Extended TimeStamp With Time Zone", false, false},
};

void InitIBCDataTypeMap() {
  TDBTypeInfos& infos = DBTypeInfos();
  for (const TDBTypeEntry& e : kDBTypes) infos.Add(e.DBType, e.Name, e.LengthAllowed, e.ScaleAllowed);
  g_converter_manager = std::make_unique<TIBCConverterManager>();
}

void FinalizeIBCDataTypeMap() { g_converter_manager.reset(); }

}  // namespace

// Ties the two functions to the unit's load and unload; IBCConverterManager depends on the first
// having run.
KESTRO_UNIT("IBCDataTypeMap", uoIBCDataTypeMap, InitIBCDataTypeMap, FinalizeIBCDataTypeMap);

TIBCConverterManager& IBCConverterManager() {
  // Catches a call made before the unit is loaded or after it is unloaded, when the pointer is
  // null, instead of dereferencing it.
  KESTRO_ASSERT(g_converter_manager != nullptr, "IBCDataTypeMap");
  return *g_converter_manager;
}

}  // namespace kestro

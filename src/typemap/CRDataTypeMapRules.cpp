// Data type map rules and their collections.
#include "typemap/CRDataTypeMap.h"

#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

// ---- TMapRule / TCRMapRule ------------------------------------------------------------------

void TMapRule::AssignTo(TPersistent* dest) const {
  if (auto* rule = dynamic_cast<TMapRule*>(dest)) TMapRule::CopyValuesTo(rule);
}

void TMapRule::CopyValuesTo(TMapRule* dest) const {
  dest->FieldName = FieldName;
  dest->DBType = DBType;
  dest->DBLengthMin = DBLengthMin;
  dest->DBLengthMax = DBLengthMax;
  dest->DBScaleMin = DBScaleMin;
  dest->DBScaleMax = DBScaleMax;
  dest->FieldLength = FieldLength;
  dest->FieldScale = FieldScale;
  dest->Format = Format;
  dest->IgnoreErrors = IgnoreErrors;
}

void TCRMapRule::AssignTo(TPersistent* dest) const {
  if (auto* rule = dynamic_cast<TCRMapRule*>(dest)) {
    TCRMapRule::CopyValuesTo(rule);
  } else {
    TMapRule::AssignTo(dest);
  }
}

void TCRMapRule::CopyValuesTo(TMapRule* dest) const {
  TMapRule::CopyValuesTo(dest);
  if (auto* rule = dynamic_cast<TCRMapRule*>(dest)) rule->FieldType = FieldType;
}

// ---- TCRMapRules ------------------------------------------------------------------------------

const TClass* TCRMapRulesMeta::GetMapRuleClass() const { return TCRMapRule::StaticClass(); }

TConverterManager* TCRMapRulesMeta::GetConverterManager() const {
  throw Exception("The TCRMapRules.GetConverterManager function must be overriden");
}

TCRMapRules::TCRMapRules(const TCRMapRulesMeta* meta) : TMapRules(meta->GetMapRuleClass()) {
  // GetItem and AddRule rely on every item being a TCRMapRule.
  KESTRO_ASSERT(ItemClass()->InheritsFrom(TCRMapRule::StaticClass()), "CRDataTypeMap");
}

const TCRMapRulesMeta* TCRMapRules::MapRulesClass() const {
  const auto* meta = dynamic_cast<const TCRMapRulesMeta*>(ClassType());
  KESTRO_ASSERT(meta != nullptr, "CRDataTypeMap");
  return meta;
}

TCRMapRule* TCRMapRules::AddRule(std::string_view fieldName, Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                 int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType, int32_t fieldLength,
                                 int32_t fieldScale, bool ignoreErrors, std::string_view format) {
  std::unique_ptr<EInvalidDBTypeMapping> problem =
      DBTypeInfos().CheckDBType(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldName.empty());
  if (problem != nullptr) {
    if (!IgnoreInvalidRules) throw EInvalidDBTypeMapping(*problem);
    return nullptr;
  }
  auto* rule = static_cast<TCRMapRule*>(Add());
  ScopeFail onFailure([&] { delete rule; });
  rule->FieldName = AnsiString(fieldName);
  rule->DBType = dbType;
  rule->DBLengthMin = dbLengthMin;
  rule->DBLengthMax = dbLengthMax;
  rule->DBScaleMin = dbScaleMin;
  rule->DBScaleMax = dbScaleMax;
  rule->FieldType = fieldType;
  rule->FieldLength = fieldLength;
  rule->FieldScale = fieldScale;
  rule->IgnoreErrors = ignoreErrors;
  rule->Format = GetDefaultFormat(rule, format);
  return rule;
}

bool TCRMapRules::MatchDBType(const TMapRule* rule, Word dbType, int32_t dbLength, int32_t dbScale) {
  if (rule->DBType != dbType) return false;
  if (dbLength != -1 && ((rule->DBLengthMin != -1 && dbLength < rule->DBLengthMin) ||
                         (rule->DBLengthMax != -1 && dbLength > rule->DBLengthMax))) {
    return false;
  }
  if (dbScale != -1 && ((rule->DBScaleMin != -1 && dbScale < rule->DBScaleMin) ||
                        (rule->DBScaleMax != -1 && dbScale > rule->DBScaleMax))) {
    return false;
  }
  return true;
}

TCRMapRule* TCRMapRules::FindRuleByFieldName(std::string_view fieldName, Word dbType, int32_t dbLength,
                                             int32_t dbScale) const {
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule* rule = GetItem(i);
    if (rule->FieldName.empty() || !AnsiSameText(rule->FieldName, fieldName)) continue;
    if (rule->DBType == 0 || MatchDBType(rule, dbType, dbLength, dbScale)) return rule;
  }
  return nullptr;
}

TCRMapRule* TCRMapRules::FindRuleByDBType(Word dbType, int32_t dbLength, int32_t dbScale) const {
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule* rule = GetItem(i);
    if (rule->DBType != 0 && MatchDBType(rule, dbType, dbLength, dbScale)) return rule;
  }
  return nullptr;
}

AnsiString TCRMapRules::GetDefaultFormat(const TCRMapRule* rule, std::string_view format) const {
  if (!format.empty()) return AnsiString(format);
  switch (rule->FieldType) {
    case dtDate:
      return GetConverterManager()->GetDefaultDateFormat();
    case dtTime:
      return GetConverterManager()->GetDefaultTimeFormat();
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
      return GetConverterManager()->GetDefaultDateTimeFormat();
    default:
      return AnsiString();
  }
}

}  // namespace kestro

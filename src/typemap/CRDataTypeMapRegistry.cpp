// The database type registry.
#include "typemap/CRDataTypeMap.h"

#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

TDBTypeInfos::~TDBTypeInfos() { Clear(); }

TDBTypeInfo* TDBTypeInfos::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

void TDBTypeInfos::Add(Word dbType, std::string_view name, bool lengthAllowed, bool scaleAllowed) {
  if (FindTypeInfo(dbType) != nullptr) return;
  items_.push_back(std::make_unique<TDBTypeInfo>(dbType, AnsiString(name), lengthAllowed, scaleAllowed));
}

void TDBTypeInfos::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

void TDBTypeInfos::Clear() { items_.clear(); }

TDBTypeInfo* TDBTypeInfos::FindTypeInfo(Word dbType) const {
  for (const auto& item : items_) {
    if (item->DBType == dbType) return item.get();
  }
  return nullptr;
}

TDBTypeInfo* TDBTypeInfos::FindTypeInfoByName(std::string_view name, Word provider) const {
  for (const auto& item : items_) {
    if (provider != 0 && provider != item->GetDBProvider()) continue;
    if (AnsiSameText(item->Name, name)) return item.get();
  }
  return nullptr;
}

std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::CheckDBType(Word dbType, int32_t dbLengthMin,
                                                                 int32_t dbLengthMax, int32_t dbScaleMin,
                                                                 int32_t dbScaleMax, bool noFieldName) const {
  if (dbType == 0) {
    if (noFieldName) return std::make_unique<EInvalidDBTypeMapping>("Database type is not defined");
    return nullptr;
  }
  const TDBTypeInfo* info = FindTypeInfo(dbType);
  if (info == nullptr) {
    return std::make_unique<EInvalidDBTypeMapping>("Unsupported database type: " + IntToStr(dbType));
  }
  if (!info->LengthAllowed && (dbLengthMin != -1 || dbLengthMax != -1)) {
    return std::make_unique<EInvalidDBTypeMapping>("Length can't be specified for the \"" + info->Name +
                                                   "\" database type");
  }
  if (!info->ScaleAllowed && (dbScaleMin != -1 || dbScaleMax != -1)) {
    return std::make_unique<EInvalidDBTypeMapping>("Scale can't be specified for the \"" + info->Name +
                                                   "\" database type");
  }
  return nullptr;
}

}  // namespace kestro

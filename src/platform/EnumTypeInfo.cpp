#include "platform/EnumTypeInfo.h"

#include "platform/StrUtils.h"

namespace kestro {

TEnumTypeInfo::TEnumTypeInfo(std::string_view typeName, std::initializer_list<const char*> valueNames)
    : type_name_(typeName) {
  names_.reserve(valueNames.size());
  for (const char* name : valueNames) names_.emplace_back(name != nullptr ? name : "");
}

bool TEnumTypeInfo::TryGetName(int64_t ordinal, AnsiString& name) const {
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(names_.size())) return false;
  name = names_[static_cast<size_t>(ordinal)];
  return true;
}

int32_t TEnumTypeInfo::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (SameText(names_[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace kestro

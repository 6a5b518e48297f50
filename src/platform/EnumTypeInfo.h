// The description of an enumeration, as run-time type information gives it: its type name
// and its value names in ordinal order. Whatever turns an enumeration into text or back
// (the keys of a connection-string builder, the properties of an object mapped to JSON)
// refers to one, a process-wide constant of the enumeration's owner.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace kestro {

class TEnumTypeInfo {
 public:
  TEnumTypeInfo(std::string_view typeName, std::initializer_list<const char*> valueNames);

  const AnsiString& TypeName() const { return type_name_; }
  int32_t Count() const { return static_cast<int32_t>(names_.size()); }
  // The name of the ordinal; False for an ordinal outside 0..Count-1.
  bool TryGetName(int64_t ordinal, AnsiString& name) const;
  // The ordinal of the value name equal to the text (ASCII case-insensitive), or -1.
  int32_t IndexOfName(std::string_view name) const;

 private:
  AnsiString type_name_;
  std::vector<AnsiString> names_;
};

}  // namespace kestro

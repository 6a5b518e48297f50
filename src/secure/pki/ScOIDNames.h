// The object identifiers the secure library knows by name, and the lookups between an
// identifier's dotted text and its display name ("2.5.4.3" and "CN").
//
// The table is compiled in (ScOIDNamesTable.h, written by gen_oid_names.py) and loaded into
// a sorted list when the unit starts; both lookups only read and need no lock.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "core/CRTypes.h"
#include "platform/Types.h"

namespace kestro {

struct TScOIDName {
  std::string_view Oid;
  std::string_view Name;
};

// The compiled-in rows, in ascending order of the identifier text.
std::span<const TScOIDName> ScOIDNameTable() noexcept;

// A new list of every row (identifier as key, name as value), sorted by key.
std::unique_ptr<TStrValueStringList> BuildOIDNameList();

// The name of an identifier; empty when the table has none.
AnsiString OIDToName(std::string_view oid);
// The identifier of the first row, in table order, whose name equals name ignoring ASCII
// case; empty when there is none.
AnsiString NameToOID(std::string_view name);

}  // namespace kestro

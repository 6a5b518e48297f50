// The OID name table and its lookups.
#include "secure/pki/ScOIDNames.h"

#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

namespace {

#include "secure/pki/ScOIDNamesTable.h"

TStrValueStringList* g_names = nullptr;

void InitializeScOIDNames() { g_names = BuildOIDNameList().release(); }

void FinalizeScOIDNames() {
  delete g_names;
  g_names = nullptr;
}

}  // namespace

KESTRO_UNIT("ScOIDNames", uoScOIDNames, InitializeScOIDNames, FinalizeScOIDNames);

std::span<const TScOIDName> ScOIDNameTable() noexcept { return kScOIDNames; }

std::unique_ptr<TStrValueStringList> BuildOIDNameList() {
  auto list = std::make_unique<TStrValueStringList>();
  for (const TScOIDName& row : kScOIDNames) list->Add(row.Oid, row.Name);
  list->Sort();
  return list;
}

AnsiString OIDToName(std::string_view oid) {
  AnsiString name;
  if (g_names != nullptr) g_names->TryGetValue(oid, name);
  return name;
}

AnsiString NameToOID(std::string_view name) {
  for (const TScOIDName& row : kScOIDNames)
    if (SameText(row.Name, name)) return AnsiString(row.Oid);
  return AnsiString();
}

}  // namespace kestro

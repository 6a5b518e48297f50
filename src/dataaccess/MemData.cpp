// MemData: the unit's start-up and shut-down.
#include "dataaccess/MemData.h"

#include "platform/Units.h"

namespace kestro {

namespace {

void InitializeMemData() {
  BeginBusyHook = nullptr;
  EndBusyHook = nullptr;
  QueryTextHook = nullptr;
}

}  // namespace

KESTRO_UNIT("MemData", uoMemData, InitializeMemData, nullptr);

}  // namespace kestro

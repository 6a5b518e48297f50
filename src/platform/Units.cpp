/*
 * Collects start-up and shut-down callbacks during static initialisation, then runs them in slot
 * order and unwinds them in reverse.
 */
#include "platform/Units.h"

#include <algorithm>
#include <vector>

namespace kestro {
namespace {

struct TUnitEntry {
  const char* name;
  int order;
  int seq;
  TUnitProc init;
  TUnitProc fini;
};

// A function-local static is built on first use, so registrations from other files' static
// initialisers find it ready.
std::vector<TUnitEntry>& Registry() {
  static std::vector<TUnitEntry> units;
  return units;
}

bool initialized = false;
std::vector<TUnitEntry> started;  // the units whose initialisation ran, in order

}  // namespace

bool RegisterUnit(const char* name, int order, TUnitProc initialization, TUnitProc finalization) {
  auto& units = Registry();
  units.push_back({name, order, static_cast<int>(units.size()), initialization, finalization});
  return true;
}

void InitializeUnits() {
  if (initialized) return;
  initialized = true;
  // Iterating a copy keeps the loop valid if an init registers another unit; that one waits for
  // the next cycle.
  std::vector<TUnitEntry> units = Registry();
  std::stable_sort(units.begin(), units.end(),
                   [](const TUnitEntry& a, const TUnitEntry& b) { return a.order < b.order; });
  for (const auto& u : units) {
    // Recorded before init runs, so a unit whose init throws is still finalised.
    started.push_back(u);
    if (u.init) u.init();
  }
}

void FinalizeUnits() {
  if (!initialized) return;
  for (auto it = started.rbegin(); it != started.rend(); ++it) {
    if (it->fini) it->fini();
  }
  started.clear();
  initialized = false;
}

bool UnitsInitialized() { return initialized; }

std::vector<const char*> StartedUnits() {
  std::vector<const char*> names;
  names.reserve(started.size());
  for (const auto& u : started) names.push_back(u.name);
  return names;
}

}  // namespace kestro

// The secure library's random generator: the operating system's generator (getrandom)
// behind the IScRandom interface, one process-wide instance made at load.
//
// Nothing is kept in the process: every call asks the kernel, so the generator needs no
// seeding, is safe across fork and may serve any number of threads at once.
#pragma once

#include <cstdint>

#include "crypto/CRRNG.h"
#include "platform/Interfaces.h"
#include "platform/Types.h"

namespace kestro {

class TScSecureRandom : public TInterfacedObject, public IScRandom {
  KESTRO_CLASS(TScSecureRandom, TInterfacedObject)
 public:
  TScSecureRandom() = default;

  // The kernel mixes its own entropy; the data given is not needed and is ignored.
  void Randomize(const TBytes& data) override;
  // Raises "Invalid input arguments" for a range outside the buffer.
  void Random(TBytes& buffer, int32_t offset, int32_t count) override;
  void Random(void* address, int32_t count) override;
  void RandomBuffer(void* address, int32_t count) { Random(address, count); }
};

// The process-wide generator (nullptr before load and after unload).
IScRandom* ScRandom();
// The process-wide generator; the plain Exception "Internal Error" when there is none.
IScRandom& RequireScRandom();
// Replaces the process-wide generator (nullptr: none) and answers the previous one; the
// caller keeps it alive while it is installed. For tests.
IScRandom* SetScRandom(IScRandom* random);

// count random bytes of the process-wide generator.
TBytes ScRandomBytes(int32_t count);

}  // namespace kestro

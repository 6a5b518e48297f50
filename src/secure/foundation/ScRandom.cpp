/*
 * Hands out random bytes from the kernel through one process-wide generator held in an atomic
 * pointer. The unit's initializer creates the generator and installs it; the finalizer takes it
 * out and drops the reference. ScRandomBytes goes through that pointer, so it follows a
 * replacement made by SetScRandom.
 */
#include "secure/foundation/ScRandom.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/Units.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

std::atomic<IScRandom*> processRandom{nullptr};
TScSecureRandom* ownRandom = nullptr;

// getrandom may return fewer bytes than asked, so the loop moves on by n: 1000 wanted and 256
// received leaves 744.
void FillFromKernel(uint8_t* address, size_t count) {
  while (count > 0) {
    ssize_t n = getrandom(address, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "The operating system's random generator failed");
    }
    address += n;
    count -= static_cast<size_t>(n);
  }
}

void InitializeScRandom() {
  ownRandom = new TScSecureRandom();
  ownRandom->AddRef();
  processRandom.store(ownRandom);
}

void FinalizeScRandom() {
  // Clears the pointer only while it still holds this unit's own object; a generator installed by
  // SetScRandom stays.
  IScRandom* expected = ownRandom;
  processRandom.compare_exchange_strong(expected, nullptr);
  if (ownRandom != nullptr) ownRandom->Release();
  ownRandom = nullptr;
}

}  // namespace

void TScSecureRandom::Randomize(const TBytes&) {}

void TScSecureRandom::Random(TBytes& buffer, int32_t offset, int32_t count) {
  // Both values are widened before the addition, so two large int32_t values cannot overflow.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
    RaiseScError(seInvalidInputArgs);
  if (count > 0) FillFromKernel(buffer.data() + offset, static_cast<size_t>(count));
}

void TScSecureRandom::Random(void* address, int32_t count) {
  if (count < 0 || (count > 0 && address == nullptr)) RaiseScError(seInvalidInputArgs);
  if (count > 0) FillFromKernel(static_cast<uint8_t*>(address), static_cast<size_t>(count));
}

IScRandom* ScRandom() { return processRandom.load(); }

IScRandom& RequireScRandom() {
  IScRandom* random = processRandom.load();
  if (random == nullptr) throw Exception(AnsiString(ScErrorText(seInternalError)));
  return *random;
}

IScRandom* SetScRandom(IScRandom* random) { return processRandom.exchange(random); }

TBytes ScRandomBytes(int32_t count) {
  // A count of zero or less gives an empty result without needing a generator.
  TBytes bytes(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0) RequireScRandom().Random(bytes.data(), count);
  return bytes;
}

KESTRO_UNIT("ScRandom", uoScRandom, InitializeScRandom, FinalizeScRandom);

}  // namespace kestro

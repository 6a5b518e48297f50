// The processor's instruction-set extensions that the ciphers and digests use,
// read once at start-up, and the switch to the portable constant-time code.
//
// The accelerated paths are compiled per function (target attributes), so the
// library runs on any x86-64; each cipher or digest object picks its path when
// it is keyed or initialised. Setting KESTRO_CRYPTO_PORTABLE in the environment
// (to anything but "0" or empty) before start-up, or calling
// SetPortableCrypto(true), makes every object created or keyed afterwards use
// the portable code, as on a processor without the extensions;
// KESTRO_CRYPTO_NARROW likewise leaves out the 256-bit paths (cpNarrow).
#pragma once

namespace kestro {

struct TCpuFeatures {
  bool Sse2 = false;       // every x86-64 has it
  bool AesNi = false;      // AES-NI
  bool ClMul = false;      // PCLMULQDQ
  bool Ssse3 = false;
  bool Sse41 = false;
  bool Avx2 = false;
  bool Vaes = false;       // VAES and VPCLMULQDQ on 256-bit registers (with AVX2)
  bool ShaNi = false;      // the SHA-1/SHA-256 extensions
  bool Bmi2 = false;       // BMI1 and BMI2 (rorx, andn, mulx)
  bool Adx = false;        // adcx, adox
};

// The extensions as the processor reports them, read once.
const TCpuFeatures& CpuFeatures();

// Which of the processor's extensions the crypto code may use.
enum TCryptoPaths {
  cpAll,       // every one the processor has (the default)
  cpNarrow,    // none on 256-bit registers (no VAES, no AVX2): AES-NI, PCLMULQDQ, SHA-NI, SSE
  cpPortable,  // none: the portable constant-time code
};

// The extensions the crypto code may use now, as the setting allows.
const TCpuFeatures& CryptoFeatures();

// Whether the big-number code may run on the wide multiply with its two carry chains
// (mulx, adcx and adox) now, as the setting allows.
bool CryptoHasMulxAdx();

void SetCryptoPaths(TCryptoPaths paths);
TCryptoPaths CryptoPaths();
// SetCryptoPaths(cpPortable) for true, cpAll for false.
void SetPortableCrypto(bool portable);
bool PortableCrypto();

}  // namespace kestro

// The P-256 curve's scalar multiplications on four 64-bit limbs, for the prime-curve
// object: the field in Montgomery form, complete projective additions (right for every
// pair of points), signed 5-bit windows for any point and precomputed multiples of the
// base point. Every step that touches the scalar runs in constant time: no branch on it,
// and every table entry is read through masks.
#pragma once

#include <cstdint>

namespace kestro::p256 {

// The copy of the arithmetic a call runs on: the one the processor and the crypto paths
// allow, the portable one, or the one by mulx, adcx and adox, for a caller that knows the
// processor runs them whatever it reports (the constant-time test runs that copy under
// valgrind, whose processor runs the three instructions but reports no ADX).
enum TArithmetic { arChosen, arPortable, arMulx };

// k * (x, y) for a point of the curve in plain affine coordinates (little-endian limbs)
// and k below the group order. False (x and y zero) for the point at infinity.
bool Multiply(uint64_t* x, uint64_t* y, const uint64_t* px, const uint64_t* py, const uint64_t* k,
              TArithmetic arithmetic = arChosen);
// k * G.
bool MultiplyBase(uint64_t* x, uint64_t* y, const uint64_t* k, TArithmetic arithmetic = arChosen);
// u1 * G + u2 * (x, y), with one conversion to affine coordinates (ECDSA verification).
// For public values only: its time depends on u1, u2 and the point.
bool MultiplyAdd(uint64_t* x, uint64_t* y, const uint64_t* u1, const uint64_t* px, const uint64_t* py,
                 const uint64_t* u2, TArithmetic arithmetic = arChosen);

}  // namespace kestro::p256

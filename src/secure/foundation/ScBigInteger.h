// Arbitrary-precision unsigned integers.
//
// A TBigInteger is a value: copies are independent, and its limbs are wiped when it goes
// (big integers hold private exponents and primes). Operations that would go below zero
// raise "Invalid input arguments".
//
// ModPow with an odd modulus runs in Montgomery form with fixed 4-bit windows over every
// limb of the exponent, reading every table entry for each window, and R^2 mod m by
// doublings: its time depends on the lengths of the operands, not on the bits of the
// exponent, the base or the modulus (the secret primes of an RSA key). Only a base
// longer than twice the modulus is divided first. With an even modulus it falls back to a
// plain square-and-multiply, which callers with secret exponents never use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace kestro {

class TBigInteger {
 public:
  TBigInteger() = default;
  TBigInteger(const TBigInteger& other) = default;
  TBigInteger(TBigInteger&& other) noexcept = default;
  TBigInteger& operator=(const TBigInteger& other);
  TBigInteger& operator=(TBigInteger&& other) noexcept;
  ~TBigInteger();

  // Unsigned big-endian bytes (leading zeros allowed).
  static TBigInteger CreateFromBytes(const TBytes& bytes);
  static TBigInteger CreateFromBytesRange(const TBytes& bytes, int32_t offset, int32_t count);
  static TBigInteger CreateFromBytes(const uint8_t* data, size_t count);
  // A negative value raises "Invalid input arguments".
  static TBigInteger CreateFromInt64(int64_t value);
  // Hexadecimal digits of either case (radix 16); another character raises "Invalid
  // input arguments". An empty text gives 0.
  static TBigInteger CreateFromHex(std::string_view text);
  // Little-endian 64-bit limbs.
  static TBigInteger CreateFromLimbs(std::vector<uint64_t> limbs);

  TBigInteger Add(const TBigInteger& other) const;
  // Adds a signed value; a result below zero raises.
  TBigInteger AddInt64(int64_t value) const;
  TBigInteger Sub(const TBigInteger& other) const;
  TBigInteger Mul(const TBigInteger& other) const;
  // Division by zero raises "Invalid input arguments".
  TBigInteger Div(const TBigInteger& divisor) const;
  TBigInteger Mod(const TBigInteger& modulus) const;
  static void DivMod(const TBigInteger& dividend, const TBigInteger& divisor, TBigInteger& quotient,
                     TBigInteger& remainder);
  TBigInteger ShiftLeft(int32_t bits) const;
  TBigInteger ShiftRight(int32_t bits) const;
  // self ^ exponent mod modulus; a zero modulus raises.
  TBigInteger ModPow(const TBigInteger& exponent, const TBigInteger& modulus) const;
  // The same for a public exponent and modulus (verifications, public-key operations):
  // the steps follow the exponent's bits, so it takes a fraction of ModPow's time for a
  // short exponent such as 65537.
  TBigInteger ModPowPublic(const TBigInteger& exponent, const TBigInteger& modulus) const;
  // self^-1 mod modulus; raises "Invalid input arguments" when there is none.
  TBigInteger ModInverse(const TBigInteger& modulus) const;
  TBigInteger Gcd(const TBigInteger& other) const;

  int Compare(const TBigInteger& other) const;
  bool GreaterOrEqual(const TBigInteger& other) const { return Compare(other) >= 0; }
  bool operator==(const TBigInteger& other) const { return Compare(other) == 0; }
  bool IsZero() const { return limbs_.empty(); }
  bool IsOne() const { return limbs_.size() == 1 && limbs_[0] == 1; }
  bool IsOdd() const { return !limbs_.empty() && (limbs_[0] & 1) != 0; }
  bool TestBit(int32_t bit) const;

  // Significant bits (0 for zero).
  int32_t BitCount() const;
  // Unsigned big-endian, minimal length; zero gives one zero byte.
  TBytes GetBytes() const;
  // Unsigned big-endian of length bytes, left-padded with zeros; a longer value raises
  // "Invalid input arguments".
  TBytes GetBytesPadded(int32_t length) const;
  // Lower-case hexadecimal without leading zeros ("0" for zero).
  AnsiString ToHex() const;

  const std::vector<uint64_t>& Limbs() const { return limbs_; }
  // The limbs zero-extended to n (n at least the limb count).
  std::vector<uint64_t> LimbsPadded(size_t n) const;

 private:
  void Normalize();
  void Wipe() noexcept;
  // Square and multiply with a division per step, for an even modulus.
  TBigInteger ModPowEven(const TBigInteger& exponent, const TBigInteger& modulus) const;

  std::vector<uint64_t> limbs_;  // least significant first, no leading zero limbs
};

}  // namespace kestro

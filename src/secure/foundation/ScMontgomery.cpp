#include "secure/foundation/ScMontgomery.h"

#include <cstring>
#include <vector>

#include "crypto/CRCpu.h"
#include "platform/Secret.h"

namespace kestro::scmath {

namespace {

// t[0..len) += a[0..len) * b; answers the limb carried out (len at least 1).
inline u64 MulAddRowPortable(u64* t, const u64* a, u64 b, size_t len) {
  u64 carry = 0;
  for (size_t j = 0; j < len; ++j) {
    const u128 p = static_cast<u128>(a[j]) * b + t[j] + carry;
    t[j] = static_cast<u64>(p);
    carry = static_cast<u64>(p >> 64);
  }
  return carry;
}

#if defined(__x86_64__)
// The same row by mulx: the low halves of the products go into t by the adcx chain (CF),
// the high halves into the next limb by the adox chain (OF), four limbs a turn. The loop
// counts with lea and jrcxz, which leave both flags alone; the carry out is the last high
// half with both chains' carries.
__attribute__((target("bmi2,adx"))) inline u64 MulAddRowAdx(u64* t, const u64* a, u64 b, size_t len) {
  u64 quads = len / 4, rest = len % 4, carry, lo, hi, acc;
  __asm__ volatile(
      "xorl %k[carry], %k[carry]\n\t"  // carry = 0, CF = OF = 0
      "jrcxz 2f\n"
      "1:\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "movq 0(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[carry], %[acc]\n\t"
      "movq %[acc], 0(%[t])\n\t"
      "mulxq 8(%[a]), %[lo], %[carry]\n\t"
      "movq 8(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[hi], %[acc]\n\t"
      "movq %[acc], 8(%[t])\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "movq 16(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[carry], %[acc]\n\t"
      "movq %[acc], 16(%[t])\n\t"
      "mulxq 24(%[a]), %[lo], %[carry]\n\t"
      "movq 24(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[hi], %[acc]\n\t"
      "movq %[acc], 24(%[t])\n\t"
      "leaq 32(%[a]), %[a]\n\t"
      "leaq 32(%[t]), %[t]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movq %[rest], %%rcx\n\t"
      "jrcxz 4f\n"
      "3:\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "movq 0(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[carry], %[acc]\n\t"
      "movq %[acc], 0(%[t])\n\t"
      "movq %[hi], %[carry]\n\t"
      "leaq 8(%[a]), %[a]\n\t"
      "leaq 8(%[t]), %[t]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 4f\n\t"
      "jmp 3b\n"
      "4:\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[carry]\n\t"
      "adoxq %[lo], %[carry]\n\t"
      : [carry] "=&r"(carry), [lo] "=&r"(lo), [hi] "=&r"(hi), [acc] "=&r"(acc), [t] "+r"(t), [a] "+r"(a),
        "+c"(quads)
      : "d"(b), [rest] "r"(rest)
      : "cc", "memory");
  return carry;
}
#endif

#if defined(__x86_64__)
// The same row for a length of 4 Q limbs known when compiling, unrolled by the assembler:
// no loop counter and no branch, so a row of a 1024- or 2048-bit modulus runs without the
// loop's turns.
template <int Q>
__attribute__((target("bmi2,adx"))) u64 MulAddRowAdxUnrolled(u64* t, const u64* a, u64 b, size_t) {
  u64 carry, lo, hi, acc;
  __asm__ volatile(
      "xorl %k[carry], %k[carry]\n\t"  // carry = 0, CF = OF = 0
      ".set .Lkestro_row_offset, 0\n\t"
      ".rept %c[quads]\n\t"
      "mulxq .Lkestro_row_offset(%[a]), %[lo], %[hi]\n\t"
      "movq .Lkestro_row_offset(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[carry], %[acc]\n\t"
      "movq %[acc], .Lkestro_row_offset(%[t])\n\t"
      "mulxq .Lkestro_row_offset+8(%[a]), %[lo], %[carry]\n\t"
      "movq .Lkestro_row_offset+8(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[hi], %[acc]\n\t"
      "movq %[acc], .Lkestro_row_offset+8(%[t])\n\t"
      "mulxq .Lkestro_row_offset+16(%[a]), %[lo], %[hi]\n\t"
      "movq .Lkestro_row_offset+16(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[carry], %[acc]\n\t"
      "movq %[acc], .Lkestro_row_offset+16(%[t])\n\t"
      "mulxq .Lkestro_row_offset+24(%[a]), %[lo], %[carry]\n\t"
      "movq .Lkestro_row_offset+24(%[t]), %[acc]\n\t"
      "adcxq %[lo], %[acc]\n\t"
      "adoxq %[hi], %[acc]\n\t"
      "movq %[acc], .Lkestro_row_offset+24(%[t])\n\t"
      ".set .Lkestro_row_offset, .Lkestro_row_offset+32\n\t"
      ".endr\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[carry]\n\t"
      "adoxq %[lo], %[carry]\n\t"
      : [carry] "=&r"(carry), [lo] "=&r"(lo), [hi] "=&r"(hi), [acc] "=&r"(acc)
      : [t] "r"(t), [a] "r"(a), "d"(b), [quads] "i"(Q)
      : "cc", "memory");
  return carry;
}

u64 MulAddRowAdxLoop(u64* t, const u64* a, u64 b, size_t len) { return MulAddRowAdx(t, a, b, len); }
#endif

u64 MulAddRowPortableCall(u64* t, const u64* a, u64 b, size_t len) { return MulAddRowPortable(t, a, b, len); }

// The row of the modulus's full length for n limbs: unrolled for n = 4, 8, ... 64 with
// mulx and adx, else the loop.
TMontgomery::TRow FullRow(size_t n, bool adx) {
#if defined(__x86_64__)
  if (adx) {
    static constexpr TMontgomery::TRow kUnrolled[] = {
        nullptr,
        MulAddRowAdxUnrolled<1>,
        MulAddRowAdxUnrolled<2>,
        MulAddRowAdxUnrolled<3>,
        MulAddRowAdxUnrolled<4>,
        MulAddRowAdxUnrolled<5>,
        MulAddRowAdxUnrolled<6>,
        MulAddRowAdxUnrolled<7>,
        MulAddRowAdxUnrolled<8>,
        MulAddRowAdxUnrolled<9>,
        MulAddRowAdxUnrolled<10>,
        MulAddRowAdxUnrolled<11>,
        MulAddRowAdxUnrolled<12>,
        MulAddRowAdxUnrolled<13>,
        MulAddRowAdxUnrolled<14>,
        MulAddRowAdxUnrolled<15>,
        MulAddRowAdxUnrolled<16>,
    };
    if (n % 4 == 0 && n / 4 < sizeof kUnrolled / sizeof kUnrolled[0]) return kUnrolled[n / 4];
    return MulAddRowAdxLoop;
  }
#else
  (void)n;
  (void)adx;
#endif
  return MulAddRowPortableCall;
}

template <bool Adx>
inline u64 MulAddRow(u64* t, const u64* a, u64 b, size_t len) {
#if defined(__x86_64__)
  if constexpr (Adx) return MulAddRowAdx(t, a, b, len);
#endif
  return MulAddRowPortable(t, a, b, len);
}

// r = a b / R mod m row by row: row i adds a b_i and q m into t[i..i+n) (q making t[i]
// zero), the carries of both going into t[i + n]; t has room for 2n limbs.
// row: the row of n limbs.
void MulRows(u64* r, const u64* a, const u64* b, const u64* m, u64 m0inv, size_t n, u64* t, TMontgomery::TRow row) {
  for (size_t i = 0; i < n; ++i) t[i] = 0;
  u64 top = 0;
  for (size_t i = 0; i < n; ++i) {
    const u64 c1 = row(t + i, a, b[i], n);
    const u64 q = t[i] * m0inv;
    const u64 c2 = row(t + i, m, q, n);
    const u128 s = static_cast<u128>(top) + c1 + c2;
    t[i + n] = static_cast<u64>(s);
    top = static_cast<u64>(s >> 64);
  }
  MontFinalSubtract(r, t + n, top, m, n);
}

// r = a^2 / R mod m: the products above the diagonal by rows, doubled, the squares
// added, then n reduction rows (by row, of n limbs); t has room for 2n limbs.
template <bool Adx>
void SqrRows(u64* r, const u64* a, const u64* m, u64 m0inv, size_t n, u64* t, TMontgomery::TRow row) {
  for (size_t i = 0; i < 2 * n; ++i) t[i] = 0;
  for (size_t i = 0; i + 1 < n; ++i) t[i + n] = MulAddRow<Adx>(t + 2 * i + 1, a + i + 1, a[i], n - i - 1);
  DoubleAndAddSquares(t, a, n);
  u64 top = 0;
  for (size_t i = 0; i < n; ++i) {
    const u64 c = row(t + i, m, t[i] * m0inv, n);
    const u128 s = static_cast<u128>(t[i + n]) + c + top;
    t[i + n] = static_cast<u64>(s);
    top = static_cast<u64>(s >> 64);
  }
  MontFinalSubtract(r, t + n, top, m, n);
}

}  // namespace

TMontgomery::TMontgomery(const u64* m, size_t n) : TMontgomery(m, n, CryptoHasMulxAdx()) {}

TMontgomery::TMontgomery(const u64* m, size_t n, bool accelerated)
    : m_(m), n_(n), m0inv_(MontgomeryFactor(m[0])), adx_(false), row_(nullptr), t_(new u64[2 * n + 2]) {
#if defined(__x86_64__)
  adx_ = accelerated;
#else
  (void)accelerated;
#endif
  row_ = FullRow(n, adx_);
}

TMontgomery::~TMontgomery() {
  SecureZero(t_, (2 * n_ + 2) * sizeof(u64));
  delete[] t_;
}

void TMontgomery::Mul(u64* r, const u64* a, const u64* b) {
  if (adx_) MulRows(r, a, b, m_, m0inv_, n_, t_, row_);
  else MontMul(r, a, b, m_, m0inv_, n_, t_);
}

void TMontgomery::Sqr(u64* r, const u64* a) {
  if (adx_) SqrRows<true>(r, a, m_, m0inv_, n_, t_, row_);
  else MontSqr(r, a, m_, m0inv_, n_, t_);
}

void TMontgomery::ComputeRR(u64* rr) {
  // x = 2^(64n + 64) mod m, doubling 128 times from 2^(64(n - 1)) (below m: m is odd with
  // a top limb above zero) and taking m off whenever that does not go below zero: 2^64 in
  // Montgomery form. The count of doublings is the same for every modulus of n limbs.
  u64* x = t_;
  u64* doubled = t_ + n_;
  std::vector<u64> reduced(n_);
  for (size_t j = 0; j < n_; ++j) x[j] = 0;
  x[n_ - 1] = 1;
  for (int k = 0; k < 128; ++k) {
    u64 carry = 0;
    for (size_t j = 0; j < n_; ++j) {
      doubled[j] = (x[j] << 1) | carry;
      carry = x[j] >> 63;
    }
    const u64 borrow = SubN(reduced.data(), doubled, m_, n_);
    const u64 keep = static_cast<u64>(0) - (borrow & (carry ^ 1));
    SelectN(x, keep, doubled, reduced.data(), n_);
  }
  // (2^64)^n = R in Montgomery form is R^2 mod m: the power by the bits of n, which are
  // the same for every modulus of this length. The products use t_ as their scratch, so
  // the base moves out of it first.
  std::memcpy(reduced.data(), x, n_ * sizeof(u64));
  std::memcpy(rr, reduced.data(), n_ * sizeof(u64));
  for (int bit = 62 - __builtin_clzll(static_cast<u64>(n_)); bit >= 0; --bit) {
    Sqr(rr, rr);
    if ((n_ >> bit) & 1) Mul(rr, rr, reduced.data());
  }
  SecureZero(reduced.data(), n_ * sizeof(u64));
}

void TMontgomery::ReduceWide(u64* r, const u64* x, size_t count, const u64* rr) {
  const size_t n = n_;
  std::vector<u64> hi(n, 0), lo(x, x + n), one(n, 0), t(n), sum(n), less(n);
  for (size_t i = n; i < count; ++i) hi[i - n] = x[i];
  one[0] = 1;
  Mul(sum.data(), hi.data(), rr);   // hi R mod m
  Mul(t.data(), lo.data(), rr);     // lo R mod m
  Mul(lo.data(), t.data(), one.data());  // lo mod m
  const u64 carry = AddN(t.data(), sum.data(), lo.data(), n);
  const u64 borrow = SubN(less.data(), t.data(), m_, n);
  SelectN(r, static_cast<u64>(0) - (borrow & (carry ^ 1)), t.data(), less.data(), n);
  for (auto* v : {&hi, &lo, &t, &sum, &less}) SecureZero(v->data(), n * sizeof(u64));
}

void TMontgomery::Pow(u64* r, const u64* base, const u64* exponent, size_t exponentLimbs, const u64* rr) {
  const size_t n = n_;
  std::vector<u64> one(n, 0), table(16 * n), acc(n), pick(n);
  one[0] = 1;
  // table[i] = base^i in Montgomery form.
  Mul(&table[0], one.data(), rr);
  Mul(&table[n], base, rr);
  for (size_t i = 2; i < 16; ++i) Mul(&table[i * n], &table[(i - 1) * n], &table[n]);
  acc.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t w = 16 * exponentLimbs; w-- > 0;) {
    for (int k = 0; k < 4; ++k) Sqr(acc.data(), acc.data());
    const u64 digit = (exponent[w / 16] >> (4 * (w % 16))) & 15;
    // Read every entry; keep the one of the digit.
    for (size_t j = 0; j < n; ++j) pick[j] = 0;
    for (u64 i = 0; i < 16; ++i) {
      const u64 mask = IsZeroMask(i ^ digit);
      for (size_t j = 0; j < n; ++j) pick[j] |= table[i * n + j] & mask;
    }
    Mul(acc.data(), acc.data(), pick.data());
  }
  Mul(r, acc.data(), one.data());  // out of Montgomery form
  SecureZero(table.data(), table.size() * sizeof(u64));
  SecureZero(acc.data(), acc.size() * sizeof(u64));
  SecureZero(pick.data(), pick.size() * sizeof(u64));
}

void TMontgomery::PowPublic(u64* r, const u64* base, const u64* exponent, size_t exponentLimbs, const u64* rr) {
  const size_t n = n_;
  std::vector<u64> one(n, 0), b(n), acc(n);
  one[0] = 1;
  size_t bits = 0;
  for (size_t i = exponentLimbs; i-- > 0;) {
    if (exponent[i] != 0) {
      bits = 64 * i + 64 - static_cast<size_t>(__builtin_clzll(exponent[i]));
      break;
    }
  }
  Mul(b.data(), base, rr);
  if (bits == 0) {
    Mul(acc.data(), one.data(), rr);
  } else if (bits <= 64) {
    // Square and multiply (65537: sixteen squarings and one multiplication). The last
    // multiplication, for an odd exponent, takes the base as it came: its product with the
    // power in Montgomery form is the power itself, so no product leaves the form after it.
    const u64 e = exponent[0];
    acc = b;
    for (size_t bit = bits - 1; bit-- > 0;) {
      Sqr(acc.data(), acc.data());
      if (bit == 0 && (e & 1) != 0) {
        Mul(r, base, acc.data());
        return;
      }
      if ((e >> bit) & 1) Mul(acc.data(), acc.data(), b.data());
    }
  } else {
    // 4-bit windows, the entry read by index, no multiplication for a zero digit.
    std::vector<u64> table(16 * n);
    std::memcpy(&table[n], b.data(), n * sizeof(u64));
    for (size_t i = 2; i < 16; ++i) Mul(&table[i * n], &table[(i - 1) * n], b.data());
    const size_t windows = (bits + 3) / 4;
    const auto digit = [&](size_t w) { return (exponent[w / 16] >> (4 * (w % 16))) & 15; };
    std::memcpy(acc.data(), &table[digit(windows - 1) * n], n * sizeof(u64));
    for (size_t w = windows - 1; w-- > 0;) {
      for (int k = 0; k < 4; ++k) Sqr(acc.data(), acc.data());
      const u64 d = digit(w);
      if (d != 0) Mul(acc.data(), acc.data(), &table[d * n]);
    }
  }
  Mul(r, acc.data(), one.data());
}

namespace {

// r = x mod m for x of count limbs (any count), in constant time: a value of at most the
// modulus's length by two Montgomery products, up to twice that length by ReduceWide, a
// longer one by ReduceWide over its limbs n at a time from the top.
void ReduceAny(TMontgomery& mont, u64* r, const u64* x, size_t count, const u64* rr) {
  const size_t n = mont.Limbs();
  if (count > n && count <= 2 * n) {
    mont.ReduceWide(r, x, count, rr);
    return;
  }
  if (count <= n) {
    std::vector<u64> padded(n, 0), one(n, 0), t(n);
    std::memcpy(padded.data(), x, count * sizeof(u64));
    one[0] = 1;
    mont.Mul(t.data(), padded.data(), rr);  // x R mod m
    mont.Mul(r, t.data(), one.data());
    SecureZero(padded.data(), n * sizeof(u64));
    SecureZero(t.data(), n * sizeof(u64));
    return;
  }
  std::vector<u64> wide(2 * n, 0), acc(n, 0);
  for (size_t chunk = (count + n - 1) / n; chunk-- > 0;) {
    const size_t start = chunk * n, len = count - start < n ? count - start : n;
    for (size_t i = 0; i < n; ++i) wide[i] = i < len ? x[start + i] : 0;
    std::memcpy(&wide[n], acc.data(), n * sizeof(u64));
    mont.ReduceWide(acc.data(), wide.data(), 2 * n, rr);  // acc R + chunk mod m
  }
  std::memcpy(r, acc.data(), n * sizeof(u64));
  SecureZero(wide.data(), wide.size() * sizeof(u64));
  SecureZero(acc.data(), n * sizeof(u64));
}

void Wipe(std::vector<u64>& v) { SecureZero(v.data(), v.size() * sizeof(u64)); }

}  // namespace

void RsaPrivate(u64* s, const u64* m, const u64* rE, const u64* rInverse, const TRsaPrivateLimbs& key) {
  RsaPrivate(s, m, rE, rInverse, key, CryptoHasMulxAdx());
}

void RsaPrivate(u64* s, const u64* m, const u64* rE, const u64* rInverse, const TRsaPrivateLimbs& key,
                bool accelerated) {
  const size_t nl = key.nLimbs;
  TMontgomery mn(key.n, nl, accelerated);
  std::vector<u64> blinded(nl), t(nl), plain(nl);
  mn.Mul(t.data(), m, rE);
  mn.Mul(blinded.data(), t.data(), key.rrN);  // m rE mod n
  if (key.p == nullptr) {
    mn.Pow(plain.data(), blinded.data(), key.d, key.dLimbs, key.rrN);
  } else {
    const size_t pl = key.pLimbs, ql = key.qLimbs;
    TMontgomery mp(key.p, pl, accelerated), mq(key.q, ql, accelerated);
    std::vector<u64> rrP(pl), rrQ(ql), xp(pl), xq(ql), s1(pl), s2(ql), s2p(pl), qInverse(pl), diff(pl), addBack(pl),
        h(pl), product(pl + ql, 0);
    mp.ComputeRR(rrP.data());
    mq.ComputeRR(rrQ.data());
    ReduceAny(mp, xp.data(), blinded.data(), nl, rrP.data());
    mp.Pow(s1.data(), xp.data(), key.dp, key.dpLimbs, rrP.data());
    ReduceAny(mq, xq.data(), blinded.data(), nl, rrQ.data());
    mq.Pow(s2.data(), xq.data(), key.dq, key.dqLimbs, rrQ.data());
    // diff = s1 - s2 mod p: p added back under the borrow's mask.
    ReduceAny(mp, s2p.data(), s2.data(), ql, rrP.data());
    const u64 borrow = SubN(diff.data(), s1.data(), s2p.data(), pl);
    for (size_t i = 0; i < pl; ++i) addBack[i] = key.p[i] & (static_cast<u64>(0) - borrow);
    AddN(diff.data(), diff.data(), addBack.data(), pl);
    // h = diff qInverse mod p: (diff qInverse / R) R^2 / R.
    ReduceAny(mp, qInverse.data(), key.qInverse, key.qInverseLimbs, rrP.data());
    mp.Mul(xp.data(), diff.data(), qInverse.data());
    mp.Mul(h.data(), xp.data(), rrP.data());
    // plain = s2 + h q (below p q = n): every limb of h by every limb of q.
    for (size_t i = 0; i < pl; ++i) {
      u64 carry = 0;
      for (size_t j = 0; j < ql; ++j) {
        const u128 v = static_cast<u128>(h[i]) * key.q[j] + product[i + j] + carry;
        product[i + j] = static_cast<u64>(v);
        carry = static_cast<u64>(v >> 64);
      }
      product[i + ql] = carry;
    }
    u64 carry = 0;
    for (size_t i = 0; i < pl + ql; ++i) {
      const u128 v = static_cast<u128>(product[i]) + (i < ql ? s2[i] : 0) + carry;
      product[i] = static_cast<u64>(v);
      carry = static_cast<u64>(v >> 64);
    }
    std::memcpy(plain.data(), product.data(), nl * sizeof(u64));  // the limbs above nl are zero
    for (auto* v : {&xp, &xq, &s1, &s2, &s2p, &qInverse, &diff, &addBack, &h, &product}) Wipe(*v);
  }
  mn.Mul(t.data(), plain.data(), rInverse);
  mn.Mul(s, t.data(), key.rrN);  // unblinded
  Wipe(blinded);
  Wipe(t);
  Wipe(plain);
}

}  // namespace kestro::scmath

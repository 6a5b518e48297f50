// AES (FIPS 197) with table-driven rounds, and the GCM authenticator GHASH
// (NIST SP 800-38D) with a 4-bit multiplication table.
#include <cstring>

#include "crypto/CRBitUtils.h"
#include "crypto/CRCipher.h"

namespace kestro {

namespace {

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct TAesTables {
  uint8_t sbox[256] = {};
  uint8_t inverse[256] = {};
  uint32_t te[4][256] = {};
  uint32_t td[4][256] = {};
};

constexpr TAesTables MakeAesTables() {
  TAesTables t;
  uint8_t exp[256] = {}, log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ XTime(x));  // times 3, a generator of the field
  }
  for (int a = 0; a < 256; ++a) {
    uint8_t inv = a == 0 ? 0 : exp[(255 - log[a]) % 255];
    uint8_t s = inv;
    for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>((inv << k) | (inv >> (8 - k)));
    s ^= 0x63;
    t.sbox[a] = s;
    t.inverse[s] = static_cast<uint8_t>(a);
  }
  for (int a = 0; a < 256; ++a) {
    uint8_t s = t.sbox[a], si = t.inverse[a];
    uint32_t e = (uint32_t{Mul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | Mul(s, 3);
    uint32_t d = (uint32_t{Mul(si, 14)} << 24) | (uint32_t{Mul(si, 9)} << 16) | (uint32_t{Mul(si, 13)} << 8) |
                 Mul(si, 11);
    for (int k = 0; k < 4; ++k) {
      t.te[k][a] = k == 0 ? e : Ror(e, 8 * k);
      t.td[k][a] = k == 0 ? d : Ror(d, 8 * k);
    }
  }
  return t;
}

constexpr TAesTables kAes = MakeAesTables();
constexpr const uint8_t* kS = kAes.sbox;
constexpr const uint8_t* kSi = kAes.inverse;
constexpr auto& kTe = kAes.te;
constexpr auto& kTd = kAes.td;

// Reduction constants of GHASH for the 4 bits shifted out at each step.
constexpr uint64_t kLast4[16] = {0x0000, 0x1C20, 0x3840, 0x2460, 0x7080, 0x6CA0, 0x48C0, 0x54E0,
                                 0xE100, 0xFD20, 0xD940, 0xC560, 0x9180, 0x8DA0, 0xA9C0, 0xB5E0};

constexpr int32_t kScheduleWords = 60;  // per direction: 4 * (14 + 1)

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{kS[w >> 24]} << 24) | (uint32_t{kS[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{kS[(w >> 8) & 0xFF]} << 8) | kS[w & 0xFF];
}

// One column of a middle round: the four table lookups of the bytes taken from the state
// words a to d (high byte first) and the round key word.
inline uint32_t RoundColumn(const uint32_t (&t)[4][256], uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t k) {
  return t[0][a >> 24] ^ t[1][(b >> 16) & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[3][d & 0xFF] ^ k;
}

// One column of the last round: the S-box on the bytes taken from a to d, and the round key word.
inline uint32_t LastRoundColumn(const uint8_t* sbox, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
  return ((uint32_t{sbox[a >> 24]} << 24) | (uint32_t{sbox[(b >> 16) & 0xFF]} << 16) |
          (uint32_t{sbox[(c >> 8) & 0xFF]} << 8) | sbox[d & 0xFF]) ^
         k;
}

}  // namespace

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(Info) {}

TCipher_Rijndael::~TCipher_Rijndael() { WipeAuthenticator(); }

void TCipher_Rijndael::KeySchedule(const TBytes& key, const uint8_t* iv) {
  const int32_t length = static_cast<int32_t>(key.size());
  CheckKeySize(length);
  rounds_ = length <= 16 ? 10 : length <= 24 ? 12 : 14;
  uint8_t local[32] = {};
  std::memcpy(local, key.data(), static_cast<size_t>(length));
  uint32_t* ek = Schedule<uint32_t>();
  uint32_t* dk = ek + kScheduleWords;
  const int32_t nk = length / 4;
  const int32_t total = 4 * (rounds_ + 1);
  for (int32_t i = 0; i < nk; ++i) ek[i] = GetIntBE(local, 4 * i);
  uint8_t rcon = 1;
  for (int32_t i = nk; i < total; ++i) {
    uint32_t temp = ek[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    ek[i] = ek[i - nk] ^ temp;
  }
  // The equivalent inverse cipher: round keys in reverse order, the middle ones
  // passed through InvMixColumns.
  for (int32_t r = 0; r <= rounds_; ++r) {
    for (int32_t j = 0; j < 4; ++j) {
      uint32_t w = ek[4 * (rounds_ - r) + j];
      if (r > 0 && r < rounds_)
        w = kTd[0][kS[w >> 24]] ^ kTd[1][kS[(w >> 16) & 0xFF]] ^ kTd[2][kS[(w >> 8) & 0xFF]] ^ kTd[3][kS[w & 0xFF]];
      dk[4 * r + j] = w;
    }
  }
  SecureZero(local, sizeof(local));
  InitIV(iv);
}

void TCipher_Rijndael::EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  uint8_t* b = buffer + 4 * wordOffset;
  const uint32_t* rk = Schedule<uint32_t>();
  uint32_t s0 = GetIntBE(b, 0) ^ rk[0], s1 = GetIntBE(b, 4) ^ rk[1];
  uint32_t s2 = GetIntBE(b, 8) ^ rk[2], s3 = GetIntBE(b, 12) ^ rk[3];
  for (int32_t r = 1; r < rounds_; ++r) {
    rk += 4;
    uint32_t t0 = RoundColumn(kTe, s0, s1, s2, s3, rk[0]);
    uint32_t t1 = RoundColumn(kTe, s1, s2, s3, s0, rk[1]);
    uint32_t t2 = RoundColumn(kTe, s2, s3, s0, s1, rk[2]);
    uint32_t t3 = RoundColumn(kTe, s3, s0, s1, s2, rk[3]);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  PutIntBE(LastRoundColumn(kS, s0, s1, s2, s3, rk[0]), b, 0);
  PutIntBE(LastRoundColumn(kS, s1, s2, s3, s0, rk[1]), b, 4);
  PutIntBE(LastRoundColumn(kS, s2, s3, s0, s1, rk[2]), b, 8);
  PutIntBE(LastRoundColumn(kS, s3, s0, s1, s2, rk[3]), b, 12);
}

void TCipher_Rijndael::DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  uint8_t* b = buffer + 4 * wordOffset;
  const uint32_t* rk = Schedule<uint32_t>() + kScheduleWords;
  uint32_t s0 = GetIntBE(b, 0) ^ rk[0], s1 = GetIntBE(b, 4) ^ rk[1];
  uint32_t s2 = GetIntBE(b, 8) ^ rk[2], s3 = GetIntBE(b, 12) ^ rk[3];
  for (int32_t r = 1; r < rounds_; ++r) {
    rk += 4;
    uint32_t t0 = RoundColumn(kTd, s0, s3, s2, s1, rk[0]);
    uint32_t t1 = RoundColumn(kTd, s1, s0, s3, s2, rk[1]);
    uint32_t t2 = RoundColumn(kTd, s2, s1, s0, s3, rk[2]);
    uint32_t t3 = RoundColumn(kTd, s3, s2, s1, s0, rk[3]);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  PutIntBE(LastRoundColumn(kSi, s0, s3, s2, s1, rk[0]), b, 0);
  PutIntBE(LastRoundColumn(kSi, s1, s0, s3, s2, rk[1]), b, 4);
  PutIntBE(LastRoundColumn(kSi, s2, s1, s0, s3, rk[2]), b, 8);
  PutIntBE(LastRoundColumn(kSi, s3, s2, s1, s0, rk[3]), b, 12);
}

// ---------------------------------------------------------------------------
// GCM

void TCipher_Rijndael::SetIVRange(const void* buffer, int32_t offset, int32_t count) {
  if (count <= 0 || count > 16 || buffer == nullptr) RaiseInvalidIV();
  const uint8_t* src = static_cast<const uint8_t*>(buffer) + offset;
  if (GetMode() != cmGCM) {
    static constexpr uint8_t one[4] = {0, 0, 0, 1};
    std::memcpy(j0_tail_, one, 4);
    TSymmetricAlgorithm::SetIVRange(buffer, offset, count);
    return;
  }
  uint8_t* iv = IVBuffer();
  if (count == 12) {
    std::memcpy(iv, src, 12);
    iv[12] = iv[13] = iv[14] = 0;
    iv[15] = 1;
  } else {
    // J0 = GHASH(IV zero-padded to a block || 0^64 || the IV length in bits).
    if (!KeySet()) RaiseNotInitialized();
    std::memset(accumulator_, 0, 16);
    std::memcpy(accumulator_, src, static_cast<size_t>(count));
    GHashMultiply();
    PutInt64BE(GetInt64BE(accumulator_, 8) ^ (static_cast<uint64_t>(count) * 8), accumulator_, 8);
    GHashMultiply();
    std::memcpy(iv, accumulator_, 16);
    SecureZero(accumulator_, 16);
  }
  std::memcpy(j0_tail_, iv + 12, 4);
  std::memcpy(ChainBuffer(), iv, 16);
}

void TCipher_Rijndael::IncrementCounter() {
  if (GetMode() != cmGCM) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  uint8_t* iv = IVBuffer();
  PutIntBE(GetIntBE(iv, 12) + 1, iv, 12);
}

void TCipher_Rijndael::ResetIV() {
  TSymmetricAlgorithm::ResetIV();
  static constexpr uint8_t one[4] = {0, 0, 0, 1};
  std::memcpy(j0_tail_, one, 4);
  SecureZero(accumulator_, sizeof(accumulator_));
}

void TCipher_Rijndael::ResetState() {
  TSymmetricAlgorithm::ResetState();
  WipeAuthenticator();
  rounds_ = 0;
}

void TCipher_Rijndael::WipeAuthenticator() {
  SecureZero(hash_low_, sizeof(hash_low_));
  SecureZero(hash_high_, sizeof(hash_high_));
  SecureZero(accumulator_, sizeof(accumulator_));
  static constexpr uint8_t one[4] = {0, 0, 0, 1};
  std::memcpy(j0_tail_, one, 4);
}

void TCipher_Rijndael::AEADInit() {
  if (!KeySet()) RaiseNotInitialized();
  uint8_t h[16] = {};
  EncodeBlock(h, 0, 0);
  // Index 8 holds H itself, 4, 2 and 1 its successive halvings in the field
  // (GCM's bit order is reflected), the others the sums of those.
  uint64_t vh = GetInt64BE(h, 0), vl = GetInt64BE(h, 8);
  hash_high_[0] = hash_low_[0] = 0;
  hash_high_[8] = vh;
  hash_low_[8] = vl;
  for (int i = 4; i > 0; i >>= 1) {
    uint64_t t = (vl & 1) * 0xE100000000000000ull;
    vl = (vh << 63) | (vl >> 1);
    vh = (vh >> 1) ^ t;
    hash_high_[i] = vh;
    hash_low_[i] = vl;
  }
  for (int i = 2; i <= 8; i *= 2) {
    for (int j = 1; j < i; ++j) {
      hash_high_[i + j] = hash_high_[i] ^ hash_high_[j];
      hash_low_[i + j] = hash_low_[i] ^ hash_low_[j];
    }
  }
  SecureZero(h, sizeof(h));
}

void TCipher_Rijndael::GHashMultiply() {
  const uint8_t* x = accumulator_;
  uint32_t lo = x[15] & 0x0F;
  uint64_t zh = hash_high_[lo], zl = hash_low_[lo];
  for (int i = 15; i >= 0; --i) {
    lo = x[i] & 0x0F;
    uint32_t hi = x[i] >> 4;
    if (i != 15) {
      uint32_t rem = static_cast<uint32_t>(zl & 0x0F);
      zl = (zh << 60) | (zl >> 4);
      zh = (zh >> 4) ^ (kLast4[rem] << 48);
      zh ^= hash_high_[lo];
      zl ^= hash_low_[lo];
    }
    uint32_t rem = static_cast<uint32_t>(zl & 0x0F);
    zl = (zh << 60) | (zl >> 4);
    zh = (zh >> 4) ^ (kLast4[rem] << 48);
    zh ^= hash_high_[hi];
    zl ^= hash_low_[hi];
  }
  PutInt64BE(zh, accumulator_, 0);
  PutInt64BE(zl, accumulator_, 8);
}

void TCipher_Rijndael::AEADStart() {
  uint8_t* iv = IVBuffer();
  std::memcpy(iv + 12, j0_tail_, 4);
  uint8_t* tag = TagBuffer();
  std::memcpy(tag, iv, 16);
  EncodeBlock(tag, 0, 0);
  std::memset(accumulator_, 0, 16);
  const TBytes& aad = AAD();
  const int32_t n = static_cast<int32_t>(aad.size());
  for (int32_t pos = 0; pos < n; pos += 16) AEADUpdate(aad.data() + pos, n - pos < 16 ? n - pos : 16);
}

void TCipher_Rijndael::AEADUpdate(const uint8_t* data, int32_t count) {
  XorBuffer(accumulator_, 0, data, count);
  GHashMultiply();
}

void TCipher_Rijndael::AEADFinish(int32_t count) {
  uint8_t lengths[16];
  PutInt64BE(static_cast<uint64_t>(AAD().size()) * 8, lengths, 0);
  PutInt64BE(static_cast<uint64_t>(count) * 8, lengths, 8);
  AEADUpdate(lengths, 16);
  XorBuffer(TagBuffer(), 0, accumulator_, 16);
}

}  // namespace kestro

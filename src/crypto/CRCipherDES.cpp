// DES (FIPS 46-3) and triple DES in the EDE form (NIST SP 800-67).
//
// The permutations and S-boxes are the standard's tables; from them the
// compiler builds the combined S-box-and-P tables of the round function and
// byte-indexed tables of the initial and final permutations. A subkey is kept
// as its eight 6-bit groups, one byte each (128 bytes per set of 16).
#include <cstring>

#include "crypto/CRBitUtils.h"
#include "crypto/CRCipher.h"

namespace kestro {

namespace {

// Enciphers 8-byte blocks with DES, or with three DES passes in a row. MakeDesTables turns the
// standard's tables into lookup tables, which Permute and Rounds read. The KeySchedule methods
// store subkey sets for both directions in the schedule buffer, the decryption sets with their
// rounds reversed. EncodeBlock and DecodeBlock therefore run the same Crypt and differ only in
// where in that buffer they start. As in the standard, the permutation tables number bits from 1
// at the most significant end, which is why the code shifts by a width minus the entry.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Bits 8, 16 and so on up to 64 are absent: the parity bits of the key have no effect on the
// subkeys.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so both key halves are back at their starting position after round 16.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each as four rows of 16.
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2,  13, 12, 0,  5, 10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4,  2,  11, 6,  7,  12, 0, 5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1, 13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1, 13, 6,  4,  9,  8,  15, 3,  0, 11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4, 15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7, 13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7, 2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8, 5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9,  8, 6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1, 14, 2,  13, 6,  15, 0, 9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6,  1, 13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7, 9,  5,  0,  15, 14, 2, 3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The round tables take 2 KB and the two permutations 16 KB each.
struct TDesTables {
  uint32_t sp[8][64] = {};    // S-box i on a 6-bit group, through P
  uint64_t ip[8][256] = {};   // the initial permutation, by input byte
  uint64_t fp[8][256] = {};   // the final permutation, by input byte
};

constexpr TDesTables MakeDesTables() {
  TDesTables t;
  uint8_t fp[64] = {};
  // Inverts the initial permutation: kIP[0] is 58, so output bit 1 comes from input bit 58, and
  // fp[57] becomes 1 to send it back.
  for (int k = 0; k < 64; ++k) fp[kIP[k] - 1] = static_cast<uint8_t>(k + 1);
  for (int i = 0; i < 8; ++i) {
    for (int x = 0; x < 64; ++x) {
      // The outer two bits of the group choose the row and the middle four the column. For x = 27
      // (011011) that is row 1, column 13, where S1 holds 5.
      int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
      // Box 0 fills the top four bits and box 7 the lowest four, the order in which P expects
      // them.
      uint32_t pre = static_cast<uint32_t>(kSBox[i][row * 16 + col]) << (28 - 4 * i);
      uint32_t out = 0;
      for (int k = 0; k < 32; ++k)
        if ((pre >> (32 - kP[k])) & 1) out |= 1u << (31 - k);
      t.sp[i][x] = out;
    }
  }
  for (int b = 0; b < 8; ++b) {
    for (int v = 0; v < 256; ++v) {
      uint64_t ip = 0, f = 0;
      for (int k = 0; k < 64; ++k) {
        int src = kIP[k] - 1;
        // Records only the bits that come from input byte b, so the entries for the eight bytes
        // never overlap and Permute can OR them together.
        if (src / 8 == b && ((v >> (7 - src % 8)) & 1)) ip |= 1ull << (63 - k);
        src = fp[k] - 1;
        if (src / 8 == b && ((v >> (7 - src % 8)) & 1)) f |= 1ull << (63 - k);
      }
      t.ip[b][v] = ip;
      t.fp[b][v] = f;
    }
  }
  return t;
}

constexpr TDesTables kDes = MakeDesTables();

// 16 rounds of 8 bytes each.
constexpr int32_t kSubkeySetSize = 128;

inline uint64_t Permute(uint64_t x, const uint64_t (&table)[8][256]) {
  uint64_t r = 0;
  for (int b = 0; b < 8; ++b) r |= table[b][(x >> (56 - 8 * b)) & 0xFF];
  return r;
}

// The 16 subkeys of an 8-byte key, in encryption order or reversed.
void MakeSubkeys(const uint8_t* key, uint8_t* out, bool decrypt) {
  const uint64_t k64 = GetInt64BE(key, 0);
  uint64_t cd = 0;
  // Gathers the 56 key bits with the C half in the upper 28 bits and the D half in the lower 28.
  for (int k = 0; k < 56; ++k)
    if ((k64 >> (64 - kPC1[k])) & 1) cd |= 1ull << (55 - k);
  uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  for (int r = 0; r < 16; ++r) {
    const int s = kShifts[r];
    // A rotation within 28 bits; the mask drops what the left shift pushes above them.
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
    const uint64_t both = (static_cast<uint64_t>(c) << 28) | d;
    uint64_t sub = 0;
    for (int k = 0; k < 48; ++k)
      if ((both >> (56 - kPC2[k])) & 1) sub |= 1ull << (47 - k);
    // For decryption round 0 lands in the last slot, at byte 120, so Rounds can walk forward
    // through the keys in either direction.
    uint8_t* dst = out + 8 * (decrypt ? 15 - r : r);
    // Group 0 is the top six bits of the 48, group 7 the lowest six.
    for (int g = 0; g < 8; ++g) dst[g] = static_cast<uint8_t>((sub >> (42 - 6 * g)) & 63);
  }
}

// 16 rounds on (l, r), ending with the halves swapped.
inline void Rounds(uint32_t& l, uint32_t& r, const uint8_t* keys) {
  for (int round = 0; round < 16; ++round, keys += 8) {
    uint32_t f = 0;
    // The rotation stands in for the expansion step: for g = 0, rotating by 5 leaves bits 32, 1,
    // 2, 3, 4 and 5 in the low six. For g = 7 the count is 33, which relies on RotateLeft taking
    // it modulo 32. The eight table values occupy separate bits, so XOR simply joins them.
    for (int g = 0; g < 8; ++g) f ^= kDes.sp[g][(RotateLeft(r, 4 * g + 5) & 63) ^ keys[g]];
    uint32_t t = l ^ f;
    l = r;
    r = t;
  }
  // Cancels the swap of the last round, as DES requires before the final permutation. It also
  // leaves the halves as the next subkey set expects them.
  uint32_t t = l;
  l = r;
  r = t;
}

// DES on the block with `sets` subkey sets applied one after the other.
void Crypt(uint8_t* block, const uint8_t* keys, int sets) {
  uint64_t x = Permute(GetInt64BE(block, 0), kDes.ip);
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  // The initial and final permutations run once even for three sets, because between two DES
  // passes they would cancel out.
  for (int i = 0; i < sets; ++i) Rounds(l, r, keys + i * kSubkeySetSize);
  PutInt64BE(Permute((static_cast<uint64_t>(l) << 32) | r, kDes.fp), block, 0);
}

}  // namespace

TCipher_1DES::TCipher_1DES() : TSymmetricAlgorithm(Info) {}

void TCipher_1DES::KeySchedule(const TBytes& key, const uint8_t* iv) {
  CheckKeySize(static_cast<int32_t>(key.size()));
  uint8_t* s = KeyScheduleBuffer();
  MakeSubkeys(key.data(), s, false);
  MakeSubkeys(key.data(), s + kSubkeySetSize, true);
  InitIV(iv);
}

void TCipher_1DES::EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  Crypt(buffer + 4 * wordOffset, KeyScheduleBuffer(), 1);
}

void TCipher_1DES::DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  Crypt(buffer + 4 * wordOffset, KeyScheduleBuffer() + kSubkeySetSize, 1);
}

TCipher_3DES::TCipher_3DES() : TSymmetricAlgorithm(Info) {}

void TCipher_3DES::KeySchedule(const TBytes& key, const uint8_t* iv) {
  CheckKeySize(static_cast<int32_t>(key.size()));
  const uint8_t* k1 = key.data();
  const uint8_t* k2 = k1 + 8;
  // With a key of any other accepted length the first key serves again as the third. The second
  // key is read from bytes 8 to 15 either way.
  const uint8_t* k3 = key.size() == 24 ? k1 + 16 : k1;
  uint8_t* s = KeyScheduleBuffer();
  // Encrypt with the first key, decrypt with the second, encrypt with the third. The next three
  // sets undo this in reverse order, so six sets fill 768 bytes of the schedule buffer.
  MakeSubkeys(k1, s + 0 * kSubkeySetSize, false);
  MakeSubkeys(k2, s + 1 * kSubkeySetSize, true);
  MakeSubkeys(k3, s + 2 * kSubkeySetSize, false);
  MakeSubkeys(k3, s + 3 * kSubkeySetSize, true);
  MakeSubkeys(k2, s + 4 * kSubkeySetSize, false);
  MakeSubkeys(k1, s + 5 * kSubkeySetSize, true);
  InitIV(iv);
}

void TCipher_3DES::EncodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  Crypt(buffer + 4 * wordOffset, KeyScheduleBuffer(), 3);
}

void TCipher_3DES::DecodeBlock(uint8_t* buffer, int32_t wordOffset, int32_t) {
  // The decryption half starts at byte 384.
  Crypt(buffer + 4 * wordOffset, KeyScheduleBuffer() + 3 * kSubkeySetSize, 3);
}

}  // namespace kestro

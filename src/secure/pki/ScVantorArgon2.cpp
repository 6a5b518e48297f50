/*
 * Computes Argon2 tags by hashing the parameters into a seed, filling a matrix of 1 KiB blocks and
 * hashing the XOR of the last column. Hash drives this for the three variants; what differs
 * between them is the type number and the source that CreatePseudoRands returns for each segment.
 * That source gives a value J, Hash maps J to a finished block, and Compress mixes that block with
 * the previous one into the current one. The lanes are members of the object and are reused, so
 * one object must not run two Hash calls at once.
 */
#include "secure/pki/ScVantorArgon2.h"

#include <bit>
#include <initializer_list>

#include "core/CLRClasses.h"
#include "crypto/CRHash.h"
#include "crypto/CRSymmetricAlgorithm.h"

namespace kestro {

namespace {

constexpr uint32_t kVersion = 0x13;
// Slices per pass: each lane is cut into this many segments, and a block may refer to another lane
// only in slices that lane has finished.
constexpr int32_t kSyncPoints = 4;
constexpr size_t kBlockBytes = 1024;

void AppendLE32(TBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length prefix keeps neighbouring fields apart: "ab" followed by "c" gives other bytes than
// "a" followed by "bc".
void AppendSized(TBytes& out, const TBytes& data) {
  AppendLE32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// H'^length(input): BLAKE2b of LE32(length) || input, chained for lengths above 64.
TBytes VariableHash(int32_t length, const TBytes& input) {
  // One hash object serves the whole chain; the digest size is set anew before each use because
  // the last link may be shorter.
  THash_Blake2b h;
  TBytes prefixed;
  prefixed.reserve(input.size() + 4);
  AppendLE32(prefixed, static_cast<uint32_t>(length));
  prefixed.insert(prefixed.end(), input.begin(), input.end());
  auto digest = [&h](int32_t size, const TBytes& data) {
    h.SetDigestSize(size);
    h.HashCore(data.data(), 0, static_cast<int32_t>(data.size()));
    return h.HashFinal();
  };
  // Up to 64 bytes fit in one digest. The length is passed as the digest size too, so a short
  // result is not a truncated longer one.
  if (length <= 64) {
    TBytes r = digest(length, prefixed);
    SecureZero(prefixed.data(), prefixed.size());
    return r;
  }
  TBytes out;
  out.reserve(static_cast<size_t>(length));
  TBytes v = digest(64, prefixed);
  SecureZero(prefixed.data(), prefixed.size());
  out.insert(out.end(), v.begin(), v.begin() + 32);
  int32_t rest = length - 32;
  // Each 64-byte digest gives its first 32 bytes to the output and is hashed whole for the next
  // link; the last digest is used in full. For 100 bytes: 32 before the loop, 32 from one round,
  // then 36. For 1024 bytes: 32, 29 rounds of 32, then 64.
  while (rest > 64) {
    TBytes next = digest(64, v);
    // Wiped before the move, which may release the old buffer with its contents.
    SecureZero(v.data(), v.size());
    v = std::move(next);
    out.insert(out.end(), v.begin(), v.begin() + 32);
    rest -= 32;
  }
  TBytes last = digest(rest, v);
  SecureZero(v.data(), v.size());
  out.insert(out.end(), last.begin(), last.end());
  SecureZero(last.data(), last.size());
  return out;
}

// Words are little-endian on any host: the inner loop starts at the highest byte, so byte 0 ends
// up lowest. bytes must hold 1024 bytes.
void BytesToBlock(const TBytes& bytes, TArgon2Block& block) {
  for (size_t w = 0; w < block.size(); ++w) {
    uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | bytes[8 * w + static_cast<size_t>(b)];
    block[w] = v;
  }
}

// BLAKE2b's addition with a product of the low halves added, all modulo 2^64: x = 3 and y = 5 give
// 8 + 2 * 15 = 38.
inline uint64_t FBlaMka(uint64_t x, uint64_t y) {
  return x + y + 2 * (x & 0xFFFFFFFFu) * (y & 0xFFFFFFFFu);
}

// The steps depend on each other: each line uses the word the line before has just changed, so
// they cannot be reordered.
inline void GB(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d) {
  a = FBlaMka(a, b);
  d = std::rotr(d ^ a, 32);
  c = FBlaMka(c, d);
  b = std::rotr(b ^ c, 24);
  a = FBlaMka(a, b);
  d = std::rotr(d ^ a, 16);
  c = FBlaMka(c, d);
  b = std::rotr(b ^ c, 63);
}

// The permutation P over 16 words given by their indexes in q.
inline void Permute(uint64_t* q, const size_t (&i)[16]) {
  GB(q[i[0]], q[i[4]], q[i[8]], q[i[12]]);
  GB(q[i[1]], q[i[5]], q[i[9]], q[i[13]]);
  GB(q[i[2]], q[i[6]], q[i[10]], q[i[14]]);
  GB(q[i[3]], q[i[7]], q[i[11]], q[i[15]]);
  // The first four calls mix the columns of a 4 x 4 arrangement of the words, these four its
  // diagonals. They must come second, as they spread what the columns have mixed.
  GB(q[i[0]], q[i[5]], q[i[10]], q[i[15]]);
  GB(q[i[1]], q[i[6]], q[i[11]], q[i[12]]);
  GB(q[i[2]], q[i[7]], q[i[8]], q[i[13]]);
  GB(q[i[3]], q[i[4]], q[i[9]], q[i[14]]);
}

}  // namespace

// Both inputs are read into r before result is written, so result may be the same block as x or y.
void TArgon2::Compress(const TArgon2Block& x, const TArgon2Block& y, TArgon2Block& result, bool xorInto) {
  TArgon2Block r, q;
  for (size_t k = 0; k < r.size(); ++k) r[k] = x[k] ^ y[k];
  q = r;
  // The rows: eight runs of 16 consecutive words, 0 to 15, then 16 to 31 and so on.
  for (size_t k = 0; k < 8; ++k) {
    size_t idx[16];
    for (size_t n = 0; n < 16; ++n) idx[n] = 16 * k + n;
    Permute(q.data(), idx);
  }
  // The columns, each two words wide: k = 1 takes words 2, 3, 18, 19 and so on up to 114, 115.
  // Through them a change in one row reaches the others.
  for (size_t k = 0; k < 8; ++k) {
    size_t idx[16];
    for (size_t n = 0; n < 8; ++n) {
      idx[2 * n] = 2 * k + 16 * n;
      idx[2 * n + 1] = 2 * k + 16 * n + 1;
    }
    Permute(q.data(), idx);
  }
  // XORing the input r back in keeps the result from being undone by running the permutation
  // backwards.
  if (xorInto)
    for (size_t k = 0; k < r.size(); ++k) result[k] ^= r[k] ^ q[k];
  else
    for (size_t k = 0; k < r.size(); ++k) result[k] = r[k] ^ q[k];
  SecureZero(r.data(), sizeof r);
  SecureZero(q.data(), sizeof q);
}

TArgon2::TArgon2(int32_t hashLength) : hash_length_(hashLength) {}

TArgon2::~TArgon2() {
  WipeLanes();
  SecureZero(secret_.data(), secret_.size());
}

void TArgon2::SetSecret(const TBytes& value) {
  // The old bytes are cleared first, since the assignment may release or only partly overwrite
  // their buffer.
  SecureZero(secret_.data(), secret_.size());
  secret_ = value;
}

// Zeroes the blocks but keeps the vectors' sizes. It has to run before the lanes are resized or
// destroyed, while the memory still belongs to them.
void TArgon2::WipeLanes() {
  for (auto& lane : lanes_) SecureZero(lane.data(), lane.size() * sizeof(TArgon2Block));
}

void TArgon2::Validate() const {
  if (hash_length_ > 1024)
    throw InvalidOperationException("Current implementation of Argon2 only supports generating up to 1024 bytes");
  if (hash_length_ < 1) throw InvalidOperationException("Argon2 requires a hash length of at least 1 byte");
  if (iterations_ < 1) throw InvalidOperationException("Cannot perform an Argon2 Hash with out at least 1 iteration");
  if (memory_size_ < 4) throw InvalidOperationException("Argon2 requires a minimum of 4kB of memory (MemorySize >= 4)");
  if (degree_of_parallelism_ < 1)
    throw InvalidOperationException("Argon2 requires at least 1 thread (DegreeOfParallelism)");
  // In 64 bits, because four times a large lane count would overflow an int32_t.
  const int64_t p4 = int64_t{kSyncPoints} * degree_of_parallelism_;
  // Applies the same rounding as Hash: 15 blocks for 4 lanes give p4 = 16, 15 / 16 = 0 and so 0
  // blocks per lane, which is refused.
  if ((memory_size_ / p4) * p4 / degree_of_parallelism_ < 4)
    throw InvalidOperationException("Memory should be enough to provide at least 4 blocks per DegreeOfParallelism");
}

TBytes TArgon2::Hash(const TBytes& password) {
  Validate();
  const int32_t p = degree_of_parallelism_;
  const int32_t type = GetArgon2Type();

  // The order and widths of these fields are part of the algorithm: any change gives other tags.
  // The memory size goes in as it was set, before the rounding below.
  TBytes h0input;
  AppendLE32(h0input, static_cast<uint32_t>(p));
  AppendLE32(h0input, static_cast<uint32_t>(hash_length_));
  AppendLE32(h0input, static_cast<uint32_t>(memory_size_));
  AppendLE32(h0input, static_cast<uint32_t>(iterations_));
  AppendLE32(h0input, kVersion);
  AppendLE32(h0input, static_cast<uint32_t>(type));
  AppendSized(h0input, password);
  AppendSized(h0input, salt_);
  AppendSized(h0input, secret_);
  AppendSized(h0input, associated_data_);
  THash_Blake2b blake;
  TBytes h0 = blake.ComputeHash(h0input);
  SecureZero(h0input.data(), h0input.size());

  // Fits an int32_t, because Validate has refused lane counts for which p4 exceeds the memory
  // size.
  const int32_t p4 = kSyncPoints * p;
  // With 30 blocks and 2 lanes, p4 is 8 and 24 blocks remain: 12 per lane, 3 per segment. The
  // member itself is changed, since the Argon2i address blocks read the rounded count through
  // MemorySize.
  memory_size_ = p4 * (memory_size_ / p4);
  const int32_t q = memory_size_ / p;
  const int32_t segment = q / kSyncPoints;

  // Blocks of an earlier call are cleared before resize and assign can release them.
  WipeLanes();
  lanes_.resize(static_cast<size_t>(p));
  // Blocks must start as zeros, because the fill loop XORs into them: in the first pass that
  // equals a plain write.
  for (auto& lane : lanes_) lane.assign(static_cast<size_t>(q), TArgon2Block{});

  // The first two blocks of every lane.
  TBytes seed = h0;
  seed.resize(h0.size() + 8);
  SecureZero(h0.data(), h0.size());
  for (int32_t i = 0; i < p; ++i) {
    for (uint32_t b = 0; b < 2; ++b) {
      for (int k = 0; k < 4; ++k) {
        // The seed is the 64-byte hash, then the block index, then the lane number, both
        // little-endian; only these last eight bytes change between rounds.
        seed[64 + static_cast<size_t>(k)] = static_cast<uint8_t>(b >> (8 * k));
        seed[68 + static_cast<size_t>(k)] = static_cast<uint8_t>(static_cast<uint32_t>(i) >> (8 * k));
      }
      TBytes bytes = VariableHash(static_cast<int32_t>(kBlockBytes), seed);
      BytesToBlock(bytes, lanes_[static_cast<size_t>(i)][b]);
      SecureZero(bytes.data(), bytes.size());
    }
  }
  SecureZero(seed.data(), seed.size());

  const uint64_t uq = static_cast<uint64_t>(q), useg = static_cast<uint64_t>(segment);
  for (int32_t r = 0; r < iterations_; ++r) {
    // The slice loop has to stay outside the lane loop: every lane finishes a slice before any
    // lane enters the next, so references to other lanes meet finished segments.
    for (int32_t s = 0; s < kSyncPoints; ++s) {
      for (int32_t i = 0; i < p; ++i) {
        const int32_t start = r == 0 && s == 0 ? 2 : 0;
        // A new source for each segment, as the Argon2i values depend on pass, lane and slice. The
        // Argon2d source refers to lanes_ itself, so lanes_ must not be resized while it lives.
        IntfPtr<IArgon2PseudoRands> rands = CreatePseudoRands(lanes_, segment, r, i, s);
        std::vector<TArgon2Block>& lane = lanes_[static_cast<size_t>(i)];
        for (int32_t j = start; j < segment; ++j) {
          const int32_t c = s * segment + j;
          // The first block of a lane follows its last one, which closes the ring between passes.
          // In the first pass block 0 is seeded, so the wrap is not used there.
          const int32_t previous = c == 0 ? q - 1 : c - 1;
          const uint64_t J = rands->GetPseudoRand(j, i, previous);
          const uint64_t J1 = J & 0xFFFFFFFFu, J2 = J >> 32;
          // In the very first slice the other lanes have no finished segment to refer to, so J2 is
          // ignored.
          const int32_t refLane = r == 0 && s == 0 ? i : static_cast<int32_t>(J2 % static_cast<uint64_t>(p));
          const bool sameLane = refLane == i;
          const uint64_t uj = static_cast<uint64_t>(j), us = static_cast<uint64_t>(s);
          // The number of blocks that may be referred to, without the previous block, which is
          // already an input. With segments of 3, pass 0, slice 2 and j = 1, the same lane offers
          // 2 * 3 + 1 - 1 = 6 blocks.
          uint64_t area;
          if (r == 0) {
            if (s == 0)
              area = uj - 1;
            else if (sameLane)
              area = us * useg + uj - 1;
            else
              area = us * useg - (j == 0 ? 1 : 0);
          } else if (sameLane) {
            // Later passes can use the three other segments, still holding blocks of this or the
            // previous pass, plus the new ones of this segment: with q = 12, segment 3 and j = 1,
            // 12 - 3 + 1 - 1 = 9.
            area = uq - useg + uj - 1;
          } else {
            area = uq - useg - (j == 0 ? 1 : 0);
          }
          // Squaring J1 favours recent blocks. For area = 8, J1 = 0 gives relative = 7, the
          // newest; J1 = 2^31 gives x = 2^30, y = 2 and relative = 5.
          const uint64_t x = (J1 * J1) >> 32;
          const uint64_t y = (area * x) >> 32;
          const uint64_t relative = area - 1 - y;
          // The oldest usable block is the first one after the current segment. In slice 1 with
          // segments of 3 and q = 12 that is 6, so relative = 8 wraps to (6 + 8) % 12 = 2. The
          // last slice starts at 0 again.
          const uint64_t startPos = r != 0 && s != kSyncPoints - 1 ? (us + 1) * useg : 0;
          const size_t refIndex = static_cast<size_t>((startPos + relative) % uq);
          // With xorInto, passes after the first fold the block's old contents into the new ones
          // instead of overwriting them.
          Compress(lane[static_cast<size_t>(previous)], lanes_[static_cast<size_t>(refLane)][refIndex],
                   lane[static_cast<size_t>(c)], true);
        }
      }
    }
  }

  // A copy, so the XOR over the lanes' last blocks leaves the lanes unchanged; with one lane it is
  // that block alone.
  TArgon2Block last = lanes_[0][static_cast<size_t>(q - 1)];
  for (int32_t i = 1; i < p; ++i) {
    const TArgon2Block& b = lanes_[static_cast<size_t>(i)][static_cast<size_t>(q - 1)];
    for (size_t k = 0; k < last.size(); ++k) last[k] ^= b[k];
  }
  TBytes lastBytes(kBlockBytes);
  for (size_t w = 0; w < last.size(); ++w)
    for (size_t b = 0; b < 8; ++b) lastBytes[8 * w + b] = static_cast<uint8_t>(last[w] >> (8 * b));
  SecureZero(last.data(), sizeof last);
  TBytes tag = VariableHash(hash_length_, lastBytes);
  SecureZero(lastBytes.data(), lastBytes.size());
  return tag;
}

uint64_t TPseudoRandsArgon2d::GetPseudoRand(int32_t, int32_t lane, int32_t previous) {
  // Read at the time of the call, so the previous block must already be complete; Hash asks just
  // before it fills the next one.
  return lanes_[static_cast<size_t>(lane)][static_cast<size_t>(previous)][0];
}

TPseudoRandsArgon2i::TPseudoRandsArgon2i(int32_t segmentLength, int32_t pass, int32_t lane, int32_t slice,
                                         int32_t memoryBlocks, int32_t iterations, int32_t type) {
  values_.resize(static_cast<size_t>(segmentLength));
  TArgon2Block zero{}, z{}, tmp{}, address{};
  // The order of these words is fixed by the algorithm; z[6] is the counter, and the rest stay
  // zero.
  z[0] = static_cast<uint64_t>(pass);
  z[1] = static_cast<uint64_t>(lane);
  z[2] = static_cast<uint64_t>(slice);
  z[3] = static_cast<uint64_t>(memoryBlocks);
  z[4] = static_cast<uint64_t>(iterations);
  z[5] = static_cast<uint64_t>(type);
  for (size_t j = 0; j < values_.size(); ++j) {
    // One address block serves 128 values. The counter is raised before use, so the first block
    // has 1; a segment of 300 makes blocks at j = 0, 128 and 256 and uses 44 words of the last.
    if (j % 128 == 0) {
      ++z[6];
      TArgon2::Compress(zero, z, tmp, false);
      TArgon2::Compress(zero, tmp, address, false);
    }
    values_[j] = address[j % 128];
  }
}

uint64_t TPseudoRandsArgon2i::GetPseudoRand(int32_t j, int32_t, int32_t) { return values_[static_cast<size_t>(j)]; }

IntfPtr<IArgon2PseudoRands> TArgon2d::CreatePseudoRands(const TArgon2Lanes& lanes, int32_t, int32_t, int32_t,
                                                        int32_t) {
  return IntfPtr<IArgon2PseudoRands>(new TPseudoRandsArgon2d(lanes));
}

IntfPtr<IArgon2PseudoRands> TArgon2i::CreatePseudoRands(const TArgon2Lanes&, int32_t segmentLength, int32_t pass,
                                                        int32_t lane, int32_t slice) {
  // GetArgon2Type is virtual, so when TArgon2id comes through here its own type 2 enters the
  // address blocks, not 1.
  return IntfPtr<IArgon2PseudoRands>(new TPseudoRandsArgon2i(segmentLength, pass, lane, slice, MemorySize(),
                                                             Iterations(), GetArgon2Type()));
}

IntfPtr<IArgon2PseudoRands> TArgon2id::CreatePseudoRands(const TArgon2Lanes& lanes, int32_t segmentLength,
                                                         int32_t pass, int32_t lane, int32_t slice) {
  // Slices 0 and 1 of pass 0 choose references without looking at block contents, which depend on
  // the password. The qualified call is needed: an unqualified one would come back to this
  // override.
  if (pass == 0 && slice < 2) return TArgon2i::CreatePseudoRands(lanes, segmentLength, pass, lane, slice);
  return IntfPtr<IArgon2PseudoRands>(new TPseudoRandsArgon2d(lanes));
}

}  // namespace kestro

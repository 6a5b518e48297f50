// The field encryptor: key set-up, the stored format, recognition and in-place decryption.
#include "crypto/CREncryption.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CLRClasses.h"
#include "core/CRMemoryUtils.h"
#include "crypto/CRCipher.h"
#include "platform/Ascii.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Scope.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Turns field values into the stored, tagged form and back, with the cipher and digest chosen by
// the encryptor's settings. CheckCipher runs before the cipher is used: it points hash_ at the
// chosen digest and builds and keys the cipher if needed. Encryption fills a new byte array, which
// EncryptValue then wraps as text or a byte array. Decryption treats a flat buffer as a single
// piece and a blob as a chain of pieces, so both go through DecryptRegion or DecryptWhole and are
// rewritten in place. The generator of IV and padding bytes and the blob hook are shared by all
// encryptors; the cipher, digests and scratch block belong to one.
constexpr char UnitName[] = "CREncryption";
constexpr char SKeyInvalid[] = "Key is invalid. Set Key or Password first";
constexpr char SInvalidEncDataSize[] = "Invalid encrypted data size";
constexpr char SCannotEncryptType[] = "Data type can't be encrypted: %s";
constexpr char SInvalidEncData[] = "Encrypted data is corrupt";
constexpr char SInvalidHash[] = "Encrypted data is corrupt - Invalid hash";
// A block that straddles pieces is gathered here, so this must be no smaller than the largest
// cipher block.
constexpr int32_t ScratchSize = 64;
constexpr int32_t TagSize = 16;

[[noreturn]] void RaiseCannotEncrypt(Word dataType) {
  throw Exception(Format(SCannotEncryptType, {std::to_string(dataType)}));
}
[[noreturn]] void RaiseInvalidSize() { throw Exception(SInvalidEncDataSize); }

// True when the first 32 characters are hexadecimal digits spelling the tag.
template <class C>
bool StartsWithHexTag(const C* text, int32_t length) {
  // A shorter text cannot hold the tag, and the loop below reads 32 characters without another
  // length check.
  if (length < 2 * TagSize) return false;
  for (int32_t i = 0; i < 2 * TagSize; ++i)
    if (!IsAsciiHexDigit(static_cast<uint32_t>(text[i]))) return false;
  uint8_t tag[TagSize];
  int32_t got;
  if constexpr (sizeof(C) == 1)
    got = HexToBinA(reinterpret_cast<const char*>(text), tag, TagSize);
  else
    got = HexToBinW(reinterpret_cast<const WideChar*>(text), tag, TagSize);
  return got == TagSize && std::memcmp(tag, CREncryptionTag, TagSize) == 0;
}

// The length of a text up to its first zero character, at most limit characters.
template <class C>
int32_t BoundedLength(const C* text, int32_t limit) {
  // The limit is tested before the character is read, so a text that fills its buffer without a
  // zero is not read past its end.
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// ---- content positions over a chain of pieces ----

// Copies count content bytes from position pos (which must be there).
void Gather(const TCRValuePieces& pieces, int64_t pos, int32_t count, uint8_t* dest) {
  // start is the content position of the current piece's first byte. With pieces of 10 and 6
  // bytes, pos 8 and count 4, two bytes come from offset 8 of the first piece and two from offset
  // 0 of the second. Empty pieces are passed over.
  int64_t start = 0;
  for (const TCRValuePiece& piece : pieces) {
    if (count <= 0) break;
    const int64_t end = start + piece.Used;
    if (pos < end) {
      const int64_t take = std::min<int64_t>(count, end - pos);
      std::memcpy(dest, piece.Data + (pos - start), static_cast<size_t>(take));
      dest += take;
      pos += take;
      count -= static_cast<int32_t>(take);
    }
    start = end;
  }
  // Still having bytes to copy means that the range ran past the content.
  KESTRO_ASSERT(count == 0, UnitName);
}

// The inverse of Gather: it puts a block decrypted in the scratch buffer back over the pieces it
// came from. Used is left alone, so content positions stay valid.
void Scatter(TCRValuePieces& pieces, int64_t pos, int32_t count, const uint8_t* source) {
  int64_t start = 0;
  for (TCRValuePiece& piece : pieces) {
    if (count <= 0) break;
    const int64_t end = start + piece.Used;
    if (pos < end) {
      const int64_t take = std::min<int64_t>(count, end - pos);
      std::memcpy(piece.Data + (pos - start), source, static_cast<size_t>(take));
      source += take;
      pos += take;
      count -= static_cast<int32_t>(take);
    }
    start = end;
  }
  KESTRO_ASSERT(count == 0, UnitName);
}

// The sum is 64-bit so that DecryptPieces can compare it with the 32-bit limit before narrowing
// it.
int64_t ContentSize(const TCRValuePieces& pieces) {
  int64_t size = 0;
  for (const TCRValuePiece& piece : pieces) size += piece.Used;
  return size;
}

// Decrypts count content bytes from position begin in place, continuing the cipher's
// chain: the whole blocks inside a piece in one call, a block that straddles pieces in
// the scratch block. Only the last call may end in a partial block.
void DecryptRange(TSymmetricAlgorithm& cipher, TCRValuePieces& pieces, int64_t begin, int64_t count,
                  uint8_t* scratch) {
  const int64_t b = cipher.BlockSize();
  // The most one call takes: whole blocks within the 32-bit count.
  const int64_t maxChunk = (int64_t{0x40000000} / b) * b;
  int64_t pos = begin;
  const int64_t end = begin + count;
  // index and start only move forward, because pos never goes back; the chain is walked once
  // however many calls the range takes.
  size_t index = 0;
  int64_t start = 0;
  while (pos < end) {
    // A loop rather than a single step, because empty pieces may lie between two that hold
    // content.
    while (index < pieces.size() && pos >= start + pieces[index].Used) {
      start += pieces[index].Used;
      ++index;
    }
    KESTRO_ASSERT(index < pieces.size(), UnitName);
    const int64_t remaining = end - pos;
    const int64_t inPiece = start + pieces[index].Used - pos;
    if (inPiece >= std::min(remaining, b)) {
      // With 8-byte blocks, 30 bytes to do and 20 of them in this piece, 16 are decrypted here.
      // The next block has 4 bytes in each piece and goes through the scratch block, and the last
      // 6 are taken as the partial tail. Cutting to whole blocks keeps a partial block from
      // reaching the cipher before the end of the range.
      int64_t n = remaining <= inPiece ? remaining : (inPiece / b) * b;
      if (n > maxChunk) n = maxChunk;
      uint8_t* p = pieces[index].Data + (pos - start);
      cipher.DecryptPtr(p, p, static_cast<int32_t>(n));
      pos += n;
    } else {
      const auto n = static_cast<int32_t>(std::min(remaining, b));
      Gather(pieces, pos, n, scratch);
      cipher.DecryptPtr(scratch, scratch, n);
      Scatter(pieces, pos, n, scratch);
      pos += n;
    }
  }
}

// ---- the blob hook and the unit's generator ----

TCRBlobDecryptProc& BlobDecryptProc() {
  // A local static is initialised on first use, so the hook can be installed during start-up
  // whatever the order in which units are initialised.
  static TCRBlobDecryptProc proc = nullptr;
  return proc;
}

IntfPtr<IScRandom>& RandomInstance() {
  static IntfPtr<IScRandom> instance;
  return instance;
}

// The generator exists only between these two calls; encrypting with a header outside that span
// fails the assertion in EncryptData.
void InitializeEncryption() { RandomInstance() = IntfPtr<IScRandom>(new TScRandomLFSR()); }
void FinalizeEncryption() { RandomInstance().reset(); }

// Each table is indexed by the enumeration's value, and EnumValue casts the index back:
// "eaBlowfish" is found at 1, the value of eaBlowfish. A change in the order of an enumeration
// must be made here too.
const char* const DataHeaderNames[] = {"ehTagAndHash", "ehTag", "ehNone"};
const char* const AlgorithmNames[] = {"eaTripleDES", "eaBlowfish", "eaAES128", "eaAES192",
                                      "eaAES256",    "eaCast128",  "eaRC4"};
const char* const HashNames[] = {"haSHA1", "haMD5", "haSHA2_256", "haSHA2_512"};
const char* const ActionNames[] = {"ihFail", "ihSkipData", "ihIgnoreError"};

// The match is exact, including case; a text that is not in the table raises instead of falling
// back to a default.
template <size_t N>
uint8_t EnumValue(const char* const (&names)[N], const AnsiString& text) {
  for (size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<uint8_t>(i);
  throw Exception("Invalid property value");
}

// A count of 0 gives the bounds 0 to -1, an empty array, and the lock and copy are skipped. This
// happens for an empty value under ehNone.
Variant ByteArray(const uint8_t* data, int32_t count) {
  Variant v = VarArrayCreate({0, count - 1}, varByte);
  if (count > 0) {
    void* p = VarArrayLock(v);
    std::memcpy(p, data, static_cast<size_t>(count));
    VarArrayUnlock(v);
  }
  return v;
}

}  // namespace

// The pointer is borrowed: the unit keeps the reference and drops it in FinalizeEncryption.
IScRandom* CREncryptionRandom() { return RandomInstance().get(); }

KESTRO_UNIT("CREncryption", uoCREncryption, InitializeEncryption, FinalizeEncryption);

void SetCRBlobDecryptProc(TCRBlobDecryptProc proc) { BlobDecryptProc() = proc; }
TCRBlobDecryptProc GetCRBlobDecryptProc() { return BlobDecryptProc(); }

EInvalidEncData::EInvalidEncData() : Exception(SInvalidEncData) {}
EInvalidHash::EInvalidHash() : Exception(SInvalidHash) {}

// ---------------------------------------------------------------------------
// TCREncryptor

TCREncryptor::TCREncryptor(TObject* owner) : owner_(owner) {
  scratch_ = static_cast<uint8_t*>(Marshal::AllocHGlobal(ScratchSize));
  std::memset(scratch_, 0, ScratchSize);
}

// The scratch block may still hold plain bytes of a straddling block, so it is wiped before it is
// freed, as the keys and the password are.
TCREncryptor::~TCREncryptor() {
  DropCipher();
  WipeKeys();
  SecureZero(scratch_, ScratchSize);
  Marshal::FreeHGlobal(scratch_);
  if (!password_.empty()) SecureZero(password_.data(), password_.size());
}

// The key material or explicit key stays. The next CheckCipher cuts a key of the new length from
// the material, or hands the explicit key to the new cipher as it is.
void TCREncryptor::SetEncryptionAlgorithm(TCREncryptionAlgorithm value) {
  if (value == algorithm_) return;
  algorithm_ = value;
  DropCipher();
}

// Dropping the cipher is what forces a new key: CheckCipher leaves an existing keyed cipher alone,
// except for RC4.
void TCREncryptor::DropCipher() { cipher_.reset(); }

// The bytes are overwritten before clear(), which only sets the length to zero and leaves the
// memory as it was.
void TCREncryptor::WipeKeys() {
  if (!key_material_.empty()) SecureZero(key_material_.data(), key_material_.size());
  if (!key_.empty()) SecureZero(key_.data(), key_.size());
  key_material_.clear();
  key_.clear();
}

// Reads the selected property rather than hash_, so the answer is right even before CheckCipher
// has switched the digest.
int32_t TCREncryptor::HashSize() const {
  switch (hash_algorithm_) {
    case haMD5: return THash_MD5::StaticClass()->HashSize();
    case haSHA2_256: return THash_SHA2_256::StaticClass()->HashSize();
    case haSHA2_512: return THash_SHA2_512::StaticClass()->HashSize();
    default: return THash_SHA1::StaticClass()->HashSize();
  }
}

// Depends on hash_, which follows SetHashAlgorithm only at the next CheckCipher, so call it after
// that.
int32_t TCREncryptor::HeaderHashSize() const { return data_header_ == ehTagAndHash ? hash_->GetHashSize() : 0; }

void TCREncryptor::SetPassword(const AnsiString& value) {
  // SetKey clears the password, so an empty text given after SetKey matches here and leaves the
  // explicit key in use.
  if (value == password_) return;
  if (!password_.empty()) SecureZero(password_.data(), password_.size());
  password_ = value;
  WipeKeys();
  if (!value.empty()) {
    TBytes u = Encoding::Unicode()->GetBytes(std::string_view(value));
    // 20 + 16 + 32 + 64 bytes. Reserving them at once keeps the inserts from reallocating, which
    // would leave copies of key bytes in freed memory.
    key_material_.reserve(132);
    // The order is part of the key derivation: a 32-byte key is the whole SHA-1 digest followed by
    // the first 12 bytes of the MD5 digest. Reordering would make stored values unreadable.
    THashAlgorithm* digests[] = {&sha1_, &md5_, &sha256_, &sha512_};
    for (THashAlgorithm* digest : digests) {
      digest->Initialize();
      TBytes d = digest->ComputeHash(u);
      key_material_.insert(key_material_.end(), d.begin(), d.end());
      SecureZero(d.data(), d.size());
    }
    if (!u.empty()) SecureZero(u.data(), u.size());
  }
  DropCipher();
  // Keys the cipher at once, so a missing key is reported here and not at the first value. The new
  // password and material are already in place if this raises.
  CheckCipher();
}

void TCREncryptor::SetKey(const void* buffer, int32_t offset, int32_t count) {
  KESTRO_ASSERT(count >= 0 && offset >= 0 && (buffer != nullptr || count == 0), UnitName);
  WipeKeys();
  const auto* p = static_cast<const uint8_t*>(buffer);
  // The key bytes are copied before the password is wiped below.
  if (count > 0) key_.assign(p + offset, p + offset + count);
  if (!password_.empty()) SecureZero(password_.data(), password_.size());
  password_.clear();
  DropCipher();
  CheckCipher();
}

void TCREncryptor::CheckCipher() {
  // Done on every call, ahead of the early return, so that a new hash setting takes effect without
  // rebuilding the cipher.
  switch (hash_algorithm_) {
    case haMD5: hash_ = &md5_; break;
    case haSHA2_256: hash_ = &sha256_; break;
    case haSHA2_512: hash_ = &sha512_; break;
    default: hash_ = &sha1_; break;
  }
  if (!cipher_) {
    switch (algorithm_) {
      case eaTripleDES: cipher_ = std::make_unique<TCipher_3DES>(); break;
      case eaAES128:
      case eaAES192:
      case eaAES256: cipher_ = std::make_unique<TCipher_Rijndael>(); break;
      case eaCast128: cipher_ = std::make_unique<TCipher_Cast128>(); break;
      case eaRC4: cipher_ = std::make_unique<TCipher_RC4>(); break;
      default: cipher_ = std::make_unique<TCipher_Blowfish>(); break;
    }
    cipher_->SetMode(cmCBC);
  }
  // RC4 is keyed again for every value, so that its key stream restarts.
  if (cipher_->KeySet() && algorithm_ != eaRC4) return;
  // The explicit key and the password exclude each other: setting either one wipes the other.
  if (!key_.empty()) {
    cipher_->SetKey(key_);
    return;
  }
  if (password_.empty() || key_material_.empty()) throw Exception(SKeyInvalid);
  int32_t length;
  switch (algorithm_) {
    case eaAES128: length = 16; break;
    case eaAES192: length = 24; break;
    case eaAES256: length = 32; break;
    // Legal key sizes are in bits. Blowfish's 448 give 56 bytes, which the next line cuts to 32.
    default: length = cipher_->LegalKeySizes().MaxSize / 8; break;
  }
  length = std::min({length, 32, static_cast<int32_t>(key_material_.size())});
  TBytes key(key_material_.begin(), key_material_.begin() + length);
  // Wipes the temporary key even when SetKey raises.
  ScopeExit atExit([&] { SecureZero(key.data(), key.size()); });
  cipher_->SetKey(key);
}

// source must not point into result, which is overwritten before the source bytes are copied.
// count is changed only at the end, so an exception leaves it as it was.
void TCREncryptor::EncryptData(TBytes& result, const void* source, int32_t& count) {
  CheckCipher();
  KESTRO_ASSERT(count >= 0 && (source != nullptr || count == 0), UnitName);
  TSymmetricAlgorithm& cipher = *cipher_;
  const auto* src = static_cast<const uint8_t*>(source);
  if (data_header_ == ehNone) {
    if (count == 0) {
      result.clear();
      return;
    }
    // Without a header there is no room for an IV or padding, so the result keeps the plain length
    // and equal values encrypted with the same key give equal results.
    result.assign(src, src + count);
    cipher.ResetIV();
    cipher.EncryptPtr(result.data(), result.data(), count);
    return;
  }
  const int32_t h = HeaderHashSize();
  const int64_t b = cipher.BlockSize();
  // With 5 plain bytes, SHA-1 and 8-byte blocks, (5 + 20 + 8) / 8 + 1 = 5 blocks, so e = 40 and 64
  // bytes are stored. The + 1 gives an exact fit a whole block of padding, so there is always at
  // least one padding byte.
  const int64_t e = b * ((int64_t{count} + h + 8) / b + 1);
  // The sum is formed in 64 bits, so an oversized value is refused before the casts to 32-bit
  // lengths below.
  if (e + CREncryptionPrefixSize > 0x7FFFFFFF) throw Exception(SInvalidEncDataSize);
  result.assign(static_cast<size_t>(e + CREncryptionPrefixSize), 0);
  uint8_t* out = result.data();
  std::memcpy(out, CREncryptionTag, TagSize);
  IScRandom* random = CREncryptionRandom();
  KESTRO_ASSERT(random != nullptr, UnitName);
  random->Random(out + 16, 8);
  // Clears what the previous value left in the chain; only 8 bytes are set next, and a 16-byte
  // block needs the other 8 to be zero.
  cipher.ResetIV();
  cipher.SetIVRange(out, 16, 8);
  StoreLE32(out + 24, CREncryptionCheckWord);
  StoreLE32(out + 28, static_cast<uint32_t>(count));
  if (count > 0) std::memcpy(out + CREncryptionHeaderSize, src, static_cast<size_t>(count));
  // Fills the gap between the plain bytes and the digest: 40 - 5 - 20 - 8 = 7 bytes in the example
  // above.
  random->Random(out + CREncryptionHeaderSize + count, static_cast<int32_t>(e - count - h - 8));
  if (h > 0) {
    hash_->Initialize();
    hash_->TransformBlock(src, 0, count, nullptr, 0);
    hash_->TransformFinalBlockPtr(nullptr, 0);
    std::memcpy(out + CREncryptionPrefixSize + e - h, hash_->Hash().data(), static_cast<size_t>(h));
    hash_->Initialize();
  }
  // Stops short of the digest, which stays in clear. In the example 20 bytes are enciphered: two
  // whole blocks and a tail of 4.
  cipher.EncryptPtr(out + CREncryptionPrefixSize, out + CREncryptionPrefixSize, static_cast<int32_t>(e - h));
  count = static_cast<int32_t>(e + CREncryptionPrefixSize);
}

void TCREncryptor::EncryptValue(Variant& value, const void* source, Word dataType, int32_t& size) {
  TBytes stored;
  // Works on a copy, so size and value keep their old contents if encryption fails or the kind is
  // refused.
  int32_t count = size;
  EncryptData(stored, source, count);
  switch (dataType) {
    case ecString: {
      // Hexadecimal takes two characters a byte, so the 64 stored bytes of a 5-byte value become
      // 128 characters.
      AnsiString text(static_cast<size_t>(2) * static_cast<size_t>(count), '\0');
      BinToHexA(stored.data(), text.data(), count);
      value = Variant(std::move(text));
      size = 2 * count;
      break;
    }
    case ecWideString: {
      WideString text(static_cast<size_t>(2) * static_cast<size_t>(count), u'\0');
      BinToHexW(stored.data(), text.data(), count);
      value = Variant(std::move(text));
      size = 2 * count;
      break;
    }
    case ecBytes:
      value = ByteArray(stored.data(), count);
      size = count;
      break;
    case ecMemo: {
      TBytes text(static_cast<size_t>(2) * static_cast<size_t>(count));
      BinToHexA(stored.data(), reinterpret_cast<char*>(text.data()), count);
      value = ByteArray(text.data(), 2 * count);
      size = 2 * count;
      break;
    }
    case ecWideMemo: {
      WideString text(static_cast<size_t>(2) * static_cast<size_t>(count), u'\0');
      BinToHexW(stored.data(), text.data(), count);
      TBytes bytes(static_cast<size_t>(4) * static_cast<size_t>(count));
      for (size_t i = 0; i < text.size(); ++i) {
        // The low byte goes first, so the array is UTF-16 little-endian whatever the byte order of
        // the machine.
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
      }
      value = ByteArray(bytes.data(), 4 * count);
      size = 4 * count;
      break;
    }
    // Reached only after the value has been encrypted, so a missing key is reported ahead of a
    // wrong kind. ecBlob ends here too.
    default:
      RaiseCannotEncrypt(dataType);
  }
}

// The digest must already be finalised. The caller's bytes have been decrypted and moved by now,
// so an exception here does not leave the stored value intact.
void TCREncryptor::CheckDigest(const uint8_t* stored, int32_t n, int32_t& size, TCRDecryptedDataType& result) {
  result = ddtDecrypted;
  const TBytes& digest = hash_->Hash();
  const int32_t h = HeaderHashSize();
  const bool equal = static_cast<int32_t>(digest.size()) == h && std::memcmp(digest.data(), stored, h) == 0;
  if (equal) {
    size = n;
    return;
  }
  switch (invalid_hash_action_) {
    case ihSkipData:
      size = 0;
      result = ddtError;
      break;
    // The mismatch is not reported: the result stays ddtDecrypted and the size is the full plain
    // length.
    case ihIgnoreError:
      size = n;
      break;
    default:
      throw EInvalidHash();
  }
}

// The recognised stored value of storedSize content bytes, decrypted in place.
void TCREncryptor::DecryptRegion(TCRValuePieces& pieces, int64_t storedSize, bool trimZeros, int32_t& size,
                                 TCRDecryptedDataType& result) {
  TSymmetricAlgorithm& cipher = *cipher_;
  const int32_t h = HeaderHashSize();
  const int64_t b = cipher.BlockSize();
  if (storedSize < h + CREncryptionHeaderSize) RaiseInvalidSize();
  int64_t s = storedSize - CREncryptionPrefixSize;
  uint8_t iv[8];
  Gather(pieces, 16, 8, iv);
  cipher.ResetIV();
  cipher.SetIVRange(iv, 0, 8);
  if (trimZeros) {
    // A fixed-length column may have padded the value with zero bytes.
    const uint8_t* bytes = pieces.front().Data;
    while (s > b && bytes[CREncryptionPrefixSize + s - 1] == 0) --s;
    // Trimming may also have removed zero bytes that belong to the value. If 40 stored bytes end
    // in a zero, the trim stops at 39 and rounding up to the block restores 40.
    const int64_t rounded = (s + b - 1) / b * b;
    // Never beyond the bytes the caller holds.
    if (rounded > storedSize - CREncryptionPrefixSize) RaiseInvalidSize();
    s = rounded;
  }
  if (s % b != 0) RaiseInvalidSize();
  if (h > 0) hash_->Initialize();
  const int64_t enciphered = s - h;

  // The first block holds the check word and the plain length.
  const int64_t first = std::min(enciphered, b);
  DecryptRange(cipher, pieces, CREncryptionPrefixSize, first, scratch_);
  uint8_t header[8];
  Gather(pieces, CREncryptionPrefixSize, 8, header);
  // The length is the second word of the header; the check word before it is skipped.
  const uint32_t n = LoadLE32(header + 4);
  // Compared in 64 bits, so a garbage length such as 0xFFFFFFFF counts as huge and not as -1. A
  // wrong key usually shows up here, before the rest is decrypted.
  if (enciphered - 8 < static_cast<int64_t>(n)) throw EInvalidEncData();

  // The rest of the blocks that hold plain bytes.
  const int64_t needed = std::min(enciphered, (8 + static_cast<int64_t>(n) + b - 1) / b * b);
  // Blocks holding only padding are left enciphered. For n = 5 with 8-byte blocks, needed is 16 of
  // the 20 enciphered bytes; for n = 9 rounding gives 24, and the limit of 20 takes in the partial
  // tail.
  if (needed > first) DecryptRange(cipher, pieces, CREncryptionPrefixSize + first, needed - first, scratch_);
  uint8_t stored[64];
  // Must be read before the loop below: that loop shrinks Used, after which content positions no
  // longer match the stored layout.
  if (h > 0) Gather(pieces, CREncryptionPrefixSize + enciphered, h, stored);

  // Every piece keeps the plain bytes that fell into it, moved to its start.
  const int64_t plainBegin = CREncryptionHeaderSize;
  // With n = 5 the plain bytes lie at 32 to 36. Pieces of 34 and 30 bytes then keep 2 and 3 bytes,
  // each moved to the start of its piece.
  const int64_t plainEnd = plainBegin + n;
  int64_t start = 0;
  for (TCRValuePiece& piece : pieces) {
    // end is taken from the old Used, before the piece is cut, because the next piece's position
    // depends on it.
    const int64_t end = start + piece.Used;
    const int64_t lo = std::max(start, plainBegin);
    const int64_t hi = std::min(end, plainEnd);
    if (hi > lo) {
      // Source and target may overlap within the piece, so memcpy would not do.
      std::memmove(piece.Data, piece.Data + (lo - start), static_cast<size_t>(hi - lo));
      piece.Used = hi - lo;
      // The digest covers the plain bytes only, fed piece by piece in content order, as
      // EncryptData computed it over the source.
      if (h > 0) hash_->TransformBlock(piece.Data, 0, static_cast<int32_t>(hi - lo), nullptr, 0);
    } else {
      piece.Used = 0;
    }
    start = end;
  }
  result = ddtDecrypted;
  if (h == 0) {
    size = static_cast<int32_t>(n);
    return;
  }
  hash_->TransformFinalBlockPtr(nullptr, 0);
  CheckDigest(stored, static_cast<int32_t>(n), size, result);
}

// The chain restarts from the zero IV for every value, so values can be decrypted in any order.
void TCREncryptor::DecryptWhole(TCRValuePieces& pieces, int64_t count) {
  cipher_->ResetIV();
  DecryptRange(*cipher_, pieces, 0, count, scratch_);
}

void TCREncryptor::DecryptPieces(TCRValuePieces& pieces, int32_t& size, TCRDecryptedDataType& result) {
  // Runs before the tag is looked at, so a missing key raises even for content that is not
  // encrypted.
  CheckCipher();
  const int64_t total = ContentSize(pieces);
  constexpr int64_t MaxSize = 0x7FFFFFFF;
  if (data_header_ == ehNone) {
    if (total > MaxSize) RaiseInvalidSize();
    result = ddtDecrypted;
    DecryptWhole(pieces, total);
    size = static_cast<int32_t>(total);
    return;
  }
  result = ddtNonEncrypted;
  // Content that is not encrypted may exceed the 32-bit size; its length is then reported as
  // 0x7FFFFFFF. Only tagged or headerless content of that length is refused.
  size = static_cast<int32_t>(std::min(total, MaxSize));
  if (total < TagSize) return;
  uint8_t tag[TagSize];
  Gather(pieces, 0, TagSize, tag);
  if (std::memcmp(tag, CREncryptionTag, TagSize) != 0) return;
  if (total > MaxSize) RaiseInvalidSize();
  DecryptRegion(pieces, total, /*trimZeros=*/false, size, result);
}

void TCREncryptor::DecryptValue(void* buffer, Word dataType, int32_t& size, TCRDecryptedDataType& result) {
  KESTRO_ASSERT(buffer != nullptr, UnitName);
  if (dataType == ecBlob && data_header_ != ehNone) {
    // Recognised by the blob's own walk below.
  } else if (data_header_ != ehNone && dataType != ecString && dataType != ecWideString && dataType != ecBytes &&
             dataType != ecMemo && dataType != ecWideMemo) {
    RaiseCannotEncrypt(dataType);
  }
  if (dataType == ecBlob) {
    // The blob path returns before this method's own CheckCipher; DecryptPieces makes that call
    // itself.
    TCRBlobDecryptProc proc = GetCRBlobDecryptProc();
    KESTRO_ASSERT(proc != nullptr, UnitName);
    proc(*this, buffer, size, result);
    return;
  }
  CheckCipher();
  KESTRO_ASSERT(size >= 0, UnitName);
  auto* bytes = static_cast<uint8_t*>(buffer);
  const bool header = data_header_ != ehNone;
  if (header) result = ddtNonEncrypted;

  // Text kinds: recognise the hexadecimal tag and turn the text into bytes in place.
  switch (dataType) {
    case ecString:
    case ecMemo: {
      const auto* text = static_cast<const char*>(buffer);
      // Only ecString stops at a zero character; ecMemo takes size as the exact length.
      if (dataType == ecString) size = BoundedLength(text, size);
      if (header && !StartsWithHexTag(text, size)) return;
      // The bytes are written over the start of the text they are read from, which works because
      // two characters yield one byte. From here on size counts bytes, not characters.
      size = HexToBinA(text, bytes, size / 2);
      break;
    }
    case ecWideString:
    case ecWideMemo: {
      const auto* text = static_cast<const WideChar*>(buffer);
      if (dataType == ecWideString) size = BoundedLength(text, size);
      if (header && !StartsWithHexTag(text, size)) return;
      size = HexToBinW(text, bytes, size / 2);
      break;
    }
    case ecBytes:
      if (header && (size < TagSize || std::memcmp(bytes, CREncryptionTag, TagSize) != 0)) return;
      break;
    default:
      break;
  }
  // The flat buffer becomes a chain of one piece, so the plain bytes end up at its start, where
  // the caller expects them.
  TCRValuePieces pieces{TCRValuePiece{bytes, size, nullptr}};
  if (!header) {
    result = ddtDecrypted;
    DecryptWhole(pieces, size);
    return;
  }
  // size goes in by value as the stored length and by reference for the plain length. Only ecBytes
  // is trimmed, since the text kinds take their length from the hexadecimal text.
  DecryptRegion(pieces, size, /*trimZeros=*/dataType == ecBytes, size, result);
}

// ---- properties as texts ----

TBytes TCREncryptor::EncodePasswordBytes(const TBytes& bytes) {
  // Complementing twice gives the bytes back, so this and DecodePasswordBytes undo each other; a
  // class that overrides one must override the other to match.
  TBytes out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<uint8_t>(~bytes[i]);
  return out;
}

TBytes TCREncryptor::DecodePasswordBytes(const TBytes& bytes) {
  TBytes out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<uint8_t>(~bytes[i]);
  return out;
}

TCRPropertyList TCREncryptor::WriteProperties(bool withPassword) const {
  TCRPropertyList list;
  if (data_header_ != ehTagAndHash) list.emplace_back("DataHeader", DataHeaderNames[data_header_]);
  if (algorithm_ != eaBlowfish) list.emplace_back("EncryptionAlgorithm", AlgorithmNames[algorithm_]);
  if (hash_algorithm_ != haSHA1) list.emplace_back("HashAlgorithm", HashNames[hash_algorithm_]);
  if (invalid_hash_action_ != ihFail) list.emplace_back("InvalidHashAction", ActionNames[invalid_hash_action_]);
  if (withPassword && !password_.empty()) {
    TBytes u = Encoding::Unicode()->GetBytes(std::string_view(password_));
    // The cast is needed because the virtual encoder is not const.
    TBytes encoded = const_cast<TCREncryptor*>(this)->EncodePasswordBytes(u);
    AnsiString text(encoded.size() * 2, '\0');
    BinToHexA(encoded.data(), text.data(), static_cast<int32_t>(encoded.size()));
    list.emplace_back("EncryptedPassword", std::move(text));
    SecureZero(u.data(), u.size());
    SecureZero(encoded.data(), encoded.size());
  }
  return list;
}

void TCREncryptor::ReadProperties(const TCRPropertyList& properties) {
  // Pairs are applied in order, so an unknown name or value raises with the earlier pairs already
  // in effect. A password may come before the algorithm, since changing the algorithm drops the
  // cipher and the key is cut again at the next use.
  for (const auto& [name, text] : properties) {
    if (name == "DataHeader") {
      SetDataHeader(static_cast<TCREncDataHeader>(EnumValue(DataHeaderNames, text)));
    } else if (name == "EncryptionAlgorithm") {
      SetEncryptionAlgorithm(static_cast<TCREncryptionAlgorithm>(EnumValue(AlgorithmNames, text)));
    } else if (name == "HashAlgorithm") {
      SetHashAlgorithm(static_cast<TCRHashAlgorithm>(EnumValue(HashNames, text)));
    } else if (name == "InvalidHashAction") {
      SetInvalidHashAction(static_cast<TCRInvalidHashAction>(EnumValue(ActionNames, text)));
    } else if (name == "EncryptedPassword") {
      TBytes bytes(text.size() / 2);
      // Cuts the array to the bytes actually converted, so a text with bad digits does not add
      // zero bytes to the password.
      bytes.resize(static_cast<size_t>(HexToBinA(text.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()))));
      TBytes decoded = DecodePasswordBytes(bytes);
      AnsiString password = Encoding::Unicode()->GetString(decoded);
      SecureZero(bytes.data(), bytes.size());
      SecureZero(decoded.data(), decoded.size());
      SetPassword(password);
      SecureZero(password.data(), password.size());
    } else if (name == "Password") {
      SetPassword(text);
    } else {
      throw Exception(Format("Property %s does not exist", {name}));
    }
  }
}

// ---------------------------------------------------------------------------
// TCREncryptorUtils

TCREncryptDataProc TCREncryptorUtils::GetEncryptDataProc(TCREncryptor* encryptor) {
  // The reference is bound to a plain pointer, so the encryptor must outlive it; the same holds
  // for the two below.
  return TCREncryptDataProc::Of<&TCREncryptor::EncryptData>(encryptor);
}

TCREncryptValueProc TCREncryptorUtils::GetEncryptValueProc(TCREncryptor* encryptor) {
  return TCREncryptValueProc::Of<&TCREncryptor::EncryptValue>(encryptor);
}

TCRDecryptValueProc TCREncryptorUtils::GetDecryptValueProc(TCREncryptor* encryptor) {
  return TCRDecryptValueProc::Of<&TCREncryptor::DecryptValue>(encryptor);
}

}  // namespace kestro

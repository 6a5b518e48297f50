/*
 * Computes HMAC, the SSL 3.0 keyed digests and a joined MD5 + SHA-1 value by driving digest
 * objects through Initialize, HashCore and HashFinal. In HMAC the key becomes one block, which
 * Initialize mixes into the inner digest; message bytes then go to the inner digest alone, and
 * HashFinal passes its result through the outer one. The SSL 3.0 form instead adds the secret
 * after the message, so it needs no key until the end.
 */
#include "secure/foundation/ScHMAC.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "crypto/CRSymmetricAlgorithm.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

void Wipe(TBytes& bytes) {
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
}

// HashCore counts in int32_t, so a larger size would turn negative in the cast; it raises instead.
int32_t CheckedInt32(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) RaiseScError(seInvalidInputArgs);
  return static_cast<int32_t>(size);
}

}  // namespace

// --- TKeyedHashAlgorithm ---------------------------------------------------------------

TKeyedHashAlgorithm::~TKeyedHashAlgorithm() { Wipe(key_); }

// The old bytes are wiped before the assignment, which may free or reuse their storage.
void TKeyedHashAlgorithm::SetKey(const TBytes& key) {
  Wipe(key_);
  key_ = key;
  Initialize();
}

// --- THMAC ------------------------------------------------------------------------------

int32_t THMAC::BlockSizeOf(THashAlgorithmClass hashClass) {
  if (hashClass->InheritsFrom(THash_SHA2_512::StaticClass()) || hashClass->InheritsFrom(THash_Blake2b::StaticClass()))
    return 128;
  if (hashClass->InheritsFrom(THash_MD2::StaticClass())) return 16;
  // Every class not tested above gets 64, so a digest with another block length needs its own case
  // or its HMAC values will be wrong.
  return 64;
}

THMAC::THMAC(THashAlgorithmClass hashClass, const TBytes& key) : hash_class_(hashClass) {
  if (hashClass == nullptr || hashClass->HashSize() <= 0) RaiseScError(seInvalidInputArgs);
  hash_size_ = hashClass->HashSize();
  block_size_ = BlockSizeOf(hashClass);
  inner_.reset(hashClass->Create());
  outer_.reset(hashClass->Create());
  key_ = key;
  // Needs block_size_ and inner_ set, and must precede Initialize, which reads block_key_.
  PrepareKey();
  Initialize();
}

THMAC::~THMAC() { Wipe(block_key_); }

void THMAC::SetKey(const TBytes& key) {
  Wipe(key_);
  key_ = key;
  PrepareKey();
  Initialize();
}

// With a 64-byte block, a 20-byte key gets 44 zeros after it, a 64-byte key is taken as it is, and
// a 100-byte key under SHA-1 becomes its 20-byte digest and 44 zeros. Hashing a long key uses
// inner_, so Initialize has to follow.
void THMAC::PrepareKey() {
  Wipe(block_key_);
  block_key_.assign(static_cast<size_t>(block_size_), 0);
  if (key_.size() > block_key_.size()) {
    TBytes digest = inner_->ComputeHash(key_);
    std::copy(digest.begin(), digest.end(), block_key_.begin());
    Wipe(digest);
  } else {
    std::copy(key_.begin(), key_.end(), block_key_.begin());
  }
}

void THMAC::Initialize() {
  inner_->Initialize();
  TBytes pad(block_key_.size());
  for (size_t i = 0; i < pad.size(); ++i) pad[i] = block_key_[i] ^ 0x36;
  inner_->HashCore(pad.data(), 0, static_cast<int32_t>(pad.size()));
  Wipe(pad);
}

void THMAC::HashCore(const uint8_t* data, int32_t offset, int32_t count) { inner_->HashCore(data, offset, count); }

// The inner digest is not given its pad again here, so Initialize must run before the next
// message.
TBytes THMAC::HashFinal() {
  TBytes innerDigest = inner_->HashFinal();
  outer_->Initialize();
  TBytes pad(block_key_.size());
  for (size_t i = 0; i < pad.size(); ++i) pad[i] = block_key_[i] ^ 0x5C;
  outer_->HashCore(pad.data(), 0, static_cast<int32_t>(pad.size()));
  outer_->HashCore(innerDigest.data(), 0, static_cast<int32_t>(innerDigest.size()));
  TBytes result = outer_->HashFinal();
  outer_->Initialize();
  Wipe(pad);
  Wipe(innerDigest);
  return result;
}

// --- SSL 3.0 keyed digests --------------------------------------------------------------

int32_t Ssl3PadLength(int32_t hashSize) {
  if (hashSize == 16) return 48;
  if (hashSize == 20) return 40;
  return 0;
}

TBytes Ssl3KeyedHashFinal(THashAlgorithm& hash, const TBytes& secret, int32_t padLength) {
  const int32_t secretLength = CheckedInt32(secret.size());
  TBytes pad(static_cast<size_t>(padLength), 0x36);
  hash.HashCore(secret.data(), 0, secretLength);
  hash.HashCore(pad.data(), 0, padLength);
  TBytes inner = hash.HashFinal();
  // The same object computes both passes, so the inner value is taken out before this restart.
  hash.Initialize();
  std::fill(pad.begin(), pad.end(), uint8_t{0x5C});
  hash.HashCore(secret.data(), 0, secretLength);
  hash.HashCore(pad.data(), 0, padLength);
  hash.HashCore(inner.data(), 0, CheckedInt32(inner.size()));
  TBytes result = hash.HashFinal();
  hash.Initialize();
  Wipe(inner);
  return result;
}

// --- TMD5SHA1CryptoServiceProvider -------------------------------------------------------

void TMD5SHA1CryptoServiceProvider::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  md5_.HashCore(data, offset, count);
  sha1_.HashCore(data, offset, count);
}

TMD5SHA1CryptoServiceProvider::~TMD5SHA1CryptoServiceProvider() { Wipe(master_secret_); }

void TMD5SHA1CryptoServiceProvider::SetMasterSecret(const TBytes& secret) {
  Wipe(master_secret_);
  master_secret_ = secret;
}

TBytes TMD5SHA1CryptoServiceProvider::HashFinal() {
  TBytes result;
  TBytes sha1;
  if (plain_) {
    result = md5_.HashFinal();
    sha1 = sha1_.HashFinal();
  } else {
    // The SSL 3.0 form is keyed with the master secret and has no value without one.
    if (master_secret_.empty()) RaiseScError(seInvalidInputArgs);
    result = Ssl3KeyedHashFinal(md5_, master_secret_, 48);
    sha1 = Ssl3KeyedHashFinal(sha1_, master_secret_, 40);
  }
  result.insert(result.end(), sha1.begin(), sha1.end());
  return result;
}

// Restarts the message only: the chosen form and the master secret stay for the next one.
void TMD5SHA1CryptoServiceProvider::Initialize() {
  md5_.Initialize();
  sha1_.Initialize();
}

}  // namespace kestro

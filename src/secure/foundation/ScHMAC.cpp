#include "secure/foundation/ScHMAC.h"

#include <algorithm>

#include "crypto/CRSymmetricAlgorithm.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

void Wipe(TBytes& bytes) {
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
}

}  // namespace

// --- TKeyedHashAlgorithm ---------------------------------------------------------------

TKeyedHashAlgorithm::~TKeyedHashAlgorithm() { Wipe(key_); }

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
  return 64;
}

THMAC::THMAC(THashAlgorithmClass hashClass, const TBytes& key) : hash_class_(hashClass) {
  if (hashClass == nullptr || hashClass->HashSize() <= 0) RaiseScError(seInvalidInputArgs);
  hash_size_ = hashClass->HashSize();
  block_size_ = BlockSizeOf(hashClass);
  inner_.reset(hashClass->Create());
  outer_.reset(hashClass->Create());
  key_ = key;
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

// --- TMD5SHA1CryptoServiceProvider -------------------------------------------------------

void TMD5SHA1CryptoServiceProvider::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  md5_.HashCore(data, offset, count);
  sha1_.HashCore(data, offset, count);
}

TBytes TMD5SHA1CryptoServiceProvider::HashFinal() {
  // The SSL 3.0 form keys both digests with the master secret; it is built with the
  // SSL 3.0 protocol and is not available before it.
  if (!plain_) RaiseScError(seInvalidOperation);
  TBytes result = md5_.HashFinal();
  TBytes sha1 = sha1_.HashFinal();
  result.insert(result.end(), sha1.begin(), sha1.end());
  return result;
}

void TMD5SHA1CryptoServiceProvider::Initialize() {
  md5_.Initialize();
  sha1_.Initialize();
}

}  // namespace kestro

/*
 * Turns a TLS 1.0 to 1.2 premaster secret into the master secret, the record ciphers and MACs, and
 * the Finished data. A protocol object picks a PRF through GetPRFClass, whose Create runs Start,
 * which joins label and seed and hands the secret to Prepare. Prepare sets up one or two HMAC
 * expansions, and GetBytes then draws from them as a continuing stream. ComputeMasterSecret has to
 * run before CreateCipherSuite and the Finished methods, since both key their PRF with
 * master_secret_.
 */
#include "secure/tls/ScTLS1HandshakeLayer.h"
#include "secure/tls/ScLayers.h"

#include <algorithm>
#include <cstring>

#include "crypto/CRHash.h"
#include "platform/Secret.h"

namespace kestro {

namespace {

// A cipher of the suite's class with its mode and key, and the IV unless empty.
std::unique_ptr<TSymmetricAlgorithm> MakeCipher(const TScCipherSuiteDesc& suite, const TBytes& key, const TBytes& iv) {
  std::unique_ptr<TSymmetricAlgorithm> cipher(suite.CipherClass()->Create());
  if (!cipher) RaiseScError(seInvalidInputArgs);
  cipher->SetMode(suite.CipherMode);
  cipher->SetKey(key);
  // For GCM the caller passes an empty IV here and hands the derived bytes over in the suite's
  // IV-or-nonce fields instead.
  if (!iv.empty()) cipher->SetIV(iv);
  return cipher;
}

}  // namespace

// --- TExpansionDeriveBytes -------------------------------------------------------------

static THashAlgorithmClass CheckedExpansionClass(THashAlgorithmClass hashClass, const TBytes& seed) {
  // Called from the initializer list, so bad arguments raise before the HMAC is built from them.
  if (hashClass == nullptr || seed.empty()) RaiseScError(seInvalidInputArgs);
  return hashClass;
}

TExpansionDeriveBytes::TExpansionDeriveBytes(THashAlgorithmClass hashClass, const TBytes& secret, const TBytes& seed)
    : hmac_(CheckedExpansionClass(hashClass, seed), secret), hash_size_(hmac_.GetHashSize()), seed_(seed) {
  // This is A(1) = HMAC(seed). NextBlock then fills the first block, so block_ holds output before
  // any GetBytes call.
  a_ = hmac_.ComputeHash(seed_);
  NextBlock();
}

TExpansionDeriveBytes::~TExpansionDeriveBytes() {
  WipeBytes(block_);
  WipeBytes(a_);
}

// Relies on the HMAC being keyed and empty on entry, and leaves it so: both the constructor and
// this method end their use of it with ComputeHash.
void TExpansionDeriveBytes::NextBlock() {
  // block = HMAC(A(i) + seed), then A(i + 1) = HMAC(A(i)).
  hmac_.HashCore(a_.data(), 0, TlsLength(a_));
  hmac_.HashCore(seed_.data(), 0, TlsLength(seed_));
  WipeBytes(block_);
  block_ = hmac_.HashFinal();
  // HashFinal closed the block's message; the HMAC must be restarted before it can hash A(i)
  // alone.
  hmac_.Initialize();
  TBytes next = hmac_.ComputeHash(a_);
  WipeBytes(a_);
  a_ = std::move(next);
  block_pos_ = 0;
}

void TExpansionDeriveBytes::GetBytes(uint8_t* out, int32_t count) {
  // block_pos_ carries unread bytes over to the next call. With 32-byte blocks, two calls for 20
  // bytes take 20, then the remaining 12 plus 8 of a new block.
  TakeStreamBytes(out, count, block_, block_pos_, [this] { NextBlock(); });
}

TBytes TExpansionDeriveBytes::GetBytes(int32_t count) {
  if (count < 0) RaiseScError(seInvalidInputArgs);
  TBytes result(static_cast<size_t>(count));
  GetBytes(result.data(), count);
  return result;
}

// --- Pseudo-random functions -----------------------------------------------------------

std::unique_ptr<TPseudoRandomDeriveBytes> TPseudoRandomDeriveBytesMeta::Create(const TBytes& secret,
                                                                               const AnsiString& label,
                                                                               const TBytes& seed,
                                                                               TScHashAlgorithm prfHash) const {
  (void)secret;
  (void)label;
  (void)seed;
  (void)prfHash;
  // Reached only through a class without its own Create; the concrete PRFs override it by way of
  // TPseudoRandomMetaFor.
  RaiseScError(seInvalidInputArgs);
}

// Derived members are destroyed first, so the expansions that refer to seed_ are already gone when
// it is wiped.
TPseudoRandomDeriveBytes::~TPseudoRandomDeriveBytes() { WipeBytes(seed_); }

void TPseudoRandomDeriveBytes::Start(const TBytes& secret, const AnsiString& label, const TBytes& seed) {
  if (label.empty()) RaiseScError(seInvalidInputArgs);
  WipeBytes(seed_);
  seed_.reserve(label.size() + seed.size());
  seed_.assign(label.begin(), label.end());
  seed_.insert(seed_.end(), seed.begin(), seed.end());
  // Must come last: the expansions keep a reference to seed_ and read it again for every block, so
  // it has to be complete now and unchanged afterwards.
  Prepare(secret);
}

TPseudoRandomDeriveBytes1::~TPseudoRandomDeriveBytes1() = default;

void TPseudoRandomDeriveBytes1::Prepare(const TBytes& secret) {
  const size_t length = secret.size();
  // Rounds up. A 48-byte secret gives two separate halves of 24; a 47-byte one gives bytes 0 to 23
  // and 23 to 46, sharing byte 23.
  const size_t half = length / 2 + length % 2;
  TBytes s1(secret.begin(), secret.begin() + static_cast<std::ptrdiff_t>(half));
  TBytes s2(secret.end() - static_cast<std::ptrdiff_t>(half), secret.end());
  TWipeBytesOnExit wipe{&s1, &s2};
  md5_expansion_ = std::make_unique<TExpansionDeriveBytes>(THash_MD5::StaticClass(), s1, seed_);
  sha1_expansion_ = std::make_unique<TExpansionDeriveBytes>(THash_SHA1::StaticClass(), s2, seed_);
}

TBytes TPseudoRandomDeriveBytes1::GetBytes(int32_t count) {
  TBytes result = md5_expansion_->GetBytes(count);
  TBytes other = sha1_expansion_->GetBytes(count);
  // The two streams have blocks of 16 and 20 bytes, but each keeps its own position, so equal
  // counts stay aligned across calls.
  for (size_t i = 0; i < result.size(); ++i) result[i] ^= other[i];
  WipeBytes(other);
  return result;
}

TPseudoRandomDeriveBytes12::~TPseudoRandomDeriveBytes12() = default;

void TPseudoRandomDeriveBytes12::Prepare(const TBytes& secret) {
  // Any hash other than SHA-384 selects SHA-256, including that of a suite with a SHA-1 MAC. The
  // casts give both branches one type.
  THashAlgorithmClass hashClass = prf_hash_ == TScHashAlgorithm::haSHA2_384
                                      ? static_cast<THashAlgorithmClass>(THash_SHA2_384::StaticClass())
                                      : static_cast<THashAlgorithmClass>(THash_SHA2_256::StaticClass());
  expansion_ = std::make_unique<TExpansionDeriveBytes>(hashClass, secret, seed_);
}

TBytes TPseudoRandomDeriveBytes12::GetBytes(int32_t count) { return expansion_->GetBytes(count); }

// --- TTlsCustomHandshakeProtocol -------------------------------------------------------

void TTlsCustomHandshakeProtocol::ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed,
                                                      const AnsiString& label) {
  std::unique_ptr<TPseudoRandomDeriveBytes> prf =
      GetPRFClass()->Create(preMasterSecret, label, seed, GetSuiteHash());
  TBytes secret = prf->GetBytes(48);
  SetMasterSecret(secret);
  WipeBytes(secret);
}

std::unique_ptr<TCipherSuite> TTlsCustomHandshakeProtocol::CreateCipherSuite(const TScCipherSuiteDesc& suite,
                                                                             TScCipherPart part) {
  (void)part;  // both directions come from the one key block
  const TBytes& randoms = layer_->HelloRandoms;
  // The client random fills the first 32 bytes and the server random the last 32, so both hellos
  // must have been recorded by now.
  if (randoms.size() != 64) RaiseScError(seInvalidInputArgs);
  // The key block's seed is the server random followed by the client random.
  TBytes seed(64);
  std::memcpy(seed.data(), randoms.data() + 32, 32);
  std::memcpy(seed.data() + 32, randoms.data(), 32);
  TBytes clientMac, serverMac, clientKey, serverKey, clientIV, serverIV;
  // Registered before the buffers are filled, so key material is also wiped when a later step
  // raises.
  TWipeBytesOnExit wipe{&seed, &clientMac, &serverMac, &clientKey, &serverKey, &clientIV, &serverIV};

  std::unique_ptr<TPseudoRandomDeriveBytes> prf =
      GetPRFClass()->Create(master_secret_, "key expansion", seed, suite.HashAlgorithm);
  const bool aead = suite.CipherMode == cmGCM;
  const int32_t macLength = aead ? 0 : CipherFactory::GetHashSize(suite.HashAlgorithm);
  // The order of these six reads fixes which bytes each key gets. With a 20-byte MAC, 16-byte key
  // and 16-byte IV, the MAC keys take bytes 0 to 39, the cipher keys 40 to 71 and the IVs 72 to
  // 103. For GCM the MAC reads are of zero length and leave the stream where it is.
  clientMac = prf->GetBytes(macLength);
  serverMac = prf->GetBytes(macLength);
  clientKey = prf->GetBytes(suite.KeyMaterialLength);
  serverKey = prf->GetBytes(suite.KeyMaterialLength);
  clientIV = prf->GetBytes(suite.IVSize);
  serverIV = prf->GetBytes(suite.IVSize);

  auto result = std::make_unique<TCipherSuite>();
  std::unique_ptr<TSymmetricAlgorithm> clientCipher = MakeCipher(suite, clientKey, aead ? TBytes() : clientIV);
  std::unique_ptr<TSymmetricAlgorithm> serverCipher = MakeCipher(suite, serverKey, aead ? TBytes() : serverIV);
  const bool server = connection_end_ == ceServer;
  // Each end encrypts with its own side's keys and decrypts with the other's. Both lines test the
  // same flag, so each cipher is moved exactly once.
  result->Encryptor = server ? std::move(serverCipher) : std::move(clientCipher);
  result->Decryptor = server ? std::move(clientCipher) : std::move(serverCipher);
  if (aead) {
    // Copied rather than moved; the local buffers are wiped on return.
    result->LocalIVOrNonce = server ? serverIV : clientIV;
    result->RemoteIVOrNonce = server ? clientIV : serverIV;
  } else {
    THashAlgorithmClass hashClass = CipherFactory::GetHashClass(suite.HashAlgorithm);
    result->LocalMAC = std::make_unique<THMAC>(hashClass, server ? serverMac : clientMac);
    result->RemoteMAC = std::make_unique<THMAC>(hashClass, server ? clientMac : serverMac);
  }
  return result;
}

// Hashes the transcript as it stands at the call, so it must run before the Finished in question
// is added. The second Finished of a handshake therefore covers the first.
TBytes TTlsCustomHandshakeProtocol::ComputeVerifyData(TScSSLConnectionEnd side) {
  TBytes hash = GetTranscriptHash();
  std::unique_ptr<TPseudoRandomDeriveBytes> prf = GetPRFClass()->Create(
      master_secret_, side == ceServer ? "server finished" : "client finished", hash, GetSuiteHash());
  return prf->GetBytes(12);
}

void TTlsCustomHandshakeProtocol::WriteFinished(THandshakeMessage& message) {
  WriteVerifyData(message, ComputeVerifyData(connection_end_));
}

void TTlsCustomHandshakeProtocol::VerifyFinished(const TBytes& data, int32_t offset, int32_t count) {
  // Expects the other side's label, so this side's own Finished sent back to it would not match.
  CheckVerifyData(data, offset, count, ComputeVerifyData(connection_end_ == ceServer ? ceClient : ceServer));
}

// --- Version classes -------------------------------------------------------------------

std::unique_ptr<THashAlgorithm> TTls10HandshakeProtocol::CreateHashAlgorithm() {
  return std::make_unique<TMD5SHA1CryptoServiceProvider>();
}

std::unique_ptr<THashAlgorithm> TTls12HandshakeProtocol::CreateHashAlgorithm() {
  // Makes the same choice as TPseudoRandomDeriveBytes12, so the transcript hash and the PRF agree;
  // the suite's hash must be known by the time this is called.
  if (GetSuiteHash() == TScHashAlgorithm::haSHA2_384) return std::make_unique<THash_SHA2_384>();
  return std::make_unique<THash_SHA2_256>();
}

}  // namespace kestro

/*
 * Turns SSL 3.0 secrets into the master secret, the keys of a connection, the record MACs and the
 * Finished value. Key material is read as one stream of MD5 blocks: ComputeMasterSecret draws the
 * master secret from the pre-master secret, and CreateCipherSuite draws MAC secrets, keys and IVs
 * from the master secret. The master secret therefore has to be set before a cipher suite is
 * created or a Finished is written or verified. The two MAC classes take their pad length from the
 * same choice by digest.
 */
#include "secure/tls/ScSSL3HandshakeLayer.h"
#include "secure/tls/ScLayers.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "net/ScConsts.h"
#include "platform/Numbers.h"
#include "platform/Secret.h"

namespace kestro {

namespace {

// The digest and pad length of an SSL 3.0 MAC; other digests are an internal error
// naming the operation.
std::unique_ptr<THashAlgorithm> Ssl3MacHash(TScHashAlgorithm hashAlg, const char* operation, int32_t& padLength) {
  if (hashAlg == TScHashAlgorithm::haMD5) {
    padLength = 48;
    return std::make_unique<THash_MD5>();
  }
  if (hashAlg == TScHashAlgorithm::haSHA1) {
    padLength = 40;
    return std::make_unique<THash_SHA1>();
  }
  throw EScError::CreateFmt(SInternalErrorInvalidValue,
                            {operation, "HashAlg", IntToStr(static_cast<int>(hashAlg))}, seInternalError);
}

// Builds the digest only to learn its pad length and then drops it. An unsupported digest raises
// here too, which is how TSsl3HandshakeMac checks its algorithm.
int32_t Ssl3PadOf(TScHashAlgorithm hashAlg, const char* operation) {
  int32_t padLength = 0;
  Ssl3MacHash(hashAlg, operation, padLength);
  return padLength;
}

const uint8_t kSenderClient[4] = {'C', 'L', 'N', 'T'};
const uint8_t kSenderServer[4] = {'S', 'R', 'V', 'R'};

}  // namespace

// --- TSsl3DeriveBytes ------------------------------------------------------------------

TSsl3DeriveBytes::TSsl3DeriveBytes(const TBytes& secret, const TBytes& randoms, bool keepOrder) {
  // Checked before the secret is copied, since a constructor that raises gets no destructor call
  // and so no wiping. Without keepOrder, bytes 32 to 63 go in front of bytes 0 to 31.
  if (randoms.size() != 64) RaiseScError(seInvalidInputArgs);
  secret_ = secret;
  if (keepOrder) {
    seed_ = randoms;
  } else {
    seed_.assign(randoms.begin() + 32, randoms.end());
    seed_.insert(seed_.end(), randoms.begin(), randoms.begin() + 32);
  }
  NextBlock();
}

TSsl3DeriveBytes::~TSsl3DeriveBytes() {
  WipeBytes(secret_);
  WipeBytes(seed_);
  WipeBytes(block_);
}

void TSsl3DeriveBytes::NextBlock() {
  // The prefix letter runs from 'A' (64 + 1) to 'Z' (64 + 26), so the stream ends after 26 blocks
  // of 16 bytes. counter_ is also the length of the prefix.
  if (counter_ > 26) RaiseScError(seSsl3PseudoRandomError);
  // MD5(secret + SHA1(prefix + secret + seed)), the prefix being counter letters
  // 'A', 'BB', 'CCC', ...
  TBytes prefix(static_cast<size_t>(counter_), static_cast<uint8_t>(64 + counter_));
  sha1_.HashCore(prefix.data(), 0, counter_);
  sha1_.HashCore(secret_.data(), 0, TlsLength(secret_));
  sha1_.HashCore(seed_.data(), 0, TlsLength(seed_));
  TBytes inner = sha1_.HashFinal();
  sha1_.Initialize();
  md5_.HashCore(secret_.data(), 0, TlsLength(secret_));
  md5_.HashCore(inner.data(), 0, TlsLength(inner));
  WipeBytes(block_);
  block_ = md5_.HashFinal();
  md5_.Initialize();
  WipeBytes(inner);
  ++counter_;
  block_pos_ = 0;
}

TBytes TSsl3DeriveBytes::GetBytes(int32_t count) {
  // Calls continue one stream: two calls for 20 bytes give the same bytes as one call for 40.
  // Callers must therefore ask for the parts in the order of the protocol.
  if (count < 0) RaiseScError(seInvalidInputArgs);
  TBytes result(static_cast<size_t>(count));
  TakeStreamBytes(result.data(), count, block_, block_pos_, [this] { NextBlock(); });
  return result;
}

// --- TSsl3RecordMAC --------------------------------------------------------------------

TSsl3RecordMAC::TSsl3RecordMAC(TScHashAlgorithm hashAlg, const TBytes& key) : pad_length_(0) {
  if (key.empty()) RaiseScError(seInvalidInputArgs);
  hash_ = Ssl3MacHash(hashAlg, "TSsl3RecordMAC.Create", pad_length_);
  key_ = key;
  Initialize();
}

void TSsl3RecordMAC::Initialize() {
  hash_->Initialize();
  started_ = false;
}

void TSsl3RecordMAC::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  // The key and the 0x36 pad go in with the first data, not in Initialize, and started_ keeps
  // later calls from adding them again.
  if (!started_) {
    TBytes pad(static_cast<size_t>(pad_length_), 0x36);
    hash_->HashCore(key_.data(), 0, TlsLength(key_));
    hash_->HashCore(pad.data(), 0, pad_length_);
    started_ = true;
  }
  hash_->HashCore(data, offset, count);
}

TBytes TSsl3RecordMAC::HashFinal() {
  // Without any data the inner hash must still begin with the key and the pad, so an empty call
  // puts them in.
  if (!started_) HashCore(nullptr, 0, 0);
  TBytes inner = hash_->HashFinal();
  // The same digest object serves the outer hash, so the inner value is taken first and the digest
  // is started again.
  hash_->Initialize();
  TBytes pad(static_cast<size_t>(pad_length_), 0x5C);
  hash_->HashCore(key_.data(), 0, TlsLength(key_));
  hash_->HashCore(pad.data(), 0, pad_length_);
  hash_->HashCore(inner.data(), 0, TlsLength(inner));
  TBytes result = hash_->HashFinal();
  Initialize();
  WipeBytes(inner);
  return result;
}

// --- TSsl3HandshakeMac -----------------------------------------------------------------

TSsl3HandshakeMac::TSsl3HandshakeMac(TScHashAlgorithm hashAlg, std::unique_ptr<THashAlgorithm> hash,
                                     const TBytes& masterSecret)
    : hash_(std::move(hash)), pad_length_(0) {
  // The checks come before the secret is copied, so a constructor that raises has kept no copy of
  // it.
  if (masterSecret.empty()) RaiseScError(seInvalidInputArgs);
  pad_length_ = Ssl3PadOf(hashAlg, "TSsl3HandshakeMac.Create");
  if (!hash_) RaiseScError(seInvalidInputArgs);
  master_secret_ = masterSecret;
}

TSsl3HandshakeMac::~TSsl3HandshakeMac() { WipeBytes(master_secret_); }

void TSsl3HandshakeMac::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  hash_->HashCore(data, offset, count);
}

// Here the secret and the pads follow the messages, while the record MAC starts with its key.
TBytes TSsl3HandshakeMac::HashFinal() { return Ssl3KeyedHashFinal(*hash_, master_secret_, pad_length_); }

void TSsl3HandshakeMac::Initialize() { hash_->Initialize(); }

// --- TSsl3HandshakeProtocol ------------------------------------------------------------

void TSsl3HandshakeProtocol::ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed,
                                                 const AnsiString& label) {
  (void)label;
  // The 48 bytes are the blocks with the prefixes 'A', 'BB' and 'CCC'. The randoms keep the order
  // client, server here; the key block takes them the other way round.
  TSsl3DeriveBytes derive(preMasterSecret, seed, true);
  TBytes secret = derive.GetBytes(48);
  SetMasterSecret(secret);
  WipeBytes(secret);
}

std::unique_ptr<TCipherSuite> TSsl3HandshakeProtocol::CreateCipherSuite(const TScCipherSuiteDesc& suite,
                                                                        TScCipherPart part) {
  (void)part;  // both directions come from the one key block
  std::unique_ptr<TSymmetricAlgorithm> clientCipher(suite.CipherClass()->Create());
  std::unique_ptr<TSymmetricAlgorithm> serverCipher(suite.CipherClass()->Create());
  if (!clientCipher || !serverCipher) RaiseScError(seInvalidInputArgs);
  const int32_t ivLength = suite.CipherMode == cmECB ? 0 : clientCipher->BlockSize();
  const int32_t macLength = CipherFactory::GetHashSize(suite.HashAlgorithm);

  TSsl3DeriveBytes derive(master_secret_, layer_->HelloRandoms, false);
  // The order of these reads is the layout of the key block; a swap would give the two ends
  // different keys. With a 20-byte MAC, 16-byte keys and 16-byte IVs they take 20 + 20 + 16 + 16 +
  // 16 + 16 = 104 bytes, which needs 7 blocks. In ECB mode the IV reads take 0 bytes.
  TBytes clientMac = derive.GetBytes(macLength);
  TBytes serverMac = derive.GetBytes(macLength);
  TBytes clientKey = derive.GetBytes(suite.KeyMaterialLength);
  TBytes serverKey = derive.GetBytes(suite.KeyMaterialLength);
  TBytes clientIV = derive.GetBytes(ivLength);
  TBytes serverIV = derive.GetBytes(ivLength);
  TWipeBytesOnExit wipe{&clientMac, &serverMac, &clientKey, &serverKey, &clientIV, &serverIV};

  auto result = std::make_unique<TCipherSuite>();
  for (auto [cipher, key, iv] : {std::tuple{clientCipher.get(), &clientKey, &clientIV},
                                 std::tuple{serverCipher.get(), &serverKey, &serverIV}}) {
    cipher->SetMode(suite.CipherMode);
    cipher->SetKey(*key);
    cipher->SetIV(*iv);
  }
  // Each end encrypts with its own half and decrypts with the peer's, so a server takes the server
  // cipher and MAC secret as its local pair. The ciphers are set up before this point because the
  // moves empty the pointers.
  const bool server = connection_end_ == ceServer;
  result->Encryptor = server ? std::move(serverCipher) : std::move(clientCipher);
  result->Decryptor = server ? std::move(clientCipher) : std::move(serverCipher);
  result->LocalMAC = std::make_unique<TSsl3RecordMAC>(suite.HashAlgorithm, server ? serverMac : clientMac);
  result->RemoteMAC = std::make_unique<TSsl3RecordMAC>(suite.HashAlgorithm, server ? clientMac : serverMac);
  return result;
}

TBytes TSsl3HandshakeProtocol::ComputeFinished(TScSSLConnectionEnd side) {
  TMD5SHA1CryptoServiceProvider provider;
  provider.SetPlain(false);
  provider.SetMasterSecret(master_secret_);
  provider.HashCore(transcript_.data(), 0, transcript_length_);
  // The sender's letters must follow the messages and precede the master secret, which comes in at
  // HashFinal. The arrays have no closing zero, hence the explicit length of 4.
  provider.HashCore(side == ceServer ? kSenderServer : kSenderClient, 0, 4);
  return provider.HashFinal();
}

void TSsl3HandshakeProtocol::WriteFinished(THandshakeMessage& message) {
  WriteVerifyData(message, ComputeFinished(connection_end_));
}

void TSsl3HandshakeProtocol::VerifyFinished(const TBytes& data, int32_t offset, int32_t count) {
  // A received Finished was made by the peer, so the expected value uses the letters of the other
  // side.
  CheckVerifyData(data, offset, count, ComputeFinished(connection_end_ == ceServer ? ceClient : ceServer));
}

std::unique_ptr<THashAlgorithm> TSsl3HandshakeProtocol::CreateHashAlgorithm() {
  auto provider = std::make_unique<TMD5SHA1CryptoServiceProvider>();
  provider->SetPlain(false);
  // A digest can be asked for before there is a master secret; it is then handed out without one.
  if (!master_secret_.empty()) provider->SetMasterSecret(master_secret_);
  return provider;
}

}  // namespace kestro

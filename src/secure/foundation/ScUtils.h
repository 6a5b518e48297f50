// The secure library's foundation: its exception, the value-object and list bases, the
// collection with a change event, stream windows and small helpers, the algorithm
// enumerations and the algorithm registry (CipherFactory).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "crypto/CRCryptoTransformIntf.h"
#include "crypto/CRHashAlgorithm.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "net/ScError.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Interfaces.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace kestro {

// =====================================================================================
// Exceptions
// =====================================================================================

// EScError, its codes and RaiseScError / RaiseScErrorFmt: net/ScError.h (included above).

// A copy of an exception of a registered class: the same class, message and code.
using TExceptionCloner = std::unique_ptr<Exception> (*)(const Exception& exception);
// Raises a copy of the exception as its own class.
using TExceptionRaiser = void (*)(const Exception& exception);

// Registers how exceptions of the class named `className` are copied and raised (a later
// registration of the same name replaces the earlier one). EScError and SocketException
// are registered at load; the units of other exception classes register theirs.
void RegisterExceptionClass(std::string_view className, TExceptionCloner cloner, TExceptionRaiser raiser);

// Registers T, whose copy constructor copies everything that identifies it.
template <class T>
void RegisterExceptionClass() {
  RegisterExceptionClass(
      T::StaticClass()->Name(),
      [](const Exception& e) -> std::unique_ptr<Exception> { return std::make_unique<T>(static_cast<const T&>(e)); },
      [](const Exception& e) { throw T(static_cast<const T&>(e)); });
}

// A new exception equal to the given one, to be kept or raised on another thread: a
// registered class (by exact class name) gives an object of the same class with the same
// message and code; the classes of CloneCLRException give theirs; any other class a plain
// Exception with the message. Nil gives nil.
std::unique_ptr<Exception> CloneException(const Exception* exception);
// Raises the exception as its own class when that class is registered or is one of
// CloneCLRException's, else as a plain Exception with its message. Nil raises nothing.
void RaiseException(const Exception* exception);

// =====================================================================================
// Value objects and their lists
// =====================================================================================

// The base of the library's value objects.
class TScPersistent : public TObject {
  KESTRO_CLASS(TScPersistent, TObject)
 public:
  // A new object of the same class with the same contents.
  virtual std::unique_ptr<TScPersistent> Clone() const = 0;
  // Copies the contents of source, which must be of this object's class.
  virtual void Assign(const TScPersistent* source) = 0;

  // EScError seAssignError "Cannot assign a <source class or nil> to a <destination class>".
  [[noreturn]] static void AssignError(const TObject* source, const TObject* destination);

 protected:
  // AssignError unless source is of this object's exact class.
  void CheckAssignSource(const TScPersistent* source) const;
};

// The meta class of a persistent-object list: its item class.
struct TScPersistentObjectListMeta : TClass {
  using TClass::TClass;
  virtual const TClass* GetItemClassType() const;
};

template <class Item>
struct TScItemClassMeta : TScPersistentObjectListMeta {
  using TScPersistentObjectListMeta::TScPersistentObjectListMeta;
  const TClass* GetItemClassType() const override { return Item::StaticClass(); }
};

// An owning list of TScPersistent items, each of the list's item class (or a descendant).
// Items are freed when deleted, removed, replaced, cleared or when the list goes.
class TScPersistentObjectList : public TObject {
  KESTRO_CLASS_META(TScPersistentObjectList, TObject, TScPersistentObjectListMeta)
 public:
  TScPersistentObjectList() = default;
  TScPersistentObjectList(const TScPersistentObjectList&) = delete;
  TScPersistentObjectList& operator=(const TScPersistentObjectList&) = delete;
  ~TScPersistentObjectList() override = default;

  const TClass* GetItemClassType() const {
    return static_cast<const TScPersistentObjectListMeta*>(ClassType())->GetItemClassType();
  }

  // Nil raises seInvalidInputArgs; from another list: Clear, then a Clone of every source
  // item (nil items skipped), in order. Assigning the list to itself does nothing.
  virtual void Assign(const TScPersistentObjectList* source);

  // An item of another class raises seInvalidObjectClass (the item is freed); answers
  // the new index.
  int Add(std::unique_ptr<TScPersistent> item);
  void Clear() { items_.clear(); }
  void Delete(int index);
  // Frees the item; answers its former index, or -1 when it is not in the list.
  int Remove(const TScPersistent* item);
  int GetCount() const { return static_cast<int>(items_.size()); }
  TScPersistent* GetItem(int index) const;
  // Class check as in Add, then the old item is freed.
  void SetItem(int index, std::unique_ptr<TScPersistent> item);
  int IndexOf(const TScPersistent* item) const;

 protected:
  // seInvalidObjectClass "Invalid object class: <expected> expected instead of <class>".
  void CheckItemClass(const TObject* item) const;

 private:
  void CheckIndex(int index) const;
  std::vector<std::unique_ptr<TScPersistent>> items_;
};

// =====================================================================================
// Collections
// =====================================================================================

class TScCollectionItem : public TCollectionItem {
  KESTRO_CLASS(TScCollectionItem, TCollectionItem)
 public:
  // The item's text form: empty in the base.
  virtual AnsiString GetAsString() const { return AnsiString(); }
  // Sets the item from its text form: "The TScCollectionItem.SetAsString procedure must
  // be overriden" in the base.
  virtual void SetAsString(std::string_view value);
};

// A collection with an owner that calls OnChanged (with itself as sender) after every
// change while no update is open, and once when the outermost update closes.
class TScCollection : public TCollection {
  KESTRO_CLASS(TScCollection, TCollection)
 public:
  TScCollection(TPersistent* owner, const TClass* itemClass) : TCollection(itemClass), owner_(owner) {}

  TPersistent* GetOwner() const { return owner_; }
  TNotifyEvent OnChanged;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TPersistent* owner_;
};

// =====================================================================================
// Streams
// =====================================================================================

// The three fields of a stream window.
struct TScStreamInfoRec {
  TStream* Stream = nullptr;
  int64_t Position = 0;
  int64_t Count = 0;
};

// A window of a stream (not owned): a position and a byte count.
class TScStreamInfo : public TObject {
  KESTRO_CLASS(TScStreamInfo, TObject)
 public:
  TScStreamInfo() = default;
  TScStreamInfo(TStream* stream, int64_t position, int64_t count) { Init(stream, position, count); }

  void Init(TStream* stream, int64_t position, int64_t count);
  // Nil raises seInvalidInputArgs.
  void Assign(const TScStreamInfo* source);
  void InitFromRecord(const TScStreamInfoRec& record) { Init(record.Stream, record.Position, record.Count); }

  TStream* Stream() const { return stream_; }
  int64_t Position() const { return position_; }
  int64_t Count() const { return count_; }

 private:
  TStream* stream_ = nullptr;
  int64_t position_ = 0;
  int64_t count_ = 0;
};

class TStreamUtils {
 public:
  TStreamUtils() = delete;
  // The text's bytes (UTF-8, as held) and one line feed.
  static void WriteLine(TStream& stream, std::string_view text);
};

// =====================================================================================
// Compression
// =====================================================================================

class IScCompression : public virtual IInterface {
 public:
  // Compresses count input bytes at inOffset into output at outOffset; outLength is the
  // room on entry and the bytes written on return; final ends the stream.
  virtual void Compress(const TBytes& input, int32_t inOffset, int32_t count, TBytes& output,
                        int32_t outOffset, int32_t& outLength, bool final) = 0;
  // One decompression step: input from inPosition (advanced) with inCount bytes left
  // (lowered); outRoom bytes of room at outOffset (lowered by the bytes written). True
  // when the stream ended.
  virtual bool DecompressStep(const TBytes& input, int32_t& inPosition, int32_t& inCount, TBytes& output,
                              int32_t outOffset, int32_t& outRoom) = 0;
};

// The zlib compressor, not built into this library: every operation raises
// "Operation is not implemented".
class TScZCompression : public TInterfacedObject, public IScCompression {
  KESTRO_CLASS(TScZCompression, TInterfacedObject)
 public:
  TScZCompression() = default;
  void Compress(const TBytes& input, int32_t inOffset, int32_t count, TBytes& output, int32_t outOffset,
                int32_t& outLength, bool final) override;
  bool DecompressStep(const TBytes& input, int32_t& inPosition, int32_t& inCount, TBytes& output,
                      int32_t outOffset, int32_t& outRoom) override;
};

// =====================================================================================
// Text, time and system helpers
// =====================================================================================

// Clears the list and adds the pieces of the text between delimiters; empty pieces are
// skipped.
void SplitString(std::string_view text, char delimiter, TStringList& list);
// Whether the whole text matches the wildcard mask: "*" stands for any run of characters
// (none too), "?" for one character, "[...]" for one character of the set, which lists
// characters and ranges such as "a-z" and is negated by a leading "!"; a "]" right after
// "[" or "[!" is a member. Letters compare without regard to ASCII case. A "[" without a
// closing "]" stands for itself. Time O(text x mask) at worst, no recursion.
bool MatchesMask(std::string_view text, std::string_view mask);
// The user's home folder: the value of HOME (empty when it is not set).
AnsiString GetHomePath();
// Whole seconds since 1970-01-01 00:00 UTC (32 bits; both give the same value).
uint32_t GetUnixTime();
uint32_t GetUnixTimeUTC();
// The local offset from UTC as a fraction of a day (UTC + bias = local time).
TDateTime GetTimeZoneBias();

// =====================================================================================
// Algorithm enumerations
// =====================================================================================

// Scoped: the plain names haSHA1 ... belong to TCRHashAlgorithm.
enum class TScHashAlgorithm : uint8_t { haNone, haSHA1, haSHA2_256, haSHA2_512, haSHA2_224, haSHA2_384, haMD5, haMD4, haMD2 };
inline constexpr int ScHashAlgorithmCount = 9;

enum TScSymmetricAlgorithm : uint8_t {
  saAES256_ctr, saAES192_ctr, saAES128_ctr, saAES256_gcm, saAES128_gcm, saAES256_cbc, saAES192_cbc,
  saAES128_cbc, saChacha20Poly1305, saBlowfish_ctr, saBlowfish_cbc, saCast128_cbc, saTripleDES_ctr,
  saTripleDES_cbc
};
inline constexpr int ScSymmetricAlgorithmCount = 14;

enum TScSymmetricAlgorithmEx : uint8_t {
  sa_DES, sa_TripleDES, sa_Blowfish, sa_AES128, sa_AES192, sa_AES256, sa_Cast128, sa_RC2, sa_RC4
};
inline constexpr int ScSymmetricAlgorithmExCount = 9;

enum TScAsymmetricAlgorithm : uint8_t { aaDSA, aaRSA, aaEC };
inline constexpr int ScAsymmetricAlgorithmCount = 3;

enum TScHMACAlgorithm : uint8_t {
  hmacSHA2_256, hmacSHA2_512, hmacSHA2_224, hmacSHA2_384, hmacSHA2_256_etm, hmacSHA2_512_etm,
  hmacSHA2_224_etm, hmacSHA2_384_etm, hmacSHA1, hmacSHA1_etm, hmacMD5
};
inline constexpr int ScHMACAlgorithmCount = 11;

enum TScKeyExchangeAlgorithm : uint8_t {
  keCurve25519Sha256, keECDHSha2Nistp521, keECDHSha2Nistp384, keECDHSha2Nistp256, keDHExchSha256,
  keDHGroup16Sha512, keDHGroup18Sha512, keDHGroup14Sha256, keDHGroup14Sha1, keDHGroup1Sha1, keDHExchSha1
};
inline constexpr int ScKeyExchangeAlgorithmCount = 11;

// The signature algorithms of X.509 and CMS identifiers. sgRSA_Encryption is the plain
// rsaEncryption identifier a CMS signer names (PKCS#1 v1.5 with the digest algorithm's
// hash); sgRSASSA_PSS the RSA-PSS one. saRSA_Encryption and saRSA_PSS_Encryption are the
// same two kinds under the names a CMS signer's settings use; both spellings stay.
enum TScSignatureAlgorithm : uint8_t {
  sgSHA1_RSA, sgSHA2_256_RSA, sgSHA2_224_RSA, sgSHA2_384_RSA, sgSHA2_512_RSA, sgMD5_RSA, sgMD4_RSA,
  sgMD2_RSA, sgRSASSA_PSS, sgSHA1_DSA, sgSHA2_224_DSA, sgSHA2_256_DSA, sgSHA1_ECDSA, sgSHA2_224_ECDSA,
  sgSHA2_256_ECDSA, sgSHA2_384_ECDSA, sgSHA2_512_ECDSA, sgEd25519, sgRSA_Encryption,
  saRSA_PSS_Encryption = sgRSASSA_PSS,
  saRSA_Encryption = sgRSA_Encryption
};
inline constexpr int ScSignatureAlgorithmCount = 19;

enum TScPaddingMode : uint8_t { pmPKCS1, pmPKCS2, pmOAEP, pmPSS, pmNone };

// The named elliptic curves, in the order of the TLS named groups.
enum TScECName : uint8_t {
  x25519, secp160r1, secp160r2, secp160k1, secp192r1, secp192k1, secp224r1, secp224k1, secp256r1,
  secp256k1, secp384r1, secp521r1, sect163r1, sect163r2, sect163k1, sect193r1, sect193r2, sect233r1,
  sect233k1, sect239k1, sect283r1, sect283k1, sect409r1, sect409k1, sect571r1, sect571k1
};
inline constexpr int ScECNameCount = 26;

enum TScEventCallMode : uint8_t { ecAsynchronous, ecSynchronous, ecDirectly };

// What an SSH user may do on a connection; a set of them is one byte, bit n for value n.
enum TScSSHChannelPermission : uint8_t {
  cpAllowLocalForwarding, cpAllowRemoteForwarding, cpAllowShell, cpAllowSFTP
};
using TScSSHChannelPermissions = uint8_t;
constexpr TScSSHChannelPermissions SSHChannelPermissionBit(TScSSHChannelPermission p) {
  return static_cast<TScSSHChannelPermissions>(1u << p);
}
constexpr TScSSHChannelPermissions AllSSHChannelPermissions = 0x0F;

// Record compression: none, offered, or in use (DEFLATE).
enum TScCompression : uint8_t { csNone, csAllowed, csRequired };

// =====================================================================================
// The algorithm registry
// =====================================================================================

class CipherFactory {
 public:
  CipherFactory() = delete;

  // Hashes. An unknown value (haNone included) raises seInvalidHashAlgorithm.
  static THashAlgorithmClass GetHashClass(TScHashAlgorithm algorithm);
  static std::unique_ptr<THashAlgorithm> CreateHash(TScHashAlgorithm algorithm);
  // The digest length in bytes; 0 for haNone.
  static int32_t GetHashSize(TScHashAlgorithm algorithm);
  // "" gives haNone; an unknown identifier raises seUnknownHashAlgorithm.
  static TScHashAlgorithm OidToHashAlgorithm(std::string_view oid);
  // haNone and unknown values raise seUnknownHashAlgorithm.
  static AnsiString HashAlgorithmToOid(TScHashAlgorithm algorithm);
  // "NONE", "SHA1", ...; an unknown value raises seInvalidHashAlgorithm.
  static AnsiString HashAlgorithmToText(TScHashAlgorithm algorithm);

  // Ciphers. Unknown values raise seInvalidCipherAlgorithm.
  // A cipher in the algorithm's mode with the key and IV set (an empty IV is not set).
  static std::unique_ptr<TSymmetricAlgorithm> CreateCipher(TScSymmetricAlgorithm algorithm, const TBytes& key,
                                                           const TBytes& iv);
  // A cipher of the family in the mode, without a key.
  static std::unique_ptr<TSymmetricAlgorithm> CreateCipherEx(TScSymmetricAlgorithmEx algorithm, TCipherMode mode);
  static TSymmetricAlgorithmClass GetCipherClass(TScSymmetricAlgorithm algorithm);
  static TCipherMode GetCipherMode(TScSymmetricAlgorithm algorithm);
  static int32_t GetKeySize(TScSymmetricAlgorithm algorithm);
  static int32_t GetBlockSize(TScSymmetricAlgorithm algorithm);
  // The content-encryption identifiers of the CBC ciphers AES-128/192/256 and 3DES; other
  // values or identifiers raise seCipherNotSupported.
  static AnsiString CipherToOid(TScSymmetricAlgorithm algorithm);
  static TScSymmetricAlgorithm OidToCipher(std::string_view oid);

  // Signature algorithms: unknown values and identifiers raise seUnknownSignatureAlgorithm.
  static TScSignatureAlgorithm OidToSignatureAlgorithm(std::string_view oid);
  static AnsiString SignatureAlgorithmToOid(TScSignatureAlgorithm algorithm);
  // The hash of an RSA or DSA signature algorithm; haNone for the others.
  static TScHashAlgorithm SignatureAlgorithmToHashAlgorithm(TScSignatureAlgorithm algorithm);

  // "DSA", "RSA", "EC"; another value raises seInvalidPublicKeyAlgorithm.
  static AnsiString PublicKeyAlgorithmToText(TScAsymmetricAlgorithm algorithm);

  // SSH names. An unknown value or name raises the family's error: seInvalidCipherAlgorithm,
  // seInvalidHashAlgorithm (MACs), seInvalidKeyExchangeAlgorithm, seInvalidPublicKeyAlgorithm.
  static AnsiString CipherToSSHName(TScSymmetricAlgorithm algorithm);
  static TScSymmetricAlgorithm SSHNameToCipher(std::string_view name);
  static AnsiString HMACToSSHName(TScHMACAlgorithm algorithm);
  static TScHMACAlgorithm SSHNameToHMAC(std::string_view name);
  static AnsiString KeyExchangeToSSHName(TScKeyExchangeAlgorithm algorithm);
  static TScKeyExchangeAlgorithm SSHNameToKeyExchange(std::string_view name);
  // "ssh-dss", "ssh-rsa", "ecdsa-sha2-nistp256"; back, every "ecdsa-sha2-<curve>" name and
  // "ssh-ed25519" give aaEC.
  static AnsiString PublicKeyAlgorithmToSSHName(TScAsymmetricAlgorithm algorithm);
  static TScAsymmetricAlgorithm SSHNameToPublicKeyAlgorithm(std::string_view name);
};

}  // namespace kestro

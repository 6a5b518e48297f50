// Storage items and keys.
//
// TScStorageItem is a named item that a storage list may hold; this unit gives its fields
// and its life (ready flag, assignment, the item lock); the storage unit lists, loads and
// saves items. TScKey is the asymmetric key: RSA, DSA, EC on the named curves, X25519
// and Ed25519, made from its parts or generated, with signatures, verification and RSA
// encryption.
//
// Secrets: private parts are wiped when a key is cleared or freed. Private-key operations
// run in constant time on the secrets: RSA with CRT and blinding, scalar multiplications
// on ladders, ECDSA and DSA nonces derived as RFC 6979 says.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "crypto/CRRNG.h"
#include "platform/Classes.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

class TScStorageList;

// The RSASSA-PSS parameters of a key (RFC 8017).
class TScPSSParams : public TObject {
  KESTRO_CLASS(TScPSSParams, TObject)
 public:
  // The identifier of MGF1.
  static constexpr char MGF1Oid[] = "1.2.840.113549.1.1.8";

  TScPSSParams() { SetDefaults(); }
  // SHA-1, MGF1 with SHA-1, a salt of 20 bytes, trailer field 0 (absent: the byte 0xBC).
  void SetDefaults();
  // Copies the five fields; nil raises seInvalidInputArgs.
  void Assign(const TScPSSParams* source);

  TScHashAlgorithm HashAlgorithm;
  AnsiString MaskGenerationFunction;
  TScHashAlgorithm MGF1HashAlgorithm;
  int32_t SaltLength;
  int32_t TrailerField;
};

class TScStorageItem : public TObject {
  KESTRO_CLASS(TScStorageItem, TObject)
 public:
  // Given a list, the item belongs to it at once, with an empty name, and the list owns it.
  explicit TScStorageItem(TScStorageList* list = nullptr);
  // Leaves its list (nothing is deleted from the storage).
  ~TScStorageItem() override;
  TScStorageItem(const TScStorageItem&) = delete;
  TScStorageItem& operator=(const TScStorageItem&) = delete;

  // From another item of the same class (else seAssignError): Ready := False, the
  // contents, then SaveIfReady.
  virtual void Assign(const TScStorageItem* source);
  const AnsiString& Name() const { return name_; }
  // Renames the item; in a list, through the list and its storage (name checks first).
  virtual void SetName(std::string_view name);
  TScStorageList* StorageList() const { return storage_list_; }
  // Moves the item into a list (TScStorageList::Add) or, with nil, out of its list
  // (TScStorageList::Remove; the item is then its caller's).
  virtual void SetStorageList(TScStorageList* list);
  // A ready, named item of a list that is not loading is saved through its storage.
  virtual void SaveIfReady();
  virtual bool Equals(const TScStorageItem* other) const { return other == this; }

  bool Ready() const { return ready_; }
  // True on an item that is not ready loads it through its list's storage: without a
  // list, or still not ready, seStorageNoSet "Storage is no set". False clears the item.
  void SetReady(bool value);
  // Loads an item of a storage that is not ready yet, then seObjNotReady "<class> is not
  // ready" when it is still not ready (a free-standing item is not loaded).
  void CheckReady();
  // Held around a read of the item's contents that must see them whole: CheckReady first
  // (a load takes the list's lock before the item's), then the item lock, under which no
  // change is half done; an item that a failed change left empty raises seObjNotReady.
  // A caller that holds the item lock already has made the item ready.
  [[nodiscard]] std::unique_lock<TCriticalSection> LockReady() const;
  // True while a storage fills the item (its changes are not saved back then).
  bool Loading() const { return loading_; }

  // The lock of the item's contents: its own, or its lock owner's (SetLockOwner).
  TCriticalSection& ItemLock() const { return lock_owner_ != nullptr ? lock_owner_->ItemLock() : lock_; }
  // For an item that belongs to another one (a user's or a certificate's key): from here on it locks as its
  // owner does, with the owner's list lock and the owner's item lock, so that a change of
  // either that reaches the other (the owner assigning its key, the key's change saving
  // its owner) takes the same locks in the same order. Set once, before a second thread
  // uses the item; the owner outlives it.
  void SetLockOwner(const TScStorageItem* owner) { lock_owner_ = owner; }

  // Held around a change of the item: the lock of the list that the item (or its lock
  // owner) is in, then the item lock, in the order of ScVantorStorage.h.
  class TChangeLock {
   public:
    explicit TChangeLock(const TScStorageItem& item);
    TChangeLock(const TChangeLock&) = delete;
    TChangeLock& operator=(const TChangeLock&) = delete;

   private:
    std::unique_lock<TCriticalSection> list_;
    std::unique_lock<TCriticalSection> item_;
  };

  // The trimmed text between "-----BEGIN <label>-----" and the "-----END <label>-----"
  // after it, and the 1-based position just after the end marker. Without a begin marker:
  // empty and 0; a begin marker without an end marker raises seUnexpectedEndStorageContent.
  static void FindPEMBlock(std::string_view text, std::string_view label, AnsiString& block,
                           int64_t& endPosition);

 protected:
  // Writes the Base64 text in lines of lineLength characters, each ending in a line feed
  // (the last too). With continuation every line that more text follows holds one
  // character less and a backslash. An empty text writes nothing.
  void WriteBase64Lines(TStream* stream, std::string_view base64, int32_t lineLength, bool continuation);
  // With a label: "-----BEGIN <label>-----", the Base64 text of the bytes in lines of 64
  // characters and "-----END <label>-----", each line ended by a line feed. Without one:
  // the bytes as they are.
  void WriteEncoded(TStream* stream, std::string_view pemLabel, const TBytes& data);

  virtual void InternalAssign(const TScStorageItem* source) = 0;
  // Forgets the contents (Ready is set to False by the caller).
  virtual void Clear() = 0;
  // The item's contents are complete.
  void MarkReady() { ready_ = true; }

  bool loading_ = false;  // set while the item is read from a storage: no saving then
  TBytes line_buffer_;    // the buffer of the item's line writer

 private:
  friend class TScStorageList;
  friend class TScStorage;

  AnsiString name_;
  TScStorageList* storage_list_ = nullptr;
  std::atomic<bool> ready_{false};  // read without the lock by the field getters
  mutable TCriticalSection lock_;
  const TScStorageItem* lock_owner_ = nullptr;  // locks as this one when set
};

// The parts of an RSA key (big-endian integers); a public key has N and E only.
struct TScRSAParts {
  TBigInteger N, E, D, P, Q, DP, DQ, InverseQ;
};

// The parts of a DSA key; a public key has no X.
struct TScDSAParts {
  TBigInteger P, Q, G, Y, X;
};

class TScKey;

// What holds a key and must learn of its changes (a certificate, a user).
class TScKeyOwner {
 public:
  virtual ~TScKeyOwner() = default;
  // Called after every SaveIfReady of the key.
  virtual void KeyChanged(TScKey& key) = 0;
};

// The file formats of a key export.
enum TScKeyFormat : uint8_t { kfDefault, kfDER, kfPKCS8, kfPKCS8enc, kfIETF, kfPKCS1 };

class TScKey : public TScStorageItem {
  KESTRO_CLASS(TScKey, TScStorageItem)
 public:
  // Needs the process-wide generator ("Internal Error" without it).
  explicit TScKey(TScStorageList* list = nullptr);
  ~TScKey() override;

  TScAsymmetricAlgorithm Algorithm();
  // The modulus bits (RSA), the bits of P (DSA), the bits of the curve order (EC).
  int32_t GetBitCount();
  bool GetIsPrivate();
  // Both ready, the same algorithm and public parts, and the same private parts when
  // both hold one.
  bool Equals(const TScStorageItem* other) const override;
  // As every item's Assign; the source key is read whole under its own lock first, so
  // that a change of it on another thread is seen before or after, never half done.
  void Assign(const TScStorageItem* source) override;

  // --- Making a key (each first empties it) ---
  // Each setter is a change of the item: it runs whole under the key's change lock, so a
  // reader on another thread sees the key before or after it, and ends as every change
  // does: the key is saved to its list's storage and its owners (a certificate) check it,
  // which may refuse it. Inside an import (a TImportScope) that is left to the import,
  // which does it once at its end. The readers below hold the item lock (LockReady); a
  // pointer one hands out (the curve, the public point) is valid until the key changes.
  // Signatures, their checks and the encryption hold it only while they take the key's
  // state, and run on that state outside it: one key serves several threads at once.
  class TImportScope {
   public:
    explicit TImportScope(TScKey& key) : key_(key) { ++key.import_depth_; }
    ~TImportScope() { --key_.import_depth_; }
    TImportScope(const TImportScope&) = delete;
    TImportScope& operator=(const TImportScope&) = delete;

   private:
    TScKey& key_;
  };
  // True inside an import (under the key's lock).
  bool Importing() const { return import_depth_ > 0; }
  // N and E are required (else seBrokenKey); D makes it private; missing CRT parts are
  // derived from P and Q.
  void SetRSAParts(const TScRSAParts& parts);
  TScRSAParts GetRSAParts();
  // P, Q, G and Y are required; X makes it private.
  void SetDSAParts(const TScDSAParts& parts);
  TScDSAParts GetDSAParts();
  // A key of a named curve from its private scalar (zero for none) and public point (its
  // encoding; empty to compute it from the scalar). A point off the curve raises.
  void SetECParts(TScECName curve, const TBigInteger& privateScalar, const TBytes& publicPoint);
  // A Curve25519 key from the 32 key bits: public, or private (the X25519 scalar or the
  // Ed25519 seed).
  void SetCurve25519Public(const TBytes& keyBits, bool ed25519);
  void SetCurve25519Private(const TBytes& privateBytes, bool ed25519);
  // A new key pair of the curve (x25519 too).
  void GenerateEC(TScECName curve);

  // The curve of an EC key (x25519 for both Curve25519 forms) and its public point
  // (for Ed25519 the 32-byte key as a TScX25519Point).
  const TScCustomECCryptography* ECCryptography();
  const TScCustomECPoint* PublicPoint();
  bool IsEd25519();
  // The private scalar of a prime or binary curve key (zero for a public key).
  TBigInteger GetECPrivateScalar();
  // The 32 private bytes of a Curve25519 key (the Ed25519 seed, the X25519 scalar little
  // endian); empty for a public key. The caller wipes them.
  TBytes GetCurve25519Private();

  // --- Encodings: key files and the DER and SSH forms (built in the pki layer) ---
  // Each import empties the key first; a key that is not ready afterwards raises
  // seBrokenKey "Key is broken" and stays empty.

  // Reads the key from the stream's position to its end, detecting the format: PEM
  // (PKCS#1, PKCS#8, encrypted PKCS#8, traditional with "Proc-Type: 4,ENCRYPTED", OpenSSH),
  // RFC 4716 public keys, SSH2 private keys, PuTTY files, OpenSSH public key lines, the key
  // blob and DER. A stream at its end raises a message ending ": Stream.Position =
  // Stream.Size". Any failure empties the key and propagates.
  void ImportFrom(TStream* stream, const AnsiString& password = AnsiString());
  void ImportFrom(const AnsiString& fileName, const AnsiString& password = AnsiString());
  // Writes the key in a format; a key that is not ready raises seKeyNotReady, a private
  // export of a public key seKeyNotPrivate. The cipher encrypts private keys under a
  // non-empty password (CBC ciphers with an identifier, else seCipherNotSupported).
  // kfDefault: traditional PEM private keys, "PUBLIC KEY"; kfDER: the DER of either;
  // kfPKCS8: "PRIVATE KEY"; kfPKCS8enc: "ENCRYPTED PRIVATE KEY" (PBES2); kfIETF: the
  // RFC 4716 public key with the comment, or the SSH2 private key; kfPKCS1: "RSA PUBLIC
  // KEY", "DSA PUBLIC KEY" or an EC "PUBLIC KEY", and traditional private keys. Under a
  // password every private form is encrypted (kfDER and kfPKCS8 as encrypted PKCS#8).
  void ExportTo(TStream* stream, bool publicKeyOnly, const AnsiString& password,
                TScSymmetricAlgorithm cipher = saTripleDES_cbc, TScKeyFormat format = kfDefault,
                const AnsiString& comment = AnsiString());
  void ExportTo(const AnsiString& fileName, bool publicKeyOnly, const AnsiString& password,
                TScSymmetricAlgorithm cipher = saTripleDES_cbc, TScKeyFormat format = kfDefault,
                const AnsiString& comment = AnsiString());

  // PKCS#1 DER of the algorithm: RSAPublicKey or RSAPrivateKey; DSA as the SEQUENCE of
  // p, q, g, y (and version first and x last when private); EC as SubjectPublicKeyInfo or
  // ECPrivateKey.
  void ImportFromPKCS1(TScAsymmetricAlgorithm algorithm, const TBytes& der, bool isPublic);
  TBytes ExportToPKCS1(bool publicKeyOnly);
  // By format: 0 PKCS#1 DER of the algorithm, 1 PKCS#8 DER, 2 the OpenSSL DER forms
  // (SubjectPublicKeyInfo, or a traditional or PKCS#8 private key), 3 the key blob
  // (PUBLICKEYBLOB, PRIVATEKEYBLOB); another format raises seWrongDataFormat.
  void ImportKeyData(const TBytes& data, int32_t format, TScAsymmetricAlgorithm algorithm, bool isPublic);
  // SubjectPublicKeyInfo DER.
  void ImportFromPublicKeyInfo(const TBytes& der);
  TBytes ExportToPublicKeyInfo();
  // A DSA public key from Dss-Parms DER and the DER INTEGER of the public value.
  void ImportDSAPublic(const TBytes& parameters, const TBytes& keyBits);
  // An EC public key from ECParameters DER (a named curve, or explicit parameters of a
  // known curve) and the point.
  void ImportECPublic(const TBytes& parameters, const TBytes& pointBits);
  // A Curve25519 public key from its 32 bytes: Ed25519 or X25519.
  void ImportCurve25519Public(const TBytes& keyBits, bool ed25519);
  // PrivateKeyInfo DER (RSA, DSA, EC, Ed25519, X25519).
  void ImportFromPKCS8(const TBytes& der);
  TBytes ExportToPKCS8();
  // EncryptedPrivateKeyInfo DER: the scheme by its identifier (PBES1, PBES2, PKCS#12).
  void ImportFromEncryptedPKCS8(const TBytes& der, const AnsiString& password);
  TBytes ExportToEncryptedPKCS8(const AnsiString& password, TScSymmetricAlgorithm cipher);
  // The private form when the key holds one (traditional, PKCS#8 for Curve25519), else
  // SubjectPublicKeyInfo.
  TBytes ExportToDER();
  // The RFC 4253 public key blob: "ssh-rsa", "ssh-dss", "ecdsa-sha2-<curve>", "ssh-ed25519".
  void ImportFromSSHPublicBlob(const TBytes& blob);
  TBytes ExportToSSHPublicBlob();
  // The SSH2 private key blob (magic 3F6FF9EB, cipher "none"; RSA and DSA).
  void ImportFromSSH2PrivateBlob(const TBytes& blob);
  TBytes ExportToSSH2PrivateBlob();

  // --- Signatures ---
  // The data is hashed with the hash algorithm (haNone: signed as given); Ed25519 signs
  // the data itself. RSA pads with pmPKCS1 or pmPSS (the key's PSS parameters); DSA and
  // ECDSA give DER SEQUENCE { r, s }. A key without its private part raises seCannotSignData.
  TBytes Sign(const TBytes& data, TScHashAlgorithm hash, TScPaddingMode padding);
  TBytes SignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding);
  bool VerifySign(const TBytes& data, const TBytes& signature, TScHashAlgorithm hash, TScPaddingMode padding);
  bool VerifyHashSign(const TBytes& hash, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                      TScPaddingMode padding);

  // --- RSA encryption (pmPKCS2: PKCS #1 v1.5) ---
  // DSA keys raise seDSACannotEncrypt, EC keys seECCannotEncrypt.
  TBytes Encrypt(const TBytes& data, TScPaddingMode padding);
  // Without the private part seCannotDecryptData; input not of the key's length
  // seInvalidInputArgs; bad padding seIPCorruptData.
  TBytes Decrypt(const TBytes& data, TScPaddingMode padding);
  // PKCS #1 v1.5 decryption of a message of the substitute's length that does not show,
  // by its result or its time, whether the block was sound: the message when the padding
  // holds and the length fits, else a copy of the substitute (RFC 5246 section 7.4.7.1).
  // Without the private part seCannotDecryptData; an input not of the key's length (which
  // is public) gives the substitute.
  TBytes DecryptPKCS2Fixed(const TBytes& data, const TBytes& substitute);

  TScPSSParams& PSSParams() { return pss_; }

  // --- Owners (told after every SaveIfReady, under the key's change lock; not owned) ---
  void AddOwner(TScKeyOwner* owner);
  void RemoveOwner(TScKeyOwner* owner);
  void SaveIfReady() override;

 protected:
  void InternalAssign(const TScStorageItem* source) override;
  void Clear() override;

 private:
  struct TRSA;
  struct TDSA;
  struct TEC;

  void CheckPrivate();
  TBigInteger RSAPrivate(const TBigInteger& m);
  TBigInteger RSAPublic(const TBigInteger& m);
  TBytes RSASignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding);
  bool RSAVerifyHash(const TBytes& hash, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                     TScPaddingMode padding);
  TBytes DSASignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm);
  bool DSAVerifyHash(const TBytes& hash, const TBytes& signature);
  TBytes ECSignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm);
  bool ECVerifyHash(const TBytes& hash, const TBytes& signature);

  IScRandom& random_;
  TScAsymmetricAlgorithm algorithm_ = aaRSA;
  // A view shares the state of a key at one moment (View). A setter replaces the state and
  // never changes it in place, so that a view's operation goes on with the state it took.
  // Fills view with this key's present state under the item lock.
  void View(TScKey& view);
  // Runs operation on a view of this key (see View) and answers what it answers.
  template <class F>
  auto OnView(F&& operation) {
    TScKey view;
    View(view);
    return operation(view);
  }

  std::shared_ptr<TRSA> rsa_;
  std::shared_ptr<TDSA> dsa_;
  std::shared_ptr<TEC> ec_;
  bool view_ = false;  // a view of another key, used by one thread only
  TScPSSParams pss_;
  std::vector<TScKeyOwner*> owners_;
  int import_depth_ = 0;  // the imports running on the key (under the item lock)
  std::mutex owners_lock_;  // not the item lock: owners call in while holding their own locks
};

}  // namespace kestro

// The field encryptor and the stored format of an encrypted value.
//
// TCREncryptor encrypts field values before they are written to the database and
// decrypts them after they are fetched. It keys a cipher in CBC mode from a password
// (or an explicit key), gives every value a random IV and random padding, marks it with
// a fixed 16-byte tag and may add a digest of the plain bytes that detects a wrong key
// or damaged data.
//
// Stored value (DataHeader ehTagAndHash or ehTag), for n plain bytes, cipher block size
// B and digest size h (the selected digest's size under ehTagAndHash, 0 under ehTag);
// E = B x ((n + h + 8) div B + 1), the least multiple of B above n + h + 8:
//
//   offset       size             content                                  enciphered
//   0            16               CREncryptionTag                          no
//   16           8                random: the first 8 bytes of the IV      no
//   24           4                CREncryptionCheckWord, little-endian     yes
//   28           4                n, little-endian                         yes
//   32           n                the plain bytes                          yes
//   32 + n       E - n - h - 8    random padding (1 to B bytes)            yes
//   24 + E - h   h                digest of the plain bytes                no
//
// Total E + 24 bytes. The enciphered region (bytes 24 to 24 + E - h) is whole blocks
// only when h is a multiple of B; its partial last block follows the cipher frame's
// CBC tail rule. The IV is bytes 16-23 followed by zero bytes up to the block size.
// The check word is written and never examined. Under ehNone the stored value is the
// plain bytes enciphered in CBC mode from an all-zero IV, as long as the plain bytes.
//
// Compatibility: this format, with its key derivation (four unsalted digests of the
// password, no iterations), the zero IV of ehNone and the missing integrity check of
// ehTag, is kept as it is because values written by other programs that share the
// database must be read and written byte for byte. It is not a modern authenticated
// encryption scheme: ehTag detects nothing, and a password-derived key is only as
// strong as the password.
//
// Key material: SHA-1(u) || MD5(u) || SHA-256(u) || SHA-512(u), 132 bytes, u being the
// password's UTF-16 little-endian bytes. The key is its first min(L, 32) bytes, L being
// 16 / 24 / 32 for the AES values and the cipher's default key size for the others
// (triple DES 24, Blowfish 56, CAST-128 16, RC4 256).
//
// The password never appears in a message; it is written out by WriteProperties only
// when the caller asks for it.
//
// An encryptor holds one cipher with chaining state and one scratch block: it is used
// by one thread at a time. The unit's random generator locks itself.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "crypto/CRHash.h"
#include "crypto/CRRNG.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

enum TCREncryptionAlgorithm : uint8_t { eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4 };
enum TCRHashAlgorithm : uint8_t { haSHA1, haMD5, haSHA2_256, haSHA2_512 };
// ehTagAndHash: tag, IV, header and digest; ehTag: tag, IV and header; ehNone: bare cipher text.
enum TCREncDataHeader : uint8_t { ehTagAndHash, ehTag, ehNone };
enum TCRInvalidHashAction : uint8_t { ihFail, ihSkipData, ihIgnoreError };
enum TCRDecryptedDataType : uint8_t { ddtDecrypted, ddtNonEncrypted, ddtError };

// "Encrypted data is corrupt": the decrypted length does not fit (a wrong key, usually).
class EInvalidEncData : public Exception {
  KESTRO_CLASS(EInvalidEncData, Exception)
 public:
  EInvalidEncData();
  using Exception::Exception;
};

// "Encrypted data is corrupt - Invalid hash": the digest differs under ihFail.
class EInvalidHash : public Exception {
  KESTRO_CLASS(EInvalidHash, Exception)
 public:
  EInvalidHash();
  using Exception::Exception;
};

// The fixed constants of the stored format.
inline constexpr uint8_t CREncryptionTag[16] = {0xC5, 0x7E, 0x39, 0xA2, 0x4D, 0xF1, 0x86, 0x0B,
                                                0x72, 0xE8, 0x1D, 0x54, 0xB9, 0x63, 0x2F, 0xCA};
inline constexpr uint32_t CREncryptionCheckWord = 0x5E7A4B91;
// Bytes before the enciphered region (tag and IV bytes), and up to the plain bytes.
inline constexpr int32_t CREncryptionPrefixSize = 24;
inline constexpr int32_t CREncryptionHeaderSize = 32;

// The value kinds (field data type codes) EncryptValue and DecryptValue take.
inline constexpr Word ecString = 1;       // 8-bit text, stored as hexadecimal text
inline constexpr Word ecWideString = 3;   // UTF-16 text, stored as hexadecimal UTF-16 text
inline constexpr Word ecBytes = 27;       // bytes
inline constexpr Word ecBlob = 31;        // a TBlob (decryption only)
inline constexpr Word ecMemo = 32;        // 8-bit text blob content
inline constexpr Word ecWideMemo = 33;    // UTF-16 text blob content

// One piece of a value held as a chain of pieces (a blob's content): its bytes and how
// many of them hold content. DecryptPieces rewrites the bytes and Used in place; Handle
// is the owner's and is not touched.
struct TCRValuePiece {
  uint8_t* Data = nullptr;
  int64_t Used = 0;
  void* Handle = nullptr;
};
using TCRValuePieces = std::vector<TCRValuePiece>;

class TCREncryptor;

// Decryption of a blob (kind 31) in place. The record store's blob unit installs it
// (CREncryptionBlob in the data-access library); without it kind 31 fails the assertion.
using TCRBlobDecryptProc = void (*)(TCREncryptor& encryptor, void* blob, int32_t& size,
                                    TCRDecryptedDataType& result);
void SetCRBlobDecryptProc(TCRBlobDecryptProc proc);
TCRBlobDecryptProc GetCRBlobDecryptProc();

// The property texts an encryptor writes and reads: (name, text) pairs.
using TCRPropertyList = std::vector<std::pair<AnsiString, AnsiString>>;

class TCREncryptor : public TPersistent {
  KESTRO_CLASS(TCREncryptor, TPersistent)
 public:
  // Defaults: ehTagAndHash, eaBlowfish, haSHA1, ihFail, no password; no cipher until
  // the first use.
  explicit TCREncryptor(TObject* owner = nullptr);
  ~TCREncryptor() override;
  TCREncryptor(const TCREncryptor&) = delete;
  TCREncryptor& operator=(const TCREncryptor&) = delete;

  TObject* Owner() const { return owner_; }
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& value) { name_ = value; }

  // ---- properties ----
  TCREncDataHeader DataHeader() const { return data_header_; }
  void SetDataHeader(TCREncDataHeader value) { data_header_ = value; }
  TCREncryptionAlgorithm EncryptionAlgorithm() const { return algorithm_; }
  // A different value drops the current cipher (rebuilt at the next use).
  void SetEncryptionAlgorithm(TCREncryptionAlgorithm value);
  TCRHashAlgorithm HashAlgorithm() const { return hash_algorithm_; }
  void SetHashAlgorithm(TCRHashAlgorithm value) { hash_algorithm_ = value; }
  TCRInvalidHashAction InvalidHashAction() const { return invalid_hash_action_; }
  void SetInvalidHashAction(TCRInvalidHashAction value) { invalid_hash_action_ = value; }
  const AnsiString& Password() const { return password_; }

  // ---- keys ----
  // The current password does nothing. Otherwise: the explicit key is dropped, the key
  // material derived (for a non-empty text), the cipher dropped and set up again; so an
  // empty text raises "Key is invalid. Set Key or Password first".
  void SetPassword(const AnsiString& value);
  // An explicit key of count bytes (the password is dropped); a length the cipher
  // refuses raises the cipher frame's key-size message, count 0 "Key is invalid...".
  void SetKey(const void* buffer, int32_t offset, int32_t count);
  void SetKey(const void* buffer, int32_t count) { SetKey(buffer, 0, count); }

  // ---- values ----
  // Encrypts count bytes at source into the stored format; count becomes the stored
  // length (unchanged under ehNone; an empty value gives an empty result there).
  void EncryptData(TBytes& result, const void* source, int32_t& count);
  // EncryptData of size bytes, then by kind: 1 an 8-bit string of upper-case
  // hexadecimal (size 2 x stored), 3 the same as a UTF-16 string (size 2 x stored, in
  // characters), 27 a byte array (0x2011) of the stored bytes, 32 a byte array of the
  // hexadecimal text (2 x stored), 33 a byte array of the hexadecimal text as UTF-16
  // (4 x stored bytes). Other kinds raise "Data type can't be encrypted: <code>".
  void EncryptValue(Variant& value, const void* source, Word dataType, int32_t& size);
  // Recognises and decrypts a stored value in place. Kinds: 1 8-bit text (its length
  // up to a zero byte within size), 3 UTF-16 text (the same in characters), 32 8-bit
  // text of size characters, 33 UTF-16 text of size characters, 27 size bytes, 31 a
  // TBlob* (size: the blob's). Afterwards buffer bytes 0 .. size - 1 hold the plain
  // value (the blob: its content). result ddtNonEncrypted: not a stored value, left
  // untouched (size: its length in characters or bytes); ddtError: a digest mismatch
  // under ihSkipData (size 0). Under ehNone every value is taken as encrypted.
  void DecryptValue(void* buffer, Word dataType, int32_t& size, TCRDecryptedDataType& result);
  // Kind 31 over a chain of pieces: recognition as for a blob, then decryption piece by
  // piece in place; each piece keeps the plain bytes that fell into it, moved to its
  // start, and Used is cut to them (pieces of header, padding or digest only end up
  // empty). size: the plain length afterwards (the content's when not encrypted).
  void DecryptPieces(TCRValuePieces& pieces, int32_t& size, TCRDecryptedDataType& result);

  // ---- properties as texts ----
  // The stored properties that differ from their defaults, by their enumeration names
  // ("DataHeader" "ehTag", ...); "EncryptedPassword" only when withPassword is set and a
  // password is set: the UTF-16 LE bytes of the password, complemented
  // (EncodePasswordBytes), as upper-case hexadecimal. That text is not protection: it
  // reads back to the password.
  TCRPropertyList WriteProperties(bool withPassword = false) const;
  // Reads the pairs WriteProperties writes; "Password" (plain text) is accepted too.
  // An unknown name raises "Property <name> does not exist", an unknown value "Invalid
  // property value".
  void ReadProperties(const TCRPropertyList& properties);

  // Every byte complemented.
  virtual TBytes EncodePasswordBytes(const TBytes& bytes);
  virtual TBytes DecodePasswordBytes(const TBytes& bytes);

  // The cipher (nullptr before the first use) and the selected digest's size.
  TSymmetricAlgorithm* Cipher() const { return cipher_.get(); }
  int32_t HashSize() const;

 private:
  void CheckCipher();
  void DropCipher();
  void WipeKeys();
  int32_t HeaderHashSize() const;
  void DecryptRegion(TCRValuePieces& pieces, int64_t storedSize, bool trimZeros, int32_t& size,
                     TCRDecryptedDataType& result);
  void DecryptWhole(TCRValuePieces& pieces, int64_t count);
  void CheckDigest(const uint8_t* stored, int32_t n, int32_t& size, TCRDecryptedDataType& result);

  TObject* owner_;
  AnsiString name_;
  TCREncDataHeader data_header_ = ehTagAndHash;
  TCREncryptionAlgorithm algorithm_ = eaBlowfish;
  TCRHashAlgorithm hash_algorithm_ = haSHA1;
  TCRInvalidHashAction invalid_hash_action_ = ihFail;
  AnsiString password_;
  std::unique_ptr<TSymmetricAlgorithm> cipher_;
  THash_SHA1 sha1_;
  THash_MD5 md5_;
  THash_SHA2_256 sha256_;
  THash_SHA2_512 sha512_;
  THashAlgorithm* hash_ = &sha1_;
  TBytes key_material_;
  TBytes key_;
  uint8_t* scratch_ = nullptr;  // 64 bytes
};

// Method references to an encryptor's value procedures.
using TCREncryptDataProc = TMethod<void(TBytes& result, const void* source, int32_t& count)>;
using TCREncryptValueProc = TMethod<void(Variant& value, const void* source, Word dataType, int32_t& size)>;
using TCRDecryptValueProc =
    TMethod<void(void* buffer, Word dataType, int32_t& size, TCRDecryptedDataType& result)>;

class TCREncryptorUtils {
 public:
  TCREncryptorUtils() = delete;
  static TCREncryptDataProc GetEncryptDataProc(TCREncryptor* encryptor);
  static TCREncryptValueProc GetEncryptValueProc(TCREncryptor* encryptor);
  static TCRDecryptValueProc GetDecryptValueProc(TCREncryptor* encryptor);
};

// The unit's generator of IV and padding bytes (nullptr before load and after unload).
IScRandom* CREncryptionRandom();

}  // namespace kestro

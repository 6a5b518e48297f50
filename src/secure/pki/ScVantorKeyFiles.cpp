// TScKey files: ImportFrom with format detection, ExportTo in each TScKeyFormat, and the
// traditional PEM private keys with "Proc-Type: 4,ENCRYPTED".
#include <algorithm>
#include <cctype>

#include "core/CRBase64.h"
#include "core/CRFunctions.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "platform/Streams.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScVantorKeyDerivation.h"
#include "secure/pki/ScVantorKeyFormats.h"

namespace kestro {

using namespace keyformats;

namespace {

TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

// The cipher names of DEK-Info with their algorithms.
struct TPemCipher {
  std::string_view name;
  TScSymmetricAlgorithm algorithm;
};
constexpr TPemCipher kPemCiphers[] = {
    {"DES-EDE3-CBC", saTripleDES_cbc},
    {"AES-128-CBC", saAES128_cbc},
    {"AES-192-CBC", saAES192_cbc},
    {"AES-256-CBC", saAES256_cbc},
};

// The key and IV of a traditional PEM cipher: the OpenSSL PBKDF1 chaining over MD5 with
// the first eight IV bytes as salt, one iteration.
TBytes PemKey(const AnsiString& password, const TBytes& iv, int32_t keyLength) {
  return TScKeyDerivationProcessor::DeriveKeyPBKDF1(TScHashAlgorithm::haMD5, password, iv, keyLength, 1, false);
}

// The body of a PEM block: the Base64 after the header lines (those before the first
// empty line, when the block starts with "Proc-Type:"); the DEK-Info value.
void SplitPemBlock(std::string_view block, AnsiString& dekInfo, TBytes& der) {
  dekInfo.clear();
  std::string_view body = block;
  if (block.starts_with("Proc-Type:")) {
    // The header lines end at the first empty line; the Base64 follows.
    const size_t blank = block.find("\n\n") != std::string_view::npos ? block.find("\n\n") : block.find("\n\r\n");
    if (blank == std::string_view::npos) RaiseScError(seBrokenKey);
    bool encrypted = false;
    for (std::string_view line : TextLines(block.substr(0, blank))) {
      if (line.starts_with("Proc-Type:")) encrypted = line.find("ENCRYPTED") != std::string_view::npos;
      if (line.starts_with("DEK-Info:")) {
        line.remove_prefix(9);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        dekInfo = AnsiString(line);
      }
    }
    if (!encrypted) dekInfo.clear();
    body = block.substr(blank + 1);
  }
  der = TBase64::Decode(Bytes(body));
}

// Decrypts the DER of a traditional PEM block under its DEK-Info ("AES-128-CBC,<hex IV>").
TBytes DecryptPem(const AnsiString& dekInfo, const TBytes& der, const AnsiString& password) {
  const size_t comma = dekInfo.find(',');
  if (comma == AnsiString::npos) RaiseScError(seBrokenKey);
  const std::string_view name(dekInfo.data(), comma);
  const std::string_view hex(dekInfo.data() + comma + 1, dekInfo.size() - comma - 1);
  const TPemCipher* cipher = nullptr;
  for (const TPemCipher& c : kPemCiphers)
    if (c.name == name) cipher = &c;
  if (cipher == nullptr) RaiseScError(seCipherNotSupported);
  const int32_t block = CipherFactory::GetBlockSize(cipher->algorithm);
  if (hex.size() != static_cast<size_t>(2 * block) ||
      !std::all_of(hex.begin(), hex.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }))
    RaiseScError(seBrokenKey);
  AnsiString lower(hex);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
  const TBytes iv = HexStrToBytes(lower);
  TBytes key = PemKey(password, iv, CipherFactory::GetKeySize(cipher->algorithm));
  TWipeBytes wipeKey{key};
  if (der.empty() || der.size() % static_cast<size_t>(block) != 0) RaiseScError(seBrokenKey);
  TBytes plain(der.size());
  CipherFactory::CreateCipher(cipher->algorithm, key, iv)->Decrypt(der, 0, Length32(der), plain, 0);
  // A wrong password shows as broken padding (or, rarely, as DER that does not parse).
  if (!RemoveBlockPadding(plain, block)) {
    SecureZero(plain.data(), plain.size());
    RaiseScError(seBrokenKey);
  }
  return plain;
}

AnsiString EncryptedPemHeaders(TScSymmetricAlgorithm algorithm, const AnsiString& password, TBytes& der) {
  const TPemCipher* cipher = nullptr;
  for (const TPemCipher& c : kPemCiphers)
    if (c.algorithm == algorithm) cipher = &c;
  if (cipher == nullptr) RaiseScError(seCipherNotSupported);
  const int32_t block = CipherFactory::GetBlockSize(algorithm);
  const TBytes iv = ScRandomBytes(block);
  TBytes key = PemKey(password, iv, CipherFactory::GetKeySize(algorithm));
  TWipeBytes wipeKey{key};
  AddBlockPadding(der, block);
  CipherFactory::CreateCipher(algorithm, key, iv)->Encrypt(der, 0, Length32(der), der, 0);
  AnsiString hex = BytesToHexStr(iv);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
  return "Proc-Type: 4,ENCRYPTED\nDEK-Info: " + AnsiString(cipher->name) + "," + hex + "\n\n";
}

constexpr std::string_view kKeyLabels[] = {
    "PRIVATE KEY",     "ENCRYPTED PRIVATE KEY", "PUBLIC KEY",     "RSA PUBLIC KEY",     "DSA PUBLIC KEY",
    "RSA PRIVATE KEY", "DSA PRIVATE KEY",       "EC PRIVATE KEY", "OPENSSH PRIVATE KEY"};

// The label of the first PEM block that holds a key (blocks such as "EC PARAMETERS" before
// it are passed over); false without one.
bool FirstKeyPemLabel(std::string_view text, AnsiString& label) {
  for (size_t begin = text.find("-----BEGIN "); begin != std::string_view::npos;
       begin = text.find("-----BEGIN ", begin + 1)) {
    const size_t from = begin + 11;
    const size_t end = text.find("-----", from);
    if (end == std::string_view::npos) return false;
    const std::string_view found = text.substr(from, end - from);
    if (std::find(std::begin(kKeyLabels), std::end(kKeyLabels), found) != std::end(kKeyLabels)) {
      label = AnsiString(found);
      return true;
    }
  }
  return false;
}

// The storage item text reader takes what no key format claims. It returns at once while
// the key is being loaded from a storage text already, so an untagged text ends here.
bool ImportStorageItemText(TScKey& key, const TBytes& data) {
  if (data.size() <= 4) return false;  // too short for a tag and a text
  TMemoryStream stream;
  ScopeExit wipe([&] {
    if (stream.Capacity() > 0) SecureZero(stream.Memory(), static_cast<size_t>(stream.Capacity()));
  });
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.SetPosition(0);
  TScStorage::LoadItemFromStream(&stream, &key, saTripleDES_cbc, AnsiString());
  return key.Ready();
}

// Imports a PEM block of the label; false for a label that is not a key's. The end
// position is 1-based, just after the end marker.
bool ImportPem(TScKey& key, std::string_view text, const AnsiString& label, const AnsiString& password,
               int64_t& endPosition) {
  AnsiString block, dekInfo;
  TScStorageItem::FindPEMBlock(text, label, block, endPosition);
  TBytes der;
  TWipeBytes wipeDer{der};
  SplitPemBlock(block, dekInfo, der);
  if (label == "PRIVATE KEY") key.ImportFromPKCS8(der);
  else if (label == "ENCRYPTED PRIVATE KEY") key.ImportFromEncryptedPKCS8(der, password);
  else if (label == "PUBLIC KEY") key.ImportFromPublicKeyInfo(der);
  else if (label == "RSA PUBLIC KEY") key.ImportFromPKCS1(aaRSA, der, true);
  else if (label == "DSA PUBLIC KEY") key.ImportFromPKCS1(aaDSA, der, true);
  else if (label == "OPENSSH PRIVATE KEY") ImportOpenSSHPrivate(key, der, password);
  else if (label == "RSA PRIVATE KEY" || label == "DSA PRIVATE KEY" || label == "EC PRIVATE KEY") {
    if (!dekInfo.empty()) {
      TBytes plain = DecryptPem(dekInfo, der, password);
      TWipeBytes wipePlain{plain};
      if (!ImportTraditional(key, label, plain)) RaiseScError(seBrokenKey);
    } else if (!ImportTraditional(key, label, der)) {
      RaiseScError(seBrokenKey);
    }
  } else {
    return false;
  }
  return true;
}

// The text form of the key in a PEM or SSH format.
TKeyText ExportText(TScKey& key, bool publicOnly, const AnsiString& password, TScSymmetricAlgorithm cipher,
                    TScKeyFormat format, const AnsiString& comment) {
  if (publicOnly) {
    switch (format) {
      case kfIETF: return SSH2PublicText(key, comment);
      case kfPKCS1:
        if (key.Algorithm() == aaRSA) return PemKeyText("RSA PUBLIC KEY", key.ExportToPKCS1(true));
        if (key.Algorithm() == aaDSA) return PemKeyText("DSA PUBLIC KEY", key.ExportToPKCS1(true));
        return PemKeyText("PUBLIC KEY", key.ExportToPublicKeyInfo());
      default: return PemKeyText("PUBLIC KEY", key.ExportToPublicKeyInfo());
    }
  }
  switch (format) {
    case kfPKCS8:
      // A private key is never written in clear when a password is given.
      if (!password.empty()) return PemKeyText("ENCRYPTED PRIVATE KEY", key.ExportToEncryptedPKCS8(password, cipher));
      return PemKeyText("PRIVATE KEY", key.ExportToPKCS8());
    case kfPKCS8enc: return PemKeyText("ENCRYPTED PRIVATE KEY", key.ExportToEncryptedPKCS8(password, cipher));
    case kfIETF: return SSH2PrivateText(key, password, comment);
    default: {
      AnsiString label;
      TBytes der = ExportTraditionalPrivate(key, label);
      // Curve25519 keys have no traditional form: PKCS#8, encrypted under a password.
      if (label.empty()) {
        if (!password.empty()) {
          SecureZero(der.data(), der.size());
          return PemKeyText("ENCRYPTED PRIVATE KEY", key.ExportToEncryptedPKCS8(password, cipher));
        }
        return PemKeyText("PRIVATE KEY", std::move(der));
      }
      AnsiString headers = password.empty() ? AnsiString() : EncryptedPemHeaders(cipher, password, der);
      return PemKeyText(label, std::move(der), std::move(headers));
    }
  }
}

}  // namespace

void TScKey::ImportFrom(TStream* stream, const AnsiString& password) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  TChangeLock guard(*this);
  SetReady(false);
  const int64_t start = stream->GetPosition();
  const int64_t size = stream->GetSize();
  if (start >= size) throw EScError(seBrokenKey, "Key is broken: Stream.Position = Stream.Size");
  // Key files are small: a stream of more than 64 MiB holds none.
  if (size - start > (int64_t{64} << 20)) RaiseScError(seBrokenKey);
  TBytes data(static_cast<size_t>(size - start));
  TWipeBytes wipeData{data};
  stream->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::string_view trimmed = text;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= ' ') trimmed.remove_prefix(1);
  try {
    // One import: the inner ones leave the saving and the owners' check to its end.
    const TImportScope importing(*this);
    GuardedImport(*this, [&] {
      AnsiString label;
      int64_t endPosition = 0;
      if (FirstKeyPemLabel(text, label) && ImportPem(*this, text, label, password, endPosition)) {
        stream->SetPosition(start + endPosition - 1);
        return;
      }
      if (ImportSSH2Armoured(*this, text, password)) return;
      if (ImportPuTTY(*this, trimmed, password)) return;
      if (ImportPublicKeyLine(*this, trimmed)) return;
      if (LooksLikeKeyBlob(data)) {
        if (!ImportKeyBlob(*this, data)) RaiseScError(seBrokenKey);
        return;
      }
      if (!data.empty() && data[0] == 0x30) {
        if (ImportAnyDER(*this, data)) return;
        ImportFromEncryptedPKCS8(data, password);
        return;
      }
      if (!ImportStorageItemText(*this, data)) RaiseScError(seBrokenKey);
    });
  } catch (...) {
    SetReady(false);
    throw;
  }
  SaveIfReady();
}

void TScKey::ImportFrom(const AnsiString& fileName, const AnsiString& password) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ImportFrom(&stream, password);
}

void TScKey::ExportTo(TStream* stream, bool publicKeyOnly, const AnsiString& password, TScSymmetricAlgorithm cipher,
                      TScKeyFormat format, const AnsiString& comment) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  TLock guard(ItemLock());
  if (!Ready()) RaiseScError(seKeyNotReady);
  if (!publicKeyOnly && !GetIsPrivate()) RaiseScError(seKeyNotPrivate);
  if (format == kfDER) {
    // Under a password the private key is EncryptedPrivateKeyInfo.
    TBytes der = publicKeyOnly       ? ExportToPublicKeyInfo()
                 : password.empty() ? ExportToDER()
                                    : ExportToEncryptedPKCS8(password, cipher);
    TWipeBytes wipe{der};
    stream->WriteBuffer(der.data(), static_cast<int64_t>(der.size()));
    return;
  }
  const TKeyText text = ExportText(*this, publicKeyOnly, password, cipher, format, comment);
  auto writeLine = [&](const AnsiString& line) {
    stream->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    stream->WriteBuffer("\n", 1);
  };
  writeLine(text.begin);
  stream->WriteBuffer(text.headers.data(), static_cast<int64_t>(text.headers.size()));
  // RFC 4716 headers: lines of at most 72 bytes, continued by a backslash.
  if (!text.comment.empty()) WriteBase64Lines(stream, "Comment: \"" + text.comment + "\"", 72, true);
  TBytes base64 = TBase64::Encode(text.body);
  WriteBase64Lines(stream, std::string_view(reinterpret_cast<const char*>(base64.data()), base64.size()),
                   text.lineLength, false);
  SecureZero(base64.data(), base64.size());
  // The line writer's buffer held the key's text.
  line_buffer_.resize(line_buffer_.capacity());
  SecureZero(line_buffer_.data(), line_buffer_.size());
  line_buffer_.clear();
  writeLine(text.end);
}

void TScKey::ExportTo(const AnsiString& fileName, bool publicKeyOnly, const AnsiString& password,
                      TScSymmetricAlgorithm cipher, TScKeyFormat format, const AnsiString& comment) {
  TFileStream stream(fileName, fmCreate);
  ExportTo(&stream, publicKeyOnly, password, cipher, format, comment);
}

}  // namespace kestro

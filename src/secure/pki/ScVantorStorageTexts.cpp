// The storage item texts: what a storage keeps for one item and reads back.
//
// Keys and users may be kept as tagged texts: "SVP1", "SVE1", "SVP2" or "SVE2" followed by
// the Base64 of the payload and its SHA-1 digest. The third letter tells a plain (P) from
// an encrypted (E) payload, the fourth the version: version 1 digests the payload as
// stored, version 2 the plain payload. The payload of a key is a version byte (1), a
// private flag and an SSH2 private blob or SSH public blob; the payload of a user is its
// record. Keys are written in their PEM forms, users as "SVP2"/"SVE2".
#include <algorithm>
#include <cstring>

#include "core/CRBase64.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScReaderWriter.h"
#include "secure/pki/ScVantorDerItem.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/pki/ScVantorUsers.h"

namespace kestro {

namespace {

constexpr size_t kTagSize = 4;
constexpr size_t kDigestSize = 20;  // SHA-1
constexpr int32_t kLineLength = 64;

TBytes Sha1(const uint8_t* data, size_t count) {
  auto hash = CipherFactory::CreateHash(TScHashAlgorithm::haSHA1);
  TBytes bytes(data, data + count);
  ScopeExit wipe([&] { SecureZero(bytes.data(), bytes.size()); });
  return hash->ComputeHash(bytes);
}

bool DigestMatches(const TBytes& sealed, size_t n) {
  const TBytes digest = Sha1(sealed.data(), n);
  return std::equal(digest.begin(), digest.end(), sealed.begin() + static_cast<std::ptrdiff_t>(n));
}

void TransformPayload(TBytes& payload, size_t count, TScSymmetricAlgorithm algorithm, const AnsiString& password,
                      bool encrypt) {
  if (count == 0) return;
  if (count > static_cast<size_t>(INT32_MAX)) RaiseScError(seInvalidInputArgs);
  auto cipher = TScStorage::CreatePasswordCipher(algorithm, password);
  ICryptoTransform* transform = encrypt ? cipher->CreateEncryptor() : cipher->CreateDecryptor();
  transform->TransformBlock(payload, 0, static_cast<int32_t>(count));
}

// A key payload: version 1, the private flag, the blob.
void ReadKeyPayload(TScKey& key, const TBytes& payload) {
  key.SetReady(false);
  TSSH2DataReader reader(payload);
  if (reader.ReadByte() != 1) RaiseScError(seWrongDataFormat);
  const bool isPrivate = reader.ReadBoolean();
  TBytes blob = reader.ReadToEnd();
  ScopeExit wipe([&] { SecureZero(blob.data(), blob.size()); });
  try {
    if (isPrivate) key.ImportFromSSH2PrivateBlob(blob);
    else key.ImportFromSSHPublicBlob(blob);
  } catch (const EScError& e) {
    if (e.ErrorCode() != seBrokenKey && e.ErrorCode() != seWrongDataFormat) throw;
    RaiseScError(seBrokenKey);
  }
  if (!key.Ready()) RaiseScError(seBrokenKey);
}

// Certificates and CRLs read and write themselves (PEM or DER in, PEM out); false for
// other items.
bool LoadCertificateItem(TStream* stream, TScStorageItem* item) {
  auto* der = dynamic_cast<TScDerItem*>(item);
  if (der != nullptr) der->ImportFrom(stream);
  return der != nullptr;
}

bool SaveCertificateItem(TStream* stream, TScStorageItem* item) {
  auto* der = dynamic_cast<TScDerItem*>(item);
  if (der != nullptr) der->ExportTo(stream, cfPEM);
  return der != nullptr;
}

}  // namespace

void TScStorage::LoadItemFromStream(TStream* stream, TScStorageItem* item, TScSymmetricAlgorithm algorithm,
                                    const AnsiString& password) {
  if (stream == nullptr || item == nullptr) RaiseScError(seInvalidInputArgs);
  const bool keyOrUser = item->InheritsFrom(TScKey::StaticClass()) || item->InheritsFrom(TScUser::StaticClass());
  try {
    LoadItemText(stream, item, algorithm, password);
  } catch (...) {
    // A key or user that failed to load is left not ready.
    if (keyOrUser) item->SetReady(false);
    throw;
  }
}

void TScStorage::LoadItemText(TStream* stream, TScStorageItem* item, TScSymmetricAlgorithm algorithm,
                              const AnsiString& password) {
  if (stream->GetSize() - stream->GetPosition() <= static_cast<int64_t>(kTagSize)) RaiseScError(seWrongDataFormat);
  if (ItemLoading(item)) return;
  SetItemLoading(item, true);
  ScopeExit done([&] { SetItemLoading(item, false); });

  // Certificates and CRLs read themselves.
  if (LoadCertificateItem(stream, item)) return;

  const int64_t start = stream->GetPosition();
  const int64_t rest = stream->GetSize() - start;
  if (rest > INT32_MAX) RaiseScError(seWrongDataFormat);
  TBytes text(static_cast<size_t>(rest));
  ScopeExit wipeText([&] { SecureZero(text.data(), text.size()); });
  stream->ReadBuffer(text.data(), rest);

  const std::string_view tag(reinterpret_cast<const char*>(text.data()), kTagSize);
  if (tag != "SVE1" && tag != "SVP1" && tag != "SVE2" && tag != "SVP2") {
    auto* key = dynamic_cast<TScKey*>(item);
    if (key == nullptr) RaiseScError(seWrongDataFormat);
    stream->SetPosition(start);
    key->ImportFrom(stream, password);
    return;
  }
  const bool encrypted = tag[2] == 'E';
  const bool version1 = tag[3] == '1';

  TBytes sealed = TBase64::DecodeRange(text, static_cast<int32_t>(kTagSize), static_cast<int32_t>(rest) - 4);
  ScopeExit wipeSealed([&] { SecureZero(sealed.data(), sealed.size()); });
  if (sealed.size() <= kDigestSize + 4) RaiseScError(seWrongDataFormat);
  const size_t n = sealed.size() - kDigestSize;
  if (version1 && !DigestMatches(sealed, n)) RaiseScError(seWrongDataFormat);
  if (encrypted && !password.empty()) TransformPayload(sealed, n, algorithm, password, false);
  if (!version1 && !DigestMatches(sealed, n)) RaiseScError(seWrongDataFormat);
  TBytes payload(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(n));
  ScopeExit wipePayload([&] { SecureZero(payload.data(), payload.size()); });

  if (auto* key = dynamic_cast<TScKey*>(item)) ReadKeyPayload(*key, payload);
  else if (auto* user = dynamic_cast<TScUser*>(item)) user->ReadRecord(payload);
  else RaiseScError(seInvalidInputArgs);
}

void TScStorage::SaveItemToStream(TStream* stream, TScStorageItem* item, TScSymmetricAlgorithm algorithm,
                                  const AnsiString& password) {
  if (stream == nullptr || item == nullptr) RaiseScError(seInvalidInputArgs);
  if (!item->Ready()) RaiseScErrorFmt(seObjNotReady, {item->ClassName()});
  if (auto* key = dynamic_cast<TScKey*>(item)) {
    if (key->GetIsPrivate()) key->ExportTo(stream, false, password, algorithm, kfPKCS8enc);
    else key->ExportTo(stream, true, AnsiString(), algorithm, kfPKCS1);
    return;
  }
  if (SaveCertificateItem(stream, item)) return;
  if (auto* user = dynamic_cast<TScUser*>(item)) {
    const TScStorageList* list = user->StorageList();
    const bool store = list == nullptr || list->Storage() == nullptr || list->Storage()->StoreUserPassword();
    SaveUserToStream(stream, user, algorithm, password, store);
    return;
  }
  RaiseScError(seInvalidInputArgs);
}

void TScStorage::SaveUserToStream(TStream* stream, TScUser* user, TScSymmetricAlgorithm algorithm,
                                  const AnsiString& password, bool storePassword) {
  if (stream == nullptr || user == nullptr) RaiseScError(seInvalidInputArgs);
  if (!user->Ready()) RaiseScErrorFmt(seObjNotReady, {user->ClassName()});
  TBytes sealed = user->WriteRecord(storePassword);
  ScopeExit wipe([&] { SecureZero(sealed.data(), sealed.size()); });
  const size_t n = sealed.size();
  const TBytes digest = Sha1(sealed.data(), n);
  if (!password.empty()) TransformPayload(sealed, n, algorithm, password, true);
  sealed.insert(sealed.end(), digest.begin(), digest.end());
  if (sealed.size() > static_cast<size_t>(INT32_MAX / 2)) RaiseScError(seInvalidInputArgs);
  const TBytes base64 = TBase64::Encode(sealed);
  AnsiString text = password.empty() ? "SVP2" : "SVE2";
  text.append(base64.begin(), base64.end());
  user->WriteBase64Lines(stream, text, kLineLength, false);
}

}  // namespace kestro

#include "secure/pki/ScVantorUsers.h"

#include <algorithm>

#include "core/CRFunctions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScReaderWriter.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

constexpr uint8_t kRecordVersion = 4;
constexpr char kPermissionsTag[] = "SSHPERMS";
constexpr char kExtDataTag[] = "EXTDATA";

AnsiString ReadText(TSSH2DataReader& reader) {
  TBytes bytes = reader.ReadString();
  return AnsiString(bytes.begin(), bytes.end());
}

// Equal texts of one length, in time that depends only on the length.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The user name of a connected client: the first text of its connection information,
// which the SSH server side fills with the name the client logs in with.
std::string_view ClientUserName(const TScSSHClientInfo* clientInfo) { return clientInfo->Text1(); }

}  // namespace

TScUser::TScUser(TScStorageList* list) : TScStorageItem(list) {}

TScUser::~TScUser() {
  if (key_) key_->RemoveOwner(this);
  key_.reset();
  WipePassword();
}

AnsiString TScUser::HashPassword(std::string_view password) {
  if (password.empty()) return AnsiString();
  TBytes bytes(password.begin(), password.end());
  ScopeExit wipe([&] { SecureZero(bytes.data(), bytes.size()); });
  const TBytes digest = CipherFactory::CreateHash(TScHashAlgorithm::haSHA1)->ComputeHash(bytes);
  return BytesToHexStr(digest);
}

void TScUser::WipePassword() {
  password_.Clear();
  SecureWipe(password_hash_);
}

void TScUser::MatchKey() {
  if (HasAuthentication(uaPublicKey)) {
    if (!key_) {
      key_ = std::make_unique<TScKey>();
      // The key locks as the user: the user assigns its key under its own locks, and a
      // change of the key saves the user.
      key_->SetLockOwner(this);
      key_->AddOwner(this);
    }
  } else if (key_) {
    key_->RemoveOwner(this);
    key_.reset();
  }
}

void TScUser::SetName(std::string_view name) {
  if (name == Name()) return;
  TScStorageItem::SetName(name);
  MarkReady();
  SaveIfReady();
}

bool TScUser::Equals(const TScStorageItem* other) const {
  return other != nullptr && other->InheritsFrom(TScUser::StaticClass()) && other->Name() == Name();
}

void TScUser::SetUserText1(std::string_view value) {
  TChangeLock guard(*this);
  if (value == user_text1_) return;
  user_text1_ = AnsiString(value);
  SaveIfReady();
}

void TScUser::SetUserText2(std::string_view value) {
  TChangeLock guard(*this);
  if (value == user_text2_) return;
  user_text2_ = AnsiString(value);
  SaveIfReady();
}

void TScUser::SetExtData(std::string_view value) {
  TChangeLock guard(*this);
  if (value == ext_data_) return;
  ext_data_ = AnsiString(value);
  SaveIfReady();
}

void TScUser::SetSSHChannelPermissions(TScSSHChannelPermissions value) {
  TChangeLock guard(*this);
  value &= AllSSHChannelPermissions;
  if (value == permissions_) return;
  permissions_ = value;
  SaveIfReady();
}

void TScUser::SetAuthentications(TScUserAuthentications value) {
  TChangeLock guard(*this);
  if (value == authentications_) return;
  authentications_ = value;
  MatchKey();
  SaveIfReady();
}

void TScUser::SetPassword(std::string_view value) {
  TChangeLock guard(*this);
  if (value == password_.View()) return;
  WipePassword();
  password_.Assign(value);
  password_hash_ = HashPassword(value);
  SaveIfReady();
}

void TScUser::SetKey(const TScKey* value) {
  TChangeLock guard(*this);
  if (value == key_.get() && key_) {
    SaveIfReady();
    return;
  }
  if (!key_) RaiseScError(seKeyAuthNotSupported);
  // The key tells its owners, this user among them, which saves it.
  key_->Assign(value);
}

void TScUser::KeyChanged(TScKey&) { SaveIfReady(); }

TScUserList* TScUser::UserList() const { return static_cast<TScUserList*>(StorageList()); }

void TScUser::SetUserList(TScUserList* list) { SetStorageList(list); }

void TScUser::CheckPassword(TScSSHClientInfo* clientInfo, const AnsiString& password, bool& accept) {
  if (clientInfo != nullptr) {
    TScSSHConnectionInfoUtils::SetUserText1(clientInfo, user_text1_);
    TScSSHConnectionInfoUtils::SetOSAuthentication(clientInfo, HasAuthentication(uaOSAuthentication));
    TScSSHConnectionInfoUtils::SetUserText2(clientInfo, user_text2_);
    TScSSHConnectionInfoUtils::SetSSHChannelPermissions(clientInfo, permissions_);
    TScSSHConnectionInfoUtils::SetExtData(clientInfo, ext_data_);
  }
  accept = false;
  if (!HasAuthentication(uaPassword) || password.empty()) return;
  // The digests are compared, in full: the time taken tells nothing of the password.
  const AnsiString given = HashPassword(password);
  if (!password_.Empty()) accept = SameBytes(HashPassword(password_.View()), given);
  else if (!password_hash_.empty()) accept = SameBytes(password_hash_, given);
}

void TScUser::CheckKey(TScSSHClientInfo* clientInfo, TScKey* key, bool& accept) {
  if (clientInfo != nullptr) {
    TScSSHConnectionInfoUtils::SetUserText2(clientInfo, user_text2_);
    TScSSHConnectionInfoUtils::SetSSHChannelPermissions(clientInfo, permissions_);
    TScSSHConnectionInfoUtils::SetExtData(clientInfo, ext_data_);
  }
  accept = HasAuthentication(uaPublicKey) && key_ && key != nullptr && key_->Equals(key);
}

void TScUser::Assign(const TScStorageItem* source) { TScStorageItem::Assign(&AssignSourceOf<TScUser>(source)); }

void TScUser::InternalAssign(const TScStorageItem* source) {
  const auto* other = &AssignSourceOf<TScUser>(source);
  authentications_ = other->authentications_;
  user_text1_ = other->user_text1_;
  user_text2_ = other->user_text2_;
  permissions_ = other->permissions_;
  ext_data_ = other->ext_data_;
  WipePassword();
  password_ = other->password_;
  password_hash_ = other->password_hash_;
  MatchKey();
  if (key_ && other->key_) {
    // Copied without telling this user: the assignment saves it once at its end.
    key_->RemoveOwner(this);
    ScopeExit reattach([&] { key_->AddOwner(this); });
    key_->Assign(other->key_.get());
  }
  SetName(other->Name());
  MarkReady();
}

void TScUser::Clear() {
  user_text1_.clear();
  user_text2_.clear();
  ext_data_.clear();
  permissions_ = AllSSHChannelPermissions;
  authentications_ = 0;
  WipePassword();
  if (key_) key_->RemoveOwner(this);
  key_.reset();
}

TBytes TScUser::WriteRecord() {
  const TScStorageList* list = StorageList();
  return WriteRecord(list == nullptr || list->Storage() == nullptr || list->Storage()->StoreUserPassword());
}

TBytes TScUser::WriteRecord(bool storePassword) {
  TLock guard(ItemLock());
  TSSH2DataStream out;
  out.WriteByte(kRecordVersion);
  out.WriteAString(Name());
  out.WriteBoolean(HasAuthentication(uaPublicKey));
  out.WriteBoolean(HasAuthentication(uaPassword));
  out.WriteBoolean(HasAuthentication(uaOSAuthentication));
  out.WriteAString(user_text1_);
  out.WriteAString(user_text2_);
  out.WriteAString(storePassword ? password_.View() : std::string_view());
  out.WriteAString(password_hash_);
  const bool keyPresent = HasAuthentication(uaPublicKey) && key_ && key_->Ready();
  out.WriteBoolean(keyPresent);
  if (keyPresent) {
    TBytes blob = WriteKeyBlob(*key_);
    ScopeExit wipe([&] { SecureZero(blob.data(), blob.size()); });
    out.WriteString(blob);
  }
  out.WriteAString(kPermissionsTag);
  out.WriteInt32(static_cast<int32_t>(permissions_ & AllSSHChannelPermissions));
  out.WriteAString(kExtDataTag);
  out.WriteAString(ext_data_);
  return out.GetData();
}

void TScUser::ReadRecord(const TBytes& record) {
  TChangeLock guard(*this);
  SetReady(false);
  TSSH2DataReader reader(record);
  const uint8_t version = reader.ReadByte();
  if (version < 1 || version > kRecordVersion) RaiseScError(seWrongDataFormat);
  if (ReadText(reader) != Name()) RaiseScError(seWrongDataFormat);
  authentications_ = 0;
  if (reader.ReadBoolean()) authentications_ |= UserAuthenticationBit(uaPublicKey);
  if (reader.ReadBoolean()) authentications_ |= UserAuthenticationBit(uaPassword);
  if (reader.ReadBoolean()) authentications_ |= UserAuthenticationBit(uaOSAuthentication);
  MatchKey();
  if (version >= 2) user_text1_ = ReadText(reader);
  if (version >= 3) user_text2_ = ReadText(reader);
  {
    TBytes password = reader.ReadString();
    ScopeExit wipe([&] { SecureZero(password.data(), password.size()); });
    const std::string_view text(reinterpret_cast<const char*>(password.data()), password.size());
    WipePassword();
    password_.Assign(text);
    password_hash_ = HashPassword(text);
  }
  if (version >= 2) {
    SecureWipe(password_hash_);
    password_hash_ = ReadText(reader);
  }
  if (reader.ReadBoolean()) {
    TBytes blob = reader.ReadString();
    ScopeExit wipe([&] { SecureZero(blob.data(), blob.size()); });
    if (key_) ReadKeyBlob(*key_, blob);
  }
  ext_data_.clear();
  permissions_ = AllSSHChannelPermissions;
  // Tagged fields. Every pass reads a tag's length field, so each one moves on by at least
  // four bytes; fewer than four bytes left can hold no tag and end the loop.
  while (reader.Rest() >= 4) {
    try {
      const AnsiString tag = ReadText(reader);
      if (SameText(tag, kPermissionsTag)) permissions_ = static_cast<uint8_t>(reader.ReadUInt32() & AllSSHChannelPermissions);
      else if (SameText(tag, kExtDataTag)) ext_data_ = ReadText(reader);
    } catch (const EScError&) {
      // A broken field is skipped; the loop goes on with what is left.
    }
  }
  MarkReady();
}

TBytes TScUser::WriteKeyBlob(TScKey& key) {
  if (!key.Ready()) RaiseScError(seKeyNotReady);
  const bool isPrivate = key.GetIsPrivate();
  uint8_t kind = 1;
  TBytes body;
  ScopeExit wipe([&] { SecureZero(body.data(), body.size()); });
  if (!isPrivate) {
    body = key.ExportToSSHPublicBlob();
  } else if (key.Algorithm() == aaEC) {
    kind = 11;
    body = key.ExportToPKCS8();
  } else {
    body = key.ExportToSSH2PrivateBlob();
  }
  TSSH2DataStream out;
  out.WriteByte(kind);
  out.WriteBoolean(isPrivate);
  out.WriteBuf(body);
  return out.GetData();
}

void TScUser::ReadKeyBlob(TScKey& key, const TBytes& blob) {
  key.SetReady(false);
  TSSH2DataReader reader(blob);
  const uint8_t kind = reader.ReadByte();
  if (kind != 1 && kind != 11) RaiseScError(seWrongDataFormat);
  const bool isPrivate = reader.ReadBoolean();
  TBytes body = reader.ReadToEnd();
  ScopeExit wipe([&] { SecureZero(body.data(), body.size()); });
  if (!isPrivate) key.ImportFromSSHPublicBlob(body);
  else if (kind == 11) key.ImportFromPKCS8(body);
  else key.ImportFromSSH2PrivateBlob(body);
  if (!key.Ready()) RaiseScError(seBrokenKey);
}

// --- TScStorage: users and their checks -------------------------------------------------------

TScUserList* TScStorage::Users() {
  CheckListSupported(TScUserList::StaticClass());
  return EnsureList<TScUserList>(UsersSlot());
}

void TScStorage::CheckUserPass(TScSSHClientInfo* clientInfo, const AnsiString& password, bool& accept) {
  TLock guard(Lock());
  if (accept) {
    TScUser* user = clientInfo != nullptr ? Users()->FindUser(ClientUserName(clientInfo)) : nullptr;
    if (user != nullptr) user->CheckPassword(clientInfo, password, accept);
    else accept = false;
  }
  if (OnCheckUserPass.Assigned()) OnCheckUserPass(this, clientInfo, password, accept);
}

void TScStorage::CheckUserKey(TScSSHClientInfo* clientInfo, TScKey* key, bool& accept) {
  TLock guard(Lock());
  if (accept) {
    TScUser* user = clientInfo != nullptr ? Users()->FindUser(ClientUserName(clientInfo)) : nullptr;
    if (user != nullptr) user->CheckKey(clientInfo, key, accept);
    else accept = false;
  }
  if (OnCheckUserKey.Assigned()) OnCheckUserKey(this, clientInfo, key, accept);
}

}  // namespace kestro

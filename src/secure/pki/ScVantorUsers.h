// SSH server users: TScUser, one account held as a named item in a storage's Users list,
// and TScUserList.
//
// A user holds how it may authenticate, its password and the password's hash, the public
// key it accepts, its channel permissions and three texts handed to the connection
// information of a client that authenticates as it. Its stored form is the user record
// (version 4, SSH binary data), which a storage wraps in an "SVP2" or "SVE2" item text.
//
// Secrets: the clear password lives in a wiping buffer and is overwritten when it is
// replaced or the user goes. Password checks compare in constant time and never accept an
// empty password.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Secret.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScSSHUtils.h"

namespace kestro {

enum TScUserAuthentication : uint8_t { uaPublicKey, uaPassword, uaOSAuthentication };
// A set of them is one byte, bit n for value n.
using TScUserAuthentications = uint8_t;
constexpr TScUserAuthentications UserAuthenticationBit(TScUserAuthentication value) {
  return static_cast<TScUserAuthentications>(1u << value);
}

class TScUser : public TScStorageItem, public TScKeyOwner {
  KESTRO_CLASS(TScUser, TScStorageItem)
 public:
  // Every channel permission, no authentication, no key; not ready until it has a name.
  explicit TScUser(TScStorageList* list = nullptr);
  ~TScUser() override;

  // Renames (through the list when in one); a user with a name is ready and is saved.
  void SetName(std::string_view name) override;
  // From another user only (else seInvalidObjectClass): its settings, password, key and
  // name.
  void Assign(const TScStorageItem* source) override;
  // Another user of the same name (case-sensitive).
  bool Equals(const TScStorageItem* other) const override;

  const AnsiString& UserText1() const { return user_text1_; }
  void SetUserText1(std::string_view value);
  const AnsiString& UserText2() const { return user_text2_; }
  void SetUserText2(std::string_view value);
  const AnsiString& ExtData() const { return ext_data_; }
  void SetExtData(std::string_view value);
  TScSSHChannelPermissions SSHChannelPermissions() const { return permissions_; }
  void SetSSHChannelPermissions(TScSSHChannelPermissions value);
  TScUserAuthentications Authentications() const { return authentications_; }
  // Adding uaPublicKey makes an empty key; removing it frees the key.
  void SetAuthentications(TScUserAuthentications value);
  bool HasAuthentication(TScUserAuthentication value) const {
    return (authentications_ & UserAuthenticationBit(value)) != 0;
  }

  std::string_view Password() const { return password_.View(); }
  // The old password and hash are wiped; the hash is the lower-case hex SHA-1 of the new
  // password (empty for an empty one).
  void SetPassword(std::string_view value);
  const AnsiString& PasswordHash() const { return password_hash_; }

  // The accepted public key: there exactly while uaPublicKey is allowed.
  TScKey* Key() const { return key_.get(); }
  // The user's key takes the value's key material; without uaPublicKey seKeyAuthNotSupported.
  void SetKey(const TScKey* value);

  // Copies the user's texts and permissions into the client information and answers
  // whether the password is the user's: false without uaPassword, for an empty password
  // and for a user with neither a password nor a hash.
  void CheckPassword(TScSSHClientInfo* clientInfo, const AnsiString& password, bool& accept);
  // Copies UserText2, the permissions and ExtData into the client information and answers
  // whether the key equals the user's (false without uaPublicKey).
  void CheckKey(TScSSHClientInfo* clientInfo, TScKey* key, bool& accept);

  // The user record, version 4 (the password is left empty when the user's storage does
  // not store user passwords).
  TBytes WriteRecord();
  // The record with the clear password only when storePassword.
  TBytes WriteRecord(bool storePassword);
  // Fills the user from a record of version 1 to 4 whose name is the user's; the user is
  // ready only when the whole record was read.
  void ReadRecord(const TBytes& record);

  TScUserList* UserList() const;
  // Moves the user into the list (nil: out of its list, the caller keeps it).
  void SetUserList(TScUserList* list);

  // The lower-case hexadecimal SHA-1 of a password's bytes; empty for an empty password.
  static AnsiString HashPassword(std::string_view password);

 protected:
  void InternalAssign(const TScStorageItem* source) override;
  void Clear() override;
  // The key changed: the user is saved again.
  void KeyChanged(TScKey& key) override;

 private:
  // Makes or frees the key object to match uaPublicKey.
  void MatchKey();
  void WipePassword();
  // kind (1, or 11 for a private EC key), private flag, key bytes.
  static TBytes WriteKeyBlob(TScKey& key);
  static void ReadKeyBlob(TScKey& key, const TBytes& blob);

  AnsiString user_text1_;
  AnsiString user_text2_;
  AnsiString ext_data_;
  TScSSHChannelPermissions permissions_ = AllSSHChannelPermissions;
  TScUserAuthentications authentications_ = 0;
  TSecret password_;
  AnsiString password_hash_;
  std::unique_ptr<TScKey> key_;
};

inline constexpr char ScUserListExt[] = "usr";
using TScUserListMeta = TScStorageListMetaOf<TScUser, ScUserListExt>;

class TScUserList : public TScStorageList {
  KESTRO_CLASS_META(TScUserList, TScStorageList, TScUserListMeta)
 public:
  using TScStorageList::TScStorageList;
  TScUser* GetUser(int index) {
    TLock guard(Lock());
    return static_cast<TScUser*>(GetItem(index));
  }
  void SetUser(int index, const TScUser* value) { SetItem(index, value); }
  void CheckUserName(std::string_view name) const { CheckName(name, true); }
  TScUser* FindUser(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TScUser*>(FindItem(name));
  }
  TScUser* UserByName(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TScUser*>(ItemByName(name));
  }
  void GetUserNames(TStringList& list) const { GetItemNames(list); }
};

}  // namespace kestro

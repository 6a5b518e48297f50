// Storage lists and the storage base.
//
// A storage keeps named items of four kinds (keys, users, certificates, CRLs). Each kind
// has a typed list (TScStorageList and its descendants) that holds the item names and,
// once touched, the item objects; the list delegates every load, save, delete, rename and
// listing to six abstract operations of its TScStorage, which the concrete storages
// implement.
//
// Ownership: a list owns the item objects it holds and frees them when it goes. An item
// that belongs to no list is its creator's; adding it to a list hands it over, removing it
// hands it back.
//
// Locks: the list lock is held around the list's own changes and the storage lock around
// each abstract operation; all are re-entrant. They are taken in one order: list, item,
// storage (a list calls its storage while holding its own lock; an item is loaded and
// saves itself with its own lock held). A storage also fills and drops its lists while
// holding its own lock: so that this nesting cannot deadlock, a list of a storage uses the
// storage's lock as its own (a free-standing list has a lock of its own). A change of an
// item (assignment, renaming, saving, a setter) takes its list's lock before its own
// (TScStorageItem::TChangeLock); a move from one list to another holds both list locks,
// taken in the order of their addresses, then the item's. An item owned by another one
// (a user's or a certificate's key) locks as its owner: the owner's list, then the owner's
// item lock. No item lock is held while a list's lock is taken: a change takes its
// TChangeLock, a read that may load the item calls CheckReady before it takes the item lock
// (TScStorageItem::LockReady). Invalidate does
// not free the lists of a storage: it empties them and marks them for a new listing, so
// that a list reference taken before stays usable (the item objects are gone, as before).
// An item object handed out stays valid until its list is invalidated or the item is
// removed: threads that share a storage hold its Lock() while they use an item. The typed
// accessors cast the found item under the list lock, so that a concurrent Invalidate cannot
// free it while its type is read.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Components.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Threads.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {

class TScStorage;
class TScUser;
class TScUserList;
class TScCertificateList;
class TScCRLList;
class TScSSHClientInfo;

// The class functions of a storage list: the class of its items, their default file
// extension and the items' constructor.
struct TScStorageListMeta : TClass {
  using TClass::TClass;
  virtual const TClass* GetItemClassType() const { return TScStorageItem::StaticClass(); }
  virtual AnsiString GetItemDefaultExt() const { return AnsiString(); }
  // A new item of the item class for the list; nil where the class cannot be created.
  virtual TScStorageItem* CreateItem(TScStorageList* /*list*/) const { return nullptr; }
};

// The meta class of a list of Item objects whose files take the extension Ext.
template <class Item, const char* Ext>
struct TScStorageListMetaOf : TScStorageListMeta {
  using TScStorageListMeta::TScStorageListMeta;
  const TClass* GetItemClassType() const override { return Item::StaticClass(); }
  AnsiString GetItemDefaultExt() const override { return Ext; }
  TScStorageItem* CreateItem(TScStorageList* list) const override { return new Item(list); }
};

class TScStorageList : public TObject {
  KESTRO_CLASS_META(TScStorageList, TObject, TScStorageListMeta)
 public:
  // A list of a storage, or a free-standing list (storage nil).
  explicit TScStorageList(TScStorage* storage = nullptr) : storage_(storage) {}
  // Frees every item object it holds (nothing is deleted from the storage).
  ~TScStorageList() override;
  TScStorageList(const TScStorageList&) = delete;
  TScStorageList& operator=(const TScStorageList&) = delete;

  const TClass* GetItemClassType() const { return Meta()->GetItemClassType(); }
  AnsiString GetItemDefaultExt() const { return Meta()->GetItemDefaultExt(); }
  TScStorage* Storage() const { return storage_; }

  int GetCount() const;
  // The item at the index, created and loaded through the storage on first access.
  TScStorageItem* GetItem(int index);
  // The item at the index is assigned from value, which must be of the item class (else
  // seInvalidObjectClass).
  void SetItem(int index, const TScStorageItem* value);
  // seObjNameMissing for an empty name when the list has a storage; with checkDuplicate,
  // seDuplicateObjName for a name already listed.
  void CheckName(std::string_view name, bool checkDuplicate) const;
  // The item named name (loaded on first access), or nil.
  TScStorageItem* FindItem(std::string_view name);
  // As FindItem; a missing name raises seObjectNotFound '<Kind> "<name>" not found', the
  // kind being the item class name without its first three letters.
  TScStorageItem* ItemByName(std::string_view name);
  // The names, in list order.
  void GetItemNames(TStringList& list) const;

  // Class check, name check, Ready := True (an item that is not ready is loaded through
  // its own list, else seStorageNoSet), saved through the storage; then the item leaves its
  // previous list (which deletes it there) and is listed here under its name. An item of
  // no list becomes this list's on success and stays the caller's on failure.
  void Add(TScStorageItem* item, bool checkDuplicate = true);
  // Deletes a listed item from the storage and from the list and hands it back to the
  // caller, no longer in any list. Nil, or an item of another list, is ignored (nil back).
  [[nodiscard]] std::unique_ptr<TScStorageItem> Remove(TScStorageItem* item);
  // Deletes every item from the storage and frees the item objects.
  void Clear();
  // Unless the storage keeps its items in memory only: frees the item objects and takes
  // the names from the storage's listing, with no item objects yet.
  void Refresh();
  // The storage's read-only check (nothing without a storage).
  void CheckReadOnly() const;

  // The storage's lock for a list of a storage, else the list's own.
  TCriticalSection& Lock() const;
  // A list of no storage whose items need no unique name (the certificates a message
  // carries): Add never refuses a name already listed. On by default.
  void SetUniqueNames(bool value) { unique_names_ = value; }

 protected:
  const TScStorageListMeta* Meta() const { return static_cast<const TScStorageListMeta*>(ClassType()); }
  // seInvalidObjectClass unless the item is of the item class.
  void CheckItemClass(const TObject* item) const;

 private:
  friend class TScStorageItem;
  struct TEntry {
    AnsiString name;
    TScStorageItem* item;  // owned; nil until first access
  };

  friend class TScStorage;

  bool unique_names_ = true;
  int IndexOfName(std::string_view name) const;
  int IndexOfItem(const TScStorageItem* item) const;
  // Frees the item objects and the names; the next use of the list lists the names again.
  void Invalidate();
  // The names listed again when the list was invalidated (under the lock).
  void Fresh();
  // The item at the index, created (named, not loaded) when missing.
  TScStorageItem* EnsureItem(int index);
  void FreeItems();
  // Calls from the item: constructed with this list, destroyed, renamed, to be loaded,
  // to be saved.
  void ItemCreated(TScStorageItem* item);
  void ItemDestroyed(TScStorageItem* item);
  void RenameItem(TScStorageItem* item, std::string_view newName);
  void LoadItem(TScStorageItem* item);
  void SaveItem(TScStorageItem* item);

  TScStorage* storage_;
  std::vector<TEntry> entries_;
  bool stale_ = false;                   // invalidated: list the names again on next use
  bool creating_ = false;                // EnsureItem is constructing an item
  TScStorageItem* created_ = nullptr;    // the item it constructed
  mutable TCriticalSection lock_;
};

inline constexpr char ScKeyListExt[] = "key";
using TScKeyListMeta = TScStorageListMetaOf<TScKey, ScKeyListExt>;

class TScKeyList : public TScStorageList {
  KESTRO_CLASS_META(TScKeyList, TScStorageList, TScKeyListMeta)
 public:
  using TScStorageList::TScStorageList;
  TScKey* GetKey(int index) {
    TLock guard(Lock());
    return static_cast<TScKey*>(GetItem(index));
  }
  void SetKey(int index, const TScKey* value) { SetItem(index, value); }
  void CheckKeyName(std::string_view name) const { CheckName(name, true); }
  TScKey* FindKey(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TScKey*>(FindItem(name));
  }
  TScKey* KeyByName(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TScKey*>(ItemByName(name));
  }
  void GetKeyNames(TStringList& list) const { GetItemNames(list); }
};

// The user checks of an SSH server: the answer left in Accept is final.
using TScCheckUserPass =
    TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo, const AnsiString& Password, bool& Accept)>;
using TScCheckUserKey = TMethod<void(TObject* Sender, TScSSHClientInfo* ClientInfo, TScKey* Key, bool& Accept)>;

// The abstract storage: the item lists call it for every load, save, delete, rename and
// listing; concrete storages implement the six abstract operations.
//
// The members marked (pki) are built in the pki layer (secure/pki/ScVantorStorages*.cpp,
// ScVantorUsers.cpp), above the SSH data reader, users and certificates they use.
class TScStorage : public TComponent {
  KESTRO_CLASS(TScStorage, TComponent)
 public:
  explicit TScStorage(TComponent* owner = nullptr) : TComponent(owner) {}
  // Drops the lists (and so every item object they hold).
  ~TScStorage() override;

  // The typed lists, made on first use and filled with the stored names (a memory storage
  // is not asked); the item objects are made and loaded one by one on first access.
  TScKeyList* Keys();
  TScUserList* Users();                // (pki)
  TScCertificateList* Certificates();  // (pki)
  TScCRLList* CRLs();                  // (pki)

  bool ReadOnly() const { return read_only_; }
  // A new value drops the lists (Invalidate).
  void SetReadOnly(bool value);
  // False (the default): users are saved without their clear password; the password hash
  // is kept, and password checks work from it.
  bool StoreUserPassword() const { return store_user_password_; }
  void SetStoreUserPassword(bool value) { store_user_password_ = value; }

  // Drops the item lists so that the next access reads the names again.
  virtual void Invalidate();
  // seChangingReadOnlyStorage "Cannot change read-only storage" when ReadOnly is set.
  virtual void CheckReadOnly() const;

  // The calls of the item lists, each under the storage lock; Save, Delete, Rename and
  // Clear check ReadOnly first.
  void Load(TScStorageItem* item);
  void Save(TScStorageItem* item);
  void Delete(TScStorageItem* item);
  // MustExist: the item must be in the store (the lists pass the item's Ready state).
  void Rename(TScStorageItem* item, std::string_view newName, bool mustExist);
  // The names of the items of a class; the list is emptied first and its change
  // notifications are held back meanwhile.
  void ListNames(const TClass* itemClass, TStringList& list);
  void Clear();

  // --- The user checks of an SSH server (pki), under the lock ---
  // With Accept true on entry the user of the client's name decides (no such user:
  // false); then OnCheckUserPass / OnCheckUserKey, when assigned, has the last word.
  void CheckUserPass(TScSSHClientInfo* clientInfo, const AnsiString& password, bool& accept);
  void CheckUserKey(TScSSHClientInfo* clientInfo, TScKey* key, bool& accept);
  TScCheckUserPass OnCheckUserPass;
  TScCheckUserKey OnCheckUserKey;

  // --- Imports (pki) ---
  // Adds the keys, then the certificates, then the CRLs of a PFX (TScPKCS12Processor) to
  // the lists, each named by its trimmed friendly name, else "key0", "crt0", "crl0"; a name
  // already listed takes the kind text and the next free number (key1, key2 ...). An item
  // equal to one already listed is skipped; secret bags are not imported. The file is
  // opened for reading (others may read, nobody may write).
  void ImportFromPKCS12(const AnsiString& fileName, const AnsiString& password);
  void ImportFromPKCS12(TStream* stream, const AnsiString& password);
  // Adds every certificate of the file (PEM blocks one after the other, or one DER
  // certificate) to Certificates, named prefix + 0, 1, ...; an empty prefix is the file
  // name without folder and extension followed by "_". A block that is no certificate
  // raises; the certificates before it stay added.
  void ImportCertificates(const AnsiString& fileName, const AnsiString& namePrefix = AnsiString());
  void ImportCertificatesFromStream(TStream* stream, const AnsiString& namePrefix);

  // --- Item texts (pki) ---
  // Fills the item from the rest of the stream: certificates and CRLs read themselves;
  // keys and users from their tagged texts ("SVP1", "SVE1", "SVP2", "SVE2": Base64 of the
  // payload and its SHA-1, the payload encrypted for "E" tags), an untagged key text
  // through the key's own formats. 4 bytes left or fewer raise seWrongDataFormat.
  static void LoadItemFromStream(TStream* stream, TScStorageItem* item, TScSymmetricAlgorithm algorithm,
                                 const AnsiString& password);
  // Writes the item: keys as PEM (a private key encrypted PKCS#8 under the password),
  // certificates and CRLs as PEM, users as "SVP2" (empty password) or "SVE2" texts in
  // lines of 64 characters. An item that is not ready raises seObjNotReady.
  static void SaveItemToStream(TStream* stream, TScStorageItem* item, TScSymmetricAlgorithm algorithm,
                               const AnsiString& password);
  // A user's text as SaveItemToStream writes it, its record holding the clear password
  // only when storePassword.
  static void SaveUserToStream(TStream* stream, TScUser* user, TScSymmetricAlgorithm algorithm,
                               const AnsiString& password, bool storePassword);
  // The cipher of "E" payloads: key SHA-1(password) cut or zero-extended to the key size,
  // a zero IV.
  static std::unique_ptr<TSymmetricAlgorithm> CreatePasswordCipher(TScSymmetricAlgorithm algorithm,
                                                                   const AnsiString& password);

  TCriticalSection& Lock() const { return lock_; }

 protected:
  // LoadItemFromStream without leaving the item not ready on failure (pki).
  static void LoadItemText(TStream* stream, TScStorageItem* item, TScSymmetricAlgorithm algorithm,
                           const AnsiString& password);

  virtual void LoadItem(TScStorageItem* item) = 0;
  virtual void SaveItem(TScStorageItem* item) = 0;
  virtual void DeleteItem(TScStorageItem* item) = 0;
  virtual void RenameItem(TScStorageItem* item, std::string_view newName, bool mustExist) = 0;
  virtual void GetNames(const TClass* itemClass, TStringList& list) = 0;
  virtual void ClearItems() = 0;

  // The list in the slot, made with this storage and filled on first use (under the lock).
  template <class List>
  List* EnsureList(std::unique_ptr<TScStorageList>& slot) {
    TLock guard(lock_);
    if (!slot) {
      auto list = std::make_unique<List>(this);
      list->Refresh();
      slot = std::move(list);
    }
    return static_cast<List*>(slot.get());
  }
  std::unique_ptr<TScStorageList>& UsersSlot() { return users_; }
  std::unique_ptr<TScStorageList>& CertificatesSlot() { return certificates_; }
  std::unique_ptr<TScStorageList>& CRLsSlot() { return crls_; }
  // Called by Users and CRLs with the class of the list asked for, before the list is made:
  // a storage that keeps no such items raises here.
  virtual void CheckListSupported(const TClass* /*listClass*/) const {}
  // ReadOnly without dropping the lists (a copied setting).
  void SetReadOnlyField(bool value) { read_only_ = value; }

  // The item's loading flag: set while a storage fills the item from its text, so that
  // the changes made meanwhile are not saved back.
  static bool ItemLoading(const TScStorageItem* item) { return item->loading_; }
  static void SetItemLoading(TScStorageItem* item, bool value) { item->loading_ = value; }

 private:
  mutable TCriticalSection lock_;
  std::unique_ptr<TScStorageList> keys_;
  std::unique_ptr<TScStorageList> users_;
  std::unique_ptr<TScStorageList> certificates_;
  std::unique_ptr<TScStorageList> crls_;
  bool read_only_ = false;
  bool store_user_password_ = false;
};

}  // namespace kestro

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
// each abstract operation; both are re-entrant. They are taken in one order: list, item,
// storage (a list calls its storage while holding its own lock; an item is loaded and
// saves itself with its own lock held).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRVioComponent.h"
#include "platform/Lists.h"
#include "platform/Threads.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {

class TScStorage;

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

  TCriticalSection& Lock() const { return lock_; }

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

  int IndexOfName(std::string_view name) const;
  int IndexOfItem(const TScStorageItem* item) const;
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
  TScKey* GetKey(int index) { return static_cast<TScKey*>(GetItem(index)); }
  void SetKey(int index, const TScKey* value) { SetItem(index, value); }
  void CheckKeyName(std::string_view name) const { CheckName(name, true); }
  TScKey* FindKey(std::string_view name) { return static_cast<TScKey*>(FindItem(name)); }
  TScKey* KeyByName(std::string_view name) { return static_cast<TScKey*>(ItemByName(name)); }
  void GetKeyNames(TStringList& list) const { GetItemNames(list); }
};

// The abstract storage: the item lists call it for every load, save, delete, rename and
// listing; concrete storages implement the six abstract operations.
class TScStorage : public TComponent {
  KESTRO_CLASS(TScStorage, TComponent)
 public:
  explicit TScStorage(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TScStorage() override = default;

  bool ReadOnly() const { return read_only_; }
  // A new value drops the lists (Invalidate).
  void SetReadOnly(bool value);
  bool StoreUserPassword() const { return store_user_password_; }
  void SetStoreUserPassword(bool value) { store_user_password_ = value; }

  // Drops the item lists so that the next access reads the names again.
  virtual void Invalidate() {}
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

  TCriticalSection& Lock() const { return lock_; }

 protected:
  virtual void LoadItem(TScStorageItem* item) = 0;
  virtual void SaveItem(TScStorageItem* item) = 0;
  virtual void DeleteItem(TScStorageItem* item) = 0;
  virtual void RenameItem(TScStorageItem* item, std::string_view newName, bool mustExist) = 0;
  virtual void GetNames(const TClass* itemClass, TStringList& list) = 0;
  virtual void ClearItems() = 0;

  // The item's loading flag: set while a storage fills the item from its text, so that
  // the changes made meanwhile are not saved back.
  static bool ItemLoading(const TScStorageItem* item) { return item->loading_; }
  static void SetItemLoading(TScStorageItem* item, bool value) { item->loading_ = value; }

 private:
  mutable TCriticalSection lock_;
  bool read_only_ = false;
  bool store_user_password_ = true;
};

}  // namespace kestro

#include "secure/foundation/ScVantorStorage.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

// --- TScStorageList ---------------------------------------------------------------------------

TScStorageList::~TScStorageList() { FreeItems(); }

TCriticalSection& TScStorageList::Lock() const { return storage_ != nullptr ? storage_->Lock() : lock_; }

void TScStorageList::FreeItems() {
  TLock guard(Lock());
  std::vector<TEntry> entries;
  entries.swap(entries_);
  for (TEntry& entry : entries) {
    if (entry.item == nullptr) continue;
    entry.item->storage_list_ = nullptr;
    delete entry.item;
  }
}

void TScStorageList::Invalidate() {
  TLock guard(Lock());
  FreeItems();
  stale_ = true;
}

void TScStorageList::Fresh() {
  if (!stale_) return;
  stale_ = false;
  Refresh();
}

int TScStorageList::GetCount() const {
  TLock guard(Lock());
  const_cast<TScStorageList*>(this)->Fresh();
  return static_cast<int>(entries_.size());
}

int TScStorageList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<int>(i);
  return -1;
}

int TScStorageList::IndexOfItem(const TScStorageItem* item) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].item == item) return static_cast<int>(i);
  return -1;
}

void TScStorageList::CheckItemClass(const TObject* item) const {
  if (item == nullptr) RaiseScError(seInvalidInputArgs);
  if (!item->InheritsFrom(GetItemClassType()))
    RaiseScErrorFmt(seInvalidObjectClass, {GetItemClassType()->ClassName(), item->ClassName()});
}

TScStorageItem* TScStorageList::EnsureItem(int index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) RaiseListIndexError(index);
  TEntry& entry = entries_[static_cast<size_t>(index)];
  if (entry.item != nullptr) return entry.item;
  created_ = nullptr;
  creating_ = true;
  ScopeExit done([&] { creating_ = false; });
  TScStorageItem* item = Meta()->CreateItem(this);
  if (item == nullptr) RaiseScErrorFmt(seInvalidObjectClass, {GetItemClassType()->ClassName(), ClassName()});
  item->name_ = entry.name;
  item->storage_list_ = this;
  entries_[static_cast<size_t>(index)].item = item;
  return item;
}

TScStorageItem* TScStorageList::GetItem(int index) {
  TLock guard(Lock());
  Fresh();
  if (index >= 0 && static_cast<size_t>(index) < entries_.size() && entries_[static_cast<size_t>(index)].item)
    return entries_[static_cast<size_t>(index)].item;
  TScStorageItem* item = EnsureItem(index);
  LoadItem(item);
  return item;
}

void TScStorageList::SetItem(int index, const TScStorageItem* value) {
  CheckItemClass(value);
  GetItem(index)->Assign(value);
}

void TScStorageList::CheckName(std::string_view name, bool checkDuplicate) const {
  if (name.empty() && storage_ != nullptr) RaiseScError(seObjNameMissing);
  TLock guard(Lock());
  const_cast<TScStorageList*>(this)->Fresh();
  if (checkDuplicate && IndexOfName(name) >= 0) RaiseScError(seDuplicateObjName);
}

TScStorageItem* TScStorageList::FindItem(std::string_view name) {
  TLock guard(Lock());
  Fresh();
  const int index = IndexOfName(name);
  return index < 0 ? nullptr : GetItem(index);
}

TScStorageItem* TScStorageList::ItemByName(std::string_view name) {
  TScStorageItem* item = FindItem(name);
  if (item == nullptr) {
    const AnsiString className = GetItemClassType()->ClassName();
    RaiseScErrorFmt(seObjectNotFound, {className.substr(std::min<size_t>(3, className.size())), AnsiString(name)});
  }
  return item;
}

void TScStorageList::GetItemNames(TStringList& list) const {
  TLock guard(Lock());
  const_cast<TScStorageList*>(this)->Fresh();
  list.BeginUpdate();
  ScopeExit done([&] { list.EndUpdate(); });
  list.Clear();
  for (const TEntry& entry : entries_) list.Add(entry.name);
}

void TScStorageList::Add(TScStorageItem* item, bool checkDuplicate) {
  CheckItemClass(item);
  // The item's list and this one together, in the order of their locks' addresses, so
  // that two items moving between two lists in opposite directions take the two locks in
  // one order; then the item.
  std::unique_lock<TCriticalSection> first, second;
  while (true) {
    TScStorageList* previous = item->storage_list_;
    TCriticalSection* a = &Lock();
    TCriticalSection* b = previous != nullptr ? &previous->Lock() : a;
    if (std::less<TCriticalSection*>()(b, a)) std::swap(a, b);
    first = std::unique_lock<TCriticalSection>(*a);
    if (b != a) second = std::unique_lock<TCriticalSection>(*b);
    if (item->storage_list_ == previous) break;
    // Moved meanwhile by another thread: take the new list's lock.
    if (second.owns_lock()) second.unlock();
    first.unlock();
  }
  TLock itemGuard(item->ItemLock());
  Fresh();
  const bool listedHere = item->storage_list_ == this && IndexOfItem(item) >= 0;
  if (item->name_.empty() && storage_ != nullptr) RaiseScError(seObjNameMissing);
  if (checkDuplicate && (unique_names_ || storage_ != nullptr)) {
    const int index = IndexOfName(item->name_);
    if (index >= 0 && entries_[static_cast<size_t>(index)].item != item) RaiseScError(seDuplicateObjName);
  }
  item->SetReady(true);
  SaveItem(item);
  if (listedHere) return;
  if (TScStorageList* previous = item->storage_list_; previous != nullptr) {
    // The previous list gives it up; this list owns it from here on.
    (void)previous->Remove(item).release();
  }
  entries_.push_back(TEntry{item->name_, item});
  item->storage_list_ = this;
}

std::unique_ptr<TScStorageItem> TScStorageList::Remove(TScStorageItem* item) {
  if (item == nullptr) return nullptr;
  TLock guard(Lock());
  Fresh();
  const int index = IndexOfItem(item);
  if (index < 0) return nullptr;
  if (storage_ != nullptr && !item->name_.empty()) storage_->Delete(item);
  entries_.erase(entries_.begin() + index);
  item->storage_list_ = nullptr;
  return std::unique_ptr<TScStorageItem>(item);
}

void TScStorageList::Clear() {
  TLock guard(Lock());
  Fresh();
  CheckReadOnly();
  while (!entries_.empty()) {
    const int index = static_cast<int>(entries_.size()) - 1;
    TScStorageItem* item = EnsureItem(index);
    if (storage_ != nullptr && !item->name_.empty()) storage_->Delete(item);
    entries_.pop_back();
    item->storage_list_ = nullptr;
    delete item;
  }
}

void TScStorageList::Refresh() {
  if (storage_ == nullptr || storage_->ClassType()->InheritsFromName("TScMemoryStorage")) return;
  TLock guard(Lock());
  stale_ = false;
  FreeItems();
  TStringList names;
  storage_->ListNames(GetItemClassType(), names);
  entries_.reserve(static_cast<size_t>(names.Count()));
  for (int i = 0; i < names.Count(); ++i) entries_.push_back(TEntry{names.Strings(i), nullptr});
}

void TScStorageList::CheckReadOnly() const {
  if (storage_ != nullptr) storage_->CheckReadOnly();
}

void TScStorageList::ItemCreated(TScStorageItem* item) {
  TLock guard(Lock());
  item->storage_list_ = this;
  if (creating_) {
    created_ = item;  // EnsureItem puts it into its entry
    return;
  }
  entries_.push_back(TEntry{AnsiString(), item});
}

void TScStorageList::ItemDestroyed(TScStorageItem* item) {
  TLock guard(Lock());
  const int index = IndexOfItem(item);
  if (index < 0) return;
  // A named item stays listed (it is still in the storage) and is made again on next access.
  if (entries_[static_cast<size_t>(index)].name.empty()) entries_.erase(entries_.begin() + index);
  else entries_[static_cast<size_t>(index)].item = nullptr;
}

void TScStorageList::RenameItem(TScStorageItem* item, std::string_view newName) {
  TLock guard(Lock());
  if (item->name_ == newName) return;
  CheckName(newName, true);
  const bool wasNamed = !item->name_.empty();
  if (wasNamed && storage_ != nullptr) storage_->Rename(item, newName, item->Ready());
  const int index = IndexOfItem(item);
  if (index >= 0) entries_[static_cast<size_t>(index)].name = AnsiString(newName);
  item->name_ = AnsiString(newName);
  // An item that was not stored under a name yet is stored now.
  if (!wasNamed) item->SaveIfReady();
}

void TScStorageList::LoadItem(TScStorageItem* item) {
  // Item lock first, then the storage lock: the order a changed item saving itself takes
  // (under the list lock, which is the storage's for a list of a storage).
  TLock itemGuard(item->ItemLock());
  if (storage_ != nullptr) storage_->Load(item);
}

void TScStorageList::SaveItem(TScStorageItem* item) {
  if (storage_ != nullptr) storage_->Save(item);
}

// --- TScStorageItem::TChangeLock ----------------------------------------------------------------

TScStorageItem::TChangeLock::TChangeLock(const TScStorageItem& item) {
  const TScStorageItem* root = &item;
  while (root->lock_owner_ != nullptr) root = root->lock_owner_;
  while (true) {
    TScStorageList* list = root->storage_list_;
    if (list != nullptr) list_ = std::unique_lock<TCriticalSection>(list->Lock());
    if (root->storage_list_ == list) break;
    // Moved meanwhile by another thread: take the new list's lock.
    if (list_.owns_lock()) list_.unlock();
  }
  item_ = std::unique_lock<TCriticalSection>(item.ItemLock());
}

// --- TScStorage -------------------------------------------------------------------------------

TScStorage::~TScStorage() {
  TLock guard(lock_);
  for (auto* slot : {&keys_, &users_, &certificates_, &crls_}) slot->reset();
}

TScKeyList* TScStorage::Keys() { return EnsureList<TScKeyList>(keys_); }

void TScStorage::Invalidate() {
  TLock guard(lock_);
  for (auto* slot : {&keys_, &users_, &certificates_, &crls_})
    if (*slot) (*slot)->Invalidate();
}

std::unique_ptr<TSymmetricAlgorithm> TScStorage::CreatePasswordCipher(TScSymmetricAlgorithm algorithm,
                                                                      const AnsiString& password) {
  const int32_t keySize = CipherFactory::GetKeySize(algorithm);
  const int32_t blockSize = CipherFactory::GetBlockSize(algorithm);
  if (keySize <= 0 || blockSize < 0) RaiseScError(seInvalidCipherAlgorithm);
  TBytes secret(password.begin(), password.end());
  TBytes key;
  ScopeExit wipe([&] {
    SecureZero(secret.data(), secret.size());
    SecureZero(key.data(), key.size());
  });
  key = CipherFactory::CreateHash(TScHashAlgorithm::haSHA1)->ComputeHash(secret);
  key.resize(static_cast<size_t>(keySize), 0);
  return CipherFactory::CreateCipher(algorithm, key, TBytes(static_cast<size_t>(blockSize), 0));
}

void TScStorage::SetReadOnly(bool value) {
  if (value == read_only_) return;
  read_only_ = value;
  Invalidate();
}

void TScStorage::CheckReadOnly() const {
  if (read_only_) RaiseScError(seChangingReadOnlyStorage);
}

void TScStorage::Load(TScStorageItem* item) {
  TLock guard(Lock());
  LoadItem(item);
}

void TScStorage::Save(TScStorageItem* item) {
  TLock guard(Lock());
  CheckReadOnly();
  SaveItem(item);
}

void TScStorage::Delete(TScStorageItem* item) {
  TLock guard(Lock());
  CheckReadOnly();
  DeleteItem(item);
}

void TScStorage::Rename(TScStorageItem* item, std::string_view newName, bool mustExist) {
  TLock guard(Lock());
  CheckReadOnly();
  RenameItem(item, newName, mustExist);
}

void TScStorage::ListNames(const TClass* itemClass, TStringList& list) {
  TLock guard(Lock());
  list.BeginUpdate();
  ScopeExit done([&] { list.EndUpdate(); });
  list.Clear();
  GetNames(itemClass, list);
}

void TScStorage::Clear() {
  TLock guard(Lock());
  CheckReadOnly();
  ClearItems();
}

// --- TScKey owners ----------------------------------------------------------------------------

void TScKey::AddOwner(TScKeyOwner* owner) {
  std::lock_guard<std::mutex> guard(owners_lock_);
  if (owner != nullptr && std::find(owners_.begin(), owners_.end(), owner) == owners_.end())
    owners_.push_back(owner);
}

void TScKey::RemoveOwner(TScKeyOwner* owner) {
  std::lock_guard<std::mutex> guard(owners_lock_);
  owners_.erase(std::remove(owners_.begin(), owners_.end(), owner), owners_.end());
}

void TScKey::SaveIfReady() {
  // The owners are told under the key's change lock: an owner locks its key as itself
  // (SetLockOwner), so telling it takes no lock in another order.
  TChangeLock guard(*this);
  TScStorageItem::SaveIfReady();
  std::vector<TScKeyOwner*> owners;
  {
    std::lock_guard<std::mutex> guard(owners_lock_);
    owners = owners_;
  }
  for (TScKeyOwner* owner : owners) owner->KeyChanged(*this);
}

}  // namespace kestro

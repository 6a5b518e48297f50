// Storage lists over a storage that records the calls it gets.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../common/ExpectError.h"
#include "secure/foundation/ScVantorStorage.h"

namespace kestro {
namespace {

// Keeps copies of the keys saved into it and records every call as one line.
class TRecordingStorage : public TScStorage {
 public:
  std::vector<std::string> calls;
  std::map<std::string, std::unique_ptr<TScKey>> keys;

  // Puts a key into the store without going through a list.
  void Put(const std::string& name, TScKey& key) {
    auto copy = std::make_unique<TScKey>();
    copy->Assign(&key);
    keys[name] = std::move(copy);
  }

 protected:
  void LoadItem(TScStorageItem* item) override {
    calls.push_back("Load " + item->Name());
    auto found = keys.find(item->Name());
    if (found == keys.end()) return;
    // As a storage filling an item from its text: nothing is saved back meanwhile.
    SetItemLoading(item, true);
    item->Assign(found->second.get());
    SetItemLoading(item, false);
  }
  void SaveItem(TScStorageItem* item) override {
    calls.push_back("Save " + item->Name());
    Put(item->Name(), static_cast<TScKey&>(*item));
  }
  void DeleteItem(TScStorageItem* item) override {
    calls.push_back("Delete " + item->Name());
    keys.erase(item->Name());
  }
  void RenameItem(TScStorageItem* item, std::string_view newName, bool mustExist) override {
    calls.push_back("Rename " + item->Name() + " " + std::string(newName) + (mustExist ? " 1" : " 0"));
    auto found = keys.find(item->Name());
    if (found == keys.end()) return;
    keys[std::string(newName)] = std::move(found->second);
    keys.erase(item->Name());
  }
  void GetNames(const TClass* itemClass, TStringList& list) override {
    calls.push_back(std::string("Names ") + itemClass->Name());
    list.Add("ghost");  // listed, but gone from the store
    for (const auto& [name, key] : keys) list.Add(name);
  }
  void ClearItems() override { calls.push_back("Clear"); }
};

// An item of another kind.
class TOtherItem : public TScStorageItem {
  KESTRO_CLASS(TOtherItem, TScStorageItem)
 protected:
  void InternalAssign(const TScStorageItem*) override {}
  void Clear() override {}
};

class TCountingOwner : public TScKeyOwner {
 public:
  int changes = 0;
  void KeyChanged(TScKey&) override { ++changes; }
};

std::unique_ptr<TScKey> NewKey() {
  auto key = std::make_unique<TScKey>();
  key->GenerateEC(secp256r1);
  return key;
}

class TScStorageListTest : public ::testing::Test {
 protected:
  TRecordingStorage storage;
  TScKeyList list{&storage};

  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    calls.swap(storage.calls);
    return calls;
  }
};

using Calls = std::vector<std::string>;

TEST_F(TScStorageListTest, NamesAreChecked) {
  ExpectError<EScError>([&] { list.CheckName("", false); }, "Object name missing");
  TScKeyList free;
  free.CheckName("", true);  // a list without a storage may hold unnamed items

  auto key = NewKey();
  key->SetName("k1");
  list.Add(key.release());
  ExpectError<EScError>([&] { list.CheckName("k1", true); }, "Object name is duplicated");
  list.CheckName("k1", false);
  auto other = NewKey();
  other->SetName("k1");
  ExpectError<EScError>([&] { list.Add(other.get()); }, "Object name is duplicated");
  EXPECT_EQ(other->StorageList(), nullptr);
  ExpectError<EScError>([&] { list.ItemByName("k2"); }, "Key \"k2\" not found");
  EXPECT_EQ(list.FindItem("k2"), nullptr);
  EXPECT_EQ(list.KeyByName("k1")->Name(), "k1");
}

TEST_F(TScStorageListTest, ItemsAreMadeAndLoadedOnFirstAccess) {
  auto stored = NewKey();
  storage.Put("k1", *stored);
  list.Refresh();
  EXPECT_EQ(TakeCalls(), (Calls{"Names TScKey"}));
  TStringList names;
  list.GetItemNames(names);
  EXPECT_EQ(names.CommaText(), "ghost,k1");

  TScKey* key = list.GetKey(1);
  EXPECT_EQ(TakeCalls(), (Calls{"Load k1"}));  // loading saves nothing back
  EXPECT_TRUE(key->Ready());
  EXPECT_TRUE(key->Equals(stored.get()));
  EXPECT_EQ(list.GetKey(1), key);
  EXPECT_EQ(list.FindKey("k1"), key);
  EXPECT_TRUE(TakeCalls().empty());

  // A listed name that the store no longer has gives an item that is not ready.
  TScKey* ghost = list.GetKey(0);
  EXPECT_FALSE(ghost->Ready());
  ExpectError<EScError>([&] { ghost->CheckReady(); }, "TScKey is not ready");
  ExpectError<EScError>([&] { ghost->SetReady(true); }, "Storage is no set");
  EXPECT_EQ(TakeCalls(), (Calls{"Load ghost", "Load ghost", "Load ghost"}));

  // Renames tell the storage whether the item must exist there.
  key->SetName("k2");
  ghost->SetName("g2");
  EXPECT_EQ(TakeCalls(), (Calls{"Rename k1 k2 1", "Rename ghost g2 0"}));
  ExpectError<EScError>([&] { key->SetName("g2"); }, "Object name is duplicated");
  EXPECT_EQ(key->Name(), "k2");
  EXPECT_EQ(storage.keys.count("k2"), 1u);

  // SetItem copies into the item at the index, which saves it.
  auto replacement = NewKey();
  list.SetKey(1, replacement.get());
  EXPECT_TRUE(key->Equals(replacement.get()));
  EXPECT_EQ(TakeCalls(), (Calls{"Save k2"}));
  TOtherItem user;
  ExpectError<EScError>([&] { list.SetItem(1, &user); }, "Invalid object class: TScKey expected instead of TOtherItem");
  ExpectError<EScError>([&] { list.Add(&user); }, "Invalid object class: TScKey expected instead of TOtherItem");
}

TEST_F(TScStorageListTest, AddSavesRemoveDeletes) {
  auto key = NewKey();
  key->SetName("k1");
  TScKey* k1 = key.get();
  list.Add(key.release());
  EXPECT_EQ(TakeCalls(), (Calls{"Save k1"}));
  EXPECT_EQ(k1->StorageList(), &list);
  EXPECT_EQ(list.GetCount(), 1);

  EXPECT_EQ(list.Remove(nullptr), nullptr);
  std::unique_ptr<TScStorageItem> back = list.Remove(k1);
  EXPECT_EQ(back.get(), k1);
  EXPECT_EQ(TakeCalls(), (Calls{"Delete k1"}));
  EXPECT_EQ(k1->StorageList(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.Remove(k1), nullptr);  // not listed: ignored
  EXPECT_TRUE(TakeCalls().empty());

  // An empty item cannot be added: it is not ready and has no storage to load from.
  auto empty = std::make_unique<TScKey>();
  empty->SetName("e");
  ExpectError<EScError>([&] { list.Add(empty.get()); }, "Storage is no set");
  EXPECT_EQ(list.GetCount(), 0);

  // Moving an item to another storage's list saves it there and deletes it here.
  list.Add(back.release());
  TRecordingStorage other;
  TScKeyList otherList(&other);
  k1->SetStorageList(&otherList);
  EXPECT_EQ(other.calls, (Calls{"Save k1"}));
  EXPECT_EQ(TakeCalls(), (Calls{"Save k1", "Delete k1"}));
  EXPECT_EQ(k1->StorageList(), &otherList);
  EXPECT_EQ(list.GetCount(), 0);

  // An item made with a list belongs to it unnamed, and is stored once it gets a name.
  auto* made = new TScKey(&list);
  EXPECT_EQ(list.GetCount(), 1);
  made->Assign(NewKey().get());
  EXPECT_TRUE(TakeCalls().empty());
  made->SetName("m");
  EXPECT_EQ(TakeCalls(), (Calls{"Save m"}));
  delete made;  // leaves the list, stays in the storage
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_TRUE(list.GetKey(0)->Ready());
  EXPECT_EQ(TakeCalls(), (Calls{"Load m"}));

  list.Clear();
  EXPECT_EQ(TakeCalls(), (Calls{"Delete m"}));
  EXPECT_EQ(list.GetCount(), 0);

  storage.SetReadOnly(true);
  auto locked = NewKey();
  locked->SetName("r");
  ExpectError<EScError>([&] { list.Add(locked.get()); }, "Cannot change read-only storage");
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TScStorageListTest, ReadyNeedsAStorage) {
  TScKey key;
  ExpectError<EScError>([&] { key.SetReady(true); }, "Storage is no set");
  ExpectError<EScError>([&] { key.CheckReady(); }, "TScKey is not ready");
  ExpectError<EScError>([&] { key.GetBitCount(); }, "TScKey is not ready");
  key.Assign(NewKey().get());
  key.SetReady(true);
  key.SetReady(false);
  EXPECT_FALSE(key.Ready());
}

TEST_F(TScStorageListTest, OwnersAreToldAfterEverySave) {
  auto stored = NewKey();
  storage.Put("k1", *stored);
  list.Refresh();
  TScKey* key = list.FindKey("k1");
  TCountingOwner owner;
  key->AddOwner(&owner);
  key->AddOwner(&owner);  // once only
  key->Assign(NewKey().get());
  EXPECT_EQ(owner.changes, 1);
  key->SetReady(false);
  key->SetReady(true);  // loaded again: the load's assignment tells the owner too
  EXPECT_EQ(owner.changes, 2);
  EXPECT_FALSE(key->Equals(stored.get()));  // the store had been saved over

  TScKey free;
  TCountingOwner freeOwner;
  free.AddOwner(&freeOwner);
  free.Assign(stored.get());  // not stored anywhere, still told
  free.SaveIfReady();
  EXPECT_EQ(freeOwner.changes, 2);
  free.RemoveOwner(&freeOwner);
  free.SaveIfReady();
  EXPECT_EQ(freeOwner.changes, 2);
}

}  // namespace
}  // namespace kestro

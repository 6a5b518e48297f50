// MemData, cached updates of the record list: every changed record keeps an entry in the
// cache list (in the order of the first changes) and, when updated, a rollback item with
// its values from before the first change, until the change is applied and committed,
// cancelled or reverted.
//
// Item states (Status / UpdateResult):
//   insert                    isAppended / urNone, entry added
//   update of isUnmodified    isUpdated / urNone, entry and rollback added
//   update of isUpdated       unchanged rollback (the values before the first change)
//   update of isAppended      not applied: no rollback; applied: isUpdated with a rollback
//   delete of isUnmodified    isDeleted, entry added; of isUpdated: values from the
//                             rollback first; of an unapplied isAppended: item and entry
//                             removed; of isDeleted: nothing
//   ApplyUpdates              UpdateResult := the handler's Action
//   CommitUpdates             applied entries dropped (deleted items leave the list)
//   RevertRecord, Cancel      back to isUnmodified with the old values (appended items go)
//   RestoreUpdates            the rollback values an uncommitted apply replaced come back
#include <cstring>

#include "dataaccess/MemDataList.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

using namespace ItemHeader;

namespace {

constexpr const char* UnitName = "MemData";
constexpr char SApplyNotActive[] = "Cannot apply cached updates: the record store is not open";

bool IsBlobSlot(const TFieldDesc* f) {
  return f != nullptr && f->IsBlob() && !f->HasParent() && f->FieldDescKind != fdkCalculated;
}

TBlob* BlobInRecord(void* recBuf, const TFieldDesc& f) {
  return dynamic_cast<TBlob*>(TData::GetObjectFromBuf(TData::FieldData(recBuf, f)));
}

}  // namespace

// --- queries ---------------------------------------------------------------------------------

TItemStatus TMemData::GetUpdateStatus() const {
  return current_item_ != nullptr ? Status(current_item_) : isUnmodified;
}

TUpdateRecAction TMemData::GetUpdateResult() const {
  return current_item_ != nullptr ? UpdateResult(current_item_) : urNone;
}

bool TMemData::GetUpdatesPending() const {
  for (TCacheItem* e = first_cache_item_; e != nullptr; e = e->Next)
    if (UpdateResult(e->Item) != urApplied) return true;
  return false;
}

bool TMemData::HasPendingUpdatesOrDeletes() const {
  for (TCacheItem* e = first_cache_item_; e != nullptr; e = e->Next) {
    const TItemStatus s = Status(e->Item);
    if ((s == isUpdated || s == isDeleted) && UpdateResult(e->Item) != urApplied) return true;
  }
  return false;
}

void TMemData::SetCacheRecBufs(void* newBuf, void* oldBuf) {
  new_cache_rec_buf_ = newBuf;
  old_cache_rec_buf_ = oldBuf;
}

// --- the cache list --------------------------------------------------------------------------

void TMemData::AddCacheItem(PItemHeader item) {
  auto* entry = new TCacheItem();
  entry->Item = item;
  if (last_cache_item_ != nullptr)
    last_cache_item_->Next = entry;
  else
    first_cache_item_ = entry;
  last_cache_item_ = entry;
}

void TMemData::RemoveCacheItem(PItemHeader item) {
  TCacheItem* prev = nullptr;
  for (TCacheItem* e = first_cache_item_; e != nullptr; prev = e, e = e->Next) {
    if (e->Item != item) continue;
    if (prev != nullptr)
      prev->Next = e->Next;
    else
      first_cache_item_ = e->Next;
    if (last_cache_item_ == e) last_cache_item_ = prev;
    ++cache_removals_;
    FreeCacheItem(e);
    return;
  }
}

void TMemData::FreeCacheItem(TCacheItem* entry, bool releaseValues) {
  if (entry->SavedItem != nullptr) {
    if (releaseValues) FreeComplexFields(Data(entry->SavedItem), true);
    block_manager_->FreeItem(entry->SavedItem);
  }
  delete entry;
}

void TMemData::FreeCacheItems(bool releaseValues) {
  TCacheItem* e = first_cache_item_;
  first_cache_item_ = last_cache_item_ = nullptr;
  while (e != nullptr) {
    TCacheItem* next = e->Next;
    FreeCacheItem(e, releaseValues);
    e = next;
  }
}

void TMemData::FreeRollback(PItemHeader item) {
  PItemHeader rollback = Rollback(item);
  if (rollback == nullptr) return;
  FreeComplexFields(Data(rollback), true);
  block_manager_->FreeItem(rollback);
  SetRollback(item, nullptr);
}

// --- recording changes -------------------------------------------------------------------------

void TMemData::CacheUpdate() {
  PItemHeader item = current_item_;
  if (Status(item) == isUnmodified) AddCacheItem(item);
  if (!(Status(item) == isAppended && UpdateResult(item) != urApplied)) {
    SetStatus(item, isUpdated);
    PItemHeader rollback = Rollback(item);
    if (rollback == nullptr) {
      rollback = NewItem();
      std::memcpy(Data(rollback), Data(item), static_cast<size_t>(RecordSize()));
      AddRefComplexFields(Data(rollback));
      SetRollback(item, rollback);
    }
    if (has_blob_fields_) {
      // A blob changed in cached mode keeps its old content as its own rollback copy; the
      // rollback record gets a blob of its own for that content, so that the current blob
      // can commit.
      const int count = Fields().Count();
      for (int i = 0; i < count; ++i) {
        TFieldDesc* f = Fields().Items(i);
        if (!IsBlobSlot(f)) continue;
        TBlob* blob = BlobInRecord(Data(item), *f);
        if (blob == nullptr || blob != BlobInRecord(Data(rollback), *f) || !blob->CanRollback()) continue;
        TBlob* old = blob->Clone(true);
        PutObjectToBuf(FieldData(Data(rollback), *f), old);
        blob->Commit();
        blob->Release();
      }
    }
  }
  SetUpdateResult(item, urNone);
}

bool TMemData::CacheDelete() {
  PItemHeader item = current_item_;
  switch (Status(item)) {
    case isDeleted:
      return false;
    case isUnmodified:
      AddCacheItem(item);
      SetStatus(item, isDeleted);
      SetUpdateResult(item, urNone);
      break;
    case isAppended:
      if (UpdateResult(item) != urApplied) {
        RemoveCacheItem(item);
        RemoveItem(item);
        break;
      }
      [[fallthrough]];
    default:
      if (Status(item) == isUpdated) RestoreRollbackItem(item);
      SetStatus(item, isDeleted);
      SetUpdateResult(item, urNone);
      SetRecNo(item, 0);
      break;
  }
  if (current_item_ != nullptr) SetFilterState(current_item_, fsNotChecked);
  return true;
}

void TMemData::RestoreRollbackItem(PItemHeader item) {
  PItemHeader rollback = Rollback(item);
  if (rollback == nullptr) return;
  if (has_blob_fields_) {
    // The current blob object stays (records and fields may hold it) and takes the old
    // content back.
    const int count = Fields().Count();
    for (int i = 0; i < count; ++i) {
      TFieldDesc* f = Fields().Items(i);
      if (!IsBlobSlot(f)) continue;
      TBlob* current = BlobInRecord(Data(item), *f);
      TBlob* old = BlobInRecord(Data(rollback), *f);
      if (current == nullptr || old == nullptr || current == old) continue;
      current->AddRef();
      current->Commit();
      current->SetBlobData(old->GetBlobData());
      PutObjectToBuf(FieldData(Data(rollback), *f), current);
      old->Release();
    }
  }
  const int direction = sort_columns_->empty() ? 0 : CompareRecords(Data(rollback), Data(item));
  FreeComplexFields(Data(item), true);
  std::memcpy(Data(item), Data(rollback), static_cast<size_t>(RecordSize()));
  block_manager_->FreeItem(rollback);
  SetRollback(item, nullptr);
  visible_items_.clear();
  if (!sort_columns_->empty()) MoveItemToSortedPosition(item, direction);
}

void TMemData::RevertCachedItem(PItemHeader item) {
  switch (Status(item)) {
    case isUpdated:
      RestoreRollbackItem(item);
      [[fallthrough]];
    case isUnmodified:
      SetStatus(item, isUnmodified);
      SetUpdateResult(item, urNone);
      SetFilterState(item, fsNotChecked);
      break;
    case isAppended:
      FreeRollback(item);
      RemoveItem(item);
      --record_count_;
      break;
    case isDeleted:
      SetStatus(item, isUnmodified);
      SetUpdateResult(item, urNone);
      SetFilterState(item, fsNotChecked);
      ++record_count_;
      break;
  }
  NotifyRevert();
}

// --- reverting ---------------------------------------------------------------------------------

void TMemData::RevertRecord() {
  if (current_item_ == nullptr) return;
  TCacheItem* prev = nullptr;
  TCacheItem* e = first_cache_item_;
  while (e != nullptr && e->Item != current_item_) {
    prev = e;
    e = e->Next;
  }
  if (e == nullptr) return;
  if (prev != nullptr)
    prev->Next = e->Next;
  else
    first_cache_item_ = e->Next;
  if (last_cache_item_ == e) last_cache_item_ = prev;
  ++cache_removals_;
  {
    ScopeExit atExit([&] { FreeCacheItem(e); });
    RevertCachedItem(current_item_);
  }
  // A record that comes back or leaves changes the numbers of the others.
  ReorderItems(nullptr, roFull);
}

void TMemData::CancelUpdates() {
  if (first_cache_item_ == nullptr) return;
  NotifyCancel();
  while (first_cache_item_ != nullptr) {
    TCacheItem* e = first_cache_item_;
    first_cache_item_ = e->Next;
    if (first_cache_item_ == nullptr) last_cache_item_ = nullptr;
    ++cache_removals_;
    {
      ScopeFail onFailure([&] {
        FreeCacheItem(e);
        ReorderItems(nullptr, roFull);
      });
      RevertCachedItem(e->Item);
    }
    FreeCacheItem(e);
  }
  last_cache_item_ = nullptr;
  ReorderItems(nullptr, roFull);
}

void TMemData::PutRecordUnmodified(void* recBuf) {
  if (current_item_ == nullptr) RaiseAssertion(UnitName, __LINE__, "");
  RemoveCacheItem(current_item_);
  FreeRollback(current_item_);
  SetStatus(current_item_, isUnmodified);
  SetUpdateResult(current_item_, urNone);
  PutRecord(recBuf);
}

void TMemData::GetOldRecord(void* recBuf) {
  if (GetBOF() || GetEOF() || current_item_ == nullptr) return;
  if (OmitRecord(current_item_)) GetNextRecord(nullptr);
  if (current_item_ == nullptr) return;
  PItemHeader rollback = Rollback(current_item_);
  std::memcpy(recBuf, Data(rollback != nullptr ? rollback : current_item_), static_cast<size_t>(RecordSize()));
}

// --- applying ----------------------------------------------------------------------------------

void TMemData::ApplyUpdates(TUpdateRecKinds kinds) {
  if (!cached_updates_) return;
  if (!active_) throw Exception(SApplyNotActive);

  // Without buffers of the caller the apply uses its own for the time of the walk.
  std::vector<uint8_t> ownNew, ownOld;
  void* const callerNew = new_cache_rec_buf_;
  void* const callerOld = old_cache_rec_buf_;
  const size_t size = static_cast<size_t>(RecordSize());
  if (new_cache_rec_buf_ == nullptr) {
    ownNew.assign(size, 0);
    new_cache_rec_buf_ = ownNew.data();
  }
  if (old_cache_rec_buf_ == nullptr) {
    ownOld.assign(size, 0);
    old_cache_rec_buf_ = ownOld.data();
  }
  auto restoreBuffers = [&]() {
    new_cache_rec_buf_ = callerNew;
    old_cache_rec_buf_ = callerOld;
  };

  PItemHeader saved = current_item_;
  in_cache_processing_ = true;
  bool reorder = false;
  const bool sorted = !sort_columns_->empty();

  // Copies the handler's record back and moves the item when its sort keys changed.
  auto storeBack = [&](PItemHeader item) {
    const int direction = sorted ? CompareRecords(new_cache_rec_buf_, Data(item)) : 0;
    std::memcpy(Data(item), new_cache_rec_buf_, size);
    return direction;
  };
  auto lastOfKind = [](TCacheItem* e, TItemStatus status) {
    for (TCacheItem* x = e->Next; x != nullptr; x = x->Next)
      if (Status(x->Item) == status) return false;
    return true;
  };
  auto inCache = [this](TCacheItem* e) {
    for (TCacheItem* x = first_cache_item_; x != nullptr; x = x->Next)
      if (x == e) return true;
    return false;
  };

  {
    ScopeFail onFailure([&] {
      // The failing record stays current; the rest of the cache is left as it is.
      in_cache_processing_ = false;
      restoreBuffers();
      if (reorder) ReorderItems(nullptr, roFull);
    });
    TCacheItem* runStart = nullptr;
    TCacheItem* e = first_cache_item_;
    while (e != nullptr) {
      PItemHeader item = e->Item;
      if (UpdateResult(item) == urApplied) {
        e = e->Next;
        continue;
      }
      TCacheItem* next = e->Next;
      current_item_ = item;
      TUpdateRecAction action = urFail;
      const uint32_t removals = cache_removals_;
      int direction = 0;
      switch (Status(item)) {
        case isUpdated:
          if (kinds & UpdateRecKindBit(ukUpdate)) {
            PItemHeader rollback = Rollback(item);
            KESTRO_ASSERT(rollback != nullptr, UnitName);
            std::memcpy(new_cache_rec_buf_, Data(item), size);
            std::memcpy(old_cache_rec_buf_, Data(rollback), size);
            NotifyApplyRecord(ukUpdate, action, lastOfKind(e, isUpdated));
            if (action != urSkip) {
              direction = storeBack(item);
              // The handler may have dropped the entry (and the rollback with it).
              rollback = Rollback(item);
              if (rollback != nullptr) {
                const bool alive = removals == cache_removals_ || inCache(e);
                if (alive && e->SavedItem == nullptr) {
                  PItemHeader s = NewItem();
                  std::memcpy(Data(s), Data(rollback), size);
                  AddRefComplexFields(Data(s));
                  e->SavedItem = s;
                }
                FreeComplexFields(Data(rollback), true);
                std::memcpy(Data(rollback), Data(item), size);
                AddRefComplexFields(Data(rollback));
              }
            }
          }
          break;
        case isAppended:
          if (kinds & UpdateRecKindBit(ukInsert)) {
            std::memcpy(new_cache_rec_buf_, Data(item), size);
            std::memcpy(old_cache_rec_buf_, Data(item), size);
            NotifyApplyRecord(ukInsert, action, lastOfKind(e, isAppended));
            direction = storeBack(item);
          }
          break;
        case isDeleted:
          if (kinds & UpdateRecKindBit(ukDelete)) {
            std::memcpy(new_cache_rec_buf_, Data(item), size);
            std::memcpy(old_cache_rec_buf_, Data(item), size);
            NotifyApplyRecord(ukDelete, action, lastOfKind(e, isDeleted));
          }
          break;
        default:
          RaiseAssertion(UnitName, __LINE__, "");
      }
      if (direction != 0) {
        MoveItemToSortedPosition(item, direction);
        reorder = true;
      }

      if (removals != cache_removals_ && !inCache(e)) {
        // The handler removed the entry: the walk goes on with the next one, which takes
        // the Action as its result before it is processed.
        if (next != nullptr && inCache(next)) {
          SetUpdateResult(next->Item, action);
          e = next;
        } else {
          e = first_cache_item_;
        }
        runStart = nullptr;
        continue;
      }
      SetUpdateResult(item, action);
      if (action != urSuspended && runStart != nullptr)
        for (TCacheItem* x = runStart; x != e && x != nullptr; x = x->Next) SetUpdateResult(x->Item, action);
      if (action == urRetry) {
        e = runStart != nullptr ? runStart : e;
        runStart = nullptr;
      } else if (action == urSuspended) {
        if (runStart == nullptr) runStart = e;
        e = next;
      } else {
        runStart = nullptr;
        e = next;
      }
    }
  }

  {
    ScopeExit atExit([&] {
      in_cache_processing_ = false;
      restoreBuffers();
    });
    NotifyAfterApply();
  }
  if (saved == nullptr || Marker(saved) == MarkerInUse) current_item_ = saved;
  if (reorder) ReorderItems(nullptr, roFull);
  NotifyApplied();
}

void TMemData::CommitUpdates() {
  if (GetUpdatesPending()) ApplyUpdates(AllUpdateRecKinds);
  in_cache_processing_ = true;
  auto fixLast = [this]() {
    last_cache_item_ = nullptr;
    for (TCacheItem* x = first_cache_item_; x != nullptr; x = x->Next) last_cache_item_ = x;
  };
  ScopeExit atExit([&] {
    fixLast();
    in_cache_processing_ = false;
  });
  TCacheItem** link = &first_cache_item_;
  while (*link != nullptr) {
    TCacheItem* e = *link;
    PItemHeader item = e->Item;
    if (UpdateResult(item) != urApplied) {
      link = &e->Next;
      continue;
    }
    *link = e->Next;
    ++cache_removals_;
    FreeRollback(item);
    if (Status(item) == isDeleted) {
      RemoveItem(item);
    } else {
      SetStatus(item, isUnmodified);
      SetUpdateResult(item, urNone);
    }
    FreeCacheItem(e);
  }
}

void TMemData::RestoreUpdates() {
  if (!cached_updates_) return;
  for (TCacheItem* e = first_cache_item_; e != nullptr; e = e->Next) {
    PItemHeader item = e->Item;
    if (e->SavedItem != nullptr) {
      PItemHeader rollback = Rollback(item);
      if (rollback != nullptr) {
        // The saved copy's references move to the rollback record.
        FreeComplexFields(Data(rollback), true);
        std::memcpy(Data(rollback), Data(e->SavedItem), static_cast<size_t>(RecordSize()));
        block_manager_->FreeItem(e->SavedItem);
      } else {
        FreeComplexFields(Data(e->SavedItem), true);
        block_manager_->FreeItem(e->SavedItem);
      }
      e->SavedItem = nullptr;
    }
    SetUpdateResult(item, urNone);
  }
}

}  // namespace kestro

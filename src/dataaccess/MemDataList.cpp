// MemData, the in-memory record list.
#include "dataaccess/MemDataList.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "datavalues/MemDataBlob.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

using namespace ItemHeader;

namespace {

constexpr const char* UnitName = "MemData";

// The generation of record lists: every InitData of a store takes the next value. Stores
// are filled on many threads at once (one per connection), so the counter is atomic.
std::atomic<int32_t> RefreshIterationCounter{0};

// The callers pass __LINE__, which expands where the check stands, so the assertion reports the
// line of the failed check and not the line of this helper.
[[noreturn]] void RaiseNoCurrent(int line) { RaiseAssertion(UnitName, line, ""); }

// Compares rather than subtracts, so numbers far apart cannot overflow. The result is exactly -1,
// 0 or 1.
int CompareBookmarks3(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

TMemData::TMemData() {
  own_block_manager_ = std::make_unique<TBlockManager>();
  block_manager_ = own_block_manager_.get();
  own_sort_columns_ = std::make_unique<std::vector<std::unique_ptr<TSortColumn>>>();
  sort_columns_ = own_sort_columns_.get();
  // InitData is virtual, but during construction the call stays at TMemData's own version. An
  // override in a derived store does not run here.
  InitData();
}

TMemData::~TMemData() {
  try {
    Close();
  } catch (...) {
    // A destructor may not throw; the data goes with the object.
  }
  // A clone borrowed its scratch buffers from the source in AttachToSource, so freeing them here
  // would pull them from under the source.
  if (!IsClone()) FreeCompareBufs();
}

void TMemData::CreateComponents() {
  TData::CreateComponents();
  own_block_manager_ = std::make_unique<TBlockManager>();
  // The assignment above destroys the former manager, so the raw pointer has to be set again at
  // once. The same holds for sort_columns_ below.
  block_manager_ = own_block_manager_.get();
  own_sort_columns_ = std::make_unique<std::vector<std::unique_ptr<TSortColumn>>>();
  sort_columns_ = own_sort_columns_.get();
  compare_buf_a_ = compare_buf_b_ = nullptr;
  own_compare_bufs_ = false;
}

void TMemData::FreeComponents() {
  // A clone's manager, sort columns and buffers are borrowed, so it skips this whole block and
  // leaves them to their owner.
  if (!IsClone()) {
    FreeCompareBufs();
    // The list object stays, so that the store always has one.
    own_sort_columns_->clear();
    sort_columns_ = own_sort_columns_.get();
    own_block_manager_.reset();
    // InitFieldsLayout and FreeData test this pointer for null, so it must not keep pointing at
    // the destroyed manager.
    block_manager_ = nullptr;
    visible_items_.clear();
  }
  TData::FreeComponents();
}

// --- items -------------------------------------------------------------------------------

void TMemData::InitItem(PItemHeader item) {
  SetRollback(item, nullptr);
  SetStatus(item, isUnmodified);
  SetUpdateResult(item, urNone);
  SetFilterState(item, fsNotChecked);
  SetRecNo(item, 0);
  SetOrder(item, 0);
}

PItemHeader TMemData::NewItem() {
  PItemHeader item = nullptr;
  block_manager_->AllocItem(item);
  InitItem(item);
  return item;
}

PItemHeader TMemData::AppendItem() {
  PItemHeader item = NewItem();
  SetPrev(item, last_item_);
  SetNext(item, nullptr);
  // A provisional number, one past that of the last item: after 7 comes 8. InternalInsert
  // renumbers through ReorderItems once the record is stored and its visibility is known.
  SetRecNo(item, last_item_ != nullptr ? RecNo(last_item_) + 1 : 1);
  if (last_item_ != nullptr)
    SetNext(last_item_, item);
  else
    first_item_ = item;
  last_item_ = item;
  return item;
}

// The new item is linked but does not become current; InternalInsert does that. At Bof the first
// item is made current, so the new one lands in front of it, and an empty list falls through to
// AppendItem.
PItemHeader TMemData::InsertItem() {
  if (eof_ && current_item_ == nullptr) return AppendItem();
  if (bof_ && current_item_ == nullptr) current_item_ = first_item_;
  if (current_item_ == nullptr) return AppendItem();
  PItemHeader item = NewItem();
  PItemHeader prev = Prev(current_item_);
  SetPrev(item, prev);
  SetNext(item, current_item_);
  SetPrev(current_item_, item);
  if (prev != nullptr)
    SetNext(prev, item);
  else
    first_item_ = item;
  return item;
}

// record_count_ and the record numbers are left as they were. The caller lowers the count and then
// calls ReorderItems, as DeleteRecord does.
void TMemData::RemoveItem(PItemHeader item) {
  if (item == nullptr) return;
  PItemHeader prev = Prev(item);
  PItemHeader next = Next(item);
  if (prev == nullptr && next == nullptr) {
    first_item_ = last_item_ = current_item_ = nullptr;
    bof_ = eof_ = true;
  } else if (prev == nullptr) {
    first_item_ = next;
    SetPrev(next, nullptr);
    if (current_item_ == item) current_item_ = next;
  } else if (next == nullptr) {
    last_item_ = prev;
    SetNext(prev, nullptr);
    if (current_item_ == item) current_item_ = prev;
  } else {
    SetNext(prev, next);
    SetPrev(next, prev);
    if (current_item_ == item) current_item_ = next;
  }
  visible_items_.clear();
  // The out-of-record values are found through the record data, so they must be released before
  // the item goes back to the allocator.
  FreeComplexFields(Data(item), true);
  block_manager_->FreeItem(item);
}

bool TMemData::SetCurrentItem(PItemHeader item) {
  if (item == nullptr || Marker(item) != MarkerInUse) return false;
  current_item_ = item;
  bof_ = eof_ = false;
  return true;
}

bool TMemData::IsFiltered() const {
  return cached_updates_ || FilterFunc.Assigned() || Filter() != nullptr || FilterMDFunc.Assigned();
}

// OmitRecord and the filter updates are in MemDataFilterView.cpp.

// --- navigation --------------------------------------------------------------------------

void TMemData::SetToBegin() {
  current_item_ = nullptr;
  bof_ = true;
  // With a current item of nil, the flags alone tell the position. eof_ is cleared only when there
  // is an item to walk to, so an empty list fresh from InitData stays at Bof and Eof at once and
  // walks in either direction stop immediately.
  if (first_item_ != nullptr) eof_ = false;
}

void TMemData::SetToEnd() {
  current_item_ = nullptr;
  eof_ = true;
  if (first_item_ != nullptr) bof_ = false;
}

// Steps over hidden items and stops on the first visible one. When none is left, the current item
// becomes nil with eof_ set, so a further call returns at once and GetPriorRecord starts from the
// last item.
void TMemData::GetNextRecord(void* recBuf) {
  if (GetEOF()) return;
  PItemHeader item;
  if (GetBOF()) {
    bof_ = false;
    item = first_item_;
  } else {
    item = current_item_ != nullptr ? Next(current_item_) : first_item_;
  }
  while (item != nullptr && OmitRecord(item)) item = Next(item);
  if (item == nullptr) {
    eof_ = true;
    current_item_ = nullptr;
    return;
  }
  current_item_ = item;
  if (recBuf != nullptr) GetRecord(recBuf);
}

// The same walk backward: from Eof it begins at the last item, and running out of visible items
// leaves the store at Bof, from where GetNextRecord starts over at the first item.
void TMemData::GetPriorRecord(void* recBuf) {
  if (GetBOF()) return;
  PItemHeader item;
  if (GetEOF()) {
    eof_ = false;
    item = last_item_;
  } else {
    item = current_item_ != nullptr ? Prev(current_item_) : last_item_;
  }
  while (item != nullptr && OmitRecord(item)) item = Prev(item);
  if (item == nullptr) {
    bof_ = true;
    current_item_ = nullptr;
    return;
  }
  current_item_ = item;
  if (recBuf != nullptr) GetRecord(recBuf);
}

void TMemData::GetRecord(void* recBuf) {
  if (GetEOF() || GetBOF()) return;
  // A current record that became hidden, for instance after an update, is not returned: the
  // position moves on to the next visible one. GetNextRecord calls back here with an item that
  // just passed the test, which then goes straight to the copy below.
  if (current_item_ == nullptr || OmitRecord(current_item_)) {
    GetNextRecord(recBuf);
    return;
  }
  block_manager_->GetRecord(current_item_, recBuf);
}

int32_t TMemData::GetRecordNo() const {
  return current_item_ != nullptr ? RecNo(current_item_) + rec_no_offset_ : 0;
}

void TMemData::BuildVisibleItems() {
  visible_items_.clear();
  // The count is clamped at 0 because a negative one would turn into a huge size_t in the cast.
  visible_items_.reserve(static_cast<size_t>(std::max<int32_t>(GetRecordCount(), 0)));
  for (PItemHeader item = first_item_; item != nullptr; item = ItemHeader::Next(item))
    if (Visible(item)) visible_items_.push_back(item);
}

void TMemData::SetRecordNo(int32_t n) {
  if (first_item_ == nullptr || n < 1) return;
  if (!visible_items_.empty()) {
    current_item_ = static_cast<size_t>(n) <= visible_items_.size() ? visible_items_[n - 1] : nullptr;
    return;
  }
  PItemHeader p = current_item_ != nullptr ? current_item_ : first_item_;
  PItemHeader q = last_item_;
  while (q != nullptr && OmitRecord(q)) q = Prev(q);
  if (q == nullptr) return;
  // Both distances are taken in 64 bits so that the sums and differences cannot overflow int32.
  const int64_t dq = std::llabs(static_cast<int64_t>(RecNo(q)) + rec_no_offset_ - n);
  const int64_t dp = std::llabs(static_cast<int64_t>(RecNo(p)) + rec_no_offset_ - n);
  PItemHeader item;
  bool forward;
  // Starts from the nearest of three places: the first item, the current one or the last visible
  // one. With the current item at 40 and the last at 100, offset 0, n = 10 gives dp 30 and dq 90
  // and walks forward from the first; n = 90 gives 50 and 10 and walks back from the last; n = 50
  // walks forward from 40.
  if (n < dq && n < dp) {
    item = first_item_;
    forward = true;
  } else {
    item = dq < dp ? q : p;
    forward = RecNo(item) + rec_no_offset_ < n;
  }
  while (item != nullptr) {
    // The number alone is not enough. A hidden item carries 0, so with an offset of 3 it would
    // answer to record number 3 and be taken for the visible one.
    if (RecNo(item) + rec_no_offset_ == n && !OmitRecord(item)) {
      current_item_ = item;
      bof_ = eof_ = false;
      return;
    }
    if (forward) {
      // At the end of the list a derived store may append more items, so Next is read again after
      // the call. The Fetch of this class adds none and the walk ends.
      if (Next(item) == nullptr) Fetch(false);
      item = Next(item);
    } else {
      item = Prev(item);
    }
  }
}

// --- bookmarks ---------------------------------------------------------------------------

void TMemData::GetBookmark(TRecBookmark& bookmark) {
  bookmark.RefreshIteration = refresh_iteration_;
  bookmark.Item = current_item_;
  bookmark.RecNo = current_item_ != nullptr ? RecNo(current_item_) + rec_no_offset_ : -1;
}

void TMemData::SetToBookmark(const TRecBookmark* bookmark) {
  if (bookmark == nullptr) return;
  // The item pointer may be followed only within the same generation, since a new one means that
  // InitData dropped the items. An item removed within the generation fails the marker test in
  // SetCurrentItem, and the saved record number is tried instead.
  if (bookmark->RefreshIteration == refresh_iteration_ && bookmark->Item != nullptr &&
      SetCurrentItem(static_cast<PItemHeader>(bookmark->Item)))
    return;
  if (bookmark->RecNo != -1) SetRecordNo(bookmark->RecNo);
}

bool TMemData::BookmarkValid(const TRecBookmark* bookmark) const {
  if (bookmark == nullptr) return false;
  const bool current = bookmark->RefreshIteration == refresh_iteration_;
  auto* item = static_cast<PItemHeader>(bookmark->Item);
  bool result = (bookmark->RecNo != -1 && bookmark->RecNo <= record_count_) ||
                (current && item != nullptr && RecNo(item) != -1 && RecNo(item) <= record_count_);
  // Under a filter, a bookmark of this generation must also name a visible item; a number within
  // range does not suffice. The const_cast is needed because OmitRecord stores its answer in the
  // item.
  if (result && IsFiltered() && current)
    result = item != nullptr && !const_cast<TMemData*>(this)->OmitRecord(item);
  return result;
}

int TMemData::CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) const {
  // A nil bookmark sorts after a real one, and two nil bookmarks are equal.
  if (a == nullptr || b == nullptr) return a != nullptr ? -1 : (b != nullptr ? 1 : 0);
  if (a->RefreshIteration == refresh_iteration_ && b->RefreshIteration == refresh_iteration_) {
    if (a->Item != nullptr && a->Item == b->Item) return 0;
    // The numbers are read from the items, not from the bookmarks, so renumbering since the
    // bookmarks were taken does not spoil the order. The saved numbers serve when a bookmark is of
    // another generation or has no item.
    if (a->Item != nullptr && b->Item != nullptr)
      return CompareBookmarks3(RecNo(static_cast<PItemHeader>(a->Item)), RecNo(static_cast<PItemHeader>(b->Item)));
  }
  return CompareBookmarks3(a->RecNo, b->RecNo);
}

// --- changing records --------------------------------------------------------------------

void TMemData::PutRecord(void* recBuf) {
  if (current_item_ == nullptr) RaiseNoCurrent(__LINE__);
  visible_items_.clear();
  // The cached answer belonged to the old contents. Without the reset, OmitRecord would go on
  // returning it for the new record.
  SetFilterState(current_item_, fsNotChecked);
  block_manager_->PutRecord(current_item_, recBuf);
}

void TMemData::InternalInsert(void* recBuf) {
  PItemHeader item = InsertItem();
  // The record the new item was linked in front of tells the direction of the sorted place.
  PItemHeader successor = Next(item);
  // PutRecord writes to the current item and asserts that there is one, so the new item has to
  // become current first.
  current_item_ = item;
  bof_ = eof_ = false;
  PutRecord(recBuf);
  if (has_blob_fields_) {
    const int count = Fields().Count();
    for (int i = 0; i < count; ++i) {
      TFieldDesc* f = Fields().Items(i);
      if (f == nullptr || !f->IsBlob() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
      void* handle = nullptr;
      Word len = 0;
      bool isBlank = false;
      GetField(f, recBuf, &handle, len, false, isBlank);
      // For a nil handle or an object that is not a blob the cast gives nil, and the field is
      // passed over.
      if (auto* blob = dynamic_cast<TBlob*>(static_cast<TSharedObject*>(handle)); blob != nullptr) blob->Commit();
    }
  }
  if (!sort_columns_->empty())
    MoveToSortedPosition(successor != nullptr ? CompareRecords(recBuf, Data(successor)) : -1);
  if (cached_updates_ && !local_update_) {
    // The status has to be set before Visible is asked below: under cached updates the filter test
    // looks at it and caches the answer.
    SetStatus(item, isAppended);
    SetUpdateResult(item, urNone);
  }
  // Counted before ReorderItems, which uses record_count_ to choose the end to renumber toward
  // and, when no visible item follows, as the number to count down from.
  if (Visible(item)) ++record_count_;
  ReorderItems(item, roInsert);
}

void TMemData::InsertRecord(void* recBuf) {
  // Called before the list is touched, so an exception from the notification leaves the list as it
  // was. UpdateRecord and DeleteRecord keep the same order.
  if (!cached_updates_) NotifyInsert(recBuf);
  InternalInsert(recBuf);
  if (cached_updates_ && !local_update_) AddCacheItem(current_item_);
}

void TMemData::AppendRecord(void* recBuf) {
  SetToEnd();
  InsertRecord(recBuf);
}

void TMemData::UpdateRecord(void* recBuf) {
  if (current_item_ == nullptr) RaiseNoCurrent(__LINE__);
  if (!cached_updates_)
    NotifyUpdate(recBuf);
  else if (!local_update_)
    CacheUpdate();
  use_mapping_ = false;
  // Compared while the item still holds the old record, since PutRecord overwrites it. A positive
  // result means that the new values sort later and the item has to move forward.
  const int direction = sort_columns_->empty() ? 0 : CompareRecords(recBuf, Data(current_item_));
  PutRecord(recBuf);
  if (direction != 0) {
    MoveToSortedPosition(direction);
    // The full pass counts the visible records anew, so record_count_ needs a manual correction
    // only in the branch below, where no such pass runs.
    ReorderItems(nullptr, roFull);
  } else if (OmitRecord(current_item_)) {
    --record_count_;
  }
}

void TMemData::DeleteRecord() {
  if (current_item_ == nullptr) RaiseNoCurrent(__LINE__);
  // Asked before the removal, so that a store that can supply more records has a successor linked
  // in time; RemoveItem would otherwise fall back to the predecessor.
  if (Next(current_item_) == nullptr) Fetch(false);
  if (!cached_updates_) {
    CheckFetched(Data(current_item_), nullptr);
    NotifyDelete();
    RemoveItem(current_item_);
    --record_count_;
    // The removal has already moved current_item_ to a neighbour, and numbering starts there. For
    // an emptied list it is nil, and ReorderItems just drops the visible items.
    ReorderItems(current_item_, roDelete);
  } else if (!local_update_) {
    if (CacheDelete()) {
      --record_count_;
      ReorderItems(current_item_, roDelete);
    }
  } else {
    // Read before the revert, which may take the current item away. For an appended record the
    // revert is the whole deletion, while for others the item is still to be removed.
    const bool appended = Status(current_item_) == isAppended;
    RevertRecord();
    if (!appended) {
      RemoveItem(current_item_);
      --record_count_;
    }
    ReorderItems(current_item_, roDelete);
  }
}

void TMemData::PostRecord(void* recBuf) {
  const TMethod<bool(void*)> filter = FilterFunc;
  FilterFunc.Clear();
  {
    // Puts the filter function back at the end of this inner scope, also when the post throws, so
    // that the test after the scope sees it again.
    ScopeExit atExit([&] { FilterFunc = filter; });
    TData::PostRecord(recBuf);
  }
  if (FilterFunc && current_item_ != nullptr) {
    // Any answer cached during the post was found without the filter function, so it has to be
    // worked out again.
    SetFilterState(current_item_, fsNotChecked);
    if (OmitRecord(current_item_)) --record_count_;
  }
}

void TMemData::CalcRecords(PItemHeader first, PItemHeader last) {
  // A store with a separate calculated area is left alone here. Otherwise the hook gets the item's
  // own record as its target, with nil for the second argument, unlike the filter test, which
  // passes a scratch buffer and the source record.
  if (!CalcFieldsHook || GetCalcRecordSize() != 0) return;
  if (first == nullptr) first = first_item_;
  if (last == nullptr) last = last_item_;
  for (PItemHeader item = first; item != nullptr; item = Next(item)) {
    CalcFieldsHook(Data(item), nullptr);
    if (item == last) break;
  }
}

// Forward, numbering continues from the nearest visible predecessor, or from 1 without one;
// backward, it counts down from the item's own number. After a visible 4, the items visible,
// hidden, visible get 5, nothing and 6, and record_count_ grows by 2 unless noCount is set. Hidden
// items keep their old number here, whereas ReorderItems sets it to 0.
void TMemData::RenumberFrom(PItemHeader item, bool noCount, bool backward) {
  if (item == nullptr) return;
  int32_t number;
  if (backward) {
    number = RecNo(item);
  } else {
    number = 1;
    for (PItemHeader p = Prev(item); p != nullptr; p = Prev(p))
      if (!OmitRecord(p)) {
        number = RecNo(p) + 1;
        break;
      }
  }
  for (PItemHeader p = item; p != nullptr; p = backward ? Prev(p) : Next(p)) {
    if (OmitRecord(p)) continue;
    SetRecNo(p, backward ? number-- : number++);
    if (!noCount && !backward) ++record_count_;
  }
}

void TMemData::ReorderItems(PItemHeader item, TReorderOption option) {
  visible_items_.clear();
  if (item == nullptr) {
    if (option != roFull || first_item_ == nullptr) return;
    item = first_item_;
  }
  int32_t c = 1;
  if (option != roFull) {
    PItemHeader next = Next(item);
    PItemHeader prev = Prev(item);
    if (next != nullptr) {
      c = RecNo(next);
    } else if (prev != nullptr) {
      c = RecNo(prev);
    } else {
      // The item is alone in the list, so its number is absolute and any offset left from earlier
      // changes is dropped.
      SetRecNo(item, OmitRecord(item) ? 0 : 1);
      rec_no_offset_ = 0;
      return;
    }
  }
  const bool saveOrder = option == roFull && !order_saved_;
  auto number = [&](PItemHeader p, int32_t n) {
    // The old number must be copied before the next line overwrites it. This happens in the first
    // full pass alone; later ones would save sorted positions instead, so order_saved_ blocks them
    // until InitData clears it.
    if (saveOrder) SetOrder(p, RecNo(p));
    SetRecNo(p, n);
  };
  const uint64_t half = static_cast<uint64_t>(static_cast<int64_t>(record_count_) + rec_no_offset_) >> 1;
  // Picks the shorter side. With 101 records and offset 0, half is 50: a change near 80 renumbers
  // from the item to the end of the list, a change near 10 renumbers back to its start.
  if (option == roFull || static_cast<int64_t>(half) < c) {
    int32_t n = 1;
    bool found = false;
    for (PItemHeader p = Prev(item); p != nullptr; p = Prev(p))
      if (!OmitRecord(p)) {
        n = RecNo(p) + 1;
        found = true;
        break;
      }
    // No visible item precedes, so the numbers restart at 1 and are exact as they stand.
    if (!found) rec_no_offset_ = 0;
    for (PItemHeader p = item; p != nullptr; p = Next(p)) number(p, OmitRecord(p) ? 0 : n++);
  } else {
    PItemHeader s = Next(item);
    while (s != nullptr && OmitRecord(s)) s = Next(s);
    int32_t n;
    if (s != nullptr) {
      // Inserting in front of item 10 with offset 0: the new item gets 9, the nine before it get 8
      // down to 0, and the offset becomes 1. Outside they read as 1 to 9 and 10, and the untouched
      // successor as 11. A visible item can therefore hold 0 or less in its header.
      n = RecNo(s) - 1;
      if (option == roDelete)
        --rec_no_offset_;
      else if (!OmitRecord(item))
        ++rec_no_offset_;
    } else {
      // No visible item follows, so the last visible one is number record_count_ itself and no
      // offset is needed.
      n = record_count_;
      rec_no_offset_ = 0;
    }
    for (PItemHeader p = item; p != nullptr; p = Prev(p)) number(p, OmitRecord(p) ? 0 : n--);
  }
  if (saveOrder) order_saved_ = true;
  if (option == roFull) {
    // A full pass also follows a change of the filter, when the old count says nothing about how
    // many items are visible now.
    int32_t count = 0;
    for (PItemHeader p = first_item_; p != nullptr; p = Next(p))
      if (!OmitRecord(p)) ++count;
    record_count_ = count;
  }
  SyncClones();
}

// --- life cycle ---------------------------------------------------------------------------

void TMemData::InitData() {
  first_item_ = last_item_ = current_item_ = nullptr;
  first_cache_item_ = last_cache_item_ = nullptr;
  bof_ = eof_ = true;
  record_count_ = 0;
  rec_no_offset_ = 0;
  fetched_rows_ = 0;
  order_saved_ = false;
  // A clone stops here because its generation number is the source's, copied in AttachToSource; a
  // new one would make bookmarks of the source look outdated.
  if (IsClone()) return;
  // The new number outdates the item pointers in earlier bookmarks, which SetToBookmark then no
  // longer follows.
  refresh_iteration_ = ++RefreshIterationCounter;
  visible_items_.clear();
}

void TMemData::FreeData() {
  // The items belong to the source, so a clone just forgets its pointers to them.
  if (IsClone()) {
    InitData();
    return;
  }
  // Records release their values one by one unless only string-heap values are kept
  // outside them and the heap can drop them all at once.
  bool release = false;
  bool heapValues = false;
  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Fields().Items(i);
    if (f == nullptr || !f->IsSharedObject()) continue;
    const Word t = f->DataType();
    if (t == dtExtString || t == dtExtWideString || t == dtExtVarBytes)
      heapValues = true;
    else
      release = true;
  }
  // With string fields alone and no large buffers, the heap is cleared in one go and the items are
  // not visited. A single shared field of another type, or a large buffer, forces the walk over
  // every record.
  if (!release && heapValues) {
    if (StringHeap().HasLargeBuffers())
      release = true;
    else
      StringHeap().Clear();
  }
  if (release && block_manager_ != nullptr) {
    // This walk and the one over the rollback records read record data inside the blocks, so both
    // must come before FreeAllBlocks.
    for (PItemHeader item = first_item_; item != nullptr; item = Next(item)) FreeComplexFields(Data(item), true);
    for (TCacheItem* entry = first_cache_item_; entry != nullptr; entry = entry->Next)
      if (PItemHeader rollback = Rollback(entry->Item); rollback != nullptr) FreeComplexFields(Data(rollback), true);
  }
  // The saved copies hold references of their own.
  FreeCacheItems(release);
  StringHeap().Clear();
  if (block_manager_ != nullptr) block_manager_->FreeAllBlocks();
  // Every item pointer is stale once the blocks are gone; InitData resets the list ends, the
  // current item and the cache list.
  InitData();
}

void TMemData::Reopen() {
  TData::Reopen();
  visible_items_.clear();
  if (!GetFilterText().empty()) FilterUpdated();
  if (!sort_columns_->empty()) SortItems();
}

void TMemData::InitFieldsLayout() {
  TData::InitFieldsLayout();
  // Sets the size of the record part of the items before any are allocated for the new layout. A
  // clone must not touch it, as the manager is shared with the source.
  if (block_manager_ != nullptr && !IsClone()) block_manager_->RecordSize = RecordSize();
  ParseIndexFieldNames();
}

void TMemData::ClearFields() {
  // The columns were parsed against the present fields, so they go before the field list is
  // cleared.
  if (sort_columns_ != nullptr) ClearSortColumns();
  TData::ClearFields();
}

void TMemData::AttachToSource(TData* source) {
  TData::AttachToSource(source);
  auto* src = dynamic_cast<TMemData*>(source);
  if (src == nullptr) return;
  // The manager, items, sort columns and buffers are shared by plain pointer, without any
  // ownership, so the source has to outlive the attachment.
  block_manager_ = src->block_manager_;
  first_item_ = src->first_item_;
  last_item_ = src->last_item_;
  first_cache_item_ = src->first_cache_item_;
  last_cache_item_ = src->last_cache_item_;
  visible_items_ = src->visible_items_;
  sort_columns_ = src->sort_columns_;
  index_field_names_ = src->index_field_names_;
  compare_buf_a_ = src->compare_buf_a_;
  compare_buf_b_ = src->compare_buf_b_;
  order_saved_ = src->order_saved_;
  refresh_iteration_ = src->refresh_iteration_;
  fetched_rows_ = src->fetched_rows_;
  // The position is not shared: each clone walks the common list with its own current item.
  current_item_ = nullptr;
  active_ = true;
}

void TMemData::DetachFromSource() {
  if (!IsClone()) return;
  active_ = false;
  TData::DetachFromSource();
  // The shared list stays with the source.
  InitData();
}

void TMemData::SyncWithSource() {
  if (auto* src = dynamic_cast<TMemData*>(CloneSource()); src != nullptr) {
    order_saved_ = src->order_saved_;
    // An insert, a removal or a sort in the source can change the ends of the list, and the clone
    // holds copies of these pointers. Its current item is left as it is.
    first_item_ = src->first_item_;
    last_item_ = src->last_item_;
  }
  TData::SyncWithSource();
}

}  // namespace kestro

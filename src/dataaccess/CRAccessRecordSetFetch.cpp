// The abstract record set: block fetch into the record list and the navigation that drives it.
#include <vector>

#include "dataaccess/CRAccessRecordSet.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

using namespace ItemHeader;

namespace {

constexpr const char* UnitName = "CRAccess";
constexpr const char* SFetchCanceled = "Query opening was canceled during data fetching";
constexpr const char* SUniDirectionalIndex = "IndexFieldNames must be empty when UniDirectional is True";
constexpr const char* SFetchRowsRange = "FetchRows must be between 1 and 65535";

}  // namespace

// ---- fetch ----------------------------------------------------------------------------------

void TCRRecordSet::FetchBlock(PBlockHeader block, bool fetchBack, int32_t& rowsObtained) {
  (void)block;
  (void)fetchBack;
  // Zero rows makes FetchRowsBlock give the block back, call EndOfFetch and report false, so with
  // this body a fetch ends at once.
  rowsObtained = 0;
}

// There are two ways to stop a fetch: the fetch_canceled_ flag raises an exception, while a hook
// that sets cancel makes Fetch return false quietly.
void TCRRecordSet::CheckFetchCanceled(bool& cancel) {
  if (fetch_canceled_) throw Exception(SFetchCanceled);
  cancel = false;
  if (BeforeFetchHook) BeforeFetchHook(cancel);
  if (cancel) {
    const TCursorState state = command_->GetCursorState();
    // Only a cursor already in mid-fetch is moved to csFetched, after which Fetch asks for no more
    // blocks. In an earlier state the cursor stays as it is, and the next Fetch runs the hook
    // again.
    if (state == csFetching || state == csFetchingAll) command_->SetCursorState(csFetched);
  }
}

void TCRRecordSet::DoAfterFetch() {
  if (AfterFetchHook) AfterFetchHook();
  SyncClones();
}

// Returns true only when a block brought at least one row. A clone never reads the cursor itself:
// its source fetches and the clone then takes over the result through SyncWithSource, even when no
// rows came.
bool TCRRecordSet::Fetch(bool fetchBack) {
  TCriticalSection* cloneLock = EnterCloneLock();
  // Releases the lock on every way out, exceptions included; EnterCloneLock may give null, and
  // then there is nothing to leave.
  ScopeExit leaveCloneLock([&] {
    if (cloneLock != nullptr) cloneLock->Leave();
  });
  if (IsClone()) {
    auto* source = dynamic_cast<TCRRecordSet*>(CloneSource());
    if (source == nullptr) return false;
    const bool fetched = source->Fetch(fetchBack);
    SyncWithSource();
    return fetched;
  }
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  bool result = false;
  const TCursorState state = command_->GetCursorState();
  if (state != csInactive && state != csFetched) {
    bool cancel = false;
    CheckFetchCanceled(cancel);
    if (cancel) return false;
    {
      // Runs only when FetchRowsBlock throws. The end flag of the fetch direction is set, and the
      // hook and the clones still hear of the fetch. The scope closes before the normal
      // DoAfterFetch call, so a failure in that call does not run it a second time.
      ScopeFail onFailure([&] {
        if (fetchBack)
          bof_ = true;
        else
          eof_ = true;
        DoAfterFetch();
      });
      result = FetchRowsBlock(fetchBack);
    }
    DoAfterFetch();
  }
  // Tested even when no block was requested above, because the cursor may have reached csFetched
  // earlier.
  if (command_->GetCursorState() == csFetched && UnprepareAfterFetch()) {
    // The command type is read before InternalUnprepare and put back after it, so the record set
    // keeps it while unprepared.
    const TCommandType commandType = GetCommandType();
    InternalUnprepare();
    command_type_ = commandType;
    prepared_ = false;
  }
  return result;
}

void TCRRecordSet::FetchAll() {
  // Ends at the first forward fetch without rows, which includes a fetch canceled by the hook.
  while (Fetch(false)) {
  }
}

// Empties the object slots of every item, not just of those that will get rows, since the row
// count is not known yet. Freeing the block after a failed or short fetch then finds null instead
// of leftover bytes.
void TCRRecordSet::InitBlockFields(PBlockHeader block) {
  if (!HasComplexFields()) return;
  const Word count = BlockHeader::ItemCount(block);
  const int fieldCount = Fields().Count();
  for (int i = 0; i < fieldCount; ++i) {
    TFieldDesc* f = Fields().Items(i);
    if (f == nullptr || !f->IsSharedObject() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    for (int j = 0; j < count; ++j) PutObjectToBuf(FieldData(Data(BlockManager().BlockItem(block, j)), *f), nullptr);
  }
}

void TCRRecordSet::FreeBlockComplexFields(PBlockHeader block, int count) {
  if (!HasComplexFields()) return;
  // A negative count stands for all items of the block.
  const int n = count < 0 ? BlockHeader::ItemCount(block) : count;
  for (int j = 0; j < n; ++j) FreeComplexFields(Data(BlockManager().BlockItem(block, j)), true);
}

// Gets a block, lets FetchBlock fill it and links its rows into the list. On failure the block is
// returned and the list put back into a consistent state before HandleFetchError decides whether
// the exception goes on.
bool TCRRecordSet::FetchRowsBlock(bool fetchBack) {
  if (fetch_rows_ < 1 || fetch_rows_ > 65535) throw Exception(SFetchRowsRange);
  if (fetching_by_key_) return FetchKeyBlock(fetchBack);
  if (command_->GetCursorState() < csFetching) command_->SetCursorState(csFetching);
  if (!CanFetch(fetchBack)) return false;

  TBlockManager& manager = BlockManager();
  const auto itemCount = static_cast<Word>(fetch_rows_);  // 1..65535 (SetProp checks)
  PBlockHeader block = nullptr;
  bool reused = false;
  // A new block is taken for an empty list or when earlier rows must stay loaded. Otherwise the
  // first block is filled again, so its previous rows are overwritten.
  if (manager.FirstBlock() == nullptr || !(uni_directional_ || FetchesBackward())) {
    manager.AllocBlock(block, itemCount);
    // Every item is the record list's until the rows are linked; the leftovers then go to
    // the free list.
    for (int i = 0; i < itemCount; ++i) {
      PItemHeader item = manager.BlockItem(block, i);
      SetBlock(item, block);
      SetMarker(item, MarkerInUse);
    }
    BlockHeader::SetUsedItems(block, itemCount);
  } else {
    block = manager.FirstBlock();
    reused = true;
    // The old rows' objects are released before InitBlockFields sets their slots to null, or they
    // would be lost.
    FreeBlockComplexFields(block);
    // Items of the block that wait on the free list (deleted rows) are taken off it first.
    const Word count = BlockHeader::ItemCount(block);
    int freeItems = 0;
    for (int i = 0; i < count; ++i)
      if (Marker(manager.BlockItem(block, i)) == MarkerFree) ++freeItems;
    std::vector<PItemHeader> others;
    // AllocItem may also hand out free items of other blocks. These are set aside and returned
    // only after the loop, as returning them at once could bring the same item up again. With 2
    // free items here and one foreign item drawn between them, the loop makes 3 calls.
    while (freeItems > 0) {
      PItemHeader item = nullptr;
      manager.AllocItem(item);
      if (Block(item) == block)
        --freeItems;
      else
        others.push_back(item);
    }
    for (PItemHeader item : others) manager.FreeItem(item);
  }
  if (fetch_buffer_ == nullptr) AllocFetchBuffer();

  // Kept for a failure while a new block is being linked; the catch part restores the list from
  // them.
  PItemHeader savedFirst = first_item_;
  PItemHeader savedLast = last_item_;
  bool result = false;
  try {
    InitBlockFields(block);
    fetching_block_ = true;
    int32_t rows = 0;
    FetchBlock(block, fetchBack, rows);
    fetching_block_ = false;
    rows_obtained_ = rows;
    // Must come before linking, because LinkFetchedBlock uses the row count as an index into the
    // block.
    if (rows < 0 || rows > BlockHeader::ItemCount(block)) RaiseAssertion(UnitName, __LINE__, "Rows out of block");
    if (rows > 0) {
      result = true;
      LinkFetchedBlock(block, rows, fetchBack);
      ProcessFetchedBlock(block, fetchBack);
      const TCursorState state = command_->GetCursorState();
      // The cursor may have finished while the block was filled, and then no further fetch needs
      // the buffer.
      if (state == csInactive || state == csFetched) FreeFetchBuffer();
    } else {
      FreeBlockComplexFields(block);
      manager.FreeBlock(block);
      if (reused) {
        // The list lived in the block that is gone.
        first_item_ = last_item_ = current_item_ = nullptr;
      }
      // Tells the catch part that the block is already freed, in case one of the following calls
      // throws.
      block = nullptr;
      FreeFetchBuffer();
      EndOfFetch(fetchBack);
      if (manager.FirstBlock() == nullptr) InitData();
    }
  } catch (const std::exception& e) {
    fetching_block_ = false;
    if (block != nullptr) {
      FreeBlockComplexFields(block);
      if (manager.FirstBlock() != nullptr) {
        manager.FreeBlock(block);
        if (reused) {
          first_item_ = last_item_ = current_item_ = nullptr;
        } else {
          // Linking may already have tied new items to the old ends of the list, so both ends are
          // restored and their outward links cut. A current item inside the freed block is dropped
          // too.
          first_item_ = savedFirst;
          last_item_ = savedLast;
          if (first_item_ != nullptr) SetPrev(first_item_, nullptr);
          if (last_item_ != nullptr) SetNext(last_item_, nullptr);
          if (current_item_ != nullptr && Block(current_item_) == block) current_item_ = nullptr;
        }
        visible_items_.clear();
      }
    }
    // When HandleFetchError returns true the exception ends here and the caller sees a fetch
    // without rows.
    if (!HandleFetchError(e)) throw;
    return false;
  }
  return result;
}

void TCRRecordSet::LinkFetchedBlock(PBlockHeader block, int32_t count, bool fetchBack) {
  TBlockManager& manager = BlockManager();
  // Both numbers are read before the loop below: in a reused block the first and last items are
  // among those InitItem is about to set up again.
  const int32_t firstRecNo = first_item_ != nullptr ? RecNo(first_item_) : 0;
  const int32_t lastRecNo = last_item_ != nullptr ? RecNo(last_item_) : 0;
  const Word itemCount = BlockHeader::ItemCount(block);

  for (int i = 0; i < count; ++i) {
    PItemHeader item = manager.BlockItem(block, i);
    SetBlock(item, block);
    SetMarker(item, MarkerInUse);
    InitItem(item);
  }
  visible_items_.clear();

  PItemHeader firstNew = manager.BlockItem(block, 0);
  PItemHeader lastNew = manager.BlockItem(block, count - 1);
  if (fetchBack) {
    if (first_item_ == nullptr) last_item_ = lastNew;
    if (first_item_ != nullptr) SetRecNo(first_item_, firstRecNo);
    // Goes from the last row to the first, putting each in front of the list, so the rows keep
    // their order. Three rows before a first item numbered 10 get 9, 8 and 7. In an empty list the
    // last row takes record_count_.
    for (int i = count - 1; i >= 0; --i) {
      PItemHeader item = manager.BlockItem(block, i);
      SetPrev(item, nullptr);
      SetNext(item, first_item_);
      SetRecNo(item, first_item_ != nullptr ? RecNo(first_item_) - 1 : record_count_);
      if (first_item_ != nullptr) SetPrev(first_item_, item);
      first_item_ = item;
    }
  } else {
    if (uni_directional_ || first_item_ == nullptr) first_item_ = firstNew;
    // Lets numbering continue across a reused block: if the last row was 25, the next block starts
    // at 26.
    if (last_item_ != nullptr) SetRecNo(last_item_, lastRecNo);
    for (int i = 0; i < count; ++i) {
      PItemHeader item = manager.BlockItem(block, i);
      SetPrev(item, last_item_);
      SetNext(item, nullptr);
      SetRecNo(item, last_item_ != nullptr ? RecNo(last_item_) + 1 : 1);
      // In a reused block the old last item can be the very item being linked, as with a block of
      // one row, and must not point to itself.
      if (last_item_ != nullptr && last_item_ != item && Marker(last_item_) != MarkerFree) SetNext(last_item_, item);
      last_item_ = item;
    }
  }
  SetPrev(first_item_, nullptr);
  SetNext(last_item_, nullptr);

  if (Encryptor != nullptr)
    for (int i = 0; i < count; ++i) DecryptRecord(Data(manager.BlockItem(block, i)));
  // Runs after decryption, so calculations see the plain values.
  CalcRecords(firstNew, lastNew);

  // The items without a row go to the free list at once (last, so that a failure above
  // leaves the whole block to be returned).
  for (int i = count; i < itemCount; ++i) {
    PItemHeader item = manager.BlockItem(block, i);
    SetPrev(item, nullptr);
    SetNext(item, nullptr);
    SetBlock(item, block);
    SetRollback(item, nullptr);
    SetStatus(item, isUnmodified);
    SetUpdateResult(item, urNone);
    FreeComplexFields(Data(item), true);
    if (Marker(item) != MarkerInUse) SetMarker(item, MarkerInUse);
    manager.FreeItem(item);
  }
  BlockHeader::SetUsedItems(block, static_cast<Word>(count));  // at most the block's itemCount

  // Must run before fetch_ended_ is set below, or the rows of a short last block would not be
  // counted.
  CountFetchedItems(block, count, fetchBack);
  if (!fetchBack && !fetch_ended_) fetched_rows_ += count;
  // A block that is not full marks the end. With 25 rows a block and 60 rows in all, the third
  // block brings 10 and sets the flag; with 50 rows the second block is full and does not.
  if (count < itemCount && !fetchBack) fetch_ended_ = true;
}

void TCRRecordSet::CountFetchedItems(PBlockHeader block, int32_t count, bool fetchBack) {
  if (IsFiltered() && !fetch_all_) {
    TBlockManager& manager = BlockManager();
    // Renumbering starts at the new row next to the rows already loaded: the last one when
    // fetching back, the first one when fetching forward.
    PItemHeader from = fetchBack ? manager.BlockItem(block, count - 1) : manager.BlockItem(block, 0);
    RenumberFrom(from, fetch_ended_, fetchBack);
  } else if (!fetchBack && !fetch_ended_) {
    record_count_ += count;
  }
}

// ---- navigation -------------------------------------------------------------------------------

void TCRRecordSet::GetNextRecord(void* recBuf) {
  if (GetEOF()) return;
  // The common step of a walk: the current item has a successor and nothing is hidden.
  if (first_item_ != nullptr && current_item_ != nullptr) {
    PItemHeader next = Next(current_item_);
    if (next != nullptr && !HasRecordTests()) {
      PrefetchAhead(next);
      current_item_ = next;
      bof_ = eof_ = false;
      if (recBuf != nullptr) GetRecord(recBuf);
      return;
    }
  }
  GetNextRecordFetching(recBuf);
}

void TCRRecordSet::GetNextRecordFetching(void* recBuf) {
  PItemHeader candidate;
  if (first_item_ != nullptr) {
    candidate = current_item_ != nullptr ? Next(current_item_) : first_item_;
  } else {
    if (!Fetch(false)) {
      eof_ = true;
      current_item_ = nullptr;
      return;
    }
    candidate = first_item_;
  }
  for (;;) {
    while (candidate == nullptr) {
      // Remembered before the fetch, so that the first new row can be found as its successor. A
      // unidirectional set starts at first_item_ instead, since the old rows were overwritten.
      PItemHeader last = last_item_;
      if (!Fetch(false)) {
        eof_ = true;
        current_item_ = nullptr;
        return;
      }
      if (uni_directional_ || FetchesBackward()) {
        if (first_item_ != nullptr) SetPrev(first_item_, nullptr);
        if (last_item_ != nullptr) SetNext(last_item_, nullptr);
      }
      candidate = (last == nullptr || uni_directional_) ? first_item_ : Next(last);
    }
    if (!OmitRecord(candidate)) break;
    // Skipping hidden rows can run off the loaded ones, and the inner loop then fetches more until
    // a visible row or the end is found.
    candidate = Next(candidate);
  }
  current_item_ = candidate;
  bof_ = eof_ = false;
  if (recBuf != nullptr) GetRecord(recBuf);
}

void TCRRecordSet::GetPriorRecord(void* recBuf) {
  if (uni_directional_) {
    bof_ = true;
    current_item_ = nullptr;
    return;
  }
  if (!FetchesBackward()) {
    TMemData::GetPriorRecord(recBuf);
    return;
  }
  if (GetBOF()) return;
  PItemHeader candidate;
  if (last_item_ != nullptr) {
    candidate = current_item_ != nullptr ? Prev(current_item_) : last_item_;
  } else {
    if (!Fetch(true)) {
      bof_ = true;
      current_item_ = nullptr;
      return;
    }
    candidate = last_item_;
  }
  for (;;) {
    while (candidate == nullptr) {
      PItemHeader first = first_item_;
      if (!Fetch(true)) {
        bof_ = true;
        current_item_ = nullptr;
        return;
      }
      if (first_item_ != nullptr) SetPrev(first_item_, nullptr);
      if (last_item_ != nullptr) SetNext(last_item_, nullptr);
      candidate = first == nullptr ? last_item_ : Prev(first);
    }
    if (!OmitRecord(candidate)) break;
    candidate = Prev(candidate);
  }
  current_item_ = candidate;
  bof_ = eof_ = false;
  if (recBuf != nullptr) GetRecord(recBuf);
}

void TCRRecordSet::DeleteRecord() {
  if (!uni_directional_) {
    TMemData::DeleteRecord();
    return;
  }
  if (current_item_ == nullptr) RaiseAssertion(UnitName, __LINE__, "");
  NotifyDelete();
  const int32_t n = RecNo(current_item_);
  if (Next(current_item_) != nullptr) {
    if (!cached_updates_) {
      RemoveItem(current_item_);
      --record_count_;
      ReorderItems(current_item_, roDelete);
      if (current_item_ != nullptr && Prev(current_item_) == nullptr && Next(current_item_) == nullptr)
        SetRecNo(current_item_, n);
    }
  } else {
    // The next block is numbered from the last item, so lowering this number first gives the
    // following row the number of the deleted one. Deleting row 25 leaves 24 here, and the next
    // row fetched becomes 25.
    SetRecNo(current_item_, n - 1);
    Fetch(false);
    current_item_ = first_item_;
    if (current_item_ != nullptr)
      bof_ = eof_ = false;
    else
      eof_ = true;
  }
}

// ---- sort and filter --------------------------------------------------------------------------

template <class Self>
bool TCRRecordSet::CallSetIndexFieldNames(Self& self, const AnsiString& text) {
  // The test needs a dependent type, hence the template parameter; on a plain member call a
  // missing method would fail to compile.
  if constexpr (requires { self.SetIndexFieldNames(text); }) {
    self.SetIndexFieldNames(text);
    return true;
  } else {
    return false;
  }
}

void TCRRecordSet::SetIndexFieldNamesText(const AnsiString& text) {
  if (CallSetIndexFieldNames(*this, text)) return;
  // Without the record list's sort order the text is only kept and checked.
  if (text == kept_index_field_names_) return;
  // Text made of spaces alone names no field and passes. The check throws before the new text is
  // stored, so a refused one leaves the old in place.
  if (text.find_first_not_of(' ') != AnsiString::npos) CheckIndexFieldNames();
  kept_index_field_names_ = text;
}

void TCRRecordSet::CheckIndexFieldNames() {
  if (uni_directional_) throw Exception(SUniDirectionalIndex);
}

template <class Base>
void TCRRecordSet::InheritedSortItemsOf() {
  if constexpr (requires { this->Base::SortItems(); }) this->Base::SortItems();
}

template <class Base>
bool TCRRecordSet::InheritedFilterUpdatedOf() {
  if constexpr (requires { this->Base::FilterUpdated(); }) {
    this->Base::FilterUpdated();
    return true;
  } else {
    return false;
  }
}

void TCRRecordSet::InheritedSortItems() { InheritedSortItemsOf<TMemData>(); }

void TCRRecordSet::InheritedFilterUpdated() {
  if (!InheritedFilterUpdatedOf<TMemData>()) {
    // Without the record list's filter update: cached results dropped, all renumbered.
    for (PItemHeader item = first_item_; item != nullptr; item = Next(item)) SetFilterState(item, fsNotChecked);
    ReorderItems(nullptr, roFull);
    eof_ = record_count_ == 0;
  }
}

template <class Base>
bool TCRRecordSet::InheritedInitSortColumnOf(TSortColumn& column) {
  if constexpr (requires { this->Base::InitSortColumn(column); }) {
    this->Base::InitSortColumn(column);
    return true;
  } else {
    return false;
  }
}

void TCRRecordSet::InitSortColumn(TSortColumn& column) {
  if (!InheritedInitSortColumnOf<TMemData>(column)) {
    column.DescendingOrder = false;
    column.SortType = stCaseSensitive;
  }
  // Set last, so the default sort type wins over whichever branch ran above.
  column.SortType = static_cast<TSortType>(DefaultSortType());
}

template <class Base>
int TCRRecordSet::SortColumnCountOf() const {
  if constexpr (requires { this->Base::GetSortColumnCount(); })
    return this->Base::GetSortColumnCount();
  else
    return kept_index_field_names_.empty() ? 0 : 1;
}

void TCRRecordSet::SortItems() {
  // All rows must be loaded before sorting, because later blocks are linked at the end of the list
  // without regard to order.
  if (order_saved_ || SortColumnCountOf<TMemData>() > 0) FetchAll();
  InheritedSortItems();
}

void TCRRecordSet::FilterUpdated() {
  InheritedFilterUpdated();
  // A filter that hides every loaded row does not mean the end of the data. With eof_ left set,
  // GetNextRecord would return at once and never fetch the rows still waiting.
  if (eof_ && command_ != nullptr && !IsFetchFinished()) eof_ = false;
}

}  // namespace kestro

// MemData, the in-memory record list: TMemData keeps every record of a store in an item
// of its block allocator and links the items into one doubly linked list.
//
// Item header (44 bytes, then RecordSize bytes of record data; all access memcpy):
//
//   0   pointer  Block         block of the item (block allocator)
//   8   pointer  Prev          previous item of the list, nil for the first
//   16  pointer  Next          next item of the list, nil for the last
//   24  pointer  Rollback      item with the record before its first cached change
//   32  uint8    Status        TItemStatus
//   33  uint8    UpdateResult  TUpdateRecAction
//   34  int32    RecNo         number among the visible items, 0 for a hidden item
//   38  int32    Order         natural position saved before the first sort
//   42  uint8    Marker        0xDD free, 0xEE in use (block allocator)
//   43  uint8    FilterState   TItemFilterState: the cached filter result
//   44  record
//
// Record numbers: the number seen outside is RecNo + RecNoOffset. After an insert or a
// delete the items are renumbered from the changed item toward the nearer end of the list
// and RecNoOffset absorbs the shift of the side left alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dataaccess/MemDataBlocks.h"
#include "dataaccess/MemDataCompare.h"
#include "dataaccess/MemDataStore.h"
#include "platform/Bytes.h"

namespace kestro {

enum TItemFilterState : uint8_t { fsNotChecked = 0, fsNotOmitted = 1, fsOmitted = 2 };
enum TReorderOption : uint8_t { roInsert = 0, roDelete = 1, roFull = 2 };

// The record-list fields of an item header (the allocator's are in MemDataBlocks.h).
namespace ItemHeader {
constexpr int32_t RollbackOffset = 24;
constexpr int32_t StatusOffset = 32;
constexpr int32_t UpdateResultOffset = 33;
constexpr int32_t RecNoOffset = 34;
constexpr int32_t OrderOffset = 38;
constexpr int32_t FilterStateOffset = 43;

inline PItemHeader Rollback(const uint8_t* item) { return Load<PItemHeader>(item, RollbackOffset); }
inline void SetRollback(uint8_t* item, PItemHeader v) { Store(item, RollbackOffset, v); }
inline TItemStatus Status(const uint8_t* item) { return static_cast<TItemStatus>(item[StatusOffset]); }
inline void SetStatus(uint8_t* item, TItemStatus v) { item[StatusOffset] = v; }
inline TUpdateRecAction UpdateResult(const uint8_t* item) {
  return static_cast<TUpdateRecAction>(item[UpdateResultOffset]);
}
inline void SetUpdateResult(uint8_t* item, TUpdateRecAction v) { item[UpdateResultOffset] = v; }
inline int32_t RecNo(const uint8_t* item) { return Load<int32_t>(item, RecNoOffset); }
inline void SetRecNo(uint8_t* item, int32_t v) { Store(item, RecNoOffset, v); }
inline int32_t Order(const uint8_t* item) { return Load<int32_t>(item, OrderOffset); }
inline void SetOrder(uint8_t* item, int32_t v) { Store(item, OrderOffset, v); }
inline TItemFilterState FilterState(const uint8_t* item) {
  return static_cast<TItemFilterState>(item[FilterStateOffset]);
}
inline void SetFilterState(uint8_t* item, TItemFilterState v) { item[FilterStateOffset] = v; }
}  // namespace ItemHeader

// One changed record of the cached-updates list, in the order of the first changes.
struct TCacheItem {
  PItemHeader Item = nullptr;
  // The old values that the last ApplyUpdates replaced in Item's rollback record (for
  // RestoreUpdates), or nil.
  PItemHeader SavedItem = nullptr;
  TCacheItem* Next = nullptr;
};

class TMemData : public TData {
  KESTRO_CLASS(TMemData, TData)
 public:
  // The block manager created, then InitData.
  TMemData();
  // Closes the store (every item and block freed).
  ~TMemData() override;

  // ---- the item list ----
  PItemHeader GetFirstItem() const { return first_item_; }
  PItemHeader GetLastItem() const { return last_item_; }
  PItemHeader GetCurrentItem() const { return current_item_; }
  // Only an item in use (marker 0xEE) becomes current (Bof and Eof cleared); any other
  // answers False and changes nothing. The item must be one this list handed out.
  bool SetCurrentItem(PItemHeader item);
  int32_t GetRefreshIteration() const { return refresh_iteration_; }
  int32_t FetchedRows() const { return fetched_rows_; }
  TBlockManager& BlockManager() const { return *block_manager_; }

  // Rollback nil, isUnmodified, urNone, fsNotChecked, RecNo 0, Order 0.
  virtual void InitItem(PItemHeader item);
  // Unlinks the item (the current item moves to its successor, or its predecessor when it
  // was the last), frees its out-of-record values and returns it to the allocator.
  virtual void RemoveItem(PItemHeader item);
  // Asks for more records: none here.
  virtual bool Fetch(bool flag) {
    (void)flag;
    return false;
  }
  // The filter test (MemDataFilterView.cpp): True hides the item. Under cached updates a
  // status outside FilterItemTypes hides it; otherwise it must pass the filter function,
  // the master-detail function, the filter expression and the range function. The answer
  // is cached in the item's FilterState (not while the caching is suspended). A store
  // without any of these hides nothing: that test is made here, inline, since every step
  // of a walk asks.
  bool OmitRecord(PItemHeader item) {
    if (item == nullptr) return true;
    return HasRecordTests() && OmitTestedRecord(item);
  }
  // The items a walk reads next lie mostly one after the other in the block: the item
  // WalkPrefetchItems ahead of item (its header and the first line of its record) is asked
  // into the cache early, so that the walk's chain of Next loads finds its items there. A
  // hint only: an address past the block is never read.
  static constexpr int WalkPrefetchItems = 8;
  void PrefetchAhead(const uint8_t* item) const {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(item) +
                            static_cast<uintptr_t>(WalkPrefetchItems) *
                                static_cast<uintptr_t>(RecordSize() + ItemHeader::HeaderSize);
    __builtin_prefetch(reinterpret_cast<const void*>(ahead));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
  }
  // Cached updates, a filter or one of the filter functions: OmitRecord has to look.
  bool HasRecordTests() const {
    return CachedUpdates() || Filter() != nullptr || FilterFunc || FilterMDFunc || FilterRangeFunc;
  }
  // A filter function, a detail or range filter, a filter expression or cached updates.
  bool IsFiltered() const;
  // Every FilterState reset, all renumbered, Eof exactly when no record is visible.
  void FilterUpdated() override;
  // Nothing when unchanged; an active store refilters.
  void SetFilterItemTypes(uint8_t types) override;
  void SetFilterRecBuf(void* recBuf) override;
  // While set, filter results are not cached in the items.
  bool SuspendFilterCache = false;
  // SuspendFilterCache on and off.
  void BeginRefilter() override { SuspendFilterCache = true; }
  void EndRefilter() override { SuspendFilterCache = false; }

  // ---- sort order (MemDataSort.cpp) ----
  // "Name DESC; [First Name] CIS, 'Order'": entries separated by ';' or ',', each a field
  // name (an identifier, a number, a quoted or a bracketed name) with the options ASC or
  // DESC and CS, CIS or BIN. Nothing when the text is unchanged (case-sensitive); an
  // active store parses and sorts at once, a prepared one parses.
  virtual void SetIndexFieldNames(const AnsiString& text);
  const AnsiString& IndexFieldNames() const { return index_field_names_; }
  // Raises "Invalid IndexFieldNames format!" or "Field %s not found"; the columns built so
  // far stay.
  void ParseIndexFieldNames();
  // The sort columns and both scratch buffers dropped.
  void ClearSortColumns();
  // Ascending and case-sensitive.
  virtual void InitSortColumn(TSortColumn& column);
  // A derived store refuses sort columns it cannot keep; nothing here.
  virtual void CheckIndexFieldNames() {}
  // Sorts the list by the sort columns (links only; equal records in any order), or puts
  // back the natural order saved by the first sort when there are none.
  virtual void SortItems();
  // Two records by the sort columns; 0 when equal in every column.
  int CompareRecords(void* a, void* b);
  // Moves the current item past its neighbours in the direction (> 0 forward, < 0 back)
  // while they sort on the wrong side of it.
  void MoveToSortedPosition(int direction);
  int GetSortColumnCount() const { return static_cast<int>(sort_columns_->size()); }
  TSortColumn* GetSortColumn(int index) const { return (*sort_columns_)[static_cast<size_t>(index)].get(); }
  bool OrderSaved() const { return order_saved_; }

  // ---- cached updates (MemDataCachedUpdates.cpp) ----
  TItemStatus GetUpdateStatus() const override;
  TUpdateRecAction GetUpdateResult() const override;
  // Some entry not applied.
  bool GetUpdatesPending() const override;
  // Some updated or deleted entry not applied.
  bool HasPendingUpdatesOrDeletes() const override;
  void SetCacheRecBufs(void* newBuf, void* oldBuf) override;
  // Passes every entry of the kinds to the apply handler (NotifyApplyRecord), which
  // answers an Action per entry. Raises when the store is not active.
  void ApplyUpdates(TUpdateRecKinds kinds) override;
  // Applies what is pending, then forgets the applied entries.
  void CommitUpdates() override;
  // Every entry reverted: old values back, appended records removed, deleted ones back.
  void CancelUpdates() override;
  // The rollback values that an uncommitted apply replaced are put back.
  void RestoreUpdates() override;
  // The current record's entry reverted.
  void RevertRecord() override;
  // Drops the current record's entry; then PutRecord.
  void PutRecordUnmodified(void* recBuf);
  void GetOldRecord(void* recBuf) override;
  TCacheItem* FirstCacheItem() const { return first_cache_item_; }
  TCacheItem* LastCacheItem() const { return last_cache_item_; }

  // ---- navigation (on the visible items) ----
  // Final: every step of a walk asks them, and through any record list they inline.
  bool GetEOF() const final { return current_item_ == nullptr && eof_; }
  bool GetBOF() const final { return current_item_ == nullptr && bof_; }
  void SetToBegin() override;
  void SetToEnd() override;
  void GetRecord(void* recBuf) override;
  void GetNextRecord(void* recBuf) override;
  void GetPriorRecord(void* recBuf) override;
  int32_t GetRecordNo() const override;
  // Nothing for an empty list or n < 1; a number beyond the last leaves the position.
  // With VisibleItems built, the entry n - 1 becomes current (nil beyond its end).
  void SetRecordNo(int32_t n) override;
  // The visible items in list order (entry 0 holds record 1), empty unless
  // BuildVisibleItems ran since the last change of the list.
  const std::vector<PItemHeader>& VisibleItems() const { return visible_items_; }
  // Fills VisibleItems with the items that pass the filter test, in list order.
  void BuildVisibleItems();

  // ---- bookmarks ----
  void GetBookmark(TRecBookmark& bookmark) override;
  void SetToBookmark(const TRecBookmark* bookmark) override;
  bool BookmarkValid(const TRecBookmark* bookmark) const override;
  int CompareBookmarks(const TRecBookmark* a, const TRecBookmark* b) const override;

  // ---- changing records ----
  // The current item's record := recBuf (assertion without a current item).
  void PutRecord(void* recBuf) override;
  void InsertRecord(void* recBuf) override;
  void AppendRecord(void* recBuf) override;
  void UpdateRecord(void* recBuf) override;
  void DeleteRecord() override;
  // The store's post with the filter function switched off.
  void PostRecord(void* recBuf) override;
  // The calculation hook for the items first to last (defaults: the whole list) when the
  // store has no separate calculated area.
  void CalcRecords(PItemHeader first = nullptr, PItemHeader last = nullptr);
  // Numbers the visible items from item on (see the algorithm in MemDataList.cpp).
  void RenumberFrom(PItemHeader item, bool noCount, bool backward);
  void ReorderItems(PItemHeader item, TReorderOption option);

  void Reopen() override;
  void InitFieldsLayout() override;
  void ClearFields() override;
  void AttachToSource(TData* source) override;
  void DetachFromSource() override;
  void SyncWithSource() override;

 protected:
  void InitData() override;
  void FreeData() override;
  void CreateComponents() override;
  void FreeComponents() override;

  // A new item linked in front of the current one (appended at Eof).
  PItemHeader InsertItem();
  PItemHeader AppendItem();

  PItemHeader first_item_ = nullptr;
  PItemHeader last_item_ = nullptr;
  PItemHeader current_item_ = nullptr;
  TCacheItem* first_cache_item_ = nullptr;
  TCacheItem* last_cache_item_ = nullptr;
  int32_t refresh_iteration_ = 0;
  int32_t fetched_rows_ = 0;
  bool order_saved_ = false;
  // The visible items by record number when built; emptied by every change of the list.
  std::vector<PItemHeader> visible_items_;
  AnsiString index_field_names_;
  // The sort columns: the own list, or the clone source's.
  std::vector<std::unique_ptr<TSortColumn>>* sort_columns_ = nullptr;
  // The scratch records of the comparison and the filter test (RecordSize +
  // CalcRecordSize bytes each), nil until first needed; a clone uses its source's.
  uint8_t* compare_buf_a_ = nullptr;
  uint8_t* compare_buf_b_ = nullptr;

  // Steps of the record changes under cached updates.
  void AddCacheItem(PItemHeader item);
  void RemoveCacheItem(PItemHeader item);
  // releaseValues False: the saved copies' values are gone already (the string heap was
  // cleared as a whole).
  void FreeCacheItem(TCacheItem* entry, bool releaseValues = true);
  void FreeCacheItems(bool releaseValues);
  void CacheUpdate();
  // False when the deleted item left the list.
  bool CacheDelete();
  void RestoreRollbackItem(PItemHeader item);
  void RevertCachedItem(PItemHeader item);
  void FreeRollback(PItemHeader item);
  // Moves the item in the direction while its neighbours sort on the wrong side.
  void MoveItemToSortedPosition(PItemHeader item, int direction);
  // Swaps the list positions of p and q (p before q, adjacent or not).
  void ExchangeItems(PItemHeader p, PItemHeader q);
  // The scratch buffers, allocated on first need.
  void EnsureCompareBufs();
  void FreeCompareBufs();
  // A new item of the allocator, initialised.
  PItemHeader NewListItem() { return NewItem(); }

 private:
  void InternalInsert(void* recBuf);
  PItemHeader NewItem();
  bool Visible(PItemHeader item) { return !OmitRecord(item); }
  // OmitRecord of an item when some test is present.
  bool OmitTestedRecord(PItemHeader item);

  TBlockManager* block_manager_ = nullptr;  // the own one, or the clone source's
  std::unique_ptr<TBlockManager> own_block_manager_;
  std::unique_ptr<std::vector<std::unique_ptr<TSortColumn>>> own_sort_columns_;
  bool own_compare_bufs_ = false;
  // Counts the cache entries removed, so that ApplyUpdates sees a handler remove one.
  uint32_t cache_removals_ = 0;
};

}  // namespace kestro

// The abstract record set: smart fetch.
//
// A query in smart fetch opens in three steps: the metadata statement describes the
// result, the key-only statement fetches the key fields (and the prefetched fields) of
// every row into the record list, and data-by-key statements fetch the other columns of a
// window of rows when one of them is first read. The SQL generator of the smart-fetch
// source builds the statements; the record set checks what each one returns.
//
// Ownership of out-of-record values (string-heap buffers, shared objects):
//  - a row that is not fetched (fsNotFetched) owns the values in its item itself;
//  - a fetched row's values belong to its RefCounts entry: one reference of each value
//    for the entry, whatever the number of holders. The count is 100 + the holders (the
//    item while it is fsFetched, and every record copy registered with AddRefRecBuf);
//  - a row whose window was released while copies still hold it is fsFree: the item keeps
//    the pointers, the copies keep the entry.
// The item each entry belongs to is kept beside it, so that a copy whose row left the list
// is recognised without reading the freed item.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/DASQLGenerator.h"
#include "dataaccess/MemDataBlocks.h"
#include "dataaccess/MemDataCompare.h"
#include "dataaccess/MemDataValues.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

using namespace ItemHeader;

namespace {

constexpr const char* UnitName = "CRAccess";
constexpr const char* SKeyFieldsNotFound = "Key fields not found";
constexpr const char* SNoDataToFetch = "There is no data to fetch";
constexpr const char* SOnlySelectAllowed = "Only SELECT statement is allowed";
constexpr const char* SFieldsMismatch =
    "Fields of received result set do not correspond to fields of source dataset";
constexpr const char* SRecordNotFound = "Record is not found";
// A new entry starts at this value and counts upward. Finding it on release means the caller is
// the last holder, so the entry is freed instead of being lowered to 100.
constexpr int32_t OneHolder = 101;
// Step by which the entry table grows. Entries added by resize must read as not in use, since
// TakeRefEntry accepts the first one whose InUse is 0.
constexpr size_t RefCountGrowth = 64;

[[noreturn]] void RaiseInvalidState(std::string_view where, TSmartFetchState state) {
  AnsiString message = "Internal error in ";
  message += where;
  message += ".\r\nInvalid FSmartFetchState: ";
  message += std::to_string(static_cast<int>(state));
  throw Exception(message);
}

// The command's own fields that smart fetch sets without the side effects of SetProp
// (switching ParamCheck on through SetProp parses the text again).
struct TCommandFields : TCRCommand {
  // Naming the member through the derived struct satisfies C++'s rule for protected members, and
  // the resulting pointer to member still applies to a plain TCRCommand. No TCommandFields object
  // has to exist.
  static AnsiString TCRCommand::*FinalSQL() { return &TCommandFields::final_sql_; }
  static bool TCRCommand::*ParamCheck() { return &TCommandFields::param_check_; }
};

void SetFinalSQL(TCRCommand& command, const AnsiString& sql) { command.*TCommandFields::FinalSQL() = sql; }

// Switches the command's parameter rebuilding off for a scope and restores it after.
class TParamRebuildOff {
 public:
  // was_ is read in the initialiser list, before the body clears the flag. Nested guards therefore
  // unwind correctly: an inner one restores the false it found, and the outer one restores the
  // real setting.
  explicit TParamRebuildOff(TCRCommand& command) : command_(command), was_(command.ParamCheck()) {
    command_.*TCommandFields::ParamCheck() = false;
  }
  ~TParamRebuildOff() { command_.*TCommandFields::ParamCheck() = was_; }
  // A copy would write the old flag back a second time, possibly in the middle of another scope.
  TParamRebuildOff(const TParamRebuildOff&) = delete;
  TParamRebuildOff& operator=(const TParamRebuildOff&) = delete;

 private:
  TCRCommand& command_;
  bool was_;
};

// The fields whose values live outside the record.
bool HasOutOfRecordValue(const TFieldDesc* f) {
  // For these fields the record slot holds a pointer, which is why the callers below load, store
  // and clear it as void*. A null field is accepted and answers false.
  return f != nullptr && f->IsSharedObject() && !f->HasParent() && f->FieldDescKind != fdkCalculated;
}

// The flag is set by SmartFetchCheckFields for each field the key-only statement returned, so it
// also covers prefetched fields that are not part of the key. A null field gives false, because
// dynamic_cast of null is null.
bool IsSmartFetchKey(const TFieldDesc* f) {
  const auto* crField = dynamic_cast<const TCRFieldDesc*>(f);
  return crField != nullptr && crField->SmartFetchKey;
}

// The five properties smart fetch compares between a received and a source field.
bool SameDescription(const TFieldDesc* received, const TFieldDesc* source, bool caseSensitive) {
  const auto* r = dynamic_cast<const TCRFieldDesc*>(received);
  const auto* s = dynamic_cast<const TCRFieldDesc*>(source);
  // One descriptor of the driver's type and one of another type can't be compared on the database
  // type, so the pair counts as different. When neither is of that type, only the data type and
  // the name decide.
  if ((r == nullptr) != (s == nullptr)) return false;
  if (r != nullptr && (r->DBType != s->DBType || r->DBLength != s->DBLength || r->DBScale != s->DBScale)) return false;
  if (received->DataType() != source->DataType()) return false;
  return caseSensitive ? received->ActualName == source->ActualName : SameText(received->ActualName, source->ActualName);
}

}  // namespace

// ---- open and close ---------------------------------------------------------------------------

void TCRRecordSet::InternalOpenSmartFetch() {
  KESTRO_ASSERT(!prepared_, UnitName);
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  fetch_canceled_ = false;
  fetch_ended_ = false;
  eof_ = false;
  // The caller's text has to be kept before the first SetSmartFetchSQL call replaces it. The
  // data-by-key step and the close both go back to this copy.
  saved_sql_ = command_->SQL();
  saved_param_count_ = command_->Params().Count();
  // Runs only when the open leaves by an exception. The text is copied out first because
  // saved_sql_ is cleared before SetSQL needs it, and an executed cursor is made inactive before
  // the statement under it changes. Parameter rebuilding stays off so that putting the text back
  // does not rebuild the caller's parameters.
  ScopeFail onFailure([&] {
    const AnsiString saved = saved_sql_;
    saved_sql_.clear();
    if (command_->GetCursorState() >= csExecuted) command_->SetCursorState(csInactive);
    TParamRebuildOff off(*command_);
    SetSQL(saved);
  });
  // The state is set before each pair of calls because SetSmartFetchSQL and CheckFieldDescs both
  // choose their work from it.
  smart_fetch_state_ = sfMetaInfo;
  SetSmartFetchSQL(nullptr, 0);
  // The field layout must exist before the key-only step, which resolves the prefetched names to
  // field descriptors and later matches the received columns against them.
  CheckFieldDescs();
  smart_fetch_state_ = sfKeyOnly;
  SetSmartFetchSQL(nullptr, 0);
  // Every key row is fetched (ExecCommand fetches all outside sfNone).
  ExecCommand(false);
  // Set only once the key rows are in the list. From here on AddRefRecBuf and the release methods
  // work with RefCounts entries; before this they add or free references directly on the record.
  smart_fetch_state_ = sfDataByKey;
}

void TCRRecordSet::InternalCloseSmartFetch() {
  // Leaving sfDataByKey also returns the reference methods to plain per-record counting.
  smart_fetch_state_ = sfMetaInfo;
  const AnsiString saved = saved_sql_;
  saved_sql_.clear();
  TParamRebuildOff off(*command_);
  // Must come before the text is restored: the parameters added for the last window are recognised
  // by comparing the command's list with the saved one.
  RemoveAddedParams();
  SetSQL(saved);
}

void TCRRecordSet::FreeSmartFetchData() {
  // An index still stored in some record is out of range after this. ItemOfRecBuf,
  // ReleaseDataWindow and DetachRemovedItem check the index against the table size before they use
  // it.
  next_key_item_ = nullptr;
  ref_counts_.clear();
  ref_items_.clear();
  free_ref_index_ = 0;
  if (key_fetch_block_ != nullptr) {
    // The used count tells how many rows of the block still hold values. It is 0 after a completed
    // merge, so those values are not freed twice.
    const Word used = BlockHeader::UsedItems(key_fetch_block_);
    if (used > 0) FreeBlockComplexFields(key_fetch_block_, used);
    BlockManager().FreeBlock(key_fetch_block_, true);
    key_fetch_block_ = nullptr;
  }
}

// ---- statements -------------------------------------------------------------------------------

void TCRRecordSet::SetSmartFetchSQL(PItemHeader items, int32_t count) {
  KESTRO_ASSERT(SmartFetchSource != nullptr, UnitName);
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  TParamRebuildOff off(*command_);
  // Created at the first statement and kept for later ones, so the key fields, the saved parameter
  // list and DataSQLReady carry over from one window to the next.
  if (smart_fetch_info_ == nullptr) smart_fetch_info_ = std::make_unique<TSmartFetchInfo>(*SmartFetchSource);
  TSmartFetchInfo& info = *smart_fetch_info_;
  auto* generator = dynamic_cast<TSQLGenerator*>(info.SQLGenerator.get());
  KESTRO_ASSERT(generator != nullptr, UnitName);

  switch (smart_fetch_state_) {
    case sfMetaInfo: {
      AnsiString sql;
      generator->GenerateEmptyResultSQL(sql);
      SetSQL(sql);
      break;
    }
    case sfKeyOnly: {
      AnsiString sql;
      // The hook may supply its own key-only statement. The generator is used when there is no
      // hook or when the hook leaves the text empty.
      if (KeyOnlySQLHook) KeyOnlySQLHook(this, sql);
      if (sql.empty()) {
        TFieldDescArray prefetched;
        ParseFieldNames(prefetched, prefetched_fields_, true);
        generator->GenerateSmartFetchKeyOnlySQL(sql, prefetched);
      }
      SetSQL(sql);
      break;
    }
    case sfDataByKey: {
      // The flag is cleared by the metadata step and set after the first data result has passed
      // its check. This preparation therefore runs for the first window, and again for the next
      // one if the first failed before that check.
      if (!smart_fetch_fields_checked_) {
        // The key-field lists kept from an earlier open name fields that are gone.
        ClearKeyFieldsCache();
        GetKeyFieldDescs(info.KeyFieldDescs, false);
        if (info.KeyFieldDescs.empty()) throw ESmartFetchError(SKeyFieldsNotFound);
        // The caller's statement goes back into the command so that the data statement is prepared
        // from it and not from the key-only text. The parameter list is copied before the
        // generator adds anything, because RemoveAddedParams treats whatever differs from this
        // copy as added.
        SetSQL(saved_sql_);
        info.ParamsInfo->Assign(&command_->ParamsInfo());
        generator->PrepareSmartFetchDataByKeySQL(command_->FinalSQL(), info);
      }
      // The previous window's key parameters must go before new ones are added, or the list would
      // grow with every window.
      RemoveAddedParams();
      if (items == nullptr || count <= 0) throw ESmartFetchError(SNoDataToFetch);
      AnsiString sql;
      generator->GenerateSmartFetchDataByKeySQL(sql, info, command_->ParamsInfo(), items, count);
      // Written straight to the final text, so the parameter list just passed to the generator is
      // not disturbed by setting the SQL again.
      SetFinalSQL(*command_, sql);
      info.DataSQLReady = true;
      break;
    }
    default:
      RaiseInvalidState("TCRRecordSet.SetSmartFetchSQL", smart_fetch_state_);
  }
  // Shared check for all three states: a statement that ends up empty is reported as not being a
  // SELECT.
  if (command_->FinalSQL().empty()) throw ESmartFetchError(SOnlySelectAllowed);
}

// Cuts the command's parameter list back to the saved one. With 2 saved entries and 3 added behind
// them, entries 0 and 1 match and i stops at 2. Three deletions at that position then leave the
// original 2. It does nothing unless a data statement has been generated since the last removal.
void TCRRecordSet::RemoveAddedParams() {
  if (smart_fetch_info_ == nullptr || !smart_fetch_info_->DataSQLReady || command_ == nullptr) return;
  TDAParamsInfo& current = command_->ParamsInfo();
  const TDAParamsInfo& saved = *smart_fetch_info_->ParamsInfo;
  TParamDescs& params = command_->Params();
  bool removed = false;
  int i = 0;
  while (i < current.Count()) {
    TDAParamInfo* entry = current.Items(i);
    // An entry is kept only if the same position in the saved list has the same parameter object
    // and the same name. Position matters, so an entry inserted in the middle makes the ones
    // behind it differ too.
    const bool same = i < saved.Count() && saved.Items(i)->ParamRef == entry->ParamRef &&
                      saved.Items(i)->ParamName == entry->ParamName;
    if (same) {
      ++i;
      continue;
    }
    TParamDesc* param = entry->ParamRef;
    if (param != nullptr) {
      // Later entries must not keep the parameter that goes.
      for (int j = i + 1; j < current.Count(); ++j)
        if (current.Items(j)->ParamRef == param) current.Items(j)->ParamRef = nullptr;
      // The parameter may already be missing from the collection, so its index is looked up and
      // checked first.
      const int at = params.IndexOf(param);
      if (at >= 0) params.Delete(at);
    }
    // i is not advanced here, since the following entry moves into this position.
    current.Delete(i);
    removed = true;
  }
  if (removed) smart_fetch_info_->DataSQLReady = false;
}

// ---- field checks -----------------------------------------------------------------------------

void TCRRecordSet::CheckFieldDescs() {
  switch (smart_fetch_state_) {
    case sfNone:
      InitFieldsLayout();
      break;
    case sfMetaInfo:
      // Forces the next data window to prepare its statement and check its columns again, as the
      // layout is about to be rebuilt.
      smart_fetch_fields_checked_ = false;
      InitFieldsLayout();
      if (FieldsInfoHook)
        FieldsInfoHook();
      else
        DetectFieldOrigins();
      break;
    case sfKeyOnly:
      CheckReceivedFields(false);
      break;
    case sfDataByKey:
      // Later windows run a statement of the same shape, so one check is enough. The flag is set
      // after the check, so a mismatch that throws leaves it false.
      if (!smart_fetch_fields_checked_) {
        CheckReceivedFields(true);
        smart_fetch_fields_checked_ = true;
      }
      break;
    default:
      RaiseInvalidState("TCRRecordSet.CheckFieldDescs", smart_fetch_state_);
  }
}

// Compares what the executed statement returns with the caller's fields. The driver describes into
// Fields(), so the caller's descriptors are taken out, the new ones moved to a side list and the
// caller's put back in their old order. The caller's objects survive, and pointers to them stay
// valid.
void TCRRecordSet::CheckReceivedFields(bool data) {
  TFieldDescs& fields = Fields();
  TFieldDescs& received = *smart_fetch_fields_;
  // The caller's descriptors step aside while the driver describes the executed statement.
  std::vector<TFieldDesc*> callers;
  callers.reserve(static_cast<size_t>(fields.Count()));
  for (int i = 0; i < fields.Count(); ++i) callers.push_back(fields.Items(i));
  for (TFieldDesc* f : callers) fields.Extract(f);
  auto putBack = [&]() {
    // Taking from the end and inserting at the front keeps the order: A, B, C arrives as C, then
    // B, C, then A, B, C. SmartFetchCheckData relies on it, because it matches by position.
    while (fields.Count() > 0) {
      TFieldDesc* f = fields.Items(fields.Count() - 1);
      fields.Extract(f);
      received.Insert(0, f);
    }
    for (TFieldDesc* f : callers) fields.Add(f);
  };
  {
    // If the description fails halfway, the caller's fields still return and the partial
    // descriptions are dropped.
    ScopeFail onFailure([&] {
      putBack();
      received.Clear();
    });
    CreateFieldDescs();
    DetectFieldOrigins();
  }
  putBack();
  // The received descriptors are needed only during the comparison, and are cleared even if it
  // throws. What remains is the flags and column numbers copied to the caller's fields.
  ScopeExit atExit([&] { received.Clear(); });
  if (data)
    SmartFetchCheckData(received, fields);
  else
    SmartFetchCheckFields(received, fields);
}

void TCRRecordSet::SmartFetchCheckFields(TFieldDescs& received, TFieldDescs& source) {
  if (received.Count() == 0) throw ESmartFetchError(SKeyFieldsNotFound);
  // Marks from an earlier open are wiped first, as the key or the prefetched list may have
  // changed. An ActualFieldNo of -1 stays on the fields the key-only result does not contain.
  for (int i = 0; i < source.Count(); ++i) {
    TFieldDesc* s = source.Items(i);
    if (auto* crField = dynamic_cast<TCRFieldDesc*>(s)) {
      crField->SmartFetchKey = false;
      crField->Prefetched = false;
    }
    if (s != nullptr && s->FieldDescKind != fdkCalculated) s->ActualFieldNo = -1;
  }
  const bool caseSensitive = CaseSensitiveActualNames();
  for (int i = 0; i < received.Count(); ++i) {
    TFieldDesc* r = received.Items(i);
    if (r == nullptr) continue;
    // Matched by name, because the key-only statement returns a subset of the columns and
    // positions do not correspond.
    TFieldDesc* s = source.FindField(r->Name);
    if (s == nullptr) throw ESmartFetchError(SKeyFieldsNotFound);
    if (!SameDescription(r, s, caseSensitive)) throw ESmartFetchError(SFieldsMismatch);
    if (auto* crField = dynamic_cast<TCRFieldDesc*>(s)) {
      // With prefetching on, every received field gets both flags, the key included. For key ID
      // and prefetched NAME, both are marked Prefetched and SmartFetchKey; with no prefetched list
      // ID alone arrives and gets only SmartFetchKey.
      crField->Prefetched = !prefetched_fields_.empty();
      crField->SmartFetchKey = true;
    }
    s->ActualFieldNo = r->ActualFieldNo;
  }
}

void TCRRecordSet::SmartFetchCheckData(TFieldDescs& received, TFieldDescs& source) {
  // Here columns are matched by position, since the data statement returns them in the order of
  // the source fields.
  if (received.Count() > source.Count()) throw ESmartFetchError(SFieldsMismatch);
  const bool caseSensitive = CaseSensitiveActualNames();
  for (int i = 0; i < received.Count(); ++i) {
    TFieldDesc* r = received.Items(i);
    TFieldDesc* s = source.Items(i);
    if (r == nullptr || s == nullptr || !SameDescription(r, s, caseSensitive)) throw ESmartFetchError(SFieldsMismatch);
    // Replaces the number from the key-only result, so the field now refers to its column in the
    // data statement.
    s->ActualFieldNo = r->ActualFieldNo;
  }
  // Source fields beyond the received ones may be of other kinds, such as calculated, but not data
  // fields. With four data fields and one calculated, four received columns pass and three fail.
  for (int i = received.Count(); i < source.Count(); ++i) {
    TFieldDesc* s = source.Items(i);
    if (s != nullptr && s->FieldDescKind == fdkData) throw ESmartFetchError(SFieldsMismatch);
  }
}

// ---- reading a row ----------------------------------------------------------------------------

bool TCRRecordSet::KeyRowHoldsField(TFieldDesc* field) const {
  // Fields that are not fetched as data answer true, so reading one does not by itself trigger a
  // data fetch.
  if (field->FieldDescKind != fdkData) return true;
  const auto* crField = dynamic_cast<const TCRFieldDesc*>(field);
  // A key field that is not prefetched counts as present only while KeyOnlyRowsCheck is on.
  // Otherwise reading the key fetches the window too, which also shows whether the row still
  // exists.
  return crField != nullptr && (crField->Prefetched || (crField->SmartFetchKey && KeyOnlyRowsCheck));
}

// Decides whether a possibly stale pointer is a current item by comparing addresses with each
// block's range. The marker is read only after the address is known to lie in a block at an item
// boundary. With 120-byte items, an offset of 240 from the first item qualifies and 250 does not.
bool TCRRecordSet::IsLiveItem(PItemHeader item) const {
  if (item == nullptr) return false;
  const TBlockManager& manager = BlockManager();
  const auto itemSize = static_cast<uintptr_t>(manager.RecordSize + ItemHeader::HeaderSize);
  const auto at = reinterpret_cast<uintptr_t>(item);
  for (PBlockHeader block = manager.FirstBlock(); block != nullptr; block = BlockHeader::Next(block)) {
    const auto first = reinterpret_cast<uintptr_t>(block) + BlockHeader::HeaderSize;
    const uintptr_t end = first + BlockHeader::ItemCount(block) * itemSize;
    if (at >= first && at < end) return (at - first) % itemSize == 0 && Marker(item) == MarkerInUse;
  }
  return false;
}

PItemHeader TCRRecordSet::ItemOfRecBuf(void* recBuf) {
  // The entry is asked first because DetachRemovedItem clears its owner when a row leaves the
  // list, while the item pointer inside a copy may still name the removed row. A null result
  // therefore means that the row is gone.
  const int32_t index = GetRefIndex(recBuf);
  if (index >= 0 && static_cast<size_t>(index) < ref_counts_.size() && ref_counts_[index].InUse != 0)
    return ref_items_[static_cast<size_t>(index)];
  PItemHeader item = GetItemPtr(recBuf);
  if (item == nullptr) return nullptr;
  // recBuf is the item's own record here, so the block search can be skipped.
  if (Data(item) == recBuf) return item;
  return IsLiveItem(item) ? item : nullptr;
}

// Makes sure the row behind recBuf has its data before field is read. recBuf may be the item's
// record or a copy of it. A null field skips the shortcut for values the key row already holds.
void TCRRecordSet::CheckFetchedByKey(void* recBuf, TFieldDesc* field) {
  if (field != nullptr && KeyRowHoldsField(field)) return;
  if (GetFetchStatus(recBuf) != fsNotFetched) return;
  PItemHeader item = ItemOfRecBuf(recBuf);
  if (item == nullptr) {
    // A copy of a row that has left the list.
    if (GetItemPtr(recBuf) != nullptr && (!prefetched_fields_.empty() || first_item_ == nullptr))
      throw ESmartFetchError(SRecordNotFound);
    return;
  }
  const bool own = Data(item) == recBuf;
  bool gone = false;
  bool deleted = false;
  // Another reader may have fetched the row since this copy was made. Then no statement runs and
  // the copy is only brought up to date.
  if (GetFetchStatus(Data(item)) == fsNotFetched) deleted = FetchDataWindow(item, gone);
  if (!gone && !own) {
    // The old hold is dropped while recBuf still carries its index, before GetRecord overwrites
    // it. The item's entry then counts the new copy: a row just fetched goes from 101 to 102.
    DropHolder(recBuf, true);
    AddRefRecBuf(Data(item));
    BlockManager().GetRecord(item, recBuf);
    SetItemPtr(recBuf, item);
  }
  // Runs after the copy is refreshed, so the hook sees a list without the vanished rows and a
  // current record.
  if (deleted && SynchronizeHook) SynchronizeHook();
  // The item's own record is gone with it: nothing may read it any more.
  if ((gone && (own || !prefetched_fields_.empty())) || first_item_ == nullptr)
    throw ESmartFetchError(SRecordNotFound);
}

// ---- data windows -----------------------------------------------------------------------------

bool TCRRecordSet::FetchDataWindow(PItemHeader item, bool& itemGone) {
  // Reports whether the requested row itself vanished, while the return value says whether any row
  // was removed.
  itemGone = false;
  bool deleted = false;
  const PItemHeader original = item;
  const int32_t limit = fetch_rows_ < 1 ? 1 : static_cast<int32_t>(fetch_rows_);
  // Repeats only when the requested row turned out to be gone and a neighbour took its place. It
  // ends when that neighbour has data or the list is empty.
  while (item != nullptr && GetFetchStatus(Data(item)) == fsNotFetched) {
    // Must run before next_key_item_ is replaced, as that still marks the start of the previous
    // window.
    if (release_fetched_rows_) ReleaseDataWindow();
    PItemHeader first = item;
    int32_t count = 1;
    // The window grows forward first, then backward with what is left of the limit, and each walk
    // stops at a row that is not waiting for data. With a limit of 5 and row 10 of 11 requested,
    // it takes 10 and 11, then 9, 8 and 7, so first is row 7.
    for (PItemHeader p = Next(item); p != nullptr && count < limit && GetFetchStatus(Data(p)) == fsNotFetched;
         p = Next(p))
      ++count;
    for (PItemHeader p = Prev(item); p != nullptr && count < limit && GetFetchStatus(Data(p)) == fsNotFetched;
         p = Prev(p)) {
      first = p;
      ++count;
    }
    next_key_item_ = first;
    FetchDataByKey(first, count);

    // Rows the table no longer has leave the list.
    bool again = false;
    PItemHeader p = first;
    for (int32_t i = 0; i < count && p != nullptr; ++i) {
      // Read before RemoveItem, after which p can no longer be followed.
      PItemHeader next = Next(p);
      // This pair of marks is what MergeFetchedRows leaves on a row for which no data came back.
      if (Status(p) == isDeleted && UpdateResult(p) == urApplied) {
        PItemHeader prev = Prev(p);
        const bool wasItem = p == item;
        RemoveItem(p);
        --record_count_;
        deleted = true;
        PItemHeader at = next != nullptr ? next : prev;
        ReorderItems(at, roDelete);
        if (wasItem) {
          // A substitute row that also vanishes does not count, as the caller asked about the
          // original.
          if (item == original) itemGone = true;
          // The neighbour may carry the same marks. This loop then reaches it as p and moves item
          // on once more.
          item = at;
          again = true;
        }
      }
      p = next;
    }
    if (!again) break;
  }
  return deleted;
}

// Takes the previous window's data away so that fetched rows do not pile up. A row held only by
// its item returns to fsNotFetched and keeps its key, which a later fetch needs to find it again.
// A row still held by copies becomes fsFree instead.
void TCRRecordSet::ReleaseDataWindow() {
  PItemHeader p = next_key_item_;
  for (uint32_t n = 0; p != nullptr && n < fetch_rows_; ++n, p = Next(p)) {
    void* data = Data(p);
    if (GetFetchStatus(data) != fsFetched) continue;
    const int32_t index = GetRefIndex(data);
    // No entry counts this row's values, so there is nothing to release beyond the status.
    if (index < 0 || static_cast<size_t>(index) >= ref_counts_.size()) {
      SetFetchStatus(data, fsNotFetched);
      continue;
    }
    TItemRefCount& entry = ref_counts_[static_cast<size_t>(index)];
    if (entry.Count <= OneHolder) {
      // The key values stay with the row (now its own); the others go.
      if (HasComplexFields()) {
        for (int i = 0; i < Fields().Count(); ++i) {
          TFieldDesc* f = Fields().Items(i);
          if (!HasOutOfRecordValue(f) || IsSmartFetchKey(f)) continue;
          FreeComplexField(data, f);
          // The slot is cleared after the free so that a later release of the row does not free
          // the value again.
          Store<void*>(FieldData(data, *f), nullptr);
        }
      }
      FreeRefEntry(index);
      SetRefIndex(data, -1);
      SetFetchStatus(data, fsNotFetched);
    } else {
      // Only the item's own hold goes, for example 102 to 101 with one copy left.
      // InternalReleaseRecBuf returns the row to fsNotFetched when the last copy is released
      // through it.
      --entry.Count;
      SetFetchStatus(data, fsFree);
    }
  }
}

// Runs one data statement for a window and merges its rows into the list. Scope guards unwind in
// reverse order, so on failure the block's leftover rows are freed first, and only then is the
// fetch flag cleared and the after-fetch hook called.
void TCRRecordSet::FetchDataByKey(PItemHeader items, int32_t count) {
  fetching_by_key_ = true;
  // On the way out the hook runs as the fetch ends; its own failure counts only when the
  // fetch succeeded.
  ScopeExit atExit([&] {
    fetching_by_key_ = false;
    if (AfterKeyFetchHook) AfterKeyFetchHook();
  });
  ScopeFail onFailure([&] {
    if (key_fetch_block_ != nullptr) {
      const Word used = BlockHeader::UsedItems(key_fetch_block_);
      if (used > 0) FreeBlockComplexFields(key_fetch_block_, used);
      // Zeroing the count keeps FreeSmartFetchData from freeing the same rows again.
      BlockHeader::SetUsedItems(key_fetch_block_, 0);
    }
  });
  if (BeforeKeyFetchHook) BeforeKeyFetchHook();
  // The command still carries the state of the statement before, so it is closed and its state and
  // type reset before the new one is executed.
  command_->Close();
  command_->SetCursorState(csInactive);
  command_type_ = ctUnknown;
  // FetchKeyBlock refuses to fill a block that has used rows, so the count must be 0 before
  // executing.
  if (key_fetch_block_ != nullptr) BlockHeader::SetUsedItems(key_fetch_block_, 0);
  SetSmartFetchSQL(items, count);
  ExecCommand(false);
  MergeFetchedRows(items, count);
}

// Reads one data-by-key result into a private block that is not part of the record list. The block
// is reused between windows and replaced only when FetchRows has grown beyond its capacity.
// Returns true when rows were read.
bool TCRRecordSet::FetchKeyBlock(bool fetchBack) {
  if (command_->GetCursorState() < csFetching) command_->SetCursorState(csFetching);
  if (!CanFetch(fetchBack)) return false;
  TBlockManager& manager = BlockManager();
  const auto itemCount = static_cast<Word>(fetch_rows_);  // 1..65535 (SetProp checks)
  if (key_fetch_block_ != nullptr && BlockHeader::ItemCount(key_fetch_block_) < itemCount) {
    const Word used = BlockHeader::UsedItems(key_fetch_block_);
    if (used > 0) FreeBlockComplexFields(key_fetch_block_, used);
    manager.FreeBlock(key_fetch_block_, true);
    key_fetch_block_ = nullptr;
  }
  if (key_fetch_block_ == nullptr) manager.AllocBlock(key_fetch_block_, itemCount, true);
  PBlockHeader block = key_fetch_block_;
  // A data-by-key result fits one block: its window has at most FetchRows rows.
  if (BlockHeader::UsedItems(block) > 0) return false;
  if (fetch_buffer_ == nullptr) AllocFetchBuffer();
  const Word items = BlockHeader::ItemCount(block);
  // Each item needs its block and marker before the fields are initialised and the rows read,
  // including items that may stay empty.
  for (int i = 0; i < items; ++i) {
    PItemHeader item = manager.BlockItem(block, i);
    SetBlock(item, block);
    SetMarker(item, MarkerInUse);
  }
  try {
    InitBlockFields(block);
    fetching_block_ = true;
    int32_t rows = 0;
    FetchBlock(block, fetchBack, rows);
    fetching_block_ = false;
    rows_obtained_ = rows;
    if (rows < 0 || rows > items) RaiseAssertion(UnitName, __LINE__, "Rows out of block");
    if (rows == 0) {
      // All items were initialised for the fetch, so the whole block is cleaned although no row
      // arrived.
      FreeBlockComplexFields(block);
      EndOfFetch(fetchBack);
      return false;
    }
    BlockHeader::SetUsedItems(block, static_cast<Word>(rows));  // at most the block's itemCount
    for (int i = 0; i < rows; ++i) {
      PItemHeader item = manager.BlockItem(block, i);
      InitItem(item);
      // The rows are linked only to each other, with null at both ends, so following them does not
      // lead into the record list.
      SetPrev(item, i > 0 ? manager.BlockItem(block, i - 1) : nullptr);
      SetNext(item, i + 1 < rows ? manager.BlockItem(block, i + 1) : nullptr);
    }
    // Decrypted before CalcRecords, so that calculations see the plain values.
    if (Encryptor != nullptr)
      for (int i = 0; i < rows; ++i) DecryptRecord(Data(manager.BlockItem(block, i)));
    CalcRecords(manager.BlockItem(block, 0), manager.BlockItem(block, rows - 1));
    ProcessFetchedBlock(block, fetchBack);
    return true;
  } catch (const std::exception& e) {
    // The count is zeroed after the values are freed, so later cleanup skips them. The error goes
    // on to the caller unless HandleFetchError takes care of it, in which case the result is
    // simply no rows.
    fetching_block_ = false;
    FreeBlockComplexFields(block);
    BlockHeader::SetUsedItems(block, 0);
    if (!HandleFetchError(e)) throw;
    return false;
  }
}

// Pairs each waiting row of the window with a fetched row by key value, since the statement's row
// order need not match the list. Rows without a partner are only marked, not unlinked, so the walk
// along the list stays intact and FetchDataWindow removes them afterwards.
void TCRRecordSet::MergeFetchedRows(PItemHeader items, int32_t count) {
  const TFieldDescArray& keys = smart_fetch_info_->KeyFieldDescs;
  TBlockManager& manager = BlockManager();
  const int rows = key_fetch_block_ != nullptr ? BlockHeader::UsedItems(key_fetch_block_) : 0;
  // A fetched row serves one item. If two waiting rows have equal keys and two rows come back,
  // each gets its own; if one comes back, the second item is treated as gone.
  std::vector<bool> taken(static_cast<size_t>(rows), false);
  PItemHeader item = items;
  for (int32_t i = 0; i < count && item != nullptr; ++i, item = Next(item)) {
    void* data = Data(item);
    if (Marker(item) != MarkerInUse || Status(item) == isDeleted || GetFetchStatus(data) != fsNotFetched) continue;
    int found = -1;
    // A linear search, so a full window of 100 rows costs at most 10,000 key comparisons. Rows
    // already taken are skipped.
    for (int j = 0; j < rows && found < 0; ++j) {
      if (taken[static_cast<size_t>(j)]) continue;
      void* row = Data(manager.BlockItem(key_fetch_block_, j));
      bool equal = true;
      for (TFieldDesc* key : keys) {
        if (CompareFields(row, data, key, 0, false) != 0) {
          equal = false;
          break;
        }
      }
      if (equal) found = j;
    }
    if (found < 0) {
      // The row left the table between the key-only and the data fetch.
      SetStatus(item, isDeleted);
      SetUpdateResult(item, urApplied);
      SetFilterState(item, fsOmitted);
      continue;
    }
    taken[static_cast<size_t>(found)] = true;
    // The row still owns its key and prefetched values. They must be freed before the copy
    // overwrites their pointers.
    FreeComplexFields(data, true);
    manager.CopyRecord(manager.BlockItem(key_fetch_block_, found), item);
    SetMarker(item, MarkerInUse);
    SetRollback(item, nullptr);
    SetStatus(item, isUnmodified);
    SetUpdateResult(item, urNone);
    SetFilterState(item, fsNotChecked);
    SetFetchStatus(data, fsFetched);
    // With the index at -1, AddRefRecBuf opens a new entry and takes a reference of each value for
    // it. That reference keeps the values alive when the block's own are freed below.
    SetRefIndex(data, -1);
    SetItemPtr(data, item);
    AddRefRecBuf(data);
  }
  // The fetched rows' references go; the entries keep theirs.
  if (rows > 0) FreeBlockComplexFields(key_fetch_block_, rows);
  if (key_fetch_block_ != nullptr) BlockHeader::SetUsedItems(key_fetch_block_, 0);
}

// ---- reference counts -------------------------------------------------------------------------

int32_t TCRRecordSet::TakeRefEntry() {
  size_t i = static_cast<size_t>(free_ref_index_ < 0 ? 0 : free_ref_index_);
  for (;;) {
    if (i >= ref_counts_.size()) {
      // When all 64 entries are taken, the tables grow to 128 and entry 64 is used. Both grow
      // together, because one index serves both.
      ref_counts_.resize(ref_counts_.size() + RefCountGrowth);
      ref_items_.resize(ref_counts_.size(), nullptr);
    }
    if (ref_counts_[i].InUse == 0) break;
    ++i;
  }
  ref_counts_[i].InUse = 1;
  free_ref_index_ = static_cast<int32_t>(i + 1);
  return static_cast<int32_t>(i);
}

// Resets the entry only. Releasing the values, or leaving them to a record, and clearing the index
// stored in the records are up to the caller.
void TCRRecordSet::FreeRefEntry(int32_t index) {
  const auto i = static_cast<size_t>(index);
  ref_counts_[i] = TItemRefCount{};
  ref_items_[i] = nullptr;
  if (index < free_ref_index_) free_ref_index_ = index;
}

// Registers one more holder. In the data-by-key state the values gain a reference only when the
// entry is created; later holders just raise the count. In other states each record takes
// references of its own.
void TCRRecordSet::AddRefRecBuf(void* recBuf) {
  if (smart_fetch_state_ != sfDataByKey) {
    AddRefComplexFields(recBuf, true);
    return;
  }
  const int32_t index = GetRefIndex(recBuf);
  if (index == -1) {
    PItemHeader item = ItemOfRecBuf(recBuf);
    const int32_t entry = TakeRefEntry();
    ref_items_[static_cast<size_t>(entry)] = item;
    SetRefIndex(recBuf, entry);
    AddRefComplexFields(recBuf, false);
    ref_counts_[static_cast<size_t>(entry)].Count = OneHolder;
    return;
  }
  KESTRO_ASSERT(index >= 0 && static_cast<size_t>(index) < ref_counts_.size(), UnitName);
  TItemRefCount& entry = ref_counts_[static_cast<size_t>(index)];
  KESTRO_ASSERT(entry.InUse != 0 && entry.Count >= OneHolder, UnitName);
  ++entry.Count;
}

// Gives up recBuf's hold before the buffer is refilled. The last holder frees the values with the
// entry, others only lower the count, and the index is cleared either way. A record without an
// entry is left alone.
void TCRRecordSet::DropHolder(void* recBuf, bool withBlobs) {
  const int32_t index = GetRefIndex(recBuf);
  if (index < 0) return;
  KESTRO_ASSERT(static_cast<size_t>(index) < ref_counts_.size(), UnitName);
  TItemRefCount& entry = ref_counts_[static_cast<size_t>(index)];
  KESTRO_ASSERT(entry.InUse != 0 && entry.Count >= OneHolder, UnitName);
  if (entry.Count == OneHolder) {
    FreeComplexFields(recBuf, withBlobs);
    FreeRefEntry(index);
  } else {
    --entry.Count;
  }
  SetRefIndex(recBuf, -1);
}

void TCRRecordSet::ReleaseRecBuf(void* recBuf) {
  if (smart_fetch_state_ != sfDataByKey) {
    FreeComplexFields(recBuf, true);
    return;
  }
  // True means the values were moved into recBuf, which now owns them alone and must free them
  // itself.
  if (InternalReleaseRecBuf(recBuf, false, true)) FreeComplexFields(recBuf, true);
}

void TCRRecordSet::ReleaseRecBuf(void* recBuf, bool keepData, bool withBlobs) {
  if (smart_fetch_state_ != sfDataByKey) {
    FreeComplexFields(recBuf, withBlobs);
    return;
  }
  // The result is not used here: values moved into recBuf stay there for the caller.
  InternalReleaseRecBuf(recBuf, keepData, withBlobs);
}

// Releases one hold and returns true when recBuf took over the item's values. For example, a
// fetched row has 101, a copy makes it 102, and releasing the window gives 101 with the row
// fsFree. Releasing the copy then moves the values into it and returns the row to fsNotFetched.
bool TCRRecordSet::InternalReleaseRecBuf(void* recBuf, bool keepData, bool withBlobs) {
  KESTRO_ASSERT(GetItemPtr(recBuf) != nullptr, UnitName);
  const int32_t index = GetRefIndex(recBuf);
  KESTRO_ASSERT(index >= 0 && static_cast<size_t>(index) < ref_counts_.size(), UnitName);
  TItemRefCount& entry = ref_counts_[static_cast<size_t>(index)];
  KESTRO_ASSERT(entry.InUse != 0 && entry.Count >= OneHolder, UnitName);
  PItemHeader item = ref_items_[static_cast<size_t>(index)];
  void* itemData = item != nullptr ? Data(item) : nullptr;
  // The item must still point to this same entry. After a refetch it may have another one, and its
  // values are then no concern of recBuf.
  const bool shared = itemData != nullptr && GetRefIndex(itemData) == index;

  if (!shared) {
    // The entry is recBuf's own (or its row has left the list).
    if (entry.Count == OneHolder) {
      FreeComplexFields(recBuf, withBlobs);
      FreeRefEntry(index);
      SetRefIndex(recBuf, -1);
    } else {
      --entry.Count;
    }
    return false;
  }
  if (entry.Count != OneHolder || keepData) {
    --entry.Count;
    return false;
  }

  // The last holder of the item's entry takes its values over.
  bool moved = false;
  // When recBuf is the item's own record the values are already in place, so nothing moves and the
  // result is false.
  if (recBuf != itemData && HasComplexFields()) {
    moved = true;
    for (int i = 0; i < Fields().Count(); ++i) {
      TFieldDesc* f = Fields().Items(i);
      if (!HasOutOfRecordValue(f)) continue;
      uint8_t* from = FieldData(itemData, *f);
      uint8_t* to = FieldData(recBuf, *f);
      void* value = Load<void*>(from);
      // Normally both slots hold the same pointer. A different value in recBuf is its own and is
      // freed before it is overwritten.
      if (Load<void*>(to) != value && Load<void*>(to) != nullptr) FreeComplexField(recBuf, f);
      Store<void*>(to, value);
      if (IsSmartFetchKey(f)) {
        // The key row keeps its key value: recBuf takes a reference of its own.
        if (value != nullptr) {
          // Heap strings are counted by the string heap and other values by the shared object
          // itself, so the reference must be added in the matching way.
          if (IsHeapDataType(f->DataType()))
            StringHeap().AddRef(value);
          else if (TSharedObject* obj = GetObjectFromBuf(from))
            obj->AddRef();
        }
      } else {
        // The only reference now belongs to recBuf, so the item must not keep a pointer to a value
        // that recBuf will free.
        Store<void*>(from, nullptr);
      }
    }
  }
  FreeRefEntry(index);
  SetRefIndex(recBuf, -1);
  SetRefIndex(itemData, -1);
  // The row has lost its non-key values, so it must be marked for fetching again. A copy of an
  // fsFree row is marked the same way.
  if (GetFetchStatus(itemData) == fsFree) {
    SetFetchStatus(itemData, fsNotFetched);
    SetFetchStatus(recBuf, fsNotFetched);
  }
  return moved;
}

// Cuts a row that is leaving the list off from the reference table, so that surviving copies
// neither reach the item nor lose their values. The item's status decides whether it counts as a
// holder: fsFetched does, fsFree gave up its hold in ReleaseDataWindow.
void TCRRecordSet::DetachRemovedItem(PItemHeader item) {
  // The whole table is searched, because copies may hold an entry other than the one the item now
  // points to.
  for (PItemHeader& owner : ref_items_)
    if (owner == item) owner = nullptr;
  void* data = Data(item);
  const int32_t index = GetRefIndex(data);
  if (index < 0 || static_cast<size_t>(index) >= ref_counts_.size() || ref_counts_[index].InUse == 0) return;
  TItemRefCount& entry = ref_counts_[static_cast<size_t>(index)];
  const bool holder = GetFetchStatus(data) == fsFetched;
  if (holder && entry.Count <= OneHolder) {
    // No copy holds the row: the record list releases its values with the item.
    FreeRefEntry(index);
    SetRefIndex(data, -1);
    return;
  }
  // With two copies left, 103 becomes 102 and the values live on in the entry.
  if (holder) --entry.Count;
  // Copies still hold the values: the item lets go of them.
  for (int i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* f = Fields().Items(i);
    // Cleared without freeing, so that releasing the item cannot take the values from the copies.
    if (HasOutOfRecordValue(f)) Store<void*>(FieldData(data, *f), nullptr);
  }
  SetRefIndex(data, -1);
}

}  // namespace kestro

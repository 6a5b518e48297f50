// Converter dictionaries and the converter manager.
#include "typemap/CRDataTypeMap.h"

#include <climits>

namespace kestro {

namespace {

// The largest slot array SetCapacity makes; beyond it the capacity is out of bounds.
constexpr int64_t MaxSlotCount = int64_t{1} << 30;

[[noreturn]] void RaiseCapacityError() { throw EDataTypeMappingError("List capacity out of bounds"); }

// Whether a bounded range admits a value; -1 as value or bound is open.
bool RangeAdmits(int32_t value, int32_t low, int32_t high) {
  // With bounds 1 to 100, a value of 50 passes and 150 does not; with bounds 1 to -1, 150 passes
  // too. A value of -1 passes whatever the bounds are, so a lookup with an open length is not held
  // back by a length range.
  return value == -1 || ((low == -1 || value >= low) && (high == -1 || value <= high));
}

}  // namespace

// ---- TConverterDictionary ---------------------------------------------------------------------

TConverterDictionary::TConverterDictionary(int32_t capacity) {
  if (capacity < 0) RaiseCapacityError();
  grow_threshold_ = 0;
  SetCapacity(capacity);
}

TConverterDictionary::~TConverterDictionary() { Clear(); }

void TConverterDictionary::SetCapacity(int32_t capacity) {
  if (capacity == SlotCount()) return;
  if (capacity == 0) {
    // Zero asks for an empty table: every entry is freed.
    Clear();
    return;
  }
  if (capacity < count_) RaiseCapacityError();
  // The size is 64 bits wide because the doublings can leave the int32_t range before the bound is
  // tested. Capacity 805306368 still gets 2^30 slots; one more asks for 2^31 and raises.
  int64_t size = 4;
  while (capacity > size) size *= 2;
  // Keeps the requested entries within three quarters of the slots, so that probes still meet an
  // empty one. Capacity 3 gets 4 slots (2 + 1 = 3), capacity 4 gets 8, and 1024 gets 2048, because
  // 512 + 256 = 768 falls short.
  if (size / 2 + size / 4 < capacity) size *= 2;
  if (size > MaxSlotCount) RaiseCapacityError();
  Rehash(static_cast<int32_t>(size));
}

void TConverterDictionary::Grow() {
  const int32_t size = SlotCount();
  if (size == 0) {
    Rehash(4);
    return;
  }
  // Doubling 2^30 would overflow int32_t, so a table of that size refuses to grow.
  if (size >= MaxSlotCount) RaiseCapacityError();
  Rehash(size * 2);
}

void TConverterDictionary::Clear() {
  // No slots remain after this. The next Insert finds count 0 not below threshold 0 and starts
  // again with 4 slots.
  items_ = TConverterDictionaryItemArray();  // frees the entries and the slot array
  count_ = 0;
  grow_threshold_ = 0;
}

// Probes linearly from the hash's home slot and returns the complement of the first empty one. It
// compares no keys. The mask replaces a modulo only because slot counts are powers of two, and the
// loop ends only because the table is never full.
int32_t TConverterDictionary::FindEmptySlot(int32_t hash) const {
  const int32_t size = SlotCount();
  if (size == 0) return INT32_MIN;
  const int32_t mask = size - 1;
  int32_t index = hash & mask;
  while (items_[static_cast<size_t>(index)].Hash != 0) index = (index + 1) & mask;
  return ~index;
}

// Moves the entries by their stored hashes; the entry objects keep their addresses, only the
// owning pointers change slots. Hash 0 marks an empty slot, so an entry stored with hash 0 would
// be dropped here.
void TConverterDictionary::Rehash(int32_t newSize) {
  TConverterDictionaryItemArray old = std::move(items_);
  items_ = TConverterDictionaryItemArray(static_cast<size_t>(newSize));
  grow_threshold_ = newSize >> 1;
  for (TConverterDictionaryItem& item : old) {
    if (item.Hash == 0) continue;
    const int32_t slot = ~FindEmptySlot(item.Hash);
    items_[static_cast<size_t>(slot)].Hash = item.Hash;
    items_[static_cast<size_t>(slot)].Value = std::move(item.Value);
  }
}

void TConverterDictionary::Insert(int32_t hash, std::unique_ptr<TObject> entry) {
  // Growing must come before the slot search, since a rehash changes the slots. It also keeps the
  // table at most half full: 4 slots take two entries and the third insert makes 8. Duplicates are
  // not tested here; Add does that first.
  if (count_ >= grow_threshold_) Grow();
  const int32_t slot = ~FindEmptySlot(hash);
  items_[static_cast<size_t>(slot)].Hash = hash;
  items_[static_cast<size_t>(slot)].Value = std::move(entry);
  ++count_;
}

void TConverterDictionary::RaiseDuplicate() { throw EDataTypeMappingError("List does not allow duplicates"); }

// ---- TFetchConverterDictionary ------------------------------------------------------------------

int32_t TFetchConverterDictionary::FindIndex(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                             int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType) const {
  const int32_t size = SlotCount();
  if (size == 0) return INT32_MIN;
  const int32_t hash = HashOf(dbType, fieldType);
  const int32_t mask = size - 1;
  int32_t index = hash & mask;
  for (;;) {
    const TConverterDictionaryItem& item = items_[static_cast<size_t>(index)];
    // The complement is negative even for slot 0 (-1), so callers can test for a hit with >= 0.
    if (item.Hash == 0) return ~index;
    // An equal hash is only a first filter: different type pairs may share it, and one pair may
    // have several ranges.
    if (item.Hash == hash) {
      const auto* entry = static_cast<const TFetchConverter*>(item.Value.get());
      if (entry->DBType == dbType && entry->FieldType == fieldType && entry->DBLengthMin == dbLengthMin &&
          entry->DBLengthMax == dbLengthMax && entry->DBScaleMin == dbScaleMin && entry->DBScaleMax == dbScaleMax) {
        return index;
      }
    }
    index = (index + 1) & mask;
  }
}

int32_t TFetchConverterDictionary::FindMatchIndex(Word dbType, int32_t dbLength, int32_t dbScale,
                                                  Word fieldType) const {
  const int32_t size = SlotCount();
  if (size == 0) return -1;
  const int32_t hash = HashOf(dbType, fieldType);
  const int32_t mask = size - 1;
  int32_t index = hash & mask;
  for (;;) {
    const TConverterDictionaryItem& item = items_[static_cast<size_t>(index)];
    if (item.Hash == 0) return -1;
    if (item.Hash == hash) {
      const auto* entry = static_cast<const TFetchConverter*>(item.Value.get());
      if (entry->DBType == dbType && entry->FieldType == fieldType &&
          RangeAdmits(dbLength, entry->DBLengthMin, entry->DBLengthMax) &&
          RangeAdmits(dbScale, entry->DBScaleMin, entry->DBScaleMax)) {
        // The first admitting entry in probe order wins, and Add refuses only identical ranges, so
        // ranges may overlap. Registration order does not settle the winner: with 4 slots and home
        // slot 3, a second entry wraps to slot 0, and a rehash, walking from slot 0, can place it
        // ahead of the first.
        return index;
      }
    }
    index = (index + 1) & mask;
  }
}

void TFetchConverterDictionary::Add(std::unique_ptr<TFetchConverter> entry) {
  // The duplicate test comes first, so that a refused entry leaves the table as it was.
  if (FindIndex(entry->DBType, entry->DBLengthMin, entry->DBLengthMax, entry->DBScaleMin, entry->DBScaleMax,
                entry->FieldType) >= 0) {
    RaiseDuplicate();
  }
  // The hash is taken in its own statement because the move in the call may empty the pointer
  // before another argument is evaluated.
  const int32_t hash = HashOf(entry->DBType, entry->FieldType);
  Insert(hash, std::move(entry));
}

TFetchConverter* TFetchConverterDictionary::Find(Word dbType, int32_t dbLength, int32_t dbScale,
                                                 Word fieldType) const {
  const int32_t index = FindMatchIndex(dbType, dbLength, dbScale, fieldType);
  // The dictionary keeps ownership; the pointer dangles once the table is cleared.
  return index >= 0 ? Entry(index) : nullptr;
}

// ---- TOnDemandConverterDictionary -----------------------------------------------------------

void TOnDemandConverterDictionary::Add(std::unique_ptr<TOnDemandConverter> entry) {
  if (FindIndex(entry->SourceDataType, entry->DestDataType) >= 0) RaiseDuplicate();
  const int32_t hash = HashOf(entry->SourceDataType, entry->DestDataType);
  Insert(hash, std::move(entry));
}

void TOnDemandConverterDictionary::CopyForSource(Word sourceType, Word destType, Word newSourceType) {
  const TOnDemandConverter* entry = Find(sourceType, destType);
  if (entry == nullptr) return;
  // A clone is needed because the table owns the entry and files it under the hash of its type
  // pair; changing the key in place would leave it in the wrong slot.
  std::unique_ptr<TOnDemandConverter> clone = entry->Clone();
  clone->SourceDataType = newSourceType;
  // Raises when the new pair is already registered, which includes a new source type equal to the
  // old one.
  Add(std::move(clone));
}

void TOnDemandConverterDictionary::CopyForDest(Word sourceType, Word destType, Word newDestType) {
  const TOnDemandConverter* entry = Find(sourceType, destType);
  if (entry == nullptr) return;
  std::unique_ptr<TOnDemandConverter> clone = entry->Clone();
  clone->DestDataType = newDestType;
  Add(std::move(clone));
}

void TOnDemandConverterDictionary::CopyOfType(Word oldType, Word newType) {
  // Clones are made before any is added: adding may rehash the slots being walked.
  std::vector<std::unique_ptr<TOnDemandConverter>> clones;
  for (const TConverterDictionaryItem& item : items_) {
    if (item.Hash == 0) continue;
    const auto* entry = static_cast<const TOnDemandConverter*>(item.Value.get());
    if (entry->SourceDataType != oldType && entry->DestDataType != oldType) continue;
    std::unique_ptr<TOnDemandConverter> clone = entry->Clone();
    // Only one side is changed. An entry from oldType to oldType therefore yields newType to
    // oldType and no other pair.
    if (clone->SourceDataType == oldType) {
      clone->SourceDataType = newType;
    } else {
      clone->DestDataType = newType;
    }
    clones.push_back(std::move(clone));
  }
  // On the built-in matrix, copying dtGuid adds 15 entries: 7 with it as source and 8 with it as
  // destination. If one pair already exists, Add raises and the clones added before it stay.
  for (auto& clone : clones) Add(std::move(clone));
}

// ---- TConverterManager ----------------------------------------------------------------------

TConverterManager::TConverterManager()
    : fetch_converters_(std::make_unique<TFetchConverterDictionary>(256)),
      on_demand_converters_(std::make_unique<TOnDemandConverterDictionary>(1024)) {
  // Fills the on-demand dictionary only; the fetch dictionary starts empty and takes what callers
  // register.
  AddBuiltInConverters();
}

TConverterManager::~TConverterManager() {
  fetch_converters_->Clear();
  fetch_converters_.reset();
  on_demand_converters_->Clear();
  on_demand_converters_.reset();
}

void TConverterManager::AddFetchConverter(Word dbType, Word fieldType) {
  AddFetchConverterRangeEx(dbType, -1, -1, -1, -1, fieldType, fieldType, nullptr, nullptr);
}

void TConverterManager::AddFetchConverterEx(Word dbType, Word fieldType, Word internalType,
                                            TConvertProcedure getConverter, TConvertProcedure putConverter) {
  AddFetchConverterRangeEx(dbType, -1, -1, -1, -1, fieldType, internalType, getConverter, putConverter);
}

void TConverterManager::AddFetchConverterRange(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                               int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType) {
  AddFetchConverterRangeEx(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType, fieldType, nullptr,
                           nullptr);
}

void TConverterManager::AddFetchConverterRangeEx(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                                 int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType,
                                                 Word internalType, TConvertProcedure getConverter,
                                                 TConvertProcedure putConverter) {
  AddFetchConverterObject(std::make_unique<TFetchConverter>(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                                            fieldType, internalType, getConverter, putConverter));
}

void TConverterManager::AddFetchConverterObject(std::unique_ptr<TFetchConverter> entry) {
  fetch_converters_->Add(std::move(entry));
}

void TConverterManager::AddOnDemandConverter(Word sourceType, Word destType, TConvertProcedure getConverter,
                                             TConvertProcedure putConverter, TCalcSizeFunc calcLength,
                                             TCalcSizeFunc calcScale) {
  // The constructor takes the size functions before the converters, the reverse of this method's
  // own parameter order.
  AddOnDemandConverterObject(
      std::make_unique<TOnDemandConverter>(sourceType, destType, calcLength, calcScale, getConverter, putConverter));
}

void TConverterManager::AddOnDemandConverterObject(std::unique_ptr<TOnDemandConverter> entry) {
  on_demand_converters_->Add(std::move(entry));
}

void TConverterManager::ClearFetchConverters() { fetch_converters_->Clear(); }

// The built-in matrix goes too and is not loaded again; later lookups find only what is registered
// afterwards.
void TConverterManager::ClearOnDemandConverters() { on_demand_converters_->Clear(); }

void TConverterManager::CopyOnDemandConverterForSource(Word sourceType, Word destType, Word newSourceType) {
  on_demand_converters_->CopyForSource(sourceType, destType, newSourceType);
}

void TConverterManager::CopyOnDemandConverterForDest(Word sourceType, Word destType, Word newDestType) {
  on_demand_converters_->CopyForDest(sourceType, destType, newDestType);
}

void TConverterManager::CopyOnDemandConvertersOfType(Word oldType, Word newType) {
  on_demand_converters_->CopyOfType(oldType, newType);
}

AnsiString TConverterManager::GetDefaultDateFormat() const { return AnsiString(); }
AnsiString TConverterManager::GetDefaultTimeFormat() const { return AnsiString(); }
AnsiString TConverterManager::GetDefaultDateTimeFormat() const { return AnsiString(); }
Word TConverterManager::GetDBProvider() const { return 0; }

}  // namespace kestro

/*
 * Implements the errors for variant-array result codes, a list that destroys its objects as they
 * leave it, and two lists of key and value pairs. Both pair lists search through FindKey and sort
 * through SortByKey, which share one comparison, so the order Sort leaves is the order a sorted
 * search relies on. The position a failed sorted search yields is where Add places the new pair.
 * In the text list, edits end in NotifyChange, which stays silent while an update is open, and old
 * names and values are wiped before their memory is given up.
 */
#include "core/CRTypes.h"

#include <algorithm>
#include <utility>

#include "platform/Scope.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"

namespace kestro {

// --- Variant-array errors ---------------------------------------------------------------

namespace {

// The literals do not fit a signed 32-bit integer, so they are written unsigned and cast. The
// result is negative (0x8002000B becomes -2147352565), which is what SafeArrayCheck tests for and
// what the switch in SafeArrayError compares.
constexpr int32_t kVarArrayBoundsError = static_cast<int32_t>(0x8002000Bu);
constexpr int32_t kVarArrayLockedError = static_cast<int32_t>(0x8002000Du);

// The code as eight upper-case hexadecimal digits.
AnsiString Hex8(int32_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Unsigned, so that the shifts below bring in zeros for a negative code. Digit i counts from the
  // low end and lands at s[7 - i]: for 0x8002000B, i = 0 puts 'B' last and i = 7 puts '8' first.
  const uint32_t v = static_cast<uint32_t>(code);
  AnsiString s(8, '0');
  for (int i = 0; i < 8; ++i) s[7 - i] = kDigits[(v >> (4 * i)) & 0xF];
  return s;
}

AnsiString SafeArrayErrorText(int32_t code, AnsiString message) {
  if (!message.empty()) return message;
  // The message part of the format is given the empty text; the code fills "%.8x".
  return "Unexpected variant or safe array error: " + Hex8(code);
}

}  // namespace

ESafeArrayError::ESafeArrayError(int32_t errorCode, AnsiString message)
    : Exception(SafeArrayErrorText(errorCode, std::move(message))), error_code_(errorCode) {}

int32_t SafeArrayCheck(int32_t resultCode) {
  if (resultCode < 0) SafeArrayError(resultCode);
  return resultCode;
}

// The bounds and locked errors derive from ESafeArrayError, so one handler for that type catches
// every outcome. The default case passes no message and so gets the hexadecimal text. A code of 0
// or above given here directly raises as well; only SafeArrayCheck lets it through.
void SafeArrayError(int32_t resultCode) {
  switch (resultCode) {
    case kVarArrayBoundsError: throw ESafeArrayBoundsError(resultCode, "Variant array bounds error");
    case kVarArrayLockedError: throw ESafeArrayLockedError(resultCode, "Variant array locked");
    default: throw ESafeArrayError(resultCode);
  }
}

// --- TCRObjectList -----------------------------------------------------------------------------

// The base destructor cannot reach Notify: clear here, so that the items are destroyed.
TCRObjectList::~TCRObjectList() { Clear(); }

// Only lnDeleted destroys the item; under any other action it stays alive, which Extract depends
// on. The cast from void* is valid because the typed members of the list store each object as a
// TObject pointer.
void TCRObjectList::Notify(void* item, TListNotification action) {
  if (action == lnDeleted) delete static_cast<TObject*>(item);
}

// --- Shared search rule ------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseDuplicate(std::string_view key) {
  throw Exception("String \"" + AnsiString(key) + "\" is already in the list");
}

// The sign is tested before the cast, since a negative index would turn into a huge unsigned
// number.
inline void CheckListIndex(int index, size_t count) {
  if (index < 0 || static_cast<size_t>(index) >= count) RaiseListIndexError(index);
}

// Find over items with a Key member (see the header).
template <class Items>
bool FindKey(const Items& items, bool sorted, std::string_view key, int& index) {
  return FindListIndex(
      static_cast<int>(items.size()), sorted,
      [&](int i) { return CompareText(items[static_cast<size_t>(i)].Key, key); }, index);
}

template <class Items>
void SortByKey(Items& items) {
  using Item = typename Items::value_type;
  // The stable sort keeps pairs with equal keys in their earlier order, so the lowest position
  // that a sorted Find answers is the pair that stood first. For example "b", "A", "a" becomes
  // "A", "a", "b".
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return CompareText(a.Key, b.Key) < 0; });
}

// Names and values may be secrets (the pairs of a connection string): a pair is wiped
// before it is dropped, and the list's blocks are wiped when they are given up.
void WipeItem(TStrValueItem& item) noexcept {
  SecureWipe(item.Key);
  SecureWipe(item.Value);
}

}  // namespace

// --- TIntValueStringList -----------------------------------------------------------------------

void TIntValueStringList::Changed() {}

// The reference points into the list's storage, so it holds only until the list is next changed.
const AnsiString& TIntValueStringList::Keys(int index) const {
  CheckListIndex(index, items_.size());
  return items_[static_cast<size_t>(index)].Key;
}

int32_t TIntValueStringList::Values(int index) const {
  CheckListIndex(index, items_.size());
  return items_[static_cast<size_t>(index)].Value;
}

// The order depends on keys alone, so a new value leaves a sorted list sorted.
void TIntValueStringList::SetValues(int index, int32_t value) {
  CheckListIndex(index, items_.size());
  items_[static_cast<size_t>(index)].Value = value;
}

bool TIntValueStringList::Find(std::string_view key, int& index) const {
  return FindKey(items_, sorted_, key, index);
}

// Find's index cannot be returned unchecked: in a sorted list holding "a" and "c", a search for
// "b" fails but sets index to 1, the insertion position. Here that becomes -1.
int TIntValueStringList::IndexOf(std::string_view key) const {
  int index;
  return Find(key, index) ? index : -1;
}

bool TIntValueStringList::TryGetValue(std::string_view key, int32_t& value) const {
  int index;
  if (Find(key, index)) {
    value = items_[static_cast<size_t>(index)].Value;
    return true;
  }
  value = 0;
  return false;
}

// An unsorted list appends without searching, so it accepts duplicates. In a sorted list a failed
// Find has already set index to the insertion position, and RaiseDuplicate does not return, so
// index is set whenever Insert is reached.
int TIntValueStringList::Add(std::string_view key, int32_t value) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(key, index)) {
    RaiseDuplicate(key);
  }
  Insert(index, key, value);
  return index;
}

// An index equal to Count appends. Inserting out of key order into a sorted list leaves the sorted
// flag on and breaks the binary search until Sort runs again.
void TIntValueStringList::Insert(int index, std::string_view key, int32_t value) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, TIntValueItem{AnsiString(key), value});
  Changed();
}

void TIntValueStringList::Delete(int index) {
  CheckListIndex(index, items_.size());
  items_.erase(items_.begin() + index);
  Changed();
}

// Swapping with an empty vector also releases the storage. The sorted flag is kept, so later Adds
// still insert in order and refuse duplicates.
void TIntValueStringList::Clear() {
  std::vector<TIntValueItem>().swap(items_);
  Changed();
}

void TIntValueStringList::Sort() {
  SortByKey(items_);
  sorted_ = true;
  Changed();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
  // Without this test, Clear would empty the source before it is read.
  if (&source == this) return;
  Clear();
  // The target keeps its own sorted flag. If it is sorted, pairs are placed by key, and a repeated
  // key raises with the pairs before it already added.
  for (const TIntValueItem& item : source.items_) Add(item.Key, item.Value);
}

// --- TStrValueStringList -----------------------------------------------------------------------

TStrValueStringList::~TStrValueStringList() {
  update_count_ = 1;  // clearing sends no notification
  for (TStrValueItem& item : items_) WipeItem(item);
  items_.clear();
}

void TStrValueStringList::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TStrValueStringList*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  // Clearing the target would destroy the pairs still to be copied.
  if (target == this) return;
  target->BeginUpdate();
  // Runs even when Add raises, so the target's update counter is always brought back.
  ScopeExit atExit([&] { target->EndUpdate(); });
  target->Clear();
  for (const TStrValueItem& item : items_) target->Add(item.Key, item.Value);
}

void TStrValueStringList::CheckName(std::string_view, std::string_view) {}

void TStrValueStringList::DoChange() {
  if (OnChange) OnChange(this);
}

void TStrValueStringList::NotifyChange() {
  if (update_count_ == 0) DoChange();
}

void TStrValueStringList::BeginUpdate() { ++update_count_; }

// Updates nest: after two BeginUpdate calls the first EndUpdate lowers the counter to 1 and stays
// silent, and the second reaches 0 and notifies, whether or not a pair changed.
void TStrValueStringList::EndUpdate() {
  --update_count_;
  NotifyChange();
}

const AnsiString& TStrValueStringList::Keys(int index) const {
  CheckListIndex(index, items_.size());
  return items_[static_cast<size_t>(index)].Key;
}

const AnsiString& TStrValueStringList::ValueFromIndex(int index) const {
  CheckListIndex(index, items_.size());
  return items_[static_cast<size_t>(index)].Value;
}

void TStrValueStringList::SetValueFromIndex(int index, std::string_view value) {
  CheckListIndex(index, items_.size());
  AnsiString& target = items_[static_cast<size_t>(index)].Value;
  // The old text is wiped first because the assignment may move to a new block or cover only part
  // of the old one. The new value must therefore not be a view of the text being replaced.
  SecureWipe(target);
  target.assign(value);
  NotifyChange();
}

// Returns a copy. An absent name and an empty value look the same here; TryGetValue tells them
// apart.
AnsiString TStrValueStringList::Values(std::string_view name) const {
  int index;
  return Find(name, index) ? items_[static_cast<size_t>(index)].Value : AnsiString();
}

void TStrValueStringList::SetValue(std::string_view name, std::string_view value) {
  int index;
  if (Find(name, index)) {
    AnsiString& target = items_[static_cast<size_t>(index)].Value;
    SecureWipe(target);
    target.assign(value);
    NotifyChange();
    return;
  }
  // Find leaves a usable position only in a sorted list; in an unsorted one it gives -1, so the
  // pair is appended.
  InsertItem(sorted_ ? index : Count(), name, value);
}

bool TStrValueStringList::Find(std::string_view name, int& index) const {
  return FindKey(items_, sorted_, name, index);
}

int TStrValueStringList::IndexOf(std::string_view name) const {
  int index;
  return Find(name, index) ? index : -1;
}

bool TStrValueStringList::TryGetValue(std::string_view name, AnsiString& value) const {
  int index;
  if (Find(name, index)) {
    value = items_[static_cast<size_t>(index)].Value;
    return true;
  }
  value.clear();
  return false;
}

int TStrValueStringList::Add(std::string_view name, std::string_view value) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(name, index)) {
    RaiseDuplicate(name);
  }
  InsertItem(index, name, value);
  return index;
}

// The range check and CheckName come before the insertion, so an error raised by an override of
// CheckName leaves the list unchanged and sends no notification.
void TStrValueStringList::InsertItem(int index, std::string_view name, std::string_view value) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  CheckName(name, value);
  items_.insert(items_.begin() + index, TStrValueItem{AnsiString(name), AnsiString(value)});
  NotifyChange();
}

void TStrValueStringList::Delete(int index) {
  CheckListIndex(index, items_.size());
  // Wiped before erase, which moves the later pairs down over this slot.
  WipeItem(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  NotifyChange();
}

// Removes one pair at most; further pairs with the same name stay.
void TStrValueStringList::Remove(std::string_view name) {
  int index;
  if (Find(name, index)) Delete(index);
}

void TStrValueStringList::Clear() {
  for (TStrValueItem& item : items_) WipeItem(item);
  TWipingVector<TStrValueItem>().swap(items_);
  NotifyChange();
}

void TStrValueStringList::Sort() {
  SortByKey(items_);
  sorted_ = true;
}

void TStrValueStringList::AddStrings(const TStringList& lines) {
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string_view line = lines.Strings(i);
    // Only the first '=' splits the line: "a=b=c" gives the name "a" and the value "b=c".
    const size_t at = line.find('=');
    if (at == std::string_view::npos) {
      Add(std::string_view(), std::string_view());
    } else {
      Add(line.substr(0, at), line.substr(at + 1));
    }
  }
}

void TStrValueStringList::AddStrings(const TStrValueStringList& other) {
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  // A copy, so that adding a list to itself sees the pairs it started with.
  TWipingVector<TStrValueItem> pairs = other.items_;
  // Declared after pairs, so it runs before the copy is destroyed, also when Add raises. The
  // change notification from EndUpdate comes last.
  ScopeExit wipe([&] {
    for (TStrValueItem& item : pairs) WipeItem(item);
  });
  for (const TStrValueItem& item : pairs) Add(item.Key, item.Value);
}

}  // namespace kestro

/*
 * Implements pointer lists, a list guarded by a mutex, string lists with attached objects, and
 * collections that own their items. In TList, changes to the content reach the virtual Notify
 * after the array has been updated. TStringList brackets its changes with Changing and Changed,
 * and TCollection reports through Update; in both, an update count above zero holds these reports
 * back until the outermost EndUpdate. Sorted string lists depend on one comparison,
 * CompareStrings, for lookup and order alike. Collection and item point at each other, and
 * InsertItem and RemoveItem keep the two sides in step.
 */
#include "platform/Lists.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

// --- TList ---------------------------------------------------------------------------

TList::~TList() {
  // Notify is TList's own here (see the header); nothing can fail.
  items_.clear();
}

void TList::Notify(void*, TListNotification) {}

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

void TList::SetCount(int newCount) {
  if (newCount < 0) throw EListError("List count out of bounds (" + std::to_string(newCount) + ")");
  if (newCount > Count()) {
    // Growing adds null entries, which are not notified; shrinking goes through Delete, so each
    // non-null entry dropped is.
    items_.resize(static_cast<size_t>(newCount), nullptr);
  } else {
    while (Count() > newCount) Delete(Count() - 1);
  }
}

void TList::SetCapacity(int newCapacity) {
  // Count is at least 0, so this also turns away negative values before the casts to size_t below.
  if (newCapacity < Count()) {
    throw EListError("List capacity out of bounds (" + std::to_string(newCapacity) + ")");
  }
  if (static_cast<size_t>(newCapacity) > items_.capacity()) {
    items_.reserve(static_cast<size_t>(newCapacity));
  } else if (static_cast<size_t>(newCapacity) < items_.capacity()) {
    // reserve never shrinks a vector, so a smaller capacity needs a new array that is swapped in.
    std::vector<void*> copy;
    copy.reserve(static_cast<size_t>(newCapacity));
    copy.assign(items_.begin(), items_.end());
    items_.swap(copy);
  }
}

void* TList::Items(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TList::SetItem(int index, void* item) {
  CheckIndex(index);
  void* old = items_[static_cast<size_t>(index)];
  // Storing the same pointer again must not report it as deleted, since an override may free it.
  if (old == item) return;
  // The slot is changed before either call, so Notify sees the list with the new item in place.
  items_[static_cast<size_t>(index)] = item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (item != nullptr) Notify(item, lnAdded);
}

int TList::Add(void* item) {
  items_.push_back(item);
  // Taken before Notify, because an override could change the list and with it Count.
  const int index = Count() - 1;
  if (item != nullptr) Notify(item, lnAdded);
  return index;
}

void TList::Insert(int index, void* item) {
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, item);
  if (item != nullptr) Notify(item, lnAdded);
}

void TList::Delete(int index) {
  CheckIndex(index);
  void* item = items_[static_cast<size_t>(index)];
  // Removed before Notify, so an override that frees the item leaves no dangling pointer in the
  // list.
  items_.erase(items_.begin() + index);
  if (item != nullptr) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  // Reports lnExtracted instead of lnDeleted, so an override can tell an item handed back to the
  // caller from one that is dropped.
  Notify(item, lnExtracted);
  return item;
}

void TList::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
  // clear would keep the allocation; swapping with an empty vector gives it back.
  std::vector<void*>().swap(items_);
}

int TList::IndexOf(const void* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  auto cur = items_.begin() + curIndex;
  auto dst = items_.begin() + newIndex;
  // Only the stretch between the two positions rotates, and newIndex is the final position. With A
  // B C D, Move(0, 2) gives B C A D and Move(2, 0) gives C A B D. No notification is sent, as the
  // content stays the same.
  if (curIndex < newIndex) {
    std::rotate(cur, cur + 1, dst + 1);
  } else {
    std::rotate(dst, cur, cur + 1);
  }
}

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Sort(const std::function<int(void*, void*)>& compare) {
  // compare returns below zero when its first argument comes first. Items that compare equal keep
  // their order.
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

// --- TThreadList ------------------------------------------------------------------------

void TThreadList::Add(void* item) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The search and the insertion happen under one lock, so two threads cannot both find the item
  // absent and add it.
  if (duplicates_ != dupAccept && list_.IndexOf(item) >= 0) {
    if (duplicates_ == dupError) throw EListError("List does not allow duplicates");
    return;
  }
  list_.Add(item);
}

void TThreadList::Remove(void* item) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.Remove(item);
}

void TThreadList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.Clear();
}

TList* TThreadList::LockList() {
  // The mutex stays locked on return: the same thread must call UnlockList, and the pointer is for
  // use only until then. As the mutex is recursive, that thread may still call Add, Remove or
  // Clear meanwhile.
  lock_.lock();
  return &list_;
}

void TThreadList::UnlockList() { lock_.unlock(); }

// --- TStringList ------------------------------------------------------------------------

TStringList::~TStringList() {
  // The handlers are dropped first, so destructors of owned objects that reach this list cannot
  // trigger them.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (owns_objects_) {
    for (TItem& item : items_) delete std::exchange(item.object, nullptr);
  }
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

void TStringList::Changed() {
  if (update_count_ == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (update_count_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::BeginUpdate() {
  // Changing must run before the count rises, or it would suppress itself. Nested calls report
  // nothing: only the step from 0 to 1 does.
  if (update_count_ == 0) Changing();
  ++update_count_;
}

void TStringList::EndUpdate() {
  // Lowered first for the same reason: Changed is silent while the count is above 0. Each
  // BeginUpdate needs exactly one EndUpdate.
  --update_count_;
  if (update_count_ == 0) Changed();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

const AnsiString& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].string;
}

void TStringList::SetStrings(int index, std::string_view s) {
  // A replaced string could break the order that lookups in a sorted list rely on.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].string = AnsiString(s);
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

// Checks neither index nor order; callers must pass 0 to Count and, for a sorted list, the place
// given by Find.
void TStringList::InsertItem(int index, std::string_view s, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, TItem{AnsiString(s), object});
  Changed();
}

int TStringList::AddObject(std::string_view s, TObject* object) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::AddStrings(const TStringList& strings) {
  BeginUpdate();
  // Runs when AddObject throws as well, so the update count cannot stay raised.
  ScopeExit atExit([&] { EndUpdate(); });
  for (const TItem& item : strings.items_) AddObject(item.string, item.object);
}

void TStringList::InsertObject(int index, std::string_view s, TObject* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  InsertItem(index, s, object);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  TObject* object = items_[static_cast<size_t>(index)].object;
  // The line goes before its object is freed, so the object's destructor cannot meet a line that
  // still points at it.
  items_.erase(items_.begin() + index);
  if (owns_objects_) delete object;
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  // Emptying items_ first means that code run by the objects' destructors sees an empty list.
  std::vector<TItem> old;
  old.swap(items_);
  if (owns_objects_) {
    for (TItem& item : old) delete item.object;
  }
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Changing();
  TItem item = std::move(items_[static_cast<size_t>(curIndex)]);
  items_.erase(items_.begin() + curIndex);
  // newIndex is the position after the removal. With A B C D, moving 0 to 2 leaves B C D and then
  // gives B C A D.
  items_.insert(items_.begin() + newIndex, std::move(item));
  Changed();
}

bool TStringList::Find(std::string_view s, int& index) const {
  // Uses the comparison that SortItems sorts by; a search in a sorted list is only valid while the
  // two agree.
  return FindListIndex(
      Count(), sorted_, [&](int i) { return CompareStrings(items_[static_cast<size_t>(i)].string, s); }, index);
}

int TStringList::IndexOf(std::string_view s) const {
  int index;
  return Find(s, index) ? index : -1;
}

namespace {

// The name part of a name=value line (empty without a separator).
std::string_view NamePart(std::string_view line, char separator) {
  // The first separator splits the line: "a=b=c" has the name "a" and the value "b=c".
  const size_t at = line.find(separator);
  return at == std::string_view::npos ? std::string_view() : line.substr(0, at);
}

std::string_view ValuePart(std::string_view line, char separator) {
  const size_t at = line.find(separator);
  return at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
}

}  // namespace

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string_view line = items_[static_cast<size_t>(i)].string;
    // Tested here and not through NamePart, which returns an empty name both for "=x" and for a
    // line without a separator. An empty name thus matches "=x" but not "x".
    const size_t at = line.find(name_value_separator_);
    if (at != std::string_view::npos && CompareStrings(line.substr(0, at), name) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<size_t>(i)].object == object) return i;
  }
  return -1;
}

// Raises no events, so callers bracket it with Changing and Changed. Lines that compare equal keep
// their order.
void TStringList::SortItems() {
  std::stable_sort(items_.begin(), items_.end(), [this](const TItem& a, const TItem& b) {
    return CompareStrings(a.string, b.string) < 0;
  });
}

void TStringList::Sort() {
  if (sorted_ || items_.size() < 2) return;
  Changing();
  SortItems();
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Sort does nothing once sorted_ is set, so it has to run before the flag changes.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  // The new comparison may order the lines differently, as with "B" and "a", so a sorted list is
  // sorted again to keep Find valid.
  if (sorted_ && items_.size() > 1) {
    Changing();
    SortItems();
    Changed();
  }
}

AnsiString TStringList::Names(int index) const {
  return AnsiString(NamePart(Strings(index), name_value_separator_));
}

AnsiString TStringList::ValueFromIndex(int index) const {
  return AnsiString(ValuePart(Strings(index), name_value_separator_));
}

void TStringList::SetValueFromIndex(int index, std::string_view value) {
  // An empty value removes the line; with a negative index there is nothing to remove. A negative
  // index with a value adds a nameless line such as "=5".
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) {
    Add(AnsiString(1, name_value_separator_) + AnsiString(value));
    return;
  }
  AnsiString line = Names(index) + name_value_separator_ + AnsiString(value);
  if (sorted_) {
    // A new value may move the line: take it out and add it at its sorted place.
    // A new value may move the line: it is taken out and put at its sorted place. When the
    // new line is already present the change follows Duplicates (dupIgnore: nothing changes).
    int at;
    // A match at index itself is the line being changed, not a duplicate.
    if (duplicates_ != dupAccept && Find(line, at) && at != index) {
      if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
      return;
    }
    Changing();
    TItem item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    item.string = std::move(line);
    // Searched after the removal, so the place counts only the remaining lines. In "a=1", "b=1",
    // "c=1", a change of the first under the name "a" to "a=2" finds place 0 among the other two.
    Find(item.string, at);
    items_.insert(items_.begin() + at, std::move(item));
    Changed();
  } else {
    SetStrings(index, line);
  }
}

AnsiString TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index >= 0 ? ValueFromIndex(index) : AnsiString();
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  const AnsiString line = AnsiString(name) + name_value_separator_ + AnsiString(value);
  if (index < 0) {
    Add(line);
  } else {
    SetValueFromIndex(index, value);
  }
}

AnsiString TStringList::DelimitedText() const { return JoinDelimited(delimiter_, quote_char_); }

AnsiString TStringList::JoinDelimited(char delimiter, char quoteChar) const {
  // A single empty string would otherwise give the same text as an empty list; it is written as
  // two quotes instead.
  if (items_.size() == 1 && items_[0].string.empty()) return AnsiString(2, quoteChar);
  AnsiString result;
  for (size_t i = 0; i < items_.size(); ++i) {
    const AnsiString& s = items_[i].string;
    const bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
      // The cast matters where char is signed: bytes of UTF-8 characters would be negative there,
      // count as below the space and force quotes.
      return c == quoteChar || c == delimiter || (!strict_delimiter_ && static_cast<unsigned char>(c) <= ' ');
    });
    if (i > 0) result.push_back(delimiter);
    result += quote ? AnsiQuotedStr(s, quoteChar) : s;
  }
  return result;
}

void TStringList::SetDelimitedText(std::string_view text) {
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  // text is read after this, so it must not point into strings held by this list.
  Clear();
  size_t p = 0;
  const size_t n = text.size();
  if (!strict_delimiter_) {
    while (p < n && IsAsciiBlank(text[p])) ++p;
  }
  while (p < n) {
    AnsiString piece;
    if (text[p] == quote_char_) {
      // Quoted: doubled quotes stand for one; a single quote ends the piece.
      ++p;
      while (p < n) {
        if (text[p] == quote_char_) {
          if (p + 1 < n && text[p + 1] == quote_char_) {
            piece.push_back(quote_char_);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        piece.push_back(text[p++]);
      }
    } else {
      const size_t start = p;
      while (p < n && text[p] != delimiter_ && (strict_delimiter_ || !IsAsciiBlank(text[p]))) ++p;
      piece.assign(text.substr(start, p - start));
    }
    Add(piece);
    if (!strict_delimiter_) {
      while (p < n && IsAsciiBlank(text[p])) ++p;
    }
    if (p < n && text[p] == delimiter_) {
      // A delimiter at the very end stands for one more empty item: "a," gives "a" and "". The
      // loop would stop without adding it.
      if (p + 1 == n) Add("");
      ++p;
      if (!strict_delimiter_) {
        while (p < n && IsAsciiBlank(text[p])) ++p;
      }
    }
  }
}

AnsiString TStringList::CommaText() const { return JoinDelimited(',', '"'); }

void TStringList::SetCommaText(std::string_view text) {
  const char delimiter = delimiter_;
  const char quote = quote_char_;
  // SetDelimitedText reads these two fields, so they are lent to it and put back on every way out,
  // exceptions included. strict_delimiter_ is left alone and still applies.
  delimiter_ = ',';
  quote_char_ = '"';
  ScopeExit atExit([&] {
    delimiter_ = delimiter;
    quote_char_ = quote;
  });
  SetDelimitedText(text);
}

AnsiString TStringList::Text() const {
  AnsiString result;
  for (const TItem& item : items_) {
    result += item.string;
    result.push_back('\n');
  }
  return result;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    const size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    Add(text.substr(start, p - start));
    // CR LF, a lone CR and a lone LF each end one line: "a\r\n\r\nb" gives "a", "" and "b". A
    // final line break adds no empty item, so the output of Text, which ends each line with LF,
    // does not grow when read back.
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
}

void TStringList::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStringList*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  Clear();
  // The sorting, case and duplicate settings are not taken over: this list's own ones decide where
  // AddStrings puts each line and what happens to duplicates.
  name_value_separator_ = other->name_value_separator_;
  delimiter_ = other->delimiter_;
  quote_char_ = other->quote_char_;
  strict_delimiter_ = other->strict_delimiter_;
  AddStrings(*other);
}

// --- Collections ----------------------------------------------------------------------------

TCollectionItem::~TCollectionItem() {
  // Deleting an item is enough to take it out of its collection; the loops that empty a collection
  // end because of this.
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* value) {
  if (value == collection_) return;
  // Has to come before InsertItem, which overwrites collection_ and gives the item a new id.
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (value != nullptr) value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int value) {
  const int cur = Index();
  if (cur < 0 || cur == value) return;
  // Checked before the erase, so a bad value leaves the order untouched. value is the final
  // position, counted after the item has been taken out.
  collection_->CheckIndex(value);
  auto& items = collection_->items_;
  items.erase(items.begin() + cur);
  items.insert(items.begin() + value, this);
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ != nullptr && collection_->update_count_ == 0) {
    // A null argument to Update means that the whole collection may have changed, not one item.
    collection_->Update(allItems ? nullptr : this);
  }
}

TCollection::TCollection(const TClass* itemClass) : item_class_(itemClass) {
  if (itemClass == nullptr || !itemClass->InheritsFrom(TCollectionItem::StaticClass())) {
    throw EInvalidCast("Invalid class typecast");
  }
}

TCollection::~TCollection() {
  // Never lowered again, so the removals below do not call Update. They do call Notify, which by
  // now is TCollection's own, as any derived part is already destroyed.
  update_count_ = 1;
  while (!items_.empty()) delete items_.back();
}

void TCollection::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

TCollectionItem* TCollection::Items(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TCollection::SetItems(int index, const TCollectionItem* value) { Items(index)->Assign(value); }

TCollectionItem* TCollection::Add() {
  TObject* object = item_class_->CreateInstance();
  // CreateInstance gives a plain TObject; one that is no collection item is freed before the
  // exception, as nothing else holds it.
  auto* item = dynamic_cast<TCollectionItem*>(object);
  if (item == nullptr) {
    delete object;
    throw EInvalidOperation(AnsiString("Cannot create an instance of ") + item_class_->Name());
  }
  InsertItem(item);
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  // Checked before Add, so a bad index does not leave a new item at the end. Count itself is
  // accepted, because Add makes it a valid position.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  // Sent while the item is still whole. The destructor then leads to RemoveItem, whose
  // cnExtracting arrives when the derived part of the item is already gone.
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  // Holds back Update for the single removals, leaving one call at the end.
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  --update_count_;
  Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* item) {
  // Tested before anything is changed, so an item of another class leaves this collection as it
  // was.
  if (!item->InheritsFrom(item_class_)) throw EListError("Invalid property value");
  items_.push_back(item);
  item->collection_ = this;
  // Ids count upwards and are not reused after a removal: with ids 0 and 1, deleting 1 and adding
  // again gives 2. Both fields are set before Notify, so an override sees a complete item.
  item->id_ = next_id_++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Sent first, while the item is still in the list and its Index still works.
  Notify(item, cnExtracting);
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  // Without this the item's destructor would call RemoveItem a second time.
  item->collection_ = nullptr;
  Changed();
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  ScopeExit atExit([&] { EndUpdate(); });
  Clear();
  // Items are created anew by this collection's own class and copied one by one, so they get fresh
  // ids. Update runs once, when the outer EndUpdate brings the count to 0.
  for (const TCollectionItem* item : other->items_) Add()->Assign(item);
}

}  // namespace kestro

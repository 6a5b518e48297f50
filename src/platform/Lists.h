// Lists: the pointer list with item notifications, the locked list, the string list with
// objects and name=value lines, and collections of items created through their class.
//
// Indexes are 32-bit and 0-based; an index outside the list raises EListError
// "List index (<n>) out of bounds".
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"

namespace kestro {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
enum TDuplicates { dupIgnore, dupAccept, dupError };

// --- TList ---------------------------------------------------------------------------
//
// An ordered list of untyped pointers. Every item that enters the list is reported to
// Notify(item, lnAdded); every item that leaves it by Delete, Remove, Clear, SetCount or by
// being replaced through SetItem is reported to Notify(item, lnDeleted) after it has left;
// Extract reports lnExtracted. Null items are never reported. Move, Exchange and Sort report
// nothing.
//
// A C++ destructor cannot reach an override of Notify: a derived list whose Notify does
// work (for example frees the items) calls Clear() in its own destructor.
class TList : public TObject {
  KESTRO_CLASS(TList, TObject)
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  // Grows with null items or shrinks by deleting from the end (last index first).
  void SetCount(int newCount);
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  // At least the count; raises EListError "List capacity out of bounds (<n>)" below it.
  void SetCapacity(int newCapacity);

  void* Items(int index) const;
  // Replaces the item; when it differs, the old one is reported deleted, then the new one added.
  void SetItem(int index, void* item);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  // Appends; answers the new index.
  int Add(void* item);
  // 0 <= index <= Count.
  void Insert(int index, void* item);
  void Delete(int index);
  // Deletes the first occurrence; answers its former index, or -1.
  int Remove(void* item);
  // Takes the first occurrence out without deleting it; answers the item, or nullptr.
  void* Extract(void* item);
  // Deletes every item, last index first, and releases the storage.
  virtual void Clear();

  int IndexOf(const void* item) const;
  void Move(int curIndex, int newIndex);
  void Exchange(int index1, int index2);
  // Sorts with compare (negative, 0, positive); the order of equal items is kept.
  void Sort(const std::function<int(void*, void*)>& compare);

  const std::vector<void*>& List() const { return items_; }

 protected:
  virtual void Notify(void* item, TListNotification action);
  void CheckIndex(int index) const;

 private:
  std::vector<void*> items_;
};

// --- TThreadList ------------------------------------------------------------------------
//
// A TList behind a recursive lock. LockList takes the lock (it may be taken again by the
// same thread) and answers the list; UnlockList releases it once.
class TThreadList : public TObject {
  KESTRO_CLASS(TThreadList, TObject)
 public:
  TThreadList() = default;
  TThreadList(const TThreadList&) = delete;
  TThreadList& operator=(const TThreadList&) = delete;

  // dupIgnore (the default): an item already present is not added again; dupError raises
  // EListError "List does not allow duplicates"; dupAccept adds it.
  void Add(void* item);
  void Remove(void* item);
  void Clear();
  TList* LockList();
  void UnlockList();

  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }

 private:
  std::recursive_mutex lock_;
  TList list_;
  TDuplicates duplicates_ = dupIgnore;
};

// --- Search rule of the string lists --------------------------------------------------------
//
// Searches count items by compareAt(i), the comparison of item i with the key (below 0:
// the item sorts before it, 0: equal). Sorted: binary search giving the first equal item,
// or the insertion position when the key is absent. Unsorted: the first equal item, or -1.
template <class CompareAt>
bool FindListIndex(int count, bool sorted, CompareAt compareAt, int& index) {
  if (!sorted) {
    for (int i = 0; i < count; ++i) {
      if (compareAt(i) == 0) {
        index = i;
        return true;
      }
    }
    index = -1;
    return false;
  }
  // Lowest position whose item is not below the key.
  int low = 0;
  int high = count - 1;
  bool found = false;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = compareAt(mid);
    if (c < 0) {
      low = mid + 1;
    } else {
      // Equal items go on to the left: the first of them wins.
      high = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = low;
  return found;
}

// --- TStringList ------------------------------------------------------------------------
//
// Strings, each with an optional object. Comparison: the locale-aware rule of StrUtils
// (AnsiCompareText, or AnsiCompareStr when CaseSensitive). A sorted list keeps its strings
// in that order: Add inserts at the sorted position and applies Duplicates; Insert and
// SetStrings raise EStringListError "Operation not allowed on sorted list".
//
// name=value lines: the name is the text before the first NameValueSeparator (empty when
// the line has none), the value the text after it (empty when none).
//
// OnChanging / OnChange run before and after every change while no update is open;
// EndUpdate closing the outermost update runs OnChange once. With OwnsObjects the list
// frees the objects of the lines it deletes, and all of them when it is destroyed.
class TStringList : public TPersistent {
  KESTRO_CLASS(TStringList, TPersistent)
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : owns_objects_(ownsObjects) {}
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
  ~TStringList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  const AnsiString& Strings(int index) const;
  void SetStrings(int index, std::string_view s);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* object);

  int Add(std::string_view s) { return AddObject(s, nullptr); }
  int AddObject(std::string_view s, TObject* object);
  void AddStrings(const TStringList& strings);
  void Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }
  void InsertObject(int index, std::string_view s, TObject* object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);

  // Sorted: binary search giving the first equal line, or the insertion position when the
  // string is absent. Unsorted: the first equal line, or -1.
  bool Find(std::string_view s, int& index) const;
  int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const TObject* object) const;
  // Sorts when not yet sorted (the order of equal strings is kept).
  void Sort();

  bool Sorted() const { return sorted_; }
  // Turning Sorted on sorts the list.
  void SetSorted(bool value);
  bool CaseSensitive() const { return case_sensitive_; }
  // A sorted list is sorted again under the new rule.
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  // Applies to later Adds of a sorted list; dupError raises EStringListError
  // "String list does not allow duplicates".
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool value) { owns_objects_ = value; }

  AnsiString Names(int index) const;
  AnsiString ValueFromIndex(int index) const;
  // Replaces the value of line index (index < 0: adds a line); an empty value deletes it.
  void SetValueFromIndex(int index, std::string_view value);
  // The value of the first line named name; empty when there is none.
  AnsiString Values(std::string_view name) const;
  // Sets the value of the line named name (adding one when needed); an empty value
  // deletes the line.
  void SetValues(std::string_view name, std::string_view value);

  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char c) { name_value_separator_ = c; }
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c) { quote_char_ = c; }
  bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool value) { strict_delimiter_ = value; }

  // The lines joined by Delimiter; a line holding the quote character, the delimiter or
  // (unless StrictDelimiter) a byte <= ' ' is put in quotes with inner quotes doubled. A
  // list of one empty line gives two quote characters.
  AnsiString DelimitedText() const;
  // Replaces the lines by the pieces of text split at Delimiter; quoted pieces lose their
  // quotes; unless StrictDelimiter, bytes <= ' ' also end a piece and blanks around the
  // pieces are dropped.
  void SetDelimitedText(std::string_view text);
  // DelimitedText with ',' and '"'.
  AnsiString CommaText() const;
  void SetCommaText(std::string_view text);
  // Every line followed by a line feed.
  AnsiString Text() const;
  // Splits at CR, LF and CR LF.
  void SetText(std::string_view text);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  // Copies the lines, objects and separators of another string list.
  void Assign(const TPersistent* source) override;

  // The comparison of the list's strings (see above).
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

 protected:
  virtual void Changed();
  virtual void Changing();

 private:
  struct TItem {
    AnsiString string;
    TObject* object;
  };
  void InsertItem(int index, std::string_view s, TObject* object);
  void CheckIndex(int index) const;
  void SortItems();
  AnsiString JoinDelimited(char delimiter, char quoteChar) const;

  std::vector<TItem> items_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  bool owns_objects_ = false;
  TDuplicates duplicates_ = dupIgnore;
  char name_value_separator_ = '=';
  char delimiter_ = ',';
  char quote_char_ = '"';
  bool strict_delimiter_ = false;
  int update_count_ = 0;
};

// --- Collections ----------------------------------------------------------------------------

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// An item of a collection. The collection owns its items; deleting an item takes it out
// of its collection. Item classes must be default constructible to be created through
// their class record.
class TCollectionItem : public TPersistent {
  KESTRO_CLASS(TCollectionItem, TPersistent)
 public:
  TCollectionItem() = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (or out of any, with nullptr).
  void SetCollection(TCollection* value);
  // A number unique within the collection, given when the item joins it.
  int ID() const { return id_; }
  // The position in the collection; -1 outside one.
  int Index() const;
  void SetIndex(int value);

 protected:
  // Tells the collection this item (allItems: the whole collection) changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// Items created through a class record (TClass::CreateInstance) of TCollectionItem or a
// descendant. Update(item) runs after each change (item nullptr: the whole collection)
// while no update is open, and once when the outermost EndUpdate closes.
class TCollection : public TPersistent {
  KESTRO_CLASS(TCollection, TPersistent)
 public:
  // itemClass must be TCollectionItem's class or a descendant's (else EInvalidCast).
  explicit TCollection(const TClass* itemClass);
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  ~TCollection() override;

  const TClass* ItemClass() const { return item_class_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  // Items(index)->Assign(value).
  void SetItems(int index, const TCollectionItem* value);

  // A new item of the item class at the end.
  TCollectionItem* Add();
  // A new item at the index (0 <= index <= Count).
  TCollectionItem* Insert(int index);
  // Frees the item at the index.
  void Delete(int index);
  // Frees every item, last index first.
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // From another collection: Clear, then one new item per source item, assigned from it.
  void Assign(const TPersistent* source) override;

 protected:
  virtual void Update(TCollectionItem* item);
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void CheckIndex(int index) const;

  const TClass* item_class_;
  std::vector<TCollectionItem*> items_;
  int next_id_ = 0;
  int update_count_ = 0;
};

}  // namespace kestro

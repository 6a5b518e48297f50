/*
 * Supports the secure library with exception copying, owning object lists, stream windows and text
 * matching. Exception classes are entered by name in a mutex-guarded map, some of them when the
 * unit loads; CloneException and RaiseException look there first and have a fallback for other
 * classes. In the object lists, Add and SetItem check an item's class against the list's meta
 * class before storing it. MatchesMask walks text and mask together and leaves single mask
 * elements to MatchOne and MatchSet.
 */
#include "secure/foundation/ScUtils.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "net/CRVioChannel.h"
#include "platform/Units.h"

namespace kestro {

// =====================================================================================
// Exception copies
// =====================================================================================

namespace {

struct TExceptionClassEntry {
  TExceptionCloner cloner;
  TExceptionRaiser raiser;
};

// A function-local static is built on first use, so another unit may register its classes before
// this unit's own initializer has run. The same holds for Registry.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// The transparent std::less<> lets find take a string_view without building a std::string. Access
// it only with RegistryLock held.
std::map<std::string, TExceptionClassEntry, std::less<>>& Registry() {
  static std::map<std::string, TExceptionClassEntry, std::less<>> registry;
  return registry;
}

// Copies the entry out, so the lock is released before the caller runs the cloner or raiser; those
// may then use the registry themselves without a deadlock. The lookup is by exact name: a
// descendant of a registered class is not found.
bool FindExceptionClass(const Exception& exception, TExceptionClassEntry& entry) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto it = Registry().find(std::string_view(exception.ClassType()->Name()));
  if (it == Registry().end()) return false;
  entry = it->second;
  return true;
}

}  // namespace

void RegisterExceptionClass(std::string_view className, TExceptionCloner cloner, TExceptionRaiser raiser) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry()[std::string(className)] = TExceptionClassEntry{cloner, raiser};
}

std::unique_ptr<Exception> CloneException(const Exception* exception) {
  if (exception == nullptr) return nullptr;
  TExceptionClassEntry entry;
  if (FindExceptionClass(*exception, entry)) return entry.cloner(*exception);
  return CloneCLRException(exception);
}

void RaiseException(const Exception* exception) {
  if (exception == nullptr) return;
  TExceptionClassEntry entry;
  if (FindExceptionClass(*exception, entry)) entry.raiser(*exception);
  throw Exception(exception->Message());
}

// =====================================================================================
// TScPersistent and TScPersistentObjectList
// =====================================================================================

void TScPersistent::AssignError(const TObject* source, const TObject* destination) {
  AnsiString sourceName = source != nullptr ? source->ClassName() : AnsiString("nil");
  AnsiString destinationName = destination != nullptr ? destination->ClassName() : AnsiString("nil");
  RaiseScErrorFmt(seAssignError, {sourceName, destinationName});
}

void TScPersistent::CheckAssignSource(const TScPersistent* source) const {
  // The null test must come first, since ClassType is called on source. A descendant of this
  // object's class is refused too, because the class pointers are compared for identity.
  if (source == nullptr || source->ClassType() != ClassType()) AssignError(source, this);
}

// The default for lists that name no narrower item class through TScItemClassMeta.
const TClass* TScPersistentObjectListMeta::GetItemClassType() const { return TScPersistent::StaticClass(); }

void TScPersistentObjectList::CheckItemClass(const TObject* item) const {
  const TClass* expected = GetItemClassType();
  if (!IsClassOf(item, expected)) {
    AnsiString actual = item != nullptr ? item->ClassName() : AnsiString("nil");
    RaiseScErrorFmt(seInvalidObjectClass, {expected->ClassName(), actual});
  }
}

void TScPersistentObjectList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
}

void TScPersistentObjectList::Assign(const TScPersistentObjectList* source) {
  if (source == nullptr) RaiseScError(seInvalidInputArgs);
  if (source == this) return;
  // The clones are gathered in a separate vector, so if a Clone throws, this list keeps its old
  // items. Skipped nil items close up: a source of A, nil, B gives A at 0 and B at 1.
  std::vector<std::unique_ptr<TScPersistent>> copies;
  copies.reserve(source->items_.size());
  for (const auto& item : source->items_)
    if (item) copies.push_back(item->Clone());
  items_ = std::move(copies);
}

int TScPersistentObjectList::Add(std::unique_ptr<TScPersistent> item) {
  CheckItemClass(item.get());
  items_.push_back(std::move(item));
  return GetCount() - 1;
}

void TScPersistentObjectList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int TScPersistentObjectList::Remove(const TScPersistent* item) {
  int index = IndexOf(item);
  // This destroys the item, so the caller's pointer must not be used afterwards.
  if (index >= 0) items_.erase(items_.begin() + index);
  return index;
}

TScPersistent* TScPersistentObjectList::GetItem(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].get();
}

void TScPersistentObjectList::SetItem(int index, std::unique_ptr<TScPersistent> item) {
  CheckIndex(index);
  CheckItemClass(item.get());
  items_[static_cast<size_t>(index)] = std::move(item);
}

// Compares addresses, not contents: a clone of a listed item gives -1.
int TScPersistentObjectList::IndexOf(const TScPersistent* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

// =====================================================================================
// Collections
// =====================================================================================

void TScCollectionItem::SetAsString(std::string_view) {
  throw Exception(Format(SProcedureMustBeOverriden, {"TScCollectionItem.SetAsString"}));
}

void TScCollection::Update(TCollectionItem* item) {
  TCollection::Update(item);
  if (OnChanged) OnChanged(this);
}

// =====================================================================================
// Streams
// =====================================================================================

void TScStreamInfo::Init(TStream* stream, int64_t position, int64_t count) {
  // Only the pointer is kept, so the stream must outlive its use through this window. Position and
  // count are stored as given, and the stream itself is not moved.
  stream_ = stream;
  position_ = position;
  count_ = count;
}

void TScStreamInfo::Assign(const TScStreamInfo* source) {
  if (source == nullptr) RaiseScError(seInvalidInputArgs);
  Init(source->stream_, source->position_, source->count_);
}

void TStreamUtils::WriteLine(TStream& stream, std::string_view text) {
  if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  const uint8_t lineFeed = 0x0A;
  stream.WriteBuffer(&lineFeed, 1);
}

// =====================================================================================
// Compression
// =====================================================================================

void TScZCompression::Compress(const TBytes&, int32_t, int32_t, TBytes&, int32_t, int32_t&, bool) {
  throw Exception(SOperationNotImplemented);
}

bool TScZCompression::DecompressStep(const TBytes&, int32_t&, int32_t&, TBytes&, int32_t, int32_t&) {
  throw Exception(SOperationNotImplemented);
}

// =====================================================================================
// Helpers
// =====================================================================================

void SplitString(std::string_view text, char delimiter, TStringList& list) {
  list.Clear();
  size_t start = 0;
  // When no delimiter is left, end becomes the text size and start passes it, which ends the loop.
  // For "a,,b" start takes the values 0, 2, 3 and 5: "a" is added, the empty piece at 2 is
  // skipped, and "b" is added.
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) list.Add(text.substr(start, end - start));
    start = end + 1;
  }
}

namespace {

// Plain arithmetic on ASCII letters, so the result does not depend on the locale; bytes outside A
// to Z pass through unchanged.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The set that starts at mask[at] == '[': its end (the index after its "]") into end, and
// whether c is matched; false with end untouched when the set is not closed.
bool MatchSet(std::string_view mask, size_t at, char c, size_t& end, bool& matched) {
  size_t i = at + 1;
  bool negate = false;
  if (i < mask.size() && mask[i] == '!') {
    negate = true;
    ++i;
  }
  // Both cases are tried because a range may be written in either: 'c' matches "[A-F]" through its
  // upper form 'C'.
  const char lower = LowerAscii(c);
  const char upper = UpperAscii(c);
  // char may be signed, which would put bytes from 0x80 up below the ASCII ones, so the comparison
  // is made unsigned. A reversed range such as "z-a" matches nothing.
  auto inRange = [](char x, char lo, char hi) {
    return static_cast<unsigned char>(x) >= static_cast<unsigned char>(lo) &&
           static_cast<unsigned char>(x) <= static_cast<unsigned char>(hi);
  };
  bool found = false;
  const size_t first = i;
  // The loop runs on after a match, because the caller needs the index after the set. In "[]a]"
  // the "]" at index 1 equals first and is a member, the one at 3 closes, and end is 4.
  while (i < mask.size() && (mask[i] != ']' || i == first)) {
    char lo = mask[i];
    char hi = lo;
    // A "-" makes a range only with a member after it; in "[a-]" it is an ordinary character, so
    // the set holds 'a' and '-'.
    if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
      hi = mask[i + 2];
      i += 3;
    } else {
      ++i;
    }
    if (inRange(c, lo, hi) || inRange(lower, lo, hi) || inRange(upper, lo, hi)) found = true;
  }
  if (i >= mask.size()) return false;  // not closed
  end = i + 1;
  matched = found != negate;
  return true;
}

// One mask element at mask[m] against c (not '*'); next is the index after the element.
bool MatchOne(std::string_view mask, size_t m, char c, size_t& next) {
  if (mask[m] == '[') {
    bool matched = false;
    // An unclosed set falls through to the plain comparison below, where the "[" counts as one
    // literal character.
    if (MatchSet(mask, m, c, next, matched)) return matched;
  }
  next = m + 1;
  return mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(c);
}

}  // namespace

// Remembering only the last "*" is enough, since it can absorb whatever an earlier one might have
// taken in addition. With text "aab" and mask "*ab", the first try takes 'a' at 0 and fails on 'b'
// at 1; the star then takes one character, and the retry from 1 matches to the end.
bool MatchesMask(std::string_view text, std::string_view mask) {
  size_t t = 0;
  size_t m = 0;
  // The last "*" seen: the mask index after it and the text index it has taken up to.
  size_t starMask = std::string_view::npos;
  size_t starText = 0;
  while (t < text.size()) {
    size_t next = 0;
    // Tested before MatchOne, which would treat "*" as a literal and match it against a '*' in the
    // text.
    if (m < mask.size() && mask[m] == '*') {
      starMask = ++m;
      starText = t;
    } else if (m < mask.size() && MatchOne(mask, m, text[t], next)) {
      m = next;
      ++t;
    } else if (starMask != std::string_view::npos) {
      // The "*" takes one more character and the rest of the mask is tried again.
      m = starMask;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // With the text used up, the mask may have only stars left, each standing for nothing: "ab"
  // matches "ab**" but not "ab?".
  return m == mask.size();
}

AnsiString GetHomePath() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? AnsiString(home) : AnsiString();
}

uint32_t GetUnixTime() { return static_cast<uint32_t>(std::time(nullptr)); }

// std::time counts from the epoch whatever the local zone, so no conversion is needed here.
uint32_t GetUnixTimeUTC() { return GetUnixTime(); }

// A day has 86400 seconds: an offset of 7200 seconds gives 7200 / 86400, about 0.0833 of a day.
TDateTime GetTimeZoneBias() { return static_cast<double>(TimeZoneBiasSeconds()) / 86400.0; }

// =====================================================================================
// Start-up
// =====================================================================================

namespace {

// Each class entered here must have a copy constructor that carries all its data, since both the
// cloner and the raiser copy through it.
void InitializeScUtils() {
  RegisterExceptionClass<EScError>();
  RegisterExceptionClass<SocketException>();
  RegisterExceptionClass<ArgumentException>();
  RegisterExceptionClass<InvalidDataException>();
  RegisterExceptionClass<InvalidOperationException>();
  RegisterExceptionClass<JSONException>();
  RegisterExceptionClass<OperationCanceledException>();
}

}  // namespace

KESTRO_UNIT("ScUtils", uoScUtils, InitializeScUtils, nullptr);

}  // namespace kestro

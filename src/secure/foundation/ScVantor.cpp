/*
 * Carries storage items through assignment, renaming, moves between lists, loading on demand and
 * saving, and holds the PEM and Base64 helpers for their text forms. A change takes TChangeLock,
 * which locks the list and then the item; Assign also drops the ready flag first and ends in
 * SaveIfReady, which hands the item to its list. Readers go through LockReady, which loads an item
 * that is not ready before it locks the contents. Derived classes supply the contents through
 * InternalAssign and Clear.
 */
#include "secure/foundation/ScVantor.h"

#include <algorithm>

#include "core/CRBase64.h"
#include "platform/Streams.h"
#include "secure/foundation/ScVantorStorage.h"

namespace kestro {

// --- TScPSSParams ---------------------------------------------------------------------------

void TScPSSParams::SetDefaults() {
  HashAlgorithm = TScHashAlgorithm::haSHA1;
  MaskGenerationFunction = MGF1Oid;
  MGF1HashAlgorithm = TScHashAlgorithm::haSHA1;
  SaltLength = 20;
  TrailerField = 0;
}

void TScPSSParams::Assign(const TScPSSParams* source) {
  if (source == nullptr) RaiseScError(seInvalidInputArgs);
  HashAlgorithm = source->HashAlgorithm;
  MaskGenerationFunction = source->MaskGenerationFunction;
  MGF1HashAlgorithm = source->MGF1HashAlgorithm;
  SaltLength = source->SaltLength;
  TrailerField = source->TrailerField;
}

// --- TScStorageItem -------------------------------------------------------------------------

TScStorageItem::TScStorageItem(TScStorageList* list) {
  // The derived part of the item is not built yet, so ItemCreated cannot reach a derived class's
  // overrides. The same holds for ItemDestroyed in the destructor, where that part is already
  // gone.
  if (list != nullptr) list->ItemCreated(this);
}

TScStorageItem::~TScStorageItem() {
  if (storage_list_ != nullptr) storage_list_->ItemDestroyed(this);
}

void TScStorageItem::Assign(const TScStorageItem* source) {
  if (source == nullptr || source->ClassType() != ClassType()) TScPersistent::AssignError(source, this);
  if (source == this) return;
  TChangeLock guard(*this);
  // Cleared before the copy, so that if InternalAssign raises, the item stays not ready and
  // LockReady refuses a half-copied state.
  ready_ = false;
  InternalAssign(source);
  SaveIfReady();
}

void TScStorageItem::SetName(std::string_view name) {
  TChangeLock guard(*this);
  if (storage_list_ != nullptr) storage_list_->RenameItem(this, name);
  else name_ = AnsiString(name);
}

void TScStorageItem::SetStorageList(TScStorageList* list) {
  // Also covers an item without a list that is given nil, so storage_list_ is not null in the else
  // branch below.
  if (list == storage_list_) return;
  if (list != nullptr) {
    list->Add(this, true);
  } else {
    // Out of the list: the caller of SetStorageList keeps the item.
    (void)storage_list_->Remove(this).release();
  }
}

// Assign calls this while it already holds the same locks, so they have to allow a second entry by
// their own thread.
void TScStorageItem::SaveIfReady() {
  // The list's lock, then the item's: the order of every change of the item.
  TChangeLock guard(*this);
  if (ready_ && !loading_ && !name_.empty() && storage_list_ != nullptr) storage_list_->SaveItem(this);
}

void TScStorageItem::SetReady(bool value) {
  TChangeLock guard(*this);
  if (value) {
    if (ready_) return;
    if (storage_list_ == nullptr) RaiseScError(seStorageNoSet);
    storage_list_->LoadItem(this);
    // LoadItem may return without having made the item ready; that gives the same error as having
    // no list.
    if (!ready_) RaiseScError(seStorageNoSet);
  } else {
    Clear();
    ready_ = false;
  }
}

void TScStorageItem::CheckReady() {
  // A quick test without a lock, possible because ready_ is atomic. It is repeated under the lock,
  // as another thread may have loaded the item meanwhile.
  if (ready_) return;
  TChangeLock guard(*this);
  // An item of a storage is loaded first; a free-standing one is simply not ready.
  if (!ready_ && storage_list_ != nullptr && storage_list_->Storage() != nullptr) storage_list_->LoadItem(this);
  if (!ready_) RaiseScErrorFmt(seObjNotReady, {ClassName()});
}

std::unique_lock<TCriticalSection> TScStorageItem::LockReady() const {
  const_cast<TScStorageItem*>(this)->CheckReady();
  // CheckReady has released its locks by now, so another thread may have cleared the item; hence
  // the second test. Locking the item before CheckReady would turn round the list-then-item order
  // and could deadlock.
  std::unique_lock<TCriticalSection> lock(ItemLock());
  if (!ready_) RaiseScErrorFmt(seObjNotReady, {ClassName()});
  return lock;
}

namespace {

// Cuts control characters as well as spaces. The unsigned cast keeps bytes from 0x80 up from
// counting as negative and being cut. The result points into the argument's text.
std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

void TScStorageItem::FindPEMBlock(std::string_view text, std::string_view label, AnsiString& block,
                                  int64_t& endPosition) {
  const AnsiString begin = "-----BEGIN " + AnsiString(label) + "-----";
  const AnsiString end = "-----END " + AnsiString(label) + "-----";
  block.clear();
  endPosition = 0;
  const size_t b = text.find(begin);
  if (b == std::string_view::npos) return;
  const size_t from = b + begin.size();
  // Searching from behind the begin marker ignores an end marker that stands before it.
  const size_t e = text.find(end, from);
  if (e == std::string_view::npos) RaiseScError(seUnexpectedEndStorageContent);
  block = AnsiString(TrimSpace(text.substr(from, e - from)));
  // With label X and "\nAA==\n" between the markers, the end marker starts at 23 and has 15
  // characters, so the position is 39.
  endPosition = static_cast<int64_t>(e + end.size()) + 1;
}

void TScStorageItem::WriteBase64Lines(TStream* stream, std::string_view base64, int32_t lineLength,
                                      bool continuation) {
  constexpr size_t kBufferSize = 65536;
  // With continuation a length of 1 would leave no room for text: step would be 0, giving a
  // division by zero below and a loop that never advances.
  if (stream == nullptr || lineLength < (continuation ? 2 : 1)) RaiseScError(seInvalidInputArgs);
  // The backslash takes one place of the line. With length 64, 130 characters become 63, 63 and 4,
  // the first two lines followed by a backslash.
  const size_t step = static_cast<size_t>(lineLength) - (continuation ? 1 : 0);
  line_buffer_.clear();
  line_buffer_.reserve(std::min(kBufferSize, base64.size() + base64.size() / step + 2));
  auto flush = [&] {
    stream->WriteBuffer(line_buffer_.data(), static_cast<int64_t>(line_buffer_.size()));
    line_buffer_.clear();
  };
  size_t pos = 0;
  while (pos < base64.size()) {
    const size_t n = std::min(step, base64.size() - pos);
    // The 2 leaves room for the backslash and the line feed.
    if (line_buffer_.size() + n + 2 > kBufferSize) flush();
    line_buffer_.insert(line_buffer_.end(), base64.begin() + static_cast<ptrdiff_t>(pos),
                        base64.begin() + static_cast<ptrdiff_t>(pos + n));
    pos += n;
    if (continuation && pos < base64.size()) line_buffer_.push_back('\\');
    line_buffer_.push_back('\n');
  }
  flush();
}

void TScStorageItem::WriteEncoded(TStream* stream, std::string_view label, const TBytes& data) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  if (label.empty()) {
    stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    return;
  }
  TLock guard(ItemLock());  // the line buffer is the item's
  const AnsiString begin = "-----BEGIN " + AnsiString(label) + "-----\n";
  const AnsiString end = "-----END " + AnsiString(label) + "-----\n";
  stream->WriteBuffer(begin.data(), static_cast<int64_t>(begin.size()));
  const TBytes base64 = TBase64::Encode(data);
  WriteBase64Lines(stream, std::string_view(reinterpret_cast<const char*>(base64.data()), base64.size()), 64, false);
  stream->WriteBuffer(end.data(), static_cast<int64_t>(end.size()));
}

}  // namespace kestro

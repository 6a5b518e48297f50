// The type table, the compile cache and the compiler's parses.
#include "secure/pki/ScASN1.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "platform/Threads.h"
#include "platform/Units.h"

namespace kestro {

// =====================================================================================
// Types
// =====================================================================================

std::string_view ASN1TypeKeyword(TScASN1DataType type) noexcept {
  const auto i = static_cast<size_t>(type);
  // The bound check covers a value cast from a number outside the enumeration, such as 26 or
  // above: it gives an empty keyword instead of a read past the table.
  return i < asn1_types::kTypes.size() ? asn1_types::kTypes[i].keyword : std::string_view();
}

// A value outside the table gets 3F, the same answer as ANY, ARRAY and the choices, so the result
// alone does not prove the type valid.
uint8_t ASN1TypeTag(TScASN1DataType type) noexcept {
  const auto i = static_cast<size_t>(type);
  return i < asn1_types::kTypes.size() ? asn1_types::kTypes[i].tag : ASN1NoUniversalTag;
}

// =====================================================================================
// The compile cache
// =====================================================================================

namespace {

// One slot per built-in description, filled once under the lock and never changed after.
std::array<std::atomic<TScRootLexemInfo*>, ScASN1DescriptionCount> g_cache{};
// Nil before the unit is initialized and again after it is finalized; CompiledDescription takes
// nil as "not started".
TCriticalSection* g_cache_lock = nullptr;

void InitializeScASN1() { g_cache_lock = new TCriticalSection(); }

// Frees the cached trees, so references handed out by CompiledDescription end here. It takes no
// lock: no other thread may still be using the cache.
void FinalizeScASN1() {
  for (auto& slot : g_cache) delete slot.exchange(nullptr);
  delete g_cache_lock;
  g_cache_lock = nullptr;
}

}  // namespace

KESTRO_UNIT("ScASN1", uoScASN1, InitializeScASN1, FinalizeScASN1);

const TScRootLexemInfo& TScASN1Compiler::CompiledDescription(TScASN1Description description) {
  const auto slot = static_cast<size_t>(description);
  if (slot >= g_cache.size()) RaiseScError(seInvalidInputArgs);
  // Acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished tree, and needs no lock.
  TScRootLexemInfo* tree = g_cache[slot].load(std::memory_order_acquire);
  if (tree != nullptr) return *tree;
  // Not an EScError, which the readers of certificates, keys and messages take for data they
  // cannot read: a program that never started the units learns that at once.
  if (g_cache_lock == nullptr)
    throw EInvalidOperation("The secure library is not started: call InitializeUnits() before using it");
  TLock lock(*g_cache_lock);
  // Another thread may have filled the slot while this one waited. Relaxed is enough here because
  // the lock already orders the two.
  tree = g_cache[slot].load(std::memory_order_relaxed);
  if (tree == nullptr) {
    // If Compile raises, the slot stays nil and the next call compiles again.
    tree = Compile(ScASN1DescriptionText(description)).release();
    g_cache[slot].store(tree, std::memory_order_release);
  }
  return *tree;
}

// =====================================================================================
// The compiler
// =====================================================================================

TScASN1Compiler::TScASN1Compiler() = default;
TScASN1Compiler::~TScASN1Compiler() = default;

void TScASN1Compiler::NewTree(const TScRootLexemInfo& description) {
  // The tree of the last parse is made a fresh clone of the description again: its nodes
  // and items are reused rather than freed and allocated anew.
  if (tree_) {
    // False from ResetFrom leaves the old tree untouched and a new clone is made below; an
    // exception may leave it half reset, so it is dropped.
    try {
      if (tree_->ResetFrom(description)) {
        tree_->parent_ = nullptr;
        return;
      }
    } catch (...) {
      tree_.reset();
      throw;
    }
  }
  tree_.reset();
  std::unique_ptr<TScLexemInfo> clone = description.Clone();
  tree_.reset(static_cast<TScRootLexemInfo*>(clone.release()));
  // Clone makes the description the parent of its copy. Left so, ClearNull would climb from a
  // filled node into the shared cached tree and change it for every user.
  tree_->parent_ = nullptr;
}

bool TScASN1Compiler::Parse(TScASN1Description description) { return Parse(CompiledDescription(description)); }

bool TScASN1Compiler::Parse(const TScRootLexemInfo& description) {
  NewTree(description);
  return true;
}

bool TScASN1Compiler::ParseData(TScASN1Description description, const TBytes& data) {
  return ParseData(CompiledDescription(description), data, 0, static_cast<int64_t>(data.size()));
}

bool TScASN1Compiler::ParseData(TScASN1Description description, const TBytes& data, int64_t offset, int64_t count) {
  return ParseData(CompiledDescription(description), data, offset, count);
}

bool TScASN1Compiler::ParseData(const TScRootLexemInfo& description, const TBytes& data) {
  return ParseData(description, data, 0, static_cast<int64_t>(data.size()));
}

bool TScASN1Compiler::ParseData(const TScRootLexemInfo& description, const TBytes& data, int64_t offset,
                                int64_t count) {
  const auto size = static_cast<int64_t>(data.size());
  // Written as a subtraction because offset + count could overflow. With 10 bytes and offset 4,
  // count may be at most 6. A refused range leaves the previous tree in place.
  if (offset < 0 || count < 0 || offset > size || count > size - offset) RaiseScError(seInvalidInputArgs);
  NewTree(description);
  if (!own_stream_) own_stream_ = std::make_unique<TMemoryStream>();
  // Emptied first, so that a shorter input is not followed by leftover octets of a longer one.
  // Node offsets count from the start of this copy, not of data.
  own_stream_->SetSize(0);
  if (count > 0) own_stream_->WriteBuffer(data.data() + offset, count);
  own_stream_->SetPosition(0);
  return Decode(own_stream_.get());
}

bool TScASN1Compiler::ParseStream(TScASN1Description description, TStream* stream) {
  return ParseStream(CompiledDescription(description), stream);
}

bool TScASN1Compiler::ParseStream(const TScRootLexemInfo& description, TStream* stream) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  NewTree(description);
  // Released only after NewTree, since values of the previous tree may have been read from it.
  own_stream_.reset();
  return Decode(stream);
}

TScLexemInfo* TScASN1Compiler::Root() const {
  // Only the first top-level element is returned; further ones are reached by name or through
  // Tree().
  if (!tree_ || tree_->ChildCount() == 0) return nullptr;
  return tree_->Child(0);
}

// Nil means only that nothing was parsed; an unknown name raises seLexemNotFound.
TScLexemInfo* TScASN1Compiler::LexemByName(std::string_view name) const {
  if (!tree_) return nullptr;
  return tree_->LexemByName(name);
}

}  // namespace kestro

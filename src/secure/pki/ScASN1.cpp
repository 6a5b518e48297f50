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

namespace {

struct TTypeRow {
  std::string_view keyword;
  uint8_t tag;
};

// Indexed by TScASN1DataType.
constexpr std::array<TTypeRow, ScASN1DataTypeCount> kTypes{{
    {"ANY", ASN1NoUniversalTag},     {"ARRAY", ASN1NoUniversalTag},   {"CHOICE", ASN1NoUniversalTag},
    {"CHOICE", ASN1NoUniversalTag},  {"BOOL", 0x01},                  {"INT", 0x02},
    {"BIT", 0x03},                   {"OCTSTR", 0x04},                {"NULL", 0x05},
    {"OID", 0x06},                   {"ENUM", 0x0A},                  {"UTF8STR", 0x0C},
    {"NUMERICSTR", 0x12},            {"PRINTABLESTR", 0x13},          {"TELETEXSTR", 0x14},
    {"VIDEOTEXSTR", 0x15},           {"IA5STR", 0x16},                {"GRAPHICSTR", 0x19},
    {"VISIBLESTR", 0x1A},            {"GENERALSTR", 0x1B},            {"UNIVERSALSTR", 0x1C},
    {"BMPSTR", 0x1E},                {"UTCTIME", 0x17},               {"GENTIME", 0x18},
    {"SEQ", 0x30},                   {"SET", 0x31},
}};

constexpr uint8_t kNoType = 0xFF;

// Identifier octet to type: the first row with that octet; the placeholder names none.
constexpr std::array<uint8_t, 256> MakeTypeOfTag() {
  std::array<uint8_t, 256> table{};
  for (auto& t : table) t = kNoType;
  for (int i = ScASN1DataTypeCount - 1; i >= 0; --i)
    if (kTypes[static_cast<size_t>(i)].tag != ASN1NoUniversalTag)
      table[kTypes[static_cast<size_t>(i)].tag] = static_cast<uint8_t>(i);
  return table;
}
constexpr std::array<uint8_t, 256> kTypeOfTag = MakeTypeOfTag();

}  // namespace

std::string_view ASN1TypeKeyword(TScASN1DataType type) noexcept {
  const auto i = static_cast<size_t>(type);
  return i < kTypes.size() ? kTypes[i].keyword : std::string_view();
}

uint8_t ASN1TypeTag(TScASN1DataType type) noexcept {
  const auto i = static_cast<size_t>(type);
  return i < kTypes.size() ? kTypes[i].tag : ASN1NoUniversalTag;
}

bool ASN1TypeOfTag(uint8_t tag, TScASN1DataType& type) noexcept {
  if (kTypeOfTag[tag] == kNoType) return false;
  type = static_cast<TScASN1DataType>(kTypeOfTag[tag]);
  return true;
}

// =====================================================================================
// The compile cache
// =====================================================================================

namespace {

// One slot per built-in description, filled once under the lock and never changed after.
std::array<std::atomic<TScRootLexemInfo*>, ScASN1DescriptionCount> g_cache{};
TCriticalSection* g_cache_lock = nullptr;

void InitializeScASN1() { g_cache_lock = new TCriticalSection(); }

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
  TScRootLexemInfo* tree = g_cache[slot].load(std::memory_order_acquire);
  if (tree != nullptr) return *tree;
  // Not an EScError, which the readers of certificates, keys and messages take for data they
  // cannot read: a program that never started the units learns that at once.
  if (g_cache_lock == nullptr)
    throw EInvalidOperation("The secure library is not started: call InitializeUnits() before using it");
  TLock lock(*g_cache_lock);
  tree = g_cache[slot].load(std::memory_order_relaxed);
  if (tree == nullptr) {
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
  if (offset < 0 || count < 0 || offset > size || count > size - offset) RaiseScError(seInvalidInputArgs);
  NewTree(description);
  if (!own_stream_) own_stream_ = std::make_unique<TMemoryStream>();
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
  own_stream_.reset();
  return Decode(stream);
}

TScLexemInfo* TScASN1Compiler::Root() const {
  if (!tree_ || tree_->ChildCount() == 0) return nullptr;
  return tree_->Child(0);
}

TScLexemInfo* TScASN1Compiler::LexemByName(std::string_view name) const {
  if (!tree_) return nullptr;
  return tree_->LexemByName(name);
}

}  // namespace kestro

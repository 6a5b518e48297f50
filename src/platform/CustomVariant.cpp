// The custom variant type registry.
#include "platform/CustomVariant.h"

#include <array>
#include <atomic>
#include <mutex>

namespace kestro {
namespace {

// Both end codes are usable, hence the + 1.
constexpr size_t kSlots = CMaxVarType - CFirstUserType + 1;

struct Registry {
  std::mutex lock;                 // serialises registration
  TVarType next = CFirstUserType;  // codes are handed out once
  std::array<std::atomic<const TCustomVariantType*>, kSlots> types{};
};

// Never destroyed: variants cleared during static destruction may still look types up.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

TCustomVariantType::TCustomVariantType() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Checked before the increment, so a refused registration leaves next and the table unchanged.
  if (r.next > CMaxVarType) throw EVariantError("Too many custom variant types have been registered");
  // The first type gets 0x110 and slot 0, the second 0x111 and slot 1.
  var_type_ = r.next++;
  r.types[var_type_ - CFirstUserType].store(this, std::memory_order_release);
}

TCustomVariantType::~TCustomVariantType() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Only the slot is emptied; next is not lowered, so a variant still carrying this code finds
  // nullptr rather than a different type.
  r.types[var_type_ - CFirstUserType].store(nullptr, std::memory_order_release);
}

int TCustomVariantType::Compare(const Variant&, const Variant&) const { RaiseVarInvalidOp(); }

void TCustomVariantType::Cast(Variant&, const Variant&) const { RaiseVarCastError(); }

void TCustomVariantType::CastTo(Variant&, const Variant&, TVarType) const { RaiseVarCastError(); }

void TCustomVariantType::BinaryOp(Variant&, const Variant&, TVarOp) const { RaiseVarInvalidOp(); }

TObject* TCustomVariantType::GetInstance(const Variant&) const { return nullptr; }

const TCustomVariantType* FindCustomVariantType(TVarType code) noexcept {
  // Must precede the subtraction below, since a code under CFirstUserType would give an index
  // outside the table.
  if (!Variant::IsCustomCode(code)) return nullptr;
  // Takes no lock: the acquire load pairs with the release stores made at registration. The result
  // is a plain pointer that does not keep the type object alive.
  return TheRegistry().types[code - CFirstUserType].load(std::memory_order_acquire);
}

}  // namespace kestro

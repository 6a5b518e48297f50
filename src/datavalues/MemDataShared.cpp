// MemData, shared objects.
#include "datavalues/MemDataShared.h"

#include <string>

#include "core/CRFunctions.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {
// Implements the reference count's end of life and the passage of an object through a variant.
// SharedObjectToVariant stores a bare pointer and FromVariant reads it back; neither touches the
// count, so a reference held elsewhere must keep the object alive while the variant is in use.
constexpr const char* UnitName = "MemData";
constexpr const char* SInvalidSharedObject = "Invalid SharedObject";
}  // namespace

void TSharedObject::Release() {
  if (ref_count_ < 1) {
    const AnsiString text = ClassName() + ".Free RefCount = " + std::to_string(ref_count_);
    RaiseAssertion(UnitName, __LINE__, text.c_str());
  }
  // At 1 the count is not lowered here: the destructor sets it to 0. The caller's pointer is dead
  // afterwards.
  if (ref_count_ == 1)
    delete this;
  else
    --ref_count_;
}

void* TSharedObject::GetHandle() {
  if (handle_ == nullptr) handle_ = this;
  return handle_;
}

TSharedObject* TSharedObject::FromVariant(const Variant& v) {
  if (v.IsClear()) return nullptr;
  if (v.VType() != varSharedObject) RaiseAssertion(UnitName, __LINE__);
  auto* obj = static_cast<TObject*>(v.RefPointer());
  if (obj == nullptr) return nullptr;
  // Tested on the TObject part; the cast then yields the TSharedObject pointer.
  if (IsClassOf(obj, TSharedObject::StaticClass())) {
    if (auto* shared = dynamic_cast<TSharedObject*>(obj)) return shared;
  }
  throw Exception(SInvalidSharedObject);
}

void SharedObjectToVariant(TSharedObject* obj, Variant& v) {
  v.Clear();
  // The pointer that travels is the object's TObject part, which FromVariant expects.
  v = Variant::ByRef(varSharedObject, static_cast<TObject*>(obj));
}

void CheckSharedObject(const TSharedObject* obj) {
  if (obj->RefCount() == 0) throw Exception(SInvalidSharedObject);
}

bool TCRCursor::CanFetch() { RaiseAbstractError(); }

}  // namespace kestro

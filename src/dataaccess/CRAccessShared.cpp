// CRAccess, the shared value base.
#include "dataaccess/CRAccessShared.h"

#include "platform/Exceptions.h"

namespace kestro {

void TCRSharedObject::SetAsString(std::string_view) { is_null_ = false; }

void TCRSharedObject::Assign(const TCRSharedObject* source) {
  KESTRO_ASSERT(source != nullptr, "CRAccess");
  is_null_ = source->is_null_;
}

}  // namespace kestro

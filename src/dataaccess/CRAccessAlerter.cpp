// CRAccess, the abstract event alerter.
#include "dataaccess/CRAccessAlerter.h"

#include "dataaccess/CRAccessProps.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {
constexpr const char* UnitName = "CRAccess";
}  // namespace

std::unique_ptr<TCRAlerter> TCRAlerterClass::Create() const {
  std::unique_ptr<TObject> obj(CreateInstance());
  auto* alerter = dynamic_cast<TCRAlerter*>(obj.get());
  if (alerter == nullptr) RaiseAssertion(UnitName, __LINE__, "Cannot create the alerter class");
  obj.release();
  return std::unique_ptr<TCRAlerter>(alerter);
}

bool TCRAlerter::SetProp(int32_t prop, const Variant&) {
  if (prop == prAutoCommit) return true;
  RaiseInvalidProp("TCRAlerter.SetProp", prop);
}

bool TCRAlerter::GetProp(int32_t, Variant&) { RaiseFunctionNotOverridden("TCRAlerter.GetProp"); }

}  // namespace kestro

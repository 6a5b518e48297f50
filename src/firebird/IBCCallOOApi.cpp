// The object API of a client library (IMaster, IStatus, IUtil, IStatement).
#include <firebird/Interface.h>

#include <type_traits>

#include "firebird/IBCCall.h"
#include "firebird/IBCTimeZone.h"

namespace kestro {

static_assert(std::is_same_v<Tfb_get_master_interface, decltype(&Firebird::fb_get_master_interface)>,
              "the object API entry must have the type of its declaration");

TOOApi::TOOApi(TGDS* gds, TOOApiVersion version) : gds_(gds), version_(version) {}

TOOApi::~TOOApi() {
  // The status object is not disposed: this destructor may run while the process ends,
  // after the client library has shut down; the object lives until then in any case.
  delete TimeZoneUtils;
  TimeZoneUtils = nullptr;
  status_ = nullptr;
  util_ = nullptr;
  master_ = nullptr;
}

bool TOOApi::Init() {
  try {
    master_ = gds_->Call([this] { return gds_->fb_get_master_interface(); });
  } catch (...) {
    master_ = nullptr;
  }
  return master_ != nullptr;
}

Firebird::IStatus* TOOApi::GetStatus() {
  if (status_ == nullptr) status_ = master_->getStatus();
  status_->init();
  return status_;
}

Firebird::IUtil* TOOApi::GetUtil() {
  if (util_ == nullptr) util_ = master_->getUtilInterface();
  return util_;
}

bool TOOApi::HasError() const {
  return status_ != nullptr && (status_->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

const ISC_STATUS* TOOApi::GetStatusVector() const { return status_ != nullptr ? status_->getErrors() : nullptr; }

int32_t TOOApi::GetSQLCode() const {
  const ISC_STATUS* vector = GetStatusVector();
  if (vector == nullptr) return 0;
  return gds_->Call([&] { return gds_->isc_sqlcode(vector); });
}

Firebird::IStatement* TOOApi::GetStatementInterface(ISC_STATUS* statusVector, isc_stmt_handle* statementHandle) {
  Firebird::IStatement* statement = nullptr;
  const ISC_STATUS result =
      gds_->Call([&] { return gds_->fb_get_statement_interface(statusVector, &statement, statementHandle); });
  if (result != 0) return nullptr;
  return statement;
}

Firebird::IMessageMetadata* TOOApi::GetOutputMetadata(Firebird::IStatement* statement) {
  if (statement == nullptr) return nullptr;
  Firebird::CheckStatusWrapper status(GetStatus());
  return gds_->Call([&] { return statement->getOutputMetadata(&status); });
}

AnsiString TOOApi::DecFloatToStr(const void*, int32_t) { RaiseError("Operation is not supported by the database"); }

void TOOApi::StrToDecFloat(int32_t, const AnsiString&, void*) {
  RaiseError("Operation is not supported by the database");
}

AnsiString TOOApi::Int128ToStr(const void*, int32_t) { RaiseError("Operation is not supported by the database"); }

void TOOApi::StrToInt128(int32_t, const AnsiString&, void*) {
  RaiseError("Operation is not supported by the database");
}

}  // namespace kestro

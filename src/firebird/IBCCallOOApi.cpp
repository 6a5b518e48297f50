// The object API of a client library (IMaster, IStatus, IUtil, IStatement).
#include <firebird/Interface.h>

#include <type_traits>

#include "firebird/IBCCall.h"
#include "firebird/IBCCallOOApi.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCError.h"
#include "firebird/IBCTimeZone.h"

namespace kestro {

// Compares types only, without a call, so the function pointer in TGDS cannot drift from the
// header's signature.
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

// Must return true before GetStatus or GetUtil is used, since both go through master_ untested. An
// exception from the call counts as a client without the object API.
bool TOOApi::Init() {
  try {
    master_ = gds_->Call([this] { return gds_->fb_get_master_interface(); });
  } catch (...) {
    master_ = nullptr;
  }
  return master_ != nullptr;
}

// One status object serves all calls and is cleared on every request. Errors must therefore be
// read through HasError or CheckStatusError before the next GetStatus, which wipes them.
Firebird::IStatus* TOOApi::GetStatus() {
  if (status_ == nullptr) status_ = master_->getStatus();
  status_->init();
  return status_;
}

Firebird::IUtil* TOOApi::GetUtil() {
  if (util_ == nullptr) util_ = master_->getUtilInterface();
  return util_;
}

// Tests the error bit alone, so a status holding just warnings passes. Before the first GetStatus
// there is nothing to report.
bool TOOApi::HasError() const {
  return status_ != nullptr && (status_->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

const ISC_STATUS* TOOApi::GetStatusVector() const { return status_ != nullptr ? status_->getErrors() : nullptr; }

int32_t TOOApi::GetSQLCode() const {
  const ISC_STATUS* vector = GetStatusVector();
  if (vector == nullptr) return 0;
  return gds_->Call([&] { return gds_->isc_sqlcode(vector); });
}

// Turns a handle of the older API into an interface. A failure is reported in the caller's vector,
// not in status_, so HasError says nothing about this call.
Firebird::IStatement* TOOApi::GetStatementInterface(ISC_STATUS* statusVector, isc_stmt_handle* statementHandle) {
  Firebird::IStatement* statement = nullptr;
  const ISC_STATUS result =
      gds_->Call([&] { return gds_->fb_get_statement_interface(statusVector, &statement, statementHandle); });
  if (result != 0) return nullptr;
  return statement;
}

// CheckStatusWrapper does not throw: a failure stays in the shared status, where the caller has to
// look for it with HasError.
Firebird::IMessageMetadata* TOOApi::GetOutputMetadata(Firebird::IStatement* statement) {
  if (statement == nullptr) return nullptr;
  Firebird::CheckStatusWrapper status(GetStatus());
  return gds_->Call([&] { return statement->getOutputMetadata(&status); });
}

// ---- DECFLOAT and INT128 texts (Firebird 4 clients) ----

namespace {

constexpr char kSNotSupported[] = "Operation is not supported by the database";
// The text buffer of the conversions (the longest text, of a DECFLOAT(34), takes 42
// characters and its NUL).
constexpr unsigned kValueTextSize = 64;

// Guards the calls made through the hand-declared tables: an object with an older table may lack
// those slots, and a call would jump to whatever lies behind it.
template <class T>
T* CheckedValueInterface(T* value) {
  if (value == nullptr || value->cloopVTable == nullptr || value->cloopVTable->version < fb4::kValueInterfaceVersion)
    RaiseError(kSNotSupported);
  return value;
}

}  // namespace

// Reads the shared status, so it has to run before another GetStatus clears it. The SQL code comes
// first because GetErrorInfo takes it as input.
void TOOApi::RaiseStatusError() const {
  auto* vector = const_cast<ISC_STATUS*>(GetStatusVector());
  const int32_t sqlCode = GetSQLCode();
  int32_t errorNumber = 0;
  AnsiString msg, sqlErrMsg, sqlState;
  gds_->GetErrorInfo(sqlCode, false, vector, errorNumber, msg, sqlErrMsg, sqlState);
  RaiseIBCError(sqlCode, errorNumber, msg, sqlErrMsg, sqlState);
}

void TOOApi::CheckStatusError() const {
  if (HasError()) RaiseStatusError();
}

fb4::TDecFloat* TOOApi::GetDecFloat(int32_t sqlType) {
  if (sqlType != SQL_DEC16 && sqlType != SQL_DEC34) RaiseError(kSNotSupported);
  // Without a master there is no IUtil, and UtilTable3 turns that null into a null table, so a
  // missing object API and an old client end in the same error.
  Firebird::IUtil* util = master_ != nullptr ? GetUtil() : nullptr;
  const fb4::TUtilVTable3* table = fb4::UtilTable3(util);
  if (table == nullptr) RaiseError(kSNotSupported);
  fb4::TDecFloat* value = sqlType == SQL_DEC16 ? table->getDecFloat16(util, GetStatus())
                                               : table->getDecFloat34(util, GetStatus());
  // Comes before the interface test, so that an error from the client is raised with its own text
  // and not as an unsupported operation.
  CheckStatusError();
  return CheckedValueInterface(value);
}

// Needs the version 4 table: a client whose IUtil stops at version 3 has DECFLOAT but raises here.
fb4::TInt128* TOOApi::GetInt128() {
  Firebird::IUtil* util = master_ != nullptr ? GetUtil() : nullptr;
  const fb4::TUtilVTable4* table = fb4::UtilTable4(util);
  if (table == nullptr) RaiseError(kSNotSupported);
  fb4::TInt128* value = table->getInt128(util, GetStatus());
  CheckStatusError();
  return CheckedValueInterface(value);
}

AnsiString TOOApi::DecFloatToStr(const void* value, int32_t sqlType) {
  fb4::TDecFloat* decFloat = GetDecFloat(sqlType);
  char buffer[kValueTextSize] = {};
  decFloat->cloopVTable->toString(decFloat, GetStatus(), value, kValueTextSize, buffer);
  CheckStatusError();
  // Ends the text inside the buffer even if the client filled all 64 bytes.
  buffer[kValueTextSize - 1] = '\0';
  return AnsiString(buffer);
}

// The destination must hold 8 bytes for SQL_DEC16 and 16 for SQL_DEC34. The text goes over as a C
// string, so an embedded NUL ends it.
void TOOApi::StrToDecFloat(int32_t sqlType, const AnsiString& text, void* value) {
  fb4::TDecFloat* decFloat = GetDecFloat(sqlType);
  decFloat->cloopVTable->fromString(decFloat, GetStatus(), text.c_str(), value);
  CheckStatusError();
}

// The scale has the SQL sign, opposite to that of ScaledIntToBcd: 12345 at scale -2 reads 123.45.
AnsiString TOOApi::Int128ToStr(const void* value, int32_t scale) {
  fb4::TInt128* int128 = GetInt128();
  char buffer[kValueTextSize] = {};
  int128->cloopVTable->toString(int128, GetStatus(), value, scale, kValueTextSize, buffer);
  CheckStatusError();
  buffer[kValueTextSize - 1] = '\0';
  return AnsiString(buffer);
}

void TOOApi::StrToInt128(int32_t scale, const AnsiString& text, void* value) {
  fb4::TInt128* int128 = GetInt128();
  int128->cloopVTable->fromString(int128, GetStatus(), scale, text.c_str(), value);
  CheckStatusError();
}

}  // namespace kestro

// Time-zone parameters of the Firebird command: the descriptor entries and structures the
// binder writes, over the embedded engine with offset-mode utilities given to the
// installed client for the test (the Firebird 3 engine is never asked to run them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "datavalues/MemDataShared.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCTimeZone.h"
#include "platform/DateTime.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::NewTargetConnection;

// Checks what WriteParams leaves in the command's input descriptor, without executing the INSERT.
// SetUp connects and creates the table with the client's own utilities in place, and only then
// swaps in the offset-mode ones. Each test gets its parameter from PreparedParam, sets a type and
// value, calls WriteParams and reads entry 0 of InSQLDA. The utilities pointer belongs to the
// library object that the connection uses, so TearDown has to put the saved one back.
class IBCTimeZoneCommand : public fbtest::FirebirdTest {
 protected:
  void SetUp() override {
    FirebirdTest::SetUp();
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "UTC0", 1);
    tzset();
    connection_ = NewTargetConnection(EmbeddedTarget(CreateEmbeddedDb()));
    connection_->Connect("");
    transaction_ = connection_->GetGDSTransaction();
    transaction_->StartTransaction();
    transaction_->ExecuteImmediate("CREATE TABLE V (VC VARCHAR(40))");
    transaction_->Commit();
    // The CREATE TABLE has to be committed before the INSERT can be prepared, so the tests run in
    // a second transaction.
    transaction_->StartTransaction();
    gds_ = connection_->GetGDS();
    ASSERT_TRUE(gds_ != nullptr && gds_->OOApi);
    saved_ = gds_->OOApi->TimeZoneUtils;
    utils_ = new TTimeZoneUtils(gds_->OOApi.get());
    utils_->SetHasRegionNames(false);
    utils_->ZoneListLoaded = true;
    gds_->OOApi->TimeZoneUtils = utils_;
  }
  void TearDown() override {
    // The library object must stop pointing at utils_ before utils_ is deleted. If SetUp stopped
    // early, gds_ or its OOApi may be null, hence the guard.
    if (gds_ != nullptr && gds_->OOApi) gds_->OOApi->TimeZoneUtils = saved_;
    delete utils_;
    // The command was given raw pointers to the connection and transaction, so it goes before
    // either of them.
    command_.reset();
    if (transaction_ != nullptr && transaction_->GetInTransaction()) transaction_->Rollback();
    connection_.reset();
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    FirebirdTest::TearDown();
  }

  // The returned descriptor belongs to command_. Another call replaces the command, so pointers
  // from an earlier call must not be used afterwards.
  TIBCParamDesc* PreparedParam() {
    command_ = std::make_unique<TGDSCommand>();
    command_->SetConnection(connection_.get());
    command_->SetTransaction(transaction_);
    command_->SetSQL("INSERT INTO V (VC) VALUES (:X)");
    command_->Prepare();
    return static_cast<TIBCParamDesc*>(command_->Params().Items(0));
  }

  fbtest::TGDSConnectionPtr connection_;
  TGDSTransaction* transaction_ = nullptr;
  TGDS* gds_ = nullptr;
  TTimeZoneUtils* saved_ = nullptr;
  TTimeZoneUtils* utils_ = nullptr;
  std::unique_ptr<TGDSCommand> command_;
  // Tells an unset TZ from an empty one, which mean different zones to the C library.
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(IBCTimeZoneCommand, DateTimeValuesWrittenAsTimeZoneStructures) {
  const struct {
    Word dataType;
    Word subType;
    int16_t sqlType;  // without the nullable bit
    // Four bytes of time, two of zone id and two of offset make 8; a timestamp adds four bytes of
    // date, giving 12.
    uint16_t len;
  } rows[] = {{dtTimeTZ, 0, 32756, 8}, {dtTimeStampTZ, 0, 32754, 12}, {dtTime, dtTimeTZEx, 32750, 8},
              {dtDateTime, dtTimeStampTZEx, 32748, 12}};
  // ISC_TIME counts ten-thousandths of a second, so 12:30:05 is 45005 seconds, or 450050000.
  const TDateTime moment = EncodeDate(2024, 7, 15) + TTimeZoneUtils::EncodeTimeFraction(12, 30, 5, 0);
  for (const auto& row : rows) {
    TIBCParamDesc* p = PreparedParam();
    p->SetDataType(row.dataType);
    p->SetSubDataType(row.subType);
    p->SetValue(Variant::FromDate(moment));
    command_->WriteParams();
    TSQLVARAccessor* var = command_->InSQLDA()->Vars(0);
    EXPECT_EQ(var->SqlType(), row.sqlType) << row.dataType;
    EXPECT_TRUE(var->IsNullable());
    EXPECT_EQ(var->SqlLen(), row.len);
    ASSERT_NE(var->SqlData(), nullptr);
    EXPECT_EQ(*var->SqlInd(), 0);
    // The process's zone is UTC here: zone 00:00 (id 1439), the UTC value itself.
    if (row.len == 8) {
      // The extended structure also serves the plain rows, because the time and zone id lie at the
      // same offsets in both forms.
      const auto* value = static_cast<const ISC_TIME_TZ_EX*>(var->SqlData());
      EXPECT_EQ(value->utc_time, static_cast<ISC_TIME>((12 * 3600 + 30 * 60 + 5) * 10000));
      EXPECT_EQ(value->time_zone, 1439);
    } else {
      const auto* value = static_cast<const ISC_TIMESTAMP_TZ_EX*>(var->SqlData());
      EXPECT_EQ(value->utc_timestamp.timestamp_date, utils_->EncodeISCDate(2024, 7, 15));
      EXPECT_EQ(value->utc_timestamp.timestamp_time, static_cast<ISC_TIME>((12 * 3600 + 30 * 60 + 5) * 10000));
      EXPECT_EQ(value->time_zone, 1439);
    }
  }
}

TEST_F(IBCTimeZoneCommand, ValueObjectsAreReadInPlace) {
  TIBCParamDesc* p = PreparedParam();
  p->SetDataType(dtTimeStampTZ);
  TIBCTimeStampTZ* value = new TIBCTimeStampTZ(connection_.get(), dtTimeStampTZ);
  value->SetAsString("7/15/2024 12:00 +02:00");
  Variant holder;
  SharedObjectToVariant(value, holder);
  p->SetValue(holder);
  EXPECT_FALSE(p->GetItemNull(0));
  command_->WriteParams();
  TSQLVARAccessor* var = command_->InSQLDA()->Vars(0);
  EXPECT_EQ(var->SqlType(), 32754);
  EXPECT_EQ(var->SqlLen(), 12);
  // Equal addresses show that the descriptor points into the object's own buffer, so the object
  // must outlive any use of the descriptor.
  EXPECT_EQ(var->SqlData(), value->GetBuffer());
  // A null object: the item is null and no data goes.
  p->SetItemNull(0, true);
  EXPECT_TRUE(value->IsNull());
  EXPECT_TRUE(p->GetItemNull(0));
  command_->WriteParams();
  var = command_->InSQLDA()->Vars(0);
  EXPECT_EQ(var->SqlData(), nullptr);
  EXPECT_EQ(*var->SqlInd(), -1);
  // The parameter is emptied before the test gives up its own reference to the object.
  p->SetValue(Variant());
  value->Release();
}

TEST_F(IBCTimeZoneCommand, FirebirdThreeClientRefusesTimeZoneValues) {
  // TearDown still deletes the utilities through utils_, so clearing this pointer leaks nothing.
  gds_->OOApi->TimeZoneUtils = nullptr;
  TIBCParamDesc* p = PreparedParam();
  p->SetDataType(dtTimeTZ);
  p->SetValue(Variant::FromDate(0.5));
  try {
    command_->WriteParams();
    // Reached only if WriteParams returns normally; without it a missing exception would let the
    // test pass.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Time zone parameter values are not supported");
  }
}

}  // namespace
}  // namespace kestro

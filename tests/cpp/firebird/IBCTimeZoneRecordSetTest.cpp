// Time-zone values in the Firebird record set and the connection's time-zone set-up: a
// record's value object filled from the fetched client structure, null by the indicator,
// its text form, record copies, the comparison by instant then zone id, and the set-up
// that a Firebird 3 server or client never runs. Offset-mode utilities over the installed
// client's IUtil stand in for a Firebird 4 client.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "IBCTimeZoneTestUtil.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCTimeZone.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// The shared offset-mode fixture (the installed client's library object with offset-mode
// utilities, a connection bound to it) and a record set on that connection; one time-zone
// field whose value handle sits at offset 16 of a 32-byte record and whose indicator is at
// offset 0.
class TimeZoneRecordSetTest : public tztest::TOffsetModeTest {
 protected:
  void SetUp() override {
    tztest::TOffsetModeTest::SetUp();
    rs_ = NewRecordSet<TGDSRecordSet>();
    rs_->SetConnection(connection_.get());
  }
  void TearDown() override {
    rs_.reset();
    connection_.reset();
    tztest::TOffsetModeTest::TearDown();
  }

  std::unique_ptr<TIBCFieldDesc> Field(Word dataType) {
    auto field = std::unique_ptr<TIBCFieldDesc>(static_cast<TIBCFieldDesc*>(rs_->CreateFieldDesc()));
    field->SetDataType(dataType);
    field->FieldNo = 1;
    field->DataOffset = 16;
    field->Offset = 16;
    return field;
  }

  // A record holding a new value object of the field, with the indicator given.
  struct TRecord {
    uint8_t bytes[32] = {};
  };
  void NewRecord(TRecord& record, TIBCFieldDesc& field, int16_t indicator) {
    std::memcpy(record.bytes, &indicator, sizeof indicator);
    rs_->CreateComplexField(record.bytes, &field);
  }
  TIBCTimeStampTZ* ValueOf(TRecord& record) {
    return dynamic_cast<TIBCTimeStampTZ*>(TData::GetObjectFromBuf(record.bytes + 16));
  }
  // The fetched structure of a local timestamp in an offset zone.
  ISC_TIMESTAMP_TZ_EX Stamp(TDateTime local, const char* zone) {
    ISC_TIMESTAMP_TZ_EX raw{};
    utils_->EncodeTimeStampTz(raw, zone, local);
    return raw;
  }

  std::unique_ptr<TGDSRecordSet> rs_;
};

TEST_F(TimeZoneRecordSetTest, FetchedStructureGoesIntoTheRecordsValue) {
  auto field = Field(dtTimeStampTZ);
  TRecord record;
  NewRecord(record, *field, -1);
  TIBCTimeStampTZ* value = ValueOf(record);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->DataType(), dtTimeStampTZ);
  EXPECT_EQ(value->Connection, connection_.get());
  // Null until the fetch fills it, whatever the indicator holds.
  std::memset(record.bytes, 0, 2);
  EXPECT_TRUE(rs_->GetNull(field.get(), record.bytes));

  const TDateTime local = EncodeDate(2024, 1, 15) + TTimeZoneUtils::EncodeTimeFraction(12, 30, 0, 0);
  const ISC_TIMESTAMP_TZ_EX raw = Stamp(local, "+02:00");
  TGDSRecordSet::ReadTimeZoneValue(value, dtTimeStampTZ, &raw);
  ASSERT_FALSE(rs_->GetNull(field.get(), record.bytes));
  EXPECT_EQ(std::memcmp(value->GetBuffer(), &raw, 12), 0);
  EXPECT_EQ(value->GetTimeZoneID(), 1559);
  Variant text;
  rs_->GetDataAsVariant(record.bytes + 16, 0, dtTimeStampTZ, 0, false, false, text, false);
  EXPECT_EQ(text.AsString(), "1/15/2024 12:30:00.0000 +02:00");

  // Twelve zero bytes are a value (1858-11-17 00:00 UTC), not null.
  TRecord zero;
  NewRecord(zero, *field, 0);
  const uint8_t zeros[12] = {};
  TGDSRecordSet::ReadTimeZoneValue(ValueOf(zero), dtTimeStampTZ, zeros);
  EXPECT_FALSE(rs_->GetNull(field.get(), zero.bytes));

  // A copy of the record takes the structure; setting null empties the object.
  TRecord copy;
  NewRecord(copy, *field, 0);
  rs_->CopyComplexField(record.bytes, copy.bytes, field.get());
  ASSERT_FALSE(ValueOf(copy)->IsNull());
  EXPECT_EQ(std::memcmp(ValueOf(copy)->GetBuffer(), &raw, 12), 0);
  rs_->SetNull(field.get(), record.bytes, true);
  EXPECT_TRUE(rs_->GetNull(field.get(), record.bytes));
  int16_t indicator;
  std::memcpy(&indicator, record.bytes, 2);
  EXPECT_EQ(indicator, -1);
  rs_->GetDataAsVariant(record.bytes + 16, 0, dtTimeStampTZ, 0, false, false, text, false);
  EXPECT_TRUE(text.IsNull());
  EXPECT_FALSE(ValueOf(copy)->IsNull());
  // Copying the null record makes the copy null as well.
  rs_->CopyComplexField(record.bytes, copy.bytes, field.get());
  EXPECT_TRUE(rs_->GetNull(field.get(), copy.bytes));

  for (TRecord* r : {&record, &zero, &copy}) {
    rs_->FreeComplexField(r->bytes, field.get());
    EXPECT_EQ(TData::GetObjectFromBuf(r->bytes + 16), nullptr);
  }
}

TEST_F(TimeZoneRecordSetTest, TimeValueIsEightBytes) {
  auto field = Field(dtTimeTZEx);
  TRecord record;
  NewRecord(record, *field, 0);
  ISC_TIME_TZ_EX raw{};
  utils_->EncodeTimeTz(raw, "-05:30", TTimeZoneUtils::EncodeTimeFraction(13, 45, 7, 123));
  TGDSRecordSet::ReadTimeZoneValue(ValueOf(record), dtTimeTZEx, &raw);
  ASSERT_FALSE(rs_->GetNull(field.get(), record.bytes));
  EXPECT_EQ(std::memcmp(ValueOf(record)->GetBuffer(), &raw, 8), 0);
  Variant text;
  rs_->GetDataAsVariant(record.bytes + 16, 0, dtTimeTZEx, 0, false, false, text, false);
  EXPECT_EQ(text.AsString(), "13:45:07.0123 -05:30");
  rs_->FreeComplexField(record.bytes, field.get());
}

// The record set answers as the base does: negative when the value sorts before the field.
TEST_F(TimeZoneRecordSetTest, ComparedByInstantThenZone) {
  auto field = Field(dtTimeStampTZ);
  const TDateTime noon = EncodeDate(2024, 1, 15) + TTimeZoneUtils::EncodeTimeFraction(12, 0, 0, 0);
  struct Case {
    const char* name;
    TDateTime valueLocal;
    const char* valueZone;
    int expected;  // the value against the field: 12:00 +02:00 (10:00 UTC)
  } cases[] = {
      {"same value", noon, "+02:00", 0},
      {"earlier instant", noon - 1.0 / 24, "+02:00", -1},
      {"later instant", noon + 1.0 / 24, "+02:00", 1},
      // 11:00 +01:00 is the same instant; the zone id of +01:00 is the smaller.
      {"same instant, smaller zone", noon - 1.0 / 24, "+01:00", -1},
      {"same instant, greater zone", noon + 1.0 / 24, "+03:00", 1},
      // Under a millisecond apart.
      {"within the tolerance", noon + 1e-8, "+02:00", 0},
  };
  TRecord fieldRecord;
  NewRecord(fieldRecord, *field, 0);
  const ISC_TIMESTAMP_TZ_EX fieldRaw = Stamp(noon, "+02:00");
  TGDSRecordSet::ReadTimeZoneValue(ValueOf(fieldRecord), dtTimeStampTZ, &fieldRaw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecord valueRecord;
    NewRecord(valueRecord, *field, 0);
    const ISC_TIMESTAMP_TZ_EX raw = Stamp(c.valueLocal, c.valueZone);
    TGDSRecordSet::ReadTimeZoneValue(ValueOf(valueRecord), dtTimeStampTZ, &raw);
    EXPECT_EQ(rs_->InternalCompareFieldValue(valueRecord.bytes + 16, 0, dtTimeStampTZ, fieldRecord.bytes + 16, 0,
                                             dtTimeStampTZ, false, false, 0),
              c.expected);
    // Two records compare as their values, field against field.
    EXPECT_EQ(rs_->CompareFields(valueRecord.bytes, fieldRecord.bytes, field.get(), 0, false), c.expected);
    rs_->FreeComplexField(valueRecord.bytes, field.get());
  }
  // A text of the same instant in another zone: the zone decides.
  const AnsiString text = "1/15/2024 13:00 +03:00";
  EXPECT_EQ(rs_->InternalCompareFieldValue(text.data(), static_cast<int32_t>(text.size()), dtString,
                                           fieldRecord.bytes + 16, 0, dtTimeStampTZ, false, false, 0),
            1);
  const int32_t number = 7;
  EXPECT_EQ(MessageOf([&] {
              rs_->InternalCompareFieldValue(&number, 4, dtInt32, fieldRecord.bytes + 16, 0, dtTimeStampTZ, false,
                                             false, 0);
            }),
            "Internal error in TGDSRecordSet.InternalCompareFieldValue.\r\nInvalid FieldType: 105");
  rs_->FreeComplexField(fieldRecord.bytes, field.get());
}

TEST_F(TimeZoneRecordSetTest, FetchedStructureAsLocalDateTime) {
  const TDateTime local = EncodeDate(2024, 7, 15) + TTimeZoneUtils::EncodeTimeFraction(9, 15, 0, 0);
  const ISC_TIMESTAMP_TZ_EX stamp = Stamp(local, "+05:30");
  EXPECT_NEAR(TGDSRecordSet::DecodeTimeZoneDateTime(gds_, 32754, &stamp), utils_->DecodeTimeStampTzLocal(stamp), 1e-9);
  ISC_TIME_TZ_EX time{};
  utils_->EncodeTimeTz(time, "+01:00", TTimeZoneUtils::EncodeTimeFraction(23, 30, 0, 0));
  const TDateTime t = TGDSRecordSet::DecodeTimeZoneDateTime(gds_, 32750, &time);
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 1);
  const TDateTime expected = utils_->DecodeTimeTzLocal(time);
  EXPECT_NEAR(t, expected - static_cast<int64_t>(expected), 1e-9);
  // A client without time-zone utilities gives 0, not the structure read as a date-time.
  gds_->OOApi->TimeZoneUtils = nullptr;
  EXPECT_EQ(TGDSRecordSet::DecodeTimeZoneDateTime(gds_, 32754, &stamp), 0);
  gds_->OOApi->TimeZoneUtils = utils_;
}

TEST_F(TimeZoneRecordSetTest, ZoneConnectionIsForgottenWithTheConnection) {
  utils_->ZoneConnection = connection_.get();
  connection_.reset();
  EXPECT_EQ(utils_->ZoneConnection, nullptr);
  // Another connection of the library is left in place.
  TGDSConnection other;
  other.BindGDS(gds_);
  utils_->ZoneConnection = &other;
  {
    TGDSConnection third;
    third.BindGDS(gds_);
  }
  EXPECT_EQ(utils_->ZoneConnection, &other);
  // Not connected: no list and no offset.
  TStringList list;
  GDSLoadTimeZones(other, list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(GDSLookupTimeZone(other, "Europe/Berlin", 45000.5), 0);
  utils_->ZoneConnection = nullptr;
}

// ---- on the embedded engine (Firebird 3) ------------------------------------------------------

class TimeZoneSetUpTest : public fbtest::FirebirdTest {};

TEST_F(TimeZoneSetUpTest, FirebirdThreeAsksForNoZones) {
  TGDS* gds = fbtest::RealClient();
  ASSERT_TRUE(gds->OOApi);
  TTimeZoneUtils* saved = gds->OOApi->TimeZoneUtils;
  const AnsiString path = CreateEmbeddedDb();
  // Without utilities (this client) and with offset-mode utilities over the Firebird 3
  // server: neither the zone list nor the zone query is made.
  for (bool withUtilities : {false, true}) {
    SCOPED_TRACE(withUtilities);
    TTimeZoneUtils* utils = nullptr;
    if (withUtilities) {
      utils = new TTimeZoneUtils(gds->OOApi.get());
      utils->SetHasRegionNames(false);
    }
    gds->OOApi->TimeZoneUtils = utils;
    {
      auto connection = fbtest::NewTargetConnection(fbtest::EmbeddedTarget(path));
      connection->Connect("");
      EXPECT_FALSE(connection->IsFirebirdServerAtLeast(4));
      EXPECT_EQ(connection->TimeZoneQuery(), nullptr);
      if (utils != nullptr) {
        EXPECT_FALSE(utils->ZoneListLoaded);
        EXPECT_EQ(utils->ZoneList.Count(), 0);
        EXPECT_EQ(utils->ZoneConnection, nullptr);
      }
      // No prepared query: no offset is asked.
      EXPECT_EQ(GDSLookupTimeZone(*connection, "Europe/Berlin", 45000.5), 0);
      connection->Disconnect();
    }
    gds->OOApi->TimeZoneUtils = saved;
    delete utils;
  }
}

}  // namespace
}  // namespace kestro

/*
 * Checks the conversion between record fields and variants: which variant kind a stored type reads
 * as, and what a variant turns into when it is written. Read tests put raw bytes into a slot with
 * Raw and fetch them with Get; write tests go through PutFieldAsVariant and compare what Get
 * returns. Values that don't fit are cut, converted or refused with an exception, depending on the
 * types. Records with blob, variant or heap values create their complex fields before use and free
 * them at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/CRTimeStamp.h"
#include "dataaccess/MemDataTestStore.h"
#include "dataaccess/MemDataValues.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Bcd.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

using testing_memdata::TestRecord;
using testing_memdata::TSpecData;

// Stores raw bytes into a field's slot and marks it not null.
template <class T>
void Raw(TSpecData& data, void* rec, int i, const T& v) {
  // The number of bytes copied is the size of T, so T must match the slot's width. Callers name it
  // for small types: a plain -5 would be deduced as a 4-byte int and run past a one-byte slot.
  std::memcpy(TData::FieldData(rec, *data.F(i)), &v, sizeof v);
  data.SetNull(data.F(i), rec, false);
}

// Reads into a fresh variant, so nothing from an earlier read can show up in the result.
Variant Get(TSpecData& data, void* rec, int i, bool useRollback = false) {
  Variant v;
  data.GetFieldAsVariant(data.F(i), rec, v, useRollback);
  return v;
}

// Small integers keep their own width and sign as variants, a single widens to a double, and both
// timestamp types read as the same kind.
TEST(MemDataVariantsTest, ReadKinds) {
  TSpecData data({{"I8", dtInt8},     {"U8", dtUInt8},   {"I16", dtInt16},   {"U16", dtUInt16},
                  {"I32", dtInt32},   {"U32", dtUInt32}, {"I64", dtInt64},   {"U64", dtUInt64},
                  {"BO", dtBoolean},  {"BCD", dtBCD},    {"FMT", dtFMTBCD},  {"TS", dtSQLTimeStamp},
                  {"TSO", dtSQLTimeStampOffset},         {"SI", dtSingle},   {"G", dtGuid, 38},
                  {"N", dtInt32}});
  TestRecord rec(data);
  data.InitRecord(rec);
  Raw<int8_t>(data, rec, 0, -5);
  Raw<uint8_t>(data, rec, 1, 250);
  Raw<int16_t>(data, rec, 2, -300);
  Raw<uint16_t>(data, rec, 3, 65000);
  Raw<int32_t>(data, rec, 4, -70000);
  Raw<uint32_t>(data, rec, 5, 4000000000u);
  Raw<int64_t>(data, rec, 6, -5000000000LL);
  Raw<uint64_t>(data, rec, 7, 18446744073709551615ULL);
  // A boolean occupies 16 bits, and a value other than 0 counts as true, so 2 reads as True.
  Raw<uint16_t>(data, rec, 8, 2);
  Raw<int64_t>(data, rec, 9, 12345);  // 1.2345
  const TBcd bcd = StrToBcd("123.456");
  // TBcd is copied by its declared Size instead of through Raw, which would use sizeof.
  std::memcpy(TData::FieldData(rec.get(), *data.F(10)), &bcd, TBcd::Size);
  data.SetNull(data.F(10), rec, false);
  const TSQLTimeStampOffset tso{2024, 1, 2, 3, 4, 5, 600000000, 5, 30};
  Raw(data, rec, 11, TSQLTimeStamp{2024, 1, 2, 3, 4, 5, 0});
  Raw(data, rec, 12, tso);
  Raw<float>(data, rec, 13, 0.5f);
  data.SetNull(data.F(14), rec, false);  // a GUID of empty text

  struct Case {
    int field;
    TVarType kind;
  } kinds[] = {{0, varShortInt}, {1, varByte},  {2, varSmallint}, {3, varWord},   {4, varInteger},
               {5, varLongWord}, {6, varInt64}, {7, varUInt64},   {8, varBoolean}, {9, varCurrency},
               {10, VarFMTBcd()}, {11, VarSQLTimeStamp()}, {12, VarSQLTimeStamp()}, {13, varDouble},
               {14, varString}};
  for (const Case& c : kinds) EXPECT_EQ(Get(data, rec, c.field).VType(), c.kind) << data.F(c.field)->Name;
  EXPECT_EQ(Get(data, rec, 0).AsInteger(), -5);
  EXPECT_EQ(Get(data, rec, 6).AsInt64(), -5000000000LL);
  EXPECT_EQ(Get(data, rec, 7).AsUInt64(), 18446744073709551615ULL);
  EXPECT_TRUE(Get(data, rec, 8).AsBoolean());
  // The currency value comes back as its integer scaled by 10000, so 1.2345 is compared as 12345.
  EXPECT_EQ(Get(data, rec, 9).AsCurrency(), 12345);
  EXPECT_EQ(Get(data, rec, 10).AsString(), "123.456");
  const TSQLTimeStamp ts = VarToSQLTimeStamp(Get(data, rec, 12));
  EXPECT_EQ(ts.Year, 2024);
  // The reading keeps the fraction of the second although the variant's timestamp has no zone
  // part.
  EXPECT_EQ(ts.Fractions, 600000000u);
  EXPECT_EQ(Get(data, rec, 14).AsString(), "{00000000-0000-0000-0000-000000000000}");
  // The last field was not written after InitRecord, so it shows that a null field reads as a Null
  // variant and not as 0.
  EXPECT_TRUE(Get(data, rec, 15).IsNull());
}

TEST(MemDataVariantsTest, ReadDateForms) {
  TSpecData data({{"DT", dtDateTime}, {"D", dtDate}, {"T", dtTime}});
  TestRecord rec(data);
  data.InitRecord(rec);
  // The 0.4 ms is large enough to survive in the double, so the reads have something to drop: the
  // date-time comes back at exactly noon, the date without its time, and the time as 0.5 without
  // its day.
  const TDateTime v = EncodeDate(2024, 1, 1) + (12 * 3600000.0 + 0.4) / 86400000.0;  // 12:00 and 0.4 ms
  for (int i = 0; i < 3; ++i) Raw(data, rec, i, v);
  const Variant dt = Get(data, rec, 0);
  EXPECT_EQ(dt.VType(), varDate);
  EXPECT_EQ(dt.AsDouble(), EncodeDate(2024, 1, 1) + 0.5);
  EXPECT_EQ(Get(data, rec, 1).AsDouble(), EncodeDate(2024, 1, 1));
  EXPECT_EQ(Get(data, rec, 2).AsDouble(), 0.5);
}

TEST(MemDataVariantsTest, BlobReadWithRollback) {
  TSpecData data({{"B", dtBlob}, {"M", dtMemo}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  TBlob* blob = data.GetBlob(data.F(0), rec);
  data.WriteBlob(data.F(0), rec, 0, 3, "old", false);
  // The commit fixes "old" as the state to roll back to, and the next write leaves "new" pending
  // on top of it.
  blob->Commit();
  blob->Write(0, 3, "new");
  // A read with rollback gives the committed bytes: three of them, bounds 0 to 2, starting with
  // 'o'. It must leave the blob as it was, so the checks below look for the pending "new" and for
  // the rollback switch being off again.
  const Variant before = Get(data, rec, 0, true);
  ASSERT_EQ(before.VType(), varArray | varByte);
  EXPECT_EQ(VarArrayHighBound(before, 1), 2);
  EXPECT_EQ(VarArrayGet(before, {0}).AsInteger(), 'o');
  EXPECT_EQ(blob->AsString(), "new");
  EXPECT_FALSE(blob->GetUseRollback());
  EXPECT_EQ(VarArrayGet(Get(data, rec, 0), {0}).AsInteger(), 'n');
  data.WriteBlob(data.F(1), rec, 0, 2, "hi", false);
  // A memo reads as text, unlike the blob above, which reads as a byte array.
  EXPECT_EQ(Get(data, rec, 1).AsString(), "hi");
  data.FreeComplexFields(rec, true);
}

TEST(MemDataVariantsTest, UnknownTypeCannotConvert) {
  TSpecData data({{"X", dtInt32}});
  uint8_t buf[8] = {};
  for (Word code : {Word{0}, Word{5}, Word{29}, Word{40}, Word{42}}) {
    Variant v;
    try {
      data.GetDataAsVariant(buf, 0, code, 0, false, false, v, false);
      // Reaching this line means no exception came, which the test counts as a failure. The
      // expected message carries the type code.
      ADD_FAILURE() << code;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.Message()), "Cannot convert type " + std::to_string(code));
    }
  }
}

// Empty and Null variants behave alike: they mark the field null and leave its bytes alone.
TEST(MemDataVariantsTest, EmptyOrNullOnlySetsIndicator) {
  TSpecData data({{"I", dtInt32}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.PutFieldAsVariant(data.F(0), rec, Variant(77));
  EXPECT_FALSE(data.GetNull(data.F(0), rec));
  for (const Variant& v : {Variant(), Variant::Null()}) {
    // Each pass stores 77 again, since the pass before left the field null.
    data.PutFieldAsVariant(data.F(0), rec, Variant(77));
    data.PutFieldAsVariant(data.F(0), rec, v);
    EXPECT_TRUE(data.GetNull(data.F(0), rec));
    int32_t raw;
    std::memcpy(&raw, TData::FieldData(rec.get(), *data.F(0)), 4);
    EXPECT_EQ(raw, 77);
  }
}

// Writes a variant of one kind into a field of another and reads it back. The heap string among
// the fields is why complex fields are created first.
TEST(MemDataVariantsTest, WriteTable) {
  TSpecData data({{"I16", dtInt16},  {"I64", dtInt64},  {"U64", dtUInt64}, {"BO", dtBoolean},
                  {"F", dtFloat, 0, 2}, {"U32", dtUInt32}, {"E", dtExtString, 4}, {"S", dtString, 4}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  struct Case {
    int field;
    Variant in;
    Variant expect;
    bool noRound = false;
  } cases[] = {
      {0, Variant(70000), Variant(short{4464})},  // the low 16 bits
      {0, Variant("-12"), Variant(short{-12})},
      {1, Variant::FromCurrency(25000), Variant(2LL)},
      {1, Variant("5000000000"), Variant(5000000000LL)},
      {2, Variant("18446744073709551615"), Variant(18446744073709551615ULL)},
      {2, Variant(7), Variant(7ULL)},
      {3, Variant(65536), Variant(true)},
      {3, Variant(0), Variant(false)},
      {3, Variant(0.5), Variant(true)},
      {3, Variant("True"), Variant(true)},
      {4, Variant(1.375), Variant(1.38)},
      {4, Variant(1.375), Variant(1.375), true},
      {4, Variant(7), Variant(7.0)},
      {4, Variant("2.125"), Variant(2.13)},
      {5, Variant(4294967295.0), Variant(4294967295u)},
      {6, Variant("abcdef"), Variant("abcd")},
      {7, Variant(12345), Variant("1234")},
  };
  // 70000 - 65536 leaves 4464 in 16 bits. Currency 25000 is 2.5 and lands in the integer field as
  // 2. For a boolean the whole number counts: 65536 is true though its low 16 bits are 0. The
  // scale of 2 turns 1.375 into 1.38 unless noRound is set, and text is cut to 4 characters, so
  // 12345 becomes "1234".
  for (const Case& c : cases) {
    data.PutFieldAsVariant(data.F(c.field), rec, c.in, c.noRound);
    const Variant got = Get(data, rec, c.field);
    EXPECT_TRUE(got == c.expect) << data.F(c.field)->Name << ": " << got.AsString() << " for " << c.in.AsString();
  }
  // Some pairs have no conversion and throw: currency into an unsigned 64-bit field, and a boolean
  // into a 16-bit integer.
  EXPECT_THROW(data.PutFieldAsVariant(data.F(2), rec, Variant::FromCurrency(10000)), EConvertError);
  EXPECT_THROW(data.PutFieldAsVariant(data.F(0), rec, Variant(true)), EConvertError);
  data.FreeComplexFields(rec, true);
}

TEST(MemDataVariantsTest, ByteArraysAreChecked) {
  TSpecData data({{"V", dtVarBytes, 4}, {"X", dtExtVarBytes, 4}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  // Array bounds are inclusive, so 0 to 3 makes four bytes, exactly the field's length.
  Variant four = VarArrayCreate({0, 3}, varByte);
  for (int i = 0; i < 4; ++i) VarArrayPut(four, Variant(i + 1), {i});
  data.PutFieldAsVariant(data.F(0), rec, four);
  Variant five = VarArrayCreate({0, 4}, varByte);
  try {
    // Unlike PutField, which cuts var bytes to the field length, this path refuses a value that is
    // too long.
    data.PutFieldAsVariant(data.F(0), rec, five);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Invalid data size");
  }
  try {
    data.PutFieldAsVariant(data.F(0), rec, Variant("abcd"));
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Invalid VType");
  }
  // Both refused writes left the first value in place: four bytes, the last of them 4.
  const Variant got = Get(data, rec, 0);
  EXPECT_EQ(VarArrayHighBound(got, 1), 3);
  EXPECT_EQ(VarArrayGet(got, {3}).AsInteger(), 4);
  // The heap form has no size limit of its own.
  data.PutFieldAsVariant(data.F(1), rec, five);
  EXPECT_EQ(VarArrayHighBound(Get(data, rec, 1), 1), 4);
  // ... but its length word holds 16 bits: a longer value fails and the stored one stays.
  const Variant longest = VarArrayCreate({0, 65534}, varByte);
  // Bounds 0 to 65534 make 65535 bytes, the largest count a 16-bit length can hold.
  data.PutFieldAsVariant(data.F(1), rec, longest);
  EXPECT_EQ(VarArrayHighBound(Get(data, rec, 1), 1), 65534);
  try {
    // One byte more would wrap the length word to 0, so the write has to fail before it touches
    // the stored value.
    data.PutFieldAsVariant(data.F(1), rec, VarArrayCreate({0, 65535}, varByte));
    ADD_FAILURE() << "a value of 65536 bytes was stored";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Invalid data size");
  }
  EXPECT_EQ(VarArrayHighBound(Get(data, rec, 1), 1), 65534);
  data.FreeComplexFields(rec, true);
}

// A plain timestamp variant has no zone, so writing it replaces the date and time and keeps the
// -3:-30 already in the slot.
TEST(MemDataVariantsTest, OffsetTimeStampKeepsZone) {
  TSpecData data({{"TSO", dtSQLTimeStampOffset}});
  TestRecord rec(data);
  data.InitRecord(rec);
  Raw(data, rec, 0, TSQLTimeStampOffset{2020, 5, 6, 7, 8, 9, 0, -3, -30});
  data.PutFieldAsVariant(data.F(0), rec, VarSQLTimeStampCreate(TSQLTimeStamp{2024, 1, 2, 3, 4, 5, 0}));
  TSQLTimeStampOffset out;
  // The slot is read raw because a variant read would not show the zone.
  std::memcpy(&out, TData::FieldData(rec.get(), *data.F(0)), sizeof out);
  EXPECT_EQ(out.Year, 2024);
  EXPECT_EQ(out.Day, 2);
  EXPECT_EQ(out.TimeZoneHour, -3);
  EXPECT_EQ(out.TimeZoneMinute, -30);
}

TEST(MemDataVariantsTest, TextAndDateRoundTrips) {
  TSpecData data({{"W", dtExtWideString, 10}, {"DT", dtDateTime}, {"FMT", dtFMTBCD}, {"V", dtVariant}});
  data.SetTrimVarChar(true);
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  // The two trailing blanks disappear on the way back because var-char trimming is on, and the
  // accented letter shows that the text stays wide.
  data.PutFieldAsVariant(data.F(0), rec, Variant(u"h\u00e9  "));
  EXPECT_TRUE(Get(data, rec, 0) == Variant(u"h\u00e9"));
  // A date before 1899-12-30 is a negative day number: this one is -36357 + 0.25 = -36356.75, and
  // it has to survive the write and the read.
  const TDateTime d = EncodeDate(1800, 6, 15) + 0.25;
  data.PutFieldAsVariant(data.F(1), rec, Variant::FromDate(d));
  EXPECT_DOUBLE_EQ(Get(data, rec, 1).AsDouble(), d);
  data.PutFieldAsVariant(data.F(2), rec, Variant("-0.125"));
  EXPECT_EQ(Get(data, rec, 2).AsString(), "-0.125");
  data.PutFieldAsVariant(data.F(3), rec, Variant("any"));
  EXPECT_EQ(Get(data, rec, 3).AsString(), "any");
  data.FreeComplexFields(rec, true);
}

}  // namespace
}  // namespace kestro

/*
 * Checks how field values travel between a record buffer and a caller's memory, plus the rounding
 * and line-break helpers and the record-level copy, free, post and cancel steps. A typical test
 * builds a store from field specs, lays a buffer over it and calls InitRecord, which marks the
 * fields null. Stores with blob, variant or heap text fields then call CreateComplexFields before
 * use and free those values at the end. PutField and GetField do the transfers, while the tests
 * also look straight at the slot bytes, the indicator byte (1 for null, 0 for a value) and the
 * stored pointers. Buffers start at an odd address by default, so slot values are read and written
 * with memcpy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dataaccess/MemDataTestStore.h"
#include "dataaccess/MemDataValues.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

using testing_memdata::FieldSpec;
using testing_memdata::TestRecord;
using testing_memdata::TSpecData;

// A null field reports blank and length 0 and writes nothing to the destination, so a caller's
// earlier contents survive the read.
TEST(MemDataValuesTest, NullFieldLeavesDestUntouched) {
  TSpecData data({{"S", dtString, 10}});
  TestRecord rec(data);
  data.InitRecord(rec);
  char dest[16];
  // The fill pattern reveals a write to the destination, and len and blank start at the wrong
  // values so that the call itself has to set them.
  std::memset(dest, 0x5A, sizeof dest);
  Word len = 99;
  bool blank = false;
  data.GetField(data.F(0), rec, dest, len, false, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(len, 0);
  for (char c : dest) EXPECT_EQ(c, 0x5A);
}

// A blob can be written through its own object, which bypasses the store and leaves the indicator
// at 1. GetField looks at the content as well: it delivers the handle, reports not blank and
// resets the indicator to 0.
TEST(MemDataValuesTest, NullBlobWithContentDeliversHandle) {
  TSpecData data({{"B", dtBlob}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  TBlob* blob = data.GetBlob(data.F(0), rec);
  blob->Write(0, 3, "xyz");
  data.SetNull(data.F(0), rec, true);  // clears the blob
  blob->Write(0, 3, "xyz");            // content behind a null indicator
  const int32_t ind = data.IndicatorOffset(*data.F(0));
  ASSERT_EQ(static_cast<uint8_t*>(rec.get())[ind], 1);
  void* handle = nullptr;
  Word len = 0;
  bool blank = true;
  data.GetField(data.F(0), rec, &handle, len, false, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(static_cast<uint8_t*>(rec.get())[ind], 0);
  // The handle is the address of the TSharedObject part of the blob. The inner cast comes first
  // because a base part need not share the address of the whole object, and a void pointer can't
  // be adjusted afterwards.
  EXPECT_EQ(handle, static_cast<void*>(static_cast<TSharedObject*>(blob)));
  data.FreeComplexFields(rec, true);
}

// Fixed fields follow the fixed-char switch and the others follow the var-char switch. Rows with
// just the other switch on keep the full 5 characters, which shows that the two don't mix.
TEST(MemDataValuesTest, TrimmingOfText) {
  struct Case {
    bool fixed, trimFixed, trimVar;
    Word expectLen;
  } cases[] = {
      {false, false, true, 3}, {false, false, false, 5}, {false, true, false, 5},
      {true, true, false, 3},  {true, false, true, 5},
  };
  for (const Case& c : cases) {
    TSpecData data({{"S", dtString, 10, 0, c.fixed}, {"W", dtWideString, 10, 0, c.fixed}});
    data.SetTrimFixedChar(c.trimFixed);
    data.SetTrimVarChar(c.trimVar);
    TestRecord rec(data);
    data.InitRecord(rec);
    // Two trailing blanks make 5 characters; trimming brings the reported length to 3. The wide
    // field below takes the same 5, since its length counts characters and not bytes.
    data.PutField(data.F(0), rec, "abc  ", 5);
    const char16_t wide[] = u"abc  ";
    data.PutField(data.F(1), rec, wide, 5);
    char dest[11];
    Word len = 0;
    bool blank = true;
    data.GetField(data.F(0), rec, dest, len, false, blank);
    EXPECT_EQ(len, c.expectLen);
    // The terminator has to follow the trimmed text, so for a length of 3 it sits at index 3,
    // where a blank was stored.
    EXPECT_EQ(dest[len], 0);
    EXPECT_EQ(std::string(dest, len), std::string("abc  ", c.expectLen));
    char16_t wdest[11];
    data.GetField(data.F(1), rec, wdest, len, false, blank);
    EXPECT_EQ(len, c.expectLen);
    EXPECT_EQ(wdest[len], 0);
  }
}

// The reported length is that of the stored value, 2, yet the read writes the full field length of
// 6. A caller's buffer must therefore hold the whole field, however short the value is.
TEST(MemDataValuesTest, BytesAreZeroFilledToLength) {
  TSpecData data({{"B", dtBytes, 6}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.PutField(data.F(0), rec, "\x01\x02", 2);
  uint8_t dest[6];
  // Starting from 0xFF proves that the four trailing zeros are written by the read and weren't
  // there before.
  std::memset(dest, 0xFF, sizeof dest);
  Word len = 0;
  bool blank = true;
  data.GetField(data.F(0), rec, dest, len, false, blank);
  EXPECT_EQ(len, 2);
  const uint8_t expect[6] = {1, 2, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(dest, expect, 6), 0);
}

// Text beyond the field length is cut without an error, and a null source changes the indicator
// but not the slot's characters.
TEST(MemDataValuesTest, PutFieldCutsAndNoSourceKeepsBytes) {
  TSpecData data({{"S", dtString, 10}});
  TestRecord rec(data);
  data.InitRecord(rec);
  TFieldDesc* f = data.F(0);
  data.PutField(f, rec, "abcdefghijkl", 12);
  EXPECT_EQ(TData::GetValueLen(rec, *f), 10);
  EXPECT_EQ(static_cast<uint8_t*>(rec.get())[data.IndicatorOffset(*f)], 0);
  // Comparing 11 characters takes in the terminator after the 10 kept ones. The explicit count is
  // needed on both sides, because a plain C string conversion would stop before the zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TData::FieldData(rec.get(), *f)), 11),
            std::string("abcdefghij\0", 11));
  data.PutField(f, rec, nullptr, 0);
  EXPECT_EQ(static_cast<uint8_t*>(rec.get())[data.IndicatorOffset(*f)], 1);
  // The old text is still in the slot after the field turned null, so slot bytes alone don't tell
  // whether a field has a value.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TData::FieldData(rec.get(), *f)), 10), "abcdefghij");
}

// Halves round away from zero: 1.25 at scale 1 gives 1.3 and -1.25 gives -1.3. Scale 0 means no
// rounding, so 1.25 stays. The binary value decides: 1.005 and 1.255 are held slightly below the
// half and go down to 1.0 and 1.25, while 1.375 is exact and goes up to 1.38.
TEST(MemDataValuesTest, RoundToScaleTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int scale;
    double in, out;
  } cases[] = {{1, 1.25, 1.3}, {1, -1.25, -1.3}, {2, 1.005, 1.0}, {0, 1.25, 1.25},
               {2, 1e300, 1e300}, {3, 0.0, 0.0}, {2, 7.0, 7.0}, {2, 1.255, 1.25}, {2, 1.375, 1.38}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundToScale(c.scale, c.in), c.out) << c.in << " at " << c.scale;
  // NaN needs its own check because it compares unequal even to itself; infinity can be compared
  // directly.
  EXPECT_TRUE(std::isnan(RoundToScale(2, nan)));
  EXPECT_EQ(RoundToScale(2, std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

// The spec gives the field scale 1. With the last argument false, 1.25 is stored as 1.3; with true
// it is stored as it came.
TEST(MemDataValuesTest, FloatStoreRoundsUnlessNoRound) {
  TSpecData data({{"F", dtFloat, 0, 1}});
  TestRecord rec(data);
  data.InitRecord(rec);
  const double v = 1.25;
  double out = 0;
  Word len = 0;
  bool blank = true;
  data.PutField(data.F(0), rec, &v, 0, false, false);
  data.GetField(data.F(0), rec, &out, len, false, blank);
  EXPECT_DOUBLE_EQ(out, 1.3);
  data.PutField(data.F(0), rec, &v, 0, false, true);
  data.GetField(data.F(0), rec, &out, len, false, blank);
  EXPECT_DOUBLE_EQ(out, 1.25);
}

// The caller's type differs from the stored one here: a 32-bit unsigned value is read into 64
// bits, a single is passed as a double, a date as a day number, a time as milliseconds of the day,
// and a date-time as a double counting milliseconds.
TEST(MemDataValuesTest, CallerFormsOfNumbersAndDates) {
  TSpecData data({{"U", dtUInt32}, {"S", dtSingle}, {"D", dtDate}, {"T", dtTime}, {"DT", dtDateTime}});
  TestRecord rec(data);
  data.InitRecord(rec);
  Word len = 0;
  bool blank = true;

  // The largest 32-bit value would come back as 18446744073709551615 if the read extended its
  // sign.
  const uint32_t u = 4294967295u;
  data.PutField(data.F(0), rec, &u, 0);
  uint64_t u64 = 0;
  data.GetField(data.F(0), rec, &u64, len, false, blank);
  EXPECT_EQ(u64, 4294967295ull);

  // 0.5 has an exact single-precision form, so the trip through the narrower slot loses nothing
  // and an exact comparison holds.
  const double s = 0.5;
  data.PutField(data.F(1), rec, &s, 0);
  double sd = 0;
  data.GetField(data.F(1), rec, &sd, len, false, blank);
  EXPECT_EQ(sd, 0.5);

  // Stored date-times read in the caller's forms (day numbers as Python's toordinal).
  const TDateTime noon = EncodeDate(2024, 1, 1) + 0.5;
  std::memcpy(TData::FieldData(rec.get(), *data.F(2)), &noon, 8);
  std::memcpy(TData::FieldData(rec.get(), *data.F(3)), &noon, 8);
  std::memcpy(TData::FieldData(rec.get(), *data.F(4)), &noon, 8);
  // The raw copies bypass the store and leave the fields null as InitRecord set them; without this
  // step the reads would report blank.
  for (int i = 2; i < 5; ++i) data.SetNull(data.F(i), rec, false);
  int32_t day = 0, ms = 0;
  double dtms = 0;
  data.GetField(data.F(2), rec, &day, len, false, blank);
  data.GetField(data.F(3), rec, &ms, len, false, blank);
  data.GetField(data.F(4), rec, &dtms, len, false, blank);
  // 2024-01-01 is day 738886 and noon is 43200000 ms, so the date-time is 738886 * 86400000 +
  // 43200000 = 63839793600000.
  EXPECT_EQ(day, 738886);
  EXPECT_EQ(ms, 43200000);
  EXPECT_EQ(dtms, 63839793600000.0);

  // Writes round-trip, dates before 1899-12-30 included.
  struct Case {
    // Day 693594 is 1899-12-30, the zero day of TDateTime, so the rows cover a day well after it,
    // two before it, the day itself at 1 ms, and day 1 of the calendar at midnight.
    int32_t day, ms;
  } cases[] = {{738886, 43200000}, {657237, 37800000}, {693593, 21600000}, {693594, 1}, {1, 0}};
  for (const Case& c : cases) {
    data.PutField(data.F(2), rec, &c.day, 0);
    data.PutField(data.F(3), rec, &c.ms, 0);
    // The combined count stays far below 2^53, so the double holds it exactly and the check below
    // can ask for equality.
    const double m = static_cast<double>(c.day) * 86400000.0 + c.ms;
    data.PutField(data.F(4), rec, &m, 0);
    // Starting t2 at -1 makes the midnight row meaningful: a read that wrote nothing would not
    // pass as 0.
    int32_t d2 = 0, t2 = -1;
    double m2 = 0;
    data.GetField(data.F(2), rec, &d2, len, false, blank);
    data.GetField(data.F(3), rec, &t2, len, false, blank);
    data.GetField(data.F(4), rec, &m2, len, false, blank);
    EXPECT_EQ(d2, c.day);
    EXPECT_EQ(t2, c.ms);
    EXPECT_EQ(m2, m) << c.day;
  }
}

// Both types take and give a 16-bit length word followed by the data, the first with the bytes in
// the record and the second with them on the heap.
TEST(MemDataValuesTest, VarBytesCarryTheirLength) {
  TSpecData data({{"V", dtVarBytes, 4}, {"X", dtExtVarBytes, 4}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  const uint8_t in[] = {5, 0, 1, 2, 3, 4, 5};  // length 5: cut to 4
  for (int i = 0; i < 2; ++i) {
    // The length argument is 0 because the source's own first word gives it: bytes 5, 0 mean five
    // bytes follow.
    data.PutField(data.F(i), rec, in, 0);
    uint8_t out[8] = {};
    Word len = 0;
    bool blank = true;
    data.GetField(data.F(i), rec, out, len, false, blank);
    // The reported length counts data bytes without the length word, which is itself rewritten to
    // 4 after the cut. The comparison therefore spans 6 bytes: 2 for the word and 4 for the data.
    EXPECT_EQ(len, 4);
    const uint8_t expect[] = {4, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(out, expect, 6), 0);
  }
  data.FreeComplexFields(rec, true);
}

// A lone LF becomes CR LF, while an existing pair and a lone CR stay as they are. The destination
// length may fall inside a new pair: "a\nb" with room for 2 gives "a\r".
TEST(MemDataValuesTest, LineBreakConversion) {
  struct Case {
    const char* src;
    int destLen;
    const char* expect;
  } cases[] = {{"a\nb", 10, "a\r\nb"}, {"a\nb", 2, "a\r"}, {"a\r\nb", 10, "a\r\nb"},
               {"a\rb", 10, "a\rb"},   {"ab\0c", 10, "ab"}, {"\n", 1, "\r"}};
  for (const Case& c : cases) {
    // strlen would report 2 for the row with an embedded zero and hide it from the converter. That
    // row gets its true length of 4, so the converter itself has to stop at the zero.
    const int srcLen = c.src[1] == 'b' && c.src[2] == '\0' ? 4 : static_cast<int>(std::strlen(c.src));
    char dest[16];
    std::memset(dest, 'Z', sizeof dest);
    const int32_t n = ConvertLFToCRLF(c.src, srcLen, dest, c.destLen);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.expect))) << c.src;
    EXPECT_EQ(std::string(dest, n), c.expect);
    // The terminator isn't part of the count or of the length passed in: the last row has a length
    // of 1, yet dest[1] is written too. Buffers need one unit more than the length they announce.
    EXPECT_EQ(dest[n], 0);
    char16_t wsrc[8], wdest[16];
    for (int i = 0; i < srcLen; ++i) wsrc[i] = static_cast<unsigned char>(c.src[i]);
    const int32_t wn = ConvertLFToCRLFW(wsrc, srcLen, wdest, c.destLen);
    ASSERT_EQ(wn, n);
    // Running to i == wn includes the terminator in the comparison.
    for (int i = 0; i <= wn; ++i) EXPECT_EQ(wdest[i], static_cast<char16_t>(i < wn ? c.expect[i] : 0));
  }
}

// The unit as a big-endian UTF-16 text stores it, read in the machine's order.
char16_t BigEndian(char16_t unit) {
  // The high byte goes first in memory whatever the machine's order is. On a little-endian machine
  // 'a', 0x0061, therefore comes back as 0x6100; on a big-endian one it is unchanged.
  uint8_t bytes[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit & 0xFF)};
  char16_t stored;
  std::memcpy(&stored, bytes, 2);
  return stored;
}

TEST(MemDataValuesTest, LineBreaksBackAndInBigEndianText) {
  // CR LF to LF; the LF to CR LF rows are the table above, run here on big-endian units.
  struct Case {
    // A std::string keeps the embedded zero of one row and reports its size as 4, which a char
    // pointer would lose.
    std::string src;
    int destLen;
    std::string toLF;
    std::string toCRLF;
  } cases[] = {{"a\r\nb", 10, "a\nb", "a\r\nb"}, {"a\nb", 10, "a\nb", "a\r\nb"},
               {"a\rb", 10, "a\rb", "a\rb"},       {"\r\n\r\n", 10, "\n\n", "\r\n\r\n"},
               {"a\r\nb", 2, "a\n", "a\r"},      {"a\r", 10, "a\r", "a\r"},
               {std::string("ab\0c", 4), 10, "ab", "ab"}, {"abc", 0, "", ""}, {"abc", -1, "", ""}};
  // Both directions share a row's destination length: "a\r\nb" with room for 2 gives "a\n" one
  // way, as the pair shrinks to one unit, and "a\r" the other way. Lengths 0 and -1 give an empty
  // result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    const int32_t srcLen = static_cast<int32_t>(c.src.size());
    char dest[16];
    std::memset(dest, 'Z', sizeof dest);
    const int32_t n = ConvertCRLFToLF(c.src.data(), srcLen, dest, c.destLen);
    EXPECT_EQ(std::string(dest, static_cast<size_t>(n)), c.toLF);
    // With a length of 0 or -1 the terminator still lands in dest[0], replacing the 'Z' fill, so
    // even then the destination must have room for one unit.
    EXPECT_EQ(dest[n], 0);

    char16_t wsrc[8], bsrc[8], wdest[16];
    for (int32_t i = 0; i < srcLen; ++i) {
      // Going through unsigned char keeps a character above 127 from being sign-extended into a
      // different wide unit.
      wsrc[i] = static_cast<unsigned char>(c.src[i]);
      bsrc[i] = BigEndian(wsrc[i]);
    }
    const int32_t wn = ConvertCRLFToLFW(wsrc, srcLen, wdest, c.destLen);
    ASSERT_EQ(wn, n);
    for (int32_t i = 0; i <= wn; ++i) EXPECT_EQ(wdest[i], i < wn ? static_cast<char16_t>(c.toLF[i]) : u'\0');

    const int32_t bn = ConvertCRLFToLFWBE(bsrc, srcLen, wdest, c.destLen);
    ASSERT_EQ(bn, n);
    for (int32_t i = 0; i < bn; ++i) EXPECT_EQ(wdest[i], BigEndian(static_cast<unsigned char>(c.toLF[i])));
    // Zero has the same bytes in either order, so the terminator is compared without swapping.
    EXPECT_EQ(wdest[bn], 0);

    const int32_t cn = ConvertLFToCRLFWBE(bsrc, srcLen, wdest, c.destLen);
    // This count is checked against its own column and not against n, since the directions differ
    // in length: "a\nb" stays at 3 units one way and grows to 4 the other.
    ASSERT_EQ(cn, static_cast<int32_t>(c.toCRLF.size()));
    for (int32_t i = 0; i < cn; ++i) EXPECT_EQ(wdest[i], BigEndian(static_cast<unsigned char>(c.toCRLF[i])));
    EXPECT_EQ(wdest[cn], 0);
  }
}

// Strings are compatible whatever their lengths (10 and 4), byte fields need equal lengths (6 and
// 6, not 6 and 8), and two blobs aren't compatible even with the same type.
TEST(MemDataValuesTest, CopyCompatibilityAndValuePointers) {
  TSpecData data({{"S", dtString, 10}, {"T", dtString, 4}, {"B", dtBytes, 6}, {"C", dtBytes, 6}, {"D", dtBytes, 8},
                  {"I", dtInt32}, {"L", dtBlob}, {"M", dtBlob}});
  struct Case {
    int a, b;
    bool compatible;
  } cases[] = {{0, 1, true},  {2, 3, true},  {2, 4, false}, {0, 5, false},
               {5, 5, true}, {6, 7, false}, {0, 2, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsCopyCompatible(*data.F(c.a), *data.F(c.b)), c.compatible) << c.a << " " << c.b;

  TestRecord rec(data);
  // A non-null start value shows that the integer field, which has no length word, really sets the
  // pointer to null. InitRecord isn't needed, as just addresses are compared.
  void* lenWord = &rec;
  EXPECT_EQ(TData::GetValuePointers(rec, *data.F(0), lenWord), TData::FieldData(rec.get(), *data.F(0)));
  // For a string the length word sits at the field's offset, the start of its slot, and the
  // returned pointer leads to the characters.
  EXPECT_EQ(lenWord, static_cast<uint8_t*>(rec.get()) + data.F(0)->Offset);
  EXPECT_EQ(TData::GetValuePointers(rec, *data.F(5), lenWord), TData::FieldData(rec.get(), *data.F(5)));
  EXPECT_EQ(lenWord, nullptr);
}

// With the switch on, three stored characters are delivered as four, and the length given back is
// that of the converted text. The inline and the heap string behave alike.
TEST(MemDataValuesTest, GetFieldConvertsLineBreaksWhenAsked) {
  TSpecData data({{"S", dtString, 10}, {"E", dtExtString, 10}});
  data.SetUseEOL(true);
  TestRecord rec(data);
  data.InitRecord(rec);
  data.CreateComplexFields(rec, true);
  for (int i = 0; i < 2; ++i) {
    data.PutField(data.F(i), rec, "a\nb", 3);
    char dest[11];
    Word len = 0;
    bool blank = true;
    data.GetField(data.F(i), rec, dest, len, false, blank);
    EXPECT_EQ(std::string(dest, len), "a\r\nb");
  }
  data.FreeComplexFields(rec, true);
}

TEST(MemDataValuesTest, InitAndCreateComplexFields) {
  TSpecData data({{"I", dtInt32}, {"E", dtExtString, 20}, {"B", dtBlob}, {"W", dtWideMemo}, {"V", dtVariant}});
  TestRecord rec(data);
  // Filling the buffer with junk first shows that InitRecord itself sets the indicators and clears
  // the blob pointer.
  std::memset(rec.get(), 0x77, static_cast<size_t>(data.RecordSize()));
  data.InitRecord(rec);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(data.GetNull(data.F(i), rec));
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(rec.get(), *data.F(2))), nullptr);
  data.CreateComplexFields(rec, true);
  // dynamic_cast gives null for an object of another class, so the assertions below check the
  // class as well as the presence of the blobs.
  auto* b = dynamic_cast<TCompressedBlob*>(data.GetBlob(data.F(2), rec));
  auto* w = dynamic_cast<TCompressedBlob*>(data.GetBlob(data.F(3), rec));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(b->IsUnicode());
  EXPECT_TRUE(w->IsUnicode());
  EXPECT_TRUE(b->Cached());
  EXPECT_NE(dynamic_cast<TVariantObject*>(TData::GetObjectFromBuf(TData::FieldData(rec.get(), *data.F(4)))),
            nullptr);
  // Creating the complex fields makes objects for blobs and variants, but heap text has no block
  // until a value is put.
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(rec.get(), *data.F(1))), nullptr);
  data.FreeComplexFields(rec, true);
  // Freeing also resets the slot to nil, so it doesn't keep the address of a released blob.
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(rec.get(), *data.F(2))), nullptr);
}

TEST(MemDataValuesTest, CopyAndFreeHeapValues) {
  TSpecData data({{"E", dtExtString, 20}, {"V", dtVariant}});
  TFieldDesc* f = data.F(0);
  TestRecord a(data), b(data);
  data.InitRecord(a);
  data.InitRecord(b);
  data.CreateComplexFields(a, true);
  data.CreateComplexFields(b, true);
  data.PutField(f, a, "abcd", 4);
  const Variant v(42);
  data.PutField(data.F(1), a, &v, 0);
  // The copy gives b a text block of its own, hence the different pointers, so a later release in
  // one record doesn't affect the other.
  data.CopyComplexFields(a, b, true);
  void* pa = TData::GetObjectFromBuf(TData::FieldData(a.get(), *f));
  void* pb = TData::GetObjectFromBuf(TData::FieldData(b.get(), *f));
  ASSERT_NE(pb, nullptr);
  EXPECT_NE(pa, pb);
  EXPECT_EQ(TData::GetValueLen(b, *f), 4);
  int32_t size;
  // The block's size is a 4-byte number 6 bytes ahead of the text pointer. It must be at least 5:
  // four characters and the terminator.
  std::memcpy(&size, static_cast<uint8_t*>(pb) - 6, 4);
  EXPECT_GE(size, 5);
  EXPECT_EQ(std::memcmp(pb, "abcd", 5), 0);
  Variant got;
  // InitRecord left this field of b null, so the indicator is cleared by hand to let the read
  // deliver the copied variant.
  data.SetNull(data.F(1), b, false);
  Word len = 0;
  bool blank = true;
  data.GetField(data.F(1), b, &got, len, false, blank);
  EXPECT_EQ(got.AsInteger(), 42);

  // Held twice: the first release only decrements.
  data.AddRefComplexFields(a);
  // This gives back the extra reference on the variant; the one that remains goes with the final
  // free.
  data.FreeComplexField(a, data.F(1));
  data.FreeComplexField(a, f);
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(a.get(), *f)), pa);
  // The second release of the text brings its count to zero, and at that point the slot becomes
  // nil.
  data.FreeComplexField(a, f);
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(a.get(), *f)), nullptr);

  // An empty source pointer copies as length 0 and nil.
  data.CopyComplexField(a, b, f);
  EXPECT_EQ(TData::GetValueLen(b, *f), 0);
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(b.get(), *f)), nullptr);
  // The empty copy overwrote b's pointer without releasing the block behind it. The saved pb is
  // the one remaining way to it, so it is disposed of here.
  data.StringHeap().DisposeBuf(pb);

  data.FreeComplexFields(a, true);
  data.FreeComplexFields(b, true);
}

// Once the heap has been cleared, its blocks are gone and a free must not touch them. The slot
// keeps the old address, which is compared here but not read through.
TEST(MemDataValuesTest, FreeDoesNothingWhileHeapIsEmpty) {
  TSpecData data({{"E", dtExtString, 20}});
  TestRecord rec(data);
  data.InitRecord(rec);
  data.PutField(data.F(0), rec, "xy", 2);
  void* p = TData::GetObjectFromBuf(TData::FieldData(rec.get(), *data.F(0)));
  data.StringHeap().Clear();
  ASSERT_TRUE(data.StringHeap().Empty());
  data.FreeComplexField(rec, data.F(0));
  EXPECT_EQ(TData::GetObjectFromBuf(TData::FieldData(rec.get(), *data.F(0))), p);
}

// Cancel undoes uncommitted blob writes and drops the edit's own string; post commits the blobs
// and releases the old record's string. Neither gives up the edit buffer's reference to a shared
// blob, so the test does that itself.
TEST(MemDataValuesTest, PostCommitsOldBlobsAndCancelRestores) {
  TSpecData data({{"B", dtMemo}, {"E", dtExtString, 10}});
  TestRecord cur(data), edit(data);
  data.InitRecord(cur);
  data.CreateComplexFields(cur, true);
  data.PutField(data.F(1), cur, "old", 3);
  TBlob* blob = data.GetBlob(data.F(0), cur);
  blob->SetAsString("v1");
  // The commit makes "v1" the state that a rollback returns to.
  blob->Commit();
  data.PutRecord(cur);  // the stored record shares cur's values

  // The edit buffer shares the blob (raw copy with references) and gets its own string.
  std::memcpy(edit.get(), cur.get(), static_cast<size_t>(data.RecordSize()));
  // The raw copy duplicated pointers without counting them. Adding the references takes the blob
  // to 2, one for the stored record and one for the edit.
  data.AddRefComplexFields(edit);
  data.PutField(data.F(1), edit, "new", 3);
  // The blob is one object seen from both records, so this write shows through the stored record
  // as well until it is rolled back.
  blob->Write(0, 2, "v2");
  EXPECT_TRUE(blob->CanRollback());
  data.CancelRecord(edit);
  EXPECT_EQ(blob->AsString(), "v1");
  EXPECT_EQ(blob->RefCount(), 2);  // cancel and post keep the blobs: the edit's reference
  data.FreeComplexField(edit, data.F(0));

  // Post: the stored (old) record's blobs are committed and its string released.
  data.AddRefComplexFields(edit);
  data.PutField(data.F(1), edit, "new", 3);
  blob->Write(0, 2, "v3");
  data.PostRecord(edit);
  data.FreeComplexField(edit, data.F(0));  // the old record and the new one share the blob
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_EQ(blob->AsString(), "v3");
  EXPECT_FALSE(data.UseMapping());
  Word len = 0;
  bool blank = true;
  char dest[11];
  data.GetField(data.F(1), data.stored.data(), dest, len, false, blank);
  EXPECT_EQ(std::string(dest, len), "new");
  // After the post the stored record owns the blob and "new", so the values are freed through it.
  // cur still has the raw pointers from before; freeing it too would release the same blob twice.
  data.FreeComplexFields(data.stored.data(), true);
}

}  // namespace
}  // namespace kestro

// Blob converters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvTestSupport.h"
#include "core/CRTimeStamp.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapConvBlob.h"

namespace kestro {
namespace {

using C = TBlobConverters;

// The converter gets the address of a slot that holds a TBlob pointer, not the blob itself, so a
// read goes from Source to slot to blob. One blob serves a whole test: each Info call replaces its
// content, also for records made earlier.
class ConvBlobTest : public ::testing::Test {
 protected:
  ~ConvBlobTest() override { blob->Release(); }
  TConvertInfo Info(const std::string& content, void* dest, int32_t destLen = 0, bool ignore = false) {
    blob->SetAsString(content);
    std::memcpy(slot, &blob, sizeof blob);
    TConvertInfo ci;
    ci.Source = slot;
    ci.Dest = dest;
    ci.DestLen = destLen;
    ci.IgnoreConvertErrors = ignore;
    return ci;
  }
  TBlob* blob = new TBlob(false);
  alignas(8) uint8_t slot[sizeof(void*)] = {};
};

TEST_F(ConvBlobTest, FixedWidthTakesTheRawImage) {
  int32_t d = 77;
  TConvertInfo ci = Info("", &d);
  EXPECT_EQ(C::BlobToInt32(ci), csSuccess);
  EXPECT_EQ(d, 0);
  // The explicit length keeps the zero bytes, at which a plain literal would end. Low byte first,
  // 01 00 00 00 is 1.
  ci = Info(std::string("\x01\0\0\0", 4), &d);
  EXPECT_EQ(C::BlobToInt32(ci), csSuccess);
  EXPECT_EQ(d, 1);
  d = -1;
  ci = Info(std::string("\x02\0\0", 3), &d);
  EXPECT_EQ(C::BlobToInt32(ci), csInvalidBlobValue);
  EXPECT_EQ(d, -1);
  // The same three bytes again: 02 00 00 is filled up to 02 00 00 00. d held -1, so a kept fourth
  // byte would have given a negative number.
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::BlobToInt32(ci), csInvalidBlobValue);
  EXPECT_EQ(d, 2);  // the fourth byte zeroed, not kept
  ci = Info(std::string("\x03\0\0\0\x09", 5), &d, 0, true);
  EXPECT_EQ(C::BlobToInt32(ci), csInvalidBlobValue);
  EXPECT_EQ(d, 3);
  // One byte for a two-byte Boolean: 05 is an error of size, yet with errors ignored it counts as
  // non-zero and is stored as -1.
  int16_t b = 0;
  ci = Info("\x05", &b, 0, true);
  EXPECT_EQ(C::BlobToBoolean(ci), csInvalidBlobValue);
  EXPECT_EQ(b, -1);
}

TEST_F(ConvBlobTest, DatesAreSignTested) {
  int32_t d = 0;
  TConvertInfo ci = Info(std::string("\xff\xff\xff\xff", 4), &d);
  EXPECT_EQ(C::BlobToDate(ci), csInvalidDateTimeValue);
  // The size is right, so the bytes are stored although the sign is refused: d changes from 0 to
  // -1 even with errors not ignored.
  EXPECT_EQ(d, -1);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::BlobToDate(ci), csInvalidDateTimeValue);
  // Day number of 1899-12-30, which is also the reset date of the timestamps below.
  EXPECT_EQ(d, 693594);
  double t = 0;
  // -0.5 passes and -1.0 does not, so a plain value < 0 test would be too strict.
  for (double value : {-0.5, -1.0}) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    ci = Info(bytes, &t);
    EXPECT_EQ(C::BlobToDateTime(ci), value == -0.5 ? csSuccess : csInvalidDateTimeValue) << value;
  }
}

TEST_F(ConvBlobTest, TimeStampsAreValidated) {
  TSQLTimeStamp bad{2023, 2, 29, 0, 0, 0, 0};
  std::string bytes(16, '\0');
  std::memcpy(bytes.data(), &bad, 16);
  TSQLTimeStamp out{1, 1, 1, 1, 1, 1, 1};
  TConvertInfo ci = Info(bytes, &out);
  EXPECT_EQ(C::BlobToSQLTimeStamp(ci), csInvalidSQLTimeStampValue);
  EXPECT_EQ(out.Year, 1);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::BlobToSQLTimeStamp(ci), csInvalidSQLTimeStampValue);
  EXPECT_EQ(out.Year, 1899);
  EXPECT_EQ(out.Day, 30);
  // A valid date with a zone minute of 75. With errors ignored just the minute falls back to 0;
  // hour and day are kept.
  TSQLTimeStampOffset zoned{2024, 2, 29, 1, 2, 3, 0, 5, 75};
  std::string zbytes(20, '\0');
  std::memcpy(zbytes.data(), &zoned, 20);
  TSQLTimeStampOffset zout{};
  ci = Info(zbytes, &zout, 0, true);
  EXPECT_EQ(C::BlobToSQLTimeStampOffset(ci), csInvalidSQLTimeStampValue);
  EXPECT_EQ(zout.TimeZoneMinute, 0);
  EXPECT_EQ(zout.TimeZoneHour, 5);
  EXPECT_EQ(zout.Day, 29);
}

TEST_F(ConvBlobTest, BytesStringsAndVariants) {
  uint8_t out[24] = {};
  TConvertInfo ci = Info("0123456789", out, 8);
  EXPECT_EQ(C::BlobToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(out[0], 0);
  ci = Info("0123456789", out, 20);
  ci.DestOffset = 4;
  EXPECT_EQ(C::BlobToBytes(ci), csSuccess);
  // Rewritten by the converter: 4 bytes of offset plus 10 copied.
  EXPECT_EQ(ci.DestLen, 14);
  EXPECT_EQ(ci.SourceLen, 10);
  EXPECT_EQ(out[4], '0');

  int16_t i = 0;
  ci = Info("  42 ", &i);
  EXPECT_EQ(C::MemoToInt16(ci), csSuccess);
  EXPECT_EQ(i, 42);
  ci = Info("  42 ", &i);
  // The offset counts from 0: skipping three characters leaves "2 ", which reads as 2.
  ci.SourceOffset = 3;
  EXPECT_EQ(C::MemoToInt16(ci), csSuccess);
  EXPECT_EQ(i, 2);

  char text[21] = {};
  ci = Info("01234567890123456789", text, 10);
  EXPECT_EQ(C::MemoToString(ci), csStringTruncated);
  EXPECT_EQ(text[0], 0);
  // UTF-8 for one character. The memo converter decodes it, while BlobToWideString below takes raw
  // bytes in pairs: abcde gives two units and the odd fifth byte is dropped.
  ci = Info("\xc3\xa9", text, 10);
  WideChar wide[11] = {};
  ci.Dest = wide;
  EXPECT_EQ(C::MemoToWideString(ci), csSuccess);
  EXPECT_EQ(WideString(wide), WideString(u"\u00e9"));
  ci = Info("abcde", wide, 10);
  EXPECT_EQ(C::BlobToWideString(ci), csSuccess);
  EXPECT_EQ(ci.DestLen, 2);
}

TEST_F(ConvBlobTest, WideMemoNarrowsAtAWholeCharacter) {
  TBlob* w = new TBlob(true);
  w->SetAsWideString(u"a\u00e9");
  alignas(8) uint8_t wslot[sizeof(void*)];
  std::memcpy(wslot, &w, sizeof w);
  char text[8] = {};
  TConvertInfo ci;
  ci.Source = wslot;
  ci.Dest = text;
  // The a takes one byte and the accented letter two, so three is an exact fit; with two, the half
  // character is left out and a remains.
  ci.DestLen = 3;
  EXPECT_EQ(C::WideMemoToString(ci), csSuccess);
  EXPECT_STREQ(text, "a\xc3\xa9");
  std::memset(text, 0, sizeof text);
  ci.SourceOffset = 0;
  ci.DestLen = 2;
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::WideMemoToString(ci), csStringTruncated);
  EXPECT_STREQ(text, "a");
  // An 8-bit reader on a UTF-16 blob is a programming error.
  int16_t i = 0;
  ci.Dest = &i;
  EXPECT_THROW(C::MemoToInt16(ci), EAssertionFailed);
  w->Release();
}

TEST_F(ConvBlobTest, BlobIntoVariantIsAByteArray) {
  TVariantObject* holder = new TVariantObject;
  alignas(8) uint8_t vslot[sizeof(void*)];
  std::memcpy(vslot, &holder, sizeof holder);
  TConvertInfo ci = Info("xyz", vslot);
  EXPECT_EQ(C::BlobToVariant(ci), csSuccess);
  // Three elements counted from 0. An empty blob gives bound -1, an array without elements.
  EXPECT_EQ(VarArrayHighBound(holder->Value, 1), 2);
  EXPECT_EQ(VarArrayGet(holder->Value, {1}).AsInteger(), 'y');
  ci = Info("", vslot);
  EXPECT_EQ(C::BlobToVariant(ci), csSuccess);
  EXPECT_EQ(VarArrayHighBound(holder->Value, 1), -1);
  holder->Release();
}

}  // namespace
}  // namespace kestro

// The converters from dtBCD and dtFMTBCD.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ConvTestSupport.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "typemap/CRDataTypeMapConvDecimal.h"

namespace kestro {
namespace {

using namespace convtest;
using C = TDecimalConverters;

// A conversion record over a source value and a destination buffer.
TConvertInfo Info(const void* source, void* dest, int32_t destLen = 0, int32_t destScale = 0, bool ignore = false) {
  // The record holds plain pointers, so source and destination must outlive the converter call.
  // StringHeap, DestOffset and SourceOffset are not set here; a test that needs one assigns it
  // after this call and before converting.
  TConvertInfo info;
  info.Source = source;
  info.Dest = dest;
  info.DestLen = destLen;
  info.DestScale = destScale;
  info.IgnoreConvertErrors = ignore;
  info.FormatSettings = &DefaultFormatSettings();
  return info;
}

// A decimal record from its raw fields: precision, sign, places and the digits as text.
TBcd Raw(uint8_t precision, bool negative, uint8_t places, const char* digits) {
  // Nothing is checked or normalised: the precision is taken as given instead of being counted
  // from the digits, so callers can build leading zeros, a negative zero or a broken digit. The |=
  // below needs the digit bytes of a new TBcd to start at zero.
  TBcd bcd;
  bcd.Bytes[0] = precision;
  bcd.Bytes[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | places);
  for (int i = 0; digits[i] != 0; ++i) {
    const auto d = static_cast<uint8_t>(digits[i] - '0');
    // An even index fills the high nibble and an odd one the low nibble, so "15000" becomes 0x15,
    // 0x00, 0x00. Digits are not limited to 9, which lets a test store an invalid nibble.
    bcd.Bytes[2 + i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(d << 4) : d;
  }
  return bcd;
}

// The dtString text a record converts to (capacity 80).
std::string DecimalString(const TBcd& bcd) {
  // One byte more than the capacity leaves room for the terminator. A failed conversion is
  // reported but does not stop the test, and the caller then compares whatever the zero-filled
  // buffer holds.
  char dest[81] = {};
  TConvertInfo info = Info(bcd.Data(), dest, 80);
  EXPECT_EQ(C::FMTBCDToString(info), csSuccess);
  return dest;
}

TConvertProcedure ScaledToInt(int index) {
  // The order is a contract with destIndex in the row tables and with kIntWidths: signed before
  // unsigned, by growing width, so 0 is Int8 and 7 is UInt64. The index is not range-checked.
  static constexpr TConvertProcedure procs[] = {C::BCDToInt8,   C::BCDToUInt8,  C::BCDToInt16, C::BCDToUInt16,
                                                C::BCDToInt32,  C::BCDToUInt32, C::BCDToInt64, C::BCDToUInt64};
  return procs[index];
}

TConvertProcedure DecimalToInt(int index) {
  // Must keep the same order as ScaledToInt, because the rows for both source types number their
  // destinations the same way.
  static constexpr TConvertProcedure procs[] = {C::FMTBCDToInt8,   C::FMTBCDToUInt8,  C::FMTBCDToInt16,
                                                C::FMTBCDToUInt16, C::FMTBCDToInt32,  C::FMTBCDToUInt32,
                                                C::FMTBCDToInt64,  C::FMTBCDToUInt64};
  return procs[index];
}

// The low `width` bytes of a destination compared with the expected value's bits.
void ExpectIntegerDest(const uint8_t* dest, int width, bool stored, uint64_t bits, const ::testing::Message& where) {
  // The destination needs width + 1 bytes, filled with 0xA5 before the conversion. When nothing
  // was stored, bits is ignored and the prefill itself is the expected content.
  uint64_t expected = 0xA5A5A5A5A5A5A5A5ull;  // the prefill
  if (stored) expected = bits;
  // Comparing the first bytes of a uint64_t picks its low bytes on a little-endian machine only.
  // With width 2, a stored -1 is compared as FF FF, whatever the upper six bytes of the expected
  // value are.
  EXPECT_EQ(std::memcmp(dest, &expected, static_cast<size_t>(width)), 0) << where;
  EXPECT_EQ(dest[width], 0xA5) << where << " (a byte past the destination was written)";
}

TEST(ConvDecimalTest, RecordLayout) {
  // 34 bytes: precision, sign (bit 7) with places (bits 0-5), then digits high nibble first.
  const TBcd bcd = Dec("-123.45");
  ASSERT_EQ(sizeof bcd, 34u);
  EXPECT_EQ(bcd.Bytes[0], 5);
  // 0x80 is the sign and 2 the number of places. The five digits 12345 then fill two and a half
  // bytes, and the unused low nibble of the third is zero, hence 0x50.
  EXPECT_EQ(bcd.Bytes[1], 0x82);
  EXPECT_EQ(bcd.Bytes[2], 0x12);
  EXPECT_EQ(bcd.Bytes[3], 0x34);
  EXPECT_EQ(bcd.Bytes[4], 0x50);
  // The text follows the record's form and not just its value: places beyond the digits are padded
  // with zeros (0.0005), trailing and leading zeros stay (1.5000, 01.50), and the sign is written
  // even for a record without digits (-0).
  EXPECT_EQ(DecimalString(Raw(5, false, 4, "15000")), "1.5000");
  EXPECT_EQ(DecimalString(Raw(1, false, 4, "5")), "0.0005");
  EXPECT_EQ(DecimalString(Raw(0, false, 0, "")), "0");
  EXPECT_EQ(DecimalString(Raw(4, false, 2, "0150")), "01.50");
  EXPECT_EQ(DecimalString(Raw(0, true, 0, "")), "-0");
}

TEST(ConvDecimalTest, ScaledToIntegersTable) {
  for (const ScaledToIntRow& row : kScaledToIntRows) {
    // Eight bytes for the widest integer and one more as a guard that ExpectIntegerDest reads.
    uint8_t dest[9];
    std::memset(dest, 0xA5, sizeof dest);
    // A dtBCD source is the int64 scaled by 10000, so the address of the row's field serves
    // directly as the source.
    TConvertInfo info = Info(&row.scaled, dest, 0, 0, row.ignore);
    const auto where = ::testing::Message() << row.scaled << " to #" << row.destIndex << (row.ignore ? " ignore" : "");
    EXPECT_EQ(ScaledToInt(row.destIndex)(info), row.status) << where;
    ExpectIntegerDest(dest, kIntWidths[row.destIndex], row.stored, row.storedBits, where);
  }
}

TEST(ConvDecimalTest, DecimalToIntegersTable) {
  for (const DecimalToIntRow& row : kDecimalToIntRows) {
    // The record needs a name of its own: info keeps the pointer from Data(), which would dangle
    // if Dec's result were a temporary.
    const TBcd source = Dec(row.value);
    uint8_t dest[9];
    std::memset(dest, 0xA5, sizeof dest);
    TConvertInfo info = Info(source.Data(), dest, 0, 0, row.ignore);
    const auto where = ::testing::Message() << row.value << " to #" << row.destIndex << (row.ignore ? " ignore" : "");
    // Some failures leave by exception instead of a status. These rows compare the exact message
    // and then require the prefill to be intact, so a converter must not store before it raises.
    if (row.raises) {
      try {
        DecimalToInt(row.destIndex)(info);
        ADD_FAILURE() << where << ": no error";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), row.message) << where;
      }
      ExpectIntegerDest(dest, kIntWidths[row.destIndex], false, 0, where);
      continue;
    }
    EXPECT_EQ(DecimalToInt(row.destIndex)(info), row.status) << where;
    ExpectIntegerDest(dest, kIntWidths[row.destIndex], row.stored, row.storedBits, where);
  }
}

TEST(ConvDecimalTest, ToBoolean) {
  // The boolean comes from the whole part: with errors ignored 2.5 gives -1, but 0.5 is cut to 0
  // and gives 0. Without ignore a fraction blocks the store, and the 7 put in before the call
  // remains.
  struct Row {
    const char* value;
    int64_t scaled;  // the same value as dtBCD
    bool ignore;
    TConvertStatus status;
    int16_t stored;  // 7: unchanged
  };
  const Row rows[] = {
      {"2.5", 25000, true, csFractionTruncated, -1}, {"0.5", 5000, true, csFractionTruncated, 0},
      {"2.5", 25000, false, csFractionTruncated, 7}, {"-3", -30000, false, csSuccess, -1},
      {"0", 0, false, csSuccess, 0},
  };
  for (const Row& row : rows) {
    // A start value of 7 is neither of the two results, 0 and -1, so an untouched destination can
    // be told from a stored one.
    int16_t fromScaled = 7;
    TConvertInfo info = Info(&row.scaled, &fromScaled, 0, 0, row.ignore);
    EXPECT_EQ(C::BCDToBoolean(info), row.status) << row.value;
    EXPECT_EQ(fromScaled, row.stored) << row.value;

    int16_t fromDecimal = 7;
    const TBcd source = Dec(row.value);
    info = Info(source.Data(), &fromDecimal, 0, 0, row.ignore);
    EXPECT_EQ(C::FMTBCDToBoolean(info), row.status) << row.value;
    EXPECT_EQ(fromDecimal, row.stored) << row.value;
  }
  // Twenty-five digits do not fit a 64-bit integer. Here the record converter raises
  // EConvertError; it does not return a range status.
  const TBcd huge = Dec("1234567890123456789012345");
  int16_t b = 0;
  TConvertInfo info = Info(huge.Data(), &b);
  EXPECT_THROW(C::FMTBCDToBoolean(info), EConvertError);
}

TEST(ConvDecimalTest, ToFloats) {
  const int64_t scaled = 15000;
  float f = 0;
  double d = 0;
  // The extra byte is a guard: an 80-bit store must write SizeOfExtended bytes and no padding
  // after them.
  uint8_t e[SizeOfExtended + 1];
  e[SizeOfExtended] = 0xA5;
  TConvertInfo info = Info(&scaled, &f);
  EXPECT_EQ(C::BCDToSingle(info), csSuccess);
  EXPECT_EQ(f, 1.5f);
  info = Info(&scaled, &d);
  EXPECT_EQ(C::BCDToFloat(info), csSuccess);
  EXPECT_EQ(d, 1.5);
  const int64_t third = 3333;  // 0.3333: the double quotient, widened
  info = Info(&third, e);
  EXPECT_EQ(C::BCDToExtended(info), csSuccess);
  EXPECT_EQ(ExtendedFromBytes(e), static_cast<Extended>(3333.0 / 10000.0));
  EXPECT_EQ(e[SizeOfExtended], 0xA5);

  const TBcd decimal = Dec("123.45678");
  info = Info(decimal.Data(), &d);
  EXPECT_EQ(C::FMTBCDToFloat(info), csSuccess);
  // The comparison is exact, so the converter must reach the same double that the compiler makes
  // from this literal; a result one unit off in the last place fails.
  EXPECT_EQ(d, 123.45678);
  info = Info(decimal.Data(), &f);
  EXPECT_EQ(C::FMTBCDToSingle(info), csSuccess);
  EXPECT_EQ(f, 123.45678f);
  // 80 bits: the digit times the running tenth, not the nearest value of the text.
  const TBcd small = Dec("-0.0003");
  info = Info(small.Data(), e);
  EXPECT_EQ(C::FMTBCDToExtended(info), csSuccess);
  // The four divisions must stay separate. Each one rounds to 80 bits, and that accumulated error
  // is what the converter reproduces; dividing once by 10000 rounds only once and can give another
  // value. The last check proves that the result differs from the literal.
  const Extended tenth = 1.0L / 10 / 10 / 10 / 10;
  EXPECT_EQ(ExtendedFromBytes(e), -(3 * tenth));
  EXPECT_NE(ExtendedFromBytes(e), -0.0003L);
}

TEST(ConvDecimalTest, ToBCD) {
  struct Row {
    int64_t scaled;
    int32_t destLen, destScale;
    bool ignore;
    TConvertStatus status;
    int64_t stored;  // 42: unchanged
  };
  // 12345 stands for 1.2345, and two places cut it to 12300. A scale of 4 or 9 drops nothing, and
  // the pairs 0, 0 and -1, -1 turn the check off, whereas length 5 with scale 0 does demand a
  // whole number and gives 10000. The last row loses one digit at the negative end of the range:
  // ...5808 becomes ...5800, without overflow.
  const Row rows[] = {
      {12345, 0, 2, false, csInvalidValueScale, 42}, {12345, 0, 2, true, csInvalidValueScale, 12300},
      {-12345, 0, 2, true, csInvalidValueScale, -12300}, {12345, 0, 4, false, csSuccess, 12345},
      {12345, 0, 9, false, csSuccess, 12345},        {12345, 0, 0, false, csSuccess, 12345},
      {12345, -1, -1, false, csSuccess, 12345},      {12345, 5, 0, true, csInvalidValueScale, 10000},
      {INT64_MIN, 18, 3, true, csInvalidValueScale, INT64_MIN / 10 * 10},
  };
  for (const Row& row : rows) {
    int64_t dest = 42;
    TConvertInfo info = Info(&row.scaled, &dest, row.destLen, row.destScale, row.ignore);
    EXPECT_EQ(C::BCDToBCD(info), row.status) << row.scaled << " " << row.destScale;
    EXPECT_EQ(dest, row.stored) << row.scaled << " " << row.destScale;
  }

  // From records: more than four places, and the 64-bit clamp that is stored even without ignore.
  const TBcd fine = Dec("123.45678");
  int64_t dest = 42;
  TConvertInfo info = Info(fine.Data(), &dest, 0, 4, false);
  EXPECT_EQ(C::FMTBCDToBCD(info), csFractionTruncated);
  EXPECT_EQ(dest, 42);
  info.IgnoreConvertErrors = true;
  EXPECT_EQ(C::FMTBCDToBCD(info), csFractionTruncated);
  // The digits beyond the fourth place are cut, not rounded: 123.45678 gives 123.4567, where
  // rounding would give 1234568.
  EXPECT_EQ(dest, 1234567);
  const TBcd huge = Dec("100000000000000000000");
  // 10^20 needs 10^24 as a scaled value, far above int64. The destination still holds 1234567 at
  // this point, so finding INT64_MAX shows that the clamp was written although ignore is false.
  info = Info(huge.Data(), &dest, 0, 4, false);
  EXPECT_EQ(C::FMTBCDToBCD(info), csValueOutOfRange);
  EXPECT_EQ(dest, INT64_MAX);
}

TEST(ConvDecimalTest, ToFMTBCD) {
  struct Row {
    int64_t scaled;
    int32_t destLen, destScale;
    bool ignore;
    TConvertStatus status;
    const char* text;  // nullptr: unchanged
    int precision, places;
  };
  // A positive length with scale 0 asks for a whole number, so 1.5 becomes 1, while 0 with 0
  // checks nothing and keeps four places. Leading zeros do not count in the precision: 5 gives
  // 0.0005 with precision 1, and zero has precision 0. 123456 in (5, 2) has room for three whole
  // digits and becomes the largest value, 999.99. In the last row length 0 has no room for 1.5,
  // and the result is zeros with precision 8.
  const Row rows[] = {
      {15000, 10, 0, false, csInvalidValueScale, nullptr, 0, 0},
      {15000, 10, 0, true, csInvalidValueScale, "1", 1, 0},
      {15000, 0, 0, false, csSuccess, "1.5000", 5, 4},
      {5, 0, 0, false, csSuccess, "0.0005", 1, 4},
      {0, 0, 0, false, csSuccess, "0.0000", 0, 4},
      {-1234567, 5, 2, true, csInvalidValueScale, "-123.45", 5, 2},
      {INT64_MIN, 0, 0, false, csSuccess, "-922337203685477.5808", 19, 4},
      {1234560000, 5, 2, true, csValueOutOfRange, "999.99", 5, 2},
      {15000, 0, 2, true, csValueOutOfRange, "000000.00", 8, 2},
  };
  for (const Row& row : rows) {
    // -7.77 is the result of no row, so comparing the whole record with this copy shows whether
    // the converter wrote anything.
    const TBcd marker = Dec("-7.77");
    TBcd dest = marker;
    TConvertInfo info = Info(&row.scaled, dest.Data(), row.destLen, row.destScale, row.ignore);
    const auto where = ::testing::Message() << row.scaled << " (" << row.destLen << ", " << row.destScale << ")";
    EXPECT_EQ(C::BCDToFMTBCD(info), row.status) << where;
    if (row.text == nullptr) {
      EXPECT_EQ(dest.Bytes, marker.Bytes) << where;
      continue;
    }
    EXPECT_EQ(DecimalString(dest), row.text) << where;
    EXPECT_EQ(dest.Precision(), row.precision) << where;
    EXPECT_EQ(dest.Places(), row.places) << where;
  }

  // A record keeps its form (leading and trailing zeros) when nothing is checked or cut.
  const TBcd held = Raw(4, false, 2, "0150");
  TBcd dest;
  TConvertInfo info = Info(held.Data(), dest.Data(), 10, 4);
  EXPECT_EQ(C::FMTBCDToFMTBCD(info), csSuccess);
  // The bytes are compared, not the text, because 01.50 must arrive as the same record and not as
  // an equal value in another form.
  EXPECT_EQ(dest.Bytes, held.Bytes);
  const TBcd value = Dec("123456.7");
  info = Info(value.Data(), dest.Data(), 5, 2, true);
  EXPECT_EQ(C::FMTBCDToFMTBCD(info), csValueOutOfRange);
  EXPECT_EQ(DecimalString(dest), "999.99");
}

TEST(ConvDecimalTest, ToStrings) {
  struct Row {
    int64_t scaled;
    int32_t destLen;
    bool ignore;
    TConvertStatus status;
    const char* text;  // the destination afterwards (its first destLen + 1 bytes)
  };
  const Row rows[] = {
      {1234500, 5, false, csFractionTruncated, "....."},  // the point at 4: only fraction digits lost
      {1234500, 5, true, csFractionTruncated, "123.4"},
      {1234565000, 5, false, csValueOverflow, "....."},
      {-120000, 2, true, csValueOverflow, "-1"},  // no point: overflow; the writer still cuts
      {-120000, 3, false, csSuccess, "-12"},
      {15000, 3, false, csSuccess, "1.5"},
  };
  for (const Row& row : rows) {
    const size_t size = static_cast<size_t>(row.destLen) + 1;
    // The block has exactly DestLen characters plus the terminator, with nothing to spare. 123.45
    // needs six characters: in five it loses one fraction digit, but 123456.5 would lose whole
    // digits, and that is an overflow.
    std::unique_ptr<char[]> dest(new char[size]);
    std::memset(dest.get(), '.', size);
    TConvertInfo info = Info(&row.scaled, dest.get(), row.destLen, 0, row.ignore);
    EXPECT_EQ(C::BCDToString(info), row.status) << row.scaled << " in " << row.destLen;
    EXPECT_EQ(std::string(dest.get(), std::strlen(row.text)), row.text);
    if (row.status == csSuccess || row.ignore) {
      EXPECT_EQ(dest[std::strlen(row.text)], '\0');
      // DestLen goes in as the capacity and comes out as the number of characters written, also
      // after a cut, so the record must be built anew for the next conversion.
      EXPECT_EQ(info.DestLen, static_cast<int32_t>(std::strlen(row.text)));
    }
  }

  // Through dtFMTBCD the text has all four places.
  const int64_t scaled = 15000;
  TBcd record;
  TConvertInfo info = Info(&scaled, record.Data());
  ASSERT_EQ(C::BCDToFMTBCD(info), csSuccess);
  EXPECT_EQ(DecimalString(record), "1.5000");

  WideChar wide[8] = {};
  info = Info(record.Data(), wide, 7);
  EXPECT_EQ(C::FMTBCDToWideString(info), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"1.5000");
  EXPECT_EQ(info.SourceLen, 6);
  EXPECT_EQ(info.DestLen, 6);

  TStringHeap heap;
  void* slot = heap.AllocStr("12345678");
  // For the external strings Dest is the address of the slot. The converter may put another block
  // there, so the text is read through slot after the call and not through a saved pointer.
  info = Info(&scaled, &slot, 10);
  info.StringHeap = &heap;
  // The offset keeps the first two characters of the old string and writes 1.5 after them:
  // "12345678" becomes "121.5". The resulting DestLen of 5 counts the kept characters too.
  info.DestOffset = 2;
  EXPECT_EQ(C::BCDToExtString(info), csSuccess);
  EXPECT_STREQ(static_cast<char*>(slot), "121.5");
  EXPECT_EQ(info.DestLen, 5);
  void* wideSlot = nullptr;
  info = Info(record.Data(), &wideSlot, 3, 0, true);
  info.StringHeap = &heap;
  EXPECT_EQ(C::FMTBCDToExtWideString(info), csFractionTruncated);
  EXPECT_EQ(std::u16string(static_cast<WideChar*>(wideSlot)), u"1.5");
  // The slots' final blocks belong to the test and go back to the heap they came from.
  heap.DisposeBuf(slot);
  heap.DisposeBuf(wideSlot);
}

TEST(ConvDecimalTest, ToMemos) {
  const int64_t scaled = 15000;
  TBlob* memo = new TBlob(false);
  // The converter reads the object pointer through this slot, so it has the base type and info
  // gets its address. The slot only borrows the object; the Release below gives up the test's
  // reference.
  TSharedObject* slot = memo;
  TConvertInfo info = Info(&scaled, &slot, 0);
  EXPECT_EQ(C::BCDToMemo(info), csSuccess);
  EXPECT_EQ(memo->AsString(), "1.5");
  EXPECT_EQ(info.DestLen, 3);
  // A positive DestLen runs the length check; the text from SourceOffset on is written.
  const TBcd record = Dec("-123.45");
  // -123.45 in two characters loses whole digits, so the status is an overflow, yet with ignore
  // the first two characters are still written. A DestLen of 0, as in the other calls, sets no
  // limit.
  info = Info(record.Data(), &slot, 2, 0, true);
  EXPECT_EQ(C::FMTBCDToMemo(info), csValueOverflow);
  EXPECT_EQ(memo->AsString(), "-1");
  info = Info(record.Data(), &slot, 0);
  // Offset 1 skips the minus sign, and SourceLen then counts the six characters from there on, not
  // the seven of the whole text.
  info.SourceOffset = 1;
  EXPECT_EQ(C::FMTBCDToMemo(info), csSuccess);
  EXPECT_EQ(memo->AsString(), "123.45");
  EXPECT_EQ(info.SourceLen, 6);
  memo->Release();

  TBlob* wideMemo = new TBlob(false);
  slot = wideMemo;
  info = Info(&scaled, &slot, 0);
  EXPECT_EQ(C::BCDToWideMemo(info), csSuccess);
  EXPECT_TRUE(wideMemo->IsUnicode());
  EXPECT_EQ(wideMemo->AsWideString(), u"1.5");
  wideMemo->Release();

  // The memo object must already exist: an empty slot raises EAssertionFailed instead of getting a
  // new object.
  slot = nullptr;
  info = Info(&scaled, &slot, 0);
  EXPECT_THROW(C::BCDToMemo(info), EAssertionFailed);
}

TEST(ConvDecimalTest, ToBytes) {
  // Eight different bytes make both the order and the place of the cut visible. The low bytes come
  // first in memory, so four bytes of room receive 08 07 06 05.
  const int64_t scaled = 0x0102030405060708;
  uint8_t bytes[4] = {9, 9, 9, 9};
  TConvertInfo info = Info(&scaled, bytes, 4);
  EXPECT_EQ(C::BCDToBytes(info), csBinaryTruncated);
  EXPECT_EQ(bytes[0], 9);
  // SourceLen reports the full eight bytes although nothing was stored.
  EXPECT_EQ(info.SourceLen, 8);
  info.IgnoreConvertErrors = true;
  EXPECT_EQ(C::BCDToBytes(info), csBinaryTruncated);
  EXPECT_EQ(std::memcmp(bytes, "\x08\x07\x06\x05", 4), 0);
  EXPECT_EQ(info.DestLen, 4);

  const TBcd record = Dec("1.5");
  // A two-byte length, low byte first, precedes the 34 bytes of the record. DestLen counts the
  // data without that prefix.
  uint8_t varBytes[2 + 34];
  info = Info(record.Data(), varBytes, 34);
  EXPECT_EQ(C::FMTBCDToVarBytes(info), csSuccess);
  EXPECT_EQ(varBytes[0], 34);
  EXPECT_EQ(varBytes[1], 0);
  EXPECT_EQ(std::memcmp(varBytes + 2, record.Data(), 34), 0);
  EXPECT_EQ(info.DestLen, 34);

  TStringHeap heap;
  void* slot = nullptr;
  info = Info(&scaled, &slot, 8);
  info.StringHeap = &heap;
  EXPECT_EQ(C::BCDToExtBytes(info), csSuccess);
  EXPECT_EQ(std::memcmp(slot, &scaled, 8), 0);
  EXPECT_EQ(info.DestLen, 8);
  // The slot still holds the eight-byte block of the previous conversion, so this call also covers
  // replacing used content. Only the block left in the slot at the end is disposed of.
  info = Info(record.Data(), &slot, 40);
  info.StringHeap = &heap;
  EXPECT_EQ(C::FMTBCDToExtVarBytes(info), csSuccess);
  EXPECT_EQ(std::memcmp(slot, "\x22\x00", 2), 0);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(slot) + 2, record.Data(), 34), 0);
  EXPECT_EQ(info.DestLen, 40);  // left as it was
  heap.DisposeBuf(slot);

  TBlob* blob = new TBlob(false);
  // Eleven characters of earlier content make a leftover tail visible: the size must drop to 8,
  // and CanRollback must hold after the write.
  blob->SetAsString("old content");
  TSharedObject* blobSlot = blob;
  info = Info(&scaled, &blobSlot, 0);
  EXPECT_EQ(C::BCDToBlob(info), csSuccess);
  EXPECT_EQ(blob->GetSize(), 8);
  EXPECT_TRUE(blob->CanRollback());
  blob->Release();
}

TEST(ConvDecimalTest, ToVariant) {
  TVariantObject* holder = new TVariantObject();
  TSharedObject* slot = holder;
  const int64_t scaled = 15000;
  TConvertInfo info = Info(&scaled, &slot);
  EXPECT_EQ(C::BCDToVariant(info), csSuccess);
  EXPECT_EQ(holder->Value.VType(), varDouble);
  EXPECT_EQ(holder->Value.AsDouble(), 1.5);
  const TBcd record = Dec("-0.25");
  // The same holder is used again, so the new number must replace the 1.5 in it. Both values are
  // exact in binary, which allows the comparison for equality.
  info = Info(record.Data(), &slot);
  EXPECT_EQ(C::FMTBCDToVariant(info), csSuccess);
  EXPECT_EQ(holder->Value.AsDouble(), -0.25);
  holder->Release();
}

TEST(ConvDecimalTest, InvalidRecordsAreNoDecimal) {
  // The character ':' follows '9' in ASCII, so subtracting '0' gives 10.
  const TBcd badDigit = Raw(2, false, 0, "1:");  // a nibble of 10
  TBcd badPrecision;
  // The 32 bytes after the two header bytes hold 64 digits, so 65 is the first precision that
  // cannot be true.
  badPrecision.Bytes[0] = 65;
  for (const TBcd& bad : {badDigit, badPrecision}) {
    int32_t i = 7;
    char text[10] = "unchanged";
    TBcd dest = Dec("1");
    // Ignoring errors does not help here: a record that is no decimal has no value to cut or
    // clamp, so the integer, the text and the record destinations must each stay as they were.
    TConvertInfo info = Info(bad.Data(), &i, 0, 0, true);
    EXPECT_EQ(C::FMTBCDToInt32(info), csInvalidNumericValue);
    EXPECT_EQ(i, 7);
    info = Info(bad.Data(), text, 9, 0, true);
    EXPECT_EQ(C::FMTBCDToString(info), csInvalidNumericValue);
    EXPECT_STREQ(text, "unchanged");
    info = Info(bad.Data(), dest.Data(), 0, 0, true);
    EXPECT_EQ(C::FMTBCDToFMTBCD(info), csInvalidNumericValue);
    EXPECT_EQ(DecimalString(dest), "1");
  }
}

}  // namespace
}  // namespace kestro

// Boolean converters: any non-zero source is True and reaches numbers and bytes as 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvNumberTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMapConvBoolean.h"

namespace kestro {
namespace {

using namespace convnumtest;
using C = TBooleanConverters;
using H = TDataConverterHelpers;

// The position is the integer kind: NumbersGetOneOrZero uses one index for this table,
// kIntKindInfo and ReadInt, so the three must keep the same order.
const TConvertProcedure kToInt[kIntKinds] = {&C::BooleanToInt8,  &C::BooleanToUInt8,  &C::BooleanToInt16,
                                             &C::BooleanToUInt16, &C::BooleanToInt32, &C::BooleanToUInt32,
                                             &C::BooleanToInt64,  &C::BooleanToUInt64};

// Sources: False, the True the system writes, and other true patterns.
constexpr int16_t kSources[] = {0, -1, 1, 5, INT16_MIN, 256};

class ConvBooleanTest : public ConvNumberFixture {};

TEST_F(ConvBooleanTest, NumbersGetOneOrZero) {
  // 256 and INT16_MIN have a zero low byte, so a converter that looked at that byte alone would
  // take them for False.
  for (const int16_t source : kSources) {
    const int t = source != 0 ? 1 : 0;
    SCOPED_TRACE(source);
    for (int d = 0; d < kIntKinds; ++d) {
      // Reset before each conversion so that the byte behind the value is known: the Sentinel
      // check below catches a converter that writes more bytes than the type is wide.
      ResetDest();
      TConvertInfo ci = Info(&source);
      EXPECT_EQ(kToInt[d](ci), csSuccess);
      EXPECT_TRUE(ReadInt(d, Dest()) == t);
      EXPECT_EQ(Dest()[kIntKindInfo[d].width], Sentinel);
    }
    TConvertInfo ci = Info(&source);
    EXPECT_EQ(C::BooleanToSingle(ci), csSuccess);
    EXPECT_EQ(Stored<float>(), static_cast<float>(t));
    ci = Info(&source);
    EXPECT_EQ(C::BooleanToFloat(ci), csSuccess);
    EXPECT_EQ(Stored<double>(), static_cast<double>(t));
    ci = Info(&source);
    EXPECT_EQ(C::BooleanToExtended(ci), csSuccess);
    EXPECT_EQ(StoredBytes(10), LongDoubleImage(t));
    for (const int32_t scale : {0, 1, 3}) {
      ci = Info(&source, false, 5, scale);  // 10000 x t passes every scale check
      EXPECT_EQ(C::BooleanToBCD(ci), csSuccess);
      // Stored as a 64-bit count of ten-thousandths, so True is 10000 whatever scale is asked for.
      EXPECT_EQ(Stored<int64_t>(), 10000 * t);
    }
  }
}

TEST_F(ConvBooleanTest, FMTBCDIsTheDecimalOneOrZero) {
  const int16_t yes = -1;
  const int16_t no = 0;
  // Of the pairs tried, precision 0 with scale 1 is the one that refuses a 1, while a 0 still
  // passes there. Precision 0 with scale 0 takes both.
  struct Row {
    const int16_t* source;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    const char* stored;  // nullptr: nothing stored; "zero": the zero decimal
  } rows[] = {
      {&yes, 1, 1, false, csSuccess, "1"}, {&yes, 0, 0, false, csSuccess, "1"},
      {&no, 0, 0, false, csSuccess, "0"},  {&no, 0, 1, false, csSuccess, "0"},
      {&yes, 0, 1, false, csValueOutOfRange, nullptr}, {&yes, 0, 1, true, csValueOutOfRange, "zero"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << *row.source << " (" << row.precision << ", " << row.scale << ")");
    ResetDest();
    TConvertInfo ci = Info(row.source, row.ignore, row.precision, row.scale);
    EXPECT_EQ(C::BooleanToFMTBCD(ci), row.status);
    if (row.stored == nullptr) {
      EXPECT_TRUE(Untouched());
    } else {
      // The reset value is kept apart from the converted 0, and the records are compared byte by
      // byte, not by number.
      const TBcd expected = std::string(row.stored) == "zero" ? H::ZeroFMTBCD : Dec(row.stored);
      EXPECT_EQ(StoredBytes(TBcd::Size), BcdBytes(expected));
    }
  }
  // The record of 1: precision 1, no places, digit 1.
  TConvertInfo ci = Info(&yes, false, 1, 1);
  ASSERT_EQ(C::BooleanToFMTBCD(ci), csSuccess);
  // Two digits share a byte, the first in the high half, hence 0x10.
  EXPECT_EQ(StoredBytes(3), (TBytes{1, 0, 0x10}));
}

TEST_F(ConvBooleanTest, TextsAreTrueAndFalse) {
  const int16_t five = 5;
  const int16_t no = 0;
  // Ten characters are allowed; afterwards both lengths report the four that were stored.
  TConvertInfo ci = Info(&five, false, 10);
  EXPECT_EQ(C::BooleanToString(ci), csSuccess);
  EXPECT_EQ(StoredText(), "True");
  EXPECT_EQ(ci.SourceLen, 4);
  EXPECT_EQ(ci.DestLen, 4);
  ci = Info(&no, false, 5);
  EXPECT_EQ(C::BooleanToWideString(ci), csSuccess);
  EXPECT_EQ(StoredWideText(), u"False");
  EXPECT_EQ(ci.SourceLen, 5);

  // An empty slot first, so the block read back is the one this conversion allocated.
  SetSlot(nullptr);
  ci = Info(&no, false, 10);
  EXPECT_EQ(C::BooleanToExtString(ci), csSuccess);
  EXPECT_EQ(std::string(static_cast<const char*>(SlotBlock())), "False");
  SetSlot(nullptr);
  ci = Info(&five, true, 2);
  EXPECT_EQ(C::BooleanToExtWideString(ci), csValueOverflow);
  // Three units: the two that fit and the terminator, which follows the cut text.
  char16_t unit[3];
  std::memcpy(unit, SlotBlock(), sizeof unit);
  EXPECT_EQ(std::u16string(unit, 3), std::u16string(u"Tr\0", 3));

  // Too short: an overflow; the cut text stays when errors are ignored.
  ResetDest();
  // Three characters allowed, four needed: a refused text writes nothing, not even its beginning.
  ci = Info(&five, false, 3);
  EXPECT_EQ(C::BooleanToString(ci), csValueOverflow);
  EXPECT_TRUE(Untouched());
  ci = Info(&five, true, 3);
  EXPECT_EQ(C::BooleanToString(ci), csValueOverflow);
  EXPECT_EQ(StoredText(), "Tru");
}

// A text that is too long gives csValueOverflow for a string but csStringTruncated for a memo.
TEST_F(ConvBooleanTest, MemosKeepTheStringTruncatedStatus) {
  const int16_t yes = -1;
  TBlob* blob = BlobInSlot(false);
  blob->SetAsString("old");
  TConvertInfo ci = Info(&yes, false, 2);
  EXPECT_EQ(C::BooleanToMemo(ci), csStringTruncated);
  EXPECT_EQ(blob->AsString(), "old");
  ci = Info(&yes, true, 2);
  EXPECT_EQ(C::BooleanToMemo(ci), csStringTruncated);
  EXPECT_EQ(blob->AsString(), "Tr");
  // A limit of 0 means no limit for a memo.
  ci = Info(&yes, false, 0);
  EXPECT_EQ(C::BooleanToMemo(ci), csSuccess);
  EXPECT_EQ(blob->AsString(), "True");
  ci = Info(&yes, false, 0);
  // Counted from 0 in the text, so the T is skipped and SourceLen reports the three characters
  // left.
  ci.SourceOffset = 1;
  EXPECT_EQ(C::BooleanToMemo(ci), csSuccess);
  EXPECT_EQ(blob->AsString(), "rue");
  EXPECT_EQ(ci.SourceLen, 3);

  const int16_t no = 0;
  // Starts as an 8-bit blob; the converter itself has to switch it to Unicode.
  TBlob* wide = BlobInSlot(false);
  ci = Info(&no, false, 0);
  EXPECT_EQ(C::BooleanToWideMemo(ci), csSuccess);
  EXPECT_TRUE(wide->IsUnicode());
  EXPECT_EQ(wide->AsWideString(), u"False");

  // The wide memo converter needs an existing blob: an empty slot raises an assertion and gives no
  // status.
  SetSlot(nullptr);
  ci = Info(&no);
  EXPECT_THROW(C::BooleanToWideMemo(ci), EAssertionFailed);
}

TEST_F(ConvBooleanTest, BytesAreTheTwoBytesOfOneOrZero) {
  const int16_t five = 5;
  const int16_t no = 0;
  // Low byte first, and the sentinel shows that exactly two bytes were written.
  TConvertInfo ci = Info(&five, false, 2);
  EXPECT_EQ(C::BooleanToBytes(ci), csSuccess);
  EXPECT_EQ(StoredBytes(3), (TBytes{0x01, 0x00, Sentinel}));
  EXPECT_EQ(ci.SourceLen, 2);

  ResetDest();
  ci = Info(&no, false, 1);
  EXPECT_EQ(C::BooleanToBytes(ci), csBinaryTruncated);
  EXPECT_TRUE(Untouched());
  // Cut to the first byte, and DestLen reports 1.
  ci = Info(&no, true, 1);
  EXPECT_EQ(C::BooleanToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(StoredBytes(2), (TBytes{0x00, Sentinel}));
  EXPECT_EQ(ci.DestLen, 1);

  ResetDest();
  // Variable bytes start with a two-byte length that the limit does not count: 01 00 for one byte
  // kept, then the byte.
  ci = Info(&five, true, 1);
  EXPECT_EQ(C::BooleanToVarBytes(ci), csBinaryTruncated);
  EXPECT_EQ(StoredBytes(4), (TBytes{0x01, 0x00, 0x01, Sentinel}));
  ci = Info(&five, false, 8);
  EXPECT_EQ(C::BooleanToVarBytes(ci), csSuccess);
  EXPECT_EQ(StoredBytes(4), (TBytes{0x02, 0x00, 0x01, 0x00}));
  // DestLen stays at the limit, since the real count, 2, is in the length word. Plain external
  // bytes carry no such word, so there DestLen becomes 2.
  EXPECT_EQ(ci.DestLen, 8);

  SetSlot(nullptr);
  ci = Info(&five, false, 8);
  EXPECT_EQ(C::BooleanToExtBytes(ci), csSuccess);
  EXPECT_EQ(ci.DestLen, 2);
  const auto* block = static_cast<const uint8_t*>(SlotBlock());
  EXPECT_EQ(TBytes(block, block + 2), (TBytes{0x01, 0x00}));

  SetSlot(nullptr);
  ci = Info(&five, false, 8);
  EXPECT_EQ(C::BooleanToExtVarBytes(ci), csSuccess);
  EXPECT_EQ(ci.DestLen, 8);
  block = static_cast<const uint8_t*>(SlotBlock());
  EXPECT_EQ(TBytes(block, block + 4), (TBytes{0x02, 0x00, 0x01, 0x00}));

  TBlob* blob = BlobInSlot(false);
  ci = Info(&five, false, 0);
  EXPECT_EQ(C::BooleanToBlob(ci), csSuccess);
  EXPECT_EQ(blob->AsBytes(), (TBytes{0x01, 0x00}));
  ci = Info(&no, true, 1);
  EXPECT_EQ(C::BooleanToBlob(ci), csBinaryTruncated);
  EXPECT_EQ(blob->AsBytes(), (TBytes{0x00}));
}

TEST_F(ConvBooleanTest, AVariantIsABooleanVariant) {
  for (const int16_t source : kSources) {
    TVariantObject* holder = VariantInSlot();
    // A number beforehand, so that a holder left alone would show up by its type.
    holder->Value = Variant(12);
    TConvertInfo ci = Info(&source);
    EXPECT_EQ(C::BooleanToVariant(ci), csSuccess);
    // 11 is the variant type code for Boolean.
    EXPECT_EQ(holder->Value.VType(), 11);
    EXPECT_EQ(holder->Value.AsBoolean(), source != 0);
  }
}

}  // namespace
}  // namespace kestro

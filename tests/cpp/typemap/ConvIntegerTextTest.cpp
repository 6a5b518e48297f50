// Integer converters into text, text blobs, bytes, binary blobs and variants, and the two
// plain copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvNumberTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "typemap/CRDataTypeMapConvInteger.h"

namespace kestro {
namespace {

using namespace convnumtest;
using C = TIntegerConverters;

// Checks that the integer converters write the right text, bytes, blob or variant, return the
// right status and leave the right lengths in the conversion record. A table of procedures holds
// one row per integer kind, so a single loop covers the source widths and signs. A typical check
// builds a source image, prepares the fixture's buffer, calls a converter and reads back the
// buffer or the object its slot points to. The record is built anew before a call because
// converters overwrite SourceLen and DestLen.
struct TextConverters {
  TConvertProcedure toString, toWideString, toExtString, toExtWideString, toMemo, toWideMemo;
  TConvertProcedure toBytes, toVarBytes, toExtBytes, toExtVarBytes, toBlob, toVariant;
};

// The order must match the fields of TextConverters. All twelve have the same type, so two swapped
// entries would still compile and run the wrong converter under a field's name.
#define TEXT_CONVERTERS(S)                                                                            \
  {                                                                                                   \
    &C::S##ToString, &C::S##ToWideString, &C::S##ToExtString, &C::S##ToExtWideString, &C::S##ToMemo,  \
        &C::S##ToWideMemo, &C::S##ToBytes, &C::S##ToVarBytes, &C::S##ToExtBytes, &C::S##ToExtVarBytes, \
        &C::S##ToBlob, &C::S##ToVariant                                                               \
  }

// The rows follow IntKind and kIntKindInfo, since the tests use one index for the converter row,
// the source image and the expected width, sign and variant type.
const TextConverters kText[kIntKinds] = {
    TEXT_CONVERTERS(Int8),  TEXT_CONVERTERS(UInt8),  TEXT_CONVERTERS(Int16), TEXT_CONVERTERS(UInt16),
    TEXT_CONVERTERS(Int32), TEXT_CONVERTERS(UInt32), TEXT_CONVERTERS(Int64), TEXT_CONVERTERS(UInt64),
};

#undef TEXT_CONVERTERS

// Widens char by char, which is right only for ASCII; the texts passed here are digits with an
// optional minus sign.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Both readers follow the slot pointer and stop only at a terminator, so the slot must point to a
// terminated block: null or the sentinel pattern would be dereferenced. The wide reader copies
// each unit with memcpy and so needs no alignment.
class ConvIntegerTextTest : public ConvNumberFixture {
 protected:
  std::string ExtText() const { return static_cast<const char*>(SlotBlock()); }
  std::u16string ExtWideText() const {
    std::u16string text;
    const auto* p = static_cast<const uint8_t*>(SlotBlock());
    for (;; p += 2) {
      char16_t c;
      std::memcpy(&c, p, 2);
      if (c == 0) return text;
      text.push_back(c);
    }
  }
};

// ---- text --------------------------------------------------------------------------------------

TEST_F(ConvIntegerTextTest, EverySourceWritesItsDecimalTextIntoTheFourStringTypes) {
  for (int s = 0; s < kIntKinds; ++s) {
    for (Int128 v : BoundaryValues(s)) {
      const std::string text = IntText(v);
      SCOPED_TRACE(std::string(kIntKindInfo[s].name) + " " + text);
      const IntImage source = ImageOf(s, v);
      const auto length = static_cast<int32_t>(text.size());

      ResetDest();
      TConvertInfo ci = Info(source.bytes, false, 40);
      // A senseless length going in shows that the converter ignores it and reports the length of
      // the text it made.
      ci.SourceLen = -7;
      EXPECT_EQ(kText[s].toString(ci), csSuccess);
      EXPECT_EQ(StoredText(), text);
      EXPECT_EQ(ci.SourceLen, length);
      EXPECT_EQ(ci.DestLen, length);

      ResetDest();
      ci = Info(source.bytes, false, 40);
      EXPECT_EQ(kText[s].toWideString(ci), csSuccess);
      EXPECT_EQ(StoredWideText(), Wide(text));
      EXPECT_EQ(ci.DestLen, length);

      // An Ext destination is a pointer slot, so it is set to null rather than filled with the
      // sentinel, which would look like an old block at a wild address.
      SetSlot(nullptr);
      ci = Info(source.bytes, false, 40);
      EXPECT_EQ(kText[s].toExtString(ci), csSuccess);
      EXPECT_EQ(ExtText(), text);
      EXPECT_EQ(ci.DestLen, length);

      SetSlot(nullptr);
      ci = Info(source.bytes, false, 40);
      EXPECT_EQ(kText[s].toExtWideString(ci), csSuccess);
      EXPECT_EQ(ExtWideText(), Wide(text));
      EXPECT_EQ(ci.DestLen, length);
    }
  }
  // The text has exactly 20 characters, so it fits a DestLen of 20: the terminator takes no part
  // in the limit.
  const uint64_t max = UINT64_MAX;
  TConvertInfo ci = Info(&max, false, 20);
  EXPECT_EQ(C::UInt64ToString(ci), csSuccess);
  EXPECT_EQ(StoredText(), "18446744073709551615");
}

TEST_F(ConvIntegerTextTest, TextThatDoesNotFitIsAnOverflow) {
  const int16_t minusFive = -5;
  TConvertInfo ci = Info(&minusFive, false, 2);
  EXPECT_EQ(C::Int16ToString(ci), csSuccess);
  EXPECT_EQ(StoredText(), "-5");
  EXPECT_EQ(ci.DestLen, 2);

  // Wipes the "-5" of the successful call, so that Untouched can prove the failing call stored
  // nothing.
  ResetDest();
  ci = Info(&minusFive, false, 1);
  EXPECT_EQ(C::Int16ToString(ci), csValueOverflow);
  EXPECT_TRUE(Untouched());
  // With errors ignored the status stays an overflow, but the part that fits is stored: one
  // character of "-5" is the minus sign.
  ci = Info(&minusFive, true, 1);
  EXPECT_EQ(C::Int16ToString(ci), csValueOverflow);
  EXPECT_EQ(StoredText(), "-");

  // The room is DestLen less DestOffset; the prefix stays.
  const int32_t v123 = 123;
  std::memcpy(Dest(), "ab", 2);
  // Room is 4 - 2 = 2 characters and "123" needs 3. The failing call stores nothing, so the "ab"
  // prefix still serves the next one.
  ci = Info(&v123, false, 4);
  ci.DestOffset = 2;
  EXPECT_EQ(C::Int32ToString(ci), csValueOverflow);
  EXPECT_EQ(Dest()[2], Sentinel);
  ci = Info(&v123, true, 4);
  ci.DestOffset = 2;
  EXPECT_EQ(C::Int32ToString(ci), csValueOverflow);
  EXPECT_EQ(StoredText(), "ab12");
  // The returned length counts the prefix too: 2 kept characters plus the 2 stored.
  EXPECT_EQ(ci.DestLen, 4);

  ResetDest();
  ci = Info(&v123, true, 2);
  EXPECT_EQ(C::Int32ToWideString(ci), csValueOverflow);
  EXPECT_EQ(StoredWideText(), u"12");

  // An Ext block keeps the old block's prefix in the new one.
  SetSlot(Heap().AllocStr("xyz"));
  // Offset 2 keeps "xy" of "xyz" and drops the "z"; the new text follows, giving a length of 2 + 2
  // = 4.
  ci = Info(&minusFive, false, 10);
  ci.DestOffset = 2;
  EXPECT_EQ(C::Int16ToExtString(ci), csSuccess);
  EXPECT_EQ(ExtText(), "xy-5");
  EXPECT_EQ(ci.DestLen, 4);

  SetSlot(nullptr);
  ci = Info(&v123, true, 1);
  EXPECT_EQ(C::Int32ToExtWideString(ci), csValueOverflow);
  EXPECT_EQ(ExtWideText(), u"1");
  // The address is compared, not just the text, to show that a refused conversion leaves the old
  // block in the slot instead of allocating a copy.
  void* const before = SlotBlock();
  ci = Info(&v123, false, 1);
  EXPECT_EQ(C::Int32ToExtWideString(ci), csValueOverflow);
  EXPECT_EQ(SlotBlock(), before);
}

TEST_F(ConvIntegerTextTest, TextBlobsKeepTheWritersTruncationStatus) {
  const int32_t v123 = 123;
  TBlob* blob = BlobInSlot(false);
  blob->SetAsString("old");
  // The limit of 2 is too small for "123". Blobs report csStringTruncated here, where the string
  // destinations report csValueOverflow.
  TConvertInfo ci = Info(&v123, false, 2);
  EXPECT_EQ(C::Int32ToMemo(ci), csStringTruncated);
  EXPECT_EQ(blob->AsString(), "old");
  ci = Info(&v123, true, 2);
  EXPECT_EQ(C::Int32ToMemo(ci), csStringTruncated);
  EXPECT_EQ(blob->AsString(), "12");
  EXPECT_TRUE(blob->Cached());
  // A DestLen of 0 means no limit for a blob, and the converter replaces it with the length
  // written.
  ci = Info(&v123, false, 0);
  EXPECT_EQ(C::Int32ToMemo(ci), csSuccess);
  EXPECT_EQ(blob->AsString(), "123");
  EXPECT_EQ(ci.DestLen, 3);
  // SourceOffset skips characters at the start of the text.
  ci = Info(&v123, false, 0);
  ci.SourceOffset = 1;
  EXPECT_EQ(C::Int32ToMemo(ci), csSuccess);
  EXPECT_EQ(blob->AsString(), "23");
  EXPECT_EQ(ci.SourceLen, 2);

  const int64_t minusTen = -10;
  TBlob* wide = BlobInSlot(false);  // empty: takes the UTF-16 kind
  // A negative DestLen sets no limit either.
  ci = Info(&minusTen, false, -1);
  EXPECT_EQ(C::Int64ToWideMemo(ci), csSuccess);
  EXPECT_TRUE(wide->IsUnicode());
  EXPECT_EQ(wide->AsWideString(), u"-10");

  for (int s = 0; s < kIntKinds; ++s) {
    const IntImage source = ImageOf(s, kIntKindInfo[s].max);
    TBlob* memo = BlobInSlot(false);
    ci = Info(source.bytes);
    EXPECT_EQ(kText[s].toMemo(ci), csSuccess);
    EXPECT_EQ(memo->AsString(), IntText(kIntKindInfo[s].max));
    TBlob* wideMemo = BlobInSlot(true);
    ci = Info(source.bytes);
    EXPECT_EQ(kText[s].toWideMemo(ci), csSuccess);
    EXPECT_EQ(wideMemo->AsWideString(), Wide(IntText(kIntKindInfo[s].max)));
  }
}

TEST_F(ConvIntegerTextTest, AMissingBlobOrOneOfTheOtherKindFailsTheAssertion) {
  const int32_t v = 7;
  SetSlot(nullptr);
  TConvertInfo ci = Info(&v);
  EXPECT_THROW(C::Int32ToMemo(ci), EAssertionFailed);
  ci = Info(&v);
  EXPECT_THROW(C::Int32ToBlob(ci), EAssertionFailed);

  // Once a blob has content its kind is fixed, so a writer of the other kind is refused; the empty
  // blob in the test above could still change.
  BlobInSlot(true)->SetAsWideString(u"x");
  ci = Info(&v);
  EXPECT_THROW(C::Int32ToMemo(ci), EAssertionFailed);
  BlobInSlot(false)->SetAsString("x");
  ci = Info(&v);
  EXPECT_THROW(C::Int32ToWideMemo(ci), EAssertionFailed);
}

// ---- bytes ---------------------------------------------------------------------------------------

TEST_F(ConvIntegerTextTest, EverySourceWritesItsOwnBytes) {
  for (int s = 0; s < kIntKinds; ++s) {
    const int width = kIntKindInfo[s].width;
    SCOPED_TRACE(kIntKindInfo[s].name);
    // A value whose bytes all differ: 0x..0302 01 within the width, with the sign of the kind.
    Int128 v = 0;
    // Int32 gives 0x04030201, stored as 01 02 03 04, so a reversed or shifted copy would show. The
    // top byte is at most 08, which leaves the sign bit clear in the signed kinds as well.
    for (int i = 0; i < width; ++i) v |= Int128(i + 1) << (8 * i);
    const IntImage source = ImageOf(s, v);
    const TBytes image(source.bytes, source.bytes + width);
    // Truncation drops the last byte in memory, the most significant one. For the one-byte kinds
    // this is an empty array.
    const TBytes cut(source.bytes, source.bytes + width - 1);

    // Spare room is not padded: the byte after the value keeps the sentinel, and DestLen returns
    // as it was given.
    for (int32_t destLen : {width, width + 5}) {
      ResetDest();
      TConvertInfo ci = Info(source.bytes, false, destLen);
      EXPECT_EQ(kText[s].toBytes(ci), csSuccess);
      EXPECT_EQ(StoredBytes(width), image);
      EXPECT_EQ(Dest()[width], Sentinel);
      EXPECT_EQ(ci.SourceLen, width);
      EXPECT_EQ(ci.DestLen, destLen);
    }
    ResetDest();
    // For the one-byte kinds this passes a DestLen of 0, which for plain bytes is no room at all,
    // unlike the blob case below.
    TConvertInfo ci = Info(source.bytes, false, width - 1);
    EXPECT_EQ(kText[s].toBytes(ci), csBinaryTruncated);
    EXPECT_TRUE(Untouched());
    ci = Info(source.bytes, true, width - 1);
    EXPECT_EQ(kText[s].toBytes(ci), csBinaryTruncated);
    EXPECT_EQ(StoredBytes(width - 1), cut);
    EXPECT_EQ(Dest()[width - 1], Sentinel);
    EXPECT_EQ(ci.DestLen, width - 1);

    // dtVarBytes: the length word, then the bytes.
    ResetDest();
    ci = Info(source.bytes, false, 30);
    EXPECT_EQ(kText[s].toVarBytes(ci), csSuccess);
    EXPECT_EQ(Stored<uint16_t>(), width);
    EXPECT_EQ(StoredBytes(width, 2), image);
    EXPECT_EQ(ci.DestLen, 30);
    ResetDest();
    // DestLen limits the data without the two-byte length word, and the word holds the count of
    // bytes kept.
    ci = Info(source.bytes, true, width - 1);
    EXPECT_EQ(kText[s].toVarBytes(ci), csBinaryTruncated);
    EXPECT_EQ(Stored<uint16_t>(), width - 1);
    EXPECT_EQ(StoredBytes(width - 1, 2), cut);

    // dtExtBytes reports the bytes written; dtExtVarBytes leaves DestLen.
    SetSlot(nullptr);
    ci = Info(source.bytes, false, 30);
    EXPECT_EQ(kText[s].toExtBytes(ci), csSuccess);
    EXPECT_EQ(TBytes(static_cast<uint8_t*>(SlotBlock()), static_cast<uint8_t*>(SlotBlock()) + width), image);
    EXPECT_EQ(ci.DestLen, width);
    SetSlot(nullptr);
    // A refused conversion allocates nothing, so the slot stays null.
    ci = Info(source.bytes, false, width - 1);
    EXPECT_EQ(kText[s].toExtBytes(ci), csBinaryTruncated);
    EXPECT_EQ(SlotBlock(), nullptr);

    SetSlot(nullptr);
    ci = Info(source.bytes, false, 30);
    EXPECT_EQ(kText[s].toExtVarBytes(ci), csSuccess);
    const auto* block = static_cast<const uint8_t*>(SlotBlock());
    uint16_t word;
    std::memcpy(&word, block, 2);
    EXPECT_EQ(word, width);
    EXPECT_EQ(TBytes(block + 2, block + 2 + width), image);
    EXPECT_EQ(ci.DestLen, 30);

    TBlob* blob = BlobInSlot(false);
    ci = Info(source.bytes, false, 0);
    EXPECT_EQ(kText[s].toBlob(ci), csSuccess);
    EXPECT_EQ(blob->AsBytes(), image);
    if (width > 1) {  // a DestLen of 0 would be no limit
      ci = Info(source.bytes, true, width - 1);
      EXPECT_EQ(kText[s].toBlob(ci), csBinaryTruncated);
      EXPECT_EQ(blob->AsBytes(), cut);
    }
  }
}

TEST_F(ConvIntegerTextTest, Int32ToBytesKeepsTheLowOrderBytesAndDestLen) {
  // 258 is 0x00000102, stored as 02 01 00 00. The two bytes kept hold the whole value, yet the
  // status is still a truncation, since it depends on the width and not on the value.
  const int32_t v = 258;
  TConvertInfo ci = Info(&v, false, 2);
  EXPECT_EQ(C::Int32ToBytes(ci), csBinaryTruncated);
  EXPECT_TRUE(Untouched());
  ci = Info(&v, true, 2);
  EXPECT_EQ(C::Int32ToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(StoredBytes(3), (TBytes{0x02, 0x01, Sentinel}));
  EXPECT_EQ(ci.DestLen, 2);
  EXPECT_EQ(ci.SourceLen, 4);
}

// ---- variants and copies ---------------------------------------------------------------------------

TEST_F(ConvIntegerTextTest, AVariantGetsTheIntegerKindOfTheSource) {
  for (int s = 0; s < kIntKinds; ++s) {
    for (Int128 v : {kIntKindInfo[s].min, kIntKindInfo[s].max}) {
      SCOPED_TRACE(std::string(kIntKindInfo[s].name) + " " + IntText(v));
      TVariantObject* holder = VariantInSlot();
      // A string value beforehand shows that the converter replaces the variant's type as well as
      // its content.
      holder->Value = Variant(AnsiString("old"));
      const IntImage source = ImageOf(s, v);
      TConvertInfo ci = Info(source.bytes);
      EXPECT_EQ(kText[s].toVariant(ci), csSuccess);
      EXPECT_EQ(holder->Value.VType(), kIntKindInfo[s].varType);
      // The maximum of UInt64 does not fit an int64_t, so the unsigned kinds are read through the
      // unsigned accessor.
      if (kIntKindInfo[s].isSigned) {
        EXPECT_TRUE(Int128(holder->Value.AsInt64()) == v);
      } else {
        EXPECT_TRUE(Int128(holder->Value.AsUInt64()) == v);
      }
    }
  }
  // 40000 lies above the Int16 maximum of 32767, so a signed 16-bit kind could not hold it. The
  // type code is written out here instead of being taken from the table.
  const uint16_t word = 40000;
  TVariantObject* holder = VariantInSlot();
  TConvertInfo ci = Info(&word);
  EXPECT_EQ(C::UInt16ToVariant(ci), csSuccess);
  EXPECT_EQ(holder->Value.VType(), 18);
}

TEST_F(ConvIntegerTextTest, CopiesMoveTheValueAsItIs) {
  const double value = -1234.5678;
  TConvertInfo ci = Info(&value);
  EXPECT_EQ(C::CopyFloat(ci), csSuccess);
  EXPECT_EQ(Stored<double>(), value);
  EXPECT_EQ(Dest()[8], Sentinel);

  // Created directly, not through BlobInSlot, because the pointer must start in the source slot
  // and reach the destination only through the copy.
  auto* blob = new TBlob(false);
  blob->SetAsString("text");
  uint8_t slot[8];
  std::memcpy(slot, &blob, sizeof blob);
  ci = Info(slot);
  EXPECT_EQ(C::CopyBlob(ci), csSuccess);
  EXPECT_EQ(SlotBlock(), blob);
  // The pointer moves without a new reference, so both slots share the one from the creation, and
  // the single Release below ends it.
  EXPECT_EQ(blob->RefCount(), 1);
  EXPECT_FALSE(blob->IsUnicode());  // a memo copied to a wide memo keeps its own kind
  EXPECT_EQ(blob->AsString(), "text");
  blob->Release();
}

}  // namespace
}  // namespace kestro

// Variant and GUID converters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvTestSupport.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/DateTime.h"
#include "typemap/CRDataTypeMapConvVariant.h"

namespace kestro {
namespace {

using C = TVariantConverters;

// A variant holder in a slot, released at the end.
class ConvVariantTest : public ::testing::Test {
 protected:
  // The fixture gives up its reference with Release and never deletes the holder itself.
  ~ConvVariantTest() override { holder->Release(); }
  // Source is the address of the slot, and the slot holds the pointer to the holder, so the
  // converter follows two steps to reach the variant. The holder and the slot are shared by the
  // infos of one test: a second call replaces the value that an earlier info would read.
  TConvertInfo Info(const Variant& v, void* dest, int32_t destLen = 0, bool ignore = false) {
    holder->Value = v;
    std::memcpy(slot, &holder, sizeof holder);
    TConvertInfo ci;
    ci.Source = slot;
    ci.Dest = dest;
    ci.DestLen = destLen;
    ci.IgnoreConvertErrors = ignore;
    return ci;
  }
  TVariantObject* holder = new TVariantObject;
  alignas(8) uint8_t slot[sizeof(void*)] = {};
};

// The status is the same with and without ignore; only the destination differs. 300 is above the
// int8_t range, so d keeps 5 at first and is then clamped to 127. "abc" has no number to clamp and
// gives 0 when errors are ignored.
TEST_F(ConvVariantTest, IntegersCheckTheRangeAndReadFailures) {
  int8_t d = 5;
  TConvertInfo ci = Info(Variant(AnsiString("300")), &d);
  EXPECT_EQ(C::VariantToInt8(ci), csValueOutOfRange);
  EXPECT_EQ(d, 5);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::VariantToInt8(ci), csValueOutOfRange);
  EXPECT_EQ(d, 127);
  ci = Info(Variant(AnsiString("abc")), &d);
  EXPECT_EQ(C::VariantToInt8(ci), csInvalidIntegerValue);
  // 127 is left over from the ignored range error above, which shows that the failed reading wrote
  // nothing.
  EXPECT_EQ(d, 127);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::VariantToInt8(ci), csInvalidIntegerValue);
  EXPECT_EQ(d, 0);
  double f = 1;
  ci = Info(Variant(AnsiString("abc")), &f, 0, true);
  EXPECT_EQ(C::VariantToFloat(ci), csInvalidNumericValue);
  EXPECT_EQ(f, 0);
}

// The stored integer counts ten-thousandths, so 2.5 would be 25000. The fraction does not fit the
// scale asked for: d stays 7, or with ignore the .5 is dropped and 2 * 10000 = 20000 is stored.
TEST_F(ConvVariantTest, BCDChecksTheScale) {
  int64_t d = 7;
  TConvertInfo ci = Info(Variant(2.5), &d, 10);
  EXPECT_EQ(C::VariantToBCD(ci), csInvalidValueScale);
  EXPECT_EQ(d, 7);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::VariantToBCD(ci), csInvalidValueScale);
  EXPECT_EQ(d, 20000);
}

// 1.5 is day 1 plus half a day. The destination holds whole days only, so the conversion reports
// truncation, and with ignore it stores day 1 shifted by DateDelta.
TEST_F(ConvVariantTest, DateWithATimeIsTruncated) {
  int32_t d = -3;
  TConvertInfo ci = Info(Variant::FromDate(1.5), &d);
  EXPECT_EQ(C::VariantToDate(ci), csDataTruncated);
  EXPECT_EQ(d, -3);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::VariantToDate(ci), csDataTruncated);
  EXPECT_EQ(d, DateDelta + 1);
}

TEST_F(ConvVariantTest, BytesAreTheValueLowByteFirst) {
  uint8_t out[4] = {9, 9, 9, 9};
  TConvertInfo ci = Info(Variant(int32_t{0x04030201}), out, 4);
  EXPECT_EQ(C::VariantToBytes(ci), csSuccess);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(ci.DestLen, 4);
  uint8_t two[2] = {0, 0};
  ci = Info(Variant(int32_t{0x04030201}), two, 2);
  EXPECT_EQ(C::VariantToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(two[0], 0);
  ci.IgnoreConvertErrors = true;
  // DestLen is both the capacity going in and the byte count coming out, so it is set again before
  // the same info is reused.
  ci.DestLen = 2;
  EXPECT_EQ(C::VariantToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
}

TEST_F(ConvVariantTest, GetVariantBytesTable) {
  struct Row {
    Variant value;
    int32_t count;
    TConvertStatus status;
  };
  // Pairs of low and high bound: 0 to 4 in the first dimension and 0 to 1 in the second.
  const int32_t bounds[4] = {0, 4, 0, 1};
  // Strings count their terminator: "abc" is 3 + 1 = 4 bytes, an empty AnsiString 1, and u"ab" (2
  // + 1) * 2 = 6. The count of 5 for the array equals the length of its first dimension, not its
  // size in bytes.
  const Row rows[] = {
      {Variant(), 0, csSuccess},
      {Variant::Null(), 0, csSuccess},
      {Variant(int16_t{1}), 2, csSuccess},
      {Variant(int32_t{1}), 4, csSuccess},
      {Variant(1.0), 8, csSuccess},
      {Variant(true), 1, csSuccess},
      {Variant(AnsiString("abc")), 4, csSuccess},
      {Variant(AnsiString()), 1, csSuccess},
      {Variant(WideString(u"ab")), 6, csSuccess},
      {VarArrayCreate(bounds, varInteger), 5, csSuccess},
      {Variant::ByRef(0x400D, nullptr), 0, csInvalidDataMapping},
  };
  for (const Row& row : rows) {
    const void* address = nullptr;
    // Starting from -1 makes an expected count of 0 meaningful: the call must have written it, in
    // the failing row too.
    int32_t count = -1;
    EXPECT_EQ(C::GetVariantBytes(row.value, address, count), row.status) << VarTypeAsText(row.value.VType());
    EXPECT_EQ(count, row.count) << VarTypeAsText(row.value.VType());
  }
}

TEST_F(ConvVariantTest, ObjectIntoBlobLeavesTheBlobAlone) {
  TBlob* blob = new TBlob(false);
  blob->SetAsString("keep");
  alignas(8) uint8_t blobSlot[sizeof(void*)];
  // Like a variant source, a blob destination is passed as the address of a slot that holds the
  // object's pointer.
  std::memcpy(blobSlot, &blob, sizeof blob);
  TConvertInfo ci = Info(Variant::ByRef(0x400D, holder), blobSlot);
  EXPECT_EQ(C::VariantToBlob(ci), csInvalidDataMapping);
  EXPECT_EQ(blob->AsString(), "keep");
  blob->Release();
}

TEST_F(ConvVariantTest, FailedTextIsInvalidDataMapping) {
  char out[8] = "old";
  // The capacity of 7 leaves the eighth byte of the buffer for the terminator.
  TConvertInfo ci = Info(Variant::Null(), out, 7);
  EXPECT_EQ(C::VariantToString(ci), csInvalidDataMapping);
  EXPECT_STREQ(out, "old");
  ci = Info(Variant(int32_t{42}), out, 7);
  EXPECT_EQ(C::VariantToString(ci), csSuccess);
  EXPECT_STREQ(out, "42");
}

// Python: uuid.UUID("{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}").bytes.hex()
constexpr const char* kGuid = "{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}";
// The bytes follow the digits of the text: the first group 0A1B2C3D gives 0a 1b 2c 3d, not the
// reversed order that a GUID record has in little-endian memory.
constexpr uint8_t kGuidBytes[16] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x6a, 0x7b,
                                    0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3};

TConvertInfo GuidInfo(const char* text, void* dest, int32_t destLen, bool ignore = false) {
  TConvertInfo ci;
  ci.Source = text;
  // The caller gives no character count; GuidToBytes replaces the -1 with the number of bytes, 16.
  ci.SourceLen = -1;
  ci.Dest = dest;
  ci.DestLen = destLen;
  ci.IgnoreConvertErrors = ignore;
  return ci;
}

TEST(ConvGuidTest, BytesInTextOrder) {
  uint8_t out[16] = {};
  TConvertInfo ci = GuidInfo(kGuid, out, 16);
  EXPECT_EQ(C::GuidToBytes(ci), csSuccess);
  EXPECT_EQ(std::memcmp(out, kGuidBytes, 16), 0);
  EXPECT_EQ(ci.SourceLen, 16);

  // Two bytes of length, low byte first, and then the 16 bytes of the GUID.
  uint8_t var[18] = {};
  ci = GuidInfo(kGuid, var, 16);
  EXPECT_EQ(C::GuidToVarBytes(ci), csSuccess);
  EXPECT_EQ(var[0] | var[1] << 8, 16);
  EXPECT_EQ(std::memcmp(var + 2, kGuidBytes, 16), 0);
}

TEST(ConvGuidTest, ShortCapacityAndInvalidTextFail) {
  uint8_t out[16];
  std::memset(out, 0x55, sizeof out);
  TConvertInfo ci = GuidInfo(kGuid, out, 8);
  EXPECT_EQ(C::GuidToBytes(ci), csBinaryTruncated);
  EXPECT_EQ(out[0], 0x55);
  ci = GuidInfo(kGuid, out, 8, true);
  EXPECT_EQ(C::GuidToBytes(ci), csBinaryTruncated);
  // With too little room, ignore clears the 8 bytes of capacity instead of storing the first half
  // of the GUID, which would begin with 0x0a. Byte 8 must keep its 0x55, as it lies past the
  // capacity.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(out[8], 0x55);

  std::memset(out, 0x55, sizeof out);
  ci = GuidInfo("{0A1B2C3D-XE5F-6A7B-8C9D-AEBFC0D1E2F3}", out, 16);
  EXPECT_EQ(C::GuidToBytes(ci), csInvalidGUIDValue);
  EXPECT_EQ(out[0], 0x55);
  uint8_t var[18] = {7, 7};
  ci = GuidInfo("nonsense", var, 16);
  EXPECT_EQ(C::GuidToVarBytes(ci), csInvalidGUIDValue);
  EXPECT_EQ(var[0], 7);
  // The X is the ninth digit, in the fifth byte. With ignore, the four bytes before it are kept,
  // up to 0x3d, and byte 4 becomes 0.
  ci = GuidInfo("{0A1B2C3D-XE5F-6A7B-8C9D-AEBFC0D1E2F3}", out, 16, true);
  EXPECT_EQ(C::GuidToBytes(ci), csInvalidGUIDValue);
  EXPECT_EQ(out[3], 0x3d);
  EXPECT_EQ(out[4], 0);
}

TEST(ConvGuidTest, TextCopiedUnchanged) {
  // 32 digits, 4 hyphens and 2 braces make 38 characters, plus one for the terminator. The wide
  // case passes 38 as well, so the capacity is in characters, not bytes.
  char out[39] = {};
  TConvertInfo ci = GuidInfo(kGuid, out, 38);
  EXPECT_EQ(C::GuidToString(ci), csSuccess);
  EXPECT_STREQ(out, kGuid);
  WideChar wide[39] = {};
  ci = GuidInfo(kGuid, wide, 38);
  EXPECT_EQ(C::GuidToWideString(ci), csSuccess);
  EXPECT_EQ(WideString(wide), WideString(u"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}"));
}

}  // namespace
}  // namespace kestro

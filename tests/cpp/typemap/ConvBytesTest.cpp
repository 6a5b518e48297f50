// Byte-type converters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ConvTestSupport.h"
#include "core/CRTimeStamp.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataStringHeap.h"
#include "typemap/CRDataTypeMapConvBytes.h"

namespace kestro {
namespace {

using C = TBytesConverters;

// SourceLen is the byte count for plain bytes; the variable forms below get 0, because their count
// stands in the first two bytes of the data.
TConvertInfo Info(const void* source, int32_t sourceLen, void* dest, int32_t destLen = 0, bool ignore = false) {
  TConvertInfo ci;
  ci.Source = source;
  ci.SourceLen = sourceLen;
  ci.Dest = dest;
  ci.DestLen = destLen;
  ci.IgnoreConvertErrors = ignore;
  return ci;
}

TEST(ConvBytesTest, FixedWidthNeedsTheExactCount) {
  const uint8_t one[4] = {1, 0, 0, 0};
  int32_t d = -1;
  TConvertInfo ci = Info(one, 4, &d);
  EXPECT_EQ(C::BytesToInt32(ci), csSuccess);
  EXPECT_EQ(d, 1);
  d = -1;
  // Three bytes, 01 00 00. Ignoring the error fills the rest with zeros, so -1 becomes 1.
  ci = Info(one, 3, &d);
  EXPECT_EQ(C::BytesToInt32(ci), csInvalidBinaryValue);
  EXPECT_EQ(d, -1);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(C::BytesToInt32(ci), csInvalidBinaryValue);
  EXPECT_EQ(d, 1);
  // No bytes at all is an error here, whereas an empty blob converts to 0.
  ci = Info(one, 0, &d);
  EXPECT_EQ(C::BytesToInt32(ci), csInvalidBinaryValue);

  // Length word 8, low byte first, then the eight bytes of the double.
  uint8_t var[10] = {8, 0};
  const double value = 2.75;
  std::memcpy(var + 2, &value, 8);
  double f = 0;
  ci = Info(var, 0, &f);
  EXPECT_EQ(C::VarBytesToFloat(ci), csSuccess);
  EXPECT_EQ(f, 2.75);
}

TEST(ConvBytesTest, TextsDropTrailingZerosOnlyForFixedForms) {
  const uint8_t ab[4] = {0x41, 0x42, 0, 0};
  char text[8] = {};
  TConvertInfo ci = Info(ab, 4, text, 7);
  EXPECT_EQ(C::BytesToString(ci), csSuccess);
  EXPECT_STREQ(text, "AB");
  EXPECT_EQ(ci.DestLen, 2);
  // The count of variable bytes is taken as meant, so the two zeros stay and DestLen is 4, against
  // 2 above.
  const uint8_t varAb[6] = {4, 0, 0x41, 0x42, 0, 0};
  ci = Info(varAb, 0, text, 7);
  EXPECT_EQ(C::VarBytesToString(ci), csSuccess);
  EXPECT_EQ(ci.DestLen, 4);

  // Wide texts are built from pairs, low byte first: 41 00 42 00 00 00 loses its last zero unit.
  // In the second row 42 stands alone and is completed with a zero byte; zeros alone give an empty
  // text.
  struct Row {
    std::string bytes;
    std::u16string text;
  } rows[] = {{std::string("A\0B\0\0\0", 6), u"AB"}, {std::string("A\0B", 3), u"AB"}, {std::string(4, '\0'), u""}};
  for (const Row& row : rows) {
    WideChar wide[8] = {};
    ci = Info(row.bytes.data(), static_cast<int32_t>(row.bytes.size()), wide, 7);
    EXPECT_EQ(C::BytesToWideString(ci), csSuccess);
    EXPECT_EQ(WideString(wide), row.text);
  }
}

TEST(ConvBytesTest, VarBytesTimeStampWithMonth13LeavesTheDestination) {
  uint8_t var[18] = {16, 0};
  // Length 16 is right, so month 13 alone makes the conversion fail.
  const TSQLTimeStamp bad{2020, 13, 1, 0, 0, 0, 0};
  std::memcpy(var + 2, &bad, 16);
  TSQLTimeStamp out{7, 7, 7, 7, 7, 7, 7};
  TConvertInfo ci = Info(var, 0, &out);
  EXPECT_EQ(C::VarBytesToSQLTimeStamp(ci), csInvalidSQLTimeStampValue);
  EXPECT_EQ(out.Year, 7);
}

TEST(ConvBytesTest, ByteCopiesAndGuids) {
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t out[16] = {};
  TConvertInfo ci = Info(ten, 10, out, 8);
  EXPECT_EQ(C::BytesToBytes(ci), csBinaryTruncated);
  // out[0] would show nothing, as the first source byte is 0 too.
  EXPECT_EQ(out[1], 0);
  ci = Info(ten, 3, out, 16);
  ci.DestOffset = 5;
  EXPECT_EQ(C::BytesToVarBytes(ci), csSuccess);
  // Length word: 5 bytes of offset plus 3 copied.
  EXPECT_EQ(out[0], 8);

  // The bytes appear in the text in the order they are stored, with no swapping in the first three
  // groups.
  const uint8_t guid[16] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x6a, 0x7b,
                            0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3};
  char text[39] = {};
  ci = Info(guid, 16, text, 38);
  EXPECT_EQ(C::BytesToGuid(ci), csSuccess);
  EXPECT_STREQ(text, "{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}");
  EXPECT_EQ(ci.DestLen, 38);
  // One byte short: with errors ignored the null GUID is stored.
  ci = Info(guid, 15, text, 38, true);
  EXPECT_EQ(C::BytesToGuid(ci), csInvalidGUIDValue);
  EXPECT_STREQ(text, "{00000000-0000-0000-0000-000000000000}");
}

TEST(ConvBytesTest, IntoBlobReplacesOrKeepsThePrefix) {
  TBlob* blob = new TBlob(false);
  alignas(8) uint8_t slot[sizeof(void*)];
  std::memcpy(slot, &blob, sizeof blob);
  blob->SetAsString("0123456789");
  TConvertInfo ci = Info("abc", 3, slot, 0);
  EXPECT_EQ(C::BytesToBlob(ci), csSuccess);
  EXPECT_EQ(blob->AsString(), "abc");
  blob->SetAsString("0123456789");
  ci = Info("abc", 3, slot, 0);
  // The offset counts from 0: five characters are kept and abc follows. What comes after these
  // eight is not checked. With no offset the old content went altogether.
  ci.DestOffset = 5;
  EXPECT_EQ(C::BytesToBlob(ci), csSuccess);
  EXPECT_EQ(blob->AsString().substr(0, 8), "01234abc");
  blob->Release();
}

TEST(ConvBytesTest, BadCountsReadNothingOutside) {
  // Length word 0x8000 (negative), an offset beyond the count, and an Ext slot without a block.
  const uint8_t var[2] = {0x00, 0x80};
  char text[8] = "old";
  // A negative count reads as no bytes: a success that overwrites "old" with an empty text.
  TConvertInfo ci = Info(var, 0, text, 7);
  EXPECT_EQ(C::VarBytesToString(ci), csSuccess);
  EXPECT_STREQ(text, "");
  const uint8_t two[2] = {1, 2};
  uint8_t out[4] = {};
  ci = Info(two, 2, out, 4);
  ci.SourceOffset = 50;
  EXPECT_EQ(C::BytesToBytes(ci), csSuccess);
  alignas(8) uint8_t empty[sizeof(void*)] = {};
  int32_t d = 5;
  // The length 4 would suit an int32, so the null pointer in the slot is what is refused, and d
  // keeps 5.
  ci = Info(empty, 4, &d);
  EXPECT_EQ(C::ExtBytesToInt32(ci), csInvalidBinaryValue);
  EXPECT_EQ(d, 5);
  ci = Info(empty, 0, &d);
  EXPECT_EQ(C::ExtVarBytesToInt32(ci), csInvalidBinaryValue);
}

}  // namespace
}  // namespace kestro

/*
 * Checks GUID parsing, printing and creation. Known text and byte pairs tie the parser to the
 * in-memory record layout, and printing must give the same text back in upper case with braces.
 * Malformed texts go through the Try functions, which report failure by their result, and through
 * StringToGUID, which raises EConvertError.
 */
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/Exceptions.h"

namespace kestro {
namespace {

// Text form and the record's little-endian bytes, as Python's uuid.UUID(text).bytes_le gives them.
struct GuidCase {
  const char* text;
  uint8_t bytesLe[16];
};

// The first three groups are stored with their bytes reversed, so 6B29FC40 becomes 40 FC 29 6B,
// while the last two keep text order: B31D stays B3 1D.
const GuidCase kGuidCases[] = {
    {"{00000000-0000-0000-0000-000000000000}", {0}},
    {"{00112233-4455-6677-8899-AABBCCDDEEFF}",
     {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
    {"{6B29FC40-CA47-1067-B31D-00DD010662DA}",
     {0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10, 0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}},
    {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(GuidTest, TextRoundTripMatchesRecordLayout) {
  for (const auto& c : kGuidCases) {
    SCOPED_TRACE(c.text);
    TGUID guid = StringToGUID(c.text);
    // Compares raw memory, so TGUID must have no padding and its integer fields must be
    // little-endian in memory.
    EXPECT_EQ(0, std::memcmp(&guid, c.bytesLe, 16));
    EXPECT_EQ(c.text, GUIDToString(guid));
  }
  TGUID g = StringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(0x6B29FC40u, g.D1);
  EXPECT_EQ(0xCA47u, g.D2);
  EXPECT_EQ(0x1067u, g.D3);
  EXPECT_EQ(0xB3u, g.D4[0]);
  EXPECT_EQ(0xDAu, g.D4[7]);
  EXPECT_TRUE(IsEqualGUID(StringToGUID(kGuidCases[0].text), GUID_NULL));
}

TEST(GuidTest, LowerCaseIsReadAndWrittenUpper) {
  TGUID guid = StringToGUID("{6b29fc40-ca47-1067-b31d-00dd010662da}");
  EXPECT_EQ("{6B29FC40-CA47-1067-B31D-00DD010662DA}", GUIDToString(guid));
}

TEST(GuidTest, InvalidTextsFailToParse) {
  const char* invalid[] = {
      "",
      "{}",
      "6B29FC40-CA47-1067-B31D-00DD010662DA",      // no braces
      "{6B29FC40-CA47-1067-B31D-00DD010662D}",     // one digit short
      "{6B29FC40-CA47-1067-B31D-00DD010662DAA}",   // one digit too many
      "{6B29FC40CA47-1067-B31D-00DD010662DA-}",    // dash moved
      "{6B29FC40-CA47-1067-B31D+00DD010662DA}",    // wrong separator
      "{6B29FC4G-CA47-1067-B31D-00DD010662DA}",    // not hexadecimal
      "{6B29FC40-CA47-1067-B31D-00DD010662 A}",    // blank inside
      "(6B29FC40-CA47-1067-B31D-00DD010662DA)",    // wrong brackets
      " {6B29FC40-CA47-1067-B31D-00DD010662DA}",   // leading blank
  };
  // A non-zero starting value, so that a parser which cleared or half filled its output before
  // failing would be noticed.
  const TGUID marker = StringToGUID("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    TGUID guid = marker;
    EXPECT_FALSE(TryStringToGUID(text, guid));
    EXPECT_TRUE(IsEqualGUID(guid, marker));  // left unchanged
    EXPECT_FALSE(TryStrToGUID(text));
  }
  EXPECT_TRUE(TryStrToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
}

TEST(GuidTest, StringToGUIDRaisesConvertError) {
  try {
    StringToGUID("{not-a-guid}");
    // Reached only when nothing was raised; without it the test would pass silently.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ("'{not-a-guid}' is not a valid GUID value", e.Message());
  }
}

TEST(GuidTest, CreateGUIDIsRandomVersion4) {
  std::set<AnsiString> seen;
  for (int i = 0; i < 64; ++i) {
    TGUID guid = CreateGUID();
    // The top four bits of D3 hold the version, so the third text group starts with 4.
    EXPECT_EQ(0x4000, guid.D3 & 0xF000);
    // The top two bits must be 10, the standard variant, so the fourth group starts with 8, 9, A
    // or B.
    EXPECT_EQ(0x80, guid.D4[0] & 0xC0);
    AnsiString text = GUIDToString(guid);
    EXPECT_TRUE(IsEqualGUID(guid, StringToGUID(text)));
    seen.insert(text);
  }
  // A version 4 GUID has 122 random bits, so a repeat among 64 would point to a broken generator
  // rather than chance.
  EXPECT_EQ(64u, seen.size());
}

}  // namespace
}  // namespace kestro

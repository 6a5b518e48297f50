// The content codecs of one element: text, integers, booleans, strings, identifiers and
// times, read from a stream window and written as pending octets.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "../../common/ExpectError.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "secure/pki/ScASN1TestUtils.h"

namespace kestro {
namespace {

using DT = TScASN1DataType;
using sctest::FromHex;
using sctest::Hex;

// A window over the content octets alone (no header), as the decoder leaves it.
struct TContent {
  TMemoryStream stream;
  TScLexemData data;
  // Takes the content octets as hex, so a row can show them as they lie in the stream. The same
  // object may be read more than once, as TextByType does, so the accessors must find the content
  // through data and not rely on where the last read or write left the stream.
  TContent(DT type, std::string_view hex) {
    const TBytes bytes = FromHex(hex);
    // Empty content is a case of its own in several rows; the write is then skipped, because
    // data() of an empty vector may be null.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    data.DataType = type;
    // Size counts content octets only and is what bounds a read: for "0640" it is 2, the leading
    // octet of a bit string included.
    data.Size = static_cast<int64_t>(bytes.size());
  }
  // For content that is already octets, such as time text or a writer's Value. It goes through hex
  // and back so that only the constructor above fills the stream and the size.
  TContent(DT type, const TBytes& bytes) : TContent(type, Hex(bytes)) {}
};

// Runs one writer call on a fresh element of the given type and returns the pending octets as
// lower-case hex, without tag or length. Exceptions pass through to the caller, which is how the
// refusal tests use it.
std::string Written(DT type, const std::function<void(TScLexemData&)>& write) {
  TScLexemData data;
  data.DataType = type;
  write(data);
  return Hex(data.Value);
}

// Expected where the type does not fit the accessor, and where a length, an arc count or the text
// of an identifier is refused. The tests compare whole messages, so a change of wording in the
// library has to be made here too.
const std::string kCannotConvert = "Value cannot be converted to specified data type";
// Expected where the length is acceptable but the octets or numbers are not: an arc that never
// ends, an arc past 31 bits, or a time without its closing Z.
const std::string kWrongFormat = "Wrong data format";

// The text form depends on the type: integers give unseparated upper-case hex with leading zeros
// kept, octet-like types give lower-case pairs split by blanks. A bit string loses its first
// octet, the count of unused bits, and the rest stays unshifted: "0640" gives "40". BMP content is
// decoded in pairs, so 00e9 20ac becomes U+00E9 and U+20AC, while a PrintableString hands its
// octets on as they are.
TEST(ScASN1Reader, TextByType) {
  const TDateTime when = EncodeDate(2049, 12, 31) + EncodeTime(23, 59, 59, 0);
  struct Row {
    DT type;
    std::string content;
    std::string text;
  } rows[] = {
      {DT::dtInteger, "00ff", "00FF"},
      {DT::dtInteger, "", ""},
      {DT::dtEnumerated, "0a", "0A"},
      {DT::dtBit, "00", ""},
      {DT::dtBit, "", ""},
      {DT::dtBit, "0640", "40"},
      {DT::dtBoolean, "ff", "True"},
      {DT::dtBoolean, "00", "False"},
      {DT::dtBoolean, "", "False"},
      {DT::dtNull, "", ""},
      {DT::dtObjectIdentifier, "2a864886f70d010101", "1.2.840.113549.1.1.1"},
      {DT::dtOctetString, "0a1b2c", "0a 1b 2c"},
      {DT::dtAny, "ff", "ff"},
      {DT::dtSequence, "0500", "05 00"},
      {DT::dtIA5String, "616263", "abc"},
      {DT::dtPrintableString, "c3a9", "\xc3\xa9"},
      {DT::dtUTF8String, "c3a9e282ac", "\xc3\xa9\xe2\x82\xac"},
      {DT::dtBMPString, "00e920ac", "\xc3\xa9\xe2\x82\xac"},
      // UCS-4, most significant byte first, as openssl writes it; beyond the BMP too.
      {DT::dtUniversalString, "000000e9000020ac0001f600", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // A surrogate, a value past U+10FFFF and a short last group are no characters.
      {DT::dtUniversalString, "0000d80000110000000041", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {DT::dtUTCTime, Hex(sctest::Bytes("491231235959Z")), DateTimeToStr(when)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    TContent c(row.type, row.content);
    EXPECT_EQ(TScASN1Reader::GetAsString(&c.stream, c.data), row.text);
    // The wide accessor is converted back to UTF-8 so that one expected text serves both. It reads
    // the same stream after the narrow one.
    EXPECT_EQ(Utf16ToUtf8(TScASN1Reader::GetAsWideString(&c.stream, c.data)), row.text);
  }
}

// Numbers are read as unsigned. Eight octets are the most GetAsInteger is shown to take; nine are
// refused in the next test.
TEST(ScASN1Reader, NumbersBytesAndBooleans) {
  TContent ff(DT::dtInteger, "ff");
  EXPECT_EQ(TScASN1Reader::GetAsInteger(&ff.stream, ff.data), 255);  // no sign extension
  TContent wide(DT::dtEnumerated, "0102030405060708");
  EXPECT_EQ(TScASN1Reader::GetAsInteger(&wide.stream, wide.data), 0x0102030405060708);
  // Leading zero octets are stripped from a big integer, so 00 00 7f gives 7f.
  TContent big(DT::dtInteger, "00007f");
  EXPECT_EQ(Hex(TScASN1Reader::GetAsBigInteger(&big.stream, big.data)), "7f");
  // Stripping stops at the last octet: zero stays one 00 octet and does not become an empty array.
  TContent zero(DT::dtInteger, "0000");
  EXPECT_EQ(Hex(TScASN1Reader::GetAsBigInteger(&zero.stream, zero.data)), "00");
  // The 00 in front is the unused-bits count and not data. The octet string below keeps its
  // leading 00, since there every octet is content.
  TContent bits(DT::dtBit, "000f");
  EXPECT_EQ(Hex(TScASN1Reader::GetAsBytes(&bits.stream, bits.data)), "0f");
  // Only the count octet is present, so there are no data octets to return.
  TContent noBits(DT::dtBit, "00");
  EXPECT_EQ(Hex(TScASN1Reader::GetAsBytes(&noBits.stream, noBits.data)), "");
  TContent octets(DT::dtOctetString, "0001");
  EXPECT_EQ(Hex(TScASN1Reader::GetAsBytes(&octets.stream, octets.data)), "0001");
  TContent truth(DT::dtBoolean, "ff");
  EXPECT_TRUE(TScASN1Reader::GetAsBoolean(&truth.stream, truth.data));
  // A boolean without content reads as false and raises nothing.
  TContent empty(DT::dtBoolean, "");
  EXPECT_FALSE(TScASN1Reader::GetAsBoolean(&empty.stream, empty.data));
}

// Each accessor on a type it does not accept, and an integer too long for 64 bits.
TEST(ScASN1Reader, RefusedTypes) {
  struct Row {
    const char* what;
    DT type;
    std::string content;
    // The result of the accessor is dropped; only the exception matters. The enumerated row shows
    // that the accessors differ in what they take: GetAsInteger reads an enumerated value,
    // GetAsBigInteger refuses it.
    std::function<void(TStream*, const TScLexemData&)> read;
  } rows[] = {
      {"nine octets", DT::dtInteger, "010203040506070809", [](TStream* s, const TScLexemData& d) { TScASN1Reader::GetAsInteger(s, d); }},
      {"integer of octets", DT::dtOctetString, "01", [](TStream* s, const TScLexemData& d) { TScASN1Reader::GetAsInteger(s, d); }},
      {"big integer of enum", DT::dtEnumerated, "01", [](TStream* s, const TScLexemData& d) { TScASN1Reader::GetAsBigInteger(s, d); }},
      {"boolean of integer", DT::dtInteger, "01", [](TStream* s, const TScLexemData& d) { TScASN1Reader::GetAsBoolean(s, d); }},
      {"oid of octets", DT::dtOctetString, "2a", [](TStream* s, const TScLexemData& d) { TScASN1Reader::GetAsOID(s, d); }},
      {"time of integer", DT::dtInteger, "01", [](TStream* s, const TScLexemData& d) { TScASN1Reader::GetAsDateTime(s, d); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TContent c(row.type, row.content);
    // The content is built outside the lambda, so a failure while preparing it cannot pass for the
    // expected refusal.
    ExpectError<EScError>([&] { row.read(&c.stream, c.data); }, kCannotConvert);
  }
}

// SetAsInteger writes the fewest octets that keep the top bit clear: 127 is 7f, but 128 would be
// 80 and gets a zero in front, 0080. SetAsBigInteger adds that zero too (8001 becomes 008001) but
// does not strip one it is given. Odd hex text is treated by type: an integer is padded on the
// left, "123" to 0123, whereas an octet string drops the last digit, "abc" to ab.
TEST(ScASN1Writer, PendingOctets) {
  struct Row {
    const char* what;
    DT type;
    std::function<void(TScLexemData&)> write;
    // Expected content in lower-case hex, as Hex prints it. A bit string includes the 00 count
    // octet that the writer puts in front.
    std::string octets;
  } rows[] = {
      {"integer 0", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, 0); }, "00"},
      {"integer -5", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, -5); }, "00"},
      {"integer 127", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, 127); }, "7f"},
      {"integer 128", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, 128); }, "0080"},
      {"integer 256", DT::dtEnumerated, [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, 256); }, "0100"},
      {"integer max", DT::dtInteger,
       [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, std::numeric_limits<int64_t>::max()); }, "7fffffffffffffff"},
      {"big 80 01", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsBigInteger(d, FromHex("8001")); }, "008001"},
      {"big 00 7f", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsBigInteger(d, FromHex("007f")); }, "007f"},
      {"big empty", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsBigInteger(d, TBytes()); }, "00"},
      {"bytes on bit", DT::dtBit, [](TScLexemData& d) { TScASN1Writer::SetAsBytes(d, FromHex("0f")); }, "000f"},
      {"bytes on octets", DT::dtOctetString, [](TScLexemData& d) { TScASN1Writer::SetAsBytes(d, FromHex("0f")); }, "0f"},
      {"true", DT::dtBoolean, [](TScLexemData& d) { TScASN1Writer::SetAsBoolean(d, true); }, "01"},
      {"false", DT::dtBoolean, [](TScLexemData& d) { TScASN1Writer::SetAsBoolean(d, false); }, "00"},
      {"'True'", DT::dtBoolean, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "True"); }, "01"},
      {"'0'", DT::dtBoolean, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "0"); }, "00"},
      {"spaced hex", DT::dtOctetString, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "ab cd:ef"); }, "abcdef"},
      {"lone digit dropped", DT::dtOctetString, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "abc"); }, "ab"},
      {"mixed separators", DT::dtAny, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "0a:1b 2c"); }, "0a1b2c"},
      {"no digits", DT::dtOctetString, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "zz"); }, "00"},
      {"integer hex", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "00FF"); }, "00ff"},
      {"integer odd hex", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "123"); }, "0123"},
      {"bit hex", DT::dtBit, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "0f"); }, "000f"},
      {"null", DT::dtNull, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "x"); }, ""},
      {"ia5", DT::dtIA5String, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "abc"); }, "616263"},
      {"utf8", DT::dtUTF8String, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "\xc3\xa9"); }, "c3a9"},
      {"bmp", DT::dtBMPString, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "\xc3\xa9"); }, "00e9"},
      {"universal", DT::dtUniversalString, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "\xc3\xa9\xf0\x9f\x98\x80"); },
       "000000e90001f600"},
      {"universal bad utf-8", DT::dtUniversalString, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "a\xc3"); },
       "000000610000fffd"},
      {"wide universal", DT::dtUniversalString,
       [](TScLexemData& d) { TScASN1Writer::SetAsWideString(d, u"\u20ac\U0001F600"); }, "000020ac0001f600"},
      {"wide bmp", DT::dtBMPString, [](TScLexemData& d) { TScASN1Writer::SetAsWideString(d, u"\u20ac"); }, "20ac"},
      {"wide visible", DT::dtVisibleString, [](TScLexemData& d) { TScASN1Writer::SetAsWideString(d, u"\u00e9"); }, "c3a9"},
      {"wide octets", DT::dtOctetString, [](TScLexemData& d) { TScASN1Writer::SetAsWideString(d, u"01 02"); }, "0102"},
      {"oid text", DT::dtObjectIdentifier, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "2.5.4.3"); }, "550403"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Written(row.type, row.write), row.octets);
  }
}

TEST(ScASN1Writer, RefusedTypes) {
  struct Row {
    const char* what;
    DT type;
    std::function<void(TScLexemData&)> write;
    // Held per row because text that is no boolean fails with a message of its own, which quotes
    // the text.
    std::string message;
  } rows[] = {
      {"integer on octets", DT::dtOctetString, [](TScLexemData& d) { TScASN1Writer::SetAsInteger(d, 1); }, kCannotConvert},
      {"big on enum", DT::dtEnumerated, [](TScLexemData& d) { TScASN1Writer::SetAsBigInteger(d, FromHex("01")); }, kCannotConvert},
      {"boolean on integer", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsBoolean(d, true); }, kCannotConvert},
      {"oid on integer", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsOID(d, "1.2"); }, kCannotConvert},
      {"time on integer", DT::dtInteger, [](TScLexemData& d) { TScASN1Writer::SetAsDateTime(d, 1); }, kCannotConvert},
      {"time on a simple choice", DT::dtSimpleChoice, [](TScLexemData& d) { TScASN1Writer::SetAsDateTime(d, 1); },
       kCannotConvert},
      {"not a boolean", DT::dtBoolean, [](TScLexemData& d) { TScASN1Writer::SetAsString(d, "maybe"); },
       "\"maybe\" is not a valid boolean."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Caught as Exception and not as EScError, so that the boolean text row fits the same loop as
    // the type refusals.
    ExpectError<Exception>([&] { Written(row.type, row.write); }, row.message);
  }
}

// Identifiers both ways, checked against openssl's encoder.
TEST(ScASN1OID, TextAndContent) {
  // The first two arcs share one number, 40 times the first plus the second: 2.5 is 85, octet 55.
  // Each number is split into groups of seven bits, highest first, with the top bit set on all but
  // the last group. 113549 is 6, 119 and 13 in base 128, hence 86 f7 0d; 2.999 is 1079, hence 88
  // 37.
  struct Row {
    std::string text;
    std::string content;
  } rows[] = {
      {"1.2.840.113549.1.1.1", "2a864886f70d010101"},
      {"1.2.113549", "2a86f70d"},
      {"1.2.16385", "2a818001"},
      {"2.5.4.3", "550403"},
      {"0.0", "00"},
      {"1.39", "4f"},
      {"2.47", "7f"},
      {"2.48", "8100"},
      {"2.999", "8837"},
      {"2.2147483647", "888080804f"},
      {"1.2.2147483647", "2a87ffffff7f"},
      {"1.3.6.1.4.1.11129.2.4.2", "2b06010401d679020402"},
  };
  // Holds the one file that openssl writes anew for each row.
  sctest::TTempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Hex(EncodeASN1OID(row.text)), row.content);
    const TBytes content = FromHex(row.content);
    EXPECT_EQ(DecodeASN1OID(content.data(), content.size()), row.text);
    const std::string file = dir.File("oid.der");
    // Needs an openssl command that the test run can start.
    sctest::RunOk("openssl asn1parse -genstr OID:" + row.text + " -noout -out " + file);
    // The file holds a whole element, so tag 06 and a length octet are put before the expected
    // content. One length octet is enough only below 128 content octets; the longest row here has
    // 10.
    EXPECT_EQ(Hex(sctest::ReadFile(file)), "06" + Hex(TBytes{static_cast<uint8_t>(content.size())}) + row.content);
  }
  // The empty text is the arcs 0 and 0, as is a lone first arc with 0.
  EXPECT_EQ(Hex(EncodeASN1OID("")), "00");
  // One arc alone counts as 1.0, and 40 * 1 + 0 is 28 in hex.
  EXPECT_EQ(Hex(EncodeASN1OID("1")), "28");
  EXPECT_EQ(Hex(EncodeASN1OID("1..2")), "2802");  // the arcs 1, 0 and 2
  // Needlessly long arcs are read.
  const TBytes padded = FromHex("2a8001");
  // The octet 80 carries seven zero bits and a continuation mark, so 80 01 is 0 * 128 + 1.
  EXPECT_EQ(DecodeASN1OID(padded.data(), padded.size()), "1.2.1");
}

TEST(ScASN1OID, Refused) {
  // "1.2" already has two arcs; the loop adds 30 to make 32, the most that is accepted, and arcs33
  // is one over.
  std::string arcs32 = "1.2", arcs33;
  for (int i = 0; i < 30; ++i) arcs32 += ".1";
  arcs33 = arcs32 + ".1";
  // This text has only 28 arcs, so it is refused for its encoded length and not for the arc count.
  std::string longArcs = "1.2";
  for (int i = 0; i < 26; ++i) longArcs += ".2147483647";  // 1 + 26 * 5 = 131 octets
  // The first two arcs take one octet and the other 30 take one each. This also proves that 32
  // arcs pass, so that the arcs33 row fails for its extra arc.
  EXPECT_EQ(EncodeASN1OID(arcs32).size(), 31u);
  struct Row {
    std::string text;
    // "1.40" has to be refused because 40 * 1 + 40 is 80, the number that 2.0 encodes to. An arc
    // above 2147483647 is reported as a wrong format instead.
    std::string message;
  } texts[] = {
      {"1.2.x", kCannotConvert},      {"1,2", kCannotConvert},          {"3.1", kCannotConvert},
      {"1.40", kCannotConvert},       {arcs33, kCannotConvert},         {longArcs, kCannotConvert},
      {"1.2.2147483648", kWrongFormat}, {"2.99999999999", kWrongFormat},
  };
  for (const Row& row : texts) {
    SCOPED_TRACE(row.text);
    ExpectError<EScError>([&] { EncodeASN1OID(row.text); }, row.message);
  }
  TBytes tooLong(129, 1);
  struct ContentRow {
    // The 31-bit limit applies to the arc, not to the combined first number. 88 80 80 80 4f is
    // 2^31 + 79 and reads as 2.2147483647, as the table above shows; with 50 at the end the second
    // arc would be 2^31, and it is refused.
    TBytes content;
    std::string message;
  } contents[] = {
      {FromHex("2a86"), kWrongFormat},        // ends inside an arc
      {FromHex("86"), kWrongFormat},          // the first subidentifier too
      {FromHex("2a8880808000"), kWrongFormat}, // 2^31
      {FromHex("8880808050"), kWrongFormat},  // 2.2147483648
      {tooLong, kCannotConvert},
      {TBytes(33, 1), kCannotConvert},        // 33 arcs
  };
  for (const ContentRow& row : contents) {
    SCOPED_TRACE(Hex(row.content));
    ExpectError<EScError>([&] { DecodeASN1OID(row.content.data(), row.content.size()); }, row.message);
  }
}

TEST(ScASN1Time, ReadAndWrite) {
  // Builds the expected value from plain ints, with the casts to Word in one place and the
  // milliseconds at zero.
  auto at = [](int y, int m, int d, int h, int n, int s) {
    return ComposeDateTime(EncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d)),
                           EncodeTime(static_cast<Word>(h), static_cast<Word>(n), static_cast<Word>(s), 0));
  };
  // Each row is checked in both directions, so its text must be exactly what the writer produces.
  // Two-digit years from 50 up belong to 19xx and those below to 20xx: 50 reads as 1950, 49 as
  // 2049. GeneralizedTime has four year digits, padded with zeros, so year 999 is 0999.
  struct Row {
    DT type;
    std::string text;
    TDateTime value;
  } rows[] = {
      {DT::dtUTCTime, "491231235959Z", at(2049, 12, 31, 23, 59, 59)},
      {DT::dtUTCTime, "500101000000Z", at(1950, 1, 1, 0, 0, 0)},
      {DT::dtUTCTime, "991231235959Z", at(1999, 12, 31, 23, 59, 59)},
      {DT::dtUTCTime, "000229120000Z", at(2000, 2, 29, 12, 0, 0)},
      {DT::dtGeneralizedTime, "20510302100405Z", at(2051, 3, 2, 10, 4, 5)},
      {DT::dtGeneralizedTime, "09991231000000Z", at(999, 12, 31, 0, 0, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TContent c(row.type, sctest::Bytes(row.text));
    // Compared without a tolerance: the reader must arrive at the very value that the date and
    // time functions give here.
    EXPECT_EQ(TScASN1Reader::GetAsDateTime(&c.stream, c.data), row.value);
    EXPECT_EQ(Written(row.type, [&](TScLexemData& d) { TScASN1Writer::SetAsDateTime(d, row.value); }),
              Hex(sctest::Bytes(row.text)));
  }
  // Milliseconds are dropped.
  const TDateTime withMs = at(2051, 3, 2, 10, 4, 5) + EncodeTime(0, 0, 0, 678);
  // The fraction is cut off and not rounded: 5.678 seconds are written as 05, not 06.
  EXPECT_EQ(Written(DT::dtGeneralizedTime, [&](TScLexemData& d) { TScASN1Writer::SetAsDateTime(d, withMs); }),
            Hex(sctest::Bytes("20510302100405Z")));
  TContent none(DT::dtUTCTime, "");
  // A time without content reads as 0 and raises nothing, unlike content of a wrong length.
  EXPECT_EQ(TScASN1Reader::GetAsDateTime(&none.stream, none.data), 0);
  // Text in and out by the date-time text rules.
  const TDateTime when = at(2020, 5, 6, 7, 8, 9);
  // SetAsString takes the text that DateTimeToStr prints, not the digits of the ASN.1 form, and
  // turns it into the 13 octets of a UTCTime.
  EXPECT_EQ(Written(DT::dtUTCTime, [&](TScLexemData& d) { TScASN1Writer::SetAsString(d, DateTimeToStr(when)); }),
            Hex(sctest::Bytes("200506070809Z")));
}

// The length must fit the type, 13 octets for UTCTime and 15 for GeneralizedTime, so a fraction of
// a second is refused by its 17 octets. With the right length, a last octet other than Z is a
// wrong format. Month 13 and hour 24 surface with the messages of the date and time encoders,
// which is why the loop catches Exception.
TEST(ScASN1Time, Refused) {
  struct Row {
    DT type;
    std::string content;
    std::string message;
  } rows[] = {
      {DT::dtUTCTime, "491231235959", kCannotConvert},       // 12 octets
      {DT::dtUTCTime, "491231235959+", kWrongFormat},
      {DT::dtGeneralizedTime, "491231235959Z", kCannotConvert},  // 13 octets as GeneralizedTime
      {DT::dtGeneralizedTime, "20491231235959.5Z", kCannotConvert},
      {DT::dtUTCTime, "491331235959Z", "Invalid argument to date encode"},
      {DT::dtUTCTime, "491231245959Z", "Invalid argument to time encode"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    TContent c(row.type, sctest::Bytes(row.content));
    ExpectError<Exception>([&] { TScASN1Reader::GetAsDateTime(&c.stream, c.data); }, row.message);
  }
  // Two year digits cannot hold a year outside 1950-2049: GeneralizedTime can.
  ExpectError<EScError>(
      [] { Written(DT::dtUTCTime, [](TScLexemData& d) { TScASN1Writer::SetAsDateTime(d, EncodeDate(2050, 1, 1)); }); },
      kCannotConvert);
  // The lower edge of the range: written with two digits, 1949 would become 49 and read back as
  // 2049.
  ExpectError<EScError>(
      [] { Written(DT::dtUTCTime, [](TScLexemData& d) { TScASN1Writer::SetAsDateTime(d, EncodeDate(1949, 12, 31)); }); },
      kCannotConvert);
}

// Text that the string types write reads back unchanged.
TEST(ScASN1Strings, NonAsciiRoundTrip) {
  // Mixes characters of one, two and three UTF-8 octets, all within the BMP, because BMPString
  // takes part and has two octets for each. The nine characters take 17 octets as UTF-8, 18 as
  // BMPString and 36 as UniversalString.
  const std::string text = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac";
  for (DT type : {DT::dtUTF8String, DT::dtBMPString, DT::dtUniversalString, DT::dtTeletexString}) {
    SCOPED_TRACE(static_cast<int>(type));
    TScLexemData written;
    written.DataType = type;
    TScASN1Writer::SetAsString(written, text);
    // The pending octets become the content of a new element, so the reader sees just what the
    // writer left.
    TContent c(type, written.Value);
    EXPECT_EQ(TScASN1Reader::GetAsString(&c.stream, c.data), text);
    EXPECT_EQ(TScASN1Reader::GetAsWideString(&c.stream, c.data), Utf8ToUtf16(text));
    TScLexemData wide;
    wide.DataType = type;
    TScASN1Writer::SetAsWideString(wide, Utf8ToUtf16(text));
    // The narrow and the wide setter must produce the same octets, or the stored form would depend
    // on which one the caller picked.
    EXPECT_EQ(Hex(wide.Value), Hex(written.Value));
  }
}

// Lengths up to 127 fit in one octet. Above that, the first octet is 80 plus the number of length
// octets, which follow highest first and without leading zeros: 256 gives 82 01 00. The rows sit
// on both sides of the points where another octet is needed.
TEST(ScASN1Header, LengthForms) {
  struct Row {
    int64_t size;
    std::string header;
  } rows[] = {
      {0, "0400"},          {127, "047f"},           {128, "048180"},         {255, "0481ff"},
      {256, "04820100"},    {65535, "0482ffff"},     {65536, "0483010000"},   {16777216, "048401000000"},
      {std::numeric_limits<int64_t>::max(), "04887fffffffffffffff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    // The longest header for a 64-bit size: the tag, the octet 88 and eight length octets.
    uint8_t out[10];
    const int n = WriteASN1Header(out, 0x04, row.size);
    // The size function and the writer must agree for every length, since a caller that reserves
    // room by the first would otherwise be off when the second fills it.
    EXPECT_EQ(n, ASN1HeaderSize(row.size));
    // Only the first n octets are compared; the rest of the buffer was never set.
    EXPECT_EQ(Hex(TBytes(out, out + n)), row.header);
  }
}

}  // namespace
}  // namespace kestro

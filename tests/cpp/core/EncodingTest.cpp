#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"

namespace kestro {
namespace {

struct CodePageRow {
  int32_t page;
  const char* utf8;
  const char* hex;
};
#include "core/EncodingTable.inc"

TBytes FromHex(std::string_view hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(AnsiString(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

AnsiString ToHex(const TBytes& bytes) {
  static const char* kDigits = "0123456789abcdef";
  AnsiString s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// A page other than the locale's, so that GetEncoding answers a CodePageEncoding.
int32_t OtherPage() { return LocaleCodePage() == 1251 ? 1250 : 1251; }

// ---------------------------------------------------------------------------------------
// The shared instances and the cache

TEST(EncodingTest, SharedInstancesByCodePage) {
  EXPECT_EQ(Encoding::Default(), Encoding::UTF8());
  EXPECT_EQ(Encoding::UTF8(), Encoding::GetEncoding(65001));
  EXPECT_EQ(Encoding::Unicode(), Encoding::GetEncoding(1200));
  EXPECT_EQ(Encoding::BigEndianUnicode(), Encoding::GetEncoding(1201));
  EXPECT_EQ(Encoding::ASCII(), Encoding::GetEncoding(20127));
  EXPECT_EQ(Encoding::ANSI(), Encoding::GetEncoding(LocaleCodePage()));
  EXPECT_TRUE(Encoding::UTF8()->ClassNameIs("UTF8Encoding"));
  EXPECT_TRUE(Encoding::Unicode()->ClassNameIs("UnicodeEncoding"));
  EXPECT_TRUE(IsA<UnicodeEncoding>(Encoding::BigEndianUnicode()));
  EXPECT_TRUE(IsA<ANSIEncoding>(Encoding::ASCII()));
  EXPECT_FALSE(Encoding::ANSI()->ClassNameIs("ASCIIEncoding"));

  int32_t page = OtherPage();
  Encoding* first = Encoding::GetEncoding(page);
  ASSERT_TRUE(IsA<CodePageEncoding>(first));
  EXPECT_EQ(page, static_cast<CodePageEncoding*>(first)->CodePage());
  EXPECT_EQ(first, Encoding::GetEncoding(page));
  EXPECT_NE(first, Encoding::GetEncoding(1253));
}

TEST(EncodingTest, UnsupportedPageRaisesNamingIt) {
  try {
    Encoding::GetEncoding(12345);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("Code page 12345 is not supported", e.Message());
  }
  EXPECT_THROW(CodePageEncoding(-7), Exception);
}

TEST(EncodingTest, IsSingleByte) {
  EXPECT_TRUE(Encoding::ASCII()->IsSingleByte());
  EXPECT_FALSE(Encoding::UTF8()->IsSingleByte());
  EXPECT_FALSE(Encoding::Unicode()->IsSingleByte());
  EXPECT_FALSE(Encoding::BigEndianUnicode()->IsSingleByte());
  EXPECT_EQ(CodePageLeadBytes(LocaleCodePage()) == nullptr, Encoding::ANSI()->IsSingleByte());
  for (int32_t page : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(CodePageEncoding(page).IsSingleByte());
  }
  for (int32_t page : {932, 936, 949, 950}) {
    SCOPED_TRACE(page);
    EXPECT_FALSE(CodePageEncoding(page).IsSingleByte());
  }
}

// ---------------------------------------------------------------------------------------
// The locale's code page

TEST(CodePageTest, SystemCodePageOfLocaleIdentifiers) {
  const struct {
    const char* id;
    int32_t page;
  } cases[] = {
      {"ru_RU", 1251},     {"sr_Latn_RS", 1252}, {"zh_TW", 950},      {"zh-Hant_HK", 936},
      {"de_DE", 1252},     {"ja_JP", 932},       {"", 1252},          {"th_TH", 874},
      {"ko_KR", 949},      {"sr-Latn_RS", 1250}, {"PL", 1250},        {"sr-Cyrl_RS", 1251},
      {"uk_UA", 1251},     {"el_GR", 1253},      {"az-Latn_AZ", 1254}, {"tr_TR", 1254},
      {"he_IL", 1255},     {"ar_EG", 1256},      {"uz-Arab", 1256},   {"lv_LV", 1257},
      {"vi_VN", 1258},     {"zh_SG", 936},       {"zh-Hans_MO", 936}, {"ZH_CN", 936},
      {"zh_HK", 950},      {"zh_MO", 950},       {"zh_TW@calendar", 950}, {"zh", 936},
      {"zu_ZA", 1252},     {"_US", 1252},        {"en", 1252},        {"sr", 1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.page, GetSystemCodePage(c.id));
  }
}

TEST(CodePageTest, LocaleIdentifierFromEnvironmentValues) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* id;
  } cases[] = {
      {"", "", "en_US.UTF-8", "en_US"},
      {"", "", "C.UTF-8", ""},
      {"", "POSIX", "ru_RU", ""},
      {"C", "ru_RU", "ru_RU", ""},
      {"ru_RU.CP1251", "de_DE", "en_US", "ru_RU"},
      {"", "ja_JP.eucJP", "en_US", "ja_JP"},
      {"", "", "sr_RS@latin", "sr-Latn_RS"},
      {"", "", "sr_RS.UTF-8@latin", "sr-Latn_RS"},
      {"", "", "uz_UZ@cyrillic", "uz-Cyrl_UZ"},
      {"", "", "sr@latin", "sr-Latn"},
      {"", "", "de_DE@euro", "de_DE"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(AnsiString(c.lcAll) + "|" + c.lcCtype + "|" + c.lang);
    EXPECT_EQ(c.id, LocaleIdentifierFromValues(c.lcAll, c.lcCtype, c.lang));
  }
  EXPECT_EQ(1250, GetSystemCodePage(LocaleIdentifierFromValues("", "", "sr_RS@latin")));
  EXPECT_EQ(255u, LocaleIdentifierFromValues("", "", AnsiString(300, 'x')).size());
}

TEST(CodePageTest, InjectedLocaleIdentifier) {
  SetLocaleIdentifierSource([] { return AnsiString("ko_KR"); });
  EXPECT_EQ("ko_KR", CurrentLocaleIdentifier());
  EXPECT_EQ(949, GetSystemCodePage());
  SetLocaleIdentifierSource(nullptr);
  EXPECT_NE("ko_KR", CurrentLocaleIdentifier());
}

TEST(CodePageTest, LeadByteTables) {
  EXPECT_EQ(nullptr, CodePageLeadBytes(1252));
  EXPECT_EQ(nullptr, CodePageLeadBytes(65001));
  const bool* sjis = CodePageLeadBytes(932);
  ASSERT_NE(nullptr, sjis);
  EXPECT_TRUE(sjis[0x81] && sjis[0x9F] && sjis[0xE0] && sjis[0xFC]);
  EXPECT_FALSE(sjis[0x80] || sjis[0xA0] || sjis[0xDF] || sjis[0xFD] || sjis['A']);
  for (int32_t page : {936, 949, 950}) {
    const bool* t = CodePageLeadBytes(page);
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t[0x81] && t[0xFE]);
    EXPECT_FALSE(t[0x80] || t[0xFF] || t['a']);
  }
}

// ---------------------------------------------------------------------------------------
// UTF-8 and UTF-16 rules

TEST(UtfTest, DecodingInvalidUtf8GivesQuestionMarks) {
  const struct {
    const char* hex;
    std::u16string_view expected;
  } cases[] = {
      {"c328", u"?("},                     // lead byte not followed by a continuation
      {"e282", u"??"},                     // cut off at the end: one byte, then a stray one
      {"ff", u"?"},
      {"80", u"?"},                        // stray continuation
      {"eda080", u"?"},                    // a surrogate
      {"f4908080", u"?"},                  // above U+10FFFF
      {"c080", u"?"},                      // overlong
      {"e08080", u"?"},                    // overlong
      {"efbfbe", u"?"},                    // U+FFFE
      {"efbfbf", u"?"},                    // U+FFFF
      {"f888808080", u"?"},                // five-byte lead
      {"e28241", u"?A"},                   // a sequence that ends early is one invalid character
      {"f09f98", u"???"},
      {"41e282ac42", u"A\u20acB"},
      {"efbfbd", u"\ufffd"},
      {"f09f9880", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    TBytes b = FromHex(c.hex);
    EXPECT_EQ(c.expected, Utf8DecodeString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
    EXPECT_EQ(c.expected, Encoding::UTF8()->GetWideString(b));
  }
}

TEST(UtfTest, EncodingDropsUnpairedSurrogates) {
  const struct {
    std::u16string_view text;
    const char* hex;
  } cases[] = {
      {std::u16string_view(u"\xD800" u"A", 2), "41"},
      {std::u16string_view(u"A\xD800", 2), "41"},
      {std::u16string_view(u"\xDC00", 1), ""},
      {std::u16string_view(u"\xDE00\xD83D", 2), ""},
      {u"\U0001F600", "f09f9880"},
      {u"\u00e9\u0800", "c3a9e0a080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    AnsiString utf8 = Utf8EncodeString(c.text);
    EXPECT_EQ(c.hex, ToHex(Bytes(utf8)));
    EXPECT_EQ(c.hex, ToHex(Encoding::UTF8()->GetBytes(c.text)));
  }
}

TEST(UtfTest, ValidTextMatchesPythonUtf8) {
  for (const auto& row : kUtf8Rows) {
    SCOPED_TRACE(row.hex);
    TBytes expected = FromHex(row.hex);
    AnsiString utf8 = Utf8EncodeString(row.utf16);
    EXPECT_EQ(row.hex, ToHex(Bytes(utf8)));
    EXPECT_EQ(row.utf16, Utf8DecodeString(utf8));
    EXPECT_EQ(row.utf16, Encoding::UTF8()->GetWideString(expected));
    // Through every buffer form as well.
    int32_t needed = Utf16ToUtf8Exact(nullptr, 0, row.utf16.data(), static_cast<int32_t>(row.utf16.size()));
    EXPECT_EQ(static_cast<int32_t>(expected.size()), needed);
    TBytes buf(expected.size() + 1, 0xEE);
    EXPECT_EQ(needed, Utf16ToUtf8Exact(buf.data(), needed, row.utf16.data(), static_cast<int32_t>(row.utf16.size())));
    EXPECT_EQ(row.hex, ToHex(TBytes(buf.begin(), buf.begin() + needed)));
    std::u16string wide(row.utf16.size() + 1, u'#');
    EXPECT_EQ(static_cast<int32_t>(row.utf16.size()),
              Utf8ToUtf16Exact(wide.data(), static_cast<int32_t>(row.utf16.size()), expected.data(),
                               static_cast<int32_t>(expected.size())));
    EXPECT_EQ(row.utf16, std::u16string_view(wide).substr(0, row.utf16.size()));
    EXPECT_EQ(u'#', wide.back());
  }
}

// ---------------------------------------------------------------------------------------
// Buffer fills

TEST(UtfBufferTest, Utf16ToUtf8BufferTerminatesWithinCapacity) {
  const struct {
    std::u16string_view text;
    int32_t capacity;
    const char* written;  // before the zero byte
    int32_t result;
  } cases[] = {
      {u"abcd", 4, "abc", 4},
      {u"abcd", 5, "abcd", 5},
      {u"abcd", 1, "", 1},
      {u"ab\u20ac", 5, "ab", 3},           // the euro needs three bytes, only two are left
      {u"ab\u20ac", 6, "ab\xe2\x82\xac", 6},
      {u"", 3, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(c.result, Utf16ToUtf8Buffer(buf, c.capacity, c.text.data(), static_cast<int32_t>(c.text.size())));
    size_t n = std::strlen(c.written);
    EXPECT_EQ(AnsiString(c.written), AnsiString(buf, n));
    EXPECT_EQ(0, buf[n]);
    EXPECT_EQ('#', buf[c.capacity]);
  }
  EXPECT_EQ(5, Utf16ToUtf8Buffer(nullptr, 0, u"abcd", 4));
  EXPECT_EQ(4, Utf16ToUtf8Buffer(nullptr, 0, u"\u00e9a", 2));
  char untouched = '#';
  EXPECT_EQ(0, Utf16ToUtf8Buffer(&untouched, 0, u"a", 1));
  EXPECT_EQ('#', untouched);
}

TEST(UtfBufferTest, Utf16ToUtf8ExactFillsToTheLastByte) {
  const struct {
    std::u16string_view text;
    int32_t capacity;
    std::string_view written;
  } cases[] = {
      {u"abcd", 4, "abcd"},
      {u"abc\u00e9", 4, "abc?"},            // the last character does not fit: '?'
      {u"abc\u00e9", 5, "abc\xc3\xa9"},
      {u"abc\u00e9", 3, "ab?"},
      {u"abcdef", 4, "abc?"},               // cut before the end: '?' marks the cut
      {u"ab\U0001F600", 6, "ab\xf0\x9f\x98\x80"},
      {u"ab\U0001F600", 5, "ab?"},
      {std::u16string_view(u"abcd\xD800", 5), 4, "abcd"},  // a trailing lone surrogate gives nothing
      {std::u16string_view(u"abcd\xDC00\xD800", 6), 4, "abcd"},
      {u"a", 1, "a"},
      {u"\u00e9", 1, "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_EQ(static_cast<int32_t>(c.written.size()),
              Utf16ToUtf8Exact(buf, c.capacity, c.text.data(), static_cast<int32_t>(c.text.size())));
    EXPECT_EQ(c.written, std::string_view(buf, c.written.size()));
    EXPECT_EQ('#', buf[c.capacity]);
  }
  EXPECT_EQ(7, Utf16ToUtf8Exact(nullptr, 0, u"ab\u20ac\u00e9", 4));
  EXPECT_EQ(0, Utf16ToUtf8Exact(nullptr, 0, u"abc", 0));
  char one = '#';
  EXPECT_EQ(0, Utf16ToUtf8Exact(&one, 0, u"abc", 3));
  EXPECT_EQ('#', one);
}

TEST(UtfBufferTest, Utf8ToUtf16ExactNeverSplitsAPair) {
  const struct {
    const char* utf8;
    int32_t capacity;
    std::u16string_view written;
  } cases[] = {
      {"a\xf0\x9f\x98\x80", 2, u"a"},          // one unit left: the pair is not written
      {"a\xf0\x9f\x98\x80", 3, u"a\U0001F600"},
      {"\xf0\x9f\x98\x80", 1, u""},
      {"a\xf0\x9f\x98\x80" "b", 3, u"a\U0001F600"},  // nothing beyond the capacity
      {"abc", 3, u"abc"},
      {"ab\xe2\x82", 4, u"ab??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(static_cast<int32_t>(c.written.size()),
              Utf8ToUtf16Exact(buf, c.capacity, c.utf8, static_cast<int32_t>(std::strlen(c.utf8))));
    EXPECT_EQ(c.written, std::u16string_view(buf, c.written.size()));
    EXPECT_EQ(u'#', buf[c.capacity]);
  }
  EXPECT_EQ(4, Utf8ToUtf16Exact(nullptr, 0, "ab\xf0\x9f\x98\x80", 6));
  EXPECT_EQ(0, Utf8ToUtf16Exact(nullptr, 0, "ab", 0));
}

TEST(UtfBufferTest, TailOfABlock) {
  const struct {
    const char* hex;
    int32_t incomplete;
    int32_t lastStart;
  } cases[] = {
      {"61e282", 2, 1},   {"61e282ac", 0, 1}, {"61", 0, 0},      {"", 0, -1},
      {"f09f98", 3, 0},   {"f09f9880", 0, 0}, {"c3", 1, 0},      {"6180808080808080", 0, 7},
      {"8080", 0, 1},     {"61fe", 0, 1},     {"fc80808080", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    TBytes b = FromHex(c.hex);
    EXPECT_EQ(c.incomplete, Utf8IncompleteTailLength(b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(c.lastStart, Utf8LastCharStart(b.data(), static_cast<int32_t>(b.size())));
  }
}

TEST(UtfBufferTest, SwapBytes16LeavesAnOddLastByte) {
  uint8_t b[5] = {1, 2, 3, 4, 5};
  SwapBytes16(b, 5);
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 4, 3, 5}), std::vector<uint8_t>(b, b + 5));
  uint8_t d[5] = {9, 9, 9, 9, 9};
  SwapBytes16Copy(b, d, 5);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 9}), std::vector<uint8_t>(d, d + 5));
}

// ---------------------------------------------------------------------------------------
// The encoding classes

TEST(EncodingTest, Utf8KeepsBytesAndChecksBufferLength) {
  TBytes invalid{0xFF, 0x41};
  EXPECT_EQ("\xff" "A", Encoding::UTF8()->GetString(invalid));
  EXPECT_EQ(u"?A", Encoding::UTF8()->GetWideString(invalid));
  EXPECT_EQ("A", Encoding::UTF8()->GetStringRange(invalid, 1, 1));
  EXPECT_EQ("", Encoding::UTF8()->GetStringRange(invalid, 1, 0));
  EXPECT_EQ(Bytes("\xff" "A"), Encoding::UTF8()->GetBytes(std::string_view("\xff" "A")));

  TBytes shortArray(2, 0);
  try {
    Encoding::UTF8()->GetBytes(std::u16string_view(u"x\u00e9"), 1, 2, shortArray, 0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("Invalid buffer length", e.Message());
  }
  EXPECT_EQ((TBytes{0, 0}), shortArray);
  TBytes bytes(4, 0);
  EXPECT_EQ(2, Encoding::UTF8()->GetBytes(std::u16string_view(u"x\u00e9"), 2, 1, bytes, 1));
  EXPECT_EQ((TBytes{0, 0xC3, 0xA9, 0}), bytes);

  TBytes eight(3, 0);
  EXPECT_EQ(2, Encoding::UTF8()->GetBytes(std::string_view("abc"), 2, 2, eight, 1));
  EXPECT_EQ((TBytes{0, 'b', 'c'}), eight);
  EXPECT_EQ(0, Encoding::UTF8()->GetBytes(std::string_view("abc"), 2, 0, eight, 9));
  EXPECT_EQ(-1, Encoding::UTF8()->GetBytes(std::string_view("abc"), 2, -1, eight, 9));
  EXPECT_THROW(Encoding::UTF8()->GetBytes(std::string_view("abc"), 3, 2, eight, 0), Exception);
  EXPECT_THROW(Encoding::UTF8()->GetStringRange(invalid, 1, 2), Exception);

  EXPECT_EQ(15, Encoding::UTF8()->GetMaxByteCount(5));
  EXPECT_EQ(5, Encoding::UTF8()->GetMaxCharCount(5));
}

TEST(EncodingTest, Utf16BothByteOrders) {
  Encoding* le = Encoding::Unicode();
  Encoding* be = Encoding::BigEndianUnicode();
  TBytes five{0x41, 0x00, 0x42, 0x00, 0x43};
  EXPECT_EQ(u"AB", le->GetWideString(five));
  EXPECT_EQ(u"\u4100\u4200", be->GetWideString(five));
  EXPECT_EQ("AB", le->GetString(five));
  EXPECT_EQ(u"B", le->GetWideString(five, 2, 2));
  EXPECT_EQ(u"", le->GetWideString(five, 2, 1));
  EXPECT_EQ(u"", le->GetWideString(five, 0, 0));

  EXPECT_EQ((TBytes{0x41, 0x00, 0xE9, 0x00}), le->GetBytes(std::u16string_view(u"A\u00e9")));
  EXPECT_EQ((TBytes{0x00, 0x41, 0x00, 0xE9}), be->GetBytes(std::u16string_view(u"A\u00e9")));
  EXPECT_EQ((TBytes{0x00, 0x41, 0x00, 0xE9}), be->GetBytes(std::string_view("A\xc3\xa9")));

  TBytes out(6, 0xEE);
  EXPECT_EQ(4, be->GetBytes(std::u16string_view(u"ABC"), 2, 2, out, 1));
  EXPECT_EQ((TBytes{0xEE, 0x00, 0x42, 0x00, 0x43, 0xEE}), out);
  EXPECT_EQ(4, le->GetBytes(std::string_view("ABC"), 2, 2, out, 1));
  EXPECT_EQ((TBytes{0xEE, 0x42, 0x00, 0x43, 0x00, 0xEE}), out);
  EXPECT_THROW(le->GetBytes(std::u16string_view(u"ABC"), 1, 3, out, 1), Exception);

  EXPECT_EQ(10, le->GetMaxByteCount(5));
  EXPECT_EQ(2, le->GetMaxCharCount(5));
  EXPECT_EQ(0x7FFFFFFF, le->GetMaxCharCount(-2));  // taken as unsigned
}

TEST(EncodingTest, CodePagesMatchPythonCodecs) {
  for (const auto& row : kCodePageRows) {
    SCOPED_TRACE(row.page);
    CodePageEncoding enc(row.page);
    TBytes expected = FromHex(row.hex);
    EXPECT_EQ(row.hex, ToHex(enc.GetBytes(std::string_view(row.utf8))));
    EXPECT_EQ(row.hex, ToHex(enc.GetBytes(std::u16string_view(Utf8DecodeString(row.utf8)))));
    EXPECT_EQ(row.utf8, enc.GetString(expected));
    EXPECT_EQ(Utf8DecodeString(row.utf8), enc.GetWideString(expected));
  }
}

TEST(EncodingTest, CharactersAPageCannotHoldBecomeQuestionMarks) {
  for (int32_t page : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    SCOPED_TRACE(page);
    CodePageEncoding enc(page);
    EXPECT_EQ(Bytes("a?b"), enc.GetBytes(std::u16string_view(u"a\U0001F600b")));
    EXPECT_EQ(Bytes("a?b"), enc.GetBytes(std::u16string_view(u"a\xDC00" u"b", 3)));  // lone surrogates too
    EXPECT_EQ(Bytes("ab?"), enc.GetBytes(std::u16string_view(u"ab\xD800", 3)));
    if (page >= 1250) {
      EXPECT_EQ(Bytes("?x"), enc.GetBytes(std::string_view("\xe4\xb8\xad" "x")));
    }
  }
  CodePageEncoding sjis(932);
  // A lead byte cut off at the end, and a lead byte with an impossible trail byte.
  EXPECT_EQ(u"A?", sjis.GetWideString(TBytes{0x41, 0x82}));
  EXPECT_EQ(u"?\x7f", sjis.GetWideString(TBytes{0x81, 0x7F}));
  EXPECT_EQ(u"\u3042", sjis.GetWideString(TBytes{0x82, 0xA0}));
}

TEST(EncodingTest, CodePageRangesAndIndexes) {
  Encoding* enc = Encoding::GetEncoding(OtherPage());
  TBytes out(3, 0);
  EXPECT_EQ(1, enc->GetBytes(std::u16string_view(u"xyz"), 2, 1, out, 1));
  EXPECT_EQ((TBytes{0, 'y', 0}), out);
  EXPECT_EQ(0, enc->GetBytes(std::u16string_view(u"xyz"), 2, 0, out, 1));
  EXPECT_EQ(2, enc->GetBytes(std::string_view("\xc3\xa9yz"), 2, 2, out, 0));  // characters, not bytes
  EXPECT_EQ((TBytes{'y', 'z', 0}), out);
  EXPECT_THROW(enc->GetBytes(std::u16string_view(u"xyz"), 1, 3, out, 1), Exception);
  EXPECT_EQ(TBytes(), enc->GetBytes(std::u16string_view()));
  EXPECT_EQ(u"", enc->GetWideString(TBytes{'a'}, 0, 0));
  EXPECT_EQ("b", enc->GetStringRange(TBytes{'a', 'b'}, 1, 1));
  EXPECT_EQ(7, enc->GetMaxByteCount(7));
  EXPECT_EQ(7, enc->GetMaxCharCount(7));
}

TEST(EncodingTest, AnsiAndAsciiConvertInTheLocalesPage) {
  CodePageEncoding locale(LocaleCodePage());
  std::string_view text = "A\xc3\xa9\xe2\x82\xac z";
  TBytes expected = locale.GetBytes(text);
  for (Encoding* enc : {Encoding::ANSI(), Encoding::ASCII()}) {
    SCOPED_TRACE(enc->ClassName());
    EXPECT_EQ(expected, enc->GetBytes(text));
    EXPECT_EQ(expected, enc->GetBytes(std::u16string_view(Utf8DecodeString(text))));
    EXPECT_EQ(locale.GetString(expected), enc->GetString(expected));
    EXPECT_EQ(locale.GetWideString(expected), enc->GetWideString(expected));
    TBytes out(expected.size() + 1, 0);
    EXPECT_EQ(static_cast<int32_t>(expected.size()), enc->GetBytes(text, 1, 5, out, 1));
    EXPECT_EQ(0, enc->GetBytes(text, 1, 0, out, 1));
    EXPECT_EQ(5, enc->GetMaxByteCount(5));
  }
  EXPECT_EQ(Utf8ToAnsi(text), AnsiString(expected.begin(), expected.end()));
  EXPECT_EQ(locale.GetString(expected), AnsiToUtf8(AnsiString(expected.begin(), expected.end())));
  EXPECT_EQ("", AnsiToUtf8(""));
  EXPECT_EQ("", Utf8ToAnsi(""));
}

TEST(EncodingTest, ConvertBetweenEncodings) {
  TBytes utf8 = Bytes("x\xc3\xa9");
  EXPECT_EQ((TBytes{'x', 0, 0xE9, 0}), Encoding::Convert(Encoding::UTF8(), Encoding::Unicode(), utf8));
  EXPECT_EQ((TBytes{0xC3, 0xA9}), Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), utf8, 1, 2));
  EXPECT_EQ(utf8, Encoding::Convert(Encoding::BigEndianUnicode(), Encoding::UTF8(), TBytes{0, 'x', 0, 0xE9}));
  CodePageEncoding cyrillic(1251);
  EXPECT_EQ((TBytes{0xC6}), Encoding::Convert(Encoding::UTF8(), &cyrillic, Bytes("\xd0\x96")));
  EXPECT_EQ(TBytes(), Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), utf8, 1, 0));
}

}  // namespace
}  // namespace kestro

// What the text-source converter tests share: one source text in each of the four string
// forms, and the converters of a family indexed by source form.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ConvTestSupport.h"
#include "core/CRFunctions.h"
#include "datavalues/MemDataStringHeap.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro::convtest {

inline constexpr std::array<TTextSourceKind, 4> kTextKinds = {
    TTextSourceKind::String, TTextSourceKind::ExtString, TTextSourceKind::WideString,
    TTextSourceKind::ExtWideString};

inline const char* KindName(TTextSourceKind kind) {
  static const char* const names[] = {"dtString", "dtExtString", "dtWideString", "dtExtWideString"};
  return names[static_cast<int>(kind)];
}

// The four converters of one destination, in the order of kTextKinds.
using TextFamily = std::array<TConvertProcedure, 4>;

// A source text held in one of the four forms. 8-bit texts are given as UTF-8 bytes and
// widened for the UTF-16 forms (with '?' for invalid bytes); a UTF-16 text can be given as
// it stands. The Ext forms hold their characters and a terminator in a block of `heap`.
class TextSource {
 public:
  TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;
  ~TextSource() { Free(); }

  // Sets Source and SourceLen (the text's length in units unless `len` is given) and clears
  // SourceOffset.
  void Fill(TConvertInfo& info, TTextSourceKind kind, std::string_view text) {
    if (TTextSourceConverterHelpers::IsWideSource(kind)) {
      FillWide(info, kind, Utf8DecodeString(text));
    } else {
      Free();
      ansi_.assign(text);
      ansi_.push_back('\0');
      info.SourceLen = static_cast<int32_t>(text.size());
      info.SourceOffset = 0;
      if (kind == TTextSourceKind::ExtString) {
        block_ = heap.NewBuf(static_cast<int32_t>(ansi_.size()));
        std::memcpy(block_, ansi_.data(), ansi_.size());
        info.Source = &block_;
      } else {
        info.Source = ansi_.data();
      }
    }
  }

  void FillWide(TConvertInfo& info, TTextSourceKind kind, std::u16string_view text) {
    Free();
    wide_.assign(text);
    wide_.push_back(0);
    info.SourceLen = static_cast<int32_t>(text.size());
    info.SourceOffset = 0;
    if (kind == TTextSourceKind::ExtWideString) {
      block_ = heap.NewBuf(static_cast<int32_t>(wide_.size() * 2));
      std::memcpy(block_, wide_.data(), wide_.size() * 2);
      info.Source = &block_;
    } else {
      info.Source = wide_.data();
    }
  }

  TStringHeap heap;

 private:
  void Free() {
    if (block_ != nullptr) heap.DisposeBuf(block_);
    block_ = nullptr;
  }

  std::string ansi_;
  std::u16string wide_;
  void* block_ = nullptr;
};

// Number texts for comparing the in-place reading of 8-bit sources with the full reading
// (which every UTF-16 source takes): random texts of the integer and float syntaxes with
// blanks, controls and NULs around them, signs, leading zeros, 15 to 20 digits, decimals,
// exponents and stray characters, and the edges (integer ranges, 255 / 256 characters,
// halfway cases, the double and single ranges, subnormals). ASCII only, so that the UTF-16
// form holds the same text.
inline std::vector<std::string> NumberTexts(uint64_t seed, int count) {
  std::vector<std::string> texts = {
      "0", "-0", "+0", "00", "-", "+", "", " ", "+-1", "--1", "1-", "1+", ".5", "5.", ".", "-.5", "1e", "e5",
      "1e+", "1.5.5", "1,000", "12a", "0x1A", "$7F", "%101", "&17", "Nan", "-inf", "Infinity", "1 2",
      "127", "128", "-128", "-129", "255", "256", "32767", "32768", "-32768", "-32769", "65535", "65536",
      "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
      "999999999999999999", "-999999999999999999", "1000000000000000000", "9223372036854775807",
      "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
      "18446744073709551616", "000000000000000000000000042", "-00000000000000000042",
      "9007199254740993", "9007199254740992.5", "9007199254740995", "18014398509481987", "16777217",
      "16777219", "0.1", "0.3", "1e23", "8.5e-1", "4.9e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "1e-310", "1e-320", "2.2250738585072011e-308", "1.7976931348623157e308",
      "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "3.4e38", "3.4000001e38", "3.40282347e38",
      "3.40282357e38", "1.4e-45", "1e-46", "123456789012345678.9", "1234567890123456789e-27",
      "1234567890123456789e8", "1e27", "1e28", "1e-27", "1e-28", "0.0000000000000000000000000001",
      "1.00000000000000011102230246251565404236316680908203125", "1e0000000000000000000005", "1e1000000000",
      std::string(255, '0') + "7", std::string(254, '0') + "7", std::string(256, '0') + "7",
      std::string(254, '0') + "7.5", " " + std::string(254, '0') + "7 "};
  std::mt19937_64 random(seed);
  auto pick = [&](std::initializer_list<const char*> pieces) {
    return std::string(pieces.begin()[random() % pieces.size()]);
  };
  auto digits = [&](size_t n) {
    std::string d;
    for (size_t i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
    return d;
  };
  const std::string nul(1, '\0');
  for (int i = 0; i < count; ++i) {
    std::string body;
    switch (random() % 4) {
      case 0: {  // an integer
        static constexpr size_t lengths[] = {1, 2, 3, 4, 5, 8, 9, 10, 11, 15, 16, 17, 18, 19, 20, 21};
        body = digits(lengths[random() % std::size(lengths)]);
        break;
      }
      case 1: {  // near a range edge
        static constexpr uint64_t edges[] = {127, 255, 32767, 65535, 2147483647, 4294967295,
                                             9007199254740992, 999999999999999999, 9223372036854775807,
                                             18446744073709551615u};
        const uint64_t edge = edges[random() % std::size(edges)];
        const uint64_t delta = random() % 5;
        body = std::to_string(random() % 2 ? edge - delta : edge + delta);
        break;
      }
      default: {  // a float
        body = digits(random() % 12);
        if (random() % 4 != 0) body += "." + digits(random() % 14);
        if (random() % 3 == 0) {
          body += pick({"e", "E", "e-", "e+", "E-"});
          body += std::to_string(random() % (random() % 8 == 0 ? 400 : 40));
        }
        break;
      }
    }
    if (random() % 5 == 0) body.insert(0, std::string(random() % 4, '0'));
    if (random() % 25 == 0) body.insert(random() % (body.size() + 1), pick({" ", ",", ".", "x", "$", "e", "-", "\t"}));
    if (random() % 40 == 0) body.insert(random() % (body.size() + 1), nul);
    std::string text = pick({"", "", "", "", " ", "  ", "\t", "\x01"});
    if (random() % 30 == 0) text += nul;
    text += pick({"", "", "", "-", "-", "+"}) + body;
    text += pick({"", "", "", "", " ", "   ", "\t\r\n"});
    if (random() % 30 == 0) text += nul;
    texts.push_back(std::move(text));
  }
  return texts;
}

// Text shown in a failure message: controls and NULs as \xNN.
inline std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[(c >> 4) & 0xF];
      out += hex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Runs the dtString and dtExtString converter of `family` (which read 8-bit texts in place)
// and the dtWideString one (the full reading) on each text, with and without ignore, and
// expects the same status and the same destination bytes (width of them, preset to 0xA5).
inline void ExpectInPlaceReadingAsFullReading(const TextFamily& family, size_t width,
                                              const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (const bool ignore : {false, true}) {
      TConvertStatus statuses[3];
      uint8_t bytes[3][16];
      for (size_t k = 0; k < 3; ++k) {
        TextSource source;
        TConvertInfo info;
        source.Fill(info, kTextKinds[k], text);
        std::memset(bytes[k], 0xA5, sizeof bytes[k]);
        info.Dest = bytes[k] + 1;
        info.IgnoreConvertErrors = ignore;
        statuses[k] = family[k](info);
      }
      for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[k]) << " '" << Printable(text) << "' ignore "
                                          << ignore);
        EXPECT_EQ(statuses[k], statuses[2]);
        EXPECT_EQ(std::memcmp(bytes[k], bytes[2], width + 2), 0);
      }
    }
  }
}

}  // namespace kestro::convtest

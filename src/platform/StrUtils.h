// Text helpers: ASCII case rules, the locale-independent Unicode case rules, UTF-8 <-> UTF-16,
// trimming, quoting, replacing and the 1-based position helpers.
//
// Two families of comparison live here.
//  - The ASCII family (CompareText, SameText, UpperCase, LowerCase) folds only the bytes
//    'a'..'z' / 'A'..'Z' and compares bytes as unsigned numbers. It is the rule for
//    identifiers, keywords and option names.
//  - The "locale-aware" family (AnsiCompareText, AnsiUpperCase, WideCompareText, ...) works
//    on UTF-8 (8-bit) and UTF-16 (wide) text with one fixed, locale-independent rule: simple
//    (one character to one character) Unicode case mapping, and ordering by code point.
//    Case-insensitive comparisons compare the upper-case mapping of each character, so on
//    ASCII text they give exactly the sign CompareText gives. Bytes that are not valid UTF-8
//    are kept unchanged by the case mappings and compare after every valid character of the
//    same position (each such byte b counts as the value 0x110000 + b); unpaired UTF-16
//    surrogates are kept unchanged and compare by their own value.
//
// All comparisons answer -1, 0 or 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Types.h"

namespace kestro {

// --- ASCII ---------------------------------------------------------------------------

// Case-sensitive: unsigned bytes over the shorter length, then the shorter text first.
int CompareStr(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
// As CompareStr with 'a'..'z' turned into 'A'..'Z' first (no other byte changes).
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
char UpCase(char c);

// --- Unicode (locale-aware compares) -----------------------------------------------------

// Simple case mapping of one code point (the code point itself when it has none).
char32_t UnicodeToUpper(char32_t c);
char32_t UnicodeToLower(char32_t c);

// 8-bit (UTF-8) text.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);
// Zero-terminated forms (a null pointer counts as the empty text).
int AnsiStrComp(const char* a, const char* b);
int AnsiStrIComp(const char* a, const char* b);

// UTF-16 text.
int WideCompareStr(std::u16string_view a, std::u16string_view b);
int WideCompareText(std::u16string_view a, std::u16string_view b);
bool WideSameStr(std::u16string_view a, std::u16string_view b);
bool WideSameText(std::u16string_view a, std::u16string_view b);
WideString WideUpperCase(std::u16string_view s);
WideString WideLowerCase(std::u16string_view s);

// Conversion between the two forms, on the same walk: strict UTF-8 (no overlong forms, no
// surrogates, at most U+10FFFF) and UTF-16 surrogate pairs. Each byte that does not start a
// valid UTF-8 sequence, and each unpaired surrogate, becomes U+FFFD.
WideString Utf8ToUtf16(std::string_view s);
AnsiString Utf16ToUtf8(std::u16string_view s);

// --- Trimming, quoting, replacing ----------------------------------------------------------

// Drop the bytes <= ' ' at both ends / the start / the end.
AnsiString Trim(std::string_view s);
AnsiString TrimLeft(std::string_view s);
AnsiString TrimRight(std::string_view s);

// The text between two quote characters, each quote inside doubled: QuotedStr("it's")
// is 'it''s'.
AnsiString QuotedStr(std::string_view s, char quote = '\'');
AnsiString AnsiQuotedStr(std::string_view s, char quote);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// Replaces the first (rfReplaceAll: every) occurrence of oldPattern; with rfIgnoreCase the
// occurrences are found under the Unicode case rule above. An empty pattern replaces nothing.
AnsiString StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                         TReplaceFlags flags);

// --- 1-based positions --------------------------------------------------------------------

// Position of the first occurrence of sub in s at or after the 1-based offset; 0 when absent
// (and for an empty sub or an offset outside 1..Length(s)).
size_t Pos(std::string_view sub, std::string_view s, size_t offset = 1);
// Up to count bytes from the 1-based index; an index below 1 counts as 1, beyond the end
// gives the empty text.
AnsiString Copy(std::string_view s, int64_t index, int64_t count);

}  // namespace kestro

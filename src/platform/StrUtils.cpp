/*
 * Compares, case-maps, converts, trims, quotes, searches and cuts texts, in a plain byte version
 * and in versions that decode UTF-8 or UTF-16. The decoding versions share a few loops that read
 * one code point at a time, and look up its case in two sorted range tables. Comparisons that
 * ignore case fold both sides to upper case and give -1, 0 or 1. Functions that return a text
 * build a new one and leave their input alone; positions taken and returned at the end of the code
 * count from 1.
 */
#include "platform/StrUtils.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Ascii.h"

namespace kestro {

// --- ASCII ---------------------------------------------------------------------------

namespace {

// Reduces a size difference to its sign while it is still 64 bits wide; narrowing it to int first
// could lose or flip the sign.
inline int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The first differing folded byte decides; if there is none, the shorter text comes first. "ab"
// against "abc" compares two equal bytes, then returns Sign(2 - 3) = -1.
template <class Fold>
int CompareBytes(std::string_view a, std::string_view b, Fold fold) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned values keep bytes from 0x80 up above ASCII on every platform: 0xC3 ranks after 'z'
    // (0x7A), where a signed char would make it negative and rank it first.
    const unsigned char ca = fold(static_cast<unsigned char>(a[i]));
    const unsigned char cb = fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

}  // namespace

int CompareStr(std::string_view a, std::string_view b) {
  return CompareBytes(a, b, [](unsigned char c) { return c; });
}
bool SameStr(std::string_view a, std::string_view b) { return a == b; }

// The direction of the fold affects the order: '_' (0x5F) lies between the upper and lower case
// letters. Folded to upper case, 'b' becomes 0x42, so "a_" comes after "ab"; folding to lower case
// would reverse them.
int CompareText(std::string_view a, std::string_view b) {
  return CompareBytes(a, b, [](unsigned char c) { return static_cast<unsigned char>(AsciiUpper(static_cast<char>(c))); });
}
// The size test is a valid shortcut here because the fold works byte by byte and cannot change a
// length. AnsiSameText has no such shortcut.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

AnsiString UpperCase(std::string_view s) {
  AnsiString r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

AnsiString LowerCase(std::string_view s) {
  AnsiString r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

char UpCase(char c) { return AsciiUpper(c); }

// --- Unicode case mapping ------------------------------------------------------------------
//
// Simple case mappings as ranges: every code point first, first + stride, ... up to last maps
// to itself plus delta. The ranges of one table are sorted and their spans do not overlap.
// Made from the Unicode 14 character data; the letters with only a multi-character full
// mapping keep their simple mapping (the Greek letters with ypogegrammeni map to their
// prosgegrammeni forms, U+0130 lowers to 'i'; U+00DF and the like have none).

namespace {

// One run of code points that share a case offset. {0x0101, 0x012F, 2, -1} covers the odd values
// only: 0x0103 maps to 0x0102, while 0x0102 lies in the span but is not a member.
struct TCaseRange {
  uint32_t first;
  uint32_t last;
  // At least 1, since MapCase divides by it.
  uint8_t stride;
  // Signed, as either table may map upwards or downwards: 0x00FF + 121 = 0x0178 in kToUpper.
  int32_t delta;
};

// MapCase searches this by halving, so a new range has to go in at its sorted place. Several
// letters may share one upper case: 0x03C2 - 31 and 0x03C3 - 32 both give 0x03A3, which makes the
// two forms of sigma equal when case is ignored.
constexpr TCaseRange kToUpper[] = {
  {0x0061, 0x007A, 1, -32}, {0x00B5, 0x00B5, 1, 743}, {0x00E0, 0x00F6, 1, -32},
  {0x00F8, 0x00FE, 1, -32}, {0x00FF, 0x00FF, 1, 121}, {0x0101, 0x012F, 2, -1},
  {0x0131, 0x0131, 1, -232}, {0x0133, 0x0137, 2, -1}, {0x013A, 0x0148, 2, -1},
  {0x014B, 0x0177, 2, -1}, {0x017A, 0x017E, 2, -1}, {0x017F, 0x017F, 1, -300},
  {0x0180, 0x0180, 1, 195}, {0x0183, 0x0185, 2, -1}, {0x0188, 0x0188, 1, -1},
  {0x018C, 0x018C, 1, -1}, {0x0192, 0x0192, 1, -1}, {0x0195, 0x0195, 1, 97},
  {0x0199, 0x0199, 1, -1}, {0x019A, 0x019A, 1, 163}, {0x019E, 0x019E, 1, 130},
  {0x01A1, 0x01A5, 2, -1}, {0x01A8, 0x01A8, 1, -1}, {0x01AD, 0x01AD, 1, -1},
  {0x01B0, 0x01B0, 1, -1}, {0x01B4, 0x01B6, 2, -1}, {0x01B9, 0x01B9, 1, -1},
  {0x01BD, 0x01BD, 1, -1}, {0x01BF, 0x01BF, 1, 56}, {0x01C5, 0x01C5, 1, -1},
  {0x01C6, 0x01C6, 1, -2}, {0x01C8, 0x01C8, 1, -1}, {0x01C9, 0x01C9, 1, -2},
  {0x01CB, 0x01CB, 1, -1}, {0x01CC, 0x01CC, 1, -2}, {0x01CE, 0x01DC, 2, -1},
  {0x01DD, 0x01DD, 1, -79}, {0x01DF, 0x01EF, 2, -1}, {0x01F2, 0x01F2, 1, -1},
  {0x01F3, 0x01F3, 1, -2}, {0x01F5, 0x01F5, 1, -1}, {0x01F9, 0x021F, 2, -1},
  {0x0223, 0x0233, 2, -1}, {0x023C, 0x023C, 1, -1}, {0x023F, 0x0240, 1, 10815},
  {0x0242, 0x0242, 1, -1}, {0x0247, 0x024F, 2, -1}, {0x0250, 0x0250, 1, 10783},
  {0x0251, 0x0251, 1, 10780}, {0x0252, 0x0252, 1, 10782}, {0x0253, 0x0253, 1, -210},
  {0x0254, 0x0254, 1, -206}, {0x0256, 0x0257, 1, -205}, {0x0259, 0x0259, 1, -202},
  {0x025B, 0x025B, 1, -203}, {0x025C, 0x025C, 1, 42319}, {0x0260, 0x0260, 1, -205},
  {0x0261, 0x0261, 1, 42315}, {0x0263, 0x0263, 1, -207}, {0x0265, 0x0265, 1, 42280},
  {0x0266, 0x0266, 1, 42308}, {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211},
  {0x026A, 0x026A, 1, 42308}, {0x026B, 0x026B, 1, 10743}, {0x026C, 0x026C, 1, 42305},
  {0x026F, 0x026F, 1, -211}, {0x0271, 0x0271, 1, 10749}, {0x0272, 0x0272, 1, -213},
  {0x0275, 0x0275, 1, -214}, {0x027D, 0x027D, 1, 10727}, {0x0280, 0x0280, 1, -218},
  {0x0282, 0x0282, 1, 42307}, {0x0283, 0x0283, 1, -218}, {0x0287, 0x0287, 1, 42282},
  {0x0288, 0x0288, 1, -218}, {0x0289, 0x0289, 1, -69}, {0x028A, 0x028B, 1, -217},
  {0x028C, 0x028C, 1, -71}, {0x0292, 0x0292, 1, -219}, {0x029D, 0x029D, 1, 42261},
  {0x029E, 0x029E, 1, 42258}, {0x0345, 0x0345, 1, 84}, {0x0371, 0x0373, 2, -1},
  {0x0377, 0x0377, 1, -1}, {0x037B, 0x037D, 1, 130}, {0x03AC, 0x03AC, 1, -38},
  {0x03AD, 0x03AF, 1, -37}, {0x03B1, 0x03C1, 1, -32}, {0x03C2, 0x03C2, 1, -31},
  {0x03C3, 0x03CB, 1, -32}, {0x03CC, 0x03CC, 1, -64}, {0x03CD, 0x03CE, 1, -63},
  {0x03D0, 0x03D0, 1, -62}, {0x03D1, 0x03D1, 1, -57}, {0x03D5, 0x03D5, 1, -47},
  {0x03D6, 0x03D6, 1, -54}, {0x03D7, 0x03D7, 1, -8}, {0x03D9, 0x03EF, 2, -1},
  {0x03F0, 0x03F0, 1, -86}, {0x03F1, 0x03F1, 1, -80}, {0x03F2, 0x03F2, 1, 7},
  {0x03F3, 0x03F3, 1, -116}, {0x03F5, 0x03F5, 1, -96}, {0x03F8, 0x03F8, 1, -1},
  {0x03FB, 0x03FB, 1, -1}, {0x0430, 0x044F, 1, -32}, {0x0450, 0x045F, 1, -80},
  {0x0461, 0x0481, 2, -1}, {0x048B, 0x04BF, 2, -1}, {0x04C2, 0x04CE, 2, -1},
  {0x04CF, 0x04CF, 1, -15}, {0x04D1, 0x052F, 2, -1}, {0x0561, 0x0586, 1, -48},
  {0x10D0, 0x10FA, 1, 3008}, {0x10FD, 0x10FF, 1, 3008}, {0x13F8, 0x13FD, 1, -8},
  {0x1C80, 0x1C80, 1, -6254}, {0x1C81, 0x1C81, 1, -6253}, {0x1C82, 0x1C82, 1, -6244},
  {0x1C83, 0x1C84, 1, -6242}, {0x1C85, 0x1C85, 1, -6243}, {0x1C86, 0x1C86, 1, -6236},
  {0x1C87, 0x1C87, 1, -6181}, {0x1C88, 0x1C88, 1, 35266}, {0x1D79, 0x1D79, 1, 35332},
  {0x1D7D, 0x1D7D, 1, 3814}, {0x1D8E, 0x1D8E, 1, 35384}, {0x1E01, 0x1E95, 2, -1},
  {0x1E9B, 0x1E9B, 1, -59}, {0x1EA1, 0x1EFF, 2, -1}, {0x1F00, 0x1F07, 1, 8},
  {0x1F10, 0x1F15, 1, 8}, {0x1F20, 0x1F27, 1, 8}, {0x1F30, 0x1F37, 1, 8}, {0x1F40, 0x1F45, 1, 8},
  {0x1F51, 0x1F57, 2, 8}, {0x1F60, 0x1F67, 1, 8}, {0x1F70, 0x1F71, 1, 74},
  {0x1F72, 0x1F75, 1, 86}, {0x1F76, 0x1F77, 1, 100}, {0x1F78, 0x1F79, 1, 128},
  {0x1F7A, 0x1F7B, 1, 112}, {0x1F7C, 0x1F7D, 1, 126}, {0x1F80, 0x1F87, 1, 8},
  {0x1F90, 0x1F97, 1, 8}, {0x1FA0, 0x1FA7, 1, 8}, {0x1FB0, 0x1FB1, 1, 8}, {0x1FB3, 0x1FB3, 1, 9},
  {0x1FBE, 0x1FBE, 1, -7205}, {0x1FC3, 0x1FC3, 1, 9}, {0x1FD0, 0x1FD1, 1, 8},
  {0x1FE0, 0x1FE1, 1, 8}, {0x1FE5, 0x1FE5, 1, 7}, {0x1FF3, 0x1FF3, 1, 9},
  {0x214E, 0x214E, 1, -28}, {0x2170, 0x217F, 1, -16}, {0x2184, 0x2184, 1, -1},
  {0x24D0, 0x24E9, 1, -26}, {0x2C30, 0x2C5F, 1, -48}, {0x2C61, 0x2C61, 1, -1},
  {0x2C65, 0x2C65, 1, -10795}, {0x2C66, 0x2C66, 1, -10792}, {0x2C68, 0x2C6C, 2, -1},
  {0x2C73, 0x2C73, 1, -1}, {0x2C76, 0x2C76, 1, -1}, {0x2C81, 0x2CE3, 2, -1},
  {0x2CEC, 0x2CEE, 2, -1}, {0x2CF3, 0x2CF3, 1, -1}, {0x2D00, 0x2D25, 1, -7264},
  {0x2D27, 0x2D27, 1, -7264}, {0x2D2D, 0x2D2D, 1, -7264}, {0xA641, 0xA66D, 2, -1},
  {0xA681, 0xA69B, 2, -1}, {0xA723, 0xA72F, 2, -1}, {0xA733, 0xA76F, 2, -1},
  {0xA77A, 0xA77C, 2, -1}, {0xA77F, 0xA787, 2, -1}, {0xA78C, 0xA78C, 1, -1},
  {0xA791, 0xA793, 2, -1}, {0xA794, 0xA794, 1, 48}, {0xA797, 0xA7A9, 2, -1},
  {0xA7B5, 0xA7C3, 2, -1}, {0xA7C8, 0xA7CA, 2, -1}, {0xA7D1, 0xA7D1, 1, -1},
  {0xA7D7, 0xA7D9, 2, -1}, {0xA7F6, 0xA7F6, 1, -1}, {0xAB53, 0xAB53, 1, -928},
  {0xAB70, 0xABBF, 1, -38864}, {0xFF41, 0xFF5A, 1, -32}, {0x10428, 0x1044F, 1, -40},
  {0x104D8, 0x104FB, 1, -40}, {0x10597, 0x105A1, 1, -39}, {0x105A3, 0x105B1, 1, -39},
  {0x105B3, 0x105B9, 1, -39}, {0x105BB, 0x105BC, 1, -39}, {0x10CC0, 0x10CF2, 1, -64},
  {0x118C0, 0x118DF, 1, -32}, {0x16E60, 0x16E7F, 1, -32}, {0x1E922, 0x1E943, 1, -34},
};
// Sorted like kToUpper, but not its inverse, so a change to one table does not simply mirror into
// the other. 0x212A - 8383 gives 'k', yet 'k' goes up to 'K'; 0x1E9E - 7615 gives 0x00DF, which
// has no entry in kToUpper. Mapping down and up again may therefore not restore a text.
constexpr TCaseRange kToLower[] = {
  {0x0041, 0x005A, 1, 32}, {0x00C0, 0x00D6, 1, 32}, {0x00D8, 0x00DE, 1, 32},
  {0x0100, 0x012E, 2, 1}, {0x0130, 0x0130, 1, -199}, {0x0132, 0x0136, 2, 1},
  {0x0139, 0x0147, 2, 1}, {0x014A, 0x0176, 2, 1}, {0x0178, 0x0178, 1, -121},
  {0x0179, 0x017D, 2, 1}, {0x0181, 0x0181, 1, 210}, {0x0182, 0x0184, 2, 1},
  {0x0186, 0x0186, 1, 206}, {0x0187, 0x0187, 1, 1}, {0x0189, 0x018A, 1, 205},
  {0x018B, 0x018B, 1, 1}, {0x018E, 0x018E, 1, 79}, {0x018F, 0x018F, 1, 202},
  {0x0190, 0x0190, 1, 203}, {0x0191, 0x0191, 1, 1}, {0x0193, 0x0193, 1, 205},
  {0x0194, 0x0194, 1, 207}, {0x0196, 0x0196, 1, 211}, {0x0197, 0x0197, 1, 209},
  {0x0198, 0x0198, 1, 1}, {0x019C, 0x019C, 1, 211}, {0x019D, 0x019D, 1, 213},
  {0x019F, 0x019F, 1, 214}, {0x01A0, 0x01A4, 2, 1}, {0x01A6, 0x01A6, 1, 218},
  {0x01A7, 0x01A7, 1, 1}, {0x01A9, 0x01A9, 1, 218}, {0x01AC, 0x01AC, 1, 1},
  {0x01AE, 0x01AE, 1, 218}, {0x01AF, 0x01AF, 1, 1}, {0x01B1, 0x01B2, 1, 217},
  {0x01B3, 0x01B5, 2, 1}, {0x01B7, 0x01B7, 1, 219}, {0x01B8, 0x01B8, 1, 1},
  {0x01BC, 0x01BC, 1, 1}, {0x01C4, 0x01C4, 1, 2}, {0x01C5, 0x01C5, 1, 1}, {0x01C7, 0x01C7, 1, 2},
  {0x01C8, 0x01C8, 1, 1}, {0x01CA, 0x01CA, 1, 2}, {0x01CB, 0x01DB, 2, 1}, {0x01DE, 0x01EE, 2, 1},
  {0x01F1, 0x01F1, 1, 2}, {0x01F2, 0x01F4, 2, 1}, {0x01F6, 0x01F6, 1, -97},
  {0x01F7, 0x01F7, 1, -56}, {0x01F8, 0x021E, 2, 1}, {0x0220, 0x0220, 1, -130},
  {0x0222, 0x0232, 2, 1}, {0x023A, 0x023A, 1, 10795}, {0x023B, 0x023B, 1, 1},
  {0x023D, 0x023D, 1, -163}, {0x023E, 0x023E, 1, 10792}, {0x0241, 0x0241, 1, 1},
  {0x0243, 0x0243, 1, -195}, {0x0244, 0x0244, 1, 69}, {0x0245, 0x0245, 1, 71},
  {0x0246, 0x024E, 2, 1}, {0x0370, 0x0372, 2, 1}, {0x0376, 0x0376, 1, 1},
  {0x037F, 0x037F, 1, 116}, {0x0386, 0x0386, 1, 38}, {0x0388, 0x038A, 1, 37},
  {0x038C, 0x038C, 1, 64}, {0x038E, 0x038F, 1, 63}, {0x0391, 0x03A1, 1, 32},
  {0x03A3, 0x03AB, 1, 32}, {0x03CF, 0x03CF, 1, 8}, {0x03D8, 0x03EE, 2, 1},
  {0x03F4, 0x03F4, 1, -60}, {0x03F7, 0x03F7, 1, 1}, {0x03F9, 0x03F9, 1, -7},
  {0x03FA, 0x03FA, 1, 1}, {0x03FD, 0x03FF, 1, -130}, {0x0400, 0x040F, 1, 80},
  {0x0410, 0x042F, 1, 32}, {0x0460, 0x0480, 2, 1}, {0x048A, 0x04BE, 2, 1},
  {0x04C0, 0x04C0, 1, 15}, {0x04C1, 0x04CD, 2, 1}, {0x04D0, 0x052E, 2, 1},
  {0x0531, 0x0556, 1, 48}, {0x10A0, 0x10C5, 1, 7264}, {0x10C7, 0x10C7, 1, 7264},
  {0x10CD, 0x10CD, 1, 7264}, {0x13A0, 0x13EF, 1, 38864}, {0x13F0, 0x13F5, 1, 8},
  {0x1C90, 0x1CBA, 1, -3008}, {0x1CBD, 0x1CBF, 1, -3008}, {0x1E00, 0x1E94, 2, 1},
  {0x1E9E, 0x1E9E, 1, -7615}, {0x1EA0, 0x1EFE, 2, 1}, {0x1F08, 0x1F0F, 1, -8},
  {0x1F18, 0x1F1D, 1, -8}, {0x1F28, 0x1F2F, 1, -8}, {0x1F38, 0x1F3F, 1, -8},
  {0x1F48, 0x1F4D, 1, -8}, {0x1F59, 0x1F5F, 2, -8}, {0x1F68, 0x1F6F, 1, -8},
  {0x1F88, 0x1F8F, 1, -8}, {0x1F98, 0x1F9F, 1, -8}, {0x1FA8, 0x1FAF, 1, -8},
  {0x1FB8, 0x1FB9, 1, -8}, {0x1FBA, 0x1FBB, 1, -74}, {0x1FBC, 0x1FBC, 1, -9},
  {0x1FC8, 0x1FCB, 1, -86}, {0x1FCC, 0x1FCC, 1, -9}, {0x1FD8, 0x1FD9, 1, -8},
  {0x1FDA, 0x1FDB, 1, -100}, {0x1FE8, 0x1FE9, 1, -8}, {0x1FEA, 0x1FEB, 1, -112},
  {0x1FEC, 0x1FEC, 1, -7}, {0x1FF8, 0x1FF9, 1, -128}, {0x1FFA, 0x1FFB, 1, -126},
  {0x1FFC, 0x1FFC, 1, -9}, {0x2126, 0x2126, 1, -7517}, {0x212A, 0x212A, 1, -8383},
  {0x212B, 0x212B, 1, -8262}, {0x2132, 0x2132, 1, 28}, {0x2160, 0x216F, 1, 16},
  {0x2183, 0x2183, 1, 1}, {0x24B6, 0x24CF, 1, 26}, {0x2C00, 0x2C2F, 1, 48},
  {0x2C60, 0x2C60, 1, 1}, {0x2C62, 0x2C62, 1, -10743}, {0x2C63, 0x2C63, 1, -3814},
  {0x2C64, 0x2C64, 1, -10727}, {0x2C67, 0x2C6B, 2, 1}, {0x2C6D, 0x2C6D, 1, -10780},
  {0x2C6E, 0x2C6E, 1, -10749}, {0x2C6F, 0x2C6F, 1, -10783}, {0x2C70, 0x2C70, 1, -10782},
  {0x2C72, 0x2C72, 1, 1}, {0x2C75, 0x2C75, 1, 1}, {0x2C7E, 0x2C7F, 1, -10815},
  {0x2C80, 0x2CE2, 2, 1}, {0x2CEB, 0x2CED, 2, 1}, {0x2CF2, 0x2CF2, 1, 1}, {0xA640, 0xA66C, 2, 1},
  {0xA680, 0xA69A, 2, 1}, {0xA722, 0xA72E, 2, 1}, {0xA732, 0xA76E, 2, 1}, {0xA779, 0xA77B, 2, 1},
  {0xA77D, 0xA77D, 1, -35332}, {0xA77E, 0xA786, 2, 1}, {0xA78B, 0xA78B, 1, 1},
  {0xA78D, 0xA78D, 1, -42280}, {0xA790, 0xA792, 2, 1}, {0xA796, 0xA7A8, 2, 1},
  {0xA7AA, 0xA7AA, 1, -42308}, {0xA7AB, 0xA7AB, 1, -42319}, {0xA7AC, 0xA7AC, 1, -42315},
  {0xA7AD, 0xA7AD, 1, -42305}, {0xA7AE, 0xA7AE, 1, -42308}, {0xA7B0, 0xA7B0, 1, -42258},
  {0xA7B1, 0xA7B1, 1, -42282}, {0xA7B2, 0xA7B2, 1, -42261}, {0xA7B3, 0xA7B3, 1, 928},
  {0xA7B4, 0xA7C2, 2, 1}, {0xA7C4, 0xA7C4, 1, -48}, {0xA7C5, 0xA7C5, 1, -42307},
  {0xA7C6, 0xA7C6, 1, -35384}, {0xA7C7, 0xA7C9, 2, 1}, {0xA7D0, 0xA7D0, 1, 1},
  {0xA7D6, 0xA7D8, 2, 1}, {0xA7F5, 0xA7F5, 1, 1}, {0xFF21, 0xFF3A, 1, 32},
  {0x10400, 0x10427, 1, 40}, {0x104B0, 0x104D3, 1, 40}, {0x10570, 0x1057A, 1, 39},
  {0x1057C, 0x1058A, 1, 39}, {0x1058C, 0x10592, 1, 39}, {0x10594, 0x10595, 1, 39},
  {0x10C80, 0x10CB2, 1, 64}, {0x118A0, 0x118BF, 1, 32}, {0x16E40, 0x16E5F, 1, 32},
  {0x1E900, 0x1E921, 1, 34},
};
// Finds the one range that could hold c and applies its delta; a code point without a mapping
// comes back unchanged. For 0x0103 in kToUpper the search stops at the range starting at 0x0131,
// the step back gives 0x0101..0x012F, the offset 2 fits the stride of 2, and the result is 0x0102.
template <size_t N>
char32_t MapCase(const TCaseRange (&table)[N], char32_t c) {
  const TCaseRange* end = table + N;
  // The last range starting at or before c.
  const TCaseRange* r = std::upper_bound(table, end, static_cast<uint32_t>(c),
                                         [](uint32_t v, const TCaseRange& e) { return v < e.first; });
  // c lies before the first range, so there is no earlier entry to step back to.
  if (r == table) return c;
  --r;
  // Rejects a c in the gap after the range, or one that the stride skips. The subtraction cannot
  // wrap, because the search has ensured first <= c.
  if (c > r->last || (c - r->first) % r->stride != 0) return c;
  // Added as signed numbers so that a negative delta subtracts.
  return static_cast<char32_t>(static_cast<int32_t>(c) + r->delta);
}

}  // namespace

// ASCII skips the table search. The bound also keeps the cast to char lossless; larger values
// would be cut to one byte.
char32_t UnicodeToUpper(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiUpper(static_cast<char>(c)));
  return MapCase(kToUpper, c);
}

char32_t UnicodeToLower(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  return MapCase(kToLower, c);
}

// --- UTF-8 / UTF-16 walking ----------------------------------------------------------------
//
// Invalid UTF-8 bytes pass through: they compare by their value above every character and
// are kept as they are by the case mappings.

namespace {

// Reads at i and moves i past what was read, which is what lets the loops below end. Comparing,
// mapping and matching all read through here, so they treat invalid bytes alike.
inline char32_t NextUtf8(std::string_view s, size_t& i) { return ReadUtf8(s, i, TUtfInvalid::PassThrough); }

// A raw byte's value is a marker rather than a character, so it must not reach the case table.
inline char32_t FoldForCompare(char32_t c) {
  return IsUtf8RawByte(c) ? c : UnicodeToUpper(c);
}

// Each text has its own index, because equal characters may differ in length. With ignoreCase,
// U+017F (two bytes) and 's' (one byte) both fold to 'S', leaving i at 2 and j at 1, and the texts
// compare equal.
int CompareUtf8(std::string_view a, std::string_view b, bool ignoreCase) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = NextUtf8(a, i);
    char32_t cb = NextUtf8(b, j);
    if (ignoreCase) {
      ca = FoldForCompare(ca);
      cb = FoldForCompare(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // The common part is equal, so the text with something left is the greater one; if both have
  // ended, they are equal.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Orders by code point, not by unit. U+10428 is stored as 0xD801 0xDC28, so comparing units would
// put it before U+FF41, although its code point is greater. Raw bytes do not occur in UTF-16,
// hence the direct call of UnicodeToUpper.
int CompareUtf16(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = ReadUtf16(a, i);
    char32_t cb = ReadUtf16(b, j);
    if (ignoreCase) {
      ca = UnicodeToUpper(ca);
      cb = UnicodeToUpper(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// The reserved size is only a first estimate, as a mapping can change the byte length: U+0250
// takes two bytes and its upper case U+2C6F three. The output then grows as needed.
template <class Map>
AnsiString MapUtf8(std::string_view s, Map map) {
  AnsiString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char32_t c = NextUtf8(s, i);
    // Reading and writing must both use PassThrough, so that an invalid byte comes out as it went
    // in.
    AppendUtf8(out, IsUtf8RawByte(c) ? c : map(c), TUtfInvalid::PassThrough);
  }
  return out;
}

// ReadUtf16 advances i inside the nested call, so the loop needs no step of its own. Both case
// tables keep a code point on its side of 0x10000, so a mapped character takes as many units as
// before and the reserved size fits.
template <class Map>
WideString MapUtf16(std::u16string_view s, Map map) {
  WideString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) AppendUtf16(out, map(ReadUtf16(s, i)));
  return out;
}

// Building a string_view from a null pointer is undefined, so null becomes the empty text.
// AnsiStrComp and AnsiStrIComp thus find null and "" equal.
std::string_view ZView(const char* p) { return p ? std::string_view(p) : std::string_view(); }

}  // namespace

int AnsiCompareStr(std::string_view a, std::string_view b) { return CompareUtf8(a, b, false); }
int AnsiCompareText(std::string_view a, std::string_view b) { return CompareUtf8(a, b, true); }
// Exact equality needs no decoding, since identical bytes are identical text.
bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }
// Sizes cannot be compared first: U+017F and 's' match here with two bytes against one.
bool AnsiSameText(std::string_view a, std::string_view b) { return CompareUtf8(a, b, true) == 0; }
// One code point always gives one code point, so U+00DF, which has no simple upper case, stays as
// it is and never becomes "SS".
AnsiString AnsiUpperCase(std::string_view s) { return MapUtf8(s, UnicodeToUpper); }
AnsiString AnsiLowerCase(std::string_view s) { return MapUtf8(s, UnicodeToLower); }
int AnsiStrComp(const char* a, const char* b) { return CompareUtf8(ZView(a), ZView(b), false); }
int AnsiStrIComp(const char* a, const char* b) { return CompareUtf8(ZView(a), ZView(b), true); }

int WideCompareStr(std::u16string_view a, std::u16string_view b) { return CompareUtf16(a, b, false); }
int WideCompareText(std::u16string_view a, std::u16string_view b) { return CompareUtf16(a, b, true); }
bool WideSameStr(std::u16string_view a, std::u16string_view b) { return a == b; }
bool WideSameText(std::u16string_view a, std::u16string_view b) { return CompareUtf16(a, b, true) == 0; }
WideString WideUpperCase(std::u16string_view s) { return MapUtf16(s, UnicodeToUpper); }
WideString WideLowerCase(std::u16string_view s) { return MapUtf16(s, UnicodeToLower); }

WideString Utf8ToUtf16(std::string_view s) {
  // No byte gives more than one unit (four give two).
  WideString out(s.size(), u'\0');
  // Cuts the worst-case buffer down to the units really written: 'a' followed by U+00E9 is three
  // bytes, so three units are set aside and two are kept.
  out.resize(ReadUtf8Run(s, out.data(), out.size(), TUtfInvalid::Replacement).written);
  return out;
}

// The reserved size is a lower estimate, since one unit can need three bytes (U+20AC does); the
// string grows beyond it when it has to.
AnsiString Utf16ToUtf8(std::u16string_view s) {
  AnsiString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    AppendUtf8(out, ReadUtf16(s, i), TUtfInvalid::Replacement);
  }
  return out;
}

// --- Trimming, quoting, replacing ----------------------------------------------------------

AnsiString Trim(std::string_view s) { return AnsiString(AsciiTrim(s)); }

AnsiString TrimLeft(std::string_view s) { return AnsiString(AsciiTrimLeft(s)); }

AnsiString TrimRight(std::string_view s) { return AnsiString(AsciiTrimRight(s)); }

AnsiString QuotedStr(std::string_view s, char quote) { return AnsiQuotedStr(s, quote); }

// Doubles each quote inside the text, so that a reader can tell it from the closing one: it's
// becomes 'it''s', and an empty text becomes two quotes. Going byte by byte does not disturb UTF-8
// when the quote is ASCII, because the bytes of longer characters are all 0x80 or above.
AnsiString AnsiQuotedStr(std::string_view s, char quote) {
  AnsiString r;
  // Room for the two outer quotes; doubled ones may make the string grow.
  r.reserve(s.size() + 2);
  r.push_back(quote);
  for (char c : s) {
    r.push_back(c);
    if (c == quote) r.push_back(quote);
  }
  r.push_back(quote);
  return r;
}

namespace {

// Length of the match of pattern at s[at] under the case-insensitive rule, or npos.
size_t MatchFolded(std::string_view s, size_t at, std::string_view pattern) {
  size_t i = at, j = 0;
  while (j < pattern.size()) {
    // The text ended before the pattern did, so there is no match.
    if (i >= s.size()) return std::string_view::npos;
    if (FoldForCompare(NextUtf8(s, i)) != FoldForCompare(NextUtf8(pattern, j))) return std::string_view::npos;
  }
  // Measured in bytes of s, which may differ from pattern.size(): U+017F in s matches the pattern
  // "s" with length 2, not 1. The caller has to skip this length.
  return i - at;
}

}  // namespace

// Scans from left to right and never looks again at what it has inserted, so a replacement may
// contain the pattern: replacing every "a" in "aa" by "aa" gives "aaaa" and ends.
AnsiString StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                         TReplaceFlags flags) {
  // An empty pattern would match with length 0 everywhere, and with rfReplaceAll i would never
  // advance.
  if (oldPattern.empty()) return AnsiString(s);
  AnsiString r;
  size_t i = 0;
  bool done = false;
  while (i < s.size() && !done) {
    size_t len;
    if (flags & rfIgnoreCase) {
      len = MatchFolded(s, i, oldPattern);
    } else {
      // compare cuts the compared part at the end of s, so a tail shorter than the pattern is
      // simply unequal and needs no test of its own.
      len = s.compare(i, oldPattern.size(), oldPattern) == 0 ? oldPattern.size() : std::string_view::npos;
    }
    if (len != std::string_view::npos) {
      r.append(newPattern);
      i += len;
      // Without rfReplaceAll the first match ends the loop, and the rest is copied after it: "b"
      // to "x" in "abcabc" gives "ax" here, then "cabc" is appended.
      done = !(flags & rfReplaceAll);
      continue;
    }
    // Step over one character (one byte when matching exactly).
    size_t k = i;
    // A whole character is skipped so that the next attempt does not begin at its trailing bytes,
    // which would decode as invalid ones.
    if (flags & rfIgnoreCase) {
      NextUtf8(s, k);
    } else {
      ++k;
    }
    // Copies the bytes from s itself, so text that is not replaced keeps its case.
    r.append(s.substr(i, k - i));
    i = k;
  }
  // i is at most s.size() here, and substr at exactly that position gives an empty view instead of
  // throwing.
  r.append(s.substr(i));
  return r;
}

// --- 1-based positions --------------------------------------------------------------------

size_t Pos(std::string_view sub, std::string_view s, size_t offset) {
  // Also keeps offset - 1 from wrapping round when offset is 0. An empty s always ends here, since
  // even offset 1 is past its end.
  if (sub.empty() || offset < 1 || offset > s.size()) return 0;
  // find counts from 0: for "b" in "abcb" with offset 3 it starts at 2 and finds 3, and the result
  // is 4.
  const size_t at = s.find(sub, offset - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

AnsiString Copy(std::string_view s, int64_t index, int64_t count) {
  // Moving the start up to 1 does not shorten count: Copy("hello", -2, 3) gives "hel".
  if (index < 1) index = 1;
  // index is at least 1 by now, so the cast to unsigned keeps its value. Passing this test also
  // means start is below s.size(), so the subtraction further down cannot wrap.
  if (count <= 0 || static_cast<uint64_t>(index) > s.size()) return AnsiString();
  const size_t start = static_cast<size_t>(index - 1);
  // A count beyond the end is cut to what is left: Copy("hello", 4, 10) has start 3 and takes
  // min(10, 2) bytes, "lo". Positions are bytes, so a cut may fall inside a UTF-8 character.
  return AnsiString(s.substr(start, static_cast<size_t>(std::min<int64_t>(count, s.size() - start))));
}

}  // namespace kestro

// UTF-8 and UTF-16: the one reader and writer of code points of the code base, and checks of
// UTF-8 text. Every conversion between the two forms, and from Python's or ASN.1's code
// points, reads and writes its characters here; what becomes of input that is no character
// is a rule each caller names (TUtfInvalid).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

// What a reader or a writer makes of input that is no character: a malformed, overlong or
// cut UTF-8 sequence, an encoded or lone surrogate, a value past U+10FFFF.
enum class TUtfInvalid : uint8_t {
  Question,     // one '?'
  Replacement,  // one U+FFFD
  // Kept as it stands: the reader gives each invalid byte alone as Utf8RawByte(byte), which
  // the writer writes back as that byte; the writer writes a lone surrogate in its
  // three-byte form (no valid UTF-8 reads it back) and a value past U+10FFFF as U+FFFD.
  PassThrough,
  Drop,  // nothing: the reader gives kUtfNone and steps over it, the writer writes nothing
  Fail,  // the reader gives kUtfNone and stays on it; the writer writes nothing
};

// How much of malformed UTF-8 one invalid character covers (PassThrough always takes one
// byte, so that each byte can be written back).
enum class TUtf8Span : uint8_t {
  Byte,  // the byte it starts with; the reader goes on at the next byte
  // The lead byte and the continuation bytes that follow it, up to the length the lead
  // announces (up to 8 for 0xFF); one byte when the end of the text cuts that length off.
  Sequence,
};

// No character: what the reader gives for invalid input under Drop and Fail.
constexpr char32_t kUtfNone = 0xFFFFFFFF;
// Under PassThrough the reader gives an invalid byte b as kUtfRawByteBase + b.
constexpr char32_t kUtfRawByteBase = 0x110000;
constexpr char32_t Utf8RawByte(unsigned char b) { return kUtfRawByteBase + b; }
constexpr bool IsUtf8RawByte(char32_t c) { return c >= kUtfRawByteBase && c < kUtfRawByteBase + 0x100; }

constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// A code point that UTF-8 and UTF-16 can hold: at most U+10FFFF and no surrogate.
constexpr bool IsUnicodeScalar(char32_t c) { return c <= 0x10FFFF && !IsSurrogate(c); }
constexpr bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// --- Reading UTF-8 -------------------------------------------------------------------------

// One UTF-8 character at the start of p[0, left), left > 0: its code point and length when
// it is valid (no overlong form, no surrogate, at most U+10FFFF); else valid is false and
// length is its span under TUtf8Span::Sequence.
struct TUtf8Scan {
  char32_t value;
  uint32_t length;
  bool valid;
};

// The invalid case of ScanUtf8, out of line: the span of what is no character at p.
TUtf8Scan ScanInvalidUtf8(const unsigned char* p, size_t left);

[[gnu::always_inline]] inline TUtf8Scan ScanUtf8(const unsigned char* p, size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return {b, 1, true};
  if (b >= 0xC2 && b <= 0xDF) {
    if (left >= 2 && IsUtf8Continuation(p[1])) return {((b & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2, true};
  } else if ((b & 0xF0) == 0xE0) {
    if (left >= 3 && IsUtf8Continuation(p[1]) && IsUtf8Continuation(p[2])) {
      const char32_t c = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (c >= 0x800 && !IsSurrogate(c)) return {c, 3, true};
    }
  } else if ((b & 0xF8) == 0xF0) {
    if (left >= 4 && IsUtf8Continuation(p[1]) && IsUtf8Continuation(p[2]) && IsUtf8Continuation(p[3])) {
      const char32_t c =
          ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (c >= 0x10000 && c <= 0x10FFFF) return {c, 4, true};
    }
  }
  return ScanInvalidUtf8(p, left);
}

// What ReadUtf8 gives for the invalid character at s[i] that begins with byte lead and
// spans length bytes under TUtf8Span::Sequence; steps i over what span and onInvalid say.
[[gnu::always_inline]] inline char32_t ReadInvalidUtf8(unsigned char lead, size_t length, size_t& i, TUtfInvalid onInvalid,
                                                       TUtf8Span span) {
  const size_t covered = span == TUtf8Span::Sequence ? length : 1;
  switch (onInvalid) {
    case TUtfInvalid::Question:
      i += covered;
      return '?';
    case TUtfInvalid::Replacement:
      i += covered;
      return 0xFFFD;
    case TUtfInvalid::PassThrough:
      ++i;
      return Utf8RawByte(lead);
    case TUtfInvalid::Drop:
      i += covered;
      return kUtfNone;
    case TUtfInvalid::Fail:
      break;
  }
  return kUtfNone;
}

// Reads the character at s[i] and steps i over it. Invalid input gives what onInvalid says,
// covering what span says (see TUtfInvalid); i < s.size().
[[gnu::always_inline]] inline char32_t ReadUtf8(std::string_view s, size_t& i, TUtfInvalid onInvalid, TUtf8Span span = TUtf8Span::Byte) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  if (*p < 0x80) {
    ++i;
    return *p;
  }
  const TUtf8Scan scan = ScanUtf8(p, s.size() - i);
  if (scan.valid) {
    i += scan.length;
    return scan.value;
  }
  return ReadInvalidUtf8(*p, scan.length, i, onInvalid, span);
}

// --- Reading UTF-8 into UTF-16 -------------------------------------------------------------

// What a run of text makes of U+FFFE and U+FFFF, valid UTF-8 that marks no text (U+FFFE is
// the byte order mark read with its bytes swapped): characters, or invalid input that the
// caller's TUtfInvalid decides on, spanning their three bytes under TUtf8Span::Sequence.
enum class TUtfFFFE : uint8_t { Character, Invalid };

// What ReadUtf8Run took from its input and gave.
struct TUtf8Run {
  size_t read;     // bytes of the input: all of it, or up to the character that did not fit
  size_t written;  // UTF-16 units written (or counted)
};

// Reads the characters of s as ReadUtf8 reads them under onInvalid and span, and writes
// them as UTF-16 at out while whole characters fit into capacity units: a code point past
// U+FFFF as a surrogate pair, which is never split. Nothing is written past the units
// answered. Out nullptr counts the units of all of s. UTF-16 holds no raw byte: under
// PassThrough an invalid byte gives U+FFFD. Under Fail the run stops on the first invalid
// input (read answers where).
TUtf8Run ReadUtf8Run(std::string_view s, char16_t* out, size_t capacity, TUtfInvalid onInvalid,
                     TUtf8Span span = TUtf8Span::Byte, TUtfFFFE ffff = TUtfFFFE::Character) noexcept;

// --- Writing UTF-8 -------------------------------------------------------------------------

// Writes code point c at out (room for 4 bytes) and answers how many bytes it wrote (0 when
// the rule writes nothing). A c that is no character is written as onInvalid says.
[[gnu::always_inline]] inline size_t WriteUtf8(char32_t c, char* out, TUtfInvalid onInvalid) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (!IsUnicodeScalar(c)) {
    switch (onInvalid) {
      case TUtfInvalid::Question:
        out[0] = '?';
        return 1;
      case TUtfInvalid::PassThrough:
        if (IsUtf8RawByte(c)) {
          out[0] = static_cast<char>(c - kUtfRawByteBase);
          return 1;
        }
        if (IsSurrogate(c)) break;  // its three-byte form, below
        [[fallthrough]];
      case TUtfInvalid::Replacement:
        c = 0xFFFD;
        break;
      case TUtfInvalid::Drop:
      case TUtfInvalid::Fail:
        return 0;
    }
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// How many bytes WriteUtf8 writes for c.
inline size_t Utf8Length(char32_t c, TUtfInvalid onInvalid) {
  char scratch[4];
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (IsUnicodeScalar(c)) return c < 0x10000 ? 3 : 4;
  return WriteUtf8(c, scratch, onInvalid);
}

// Appends c to out as WriteUtf8 writes it; answers whether c was a character (false for
// what onInvalid had to decide on, whatever it wrote). Appends within out's capacity when
// that has room for 4 more bytes.
inline bool AppendUtf8(std::string& out, char32_t c, TUtfInvalid onInvalid) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return true;
  }
  char bytes[4];
  out.append(bytes, WriteUtf8(c, bytes, onInvalid));
  return IsUnicodeScalar(c);
}

// --- UTF-16 --------------------------------------------------------------------------------

// Reads the character at s[i] and steps i over it: a surrogate pair gives its code point,
// any other unit (a lone surrogate too) itself, for the writer's rule to decide on.
inline char32_t ReadUtf16(std::u16string_view s, size_t& i) {
  const char32_t u = s[i++];
  if (IsHighSurrogate(u) && i < s.size() && IsLowSurrogate(s[i])) return CombineSurrogates(u, s[i++]);
  return u;
}

// Writes c at out (room for 2 units): a code point past U+FFFF as a surrogate pair, any
// other as one unit; answers the count of units.
inline size_t WriteUtf16(char32_t c, char16_t* out) {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}
inline size_t Utf16Length(char32_t c) { return c < 0x10000 ? 1 : 2; }

inline void AppendUtf16(std::u16string& out, char32_t c) {
  char16_t units[2];
  out.append(units, WriteUtf16(c, units));
}

// --- Checks --------------------------------------------------------------------------------

// The length of the longest prefix of s made of whole, valid characters: no overlong forms,
// no surrogates, at most U+10FFFF. IsValidUtf8 when that is all of s.
size_t Utf8ValidLength(std::string_view s);
inline bool IsValidUtf8(std::string_view s) { return Utf8ValidLength(s) == s.size(); }

// The same check over text that comes in pieces (a character may be split between two):
// Add answers false as soon as the bytes so far cannot begin valid text, Complete whether
// they end on a whole character.
class TUtf8Checker {
 public:
  bool Add(std::string_view piece);
  bool Complete() const { return pending_ == 0; }
  void Reset() { pending_ = 0; }

 private:
  // The bytes of a character begun in an earlier piece.
  char head_[4] = {};
  size_t pending_ = 0;
};

}  // namespace kestro

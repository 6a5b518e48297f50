// Texts at the client boundary and the character-set table.
#include <cstring>

#include "core/CLRClasses.h"
#include "core/CRFunctions.h"
#include "firebird/IBCCall.h"
#include "platform/Utf8.h"

namespace kestro {

namespace {
constexpr const char* kUnit = "IBCCall";

// Takes the line from the caller, so the assertion names the check that failed and not this
// helper.
[[noreturn]] void Utf8Error(int line, const char* text) { RaiseAssertion(kUnit, line, text); }

// The client's bytes as this process's 8-bit text.
AnsiString DecodeUtf8(std::string_view bytes) { return Utf8EncodeString(Utf8DecodeString(bytes)); }
}  // namespace

// Converts UTF-8 to UTF-16 and returns the bytes written, not the units, with the closing NUL
// included: one letter with addNul gives 4. It stops at the end of the source, at a NUL byte or
// when the destination is full; a malformed sequence raises.
int32_t Utf8ToWs(const void* source, int32_t sourceLength, void* dest, int32_t destSize, bool addNul) {
  if (source == nullptr) Utf8Error(__LINE__, "Utf8ToWs: Source is nil");
  if (dest == nullptr) Utf8Error(__LINE__, "Utf8ToWs: Destination is nil");
  const auto* src = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(dest);
  int32_t i = 0;
  int32_t written = 0;

  auto put = [&](uint32_t unit) {
    // One UTF-16 unit: at most 0xFFFF by construction.
    uint16_t u = static_cast<uint16_t>(unit);
    // Copied bytewise because the destination need not be aligned for 16-bit access.
    std::memcpy(out + written, &u, 2);
    written += 2;
  };
  // The next byte, which must be a continuation byte.
  auto trail = [&](int line, const char* malformed) -> uint32_t {
    if (i >= sourceLength) Utf8Error(line, "Utf8ToWs: Incomplete multibyte char");
    uint8_t t = src[i++];
    if ((t & 0xC0) != 0x80) Utf8Error(line, malformed);
    // A continuation byte carries six bits of the character below its 10 marker.
    return t & 0x3Fu;
  };

  while (i < sourceLength) {
    uint8_t b = src[i];
    if (b == 0) break;
    ++i;
    uint32_t c = b;
    bool pair = false;
    if (b & 0x80) {
      if (i >= sourceLength) Utf8Error(__LINE__, "Utf8ToWs: Incomplete multibyte char");
      if ((b & 0xF8) == 0xF0) {
        // Four bytes: a code point beyond the Basic Multilingual Plane.
        c = b & 0x07u;
        c = (c << 6) | trail(__LINE__, "Utf8ToWs: Malformed trail byte or out of range char");
        c = (c << 6) | trail(__LINE__, "Utf8ToWs: Malformed trail byte");
        c = (c << 6) | trail(__LINE__, "Utf8ToWs: Malformed trail byte");
        if (c > 0x10FFFF) Utf8Error(__LINE__, "Utf8ToWs: Malformed trail byte or out of range char");
        // Only values from 0x10000 up need two units; a smaller one takes the single-unit path,
        // where put keeps 16 bits.
        pair = c >= 0x10000;
      } else {
        // In a three-byte sequence the mask leaves the 0x20 marker bit of the lead byte in place.
        // After two shifts it sits above bit 15, and the cast in put drops it: E2 82 AC gives
        // 0x220AC here and 0x20AC in the output. In a two-byte sequence that bit is clear: C3 A9
        // gives 0xE9.
        c = b & 0x3Fu;
        if (b & 0x20) c = (c << 6) | trail(__LINE__, "Utf8ToWs: Malformed trail byte or out of range char");
        c = (c << 6) | trail(__LINE__, "Utf8ToWs: Malformed trail byte");
      }
    }
    if (pair) {
      // Both halves must fit or neither is written, so a full buffer never ends in half a pair:
      // with 4 of 6 bytes used, the pair is left out.
      if (written + 3 >= destSize) break;
      char16_t units[2];
      WriteUtf16(c, units);
      put(units[0]);
      put(units[1]);
    } else {
      if (written + 1 >= destSize) break;
      put(c);
    }
  }

  if (addNul && destSize >= 2) {
    // The NUL replaces the last unit when no room is left (never beyond the buffer).
    if (written + 2 > destSize) written = (destSize / 2) * 2 - 2;
    put(0);
  }
  return written;
}

// Copies at most size bytes and returns how many. The cut counts bytes, so it can fall inside a
// character, and no NUL is added: the caller must use the returned count.
int32_t StrToUtf8Buf(const AnsiString& text, void* dest, int32_t size) {
  TBytes bytes = Encoding::UTF8()->GetBytes(std::string_view(text));
  int32_t count = static_cast<int32_t>(bytes.size());
  if (count > size) count = size < 0 ? 0 : size;
  if (count > 0) std::memcpy(dest, bytes.data(), static_cast<size_t>(count));
  return count;
}

// A null pointer is treated as empty text and gives 0.
int32_t PCharToUtf8Buf(const char* text, void* dest, int32_t size) {
  return StrToUtf8Buf(text != nullptr ? AnsiString(text) : AnsiString(), dest, size);
}

// Ownership depends on the flag. With useUtf8 the result is a new block that FreeClientText must
// release; without it the result is the caller's own pointer, which must stay valid while the
// client uses it. Null becomes an empty text either way.
const char* ToClientText(const char* text, bool useUtf8) {
  if (!useUtf8) return text != nullptr ? text : "";
  AnsiString encoded = DecodeUtf8(text != nullptr ? std::string_view(text) : std::string_view());
  auto* copy = static_cast<char*>(Marshal::AllocHGlobal(static_cast<intptr_t>(encoded.size()) + 1));
  // The extra byte copies the closing NUL, which the client needs to find the end.
  std::memcpy(copy, encoded.c_str(), encoded.size() + 1);
  return copy;
}

// The same conversion as ToClientText, but the result owns its bytes and needs no FreeClientText.
AnsiString ToClientBytes(std::string_view text, bool useUtf8) { return useUtf8 ? DecodeUtf8(text) : AnsiString(text); }

// The client takes a 16-bit length, and 0 tells it to look for the NUL itself. A longer text can
// therefore still be passed, provided it is NUL-terminated.
unsigned short ClientTextLength(std::string_view bytes) {
  if (bytes.size() <= kMaxClientTextLength) return static_cast<unsigned short>(bytes.size());  // checked just now
  // With length 0 the client would stop at the first embedded NUL and run only part of the
  // statement, so such a text is refused.
  if (bytes.find('\0') != std::string_view::npos) RaiseError(SStatementTooLongWithNul);
  return 0;
}

// Must get the same flag as the ToClientText call that made the pointer: without UTF-8 the memory
// belongs to the caller and is left alone.
void FreeClientText(const char* text, bool useUtf8) {
  if (useUtf8) Marshal::FreeHGlobal(const_cast<char*>(text));
}

// For counted buffers: NUL bytes within the length are part of the input. A null buffer or a
// length of zero or less gives an empty text.
void ClientBufToString(AnsiString& out, const void* buffer, int32_t length, bool useUtf8) {
  std::string_view bytes =
      buffer != nullptr && length > 0 ? std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(length))
                                      : std::string_view();
  out = useUtf8 ? DecodeUtf8(bytes) : AnsiString(bytes);
}

// For NUL-terminated texts of the client; null gives an empty text.
void ClientCStrToString(AnsiString& out, const char* text, bool useUtf8) {
  std::string_view bytes = text != nullptr ? std::string_view(text) : std::string_view();
  out = useUtf8 ? DecodeUtf8(bytes) : AnsiString(bytes);
}

// Id, name, maximum bytes per character, code pages. The code page of a single-byte set
// is the one its name carries; sets without a platform code page have 0.
const TCharsetMap CharsetMap[CharsetMapCount] = {
    {0, "NONE", 1, 0, 0},
    {1, "OCTETS", 1, 0, 0},
    {2, "ASCII", 1, 20127, 20127},
    {3, "UNICODE_FSS", 3, 65001, 65001},
    {4, "UTF8", 4, 65001, 65001},
    {5, "SJIS_0208", 2, 20932, 20932},
    {6, "EUCJ_0208", 2, 20932, 20932},
    {7, "Unknown", 0, 0, 0},
    {8, "Unknown", 0, 0, 0},
    {9, "DOS737", 1, 737, 737},
    {10, "DOS437", 1, 437, 437},
    {11, "DOS850", 1, 850, 850},
    {12, "DOS865", 1, 865, 865},
    {13, "DOS860", 1, 860, 860},
    {14, "DOS863", 1, 863, 863},
    {15, "DOS775", 1, 775, 775},
    {16, "DOS858", 1, 858, 858},
    {17, "DOS862", 1, 862, 862},
    {18, "DOS864", 1, 864, 864},
    {19, "NEXT", 1, 0, 0},
    {20, "Unknown", 0, 0, 0},
    {21, "ISO8859_1", 1, 28591, 28591},
    {22, "ISO8859_2", 1, 28592, 28592},
    {23, "ISO8859_3", 1, 28593, 28593},
    {24, "Unknown", 0, 0, 0},
    {25, "Unknown", 0, 0, 0},
    {26, "Unknown", 0, 0, 0},
    {27, "Unknown", 0, 0, 0},
    {28, "Unknown", 0, 0, 0},
    {29, "Unknown", 0, 0, 0},
    {30, "Unknown", 0, 0, 0},
    {31, "Unknown", 0, 0, 0},
    {32, "Unknown", 0, 0, 0},
    {33, "Unknown", 0, 0, 0},
    {34, "ISO8859_4", 1, 28594, 28594},
    {35, "ISO8859_5", 1, 28595, 28595},
    {36, "ISO8859_6", 1, 28596, 28596},
    {37, "ISO8859_7", 1, 28597, 28597},
    {38, "ISO8859_8", 1, 28598, 28598},
    {39, "ISO8859_9", 1, 28599, 28599},
    {40, "ISO8859_13", 1, 28603, 28603},
    {41, "Unknown", 0, 0, 0},
    {42, "Unknown", 0, 0, 0},
    {43, "Unknown", 0, 0, 0},
    {44, "KSC_5601", 2, 949, 949},
    {45, "DOS852", 1, 852, 852},
    {46, "DOS857", 1, 857, 857},
    {47, "DOS861", 1, 861, 861},
    {48, "DOS866", 1, 866, 866},
    {49, "DOS869", 1, 869, 869},
    {50, "CYRL", 1, 0, 0},
    {51, "WIN1250", 1, 1250, 1250},
    {52, "WIN1251", 1, 1251, 1251},
    {53, "WIN1252", 1, 1252, 1252},
    {54, "WIN1253", 1, 1253, 1253},
    {55, "WIN1254", 1, 1254, 1254},
    {56, "BIG_5", 2, 950, 950},
    {57, "GB_2312", 2, 936, 936},
    {58, "WIN1255", 1, 1255, 1255},
    {59, "WIN1256", 1, 1256, 1256},
    {60, "WIN1257", 1, 1257, 1257},
    {61, "Unknown", 0, 0, 0},
    {62, "Unknown", 0, 0, 0},
    {63, "KOI8R", 1, 20866, 20866},
    {64, "KOI8U", 1, 21866, 21866},
    {65, "WIN1258", 1, 1258, 1258},
    {66, "TIS620", 1, 874, 874},
    {67, "GBK", 2, 936, 936},
    {68, "CP943C", 2, 932, 932},
    {69, "GB18030", 4, 54936, 54936},
    {70, "BASE64 ", 1, 0, 0},
};

}  // namespace kestro

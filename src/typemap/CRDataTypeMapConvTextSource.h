// CRDataTypeMap, text-source converters: how the converters whose source is one of the four
// string types (dtString, dtExtString, dtWideString, dtExtWideString) reach their characters.
//
//  - dtString / dtWideString: Source is the first character; dtExtString / dtExtWideString:
//    Source is the record slot holding the string-heap block (none: an empty text).
//  - The parsing converters (numbers, Booleans, GUIDs, dates) read the first SourceLen units
//    from the start of the source, never SourceOffset; a negative SourceLen is an empty text.
//    UTF-16 is narrowed to UTF-8 first, every unit that forms no character (a lone
//    surrogate) becoming "?".
//  - The text, byte and blob writers read the source with its offset and their own length
//    rules (see their headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Ascii.h"
#include "platform/Types.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

enum class TTextSourceKind : uint8_t { String, ExtString, WideString, ExtWideString };

class TTextSourceConverterHelpers : public TDataConverterHelpers {
 public:
  static constexpr bool IsWideSource(TTextSourceKind kind) {
    return kind == TTextSourceKind::WideString || kind == TTextSourceKind::ExtWideString;
  }
  static constexpr bool IsExtSource(TTextSourceKind kind) {
    return kind == TTextSourceKind::ExtString || kind == TTextSourceKind::ExtWideString;
  }

  // The characters of an 8-bit / UTF-16 source: Source itself, or the block its slot refers
  // to. A missing block gives an empty zero-terminated text, never nullptr.
  static const char* AnsiSourceChars(const TConvertInfo& convertInfo, bool ext);
  static const WideChar* WideSourceChars(const TConvertInfo& convertInfo, bool ext);

  // The source text of a parsing converter (see above). The view refers to the source itself
  // for an 8-bit source and to `storage` for a narrowed one.
  static std::string_view ParseSourceText(const TConvertInfo& convertInfo, TTextSourceKind kind,
                                          AnsiString& storage) {
    const int32_t len = convertInfo.SourceLen;
    if (len <= 0 || convertInfo.Source == nullptr) return {};
    if (IsWideSource(kind)) return ParseWideSourceText(convertInfo, kind, storage);
    const char* p = InPlaceSourceChars(convertInfo, kind);
    if (p == nullptr) return {};
    return {p, static_cast<size_t>(len)};
  }

  // The first character of an 8-bit source with SourceLen > 0, for reading it in place;
  // nullptr for a UTF-16 source, an empty text and a missing block.
  static const char* InPlaceSourceChars(const TConvertInfo& convertInfo, TTextSourceKind kind) {
    if (IsWideSource(kind) || convertInfo.SourceLen <= 0 || convertInfo.Source == nullptr) return nullptr;
    return static_cast<const char*>(IsExtSource(kind) ? LoadSlotPointer(convertInfo.Source) : convertInfo.Source);
  }

  // Texts from this length on are no number for the integer, float and Boolean syntaxes.
  static constexpr size_t MaxNumberText = 256;

  // The text without the bytes 0..32 at both ends.
  static constexpr std::string_view TrimControls(std::string_view text) { return AsciiTrim(text); }

  // The float syntax with the process-wide settings (decimal separator, a thousand
  // separator refused, "Inf" and "Nan" in any case) on a text shorter than MaxNumberText.
  static bool ReadFloatText(std::string_view text, Extended& value);

  // UTF-16 to UTF-8; a surrogate without its partner becomes "?".
  static void NarrowText(std::u16string_view text, AnsiString& out);

  // The number of bytes of `text` from `from` on that fit into `room` without cutting a
  // UTF-8 character: room itself when the cut falls on a character boundary, else the bytes
  // up to the start of the character that the cut would split (0 or more).
  static int64_t WholeUtf8Count(std::string_view text, int64_t from, int64_t room);

 private:
  // ParseSourceText of a UTF-16 source with SourceLen > 0.
  static std::string_view ParseWideSourceText(const TConvertInfo& convertInfo, TTextSourceKind kind,
                                              AnsiString& storage);

 protected:
  TTextSourceConverterHelpers() = default;
};

}  // namespace kestro

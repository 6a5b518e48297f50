// CRDataTypeMap, text-source converters: reaching the source characters.
#include "typemap/CRDataTypeMapConvTextSource.h"

#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/Utf8.h"

namespace kestro {

namespace {

// The terminator alone, so a writer that measures the zero-terminated text finds length 0. Static
// storage keeps the pointer valid after the function returns.
constexpr char EmptyAnsi[1] = {0};
constexpr WideChar EmptyWide[1] = {0};

}  // namespace

const char* TTextSourceConverterHelpers::AnsiSourceChars(const TConvertInfo& convertInfo, bool ext) {
  const void* p = ext ? LoadSlotPointer(convertInfo.Source) : convertInfo.Source;
  return p != nullptr ? static_cast<const char*>(p) : EmptyAnsi;
}

const WideChar* TTextSourceConverterHelpers::WideSourceChars(const TConvertInfo& convertInfo, bool ext) {
  const void* p = ext ? LoadSlotPointer(convertInfo.Source) : convertInfo.Source;
  return p != nullptr ? static_cast<const WideChar*>(p) : EmptyWide;
}

std::string_view TTextSourceConverterHelpers::ParseWideSourceText(const TConvertInfo& convertInfo,
                                                                  TTextSourceKind kind, AnsiString& storage) {
  // ParseSourceText has already ruled out a length of 0 or less; a negative one would turn into a
  // huge size_t below.
  const int32_t len = convertInfo.SourceLen;
  const void* p = kind == TTextSourceKind::ExtWideString ? LoadSlotPointer(convertInfo.Source) : convertInfo.Source;
  if (p == nullptr) return {};
  NarrowText({static_cast<const WideChar*>(p), static_cast<size_t>(len)}, storage);
  // The view points into the caller's storage, so it holds only while that string lives unchanged.
  return storage;
}

bool TTextSourceConverterHelpers::ReadFloatText(std::string_view text, Extended& value) {
  if (text.size() >= MaxNumberText) return false;
  return TryStrToFloat(text, value, DefaultFormatSettings());
}

void TTextSourceConverterHelpers::NarrowText(std::u16string_view text, AnsiString& out) {
  out.clear();
  // Exact for pure ASCII; other characters can take more bytes than units, and the string then
  // grows.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] < 0x80) {
      out.push_back(static_cast<char>(text[i++]));
      continue;
    }
    // A lone surrogate has no UTF-8 form: it becomes '?'.
    AppendUtf8(out, ReadUtf16(text, i), TUtfInvalid::Question);
  }
}

int64_t TTextSourceConverterHelpers::WholeUtf8Count(std::string_view text, int64_t from, int64_t room) {
  if (room <= 0) return room < 0 ? room : 0;
  const int64_t size = static_cast<int64_t>(text.size());
  if (from < 0) from = 0;
  int64_t end = from + room;
  // Returns the room, not the bytes left: 3 bytes with room 10 give 10, so the caller must handle
  // a text that fits.
  if (end >= size) return room;
  // The byte at `end` is the first one left out; while it continues a character, that
  // character would be split: back off to its lead byte.
  while (end > from && (static_cast<unsigned char>(text[static_cast<size_t>(end)]) & 0xC0) == 0x80) --end;
  return end - from;
}

}  // namespace kestro

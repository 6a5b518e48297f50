// CRDataTypeMap, text-source converters: reaching the source characters.
#include "typemap/CRDataTypeMapConvTextSource.h"

#include "platform/FormatSettings.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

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
  const int32_t len = convertInfo.SourceLen;
  const void* p = kind == TTextSourceKind::ExtWideString ? LoadSlotPointer(convertInfo.Source) : convertInfo.Source;
  if (p == nullptr) return {};
  NarrowText({static_cast<const WideChar*>(p), static_cast<size_t>(len)}, storage);
  return storage;
}

bool TTextSourceConverterHelpers::ReadFloatText(std::string_view text, Extended& value) {
  if (text.size() >= MaxNumberText) return false;
  return TryStrToFloat(text, value, DefaultFormatSettings());
}

void TTextSourceConverterHelpers::NarrowText(std::u16string_view text, AnsiString& out) {
  out.clear();
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += '?';
      }
      continue;
    }
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int64_t TTextSourceConverterHelpers::WholeUtf8Count(std::string_view text, int64_t from, int64_t room) {
  if (room <= 0) return room < 0 ? room : 0;
  const int64_t size = static_cast<int64_t>(text.size());
  if (from < 0) from = 0;
  int64_t end = from + room;
  if (end >= size) return room;
  // The byte at `end` is the first one left out; while it continues a character, that
  // character would be split: back off to its lead byte.
  while (end > from && (static_cast<unsigned char>(text[static_cast<size_t>(end)]) & 0xC0) == 0x80) --end;
  return end - from;
}

}  // namespace kestro

// CRDataTypeMap, text to blobs, byte values, variants and GUIDs.
#include "typemap/CRDataTypeMapConvTextBinary.h"

#include <cstring>

#include "core/CRFunctions.h"
#include "core/CRMemoryUtils.h"
#include "datavalues/MemDataShared.h"

namespace kestro {

namespace {

using H = TTextSourceConverterHelpers;

// The first SourceLen units of the source (negative: none).
std::string_view AnsiPrefix(const TConvertInfo& info, bool ext) {
  if (info.SourceLen <= 0) return {};
  return {H::AnsiSourceChars(info, ext), static_cast<size_t>(info.SourceLen)};
}
std::u16string_view WidePrefix(const TConvertInfo& info, bool ext) {
  if (info.SourceLen <= 0) return {};
  return {H::WideSourceChars(info, ext), static_cast<size_t>(info.SourceLen)};
}

// ---- blobs ----

TConvertStatus AnsiToMemo(TConvertInfo& info, bool ext) {
  return H::WriteAnsiStringToBlob(AnsiPrefix(info, ext), info.SourceOffset, info.SourceLen, H::SlotBlob(info.Dest),
                                  info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus WideToMemo(TConvertInfo& info, bool ext) {
  AnsiString text;
  H::NarrowText(WidePrefix(info, ext), text);
  return H::WriteAnsiStringToBlob(text, info.SourceOffset, info.SourceLen, H::SlotBlob(info.Dest), info.DestOffset,
                                  info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus AnsiToWideMemo(TConvertInfo& info, bool ext) {
  const WideString text = Utf8DecodeString(AnsiPrefix(info, ext));
  return H::WriteWideStringToBlob(text, info.SourceOffset, info.SourceLen, H::SlotBlob(info.Dest), info.DestOffset,
                                  info.DestLen, info.IgnoreConvertErrors, true);
}

TConvertStatus WideToWideMemo(TConvertInfo& info, bool ext) {
  return H::WriteWideStringToBlob(WidePrefix(info, ext), info.SourceOffset, info.SourceLen, H::SlotBlob(info.Dest),
                                  info.DestOffset, info.DestLen, info.IgnoreConvertErrors, true);
}

TConvertStatus WideToBlob(TConvertInfo& info, bool ext) {
  return H::WriteWideStringToBlob(WidePrefix(info, ext), info.SourceOffset, info.SourceLen, H::SlotBlob(info.Dest),
                                  info.DestOffset, info.DestLen, info.IgnoreConvertErrors, false);
}

// ---- bytes ----

enum class TByteDest { Bytes, VarBytes, ExtBytes, ExtVarBytes };

// The source as bytes: its address, and SourceLen turned into bytes (a negative SourceLen
// measures the zero-terminated source).
const void* SourceBytes(TConvertInfo& info, bool wide, bool ext) {
  if (wide) {
    const WideChar* chars = H::WideSourceChars(info, ext);
    if (info.SourceLen < 0) info.SourceLen = StrLenW(chars);
    info.SourceLen = info.SourceLen > INT32_MAX / 2 ? INT32_MAX : info.SourceLen * 2;
    return chars;
  }
  const char* chars = H::AnsiSourceChars(info, ext);
  if (info.SourceLen < 0) info.SourceLen = static_cast<int32_t>(std::strlen(chars));
  return chars;
}

TConvertStatus TextToBytes(TConvertInfo& info, bool wide, bool ext, TByteDest dest) {
  const void* source = SourceBytes(info, wide, ext);
  const bool ignore = info.IgnoreConvertErrors;
  switch (dest) {
    case TByteDest::Bytes:
      return H::WriteBytes(source, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen, ignore);
    case TByteDest::VarBytes:
      return H::WriteVarBytes(source, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                              ignore);
    case TByteDest::ExtBytes:
    case TByteDest::ExtVarBytes: {
      void* buffer = H::LoadSlotPointer(info.Dest);
      const TConvertStatus status =
          dest == TByteDest::ExtBytes
              ? H::WriteExtBytes(info.StringHeap, source, info.SourceOffset, info.SourceLen, buffer, info.DestOffset,
                                 info.DestLen, ignore)
              : H::WriteExtVarBytes(info.StringHeap, source, info.SourceOffset, info.SourceLen, buffer,
                                    info.DestOffset, info.DestLen, ignore);
      H::StoreSlotPointer(info.Dest, buffer);
      return status;
    }
  }
  return csSuccess;
}

// ---- variants and GUIDs ----

TConvertStatus TextToVariant(TConvertInfo& info, bool wide, bool ext) {
  TVariantObject& holder = H::SlotVariant(info.Dest);
  if (wide) {
    holder.Value = Variant(WidePrefix(info, ext));
  } else {
    holder.Value = Variant(AnsiPrefix(info, ext));
  }
  return csSuccess;
}

TConvertStatus TextToGuid(TConvertInfo& info, TTextSourceKind kind) {
  AnsiString storage;
  const std::string_view text = H::ParseSourceText(info, kind, storage);
  info.SourceLen = static_cast<int32_t>(text.size());
  return H::WriteGuidString(text, info.SourceLen, static_cast<char*>(info.Dest), info.DestLen,
                            info.IgnoreConvertErrors);
}

}  // namespace

#define KESTRO_TEXT_PAIR(Src, Dst, Call)                                               \
  TConvertStatus TTextBinaryConverters::Src##To##Dst(TConvertInfo& convertInfo) {      \
    return Call;                                                                       \
  }

KESTRO_TEXT_PAIR(String, Memo, AnsiToMemo(convertInfo, false))
KESTRO_TEXT_PAIR(ExtString, Memo, AnsiToMemo(convertInfo, true))
KESTRO_TEXT_PAIR(WideString, Memo, WideToMemo(convertInfo, false))
KESTRO_TEXT_PAIR(ExtWideString, Memo, WideToMemo(convertInfo, true))
KESTRO_TEXT_PAIR(String, WideMemo, AnsiToWideMemo(convertInfo, false))
KESTRO_TEXT_PAIR(ExtString, WideMemo, AnsiToWideMemo(convertInfo, true))
KESTRO_TEXT_PAIR(WideString, WideMemo, WideToWideMemo(convertInfo, false))
KESTRO_TEXT_PAIR(ExtWideString, WideMemo, WideToWideMemo(convertInfo, true))
KESTRO_TEXT_PAIR(WideString, Blob, WideToBlob(convertInfo, false))
KESTRO_TEXT_PAIR(ExtWideString, Blob, WideToBlob(convertInfo, true))

#define KESTRO_TEXT_BYTES(Dst)                                                                              \
  KESTRO_TEXT_PAIR(String, Dst, TextToBytes(convertInfo, false, false, TByteDest::Dst))                     \
  KESTRO_TEXT_PAIR(ExtString, Dst, TextToBytes(convertInfo, false, true, TByteDest::Dst))                   \
  KESTRO_TEXT_PAIR(WideString, Dst, TextToBytes(convertInfo, true, false, TByteDest::Dst))                  \
  KESTRO_TEXT_PAIR(ExtWideString, Dst, TextToBytes(convertInfo, true, true, TByteDest::Dst))

KESTRO_TEXT_BYTES(Bytes)
KESTRO_TEXT_BYTES(VarBytes)
KESTRO_TEXT_BYTES(ExtBytes)
KESTRO_TEXT_BYTES(ExtVarBytes)

KESTRO_TEXT_PAIR(String, Variant, TextToVariant(convertInfo, false, false))
KESTRO_TEXT_PAIR(ExtString, Variant, TextToVariant(convertInfo, false, true))
KESTRO_TEXT_PAIR(WideString, Variant, TextToVariant(convertInfo, true, false))
KESTRO_TEXT_PAIR(ExtWideString, Variant, TextToVariant(convertInfo, true, true))

KESTRO_TEXT_PAIR(String, Guid, TextToGuid(convertInfo, TTextSourceKind::String))
KESTRO_TEXT_PAIR(ExtString, Guid, TextToGuid(convertInfo, TTextSourceKind::ExtString))
KESTRO_TEXT_PAIR(WideString, Guid, TextToGuid(convertInfo, TTextSourceKind::WideString))
KESTRO_TEXT_PAIR(ExtWideString, Guid, TextToGuid(convertInfo, TTextSourceKind::ExtWideString))

#undef KESTRO_TEXT_BYTES
#undef KESTRO_TEXT_PAIR

}  // namespace kestro

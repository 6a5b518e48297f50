// CRDataTypeMap, number converters: the destination writers shared by the integer, float and
// Boolean families.
#include "typemap/CRDataTypeMapConvNumberInternal.h"

#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro::convnumber_detail {

namespace {

using H = TDataConverterHelpers;

// Maps each byte to one wide character with no code page, so the length in characters stays
// text.size(). The step through uint8_t stops sign extension where char is signed: byte 0xE9
// becomes 0x00E9, not 0xFFE9.
WideString Widen(std::string_view text) {
  WideString wide(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<WideChar>(static_cast<uint8_t>(text[i]));
  return wide;
}

}  // namespace

TConvertStatus WriteStringDest(TConvertInfo& ci, std::string_view text, Word destType) {
  // Replaces whatever SourceLen the caller had, even if the write then fails. The count also
  // serves the wide cases, because Widen keeps the length.
  ci.SourceLen = static_cast<int32_t>(text.size());
  const bool ignore = ci.IgnoreConvertErrors;
  switch (destType) {
    case dtString:
      return H::WriteAnsiString(text.data(), 0, ci.SourceLen, static_cast<char*>(ci.Dest), ci.DestOffset, ci.DestLen,
                                ignore);
    case dtWideString: {
      const WideString wide = Widen(text);
      return H::WriteWideString(wide.data(), 0, ci.SourceLen, static_cast<WideChar*>(ci.Dest), ci.DestOffset,
                                ci.DestLen, ignore);
    }
    case dtExtString: {
      // The ext cases hold a pointer in the slot, not the text itself. It is loaded into a local,
      // handed to the writer together with StringHeap, and stored back before the status is
      // returned, so this happens on failure too.
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status =
          H::WriteExtAnsiString(ci.StringHeap, text.data(), 0, ci.SourceLen, buffer, ci.DestOffset, ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    // Any destType not named above lands here, so callers must pass only the four string types.
    default: {  // dtExtWideString
      const WideString wide = Widen(text);
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status =
          H::WriteExtWideString(ci.StringHeap, wide.data(), 0, ci.SourceLen, buffer, ci.DestOffset, ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
  }
}

TConvertStatus WriteMemoDest(TConvertInfo& ci, std::string_view text, Word destType) {
  TBlob* blob = H::SlotBlob(ci.Dest);
  // Any type other than dtWideMemo is written as Ansi text.
  if (destType == dtWideMemo) {
    return H::WriteWideStringToBlob(Widen(text), ci.SourceOffset, ci.SourceLen, blob, ci.DestOffset, ci.DestLen,
                                    ci.IgnoreConvertErrors, true);
  }
  return H::WriteAnsiStringToBlob(text, ci.SourceOffset, ci.SourceLen, blob, ci.DestOffset, ci.DestLen,
                                  ci.IgnoreConvertErrors);
}

TConvertStatus WriteBytesDest(TConvertInfo& ci, const void* bytes, int32_t width, Word destType) {
  // Set before the switch because the dtExtBytes case passes SourceLen on, while the others use
  // width; the two are equal at this point.
  ci.SourceLen = width;
  const bool ignore = ci.IgnoreConvertErrors;
  switch (destType) {
    case dtBytes:
      return H::WriteBytes(bytes, width, ci.Dest, ci.DestLen, ignore);
    case dtVarBytes:
      return H::WriteVarBytes(bytes, width, ci.Dest, ci.DestLen, ignore);
    case dtExtBytes: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status = H::WriteExtBytes(ci.StringHeap, bytes, 0, ci.SourceLen, buffer, 0, ci.DestLen,
                                                     ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    case dtExtVarBytes: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status = H::WriteExtVarBytes(ci.StringHeap, bytes, width, buffer, ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
    // With a DestLen of 2, a 4-byte integer keeps its first two bytes under ignore, which are the
    // low-order ones on a little-endian platform.
    default:  // dtBlob
      return H::WriteBytesToBlob(bytes, width, H::SlotBlob(ci.Dest), ci.DestLen, ignore);
  }
}

}  // namespace kestro::convnumber_detail

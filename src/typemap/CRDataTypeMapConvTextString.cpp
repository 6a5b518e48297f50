// CRDataTypeMap, text to text.
#include "typemap/CRDataTypeMapConvTextString.h"

#include <string_view>

#include "core/CRFunctions.h"

namespace kestro {

namespace {

using H = TTextSourceConverterHelpers;

// 8-bit characters into a dtString or dtExtString destination.
TConvertStatus PutAnsi(TConvertInfo& info, const char* source, int32_t& sourceLen, bool extDest) {
  if (!extDest)
    return H::WriteAnsiString(source, info.SourceOffset, sourceLen, static_cast<char*>(info.Dest),
                              info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  // The writer takes the block pointer by reference and may replace it, so it works on a local
  // copy of the slot.
  void* buffer = H::LoadSlotPointer(info.Dest);
  const TConvertStatus status = H::WriteExtAnsiString(info.StringHeap, source, info.SourceOffset, sourceLen, buffer,
                                                      info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  // Stored back whatever the status, so that the slot refers to the block the writer left and not
  // to one it has released.
  H::StoreSlotPointer(info.Dest, buffer);
  return status;
}

// UTF-16 units into a dtWideString or dtExtWideString destination.
TConvertStatus PutWide(TConvertInfo& info, const WideChar* source, int32_t& sourceLen, bool extDest) {
  if (!extDest)
    return H::WriteWideString(source, info.SourceOffset, sourceLen, static_cast<WideChar*>(info.Dest),
                              info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  void* buffer = H::LoadSlotPointer(info.Dest);
  const TConvertStatus status = H::WriteExtWideString(info.StringHeap, source, info.SourceOffset, sourceLen, buffer,
                                                      info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  H::StoreSlotPointer(info.Dest, buffer);
  return status;
}

TConvertStatus AnsiToAnsi(TConvertInfo& info, bool extSource, bool extDest) {
  // SourceLen goes in by reference, so the length the writer reports reaches the caller; a
  // negative one is passed on for the writer to measure.
  return PutAnsi(info, H::AnsiSourceChars(info, extSource), info.SourceLen, extDest);
}

TConvertStatus WideToWide(TConvertInfo& info, bool extSource, bool extDest) {
  return PutWide(info, H::WideSourceChars(info, extSource), info.SourceLen, extDest);
}

TConvertStatus AnsiToWide(TConvertInfo& info, bool extSource, bool extDest) {
  WideString text;
  // The whole text is decoded before the offset applies, since SourceOffset counts UTF-16 units
  // and not source bytes.
  if (info.SourceLen > 0) text = Utf8DecodeString({H::AnsiSourceChars(info, extSource), static_cast<size_t>(info.SourceLen)});
  // A negative length becomes 0 here, so the writer never measures the text in this direction. Two
  // bytes C3 A9 become a length of 1.
  info.SourceLen = static_cast<int32_t>(text.size());
  return PutWide(info, text.c_str(), info.SourceLen, extDest);
}

TConvertStatus WideToAnsi(TConvertInfo& info, bool extSource, bool extDest) {
  AnsiString text;
  if (info.SourceLen > 0)
    H::NarrowText({H::WideSourceChars(info, extSource), static_cast<size_t>(info.SourceLen)}, text);
  info.SourceLen = static_cast<int32_t>(text.size());
  // A cut that would split a UTF-8 character ends before that character.
  const int64_t from = info.SourceOffset < 0 ? 0 : info.SourceOffset;
  // An offset at or past the end leaves 0 available, never a negative count.
  const int64_t available = info.SourceLen > from ? info.SourceLen - from : 0;
  // Computed in 64 bits, so the subtraction cannot overflow. It is negative when DestOffset lies
  // beyond DestLen; that case goes to the plain call at the end.
  const int64_t room = static_cast<int64_t>(info.DestLen) - (info.DestOffset < 0 ? 0 : info.DestOffset);
  if (info.IgnoreConvertErrors && room >= 0 && available > room) {
    // cutLen is an end position counted from the start of the text, because PutAnsi applies
    // SourceOffset itself. Bytes 61 C3 A9 C3 A9 with offset 1 and room 3: 4 are available, the cut
    // would split the second C3 A9, WholeUtf8Count gives 2 and cutLen is 3.
    int32_t cutLen = static_cast<int32_t>(from + H::WholeUtf8Count(text, from, room));
    // The shortened text fits the room, so this status would not tell of the cut;
    // csStringTruncated is returned explicitly instead.
    PutAnsi(info, text.c_str(), cutLen, extDest);
    // Reports the full count, 4 in the example above, and not the shortened one; the local cutLen
    // keeps the writer's update away from SourceLen.
    info.SourceLen = static_cast<int32_t>(available);
    return csStringTruncated;
  }
  return PutAnsi(info, text.c_str(), info.SourceLen, extDest);
}

}  // namespace

// Src and Dst only form the method name; Impl and the two flags must be chosen to match them, as
// no check ties them together. A wrong flag would treat a slot as characters, or characters as a
// slot.
#define KESTRO_TEXT_PAIR(Src, Dst, Impl, ExtSrc, ExtDst)                                   \
  TConvertStatus TTextStringConverters::Src##To##Dst(TConvertInfo& convertInfo) {          \
    return Impl(convertInfo, ExtSrc, ExtDst);                                              \
  }

KESTRO_TEXT_PAIR(String, String, AnsiToAnsi, false, false)
KESTRO_TEXT_PAIR(String, ExtString, AnsiToAnsi, false, true)
KESTRO_TEXT_PAIR(String, WideString, AnsiToWide, false, false)
KESTRO_TEXT_PAIR(String, ExtWideString, AnsiToWide, false, true)
KESTRO_TEXT_PAIR(ExtString, String, AnsiToAnsi, true, false)
KESTRO_TEXT_PAIR(ExtString, ExtString, AnsiToAnsi, true, true)
KESTRO_TEXT_PAIR(ExtString, WideString, AnsiToWide, true, false)
KESTRO_TEXT_PAIR(ExtString, ExtWideString, AnsiToWide, true, true)
KESTRO_TEXT_PAIR(WideString, String, WideToAnsi, false, false)
KESTRO_TEXT_PAIR(WideString, ExtString, WideToAnsi, false, true)
KESTRO_TEXT_PAIR(WideString, WideString, WideToWide, false, false)
KESTRO_TEXT_PAIR(WideString, ExtWideString, WideToWide, false, true)
KESTRO_TEXT_PAIR(ExtWideString, String, WideToAnsi, true, false)
KESTRO_TEXT_PAIR(ExtWideString, ExtString, WideToAnsi, true, true)
KESTRO_TEXT_PAIR(ExtWideString, WideString, WideToWide, true, false)
KESTRO_TEXT_PAIR(ExtWideString, ExtWideString, WideToWide, true, true)

#undef KESTRO_TEXT_PAIR

}  // namespace kestro

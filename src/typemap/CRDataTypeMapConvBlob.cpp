// CRDataTypeMap, blob converters: from dtBlob, dtMemo and dtWideMemo to the other field data
// types.
#include "typemap/CRDataTypeMapConvBlob.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Scope.h"
#include "typemap/CRDataTypeMapConvRawInternal.h"
#include "typemap/CRDataTypeMapConvTextDate.h"
#include "typemap/CRDataTypeMapConvTextFloat.h"
#include "typemap/CRDataTypeMapConvTextNumber.h"
#include "typemap/CRDataTypeMapConvTextSource.h"

namespace kestro {

using namespace convraw_detail;

namespace {

using H = TDataConverterHelpers;

// Fetches the blob pointer held in the source slot and insists that it is set, so the converters
// below can use it without a null check of their own. The pointer is only borrowed: nothing in
// these converters frees the blob.
TBlob* SourceBlob(const TConvertInfo& ci) {
  TBlob* blob = H::SlotBlob(ci.Source);
  KESTRO_ASSERT(blob != nullptr, "CRDataTypeMap");
  return blob;
}

// Treats the blob's bytes as the raw image of a fixed-size value, not as text to parse. RawToFixed
// gets the blob's size and a callback that fetches bytes on request, and csInvalidBlobValue is the
// status handed over for content that does not suit. The callback reads from position 0 and the
// size is that of the whole blob, so SourceOffset and SourceLen play no part here.
TConvertStatus BlobToFixed(TConvertInfo& ci, Word destType) {
  TBlob* blob = SourceBlob(ci);
  return RawToFixed(
      destType, blob->GetSize(), [blob](uint8_t* out, int32_t count) { blob->Read(0, count, out); }, ci.Dest,
      ci.IgnoreConvertErrors, true, csInvalidBlobValue);
}

// Runs a text-source converter on `text` as its whole source; the conversion record gets
// its source back afterwards (also when the converter raises).
template <typename Char>
TConvertStatus ParseText(TConvertInfo& ci, const std::basic_string<Char>& text, TConvertProcedure convert,
                         const AnsiString* format = nullptr) {
  // Source is about to point into `text`, which is a local string of the caller. Without the
  // restore the record would keep a dangling pointer once that caller returns. SourceOffset and
  // SourceLen are not put back: afterwards they describe the parsed text, or whatever the
  // converter left there.
  const void* source = ci.Source;
  // The copy of Format is made only when an override is given. It is declared before the guard, so
  // it is still alive when the guard runs at scope exit.
  AnsiString savedFormat = format != nullptr ? ci.Format : AnsiString();
  // Set up before the first change to the record, so an exception from any later step still undoes
  // the changes.
  ScopeExit restore([&] {
    ci.Source = source;
    if (format != nullptr) ci.Format = std::move(savedFormat);
  });
  if (format != nullptr) ci.Format = *format;
  ci.Source = text.c_str();
  ci.SourceOffset = 0;
  // The length counts characters of type Char, not bytes: "12.5" gives 4 for narrow and wide text
  // alike.
  ci.SourceLen = static_cast<int32_t>(text.size());
  return convert(ci);
}

// Reads the memo into a local string and lets a string converter do the parsing, so a memo follows
// the same parsing rules as a string field. The 0 and -1 stand where MemoToAnsi passes DestOffset
// and DestLen: the destination here is a number or a date, so its size must not limit how much
// text is read. The status returned is that of the converter.
TConvertStatus MemoParse(TConvertInfo& ci, TConvertProcedure convert) {
  AnsiString text;
  H::ReadBlobAsAnsiString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, 0, -1, text);
  return ParseText(ci, text, convert);
}

// Wide counterpart of MemoParse. The final true is the reader's unicodeRequired argument, as in
// WideMemoToWide. A non-null `format` replaces ci.Format during the parse only, and must stay
// alive until the call returns.
TConvertStatus WideMemoParse(TConvertInfo& ci, TConvertProcedure convert, const AnsiString* format = nullptr) {
  WideString text;
  H::ReadBlobAsWideString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, 0, -1, text, true);
  return ParseText(ci, text, convert, format);
}

// Bytes and VarBytes are written straight into the memory at ci.Dest. For the two Ext kinds
// ci.Dest is a slot holding a pointer to a separate buffer, which is managed through
// ci.StringHeap.
enum class TByteDest { Bytes, VarBytes, ExtBytes, ExtVarBytes };

TConvertStatus BlobToByteDest(TConvertInfo& ci, TByteDest kind) {
  TBlob* blob = SourceBlob(ci);
  const bool ignore = ci.IgnoreConvertErrors;
  switch (kind) {
    case TByteDest::Bytes:
      return H::ReadBlobToBytes(blob, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case TByteDest::VarBytes:
      return H::ReadBlobToVarBytes(blob, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    // Serves both Ext kinds. A kind added to the enum would also land here and be treated as
    // ExtVarBytes, so it needs a case of its own.
    default: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status =
          kind == TByteDest::ExtBytes
              ? H::ReadBlobToExtBytes(ci.StringHeap, blob, ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset,
                                      ci.DestLen, ignore)
              : H::ReadBlobToExtVarBytes(ci.StringHeap, blob, ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset,
                                         ci.DestLen, ignore);
      // The pointer is written back whatever the status, so that the slot keeps up with a buffer
      // the helper has replaced, even when the data was cut.
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
  }
}

// Writes text that a reader has already fetched. The offset is 0 because `text` starts at the
// requested source position, and the length comes from ci.SourceLen, not from text.size(). Callers
// must therefore have SourceLen settled before they call. With `ext` the destination is a pointer
// slot, loaded before the write and stored again after it.
TConvertStatus WriteAnsi(TConvertInfo& ci, const AnsiString& text, bool ext) {
  if (!ext)
    return H::WriteAnsiString(text.c_str(), 0, ci.SourceLen, static_cast<char*>(ci.Dest), ci.DestOffset, ci.DestLen,
                              ci.IgnoreConvertErrors);
  void* buffer = H::LoadSlotPointer(ci.Dest);
  const TConvertStatus status = H::WriteExtAnsiString(ci.StringHeap, text.c_str(), 0, ci.SourceLen, buffer,
                                                      ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
  H::StoreSlotPointer(ci.Dest, buffer);
  return status;
}

// Same contract as WriteAnsi, for wide characters: SourceLen must already be set by the read, and
// `ext` selects the pointer slot instead of an inline buffer.
TConvertStatus WriteWide(TConvertInfo& ci, const WideString& text, bool ext) {
  if (!ext)
    return H::WriteWideString(text.c_str(), 0, ci.SourceLen, static_cast<WideChar*>(ci.Dest), ci.DestOffset,
                              ci.DestLen, ci.IgnoreConvertErrors);
  void* buffer = H::LoadSlotPointer(ci.Dest);
  const TConvertStatus status = H::WriteExtWideString(ci.StringHeap, text.c_str(), 0, ci.SourceLen, buffer,
                                                      ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
  H::StoreSlotPointer(ci.Dest, buffer);
  return status;
}

// The reader's problem takes precedence: csStringTruncated from the reader and csSuccess from the
// writer give csStringTruncated. Both statuses are computed before the call, so the write takes
// place even when the read reported a problem.
inline TConvertStatus Either(TConvertStatus reader, TConvertStatus writer) {
  return reader != csSuccess ? reader : writer;
}

TConvertStatus MemoToAnsi(TConvertInfo& ci, bool ext) {
  AnsiString text;
  // The read has to be a statement of its own. It fills `text` and SourceLen, which WriteAnsi
  // uses, and the order in which arguments of one call are evaluated is not fixed.
  const TConvertStatus read =
      H::ReadBlobAsAnsiString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text);
  // SourceLen holds the whole length: the writer sees the same overflow. Cut text was read
  // only as far as the room, which is all an ignoring writer copies.
  return Either(read, WriteAnsi(ci, text, ext));
}

// Like MemoToAnsi, but the narrow blob content is turned into wide text during the read, so the
// writer deals with wide characters only.
TConvertStatus MemoToWide(TConvertInfo& ci, bool ext) {
  WideString text;
  const TConvertStatus read =
      H::ReadAnsiBlobAsWideString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, ci.DestOffset, ci.DestLen, text);
  return Either(read, WriteWide(ci, text, ext));
}

TConvertStatus WideMemoToAnsi(TConvertInfo& ci, bool ext) {
  AnsiString text;
  const TConvertStatus read = H::ReadWideBlobAsAnsiString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen,
                                                          ci.DestOffset, ci.DestLen, text, true);
  // The encoded text may not fit although its characters do: cut it at a whole character.
  const int64_t room = int64_t{ci.DestLen} - std::max(ci.DestOffset, 0);
  if (ci.IgnoreConvertErrors && room >= 0 && static_cast<int64_t>(text.size()) > room) {
    // Five two-byte characters take 10 bytes. With room for 7, the text is cut to 6 bytes, which
    // is three whole characters, rather than splitting the fourth.
    text.resize(static_cast<size_t>(TTextSourceConverterHelpers::WholeUtf8Count(text, 0, room)));
    // WriteAnsi takes its length from SourceLen, so it must shrink along with the text. On this
    // path SourceLen ends up as the cut length, not the whole one.
    ci.SourceLen = static_cast<int32_t>(text.size());
    // The writer now sees text that fits and cannot know about the cut, so its status is dropped
    // and the truncation is reported explicitly.
    WriteAnsi(ci, text, ext);
    return csStringTruncated;
  }
  return Either(read, WriteAnsi(ci, text, ext));
}

// Shared by dtWideMemo and dtBlob sources. Wide memos pass unicodeRequired as true, and a
// complaint from the reader then becomes the result. Plain blobs pass false, and only the outcome
// of the write counts.
TConvertStatus WideMemoToWide(TConvertInfo& ci, bool ext, bool unicodeRequired) {
  WideString text;
  const TConvertStatus read = H::ReadBlobAsWideString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, ci.DestOffset,
                                                      ci.DestLen, text, unicodeRequired);
  const TConvertStatus written = WriteWide(ci, text, ext);
  return unicodeRequired ? Either(read, written) : written;
}

}  // namespace

// The fixed-size group differs only in the type code passed on. The bytes are never parsed: a blob
// holding the characters "42" reaches RawToFixed as two raw bytes, whereas MemoToInt32 reads the
// same content as the number 42.
TConvertStatus TBlobConverters::BlobToInt8(TConvertInfo& ci) { return BlobToFixed(ci, dtInt8); }
TConvertStatus TBlobConverters::BlobToUInt8(TConvertInfo& ci) { return BlobToFixed(ci, dtUInt8); }
TConvertStatus TBlobConverters::BlobToInt16(TConvertInfo& ci) { return BlobToFixed(ci, dtInt16); }
TConvertStatus TBlobConverters::BlobToUInt16(TConvertInfo& ci) { return BlobToFixed(ci, dtUInt16); }
TConvertStatus TBlobConverters::BlobToInt32(TConvertInfo& ci) { return BlobToFixed(ci, dtInt32); }
TConvertStatus TBlobConverters::BlobToUInt32(TConvertInfo& ci) { return BlobToFixed(ci, dtUInt32); }
TConvertStatus TBlobConverters::BlobToInt64(TConvertInfo& ci) { return BlobToFixed(ci, dtInt64); }
TConvertStatus TBlobConverters::BlobToUInt64(TConvertInfo& ci) { return BlobToFixed(ci, dtUInt64); }
TConvertStatus TBlobConverters::BlobToSingle(TConvertInfo& ci) { return BlobToFixed(ci, dtSingle); }
TConvertStatus TBlobConverters::BlobToFloat(TConvertInfo& ci) { return BlobToFixed(ci, dtFloat); }
TConvertStatus TBlobConverters::BlobToExtended(TConvertInfo& ci) { return BlobToFixed(ci, dtExtended); }
TConvertStatus TBlobConverters::BlobToBCD(TConvertInfo& ci) { return BlobToFixed(ci, dtBCD); }
TConvertStatus TBlobConverters::BlobToFMTBCD(TConvertInfo& ci) { return BlobToFixed(ci, dtFMTBCD); }
TConvertStatus TBlobConverters::BlobToBoolean(TConvertInfo& ci) { return BlobToFixed(ci, dtBoolean); }
TConvertStatus TBlobConverters::BlobToDate(TConvertInfo& ci) { return BlobToFixed(ci, dtDate); }
TConvertStatus TBlobConverters::BlobToTime(TConvertInfo& ci) { return BlobToFixed(ci, dtTime); }
TConvertStatus TBlobConverters::BlobToDateTime(TConvertInfo& ci) { return BlobToFixed(ci, dtDateTime); }
TConvertStatus TBlobConverters::BlobToSQLTimeStamp(TConvertInfo& ci) { return BlobToFixed(ci, dtSQLTimeStamp); }
TConvertStatus TBlobConverters::BlobToSQLTimeStampOffset(TConvertInfo& ci) { return BlobToFixed(ci, dtSQLTimeStampOffset); }

// Unlike the fixed-size group, these respect SourceOffset and SourceLen as well as the
// destination's offset and length.
TConvertStatus TBlobConverters::BlobToBytes(TConvertInfo& ci) { return BlobToByteDest(ci, TByteDest::Bytes); }
TConvertStatus TBlobConverters::BlobToVarBytes(TConvertInfo& ci) { return BlobToByteDest(ci, TByteDest::VarBytes); }
TConvertStatus TBlobConverters::BlobToExtBytes(TConvertInfo& ci) { return BlobToByteDest(ci, TByteDest::ExtBytes); }
TConvertStatus TBlobConverters::BlobToExtVarBytes(TConvertInfo& ci) { return BlobToByteDest(ci, TByteDest::ExtVarBytes); }
// A plain blob may hold something other than wide text, so these two reuse the wide memo path with
// unicodeRequired off.
TConvertStatus TBlobConverters::BlobToWideString(TConvertInfo& ci) { return WideMemoToWide(ci, false, false); }
TConvertStatus TBlobConverters::BlobToExtWideString(TConvertInfo& ci) { return WideMemoToWide(ci, true, false); }

// Copies the blob, from SourceOffset to its end, into a variant byte array. The incoming SourceLen
// and the destination limits are not consulted; SourceLen is only set on the way out, to the
// number of bytes copied.
TConvertStatus TBlobConverters::BlobToVariant(TConvertInfo& ci) {
  TBlob* blob = SourceBlob(ci);
  const int64_t size = blob->GetSize();
  const int64_t offset = std::max(ci.SourceOffset, 0);
  // A size of 10 with offset 4 gives 6 bytes. An offset beyond the end would give a negative
  // number and is raised to 0. The upper limit keeps the count within int32_t.
  const int32_t count = static_cast<int32_t>(std::clamp<int64_t>(size - offset, 0, INT32_MAX - 1));
  // The upper bound is inclusive: 6 bytes give {0, 5}, and an empty blob gives {0, -1}, an array
  // without elements.
  const int32_t bounds[2] = {0, count - 1};
  Variant array = CreateVarArray(bounds, varByte);
  if (count > 0) {
    void* data = VarArrayLock(array);
    // Unlocks even if Read raises. The inner scope also ends the lock before the array is moved
    // into the destination.
    ScopeExit atExit([&] { VarArrayUnlock(array); });
    blob->Read(offset, count, data);
  }
  SlotVariant(ci.Dest).Value = std::move(array);
  ci.SourceLen = count;
  return csSuccess;
}

// Each of these pairs the memo with the narrow string converter for its target type, so a change
// to the parsing belongs in that converter and then applies to string fields too.
TConvertStatus TBlobConverters::MemoToInt8(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToInt8); }
TConvertStatus TBlobConverters::MemoToUInt8(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToUInt8); }
TConvertStatus TBlobConverters::MemoToInt16(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToInt16); }
TConvertStatus TBlobConverters::MemoToUInt16(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToUInt16); }
TConvertStatus TBlobConverters::MemoToInt32(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToInt32); }
TConvertStatus TBlobConverters::MemoToUInt32(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToUInt32); }
TConvertStatus TBlobConverters::MemoToInt64(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToInt64); }
TConvertStatus TBlobConverters::MemoToUInt64(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToUInt64); }
TConvertStatus TBlobConverters::MemoToSingle(TConvertInfo& ci) { return MemoParse(ci, &TTextFloatConverters::StringToSingle); }
TConvertStatus TBlobConverters::MemoToFloat(TConvertInfo& ci) { return MemoParse(ci, &TTextFloatConverters::StringToFloat); }
TConvertStatus TBlobConverters::MemoToExtended(TConvertInfo& ci) { return MemoParse(ci, &TTextFloatConverters::StringToExtended); }
TConvertStatus TBlobConverters::MemoToBCD(TConvertInfo& ci) { return MemoParse(ci, &TTextFloatConverters::StringToBCD); }
TConvertStatus TBlobConverters::MemoToFMTBCD(TConvertInfo& ci) { return MemoParse(ci, &TTextFloatConverters::StringToFMTBCD); }
TConvertStatus TBlobConverters::MemoToBoolean(TConvertInfo& ci) { return MemoParse(ci, &TTextNumberConverters::StringToBoolean); }
TConvertStatus TBlobConverters::MemoToDate(TConvertInfo& ci) { return MemoParse(ci, &TTextDateConverters::StringToDate); }
TConvertStatus TBlobConverters::MemoToTime(TConvertInfo& ci) { return MemoParse(ci, &TTextDateConverters::StringToTime); }
TConvertStatus TBlobConverters::MemoToDateTime(TConvertInfo& ci) { return MemoParse(ci, &TTextDateConverters::StringToDateTime); }
TConvertStatus TBlobConverters::MemoToSQLTimeStamp(TConvertInfo& ci) { return MemoParse(ci, &TTextDateConverters::StringToSQLTimeStamp); }
TConvertStatus TBlobConverters::MemoToSQLTimeStampOffset(TConvertInfo& ci) { return MemoParse(ci, &TTextDateConverters::StringToSQLTimeStampOffset); }
// Character targets skip the parsing path. The flag tells an inline buffer (false) from a pointer
// slot (true).
TConvertStatus TBlobConverters::MemoToString(TConvertInfo& ci) { return MemoToAnsi(ci, false); }
TConvertStatus TBlobConverters::MemoToExtString(TConvertInfo& ci) { return MemoToAnsi(ci, true); }
TConvertStatus TBlobConverters::MemoToWideString(TConvertInfo& ci) { return MemoToWide(ci, false); }
TConvertStatus TBlobConverters::MemoToExtWideString(TConvertInfo& ci) { return MemoToWide(ci, true); }

// Same scheme as the Memo group, using the WideString variants of the converters. All but
// WideMemoToSQLTimeStamp parse with the record's own Format.
TConvertStatus TBlobConverters::WideMemoToInt8(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToInt8); }
TConvertStatus TBlobConverters::WideMemoToUInt8(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToUInt8); }
TConvertStatus TBlobConverters::WideMemoToInt16(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToInt16); }
TConvertStatus TBlobConverters::WideMemoToUInt16(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToUInt16); }
TConvertStatus TBlobConverters::WideMemoToInt32(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToInt32); }
TConvertStatus TBlobConverters::WideMemoToUInt32(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToUInt32); }
TConvertStatus TBlobConverters::WideMemoToInt64(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToInt64); }
TConvertStatus TBlobConverters::WideMemoToUInt64(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToUInt64); }
TConvertStatus TBlobConverters::WideMemoToSingle(TConvertInfo& ci) { return WideMemoParse(ci, &TTextFloatConverters::WideStringToSingle); }
TConvertStatus TBlobConverters::WideMemoToFloat(TConvertInfo& ci) { return WideMemoParse(ci, &TTextFloatConverters::WideStringToFloat); }
TConvertStatus TBlobConverters::WideMemoToExtended(TConvertInfo& ci) { return WideMemoParse(ci, &TTextFloatConverters::WideStringToExtended); }
TConvertStatus TBlobConverters::WideMemoToBCD(TConvertInfo& ci) { return WideMemoParse(ci, &TTextFloatConverters::WideStringToBCD); }
TConvertStatus TBlobConverters::WideMemoToFMTBCD(TConvertInfo& ci) { return WideMemoParse(ci, &TTextFloatConverters::WideStringToFMTBCD); }
TConvertStatus TBlobConverters::WideMemoToBoolean(TConvertInfo& ci) { return WideMemoParse(ci, &TTextNumberConverters::WideStringToBoolean); }
TConvertStatus TBlobConverters::WideMemoToDate(TConvertInfo& ci) { return WideMemoParse(ci, &TTextDateConverters::WideStringToDate); }
TConvertStatus TBlobConverters::WideMemoToTime(TConvertInfo& ci) { return WideMemoParse(ci, &TTextDateConverters::WideStringToTime); }
TConvertStatus TBlobConverters::WideMemoToDateTime(TConvertInfo& ci) { return WideMemoParse(ci, &TTextDateConverters::WideStringToDateTime); }
TConvertStatus TBlobConverters::WideMemoToSQLTimeStamp(TConvertInfo& ci) {
  const TFormatSettings& settings = ci.FormatSettings != nullptr ? *ci.FormatSettings : DefaultFormatSettings();
  // Joins date and time patterns with one space: "dd.mm.yyyy" and "hh:nn:ss" become "dd.mm.yyyy
  // hh:nn:ss". The result takes the place of ci.Format for this parse, and ParseText puts the old
  // value back.
  const AnsiString format = settings.ShortDateFormat + " " + settings.LongTimeFormat;
  return WideMemoParse(ci, &TTextDateConverters::WideStringToSQLTimeStamp, &format);
}
TConvertStatus TBlobConverters::WideMemoToSQLTimeStampOffset(TConvertInfo& ci) { return WideMemoParse(ci, &TTextDateConverters::WideStringToSQLTimeStampOffset); }
TConvertStatus TBlobConverters::WideMemoToString(TConvertInfo& ci) { return WideMemoToAnsi(ci, false); }
TConvertStatus TBlobConverters::WideMemoToExtString(TConvertInfo& ci) { return WideMemoToAnsi(ci, true); }
TConvertStatus TBlobConverters::WideMemoToWideString(TConvertInfo& ci) { return WideMemoToWide(ci, false, true); }
TConvertStatus TBlobConverters::WideMemoToExtWideString(TConvertInfo& ci) { return WideMemoToWide(ci, true, true); }

// A variant has no fixed room for characters, so the destination arguments are 0 and -1, as in the
// parsing helpers, and DestOffset and DestLen are ignored. The text is moved into the variant.
TConvertStatus TBlobConverters::WideMemoToVariant(TConvertInfo& ci) {
  WideString text;
  ReadBlobAsWideString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, 0, -1, text, true);
  SlotVariant(ci.Dest).Value = Variant(std::move(text));
  return csSuccess;
}

// Differs from WideMemoToVariant in converting the wide content to narrow text first, so the
// variant is built from an AnsiString.
TConvertStatus TBlobConverters::WideMemoToAnsiVariant(TConvertInfo& ci) {
  AnsiString text;
  ReadWideBlobAsAnsiString(SourceBlob(ci), ci.SourceOffset, ci.SourceLen, 0, -1, text, true);
  SlotVariant(ci.Dest).Value = Variant(std::move(text));
  return csSuccess;
}

}  // namespace kestro

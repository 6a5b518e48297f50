// CRDataTypeMap, date and time text converters.
#include "typemap/CRDataTypeMapConvDateText.h"

#include <cstring>

#include "core/CRFunctions.h"
#include "platform/Bytes.h"

namespace kestro {

namespace {

using H = TDateTimeConverterHelpers;

bool IsMemo(Word destType) { return destType == dtMemo || destType == dtWideMemo; }

// The rule's format cut to the destination's room; a memo without a limit keeps it whole.
AnsiString RuleFormat(const TConvertInfo& ci, Word destType) {
  if (IsMemo(destType) && ci.DestLen <= 0) return ci.Format;
  return H::ShortenDateTimeFormat(ci.Format, ci.DestLen);
}

// Writes the text of a value whose own check gave `valueStatus`; that status wins over the
// writer's. A string destination reports a text too long as csValueOverflow.
TConvertStatus WriteText(TConvertInfo& ci, const AnsiString& text, TConvertStatus valueStatus, Word destType) {
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus written = csSuccess;
  switch (destType) {
    case dtString:
      ci.SourceLen = static_cast<int32_t>(text.size());
      written = H::WriteAnsiString(text.data(), 0, ci.SourceLen, static_cast<char*>(ci.Dest), ci.DestOffset,
                                   ci.DestLen, ignore);
      break;
    case dtWideString: {
      const WideString wide = Utf8DecodeString(text);
      ci.SourceLen = static_cast<int32_t>(wide.size());
      written = H::WriteWideString(wide.data(), 0, ci.SourceLen, static_cast<WideChar*>(ci.Dest), ci.DestOffset,
                                   ci.DestLen, ignore);
      break;
    }
    case dtExtString: {
      ci.SourceLen = static_cast<int32_t>(text.size());
      void* buffer = H::LoadSlotPointer(ci.Dest);
      written = H::WriteExtAnsiString(ci.StringHeap, text.data(), 0, ci.SourceLen, buffer, ci.DestOffset, ci.DestLen,
                                      ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      break;
    }
    case dtExtWideString: {
      const WideString wide = Utf8DecodeString(text);
      ci.SourceLen = static_cast<int32_t>(wide.size());
      void* buffer = H::LoadSlotPointer(ci.Dest);
      written = H::WriteExtWideString(ci.StringHeap, wide.data(), 0, ci.SourceLen, buffer, ci.DestOffset,
                                      ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      break;
    }
    case dtMemo:
      written = H::WriteAnsiStringToBlob(text, ci.SourceOffset, ci.SourceLen, H::SlotBlob(ci.Dest), ci.DestOffset,
                                         ci.DestLen, ignore);
      return valueStatus != csSuccess ? valueStatus : written;
    default: {  // dtWideMemo
      const WideString wide = Utf8DecodeString(text);
      written = H::WriteWideStringToBlob(wide, ci.SourceOffset, ci.SourceLen, H::SlotBlob(ci.Dest), ci.DestOffset,
                                         ci.DestLen, ignore, true);
      return valueStatus != csSuccess ? valueStatus : written;
    }
  }
  if (valueStatus != csSuccess) return valueStatus;
  return written == csStringTruncated ? csValueOverflow : written;
}

TConvertStatus DateText(TConvertInfo& ci, Word destType) {
  AnsiString text;
  const TConvertStatus status = H::DateToText(Load<int32_t>(ci.Source), text, RuleFormat(ci, destType));
  return WriteText(ci, text, status, destType);
}

TConvertStatus TimeText(TConvertInfo& ci, Word destType) {
  AnsiString text;
  const TConvertStatus status = H::TimeToText(Load<int32_t>(ci.Source), text, RuleFormat(ci, destType));
  return WriteText(ci, text, status, destType);
}

TConvertStatus DateTimeText(TConvertInfo& ci, Word destType) {
  AnsiString text;
  const TConvertStatus status = H::DateTimeToText(Load<double>(ci.Source), text, RuleFormat(ci, destType));
  return WriteText(ci, text, status, destType);
}

TConvertStatus TimeStampText(TConvertInfo& ci, Word destType) {
  const TFormatSettings& settings = ci.FormatSettings != nullptr ? *ci.FormatSettings : DefaultFormatSettings();
  AnsiString text;
  H::SQLTimeStampToText(Load<TSQLTimeStamp>(ci.Source), ci.SourceScale, text, RuleFormat(ci, destType), settings);
  return WriteText(ci, text, csSuccess, destType);
}

TConvertStatus TimeStampOffsetText(TConvertInfo& ci, Word destType) {
  AnsiString text;
  H::SQLTimeStampOffsetToText(Load<TSQLTimeStampOffset>(ci.Source), ci.SourceScale, text, RuleFormat(ci, destType));
  return WriteText(ci, text, csSuccess, destType);
}

}  // namespace

// ==== from dtDate ==========================================================================================

TConvertStatus TDateTextConverters::DateToString(TConvertInfo& ci) { return DateText(ci, dtString); }
TConvertStatus TDateTextConverters::DateToWideString(TConvertInfo& ci) { return DateText(ci, dtWideString); }
TConvertStatus TDateTextConverters::DateToExtString(TConvertInfo& ci) { return DateText(ci, dtExtString); }
TConvertStatus TDateTextConverters::DateToExtWideString(TConvertInfo& ci) { return DateText(ci, dtExtWideString); }
TConvertStatus TDateTextConverters::DateToMemo(TConvertInfo& ci) { return DateText(ci, dtMemo); }
TConvertStatus TDateTextConverters::DateToWideMemo(TConvertInfo& ci) { return DateText(ci, dtWideMemo); }

// ==== from dtTime ==========================================================================================

TConvertStatus TDateTextConverters::TimeToString(TConvertInfo& ci) { return TimeText(ci, dtString); }
TConvertStatus TDateTextConverters::TimeToWideString(TConvertInfo& ci) { return TimeText(ci, dtWideString); }
TConvertStatus TDateTextConverters::TimeToExtString(TConvertInfo& ci) { return TimeText(ci, dtExtString); }
TConvertStatus TDateTextConverters::TimeToExtWideString(TConvertInfo& ci) { return TimeText(ci, dtExtWideString); }
TConvertStatus TDateTextConverters::TimeToMemo(TConvertInfo& ci) { return TimeText(ci, dtMemo); }
TConvertStatus TDateTextConverters::TimeToWideMemo(TConvertInfo& ci) { return TimeText(ci, dtWideMemo); }

// ==== from dtDateTime ======================================================================================

TConvertStatus TDateTextConverters::DateTimeToString(TConvertInfo& ci) { return DateTimeText(ci, dtString); }
TConvertStatus TDateTextConverters::DateTimeToWideString(TConvertInfo& ci) { return DateTimeText(ci, dtWideString); }
TConvertStatus TDateTextConverters::DateTimeToExtString(TConvertInfo& ci) { return DateTimeText(ci, dtExtString); }
TConvertStatus TDateTextConverters::DateTimeToExtWideString(TConvertInfo& ci) {
  return DateTimeText(ci, dtExtWideString);
}
TConvertStatus TDateTextConverters::DateTimeToMemo(TConvertInfo& ci) { return DateTimeText(ci, dtMemo); }
TConvertStatus TDateTextConverters::DateTimeToWideMemo(TConvertInfo& ci) { return DateTimeText(ci, dtWideMemo); }

// ==== from dtSQLTimeStamp ==================================================================================

TConvertStatus TDateTextConverters::SQLTimeStampToString(TConvertInfo& ci) { return TimeStampText(ci, dtString); }
TConvertStatus TDateTextConverters::SQLTimeStampToWideString(TConvertInfo& ci) {
  return TimeStampText(ci, dtWideString);
}
TConvertStatus TDateTextConverters::SQLTimeStampToExtString(TConvertInfo& ci) {
  return TimeStampText(ci, dtExtString);
}
TConvertStatus TDateTextConverters::SQLTimeStampToExtWideString(TConvertInfo& ci) {
  return TimeStampText(ci, dtExtWideString);
}
TConvertStatus TDateTextConverters::SQLTimeStampToMemo(TConvertInfo& ci) { return TimeStampText(ci, dtMemo); }
TConvertStatus TDateTextConverters::SQLTimeStampToWideMemo(TConvertInfo& ci) { return TimeStampText(ci, dtWideMemo); }

// ==== from dtSQLTimeStampOffset ============================================================================

TConvertStatus TDateTextConverters::SQLTimeStampOffsetToString(TConvertInfo& ci) {
  return TimeStampOffsetText(ci, dtString);
}
TConvertStatus TDateTextConverters::SQLTimeStampOffsetToWideString(TConvertInfo& ci) {
  return TimeStampOffsetText(ci, dtWideString);
}
TConvertStatus TDateTextConverters::SQLTimeStampOffsetToExtString(TConvertInfo& ci) {
  return TimeStampOffsetText(ci, dtExtString);
}
TConvertStatus TDateTextConverters::SQLTimeStampOffsetToExtWideString(TConvertInfo& ci) {
  return TimeStampOffsetText(ci, dtExtWideString);
}
TConvertStatus TDateTextConverters::SQLTimeStampOffsetToMemo(TConvertInfo& ci) {
  return TimeStampOffsetText(ci, dtMemo);
}
TConvertStatus TDateTextConverters::SQLTimeStampOffsetToWideMemo(TConvertInfo& ci) {
  return TimeStampOffsetText(ci, dtWideMemo);
}

}  // namespace kestro

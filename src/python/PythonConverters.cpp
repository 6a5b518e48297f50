/*
 * Converts the module's two time types to and from text. dtPythonTime keeps its fields at fixed
 * offsets, while dtPythonTimeStamp is a whole TSQLTimeStamp. Reading text goes through
 * ParseTimeText for both types, and writing ends in WriteAnsi or WriteWide. AddConverters
 * registers the functions with the manager, which then has a converter for each direction.
 */
#include "python/PythonConverters.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "core/CRTimeStamp.h"
#include "platform/Bytes.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapConvTextSource.h"
#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {

namespace {

using D = TDateTimeConverterHelpers;
using S = TTextSourceConverterHelpers;

const TFormatSettings& Settings(const TConvertInfo& ci) {
  return ci.FormatSettings != nullptr ? *ci.FormatSettings : DefaultFormatSettings();
}

// ".", then the first `scale` digits of the fraction written as six digits.
AnsiString FractionText(uint32_t fraction, int32_t scale) {
  if (scale < 1) return AnsiString();
  AnsiString digits = std::to_string(fraction);
  // The leading zeros carry the value: fraction 1500 is "001500", so scale 4 gives ".0015" and not
  // ".1500". A scale above the number of digits adds nothing more.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "." + digits.substr(0, std::min<size_t>(static_cast<size_t>(scale), digits.size()));
}

// A text too long for a string destination is an overflow.
TConvertStatus WriteStatus(TConvertStatus status) { return status == csStringTruncated ? csValueOverflow : status; }

TConvertStatus WriteAnsi(TConvertInfo& ci, const AnsiString& text) {
  int32_t length = static_cast<int32_t>(text.size());
  return WriteStatus(D::WriteAnsiString(text.data(), 0, length, static_cast<char*>(ci.Dest), ci.DestOffset,
                                        ci.DestLen, ci.IgnoreConvertErrors));
}

TConvertStatus WriteWide(TConvertInfo& ci, const AnsiString& text) {
  const WideString wide = Utf8DecodeString(text);
  // Counted after decoding, in wide characters, so a letter of two UTF-8 bytes counts once.
  int32_t length = static_cast<int32_t>(wide.size());
  return WriteStatus(D::WriteWideString(wide.data(), 0, length, static_cast<WideChar*>(ci.Dest), ci.DestOffset,
                                        ci.DestLen, ci.IgnoreConvertErrors));
}

// The source text as a timestamp: a text without a blank gets today's date first.
bool ParseTimeText(const TConvertInfo& ci, TTextSourceKind kind, TSQLTimeStamp& value) {
  AnsiString storage;
  AnsiString text = Trim(S::ParseSourceText(ci, kind, storage));
  // The format below begins with a date, so a bare "10:20:30" needs one in front. The text is
  // trimmed before the test, so an outer blank is not mistaken for the one between date and time.
  if (text.find(' ') == AnsiString::npos) {
    text = FormatDateTime(DefaultFormatSettings().ShortDateFormat, Date()) + " " + text;
  }
  const TFormatSettings& fs = Settings(ci);
  AnsiString format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
  try {
    return D::TryTextToSQLTimeStamp(text, format, value);
  } catch (const std::exception&) {
    return false;  // a fraction that is no number
  }
}

TConvertStatus TextToPythonTimeStamp(TConvertInfo& ci, TTextSourceKind kind) {
  TSQLTimeStamp value{};
  if (ParseTimeText(ci, kind, value)) {
    // The whole stamp is copied, date included; for a bare time that is today's date. memcpy puts
    // no alignment demand on the destination.
    std::memcpy(ci.Dest, &value, sizeof value);
    return csSuccess;
  }
  // Ignoring errors changes only what is stored: the stamp of date-time 0 instead of nothing. The
  // status still reports the invalid text.
  if (ci.IgnoreConvertErrors) {
    const TSQLTimeStamp zero = DateTimeToSQLTimeStamp(0);
    std::memcpy(ci.Dest, &zero, sizeof zero);
  }
  return csInvalidDateTimeValue;
}

// The time of day of a 252 value.
AnsiString PythonTimeStampText(const TConvertInfo& ci) {
  const TFormatSettings& fs = Settings(ci);
  TSQLTimeStamp value;
  std::memcpy(&value, ci.Source, sizeof value);
  AnsiString format = D::ShortenDateTimeFormat(ci.Format, ci.DestLen);
  AnsiString text = SQLTimeStampToStr(format, value, fs);
  // With every time field at zero, a midnight time is added behind a blank, so that the cut below
  // has a time to keep. Fractions is tested too, so a value just past midnight does not count.
  if (value.Hour == 0 && value.Minute == 0 && value.Second == 0 && value.Fractions == 0) {
    text += " " + FormatDateTime(fs.LongTimeFormat, 0, fs);
  }
  text += FractionText(value.Fractions, ci.SourceScale);
  // Everything up to the first blank, the date, is dropped, and a text without a blank stays
  // whole. A date, a blank and 10:20:30 with fraction 250000 at scale 3 give "10:20:30.250".
  size_t blank = text.find(' ');
  if (blank != AnsiString::npos) text = Trim(std::string_view(text).substr(blank + 1));
  return text;
}

}  // namespace

TConvertStatus TPythonDataConverters::PythonTimeToString(TConvertInfo& ci) {
  const TFormatSettings& fs = Settings(ci);
  Word hour = Load<uint16_t>(ci.Source, PythonTimeHourOffset);
  Word minute = Load<uint16_t>(ci.Source, PythonTimeMinuteOffset);
  Word second = Load<uint16_t>(ci.Source, PythonTimeSecondOffset);
  uint32_t fraction = Load<uint32_t>(ci.Source, PythonTimeFractionOffset);
  TDateTime time;
  AnsiString text;
  TConvertStatus status = csInvalidDateTimeValue;
  // The milliseconds are passed as 0 because the fraction is appended as text, which keeps up to
  // six digits. A field out of range, such as minute 60, makes the encoding fail and leaves text
  // empty.
  if (TryEncodeTime(hour, minute, second, 0, time)) {
    text = FormatDateTime(fs.LongTimeFormat, time, fs) + FractionText(fraction, ci.SourceScale);
    status = csSuccess;
  }
  // The write happens even after a failed encoding, so the destination gets an empty text rather
  // than keeping old content. The invalid-value status then wins over the result of the write.
  TConvertStatus written = WriteAnsi(ci, text);
  return status == csSuccess ? written : status;
}

TConvertStatus TPythonDataConverters::StringToPythonTime(TConvertInfo& ci) {
  TSQLTimeStamp value{};
  // An unparsable text leaves the destination as it was.
  if (!ParseTimeText(ci, TTextSourceKind::String, value)) return csInvalidDateTimeValue;
  // Only the time of day is stored; the date, whether from the text or today's, is dropped. The
  // fields go to the same offsets that PythonTimeToString reads.
  Store<uint16_t>(ci.Dest, PythonTimeHourOffset, value.Hour);
  Store<uint16_t>(ci.Dest, PythonTimeMinuteOffset, value.Minute);
  Store<uint16_t>(ci.Dest, PythonTimeSecondOffset, value.Second);
  Store<uint32_t>(ci.Dest, PythonTimeFractionOffset, value.Fractions);
  return csSuccess;
}

// The ANSI and wide versions share PythonTimeStampText and differ only in the writer, so a change
// to that text reaches both.
TConvertStatus TPythonDataConverters::PythonTimeStampToString(TConvertInfo& ci) {
  return WriteAnsi(ci, PythonTimeStampText(ci));
}

TConvertStatus TPythonDataConverters::PythonTimeStampToWideString(TConvertInfo& ci) {
  return WriteWide(ci, PythonTimeStampText(ci));
}

// The source kind affects only how the text is read; storing the value and handling a failure are
// the same for both kinds.
TConvertStatus TPythonDataConverters::StringToPythonTimeStamp(TConvertInfo& ci) {
  return TextToPythonTimeStamp(ci, TTextSourceKind::String);
}

TConvertStatus TPythonDataConverters::WideStringToPythonTimeStamp(TConvertInfo& ci) {
  return TextToPythonTimeStamp(ci, TTextSourceKind::WideString);
}

void TPythonConverterManagerMeta::AddConverters(TConverterManager& manager) const {
  using P = TPythonDataConverters;
  // The first function converts from the first type to the second, the other one back. Each pair
  // is registered again with types and functions both swapped; swapping only one would run a
  // converter on the wrong kind of data.
  manager.AddOnDemandConverter(dtPythonTime, dtString, P::PythonTimeToString, P::StringToPythonTime);
  manager.AddOnDemandConverter(dtString, dtPythonTime, P::StringToPythonTime, P::PythonTimeToString);
  manager.AddOnDemandConverter(dtPythonTimeStamp, dtString, P::PythonTimeStampToString, P::StringToPythonTimeStamp);
  manager.AddOnDemandConverter(dtString, dtPythonTimeStamp, P::StringToPythonTimeStamp, P::PythonTimeStampToString);
  manager.AddOnDemandConverter(dtPythonTimeStamp, dtWideString, P::PythonTimeStampToWideString,
                               P::WideStringToPythonTimeStamp);
  manager.AddOnDemandConverter(dtWideString, dtPythonTimeStamp, P::WideStringToPythonTimeStamp,
                               P::PythonTimeStampToWideString);
}

}  // namespace kestro

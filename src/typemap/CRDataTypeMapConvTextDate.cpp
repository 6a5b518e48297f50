// CRDataTypeMap, text to dates, times and timestamps.
#include "typemap/CRDataTypeMapConvTextDate.h"

#include <cstring>

#include "platform/Bytes.h"

namespace kestro {

namespace {

using S = TTextSourceConverterHelpers;
using D = TDateTimeConverterHelpers;

// The helpers store nothing only for an unparsable text with ignore off.
template <typename T, typename Parse>
TConvertStatus ParseInto(TConvertInfo& ci, TTextSourceKind kind, Parse parse) {
  AnsiString storage;
  const std::string_view text = S::ParseSourceText(ci, kind, storage);
  T value{};
  const TConvertStatus status = parse(text, value);
  if (status != csInvalidDateTimeValue || ci.IgnoreConvertErrors) Store(ci.Dest, value);
  return status;
}

TConvertStatus ToDate(TConvertInfo& ci, TTextSourceKind kind) {
  return ParseInto<int32_t>(ci, kind, [&](std::string_view text, int32_t& value) {
    return D::TextToDate(text, ci.Format, value, ci.IgnoreConvertErrors);
  });
}

TConvertStatus ToTime(TConvertInfo& ci, TTextSourceKind kind) {
  return ParseInto<int32_t>(ci, kind, [&](std::string_view text, int32_t& value) {
    return D::TextToTime(text, ci.Format, value, ci.IgnoreConvertErrors);
  });
}

TConvertStatus ToDateTime(TConvertInfo& ci, TTextSourceKind kind) {
  return ParseInto<double>(ci, kind, [&](std::string_view text, double& value) {
    return D::TextToDateTime(text, ci.Format, value, ci.IgnoreConvertErrors);
  });
}

TConvertStatus ToSQLTimeStamp(TConvertInfo& ci, TTextSourceKind kind) {
  AnsiString format;
  if (kind == TTextSourceKind::String) {
    const TFormatSettings& fs = ci.FormatSettings != nullptr ? *ci.FormatSettings : DefaultFormatSettings();
    format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
  } else {
    format = ci.Format;
  }
  return ParseInto<TSQLTimeStamp>(ci, kind, [&](std::string_view text, TSQLTimeStamp& value) {
    return D::TextToSQLTimeStamp(text, format, value, ci.IgnoreConvertErrors);
  });
}

TConvertStatus ToSQLTimeStampOffset(TConvertInfo& ci, TTextSourceKind kind) {
  return ParseInto<TSQLTimeStampOffset>(ci, kind, [&](std::string_view text, TSQLTimeStampOffset& value) {
    return D::TextToSQLTimeStampOffset(text, ci.Format, value, ci.IgnoreConvertErrors);
  });
}

}  // namespace

#define KESTRO_TEXT_DATE_CONVERTERS(Dest, Impl)                                                  \
  TConvertStatus TTextDateConverters::StringTo##Dest(TConvertInfo& convertInfo) {                \
    return Impl(convertInfo, TTextSourceKind::String);                                         \
  }                                                                                            \
  TConvertStatus TTextDateConverters::ExtStringTo##Dest(TConvertInfo& convertInfo) {             \
    return Impl(convertInfo, TTextSourceKind::ExtString);                                      \
  }                                                                                            \
  TConvertStatus TTextDateConverters::WideStringTo##Dest(TConvertInfo& convertInfo) {            \
    return Impl(convertInfo, TTextSourceKind::WideString);                                     \
  }                                                                                            \
  TConvertStatus TTextDateConverters::ExtWideStringTo##Dest(TConvertInfo& convertInfo) {         \
    return Impl(convertInfo, TTextSourceKind::ExtWideString);                                  \
  }

KESTRO_TEXT_DATE_CONVERTERS(Date, ToDate)
KESTRO_TEXT_DATE_CONVERTERS(Time, ToTime)
KESTRO_TEXT_DATE_CONVERTERS(DateTime, ToDateTime)
KESTRO_TEXT_DATE_CONVERTERS(SQLTimeStamp, ToSQLTimeStamp)
KESTRO_TEXT_DATE_CONVERTERS(SQLTimeStampOffset, ToSQLTimeStampOffset)

#undef KESTRO_TEXT_DATE_CONVERTERS

}  // namespace kestro

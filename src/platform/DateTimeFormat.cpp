// FormatDateTime: the token language is described in DateTime.h; the scanner is
// DateTimeFormatEngine.h.
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/DateTimeFormatEngine.h"

namespace kestro {

// Supplies the format engine with date and time fields decoded on first use, so a format naming
// only one part never decodes the other. The flag is set after decoding, so an exception leaves
// the part undecoded.
void TDateTimeFormatSource::GetDate() {
  if (!date_decoded_) {
    DecodeDateFully(value_, year_, month_, day_, dow_);
    date_decoded_ = true;
  }
}

void TDateTimeFormatSource::GetTime() {
  if (!time_decoded_) {
    DecodeTime(value_, hour_, minute_, second_, msec_);
    time_decoded_ = true;
  }
}

AnsiString FormatDateTime(std::string_view format, TDateTime dt) {
  return FormatDateTime(format, dt, DefaultFormatSettings());
}

// The engine holds references to source and fs, so both must outlive Run.
AnsiString FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  TDateTimeFormatSource source(dt);
  return TDateTimeFormatEngine(dlRunTime, source, fs).Run(format);
}

}  // namespace kestro

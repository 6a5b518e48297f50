// Stand-in for the Python module's start-up in the type-mapping tests: the module sets the
// process-wide number and date settings before the type-mapping unit starts.
#include "platform/FormatSettings.h"
#include "platform/Units.h"

namespace {

void SetModuleFormatSettings() {
  kestro::TFormatSettings& s = kestro::DefaultFormatSettings();
  s.ThousandSeparator = ' ';
  s.DecimalSeparator = '.';
  s.DateSeparator = '-';
  s.ShortDateFormat = "yyyy-mm-dd";
  s.TimeSeparator = ':';
  s.LongTimeFormat = "hh:mm:ss";
}

}  // namespace

KESTRO_UNIT("TypeMapTestSettings", kestro::uoPythonModuleInfo, SetModuleFormatSettings, nullptr);

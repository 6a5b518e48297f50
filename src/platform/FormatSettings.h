// Number and date format settings.
//
// One process-wide instance (DefaultFormatSettings) is set at load; routines that
// take a settings record get a copy or a reference passed by the caller.
#pragma once

#include <array>

#include "platform/Types.h"

namespace kestro {

struct TFormatSettings {
  AnsiString CurrencyString = "$";
  uint8_t CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;    // 0 "($1)" ... as the run time numbers them
  uint8_t CurrencyDecimals = 2;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  AnsiString ShortDateFormat = "m/d/yyyy";
  AnsiString LongDateFormat = "dddd, mmmm d, yyyy";
  AnsiString TimeAMString = "AM";
  AnsiString TimePMString = "PM";
  AnsiString ShortTimeFormat = "h:nn AMPM";
  AnsiString LongTimeFormat = "h:nn:ss AMPM";
  std::array<AnsiString, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<AnsiString, 12> LongMonthNames{"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};
  std::array<AnsiString, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<AnsiString, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
  // Two-digit years fall within the 100 years ending this many years after now.
  uint16_t TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings. Not locked: set at load, read afterwards.
TFormatSettings& DefaultFormatSettings();

}  // namespace kestro

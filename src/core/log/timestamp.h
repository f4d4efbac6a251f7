#pragma once
// The timestamp text of the activity log and the date/time format language
// it is written in.

#include <string>
#include <string_view>

#include "core/log/intl.h"
#include "core/platform/clock.h"

namespace tavolin {

struct FormatSettings {
  std::string ShortDateFormat = "m/d/yy";
  std::string LongDateFormat = "mmmm d, yyyy";
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string TimeAMString = "am";
  std::string TimePMString = "pm";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
};

// The settings the profile gives, with the defaults for absent keys and the
// length limits of each setting.
FormatSettings FormatSettingsFromProfile(const IntlProfile& profile);

// Applies a format to a moment.
std::string FormatDateTime(std::string_view format, const LocalDateTime& moment,
                           const FormatSettings& settings);

// The date, then a blank and the long time unless the moment lies within the
// first second of its day.
std::string TimestampText(const LocalDateTime& moment, const FormatSettings& settings);

}  // namespace tavolin

#include "core/platform/clock.h"

#include <time.h>

namespace tavolin {

LocalDateTime SystemClock::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // localtime_r need not look at TZ again; tzset makes a changed zone count,
  // as localtime would.
  tzset();
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);

  LocalDateTime now;
  now.year = parts.tm_year + 1900;
  now.month = parts.tm_mon + 1;
  now.day = parts.tm_mday;
  now.dayOfWeek = parts.tm_wday;
  now.hour = parts.tm_hour;
  now.minute = parts.tm_min;
  // A leap second reads as the last second of its minute.
  now.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  now.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return now;
}

}  // namespace tavolin

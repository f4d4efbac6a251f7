#include "core/platform/clock.h"

#include <time.h>

namespace tavolin {

std::int64_t RealtimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LocalDateTime LocalTimeAt(std::int64_t msSinceEpoch) {
  // Whole seconds down, so that a moment before the epoch keeps its
  // milliseconds in 0..999.
  std::int64_t seconds = msSinceEpoch / 1000;
  std::int64_t ms = msSinceEpoch % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  const auto whole = static_cast<time_t>(seconds);
  // localtime_r need not look at TZ again; tzset makes a changed zone count,
  // as localtime would.
  tzset();
  tm parts{};
  localtime_r(&whole, &parts);

  LocalDateTime moment;
  moment.year = parts.tm_year + 1900;
  moment.month = parts.tm_mon + 1;
  moment.day = parts.tm_mday;
  moment.dayOfWeek = parts.tm_wday;
  moment.hour = parts.tm_hour;
  moment.minute = parts.tm_min;
  // A leap second reads as the last second of its minute.
  moment.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  moment.millisecond = static_cast<int>(ms);
  return moment;
}

LocalDateTime SystemClock::Now() const { return LocalTimeAt(RealtimeMs()); }

}  // namespace tavolin

#include "core/platform/clock.h"

#include <time.h>

namespace tavolin {

LocalDateTime LocalDateTimeAtUsec(std::int64_t usec) {
  constexpr std::int64_t kPerSecond = 1000000;
  // Before the epoch the remainder is negative: the second before it.
  std::int64_t seconds = usec / kPerSecond;
  std::int64_t rest = usec % kPerSecond;
  if (rest < 0) {
    rest += kPerSecond;
    --seconds;
  }
  const auto ts = static_cast<time_t>(seconds);
  // localtime_r need not look at TZ again; tzset makes a changed zone count,
  // as localtime would.
  tzset();
  tm parts{};
  localtime_r(&ts, &parts);

  LocalDateTime now;
  now.year = parts.tm_year + 1900;
  now.month = parts.tm_mon + 1;
  now.day = parts.tm_mday;
  now.dayOfWeek = parts.tm_wday;
  now.hour = parts.tm_hour;
  now.minute = parts.tm_min;
  // A leap second reads as the last second of its minute.
  now.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
  now.millisecond = static_cast<int>(rest / 1000);
  return now;
}

LocalDateTime SystemClock::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalDateTimeAtUsec(static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

}  // namespace tavolin

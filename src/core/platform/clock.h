#pragma once
// The system clock, read for the timestamps of the activity log and nothing
// else.

#include <cstdint>

namespace tavolin {

// A local date and time, broken down.
struct LocalDateTime {
  int year = 0;
  int month = 1;      // 1..12
  int day = 1;        // 1..31
  int dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday
  int hour = 0;       // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;  // 0..999
};

// The local date and time of a moment given in microseconds since the
// epoch (CLOCK_REALTIME), in the zone TZ names now.
LocalDateTime LocalDateTimeAtUsec(std::int64_t usec);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
};

// The local time of the machine (CLOCK_REALTIME through localtime_r).
class SystemClock : public Clock {
 public:
  LocalDateTime Now() const override;
};

}  // namespace tavolin

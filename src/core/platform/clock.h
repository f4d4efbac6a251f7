#pragma once
// The system clock, read for timestamps and nothing else: those of the
// activity log, and those of the next launches that tavolin-check shows.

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

// Milliseconds since the epoch on CLOCK_REALTIME.
std::int64_t RealtimeMs();
// The local date and time of a moment, in milliseconds since the epoch.
LocalDateTime LocalTimeAt(std::int64_t msSinceEpoch);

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

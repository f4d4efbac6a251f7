#pragma once
// The periodic timer of the scheduler, with the contract of the old TTimer:
// assigning Enabled or Interval its current value does nothing; assigning a
// different value disarms the timer and, when it is then enabled with a
// non-zero interval and a handler, arms it again for a full period counted
// from that moment. Each expiry calls OnTimer once, on the UI thread. The
// real timer is TTimer (qttimer.h).

#include <cstdint>
#include <functional>

namespace tavolin {

class Timer {
 public:
  virtual ~Timer() = default;
  virtual bool Enabled() const = 0;
  // Raises "Not enough timers available" when the system gives no timer.
  virtual void SetEnabled(bool enabled) = 0;
  virtual std::uint16_t Interval() const = 0;
  virtual void SetInterval(std::uint16_t milliseconds) = 0;
  // Milliseconds until the next expiry while the timer is armed, else -1.
  // Only read: it changes nothing.
  virtual std::int64_t MsToNextExpiry() const = 0;
  std::function<void()> OnTimer;
};

}  // namespace tavolin

#pragma once
// The waits of the one-copy rule, on the monotonic clock.

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace tavolin {

class Deadline {
 public:
  explicit Deadline(int ms) : end_(Clock::now() + std::chrono::milliseconds(ms)) {}
  // Milliseconds until the deadline, 0 once it has passed.
  int MsLeft() const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::max<long long>(ms, 0));
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point end_;
};

// Sleeps for `ms` milliseconds.
inline void Pause(int ms) { poll(nullptr, 0, ms); }

}  // namespace tavolin

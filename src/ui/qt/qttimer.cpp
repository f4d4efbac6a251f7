/*
 * Runs OnTimer periodically from the event loop. Both setters end in UpdateTimer, which starts the
 * period afresh on the timerfd; when it runs out, the notifier calls Expired, which passes the
 * handler to RunHandler. A failed timerfd_create is reported only when the timer is to be armed.
 */
#include "ui/qt/qttimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/platform/errors.h"
#include "core/platform/handler.h"

namespace tavolin {

TTimer::TTimer(Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      dialogs_(dialogs),
      fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
  if (fd_ >= 0) {
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TTimer::Expired);
  }
}

TTimer::~TTimer() {
  // Goes before the close, so that the notifier never watches a closed descriptor.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(std::uint16_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  UpdateTimer();
}

std::int64_t TTimer::MsToNextExpiry() const {
  itimerspec left{};
  if (fd_ < 0 || timerfd_gettime(fd_, &left) != 0) return -1;
  // A disarmed timer reads as zero. With 1 s and 1 ns left the result is 1000 + 1 = 1001.
  if (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0) return -1;
  // Up to the next whole millisecond: an armed timer never reads 0.
  return static_cast<std::int64_t>(left.it_value.tv_sec) * 1000 +
         (left.it_value.tv_nsec + 999999) / 1000000;
}

void TTimer::UpdateTimer() {
  // Disarm, then arm again for a full period counted from now.
  itimerspec period{};
  if (fd_ >= 0) timerfd_settime(fd_, 0, &period, nullptr);
  if (interval_ == 0 || !enabled_ || !OnTimer) return;
  period.it_interval.tv_sec = interval_ / 1000;
  period.it_interval.tv_nsec = static_cast<long>(interval_ % 1000) * 1000000L;
  // 1500 ms gives 1 s and 500000000 ns. A first expiry left at zero would not arm the timer.
  period.it_value = period.it_interval;
  if (fd_ < 0 || timerfd_settime(fd_, 0, &period, nullptr) != 0) {
    throw Exception("Not enough timers available");
  }
}

void TTimer::Expired() {
  std::uint64_t expirations = 0;
  // Fails without blocking when a change of the timer has cleared the expiry since the
  // notification; no tick is run then.
  if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
  if (enabled_ && OnTimer) RunHandler(dialogs_, OnTimer);
}

}  // namespace tavolin

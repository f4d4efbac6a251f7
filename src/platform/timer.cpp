/*
 * Calls OnTimer periodically through a Qt timer; both setters store a changed value, then
 * UpdateTimer restarts or stops the timer from the combined state.
 */
#include "platform/timer.h"

#include "platform/errors.h"
#include "platform/handler.h"

namespace tavolin {

TTimer::TTimer(Dialogs& dialogs, QObject* parent) : QObject(parent), dialogs_(dialogs) {
  // The default coarse type may fire seconds away from a minute's period.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) RunHandler(dialogs_, OnTimer);
  });
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(std::uint16_t milliseconds) {
  // Setting the same interval again leaves the running period undisturbed.
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  timer_.stop();
  // With a zero interval or no handler the timer stays stopped, even while enabled_ is true.
  if (interval_ != 0 && enabled_ && OnTimer) {
    timer_.start(interval_);
    if (!timer_.isActive()) throw Exception("Not enough timers available");
  }
}

}  // namespace tavolin

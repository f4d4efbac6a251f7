#pragma once
// TTimer: the scheduler's timer (timer.h) in the event loop of the toolkit.

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>

#include "core/platform/dialogs.h"
#include "core/platform/timer.h"

namespace tavolin {

// Over a periodic timerfd watched by the event loop: the kernel keeps the
// period to well under a millisecond, where a poll timeout of a minute may
// end up to 60 ms late. Expiries missed while the program could not run are
// folded into one tick. A tick's handler runs inside the error-box guard.
class TTimer : public QObject, public Timer {
  Q_OBJECT
 public:
  explicit TTimer(Dialogs& dialogs, QObject* parent = nullptr);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  std::uint16_t Interval() const override { return interval_; }
  void SetInterval(std::uint16_t milliseconds) override;
  std::int64_t MsToNextExpiry() const override;

 private:
  void UpdateTimer();
  void Expired();
  Dialogs& dialogs_;
  int fd_;  // -1 when the system gave no timer
  QSocketNotifier* notifier_ = nullptr;
  bool enabled_ = false;           // stored disabled
  std::uint16_t interval_ = 1000;  // the component default
};

}  // namespace tavolin

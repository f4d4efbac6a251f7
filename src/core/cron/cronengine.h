#pragma once
// The cron engine of the main window: the cron file reader and the minute
// scheduler, over the cron table, the timer, the launcher and the log.

#include <string>

#include "core/cron/crontable.h"
#include "core/log/activitylog.h"
#include "core/platform/dialogs.h"
#include "core/launch/launcher.h"
#include "core/platform/timer.h"

namespace tavolin {

class CronEngine {
 public:
  static constexpr std::uint16_t kMinute = 60000;

  // Every reference must outlive the engine; `cronFileName` is read at each
  // ReadCronFile. The engine installs itself as the timer's handler.
  CronEngine(CronTable& table, Timer& timer, Launcher& launcher, ActivityLog& log, Dialogs& dialogs,
             CommandBufferType& commandBuffer, const std::string& cronFileName);

  // Stops the scheduler and reloads the table from the cron file. True when
  // the file was read; a failure is logged and reported, and gives false.
  bool ReadCronFile();
  // The per-user layout: the cron file is read only from a private folder
  // of the user's own (see PrivateFolderRefusal); a refusal is also told on
  // standard error.
  void RequirePrivateFolder(std::string folder) { privateFolder_ = std::move(folder); }
  // The log line, then the timer re-armed for a full minute.
  void StartCron();
  // The log line, then the timer disabled.
  void StopCron();
  // One tick: count the slots one at a time, each due one launched and
  // logged before the next is counted.
  void TimerMainTimer();

 private:
  // Copies slot `slot`'s command into the command buffer, launches it and
  // logs the outcome.
  void LaunchSlot(int slot);

  CronTable& table_;
  Timer& timer_;
  Launcher& launcher_;
  ActivityLog& log_;
  Dialogs& dialogs_;
  CommandBufferType& commandBuffer_;
  const std::string& cronFileName_;
  std::string privateFolder_;
};

}  // namespace tavolin

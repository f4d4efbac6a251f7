// The minute scheduler: time is the number of ticks handled; the clock is
// read only for the timestamps of the log lines.

#include <algorithm>
#include <string>

#include "cron/cronengine.h"

namespace tavolin {

CronEngine::CronEngine(CronTable& table, Timer& timer, Launcher& launcher, ActivityLog& log,
                       Dialogs& dialogs, CommandBufferType& commandBuffer,
                       const std::string& cronFileName)
    : table_(table),
      timer_(timer),
      launcher_(launcher),
      log_(log),
      dialogs_(dialogs),
      commandBuffer_(commandBuffer),
      cronFileName_(cronFileName) {
  timer_.OnTimer = [this] { TimerMainTimer(); };
}

void CronEngine::StartCron() {
  log_.WriteLogLine("Launched cron at ");
  timer_.SetEnabled(false);
  timer_.SetInterval(kMinute);
  timer_.SetEnabled(true);
}

void CronEngine::StopCron() {
  log_.WriteLogLine("Stopping the cron at ");
  timer_.SetEnabled(false);
}

// Each tick adds one to the counter of every slot with a nonzero interval. Slots are visited in
// table order, so entries due on the same tick launch in that order.
void CronEngine::TimerMainTimer() {
  for (int i = 1; i <= MaxCronEntries; ++i) {
    CronEntry& entry = table_[i - 1];
    if (entry.Interval == 0) continue;
    // 32-bit addition that wraps instead of overflowing.
    entry.Counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.Counter) + 1u);
    // With Interval 3 the counter goes 1, 2, 3 and the entry launches on the third tick.
    if (entry.Counter != entry.Interval) continue;

    const std::string_view command = entry.Command.View();
    std::copy(command.begin(), command.end(), commandBuffer_.begin());
    // The view carries no terminator and WinExec takes a C string, so the buffer needs room for
    // the longest command plus this byte.
    commandBuffer_[command.size()] = '\0';
    const std::uint16_t result = launcher_.WinExec(commandBuffer_.data(), SW_SHOW);

    const std::string number = std::to_string(i);
    // By WinExec's convention, values below 32 are error codes.
    if (result < 32) {
      log_.WriteLogLine("Error launching cronfile entry " + number + " at ");
    } else {
      log_.WriteLogLine("Entry " + number + " launched Ok at ");
    }
    // Reached after a failed launch too, so a failing entry is tried again only after another full
    // interval.
    entry.Counter = 0;
  }
}

}  // namespace tavolin

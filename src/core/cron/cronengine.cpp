// The cron engine: the reader of the cron file and the minute scheduler.
// Time is the number of ticks handled; the clock is read only for the
// timestamps of the log lines.

#include "core/cron/cronengine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "core/cron/cronfile.h"
#include "core/cron/cronreader.h"
#include "core/cron/schedulestep.h"
#include "core/log/logcatalogue.h"
#include "core/platform/errors.h"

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
  log_.WriteLogLine(logline::kLaunched);
  timer_.SetEnabled(false);
  timer_.SetInterval(kMinute);
  timer_.SetEnabled(true);
}

void CronEngine::StopCron() {
  log_.WriteLogLine(logline::kStopping);
  timer_.SetEnabled(false);
}

bool CronEngine::ReadCronFile() {
  StopCron();

  int fd = -1;
  try {
    ClearCronTable(table_);
    const CronFileOpening opening = OpenCronFile(cronFileName_, privateFolder_);
    if (opening.refusal == CronFileRefusal::kUnsafeFolder) {
      std::fprintf(stderr, "tavolin: cannot read the cron file %s: %s\n", cronFileName_.c_str(),
                   opening.folderProblem.c_str());
    }
    if (opening.error != 0) RaiseOsError(opening.error);
    if (opening.fd < 0) throw EInOutError(kAccessDenied);  // refused
    fd = opening.fd;

    FdSource source(fd);
    if (!LoadCronTable(source, table_)) throw Exception("Invalid cron file");

    const int closing = fd;
    fd = -1;  // closed, whatever close reports
    if (::close(closing) != 0) RaiseOsError(errno);

    log_.WriteLogLine(logline::kCronFileRead);
    return true;
  } catch (...) {
    if (fd >= 0) ::close(fd);  // its failure is not reported
  }
  log_.WriteLogLine(logline::kCronFileError);
  dialogs_.ShowMessage("Error reading cronfile!");
  return false;
}

void CronEngine::TimerMainTimer() {
  // A launch or log line that fails ends the tick where it stands: the
  // failing slot keeps its count, which then runs past its interval, and the
  // slots after it are not counted this minute.
  for (int slot = 1; slot <= MaxCronEntries; ++slot) {
    AdvanceSlot(table_[static_cast<std::size_t>(slot - 1)], [this, slot] { LaunchSlot(slot); });
  }
}

void CronEngine::LaunchSlot(int slot) {
  const CronEntry& entry = table_[static_cast<std::size_t>(slot - 1)];
  // A command cut at 255 characters names another program or another path
  // than the one written: the launcher refuses it as a program that cannot
  // start, and says why.
  const std::string_view command = entry.Command.View();
  std::copy(command.begin(), command.end(), commandBuffer_.begin());
  commandBuffer_[command.size()] = '\0';
  const std::uint16_t result = launcher_.LaunchEntry(slot, commandBuffer_.data(), entry.CommandCut);

  if (result < 32) {
    log_.WriteLogLine(logline::LaunchErrorPrefix(slot));
  } else {
    log_.WriteLogLine(logline::LaunchOkPrefix(slot));
  }
}

}  // namespace tavolin

#pragma once
// tavolin-check --log: did my job run, when did it last run, when did it last
// fail, and was Tavolin even running then? Told from the activity log, read
// as a stream: per slot its launches beside its command in today's cron file,
// the program's runs with the stretches in which the scheduler was stopped,
// and the log's last lines as they stand. No stamp is parsed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/croncheck.h"
#include "core/cron/cronreader.h"
#include "core/cron/crontable.h"
#include "core/log/timestamp.h"

namespace tavolin {

namespace check {
class TextMeasure;
struct JournalEnds;
}  // namespace check

// Today's cron file, opened and read as the program opens and reads it.
struct TodaysCronFile {
  enum class State { kLoads = 0, kFails = 1, kCannotOpen = 2 };
  std::string name;
  State state = State::kCannotOpen;
  int error = 0;  // kCannotOpen: the errno of the failed call; 0: the file is refused
  CronTable table{};
  std::array<bool, MaxCronEntries> filled{};  // the slots the file fills
};

TodaysCronFile ReadTodaysCronSource(ByteSource& source, const std::string& name);
// `privateFolder` as for OpenCronFile: the per-user layout's folder, which
// refuses the file when it is not the user's own and private.
TodaysCronFile ReadTodaysCronFile(const std::string& fileName,
                                  const std::string& privateFolder = "");

// Whether a Tavolin runs with the log now.
enum class LogInUse { kUnknown = 0, kYes = 1, kNo = 2 };

struct LogCheckOptions {
  // As in CronCheckOptions: terminal widths, 0 where it is no terminal.
  std::size_t columns = 0;
  std::size_t errorColumns = 0;
  // Whether the last run of the log, when it has no exit line, runs now.
  LogInUse inUse = LogInUse::kUnknown;
  // How the terminal counts the log's text; null: as UTF-8.
  const check::TextMeasure* measure = nullptr;
  // What the journal tells of the log's launched programs; null: not read.
  const check::JournalEnds* journalEnds = nullptr;
  // The regional formats of the stamps taken from the journal, as the
  // program reads them.
  FormatSettings stamps;
  // The section on the next launches (checknext.h), after the runs; empty:
  // none.
  std::string nextLaunches;
};

// The report on the log that `source` holds; `name` is how it names the log.
// kCheckLoads, or kCheckCannotOpen with the reason where it cannot be read.
CronCheckReport CheckLogSource(ByteSource& source, const std::string& name,
                               const TodaysCronFile& today, const LogCheckOptions& options);

// Opens `fileName` (a regular file alone: a FIFO or a device may never end),
// then reports on it.
CronCheckReport CheckLogFile(const std::string& fileName, const TodaysCronFile& today,
                             const LogCheckOptions& options);

// A running Tavolin holds an exclusive flock on the lock file beside its log
// (LockFileIn), which /proc/locks shows: whether one holds that of
// `logFileName`'s folder.
LogInUse LogFolderInUse(const std::string& logFileName);

// Whether the text of /proc/locks shows an exclusive flock held (not waited
// for) on the file with that device and inode.
bool LocksHoldFile(std::string_view procLocks, unsigned major, unsigned minor, std::uint64_t inode);

}  // namespace tavolin

// tavolin-check [--minutes N] [FILE]: what is wrong with a cron file and
// what it will launch when. tavolin-check --log [LOGFILE]: what the log
// tells of the launches and of Tavolin's runs.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/checkends.h"
#include "check/checklog.h"
#include "check/checknext.h"
#include "check/checktext.h"
#include "check/croncheck.h"
#include "check/journal.h"
#include "core/buildconfig.h"
#include "core/log/intl.h"
#include "core/log/timestamp.h"
#include "core/platform/clock.h"
#include "core/platform/exepath.h"
#include "core/platform/filelayout.h"

namespace {

// The width of the terminal on `fd`; 0 when it is no terminal (a pipe or a
// file), where lines are written whole. A terminal that does not tell its
// width is taken as $COLUMNS wide, else as 80.
std::size_t TerminalColumns(int fd) {
  if (!::isatty(fd)) return 0;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0 && value < 10000) return static_cast<std::size_t>(value);
  }
  return 80;
}

// The files Tavolin of the same install uses, and the folder it reads its
// cron file from only when that folder is the user's own (empty for a
// program folder).
struct InstallFiles {
  std::string cron;
  std::string log;
  std::string privateFolder;
};

InstallFiles ProgramFiles() {
  if (tavolin::BuiltFileLayout() == tavolin::FileLayout::kPerUser) {
    const tavolin::FileNames names = tavolin::ProgramFileNames();
    return {names.cronFileName, names.logFileName, tavolin::FolderOf(names.cronFileName)};
  }
  const std::string executable = tavolin::ExecutablePath();
  return {tavolin::DefaultCronFileName(executable), tavolin::DefaultLogFileName(executable), ""};
}

// When the copy that runs for `log` launches each slot next, its stamps in
// the regional format that copy writes the log in.
std::string NextLaunches(const std::string& log, const tavolin::LogCheckOptions& options) {
  const tavolin::FormatSettings& settings = options.stamps;
  const std::int64_t now = tavolin::RealtimeMs();
  const auto stampIn = [&settings, now](std::int64_t ms) {
    return tavolin::TimestampText(tavolin::LocalTimeAt(now + ms), settings);
  };
  return tavolin::NextLaunchSection(
      tavolin::AskRunningCopy(log), stampIn, options.columns,
      options.measure != nullptr ? *options.measure : tavolin::check::Utf8Measure());
}

// tavolin-check --log [LOGFILE].
tavolin::CronCheckReport CheckLog(const std::optional<std::string>& file,
                                  const InstallFiles& install) {
  const std::string log = file ? *file : install.log;
  const std::unique_ptr<tavolin::check::TextMeasure> measure = tavolin::check::LocaleMeasure("");
  tavolin::LogCheckOptions options;
  options.columns = TerminalColumns(STDOUT_FILENO);
  options.errorColumns = TerminalColumns(STDERR_FILENO);
  options.inUse = tavolin::LogFolderInUse(log);
  options.measure = measure.get();
  // The regional formats of the stamps the report makes, read as the
  // program reads them, so that they read as the log's.
  options.stamps = tavolin::FormatSettingsFromProfile(tavolin::ReadIntlProfile());
  // How the launched programs ended: from the user's own records of this log.
  const std::unique_ptr<tavolin::check::Journal> journal = tavolin::check::OpenLocalJournal();
  const tavolin::check::JournalEnds ends =
      tavolin::check::ReadJournalEnds(*journal, tavolin::check::JournalLogPaths(log), ::getuid());
  options.journalEnds = &ends;
  options.nextLaunches = NextLaunches(log, options);
  return tavolin::CheckLogFile(
      log, tavolin::ReadTodaysCronFile(install.cron, install.privateFolder), options);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const tavolin::CronCheckCommandLine line = tavolin::ParseCronCheckArguments(arguments);
  if (!line.error.empty()) {
    std::fprintf(stderr, "tavolin-check: %s\nTry 'tavolin-check --help'.\n", line.error.c_str());
    return tavolin::kCheckUsage;
  }
  if (line.help) {
    std::fputs(tavolin::CronCheckHelp().c_str(), stdout);
    return tavolin::kCheckLoads;
  }
  if (line.version) {
    std::printf("tavolin-check %s\n", tavolin::kVersion);
    return tavolin::kCheckLoads;
  }
  const InstallFiles install = ProgramFiles();
  tavolin::CronCheckReport report;
  if (line.log) {
    report = CheckLog(line.file, install);
  } else {
    // Without FILE: the cron file that Tavolin of the same install reads.
    tavolin::CronCheckOptions options;
    options.minutes = line.minutes;
    if (!line.file) {
      options.privateFolder = install.privateFolder;
      options.madeAtStart = tavolin::BuiltFileLayout() == tavolin::FileLayout::kPerUser;
    }
    options.columns = TerminalColumns(STDOUT_FILENO);
    options.errorColumns = TerminalColumns(STDERR_FILENO);
    report = tavolin::CheckCronFile(line.file ? *line.file : install.cron, options);
  }
  std::fwrite(report.text.data(), 1, report.text.size(),
              report.status == tavolin::kCheckCannotOpen ? stderr : stdout);
  return report.status;
}

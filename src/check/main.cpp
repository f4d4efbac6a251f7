// tavolin-check [--minutes N] [FILE]: what is wrong with a cron file and
// what it will launch when.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cron/croncheck.h"
#include "platform/exepath.h"
#include "platform/filelayout.h"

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
  // Without FILE: the cron file that Tavolin of the same install reads.
  const std::string file = line.file ? *line.file
                           : tavolin::BuiltFileLayout() == tavolin::FileLayout::kPerUser
                               ? tavolin::ProgramFileNames().cronFileName
                               : tavolin::DefaultCronFileName(tavolin::ExecutablePath());
  tavolin::CronCheckOptions options;
  options.minutes = line.minutes;
  if (!line.file && tavolin::BuiltFileLayout() == tavolin::FileLayout::kPerUser) {
    options.privateFolder = tavolin::FolderOf(file);
  }
  options.columns = TerminalColumns(STDOUT_FILENO);
  options.errorColumns = TerminalColumns(STDERR_FILENO);
  const tavolin::CronCheckReport report = tavolin::CheckCronFile(file, options);
  std::fwrite(report.text.data(), 1, report.text.size(),
              report.status == tavolin::kCheckCannotOpen ? stderr : stdout);
  return report.status;
}

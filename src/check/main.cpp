// tavolin-check [--minutes N] [FILE]: what is wrong with a cron file and
// what it will launch when.

#include <cstdio>
#include <string>
#include <vector>

#include "cron/croncheck.h"
#include "platform/exepath.h"
#include "platform/filelayout.h"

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
  const std::string file =
      line.file ? *line.file
      : tavolin::BuiltFileLayout() == tavolin::FileLayout::kPerUser
          ? tavolin::ProgramFileNames().cronFileName
          : tavolin::DefaultCronFileName(tavolin::ExecutablePath());
  tavolin::CronCheckOptions options;
  options.minutes = line.minutes;
  const tavolin::CronCheckReport report = tavolin::CheckCronFile(file, options);
  std::fwrite(report.text.data(), 1, report.text.size(),
              report.status == tavolin::kCheckCannotOpen ? stderr : stdout);
  return report.status;
}

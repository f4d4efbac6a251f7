/*
 * Turns the command line into either printed text and an exit code for main to return at once, or
 * an empty optional that lets the start go on. The help text is put together only when asked for.
 */
#include "ui/app/options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/buildconfig.h"
#include "core/platform/filelayout.h"

namespace tavolin {

namespace {

std::string HelpText() {
  // The paths come from the same function main uses for the window, so the help names the files a
  // start would use.
  const FileNames names = ProgramFileNames();
  return "Usage: tavolin [--help | --version]\n"
         "\n"
         "Tavolin launches the commands of its cron file every so many minutes and\n"
         "writes every start, stop, reload, launch and exit as one line to its log.\n"
         "One copy runs per user: starting it again brings its window forward.\n"
         "Cron > Exit ends it; Cron > Stop cron only stops the launches.\n"
         "\n"
         "Cron file: " +
         names.cronFileName +
         "\n"
         "Log:       " +
         names.logFileName +
         "\n"
         "\n"
         "Options:\n"
         "  --help     print this help and end\n"
         "  --version  print the version and end\n"
         "Any other argument is ignored.\n"
         "\n"
         "tavolin-check tells what a cron file will launch and when;\n"
         "tavolin-autostart on|off|status starts Tavolin at login or not.\n"
         "See tavolin(1).\n";
}

}  // namespace

std::optional<int> AnswerInfoOption(int argc, char** argv) {
  // Index 0, the program name, is skipped. With the arguments "x --version --help", x is passed
  // over and --version returns before --help is looked at.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--help") {
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("tavolin %s\n", kVersion);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace tavolin

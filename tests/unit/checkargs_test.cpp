// tavolin-check's command line and help.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/croncheck.h"
#include "core/cron/cronreader.h"

namespace tavolin {
namespace {

// Checks how tavolin-check reads its command line and what its help says. A table feeds argument
// lists to ParseCronCheckArguments and compares the returned fields; a second test takes the text
// of CronCheckHelp apart line by line. The lists hold no program name, so an empty list is a valid
// command line. The rows also fix the order rules: of --help and --version the first one counts,
// and after "--" an option-like word is a file.
TEST(CronCheckArgumentsTest, Parses) {
  struct Case {
    std::vector<std::string> arguments;
    bool help;
    bool version;
    std::optional<std::string> file;
    // 0 stands for no --minutes given; it cannot clash with a given value, since the accepted
    // range starts at 1.
    int minutes;
    std::string error;
  };
  // clang-format off  (a table of cases)
  const std::vector<Case> cases = {
      {{}, false, false, std::nullopt, 0, ""},
      {{"my.tab"}, false, false, "my.tab", 0, ""},
      {{"--minutes", "90", "my.tab"}, false, false, "my.tab", 90, ""},
      {{"my.tab", "--minutes=1000000"}, false, false, "my.tab", 1000000, ""},
      {{"--help"}, true, false, std::nullopt, 0, ""},
      {{"-h", "x"}, true, false, "x", 0, ""},
      {{"--version"}, false, true, std::nullopt, 0, ""},
      {{"--version", "--help"}, false, true, std::nullopt, 0, ""},  // the first counts
      {{"-h", "--version"}, true, false, std::nullopt, 0, ""},
      {{"--", "--version"}, false, false, "--version", 0, ""},
      {{"--versions"}, false, false, std::nullopt, 0, "unknown option '--versions'"},
      {{"--", "--minutes"}, false, false, "--minutes", 0, ""},
      {{"-"}, false, false, "-", 0, ""},
      {{"--minutes"}, false, false, std::nullopt, 0, "--minutes needs a number"},
      {{"--minutes", "0"},
       false,
       false,
       std::nullopt,
       0,
       "--minutes takes a whole number from 1 to 1000000, not '0'"},
      {{"--minutes=1000001"},
       false,
       false,
       std::nullopt,
       0,
       "--minutes takes a whole number from 1 to 1000000, not '1000001'"},
      {{"--minutes", "5x"},
       false,
       false,
       std::nullopt,
       0,
       "--minutes takes a whole number from 1 to 1000000, not '5x'"},
      {{"-x"}, false, false, std::nullopt, 0, "unknown option '-x'"},
      {{"a", "b"}, false, false, "a", 0, "one file at a time, not 'a' and 'b'"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const CronCheckCommandLine line = ParseCronCheckArguments(c.arguments);
    // front() on an empty list is undefined, so the row without arguments needs a name of its own.
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
    EXPECT_EQ(line.error, c.error);
    // After an error the other fields are not compared, so what such a row says about them, like
    // the file "a" in the two-file row, binds nothing.
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(line.minutes, c.minutes);
  }
}

TEST(CronCheckArgumentsTest, HelpFitsATerminalAndNamesTheStatuses) {
  const std::string help = CronCheckHelp();
  std::istringstream lines(help);
  // getline drops the newline, so 79 counts visible characters and leaves the last column of an
  // 80-column terminal free.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  for (const char* text : {"--minutes N", "-h, --help", "--version", "  0  the file loads",
                           "  1  the file does not load", "  2  the file cannot be opened"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tavolin

// tavolin-check: folded and cut for a terminal only.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "check/croncheck.h"
#include "checkutil.h"
#include "core/cron/cronreader.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::StringSource;

using testing::Lines;
using testing::LongestLine;
using testing::TestOptions;

// A file with a long command, a long failing line, a long unread line and a
// long file name: everything the report may fold or cut.
const std::string kLongCommand = "sh -c 'echo " + std::string(90, 'a') +
                                 " and then some more words " +
                                 "to make it longer than any terminal line here'";

TEST(CronCheckWidthTest, NotATerminalWritesEveryLineWhole) {
  const std::string file = "5 " + std::string(300, 'x') + "\r\n1 " + kLongCommand + "\r\n" +
                           Lines(18) + "21 " + std::string(120, 'z') + "\r\n";
  StringSource source(file);
  const std::string name = "a folder with a long name/" + std::string(80, 'n') + "/cronfile.tab";
  const CronCheckReport report = CheckCronSource(source, name, TestOptions(2, true, 0));
  const std::string& text = report.text;
  // The slot listing: each command's words on one line, none broken.
  EXPECT_NE(text.find("\n    [" + std::string(254, 'x') + "]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    ! " + std::string(254, 'x') + " is not found on PATH\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n    [sh] [-c] [echo " + std::string(90, 'a') +
                      " and then some more words to make it longer than any terminal line "
                      "here]\n"),
            std::string::npos);
  // --minutes: the whole command, no "...".
  EXPECT_NE(text.find("\n    minute 1, slot 2: " + kLongCommand + "\n"), std::string::npos);
  EXPECT_EQ(text.find("..."), std::string::npos);
  // Lines not read, and the file name, whole.
  EXPECT_NE(text.find("\n    line 21: 21 " + std::string(120, 'z') + "\n"), std::string::npos);
  EXPECT_EQ(text.rfind(name + " loads: 20 entries.\n", 0), 0u);

  // A failing line is shown whole with its mark.
  StringSource bad("x" + std::string(100, 'y') + " " + std::string(100, 'w') + "\r\n");
  const std::string failed = CheckCronSource(bad, "f", TestOptions(0, true, 0)).text;
  EXPECT_NE(failed.find("\n    x" + std::string(100, 'y') + " " + std::string(100, 'w') + "\n"),
            std::string::npos)
      << failed;
}

TEST(CronCheckWidthTest, TerminalFoldsToItsWidthBetweenWords) {
  const std::string file = "1 " + kLongCommand + "\r\n5 " + std::string(100, 'x') + "\r\n";
  for (const std::size_t columns : {std::size_t{40}, std::size_t{80}, std::size_t{132}}) {
    SCOPED_TRACE(columns);
    StringSource source(file);
    const std::string text = CheckCronSource(source, "f", TestOptions(3, true, columns)).text;
    EXPECT_LE(LongestLine(text), columns - 1) << text;
    // Only a word longer than a line is broken: every other word of the
    // command stands whole on one line.
    std::set<std::string> tokens;
    std::istringstream split(text);
    for (std::string token; split >> token;) tokens.insert(token);
    for (const char* word : {"[echo", "then", "some", "words", "longer", "terminal", "here]"}) {
      EXPECT_EQ(tokens.count(word), 1u) << word;
    }
  }
  // At 40 columns the word of 90 a's is broken inside; the words after it
  // each stay whole.
  StringSource source(file);
  const std::string text = CheckCronSource(source, "f", TestOptions(3, true, 40)).text;
  // clang-format off  (the lines as they show)
  EXPECT_NE(text.find("\n    [sh] [-c]\n"
                      "    [echo\n"
                      "    " +
                      std::string(35, 'a') +
                      "\n"
                      "    " +
                      std::string(35, 'a') +
                      "\n"
                      "    " +
                      std::string(20, 'a') +
                      " and then some\n"
                      "    more words to make it longer than\n"
                      "    any terminal line here]\n"),
            std::string::npos)
      << text;
  // clang-format on
  EXPECT_NE(text.find("\nLaunches in the first 3 minutes after a\n    start:\n"), std::string::npos)
      << text;
}

TEST(CronCheckWidthTest, TerminalCutsListedCommandsToItsWidth) {
  const std::string file = "1 " + kLongCommand + "\r\n";
  StringSource narrow(file);
  const std::string text = CheckCronSource(narrow, "f", TestOptions(1, true, 60)).text;
  const std::string head = "    minute 1, slot 1: ";
  const std::size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_EQ(line, head + kLongCommand.substr(0, 59 - head.size() - 3) + "...");
  StringSource wide(file);
  EXPECT_NE(
      CheckCronSource(wide, "f", TestOptions(1, true, 200)).text.find(head + kLongCommand + "\n"),
      std::string::npos);
}

}  // namespace
}  // namespace tavolin

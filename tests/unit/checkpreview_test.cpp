// tavolin-check --minutes against the scheduler itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/croncheck.h"
#include "checkutil.h"
#include "core/cron/cronengine.h"
#include "core/cron/cronreader.h"
#include "fakes.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::StringSource;

using testing::FakeDialogs;
using testing::FakeLauncher;
using testing::FakeLog;
using testing::FakeTimer;
using testing::TestOptions;

// What the scheduler itself launches from the loaded file in `ticks`
// ticks after StartCron, written as the report lists it.
std::vector<std::string> SchedulerLaunches(const std::string& file, int ticks,
                                           const std::set<std::string>& failing) {
  CronTable table;
  ClearCronTable(table);
  StringSource source(file);
  LoadCronTable(source, table);
  FakeTimer timer;
  FakeLauncher launcher;
  // Picks the result by matching the whole command string against the failing set, so a command
  // that is listed there reports file-not-found on each launch and the others count as started.
  launcher.result = [&failing](const std::string& command) {
    return failing.count(command) ? std::uint16_t{kExecFileNotFound} : std::uint16_t{kExecStarted};
  };
  FakeLog log;
  FakeDialogs dialogs;
  CommandBufferType buffer{};
  const std::string name = "/nonexistent/cronfile.tab";
  CronEngine engine(table, timer, launcher, log, dialogs, buffer, name);
  engine.StartCron();
  std::vector<std::string> lines;
  for (int tick = 1; tick <= ticks; ++tick) {
    // Both marks are taken before the tick, so whatever was logged or launched earlier, by
    // StartCron included, is left out of this minute.
    const std::size_t first = log.lines.size();
    const std::size_t firstLaunch = launcher.launches.size();
    timer.Tick();
    for (std::size_t i = first; i < log.lines.size(); ++i) {
      const std::string& line = log.lines[i];
      const bool ok = line.starts_with("Entry ");
      const std::size_t from = ok ? 6 : 31;  // after "Error launching cronfile entry "
      const std::string slot = line.substr(from, line.find(' ', from) - from);
      // The log gives the slot and the outcome, the launcher gives the command. They are joined by
      // position, which needs one log line for each launch of the tick, in the same order.
      lines.push_back("    minute " + std::to_string(tick) + ", slot " + slot +
                      (ok ? "" : " (fails)") + ": " + launcher.launches[firstLaunch + i - first]);
    }
  }
  return lines;
}

TEST(CronCheckMinutesTest, ListsTheSchedulersLaunchesInItsOrder) {
  const std::string file =
      "7 true\r\n"
      "0 true zero\r\n"
      "2 sh -c a\r\n"
      "-4 true every\r\n"
      "3 missing\r\n"
      "\r\n"
      "6 sh -c b\r\n"
      "1 true last\r\n";
  // Minute 42 is the first multiple of 2, 3, 6 and 7 together, so every slot but the one with
  // interval 0 is due there; 43 runs one minute past it.
  const int minutes = 43;
  StringSource source(file);
  const CronCheckReport report = CheckCronSource(source, "f", TestOptions(minutes));
  ASSERT_EQ(report.status, kCheckLoads);
  const std::string heading = "Launches in the first 43 minutes after a start:\n";
  const std::size_t at = report.text.find(heading);
  // Must stop the test here: npos plus the heading's length wraps round to a small offset, and the
  // report would be cut in the wrong place.
  ASSERT_NE(at, std::string::npos);
  std::vector<std::string> listed;
  std::istringstream lines(report.text.substr(at + heading.size()));
  // Takes all text up to the end of the report, so the launches have to be its last section.
  for (std::string line; std::getline(lines, line);) listed.push_back(line);

  const std::vector<std::string> expected = SchedulerLaunches(file, minutes, {"missing"});
  EXPECT_EQ(listed, expected);
  // Slots due together come in slot order: minute 6 has slots 3, 4, 5, 6, 7.
  EXPECT_NE(std::find(expected.begin(), expected.end(), "    minute 6, slot 5 (fails): missing"),
            expected.end());
  // Guards against two lists that agree but are both too short. Intervals 1 and -4 give 43 each, 2
  // gives 21, 3 gives 14, 6 gives 7, 7 gives 6 and 0 gives none: 134 lines.
  EXPECT_EQ(expected.size(), 43u * 2 + 21 + 14 + 7 + 6);
}

}  // namespace
}  // namespace tavolin

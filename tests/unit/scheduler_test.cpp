// The minute scheduler on a fake timer, a fake launcher and a fake log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cron/cronengine.h"
#include "core/cron/schedulestep.h"
#include "fakes.h"

namespace tavolin {
namespace {

using testing::FakeDialogs;
using testing::FakeLauncher;
using testing::FakeLog;
using testing::FakeTimer;

// Drives a cron engine one minute at a time with no real clock, process or log. A test fills table
// slots with Set, starts the engine and calls the fake timer's Tick, which runs one pass over the
// slots. The outcome is read back from what the fakes recorded and from the slot counters, which
// live in the same table the engine works on. Counters and recordings build up through a test, so
// some tests clear the recordings before the part they check. The last test calls the minute step
// directly, without an engine.
class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() : engine(table, timer, launcher, log, dialogs, commandBuffer, cronFileName) {}

  // Slots count from 1, as in the log lines, while the table counts from 0: slot 12 is table[11].
  // The counter and the cut mark stay as they were.
  void Set(int slot, std::int32_t interval, std::string_view command) {
    table[slot - 1].Interval = interval;
    table[slot - 1].Command.Assign(command);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) timer.Tick();
  }
  // The ticks at which `command` was launched, counting from 1.
  std::vector<int> LaunchTicks(const std::string& command, int ticks) {
    std::vector<int> at;
    for (int t = 1; t <= ticks; ++t) {
      // Launches added since this size belong to tick t, which is how a launch gets its tick
      // number.
      const std::size_t before = launcher.launches.size();
      timer.Tick();
      for (std::size_t i = before; i < launcher.launches.size(); ++i) {
        if (launcher.launches[i] == command) at.push_back(t);
      }
    }
    return at;
  }

  CronTable table{};
  FakeTimer timer;
  FakeLauncher launcher;
  FakeLog log;
  FakeDialogs dialogs;
  CommandBufferType commandBuffer{};
  std::string cronFileName = "/nonexistent/cronfile.tab";
  // Declared last, so the table, the fakes and the buffer handed to it are built before it and
  // destroyed after it.
  CronEngine engine;
};

TEST_F(SchedulerTest, StartLogsFirstThenMakesThreeAssignments) {
  engine.StartCron();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Launched cron at "}));
  // The timer is switched off before its interval changes and on again last; 60000 ms is the one
  // minute that slot intervals count in.
  EXPECT_EQ(timer.assignments,
            (std::vector<std::string>{"Enabled=False", "Interval=60000", "Enabled=True"}));
  EXPECT_TRUE(timer.enabled);
  EXPECT_EQ(timer.interval, 60000);
}

TEST_F(SchedulerTest, StopLogsAndDisablesEveryTime) {
  engine.StartCron();
  engine.StopCron();
  // A second stop still writes its line, although the timer is already off.
  engine.StopCron();
  EXPECT_FALSE(timer.enabled);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Launched cron at ", "Stopping the cron at ",
                                                 "Stopping the cron at "}));
}

TEST_F(SchedulerTest, FailedLogLineLeavesTimerUntouched) {
  engine.StartCron();
  log.failCode = 105;
  // The log line comes before the timer change, so when it throws the timer keeps running.
  EXPECT_THROW(engine.StopCron(), EInOutError);
  EXPECT_TRUE(timer.enabled);
  // Put the fake into the stopped state by hand, since the stop above failed; after the clear, an
  // assignment could only come from StartCron.
  timer.enabled = false;
  timer.assignments.clear();
  EXPECT_THROW(engine.StartCron(), EInOutError);
  EXPECT_TRUE(timer.assignments.empty());
}

TEST_F(SchedulerTest, NoTimerAvailableRaisesAfterTheLogLine) {
  timer.failToArm = true;
  try {
    engine.StartCron();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not enough timers available");
  }
  // The line was written before arming failed, so the log reports a launch even though StartCron
  // threw.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Launched cron at "}));
}

TEST_F(SchedulerTest, EmptyTableLaunchesAndLogsNothing) {
  table[4].Command.Assign("ignored.exe");  // interval 0: an empty slot
  engine.StartCron();
  log.lines.clear();
  Ticks(100);
  EXPECT_TRUE(launcher.launches.empty());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(table[4].Counter, 0);
}

TEST_F(SchedulerTest, IntervalsLaunchOnEveryNthTick) {
  Set(1, 1, "every");
  Set(2, 5, "five");
  engine.StartCron();
  EXPECT_EQ(LaunchTicks("five", 16), (std::vector<int>{5, 10, 15}));
  // In 16 ticks the slot with interval 1 launches 16 times and the one with interval 5 launches 3
  // times.
  EXPECT_EQ(launcher.launches.size(), 16u + 3u);
  EXPECT_EQ(launcher.shows.front(), SW_SHOW);
}

TEST_F(SchedulerTest, SlotsDueTogetherLaunchAndLogInSlotOrder) {
  // Filled in reverse, so the order seen below must come from the slot numbers and not from the
  // order of the Set calls.
  Set(7, 3, "seven");
  Set(3, 2, "three");
  engine.StartCron();
  log.lines.clear();
  Ticks(6);
  // Slot 3 is due on ticks 2, 4 and 6 and slot 7 on ticks 3 and 6; tick 6 has both, with slot 3
  // first.
  EXPECT_EQ(launcher.launches,
            (std::vector<std::string>{"three", "seven", "three", "three", "seven"}));
  EXPECT_EQ(log.lines.back(), "Entry 7 launched Ok at ");
  EXPECT_EQ(log.lines[log.lines.size() - 2], "Entry 3 launched Ok at ");
}

TEST_F(SchedulerTest, LaunchResultDecidesTheLine) {
  struct Case {
    std::uint16_t result;
    const char* line;
  };
  // The border lies between 31 and 32. The values 32768 and 65535 would be negative as signed
  // 16-bit numbers, so they show that the comparison is unsigned.
  const Case cases[] = {
      {0, "Error launching cronfile entry 12 at "},  {2, "Error launching cronfile entry 12 at "},
      {31, "Error launching cronfile entry 12 at "}, {32, "Entry 12 launched Ok at "},
      {32768, "Entry 12 launched Ok at "},           {65535, "Entry 12 launched Ok at "},
  };
  Set(12, 1, "x");
  engine.StartCron();
  for (const Case& c : cases) {
    log.lines.clear();
    launcher.result = [&](const std::string&) { return c.result; };
    timer.Tick();
    EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << c.result;
    // The counter starts again after a failed launch as well as after a good one.
    EXPECT_EQ(table[11].Counter, 0);
  }
}

TEST_F(SchedulerTest, FailedLaunchWaitsAFullInterval) {
  Set(2, 3, "missing");
  launcher.result = [](const std::string&) -> std::uint16_t { return 2; };
  engine.StartCron();
  // No retry on ticks 4 or 5: the failure at tick 3 also set the counter back to 0.
  EXPECT_EQ(LaunchTicks("missing", 9), (std::vector<int>{3, 6, 9}));
}

TEST_F(SchedulerTest, EmptyCommandWithPositiveIntervalIsStillLaunched) {
  Set(1, 1, "");
  engine.StartCron();
  timer.Tick();
  // The interval alone decides whether a slot is in use; an empty command does not make it empty.
  EXPECT_EQ(launcher.launches, std::vector<std::string>{""});
}

TEST_F(SchedulerTest, CommandOf255CharactersReachesTheLauncherWhole) {
  const std::string command(255, 'c');
  Set(20, 1, command);
  engine.StartCron();
  timer.Tick();
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0], command);
  // The 255 characters fill indexes 0 to 254, so the terminator lands at index 255.
  EXPECT_EQ(commandBuffer[255], '\0');
}

// A command the reader had to cut names another program or path: it fails
// each time it is due, as a program that cannot start does, and waits a
// full interval again; the slots around it launch as ever.
TEST_F(SchedulerTest, CutCommandIsNeverLaunched) {
  Set(1, 1, "before");
  Set(2, 2, std::string(255, 'c'));
  // Set by hand, as no reader fills the table here. The 255 characters alone do not stop a launch,
  // as the test before this one shows.
  table[1].CommandCut = true;
  Set(3, 1, "after");
  engine.StartCron();
  log.lines.clear();
  Ticks(4);
  EXPECT_EQ(launcher.launches, (std::vector<std::string>{"before", "after", "before", "after",
                                                         "before", "after", "before", "after"}));
  const std::vector<std::string> odd = {"Entry 1 launched Ok at ", "Entry 3 launched Ok at "};
  const std::vector<std::string> even = {
      "Entry 1 launched Ok at ", "Error launching cronfile entry 2 at ", "Entry 3 launched Ok at "};
  std::vector<std::string> expected;
  // Slot 2 has interval 2, so its error line appears on ticks 2 and 4 only, in its place between
  // slots 1 and 3.
  for (const auto* tick : {&odd, &even, &odd, &even}) {
    expected.insert(expected.end(), tick->begin(), tick->end());
  }
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(table[1].Counter, 0);
}

TEST_F(SchedulerTest, NegativeIntervalIsCountedButNeverLaunched) {
  Set(1, -4, "never");
  engine.StartCron();
  Ticks(50);
  EXPECT_TRUE(launcher.launches.empty());
  // Counting climbs from 0, away from -4, so the counter never meets the interval.
  EXPECT_EQ(table[0].Counter, 50);
}

TEST_F(SchedulerTest, StopAndRestartKeepTheCounts) {
  Set(1, 5, "five");
  engine.StartCron();
  Ticks(3);
  engine.StopCron();
  Ticks(10);  // a stopped timer gives no ticks
  engine.StopCron();
  engine.StartCron();
  // The 3 ticks before the stop still count: 2 more reach 5, and the next launch follows 5 ticks
  // later, at 7.
  EXPECT_EQ(LaunchTicks("five", 7), (std::vector<int>{2, 7}));
}

TEST_F(SchedulerTest, FailedLaunchLineEndsTheTickWithoutResettingTheCounter) {
  Set(4, 1, "four");
  Set(5, 1, "five");
  engine.StartCron();
  log.failCode = 101;
  log.failOn = "Entry 4 launched Ok at ";
  EXPECT_THROW(timer.Tick(), EInOutError);
  EXPECT_EQ(launcher.launches, std::vector<std::string>{"four"});
  // The launch happened, but its log line threw before the counter was set back, so it stays at 1.
  EXPECT_EQ(table[3].Counter, 1);
  EXPECT_EQ(table[4].Counter, 0);  // not counted on that tick
  // The counter runs past its interval: slot 4 is not due again.
  log.failCode = 0;
  launcher.launches.clear();
  Ticks(5);
  EXPECT_EQ(launcher.launches, std::vector<std::string>(5, "five"));
  // Being due means being equal to the interval, not past it: the counter goes from 1 to 6 and
  // never equals 1 again.
  EXPECT_EQ(table[3].Counter, 6);
}

// The slots after a failing one keep the count they had: a slot whose
// interval is more than one minute shows it.
TEST_F(SchedulerTest, AFailureLeavesTheSlotsAfterItUncounted) {
  const struct {
    const char* what;
    bool launchThrows;  // else the log line of the launch fails
  } cases[] = {{"launch throws", true}, {"log line fails", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the counters of the case before; the engine sees the new contents because the table
    // object is the same.
    table = CronTable{};
    Set(2, 3, "two");
    Set(4, 2, "four");
    Set(6, 3, "six");
    engine.StartCron();
    timer.Tick();
    if (c.launchThrows) {
      launcher.result = [](const std::string& command) -> std::uint16_t {
        if (command == "four") throw EInOutError(5);
        return kExecStarted;
      };
    } else {
      log.failCode = 101;
      log.failOn = "Entry 4 launched Ok at ";
    }
    EXPECT_THROW(timer.Tick(), EInOutError);
    // The first tick made all three counters 1. On the second, slot 2 reaches 2, slot 4 reaches
    // its interval 2 and fails, and slot 6 is not visited.
    EXPECT_EQ(table[1].Counter, 2);
    EXPECT_EQ(table[3].Counter, 2);
    EXPECT_EQ(table[5].Counter, 1);
    launcher.result = nullptr;
    log.failCode = 0;
    launcher.launches.clear();
    Ticks(2);
    // Slot 2 reaches 3 on the first of these ticks. Slot 6 lost a minute and reaches 3 on the
    // second, while slot 4 runs past its interval to 4.
    EXPECT_EQ(launcher.launches, (std::vector<std::string>{"two", "six"}));
    EXPECT_EQ(table[3].Counter, 4);
  }
}

TEST_F(SchedulerTest, CounterWrapsInsteadOfOverflowing) {
  Set(1, 3, "x");
  table[0].Counter = 2147483647;
  engine.StartCron();
  timer.Tick();
  // Adding 1 to the largest 32-bit value gives the smallest. Plain signed addition would be
  // undefined here, so the step has to wrap on purpose.
  EXPECT_EQ(table[0].Counter, -2147483647 - 1);
}

// The step on its own, as tavolin-check's preview uses it.
TEST(AdvanceMinuteTest, CountsEverySlotAndGivesTheDueOnesInSlotOrder) {
  CronTable table{};
  table[0].Interval = 0;  // empty: never counted
  table[2].Interval = 2;
  table[4].Interval = -1;  // counted, never due
  table[6].Interval = 1;
  table[8].Interval = 3;
  table[8].Counter = 2;
  // The result holds slot numbers from 1: table[6] is slot 7, and table[8] goes from 2 to its
  // interval 3. The step itself sets the counters of due slots back to 0.
  EXPECT_EQ(AdvanceMinute(table), (std::vector<int>{7, 9}));
  EXPECT_EQ(table[0].Counter, 0);
  EXPECT_EQ(table[2].Counter, 1);
  EXPECT_EQ(table[4].Counter, 1);
  EXPECT_EQ(table[6].Counter, 0);
  EXPECT_EQ(table[8].Counter, 0);
  // Slot 3 now reaches 2 and slot 7 is due every minute; slot 9 started again and stands at 1.
  EXPECT_EQ(AdvanceMinute(table), (std::vector<int>{3, 7}));
  EXPECT_EQ(table[2].Counter, 0);
  EXPECT_EQ(table[4].Counter, 2);
}

}  // namespace
}  // namespace tavolin

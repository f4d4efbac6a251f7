// When each slot is launched next, as tavolin-check --log tells it from the
// running copy's answer.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "check/checknext.h"
#include "check/checktext.h"
#include "core/cron/schedulestep.h"

namespace tavolin {
namespace {

// Checks how tavolin-check works out and words the next launch of a slot, in stages: ticks until
// the launch, milliseconds until it, a duration in words, and the whole section of the report. The
// ticks are held against AdvanceSlot, the scheduler's own step. A tick is one minute, given here
// in milliseconds. The answers of a running copy are built by hand, so none has to run.
constexpr std::int64_t kMinute = 60000;

// The tick of the next launch is the one on which the scheduler's own step
// launches the slot.
TEST(NextLaunchTest, TheTickOfTheNextLaunchIsTheSchedulersOwn) {
  // A result of 0 stands for no launch. 20 ticks are enough to tell: the widest gap in these
  // loops, from count -2 to interval 7, is 9 ticks.
  for (const std::int32_t interval : {1, 2, 5, 7, 0, -1, -4}) {
    for (std::int32_t count = -2; count <= 9; ++count) {
      CronEntry entry;
      entry.Interval = interval;
      entry.Counter = count;
      std::int64_t launchedOn = 0;
      for (std::int64_t tick = 1; tick <= 20 && launchedOn == 0; ++tick) {
        // The entry's counter carries over from tick to tick; the loop ends at the first launch.
        AdvanceSlot(entry, [&launchedOn, tick] { launchedOn = tick; });
      }
      EXPECT_EQ(TicksToLaunch(interval, count), launchedOn)
          << "interval " << interval << ", count " << count;
    }
  }
  // The widest gap there is: no overflow.
  EXPECT_EQ(TicksToLaunch(std::numeric_limits<std::int32_t>::max(),
                          std::numeric_limits<std::int32_t>::min()),
            (std::int64_t{1} << 32) - 1);
}

TEST(NextLaunchTest, MillisecondsToTheLaunch) {
  // msToTick is the time to the next tick, and each further tick adds a minute. Interval 5 at
  // count 2 launches on the third tick: 17000 + 2 * 60000 = 137000. A count at or past its
  // interval, or an interval of 0 or less, gives -1.
  const struct {
    SlotStatus slot;
    std::int64_t msToTick;
    std::int64_t ms;
  } cases[] = {
      {{1, 1, 0}, 17000, 17000},
      {{1, 5, 4}, 17000, 17000},
      {{1, 5, 2}, 17000, 17000 + 2 * kMinute},
      {{1, 5, 0}, 1, 1 + 4 * kMinute},
      {{1, 1440, 0}, kMinute, 1440 * kMinute},
      {{1, 5, 5}, 17000, -1},
      {{1, 5, 6}, 17000, -1},
      {{1, -5, 0}, 17000, -1},
      {{1, 0, 0}, 17000, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MsToLaunch(c.slot, c.msToTick), c.ms)
        << c.slot.interval << " " << c.slot.count << " " << c.msToTick;
  }
}

TEST(NextLaunchTest, Durations) {
  // Rounded to the nearest minute, but not below 1 min: 89999 ms is "1 min", 90000 ms "2 min".
  // Parts that are zero are left out, as the hours are in "1 d 5 min".
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {1, "1 min"},
      {89999, "1 min"},
      {90000, "2 min"},
      {17 * kMinute, "17 min"},
      {60 * kMinute, "1 h"},
      {125 * kMinute + 1000, "2 h 5 min"},
      {1440 * kMinute, "1 d"},
      {(1440 + 5) * kMinute, "1 d 5 min"},
      {(3 * 1440 + 61) * kMinute, "3 d 1 h 1 min"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
}

TEST(NextLaunchTest, TheSection) {
  using Found = RunningCopyAnswer::Found;
  // With 0 passed below as the present time, the number after STAMP+ is the wait itself in
  // milliseconds.
  const auto stamp = [](std::int64_t ms) { return "STAMP+" + std::to_string(ms); };
  auto answered = [](bool running, std::int64_t msToTick) {
    RunningCopyAnswer answer;
    answer.found = Found::kAnswered;
    answer.status = {running, msToTick, "/l", {{1, 5, 2}, {4, 3, 3}, {9, -2, 0}, {20, 1, 0}}};
    return answer;
  };
  RunningCopyAnswer other;
  other.found = Found::kOtherLog;
  other.others = {"/home/ann/tavolin/tavolin.log"};
  RunningCopyAnswer silent;
  silent.found = Found::kNoAnswer;
  RunningCopyAnswer none;
  none.found = Found::kAnswered;
  none.status = {true, 5, "/l", {}};
  // What a copy with no armed timer tells: stopped, or on but never armed.
  const std::string stopped =
      "\nNext launches, as the running Tavolin tells them: stopped: no launch until Restart "
      "cron.\n"
      "    Slot 1: 3 min after Restart cron\n"
      "    Slot 4: no launch until the cron file is read again (its count, 3, is at or past its "
      "interval, 3)\n"
      "    Slot 9: no launch (its interval is -2)\n"
      "    Slot 20: 1 min after Restart cron\n";
  // With msToTick at -1 there is no tick to count from, so the wait is told in minutes after a
  // restart: 5 - 2 = 3 for slot 1, 1 - 0 = 1 for slot 20.
  const struct {
    const char* name;
    RunningCopyAnswer answer;
    std::string text;
  } cases[] = {
      {"running", answered(true, 17000),
       "\nNext launches, as the running Tavolin tells them:\n"
       "    Slot 1: next launch in 2 min, at STAMP+137000\n"
       "    Slot 4: no launch until the cron file is read again (its count, 3, is at or past its "
       "interval, 3)\n"
       "    Slot 9: no launch (its interval is -2)\n"
       "    Slot 20: next launch in 1 min, at STAMP+17000\n"},
      {"stopped", answered(false, -1), stopped},
      // The timer is on but was never armed (no timer was to be had).
      {"on, unarmed", answered(true, -1), stopped},
      {"nothing in use", none,
       "\nNext launches, as the running Tavolin tells them:\n    none: no entry in use\n"},
      {"no copy", RunningCopyAnswer{}, "\nNext launches: no copy of Tavolin runs for this log.\n"},
      {"another log", other,
       "\nNext launches: no copy of Tavolin runs for this log; the one that runs writes "
       "/home/ann/tavolin/tavolin.log.\n"},
      {"no answer", silent,
       "\nNext launches: the running copy of Tavolin did not tell them (no answer in time).\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextLaunchSection(c.answer, stamp, 0, check::Utf8Measure()), c.text) << c.name;
  }
}

}  // namespace
}  // namespace tavolin

// The status request and the first copy's answer to it, both ways.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/instance/request.h"
#include "core/instance/status.h"

namespace tavolin {
namespace {

// Checks a small text protocol at the level of strings and structs, with no socket involved.
// CheckStatusRequest judges the bytes received so far, StatusAnswer turns an InstanceStatus into
// lines closed by "end", and ParseStatusAnswer reads them back. Both checkers tell input that may
// still grow into a valid message from input that never can. The writer is held to fixed text as
// well as to the parser, so a mistake made alike in both still shows.
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// A prefix of the one valid line is incomplete, but the first byte that departs from it settles
// the matter: "statusx" is invalid without waiting for a newline.
TEST(StatusRequestTest, TheStatusLineAndWhatIsNotIt) {
  const struct {
    // A std::string, so that the NUL case keeps its length of 8; from the literal alone it would
    // end at "status" and be incomplete.
    std::string bytes;
    RequestState state;
  } cases[] = {
      {"status\n", RequestState::kComplete},
      {"", RequestState::kIncomplete},
      {"st", RequestState::kIncomplete},
      {"status", RequestState::kIncomplete},
      {"status \n", RequestState::kInvalid},
      {"status x\n", RequestState::kInvalid},
      {"status\n\n", RequestState::kInvalid},
      {"status\nstatus\n", RequestState::kInvalid},
      {"status\nactivate\n", RequestState::kInvalid},
      {"status\r\n", RequestState::kInvalid},
      {"STATUS\n", RequestState::kInvalid},
      {" status\n", RequestState::kInvalid},
      {"statusx", RequestState::kInvalid},
      {"activate\n", RequestState::kInvalid},
      {std::string("status\0\n", 8), RequestState::kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckStatusRequest(c.bytes), c.state) << c.bytes;
  // Never taken for a request to come forward, nor the other way round.
  EXPECT_EQ(CheckRequest(kStatusRequest, nullptr), RequestState::kInvalid);
  EXPECT_LE(kStatusRequest.size(), kMaxRequestLength);
}

TEST(StatusAnswerTest, TheAnswerAsItIsWritten) {
  InstanceStatus status;
  status.running = true;
  status.msToTick = 41250;
  status.logPath = "/home/ann/my logs/100%\n.log";
  status.inUse = {{3, 5, 2}, {20, 1, 0}};
  EXPECT_EQ(StatusAnswer(status),
            "tavolin-status 1\n"
            "scheduler running\n"
            "next-tick 41250\n"
            "log /home/ann/my%20logs/100%25%0A.log\n"
            "slot 3 5 2\n"
            "slot 20 1 0\n"
            "end\n");
  InstanceStatus stopped;
  stopped.logPath = "/l";
  // With no tick to report the next-tick line is left out, not written as -1, which the parser
  // refuses.
  EXPECT_EQ(StatusAnswer(stopped), "tavolin-status 1\nscheduler stopped\nlog /l\nend\n");
}

TEST(StatusAnswerTest, WhatIsSentComesBack) {
  const std::string everyByte = [] {
    std::string bytes = "/";
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }();
  // Exactly kMaxStatusPathBytes long, and each newline grows to three bytes as %0A. With every
  // slot at kMin32, 11 characters a number, this is the hardest case for the check against
  // kMaxStatusLength.
  const std::string longest = "/" + std::string(kMaxStatusPathBytes - 1, '\n');
  struct Case {
    const char* name;
    InstanceStatus status;
  };
  std::vector<SlotStatus> all;
  for (int slot = 1; slot <= MaxCronEntries; ++slot) all.push_back({slot, kMin32, kMin32});
  const Case cases[] = {
      {"stopped, nothing in use", {false, -1, "/a/tavolin.log", {}}},
      {"running", {true, 0, "/a b/caf\xc3\xa9.log", {{1, 1, 0}, {7, kMax32, kMax32 - 1}}}},
      {"a failed read's slots", {true, 59999, "/x", {{2, -3, 4}, {4, 5, 9}}}},
      {"an armed timer while stopped", {false, 1, "/x", {{19, 60, -2}}}},
      {"every byte", {true, std::numeric_limits<std::int64_t>::max(), everyByte, all}},
      {"the longest path and every slot",
       {true, std::numeric_limits<std::int64_t>::max(), longest, all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = StatusAnswer(c.status);
    EXPECT_LE(answer.size(), kMaxStatusLength);
    // Lines of printable ASCII: no byte of the path breaks the framing.
    for (const char byte : answer) EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte <= '~'));
    InstanceStatus back;
    ASSERT_EQ(ParseStatusAnswer(answer, &back), StatusState::kComplete);
    EXPECT_EQ(back.running, c.status.running);
    EXPECT_EQ(back.msToTick, c.status.msToTick);
    EXPECT_EQ(back.logPath, c.status.logPath);
    ASSERT_EQ(back.inUse.size(), c.status.inUse.size());
    for (std::size_t i = 0; i < back.inUse.size(); ++i) {
      EXPECT_EQ(back.inUse[i].slot, c.status.inUse[i].slot);
      EXPECT_EQ(back.inUse[i].interval, c.status.inUse[i].interval);
      EXPECT_EQ(back.inUse[i].count, c.status.inUse[i].count);
    }
  }
  // A path over the bound is not sent at all, never cut.
  InstanceStatus tooLong{true, 5, longest + "x", {}};
  // The path is one byte over, counted before escaping. The rest of the answer must still parse,
  // with an empty path.
  InstanceStatus back;
  ASSERT_EQ(ParseStatusAnswer(StatusAnswer(tooLong), &back), StatusState::kComplete);
  EXPECT_EQ(back.logPath, "");
}

TEST(StatusAnswerTest, CutAnswersWaitAndBadOnesAreRefused) {
  const std::string good =
      "tavolin-status 1\nscheduler running\nnext-tick 5\nlog /l%20x\n"
      "slot 1 5 0\nslot 2 -1 3\nend\n";
  // Stops short of the full length, which would be complete; even a cut just before the last
  // newline has to wait.
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_EQ(ParseStatusAnswer(good.substr(0, length), nullptr), StatusState::kIncomplete)
        << good.substr(0, length);
  }
  const std::string head = "tavolin-status 1\nscheduler running\n";
  // Numbers and escapes have one accepted spelling: 05, +5, -0, a lowercase %2f and a needless %41
  // are refused. Slots run from 1 to 20 and must rise, an interval of 0 is not a slot in use, and
  // 2147483648, one past kMax32, is refused rather than wrapped.
  const std::string bad[] = {
      good + "x",
      good + "end\n",
      "tavolin-status 2\nscheduler running\nlog /l\nend\n",
      "tavolin-status 1\nscheduler asleep\nlog /l\nend\n",
      "tavolin-status 1\nlog /l\nend\n",
      head + "end\n",
      head + "next-tick -1\nlog /l\nend\n",
      head + "next-tick 05\nlog /l\nend\n",
      head + "next-tick +5\nlog /l\nend\n",
      head + "next-tick 99999999999999999999\nlog /l\nend\n",
      head + "next-tick 5\nnext-tick 5\nlog /l\nend\n",
      head + "log /l\nnext-tick 5\nend\n",
      head + "log /a b\nend\n",
      head + "log /a%2f\nend\n",
      head + "log /a%41\nend\n",
      head + "log /a%4\nend\n",
      head + "log /a%\nend\n",
      head + "log /l\nslot 0 5 0\nend\n",
      head + "log /l\nslot 21 5 0\nend\n",
      head + "log /l\nslot 2 5 0\nslot 2 5 0\nend\n",
      head + "log /l\nslot 3 5 0\nslot 2 5 0\nend\n",
      head + "log /l\nslot 2 0 0\nend\n",
      head + "log /l\nslot 2 5\nend\n",
      head + "log /l\nslot 2 5 0 0\nend\n",
      head + "log /l\nslot 2  5 0\nend\n",
      head + "log /l\nslot 2 2147483648 0\nend\n",
      head + "log /l\nslot 2 5 -0\nend\n",
      head + "log /l\nend\r\n",
      head + "log /l\n" + std::string(kMaxStatusLength, 'x'),
      "tavolin-status 1\r\nscheduler running\nlog /l\nend\n",
  };
  for (const std::string& answer : bad) {
    // Filled beforehand to show that a refused answer leaves the caller's path alone, even when
    // the fault comes after a good log line.
    InstanceStatus status{true, 7, "/kept", {{1, 1, 0}}};
    EXPECT_EQ(ParseStatusAnswer(answer, &status), StatusState::kInvalid) << answer;
    EXPECT_EQ(status.logPath, "/kept") << answer;
  }
}

TEST(StatusAnswerTest, TheSlotsInUseOfATable) {
  CronTable table{};
  auto fill = [&table](int slot, std::int32_t interval, std::int32_t count) {
    // Slots count from 1, the table from 0: slot 20 is index 19.
    table[static_cast<std::size_t>(slot - 1)].Interval = interval;
    table[static_cast<std::size_t>(slot - 1)].Counter = count;
  };
  fill(1, 5, 2);
  fill(7, -2, 1);
  fill(20, 1, 0);
  // Index 10 is slot 11. It has a command but no interval, so it stays out of the list, while slot
  // 7 with interval -2 is in: the interval decides, and a negative one counts.
  table[10].Command.Assign("not in use");
  const std::vector<SlotStatus> inUse = SlotsInUse(table);
  ASSERT_EQ(inUse.size(), 3u);
  EXPECT_EQ(inUse[0].slot, 1);
  EXPECT_EQ(inUse[0].interval, 5);
  EXPECT_EQ(inUse[0].count, 2);
  EXPECT_EQ(inUse[1].slot, 7);
  EXPECT_EQ(inUse[1].interval, -2);
  EXPECT_EQ(inUse[2].slot, 20);
}

}  // namespace
}  // namespace tavolin

#pragma once
// tavolin-check --log: when each slot is launched next, as the user's
// running copy tells it over its socket (the status request), for the copy
// that writes this log.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/instance/status.h"

namespace tavolin {

namespace check {
class TextMeasure;
}  // namespace check

// What the user's running copies said.
struct RunningCopyAnswer {
  enum class Found { kNoCopy = 0, kOtherLog = 1, kNoAnswer = 2, kAnswered = 3 };
  Found found = Found::kNoCopy;
  InstanceStatus status;            // kAnswered: the copy's answer
  std::vector<std::string> others;  // kOtherLog: the logs the running copies write
};

// Asks the copies listening in the user's instance folders (those that a
// second start would reach: IsUsableInstanceFolder) and keeps the answer of
// the one whose log is `logFileName` (the same file, or one of the names
// JournalLogPaths gives it).
RunningCopyAnswer AskRunningCopy(const std::string& logFileName);

// The milliseconds from now to a slot's next launch: the next tick in
// `msToTick`, then a minute for each tick after it; -1 when it is never
// launched (see TicksToLaunch).
std::int64_t MsToLaunch(const SlotStatus& slot, std::int64_t msToTick);

// "17 min", "2 h 5 min", "3 d 1 h": whole minutes, the nearest, at least 1.
std::string DurationText(std::int64_t ms);

// The section of the report; `stampIn` gives the stamp of the moment that
// many milliseconds from now.
std::string NextLaunchSection(const RunningCopyAnswer& answer,
                              const std::function<std::string(std::int64_t)>& stampIn,
                              std::size_t columns, const check::TextMeasure& measure);

}  // namespace tavolin

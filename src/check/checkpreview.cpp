// tavolin-check --minutes: the scheduler's launches, minute by minute.

#include "check/checkpreview.h"

#include "core/cron/schedulestep.h"

namespace tavolin::check {

// Steps a copy of the loaded table minute by minute, carrying its state from one AdvanceMinute to
// the next, and asks `starts` about each launch; the caller's table stays unchanged.
std::vector<Launch> PreviewLaunches(const CronTable& loaded, int minutes,
                                    const std::function<bool(const CronEntry&)>& starts) {
  CronTable table = loaded;
  std::vector<Launch> launches;
  for (int minute = 1; minute <= minutes; ++minute) {
    for (const int slot : AdvanceMinute(table)) {
      const CronEntry& entry = table[static_cast<std::size_t>(slot - 1)];
      launches.push_back({minute, slot, starts(entry)});
    }
  }
  return launches;
}

}  // namespace tavolin::check

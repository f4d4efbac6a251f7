#pragma once
// tavolin-check --minutes: the launches the scheduler makes in the first
// minutes after a start, with the scheduler's own step (AdvanceMinute).

#include <functional>
#include <vector>

#include "core/cron/crontable.h"

namespace tavolin::check {

// One launch the scheduler makes.
struct Launch {
  int minute = 0;
  int slot = 0;
  bool started = false;
};

// The launches of the first `minutes` minutes after a start from `loaded`
// (the table as a load leaves it), in the order the scheduler makes them;
// `starts` tells whether a slot's launch starts its program.
std::vector<Launch> PreviewLaunches(const CronTable& loaded, int minutes,
                                    const std::function<bool(const CronEntry&)>& starts);

}  // namespace tavolin::check

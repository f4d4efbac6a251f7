#pragma once
// One minute of the schedule, on the table alone: the rule that the
// scheduler's tick and tavolin-check's preview both follow.

#include <vector>

#include "core/cron/crontable.h"

namespace tavolin {

// Counts one minute for slots 1 to 20: every slot with a non-zero interval
// adds one to its counter (32-bit, wrapping instead of overflowing); a slot
// whose counter then equals its interval is due, and its counter goes back
// to 0. Returns the numbers (1 to 20) of the slots due, in slot order.
std::vector<int> AdvanceMinute(CronTable& table);

}  // namespace tavolin

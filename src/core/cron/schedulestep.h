#pragma once
// One minute of the schedule, on the table alone, one slot at a time: the
// rule that the scheduler's tick and tavolin-check's preview both follow.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/cron/crontable.h"

namespace tavolin {

// Counts one minute for one slot: a slot with a non-zero interval adds one
// to its counter (32-bit, wrapping instead of overflowing), and it is due
// when its counter then equals its interval. A due slot's `launch` is
// called, and once it has returned the counter goes back to 0. If `launch`
// throws, the counter stays at the interval (and runs past it from then
// on) and the exception goes on to the caller.
void AdvanceSlot(CronEntry& entry, const std::function<void()>& launch);

// Counts one minute for slots 1 to 20 in slot order, as above. Returns the
// numbers (1 to 20) of the slots due, in slot order.
std::vector<int> AdvanceMinute(CronTable& table);

// The tick on which a slot is launched next, counting the next tick as 1:
// with interval N and count c, tick N - c. 0 for a slot that is not launched
// again until the cron file is read: an empty slot (interval 0), or a count
// at or past its interval (a negative interval, which only a failed read
// leaves, or a count left at its interval by a launch whose line could not
// be written), which would only come round after 2^32 minutes.
std::int64_t TicksToLaunch(std::int32_t interval, std::int32_t count);

}  // namespace tavolin

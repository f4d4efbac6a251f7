#include "core/cron/schedulestep.h"

#include <cstdint>

namespace tavolin {

void AdvanceSlot(CronEntry& entry, const std::function<void()>& launch) {
  if (entry.Interval == 0) return;
  entry.Counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.Counter) + 1u);
  // With Interval 3 and Counter 0, the third call launches, then the sixth.
  if (entry.Counter != entry.Interval) return;
  launch();
  entry.Counter = 0;
}

std::int64_t TicksToLaunch(std::int32_t interval, std::int32_t count) {
  const std::int64_t ticks = static_cast<std::int64_t>(interval) - count;
  return interval != 0 && ticks > 0 ? ticks : 0;
}

std::vector<int> AdvanceMinute(CronTable& table) {
  std::vector<int> due;
  due.reserve(MaxCronEntries);  // nothing below can fail once counting has begun
  for (int slot = 1; slot <= MaxCronEntries; ++slot) {
    AdvanceSlot(table[static_cast<std::size_t>(slot - 1)], [&due, slot] { due.push_back(slot); });
  }
  return due;
}

}  // namespace tavolin

#include "core/cron/schedulestep.h"

#include <cstdint>

namespace tavolin {

std::vector<int> AdvanceMinute(CronTable& table) {
  std::vector<int> due;
  due.reserve(MaxCronEntries);  // nothing below can fail once counting has begun
  for (int slot = 1; slot <= MaxCronEntries; ++slot) {
    CronEntry& entry = table[static_cast<std::size_t>(slot - 1)];
    if (entry.Interval == 0) continue;
    entry.Counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.Counter) + 1u);
    if (entry.Counter != entry.Interval) continue;
    entry.Counter = 0;
    due.push_back(slot);
  }
  return due;
}

}  // namespace tavolin

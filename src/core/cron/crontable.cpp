/*
 * Fills and clears the table's slots and their fixed-size texts in place.
 */
#include "core/cron/crontable.h"

#include <algorithm>

namespace tavolin {

void ShortString::Assign(std::string_view text) {
  length_ = static_cast<std::uint8_t>(std::min(text.size(), kMaxLength));
  // Copies front to back, so `text` may be a later part of this same string, as in
  // TrimLeadingSpaces.
  std::copy_n(text.data(), length_, chars_.data());
}

bool ShortString::Append(char c) {
  if (length_ == kMaxLength) return false;
  chars_[length_++] = c;
  return true;
}

void ClearCronTable(CronTable& table) {
  for (CronEntry& entry : table) {
    entry.Interval = 0;
    entry.Counter = 0;
    entry.Command.Clear();
    entry.CommandCut = false;
  }
}

}  // namespace tavolin

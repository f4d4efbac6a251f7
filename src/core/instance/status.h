#pragma once
// The first copy's answer to the status request (request.h): what its
// scheduler will do, for tavolin-check. The answer is lines of plain ASCII:
//
//   tavolin-status 1
//   scheduler running          ("stopped" when the timer is disabled)
//   next-tick 41250            (milliseconds; only while the timer is armed)
//   log /home/ann/.local/state/tavolin/tavolin.log
//   slot 3 5 2                 (slot, interval, count: each slot in use)
//   end
//
// The log's path is escaped: every byte outside '!' to '~', and '%', is
// written %XX, so that no byte of a path (a blank, a line end) can break a
// line. A path longer than kMaxStatusPathBytes is not sent ("log" with an
// empty value). Nothing in the answer is longer than kMaxStatusLength.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cron/crontable.h"

namespace tavolin {

struct SlotStatus {
  int slot = 0;  // 1 to 20
  std::int32_t interval = 0;
  std::int32_t count = 0;
};

struct InstanceStatus {
  bool running = false;
  // Milliseconds to the next tick; -1 while the timer is not armed.
  std::int64_t msToTick = -1;
  // The log's absolute path; empty when it was too long to send.
  std::string logPath;
  // The slots in use (interval not 0), in slot order.
  std::vector<SlotStatus> inUse;
};

// The longest log path the answer carries: the system's PATH_MAX.
inline constexpr std::size_t kMaxStatusPathBytes = 4096;
// No answer is longer; a client reads no further.
inline constexpr std::size_t kMaxStatusLength = 16384;

// The slots in use of a table, in slot order.
std::vector<SlotStatus> SlotsInUse(const CronTable& table);

// The answer for `status` (slots outside 1 to 20, or out of order, are left
// out).
std::string StatusAnswer(const InstanceStatus& status);

// Bytes of an answer received so far: kIncomplete while they may still
// become one, kInvalid as soon as they cannot, kComplete with *status filled
// in for one whole answer and nothing after it.
enum class StatusState { kIncomplete = 0, kInvalid = 1, kComplete = 2 };
StatusState ParseStatusAnswer(std::string_view received, InstanceStatus* status);

// The escaped form of a path, and back (false for text that no path gives).
std::string EscapeStatusPath(std::string_view path);
bool UnescapeStatusPath(std::string_view text, std::string* path);

}  // namespace tavolin

#pragma once
// The one way every part of the program writes to the activity log.

#include <string_view>

namespace tavolin {

class ActivityLog {
 public:
  virtual ~ActivityLog() = default;
  // Appends `prefix` + the timestamp of the moment + CR LF and flushes it.
  // Raises EInOutError when the line cannot be written.
  virtual void WriteLogLine(std::string_view prefix) = 0;
};

}  // namespace tavolin

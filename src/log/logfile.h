#pragma once
// The activity log file: appended across runs, one flushed line per event.

#include <string>
#include <string_view>

#include "log/activitylog.h"
#include "log/timestamp.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace tavolin {

class LogFile : public ActivityLog {
 public:
  static constexpr int kBufferSize = 128;
  static constexpr std::size_t kMaxLineText = 255;

  LogFile(const Clock& clock, FormatSettings settings);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void Assign(std::string fileName) { fileName_ = std::move(fileName); }
  void SetFormatSettings(FormatSettings settings) { settings_ = std::move(settings); }
  bool IsOpen() const { return fd_ >= 0; }

  // Opens the file for appending, creating it when missing and cutting it at
  // a Ctrl-Z found in its last 128 bytes. Raises EInOutError.
  void Open();
  void WriteLogLine(std::string_view prefix) override;
  // Writes out the buffer and closes the file; 103 when it is not open.
  void Close();

 private:
  void Append(std::string_view bytes);
  void Flush();
  void FollowRenamedOrDeleted();

  const Clock& clock_;
  FormatSettings settings_;
  std::string fileName_;
  int fd_ = -1;
  char buffer_[kBufferSize] = {};
  int count_ = 0;
};

// Opens the log; a failure shows "I can not open the log file!" and leaves
// the log closed. Never raises.
void OpenLogFile(LogFile& log, Dialogs& dialogs);

}  // namespace tavolin

#pragma once
// The activity log file: appended across runs, one flushed line per event.
//
// The log is a regular file, or a character device such as /dev/null; a
// FIFO, socket, folder or block device in its place is refused as a log
// that cannot be opened, without ever waiting on it. Only a regular file
// named directly (not through a symbolic link) is ever cut at a Ctrl-Z:
// a link to another file of the user's never gets that file cut. A link in
// the log's place is followed only where the log's folder is the user's
// alone (no group or others write bit): in a shared folder another user
// could have made it. Every failure to open the log is also told on
// standard error, with the path and the reason.
//
// A line is in the file whole or not at all: a write that the system takes
// only in part is cut back to where the line began, and the line's I/O
// error is raised as it is (101 for the short write). Standard error gets
// one line for the first failed line of a run of failures.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/log/activitylog.h"
#include "core/log/timestamp.h"
#include "core/platform/clock.h"
#include "core/platform/dialogs.h"

namespace tavolin {

class LogFile : public ActivityLog {
 public:
  static constexpr int kBufferSize = 128;
  // A log is cut at its first Ctrl-Z within its last kCutWindow bytes when
  // it is opened (what the old buffered writer could leave there).
  static constexpr char kCtrlZ = 0x1A;
  static constexpr int kCutWindow = kBufferSize;
  static constexpr std::size_t kMaxLineText = 255;

  LogFile(const Clock& clock, FormatSettings settings);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // `privateFolder`, when given (the per-user layout's tavolin folder),
  // must pass PrivateFolderRefusal at every open, or the log is refused.
  void Assign(std::string fileName, std::string privateFolder = "") {
    fileName_ = std::move(fileName);
    privateFolder_ = std::move(privateFolder);
  }
  void SetFormatSettings(FormatSettings settings) { settings_ = std::move(settings); }
  bool IsOpen() const { return fd_ >= 0; }

  // Opens the file for appending, creating it when missing and cutting it at
  // a Ctrl-Z found in its last 128 bytes (a regular file named directly
  // only). Raises EInOutError.
  void Open();
  void WriteLogLine(std::string_view prefix) override;
  // Writes out the buffer and closes the file; 103 when it is not open.
  void Close();

 private:
  // A failed write: its I/O error code and why, for standard error.
  struct WriteFailure {
    int code;
    std::string reason;
  };

  // Raise WriteFailure.
  void Append(std::string_view bytes);
  void Flush();
  // Cuts the file back to where the line being written began, where it was
  // written in part and the file still ends with its bytes.
  void CutBack();
  void FollowRenamedOrDeleted();
  // Opens the name for appending, refusing what is not to be written; sets
  // *cuttable when the Ctrl-Z cut may touch the file. Raises EInOutError.
  int OpenName(bool* cuttable) const;

  const Clock& clock_;
  FormatSettings settings_;
  std::string fileName_;
  std::string privateFolder_;
  int fd_ = -1;
  char buffer_[kBufferSize] = {};
  int count_ = 0;
  off_t lineStart_ = -1;       // where the line being written began; -1: none of it written
  bool writeFailing_ = false;  // the last line failed (and was told)
};

// Opens the log; a failure shows "I can not open the log file!" and leaves
// the log closed. Never raises.
void OpenLogFile(LogFile& log, Dialogs& dialogs);

}  // namespace tavolin

#pragma once
// The user's journal, as the launcher tells it how each entry's program
// ended and why a launch failed, and hands a program its output stream.
//
// Send gives one structured record (the native protocol: each field
// "NAME=value", the names upper case); StreamFd makes a stream whose lines
// become records with SYSLOG_IDENTIFIER `identifier` at priority info, for a
// program's standard output and error. Either fails where no journal is
// reachable (no journald, as in a container or a chroot): Send gives
// false, StreamFd -1 with errno set; the caller then falls back to
// standard error and inherited output. Nothing here blocks for long: both
// talk to a local socket.
//
// The real journal is SystemJournal() (libsystemd's sd_journal_sendv and
// sd_journal_stream_fd); unit tests use the in-memory one of
// tests/unit/fakes.h.

#include <string>
#include <vector>

namespace tavolin {

struct JournalField {
  std::string name;   // e.g. "MESSAGE"
  std::string value;  // any bytes
};

using JournalRecord = std::vector<JournalField>;

class Journal {
 public:
  virtual ~Journal() = default;
  // True when the journal took the record.
  virtual bool Send(const JournalRecord& record) = 0;
  // A descriptor (close-on-exec, the caller's to close) for a program's
  // output, or -1 with errno set.
  virtual int StreamFd(const std::string& identifier) = 0;
};

// The user's journal through libsystemd.
Journal& SystemJournal();

}  // namespace tavolin

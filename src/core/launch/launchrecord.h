#pragma once
// The journal records of an entry's launch: how its program ended, or why
// it could not be started. Both carry the entry (TAVOLIN_ENTRY, its slot),
// its command line as the cron file gives it (TAVOLIN_COMMAND), the log's
// absolute path (TAVOLIN_LOG, which tells each copy's records apart),
// TAVOLIN_EVENT ("end" or "launch-failed"), SYSLOG_IDENTIFIER "tavolin"
// and a readable MESSAGE; where no journal takes a record, its MESSAGE is
// one line on standard error, "tavolin: " before it.
//
// The end (EndRecord) has the fields systemd gives the end of a unit's
// process: EXIT_CODE "exited", "killed" or "dumped", EXIT_STATUS the exit
// status or the signal's name without "SIG"; TAVOLIN_PID, the start's
// wall-clock time (TAVOLIN_STARTED_USEC) and the run time
// (TAVOLIN_RUNTIME_USEC, monotonic); priority info for status 0, else
// warning. The failure (LaunchFailedRecord) has TAVOLIN_REASON
// (launchreason.h), TAVOLIN_ERRNO where there is one, priority err.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/launch/journal.h"
#include "core/launch/launchreason.h"

namespace tavolin {

// A program started for an entry, kept until it ends.
struct LaunchedProgram {
  pid_t pid = 0;
  int slot = 0;
  std::string command;
  std::int64_t startedRealtimeUsec = 0;   // CLOCK_REALTIME at the start
  std::int64_t startedMonotonicUsec = 0;  // CLOCK_MONOTONIC at the start
};

// The record of `program`'s end with `waitStatus` (as waitpid gives it) at
// `endedMonotonicUsec`.
JournalRecord EndRecord(const LaunchedProgram& program, int waitStatus,
                        std::int64_t endedMonotonicUsec, const std::string& logPath);

// The record of a launch of entry `slot` that failed for `reason`.
JournalRecord LaunchFailedRecord(int slot, std::string_view command, const LaunchReason& reason,
                                 const std::string& logPath);

// How a program ended, in the words of the end record's MESSAGE, from its
// EXIT_CODE and EXIT_STATUS: "exited with status 1", "was killed by signal
// TERM", "was killed by signal SEGV (core dumped)"; empty for a code that
// is none of the three.
std::string EndWords(std::string_view exitCode, std::string_view exitStatus);
// The run time as the MESSAGE tells it: " after 12 s" (whole seconds).
std::string RunTimeWords(std::int64_t runtimeUsec);

// A signal's name without "SIG" ("TERM", "RTMIN+2"), or its number.
std::string SignalName(int signal);

// The value of the field `name` of `record`, empty when it has none.
std::string FieldOf(const JournalRecord& record, std::string_view name);

// The standard-error line that stands for `record`: "tavolin: MESSAGE\n".
std::string StandardErrorLine(const JournalRecord& record);

}  // namespace tavolin

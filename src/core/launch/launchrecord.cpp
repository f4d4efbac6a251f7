/*
 * Builds the records of an entry's launch as lists of named fields. EndRecord decodes a wait
 * status and LaunchFailedRecord describes a LaunchReason; both begin with the fields of
 * EntryRecord and append their own. The readable sentence is put together first because it goes in
 * as MESSAGE, the field that StandardErrorLine takes out again through FieldOf when a record has
 * to be told as plain text. Nothing here sends or keeps a record.
 */
#include "core/launch/launchrecord.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <syslog.h>

namespace tavolin {

namespace {

constexpr std::int64_t kUsecPerSecond = 1000000;

// The fields every record of an entry's launch begins with.
JournalRecord EntryRecord(std::string message, int priority, std::string_view event, int slot,
                          std::string_view command, const std::string& logPath) {
  return {
      {"MESSAGE", std::move(message)},
      {"PRIORITY", std::to_string(priority)},
      {"SYSLOG_IDENTIFIER", "tavolin"},
      {"TAVOLIN_EVENT", std::string(event)},
      {"TAVOLIN_LOG", logPath},
      {"TAVOLIN_ENTRY", std::to_string(slot)},
      {"TAVOLIN_COMMAND", std::string(command)},
  };
}

std::string EntryName(int slot, std::string_view command) {
  return "entry " + std::to_string(slot) + " (" + std::string(command) + ")";
}

}  // namespace

std::string SignalName(int signal) {
  // Real-time signals are named by their distance from SIGRTMIN, which the C library sets at run
  // time: where it is 34, signal 36 gives "RTMIN+2". Other signals without an abbreviation fall
  // back to their number.
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "RTMIN" : "RTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? name : std::to_string(signal);
}

std::string EndWords(std::string_view exitCode, std::string_view exitStatus) {
  const std::string status(exitStatus);
  if (exitCode == "exited") return "exited with status " + status;
  if (exitCode == "killed") return "was killed by signal " + status;
  if (exitCode == "dumped") return "was killed by signal " + status + " (core dumped)";
  return "";
}

std::string RunTimeWords(std::int64_t runtimeUsec) {
  // The division drops the part of a second: 12900000 gives " after 12 s". The leading space joins
  // it to EndWords in the message.
  return " after " + std::to_string(runtimeUsec / kUsecPerSecond) + " s";
}

JournalRecord EndRecord(const LaunchedProgram& program, int waitStatus,
                        std::int64_t endedMonotonicUsec, const std::string& logPath) {
  // Held at zero or above, so that neither the message nor TAVOLIN_RUNTIME_USEC shows a negative
  // time.
  const std::int64_t runtime =
      std::max<std::int64_t>(0, endedMonotonicUsec - program.startedMonotonicUsec);
  std::string code;
  std::string status;
  bool clean = false;
  // On Linux a program that returns 1 has the raw status 256, so the macros must decode it before
  // it is compared or shown.
  if (WIFEXITED(waitStatus)) {
    code = "exited";
    status = std::to_string(WEXITSTATUS(waitStatus));
    clean = WEXITSTATUS(waitStatus) == 0;
  } else {
    // WTERMSIG and WCOREDUMP mean something only where WIFSIGNALED holds, hence the test before
    // each.
    const int signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    const bool dumped = WIFSIGNALED(waitStatus) && WCOREDUMP(waitStatus);
    code = dumped ? "dumped" : "killed";
    status = SignalName(signal);
  }
  JournalRecord record =
      EntryRecord(EntryName(program.slot, program.command) + " " + EndWords(code, status) +
                      RunTimeWords(runtime),
                  clean ? LOG_INFO : LOG_WARNING, "end", program.slot, program.command, logPath);
  record.push_back({"EXIT_CODE", code});
  record.push_back({"EXIT_STATUS", status});
  record.push_back({"TAVOLIN_PID", std::to_string(program.pid)});
  record.push_back({"TAVOLIN_STARTED_USEC", std::to_string(program.startedRealtimeUsec)});
  record.push_back({"TAVOLIN_RUNTIME_USEC", std::to_string(runtime)});
  return record;
}

JournalRecord LaunchFailedRecord(int slot, std::string_view command, const LaunchReason& reason,
                                 const std::string& logPath) {
  const std::string why = DescribeLaunchReason(reason);
  JournalRecord record = EntryRecord(EntryName(slot, command) + " could not be started: " + why,
                                     LOG_ERR, "launch-failed", slot, command, logPath);
  record.push_back({"TAVOLIN_REASON", why});
  // A failure before the start, such as bad quoting, has no errno, and the field is left out
  // rather than sent as 0.
  if (reason.error != 0) record.push_back({"TAVOLIN_ERRNO", std::to_string(reason.error)});
  return record;
}

std::string FieldOf(const JournalRecord& record, std::string_view name) {
  // The first field of that name wins if a record holds several.
  for (const JournalField& field : record) {
    if (field.name == name) return field.value;
  }
  return {};
}

std::string StandardErrorLine(const JournalRecord& record) {
  return "tavolin: " + FieldOf(record, "MESSAGE") + "\n";
}

}  // namespace tavolin

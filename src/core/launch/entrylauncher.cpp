/*
 * Starts the program of a cron file entry and reports its end, or its failure to start, as one
 * record. Launch refuses a cut command, hands an editor command to StartProgram, and otherwise
 * splits, spawns and lists the program in running_ before giving its pid to the watch. Ended later
 * finds that pid in running_, takes it out and builds the end record. Both reports go through
 * Tell, which writes a line to fallback_ when the journal does not take the record.
 */
#include "core/launch/entrylauncher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

#include "core/launch/commandline.h"
#include "core/launch/launcher.h"

namespace tavolin {

namespace {

constexpr std::int64_t kUsecPerSecond = 1000000;
constexpr std::int64_t kNsecPerUsec = 1000;

std::int64_t NowUsec(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kUsecPerSecond + now.tv_nsec / kNsecPerUsec;
}

}  // namespace

EntryLauncher::EntryLauncher(Journal& journal, std::string logPath, std::FILE* fallback)
    : journal_(journal), logPath_(std::move(logPath)), fallback_(fallback) {}

std::uint16_t EntryLauncher::Launch(int slot, const char* commandLine, bool commandCut,
                                    ChildWatch& watch) {
  // A null command line is treated as an empty one, which the split reports as kEmpty. The view
  // reaches up to the terminating zero, so command.data() still serves as a C string.
  const std::string_view command(commandLine != nullptr ? commandLine : "");
  try {
    if (commandCut) {
      return Failed(slot, command, LineReason(CommandLineFault::kNone, true), kExecFailed);
    }
    // An entry that opens the text editor is an editor's launch.
    if (command.starts_with(kEditorCommandPrefix)) return StartProgram(command.data(), watch);
    CommandLineWords split = SplitCommandLine(command.data());
    if (split.fault != CommandLineFault::kNone) {
      return Failed(slot, command, LineReason(split.fault, false),
                    ExecCodeOfSplitFault(split.fault));
    }
    std::vector<char*> argv = ArgvOf(split.words);

    LaunchedProgram program;
    program.slot = slot;
    program.command = std::string(command);
    program.startedRealtimeUsec = NowUsec(CLOCK_REALTIME);
    program.startedMonotonicUsec = NowUsec(CLOCK_MONOTONIC);
    const int stream = journal_.StreamFd("tavolin-entry-" + std::to_string(slot));
    const SpawnResult started = SpawnDetached(argv.data(), stream);
    // The program has its own copies as descriptors 1 and 2, so ours is closed whether or not the
    // start worked.
    if (stream >= 0) ::close(stream);
    if (started.error != 0) {
      return Failed(slot, command,
                    ReasonForStartError(split.words.front(), started.error, std::getenv("PATH")),
                    ExecCodeFromErrno(started.error));
    }
    program.pid = started.pid;
    // Listed before the pid goes to the watch, so that Ended finds the program however soon its
    // end is told.
    running_.push_back(std::move(program));
    watch.Watch(started.pid, this);
    return kExecStarted;
  } catch (const std::bad_alloc&) {
    return kExecOutOfMemory;
  }
}

void EntryLauncher::Ended(pid_t pid, int waitStatus) {
  const auto found = std::find_if(running_.begin(), running_.end(),
                                  [pid](const LaunchedProgram& p) { return p.pid == pid; });
  if (found == running_.end()) return;
  // Moved out before the erase, which invalidates found; a second call for the same pid then finds
  // nothing.
  const LaunchedProgram program = std::move(*found);
  running_.erase(found);
  try {
    Tell(EndRecord(program, waitStatus, NowUsec(CLOCK_MONOTONIC), logPath_));
  } catch (const std::bad_alloc&) {
    // Told nowhere: the program has ended all the same.
  }
}

void EntryLauncher::Tell(const JournalRecord& record) {
  if (journal_.Send(record)) return;
  if (fallback_ == nullptr) return;
  const std::string line = StandardErrorLine(record);
  std::fwrite(line.data(), 1, line.size(), fallback_);
  std::fflush(fallback_);
}

std::uint16_t EntryLauncher::Failed(int slot, std::string_view command, const LaunchReason& reason,
                                    std::uint16_t code) {
  Tell(LaunchFailedRecord(slot, command, reason, logPath_));
  return code;
}

}  // namespace tavolin

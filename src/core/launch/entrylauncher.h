#pragma once
// The launch of a cron file entry's program, and what is told of it beside
// the log: its output goes to a journal stream of the entry's own
// ("tavolin-entry-N", made just before the start, handed to the program as
// its standard output and error and closed here at once, so that no pipe
// is ever held here), its end is one record (launchrecord.h) and a failed
// launch one record with its reason (launchreason.h). Where the journal
// takes no record, the record's line goes to `fallback` (standard error);
// where it gives no stream, the program's output is ours, as before.
//
// It keeps, for each program it started, which entry and command it
// belongs to, until the program's end is told to Ended (by the event
// loop's reaper, through the ChildWatch the program was handed to). The
// editor's launches are not entries: the window's never come here, and an
// entry whose command opens the editor (kEditorCommandPrefix) is started
// as the window's are (StartProgram), with nothing told beside the log.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/journal.h"
#include "core/launch/launchrecord.h"
#include "core/launch/spawn.h"

namespace tavolin {

class EntryLauncher : public ProgramEnds {
 public:
  // `logPath`: the absolute path of the log, for TAVOLIN_LOG. `journal`
  // and `fallback` must outlive the launcher.
  EntryLauncher(Journal& journal, std::string logPath, std::FILE* fallback = stderr);

  // WinExec's result (launcher.h) for entry `slot`'s zero-terminated
  // `commandLine`; a command the reader cut (`commandCut`) is never run.
  // A program started is handed to `watch` with this launcher as its ends.
  std::uint16_t Launch(int slot, const char* commandLine, bool commandCut, ChildWatch& watch);

  // The end of a program: its record, once; a pid that is not one of ours
  // is passed over.
  void Ended(pid_t pid, int waitStatus) override;

  // The programs started and not yet ended.
  const std::vector<LaunchedProgram>& Running() const { return running_; }

 private:
  void Tell(const JournalRecord& record);
  std::uint16_t Failed(int slot, std::string_view command, const LaunchReason& reason,
                       std::uint16_t code);

  Journal& journal_;
  std::string logPath_;
  std::FILE* fallback_;
  std::vector<LaunchedProgram> running_;
};

}  // namespace tavolin

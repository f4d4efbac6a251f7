#pragma once
// WinExec: starts the program a command line names.
//
// The command line is split into words by SplitCommandLine (commandline.h);
// the first word is found on PATH, the rest are its arguments. The program
// starts detached, in a session of its own: stdin from /dev/null, output
// where ours goes (an entry's: the journal), our environment and folder, a
// clean signal state and no descriptor but 0, 1 and 2. It outlives us; when
// it ends first, the event loop collects it, so it is never left as a
// zombie. A command line that begins with kEditorCommandPrefix ("notepad ")
// opens its whole tail, as one file name, in the text editor (see
// editor.h). The call returns once the program has started. The start
// itself is StartProgram (spawn.h), an entry's EntryLauncher
// (entrylauncher.h); the real launcher is SystemLauncher
// (src/ui/qt/qtlauncher.h).

#include <cstdint>

#include "core/launch/commandline.h"

namespace tavolin {

constexpr int SW_SHOW = 5;

// Results below 32 are failures.
enum WinExecResult : std::uint16_t {
  kExecOutOfMemory = 0,
  kExecFileNotFound = 2,
  kExecPathNotFound = 3,
  kExecAccessDenied = 5,
  kExecBadFormat = 11,
  kExecFailed = 31,
  kExecStarted = 33,
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual std::uint16_t WinExec(const char* commandLine, int showCommand) = 0;
  // WinExec for cron file entry `slot` (1..20), with what is told beside
  // the log (entrylauncher.h): its output in the journal, its end, why it
  // failed. A command the reader cut (`commandCut`) fails and is never run.
  virtual std::uint16_t LaunchEntry(int slot, const char* commandLine, bool commandCut) = 0;
};

}  // namespace tavolin

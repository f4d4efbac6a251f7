#pragma once
// The start of the program a command line names, as WinExec makes it (the
// rules are in launcher.h), apart from the event loop: each program started
// is handed to a ChildWatch, which collects it when it ends. The real
// launcher (SystemLauncher, src/ui/qt/qtlauncher.h) gives it the reaper
// that waits in the event loop.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/launch/commandline.h"

namespace tavolin {

// Told how each program it was handed with ended.
class ProgramEnds {
 public:
  virtual ~ProgramEnds() = default;
  // `waitStatus` as waitpid gives it.
  virtual void Ended(pid_t pid, int waitStatus) = 0;
};

// Collects the programs started, so that none stays behind as a zombie;
// the end of each is told to `ends` (none: nullptr).
class ChildWatch {
 public:
  virtual ~ChildWatch() = default;
  virtual void Watch(pid_t pid, ProgramEnds* ends) = 0;
};

// The shell that runs an executable file without a #! line.
inline constexpr char kScriptShell[] = "/bin/sh";

struct SpawnResult {
  pid_t pid = 0;  // the program started, 0 when none
  int error = 0;  // the errno of a start that failed
};

// Starts argv[0] (looked up on PATH) with the rest of the zero-terminated
// `argv` as its arguments, in a session of its own: every signal at its
// default (the C library's own real-time signals too), no signal blocked,
// stdin from /dev/null, stdout and stderr `outputFd` (where it is >= 0) or
// ours, every other descriptor closed. An executable file the kernel cannot
// run (ENOEXEC: a script without a #! line) is run by kScriptShell, as
// execvp runs it. Returns once exec has succeeded or failed; the program
// lives on after us, and the caller collects it.
SpawnResult SpawnDetached(char* const* argv, int outputFd);

// WinExec's code for a start that failed with `err`.
std::uint16_t ExecCodeFromErrno(int err);

// WinExec's code for a command line that splits into no words (`fault` is
// not kNone).
std::uint16_t ExecCodeOfSplitFault(CommandLineFault fault);

// The zero-terminated argv of `words`, pointing into them.
std::vector<char*> ArgvOf(std::vector<std::string>& words);

// WinExec's result for the zero-terminated `commandLine` (nullptr is an
// empty one); every program started by a fork of ours goes to `watch`.
std::uint16_t StartProgram(const char* commandLine, ChildWatch& watch);

}  // namespace tavolin

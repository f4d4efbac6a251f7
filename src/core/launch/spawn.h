#pragma once
// The start of the program a command line names, as WinExec makes it (the
// rules are in launcher.h), apart from the event loop: each program started
// is handed to a ChildWatch, which collects it when it ends. The real
// launcher (SystemLauncher, src/ui/qt/qtlauncher.h) gives it the reaper
// that waits in the event loop.

#include <sys/types.h>

#include <cstdint>

namespace tavolin {

// Collects the programs started, so that none stays behind as a zombie.
class ChildWatch {
 public:
  virtual ~ChildWatch() = default;
  virtual void Watch(pid_t pid) = 0;
};

// WinExec's result for the zero-terminated `commandLine` (nullptr is an
// empty one); every program started by a fork of ours goes to `watch`.
std::uint16_t StartProgram(const char* commandLine, ChildWatch& watch);

}  // namespace tavolin

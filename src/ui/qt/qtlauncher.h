#pragma once
// The real launcher (launcher.h): the core starts the program (StartProgram
// for the editor, EntryLauncher for an entry), and the event loop collects
// it when it ends first, telling an entry's end to the core.

#include <cstdint>
#include <string>

#include "core/launch/entrylauncher.h"
#include "core/launch/journal.h"
#include "core/launch/launcher.h"

namespace tavolin {

class SystemLauncher : public Launcher {
 public:
  // `logPath`: the log's absolute path, named in the entries' records.
  explicit SystemLauncher(std::string logPath, Journal& journal = SystemJournal());
  ~SystemLauncher() override;
  SystemLauncher(const SystemLauncher&) = delete;
  SystemLauncher& operator=(const SystemLauncher&) = delete;

  std::uint16_t WinExec(const char* commandLine, int showCommand) override;
  std::uint16_t LaunchEntry(int slot, const char* commandLine, bool commandCut) override;

 private:
  EntryLauncher entries_;
};

}  // namespace tavolin

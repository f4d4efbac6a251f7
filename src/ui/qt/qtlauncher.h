#pragma once
// The real launcher (launcher.h): the core's StartProgram starts the
// program, and the event loop collects it when it ends first.

#include <cstdint>

#include "core/launch/launcher.h"

namespace tavolin {

class SystemLauncher : public Launcher {
 public:
  std::uint16_t WinExec(const char* commandLine, int showCommand) override;
};

}  // namespace tavolin

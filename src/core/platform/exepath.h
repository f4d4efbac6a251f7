#pragma once
// The running executable as the system reports it.

#include <string>

namespace tavolin {

// The real path of the running executable (/proc/self/exe, links resolved).
std::string ExecutablePath();

// Its file name without the directory, e.g. "tavolin".
std::string ExecutableBaseName();

}  // namespace tavolin

/*
 * Reads the /proc/self/exe link; when that fails, both the path and the base name are empty.
 */
#include "core/platform/exepath.h"

#include <unistd.h>
#include <climits>

namespace tavolin {

std::string ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminating zero; its result is the length.
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
}

std::string ExecutableBaseName() {
  const std::string path = ExecutablePath();
  return path.substr(path.rfind('/') + 1);
}

}  // namespace tavolin

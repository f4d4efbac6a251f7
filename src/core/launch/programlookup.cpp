#include "core/launch/programlookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavolin {

namespace {

// Whether `path` is a file that exec may run (a folder never is).
int ExecutableError(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EACCES;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

}  // namespace

ProgramLookup FindProgram(std::string_view word, const char* searchPath) {
  ProgramLookup found;
  if (word.find('/') != std::string_view::npos) {
    found.path = std::string(word);
    found.error = ExecutableError(found.path);
    return found;
  }
  found.searched = true;
  found.error = ENOENT;
  if (word.empty()) return found;
  std::string_view rest = searchPath != nullptr ? searchPath : kDefaultSearchPath;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty folder is the current one, as the C library reads it.
    std::string candidate =
        folder.empty() ? std::string(word) : std::string(folder) + "/" + std::string(word);
    const int error = ExecutableError(candidate);
    if (error == 0) {
      found.path = std::move(candidate);
      found.error = 0;
      return found;
    }
    if (error == EACCES && found.error != EACCES) {
      found.path = std::move(candidate);
      found.error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return found;
}

}  // namespace tavolin

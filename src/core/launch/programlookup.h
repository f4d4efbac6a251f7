#pragma once
// Where a launch finds its program: the first word of a command line looked
// up as execvp looks it up, so that the launcher's reasons and tavolin-check
// name the file the start would run.
//
// A word with a '/' is the path itself. Any other word is tried in each
// folder of PATH in turn (an empty folder is the current one; PATH unset is
// "/bin:/usr/bin", the C library's default); the first executable file
// there is the program. A file found that is no executable (EACCES) is
// remembered and told when nothing executable follows; nothing at all is
// ENOENT.

#include <string>
#include <string_view>

namespace tavolin {

struct ProgramLookup {
  std::string path;       // the file found (or the one refused); empty: none
  int error = 0;          // 0: `path` is executable; EACCES: refused; ENOENT: none
  bool searched = false;  // the word was looked up on PATH (it has no '/')
};

// The C library's PATH when the environment has none.
inline constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

// `word` looked up on `searchPath` (nullptr: kDefaultSearchPath).
ProgramLookup FindProgram(std::string_view word, const char* searchPath);

}  // namespace tavolin

#pragma once
// tavolin-check: how the launcher will take a command, with the launcher's
// own splitting (SplitCommandLine) and editor prefix.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/croncheck.h"

namespace tavolin::check {

struct CommandAnalysis {
  bool editor = false;             // the editor prefix and one file name
  std::vector<std::string> words;  // as the launcher splits the command
  std::string problem;             // why every launch fails; empty when it starts
};

// Whether a program is found as the launcher finds it, and whether the
// editor command finds a text editor.
struct Lookups {
  std::function<bool(const std::string&)> findProgram;
  std::function<bool()> findEditor;
};

// The lookups of `options`, the real ones where it gives none.
Lookups LookupsOf(const CronCheckOptions& options);

// `command` as the launcher gets it from a slot (zero-terminated: it ends at
// its first zero character). `width` 0: the report is not for a terminal,
// and a long program name is told whole.
CommandAnalysis AnalyseCommand(std::string_view command, const Lookups& lookups, std::size_t width);

// A slot's command as one line of text (Printable), without its trailing
// blanks, which do not show.
std::string ShownCommand(std::string_view command);

}  // namespace tavolin::check

#pragma once
// tavolin-check: how the launcher will take a command, with the launcher's
// own splitting (SplitCommandLine) and editor prefix.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/croncheck.h"
#include "core/launch/launchreason.h"

namespace tavolin::check {

struct CommandAnalysis {
  bool editor = false;             // the editor prefix and one file name
  std::vector<std::string> words;  // as the launcher splits the command
  std::string problem;             // why every launch fails; empty when it starts
  // What a user may trip over in a command that starts: words with ~ or
  // $NAME, which a launch takes as written.
  std::vector<std::string> notes;
};

// Why a command line would not start, as the launcher's own rule asks the
// files (ProbeCommandLine: the program, its execute permission, its #!
// interpreter), and whether the editor command finds a text editor.
struct Lookups {
  std::function<LaunchReason(const std::string& commandLine)> probe;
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

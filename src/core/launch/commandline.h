#pragma once
// How a command line becomes the words of a program start, the one rule that
// the launcher and tavolin-check both follow.
//
// A command line is split as a POSIX shell splits words, with no expansion of
// any kind: blanks, tabs and line ends separate words, single and double
// quotes and backslashes group and escape, and a word that begins with '#'
// starts a comment that runs to the end: a '#' at the start or after a blank
// or a tab, a lone '#' at the end too. A '#' inside a word ("x#y"), quoted or
// after a backslash is an ordinary character. A command line that begins with
// kEditorCommandPrefix is not split: its whole tail is one file name for the
// text editor.

#include <string>
#include <string_view>
#include <vector>

namespace tavolin {

// The editor command: "notepad ", then one file name.
inline constexpr std::string_view kEditorCommandPrefix = "notepad ";

// Why a command line gives no words.
enum class CommandLineFault {
  kNone = 0,
  kEmpty = 1,       // nothing but blanks, or nothing but a comment
  kBadQuoting = 2,  // an open quote or a trailing backslash
  kOther = 3,       // any other failure of the splitting
};

struct CommandLineWords {
  std::vector<std::string> words;  // at least one where fault is kNone
  CommandLineFault fault = CommandLineFault::kNone;
};

// The words of the zero-terminated `commandLine`.
CommandLineWords SplitCommandLine(const char* commandLine);

}  // namespace tavolin

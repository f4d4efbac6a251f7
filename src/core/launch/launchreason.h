#pragma once
// Why a launch fails, the one rule for the launcher (the reason told beside
// the log's "Error launching cronfile entry N" line) and for tavolin-check
// (the cron file report), so that both name the same cause in the same
// words.
//
//   ReasonForStartError  after a start failed with an errno: which file and
//                        why, a missing #! interpreter named;
//   ProbeCommandLine     the same, asked of the files without a start;
//   DescribeLaunchReason the readable text ("PATH: Permission denied",
//                        "nosuchprog: not found on PATH", ...);
//   ScriptInterpreter    the program a script's #! line names;
//   UnexpandedShellWords the words that hold '~' or '$NAME' as a shell
//                        would expand them, which a launch takes as written.
//
// The program is looked up as execvp looks it up (programlookup.h). None of
// these starts anything, and all are safe to call for any text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/commandline.h"

namespace tavolin {

enum class LaunchFault : std::uint8_t {
  kNone = 0,                // it starts (as far as the files tell)
  kEmpty = 1,               // nothing but blanks, or nothing but a comment
  kBadQuoting = 2,          // an open quote or a trailing backslash
  kTooLong = 3,             // cut at 255 characters by the reader: not run cut
  kNotOnPath = 4,           // a name without '/' found in no folder of PATH
  kNoSuchFile = 5,          // a path that names no file (ENOENT, ENOTDIR)
  kNotExecutable = 6,       // a file without execute permission, or a folder
  kInterpreterMissing = 7,  // an existing script whose #! program does not exist
  kSystemError = 8,         // any other error of the start, with its errno
  kUnsplittable = 9,        // any other failure of the word splitting
};

struct LaunchReason {
  LaunchFault fault = LaunchFault::kNone;
  int error = 0;            // the errno of the start, where there is one
  std::string path;         // the program's file; kNotOnPath: the word
  std::string interpreter;  // kInterpreterMissing: the #! line's program
};

// Why a command line starts nothing before its program is looked for: cut
// by the reader (`commandCut`), or split into no words (`split`, as
// SplitCommandLine tells it); kNone where neither.
LaunchReason LineReason(CommandLineFault split, bool commandCut);

// The readable reason, e.g. "/home/u/bin/job.sh: its interpreter
// /usr/bin/nosuch (from its #! line) does not exist"; empty for kNone.
std::string DescribeLaunchReason(const LaunchReason& reason);

// The program named by the #! line of the file at `path` (as the kernel
// reads it: the first word after "#!" on the first line); empty when the
// file cannot be read or has no #! line.
std::string ScriptInterpreter(const std::string& path);

// Why the start of `program` (a command line's first word) failed with
// `error` (the errno of the spawn), its file looked up on `searchPath`
// (PATH; nullptr: unset). ENOENT for an existing executable file is its
// missing interpreter.
LaunchReason ReasonForStartError(std::string_view program, int error, const char* searchPath);

// Why `commandLine` would not start, asked of the files without starting
// it: empty, bad quoting, cut (`commandCut`), its program not found, not
// executable, or a script whose interpreter is missing. kNone otherwise.
LaunchReason ProbeCommandLine(const char* commandLine, bool commandCut, const char* searchPath);

// A shell notation that a launch does not expand.
enum class ShellNotation : std::uint8_t {
  kTilde = 1,     // a word that begins with '~' (a home folder)
  kVariable = 2,  // '$' then a letter, '_' or '{' (a variable)
};

struct UnexpandedWord {
  std::size_t index = 0;  // in the words given
  ShellNotation notation = ShellNotation::kTilde;
};

// The words (of SplitCommandLine) that a shell would expand and a launch
// takes as written, in order; a word with both is told once, as kTilde.
std::vector<UnexpandedWord> UnexpandedShellWords(const std::vector<std::string>& words);

}  // namespace tavolin

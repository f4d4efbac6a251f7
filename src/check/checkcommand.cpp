// tavolin-check: how the launcher will take a command.

#include "check/checkcommand.h"

#include <sys/stat.h>

#include <cstdlib>

#include "check/checktext.h"
#include "core/launch/commandline.h"
#include "core/platform/editor.h"

namespace tavolin::check {

// AnalyseCommand asks the system only through these two functions, so a caller that fills in
// `options` decides what is found. The results hold copies of the given functions and may outlive
// `options`.
Lookups LookupsOf(const CronCheckOptions& options) {
  Lookups lookups;
  if (options.findProgram) {
    // The program alone, as `findProgram` tells it.
    lookups.probe = [find = options.findProgram](const std::string& commandLine) {
      LaunchReason reason;
      // A command that does not split gives back the untouched reason; AnalyseCommand reports such
      // faults itself before it probes. Only a split without a fault has a first word to read.
      const CommandLineWords split = SplitCommandLine(commandLine.c_str());
      if (split.fault != CommandLineFault::kNone || find(split.words.front())) return reason;
      reason.path = split.words.front();
      // A name with a slash is a path and is not searched for on PATH, so "bin/job" is reported as
      // a missing file and "job" as not on PATH.
      reason.fault = reason.path.find('/') != std::string::npos ? LaunchFault::kNoSuchFile
                                                                : LaunchFault::kNotOnPath;
      return reason;
    };
  } else {
    lookups.probe = [](const std::string& commandLine) {
      // PATH is read at each probe, not when the lookups are made, so a change between two probes
      // counts.
      return ProbeCommandLine(commandLine.c_str(), false, std::getenv("PATH"));
    };
  }
  lookups.findEditor =
      options.findEditor ? options.findEditor : [] { return FindEditorProgram().has_value(); };
  return lookups;
}

namespace {

// A shell's name: its words after -c are a script that it expands itself.
bool IsShell(std::string_view program) {
  // Cuts the folder off, so "/usr/bin/bash" is compared as "bash". The whole name must match:
  // "bash-static" is no shell here.
  program.remove_prefix(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1);
  for (const std::string_view shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "fish"}) {
    if (program == shell) return true;
  }
  return false;
}

// The command as a shell would run it: sh -c '...', its quotes kept.
std::string AsShellCommand(std::string_view command) {
  std::string quoted = "sh -c '";
  for (const char c : command) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so each one closes the text, adds an escaped
      // quote and opens it again: echo 'hi' becomes sh -c 'echo '\''hi'\'''.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Why the program would not start, in a mark's words.
std::string ProblemOf(const LaunchReason& reason, std::size_t width) {
  const std::string path = Fit(Printable(reason.path), width == 0 ? 0 : 40);
  switch (reason.fault) {
    case LaunchFault::kNone: return {};
    case LaunchFault::kNotOnPath: return path + " is not found on PATH";
    case LaunchFault::kNoSuchFile: return path + " does not exist";
    case LaunchFault::kNotExecutable: {
      struct stat status {};
      // Asks with the raw path, as `path` may be cut or rewritten for show. A folder gets its own
      // words because the advice to use chmod would not help there.
      if (::stat(reason.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return path + " is a folder, not a program";
      }
      return path + " is not executable: its execute permission is not set (chmod +x)";
    }
    case LaunchFault::kInterpreterMissing:
    case LaunchFault::kSystemError:
    case LaunchFault::kEmpty:
    case LaunchFault::kBadQuoting:
    case LaunchFault::kTooLong:
    // The remaining faults are named without a default, so a compiler that warns about unhandled
    // enumerators points here when one is added. They take the launcher's own description below.
    case LaunchFault::kUnsplittable: break;
  }
  return Printable(DescribeLaunchReason(reason));
}

// The words a shell would expand and a launch takes as written.
std::string UnexpandedNote(const std::vector<std::string>& words, std::string_view command) {
  bool tilde = false, variable = false;
  std::vector<std::string> shown;
  const bool shell = IsShell(words.front());
  for (const UnexpandedWord& found : UnexpandedShellWords(words)) {
    // The word right after a shell's -c is its script, which the shell expands: in sh -c 'echo
    // $HOME' the index is 2 and word 1 is -c. The test for an index above 0 keeps the look back
    // inside the list.
    if (shell && found.index > 0 && words[found.index - 1] == "-c") continue;
    (found.notation == ShellNotation::kTilde ? tilde : variable) = true;
    shown.push_back("[" + Printable(words[found.index]) + "]");
  }
  if (shown.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Joins as in "[a], [b] and [c]". The first word gets no joint and the last one gets " and ",
    // so two words have no comma.
    list += (i == 0 ? "" : i + 1 == shown.size() ? " and " : ", ") + shown[i];
  }
  const char* notation = tilde && variable ? "~ or $NAME" : tilde ? "~" : "$NAME";
  return list + (shown.size() == 1 ? " is" : " are") + " taken as written: a launch expands no " +
         notation + " (no shell runs it), so " +
         (shown.size() == 1 ? "it names a file" : "they name files") + " that do" +
         (shown.size() == 1 ? "es" : "") +
         " not exist; for a shell, write: " + Printable(AsShellCommand(command));
}

}  // namespace

CommandAnalysis AnalyseCommand(std::string_view command, const Lookups& lookups,
                               std::size_t width) {
  CommandAnalysis analysis;
  // The launcher gets the command as zero-terminated text.
  command = command.substr(0, command.find('\0'));
  // Must come before the split: what follows the prefix is one file name, blanks and quotes
  // included, which splitting would break up. This branch neither probes nor adds notes.
  if (command.starts_with(kEditorCommandPrefix)) {
    const std::string_view prefix = kEditorCommandPrefix;
    analysis.editor = true;
    analysis.words = {std::string(prefix.substr(0, prefix.find(' '))),
                      std::string(command.substr(prefix.size()))};
    if (!lookups.findEditor()) analysis.problem = "no text editor is found for notepad";
    return analysis;
  }
  const std::string line(command);
  CommandLineWords split = SplitCommandLine(line.c_str());
  if (split.fault != CommandLineFault::kNone) {
    // The three texts tell apart a broken quote, a line of blanks only, and a line with text that
    // still gives no word. Returning here keeps the steps below, which read the first word, from
    // an empty list.
    if (split.fault == CommandLineFault::kBadQuoting) {
      analysis.problem = "an open quote or a trailing backslash: every launch fails";
    } else if (line.find_first_not_of(" \t\r\n") == std::string::npos) {
      analysis.problem = "the command is empty: every launch fails";
    } else {
      analysis.problem = "no words but a comment: every launch fails";
    }
    return analysis;
  }
  analysis.words = std::move(split.words);
  analysis.problem = ProblemOf(lookups.probe(line), width);
  std::string_view shown = command;
  shown.remove_suffix(shown.size() - (shown.find_last_not_of(' ') + 1));
  const std::string note = UnexpandedNote(analysis.words, shown);
  // Added even when a problem is set, so one command can carry both.
  if (!note.empty()) analysis.notes.push_back(note);
  return analysis;
}

std::string ShownCommand(std::string_view command) {
  std::string shown = Printable(command);
  // With blanks only the search gives npos, and adding 1 wraps to 0, so the whole text goes.
  // Without trailing blanks the position equals the size, which erase allows.
  shown.erase(shown.find_last_not_of(' ') + 1);
  return shown;
}

}  // namespace tavolin::check

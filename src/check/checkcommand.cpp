// tavolin-check: how the launcher will take a command.

#include "check/checkcommand.h"

#include <glib.h>

#include "check/checktext.h"
#include "core/launch/commandline.h"
#include "core/platform/editor.h"

namespace tavolin::check {

Lookups LookupsOf(const CronCheckOptions& options) {
  Lookups lookups;
  lookups.findProgram = options.findProgram ? options.findProgram : [](const std::string& p) {
    gchar* path = g_find_program_in_path(p.c_str());
    const bool found = path != nullptr;
    g_free(path);
    return found;
  };
  lookups.findEditor =
      options.findEditor ? options.findEditor : [] { return FindEditorProgram().has_value(); };
  return lookups;
}

CommandAnalysis AnalyseCommand(std::string_view command, const Lookups& lookups,
                               std::size_t width) {
  CommandAnalysis analysis;
  // The launcher gets the command as zero-terminated text.
  command = command.substr(0, command.find('\0'));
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
  const std::string& program = analysis.words.front();
  if (!lookups.findProgram(program)) {
    analysis.problem = Fit(Printable(program), width == 0 ? 0 : 40) +
                       (program.find('/') != std::string::npos ? " is not an executable file"
                                                               : " is not found on PATH");
  }
  return analysis;
}

std::string ShownCommand(std::string_view command) {
  std::string shown = Printable(command);
  shown.erase(shown.find_last_not_of(' ') + 1);
  return shown;
}

}  // namespace tavolin::check

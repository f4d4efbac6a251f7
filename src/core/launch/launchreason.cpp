/*
 * Turns a failed launch, or one only probed, into a LaunchReason, and that reason into text.
 * ReasonForStartError repeats the program lookup after the failure and, when the file is
 * executable yet the start gave ENOENT, reads its #! line to see whether the interpreter is
 * missing. ProbeCommandLine makes the same checks without a start and passes a program fault to
 * ReasonForStartError, so both paths name it alike. The files are read afresh on each call, so an
 * answer holds only for that moment.
 */
#include "core/launch/launchreason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/launch/commandline.h"
#include "core/launch/programlookup.h"

namespace tavolin {

namespace {

// The kernel reads no more of a script than this to find its #! line.
constexpr std::size_t kScriptHeadBytes = 256;

std::string ErrorText(int error) { return std::strerror(error); }

bool Exists(const std::string& path) {
  // Only ENOENT counts as absent. A stat that fails otherwise, say with EACCES on a folder, does
  // not prove the file missing, so no missing interpreter is claimed.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

LaunchReason FromLookup(ProgramLookup found, int error) {
  LaunchReason reason;
  reason.error = error;
  reason.path = std::move(found.path);
  switch (error) {
    case ENOENT:
    case ENOTDIR: reason.fault = LaunchFault::kNoSuchFile; break;
    case EACCES: reason.fault = LaunchFault::kNotExecutable; break;
    default: reason.fault = LaunchFault::kSystemError; break;
  }
  return reason;
}

LaunchReason FaultOnly(LaunchFault fault) {
  LaunchReason reason;
  reason.fault = fault;
  return reason;
}

}  // namespace

LaunchReason LineReason(CommandLineFault split, bool commandCut) {
  // The cut is tested first because callers pass kNone along with it: a cut line is never split.
  if (commandCut) return FaultOnly(LaunchFault::kTooLong);
  switch (split) {
    case CommandLineFault::kNone: break;
    case CommandLineFault::kEmpty: return FaultOnly(LaunchFault::kEmpty);
    case CommandLineFault::kBadQuoting: return FaultOnly(LaunchFault::kBadQuoting);
    case CommandLineFault::kOther: return FaultOnly(LaunchFault::kUnsplittable);
  }
  return {};
}

std::string DescribeLaunchReason(const LaunchReason& reason) {
  switch (reason.fault) {
    case LaunchFault::kNone: return {};
    case LaunchFault::kEmpty: return "the command line is empty";
    case LaunchFault::kBadQuoting:
      return "the command line has an open quote or a trailing backslash";
    case LaunchFault::kTooLong:
      return "the command is longer than 255 characters and is not run cut";
    case LaunchFault::kUnsplittable: return "the command line cannot be split into words";
    case LaunchFault::kNotOnPath: return reason.path + ": not found on PATH";
    case LaunchFault::kInterpreterMissing:
      return reason.path + ": its interpreter " + reason.interpreter +
             " (from its #! line) does not exist";
    case LaunchFault::kNoSuchFile:
    case LaunchFault::kNotExecutable:
    case LaunchFault::kSystemError: break;
  }
  return reason.path + ": " + ErrorText(reason.error);
}

std::string ScriptInterpreter(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY keeps
  // a terminal from becoming ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  char head[kScriptHeadBytes];
  std::size_t got = 0;
  // A read may give fewer bytes than asked, so it is repeated until the buffer is full or the file
  // ends. An interrupted read is retried; any other error keeps what was read so far.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view text(head, got);
  if (!text.starts_with("#!")) return {};
  std::size_t begin = 2;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  std::size_t end = begin;
  // For "#! /bin/sh -e" begin is 3 and end stops at 10, which gives "/bin/sh" without its
  // argument. A "#!" with nothing after it gives an empty name, which callers treat as no
  // interpreter.
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
         text[end] != '\0') {
    ++end;
  }
  return std::string(text.substr(begin, end - begin));
}

LaunchReason ReasonForStartError(std::string_view program, int error, const char* searchPath) {
  ProgramLookup found = FindProgram(program, searchPath);
  // A file that was found but refused leaves EACCES here instead, so it is reported with its path
  // and not as missing from PATH.
  if (found.searched && found.error == ENOENT) {
    LaunchReason reason;
    reason.fault = LaunchFault::kNotOnPath;
    reason.error = error;
    reason.path = std::string(program);
    return reason;
  }
  // The lookup's own error goes before the errno of the start. Moving found leaves its int error
  // as it was, so the order in which the arguments are evaluated does not matter.
  if (found.error != 0) return FromLookup(std::move(found), found.error);
  // An executable file: the kernel's ENOENT is for a file it needs.
  if (error == ENOENT) {
    std::string interpreter = ScriptInterpreter(found.path);
    if (!interpreter.empty() && !Exists(interpreter)) {
      LaunchReason reason;
      reason.fault = LaunchFault::kInterpreterMissing;
      reason.error = error;
      reason.path = std::move(found.path);
      reason.interpreter = std::move(interpreter);
      return reason;
    }
  }
  return FromLookup(std::move(found), error);
}

LaunchReason ProbeCommandLine(const char* commandLine, bool commandCut, const char* searchPath) {
  if (commandCut) return LineReason(CommandLineFault::kNone, true);
  const CommandLineWords split = SplitCommandLine(commandLine);
  if (split.fault != CommandLineFault::kNone) return LineReason(split.fault, false);
  const std::string& program = split.words.front();
  const ProgramLookup found = FindProgram(program, searchPath);
  if (found.error != 0) return ReasonForStartError(program, found.error, searchPath);
  const std::string interpreter = ScriptInterpreter(found.path);
  if (!interpreter.empty() && !Exists(interpreter)) {
    // ENOENT is what a start gives for a missing interpreter; passing it on leads to the
    // kInterpreterMissing branch there.
    return ReasonForStartError(program, ENOENT, searchPath);
  }
  return {};
}

std::vector<UnexpandedWord> UnexpandedShellWords(const std::vector<std::string>& words) {
  std::vector<UnexpandedWord> found;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (word.starts_with('~')) {
      found.push_back({index, ShellNotation::kTilde});
      continue;
    }
    // Each '$' is tried until one begins a variable, and the word is then told once. In "a$5$HOME"
    // the first is passed over for its digit and the second counts; a '$' at the end sees '\0' and
    // does not.
    for (std::size_t at = word.find('$'); at != std::string::npos; at = word.find('$', at + 1)) {
      const char next = at + 1 < word.size() ? word[at + 1] : '\0';
      if (next == '_' || next == '{' || (next >= 'A' && next <= 'Z') ||
          (next >= 'a' && next <= 'z')) {
        found.push_back({index, ShellNotation::kVariable});
        break;
      }
    }
  }
  return found;
}

}  // namespace tavolin

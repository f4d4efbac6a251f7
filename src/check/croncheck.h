#pragma once
// tavolin-check: what is wrong with a cron file and what it will launch when.
//
// The report is made with the program's own reader (LoadCronTable and
// OpenCronFile) and the program's own scheduler step, so that it cannot
// disagree with what Tavolin does with the same file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cron/cronreader.h"

namespace tavolin {

// The exit status of tavolin-check.
enum CronCheckStatus : int {
  kCheckLoads = 0,       // the file loads
  kCheckFails = 1,       // the file does not load
  kCheckCannotOpen = 2,  // the file cannot be opened, or is refused
  kCheckUsage = 3,       // the command line is wrong
};

// The longest --minutes.
constexpr int kMaxCheckMinutes = 1000000;

struct CronCheckOptions {
  // Also lists the launches of the first `minutes` minutes after a start.
  int minutes = 0;
  // The width in columns of the terminal that shows the report, and of the
  // one that shows the message on a file that cannot be opened (standard
  // error). 0 where it is no terminal (a pipe or a file): every line is
  // then written whole, nothing folded or cut, so the report can be
  // searched and compared. A terminal's lines are folded to its width,
  // between words where they can be.
  std::size_t columns = 0;
  std::size_t errorColumns = 0;
  // Whether `program`, the first word of a command, is found as the launcher
  // finds it (on PATH; as a path when it holds a '/'). Empty: the real lookup.
  std::function<bool(const std::string& program)> findProgram;
  // Whether the editor command ("notepad FILE") finds a text editor. Empty:
  // the real lookup.
  std::function<bool()> findEditor;
  // The folder that must be the user's own and private, as Tavolin of a
  // system-wide install requires of its tavolin folder; empty: none.
  std::string privateFolder;
  // Whether Tavolin makes the file, empty, when it starts (the cron file of
  // a system-wide install): a missing one is then told so.
  bool madeAtStart = false;
};

struct CronCheckReport {
  int status = kCheckLoads;
  std::string text;  // plain text, every line ended by "\n"
};

// Checks the cron file that `source` holds; `name` is how the report names it.
CronCheckReport CheckCronSource(ByteSource& source, const std::string& name,
                                const CronCheckOptions& options);

// Opens `fileName` as the program opens its cron file, refusing what it
// refuses (kCheckCannotOpen, with the reason), then checks it.
CronCheckReport CheckCronFile(const std::string& fileName, const CronCheckOptions& options);

// Why an interval token does not convert.
enum class CronTokenFault {
  kNotANumber = 0,
  kOutOfRange = 1,      // decimal or $hex digits beyond 32 bits
  kGluedToCommand = 2,  // digits followed by letters, as in 5calc.exe
  kCommentMark = 3,     // starts with ;, # or //
};

// Classifies a token that ConvertIntervalToken refused.
CronTokenFault ClassifyIntervalToken(std::string_view token);

// The cron file read without a FILE argument: cronfile.tab beside the
// tavolin executable in the folder of `executablePath`, else cronfile.tab
// in the current folder.
std::string DefaultCronFileName(const std::string& executablePath);

// The log read by --log without a LOGFILE: tavolin.log beside that tavolin
// executable, else tavolin.log in the current folder.
std::string DefaultLogFileName(const std::string& executablePath);

// The command line of tavolin-check, without the program name.
struct CronCheckCommandLine {
  // --help (-h) or --version, whichever comes first.
  bool help = false;
  bool version = false;
  bool log = false;  // --log: `file` is the log
  std::optional<std::string> file;
  int minutes = 0;
  std::string error;  // not empty when the command line is wrong
};

CronCheckCommandLine ParseCronCheckArguments(const std::vector<std::string>& arguments);

// The text of --help.
std::string CronCheckHelp();

}  // namespace tavolin

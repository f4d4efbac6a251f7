// tavolin-check: its command line, its help and the file it reads by default.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "check/croncheck.h"
#include "core/platform/filelayout.h"

namespace tavolin {

namespace {

// Takes decimal digits only, so a sign, a blank or a point refuses the text. `minutes` is written
// only on success; on false the caller's value stands.
bool ParseMinutes(std::string_view text, int& minutes) {
  // The limit of 7 characters comes before the sum is built: the largest value is then 9999999,
  // which fits an int, so the loop needs no overflow check. Leading zeros count as characters:
  // "0000005" gives 5, but "00000005" is refused.
  if (text.empty() || text.size() > 7) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The range is checked after the loop, so "0" and "000", which are all digits, are refused here.
  if (value < 1 || value > kMaxCheckMinutes) return false;
  minutes = value;
  return true;
}

// The folder of `executablePath`, its '/' included, when a tavolin program
// stands in it; else "", the current folder.
std::string ProgramFolder(const std::string& executablePath) {
  // A path without a slash, as when the program was called by its bare name, tells no folder; it
  // skips the block and ends as "".
  const std::size_t slash = executablePath.rfind('/');
  if (slash != std::string::npos) {
    // `slash + 1` keeps the slash, so a file name can be appended as it is. For "/tavolin-check"
    // the folder is "/", not "".
    const std::string dir = executablePath.substr(0, slash + 1);
    struct stat status {};
    const std::string program = dir + "tavolin";
    // The stat call follows links, so a link to a regular file counts as the program. The regular
    // file test is needed beside access(), because a folder named tavolin usually passes X_OK as
    // well.
    if (::stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(program.c_str(), X_OK) == 0) {
      return dir;
    }
  }
  return "";
}

}  // namespace

// Looks at the disk on each call. With an executable /opt/t/tavolin beside it,
// "/opt/t/tavolin-check" gives "/opt/t/" and the file name; without one the name stays relative,
// so it opens in the current folder.
std::string DefaultCronFileName(const std::string& executablePath) {
  return ProgramFolder(executablePath) + kCronFileName;
}

// Shares ProgramFolder with DefaultCronFileName, so both default files are looked for in the same
// folder as long as the tavolin program there does not change between the calls.
std::string DefaultLogFileName(const std::string& executablePath) {
  return ProgramFolder(executablePath) + kLogFileName;
}

// Reads the arguments from left to right and stops at the first error, which is left in `error`;
// the fields set before it keep their values. A caller must therefore look at `error` before it
// uses the rest.
CronCheckCommandLine ParseCronCheckArguments(const std::vector<std::string>& arguments) {
  CronCheckCommandLine line;
  bool options = true;
  for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (options && argument == "--") {
      // After "--" each argument falls through to the file branches at the end, so a file whose
      // name begins with a dash can be given: "-- --log" reads a file named "--log".
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      // Of help and version the first one given wins, and a repeat changes nothing. With "--help
      // --version", `help` is true, so the next branch leaves `version` false. The loop goes on,
      // so a later wrong argument still sets `error`.
      line.help = line.help || !line.version;
    } else if (options && argument == "--version") {
      line.version = line.version || !line.help;
    } else if (options && (argument == "--minutes" || argument.starts_with("--minutes="))) {
      std::string value;
      if (argument == "--minutes") {
        // The number must be there before the index moves on, else the read of the next argument
        // would run past the end of the vector.
        if (i + 1 == arguments.size()) {
          line.error = "--minutes needs a number";
          break;
        }
        // Takes the next argument whatever it looks like and steps over it, so the loop does not
        // read it again as a file. "--minutes --log" thus fails as a bad number and does not turn
        // on the log.
        value = arguments[++i];
      } else {
        // "--minutes=" with nothing behind it gives an empty value, which ParseMinutes refuses, so
        // it needs no message of its own.
        value = argument.substr(std::strlen("--minutes="));
      }
      if (!ParseMinutes(value, line.minutes)) {
        line.error = "--minutes takes a whole number from 1 to " +
                     std::to_string(kMaxCheckMinutes) + ", not '" + value + "'";
      }
    } else if (options && argument == "--log") {
      // Sets only the mode. In "--log my.log" the name comes with the next round as a plain file
      // argument, while "--log=my.log" sets both at once.
      line.log = true;
    } else if (options && argument.starts_with("--log=")) {
      line.log = true;
      const std::string file = argument.substr(std::strlen("--log="));
      if (file.empty()) {
        // An empty name is refused here and not taken as "no file", which would quietly read the
        // default log.
        line.error = "--log= needs a file name";
      } else if (line.file) {
        line.error = "one file at a time, not '" + *line.file + "' and '" + file + "'";
      } else {
        line.file = file;
      }
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      line.error = "unknown option '" + argument + "'";
    } else if (line.file) {
      line.error = "one file at a time, not '" + *line.file + "' and '" + argument + "'";
    } else {
      line.file = argument;
    }
  }
  // Tested after the loop so that the order of the two options does not matter. ParseMinutes lets
  // through 1 or more, so a value above 0 marks a given --minutes.
  if (line.error.empty() && line.log && line.minutes > 0) {
    line.error = "--minutes lists the launches of a cron file; it does not go with --log";
  }
  return line;
}

std::string CronCheckHelp() {
  // A raw string: line breaks, quotes and backslashes are printed as they stand, and a closing
  // parenthesis followed directly by a double quote would end it. The limits in the text are typed
  // in, so a change of kMaxCheckMinutes does not reach them.
  return R"(Usage: tavolin-check [--minutes N] [FILE]
       tavolin-check --log [LOGFILE]
       tavolin-check -h|--help|--version

Tells what is wrong with a Tavolin cron file and what it will launch when.
FILE is read with Tavolin's own reader, so the two always agree. Without FILE
it reads the file Tavolin reads: cronfile.tab beside the tavolin program it is
installed with (else cronfile.tab in the current folder), or for a system-wide
install $XDG_CONFIG_HOME/tavolin/cronfile.tab (~/.config/tavolin/cronfile.tab).

A file that loads: every slot with the line it came from, its interval and
its command split into words as the launcher splits them, marked with "!"
where it never launches (interval 0), launches every minute (a negative
interval), names a program not found on PATH, a file that does not exist or
is not executable, or a script whose #! interpreter is missing, was cut at
255 characters, or holds a word with ~ or $NAME, which no shell expands here
(shown with the command's sh -c '...' form, for a shell).
Then what is not read: the lines after the 20th entry, the text after a
Ctrl-Z, and where a lone CR ends a line.

A file that does not load: the line and column of the interval that does not
convert, the interval as written and why (not a number, out of the 32-bit
range, a number glued to its command, a comment mark, which the cron file
does not have), then the slots that the failed load keeps.

With --log it tells from Tavolin's log whether a job ran: per slot, how many
launches logged "Ok" and how many failed, with the stamp of the last of each,
beside the slot's command in today's cron file (which may have changed since).
Then whether it worked, from Tavolin's records of this log in your journal:
per slot the last end of its program (exit status or signal, when, after how
long), how many runs failed, the last failed run with the last lines of its
output, and the reason of the last launch that failed; where there is no
journal, or no record in it, one line says so (Tavolin then told them on its
standard error). Then each run of Tavolin, how it ended (with an exit line,
or without one: by a logout, a kill or a crash) and when its scheduler was
stopped or the cron file did not load; when a copy of Tavolin runs with the
log, when it launches each slot next (it is asked, and changes nothing); then
the log's last lines as they stand. Stamps are shown as the log has them, in
the regional format they were written in, and the journal's and the next
launches' in the same format. Without LOGFILE it reads the log of the tavolin
program it is installed with, the one tavolin --help names. For example:

  $ tavolin-check --log
  /home/ann/.local/lib/tavolin/tavolin.log: 2 runs in 87 lines.

  Launches by slot, beside the slot's command in today's
      /home/ann/.local/lib/tavolin/cronfile.tab:
  Slot 1: 1 launched Ok, at 3/7/97 10:27:12 am; no launch errors
      today: backup-notes --quiet
  Slot 2: 63 launched Ok, the last at 3/7/97 1:07:16 pm; no launch errors
      today: sh -c 'date >> "$HOME/tavolin-demo.txt"'
  Slot 3: none launched Ok; 12 launch errors, the last at 3/7/97 10:27:13 am
      today: notify-send 'Stand up'

  How the launched programs ended, from the journal:
  Slot 1: 1 run ended, 1 failed; at 3/7/97 10:27:14 am: exited with status 11
      after 2 s
      its output ended with:
          rsync: write failed: No space left on device (28)
  Slot 2: 63 runs ended, none failed; the last at 3/7/97 1:07:16 pm: exited
      with status 0 after 0 s
  Slot 3: no run ended
      12 launches failed, the last at 3/7/97 10:27:13 am: notify-send: not
        found on PATH

  Runs of Tavolin:
  Run 1: begun at 3/7/97 9:01:11 am, ended without an exit line, by a logout, a
      kill or a crash (the log cannot tell which); its last line is at
      3/7/97 10:27:13 am
      scheduler stopped from 3/7/97 9:16:29 am to 3/7/97 9:42:12 am
  Run 2: begun at 3/7/97 1:04:16 pm, running now
  ...

Options:
  --log        tell what the log says instead (LOGFILE, else Tavolin's own)
  --minutes N  also list the launches of the first N minutes after a start
               (N from 1 to 1000000), minute by minute and in slot order,
               as the scheduler makes them; minutes without one are left out
  -h, --help   print this help and end
  --version    print the version and end

Programs are looked up on the PATH of tavolin-check, which may differ from the
PATH of the desktop session that starts Tavolin.

Exit status:
  0  the file loads; with --log, the log was read
  1  the file does not load
  2  the file cannot be opened, or is refused: not a regular file, owned by
     someone else than you or root, or writable by others; with --log, the
     log cannot be opened or read, or is not a regular file
  3  the command line is wrong
)";
}

}  // namespace tavolin

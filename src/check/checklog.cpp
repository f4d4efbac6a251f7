// tavolin-check --log: the report on the activity log.

#include "check/checklog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "check/checkcommand.h"
#include "check/checkends.h"
#include "check/checklogscan.h"
#include "check/checkreading.h"
#include "check/checktext.h"
#include "core/cron/cronfile.h"
#include "core/platform/filelayout.h"

namespace tavolin {

namespace check {
namespace {

// The log is read in pieces of this size.
constexpr std::size_t kReadSize = 1 << 20;
// A line longer than this many columns is shown cut, with its length.
constexpr std::size_t kShownLineColumns = 255;

// The indent of the lines that go on an indented one.
constexpr std::string_view kFurther = "      ";

std::string Number(std::uint64_t value) { return std::to_string(value); }

// A blank of a stamp: a terminal's lines are not broken there. The text
// shown holds no control character (PrintableText), so none can be taken
// for it.
constexpr char kStampBlank = '\x01';

// Builds the report as one string: the Write... methods append sections to out_ through Para and
// Line, so the order of the calls in Write is the order of the text. The constructor keeps
// references to the scan, the name, today's cron file and the options, so these must outlive the
// writer. An instance serves one Write, since nothing empties out_.
class LogReportWriter {
 public:
  LogReportWriter(const LogScan& scan, const std::string& name, const TodaysCronFile& today,
                  const LogCheckOptions& options)
      : scan_(scan),
        name_(name),
        today_(today),
        options_(options),
        width_(LineWidth(options.columns)),
        measure_(options.measure != nullptr ? *options.measure : Utf8Measure()) {}

  std::string Write() {
    if (scan_.lines == 0) {
      Para(name_ + " is empty: Tavolin has written nothing to it yet.");
      return out_;
    }
    // With no recognised line there is no run and no launch tally, so the slots, ends, runs and
    // next launches are all passed over. The foreign lines, the notes and the last lines still
    // follow, as they do not depend on events.
    if (scan_.events == 0) {
      Para(name_ + ": no line of Tavolin's in " + Plural(scan_.lines, "line", "lines") + ".");
    } else {
      Para(name_ + ": " + Plural(scan_.runCount, "run", "runs") + " in " +
           Plural(scan_.lines, "line", "lines") + ".");
      WriteSlots();
      WriteEnds();
      WriteRuns();
      out_ += options_.nextLaunches;
    }
    WriteOtherLines();
    WriteNotes();
    WriteLastLines();
    return out_;
  }

 private:
  // The log's bytes as a terminal shows them: the log is in the encoding of
  // the locale that wrote it.
  std::string AsInLog(std::string_view bytes) const { return PrintableText(bytes, measure_); }

  // A stamp as the log has it, kept on one line of a terminal where it fits.
  std::string Stamp(std::string_view stamp) const {
    // PrintableText must come first: it removes control characters, so the marks put in afterwards
    // are the only ones in the text. Para turns them back into blanks after folding.
    std::string shown = AsInLog(stamp);
    std::replace(shown.begin(), shown.end(), ' ', kStampBlank);
    return shown;
  }

  void Line() { out_ += "\n"; }
  void Para(std::string_view text, std::string_view first = {}, std::string_view next = kIndent) {
    std::string folded = Fold(text, first, next, width_, measure_);
    // The marks are turned back only now, since Fold would take a real blank for a place to break
    // the line. A stamp from Stamp() must therefore reach out_ through Para, or the mark itself
    // would end up in the report.
    std::replace(folded.begin(), folded.end(), kStampBlank, ' ');
    out_ += folded;
  }

  // The "ok" and "error" halves of a slot's line.
  std::string Launches(std::uint64_t count, std::string_view one, std::string_view many,
                       std::string_view none, const std::string& last) const {
    // With a count of 0 `last` is an empty stamp, so no "at" is written. With 1 the sole launch is
    // at `last`; from 2 on, `last` is the stamp of the latest.
    if (count == 0) return std::string(none);
    return Plural(count, one, many) + (count == 1 ? ", at " : ", the last at ") + Stamp(last);
  }

  void WriteSlots() {
    Line();
    switch (today_.state) {
      case TodaysCronFile::State::kLoads:
        Para("Launches by slot, beside the slot's command in today's " + today_.name + ":");
        break;
      case TodaysCronFile::State::kFails:
        Para("Launches by slot (today's " + today_.name +
             " does not load, so no command is shown; tavolin-check tells why):");
        break;
      case TodaysCronFile::State::kCannotOpen:
        // An error of 0 means that no call failed and the file was refused; strerror(0) would word
        // that as a success.
        Para("Launches by slot (today's " + today_.name + " cannot be read: " +
             (today_.error != 0 ? std::strerror(today_.error) : "it is refused") +
             "; tavolin-check tells more):");
        break;
    }
    const bool loads = today_.state == TodaysCronFile::State::kLoads;
    bool any = false;
    for (std::size_t i = 0; i < scan_.slots.size(); ++i) {
      const SlotTally& tally = scan_.slots[i];
      const bool logged = tally.ok > 0 || tally.errors > 0;
      // `filled` counts only when the file loads: ReadTodaysCronSource also marks the entries
      // noted in a file that then fails, and those must not be shown as today's.
      const bool filled = loads && today_.filled[i];
      // A slot is told when the log or today's file knows it. One launched in the past but since
      // removed shows its tally and "no entry"; one newly added shows "not in the log" and its
      // command. When today's file does not load, the log alone decides.
      if (!logged && !filled) continue;
      any = true;
      const std::string slot = "Slot " + Number(i + 1) + ": ";
      if (logged) {
        Para(slot +
             Launches(tally.ok, "launched Ok", "launched Ok", "none launched Ok", tally.lastOk) +
             "; " +
             Launches(tally.errors, "launch error", "launch errors", "no launch errors",
                      tally.lastError));
      } else {
        Para(slot + "not in the log");
      }
      if (!loads) continue;
      if (!filled) {
        Para("today: no entry", kIndent, kFurther);
        continue;
      }
      const std::string command = ShownCommand(today_.table[i].Command.View());
      Para("today: " + (command.empty() ? std::string("(empty)") : command), kIndent, kFurther);
    }
    if (!any) Para("none in the log", kIndent);
  }

  void WriteEnds() {
    // Without the journal the whole section is missing, heading and blank line included, so that
    // "not read" is not mistaken for "nothing found".
    if (options_.journalEnds == nullptr) return;
    Line();
    // The journal's section is laid out through these two callbacks, so its text is folded at the
    // same width, keeps its stamps whole in the same way and lands in out_ at this point.
    WriteJournalEnds(*options_.journalEnds, options_.stamps,
                     {[this](std::string_view text, std::string_view first, std::string_view next) {
                        Para(text, first, next);
                      },
                      [this](std::string_view stamp) { return Stamp(stamp); }});
  }

  void WriteRuns() {
    Line();
    Para("Runs of Tavolin:");
    // The scan drops runs from the front and numbers them from 1, so the dropped ones are exactly
    // the first `earlier` runs. With 13 runs and kShownRuns at 10, three are dropped: "Runs 1 to 3
    // are left out", and the list goes on with Run 4.
    const std::uint64_t earlier = scan_.earlierExited + scan_.earlierWithoutExit;
    if (earlier > 0) {
      Para("Runs 1 to " + Number(earlier) + " are left out: " + Number(scan_.earlierExited) +
               " exited, " + Number(scan_.earlierWithoutExit) + " ended without an exit line.",
           kIndent);
    }
    for (const Run& run : scan_.runs) {
      std::string text = "Run " + Number(run.number) + ": " +
                         (run.begun ? "begun at " + Stamp(run.begunAt)
                                    : "its start line is not in the log, its first line is at " +
                                          Stamp(run.begunAt));
      const std::string last = "; its last line is at " + Stamp(run.lastAt);
      // Just the last run can be open, because the scanner closes a run before it opens another.
      // That is why a single inUse answer is enough for the whole list.
      const bool open = run.end == Run::End::kOpen;
      if (run.end == Run::End::kExited) {
        text += ", exited at " + Stamp(run.exitedAt);
      } else if (open && options_.inUse == LogInUse::kYes) {
        text += ", running now";
      } else if (open && options_.inUse == LogInUse::kUnknown) {
        text += ", no exit line: running now, or ended by a logout, a kill or a crash" + last;
      } else {
        // Two cases come here: a run that the next start line cut short, whatever inUse says, and
        // an open last run when no Tavolin runs now.
        text +=
            ", ended without an exit line, by a logout, a kill or a crash (the log cannot "
            "tell which)" +
            last;
      }
      Para(text);
      if (run.earlierStretches > 0) {
        Para("(" + Plural(run.earlierStretches, "earlier stop", "earlier stops") + " left out)",
             kIndent, kFurther);
      }
      // Handed on so that an unfinished stop reads "since ..." for a live run, and "to the end of
      // the log" where it is not known that the run goes on.
      const bool runningNow = open && options_.inUse == LogInUse::kYes;
      for (const Stretch& stretch : run.stretches) {
        Para(StretchText(stretch, runningNow), kIndent, kFurther);
      }
    }
  }

  std::string StretchText(const Stretch& stretch, bool runningNow) const {
    std::string text;
    if (stretch.atStart) {
      // A stretch from the start has two wordings: it ended with the scheduler launched, or the
      // run or the log ended first, and then it never started. `to` is used for kLaunched alone,
      // the one end that always has a closing stamp worth telling.
      text = stretch.end == Stretch::End::kLaunched
                 ? "scheduler stopped from the start to " + Stamp(stretch.to)
                 : std::string("scheduler never started");
    } else {
      text = "scheduler stopped ";
      const std::string from = Stamp(stretch.from);
      switch (stretch.end) {
        case Stretch::End::kLaunched: text += "from " + from + " to " + Stamp(stretch.to); break;
        case Stretch::End::kExit: text += "from " + from + " until the exit"; break;
        case Stretch::End::kRunEnded: text += "from " + from + " until the run ended"; break;
        case Stretch::End::kOpen:
          text += runningNow ? "since " + from : "from " + from + " to the end of the log";
          break;
      }
    }
    // The scan keeps just the first and the last failed reading, so one or two failures can be
    // told in full. Three at A, B and C become "3 times, from A to C".
    if (stretch.failedReadings == 1) {
      text += "; the cron file did not load at " + Stamp(stretch.firstFailed);
    } else if (stretch.failedReadings == 2) {
      text += "; the cron file did not load at " + Stamp(stretch.firstFailed) + " and at " +
              Stamp(stretch.lastFailed);
    } else if (stretch.failedReadings > 2) {
      text += "; the cron file did not load " + Number(stretch.failedReadings) + " times, from " +
              Stamp(stretch.firstFailed) + " to " + Stamp(stretch.lastFailed);
    }
    return text;
  }

  // A line of the log, with its number; the stamp of a line of the
  // catalogue stays on one line of a terminal where it fits.
  void WriteKept(const KeptLine& line) {
    const std::string_view kept = line.text;
    const LogLineMatch match = MatchLogLine(LineBody(kept));
    // The stamp is the tail of the kept text, so its start is counted from the end; this holds
    // even when LineBody has passed over leading Ctrl-Zs. With 40 bytes kept and a stamp of 19, it
    // begins at 21. For a foreign line the second part is empty.
    const std::size_t stampAt =
        match.kind == LogLineKind::kOther ? kept.size() : kept.size() - match.stamp.size();
    std::string text = AsInLog(kept.substr(0, stampAt)) + Stamp(kept.substr(stampAt));
    // Two separate reasons to cut: the scan kept only the first kKeptLineBytes bytes, or the text
    // is too wide to show. The first counts even when the kept part would fit, as bytes are
    // missing then. The length told is that of the whole line in the log.
    if (line.length > line.text.size() || measure_.Count(text) > kShownLineColumns) {
      text = std::string(measure_.Take(text, kShownLineColumns)) + " ... (" +
             Plural(line.length, "byte", "bytes") + ")";
    }
    Para(text, std::string(kIndent) + "line " + Number(line.number) + ": ", kFurther);
  }

  void WriteOtherLines() {
    if (scan_.otherCount == 0) return;
    Line();
    const std::string count = Number(scan_.otherCount);
    Para(scan_.otherCount == 1 ? "1 line is not one that Tavolin writes:"
                               : count + " lines are not ones that Tavolin writes:");
    for (const KeptLine& line : scan_.otherLines) WriteKept(line);
    // otherCount goes on counting after the list is full. With 25 foreign lines, 10 are shown and
    // 15 are told as more.
    if (scan_.otherCount > scan_.otherLines.size()) {
      Para("... and " + Plural(scan_.otherCount - scan_.otherLines.size(), "more", "more"),
           kIndent);
    }
  }

  void WriteNotes() {
    std::vector<std::string> notes;
    if (scan_.tornLine != 0) {
      notes.push_back("Line " + Number(scan_.tornLine) +
                      " has no line end: Tavolin was writing it, or could not write all of it.");
    }
    if (scan_.cut.line != 0) {
      // Offsets count from 0, so the 1 taken off is the Ctrl-Z itself. In a log of 1000 bytes with
      // the mark at offset 990, 9 bytes follow it; at offset 999 none do, and the sentence ends
      // there.
      const std::uint64_t after = scan_.bytes - scan_.cut.offset - 1;
      notes.push_back(
          "Line " + Number(scan_.cut.line) + ", column " + Number(scan_.cut.column) +
          " holds a Ctrl-Z (character 26) within the log's last " + Number(kCtrlZWindow) +
          " bytes: when Tavolin starts next, it cuts the log there" +
          (after == 0 ? std::string(".")
                      : ", and the " + Plural(after, "byte", "bytes") + " after it go too."));
    }
    // Independent of the note above: a log can hold Ctrl-Zs that stay and one at which it is cut,
    // and then both notes are written.
    if (scan_.ctrlZStaying > 0) {
      const std::string where = "line " + Number(scan_.firstStaying.line) + ", column " +
                                Number(scan_.firstStaying.column);
      notes.push_back(
          (scan_.ctrlZStaying == 1
               ? "A Ctrl-Z (character 26) stands further back, in " + where + ": it stays"
               : Number(scan_.ctrlZStaying) +
                     " Ctrl-Zs (character 26) stand further back, the first in " + where +
                     ": they stay") +
          " in the log, and a line that begins with one is read without it.");
    }
    for (const std::string& note : notes) {
      Line();
      Para(note);
    }
  }

  void WriteLastLines() {
    // The list leaves out empty lines, so a log of nothing but line ends has no such section.
    // LogScanner::Finish has already put the lines in order, oldest first.
    if (scan_.lastLines.empty()) return;
    Line();
    Para(scan_.lastLines.size() == 1
             ? std::string("The last line, as it stands in the log:")
             : "The last " + Number(scan_.lastLines.size()) + " lines, as they stand in the log:");
    for (const KeptLine& line : scan_.lastLines) WriteKept(line);
  }

  const LogScan& scan_;
  const std::string& name_;
  const TodaysCronFile& today_;
  const LogCheckOptions& options_;
  const std::size_t width_;
  const TextMeasure& measure_;
  std::string out_;
};

// Callers pass errorColumns, not columns: this text is wrapped for the width of the error output,
// which may differ from the report's.
CronCheckReport CannotRead(const std::string& text, std::size_t columns) {
  return {kCheckCannotOpen, Wrap(text, {}, kIndent, LineWidth(columns))};
}

}  // namespace
}  // namespace check

TodaysCronFile ReadTodaysCronSource(ByteSource& source, const std::string& name) {
  TodaysCronFile today;
  today.name = name;
  check::Recorder recorder;
  ClearCronTable(today.table);
  const bool loads = LoadCronTable(source, today.table, &recorder);
  today.state = loads ? TodaysCronFile::State::kLoads : TodaysCronFile::State::kFails;
  // Slots count from 1, the array from 0. The marks are set whether or not the load worked, so a
  // reader of `filled` must look at `state` first.
  for (const check::EntryNote& entry : recorder.entries) {
    today.filled[static_cast<std::size_t>(entry.slot - 1)] = true;
  }
  return today;
}

TodaysCronFile ReadTodaysCronFile(const std::string& fileName, const std::string& privateFolder) {
  const CronFileOpening opening = OpenCronFile(fileName, privateFolder);
  // `state` is left at its default, kCannotOpen. `error` may be 0 here, when the file was refused
  // and no call failed.
  if (opening.fd < 0) {
    TodaysCronFile today;
    today.name = fileName;
    today.error = opening.error;
    return today;
  }
  FdSource source(opening.fd);
  TodaysCronFile today = ReadTodaysCronSource(source, fileName);
  ::close(opening.fd);
  return today;
}

CronCheckReport CheckLogSource(ByteSource& source, const std::string& name,
                               const TodaysCronFile& today, const LogCheckOptions& options) {
  check::LogScanner scanner;
  // One buffer serves all the reads. The scanner must therefore copy whatever it keeps between two
  // Feed calls, and it does: pending bytes, kept lines and stamps are strings of its own.
  std::vector<char> buffer(check::kReadSize);
  for (;;) {
    const ssize_t got = source.Read(buffer.data(), buffer.size());
    if (got == 0) break;
    // A failed read gives up the whole report, even after pieces that were read well: tallies of
    // half a log would look like those of a full one.
    if (got < 0) {
      return check::CannotRead(
          "tavolin-check: cannot read " + name + ": " + std::strerror(errno) + ".",
          options.errorColumns);
    }
    scanner.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  // Finish moves the result out of the scanner, so it is called once, after the last Feed.
  const check::LogScan scan = scanner.Finish();
  return {kCheckLoads, check::LogReportWriter(scan, name, today, options).Write()};
}

CronCheckReport CheckLogFile(const std::string& fileName, const TodaysCronFile& today,
                             const LogCheckOptions& options) {
  const CronFileOpening opening = OpenRegularFile(fileName);
  // Asked before the descriptor, so that a folder or a FIFO is named for what it is instead of
  // being told as a failed open.
  if (opening.refusal == CronFileRefusal::kNotRegularFile) {
    return check::CannotRead("tavolin-check: " + fileName + " is not read: it is " +
                                 check::FileTypeName(opening.fileType) + ", not a regular file.",
                             options.errorColumns);
  }
  if (opening.fd < 0) {
    return check::CannotRead(
        "tavolin-check: cannot open " + fileName + ": " + std::strerror(opening.error) + ".",
        options.errorColumns);
  }
  FdSource source(opening.fd);
  CronCheckReport report = CheckLogSource(source, fileName, today, options);
  ::close(opening.fd);
  return report;
}

bool LocksHoldFile(std::string_view procLocks, unsigned major, unsigned minor,
                   std::uint64_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:247066 0 EOF"; one that waits for
  // a lock reads "1: -> FLOCK ...".
  std::istringstream lines{std::string(procLocks)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, type, mode, access, pid, file;
    // Lines with fewer than six fields are skipped. In a waiting line the "->" shifts the fields
    // by one and lands in `type`, so the next test drops it: waiting for the lock is not holding
    // it.
    if (!(fields >> number >> type >> mode >> access >> pid >> file)) continue;
    if (type != "FLOCK" || access != "WRITE") continue;
    unsigned fileMajor = 0, fileMinor = 0;
    std::uint64_t fileInode = 0;
    // The device numbers are hexadecimal and the inode is decimal: "fe:00:247066" gives 254, 0 and
    // 247066. Reading all three in one base would match the wrong file or none.
    if (std::sscanf(file.c_str(), "%x:%x:%" SCNu64, &fileMajor, &fileMinor, &fileInode) != 3) {
      continue;
    }
    if (fileMajor == major && fileMinor == minor && fileInode == inode) return true;
  }
  return false;
}

LogInUse LogFolderInUse(const std::string& logFileName) {
  // A running copy holds the lock file beside its log; one that never ran
  // there left none.
  struct stat status {};
  // Only a missing lock file proves that no copy runs. Any other failure, such as a folder that
  // may not be searched, leaves the question open.
  if (::stat(LockFileIn(FolderOf(logFileName)).c_str(), &status) != 0) {
    return errno == ENOENT ? LogInUse::kNo : LogInUse::kUnknown;
  }
  std::ifstream file("/proc/locks");
  if (!file) return LogInUse::kUnknown;
  std::ostringstream locks;
  locks << file.rdbuf();
  // The lock file's mere presence says nothing, as it can outlast the program; what counts is a
  // lock held on it. The match is by device and inode, so the path by which the holder opened the
  // file does not matter.
  return LocksHoldFile(locks.str(), ::major(status.st_dev), ::minor(status.st_dev), status.st_ino)
             ? LogInUse::kYes
             : LogInUse::kNo;
}

}  // namespace tavolin

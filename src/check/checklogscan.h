#pragma once
// tavolin-check --log: one pass through the activity log, as a stream, in
// memory that does not grow with the log. A line is recognised by its prefix
// alone (the catalogue's); the rest of it is its stamp, kept as the bytes it
// is, in whatever regional format and encoding it was written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/cron/crontable.h"
#include "core/log/logfile.h"

namespace tavolin::check {

// What the report keeps of a log at the most.
inline constexpr std::size_t kShownRuns = 10;        // the last runs
inline constexpr std::size_t kShownStretches = 10;   // the last stops of a run
inline constexpr std::size_t kShownLastLines = 10;   // the log's last lines
inline constexpr std::size_t kShownOtherLines = 10;  // the first lines not of the catalogue
inline constexpr std::size_t kKeptLineBytes = 1024;  // of each line kept
// Where the program cuts the log at a Ctrl-Z when it opens it: within its
// last bytes.
inline constexpr std::size_t kCtrlZWindow = LogFile::kCutWindow;

enum class LogLineKind {
  kBegun = 0,
  kStopping = 1,
  kLaunched = 2,
  kCronFileRead = 3,
  kCronFileError = 4,
  kLaunchOk = 5,
  kLaunchError = 6,
  kExiting = 7,
  kOther = 8,  // no line of the catalogue
};

struct LogLineMatch {
  LogLineKind kind = LogLineKind::kOther;
  int slot = 0;            // a launch line's slot, 1 to 20
  std::string_view stamp;  // what follows the prefix
};

// The line of the catalogue that `text` is, by its prefix.
LogLineMatch MatchLogLine(std::string_view text);

// A line without the Ctrl-Zs that an old editor may have left at its start:
// they hide no line.
std::string_view LineBody(std::string_view text);

// A line as it stands in the log: its number, its first kKeptLineBytes bytes
// and its length.
struct KeptLine {
  std::uint64_t number = 0;
  std::string text;
  std::uint64_t length = 0;
};

// A stretch of a run in which the scheduler was stopped.
struct Stretch {
  enum class End {
    kLaunched = 0,  // by a "Launched cron at" line (or a launch)
    kExit = 1,      // by the run's exit line
    kRunEnded = 2,  // by the next start line: the run ended without an exit line
    kOpen = 3,      // at the end of the log
  };
  bool atStart = false;  // from the run's start: the scheduler had not run yet
  std::string from;      // the stamp of the line that stopped it (atStart: the start line)
  End end = End::kOpen;
  std::string to;                    // kLaunched: the stamp of the line that ended it
  std::uint64_t stops = 0;           // its "Stopping the cron at" lines
  std::uint64_t failedReadings = 0;  // its "Error reading cronfile at" lines
  std::string firstFailed;
  std::string lastFailed;
};

// A run of the program: from a start line to an exit line, the next start
// line or the end of the log.
struct Run {
  enum class End {
    kExited = 0,
    kNextStart = 1,  // another start came, with no exit line before it
    kOpen = 2,       // no exit line when the log ends
  };
  std::uint64_t number = 0;
  bool begun = false;   // its start line is in the log
  std::string begunAt;  // the stamp of its start line, else of its first line
  End end = End::kOpen;
  std::string exitedAt;
  std::string lastAt;             // the stamp of its last line
  std::deque<Stretch> stretches;  // the last kShownStretches worth telling
  std::uint64_t earlierStretches = 0;
};

struct SlotTally {
  std::uint64_t ok = 0;
  std::string lastOk;
  std::uint64_t errors = 0;
  std::string lastError;
};

// A Ctrl-Z (character 26) in the log.
struct CtrlZMark {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// What one pass through the log found.
struct LogScan {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t events = 0;  // lines of the catalogue
  std::uint64_t runCount = 0;
  std::deque<Run> runs;  // the last kShownRuns
  std::uint64_t earlierExited = 0;
  std::uint64_t earlierWithoutExit = 0;
  std::array<SlotTally, MaxCronEntries> slots{};
  std::vector<KeptLine> lastLines;   // the last kShownLastLines lines that are not empty
  std::vector<KeptLine> otherLines;  // the first kShownOtherLines lines not of the catalogue
  std::uint64_t otherCount = 0;
  std::uint64_t tornLine = 0;  // the last line, with no line end; 0: none
  // The Ctrl-Z at which the program cuts the log when it opens it next: the
  // first among the last kCtrlZWindow bytes; line 0: none.
  CtrlZMark cut;
  // The Ctrl-Zs that stay in the log: how many, and the first of them.
  std::uint64_t ctrlZStaying = 0;
  CtrlZMark firstStaying;
};

// Reads a log handed on in pieces of any size: lines end at CR LF, a lone LF
// or a lone CR. A line's leading Ctrl-Zs are passed over when it is
// recognised.
class LogScanner {
 public:
  void Feed(std::string_view bytes);
  // The end of the log: a last line without a line end counts as a line.
  LogScan Finish();

 private:
  void AddToLine(std::string_view piece);
  void EndLine(std::string_view text);
  void Event(const LogLineMatch& match);
  void OpenRun(bool begun, std::string_view stamp);
  void CloseRun(Run::End end);
  void StartStretch(std::string_view stamp, bool atStart);
  void EndStretch(Stretch::End end, std::string_view stamp);
  void KeepLast(std::string_view text, std::uint64_t length);

  LogScan scan_;
  std::string pending_;  // the first bytes of a line that goes on in the next piece
  std::uint64_t lineLength_ = 0;
  bool afterCr_ = false;  // the last piece ended in a CR: an LF at once is its line end
  bool runOpen_ = false;
  bool stopped_ = false;
  Stretch stretch_;                    // while stopped_
  std::deque<CtrlZMark> recentCtrlZ_;  // those that may still fall in the last kCtrlZWindow bytes
  std::uint64_t ctrlZCount_ = 0;
  CtrlZMark firstCtrlZ_;
  std::size_t nextLastLine_ = 0;  // where the ring of lastLines goes on
};

}  // namespace tavolin::check

#pragma once
// tavolin-check --log: how the launched programs of a log ended, and why
// launches failed, from the records Tavolin sends to the user's journal
// beside each log line (one per end, one per failed launch, each with the
// log's absolute path in TAVOLIN_LOG), and the output of a failed run from
// its entry's journal stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/journal.h"
#include "core/cron/crontable.h"
#include "core/log/timestamp.h"

namespace tavolin::check {

// What is shown of a failed run's output: its last lines.
inline constexpr std::size_t kShownOutputLines = 5;
// A run's output is looked for up to this long after its end was recorded:
// journald stamps a line when it reads it, which may come after the end.
inline constexpr JournalUsec kOutputSlackUsec = 10'000'000;
// A failed run's output is looked for among this many records of its
// entry's streams from its start, at the most.
inline constexpr std::size_t kOutputSearchRecords = 1000;

// One end record: how a launched program ended.
struct JournalEnd {
  JournalUsec at = 0;  // the record's stamp
  std::string code;    // EXIT_CODE: "exited", "killed", "dumped"
  std::string status;  // EXIT_STATUS: a number, or a signal's name
  std::optional<std::uint64_t> runtimeUsec;
  // Where to find its output: the program's pid (TAVOLIN_PID), Tavolin's
  // (_PID) and the start.
  std::string programPid;
  std::string pid;
  std::optional<JournalUsec> startedUsec;
};

struct SlotEnds {
  std::uint64_t ends = 0;    // runs that ended
  std::uint64_t failed = 0;  // ... other than with status 0
  std::optional<JournalEnd> last;
  std::optional<JournalEnd> lastFailed;
  // The last lines of the last failed run's output, oldest first.
  std::vector<std::string> output;
  std::uint64_t failedLaunches = 0;
  std::optional<JournalUsec> lastFailedLaunchAt;
  std::string lastFailedLaunchReason;  // TAVOLIN_REASON
};

struct JournalEnds {
  enum class State {
    kNoJournal = 0,  // no journal file can be read
    kNoRecord = 1,   // the journal holds no record of this log
    kRecords = 2,
  };
  State state = State::kNoJournal;
  std::array<SlotEnds, MaxCronEntries> slots{};
};

// The names the program may have given `logFileName` in its records: the
// absolute path as written (from the current folder), and with its links
// resolved where that differs.
std::vector<std::string> JournalLogPaths(const std::string& logFileName);

// The records of the log named by any of `logPaths` (the log's absolute
// path, as the program gives it) sent by user `uid`.
JournalEnds ReadJournalEnds(Journal& journal, const std::vector<std::string>& logPaths,
                            unsigned uid);

// A journal stamp in the log's own regional format, as the program writes
// its lines' stamps.
std::string JournalStampText(JournalUsec usec, const FormatSettings& settings);

// How the section is put on the report: a paragraph with the indents of its
// first and further lines, and a stamp as the report keeps it together.
struct SectionOutput {
  std::function<void(std::string_view text, std::string_view first, std::string_view next)> para;
  std::function<std::string(std::string_view stamp)> stamp;
};

// The section of the report, after its blank line.
void WriteJournalEnds(const JournalEnds& ends, const FormatSettings& settings,
                      const SectionOutput& out);

}  // namespace tavolin::check

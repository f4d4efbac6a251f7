// tavolin-check --log: how the launched programs of a log ended, from the
// user's journal.

#include "check/checkends.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "check/checktext.h"
#include "core/launch/launchrecord.h"
#include "core/platform/clock.h"

namespace tavolin::check {

namespace {

using Matches = std::vector<std::string>;

// Takes the list by value, so a shared base such as a slot's matches can be extended several ways
// without changing it. Matches on one field are alternatives; matches on different fields must all
// hold.
Matches With(Matches matches, std::initializer_list<std::string> more) {
  matches.insert(matches.end(), more);
  return matches;
}

// The whole text must be a number: "12a" stops before the end and gives nothing, as do a sign, a
// blank or a value above 64 bits. A broken field is thus treated like a missing one.
std::optional<std::uint64_t> Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The end record the walk stands on.
JournalEnd ThisEnd(Journal& journal) {
  // Valid only after a Next() that returned true. A missing text field becomes empty and a missing
  // number stays unset; the searches for output below test for both.
  JournalEnd end;
  end.at = journal.Stamp();
  end.code = journal.Field("EXIT_CODE").value_or("");
  end.status = journal.Field("EXIT_STATUS").value_or("");
  end.runtimeUsec = Number(journal.Field("TAVOLIN_RUNTIME_USEC"));
  end.programPid = journal.Field("TAVOLIN_PID").value_or("");
  end.pid = journal.Field("_PID").value_or("");
  end.startedUsec = Number(journal.Field("TAVOLIN_STARTED_USEC"));
  return end;
}

// How many records the walk gives; the first one's end into *newest.
std::uint64_t CountEnds(Journal& journal, const Matches& matches, JournalEnd* newest) {
  std::uint64_t count = 0;
  // Walks backward so that the first record met is the newest, and one pass gives both the count
  // and the last end. With a count of 0, *newest is left untouched, so callers look at the count
  // first.
  if (!journal.Walk(matches, kJournalNewest, Journal::Direction::kBackward)) return 0;
  while (journal.Next()) {
    if (count == 0 && newest != nullptr) *newest = ThisEnd(journal);
    ++count;
  }
  return count;
}

// The newest end of `matches`, if any.
std::optional<JournalEnd> NewestEnd(Journal& journal, const Matches& matches) {
  if (!journal.Walk(matches, kJournalNewest, Journal::Direction::kBackward) || !journal.Next()) {
    return std::nullopt;
  }
  return ThisEnd(journal);
}

// The stream of a run's output: journald stamps each line with the pid of
// the process that wrote it, so the stream that holds a line of the
// program's own pid (TAVOLIN_PID) up to its end is the run's; the newest
// such line is the run's own, as a pid comes back only long after. A line
// from before the run's start is an earlier program's of the same pid.
std::optional<std::string> StreamOfProgram(Journal& journal, const Matches& entry,
                                           const JournalEnd& end, JournalUsec until) {
  // Without a pid there is nothing to match. Each empty result from here sends FindOutput on to
  // StreamOfTavolin.
  if (end.programPid.empty()) return std::nullopt;
  if (!journal.Walk(With(entry, {"_PID=" + end.programPid}), until,
                    Journal::Direction::kBackward) ||
      !journal.Next()) {
    return std::nullopt;
  }
  // A record without a start time skips this test and takes the newest line of that pid as it is.
  if (end.startedUsec && journal.Stamp() < *end.startedUsec) return std::nullopt;
  return journal.Field("_STREAM_ID");
}

// Else (no line of the program itself: its children wrote them all, or a
// journald that stamps a stream with the pid that opened it, Tavolin's):
// the earliest of the entry's streams opened by the same Tavolin whose first
// line comes at or after the run's start.
std::optional<std::string> StreamOfTavolin(Journal& journal, const Matches& entry,
                                           const std::string& uidMatch, const JournalEnd& end,
                                           JournalUsec until) {
  // Both values are needed: the pid selects the streams, and the start is the only thing that
  // tells this run's stream from those of other runs of the same slot.
  if (end.pid.empty() || !end.startedUsec) return std::nullopt;
  const JournalUsec started = *end.startedUsec;
  std::vector<std::string> streams;
  if (journal.Walk(With(entry, {"_PID=" + end.pid}), started, Journal::Direction::kForward)) {
    // The limit counts records, not streams, so one chatty stream can use it up before later ones
    // are seen. It keeps a busy slot from being read through to the end.
    for (std::size_t seen = 0; seen < kOutputSearchRecords && journal.Next(); ++seen) {
      if (journal.Stamp() > until) break;
      const std::optional<std::string> stream = journal.Field("_STREAM_ID");
      // Each stream is kept once, in the order of its first line seen. The loop below relies on
      // that order to return the earliest.
      if (stream && std::find(streams.begin(), streams.end(), *stream) == streams.end()) {
        streams.push_back(*stream);
      }
    }
  }
  // The time is unsigned, so a start of 0 must skip the look back, else `started - 1` would wrap
  // to the largest value. These walks replace the one above, which is why the streams were
  // gathered first.
  for (const std::string& stream : streams) {
    // A stream with a line before the start is an earlier run's.
    if (started > 0 &&
        journal.Walk({"_STREAM_ID=" + stream, uidMatch}, started - 1,
                     Journal::Direction::kBackward) &&
        journal.Next()) {
      continue;
    }
    return stream;
  }
  return std::nullopt;
}

// The last lines of a run's output, from its entry's stream.
void FindOutput(Journal& journal, int slot, const std::string& uidMatch, const JournalEnd& end,
                SlotEnds& ends) {
  const JournalUsec until = end.at + kOutputSlackUsec;
  const Matches entry = {"SYSLOG_IDENTIFIER=tavolin-entry-" + std::to_string(slot), uidMatch};
  std::optional<std::string> stream = StreamOfProgram(journal, entry, end, until);
  if (!stream) stream = StreamOfTavolin(journal, entry, uidMatch, end, until);
  // Leaves `output` empty, which the report words as a run without output in the journal.
  if (!stream) return;
  // Reads from the end, so only the lines to be shown are fetched; they arrive newest first and
  // are turned round below. The size is tested before Next(), so no record is read in vain.
  if (journal.Walk({"_STREAM_ID=" + *stream, uidMatch}, until, Journal::Direction::kBackward)) {
    while (ends.output.size() < kShownOutputLines && journal.Next()) {
      ends.output.push_back(journal.Field("MESSAGE").value_or(""));
    }
  }
  std::reverse(ends.output.begin(), ends.output.end());
}

// The end's status as a shell user reads it.
std::string EndText(const JournalEnd& end) {
  const std::string status = Printable(end.status);
  std::string text = EndWords(end.code, status);
  // For a code that EndWords has no words for, the raw code and status are shown, so the end is
  // still told.
  if (text.empty()) text = "ended (" + Printable(end.code) + " " + status + ")";
  if (end.runtimeUsec) {
    // The journal's value is unsigned, and one above the signed range would turn negative in the
    // cast, so it is capped first.
    text += RunTimeWords(static_cast<std::int64_t>(
        std::min<std::uint64_t>(*end.runtimeUsec, std::numeric_limits<std::int64_t>::max())));
  }
  return text;
}

}  // namespace

std::vector<std::string> JournalLogPaths(const std::string& logFileName) {
  std::vector<std::string> paths;
  if (logFileName.starts_with('/')) {
    paths.push_back(logFileName);
  } else {
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) != nullptr) {
      // In the root folder getcwd gives "/", whose second character is the ending zero; no further
      // slash is added then, so the name is "/tavolin.log" and not "//tavolin.log".
      paths.push_back(std::string(folder) + (folder[1] == '\0' ? "" : "/") + logFileName);
    }
  }
  char resolved[PATH_MAX];
  // Works only for a file that exists; otherwise the path as written stands alone. When no link is
  // involved both forms are equal, and the search keeps the list free of a duplicate.
  if (::realpath(logFileName.c_str(), resolved) != nullptr &&
      std::find(paths.begin(), paths.end(), resolved) == paths.end()) {
    paths.push_back(resolved);
  }
  return paths;
}

// For each slot it counts the ends, finds the newest failed one and its output, then counts the
// failed launches. The state starts at kNoJournal, moves to kNoRecord once a journal exists, and
// to kRecords when a slot has something to tell.
JournalEnds ReadJournalEnds(Journal& journal, const std::vector<std::string>& logPaths,
                            unsigned uid) {
  JournalEnds result;
  if (!journal.Exists()) return result;
  result.state = JournalEnds::State::kNoRecord;
  // Without a path the matches would hold only the user, and records of that user's other logs
  // would be counted as well.
  if (logPaths.empty()) return result;
  const std::string uidMatch = "_UID=" + std::to_string(uid);
  Matches log;
  for (const std::string& path : logPaths) log.push_back("TAVOLIN_LOG=" + path);
  log.push_back(uidMatch);
  // EXIT_STATUS of a failed exit: any number but 0.
  Matches failedExit = {"EXIT_CODE=exited"};
  // A match can ask only for equal values, so "not 0" is spelled out as each exit status from 1 to
  // 255.
  for (int status = 1; status <= 255; ++status) {
    failedExit.push_back("EXIT_STATUS=" + std::to_string(status));
  }
  for (int slot = 1; slot <= MaxCronEntries; ++slot) {
    SlotEnds& ends = result.slots[static_cast<std::size_t>(slot - 1)];
    const Matches entry = With(log, {"TAVOLIN_ENTRY=" + std::to_string(slot)});
    const Matches endsOf = With(entry, {"TAVOLIN_EVENT=end"});
    JournalEnd last;
    ends.ends = CountEnds(journal, endsOf, &last);
    if (ends.ends > 0) {
      ends.last = last;
      const std::uint64_t ok =
          CountEnds(journal, With(endsOf, {"EXIT_CODE=exited", "EXIT_STATUS=0"}), nullptr);
      // Failures are what is left after the clean exits, so an end with an unknown code counts as
      // failed: 5 ends and 3 clean give 2. The second walk may see records written since the
      // first, and the cap keeps the unsigned difference from wrapping.
      ends.failed = ends.ends - std::min(ok, ends.ends);
    }
    if (ends.failed > 0) {
      Matches exited = endsOf;
      exited.insert(exited.end(), failedExit.begin(), failedExit.end());
      // Two walks are needed, as a killed program's status is a signal's name; in one list the
      // numbers from 1 to 255 would shut those records out.
      const std::optional<JournalEnd> byStatus = NewestEnd(journal, exited);
      const std::optional<JournalEnd> bySignal =
          NewestEnd(journal, With(endsOf, {"EXIT_CODE=killed", "EXIT_CODE=dumped"}));
      // Takes the newer of the two, and the exit when both have the same stamp. When neither walk
      // finds a record, as with failures of another code only, the result stays empty and no
      // output is looked for.
      ends.lastFailed =
          !bySignal || (byStatus && byStatus->at >= bySignal->at) ? byStatus : bySignal;
      if (ends.lastFailed) FindOutput(journal, slot, uidMatch, *ends.lastFailed, ends);
    }
    const Matches failedLaunches = With(entry, {"TAVOLIN_EVENT=launch-failed"});
    if (journal.Walk(failedLaunches, kJournalNewest, Journal::Direction::kBackward)) {
      while (journal.Next()) {
        // The walk runs backward, so the first record is the newest and gives the stamp and
        // reason; the rest are only counted.
        if (ends.failedLaunches == 0) {
          ends.lastFailedLaunchAt = journal.Stamp();
          ends.lastFailedLaunchReason = journal.Field("TAVOLIN_REASON").value_or("");
        }
        ++ends.failedLaunches;
      }
    }
    if (ends.ends > 0 || ends.failedLaunches > 0) result.state = JournalEnds::State::kRecords;
  }
  return result;
}

std::string JournalStampText(JournalUsec usec, const FormatSettings& settings) {
  // Journal stamps are in microseconds and the clock takes milliseconds, so the last three digits
  // are dropped, not rounded.
  return TimestampText(LocalTimeAt(static_cast<std::int64_t>(usec / 1000)), settings);
}

void WriteJournalEnds(const JournalEnds& ends, const FormatSettings& settings,
                      const SectionOutput& out) {
  switch (ends.state) {
    case JournalEnds::State::kNoJournal:
      out.para(
          "No journal can be read here: Tavolin tells how its launched programs end, and why a "
          "launch fails, on its standard error instead.",
          {}, kIndent);
      return;
    case JournalEnds::State::kNoRecord:
      out.para(
          "The journal holds no record of this log's launched programs: where Tavolin reaches "
          "no journal, it tells how they end, and why a launch fails, on its standard error "
          "instead.",
          {}, kIndent);
      return;
    case JournalEnds::State::kRecords: break;
  }
  static constexpr std::string_view kFurther = "      ";
  static constexpr std::string_view kOutput = "        ";
  const auto stamp = [&](JournalUsec usec) { return out.stamp(JournalStampText(usec, settings)); };
  out.para("How the launched programs ended, from the journal:", {}, kIndent);
  for (std::size_t i = 0; i < ends.slots.size(); ++i) {
    const SlotEnds& slot = ends.slots[i];
    // A slot with failed launches but no ended run is still shown, with "no run ended" first.
    if (slot.ends == 0 && slot.failedLaunches == 0) continue;
    std::string text = "Slot " + std::to_string(i + 1) + ": ";
    if (slot.ends == 0) {
      text += "no run ended";
    } else {
      // "all" is used only from two runs on: 1 of 1 reads "1 run ended, 1 failed; at", 3 of 3
      // reads "3 runs ended, all failed; the last at". `last` is set whenever `ends` is above 0,
      // so it can be read here.
      text += Plural(slot.ends, "run", "runs") + " ended, " +
              (slot.failed == 0                            ? std::string("none")
               : slot.failed == slot.ends && slot.ends > 1 ? "all"
                                                           : std::to_string(slot.failed)) +
              (slot.ends == 1 ? " failed; at " : " failed; the last at ") + stamp(slot.last->at) +
              ": " + EndText(*slot.last);
    }
    out.para(text, {}, kIndent);
    if (slot.lastFailed) {
      // The two ends come from separate walks, so stamp, pid and start are compared to see whether
      // they are one record. If so, the failed run is not told twice, and the output below says
      // "its" instead of "the failed run's".
      const bool same = slot.lastFailed->at == slot.last->at &&
                        slot.lastFailed->pid == slot.last->pid &&
                        slot.lastFailed->startedUsec == slot.last->startedUsec;
      if (!same) {
        out.para("the last failed run, at " + stamp(slot.lastFailed->at) + ": " +
                     EndText(*slot.lastFailed),
                 kIndent, kFurther);
      }
      if (slot.output.empty()) {
        out.para(std::string(same ? "it" : "the failed run") + " left no output in the journal",
                 kIndent, kFurther);
      } else {
        out.para(std::string(same ? "its" : "the failed run's") + " output ended with:", kIndent,
                 kFurther);
        for (const std::string& line : slot.output) out.para(Printable(line), kOutput, kOutput);
      }
    }
    if (slot.failedLaunches > 0) {
      // The stamp can be read without a test, because ReadJournalEnds sets it with the first
      // failed launch it counts.
      out.para(Plural(slot.failedLaunches, "launch", "launches") + " failed" +
                   (slot.failedLaunches == 1 ? ", at " : ", the last at ") +
                   stamp(*slot.lastFailedLaunchAt) + ": " + Printable(slot.lastFailedLaunchReason),
               kIndent, kFurther);
    }
  }
}

}  // namespace tavolin::check

// tavolin-check --log: how the launched programs ended, from the journal.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/checkends.h"
#include "check/checklog.h"
#include "checkutil.h"
#include "core/platform/clock.h"
#include "fakes.h"
#include "testutil.h"

namespace tavolin {
namespace {

using check::JournalUsec;
using testing::MemoryJournal;
using Fields = std::vector<std::pair<std::string, std::string>>;

// 4 January 2027, 13:05:09 UTC (the tests run with TZ=UTC): the log's
// default format shows it as 1/4/27 1:05:09 pm.
constexpr JournalUsec kT0 = 1799067909ULL * 1000000;
// Journal times are counted in microseconds, so kT0 + 1500000 is one and a half seconds after kT0.
constexpr JournalUsec kSecond = 1000000;
const std::string kLog = "/home/ann/tavolin/tavolin.log";
// The same log with its links resolved. Section looks for both names by default, so a record that
// carries either one belongs to the log.
const std::string kLogResolved = "/data/ann/tavolin/tavolin.log";
// The user whose records are asked for; the cases use 1001 for somebody else's records, which must
// stay out of the section.
constexpr unsigned kUid = 1000;

// By default a run of slot 1 that exits with status 0 the moment it starts, so a case names just
// what differs. Designated initializers must follow the order of declaration here, so moving a
// field breaks the cases that set it.
struct Run {
  int slot = 1;
  std::string code = "exited";
  std::string status = "0";
  JournalUsec started = kT0;
  JournalUsec runtime = 0;
  std::string program = "9000";  // the launched program's pid
  std::string pid = "4242";      // Tavolin's
  std::string log = kLog;
  unsigned uid = kUid;
};

// The end record of `run`, stamped when it ended.
void AddEnd(MemoryJournal& journal, const Run& run) {
  // The record's time is the end of the run, while the start travels in a field of its own. The
  // section shows the end: a run started at 1:05:09 pm that takes 5 s is listed at 1:05:14 pm.
  journal.Add(run.started + run.runtime,
              {{"TAVOLIN_LOG", run.log},
               {"TAVOLIN_ENTRY", std::to_string(run.slot)},
               {"TAVOLIN_COMMAND", "job"},
               {"TAVOLIN_EVENT", "end"},
               {"SYSLOG_IDENTIFIER", "tavolin"},
               {"EXIT_CODE", run.code},
               {"EXIT_STATUS", run.status},
               {"TAVOLIN_PID", run.program},
               {"TAVOLIN_STARTED_USEC", std::to_string(run.started)},
               {"TAVOLIN_RUNTIME_USEC", std::to_string(run.runtime)},
               {"_PID", run.pid},
               {"_UID", std::to_string(run.uid)},
               {"MESSAGE", "entry " + std::to_string(run.slot) + " (job) ended"}});
}

// A failed launch has no program, so the record carries a reason in place of a pid, a start and a
// runtime. It adds to the count of failed launches, not to that of ended runs.
void AddFailedLaunch(MemoryJournal& journal, JournalUsec at, int slot, const std::string& reason,
                     const std::string& log = kLog, unsigned uid = kUid) {
  journal.Add(at, {{"TAVOLIN_LOG", log},
                   {"TAVOLIN_ENTRY", std::to_string(slot)},
                   {"TAVOLIN_EVENT", "launch-failed"},
                   {"SYSLOG_IDENTIFIER", "tavolin"},
                   {"TAVOLIN_REASON", reason},
                   {"_PID", "4242"},
                   {"_UID", std::to_string(uid)}});
}

// A line of output on entry `slot`'s stream `stream`, written by `pid`
// (journald stamps the writer's; one that stamps the stream's opener gives
// Tavolin's, 4242).
void AddOutput(MemoryJournal& journal, JournalUsec at, int slot, const std::string& stream,
               const std::string& line, const std::string& pid = "4242", unsigned uid = kUid) {
  // Output lines name neither the log nor the run. What ties them to a run is the slot in the
  // identifier, the stream, the writer's pid, the user and the time, which is why the cases vary
  // these one by one.
  journal.Add(at, {{"SYSLOG_IDENTIFIER", "tavolin-entry-" + std::to_string(slot)},
                   {"_STREAM_ID", stream},
                   {"_PID", pid},
                   {"_UID", std::to_string(uid)},
                   {"MESSAGE", line}});
}

// The section as plain lines, stamps as they are.
std::string Section(MemoryJournal& journal,
                    const std::vector<std::string>& logPaths = {kLog, kLogResolved}) {
  // Goes the way of the real report: ReadJournalEnds gathers the records of the given log names
  // and user, and WriteJournalEnds hands over the finished lines. The first callback joins the
  // leading text and the line without wrapping and ignores its third argument; the second returns
  // a stamp unchanged, so that the expected sections can be written as plain text.
  const check::JournalEnds ends = check::ReadJournalEnds(journal, logPaths, kUid);
  std::string text;
  check::WriteJournalEnds(
      ends, FormatSettings{},
      {[&text](std::string_view line, std::string_view first, std::string_view) {
         text.append(first).append(line).append("\n");
       },
       [](std::string_view stamp) { return std::string(stamp); }});
  return text;
}

const std::string kHead = "How the launched programs ended, from the journal:\n";
const std::string kNoRecord =
    "The journal holds no record of this log's launched programs: where Tavolin reaches no "
    "journal, it tells how they end, and why a launch fails, on its standard error instead.\n";

// records fills an empty journal or marks it as absent; section is the complete text expected from
// it, so a stray line fails the case too.
struct EndsCase {
  const char* name;
  std::function<void(MemoryJournal&)> records;
  std::string section;
};

std::vector<EndsCase> EndsCases() {
  return {
      {"no journal", [](MemoryJournal& j) { j.exists = false; },
       "No journal can be read here: Tavolin tells how its launched programs end, and why a "
       "launch fails, on its standard error instead.\n"},
      {"a journal without a record of this log", [](MemoryJournal&) {}, kNoRecord},
      {"only another log's records and another user's",
       [](MemoryJournal& j) {
         // Each of these four records misses by one thing, the log or the user. The last one names
         // the folder that holds the log, so a match on the beginning of the path would wrongly
         // let it in.
         AddEnd(j, {.log = "/home/ann/other/tavolin.log"});
         AddEnd(j, {.uid = 1001});
         AddFailedLaunch(j, kT0, 1, "x: not found on PATH", kLog, 1001);
         AddFailedLaunch(j, kT0, 1, "x: not found on PATH", "/home/ann/tavolin");
       },
       kNoRecord},
      {"ends of every kind",
       [](MemoryJournal& j) {
         // Fractions are cut off, not rounded: 12.999999 s after 1:05:09 pm is shown as 1:05:21
         // pm, after 12 s.
         AddEnd(j, {.slot = 1, .runtime = 12 * kSecond + 999999});
         AddEnd(j, {.slot = 2, .status = "1"});
         // Runtimes stay in seconds beyond a minute, hence "after 61 s".
         AddEnd(j, {.slot = 3, .status = "255", .runtime = 61 * kSecond});
         AddEnd(j, {.slot = 4, .code = "killed", .status = "TERM", .runtime = 5 * kSecond});
         // Slot 20 has to come after slot 4: the slots are ordered as numbers, where an order by
         // text would put 20 before 3.
         AddEnd(j, {.slot = 20, .code = "dumped", .status = "SEGV", .runtime = kSecond});
       },
       kHead +
           "Slot 1: 1 run ended, none failed; at 1/4/27 1:05:21 pm: exited with status 0 "
           "after 12 s\n"
           "Slot 2: 1 run ended, 1 failed; at 1/4/27 1:05:09 pm: exited with status 1 after 0 s\n"
           "    it left no output in the journal\n"
           "Slot 3: 1 run ended, 1 failed; at 1/4/27 1:06:10 pm: exited with status 255 after "
           "61 s\n"
           "    it left no output in the journal\n"
           "Slot 4: 1 run ended, 1 failed; at 1/4/27 1:05:14 pm: was killed by signal TERM "
           "after 5 s\n"
           "    it left no output in the journal\n"
           "Slot 20: 1 run ended, 1 failed; at 1/4/27 1:05:10 pm: was killed by signal SEGV "
           "(core dumped) after 1 s\n"
           "    it left no output in the journal\n"},
      {"the last failed run and the last lines of its output",
       [](MemoryJournal& j) {
         // An earlier run, whose program still writes when the failed one starts.
         AddEnd(j, {.status = "2",
                    .started = kT0 - 60 * kSecond,
                    .runtime = 62 * kSecond,
                    .program = "9000"});
         // This run lasts from 1:04:09 to 1:05:11 pm and so overlaps the failed one, which starts
         // at 1:05:09. Its second line falls within the failed run's time, so time alone cannot
         // decide whose output a line is.
         AddOutput(j, kT0 - 59 * kSecond, 1, "early", "earlier run begins", "9000");
         AddOutput(j, kT0 + kSecond, 1, "early", "earlier run still writing", "9000");
         // The failed run: seven lines, of which the last five are shown, the
         // last one written by a child of the program after its end.
         AddEnd(j, {.status = "1", .started = kT0, .runtime = 3 * kSecond, .program = "9001"});
         for (int line = 1; line <= 6; ++line) {
           AddOutput(j, kT0 + 2 * kSecond, 1, "failed", "line " + std::to_string(line), "9001");
         }
         // Written at 1:05:13 pm, a second after the run's end and by another pid, yet it counts
         // because it is on the stream that pid 9001 wrote to. The escape character must come out
         // as the text \x1b, so that output from the journal cannot steer the reader's terminal.
         AddOutput(j, kT0 + 4 * kSecond, 1, "failed", "rsync: disk full\x1b[2J", "9002");
         // Lines of the same pid on another entry's stream and another user's.
         AddOutput(j, kT0 + 3 * kSecond, 2, "other entry", "not slot 1's", "9001");
         // Slot and pid both match the failed run; the user id alone keeps this line out.
         AddOutput(j, kT0 + 3 * kSecond, 1, "other user", "not this user's", "9001", 1001);
         // The runs after it ended well.
         AddEnd(j, {.started = kT0 + 60 * kSecond, .runtime = kSecond, .program = "9003"});
         // The latest run ends 121 s after kT0, at 1:07:10 pm. As it ended well, the failed run
         // needs a line of its own, which the section leaves out when the last run is itself the
         // failed one.
         AddEnd(j, {.started = kT0 + 120 * kSecond, .runtime = kSecond, .program = "9004"});
       },
       kHead +
           "Slot 1: 4 runs ended, 2 failed; the last at 1/4/27 1:07:10 pm: exited with status 0 "
           "after 1 s\n"
           "    the last failed run, at 1/4/27 1:05:12 pm: exited with status 1 after 3 s\n"
           "    the failed run's output ended with:\n"
           "        line 3\n"
           "        line 4\n"
           "        line 5\n"
           "        line 6\n"
           "        rsync: disk full\\x1b[2J\n"},
      {"the output of a run whose program wrote none of its lines itself",
       [](MemoryJournal& j) {
         // Tavolin's pid on the lines (its children wrote them, or the
         // journald stamps the stream's opener): the earliest of the entry's
         // streams that begins at or after the start, and of this Tavolin.
         AddEnd(j, {.status = "2", .started = kT0 - 60 * kSecond, .runtime = 62 * kSecond});
         // Without a pid argument the line carries 4242, Tavolin's own, so the program's pid
         // cannot lead to the stream.
         AddOutput(j, kT0 - 59 * kSecond, 1, "early", "earlier run begins");
         AddOutput(j, kT0 + kSecond, 1, "early", "earlier run still writing");
         AddEnd(j, {.status = "1", .started = kT0, .runtime = 3 * kSecond});
         // An earlier program of the same pid as this run's.
         AddOutput(j, kT0 - 30 * kSecond, 1, "same pid", "an earlier program's", "9000");
         // This stream begins half a second before the right one and after the run's start, so it
         // would be picked as the earliest if its pid, 777, did not differ from the 4242 on the
         // run's end record.
         AddOutput(j, kT0 + 1500000, 1, "other copy", "not this copy's", "777");
         // The stream that is left: "early" and "same pid" begin before the start at kT0, and
         // "other copy" has a foreign pid.
         AddOutput(j, kT0 + 2 * kSecond, 1, "failed", "written by a child");
       },
       kHead +
           "Slot 1: 2 runs ended, all failed; the last at 1/4/27 1:05:12 pm: exited with status "
           "1 after 3 s\n"
           "    its output ended with:\n"
           "        written by a child\n"},
      {"a signal after a failed exit is the last failure",
       [](MemoryJournal& j) {
         AddEnd(j, {.status = "1", .started = kT0, .runtime = kSecond});
         AddEnd(j, {.code = "killed", .status = "KILL", .started = kT0 + 60 * kSecond});
         // The line has the very time of the run's start, and the run lasts 0 s, so a stream that
         // begins exactly at the start must count.
         AddOutput(j, kT0 + 60 * kSecond, 1, "killed", "half done");
       },
       kHead + "Slot 1: 2 runs ended, all failed; the last at 1/4/27 1:06:09 pm: was killed by "
               "signal KILL after 0 s\n"
               "    its output ended with:\n"
               "        half done\n"},
      {"failed launches and their last reason",
       [](MemoryJournal& j) {
         AddFailedLaunch(j, kT0, 3, "/home/ann/bin/job.sh: Permission denied");
         // The later of the two launches supplies the reason shown; the earlier one, with its
         // "Permission denied", is merely counted.
         AddFailedLaunch(j, kT0 + 60 * kSecond, 3,
                         "/home/ann/bin/job.sh: its interpreter /usr/bin/nosuch (from its #! "
                         "line) does not exist");
         // This record has the resolved name and the end record below has the name as written;
         // both must land in the one paragraph for slot 5.
         AddFailedLaunch(j, kT0, 5, "nosuchprog: not found on PATH", kLogResolved);
         AddEnd(j, {.slot = 5, .runtime = kSecond});
       },
       kHead + "Slot 3: no run ended\n"
               "    2 launches failed, the last at 1/4/27 1:06:09 pm: /home/ann/bin/job.sh: its "
               "interpreter /usr/bin/nosuch (from its #! line) does not exist\n"
               "Slot 5: 1 run ended, none failed; at 1/4/27 1:05:10 pm: exited with status 0 after "
               "1 s\n"
               "    1 launch failed, at 1/4/27 1:05:09 pm: nosuchprog: not found on PATH\n"},
      {"records of another log and of another user beside this log's",
       [](MemoryJournal& j) {
         AddEnd(j, {.started = kT0, .runtime = kSecond});
         // The foreign records are failures on the same slot and later than this log's own run, so
         // letting in any of them would change the counts or add a failure line.
         AddEnd(j, {.status = "1", .started = kT0 + 60 * kSecond, .log = "/tmp/tavolin.log"});
         AddEnd(j, {.status = "1", .started = kT0 + 60 * kSecond, .uid = 1001});
         AddFailedLaunch(j, kT0 + 60 * kSecond, 1, "x: not found on PATH", "/tmp/tavolin.log");
         AddFailedLaunch(j, kT0 + 60 * kSecond, 1, "x: not found on PATH", kLog, 1001);
       },
       kHead + "Slot 1: 1 run ended, none failed; at 1/4/27 1:05:10 pm: exited with status 0 after "
               "1 s\n"},
  };
}

TEST(JournalEndsTest, Table) {
  for (const EndsCase& c : EndsCases()) {
    SCOPED_TRACE(c.name);
    // A fresh journal for every case, since records left from the one before would change the
    // counts.
    MemoryJournal journal;
    c.records(journal);
    EXPECT_EQ(Section(journal), c.section);
  }
}

// The names a log's records may carry: its absolute path as written, and
// with its links resolved.
TEST(JournalEndsTest, TheLogIsNamedByItsAbsolutePathAndItsResolvedOne) {
  testing::TempFolder folder("tavolin-checkends");
  ASSERT_FALSE(folder.Path().empty());
  char resolved[PATH_MAX];
  // The temporary folder may itself lie behind a link, so it is resolved first; otherwise the
  // expected real path could differ from the one JournalLogPaths finds.
  ASSERT_NE(::realpath(folder.Path().c_str(), resolved), nullptr);
  const std::string real = std::string(resolved) + "/real";
  const std::string link = folder.Path() + "/link";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  std::ofstream(real + "/tavolin.log") << "";
  // The path as written comes first and the resolved one second.
  EXPECT_EQ(check::JournalLogPaths(link + "/tavolin.log"),
            (std::vector<std::string>{link + "/tavolin.log", real + "/tavolin.log"}));
  // When both names are the same, the path is listed once.
  EXPECT_EQ(check::JournalLogPaths(real + "/tavolin.log"),
            std::vector<std::string>{real + "/tavolin.log"});
  char here[PATH_MAX];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  const std::string name = "tavolin-no-such-log-here.log";
  // A file that does not exist has no resolved path, so what remains is its name put after the
  // working folder. In the root folder, where here is just "/", no second slash is added.
  EXPECT_EQ(check::JournalLogPaths(name),
            std::vector<std::string>{std::string(here) + (here[1] == '\0' ? "" : "/") + name});
}

// A log whose absolute path cannot be told has no record of its own.
TEST(JournalEndsTest, NoLogPathFindsNoRecord) {
  MemoryJournal journal;
  // The record is a good one for kLog, so the section stays empty solely because no path was
  // given: an empty list must match nothing rather than everything.
  AddEnd(journal, {});
  EXPECT_EQ(Section(journal, {}), kNoRecord);
}

// The journal's stamps read as the log's own: the program's stamp rule with
// the regional settings, the date alone within the first second of a day.
TEST(JournalEndsTest, StampsFollowTheLogsRegionalFormat) {
  FormatSettings regional;
  regional.ShortDateFormat = "dd.mm.yyyy";
  regional.LongTimeFormat = "hh:mm:ss";
  // The quarter second is dropped, as the format shows whole seconds.
  EXPECT_EQ(check::JournalStampText(kT0 + 250000, regional), "04.01.2027 13:05:09");
  EXPECT_EQ(check::JournalStampText(kT0, FormatSettings{}), "1/4/27 1:05:09 pm");
  const JournalUsec midnight = 1799020800ULL * 1000000;  // 4 January 2027, 0:00 UTC
  // At 999 ms past midnight the time is still 00:00:00 in whole seconds, and the stamp is the date
  // alone; one full second past midnight brings the time back.
  EXPECT_EQ(check::JournalStampText(midnight + 999000, regional), "04.01.2027");
  EXPECT_EQ(check::JournalStampText(midnight + kSecond, regional), "04.01.2027 00:00:01");
}

// In the whole report the section follows the launches by slot, and a
// terminal's lines keep each stamp whole.
TEST(JournalEndsTest, SectionSitsAfterTheSlotsWithStampsKeptWhole) {
  MemoryJournal journal;
  AddEnd(journal, {.status = "1", .runtime = kSecond});
  AddFailedLaunch(journal, kT0, 2, "nosuchprog: not found on PATH");
  const check::JournalEnds ends = check::ReadJournalEnds(journal, {kLog}, kUid);
  const std::string log =
      "Tavolin program was begun at 1/4/27 1:00:00 pm\r\n"
      "Entry 1 launched Ok at 1/4/27 1:05:09 pm\r\n";
  // With 0 no line length is checked; with 30 the lines have to be broken, and each may take 29
  // characters at most.
  for (const std::size_t columns : {0, 30}) {
    SCOPED_TRACE(columns);
    testing::StringSource source(log);
    LogCheckOptions options;
    options.columns = columns;
    options.journalEnds = &ends;
    TodaysCronFile today;
    today.name = "cronfile.tab";
    const std::string report = CheckLogSource(source, kLog, today, options).text;
    const std::size_t slots = report.find("Launches by slot");
    // The two line breaks ahead of the heading also demand an empty line between the section and
    // what comes before it.
    const std::size_t section = report.find("\n\nHow the launched");
    const std::size_t runs = report.find("\n\nRuns of Tavolin:");
    ASSERT_NE(section, std::string::npos) << report;
    EXPECT_LT(slots, section);
    EXPECT_LT(section, runs);
    // The first stamp is the run's end, a second after kT0, and the second is the failed launch.
    // The search starts at the section because 1:05:09 pm also stands in the log itself. A stamp
    // contains spaces, so wrapping at 30 columns could split it, and then it would not be found.
    for (const char* stamp : {"1/4/27 1:05:10 pm", "1/4/27 1:05:09 pm"}) {
      EXPECT_NE(report.find(stamp, section), std::string::npos) << stamp << "\n" << report;
    }
    if (columns > 0) {
      EXPECT_LE(testing::LongestLine(report), columns - 1) << report;
    }
  }
}

}  // namespace
}  // namespace tavolin

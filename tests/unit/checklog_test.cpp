// tavolin-check --log: the report on the activity log.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/checklog.h"
#include "check/checklogscan.h"
#include "check/checktext.h"
#include "check/croncheck.h"
#include "checklogcases.h"
#include "checkutil.h"
#include "core/platform/filelayout.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::Crlf;
using testing::LogCase;
using testing::LogCases;
using testing::LongestLine;
using testing::StartUp;
using testing::StringSource;
using testing::TempFolder;
using testing::operator+;

// Checks the report on an activity log, mostly from texts in memory: Today and Options build the
// arguments, Report puts log and cron text through CheckLogSource, and the tests compare the text
// that comes back. Other tests go a layer down, to LogScanner, MatchLogLine, the text measures and
// the escaping of control characters. The lock tests and LogCheckFileTest use real files, and the
// last test parses command lines. A log in memory can be handed over in pieces of a chosen size,
// since the scanner has to carry its state from one read to the next.
TodaysCronFile Today(const std::optional<std::string>& cron) {
  if (!cron) {
    // No cron text stands for a file that is not there, with the error open would give. An empty
    // text is another case: it goes through the reader as an empty file.
    TodaysCronFile missing;
    missing.name = "cronfile.tab";
    missing.error = ENOENT;
    return missing;
  }
  StringSource source(*cron);
  return ReadTodaysCronSource(source, "cronfile.tab");
}

// With 0 columns the report's lines are left unfolded, however long; the width tests pass 30 to
// 80.
LogCheckOptions Options(LogInUse inUse, std::size_t columns = 0) {
  LogCheckOptions options;
  options.inUse = inUse;
  options.columns = columns;
  options.errorColumns = columns;
  return options;
}

CronCheckReport Report(const std::string& log, const std::optional<std::string>& cron,
                       LogInUse inUse, std::size_t chunk = 1 << 20, std::size_t columns = 0) {
  StringSource source(log, chunk);
  return CheckLogSource(source, "tavolin.log", Today(cron), Options(inUse, columns));
}

TEST(LogCheckReportTest, Table) {
  for (const LogCase& c : LogCases()) {
    SCOPED_TRACE(c.name);
    const CronCheckReport report = Report(c.log, c.cron, c.inUse);
    // A run that ended without an exit line gives this status too: it tells that the log was read,
    // not that all went well in it.
    EXPECT_EQ(report.status, kCheckLoads);
    EXPECT_EQ(report.text, c.report);
  }
}

// The log is read as a stream: a CR LF, a Ctrl-Z or a line may be split
// between two reads anywhere.
TEST(LogCheckReportTest, AnyPieceSizeGivesTheSameReport) {
  for (const LogCase& c : LogCases()) {
    // Pieces of 1 byte part every CR from its LF; 127 and 128 are at the edge of the tail in which
    // a Ctrl-Z cuts the log.
    for (const std::size_t chunk : {1, 2, 3, 7, 127, 128, 4096}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(chunk));
      EXPECT_EQ(Report(c.log, c.cron, c.inUse, chunk).text, c.report);
    }
  }
}

TEST(LogCheckReportTest, LoneLfAndLoneCrEndLinesAsCrLfDoes) {
  const std::vector<std::string>& lines = testing::kKilledWhileStopped;
  std::string lf, cr, mixed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lf += lines[i] + "\n";
    cr += lines[i] + "\r";
    mixed += lines[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  for (const std::string& log : {Crlf(lines), lf, cr, mixed}) {
    for (const std::size_t chunk : {1, 1 << 20}) {
      EXPECT_EQ(Report(log, "1 true\r\n", LogInUse::kYes, chunk).text,
                testing::kKilledWhileStoppedReport);
    }
  }
}

TEST(LogCheckReportTest, EveryLaunchLineOfTheCatalogueIsRecognised) {
  for (int slot = 1; slot <= MaxCronEntries; ++slot) {
    SCOPED_TRACE(slot);
    const std::string n = std::to_string(slot);
    // The stamp is what follows " at ", taken as it stands: a date alone and a date with a time
    // both come back unchanged.
    const std::string ok = "Entry " + n + " launched Ok at 1/2/03";
    check::LogLineMatch match = check::MatchLogLine(ok);
    EXPECT_EQ(match.kind, check::LogLineKind::kLaunchOk);
    EXPECT_EQ(match.slot, slot);
    EXPECT_EQ(match.stamp, "1/2/03");
    const std::string error = "Error launching cronfile entry " + n + " at 1/2/03 4:05:06 pm";
    match = check::MatchLogLine(error);
    EXPECT_EQ(match.kind, check::LogLineKind::kLaunchError);
    EXPECT_EQ(match.slot, slot);
    EXPECT_EQ(match.stamp, "1/2/03 4:05:06 pm");
  }
  // Near misses: slot numbers outside 1 to 20, two blanks before the number, a leading zero, and
  // no stamp after "at". Taken for launches, they would be counted for a slot.
  for (const char* other : {"Entry 0 launched Ok at x", "Entry 21 launched Ok at x",
                            "Entry 100 launched Ok at x", "Entry  1 launched Ok at x",
                            "Error launching cronfile entry 02 at x", "Entry 1 launched Ok at"}) {
    EXPECT_EQ(check::MatchLogLine(other).kind, check::LogLineKind::kOther) << other;
  }
}

// Whatever the log's size, the report keeps the last runs, the last stops
// of a run, the last lines and the first other lines, and a few bytes of a
// line, however long it is.
TEST(LogCheckReportTest, WhatIsKeptIsBounded) {
  std::vector<std::string> lines;
  for (int run = 1; run <= 50; ++run) {
    // A stamp such as 3/41/97 is no date; that does no harm, as stamps are carried over as text.
    const std::string stamp = "3/" + std::to_string(run) + "/97 9:00:00 am";
    lines = lines + StartUp(stamp);
    if (run == 50) {
      // A restart writes two lines, a stop and a launch. The stop line at "restart 1" comes when
      // the scheduler is already stopped and must not begin a second stretch: 15 rounds give 15
      // stretches, not 30.
      for (int stop = 1; stop <= 15; ++stop) {
        lines.push_back("Stopping the cron at stop " + std::to_string(stop));
        lines.push_back("Stopping the cron at restart " + std::to_string(stop));
        lines.push_back("Launched cron at restart " + std::to_string(stop));
      }
    }
    // Runs 4, 8 and so on up to 48 exit, and run 50. The stop just before an exit opens no
    // stretch: the report on run 50 ends with the one from stop 15 to restart 15.
    if (run % 4 == 0 || run == 50) {
      lines.push_back("Stopping the cron at " + stamp);
      lines.push_back("Exiting the program at " + stamp);
    }
  }
  lines.push_back(std::string(3000, 'z'));
  for (int i = 1; i <= 25; ++i) lines.push_back("other " + std::to_string(i));
  // The last line has no line end, so the scanner can close it only in Finish.
  const std::string log = Crlf(lines) + std::string(5'000'000, 'y');

  check::LogScanner scanner;
  scanner.Feed(log);  // the long lines whole in one piece
  const check::LogScan scan = scanner.Finish();
  EXPECT_EQ(scan.otherLines.front().text.size(), check::kKeptLineBytes);
  // The text is cut at kKeptLineBytes, but length goes on counting, so the report can still tell
  // how long the line was.
  EXPECT_EQ(scan.otherLines.front().length, 3000u);
  EXPECT_EQ(scan.runs.size(), check::kShownRuns);
  EXPECT_EQ(scan.runCount, 50u);
  EXPECT_EQ(scan.runs.back().stretches.size(), check::kShownStretches);
  EXPECT_EQ(scan.runs.back().earlierStretches, 5u);
  EXPECT_EQ(scan.lastLines.size(), check::kShownLastLines);
  EXPECT_EQ(scan.otherLines.size(), check::kShownOtherLines);
  // The line of z, the 25 numbered ones and the line of y make 27; the report shows 10 of them and
  // counts the other 17.
  EXPECT_EQ(scan.otherCount, 27u);
  EXPECT_EQ(scan.lastLines.back().text.size(), check::kKeptLineBytes);
  EXPECT_EQ(scan.lastLines.back().length, 5'000'000u);

  // Pieces of 65536 bytes spread the last line over more than 76 reads, where Feed above took it
  // whole. Of runs 1 to 40, those divisible by 4 exited, which makes the 10 in the text.
  const std::string text = Report(log, "", LogInUse::kNo, 65536).text;
  EXPECT_NE(text.find("\nRuns of Tavolin:\n"
                      "    Runs 1 to 40 are left out: 10 exited, 30 ended without an exit line.\n"
                      "Run 41: begun at 3/41/97 9:00:00 am, ended without an exit line,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nRun 50: begun at 3/50/97 9:00:00 am, exited at 3/50/97 9:00:00 am\n"
                      "    (5 earlier stops left out)\n"
                      "    scheduler stopped from stop 6 to restart 6\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    scheduler stopped from stop 15 to restart 15\n\n"), std::string::npos);
  EXPECT_NE(text.find("\n    ... and 17 more\n"), std::string::npos);
  EXPECT_NE(text.find(": " + std::string(255, 'y') + " ... (5000000 bytes)\n"), std::string::npos);
}

// Lines may be missing from a log (an edited one): a launch tells that the
// scheduler ran, whatever the lines before it say.
TEST(LogCheckReportTest, ALaunchEndsAStop) {
  const std::string log = Crlf(StartUp("3/7/97 2:05:09 pm") + std::vector<std::string>{
                                                                  "Stopping the cron at 2:06",
                                                                  "Entry 1 launched Ok at 2:07",
                                                                  "Stopping the cron at 2:08",
                                                              });
  // The launch at 2:07 closes the stop of 2:06 though no restart line stands between them, and
  // that stop is not listed. The stop of 2:08 has nothing after it, so it is still going on.
  const std::string text = Report(log, "", LogInUse::kYes).text;
  EXPECT_NE(text.find("\nRun 1: begun at 3/7/97 2:05:09 pm, running now\n"
                      "    scheduler stopped since 2:08\n\n"),
            std::string::npos)
      << text;
}

// The program cuts the log at the first Ctrl-Z among its last 128 bytes when
// it opens it: one that is the 128th byte from the end is cut there, one
// that is the 129th stays.
TEST(LogCheckReportTest, TheCutAtACtrlZIsWithinTheLast128Bytes) {
  // The tail is 124 bytes long (40 + 2 and 80 + 2), so for both distances the Ctrl-Z lands just
  // before the end of head.
  const std::string tail = Crlf({"Entry 1 launched Ok at 3/7/97 2:06:09 pm", std::string(80, 'x')});
  const std::string head = Crlf(StartUp("3/7/97 2:05:09 pm"));
  for (const std::size_t fromEnd : {128, 129}) {
    SCOPED_TRACE(fromEnd);
    std::string log = head + tail;
    // The insertion makes the log one byte longer, hence the + 1: for 128, 127 of the old bytes
    // follow the Ctrl-Z, which is itself the 128th from the end.
    log.insert(log.size() - fromEnd + 1, "\x1a");  // now fromEnd bytes from the end
    const check::LogScan scan = [&] {
      check::LogScanner scanner;
      scanner.Feed(log);
      return scanner.Finish();
    }();
    ASSERT_EQ(log[log.size() - fromEnd], '\x1a');
    // cut.line is 0 when nothing was cut; a Ctrl-Z out of reach is counted in ctrlZStaying
    // instead.
    EXPECT_EQ(scan.cut.line != 0, fromEnd == 128);
    EXPECT_EQ(scan.ctrlZStaying, fromEnd == 128 ? 0u : 1u);
    if (fromEnd == 128) {
      // The offset is that of the Ctrl-Z itself, which is one of the 128 bytes cut off.
      EXPECT_EQ(scan.bytes - scan.cut.offset, 128u);
    }
  }
}

// The longest line of a text, as `measure` counts it: for a locale where a
// character may take two columns.
std::size_t LongestLine(const std::string& text, const check::TextMeasure& measure) {
  // The width leaves out the LF, which getline drops; a text without lines gives 0.
  std::size_t longest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    longest = std::max(longest, measure.Count(line));
  }
  return longest;
}

// How many times `part` stands in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one byte after a hit, so overlapping hits count too: "aa" stands twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(LogCheckWidthTest, TerminalLinesAreFoldedBetweenWordsWithStampsWhole) {
  const LogCase& c = LogCases()[3];  // StopAndRestart
  // The case is taken by its index, so a change in the table's order must stop the test here.
  ASSERT_EQ(std::string(c.name), "StopAndRestart");
  for (const std::size_t columns : {40, 50, 80}) {
    SCOPED_TRACE(columns);
    const std::string text = Report(c.log, c.cron, c.inUse, 1 << 20, columns).text;
    // The last column stays free: at 40 columns a line may take 39.
    EXPECT_LE(LongestLine(text), columns - 1) << text;
    for (const char* stamp : {"3/7/97 2:06:30 pm", "3/7/97 2:07:00 pm", "3/7/97 4:30:00 pm"}) {
      // A stamp broken by a fold would no longer be found, so equal counts show that the stamps
      // are whole.
      EXPECT_EQ(Occurrences(text, stamp), Occurrences(c.report, stamp)) << stamp << "\n" << text;
    }
  }
  // At 50 columns a line may take 49. The first takes 48, and " an" would make 51. After "was
  // begun at", 41 columns, the stamp's date would still fit with 48, but the stamp moves down
  // whole. A line that begins at the margin goes on 4 blanks in, one that begins at 4 goes on at
  // 6.
  const std::string text = Report(c.log, c.cron, c.inUse, 1 << 20, 50).text;
  EXPECT_NE(text.find("\nRun 2: begun at 3/7/97 3:00:00 pm, ended without\n"
                      "    an exit line, by a logout, a kill or a crash\n"
                      "    (the log cannot tell which); its last line is\n"
                      "    at 3/7/97 3:01:00 pm\n"
                      "    scheduler stopped from 3/7/97 3:01:00 pm\n"
                      "      until the run ended\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n    line 19: Tavolin program was begun at\n"
                      "      3/7/97 3:00:00 pm\n"),
            std::string::npos)
      << text;
}

TEST(LogCheckWidthTest, TerminalInAUtf8LocaleCountsWideCharacters) {
  const std::unique_ptr<check::TextMeasure> utf8 = check::LocaleMeasure("C.UTF-8");
  ASSERT_NE(utf8, nullptr);
  const std::string log = testing::JapaneseLog(testing::kJapaneseStamp);
  LogCheckOptions options = Options(LogInUse::kYes, 30);
  // options borrows the measure, so utf8 has to outlive the call.
  options.measure = utf8.get();
  StringSource source(log);
  const std::string text = CheckLogSource(source, "tavolin.log", Today("1 true\r\n"), options).text;
  EXPECT_LE(LongestLine(text, *utf8), 29u) << text;
  // Each Japanese character takes two columns, so a stamp takes 23.
  EXPECT_EQ(utf8->Count(testing::kJapaneseStamp), 23u);
  EXPECT_EQ(Occurrences(text, testing::kJapaneseStamp), 9u) << text;
  // "Run 1: begun at" takes 15 columns, and a blank and the stamp 24 more, too many for 29. On its
  // own line the stamp takes 4 + 23 + 1 with indent and comma, which is 28, so "running now" moves
  // down as well.
  EXPECT_NE(text.find("\nRun 1: begun at\n    " + testing::kJapaneseStamp + ",\n    running now\n"),
            std::string::npos)
      << text;
}

TEST(TextMeasureTest, LocaleMeasureTakesWholeCharacters) {
  EXPECT_EQ(check::LocaleMeasure("C"), nullptr);  // ASCII alone: the UTF-8 rules
  EXPECT_EQ(check::LocaleMeasure("POSIX"), nullptr);
  EXPECT_EQ(check::LocaleMeasure("xx_NOWHERE.UTF-8"), nullptr);
  const std::unique_ptr<check::TextMeasure> utf8 = check::LocaleMeasure("C.UTF-8");
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(utf8->Count("a年b"), 4u);
  // Take stops before a character that does not fit whole: with 3 columns, the second one would
  // need 4. With 1 column nothing is taken, so a caller that loops on Take must provide for an
  // empty result.
  EXPECT_EQ(utf8->Take("年月日", 3), "年");
  EXPECT_EQ(utf8->Take("年月日", 4), "年月");
  EXPECT_EQ(utf8->Take("年月日", 1), "");
  // Bytes that begin no character of the locale take one column each.
  EXPECT_EQ(utf8->Count("\xb7\xee"), 2u);
  // The literals are split because a hex escape runs on over the hex digits after it: the a would
  // become part of \xee. The same holds for the split literals in the tables below.
  EXPECT_EQ(utf8->Take("\xb7\xee"
                       "ab",
                       3),
            "\xb7\xee"
            "a");
  // The measure of the checker's other reports.
  EXPECT_EQ(check::Utf8Measure().Count("a年b"), 3u);
  EXPECT_EQ(check::Utf8Measure().Take("年月日", 2), "年月");
}

// A character set that reads each byte as the character of that number, as
// ISO-8859-1 does: the bytes 128 to 159 are its C1 controls.
class Latin1Charset : public check::TextMeasure {
 public:
  std::size_t Count(std::string_view text) const override { return text.size(); }
  std::string_view Take(std::string_view text, std::size_t columns) const override {
    // substr stops at the end of the text, so columns may be larger than the text.
    return text.substr(0, columns);
  }
  bool IsUtf8() const override { return false; }
  // The text must not be empty. The cast matters where char is signed: 0x9B has to become 155, a
  // C1 control, and not a negative number turned into a huge character code.
  std::size_t Decode(std::string_view text, char32_t* character) const override {
    *character = static_cast<unsigned char>(text[0]);
    return 1;
  }
};

// One rule for the cron file's report and the log's: what a terminal acts
// on, or what reorders the rest of a line, is written as \xNN.
TEST(PrintableTest, ControlsNeverReachTheTerminalInAnyCharacterSet) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string cron;    // Printable: commands and lines of the cron file
    std::string utf8;    // PrintableText in a UTF-8 terminal (and in C)
    std::string latin1;  // PrintableText in an 8-bit terminal
  };
  // The same bytes can be a control in one character set and text in another. C2 9B is the single
  // control U+009B in UTF-8, so both bytes are escaped; read byte by byte it is a letter and a
  // control, so just the second is. The letter C5 9B stays whole in UTF-8 but has its second byte
  // escaped in Latin-1.
  const std::vector<Case> cases = {
      {"tab, CR, LF", "a\tb\rc\n", "a\\tb\\rc\\n", "a\\tb\\rc\\n", "a\\tb\\rc\\n"},
      {"escape and DEL", "\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f"},
      {"U+009B CSI",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J", "a\\xc2\\x9b2J",
       "a\xc2\\x9b"
       "2J"},
      {"U+009D OSC",
       "\xc2\x9d"
       "0;t",
       "\\xc2\\x9d0;t", "\\xc2\\x9d0;t",
       "\xc2\\x9d"
       "0;t"},
      {"a raw 0x9B",
       "a\x9b"
       "2J",
       "a\\x9b2J", "a\\x9b2J", "a\\x9b2J"},
      {"U+202E right-to-left override", "x\xe2\x80\xaey", "x\\xe2\\x80\\xaey", "x\\xe2\\x80\\xaey",
       "x\xe2\\x80\xaey"},
      {"U+2066 and U+2069 isolates",
       "\xe2\x81\xa6"
       "a\xe2\x81\xa9",
       "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9", "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9",
       "\xe2\\x81\xa6"
       "a\xe2\\x81\xa9"},
      {"U+200F and U+061C marks", "\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8f\\xd8\\x9c",
       "\\xe2\\x80\\x8f\\xd8\\x9c", "\xe2\\x80\\x8f\xd8\\x9c"},
      {"the ends of the ranges: U+0080, U+009F, U+200E, U+202A, U+2066",
       "\xc2\x80\xc2\x9f\xe2\x80\x8e\xe2\x80\xaa\xe2\x81\xa6",
       "\\xc2\\x80\\xc2\\x9f\\xe2\\x80\\x8e\\xe2\\x80\\xaa\\xe2\\x81\\xa6",
       "\\xc2\\x80\\xc2\\x9f\\xe2\\x80\\x8e\\xe2\\x80\\xaa\\xe2\\x81\\xa6",
       "\xc2\\x80\xc2\\x9f\xe2\\x80\\x8e\xe2\\x80\xaa\xe2\\x81\xa6"},
      {"just beside them: U+007E, U+200D, U+2029, U+2065, U+206A",
       "~\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xa5\xe2\x81\xaa",
       "~\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xa5\xe2\x81\xaa",
       "~\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xa5\xe2\x81\xaa",
       "~\xe2\\x80\\x8d\xe2\\x80\xa9\xe2\\x81\xa5\xe2\\x81\xaa"},
      {"U+202F and U+00A0 are blanks that show",
       "a\xe2\x80\xaf\xc2\xa0"
       "b",
       "a\xe2\x80\xaf\xc2\xa0"
       "b",
       "a\xe2\x80\xaf\xc2\xa0"
       "b",
       "a\xe2\\x80\xaf\xc2\xa0"
       "b"},
      {"UTF-8 letters", "\xc5\x9b\xe5\xb9\xb4", "\xc5\x9b\xe5\xb9\xb4", "\xc5\x9b\xe5\xb9\xb4",
       "\xc5\\x9b\xe5\xb9\xb4"},
      {"Latin-1 letters", "caf\xe9", "caf\\xe9", "caf\xe9", "caf\xe9"},
      {"EUC-JP beside a raw C1 byte", "\xc7\xaf\x8e", "\\xc7\\xaf\\x8e", "\xc7\xaf\\x8e",
       "\xc7\xaf\\x8e"},
  };
  const Latin1Charset latin1;
  const std::unique_ptr<check::TextMeasure> cUtf8 = check::LocaleMeasure("C.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Printable is the stricter one: the lone E9 of the Latin-1 case is escaped here, while
    // PrintableText lets it through and escapes stray bytes such as 9B and 8E.
    EXPECT_EQ(check::Printable(c.bytes), c.cron);
    EXPECT_EQ(check::PrintableText(c.bytes, check::Utf8Measure()), c.utf8);
    // Unlike the width tests, this one goes on where the locale is not installed.
    if (cUtf8 != nullptr) {
      EXPECT_EQ(check::PrintableText(c.bytes, *cUtf8), c.utf8);
    }
    EXPECT_EQ(check::PrintableText(c.bytes, latin1), c.latin1);
  }
}

// The log's report applies the rule to every part of a line it shows: a
// line of its own, and the stamps of the program's lines.
TEST(LogCheckReportTest, ControlsInTheLogAreWrittenAsBytes) {
  const std::string stamp = "3/7/97 2:05:09 \xe2\x80\xaemp";  // a suffix of a careless locale
  const std::string log = Crlf(StartUp(stamp) + std::vector<std::string>{
                                                    "\xc2\x9b"
                                                    "31mred \xc2\x9d"
                                                    "0;title\x07",
                                                    "raw \x9b"
                                                    "2J",
                                                });
  const std::string text = Report(log, "1 true\r\n", LogInUse::kYes).text;
  EXPECT_NE(text.find("\\xc2\\x9b31mred \\xc2\\x9d0;title\\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("raw \\x9b2J"), std::string::npos) << text;
  EXPECT_NE(text.find("3/7/97 2:05:09 \\xe2\\x80\\xaemp"), std::string::npos) << text;
  // Searching for 9B alone covers both the stray byte and the second half of C2 9B.
  for (const std::string raw : {"\x9b", "\xc2\x9d", "\xe2\x80\xae", "\x07"}) {
    EXPECT_EQ(text.find(raw), std::string::npos) << text;
  }
}

TEST(LogFolderInUseTest, LocksTellAnExclusiveFlockHeld) {
  // In /proc/locks the device's major and minor numbers are in hex and the inode in decimal, so fe
  // is 254, 103 is 259 and 0a is 10 in the calls below. An exclusive flock shows as FLOCK with
  // WRITE.
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 700 fe:00:12 0 EOF\n"
      "2: FLOCK  ADVISORY  READ 701 fe:00:13 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 702 fe:00:14 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 703 fe:00:15 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 704 103:0a:16 0 EOF\n";
  EXPECT_FALSE(LocksHoldFile(locks, 254, 0, 12));  // a record lock
  EXPECT_FALSE(LocksHoldFile(locks, 254, 0, 13));  // shared
  EXPECT_TRUE(LocksHoldFile(locks, 254, 0, 14));
  EXPECT_FALSE(LocksHoldFile(locks, 254, 0, 15));  // waited for, not held
  EXPECT_TRUE(LocksHoldFile(locks, 259, 10, 16));
  EXPECT_FALSE(LocksHoldFile(locks, 254, 1, 14));
  // The inodes in the list begin with 1, but none is 1: numbers are compared whole.
  EXPECT_FALSE(LocksHoldFile(locks, 254, 0, 1));
  EXPECT_FALSE(LocksHoldFile("", 254, 0, 14));
}

TEST(LogFolderInUseTest, AFlockOnTheLockFileBesideTheLogMeansItRuns) {
  if (::access("/proc/locks", R_OK) != 0) GTEST_SKIP() << "no /proc/locks here";
  TempFolder folder("tavolin-checklog");
  ASSERT_FALSE(folder.Path().empty());
  const std::string log = folder.Path() + "/tavolin.log";
  // Neither the log nor the lock file exists yet, which counts as not in use.
  EXPECT_EQ(LogFolderInUse(log), LogInUse::kNo);
  // As the program locks it; a lock on the folder itself is no running copy.
  const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  ASSERT_EQ(::flock(folderFd, LOCK_EX | LOCK_NB), 0);
  const int fd = ::open(LockFileIn(folder.Path()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The lock file is there and open by now, but nobody holds a lock on it: its presence alone
  // means nothing.
  EXPECT_EQ(LogFolderInUse(log), LogInUse::kNo);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(LogFolderInUse(log), LogInUse::kYes);
  ::close(fd);
  ::close(folderFd);
  // Closing the descriptor drops the flock, so a lock file left behind does not pass for a running
  // copy.
  EXPECT_EQ(LogFolderInUse(log), LogInUse::kNo);
}

// Runs CheckLogFile on real files. SetUp only names the log and the cron file; a test starts with
// neither of them on disk.
class LogCheckFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    log_ = folder_.Path() + "/tavolin.log";
    cron_ = folder_.Path() + "/cronfile.tab";
  }
  static void Write(const std::string& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  CronCheckReport Check() {
    // The cron file is read anew at each call, so a test can rewrite it in between.
    return CheckLogFile(log_, ReadTodaysCronFile(cron_), Options(LogInUse::kNo));
  }

  TempFolder folder_{"tavolin-checklog"};
  std::string log_;
  std::string cron_;
};

TEST_F(LogCheckFileTest, ALogThatCannotBeReadIsStatus2WithTheReason) {
  CronCheckReport report = Check();
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(report.text, "tavolin-check: cannot open " + log_ + ": No such file or directory.\n");

  ASSERT_EQ(mkdir(log_.c_str(), 0755), 0);
  report = Check();
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(report.text,
            "tavolin-check: " + log_ + " is not read: it is a directory, not a regular file.\n");

  // mkfifo fails with EEXIST while the folder is still there.
  ASSERT_EQ(rmdir(log_.c_str()), 0);
  ASSERT_EQ(mkfifo(log_.c_str(), 0600), 0);  // refused, without waiting for a writer
  report = Check();
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(report.text,
            "tavolin-check: " + log_ + " is not read: it is a FIFO, not a regular file.\n");

  // When a source fails while it is read, the text is the error alone, with nothing of the lines
  // that came before.
  StringSource failing(Crlf(StartUp("3/7/97 2:05:09 pm")), 16, 40);
  report = CheckLogSource(failing, "tavolin.log", TodaysCronFile{}, Options(LogInUse::kNo));
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(report.text, "tavolin-check: cannot read tavolin.log: Input/output error.\n");
}

TEST_F(LogCheckFileTest, ReadsTheFileAndTodaysCronFileAsTheProgramDoes) {
  const LogCase& c = LogCases()[0];
  Write(log_, c.log, 0600);
  Write(cron_, *c.cron);
  CronCheckReport report = CheckLogFile(log_, ReadTodaysCronFile(cron_), Options(c.inUse));
  EXPECT_EQ(report.status, kCheckLoads);
  std::string expected = c.report;
  // The expected report has the bare names, so the real paths are put in. It must begin with the
  // log's name and hold the phrase about today's file: replace throws out_of_range if find gives
  // npos.
  expected.replace(0, std::string("tavolin.log").size(), log_);
  expected.replace(expected.find("today's cronfile.tab"),
                   std::string("today's cronfile.tab").size(), "today's " + cron_);
  EXPECT_EQ(report.text, expected);

  // A cron file that the program refuses, and one that does not load.
  const std::string refused = "Launches by slot (today's " + cron_ +
                              " cannot be read: it is refused; tavolin-check tells more):\n";
  Write(cron_, *c.cron, 0666);
  EXPECT_NE(Check().text.find(refused), std::string::npos) << Check().text;
  // A cron file that does not load costs the report its commands, not its counts: the 3 launches
  // of slot 1 come from the log.
  Write(cron_, "x true\r\n");
  EXPECT_NE(Check().text.find("Launches by slot (today's " + cron_ +
                              " does not load, so no command is shown; tavolin-check tells "
                              "why):\nSlot 1: 3 launched Ok"),
            std::string::npos)
      << Check().text;
}

TEST(LogCheckArgumentsTest, Parses) {
  struct Case {
    std::vector<std::string> arguments;
    bool log;
    std::optional<std::string> file;
    std::string error;
  };
  // A lone "--" ends the options, so "-odd.log" after it is a file name. Two files are named in
  // the order given, whether they came bare or through --log=.
  const std::vector<Case> cases = {
      {{"--log"}, true, std::nullopt, ""},
      {{"--log", "old.log"}, true, "old.log", ""},
      {{"old.log", "--log"}, true, "old.log", ""},
      {{"--log=old.log"}, true, "old.log", ""},
      {{"--log", "--", "-odd.log"}, true, "-odd.log", ""},
      {{"cronfile.tab"}, false, "cronfile.tab", ""},
      {{"--log="}, true, std::nullopt, "--log= needs a file name"},
      {{"--log", "--minutes", "5"},
       true,
       std::nullopt,
       "--minutes lists the launches of a cron file; it does not go with --log"},
      {{"--minutes=5", "--log", "a.log"},
       true,
       "a.log",
       "--minutes lists the launches of a cron file; it does not go with --log"},
      {{"--log=a.log", "b.log"}, true, "a.log", "one file at a time, not 'a.log' and 'b.log'"},
      {{"b.log", "--log=a.log"}, true, "b.log", "one file at a time, not 'b.log' and 'a.log'"},
      {{"--log", "--logs"}, true, std::nullopt, "unknown option '--logs'"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    const CronCheckCommandLine line = ParseCronCheckArguments(c.arguments);
    EXPECT_EQ(line.error, c.error);
    // After an error the other fields are not compared, so log and file in the error rows have no
    // effect.
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.log, c.log);
    EXPECT_EQ(line.file, c.file);
    EXPECT_FALSE(line.help);
  }
  EXPECT_TRUE(ParseCronCheckArguments({"--log", "--help"}).help);
  const std::string help = CronCheckHelp();
  // The help must hold these phrases word for word; the last spans a line break, so folding the
  // help anew means changing it here.
  for (const char* text : {"tavolin-check --log [LOGFILE]", "  --log ",
                           "0  the file loads; with --log, the log was read",
                           "with --log, the\n     log cannot be opened or read"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tavolin

// tavolin-check: the reports on cron files, the interval faults, a read
// error, and the reader's observer on the same files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check/checkreading.h"
#include "check/croncheck.h"
#include "checkreportcases.h"
#include "checkutil.h"
#include "core/cron/cronreader.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::StringSource;

using testing::Lines;
using testing::ReportCase;
using testing::ReportCases;
using testing::TestOptions;
using testing::Unwrap;

// The parameter is an index into ReportCases(), not the case itself, so each test looks its case
// up when it runs.
class ReportCaseTest : public ::testing::TestWithParam<std::size_t> {};

// Every report comes out the same however the source hands out its bytes.
TEST_P(ReportCaseTest, Reports) {
  const ReportCase& c = ReportCases()[GetParam()];
  // With one byte a time every CR LF pair, token and UTF-8 character is split between reads, and
  // five bytes split them at shifting places. A reader that judged a line end or a number from a
  // single buffer would give another report here.
  for (std::size_t chunk : {std::size_t{128}, std::size_t{5}, std::size_t{1}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    StringSource source(c.file, chunk);
    const CronCheckReport report =
        CheckCronSource(source, "cronfile.tab", TestOptions(c.minutes, c.editor));
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.text, c.report);
    std::istringstream lines(report.text);
    for (std::string line; std::getline(lines, line);) {
      // Columns, counting UTF-8 characters; the cases name the file briefly.
      const auto columns = std::count_if(line.begin(), line.end(), [](char ch) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a character
        // counts once, by its first byte. For example 0xC3 0xA9 is one column: 0xC3 masks to 0xC0
        // and counts, 0xA9 masks to 0x80 and does not.
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      });
      EXPECT_LE(columns, 79) << line;
    }
  }
}

// Range leaves out its upper end, so the indexes run from 0 to size() - 1 and a case added to
// ReportCases() is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, ReportCaseTest,
                         ::testing::Range(std::size_t{0}, ReportCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                           // The case name becomes part of the test name, so gtest needs it to be
                           // unique and made of letters, digits and underscores.
                           return std::string(ReportCases()[test.param].name);
                         });

// The first line of the report on a file whose second line is `token` and a
// command: the reason the token does not convert.
TEST(CronCheckTokenTest, TellsWhyATokenIsNoInterval) {
  // The range cases sit right at the limits: 2147483648 is one above the largest 32-bit signed
  // number, -2147483649 one below the smallest, and $100000000 is 2 to the power 32 in
  // hexadecimal. In the glued cases the number ends at the first character that is no digit of its
  // base: c after the decimal 5, s after the hexadecimal $1E.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"every", "\"every\" is not a number."},
      {"5.0", "\"5.0\" is not a number."},
      {"0x10", "\"0x10\" is not a number."},
      {"$", "\"$\" is not a number."},
      {"-", "\"-\" is not a number."},
      {"$-1", "\"$-1\" is not a number."},
      {"--5", "\"--5\" is not a number."},
      {"2147483648", "\"2147483648\" is out of the 32-bit range."},
      {"-2147483649", "\"-2147483649\" is out of the 32-bit range."},
      {"$100000000", "\"$100000000\" is out of the 32-bit range."},
      {"5calc.exe", "\"5calc.exe\" is a number glued to its command."},
      {"+$1Esol", "\"+$1Esol\" is a number glued to its command."},
      {";", "\";\" is a comment mark, and the cron file has no comments."},
      {"#", "\"#\" is a comment mark, and the cron file has no comments."},
      {"//", "\"//\" is a comment mark, and the cron file has no comments."},
      {"#5", "\"#5\" starts with a comment mark, and the cron file has no comments."},
  };
  for (const auto& [token, reason] : cases) {
    SCOPED_TRACE(token);
    StringSource source("1 true\r\n" + token + " x\r\n");
    const CronCheckReport report = CheckCronSource(source, "f", TestOptions());
    EXPECT_EQ(report.status, kCheckFails);
    // The reason, up to the failing line shown above its carets.
    const std::size_t start = report.text.find('\n') + 1;
    // The caret line begins with the four blanks found here, and the character before them is the
    // newline that ends the failing line shown. Searching back once more from lineEnd gives the
    // newline before that line, which is where the reason stops.
    const std::size_t lineEnd = report.text.rfind('\n', report.text.find("    ^") - 1);
    EXPECT_EQ(Unwrap(report.text.substr(start, report.text.rfind('\n', lineEnd - 1) - start)),
              "Line 2, column 1: " + reason);
  }
  EXPECT_EQ(ClassifyIntervalToken("5x"), CronTokenFault::kGluedToCommand);
  // Twenty nines do not fit in 64 bits either, so the range has to be judged without first holding
  // the value in a 64-bit integer.
  EXPECT_EQ(ClassifyIntervalToken("99999999999999999999"), CronTokenFault::kOutOfRange);
  EXPECT_EQ(ClassifyIntervalToken("x5"), CronTokenFault::kNotANumber);
  EXPECT_EQ(ClassifyIntervalToken("//5"), CronTokenFault::kCommentMark);
}

// A read error fails the load; the failing slot keeps what was read of it.
TEST(CronCheckTest, ReadErrorFailsWithWhatWasRead) {
  const std::string file = "5 true\r\n-3  true";
  StringSource source(file + " more\r\n", 4, file.size());
  // Three minutes are too few for the entry that runs every 5, and an interval of -3 never runs,
  // so the list of launches comes out as "none".
  const CronCheckReport report = CheckCronSource(source, "cronfile.tab", TestOptions(3));
  EXPECT_EQ(report.status, kCheckFails);
  EXPECT_EQ(report.text,
            "cronfile.tab does not load.\n"
            "Line 2, column 9: the file cannot be read: Input/output error.\n"
            "\n"
            "Slots the failed load keeps (Restart cron would run them):\n"
            "Slot 1, line 1: every 5 minutes\n"
            "    [true]\n"
            "Slot 2, partly read: never (interval -3)\n"
            "    [true]\n"
            "\n"
            "Launches in the first 3 minutes after Restart cron:\n"
            "    none\n");
}

// A file made as it is read: `head`, `count` bytes `filler`, then `tail`,
// in pieces of at most `piece` bytes; nothing of it is held.
class GeneratedSource : public ByteSource {
 public:
  GeneratedSource(std::string head, char filler, std::size_t count, std::string tail,
                  std::size_t piece = 1 << 16)
      : head_(std::move(head)),
        filler_(filler),
        count_(count),
        tail_(std::move(tail)),
        piece_(piece) {}

  // Follows the contract of read(2) as far as the reader needs it: a short count is allowed, and 0
  // means the end of the file. This source reports no errors.
  ssize_t Read(void* buffer, std::size_t size) override {
    auto* out = static_cast<char*>(buffer);
    std::size_t given = 0;
    const std::size_t total = head_.size() + count_ + tail_.size();
    // The cap holds even when the caller's buffer is larger, so a test decides where the pieces
    // end.
    size = std::min(size, piece_);
    while (given < size && at_ < total) {
      // The part a byte comes from follows from its offset alone, so a piece may run across both
      // borders. With a head of 2 bytes and a count of 3, offsets 0 and 1 are the head, 2 to 4 the
      // filler, and offset 5 is tail_[0].
      if (at_ < head_.size()) {
        out[given] = head_[at_];
      } else if (at_ < head_.size() + count_) {
        out[given] = filler_;
      } else {
        out[given] = tail_[at_ - head_.size() - count_];
      }
      ++given;
      ++at_;
    }
    return static_cast<ssize_t>(given);
  }

 private:
  std::string head_;
  char filler_;
  std::size_t count_;
  std::string tail_;
  std::size_t piece_;
  // Offset of the next byte to hand out. It is not set back, so a source serves one reading and
  // each check needs a new one.
  std::size_t at_ = 0;
};

// The report keeps only the bytes near where the reader stopped: a long
// line before them changes nothing that it shows, however long it is, and
// in pieces of any size.
TEST(CronCheckTest, ALongLineBeforeWhereTheReaderStopsChangesNothing) {
  struct Case {
    const char* name;
    std::string head;  // then the long line's filler
    std::string tail;
    std::string shows;  // what the report shows of the bytes after the long line
  };
  const std::vector<Case> cases = {
      {"loads, the table full", "5 true ", "\r\n7 true\r\n", "\n    line 21: 9 true more\n"},
      {"a bad interval further on", "5 true ", "\r\n  bad token\r\n3 true\r\n",
       "\n      bad token\n      ^^^\n"},
      {"a bad interval right after it", "5 true ", "\r\nbad", "\n    bad9 true more\n    ^^^^\n"},
      {"a Ctrl-Z further on", "5 true ", "\r\n\x1a\r\n1 true after\r\nlast\r\n",
       "\n    line 3: 1 true after\n"},
      {"the table full after it", Lines(19) + "20 true ", "\r\n21 true\r\nlast one\r\n",
       "\n    line 21: 21 true\n    line 22: last one\n"},
      {"a lone CR in what is not read", Lines(19) + "20 true ", "\r\n21 true\rlast\r\n",
       "\nLine 21 ends in a lone CR"},
  };
  const CronCheckOptions options = TestOptions(0, true, 0);  // every line whole
  // More than a piece of the reader after where it stops.
  std::string more;
  // Each line is 13 bytes, 104,000 in all, against 65,536 for the larger piece.
  for (int i = 0; i < 8000; ++i) more += "9 true more\r\n";
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      GeneratedSource small(c.head, 'x', 300, c.tail + more, piece);
      // The filler of 300 bytes in the small file is already longer than a slot's command can be,
      // so the command is cut in both files and the reports can be equal. The big file is smaller
      // for pieces of 7 bytes, as even 1 MiB takes about 150,000 reads.
      GeneratedSource big(c.head, 'x', piece < 100 ? 1u << 20 : 8u << 20, c.tail + more, piece);
      const CronCheckReport expected = CheckCronSource(small, "cronfile.tab", options);
      const CronCheckReport got = CheckCronSource(big, "cronfile.tab", options);
      // Checked on the small file first: two reports that both lack the text would still be equal
      // to each other.
      EXPECT_NE(expected.text.find(c.shows), std::string::npos) << expected.text;
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.text, expected.text);
    }
  }
}

// A token after an endless run of blanks: its line is shown short, the
// column told in full.
TEST(CronCheckTest, AnEndlessLeadBeforeATokenIsShownShort) {
  // 64 MiB of blanks put the x at column 67,108,865.
  const std::size_t blanks = std::size_t{64} << 20;
  GeneratedSource source("1 true\n", ' ', blanks, "x y\n");
  const CronCheckReport report = CheckCronSource(source, "cronfile.tab", TestOptions(0, true, 0));
  EXPECT_EQ(report.status, kCheckFails);
  // The three dots and 61 blanks make 64 columns, the same as the blanks before the caret, so the
  // caret stands right under the x.
  EXPECT_NE(report.text.find("Line 2, column " + std::to_string(blanks + 1) +
                             ": \"x\" is not a number.\n    ..." + std::string(61, ' ') +
                             "x y\n    " + std::string(64, ' ') + "^\n"),
            std::string::npos)
      << report.text.substr(0, 2000);
  // Catches a report that copies the blanks anywhere else, which the search above would miss.
  EXPECT_LT(report.text.size(), 2000u);
}

// What the reader read is let go as it reads on: a one-line file much
// longer than the bytes kept.
TEST(CronCheckTest, ReadingKeepsABoundedPartOfTheFile) {
  GeneratedSource source("5 true ", 'x', std::size_t{64} << 20, "\r\n");
  check::RecordingSource recorded(source);
  check::Recorder recorder;
  CronTable table;
  ClearCronTable(table);
  EXPECT_TRUE(LoadCronTable(recorded, table, &recorder));
  // The bound does not depend on the file's length, so it fails if the recorder holds on to all 64
  // MiB.
  EXPECT_LE(recorded.KeptBytes(), 2 * check::RecordingSource::kKept);
  ASSERT_EQ(recorder.entries.size(), 1u);
  EXPECT_TRUE(recorder.entries[0].commandCut);
  // The last bytes read are there; what lies further back is not.
  EXPECT_EQ(recorded.From((std::size_t{64} << 20) + 7), "\r\n");
  // The head is 7 bytes, so the offset asked for above is that of the final CR LF. Offset 0 was
  // let go long before, and an offset no longer kept gives an empty string.
  EXPECT_EQ(recorded.From(0), "");
}

// ---------------------------------------------------------------------------
// The reader's observer.

class RecordingObserver : public CronReadObserver {
 public:
  // Flags are written out just when they are set, so an expected string without "tokenCut" also
  // demands that the flag is off.
  void OnEntry(const CronEntryRead& e) override {
    events.push_back("entry " + std::to_string(e.slot) + " at " + Where(e.at) + " token " +
                     std::string(e.token) + " value " + std::to_string(e.value) +
                     (e.tokenCut ? " tokenCut" : "") + (e.commandCut ? " commandCut" : ""));
  }
  // The token is written even when it is empty, which leaves two blanks before "errno" in the text
  // of a read error.
  void OnFailure(const CronReadFailure& f) override {
    events.push_back(
        std::string(f.kind == CronReadFailure::Kind::kReadError ? "read error " : "bad interval ") +
        std::to_string(f.slot) + " at " + Where(f.at) + " token " + std::string(f.token) +
        (f.tokenCut ? " tokenCut" : "") +
        (f.error != 0 ? " errno " + std::to_string(f.error) : ""));
  }
  void OnCtrlZ(const CronFilePosition& at) override { events.push_back("ctrl-z at " + Where(at)); }
  void OnLoneCr(int line) override { events.push_back("lone cr " + std::to_string(line)); }
  void OnEntryLimit(const CronFilePosition& at) override {
    events.push_back("limit at " + Where(at));
  }

  // Lines and columns count from 1 and offsets from 0, so the first byte of a file is 1:1@0.
  static std::string Where(const CronFilePosition& at) {
    return std::to_string(at.line) + ":" + std::to_string(at.column) + "@" +
           std::to_string(at.offset);
  }
  // One list for all kinds of event, so that comparing it checks their order too.
  std::vector<std::string> events;
};

struct ObserverCase {
  const char* name;
  std::string file;
  std::vector<std::string> events;
};

TEST(CronReadObserverTest, TellsWhereAndWhy) {
  const std::vector<ObserverCase> cases = {
      {"Entries",
       "5 a\r\n\r\n  $1E\tb\n-3 c",
       {"entry 1 at 1:1@0 token 5 value 5", "entry 2 at 3:3@9 token $1E value 30",
        "entry 3 at 4:1@15 token -3 value -3"}},
      {"BadInterval",
       "5 a\r\n\t;x b\r\n",
       {"entry 1 at 1:1@0 token 5 value 5", "bad interval 2 at 2:2@6 token ;x"}},
      {"BadLongToken",
       std::string(33, '7') + " a",
       {"bad interval 1 at 1:1@0 token " + std::string(32, '7') + " tokenCut"}},
      {"TokenCut",
       std::string(31, '0') + "5abc",
       {"entry 1 at 1:1@0 token " + std::string(31, '0') + "5 value 5 tokenCut"}},
      {"Exactly32",
       std::string(31, '0') + "5 abc",
       {"entry 1 at 1:1@0 token " + std::string(31, '0') + "5 value 5"}},
      {"CommandCut",
       "5 " + std::string(300, 'x') + "\r\n6 " + std::string(254, 'y') + "\r\n",
       {"entry 1 at 1:1@0 token 5 value 5 commandCut", "entry 2 at 2:1@304 token 6 value 6"}},
      {"LoneCrs",
       "5 a\r\r\n6 b\n\r7 c\r",
       {"lone cr 1", "entry 1 at 1:1@0 token 5 value 5", "entry 2 at 3:1@6 token 6 value 6",
        "lone cr 4", "entry 3 at 5:1@11 token 7 value 7"}},
      {"CtrlZ",
       "5 a\r\n  \x1a"
       "6 b",
       {"entry 1 at 1:1@0 token 5 value 5", "ctrl-z at 2:3@7"}},
      {"CrBeforeCtrlZ", "5 a\r\x1a", {"entry 1 at 1:1@0 token 5 value 5", "ctrl-z at 2:1@4"}},
      {"Limit", Lines(21), {}},
  };
  for (const ObserverCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected = c.events;
    if (std::string(c.name) == "Limit") {
      int offset = 0;
      for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(i);
        expected.push_back("entry " + n + " at " + n + ":1@" + std::to_string(offset) + " token " +
                           n + " value " + n);
        offset += static_cast<int>(n.size() * 2 + 8);
      }
      expected.push_back("limit at 21:1@" + std::to_string(offset));
    }
    for (std::size_t chunk : {std::size_t{128}, std::size_t{3}, std::size_t{1}}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      RecordingObserver observer;
      CronTable table;
      ClearCronTable(table);
      StringSource source(c.file, chunk);
      // The result is left unchecked because the table mixes files that load with files that do
      // not.
      LoadCronTable(source, table, &observer);
      EXPECT_EQ(observer.events, expected);
    }
  }
}

TEST(CronReadObserverTest, ReadErrorTellsErrnoAndPlace) {
  RecordingObserver observer;
  CronTable table;
  ClearCronTable(table);
  StringSource source("5 a\r\n12 xyz", 128, 9);
  EXPECT_FALSE(LoadCronTable(source, table, &observer));
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "entry 1 at 1:1@0 token 5 value 5",
                                 "read error 2 at 2:5@9 token  errno " + std::to_string(EIO)}));
}

// With or without an observer the reader reads the same bytes and loads the
// same table.
TEST(CronReadObserverTest, ObserverChangesNothing) {
  std::vector<std::string> files;
  for (const ReportCase& c : ReportCases()) files.push_back(c.file);
  // Slot 20 gets a command too long to keep, and the lines added next lie beyond a full table.
  // Comparing BytesRead() on this file shows whether an observer makes the reader go further than
  // it would alone.
  std::string huge = Lines(19) + "20 " + std::string(400, 'w') + "\r\n";
  while (huge.size() < 100000) huge += "30 more\r\n";
  files.push_back(huge);
  for (const std::string& file : files) {
    for (std::size_t chunk : {std::size_t{128}, std::size_t{7}}) {
      CronTable plain;
      CronTable observed;
      ClearCronTable(plain);
      ClearCronTable(observed);
      StringSource plainSource(file, chunk);
      StringSource observedSource(file, chunk);
      RecordingObserver observer;
      // Failed loads are compared as well, so the slots below must match even where a file was
      // given up halfway.
      EXPECT_EQ(LoadCronTable(plainSource, plain),
                LoadCronTable(observedSource, observed, &observer));
      EXPECT_EQ(plainSource.BytesRead(), observedSource.BytesRead());
      for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].Interval, observed[i].Interval);
        EXPECT_EQ(plain[i].Command.View(), observed[i].Command.View());
      }
    }
  }
}

}  // namespace
}  // namespace tavolin

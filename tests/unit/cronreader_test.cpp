// The reading rules of the cron file, on in-memory sources.

#include "core/cron/cronreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"
namespace tavolin {
namespace {

using testing::StringSource;
using testing::WorkedExampleWithBadLine5;
using testing::kWorkedExample;

// The command is a std::string and not a C string, so that expected text with a NUL byte in it
// keeps its full length.
struct Slot {
  std::int32_t interval;
  std::string command;
};

// The filled slots first; every slot after them must be empty.
void ExpectTable(const CronTable& table, const std::vector<Slot>& slots) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("slot " + std::to_string(i + 1));
    EXPECT_EQ(table[i].Counter, 0);
    if (i < slots.size()) {
      EXPECT_EQ(table[i].Interval, slots[i].interval);
      EXPECT_EQ(table[i].Command.View(), slots[i].command);
    } else {
      EXPECT_EQ(table[i].Interval, 0);
      EXPECT_EQ(table[i].Command.View(), "");
    }
  }
}

// The slots are compared when result is false too: a failed load keeps the entries completed
// before the bad line.
struct LoadCase {
  const char* name;
  std::string file;
  bool result;
  std::vector<Slot> slots;
};

// Numbered lines whose interval equals their position: Lines(2) is "1 cmd1", "2 cmd2", each with
// its line end. Slots() builds the matching expectation.
std::string Lines(int count, const std::string& lineEnd = "\r\n") {
  std::string file;
  for (int i = 1; i <= count; ++i) file += std::to_string(i) + " cmd" + std::to_string(i) + lineEnd;
  return file;
}

std::vector<Slot> Slots(int count) {
  std::vector<Slot> slots;
  for (int i = 1; i <= count; ++i) slots.push_back({i, "cmd" + std::to_string(i)});
  return slots;
}

// Blanks, control characters and line ends before a number are skipped, and Ctrl-Z ends the file
// wherever it stands. After the number, blanks are dropped but a tab belongs to the command. A
// negative interval becomes 1, which includes $80000000, as it wraps to the lowest 32-bit value.
// Anything else that is not a number ends the load with false, unless 20 entries are already
// stored: the bogus 21st line is never looked at.
const std::vector<LoadCase>& LoadCases() {
  // The length cases follow from two limits. A number token ends after 32 characters, so 31 zeros
  // and a 5 give the interval 5 and leave "abcdefgh tail" as the command, while the shorter
  // "5calc.exe" is one invalid token. A command is cut at 255 characters before its leading blanks
  // go: of " xxx..." one blank and 254 x are stored and 254 x remain, but a leading tab stays and
  // makes the full 255.
  static const std::vector<LoadCase> cases = {
      {"WorkedExample",
       kWorkedExample,
       true,
       {{5, "calc.exe"},
        {60, "notepad.exe readme.txt"},
        {0, "write.exe"},
        {1, "clock.exe"},
        {30, "\tsol.exe"},
        {15, ""},
        {10, "pbrush.exe  "}}},
      {"WorkedExampleBadLine5",
       WorkedExampleWithBadLine5(),
       false,
       {{5, "calc.exe"}, {60, "notepad.exe readme.txt"}, {0, "write.exe"}}},

      {"EmptyFile", "", true, {}},
      {"FirstCharCtrlZ",
       "\x1a"
       "5 calc.exe\r\n",
       true,
       {}},
      {"BlanksTabsEmptyLines", " \t \r\n\r\n\t\r\n   \n\r", true, {}},
      {"BlanksThenCtrlZ",
       "   \x1a"
       "5 calc.exe",
       true,
       {}},
      {"TrailingEmptyLines", "5 a\r\n\r\n  \r\n\t\r\n", true, {{5, "a"}}},

      {"ZeroTakesItsSlot",
       "0 notepad.exe\r\n7 calc.exe",
       true,
       {{0, "notepad.exe"}, {7, "calc.exe"}}},
      {"NegativeIsOne", "-5 calc.exe", true, {{1, "calc.exe"}}},
      {"MostNegativeIsOne", "-2147483648 calc.exe", true, {{1, "calc.exe"}}},
      {"TabKept", "5\tcalc.exe", true, {{5, "\tcalc.exe"}}},
      {"BlanksDropped", "5    calc.exe  x ", true, {{5, "calc.exe  x "}}},
      {"BlankThenTabKept", "5  \t calc", true, {{5, "\t calc"}}},
      {"NumberAlone", "15", true, {{15, ""}}},
      {"NumberThenBlanks", "15   \r\n", true, {{15, ""}}},
      {"NumberThenCtrlZ", "15\x1a", true, {{15, ""}}},
      {"OtherControlCharsSkipped", "\x01\x02\x1f 5 a", true, {{5, "a"}}},

      {"WordFails", "5 a\r\nword x\r\n6 b\r\n", false, {{5, "a"}}},
      {"SemicolonFails", "5 a\r\n;6 b\r\n7 c\r\n", false, {{5, "a"}}},
      {"GluedCommandFails", "5 a\r\n5calc.exe\r\n7 c\r\n", false, {{5, "a"}}},
      {"FirstLineFails", "x 5\r\n", false, {}},

      {"Limits",
       "2147483647 a\r\n$7FFFFFFF b\r\n$80000000 c\r\n",
       true,
       {{2147483647, "a"}, {2147483647, "b"}, {1, "c"}}},
      {"DecimalOverflowFails", "1 a\r\n2147483648 b\r\n", false, {{1, "a"}}},
      {"HexOverflowFails", "1 a\r\n$100000000 b\r\n", false, {{1, "a"}}},

      {"TokenSplitsAt32",
       std::string(31, '0') + "5abcdefgh tail\r\n6 b",
       true,
       {{5, "abcdefgh tail"}, {6, "b"}}},
      {"LongDigitRunFails", std::string(40, '1') + " a", false, {}},
      {"CommandCutAt255",
       "5 " + std::string(300, 'x') + "\r\n7 next\r\n",
       true,
       {{5, std::string(254, 'x')}, {7, "next"}}},
      {"CommandOf255",
       "5\t" + std::string(254, 'y') + "\r\n6 b",
       true,
       {{5, "\t" + std::string(254, 'y')}, {6, "b"}}},

      {"LoneCR", "5 a\r6 b\r7 c", true, {{5, "a"}, {6, "b"}, {7, "c"}}},
      {"LoneLF", "5 a\n6 b\n7 c\n", true, {{5, "a"}, {6, "b"}, {7, "c"}}},
      {"CRLF", "5 a\r\n6 b\r\n7 c\r\n", true, {{5, "a"}, {6, "b"}, {7, "c"}}},
      {"LFThenCR", "5 a\n\r6 b", true, {{5, "a"}, {6, "b"}}},
      {"CRCRLF", "5 a\r\r\n6 b", true, {{5, "a"}, {6, "b"}}},
      {"LineEndsAfterCutCommand",
       "5 " + std::string(260, 'z') + "\n6 b",
       true,
       {{5, std::string(254, 'z')}, {6, "b"}}},

      {"CtrlZMidCommand", "5 calc\x1a.exe\r\n6 b\r\n", true, {{5, "calc"}}},
      {"CtrlZInLineRest",
       "5 " + std::string(256, 'q') +
           "\x1a"
           "\r\n6 b",
       true,
       {{5, std::string(254, 'q')}}},

      {"TwentyOfTwentyFive", Lines(25), true, Slots(20)},
      {"Invalid21stIgnored", Lines(20) + "bogus line\r\n", true, Slots(20)},

      {"NulBytes",
       std::string("\0\0"
                   "5 a\0b\r\n",
                   9),
       true,
       {{5, std::string("a\0b", 3)}}},
      {"HighBytes", "5 \xe9t\xe9\xff\r\n", true, {{5, "\xe9t\xe9\xff"}}},
  };
  return cases;
}

// The parameter is an index into LoadCases(), so a failure prints a short number and the name
// generator below can look up the case.
class LoadCronTableCaseTest : public ::testing::TestWithParam<std::size_t> {};

// Every case with whole buffers and with short reads: the result must not
// depend on how the source hands out its bytes.
TEST_P(LoadCronTableCaseTest, ReadsTable) {
  const LoadCase& c = LoadCases()[GetParam()];
  // Small chunks split numbers, commands and CR LF pairs between two reads; with 1, every byte
  // comes in a read of its own.
  for (std::size_t chunk : {std::size_t{128}, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    CronTable table;
    // LoadCronTable gets a cleared table, and a new one for each chunk size, so a slot it fails to
    // fill cannot pass on values from an earlier round.
    ClearCronTable(table);
    StringSource source(c.file, chunk);
    EXPECT_EQ(LoadCronTable(source, table), c.result);
    ExpectTable(table, c.slots);
  }
}

// The range follows the size of the list, so a new case is picked up without a change here. Its
// name becomes part of the test name and must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, LoadCronTableCaseTest,
                         ::testing::Range(std::size_t{0}, LoadCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                           return std::string(LoadCases()[test.param].name);
                         });

TEST(ConvertIntervalTokenTest, Converts) {
  // A sign comes before the $ of a hexadecimal number. Hexadecimal digits fill 32 bits and are
  // then read as signed: $FFFFFFFF is -1, so -$FFFFFFFF is 1, and $80000000 is the lowest value,
  // which negation leaves unchanged. Leading zeros do not count towards the size. The lowest value
  // is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const std::vector<std::pair<const char*, std::int32_t>> good = {
      {"5", 5},
      {"+5", 5},
      {"0005", 5},
      {"$05", 5},
      {"$1E", 30},
      {"$1e", 30},
      {"+$1E", 30},
      {"-$1", -1},
      {"$FFFFFFFF", -1},
      {"0", 0},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$000000000001", 1},
      {"-$FFFFFFFF", 1},
  };
  for (const auto& [token, value] : good) {
    SCOPED_TRACE(token);
    const std::optional<std::int32_t> result = ConvertIntervalToken(token);
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, value);
  }
}

// The whole token has to be a number: one sign at most, at least one digit, no blank on either
// side, no 0x prefix. The decimal range is that of a signed 32-bit integer, so 2147483648 is
// rejected here although -2147483648 converts. In hexadecimal, a ninth significant digit is too
// many.
TEST(ConvertIntervalTokenTest, Rejects) {
  for (const char* token :
       {"5x",         "5.0",        "1e3", "0x10",       "$-1",
        "-",          "$",          "+",   "",           "+$",
        "--5",        "+-5",        "$G",  "2147483648", "-2147483649",
        "$100000000", "$FFFFFFFF0", " 5",  "5 ",         "99999999999999999999"}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(ConvertIntervalToken(token).has_value());
  }
}

TEST(TrimLeadingSpacesTest, DropsBlanksOnly) {
  // Only the blank itself is dropped. A tab or control character stops the trimming, and blanks at
  // the end stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   calc.exe  ", "calc.exe  "},
      {"\t calc", "\t calc"},
      {"     ", ""},
      {"", ""},
      {"calc", "calc"},
      {" \x01x", "\x01x"},
  };
  for (const auto& [in, out] : cases) {
    ShortString text(in);
    TrimLeadingSpaces(text);
    EXPECT_EQ(text.View(), out);
  }
  // A text of 255 characters, the most a command holds: all 250 letters must move to the front and
  // the length must drop by five.
  ShortString full(std::string(5, ' ') + std::string(250, 'a'));
  TrimLeadingSpaces(full);
  EXPECT_EQ(full.View(), std::string(250, 'a'));
}

struct ReadErrorCase {
  const char* name;
  std::string file;  // the source fails once all of it is handed out
  std::vector<Slot> slots;
};

// What survives a read error: the entries completed before it, and of the
// failing line what had been stored, without the negative-interval rule
// and without trimming.
TEST(LoadCronTableReadErrorTest, KeepsWhatWasRead) {
  // In "-3  clock" the error comes while the command is read, so -3 has not become 1 and both
  // blanks are still there. With 260 c the 255 characters are full, two blanks and 253 c, and the
  // error comes while the rest of the line is skipped. A number cut short, as in "12", stores
  // nothing. "AtEndTest" fails after a complete entry, and "AtStart" fails where a truly empty
  // file would succeed.
  const std::vector<ReadErrorCase> cases = {
      {"InTextStep", "5 a\r\n-3  clock", {{5, "a"}, {-3, "  clock"}}},
      {"InLineStep",
       "5 a\r\n-3  " + std::string(260, 'c'),
       {{5, "a"}, {-3, "  " + std::string(253, 'c')}}},
      {"InNumberStep", "5 a\r\n12", {{5, "a"}}},
      {"WhileSkippingToNumber", "5 a\r\n\r\n  ", {{5, "a"}}},
      {"AtEndTest", "5 a\r\n6 b\r\n", {{5, "a"}, {6, "b"}}},
      {"AtStart", "", {}},
  };
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {std::size_t{128}, std::size_t{3}}) {
      CronTable table;
      ClearCronTable(table);
      // The source holds one more valid line past the point of failure. A reader that ignored the
      // error would store its 9, or be caught by callsAfterFailure.
      StringSource source(c.file + "\r\n9 never read\r\n", chunk, c.file.size());
      EXPECT_FALSE(LoadCronTable(source, table));
      ExpectTable(table, c.slots);
      EXPECT_EQ(source.callsAfterFailure, 0);
    }
  }
}

TEST(LoadCronTableTest, BinaryGarbageNeverBreaksInvariants) {
  // The fixed seed repeats the same files on every run, so a failing round can be reproduced.
  std::mt19937 generator(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string file(static_cast<std::size_t>(generator() % 4000), '\0');
    for (char& c : file) c = static_cast<char>(byte(generator));
    // A random byte is Ctrl-Z once in 256, which would end most files early.
    if (round % 3 == 0) {
      // Fewer Ctrl-Z bytes, so that more of the file is read.
      std::replace(file.begin(), file.end(), '\x1a', '\r');
    }
    CronTable table;
    ClearCronTable(table);
    // Chunk sizes run from 1 to 130.
    StringSource source(file, 1 + round % 130);
    // The rules are promised for a successful load only; as the read-error cases show, a failed
    // one can leave a negative interval or leading blanks.
    if (LoadCronTable(source, table)) {
      for (const CronEntry& entry : table) {
        EXPECT_GE(entry.Interval, 0);
        EXPECT_EQ(entry.Counter, 0);
        EXPECT_FALSE(entry.Command.View().starts_with(' '));
        EXPECT_LE(entry.Command.Length(), 255u);
      }
    }
  }
}

// The table itself tells which commands were cut, with or without an
// observer: a line that goes on after 255 characters of command text, not
// one that ends there.
TEST(LoadCronTableTest, TheTableKnowsWhichCommandsWereCut) {
  const std::string full(254, 'f');                       // 255 with the separating blank
  const std::string file = "1 " + full + "\r\n" +         // exactly 255: whole
                           "2 " + full + "g\r\n" +        // one more: cut
                           "3 " + full + " \n" +          // a trailing blank is cut too
                           "4 " + full + "\x1a" + "5 x";  // Ctrl-Z ends it whole
  CronTable table;
  ClearCronTable(table);
  // The file has no fifth entry, since Ctrl-Z hides "5 x". Loading would therefore not reset this
  // flag, and only ClearCronTable can.
  table[4].CommandCut = true;  // cleared with the rest
  ClearCronTable(table);
  StringSource source(file);
  ASSERT_TRUE(LoadCronTable(source, table));
  std::vector<bool> cut;
  for (const CronEntry& entry : table) cut.push_back(entry.CommandCut);
  EXPECT_EQ(cut, std::vector<bool>({false, true,  true,  false, false, false, false,
                                    false, false, false, false, false, false, false,
                                    false, false, false, false, false, false}));
  // The g is gone, so the text equals that of the first entry and CommandCut alone tells the two
  // apart.
  EXPECT_EQ(table[1].Command.View(), full);
}

// A huge file is read only up to its 20th entry: past the end of the 20th
// entry's line, at most the one buffer that the end test fills.
TEST(LoadCronTableTest, HugeFileReadOnlyToTwentiethEntry) {
  std::string file = Lines(19);
  // One blank and 254 w fill the command; the other 146 w must be skipped to find the line's end,
  // and those bytes count as read.
  file += "20 " + std::string(400, 'w') + "\r\n";  // a 20th line longer than a command
  // Taken before the filler is added, so that the reading beyond this point can be measured.
  const std::size_t endOfTwentieth = file.size();
  while (file.size() < 8 * 1024 * 1024) file += "30 more\r\n";

  CronTable table;
  ClearCronTable(table);
  StringSource source(file);
  EXPECT_TRUE(LoadCronTable(source, table));
  EXPECT_EQ(table[19].Interval, 20);
  EXPECT_EQ(table[19].Command.View(), std::string(254, 'w'));  // the blank counted, then dropped
  EXPECT_LE(source.BytesRead(), endOfTwentieth + 128);
}

}  // namespace
}  // namespace tavolin

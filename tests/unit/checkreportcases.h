/*
 * Pairs the text of small cron files with the complete report expected for each, so that a change
 * of wording, wrapping or line counting in the checker shows as a difference in one named case.
 * ReportCases builds the table once and hands out a reference to it. Most files and reports are
 * spelled out in place, while long ones are put together from Lines, TwentyFiveLineReport and
 * kWorkedExampleReport. Several cases cut or extend these shared texts, so an edit to one of them
 * changes the expectations of more than one case.
 */
#pragma once
// The table of cron files and the reports tavolin-check gives on them, used
// by croncheck_test.cpp.

#include <string>
#include <vector>

#include "check/croncheck.h"
#include "checkutil.h"
#include "testutil.h"

namespace tavolin::testing {

// The rows in ReportCases fill this struct by position, not by name. A new field must therefore go
// at the end and have a default, or the existing rows no longer match the order of the fields.
struct ReportCase {
  // Points at a string literal, so nothing owns or frees it. The names in the table are distinct
  // and made of letters and digits only, which is also what googletest demands of the name of a
  // parameterized test.
  const char* name;
  // The bytes of the cron file, with its line ends written out, because CR LF, a lone LF, a lone
  // CR and a Ctrl-Z each lead to a different report. A plain literal ends at its first zero byte,
  // so a file that holds one would need a string built with an explicit length.
  std::string file;
  // With 0 the expected report has no list of launches. With a larger number the list is there
  // even if nothing runs: NothingToLaunch asks for 5 minutes and gets "none". A slot is due at the
  // multiples of its interval, so in WorkedExampleMinutes slot 1, every 5 minutes, appears at
  // minutes 5 and 10, and slot 7 only at minute 10.
  int minutes;
  // Tells only whether the file loads, and so must agree with the first line of the report.
  // Warnings marked "!" do not change it: CommandCutFails is kCheckLoads although its one command
  // fails at each launch.
  int status;
  // The whole text, blank lines and final line end included. The lines are folded for 80 columns,
  // the default of TestOptions, which leaves 79 to use. CommandCut shows the sums: 4 blanks, a
  // bracket and 74 x's make 79, then 4 blanks and 75 x's make 79 twice, and the last 30 bring the
  // x's to 254, what is kept of the 300 in the file.
  std::string report;
  // Whether a text editor is to be found, as in the parameter of the same name of TestOptions. It
  // stands last with a default so that rows can leave it out. Only Commands sets it to false, to
  // get the warning on its notepad slot.
  bool editor = true;
};

inline std::string TwentyFiveLineReport() {
  // Counts the entries that were read, 20, not the 25 lines of the file. The second line end makes
  // the blank line before the first slot.
  std::string report = "cronfile.tab loads: 20 entries.\n\n";
  // Lines writes no blank lines, so slot number, line number, interval and the last word of the
  // command are all the same number here. The bound of 20 is the size of the table, as the heading
  // of the unread lines says.
  for (int i = 1; i <= 20; ++i) {
    const std::string n = std::to_string(i);
    // An interval of 1 is worded without a number: i = 1 gives "every minute" and i = 2 gives
    // "every 2 minutes". The parentheses are needed, as + binds tighter than ?:. No PATH warning
    // follows the words, because TestOptions counts "true" among the programs it finds.
    report += "Slot " + n + ", line " + n + ": " +
              (i == 1 ? std::string("every minute") : "every " + n + " minutes") + "\n" +
              "    [true] [" + n + "]\n";
  }
  // Unread lines are quoted as they stand in the file, not split into bracketed words, since they
  // were never taken as entries. The leading line end is the blank line after slot 20. A cut
  // before "\nNot read" drops it as well, so the remaining text ends right after the last slot, as
  // a report without unread lines does.
  report +=
      "\n"
      "Not read, as the table is full after 20 entries:\n"
      "    line 21: 21 true 21\n"
      "    line 22: 22 true 22\n"
      "    line 23: 23 true 23\n"
      "    line 24: 24 true 24\n"
      "    line 25: 25 true 25\n";
  return report;
}

// What the report says of the documented example.
inline const std::string kWorkedExampleReport =
    "cronfile.tab loads: 7 entries.\n"
    "\n"
    "Slot 1, line 1: every 5 minutes\n"
    "    [calc.exe]\n"
    "Slot 2, line 2: every 60 minutes\n"
    "    [notepad.exe] [readme.txt]\n"
    "    ! notepad.exe is not found on PATH\n"
    "Slot 3, line 4: never\n"
    "    [write.exe]\n"
    "    ! never launched: the interval is 0\n"
    "    ! write.exe is not found on PATH\n"
    "Slot 4, line 5: every minute (written -3)\n"
    "    [clock.exe]\n"
    "    ! every minute, as the interval is negative\n"
    "    ! clock.exe is not found on PATH\n"
    "Slot 5, line 6: every 30 minutes (written $1E)\n"
    "    [sol.exe]\n"
    "Slot 6, line 7: every 15 minutes\n"
    "    (no words)\n"
    "    ! the command is empty: every launch fails\n"
    "Slot 7, line 8: every 10 minutes\n"
    "    [pbrush.exe]\n"
    "    ! pbrush.exe is not found on PATH\n";

// The table is made on the first call and shared by later ones, so references to its rows stay
// good until the program's static objects are destroyed. The rows copy kWorkedExampleReport,
// itself set up at run time, so the first call must not come before that string is initialized.
inline const std::vector<ReportCase>& ReportCases() {
  static const std::vector<ReportCase> cases = {
      {"WorkedExample", kWorkedExample, 0, kCheckLoads, kWorkedExampleReport},

      {"WorkedExampleBadLine5", WorkedExampleWithBadLine5(), 0, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 5, column 1: \"every\" is not a number.\n"
       "    every 3 minutes\n"
       "    ^^^^^\n"
       "    An entry begins with its interval, a whole number of minutes such as\n"
       "    5, -1 or $1E, then a blank or a tab and its command.\n"
       "\n"
       "Slots the failed load keeps (Restart cron would run them):\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [calc.exe]\n"
       "Slot 2, line 2: every 60 minutes\n"
       "    [notepad.exe] [readme.txt]\n"
       "    ! notepad.exe is not found on PATH\n"
       "Slot 3, line 4: never\n"
       "    [write.exe]\n"
       "    ! never launched: the interval is 0\n"
       "    ! write.exe is not found on PATH\n"},

      {"WorkedExampleMinutes", kWorkedExample, 10, kCheckLoads,
       kWorkedExampleReport + "\n"
                              "Launches in the first 10 minutes after a start:\n"
                              "    minute 1, slot 4 (fails): clock.exe\n"
                              "    minute 2, slot 4 (fails): clock.exe\n"
                              "    minute 3, slot 4 (fails): clock.exe\n"
                              "    minute 4, slot 4 (fails): clock.exe\n"
                              "    minute 5, slot 1: calc.exe\n"
                              "    minute 5, slot 4 (fails): clock.exe\n"
                              "    minute 6, slot 4 (fails): clock.exe\n"
                              "    minute 7, slot 4 (fails): clock.exe\n"
                              "    minute 8, slot 4 (fails): clock.exe\n"
                              "    minute 9, slot 4 (fails): clock.exe\n"
                              "    minute 10, slot 1: calc.exe\n"
                              "    minute 10, slot 4 (fails): clock.exe\n"
                              "    minute 10, slot 7 (fails): pbrush.exe\n"},

      // After a failed read only Restart cron runs the kept slots.
      {"FailedLoadMinutes", "2 true\r\n3 sh -c 'echo hi'\r\nnope\r\n", 6, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 3, column 1: \"nope\" is not a number.\n"
       "    nope\n"
       "    ^^^^\n"
       "    An entry begins with its interval, a whole number of minutes such as\n"
       "    5, -1 or $1E, then a blank or a tab and its command.\n"
       "\n"
       "Slots the failed load keeps (Restart cron would run them):\n"
       "Slot 1, line 1: every 2 minutes\n"
       "    [true]\n"
       "Slot 2, line 2: every 3 minutes\n"
       "    [sh] [-c] [echo hi]\n"
       "\n"
       "Launches in the first 6 minutes after Restart cron:\n"
       "    minute 2, slot 1: true\n"
       "    minute 3, slot 2: sh -c 'echo hi'\n"
       "    minute 4, slot 1: true\n"
       "    minute 6, slot 1: true\n"
       "    minute 6, slot 2: sh -c 'echo hi'\n"},

      {"NothingToLaunch", "0 true\r\n", 5, kCheckLoads,
       "cronfile.tab loads: 1 entry.\n"
       "\n"
       "Slot 1, line 1: never\n"
       "    [true]\n"
       "    ! never launched: the interval is 0\n"
       "\n"
       "Launches in the first 5 minutes after a start:\n"
       "    none\n"},

      {"EmptyFile", "", 0, kCheckLoads,
       "cronfile.tab loads: no entries, so nothing is launched.\n"},
      {"BlanksOnly", " \t\r\n\r\n  \n", 0, kCheckLoads,
       "cronfile.tab loads: no entries, so nothing is launched.\n"},

      {"FirstLineFails", "\t  ;5 true\r\n", 0, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 1, column 4: \";5\" starts with a comment mark, and the cron file has no\n"
       "    comments.\n"
       "       ;5 true\n"
       "       ^^\n"
       "    Every line that is not empty is an entry: remove the line.\n"
       "\n"
       "The failed load keeps no slots.\n"},

      {"Glued", "1 true\r\n\r\n  5calc.exe now\r\n", 0, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 3, column 3: \"5calc.exe\" is a number glued to its command.\n"
       "      5calc.exe now\n"
       "      ^^^^^^^^^\n"
       "    Put a blank or a tab between the number and the command: 5 calc.exe\n"
       "\n"
       "Slots the failed load keeps (Restart cron would run them):\n"
       "Slot 1, line 1: every minute\n"
       "    [true]\n"},

      {"OutOfRange", "2147483647 true\r\n$7FFFFFFF true\r\n2147483648 true\r\n", 0, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 3, column 1: \"2147483648\" is out of the 32-bit range.\n"
       "    2147483648 true\n"
       "    ^^^^^^^^^^\n"
       "    An interval lies from -2147483648 to 2147483647, or $0 to $FFFFFFFF.\n"
       "\n"
       "Slots the failed load keeps (Restart cron would run them):\n"
       "Slot 1, line 1: every 2147483647 minutes\n"
       "    [true]\n"
       "Slot 2, line 2: every 2147483647 minutes (written $7FFFFFFF)\n"
       "    [true]\n"},

      // A run of more than 32 visible characters: its first 32 are the token.
      {"LongDigitRun", std::string(40, '1') + " true\r\n", 0, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 1, column 1: \"11111111111111111111111111111111\" is out of the 32-bit\n"
       "    range.\n"
       "    1111111111111111111111111111111111111111 true\n"
       "    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
       "    An interval lies from -2147483648 to 2147483647, or $0 to $FFFFFFFF.\n"
       "    (An interval is at most 32 characters: this is the start of a word.)\n"
       "\n"
       "The failed load keeps no slots.\n"},
      {"TokenSplitsAt32", std::string(31, '0') + "5true tail\r\n", 0, kCheckLoads,
       "cronfile.tab loads: 1 entry.\n"
       "\n"
       "Slot 1, line 1: every 5 minutes (written 00000000000000000000000000000005)\n"
       "    [true] [tail]\n"
       "    ! the interval is a word's first 32 characters; the rest is command\n"},

      {"CommandCut", "5 " + std::string(300, 'x') + "\r\n7 true\r\n", 0, kCheckLoads,
       "cronfile.tab loads: 2 entries.\n"
       "\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [" +
           std::string(74, 'x') +
           "\n"
           "    " +
           std::string(75, 'x') +
           "\n"
           "    " +
           std::string(75, 'x') +
           "\n"
           "    " +
           std::string(30, 'x') +
           "]\n"
           "    ! the command is cut at 255 characters: it is never launched\n"
           "    ! " +
           std::string(37, 'x') +
           "... is not found on PATH\n"
           "Slot 2, line 2: every 7 minutes\n"
           "    [true]\n"},

      // A program that is found, in a command that is cut, is not launched.
      {"CommandCutFails", "2 true " + std::string(300, 'x') + "\r\n", 4, kCheckLoads,
       "cronfile.tab loads: 1 entry.\n"
       "\n"
       "Slot 1, line 1: every 2 minutes\n"
       "    [true]\n"
       "    [" +
           std::string(74, 'x') + "\n    " + std::string(75, 'x') + "\n    " +
           std::string(75, 'x') + "\n    " + std::string(25, 'x') +
           "]\n"
           "    ! the command is cut at 255 characters: it is never launched\n"
           "\n"
           "Launches in the first 4 minutes after a start:\n"
           "    minute 2, slot 1 (fails): true " +
           std::string(41, 'x') +
           "...\n"
           "    minute 4, slot 1 (fails): true " +
           std::string(41, 'x') + "...\n"},

      {"Commands",
       "1 sh -c 'echo \"hi there\"' # note\r\n"
       "2 notepad  my notes.txt\r\n"
       "3 sh -c 'open\r\n"
       "4 # nothing\r\n"
       "5\t./run.sh\r\n"
       "6 caf\xc3\xa9 \x01\r\n"
       "7 \xe9t\xe9\r\n"
       "8 \x1b[31mred \xc2\x9b"
       "0m\r\n"  // what a terminal would act on
       "9 true #\r\n"
       "10 true\t#c 'open\r\n"
       "11 true x#y '#' \\#z\r\n",
       0, kCheckLoads,
       "cronfile.tab loads: 11 entries.\n"
       "\n"
       "Slot 1, line 1: every minute\n"
       "    [sh] [-c] [echo \"hi there\"]\n"
       "Slot 2, line 2: every 2 minutes\n"
       "    [notepad] [ my notes.txt]\n"
       "    (the text editor, with the rest as one file name)\n"
       "    ! no text editor is found for notepad\n"
       "Slot 3, line 3: every 3 minutes\n"
       "    (no words)\n"
       "    ! an open quote or a trailing backslash: every launch fails\n"
       "Slot 4, line 4: every 4 minutes\n"
       "    (no words)\n"
       "    ! no words but a comment: every launch fails\n"
       "Slot 5, line 5: every 5 minutes\n"
       "    [./run.sh]\n"
       "    ! ./run.sh does not exist\n"
       "Slot 6, line 6: every 6 minutes\n"
       "    [caf\xc3\xa9] [\\x01]\n"
       "    ! caf\xc3\xa9 is not found on PATH\n"
       "Slot 7, line 7: every 7 minutes\n"
       "    [\\xe9t\\xe9]\n"
       "    ! \\xe9t\\xe9 is not found on PATH\n"
       "Slot 8, line 8: every 8 minutes\n"
       "    [\\x1b[31mred] [\\xc2\\x9b0m]\n"
       "    ! \\x1b[31mred is not found on PATH\n"
       "Slot 9, line 9: every 9 minutes\n"
       "    [true]\n"
       "Slot 10, line 10: every 10 minutes\n"
       "    [true]\n"
       "Slot 11, line 11: every 11 minutes\n"
       "    [true] [x#y] [#] [#z]\n",
       false},

      {"TwentyFiveLines", Lines(25), 0, kCheckLoads, TwentyFiveLineReport()},
      // Nothing but line ends after the 20th entry: nothing to tell.
      {"TwentyThenBlankLines", Lines(20) + "\r\n  \r\n", 0, kCheckLoads,
       TwentyFiveLineReport().substr(0, TwentyFiveLineReport().find("\nNot read"))},
      {"Invalid21stIgnored", Lines(20) + "bogus line\r\n", 0, kCheckLoads,
       TwentyFiveLineReport().substr(0, TwentyFiveLineReport().find("\nNot read")) +
           "\n"
           "Not read, as the table is full after 20 entries:\n"
           "    line 21: bogus line\n"},

      {"ManyIgnored", Lines(33), 0, kCheckLoads,
       TwentyFiveLineReport() + "    line 26: 26 true 26\n"
                                "    line 27: 27 true 27\n"
                                "    line 28: 28 true 28\n"
                                "    line 29: 29 true 29\n"
                                "    line 30: 30 true 30\n"
                                "    ... and 3 more lines\n"},
      // The lone CR that ends the 20th entry, and one in the part not read.
      {"IgnoredAfterLoneCr", Lines(19) + "20 true 20\r21 x\r22 y\r\n", 0, kCheckLoads,
       TwentyFiveLineReport().substr(0, TwentyFiveLineReport().find("    line 21")) +
           "    line 21: 21 x\n"
           "    line 22: 22 y\n"
           "\n"
           "Lines 20 and 21 end in a lone CR (a carriage return, no line feed).\n"
           "    The reader ends a line there, and so do the line numbers here;\n"
           "    an editor may show no line break.\n"},

      {"LoneCr", "5 true\r6 sh -c x\r\r7 true\r", 0, kCheckLoads,
       "cronfile.tab loads: 3 entries.\n"
       "\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [true]\n"
       "Slot 2, line 2: every 6 minutes\n"
       "    [sh] [-c] [x]\n"
       "Slot 3, line 4: every 7 minutes\n"
       "    [true]\n"
       "\n"
       "Lines 1, 2 and 3 end in a lone CR (a carriage return, no line feed).\n"
       "    The reader ends a line there, and so do the line numbers here;\n"
       "    an editor may show no line break.\n"},
      // A lone CR before a failing line: its number counts the lone CR.
      {"LoneCrBeforeFailure", "5 true\rx true\r\n", 0, kCheckFails,
       "cronfile.tab does not load.\n"
       "Line 2, column 1: \"x\" is not a number.\n"
       "    x true\n"
       "    ^\n"
       "    An entry begins with its interval, a whole number of minutes such as\n"
       "    5, -1 or $1E, then a blank or a tab and its command.\n"
       "\n"
       "Slots the failed load keeps (Restart cron would run them):\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [true]\n"
       "\n"
       "Line 1 ends in a lone CR (a carriage return, no line feed).\n"
       "    The reader ends a line there, and so do the line numbers here;\n"
       "    an editor may show no line break.\n"},
      // Lone LF is the ordinary line end here, and CR LF is one line end.
      {"LfAndCrLf", "5 true\n6 true\r\n7 true\n", 0, kCheckLoads,
       "cronfile.tab loads: 3 entries.\n"
       "\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [true]\n"
       "Slot 2, line 2: every 6 minutes\n"
       "    [true]\n"
       "Slot 3, line 3: every 7 minutes\n"
       "    [true]\n"},

      {"CtrlZ", "5 calc\x1a.exe\r\n6 true\r\n\r\n7 x\r\n", 0, kCheckLoads,
       "cronfile.tab loads: 1 entry.\n"
       "\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [calc]\n"
       "    ! calc is not found on PATH\n"
       "\n"
       "Not read, as a Ctrl-Z (character 26) at line 1, column 7 ends the file:\n"
       "    line 1: .exe\n"
       "    line 2: 6 true\n"
       "    line 4: 7 x\n"},
      // A Ctrl-Z that only closes the file changes nothing.
      {"CtrlZAtEnd", "5 true\r\n\x1a\r\n", 0, kCheckLoads,
       "cronfile.tab loads: 1 entry.\n"
       "\n"
       "Slot 1, line 1: every 5 minutes\n"
       "    [true]\n"},
  };
  return cases;
}

}  // namespace tavolin::testing

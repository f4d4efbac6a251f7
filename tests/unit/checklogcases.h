/*
 * Pairs small activity logs with the exact report expected on each. A log is put together from
 * lines and then ended with CR LF, and each row also carries the other things the report depends
 * on: today's cron file and whether the program is running. A test hands these to the checker and
 * compares the text byte for byte, so a change to the report's wording has to be made here as
 * well. The pieces kept outside the table serve rows that differ in one respect only, such as the
 * encoding of the stamps or the line ends.
 */
#pragma once
// The table of small logs and the reports tavolin-check --log gives on them,
// used by checklog_test.cpp. The logs are written as the program writes
// them (CR LF after every line) unless a case is about other line ends.

#include <optional>
#include <string>
#include <vector>

#include "check/checklog.h"

namespace tavolin::testing {

// Lines, each followed by CR LF.
inline std::string Crlf(const std::vector<std::string>& lines) {
  // An empty list gives an empty string, which is an empty log and not a log with one empty line.
  std::string log;
  // The last line gets its CR LF too, so a log built here is never torn. A case that needs an
  // unended last line adds the fragment after the call, as TornLastLine does, and the Ctrl-Z cases
  // add their byte in the same way.
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

// The four lines of a start-up whose reading of the cron file works.
inline std::vector<std::string> StartUp(const std::string& stamp) {
  // All four lines carry one stamp, copied as it is. The stop comes first because every reading of
  // the cron file begins with one; the launch in the fourth line ends it at once, so a report must
  // not tell it as a time when the scheduler was stopped. Cases in which the reading fails, or the
  // run dies during its start-up, write their lines out instead, since a start-up without the
  // fourth line leaves the scheduler not started.
  return {"Tavolin program was begun at " + stamp, "Stopping the cron at " + stamp,
          "Cronfile was read at " + stamp, "Launched cron at " + stamp};
}

// Joins lists of lines so that a log reads in order of time. Both operands are standard types, so
// the compiler looks for this operator in namespace std and the scopes around the call; code
// outside this namespace must name it in a using declaration. A bare list in braces cannot be an
// operand, which is why the rows spell out std::vector<std::string> before theirs.
inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
  // a is the function's own copy, so the caller's list stays as it was, and adding a list to
  // itself works too. A temporary on the left is moved in, not copied.
  a.insert(a.end(), b.begin(), b.end());
  // A parameter taken by value is moved out on return, so a chain of several + hands one growing
  // list along.
  return a;
}

// One row of the table. The rows are filled by position, so a field that is added or moved here
// must be added or moved in every row; a new last field would be left at its default.
struct LogCase {
  // Shown in the trace of a failing test, often with the piece size. One test also compares it to
  // make sure that it picked the row it wants, so renaming StopAndRestart breaks that test.
  const char* name;
  std::string log;
  // Three states give three headings. No value means that the file cannot be read, and the reason
  // is given. Text that does not load, such as "every minute", gives a heading that says so, and
  // no commands. Text that loads sets a command beside each slot, and an empty file counts as
  // loading, with no entry for any slot. Slots come from both sides: ErrorsForOneSlot lists slot
  // 2, which is only in the file, and slot 20, which is only in the log.
  std::optional<std::string> cron;  // today's cronfile.tab; none: it does not exist
  // Decides how the last run is told when it has no exit line: kYes gives running now, kNo gives
  // ended without an exit line, and kUnknown leaves both open. Earlier runs do not depend on it,
  // since a later start line proves that they ended. In StopAndRestart the value is kYes, yet run
  // 2 is told as ended and only run 3 as running. For the same reason, a stop still open is told
  // as "since" in a running run and as "until the run ended" in one that has ended.
  LogInUse inUse;
  std::string report;
};

// 7 March 1997, 14:05:09 in the formats of de_DE and of ja_JP (UTF-8 and
// EUC-JP bytes): stamps are kept as the bytes they are.
inline const std::string kGermanStamp = "07.03.1997 14:05:09";
// 26 bytes in UTF-8, since each of the three Japanese characters takes 3, but 23 columns on a
// terminal, where each takes 2. The tests of folding rely on the difference.
inline const std::string kJapaneseStamp = "1997年03月07日 14:05:09";
// The literal is broken after each pair of escapes because a hex escape goes on for as long as hex
// digits follow: joined up, \xaf and the 03 after it would be read as one number. These bytes are
// not valid UTF-8, so they show that a stamp is passed on without being decoded.
inline const std::string kJapaneseEucJpStamp =
    "1997\xc7\xaf"
    "03\xb7\xee"
    "07\xc6\xfc"
    " 14:05:09";

// Builds the same six lines for either encoding: a start-up, one launch that worked and one that
// failed. Both kinds of launch line are there because in each of them the stamp has to be found
// after " at " and kept.
inline std::string JapaneseLog(const std::string& stamp) {
  // Slot 2 fails to launch while the cron file of these rows has only one entry, so the report
  // must also show a logged slot without a command.
  return Crlf(StartUp(stamp) + std::vector<std::string>{
                                   "Entry 1 launched Ok at " + stamp,
                                   "Error launching cronfile entry 2 at " + stamp,
                               });
}

// The report on JapaneseLog for the same stamp. The stamp stands in it nine times as plain bytes:
// a control character in a log line is shown as an escape such as \x07, but bytes above 127 must
// come through unchanged.
inline std::string JapaneseReport(const std::string& stamp) {
  // Holds only for a row whose cron file is "1 true" and whose program is running: the first gives
  // slot 1 its command and slot 2 no entry, the second ends the line on run 1 with running now. A
  // row with other values needs a report of its own.
  return "tavolin.log: 1 run in 6 lines.\n"
         "\n"
         "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
         "Slot 1: 1 launched Ok, at " +
         stamp +
         "; no launch errors\n"
         "    today: true\n"
         "Slot 2: none launched Ok; 1 launch error, at " +
         stamp +
         "\n"
         "    today: no entry\n"
         "\n"
         "Runs of Tavolin:\n"
         "Run 1: begun at " +
         stamp +
         ", running now\n"
         "\n"
         "The last 6 lines, as they stand in the log:\n"
         "    line 1: Tavolin program was begun at " +
         stamp +
         "\n"
         "    line 2: Stopping the cron at " +
         stamp +
         "\n"
         "    line 3: Cronfile was read at " +
         stamp +
         "\n"
         "    line 4: Launched cron at " +
         stamp +
         "\n"
         "    line 5: Entry 1 launched Ok at " +
         stamp +
         "\n"
         "    line 6: Error launching cronfile entry 2 at " +
         stamp + "\n";
}

// Two runs, the first ended by a kill during a stop: used by the cases on
// line ends, which must give the same report.
inline const std::vector<std::string> kKilledWhileStopped =
    StartUp("3/7/97 2:05:09 pm") +
    std::vector<std::string>{
        "Entry 1 launched Ok at 3/7/97 2:06:09 pm",
        "Stopping the cron at 3/7/97 2:06:30 pm",
    } +
    StartUp("3/7/97 3:00:00 pm");

// Expected with the cron file "1 true" and the program running. Run 1 launches its scheduler at
// 2:05:09, launches entry 1 and stops at 2:06:30; the next line is a start line, so the run ended
// while stopped and its last line is that stop. The start-up stops of both runs are closed by
// their own launches and are not told. The log has exactly ten lines, so the list of the last
// lines shows all of them.
inline const std::string kKilledWhileStoppedReport =
    "tavolin.log: 2 runs in 10 lines.\n"
    "\n"
    "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
    "Slot 1: 1 launched Ok, at 3/7/97 2:06:09 pm; no launch errors\n"
    "    today: true\n"
    "\n"
    "Runs of Tavolin:\n"
    "Run 1: begun at 3/7/97 2:05:09 pm, ended without an exit line, by a logout, a kill or a "
    "crash (the log cannot tell which); its last line is at 3/7/97 2:06:30 pm\n"
    "    scheduler stopped from 3/7/97 2:06:30 pm until the run ended\n"
    "Run 2: begun at 3/7/97 3:00:00 pm, running now\n"
    "\n"
    "The last 10 lines, as they stand in the log:\n"
    "    line 1: Tavolin program was begun at 3/7/97 2:05:09 pm\n"
    "    line 2: Stopping the cron at 3/7/97 2:05:09 pm\n"
    "    line 3: Cronfile was read at 3/7/97 2:05:09 pm\n"
    "    line 4: Launched cron at 3/7/97 2:05:09 pm\n"
    "    line 5: Entry 1 launched Ok at 3/7/97 2:06:09 pm\n"
    "    line 6: Stopping the cron at 3/7/97 2:06:30 pm\n"
    "    line 7: Tavolin program was begun at 3/7/97 3:00:00 pm\n"
    "    line 8: Stopping the cron at 3/7/97 3:00:00 pm\n"
    "    line 9: Cronfile was read at 3/7/97 3:00:00 pm\n"
    "    line 10: Launched cron at 3/7/97 3:00:00 pm\n";

// Tests take rows 0 and 3 by position, so new rows belong at the end. In FailedReadings, readings
// fail at 2:12, 2:13 and 2:14 with a stop before each; these make one stretch, from the first stop
// to the launch at 2:15, told as 3 times with the first and last stamp. Two failures are told by
// both stamps, as in run 2, and one by its own. That run never launches its scheduler, so it gets
// one sentence and no stretch.
inline const std::vector<LogCase>& LogCases() {
  // Built at the first call and kept until the program ends. The rows copy strings that are
  // defined at namespace scope, such as the stamps, so the first call must come after those are
  // set up, as it does when a test body makes it. The table is const and shared by all tests: one
  // that needs a changed log or report copies the string first.
  static const std::vector<LogCase> cases = {
      {"TwoRunsTheSecondRunning",
       Crlf(StartUp("3/7/97 2:05:09 pm") +
            std::vector<std::string>{
                "Entry 1 launched Ok at 3/7/97 2:06:09 pm",
                "Entry 1 launched Ok at 3/7/97 2:07:09 pm",
                "Entry 2 launched Ok at 3/7/97 2:07:09 pm",
                "Stopping the cron at 3/7/97 2:07:40 pm",
                "Exiting the program at 3/7/97 2:07:40 pm",
            } +
            StartUp("3/8/97 9:00:00 am") +
            std::vector<std::string>{"Entry 1 launched Ok at 3/8/97 9:01:00 am"}),
       "1 true\r\n2 sh -c 'echo hi'  \r\n", LogInUse::kYes,
       "tavolin.log: 2 runs in 14 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 3 launched Ok, the last at 3/8/97 9:01:00 am; no launch errors\n"
       "    today: true\n"
       "Slot 2: 1 launched Ok, at 3/7/97 2:07:09 pm; no launch errors\n"
       "    today: sh -c 'echo hi'\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, exited at 3/7/97 2:07:40 pm\n"
       "Run 2: begun at 3/8/97 9:00:00 am, running now\n"
       "\n"
       "The last 10 lines, as they stand in the log:\n"
       "    line 5: Entry 1 launched Ok at 3/7/97 2:06:09 pm\n"
       "    line 6: Entry 1 launched Ok at 3/7/97 2:07:09 pm\n"
       "    line 7: Entry 2 launched Ok at 3/7/97 2:07:09 pm\n"
       "    line 8: Stopping the cron at 3/7/97 2:07:40 pm\n"
       "    line 9: Exiting the program at 3/7/97 2:07:40 pm\n"
       "    line 10: Tavolin program was begun at 3/8/97 9:00:00 am\n"
       "    line 11: Stopping the cron at 3/8/97 9:00:00 am\n"
       "    line 12: Cronfile was read at 3/8/97 9:00:00 am\n"
       "    line 13: Launched cron at 3/8/97 9:00:00 am\n"
       "    line 14: Entry 1 launched Ok at 3/8/97 9:01:00 am\n"},

      // Killed twice, once during its start-up; the last run has ended too.
      {"Killed",
       Crlf(StartUp("3/7/97 2:05:09 pm") +
            std::vector<std::string>{
                "Entry 1 launched Ok at 3/7/97 2:06:09 pm",
                "Tavolin program was begun at 3/7/97 5:00:00 pm",
                "Stopping the cron at 3/7/97 5:00:00 pm",
            } +
            StartUp("3/7/97 5:01:00 pm") +
            std::vector<std::string>{"Entry 1 launched Ok at 3/7/97 5:02:00 pm"}),
       "1 true\r\n", LogInUse::kNo,
       "tavolin.log: 3 runs in 12 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 2 launched Ok, the last at 3/7/97 5:02:00 pm; no launch errors\n"
       "    today: true\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, ended without an exit line, by a logout, a kill or a "
       "crash (the log cannot tell which); its last line is at 3/7/97 2:06:09 pm\n"
       "Run 2: begun at 3/7/97 5:00:00 pm, ended without an exit line, by a logout, a kill or a "
       "crash (the log cannot tell which); its last line is at 3/7/97 5:00:00 pm\n"
       "    scheduler never started\n"
       "Run 3: begun at 3/7/97 5:01:00 pm, ended without an exit line, by a logout, a kill or a "
       "crash (the log cannot tell which); its last line is at 3/7/97 5:02:00 pm\n"
       "\n"
       "The last 10 lines, as they stand in the log:\n"
       "    line 3: Cronfile was read at 3/7/97 2:05:09 pm\n"
       "    line 4: Launched cron at 3/7/97 2:05:09 pm\n"
       "    line 5: Entry 1 launched Ok at 3/7/97 2:06:09 pm\n"
       "    line 6: Tavolin program was begun at 3/7/97 5:00:00 pm\n"
       "    line 7: Stopping the cron at 3/7/97 5:00:00 pm\n"
       "    line 8: Tavolin program was begun at 3/7/97 5:01:00 pm\n"
       "    line 9: Stopping the cron at 3/7/97 5:01:00 pm\n"
       "    line 10: Cronfile was read at 3/7/97 5:01:00 pm\n"
       "    line 11: Launched cron at 3/7/97 5:01:00 pm\n"
       "    line 12: Entry 1 launched Ok at 3/7/97 5:02:00 pm\n"},

      // Whether the last run still runs is not known (no /proc/locks).
      {"LastRunNotKnown", Crlf(StartUp("3/7/97 2:05:09 pm")), "", LogInUse::kUnknown,
       "tavolin.log: 1 run in 4 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "    none in the log\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, no exit line: running now, or ended by a logout, a "
       "kill or a crash; its last line is at 3/7/97 2:05:09 pm\n"
       "\n"
       "The last 4 lines, as they stand in the log:\n"
       "    line 1: Tavolin program was begun at 3/7/97 2:05:09 pm\n"
       "    line 2: Stopping the cron at 3/7/97 2:05:09 pm\n"
       "    line 3: Cronfile was read at 3/7/97 2:05:09 pm\n"
       "    line 4: Launched cron at 3/7/97 2:05:09 pm\n"},

      // Stop cron, Restart cron, Read cron file and the exit: a stop that
      // is only the first step of a restart, of a reading or of the exit is
      // no stretch to tell.
      {"StopAndRestart",
       Crlf(StartUp("3/7/97 2:05:09 pm") +
            std::vector<std::string>{
                "Entry 1 launched Ok at 3/7/97 2:06:09 pm",
                "Stopping the cron at 3/7/97 2:06:30 pm",  // Stop cron
                "Stopping the cron at 3/7/97 2:06:40 pm",  // Stop cron again
                "Stopping the cron at 3/7/97 2:07:00 pm",  // Restart cron
                "Launched cron at 3/7/97 2:07:00 pm",
                "Stopping the cron at 3/7/97 2:07:30 pm",  // Restart cron while running
                "Launched cron at 3/7/97 2:07:30 pm",
                "Stopping the cron at 3/7/97 2:08:00 pm",  // Read cron file while running
                "Cronfile was read at 3/7/97 2:08:00 pm",
                "Launched cron at 3/7/97 2:08:00 pm",
                "Entry 1 launched Ok at 3/7/97 2:09:00 pm",
                "Stopping the cron at 3/7/97 2:09:30 pm",  // Stop cron, then Exit
                "Stopping the cron at 3/7/97 2:10:00 pm",
                "Exiting the program at 3/7/97 2:10:00 pm",
            } +
            StartUp("3/7/97 3:00:00 pm") +
            std::vector<std::string>{"Stopping the cron at 3/7/97 3:01:00 pm"} +  // then killed
            StartUp("3/7/97 4:00:00 pm") +
            std::vector<std::string>{"Stopping the cron at 3/7/97 4:30:00 pm"}),  // stopped now
       "1 true\r\n", LogInUse::kYes,
       "tavolin.log: 3 runs in 28 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 2 launched Ok, the last at 3/7/97 2:09:00 pm; no launch errors\n"
       "    today: true\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, exited at 3/7/97 2:10:00 pm\n"
       "    scheduler stopped from 3/7/97 2:06:30 pm to 3/7/97 2:07:00 pm\n"
       "    scheduler stopped from 3/7/97 2:09:30 pm until the exit\n"
       "Run 2: begun at 3/7/97 3:00:00 pm, ended without an exit line, by a logout, a kill or a "
       "crash (the log cannot tell which); its last line is at 3/7/97 3:01:00 pm\n"
       "    scheduler stopped from 3/7/97 3:01:00 pm until the run ended\n"
       "Run 3: begun at 3/7/97 4:00:00 pm, running now\n"
       "    scheduler stopped since 3/7/97 4:30:00 pm\n"
       "\n"
       "The last 10 lines, as they stand in the log:\n"
       "    line 19: Tavolin program was begun at 3/7/97 3:00:00 pm\n"
       "    line 20: Stopping the cron at 3/7/97 3:00:00 pm\n"
       "    line 21: Cronfile was read at 3/7/97 3:00:00 pm\n"
       "    line 22: Launched cron at 3/7/97 3:00:00 pm\n"
       "    line 23: Stopping the cron at 3/7/97 3:01:00 pm\n"
       "    line 24: Tavolin program was begun at 3/7/97 4:00:00 pm\n"
       "    line 25: Stopping the cron at 3/7/97 4:00:00 pm\n"
       "    line 26: Cronfile was read at 3/7/97 4:00:00 pm\n"
       "    line 27: Launched cron at 3/7/97 4:00:00 pm\n"
       "    line 28: Stopping the cron at 3/7/97 4:30:00 pm\n"},

      // Readings that fail: at start-up, three in a row until Restart cron
      // runs the slots they kept, one before the exit; and a run whose
      // scheduler never started. Today's file does not load.
      {"FailedReadings",
       Crlf({
           "Tavolin program was begun at 3/7/97 2:05:09 pm",
           "Stopping the cron at 3/7/97 2:05:09 pm",
           "Error reading cronfile at 3/7/97 2:05:09 pm",
           "Stopping the cron at 3/7/97 2:10:00 pm",
           "Cronfile was read at 3/7/97 2:10:00 pm",
           "Launched cron at 3/7/97 2:10:00 pm",
           "Entry 1 launched Ok at 3/7/97 2:11:00 pm",
           "Stopping the cron at 3/7/97 2:12:00 pm",
           "Error reading cronfile at 3/7/97 2:12:00 pm",
           "Stopping the cron at 3/7/97 2:13:00 pm",
           "Error reading cronfile at 3/7/97 2:13:00 pm",
           "Stopping the cron at 3/7/97 2:14:00 pm",
           "Error reading cronfile at 3/7/97 2:14:00 pm",
           "Stopping the cron at 3/7/97 2:15:00 pm",
           "Launched cron at 3/7/97 2:15:00 pm",
           "Entry 1 launched Ok at 3/7/97 2:16:00 pm",
           "Stopping the cron at 3/7/97 2:17:00 pm",
           "Error reading cronfile at 3/7/97 2:17:00 pm",
           "Stopping the cron at 3/7/97 2:18:00 pm",
           "Exiting the program at 3/7/97 2:18:00 pm",
           "Tavolin program was begun at 3/7/97 3:00:00 pm",
           "Stopping the cron at 3/7/97 3:00:00 pm",
           "Error reading cronfile at 3/7/97 3:00:00 pm",
           "Stopping the cron at 3/7/97 3:02:00 pm",
           "Error reading cronfile at 3/7/97 3:02:00 pm",
           "Stopping the cron at 3/7/97 3:05:00 pm",
           "Exiting the program at 3/7/97 3:05:00 pm",
       }),
       "every minute\r\n", LogInUse::kNo,
       "tavolin.log: 2 runs in 27 lines.\n"
       "\n"
       "Launches by slot (today's cronfile.tab does not load, so no command is shown; "
       "tavolin-check tells why):\n"
       "Slot 1: 2 launched Ok, the last at 3/7/97 2:16:00 pm; no launch errors\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, exited at 3/7/97 2:18:00 pm\n"
       "    scheduler stopped from the start to 3/7/97 2:10:00 pm; the cron file did not load "
       "at 3/7/97 2:05:09 pm\n"
       "    scheduler stopped from 3/7/97 2:12:00 pm to 3/7/97 2:15:00 pm; the cron file did "
       "not load 3 times, from 3/7/97 2:12:00 pm to 3/7/97 2:14:00 pm\n"
       "    scheduler stopped from 3/7/97 2:17:00 pm until the exit; the cron file did not load "
       "at 3/7/97 2:17:00 pm\n"
       "Run 2: begun at 3/7/97 3:00:00 pm, exited at 3/7/97 3:05:00 pm\n"
       "    scheduler never started; the cron file did not load at 3/7/97 3:00:00 pm and at "
       "3/7/97 3:02:00 pm\n"
       "\n"
       "The last 10 lines, as they stand in the log:\n"
       "    line 18: Error reading cronfile at 3/7/97 2:17:00 pm\n"
       "    line 19: Stopping the cron at 3/7/97 2:18:00 pm\n"
       "    line 20: Exiting the program at 3/7/97 2:18:00 pm\n"
       "    line 21: Tavolin program was begun at 3/7/97 3:00:00 pm\n"
       "    line 22: Stopping the cron at 3/7/97 3:00:00 pm\n"
       "    line 23: Error reading cronfile at 3/7/97 3:00:00 pm\n"
       "    line 24: Stopping the cron at 3/7/97 3:02:00 pm\n"
       "    line 25: Error reading cronfile at 3/7/97 3:02:00 pm\n"
       "    line 26: Stopping the cron at 3/7/97 3:05:00 pm\n"
       "    line 27: Exiting the program at 3/7/97 3:05:00 pm\n"},

      // Launch errors for one slot; a slot of today's file that is not in
      // the log, and one of the log that today's file does not fill.
      {"ErrorsForOneSlot",
       Crlf(StartUp("3/7/97 2:05:09 pm") +
            std::vector<std::string>{
                "Entry 1 launched Ok at 3/7/97 2:06:09 pm",
                "Error launching cronfile entry 3 at 3/7/97 "
                "2:06:09 pm",
                "Entry 1 launched Ok at 3/7/97 2:07:09 pm",
                "Error launching cronfile entry 3 at 3/7/97 "
                "2:07:09 pm",
                "Entry 20 launched Ok at 3/7/97 2:07:09 pm",
                "Error launching cronfile entry 3 at 3/7/97 "
                "2:08:09 pm",
            }),
       "1 true\r\n0 backup\r\n1 tavolin-no-such-program --now\r\n", LogInUse::kYes,
       "tavolin.log: 1 run in 10 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 2 launched Ok, the last at 3/7/97 2:07:09 pm; no launch errors\n"
       "    today: true\n"
       "Slot 2: not in the log\n"
       "    today: backup\n"
       "Slot 3: none launched Ok; 3 launch errors, the last at 3/7/97 2:08:09 pm\n"
       "    today: tavolin-no-such-program --now\n"
       "Slot 20: 1 launched Ok, at 3/7/97 2:07:09 pm; no launch errors\n"
       "    today: no entry\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, running now\n"
       "\n"
       "The last 10 lines, as they stand in the log:\n"
       "    line 1: Tavolin program was begun at 3/7/97 2:05:09 pm\n"
       "    line 2: Stopping the cron at 3/7/97 2:05:09 pm\n"
       "    line 3: Cronfile was read at 3/7/97 2:05:09 pm\n"
       "    line 4: Launched cron at 3/7/97 2:05:09 pm\n"
       "    line 5: Entry 1 launched Ok at 3/7/97 2:06:09 pm\n"
       "    line 6: Error launching cronfile entry 3 at 3/7/97 2:06:09 pm\n"
       "    line 7: Entry 1 launched Ok at 3/7/97 2:07:09 pm\n"
       "    line 8: Error launching cronfile entry 3 at 3/7/97 2:07:09 pm\n"
       "    line 9: Entry 20 launched Ok at 3/7/97 2:07:09 pm\n"
       "    line 10: Error launching cronfile entry 3 at 3/7/97 2:08:09 pm\n"},

      // The format changed between runs: C, then de_DE (a stamp in the
      // first second of a day has the date alone). Today's file is missing.
      {"GermanAfterC",
       Crlf({
           "Tavolin program was begun at 3/6/97 11:00:00 pm",
           "Stopping the cron at 3/6/97 11:00:01 pm",
           "Exiting the program at 3/6/97 11:00:01 pm",
           "Tavolin program was begun at " + kGermanStamp,
           "Stopping the cron at " + kGermanStamp,
           "Cronfile was read at " + kGermanStamp,
           "Launched cron at " + kGermanStamp,
           "Entry 1 launched Ok at 08.03.1997",
           "Error launching cronfile entry 2 at 08.03.1997 00:00:01",
       }),
       std::nullopt, LogInUse::kNo,
       "tavolin.log: 2 runs in 9 lines.\n"
       "\n"
       "Launches by slot (today's cronfile.tab cannot be read: No such file or directory; "
       "tavolin-check tells more):\n"
       "Slot 1: 1 launched Ok, at 08.03.1997; no launch errors\n"
       "Slot 2: none launched Ok; 1 launch error, at 08.03.1997 00:00:01\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/6/97 11:00:00 pm, exited at 3/6/97 11:00:01 pm\n"
       "    scheduler never started\n"
       "Run 2: begun at 07.03.1997 14:05:09, ended without an exit line, by a logout, a kill or "
       "a crash (the log cannot tell which); its last line is at 08.03.1997 00:00:01\n"
       "\n"
       "The last 9 lines, as they stand in the log:\n"
       "    line 1: Tavolin program was begun at 3/6/97 11:00:00 pm\n"
       "    line 2: Stopping the cron at 3/6/97 11:00:01 pm\n"
       "    line 3: Exiting the program at 3/6/97 11:00:01 pm\n"
       "    line 4: Tavolin program was begun at 07.03.1997 14:05:09\n"
       "    line 5: Stopping the cron at 07.03.1997 14:05:09\n"
       "    line 6: Cronfile was read at 07.03.1997 14:05:09\n"
       "    line 7: Launched cron at 07.03.1997 14:05:09\n"
       "    line 8: Entry 1 launched Ok at 08.03.1997\n"
       "    line 9: Error launching cronfile entry 2 at 08.03.1997 00:00:01\n"},

      {"JapaneseUtf8", JapaneseLog(kJapaneseStamp), "1 true\r\n", LogInUse::kYes,
       JapaneseReport(kJapaneseStamp)},
      {"JapaneseEucJp", JapaneseLog(kJapaneseEucJpStamp), "1 true\r\n", LogInUse::kYes,
       JapaneseReport(kJapaneseEucJpStamp)},

      // A log that begins within a run (rotated, or its start cut off),
      // empty lines, and lines the program does not write: near misses of
      // the catalogue, a control character, a line far too long.
      {"OtherLines",
       "Entry 1 launched Ok at 3/6/97 9:00:00 am\r\n"
       "\r\n"
       "my notes\r\n"
       "Entry 21 launched Ok at 3/6/97 9:00:00 am\r\n"
       "Entry 05 launched Ok at 3/6/97 9:00:00 am\r\n"
       "entry 1 launched ok at 3/6/97 9:00:00 am\r\n"
       "Launched cron at\r\n"
       "Error launching cronfile entry 1at 3/6/97\r\n"
       "\tbell\a\r\n"
       "Entry 2 launchedEntry 3 launched Ok at 3/6/97 9:00:00 am\r\n" +
           std::string(300, 'x') + "\r\n" + "Exiting the program at 3/6/97 10:00:00 am\r\n" +
           "one\r\ntwo\r\n\r\n",
       "", LogInUse::kNo,
       "tavolin.log: 1 run in 15 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 1 launched Ok, at 3/6/97 9:00:00 am; no launch errors\n"
       "    today: no entry\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: its start line is not in the log, its first line is at 3/6/97 9:00:00 am, "
       "exited at 3/6/97 10:00:00 am\n"
       "\n"
       "11 lines are not ones that Tavolin writes:\n"
       "    line 3: my notes\n"
       "    line 4: Entry 21 launched Ok at 3/6/97 9:00:00 am\n"
       "    line 5: Entry 05 launched Ok at 3/6/97 9:00:00 am\n"
       "    line 6: entry 1 launched ok at 3/6/97 9:00:00 am\n"
       "    line 7: Launched cron at\n"
       "    line 8: Error launching cronfile entry 1at 3/6/97\n"
       "    line 9: \\tbell\\x07\n"
       "    line 10: Entry 2 launchedEntry 3 launched Ok at 3/6/97 9:00:00 am\n"
       "    line 11: " +
           std::string(255, 'x') +
           " ... (300 bytes)\n"
           "    line 13: one\n"
           "    ... and 1 more\n"
           "\n"
           "The last 10 lines, as they stand in the log:\n"
           "    line 5: Entry 05 launched Ok at 3/6/97 9:00:00 am\n"
           "    line 6: entry 1 launched ok at 3/6/97 9:00:00 am\n"
           "    line 7: Launched cron at\n"
           "    line 8: Error launching cronfile entry 1at 3/6/97\n"
           "    line 9: \\tbell\\x07\n"
           "    line 10: Entry 2 launchedEntry 3 launched Ok at 3/6/97 9:00:00 am\n"
           "    line 11: " +
           std::string(255, 'x') +
           " ... (300 bytes)\n"
           "    line 12: Exiting the program at 3/6/97 10:00:00 am\n"
           "    line 13: one\n"
           "    line 14: two\n"},

      // A last line without a line end (a write that failed, or one going on).
      {"TornLastLine", Crlf(StartUp("3/7/97 2:05:09 pm")) + "Entry 1 launched Ok at 3/7/97 2:0",
       "1 true\r\n", LogInUse::kYes,
       "tavolin.log: 1 run in 5 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 1 launched Ok, at 3/7/97 2:0; no launch errors\n"
       "    today: true\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, running now\n"
       "\n"
       "Line 5 has no line end: Tavolin was writing it, or could not write all of it.\n"
       "\n"
       "The last 5 lines, as they stand in the log:\n"
       "    line 1: Tavolin program was begun at 3/7/97 2:05:09 pm\n"
       "    line 2: Stopping the cron at 3/7/97 2:05:09 pm\n"
       "    line 3: Cronfile was read at 3/7/97 2:05:09 pm\n"
       "    line 4: Launched cron at 3/7/97 2:05:09 pm\n"
       "    line 5: Entry 1 launched Ok at 3/7/97 2:0\n"},

      // A Ctrl-Z that an old editor left at the end: the program cuts the
      // log there when it starts next.
      {"CtrlZAtTheEnd", Crlf({"Exiting the program at 3/7/97 2:05:09 pm"}) + "\x1a", "",
       LogInUse::kNo,
       "tavolin.log: 1 run in 2 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "    none in the log\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: its start line is not in the log, its first line is at 3/7/97 2:05:09 pm, "
       "exited at 3/7/97 2:05:09 pm\n"
       "\n"
       "Line 2, column 1 holds a Ctrl-Z (character 26) within the log's last 128 bytes: when "
       "Tavolin starts next, it cuts the log there.\n"
       "\n"
       "The last 2 lines, as they stand in the log:\n"
       "    line 1: Exiting the program at 3/7/97 2:05:09 pm\n"
       "    line 2: \\x1a\n"},

      // One further back, which stays, before a start line; one within the
      // last 128 bytes before a launch line, which the next start cuts away
      // with that line. Both lines are read.
      {"CtrlZ",
       "\x1a" + Crlf(StartUp("3/7/97 2:05:09 pm")) + "\x1a" +
           Crlf({"Entry 1 launched Ok at 3/7/97 2:06:09 pm"}),
       "", LogInUse::kYes,
       "tavolin.log: 1 run in 5 lines.\n"
       "\n"
       "Launches by slot, beside the slot's command in today's cronfile.tab:\n"
       "Slot 1: 1 launched Ok, at 3/7/97 2:06:09 pm; no launch errors\n"
       "    today: no entry\n"
       "\n"
       "Runs of Tavolin:\n"
       "Run 1: begun at 3/7/97 2:05:09 pm, running now\n"
       "\n"
       "Line 5, column 1 holds a Ctrl-Z (character 26) within the log's last 128 bytes: when "
       "Tavolin starts next, it cuts the log there, and the 42 bytes after it go too.\n"
       "\n"
       "A Ctrl-Z (character 26) stands further back, in line 1, column 1: it stays in the log, "
       "and a line that begins with one is read without it.\n"
       "\n"
       "The last 5 lines, as they stand in the log:\n"
       "    line 1: \\x1aTavolin program was begun at 3/7/97 2:05:09 pm\n"
       "    line 2: Stopping the cron at 3/7/97 2:05:09 pm\n"
       "    line 3: Cronfile was read at 3/7/97 2:05:09 pm\n"
       "    line 4: Launched cron at 3/7/97 2:05:09 pm\n"
       "    line 5: \\x1aEntry 1 launched Ok at 3/7/97 2:06:09 pm\n"},

      {"EmptyLog", "", "1 true\r\n", LogInUse::kNo,
       "tavolin.log is empty: Tavolin has written nothing to it yet.\n"},

      {"NoLineOfTavolins", "first\n\nsecond\n", "1 true\r\n", LogInUse::kNo,
       "tavolin.log: no line of Tavolin's in 3 lines.\n"
       "\n"
       "2 lines are not ones that Tavolin writes:\n"
       "    line 1: first\n"
       "    line 3: second\n"
       "\n"
       "The last 2 lines, as they stand in the log:\n"
       "    line 1: first\n"
       "    line 3: second\n"},
  };
  // The reference and those to single rows stay valid for the rest of the run, so a test may keep
  // one while it calls this again.
  return cases;
}

}  // namespace tavolin::testing

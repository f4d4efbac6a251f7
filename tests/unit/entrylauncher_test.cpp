// What an entry's launch tells beside the log: the record of each end for a
// table of wait statuses, the record of a failed launch with its reason,
// the output on the entry's own journal stream, and standard error where no
// journal is reachable. The starts are real; the journal is the in-memory
// one of fakes.h.

#include "core/launch/entrylauncher.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/launcher.h"
#include "core/launch/launchrecord.h"
#include "fakes.h"
#include "testutil.h"

namespace tavolin {
namespace {

using Fields = std::map<std::string, std::string>;

// A map makes the comparison independent of the order in which a record lists its fields. It would
// also silently drop a second field of the same name, so the result of emplace is checked.
Fields FieldsOf(const JournalRecord& record) {
  Fields fields;
  for (const JournalField& field : record) {
    EXPECT_TRUE(fields.emplace(field.name, field.value).second) << "twice: " << field.name;
  }
  return fields;
}

// Used here as text alone: it is handed to the records and expected back in TAVOLIN_LOG.
constexpr char kLog[] = "/home/u/.local/state/tavolin/tavolin.log";

TEST(EndRecordTest, EachWayOfEndingHasSystemdsFieldsAndItsWords) {
  struct Case {
    int waitStatus;
    std::string code;
    std::string status;
    std::string priority;
    std::string how;
  };
  // W_EXITCODE puts the exit status in the high byte and the signal in the low one, so status 1 is
  // the wait status 256, and WCOREFLAG adds the core dump bit. Priorities are syslog levels: 6
  // (info) for status 0, 4 (warning) for every other end. SIGRTMIN is asked for at run time, as
  // the C library may reserve some real-time signals for itself.
  const Case cases[] = {
      {W_EXITCODE(0, 0), "exited", "0", "6", "exited with status 0"},
      {W_EXITCODE(1, 0), "exited", "1", "4", "exited with status 1"},
      {W_EXITCODE(255, 0), "exited", "255", "4", "exited with status 255"},
      {W_EXITCODE(0, SIGTERM), "killed", "TERM", "4", "was killed by signal TERM"},
      {W_EXITCODE(0, SIGKILL), "killed", "KILL", "4", "was killed by signal KILL"},
      {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "dumped", "SEGV", "4",
       "was killed by signal SEGV (core dumped)"},
      {W_EXITCODE(0, SIGRTMIN + 2), "killed", "RTMIN+2", "4", "was killed by signal RTMIN+2"},
  };
  LaunchedProgram program;
  program.pid = 4242;
  program.slot = 3;
  program.command = "backup.sh --all";
  program.startedRealtimeUsec = 857750709000000;
  // The run time comes from the monotonic clock: 17,900,000 - 5,000,000 = 12,900,000 microseconds.
  // The real time of the start is passed on as it is and takes no part in the sum.
  program.startedMonotonicUsec = 5000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // 12.9 s of run time: whole seconds, rounded down.
    const Fields fields = FieldsOf(EndRecord(program, c.waitStatus, 17900000, kLog));
    const Fields expected = {
        {"MESSAGE", "entry 3 (backup.sh --all) " + c.how + " after 12 s"},
        {"PRIORITY", c.priority},
        {"SYSLOG_IDENTIFIER", "tavolin"},
        {"TAVOLIN_EVENT", "end"},
        {"TAVOLIN_LOG", kLog},
        {"TAVOLIN_ENTRY", "3"},
        {"TAVOLIN_COMMAND", "backup.sh --all"},
        {"EXIT_CODE", c.code},
        {"EXIT_STATUS", c.status},
        {"TAVOLIN_PID", "4242"},
        {"TAVOLIN_STARTED_USEC", "857750709000000"},
        {"TAVOLIN_RUNTIME_USEC", "12900000"},
    };
    // Whole maps are compared, so a field too many fails the test as surely as a missing one.
    EXPECT_EQ(fields, expected);
  }
}

TEST(EndRecordTest, TheStatusOfARealEndReadsAsItsSignal) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child restores the default action first, since an inherited handler or an ignored SIGABRT
  // could let it live on. The _exit keeps it from running the rest of the tests as a second
  // process should raise return.
  if (pid == 0) {
    ::signal(SIGABRT, SIG_DFL);
    ::raise(SIGABRT);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  LaunchedProgram program;
  program.slot = 1;
  const Fields fields = FieldsOf(EndRecord(program, status, 0, kLog));
  EXPECT_EQ(fields.at("EXIT_STATUS"), "ABRT");
  // Whether a core is dumped depends on the limits and settings of the machine, so the expected
  // word is taken from the status itself.
  EXPECT_EQ(fields.at("EXIT_CODE"), WCOREDUMP(status) ? "dumped" : "killed");
}

TEST(LaunchFailedRecordTest, TheReasonAndItsErrnoAreFields) {
  LaunchReason reason;
  reason.fault = LaunchFault::kNotExecutable;
  reason.error = EACCES;
  reason.path = "/home/u/bin/backup.sh";
  // Built with strerror, as the wording of an error belongs to the C library and its locale.
  const std::string why = "/home/u/bin/backup.sh: " + std::string(std::strerror(EACCES));
  // The command is passed as the entry has it, while the reason names the full path that was
  // tried. The two must end up in separate fields unmixed.
  const Fields fields = FieldsOf(LaunchFailedRecord(7, "backup.sh", reason, kLog));
  const Fields expected = {
      {"MESSAGE", "entry 7 (backup.sh) could not be started: " + why},
      {"PRIORITY", "3"},
      {"SYSLOG_IDENTIFIER", "tavolin"},
      {"TAVOLIN_EVENT", "launch-failed"},
      {"TAVOLIN_LOG", kLog},
      {"TAVOLIN_ENTRY", "7"},
      {"TAVOLIN_COMMAND", "backup.sh"},
      {"TAVOLIN_REASON", why},
      {"TAVOLIN_ERRNO", std::to_string(EACCES)},
  };
  EXPECT_EQ(fields, expected);
  // No errno, no field.
  EXPECT_EQ(FieldsOf(LaunchFailedRecord(7, "", LaunchReason{LaunchFault::kEmpty, 0, "", ""}, kLog))
                .count("TAVOLIN_ERRNO"),
            0u);
}

// Keeps what it is handed; the test reaps.
class RecordingWatch : public ChildWatch {
 public:
  // Stores the pointer without calling it, so a test decides when, and how often, the launcher
  // hears of an end.
  void Watch(pid_t pid, ProgramEnds* ends) override { watched.push_back({pid, ends}); }
  struct One {
    pid_t pid;
    ProgramEnds* ends;
  };
  std::vector<One> watched;
};

// Each test makes its own launcher from the members here. The launcher writes to the same FILE
// that Fallback() reads, in place of the real standard error.
class EntryLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    fallback_ = std::tmpfile();
    ASSERT_NE(fallback_, nullptr);
  }
  void TearDown() override {
    // Waits for the programs a test has left in the list. A test that reaps one itself must clear
    // the list, or its pid would be waited for a second time.
    for (const RecordingWatch::One& one : watch_.watched) Reap(one.pid);
    std::fclose(fallback_);
  }

  std::string Write(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary and closes at the end of this statement. Linux refuses to execute
    // a file that is still open for writing (ETXTBSY), so it must be closed before a launch.
    std::ofstream(path) << text;
    // An explicit chmod sets the exact mode, whatever the umask of the test run is.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // Blocks until the program ends, and gives -1 when there is no such child to wait for.
  static int Reap(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
  }

  // Starts from the beginning each time, so a later call returns the earlier text again along with
  // what was added.
  std::string Fallback() {
    std::fflush(fallback_);
    std::rewind(fallback_);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, fallback_)) > 0) text.append(buffer, n);
    return text;
  }

  testing::TempFolder folder_{"tavolin-entry"};
  std::string dir_;
  std::FILE* fallback_ = nullptr;
  testing::FakeJournal journal_;
  RecordingWatch watch_;
};

TEST_F(EntryLauncherTest, OutputGoesToTheEntrysStreamAndTheEndIsOneRecord) {
  EntryLauncher launcher(journal_, kLog, fallback_);
  // Both outputs are used to show that they share one stream, in the order written. The exit
  // status 3 differs from the 1 that read gives, so neither can pass for the other.
  const std::string script =
      Write("job", "#!/bin/sh\necho out\necho err >&2\nread x\necho read=$?\nexit 3\n", 0755);
  ASSERT_EQ(launcher.Launch(4, script.c_str(), false, watch_), kExecStarted);
  ASSERT_EQ(watch_.watched.size(), 1u);
  EXPECT_EQ(watch_.watched[0].ends, &launcher);
  ASSERT_EQ(journal_.streams.size(), 1u);
  EXPECT_EQ(journal_.streams[0].identifier, "tavolin-entry-4");
  // Its end reaches the reader once the program has ended: no copy of the
  // stream stays open here. Standard input was /dev/null: read fails.
  EXPECT_EQ(journal_.ReadStream(0), "out\nerr\nread=1\n");
  const pid_t pid = watch_.watched[0].pid;
  const int status = Reap(pid);
  // Already reaped above, so TearDown must not wait for it.
  watch_.watched.clear();
  // Reaping alone changes nothing in the launcher: the entry counts as running until Ended is
  // called with its pid.
  ASSERT_EQ(launcher.Running().size(), 1u);
  launcher.Ended(pid + 100000, status);  // not one of ours
  EXPECT_TRUE(journal_.records.empty());
  launcher.Ended(pid, status);
  // The pid was forgotten at the first call, so a repeated one adds no second record.
  launcher.Ended(pid, status);  // told once
  ASSERT_EQ(journal_.records.size(), 1u);
  const Fields fields = FieldsOf(journal_.records[0]);
  EXPECT_EQ(fields.at("EXIT_CODE"), "exited");
  EXPECT_EQ(fields.at("EXIT_STATUS"), "3");
  EXPECT_EQ(fields.at("TAVOLIN_PID"), std::to_string(pid));
  EXPECT_EQ(fields.at("TAVOLIN_ENTRY"), "4");
  EXPECT_EQ(fields.at("TAVOLIN_COMMAND"), script);
  EXPECT_EQ(fields.at("TAVOLIN_LOG"), kLog);
  EXPECT_TRUE(launcher.Running().empty());
  EXPECT_EQ(Fallback(), "");
}

TEST_F(EntryLauncherTest, AnExecutableFileWithoutAHashBangLineRunsThroughTheShell) {
  EntryLauncher launcher(journal_, kLog, fallback_);
  // The kernel refuses to execute such a text file (ENOEXEC), so a shell has to be given its path.
  // The blank in the name shows that the path stays one word on the way: $0 must be the whole path
  // and $1 the argument.
  const std::string script = Write("plain script", "echo \"$0\" \"$1\"\n", 0755);
  const std::string quoted = "'" + script + "' arg";
  ASSERT_EQ(launcher.Launch(1, quoted.c_str(), false, watch_), kExecStarted);
  EXPECT_EQ(journal_.ReadStream(0), script + " arg\n");
  EXPECT_TRUE(journal_.records.empty());
}

TEST_F(EntryLauncherTest, AFailedLaunchTellsItsReason) {
  // Without any execute bit the start fails with EACCES, even for root.
  const std::string denied = Write("denied", "#!/bin/sh\n", 0644);
  // The script exists and is executable, yet the kernel answers ENOENT because the interpreter is
  // missing. The reason has to name the interpreter, or it would seem to deny a file that is
  // there.
  const std::string lost = Write("lost", "#!" + dir_ + "/nosuch/perl\n", 0755);
  struct Case {
    std::string commandLine;
    bool cut;
    std::uint16_t code;
    std::string reason;
  };
  // The last command, "true", would run if it were tried: the flag for a cut command alone makes
  // the launcher refuse it.
  const std::vector<Case> cases = {
      {"tavolin-no-such-program-anywhere x", false, kExecFileNotFound,
       "tavolin-no-such-program-anywhere: not found on PATH"},
      {denied, false, kExecAccessDenied, denied + ": " + std::strerror(EACCES)},
      {lost, false, kExecFileNotFound,
       lost + ": its interpreter " + dir_ + "/nosuch/perl (from its #! line) does not exist"},
      {"", false, kExecFileNotFound, "the command line is empty"},
      {"true 'open", false, kExecBadFormat,
       "the command line has an open quote or a trailing backslash"},
      {"true", true, kExecFailed, "the command is longer than 255 characters and is not run cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // A new journal for each case, so that exactly one record can be demanded.
    testing::FakeJournal journal;
    EntryLauncher launcher(journal, kLog, fallback_);
    EXPECT_EQ(launcher.Launch(9, c.commandLine.c_str(), c.cut, watch_), c.code);
    ASSERT_EQ(journal.records.size(), 1u);
    const Fields fields = FieldsOf(journal.records[0]);
    EXPECT_EQ(fields.at("TAVOLIN_EVENT"), "launch-failed");
    EXPECT_EQ(fields.at("TAVOLIN_REASON"), c.reason);
    EXPECT_EQ(fields.at("TAVOLIN_COMMAND"), c.commandLine);
    EXPECT_TRUE(launcher.Running().empty());
  }
  // No process was left behind by a failed start, so none was handed over to be watched.
  EXPECT_TRUE(watch_.watched.empty());
  EXPECT_EQ(Fallback(), "");
}

TEST_F(EntryLauncherTest, WithoutAJournalTheRecordsAreLinesOnStandardError) {
  // The fake now refuses both records and streams. The program must start all the same, which the
  // marker file proves.
  journal_.reachable = false;
  EntryLauncher launcher(journal_, kLog, fallback_);
  const std::string marker = dir_ + "/ran";
  const std::string command = "touch " + marker;
  ASSERT_EQ(launcher.Launch(2, command.c_str(), false, watch_), kExecStarted);
  ASSERT_EQ(watch_.watched.size(), 1u);
  const pid_t pid = watch_.watched[0].pid;
  const int status = Reap(pid);
  watch_.watched.clear();
  // Looked for after Reap, when touch is sure to have finished.
  EXPECT_TRUE(std::filesystem::exists(marker));
  launcher.Ended(pid, status);
  EXPECT_EQ(launcher.Launch(5, "nosuch-tavolin-program", false, watch_), kExecFileNotFound);
  // The run time is as long as the machine took: whole seconds, any.
  std::string told = Fallback();
  // Points just past " after ", at the first digit of the seconds. The line for entry 5 has no
  // such words, so replacing one number makes the whole text comparable.
  const std::size_t after = told.find(" after ") + std::string_view(" after ").size();
  const std::size_t seconds = told.find(" s\n", after);
  ASSERT_NE(seconds, std::string::npos) << told;
  told.replace(after, seconds - after, "N");
  EXPECT_EQ(told, "tavolin: entry 2 (" + command +
                      ") exited with status 0 after N s\n"
                      "tavolin: entry 5 (nosuch-tavolin-program) could not be started: "
                      "nosuch-tavolin-program: not found on PATH\n");
  // Both stay empty because the fake stores nothing while it is unreachable; what was told went to
  // the fallback instead.
  EXPECT_TRUE(journal_.streams.empty());
  EXPECT_TRUE(journal_.records.empty());
}

}  // namespace
}  // namespace tavolin

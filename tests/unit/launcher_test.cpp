// The real launcher, starting the record_args helper (built beside this test
// binary), which writes down its arguments, descriptors and signal state.

#include "ui/qt/qtlauncher.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check/checktext.h"
#include "check/croncheck.h"
#include "core/cron/cronengine.h"
#include "core/platform/editor.h"
#include "fakes.h"
#include "qtapp.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::ScopedEnv;

std::string Quote(const std::string& text) {
  gchar* quoted = g_shell_quote(text.c_str());
  std::string result(quoted);
  g_free(quoted);
  return result;
}

std::string HelperPath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "record_args";
  return (std::filesystem::path(std::string(self, length)).parent_path() / "record_args").string();
}

// One run of the helper as it wrote it down.
struct Record {
  pid_t pid = 0;
  pid_t parent = 0;
  std::vector<std::string> args;
  std::vector<int> fds;
  std::string sigBlk;
  std::string sigIgn;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    recordFile_ = dir_ + "/record";
    recordEnv_.emplace("RECORD_FILE", recordFile_);
    helper_ = HelperPath();
    ASSERT_EQ(access(helper_.c_str(), X_OK), 0) << helper_;
  }
  void TearDown() override { recordEnv_.reset(); }

  std::uint16_t Launch(const std::string& commandLine) {
    return launcher_.WinExec(commandLine.c_str(), SW_SHOW);
  }

  // Waits (bounded) for the helper's complete record.
  std::optional<Record> WaitForRecord() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::ifstream in(recordFile_);
      std::stringstream content;
      content << in.rdbuf();
      const std::string text = content.str();
      if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0) return Parse(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // A script named `name` in `folder` that runs the helper with its arguments.
  void WriteScript(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nexec " << Quote(helper_) << " \"$@\"\n";
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  static Record Parse(const std::string& text) {
    Record record;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("pid=", 0) == 0) record.pid = std::stoi(line.substr(4));
      if (line.rfind("ppid=", 0) == 0) record.parent = std::stoi(line.substr(5));
      if (line.rfind("arg=", 0) == 0) record.args.push_back(line.substr(4));
      if (line.rfind("fd=", 0) == 0) record.fds.push_back(std::stoi(line.substr(3)));
      if (line.rfind("SigBlk:", 0) == 0)
        record.sigBlk = line.substr(line.find_first_not_of("\t ", 7));
      if (line.rfind("SigIgn:", 0) == 0)
        record.sigIgn = line.substr(line.find_first_not_of("\t ", 7));
    }
    return record;
  }

  testing::TempFolder folder_{"tavolin-launcher"};
  std::string dir_;
  std::string recordFile_;
  std::string helper_;
  std::optional<ScopedEnv> recordEnv_;
  testing::FakeJournal journal_;
  SystemLauncher launcher_{"/test/tavolin.log", journal_};
};

TEST_F(LauncherTest, SplitsWordsAsTheShellDoes) {
  ASSERT_EQ(Launch(Quote(helper_) +
                   R"( one  "two words"	'single $HOME' back\ slash "esc\"aped" '' mid"dle"x)"),
            kExecStarted);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, (std::vector<std::string>{"one", "two words", "single $HOME",
                                                    "back slash", "esc\"aped", "", "middlex"}));
}

TEST_F(LauncherTest, ShellCharactersArriveLiterally) {
  ASSERT_GE(Launch(Quote(helper_) + " ;id $(id) * >x |cat & $HOME `id` ~"), 32);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, (std::vector<std::string>{";id", "$(id)", "*", ">x", "|cat", "&", "$HOME",
                                                    "`id`", "~"}));
}

TEST_F(LauncherTest, WordBeginningWithHashStartsComment) {
  ASSERT_GE(Launch(Quote(helper_) + " x#y a #b c"), 32);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, (std::vector<std::string>{"x#y", "a"}));
}

// tavolin-check shows a slot's command as the words the launcher passes to
// posix_spawn: each line goes through the reader, then once through the
// scheduler's tick and the real launcher (the helper records the words it
// got) and once through the checker's report.
TEST_F(LauncherTest, CheckerShowsTheWordsTheLauncherSpawns) {
  const std::string bin = dir_ + "/bin";
  WriteScript(bin, "notepad");
  const char* oldPath = std::getenv("PATH");
  ScopedEnv path("PATH", bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));
  const std::string helper = Quote(helper_);
  const std::string notepadFile = dir_ + "/my  notes 'x' \"y\".tab";
  const std::string longWord(300, 'w');

  struct Case {
    std::string command;  // the text after "1 " on a cron file line
    bool editor = false;  // the text editor gets the words after notepad
    bool cut = false;     // cut at 255 characters: never launched
  };
  const std::vector<Case> cases = {
      {helper + R"( one  "two words"	'single $HOME' back\ slash "esc\"aped" '' mid"dle"x)"},
      {helper + R"( "back\\slash" 'back\slash' back\\slash "dq\$x" \'s)"},
      {helper + " x#y a #b c"},
      {helper + R"( \#escaped '#quoted' "#double")"},
      {"\t" + helper + "\ttab\t\tseparated\t"},
      {helper + " 'a\ttab inside' \"\ttoo\""},
      {helper + " ;id $(id) * >x |cat & $HOME `id` ~"},
      {helper + "   trailing blanks   "},
      {helper + " " + longWord, false, true},
      {helper + " '" + longWord + "'", false, true},  // cut inside its quote
      {"notepad " + notepadFile, true},
      {"notepad  " + notepadFile, true},  // the second blank belongs to the name
      {""},
      {"# a comment only"},
      {helper + " \"unbalanced"},
      {helper + " 'unbalanced"},
      {helper + " trailing\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(recordFile_);
    const std::string file = "1 " + c.command + "\n";

    CronTable table{};
    testing::StringSource source(file);
    ASSERT_TRUE(LoadCronTable(source, table));
    testing::FakeTimer timer;
    testing::FakeLog log;
    testing::FakeDialogs dialogs;
    CommandBufferType buffer{};
    const std::string noFile;
    CronEngine engine(table, timer, launcher_, log, dialogs, buffer, noFile);
    engine.StartCron();
    timer.Tick();
    ASSERT_EQ(log.lines.size(), 2u);
    const bool started = log.lines[1] == "Entry 1 launched Ok at ";

    testing::StringSource again(file);
    CronCheckOptions options;
    options.minutes = 1;  // the preview tells whether the launch starts
    const std::string report = CheckCronSource(again, "f", options).text;
    if (!started) {
      EXPECT_EQ(log.lines[1], "Error launching cronfile entry 1 at ");
      EXPECT_FALSE(std::filesystem::exists(recordFile_));
      EXPECT_NE(report.find(c.cut ? "\n    ! the command is cut at 255 characters: it is never "
                                    "launched\n"
                                  : "\n    (no words)\n"),
                std::string::npos)
          << report;
      EXPECT_NE(report.find("\n    minute 1, slot 1 (fails): "), std::string::npos) << report;
      continue;
    }
    EXPECT_FALSE(c.cut);
    const std::optional<Record> record = WaitForRecord();
    ASSERT_TRUE(record);
    std::vector<std::string> words = record->args;
    words.insert(words.begin(), c.editor ? "notepad" : helper_);
    std::string shown = "\n    ";
    for (const std::string& word : words) shown += "[" + check::Printable(word) + "] ";
    shown.back() = '\n';
    EXPECT_NE(report.find(shown), std::string::npos) << shown << report;
    EXPECT_NE(report.find("\n    minute 1, slot 1: "), std::string::npos) << report;
  }
}

TEST_F(LauncherTest, FailuresGiveCodesBelow32) {
  // A PATH folder the user may not search would make "not found" "access
  // denied" (execvp's EACCES): the PATH searched is the one main.cpp sets
  // for every test.
  const std::string plainFile = dir_ + "/not-executable";
  std::ofstream(plainFile) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(chmod(plainFile.c_str(), 0644), 0);

  struct Case {
    std::string commandLine;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"tavolin-no-such-program-anywhere --flag", kExecFileNotFound},
      {dir_ + "/missing/program", kExecFileNotFound},
      {Quote(plainFile), kExecAccessDenied},
      {"", kExecFileNotFound},
      {"   \t ", kExecFileNotFound},
      {"# only a comment", kExecFileNotFound},
      {Quote(helper_) + " \"unbalanced", kExecBadFormat},
      {Quote(helper_) + " 'unbalanced", kExecBadFormat},
      {Quote(helper_) + " trailing\\", kExecBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(Launch(c.commandLine), c.code);
  }
  EXPECT_FALSE(std::filesystem::exists(recordFile_));
}

TEST_F(LauncherTest, ChildHoldsOnlyStandardDescriptors) {
  const int inherited = open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(inherited, 3);
  const std::uint16_t result = Launch(Quote(helper_));
  close(inherited);
  ASSERT_EQ(result, kExecStarted);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  ASSERT_FALSE(record->fds.empty());
  for (int fd : record->fds) EXPECT_LE(fd, 2);
  EXPECT_NE(std::find(record->fds.begin(), record->fds.end(), 0), record->fds.end());
}

TEST_F(LauncherTest, ChildStartsWithCleanSignalState) {
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGALRM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
  struct sigaction ignore {
  }, oldUsr2{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ignore, &oldUsr2);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // One of the C library's own signals, ignored as a parent may leave it; only
  // the kernel call can set it.
  struct {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
  } kernelIgnore{reinterpret_cast<void*>(SIG_IGN), 0, nullptr, 0}, kernelOld{};
  ASSERT_EQ(syscall(SYS_rt_sigaction, 33, &kernelIgnore, &kernelOld, sizeof(unsigned long)), 0);

  const std::uint16_t result = Launch(Quote(helper_));

  syscall(SYS_rt_sigaction, 33, &kernelOld, nullptr, sizeof(unsigned long));
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGUSR2, &oldUsr2, nullptr);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

  ASSERT_EQ(result, kExecStarted);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->sigBlk, "0000000000000000");
  EXPECT_EQ(record->sigIgn, "0000000000000000");
}

// The state letter and parent of a process from /proc, or nothing when it
// is gone.
std::optional<std::pair<char, pid_t>> ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return std::make_pair(state, parent);
}

TEST_F(LauncherTest, EndedProgramIsCollectedByTheEventLoop) {
  testing::TestApplication();
  ASSERT_EQ(Launch(Quote(helper_)), kExecStarted);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);

  // Once the helper has exited, the event loop collects it: it is gone, not
  // a zombie of ours.
  for (int attempt = 0; attempt < 500 && ProcessState(record->pid); ++attempt) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto state = ProcessState(record->pid);
  EXPECT_FALSE(state) << "state " << state->first << ", parent " << state->second;
}

TEST_F(LauncherTest, AnEntrysEndReachesTheCoreThroughTheEventLoop) {
  testing::TestApplication();
  const std::string command = Quote(helper_) + " entry";
  ASSERT_EQ(launcher_.LaunchEntry(6, command.c_str(), false), kExecStarted);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  for (int attempt = 0; attempt < 500 && journal_.records.empty(); ++attempt) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(journal_.records.size(), 1u);
  EXPECT_FALSE(ProcessState(record->pid));
  const JournalRecord& end = journal_.records[0];
  auto field = [&end](const std::string& name) {
    for (const JournalField& f : end) {
      if (f.name == name) return f.value;
    }
    return std::string();
  };
  EXPECT_EQ(field("TAVOLIN_EVENT"), "end");
  EXPECT_EQ(field("TAVOLIN_ENTRY"), "6");
  EXPECT_EQ(field("TAVOLIN_PID"), std::to_string(record->pid));
  EXPECT_EQ(field("TAVOLIN_LOG"), "/test/tavolin.log");
  EXPECT_EQ(field("EXIT_CODE"), "exited");
  // The editor's launches are no entries: nothing is told of them.
  std::filesystem::remove(recordFile_);
  ASSERT_EQ(Launch(Quote(helper_)), kExecStarted);
  const std::optional<Record> again = WaitForRecord();
  ASSERT_TRUE(again);
  for (int attempt = 0; attempt < 500 && ProcessState(again->pid); ++attempt) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(ProcessState(again->pid));
  EXPECT_EQ(journal_.records.size(), 1u);
}

class EditorCommandTest : public LauncherTest {
 protected:
  // The desktop's default for text/plain is a fake editor named
  // fake-editor, set in a scratch data folder as a desktop would set it.
  void UseDesktopDefault() {
    const std::string applications = dir_ + "/data/applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications + "/fake-editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=fake-editor %f\n"
           "MimeType=text/plain;\n";
    std::ofstream(applications + "/mimeapps.list")
        << "[Default Applications]\ntext/plain=fake-editor.desktop\n";
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir_ + "/data"));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_DIRS", dir_ + "/none"));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_ + "/config"));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", dir_ + "/none"));
  }
  void TearDown() override {
    while (!env_.empty()) env_.pop_back();  // restored in the order they were set, reversed
    LauncherTest::TearDown();
  }

  // GLib reads the XDG folders once a process, at their first use: a test
  // of the desktop's default runs `body` in a fresh copy of this binary (a
  // death test of the threadsafe style executes it again), whatever other
  // tests of this process asked GLib before. The copy prints what failed in
  // it and exits non-zero then.
  template <typename Body>
  void ExpectInFreshProcess(Body body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          body();
          const ::testing::TestResult* result =
              ::testing::UnitTest::GetInstance()->current_test_info()->result();
          for (int i = 0; i < result->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.failed()) {
              std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                           part.line_number(), part.message());
            }
          }
          std::fflush(stderr);
          std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(EditorCommandTest, NotepadOnPathGetsWholeTailAsOneArgument) {
  const std::string bin = dir_ + "/bin";
  WriteScript(bin, "notepad");
  const char* oldPath = std::getenv("PATH");
  ScopedEnv path("PATH", bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));

  const std::string file = dir_ + "/my  cron file 'x' \"y\".tab";
  ASSERT_GE(Launch("notepad " + file), 32);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{file});
}

TEST_F(EditorCommandTest, CommonEditorWhenNoNotepadAndNoDesktopDefault) {
  // Only this folder on PATH: no notepad, no xdg-mime, but gedit.
  const std::string bin = dir_ + "/bin";
  WriteScript(bin, "gedit");
  ScopedEnv path("PATH", bin);

  const std::string file = dir_ + "/a file.tab";
  ASSERT_GE(Launch("notepad " + file), 32);
  const std::optional<Record> record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{file});
}

// The program's one lookup asks GIO for the desktop's default.
TEST_F(EditorCommandTest, DesktopDefaultForTextIsAskedOfGio) {
  // No notepad on PATH; the desktop's default for text/plain is a fake
  // editor, set in a scratch data folder as a desktop would set it.
  const std::string bin = dir_ + "/bin";
  WriteScript(bin, "fake-editor");
  WriteScript(bin, "gedit");  // a common editor, which must not be chosen
  UseDesktopDefault();
  ScopedEnv path("PATH", bin);

  const std::string file = dir_ + "/a file 'q'.tab";
  ExpectInFreshProcess([&] {
    const std::optional<EditorProgram> editor = FindEditorProgram();
    ASSERT_TRUE(editor && editor->kind == EditorProgram::Kind::kDesktopApp)
        << "not a desktop application: " << (editor ? editor->name : "no editor");
    ASSERT_EQ(editor->name, "fake-editor.desktop");
    ASSERT_GE(Launch("notepad " + file), 32);
    const std::optional<Record> record = WaitForRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, std::vector<std::string>{file})
        << "the editor did not get the one file";
  });
}

// An editor planted in the current folder is never taken, whether PATH
// names that folder by an empty element or by a relative one; an absolute
// folder after them still counts.
TEST_F(EditorCommandTest, OnlyAbsolutePathElementsAreSearched) {
  const std::string planted = dir_ + "/planted";
  WriteScript(planted + "/rel", "notepad");
  WriteScript(planted, "notepad");
  WriteScript(planted, "gedit");
  WriteScript(planted + "/rel", "fake-editor");
  WriteScript(dir_ + "/bin", "fake-editor");
  // The desktop's default is fake-editor: only in relative folders here.
  UseDesktopDefault();
  const std::string empty = dir_ + "/empty";
  std::filesystem::create_directories(empty);
  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {":" + empty, std::nullopt},
      {empty + ":", std::nullopt},
      {empty + "::" + empty, std::nullopt},
      {".:rel:" + empty, std::nullopt},
      // GIO would start the fake editor in rel before the one in bin.
      {"rel:" + dir_ + "/bin", std::nullopt},
      {":" + dir_ + "/bin:" + planted, planted + "/notepad"},
  };
  ExpectInFreshProcess([&] {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(planted);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      ScopedEnv path("PATH", c.path);
      const std::optional<EditorProgram> editor = FindEditorProgram();
      EXPECT_EQ(editor ? std::optional<std::string>(editor->name) : std::nullopt, c.found);
    }
    std::filesystem::current_path(before);
  });
}

TEST_F(EditorCommandTest, NoEditorIsFileNotFound) {
  const std::string empty = dir_ + "/empty";
  std::filesystem::create_directories(empty);
  ScopedEnv path("PATH", empty);
  EXPECT_EQ(Launch("notepad " + dir_ + "/cronfile.tab"), kExecFileNotFound);
}

}  // namespace
}  // namespace tavolin

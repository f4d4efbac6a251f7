#include "core/log/logfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/platform/errors.h"
#include "fakes.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::At;

using testing::FakeClock;
using testing::FakeDialogs;

// What the prefix "Tavolin program was begun at " becomes with the fixture's clock: 29 characters
// of text, 17 of stamp, then CR LF, 48 bytes in all. Tests that move the clock spell out their
// lines instead.
constexpr char kStartLine[] = "Tavolin program was begun at 3/7/97 2:05:09 pm\r\n";

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty folder name the log's
    // path would be /tavolin.log, outside any temporary folder.
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    path_ = dir_ + "/tavolin.log";
    clock_.now = At(1997, 3, 7, 5, 14, 5, 9, 370);
    log_.Assign(path_);
  }

  static std::string Read(const std::string& path) {
    // Binary on both sides, so that the CR LF ends and the Ctrl-Z bytes are compared exactly as
    // they stand on the disk.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The I/O error code `action` raises; 0 when it raises nothing.
  template <typename Action>
  static int CodeOf(Action action, std::string* message = nullptr) {
    // Only EInOutError is turned into a code; any other exception passes through and fails the
    // test. `message` keeps its old value when nothing is raised.
    try {
      action();
    } catch (const EInOutError& e) {
      if (message) *message = e.Message();
      return e.ErrorCode();
    }
    return 0;
  }
  // The descriptor of this process that refers to `path`, or -1.
  static int DescriptorOf(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // The kernel gives the resolved name of an open file, so `path` must be absolute and free of
      // links. A deleted file shows as its name with " (deleted)" after it and does not match. An
      // entry that cannot be read gives an empty string, which does not match either.
      if (std::filesystem::read_symlink(entry.path(), ec).string() == path) {
        return std::stoi(entry.path().filename().string());
      }
    }
    return -1;
  }

  testing::TempFolder folder_{"tavolin-log"};
  std::string dir_;
  std::string path_;
  FakeClock clock_;
  // Declared after clock_, because it is built from it and goes on reading it: a test that sets
  // clock_.now changes the stamp of the next line. Members are destroyed in reverse order, so the
  // clock outlives the log.
  LogFile log_{clock_, FormatSettings{}};
};

TEST_F(LogFileTest, CreatesAMissingLogWithItsFirstLine) {
  // The mask belongs to the whole process and would otherwise make the mode checked below depend
  // on who runs the tests. It is put back right after the open.
  const mode_t mask = umask(022);
  log_.Open();
  umask(mask);
  ASSERT_TRUE(log_.IsOpen());
  log_.WriteLogLine("Tavolin program was begun at ");
  EXPECT_EQ(Read(path_), kStartLine);

  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LogFileTest, LinesFollowAnExistingLogAndCloseKeepsThem) {
  // The old text has no line end on purpose: the log adds none of its own, so the first new line
  // continues the old one.
  Write(path_, "old line\r\nno line end");
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  // The two ends of the 12-hour clock: half past midnight prints as 12:30:15 am, and a second past
  // noon, below, as 12:00:01 pm.
  clock_.now = At(1997, 3, 7, 5, 0, 30, 15);
  log_.WriteLogLine("Entry 3 launched Ok at ");
  clock_.now = At(1997, 10, 11, 6, 12, 0, 1, 500);
  log_.WriteLogLine("Error launching cronfile entry 12 at ");
  // At midnight the stamp is the date alone, 3/8/97, with no time after it.
  clock_.now = At(1997, 3, 8, 6, 0, 0, 0, 400);
  log_.WriteLogLine("Stopping the cron at ");
  log_.Close();
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_EQ(Read(path_),
            "old line\r\nno line end"
            "Tavolin program was begun at 3/7/97 2:05:09 pm\r\n"
            "Entry 3 launched Ok at 3/7/97 12:30:15 am\r\n"
            "Error launching cronfile entry 12 at 10/11/97 12:00:01 pm\r\n"
            "Stopping the cron at 3/8/97\r\n");
}

TEST_F(LogFileTest, OpeningCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  // 206 bytes with the Ctrl-Z at offset 5. With ten more bytes after it the file has 216, the last
  // 128 start at offset 88, and this Ctrl-Z is out of reach, so the cut falls at the one after
  // "keep".
  const std::string early = "early\x1A" + std::string(200, 'x');
  struct Case {
    std::string before;
    std::string after;
  };
  // Some literals are split after \x1A because a hex escape takes every hex digit that follows:
  // "\x1Adef" in one piece would not be a Ctrl-Z and "def". The last three cases lie at the edge:
  // in 129 bytes the last 128 start at offset 1, so a Ctrl-Z at offset 0 stays and one at offset 1
  // is cut.
  const std::vector<Case> cases = {
      {"", ""},
      {"\x1A", ""},
      {"abc\x1A", "abc"},
      {"abc\x1A"
       "def\x1A"
       "ghi",
       "abc"},
      {early + "keep\x1A"
               "junk\x1A",
       early + "keep"},
      {early, early},
      // The first of the last 128 bytes is cut; the byte before it stays.
      {"\x1A" + std::string(127, 'y'), ""},
      {"\x1A" + std::string(128, 'y'), "\x1A" + std::string(128, 'y')},
      {"z\x1A" + std::string(127, 'y'), "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.size());
    Write(path_, c.before);
    // Each case has a LogFile of its own, so none starts with one that the case before left open.
    LogFile log(clock_, FormatSettings{});
    log.Assign(path_);
    log.Open();
    EXPECT_EQ(Read(path_), c.after);
    log.WriteLogLine("Tavolin program was begun at ");
    // The line must land at the new end of the file; written at the old length, it would leave a
    // gap of zero bytes after the cut.
    EXPECT_EQ(Read(path_), c.after + kStartLine);
  }
}

TEST_F(LogFileTest, ClosedLogRefusesLinesAndSecondClose) {
  std::string message;
  // A closed log raises 105 for a line and 103 for a close, and the line does not create the file.
  // These codes have no wording of their own, so the message is the number.
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Stopping the cron at "); }, &message), 105);
  EXPECT_EQ(message, "I/O error 105");
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(CodeOf([&] { log_.Close(); }, &message), 103);
  EXPECT_EQ(message, "I/O error 103");

  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  log_.Close();
  EXPECT_EQ(CodeOf([&] { log_.Close(); }), 103);
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Exiting the program at "); }), 105);
  EXPECT_EQ(Read(path_), kStartLine);
}

TEST_F(LogFileTest, OpenFailuresCarryTheirCodes) {
  std::string message;
  // Three failures with three codes: a folder in the log's place gives 5, a missing folder on the
  // way gives 2, and a plain file used as a folder gives 3. The log stays closed after each, so it
  // can be assigned a new path.
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(CodeOf([&] { log_.Open(); }, &message), 5);
  EXPECT_EQ(message, "File access denied");
  EXPECT_FALSE(log_.IsOpen());

  log_.Assign(dir_ + "/missing/tavolin.log");
  EXPECT_EQ(CodeOf([&] { log_.Open(); }, &message), 2);
  EXPECT_EQ(message, "File not found");

  Write(dir_ + "/file", "");
  log_.Assign(dir_ + "/file/tavolin.log");
  EXPECT_EQ(CodeOf([&] { log_.Open(); }, &message), 3);
  EXPECT_EQ(message, "Invalid filename");
  EXPECT_FALSE(log_.IsOpen());
}

TEST_F(LogFileTest, ReadOnlyLogIsDenied) {
  Write(path_, "old\r\n");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  // The child that gives up root reaches the log through this folder, so others need the right to
  // search it. The child's exit status is the code the open raised, or 99 if it could not change
  // user; the group goes first, since after the user is changed there is no right left to change
  // it.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  // Root writes any file: the open is tried as an ordinary user in a child.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(99);
        std::_Exit(CodeOf([&] { log_.Open(); }));
      },
      ::testing::ExitedWithCode(5), "");
  // The child has its own copy of the memory but shares the disk, so the file is where a change
  // made by it would show.
  EXPECT_EQ(Read(path_), "old\r\n");
}

TEST_F(LogFileTest, OpenLogFileReportsAFailureAndLeavesTheLogClosed) {
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  FakeDialogs dialogs;
  // OpenLogFile raises nothing itself: the failure becomes one message in the dialogs, and the log
  // stays closed, so later lines raise 105. The same log opens once the obstacle is gone.
  OpenLogFile(log_, dialogs);
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"I can not open the log file!"});
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_FALSE(log_.IsOpen());
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Tavolin program was begun at "); }), 105);

  ASSERT_EQ(rmdir(path_.c_str()), 0);
  FakeDialogs quiet;
  OpenLogFile(log_, quiet);
  EXPECT_TRUE(quiet.messages.empty());
  EXPECT_TRUE(log_.IsOpen());
}

// What may stand in the log's place: a FIFO, a socket or a folder is refused
// as a log that cannot be opened, at once (a FIFO with nobody reading would
// take 64 KiB of lines, then stop the program); a character device is
// written to. Each refusal is one line on standard error.
TEST_F(LogFileTest, OnlyFilesAndCharacterDevicesAreWritten) {
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the log's path
    std::string told;                   // the line on standard error, "" when it opens
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [&] {
         EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
         return path_;
       },
       "tavolin: cannot open the log " + path_ + ": it is a FIFO, not a file\n"},
      {"a socket",
       [&] {
         EXPECT_TRUE(testing::BindSocketAt(path_));
         return path_;
       },
       "tavolin: cannot open the log " + path_ + ": it is a socket, not a file\n"},
      {"a folder",
       [&] {
         EXPECT_EQ(mkdir(path_.c_str(), 0700), 0);
         return path_;
       },
       "tavolin: cannot open the log " + path_ + ": it is a folder, not a file\n"},
      {"a link to a FIFO",
       [&] {
         EXPECT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
         // The link is followed to learn what is there, yet the line on standard error names the
         // log's own path and not the FIFO's.
         EXPECT_EQ(symlink((dir_ + "/fifo").c_str(), path_.c_str()), 0);
         return path_;
       },
       "tavolin: cannot open the log " + path_ + ": it is a FIFO, not a file\n"},
      {"a missing folder", [&] { return dir_ + "/missing/tavolin.log"; },
       "tavolin: cannot open the log " + dir_ +
           "/missing/tavolin.log: No such file or directory\n"},
      {"a character device", [] { return std::string("/dev/null"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before made; mkfifo, mkdir, symlink and bind all fail on a name that is
    // taken.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string path = c.make();
    log_.Assign(path);
    FakeDialogs dialogs;
    ::testing::internal::CaptureStderr();
    OpenLogFile(log_, dialogs);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told);
    if (!c.told.empty()) {
      EXPECT_EQ(dialogs.messages, std::vector<std::string>{"I can not open the log file!"});
      EXPECT_FALSE(log_.IsOpen());
      continue;
    }
    EXPECT_TRUE(dialogs.messages.empty());
    // Not wrapped in CodeOf, so an error raised by the device would end the test as a failure.
    log_.WriteLogLine("Tavolin program was begun at ");
    log_.Close();
  }
}

// The Ctrl-Z cut is for a regular file named directly: a link to another
// file of the user's never gets that file cut.
TEST_F(LogFileTest, AFileReachedThroughALinkIsNeverCut) {
  const std::string other = dir_ + "/notes.txt";
  // The Ctrl-Z lies within the last 128 bytes, so the same file named directly would be cut to "my
  // notes".
  Write(other, "my notes\x1a and more");
  ASSERT_EQ(symlink(other.c_str(), path_.c_str()), 0);
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  log_.Close();
  EXPECT_EQ(Read(other), std::string("my notes\x1a and more") + kStartLine);
}

// A link in the log's place is followed only in a folder of the user's
// alone: where group or others may write, someone else may have made it.
TEST_F(LogFileTest, ALinkInAFolderOthersMayWriteToIsRefused) {
  const std::string target = dir_ + "/profile";
  const std::string folder = dir_ + "/logs";
  const std::string log = folder + "/tavolin.log";
  const std::string refusal = "tavolin: cannot open the log " + log +
                              ": it is a link, in the folder " + folder +
                              " that others may write to\n";
  struct Case {
    mode_t mode;
    bool followed;
  };
  const std::vector<Case> cases = {
      {0700, true},   {0755, true},  {02755, true},  {0770, false},
      {02775, false}, {0707, false}, {01777, false},
  };
  for (const Case& c : cases) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(folder);
    Write(target, "export A=1\n");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    log_.Assign(log);
    ::testing::internal::CaptureStderr();
    const int code = CodeOf([&] { log_.Open(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.followed ? "" : refusal);
    if (c.followed) {
      EXPECT_EQ(code, 0);
      log_.WriteLogLine("Tavolin program was begun at ");
      log_.Close();
      EXPECT_EQ(Read(target), std::string("export A=1\n") + kStartLine);
      continue;
    }
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(log_.IsOpen());
    EXPECT_EQ(Read(target), "export A=1\n");

    // A link made there while the program runs is refused at the next line.
    ASSERT_EQ(unlink(log.c_str()), 0);
    log_.Open();
    log_.WriteLogLine("Tavolin program was begun at ");
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Stopping the cron at "); }), 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), refusal);
    log_.Close();
    EXPECT_EQ(Read(target), "export A=1\n");
  }
}

// A name replaced while the program runs is opened afresh before the next
// line, and refused the same way: the line fails at once, the next one
// tries again.
TEST_F(LogFileTest, AFifoPutInTheLogsPlaceIsRefusedAtTheNextLine) {
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  // The open descriptor follows the renamed file, so the log has to compare the name with what it
  // holds to notice the change.
  ASSERT_EQ(rename(path_.c_str(), (path_ + ".1").c_str()), 0);
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Stopping the cron at "); }), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavolin: cannot open the log " + path_ + ": it is a FIFO, not a file\n");
  EXPECT_TRUE(log_.IsOpen());
  ASSERT_EQ(unlink(path_.c_str()), 0);
  log_.WriteLogLine("Launched cron at ");
  // Only the later line is there: the one refused with the FIFO in place is lost, not kept for the
  // next try.
  EXPECT_EQ(Read(path_), "Launched cron at 3/7/97 2:05:09 pm\r\n");
}

// The per-user layout's folder must be the user's own, no link, and not
// writable by group or others, at each open.
TEST_F(LogFileTest, APrivateFolderThatIsNotIsRefused) {
  const std::string folder = dir_ + "/tavolin";
  const std::string log = folder + "/tavolin.log";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;  // "" when the log opens
  };
  const std::vector<Case> cases = {
      {"private", [&] { ASSERT_EQ(mkdir(folder.c_str(), 0700), 0); }, ""},
      {"readable by others", [&] { ASSERT_EQ(mkdir(folder.c_str(), 0755), 0); }, ""},
      {"writable by the group",
       [&] {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         // mkdir takes the bits of the umask away from its mode, which could drop the group's
         // write bit; chmod sets the mode as given.
         ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
       },
       "others may write to the folder " + folder},
      {"writable by all, sticky",
       [&] {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         // The sticky bit limits who may delete or rename, but others could still create files
         // here, so the folder is refused with the same words as without it.
         ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
       },
       "others may write to the folder " + folder},
      {"a link to a private folder",
       [&] {
         ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0700), 0);
         ASSERT_EQ(symlink((dir_ + "/real").c_str(), folder.c_str()), 0);
       },
       "the folder " + folder + " is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    c.make();
    // The second argument names the folder to be checked at the open; the tests that leave it out
    // have no such check.
    log_.Assign(log, folder);
    ::testing::internal::CaptureStderr();
    const int code = CodeOf([&] { log_.Open(); });
    const std::string told = ::testing::internal::GetCapturedStderr();
    if (c.reason.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(told, "");
      log_.Close();
      continue;
    }
    EXPECT_EQ(code, 5);
    EXPECT_EQ(told, "tavolin: cannot open the log " + log + ": " + c.reason + "\n");
    // The refusal comes before the log is created. For the link this also looks in the folder it
    // leads to, since exists() follows links.
    EXPECT_FALSE(std::filesystem::exists(log));
  }
  // Giving a folder to another user takes root. log_ still has the path and folder of the last
  // case, and is closed because that open was refused.
  if (geteuid() == 0) {
    // The last case left a link here; remove_all takes away the link and not the folder behind it.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CodeOf([&] { log_.Open(); }), 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tavolin: cannot open the log " + log + ": the folder " + folder +
                  " belongs to someone else (user id 65534)\n");
  }
}

TEST_F(LogFileTest, FullDiskGivesDiskFullAndTheLogStaysOpen) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  log_.Assign("/dev/full");
  log_.Open();
  std::string message;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Entry 7 launched Ok at "); }, &message), 101);
  EXPECT_EQ(message, "Disk full");
  EXPECT_TRUE(log_.IsOpen());
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Entry 8 launched Ok at "); }), 101);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      std::string("tavolin: cannot write the log /dev/full: ") + std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(CodeOf([&] { log_.Close(); }), 0);
}

TEST_F(LogFileTest, LongLinesAreCutAt255CharactersAndWrittenWhole) {
  log_.Open();
  // 180 characters and the 17 of the stamp make 197: past the 128-byte buffer but under the limit
  // of 255, so nothing may be lost between the pieces.
  const std::string medium(180, 'm');  // more than the buffer, less than a line may hold
  log_.WriteLogLine(medium);
  // With the stamp this would be 317 characters. The cut at 255 falls inside the prefix, so the
  // stamp is gone altogether, but CR LF still ends the line and makes it 257 bytes.
  const std::string longPrefix(300, 'p');
  log_.WriteLogLine(longPrefix);
  // 109 characters, 17 of stamp and 2 of line end make 128. The short line after it shows that a
  // buffer filled to the last byte is neither written twice nor left behind.
  const std::string exact(128 - 2 - 17, 'e');  // text and CR LF fill the buffer exactly
  log_.WriteLogLine(exact);
  log_.WriteLogLine("Launched cron at ");
  EXPECT_EQ(Read(path_), medium + "3/7/97 2:05:09 pm\r\n" + std::string(255, 'p') + "\r\n" + exact +
                             "3/7/97 2:05:09 pm\r\n" + "Launched cron at 3/7/97 2:05:09 pm\r\n");
}

// Limits the size of files this process writes, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process when a write starts at the limit; ignored, it lets the
    // write fail with EFBIG. It is set before the limit and put back after it, so the limit is not
    // in force with the default action.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. The hard one stays, because an ordinary user could not raise
    // it again in the destructor.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

// A line is in the file whole or not at all: what the system took of it is
// cut back, and the first failure of a run is told on standard error.
TEST_F(LogFileTest, ShortWriteGivesDiskFullAndCutsTheLineBack) {
  rlimit current{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &current), 0);
  if (current.rlim_max != RLIM_INFINITY && current.rlim_max < 2000) {
    GTEST_SKIP() << "the file size limit cannot be raised to 2000 bytes here";
  }
  // The limit holds for every file of the process, the one that captures
  // standard error too: an old log longer than what is told keeps that
  // file within it.
  std::string old;
  for (int i = 0; i < 50; ++i) old += "Stopping the cron at 3/6/97 2:05:09 pm\r\n";
  Write(path_, old);
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  const std::string before = old + kStartLine;
  const std::size_t first = before.size();
  const std::string longLine(200, 'q');  // two pieces of the buffer
  struct Case {
    const char* name;
    std::size_t room;  // bytes the file may grow by
    std::string prefix;
    int code;
  };
  // Each failure leaves the file as it was, so the next one meets the same
  // room.
  const std::vector<Case> cases = {
      {"a short write", 20, "Stopping the cron at ", 101},
      {"the same again", 20, "Stopping the cron at ", 101},
      {"the second piece short", 150, longLine, 101},
      {"the second piece refused", 128, longLine, EFBIG},
      {"nothing taken", 0, "Stopping the cron at ", EFBIG},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSizeLimit limit(first + c.room);
    std::string message;
    EXPECT_EQ(CodeOf([&] { log_.WriteLogLine(c.prefix); }, &message), c.code);
    EXPECT_EQ(message, IoErrorMessage(c.code));
    EXPECT_EQ(Read(path_), before);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavolin: cannot write the log " + path_ + ": Disk full\n");
  EXPECT_TRUE(log_.IsOpen());

  // A line written ends the run: the next failure is told again, with the
  // system's reason.
  ::testing::internal::CaptureStderr();
  log_.WriteLogLine("Launched cron at ");
  const std::string lines = before + "Launched cron at 3/7/97 2:05:09 pm\r\n";
  {
    FileSizeLimit limit(lines.size());
    EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Stopping the cron at "); }), EFBIG);
    EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Stopping the cron at "); }), EFBIG);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavolin: cannot write the log " + path_ + ": " + std::strerror(EFBIG) + "\n");
  log_.WriteLogLine("Stopping the cron at ");
  EXPECT_EQ(Read(path_), lines + "Stopping the cron at 3/7/97 2:05:09 pm\r\n");
}

TEST_F(LogFileTest, DeletedLogIsCreatedAgainForTheNextLine) {
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  ASSERT_EQ(unlink(path_.c_str()), 0);
  log_.WriteLogLine("Stopping the cron at ");
  EXPECT_EQ(Read(path_), "Stopping the cron at 3/7/97 2:05:09 pm\r\n");
  // A second line after the deletion shows that the new file is kept, not created afresh for each
  // line.
  log_.WriteLogLine("Launched cron at ");
  EXPECT_EQ(Read(path_),
            "Stopping the cron at 3/7/97 2:05:09 pm\r\nLaunched cron at 3/7/97 2:05:09 pm\r\n");
}

TEST_F(LogFileTest, RenamedLogKeepsItsLinesAndTheNameGetsTheNext) {
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  const std::string rotated = path_ + ".1";
  ASSERT_EQ(rename(path_.c_str(), rotated.c_str()), 0);
  log_.WriteLogLine("Stopping the cron at ");
  EXPECT_EQ(Read(rotated), kStartLine);
  EXPECT_EQ(Read(path_), "Stopping the cron at 3/7/97 2:05:09 pm\r\n");

  // A file put in its place by another program is appended to.
  ASSERT_EQ(rename(path_.c_str(), rotated.c_str()), 0);
  // A different file under the same name: it is opened and its text kept, and the log continues
  // after it.
  Write(path_, "fresh\n");
  log_.WriteLogLine("Launched cron at ");
  EXPECT_EQ(Read(path_), "fresh\nLaunched cron at 3/7/97 2:05:09 pm\r\n");
}

TEST_F(LogFileTest, FailedReopenKeepsTryingAtLaterLines) {
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
  EXPECT_EQ(CodeOf([&] { log_.WriteLogLine("Stopping the cron at "); }), 5);
  // A failed reopen does not close the log. Closed, it would raise 105 for the next line instead
  // of trying the name again.
  EXPECT_TRUE(log_.IsOpen());
  ASSERT_EQ(rmdir(path_.c_str()), 0);
  log_.WriteLogLine("Launched cron at ");
  EXPECT_EQ(Read(path_), "Launched cron at 3/7/97 2:05:09 pm\r\n");
}

TEST_F(LogFileTest, TruncatedLogGetsTheNextLineAtItsStart) {
  log_.Open();
  log_.WriteLogLine("Tavolin program was begun at ");
  ASSERT_EQ(truncate(path_.c_str(), 0), 0);
  log_.WriteLogLine("Stopping the cron at ");
  // The name still leads to the same file, so nothing is reopened. Writing on at the old offset
  // would put 48 zero bytes before the line.
  EXPECT_EQ(Read(path_), "Stopping the cron at 3/7/97 2:05:09 pm\r\n");
}

TEST_F(LogFileTest, DescriptorIsClosedOnExec) {
  log_.Open();
  // Without the flag, each program launched from this process would inherit the log's descriptor.
  int fd = DescriptorOf(path_);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

  ASSERT_EQ(unlink(path_.c_str()), 0);
  log_.WriteLogLine("Stopping the cron at ");
  // The deleted file no longer matches by name, so this finds the descriptor of the file created
  // for the line above; the flag has to be set on a reopen too.
  fd = DescriptorOf(path_);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

  log_.Close();
  EXPECT_EQ(DescriptorOf(path_), -1);
}

// The bounds are read from the same clock: time() reads a coarser one,
// which can still show the second before the one the real-time clock shows.
time_t RealTimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(SystemClockTest, ReadsTheLocalTimeOfTheRealTimeClock) {
  const char* oldTz = std::getenv("TZ");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldTz ? oldTz : "";
  // In UTC the local time has no offset and no summer-time jumps, so timegm can turn the reading
  // back into the same second.
  setenv("TZ", "UTC", 1);
  const time_t before = RealTimeSeconds();
  const LocalDateTime now = SystemClock().Now();
  const time_t after = RealTimeSeconds();
  if (oldTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library take in the restored zone now, so that later tests do not run with UTC.
  tzset();

  std::tm parts{};
  // tm counts years from 1900 and months from 0: March 1997 is 97 and 2.
  parts.tm_year = now.year - 1900;
  parts.tm_mon = now.month - 1;
  parts.tm_mday = now.day;
  parts.tm_hour = now.hour;
  parts.tm_min = now.minute;
  parts.tm_sec = now.second;
  // timegm also fills in tm_wday from the date, with Sunday as 0, so the day of the week can be
  // compared only after this call.
  const time_t read = timegm(&parts);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
  EXPECT_EQ(now.dayOfWeek, parts.tm_wday);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace tavolin

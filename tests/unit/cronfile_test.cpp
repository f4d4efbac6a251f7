// ReadCronFile through the cron engine, on real files in a temporary folder.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/cron/cronengine.h"
#include "core/platform/errors.h"
#include "fakes.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::FakeDialogs;
using testing::FakeLauncher;
using testing::FakeLog;
using testing::FakeTimer;

// Counts the entries of /proc/self/fd, one per open descriptor. The figure is of use only as a
// pair: taken before and after a read, equal counts show that ReadCronFile closed what it opened.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count - 1;  // the directory's own
}

// Five lines that give four entries: the empty line takes no slot, the interval 0 is kept, and -3
// is stored as 1.
const char kGoodFile[] =
    "5 calc.exe\r\n"
    "  60   notepad.exe readme.txt\r\n"
    "\r\n"
    "0 write.exe\r\n"
    "-3 clock.exe\r\n";

// The invalid line stands between valid ones, so a test can tell that the entries before it are
// kept and that "7 never.exe" is not reached.
const char kBadFile[] =
    "5 calc.exe\r\n"
    "  60   notepad.exe readme.txt\r\n"
    "\r\n"
    "0 write.exe\r\n"
    "every 3 minutes\r\n"
    "7 never.exe\r\n";

class ReadCronFileTest : public ::testing::Test {
 protected:
  // The engine is constructed with the other members, before SetUp runs, when cronFileName_ is
  // still empty. The tests need it to use the name assigned here.
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    cronFileName_ = dir_ + "/cronfile.tab";
    // A table left from before: every read must replace it as a whole.
    for (CronEntry& entry : table_) {
      // Values that none of the test files contain, so a slot that was left alone can be told from
      // one that was cleared or filled.
      entry.Interval = 99;
      entry.Counter = 42;
      entry.Command.Assign("old command");
    }
  }
  // Binary mode keeps the CR LF pairs as written. The temporary stream is closed at the end of its
  // statement, so the content is on file before chmod; chmod sets the exact mode, which the umask
  // could otherwise narrow.
  void WriteCronFile(const std::string& content, mode_t mode = 0644) {
    std::ofstream(cronFileName_, std::ios::binary | std::ios::trunc) << content;
    ASSERT_EQ(chmod(cronFileName_.c_str(), mode), 0);
  }

  void ExpectTableEmpty() {
    for (const CronEntry& entry : table_) {
      EXPECT_EQ(entry.Interval, 0);
      EXPECT_EQ(entry.Counter, 0);
      EXPECT_EQ(entry.Command.View(), "");
    }
  }

  // A failed read stops the cron, logs the error and shows one message, in that order for the log.
  // The comparison is exact, so a test that has already read once must clear log_.lines first.
  void ExpectFailed(bool result) {
    EXPECT_FALSE(result);
    EXPECT_EQ(log_.lines,
              (std::vector<std::string>{"Stopping the cron at ", "Error reading cronfile at "}));
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Error reading cronfile!"});
    EXPECT_FALSE(timer_.enabled);
  }

  testing::TempFolder folder_{"tavolin-cronfile"};
  std::string dir_;
  std::string cronFileName_;
  CronTable table_;
  FakeTimer timer_;
  FakeLauncher launcher_;
  FakeLog log_;
  FakeDialogs dialogs_;
  CommandBufferType commandBuffer_{};
  // Declared last because members are initialised in order of declaration, and the engine takes
  // the ones above.
  CronEngine engine_{table_, timer_, launcher_, log_, dialogs_, commandBuffer_, cronFileName_};
};

TEST_F(ReadCronFileTest, MissingFileFails) {
  ExpectFailed(engine_.ReadCronFile());
  ExpectTableEmpty();
}

TEST_F(ReadCronFileTest, GoodFileIsLoadedAndClosed) {
  WriteCronFile(kGoodFile);
  // FakeTimer starts disabled, so without this line the check below would prove nothing.
  timer_.enabled = true;  // a running scheduler is stopped first
  const int descriptors = OpenDescriptorCount();

  EXPECT_TRUE(engine_.ReadCronFile());

  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_FALSE(timer_.enabled);
  EXPECT_EQ(log_.lines,
            (std::vector<std::string>{"Stopping the cron at ", "Cronfile was read at "}));
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_EQ(table_[0].Interval, 5);
  EXPECT_EQ(table_[0].Command.View(), "calc.exe");
  EXPECT_EQ(table_[1].Interval, 60);
  EXPECT_EQ(table_[1].Command.View(), "notepad.exe readme.txt");
  EXPECT_EQ(table_[2].Interval, 0);
  EXPECT_EQ(table_[2].Command.View(), "write.exe");
  EXPECT_EQ(table_[3].Interval, 1);
  EXPECT_EQ(table_[3].Command.View(), "clock.exe");
  for (std::size_t i = 0; i < table_.size(); ++i) {
    EXPECT_EQ(table_[i].Counter, 0);
    if (i >= 4) {
      EXPECT_EQ(table_[i].Interval, 0);
      EXPECT_EQ(table_[i].Command.View(), "");
    }
  }
  EXPECT_TRUE(launcher_.launches.empty());
}

TEST_F(ReadCronFileTest, EmptyFileSucceeds) {
  WriteCronFile("");
  EXPECT_TRUE(engine_.ReadCronFile());
  ExpectTableEmpty();
}

// The bad line would have been the fourth entry. Slots 4 and 5 are both checked, since a reader
// that went on could put "7 never.exe" in either.
TEST_F(ReadCronFileTest, InvalidLineFailsAndCloses) {
  WriteCronFile(kBadFile);
  const int descriptors = OpenDescriptorCount();
  ExpectFailed(engine_.ReadCronFile());
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(table_[2].Command.View(), "write.exe");
  EXPECT_EQ(table_[3].Interval, 0);
  EXPECT_EQ(table_[4].Command.View(), "");
}

// On Linux a directory can be opened for reading and fails only when it is read, so a successful
// open is not enough.
TEST_F(ReadCronFileTest, DirectoryFails) {
  ASSERT_EQ(mkdir(cronFileName_.c_str(), 0755), 0);
  ExpectFailed(engine_.ReadCronFile());
  ExpectTableEmpty();
}

// Opening a FIFO for reading normally waits for a writer. There is none here, so a blocking open
// would hang the test.
TEST_F(ReadCronFileTest, FifoFailsWithoutBlocking) {
  ASSERT_EQ(mkfifo(cronFileName_.c_str(), 0600), 0);
  ExpectFailed(engine_.ReadCronFile());
  ExpectTableEmpty();
}

// Only the mode differs from the good file. The empty table shows that the refusal comes before
// any entry is stored.
TEST_F(ReadCronFileTest, WorldWritableFileIsRefused) {
  WriteCronFile(kGoodFile, 0666);
  ExpectFailed(engine_.ReadCronFile());
  ExpectTableEmpty();
}

TEST_F(ReadCronFileTest, GroupWritableFileIsAccepted) {
  WriteCronFile(kGoodFile, 0664);
  EXPECT_TRUE(engine_.ReadCronFile());
  EXPECT_EQ(table_[0].Command.View(), "calc.exe");
}

TEST_F(ReadCronFileTest, FileOfAnotherUserIsRefused) {
  // Root can read the file whatever its owner, so the failure below comes from the ownership check
  // and not from a denied open.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  WriteCronFile(kGoodFile);
  ASSERT_EQ(chown(cronFileName_.c_str(), 65534, 65534), 0);
  ExpectFailed(engine_.ReadCronFile());
  ExpectTableEmpty();
}

// A system-wide install reads its cron file only from a tavolin folder of
// the user's own that others may not write; a refusal is also one line on
// standard error.
TEST_F(ReadCronFileTest, AFolderOthersMayWriteRefusesTheFile) {
  WriteCronFile("1 true\r\n");
  ASSERT_EQ(chmod(dir_.c_str(), 0757), 0);
  engine_.RequirePrivateFolder(dir_);
  ::testing::internal::CaptureStderr();
  ExpectFailed(engine_.ReadCronFile());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavolin: cannot read the cron file " + cronFileName_ +
                ": others may write to the folder " + dir_ + "\n");
  ExpectTableEmpty();

  // The same engine and file succeed once the folder is private: the folder is examined at each
  // read, and one refusal does not last.
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_TRUE(engine_.ReadCronFile());
}

// The table is loaded by then, but the exception from the success line is caught inside
// ReadCronFile and handled like a read error. FakeLog does not record the line that throws, so the
// log looks the same as after any other failure.
TEST_F(ReadCronFileTest, FailedSuccessLineTakesFailureBranch) {
  WriteCronFile(kGoodFile);
  log_.failCode = kDiskFull;
  log_.failOn = "Cronfile was read at ";
  ExpectFailed(engine_.ReadCronFile());
}

// There is no way back to the old table: slots 2 to 4 of the good file must be gone, although the
// second file fails at its second line.
TEST_F(ReadCronFileTest, FailedReloadLeavesNewPartialTable) {
  WriteCronFile(kGoodFile);
  ASSERT_TRUE(engine_.ReadCronFile());
  WriteCronFile(std::string("8 first.exe\r\nnope\r\n"));
  log_.lines.clear();

  ExpectFailed(engine_.ReadCronFile());
  EXPECT_EQ(table_[0].Interval, 8);
  EXPECT_EQ(table_[0].Command.View(), "first.exe");
  for (std::size_t i = 1; i < table_.size(); ++i) {
    EXPECT_EQ(table_[i].Interval, 0);
    EXPECT_EQ(table_[i].Command.View(), "");
  }
}

// The cron is stopped before the table is cleared and outside the handling of read errors, so this
// exception reaches the caller with the old entries intact.
TEST_F(ReadCronFileTest, FailingStopCronPropagatesAndLeavesTable) {
  WriteCronFile(kGoodFile);
  log_.failCode = kDiskFull;
  log_.failOn = "Stopping the cron at ";
  EXPECT_THROW(engine_.ReadCronFile(), EInOutError);
  for (const CronEntry& entry : table_) {
    EXPECT_EQ(entry.Interval, 99);
    EXPECT_EQ(entry.Counter, 42);
    EXPECT_EQ(entry.Command.View(), "old command");
  }
  EXPECT_TRUE(dialogs_.messages.empty());
}

// No file exists, so the failure branch runs. Its log line comes before the dialog, which is why
// no message is shown when that line throws.
TEST_F(ReadCronFileTest, FailingErrorLinePropagates) {
  log_.failCode = kDiskFull;
  log_.failOn = "Error reading cronfile at ";
  EXPECT_THROW(engine_.ReadCronFile(), EInOutError);
  EXPECT_TRUE(dialogs_.messages.empty());
}

}  // namespace
}  // namespace tavolin

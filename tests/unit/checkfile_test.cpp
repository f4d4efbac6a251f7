// tavolin-check on real files, opened as the program opens its cron file.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/croncheck.h"
#include "checkutil.h"
#include "core/cron/cronengine.h"
#include "core/cron/cronreader.h"
#include "fakes.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::WorkedExampleWithBadLine5;
using testing::kWorkedExample;

using testing::FakeDialogs;
using testing::FakeLauncher;
using testing::FakeLog;
using testing::FakeTimer;
using testing::Lines;
using testing::TestOptions;
using testing::Unwrap;

// Checks CheckCronFile on real files in a temporary folder: its status, its message and, through
// ProgramReads, whether CronEngine gives the same verdict on the same path. SetUp settles the path
// but makes no file, so a test begins with the cron file missing until it calls Write or puts
// something else there. The last test leaves CheckCronFile aside and asks where the default cron
// file and log are looked for.
class CronCheckFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, fileName_ would become /cronfile.tab in the root folder.
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    fileName_ = dir_ + "/cronfile.tab";
  }
  // The chmod after the write gives the exact mode: a new file's mode depends on the umask, and an
  // existing file would keep its old one.
  void Write(const std::string& content, mode_t mode = 0644) {
    std::ofstream(fileName_, std::ios::binary | std::ios::trunc) << content;
    ASSERT_EQ(chmod(fileName_.c_str(), mode), 0);
  }

  // What the program's own read of the file gives.
  bool ProgramReads() {
    CronTable table;
    FakeTimer timer;
    FakeLauncher launcher;
    FakeLog log;
    FakeDialogs dialogs;
    CommandBufferType buffer{};
    CronEngine engine(table, timer, launcher, log, dialogs, buffer, fileName_);
    return engine.ReadCronFile();
  }

  testing::TempFolder folder_{"tavolin-croncheck"};
  std::string dir_;
  std::string fileName_;
};

TEST_F(CronCheckFileTest, ExitStatusAgreesWithTheProgram) {
  struct Case {
    std::string content;
    mode_t mode;
    int status;
  };
  // The 0400 case stands last: a user other than root could not open that file again for writing,
  // and a further case would be checked against the old content.
  const std::vector<Case> cases = {
      {kWorkedExample, 0644, kCheckLoads},
      {kWorkedExample, 0664, kCheckLoads},  // group-writable is accepted
      {WorkedExampleWithBadLine5(), 0644, kCheckFails},
      {Lines(20) + "bogus\r\n", 0600, kCheckLoads},
      {kWorkedExample, 0666, kCheckCannotOpen},
      {"", 0400, kCheckLoads},
  };
  for (const Case& c : cases) {
    // The mode is traced in decimal: 0644 shows as 420, 0666 as 438.
    SCOPED_TRACE(c.content.substr(0, 20) + " mode " + std::to_string(c.mode));
    Write(c.content, c.mode);
    const CronCheckReport report = CheckCronFile(fileName_, TestOptions());
    EXPECT_EQ(report.status, c.status);
    // The status tells two kinds of failure apart, the program's answer does not: kCheckFails and
    // kCheckCannotOpen must both go with false.
    EXPECT_EQ(report.status == kCheckLoads, ProgramReads());
  }
}

TEST_F(CronCheckFileTest, ReportNamesTheFile) {
  Write(WorkedExampleWithBadLine5());
  const CronCheckReport report = CheckCronFile(fileName_, TestOptions());
  EXPECT_EQ(report.status, kCheckFails);
  EXPECT_TRUE(report.text.starts_with(fileName_ + " does not load.\n")) << report.text;
}

TEST_F(CronCheckFileTest, CannotOpenTellsWhy) {
  const std::string name = "tavolin-check: " + fileName_;
  CronCheckReport report = CheckCronFile(fileName_, TestOptions());
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(Unwrap(report.text),
            "tavolin-check: cannot open " + fileName_ + ": No such file or directory.\n");
  // The cron file that Tavolin makes when it starts: the message says so.
  CronCheckOptions madeAtStart = TestOptions();
  madeAtStart.madeAtStart = true;
  report = CheckCronFile(fileName_, madeAtStart);
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(Unwrap(report.text), "tavolin-check: cannot open " + fileName_ +
                                     ": No such file or directory. Tavolin makes an empty one"
                                     " when it starts.\n");
  // Only a missing file is made: a file in the folder's place stays.
  Write("");
  // A path below a regular file gives ENOTDIR, not ENOENT, so even with madeAtStart the message
  // says nothing of a file made at start.
  report = CheckCronFile(fileName_ + "/x", madeAtStart);
  EXPECT_EQ(Unwrap(report.text),
            "tavolin-check: cannot open " + fileName_ + "/x: Not a directory.\n");
  std::filesystem::remove(fileName_);

  Write("5 true\r\n", 0646);
  report = CheckCronFile(fileName_, TestOptions());
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(Unwrap(report.text), name +
                                     " is not loaded: anyone may change it (mode 0646), and every"
                                     " line of it would run as you. To load it: chmod o-w '" +
                                     fileName_ + "'\n");

  // mkfifo and the mkdir below fail with EEXIST while something is still at the path.
  std::filesystem::remove(fileName_);
  ASSERT_EQ(mkfifo(fileName_.c_str(), 0600), 0);  // refused, without blocking
  report = CheckCronFile(fileName_, TestOptions());
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(Unwrap(report.text), name + " is not loaded: it is a FIFO, not a regular file.\n");
  // The program's read must return at once too: an open that waited for a writer would hang the
  // test here.
  EXPECT_FALSE(ProgramReads());

  std::filesystem::remove(fileName_);
  ASSERT_EQ(mkdir(fileName_.c_str(), 0755), 0);
  report = CheckCronFile(fileName_, TestOptions());
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(Unwrap(report.text), name + " is not loaded: it is a directory, not a regular file.\n");
}

// Without FILE, tavolin-check of a system-wide install refuses what the
// program refuses: a tavolin folder others may write.
TEST_F(CronCheckFileTest, AFolderOthersMayWriteIsRefusedWhereTheProgramRefusesIt) {
  Write("5 true\r\n");
  const std::string folder = std::filesystem::path(fileName_).parent_path().string();
  // Mode 0775 lets the group write to the folder, not the world, and that is enough for a refusal
  // here, though a group-writable file (0664) loads. The file itself has mode 0644, so the folder
  // is the sole cause.
  ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
  CronCheckOptions options = TestOptions();
  options.privateFolder = folder;
  const CronCheckReport report = CheckCronFile(fileName_, options);
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_EQ(Unwrap(report.text), "tavolin-check: " + fileName_ +
                                     " is not loaded: others may write to the folder " + folder +
                                     ", and whoever may change the folder may change the file, "
                                     "and every line of it would run as you.\n");
  // Without privateFolder the same file in the same folder loads.
  EXPECT_EQ(CheckCronFile(fileName_, TestOptions()).status, kCheckLoads);
}

TEST_F(CronCheckFileTest, FileOfAnotherUserIsRefused) {
  // Root can read the file whatever its owner, so the refusal comes from the owner check and not
  // from a failed open.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  Write("5 true\r\n");
  ASSERT_EQ(chown(fileName_.c_str(), 65534, 65534), 0);
  const CronCheckReport report = CheckCronFile(fileName_, TestOptions());
  EXPECT_EQ(report.status, kCheckCannotOpen);
  EXPECT_NE(Unwrap(report.text).find(" is not loaded: it belongs to "), std::string::npos);
  EXPECT_NE(Unwrap(report.text)
                .find("(uid 65534), neither you nor root, and every line of it"
                      " would run as you.\n"),
            std::string::npos)
      << report.text;
  EXPECT_FALSE(ProgramReads());
}

TEST_F(CronCheckFileTest, DefaultFileIsBesideTheInstalledProgram) {
  const std::string checker = dir_ + "/tavolin-check";
  EXPECT_EQ(DefaultCronFileName(checker), "cronfile.tab");
  EXPECT_EQ(DefaultLogFileName(checker), "tavolin.log");
  Write("");
  const std::string program = dir_ + "/tavolin";
  // ofstream makes the file without execute bits, so its mere presence is tried before the chmod.
  std::ofstream(program) << "#!/bin/sh\n";
  EXPECT_EQ(DefaultCronFileName(checker), "cronfile.tab");  // not executable
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  EXPECT_EQ(DefaultCronFileName(checker), dir_ + "/cronfile.tab");
  EXPECT_EQ(DefaultCronFileName(""), "cronfile.tab");
  // tavolin.log was not created, yet its full path is given: the program's presence decides, not
  // the log's.
  EXPECT_EQ(DefaultLogFileName(checker), dir_ + "/tavolin.log");
  EXPECT_EQ(DefaultLogFileName(""), "tavolin.log");
}

}  // namespace
}  // namespace tavolin

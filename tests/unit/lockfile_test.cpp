// The locks of the one-copy rule: the instance folder's and the program
// folder's, the wait for a copy that is ending, and lock files planted by
// someone else.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/instance/lockfile.h"
#include "core/platform/filelayout.h"
#include "instancefolders.h"
#include "ui/app/singleinstance.h"

namespace tavolin {
namespace {

class LockFileTest : public testing::InstanceFoldersTest {};

TEST(LogFolderTest, TheFolderOfTheLog) {
  EXPECT_EQ(LogFolder(DeriveFileNames("/opt/Tools/tavolin")), "/opt/Tools");
  EXPECT_EQ(LogFolder(DeriveFileNames("/tavolin")), "/");
}

TEST_F(LockFileTest, AStartWaitsForACopyThatIsEnding) {
  const std::string runtime = Folder("runtime", 0700);
  // An ending copy: it holds the lock, its socket is gone already.
  const int ending = open((runtime + "/tavolin.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(ending, LOCK_EX), 0);
  std::thread end([ending] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(ending);
  });
  SingleInstance next({runtime}, getuid());
  EXPECT_EQ(next.Acquire(), SingleInstance::Role::kFirst);
  end.join();
}

TEST_F(LockFileTest, TheProgramFolderIsLockedOnce) {
  using FolderLock = SingleInstance::FolderLock;
  const std::string program = Folder("program", 0755);
  // Anyone who may read the folder can lock the folder itself, and the files
  // others may open: neither keeps the program out.
  const int folder = open(program.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  SingleInstance first({Folder("a", 0700)}, getuid());
  SingleInstance second({Folder("b", 0700)}, getuid());
  EXPECT_EQ(first.LockProgramFolder(program), FolderLock::kLocked);
  EXPECT_EQ(second.LockProgramFolder(program), FolderLock::kHeldElsewhere);
  close(folder);
  // A folder where no lock file can be made is no reason to refuse.
  EXPECT_EQ(second.LockProgramFolder(dir_ + "/missing"), FolderLock::kLocked);
  struct stat st;
  ASSERT_EQ(lstat((program + "/tavolin.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program), {}), 1);
}

TEST_F(LockFileTest, TheInstanceFolderMayBeTheProgramFolder) {
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance instance({runtime}, getuid());
  ASSERT_EQ(instance.Acquire(), SingleInstance::Role::kFirst);
  EXPECT_EQ(instance.LockProgramFolder(runtime), SingleInstance::FolderLock::kLocked);
}

// Whatever stands where a lock file is to be is never used as one, and the
// start is refused with the path and what is there; nothing of it changes.
TEST_F(LockFileTest, PlantedLockFilesAreRefused) {
  using FolderLock = SingleInstance::FolderLock;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    std::string what;  // after the path in the problem
  };
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "the user's own file";
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  std::vector<Case> cases = {
      {"a link to a file of the user's",
       [&](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); },
       " is a link"},
      {"a dangling link",
       [&](const std::string& path) {
         ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), path.c_str()), 0);
       },
       " is a link"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       " is a FIFO"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       " is a folder"},
      {"a socket", [](const std::string& path) { ASSERT_TRUE(testing::BindSocketAt(path)); },
       " is a socket"},
      {"a file others may open",
       [](const std::string& path) {
         std::ofstream(path) << "";
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       },
       " may be opened by others (mode 0644)"},
  };
  if (geteuid() == 0) {
    cases.push_back({"someone else's file",
                     [](const std::string& path) {
                       std::ofstream(path) << "";
                       ASSERT_EQ(chmod(path.c_str(), 0600), 0);
                       ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                     },
                     " belongs to someone else (user id 65534)"});
  }
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = Folder("program" + std::to_string(++number), 0755);
    const std::string lock = program + "/tavolin.lock";
    c.plant(lock);
    struct stat before;
    ASSERT_EQ(lstat(lock.c_str(), &before), 0);
    const std::string expected = "not started: " + lock + c.what +
                                 ", not a lock file of the user's own that nobody else can "
                                 "open; remove it (or ask the administrator to)";

    SingleInstance instance({Folder("instance" + std::to_string(number), 0700)}, getuid());
    EXPECT_EQ(instance.LockProgramFolder(program), FolderLock::kRefused);
    EXPECT_EQ(instance.Problem(), expected);

    // The same in the instance folder.
    const std::string runtime = Folder("runtime" + std::to_string(number), 0700);
    c.plant(runtime + "/tavolin.lock");
    SingleInstance second({runtime}, getuid());
    EXPECT_EQ(second.Acquire(), SingleInstance::Role::kRefused);
    EXPECT_EQ(second.Problem(), "not started: " + runtime + "/tavolin.lock" + c.what +
                                    ", not a lock file of the user's own that nobody else can "
                                    "open; remove it (or ask the administrator to)");
    EXPECT_FALSE(std::filesystem::exists(runtime + "/tavolin.socket"));

    struct stat after;
    ASSERT_EQ(lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(std::make_tuple(after.st_ino, after.st_mode, after.st_uid, after.st_size),
              std::make_tuple(before.st_ino, before.st_mode, before.st_uid, before.st_size));
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file");
}

// A umask that takes the user's own bits does not leave a lock file that
// the next start cannot open.
TEST_F(LockFileTest, ALockFileIsTheUsersToOpenWhateverTheUmask) {
  const std::string lock = dir_ + "/tavolin.lock";
  const mode_t old = umask(0277);
  std::string problem;
  const int first = OpenLockFile(lock, getuid(), &problem);
  umask(old);
  ASSERT_GE(first, 0) << problem;
  close(first);
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const int again = OpenLockFile(lock, getuid(), &problem);
  EXPECT_GE(again, 0) << problem;
  close(again);
}

}  // namespace
}  // namespace tavolin

// The locks of the one-copy rule: the instance folder's and the program
// folder's, the wait for a copy that is ending, and lock files planted by
// someone else.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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
  // Each bit that lets someone else open it, alone.
  for (const mode_t bit : {0001, 0002, 0004, 0010, 0020, 0040}) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(0600 | bit));
    cases.push_back({"a file of mode 0600 and one bit for others",
                     [bit](const std::string& path) {
                       std::ofstream(path) << "";
                       ASSERT_EQ(chmod(path.c_str(), 0600 | bit), 0);
                     },
                     std::string(" may be opened by others (mode ") + mode + ")"});
  }
  if (geteuid() == 0) {
    cases.push_back({"someone else's file",
                     [](const std::string& path) {
                       std::ofstream(path) << "";
                       ASSERT_EQ(chmod(path.c_str(), 0600), 0);
                       ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                     },
                     " belongs to someone else (user id 65534)"});
  } else {
    // Root opens it all the same.
    cases.push_back({"a file of the user's that the user may not open",
                     [](const std::string& path) {
                       std::ofstream(path) << "";
                       ASSERT_EQ(chmod(path.c_str(), 0000), 0);
                     },
                     " cannot be opened (Permission denied)"});
    // Opened for reading as a lock file that cannot be written is, without
    // waiting for a writer.
    cases.push_back({"a FIFO the user may only read",
                     [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0400), 0); },
                     " is a FIFO"});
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

// Runs `job` in a child process whose view of `folder` is a read-only
// mount (a mount namespace of its own, in a user namespace that maps the
// user to itself, so that no mount reaches the machine): what `job` said
// ("" when it passed); nullopt, with *why, where no such namespace can be
// had. The child makes no Qt object: the test process may run threads.
std::optional<std::string> InReadOnlyFolder(const std::string& folder,
                                            const std::function<std::string()>& job,
                                            std::string* why) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    *why = WithErrno("pipe");
    return std::nullopt;
  }
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    auto say = [&pipeFds](const std::string& text, int code) {
      if (write(pipeFds[1], text.data(), text.size()) < 0) code = 3;
      _exit(code);
    };
    auto put = [](const char* path, const std::string& text) {
      const int fd = open(path, O_WRONLY);
      const bool done =
          fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return done;
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say(WithErrno("unshare"), 2);
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      say(WithErrno("the user namespace's maps"), 2);
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      say(WithErrno("a read-only bind mount"), 2);
    say(job(), 0);
  }
  close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    *why = said;
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with " + said;
  return said;
}

// A read-only home or program folder: the user's own lock file there is
// opened for reading and locked; what is not a lock file of the user's
// own is refused as anywhere else, and a missing one is no reason to
// refuse (nothing can be made there).
TEST_F(LockFileTest, AReadOnlyFolderIsLockedAllTheSame) {
  const std::string program = Folder("program", 0755);
  const std::string lock = program + "/tavolin.lock";
  const std::string open = Folder("open", 0755);
  std::ofstream(lock) << "";
  ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
  std::ofstream(open + "/tavolin.lock") << "";
  ASSERT_EQ(chmod((open + "/tavolin.lock").c_str(), 0644), 0);
  const std::string missing = Folder("missing", 0755);
  std::string why;
  for (const std::string& folder : {program, open, missing}) {
    // Premise: the folder takes writes as the test sees it.
    ASSERT_EQ(access(folder.c_str(), W_OK), 0);
  }
  const std::optional<std::string> failed = InReadOnlyFolder(
      dir_,
      [&]() -> std::string {
        std::string problem;
        const int fd = OpenLockFile(lock, getuid(), &problem);
        if (fd < 0) return "not opened: " + problem + " / " + WithErrno("errno");
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) return "premise: opened for writing";
        if (TakeLock(fd, 0) != LockWait::kTaken) return WithErrno("not locked");
        // Held: another descriptor on the file does not get it.
        const int other = ::open(lock.c_str(), O_RDONLY);
        if (flock(other, LOCK_EX | LOCK_NB) == 0) return "the lock was not held";
        close(other);
        if (OpenLockFile(open + "/tavolin.lock", getuid(), &problem) >= 0 ||
            problem != open + "/tavolin.lock may be opened by others (mode 0644)")
          return "a file others may open: " + problem;
        if (OpenLockFile(missing + "/tavolin.lock", getuid(), &problem) >= 0 || !problem.empty() ||
            errno != EROFS)
          return "a missing one: " + problem + " / " + WithErrno("errno");
        return "";
      },
      &why);
  if (!failed) GTEST_SKIP() << "no read-only mount can be had here: " << why;
  EXPECT_EQ(*failed, "");
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// As a plain user, a lock file of mode 0400 in a folder of mode 0500 cannot
// be written either: it is locked read-only. (Root writes there all the
// same: the read-only mount above tells the case for root.)
TEST_F(LockFileTest, AnOwnLockFileThatCannotBeWrittenIsLocked) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write a file of mode 0400";
  const std::string program = Folder("program", 0700);
  const std::string lock = program + "/tavolin.lock";
  std::ofstream(lock) << "";
  ASSERT_EQ(chmod(lock.c_str(), 0400), 0);
  ASSERT_EQ(chmod(program.c_str(), 0500), 0);
  std::string problem;
  const int fd = OpenLockFile(lock, getuid(), &problem);
  ASSERT_GE(fd, 0) << problem;
  EXPECT_EQ(TakeLock(fd, 0), LockWait::kTaken);
  close(fd);
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u) << "the user's choice stays";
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

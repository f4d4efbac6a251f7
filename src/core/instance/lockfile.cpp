#include "core/instance/lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/instance/deadline.h"

namespace tavolin {

namespace {

// How often a wait for a lock tries again.
constexpr int kRetryMs = 20;

// Never through a link; a FIFO in its place opens at once, and is refused
// by the caller.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the lock file for writing (*writable), making it when missing. An
// existing one that cannot be written (a read-only home or program folder)
// is opened for reading: a lock needs no write access. errno tells why
// there is none.
int OpenForLock(const std::string& path, bool* writable) {
  *writable = true;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600);
  if (fd >= 0 || (errno != EROFS && errno != EACCES)) return fd;
  const int error = errno;
  *writable = false;
  const int readOnly = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (readOnly < 0) errno = error;
  return readOnly;
}

}  // namespace

int OpenLockFile(const std::string& path, uid_t uid, std::string* problem) {
  problem->clear();
  bool writable = false;
  const int fd = OpenForLock(path, &writable);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    // Whatever is there and cannot be opened is not to be passed over.
    if (lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        *problem = path + " is a link";
      } else if (S_ISDIR(st.st_mode)) {
        *problem = path + " is a folder";
      } else if (S_ISSOCK(st.st_mode)) {
        *problem = path + " is a socket";
      } else if (st.st_uid != uid) {
        *problem = path + " belongs to someone else (user id " + std::to_string(st.st_uid) + ")";
      } else {
        *problem = path + " cannot be opened (" + std::strerror(error) + ")";
      }
    }
    errno = error;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *problem = WithErrno("cannot look at " + path);
  } else if (!S_ISREG(st.st_mode)) {
    *problem = path + (S_ISFIFO(st.st_mode) ? " is a FIFO" : " is not a file");
  } else if (st.st_uid != uid) {
    *problem = path + " belongs to someone else (user id " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *problem = path + " may be opened by others (mode " + mode + ")";
  }
  // Made under a umask that takes the user's own bits: given them back. One
  // that the user keeps from being written stays so.
  if (problem->empty() && writable && (st.st_mode & 0600) != 0600) fchmod(fd, 0600);
  if (problem->empty()) return fd;
  close(fd);
  errno = EPERM;
  return -1;
}

std::string PlantedLockRefusal(const std::string& planted) {
  return "not started: " + planted +
         ", not a lock file of the user's own that nobody else can open; remove it "
         "(or ask the administrator to)";
}

std::string WithErrno(const std::string& what) { return what + ": " + std::strerror(errno); }

LockWait TakeLock(int fd, int waitMs, const std::function<bool()>& reached) {
  const Deadline deadline(waitMs);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return LockWait::kFailed;
    // Asked only after a failed try, so even a wait of 0 ms tries the lock once.
    if ((reached && reached()) || deadline.MsLeft() == 0) return LockWait::kHeldElsewhere;
    Pause(kRetryMs);
  }
  return LockWait::kTaken;
}

bool SameFile(int first, int second) {
  struct stat one, other;
  // An inode number is unique only within its device, so both must match.
  return fstat(first, &one) == 0 && fstat(second, &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

}  // namespace tavolin

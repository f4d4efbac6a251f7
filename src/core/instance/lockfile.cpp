#include "core/instance/lockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavolin {

namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

int OpenLockFile(const std::string& path, uid_t uid, std::string* problem) {
  problem->clear();
  // O_NONBLOCK: a FIFO in its place opens at once, and is refused below.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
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
    *problem = Errno(("cannot look at " + path).c_str());
  } else if (!S_ISREG(st.st_mode)) {
    *problem = path + (S_ISFIFO(st.st_mode) ? " is a FIFO" : " is not a file");
  } else if (st.st_uid != uid) {
    *problem = path + " belongs to someone else (user id " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *problem = path + " may be opened by others (mode " + mode + ")";
  }
  // Made under a umask that takes the user's own bits: given them back.
  if (problem->empty() && (st.st_mode & 0600) != 0600) fchmod(fd, 0600);
  if (problem->empty()) return fd;
  close(fd);
  errno = EPERM;
  return -1;
}

}  // namespace tavolin

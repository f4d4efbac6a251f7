#pragma once
// The lock files of the one-copy rule: tavolin.lock in the instance folder
// and in the folder of the log. No other user can take or hold either lock:
// a lock file is made by the program with mode 0600 and used only while it
// is a regular file of the user's own that nobody else can open. Anything
// else in its place (a link, a FIFO, a folder, someone else's file, a file
// others may open) is never used: the start is refused, naming the path and
// what it is, for the user to remove it.

#include <sys/types.h>

#include <functional>
#include <string>

namespace tavolin {

// Opens the lock file at `path`, making it (mode 0600) when missing, without
// following a link or blocking on a FIFO; one of the user's own that cannot
// be written (a read-only folder) is opened for reading, which locks as
// well. Its descriptor, or -1 with errno and, when anything but the user's
// own private lock file is in its place, *problem telling what (empty when
// there is nothing there and none can be made, as in a folder the user may
// not write).
int OpenLockFile(const std::string& path, uid_t uid, std::string* problem);

// Why the start is refused when `planted` (what OpenLockFile told) stands
// where a lock file is to be.
std::string PlantedLockRefusal(const std::string& planted);

// `what`, then the text of errno: "cannot lock PATH: Permission denied".
std::string WithErrno(const std::string& what);

// Taking the lock on an open lock file.
enum class LockWait {
  kTaken = 0,          // held by this process now
  kHeldElsewhere = 1,  // another process held it all the while
  kFailed = 2,         // the system refused the lock (errno tells why)
};
// Takes the flock on `fd` without blocking. While another process holds
// it, the wait goes on up to `waitMs` (a copy that is ending lets go), and
// `reached`, when given, is asked first each time: true ends the wait too.
LockWait TakeLock(int fd, int waitMs, const std::function<bool()>& reached = nullptr);

// Whether two descriptors are open on one file.
bool SameFile(int first, int second);

}  // namespace tavolin

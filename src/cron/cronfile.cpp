// ReadCronFile: stop the scheduler, reload the cron table from the cron file,
// log the outcome.

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cron/cronengine.h"
#include "cron/cronreader.h"
#include "platform/errors.h"

namespace tavolin {

namespace {

// Every line of the cron file is run as the user, so a file that someone
// else could have changed is refused: it must be a regular file owned by the
// user or by root and must not be writable by others. Group-writable is
// accepted (user-private groups make that the editors' default).
void CheckCronFileTrusted(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) RaiseOsError(errno);
  if (!S_ISREG(status.st_mode)) throw EInOutError(kAccessDenied);
  if (status.st_uid != ::geteuid() && status.st_uid != 0) throw EInOutError(kAccessDenied);
  if ((status.st_mode & S_IWOTH) != 0) throw EInOutError(kAccessDenied);
}

}  // namespace

bool CronEngine::ReadCronFile() {
  StopCron();

  int fd = -1;
  try {
    ClearCronTable(table_);
    // Non-blocking so that a FIFO in the file's place cannot hang the UI; it
    // is refused below as any file that is not a regular one.
    fd = ::open(cronFileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) RaiseOsError(errno);
    CheckCronFileTrusted(fd);

    FdSource source(fd);
    if (!LoadCronTable(source, table_)) throw Exception("Invalid cron file");

    const int closing = fd;
    fd = -1;  // closed, whatever close reports
    if (::close(closing) != 0) RaiseOsError(errno);

    log_.WriteLogLine("Cronfile was read at ");
    return true;
  } catch (...) {
    if (fd >= 0) ::close(fd);  // its failure is not reported
  }
  log_.WriteLogLine("Error reading cronfile at ");
  dialogs_.ShowMessage("Error reading cronfile!");
  return false;
}

}  // namespace tavolin

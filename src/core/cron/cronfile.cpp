#include "core/cron/cronfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/filelayout.h"

namespace tavolin {

CronFileOpening OpenCronFile(const std::string& fileName, const std::string& privateFolder) {
  CronFileOpening opening;
  if (!privateFolder.empty()) {
    opening.folderProblem = PrivateFolderRefusal(privateFolder);
    if (!opening.folderProblem.empty()) {
      opening.refusal = CronFileRefusal::kUnsafeFolder;
      return opening;
    }
  }
  // Non-blocking so that a FIFO in the file's place cannot hang the UI; it
  // is refused below as any file that is not a regular one.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    opening.error = errno;
    return opening;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    opening.error = errno;
    ::close(fd);
    return opening;
  }
  opening.fileType = status.st_mode & S_IFMT;
  opening.mode = status.st_mode & 07777;
  opening.owner = status.st_uid;
  if (!S_ISREG(status.st_mode)) {
    opening.refusal = CronFileRefusal::kNotRegularFile;
  } else if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    opening.refusal = CronFileRefusal::kForeignOwner;
  } else if ((status.st_mode & S_IWOTH) != 0) {
    opening.refusal = CronFileRefusal::kWorldWritable;
  }
  if (opening.refusal != CronFileRefusal::kNone) {
    ::close(fd);
    return opening;
  }
  opening.fd = fd;
  return opening;
}

}  // namespace tavolin

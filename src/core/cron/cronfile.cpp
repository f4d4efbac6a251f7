/*
 * Opens a file for reading and turns away one that is not regular, belongs to neither the user nor
 * root, or may be written by anyone. A required private folder is judged first, before the file is
 * touched. The file's type, mode and owner are then taken from the open descriptor, so they
 * describe the very file that will be read. The caller gets either a descriptor to close or the
 * reason there is none.
 */
#include "core/cron/cronfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/filelayout.h"

namespace tavolin {

CronFileOpening OpenRegularFile(const std::string& fileName) {
  CronFileOpening opening;
  // Non-blocking so that a FIFO in the file's place cannot hang the caller;
  // it is refused below as any file that is not a regular one.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    opening.error = errno;
    return opening;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // Saved before close, which may overwrite errno.
    opening.error = errno;
    ::close(fd);
    return opening;
  }
  opening.fileType = status.st_mode & S_IFMT;
  opening.mode = status.st_mode & 07777;
  opening.owner = status.st_uid;
  if (!S_ISREG(status.st_mode)) {
    opening.refusal = CronFileRefusal::kNotRegularFile;
    ::close(fd);
    return opening;
  }
  opening.fd = fd;
  return opening;
}

CronFileOpening OpenCronFile(const std::string& fileName, const std::string& privateFolder) {
  if (!privateFolder.empty()) {
    CronFileOpening refused;
    refused.folderProblem = PrivateFolderRefusal(privateFolder);
    if (!refused.folderProblem.empty()) {
      refused.refusal = CronFileRefusal::kUnsafeFolder;
      return refused;
    }
  }
  CronFileOpening opening = OpenRegularFile(fileName);
  if (opening.fd < 0) return opening;
  if (opening.owner != ::geteuid() && opening.owner != 0) {
    opening.refusal = CronFileRefusal::kForeignOwner;
  } else if ((opening.mode & S_IWOTH) != 0) {
    opening.refusal = CronFileRefusal::kWorldWritable;
  }
  if (opening.refusal != CronFileRefusal::kNone) {
    ::close(opening.fd);
    // Callers take a descriptor of 0 or more as open, and would read from a closed one.
    opening.fd = -1;
  }
  return opening;
}

}  // namespace tavolin

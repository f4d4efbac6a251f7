#pragma once
// Opening the cron file: every line of it runs as the user, so a file that
// someone else could have changed is refused before it is read.

#include <string>

namespace tavolin {

// Why a cron file that could be opened is not loaded.
enum class CronFileRefusal {
  kNone = 0,
  kNotRegularFile = 1,  // a directory, FIFO, device or socket
  kForeignOwner = 2,    // owned by neither the user nor root
  kWorldWritable = 3,   // writable by others
  kUnsafeFolder = 4,    // the per-user layout's folder is not the user's own and private
};

// The outcome of opening the cron file: `fd` on success (the caller closes
// it), else the errno of the failed call or the refusal.
struct CronFileOpening {
  int fd = -1;
  int error = 0;
  CronFileRefusal refusal = CronFileRefusal::kNone;
  unsigned fileType = 0;      // the S_IFMT bits of the file's mode, when it was looked at
  unsigned mode = 0;          // its permission bits
  unsigned owner = 0;         // its owner's uid
  std::string folderProblem;  // kUnsafeFolder: what is wrong with the folder
};

// Opens `fileName` read only, close-on-exec and non-blocking (a FIFO in its
// place cannot hang the caller), and refuses a file that is not regular
// (kNotRegularFile, its type in `fileType`).
CronFileOpening OpenRegularFile(const std::string& fileName);

// Opens `fileName` for reading as ReadCronFile does: read only,
// close-on-exec, non-blocking so that a FIFO in its place cannot hang the
// caller; then refuses a file that is not regular, is owned by someone other
// than the user or root, or is writable by others. Group-writable is
// accepted (user-private groups make that the editors' default). With a
// `privateFolder` (the per-user layout's tavolin folder), a folder that
// PrivateFolderRefusal refuses refuses the file before it is opened.
CronFileOpening OpenCronFile(const std::string& fileName, const std::string& privateFolder = "");

}  // namespace tavolin

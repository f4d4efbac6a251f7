/*
 * Maps POSIX errno values to the program's I/O error codes and those codes to message text.
 * RaiseOsError chains both steps: ENOSPC becomes 101, and the exception built from it reads "Disk
 * full".
 */
#include "core/platform/errors.h"

#include <cerrno>

namespace tavolin {

EInOutError::EInOutError(int code) : Exception(IoErrorMessage(code)), code_(code) {}

std::string IoErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 15: return "Invalid drive";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    // kFileNotOpen and kFileNotOpenForOutput have no case here, so they read "I/O error 103" and
    // "I/O error 105".
    default: return "I/O error " + std::to_string(code);
  }
}

int IoErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kAccessDenied;
    case ENOSPC: return kDiskFull;
    default: return err;
  }
}

void RaiseOsError(int err) { throw EInOutError(IoErrorCodeFromErrno(err)); }

}  // namespace tavolin

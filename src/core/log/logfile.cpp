#include "core/log/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/platform/errors.h"
#include "core/platform/filelayout.h"

namespace tavolin {

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask

// Closes `fd` on every path out of a scope unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// One line on standard error for a log that cannot be opened.
void TellOpenFailure(const std::string& fileName, const std::string& reason) {
  std::fprintf(stderr, "tavolin: cannot open the log %s: %s\n", fileName.c_str(), reason.c_str());
}

// One line on standard error for a line that could not be written.
void TellWriteFailure(const std::string& fileName, const std::string& reason) {
  std::fprintf(stderr, "tavolin: cannot write the log %s: %s\n", fileName.c_str(), reason.c_str());
}

// Whether users other than the owner may create names in `folder` (its
// group or others write bit; a sticky folder still lets them make new
// names). A folder that cannot be looked at counts as shared.
bool OthersMayWriteTo(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What a file type that is never written as the log is called.
const char* RefusedTypeName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISBLK(mode)) return "a block device";
  return nullptr;
}

}  // namespace

int LogFile::OpenName(bool* cuttable) const {
  if (!privateFolder_.empty()) {
    const std::string refusal = PrivateFolderRefusal(privateFolder_);
    if (!refusal.empty()) {
      TellOpenFailure(fileName_, refusal);
      throw EInOutError(kAccessDenied);
    }
  }
  // Non-blocking: a FIFO in the log's place opens at once and is refused
  // below. A link is not followed at first, so that it is known to be one.
  constexpr int kFlags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
  bool viaLink = false;
  int fd;
  do {
    fd = ::open(fileName_.c_str(), kFlags | O_NOFOLLOW, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) {
    // Anyone who may write to the folder may have put the link there, to
    // have the lines appended to a file of the user's: only a folder of the
    // user's alone keeps the link that the user made.
    const std::string folder = HoldingFolder(fileName_);
    if (OthersMayWriteTo(folder)) {
      std::string reason = "it is a link, in the folder ";
      reason.append(folder).append(" that others may write to");
      TellOpenFailure(fileName_, reason);
      throw EInOutError(kAccessDenied);
    }
    viaLink = true;
    do {
      fd = ::open(fileName_.c_str(), kFlags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat named {};
    const char* type =
        ::stat(fileName_.c_str(), &named) == 0 ? RefusedTypeName(named.st_mode) : nullptr;
    TellOpenFailure(fileName_, type != nullptr ? std::string("it is ") + type + ", not a file"
                                               : std::strerror(error));
    RaiseOsError(error);
  }
  FdGuard guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    TellOpenFailure(fileName_, std::strerror(error));
    RaiseOsError(error);
  }
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    const char* type = RefusedTypeName(st.st_mode);
    TellOpenFailure(fileName_,
                    std::string("it is ") + (type != nullptr ? type : "no file") + ", not a file");
    throw EInOutError(kAccessDenied);
  }
  // Lines are written as on any file, waiting when a device is busy.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    TellOpenFailure(fileName_, std::strerror(error));
    RaiseOsError(error);
  }
  *cuttable = S_ISREG(st.st_mode) && !viaLink;
  return guard.Release();
}

LogFile::LogFile(const Clock& clock, FormatSettings settings)
    : clock_(clock), settings_(std::move(settings)) {}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::Open() {
  if (IsOpen()) {
    ::close(fd_);
    fd_ = -1;
  }
  count_ = 0;
  lineStart_ = -1;
  writeFailing_ = false;

  // An existing file is opened as it is; a missing one is created empty. Lines
  // always land at the file's current end, wherever another writer left it.
  bool cuttable = false;
  FdGuard guard(OpenName(&cuttable));
  const int fd = guard.Get();

  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseOsError(errno);
  const off_t length = st.st_size;
  if (cuttable && length > 0) {
    // Cut at the first Ctrl-Z among the last bytes.
    const off_t tailStart = length > kCutWindow ? length - kCutWindow : 0;
    char tail[kCutWindow];
    const std::size_t wanted = static_cast<std::size_t>(length - tailStart);
    ssize_t got;
    do {
      got = ::pread(fd, tail, wanted, tailStart);
    } while (got < 0 && errno == EINTR);
    if (got < 0) RaiseOsError(errno);
    if (const void* z = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
      const off_t cut = tailStart + (static_cast<const char*>(z) - tail);
      if (::ftruncate(fd, cut) != 0) RaiseOsError(errno);
    }
  }
  fd_ = guard.Release();
}

void LogFile::WriteLogLine(std::string_view prefix) {
  if (!IsOpen()) throw EInOutError(kFileNotOpenForOutput);

  std::string text(prefix);
  text += TimestampText(clock_.Now(), settings_);
  if (text.size() > kMaxLineText) text.resize(kMaxLineText);

  FollowRenamedOrDeleted();
  lineStart_ = -1;
  try {
    Append(text);
    Append("\r\n");
    Flush();
  } catch (const WriteFailure& failure) {
    // Told once for a run of failures: the first after a line that was
    // written (or after the open).
    if (!writeFailing_) TellWriteFailure(fileName_, failure.reason);
    writeFailing_ = true;
    throw EInOutError(failure.code);
  }
  writeFailing_ = false;
}

void LogFile::Close() {
  if (!IsOpen()) throw EInOutError(kFileNotOpen);
  int error = 0;  // the I/O error code of the first step that failed
  lineStart_ = -1;
  try {
    Flush();
  } catch (const WriteFailure& failure) {
    error = failure.code;
  }
  // The descriptor is released even when close reports an error; EINTR
  // from close means it is gone already.
  if (::close(fd_) != 0 && errno != EINTR && error == 0) error = IoErrorCodeFromErrno(errno);
  fd_ = -1;
  count_ = 0;
  if (error != 0) throw EInOutError(error);
}

void LogFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t room = static_cast<std::size_t>(kBufferSize - count_);
    const std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_ + count_, bytes.data(), take);
    count_ += static_cast<int>(take);
    bytes.remove_prefix(take);
    if (count_ == kBufferSize) Flush();
  }
}

void LogFile::Flush() {
  if (!IsOpen()) throw EInOutError(kFileNotOpen);
  const int count = count_;
  count_ = 0;  // what was not taken is dropped
  if (count == 0) return;
  ssize_t written;
  do {
    written = ::write(fd_, buffer_, static_cast<std::size_t>(count));
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    const int error = errno;
    CutBack();
    throw WriteFailure{IoErrorCodeFromErrno(error), std::strerror(error)};
  }
  if (lineStart_ < 0) {
    // Where the line's first byte landed: the append put it at the end of
    // the file, wherever another writer had left that end, and the offset
    // now stands just after the bytes written.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end >= written) lineStart_ = end - written;
  }
  if (written < count) {
    CutBack();
    throw WriteFailure{kDiskFull, IoErrorMessage(kDiskFull)};
  }
}

void LogFile::CutBack() {
  const off_t start = lineStart_;
  lineStart_ = -1;
  if (start < 0) return;  // nothing of the line is in the file
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Only while the file still ends with this line's bytes: what another
  // writer appended after them, or a cut made by someone else, stays.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end != st.st_size || start > end) return;
  // A failed cut leaves the piece as the write left it; the error raised
  // is the line's own.
  const int cut = ::ftruncate(fd_, start);
  static_cast<void>(cut);
}

void LogFile::FollowRenamedOrDeleted() {
  struct stat held {};
  if (::fstat(fd_, &held) != 0) return;
  struct stat named {};
  if (::stat(fileName_.c_str(), &named) == 0) {
    if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) return;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return;  // the name cannot be looked at now; keep writing where we are
  }
  // The name leads elsewhere or nowhere: the file was deleted or rotated.
  // A failure keeps the old descriptor; the next line tries again.
  bool cuttable = false;
  const int fd = OpenName(&cuttable);
  ::close(fd_);
  fd_ = fd;
}

void OpenLogFile(LogFile& log, Dialogs& dialogs) {
  try {
    log.Open();
  } catch (...) {
    dialogs.ShowMessage("I can not open the log file!");
  }
}

}  // namespace tavolin

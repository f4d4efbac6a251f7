#pragma once
// Small helpers shared by several test files.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/cron/cronreader.h"
#include "core/platform/clock.h"

namespace tavolin::testing {

// Bytes from a string, at most `chunk` a call; fails with EIO once `failAt`
// bytes have been handed out. Counts what it handed out and any call made
// after it had failed.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t chunk = 128,
                        std::size_t failAt = std::string::npos)
      : data_(std::move(data)), chunk_(chunk), failAt_(failAt) {}

  ssize_t Read(void* buffer, std::size_t size) override {
    if (failed_) ++callsAfterFailure;
    if (pos_ == failAt_) {
      failed_ = true;
      errno = EIO;
      return -1;
    }
    std::size_t count = std::min({size, chunk_, data_.size() - pos_});
    if (failAt_ != std::string::npos) count = std::min(count, failAt_ - pos_);
    std::copy_n(data_.data() + pos_, count, static_cast<char*>(buffer));
    pos_ += count;
    return static_cast<ssize_t>(count);
  }

  std::size_t BytesRead() const { return pos_; }
  int callsAfterFailure = 0;

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t failAt_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// The cron file of the documented example, CR LF after every line.
inline const std::string kWorkedExample =
    "5 calc.exe\r\n"
    "  60   notepad.exe readme.txt\r\n"
    "\r\n"
    "0 write.exe\r\n"
    "-3 clock.exe\r\n"
    "$1E\tsol.exe\r\n"
    "15\r\n"
    "10 pbrush.exe  \r\n";

// The same file with a fifth line that is no entry.
inline std::string WorkedExampleWithBadLine5() {
  std::string file = kWorkedExample;
  const std::string line5 = "-3 clock.exe";
  file.replace(file.find(line5), line5.size(), "every 3 minutes");
  return file;
}

inline LocalDateTime At(int year, int month, int day, int dayOfWeek, int hour, int minute,
                        int second, int millisecond = 0) {
  LocalDateTime m;
  m.year = year;
  m.month = month;
  m.day = day;
  m.dayOfWeek = dayOfWeek;
  m.hour = hour;
  m.minute = minute;
  m.second = second;
  m.millisecond = millisecond;
  return m;
}

// Sets (or, with no value, unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value ? std::optional<std::string>(value) : std::nullopt);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh folder under /tmp (mode 0700), removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Empty when the folder could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The address of the Unix socket file at `path`.
inline sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A connection taken on the listening socket `fd` within `ms` milliseconds,
// or -1: a client that never connects fails the test instead of holding it.
inline int AcceptWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return -1;
  return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// A Unix socket file at `path`, bound and closed: nothing listens on it.
inline bool BindSocketAt(const std::string& path) {
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = UnixAddress(path);
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return bound;
}

}  // namespace tavolin::testing

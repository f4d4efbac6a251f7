// Test helper: appends one record of how it was started to the file named by
// RECORD_FILE, then exits. The record, one item a line:
//   pid=N, ppid=N, arg=ARGUMENT for argv[1..], fd=N for every open
//   descriptor, the SigBlk and SigIgn lines of /proc/self/status, and "end".
// The record is written with a single append, so a reader that sees "end"
// has all of it.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* recordFile = std::getenv("RECORD_FILE");
  if (recordFile == nullptr) return 2;

  // The descriptors first, before this program opens any of its own.
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) fds += "fd=" + std::to_string(fd) + "\n";
    }
    closedir(dir);
  }

  std::string record = "pid=" + std::to_string(getpid()) + "\n";
  record += "ppid=" + std::to_string(getppid()) + "\n";
  for (int i = 1; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
  record += fds;

  std::string status;
  const int statusFd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (statusFd >= 0) {
    char buffer[4096];
    ssize_t count;
    while ((count = read(statusFd, buffer, sizeof buffer)) > 0) status.append(buffer, count);
    close(statusFd);
  }
  std::size_t start = 0;
  while (start < status.size()) {
    std::size_t end = status.find('\n', start);
    if (end == std::string::npos) end = status.size();
    const std::string line = status.substr(start, end - start);
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) record += line + "\n";
    start = end + 1;
  }
  record += "end\n";

  const int out = open(recordFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return 3;
  const bool ok = write(out, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  close(out);
  return ok ? 0 : 4;
}

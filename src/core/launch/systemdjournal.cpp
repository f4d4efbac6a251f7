#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/launch/journal.h"

namespace tavolin {

namespace {

// The socket journald reads records from.
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

class SystemdJournal : public Journal {
 public:
  bool Send(const JournalRecord& record) override {
    // sd_journal_sendv reports success when the socket is not there at all
    // (no journald): that is no journal to us.
    struct stat st {};
    if (::stat(kJournalSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    std::vector<std::string> items;
    items.reserve(record.size());
    for (const JournalField& field : record) items.push_back(field.name + "=" + field.value);
    std::vector<iovec> parts;
    parts.reserve(items.size());
    for (std::string& item : items) parts.push_back({item.data(), item.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
  }

  int StreamFd(const std::string& identifier) override {
    const int fd = sd_journal_stream_fd(identifier.c_str(), LOG_INFO, 0);
    if (fd < 0) {
      errno = -fd;
      return -1;
    }
    // libsystemd leaves it inheritable; only the program it is made for
    // gets it, through the spawn's own descriptor actions.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return fd;
  }
};

}  // namespace

Journal& SystemJournal() {
  static SystemdJournal journal;
  return journal;
}

}  // namespace tavolin

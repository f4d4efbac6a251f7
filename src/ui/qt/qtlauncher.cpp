#include "ui/qt/qtlauncher.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <vector>

#include "core/launch/spawn.h"

namespace tavolin {

namespace {

// Waits for the programs we started, so that none stays behind as a zombie:
// a pidfd for each tells the event loop when it has ended. Where no pidfd can
// be had, the ended ones are collected at the next start.
class ChildReaper : public ChildWatch {
 public:
  static ChildReaper& Instance() {
    static ChildReaper reaper;
    return reaper;
  }

  void Watch(pid_t pid) override {
    CollectUnwatched();
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 || QCoreApplication::instance() == nullptr) {
      if (fd >= 0) ::close(fd);
      unwatched_.push_back(pid);
      return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pid, fd] {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) return;  // not ended yet
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(fd);
    });
  }

 private:
  void CollectUnwatched() {
    std::erase_if(unwatched_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
  }

  std::vector<pid_t> unwatched_;
};

}  // namespace

std::uint16_t SystemLauncher::WinExec(const char* commandLine, int /*showCommand*/) {
  return StartProgram(commandLine, ChildReaper::Instance());
}

}  // namespace tavolin

#include "ui/qt/qtlauncher.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/launch/spawn.h"

namespace tavolin {

namespace {

// Waits for the programs we started, so that none stays behind as a zombie:
// a pidfd for each tells the event loop when it has ended, and its wait
// status goes to the ProgramEnds it was handed with. Where no pidfd can be
// had, the ended ones are collected at the next start. A ProgramEnds that
// goes away first is forgotten (Forget), its programs still collected.
class ChildReaper : public ChildWatch {
 public:
  static ChildReaper& Instance() {
    static ChildReaper reaper;
    return reaper;
  }

  void Watch(pid_t pid, ProgramEnds* ends) override {
    CollectUnwatched();
    watched_.push_back({pid, ends});
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 || QCoreApplication::instance() == nullptr) {
      if (fd >= 0) ::close(fd);
      unwatched_.push_back(pid);
      return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, notifier, pid, fd] {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == 0) return;  // not ended yet
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(fd);
      Reaped(pid, status);
    });
  }

  void Forget(const ProgramEnds* ends) {
    for (Watched& one : watched_) {
      if (one.ends == ends) one.ends = nullptr;
    }
  }

 private:
  struct Watched {
    pid_t pid;
    ProgramEnds* ends;
  };

  // Tells the end of `pid` to its ProgramEnds, once.
  void Reaped(pid_t pid, int status) {
    const auto found = std::find_if(watched_.begin(), watched_.end(),
                                    [pid](const Watched& one) { return one.pid == pid; });
    if (found == watched_.end()) return;
    ProgramEnds* ends = found->ends;
    watched_.erase(found);
    if (ends != nullptr) ends->Ended(pid, status);
  }

  void CollectUnwatched() {
    std::vector<std::pair<pid_t, int>> ended;
    std::erase_if(unwatched_, [&ended](pid_t pid) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == 0) return false;
      ended.emplace_back(pid, status);
      return true;
    });
    for (const auto& [pid, status] : ended) Reaped(pid, status);
  }

  std::vector<Watched> watched_;
  std::vector<pid_t> unwatched_;
};

}  // namespace

SystemLauncher::SystemLauncher(std::string logPath, Journal& journal)
    : entries_(journal, std::move(logPath)) {}

SystemLauncher::~SystemLauncher() { ChildReaper::Instance().Forget(&entries_); }

std::uint16_t SystemLauncher::WinExec(const char* commandLine, int /*showCommand*/) {
  return StartProgram(commandLine, ChildReaper::Instance());
}

std::uint16_t SystemLauncher::LaunchEntry(int slot, const char* commandLine, bool commandCut) {
  return entries_.Launch(slot, commandLine, commandCut, ChildReaper::Instance());
}

}  // namespace tavolin

#include "ui/app/singleinstance.h"

#include <unistd.h>
#include <cstdlib>
#include <initializer_list>

#include "core/instance/instancefolder.h"
#include "core/instance/lockfile.h"
#include "core/platform/filelayout.h"
#include "ui/app/listener.h"
#include "ui/app/waylandtoken.h"

namespace tavolin {

namespace {

// How long a start waits for a copy that holds the lock to answer or to end.
constexpr int kWaitForFirstMs = 3000;
constexpr int kSendBudgetMs = 2000;

void CloseAll(std::initializer_list<int*> fds) {
  for (int* fd : fds) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace

SingleInstance::SingleInstance()
    : SingleInstance(InstanceFolderCandidates(getuid(), PasswdHome(getuid())), getuid()) {}

SingleInstance::SingleInstance(std::vector<std::string> candidates, uid_t uid)
    : candidates_(std::move(candidates)), uid_(uid) {}

// The locks are never released here: they go when the process ends, so that
// a copy started while this one is still ending never runs beside it.
SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::Acquire() {
  CloseAll({&lockFd_, &peerFd_});
  const InstanceFolderChoice choice = ChooseInstanceFolder(candidates_, uid_);
  folder_ = choice.folder;
  problem_ = choice.problem;
  if (folder_.empty()) return Role::kRefused;

  const std::string lock = LockFileIn(folder_);
  std::string planted;
  lockFd_ = OpenLockFile(lock, uid_, &planted);
  if (lockFd_ < 0) {
    return Refuse(planted.empty() ? "not started: " + WithErrno("cannot open " + lock)
                                  : PlantedLockRefusal(planted));
  }
  // Another copy holds the lock: this start reaches it, or, when it is
  // ending (its socket is gone, its lock not yet), waits for it to end and
  // runs in its place.
  switch (TakeLock(lockFd_, kWaitForFirstMs, [this] { return ReachFirst(); })) {
    // A copy that chose another of the folders (one that was planted then,
    // or before the system's runtime folder existed) runs all the same.
    case LockWait::kTaken: return ReachElsewhere() ? Role::kSecond : BecomeFirst();
    case LockWait::kHeldElsewhere: return Role::kSecond;
    case LockWait::kFailed: break;
  }
  return Refuse("not started: " + WithErrno("cannot lock " + lock));
}

SingleInstance::Role SingleInstance::Refuse(std::string problem) {
  problem_ = std::move(problem);
  return Role::kRefused;
}

bool SingleInstance::ReachFirst() {
  peerFd_ = ConnectTo(SocketPathIn(folder_));
  return peerFd_ >= 0;
}

SingleInstance::Role SingleInstance::BecomeFirst() {
  // We hold the lock, so a socket left at the path belongs to a copy that
  // is gone. The folder was chosen with room for the socket's path. Without
  // the socket the copy runs, but a second start cannot reach it: it still
  // ends.
  listenFd_ = BindRequestSocket(SocketPathIn(folder_));
  return Role::kFirst;
}

SingleInstance::FolderLock SingleInstance::LockProgramFolder(const std::string& folder) {
  std::string planted;
  folderLockFd_ = OpenLockFile(LockFileIn(folder), uid_, &planted);
  if (folderLockFd_ < 0) {
    // No lock file can be made there: a copy that cannot write the folder
    // finds nothing of its own there to keep apart.
    if (planted.empty()) return FolderLock::kLocked;
    problem_ = PlantedLockRefusal(planted);
    return FolderLock::kRefused;
  }
  // The program folder may be the instance folder itself: its lock is ours.
  if (lockFd_ >= 0 && SameFile(lockFd_, folderLockFd_)) {
    CloseAll({&folderLockFd_});
    return FolderLock::kLocked;
  }
  // A copy that has just ended may still hold it for a moment.
  switch (TakeLock(folderLockFd_, kWaitForFirstMs)) {
    case LockWait::kTaken: return FolderLock::kLocked;
    case LockWait::kHeldElsewhere: return FolderLock::kHeldElsewhere;
    case LockWait::kFailed: break;
  }
  // A lock the system does not give keeps nothing apart.
  CloseAll({&folderLockFd_});
  return FolderLock::kLocked;
}

void SingleInstance::Listen() {
  if (listenFd_ < 0 || listener_) return;
  listener_ = std::make_unique<RequestListener>(listenFd_, uid_);
  listener_->SetStatusSource(statusSource_);
  connect(listener_.get(), &RequestListener::requestReceived, this,
          &SingleInstance::activationRequested);
}

void SingleInstance::SetStatusSource(std::function<InstanceStatus()> source) {
  statusSource_ = std::move(source);
  if (listener_) listener_->SetStatusSource(statusSource_);
}

void SingleInstance::Withdraw() {
  listener_.reset();
  if (listenFd_ < 0) return;
  CloseAll({&listenFd_});
  unlink(SocketPathIn(folder_).c_str());
}

void SingleInstance::Release() {
  Withdraw();
  CloseAll({&lockFd_, &folderLockFd_, &peerFd_});
}

bool SingleInstance::ReachElsewhere() {
  CloseAll({&peerFd_});
  for (const std::string& candidate : candidates_) {
    if (candidate == folder_ || !IsUsableInstanceFolder(candidate, uid_)) continue;
    peerFd_ = ConnectTo(SocketPathIn(candidate));
    if (peerFd_ >= 0) return true;
  }
  return false;
}

bool SingleInstance::ActivateElsewhere(const ActivationRequest& request) {
  return ReachElsewhere() && ActivatePreviousInstance(request) == Delivery::kTaken;
}

SingleInstance::Delivery SingleInstance::ActivatePreviousInstance(
    const ActivationRequest& request) {
  // The lock was held all the while and the socket never took a connection.
  if (peerFd_ < 0) return Delivery::kNoAnswer;
  const Delivery delivery = Deliver(peerFd_, request, kSendBudgetMs);
  CloseAll({&peerFd_});
  return delivery;
}

ActivationRequest RequestFromEnvironment() {
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && IsTokenText(token))
    return {ActivationRequest::Kind::kActivationToken, token};
  const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
  if (startupId != nullptr && IsTokenText(startupId))
    return {ActivationRequest::Kind::kStartupId, startupId};
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') {
    const std::string asked = RequestWaylandActivationToken();
    if (IsTokenText(asked)) return {ActivationRequest::Kind::kActivationToken, asked};
  }
  return {};
}

}  // namespace tavolin

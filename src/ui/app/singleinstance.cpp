#include "ui/app/singleinstance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/filelayout.h"
#include "ui/app/waylandtoken.h"

namespace tavolin {

namespace {

constexpr int kConnectionTimeoutMs = 2000;
// How long a start waits for a copy that holds the lock to answer or to end.
constexpr int kWaitForFirstMs = 3000;
constexpr int kSendBudgetMs = 2000;
constexpr int kRetryMs = 20;
constexpr std::size_t kMaxConnections = 64;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return static_cast<int>(std::max<long long>(ms, 0));
}

void Pause(int ms) { poll(nullptr, 0, ms); }

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The folder that holds a folder (for "/a/b" it is "/a").
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Where a folder of ours cannot be swapped by someone else: a real folder
// owned by root or by us that others may not write, or may write only with
// the sticky bit (as /tmp).
bool IsSafeParent(const std::string& path, uid_t uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != uid) return false;
  return (st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketPath(const std::string& folder) { return folder + "/tavolin.socket"; }

}  // namespace

struct SingleInstance::Connection {
  int fd = -1;
  std::string received;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> deadline;
};

namespace {

std::string PasswdHome(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// What a lock file that is not the user's own private one needs.
std::string RemoveIt(const std::string& problem) {
  return "not started: " + problem +
         ", not a lock file of the user's own that nobody else can open; remove it "
         "(or ask the administrator to)";
}

}  // namespace

SingleInstance::SingleInstance()
    : SingleInstance(InstanceFolderCandidates(getuid(), PasswdHome(getuid())), getuid()) {}

SingleInstance::SingleInstance(std::vector<std::string> candidates, uid_t uid)
    : candidates_(std::move(candidates)), uid_(uid) {}

// The locks are never released here: they go when the process ends, so that
// a copy started while this one is still ending never runs beside it.
SingleInstance::~SingleInstance() {
  while (!connections_.empty()) Drop(connections_.back().get());
}

SingleInstance::Role SingleInstance::Acquire() {
  for (int* fd : {&lockFd_, &peerFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  folder_.clear();
  problem_.clear();
  std::string skipped;
  for (std::size_t i = 0; i < candidates_.size() && folder_.empty(); ++i) {
    const std::string& candidate = candidates_[i];
    // The runtime folder is the system's to make; the others are ours.
    if (i > 0 && IsSafeParent(ParentOf(candidate), uid_)) {
      const mode_t old = umask(077);
      mkdir(candidate.c_str(), 0700);
      umask(old);
    }
    struct stat st;
    if (SocketPath(candidate).size() >= sizeof(sockaddr_un::sun_path)) {
      skipped += "\n  " + candidate + " (too long a path for a socket)";
    } else if (IsPrivateFolder(candidate, uid_) && IsSafeParent(ParentOf(candidate), uid_)) {
      folder_ = candidate;
    } else if (lstat(candidate.c_str(), &st) == 0) {
      skipped += "\n  " + candidate +
                 (S_ISLNK(st.st_mode)   ? " (a link)"
                  : S_ISDIR(st.st_mode) ? " (not the user's own, or open to others)"
                                        : " (not a folder)");
    }
  }
  if (folder_.empty()) {
    problem_ =
        "not started: there is no private folder for the rule that only one copy "
        "runs. " +
        (skipped.empty() ? std::string("None of the usual folders could be made.")
                         : "These folders are someone else's or open to others "
                           "(remove them or ask the administrator):" +
                               skipped);
    return Role::kRefused;
  }

  const std::string lock = LockFileIn(folder_);
  std::string planted;
  lockFd_ = OpenLockFile(lock, uid_, &planted);
  if (lockFd_ < 0) {
    problem_ = planted.empty() ? "not started: " + Errno(("cannot open " + lock).c_str())
                               : RemoveIt(planted);
    return Role::kRefused;
  }
  // Another copy holds the lock: this start reaches it, or, when it is
  // ending (its socket is gone, its lock not yet), waits for it to end and
  // runs in its place.
  const auto end = Clock::now() + std::chrono::milliseconds(kWaitForFirstMs);
  while (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      problem_ = "not started: " + Errno(("cannot lock " + lock).c_str());
      return Role::kRefused;
    }
    peerFd_ = ConnectTo(SocketPath(folder_));
    if (peerFd_ >= 0 || MsLeft(end) == 0) return Role::kSecond;
    Pause(kRetryMs);
  }

  // We hold the lock, so a socket left at the path belongs to a copy that
  // is gone.
  const std::string path = SocketPath(folder_);
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    problem_ = "not started: the socket path " + path + " is too long";
    return Role::kRefused;
  }
  unlink(path.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const mode_t old = umask(077);
  const bool bound =
      listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || chmod(path.c_str(), 0600) != 0 || listen(listenFd_, 16) != 0) {
    // The copy runs, but a second start cannot reach it: it still ends.
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
  }
  return Role::kFirst;
}

SingleInstance::FolderLock SingleInstance::LockProgramFolder(const std::string& folder) {
  const std::string lock = LockFileIn(folder);
  std::string planted;
  folderLockFd_ = OpenLockFile(lock, uid_, &planted);
  if (folderLockFd_ < 0) {
    if (!planted.empty()) {
      problem_ = RemoveIt(planted);
      return FolderLock::kRefused;
    }
    // No lock file can be made there: a copy that cannot write the folder
    // finds nothing of its own there to keep apart.
    return FolderLock::kLocked;
  }
  // The program folder may be the instance folder itself: its lock is ours.
  struct stat mine, other;
  if (lockFd_ >= 0 && fstat(lockFd_, &mine) == 0 && fstat(folderLockFd_, &other) == 0 &&
      mine.st_dev == other.st_dev && mine.st_ino == other.st_ino) {
    close(folderLockFd_);
    folderLockFd_ = -1;
    return FolderLock::kLocked;
  }
  // A copy that has just ended may still hold it for a moment.
  const auto end = Clock::now() + std::chrono::milliseconds(kWaitForFirstMs);
  while (flock(folderLockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      close(folderLockFd_);
      folderLockFd_ = -1;
      return FolderLock::kLocked;
    }
    if (MsLeft(end) == 0) return FolderLock::kHeldElsewhere;
    Pause(kRetryMs);
  }
  return FolderLock::kLocked;
}

void SingleInstance::Listen() {
  if (listenFd_ < 0 || listenNotifier_) return;
  listenNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
  connect(listenNotifier_.get(), &QSocketNotifier::activated, this,
          &SingleInstance::OnListenReadable);
}

void SingleInstance::Withdraw() {
  while (!connections_.empty()) Drop(connections_.back().get());
  if (listenFd_ < 0) return;
  listenNotifier_.reset();
  close(listenFd_);
  listenFd_ = -1;
  unlink(SocketPath(folder_).c_str());
}

void SingleInstance::Release() {
  Withdraw();
  for (int* fd : {&lockFd_, &folderLockFd_, &peerFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void SingleInstance::OnListenReadable() {
  for (int accepted = 0; accepted < kAcceptsPerWakeup; ++accepted) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The folder and the socket's mode keep others out; the peer's
    // credentials make sure.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != uid_ ||
        connections_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    Connection* raw = connection.get();
    raw->fd = fd;
    raw->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(raw->notifier.get(), &QSocketNotifier::activated, this,
            [this, raw] { OnConnectionReadable(raw); });
    raw->deadline = std::make_unique<QTimer>();
    raw->deadline->setSingleShot(true);
    connect(raw->deadline.get(), &QTimer::timeout, this, [this, raw] { Drop(raw); });
    raw->deadline->start(kConnectionTimeoutMs);
    connections_.push_back(std::move(connection));
  }
}

void SingleInstance::OnConnectionReadable(Connection* connection) {
  char buffer[kMaxRequestLength + 1];
  const std::size_t room = kMaxRequestLength + 1 - connection->received.size();
  const ssize_t count = read(connection->fd, buffer, room);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (count <= 0) {
    Drop(connection);
    return;
  }
  connection->received.append(buffer, static_cast<std::size_t>(count));
  ActivationRequest request;
  const RequestState state = CheckRequest(connection->received, &request);
  if (state == RequestState::kIncomplete && connection->received.size() <= kMaxRequestLength)
    return;
  if (state == RequestState::kComplete)
    send(connection->fd, kRequestTaken, sizeof kRequestTaken - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  Drop(connection);
  if (state == RequestState::kComplete) emit activationRequested(request);
}

void SingleInstance::Drop(Connection* connection) {
  auto found = std::find_if(connections_.begin(), connections_.end(),
                            [connection](const auto& c) { return c.get() == connection; });
  if (found == connections_.end()) return;
  std::unique_ptr<Connection> owned = std::move(*found);
  connections_.erase(found);
  // The notifier or the timer may be the one calling: both go once the
  // event loop is back.
  owned->notifier->setEnabled(false);
  owned->deadline->stop();
  owned->notifier.release()->deleteLater();
  owned->deadline.release()->deleteLater();
  close(owned->fd);
}

int SingleInstance::ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SingleInstance::ActivateElsewhere(const ActivationRequest& request) {
  for (const std::string& candidate : candidates_) {
    if (candidate == folder_ || !IsPrivateFolder(candidate, uid_)) continue;
    peerFd_ = ConnectTo(SocketPath(candidate));
    if (peerFd_ >= 0) return ActivatePreviousInstance(request) == Delivery::kTaken;
  }
  return false;
}

SingleInstance::Delivery SingleInstance::ActivatePreviousInstance(
    const ActivationRequest& request) {
  if (peerFd_ < 0) return Delivery::kGone;
  const std::string line = RequestLine(request);
  const auto end = Clock::now() + std::chrono::milliseconds(kSendBudgetMs);
  std::size_t sent = 0;
  std::string answer;
  char buffer[sizeof kRequestTaken];
  Delivery delivery = Delivery::kNoAnswer;
  while (MsLeft(end) > 0) {
    const bool sending = sent < line.size();
    pollfd p{peerFd_, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, std::min(MsLeft(end), 100)) <= 0) continue;
    const ssize_t n = sending ? send(peerFd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL)
                              : read(peerFd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // Closed before it answered: the copy that held the lock is ending.
      delivery = Delivery::kGone;
      break;
    }
    if (sending) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() >= sizeof kRequestTaken - 1) {
      delivery = answer == kRequestTaken ? Delivery::kTaken : Delivery::kNoAnswer;
      break;
    }
  }
  close(peerFd_);
  peerFd_ = -1;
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

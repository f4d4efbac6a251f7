/*
 * Binds the Unix socket on which the first copy takes requests, and serves it from the Qt event
 * loop. An accepted peer of the right user id gets its own buffer, read notifier and deadline
 * timer, held in connections_. Its bytes gather until they form a status request, an activation
 * request or neither. A held connection ends through Drop, which frees it, so its pointer must not
 * be used afterwards.
 */
#include "ui/app/listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/instance/instancefolder.h"

namespace tavolin {

// The caller must already hold the lock: whatever is at the path is unlinked without asking
// whether a copy still listens on it.
int BindRequestSocket(const std::string& path) {
  sockaddr_un address;
  if (!FillSocketAddress(path, &address)) return -1;
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // bind creates the socket file under the umask, so others are kept out even before chmod runs.
  // The umask belongs to the whole process and is put back at once.
  const mode_t old = umask(077);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  return fd;
}

struct RequestListener::Connection {
  int fd = -1;
  std::string received;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> deadline;
};

RequestListener::RequestListener(int fd, uid_t uid)
    : fd_(fd), uid_(uid), notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
  connect(notifier_.get(), &QSocketNotifier::activated, this, &RequestListener::OnListenReadable);
}

RequestListener::~RequestListener() {
  while (!connections_.empty()) Drop(connections_.back().get());
}

void RequestListener::OnListenReadable() {
  for (int accepted = 0; accepted < kAcceptsPerWakeup; ++accepted) {
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The folder and the socket's mode keep others out; the peer's
    // credentials make sure.
    ucred peer{};
    socklen_t size = sizeof peer;
    // A peer turned away here still uses up one of this wakeup's accepts.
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

void RequestListener::OnConnectionReadable(Connection* connection) {
  char buffer[kMaxRequestLength + 1];
  // The one byte over the limit tells an overlong request from one that just fits. A connection
  // kept waiting holds at most kMaxRequestLength bytes, so room is at least 1 and a read of 0
  // means that the peer has closed.
  const std::size_t room = kMaxRequestLength + 1 - connection->received.size();
  const ssize_t count = read(connection->fd, buffer, room);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (count <= 0) {
    Drop(connection);
    return;
  }
  connection->received.append(buffer, static_cast<std::size_t>(count));
  const RequestState status = CheckStatusRequest(connection->received);
  if (status == RequestState::kComplete) {
    AnswerStatus(connection);
    return;
  }
  ActivationRequest request;
  const RequestState state = CheckRequest(connection->received, &request);
  // Unfinished bytes may be the start of either kind of request, so it is enough that one of the
  // two checks wants more.
  const bool mayGrow = state == RequestState::kIncomplete || status == RequestState::kIncomplete;
  if (mayGrow && connection->received.size() <= kMaxRequestLength) return;
  if (state == RequestState::kComplete)
    send(connection->fd, kRequestTaken, sizeof kRequestTaken - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  // The peer is let go before any slot runs, so a slow slot does not hold it up; request and state
  // are locals and outlive the connection.
  Drop(connection);
  if (state == RequestState::kComplete) emit requestReceived(request);
}

void RequestListener::Drop(Connection* connection) {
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

// Without a source the answer stays empty, and the peer only sees the connection close.
void RequestListener::AnswerStatus(Connection* connection) {
  std::string answer;
  try {
    if (statusSource_) answer = StatusAnswer(statusSource_());
  } catch (const std::exception&) {
    answer.clear();  // no answer rather than an exception in the event loop
  }
  // A fresh connection's send buffer holds the whole answer (it is bounded
  // by kMaxStatusLength); a peer that gets less has no whole answer.
  if (!answer.empty())
    send(connection->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Drop(connection);
}

}  // namespace tavolin

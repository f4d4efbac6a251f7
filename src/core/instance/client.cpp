#include "core/instance/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/instance/deadline.h"
#include "core/instance/instancefolder.h"

namespace tavolin {

int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!FillSocketAddress(path, &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

Delivery Deliver(int fd, const ActivationRequest& request, int budgetMs) {
  const std::string line = RequestLine(request);
  const Deadline deadline(budgetMs);
  std::size_t sent = 0;
  std::string answer;
  char buffer[sizeof kRequestTaken];
  while (deadline.MsLeft() > 0) {
    const bool sending = sent < line.size();
    pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    // A timeout or an interrupted wait only leads back to the deadline test.
    if (poll(&p, 1, std::min(deadline.MsLeft(), 100)) <= 0) continue;
    // Without MSG_NOSIGNAL, a send to a closed connection would raise SIGPIPE, which by default
    // ends the process; here it fails and becomes kGone.
    const ssize_t n = sending ? send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL)
                              : read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Closed before it answered: the copy that held the lock is ending.
    if (n <= 0) return Delivery::kGone;
    if (sending) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
    // The answer can arrive in pieces, so they are gathered up to the expected length; another
    // text of that length gives kNoAnswer.
    if (answer.size() >= sizeof kRequestTaken - 1) {
      return answer == kRequestTaken ? Delivery::kTaken : Delivery::kNoAnswer;
    }
  }
  return Delivery::kNoAnswer;
}

bool AskStatus(int fd, int budgetMs, InstanceStatus* status) {
  const Deadline deadline(budgetMs);
  std::string_view line = kStatusRequest;
  std::string answer;
  char buffer[4096];
  while (deadline.MsLeft() > 0) {
    const bool sending = !line.empty();
    pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, std::min(deadline.MsLeft(), 100)) <= 0) continue;
    // Never more than one byte past the longest answer.
    const std::size_t room = kMaxStatusLength + 1 - answer.size();
    const ssize_t n = sending ? send(fd, line.data(), line.size(), MSG_NOSIGNAL)
                              : read(fd, buffer, std::min(sizeof buffer, room));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    if (sending) {
      line.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
    switch (ParseStatusAnswer(answer, status)) {
      case StatusState::kComplete: return true;
      case StatusState::kInvalid: return false;
      case StatusState::kIncomplete: break;
    }
  }
  return false;
}

}  // namespace tavolin

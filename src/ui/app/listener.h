#pragma once
// The listener of the one-copy rule: the first copy's socket in the
// instance folder, and the requests that reach it in the event loop.

#include <sys/types.h>
#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/instance/request.h"
#include "core/instance/status.h"

class QSocketNotifier;

namespace tavolin {

// A socket bound at `path` (mode 0600, a socket left there by a copy that
// is gone taken away first) and listening; -1 when it cannot be had.
int BindRequestSocket(const std::string& path);

// Accepts connections on a listening socket and reads one request line from
// each: a peer of another user id is dropped at once, a connection that is
// slow or idle after a while, one that sends anything but a request as soon
// as it does. A request taken is answered "ok" and told by
// requestReceived; the status request is answered from the status source
// and told to no one. The socket stays the caller's.
class RequestListener : public QObject {
  Q_OBJECT
 public:
  // Connections accepted at most each time the socket is found readable:
  // a flood of them waits in the queue (or is refused there) while the
  // timers and the window have their turn.
  static constexpr int kAcceptsPerWakeup = 8;
  // Connections held at once: one more is closed as soon as it is taken.
  static constexpr std::size_t kMaxConnections = 64;
  // How long a connection may take to send its request.
  static constexpr int kConnectionTimeoutMs = 2000;

  // Starts listening on `fd` in the Qt event loop, for peers of `uid`.
  RequestListener(int fd, uid_t uid);
  ~RequestListener() override;
  RequestListener(const RequestListener&) = delete;
  RequestListener& operator=(const RequestListener&) = delete;

  // What answers the status request; it must change nothing. Without one
  // the request is dropped unanswered.
  void SetStatusSource(std::function<InstanceStatus()> source) {
    statusSource_ = std::move(source);
  }

 signals:
  void requestReceived(const tavolin::ActivationRequest& request);

 private:
  struct Connection;
  void OnListenReadable();
  void OnConnectionReadable(Connection* connection);
  void Drop(Connection* connection);
  // Answers the status request on the connection, which then goes.
  void AnswerStatus(Connection* connection);

  int fd_;
  uid_t uid_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::function<InstanceStatus()> statusSource_;
};

}  // namespace tavolin

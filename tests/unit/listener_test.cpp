// The first copy's listener: the connections it takes, and the requests of
// second copies that reach it.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/instance/client.h"
#include "instancefolders.h"
#include "qtapp.h"
#include "ui/app/listener.h"
#include "ui/app/singleinstance.h"

namespace tavolin {
namespace {

using Kind = ActivationRequest::Kind;

class ListenerTest : public testing::InstanceFoldersTest {};

// Processes of the user's that connect as fast as they can do not take the
// event loop: each time the socket is readable the copy takes a few
// connections, and the timers and the window have their turn before the
// next ones. (An accept loop without a bound took every connection as it
// came, and held up the minute for seconds under a flood.)
TEST_F(ListenerTest, AFewConnectionsAreTakenEachTime) {
  testing::TestApplication();
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst);
  first.Listen();
  sockaddr_un address = testing::UnixAddress(runtime + "/tavolin.socket");
  // Only the sockets are counted: descriptors of other kinds come and go
  // meanwhile in the same process (the pidfds of programs that tests before
  // this one launched, closed as those end).
  auto descriptors = [] {
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      if (!error && target.starts_with("socket:")) ++sockets;
    }
    return sockets;
  };
  // Connections that wait in the queue, each taken one becomes a descriptor
  // of the copy's.
  constexpr int kWaiting = 2 * RequestListener::kAcceptsPerWakeup;
  std::vector<int> clients;
  for (int i = 0; i < kWaiting; ++i) {
    clients.push_back(socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  const auto before = descriptors();
  QCoreApplication::processEvents();
  EXPECT_EQ(descriptors() - before, RequestListener::kAcceptsPerWakeup);
  for (int i = 0; i < 100 && descriptors() - before < kWaiting; ++i) {
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(descriptors() - before, kWaiting);
  for (const int fd : clients) close(fd);
}

// A client of the listener, as a second start or a stray process of the
// user's is: it connects, sends its bytes, and sees an answer, the end of
// the connection, or neither.
struct Client {
  int fd = -1;
  std::string answer;
  bool closed = false;
  qint64 closedAfterMs = -1;
  ~Client() {
    if (fd >= 0) close(fd);
  }
  // Reads what has come, without waiting.
  void Poll(const QElapsedTimer& since) {
    char buffer[64];
    for (;;) {
      if (closed) return;
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      closed = true;
      closedAfterMs = since.elapsed();
    }
  }
};

// A connection to the listener at `path`, its event loop running while the
// queue is full; -1 after a generous deadline.
int ConnectToListener(const std::string& path) {
  const sockaddr_un address = testing::UnixAddress(path);
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return -1;
}

// Runs the event loop until `done` or a generous deadline.
template <typename Done>
void RunUntil(Done done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 15000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Every connection ends in one of three ways, each told by a row: the
// request is answered "ok", the connection is closed at once, or it is
// closed at its deadline. All rows run side by side, so the deadline is
// waited for once.
TEST_F(ListenerTest, EachConnectionIsAnsweredOrClosed) {
  testing::TestApplication();
  enum class Outcome { kAnswered = 0, kClosedAtOnce = 1, kClosedAtItsDeadline = 2 };
  struct Case {
    const char* name;
    std::string bytes;
    bool otherUser;  // the listener serves another user id than the client's
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"a request", "activate\n", false, Outcome::kAnswered},
      {"a request with a token", "activate-wayland tok-1\n", false, Outcome::kAnswered},
      {"a request of the longest kind",
       "activate-wayland " + std::string(kMaxTokenLength, 't') + "\n", false, Outcome::kAnswered},
      {"a request from another user id", "activate\n", true, Outcome::kClosedAtOnce},
      {"bytes after the request", "activate\nx", false, Outcome::kClosedAtOnce},
      {"no request", "bogus\n", false, Outcome::kClosedAtOnce},
      {"a token too long", "activate-x11 " + std::string(kMaxTokenLength + 1, 't'), false,
       Outcome::kClosedAtOnce},
      {"half a request", "activat", false, Outcome::kClosedAtItsDeadline},
      {"nothing", "", false, Outcome::kClosedAtItsDeadline},
  };
  const std::string runtime = Folder("runtime", 0700);
  std::vector<int> sockets;
  std::vector<std::unique_ptr<RequestListener>> listeners;
  std::vector<std::unique_ptr<Client>> clients;
  int requests = 0;
  QElapsedTimer since;
  since.start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = runtime + "/" + std::to_string(i) + ".socket";
    sockets.push_back(BindRequestSocket(path));
    ASSERT_GE(sockets.back(), 0) << path;
    listeners.push_back(std::make_unique<RequestListener>(
        sockets.back(), cases[i].otherUser ? getuid() + 1 : getuid()));
    QObject::connect(listeners.back().get(), &RequestListener::requestReceived,
                     [&requests] { ++requests; });
    clients.push_back(std::make_unique<Client>());
    clients.back()->fd = ConnectToListener(path);
    ASSERT_GE(clients.back()->fd, 0) << path;
    const std::string& bytes = cases[i].bytes;
    ASSERT_EQ(send(clients.back()->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  RunUntil([&] {
    for (const auto& client : clients) client->Poll(since);
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->closed; });
  });
  int answered = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Client& client = *clients[i];
    ASSERT_TRUE(client.closed) << "still open after 15 s";
    switch (cases[i].outcome) {
      case Outcome::kAnswered:
        ++answered;
        EXPECT_EQ(client.answer, kRequestTaken);
        break;
      case Outcome::kClosedAtOnce:
        EXPECT_EQ(client.answer, "");
        EXPECT_LT(client.closedAfterMs, RequestListener::kConnectionTimeoutMs / 2);
        break;
      case Outcome::kClosedAtItsDeadline:
        EXPECT_EQ(client.answer, "");
        // A coarse timer may end a little early.
        EXPECT_GE(client.closedAfterMs, RequestListener::kConnectionTimeoutMs * 9 / 10);
        break;
    }
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(requests, answered);
  listeners.clear();
  for (const int fd : sockets) close(fd);
}

// The connections held at once are bounded: the ones beyond the bound are
// closed as soon as they are taken, while those held wait for their
// request (or their deadline).
TEST_F(ListenerTest, AtMostSoManyConnectionsAreHeld) {
  testing::TestApplication();
  const std::string path = Folder("runtime", 0700) + "/tavolin.socket";
  const int fd = BindRequestSocket(path);
  ASSERT_GE(fd, 0);
  auto listener = std::make_unique<RequestListener>(fd, getuid());
  QElapsedTimer since;
  since.start();
  auto connectMany = [&path](std::size_t count) {
    std::vector<std::unique_ptr<Client>> made;
    for (std::size_t i = 0; i < count; ++i) {
      made.push_back(std::make_unique<Client>());
      made.back()->fd = ConnectToListener(path);
    }
    return made;
  };
  const auto held = connectMany(RequestListener::kMaxConnections);
  constexpr std::size_t kBeyond = 4;
  const auto beyond = connectMany(kBeyond);
  for (const auto& client : held) ASSERT_GE(client->fd, 0);
  for (const auto& client : beyond) ASSERT_GE(client->fd, 0);
  RunUntil([&] {
    for (const auto& client : beyond) client->Poll(since);
    return std::all_of(beyond.begin(), beyond.end(), [](const auto& c) { return c->closed; });
  });
  for (const auto& client : held) client->Poll(since);
  for (const auto& client : beyond) {
    ASSERT_TRUE(client->closed);
    EXPECT_LT(client->closedAfterMs, RequestListener::kConnectionTimeoutMs * 9 / 10)
        << "closed at its deadline, not at once";
  }
  EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const auto& c) { return c->closed; }), 0)
      << "a connection within the bound was closed first";
  listener.reset();
  close(fd);
}

TEST_F(ListenerTest, RequestsReachTheFirstCopy) {
  testing::TestApplication();
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst);
  std::vector<ActivationRequest> received;
  QObject::connect(&first, &SingleInstance::activationRequested,
                   [&received](const ActivationRequest& r) { received.push_back(r); });
  first.Listen();

  auto send = [&runtime](const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = testing::UnixAddress(runtime + "/tavolin.socket");
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  send("activate-x11 bad token\n");
  send("activate-wayland " + std::string(kMaxTokenLength + 1, 't') + "\n");
  for (const ActivationRequest& request :
       {ActivationRequest{Kind::kStartupId, "launcher-1_TIME77"}, ActivationRequest{}}) {
    // The second copy waits for the answer, which the first gives from its
    // event loop.
    SingleInstance::Delivery delivery = SingleInstance::Delivery::kGone;
    std::thread second([&runtime, &request, &delivery] {
      SingleInstance instance({runtime}, getuid());
      if (instance.Acquire() == SingleInstance::Role::kSecond)
        delivery = instance.ActivatePreviousInstance(request);
    });
    const std::size_t before = received.size();
    QElapsedTimer waited;
    waited.start();
    while (received.size() == before && waited.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    second.join();
    EXPECT_EQ(delivery, SingleInstance::Delivery::kTaken);
  }
  QElapsedTimer elapsed;
  elapsed.start();
  while (received.size() < 2 && elapsed.elapsed() < 10000) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].kind, Kind::kStartupId);
  EXPECT_EQ(received[0].token, "launcher-1_TIME77");
  EXPECT_EQ(received[1].kind, Kind::kPlain);
  first.Withdraw();
}

// Asks for the status at `path` from another thread, as tavolin-check
// does, while this one runs the event loop. True with *status for an answer.
bool AskFromAnotherProcess(const std::string& path, InstanceStatus* status) {
  std::atomic<bool> done = false;
  bool told = false;
  std::thread asker([&] {
    const int fd = ConnectTo(path);
    if (fd >= 0) {
      told = AskStatus(fd, 5000, status);
      close(fd);
    }
    done = true;
  });
  QElapsedTimer waited;
  waited.start();
  while (!done && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  asker.join();
  return told;
}

// Sends `bytes` on a connection of its own and tells what came back before
// the copy closed it.
std::string AnswerTo(const std::string& path, const std::string& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = testing::UnixAddress(path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "?";
  // A copy that has closed the connection already may refuse the bytes.
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::atomic<bool> closed = false;
  std::string answer;
  std::thread reader([&] {
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
    closed = true;
  });
  QElapsedTimer waited;
  waited.start();
  while (!closed && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  shutdown(fd, SHUT_RDWR);
  reader.join();
  close(fd);
  return answer;
}

// The status request is answered from the status source and reaches no one
// else: the window is not asked to come forward. Anything that is not the
// status line, or more than it, gets no answer and asks nothing.
TEST_F(ListenerTest, TheStatusIsToldAndChangesNothing) {
  testing::TestApplication();
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst);
  int activations = 0;
  QObject::connect(&first, &SingleInstance::activationRequested,
                   [&activations](const ActivationRequest&) { ++activations; });
  int asked = 0;
  first.SetStatusSource([&asked] {
    ++asked;
    return InstanceStatus{true, 41250, "/home/ann/the log", {{3, 5, 2}}};
  });
  first.Listen();
  const std::string path = runtime + "/tavolin.socket";

  InstanceStatus status;
  ASSERT_TRUE(AskFromAnotherProcess(path, &status));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.msToTick, 41250);
  EXPECT_EQ(status.logPath, "/home/ann/the log");
  ASSERT_EQ(status.inUse.size(), 1u);
  EXPECT_EQ(status.inUse[0].slot, 3);

  for (const std::string bad : {"status \n", "status\nactivate\n", "status\n\n", "statusactivate\n",
                                "stat\n", "STATUS\n"}) {
    EXPECT_EQ(AnswerTo(path, bad), "") << bad;
  }
  EXPECT_EQ(asked, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(activations, 0);
  first.Withdraw();
}

// A peer of another user id gets no status: its connection is closed before
// anything it sends is read, and the source is never asked.
TEST_F(ListenerTest, AnotherUserGetsNoStatus) {
  testing::TestApplication();
  const std::string path = Folder("runtime", 0700) + "/tavolin.socket";
  const int fd = BindRequestSocket(path);
  ASSERT_GE(fd, 0);
  int asked = 0;
  {
    // The listener serves the user `getuid() + 1`: this process is another.
    RequestListener listener(fd, getuid() + 1);
    listener.SetStatusSource([&asked] {
      ++asked;
      return InstanceStatus{};
    });
    InstanceStatus status;
    EXPECT_FALSE(AskFromAnotherProcess(path, &status));
    EXPECT_EQ(AnswerTo(path, std::string(kStatusRequest)), "");
  }
  EXPECT_EQ(asked, 0);
  close(fd);
}

}  // namespace
}  // namespace tavolin

#include "platform/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolin {

namespace {

constexpr qint64 kMaxRequestBytes = sizeof(SingleInstance::kActivateRequest) - 1;
constexpr int kConnectionTimeoutMs = 2000;
constexpr int kActivateBudgetMs = 1000;

// A folder that is ours alone: a real directory (not a link), owned by us,
// with no access for group or others.
bool IsPrivateFolder(const QByteArray& path) {
  struct stat st;
  if (lstat(path.constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

QString LockPath(const QString& folder) { return folder + QStringLiteral("/tavolin.lock"); }
QString SocketPath(const QString& folder) { return folder + QStringLiteral("/tavolin.socket"); }

}  // namespace

SingleInstance::SingleInstance() : folder_(RuntimeFolder()) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::RuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && runtime.startsWith('/') && IsPrivateFolder(runtime)) {
    return QString::fromLocal8Bit(runtime);
  }
  const QByteArray own =
      QDir::tempPath().toLocal8Bit() + "/tavolin-" + QByteArray::number(geteuid());
  if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(own) ? QString::fromLocal8Bit(own) : QString();
}

bool SingleInstance::Acquire() {
  if (folder_.isEmpty()) return true;
  lock_ = std::make_unique<QLockFile>(LockPath(folder_));
  // A lock is stale only when its holder is gone, never because of its age:
  // the first copy may run for weeks.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) return false;
    return true;  // the folder cannot hold a lock: run without the rule
  }
  // We hold the lock, so a socket left at the path belongs to a dead copy.
  const QString socket = SocketPath(folder_);
  if (!server_.listen(socket)) {
    QLocalServer::removeServer(socket);
    server_.listen(socket);
  }
  return true;
}

void SingleInstance::ActivatePreviousInstance() {
  QElapsedTimer elapsed;
  elapsed.start();
  // The first copy may hold the lock a moment before it listens.
  while (elapsed.elapsed() < kActivateBudgetMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath(folder_));
    if (socket.waitForConnected(kActivateBudgetMs - static_cast<int>(elapsed.elapsed()))) {
      socket.write(kActivateRequest, kMaxRequestBytes);
      socket.waitForBytesWritten(200);
      socket.disconnectFromServer();
      return;
    }
    QThread::msleep(20);
  }
}

void SingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    auto* received = new QByteArray;
    auto finish = [socket, received] {
      delete received;
      socket->deleteLater();
    };
    // Nothing but the one fixed request is acted on; a peer that sends more,
    // or keeps the connection open, is cut off.
    QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
      received->append(socket->read(kMaxRequestBytes + 1 - received->size()));
      if (*received == QByteArray(kActivateRequest)) {
        socket->abort();
        emit activationRequested();
      } else if (received->size() > kMaxRequestBytes ||
                 !QByteArray(kActivateRequest).startsWith(*received)) {
        socket->abort();
      }
    });
    connect(socket, &QLocalSocket::disconnected, this, finish);
  }
}

}  // namespace tavolin

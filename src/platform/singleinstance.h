#pragma once
// One copy per user: a lock file and a local socket, both in a folder only
// the user can reach ($XDG_RUNTIME_DIR, else a private folder under the
// temporary directory). The first copy holds both; a second start asks it to
// come forward and ends.

#include <QLockFile>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

namespace tavolin {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The one request the first copy acts on.
  static constexpr char kActivateRequest[] = "activate\n";

  SingleInstance();
  ~SingleInstance() override;

  // True when this process is the first copy; it then holds the lock and
  // listens on the socket. False when another copy runs.
  bool Acquire();
  // Asks the running copy to come forward; gives up after about a second.
  void ActivatePreviousInstance();

  // The private folder of the lock and the socket; empty when none can be
  // had safely (the program then runs without the one-copy rule).
  static QString RuntimeFolder();

 signals:
  void activationRequested();

 private:
  void OnNewConnection();

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};

}  // namespace tavolin

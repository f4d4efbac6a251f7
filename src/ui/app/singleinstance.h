#pragma once
// One copy per user, put together from the jobs of the rule:
// - The instance folder: the user's private folder that holds the lock and
//   the socket (core/instance/instancefolder.h).
// - The locks: the first copy holds an flock on tavolin.lock in the
//   instance folder, and one on tavolin.lock in the folder of its log, so
//   that two copies of one program folder never run at once even where they
//   somehow find different instance folders. Both are held until the
//   process ends (a crashed copy's locks go with it); no other user can take
//   or hold either (core/instance/lockfile.h).
// - The listener: the first copy listens on tavolin.socket in the instance
//   folder (mode 0600) and acts on nothing but one request line
//   (core/instance/request.h) from a peer of the same user id, and answers
//   the status request from the status source without acting on anything
//   (core/instance/status.h). Anything else is dropped, and so is a
//   connection that is slow or idle.
// - The client: a second start connects, sends its request line, waits for
//   the answer "ok" and ends. A copy that closes the connection without an
//   answer was ending: the start then waits to run in its place. A start
//   that takes the lock first asks the sockets of the other candidate
//   folders: a copy that chose another folder at its start is handed over
//   to all the same.
//
// Everything here runs before the toolkit needs a display, on the one
// thread; only Listen() needs the Qt event loop (a QSocketNotifier).

#include <sys/types.h>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/instance/client.h"
#include "core/instance/request.h"
#include "core/instance/status.h"

namespace tavolin {

class RequestListener;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { kFirst = 0, kSecond = 1, kRefused = 2 };
  // The program folder's lock: held by this copy, held by another, or not
  // taken because something else is in the lock file's place (Problem()).
  enum class FolderLock { kLocked = 0, kHeldElsewhere = 1, kRefused = 2 };
  using Delivery = tavolin::Delivery;

  // The candidate folders of the real user (tests pass their own).
  SingleInstance();
  SingleInstance(std::vector<std::string> candidates, uid_t uid);
  ~SingleInstance() override;

  // Finds the instance folder and takes its lock (again after kGone).
  // kFirst: this is the only copy, and the socket is bound. kSecond: another
  // copy holds the lock (this one is connected to it when its socket took
  // the connection; a copy that is ending is waited for, up to a few
  // seconds, and this one is then the first), or this one took the lock
  // and the socket in another usable candidate folder took its connection
  // (a copy that chose that folder at its start). kRefused: no folder can
  // be used safely; Problem() says why.
  Role Acquire();
  // Locks tavolin.lock in the folder that holds the log; kHeldElsewhere when
  // another copy holds it (after a few seconds' wait for a copy that is
  // ending). A lock file of the user's own that cannot be written is
  // locked all the same; a folder where none is and none can be made
  // (missing, or not writable by the user) is not locked (kLocked).
  FolderLock LockProgramFolder(const std::string& folder);
  // Starts accepting requests (needs the Qt event loop).
  void Listen();
  // What answers the status request (see RequestListener), from now on.
  void SetStatusSource(std::function<InstanceStatus()> source);
  // Removes the socket while the lock is held: for a first copy that ends
  // before it runs.
  void Withdraw();
  // Withdraws, then gives up both locks: for a start that is refused and
  // waits for the user to read why.
  void Release();
  // Sends the request to the running copy found by Acquire() and waits for
  // its answer, about two seconds at most: kNoAnswer too when Acquire()
  // found the lock held and no socket to connect to.
  Delivery ActivatePreviousInstance(const ActivationRequest& request);

  // For a copy stopped by the program folder's lock: the running copy may
  // listen in another of the candidate folders (one made before the
  // system's runtime folder existed); asks it to come forward.
  bool ActivateElsewhere(const ActivationRequest& request);

  const std::string& Folder() const { return folder_; }
  const std::string& Problem() const { return problem_; }

 signals:
  void activationRequested(const tavolin::ActivationRequest& request);

 private:
  // Sets Problem() for a start that is refused.
  Role Refuse(std::string problem);
  // Connects to the copy that holds the instance folder's lock.
  bool ReachFirst();
  // Connects to a copy listening in another usable candidate folder.
  bool ReachElsewhere();
  // Binds the socket of the copy that holds the lock.
  Role BecomeFirst();

  std::vector<std::string> candidates_;
  uid_t uid_;
  std::string folder_;
  std::string problem_;
  int lockFd_ = -1;
  int folderLockFd_ = -1;
  int listenFd_ = -1;
  int peerFd_ = -1;
  std::unique_ptr<RequestListener> listener_;
  std::function<InstanceStatus()> statusSource_;
};

// Who the second start is: the token it passes along (XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID, else one asked of the Wayland compositor when
// WAYLAND_DISPLAY is set).
ActivationRequest RequestFromEnvironment();

}  // namespace tavolin

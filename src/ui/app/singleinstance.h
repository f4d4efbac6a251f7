#pragma once
// One copy per user.
//
// The rule depends on who runs the program, never on its environment:
// - The instance folder is the first of /run/user/UID, /tmp/tavolin-UID,
//   /var/tmp/tavolin-UID and HOME/.tavolin-UID (UID the real user id, HOME
//   the user's home in the password database, not $HOME) that is a real
//   folder (not a link) of the user's own with mode 0700, in a folder that
//   others cannot swap it in, and short enough for a socket path.
//   /run/user/UID is only used, never made; the others are made when
//   missing. A folder of that name that someone else owns or may enter is
//   skipped, never used, and never switches the rule off: with no usable
//   folder the program refuses to start.
// - The first copy holds an flock on tavolin.lock in that folder and listens
//   on tavolin.socket beside it (mode 0600). It also holds an flock on
//   tavolin.lock in the folder of its log, so that two copies of one program
//   folder never run at once even where they somehow find different
//   instance folders. Both locks are held until the process ends (a crashed
//   copy's locks go with it).
// - No other user can take or hold either lock: a lock file is made by the
//   program with mode 0600 and used only while it is a regular file of the
//   user's own that nobody else can open. Anything else in its place (a
//   link, a FIFO, a folder, someone else's file, a file others may open) is
//   never used: the start is refused, naming the path and what it is, for
//   the user to remove it.
// - A second start connects, sends one request line, waits for the answer
//   "ok" and ends. The first copy acts on nothing but that line from a peer
//   of the same user id: a known verb and at most one token of bounded
//   length and plain characters. Anything else is dropped, and so is a
//   connection that is slow or idle. A copy that closes the connection
//   without an answer was ending: the start then waits to run in its place.
//
// Everything here runs before the toolkit needs a display, on the one
// thread; only Listen() needs the Qt event loop (a QSocketNotifier).

#include <sys/types.h>
#include <QObject>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace tavolin {

// What a second start asks of the first copy.
struct ActivationRequest {
  enum class Kind { kPlain = 0, kStartupId = 1, kActivationToken = 2 };
  Kind kind = Kind::kPlain;
  // The X11 startup notification id or the Wayland xdg-activation token.
  std::string token;
};

// The request line: "activate\n", "activate-x11 ID\n" or
// "activate-wayland TOKEN\n". A token is 1 to kMaxTokenLength characters of
// [A-Za-z0-9] and "-_.:+/=@;,".
inline constexpr std::size_t kMaxTokenLength = 200;
inline constexpr std::size_t kMaxRequestLength = 17 + kMaxTokenLength + 1;
// The first copy's answer to a request it takes.
inline constexpr char kRequestTaken[] = "ok\n";

bool IsTokenText(std::string_view token);
// The line for a request; a token that is not plain text is left out.
std::string RequestLine(const ActivationRequest& request);

// Bytes received so far: kIncomplete while they may still become a request,
// kInvalid as soon as they cannot, kComplete with *request filled in for one
// whole line and nothing after it.
enum class RequestState { kIncomplete = 0, kInvalid = 1, kComplete = 2 };
RequestState CheckRequest(std::string_view received, ActivationRequest* request);

// A real folder (lstat: no link) owned by uid with mode 0700.
bool IsPrivateFolder(const std::string& path, uid_t uid);
// The candidate instance folders of a user, best first; `passwdHome`, the
// home folder in the password database, gives the last one when it is an
// absolute path.
std::vector<std::string> InstanceFolderCandidates(uid_t uid, const std::string& passwdHome);

// Opens the lock file at `path`, making it (mode 0600) when missing, without
// following a link or blocking on a FIFO: its descriptor, or -1 with errno
// and, when anything but the user's own private lock file is in its place,
// *problem telling what (empty when there is nothing there and none can be
// made, as in a folder the user may not write).
int OpenLockFile(const std::string& path, uid_t uid, std::string* problem);

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { kFirst = 0, kSecond = 1, kRefused = 2 };
  // The program folder's lock: held by this copy, held by another, or not
  // taken because something else is in the lock file's place (Problem()).
  enum class FolderLock { kLocked = 0, kHeldElsewhere = 1, kRefused = 2 };
  // What became of a request: taken by the running copy, lost because that
  // copy was ending (its connection closed unanswered), or not answered in
  // time (a copy that is stopped or hung).
  enum class Delivery { kTaken = 0, kGone = 1, kNoAnswer = 2 };

  // The candidate folders of the real user (tests pass their own).
  // Connections accepted at most each time the socket is found readable:
  // a flood of them waits in the queue (or is refused there) while the
  // timers and the window have their turn.
  static constexpr int kAcceptsPerWakeup = 8;

  SingleInstance();
  SingleInstance(std::vector<std::string> candidates, uid_t uid);
  ~SingleInstance() override;

  // Finds the instance folder and takes its lock (again after kGone). kFirst: this is the only
  // copy, and the socket is bound. kSecond: another copy holds the lock and
  // this one is connected to it (a copy that is ending is waited for, up to
  // a few seconds, and this one is then the first). kRefused: no folder can
  // be used safely; Problem() says why.
  Role Acquire();
  // Locks tavolin.lock in the folder that holds the log; kHeldElsewhere when
  // another copy holds it (after a few seconds' wait for a copy that is
  // ending). A folder where the file cannot be made (missing, or not
  // writable by the user) is not locked (kLocked).
  FolderLock LockProgramFolder(const std::string& folder);
  // Starts accepting requests (needs the Qt event loop).
  void Listen();
  // Removes the socket while the lock is held: for a first copy that ends
  // before it runs.
  void Withdraw();
  // Withdraws, then gives up both locks: for a start that is refused and
  // waits for the user to read why.
  void Release();
  // Sends the request to the running copy found by Acquire() and waits for
  // its answer, about two seconds at most.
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
  struct Connection;
  void OnListenReadable();
  void OnConnectionReadable(Connection* connection);
  void Drop(Connection* connection);
  static int ConnectTo(const std::string& path);

  std::vector<std::string> candidates_;
  uid_t uid_;
  std::string folder_;
  std::string problem_;
  int lockFd_ = -1;
  int folderLockFd_ = -1;
  int listenFd_ = -1;
  int peerFd_ = -1;
  std::unique_ptr<QSocketNotifier> listenNotifier_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

// Who the second start is: the token it passes along (XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID, else one asked of the Wayland compositor when
// WAYLAND_DISPLAY is set).
ActivationRequest RequestFromEnvironment();

}  // namespace tavolin

#pragma once
// The instance folder of the one-copy rule: the private folder of the user's
// where the first copy keeps its lock and its socket.
//
// The folder depends on who runs the program, never on its environment: it
// is the first of /run/user/UID, /tmp/tavolin-UID, /var/tmp/tavolin-UID and
// HOME/.tavolin-UID (UID the real user id, HOME the user's home in the
// password database, not $HOME) that is a real folder (not a link) of the
// user's own with mode 0700, in a folder that others cannot swap it in, and
// short enough for a socket path. /run/user/UID is only used, never made;
// the others are made when missing. A folder of that name that someone else
// owns or may enter is skipped, never used, and never switches the rule off:
// with no usable folder the program refuses to start.

#include <sys/types.h>
#include <sys/un.h>

#include <string>
#include <vector>

namespace tavolin {

// A real folder (lstat: no link) owned by uid with mode 0700.
bool IsPrivateFolder(const std::string& path, uid_t uid);
// A folder the rule may use as it stands: private (IsPrivateFolder), in a
// folder that others cannot swap it in. (Whether the socket's path fits
// is asked apart: SocketPathFits.)
bool IsUsableInstanceFolder(const std::string& path, uid_t uid);
// The candidate instance folders of a user, best first; `passwdHome`, the
// home folder in the password database, gives the last one when it is an
// absolute path.
std::vector<std::string> InstanceFolderCandidates(uid_t uid, const std::string& passwdHome);

// The folder the rule uses among `candidates` (best first): the first one
// that is usable, each made first when missing (all but the first, the
// system's runtime folder, which is only used). Without one, `folder` is
// empty and `problem` tells the user why the start is refused, naming every
// folder passed over and what it is.
struct InstanceFolderChoice {
  std::string folder;
  std::string problem;
};
InstanceFolderChoice ChooseInstanceFolder(const std::vector<std::string>& candidates, uid_t uid);

// The first copy's socket in the instance folder `folder`: tavolin.socket.
std::string SocketPathIn(const std::string& folder);
// Whether a socket can have `path` for its address.
bool SocketPathFits(const std::string& path);
// The address of the socket at `path`; false when the path is too long for
// one.
bool FillSocketAddress(const std::string& path, sockaddr_un* address);

}  // namespace tavolin

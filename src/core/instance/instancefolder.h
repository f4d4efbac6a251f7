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

#include <string>
#include <vector>

namespace tavolin {

// A real folder (lstat: no link) owned by uid with mode 0700.
bool IsPrivateFolder(const std::string& path, uid_t uid);
// The candidate instance folders of a user, best first; `passwdHome`, the
// home folder in the password database, gives the last one when it is an
// absolute path.
std::vector<std::string> InstanceFolderCandidates(uid_t uid, const std::string& passwdHome);

}  // namespace tavolin

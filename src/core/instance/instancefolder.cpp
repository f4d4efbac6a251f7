#include "core/instance/instancefolder.h"

#include <sys/stat.h>

namespace tavolin {

bool IsPrivateFolder(const std::string& path, uid_t uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

std::vector<std::string> InstanceFolderCandidates(uid_t uid, const std::string& passwdHome) {
  const std::string id = std::to_string(uid);
  std::vector<std::string> candidates = {"/run/user/" + id, "/tmp/tavolin-" + id,
                                         "/var/tmp/tavolin-" + id};
  std::string home = passwdHome;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (!home.empty() && home.front() == '/') {
    candidates.push_back((home == "/" ? "" : home) + "/.tavolin-" + id);
  }
  return candidates;
}

}  // namespace tavolin

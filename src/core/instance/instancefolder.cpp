#include "core/instance/instancefolder.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

namespace tavolin {

namespace {

// The folder that holds a folder (for "/a/b" it is "/a").
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Where a folder of ours cannot be swapped by someone else: a real folder
// owned by root or by us that others may not write, or may write only with
// the sticky bit (as /tmp).
bool IsSafeParent(const std::string& path, uid_t uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != uid) return false;
  return (st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Makes a missing candidate folder (mode 0700), where nobody else could
// swap it.
void MakeCandidate(const std::string& candidate, uid_t uid) {
  if (!IsSafeParent(ParentOf(candidate), uid)) return;
  const mode_t old = umask(077);
  mkdir(candidate.c_str(), 0700);
  umask(old);
}

// What stands at a candidate: a folder the rule may use, or why it is
// passed over (nothing is told of a candidate that is not there).
struct Candidate {
  bool usable = false;
  std::string passedOver;
};

Candidate LookAt(const std::string& candidate, uid_t uid) {
  if (!SocketPathFits(SocketPathIn(candidate))) return {false, "too long a path for a socket"};
  if (IsUsableInstanceFolder(candidate, uid)) return {true, ""};
  struct stat st;
  if (lstat(candidate.c_str(), &st) != 0) return {};
  return {false, S_ISLNK(st.st_mode)   ? "a link"
                 : S_ISDIR(st.st_mode) ? "not the user's own, or open to others"
                                       : "not a folder"};
}

// Why no folder can be used; `passedOver` lists the folders there are.
std::string NoFolderProblem(const std::string& passedOver) {
  return "not started: there is no private folder for the rule that only one copy runs. " +
         (passedOver.empty() ? std::string("None of the usual folders could be made.")
                             : "These folders are someone else's or open to others "
                               "(remove them or ask the administrator):" +
                                   passedOver);
}

}  // namespace

bool IsPrivateFolder(const std::string& path, uid_t uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

bool IsUsableInstanceFolder(const std::string& path, uid_t uid) {
  return IsPrivateFolder(path, uid) && IsSafeParent(ParentOf(path), uid);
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

InstanceFolderChoice ChooseInstanceFolder(const std::vector<std::string>& candidates, uid_t uid) {
  std::string passedOver;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The runtime folder is the system's to make; the others are ours.
    if (i > 0) MakeCandidate(candidates[i], uid);
    const Candidate seen = LookAt(candidates[i], uid);
    if (seen.usable) return {candidates[i], ""};
    if (!seen.passedOver.empty())
      passedOver += "\n  " + candidates[i] + " (" + seen.passedOver + ")";
  }
  return {"", NoFolderProblem(passedOver)};
}

std::string SocketPathIn(const std::string& folder) { return folder + "/tavolin.socket"; }

bool SocketPathFits(const std::string& path) { return path.size() < sizeof(sockaddr_un::sun_path); }

bool FillSocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (!SocketPathFits(path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace tavolin

/*
 * Works out where the cron file and the log live and gets their folders ready. ProgramFileNames
 * picks one of two pure derivations by the built layout; both split the executable's path, and the
 * per-user one then replaces the two file names. The folder helpers below work on plain path text,
 * where an empty folder stands for the root. PrepareProgramFiles ties the parts together: it makes
 * the folders, checks the one for the cron file, and only then creates that file.
 */
#include "core/platform/filelayout.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/buildconfig.h"
#include "core/platform/exepath.h"

namespace tavolin {

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// An XDG base folder: the variable when it is an absolute path, else the
// default below the home folder.
std::string BaseFolder(const EnvLookup& env, const char* variable, const std::string& home,
                       const char* fallback) {
  const char* value = env(variable);
  // An unset variable and an empty one both fail this test, so both give the default.
  if (IsAbsolute(value)) return value;
  return home + fallback;
}

}  // namespace

std::string PasswdHome(uid_t uid) {
  // getpwuid returns storage that a later call may overwrite; the returned string holds its own
  // copy of the folder.
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr && IsAbsolute(entry->pw_dir) ? entry->pw_dir : "";
}

FileLayout BuiltFileLayout() {
  return kPerUserFiles ? FileLayout::kPerUser : FileLayout::kBesideExecutable;
}

FileNames DeriveFileNames(std::string_view executablePath) {
  FileNames names;
  const std::size_t slash = executablePath.rfind('/');
  names.exeDir = slash == std::string_view::npos ? std::string()
                                                 : std::string(executablePath.substr(0, slash + 1));
  // "/opt/t/tavolin" gives "/opt/t"; "/tavolin" gives "", so that adding "/" and a file name below
  // yields "/tavolin.log" with a single slash.
  if (!names.exeDir.empty() && names.exeDir.back() == '/') names.exeDir.pop_back();
  // Paths are never cut: a cut path names another file.
  names.logFileName = names.exeDir + "/" + kLogFileName;
  names.cronFileName = names.exeDir + "/" + kCronFileName;
  return names;
}

FileNames DerivePerUserFileNames(std::string_view executablePath, const EnvLookup& env,
                                 const std::string& passwdHome) {
  // Only exeDir survives from this call; both file names are replaced below.
  FileNames names = DeriveFileNames(executablePath);
  const char* homeVariable = env("HOME");
  std::string home = IsAbsolute(homeVariable) ? homeVariable : passwdHome;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // A home of "/" becomes empty, so the default is "/.config" and not "//.config".
  if (home == "/") home.clear();
  const std::string config = BaseFolder(env, "XDG_CONFIG_HOME", home, "/.config");
  const std::string state = BaseFolder(env, "XDG_STATE_HOME", home, "/.local/state");
  names.cronFileName = config + "/tavolin/" + kCronFileName;
  names.logFileName = state + "/tavolin/" + kLogFileName;
  return names;
}

FileNames ProgramFileNames() {
  if (BuiltFileLayout() == FileLayout::kBesideExecutable) {
    return DeriveFileNames(ExecutablePath());
  }
  return DerivePerUserFileNames(
      ExecutablePath(), [](const char* name) { return std::getenv(name); }, PasswdHome(::getuid()));
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash));
}

std::string HoldingFolder(std::string_view path) {
  const std::string folder = FolderOf(path);
  return folder.empty() ? "/" : folder;
}

std::string LogFolder(const FileNames& names) { return HoldingFolder(names.logFileName); }

std::string LockFileIn(const std::string& folder) {
  return (folder == "/" ? "" : folder) + "/tavolin.lock";
}

std::string PrivateFolderRefusal(const std::string& folder) {
  // lstat looks at the folder entry itself; stat would follow a link and the link test below could
  // never match.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "the folder " + folder + " is a link";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (st.st_uid != ::geteuid()) {
    return "the folder " + folder + " belongs to someone else (user id " +
           std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "others may write to the folder " + folder;
  }
  return "";
}

bool MakePrivateFolders(const std::string& folder) {
  struct stat status {};
  // An empty name is the root, reached from a path such as "/x", and ends the recursion. Unlike
  // the refusal check, stat follows links, so a link to a folder counts as a folder here.
  if (folder.empty() || ::stat(folder.c_str(), &status) == 0) {
    return folder.empty() || S_ISDIR(status.st_mode);
  }
  if (errno != ENOENT) return false;
  // Parents come first, since mkdir makes one level only: for "/a/b" with neither present, the
  // calls go "/a/b", "/a", "", and the folders are then made from "/a" down.
  const std::string parent = FolderOf(folder);
  if (parent != "." && parent != folder && !MakePrivateFolders(parent)) return false;
  // EEXIST is accepted because another process may make the folder between the stat and this call.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

void PrepareProgramFiles(FileLayout layout, const FileNames& names) {
  if (layout != FileLayout::kPerUser) return;
  // The result is not looked at: a failure here does not keep the cron file from being made.
  MakePrivateFolders(FolderOf(names.logFileName));
  const std::string folder = FolderOf(names.cronFileName);
  // Nothing goes into a folder that is someone else's.
  if (!MakePrivateFolders(folder) || !PrivateFolderRefusal(folder).empty()) return;
  // O_EXCL: a cron file that is there, or a link in its place, stays as it is.
  const int fd = ::open(names.cronFileName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Creating the file was the whole purpose, so nothing is written to it.
  if (fd >= 0) ::close(fd);
}

}  // namespace tavolin

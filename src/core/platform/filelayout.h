#pragma once
// Where the cron file and the log live.
//
// Run from a folder of the user's own (a copied binary, the build tree, an
// install under the home), both lie beside the executable. A system-wide
// install cannot write there, so such a build (kPerUserFiles of
// core/buildconfig.h, from the install layout) keeps them per user:
//
//   $XDG_CONFIG_HOME/tavolin/cronfile.tab   (default ~/.config)
//   $XDG_STATE_HOME/tavolin/tavolin.log     (default ~/.local/state)
//
// A variable that is not an absolute path is ignored, as the XDG base
// directory rules say.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace tavolin {

// The names of the two files in their folders.
inline constexpr char kCronFileName[] = "cronfile.tab";
inline constexpr char kLogFileName[] = "tavolin.log";

enum class FileLayout { kBesideExecutable = 0, kPerUser = 1 };

// The layout this program was built with.
FileLayout BuiltFileLayout();

// The directory part of the executable's path and the two files.
struct FileNames {
  std::string exeDir;
  std::string logFileName;
  std::string cronFileName;
};

// Both files beside the executable at `executablePath`.
FileNames DeriveFileNames(std::string_view executablePath);

// A variable of the environment, nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// The per-user files. `passwdHome` stands in for HOME when that is not an
// absolute path.
FileNames DerivePerUserFileNames(std::string_view executablePath, const EnvLookup& env,
                                 const std::string& passwdHome);

// The files of the running program, in the layout it was built with; all
// absolute paths (the executable's real path, absolute base folders), so
// that the log's path names this copy in its launch records
// (entrylauncher.h).
FileNames ProgramFileNames();

// The home folder that the password database gives the user `uid`; "" when
// it gives none or one that is not an absolute path.
std::string PasswdHome(uid_t uid);

// Everything before the last '/' of a path ("" for "/x", "." without one).
std::string FolderOf(std::string_view path);

// The folder that holds a file: FolderOf, but "/" for a file at the root.
std::string HoldingFolder(std::string_view path);

// The folder that holds the log, whose copies of the program must not run
// side by side.
std::string LogFolder(const FileNames& names);

// The lock file that a running copy holds in `folder` (its log's folder,
// and its instance folder): "tavolin.lock".
std::string LockFileIn(const std::string& folder);

// Why a `tavolin` folder of the per-user layout is not used: it is a link,
// not a folder, not the user's own, or writable by group or others (anyone
// who may write there could swap the files). Empty when it may be used, also
// when it does not exist (yet).
std::string PrivateFolderRefusal(const std::string& folder);

// Makes `folder` and every missing folder above it, each with mode 0700.
// True when it exists as a folder afterwards.
bool MakePrivateFolders(const std::string& folder);

// The first start of a user in the per-user layout: both folders, and an
// empty cron file (mode 0600) when there is none, so that a new user meets a
// running, empty scheduler. Does nothing in the other layout. Failures are
// left to the log and the cron file reader, which report them in their own
// way.
void PrepareProgramFiles(FileLayout layout, const FileNames& names);

}  // namespace tavolin

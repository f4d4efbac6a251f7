#include "core/launch/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/commandline.h"
#include "core/launch/launcher.h"
#include "core/launch/programlookup.h"
#include "core/platform/editor.h"
#include "core/platform/gio.h"
#include "core/platform/sessionbus.h"

namespace tavolin {

namespace {

// The first of the real-time signals that the C library keeps for itself.
constexpr int kFirstReservedSignal = 32;

// The kernel's form of sigaction; all zero is SIG_DFL with no flags.
struct KernelSigaction {
  void* handler = nullptr;
  unsigned long flags = 0;
  void* restorer = nullptr;
  unsigned long mask = 0;
};

// Runs in the editor's new process just before exec. GLib itself puts back only
// SIGCHLD, SIGINT, SIGTERM, SIGHUP and SIGPIPE and leaves the signal mask as
// the calling thread had it, so everything is reset here: every disposition
// to its default, then an empty mask. Async-signal-safe calls only.
void ResetSignalState(gpointer /*unused*/) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    if (number >= kFirstReservedSignal && number < SIGRTMIN) {
      // The C library refuses its own real-time signals, yet an ignored one
      // would pass on through exec: the kernel call resets them too.
      const KernelSigaction dfl{};
      syscall(SYS_rt_sigaction, number, &dfl, nullptr, sizeof dfl.mask);
      continue;
    }
    sigaction(number, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// WinExec's code for a start that failed.
std::uint16_t CodeFromSpawnError(const GError* error) {
  if (error == nullptr || error->domain != G_SPAWN_ERROR) return kExecFailed;
  switch (error->code) {
    case G_SPAWN_ERROR_NOENT: return kExecFileNotFound;
    case G_SPAWN_ERROR_ACCES:
    case G_SPAWN_ERROR_PERM: return kExecAccessDenied;
    case G_SPAWN_ERROR_NOEXEC: return kExecBadFormat;
    case G_SPAWN_ERROR_NOMEM: return kExecOutOfMemory;
    default: return kExecFailed;
  }
}

// WinExec's code for a start that failed with `err`.
std::uint16_t CodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kExecFileNotFound;
    case ENOTDIR: return kExecPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kExecAccessDenied;
    case ENOEXEC: return kExecBadFormat;
    case ENOMEM: return kExecOutOfMemory;
    default: return kExecFailed;
  }
}

}  // namespace

std::uint16_t ExecCodeFromErrno(int err) { return CodeFromErrno(err); }

std::uint16_t ExecCodeOfSplitFault(CommandLineFault fault) {
  switch (fault) {
    case CommandLineFault::kEmpty: return kExecFileNotFound;
    case CommandLineFault::kBadQuoting: return kExecBadFormat;
    case CommandLineFault::kNone:
    case CommandLineFault::kOther: break;
  }
  return kExecFailed;
}

std::vector<char*> ArgvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

SpawnResult SpawnDetached(char* const* argv, int outputFd) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t every;
  std::memset(&every, 0xff, sizeof every);
  posix_spawnattr_setsigdefault(&attr, &every);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  SpawnResult result;
  std::vector<char*> env = LaunchEnvironment();
  result.error = posix_spawnp(&result.pid, argv[0], &actions, &attr, argv, env.data());
  if (result.error == ENOEXEC) {
    // A file the kernel cannot run (a script without a #! line) is run by
    // /bin/sh, as execvp runs it; the C library's posix_spawnp does not.
    const ProgramLookup found = FindProgram(argv[0], std::getenv("PATH"));
    std::string path = found.error == 0 ? found.path : std::string(argv[0]);
    std::vector<char*> shellArgv = {const_cast<char*>(kScriptShell), path.data()};
    for (char* const* arg = argv + 1; *arg != nullptr; ++arg) shellArgv.push_back(*arg);
    shellArgv.push_back(nullptr);
    result.error =
        posix_spawn(&result.pid, kScriptShell, &actions, &attr, shellArgv.data(), env.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (result.error != 0) result.pid = 0;
  return result;
}

namespace {

// Starts argv[0] as SpawnDetached does, its output ours; `watch` collects it.
std::uint16_t SpawnWatched(char* const* argv, ChildWatch& watch) {
  const SpawnResult started = SpawnDetached(argv, -1);
  if (started.error != 0) return CodeFromErrno(started.error);
  watch.Watch(started.pid, nullptr);
  return kExecStarted;
}

// Opens `fileName` in a desktop application, with the same start as above.
std::uint16_t LaunchDesktopApp(const std::string& desktopId, const std::string& fileName) {
  const gio::Api* api = gio::Load();
  if (api == nullptr) return kExecFileNotFound;
  gchar* uri = g_filename_to_uri(fileName.c_str(), nullptr, nullptr);
  if (uri == nullptr) return kExecFileNotFound;
  gio::AppInfo* info = api->desktop_app_info_new(desktopId.c_str());
  if (info == nullptr) {
    g_free(uri);
    return kExecFileNotFound;
  }
  GList* uris = g_list_append(nullptr, uri);
  GError* error = nullptr;
  void* context = api->app_launch_context_new();
  // Our own stand-in for a missing session bus address is not passed on.
  if (SessionBusAddressIsOurs()) {
    api->app_launch_context_unsetenv(context, "DBUS_SESSION_BUS_ADDRESS");
  }
  const gboolean started = api->desktop_app_info_launch_uris_as_manager(
      info, uris, context, G_SPAWN_SEARCH_PATH, ResetSignalState, nullptr, nullptr, nullptr,
      &error);
  api->object_unref(context);
  const std::uint16_t code =
      started ? static_cast<std::uint16_t>(kExecStarted) : CodeFromSpawnError(error);
  g_clear_error(&error);
  g_list_free(uris);
  g_free(uri);
  api->object_unref(info);
  return code;
}

// The editor command: the whole tail is one file name.
std::uint16_t LaunchEditor(const std::string& fileName, ChildWatch& watch) {
  const std::optional<EditorProgram> editor = FindEditorProgram();
  if (!editor) {
    std::fprintf(stderr, "%s\n", NoEditorFound(fileName).c_str());
    return kExecFileNotFound;
  }
  if (editor->kind == EditorProgram::Kind::kDesktopApp) {
    return LaunchDesktopApp(editor->name, fileName);
  }
  gchar* argv[] = {const_cast<gchar*>(editor->name.c_str()), const_cast<gchar*>(fileName.c_str()),
                   nullptr};
  return SpawnWatched(argv, watch);
}

std::uint16_t LaunchCommandLine(const char* commandLine, ChildWatch& watch) {
  CommandLineWords split = SplitCommandLine(commandLine);
  if (split.fault != CommandLineFault::kNone) return ExecCodeOfSplitFault(split.fault);
  std::vector<char*> argv = ArgvOf(split.words);
  return SpawnWatched(argv.data(), watch);
}

}  // namespace

std::uint16_t StartProgram(const char* commandLine, ChildWatch& watch) {
  const std::string_view line(commandLine != nullptr ? commandLine : "");
  try {
    if (line.starts_with(kEditorCommandPrefix)) {
      return LaunchEditor(std::string(line.substr(kEditorCommandPrefix.size())), watch);
    }
    return LaunchCommandLine(line.data(), watch);
  } catch (const std::bad_alloc&) {
    return kExecOutOfMemory;
  }
}

}  // namespace tavolin

#include "core/platform/editor.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/platform/gio.h"

namespace tavolin {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The full path of the executable `name` in the first absolute folder of
// PATH that holds one (the C library's default folders without PATH). An
// empty or relative element names the current folder or one below it,
// wherever the program was started: it is skipped, so that a file planted
// there is never taken for the editor. A name with a '/' is taken as it is
// when it is an absolute path.
std::optional<std::string> FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/' && IsExecutableFile(name)) return name;
    return std::nullopt;
  }
  const char* variable = std::getenv("PATH");
  std::string_view rest = variable != nullptr ? variable : "/bin:/usr/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      candidate += '/';
      candidate += name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Whether GIO, which looks `name` up as execvp does, gets the program that
// FindOnPath finds: not one in an empty or relative PATH element before it.
bool SpawnFindsTheSame(const std::string& name) {
  const std::optional<std::string> absolute = FindOnPath(name);
  if (!absolute) return false;
  gchar* found = g_find_program_in_path(name.c_str());
  const bool same = found != nullptr && *absolute == found;
  g_free(found);
  return same;
}

// The desktop's default application for text/plain, as GIO gives it, when
// its program exists.
std::optional<std::string> DefaultTextEditorDesktopId() {
  const gio::Api* api = gio::Load();
  if (api == nullptr) return std::nullopt;
  gio::AppInfo* info = api->app_info_get_default_for_type("text/plain", FALSE);
  if (info == nullptr) return std::nullopt;
  const char* id = api->app_info_get_id(info);
  const char* executable = api->app_info_get_executable(info);
  std::optional<std::string> result;
  if (id != nullptr && executable != nullptr && SpawnFindsTheSame(executable)) result = id;
  api->object_unref(info);
  return result;
}

constexpr const char* kCommonEditors[] = {
    "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed",
    "featherpad",        "geany",
};

// The Debian packages of the common editors (Debian has no xed); the
// package recommends any one of them.
constexpr const char* kEditorPackages[] = {
    "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "featherpad", "geany",
};

std::string Joined(const auto& names) {
  std::string joined;
  for (const char* name : names) joined += (joined.empty() ? "" : ", ") + std::string(name);
  return joined;
}

}  // namespace

std::optional<EditorProgram> FindEditorProgram() {
  if (std::optional<std::string> notepad = FindOnPath("notepad")) {
    return EditorProgram{EditorProgram::Kind::kExecutable, std::move(*notepad)};
  }
  if (std::optional<std::string> desktopId = DefaultTextEditorDesktopId()) {
    return EditorProgram{EditorProgram::Kind::kDesktopApp, std::move(*desktopId)};
  }
  for (const char* name : kCommonEditors) {
    if (std::optional<std::string> path = FindOnPath(name)) {
      return EditorProgram{EditorProgram::Kind::kExecutable, std::move(*path)};
    }
  }
  return std::nullopt;
}

std::string NoEditorFound(const std::string& fileName) {
  return "tavolin: cannot open " + fileName + ": no text editor found (tried notepad on PATH, " +
         "the desktop's default for text/plain, then " + Joined(kCommonEditors) +
         " on PATH); Debian packages that provide one: " + Joined(kEditorPackages);
}

}  // namespace tavolin

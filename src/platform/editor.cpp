#include "platform/editor.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include <string_view>

namespace tavolin {

namespace {

// The full path of an executable found as execvp would find it.
std::optional<std::string> FindOnPath(const char* name) {
  gchar* path = g_find_program_in_path(name);
  if (path == nullptr) return std::nullopt;
  std::string result(path);
  g_free(path);
  return result;
}

// The desktop id that `xdg-mime query default text/plain` prints, when it
// names an installed application whose program exists.
std::optional<std::string> DefaultTextEditorDesktopId() {
  const std::optional<std::string> xdgMime = FindOnPath("xdg-mime");
  if (!xdgMime) return std::nullopt;

  gchar* argv[] = {const_cast<gchar*>(xdgMime->c_str()), const_cast<gchar*>("query"),
                   const_cast<gchar*>("default"), const_cast<gchar*>("text/plain"), nullptr};
  gchar* output = nullptr;
  gint waitStatus = 0;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &output,
                    nullptr, &waitStatus, nullptr)) {
    return std::nullopt;
  }
  std::string text(output != nullptr ? output : "");
  g_free(output);
  if (!g_spawn_check_wait_status(waitStatus, nullptr)) return std::nullopt;

  // The first line, without surrounding white space.
  std::string_view id(text);
  id = id.substr(0, id.find('\n'));
  const std::string_view blanks = " \t\r";
  const std::size_t first = id.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  id = id.substr(first, id.find_last_not_of(blanks) - first + 1);

  const std::string desktopId(id);
  GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.c_str());
  if (info == nullptr) return std::nullopt;
  const char* executable = g_app_info_get_executable(G_APP_INFO(info));
  const bool usable = executable != nullptr && FindOnPath(executable).has_value();
  g_object_unref(info);
  if (!usable) return std::nullopt;
  return desktopId;
}

constexpr const char* kCommonEditors[] = {
    "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
    "pluma",             "xed",   "featherpad", "geany",
};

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

}  // namespace tavolin

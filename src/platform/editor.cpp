/*
 * Chooses the program that opens text files and words the message for when there is none. The
 * search goes from notepad on PATH to the desktop's default for text/plain and then to a fixed
 * list of editors, stopping at the first hit. A hit is either an executable path or a desktop id,
 * and the kind stored with it tells the caller which.
 */
#include "platform/editor.h"

#include <glib.h>

#include "platform/gio.h"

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

// The desktop's default application for text/plain, as GIO gives it, when
// its program exists.
std::optional<std::string> DefaultTextEditorDesktopId() {
  const gio::Api* api = gio::Load();
  if (api == nullptr) return std::nullopt;
  gio::AppInfo* info = api->app_info_get_default_for_type("text/plain", FALSE);
  if (info == nullptr) return std::nullopt;
  // Both strings belong to info, so the id is copied into result before the reference is dropped.
  const char* id = api->app_info_get_id(info);
  const char* executable = api->app_info_get_executable(info);
  std::optional<std::string> result;
  if (id != nullptr && executable != nullptr && FindOnPath(executable)) result = id;
  api->object_unref(info);
  return result;
}

// Order is preference: the first name found on PATH wins.
constexpr const char* kCommonEditors[] = {
    "gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed",
    "featherpad",        "geany",
};

// The Debian packages of the common editors (Debian has no xed); the
// package suggests them.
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
  // An unavailable GIO, a missing default or a default whose program is not on PATH all give an
  // empty result here, and the search moves on to the list.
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

// The text repeats the search order of FindEditorProgram, so a change there has to be made here as
// well.
std::string NoEditorFound(const std::string& fileName) {
  return "tavolin: cannot open " + fileName + ": no text editor found (tried notepad on PATH, " +
         "the desktop's default for text/plain, then " + Joined(kCommonEditors) +
         " on PATH); Debian packages that provide one: " + Joined(kEditorPackages);
}

}  // namespace tavolin

/*
 * Opens the GIO library at run time and fills one table of function pointers from it. Load hands
 * out that table or nullptr, so a caller tests the one pointer and not each function.
 */
#include "core/platform/gio.h"

#include <dlfcn.h>

namespace tavolin::gio {

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  // Function is deduced from the table's field, so the field's declaration alone sets the type the
  // symbol is called with.
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const Api* Open() {
  void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static Api api;
  // g_object_unref is GObject's; dlsym finds it among GIO's dependencies.
  const bool complete =
      Resolve(library, "g_app_info_get_default_for_type", api.app_info_get_default_for_type) &&
      Resolve(library, "g_app_info_get_id", api.app_info_get_id) &&
      Resolve(library, "g_app_info_get_executable", api.app_info_get_executable) &&
      Resolve(library, "g_desktop_app_info_new", api.desktop_app_info_new) &&
      Resolve(library, "g_desktop_app_info_launch_uris_as_manager",
              api.desktop_app_info_launch_uris_as_manager) &&
      Resolve(library, "g_app_launch_context_new", api.app_launch_context_new) &&
      Resolve(library, "g_app_launch_context_unsetenv", api.app_launch_context_unsetenv) &&
      Resolve(library, "g_object_unref", api.object_unref);
  // The chain stops at the first missing symbol, and a partly filled table is not handed out.
  return complete ? &api : nullptr;
}

}  // namespace

const Api* Load() {
  // Open runs once, even with several threads calling; a failure is kept too and not retried.
  static const Api* const api = Open();
  return api;
}

}  // namespace tavolin::gio

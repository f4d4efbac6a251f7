#pragma once
// GIO, loaded on first use.
//
// Only the desktop's default editor needs GIO, and only when a file is to be
// opened, so the program is not linked with it: libgio-2.0.so.0 is opened
// with dlopen the first time it is asked for and kept for the rest of the
// run (GIO registers types and threads and cannot be unloaded). An idle
// program maps none of it.

#include <glib.h>

namespace tavolin::gio {

// GAppInfo and GDesktopAppInfo, seen only through pointers.
struct AppInfo;

// The few GIO functions the editor command uses, as GIO declares them.
struct Api {
  AppInfo* (*app_info_get_default_for_type)(const char* contentType, gboolean mustSupportUris);
  const char* (*app_info_get_id)(AppInfo* info);
  const char* (*app_info_get_executable)(AppInfo* info);
  AppInfo* (*desktop_app_info_new)(const char* desktopId);
  gboolean (*desktop_app_info_launch_uris_as_manager)(AppInfo* info, GList* uris,
                                                      void* launchContext, GSpawnFlags spawnFlags,
                                                      GSpawnChildSetupFunc userSetup,
                                                      gpointer userSetupData, void* pidCallback,
                                                      gpointer pidCallbackData, GError** error);
  void* (*app_launch_context_new)();
  void (*app_launch_context_unsetenv)(void* context, const char* variable);
  void (*object_unref)(gpointer object);
};

// GIO's functions, or nullptr when the library or one of them cannot be
// loaded (the editor command then looks no further than PATH).
const Api* Load();

}  // namespace tavolin::gio

/*
 * Splits a command line into words by GLib's shell quoting rules without running a shell, and
 * returns a failure as a fault value in the result.
 */
#include "platform/commandline.h"

#include <glib.h>

#include <memory>

namespace tavolin {

CommandLineWords SplitCommandLine(const char* commandLine) {
  CommandLineWords result;
  gint argc = 0;
  gchar** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(commandLine, &argc, &argv, &error)) {
    result.fault = CommandLineFault::kOther;
    if (error != nullptr && error->domain == G_SHELL_ERROR) {
      if (error->code == G_SHELL_ERROR_EMPTY_STRING) result.fault = CommandLineFault::kEmpty;
      if (error->code == G_SHELL_ERROR_BAD_QUOTING) result.fault = CommandLineFault::kBadQuoting;
    }
    g_clear_error(&error);
    return result;
  }
  // Frees GLib's vector on every way out, even if copying the words throws.
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned(argv, &g_strfreev);
  result.words.assign(argv, argv + argc);
  return result;
}

}  // namespace tavolin

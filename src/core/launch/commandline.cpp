#include "core/launch/commandline.h"

#include <glib.h>

#include <memory>

namespace tavolin {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The command line as GLib is to split it: cut where a comment begins, and
// with every other unquoted '#' escaped. GLib starts a comment only after a
// blank or a line end as written (so not after a tab, and also after an
// escaped blank, as in "a\ #b"), and takes a lone '#' at the end for an open
// quote; the shell's rule is ours: a '#' that begins a word, outside quotes.
std::string WithoutComment(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool betweenWords = true;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '#') {
      if (betweenWords) break;
      out += "\\#";
      continue;
    }
    out += c;
    if (IsBlank(c)) {
      betweenWords = true;
    } else if (c == '\\') {
      if (i + 1 == line.size()) break;
      // A backslash and a line end are dropped, as by the shell; any other
      // character after a backslash is part of a word.
      out += line[++i];
      if (line[i] != '\n') betweenWords = false;
    } else {
      betweenWords = false;
      if (c != '\'' && c != '"') continue;
      // A quoted part up to its closing quote; inside double quotes a
      // backslash escapes the next character. An open quote runs to the end,
      // where GLib reports it.
      for (++i; i < line.size() && line[i] != c; ++i) {
        out += line[i];
        if (c == '"' && line[i] == '\\' && i + 1 < line.size()) out += line[++i];
      }
      if (i < line.size()) out += c;
    }
  }
  return out;
}

}  // namespace

CommandLineWords SplitCommandLine(const char* commandLine) {
  CommandLineWords result;
  const std::string line = WithoutComment(commandLine);
  gint argc = 0;
  gchar** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, &error)) {
    result.fault = CommandLineFault::kOther;
    if (error != nullptr && error->domain == G_SHELL_ERROR) {
      if (error->code == G_SHELL_ERROR_EMPTY_STRING) result.fault = CommandLineFault::kEmpty;
      if (error->code == G_SHELL_ERROR_BAD_QUOTING) result.fault = CommandLineFault::kBadQuoting;
    }
    g_clear_error(&error);
    return result;
  }
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned(argv, &g_strfreev);
  result.words.assign(argv, argv + argc);
  return result;
}

}  // namespace tavolin

#pragma once
// The text editor behind the editor command "notepad FILE".

#include <optional>
#include <string>

namespace tavolin {

// The program that the editor command starts.
struct EditorProgram {
  enum class Kind { kExecutable = 0, kDesktopApp = 1 };
  Kind kind = Kind::kExecutable;
  // The executable's full path, or the desktop id (e.g. "org.gnome.TextEditor.desktop").
  std::string name;
};

// Looked up afresh at each call, in this order: an executable named notepad
// on PATH (so that any editor can be put under that name); the desktop's
// default application for text/plain (asked of GIO, which is loaded for it
// on first use); the first of the common desktop editors found on PATH.
// Empty when none is found. Only the absolute folders of PATH count: an
// empty or relative element (the current folder, wherever the program was
// started) is skipped, and a desktop default whose program would be found
// in such an element first is not taken.
std::optional<EditorProgram> FindEditorProgram();

// The line for standard error when FindEditorProgram finds no editor to open
// `fileName`: what was looked for, and the Debian packages that provide one.
std::string NoEditorFound(const std::string& fileName);

}  // namespace tavolin

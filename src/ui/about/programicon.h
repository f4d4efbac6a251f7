#pragma once
// The program's icon, stored with the program in several sizes. The program
// entry makes it the application's window icon; the About box and the
// desktop entry show the same picture.

#include <QIcon>

namespace tavolin {

// The icon, every stored size. Nothing is decoded or copied until a size is
// asked for, and a pixmap asked for is made anew each time and kept by no
// one but the caller: the window system takes the icon once when the window
// is created (X11) or never (Wayland, where the desktop entry names it), so
// an idle program holds no picture. Safe to call before or after
// QApplication exists, and any number of times.
QIcon ProgramIcon();

// Registers the pictures stored with the program for the About box. A
// static library's resources are registered only when something asks for
// them; the About form calls this itself.
void InitAboutResources();

}  // namespace tavolin

#pragma once
// The program's icon, stored with the program in several sizes. The program
// entry makes it the application's window icon; the About box and the
// desktop entry show the same picture.

#include <QIcon>

namespace tavolin {

// The icon, every stored size. Safe to call before or after QApplication
// exists, and any number of times.
QIcon ProgramIcon();

// Registers the pictures stored with the program (icon and About box). A
// static library's resources are registered only when something asks for
// them; ProgramIcon and the About form call this themselves.
void InitAboutResources();

}  // namespace tavolin

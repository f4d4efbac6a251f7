#include "about/programicon.h"

#include <QString>

// Q_INIT_RESOURCE declares the registration function of about.qrc, which
// lives in the global namespace, so it must be used outside any namespace.
static void RegisterAboutResources() { Q_INIT_RESOURCE(about); }

namespace tavolin {

void InitAboutResources() {
  static const bool registered = (RegisterAboutResources(), true);
  (void)registered;
}

QIcon ProgramIcon() {
  InitAboutResources();
  QIcon icon;
  // Window managers ask for small sizes; the desktop entry takes the larger
  // ones from the icon theme. Every size given here is decoded at start.
  for (int size : {16, 22, 24, 32, 48, 64}) {
    icon.addFile(QStringLiteral(":/tavolin/icons/tavolin-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace tavolin

// The toolkit's floor: the least a Qt 6 Widgets program costs that shows
// what Tavolin shows. One main window of Tavolin's size with the same menu
// bar, built from the program's own table (ui/main/mainform.h): the same
// menus, commands, shortcuts and separators, each command doing nothing,
// and a timer that fires every 60 s and does nothing. No log, no cron file,
// no one-copy rule, no icon.
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "ui/main/mainform.h"

namespace {

void AddCommand(QMenuBar* bar, QMenu* menu, const tavolin::MenuEntry& entry) {
  const QString caption = QString::fromLatin1(entry.caption);
  QAction* action = menu != nullptr ? menu->addAction(caption) : bar->addAction(caption);
  if (entry.shortcut != nullptr) {
    action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
  }
  QObject::connect(action, &QAction::triggered, [] {});
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor 1.0"));
  window.setCentralWidget(new QWidget(&window));
  QMenuBar* bar = window.menuBar();
  QMenu* menu = nullptr;
  for (const tavolin::MenuEntry& entry : tavolin::kMainMenu) {
    switch (entry.kind) {
      case tavolin::MenuEntryKind::kMenu:
        menu = bar->addMenu(QString::fromLatin1(entry.caption));
        break;
      case tavolin::MenuEntryKind::kItem: AddCommand(bar, menu, entry); break;
      case tavolin::MenuEntryKind::kSeparator: menu->addSeparator(); break;
      case tavolin::MenuEntryKind::kBarCommand: AddCommand(bar, nullptr, entry); break;
    }
  }
  window.resize(tavolin::kMainFormWidth, tavolin::kMainFormHeight);
  QTimer minute;
  QObject::connect(&minute, &QTimer::timeout, [] {});
  minute.start(60000);
  window.show();
  return app.exec();
}

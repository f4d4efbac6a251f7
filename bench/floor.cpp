// The toolkit's floor: the least a Qt 6 Widgets program costs that shows
// what Tavolin shows. One main window of Tavolin's size with the same menu
// bar (the "Cron" menu with the same six commands, their shortcuts and the
// two separators, and "About" on the bar) and a timer that fires every 60 s
// and does nothing. No log, no cron file, no one-copy rule, no icon.
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor 1.0"));
  window.setCentralWidget(new QWidget(&window));
  QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Cron"));
  const auto add = [menu](const char* caption, const char* shortcut) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    QObject::connect(action, &QAction::triggered, [] {});
  };
  add("&Read cron file", "Ctrl+R");
  add("Re&start cron", "Ctrl+S");
  add("Sto&p cron", "Ctrl+P");
  menu->addSeparator();
  add("&Edit cron file", "Ctrl+E");
  add("See &log file", "Ctrl+L");
  menu->addSeparator();
  add("E&xit", "Ctrl+X");
  QObject::connect(window.menuBar()->addAction(QStringLiteral("&About")), &QAction::triggered,
                   [] {});
  window.resize(344, 79);
  QTimer minute;
  QObject::connect(&minute, &QTimer::timeout, [] {});
  minute.start(60000);
  window.show();
  return app.exec();
}

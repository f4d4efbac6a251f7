// The toolkit's floor: the least a Qt 6 Widgets program with one shown main
// window costs. Same outer size as Tavolin's window, no timer.
//
//   floor          an empty main window
//   floor menu     the same with a menu bar like Tavolin's: a menu of six
//                  commands and one more command on the bar,
//                  so that fonts and text layout are loaded too
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Floor 1.0"));
  window.setCentralWidget(new QWidget(&window));
  if (argc > 1 && std::strcmp(argv[1], "menu") == 0) {
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Cron"));
    for (const char* item : {"&Read cron file", "Re&start cron", "Sto&p cron", "&Edit cron file",
                             "See &log file", "E&xit"}) {
      menu->addAction(QString::fromLatin1(item));
    }
    window.menuBar()->addAction(QStringLiteral("&About"));
  }
  window.resize(344, 79);
  window.show();
  return app.exec();
}

// The program entry: one copy per user, then the main window and the event
// loop. The command line is ignored and the exit code is always 0.

#include <QApplication>

#include "about/programicon.h"
#include "log/timestamp.h"
#include "main/umain.h"
#include "platform/handler.h"
#include "platform/intl.h"
#include "platform/sessionbus.h"
#include "platform/singleinstance.h"

int main(int argc, char** argv) {
  // Only the program name reaches the toolkit: no argument changes anything.
  int qtArgc = argc > 0 ? 1 : 0;
  // With no session bus, do without one rather than start a daemon that stays.
  tavolin::DoWithoutSessionBusAutolaunch();
  QApplication app(qtArgc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("tavolin"));

  tavolin::SingleInstance instance;
  if (!instance.Acquire()) {
    instance.ActivatePreviousInstance();
    return 0;
  }

  QApplication::setWindowIcon(tavolin::ProgramIcon());
  // The regional formats are read once, before the main window exists.
  tavolin::Umain::LogFile.SetFormatSettings(
      tavolin::FormatSettingsFromProfile(tavolin::ReadIntlProfile()));

  tavolin::Umain::FMain = new tavolin::TFMain;
  QObject::connect(&instance, &tavolin::SingleInstance::activationRequested,
                   tavolin::Umain::FMain, &tavolin::TFMain::BringToTop);
  tavolin::RunHandler(tavolin::SystemDialogs(), [] { tavolin::Umain::FMain->FormCreate(); });
  tavolin::Umain::FMain->show();
  app.exec();
  return 0;
}

// The program entry: one copy per user, then the main window and the event
// loop. Apart from --help and --version the command line is ignored; the exit
// code is always 0.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "about/programicon.h"
#include "app/activation.h"
#include "app/options.h"
#include "app/singleinstance.h"
#include "log/timestamp.h"
#include "main/umain.h"
#include "platform/filelayout.h"
#include "platform/handler.h"
#include "platform/intl.h"

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "tavolin: %s\n", text.c_str()); }

// The toolkit aborts when it finds no display. Without a platform named in
// QT_QPA_PLATFORM it needs DISPLAY or WAYLAND_DISPLAY.
bool NoDisplayNamed() {
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
         qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// While the toolkit starts, its fatal error (a display named but out of
// reach) ends the first copy as every path ends, with status 0, instead
// of an abort; the socket goes first, and the locks with the process.
tavolin::SingleInstance* starting = nullptr;
QtMessageHandler toolkitHandler = nullptr;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (toolkitHandler != nullptr) {
    toolkitHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  }
  if (type == QtFatalMsg && starting != nullptr) {
    starting->Withdraw();
    Say("no display could be opened; not started.");
    std::_Exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = tavolin::AnswerInfoOption(argc, argv)) return *code;

  // The one-copy rule comes before anything needs a display, so that a
  // second start from ssh or a cron job still reaches the first copy.
  using Role = tavolin::SingleInstance::Role;
  using Delivery = tavolin::SingleInstance::Delivery;
  tavolin::SingleInstance instance;
  tavolin::ActivationRequest request;
  bool haveRequest = false;
  for (int attempt = 1;; ++attempt) {
    const Role role = instance.Acquire();
    if (role == Role::kRefused) {
      Say(instance.Problem());
      return 0;
    }
    if (role == Role::kFirst) break;
    if (!haveRequest) request = tavolin::RequestFromEnvironment();
    haveRequest = true;
    // A copy that was ending took nothing: this start then runs in its place.
    if (instance.ActivatePreviousInstance(request) != Delivery::kGone || attempt == 3) return 0;
  }
  if (NoDisplayNamed()) {
    instance.Withdraw();
    Say("no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "not started.");
    return 0;
  }
  // In a system-wide install a new user's log folder is made here (0700),
  // so that its lock holds from the very first start.
  const std::string folder = tavolin::LogFolder(tavolin::ProgramFileNames());
  if (tavolin::BuiltFileLayout() == tavolin::FileLayout::kPerUser) {
    tavolin::MakePrivateFolders(folder);
  }
  if (!instance.LockProgramFolder(folder)) {
    instance.Withdraw();
    if (!instance.ActivateElsewhere(tavolin::RequestFromEnvironment()))
      Say("another copy runs with the files in " + folder + "; not started.");
    return 0;
  }

  // Only the program name reaches the toolkit: no argument changes anything.
  int qtArgc = argc > 0 ? 1 : 0;
  starting = &instance;
  toolkitHandler = qInstallMessageHandler(OnToolkitMessage);
  QApplication app(qtArgc, argv);
  qInstallMessageHandler(toolkitHandler);
  starting = nullptr;
  QGuiApplication::setDesktopFileName(QStringLiteral("tavolin"));

  QApplication::setWindowIcon(tavolin::ProgramIcon());
  // The regional formats are read once, before the main window exists.
  tavolin::Umain::LogFile.SetFormatSettings(
      tavolin::FormatSettingsFromProfile(tavolin::ReadIntlProfile()));

  tavolin::Umain::FMain = new tavolin::TFMain;
  QObject::connect(&instance, &tavolin::SingleInstance::activationRequested,
                   tavolin::Umain::FMain, [](const tavolin::ActivationRequest& request) {
                     tavolin::BringForward(tavolin::Umain::FMain, request);
                   });
  instance.Listen();
  tavolin::RunHandler(tavolin::SystemDialogs(), [] { tavolin::Umain::FMain->FormCreate(); });
  tavolin::Umain::FMain->show();
  app.exec();
  // The socket goes while the lock is still held; the locks go with the
  // process.
  instance.Withdraw();
  return 0;
}

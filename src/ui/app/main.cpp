// The program entry: one copy per user, then the main window and the event
// loop. Apart from --help and --version the command line is ignored. The
// exit code is 0 when the program ran, or handed over to the copy that runs
// (which answered); kNotStarted when it refused to start, or the copy that
// holds the lock took nothing (the reason on standard error, and in a
// message box where a display can be reached).

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/log/intl.h"
#include "core/log/timestamp.h"
#include "core/platform/filelayout.h"
#include "core/platform/handler.h"
#include "core/platform/sessionbus.h"
#include "ui/about/programicon.h"
#include "ui/app/activation.h"
#include "ui/app/display.h"
#include "ui/app/options.h"
#include "ui/app/singleinstance.h"
#include "ui/main/umain.h"
#include "ui/qt/qtdialogs.h"
#include "ui/qt/qtlauncher.h"
#include "ui/qt/qttimer.h"

namespace {

// The exit code of a start that was refused.
constexpr int kNotStarted = 1;

void Say(const std::string& text) { std::fprintf(stderr, "tavolin: %s\n", text.c_str()); }

// The toolkit aborts when it finds no display. Without a platform named in
// QT_QPA_PLATFORM it needs DISPLAY or WAYLAND_DISPLAY.
bool NoDisplayNamed() {
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

constexpr char kNoDisplay[] = "no display could be opened; not started.";
constexpr char kNoAnswer[] = "another copy holds the lock but did not answer; not started.";
// Starts that find the copy holding the lock ending, before one gives up.
constexpr int kDeliveryAttempts = 3;

// While the toolkit starts, its fatal error (a display that was found within
// reach and then could not be opened after all) ends the start as a refused
// one, instead of an abort; the socket goes first, and the locks with the
// process.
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
    Say(kNoDisplay);
    std::_Exit(kNotStarted);
  }
}

// The toolkit, for the window or for the box of a refused start. Only the
// program name reaches it: no argument changes anything.
std::unique_ptr<QApplication> StartToolkit(tavolin::SingleInstance& instance, char** argv) {
  static int qtArgc = 1;
  // With no session bus, do without one rather than start a daemon that stays.
  tavolin::DoWithoutSessionBusAutolaunch();
  starting = &instance;
  toolkitHandler = qInstallMessageHandler(OnToolkitMessage);
  auto app = std::make_unique<QApplication>(qtArgc, argv);
  // The toolkit holds its own connection now: the probe's may go.
  tavolin::ReleaseDisplayProbe();
  qInstallMessageHandler(toolkitHandler);
  starting = nullptr;
  QGuiApplication::setDesktopFileName(QStringLiteral("tavolin"));
  QApplication::setWindowIcon(tavolin::ProgramIcon());
  return app;
}

// A start that does not run: the reason on standard error, and, where a
// display can be reached, in the plain message box, so that a start from
// the desktop's menu is not silent either.
int Refuse(tavolin::SingleInstance& instance, tavolin::Dialogs& dialogs, char** argv,
           const std::string& reason) {
  instance.Release();
  Say(reason);
  if (tavolin::DisplayReachable(/*seenOnly=*/true)) {
    const std::unique_ptr<QApplication> app = StartToolkit(instance, argv);
    dialogs.ShowMessage(reason);
  }
  return kNotStarted;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = tavolin::AnswerInfoOption(argc, argv)) return *code;
  if (argc < 1) return kNotStarted;
  // The boxes' caption is the executable's name as the program starts.
  tavolin::QtDialogs& dialogs = tavolin::SystemDialogs();

  // The one-copy rule comes before anything needs a display, so that a
  // second start from ssh or a cron job still reaches the first copy.
  using Role = tavolin::SingleInstance::Role;
  using Delivery = tavolin::SingleInstance::Delivery;
  tavolin::SingleInstance instance;
  tavolin::ActivationRequest request;
  bool haveRequest = false;
  for (int attempt = 1;; ++attempt) {
    const Role role = instance.Acquire();
    if (role == Role::kRefused) return Refuse(instance, dialogs, argv, instance.Problem());
    if (role == Role::kFirst) break;
    if (!haveRequest) request = tavolin::RequestFromEnvironment();
    haveRequest = true;
    const Delivery delivery = instance.ActivatePreviousInstance(request);
    if (delivery == Delivery::kTaken) return 0;
    // A copy that was ending took nothing: this start then runs in its
    // place. One that is stopped, hung or out of reach is not reported as
    // brought forward.
    if (delivery == Delivery::kNoAnswer || attempt == kDeliveryAttempts)
      return Refuse(instance, dialogs, argv, kNoAnswer);
  }
  // A first start that cannot show its window does not run.
  if (NoDisplayNamed()) {
    instance.Withdraw();
    Say("no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "not started.");
    return kNotStarted;
  }
  if (!tavolin::DisplayReachable()) {
    instance.Withdraw();
    Say(kNoDisplay);
    return kNotStarted;
  }
  // In a system-wide install a new user's log folder is made here (0700),
  // so that its lock holds from the very first start. A folder there that
  // is not the user's own is never used, nor locked.
  const tavolin::FileNames names = tavolin::ProgramFileNames();
  const std::string folder = tavolin::LogFolder(names);
  const tavolin::FileLayout layout = tavolin::BuiltFileLayout();
  if (layout == tavolin::FileLayout::kPerUser) tavolin::MakePrivateFolders(folder);
  if (layout != tavolin::FileLayout::kPerUser || tavolin::PrivateFolderRefusal(folder).empty()) {
    using FolderLock = tavolin::SingleInstance::FolderLock;
    const FolderLock lock = instance.LockProgramFolder(folder);
    if (lock == FolderLock::kRefused) return Refuse(instance, dialogs, argv, instance.Problem());
    if (lock == FolderLock::kHeldElsewhere) {
      instance.Withdraw();
      if (instance.ActivateElsewhere(tavolin::RequestFromEnvironment())) return 0;
      return Refuse(instance, dialogs, argv,
                    "another copy runs with the files in " + folder + "; not started.");
    }
  }

  const std::unique_ptr<QApplication> app = StartToolkit(instance, argv);
  // The regional formats are read once, before the main window exists.
  tavolin::Umain::LogFile.SetFormatSettings(
      tavolin::FormatSettingsFromProfile(tavolin::ReadIntlProfile()));

  // The window's services: the real boxes, launcher, timer and log.
  tavolin::SystemLauncher launcher(names.logFileName);
  tavolin::TTimer timerMain(dialogs);
  tavolin::Umain::FMain = new tavolin::TFMain(tavolin::TFMainServices{
      dialogs, launcher, timerMain, tavolin::Umain::LogFile, names, layout});
  // From now on the boxes belong to the main window.
  dialogs.SetOwner(tavolin::Umain::FMain);
  QObject::connect(&instance, &tavolin::SingleInstance::activationRequested, tavolin::Umain::FMain,
                   [&dialogs](const tavolin::ActivationRequest& asked) {
                     tavolin::RunHandler(
                         dialogs, [&] { tavolin::BringForward(tavolin::Umain::FMain, asked); });
                   });
  instance.SetStatusSource([] { return tavolin::Umain::FMain->CronStatus(); });
  instance.Listen();
  tavolin::RunHandler(dialogs, [] { tavolin::Umain::FMain->FormCreate(); });
  tavolin::Umain::FMain->show();
  app->exec();
  // The socket goes while the lock is still held; the locks go with the
  // process.
  instance.Withdraw();
  return 0;
}

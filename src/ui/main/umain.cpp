#include "ui/main/umain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <algorithm>
#include <cstring>

#include "core/buildconfig.h"
#include "core/log/logcatalogue.h"
#include "core/platform/clock.h"
#include "core/platform/handler.h"
#include "ui/qt/placement.h"

namespace tavolin {

namespace Umain {
namespace {
const SystemClock systemClock;
}  // namespace
TFMain* FMain = nullptr;
std::string ExeDir;
std::string LogFileName;
std::string CronFileName;
CommandBufferType CommandBuffer{};
CommandBufferType PathBuffer{};
tavolin::CronTable CronTable{};
tavolin::LogFile LogFile(systemClock, FormatSettings{});
}  // namespace Umain

namespace {

constexpr std::string_view kNotepadCommand = kEditorCommandPrefix;
constexpr char kNotepadError[] = "Error launching notepad!";

// The handler of each command of the menu table.
void (TFMain::*HandlerOf(MenuCommand command))() {
  switch (command) {
    case MenuCommand::kReadCronFile: return &TFMain::MIReReadCronFileClick;
    case MenuCommand::kRestartCron: return &TFMain::MILanzaCronClick;
    case MenuCommand::kStopCron: return &TFMain::MIStopCronClick;
    case MenuCommand::kEditCronFile: return &TFMain::MIEditCronFileClick;
    case MenuCommand::kSeeLogFile: return &TFMain::MISeeLogFileClick;
    case MenuCommand::kExit: return &TFMain::MIExitClick;
    case MenuCommand::kAbout: return &TFMain::MIAboutClick;
    case MenuCommand::kNone: break;
  }
  return nullptr;
}

}  // namespace

void CenterForm(QWidget* form) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  form->move(area.topLeft() + CenterPosition(area.size(), form->frameGeometry().size()));
}

TFMain::TFMain(const TFMainServices& services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      dialogs_(services.dialogs),
      launcher_(services.launcher),
      TimerMain(services.timer),
      logFile_(services.logFile),
      fileNames_(services.fileNames),
      layout_(services.layout),
      AboutBoxDlg1(this),
      cron_(Umain::CronTable, TimerMain, launcher_, logFile_, dialogs_, Umain::CommandBuffer,
            Umain::CronFileName),
      closeDecision_(dialogs_) {
  if (layout_ == FileLayout::kPerUser)
    cron_.RequirePrivateFolder(FolderOf(fileNames_.cronFileName));
  setWindowTitle(QStringLiteral("Tavolin ") + QLatin1String(kVersion));
  setCentralWidget(new QWidget(this));
  resize(kOuterSize);
  move(151, 172);
  CreateMenu();

  AboutBoxDlg1.ProductName = "Tavolin";
  AboutBoxDlg1.Version = kVersion;
  AboutBoxDlg1.Copyright = "Copyright \xa9 2026 the Tavolin team";
  AboutBoxDlg1.Comments = "Send comments to the Tavolin team";

  connect(qApp, &QGuiApplication::commitDataRequest, this, &TFMain::CommitDataRequest,
          Qt::DirectConnection);
  qApp->installEventFilter(this);
}

QAction* TFMain::AddCommand(QMenu* menu, const char* caption, const char* shortcut,
                            void (TFMain::*handler)()) {
  QAction* action = menu != nullptr ? menu->addAction(QString::fromLatin1(caption))
                                    : menuBar()->addAction(QString::fromLatin1(caption));
  if (shortcut != nullptr) action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
  connect(action, &QAction::triggered, this,
          [this, handler] { RunHandler(dialogs_, [this, handler] { (this->*handler)(); }); });
  return action;
}

void TFMain::CreateMenu() {
  QMenu* menu = nullptr;
  for (const MenuEntry& entry : kMainMenu) {
    switch (entry.kind) {
      case MenuEntryKind::kMenu:
        menu = menuBar()->addMenu(QString::fromLatin1(entry.caption));
        break;
      case MenuEntryKind::kItem:
        AddCommand(menu, entry.caption, entry.shortcut, HandlerOf(entry.command));
        break;
      case MenuEntryKind::kSeparator: menu->addSeparator(); break;
      case MenuEntryKind::kBarCommand:
        AddCommand(nullptr, entry.caption, entry.shortcut, HandlerOf(entry.command));
        break;
    }
  }
}

void TFMain::FormCreate() {
  Umain::ExeDir = fileNames_.exeDir;
  Umain::LogFileName = fileNames_.logFileName;
  Umain::CronFileName = fileNames_.cronFileName;
  // A new user of a system-wide install gets the folders and an empty cron file.
  PrepareProgramFiles(layout_, fileNames_);

  CenterForm(this);
  // From here on the outer frame stays at its size and in the middle, also
  // once the window manager has framed the window.
  KeepOuterFrame(this, kOuterSize);
  // Every start on this desktop is a normal start: the centred window is on
  // screen before the log is opened and the cron file read.
  show();

  OpenLogFile();
  logFile_.WriteLogLine(logline::kBegun);
  if (ReadCronFile()) StartCron();
}

void TFMain::OpenLogFile() {
  logFile_.Assign(Umain::LogFileName,
                  layout_ == FileLayout::kPerUser ? FolderOf(Umain::LogFileName) : "");
  tavolin::OpenLogFile(logFile_, dialogs_);
}

InstanceStatus TFMain::CronStatus() const {
  InstanceStatus status;
  status.running = TimerMain.Enabled();
  status.msToTick = status.running ? TimerMain.MsToNextExpiry() : -1;
  status.logPath = fileNames_.logFileName;
  status.inUse = SlotsInUse(Umain::CronTable);
  return status;
}

QWidget* TFMain::BringToTop() {
  raise();
  // An open modal box stays above the window (without a window manager
  // only the program keeps it so) and takes the activation in its place.
  QWidget* box = QApplication::activeModalWidget();
  if (box == this) box = nullptr;
  if (box != nullptr) {
    // The boxes open beneath the last one (a tick's error box over the exit
    // question) come up too, the last one on top.
    for (QWidget* other : QApplication::topLevelWidgets()) {
      if (other != this && other != box && other->isVisible() && other->isModal()) other->raise();
    }
    box->raise();
  }
  // Activating a minimised window would have the window manager restore it.
  if (isMinimized()) return nullptr;
  QWidget* active = box != nullptr ? box : this;
  active->activateWindow();
  return active;
}

void TFMain::MIExitClick() { close(); }

void TFMain::MIAboutClick() { AboutBoxDlg1.Execute(); }

void TFMain::MIReReadCronFileClick() {
  if (ReadCronFile()) StartCron();
}

void TFMain::MIEditCronFileClick() { LaunchNotepad(Umain::CronFileName); }

void TFMain::MISeeLogFileClick() { LaunchNotepad(Umain::LogFileName); }

void TFMain::MIStopCronClick() { StopCron(); }

void TFMain::MILanzaCronClick() {
  StopCron();
  StartCron();
}

void TFMain::LaunchNotepad(const std::string& fileName) {
  // A command that does not fit the buffer is not launched cut.
  if (kNotepadCommand.size() + fileName.size() >= Umain::CommandBuffer.size()) {
    dialogs_.ShowMessage(kNotepadError);
    return;
  }
  char* command = Umain::CommandBuffer.data();
  std::memcpy(command, kNotepadCommand.data(), kNotepadCommand.size());
  command[kNotepadCommand.size()] = '\0';
  std::memcpy(Umain::PathBuffer.data(), fileName.c_str(), fileName.size() + 1);
  std::strcat(command, Umain::PathBuffer.data());
  if (launcher_.WinExec(command, SW_SHOW) < 32) dialogs_.ShowMessage(kNotepadError);
}

void TFMain::FormClose() {
  try {
    StopCron();
    logFile_.WriteLogLine(logline::kExiting);
    logFile_.Close();
  } catch (...) {
    // Nothing may keep the window from closing.
  }
}

CloseDecision::Close TFMain::FormCloseQuery() {
  CloseDecision::Close close = CloseDecision::Close::kRefused;
  RunHandler(dialogs_, [&] { close = closeDecision_.WindowClose(); });
  return close;
}

void TFMain::closeEvent(QCloseEvent* event) {
  switch (FormCloseQuery()) {
    case CloseDecision::Close::kRefused: event->ignore(); return;
    case CloseDecision::Close::kOrderly: FormClose(); break;
    case CloseDecision::Close::kSessionEnd:
      // The lines written so far are already in the file.
      break;
  }
  event->accept();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
  // The session manager ends the session with the application's quit. Only
  // then does a logout that was let go close the window without asking; a
  // logout cancelled later never gets here.
  if (watched == qApp && event->type() == QEvent::Quit && closeDecision_.SessionQuitBegins()) {
    close();
    closeDecision_.SessionQuitEnds();
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TFMain::QueryEndSession(bool mayAsk) {
  bool mayEnd = !mayAsk;
  RunHandler(dialogs_, [&] { mayEnd = closeDecision_.SessionEndRequested(mayAsk); });
  return mayEnd;
}

void TFMain::CommitDataRequest(QSessionManager& manager) {
  const bool mayAsk = manager.allowsInteraction();
  const bool mayEnd = QueryEndSession(mayAsk);
  if (mayAsk) manager.release();
  if (!mayEnd) manager.cancel();
}

}  // namespace tavolin

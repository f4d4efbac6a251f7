#pragma once
// The main window, its menu commands, and the globals of the program.

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <string>
#include <string_view>

#include "core/cron/cronengine.h"
#include "core/cron/crontable.h"
#include "core/instance/status.h"
#include "core/log/logfile.h"
#include "core/main/closedecision.h"
#include "core/platform/dialogs.h"
#include "core/platform/filelayout.h"
#include "core/launch/launcher.h"
#include "core/platform/timer.h"
#include "ui/about/aboutdlg.h"
#include "ui/main/mainform.h"
#include "ui/qt/placement.h"

class QAction;
class QCloseEvent;
class QMenu;
class QSessionManager;

namespace tavolin {

// What the window works with, passed in by its creator (the program entry
// passes the real ones). Every reference must outlive the window.
struct TFMainServices {
  Dialogs& dialogs;
  Launcher& launcher;
  // The scheduler's timer; the window installs its handler.
  Timer& timer;
  // The activity log (Umain::LogFile in the program), with its clock.
  LogFile& logFile;
  // Where the cron file and the log are, and the layout they follow.
  FileNames fileNames;
  FileLayout layout = FileLayout::kBesideExecutable;
};

class TFMain : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr QSize kOuterSize{kMainFormWidth, kMainFormHeight};

  explicit TFMain(const TFMainServices& services, QWidget* parent = nullptr);

  // The creation handler: file names, position, the log, the cron table and
  // the scheduler.
  void FormCreate();

  // The cron engine's operations, shared by several handlers.
  bool ReadCronFile() { return cron_.ReadCronFile(); }
  void StartCron() { cron_.StartCron(); }
  void StopCron() { cron_.StopCron(); }
  void OpenLogFile();

  // What the scheduler will do, for the status request: the slots in use,
  // whether the timer runs and when it ticks next, the log. Changes nothing.
  InstanceStatus CronStatus() const;

  // The session manager asks whether the session may end; `mayAsk` is
  // whether it lets the program ask the user. True: the session may end.
  bool QueryEndSession(bool mayAsk);

  // Brings the window to the top and activates it, leaving a minimised
  // window minimised. An open modal box is brought above the window and
  // activated instead. Returns the window activated, none when minimised.
  QWidget* BringToTop();

 public slots:
  void MIExitClick();
  void MIAboutClick();
  void MIReReadCronFileClick();
  void MIEditCronFileClick();
  void MISeeLogFileClick();
  void MIStopCronClick();
  void MILanzaCronClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Sees the application's quit, which is how the end of the session arrives.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateMenu();
  QAction* AddCommand(QMenu* menu, const char* caption, const char* shortcut,
                      void (TFMain::*handler)());
  // The close query under the error-box guard: whether the close goes on,
  // and how.
  CloseDecision::Close FormCloseQuery();
  void FormClose();
  void LaunchNotepad(const std::string& fileName);
  void CommitDataRequest(QSessionManager& manager);

  Dialogs& dialogs_;
  Launcher& launcher_;
  Timer& TimerMain;
  LogFile& logFile_;
  const FileNames fileNames_;
  const FileLayout layout_;
  TAboutBoxDlg AboutBoxDlg1;
  CronEngine cron_;
  CloseDecision closeDecision_;
};

// Places the form in the middle of the primary screen.
void CenterForm(QWidget* form);

// The globals of the program; they live for the whole run.
namespace Umain {
extern TFMain* FMain;
extern std::string ExeDir;
extern std::string LogFileName;
extern std::string CronFileName;
extern CommandBufferType CommandBuffer;
extern CommandBufferType PathBuffer;
extern tavolin::CronTable CronTable;
extern tavolin::LogFile LogFile;
}  // namespace Umain

}  // namespace tavolin

#pragma once
// The main window, its menu commands, and the globals of the program.

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <string>
#include <string_view>

#include "about/aboutdlg.h"
#include "main/closedecision.h"
#include "cron/cronengine.h"
#include "cron/crontable.h"
#include "log/logfile.h"
#include "platform/dialogs.h"
#include "platform/filelayout.h"
#include "platform/launcher.h"
#include "platform/placement.h"
#include "platform/qttimer.h"

class QAction;
class QCloseEvent;
class QMenu;
class QSessionManager;

namespace tavolin {

class TFMain : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr QSize kOuterSize{344, 79};

  explicit TFMain(QWidget* parent = nullptr);

  // The creation handler: file names, position, the log, the cron table and
  // the scheduler.
  void FormCreate();

  // The cron engine's operations, shared by several handlers.
  bool ReadCronFile() { return cron_.ReadCronFile(); }
  void StartCron() { cron_.StartCron(); }
  void StopCron() { cron_.StopCron(); }
  void OpenLogFile();

  // Brings the window to the top and activates it, leaving a minimised
  // window minimised.
  void BringToTop();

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
  void FormClose();
  void LaunchNotepad(const std::string& fileName);
  void CommitDataRequest(QSessionManager& manager);

  Dialogs& dialogs_;
  SystemLauncher launcher_;
  TTimer TimerMain;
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

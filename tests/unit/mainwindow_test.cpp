// The main window with stand-in services: the editor command's length limit,
// the close confirmation, the end of the session and coming forward. No real
// box is shown; the window lives on the offscreen platform. Also the check
// of the menu table the window is built from.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/handler.h"
#include "fakes.h"
#include "qtapp.h"
#include "testutil.h"
#include "ui/main/mainform.h"
#include "ui/main/umain.h"
#include "ui/qt/qtdialogs.h"

namespace tavolin {
namespace {

using testing::FakeClock;
using testing::FakeDialogs;
using testing::FakeLauncher;
using testing::FakeTimer;
using testing::TempFolder;

constexpr char kNotepadError[] = "Error launching notepad!";
constexpr char kReadError[] = "Error reading cronfile!";
constexpr char kCloseQuestion[] = "You are going to shutdown the cron services. Are you sure?";
constexpr int kOk = 1;
constexpr int kCancel = 2;
// "notepad " and the path must leave room for the zero in 256 bytes.
constexpr std::size_t kLongestPath = 256 - 1 - 8;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    ASSERT_FALSE(folder_.Path().empty());
    names_.exeDir = folder_.Path();
    names_.logFileName = folder_.Path() + "/tavolin.log";
    names_.cronFileName = folder_.Path() + "/cronfile.tab";
  }
  void TearDown() override { window_.reset(); }

  // A file of exactly `length` characters of path in the temporary folder.
  std::string FileOfLength(std::size_t length) const {
    const std::size_t used = folder_.Path().size() + 1;
    std::string path = folder_.Path() + "/" + std::string(length - used, 'f');
    std::ofstream(path).flush();
    return path;
  }

  // The window made with the fakes, its FormCreate run as the program runs it.
  TFMain& Create() {
    std::ofstream(names_.cronFileName) << "5 calc.exe\r\n";
    window_ = std::make_unique<TFMain>(
        TFMainServices{dialogs_, launcher_, timer_, log_, names_, FileLayout::kBesideExecutable});
    RunHandler(dialogs_, [this] { window_->FormCreate(); });
    return *window_;
  }

  // The log's lines without their timestamps (all at the fake clock's time).
  std::vector<std::string> LogLines() const {
    std::ifstream in(names_.logFileName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t at = line.rfind(" at ");
      lines.push_back(at == std::string::npos ? line : line.substr(0, at + 4));
    }
    return lines;
  }

  // The application's quit, as the session manager ends the session with it.
  void SessionQuit() {
    QEvent quit(QEvent::Quit);
    static_cast<QObject&>(*window_).eventFilter(QCoreApplication::instance(), &quit);
  }

  TempFolder folder_{"tavolin-window"};
  FileNames names_;
  FakeDialogs dialogs_;
  FakeLauncher launcher_;
  FakeTimer timer_;
  FakeClock clock_;
  LogFile log_{clock_, FormatSettings{}};
  std::unique_ptr<TFMain> window_;
};

const std::vector<std::string> kStarted = {"Tavolin program was begun at ", "Stopping the cron at ",
                                           "Cronfile was read at ", "Launched cron at "};

TEST_F(MainWindowTest, FormCreateOpensTheLogReadsTheFileAndStarts) {
  TFMain& window = Create();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(LogLines(), kStarted);
  EXPECT_TRUE(timer_.enabled);
  EXPECT_EQ(timer_.interval, CronEngine::kMinute);
  EXPECT_EQ(Umain::CronFileName, names_.cronFileName);
  EXPECT_EQ(Umain::LogFileName, names_.logFileName);
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_TRUE(dialogs_.errors.empty());
}

// The status request's answer: the slots in use with their counts, the
// timer, the log; asking changes nothing (no line, no timer assignment, no
// count, no launch).
TEST_F(MainWindowTest, TheStatusTellsTheSchedulerAndChangesNothing) {
  TFMain& window = Create();
  timer_.Tick();
  timer_.Tick();
  timer_.msToNextExpiry = 41250;
  const std::vector<std::string> lines = LogLines();
  const std::vector<std::string> assignments = timer_.assignments;
  InstanceStatus status = window.CronStatus();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.msToTick, 41250);
  EXPECT_EQ(status.logPath, names_.logFileName);
  ASSERT_EQ(status.inUse.size(), 1u);
  EXPECT_EQ(status.inUse[0].slot, 1);
  EXPECT_EQ(status.inUse[0].interval, 5);
  EXPECT_EQ(status.inUse[0].count, 2);
  EXPECT_EQ(Umain::CronTable[0].Counter, 2);
  EXPECT_EQ(LogLines(), lines);
  EXPECT_EQ(timer_.assignments, assignments);
  EXPECT_TRUE(launcher_.launches.empty());
  // Stopped: no tick to come, the counts kept.
  window.MIStopCronClick();
  status = window.CronStatus();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.msToTick, -1);
  ASSERT_EQ(status.inUse.size(), 1u);
  EXPECT_EQ(status.inUse[0].count, 2);
}

// The cron commands, each from a running and from a stopped scheduler:
// the lines each writes and whether the timer runs after it. A failed read
// leaves the scheduler stopped, whatever it was before.
TEST_F(MainWindowTest, CronCommandsLogAndSetTheTimer) {
  using Command = void (TFMain::*)();
  const std::vector<std::string> kReadGood = {"Stopping the cron at ", "Cronfile was read at ",
                                              "Launched cron at "};
  const std::vector<std::string> kReadBad = {"Stopping the cron at ", "Error reading cronfile at "};
  const std::vector<std::string> kRestart = {"Stopping the cron at ", "Launched cron at "};
  const std::vector<std::string> kStop = {"Stopping the cron at "};
  struct Case {
    const char* name;
    Command command;
    const char* cronFile;  // written before the command
    std::vector<std::string> lines;
    bool runsAfter;
    bool errorMessage;
  };
  const Case cases[] = {
      {"Read good", &TFMain::MIReReadCronFileClick, "5 calc.exe\r\n", kReadGood, true, false},
      {"Read bad", &TFMain::MIReReadCronFileClick, "five calc.exe\r\n", kReadBad, false, true},
      {"Restart", &TFMain::MILanzaCronClick, "five calc.exe\r\n", kRestart, true, false},
      {"Stop", &TFMain::MIStopCronClick, "5 calc.exe\r\n", kStop, false, false},
  };
  for (const Case& c : cases) {
    for (const bool runningBefore : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (runningBefore ? ", running" : ", stopped"));
      TFMain& window = Create();
      if (!runningBefore) window.MIStopCronClick();
      ASSERT_EQ(timer_.enabled, runningBefore);
      const std::size_t before = LogLines().size();
      dialogs_.messages.clear();
      std::ofstream(names_.cronFileName, std::ios::trunc) << c.cronFile;
      RunHandler(dialogs_, [&] { (window.*c.command)(); });
      const std::vector<std::string> lines = LogLines();
      EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), c.lines);
      EXPECT_EQ(timer_.enabled, c.runsAfter);
      EXPECT_EQ(dialogs_.messages,
                c.errorMessage ? std::vector<std::string>{kReadError} : std::vector<std::string>{});
      EXPECT_TRUE(dialogs_.errors.empty());
      window_.reset();
      log_.Close();
      std::remove(names_.logFileName.c_str());
    }
  }
}

// The editor command is "notepad " and the path in a 256-byte buffer: the
// longest path that fits launches, one character more launches nothing.
TEST_F(MainWindowTest, EditorPathLengthLimit) {
  struct Case {
    bool cronFile;  // Edit cron file, else See log file
    std::size_t length;
    bool launches;
  };
  const Case cases[] = {
      {true, kLongestPath, true},
      {true, kLongestPath + 1, false},
      {false, kLongestPath, true},
      {false, kLongestPath + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cronFile ? "cron file, " : "log file, ") + std::to_string(c.length));
    const std::string path = FileOfLength(c.length);
    ASSERT_EQ(path.size(), c.length);
    (c.cronFile ? names_.cronFileName : names_.logFileName) = path;
    TFMain& window = Create();
    dialogs_.messages.clear();
    launcher_.launches.clear();
    if (c.cronFile) {
      window.MIEditCronFileClick();
    } else {
      window.MISeeLogFileClick();
    }
    if (c.launches) {
      EXPECT_EQ(launcher_.launches, std::vector<std::string>{"notepad " + path});
      EXPECT_TRUE(dialogs_.messages.empty());
    } else {
      EXPECT_TRUE(launcher_.launches.empty());
      EXPECT_EQ(dialogs_.messages, std::vector<std::string>{kNotepadError});
    }
    window_.reset();
    log_.Close();
    SetUp();
  }
}

TEST_F(MainWindowTest, EditorThatFailsToStartIsReported) {
  TFMain& window = Create();
  launcher_.result = [](const std::string&) { return std::uint16_t{kExecFileNotFound}; };
  window.MIEditCronFileClick();
  EXPECT_EQ(launcher_.launches, std::vector<std::string>{"notepad " + names_.cronFileName});
  EXPECT_EQ(dialogs_.messages, std::vector<std::string>{kNotepadError});
}

TEST_F(MainWindowTest, CancelAtCloseKeepsTheWindowAndLogsNothing) {
  TFMain& window = Create();
  dialogs_.answer = kCancel;
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(dialogs_.confirmations, std::vector<std::string>{kCloseQuestion});
  EXPECT_EQ(LogLines(), kStarted);
  EXPECT_TRUE(timer_.enabled);
  EXPECT_TRUE(log_.IsOpen());
}

TEST_F(MainWindowTest, OkAtCloseStopsLogsTheExitAndCloses) {
  TFMain& window = Create();
  dialogs_.answer = kOk;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(dialogs_.confirmations, std::vector<std::string>{kCloseQuestion});
  std::vector<std::string> expected = kStarted;
  expected.push_back("Stopping the cron at ");
  expected.push_back("Exiting the program at ");
  EXPECT_EQ(LogLines(), expected);
  EXPECT_FALSE(timer_.enabled);
  EXPECT_FALSE(log_.IsOpen());
}

// A logout let go closes the window at the quit without asking again and
// without the exit line; the lines already written are in the file.
TEST_F(MainWindowTest, SessionEndClosesWithoutAskingOrLogging) {
  TFMain& window = Create();
  dialogs_.answer = kOk;
  EXPECT_TRUE(window.QueryEndSession(true));
  EXPECT_EQ(dialogs_.confirmations, std::vector<std::string>{kCloseQuestion});
  SessionQuit();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(dialogs_.confirmations.size(), 1u);
  EXPECT_EQ(LogLines(), kStarted);
}

TEST_F(MainWindowTest, SessionEndWithoutAskingClosesWithoutLogging) {
  TFMain& window = Create();
  EXPECT_TRUE(window.QueryEndSession(false));
  EXPECT_TRUE(dialogs_.confirmations.empty());
  SessionQuit();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(dialogs_.confirmations.empty());
  EXPECT_EQ(LogLines(), kStarted);
}

// Cancel refuses the logout; a later close asks again and logs the exit.
TEST_F(MainWindowTest, RefusedLogoutLeavesTheNextCloseAsking) {
  TFMain& window = Create();
  dialogs_.answer = kCancel;
  EXPECT_FALSE(window.QueryEndSession(true));
  SessionQuit();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(dialogs_.confirmations.size(), 1u);
  dialogs_.answer = kOk;
  EXPECT_TRUE(window.close());
  EXPECT_EQ(dialogs_.confirmations.size(), 2u);
  EXPECT_EQ(LogLines().back(), "Exiting the program at ");
}

TEST_F(MainWindowTest, QuitWithoutSessionEndLeavesTheWindow) {
  TFMain& window = Create();
  SessionQuit();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(dialogs_.confirmations.empty());
}

// A second start brings the window up; an open modal box comes above it and
// is the one activated, so the window never buries it. A minimised window
// is only raised.
TEST_F(MainWindowTest, BringToTopBringsAnOpenModalBoxAboveTheWindow) {
  TFMain& window = Create();
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(window.BringToTop(), &window);

  QWidget box(&window, Qt::Dialog);
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  EXPECT_EQ(window.BringToTop(), &box);
  box.hide();
  EXPECT_EQ(window.BringToTop(), &window);

  window.showMinimized();
  EXPECT_EQ(window.BringToTop(), nullptr);
}

// The real boxes' parent: the owner window while it is on screen and not
// minimised; none before it is shown, while it is minimised, or once it is
// gone.
TEST_F(MainWindowTest, TheBoxesBelongToTheWindowWhileItIsOnScreen) {
  QtDialogs boxes("tavolin");
  EXPECT_EQ(boxes.BoxParent(), nullptr);
  auto owner = std::make_unique<QWidget>();
  boxes.SetOwner(owner.get());
  EXPECT_EQ(boxes.BoxParent(), nullptr);
  owner->show();
  EXPECT_EQ(boxes.BoxParent(), owner.get());
  owner->showMinimized();
  EXPECT_EQ(boxes.BoxParent(), nullptr);
  owner->showNormal();
  EXPECT_EQ(boxes.BoxParent(), owner.get());
  owner.reset();
  EXPECT_EQ(boxes.BoxParent(), nullptr);
}


// The menu table's check refuses each way a table could not build the menu
// bar: the program's table, one entry changed.
TEST(MenuTableTest, RefusesEveryMalformedTable) {
  using K = MenuEntryKind;
  using C = MenuCommand;
  constexpr auto with = [](std::size_t at, MenuEntry entry) {
    auto table = kMainMenu;
    table[at] = entry;
    return table;
  };
  static_assert(kMainMenu[0].kind == K::kMenu && kMainMenu[1].kind == K::kItem &&
                kMainMenu[4].kind == K::kSeparator && kMainMenu[9].kind == K::kBarCommand);
  static_assert(IsMenuTable(kMainMenu));
  // A separator before any menu.
  static_assert(!IsMenuTable(with(0, MenuEntry{K::kSeparator, nullptr, nullptr, C::kNone})));
  // A command twice (and so another missing).
  static_assert(!IsMenuTable(with(1, MenuEntry{K::kItem, "&Read", "Ctrl+R", C::kExit})));
  // A command missing.
  static_assert(!IsMenuTable(with(9, MenuEntry{K::kBarCommand, "&About", nullptr, C::kNone})));
  // A caption on a separator, none on a command.
  static_assert(!IsMenuTable(with(4, MenuEntry{K::kSeparator, "-", nullptr, C::kNone})));
  static_assert(!IsMenuTable(with(1, MenuEntry{K::kItem, nullptr, "Ctrl+R", C::kReadCronFile})));
  SUCCEED();
}

}  // namespace
}  // namespace tavolin

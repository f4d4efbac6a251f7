// The pure parts of the main window: file names and the centred position.

#include <gtest/gtest.h>

#include "ui/main/umain.h"

namespace tavolin {
namespace {

// Checks plain calculations by value, without making a window: the log and cron file paths derived
// from an executable path, and the top left corner that centres a window.
TEST(FileNamesTest, DerivedBesideTheExecutable) {
  struct Case {
    const char* exe;
    const char* dir;
    const char* log;
    const char* cron;
  };
  // For a program in the root folder the directory is empty, so adding "/cronfile.tab" gives one
  // slash and not two.
  const Case cases[] = {
      {"/tavolin", "", "/tavolin.log", "/cronfile.tab"},
      {"/opt/Tools/Cron/tavolin", "/opt/Tools/Cron", "/opt/Tools/Cron/tavolin.log",
       "/opt/Tools/Cron/cronfile.tab"},
      {"/home/a b/c:d/tavolin", "/home/a b/c:d", "/home/a b/c:d/tavolin.log",
       "/home/a b/c:d/cronfile.tab"},
  };
  for (const Case& c : cases) {
    const FileNames names = DeriveFileNames(c.exe);
    EXPECT_EQ(names.exeDir, c.dir) << c.exe;
    EXPECT_EQ(names.logFileName, c.log) << c.exe;
    EXPECT_EQ(names.cronFileName, c.cron) << c.exe;
  }
}

TEST(FileNamesTest, LongPathsAreNeverCut) {
  const std::string dir = "/" + std::string(300, 'd');
  EXPECT_EQ(DeriveFileNames(dir + "/tavolin").logFileName, dir + "/tavolin.log");
}

TEST(CenterFormTest, CentresTheOuterSize) {
  // Half of 640 - 344 is 148; half of 480 - 79 is 200.5, cut to 200.
  EXPECT_EQ(CenterPosition({640, 480}, {344, 79}), QPoint(148, 200));
  EXPECT_EQ(CenterPosition({1920, 1080}, {344, 79}), QPoint(788, 500));
  // A window larger than the screen gets a negative corner: -9 / 2 gives -4, where rounding down
  // would give -5.
  EXPECT_EQ(CenterPosition({300, 70}, {344, 79}), QPoint(-22, -4));  // truncates toward zero
}

}  // namespace
}  // namespace tavolin

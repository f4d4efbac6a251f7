// The unit test binary. Time zone, locale, the program search path and the
// desktop's folders are fixed before any test runs, so timestamps, formats
// and the programs found do not depend on the machine or on the order of
// the tests: GLib reads the XDG folders once, at their first use.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("PATH", "/usr/bin:/bin", 1);
  // No desktop at all (a folder that cannot exist): no editor is the
  // default for text wherever the tests run. A test that needs a desktop
  // of its own sets it in a process of its own.
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
    setenv(name, "/dev/null/no-desktop", 1);
  }
  tzset();
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

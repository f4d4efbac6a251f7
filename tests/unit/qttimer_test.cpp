// The scheduler's timer in the event loop: the time to its next expiry.

#include <gtest/gtest.h>

#include "fakes.h"
#include "qtapp.h"
#include "ui/qt/qttimer.h"

namespace tavolin {
namespace {

// Armed: the rest of the period, never more than it and never 0; not armed
// (stored disabled, disabled, no interval, no handler): -1.
TEST(QtTimerTest, TheTimeToTheNextExpiry) {
  testing::TestApplication();
  testing::FakeDialogs dialogs;
  TTimer timer(dialogs);
  EXPECT_EQ(timer.MsToNextExpiry(), -1);
  timer.SetInterval(60000);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.MsToNextExpiry(), -1) << "armed without a handler";
  timer.SetEnabled(false);
  timer.OnTimer = [] {};
  timer.SetEnabled(true);
  const std::int64_t left = timer.MsToNextExpiry();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 60000);
  timer.SetInterval(0);
  EXPECT_EQ(timer.MsToNextExpiry(), -1);
  timer.SetInterval(60000);
  EXPECT_GT(timer.MsToNextExpiry(), 0);
  timer.SetEnabled(false);
  EXPECT_EQ(timer.MsToNextExpiry(), -1);
}

}  // namespace
}  // namespace tavolin

// The first copy coming forward: the time of the launch in a startup id.

#include <gtest/gtest.h>

#include "ui/app/activation.h"

namespace tavolin {
namespace {

TEST(StartupIdTest, TheTimeOfTheLaunch) {
  EXPECT_EQ(StartupIdTime("openbox-1-host-2_TIME12345"), 12345u);
  EXPECT_EQ(StartupIdTime("a_TIME1_TIME4294967295"), 4294967295u);
  EXPECT_EQ(StartupIdTime("a_TIME4294967296"), 0u);
  EXPECT_EQ(StartupIdTime("a_TIME"), 0u);
  EXPECT_EQ(StartupIdTime("a_TIME12x"), 0u);
  EXPECT_EQ(StartupIdTime("no-time"), 0u);
}

}  // namespace
}  // namespace tavolin

// The first copy coming forward: the time of the launch in a startup id, and
// which time an activation on X11 carries.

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

TEST(ActivationTimeTest, TheLaunchTimeWhereTheIdHasOneElseTheServersOwn) {
  using Kind = ActivationRequest::Kind;
  struct Case {
    Kind kind;
    const char* token;
    bool minimised;
    ActivationTime expected;
  };
  const Case cases[] = {
      // A start from a terminal or a script: no id.
      {Kind::kPlain, "", false, ActivationTime::kServerTime},
      {Kind::kStartupId, "launcher-1-host-2_TIME12345", false, ActivationTime::kLaunchTime},
      // An id without a usable time is no better than none.
      {Kind::kStartupId, "launcher-1-host-2", false, ActivationTime::kServerTime},
      {Kind::kStartupId, "launcher_TIME4294967296", false, ActivationTime::kServerTime},
      // A Wayland token means nothing to an X server.
      {Kind::kActivationToken, "token_TIME12345", false, ActivationTime::kServerTime},
      // A minimised window stays minimised, whatever the request.
      {Kind::kPlain, "", true, ActivationTime::kNone},
      {Kind::kStartupId, "launcher-1-host-2_TIME12345", true, ActivationTime::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.token) + (c.minimised ? " minimised" : ""));
    EXPECT_EQ(ActivationTimeFor(ActivationRequest{c.kind, c.token}, c.minimised), c.expected);
  }
}

}  // namespace
}  // namespace tavolin

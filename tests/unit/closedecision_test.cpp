// The close decision of the main window, driven as the session manager and
// the user drive it: a logout that is answered OK and then cancelled leaves
// every later close asking and logging as before.

#include "main/closedecision.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace tavolin {
namespace {

using testing::FakeDialogs;
using Close = CloseDecision::Close;

constexpr char kQuestion[] = "You are going to shutdown the cron services. Are you sure?";
constexpr int kOk = 1;
constexpr int kCancel = 2;

TEST(CloseDecisionTest, UsersCloseAsksAndFollowsTheAnswer) {
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  dialogs.answer = kCancel;
  EXPECT_EQ(decision.WindowClose(), Close::kRefused);
  dialogs.answer = kOk;
  EXPECT_EQ(decision.WindowClose(), Close::kOrderly);
  EXPECT_EQ(dialogs.confirmations, (std::vector<std::string>{kQuestion, kQuestion}));
}

TEST(CloseDecisionTest, LogoutThatEndsClosesWithoutAsking) {
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  EXPECT_TRUE(decision.SessionEndRequested(true));  // OK
  ASSERT_TRUE(decision.SessionQuitBegins());         // the session manager's quit
  EXPECT_EQ(decision.WindowClose(), Close::kSessionEnd);
  decision.SessionQuitEnds();
  EXPECT_EQ(dialogs.confirmations.size(), 1u);
}

TEST(CloseDecisionTest, LogoutAnsweredOkThenCancelledAsksAgain) {
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  EXPECT_TRUE(decision.SessionEndRequested(true));  // OK, then another program cancels
  // Exit, Ctrl+X or the window's close: the question again, and on OK the
  // orderly close that stops the scheduler and logs the exit.
  dialogs.answer = kCancel;
  EXPECT_EQ(decision.WindowClose(), Close::kRefused);
  dialogs.answer = kOk;
  EXPECT_EQ(decision.WindowClose(), Close::kOrderly);
  EXPECT_EQ(dialogs.confirmations.size(), 3u);
}

TEST(CloseDecisionTest, UsersCloseAfterACancelledLogoutForgetsIt) {
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  EXPECT_TRUE(decision.SessionEndRequested(true));
  dialogs.answer = kCancel;
  EXPECT_EQ(decision.WindowClose(), Close::kRefused);
  // A quit that comes later without a new logout is no session end.
  EXPECT_FALSE(decision.SessionQuitBegins());
  EXPECT_EQ(decision.WindowClose(), Close::kRefused);
  decision.SessionQuitEnds();
  EXPECT_EQ(dialogs.confirmations.size(), 3u);
}

TEST(CloseDecisionTest, LogoutRefusedKeepsEveryCloseAsking) {
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  dialogs.answer = kCancel;
  EXPECT_FALSE(decision.SessionEndRequested(true));
  EXPECT_FALSE(decision.SessionQuitBegins());
  dialogs.answer = kOk;
  EXPECT_EQ(decision.WindowClose(), Close::kOrderly);
  EXPECT_EQ(dialogs.confirmations.size(), 2u);
}

TEST(CloseDecisionTest, LogoutWithoutInteractionIsNotAskedNorRefused) {
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  EXPECT_TRUE(decision.SessionEndRequested(false));
  EXPECT_TRUE(dialogs.confirmations.empty());
  ASSERT_TRUE(decision.SessionQuitBegins());
  EXPECT_EQ(decision.WindowClose(), Close::kSessionEnd);
  decision.SessionQuitEnds();
  // A second logout, answered OK and cancelled: the close after it asks.
  EXPECT_TRUE(decision.SessionEndRequested(true));
  EXPECT_EQ(decision.WindowClose(), Close::kOrderly);
  EXPECT_EQ(dialogs.confirmations.size(), 2u);
}

}  // namespace
}  // namespace tavolin

// The close decision of the main window, driven as the session manager and
// the user drive it: a logout that is answered OK and then cancelled leaves
// every later close asking and logging as before.

#include "core/main/closedecision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

namespace tavolin {
namespace {

using testing::FakeDialogs;
using Close = CloseDecision::Close;

constexpr char kQuestion[] = "You are going to shutdown the cron services. Are you sure?";
constexpr int kOk = 1;
constexpr int kCancel = 2;

// One thing that happens, and what the decision must answer.
struct Step {
  enum Kind {
    kLogout = 0,            // the session manager asks, and lets the program ask
    kLogoutWithoutAsk = 1,  // the session manager asks, and lets nobody ask
    kQuit = 2,              // the session manager's quit reaches the application
    kClose = 3,             // Exit, Ctrl+X or the window's close
  };
  Kind kind;
  int answer;    // the user's answer to a question, if one is asked
  int expected;  // kLogout*, kQuit: 1 (may end, closes) or 0; kClose: a Close
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::size_t questions;  // how often the user was asked
};

const Case kCases[] = {
    {"UsersCloseFollowsTheAnswer",
     {{Step::kClose, kCancel, int(Close::kRefused)}, {Step::kClose, kOk, int(Close::kOrderly)}},
     2},
    // The session ends: its close neither asks nor logs.
    {"LogoutThatEnds", {{Step::kLogout, kOk, 1}, {Step::kQuit, kOk, 1}}, 1},
    // OK, then another program or the session manager cancels the logout:
    // the next close asks again, and on OK logs as every close does.
    {"LogoutAnsweredOkThenCancelled",
     {{Step::kLogout, kOk, 1},
      {Step::kClose, kCancel, int(Close::kRefused)},
      {Step::kClose, kOk, int(Close::kOrderly)}},
     3},
    // A quit that comes after the user's own close, with no new logout, is
    // no session end.
    {"UsersCloseForgetsACancelledLogout",
     {{Step::kLogout, kOk, 1},
      {Step::kClose, kCancel, int(Close::kRefused)},
      {Step::kQuit, kCancel, 0},
      {Step::kClose, kCancel, int(Close::kRefused)}},
     3},
    {"LogoutRefused",
     {{Step::kLogout, kCancel, 0},
      {Step::kQuit, kOk, 0},
      {Step::kClose, kOk, int(Close::kOrderly)}},
     2},
    {"LogoutWithoutAskingIsLetGo",
     {{Step::kLogoutWithoutAsk, kCancel, 1}, {Step::kQuit, kOk, 1}},
     0},
    {"SecondLogoutCancelled",
     {{Step::kLogoutWithoutAsk, kCancel, 1},
      {Step::kLogout, kOk, 1},
      {Step::kClose, kOk, int(Close::kOrderly)}},
     2},
};

class CloseDecisionTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CloseDecisionTest, Answers) {
  const Case& c = kCases[GetParam()];
  FakeDialogs dialogs;
  CloseDecision decision(dialogs);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    dialogs.answer = step.answer;
    switch (step.kind) {
      case Step::kLogout:
      case Step::kLogoutWithoutAsk:
        EXPECT_EQ(decision.SessionEndRequested(step.kind == Step::kLogout), step.expected == 1);
        break;
      case Step::kQuit: {
        const bool closes = decision.SessionQuitBegins();
        EXPECT_EQ(closes, step.expected == 1);
        // The window closes inside the quit: quietly.
        if (closes) {
          EXPECT_EQ(decision.WindowClose(), Close::kSessionEnd);
        }
        decision.SessionQuitEnds();
        break;
      }
      case Step::kClose: EXPECT_EQ(int(decision.WindowClose()), step.expected); break;
    }
  }
  EXPECT_EQ(dialogs.confirmations, std::vector<std::string>(c.questions, kQuestion));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDecisionTest,
                         ::testing::Range(std::size_t{0}, std::size(kCases)),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                           return std::string(kCases[test.param].name);
                         });

}  // namespace
}  // namespace tavolin

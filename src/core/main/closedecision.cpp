#include "core/main/closedecision.h"

namespace tavolin {

namespace {
constexpr char kCloseQuestion[] = "You are going to shutdown the cron services. Are you sure?";
}  // namespace

bool CloseDecision::ConfirmClose() { return dialogs_.ConfirmClose(kCloseQuestion) == 1; }

bool CloseDecision::SessionEndRequested(bool mayAsk) {
  logoutLetGo_ = !mayAsk || ConfirmClose();
  return logoutLetGo_;
}

bool CloseDecision::SessionQuitBegins() {
  sessionQuit_ = logoutLetGo_;
  return sessionQuit_;
}

CloseDecision::Close CloseDecision::WindowClose() {
  if (sessionQuit_) return Close::kSessionEnd;
  // A close of the user's own asks, whatever an earlier logout answered.
  logoutLetGo_ = false;
  return ConfirmClose() ? Close::kOrderly : Close::kRefused;
}

}  // namespace tavolin

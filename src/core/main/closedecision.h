#pragma once
// Whether a close of the main window asks, and what it does then. Kept
// apart from the window so that a test can drive it with the session
// manager's requests and stand-in dialogs.

#include "core/platform/dialogs.h"

namespace tavolin {

class CloseDecision {
 public:
  enum class Close {
    kRefused = 0,     // Cancel: the window stays, nothing is logged
    kOrderly = 1,     // OK: stop the scheduler, log the exit, close the log
    kSessionEnd = 2,  // the session ends after a logout let go: close, log nothing
  };

  explicit CloseDecision(Dialogs& dialogs) : dialogs_(dialogs) {}

  // The close confirmation: true when the user chose OK.
  bool ConfirmClose();

  // The session manager asks whether the session may end; `mayAsk` is
  // whether it lets the program ask the user. True: the session may end.
  bool SessionEndRequested(bool mayAsk);

  // The application's quit, with which the session manager ends the
  // session. True when the last logout was let go: the window is then
  // closed at once without asking, and SessionQuitEnds called after. A
  // logout that another program or the session manager cancelled never
  // comes to this, so the next close asks again.
  bool SessionQuitBegins();
  void SessionQuitEnds() { sessionQuit_ = false; }

  // A close of the window: Exit, Ctrl+X, the window's close, or the close of
  // the session's quit.
  Close WindowClose();

 private:
  Dialogs& dialogs_;
  bool logoutLetGo_ = false;  // the last session-end request was not refused
  bool sessionQuit_ = false;  // within the quit of a session that ends
};

}  // namespace tavolin

#pragma once
// The first copy comes forward for a second start: its window is brought to
// the top and activated, a minimised window staying minimised.
// - X11: a window manager that prevents focus stealing (KWin, xfwm4) grants
//   the activation only for a time later than the user's last action in the
//   window that has the focus. With a startup notification id the
//   activation carries the id's timestamp, and the id's startup sequence is
//   completed (the "remove" message on the root window), so the launcher's
//   busy cursor goes. Without one (a start from a terminal or a script) the
//   first copy asks the X server for its time, the way the window manager
//   reads it too: a zero-length append to a property of its own window,
//   whose PropertyNotify event carries the server's time, and activates
//   with that time, which the toolkit also takes for the window's
//   _NET_WM_USER_TIME.
// - Wayland: with an xdg-activation token the window is activated through
//   xdg-activation with it (the toolkit reads XDG_ACTIVATION_TOKEN when a
//   window asks to be activated; the variable never outlives the call, so
//   launched programs do not inherit it). Without one the compositor
//   decides.

#include <cstdint>

#include "ui/app/singleinstance.h"

namespace tavolin {

class TFMain;

// Brings the main window forward for the request.
void BringForward(TFMain* window, const ActivationRequest& request);

// The timestamp in a startup id ("..._TIME1234"), 0 when it has none.
unsigned long StartupIdTime(const std::string& startupId);

// The time an activation on X11 carries, as _NET_ACTIVE_WINDOW's
// timestamp.
enum class ActivationTime : std::uint8_t {
  kNone = 0,        // a minimised window is only raised: no activation
  kLaunchTime = 1,  // the time of the launch in the startup id
  kServerTime = 2,  // a fresh time of the X server's, asked for now
};
// Which time for a request to a window that is minimised or not: the
// launch's time where the startup id has one; else (no id, an id without a
// time, a Wayland token that reached a copy on X11) the server's.
ActivationTime ActivationTimeFor(const ActivationRequest& request, bool minimised);

}  // namespace tavolin

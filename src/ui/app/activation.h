#pragma once
// The first copy comes forward for a second start: its window is brought to
// the top and activated, a minimised window staying minimised.
// - X11: with a startup notification id the activation carries the id's
//   timestamp, and the id's startup sequence is completed (the "remove"
//   message on the root window), so the launcher's busy cursor goes.
// - Wayland: with an xdg-activation token the window is activated through
//   xdg-activation with it (the toolkit reads XDG_ACTIVATION_TOKEN when a
//   window asks to be activated; the variable never outlives the call, so
//   launched programs do not inherit it).

#include "ui/app/singleinstance.h"

namespace tavolin {

class TFMain;

// Brings the main window forward for the request.
void BringForward(TFMain* window, const ActivationRequest& request);

// The timestamp in a startup id ("..._TIME1234"), 0 when it has none.
unsigned long StartupIdTime(const std::string& startupId);

}  // namespace tavolin

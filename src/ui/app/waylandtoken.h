#pragma once
// An xdg-activation token for a second start that has none of its own (one
// started from a terminal): asked of the Wayland compositor named by
// WAYLAND_DISPLAY on a connection of our own, with the app id "tavolin".
// The first copy then activates its window with it. Empty when there is no
// compositor, it lacks xdg-activation-v1, or it does not answer within
// about a second.

#include <string>

namespace tavolin {

std::string RequestWaylandActivationToken();

}  // namespace tavolin

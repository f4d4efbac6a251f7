#pragma once
// The session bus, where there is none.
//
// With DBUS_SESSION_BUS_ADDRESS unset, the D-Bus libraries in our process
// (the toolkit's, GIO's) look for the per-user bus at $XDG_RUNTIME_DIR/bus
// and, when nothing listens there, start a bus daemon of their own through
// the X server (autolaunch), which outlives us. DoWithoutSessionBusAutolaunch
// names the per-user address for this process only: a bus there is used as
// before, and where there is none a connection simply fails. The programs we
// launch get our environment without that name (LaunchEnvironment), exactly
// as it would be otherwise.

#include <vector>

namespace tavolin {

// Call once at start, before the toolkit and before any other thread.
void DoWithoutSessionBusAutolaunch();

// Whether DoWithoutSessionBusAutolaunch set the address.
bool SessionBusAddressIsOurs();

// Our environment as launched programs get it, null-terminated; valid until
// the environment changes.
std::vector<char*> LaunchEnvironment();

}  // namespace tavolin

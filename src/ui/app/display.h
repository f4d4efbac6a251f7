#pragma once
// Whether the toolkit will find a display, asked before it is started: the
// toolkit itself ends the program with a message of its own when the
// display it chose cannot be opened.

namespace tavolin {

// True when a display that the toolkit may choose can be connected to: the
// Wayland compositor named by WAYLAND_DISPLAY (or handed over in
// WAYLAND_SOCKET), the X server named by DISPLAY; or, unless `seenOnly`,
// when QT_QPA_PLATFORM names a platform that needs neither (offscreen,
// minimal, ...), where windows are made but nobody sees them.
// The connection that found the display stays open until
// ReleaseDisplayProbe(), to be called once the toolkit holds its own.
bool DisplayReachable(bool seenOnly = false);
void ReleaseDisplayProbe();

}  // namespace tavolin

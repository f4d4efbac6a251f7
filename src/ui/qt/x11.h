#pragma once
// The few X11 requests of the program, on the toolkit's own connection:
// atoms, properties of 32-bit values, and client messages to the root
// window (the window manager's requests, startup notification).

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace tavolin::x11 {

// The toolkit's connection to the X server; nullptr on another platform.
xcb_connection_t* ToolkitConnection();

// The atom named `name`; XCB_ATOM_NONE when the server gives none.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name);

// The root window of the first screen; XCB_WINDOW_NONE without one.
xcb_window_t FirstRoot(xcb_connection_t* connection);
// The root window of the screen that holds `window`; XCB_WINDOW_NONE when
// the server does not tell.
xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window);

// The 32-bit values of `window`'s `property` of `type`, at most `count`;
// none when it is not set or does not hold 32-bit values.
std::optional<std::vector<std::uint32_t>> Property32(xcb_connection_t* connection,
                                                     xcb_window_t window, xcb_atom_t property,
                                                     xcb_atom_t type, std::uint32_t count);

// Asks the server for its time: a zero-length append to `property` of
// `window` changes nothing, yet the server answers it with a PropertyNotify
// event that carries its time, to every client that selects property
// changes on the window (the toolkit's windows do).
void TouchProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);

// A request to the window manager about `window`: a client message of
// `type` with up to five 32-bit values, sent to the root window `root` as
// the window manager listens there (substructure notify and redirect).
void AskWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                      xcb_atom_t type, std::initializer_list<std::uint32_t> data);

// A text for whoever listens on the root window `root` (the startup
// notification protocol): client messages of 20 bytes each on the root
// window itself, the first of type `first` and the rest of type `more`,
// the text ended by a zero byte.
void SendRootText(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t first,
                  xcb_atom_t more, std::string_view text);

}  // namespace tavolin::x11

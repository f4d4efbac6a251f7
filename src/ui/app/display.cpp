#include "ui/app/display.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tavolin {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The probe's connection that reached the display, kept until the toolkit
// holds its own: an X server that is left without a client resets (as one
// that xinit or xvfb-run starts does), and refuses the connections that
// come while it does.
wl_display* heldWayland = nullptr;
xcb_connection_t* heldX = nullptr;

bool WaylandReachable() {
  // A socket handed over is for the toolkit alone: connecting here would
  // take it.
  if (IsSet("WAYLAND_SOCKET")) return true;
  if (!IsSet("WAYLAND_DISPLAY")) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  ReleaseDisplayProbe();
  heldWayland = display;
  return true;
}

bool X11Reachable() {
  if (!IsSet("DISPLAY")) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  ReleaseDisplayProbe();
  heldX = connection;
  return true;
}

}  // namespace

void ReleaseDisplayProbe() {
  if (heldWayland != nullptr) wl_display_disconnect(heldWayland);
  if (heldX != nullptr) xcb_disconnect(heldX);
  heldWayland = nullptr;
  heldX = nullptr;
}

bool DisplayReachable(bool seenOnly) {
  const char* named = std::getenv("QT_QPA_PLATFORM");
  if (named == nullptr || *named == '\0') return WaylandReachable() || X11Reachable();
  // A list of platforms tried in turn, each "name" or "name:options".
  std::string_view rest(named);
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view item = rest.substr(0, semicolon);
    const std::string_view name = item.substr(0, item.find(':'));
    if (name == "xcb") {
      if (X11Reachable()) return true;
    } else if (name == "wayland" || name.starts_with("wayland-")) {
      if (WaylandReachable()) return true;
    } else if (!name.empty() && !seenOnly) {
      return true;  // a platform of its own kind: the toolkit will tell
    }
    if (semicolon == std::string_view::npos) return false;
    rest.remove_prefix(semicolon + 1);
  }
}

}  // namespace tavolin

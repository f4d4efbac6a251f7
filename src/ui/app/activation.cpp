/*
 * Raises the main window for a second start and finishes the launcher's startup sequence.
 * BringForward works in two stages: the toolkit's own raise, with a Wayland token in the
 * environment if there is one, then, for a startup id on an X11 connection, messages to the root
 * window. StartupIdTime supplies the timestamp for the activation message.
 */
#include "ui/app/activation.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>

#include "ui/main/umain.h"
#include "ui/qt/x11.h"

namespace tavolin {

namespace {

// A startup notification message to the root window.
void SendStartupMessage(xcb_connection_t* connection, const std::string& message) {
  const xcb_window_t root = x11::FirstRoot(connection);
  const xcb_atom_t begin = x11::Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = x11::Atom(connection, "_NET_STARTUP_INFO");
  if (root == XCB_WINDOW_NONE || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  x11::SendRootText(connection, root, begin, more, message);
}

// _NET_ACTIVE_WINDOW from an application, with the time of the user's
// action that started the second copy.
void SendActiveWindow(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  const xcb_window_t root = x11::FirstRoot(connection);
  const xcb_atom_t active = x11::Atom(connection, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return;
  x11::AskWindowManager(connection, root, window, active, {1 /* an application */, time});
}

}  // namespace

unsigned long StartupIdTime(const std::string& startupId) {
  const std::size_t at = startupId.rfind("_TIME");
  if (at == std::string::npos) return 0;
  // Everything after the last "_TIME" must be digits: "a_TIME1234" gives 1234, "a_TIME12x" gives
  // 0. Ten digits are enough for 4294967295, the largest 32-bit time, and cannot overflow the
  // 64-bit parse; 4294967296 gives 0.
  const std::string digits = startupId.substr(at + 5);
  if (digits.empty() || digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
  return value <= 0xFFFFFFFFull ? static_cast<unsigned long>(value) : 0;
}

void BringForward(TFMain* window, const ActivationRequest& request) {
  // Read before BringToTop, so it tells the state the request found.
  const bool minimised = window->isMinimized();
  const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
  const bool token = request.kind == ActivationRequest::Kind::kActivationToken && wayland;
  if (token) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(request.token));
  window->BringToTop();
  if (token) qunsetenv("XDG_ACTIVATION_TOKEN");

  if (request.kind != ActivationRequest::Kind::kStartupId) return;
  xcb_connection_t* connection = x11::ToolkitConnection();
  if (connection == nullptr) return;
  const unsigned long time = StartupIdTime(request.token);
  // Without a window handle, winId() would create a native window as a side effect. The "remove"
  // message below goes out even when this activation is skipped.
  if (!minimised && time != 0 && window->windowHandle() != nullptr)
    SendActiveWindow(connection, static_cast<xcb_window_t>(window->winId()),
                     static_cast<uint32_t>(time));
  SendStartupMessage(connection, "remove: ID=" + request.token);
  xcb_flush(connection);
}

}  // namespace tavolin

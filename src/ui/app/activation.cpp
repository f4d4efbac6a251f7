#include "ui/app/activation.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "ui/main/umain.h"

namespace tavolin {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_window_t RootOf(xcb_connection_t* connection) {
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// A startup notification message: text in 20-byte pieces to the root
// window, the first of type _NET_STARTUP_INFO_BEGIN, ended by a zero byte.
void SendStartupMessage(xcb_connection_t* connection, const std::string& message) {
  const xcb_window_t root = RootOf(connection);
  const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
  if (root == XCB_WINDOW_NONE || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  const std::size_t length = message.size() + 1;  // with the zero byte
  for (std::size_t sent = 0; sent < length; sent += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    event.type = sent == 0 ? begin : more;
    std::memcpy(event.data.data8, message.c_str() + sent, std::min<std::size_t>(20, length - sent));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
}

// _NET_ACTIVE_WINDOW from an application, with the time of the user's
// action that started the second copy.
void SendActiveWindow(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  const xcb_window_t root = RootOf(connection);
  const xcb_atom_t active = Atom(connection, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = active;
  event.data.data32[0] = 1;  // source: an application
  event.data.data32[1] = time;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

unsigned long StartupIdTime(const std::string& startupId) {
  const std::size_t at = startupId.rfind("_TIME");
  if (at == std::string::npos) return 0;
  const std::string digits = startupId.substr(at + 5);
  if (digits.empty() || digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
  return value <= 0xFFFFFFFFull ? static_cast<unsigned long>(value) : 0;
}

void BringForward(TFMain* window, const ActivationRequest& request) {
  const bool minimised = window->isMinimized();
  const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
  const bool token = request.kind == ActivationRequest::Kind::kActivationToken && wayland;
  if (token) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(request.token));
  window->BringToTop();
  if (token) qunsetenv("XDG_ACTIVATION_TOKEN");

  if (request.kind != ActivationRequest::Kind::kStartupId) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const unsigned long time = StartupIdTime(request.token);
  if (!minimised && time != 0 && window->windowHandle() != nullptr)
    SendActiveWindow(connection, static_cast<xcb_window_t>(window->winId()),
                     static_cast<uint32_t>(time));
  SendStartupMessage(connection, "remove: ID=" + request.token);
  xcb_flush(connection);
}

}  // namespace tavolin

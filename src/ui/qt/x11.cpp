/*
 * Wraps a few xcb calls on a connection the caller passes in. The lookups that ask the server wait
 * for its reply, copy what they need and free it, since xcb hands a reply over as malloc'ed
 * memory; FirstRoot reads the connection's setup data instead. The senders only queue their
 * requests, which stay in xcb's buffer until the connection is flushed.
 */
#include "ui/qt/x11.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavolin::x11 {

namespace {

void SendToRoot(xcb_connection_t* connection, xcb_window_t root,
                const xcb_client_message_event_t& event, std::uint32_t mask) {
  xcb_send_event(connection, 0, root, mask, reinterpret_cast<const char*>(&event));
}

}  // namespace

xcb_connection_t* ToolkitConnection() {
  // The QGuiApplication must already exist here.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 is only_if_exists: an unknown name is made into a new atom, so XCB_ATOM_NONE comes back
  // only when the request fails.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_window_t FirstRoot(xcb_connection_t* connection) {
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (geometry == nullptr) return XCB_WINDOW_NONE;
  const xcb_window_t root = geometry->root;
  std::free(geometry);
  return root;
}

// A property of another type than asked still answers with its real format but without data. A
// 32-bit one of the wrong type therefore gives an empty vector, not nullopt: check the size before
// indexing.
std::optional<std::vector<std::uint32_t>> Property32(xcb_connection_t* connection,
                                                     xcb_window_t window, xcb_atom_t property,
                                                     xcb_atom_t type, std::uint32_t count) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::vector<std::uint32_t>> values;
  if (reply->format == 32) {
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 16 bytes make 4 values.
    const int length = xcb_get_property_value_length(reply) / 4;
    values.emplace(first, first + length);
  }
  std::free(reply);
  return values;
}

void TouchProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  // An append must match the type and format the property already has, so `property` must be unset
  // or hold an 8-bit STRING.
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0,
                      nullptr);
}

void AskWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                      xcb_atom_t type, std::initializer_list<std::uint32_t> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  // A sixth value would be dropped; values not given stay zero.
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 5), event.data.data32);
  SendToRoot(connection, root, event,
             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}

void SendRootText(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t first,
                  xcb_atom_t more, std::string_view text) {
  const std::string message(text);
  const std::size_t length = message.size() + 1;  // with the zero byte
  // A text of 45 characters makes 46 bytes, sent as 20, 20 and 6. One of 20 characters needs a
  // second message for the zero byte alone, and an empty text still sends one message.
  for (std::size_t sent = 0; sent < length; sent += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    event.type = sent == 0 ? first : more;
    std::memcpy(event.data.data8, message.c_str() + sent, std::min<std::size_t>(20, length - sent));
    SendToRoot(connection, root, event, XCB_EVENT_MASK_PROPERTY_CHANGE);
  }
}

}  // namespace tavolin::x11

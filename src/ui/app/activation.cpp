#include "ui/app/activation.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "ui/main/umain.h"
#include "ui/qt/x11.h"

namespace tavolin {

namespace {

// How long the server's time is waited for before the window is brought
// forward without it. The server answers at once; this is for a connection
// that goes away meanwhile.
constexpr int kServerTimeWaitMs = 2000;

// A startup notification message to the root window.
void SendStartupMessage(xcb_connection_t* connection, const std::string& message) {
  const xcb_window_t root = x11::FirstRoot(connection);
  const xcb_atom_t begin = x11::Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = x11::Atom(connection, "_NET_STARTUP_INFO");
  if (root == XCB_WINDOW_NONE || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  x11::SendRootText(connection, root, begin, more, message);
}

// _NET_ACTIVE_WINDOW from an application, with the time of the user's
// action that started the second copy, or the server's time.
void SendActiveWindow(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  const xcb_window_t root = x11::FirstRoot(connection);
  const xcb_atom_t active = x11::Atom(connection, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return;
  x11::AskWindowManager(connection, root, window, active, {1 /* an application */, time});
}

// Brings the window forward and asks the window manager to activate the
// window that came up (the window, or its open modal box) with `time`.
void ActivateAt(TFMain* window, uint32_t time) {
  QWidget* active = window->BringToTop();
  xcb_connection_t* connection = x11::ToolkitConnection();
  if (active == nullptr || connection == nullptr || active->windowHandle() == nullptr) return;
  SendActiveWindow(connection, static_cast<xcb_window_t>(active->winId()), time);
  xcb_flush(connection);
}

// Waits for the server's answer to a zero-length change of a property of
// the window, then brings the window forward with the time it carries. The
// event goes on to the toolkit, which takes its time for the window's own:
// the activation is queued behind that. Deletes itself when done.
class ServerTimeWaiter : public QObject, public QAbstractNativeEventFilter {
 public:
  static void Start(TFMain* window) {
    xcb_connection_t* connection = x11::ToolkitConnection();
    if (connection == nullptr || window->windowHandle() == nullptr) {
      ActivateAt(window, XCB_CURRENT_TIME);
      return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t property = x11::Atom(connection, "_TAVOLIN_TIME");
    if (property == XCB_ATOM_NONE) {
      ActivateAt(window, XCB_CURRENT_TIME);
      return;
    }
    new ServerTimeWaiter(window, id, property);
    x11::TouchProperty(connection, id, property);
    xcb_flush(connection);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (done_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != id_ || notify->atom != property_) return false;
    Finish(notify->time);
    return false;
  }

 private:
  ServerTimeWaiter(TFMain* window, xcb_window_t id, xcb_atom_t property)
      : QObject(window), window_(window), id_(id), property_(property) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    QTimer::singleShot(kServerTimeWaitMs, this, [this] { Finish(XCB_CURRENT_TIME); });
  }

  void Finish(uint32_t time) {
    if (done_) return;
    done_ = true;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    QMetaObject::invokeMethod(
        this,
        [this, time] {
          if (window_) ActivateAt(window_, time);
          deleteLater();
        },
        Qt::QueuedConnection);
  }

  QPointer<TFMain> window_;
  const xcb_window_t id_;
  const xcb_atom_t property_;
  bool done_ = false;
};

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

ActivationTime ActivationTimeFor(const ActivationRequest& request, bool minimised) {
  if (minimised) return ActivationTime::kNone;
  if (request.kind == ActivationRequest::Kind::kStartupId && StartupIdTime(request.token) != 0)
    return ActivationTime::kLaunchTime;
  return ActivationTime::kServerTime;
}

void BringForward(TFMain* window, const ActivationRequest& request) {
  xcb_connection_t* connection = x11::ToolkitConnection();
  if (connection == nullptr) {
    // Wayland: the token, where there is one, goes with the activation.
    const bool token = request.kind == ActivationRequest::Kind::kActivationToken &&
                       QGuiApplication::platformName() == QLatin1String("wayland");
    if (token) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(request.token));
    window->BringToTop();
    if (token) qunsetenv("XDG_ACTIVATION_TOKEN");
    return;
  }

  switch (ActivationTimeFor(request, window->isMinimized())) {
    case ActivationTime::kNone: window->BringToTop(); break;
    case ActivationTime::kLaunchTime:
      ActivateAt(window, static_cast<uint32_t>(StartupIdTime(request.token)));
      break;
    case ActivationTime::kServerTime: ServerTimeWaiter::Start(window); break;
  }
  if (request.kind == ActivationRequest::Kind::kStartupId)
    SendStartupMessage(connection, "remove: ID=" + request.token);
  xcb_flush(connection);
}

}  // namespace tavolin

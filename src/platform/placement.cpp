#include "platform/placement.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavolin {

QPoint CenterPosition(QSize screen, QSize form) {
  return {(screen.width() - form.width()) / 2, (screen.height() - form.height()) / 2};
}

FramePlacement::Request FramePlacement::Target(const QRect& screen, QSize clientSize,
                                               const QMargins& frame) const {
  const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize client = outerSize_ ? *outerSize_ - frameSize : clientSize;
  return {client, screen.topLeft() + CenterPosition(screen.size(), client + frameSize)};
}

std::optional<FramePlacement::Request> FramePlacement::Observe(const QRect& screen,
                                                               const QRect& client,
                                                               const QMargins& frame,
                                                               bool confirmed) {
  if (!following_) return std::nullopt;
  const Request target = Target(screen, client.size(), frame);
  const Request now{client.size(), client.topLeft() - QPoint(frame.left(), frame.top())};
  if (!frame_ || *frame_ != frame) {
    // First seen, or the window manager has given (or changed) the frame.
    // A frame that comes with another size than asked for is the window
    // manager's own resize (a maximise), not a frame to fit.
    const bool resized = confirmed && asked_ && client.size() != asked_->clientSize;
    frame_ = frame;
    if (resized) {
      following_ = false;
      return std::nullopt;
    }
    asked_ = target;
    if (now == target) return std::nullopt;
    return target;
  }
  if (now == target) return std::nullopt;
  // The toolkit's own change (a box laying itself out): placed again.
  if (!confirmed) {
    asked_ = target;
    return target;
  }
  // The window system puts it elsewhere than asked: the user moved or
  // resized it (or the window manager overrules the request), and it stays
  // where it is put. A window system grants a request without news, so no
  // report tells a late answer from the user's move.
  following_ = false;
  return std::nullopt;
}

namespace {

class FrameKeeper;

// Tells the keepers when the window manager sets or changes a window's
// _NET_FRAME_EXTENTS. Qt reads the new frame on the next request for it but
// sends no event of its own, so the check is queued behind Qt's handling.
// Lives as long as the application object.
class FrameExtentsWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  static FrameExtentsWatch* Instance() {
    static QPointer<FrameExtentsWatch> watch;
    if (watch.isNull() && QCoreApplication::instance() != nullptr) {
      watch = new FrameExtentsWatch(QCoreApplication::instance());
    }
    return watch.data();
  }

  void Add(FrameKeeper* keeper) { keepers_.push_back(keeper); }
  void Remove(FrameKeeper* keeper) {
    keepers_.erase(std::remove(keepers_.begin(), keepers_.end(), keeper), keepers_.end());
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  explicit FrameExtentsWatch(QObject* parent);

  xcb_atom_t frameExtents_ = XCB_ATOM_NONE;
  std::vector<FrameKeeper*> keepers_;
};

// Watches one window's geometry, frame and state and applies the placement.
class FrameKeeper : public QObject {
 public:
  FrameKeeper(QWidget* window, std::optional<QSize> outerSize)
      : QObject(window), window_(window), outerSize_(outerSize), placement_(outerSize) {
    window->installEventFilter(this);
    watch_ = FrameExtentsWatch::Instance();
    if (watch_) watch_->Add(this);
    Check(false);
  }
  ~FrameKeeper() override {
    if (watch_) watch_->Remove(this);
  }
  FrameKeeper(const FrameKeeper&) = delete;
  FrameKeeper& operator=(const FrameKeeper&) = delete;

  WId WindowId() const { return window_->internalWinId(); }

  void QueueCheck() {
    if (checkQueued_) return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          checkQueued_ = false;
          Check(false);
        },
        Qt::QueuedConnection);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        Check(false);
        break;
      case QEvent::Move:
      case QEvent::Resize:
        // Spontaneous: the window system reports where the window is now.
        Check(event->spontaneous());
        break;
      case QEvent::WindowStateChange:
        WindowStateChanged();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QMargins Frame() const {
    const QWindow* handle = window_->windowHandle();
    return handle != nullptr && handle->handle() != nullptr ? handle->frameMargins() : QMargins();
  }

  void Check(bool confirmed) {
    if (applying_ || maximised_) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QMargins frame = Frame();
    const std::optional<FramePlacement::Request> request =
        placement_.Observe(screen->geometry(), window_->geometry(), frame, confirmed);
    if (request) Apply(*request, frame);
  }

  void Apply(const FramePlacement::Request& request, const QMargins& frame) {
    applying_ = true;
    const QWindow* handle = window_->windowHandle();
    if (handle == nullptr || handle->handle() == nullptr) {
      // Not made yet: no frame, and the position asked for is the frame's.
      if (window_->size() != request.clientSize) window_->resize(request.clientSize);
      window_->move(request.framePosition);
    } else {
      window_->setGeometry(QRect(request.framePosition + QPoint(frame.left(), frame.top()),
                                 request.clientSize));
    }
    applying_ = false;
  }

  void WindowStateChanged() {
    if (!outerSize_) return;
    const bool maximised = (window_->windowState() & Qt::WindowMaximized) != 0;
    if (maximised && !maximised_) {
      // Undone after the toolkit has finished with the change; the window
      // manager then gives back the size and place from before.
      QMetaObject::invokeMethod(
          this, [this] { window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized); },
          Qt::QueuedConnection);
    }
    maximised_ = maximised;
  }

  QWidget* window_;
  QPointer<FrameExtentsWatch> watch_;
  std::optional<QSize> outerSize_;
  FramePlacement placement_;
  bool checkQueued_ = false;
  bool applying_ = false;
  bool maximised_ = false;
};

FrameExtentsWatch::FrameExtentsWatch(QObject* parent) : QObject(parent) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  static constexpr char kName[] = "_NET_FRAME_EXTENTS";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
  if (reply == nullptr) return;
  frameExtents_ = reply->atom;
  std::free(reply);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                          qintptr* /*result*/) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  if (notify->atom != frameExtents_) return false;
  for (FrameKeeper* keeper : keepers_) {
    if (keeper->WindowId() == notify->window) keeper->QueueCheck();
  }
  return false;
}

}  // namespace

void KeepCentred(QWidget* window) { new FrameKeeper(window, std::nullopt); }

void KeepOuterFrame(QWidget* window, QSize outerSize) { new FrameKeeper(window, outerSize); }

}  // namespace tavolin

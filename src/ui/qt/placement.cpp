#include "ui/qt/placement.h"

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
#include <vector>

#include "ui/qt/x11.h"

namespace tavolin {

QPoint CenterPosition(QSize screen, QSize form) {
  return {(screen.width() - form.width()) / 2, (screen.height() - form.height()) / 2};
}

QMargins ToolkitFrame(const QMargins& frame, qreal scale) {
  const int left = qRound(frame.left() / scale);
  const int top = qRound(frame.top() / scale);
  return {left, top, qRound((frame.left() + frame.right()) / scale) - left,
          qRound((frame.top() + frame.bottom()) / scale) - top};
}

FramePlacement::Request FramePlacement::Target(const QRect& screen, QSize clientSize,
                                               const QMargins& frame) const {
  const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  QSize client = outerSize_ ? *outerSize_ - frameSize : clientSize;
  if (outerSize_ && heldHeight_) client.setHeight(std::max(client.height(), *heldHeight_));
  return {client, screen.topLeft() + CenterPosition(screen.size(), client + frameSize)};
}

std::optional<FramePlacement::Request> FramePlacement::Observe(const QRect& screen,
                                                               const QRect& client,
                                                               const QMargins& frame,
                                                               bool confirmed) {
  const Request target = Target(screen, client.size(), frame);
  const Request now{client.size(), client.topLeft() - QPoint(frame.left(), frame.top())};
  PlacementEvent event;
  event.newFrame = frame_ != frame;
  event.maximisedFrame =
      std::find(maximisedFrames_.begin(), maximisedFrames_.end(), frame) != maximisedFrames_.end();
  event.atTarget = now == target;
  event.targetAsked = asked_ == target;
  event.resized = outerSize_ && asked_ && client.size() != asked_->clientSize;
  event.keptHigher = outerSize_ && confirmed && answerDue_ && asked_ &&
                     now.framePosition == asked_->framePosition &&
                     client.width() == asked_->clientSize.width() &&
                     client.height() > asked_->clientSize.height();
  event.confirmed = confirmed;
  if (confirmed) answerDue_ = false;
  const PlacementStep step = NextPlacementStep(phase_, event);
  phase_ = step.phase;
  switch (step.action) {
    case PlacementAction::kNoteMaximisedFrame: maximisedFrames_.push_back(frame); break;
    case PlacementAction::kTakeFrame: frame_ = frame; break;
    case PlacementAction::kTakeFrameInPlace:
      frame_ = frame;
      asked_ = target;
      break;
    case PlacementAction::kAsk:
      frame_ = frame;
      asked_ = target;
      answerDue_ = true;
      return target;
    case PlacementAction::kHoldHeight:
      heldHeight_ = client.height();
      asked_ = Target(screen, client.size(), frame);
      answerDue_ = true;
      return asked_;
    case PlacementAction::kNone:
    case PlacementAction::kForgetMaximisedFrames:
    case PlacementAction::kForgetAsked: break;
  }
  return std::nullopt;
}

void FramePlacement::SetMaximised(bool maximised) {
  maximised_ = maximised;
  PlacementEvent event;
  event.kind = maximised ? PlacementEventKind::kMaximised : PlacementEventKind::kUnmaximised;
  const PlacementStep step = NextPlacementStep(phase_, event);
  phase_ = step.phase;
  switch (step.action) {
    case PlacementAction::kForgetMaximisedFrames: maximisedFrames_.clear(); break;
    case PlacementAction::kForgetAsked: asked_.reset(); break;
    case PlacementAction::kNone:
    case PlacementAction::kNoteMaximisedFrame:
    case PlacementAction::kTakeFrame:
    case PlacementAction::kTakeFrameInPlace:
    case PlacementAction::kAsk:
    case PlacementAction::kHoldHeight: break;
  }
}

namespace {

class FrameKeeper;

// What the window manager does to the keepers' windows on X11, where Qt
// sends no event of its own: it sets or changes a window's frame
// (_NET_FRAME_EXTENTS; Qt reads the new frame on the next request for it, so
// the check is queued behind Qt's handling), and it maximises a window in one
// direction only (_NET_WM_STATE; Qt reports only a maximise in both). Lives
// as long as the application object.
class X11Watch : public QObject, public QAbstractNativeEventFilter {
 public:
  static X11Watch* Instance() {
    static QPointer<X11Watch> watch;
    if (watch.isNull() && QCoreApplication::instance() != nullptr) {
      watch = new X11Watch(QCoreApplication::instance());
    }
    return watch.data();
  }

  void Add(FrameKeeper* keeper) { keepers_.push_back(keeper); }
  void Remove(FrameKeeper* keeper) {
    keepers_.erase(std::remove(keepers_.begin(), keepers_.end(), keeper), keepers_.end());
  }

  bool Active() const { return connection_ != nullptr; }

  // Asks the window manager to take back any maximise of the window.
  void Unmaximise(xcb_window_t window) const;

  // The frame the window manager has given the window, as it stands now on
  // the server (the toolkit's copy may be older); none without one.
  std::optional<QMargins> FrameExtents(xcb_window_t window) const;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  explicit X11Watch(QObject* parent);
  // Whether the window manager has the window maximised now.
  bool Maximised(xcb_window_t window) const;

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t frameExtents_ = XCB_ATOM_NONE;
  xcb_atom_t state_ = XCB_ATOM_NONE;
  xcb_atom_t maximisedVert_ = XCB_ATOM_NONE;
  xcb_atom_t maximisedHorz_ = XCB_ATOM_NONE;
  std::vector<FrameKeeper*> keepers_;
};

// Watches one window's geometry, frame and state and applies the placement.
class FrameKeeper : public QObject {
 public:
  FrameKeeper(QWidget* window, std::optional<QSize> outerSize)
      : QObject(window), window_(window), outerSize_(outerSize), placement_(outerSize) {
    window->installEventFilter(this);
    watch_ = X11Watch::Instance();
    if (watch_) watch_->Add(this);
    Check(false);
  }
  ~FrameKeeper() override {
    if (watch_) watch_->Remove(this);
  }
  FrameKeeper(const FrameKeeper&) = delete;
  FrameKeeper& operator=(const FrameKeeper&) = delete;

  // An X11 window id is 32 bits wide, whatever the width of WId.
  xcb_window_t WindowId() const { return static_cast<xcb_window_t>(window_->internalWinId()); }
  bool KeepsOuterSize() const { return outerSize_.has_value(); }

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

  // The window manager has set or changed the frame.
  void FrameChanged() {
    // The frame of a maximised window is known for one at once, before the
    // window manager can give the window back with another.
    if (placement_.Maximised()) Check(false);
    QueueCheck();
  }

  // What the window manager says of a maximise of the window now.
  void WindowManagerMaximised(bool maximised) {
    if (maximised) {
      placement_.SetMaximised(true);
      const xcb_window_t window = WindowId();
      QMetaObject::invokeMethod(
          this,
          [this, window] {
            if (watch_) watch_->Unmaximise(window);
          },
          Qt::QueuedConnection);
    } else if (placement_.Maximised()) {
      placement_.SetMaximised(false);
      QueueCheck();
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Show: Check(false); break;
      case QEvent::Move:
      case QEvent::Resize:
        // Spontaneous: the window system reports where the window is now.
        Check(event->spontaneous());
        break;
      case QEvent::WindowStateChange: WindowStateChanged(); break;
      default: break;
    }
    return false;
  }

 private:
  QMargins Frame() const {
    const QWindow* handle = window_->windowHandle();
    if (handle == nullptr || handle->handle() == nullptr) return {};
    if (watch_ && watch_->Active()) {
      if (const std::optional<QMargins> extents = watch_->FrameExtents(WindowId())) {
        return ToolkitFrame(*extents, handle->devicePixelRatio());
      }
    }
    return handle->frameMargins();
  }

  void Check(bool confirmed) {
    if (applying_) return;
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
      window_->setGeometry(
          QRect(request.framePosition + QPoint(frame.left(), frame.top()), request.clientSize));
    }
    applying_ = false;
  }

  void WindowStateChanged() {
    if (!outerSize_) return;
    const bool maximised = (window_->windowState() & Qt::WindowMaximized) != 0;
    if (maximised) {
      // Undone after the toolkit has finished with the change; the window
      // manager then gives back the size and place from before.
      QMetaObject::invokeMethod(
          this, [this] { window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized); },
          Qt::QueuedConnection);
    }
    // On X11 the toolkit takes its own request to undo the maximise for
    // done: the window manager's word comes through the watch instead.
    if (watch_ && watch_->Active()) return;
    if (maximised) {
      placement_.SetMaximised(true);
    } else if (placement_.Maximised()) {
      placement_.SetMaximised(false);
      QueueCheck();
    }
  }

  QWidget* window_;
  QPointer<X11Watch> watch_;
  std::optional<QSize> outerSize_;
  FramePlacement placement_;
  bool checkQueued_ = false;
  bool applying_ = false;
};

X11Watch::X11Watch(QObject* parent) : QObject(parent) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  connection_ = x11::ToolkitConnection();
  if (connection_ == nullptr) return;
  frameExtents_ = x11::Atom(connection_, "_NET_FRAME_EXTENTS");
  state_ = x11::Atom(connection_, "_NET_WM_STATE");
  maximisedVert_ = x11::Atom(connection_, "_NET_WM_STATE_MAXIMIZED_VERT");
  maximisedHorz_ = x11::Atom(connection_, "_NET_WM_STATE_MAXIMIZED_HORZ");
  QCoreApplication::instance()->installNativeEventFilter(this);
}

bool X11Watch::Maximised(xcb_window_t window) const {
  const std::optional<std::vector<uint32_t>> atoms =
      x11::Property32(connection_, window, state_, XCB_ATOM_ATOM, 64);
  return atoms && std::any_of(atoms->begin(), atoms->end(), [this](uint32_t atom) {
           return atom == maximisedVert_ || atom == maximisedHorz_;
         });
}

std::optional<QMargins> X11Watch::FrameExtents(xcb_window_t window) const {
  const std::optional<std::vector<uint32_t>> values =
      x11::Property32(connection_, window, frameExtents_, XCB_ATOM_CARDINAL, 4);
  if (!values || values->size() != 4) return std::nullopt;
  // left, right, top, bottom
  const std::vector<uint32_t>& v = *values;
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

void X11Watch::Unmaximise(xcb_window_t window) const {
  if (connection_ == nullptr || !Maximised(window)) return;
  const xcb_window_t root = x11::RootOf(connection_, window);
  if (root == XCB_WINDOW_NONE) return;
  x11::AskWindowManager(connection_, root, window, state_,
                        {0 /* remove */, maximisedVert_, maximisedHorz_, 1 /* an application */});
  xcb_flush(connection_);
}

bool X11Watch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  if (notify->atom != frameExtents_ && notify->atom != state_) return false;
  for (FrameKeeper* keeper : keepers_) {
    if (keeper->WindowId() != notify->window) continue;
    if (notify->atom == frameExtents_) {
      keeper->FrameChanged();
    } else if (keeper->KeepsOuterSize()) {
      // Read at once, before the toolkit reports the geometry that comes
      // with the change.
      keeper->WindowManagerMaximised(Maximised(notify->window));
    }
  }
  return false;
}

}  // namespace

void KeepCentred(QWidget* window) { new FrameKeeper(window, std::nullopt); }

void KeepOuterFrame(QWidget* window, QSize outerSize) { new FrameKeeper(window, outerSize); }

}  // namespace tavolin

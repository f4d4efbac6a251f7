#pragma once
// Where the program's top-level windows stand: in the middle of the primary
// screen by their outer frame, the window manager's frame included; the main
// window also at a fixed outer size and never maximised.
//
// A window manager may keep a client higher than the fixed outer size leaves
// it (KWin keeps it at least as high as its title bar). It answers the
// request with the client higher than asked, at the place and width asked:
// that height holds, and the window is centred by the outer frame it makes.
//
// A window manager tells a window's frame only once it has mapped the window
// (on X11 through _NET_FRAME_EXTENTS), so a window is first placed by its own
// size and placed again when its frame becomes known, and again whenever the
// frame changes, until the user moves or resizes it. The frame's size is never
// guessed. Without a window manager the outer frame is the window itself, and
// the first placement is the last. Where the window system gives a client no
// say over its position (Wayland), the position asked for has no effect and
// the compositor places the window.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "core/main/placementphase.h"

class QWidget;

namespace tavolin {

// Where a window of the given outer size stands in the middle of the screen:
// (screen - form) / 2 in each direction, truncating toward zero.
QPoint CenterPosition(QSize screen, QSize form);

// An X11 window manager's frame (_NET_FRAME_EXTENTS, in the server's
// pixels) in the toolkit's pixels, `scale` of the server's making one of the
// toolkit's (QT_SCALE_FACTOR). The frame's width and height are rounded
// whole rather than each side, so that the outer size comes out as near as
// whole pixels of the toolkit allow.
QMargins ToolkitFrame(const QMargins& frame, qreal scale);

// The decisions of the placement, apart from any window: fed with what the
// window system reports of a window, it tells where the window must go. Its
// phases and the steps between them are in core/main/placementphase.h.
class FramePlacement {
 public:
  struct Request {
    QSize clientSize;      // the window's own size, without the frame
    QPoint framePosition;  // the top left corner of the outer frame
    bool operator==(const Request&) const = default;
  };

  // With `outerSize` the window is kept at that outer size (higher where the
  // window manager keeps the client higher); without it the window keeps its
  // own size and is only centred.
  explicit FramePlacement(std::optional<QSize> outerSize = std::nullopt) : outerSize_(outerSize) {}

  // What the window system reports now: the screen's geometry, the window's
  // own geometry and the frame around it. `confirmed` is true when the report
  // comes from the window system (the window manager has put the window
  // there), false when it is the toolkit's own account, such as a box laying
  // itself out. Returns the geometry to ask for, if the window must go
  // elsewhere. A confirmed report of another place or size than asked is the
  // user's doing (or the window manager's last word): from then on the
  // window stays where it is put, whatever its frame does.
  std::optional<Request> Observe(const QRect& screen, const QRect& client, const QMargins& frame,
                                 bool confirmed);

  // The window manager's word on a maximise of the window (in one direction
  // or both): true once it has maximised the window, false once it has
  // undone the maximise. In between, every report is the window manager's
  // own doing: nothing is asked for and nothing is taken for the user's.
  // Once it is undone the window is put back where it belongs, with the
  // frame it has by then, asked for once per frame: a frame it had only
  // while maximised is not yet the frame to fit, and until the window stands
  // where it belongs, a report elsewhere is the window manager's, not the
  // user's.
  void SetMaximised(bool maximised);
  bool Maximised() const { return maximised_; }

  // Where the window belongs with this frame on this screen (at least as
  // high as the window manager keeps the client).
  Request Target(const QRect& screen, QSize clientSize, const QMargins& frame) const;

  // False once the user has moved or resized the window (or the window
  // manager has put it elsewhere): nothing is asked for any more.
  bool Following() const { return phase_ != PlacementPhase::kLetGo; }

 private:
  std::optional<QSize> outerSize_;
  std::optional<QMargins> frame_;  // the frame of the last placement
  std::optional<Request> asked_;   // where it was last asked to stand
  // The window system's answer to the last request is still to come.
  bool answerDue_ = false;
  // The least client height the window manager keeps, once it has kept the
  // client higher than asked.
  std::optional<int> heldHeight_;
  PlacementPhase phase_ = PlacementPhase::kFollowing;
  bool maximised_ = false;                 // the window manager's last word, whatever the phase
  std::vector<QMargins> maximisedFrames_;  // frames seen only while maximised
};

// Places the top-level `window` in the middle of the primary screen by its
// outer frame now and keeps it there as described above. The window may be
// hidden or shown; the placement lives as long as the window.
void KeepCentred(QWidget* window);

// The same, and keeps the window's outer size at `outerSize`, or higher where
// the window manager keeps the client higher than that leaves. A maximise,
// even one the window manager does although the window offers none, is
// undone at once, and the window is put back at that outer size with the
// frame the window manager gives it then.
void KeepOuterFrame(QWidget* window, QSize outerSize);

}  // namespace tavolin

#pragma once
// The phases of a window's placement by its outer frame, and the step from
// one to the next, apart from any window and any geometry. The placement
// (FramePlacement) measures what the window system reports against what it
// has done so far, hands the step the facts as one event, and does what the
// step says.

namespace tavolin {

enum class PlacementPhase {
  // Placed, and placed again when the frame or the toolkit's own layout
  // changes.
  kFollowing = 0,
  // The window manager has the window maximised: every report is its own
  // doing; nothing is asked for and nothing is taken for the user's.
  kMaximised = 1,
  // The maximise undone, the window not yet back where it belongs: a report
  // elsewhere is the window manager's, not the user's.
  kRestoring = 2,
  // The user has moved or resized the window (or the window manager has put
  // it elsewhere): it stays where it is put, and nothing is asked for any
  // more. The last phase.
  kLetGo = 3,
};

enum class PlacementEventKind {
  kReport = 0,       // the window system (or the toolkit) reports the window's geometry
  kMaximised = 1,    // the window manager says it has maximised the window
  kUnmaximised = 2,  // the window manager says it has undone the maximise
};

// An event, with the facts of a report measured against the placement's own
// record (only a report has facts).
struct PlacementEvent {
  PlacementEventKind kind = PlacementEventKind::kReport;
  // The frame is seen for the first time, or is another than at the last
  // placement.
  bool newFrame = false;
  // The frame is one the window has had only while maximised.
  bool maximisedFrame = false;
  // The window stands where it belongs with this frame, at the size it
  // belongs.
  bool atTarget = false;
  // Where it belongs is where it was last asked to stand.
  bool targetAsked = false;
  // The window has another size than it was last asked for, where it is
  // kept at an outer size.
  bool resized = false;
  // The window manager's answer to the last request, where the window is
  // kept at an outer size: the place and width asked for, the client higher
  // than asked. It keeps the client at least that high (KWin keeps it as
  // high as its title bar).
  bool keptHigher = false;
  // The report comes from the window system (the window manager has put the
  // window there), not from the toolkit's own account.
  bool confirmed = false;
};

enum class PlacementAction {
  kNone = 0,                   // nothing to do
  kNoteMaximisedFrame = 1,     // the frame is one seen only while maximised
  kForgetMaximisedFrames = 2,  // a new maximise: no frame seen in it yet
  kForgetAsked = 3,            // nothing has been asked for since the maximise was undone
  kTakeFrame = 4,              // the frame is the one placed by; nothing is asked for
  kTakeFrameInPlace = 5,       // the same, and where the window stands is taken as asked for
  kAsk = 6,                    // take the frame, and ask for the window where it belongs
  kHoldHeight = 7,             // the client's height holds: ask for the window where it
                               // belongs at that height
};

struct PlacementStep {
  PlacementPhase phase = PlacementPhase::kFollowing;
  PlacementAction action = PlacementAction::kNone;
  bool operator==(const PlacementStep&) const = default;
};

// The phase after `event` in `phase`, and what to do.
PlacementStep NextPlacementStep(PlacementPhase phase, const PlacementEvent& event);

}  // namespace tavolin

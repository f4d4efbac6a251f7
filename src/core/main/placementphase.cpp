#include "core/main/placementphase.h"

namespace tavolin {

namespace {

using Action = PlacementAction;
using Phase = PlacementPhase;

PlacementStep FollowingReport(const PlacementEvent& event) {
  if (event.newFrame) {
    // First seen, or the window manager has given (or changed) the frame.
    // A frame that comes with another size than asked for is the window
    // manager's own resize (a maximise), not a frame to fit. A box keeps
    // the size it is given: a window manager that grants a scaled box its
    // size in steps of the scale gives it another than the toolkit asked.
    if (event.confirmed && event.resized) return {Phase::kLetGo, Action::kTakeFrame};
    if (event.atTarget) return {Phase::kFollowing, Action::kTakeFrameInPlace};
    return {Phase::kFollowing, Action::kAsk};
  }
  if (event.atTarget) return {Phase::kFollowing, Action::kNone};
  // Not the user's resize: the window manager gives no lower client than
  // that, and the outer frame with it is the one to centre.
  if (event.keptHigher) return {Phase::kFollowing, Action::kHoldHeight};
  // The toolkit's own change (a box laying itself out): placed again.
  if (!event.confirmed) return {Phase::kFollowing, Action::kAsk};
  // The window system puts it elsewhere than asked: the user moved or
  // resized it (or the window manager overrules the request), and it stays
  // where it is put. A window system grants a request without news, so no
  // report tells a late answer from the user's move.
  return {Phase::kLetGo, Action::kNone};
}

PlacementStep RestoringReport(const PlacementEvent& event) {
  // The window manager gives the frame back after it has said the maximise
  // is undone, and the reports of where it had the window may come later
  // still.
  if (event.maximisedFrame) return {Phase::kRestoring, Action::kNone};
  if (event.atTarget) return {Phase::kFollowing, Action::kTakeFrameInPlace};
  if (event.keptHigher) return {Phase::kRestoring, Action::kHoldHeight};
  // Asked once per frame: until the window stands where it belongs, a
  // report elsewhere is a request not granted yet.
  if (event.targetAsked) return {Phase::kRestoring, Action::kTakeFrame};
  return {Phase::kRestoring, Action::kAsk};
}

}  // namespace

PlacementStep NextPlacementStep(PlacementPhase phase, const PlacementEvent& event) {
  switch (event.kind) {
    case PlacementEventKind::kMaximised:
      // Said twice, a maximise is one; once let go, the window is the
      // window manager's and the user's.
      if (phase == Phase::kFollowing || phase == Phase::kRestoring) {
        return {Phase::kMaximised, Action::kForgetMaximisedFrames};
      }
      return {phase, Action::kNone};
    case PlacementEventKind::kUnmaximised:
      if (phase == Phase::kMaximised) return {Phase::kRestoring, Action::kForgetAsked};
      return {phase, Action::kNone};
    case PlacementEventKind::kReport: break;
  }
  switch (phase) {
    case Phase::kFollowing: return FollowingReport(event);
    case Phase::kMaximised:
      // The frames it has while maximised are noted, so that none of them
      // is fitted once the maximise is undone.
      if (event.newFrame && !event.maximisedFrame) {
        return {Phase::kMaximised, Action::kNoteMaximisedFrame};
      }
      return {Phase::kMaximised, Action::kNone};
    case Phase::kRestoring: return RestoringReport(event);
    case Phase::kLetGo: break;
  }
  return {Phase::kLetGo, Action::kNone};
}

}  // namespace tavolin

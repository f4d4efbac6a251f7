// Placement by the outer frame: the decisions from what the window system
// reports, and a real window kept at its outer size on the offscreen platform.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "core/main/placementphase.h"
#include "qtapp.h"
#include "ui/qt/placement.h"

namespace tavolin {
namespace {

using Request = FramePlacement::Request;

const QRect kScreen(0, 0, 1280, 1024);
const QSize kOuter(344, 79);
const QMargins kNoFrame;
const QMargins kFrame(1, 20, 1, 5);  // left, top, right, bottom

// The client area of a window whose outer frame stands at `outer`.
QRect Client(QPoint outer, QSize client, const QMargins& frame) {
  return {outer + QPoint(frame.left(), frame.top()), client};
}

TEST(FramePlacementTest, TargetCentresTheOuterFrame) {
  struct Case {
    QRect screen;
    std::optional<QSize> outer;
    QSize client;
    QMargins frame;
    Request expected;
  };
  const Case cases[] = {
      // Without a frame the window itself is the outer frame.
      {kScreen, kOuter, {344, 79}, kNoFrame, {{344, 79}, {468, 472}}},
      // The frame is taken off the client area; the frame stays put.
      {kScreen, kOuter, {344, 79}, kFrame, {{342, 54}, {468, 472}}},
      {{0, 0, 640, 480}, kOuter, {1, 1}, kNoFrame, {{344, 79}, {148, 200}}},
      // A box keeps its own size and is centred with its frame.
      {kScreen, std::nullopt, {298, 313}, kFrame, {{298, 313}, {490, 343}}},
      {kScreen, std::nullopt, {298, 313}, kNoFrame, {{298, 313}, {491, 355}}},
      // A screen that does not start at the origin.
      {{1280, 100, 1024, 768}, kOuter, {344, 79}, kFrame, {{342, 54}, {1280 + 340, 100 + 344}}},
      // Larger than the screen: truncated toward zero.
      {{0, 0, 300, 70}, kOuter, {344, 79}, kNoFrame, {{344, 79}, {-22, -4}}},
  };
  for (const Case& c : cases) {
    const FramePlacement placement(c.outer);
    EXPECT_EQ(placement.Target(c.screen, c.client, c.frame), c.expected)
        << c.client.width() << "x" << c.client.height();
  }
}

TEST(FramePlacementTest, AScaledFrameIsTakenInTheToolkitsPixels) {
  struct Case {
    QMargins frame;  // left, top, right, bottom in the server's pixels
    qreal scale;
    QMargins expected;
  };
  const Case cases[] = {
      {kFrame, 1, kFrame},
      // 2 x 25 of the server's pixels: 1 x 13 (12.5 rounded) of the toolkit's,
      // not 2 x 13 side by side.
      {{1, 20, 1, 5}, 2, {1, 10, 0, 3}},
      {{1, 20, 1, 5}, 1.5, {1, 13, 0, 4}},
      {{4, 30, 4, 4}, 2, {2, 15, 2, 2}},
      {kNoFrame, 2, kNoFrame},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToolkitFrame(c.frame, c.scale), c.expected) << c.scale;
  }
}

TEST(FramePlacementTest, WithoutAWindowManagerTheFirstPlacementIsTheLast) {
  FramePlacement placement(kOuter);
  EXPECT_EQ(placement.Observe(kScreen, {151, 172, 344, 79}, kNoFrame, false),
            Request({344, 79}, {468, 472}));
  EXPECT_EQ(placement.Observe(kScreen, {468, 472, 344, 79}, kNoFrame, false), std::nullopt);
  EXPECT_EQ(placement.Observe(kScreen, {468, 472, 344, 79}, kNoFrame, true), std::nullopt);
  EXPECT_TRUE(placement.Following());
}

TEST(FramePlacementTest, PlacesAgainOnceTheFrameIsKnownAndWhenItChanges) {
  FramePlacement placement(kOuter);
  placement.Observe(kScreen, {151, 172, 344, 79}, kNoFrame, false);
  placement.Observe(kScreen, {468, 472, 344, 79}, kNoFrame, false);
  // The window manager framed the window where it was asked: the frame
  // stands at the centre, the window inside it.
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {344, 79}, kFrame), kFrame, true),
            Request({342, 54}, {468, 472}));
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {342, 54}, kFrame), kFrame, true),
            std::nullopt);
  // A new frame before the user has moved the window: placed again.
  const QMargins thin(0, 0, 0, 0);
  const QMargins other(4, 30, 4, 4);
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {342, 54}, other), other, true),
            Request({336, 45}, {468, 472}));
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {336, 45}, other), other, true),
            std::nullopt);
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {336, 45}, thin), thin, true),
            Request({344, 79}, {468, 472}));
  EXPECT_TRUE(placement.Following());
}

TEST(FramePlacementTest, WhereTheUserPutsTheWindowItStays) {
  struct Case {
    const char* what;
    QRect client;
  };
  const Case cases[] = {
      {"moved", Client({100, 50}, {342, 54}, kFrame)},
      {"resized", Client({468, 472}, {500, 200}, kFrame)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramePlacement placement(kOuter);
    placement.Observe(kScreen, Client({468, 472}, {344, 79}, kFrame), kFrame, true);
    placement.Observe(kScreen, Client({468, 472}, {342, 54}, kFrame), kFrame, true);
    EXPECT_EQ(placement.Observe(kScreen, c.client, kFrame, true), std::nullopt);
    EXPECT_FALSE(placement.Following());
    // Not even a new frame brings it back.
    EXPECT_EQ(placement.Observe(kScreen, c.client, kNoFrame, true), std::nullopt);
  }
}

TEST(FramePlacementTest, TheWindowManagerHasTheLastWord) {
  FramePlacement placement(kOuter);
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {344, 79}, kFrame), kFrame, true),
            Request({342, 54}, {468, 472}));
  // It puts the window elsewhere all the same: the placement is left to it.
  EXPECT_EQ(placement.Observe(kScreen, Client({0, 0}, {344, 79}, kFrame), kFrame, true),
            std::nullopt);
  EXPECT_FALSE(placement.Following());
}

TEST(FramePlacementTest, WhereTheWindowManagerKeepsTheClientHigherItsHeightHolds) {
  // A title bar 41 high, and the window manager keeps the client at least
  // as high (KWin): the outer frame is 344 x 82, centred as such.
  const QMargins titleBar(0, 41, 0, 0);
  const Request asked({344, 38}, {468, 472});
  const Request held({344, 41}, {468, 471});
  struct Case {
    const char* what;
    QRect answer;  // the window manager's answer to `asked`
    std::optional<Request> expected;
    bool following;
  };
  const Case cases[] = {
      {"kept higher", Client({468, 472}, {344, 41}, titleBar), held, true},
      // Anything else than the place and width asked is not the window
      // manager's least height: the window stays where it is put.
      {"higher elsewhere", Client({100, 50}, {344, 41}, titleBar), std::nullopt, false},
      {"higher and wider", Client({468, 472}, {400, 41}, titleBar), std::nullopt, false},
      {"lower", Client({468, 472}, {344, 30}, titleBar), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramePlacement placement(kOuter);
    EXPECT_EQ(placement.Observe(kScreen, {468, 472, 344, 79}, kNoFrame, false), std::nullopt);
    EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {344, 79}, titleBar), titleBar, true),
              asked);
    // The toolkit's own account of the request comes first.
    EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {344, 38}, titleBar), titleBar, false),
              std::nullopt);
    EXPECT_EQ(placement.Observe(kScreen, c.answer, titleBar, true), c.expected);
    EXPECT_EQ(placement.Following(), c.following);
  }

  FramePlacement placement(kOuter);
  placement.Observe(kScreen, Client({468, 472}, {344, 79}, titleBar), titleBar, true);
  placement.Observe(kScreen, Client({468, 472}, {344, 41}, titleBar), titleBar, true);
  EXPECT_EQ(placement.Target(kScreen, {344, 41}, titleBar), held);
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 471}, {344, 41}, titleBar), titleBar, true),
            std::nullopt);
  // The height holds with another frame too, and where the frame leaves the
  // client higher, that is its height.
  EXPECT_EQ(placement.Target(kScreen, {344, 41}, kFrame), Request({342, 54}, {468, 472}));
  EXPECT_EQ(placement.Target(kScreen, {344, 41}, {0, 50, 0, 0}), Request({344, 41}, {468, 466}));
  // Once placed, the same report is the user's resize: it stays.
  EXPECT_EQ(placement.Observe(kScreen, Client({468, 471}, {344, 60}, titleBar), titleBar, true),
            std::nullopt);
  EXPECT_FALSE(placement.Following());
}

TEST(FramePlacementTest, AFrameThatComesWithTheWindowManagersResizeIsNotFitted) {
  FramePlacement placement(kOuter);
  placement.Observe(kScreen, Client({468, 472}, {344, 79}, kFrame), kFrame, true);
  placement.Observe(kScreen, Client({468, 472}, {342, 54}, kFrame), kFrame, true);
  // Maximised: another frame and the whole screen at once.
  const QMargins maximised(0, 19, 0, 0);
  EXPECT_EQ(placement.Observe(kScreen, Client({0, 0}, {1280, 1005}, maximised), maximised, true),
            std::nullopt);
  EXPECT_FALSE(placement.Following());
}

TEST(FramePlacementTest, AMaximiseIsTheWindowManagersUntilItIsUndone) {
  const QMargins maximised(0, 19, 0, 0);
  const Request placed({342, 54}, {468, 472});
  struct Step {
    const char* what;
    std::optional<bool> maximise;  // the window manager's word, if any
    QRect client;
    QMargins frame;
    bool confirmed;
    std::optional<Request> expected;
  };
  const Step steps[] = {
      {"framed", {}, Client({468, 472}, {344, 79}, kFrame), kFrame, true, placed},
      {"placed", {}, Client({468, 472}, {342, 54}, kFrame), kFrame, true, std::nullopt},
      // The maximised frame comes before the maximised geometry: not a
      // frame to fit (fitted, the window would come back 344 x 60 inside).
      {"maximised frame", true, Client({468, 472}, {342, 54}, kFrame), maximised, false,
       std::nullopt},
      {"maximised", {}, Client({0, 0}, {1280, 1005}, maximised), maximised, true, std::nullopt},
      // Undone; the toolkit still tells of the maximised window and frame.
      {"late geometry", false, Client({0, 0}, {1280, 1005}, maximised), maximised, true,
       std::nullopt},
      {"frame back", {}, Client({0, 0}, {1280, 1005}, maximised), kFrame, false, placed},
      {"asked once", {}, Client({0, 0}, {342, 54}, kFrame), kFrame, true, std::nullopt},
      {"back", {}, Client({468, 472}, {342, 54}, kFrame), kFrame, true, std::nullopt},
  };
  FramePlacement placement(kOuter);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.maximise) placement.SetMaximised(*s.maximise);
    EXPECT_EQ(placement.Observe(kScreen, s.client, s.frame, s.confirmed), s.expected);
    EXPECT_TRUE(placement.Following());
  }
  // From here on a move is the user's again.
  EXPECT_EQ(placement.Observe(kScreen, Client({100, 50}, {342, 54}, kFrame), kFrame, true),
            std::nullopt);
  EXPECT_FALSE(placement.Following());
}

TEST(FramePlacementTest, AMaximiseUndoneElsewhereIsPutRight) {
  struct Case {
    const char* what;
    QRect restored;  // where the window manager gives the window back
  };
  const Case cases[] = {
      // Its size from before the frame was fitted.
      {"unfitted", Client({467, 452}, {344, 79}, kFrame)},
      {"moved", Client({0, 0}, {342, 54}, kFrame)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramePlacement placement(kOuter);
    placement.Observe(kScreen, Client({468, 472}, {344, 79}, kFrame), kFrame, true);
    placement.Observe(kScreen, Client({468, 472}, {342, 54}, kFrame), kFrame, true);
    placement.SetMaximised(true);
    EXPECT_TRUE(placement.Maximised());
    placement.SetMaximised(false);
    EXPECT_EQ(placement.Observe(kScreen, c.restored, kFrame, true), Request({342, 54}, {468, 472}));
    // Not granted yet: asked once, and not taken for the user's doing.
    EXPECT_EQ(placement.Observe(kScreen, c.restored, kFrame, true), std::nullopt);
    EXPECT_TRUE(placement.Following());
    // A new frame meanwhile: asked again with it.
    const QMargins other(4, 30, 4, 4);
    EXPECT_EQ(placement.Observe(kScreen, c.restored, other, false), Request({336, 45}, {468, 472}));
    EXPECT_EQ(placement.Observe(kScreen, Client({468, 472}, {336, 45}, other), other, true),
              std::nullopt);
    EXPECT_TRUE(placement.Following());
  }
}

TEST(FramePlacementTest, AMaximiseAfterTheUserMovedTheWindowLeavesItToTheWindowManager) {
  FramePlacement placement(kOuter);
  placement.Observe(kScreen, Client({468, 472}, {344, 79}, kFrame), kFrame, true);
  placement.Observe(kScreen, Client({468, 472}, {342, 54}, kFrame), kFrame, true);
  placement.Observe(kScreen, Client({100, 50}, {342, 54}, kFrame), kFrame, true);
  placement.SetMaximised(true);
  placement.SetMaximised(false);
  EXPECT_EQ(placement.Observe(kScreen, Client({100, 50}, {342, 54}, kFrame), kFrame, true),
            std::nullopt);
  EXPECT_FALSE(placement.Following());
}

TEST(FramePlacementTest, ABoxThatLaysItselfOutIsCentredAgain) {
  FramePlacement placement;
  EXPECT_EQ(placement.Observe(kScreen, {0, 0, 100, 30}, kNoFrame, false),
            Request({100, 30}, {590, 497}));
  EXPECT_EQ(placement.Observe(kScreen, {590, 497, 100, 30}, kNoFrame, false), std::nullopt);
  // The toolkit's own change of size, and then the window manager's frame.
  EXPECT_EQ(placement.Observe(kScreen, {590, 497, 202, 72}, kNoFrame, false),
            Request({202, 72}, {539, 476}));
  EXPECT_EQ(placement.Observe(kScreen, Client({539, 476}, {202, 72}, kFrame), kFrame, true),
            Request({202, 72}, {538, 463}));
  EXPECT_EQ(placement.Observe(kScreen, Client({538, 463}, {202, 72}, kFrame), kFrame, true),
            std::nullopt);
  EXPECT_TRUE(placement.Following());
}

TEST(FramePlacementTest, ABoxFramedAtAnotherSizeIsCentredAtThatSize) {
  // A window manager that sizes scaled windows in steps of the scale frames
  // the box one pixel smaller than the toolkit asked.
  FramePlacement placement;
  EXPECT_EQ(placement.Observe(kScreen, {0, 0, 426, 86}, kNoFrame, false),
            Request({426, 86}, {427, 469}));
  EXPECT_EQ(placement.Observe(kScreen, Client({427, 469}, {425, 85}, kFrame), kFrame, true),
            Request({425, 85}, {426, 457}));
  EXPECT_EQ(placement.Observe(kScreen, Client({426, 457}, {425, 85}, kFrame), kFrame, true),
            std::nullopt);
  EXPECT_TRUE(placement.Following());
}

// Every step from every phase: the facts that decide it, and one case for
// each fact that does not count in that phase.
TEST(PlacementPhaseTest, EachEventInEachPhaseGivesTheNextPhaseAndWhatToDo) {
  using Phase = PlacementPhase;
  using Action = PlacementAction;
  using Kind = PlacementEventKind;
  constexpr Phase kFollowing = Phase::kFollowing;
  constexpr Phase kMaximised = Phase::kMaximised;
  constexpr Phase kRestoring = Phase::kRestoring;
  constexpr Phase kLetGo = Phase::kLetGo;
  const PlacementEvent maximise{.kind = Kind::kMaximised};
  const PlacementEvent unmaximise{.kind = Kind::kUnmaximised};
  struct Case {
    const char* what;
    Phase phase;
    PlacementEvent event;
    PlacementStep expected;
  };
  const Case cases[] = {
      // Following.
      {"first frame, elsewhere", kFollowing, {.newFrame = true}, {kFollowing, Action::kAsk}},
      {"first frame, in place",
       kFollowing,
       {.newFrame = true, .atTarget = true, .confirmed = true},
       {kFollowing, Action::kTakeFrameInPlace}},
      {"new frame with the window manager's resize",
       kFollowing,
       {.newFrame = true, .atTarget = true, .resized = true, .confirmed = true},
       {kLetGo, Action::kTakeFrame}},
      {"new frame at another size, by the toolkit",
       kFollowing,
       {.newFrame = true, .resized = true},
       {kFollowing, Action::kAsk}},
      {"in place", kFollowing, {.atTarget = true, .confirmed = true}, {kFollowing, Action::kNone}},
      {"in place, at another size than asked",
       kFollowing,
       {.atTarget = true, .resized = true, .confirmed = true},
       {kFollowing, Action::kNone}},
      {"kept higher than asked",
       kFollowing,
       {.keptHigher = true, .confirmed = true},
       {kFollowing, Action::kHoldHeight}},
      {"new frame, kept higher than asked",
       kFollowing,
       {.newFrame = true, .keptHigher = true, .confirmed = true},
       {kFollowing, Action::kAsk}},
      {"the toolkit's own layout", kFollowing, {}, {kFollowing, Action::kAsk}},
      {"the user's move", kFollowing, {.confirmed = true}, {kLetGo, Action::kNone}},
      {"the user's move, a frame once maximised",
       kFollowing,
       {.maximisedFrame = true, .targetAsked = true, .confirmed = true},
       {kLetGo, Action::kNone}},
      {"maximised", kFollowing, maximise, {kMaximised, Action::kForgetMaximisedFrames}},
      {"unmaximised, never maximised", kFollowing, unmaximise, {kFollowing, Action::kNone}},
      // Maximised: the reports are the window manager's.
      {"maximised frame",
       kMaximised,
       {.newFrame = true, .confirmed = true},
       {kMaximised, Action::kNoteMaximisedFrame}},
      {"maximised frame seen before",
       kMaximised,
       {.newFrame = true, .maximisedFrame = true},
       {kMaximised, Action::kNone}},
      {"maximised, the frame of the placement",
       kMaximised,
       {.confirmed = true},
       {kMaximised, Action::kNone}},
      {"maximised, kept higher",
       kMaximised,
       {.keptHigher = true, .confirmed = true},
       {kMaximised, Action::kNone}},
      {"maximised, in place",
       kMaximised,
       {.atTarget = true, .confirmed = true},
       {kMaximised, Action::kNone}},
      {"maximised again", kMaximised, maximise, {kMaximised, Action::kNone}},
      {"maximise undone", kMaximised, unmaximise, {kRestoring, Action::kForgetAsked}},
      // Restoring: asked once per frame until the window is back.
      {"frame still the maximised one",
       kRestoring,
       {.newFrame = true, .maximisedFrame = true, .confirmed = true},
       {kRestoring, Action::kNone}},
      {"maximised frame, in place",
       kRestoring,
       {.maximisedFrame = true, .atTarget = true},
       {kRestoring, Action::kNone}},
      {"back",
       kRestoring,
       {.atTarget = true, .confirmed = true},
       {kFollowing, Action::kTakeFrameInPlace}},
      {"back with a new frame",
       kRestoring,
       {.newFrame = true, .atTarget = true, .targetAsked = true},
       {kFollowing, Action::kTakeFrameInPlace}},
      {"kept higher than asked, back",
       kRestoring,
       {.keptHigher = true, .confirmed = true},
       {kRestoring, Action::kHoldHeight}},
      {"kept higher, a frame once maximised",
       kRestoring,
       {.maximisedFrame = true, .keptHigher = true, .confirmed = true},
       {kRestoring, Action::kNone}},
      {"elsewhere", kRestoring, {.confirmed = true}, {kRestoring, Action::kAsk}},
      {"elsewhere, a new frame",
       kRestoring,
       {.newFrame = true, .resized = true},
       {kRestoring, Action::kAsk}},
      {"elsewhere, asked already",
       kRestoring,
       {.targetAsked = true, .confirmed = true},
       {kRestoring, Action::kTakeFrame}},
      {"maximised before it is back",
       kRestoring,
       maximise,
       {kMaximised, Action::kForgetMaximisedFrames}},
      {"unmaximised again", kRestoring, unmaximise, {kRestoring, Action::kNone}},
      // Let go: nothing brings the window back.
      {"let go, a new frame elsewhere", kLetGo, {.newFrame = true}, {kLetGo, Action::kNone}},
      {"let go, in place",
       kLetGo,
       {.newFrame = true, .atTarget = true, .confirmed = true},
       {kLetGo, Action::kNone}},
      {"let go, kept higher",
       kLetGo,
       {.keptHigher = true, .confirmed = true},
       {kLetGo, Action::kNone}},
      {"let go, maximised", kLetGo, maximise, {kLetGo, Action::kNone}},
      {"let go, unmaximised", kLetGo, unmaximise, {kLetGo, Action::kNone}},
  };
  for (const Case& c : cases) {
    const PlacementStep step = NextPlacementStep(c.phase, c.event);
    EXPECT_EQ(step.phase, c.expected.phase) << c.what;
    EXPECT_EQ(step.action, c.expected.action) << c.what;
  }
}

class KeepOuterFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApplication(); }
};

TEST_F(KeepOuterFrameTest, PlacesAHiddenWindowInTheMiddle) {
  QWidget window;
  window.resize(10, 10);
  window.move(151, 172);
  KeepOuterFrame(&window, kOuter);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window.size(), kOuter);
  EXPECT_EQ(window.pos(), screen.topLeft() + CenterPosition(screen.size(), kOuter));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(KeepOuterFrameTest, AMaximiseIsUndone) {
  // Asked of the widget, or of its window as the toolkit's own title bar
  // (Wayland's client-side decorations) asks when its maximise button is
  // clicked: the decorations draw that button whatever the window's hints.
  const std::function<void(QWidget&)> ways[] = {
      [](QWidget& window) { window.setWindowState(Qt::WindowMaximized); },
      [](QWidget& window) {
        window.windowHandle()->setWindowStates(window.windowHandle()->windowStates() ^
                                               Qt::WindowMaximized);
      },
  };
  for (const auto& maximise : ways) {
    SCOPED_TRACE(&maximise == &ways[0] ? "the widget" : "its window");
    QWidget window;
    KeepOuterFrame(&window, kOuter);
    window.show();
    maximise(window);
    const auto maximised = [&window] {
      return ((window.windowState() | window.windowHandle()->windowStates()) &
              Qt::WindowMaximized) != 0;
    };
    for (int i = 0; i < 100 && maximised(); ++i) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.windowState() & Qt::WindowMaximized, Qt::WindowNoState);
    EXPECT_EQ(window.windowHandle()->windowStates() & Qt::WindowMaximized, Qt::WindowNoState);
    // The offscreen platform draws a frame of its own around the window.
    EXPECT_EQ(window.frameGeometry().size(), kOuter);
    EXPECT_NE(window.size(), kOuter);
  }
}

TEST_F(KeepOuterFrameTest, ABoxKeepsItsSize) {
  QWidget box;
  box.resize(200, 100);
  KeepCentred(&box);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(box.size(), QSize(200, 100));
  EXPECT_EQ(box.pos(), screen.topLeft() + CenterPosition(screen.size(), {200, 100}));
  // Laid out again before it is shown, then shown with a frame: centred by
  // the outer frame.
  box.resize(300, 50);
  box.show();
  EXPECT_EQ(box.size(), QSize(300, 50));
  const QRect outer = box.frameGeometry();
  EXPECT_NE(outer.size(), box.size());
  EXPECT_EQ(outer.topLeft(), screen.topLeft() + CenterPosition(screen.size(), outer.size()));
}

}  // namespace
}  // namespace tavolin

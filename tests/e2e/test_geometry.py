"""Where the windows stand: the main window's outer frame (the window
manager's frame included) is 344 x 79 in the middle of the screen, the About
box and every message box stand in the middle by their outer frames, and the
window cannot be maximised. On a bare X server (no frame at all), under
every X11 window manager of the session table (where one keeps the client
higher than that leaves, as KWin does, its height holds), natively on sway
and on KWin on Wayland, where the compositor decides the place and the
client area takes the outer size; also with the toolkit scaling every
window (QT_SCALE_FACTOR), where the window manager's frame is counted in the
screen's pixels and the program's sizes in its own."""

import re
import subprocess

import loglines
import programs
import sessions
import testcase
import texts
from texts import ABOUT_TITLE, STOPPING

OUTER = (344, 79)
# _MOTIF_WM_HINTS: which of flags, functions and decorations are given, and
# their bits.
MWM_FUNCTIONS, MWM_DECORATIONS = 1, 2
MWM_ALL = 1
MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 8, 16, 32
MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 32, 64
ABOUT_SIZE = (298, 313)


def scaled(size, scale):
    """A size in the program's pixels, in the screen's (rounded as Qt rounds)."""
    return tuple(int(value * scale + 0.5) for value in size)


class Scaled:
    """The toolkit's scale (QT_SCALE_FACTOR) for a test class, and how near
    its windows can come: a scaled window stands and is sized in whole
    pixels of the program's own, and the frame need not be, so the outer
    frame is within one of them (the scale, in the screen's pixels)."""

    SCALE = None

    def scale_env(self):
        return {"QT_SCALE_FACTOR": str(self.SCALE)} if self.SCALE else {}

    def screen_size(self, size):
        """A window's own size on the screen, as Qt scales it."""
        return scaled(size, self.SCALE or 1)

    def exact_size(self, size):
        """An outer size on the screen, to a fraction of the screen's pixels."""
        return tuple(value * (self.SCALE or 1) for value in size)

    def near(self, seen, expected):
        slack = self.SCALE or 0
        return all(abs(a - b) <= slack for a, b in zip(seen, expected))


class GeometryTest(Scaled, testcase.TavolinTestCase):
    """A bare Xvfb: the outer frame is the window itself."""

    def start(self, cron="", log_usable=True):
        box, session = self.session_sandbox(cron, log_usable)
        program = box.start(in_session=True, extra=self.scale_env())
        try:
            main = session.wait_window(program, texts.MAIN_TITLE)
        except AssertionError as error:
            tree = subprocess.run(["xwininfo", "-display", session.display, "-root", "-tree"],
                                  capture_output=True, env={"PATH": "/usr/bin:/bin"})
            raise AssertionError("%s\n%s\n%s" % (error, tree.stdout.decode(errors="replace"),
                                                 box.output())) from None
        return box, session, program, main

    def outer_size(self, session, handle):
        """The main window's outer size: 344 x 79, higher where the window
        manager keeps its client higher than that leaves (its height holds)."""
        if not session.managed:
            return OUTER
        left, right, top, bottom = session.frame_extents(handle)
        least = session.least_client_height((left, right, top, bottom))
        return (OUTER[0], max(OUTER[1], top + bottom + least))

    def framed(self, session, handle):
        """The frame is known: the window manager's, or none without one."""
        return not session.managed or session.frame_extents(handle) != (0, 0, 0, 0)

    def wait_centred(self, session, handle, size=None, what="window"):
        """The outer geometry once it stands in the middle of the screen (and
        has the size, if given: a size or what tells it once framed)."""
        seen = []

        def placed():
            if not self.framed(session, handle):
                return None
            outer = session.outer_geometry(handle)
            seen.append(outer)
            if not self.near(outer[:2], session.centre_of_screen(outer[2], outer[3])):
                return None
            wanted = size() if callable(size) else size
            if wanted is not None and not self.near(outer[2:], self.exact_size(wanted)):
                return None
            return outer
        try:
            return programs.wait_until(placed, interval=0.05,
                                       what="the %s centred by its outer frame" % what)
        except AssertionError as error:
            raise AssertionError("%s; last outer geometry %r, frame %r, screen %r" % (
                error, seen[-1:], session.frame_extents(handle), session.screen())) from None

    def assertFrame(self, session, handle):
        extents = session.frame_extents(handle)
        if session.managed:
            self.assertNotEqual(extents, (0, 0, 0, 0), "the window manager gave no frame")
        else:
            self.assertEqual(extents, (0, 0, 0, 0))

    def assertBoxCentred(self, session, program, title, what, key, client_size=None):
        """The box comes, stands in the middle by its outer frame, and goes
        with the key."""
        handle = session.wait_window(program, title)
        self.wait_centred(session, handle, what=what)
        self.assertFrame(session, handle)
        if client_size is not None:
            self.assertEqual(session.geometry(handle)[2:], self.screen_size(client_size))
        session.press(handle, key)
        session.wait_no_window(program, title)

    def test_main_window_outer_frame_is_344_by_79_in_the_middle(self):
        box, session, program, main = self.start()
        outer = self.wait_centred(session, main, lambda: self.outer_size(session, main),
                                  "main window")
        self.assertFrame(session, main)
        left, right, top, bottom = session.frame_extents(main)
        self.assertEqual(session.geometry(main),
                         (outer[0] + left, outer[1] + top, outer[2] - left - right,
                          outer[3] - top - bottom))
        if not session.managed:
            # Without a window manager nothing differs from the window itself.
            width, height = self.screen_size(OUTER)
            expected = ((1280 - width) // 2, (1024 - height) // 2, width, height)
            self.assertTrue(self.near(session.geometry(main), expected),
                            (session.geometry(main), expected))
        # It stays there.
        self.assertQuiet(box, program)
        self.assertEqual(session.outer_geometry(main), outer)

    def test_about_box_stands_in_the_middle(self):
        box, session, program, main = self.start()
        self.wait_centred(session, main, lambda: self.outer_size(session, main),
                          "main window")
        session.press(main, "alt+a")
        self.assertBoxCentred(session, program, ABOUT_TITLE, "About box", "Return", ABOUT_SIZE)

    def test_message_box_and_question_stand_in_the_middle(self):
        box, session, program, main = self.start(cron=None)  # no cron file: the plain box
        self.assertBoxCentred(session, program, texts.MESSAGE_TITLE, "message box", "Return")
        session.press(main, "ctrl+x")
        self.assertBoxCentred(session, program, texts.CONFIRM_TITLE, "close question", "Escape")
        self.assertStillRunning(program, box)

    def test_title_bar_offers_no_maximise(self):
        # The window's Motif hints tell every X11 window manager which
        # buttons and functions it has: minimise and close, no maximise.
        # (openbox offers maximise whatever they say: it lists it in
        # _NET_WM_ALLOWED_ACTIONS and keeps its button, and the window
        # returns from it at once, see below.)
        box, session, program, main = self.start()
        hints = session.xprop("-id", str(main), "_MOTIF_WM_HINTS")
        values = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", hints.split("=", 1)[-1])]
        self.assertEqual(len(values), 5, hints)
        flags, functions, decorations = values[:3]
        self.assertEqual(flags & (MWM_FUNCTIONS | MWM_DECORATIONS),
                         MWM_FUNCTIONS | MWM_DECORATIONS, hints)
        self.assertEqual(functions & (MWM_ALL | MWM_FUNC_MAXIMIZE), 0, hints)
        self.assertEqual(decorations & (MWM_ALL | MWM_DECOR_MAXIMIZE), 0, hints)
        self.assertEqual(functions & (MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE),
                         MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE, hints)
        self.assertTrue(decorations & MWM_DECOR_MINIMIZE, hints)
        self.assertStillRunning(program, box)

    def test_error_box_stands_in_the_middle(self):
        box, session, program, main = self.start(log_usable=False)
        self.assertBoxCentred(session, program, texts.MESSAGE_TITLE, "message box", "Return")
        self.assertBoxCentred(session, program, texts.ERROR_TITLE, "error box", "Return")
        self.assertStillRunning(program, box)


def send_state(session, wid, add, *states):
    """A _NET_WM_STATE request to the window manager, as a pager or the title
    bar's buttons make it (source 2: on the user's behalf)."""
    sessions.client_message(session.x_client(), wid, "_NET_WM_STATE",
                            [1 if add else 0] + list(states)[:2] + [0] * (2 - len(states)) + [2],
                            to_root=True)


MAXIMISED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")


class WindowManagerGeometry:
    """The tests of an X11 window manager's frame (a plain class: its test
    classes are made per row of the session table, below)."""

    def test_maximise_is_undone_at_once(self):
        box, session, program, main = self.start()
        outer = self.wait_centred(session, main, lambda: self.outer_size(session, main),
                                  "main window")
        actions = session.xprop("-id", str(main), "_NET_WM_ALLOWED_ACTIONS")
        if session.honours_no_maximise:
            # It offers no maximise at all.
            self.assertIn("_NET_WM_ACTION_CLOSE", actions)
            self.assertNotIn("MAXIMIZE", actions)
        # Another program's window, to see that the window manager maximises
        # here.
        other = session.x_client().create_window(10, 10, 200, 100, "another program")
        programs.wait_until(lambda: session.frame_extents(other) != (0, 0, 0, 0),
                            what="%s to frame the other window" % session.name)

        def state(wid):
            return session.xprop("-id", str(wid), "_NET_WM_STATE")

        # Both ways at once (the maximise button), and one way only (its
        # middle and right button).
        for states in (MAXIMISED, MAXIMISED[:1], MAXIMISED[1:]):
            with self.subTest(states=states):
                send_state(session, main, True, *states)
                send_state(session, other, True, *states)
                # The window manager handles the requests in order: once
                # the other window is maximised, ours has been too.
                programs.wait_until(lambda: all(s in state(other) for s in states),
                                    what="%s to maximise the other window" % session.name)
                seen = []

                def restored():
                    seen[:] = [session.outer_geometry(main), state(main)]
                    return seen[0] == outer and "MAXIMIZED" not in seen[1]
                try:
                    programs.wait_until(restored, what="the main window back at 344 x 79 in "
                                        "the middle, not maximised")
                except AssertionError as error:
                    raise AssertionError("%s: %r" % (error, seen)) from None
                send_state(session, other, False, *MAXIMISED)
                programs.wait_until(lambda: "MAXIMIZED" not in state(other),
                                    what="%s to restore the other window" % session.name)
        self.assertQuiet(box, program)
        self.assertEqual(session.outer_geometry(main), outer)
        self.assertNotIn("MAXIMIZED", state(main))

    def test_a_new_frame_is_followed_until_the_user_moves_the_window(self):
        if self.SESSION != "openbox":
            self.skipTest("only openbox takes a window's title bar away on request "
                          "(_OB_WM_STATE_UNDECORATED)")
        box, session, program, main = self.start()
        self.wait_centred(session, main, lambda: self.outer_size(session, main),
                          "main window")
        decorated = session.frame_extents(main)

        # Without openbox's title bar the frame changes: placed again.
        send_state(session, main, True, "_OB_WM_STATE_UNDECORATED")
        programs.wait_until(lambda: session.frame_extents(main) != decorated,
                            what="openbox to take the title bar away")
        self.wait_centred(session, main, OUTER, "undecorated main window")

        # Moved by the user: it stays where it is put, whatever the frame does.
        session.xdotool("windowmove", main, 20, 30)
        programs.wait_until(lambda: session.outer_geometry(main)[:2]
                            != session.centre_of_screen(*self.screen_size(OUTER)),
                            what="the window to move")
        send_state(session, main, False, "_OB_WM_STATE_UNDECORATED")
        programs.wait_until(lambda: session.frame_extents(main) == decorated,
                            what="openbox to give the title bar back")
        self.assertQuiet(box, program)
        moved = session.outer_geometry(main)
        self.assertLess(moved[0], 100, moved)
        self.assertLess(moved[1], 100, moved)


# Every X11 window manager of the session table.
MANAGED = sessions.add_session_classes(
    globals(), GeometryTest, mixins=(WindowManagerGeometry,),
    where=lambda desktop: desktop.session.platform == "xcb" and desktop.session.managed)


FLOATING = 'for_window [app_id="tavolin"] floating enable\n'


class WaylandGeometryTest(Scaled, testcase.TavolinTestCase):
    """sway: the program chooses Wayland by itself, with its app id; the size
    is its own, the place the compositor's."""

    SESSION = "sway"

    def start(self):
        box = self.sandbox()
        box.write_cron("")
        # A user who floats Tavolin: the compositor keeps its size.
        box.session = sessions.SwaySession(self, box, config_extra=FLOATING)
        # No QT_QPA_PLATFORM, and an X display that does not exist: only a
        # native Wayland window can come up.
        env = box.env(in_session=True, drop=("QT_QPA_PLATFORM",),
                      extra=dict(self.scale_env(), DISPLAY=":9999"))
        program = box.start(env=env)
        box.wait_log_count(4)
        main = box.session.wait_window(program, texts.MAIN_TITLE)
        return box, box.session, program, main

    def test_native_window_app_id_size_and_shortcut(self):
        box, sway, program, main = self.start()
        node = sway.node(main)
        self.assertEqual(node.get("shell"), "xdg_shell")
        self.assertEqual(node.get("app_id"), "tavolin")
        self.assertEqual(node.get("type"), "floating_con")
        programs.wait_until(lambda: sway.geometry(main)[2:] == self.screen_size(OUTER),
                            what="the window at 344 x 79 (%r)" % (sway.geometry(main),))

        sway.press(main, "ctrl+p")  # Stop cron
        box.wait_prefix_count(STOPPING, 2)

        sway.press(main, "alt+a")
        about = sway.wait_window(program, ABOUT_TITLE)
        self.assertEqual(sway.node(about).get("app_id"), "tavolin")
        programs.wait_until(lambda: sway.geometry(about)[2:] == self.screen_size(ABOUT_SIZE),
                            what="the About box at its size (%r)" % (sway.geometry(about),))
        sway.press(about, "Return")
        sway.wait_no_window(program, ABOUT_TITLE)

        sway.press(main, "ctrl+x")
        question = sway.wait_window(program, texts.CONFIRM_TITLE)
        sway.press(question, "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(loglines.prefixes(box.log_lines())[-2:], [STOPPING, texts.EXITING])


class CompositorFrameTest(testcase.TavolinTestCase):
    """On a Wayland compositor (the place is its own): where it draws the
    frame and never tells the client its size (KWin), the client area takes
    the outer size, 344 x 79; where the toolkit draws the title bar
    (weston), the window is the whole frame, 344 x 79. A maximised window
    goes back to its size at once; the plain message box stands over the
    main window and above it (above it only, where the compositor places a
    child window by itself: weston)."""

    SESSION = "kwin-wayland"

    def start(self, cron=""):
        box, session = self.session_sandbox(cron)
        session.need("geometry")
        # No QT_QPA_PLATFORM, and an X display that does not exist: only a
        # native Wayland window can come up.
        program = box.start(in_session=True, drop=("QT_QPA_PLATFORM",),
                            extra={"DISPLAY": ":9999"})
        main = session.wait_window(program, texts.MAIN_TITLE)
        return box, session, program, main

    def wait_client_size(self, session, handle):
        seen = []
        try:
            programs.wait_until(lambda: seen.append(session.geometry(handle)) or
                                seen[-1][2:] == OUTER, interval=0.05,
                                what="the client area at 344 x 79")
        except AssertionError as error:
            raise AssertionError("%s: %r" % (error, seen[-1:])) from None

    def test_window_takes_the_outer_size(self):
        box, session, program, main = self.start()
        self.wait_client_size(session, main)
        self.assertQuiet(box, program)
        self.assertEqual(session.geometry(main)[2:], OUTER)

    def test_maximise_is_undone_at_once(self):
        box, session, program, main = self.start()
        if not hasattr(session, "maximise"):
            self.skipTest("the %s session cannot maximise a window (no pointer for the "
                          "title bar's button, no request of its own)" % session.name)
        self.wait_client_size(session, main)
        # Another program's window, to see that the compositor maximises
        # here: it handles the requests in order, so once the other window
        # is maximised, ours has been asked to be too.
        other = session.other_window(10, 10, 200, 100)
        session.maximise(main)
        session.maximise(other)
        programs.wait_until(lambda: session.outer_geometry(other)[2] == session.screen()[2],
                            interval=0.05, what="%s to maximise the other window" % session.name)
        self.wait_client_size(session, main)
        self.assertQuiet(box, program)
        self.assertEqual(session.geometry(main)[2:], OUTER)

    def test_message_box_stands_over_the_window_and_above_it(self):
        box, session, program, main = self.start(cron=None)  # no cron file: the plain box
        message = session.wait_window(program, texts.MESSAGE_TITLE)
        if session.places_boxes_itself:
            # What the client has a say in: the box above the main window
            # (its parent is set: test_boxes).
            programs.wait_until(lambda: session.scene_order().index(message)
                                > session.scene_order().index(main), interval=0.05,
                                what="the message box above the main window")
            self.skipTest("the message box is above the main window; it is not placed over "
                          "it: %s" % session.places_boxes_itself)
        self.assertOverAndAbove(session, main, message, "message box")


sessions.add_session_classes(
    globals(), CompositorFrameTest,
    where=lambda desktop: desktop.session.platform == "wayland" and desktop.name != "sway")


# The toolkit scales every window; the window manager's frame is counted in
# the screen's pixels.
class ScaledGeometryTest(GeometryTest):
    SCALE = 2


class ScaledGeometryUnderOpenboxTest(MANAGED["openbox"]):
    SCALE = 2


class FractionallyScaledGeometryUnderOpenboxTest(GeometryTest):
    SESSION = "openbox"
    SCALE = 1.5


class ScaledWaylandGeometryTest(WaylandGeometryTest):
    SCALE = 2


if __name__ == "__main__":
    import unittest
    unittest.main()

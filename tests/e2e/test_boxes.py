"""The boxes belong to the main window: each is transient for it (so the
window manager or compositor keeps it above the window and places it over
it; where each box stands and that it stays above the window activated are
test_close's, test_about's and test_geometry's), and a second start brings
an open box forward above the window."""

import ctypes

import programs
import sessions
import testcase
import texts
from testcase import REAL


class _PropertyEvent(ctypes.Structure):
    # XPropertyEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong), ("time", ctypes.c_ulong),
                ("state", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def type_into(client, wid):
    """What the user's typing in a window of another program (the terminal
    a second start is typed in) tells the window manager: the window's
    _NET_WM_USER_TIME becomes the X server's time now. A window manager that
    prevents focus stealing lets no other window take the focus with an
    earlier time."""
    lib, dpy = client.lib, client.dpy
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_void_p, ctypes.c_int]
    lib.XCheckWindowEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long,
                                      ctypes.POINTER(_PropertyEvent)]
    property_change_mask, xa_string, xa_cardinal = 1 << 22, 31, 6
    user_time = lib.XInternAtom(dpy, b"_NET_WM_USER_TIME", 0)
    probe = lib.XInternAtom(dpy, b"_E2E_SERVER_TIME", 0)
    lib.XSelectInput(dpy, wid, property_change_mask)
    lib.XChangeProperty(dpy, wid, probe, xa_string, 8, 2, None, 0)  # append nothing
    lib.XSync(dpy, 0)
    event = _PropertyEvent()
    programs.wait_until(
        lambda: lib.XCheckWindowEvent(dpy, wid, property_change_mask, ctypes.byref(event)),
        what="the X server's answer to a property change")
    now = ctypes.c_ulong(event.time)  # format 32 is passed as longs
    lib.XChangeProperty(dpy, wid, user_time, xa_cardinal, 32, 0, ctypes.byref(now), 1)
    lib.XSync(dpy, 0)
    return event.time


class BoxesTest(testcase.TavolinTestCase):

    def start(self, cron="", log_usable=True):
        box, session = self.session_sandbox(cron, log_usable)
        extra = None
        if session.platform == "wayland":
            # The program's own account of its toplevels and their parents.
            extra = {"WAYLAND_DEBUG": "client"}
        program = box.start(in_session=True, extra=extra, **REAL)
        main = session.wait_window(program, texts.MAIN_TITLE)
        return box, session, program, main

    def open_each(self, session, program, main):
        """Opens each box the running program can show from its menu, and
        yields (caption, handle) while it is open; closes it afterwards."""
        for keys, caption, close in (("ctrl+x", texts.CONFIRM_TITLE, "Escape"),
                                     ("alt+a", texts.ABOUT_TITLE, "Return")):
            session.press(main, keys)
            handle = session.wait_window(program, caption)
            yield caption, handle
            session.press(handle, close)
            session.wait_no_window(program, caption)

    def assertTransient(self, box, session, main, caption, handle):
        self.assertTransientFor(session, main, handle, caption, trace=box.out_path)

    def test_the_boxes_of_the_start_are_transient_for_the_main_window(self):
        # The window is on screen before the log is opened and the cron file
        # read: their boxes come over it.
        for why, start, captions in (
                ("no cron file", {"cron": None}, [texts.MESSAGE_TITLE]),
                ("a log that cannot be opened", {"log_usable": False},
                 [texts.MESSAGE_TITLE, texts.ERROR_TITLE])):
            with self.subTest(why):
                box, session, program, main = self.start(**start)
                handle = None
                for number, caption in enumerate(captions):
                    if number:
                        # The next box comes once the user has closed this one.
                        session.need("keys", "focus")
                        session.press(handle, "Return")
                        session.wait_no_window(program, captions[number - 1])
                    handle = session.wait_window(program, caption)
                    self.assertTransient(box, session, main, caption, handle)
                self.assertStillRunning(program, box)
                program.kill_group()

    def test_the_boxes_of_the_menu_are_transient_for_the_main_window(self):
        box, session, program, main = self.start()
        if session.lacks("keys"):
            # The close button asks too, where no keys can be typed.
            session.close_window(main)
            question = session.wait_window(program, texts.CONFIRM_TITLE)
            self.assertTransient(box, session, main, texts.CONFIRM_TITLE, question)
            self.assertStillRunning(program, box)
            self.skipTest("the exit question is transient for the main window; the About box "
                          "opens by keys: %s" % session.lacks("keys"))
        for caption, handle in self.open_each(session, program, main):
            with self.subTest(box=caption):
                self.assertTransient(box, session, main, caption, handle)
        self.assertStillRunning(program, box)

    def test_a_second_start_brings_the_open_box_forward_above_the_window(self):
        # (The window alone comes forward: test_single_instance.)
        box, session, program, main = self.start()
        session.need("x11", "focus", "geometry")
        session.press(main, "ctrl+x")
        question = session.wait_window(program, texts.CONFIRM_TITLE)
        other = self.cover_with_another_program(session, main, whole=True)
        type_into(session.x_client(), other)
        order = session.stacking()
        self.assertLess(order.index(question), order.index(other))
        # A second start from the other program's window (no startup id,
        # as from a terminal or a script) brings the window and the box
        # above it, in this order, and activates the box.
        self.assertNotIn("DESKTOP_STARTUP_ID", box.env(in_session=True, **REAL))
        other_exe = box.copy_app("other copy")
        self.assertSecondStartEnds(box, program, exe=other_exe, in_session=True, **REAL)

        def forward():
            order = session.stacking()
            return order.index(other) < order.index(main) < order.index(question)
        programs.wait_until(forward, timeout=10,
                            what="the window and its box above the other program's window, "
                                 "in this order")
        programs.wait_until(lambda: session.focused_window() == question, timeout=10,
                            what="the box to be activated")
        self.assertEqual(session.windows(program, texts.CONFIRM_TITLE), [question])
        session.press(question, "Escape")
        session.wait_no_window(program, texts.CONFIRM_TITLE)
        self.assertStillRunning(program, box)


sessions.add_session_classes(globals(), BoxesTest)


if __name__ == "__main__":
    import unittest
    unittest.main()

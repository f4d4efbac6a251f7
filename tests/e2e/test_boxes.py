"""The boxes belong to the main window: each is transient for it (so the
window manager or compositor keeps it above the window and places it over
it), and bringing the window forward never buries an open box under it."""

import ctypes
import os
import re

import programs
import sessions
import testcase
import texts
from testcase import REAL


def wayland_parents(out_path):
    """(title, parent's title) of every xdg toplevel the program made, from
    its WAYLAND_DEBUG trace: what it told the compositor."""
    made = []
    live = {}
    with open(out_path, encoding="utf-8", errors="replace") as out:
        for line in out:
            new = re.search(r"get_toplevel\(new id xdg_toplevel@(\d+)\)", line)
            if new and " -> " in line:
                live[new.group(1)] = toplevel = {"title": None, "parent": None}
                made.append(toplevel)
                continue
            call = re.search(r" -> xdg_toplevel@(\d+)\.(set_title|set_parent|destroy)\((.*)\)$",
                             line.rstrip("\n"))
            if not call or call.group(1) not in live:
                continue
            toplevel, what, argument = live[call.group(1)], call.group(2), call.group(3)
            if what == "set_title":
                toplevel["title"] = argument.strip('"')
            elif what == "set_parent":
                parent = re.match(r"xdg_toplevel@(\d+)", argument)
                toplevel["parent"] = live.get(parent.group(1)) if parent else None
            else:
                del live[call.group(1)]
    return [(t["title"], t["parent"]["title"] if t["parent"] else None) for t in made]


def transient_for(session, wid):
    """The window that WM_TRANSIENT_FOR of an X window names, or None."""
    match = re.search(r"window id # (0x[0-9a-f]+)", session.xprop("-id", str(wid),
                                                                 "WM_TRANSIENT_FOR"))
    return int(match.group(1), 16) if match else None


def stacking(session):
    """The top-level windows, bottom first: the window manager's list of its
    clients where one runs (it stacks their frames), else the root's
    children."""
    if not session.managed:
        return session.x_client().stacking()
    out = session.root_property("_NET_CLIENT_LIST_STACKING")
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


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

    def start(self, cron="", log_usable=True, extra=None):
        box = self.sandbox()
        if cron is not None:
            box.write_cron(cron)
        if not log_usable:
            os.mkdir(box.log_path)  # the log cannot be opened
        session = box.use_session()
        if session.platform == "wayland":
            # The program's own account of its toplevels and their parents.
            extra = dict(extra or {}, WAYLAND_DEBUG="client")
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

    def assertTransient(self, box, session, program, main, caption, handle):
        if session.platform == "xcb":
            self.assertEqual(transient_for(session, handle), main,
                             "the %r box is not transient for the main window" % caption)
        else:
            parents = programs.wait_until(
                lambda: [p for t, p in wayland_parents(box.out_path) if t == caption],
                what="the %r box's toplevel in the program's trace" % caption)
            self.assertEqual(parents[-1], texts.MAIN_TITLE,
                             "the %r box is not a child of the main window" % caption)

    def test_the_boxes_of_the_start_are_transient_for_the_main_window(self):
        # The window is on screen before the log is opened and the cron file
        # read: their boxes come over it.
        for why, start, captions in (
                ("no cron file", {"cron": None}, [texts.MESSAGE_TITLE]),
                ("a log that cannot be opened", {"log_usable": False},
                 [texts.MESSAGE_TITLE, texts.ERROR_TITLE])):
            with self.subTest(why):
                box, session, program, main = self.start(**start)
                for caption in captions:
                    handle = session.wait_window(program, caption)
                    self.assertTransient(box, session, program, main, caption, handle)
                    session.press(handle, "Return")
                    session.wait_no_window(program, caption)
                self.assertStillRunning(program, box)
                program.kill_group()

    def test_the_boxes_of_the_menu_are_transient_for_the_main_window(self):
        box, session, program, main = self.start()
        for caption, handle in self.open_each(session, program, main):
            with self.subTest(box=caption):
                self.assertTransient(box, session, program, main, caption, handle)
        self.assertStillRunning(program, box)

    def test_the_window_activated_stays_beneath_its_open_box(self):
        box, session, program, main = self.start()
        session.need("x11", "focus")
        if not session.managed:
            self.skipTest("without a window manager nothing raises a window that is activated")
        for caption, handle in self.open_each(session, program, main):
            with self.subTest(box=caption):
                other = self.cover_with_another_program(session, main)
                # As the task bar activates a window the user clicks there.
                session.xdotool("windowactivate", main)
                programs.wait_until(lambda: session.active_window() not in (other, None),
                                    what="the window manager to activate our window")
                order = stacking(session)
                self.assertLess(order.index(other), order.index(main))
                self.assertLess(order.index(main), order.index(handle),
                                "the main window came above the %r box" % caption)

    def cover_with_another_program(self, session, main):
        """Another program's window over the main window (and its box), with
        the focus, as the terminal a second start is typed in."""
        left, top, width, height = session.geometry(main)
        client = sessions.XClient(self, session.display)
        other = client.create_window(left - 40, top - 40, width + 80, height + 80,
                                     "another program")
        if session.managed:
            session.focus(other)  # as the user clicks it, through the window manager
        else:
            client.focus(other)
        programs.wait_until(lambda: session.focused_window() == other,
                            what="the other program's window to have the focus")
        type_into(client, other)
        return other

    def assertComesForward(self, box, session, program, other, *ours):
        """A second start from the other program's window (no startup id,
        as from a terminal or a script) brings `ours` above it, in this
        order, and activates the last of them."""
        order = stacking(session)
        self.assertLess(order.index(ours[-1]), order.index(other))
        self.assertNotIn("DESKTOP_STARTUP_ID", box.env(in_session=True, **REAL))
        other_exe = box.copy_app("other copy")
        self.assertSecondStartEnds(box, program, exe=other_exe, in_session=True, **REAL)

        def forward():
            order = stacking(session)
            return order.index(other) < min(order.index(w) for w in ours) and \
                [order.index(w) for w in ours] == sorted(order.index(w) for w in ours)
        programs.wait_until(forward, timeout=10,
                            what="our windows %r above the other program's %r, in this order"
                                 % (ours, other))
        programs.wait_until(lambda: session.focused_window() == ours[-1], timeout=10,
                            what="window %r to be activated" % ours[-1])

    def test_a_second_start_from_another_programs_window_brings_the_window_forward(self):
        box, session, program, main = self.start()
        session.need("x11", "focus", "geometry")
        other = self.cover_with_another_program(session, main)
        self.assertComesForward(box, session, program, other, main)
        self.assertEqual(session.windows(program, texts.MAIN_TITLE), [main])

    def test_a_second_start_brings_the_open_box_forward_above_the_window(self):
        box, session, program, main = self.start()
        session.need("x11", "focus", "geometry")
        session.press(main, "ctrl+x")
        question = session.wait_window(program, texts.CONFIRM_TITLE)
        other = self.cover_with_another_program(session, main)
        self.assertComesForward(box, session, program, other, main, question)
        self.assertEqual(session.windows(program, texts.CONFIRM_TITLE), [question])
        session.press(question, "Escape")
        session.wait_no_window(program, texts.CONFIRM_TITLE)
        self.assertStillRunning(program, box)


class BoxesUnderOpenboxTest(BoxesTest):
    SESSION = "openbox"


class BoxesOnSwayTest(BoxesTest):
    SESSION = "sway"


if __name__ == "__main__":
    import unittest
    unittest.main()

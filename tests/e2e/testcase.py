"""The base of the end-to-end test classes: a sandbox for each test, in the
desktop session the class names, and the assertions the tests share."""

import os
import re
import stat
import time
import unittest

import loglines
import programs
import texts
from sandbox import Sandbox

# Start options of a program at real speed, with no scheduler minutes: the
# waits of the instance handshake are real waits too.
REAL = {"fast": False}
SECOND_START_BOUND = 5.0  # "ends within a second", with room for a loaded machine
# A second start that gets no answer: it waits up to 3 s for the copy that
# holds the lock to take its connection or end, then 2 s for the answer.
NO_ANSWER_BOUND = SECOND_START_BOUND + 5
# How long the first copy gives a connection to send its request (2 s),
# less what a coarse timer may take off.
REQUEST_DEADLINE = 1.8


def socket_files(folder):
    """The Unix sockets in a folder and the folders under it."""
    found = []
    for base, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            if stat.S_ISSOCK(os.lstat(path).st_mode):
                found.append(path)
    return found


def wayland_parents(out_path):
    """(title, parent's title) of every xdg toplevel the program made, from
    its WAYLAND_DEBUG trace (its output): what it told the compositor."""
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


class TavolinTestCase(unittest.TestCase):
    """Common assertions of the end-to-end tests."""

    # The desktop session of the window tests (see sessions.py); a subclass
    # sets it to run the same tests under a window manager or on Wayland.
    SESSION = None

    def sandbox(self, **options):
        options.setdefault("session_name", self.SESSION)
        return Sandbox(self, **options)

    def assertStartLines(self, lines, expected=texts.START_LINES):
        self.assertEqual(loglines.prefixes(lines[:len(expected)]), expected,
                         "start-up lines: %r" % [l.raw for l in lines])

    def assertStillRunning(self, program, sandbox=None):
        self.assertTrue(program.running(), "tavolin ended with code %r; %s" % (
            program.popen.returncode, sandbox.output() if sandbox else ""))

    def assertSecondStartEnds(self, box, first, start=None, log_may_grow=False,
                              **start_options):
        """A second copy, started by start() or else by box.start with the
        options, ends with code 0, soon, and the first runs on without a new
        log line (or, where it may grow, with its log only grown). Returns
        the second copy."""
        before = box.read_log()
        second = start() if start else box.start(**start_options)
        self.assertEqual(second.wait_exit(SECOND_START_BOUND), 0, box.output())
        if log_may_grow:
            self.assertTrue(box.read_log().startswith(before), "the log was cut")
        else:
            self.assertEqual(box.read_log(), before, "the second start wrote to the log")
        self.assertStillRunning(first, box)
        return second

    def session_sandbox(self, cron="", log_usable=True):
        """A sandbox and its session, started: the cron file written (None:
        there is none), and where log_usable is False a log that cannot be
        opened. Returns (sandbox, session)."""
        box = self.sandbox()
        if cron is not None:
            box.write_cron(cron)
        if not log_usable:
            os.mkdir(box.log_path)  # the log cannot be opened
        return box, box.use_session()

    def start_in_session(self, cron=""):
        """A copy at real speed in the sandbox's session, once it has logged
        its start: (sandbox, session, program, main window)."""
        box, session = self.session_sandbox(cron)
        program = box.start_and_wait(len(texts.START_LINES), in_session=True, **REAL)
        return box, session, program, session.wait_window(program, texts.MAIN_TITLE)

    def cover_with_another_program(self, session, main, whole=False):
        """Another program's window over the main window (over its left part,
        or over all of it and more), with the focus, as the terminal a second
        start is typed in; its handle."""
        left, top, width, height = session.geometry(main)
        other = session.other_window(left - 40, top - 40,
                                     width + 80 if whole else width // 2 + 40, height + 80)
        session.focus(other)
        programs.wait_until(lambda: session.focused_window() == other, interval=0.05,
                            what="the other program's window to have the focus")
        stack = session.stacking()
        self.assertLess(stack.index(main), stack.index(other))
        return other

    def assertTransientFor(self, session, main, handle, what, trace=None):
        """A box is transient for the main window: as the window manager or
        compositor records it where the session tells it, else (Wayland) as
        the program told the compositor in its WAYLAND_DEBUG trace (the path
        of its output, where the program was started with one)."""
        if not session.lacks("stacking"):
            self.assertEqual(session.transient_for(handle), main,
                             "the %s is not transient for the main window" % what)
            return
        if session.platform != "wayland" or trace is None:
            self.skipTest(session.lacks("stacking"))
        parents = programs.wait_until(
            lambda: [p for t, p in wayland_parents(trace) if t == what],
            what="the %r box's toplevel in the program's trace" % what)
        self.assertEqual(parents[-1], texts.MAIN_TITLE,
                         "the %r box is not a child of the main window" % what)

    def assertOverAndAbove(self, session, main, handle, what):
        """A box stands over the main window and above it, and stays above it
        when the main window, covered by another program's window, is
        activated as a taskbar activates it. Over: on X11 their outer frames
        share a centre; on Wayland, where the compositor places the box, its
        centre lies on the main window. Needs a window manager: without one
        nothing keeps a box above its window. (That it is transient for the
        main window is test_boxes'.)"""
        session.need("geometry")
        if not session.managed:
            self.skipTest("the %s session has no window manager to keep a box above its "
                          "window" % session.name)

        def centre(wid):
            x, y, width, height = session.outer_geometry(wid)
            return (x + width / 2, y + height / 2)

        def over():
            seen.append((centre(handle), session.outer_geometry(main)))
            (x, y), (left, top, width, height) = seen[-1]
            if session.platform == "wayland":
                return left <= x < left + width and top <= y < top + height
            return abs(x - (left + width / 2)) <= 1 and abs(y - (top + height / 2)) <= 1
        seen = []
        try:
            programs.wait_until(over, interval=0.05, what="the %s over the main window" % what)
        except AssertionError as error:
            raise AssertionError("%s: its centre and the main window %r" % (
                error, seen[-1:])) from None

        if session.lacks("stacking"):
            self.skipTest("over the main window, but: %s" % session.lacks("stacking"))

        def above(wid, other):
            stack = session.stacking()
            return stack.index(wid) > stack.index(other)
        self.assertTrue(above(handle, main), "the %s is not above the main window" % what)
        other = self.cover_with_another_program(session, main, whole=True)
        session.request_activation(main)
        programs.wait_until(lambda: above(main, other), interval=0.05,
                            what="the main window activated above the other program's")
        self.assertTrue(above(handle, main),
                        "the main window was raised above the open %s" % what)

    def assertQuiet(self, sandbox, program, seconds=programs.QUIET_PERIOD):
        """Nothing is added to the log for a while (many program minutes)."""
        before = sandbox.read_log()
        time.sleep(seconds)
        self.assertEqual(sandbox.read_log(), before, "the log grew")
        self.assertStillRunning(program, sandbox)

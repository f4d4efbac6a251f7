"""The base of the end-to-end test classes: a sandbox for each test, in the
desktop session the class names, and the assertions the tests share."""

import time
import unittest

import loglines
import programs
import texts
from sandbox import Sandbox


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

    def assertQuiet(self, sandbox, program, seconds=programs.QUIET_PERIOD):
        """Nothing is added to the log for a while (many program minutes)."""
        before = sandbox.read_log()
        time.sleep(seconds)
        self.assertEqual(sandbox.read_log(), before, "the log grew")
        self.assertStillRunning(program, sandbox)

"""One copy per user: a second start brings the first forward and ends."""

import os
import signal
import stat

import faultkit
import loglines
import programs
import sessions
import testcase
import texts
from testcase import REAL, socket_files

ARGUMENT_SETS = [
    [],
    ["--help"],
    ["-platform", "xcb", "-display", ":12345"],
    ["cronfile.tab", "--", "-x", "/etc/passwd"],
]


class SingleInstanceTest(testcase.TavolinTestCase):

    def test_second_start_ends_and_writes_nothing(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        other_exe = box.copy_app("other copy")
        for args in ARGUMENT_SETS:
            for exe in (box.exe, other_exe):
                with self.subTest(exe=exe, args=args):
                    self.assertSecondStartEnds(box, first, exe=exe, args=args, **REAL)
        self.assertEqual(box.listing(os.path.dirname(other_exe)), ["tavolin"])
        self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)

    def test_killed_copy_does_not_block_the_next_start(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        first.kill(signal.SIGKILL)  # leaves its lock and socket behind

        second = box.start(**REAL)
        lines = box.wait_log_count(8)
        self.assertEqual(loglines.prefixes(lines), texts.START_LINES * 2)
        self.assertQuiet(box, second)
        # The new copy holds the instance now.
        self.assertSecondStartEnds(box, second, **REAL)

    def test_another_user_cannot_connect(self):
        if not faultkit.can_setpriv():
            self.skipTest("starting a process as another user needs root and setpriv")
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        before = box.read_log()
        sockets = socket_files(box.user_run)
        self.assertTrue(sockets, "no socket in the runtime folder")

        # Not only the private folder keeps others out: the socket does too.
        for folder_mode in (0o700, 0o755):
            with self.subTest(folder_mode=oct(folder_mode)):
                os.chmod(box.root, 0o755)
                os.chmod(box.user_run, folder_mode)
                try:
                    result = faultkit.run_as_nobody("connect-each.py", *sockets)
                finally:
                    os.chmod(box.user_run, 0o700)
                self.assertEqual(result.stdout.decode().split("\n")[:-1],
                                 ["denied"] * len(sockets),
                                 result.stderr.decode(errors="replace"))
        self.assertEqual(box.read_log(), before)
        self.assertStillRunning(first, box)
        # The owner still gets through.
        self.assertSecondStartEnds(box, first, **REAL)

    def test_without_runtime_folder_a_fixed_private_folder_is_used(self):
        box = self.sandbox()
        box.run_user = False  # no /run/user/UID, as for a user with no login session
        box.private_tmp = True
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        folder = box.instance_folder("tmp")
        st = os.lstat(folder)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual((st.st_uid, st.st_mode & 0o7777), (box.uid, 0o700))
        self.assertEqual(len(socket_files(folder)), 1)
        # Neither XDG_RUNTIME_DIR nor TMPDIR chose the place.
        self.assertEqual(socket_files(box.run), [], "the runtime folder of the environment was used")
        self.assertEqual(socket_files(first.env["TMPDIR"]), [])
        self.assertSecondStartEnds(box, first, **REAL)


class SecondStartTest(testcase.TavolinTestCase):
    """A second start from a terminal (no startup id) while another
    program's window is in front with the focus: the first copy's window
    comes to the front and gets the focus (on Wayland, where the compositor
    decides, it may ask for the user's attention instead)."""

    def test_second_start_brings_the_first_forward(self):
        box, session, first, main = self.start_in_session()
        left, top, width, height = session.geometry(main)
        other = self.cover_with_another_program(session, main)
        if session.platform == "xcb":
            if session.managed:
                # The user clicks into the other window, as into a terminal
                # before typing the command: a window manager that prevents
                # focus stealing counts that click as the user's latest
                # action.
                x, y, other_width, other_height = session.geometry(other)
                session.xdotool("mousemove", "--sync", x + 10, y + other_height // 2,
                                "click", "1")
            # The pointer over the uncovered part: without a window manager
            # a program can only take the focus with a timestamp newer than
            # the last focus change, and entering its window gives it one.
            session.move_pointer(left + width - 20, top + height // 2)

        other_exe = box.copy_app("other copy")
        self.assertSecondStartEnds(box, first, exe=other_exe, in_session=True, **REAL)

        def forward():
            stack = session.stacking()
            if stack.index(main) > stack.index(other) and session.focused_window() == main:
                return "front"
            # Without a token of the user's the Wayland compositor decides:
            # it may ask for the user's attention instead (the documented
            # limit).
            if session.platform == "wayland" and session.demands_attention(main):
                return "attention"
            return None
        programs.wait_until(forward, timeout=10, what="the first copy's window to come to "
                            "the front with the focus")
        self.assertEqual(session.windows(first, texts.MAIN_TITLE), [main])


sessions.add_session_classes(globals(), SecondStartTest)


if __name__ == "__main__":
    import unittest
    unittest.main()

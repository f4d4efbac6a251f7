"""The desktop sessions of the window tests, each row of the session table:
the program and the session run as the sandbox's user (the Wayland
compositors never as root), and the test's cleanup leaves no process of
theirs behind; every package a row names is in the Makefile's lists."""

import os

import faultkit
import packagekit
import programs
import projectversion
import sessions
import testcase
import texts


def processes_of(box):
    """Processes whose environment names the sandbox (every process of a
    session and the program have their folders there)."""
    return faultkit.pids_whose("environ", box.root)


def owner(pid):
    return os.stat("/proc/%d" % pid).st_uid


class SessionTest(testcase.TavolinTestCase):

    def test_the_session_runs_as_its_user_and_goes(self):
        name = self.SESSION or "xvfb"
        box = self.sandbox()
        box.write_cron("")
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start(in_session=True, fast=False)
        self.assertStartLines(box.wait_log_count(4))
        a11y.wait_frame(program, texts.MAIN_TITLE)

        user = box.account
        if session.platform == "wayland":
            self.assertNotEqual(user.uid, 0, "premise: %s runs as a user other than root" % name)
        running = processes_of(box)
        # The program, the window manager or compositor, the session bus.
        expected = {program.pid, getattr(a11y.bus, "pid", None)} | set(session.pids())
        self.assertLessEqual(expected - {None}, set(running))
        self.assertEqual({owner(pid) for pid in running if os.path.exists("/proc/%d" % pid)},
                         {user.uid}, "the session and the program run as %s" % user.name)

        self.doCleanups()  # what the end of the test does
        programs.wait_until(lambda: not processes_of(box), timeout=30,
                            what="every process of the session to end")
        if getattr(session, "process", None) is not None:
            self.assertIsNotNone(session.process.poll(), "the server still runs")


sessions.add_session_classes(globals(), SessionTest)


class SessionTableTest(testcase.TavolinTestCase):

    def test_every_package_of_the_table_is_in_the_makefiles_lists(self):
        listed = packagekit.makefile_packages(projectversion.SOURCE)
        for desktop in sessions.DESKTOPS:
            with self.subTest(desktop.name):
                self.assertLessEqual(set(desktop.packages), listed)
                self.assertTrue(desktop.packages)

if __name__ == "__main__":
    import unittest
    unittest.main()

"""The desktop sessions of the window tests: the program and the session
run as the sandbox's user (sway and mutter never as root), and the test's cleanup leaves no process of
theirs behind."""

import os

import faultkit
import programs
import testcase
import texts


def processes_of(box):
    """Processes whose environment names the sandbox (every process of a
    session and the program have their folders there)."""
    return faultkit.pids_whose("environ", box.root)


def owner(pid):
    return os.stat("/proc/%d" % pid).st_uid


class SessionTest(testcase.TavolinTestCase):

    def assertSessionRunsAndGoes(self, name, unprivileged):
        box = self.sandbox(session_name=name)
        box.write_cron("")
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start(in_session=True, fast=False)
        self.assertStartLines(box.wait_log_count(4))
        a11y.wait_frame(program, texts.MAIN_TITLE)

        user = box.account
        if unprivileged:
            self.assertNotEqual(user.uid, 0, "premise: %s runs as a user other than root" % name)
        running = processes_of(box)
        # The program, the window manager or compositor, the session bus.
        expected = {program.pid, getattr(a11y.bus, "pid", None)}
        if name == "openbox":
            expected.add(session.wm.pid)
        if name in ("sway", "mutter"):
            expected.add(session.process.pid)
        self.assertLessEqual(expected - {None}, set(running))
        self.assertEqual({owner(pid) for pid in running if os.path.exists("/proc/%d" % pid)},
                         {user.uid}, "the session and the program run as %s" % user.name)

        self.doCleanups()  # what the end of the test does
        programs.wait_until(lambda: not processes_of(box), timeout=30,
                            what="every process of the session to end")
        if getattr(session, "process", None) is not None:
            self.assertIsNotNone(session.process.poll(), "the X server still runs")

    def test_bare_xvfb(self):
        self.assertSessionRunsAndGoes("xvfb", unprivileged=False)

    def test_openbox(self):
        self.assertSessionRunsAndGoes("openbox", unprivileged=False)

    def test_sway_as_an_unprivileged_user(self):
        self.assertSessionRunsAndGoes("sway", unprivileged=True)

    def test_mutter_as_an_unprivileged_user(self):
        self.assertSessionRunsAndGoes("mutter", unprivileged=True)


if __name__ == "__main__":
    import unittest
    unittest.main()

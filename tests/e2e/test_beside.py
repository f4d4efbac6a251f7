"""Beside the user's own Tavolin: a copy started outside every sandbox, as the
user who runs the tests starts it (its one-copy places are the machine's
real ones), runs first; the sandboxes' copies, and a copy that dex starts at
a sandbox's login, never hand over to it nor it to them.

The machine's places are shared by everything the user runs: the user's own
Tavolin, and the copies that other classes of this run and other clones'
runs start here. Where such a copy runs already, no copy is started (its
start would only reach that one) and the tests run beside that one; a copy
of a test's, found by its folder, may end with its test."""

import os
import pwd
import shutil
import subprocess
import tempfile

import loglines
import procs
import programs
import test_install
import testcase
import userplaces
from sandbox import SANDBOX_MARK
from texts import START_LINES


OWN_PREFIX = "tavolin-own-"  # the folder of a copy that a test starts here


def copy_handed_over_to(lock_path):
    """pid -> the log beside its executable, of the copy of Tavolin outside
    a sandbox that holds the lock of the instance folder: the copy that a
    start of the user's hands over to (none when none runs)."""
    found = {}
    for pid in procs.flock_holders(lock_path):
        try:
            exe = os.readlink("/proc/%d/exe" % pid)
        except OSError:
            continue
        exe = exe.removesuffix(" (deleted)")  # replaced or removed while it runs
        if os.path.basename(exe) != "tavolin" or procs.real_uid(pid) != os.getuid():
            continue
        if SANDBOX_MARK in procs.environment(pid) or not procs.alive(pid):
            continue
        found[pid] = os.path.join(os.path.dirname(exe), "tavolin.log")
    return found


class OwnCopy:
    """Tavolin started as the user's own: no sandbox, the user's own id and
    /run/user/UID (or /tmp/tavolin-UID), a folder of its own for its files.
    Where a copy runs there already (the user's, or one that another test
    of this run or of another clone's started), none is started: the tests
    run beside that one, which this test never reaches."""

    def __init__(self, testcase):
        self.popen = None
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix=OWN_PREFIX))
        testcase.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        testcase.addCleanup(self.stop)
        self.exe = os.path.join(self.folder, "tavolin")
        shutil.copy2(programs.binary(), self.exe)
        with open(os.path.join(self.folder, "cronfile.tab"), "w"):
            pass
        self.log_path = os.path.join(self.folder, "tavolin.log")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.folder, "TZ": "UTC", "LC_ALL": "C",
                    "QT_QPA_PLATFORM": "offscreen"}
        run_user = userplaces.instance_folder_candidates(os.getuid())[0]
        if os.path.isdir(run_user):
            self.env["XDG_RUNTIME_DIR"] = run_user
        self.env.update(procs.passed_on())
        home = pwd.getpwuid(os.getuid()).pw_dir

        def running_copy():
            folder = userplaces.instance_folder_in_use(os.getuid(), home)
            return copy_handed_over_to(os.path.join(folder, "tavolin.lock")) if folder else {}

        # A copy there already: the tests run beside it. Else one of ours;
        # its start hands over to a copy that started in the meantime, which
        # may end before it is seen (its test over): then again.
        def beside_or_own():
            running = running_copy()
            if running:
                return running
            state = self.start()
            testcase.assertNotEqual(state, "failed", "the user's own copy failed: %s"
                                    % self.output())
            return {self.popen.pid: self.log_path} if state == "runs" else \
                running_copy()
        self.running = programs.wait_until(beside_or_own, interval=0.2,
                                           what="a copy outside every sandbox, ours or "
                                           "one there already")
        self.logs_at_start = {pid: loglines.read_bytes(log) for pid, log in self.running.items()}

    def start(self):
        """Starts the copy of ours: "runs", "handed over" or "failed"."""
        with open(os.path.join(self.folder, "out.txt"), "ab") as out:
            self.popen = subprocess.Popen([self.exe], env=self.env, cwd=self.folder,
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                          start_new_session=True)

        def started_or_handed_over():
            if self.popen.poll() is not None:
                return "handed over" if self.popen.returncode == 0 else "failed"
            return "runs" if len(loglines.split_log(self.read_log())[0]) >= 4 else None
        return programs.wait_until(started_or_handed_over, what="the user's own copy to start")

    def output(self):
        with open(os.path.join(self.folder, "out.txt"), "rb") as out:
            return out.read().decode(errors="replace")

    def read_log(self):
        return loglines.read_bytes(self.log_path)

    def assertUntouched(self, testcase):
        """The user's running copy runs on, and its log is not cut: the one
        started here is quiet too. A copy handed over to that another test
        started outside a sandbox may end with that test, which removes its
        folder."""
        ours = self.popen.pid if self.popen is not None else None
        for pid, log_path in self.running.items():
            folder = os.path.dirname(log_path)
            if pid != ours and os.path.basename(folder).startswith(OWN_PREFIX):
                ended = programs.wait_until(
                    lambda: "runs" if procs.alive(pid) else
                    "removed" if not os.path.exists(folder) else None,
                    timeout=10, what="the copy %d to run or its test to remove %s" % (
                        pid, folder))
                if ended == "removed":
                    continue
            testcase.assertTrue(procs.alive(pid), "the user's own copy %d ended" % pid)
            log = loglines.read_bytes(log_path)
            start = self.logs_at_start[pid]
            if pid == ours:
                testcase.assertEqual(log, start, "the user's own copy wrote to its log")
            else:
                testcase.assertEqual(log[:len(start)], start,
                                     "the log of the user's own copy %d was cut" % pid)

    def stop(self):
        if self.popen is None:
            return
        if self.popen.poll() is None:
            self.popen.kill()
        self.popen.wait()


class BesideOwnCopyTest(testcase.TavolinTestCase):

    def setUp(self):
        self.own = OwnCopy(self)

    def test_sandboxed_copies_start_and_meet_only_each_other(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, fast=False)
        self.assertEqual(loglines.prefixes(box.log_lines()), START_LINES)
        # A second start of the sandbox finds the sandbox's copy.
        self.assertSecondStartEnds(box, first, fast=False)
        self.own.assertUntouched(self)

    def test_copies_of_two_sandboxes_run_side_by_side(self):
        boxes = [self.sandbox(), self.sandbox()]
        programs = []
        for box in boxes:
            box.write_cron("")
            programs.append(box.start_and_wait(4, fast=False))
        for box, program in zip(boxes, programs):
            self.assertEqual(loglines.prefixes(box.log_lines()), START_LINES)
            self.assertStillRunning(program, box)
        self.own.assertUntouched(self)


class OwnCopyBesideAnotherTest(testcase.TavolinTestCase):
    """What another test's or another clone's run finds here: a copy outside
    every sandbox running already, which it must neither reach nor rely on."""

    def test_a_copy_there_already_is_run_beside_and_may_end(self):
        other = OwnCopy(self)
        mine = OwnCopy(self)
        # Nothing started: no start of this one reached the other copy.
        self.assertIsNone(mine.popen)
        self.assertEqual(mine.running, other.running)
        other.assertUntouched(self)
        if other.popen is None or other.popen.pid not in other.running:
            self.skipTest("the copy here is not a test's (the user runs Tavolin)")
        # Its test ends: it goes, and its folder with it.
        other.stop()
        shutil.rmtree(other.folder)
        mine.assertUntouched(self)


class InstallBesideOwnCopyTest(test_install.InstallTest):
    """The install's start at login through dex, beside the user's own copy:
    dex and what it starts run in the sandbox."""

    def setUp(self):
        self.own = OwnCopy(self)
        self.addCleanup(lambda: self.own.assertUntouched(self))


if __name__ == "__main__":
    import unittest
    unittest.main()

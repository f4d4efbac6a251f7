"""Beside the user's own Tavolin: a copy started outside every sandbox, as the
user who runs the tests starts it (its one-copy places are the machine's
real ones), runs first; the sandboxes' copies, and a copy that dex starts at
a sandbox's login, never hand over to it nor it to them."""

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


def copy_handed_over_to(lock_path):
    """pid -> the log beside its executable, of the copy of Tavolin outside
    a sandbox that holds the lock of the instance folder: the copy that a
    start of the user's hands over to."""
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
    Where the user already runs a copy, the start hands over to it and ends;
    the tests then run beside that one."""

    def __init__(self, testcase):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="tavolin-own-"))
        testcase.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.exe = os.path.join(self.folder, "tavolin")
        shutil.copy2(programs.binary(), self.exe)
        with open(os.path.join(self.folder, "cronfile.tab"), "w"):
            pass
        self.log_path = os.path.join(self.folder, "tavolin.log")
        env = {"PATH": "/usr/bin:/bin", "HOME": self.folder, "TZ": "UTC", "LC_ALL": "C",
               "QT_QPA_PLATFORM": "offscreen"}
        run_user = userplaces.instance_folder_candidates(os.getuid())[0]
        if os.path.isdir(run_user):
            env["XDG_RUNTIME_DIR"] = run_user
        env.update(procs.passed_on())
        with open(os.path.join(self.folder, "out.txt"), "ab") as out:
            self.popen = subprocess.Popen([self.exe], env=env, cwd=self.folder,
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                          start_new_session=True)
        testcase.addCleanup(self.stop)

        def started_or_handed_over():
            if self.popen.poll() is not None:
                return "handed over"
            return "runs" if len(loglines.split_log(self.read_log())[0]) >= 4 else None
        self.state = programs.wait_until(started_or_handed_over,
                                         what="the user's own copy to start")
        if self.state == "handed over":
            testcase.assertEqual(self.popen.returncode, 0, "the user's own copy failed")
            folder = userplaces.instance_folder_in_use(os.getuid(),
                                                       pwd.getpwuid(os.getuid()).pw_dir)
            self.running = copy_handed_over_to(os.path.join(folder or "", "tavolin.lock"))
            testcase.assertTrue(self.running, "handed over, but no copy of the user's runs")
        else:
            self.running = {self.popen.pid: self.log_path}
        self.logs_at_start = {pid: loglines.read_bytes(log) for pid, log in self.running.items()}

    def read_log(self):
        return loglines.read_bytes(self.log_path)

    def assertUntouched(self, testcase):
        """The user's running copy runs on, and its log is not cut: the one
        started here is quiet too. A copy handed over to that another test
        started outside a sandbox may end with that test, which removes its
        folder."""
        for pid, log_path in self.running.items():
            folder = os.path.dirname(log_path)
            if pid != self.popen.pid and os.path.basename(folder).startswith("tavolin-own-"):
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
            if pid == self.popen.pid:
                testcase.assertEqual(log, start, "the user's own copy wrote to its log")
            else:
                testcase.assertEqual(log[:len(start)], start,
                                     "the log of the user's own copy %d was cut" % pid)

    def stop(self):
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


class InstallBesideOwnCopyTest(test_install.InstallTest):
    """The install's start at login through dex, beside the user's own copy:
    dex and what it starts run in the sandbox."""

    def setUp(self):
        self.own = OwnCopy(self)
        self.addCleanup(lambda: self.own.assertUntouched(self))


if __name__ == "__main__":
    import unittest
    unittest.main()

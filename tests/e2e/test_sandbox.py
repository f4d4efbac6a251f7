"""What the sandboxes promise the other tests (userplaces.py): a copy runs as
the sandbox's user, finds its one-copy places where the test looks for them
and nowhere else, and, where the sandbox asks, finds a home of its own in
the password database (its pwhome/)."""

import os
import pwd
import stat

import procs
import programs
import testcase
from testcase import socket_files

class SandboxTest(testcase.TavolinTestCase):

    def test_copies_run_as_the_sandboxs_user_in_places_of_its_own(self):
        boxes = [self.sandbox(), self.sandbox()]
        started = []
        for box in boxes:
            box.write_cron("")
            program = box.start_and_wait(4, fast=False)
            started.append(program)
            self.assertEqual(procs.real_uid(program.pid), box.uid)
            self.assertTrue(box.places.inside(program.pid))
            folder = box.user_run
            self.assertEqual(socket_files(folder), [os.path.join(folder, "tavolin.socket")])
            st = os.stat(folder)
            self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (box.uid, 0o700))
        if boxes[0].places.mode == "uid":
            # Each sandbox a user of its own, none the test's or an account's.
            self.assertNotEqual(boxes[0].uid, boxes[1].uid)
            for box in boxes:
                self.assertNotEqual(box.uid, os.geteuid())
                with self.assertRaises(KeyError):
                    pwd.getpwuid(box.uid)
        # The second copy found nothing of the first's: it runs on, quiet.
        self.assertStillRunning(started[0], boxes[0])
        self.assertEqual(len(boxes[0].log_lines()), 4)

    def test_without_run_user_no_runtime_folder(self):
        box = self.sandbox()
        box.run_user, box.private_tmp = False, True
        box.write_cron("")
        box.start_and_wait(4, fast=False)
        self.assertEqual(socket_files(box.run), [])
        self.assertEqual(socket_files(box.user_run), [])
        if box.places.mode == "uid":
            self.assertFalse(os.path.lexists("/run/user/%d" % box.uid))
        self.assertEqual(len(socket_files(box.instance_folder("tmp"))), 1)

    def test_home_in_the_password_database(self):
        box = self.sandbox()
        box.private_home = True
        record = os.path.join(box.records_dir, "home.rec")
        probe = os.path.join(box.bin, "home-probe")
        programs.write_helper("home-probe.py", probe, PYTHON=programs.SHARED_PYTHON,
                              RECORD=repr(record))
        box.write_cron("1 home-probe\n")
        box.start()
        programs.wait_until(lambda: os.path.exists(record), what="the probe's record")
        with open(record) as source:
            self.assertEqual(source.readline().strip(), os.path.join(box.root, "pwhome"))

    def test_password_database_files_are_written_once(self):
        # The session's tools ask for this environment many times a second
        # while its buses start, and libnss-wrapper reads a file anew when
        # its time changes: one rewritten in place has no entry for a
        # moment, and a dbus-daemon that starts then ends or refuses its
        # connections.
        box = self.sandbox()
        env = box.account_env()
        if not env:
            self.skipTest("the sandbox's user is the test's own, with its own entry in the "
                          "password database")
        files = [env["NSS_WRAPPER_PASSWD"], env["NSS_WRAPPER_GROUP"]]
        before = [os.stat(path) for path in files]
        for _ in range(3):
            self.assertEqual(box.account_env(), env)
        for path, old in zip(files, before):
            new = os.stat(path)
            self.assertEqual((new.st_ino, new.st_mtime_ns, stat.S_IMODE(new.st_mode)),
                             (old.st_ino, old.st_mtime_ns, 0o644), path)
        self.assertEqual(sorted(os.listdir(os.path.dirname(files[0]))),
                         sorted(os.path.basename(path) for path in files))
        # A process of the sandbox finds its user there, at home in the
        # sandbox's home.
        found = box.call([programs.SHARED_PYTHON, "-c",
                          "import os, pwd; print(pwd.getpwuid(os.getuid()).pw_dir)"],
                         env=dict(programs.base_env(box)))
        self.assertEqual((found.returncode, found.stdout.decode().strip()), (0, box.home),
                         found.stderr)


if __name__ == "__main__":
    import unittest
    unittest.main()

"""Who can steer the program: the single-instance socket and lock belong to
their owner alone, and what the owner sends there is ignored unless it is
the one request; launched programs start clean and get their words
literally; a cron file that someone else could have changed is not run."""

import os
import signal
import socket
import stat
import subprocess
import threading
import time

import faultkit
import loglines
import procs
import programs
import testcase
from texts import BEGUN, READ_ERROR, START_LINES, STOPPING, entry_ok


class SocketOwnerTest(testcase.TavolinTestCase):

    def setUp(self):
        if not faultkit.can_setpriv():
            self.skipTest("probing as another account needs root and setpriv (util-linux)")

    def probe_connect(self, path):
        result = faultkit.run_as_nobody("connect-probe.py", path)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode().strip()

    def probe_open(self, path):
        result = faultkit.run_as_nobody("open-probe.py", path)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode().strip()

    def check_folder(self, box, program, folder):
        sock = os.path.join(folder, "tavolin.socket")
        lock = os.path.join(folder, "tavolin.lock")
        self.assertTrue(stat.S_ISSOCK(os.stat(sock).st_mode), sock)
        self.assertTrue(os.path.isfile(lock), lock)
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)

        # As the folder is: another account reaches neither.
        self.assertEqual(self.probe_connect(sock), "refused 13")
        self.assertEqual(self.probe_open(lock), "write:no read:no unlink:no")

        # Even with every folder on the way opened for passing through, the
        # socket itself admits its owner alone and the lock stays unchanged.
        opened = []
        for path in (box.root, os.path.dirname(folder), folder):
            if path not in opened:
                opened.append(path)
        # Whole modes (the sticky bit of a machine's /tmp included), given
        # back as they were.
        modes = {path: stat.S_IMODE(os.stat(path).st_mode) for path in opened}
        try:
            for path in opened:
                os.chmod(path, modes[path] | 0o011)
            self.assertEqual(os.stat(sock).st_mode & 0o077, 0, "socket mode %o" %
                             os.stat(sock).st_mode)
            self.assertEqual(self.probe_connect(sock), "refused 13")
            self.assertIn("write:no", self.probe_open(lock))
            self.assertIn("unlink:no", self.probe_open(lock))
            # The probe itself can connect where it is let in.
            control_path = os.path.join(folder, "control.socket")
            control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(control.close)
            control.bind(control_path)
            os.chmod(control_path, 0o777)
            control.listen(1)
            self.assertEqual(self.probe_connect(control_path), "connected")
            control.close()
            os.unlink(control_path)
        finally:
            for path in reversed(opened):
                os.chmod(path, modes[path])
        self.assertStillRunning(program, box)
        self.assertEqual(len(box.log_lines()), 4, "something reached the program")

    def test_runtime_folder(self):
        box = self.sandbox()
        box.write_cron("")
        program = box.start_and_wait(4)
        self.check_folder(box, program, box.user_run)

    def test_another_users_peer_is_cut_off_even_where_it_gets_in(self):
        # With the folder and the socket opened up, another account gets
        # through to the socket; the peer's credentials still keep it out:
        # its connection is closed before anything it sends is read, while
        # the owner's half request is waited for.
        box = self.sandbox()
        box.write_cron("")
        program = box.start(fast=False)  # the real clock: the wait for the rest is real
        box.wait_log_count(4)
        sock = os.path.join(box.user_run, "tavolin.socket")
        for path, mode in ((box.root, 0o711), (box.user_run, 0o711), (sock, 0o777)):
            os.chmod(path, mode)
        # The other account's connection is made just after the owner's:
        # were both waited for, the owner's would be closed first, at its
        # deadline.
        other = subprocess.Popen(faultkit.nobody_argv("half-request.py", sock),
                                 env=faultkit.NOBODY_ENV, cwd="/", stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(other.kill)
        self.assertEqual(other.stdout.readline(), b"ready\n")
        own = faultkit.connect(sock, box=box)
        self.addCleanup(own.close)
        own.sendall(b"activat")
        out, err = other.communicate(b"go\n", timeout=programs.DEFAULT_TIMEOUT)
        self.assertEqual(out.decode().strip(), "closed", err.decode(errors="replace"))
        own.setblocking(False)
        try:
            own_end = own.recv(1, socket.MSG_PEEK)
        except BlockingIOError:
            own_end = None
        self.assertIsNone(own_end, "the owner's half request was not waited for")
        self.assertStillRunning(program, box)
        self.assertEqual(len(box.log_lines()), 4)

    def test_fixed_private_folder(self):
        box = self.sandbox()
        box.run_user = False
        box.private_tmp = True
        box.write_cron("")
        program = box.start()
        box.wait_log_count(4)
        self.check_folder(box, program, box.instance_folder("tmp"))


def ticking(testcase):
    """A copy that launches an entry every minute, once it has done so twice,
    and the path of its socket."""
    box = testcase.sandbox()
    box.add_recorder("record")
    box.write_cron("1 record a\n")
    program = box.start()
    box.wait_prefix_count(entry_ok(1), 2)
    return box, program, os.path.join(box.user_run, "tavolin.socket")


class SocketGarbageTest(testcase.TavolinTestCase):

    def test_random_bytes_and_endless_streams_change_nothing(self):
        box, program, path = ticking(self)

        # A burst of random bytes.
        burst = faultkit.connect(path, box=box)
        self.addCleanup(burst.close)
        try:
            burst.sendall(os.urandom(1 << 16))
        except (BrokenPipeError, ConnectionResetError):
            pass
        # Endless streams: random bytes as fast as they go, and one blank
        # every tenth of a second.
        results = {}

        def stream(name, s, chunk, pause):
            end = time.monotonic() + 15
            try:
                while time.monotonic() < end:
                    s.sendall(chunk)
                    time.sleep(pause)
                results[name] = "still open after 15 s"
            except (BrokenPipeError, ConnectionResetError):
                results[name] = "cut off"
            finally:
                s.close()
        threads = [
            threading.Thread(target=stream, args=("fast", faultkit.connect(path, box=box),
                                                  os.urandom(4096), 0)),
            threading.Thread(target=stream, args=("slow", faultkit.connect(path, box=box),
                                                  b" ", 0.1)),
        ]
        for thread in threads:
            thread.start()
        # Many idle connections at once, and a slow one that stops short.
        idle = [faultkit.connect(path, box=box) for _ in range(50)]
        for s in idle:
            self.addCleanup(s.close)
        partial = faultkit.connect(path, box=box)
        self.addCleanup(partial.close)
        try:
            partial.sendall(b"activat")
        except (BrokenPipeError, ConnectionResetError):
            pass  # cut off already: the program's waits run at libfaketime's speed

        self.assertTrue(faultkit.wait_cut_off(burst, 10), "the burst's connection stays open")
        self.assertTrue(faultkit.wait_cut_off(partial, 10), "a half request stays open")
        for s in idle:
            self.assertTrue(faultkit.wait_cut_off(s, 10), "an idle connection stays open")
        for thread in threads:
            thread.join(30)
        self.assertEqual(results, {"fast": "cut off", "slow": "cut off"})

        # The program went on ticking all along, and did nothing else.
        box.wait_prefix_count(entry_ok(1), 10)
        self.assertStillRunning(program, box)
        program.kill()
        lines = box.log_lines()
        self.assertStartLines(lines)
        self.assertEqual(loglines.prefixes(lines[4:]), [entry_ok(1)] * (len(lines) - 4))
        # A program held up by a stream would miss many minutes (every real
        # second is ten of them).
        gaps = faultkit.gaps_seconds([line.when for line in lines[4:]])
        self.assertLess(max(gaps), 600, "the program stood still: %r" % gaps)


class ConnectionFloodTest(testcase.TavolinTestCase):
    """Processes of the user's that connect to the socket as fast as they can
    do not hold up the minutes: the program takes a few connections each
    time and the timer has its turn."""

    FLOODERS = 8
    SECONDS = 6

    def test_every_minute_comes_during_a_flood(self):
        box, program, path = ticking(self)
        # The user's own processes: they run in the sandbox, as its user.
        flooder = programs.helper_text("flooder.py")
        flooders = [box.popen([programs.SHARED_PYTHON, "-S", "-c", flooder, path,
                               str(self.SECONDS)], stdout=subprocess.PIPE)
                    for _ in range(self.FLOODERS)]
        counts = []
        for flooder in flooders:
            out, _ = flooder.communicate(timeout=self.SECONDS + 60)
            counts.append(int(out))
        self.assertGreater(min(counts), 100, "premise: the flood reached the socket")
        box.wait_prefix_count(entry_ok(1), len(box.log_lines()) - 4 + 3)
        self.assertStillRunning(program, box)
        program.kill()
        lines = box.log_lines()
        self.assertEqual(loglines.prefixes(lines[4:]), [entry_ok(1)] * (len(lines) - 4))
        # Every real second is ten minutes of the program: a tick held up by
        # the flood leaves a gap of many of them.
        gaps = faultkit.gaps_seconds([line.when for line in lines[4:]])
        self.assertLess(max(gaps), 600, "minutes were held up: %r" % gaps)


class LaunchedProgramTest(testcase.TavolinTestCase):

    IGNORED = (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGUSR1)
    BLOCKED = (signal.SIGUSR2, signal.SIGTERM, signal.SIGALRM)
    WORDS = [";id", "$(id)", "`id`", "*", ">x", "|cat", "&", "$HOME", "~"]

    def test_descriptors_signals_and_words(self):
        box = self.sandbox()
        box.add_probe("probe")
        box.add_recorder("record")
        box.add_recorder("id")  # anything that ran a shell would call it
        status_copy = os.path.join(box.records_dir, "status")
        box.write_cron("1 probe\n1 cp /proc/self/status %s\n1 record %s\n" %
                       (status_copy, " ".join(self.WORDS)))
        # The program itself starts with signals ignored and blocked and a
        # descriptor it did not open: none of it may reach what it launches.
        stray = os.open(os.path.join(box.root, "stray"), os.O_WRONLY | os.O_CREAT, 0o600)
        self.addCleanup(os.close, stray)

        def unclean_start():
            for number in self.IGNORED:
                signal.signal(number, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, self.BLOCKED)
        program = faultkit.start_with(box, box.env(), preexec_fn=unclean_start,
                                      pass_fds=(stray,))
        box.wait_prefix_count(entry_ok(3), 2)

        with open("/proc/%d/status" % program.pid) as status:
            own = faultkit.signal_masks(status.read())
        for number in self.IGNORED:
            self.assertTrue(own["SigIgn"] & (1 << (number - 1)), "premise: %s ignored" % number)
        for number in self.BLOCKED:
            self.assertTrue(own["SigBlk"] & (1 << (number - 1)), "premise: %s blocked" % number)
        self.assertIn(stray, procs.open_fds(program.pid), "premise: the stray descriptor")
        program.kill()

        programs.wait_until(lambda: len(box.probe_records("probe")) >= 2, what="two probes")
        for record in box.probe_records("probe"):
            self.assertEqual(record["fds"], {}, "descriptors beyond 0, 1 and 2")
            self.assertEqual(record["stdin"], "/dev/null")
        programs.wait_until(lambda: os.path.exists(status_copy), what="a copy of the status")
        with open(status_copy) as status:
            masks = faultkit.signal_masks(status.read())
        self.assertEqual(masks["SigBlk"], 0, "blocked signals: %x" % masks["SigBlk"])
        self.assertEqual(masks["SigIgn"], 0, "ignored signals: %x" % masks["SigIgn"])

        programs.wait_until(lambda: len(box.records("record")) >= 2, what="two calls")
        for args in box.records("record"):
            self.assertEqual(args, self.WORDS)
        self.assertEqual(box.records("id"), [])
        self.assertEqual(os.listdir(box.work), [], "a redirection or a glob was carried out")


class CronFileTrustTest(testcase.TavolinTestCase):
    """Every line of the cron file runs as the user: a file that anyone else
    could have changed is refused before it is read."""

    def test_who_may_write_the_cron_file(self):
        def plain(mode, owner=None):
            def make(box):
                box.write_cron("1 record ran\n", mode=mode)
                if owner is not None:
                    os.chown(box.cron_path, owner, -1)
            return make

        def link_to(mode):
            def make(box):
                target = os.path.join(box.root, "elsewhere.tab")
                with open(target, "w") as out:
                    out.write("1 record ran\n")
                os.chmod(target, mode)
                os.symlink(target, box.cron_path)
            return make

        def folder(box):
            os.mkdir(box.cron_path)

        def fifo(box):
            os.mkfifo(box.cron_path, 0o644)

        cases = [
            ("world-writable", plain(0o666), False),
            ("writable by others alone", plain(0o602), False),
            ("group-writable", plain(0o664), True),
            ("group-writable, unreadable by others", plain(0o660), True),
            ("read-only", plain(0o444), True),
            ("a link to a world-writable file", link_to(0o666), False),
            ("a link to a file of the user's", link_to(0o644), True),
            ("a folder", folder, False),
            ("a FIFO with no writer", fifo, False),
            ("another user's", plain(0o644, faultkit.NOBODY), False),
            ("another user's, group-writable", plain(0o664, faultkit.NOBODY), False),
        ]
        # Only root can give a file to another user.
        cannot = None if os.geteuid() == 0 else "giving the file to nobody needs root"
        runs = []
        for name, make, loads in cases:
            if cannot and name.startswith("another user's"):
                runs.append((name, None, None, loads))
                continue
            box = self.sandbox()
            box.add_recorder("record")
            make(box)
            runs.append((name, box, box.start(), loads))

        for name, box, program, loads in runs:
            with self.subTest(name):
                if box is None:
                    self.skipTest(cannot)
                if loads:
                    lines = box.wait_prefix_count(entry_ok(1), 2)
                    self.assertEqual(loglines.prefixes(lines[:4]), START_LINES)
                else:
                    lines = box.wait_log_count(3)
                    self.assertEqual(loglines.prefixes(lines), [BEGUN, STOPPING, READ_ERROR])
        time.sleep(programs.QUIET_PERIOD)
        for name, box, program, loads in runs:
            with self.subTest(name):
                if box is None:
                    self.skipTest(cannot)
                self.assertStillRunning(program, box)
                if not loads:
                    self.assertEqual(loglines.prefixes(box.log_lines()),
                                     [BEGUN, STOPPING, READ_ERROR])
                    self.assertEqual(box.records("record"), [])
                else:
                    self.assertTrue(box.records("record"))


class LogLinkTest(testcase.TavolinTestCase):
    """A link in the log's place is followed only where the log's folder is
    the user's alone: in a folder that others may write to, another account
    could have linked tavolin.log to a file of the user's, to have the
    program's lines appended to it."""

    def setUp(self):
        if not faultkit.can_setpriv():
            self.skipTest("a link made by another account needs root and setpriv (util-linux)")

    def test_a_link_planted_in_a_shared_folder_is_refused(self):
        runs = []
        for planted in (True, False):
            box = self.sandbox()
            box.add_recorder("record")
            box.write_cron("1 record tick\n")
            profile = os.path.join(box.home, ".profile")
            with open(profile, "w") as out:
                out.write("export A=1\n")
            if planted:
                # A folder shared with others; the way to it open to pass.
                os.chmod(box.root, 0o711)
                os.chmod(box.app, 0o777)
                result = faultkit.run_as_nobody(
                    "attacker.py", "", "link to=%s>%s" % (box.log_path, profile))
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                self.assertEqual(os.lstat(box.log_path).st_uid, faultkit.NOBODY)
            else:
                os.chmod(box.app, 0o755)
                os.symlink(profile, box.log_path)
            runs.append((planted, box, profile, box.start()))

        for planted, box, profile, program in runs:
            with self.subTest(planted=planted):
                if not planted:
                    # The user's own link in the user's own folder is the log.
                    programs.wait_until(lambda: loglines.read_bytes(profile).count(b"\r\n") >= 4,
                                        what="the start lines through the link")
                    data = loglines.read_bytes(profile)
                    self.assertTrue(data.startswith(b"export A=1\n"), data[:40])
                    lines = loglines.parse_log_bytes(data[len("export A=1\n"):])
                    self.assertEqual(loglines.prefixes(lines)[:4], START_LINES)
                    self.assertStillRunning(program, box)
                    continue
                told = ("tavolin: cannot open the log %s: it is a link, in the folder %s "
                        "that others may write to" % (box.log_path, box.app))
                programs.wait_until(lambda: told in box.output(), what="the line on stderr")
                time.sleep(programs.QUIET_PERIOD)
                self.assertStillRunning(program, box)
                with open(profile) as text:
                    self.assertEqual(text.read(), "export A=1\n")
                self.assertEqual(os.readlink(box.log_path), profile)
                self.assertEqual(box.records("record"), [], "the cron file was read")


if __name__ == "__main__":
    import unittest
    unittest.main()

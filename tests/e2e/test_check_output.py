"""tavolin-check writes whole lines to a pipe or a file, and folds them to
the width of a terminal only (a pseudo-terminal of a set width here)."""

import fcntl
import os
import pty
import select
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import procs
import programs
import texts

LONG_WORD = "a" * 90
COMMAND = ("sh -c 'echo %s and then some more words to make it longer than any "
           "terminal line here'" % LONG_WORD)
CRON = "1 %s\r\n5 %s\r\n" % (COMMAND, "x" * 100)


def checker():
    path = os.path.join(os.path.dirname(programs.binary()), "tavolin-check")
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest("tavolin-check is not built beside %s" % programs.binary())
    return path


class CheckOutputTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tavolin-check-e2e-")
        self.addCleanup(self.dir.cleanup)
        self.cron = os.path.join(self.dir.name, "cronfile.tab")
        with open(self.cron, "w") as out:
            out.write(CRON)
        self.env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "COLUMNS": "50", **procs.passed_on()}

    def on_terminal(self, columns, *args):
        """The output of tavolin-check on a pseudo-terminal `columns` wide."""
        return self.terminal_bytes(columns, *args).decode()

    def terminal_bytes(self, columns, *args, program=None):
        """The bytes tavolin-check (or `program`) writes to a pseudo-terminal
        `columns` wide, run with self.env."""
        program = program or checker()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                # The size is set before the checker runs: set from the
                # parent, it could come after the checker has asked.
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                os.execve(program, ["tavolin-check"] + list(args), self.env)
            finally:
                os._exit(127)
        output = b""
        end = time.monotonic() + programs.DEFAULT_TIMEOUT
        try:
            while time.monotonic() < end:
                ready, _, _ = select.select([fd], [], [], 1.0)
                if not ready:
                    continue
                try:
                    chunk = os.read(fd, 65536)
                except OSError:  # the other end closed
                    break
                if not chunk:
                    break
                output += chunk
        finally:
            os.close(fd)
            _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, output)
        # The terminal's line discipline turns LF into CR LF.
        return output.replace(b"\r\n", b"\n")

    def test_pipe_and_file_get_whole_lines(self):
        piped = subprocess.run([checker(), "--minutes", "2", self.cron], env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        text = piped.stdout.decode()
        words = "[sh] [-c] [echo %s and then some more words to make it longer than any " \
                "terminal line here]" % LONG_WORD
        self.assertIn("\n    %s\n" % words, text)
        self.assertIn("\n    [%s]\n" % ("x" * 100), text)
        self.assertIn("\n    minute 1, slot 1: %s\n" % COMMAND, text)
        self.assertIn("\n    minute 2, slot 1: %s\n" % COMMAND, text)
        self.assertNotIn("...", text)

        report = os.path.join(self.dir.name, "report.txt")
        with open(report, "wb") as out:
            subprocess.run([checker(), "--minutes", "2", self.cron], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=out, timeout=60, check=True)
        with open(report, "rb") as written:
            self.assertEqual(written.read(), piped.stdout)

    def test_controls_reach_a_terminal_as_bytes_in_both_reports(self):
        # CSI and OSC as C1 characters, a right-to-left override: in a
        # command of the cron file and in lines of the log alike.
        raw = b"echo \xc2\x9b" b"31m\xe2\x80\xae" b"abc\xc2\x9d"
        shown = b"\\xc2\\x9b31m\\xe2\\x80\\xaeabc\\xc2\\x9d"
        cron = os.path.join(self.dir.name, "controls.tab")
        log = os.path.join(self.dir.name, "controls.log")
        with open(cron, "wb") as out:
            out.write(b"1 " + raw + b"\r\n")
        with open(log, "wb") as out:
            out.write((texts.BEGUN + "3/7/97 2:05:09 pm\r\n").encode() + raw +
                      b"\r\nraw \x9b" b"2J\r\n")
        for args in ([cron], ["--log", log]):
            piped = subprocess.run([checker()] + args, env=self.env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=60)
            self.assertEqual(piped.returncode, 0, piped.stderr)
            for where, output in (("pipe", piped.stdout),
                                  ("terminal", self.terminal_bytes(200, *args))):
                with self.subTest(args=args, where=where):
                    self.assertIn(shown, output)
                    for control in (b"\x9b", b"\x9d", b"\xe2\x80\xae"):
                        self.assertNotIn(control, output)
        self.assertIn(b"raw \\x9b2J", piped.stdout)

    def test_terminal_gets_lines_folded_to_its_width(self):
        for columns in (40, 100):
            with self.subTest(columns=columns):
                text = self.on_terminal(columns, "--minutes", "2", self.cron)
                lines = text.split("\n")
                self.assertLessEqual(max(len(line) for line in lines), columns - 1, text)
                tokens = text.split()
                # Words shorter than a line are never broken.
                for word in ("[echo", "then", "words", "longer", "terminal", "here]"):
                    self.assertIn(word, tokens, text)
                # The launches are cut to the width, with "...".
                launch = [line for line in lines if line.startswith("    minute 1, slot 1: ")]
                self.assertEqual(len(launch), 1, text)
                self.assertTrue(launch[0].endswith("..."), launch[0])
                self.assertEqual(len(launch[0]), columns - 1)

    def test_message_on_a_file_that_cannot_be_opened_is_whole_on_a_pipe(self):
        missing = os.path.join(self.dir.name, "n" * 90, "cronfile.tab")
        result = subprocess.run([checker(), missing], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(),
                         "tavolin-check: cannot open %s: No such file or directory.\n" % missing)


if __name__ == "__main__":
    unittest.main()

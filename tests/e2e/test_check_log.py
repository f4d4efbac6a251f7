"""tavolin-check --log on logs that the real program wrote under libfaketime:
its report must tell what the test did (a stop and a restart, a command that
fails, a kill, an exit), whether the program runs now, where the program
will cut the log at a Ctrl-Z, and, on a terminal in an EUC-JP locale, fold
the log's EUC-JP stamps between whole characters."""

import os
import shutil
import subprocess
import tempfile
import time
import unicodedata
import unittest

import loglines
import procs
import programs
import test_check_output
import testcase
import texts
from texts import BEGUN, EXITING, LAUNCHED, STOPPING, entry_error, entry_ok

# The clock of the second run: an hour and more after the first one's.
LATER = "@1997-03-07 16:00:00 x%d" % programs.FAKE_RATE
RUNS_HEAD = "Runs of Tavolin:\n"
KILLED = ("ended without an exit line, by a logout, a kill or a crash (the log cannot "
          "tell which); its last line is at ")


def checker_env(**values):
    """The checker's environment: a plain PATH, the C locale unless `values`
    say otherwise, and the run's mark and sanitizer settings, as the
    sandbox gives the program."""
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
    env.update(procs.passed_on())
    env.update(values)
    return env


def log_line(prefix, when):
    """A whole line of a log, as the program writes it."""
    return (prefix + when + "\r\n").encode("latin-1")


def stamp(line):
    return line.raw[len(line.prefix):].decode("latin-1")


def last_lines(data):
    """The report's section of the last 10 lines that are not empty."""
    numbered = [(number, raw) for number, raw in enumerate(data.split(b"\r\n")[:-1], 1) if raw]
    shown = numbered[-10:]
    return ("The last %d lines, as they stand in the log:\n" % len(shown) +
            "".join("    line %d: %s\n" % (n, raw.decode("latin-1")) for n, raw in shown))


def split_ends(test, report):
    """(the report without its section on how the launched programs ended,
    that section): the section is there once, in one of its forms."""
    parts = report.split("\n\n")
    ends = [i for i, part in enumerate(parts) if part.startswith(texts.ENDS_STARTS)]
    test.assertEqual(len(ends), 1, report)
    return "\n\n".join(parts[:ends[0]] + parts[ends[0] + 1:]), parts[ends[0]] + "\n"


def without_ends(test, report):
    """The report without its section on the ends, which tells what this
    machine's journal holds (test_check_journal.py tests it)."""
    return split_ends(test, report)[0]


class CheckLogTest(testcase.TavolinTestCase):
    terminal_bytes = test_check_output.CheckOutputTest.terminal_bytes

    def checker(self, box):
        """tavolin-check beside the sandbox's copy of the program, so that
        without LOGFILE it reads that copy's log and cron file."""
        path = os.path.join(box.app, "tavolin-check")
        if not os.path.exists(path):
            shutil.copy2(test_check_output.checker(), path)
        return path

    def check(self, box, *args):
        # As the sandbox's user, whose cron file and log they are.
        return box.call([self.checker(box)] + list(args), env=checker_env(), timeout=60)

    def command(self, box, session, main, key, *names):
        """Presses the key; returns the lines it wrote (launch lines of a tick
        in between left out)."""
        count = len(box.log_lines())

        def written(lines):
            mine = [l for l in lines[count:] if l.prefix in names]
            return mine if [l.prefix for l in mine][:len(names)] == list(names) else None
        session.press(main, key)
        box.wait_log(written, what="%s to write %r" % (key, names))
        return [l for l in box.log_lines()[count:] if l.prefix in names][:len(names)]

    def test_report_tells_what_the_program_did(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record tick\n2 tavolin-e2e-no-such-program\n")
        session = box.use_session()

        # Run 1: two failed launches of slot 2, a stop, a restart, a kill.
        first = box.start(in_session=True)
        main = session.wait_window(first, texts.MAIN_TITLE)
        box.wait_prefix_count(entry_error(2), 2)
        stop, = self.command(box, session, main, "ctrl+p", STOPPING)
        self.assertQuiet(box, first)  # ten program minutes stopped
        _, restart = self.command(box, session, main, "ctrl+s", STOPPING, LAUNCHED)
        ok = loglines.prefixes(box.log_lines()).count(entry_ok(1))
        box.wait_prefix_count(entry_ok(1), ok + 2)
        first.kill()
        run1 = box.log_lines()

        # Run 2, an hour later, with another cron file; ended by Exit.
        box.write_cron("1 record tock\n")
        second = box.start(in_session=True, extra={"FAKETIME": LATER})
        main = session.wait_window(second, texts.MAIN_TITLE)
        box.wait_prefix_count(entry_ok(1), loglines.prefixes(run1).count(entry_ok(1)) + 1)
        begun2 = stamp(box.log_lines()[len(run1)])
        running = self.check(box, "--log")
        self.assertEqual(running.returncode, 0, running.stderr)
        self.assertIn("\nRun 2: begun at %s, running now\n" % begun2, running.stdout.decode())
        session.press(main, "ctrl+x")
        question = session.wait_window(second, texts.CONFIRM_TITLE)
        session.press(question, "Return")
        self.assertEqual(second.wait_exit(), 0)

        data = box.read_log()
        lines = box.log_lines()
        self.assertEqual(loglines.split_log(data)[1], b"")
        self.assertEqual(loglines.prefixes(lines[-2:]), [STOPPING, EXITING])
        oks = [l for l in lines if l.prefix == entry_ok(1)]
        errors = [l for l in lines if l.prefix == entry_error(2)]
        expected = (
            "%s: 2 runs in %d lines.\n" % (box.log_path, len(lines)) +
            "\n"
            "Launches by slot, beside the slot's command in today's %s:\n" % box.cron_path +
            "Slot 1: %d launched Ok, the last at %s; no launch errors\n" % (
                len(oks), stamp(oks[-1])) +
            "    today: record tock\n"
            "Slot 2: none launched Ok; %d launch errors, the last at %s\n" % (
                len(errors), stamp(errors[-1])) +
            "    today: no entry\n"
            "\n" + RUNS_HEAD +
            "Run 1: begun at %s, %s%s\n" % (stamp(run1[0]), KILLED, stamp(run1[-1])) +
            "    scheduler stopped from %s to %s\n" % (stamp(stop), stamp(restart)) +
            "Run 2: begun at %s, exited at %s\n" % (begun2, stamp(lines[-1])) +
            "\n" + texts.NEXT_NO_COPY + "\n"
            "\n" + last_lines(data))
        report = self.check(box, "--log")
        self.assertEqual((report.returncode, report.stderr), (0, b""))
        self.assertEqual(without_ends(self, report.stdout.decode()), expected)
        # The same log named on the command line, from another folder.
        elsewhere = os.path.join(box.root, "elsewhere")
        os.mkdir(elsewhere)
        shutil.copy2(test_check_output.checker(), elsewhere)
        named = box.call([os.path.join(elsewhere, "tavolin-check"), "--log", box.log_path],
                         env=checker_env(), timeout=60)
        self.assertEqual(named.returncode, 0, named.stderr)
        self.assertIn("\n" + RUNS_HEAD + expected.split(RUNS_HEAD)[1].split("\n\n")[0],
                      named.stdout.decode())

    def test_ctrl_z_notes_tell_what_the_program_cuts(self):
        box = self.sandbox()
        box.write_cron("")
        old = (b"\x1a" + log_line(EXITING, "3/6/97 9:00:00 am") +
               log_line(BEGUN, "3/6/97 9:10:00 am") * 3 +
               log_line(STOPPING, "3/6/97 9:10:00 am") + b"\x1a junk")
        with open(box.log_path, "wb") as log:
            log.write(old)
        before = self.check(box, "--log").stdout.decode()
        self.assertIn("\nLine 6, column 1 holds a Ctrl-Z (character 26) within the log's last "
                      "128 bytes: when Tavolin starts next, it cuts the log there, and the 5 "
                      "bytes after it go too.\n", before)
        self.assertIn("\nA Ctrl-Z (character 26) stands further back, in line 1, column 1: it "
                      "stays in the log", before)

        box.log_offset = old.index(b"\x1a junk")
        program = box.start_and_wait(4)
        program.kill()
        data = box.read_log()
        self.assertEqual(data[:box.log_offset], old[:box.log_offset])  # cut there, and only there
        after = self.check(box, "--log").stdout.decode()
        self.assertNotIn("within the log's last", after)
        self.assertIn("A Ctrl-Z (character 26) stands further back, in line 1, column 1", after)
        self.assertIn("\nRun 1: its start line is not in the log, its first line is at "
                      "3/6/97 9:00:00 am, exited at 3/6/97 9:00:00 am\n", after)

    def test_eucjp_stamps_fold_between_whole_characters(self):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is not installed (Debian package locales)")
        locales = tempfile.mkdtemp(prefix="tavolin-locales-")
        os.chmod(locales, 0o755)  # the sandbox's user reads it
        self.addCleanup(shutil.rmtree, locales, True)
        built = subprocess.run(["localedef", "-i", "ja_JP", "-f", "EUC-JP",
                                os.path.join(locales, "ja_JP.EUC-JP")],
                               capture_output=True, timeout=300)
        if not os.path.isdir(os.path.join(locales, "ja_JP.EUC-JP")):
            self.fail("localedef failed: %r" % built.stderr)
        japanese = {"LC_ALL": "ja_JP.EUC-JP", "LOCPATH": locales}
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record tick\n")
        program = box.start(extra=japanese)

        def ticks():
            return box.read_log().count(entry_ok(1).encode())
        programs.wait_until(lambda: ticks() >= 3, what="3 launches")
        program.kill()
        begun = box.read_log().split(b"\r\n")[0]
        self.assertTrue(begun.startswith(texts.BEGUN.encode() + "1997年03月07日 14:".encode(
            "euc-jp")), begun)
        first = begun[len(texts.BEGUN):].decode("euc-jp")  # 23 columns

        self.env = checker_env(**japanese)
        for columns in (20, 31, 80):
            with self.subTest(columns=columns):
                output = self.terminal_bytes(columns, "--log", program=self.checker(box))
                text = output.decode("euc-jp")  # no character cut in two
                for line in text.split("\n"):
                    width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
                    self.assertLessEqual(width, columns - 1, text)
                if columns > 30:  # room for a stamp (23 columns) after an indent
                    self.assertIn(first, text)

    def test_logs_that_cannot_be_read_and_wrong_command_lines(self):
        box = self.sandbox()
        missing = self.check(box, "--log")
        self.assertEqual(missing.returncode, 2)
        self.assertEqual(missing.stdout, b"")
        self.assertEqual(missing.stderr.decode(), "tavolin-check: cannot open %s: No such file "
                         "or directory.\n" % box.log_path)
        folder = self.check(box, "--log", box.app)
        self.assertEqual((folder.returncode, folder.stderr.decode()),
                         (2, "tavolin-check: %s is not read: it is a directory, not a regular "
                          "file.\n" % box.app))
        for args, message in (
                (["--log", "--minutes", "3"],
                 "--minutes lists the launches of a cron file; it does not go with --log"),
                (["--log", "--bogus"], "unknown option '--bogus'"),
                (["--log", "a.log", "b.log"], "one file at a time, not 'a.log' and 'b.log'")):
            with self.subTest(args=args):
                wrong = self.check(box, *args)
                self.assertEqual(wrong.returncode, 3)
                self.assertEqual(wrong.stderr.decode(), "tavolin-check: %s\nTry 'tavolin-check "
                                 "--help'.\n" % message)
        with open(box.log_path, "wb") as log:
            log.write(b"")
        empty = self.check(box, "--log")
        self.assertEqual((empty.returncode, empty.stdout.decode()),
                         (0, "%s is empty: Tavolin has written nothing to it yet.\n" %
                          box.log_path))


if __name__ == "__main__":
    unittest.main()

"""tavolin-check --log against the real systemd-journald of a sandbox of its
own (journal.py): the report's section on how the launched programs ended
must tell what the records the test sent there say (the ends of every kind,
the failed runs with the last lines of their output, a failed launch's
reason), leave out another log's and another user's records, and say in one
line where there is no journal or no record."""

import json
import os
import shutil
import time

import journal
import programs
import test_check_log
import test_check_output
import testcase
import texts

# The report's stamps, read with TZ=UTC in the C locale: the log's default
# format, as the program writes its lines.
CHECKER_ENV = {"TZ": "UTC"}


def c_stamp(usec):
    """A journal stamp as the log's default format shows it (TZ=UTC)."""
    t = time.gmtime(usec // 1000000)
    date = "%d/%d/%02d" % (t.tm_mon, t.tm_mday, t.tm_year % 100)
    if (t.tm_hour, t.tm_min, t.tm_sec) == (0, 0, 0):
        return date
    return "%s %d:%02d:%02d %s" % (date, t.tm_hour % 12 or 12, t.tm_min, t.tm_sec,
                                   "am" if t.tm_hour < 12 else "pm")


def section(test, report):
    """The report's section on the ends."""
    return test_check_log.split_ends(test, report)[1]


class CheckJournalTest(testcase.TavolinTestCase):

    def setUp(self):
        super().setUp()
        self.box = self.sandbox()
        with open(self.box.log_path, "wb") as out:
            out.write(test_check_log.log_line(texts.BEGUN, "1/4/27 1:00:00 pm"))
            out.write(test_check_log.log_line(texts.entry_ok(1), "1/4/27 1:01:00 pm"))

    def report(self):
        checker = os.path.join(self.box.app, "tavolin-check")
        if not os.path.exists(checker):
            shutil.copy2(test_check_output.checker(), checker)
        done = self.box.call([checker, "--log"], env=test_check_log.checker_env(**CHECKER_ENV),
                             timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        return done.stdout.decode()

    def write(self, steps, run=None):
        """Sends the records of `steps` (helpers/journal-writer.py) as the
        sandbox's user, or with `run` (journal.run) as the test's own."""
        writer = programs.write_helper("journal-writer.py",
                                       os.path.join(self.box.root, "journal-writer.py"),
                                       PYTHON=programs.SHARED_PYTHON, LOG=repr(self.box.log_path))
        argv = [writer, json.dumps(steps)]
        done = (run or self.box.call)(argv, env={"PATH": "/usr/bin:/bin"})
        self.assertEqual((done.returncode, done.stdout), (0, b"sent\n"), done.stderr)

    def test_ends_outputs_and_reasons_as_sent(self):
        log = journal.Journal(self, self.box)
        output = ["rsync: line %d" % n for n in range(1, 7)] + ["rsync: disk full"]
        reason = ("/home/ann/bin/job.sh: its interpreter /usr/bin/nosuch (from its #! line) "
                  "does not exist")
        self.write([["run", 1, output, "exited", "1", 2500000],
                    ["run", 1, ["all went well"], "exited", "0", 1000000],
                    ["run", 2, ["about to crash"], "dumped", "SEGV", 300000],
                    ["run", 3, [], "killed", "TERM", 5000000],
                    ["failed", 4, "/home/ann/bin/old.sh: Permission denied"],
                    ["failed", 4, reason],
                    # Another log's records, of the same user.
                    ["log", self.box.log_path + ".old"],
                    ["run", 5, ["not this log's"], "exited", "7", 0],
                    ["failed", 6, "nosuch: not found on PATH"]])
        if os.geteuid() != self.box.uid:
            # Another user's records of this very log.
            self.write([["run", 7, ["not this user's"], "exited", "3", 0]], run=log.run)
        mine = "_UID=%d" % self.box.uid
        lines = len(output) + 2
        log.wait_records(lambda records: len(records) >= lines, mine, "_TRANSPORT=stdout",
                         what="the runs' output")
        ends = log.wait_count(6, mine, TAVOLIN_LOG=self.box.log_path)
        at = [int(r["__REALTIME_TIMESTAMP"]) for r in ends]
        expected = (
            texts.ENDS_HEAD + "\n" +
            "Slot 1: 2 runs ended, 1 failed; the last at %s: %s1 s\n"
            % (c_stamp(at[1]), texts.EXITED % 0) +
            "    the last failed run, at %s: %s2 s\n" % (c_stamp(at[0]), texts.EXITED % 1) +
            "    the failed run's output ended with:\n" +
            "".join("        %s\n" % line for line in output[-5:]) +
            "Slot 2: 1 run ended, 1 failed; at %s: %s0 s\n"
            % (c_stamp(at[2]), texts.DUMPED % "SEGV") +
            "    its output ended with:\n"
            "        about to crash\n"
            "Slot 3: 1 run ended, 1 failed; at %s: %s5 s\n"
            % (c_stamp(at[3]), texts.KILLED % "TERM") +
            "    it left no output in the journal\n"
            "Slot 4: no run ended\n"
            "    2 launches failed, the last at %s: %s\n" % (c_stamp(at[5]), reason))
        self.assertEqual(section(self, self.report()), expected)

    def test_what_the_program_sent_of_its_launches(self):
        """The real program's records: a job that fails with output, a
        script whose interpreter is missing, a job that works."""
        log = journal.Journal(self, self.box)
        script = os.path.join(self.box.app, "job.sh")
        with open(script, "w") as out:
            out.write("#!/usr/bin/tavolin-e2e-no-such-interpreter\necho never\n")
        os.chmod(script, 0o755)
        os.remove(self.box.log_path)
        self.box.write_cron("1 sh -c 'echo working; echo rsync: disk full >&2; exit 1'\n"
                            "1 %s\n1 true\n" % script)
        program = self.box.start()
        mine = "_UID=%d" % self.box.uid

        def have(event, slot, count=2):
            log.wait_records(lambda records: len(records) >= count, mine, TAVOLIN_EVENT=event,
                             TAVOLIN_ENTRY=str(slot), what="%d %s records of entry %d" % (
                                 count, event, slot))
        have("end", 1)
        have("launch-failed", 2)
        have("end", 3)
        program.kill_group()
        program.wait_exit()
        self.box.wait_launched_done()

        def records(event, slot):
            return log.records(mine, TAVOLIN_EVENT=event, TAVOLIN_ENTRY=str(slot),
                               TAVOLIN_LOG=self.box.log_path)
        failing, failed, working = records("end", 1), records("launch-failed", 2), \
            records("end", 3)

        def after(record):
            return int(record["TAVOLIN_RUNTIME_USEC"]) // 1000000

        def at(record):
            return c_stamp(int(record["__REALTIME_TIMESTAMP"]))
        reason = journal.text(failed[-1], "TAVOLIN_REASON")
        self.assertIn("/usr/bin/tavolin-e2e-no-such-interpreter", reason)
        expected = (
            texts.ENDS_HEAD + "\n" +
            "Slot 1: %d runs ended, all failed; the last at %s: %s%d s\n"
            % (len(failing), at(failing[-1]), texts.EXITED % 1, after(failing[-1])) +
            "    its output ended with:\n"
            "        working\n"
            "        rsync: disk full\n"
            "Slot 2: no run ended\n"
            "    %d launches failed, the last at %s: %s\n" % (len(failed), at(failed[-1]), reason) +
            "Slot 3: %d runs ended, none failed; the last at %s: %s%d s\n"
            % (len(working), at(working[-1]), texts.EXITED % 0, after(working[-1])))
        self.assertEqual(section(self, self.report()), expected)

    def test_no_journal_and_no_record_are_one_line_each(self):
        for daemon, words in ((False, texts.ENDS_NO_JOURNAL), (True, texts.ENDS_NO_RECORD)):
            with self.subTest(daemon=daemon):
                log = journal.Journal(self, self.box, daemon=daemon)
                if daemon:
                    # A record of another log, that the journal is not empty.
                    self.write([["log", self.box.log_path + ".old"], ["failed", 1, "x"]])
                    log.wait_count(1, "_UID=%d" % self.box.uid, TAVOLIN_EVENT="launch-failed")
                shown = section(self, self.report())
                self.assertTrue(shown.startswith(words), shown)
                self.assertEqual(shown.count("\n"), 1, shown)
                self.assertIn("standard error", shown)
                log.stop()

"""How each launched program ended, its output and why a launch failed, told
beside the log: in the user's journal (a real systemd-journald of the
sandbox's own, journal.py), else on standard error. The log keeps exactly
its lines of the catalogue."""

import os
import re
import shlex

import journal
import loglines
import programs
import testcase
import texts
from texts import entry_error, entry_ok

# One entry per way of ending, every minute. The program that dumps core
# does it once (its folder marks it), so that one core file at most is left.
DUMP = "sh -c 'mkdir dumped 2>/dev/null || exit 0; ulimit -c \"$(ulimit -H -c)\"; kill -SEGV $$'"
ENDS = [
    # command, EXIT_CODE, EXIT_STATUS, PRIORITY
    ("true", "exited", "0", "6"),
    ("sh -c 'echo rsync: disk full >&2; exit 1'", "exited", "1", "4"),
    ("sh -c 'exit 255'", "exited", "255", "4"),
    ("sh -c 'kill -TERM $$'", "killed", "TERM", "4"),
    (DUMP, "dumped", "SEGV", "4"),
    # An executable file without a #! line runs through /bin/sh.
    ("no-hash-bang", "exited", "7", "4"),
]
NO_HASH_BANG = "echo run by $0 >> ../records/no-hash-bang; exit 7\n"


def by_slot(records):
    found = {}
    for record in records:
        found.setdefault(int(record["TAVOLIN_ENTRY"]), []).append(record)
    return found


def message(slot, command, how):
    return texts.ENTRY_NAMED % (slot, command) + how


class LaunchJournalTest(testcase.TavolinTestCase):

    def start_with_journal(self, cron, **options):
        box = self.sandbox()
        script = os.path.join(box.bin, "no-hash-bang")
        with open(script, "w") as out:
            out.write(NO_HASH_BANG)
        os.chmod(script, 0o755)
        log = journal.Journal(self, box)
        box.write_cron(cron)
        program = box.start(**options)
        return box, log, program

    def assertCatalogueOnly(self, box, allowed):
        """The log holds its start lines, then only the entries' lines of
        `allowed` (each line parses as one of the catalogue)."""
        lines = box.log_lines()
        self.assertStartLines(lines)
        self.assertEqual(set(loglines.prefixes(lines[4:])) - set(allowed), set())

    def machine_dumps_core(self, box):
        """Whether the DUMP program's core is dumped in this sandbox, as its
        own run here shows (the limits and core_pattern are the machine's)."""
        os.makedirs(os.path.join(box.root, "probe"))
        probe = box.popen(shlex.split(DUMP), cwd=os.path.join(box.root, "probe"))
        _, status = os.waitpid(probe.pid, 0)
        probe.returncode = 0  # reaped here
        self.assertTrue(os.WIFSIGNALED(status))
        return os.WCOREDUMP(status)

    def test_each_end_is_one_record_with_the_entry_and_its_output(self):
        cron = "".join("1 %s\n" % command for command, _, _, _ in ENDS)
        box, log, program = self.start_with_journal(cron)
        records = log.wait_records(lambda found: len(by_slot(found)) == len(ENDS),
                                   TAVOLIN_EVENT="end", what="an end of every entry")
        # The output of entry 2, on its own stream.
        output = log.wait_count(1, SYSLOG_IDENTIFIER=texts.OUTPUT_IDENTIFIER % 2)
        program.kill()
        dumps = self.machine_dumps_core(box)
        self.assertCatalogueOnly(box, [entry_ok(slot) for slot in range(1, len(ENDS) + 1)])

        ends = by_slot(records)
        for slot, (command, code, status, priority) in enumerate(ENDS, 1):
            with self.subTest(command=command):
                first = ends[slot][0]
                if command == DUMP and not dumps:
                    code = "killed"  # this machine dumps no core for it
                self.assertEqual((first["EXIT_CODE"], first["EXIT_STATUS"], first["PRIORITY"]),
                                 (code, status, priority))
                self.assertEqual(first["TAVOLIN_COMMAND"], command)
                self.assertEqual(first["TAVOLIN_LOG"], box.log_path)
                self.assertEqual(first["SYSLOG_IDENTIFIER"], "tavolin")
                self.assertEqual(first["_UID"], str(box.uid))
                how = {"exited": texts.EXITED % int(status) if code == "exited" else "",
                       "killed": texts.KILLED % status,
                       "dumped": texts.DUMPED % status}[code]
                self.assertRegex(journal.text(first, "MESSAGE"),
                                 "^%s[0-9]+ s$" % re.escape(message(slot, command, how)))
                self.assertGreaterEqual(int(first["TAVOLIN_RUNTIME_USEC"]), 0)
                self.assertTrue(first["TAVOLIN_PID"].isdigit())
        # The output is the entry's, at priority info: journald stamps each
        # line of a stream with the pid of the process that wrote it, here
        # the program whose end the record tells (not the copy that made
        # the stream, whose pid its own records carry).
        self.assertEqual([journal.text(r, "MESSAGE") for r in output[:1]], ["rsync: disk full"])
        self.assertEqual(output[0]["_PID"], ends[2][0]["TAVOLIN_PID"])
        self.assertEqual(ends[2][0]["_PID"], str(program.pid))
        self.assertEqual(output[0]["PRIORITY"], "6")
        with open(os.path.join(box.records_dir, "no-hash-bang")) as ran:
            self.assertEqual(ran.readline(), "run by %s\n" % os.path.join(box.bin, "no-hash-bang"))
        # Nothing of it where Tavolin's own output goes.
        with open(box.out_path, "rb") as out:
            self.assertNotIn(b"disk full", out.read())

    def test_a_failed_launch_tells_its_reason(self):
        box = self.sandbox()
        lost = os.path.join(box.bin, "lost.sh")
        with open(lost, "w") as script:
            script.write("#!/usr/bin/tavolin-e2e-no-such-interpreter -e\nexit 0\n")
        os.chmod(lost, 0o755)
        denied = os.path.join(box.bin, "not-executable")
        with open(denied, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(denied, 0o644)
        log = journal.Journal(self, box)
        box.write_cron("1 tavolin-e2e-no-such-program\n1 lost.sh\n1 not-executable\n")
        program = box.start()
        records = log.wait_records(lambda found: len(by_slot(found)) == 3,
                                   TAVOLIN_EVENT="launch-failed", what="a failure of each")
        program.kill()
        self.assertCatalogueOnly(box, [entry_error(slot) for slot in (1, 2, 3)])

        expected = {
            1: ("tavolin-e2e-no-such-program",
                texts.NOT_ON_PATH % "tavolin-e2e-no-such-program"),
            2: ("lost.sh",
                texts.NO_INTERPRETER % (lost, "/usr/bin/tavolin-e2e-no-such-interpreter")),
            3: ("not-executable", denied + ": " + os.strerror(13)),
        }
        failures = by_slot(records)
        for slot, (command, reason) in expected.items():
            with self.subTest(command=command):
                first = failures[slot][0]
                self.assertEqual(first["TAVOLIN_REASON"], reason)
                self.assertEqual(journal.text(first, "MESSAGE"),
                                 message(slot, command, texts.NOT_STARTED + reason))
                self.assertEqual(first["PRIORITY"], "3")
                self.assertEqual(first["TAVOLIN_LOG"], box.log_path)
        self.assertEqual(failures[3][0]["TAVOLIN_ERRNO"], "13")
        self.assertEqual(failures[2][0]["TAVOLIN_ERRNO"], "2")

    def test_a_program_that_outlives_tavolin_keeps_writing(self):
        # It waits for the copy that started it (its parent) to be gone,
        # then writes on and marks that it got so far unharmed.
        script = ("p=$PPID; echo before; while kill -0 $p 2>/dev/null; do sleep 1; done; "
                  "echo after; echo after >> ../records/outlived")
        box, log, program = self.start_with_journal("1 sh -c '%s'\n" % script)
        log.wait_count(1, SYSLOG_IDENTIFIER=texts.OUTPUT_IDENTIFIER % 1, MESSAGE="before")
        program.kill()
        launched = loglines.prefixes(box.log_lines()).count(entry_ok(1))
        self.assertGreaterEqual(launched, 1)
        box.wait_launched_done()
        with open(os.path.join(box.records_dir, "outlived")) as marks:
            self.assertEqual(marks.read().split(), ["after"] * launched)
        log.wait_count(launched, SYSLOG_IDENTIFIER=texts.OUTPUT_IDENTIFIER % 1, MESSAGE="after")

    def test_a_program_that_writes_a_lot(self):
        # 4 MB in 2000 lines, one launch (its folder marks it); the copy
        # ticks on while it writes and tells its end.
        lines = 2000
        script = ("mkdir wrote 2>/dev/null || exit 0; i=0; "
                  "while [ $i -lt %d ]; do printf \"%%s %%02000d\\n\" line $i; i=$((i+1)); done; "
                  "echo last" % lines)
        box, log, program = self.start_with_journal("1 sh -c '%s'\n" % script)
        log.wait_records(lambda found: any(journal.text(r, "MESSAGE") == "last" for r in found),
                         SYSLOG_IDENTIFIER=texts.OUTPUT_IDENTIFIER % 1, timeout=120,
                         what="the last line of the output")
        ends = log.wait_records(lambda found: len(found) >= 2, TAVOLIN_EVENT="end",
                                what="the end of the writer and of one launch after it")
        self.assertStillRunning(program, box)
        program.kill()
        self.assertEqual([(r["EXIT_CODE"], r["EXIT_STATUS"]) for r in ends[:2]],
                         [("exited", "0")] * 2)
        output = log.records(SYSLOG_IDENTIFIER=texts.OUTPUT_IDENTIFIER % 1)
        streams = {r["_STREAM_ID"] for r in output}
        self.assertEqual(len(streams), 1, "one launch wrote")
        self.assertEqual(len(output), lines + 1)
        self.assertCatalogueOnly(box, [entry_ok(1)])

    def test_without_a_journal_the_ends_and_reasons_go_to_standard_error(self):
        box = self.sandbox()
        journal.Journal(self, box, daemon=False)
        box.write_cron("1 sh -c 'echo its own output; exit 1'\n1 tavolin-e2e-no-such-program\n")
        program = box.start()
        failed = texts.STDERR_PREFIX + message(1, "sh -c 'echo its own output; exit 1'",
                                               texts.EXITED % 1)
        reason = texts.STDERR_PREFIX + message(
            2, "tavolin-e2e-no-such-program",
            texts.NOT_STARTED + texts.NOT_ON_PATH % "tavolin-e2e-no-such-program")

        def told():
            with open(box.out_path, "rb") as out:
                text = out.read().decode(errors="replace")
            return text if failed in text and reason + "\n" in text else None
        text = programs.wait_until(told, what="the lines on standard error")
        program.kill()
        self.assertRegex(text, "(?m)^%s[0-9]+ s$" % re.escape(failed))
        # The program's output is inherited, as where no journal runs.
        self.assertIn("its own output\n", text)
        self.assertCatalogueOnly(box, [entry_ok(1), entry_error(2)])


if __name__ == "__main__":
    import unittest
    unittest.main()

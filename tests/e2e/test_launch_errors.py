"""Commands that cannot be started: an error line each time they are due,
and the program runs on."""

import os

import loglines
import testcase
from texts import entry_error, entry_ok

TICKS = 8


class LaunchErrorTest(testcase.TavolinTestCase):

    def test_missing_program_every_time_it_is_due(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 tavolin-e2e-no-such-program arg\n2 record ok\n")
        program = box.start()
        box.wait_prefix_count(entry_error(1), TICKS)
        self.assertStillRunning(program, box)
        program.kill()

        lines = box.log_lines()
        self.assertStartLines(lines)
        expected = []
        for tick in range(1, loglines.prefixes(lines).count(entry_error(1)) + 1):
            expected.append(entry_error(1))
            if tick % 2 == 0:
                expected.append(entry_ok(2))
        got = loglines.prefixes(lines[4:])
        if got != expected and got == expected[:-1]:
            expected = expected[:-1]  # stopped between the two launches of a tick
        self.assertEqual(got, expected)
        records, extra = box.settled_records("record", got.count(entry_ok(2)))
        self.assertEqual(records, [["ok"]] * len(records))
        self.assertIn(extra, ([], [["ok"]]))

    def test_commands_that_cannot_start(self):
        box = self.sandbox()
        box.add_recorder("record")
        not_executable = os.path.join(box.bin, "not-executable")
        with open(not_executable, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(not_executable, 0o644)
        box.write_cron("\n".join([
            "1 tavolin-e2e-no-such-program",     # not on PATH
            "1 record first",                    # works
            "1 not-executable",                  # found, not executable
            "1 record 'unbalanced quote",        # bad quoting
            "1",                                 # empty command
            "1 " + box.bin,                      # a folder
            "1 record last",                     # works
        ]) + "\n")
        program = box.start()
        box.wait_prefix_count(entry_ok(7), TICKS)
        self.assertStillRunning(program, box)
        program.kill()

        lines = box.log_lines()
        self.assertStartLines(lines)
        one_tick = [entry_error(1), entry_ok(2), entry_error(3), entry_error(4), entry_error(5),
                    entry_error(6), entry_ok(7)]
        got = loglines.prefixes(lines[4:])
        ticks = got.count(entry_ok(7))
        self.assertGreaterEqual(ticks, TICKS)
        self.assertEqual(got[:ticks * len(one_tick)], one_tick * ticks)
        # Whatever follows is the beginning of one more tick.
        self.assertEqual(got[ticks * len(one_tick):],
                         one_tick[:len(got) - ticks * len(one_tick)])
        firsts, lasts = got.count(entry_ok(2)), got.count(entry_ok(7))
        records, extra = box.settled_records("record", firsts + lasts)
        records += extra
        self.assertLessEqual(len(extra), 1, extra)
        self.assertIn(records.count(["first"]), (firsts, firsts + 1))
        self.assertIn(records.count(["last"]), (lasts, lasts + 1))
        self.assertEqual(len(records), records.count(["first"]) + records.count(["last"]))


    def test_a_command_cut_at_255_characters_is_never_launched(self):
        # "rsync -a --delete ... /media/backup/projects/long-name/" cut at 255
        # characters names another folder: such a command must never run.
        # The blank before a command counts: one of 254 characters runs, one
        # of 256 never does. A comment after a command is no part of it.
        box = self.sandbox()
        box.add_recorder("record")
        whole = "record " + "w" * (254 - len("record "))
        cut = "record " + "c" * (256 - len("record "))
        box.write_cron("1 %s\n2 %s\n1 record commented #\n1 record\ttab\t#c\n" % (whole, cut))
        program = box.start()
        box.wait_prefix_count(entry_error(2), 3)
        self.assertStillRunning(program, box)
        program.kill()

        lines = box.log_lines()
        self.assertStartLines(lines)
        got = loglines.prefixes(lines[4:])
        odd = [entry_ok(1), entry_ok(3), entry_ok(4)]
        even = [entry_ok(1), entry_error(2), entry_ok(3), entry_ok(4)]
        ticks = []
        while len(got) > sum(len(t) for t in ticks):
            ticks.append(even if len(ticks) % 2 else odd)
        expected = [line for tick in ticks for line in tick][:len(got)]
        self.assertEqual(got, expected)
        ok = sum(got.count(entry_ok(slot)) for slot in (1, 3, 4))
        records, extra = box.settled_records("record", ok)
        for args in records + extra:
            self.assertIn(args, (["w" * 247], ["commented"], ["tab"]))

if __name__ == "__main__":
    import unittest
    unittest.main()

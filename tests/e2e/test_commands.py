"""The cron commands of the menu, by their keys: Stop, Restart and Read."""

import loglines
import programs
import sessions
import testcase
import texts
from texts import LAUNCHED, READ_OK, STOPPING, entry_ok

TICK = entry_ok(1)  # slot 1 runs every minute: one line per tick
SLOW = entry_ok(2)

STOP_KEYS = [STOPPING]
RESTART_KEYS = [STOPPING, LAUNCHED]
READ_KEYS = [STOPPING, READ_OK, LAUNCHED]


def split_runs(names):
    """The log as control lines and runs of launch lines between them."""
    parts = []
    for name in names:
        if name in (TICK, SLOW):
            if not parts or not isinstance(parts[-1], list):
                parts.append([])
            parts[-1].append(name)
        else:
            parts.append(name)
    return parts


def expected_run(ticks, interval, counted_before):
    run = []
    for tick in range(1, ticks + 1):
        run.append(TICK)
        if (counted_before + tick) % interval == 0:
            run.append(SLOW)
    return run


# Every menu item as a screen reader reads it: its name (the mnemonic's "&"
# is not part of it) and its key.
MENU_ITEMS = [
    ("Cron", ["Alt+C"]),
    ("Read cron file", ["Ctrl+R"]),
    ("Restart cron", ["Ctrl+S"]),
    ("Stop cron", ["Ctrl+P"]),
    ("Edit cron file", ["Ctrl+E"]),
    ("See log file", ["Ctrl+L"]),
    ("Exit", ["Ctrl+X"]),
    ("About", ["Alt+A"]),
]


class CommandsTest(testcase.TavolinTestCase):

    def test_menu_items_are_readable(self):
        box = self.sandbox()
        box.write_cron("")
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start(in_session=True)
        session.wait_window(program, texts.MAIN_TITLE)
        self.assertEqual(a11y.menu_items(program), MENU_ITEMS)

    def test_stop_restart_and_read(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record tick\n5 record five\n")
        session = box.use_session()
        program = box.start(in_session=True)
        main = session.wait_window(program, texts.MAIN_TITLE)

        def ticks():
            return loglines.prefixes(box.log_lines()).count(TICK)

        def command(key, *lines):
            """Presses the key and waits until the log ends with the lines."""
            count = len(box.log_lines())
            session.press(main, key)
            def written(log):
                control = [n for n in loglines.prefixes(log[count:]) if n not in (TICK, SLOW)]
                return control[:len(lines)] == list(lines)
            box.wait_log(written, what="%s to write %r" % (key, lines))

        def run_ticks(count):
            target = ticks() + count
            box.wait_prefix_count(TICK, target)

        run_ticks(3)
        command("ctrl+p", *STOP_KEYS)
        self.assertQuiet(box, program)  # stopped: no tick
        command("ctrl+p", *STOP_KEYS)   # stopping again only logs
        self.assertQuiet(box, program)
        command("ctrl+s", *RESTART_KEYS)  # the counts go on where they were
        run_ticks(7)
        command("ctrl+p", *STOP_KEYS)
        command("ctrl+r", *READ_KEYS)  # the counts start again from 0
        run_ticks(7)
        command("ctrl+p", *STOP_KEYS)
        box.write_cron("1 record tick\n2 record two\n")
        command("ctrl+r", *READ_KEYS)  # a new table
        run_ticks(6)
        command("ctrl+p", *STOP_KEYS)
        self.assertQuiet(box, program)
        program.kill()

        lines = box.log_lines()
        self.assertStartLines(lines)
        parts = split_runs(loglines.prefixes(lines)[4:])
        shape = [p if isinstance(p, str) else "run" for p in parts]
        self.assertEqual(shape, ["run"] + STOP_KEYS + STOP_KEYS + RESTART_KEYS + ["run"] +
                         STOP_KEYS + READ_KEYS + ["run"] + STOP_KEYS + READ_KEYS + ["run"] +
                         STOP_KEYS)
        first, restarted, reread, new_table = [p for p in parts if isinstance(p, list)]
        before_stop = first.count(TICK)
        self.assertEqual(first, expected_run(before_stop, 5, 0))
        self.assertEqual(restarted, expected_run(restarted.count(TICK), 5, before_stop % 5))
        self.assertEqual(reread, expected_run(reread.count(TICK), 5, 0))
        self.assertEqual(new_table, expected_run(new_table.count(TICK), 2, 0))

        fives = (first + restarted + reread).count(SLOW)
        twos = new_table.count(SLOW)
        calls = fives + twos + loglines.prefixes(lines).count(TICK)
        programs.wait_until(lambda: len(box.records("record")) >= calls, what="%d calls" % calls)
        records = box.records("record")
        self.assertEqual(records.count(["five"]), fives)
        self.assertEqual(records.count(["two"]), twos)
        self.assertEqual(len(records), calls)


sessions.add_session_classes(globals(), CommandsTest)


if __name__ == "__main__":
    import unittest
    unittest.main()

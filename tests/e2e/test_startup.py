"""A normal start in a fresh folder: the start-up lines, the minute ticks and
the commands as they reach the launched programs."""

import os
import shutil

import loglines
import procs
import programs
import sessions
import texts
import testcase
from texts import entry_ok

# Each word must reach the program literally: no quoting is left, no
# variable, command substitution, glob, tilde, pipe or redirection is done.
E1_COMMAND = ("record e1 plain \"two words\" 'single $(id) quoted' ;id $(id) * ~ $HOME "
              "back\\ slash \"dq \\\"inner\\\" \\$x\" '' x#y | && >made-by-a-shell "
              "tail #a comment to the end")
E1_ARGS = ["e1", "plain", "two words", "single $(id) quoted", ";id", "$(id)", "*", "~",
           "$HOME", "back slash", 'dq "inner" $x', "", "x#y", "|", "&&", ">made-by-a-shell",
           "tail"]

TICKS = 30
ZOMBIE_GRACE = 5.0  # real seconds


def expected_launches(ticks):
    """Slot 1 (every minute) and slot 2 (every third minute), tick by tick."""
    sequence = []
    for tick in range(1, ticks + 1):
        sequence.append(entry_ok(1))
        if tick % 3 == 0:
            sequence.append(entry_ok(2))
    return sequence


class StartupTest(testcase.TavolinTestCase):

    def test_start_lines_ticks_and_words(self):
        box = self.sandbox()
        box.add_recorder("record")
        # CR LF, lone LF, leading blanks, a tab separator and empty lines.
        box.write_cron("1 " + E1_COMMAND + "\r\n\n   3\trecord e2\n\n")
        program = box.start()
        box.wait_prefix_count(entry_ok(1), TICKS)
        program.kill()  # the program only: launched recorders may finish

        data = box.read_log()
        lines = loglines.parse_log_bytes(data)

        # Exactly the four start-up lines, then nothing but launches.
        self.assertStartLines(lines)
        self.assertEqual(lines[0].date_text, programs.FAKE_DATE)
        for line in lines:
            self.assertEqual(line.when.year, 1997, line.raw)

        launches = loglines.prefixes(lines[4:])
        ticks = launches.count(entry_ok(1))
        self.assertGreaterEqual(ticks, TICKS)
        expected = expected_launches(ticks)
        if ticks % 3 == 0 and launches == expected[:-1]:
            expected = expected[:-1]  # stopped between the two launches of a tick
        self.assertEqual(launches, expected)

        # Timestamps never go back, and no tick comes before its minute.
        times = [line.when for line in lines]
        self.assertEqual(times, sorted(times))
        started = lines[3].when
        tick = 0
        for line in lines[4:]:
            if line.prefix == entry_ok(1):
                tick += 1
                self.assertGreaterEqual((line.when - started).total_seconds(), 60 * tick - 1,
                                        "tick %d came early: %r" % (tick, line.raw))

        # Every launch reached its program with exactly the shell-split words.
        records, extra = box.settled_records("record", len(launches))
        self.assertLessEqual(len(extra), 1, extra)
        records += extra
        e2_calls = launches.count(entry_ok(2))
        self.assertIn([r for r in records if r[:1] == ["e1"]], ([E1_ARGS] * ticks,
                                                                [E1_ARGS] * (ticks + 1)))
        self.assertIn([r for r in records if r[:1] == ["e2"]], ([["e2"]] * e2_calls,
                                                                [["e2"]] * (e2_calls + 1)))
        self.assertEqual([r for r in records if r[:1] not in (["e1"], ["e2"])], [])
        self.assertEqual(box.listing(box.work), [], "a shell ran the command")
        self.assertEqual(box.listing(), ["cronfile.tab", "tavolin", "tavolin.lock", "tavolin.log"])

    def test_files_live_beside_the_real_executable(self):
        box = self.sandbox()
        box.write_cron("")
        links = os.path.join(box.root, "links")
        os.mkdir(links)
        link = os.path.join(links, "tavolin")
        os.symlink(box.exe, link)

        program = box.start(exe=link)
        lines = box.wait_log_count(4)
        self.assertStartLines(lines)
        self.assertQuiet(box, program)  # an empty cron file launches nothing
        self.assertEqual(os.listdir(links), ["tavolin"])
        self.assertEqual(box.listing(), ["cronfile.tab", "tavolin", "tavolin.lock", "tavolin.log"])

    def test_launched_program_surroundings(self):
        box = self.sandbox()
        box.add_probe("probe")
        box.write_cron("1 probe one 'two three'\n")
        # The program's own input is a pipe, as from a terminal's pipeline:
        # a launched program must get /dev/null, not what the program has.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, write_end)
        program = box.start(stdin=read_end)
        os.close(read_end)
        self.assertTrue(os.readlink("/proc/%d/fd/0" % program.pid).startswith("pipe:"),
                        "premise: the program's input is a pipe")
        box.wait_prefix_count(entry_ok(1), 5)
        programs.wait_until(lambda: len(box.probe_records("probe")) >= 5, what="5 probe calls")
        for record in box.probe_records("probe"):
            self.assertEqual(record["argv"], ["one", "two three"])
            self.assertEqual(record["cwd"], box.work)
            self.assertEqual(record["mark"], "inherited")
            self.assertEqual(record["stdin"], "/dev/null")
            self.assertEqual(record["fds"], {}, "descriptors leaked into the launched program")
            # A session of its own: it leads it, apart from the program's.
            self.assertEqual(record["sid"], record["pid"], "not a session of its own")
            self.assertNotEqual(record["sid"], os.getsid(program.pid))
        # Launched programs are never left behind as zombies: one that has
        # just ended is collected as soon as the event loop gets to it, so
        # none stays while the program runs on for a generous moment.
        self.assertEqual(procs.zombies_staying(program.pid, ZOMBIE_GRACE),
                         set())
        self.assertStillRunning(program, box)


class OnlyClientOfTheServerTest(testcase.TavolinTestCase):
    """Started as the only client of an X server that resets when its last
    client leaves (xinit, a kiosk, xvfb-run), on a busy core: every start
    comes up. A probe that looked for the display and left would make the
    server reset just as the toolkit connects, and be refused."""

    STARTS = 20

    def test_every_start_comes_up(self):
        if shutil.which("Xvfb") is None:
            self.skipTest("Xvfb is not installed")
        # The test, the servers and the copies share one core with two
        # CPU-bound loops (the children inherit the test's core).
        cpu = {sorted(os.sched_getaffinity(0))[0]}
        before = os.sched_getaffinity(0)
        self.addCleanup(os.sched_setaffinity, 0, before)
        os.sched_setaffinity(0, cpu)
        procs.CpuLoad(self, 2, cpu)
        box = self.sandbox()
        box.write_cron("")
        for number in range(self.STARTS):
            with self.subTest(start=number + 1):
                # A fresh server each time: one that has just reset after
                # the last copy would refuse the next start's probe.
                server, display = sessions.start_xvfb(self, reset=True)
                expected = len(box.log_lines()) + len(texts.START_LINES)
                program = box.start(fast=False, extra={"DISPLAY": display,
                                                       "QT_QPA_PLATFORM": "xcb"})
                box.wait_log(lambda lines: len(lines) >= expected or not program.running(),
                             what="the start's lines")
                self.assertStillRunning(program, box)
                self.assertEqual(len(box.log_lines()), expected)
                program.kill()
                sessions.stop_server(server)


if __name__ == "__main__":
    import unittest
    unittest.main()

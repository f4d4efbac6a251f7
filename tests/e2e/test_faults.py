"""Faults around the running program: a full disk, a log deleted, renamed or
truncated under it, a long stop, launched programs that misbehave, copies
killed or started at the same moment, and a wall clock that jumps."""

import datetime
import errno
import os
import resource
import signal
import subprocess
import time

import faultkit
import loglines
import procs
import programs
import testcase
import texts
from texts import ERROR_TITLE, LAUNCHED, MAIN_TITLE, SLOTS, STOPPING, entry_error, entry_ok


def launch_slots(lines):
    return [loglines.entry_slot(line) for line in lines if loglines.entry_slot(line)]


class DiskFullTest(testcase.TavolinTestCase):
    """The log's name is made to lead to /dev/full while the program runs:
    every write fails with ENOSPC, as on a file system that has filled."""

    def start_and_fill(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        box = self.sandbox()
        session = box.use_session()
        self.a11y = box.use_atspi()
        box.add_recorder("record")
        box.write_cron("".join("1 record %d\n" % slot for slot in range(1, SLOTS + 1)))
        # A tick a real second: time to see each error box come.
        program = box.start(env=faultkit.fast_env(box, 60, in_session=True))
        box.wait_prefix_count(entry_ok(SLOTS), 2)
        # A link in the log's place is followed in a folder of the user's
        # alone, whatever the umask made of it.
        os.chmod(box.app, 0o755)
        held = open(box.log_path, "rb")
        self.addCleanup(held.close)
        link = box.log_path + ".link"
        os.symlink("/dev/full", link)
        os.rename(link, box.log_path)
        return box, session, program, held

    def test_error_box_counter_rule_and_recovery(self):
        box, session, program, held = self.start_and_fill()
        # Each tick that meets the full disk shows an error box; each is
        # answered as it comes.
        seen = []

        def answer_boxes():
            for wid in session.windows(program, ERROR_TITLE):
                if wid not in seen:
                    seen.append(wid)
                    session.press(wid, "Return")
            return len(seen)
        programs.wait_until(lambda: answer_boxes() >= 3, timeout=60, interval=0.05,
                            what="three error boxes")
        self.assertStillRunning(program, box)

        # Space again: the next lines go to a new tavolin.log.
        os.unlink(box.log_path)
        def two_new_ticks(lines):
            answer_boxes()  # a tick that met the full disk just before
            return prefixes_count(lines, entry_ok(SLOTS)) >= 2
        box.wait_log(two_new_ticks, timeout=60, what="two ticks in the new log")
        answer_boxes()
        failed_ticks = len(seen)
        self.assertTrue(session.windows(program, MAIN_TITLE))
        self.assertStillRunning(program, box)
        program.kill()
        new_lines = loglines.parse_log_bytes(box.read_log())

        old_lines = loglines.parse_log_bytes(held.read())
        self.assertStartLines(old_lines)
        old_slots = launch_slots(old_lines[4:])
        self.assertEqual(old_slots, [(k % SLOTS) + 1 for k in range(len(old_slots))],
                         "before the disk filled every tick launched slots 1 to 20")

        # The counter rule, tick by tick: a tick that meets the full disk
        # launches its first due slot, cannot log it and ends there; that
        # slot's counter stays at its interval, so it is never due again.
        # The slots after it are not counted in that tick.
        counters = [0] * (SLOTS + 1)
        stuck = []
        first_slot = len(old_slots) % SLOTS + 1  # the disk may fill inside a tick
        for _ in range(failed_ticks):
            for slot in range(first_slot, SLOTS + 1):
                counters[slot] += 1
                if counters[slot] == 1:
                    stuck.append(slot)
                    break
            first_slot = 1
        self.assertEqual(len(stuck), failed_ticks)
        healthy = [slot for slot in range(1, SLOTS + 1) if slot not in stuck]
        got = launch_slots(new_lines)
        self.assertEqual(len(got), len(new_lines), "only launch lines: %r" % new_lines)
        self.assertEqual(got, (healthy * (len(got) // len(healthy) + 1))[:len(got)],
                         "after the disk came back each tick launched the slots not stuck "
                         "(stuck: %r)" % stuck)

        # Every launch reached its program: the logged ones, and one more of
        # each stuck slot, whose line could not be written.
        expected = {slot: old_slots.count(slot) + got.count(slot) + (slot in stuck)
                    for slot in range(1, SLOTS + 1)}
        total = sum(expected.values())
        box.wait_launched_done()
        calls = [int(args[0]) for args in box.records("record")]
        counted = {slot: calls.count(slot) for slot in range(1, SLOTS + 1)}
        # The kill may have come between a launch and its line.
        under_way = healthy[len(got) % len(healthy)]
        if counted[under_way] == expected[under_way] + 1:
            expected[under_way] += 1
        self.assertEqual(counted, expected)

        # The failures of the run are told once on standard error, with the
        # log's name and the system's reason.
        with open(box.out_path, encoding="utf-8", errors="replace") as out:
            told = [line for line in out.read().splitlines() if "cannot write the log" in line]
        self.assertEqual(told, ["tavolin: cannot write the log %s: %s" % (
            box.log_path, os.strerror(errno.ENOSPC))])

    def test_ticks_go_on_while_the_error_box_is_open(self):
        # Nobody answers the box on an unattended desktop: the ticks after
        # it must still come, each launching the next due slot.
        box, session, program, held = self.start_and_fill()
        first_box = session.wait_window(program, ERROR_TITLE, timeout=30)
        launches = len(box.records("record"))
        programs.wait_until(lambda: len(box.records("record")) >= launches + 2, timeout=15,
                            what="launches of the ticks after the first error box")
        programs.wait_until(lambda: len(session.windows(program, ERROR_TITLE)) >= 3, timeout=15,
                            what="the error boxes of those ticks")
        self.assertIn(first_box, session.windows(program, ERROR_TITLE))
        self.assertStillRunning(program, box)
        # Each reads the error's message with its full stop.
        def three_read():
            alerts = self.a11y.alerts(program)
            return alerts if len(alerts) >= 3 else None
        alerts = programs.wait_until(three_read, what="three error boxes over AT-SPI")
        self.assertEqual({(a.caption, tuple(a.texts), tuple(a.buttons)) for a in alerts},
                         {(ERROR_TITLE, ("Disk full.",), ("OK",))})


class ShortWriteTest(testcase.TavolinTestCase):
    """A file system that fills in the middle of a line: the system takes a
    part of it (here the program's file size limit, as "ulimit -f" sets it,
    meets the log). The line is cut back, so the log holds whole lines only
    and a later line does not glue to a torn one; the run of failures is
    told once on standard error."""

    SLOTS = 8

    def test_a_line_is_written_whole_or_not_at_all(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("".join("1 record %d\n" % slot for slot in range(1, self.SLOTS + 1)))
        # An old log larger than every other file the program or what it
        # launches writes, so that the limit meets the log alone: room for
        # the start lines and a few ticks after it.
        old = (STOPPING + "3/6/97 2:05:09 pm\r\n").encode() * 200000
        with open(box.log_path, "wb") as log:
            log.write(old)
        box.log_offset = len(old)
        limit = len(old) + 800

        def limited():
            # At the limit itself the system sends SIGXFSZ, which would end
            # the program: ignored, the write fails with EFBIG instead.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

        program = faultkit.start_with(box, faultkit.fast_env(box, 60), preexec_fn=limited)

        def told():
            with open(box.out_path, encoding="utf-8", errors="replace") as out:
                return [line for line in out.read().splitlines() if "cannot write the log" in line]
        programs.wait_until(told, what="the failure told on standard error")
        # A tick more that meets the limit: it launches its first due slot.
        launched = len(box.records("record"))
        programs.wait_until(lambda: len(box.records("record")) > launched,
                            what="a launch of a tick after the failure")
        # Space again: a new log in the old one's place takes the next lines.
        rotated = box.log_path + ".1"
        os.rename(box.log_path, rotated)
        programs.wait_until(lambda: loglines.read_bytes(box.log_path).count(b"\r\n") >= 3,
                            what="three lines in the new log")
        program.kill()

        with open(rotated, "rb") as log:
            data = log.read()
        self.assertLessEqual(len(data), limit)
        self.assertEqual(data[:len(old)], old)
        lines = loglines.parse_log_bytes(data[len(old):])  # whole lines only
        self.assertEqual(loglines.prefixes(lines[:4]), texts.START_LINES)
        fresh = loglines.parse_log_bytes(loglines.read_bytes(box.log_path))
        self.assertEqual(len(launch_slots(fresh)), len(fresh), fresh)
        # Told once, for the whole run of failures: a short write is a full
        # disk; a line that met the limit with no room left at all, EFBIG.
        self.assertIn(told(), (["tavolin: cannot write the log %s: Disk full" % box.log_path],
                               ["tavolin: cannot write the log %s: %s" % (
                                   box.log_path, os.strerror(errno.EFBIG))]))


def prefixes_count(lines, prefix):
    return loglines.prefixes(lines).count(prefix)


class LogFileTest(testcase.TavolinTestCase):

    def test_deleted_then_renamed_log_loses_no_line(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record a\n1 record b\n")
        program = box.start()
        box.wait_prefix_count(entry_ok(2), 3)

        held = open(box.log_path, "rb")
        self.addCleanup(held.close)
        os.unlink(box.log_path)
        box.wait_prefix_count(entry_ok(2), 3)  # counted in the new file alone
        rotated = box.log_path + ".1"
        os.rename(box.log_path, rotated)
        box.wait_prefix_count(entry_ok(2), 3)
        self.assertStillRunning(program, box)
        program.kill()

        self.assertEqual(box.listing(), ["cronfile.tab", "tavolin", "tavolin.lock",
                                         "tavolin.log", "tavolin.log.1"])
        parts = [held.read()]
        with open(rotated, "rb") as log:
            parts.append(log.read())
        parts.append(box.read_log())
        lines = []
        for part in parts:
            lines += loglines.parse_log_bytes(part)  # whole lines in every file
        self.assertStartLines(lines)
        slots = launch_slots(lines[4:])
        self.assertEqual(len(slots), len(lines) - 4)
        self.assertEqual(slots, [1, 2] * (len(slots) // 2) + [1] * (len(slots) % 2))
        # The files follow one another in time ...
        moments = [line.when for line in lines]
        self.assertEqual(moments, sorted(moments))
        # ... and every launch has its line (the kill may have come between
        # a launch and its line).
        programs.wait_until(lambda: len(box.records("record")) >= len(slots),
                            what="%d calls" % len(slots))
        self.assertIn(len(box.records("record")), (len(slots), len(slots) + 1))

    def test_truncated_log_gets_no_hole(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record a\n")
        program = box.start()
        box.wait_prefix_count(entry_ok(1), 3)

        def cut_to_nothing():
            os.truncate(box.log_path, 0)

        def overwrite_empty():  # as a shell's "> tavolin.log" does
            with open(box.log_path, "wb"):
                pass

        for cut in (cut_to_nothing, overwrite_empty):
            cut()
            box.wait_prefix_count(entry_ok(1), 2)
            data = box.read_log()
            self.assertNotIn(b"\0", data)
            lines = loglines.parse_log_bytes(data[:data.rfind(b"\r\n") + 2])
            self.assertEqual(loglines.prefixes(lines), [entry_ok(1)] * len(lines))

        # Cut into the middle of a line: the next lines follow its 17 bytes.
        before = box.read_log()
        subprocess.run(["truncate", "--size=17", box.log_path], check=True)
        programs.wait_until(lambda: box.read_log().count(b"\r\n") >= 2, what="two lines")
        self.assertStillRunning(program, box)
        program.kill()
        data = box.read_log()
        self.assertNotIn(b"\0", data)
        self.assertEqual(data[:17], before[:17])
        lines = loglines.parse_log_bytes(data[17:])
        self.assertEqual(loglines.prefixes(lines), [entry_ok(1)] * len(lines))


class StoppedProgramTest(testcase.TavolinTestCase):

    def test_continued_after_half_an_hour_no_burst(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record a\n")
        program = box.start()
        box.wait_prefix_count(entry_ok(1), 3)

        os.kill(program.pid, signal.SIGSTOP)
        time.sleep(3.0)  # 30 program minutes
        stopped_at = len(box.log_lines())
        os.kill(program.pid, signal.SIGCONT)
        box.wait_log_count(stopped_at + 4)
        self.assertStillRunning(program, box)
        program.kill()

        lines = box.log_lines()
        self.assertStartLines(lines)
        self.assertEqual(loglines.prefixes(lines[4:]), [entry_ok(1)] * (len(lines) - 4))
        gaps = faultkit.gaps_seconds([line.when for line in lines[4:]])
        long_gaps = [gap for gap in gaps if gap > 10 * 60]
        self.assertEqual(len(long_gaps), 1, gaps)
        self.assertGreaterEqual(long_gaps[0], 25 * 60)
        # One tick at once after the stop, then a minute apart: no burst of
        # the missed ones (they would come a few program seconds apart).
        for gap in gaps:
            self.assertGreaterEqual(gap, 5, "ticks in a burst: %r" % gaps)
        after = [line.when for line in lines[4:]][gaps.index(long_gaps[0]) + 1:]
        span = (after[-1] - after[0]).total_seconds()
        self.assertLessEqual(len(after), span / 60 + 2, "ticks in a burst: %r" % gaps)


class LaunchedProgramsTest(testcase.TavolinTestCase):

    def test_missing_unexecutable_quick_and_long_programs(self):
        box = self.sandbox()
        session = box.use_session()
        box.add_recorder("record")
        not_executable = os.path.join(box.bin, "not-executable")
        with open(not_executable, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(not_executable, 0o644)
        box.write_cron("\n".join([
            "1 tavolin-e2e-missing-program",
            "1 not-executable",
            "1 record quick",
            "1 sleep 1800",  # half an hour of program time, three real seconds
            "1 record after",
        ]) + "\n")
        program = box.start(in_session=True)
        main = session.wait_window(program, MAIN_TITLE)
        box.wait_prefix_count(entry_ok(5), 3)

        # The window answers at once while the long programs run. Ticks and
        # the stop run on the one thread: once the stop line is written no
        # start is under way and none follows, and the descriptors are the
        # program's own and the long programs' pidfds.
        session.press(main, "ctrl+p")
        box.wait_prefix_count(STOPPING, 2, timeout=10)
        fds_before = procs.open_fds(program.pid)
        session.press(main, "ctrl+s")
        box.wait_prefix_count(LAUNCHED, 2, timeout=10)
        # Long enough for the first sleeps to have ended.
        box.wait_prefix_count(entry_ok(5), 50, timeout=60)
        session.press(main, "ctrl+p")
        box.wait_prefix_count(STOPPING, 3, timeout=10)
        self.assertStillRunning(program, box)

        # What still runs is the long programs, none of them a zombie; the
        # program watches each with one pidfd until it ends. (A long program
        # may be ending while we look: look again. The last of them end about
        # three real seconds after the stop: on a busy machine the first look
        # may come later, and then nothing is left, no zombie and no pidfd.)
        seen = {}

        def settled():
            children = procs.children(program.pid)
            sleeps = [pid for pid in faultkit.pids_running("sleep\x001800")
                      if faultkit.parent_of(pid) == program.pid]
            fds = procs.open_fds(program.pid)
            pidfds = len(fds) - len(without_pidfds(fds))
            seen.update(children=[procs.describe(pid) for pid, _ in children], sleeps=sleeps,
                        pidfds=pidfds)
            if sorted(pid for pid, _ in children) == sorted(sleeps) and pidfds == len(sleeps):
                return sleeps, fds
            return None
        try:
            sleeps, fds = programs.wait_until(settled, what="only the long programs left")
        except AssertionError as timeout:
            raise AssertionError("%s; last seen: %r" % (timeout, seen)) from None
        self.assertEqual(without_pidfds(fds), without_pidfds(fds_before))
        # About half an hour's worth runs; the earlier ones have ended.
        self.assertLess(len(sleeps), 45, "the long programs do not end")
        program.kill()

        lines = box.log_lines()
        self.assertStartLines(lines)
        tick = [entry_error(1), entry_error(2), entry_ok(3), entry_ok(4), entry_ok(5)]
        got = [p for p in loglines.prefixes(lines[4:]) if p not in (STOPPING, LAUNCHED)]
        ticks = len(got) // len(tick)
        self.assertEqual(got[:ticks * len(tick)], tick * ticks)
        self.assertEqual(got[ticks * len(tick):], tick[:len(got) - ticks * len(tick)])


def without_pidfds(fds):
    return {fd: target for fd, target in fds.items() if target != "anon_inode:[pidfd]"}


class InstanceTest(testcase.TavolinTestCase):

    def test_killed_copy_then_copies_started_together(self):
        box = self.sandbox()
        box.write_cron("")
        # The minutes run fast; the handshake's waits stay real, as they are
        # for a user: a start that gets no answer from the copy that won
        # (still starting) within them does not report success.
        env = box.env(extra={"FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        lock = os.path.join(box.user_run, "tavolin.lock")
        sock = os.path.join(box.user_run, "tavolin.socket")

        first = box.start(env=env)
        box.wait_log_count(4)
        first.kill(signal.SIGKILL)
        self.assertTrue(os.path.exists(lock) and os.path.exists(sock),
                        "the killed copy left no lock and socket behind")
        # The next start takes over at once, and is itself the copy that a
        # later start finds.
        second = box.start(env=env)
        box.wait_log_count(8, timeout=10)
        third = box.start(env=env)
        self.assertEqual(third.wait_exit(10), 0)
        self.assertStillRunning(second, box)
        self.assertEqual(len(box.log_lines()), 8)
        second.kill(signal.SIGKILL)

        # Copies let go at the same moment, over a lock left by a killed one.
        rounds, copies = 8, 3
        for number in range(rounds):
            racers = faultkit.Racers(box, copies, env)
            racers.go()
            programs.wait_until(lambda: len(racers.poll()) <= 1, timeout=20,
                                what="all copies but one to end (round %d)" % number)
            # The one left runs once it has written its start line; one that
            # was about to end as well ends before that, or never writes it.
            begun = 3 + number
            box.wait_log(lambda lines: loglines.prefixes(lines).count(texts.BEGUN) >= begun
                         or not racers.poll(), what="round %d: the copy left to start" % number)
            running = racers.poll()
            self.assertEqual(len(running), 1, "round %d: %r" % (number, racers.codes))
            self.assertEqual(sorted(racers.codes.values()), [0] * (copies - 1))
            racers.kill(running[0])
            self.assertEqual(loglines.prefixes(box.log_lines()).count(texts.BEGUN), begun,
                             "round %d: more than one copy started" % number)


class ClockStepTest(testcase.TavolinTestCase):
    """The timers run on the monotonic clock, here the real one: a tick is a
    real minute. Two programs run side by side, one stepped forward, one
    back."""

    STEP = datetime.timedelta(hours=2)
    START = datetime.datetime(1997, 3, 7, 14, 5, 9)

    def test_wall_clock_stepped_forward_and_back(self):
        programs.require_faketime(self)
        runs = []
        for direction in (+1, -1):
            box = self.sandbox()
            box.add_recorder("record")
            box.write_cron("1 record tick\n")
            rc = os.path.join(box.root, "faketime.rc")
            start = self.START if direction > 0 else self.START + self.STEP
            offset = faultkit.offset_to(start)
            env = faultkit.stepped_clock_env(box, rc, offset)
            program = box.start(env=env)
            runs.append((direction, box, rc, offset, program))
        for _, box, _, _, _ in runs:
            box.wait_log_count(4)

        # Step every clock two hours, forward or back, well before the tick.
        time.sleep(3)
        for direction, box, rc, offset, program in runs:
            faultkit.write_faketime(rc, "%+d" % (offset + direction * self.STEP.total_seconds()))

        for _, box, _, _, program in runs:
            box.wait_prefix_count(entry_ok(1), 1, timeout=90)
        time.sleep(5)  # a burst or a repeat would come now
        for direction, box, _, _, program in runs:
            self.assertStillRunning(program, box)
            program.kill()
            lines = box.log_lines()
            self.assertStartLines(lines)
            self.assertEqual(loglines.prefixes(lines[4:]), [entry_ok(1)],
                             "one tick a minute of real time, whatever the clock did")
            self.assertEqual(box.records("record"), [["tick"]])
            # The launch line carries the stepped clock: a minute after the
            # start, two hours on or back.
            moved = (lines[4].when - lines[3].when).total_seconds() - direction * 7200
            self.assertTrue(50 <= moved <= 75, "launch %s after start %s" %
                            (lines[4].raw, lines[3].raw))


if __name__ == "__main__":
    import unittest
    unittest.main()

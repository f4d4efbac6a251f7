"""tavolin-check --log asks the user's running copy when each slot is
launched next: per slot the time left and its stamp, a stopped scheduler,
no copy for the log; the request changes nothing (no log line, the window
stays under the one that covers it) and another account gets no answer."""

import datetime
import os
import re
import unittest

import faultkit
import loglines
import programs
import test_check_log
import testcase
import texts
from testcase import REAL
from texts import NEXT_ANOTHER_LOG, NEXT_HEAD, NEXT_NO_COPY, NEXT_STOPPED

_NEXT = re.compile(r"    Slot (\d+): next launch in (\d+) min, at (.+)")


def section(report, head):
    """The lines of the report's section that begins with `head`."""
    found = re.search(r"\n\n%s\n((?:    .*\n)*)" % re.escape(head), report)
    if found is None:
        raise AssertionError("no section %r in:\n%s" % (head, report))
    return found.group(1).splitlines()


def utc_now():
    """The time of day in UTC, as the checker reads it with TZ=UTC0."""
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)


class NextLaunchTest(testcase.TavolinTestCase):
    checker = test_check_log.CheckLogTest.checker

    def report(self, box, *args):
        """tavolin-check --log as the sandbox's user, its stamps in UTC."""
        result = box.call([self.checker(box), "--log"] + list(args),
                          env=test_check_log.checker_env(TZ="UTC0"), timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return result.stdout.decode()

    def test_each_slot_is_told_its_next_launch(self):
        # On the real clock the first tick comes a minute after the start,
        # so no count moves while the test looks: each slot's launch is its
        # interval's tick. Under libfaketime the counts run on; each launch
        # is still a whole number of minutes after the next tick, within the
        # slot's interval.
        # The fast clock runs at a tenth of the harness's usual rate: the
        # copy's deadline for a request to arrive (2 s of its clock) stays
        # long enough in real time for a busy machine.
        slower = {"extra": {"FAKETIME": "@%s x10" % programs.FAKE_START}}
        for clock, options in (("real", REAL), ("libfaketime", slower)):
            with self.subTest(clock=clock):
                self.check_next_launches(clock == "real", options)

    def check_next_launches(self, still, options):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record a\n3 record b\n\n10 record c\n")
        program = box.start_and_wait(4, **options)
        log = box.read_log()
        asked = utc_now()
        report = self.report(box)
        answered = utc_now()
        slots = [_NEXT.fullmatch(line) for line in section(report, NEXT_HEAD)]
        self.assertTrue(all(slots), report)
        self.assertEqual([int(m.group(1)) for m in slots], [1, 2, 3])
        stamps = [loglines.stamp_time(m.group(3)) for m in slots]
        gaps = [(s - stamps[0]).total_seconds() for s in stamps]
        if still:
            # Interval N, count 0: the N-th tick from now, a minute apart each.
            self.assertEqual(gaps, [0, 120, 540])
        else:
            for gap, interval in zip(gaps, (1, 3, 10)):
                self.assertTrue(gap % 60 == 0 and 0 <= gap <= (interval - 1) * 60, gaps)
        # The next tick within a minute of the question; each time left as
        # its stamp tells it, to the nearest minute.
        self.assertLessEqual(asked.replace(microsecond=0), stamps[0])
        self.assertLessEqual(stamps[0], answered + datetime.timedelta(seconds=61))
        for match, when in zip(slots, stamps):
            left = (when - asked).total_seconds()
            slack = (answered - asked).total_seconds() + 31
            self.assertLessEqual(abs(max(left, 60) - int(match.group(2)) * 60), slack, report)
        if still:
            self.assertEqual(box.read_log(), log, "the request wrote to the log")
        self.assertStillRunning(program, box)
        program.kill()

    def test_a_stopped_scheduler_and_no_copy(self):
        # A cron file that fails to load leaves the scheduler stopped with
        # the slots read before the fault.
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("2 record a\n5 record b\nfive record c\n")
        # The real clock: under the fast one the copy's deadline for a
        # request to arrive is a few real milliseconds, and a busy machine
        # lets it pass before the checker's request is read.
        program = box.start(**REAL)
        box.wait_prefix_count(texts.READ_ERROR, 1)
        log = box.read_log()
        self.assertEqual(section(self.report(box), NEXT_STOPPED),
                         ["    Slot 1: 2 min after Restart cron",
                          "    Slot 2: 5 min after Restart cron"])
        # Another log than the running copy's.
        other = os.path.join(box.root, "other.log")
        with open(other, "wb") as copy:
            copy.write(log)
        os.chmod(other, 0o644)
        self.assertIn("\n\n%s\n" % (NEXT_ANOTHER_LOG % box.log_path), self.report(box, other))
        self.assertEqual(box.read_log(), log, "the request wrote to the log")
        self.assertStillRunning(program, box)
        program.kill()
        self.assertIn("\n\n%s\n" % NEXT_NO_COPY, self.report(box))

    def test_the_window_stays_where_it_is(self):
        box, session, program, main = self.start_in_session("1 tavolin-e2e-no-such-program\n")
        left, top, width, height = session.geometry(main)
        # Another program's window over ours, with the focus, and the
        # pointer over ours (where entering it would give it the focus).
        other = self.cover_with_another_program(session, main)
        session.move_pointer(left + width - 20, top + height // 2)
        stack = session.stacking()
        self.assertEqual(session.focused_window(), other)
        log = box.read_log()
        # Twice: the copy has handled the first request in full by the time
        # it answers the second.
        for _ in range(2):
            self.assertTrue(section(self.report(box), NEXT_HEAD))
        self.assertEqual(session.stacking(), stack)
        self.assertEqual(session.focused_window(), other)
        self.assertEqual(box.read_log(), log, "the request wrote to the log")
        self.assertEqual(session.windows(program, texts.MAIN_TITLE), [main])

    def test_another_account_gets_no_answer(self):
        if not faultkit.can_setpriv():
            self.skipTest("asking as another account needs root and setpriv (util-linux)")
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record a\n")
        program = box.start_and_wait(4, **REAL)
        log = box.read_log()
        sock = os.path.join(box.user_run, "tavolin.socket")
        # With the folders on the way and the socket opened up, the other
        # account gets through to the socket: the peer's credentials still
        # keep it out, before anything it sends is read.
        modes = {path: os.stat(path).st_mode & 0o7777 for path in (box.root, box.user_run, sock)}
        try:
            for path, mode in ((box.root, 0o711), (box.user_run, 0o711), (sock, 0o777)):
                os.chmod(path, mode)
            probe = faultkit.run_as_nobody("status-probe.py", sock)
        finally:
            for path in (sock, box.user_run, box.root):
                os.chmod(path, modes[path])
        self.assertEqual(probe.stdout.decode(), "answer b''\n",
                         probe.stderr.decode(errors="replace"))
        # The owner is told.
        self.assertTrue(section(self.report(box), NEXT_HEAD))
        self.assertEqual(box.read_log(), log, "the request wrote to the log")
        self.assertStillRunning(program, box)


if __name__ == "__main__":
    unittest.main()
